#include "support/TestLimit.h"
#include "DrumRackTestUtil.h"
#include "instruments/DrumRackPanels.h"
#include "audio/AudioFileHelpers.h"

#include <functional>

using drumtest::RackFixture;
using drumtest::stepSound;

namespace
{
    using DrumTimer = RackFixture;

    void tick (DrumRack& rack) { rack.tickNow(); }

    // Renders n samples of the rack at the rate and tempo.
    void render (DrumRack& rack, int n, double rate = 48000, double bpm = 300)
    {
        juce::AudioBuffer<float> out (2, 512);
        while (n > 0)
        {
            const int block = std::min (n, 512);
            out.clear();
            rack.renderBlock (out, 0, block, nullptr, nullptr, rate, bpm);
            n -= block;
        }
    }

    // Ticks until the condition holds (conversions finish on another
    // thread), within the test's limit.
    bool tickUntil (DrumRack& rack, const std::function<bool()>& done)
    {
        while (testlimit::remainingMs() > 0)
        {
            tick (rack);
            if (done())
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    }
}

TEST_F (DrumTimer, HitsFlashTheirPadForFiveTicks)
{
    rack->assignAudio (3, stepSound (1, 4800, 0.5f), 48000, "hit", {});
    rack->hitPad (3, 1.0f);
    tick (*rack);
    EXPECT_EQ (rack->padFlashTicks (3), 5);
    for (int i = 4; i >= 0; --i)
    {
        tick (*rack);
        EXPECT_EQ (rack->padFlashTicks (3), i);
    }
    // A hit on every tick keeps it lit.
    for (int i = 0; i < 8; ++i)
    {
        rack->hitPad (3, 1.0f);
        tick (*rack);
        EXPECT_EQ (rack->padFlashTicks (3), 5);
    }
}

TEST_F (DrumTimer, ToolbarTextsAndThePageFollowingThePlayhead)
{
    auto& seq = rack->seqPanel();
    rack->setSequenceLength (1);
    rack->setBarsShown (1);
    seq.refreshToolbarText();
    EXPECT_EQ (seq.lengthButton.getButtonText(), "1 m");
    EXPECT_EQ (seq.pageLabel.getText(), "1 / 1");

    rack->setSequenceLength (8);
    seq.refreshToolbarText();
    EXPECT_EQ (seq.lengthButton.getButtonText(), "8 mm");

    rack->setSequenceLength (16);
    rack->setBarsShown (4);
    rack->setFirstBar (0);
    rack->setMeter (4, 4, 16, false);
    seq.refreshToolbarText();
    EXPECT_EQ (seq.pageLabel.getText(), "1-4 / 16");
    EXPECT_EQ (seq.gridButton.getButtonText(), "1/16");

    // At 300 BPM a 4/4 bar is 38400 samples at 48 kHz.
    rack->setPlaying (true);
    render (*rack, 4 * 38400 + 100);
    tick (*rack);
    EXPECT_EQ (rack->getFirstBar(), 4);
    EXPECT_EQ (seq.pageLabel.getText(), "5-8 / 16");
    render (*rack, 10 * 38400);
    tick (*rack);
    EXPECT_EQ (rack->getFirstBar(), 12);
    EXPECT_EQ (seq.pageLabel.getText(), "13-16 / 16");

    rack->setPlaying (false);
    EXPECT_EQ (rack->getPlayStep(), -1);
}

TEST_F (DrumTimer, PlayReportsWhatWillSound)
{
    struct Case { int length; bool loop; bool steps; bool sample; const char* status; } cases[] = {
        { 1, true, false, false, "The sequence is empty." },
        { 1, true, true, false, "Those steps have no sample." },
        { 2, true, true, true, "Looping 2 bars." },
        { 1, false, true, true, "Playing 1 bar once." },
    };
    for (auto& c : cases)
    {
        makeRack();
        statuses.clear();
        bool reported = false;
        rack->onPlayingChanged = [&] (bool on) { reported = on; };
        rack->setSequenceLength (c.length);
        rack->setSequenceLoop (c.loop);
        if (c.steps)
            rack->setStep (5, c.length - 1, 2, true);
        if (c.sample)
            rack->assignAudio (5, stepSound (1, 480, 0.5f), 48000, "s", {});
        statuses.clear();
        rack->setPlaying (true);
        EXPECT_EQ (lastStatus(), c.status);
        EXPECT_TRUE (rack->isPlaying()); // it starts in every case
        EXPECT_EQ (rack->getPlayStep(), 0);
        EXPECT_TRUE (reported);
        EXPECT_TRUE (rack->seqPanel().playButton.getToggleState());
        rack->setPlaying (false);
        EXPECT_EQ (rack->getPlayStep(), -1);
        EXPECT_FALSE (reported);
    }
}

TEST_F (DrumTimer, RecordingWaitsForTheCountInAndATakeIsOneStep)
{
    for (int p = 0; p < 5; ++p)
        rack->assignAudio (p, stepSound (1, 480, 0.5f), 48000, "p" + juce::String (p), {});
    rack->setSequenceLength (4);
    rack->saveRack();
    std::function<void()> start;
    rack->onCountIn = [&] (std::function<void()> s) { start = std::move (s); };

    rack->setRecording (true);
    EXPECT_FALSE (rack->isRecording());
    EXPECT_FALSE (rack->isPlaying());
    ASSERT_TRUE (start != nullptr);

    undoSteps = 0;
    statuses.clear();
    drumtest::RenameWatch watch (rackFolder());
    start();
    EXPECT_TRUE (rack->isRecording());
    EXPECT_TRUE (rack->isPlaying());
    EXPECT_EQ (lastStatus(), "Recording the drums.");

    for (int p = 0; p < 5; ++p)
    {
        rack->hitPad (p, 0.8f);
        tick (*rack);
    }
    EXPECT_EQ (watch.count ("rack.json"), 0); // no write while the take runs

    rack->setRecording (false);
    EXPECT_EQ (lastStatus(), "Drum recording stopped.");
    EXPECT_EQ (undoSteps, 1);
    for (int p = 0; p < 5; ++p)
        EXPECT_TRUE (rack->getStep (p, 0, 0)) << p;
    // The take's hits are in rack.json (jq).
    juce::String out;
    drumtest::run ({ "jq", "-r", ".steps | [scan(\"1\")] | length", rackJson().getFullPathName() }, &out);
    EXPECT_EQ (out.trim(), "5");
}

// Once a tick has taken a recorded hit's save request, the rack waits up to
// 2 s before writing it: closing in that time must still keep the hit. The
// take's undo step comes when the take ends, never from a rack that closes.
TEST_F (DrumTimer, AHitTheTimerHasTakenSurvivesClosing)
{
    rack->assignAudio (2, stepSound (1, 480, 0.5f), 48000, "p", {});
    rack->setRecording (true); // no count-in set: at once
    ASSERT_TRUE (rack->isRecording());
    undoSteps = 0;

    rack->hitPad (2, 0.8f);
    ASSERT_TRUE (rack->getStep (2, 0, 0));
    tick (*rack);
    rack.reset();
    EXPECT_EQ (undoSteps, 0) << "a closing rack hands its owner nothing";

    makeRack();
    rack->loadRack();
    EXPECT_TRUE (rack->getStep (2, 0, 0));

    // A take that ends after the tick is one undo step that takes its hit away.
    rack->assignAudio (3, stepSound (1, 480, 0.5f), 48000, "q", {});
    history.undoHistory.clear();
    undoSteps = 0;
    rack->setRecording (true);
    ASSERT_TRUE (rack->isRecording());
    rack->hitPad (3, 0.8f);
    ASSERT_TRUE (rack->getStep (3, 0, 0));
    tick (*rack);
    rack->setRecording (false);
    ASSERT_EQ (undoSteps, 1);
    const auto& before = history.undoHistory.back().drum;
    ASSERT_NE (before.pattern, nullptr);
    EXPECT_FALSE (before.pattern->steps[3][0][0]);
    EXPECT_TRUE (before.pattern->steps[2][0][0]);
    ASSERT_TRUE (history.undo (*rack));
    EXPECT_FALSE (rack->getStep (3, 0, 0));
    EXPECT_TRUE (rack->getStep (2, 0, 0));
}

TEST_F (DrumTimer, AOnceThroughSequenceEndingStopsTheTake)
{
    rack->assignAudio (0, stepSound (1, 480, 0.5f), 48000, "p", {});
    rack->setSequenceLength (1);
    rack->setSequenceLoop (false);
    rack->setStep (0, 0, 0, true);
    std::vector<bool> changes;
    rack->onPlayingChanged = [&] (bool on) { changes.push_back (on); };
    rack->setRecording (true); // no count-in set: at once
    ASSERT_TRUE (rack->isRecording());
    changes.clear();
    statuses.clear();

    render (*rack, 2 * 38400);
    tick (*rack);
    EXPECT_FALSE (rack->isPlaying());
    EXPECT_FALSE (rack->isRecording());
    EXPECT_EQ (lastStatus(), "Drum recording stopped.");
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_FALSE (changes[0]);
    EXPECT_FALSE (rack->seqPanel().playButton.getToggleState());
}

TEST_F (DrumTimer, PadsAreConvertedToTheVoiceRateAheadOfTime)
{
    // A 44.1 kHz pad with voices at 48 kHz: converted, the voices then play the cache.
    juce::AudioBuffer<float> tone (1, 44100);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (i * 0.05));
    rack->assignAudio (0, tone, 44100, "tone", {});
    render (*rack, 512, 48000);
    ASSERT_TRUE (tickUntil (*rack, [&] { return rack->isPadConverted (0); }));

    // Twenty seconds plus one sample is never converted.
    juce::AudioBuffer<float> longOne (1, 44100 * 20 + 1);
    longOne.clear();
    longOne.setSample (0, 10, 0.5f);
    rack->assignAudio (1, longOne, 44100, "long", {});
    for (int i = 0; i < 50; ++i)
    {
        tick (*rack);
        juce::Thread::sleep (2);
    }
    EXPECT_FALSE (rack->isPadConverted (1));

    // A pad changed during its conversion keeps the new sample.
    rack->assignAudio (2, tone, 44100, "first", {});
    tick (*rack); // its conversion starts
    juce::AudioBuffer<float> other (1, 22050);
    for (int i = 0; i < other.getNumSamples(); ++i)
        other.setSample (0, i, 0.25f * (float) std::sin (i * 0.11));
    ASSERT_TRUE (rack->assignAudio (2, other, 44100, "second", {}));
    // (Converted means converted from the sample the pad holds now.)
    ASSERT_TRUE (tickUntil (*rack, [&] { return rack->isPadConverted (2); }));

    // A device-rate change converts every pad again, one per tick.
    rack->assignAudio (3, tone, 22050, "low", {});
    ASSERT_TRUE (tickUntil (*rack, [&] { return rack->isPadConverted (3); }));
    render (*rack, 512, 96000);
    int converted = 0, ticks = 0;
    while (converted < 3 && ticks < 2000)
    {
        const int before = (int) rack->isPadConverted (0) + (int) rack->isPadConverted (2) + (int) rack->isPadConverted (3);
        tick (*rack);
        ++ticks;
        const int after = (int) rack->isPadConverted (0) + (int) rack->isPadConverted (2) + (int) rack->isPadConverted (3);
        EXPECT_LE (after - before, 1);
        converted = after;
        juce::Thread::sleep (2);
    }
    EXPECT_EQ (converted, 3);
}

// With nothing playing, flashing, saving or converting the 20 ms tick rests;
// a hit (from MIDI or the audio thread) or a started sequence is what the
// watch wakes it for.
TEST_F (DrumTimer, TheTickRestsWhileIdleAndWakesForHitsAndPlay)
{
    rack->assignAudio (2, stepSound (1, 4800, 0.5f), 48000, "hit", {});
    ASSERT_TRUE (tickUntil (*rack, [&] { return rack->isPadConverted (2) || ! rack->padWantsConversion (2, 48000.0); }));
    for (int i = 0; i < 20 && ! rack->isTickResting(); ++i)
        tick (*rack);
    ASSERT_TRUE (rack->isTickResting());
    EXPECT_FALSE (rack->tickWanted());

    rack->hitPad (2, 1.0f);
    EXPECT_TRUE (rack->tickWanted());
    TimerRest::runWatchForTesting();
    EXPECT_FALSE (rack->isTickResting());
    tick (*rack);
    EXPECT_EQ (rack->padFlashTicks (2), 5);

    for (int i = 0; i < 20 && ! rack->isTickResting(); ++i)
        tick (*rack);
    ASSERT_TRUE (rack->isTickResting());
    rack->setStep (2, 0, 0, true);
    rack->setPlaying (true);
    EXPECT_TRUE (rack->tickWanted());
    TimerRest::runWatchForTesting();
    EXPECT_FALSE (rack->isTickResting());
    rack->setPlaying (false);
}

// A conversion that runs out of memory is not started again on every tick:
// the pad plays its own rate and the status line says so once; another
// sample, or another device rate, is tried again.
TEST_F (DrumTimer, AConversionOutOfMemoryIsNotRetriedEveryTick)
{
    std::atomic<int> calls { 0 };
    rack->convertSample = [&] (const juce::AudioBuffer<float>&, double, double) -> juce::AudioBuffer<float>
    {
        ++calls;
        throw std::bad_alloc();
    };
    juce::AudioBuffer<float> tone (1, 44100);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (i * 0.05));
    rack->assignAudio (0, tone, 44100, "tone", {});
    render (*rack, 512, 48000);
    ASSERT_TRUE (tickUntil (*rack, [&] { return lastStatus().startsWith ("Not enough memory"); }));
    EXPECT_EQ (lastStatus(), "Not enough memory to convert pad 1 to the device rate. It plays at its own rate.");
    for (int i = 0; i < 50; ++i)
    {
        tick (*rack);
        juce::Thread::sleep (2);
    }
    EXPECT_EQ (calls.load(), 1);
    EXPECT_FALSE (rack->isPadConverted (0));

    // Another device rate is tried again (and converts once memory allows).
    rack->convertSample = nullptr;
    render (*rack, 512, 96000);
    ASSERT_TRUE (tickUntil (*rack, [&] { return rack->isPadConverted (0); }));
}
