// The effect units skip work over silence that cannot change what they give
// (silence through filters that hold still, clocks of lines that hold only
// +0), and the chorus and the pitch tracker run in vector lanes. All must
// give the bits of the full, plain computation.

#include "EffectTestUtil.h"
#include "effects/RackSettings.h"
#include "effects/dsp/ColorProcessor.h"
#include "effects/dsp/CompressorProcessor.h"
#include "effects/dsp/DspCommon.h"
#include "effects/dsp/EqProcessor.h"
#include "effects/dsp/FxProcessor.h"
#include "effects/dsp/GlitchProcessor.h"
#include "effects/dsp/Harmonizer.h"
#include "effects/dsp/LimiterProcessor.h"
#include "effects/dsp/SimdDispatch.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    // One bus rack with every device on, run in the engine's order.
    struct Rack
    {
        RackSettings settings;
        EqProcessor eq;
        ColorDevice color;
        CompressorProcessor compressor;
        FxProcessor fx;
        GlitchProcessor glitch;
        LimiterProcessor limiter;
        double rate;

        explicit Rack (double sampleRate, int reverbType) : rate (sampleRate)
        {
            auto& r = settings;
            r.eqOn = true;
            for (int p : { 0, 2, 4, 7 })
                r.eqPoints[(size_t) p].on = true;
            r.compOn = r.driveOn = r.limitOn = r.deEssOn = true;
            r.fx.on = r.fx.reverb.on = r.fx.delay.on = r.fx.chorus.on = r.fx.harmony.on = true;
            r.fx.reverb.type = reverbType;
            for (auto& v : r.fx.harmony.voices)
                v.on = true;
            r.color.ampOn = r.color.tapeOn = r.color.exciterOn = r.color.crushOn = true;
            r.glitchOn = true;
            r.glitchKind = 1;
            compressor.prepare (rate);
            compressor.reset();
            eq.reset();
            fx.prepare (rate);
            color.prepare (rate);
            glitch.prepare (rate);
            limiter.prepare (rate);
        }

        void process (juce::AudioBuffer<float>& b, int start, int n)
        {
            const juce::ScopedNoDenormals noDenormals;
            eq.process (b, start, n, true, settings.eqPoints, rate);
            color.process (b, start, n, settings.colorDeviceSettings());
            compressor.process (b, start, n, settings.compressorSettings());
            fx.process (b, start, n, settings.fx, 120.0);
            glitch.process (b, start, n, GlitchSettings::of (settings), 120.0);
            limiter.process (b, start, n, settings.limiterSettings());
        }
    };

    // Silence, a burst, a long silence (long enough for every tail to end
    // and the units to settle), a second burst and silence again.
    juce::AudioBuffer<float> burstsAndSilence (double rate)
    {
        const int n = (int) (rate * 70.0);
        juce::AudioBuffer<float> b (2, n);
        b.clear();
        for (const double at : { 0.5, 60.0 })
        {
            const int first = (int) (at * rate), length = (int) (0.4 * rate);
            for (int i = 0; i < length; ++i)
            {
                const float v = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate);
                b.setSample (0, first + i, v);
                b.setSample (1, first + i, -0.7f * v);
            }
        }
        return b;
    }

    juce::AudioBuffer<float> runRack (double rate, int reverbType, bool shortcuts, int block)
    {
        EffectDsp::silenceShortcuts = shortcuts;
        auto b = burstsAndSilence (rate);
        auto rack = std::make_unique<Rack> (rate, reverbType);
        for (int start = 0; start < b.getNumSamples(); start += block)
            rack->process (b, start, std::min (block, b.getNumSamples() - start));
        EffectDsp::silenceShortcuts = true;
        return b;
    }
}

// A whole rack over bursts and long silences: the same bits with the
// silence shortcuts as without them, for a plain reverb and the spring.
TEST (SilenceShortcuts, RackGivesTheFullComputationsBits)
{
    for (int reverbType : { 1, 3 })
    {
        SCOPED_TRACE (reverbType);
        const double rate = 4000.0;
        const auto full = runRack (rate, reverbType, false, 256);
        const auto skipping = runRack (rate, reverbType, true, 256);
        EXPECT_TRUE (EffectTest::sameBits (full, skipping));
        // The long silence ends silent: the shortcuts had silence to skip.
        EXPECT_EQ (skipping.getMagnitude (0, (int) (55.0 * rate), (int) (4.0 * rate)), 0.0f);
    }
}

// Once a never-sounding reverb has seen its silence held it only moves its
// clocks, and what follows still matches the full computation.
TEST (SilenceShortcuts, ReverbRemembersItsSilenceUntilSoundComes)
{
    FxProcessor fx;
    fx.prepare (48000.0);
    FxSettings s;
    s.reverb.on = true;
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    fx.process (silence, 0, 512, s, 120.0);
    EXPECT_TRUE (fx.reverb.silenceSeen);
    auto sound = EffectTest::sine (2, 512, 300.0, 48000.0, 0.5f);
    fx.process (sound, 0, 512, s, 120.0);
    EXPECT_FALSE (fx.reverb.silenceSeen);
    EXPECT_GT (sound.getMagnitude (0, 512), 0.0f);
}

// The chorus's vector chunks, its plain path and a sample-by-sample run give
// the same bits for every type, at a rate whose chunks are long and at one
// where they are a single sample, in mono and stereo, with silences.
TEST (SilenceShortcuts, ChorusChunksAndPathsGiveTheSampleBySampleBits)
{
    for (double rate : { 48000.0, 1500.0 })
        for (int type = 0; type < 3; ++type)
            for (int channels : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, type " << type << ", " << channels << " channels");
                FxSettings s;
                s.chorus.on = true;
                s.chorus.type = type;
                s.chorus.mix = 0.6f;
                auto input = EffectTest::sine (channels, 9000, 180.0, rate, 0.5f);
                for (int i = 3000; i < 6000; ++i)
                    for (int c = 0; c < channels; ++c)
                        input.setSample (c, i, 0.0f);

                const auto run = [&] (bool avx2, int block)
                {
                    SimdDispatch::avx2Allowed = avx2;
                    FxProcessor fx;
                    fx.prepare (rate);
                    juce::AudioBuffer<float> b (input);
                    for (int start = 0; start < b.getNumSamples(); start += block)
                        fx.process (b, start, std::min (block, b.getNumSamples() - start), s, 120.0);
                    SimdDispatch::avx2Allowed = true;
                    return b;
                };
                const auto single = run (false, 1);
                EXPECT_TRUE (EffectTest::sameBits (run (false, 256), single));
                if (SimdDispatch::avx2Present)
                    EXPECT_TRUE (EffectTest::sameBits (run (true, 256), single));
            }
}

// The pitch tracker's difference function, run lag beside lag in vector
// lanes (AVX2 and its SSE2 baseline), gives the bits of the plain double
// sum over the window for every lag, for a clean tone and a noisy one.
TEST (SilenceShortcuts, PitchTrackerLanesGiveThePlainDifferenceBits)
{
    for (bool avx2 : { false, true })
    {
        if (avx2 && ! SimdDispatch::avx2Present)
            continue;
        SimdDispatch::avx2Allowed = avx2;
        PitchTracker t;
        t.prepare (48000.0);
        juce::Random noise (7);
        int clean = 0, noisy = 0;
        for (int i = 0; i < 48000 && noisy < 4; ++i)
        {
            const bool withNoise = i > 24000;
            const float x = 0.5f * (float) std::sin (2.0 * EffectTest::pi * 196.0 * i / 48000.0)
                            + (withNoise ? 0.2f * (noise.nextFloat() - 0.5f) : 0.0f);
            if (! t.push (x))
                continue;
            // The first few analyses of each part of the signal are checked.
            if ((withNoise ? noisy++ : clean++) >= 4)
                continue;
            SCOPED_TRACE (testing::Message() << (avx2 ? "AVX2" : "baseline") << ", sample " << i);
            const int mask = (int) t.ring.size() - 1, newest = t.writeIndex - 1;
            const int K = std::min ((int) t.cmndf.size() - 2, t.maxLag);
            const auto y = [&] (int k) { return t.ring[(size_t) ((newest - k) & mask)]; };
            double running = 0.0;
            int differing = 0;
            for (int tau = 1; tau <= K; ++tau)
            {
                double d = 0.0;
                for (int k = 0; k < t.window; ++k)
                {
                    const double diff = (double) y (k) - (double) y (k + tau);
                    d += diff * diff;
                }
                running += d;
                const float expected = running > 1.0e-12 ? (float) (d * tau / running) : 1.0f;
                differing += std::memcmp (&expected, &t.cmndf[(size_t) tau], sizeof (float)) != 0;
            }
            EXPECT_EQ (differing, 0);
        }
        EXPECT_GE (clean, 4);
        EXPECT_EQ (noisy, 4);
        SimdDispatch::avx2Allowed = true;
    }
}

// A period refinement correlates lag beside lag in vector lanes: each lag's
// sums are the plain double sums in the same order, so the refined period
// has the bits of the plain search, short lags to the longest.
TEST (SilenceShortcuts, PeriodRefinementLanesGiveThePlainSearchBits)
{
    Harmonizer h;
    h.prepare (48000.0);
    juce::Random noise (3);
    for (int i = 0; i < (int) h.history.size(); ++i)
        h.history[(size_t) i] = 0.5f * (float) std::sin (2.0 * EffectTest::pi * 7.3 * i / 1000.0)
                                + 0.1f * (noise.nextFloat() - 0.5f);
    h.historyWrite = 1234;

    // The search as a plain loop over lags, each summing over the newest 1024.
    const auto plain = [&] (double P)
    {
        const int lo = std::max (2, (int) std::floor (0.96 * P)), hi = std::min ((int) std::ceil (1.04 * P), 7165);
        const int mask = (int) h.history.size() - 1, newest = h.historyWrite - 1;
        const auto y = [&] (int back) { return (double) h.history[(size_t) ((newest - back) & mask)]; };
        std::vector<double> r;
        int best = lo;
        for (int tau = lo; tau <= hi; ++tau)
        {
            double ab = 0.0, aa = 0.0, bb = 0.0;
            for (int k = 0; k < 1024; ++k)
            {
                ab += y (k) * y (k + tau);
                aa += y (k) * y (k);
                bb += y (k + tau) * y (k + tau);
            }
            r.push_back (ab / std::sqrt (std::max (aa * bb, 1.0e-12)));
            if (r.back() > r[(size_t) (best - lo)])
                best = tau;
        }
        const auto at = [&] (int tau) { return r[(size_t) (tau - lo)]; };
        if (at (best) < 0.6)
            return P;
        double delta = 0.0;
        if (best > lo && best < hi)
        {
            const double curve = at (best - 1) - 2.0 * at (best) + at (best + 1);
            if (std::abs (curve) > 1.0e-12)
                delta = std::clamp ((at (best - 1) - at (best + 1)) * 0.5 / curve, -0.5, 0.5);
        }
        return best + delta;
    };

    for (bool avx2 : { false, true })
    {
        if (avx2 && ! SimdDispatch::avx2Present)
            continue;
        SimdDispatch::avx2Allowed = avx2;
        // Periods of the tone and its multiples (found), off them (kept),
        // and ranges of 2 to 570 lags.
        for (double P : { 137.0, 273.9, 411.0, 60.0, 3.0, 6890.0 })
        {
            SCOPED_TRACE (testing::Message() << (avx2 ? "AVX2" : "baseline") << ", period " << P);
            const double expected = plain (P), refined = h.refinePeriod (P);
            EXPECT_EQ (std::memcmp (&expected, &refined, sizeof (double)), 0) << expected << " " << refined;
        }
        SimdDispatch::avx2Allowed = true;
    }
}

// The cycle wrap used by the table sines gives the bits of x - floor (x)
// for every kind of value, the edges of its short paths included.
TEST (SilenceShortcuts, CycleWrapGivesTheFloorFormsBits)
{
    const double values[] = { 0.0, -0.0, 0.25, std::nextafter (1.0, 0.0), 1.0, 1.75, std::nextafter (2.0, 0.0), 2.0,
                              -0.25, -1.0, -1.5, 1.0e9 + 0.5, -1.0e-300, 1.0e-300,
                              std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    for (double x : values)
    {
        const double expected = x - std::floor (x), wrapped = EffectDsp::wrapCycles (x);
        EXPECT_EQ (std::memcmp (&expected, &wrapped, sizeof (double)), 0) << x;
        if (std::isfinite (x))
            EXPECT_NEAR (EffectDsp::sinCycles (x), std::sin (2.0 * EffectTest::pi * expected), 1.0e-6) << x;
    }
}
