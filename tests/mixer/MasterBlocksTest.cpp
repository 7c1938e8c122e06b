/*
 * Runs the chain's blocks on synthetic signals and checks what comes out. Most tests follow one
 * path: build a block, set a few of its numbered parameters, make a chain from it, process a
 * buffer in place and compare it with a copy taken before. Impulses give frequency responses, an
 * inverted right channel isolates the side signal, and steady tones are measured late, once
 * filters and envelopes have settled. The settings test also looks at the records built from block
 * parameters, without any audio. Chains keep their state between runs, which some tests use and
 * others avoid with a fresh chain.
 */
#include <gtest/gtest.h>

#include "MasterChainTestTools.h"

using namespace ChainTest;

TEST (MasterBlocks, LimiterHoldsTheCeilingAndReportsItsReduction)
{
    const double rate = 48000.0;
    auto chain = makeChain (rate, withBlocks ({ makeMasterBlock (masterLimiter, 0) }));
    auto buffer = sine (2, 96000, rate, 1000.0, 1.9952623f);   // +6 dBFS
    run (*chain, buffer);
    // The ceiling is -1 dBFS, or 0.8913 as a sample value, and it has to hold from the very first
    // sample.
    EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), 0.8913f);
    // The input peaks at +6 dBFS and the ceiling is -1 dBFS, so 7 dB have to go.
    EXPECT_NEAR (chain->gainReduction.load(), 7.0f, 0.1f);
    EXPECT_GT (buffer.getMagnitude (48000, 48000), 0.85f);   // limited, not silenced
}

TEST (MasterBlocks, WidthAndMonoBass)
{
    const double rate = 48000.0;
    {
        auto b = makeMasterBlock (masterWidth, 0);
        // At width 0 only the mid is left, so both channels must carry the very same value and the
        // comparison can be exact.
        b.params[0] = 0.0f;
        auto chain = makeChain (rate, withBlocks ({ b }));
        juce::AudioBuffer<float> buffer (2, 9000);
        pinkNoise (buffer, 0, 9000, 1.0f, 3);
        run (*chain, buffer);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;
    }

    // A pure side signal at 30 Hz and at 2 kHz through Width 1 with Mono bass.
    for (const double hz : { 30.0, 2000.0 })
    {
        auto b = makeMasterBlock (masterWidth, 0);
        b.params[1] = 1.0f;
        auto chain = makeChain (rate, withBlocks ({ b }));
        auto buffer = sine (2, 96000, rate, hz, 0.5f);
        // Turning the right channel over makes the mid zero, so everything in the buffer is side
        // signal.
        buffer.applyGain (1, 0, buffer.getNumSamples(), -1.0f);
        juce::AudioBuffer<float> input (buffer);
        run (*chain, buffer);
        // Measures only the second second, after the filter has settled.
        const int from = 48000, n = 48000;
        std::vector<float> side (n), sideIn (n);
        for (int i = 0; i < n; ++i)
        {
            side[(size_t) i] = buffer.getSample (0, from + i) - buffer.getSample (1, from + i);
            sideIn[(size_t) i] = input.getSample (0, from + i) - input.getSample (1, from + i);
        }
        // A ratio of output to input side level, so the tone's own amplitude drops out. At 30 Hz
        // the side must fall to about a quarter or less; at 2 kHz it must stay as it was.
        const double change = db (rms (side.data(), n) / rms (sideIn.data(), n));
        if (hz < 100.0)
            EXPECT_LE (change, -12.0);
        else
            EXPECT_LT (std::abs (change), 0.1);
    }
}

TEST (MasterBlocks, EqBellAndItsTopFrequency)
{
    struct Case { double rate; float hz; double expectPeak; };
    // The second case asks for 8000 Hz at a rate of 16000, exactly half the rate. The bell is
    // expected at 7200 Hz instead, which is 0.45 times the rate.
    for (const auto& c : { Case { 48000.0, 1000.0f, 1000.0 }, Case { 16000.0, 8000.0f, 7200.0 } })
    {
        auto eq = makeMasterBlock (masterEq, 0);
        eq.params[2] = 6.0f;
        eq.params[3] = c.hz;
        auto chain = makeChain (c.rate, withBlocks ({ eq }));
        // The output for a single 1 at sample 0 is the impulse response, so its spectrum at a
        // frequency is the filter's gain there.
        juce::AudioBuffer<float> ir (2, 16384);
        ir.clear();
        ir.setSample (0, 0, 1.0f);
        ir.setSample (1, 0, 1.0f);
        run (*chain, ir);
        const float* x = ir.getReadPointer (0);
        EXPECT_NEAR (db (magnitudeAt (x, 16384, c.expectPeak, c.rate)), 6.0, 0.05) << c.rate;

        double best = 0.0, bestHz = 0.0;
        // Scans 20 % to either side in 10 Hz steps. At the low rate the upper end would be 8640
        // Hz, so it is cut to 7984 to stay below half the rate. The tolerance below is one scan
        // step.
        for (double hz = c.expectPeak * 0.8; hz <= std::min (c.expectPeak * 1.2, c.rate * 0.499); hz += 10.0)
            if (const double m = magnitudeAt (x, 16384, hz, c.rate); m > best)
            {
                best = m;
                bestHz = hz;
            }
        EXPECT_NEAR (bestHz, c.expectPeak, 10.0) << c.rate;
    }

    // All gains at 0 dB: the samples come back up to float rounding.
    auto chain = makeChain (48000.0, withBlocks ({ makeMasterBlock (masterEq, 0) }));
    juce::AudioBuffer<float> buffer (2, 8192);
    pinkNoise (buffer, 0, 8192, 1.0f, 5);
    juce::AudioBuffer<float> input (buffer);
    run (*chain, buffer);
    for (int i = 0; i < 8192; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i), 1.0e-6f);
}

TEST (MasterBlocks, MultibandAtRestIsFlat)
{
    const double rate = 48000.0;
    auto chain = makeChain (rate, withBlocks ({ makeMasterBlock (masterDynamics, 1) }));
    // At 48 kHz, 65536 samples resolve about 0.73 Hz, fine enough for the 20 Hz end of the sweep.
    const int n = 65536;
    juce::AudioBuffer<float> ir (2, n);
    ir.clear();
    ir.setSample (0, 0, 1.0f);
    ir.setSample (1, 0, 1.0f);
    run (*chain, ir);
    // The bands have to add up to an even magnitude across the range; only the phase may differ
    // from the input.
    for (double hz = 20.0; hz <= 20000.0; hz *= 1.25)
        EXPECT_NEAR (db (magnitudeAt (ir.getReadPointer (1), n, hz, rate)), 0.0, 0.01) << hz;
    // Not simply passed through: the crossovers' phase is there.
    EXPECT_LT (ir.getSample (0, 0), 0.9f);

    // A block longer than the scratch buffer passes unchanged.
    auto squeezed = makeMasterBlock (masterDynamics, 1);
    squeezed.params[6] = squeezed.params[7] = squeezed.params[8] = 1.0f;
    auto chain2 = makeChain (rate, withBlocks ({ squeezed }));
    juce::AudioBuffer<float> longBlock (2, 10000);
    pinkNoise (longBlock, 0, 10000, 1.0f, 9);
    juce::AudioBuffer<float> input (longBlock);
    // All 10000 samples go in with one call, which is what makes the block too long for the
    // scratch buffer.
    chain2->process (longBlock, 0, 10000, 120.0);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ (longBlock.getSample (0, i), input.getSample (0, i));
    // ... while the same block in pieces that fit is squeezed.
    run (*chain2, longBlock, 2000);
    int changed = 0;
    for (int i = 0; i < 10000; ++i)
        changed += std::abs (longBlock.getSample (0, i) - input.getSample (0, i)) > 1.0e-3f ? 1 : 0;
    EXPECT_GT (changed, 1000);
}

TEST (MasterBlocks, StereoizeDelaysAndKeepsTheMonoSum)
{
    const double rate = 48000.0;
    for (int mode : { 0, 1 })
    {
        MasterSettings s;
        s.imager = { true, 1.0f, true, 1.0f, 20.0f, mode };
        auto chain = makeChain (rate, s);
        // The delay line has to reach further back than the longest delay the click shows below,
        // 1553 samples.
        EXPECT_EQ (chain->imagerDelay.size(), 1635u);

        juce::AudioBuffer<float> noise (2, 20000);
        pinkNoise (noise, 0, 20000, 2.0f, 11 + mode);
        juce::AudioBuffer<float> input (noise);
        run (*chain, noise, 512);
        // Whatever is added to one channel has to be taken from the other, so left plus right
        // stays the same and a mono mixdown does not change.
        for (int i = 0; i < noise.getNumSamples(); ++i)
            ASSERT_NEAR (noise.getSample (0, i) + noise.getSample (1, i),
                         input.getSample (0, i) + input.getSample (1, i), 1.0e-6f) << i;

        // A centred click: the side holds its delayed, high-passed copies.
        auto fresh = makeChain (rate, s);
        // The click goes through a new chain because the delay line of the first still holds
        // noise, which would show up in the side signal.
        juce::AudioBuffer<float> click (2, 4000);
        click.clear();
        click.setSample (0, 0, 1.0f);
        click.setSample (1, 0, 1.0f);
        run (*fresh, click);
        int maxAt = 0, minAt = 0;
        float maxV = 0.0f, minV = 0.0f;
        for (int i = 0; i < 4000; ++i)
        {
            // A centred click has no side of its own, so everything found here comes from the
            // imager.
            const float side = click.getSample (0, i) - click.getSample (1, i);
            if (side > maxV) { maxV = side; maxAt = i; }
            if (side < minV) { minV = side; minAt = i; }
        }
        // 20 ms at 48 kHz is 960 samples. Mode 1 adds a second copy of opposite sign at sample
        // 1553, about 32.4 ms.
        EXPECT_EQ (maxAt, 960) << mode;
        if (mode == 1)
            EXPECT_EQ (minAt, 1553);
    }
}

TEST (MasterBlocks, GateHoveringUnderItsThresholdStaysOpen)
{
    const double rate = 48000.0;
    auto gate = makeMasterBlock (masterDynamics, 3);
    gate.params[1] = -40.0f;
    auto chain = makeChain (rate, withBlocks ({ gate }));
    // The threshold of -40 dB as a sample value.
    const float T = 0.01f;
    const int open = 9600, hover = (int) rate * 10;
    juce::AudioBuffer<float> buffer (2, open + hover);
    juce::Random random (7);
    float level = 0.0f;
    for (int i = 0; i < open + hover; ++i)
    {
        // After 0.2 s at 0.03, which opens the gate, the level changes every 50 samples between
        // 0.65 and 0.98 of the threshold, about -43.7 to -40.2 dB. A gate that closed right at its
        // threshold would shut here.
        if (i % 50 == 0)
            level = i < open ? 0.03f : T * (0.65f + 0.33f * random.nextFloat());
        // The sign flips with each run of 50, giving a square wave whose absolute value is
        // constant within a run.
        const float v = ((i / 50) % 2 == 0 ? level : -level);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    juce::AudioBuffer<float> input (buffer);
    run (*chain, buffer);
    const int last = open + hover - 48000;
    EXPECT_NEAR (buffer.getMagnitude (0, last, 48000) / input.getMagnitude (0, last, 48000), 1.0f, 0.01f);
    EXPECT_GT (chain->blockStates[0].gateGain, 0.99f);

    // Under the close level it shuts fully.
    juce::AudioBuffer<float> quiet (2, 96000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (quiet.getWritePointer (ch), 0.001f, 96000);
    // Uses the same chain, so the gate starts open and has to close by itself. The level of 0.001
    // is -60 dB, and the last quarter second must lie at least 100 dB below even that.
    run (*chain, quiet);
    EXPECT_LT (quiet.getMagnitude (0, 84000, 12000), 1.0e-8f);
}

TEST (MasterBlocks, EveryKindRunsOnTheRealProcessors)
{
    // Each kind changes a tone, stays finite and keeps to the buffer range.
    const double rate = 44100.0;
    struct Case { int kind, sub; };
    const Case cases[] = { { 1, 0 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 2 }, { 2, 3 }, { 5, 0 }, { 5, 1 }, { 5, 2 } };
    for (const auto& c : cases)
    {
        auto block = makeMasterBlock (c.kind, c.sub);
        if (c.kind == masterDynamics)
            block.params[1] = -40.0f;
        // For effects, parameter 2 is the mix; at 1 the processed signal is heard as strongly as
        // possible.
        if (c.kind == masterFx)
            block.params[2] = 1.0f;
        auto chain = makeChain (rate, withBlocks ({ block }));
        juce::AudioBuffer<float> buffer (2, 44100);
        pinkNoise (buffer, 0, 44100, 1.0f, 21);
        juce::AudioBuffer<float> input (buffer);
        // Each call covers samples 100 to 899 of its thousand. The gaps between them, and
        // everything from 40000 on, must come back bit for bit, which catches a processor that
        // writes outside its range.
        for (int start = 0; start < 40000; start += 1000)
            chain->process (buffer, start + 100, 800, 120.0);
        double diff = 0.0;
        bool outsideKept = true, finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 44100; ++i)
            {
                const float a = buffer.getSample (ch, i), b = input.getSample (ch, i);
                finite = finite && std::isfinite (a);
                const bool inside = i < 40000 && i % 1000 >= 100 && i % 1000 < 900;
                if (inside)
                    diff += std::abs (a - b);
                else
                    outsideKept = outsideKept && a == b;
            }
        EXPECT_TRUE (finite) << c.kind << "/" << c.sub;
        EXPECT_TRUE (outsideKept) << c.kind << "/" << c.sub;
        // Summed over the 64000 processed samples of both channels, so even a small but steady
        // change is enough.
        EXPECT_GT (diff, 1.0) << c.kind << "/" << c.sub;
    }
}

TEST (MasterBlocks, SettingsRecordsClampWhatNoProcessorClamps)
{
    MasterBlock amp = makeMasterBlock (masterColor, 0);
    // Several entries lie far outside their ranges, and the record must hold the nearest limit:
    // the gain stops at 1, the bass at 0 and the level at 6.
    amp.params = { 0.2f, 5, -5, 9, 2, 200, 9, 7, 0, 0, 0, 0 };
    const auto c = colorSettingsForBlock (amp);
    EXPECT_TRUE (c.ampOn && ! c.tapeOn && ! c.exciterOn && ! c.crushOn);
    EXPECT_EQ (c.ampGain, 1.0f);
    EXPECT_EQ (c.ampBass, 0.0f);
    EXPECT_EQ (c.ampLevel, 6.0f);
    EXPECT_EQ (c.ampCabinet, 4);
    EXPECT_EQ (c.ampMix, 1.0f);

    MasterBlock crush = makeMasterBlock (masterColor, 3);
    crush.params[0] = 7.0f;
    crush.params[5] = 2.5f;   // halves away from zero
    EXPECT_TRUE (colorSettingsForBlock (crush).crushOn);
    // 2.5 has to become 3; cutting off the fraction or rounding halves to even would give 2.
    EXPECT_EQ (colorSettingsForBlock (crush).crushStyle, 3);

    MasterBlock fx = makeMasterBlock (masterFx, 1);
    fx.params = { 1.4f, 9, 2, -1, 0.5f, 3, 0.25f, 0.5f, 0.75f, 1, 0.6f, 4 };
    const auto f = fxSettingsForBlock (fx);
    EXPECT_EQ (f.kind, 2);
    EXPECT_EQ (f.type, 3);
    EXPECT_TRUE (f.on);
    // An effects block raises only the record's general switch; the separate reverb, delay, chorus
    // and harmony sections stay off.
    EXPECT_FALSE (f.reverb.on || f.delay.on || f.chorus.on || f.harmony.on);
    EXPECT_EQ (f.mix, 1.0f);
    EXPECT_EQ (f.a, 0.0f);
    // The five extras come from parameters 5 to 9. The 3 is held to 1, the others are in range and
    // pass unchanged.
    EXPECT_EQ (f.reverb.extra, (std::array<float, 5> { 1.0f, 0.25f, 0.5f, 0.75f, 1.0f }));
    EXPECT_TRUE (f.delay.timeAsNote && f.delay.rateAsNote);
    EXPECT_EQ (f.delay.freeTime, 1.0f);
    fx.params[0] = 2.0f;
    fx.params[1] = 3.0f;
    EXPECT_EQ (fxSettingsForBlock (fx).type, 2);   // chorus variants stop at 2

    // A hand-edited EQ or multiband level cannot put +200 dB on the output.
    auto eq = makeMasterBlock (masterEq, 0);
    eq.params[2] = 200.0f;
    auto mb = makeMasterBlock (masterDynamics, 1);
    mb.params[9] = mb.params[10] = mb.params[11] = 200.0f;
    for (const auto& block : { eq, mb })
    {
        auto chain = makeChain (48000.0, withBlocks ({ block }));
        auto buffer = sine (2, 48000, 48000.0, 1000.0, 0.1f);
        run (*chain, buffer);
        // Four times the input is about +12 dB, the most the test lets through. Only the second
        // half is measured, after the start has settled.
        EXPECT_LT (buffer.getMagnitude (0, 24000, 24000), 0.1f * 4.0f);
    }
}
