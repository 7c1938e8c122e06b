/*
 * Checks how the program asks for a file or folder: which dialog is chosen for a desktop, the
 * command line it gets, how its output is read, where it starts and how JUCE's own dialog answers
 * keys. The first two tests call static functions and need no window, while the last opens real
 * dialogs through ChooserRun, which keeps what the callback delivers. Helpers find the name field
 * and the buttons by walking the child components, and waits pump messages so that the dialog can
 * go on working. Remembered folders live in the session settings, so the blocks of the last test
 * depend on their order: one saves into another folder and the next starts there.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include "browser/FetchTestSupport.h"
#include "support/TempFolder.h"
#include "ui/FileDialog.h"

namespace
{
    using Kind = FileDialog::Kind;

    // For waits with no condition to look for. It pumps in slices of 10 ms, so it may end about
    // one slice late.
    void pumpFor (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Pumps messages until the condition holds, within the test's limit.
    bool pumpingUntil (const std::function<bool()>& condition)
    {
        // The deadline is what is left of the whole test's time, so a slow machine gets as long as
        // possible and a hang still ends as a failed check.
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) testlimit::remainingMs();
        while (! condition() && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // Asked once more after the loop, so a condition met in the last slice counts and a
        // timeout gives false. The condition runs many times and must not change anything.
        return condition();
    }

    // Searches depth first: a child is tried before its own children, and those before the next
    // sibling. The root itself is not tried, an empty match takes the first component of the type,
    // and null means there is none.
    template <typename Type>
    Type* findChild (juce::Component& root, std::function<bool (Type&)> match = {})
    {
        for (auto* child : root.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && (! match || match (*typed)))
                return typed;
            if (auto* deeper = findChild<Type> (*child, match))
                return deeper;
        }
        return nullptr;
    }

    // Looks only at the browser's direct children, so an editor nested inside one of its other
    // controls is not taken for the name field. Gives null if there is no browser or no such
    // editor.
    juce::TextEditor* nameField (juce::Component& dialog)
    {
        auto* browser = findChild<juce::FileBrowserComponent> (dialog);
        if (browser == nullptr)
            return nullptr;
        for (auto* child : browser->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                return editor;
        return nullptr;
    }

    // Gives the texts in child order, which the tests compare as a whole list, so a button too
    // many fails as well as a missing one. Hidden buttons are left out, but their children are
    // still walked.
    juce::StringArray buttonTexts (juce::Component& dialog)
    {
        juce::StringArray texts;
        // A std::function, because a lambda has no name of its own by which to call itself.
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->isVisible())
                    texts.add (b->getButtonText());
                walk (*child);
            }
        };
        walk (dialog);
        return texts;
    }

    // One chooser, shown as JUCE's own dialog: type into its name field,
    // press a key there, and take what it hands back.
    struct ChooserRun
    {
        std::unique_ptr<FileDialog> dialog;
        // Tells a cancelled dialog from one still open: result is empty in both cases, but only a
        // cancel has called back.
        bool answered = false;
        juce::Array<juce::File> result;

        // The callback keeps this, so the object has to stay where it was built while the dialog
        // can still answer. The short pump lets messages posted by the launch arrive before the
        // window is used.
        ChooserRun (FileDialog::Request request)
        {
            dialog = std::make_unique<FileDialog> (std::move (request), nullptr);
            dialog->launch ([this] (const juce::Array<juce::File>& files) { answered = true; result = files; });
            pumpFor (50);
        }

        // Needs JUCE's own dialog to be up, as ownDialog() is a pointer that is followed without a
        // check.
        juce::Component& window() { return *dialog->ownDialog(); }

        // Waits for the answer, as long as it takes; a press that is not to
        // answer (a typed folder is opened) is given a second to show it does not.
        void typeAndPress (const juce::String& text, int key, bool answers = true)
        {
            auto* field = nameField (window());
            // Ends only this function when it fails; the test goes on to its own checks.
            ASSERT_NE (field, nullptr);
            field->setText (text, true);
            // The key goes straight to the field, so the result does not depend on which window
            // has the display's focus.
            field->keyPressed (juce::KeyPress (key));
            if (! answers)
                pumpFor (1000);
            // Stops at the test's time limit without reporting it. The caller's check of result or
            // answered is what fails then.
            while (answers && ! answered && testlimit::remainingMs() > 0)
                pumpFor (10);
        }
    };
}

TEST (FileDialog, PicksTheDesktopsDialogOnlyOnADesktop)
{
    using B = FileDialog::Backend;
    struct Case { const char* desktop; bool zenity, kdialog; B expected; };
    // An empty desktop name gives JUCE's own dialog even with both programs installed. Otherwise
    // KDE prefers kdialog and the others zenity, each falls back on the one that is there (GNOME
    // with only kdialog gets kdialog), and with neither it is JUCE's own again.
    const Case cases[] = {
        { "", true, true, B::own },          { "GNOME", true, false, B::zenity }, { "KDE", true, true, B::kdialog },
        { "XFCE", true, true, B::zenity },   { "KDE", false, false, B::own },     { "GNOME", false, true, B::kdialog },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FileDialog::backendFor (c.desktop, c.zenity, c.kdialog), c.expected) << c.desktop;

    FileDialog::Request save { "Save work", "work", Kind::saveFile, "*.ovx", "Orvex.ovx", {} };
    // The suggested name is joined to the start folder, /w/s and Orvex.ovx, and the window number
    // 77 becomes --attach. With 0, as in the next request, that argument is left out.
    EXPECT_EQ (FileDialog::desktopCommand (B::zenity, save, juce::File ("/w/s"), 77),
               juce::StringArray ({ "zenity", "--file-selection", "--modal", "--title=Save work", "--attach=77", "--save",
                                    "--confirm-overwrite", "--filename=/w/s/Orvex.ovx", "--file-filter=*.ovx" }));
    FileDialog::Request many { "Import sounds", "import", Kind::openFiles, "*.wav;*.flac", {}, {} };
    // Without a suggested name the folder ends in a slash, so zenity opens it instead of selecting
    // it. The patterns are split at ";" and joined with spaces, and the paths are parted by a line
    // break, on which parseDesktopOutput splits.
    EXPECT_EQ (FileDialog::desktopCommand (B::zenity, many, juce::File ("/w"), 0),
               juce::StringArray ({ "zenity", "--file-selection", "--modal", "--title=Import sounds", "--multiple",
                                    "--separator=\n", "--filename=/w/", "--file-filter=*.wav *.flac" }));
    FileDialog::Request folder { "Export drums", "export", Kind::chooseFolder, {}, {}, {} };
    // kdialog takes the title and the window number as separate arguments, and a folder request
    // carries no pattern.
    EXPECT_EQ (FileDialog::desktopCommand (B::kdialog, folder, juce::File ("/w"), 5),
               juce::StringArray ({ "kdialog", "--title", "Export drums", "--attach", "5", "--getexistingdirectory", "/w" }));
    EXPECT_EQ (FileDialog::desktopCommand (B::kdialog, many, juce::File ("/w"), 0),
               juce::StringArray ({ "kdialog", "--title", "Import sounds", "--multiple", "--separate-output",
                                    "--getopenfilename", "/w", "*.wav *.flac" }));
    // One path a line: the space in "/a/b c.wav" is kept, while the blank line and the path that
    // is not absolute are dropped.
    EXPECT_EQ (FileDialog::parseDesktopOutput ("/a/b c.wav\n/d.wav\n\nrelative\n"),
               juce::Array<juce::File> ({ juce::File ("/a/b c.wav"), juce::File ("/d.wav") }));
}

// The folder last used for a purpose, else the caller's, else the save folder.
TEST (FileDialog, StartsInTheFolderLastUsedForItsPurpose)
{
    // data holds the session settings that remember the folders; places holds only the folders to
    // choose from.
    TempFolder data (true);
    TempFolder places;
    const auto a = places / "a", b = places / "b";
    a.createDirectory();
    b.createDirectory();
    EXPECT_EQ (FileDialog::startFolder ("work", {}), DataFolders::saveFolderAtStart());
    // The caller's folders are tried in order and one that does not exist is passed over, so b is
    // the answer.
    EXPECT_EQ (FileDialog::startFolder ("work", { places / "missing", b }), b);
    FileDialog::rememberFolder ("work", a);
    EXPECT_EQ (FileDialog::startFolder ("work", { b }), a);
    // The memory is kept for each purpose apart: "work" now has a folder, but "import" still takes
    // the caller's.
    EXPECT_EQ (FileDialog::startFolder ("import", { b }), b);
    EXPECT_EQ (SettingsStore::loadSession()["chooserFolders"]["work"].toString(), a.getFullPathName());
    a.deleteRecursively();
    // A remembered folder that has been deleted is skipped like a missing one, and the choice
    // falls back to the caller's b.
    EXPECT_EQ (FileDialog::startFolder ("work", { b }), b);
}

// JUCE's dialog says what its button does, takes a typed name or path on
// Return, cancels on Escape and remembers where the user went.
TEST (FileDialog, OwnDialogTakesTypedNamesAndPaths)
{
    TempFolder data (true);
    TempFolder places;
    // An empty desktop name selects JUCE's own dialog, as the first test shows, so ownDialog()
    // exists even where zenity or kdialog is installed.
    fetchtest::EnvOverride noDesktop ("XDG_CURRENT_DESKTOP", "");
    const auto start = places / "start", other = places / "other";
    start.createDirectory();
    other.createDirectory();
    (other.getChildFile ("one.wav")).create();
    (other.getChildFile ("two.wav")).create();

    {
        ChooserRun save ({ "Save work", "work", Kind::saveFile, "*.ovx", "Orvex.ovx", { start } });
        ASSERT_NE (save.dialog->ownDialog(), nullptr);
        EXPECT_EQ (save.window().getName(), "Save work");
        EXPECT_EQ (buttonTexts (save.window()), juce::StringArray ({ "Save", "Cancel", "New Folder" }));
        EXPECT_EQ (nameField (save.window())->getText(), "Orvex.ovx");
        // The window manager's focus reaches the window itself first (as
        // JUCE hands it on): it goes on to the name field.
        save.window().grabKeyboardFocus();
        EXPECT_TRUE (pumpingUntil ([&] { return nameField (save.window())->hasKeyboardFocus (false); }))
            << (juce::Component::getCurrentlyFocusedComponent() == &save.window() ? "the window" : "elsewhere");
        save.typeAndPress ("typed", juce::KeyPress::returnKey);
        // The name comes back as typed: the pattern *.ovx does not add an ending to it.
        EXPECT_EQ (save.result, juce::Array<juce::File> ({ start.getChildFile ("typed") }));
    }
    {
        // A whole path goes where it says, and that folder is remembered.
        ChooserRun save ({ "Save work", "work", Kind::saveFile, "*.ovx", "Orvex.ovx", { start } });
        save.typeAndPress ((other.getChildFile ("elsewhere.ovx")).getFullPathName(), juce::KeyPress::returnKey);
        EXPECT_EQ (save.result, juce::Array<juce::File> ({ other.getChildFile ("elsewhere.ovx") }));
        EXPECT_EQ (FileDialog::rememberedFolder ("work"), other);
    }
    {
        // The request still names start, but the block above made other the remembered folder for
        // "work", and that goes first. So "third" lands in other.
        ChooserRun save ({ "Save work", "work", Kind::saveFile, "*.ovx", "Orvex.ovx", { start } });
        save.typeAndPress ("third", juce::KeyPress::returnKey);
        EXPECT_EQ (save.result, juce::Array<juce::File> ({ other.getChildFile ("third") }));
    }
    {
        ChooserRun cancelled ({ "Save work", "work", Kind::saveFile, "*.ovx", "Orvex.ovx", { start } });
        cancelled.typeAndPress ("ignored", juce::KeyPress::escapeKey);
        // Escape does answer, with an empty list, so a caller learns of the cancel through the
        // same callback.
        EXPECT_TRUE (cancelled.answered);
        EXPECT_TRUE (cancelled.result.isEmpty());
        EXPECT_FALSE (cancelled.dialog->isShowing());
    }
    {
        ChooserRun folder ({ "Export drums", "export", Kind::chooseFolder, {}, {}, { start } });
        EXPECT_EQ (buttonTexts (folder.window()), juce::StringArray ({ "Choose", "Cancel" }));
        // When a folder is asked for, a typed folder is the answer itself; in the next block the
        // same text only opens it.
        folder.typeAndPress (other.getFullPathName(), juce::KeyPress::returnKey);
        EXPECT_EQ (folder.result, juce::Array<juce::File> ({ other }));
        EXPECT_EQ (FileDialog::rememberedFolder ("export"), other);
    }
    {
        // Several files may be picked; a typed one is taken too, and a typed
        // folder is opened first.
        ChooserRun open ({ "Import sounds", "import", Kind::openFiles, "*.wav", {}, { start } });
        EXPECT_EQ (buttonTexts (open.window()), juce::StringArray ({ "Open", "Cancel" }));
        open.typeAndPress (other.getFullPathName(), juce::KeyPress::returnKey, false);
        EXPECT_FALSE (open.answered);
        // The bare name is looked up in the folder now shown, so getting other's two.wav proves
        // that the first Return moved there.
        open.typeAndPress ("two.wav", juce::KeyPress::returnKey);
        EXPECT_EQ (open.result, juce::Array<juce::File> ({ other.getChildFile ("two.wav") }));
    }
    {
        // Escape anywhere in the window cancels, as does the window going away.
        ChooserRun open ({ "Load a sample", "samplerSample", Kind::openFile, "*.wav", {}, {} });
        // The key is given to the window and not to the name field, so the window has to handle it
        // on its own. The answer comes later through the message loop.
        EXPECT_TRUE (open.window().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_TRUE (pumpingUntil ([&] { return open.answered; }));
        ChooserRun dropped ({ "Load a sample", "samplerSample", Kind::openFile, "*.wav", {}, {} });
        // Destroying the dialog does not call back at all, unlike Escape. The pump gives a late
        // message the chance to prove otherwise.
        dropped.dialog.reset();
        pumpFor (50);
        EXPECT_FALSE (dropped.answered);
    }
}
