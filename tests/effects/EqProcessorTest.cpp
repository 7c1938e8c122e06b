/*
 * Checks the equaliser at three levels: the filter coefficients designed for a point, the summed
 * response in dB, and the processor that runs audio through the filters. Expected values come from
 * filter theory, from measuring an impulse response, or from a plain reference loop. An
 * EqProcessor carries its filter memory, z1 and z2, from one process call to the next, so tests
 * that need silence at the start build a new one. Points that are off take no part in the response
 * or in the audio.
 */
#include <gtest/gtest.h>
#include "EffectTestUtil.h"
#include "effects/dsp/EqProcessor.h"

using namespace EffectTest;

namespace
{
    // Builds a point that is switched on. The shapes as these tests use them: 0 bell, 1 notch, 2
    // low cut, 3 high cut, 4 low shelf, 5 high shelf.
    EqPoint point (int shape, float freq, float gain, float q, int slope = 12)
    {
        return { true, shape, freq, gain, q, slope };
    }

    EqPointArray onePoint (const EqPoint& p, int index = 3)
    {
        // The default points filter nothing, so whatever is measured through this set belongs to
        // the one point placed in it.
        auto points = defaultEqPoints();
        points[(size_t) index] = p;
        return points;
    }

    std::vector<float> impulseResponse (const EqPointArray& points, double rate, int length)
    {
        auto b = impulse (1, length);
        // A new processor has empty memory, so the output is the pure impulse response, with
        // nothing left over from earlier audio.
        EqProcessor eq;
        eq.process (b, 0, length, true, points, rate);
        return channel (b, 0);
    }

    bool sameCoefficients (const EqCoefficients& a, const EqCoefficients& b)
    {
        // Exact comparison on purpose: it is used where two settings must be limited to the same
        // values before the design starts, after which the arithmetic is identical.
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    }
}

TEST (EqDesign, BellMatchesGainAtCentreDcAndNyquist)
{
    const auto bell = point (0, 1000.0f, 12.0f, 0.7f);
    EXPECT_NEAR (pointDb (bell, 1000.0, 48000.0), 12.0, 0.005);
    EXPECT_NEAR (pointDb (bell, 0.0, 48000.0), 0.0, 1e-4);
    const auto h = impulseResponse (onePoint (bell), 48000.0, 48000);
    // The sum of an impulse response is the gain at 0 Hz; 1.0 means 0 dB.
    double sum = 0.0;
    for (float v : h)
        sum += v;
    EXPECT_NEAR (sum, 1.0, 1e-4);

    // Near the top of the band the bell keeps the analog shape: 4.33 dB at
    // Nyquist for a +12 dB bell at 10 kHz, read from the processed impulse.
    const auto high = impulseResponse (onePoint (point (0, 10000.0f, 12.0f, 0.7f)), 48000.0, 8192);
    // Summing with alternating signs gives the gain at half the sample rate. 4.33 dB is a factor
    // of about 1.65. A plain bilinear bell would fall back to 0 dB there, so this check guards the
    // corrected shape.
    double nyquist = 0.0;
    for (size_t n = 0; n < high.size(); ++n)
        nyquist += (n % 2 == 0 ? 1.0 : -1.0) * high[n];
    EXPECT_NEAR (20.0 * std::log10 (std::abs (nyquist)), 4.33, 0.05);
    EXPECT_NEAR (pointDb (point (0, 10000.0f, 12.0f, 0.7f), 10000.0, 48000.0), 12.0, 0.01);

    // A 0 dB bell is transparent at any frequency and Q.
    for (float f : { 30.0f, 1000.0f, 19000.0f })
        for (float q : { 0.2f, 1.0f, 12.0f })
        {
            const auto c = eqPointCoefficients (point (0, f, 0.0f, q), 44100.0);
            // With b0 at 1, b1 equal to a1 and b2 equal to a2, numerator and denominator cancel
            // and the filter passes its input.
            EXPECT_NEAR (c.b0, 1.0f, 1e-6f);
            EXPECT_NEAR (c.b1, c.a1, 1e-6f);
            EXPECT_NEAR (c.b2, c.a2, 1e-6f);
        }
}

TEST (EqDesign, CutsCascadeButterworthSections)
{
    // Expected levels one octave below the corner, from the Butterworth formula -10 log10 (1 +
    // 2^(2n)) with order n = slope / 6. For 12 dB, n is 2 and the level is -10 log10 (17) =
    // -12.30; for 96 dB, n is 16 and it is -96.33. At the corner itself every order gives -3.01
    // dB.
    struct Row { int slope; double at50; };
    const Row rows[] = { { 12, -12.30 }, { 24, -24.10 }, { 96, -96.33 } };
    for (const auto& row : rows)
    {
        const auto cut = point (2, 100.0f, 0.0f, 0.7071f, row.slope);
        EXPECT_NEAR (pointDb (cut, 100.0, 48000.0), -3.01, 0.01) << row.slope;
        EXPECT_NEAR (pointDb (cut, 50.0, 48000.0), row.at50, 0.01) << row.slope;
        if (row.slope < 96)
            EXPECT_NEAR (dftDb (impulseResponse (onePoint (cut), 48000.0, 1 << 16), 50.0, 48000.0), row.at50, 0.1);
    }

    // The section Qs: each section equals a 12 dB cut designed at that Q.
    struct Qs { int slope; std::vector<float> q; };
    const Qs qs[] = { { 24, { 1.3066f, 0.5412f } },
                      { 96, { 5.1011f, 1.7224f, 1.0607f, 0.7882f, 0.6468f, 0.5669f, 0.5225f, 0.5024f } } };
    for (const auto& row : qs)
        for (int shape : { 2, 3 })
        {
            // Eight is the largest number of sections a point can have: 96 / 12.
            EqCoefficients s[8];
            // The q of 2.0 passed here must have no effect, since these slopes use the Q table.
            // The assertion also stops the test before the loop could read sections that were not
            // filled.
            ASSERT_EQ (eqPointSections (point (shape, 300.0f, 0.0f, 2.0f, row.slope), 48000.0, s), (int) row.q.size());
            for (size_t k = 0; k < row.q.size(); ++k)
            {
                // eqPointCoefficients designs at the q it is given, even 5.1011. The cap at 0.7071
                // checked further down for a single 12 dB cut is therefore not applied here. Only
                // a1 and a2 are compared, because they hold the poles, which is what Q sets.
                const auto single = eqPointCoefficients (point (shape, 300.0f, 0.0f, row.q[k]), 48000.0);
                EXPECT_NEAR (s[k].a1, single.a1, 2e-4f) << row.slope << " section " << k;
                EXPECT_NEAR (s[k].a2, single.a2, 2e-4f) << row.slope << " section " << k;
            }
        }

    EqCoefficients s[8];
    // Odd slopes still give a usable count: 30 gets the two sections of a 24 dB cut, 200 is held
    // to eight, -5 is raised to one. A bell has one section whatever its slope says.
    EXPECT_EQ (eqPointSections (point (2, 100.0f, 0.0f, 0.7f, 30), 48000.0, s), 2);
    EXPECT_EQ (eqPointSections (point (2, 100.0f, 0.0f, 0.7f, 200), 48000.0, s), 8);
    EXPECT_EQ (eqPointSections (point (3, 100.0f, 0.0f, 0.7f, -5), 48000.0, s), 1);
    EXPECT_EQ (eqPointSections (point (0, 100.0f, 0.0f, 0.7f, 96), 48000.0, s), 1);

    // A single 12 dB cut never peaks: q 4 sounds as q 0.7071; q 0.35 softens the knee.
    EXPECT_NEAR (pointDb (point (2, 100.0f, 0.0f, 4.0f), 100.0, 48000.0), -3.01, 0.01);
    EXPECT_LT (pointDb (point (2, 100.0f, 0.0f, 0.35f), 100.0, 48000.0), -5.0);

    // The gain of a cut sets the level of what passes it; a notch ignores it.
    EXPECT_NEAR (std::pow (10.0, pointDb (point (2, 100.0f, -12.0f, 0.7f, 24), 8000.0, 48000.0) / 20.0), 0.2512, 5e-4);
    EXPECT_NEAR (std::pow (10.0, pointDb (point (3, 8000.0f, 12.0f, 0.7f), 100.0, 48000.0) / 20.0), 3.981, 4e-3);
    EXPECT_TRUE (sameCoefficients (eqPointCoefficients (point (1, 700.0f, 9.0f, 2.0f), 48000.0),
                                   eqPointCoefficients (point (1, 700.0f, -3.0f, 2.0f), 48000.0)));
    EXPECT_LT (pointDb (point (1, 700.0f, 0.0f, 2.0f), 700.0, 48000.0), -60.0);
}

TEST (EqDesign, ConditioningOfRatesFrequenciesAndShapes)
{
    // The frequency is held to 0.45 of the sample rate: 0.45 * 44100 = 19845, so 20000 Hz designs
    // the same filter as 19845. At 48000 the limit is 21600 and 20000 passes untouched.
    const auto top = point (0, 20000.0f, 6.0f, 1.0f);
    EXPECT_TRUE (sameCoefficients (eqPointCoefficients (top, 44100.0), eqPointCoefficients (point (0, 19845.0f, 6.0f, 1.0f), 44100.0)));
    // Rates that are too low, negative or not finite are replaced by 48000, so each must design
    // exactly what 48000 does.
    for (double bad : { 1000.0, 0.0, -44100.0, std::nan (""), HUGE_VAL })
        EXPECT_TRUE (sameCoefficients (eqPointCoefficients (top, bad), eqPointCoefficients (top, 48000.0))) << bad;
    // Shape numbers outside 0 to 5 go to the nearest end: 9 acts as 5 and -1 as 0.
    EXPECT_TRUE (sameCoefficients (eqPointCoefficients (point (9, 500.0f, 6.0f, 1.0f), 48000.0),
                                   eqPointCoefficients (point (5, 500.0f, 6.0f, 1.0f), 48000.0)));
    EXPECT_TRUE (sameCoefficients (eqPointCoefficients (point (-1, 500.0f, 6.0f, 1.0f), 48000.0),
                                   eqPointCoefficients (point (0, 500.0f, 6.0f, 1.0f), 48000.0)));
    // Shelf slope: q 0.35 gives S 0.5; every q from 0.7 up gives S 1.
    EXPECT_TRUE (sameCoefficients (eqPointCoefficients (point (4, 500.0f, 6.0f, 2.0f), 48000.0),
                                   eqPointCoefficients (point (4, 500.0f, 6.0f, 0.7f), 48000.0)));
    EXPECT_FALSE (sameCoefficients (eqPointCoefficients (point (4, 500.0f, 6.0f, 0.35f), 48000.0),
                                    eqPointCoefficients (point (4, 500.0f, 6.0f, 0.7f), 48000.0)));
    EXPECT_NEAR (pointDb (point (4, 500.0f, 6.0f, 0.7f), 10.0, 48000.0), 6.0, 0.01);
    EXPECT_NEAR (pointDb (point (5, 500.0f, -6.0f, 0.7f), 20000.0, 48000.0), -6.0, 0.05);

    // Settings that are not numbers design the point's defaults.
    EqPoint bad = point (0, std::nanf (""), std::nanf (""), std::nanf (""));
    auto points = onePoint (bad, 3);
    double response[5];
    eqResponseDb (true, points, 48000.0, response, 5);
    for (double v : response)
        EXPECT_NEAR (v, 0.0, 1e-4);  // 0 dB bell at 1000 Hz
}

TEST (EqResponse, AgreesWithTheSectionsAndTheSwitches)
{
    // The set mixes cuts of several sections, a bell and a shelf, and switches one point off, so a
    // section left out or a disabled point counted would show in the sum.
    auto points = defaultEqPoints();
    points[0] = point (2, 80.0f, 0.0f, 0.7f, 24);
    points[2] = point (0, 400.0f, -6.0f, 2.0f);
    points[5] = point (5, 6000.0f, 4.0f, 0.7f);
    points[7] = point (3, 15000.0f, 0.0f, 0.7f, 96);
    points[4].on = false;

    constexpr int count = 64;
    double db[count];
    eqResponseDb (true, points, 48000.0, db, count);
    for (int i = 0; i < count; ++i)
    {
        // The response is sampled at equal ratios from 20 Hz (i = 0) to 20000 Hz (i = 63, where
        // the power is 1000). The cap just below half the rate is 23995 Hz here and does not come
        // into play.
        const double f = std::min (0.4999 * 48000.0, 20.0 * std::pow (1000.0, i / 63.0));
        double expected = 0.0;
        // The points run in series, so their gains multiply and their dB values add.
        for (const auto& p : points)
            if (p.on)
                expected += pointDb (p, f, 48000.0);
        EXPECT_NEAR (db[i], expected, 1e-6) << f;
    }

    eqResponseDb (false, points, 48000.0, db, count);
    for (double v : db)
        EXPECT_EQ (v, 0.0);
    // The 99 makes a missing write visible. With a single value there is no span to divide by
    // count - 1, and the result has to be the level at 20 Hz.
    double one = 99.0;
    eqResponseDb (true, points, 48000.0, &one, 1);
    double at20 = 0.0;
    for (const auto& p : points)
        if (p.on)
            at20 += pointDb (p, 20.0, 48000.0);
    EXPECT_NEAR (one, at20, 1e-6);
    eqResponseDb (true, points, 48000.0, &one, 0);  // writes nothing, no crash
}

TEST (EqProcessing, SwitchesChannelsAndMemory)
{
    auto points = defaultEqPoints();
    points[1] = point (0, 1000.0f, 9.0f, 1.0f);
    const auto input = sine (6, 512, 1000.0, 48000.0, 0.5f);

    {   // Off in either way: bit-identical buffer, memory untouched.
        EqProcessor eq;
        // A planted value in the memory of point 1: it must survive both calls, the one with the
        // main switch off and the one with no point on. Clearing or filtering would change it.
        eq.z1[1][0][0] = 0.25f;
        auto b = input;
        eq.process (b, 0, 512, false, points, 48000.0);
        eq.process (b, 0, 512, true, defaultEqPoints(), 48000.0);
        EXPECT_TRUE (sameBits (b, input));
        EXPECT_EQ (eq.z1[1][0][0], 0.25f);
        EXPECT_EQ (eq.z2[1][0][0], 0.0f);
    }
    {   // Only channels 0 and 1 of six change, and both the same way.
        EqProcessor eq;
        auto b = input;
        eq.process (b, 0, 512, true, points, 48000.0);
        for (int ch = 2; ch < 6; ++ch)
            EXPECT_EQ (0, std::memcmp (b.getReadPointer (ch), input.getReadPointer (ch), 512 * sizeof (float))) << ch;
        EXPECT_EQ (0, std::memcmp (b.getReadPointer (0), b.getReadPointer (1), 512 * sizeof (float)));
        // +9 dB is a factor of 2.82, so the 0.5 sine should approach 1.41. Reading from sample 256
        // skips the filter's settling, and the limit of 1.25 leaves some margin.
        EXPECT_GT (peak (b, 0, 256, 512), 0.5f * 2.5f);
    }
    {   // A mono buffer uses only the channel-0 memory.
        EqProcessor eq;
        juce::AudioBuffer<float> mono (1, 64);
        mono.clear();
        mono.setSample (0, 0, 1.0f);
        eq.process (mono, 0, 64, true, points, 48000.0);
        // The memory is indexed by point, channel and section, in that order.
        EXPECT_NE (eq.z1[1][0][0], 0.0f);
        EXPECT_EQ (eq.z1[1][1][0], 0.0f);
    }
    {   // Empty buffers and out-of-range ranges do nothing harmful.
        EqProcessor eq;
        juce::AudioBuffer<float> none (0, 16), empty (2, 0);
        eq.process (none, 0, 16, true, points, 48000.0);
        eq.process (empty, 0, 16, true, points, 48000.0);
        auto b = input;
        eq.process (b, 500, 100, true, points, 48000.0);  // clipped to 12 samples
        // This range ends before the buffer begins, so no sample may be touched.
        eq.process (b, -10, 5, true, points, 48000.0);
        EXPECT_EQ (0, std::memcmp (b.getReadPointer (0), input.getReadPointer (0), 500 * sizeof (float)));
    }
    {   // A NaN sample does not leave the memory poisoned.
        EqProcessor eq;
        auto b = input;
        // A recursive filter feeds its output back, so without a reset a single NaN or infinity
        // would spoil every later sample. The damaged block itself is not checked, only the one
        // after it and the memory.
        b.setSample (0, 100, std::nanf (""));
        b.setSample (1, 100, HUGE_VALF);
        eq.process (b, 0, 512, true, points, 48000.0);
        auto next = input;
        eq.process (next, 0, 512, true, points, 48000.0);
        EXPECT_TRUE (allFinite (next));
        for (float v : eq.z1[1][0])
            EXPECT_TRUE (std::isfinite (v));
    }
}

TEST (EqProcessing, EqualsTheSampleBySampleChain)
{
    // The processor runs sections in groups; every sample must still come
    // out exactly as from the plain chain, point by point, section by section.
    const auto reference = [] (juce::AudioBuffer<float>& b, const EqPointArray& points, double rate, float (&z1)[8][2][8], float (&z2)[8][2][8])
    {
        EqCoefficients s[8][8];
        int n[8] {};
        // Counts start at zero, so a point that is off contributes no sections and its
        // uninitialised coefficients are not read.
        for (int p = 0; p < 8; ++p)
            if (points[(size_t) p].on)
                n[p] = eqPointSections (points[(size_t) p], rate, s[p]);
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int ch = 0; ch < std::min (2, b.getNumChannels()); ++ch)
            {
                float x = b.getSample (ch, i);
                for (int p = 0; p < 8; ++p)
                    for (int k = 0; k < n[p]; ++k)
                    {
                        const auto& c = s[p][k];
                        const float y = c.b0 * x + z1[p][ch][k];
                        // Has to run before z2 is updated: it needs z2 from the previous sample.
                        // The output y then becomes the next section's input.
                        z1[p][ch][k] = z2[p][ch][k] + c.b1 * x - c.a1 * y;
                        z2[p][ch][k] = c.b2 * x - c.a2 * y;
                        x = y;
                    }
                b.setSample (ch, i, x);
            }
    };

    // Section counts grow from 1 to 4, 13 and over twenty, to reach both full and partly filled
    // groups. push_back stores a copy, so later edits to p leave the earlier setups alone.
    std::vector<EqPointArray> setups;
    {
        auto p = defaultEqPoints();
        p[5] = point (0, 3000.0f, 4.0f, 2.0f);
        setups.push_back (p);  // one section
        p[0] = point (2, 50.0f, -3.0f, 0.7f, 24);
        p[2] = point (4, 200.0f, 3.0f, 0.5f);
        setups.push_back (p);  // four sections
        p[7] = point (3, 12000.0f, 0.0f, 0.7f, 96);
        p[6] = point (1, 6000.0f, 0.0f, 5.0f);
        setups.push_back (p);  // thirteen
        for (auto& q : p)
            q.on = true;
        p[1].shape = 2;
        p[1].slope = 96;
        setups.push_back (p);
    }
    for (int channels : { 1, 2 })
        for (size_t k = 0; k < setups.size(); ++k)
        {
            const auto input = sine (channels, 3000, 700.0, 44100.0, 0.6f);
            auto expected = input, actual = input;
            float z1[8][2][8] {}, z2[8][2][8] {};
            reference (expected, setups[k], 44100.0, z1, z2);
            EqProcessor eq;
            // The reference runs the 3000 samples in one go and the processor in two calls, so the
            // comparison also proves that memory carries over the block border.
            eq.process (actual, 0, 1000, true, setups[k], 44100.0);
            eq.process (actual, 1000, 2000, true, setups[k], 44100.0);
            // Bit equality leaves no room for reordered or fused arithmetic in the grouped code.
            // Comparing z1 and z2 as well catches a difference that has not reached the output
            // yet.
            EXPECT_TRUE (sameBits (actual, expected)) << channels << " channels, setup " << k;
            EXPECT_EQ (0, std::memcmp (z1, eq.z1, sizeof (z1)));
            EXPECT_EQ (0, std::memcmp (z2, eq.z2, sizeof (z2)));
        }
}
