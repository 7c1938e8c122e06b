// The real program closed (or killed) and started again: the work file the
// list is tied to, its unsaved mark in the title, and the notices a start
// shows in the status line.
#include <gtest/gtest.h>
#include <csignal>
#include <cstring>
#include <atomic>
#include <thread>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "clips/Clip.h"
#include "clips/ClipList.h"
#include "clips/ClipListMerge.h"
#include "clips/WorkFile.h"
#include "base/DataFolders.h"
#include "base/FileStamp.h"
#include "support/AppProcess.h"
#include "support/AudioTestTools.h"
#include "support/TestClips.h"
#include "support/DesktopApp.h"
#include "support/XWindowClose.h"
#include "support/PrivateDesktop.h"
#include "support/WriteWatch.h"

using apptest::DesktopApp;
using apptest::waitFor;

namespace
{
    const juce::Point<int> workFileMenu { 13, 15 }, workOpenItem { 49, 48 };
    const juce::Point<int> firstClipRow { 624, 513 };
    const juce::String mainTitle = "Orvex v1.1.21";

    bool haveRestartTools()
    {
        return apptest::PrivateDesktop::available() && TestTools::haveTool ("jq") && TestTools::haveTool ("unzip")
            && TestTools::haveTool ("import") && TestTools::haveTool ("tesseract");
    }

    juce::File dataOf (DesktopApp& d) { return d.app.home.getChildFile (".config/Orvex"); }

    std::vector<Clip> toneClips (const juce::StringArray& names) { return TestTools::listedToneClips (names, 9600); }

    // Tone clips whose quality text ("HQ " + name) shows that a clip came
    // back with its whole entry, not from its audio alone.
    std::vector<Clip> markedClips (const juce::StringArray& names)
    {
        auto clips = toneClips (names);
        for (auto& clip : clips)
            clip.quality = "HQ " + clip.name;
        return clips;
    }

    juce::String namesAndMarks (const juce::File& list) { return jqRaw (list, "[.clips[] | .name + \" \" + .quality] | join(\",\")"); }

    // The clips stored as the list of `data` (their session WAVs with them).
    bool storeList (const juce::File& data, std::vector<Clip>& clips)
    {
        data.createDirectory();
        DataFolders::setDataFolderOverride (data);
        const bool saved = ClipListFile::save (clips);
        DataFolders::setDataFolderOverride ({});
        return saved;
    }

    // A work file of these stored clips, plus clip objects whose audio the
    // archive lacks.
    bool writeWork (const juce::File& target, const std::vector<Clip>& clips, const juce::StringArray& lostNames = {})
    {
        auto prepared = WorkFile::prepare (clips);
        if (prepared.entries.size() != clips.size())
            return false;
        auto root = juce::JSON::parse (prepared.json);
        if (auto* list = root["clips"].getArray())
            for (const auto& name : lostNames)
            {
                auto* lost = new juce::DynamicObject();
                lost->setProperty ("id", "id-" + name);
                lost->setProperty ("name", name);
                lost->setProperty ("audio", "audio/" + name + ".wav");
                list->add (juce::var (lost));
            }
        return WorkFile::writeArchiveFile (target, juce::JSON::toString (root), prepared.entries, [] { return false; }).isEmpty();
    }

    // The clip names a work file holds, read by unzip and jq.
    juce::String namesInWork (const juce::File& work, const juce::File& scratch)
    {
        const auto project = scratch.getNonexistentChildFile ("project", ".json");
        project.replaceWithText (apptest::run ({ "unzip", "-p", work.getFullPathName(), "project.json" }));
        return jqRaw (project, "[.clips[].name] | join(\",\")");
    }

    // The samples a WAV file holds (-1 when it does not read).
    juce::int64 samplesIn (const juce::File& wav)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    int clipsInList (const juce::File& data)
    {
        return jqRaw (data.getChildFile ("clip-list.json"), ".clips | length").getIntValue();
    }

    void storeSettings (const juce::File& data, const juce::String& json)
    {
        data.createDirectory();
        data.getChildFile ("session.json").replaceWithText (json);
    }

    juce::String title (DesktopApp& d)
    {
        const auto line = d.desktop.x ({ "xprop", "-id", d.mainId, "_NET_WM_NAME" });
        return line.fromFirstOccurrenceOf ("= \"", false, false).upToLastOccurrenceOf ("\"", false, false);
    }

    bool waitForTitle (DesktopApp& d, const juce::String& expected)
    {
        return waitFor ([&] { return title (d) == expected; }, testlimit::remainingMs());
    }

    bool killProgram (DesktopApp& d)
    {
        ::kill (d.app.pid.getIntValue(), SIGKILL);
        return d.app.process.waitForProcessToFinish (testlimit::remainingMs());
    }

    // Ctrl+S in the main window, once it holds the keyboard focus.
    bool pressSave (DesktopApp& d)
    {
        if (! d.waitForFocus (d.mainId))
            return false;
        d.key ("ctrl+s");
        return true;
    }

    // File > Open, the file's path typed, and the replace question answered
    // with Return (its "Open") until `done` holds.
    bool openWorkFile (DesktopApp& d, const juce::File& file, const std::function<bool()>& done)
    {
        if (! d.openWindow ([&] { d.menu (workFileMenu, workOpenItem); }, "Open work") || ! d.typeInto ("Open work", file.getFullPathName()))
            return false;
        d.key ("Return");
        return waitFor ([&]
        {
            if (done())
                return true;
            const auto asking = d.window ("Open work");
            if (asking.isNotEmpty() && d.desktop.x ({ "xdotool", "getwindowfocus" }).trim() == asking)
                d.key ("Return");
            juce::Thread::sleep (300);
            return false;
        }, testlimit::remainingMs());
    }
}

// A work file opened with a clip that could not be read is not made the
// list's work file, and the next start does not tie the list to the file
// opened before it: Ctrl+S asks for a name, and that file keeps its clips.
TEST (WorkRestart, OpenThatLostClipsLeavesTheEarlierWorkFileAlone)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    DesktopApp d;
    const auto data = dataOf (d);
    const auto scratch = d.app.root / "scratch";
    scratch.createDirectory();

    auto saved = toneClips ({ "ok", "liar" });
    ASSERT_TRUE (storeList (data, saved));
    const auto workA = d.app.root / "A.ovx";
    ASSERT_TRUE (writeWork (workA, saved));
    storeSettings (data, "{\"workFile\": " + juce::JSON::toString (workA.getFullPathName()) + "}");

    auto other = toneClips ({ "fresh" });
    ASSERT_TRUE (storeList (scratch.getChildFile ("other-data"), other));
    const auto damaged = d.app.root / "damaged.ovx";
    ASSERT_TRUE (writeWork (damaged, other, { "unreadable" }));

    ASSERT_TRUE (d.start());
    ASSERT_TRUE (waitForTitle (d, mainTitle + " - A.ovx")) << title (d);

    const auto list = data.getChildFile ("clip-list.json");
    ASSERT_TRUE (openWorkFile (d, damaged, [&] { return list.loadFileAsString().contains ("\"fresh\""); }))
        << "the damaged file's readable clip never reached the list";
    EXPECT_TRUE (waitForTitle (d, mainTitle)) << title (d);
    EXPECT_EQ (jqRaw (data.getChildFile ("session.json"), ".workFile // \"\""), "");
    ASSERT_TRUE (d.closeMainWindow());

    ASSERT_TRUE (d.start());
    EXPECT_TRUE (waitForTitle (d, mainTitle)) << title (d);
    ASSERT_TRUE (pressSave (d));
    EXPECT_TRUE (d.waitForWindow ("Save work", true, false, testlimit::remainingMs())) << "Ctrl+S did not ask for a file name";
    d.key ("Escape");
    EXPECT_TRUE (d.waitForWindow ("Save work", false, false, testlimit::remainingMs()));
    EXPECT_EQ (namesInWork (workA, scratch), "ok,liar");
}

// A start that finds the clip list as the program wrote it loads every clip
// (read ahead, beside the window's construction) and leaves the file as it
// was.
TEST (WorkRestart, AStartLeavesAnUnchangedClipListAsItIs)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    DesktopApp d;
    const auto data = dataOf (d);
    auto stored = toneClips ({ "Kick", "Snare", "Pad" });
    ASSERT_TRUE (storeList (data, stored));
    const auto list = data.getChildFile ("clip-list.json");
    const auto written = FileStamp::of (list.getFullPathName());

    // The list is loaded before the window is on screen.
    ASSERT_TRUE (d.start());
    EXPECT_TRUE (FileStamp::of (list.getFullPathName()) == written) << "the start wrote the list again";
    ASSERT_TRUE (d.closeMainWindow());
    EXPECT_EQ (jqRaw (list, "[.clips[].name] | join(\",\")"), "Kick,Snare,Pad");
}

// A clip deleted after the last save: the title's "(changes not saved)"
// comes back after a close and after a kill, and goes once Ctrl+S saved.
TEST (WorkRestart, UnsavedMarkSurvivesCloseAndKill)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    for (const bool kill : { false, true })
    {
        SCOPED_TRACE (kill ? "killed" : "closed");
        DesktopApp d;
        const auto data = dataOf (d);
        const auto scratch = d.app.root / "scratch";
        scratch.createDirectory();
        auto saved = toneClips ({ "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9" });
        ASSERT_TRUE (storeList (data, saved));
        const auto work = d.app.root / "w1.ovx";
        ASSERT_TRUE (writeWork (work, saved));
        storeSettings (data, "{\"workFile\": " + juce::JSON::toString (work.getFullPathName()) + "}");

        ASSERT_TRUE (d.start());
        ASSERT_TRUE (waitForTitle (d, mainTitle + " - w1.ovx")) << title (d);
        d.click (firstClipRow.x, firstClipRow.y);
        d.key ("Delete");
        ASSERT_TRUE (waitFor ([&] { return clipsInList (data) == 8; }, testlimit::remainingMs())) << "the Delete key removed no clip";
        EXPECT_TRUE (waitForTitle (d, mainTitle + " - w1.ovx (changes not saved)")) << title (d);
        ASSERT_TRUE (kill ? killProgram (d) : d.closeMainWindow());

        ASSERT_TRUE (d.start());
        EXPECT_TRUE (waitForTitle (d, mainTitle + " - w1.ovx (changes not saved)")) << title (d);
        EXPECT_EQ (clipsInList (data), 8);
        EXPECT_EQ (namesInWork (work, scratch), "c1,c2,c3,c4,c5,c6,c7,c8,c9");
        if (kill)
            continue;

        ASSERT_TRUE (pressSave (d));
        ASSERT_TRUE (waitFor ([&] { return namesInWork (work, scratch).startsWith ("c2,"); }, testlimit::remainingMs())) << "Ctrl+S wrote nothing";
        EXPECT_TRUE (waitForTitle (d, mainTitle + " - w1.ovx")) << title (d);
        ASSERT_TRUE (d.closeMainWindow());
        ASSERT_TRUE (d.start());
        EXPECT_TRUE (waitForTitle (d, mainTitle + " - w1.ovx")) << title (d);
    }
}

namespace
{
    ino_t inodeOf (const juce::File& f)
    {
        struct stat info;
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
    }

    juce::String storedWorkFile (const juce::File& data)
    {
        return juce::JSON::parse (data.getChildFile ("session.json").loadFileAsString())["workFile"].toString();
    }

    juce::String namesInList (const juce::File& data)
    {
        return jqRaw (data.getChildFile ("clip-list.json"), "[.clips[].name] | join(\",\")");
    }

    // Kills the program from a thread of its own the moment `when` holds
    // (checked as fast as the files can be read), while the test goes on
    // driving the window.
    struct KillWhen
    {
        std::atomic<bool> fired { false }, stop { false };
        std::thread watcher;

        KillWhen (int pid, std::function<bool()> when)
            : watcher ([this, pid, when = std::move (when)]
              {
                  while (! stop && testlimit::remainingMs() > 0)
                  {
                      if (when())
                      {
                          ::kill (pid, SIGKILL);
                          fired = true;
                          return;
                      }
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                  }
              })
        {
        }

        ~KillWhen()
        {
            stop = true;
            watcher.join();
        }
    };

    // Where in an Open the program is killed: at the Open's first change to
    // the stored state (the tie, the list or the clips' audio), once the
    // audio of the opened clip that shares its id with a listed one is
    // stored, once the opened file's first other clip audio is stored (the
    // list save under way), or once the opened file is stored as the work
    // file.
    enum class OpenKill { firstChange, sharedIdAudio, listSave, tied };

    std::string nameOf (OpenKill k)
    {
        return k == OpenKill::firstChange ? "AtTheFirstChange" : k == OpenKill::sharedIdAudio ? "OnceTheSharedIdIsStored"
             : k == OpenKill::listSave ? "DuringTheListSave" : "OnceTied";
    }
    void PrintTo (OpenKill k, std::ostream* os) { *os << nameOf (k); }

    // The program on a desktop of its own, its data folder and a scratch
    // folder beside it.
    class DeskWork : public testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! haveRestartTools())
                GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
            scratch.createDirectory();
        }

        DesktopApp d;
        const juce::File data = dataOf (d);
        const juce::File scratch = d.app.root / "scratch";
    };

    class OpenKilled : public DeskWork, public testing::WithParamInterface<OpenKill> {};
    class RestoreKilled : public DeskWork, public testing::WithParamInterface<bool> {};
}

// File > Open of a large work file, killed part way: after the restart the
// title, the stored work file and the list agree. The list holds all the
// clips of one of the two files, each with its own audio (the opened file's
// "a5" is shorter than the listed clip of that id, which keeps every byte
// of its audio while the list is w1's); what the Open wrote that the list
// does not name is gone; and Ctrl+S either asks for a file name or writes
// the work file whose clips the list holds; the file open before is never
// written.
TEST_P (OpenKilled, TitleTieAndListAgreeAfterTheRestart)
{
    const juce::StringArray w1Names { "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8" };
    auto w1Clips = toneClips (w1Names);
    ASSERT_TRUE (storeList (data, w1Clips));
    std::map<juce::String, juce::MemoryBlock> w1Audio;   // by file name
    for (const auto& clip : w1Clips)
        ASSERT_TRUE (clip.sessionFile.loadFileAsData (w1Audio[clip.sessionFile.getFileName()]));
    const auto w1 = d.app.root / "w1.ovx";
    ASSERT_TRUE (writeWork (w1, w1Clips));
    juce::MemoryBlock w1Bytes;
    ASSERT_TRUE (w1.loadFileAsData (w1Bytes));
    storeSettings (data, "{\"workFile\": " + juce::JSON::toString (w1.getFullPathName()) + "}");

    // Ten short clips, then a long one: storing its audio keeps the list
    // save under way for a while after the first clip's audio is stored.
    juce::StringArray bigNames { "a5", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9", "b10", "long" };
    auto bigClips = toneClips (bigNames);
    auto& shared = bigClips.front();
    shared.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 4800, 48000, 330));
    shared.cropEnd = 4800;
    auto& longClip = bigClips.back();
    longClip.channels = 2;
    longClip.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (2, 48000 * 20, 48000, 220));
    longClip.cropEnd = longClip.audio->getNumSamples();
    ASSERT_TRUE (storeList (scratch.getChildFile ("big-data"), bigClips));
    const auto big = d.app.root / "big.ovx";
    ASSERT_TRUE (writeWork (big, bigClips));

    ASSERT_TRUE (d.start());
    ASSERT_TRUE (waitForTitle (d, mainTitle + " - w1.ovx")) << title (d);

    const auto sessionClips = data.getChildFile ("session-clips");
    std::map<juce::String, FileStamp> w1Stamps;
    for (const auto& clip : w1Clips)
        w1Stamps[clip.sessionFile.getFileName()] = FileStamp::of (clip.sessionFile.getFullPathName());
    const auto bigAudioStored = [&]
    {
        for (const auto& f : sessionClips.findChildFiles (juce::File::findFiles, false, "id-b*.wav"))
            if (! f.getFileName().startsWithChar ('.'))
                return true;
        return false;
    };
    const auto w1AudioChanged = [&]
    {
        for (const auto& [name, stamp] : w1Stamps)
            if (FileStamp::of (sessionClips.getChildFile (name).getFullPathName()) != stamp)
                return true;
        return false;
    };
    // Audio of "id-a5" that is not w1's file as it was.
    const auto sharedIdStored = [&]
    {
        for (const auto& f : sessionClips.findChildFiles (juce::File::findFiles, false, "id-a5*.wav"))
            if (! f.getFileName().startsWithChar ('.') && w1Stamps.count (f.getFileName()) == 0)
                return true;
        return w1AudioChanged();
    };
    const auto list = data.getChildFile ("clip-list.json");
    const auto listBefore = list.loadFileAsString();
    std::function<bool()> when;
    switch (GetParam())
    {
        case OpenKill::firstChange:
            when = [&] { return storedWorkFile (data) != w1.getFullPathName() || w1AudioChanged() || sharedIdStored()
                             || bigAudioStored() || list.loadFileAsString() != listBefore; };
            break;
        case OpenKill::sharedIdAudio: when = sharedIdStored; break;
        case OpenKill::listSave: when = bigAudioStored; break;
        case OpenKill::tied: when = [&] { return storedWorkFile (data) == big.getFullPathName(); }; break;
    }

    // File > Open, big.ovx's path typed, and the replace question answered
    // with Return (its "Open").
    ASSERT_TRUE (d.openWindow ([&] { d.menu (workFileMenu, workOpenItem); }, "Open work"));
    {
        KillWhen killer (d.app.pid.getIntValue(), when);
        ASSERT_TRUE (d.typeInto ("Open work", big.getFullPathName()));
        d.key ("Return");
        ASSERT_TRUE (waitFor ([&]
        {
            if (killer.fired)
                return true;
            const auto asking = d.window ("Open work");
            if (asking.isNotEmpty() && d.desktop.x ({ "xdotool", "getwindowfocus" }).trim() == asking)
                d.key ("Return");
            return false;
        }, testlimit::remainingMs())) << "the Open never reached that point";
    }
    ASSERT_TRUE (d.app.process.waitForProcessToFinish (testlimit::remainingMs()));
    juce::Array<juce::File> openWrote;
    for (const auto& f : sessionClips.findChildFiles (juce::File::findFiles, false, "*.wav"))
        if (w1Audio.count (f.getFileName()) == 0)
            openWrote.add (f);

    ASSERT_TRUE (d.start());
    const auto shown = title (d);
    const auto listed = namesInList (data);
    EXPECT_TRUE (listed == w1Names.joinIntoString (",") || listed == bigNames.joinIntoString (",")) << listed;
    const auto listedAudio = jqRaw (list, "[.clips[].session] | join(\",\")");
    if (listed == w1Names.joinIntoString (","))
        for (const auto& [name, bytes] : w1Audio)
        {
            juce::MemoryBlock now;
            EXPECT_TRUE (sessionClips.getChildFile (name).loadFileAsData (now) && now == bytes) << name << " changed";
            EXPECT_TRUE (listedAudio.contains (name)) << listedAudio;
        }
    else
    {
        const auto sharedAudio = jqRaw (list, ".clips[0].session");
        EXPECT_EQ (samplesIn (sessionClips.getChildFile (sharedAudio)), 4800) << sharedAudio;
    }
    // What the Open wrote and the list does not name goes at this start.
    EXPECT_TRUE (waitFor ([&]
    {
        for (const auto& f : openWrote)
            if (f.existsAsFile() && ! listedAudio.contains (f.getFileName()))
                return false;
        return true;
    }, testlimit::remainingMs())) << "the killed Open's audio files are still there";
    for (const auto& f : openWrote)
        if (listedAudio.contains (f.getFileName()))
            EXPECT_TRUE (f.existsAsFile()) << f.getFileName();
    if (shown == mainTitle)
    {
        ASSERT_TRUE (pressSave (d));
        EXPECT_TRUE (d.waitForWindow ("Save work", true, false, testlimit::remainingMs())) << "Ctrl+S did not ask for a file name";
        d.key ("Escape");
        EXPECT_TRUE (d.waitForWindow ("Save work", false, false, testlimit::remainingMs()));
    }
    else
    {
        const juce::File tied (storedWorkFile (data));
        EXPECT_TRUE (shown.startsWith (mainTitle + " - " + tied.getFileName())) << shown;
        const auto before = inodeOf (tied);
        ASSERT_TRUE (pressSave (d));
        ASSERT_TRUE (waitFor ([&] { return inodeOf (tied) != before; }, testlimit::remainingMs())) << "Ctrl+S wrote nothing";
        EXPECT_EQ (namesInWork (tied, scratch), listed) << tied.getFileName();
    }
    juce::MemoryBlock w1Now;
    w1.loadFileAsData (w1Now);
    EXPECT_TRUE (w1Now == w1Bytes) << "w1.ovx was written";
    ASSERT_TRUE (d.closeMainWindow());
}

INSTANTIATE_TEST_SUITE_P (WorkOpen, OpenKilled,
                          testing::Values (OpenKill::firstChange, OpenKill::sharedIdAudio, OpenKill::listSave, OpenKill::tied),
                          [] (const testing::TestParamInfo<OpenKill>& info) { return nameOf (info.param); });

// Killed after an edit, started again and the autosave restored: the work
// stays tied to the work file saved before ("Song.ovx", its title showing
// the unsaved mark, Ctrl+S writing the restored clips there), or, with no
// work file saved, to none (Ctrl+S asks for a name). The autosave file is
// never the list's work file.
TEST_P (RestoreKilled, RestoredWorkKeepsTheUsersWorkFile)
{
    const bool savedFirst = GetParam();
    auto stored = toneClips ({ "s1", "s2", "s3" });
    ASSERT_TRUE (storeList (data, stored));
    const auto song = d.app.root / "Song.ovx";
    const auto autosave = data.getChildFile ("Autosave.ovx");
    const auto list = data.getChildFile ("clip-list.json");

    ASSERT_TRUE (d.start());
    if (savedFirst)
    {
        ASSERT_TRUE (pressSave (d));
        ASSERT_TRUE (d.waitForWindow ("Save work", true, false, testlimit::remainingMs()));
        ASSERT_TRUE (d.typeInto ("Save work", song.getFullPathName()));
        d.key ("Return");
        ASSERT_TRUE (waitForTitle (d, mainTitle + " - Song.ovx")) << title (d);
        EXPECT_EQ (namesInWork (song, scratch), "s1,s2,s3");
    }
    d.click (firstClipRow.x, firstClipRow.y);
    d.key ("Delete");
    ASSERT_TRUE (waitFor ([&] { return autosave.existsAsFile() && namesInWork (autosave, scratch) == "s2,s3"; }, testlimit::remainingMs()))
        << "no autosave of the edit";
    ASSERT_TRUE (killProgram (d));
    // The autosave holds more than the list, as when its write ends well
    // after the list's: the next start offers it.
    ASSERT_TRUE (list.setLastModificationTime (autosave.getLastModificationTime() - juce::RelativeTime::seconds (30)));
    const auto aged = list.getLastModificationTime();

    ASSERT_TRUE (d.start());
    ASSERT_TRUE (d.waitForWindow ("Restore work", true, false, testlimit::remainingMs())) << "no restore offered";
    ASSERT_TRUE (d.waitForFocus (d.window ("Restore work")));
    d.key ("Return");
    ASSERT_TRUE (waitFor ([&] { return list.getLastModificationTime() > aged; }, testlimit::remainingMs())) << "nothing restored";
    // The list is tied (again) once it is stored.
    const auto autosaveTied = [&] { return storedWorkFile (data) == autosave.getFullPathName(); };
    if (savedFirst)
        ASSERT_TRUE (waitFor ([&] { return storedWorkFile (data).isNotEmpty(); }, testlimit::remainingMs()));
    EXPECT_EQ (storedWorkFile (data), savedFirst ? song.getFullPathName() : juce::String());
    EXPECT_EQ (namesInList (data), "s2,s3");
    if (savedFirst)
    {
        const auto restored = mainTitle + " - Song.ovx (changes not saved)";
        EXPECT_TRUE (waitFor ([&] { return title (d) == restored || title (d).contains ("Autosave"); }, testlimit::remainingMs()));
        EXPECT_EQ (title (d), restored);
        const auto before = inodeOf (song);
        ASSERT_TRUE (pressSave (d));
        ASSERT_TRUE (waitFor ([&] { return inodeOf (song) != before || autosaveTied(); }, testlimit::remainingMs()));
        ASSERT_NE (inodeOf (song), before) << "Ctrl+S did not write Song.ovx; the work file is " << storedWorkFile (data);
        EXPECT_EQ (namesInWork (song, scratch), "s2,s3");
        EXPECT_TRUE (waitForTitle (d, mainTitle + " - Song.ovx")) << title (d);
    }
    else
    {
        ASSERT_TRUE (pressSave (d));
        ASSERT_TRUE (waitFor ([&] { return d.window ("Save work").isNotEmpty() || autosaveTied(); }, testlimit::remainingMs()));
        ASSERT_TRUE (d.window ("Save work").isNotEmpty()) << "Ctrl+S did not ask for a file name; the work file is " << storedWorkFile (data);
        EXPECT_EQ (title (d), mainTitle);
        d.key ("Escape");
        EXPECT_TRUE (d.waitForWindow ("Save work", false, false, testlimit::remainingMs()));
    }
    ASSERT_TRUE (d.closeMainWindow());
}

INSTANTIATE_TEST_SUITE_P (WorkRestore, RestoreKilled, testing::Bool(),
                          [] (const testing::TestParamInfo<bool>& info)
                          { return std::string (info.param ? "AfterSavingSong" : "WithNoWorkFile"); });

namespace
{
    // What a screenshot of the main window shows in its status line (the
    // window's last rows): where its text begins and ends, right of the
    // info mark, and those rows' pixels.
    struct StatusShot
    {
        bool ok = false;
        int textLeft = -1, textRight = -1;
        juce::MemoryBlock rows;
        // The status line's rows as tesseract reads them (lower case).
        juce::String read;

        int width() const { return textRight - textLeft; }
    };

    // A picture of the main window, saved to be read later: on a loaded
    // machine reading it takes seconds, which must not delay the next one.
    void grabWindow (DesktopApp& d, const juce::File& file)
    {
        file.deleteFile();
        grabWindowPng (d.desktop.display.toRawUTF8(), (unsigned long) d.mainId.getLargeIntValue(), file.getFullPathName().toRawUTF8());
    }

    StatusShot readShot (DesktopApp& d, const juce::File& file)
    {
        StatusShot shot;
        const auto image = juce::ImageFileFormat::loadFrom (file);
        if (! image.isValid() || image.getHeight() < 60)
            return shot;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        const juce::Colour text (0xff9197a1);
        const auto isText = [&] (juce::Colour c)
        {
            return std::abs (c.getRed() - text.getRed()) <= 24 && std::abs (c.getGreen() - text.getGreen()) <= 24
                && std::abs (c.getBlue() - text.getBlue()) <= 24 && c.getBrightness() > 0.45f;
        };
        const int top = image.getHeight() - 30;
        int markLeft = -1;
        for (int y = top; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isText (pixels.getPixelColour (x, y)))
                {
                    markLeft = markLeft < 0 ? x : std::min (markLeft, x);
                    shot.textRight = std::max (shot.textRight, x);
                }
        if (markLeft < 0)
            return shot;
        // The text begins 22 pixels right of the 16-pixel mark's left side.
        for (int y = top; y < image.getHeight(); ++y)
            for (int x = markLeft + 19; x < image.getWidth(); ++x)
                if (isText (pixels.getPixelColour (x, y)))
                {
                    shot.textLeft = shot.textLeft < 0 ? x : std::min (shot.textLeft, x);
                    break;
                }
        // The line's own pixels: from the mark rightwards (the page area
        // left of it draws on its own).
        for (int y = top; y < image.getHeight(); ++y)
            for (int x = markLeft; x < image.getWidth(); ++x)
            {
                const auto argb = pixels.getPixelColour (x, y).getARGB();
                shot.rows.append (&argb, sizeof (argb));
            }
        shot.ok = shot.textLeft >= 0;
        // A long notice takes up to three rows. The line's top is the highest
        // row of its text, rising from the bottom with no gap of more than a
        // row's spacing: the meters above it stay out of the reading.
        int lineTop = image.getHeight() - 1;
        for (int y = image.getHeight() - 1; y >= image.getHeight() - 72 && y >= lineTop - 10; --y)
            for (int x = shot.textLeft; x < image.getWidth(); ++x)
                if (isText (pixels.getPixelColour (x, y)))
                {
                    lineTop = y;
                    break;
                }
        // Tesseract reads the line alone, enlarged and turned dark on light.
        const int cropTop = std::max (0, lineTop - 6);
        const auto ocr = file.getSiblingFile ("shot-rows.png");
        ocr.deleteFile();
        d.desktop.x ({ "convert", file.getFullPathName(), "-crop",
                       juce::String (image.getWidth() - markLeft + 4) + "x" + juce::String (image.getHeight() - cropTop)
                           + "+" + juce::String (std::max (0, markLeft - 4)) + "+" + juce::String (cropTop),
                       "+repage", "-resize", "300%", "-colorspace", "Gray", "-negate", ocr.getFullPathName() });
        // One thread: tesseract's worker threads spin while they wait, and on
        // a machine with every core busy one reading then takes a minute.
        shot.read = d.desktop.x ({ "env", "OMP_THREAD_LIMIT=1", "tesseract", ocr.getFullPathName(), "-", "--psm", "6" }).toLowerCase()
                        .replaceCharacters ("\n\r\t", "   ");
        return shot;
    }

    // How many of a text's words of four letters or more a reading holds, in
    // percent: tesseract drops or misreads a short word now and then, while a
    // text that is not on the line at all leaves next to none of its words.
    int wordsRead (const juce::String& read, const juce::String& text)
    {
        juce::StringArray words;
        words.addTokens (text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz "), " ", {});
        int wanted = 0, found = 0;
        for (const auto& w : words)
            if (w.length() >= 4)
            {
                ++wanted;
                found += read.contains (w) ? 1 : 0;
            }
        return wanted == 0 ? 0 : found * 100 / wanted;
    }

    // The status line 3 s and 8 s after the window was mapped.
    struct NoticeShots
    {
        StatusShot at3, at8;
    };

    NoticeShots shootNotices (DesktopApp& d, juce::uint32 mappedAt, const juce::StringArray& texts)
    {
        // The notice is held for a span of time: the window is pictured at
        // that time after it appeared, three times in a row, and the pictures
        // are read afterwards; the best reading stands (tesseract misreads a
        // picture now and then).
        NoticeShots s;
        std::vector<std::pair<StatusShot*, juce::Array<juce::File>>> grabs;
        for (auto [target, ms] : { std::pair<StatusShot*, juce::uint32> { &s.at3, 3000 }, { &s.at8, 8000 } })
        {
            while (juce::Time::getMillisecondCounter() < mappedAt + ms)
                juce::Thread::sleep (20);
            juce::Array<juce::File> files;
            for (int i = 0; i < 3; ++i)
            {
                files.add (d.app.root / ("shot-" + juce::String (ms) + "-" + juce::String (i) + ".png"));
                grabWindow (d, files.getLast());
            }
            grabs.emplace_back (target, files);
        }
        for (auto& [target, files] : grabs)
        {
            int best = -1;
            for (const auto& file : files)
            {
                auto shot = readShot (d, file);
                int score = 100;
                for (const auto& t : texts)
                    score = std::min (score, wordsRead (shot.read, t));
                if (score > best)
                {
                    best = score;
                    *target = std::move (shot);
                }
            }
        }
        return s;
    }

    juce::String logMessage (const apptest::RealApp& app, const juce::String& begins)
    {
        for (const auto& line : app.logLines())
            if (line.contains (begins))
                return line.fromFirstOccurrenceOf (begins, true, false).trim();
        return {};
    }

    // A stored clip list cut short after its last good copy was kept.
    bool cutClipList (const juce::File& data)
    {
        data.createDirectory();
        DataFolders::setDataFolderOverride (data);
        ClipListMerge::State known;
        auto stored = toneClips ({ "Kick", "Snare" });
        bool ok = ClipListFile::save (stored, known);
        auto more = toneClips ({ "Pad" });
        stored.insert (stored.begin(), std::move (more.front()));
        ok = ok && ClipListFile::save (stored, known);
        DataFolders::setDataFolderOverride ({});
        const auto list = data.getChildFile ("clip-list.json");
        const auto text = list.loadFileAsString();
        return ok && list.replaceWithText (text.substring (0, text.indexOf ("\"Snare\"")));
    }
}

// What a start brought back from a damaged clip list stays on the status
// line past the first seconds, in place of the routine hint.
TEST (StartNoticeHold, RecoveredListIsShownAt3And8Seconds)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    DesktopApp d;
    ASSERT_TRUE (cutClipList (dataOf (d)));
    ASSERT_TRUE (d.start());
    const auto mappedAt = juce::Time::getMillisecondCounter();
    const auto shots = shootNotices (d, mappedAt, { "The clip list was damaged." });
    const auto notice = logMessage (d.app, "The clip list was damaged.");

    ASSERT_TRUE (notice.isNotEmpty()) << d.app.logLines().joinIntoString ("\n");
    ASSERT_TRUE (shots.at3.ok && shots.at8.ok);
    // The notice, not the routine hint, is on the line.
    for (const auto* shot : { &shots.at3, &shots.at8 })
    {
        EXPECT_GE (wordsRead (shot->read, notice), 50) << shot->read << "\nwanted: " << notice;
        EXPECT_LT (wordsRead (shot->read, "Play a sound on the page and it is captured."), 50) << shot->read;
    }
}

// A dead run's marker and the AI control port taken: both notices show,
// joined, at 3 s and 8 s.
TEST (StartNoticeHold, DeadRunAndTakenPortAreBothShown)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    juce::StreamingSocket holder;
    ASSERT_TRUE (holder.createListener (0, "127.0.0.1"));
    const int port = holder.getBoundPort();
    DesktopApp d;
    storeSettings (dataOf (d), "{\"mcpOn\": true, \"mcpPort\": \"" + juce::String (port) + "\"}");
    // A marker whose name holds no process id belongs to no running copy.
    ASSERT_TRUE (d.app.logs.getChildFile ("running-gone.txt").replaceWithText ("2026-01-01 10:00:00"));
    ASSERT_TRUE (d.start());
    const auto mappedAt = juce::Time::getMillisecondCounter();
    const juce::String crashed = "Orvex closed unexpectedly last time. Help > Logs has the details.";
    const juce::String busy = "AI control is on but could not start: port " + juce::String (port) + " is in use.";
    const auto shots = shootNotices (d, mappedAt, { busy, crashed });
    const auto both = busy + " " + crashed;
    ASSERT_TRUE (shots.at3.ok && shots.at8.ok);
    // Both texts are on the line.
    for (const auto* shot : { &shots.at3, &shots.at8 })
    {
        EXPECT_GE (wordsRead (shot->read, busy), 50) << shot->read << "\nwanted: " << both;
        EXPECT_GE (wordsRead (shot->read, crashed), 50) << shot->read << "\nwanted: " << both;
    }
}

// A start that finds one clip's session WAV gone and another's cut to half
// names both in its notice and gives each reason in the log; the gone clip's
// entry stays in the data folder through two more starts, and so does the
// cut clip's: its whole WAV put back gives the whole clip again.
TEST (StartNoticeHold, ClipsWhoseAudioIsGoneOrCutShortAreNamed)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    DesktopApp d;
    const auto data = dataOf (d);
    auto stored = toneClips ({ "Kick", "Snare", "Cymbal" });
    ASSERT_TRUE (storeList (data, stored));
    const auto snare = stored[1].sessionFile, cymbal = stored[2].sessionFile;
    ASSERT_TRUE (snare.deleteFile());
    const auto wholeCymbal = d.app.root / "cymbal-whole.wav";
    ASSERT_TRUE (cymbal.copyFileTo (wholeCymbal));
    ASSERT_EQ (::truncate (cymbal.getFullPathName().toRawUTF8(), cymbal.getSize() - 4800 * 4), 0);

    ASSERT_TRUE (d.start());
    const auto mappedAt = juce::Time::getMillisecondCounter();
    const juce::String notice = "1 clip could not be read: \"Snare\". Its entry is kept in clip-list.json.unread. "
                                "The audio of 1 clip is cut short: \"Cymbal\".";
    const auto shots = shootNotices (d, mappedAt, { notice });
    ASSERT_TRUE (shots.at3.ok && shots.at8.ok);
    for (const auto* shot : { &shots.at3, &shots.at8 })
        EXPECT_TRUE (shot->read.contains ("snare") && shot->read.contains ("cymbal")) << shot->read << "\nwanted: " << notice;
    EXPECT_EQ (logMessage (d.app, "1 clip could not be read"), notice);
    const auto log = d.app.logLines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("Clip \"Snare\" (id-Snare) could not be read: its audio file session-clips/" + snare.getFileName()
                               + " is missing")) << log;
    EXPECT_TRUE (log.contains ("Clip \"Cymbal\" (id-Cymbal) is cut short: its audio file " + cymbal.getFileName()
                               + " holds 0.10 s where its entry says 0.20 s")) << log;
    ASSERT_TRUE (d.closeMainWindow());

    for (int later = 0; later < 2; ++later)
    {
        ASSERT_TRUE (d.start());
        ASSERT_TRUE (d.closeMainWindow());
    }
    EXPECT_EQ (jqRaw (data.getChildFile ("clip-list.json.unread"), "[.clips[] | .id + \" \" + .name] | join(\",\")"), "id-Snare Snare");
    const auto list = data.getChildFile ("clip-list.json");
    EXPECT_EQ (jqRaw (list, "[.clips[] | .name + \" \" + (.cropEnd | tostring)] | join(\",\")"), "Kick 9600,Cymbal 9600");

    ASSERT_TRUE (wholeCymbal.copyFileTo (cymbal));
    const int linesBefore = d.app.logLines().size();
    ASSERT_TRUE (d.start());
    ASSERT_TRUE (d.closeMainWindow());
    auto lines = d.app.logLines();
    lines.removeRange (0, lines.size() >= linesBefore ? linesBefore : 0);
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("cut short")) << lines.joinIntoString ("\n");
    EXPECT_EQ (jqRaw (list, "[.clips[] | .name + \" \" + (.cropEnd | tostring)] | join(\",\")"), "Kick 9600,Cymbal 9600");
}

// A clip list cut short, with an autosave newer than its previous copy:
// the start takes the entries the list still holds whole, then the
// autosave's for the rest of the audio, and says how many came from each.
TEST (WorkRestart, CutListComesBackFromItsWholeEntriesAndTheAutosave)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    DesktopApp d;
    const auto data = dataOf (d);
    auto stored = toneClips ({ "c1", "c2", "c3", "c4", "c5", "c6" });
    for (auto& clip : stored)
        clip.quality = "HQ " + clip.name;
    std::vector<Clip> firstTwo (stored.begin(), stored.begin() + 2);
    ASSERT_TRUE (storeList (data, firstTwo));
    ASSERT_TRUE (storeList (data, stored));   // its previous copy holds two clips
    ASSERT_TRUE (writeWork (data.getChildFile ("Autosave.ovx"), stored));
    const auto list = data.getChildFile ("clip-list.json");
    const auto previous = data.getChildFile ("clip-list.json.prev");
    ASSERT_TRUE (previous.setLastModificationTime (data.getChildFile ("Autosave.ovx").getLastModificationTime() - juce::RelativeTime::seconds (5)));
    const auto text = list.loadFileAsString();
    ASSERT_TRUE (list.replaceWithText (text.substring (0, text.indexOf ("\"c3\""))));

    ASSERT_TRUE (d.start());
    ASSERT_TRUE (waitFor ([&] { return logMessage (d.app, "The clip list was damaged.").isNotEmpty(); }, testlimit::remainingMs()));
    EXPECT_EQ (logMessage (d.app, "The clip list was damaged."),
               "The clip list was damaged. 2 clips were read from it and 4 restored from the autosave; "
               "the damaged file is clip-list.json.bad.");
    ASSERT_TRUE (d.closeMainWindow());
    EXPECT_EQ (jqRaw (list, "[.clips[] | .name + \" \" + .quality] | join(\",\")"),
               "c1 HQ c1,c2 HQ c2,c3 HQ c3,c4 HQ c4,c5 HQ c5,c6 HQ c6");
}

// A clip list with its second entry of four overwritten by zeros: the start
// reads the three whole ones around it and takes the broken one's clip from
// the last good copy.
TEST (WorkRestart, DamagedEntryInTheMiddleCostsOnlyItself)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    DesktopApp d;
    const auto data = dataOf (d);
    auto stored = markedClips ({ "c1", "c2", "c3", "c4" });
    ASSERT_TRUE (storeList (data, stored));
    ASSERT_TRUE (storeList (data, stored));   // its previous copy
    const auto list = data.getChildFile ("clip-list.json");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (list.loadFileAsData (bytes));
    const auto text = bytes.toString();
    const int from = text.indexOf ("\"id-c2\""), to = text.indexOf ("\"HQ c2\"");
    ASSERT_TRUE (from > 0 && to > from);
    std::memset (static_cast<char*> (bytes.getData()) + from - 20, 0, (size_t) (to - from + 40));
    ASSERT_TRUE (list.replaceWithData (bytes.getData(), bytes.getSize()));

    ASSERT_TRUE (d.start());
    ASSERT_TRUE (waitFor ([&] { return logMessage (d.app, "The clip list was damaged.").isNotEmpty(); }, testlimit::remainingMs()));
    EXPECT_EQ (logMessage (d.app, "The clip list was damaged."),
               "The clip list was damaged. 3 clips were read from it and 1 restored from the last good copy; "
               "the damaged file is clip-list.json.bad.");
    ASSERT_TRUE (d.closeMainWindow());
    EXPECT_EQ (namesAndMarks (list), "c1 HQ c1,c3 HQ c3,c4 HQ c4,c2 HQ c2");
}

// What a run killed in the middle of its writes leaves (the half-written
// archives beside the work file and the autosave, also as the archive
// library completes them, a save's snapshot folder, hidden half-written
// exports and session WAVs, the session WAV of a clip it deleted, the audio
// an Open stored before its list) is gone after the next start; what a
// running process writes, a hidden file of the older name in the save folder
// (it may be the user's), the user's files, the listed clips' audio (also
// one an Open stored) and session files no list names that the program
// never let go of stay.
TEST (WorkRestart, LeftoversOfAKilledRunGoAtTheNextStart)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    DesktopApp d;
    const auto data = dataOf (d);
    auto stored = toneClips ({ "Hat", "Kick", "Snare" });
    // Snare's audio as an Open stores it, by a process id no process has.
    const auto sessions = data.getChildFile ("session-clips");
    const auto openedName = [] (const juce::String& id, const juce::String& pid)
    { return MainHelpers::sessionWavName (id).upToLastOccurrenceOf (".", false, false) + ".open" + pid + "-1a2b3c4d5e6f.wav"; };
    stored[2].sessionFile = sessions.getChildFile (openedName (stored[2].id, "999999999"));
    ASSERT_TRUE (storeList (data, stored));
    const auto hat = stored[0].sessionFile;
    stored.erase (stored.begin());
    const auto work = (d.app.root / "Work").getChildFile ("w1.ovx");
    ASSERT_TRUE (work.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeWork (work, stored));
    const auto exports = d.app.root / "Exports";
    ASSERT_TRUE (exports.createDirectory());
    storeSettings (data, "{\"workFile\": " + juce::JSON::toString (work.getFullPathName()) + ", \"saveFolder\": "
                             + juce::JSON::toString (exports.getFullPathName()) + "}");

    ASSERT_TRUE (d.start());
    d.click (firstClipRow.x, firstClipRow.y);
    d.key ("Delete");
    ASSERT_TRUE (waitFor ([&] { return clipsInList (data) == 2; }, testlimit::remainingMs())) << "the Delete key removed no clip";
    const auto killed = d.app.pid;
    ASSERT_TRUE (killProgram (d));

    // Named as the program names what it writes; the killed run's, this
    // test's (running) and names of the older form, which give no process.
    const auto listTime = data.getChildFile ("clip-list.json").getLastModificationTime();
    const auto running = juce::String ((int) ::getpid());
    const auto make = [] (const juce::File& file, juce::Time changed = juce::Time::getCurrentTime())
    {
        juce::MemoryBlock bytes (4096, true);
        return file.replaceWithData (bytes.getData(), bytes.getSize()) && file.setLastModificationTime (changed);
    };
    const juce::File gone[] = {
        work.getSiblingFile ("w1.ovx." + killed + ".tmp"),
        data.getChildFile ("Autosave.ovx." + killed + ".tmp"),
        work.getSiblingFile ("w1.ovx." + killed + ".tmp.wz4q3m"),
        data.getChildFile ("Autosave.ovx." + killed + ".tmp.2pimgp"),
        exports.getChildFile (".kick_48kHz_temp" + killed + "-1a2b3c4d.flac"),
        sessions.getChildFile ("." + MainHelpers::sessionWavName ("id-Kick").upToLastOccurrenceOf (".", false, false) + "_temp" + killed
                               + "-5e6f7a8b.wav"),
    };
    const juce::File stay[] = {
        data.getChildFile ("Autosave.ovx." + running + ".tmp"),
        data.getChildFile ("Autosave.ovx." + running + ".tmp.x1y2z3"),
        sessions.getChildFile (openedName ("id-Opening", running)),
        exports.getChildFile (".pad_48kHz_temp3a4b5c6d.flac"),
        exports.getChildFile (".snare_48kHz_temp9c0d1e2f.flac"),
        sessions.getChildFile (MainHelpers::sessionWavName ("id-Unlisted1")),
        sessions.getChildFile (MainHelpers::sessionWavName ("id-Unlisted2")),
        exports.getChildFile ("notes.txt"),
        sessions.getChildFile (MainHelpers::sessionWavName ("id-Late")),
    };
    for (const auto& file : gone)
        ASSERT_TRUE (make (file, listTime - juce::RelativeTime::minutes (2))) << file.getFullPathName();
    for (const auto& file : stay)
        ASSERT_TRUE (make (file, listTime - juce::RelativeTime::minutes (2))) << file.getFullPathName();
    // The audio a killed Open stored before its list, on the record it
    // keeps until that list is stored.
    const auto opened = sessions.getChildFile (openedName ("id-Opened", killed));
    ASSERT_TRUE (make (opened));
    ASSERT_TRUE (data.getChildFile ("session-clips.released").appendText (opened.getFileName() + "\n"));
    const auto snapshot = data.getChildFile ("work-snapshot-" + killed + "-0123456789abcdef0123456789abcdef");
    const auto olderSnapshot = data.getChildFile ("work-snapshot-fedcba9876543210fedcba9876543210");
    const auto runningSnapshot = data.getChildFile ("work-snapshot-" + running + "-00112233445566778899aabbccddeeff");
    for (const auto& folder : { snapshot, olderSnapshot, runningSnapshot })
        ASSERT_TRUE (folder.createDirectory()
                     && ::link (stored[0].sessionFile.getFullPathName().toRawUTF8(), folder.getChildFile ("1.wav").getFullPathName().toRawUTF8()) == 0)
            << folder.getFullPathName();

    ASSERT_TRUE (d.start());
    ASSERT_TRUE (waitFor ([&] { return logMessage (d.app, "Removed what earlier runs left").isNotEmpty(); }, testlimit::remainingMs()))
        << d.app.logLines().joinIntoString ("\n");
    EXPECT_TRUE (logMessage (d.app, "Removed what earlier runs left").startsWith (
        "Removed what earlier runs left: 4 unfinished work files, 2 work snapshot folders, 1 unfinished audio file, "
        "2 clip audio files no clip uses (")) << logMessage (d.app, "Removed what earlier runs left");
    for (const auto& file : gone)
        EXPECT_FALSE (file.exists()) << file.getFullPathName();
    EXPECT_FALSE (opened.exists());
    EXPECT_FALSE (hat.exists());
    EXPECT_FALSE (data.getChildFile ("session-clips.released").exists()) << "the removed file stays on record";
    for (const auto& folder : { snapshot, olderSnapshot })
        EXPECT_FALSE (folder.exists()) << folder.getFullPathName();
    for (const auto& file : stay)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    for (const juce::File& file : { work, stored[0].sessionFile, stored[1].sessionFile, runningSnapshot.getChildFile ("1.wav") })
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    ASSERT_TRUE (d.closeMainWindow());
    EXPECT_EQ (jqRaw (data.getChildFile ("clip-list.json"), "[.clips[].name] | join(\",\")"), "Kick,Snare");
}

namespace
{
    // What happens to one clip's audio after the work was saved and the
    // program closed: deleted, cut to half, or deleted, a start and a Save
    // made without it, and put back by hand.
    enum class AudioAfterSave { deleted, cutShort, putBack };

    std::string nameOf (AudioAfterSave a)
    {
        return a == AudioAfterSave::deleted ? "Deleted" : a == AudioAfterSave::cutShort ? "CutShort" : "PutBack";
    }
    void PrintTo (AudioAfterSave a, std::ostream* os) { *os << nameOf (a); }

    class StartChangesList : public DeskWork, public testing::WithParamInterface<AudioAfterSave> {};

}

// Song.ovx saved with Ctrl+S and the program closed; a start that cannot
// bring the list back as Song.ovx holds it shows the unsaved mark in its
// first title and says why, so a Save is the user's choice.
TEST_P (StartChangesList, TitleCarriesTheUnsavedMark)
{
    auto stored = toneClips ({ "s1", "s2", "s3" });
    ASSERT_TRUE (storeList (data, stored));
    const auto song = d.app.root / "Song.ovx";
    ASSERT_TRUE (d.start());
    ASSERT_TRUE (pressSave (d));
    ASSERT_TRUE (d.waitForWindow ("Save work", true, false, testlimit::remainingMs()));
    ASSERT_TRUE (d.typeInto ("Save work", song.getFullPathName()));
    d.key ("Return");
    ASSERT_TRUE (waitForTitle (d, mainTitle + " - Song.ovx")) << title (d);
    ASSERT_TRUE (d.closeMainWindow());

    const auto audio = stored[1].sessionFile;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (audio.loadFileAsData (bytes));
    switch (GetParam())
    {
        case AudioAfterSave::deleted: ASSERT_TRUE (audio.deleteFile()); break;
        case AudioAfterSave::cutShort: ASSERT_EQ (::truncate (audio.getFullPathName().toRawUTF8(), audio.getSize() - 4800 * 4), 0); break;
        case AudioAfterSave::putBack:
            ASSERT_TRUE (audio.deleteFile());
            ASSERT_TRUE (d.start());
            ASSERT_TRUE (pressSave (d));
            ASSERT_TRUE (waitFor ([&] { return namesInWork (song, scratch) == "s1,s3"; }, testlimit::remainingMs())) << "Ctrl+S wrote nothing";
            ASSERT_TRUE (waitForTitle (d, mainTitle + " - Song.ovx")) << title (d);
            ASSERT_TRUE (d.closeMainWindow());
            ASSERT_TRUE (audio.replaceWithData (bytes.getData(), bytes.getSize()));
            break;
    }

    ASSERT_TRUE (d.start());
    EXPECT_EQ (title (d), mainTitle + " - Song.ovx (changes not saved)");
    EXPECT_TRUE (waitFor ([&] { return logMessage (d.app, "The list no longer matches Song.ovx").isNotEmpty(); }, testlimit::remainingMs()))
        << d.app.logLines().joinIntoString ("\n");
    ASSERT_TRUE (d.closeMainWindow());
}

INSTANTIATE_TEST_SUITE_P (WorkRestart, StartChangesList,
                          testing::Values (AudioAfterSave::deleted, AudioAfterSave::cutShort, AudioAfterSave::putBack),
                          [] (const testing::TestParamInfo<AudioAfterSave>& info) { return nameOf (info.param); });

// Another copy on the same data changed a listed clip ("k1") while this
// one ran: File > Open replaces this copy's clips, the list it stores keeps
// that copy's k1, and k1's audio stays with it; the other earlier clips'
// audio goes.
TEST_F (DeskWork, OpenKeepsTheAudioOfAClipAnotherCopyChanged)
{
    auto stored = toneClips ({ "k1", "k2", "k3" });
    ASSERT_TRUE (storeList (data, stored));
    auto other = toneClips ({ "n1", "n2" });
    ASSERT_TRUE (storeList (scratch.getChildFile ("other-data"), other));
    const auto work = d.app.root / "other.ovx";
    ASSERT_TRUE (writeWork (work, other));

    ASSERT_TRUE (d.start());
    const auto list = data.getChildFile ("clip-list.json");
    const auto text = list.loadFileAsString();
    ASSERT_TRUE (text.contains ("\"name\": \"k1\""));
    ASSERT_TRUE (list.replaceWithText (text.replace ("\"name\": \"k1\"", "\"name\": \"k1 elsewhere\"")));

    ASSERT_TRUE (openWorkFile (d, work, [&] { return title (d) == mainTitle + " - other.ovx"; })) << title (d);
    // The earlier clips' audio goes after the tie, in list order.
    EXPECT_TRUE (waitFor ([&] { return ! stored[2].sessionFile.exists(); }, testlimit::remainingMs()));
    EXPECT_FALSE (stored[1].sessionFile.exists());
    EXPECT_EQ (jqRaw (list, "[.clips[].name] | sort | join(\",\")"), "k1 elsewhere,n1,n2");
    EXPECT_TRUE (stored[0].sessionFile.existsAsFile()) << "the audio of the clip the other copy kept was deleted";
    ASSERT_TRUE (d.closeMainWindow());
}

namespace
{
    enum class ListLoss
    {
        olderCopy,   // the list put back from a copy that names 2 of the 4 clips
        deleted,     // the list deleted
    };

    struct LostList : testing::TestWithParam<ListLoss>
    {
    };
}

// A list that lost clips by hand deletes none of their audio: each of the
// next three starts keeps every clip's WAV, and the first brings every clip
// back (those the list lost at its end, as the last good copy has them) and
// says so.
TEST_P (LostList, EveryClipAndItsAudioComeBack)
{
    if (! haveRestartTools())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq, unzip, ImageMagick and tesseract";
    DesktopApp d;
    const auto data = dataOf (d);
    auto stored = markedClips ({ "c1", "c2", "c3", "c4" });
    std::vector<Clip> firstTwo (stored.begin(), stored.begin() + 2);
    ASSERT_TRUE (storeList (data, firstTwo));
    const auto list = data.getChildFile ("clip-list.json");
    const auto olderText = list.loadFileAsString();
    ASSERT_TRUE (storeList (data, stored));
    ASSERT_TRUE (storeList (data, stored));   // its previous copy names all four
    if (GetParam() == ListLoss::olderCopy)
        ASSERT_TRUE (list.replaceWithText (olderText));
    else
        ASSERT_TRUE (list.deleteFile());

    for (int start = 0; start < 3; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start + 1));
        ASSERT_TRUE (d.start());
        if (start == 0)
        {
            const auto notice = GetParam() == ListLoss::olderCopy
                                  ? juce::String ("2 clips the list had lost are back at the end of the list: \"c3\", \"c4\".")
                                  : juce::String ("The clip list was missing. 4 clips were restored from the last good copy.");
            EXPECT_TRUE (waitFor ([&] { return logMessage (d.app, notice).isNotEmpty(); }, testlimit::remainingMs()))
                << d.app.logLines().joinIntoString ("\n");
        }
        ASSERT_TRUE (d.closeMainWindow());
        for (const auto& clip : stored)
            EXPECT_TRUE (clip.sessionFile.existsAsFile()) << clip.sessionFile.getFullPathName();
    }
    EXPECT_EQ (namesAndMarks (list), "c1 HQ c1,c2 HQ c2,c3 HQ c3,c4 HQ c4");
}

INSTANTIATE_TEST_SUITE_P (WorkRestart, LostList, testing::Values (ListLoss::olderCopy, ListLoss::deleted),
                          [] (const testing::TestParamInfo<ListLoss>& info)
                          { return std::string (info.param == ListLoss::olderCopy ? "OlderCopyPutBack" : "ListDeleted"); });
