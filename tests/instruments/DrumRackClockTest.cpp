/*
 * Checks at which sample the rack's sequencer sounds its steps, by rendering blocks and looking
 * for the first non-zero sample after silence. At 120 BPM and 48 kHz a sixteenth step lasts 6000
 * samples, and most expected numbers follow from that. The beat position and the mask of running
 * players are static state of TransportClock, so the tests read them and sometimes set them before
 * playback starts. Two tests run separate programs and judge their output.
 */
#include "DrumRackTestUtil.h"

using DrumClock = drumtest::RackFixture;

namespace
{
    // Every step of a one-bar 16-step pattern on pad 0 with a click whose
    // first frame is silent: each onset is one sample after its step.
    void clickOnEveryStep (DrumRack& rack, int length = 1)
    {
        rack.setHear (false);
        // 200 frames are shorter than the shortest step used here (2400 at 300 BPM), so there is
        // silence between hits and each onset can be told apart.
        rack.assignAudio (0, drumtest::stepSound (1, 200, 0.5f), 48000.0, "Click", {});
        rack.setSequenceLength (length);
        for (int b = 0; b < length; ++b)
            for (int s = 0; s < 16; ++s)
                rack.setStep (0, b, s, true);
    }

    int firstSound (const juce::AudioBuffer<float>& b)
    {
        // Looks at channel 0 only; -1 means the block is silent there.
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (0, i) != 0.0f)
                return i;
        return -1;
    }
}

TEST_F (DrumClock, StepsFallEvery6000SamplesWithoutDriftOverTenMinutes)
{
    clickOnEveryStep (*rack);
    rack->setPlaying (true);

    // Render in odd-sized blocks and note every onset (sound after silence).
    constexpr int total = 48000 * 600;
    // 437 does not divide 6000, so steps fall at changing offsets inside the blocks. The last
    // block is cut to 389 samples.
    constexpr int block = 437;
    juce::AudioBuffer<float> out (2, block), seq (2, block), drums (2, block);
    bool sounding = false;
    // The first onset is expected at sample 1 because the click's own first frame is silent.
    long long expected = 1, onsets = 0, misplaced = 0;
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        out.clear();
        seq.clear();
        drums.clear();
        rack->renderBlock (out, 0, n, &seq, &drums, 48000.0, 120.0);
        // The caller moves the clock on after each block; without this the next block would start
        // at the same beat again.
        TransportClock::advance (n, 48000.0, 120.0);
        const float* x = seq.getReadPointer (0);
        for (int i = 0; i < n; ++i)
        {
            const bool now = x[i] != 0.0f;
            if (now && ! sounding)
            {
                misplaced += (pos + i != expected) ? 1 : 0;
                // The next onset is measured from this one, so a lasting shift counts once, while
                // a drift counts each time it slips by a sample.
                expected = pos + i + 6000;
                ++onsets;
            }
            // Kept across blocks, so a click cut by a block boundary is not taken for two onsets.
            sounding = now;
        }
        ASSERT_EQ (drums.getMagnitude (0, n), 0.0f) << "sequence voices go to the sequence bus";
    }
    // 600 seconds with 8 steps a second give 4800 onsets.
    EXPECT_EQ (onsets, 600 * 8);
    EXPECT_EQ (misplaced, 0);
    EXPECT_NEAR (TransportClock::beatPosition.load(), 1200.0, 1e-6);
}

TEST_F (DrumClock, OutsideOnsetDetectorHearsEveryStepInTime)
{
    const auto wav = dataFolder.getChildFile ("steps.wav");
    juce::String text;
    ASSERT_EQ (drumtest::run ({ juce::String (ORVEX_BINARY_DIR) + "/tools/drum_step_render",
                                wav.getFullPathName(), "20", "480" }, &text), 0) << text;
    // The minimum gap of 0.05 s keeps one click from being reported twice and is still well below
    // the 0.125 s between steps.
    ASSERT_EQ (drumtest::run ({ "aubioonset", "-i", wav.getFullPathName(), "-M", "0.05" }, &text, false), 0);

    juce::Array<double> times;
    for (auto& line : juce::StringArray::fromLines (text))
        if (line.trim().isNotEmpty())
            times.add (line.trim().getDoubleValue());

    // 160 steps of 0.125 s fill 20 s; the detector may miss one.
    ASSERT_GE (times.size(), 159);
    ASSERT_LE (times.size(), 160);
    // Onsets at k x 0.125 s; the detector's own latency is a constant few
    // milliseconds, so compare the spacing and the offset from the grid.
    const double offset = times.getLast() - 0.125 * std::round (times.getLast() / 0.125);
    EXPECT_LT (std::abs (offset), 0.012);
    // Starts at 1 because the spacing needs a predecessor; the first onset serves only as that.
    for (int i = 1; i < times.size(); ++i)
    {
        const double t = times[i];
        const double grid = 0.125 * std::round (t / 0.125);
        EXPECT_NEAR (t - grid, offset, 0.006) << "onset " << i << " at " << t;
        EXPECT_NEAR (times[i] - times[i - 1], 0.125, 0.008) << i;
    }
}

TEST_F (DrumClock, OnceThroughStopsOneStepAfterTheLastStep)
{
    clickOnEveryStep (*rack);
    rack->setSequenceLoop (false);
    rack->setPlaying (true);
    // The bit with value 2 is set while the rack plays and has to be clear again once it stops.
    EXPECT_EQ (TransportClock::runningPlayers.load() & 2u, 2u);

    int fired = 0;
    for (int i = 0; i < 16; ++i)
    {
        drumtest::render (*rack, 6000, 6000);
        // Taking the mask also empties it, so a hit left from an earlier step cannot be counted
        // again.
        fired += (rack->takeHitMask() & 1u) ? 1 : 0;
        EXPECT_EQ (rack->getPlayStep(), i);
    }
    EXPECT_EQ (fired, 16);
    // After 16 x 6000 samples the last step has had its full length but the rack still plays. The
    // next block stops it without firing a hit.
    EXPECT_TRUE (rack->isPlaying());

    drumtest::render (*rack, 100, 100);
    EXPECT_FALSE (rack->isPlaying());
    EXPECT_EQ (rack->takeHitMask(), 0u);
    EXPECT_EQ (TransportClock::runningPlayers.load() & 2u, 0u);
    EXPECT_EQ (rack->getPlayStep(), -1);
}

TEST_F (DrumClock, StartsAloneOrJoinsARunningPlayer)
{
    struct Case
    {
        bool otherPlayer;
        double position;
        int onset, bar, step;
    };
    // Positions are in beats, four steps to a beat. 5.1 lies 0.1 beat (50 ms) after step 20, so
    // the next step at 5.25 is 0.15 beat or 3600 samples away. Step 21 is bar 1, step 5.
    const Case cases[] = {
        { true, 5.1, 3600 + 1, 1, 5 },  // 50 ms late: waits for step 21
        { true, 5.02, 0 + 1, 1, 4 },    // 10 ms late: step 20 at once
        { false, 5.1, 0 + 1, 0, 0 },    // alone: restarts the clock at 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        // A new rack for each case, so no play position carries over from the one before.
        makeRack();
        clickOnEveryStep (*rack, 2);
        // Both values have to be in place before playback starts, because the outcome depends on
        // whether another player is already running and where it is.
        TransportClock::runningPlayers.store (c.otherPlayer ? TransportClock::metronomeBit : 0u);
        TransportClock::beatPosition.store (c.position);
        rack->setPlaying (true);
        const auto out = drumtest::render (*rack, 4000, 4000);
        EXPECT_EQ (firstSound (out), c.onset);
        EXPECT_EQ (rack->getPlayBar(), c.bar);
        EXPECT_EQ (rack->getPlayStep(), c.step);
        if (! c.otherPlayer)
            EXPECT_NEAR (TransportClock::beatPosition.load(), 4000.0 * 2.0 / 48000.0, 1e-9);
        rack->setPlaying (false);
    }
}

TEST_F (DrumClock, LengthShrinkAndOddTempos)
{
    clickOnEveryStep (*rack, 2);
    rack->setPlaying (true);
    // 17 steps and 10 samples end in bar 1, step 1. Merely wrapping the running count at 16 would
    // show step 2 after the next 6000 samples, not step 0.
    drumtest::render (*rack, 6000 * 17 + 10); // into bar 1
    ASSERT_EQ (rack->getPlayBar(), 1);
    rack->setSequenceLength (1);
    drumtest::render (*rack, 6000);
    EXPECT_EQ (rack->getPlayBar(), 0);
    EXPECT_EQ (rack->getPlayStep(), 0) << "with loop on the clock jumps to bar 0";

    // 10 and 500 BPM play as 20 and 300.
    auto secondOnset = [&] (double bpm)
    {
        makeRack();
        clickOnEveryStep (*rack);
        rack->setPlaying (true);
        const auto out = drumtest::render (*rack, 40000, 480, 48000.0, bpm);
        // Starts past the first click's 200 frames, so the first match is the second step.
        for (int i = 300; i < out.getNumSamples(); ++i)
            if (out.getSample (0, i) != 0.0f && out.getSample (0, i - 1) == 0.0f)
                return i;
        return -1;
    };
    // A sixteenth at 20 BPM lasts 0.75 s or 36000 samples, at 300 BPM 0.05 s or 2400. The 40000
    // rendered samples reach both.
    EXPECT_EQ (secondOnset (10.0), 36000 + 1);
    EXPECT_EQ (secondOnset (500.0), 2400 + 1);

    // Blocks that cannot render leave everything as it was.
    juce::AudioBuffer<float> out (2, 64);
    // In turn: no frames, a rate of 500 Hz, a tempo that is not a number, and a start of 32 plus
    // 64 frames in a buffer of 64. The voice rate must stay that of the last good render.
    rack->renderBlock (out, 0, 0, nullptr, nullptr, 48000.0, 120.0);
    rack->renderBlock (out, 0, 64, nullptr, nullptr, 500.0, 120.0);
    rack->renderBlock (out, 0, 64, nullptr, nullptr, 48000.0, std::nan (""));
    rack->renderBlock (out, 32, 64, nullptr, nullptr, 48000.0, 120.0);
    EXPECT_EQ (rack->getVoiceRate(), 48000.0);
}

TEST_F (DrumClock, RewindRestartsAtBarZero)
{
    clickOnEveryStep (*rack, 2);
    rack->setPlaying (true);
    // Ends 1000 samples into bar 1, step 4. The click of that step is over by then, so it cannot
    // be mistaken for the first sound after the rewind.
    drumtest::render (*rack, 6000 * 20 + 1000);
    rack->rewind();
    EXPECT_EQ (TransportClock::beatPosition.load(), 0.0);
    const auto out = drumtest::render (*rack, 100, 100);
    EXPECT_EQ (firstSound (out), 1);
    EXPECT_EQ (rack->getPlayBar(), 0);
    EXPECT_EQ (rack->getPlayStep(), 0);
}

// The render must neither allocate nor free, even when the message thread
// drops the sounds that voices still play.
TEST (DrumRender, NoAllocationOrFreeInsideTheBlockWhileAnotherThreadEdits)
{
    juce::String text;
    const int code = drumtest::run ({ juce::String (ORVEX_BINARY_DIR) + "/tools/drum_alloc_check", "10" }, &text);
    EXPECT_EQ (code, 0) << text;
    // The printed counts are checked as well as the exit code, so a tool that ends well without
    // reporting them still fails.
    EXPECT_TRUE (text.contains ("allocations 0 frees 0")) << text;
}
