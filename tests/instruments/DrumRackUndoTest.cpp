/*
 * Tests which drum rack edits become undo steps and what undo brings back: values, names, sample
 * buffers, pad files and pattern steps. The fixture passes each step's earlier state to the
 * history, so a test edits the rack, checks the count, then calls undo or redo on the history with
 * the same rack. Files are checked along with memory, since a restore has to rewrite or remove
 * them too.
 */
#include "DrumRackTestUtil.h"

#include <thread>

using drumtest::RackFixture;

namespace
{
    using DrumUndo = RackFixture;
    using drumtest::RenameWatch;
}

TEST_F (DrumUndo, ValueChangesHandAStepOnlyWhenTheStateReallyChanged)
{
    // Gives the first two cases their starting volume: 0.50005 is 0.00005 away and ignored, while
    // 0.5002 is 0.0002 away and counts.
    rack->setVolume (0, 0.5f);
    undoSteps = 0;

    struct Case
    {
        const char* what;
        std::function<void (DrumRack&)> edit;
        int steps;
    };
    // The cases run in this order on one rack, so each starts from what the ones before it left.
    // Adding or moving one can change the results of those after it.
    const Case cases[] = {
        { "volume within 0.0001", [] (DrumRack& r) { r.setVolume (0, 0.50005f); }, 0 },
        { "volume beyond 0.0001", [] (DrumRack& r) { r.setVolume (0, 0.5002f); }, 1 },
        { "same pan again", [] (DrumRack& r) { r.setPan (0, 0.0f); }, 0 },
        { "attack below the write threshold", [] (DrumRack& r) { r.setAttack (0, 0.000005f); }, 0 },
        { "mono unchanged", [] (DrumRack& r) { r.setPadMono (0, false); }, 0 },
        { "step already off", [] (DrumRack& r) { r.setStep (0, 0, 3, false); }, 0 },
        { "pad out of range", [] (DrumRack& r) { r.setVolume (16, 0.1f); r.setVolume (-1, 0.1f); }, 0 },
        { "NaN and infinity", [] (DrumRack& r) { r.setVolume (0, std::nanf ("")); r.setPan (0, INFINITY); }, 0 },
        { "nested changes", [] (DrumRack& r)
          {
              r.beginChange();
              r.setPan (0, 0.5f);
              r.beginChange();
              r.setPitch (0, 3);
              // Closes only the inner change. The step comes when the outer one closes, so pan,
              // pitch and step together count as 1.
              r.endChange();
              r.setStep (0, 0, 2, true);
              r.endChange();
          }, 1 },
        { "unmatched close", [] (DrumRack& r) { r.endChange(); r.endChange(); }, 0 },
    };

    for (const auto& c : cases)
    {
        undoSteps = 0;
        c.edit (*rack);
        EXPECT_EQ (undoSteps, c.steps) << c.what;
    }
    // The final values show that the NaN and out-of-range calls left the volume alone, and that
    // the edit in the inner change was kept.
    EXPECT_NEAR (rack->padRecord (0).volume, 0.5002f, 1e-6f);
    EXPECT_EQ (rack->padRecord (0).pitch, 3);
}

TEST_F (DrumUndo, AGestureOfAHundredMovementsIsOneStepAndOneWrite)
{
    // Saved before the watch starts, so this write is not counted.
    rack->saveRack();
    ASSERT_TRUE (rackJson().existsAsFile());
    undoSteps = 0;

    RenameWatch watch (rackFolder());
    rack->beginChange();
    for (int i = 1; i <= 100; ++i)
        rack->setVolume (2, 1.0f - (float) i * 0.005f);
    // While the change is open no step is handed over, however many edits are made.
    EXPECT_EQ (undoSteps, 0);
    rack->endChange();

    // Counting ends the watch, so writes caused by the undo and redo below cannot get into the
    // number.
    EXPECT_EQ (watch.count ("rack.json"), 1);
    EXPECT_EQ (undoSteps, 1);
    EXPECT_EQ (history.undoCount(), 1);

    ASSERT_TRUE (history.undo (*rack));
    EXPECT_FLOAT_EQ (rack->padRecord (2).volume, 1.0f);
    EXPECT_EQ (lastStatus(), "Undid the drum change.");
    ASSERT_TRUE (history.redo (*rack));
    // The last movement set 1.0 - 100 * 0.005 = 0.5. Redo goes straight there, not through the
    // values between.
    EXPECT_NEAR (rack->padRecord (2).volume, 0.5f, 1e-5f);
    EXPECT_EQ (lastStatus(), "Redid the drum change.");
    EXPECT_EQ (undoSteps, 1) << "a restore must not make steps of its own";
}

TEST_F (DrumUndo, UndoingAClearBringsBackTheSameBufferAndItsFile)
{
    rack->assignAudio (3, drumtest::stepSound (2, 4800, 0.25f), 48000.0, "Snare", {});
    // Selects a pad other than the one cleared, so the last check can show that undo leaves the
    // selection alone.
    rack->selectPad (5);
    // Holding the pointer keeps the buffer alive. An equal address after undo then means the same
    // buffer, not a new one at a reused address.
    const auto buffer = rack->padRecord (3).sample;
    ASSERT_NE (buffer, nullptr);
    ASSERT_TRUE (padFile (3).existsAsFile());

    rack->clearPad (3);
    EXPECT_EQ (rack->padRecord (3).sample, nullptr);
    EXPECT_FALSE (padFile (3).existsAsFile());
    // A cleared pad goes back to its default name, which counts from 1: index 3 is "Pad 4".
    EXPECT_EQ (rack->padName (3), "Pad 4");

    ASSERT_TRUE (history.undo (*rack));
    EXPECT_EQ (rack->padRecord (3).sample.get(), buffer.get());
    EXPECT_EQ (rack->padName (3), "Snare");
    EXPECT_TRUE (padFile (3).existsAsFile());
    EXPECT_EQ (rack->getSelectedPad(), 5);
}

TEST_F (DrumUndo, UndoingAMoveRewritesBothPadFiles)
{
    // The two sounds differ in length, channels and rate, so each file can be told apart when it
    // is read back below.
    rack->assignAudio (0, drumtest::stepSound (1, 1000, 0.5f), 48000.0, "Kick", {});
    rack->assignAudio (1, drumtest::stepSound (2, 3000, 0.25f), 44100.0, "Hat", {});
    const auto kick = rack->padRecord (0).sample;
    const auto hat = rack->padRecord (1).sample;

    // The move overwrites pad 1 and empties pad 0, so a single undo has to restore both pads.
    rack->movePad (0, 1);
    EXPECT_EQ (lastStatus(), "Moved Kick to pad 2.");
    EXPECT_EQ (rack->padRecord (0).sample, nullptr);
    EXPECT_FALSE (padFile (0).existsAsFile());
    EXPECT_EQ (rack->padName (1), "Kick");

    ASSERT_TRUE (history.undo (*rack));
    EXPECT_EQ (rack->padRecord (0).sample.get(), kick.get());
    EXPECT_EQ (rack->padRecord (1).sample.get(), hat.get());

    // Both files hold their pad's audio again.
    for (int pad : { 0, 1 })
    {
        // Opens the file on disk, since the pointer checks above say nothing about what was
        // written there.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (padFile (pad)));
        ASSERT_NE (reader, nullptr) << pad;
        EXPECT_EQ (reader->lengthInSamples, pad == 0 ? 1000 : 3000);
        EXPECT_EQ ((int) reader->numChannels, pad == 0 ? 1 : 2);
        EXPECT_EQ (reader->sampleRate, pad == 0 ? 48000.0 : 44100.0);
    }
}

TEST_F (DrumUndo, HistoryKeepsFiftyStepsAndSharesPatternBlocks)
{
    // Each i gives a different place, from pad 0, bar 0, step 0 up to pad 11, bar 3, step 11 for i
    // = 59. No call repeats another, so each one makes a step.
    for (int i = 0; i < 60; ++i)
        rack->setStep (i % 16, i / 16, i % 16, true);
    EXPECT_EQ (history.undoCount(), EditHistory::maxSteps);

    // Undo while the clock runs changes steps under it without stopping it.
    rack->setPlaying (true);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (history.undo (*rack));
    // The 50 undos took back i = 59 down to 10, and nothing is left for one more.
    EXPECT_FALSE (history.undo (*rack));
    EXPECT_TRUE (rack->isPlaying());
    // The ten oldest steps fell off the list and stay.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (rack->getStep (i % 16, i / 16, i % 16)) << i;
    // i = 10 is the oldest edit the history still held, so it is the last one undone.
    EXPECT_FALSE (rack->getStep (10, 0, 10));

    // A copied snapshot shares its pattern block.
    const auto a = rack->takeSnapshot();
    const auto b = a;
    // Compares addresses, not contents: copying a snapshot copies a pointer, which keeps 50
    // history entries small.
    EXPECT_EQ (a.pattern.get(), b.pattern.get());
    // This one is taken anew, and with no edit in between it must count as equal.
    EXPECT_TRUE (DrumRack::snapshotsEqual (a, rack->takeSnapshot()));
}

TEST_F (DrumUndo, PadOperationsKeepNamesAndSettingsAsUsersExpect)
{
    rack->setVolume (6, 0.3f);
    // Assigned without a name, so the pad shows its default one.
    rack->assignAudio (6, drumtest::stepSound (1, 100, 0.5f), 48000.0, {}, "clip-1");
    EXPECT_EQ (rack->padName (6), "Pad 7");
    EXPECT_FLOAT_EQ (rack->padRecord (6).volume, 0.3f) << "assigning keeps the settings";

    rack->assignAudio (6, drumtest::stepSound (1, 100, 0.5f), 48000.0, "Clap", "clip-2");
    EXPECT_EQ (rack->padName (6), "Clap") << "a default name is replaced";
    rack->assignAudio (6, drumtest::stepSound (1, 100, 0.5f), 48000.0, "Other", "clip-3");
    EXPECT_EQ (rack->padName (6), "Clap") << "a user's name stays";

    // Resetting by clip id touches only the matching pad with audio.
    rack->setPitch (6, 5);
    // The pad carries the clip id of its latest assignment, clip-3, although its name stayed
    // "Clap". The earlier id no longer finds it.
    EXPECT_FALSE (rack->resetEditsForClip ("clip-2", {}));
    EXPECT_TRUE (rack->resetEditsForClip ("clip-3", {}));
    EXPECT_EQ (rack->padRecord (6).pitch, 0);
    // Reset goes to the default 1.0, not back to the 0.3 set at the start.
    EXPECT_FLOAT_EQ (rack->padRecord (6).volume, 1.0f);

    // Clearing all: one step, status, and undo brings every pad back.
    undoSteps = 0;
    rack->assignAudio (9, drumtest::stepSound (1, 100, 0.5f), 48000.0, "Tom", {});
    // Set to 0 again because assigning Tom made a step of its own.
    undoSteps = 0;
    EXPECT_TRUE (rack->clearAllPads());
    EXPECT_EQ (undoSteps, 1);
    EXPECT_EQ (lastStatus(), "Every drum pad is empty. Undo brings the samples back.");
    // With no samples left there is nothing to clear. This call must add no step either, or the
    // undo below would take back that one and not the real clearing.
    EXPECT_FALSE (rack->clearAllPads());
    history.undo (*rack);
    EXPECT_EQ (rack->padName (9), "Tom");
    EXPECT_TRUE (padFile (9).existsAsFile());
}
