#include <gtest/gtest.h>

#include "audio/XyFilter.h"
#include "clips/AnalysisTestSupport.h"
#include "effects/EffectTestUtil.h"

#include <cmath>
#include <cstring>
#include <memory>

// The XY filter against scipy's bilinear transform of its analog prototypes,
// its slopes, crossfades and bypass.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int settle = 24000;   // samples for the wet fade-in to reach 1

    XyFilterSettings cleanFilter (int type, int poles, float x, float y)
    {
        XyFilterSettings s;
        s.on = true;
        s.type = type;
        s.poles = poles;
        s.cutoff = x;
        s.resonance = y;
        s.drive = 0.0f;
        s.mix = 1.0f;
        s.model = 0;
        return s;
    }

    // Impulse response of a filter whose wet fade-in has settled.
    std::vector<float> impulseResponse (const XyFilterSettings& s, int length)
    {
        XyFilterState state;
        XyFilter::prepare (state, rate);
        juce::AudioBuffer<float> b (1, settle + length);
        b.clear();
        b.setSample (0, settle, 1.0f);
        for (int start = 0; start < b.getNumSamples(); start += 512)
            XyFilter::process (state, b, start, std::min (512, b.getNumSamples() - start), s);
        return EffectTest::channel (b, 0, settle);
    }

    void run (XyFilterState& state, juce::AudioBuffer<float>& b, const XyFilterSettings& s, int from, int to)
    {
        for (int start = from; start < to; start += 256)
            XyFilter::process (state, b, start, std::min (256, to - start), s);
    }
}

TEST (XyFilter, CutoffTargetsAndLfoRates)
{
    for (const auto& [r, hz] : { std::pair { 44100.0, 19845.0 }, std::pair { 48000.0, 20000.0 } })
    {
        XyFilterState state;
        XyFilter::prepare (state, r);
        auto s = cleanFilter (0, 2, 1.0f, 0.2f);
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        XyFilter::process (state, b, 0, 64, s);
        EXPECT_NEAR (state.cutoff, hz, 1e-6) << r;
    }

    XyFilterSettings s;
    s.lfoSync = true;
    s.lfoRate = 0.5f;
    s.tempo = 120.0;
    EXPECT_NEAR (XyFilter::lfoRateHz (s), 2.0, 1e-12);
    s.tempo = 400.0;   // at most 300 BPM
    EXPECT_NEAR (XyFilter::lfoRateHz (s), 5.0, 1e-12);
    s.tempo = 0.0;     // not positive: 120 BPM
    EXPECT_NEAR (XyFilter::lfoRateHz (s), 2.0, 1e-12);
    s.lfoRate = 0.0f;  // 16 quarter notes at 120 BPM
    s.tempo = 120.0;
    EXPECT_NEAR (XyFilter::lfoRateHz (s), 0.125, 1e-12);
    s.lfoSync = false;
    EXPECT_NEAR (XyFilter::lfoRateHz (s), 0.05, 1e-12);
    s.lfoRate = 1.0f;
    EXPECT_NEAR (XyFilter::lfoRateHz (s), 20.0, 1e-9);

    // The running filter's LFO advances at that rate: a quarter second of a
    // 2 Hz LFO is half a cycle.
    XyFilterState state;
    XyFilter::prepare (state, rate);
    auto moving = cleanFilter (0, 2, 0.5f, 0.2f);
    moving.lfoOn = true;
    moving.lfoDepth = 0.5f;
    moving.lfoSync = true;
    moving.lfoRate = 0.5f;
    juce::AudioBuffer<float> b (2, 12000);
    b.clear();
    run (state, b, moving, 0, 12000);
    EXPECT_NEAR (state.lfoPhase, 0.5, 1e-9);
}

TEST (XyFilter, TwoPoleImpulseResponsesMatchScipyBilinear)
{
    if (! AnalysisTest::haveProgram ("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";

    const float x = 0.5f, y = 0.5f;   // about 632 Hz, damping 1 / (0.25 x 15 + 0.5)
    const double fc = 20.0 * std::pow (1000.0, 0.5);
    const double d = 1.0 / (0.25 * 15.0 + 0.5);
    constexpr int length = 1024;

    juce::String script;
    script << "import numpy as np\nfrom scipy import signal\n"
           << "fs=" << rate << "\nfc=" << juce::String (fc, 12) << "\nd=" << juce::String (d, 12) << "\n"
           << "wc=2*fs*np.tan(np.pi*fc/fs)\n"
           << "protos=[([wc*wc],[1,d*wc,wc*wc]),([1,0,0],[1,d*wc,wc*wc]),([d*wc,0],[1,d*wc,wc*wc]),([1,0,wc*wc],[1,d*wc,wc*wc])]\n"
           << "imp=np.zeros(" << length << "); imp[0]=1\n"
           << "for b,a in protos:\n"
           << "    bz,az=signal.bilinear(b,a,fs)\n"
           << "    print(' '.join('%.12e'%v for v in signal.lfilter(bz,az,imp)))\n";
    bool ok = false;
    const auto out = AnalysisTest::python (script, &ok);
    ASSERT_TRUE (ok) << out;
    auto lines = juce::StringArray::fromLines (out.trim());
    ASSERT_EQ (lines.size(), 4) << out;

    for (int type = 0; type < 4; ++type)
    {
        const auto ours = impulseResponse (cleanFilter (type, 2, x, y), length);
        auto reference = juce::StringArray::fromTokens (lines[type], " ", "");
        ASSERT_EQ (reference.size(), length);
        double worst = 0.0;
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs ((double) ours[(size_t) i] - reference[i].getDoubleValue()));
        EXPECT_LT (worst, 1e-6) << "type " << type;
    }
}

TEST (XyFilter, LowPassSlopesPerPoleCount)
{
    // Cutoff 200 Hz (x = 1/3), no resonance; slope between 1.6 and 3.2 kHz.
    const double expected[] = { 6.0, 12.0, 18.0, 24.0 };
    for (int poles = 1; poles <= 4; ++poles)
    {
        const auto ir = impulseResponse (cleanFilter (0, poles, 1.0f / 3.0f, 0.0f), 16384);
        const double slope = EffectTest::dftDb (ir, 1600.0, rate) - EffectTest::dftDb (ir, 3200.0, rate);
        EXPECT_NEAR (slope, expected[poles - 1], 1.0) << poles << " poles";
        // At the cutoff the response stands well above the stop band.
        EXPECT_GT (EffectTest::dftDb (ir, 100.0, rate), -6.0 * poles) << poles;
    }

    // High pass mirrors it; band pass and notch are the same with three and four poles.
    const auto hp3 = impulseResponse (cleanFilter (1, 3, 0.6f, 0.0f), 16384);
    const double hpSlope = EffectTest::dftDb (hp3, 200.0, rate) - EffectTest::dftDb (hp3, 100.0, rate);
    EXPECT_NEAR (hpSlope, 18.0, 1.0);
    for (int type : { 2, 3 })
        EXPECT_EQ (impulseResponse (cleanFilter (type, 3, 0.5f, 0.4f), 4096), impulseResponse (cleanFilter (type, 4, 0.5f, 0.4f), 4096)) << type;
}

TEST (XyFilter, ConfigurationChangeCrossfadesFromTheOldFilter)
{
    // The first sample after a change is the old configuration's output; the
    // new one takes over within 20 ms (960 samples).
    const auto input = EffectTest::noise (2, 8192, 7);
    const auto before = cleanFilter (0, 3, 0.5f, 0.6f);
    for (const auto& after : { cleanFilter (1, 3, 0.5f, 0.6f), cleanFilter (0, 4, 0.5f, 0.6f), cleanFilter (0, 1, 0.5f, 0.6f) })
    {
        auto tube = after;
        tube.model = 3;   // a model change too
        for (const auto& next : { after, tube })
        {
            XyFilterState kept, switched;
            XyFilter::prepare (kept, rate);
            XyFilter::prepare (switched, rate);
            auto a = input, b = input;
            run (kept, a, before, 0, 4096 + 1);
            run (switched, b, before, 0, 4096);
            XyFilter::process (switched, b, 4096, 1, next);
            EXPECT_EQ (a.getSample (0, 4096), b.getSample (0, 4096));
            EXPECT_EQ (a.getSample (1, 4096), b.getSample (1, 4096));
            EXPECT_EQ (switched.fadeRemaining, 959);

            run (switched, b, next, 4097, 4096 + 960);
            EXPECT_EQ (switched.fadeRemaining, 0);
            EXPECT_TRUE (EffectTest::allFinite (b));
        }
    }
}

TEST (XyFilter, BypassAndChannels)
{
    const auto input = EffectTest::noise (2, 4096, 3);
    auto s = cleanFilter (0, 4, 0.3f, 0.9f);
    s.drive = 0.7f;
    s.model = 1;

    for (float mix : { 0.00005f, 0.0f })
    {
        XyFilterState state;
        XyFilter::prepare (state, rate);
        s.mix = mix;
        auto b = input;
        run (state, b, s, 0, 4096);
        EXPECT_TRUE (EffectTest::sameBits (b, input)) << mix;
    }
    s.mix = 1.0f;
    s.on = false;
    {
        XyFilterState state;
        XyFilter::prepare (state, rate);
        auto b = input;
        run (state, b, s, 0, 4096);
        EXPECT_TRUE (EffectTest::sameBits (b, input));
    }

    // Switched off, the filter fades out and then leaves the audio alone.
    s.on = true;
    {
        XyFilterState state;
        XyFilter::prepare (state, rate);
        auto b = input;
        run (state, b, s, 0, 4096);
        auto off = s;
        off.on = false;
        juce::AudioBuffer<float> tail = input;
        for (int k = 0; k < 4; ++k)
            run (state, tail, off, 0, 4096);
        EXPECT_EQ (state.wet, 0.0);
        auto again = input;
        run (state, again, off, 0, 4096);
        EXPECT_TRUE (EffectTest::sameBits (again, input));
    }

    // A one-channel buffer is filtered on that channel as channel 0 of a pair.
    {
        XyFilterState mono, stereo;
        XyFilter::prepare (mono, rate);
        XyFilter::prepare (stereo, rate);
        juce::AudioBuffer<float> one (1, 4096);
        one.copyFrom (0, 0, input, 0, 0, 4096);
        auto two = input;
        run (mono, one, s, 0, 4096);
        run (stereo, two, s, 0, 4096);
        EXPECT_EQ (0, std::memcmp (one.getReadPointer (0), two.getReadPointer (0), sizeof (float) * 4096));
        EXPECT_GT (std::abs (one.getSample (0, 4000) - input.getSample (0, 4000)), 0.0f);
    }
}

TEST (XyFilter, SampleStepDriveAndDigitalHold)
{
    const double g = std::tan (3.14159265358979 * 1000.0 / rate);
    auto step = [&] (XyFilterMemory& m, int model, bool take, int hold, double x, float drive, float makeUp)
    {
        return xyFilterSample (m, 0, 2, 0, model, take, hold, x, drive, makeUp, g, 1.2, std::sqrt (2.0),
                               g / (1.0 + g), 0.5, 0.998, 16.0);
    };

    // Clean at drive 1: no saturation and no make-up gain, so the filter is linear.
    XyFilterMemory a, b, c;
    for (int i = 0; i < 64; ++i)
    {
        const double x = std::sin (0.1 * i);
        const double ya = step (a, 0, false, 0, 3.0 * x, 1.0f, 0.5f);
        const double yb = step (b, 0, false, 0, x, 1.0f, 1.0f);
        EXPECT_NEAR (ya, 3.0 * yb, 1e-12) << i;
        // Drive 2 saturates.
        const double yc = step (c, 0, false, 0, 3.0 * x, 2.0f, 1.0f);
        if (i > 20)
            EXPECT_LT (std::abs (yc), 2.0) << i;
    }

    // Digital with hold length 1 quantises every sample to 1/16 steps.
    XyFilterMemory d;
    double last = 99.0;
    int changes = 0;
    for (int i = 0; i < 200; ++i)
    {
        const double y = step (d, 4, false, 1, 0.9 * std::sin (0.05 * i), 1.0f, 1.0f);
        EXPECT_EQ (y * 16.0, std::round (y * 16.0)) << i;
        changes += y != last ? 1 : 0;
        last = y;
    }
    EXPECT_GT (changes, 20);

    // With a longer hold and no take flag the held value comes back unchanged.
    const double held = d.held[0];
    EXPECT_EQ (step (d, 4, false, 4, 0.123, 1.0f, 1.0f), held);
}

TEST (XyFilter, BadInput)
{
    // Rates of 1000 Hz or less work as 48000 Hz.
    XyFilterState state;
    XyFilter::prepare (state, 1000.0);
    EXPECT_EQ (state.sampleRate, 48000.0);

    // A non-finite sample is taken as 0: the output matches a zero there and
    // the state stays finite.
    for (int model = 0; model <= 4; ++model)
    {
        auto s = cleanFilter (model % 4, 1 + model % 4, 0.6f, 0.95f);
        s.model = model;
        s.drive = 0.5f;
        s.lfoOn = true;
        s.lfoDepth = 1.0f;
        s.lfoShape = model % 4;
        auto bad = EffectTest::noise (2, 4096, 11), zero = bad;
        for (int i : { 100, 2000 })
            for (int ch = 0; ch < 2; ++ch)
            {
                bad.setSample (ch, i, ch == 0 ? NAN : INFINITY);
                zero.setSample (ch, i, 0.0f);
            }
        XyFilterState sa, sb;
        XyFilter::prepare (sa, rate);
        XyFilter::prepare (sb, rate);
        sa.random.setSeed (5);
        sb.random.setSeed (5);
        run (sa, bad, s, 0, 4096);
        run (sb, zero, s, 0, 4096);
        EXPECT_TRUE (EffectTest::sameBits (bad, zero)) << model;
        EXPECT_TRUE (EffectTest::allFinite (bad)) << model;
    }

    // n < 1, no channel, non-finite settings.
    juce::AudioBuffer<float> empty;
    XyFilter::process (state, empty, 0, 64, cleanFilter (0, 2, 0.5f, 0.5f));
    auto b = EffectTest::noise (2, 64, 1);
    const auto copy = b;
    XyFilter::process (state, b, 0, 0, cleanFilter (0, 2, 0.5f, 0.5f));
    EXPECT_TRUE (EffectTest::sameBits (b, copy));
    auto weird = cleanFilter (7, 9, NAN, INFINITY);
    weird.drive = NAN;
    weird.lfoOn = true;
    weird.lfoDepth = NAN;
    weird.lfoRate = INFINITY;
    weird.lfoSync = true;
    weird.tempo = NAN;
    run (state, b, weird, 0, 64);
    EXPECT_TRUE (EffectTest::allFinite (b));
}

TEST (EngineUnits, AudioThreadNeverAllocates)
{
    // The XY filter, Auto-Tune, vocoder and sample arpeggiator run (with their
    // resets) while another thread hands over settings.
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/engine_units_alloc_check");
    ASSERT_TRUE (tool.existsAsFile());
    bool ok = false;
    const auto out = AnalysisTest::run ({ tool.getFullPathName(), "300" }, &ok);
    EXPECT_TRUE (ok) << out;
    EXPECT_TRUE (out.contains ("allocations 0")) << out;
}
