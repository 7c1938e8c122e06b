// The real program and where its data goes: each user's own folder, two
// copies on one data folder, and saves that fail while it runs.
#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <cstdlib>
#include <string>

#include "support/DrivenApp.h"
#include "support/PrivateDesktop.h"
#include "support/XWindowClose.h"

using namespace apptest;

namespace
{
    bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

    bool haveTools (const juce::StringArray& names)
    {
        for (const auto& name : names)
            if (! TestTools::haveTool (name))
                return false;
        return true;
    }

    juce::File userData (const RealApp& app) { return app.home.getChildFile (".config/Orvex"); }

    // Keys typed with xdotool go to the focused window: on the display the
    // other tests share, another test's window can take the focus between
    // the focus call and the keys. A test that types gets an X server and
    // window manager of its own, and everything it starts uses that display.
    // DISPLAY names the private display while the object lives.
    struct OwnDisplay
    {
        OwnDisplay()
        {
            if (const char* before = ::getenv ("DISPLAY"))
                previous = before;
            named = desktop.ok() && ::setenv ("DISPLAY", desktop.display.toRawUTF8(), 1) == 0;
        }
        ~OwnDisplay()
        {
            if (named)
                ::setenv ("DISPLAY", previous.c_str(), 1);
        }
        bool ok() const { return named; }

        PrivateDesktop desktop;
        std::string previous;
        bool named = false;
    };

    // What a test that types into the real program lacks here (empty when
    // nothing is missing).
    juce::String missingForTyping()
    {
        if (! haveDisplay() || ! haveTools ({ "curl", "jq", "xdotool" }))
            return "needs an X display, curl, jq and xdotool";
        if (! PrivateDesktop::available())
            return "needs Xvfb and openbox";
        return {};
    }

    // Started, and its session marker and clip list are written.
    bool startAndWait (RealApp& app, const juce::File& data, const juce::Array<juce::File>& olderMarkers = {})
    {
        return app.start() && app.waitForPid (olderMarkers)
            && waitFor ([&] { return data.getChildFile (".session-open").existsAsFile()
                                  && data.getChildFile ("clip-list.json").existsAsFile(); }, testlimit::remainingMs());
    }

    bool closeNow (RealApp& app)
    {
        ::kill (app.pid.getIntValue(), SIGTERM);
        return app.process.waitForProcessToFinish (testlimit::remainingMs());
    }

    juce::StringArray filesBelow (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            names.add (f.getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }

    // The picked clip renamed as a user does it: the rename key in the
    // window, the new name typed, Return.
    // Selects a clip through AI control and gives the main window the keys.
    bool selectAndFocus (DrivenApp& app, int index)
    {
        if (! app.call ("select_clip", "{\"index\": " + juce::String (index) + "}").startsWith ("Picked "))
            return false;
        const auto window = app.windowIds ("^Orvex v").upToFirstOccurrenceOf ("\n", false, false).trim();
        if (window.isEmpty())
            return false;
        run ({ "xdotool", "windowfocus", "--sync", window });
        return true;
    }

    bool renameClip (DrivenApp& app, int index, const juce::String& name)
    {
        // A loaded machine can open the name editor after the keys typed
        // into it: the editor is closed and the rename tried again.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (! selectAndFocus (app, index))
                return false;
            run ({ "xdotool", "key", "--clearmodifiers", "ctrl+r" });
            juce::Thread::sleep (300 + 1000 * attempt);
            run ({ "xdotool", "type", "--delay", "20", name });
            run ({ "xdotool", "key", "Return" });
            if (waitFor ([&] { return app.call ("list_clips").contains (juce::String (index) + ". " + name + " ("); }, 10000 + 20000 * attempt))
                return true;
            run ({ "xdotool", "key", "Escape" });
        }
        return false;
    }

    // The picked clip duplicated with the duplicate key in the window.
    bool duplicateClip (DrivenApp& app, int index)
    {
        const auto count = [&] { return juce::StringArray::fromLines (app.call ("list_clips").trim()).size(); };
        const int before = count();
        if (! selectAndFocus (app, index))
            return false;
        run ({ "xdotool", "key", "--clearmodifiers", "ctrl+d" });
        return waitFor ([&] { return count() == before + 1; }, testlimit::remainingMs());
    }

    // The clips of a clip list, or of a work file's description, as sorted
    // "id=name" texts.
    juce::String clipsIn (const juce::File& file)
    {
        const juce::String filter = "jq -r '[.clips[] | .id + \"=\" + .name] | sort | join(\",\")'";
        return TestTools::shell (file.hasFileExtension ("ovx") ? "unzip -p " + TestTools::quoted (file) + " project.json | " + filter
                                                               : filter + " " + TestTools::quoted (file)).trim();
    }

    int linesWith (const RealApp& app, const juce::String& text)
    {
        int n = 0;
        for (const auto& line : app.logLines())
            n += line.contains (text) ? 1 : 0;
        return n;
    }
}

// Two users run the same program at the same time: each one's settings,
// clip list, marker, browser profile and save folder are in that user's own
// folder, nothing lands beside the program, and neither sees the other's.
TEST (DataFolders, TwoUsersOfOneProgramKeepTheirDataApart)
{
    if (! haveDisplay() || ! haveTools ({ "jq" }))
        GTEST_SKIP() << "needs an X display and jq";
    RealApp a;
    RealApp b (a.program);
    ASSERT_TRUE (startAndWait (a, userData (a)));
    ASSERT_TRUE (startAndWait (b, userData (b)));
    ASSERT_TRUE (closeNow (a));
    ASSERT_TRUE (closeNow (b));
    EXPECT_TRUE (a.endedCleanly()) << a.logLines().joinIntoString ("\n");
    EXPECT_TRUE (b.endedCleanly()) << b.logLines().joinIntoString ("\n");

    EXPECT_EQ (filesBelow (a.program.getParentDirectory()), juce::StringArray ("Orvex"))
        << "nothing beside the program";
    for (auto* app : { &a, &b })
    {
        const auto data = userData (*app);
        const auto other = (app == &a ? b : a).home.getFullPathName();
        for (auto* name : { "session.json", "clip-list.json", "library-owner.txt" })
            EXPECT_TRUE (data.getChildFile (name).existsAsFile()) << name;
        EXPECT_TRUE (data.getChildFile ("Chromium").isDirectory());
        EXPECT_TRUE (jqRaw (data.getChildFile ("session.json"), ".saveFolder").startsWith (app->home.getFullPathName()));
        EXPECT_EQ (TestTools::run ({ "grep", "-rlF", other, app->home.getFullPathName() }).trim(), "")
            << "one user's files name nothing of the other's";
    }
}

// On a fresh machine the program keeps its data with the user: a clip
// renamed there is still there after the program's folder was deleted and
// the program built again.
TEST (DataFolders, RebuildingTheProgramKeepsEveryClip)
{
    if (const auto missing = missingForTyping(); missing.isNotEmpty())
        GTEST_SKIP() << missing;
    OwnDisplay display;
    ASSERT_TRUE (display.ok()) << display.desktop.failure;
    RealApp fresh;
    ASSERT_TRUE (startAndWait (fresh, userData (fresh))) << "the first run keeps its data in the user's folder";
    ASSERT_TRUE (closeNow (fresh));

    DrivenApp app (DrivenApp::LaterRunOf { fresh, userData (fresh) });
    ASSERT_TRUE (app.seedClips ({ "Take" }));
    ASSERT_TRUE (startAndWait (app, app.data));
    ASSERT_TRUE (app.waitForAiControl());
    ASSERT_TRUE (renameClip (app, 0, "Take kept"));
    ASSERT_TRUE (closeNow (app));

    ASSERT_TRUE (app.reinstall());
    ASSERT_TRUE (startAndWait (app, app.data));
    ASSERT_TRUE (app.waitForAiControl());
    EXPECT_TRUE (app.call ("list_clips").startsWith ("0. Take kept (0.50 s)")) << app.call ("list_clips");
    ASSERT_TRUE (closeNow (app));
    EXPECT_TRUE (app.endedCleanly()) << app.logLines().joinIntoString ("\n");
}

// Data that an earlier version kept beside the program stays in use, and
// the log says where it is.
TEST (DataFolders, DataBesideTheProgramIsStillUsed)
{
    if (! haveDisplay() || ! haveTools ({ "curl", "jq" }))
        GTEST_SKIP() << "needs an X display, curl and jq";
    DrivenApp app;
    ASSERT_TRUE (app.seedClips ({ "Old take" }));
    ASSERT_TRUE (startAndWait (app, app.data));
    ASSERT_TRUE (app.waitForAiControl());
    EXPECT_TRUE (app.call ("list_clips").startsWith ("0. Old take"));
    ASSERT_TRUE (closeNow (app));
    EXPECT_EQ (linesWith (app, "  INFO   Data is kept beside the program, in " + app.data.getFullPathName()), 1)
        << app.logLines().joinIntoString ("\n");
    EXPECT_FALSE (userData (app).getChildFile ("clip-list.json").exists());
}

// Two copies on one data folder: clip 1 renamed in the first and clip 2 in
// the second; whichever closes first, both renames are kept, neither copy
// reports the other as a crash, and the second says at start that another
// copy uses the same data. Each adds a clip after the other's autosave, and
// the work autosave they share ends up holding every clip of both.
TEST (DataFolders, TwoCopiesOnOneDataFolderKeepBothRenames)
{
    if (const auto missing = missingForTyping(); missing.isNotEmpty())
        GTEST_SKIP() << missing;
    for (const bool firstClosesFirst : { true, false })
    {
        OwnDisplay display;
        ASSERT_TRUE (display.ok()) << display.desktop.failure;
        SCOPED_TRACE (firstClosesFirst ? "the first copy closes first" : "the second copy closes first");
        DrivenApp first (DrivenApp::DataIn::home);
        ASSERT_TRUE (first.seedClips ({ "One", "Two", "Three" }));
        ASSERT_TRUE (startAndWait (first, first.data));
        ASSERT_TRUE (first.waitForAiControl());

        DrivenApp second (DrivenApp::SecondCopyOf { first });
        ASSERT_TRUE (second.useOwnPort());
        ASSERT_TRUE (startAndWait (second, second.data, first.logs.findChildFiles (juce::File::findFiles, false, "running-*.txt")));
        ASSERT_TRUE (second.waitForAiControl());
        ASSERT_TRUE (second.call ("list_clips").startsWith ("0. One"));

        ASSERT_TRUE (renameClip (first, 0, "One renamed by the first"));
        ASSERT_TRUE (renameClip (second, 1, "Two renamed by the second"));

        // Each change reaches the shared autosave before the other copy's next one.
        const auto list = first.data.getChildFile ("clip-list.json");
        const auto autosave = first.data.getChildFile ("Autosave.ovx");
        for (auto* copy : { &first, &second })
        {
            ASSERT_TRUE (duplicateClip (*copy, 2));
            EXPECT_TRUE (waitFor ([&] { return clipsIn (autosave) == clipsIn (list); }, testlimit::remainingMs()))
                << clipsIn (autosave) << "\n" << clipsIn (list);
        }

        ASSERT_TRUE (closeNow (firstClosesFirst ? first : second));
        EXPECT_TRUE (first.data.getChildFile (".session-open").existsAsFile()) << "the copy still running keeps it";
        ASSERT_TRUE (closeNow (firstClosesFirst ? second : first));

        EXPECT_TRUE (jqRaw (list, "[.clips[].name] | join(\",\")").startsWith ("One renamed by the first,Two renamed by the second,"));
        EXPECT_EQ (jqRaw (list, ".clips | length"), "5");
        EXPECT_EQ (clipsIn (autosave), clipsIn (list));
        EXPECT_FALSE (first.data.getChildFile (".session-open").exists());
        const auto log = first.logLines().joinIntoString ("\n");
        EXPECT_EQ (linesWith (first, "  INFO   Closed normally"), 2) << log;
        EXPECT_EQ (linesWith (first, "Another copy of Orvex is using the same data"), 1) << log;
        EXPECT_EQ (linesWith (first, "did not close"), 0) << log;
        // (A machine without a sound device says so at every start.)
        EXPECT_EQ (linesWith (first, "  ERROR  ") - linesWith (first, "  ERROR  Could not open a sound device"), 0) << log;
    }
}

// The clip list cannot be stored while the program runs (a folder stands
// where its temporary file goes): a rename says so in the log, the clip's
// saved file keeps its name, and at close the marker stays and the log's
// last line says the clip list was not saved.
TEST (DataFolders, AListThatCannotBeStoredIsNeverSilent)
{
    if (const auto missing = missingForTyping(); missing.isNotEmpty())
        GTEST_SKIP() << missing;
    OwnDisplay display;
    ASSERT_TRUE (display.ok()) << display.desktop.failure;
    DrivenApp app (DrivenApp::DataIn::home);
    ASSERT_TRUE (app.seedClips ({ "Take" }));
    ASSERT_TRUE (startAndWait (app, app.data));
    ASSERT_TRUE (app.waitForAiControl());
    ASSERT_TRUE (app.exportFirstClip()) << app.call ("get_state");
    const juce::File exported (jqRaw (app.data.getChildFile ("clip-list.json"), ".clips[0].savedFile"));
    ASSERT_TRUE (exported.existsAsFile());

    ASSERT_TRUE (app.data.getChildFile ("clip-list.json.tmp").createDirectory());
    ASSERT_TRUE (renameClip (app, 0, "Kept name"));
    ASSERT_TRUE (closeNow (app));

    const auto lines = app.logLines();
    EXPECT_EQ (linesWith (app, "  ERROR  Could not save the clip list: Is a directory."), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[lines.size() - 1].contains ("  ERROR  Closed without saving the clip list")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (app.data.getChildFile (".session-open").existsAsFile());
    EXPECT_TRUE (exported.existsAsFile()) << "the saved file keeps the name the stored list gives it";
    EXPECT_EQ (jqRaw (app.data.getChildFile ("clip-list.json"), ".clips[0].name"), "Take");
    EXPECT_EQ (jqRaw (app.data.getChildFile ("clip-list.json"), ".clips[0].savedFile"), exported.getFullPathName());
}
