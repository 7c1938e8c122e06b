/*
 * Runs a real MainComponent's saves on its background pool and checks the counters, clip statuses,
 * file names and status text they leave behind. A save is queued by saveById, and the tests run
 * the message loop in pumpUntil until the counters show its result. Gate jobs put into the same
 * pool ahead of a save hold it back, so the state in between can be looked at. One test skips the
 * pool and hands results straight to saveResult.
 */
#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    // The rate of 48000 is what puts 48kHz into the expected file names. 4800 samples are a tenth
    // of a second, which keeps a save short.
    Clip savableClip (const juce::String& id, const juce::String& name)
    {
        Clip c;
        c.id = id;
        c.name = name;
        c.status = "ready";
        c.sampleRate = 48000;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (2, 4800, 48000, 440));
        return c;
    }

    // Runs the message loop in turns of 5 ms until done() holds or the time is up, and must be
    // called on the message thread. done() is asked once more at the end, so a condition met in
    // the last turn still counts.
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = testlimit::remainingMs())
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done();
    }

    // Holds the one-thread save pool until released, so each save's result
    // can be looked at on its own.
    struct Gate
    {
        // Manual reset: once signalled the event stays open, so release may come before the job
        // starts to wait.
        std::shared_ptr<juce::WaitableEvent> open = std::make_shared<juce::WaitableEvent> (true);
        void queueOn (juce::ThreadPool& pool)
        {
            // The job holds its own reference, so the event outlives the Gate when a failed ASSERT
            // leaves the test early. The wait ends after 20 s, so a gate that is not released
            // cannot block the pool for good.
            auto event = open;
            pool.addJob (new BackgroundWork::FnJob ([event] { event->wait (20000); }), true);
        }
        void release() { open->signal(); }
    };

    struct ClipSaveJobs : ::testing::Test
    {
        // Declared before main, so the component is destroyed first and the folder is still there
        // while it shuts down.
        TempFolder temp;
        std::unique_ptr<MainComponent> main = std::make_unique<MainComponent>();

        void SetUp() override
        {
            main->saveFolder = temp / "out";
            main->clips.clear();
        }
        // Only for ids in the list, as the index is used unchecked. The reference points into a
        // vector that push_back may move, so look the clip up again rather than keep it.
        Clip& clip (const juce::String& id) { return main->clips[(size_t) main->clipIndexById (id)]; }
        juce::File out (const juce::String& name) const { return (temp / "out").getChildFile (name); }
    };
}

TEST_F (ClipSaveJobs, SavesFinishInOrderAndCountTheBatch)
{
    for (auto id : { "a", "b", "c" })
        main->clips.push_back (savableClip (id, juce::String ("Clip ") + id));

    Gate gates[3];
    for (int i = 0; i < 3; ++i)
    {
        // On the single pool thread the order becomes gate 0, save a, gate 1, save b, gate 2, save
        // c. Opening one gate therefore lets exactly one save through.
        gates[i].queueOn (*main->savePool);
        main->saveById (juce::String::charToString ((juce::juce_wchar) ('a' + i)));
    }
    EXPECT_EQ (main->savesInBatch, 3);
    EXPECT_EQ (main->savesRunning, 3);
    EXPECT_EQ (clip ("a").status, "saving");

    // A second ask while saving, and a clip without audio, queue nothing.
    main->saveById ("a");
    main->clips.push_back (Clip {});
    main->clips.back().id = "empty";
    main->saveById ("empty");
    main->saveById ("missing");
    EXPECT_EQ (main->savesInBatch, 3);

    for (int i = 0; i < 3; ++i)
    {
        // After gate 1 opens, for example, savesDone is 2 and savesRunning 1, with a and b saved
        // and c still saving. The batch size stays 3 until the next batch.
        gates[i].release();
        ASSERT_TRUE (pumpUntil ([&] { return main->savesDone == i + 1; })) << i;
        EXPECT_EQ (main->savesInBatch, 3);
        EXPECT_EQ (main->savesRunning, 2 - i);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (main->clips[(size_t) j].status, j <= i ? "saved" : "saving") << i << j;
    }

    const auto file = juce::File (clip ("b").savedFile);
    EXPECT_EQ (file, out ("clip_b_48kHz.wav"));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (main->getLastStatusText(), "Saved as 24-bit. Exported " + out ("clip_c_48kHz.wav").getFullPathName());

    // A new batch starts once nothing runs.
    main->saveById ("a");
    EXPECT_EQ (main->savesInBatch, 1);
    EXPECT_EQ (main->savesDone, 0);
    ASSERT_TRUE (pumpUntil ([&] { return main->savesRunning == 0; }));
    // The first batch already took clip_a_48kHz.wav, so the second save of the same clip gets the
    // name with _2.
    EXPECT_EQ (clip ("a").savedFile, out ("clip_a_48kHz_2.wav").getFullPathName());
}

TEST_F (ClipSaveJobs, RemovedClipOnlyMovesTheCounters)
{
    main->clips.push_back (savableClip ("gone", "Gone"));
    Gate gate;
    gate.queueOn (*main->savePool);
    main->saveById ("gone");
    main->setStatus ("before");
    // The clip goes away while its save still waits behind the gate, so the result finds no clip
    // to write to and must leave the status text alone.
    main->clips.clear();
    gate.release();
    ASSERT_TRUE (pumpUntil ([&] { return main->savesRunning == 0; }));
    EXPECT_EQ (main->savesDone, 1);
    EXPECT_EQ (main->getLastStatusText(), "before");
}

TEST_F (ClipSaveJobs, ResultTexts)
{
    // An edited name: the saved file follows it and the status names the file.
    main->clips.push_back (savableClip ("n", "Old"));
    const auto folder = temp / "out";
    folder.createDirectory();
    const auto old = folder.getChildFile ("old_48kHz.wav");
    old.replaceWithText ("x");
    clip ("n").nameEdited = true;
    clip ("n").name = "New Name";
    // The arguments are the clip id, the saved file, the error and the notes. The old file is on
    // disk because the edited name makes saveResult rename it.
    main->saveResult ("n", old.getFullPathName(), {}, {});
    EXPECT_EQ (main->getLastStatusText(), "Renamed to new_name_48kHz.wav");
    EXPECT_EQ (clip ("n").savedFile, folder.getChildFile ("new_name_48kHz.wav").getFullPathName());
    EXPECT_EQ (clip ("n").status, "saved");

    // The exporter's notes come before " Exported ".
    clip ("n").nameEdited = false;
    main->saveResult ("n", "/x/y.flac", {}, "Saved as 24-bit. This format does not store 32-bit float.");
    EXPECT_EQ (main->getLastStatusText(), "Saved as 24-bit. This format does not store 32-bit float. Exported /x/y.flac");

    // A failed save keeps the last saved file and shows the error.
    main->saveResult ("n", "/x/z.wav", "Disk full", {});
    EXPECT_EQ (clip ("n").status, "Disk full");
    EXPECT_EQ (clip ("n").savedFile, "/x/y.flac");
    EXPECT_EQ (main->getLastStatusText(), "Disk full");
}

TEST_F (ClipSaveJobs, SaveFolderThatIsAFile)
{
    const auto blocker = temp / "blocker";
    blocker.replaceWithText ("not a folder");
    // A plain file sits where the folder should go, so the folder cannot be made. The failed save
    // must still bring savesRunning back to 0, or the wait below would time out.
    main->saveFolder = blocker;
    main->clips.push_back (savableClip ("f", "F"));
    clip ("f").savedFile = "/earlier.wav";
    main->saveById ("f");
    ASSERT_TRUE (pumpUntil ([&] { return main->savesRunning == 0; }));
    EXPECT_EQ (clip ("f").status, "Could not create " + blocker.getFullPathName());
    EXPECT_EQ (main->getLastStatusText(), clip ("f").status);
    EXPECT_EQ (clip ("f").savedFile, "/earlier.wav");
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}
