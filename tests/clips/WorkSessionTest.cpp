/*
 * Drives a MainComponent through saving, opening, autosaving and restoring work, and through
 * picking the folder that clips are exported to, then checks the status line, the component's
 * fields and the files on disk. Answers takes the place of the dialogs: it records each question
 * and keeps its callback, which the test calls to play the user's reply. Work files are written
 * and read while workBusy is set, so tests run the message loop with pump or waitUntil before they
 * check a result. Each test makes its TempFolder before the component, whose data files land in
 * it, so the folder outlives whatever the component writes on closing.
 */
#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolderUse.h"
#include "clips/ClipList.h"
#include "clips/WorkFile.h"
#include "support/AudioTestTools.h"
#include "support/ImmutableFolder.h"
#include "support/TestClips.h"
#include "ui/MainWidgets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace TestTools;

namespace
{
    // Only builds a path and creates nothing on disk, so it also serves for files that are
    // expected to be missing.
    juce::File operator/ (const juce::File& folder, const juce::String& name) { return folder.getChildFile (name); }

    // The crop ends at the last sample, and the default of 4800 samples at 48000 Hz lasts 0.1 s.
    // With 0 samples the clip has an empty buffer, which the autosave test uses for a clip whose
    // audio has not arrived. No session file is set here.
    Clip clipWithAudio (const juce::String& id, int samples = 4800)
    {
        Clip c;
        c.id = id;
        c.name = id;
        c.sampleRate = 48000;
        c.channels = 1;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (1, samples, 48000, 330));
        c.cropEnd = samples;
        return c;
    }

    // Dispatches messages for this long, so timers and posted callbacks run on the test's own
    // thread; a plain sleep would hold them back.
    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Tests the condition before the first pump, so one that already holds returns at once, and
    // then again after every 10 ms of dispatching. The default timeout is worked out anew at each
    // call. Callers wrap the result in ASSERT_TRUE, because the checks after it make no sense once
    // the wait has failed.
    template <typename Pred>
    bool waitUntil (Pred pred, int timeoutMs = testlimit::remainingMs())
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! pred())
        {
            if (juce::Time::getMillisecondCounter() > until)
                return false;
            pump (10);
        }
        return true;
    }

    // Tells whether the file at a path was replaced: a new file renamed over the old one brings
    // another inode, while an untouched file keeps its number. Writing in place would not show, so
    // the checks here count on saves replacing the file. 0 means that stat failed, as for a file
    // not written yet.
    ino_t inodeOf (const juce::File& f)
    {
        struct stat info;
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
    }

    // Answers to the choosers and alerts, recorded for the test to call.
    struct Answers
    {
        // One entry per question in the order asked: choosers as "chooser", title and pattern,
        // alerts as title, text and both button names joined by "|".
        juce::StringArray asked;
        // Holds the latest chooser's callback only, and is empty until one was asked for; calling
        // it empty throws.
        std::function<void (const juce::File&)> chooserDone;
        // Call with true for the first button named in the question and false for the second.
        std::function<void (bool)> alertDone;

        // Both hooks capture this, so the object has to stay in place for as long as the component
        // may ask something. A question asked before this runs is not recorded.
        explicit Answers (MainComponent& main)
        {
            main.showChooser = [this] (const MainComponent::ChooserRequest& r, std::function<void (const juce::File&)> done)
            {
                asked.add ("chooser " + r.title + " " + r.pattern);
                chooserDone = std::move (done);
            };
            main.askOkCancel = [this] (const juce::String& title, const juce::String& text, const juce::String& ok,
                                       const juce::String& cancel, std::function<void (bool)> done)
            {
                asked.add (title + "|" + text + "|" + ok + "|" + cancel);
                alertDone = std::move (done);
            };
        }
    };
}

TEST (WorkSession, SaveSaveAsAndOpen)
{
    TempFolder temp;
    MainComponent main;
    Answers answers (main);
    pump (20);
    main.insertClip (0, clipWithAudio ("a"));
    main.insertClip (1, clipWithAudio ("b"));

    // Save As: another extension is replaced; an existing file of the final
    // name is only replaced after the question.
    main.saveWorkAs();
    ASSERT_TRUE (main.workChooserOpen);
    main.saveWorkAs();   // a second chooser does not open
    EXPECT_EQ (answers.asked.size(), 1);
    // The write starts inside this callback, so workBusy is already true on the next lines without
    // any pumping.
    answers.chooserDone (temp / "x.WAV");
    EXPECT_FALSE (main.workChooserOpen);
    EXPECT_TRUE (main.workBusy);
    EXPECT_EQ (main.getLastStatusText(), "Saving x.ovx");
    // No message has been dispatched since the write began, so it still counts as running and this
    // save can only report that.
    main.saveWork();
    EXPECT_EQ (main.getLastStatusText(), "Still writing the work file");
    ASSERT_TRUE (waitUntil ([&] { return ! main.workBusy; }));
    EXPECT_EQ (main.getLastStatusText(), "Saved work to " + (temp / "x.ovx").getFullPathName());
    EXPECT_EQ (main.currentWorkFile, temp / "x.ovx");
    // The path is also stored in the settings, from which a later start takes up the same work
    // file again.
    EXPECT_EQ (SettingsStore::sessionString ("workFile"), (temp / "x.ovx").getFullPathName());
    EXPECT_FALSE ((temp / "x.WAV").exists());

    main.saveWorkAs();
    // x.wav does not exist, but the name it turns into, x.ovx, does by now. The question has to be
    // about that final name.
    answers.chooserDone (temp / "x.wav");
    EXPECT_EQ (answers.asked.strings.getLast(), "Save work|x.ovx already exists. Replace it?|Replace|Cancel");
    EXPECT_FALSE (main.workBusy);
    // Declining must start no write, and that shows at once because an accepted one would set
    // workBusy straight away.
    answers.alertDone (false);
    EXPECT_FALSE (main.workBusy);

    // A folder is no target for a work file: it is refused with a message.
    main.writeWorkFile (temp.folder, true);
    EXPECT_EQ (main.getLastStatusText(), "Choose a .ovx file");

    // Open: with clips in the list the question comes first; a clip the
    // file does not hold loses its session WAV.
    main.insertClip (0, clipWithAudio ("extra"));
    // Gives the new clip its session WAV, which the check on extraWav needs. The list now holds
    // extra, a and b, while x.ovx holds a and b.
    main.saveClipList();
    const auto extraWav = main.clips[0].sessionFile;
    ASSERT_TRUE (extraWav.existsAsFile());
    main.openWork();
    answers.chooserDone (temp / "x.ovx");
    EXPECT_TRUE (answers.asked.strings.getLast().startsWith (
        "Open work|Opening this replaces the clips in the list. Save the current work first if you want a copy of it.|Open|Cancel"));
    answers.alertDone (true);
    ASSERT_TRUE (waitUntil ([&] { return ! main.workBusy; }));
    EXPECT_EQ (main.getLastStatusText(), "Opened x.ovx, 2 clips");
    ASSERT_EQ (main.clips.size(), 2u);
    EXPECT_EQ (main.clips[0].id, "a");
    EXPECT_FALSE (extraWav.exists());
    EXPECT_TRUE (main.clips[0].sessionFile.existsAsFile());
}

// A save asked for during an autosave is kept and carried out afterwards. workBusy has to stay set
// across both writes, since the checks follow directly on the first moment it is seen false.
TEST (WorkSession, SaveDuringAutosaveWritesTheWorkFileAfterIt)
{
    TempFolder temp;
    MainComponent main;
    Answers answers (main);
    pump (20);
    main.insertClip (0, clipWithAudio ("a"));
    main.insertClip (1, clipWithAudio ("b", 0));    // still arriving: left out, not counted
    const auto work = temp / "w.ovx";
    // Set by hand instead of through a chooser, so w.ovx does not exist before the queued save
    // writes it.
    main.currentWorkFile = work;
    main.workAutosavePending = true;
    main.setStatus ("Before");
    // Called directly, so the test need not sit out the autosave delay.
    main.runWorkAutosave();
    ASSERT_TRUE (main.workBusy);
    EXPECT_EQ (main.getLastStatusText(), "Saving work");
    main.saveWork();
    EXPECT_EQ (main.getLastStatusText(), "Still writing the work file");
    ASSERT_TRUE (waitUntil ([&] { return ! main.workBusy; }));
    EXPECT_EQ (main.getLastStatusText(), "Saved work to " + work.getFullPathName());
    EXPECT_TRUE (work.existsAsFile());
    const auto inode = inodeOf (work);
    // The same inode after another 300 ms shows that the queued save ran once and that no further
    // write followed.
    pump (300);
    EXPECT_FALSE (main.workBusy);
    EXPECT_EQ (inodeOf (work), inode);

    // An empty list with nothing saved yet writes nothing.
    main.clips.clear();
    main.currentWorkFile = juce::File();
    main.workAutosavePending = true;
    main.runWorkAutosave();
    EXPECT_FALSE (main.workBusy);
    // The request is dropped even though nothing was written, so it does not stay pending for a
    // list with nothing to save.
    EXPECT_FALSE (main.workAutosavePending);
    EXPECT_FALSE ((temp / "Autosave.ovx").exists());
}

// An autosave while a start notice holds the line leaves the notice there,
// during the write and after it.
TEST (WorkSession, AutosaveLeavesAStartNoticeOnTheLine)
{
    TempFolder temp;
    MainComponent main;
    pump (20);
    main.insertClip (0, clipWithAudio ("a"));
    main.currentWorkFile = temp / "w.ovx";
    main.showRoutineStatus ("Play a sound.");
    // The notice takes the line over from the routine text. The "Saving work" message, which does
    // replace an ordinary status in the test above, must not replace this one.
    main.showStartNotice ("The clip list was damaged.");
    main.workAutosavePending = true;
    main.runWorkAutosave();
    ASSERT_TRUE (main.workBusy);
    EXPECT_EQ (main.getLastStatusText(), "The clip list was damaged.");
    ASSERT_TRUE (waitUntil ([&] { return ! main.workBusy; }));
    EXPECT_EQ (main.getLastStatusText(), "The clip list was damaged.");
}

// A saved work file changes only when the user saves it: a clip removed
// afterwards reaches the autosave and the clip list, the title says the
// work has changes, and Ctrl+S writes them to the work file.
TEST (WorkSession, AutosaveLeavesTheSavedWorkFileAlone)
{
    TempFolder temp;
    const auto work = temp / "w1.ovx";
    const auto autosave = temp / "Autosave.ovx";
    // Counts the clips in the file itself: a work file is a zip archive whose project.json has a
    // clips array. This needs unzip and jq; if they print nothing the result is 0, which matches
    // none of the expected 9, 8 or 7.
    auto clipsIn = [] (const juce::File& file)
    {
        return shell ("unzip -p " + quoted (file) + " project.json | jq '.clips | length'").trim().getIntValue();
    };
    {
        // The inner scope closes this component, so whatever it writes at the end is on disk
        // before the files are read below.
        MainComponent main;
        Answers answers (main);
        pump (20);
        for (int i = 0; i < 9; ++i)
        {
            auto clip = clipWithAudio ("c" + juce::String (i));
            clip.analysisDetailed = true;   // no analysis changes the list later
            main.insertClip (i, std::move (clip));
        }
        main.saveClipList();
        main.saveWorkAs();
        answers.chooserDone (work);
        ASSERT_TRUE (waitUntil ([&] { return ! main.workBusy; }));
        ASSERT_EQ (clipsIn (work), 9);
        EXPECT_TRUE (main.workWindowTitle().endsWith (" - w1.ovx")) << main.workWindowTitle();
        const auto saved = inodeOf (work);

        // The removal alone has to mark the work as changed and set off an autosave; the test does
        // not save the list itself.
        main.removeClips ({ "c4" });
        EXPECT_TRUE (main.workWindowTitle().endsWith (" - w1.ovx (changes not saved)")) << main.workWindowTitle();
        // All three conditions are needed: workBusy is also false while the delay is still
        // running, and the file's presence alone does not show that the write has been wrapped up.
        ASSERT_TRUE (waitUntil ([&] { return autosave.existsAsFile() && ! main.workBusy && ! main.workAutosavePending; }, testlimit::remainingMs()));
        EXPECT_EQ (clipsIn (autosave), 8);
        EXPECT_EQ (inodeOf (work), saved);
        EXPECT_EQ (main.currentWorkFile, work);
    }
    EXPECT_EQ (clipsIn (work), 9);
    EXPECT_EQ (shell ("jq '.clips | length' " + quoted (temp / "clip-list.json")).trim(), "8");

    MainComponent main;
    Answers answers (main);
    pump (20);
    // The new start takes its 8 clips from the clip list, not the 9 from the work file, yet still
    // knows w1.ovx as the current file.
    EXPECT_EQ (main.clips.size(), 8u);
    EXPECT_EQ (main.currentWorkFile, work);
    // Reads the file directly, without the question that openWork asks when the list holds clips.
    main.readWorkFile (work);
    ASSERT_TRUE (waitUntil ([&] { return ! main.workBusy; }));
    EXPECT_EQ (main.getLastStatusText(), "Opened w1.ovx, 9 clips");
    EXPECT_TRUE (main.workWindowTitle().endsWith (" - w1.ovx")) << main.workWindowTitle();

    main.removeClips ({ "c0", "c1" });
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_TRUE (waitUntil ([&] { return ! main.workBusy; }));
    EXPECT_EQ (main.getLastStatusText(), "Saved work to " + work.getFullPathName());
    // 9 clips were read back from the file and 2 removed, so the key press has to leave 7.
    EXPECT_EQ (clipsIn (work), 7);
    EXPECT_TRUE (main.workWindowTitle().endsWith (" - w1.ovx")) << main.workWindowTitle();
}

TEST (WorkSession, AutosaveWaitsForTheLastChange)
{
    TempFolder temp;
    const auto autosave = temp / "Autosave.ovx";
    MainComponent main;
    Answers answers (main);
    pump (20);

    // The time of each write seen so far. It is never emptied, so the counts passed to watch are
    // totals: the last call waits for 2, meaning one more than the first burst's write.
    std::vector<juce::uint32> writes;
    ino_t lastInode = 0;
    // Watches for `ms`, or until `count` writes were seen.
    auto watch = [&] (int ms, size_t count = 0)
    {
        // A count of 0 watches for the whole time. Polling comes every 10 ms, so a write is dated
        // slightly late but not early.
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < until && (count == 0 || writes.size() < count))
        {
            pump (10);
            const auto inode = inodeOf (autosave);
            if (inode != 0 && inode != lastInode)
            {
                writes.push_back (juce::Time::getMillisecondCounter());
                lastInode = inode;
            }
        }
    };

    // Each change comes before the last one's delay is up: none of them
    // writes until the last one's delay is over, however late that is.
    juce::uint32 lastChange = 0;
    // Ten changes 500 ms apart take about 5 s, well over the delay, so a delay counted from the
    // first change would bring a write inside this loop.
    for (int i = 0; i < 10; ++i)
    {
        main.insertClip (0, clipWithAudio ("c" + juce::String (i), 480));
        main.saveClipList();
        lastChange = juce::Time::getMillisecondCounter();
        watch (500);
    }
    watch (testlimit::remainingMs(), 1);
    ASSERT_EQ (writes.size(), 1u);
    // Only a lower bound, because a busy machine may write later. lastChange is read after
    // saveClipList returns, so the delay may have begun slightly before it.
    EXPECT_GE ((int) (writes[0] - lastChange), 1950);
    watch (500);
    EXPECT_EQ (writes.size(), 1u) << "one burst, one write";

    // A change while a chooser shows is written once it has closed.
    main.workChooserOpen = true;
    main.insertClip (0, clipWithAudio ("late", 480));
    main.saveClipList();
    // 2600 ms is longer than the delay, so only the open chooser can be holding the write back.
    watch (2600);
    EXPECT_EQ (writes.size(), 1u);
    main.workChooserOpen = false;
    watch (testlimit::remainingMs(), 2);
    EXPECT_EQ (writes.size(), 2u);
}

TEST (WorkSession, MarkerShutdownWriteAndRestoreOffer)
{
    TempFolder temp;
    const auto marker = temp / ".session-open";
    const auto autosave = temp / "Autosave.ovx";
    {
        MainComponent main;
        // The marker is there as soon as the component is built, before any message is dispatched.
        EXPECT_EQ (marker.loadFileAsString(), "open");
        EXPECT_EQ (marker.getSize(), 4);
        main.insertClip (0, clipWithAudio ("kept"));
        main.saveClipList();      // the autosave is pending when the program quits
        // Leaving this scope with the autosave pending means that closing has to write
        // Autosave.ovx and remove the marker.
        EXPECT_TRUE (main.workAutosavePending);
    }
    EXPECT_FALSE (marker.exists());
    ASSERT_TRUE (autosave.existsAsFile());

    // After an unclean end: how much newer the autosave is than the list decides.
    const auto list = temp / "clip-list.json";
    // An expected value of "offer" stands for the restore question; other text is the status line
    // to find. autosaveNewerMs is not used when listMissing is set.
    struct Case { const char* label; int autosaveNewerMs; bool listMissing; juce::String expected; };
    // A lead of 5 s brings the offer and one of 1 s does not, so the limit lies between them. The
    // case without a list comes last, since it deletes the file that the others set times on.
    const Case cases[] = {
        { "5 s newer", 5000, false, "offer" },
        { "1 s newer", 1000, false, "The last session did not close cleanly. The saved list was kept." },
        { "no list", 0, true, "offer" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Closing cleanly removes the marker, so each pass writes it again to look like an unclean
        // end.
        marker.replaceWithText ("open");
        if (c.listMissing)
            list.deleteFile();
        else
        {
            // The list is dated 20 s back so that the autosave stays in the past as well: 15 s ago
            // in the first case and 19 s in the second.
            list.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (20));
            // Reads the list's time back from disk, so the gap is measured from the time as it was
            // stored.
            autosave.setLastModificationTime (list.getLastModificationTime() + juce::RelativeTime::milliseconds (c.autosaveNewerMs));
        }
        MainComponent main;
        // Has to be in place before the pump, during which the offer is made.
        Answers answers (main);
        pump (50);
        if (c.expected != "offer")
        {
            EXPECT_EQ (main.getLastStatusText(), c.expected);
            EXPECT_TRUE (answers.asked.isEmpty());
            continue;
        }
        ASSERT_EQ (answers.asked.size(), 1);
        EXPECT_EQ (answers.asked[0], "Restore work|Orvex did not close cleanly. Restore the autosaved project?|Restore|Keep list");
        if (c.listMissing)
        {
            answers.alertDone (true);
            ASSERT_TRUE (waitUntil ([&] { return ! main.workBusy; }));
            EXPECT_EQ (main.getLastStatusText(), "Opened Autosave.ovx, 1 clip");
            ASSERT_EQ (main.clips.size(), 1u);
            EXPECT_EQ (main.clips[0].id, "kept");
        }
        else
        {
            answers.alertDone (false);
            EXPECT_EQ (main.getLastStatusText(), "Kept the saved list.");
        }
    }
}

// Another copy running on the same data folder: its marker is no crash, so
// no restore is offered; the status line says another copy uses the data;
// and closing leaves the marker to the copy still running, or removes it
// when this copy is the last one, or when the other one has died meanwhile.
TEST (WorkSession, AnotherCopyOnTheSameDataIsNoCrash)
{
    TempFolder temp;
    const auto marker = temp / ".session-open";
    // Held by pointer so that the test can end the other copy while a component is still running.
    auto otherCopy = std::make_unique<DataFolderUse>();
    ASSERT_TRUE (otherCopy->take (temp.folder));
    marker.replaceWithText ("open");
    {
        MainComponent main;
        Answers answers (main);
        pump (50);
        EXPECT_TRUE (answers.asked.isEmpty());
        EXPECT_EQ (main.getLastStatusText(), "Another copy of Orvex is using the same data.");
    }
    EXPECT_TRUE (marker.existsAsFile()) << "the other copy still runs";

    {
        MainComponent main;
        pump (50);
        // The folder is still in use when this component starts but no longer when it closes, so
        // the check has to be made at closing rather than remembered from the start.
        otherCopy.reset();   // the other copy ends (or dies) while this one runs
    }
    EXPECT_FALSE (marker.exists()) << "the last copy to close removes it";
}

TEST (SaveFolder, TypedPaths)
{
    TempFolder temp;
    MainComponent main;
    pump (20);
    const auto start = main.saveFolder;
    // Resets the status to "-" first, so finding "-" afterwards means the text was passed over
    // without a message. The field is set without a notification, so only the direct call handles
    // it.
    auto type = [&] (const juce::String& text)
    {
        main.setStatus ("-");
        main.saveFolderField.setText (text, juce::dontSendNotification);
        main.useTypedSaveFolder();
    };

    const auto home = temp / "home";
    home.createDirectory();
    // HOME points into the temp folder just for this one call, so "~/x" becomes home/x there and
    // the real home gets no folder.
    const juce::String oldHome (::getenv ("HOME"));
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    type ("~/x");
    ::setenv ("HOME", oldHome.toRawUTF8(), 1);
    EXPECT_EQ (main.saveFolder, home / "x");
    EXPECT_EQ (main.getLastStatusText(), "Exporting clips to " + (home / "x").getFullPathName());
    EXPECT_EQ (SettingsStore::sessionString ("saveFolder"), (home / "x").getFullPathName());

    // The outer spaces and the enclosing quotes are both stripped, and the field then shows the
    // bare path.
    type ("  \"" + (temp / "quoted").getFullPathName() + "\"  ");
    EXPECT_EQ (main.saveFolder, temp / "quoted");
    EXPECT_EQ (main.saveFolderField.getText(), (temp / "quoted").getFullPathName());

    // Blank text brings back the current folder; the same folder with a trailing slash, tried
    // next, counts as no change.
    type ("   ");
    EXPECT_EQ (main.getLastStatusText(), "-");
    EXPECT_EQ (main.saveFolderField.getText(), (temp / "quoted").getFullPathName());
    type ((temp / "quoted").getFullPathName() + "/");
    EXPECT_EQ (main.getLastStatusText(), "-");

    (temp / "file").replaceWithText ("x");
    // "file" is a plain file, so no folder can be made below it. Both the setting and the field
    // must keep the last good folder.
    type ((temp / "file" / "sub").getFullPathName());
    EXPECT_TRUE (main.getLastStatusText().startsWith ("Could not use that folder: ")) << main.getLastStatusText();
    EXPECT_EQ (main.saveFolder, temp / "quoted");
    EXPECT_EQ (main.saveFolderField.getText(), (temp / "quoted").getFullPathName());
    juce::ignoreUnused (start);

    // The folder chooser: a chosen folder is made and stored.
    Answers answers (main);
    main.chooseFolder();
    // The expected text ends in a space because the recorded pattern after it is empty for a
    // folder.
    EXPECT_EQ (answers.asked[0], "chooser Choose a folder for clips ");
    main.chooseFolder();
    EXPECT_EQ (answers.asked.size(), 1);
    answers.chooserDone (temp / "chosen");
    EXPECT_TRUE ((temp / "chosen").isDirectory());
    EXPECT_EQ (main.getLastStatusText(), "Exporting clips to " + (temp / "chosen").getFullPathName());
}

// A save folder the system writes nothing in (here made immutable) is
// taken with a word of why exports there fail, whether typed or chosen,
// and an export into it says that again.
TEST (SaveFolder, AFolderThatTakesNoFilesIsSaidWhenTakenAndWhenAnExportFails)
{
    TempFolder temp;
    MainComponent main;
    pump (20);
    const auto locked = temp / "locked";
    ASSERT_TRUE (locked.createDirectory());
    // The immutable flag stops root too, whom permission bits would not. Setting it needs rights
    // the test may lack, hence the skip.
    ImmutableFolder frozen (locked);
    if (! frozen.ok)
        GTEST_SKIP() << "chattr is not available here";
    const auto taken = "Exporting clips to " + locked.getFullPathName()
                       + ", but the folder is not writable: exports there will fail until you choose another folder.";

    main.saveFolderField.setText (locked.getFullPathName(), juce::dontSendNotification);
    main.useTypedSaveFolder();
    EXPECT_EQ (main.saveFolder, locked);
    EXPECT_EQ (main.getLastStatusText(), taken);

    // Moves away to a writable folder first, because taking the same folder again gives no
    // message, as TypedPaths shows.
    main.saveFolderField.setText ((temp / "open").getFullPathName(), juce::dontSendNotification);
    main.useTypedSaveFolder();
    EXPECT_EQ (main.getLastStatusText(), "Exporting clips to " + (temp / "open").getFullPathName());
    Answers answers (main);
    main.chooseFolder();
    ASSERT_TRUE (answers.chooserDone);
    answers.chooserDone (locked);
    EXPECT_EQ (main.getLastStatusText(), taken);

    main.insertClip (0, TestTools::toneClip ("t"));
    main.saveById ("t");
    // Waits for the failure text itself and gives up when the time runs out, leaving the checks
    // below to report what the line said.
    while (! main.getLastStatusText().startsWith ("Could not") && testlimit::remainingMs() > 0)
        pump (10);
    const auto said = main.getLastStatusText();
    EXPECT_TRUE (said.startsWith ("Could not save " + locked.getFullPathName() + "/")) << said;
    EXPECT_TRUE (said.endsWith (": the folder is not writable")) << said;
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
}

// The save-folder buttons and Record are the toolbar's icon buttons, named
// as their hover bubbles and accessibility read them; a click reaches the
// folder chooser.
TEST (SaveFolder, ButtonsAreNamedIconButtons)
{
    TempFolder temp;
    MainComponent main;
    pump (20);
    const std::pair<MainComponent::IconButton*, const char*> buttons[] {
        { main.chooseFolderButton.get(), "Set save folder" },
        { main.openFolderButton.get(), "Open folder" },
        { main.recordButton.get(), "Record" },
    };
    for (const auto& [button, name] : buttons)
    {
        ASSERT_NE (button, nullptr) << name;
        EXPECT_EQ (button->getName(), name);
        EXPECT_NE (button->getNormalImage(), nullptr) << name;
    }
    Answers answers (main);
    // triggerClick only posts the click, so the chooser request comes during the pump.
    main.chooseFolderButton->triggerClick();
    pump (50);
    ASSERT_EQ (answers.asked.size(), 1);
    EXPECT_EQ (answers.asked[0], "chooser Choose a folder for clips ");
}

TEST (SaveFolder, FileBrowserGetsOneArgument)
{
    TempFolder temp;
    const auto bin = temp / "bin";
    bin.createDirectory();
    const auto record = temp / "record.txt";
    for (const auto* tool : { "xdg-open", "gdbus" })
    {
        const auto script = bin / tool;
        script.replaceWithText (juce::String ("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '") + record.getFullPathName()
                                + "'\necho >> '" + record.getFullPathName() + "'\n"
                                + (juce::String (tool) == "gdbus" ? "exit 1\n" : "exit 0\n"), false, false, "\n");
        script.setExecutePermission (true);
    }
    const juce::String oldPath (::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    {
        MainComponent main;
        pump (20);
        // If this name went through a shell, the part in $( ) would run and leave a file called x.
        // Passed as one argument, it arrives letter for letter.
        const auto odd = temp / "a\"$(touch x)\"b";
        main.saveFolderField.setText (odd.getFullPathName(), juce::dontSendNotification);
        main.useTypedSaveFolder();
        ASSERT_EQ (main.saveFolder, odd);
        main.openSaveFolder();
        // The script prints the newline last, so seeing it means the line is complete.
        ASSERT_TRUE (waitUntil ([&] { return record.loadFileAsString().contains ("\n"); }));
        EXPECT_EQ (record.loadFileAsString(), "1|" + odd.getFullPathName() + "|\n");

        // Showing a saved file asks the file manager first, then opens its folder.
        record.deleteFile();
        main.insertClip (0, clipWithAudio ("s"));
        main.revealSavedFile ("s");
        EXPECT_EQ (main.getLastStatusText(), "Save the clip first with Export > Single clip.");
        (odd / "s.wav").replaceWithText ("x");
        main.clips[0].savedFile = (odd / "s.wav").getFullPathName();
        main.revealSavedFile ("s");
        // Two lines are expected: the failed gdbus call, then xdg-open on the folder that holds
        // the file.
        ASSERT_TRUE (waitUntil ([&] { return record.loadFileAsString().containsChar ('\n')
                                             && juce::StringArray::fromLines (record.loadFileAsString().trim()).size() == 2; }));
        const auto lines = juce::StringArray::fromLines (record.loadFileAsString().trim());
        EXPECT_TRUE (lines[0].contains ("org.freedesktop.FileManager1.ShowItems|['file://")) << lines[0];
        // In the URI the quote becomes %22, $ becomes %24, the brackets %28 and %29, and the space
        // %20.
        EXPECT_TRUE (lines[0].contains ("a%22%24%28touch%20x%29%22b/s.wav']|''|")) << lines[0];
        EXPECT_EQ (lines[1], "1|" + odd.getFullPathName() + "|");
    }
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    // x is looked for in both the temp folder and the working directory, where a shell run from
    // the test would have made it.
    EXPECT_FALSE ((temp / "x").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());
}
