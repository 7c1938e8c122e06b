/*
 * Checks a compressor with de-esser and a lookahead limiter by running synthetic buffers through
 * them and comparing the returned reduction in dB, the output samples and the public state with
 * worked-out values. Both processors change the given sample range in place, keep state from one
 * process call to the next and leave audio untouched until prepare has run. A new instance is
 * therefore built where a case must not inherit state, while long signals go block by block
 * through one instance. The last test compares the limiter with a plain reference version of its
 * algorithm.
 */
#include <gtest/gtest.h>
#include "EffectTestUtil.h"
#include "effects/dsp/CompressorProcessor.h"
#include "effects/dsp/LimiterProcessor.h"

using namespace EffectTest;

namespace
{
    CompressorSettings compressor (float threshold = -18.0f, float ratio = 4.0f)
    {
        CompressorSettings s;
        s.compOn = true;
        s.compThreshold = threshold;
        s.compRatio = ratio;
        return s;
    }

    LimiterSettings limiter (float threshold, float ceiling, float gain)
    {
        LimiterSettings s;
        s.limitOn = true;
        s.limitThreshold = threshold;
        s.limitCeiling = ceiling;
        s.limitGain = gain;
        return s;
    }

    float dbToLinear (double db) { return (float) std::pow (10.0, db / 20.0); }
}

TEST (CompressorProcessor, SoftKneeStaticCurve)
{
    struct Row { double overDb; float ratio; float reduction; };
    // The values follow a knee 6 dB wide and the slope 1 - 1/ratio. Inside the knee the reduction
    // is (over + 3) squared / 12 * slope: at 0 dB over with ratio 4, 9 / 12 * 0.75 = 0.5625, and
    // at -3 it is 0. From 3 dB up it is over * slope, so 12 dB gives 9.
    const Row rows[] = { { 3.0, 4.0f, 2.25f }, { 0.0, 4.0f, 0.5625f }, { -3.0, 4.0f, 0.0f },
                         { 12.0, 4.0f, 9.0f }, { 12.0, 1.0f, 0.0f }, { 6.0, 20.0f, 5.7f } };
    for (const auto& row : rows)
    {
        CompressorProcessor comp;
        comp.prepare (48000.0);
        juce::AudioBuffer<float> b (2, 48000);
        const float level = dbToLinear (-18.0 + row.overDb);
        // A constant level with opposite signs in the two channels: a detector that summed them
        // would see silence.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), ch == 0 ? level : -level, 48000);
        comp.process (b, 0, 47000, compressor (-18.0f, row.ratio));
        const float last = comp.process (b, 47000, 1000, compressor (-18.0f, row.ratio));
        EXPECT_NEAR (last, row.reduction, 0.001f) << row.overDb << " dB over, ratio " << row.ratio;
        EXPECT_NEAR (b.getSample (0, 47999), level * dbToLinear (-row.reduction), 1e-4f);
    }
}

TEST (CompressorProcessor, SineSettlesAndMakeupApplies)
{
    CompressorProcessor comp;
    comp.prepare (48000.0);
    auto b = sine (2, 96000, 1000.0, 48000.0, dbToLinear (-12.0));
    float last = 0.0f;
    // Each block holds ten whole periods, so the reading is taken at the same phase. The settled
    // 4.48 sits just below the static 6 * 0.75 = 4.5.
    for (int start = 0; start < 96000; start += 480)
        last = comp.process (b, start, 480, compressor());
    EXPECT_NEAR (last, 4.48f, 0.05f);

    // Ratio 1 never reduces: only the makeup gain acts.
    CompressorProcessor flat;
    flat.prepare (48000.0);
    // At 48 samples per period the sine reaches 1 at sample 12, so the peak after makeup is the
    // gain itself, about 1.995.
    auto loud = sine (3, 4800, 1000.0, 48000.0, 1.0f);
    auto s = compressor (-40.0f, 1.0f);
    s.compMakeup = 6.0f;
    EXPECT_EQ (flat.process (loud, 0, 4800, s), 0.0f);
    for (int ch = 0; ch < 3; ++ch)  // every channel is gained
        EXPECT_NEAR (peak (loud, ch, 0, 4800), dbToLinear (6.0), 1e-4f) << ch;
}

TEST (CompressorProcessor, DeEsserSwitchesAndState)
{
    const auto input = sine (2, 48000, 9000.0, 48000.0, 0.5f);
    CompressorSettings s;
    s.deEssOn = true;
    s.deEssFreq = 3000.0f;
    s.deEssThreshold = -20.0f;
    s.deEssRange = 6.0f;

    CompressorProcessor unprepared;
    auto b = input;
    EXPECT_EQ (unprepared.process (b, 0, 48000, s), 0.0f);
    EXPECT_TRUE (sameBits (b, input));

    CompressorProcessor comp;
    comp.prepare (48000.0);
    EXPECT_EQ (comp.process (b, 0, 48000, s), 0.0f);   // de-esser alone reports nothing
    // 0.5 is about -6 dB and so 14 dB over the threshold, yet the cut stops at the 6 dB range.
    EXPECT_NEAR (comp.deEssReduction, 6.0f, 0.01f);  // the band above 3 kHz is cut by the range
    EXPECT_NEAR (peak (b, 0, 40000, 48000), 0.5f * dbToLinear (-6.0), 0.01f);
    EXPECT_EQ (comp.envelope, 0.0f);

    // A low tone passes the de-esser untouched (within the filter's split).
    CompressorProcessor low;
    low.prepare (48000.0);
    auto bass = sine (1, 48000, 100.0, 48000.0, 0.5f);
    low.process (bass, 0, 48000, s);
    EXPECT_LT (low.deEssReduction, 0.01f);

    // Out-of-range and non-finite settings are clamped or defaulted.
    s.deEssFreq = std::nanf ("");
    s.compOn = true;
    s.compRatio = HUGE_VALF;
    s.compAttack = std::nanf ("");
    b = input;
    const float r = comp.process (b, 0, 4800, s);
    EXPECT_TRUE (std::isfinite (r));
    EXPECT_EQ (comp.filterFreq, 6000.0);
    EXPECT_TRUE (allFinite (b));

    // A NaN sample clears the detector instead of poisoning it.
    b = input;
    b.setSample (0, 5, std::nanf (""));
    comp.process (b, 0, 4800, s);
    EXPECT_TRUE (std::isfinite (comp.envelope));
    EXPECT_TRUE (std::isfinite (comp.gainReduction));
    b = input;
    comp.process (b, 0, 4800, s);
    EXPECT_TRUE (allFinite (b));
}

TEST (LimiterProcessor, LookaheadDelaysAndLimits)
{
    // The lookahead is 1.5 ms rounded to samples: 44100 * 0.0015 = 66.15 gives 66. Zero, negative
    // and NaN rates give the 72 of 48000 Hz. The result is held to 8..512, so 2000 Hz gives 8
    // instead of 3.
    struct Rate { double rate; int lookahead; };
    for (const auto& r : { Rate { 44100, 66 }, Rate { 48000, 72 }, Rate { 96000, 144 }, Rate { 192000, 288 },
                           Rate { 0, 72 }, Rate { -5, 72 }, Rate { std::nan (""), 72 }, Rate { 1e7, 512 }, Rate { 2000, 8 } })
    {
        LimiterProcessor lim;
        lim.prepare (r.rate);
        EXPECT_EQ (lim.lookahead, r.lookahead) << r.rate;
        EXPECT_EQ ((int) lim.peaks.size(), r.lookahead + 1);
    }

    for (const auto& r : { Rate { 48000, 72 }, Rate { 44100, 66 } })
    {
        LimiterProcessor lim;
        lim.prepare (r.rate);
        auto b = impulse (2, 256, 0.1f);
        // 0.1 lies well below the threshold of about 0.708, so the gain stays exactly 1 and the
        // output is the shifted input, compared without tolerance.
        EXPECT_EQ (lim.process (b, 0, 256, limiter (-3.0f, -0.3f, 0.0f)), 0.0f);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ (b.getSample (1, i), i == r.lookahead ? 0.1f : 0.0f) << i;
    }

    {   // Threshold above the ceiling limits at the ceiling.
        LimiterProcessor lim;
        lim.prepare (48000.0);
        auto b = sine (2, 48000, 1000.0, 48000.0, 1.0f);
        // The 12 dB gain puts a full-scale sine 18 dB over the -6 dB ceiling, which replaces the
        // higher threshold. As an amplitude, -6 dB is just under 0.5012.
        const float reduction = lim.process (b, 0, 48000, limiter (0.0f, -6.0f, 12.0f));
        EXPECT_LE (peak (b, 0, 0, 48000), 0.5012f);
        EXPECT_GT (reduction, 17.0f);
    }
    {   // Off: untouched, and the next run starts from an empty line.
        LimiterProcessor lim;
        lim.prepare (48000.0);
        auto s = limiter (-3.0f, -0.3f, 0.0f);
        auto b = sine (2, 512, 1000.0, 48000.0, 0.5f);
        lim.process (b, 0, 512, s);
        s.limitOn = false;
        const auto copy = b;
        EXPECT_EQ (lim.process (b, 0, 512, s), 0.0f);
        EXPECT_TRUE (sameBits (b, copy));
        EXPECT_TRUE (lim.needsReset);
        s.limitOn = true;
        lim.process (b, 0, 512, s);
        // Exact silence for the 72 samples of lookahead: a line that was not emptied would first
        // play the tail of the earlier run.
        EXPECT_EQ (peak (b, 0, 0, 72), 0.0f);
    }
    {   // Unprepared, empty and odd buffers.
        LimiterProcessor lim;
        auto b = sine (2, 64, 1000.0, 48000.0, 0.5f);
        const auto copy = b;
        EXPECT_EQ (lim.process (b, 0, 64, limiter (-3.0f, -0.3f, 0.0f)), 0.0f);
        EXPECT_TRUE (sameBits (b, copy));
        lim.prepare (48000.0);
        juce::AudioBuffer<float> none (0, 64), six = sine (6, 300, 1000.0, 48000.0, 0.5f);
        lim.process (none, 0, 64, limiter (-3.0f, -0.3f, 0.0f));
        const auto sixCopy = six;
        lim.process (six, 0, 300, limiter (-3.0f, -0.3f, 0.0f));
        for (int ch = 2; ch < 6; ++ch)  // further channels are not delayed
            EXPECT_EQ (0, std::memcmp (six.getReadPointer (ch), sixCopy.getReadPointer (ch), 300 * sizeof (float)));
        EXPECT_EQ (six.getSample (0, 100), sixCopy.getSample (0, 28));
    }
}

TEST (LimiterProcessor, LoudSineStaysUnderTheCeiling)
{
    LimiterProcessor lim;
    lim.prepare (48000.0);
    auto b = sine (2, 96000, 1000.0, 48000.0, 1.0f);
    float reduction = 0.0f;
    for (int start = 0; start < 96000; start += 512)
        reduction = lim.process (b, start, std::min (512, 96000 - start), limiter (-3.0f, -0.3f, 6.0f));
    EXPECT_LE (peak (b, 0, 0, 96000), 0.9661f);
    // Once settled, the peak rests at the -3 dB threshold, about 0.708, and not at the ceiling: 6
    // dB of gain plus 3 dB down to the threshold make the 9 dB of reduction.
    EXPECT_NEAR (peak (b, 0, 96000 - 4800, 96000), 0.708f, 0.002f);
    EXPECT_NEAR (reduction, 9.0f, 0.1f);

    // NaN and infinite input: the state is cleared and later blocks are clean.
    auto bad = sine (2, 512, 1000.0, 48000.0, 1.0f);
    bad.setSample (0, 40, std::nanf (""));
    bad.setSample (1, 41, HUGE_VALF);
    lim.process (bad, 0, 512, limiter (-3.0f, -0.3f, 6.0f));
    EXPECT_TRUE (std::isfinite (lim.gain));
    auto next = sine (2, 512, 1000.0, 48000.0, 1.0f);
    lim.process (next, 0, 512, limiter (std::nanf (""), std::nanf (""), HUGE_VALF));
    EXPECT_TRUE (allFinite (next));
    EXPECT_LE (peak (next, 0, 0, 512), 1.0f);
}

namespace
{
    // The limiter exactly as its algorithm reads: every sample scans the
    // whole peak ring for its maximum.
    struct ScanLimiter
    {
        // The lookahead in samples. It must stay declared before the vectors, because members
        // initialise in declaration order and the vector sizes read it.
        int L;
        std::vector<float> left, right, peaks;
        int write = 0;
        // A negative inputGain means not set yet: the first process call starts at the wanted
        // gain, and later changes glide.
        float gain = 1.0f, inputGain = -1.0f;
        double rate;

        explicit ScanLimiter (double r) : L ((int) std::round (r * 0.0015)), left ((size_t) L + 1), right ((size_t) L + 1), peaks ((size_t) L + 1), rate (r) {}

        void process (juce::AudioBuffer<float>& b, const LimiterSettings& s)
        {
            const float Gi = (float) std::pow (10.0, s.limitGain / 20.0);
            const float C = (float) std::pow (10.0, s.limitCeiling / 20.0);
            const float Te = std::min ((float) std::pow (10.0, s.limitThreshold / 20.0), C);
            // The attack closes all but e^-4, about 2 percent, of a gap in L samples, so the gain
            // is nearly down when the peak that caused it leaves the delay.
            const float cA = (float) std::exp (-4.0 / L);
            const float cR = (float) std::exp (-1.0 / (rate * s.limitRelease / 1000.0));
            // Above K the output bends towards the ceiling. K + W equals C and tanh does not
            // exceed 1, so the ceiling holds even where the attack has not fully arrived; the
            // std::min below catches rounding.
            const float K = 0.98f * C, W = 0.02f * C;
            if (inputGain < 0.0f)
                inputGain = Gi;
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                inputGain += (Gi - inputGain) * 0.002f;
                const float v0 = b.getSample (0, i) * inputGain, v1 = b.getSample (1, i) * inputGain;
                left[(size_t) write] = v0;
                right[(size_t) write] = v1;
                peaks[(size_t) write] = std::max (std::abs (v0), std::abs (v1));
                const float m = *std::max_element (peaks.begin(), peaks.end());
                const float t = m > Te ? Te / m : 1.0f;
                gain += (t - gain) * (1.0f - (t < gain ? cA : cR));
                // Stepping first makes write point at the oldest entry, stored L samples ago. The
                // loop below reads it as the delayed output before the next round overwrites it.
                write = (write + 1) % (L + 1);
                for (int ch = 0; ch < 2; ++ch)
                {
                    float y = (ch == 0 ? left : right)[(size_t) write] * gain;
                    if (std::abs (y) > K)
                        y = (y < 0 ? -1.0f : 1.0f) * std::min (C, K + W * std::tanh ((std::abs (y) - K) / W));
                    b.setSample (ch, i, y);
                }
            }
        }
    };
}

TEST (LimiterProcessor, WindowMaximumEqualsAFullScan)
{
    for (double rate : { 44100.0, 192000.0 })
    {
        juce::Random random (5);
        juce::AudioBuffer<float> input (2, 30000);
        for (int i = 0; i < 30000; ++i)
        {
            // Bursts, decays and single spikes keep the window maximum moving.
            const float envelope = (i / 700) % 4 == 0 ? 1.5f : 0.2f * std::exp (-(float) (i % 700) / 150.0f);
            const float spike = random.nextInt (500) == 0 ? 3.0f : 0.0f;
            input.setSample (0, i, envelope * (random.nextFloat() * 2.0f - 1.0f) + spike);
            input.setSample (1, i, envelope * (random.nextFloat() * 2.0f - 1.0f));
        }
        const auto s = limiter (-6.0f, -1.0f, 3.0f);
        auto expected = input;
        ScanLimiter reference (rate);
        reference.process (expected, s);

        LimiterProcessor lim;
        lim.prepare (rate);
        auto b = input;
        // 333 has no common factor with the ring sizes 67 and 289, so block borders fall at
        // changing ring positions. The reference ran in one call, so a match also shows that block
        // size does not matter.
        for (int start = 0; start < 30000; start += 333)
            lim.process (b, start, std::min (333, 30000 - start), s);
        // Bits are compared, so the float casts and the order of operations in ScanLimiter are
        // part of the expectation.
        EXPECT_TRUE (sameBits (b, expected)) << rate;
    }
}
