/*
 * Feeds tones of known frequency to two pitch readers and compares the answers with the frequency
 * put in. The wavelet tracker is stateful: init sets its frame size and clears its history,
 * rawPitch reads one frame, and track passes such readings through the smoothing that smooth
 * applies to bare numbers. The autocorrelation reader keeps nothing between calls here and takes
 * its range and rate as arguments. In both, 0.0 means no pitch, while a held pitch of -1.0 means
 * the tracker remembers none.
 */
#include <gtest/gtest.h>

#include "clips/AnalysisTestSupport.h"
#include "clips/MainHelpersAnalysis.h"

#include <limits>

using namespace AnalysisTest;

namespace
{
    // rawPitch and track receive a bare pointer, so n must be at least the tracker's sampleCount.
    // The default 4096 samples hold about ten periods of 110 Hz at 44.1 kHz.
    std::vector<double> sineFrame (double hz, int n = 4096, double rate = 44100.0)
    {
        std::vector<double> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = 0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        return x;
    }

    // A negative count stands for the whole buffer, without subtracting start, so a nonzero start
    // needs an explicit count. Tests of a negative count must therefore call the reader directly.
    double autocorrelationPitch (const juce::AudioBuffer<float>& b, double rate, int start = 0, int count = -1)
    {
        return MainHelpers::pitchByAutocorrelation (b.getNumChannels(), b.getArrayOfReadPointers(), start,
                                                    count < 0 ? b.getNumSamples() : count, rate);
    }
}

TEST (PitchDetector, InitRoundsDownToPowersOfTwo)
{
    MainHelpers::WaveletPitchTracker t;
    // The requests share one tracker, so each init has to replace the size left by the one before.
    for (auto [request, expected] : { std::pair { 4096, 4096 }, { 5000, 4096 }, { 3000, 2048 }, { 2, 2 }, { 1, 1 }, { 0, 0 }, { -5, 0 } })
    {
        t.init (request);
        EXPECT_EQ (t.sampleCount, expected) << request;
        EXPECT_EQ (t.previousPitch, -1.0);
        EXPECT_EQ (t.confidence, -1);
    }

    // Below two samples there is nothing to read.
    auto x = sineFrame (440.0);
    t.init (1);
    // The frame holds 4096 good samples, so the 0.0 comes from the tracker's size and not from the
    // signal.
    EXPECT_EQ (t.rawPitch (x.data()), 0.0);
    MainHelpers::WaveletPitchTracker fresh;
    EXPECT_EQ (fresh.rawPitch (x.data()), 0.0);
}

TEST (PitchDetector, WaveletRawPitchOfSinesByOctaves)
{
    MainHelpers::WaveletPitchTracker t;
    t.init (4096);
    // The 1 % tolerance (1.1 Hz at 110 Hz) is far narrower than an octave error, which would be
    // off by 50 % or 100 %.
    for (double hz : { 110.0, 220.0, 440.0, 880.0, 1760.0 })
    {
        auto x = sineFrame (hz);
        EXPECT_NEAR (t.rawPitch (x.data()), hz, 0.01 * hz) << hz;
    }
    // The tuner's whole range, with a second harmonic, in 3 % steps: high tones
    // (a dozen samples per period after one halving) must not read low or empty.
    for (double hz = 80.0; hz <= 2100.0; hz *= 1.03)
    {
        std::vector<double> x (4096);
        for (int i = 0; i < 4096; ++i)
        {
            const double ph = 2.0 * juce::MathConstants<double>::pi * hz * i / 44100.0;
            // The second harmonic makes the upper and lower half-waves differ in shape, yet the
            // fundamental stays the right answer. The two amplitudes add up to 0.8 at most.
            x[(size_t) i] = 0.6 * std::sin (ph) + 0.2 * std::sin (2.0 * ph + 0.3);
        }
        EXPECT_NEAR (t.rawPitch (x.data()), hz, 0.01 * hz) << hz;
    }

    // A constant level has energy but no period, so it must read as no pitch, just like zeros.
    std::vector<double> flat (4096, 0.25);
    EXPECT_EQ (t.rawPitch (flat.data()), 0.0);
    std::vector<double> zeros (4096, 0.0);
    EXPECT_EQ (t.rawPitch (zeros.data()), 0.0);
    std::vector<double> nans (4096, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (t.rawPitch (nans.data()), 0.0);
}

TEST (PitchDetector, SmootherCorrectsOctaveDropsAndFadesOut)
{
    MainHelpers::WaveletPitchTracker t;
    t.init (4096);
    // Three agreeing frames bring confidence to 3, the lowest level at which an octave error is
    // corrected.
    for (int i = 0; i < 3; ++i)
    {
        auto x = sineFrame (220.0);
        EXPECT_NEAR (t.track (x.data()), 220.0, 2.2);
    }
    EXPECT_EQ (t.confidence, 3);
    // Saved because the next track call may shift previousPitch slightly, while the fade-out below
    // compares exactly.
    const double held = t.previousPitch;

    // A raw reading an octave down is read as the pitch it dropped from.
    auto octaveDown = sineFrame (110.0);
    // The expected value is twice the tracker's own raw reading, since that reading may miss 110
    // Hz by a little. Both calls use the same tracker, so rawPitch must leave the smoothing state
    // alone.
    EXPECT_NEAR (t.track (octaveDown.data()), 2.0 * t.rawPitch (sineFrame (110.0).data()), 1e-9);
    // A corrected octave neither costs nor earns confidence; 3 is below the ceiling of 5, so a
    // gain would show.
    EXPECT_EQ (t.confidence, 3);

    // Four empty readings from confidence 3: the pitch twice, then 0, then cleared.
    t.previousPitch = held;
    std::vector<double> quiet (4096, 0.0);
    // Confidence goes 3, 2, 1, 0: the pitch is held at 2 and 1, and reaching 0 returns 0.0. The
    // fourth reading finds confidence already at 0 and clears previousPitch.
    std::vector<double> expected { held, held, 0.0, 0.0 };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Refilled before each call so the result doesn't depend on track leaving its input
        // unchanged.
        std::fill (quiet.begin(), quiet.end(), 0.0);
        EXPECT_EQ (t.track (quiet.data()), expected[i]) << i;
    }
    EXPECT_EQ (t.previousPitch, -1.0);
    EXPECT_EQ (t.confidence, 0);
}

TEST (PitchDetector, SmootherRules)
{
    // Raw readings in, smoothed readings out; non-finite reads as none.
    const double inf = std::numeric_limits<double>::infinity();
    MainHelpers::WaveletPitchTracker t;
    t.init (64);
    EXPECT_EQ (t.smooth (0.0), 0.0);            // nothing yet
    EXPECT_EQ (t.smooth (200.0), 200.0);
    EXPECT_EQ (t.confidence, 1);
    for (int i = 0; i < 6; ++i)
        t.smooth (200.0);
    // Seven good readings in a row stop at 5, which bounds how long a lost pitch can be held.
    EXPECT_EQ (t.confidence, 5);
    EXPECT_EQ (t.smooth (100.0), 200.0);        // octave drop corrected
    EXPECT_EQ (t.smooth (400.0), 200.0);        // octave jump up read back down
    EXPECT_EQ (t.confidence, 5);
    // 1000 is close neither to 200 nor to its octaves, so the held pitch is returned and
    // confidence drops by one.
    EXPECT_EQ (t.smooth (1000.0), 200.0);       // a stray reading costs confidence
    EXPECT_EQ (t.confidence, 4);
    EXPECT_EQ (t.smooth (inf), 200.0);
    EXPECT_EQ (t.confidence, 3);
    EXPECT_EQ (t.smooth (std::numeric_limits<double>::quiet_NaN()), 200.0);
    EXPECT_EQ (t.confidence, 2);
    // The output would be 200 with or without correction; the drop from 2 to 1 is what shows the
    // reading was treated as a stray.
    EXPECT_EQ (t.smooth (100.0), 200.0);        // below 3: no octave correction, confidence down
    EXPECT_EQ (t.confidence, 1);
    EXPECT_EQ (t.smooth (1000.0), 0.0);
    EXPECT_EQ (t.confidence, 0);
    EXPECT_EQ (t.smooth (1000.0), 1000.0);      // out of confidence: the new pitch takes over
    EXPECT_EQ (t.confidence, 1);

    // 0.4 is compared as the float 0.4 (0.4000000059604645): 0.4 exactly is close.
    MainHelpers::WaveletPitchTracker u;
    u.init (64);
    u.smooth (140.0);
    // The step from 140 to 100 is 40, which is 0.4 of the new reading. The float factor puts the
    // limit near 40.0000006, just above it, so the pitch is accepted and confidence rises.
    EXPECT_EQ (u.smooth (100.0), 100.0);
    EXPECT_EQ (u.confidence, 2);
}

TEST (PitchDetector, AutocorrelationOnSinesBesideAubio)
{
    // The comparison program is optional; the check against the known frequency runs without it.
    const bool withAubio = haveProgram ("aubiopitch");
    ScratchDir dir;
    for (double rate : { 44100.0, 48000.0 })
        for (double hz : { 55.0, 100.0, 220.0, 440.0 })
        {
            const auto tone = sine (hz, rate, (int) (0.25 * rate));
            const double ours = autocorrelationPitch (tone, rate);
            EXPECT_NEAR (ours, hz, 0.01 * hz) << hz << " Hz at " << rate;

            if (withAubio)
            {
                auto f = dir.file ("tone" + juce::String (hz) + "-" + juce::String (rate) + ".wav");
                ASSERT_TRUE (writeWav (f, tone, rate));
                bool ok = false;
                auto out = run ({ "aubiopitch", "-p", "yin", "-i", f.getFullPathName() }, &ok);
                std::vector<double> readings;
                for (auto line : juce::StringArray::fromLines (out))
                {
                    // The pitch follows the first space. A line without a space gives an empty
                    // text that parses as 0, and the test below drops it along with unpitched
                    // readings.
                    const double v = line.fromFirstOccurrenceOf (" ", false, false).trim().getDoubleValue();
                    if (v > 0.0)
                        readings.push_back (v);
                }
                // The median keeps a few wrong readings, such as at the tone's edges, from moving
                // the reference.
                const double theirs = median (readings);
                std::printf ("  %6.0f Hz at %5.0f: ours %8.3f  aubio yin median %8.3f\n", hz, rate, ours, theirs);
                if (! readings.empty())
                    EXPECT_NEAR (ours, theirs, 0.01 * theirs) << hz << " Hz at " << rate;
            }
        }
}

TEST (PitchDetector, AutocorrelationLimitsAndBadInput)
{
    const auto tone = sine (100.0, 48000.0, 12000, 0.5f, 2);
    const float* const* ch = tone.getArrayOfReadPointers();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // 768 / 64 = 12 input samples per decimated one, so 767 samples give 63 whole ones, and the
    // first case below must return 0.0.
    const auto high = sine (250.0, 48000.0, 768);
    EXPECT_NEAR (autocorrelationPitch (high, 48000.0), 250.0, 2.5); // 768 samples: 64 decimated, enough
    struct Case
    {
        const char* what;
        int channels;
        const float* const* data;
        int start, count;
        double rate;
    } cases[] = {
        { "767 samples at 48 kHz", 2, ch, 0, 767, 48000.0 },
        { "no samples", 2, ch, 0, 0, 48000.0 },
        { "negative count", 2, ch, 0, -5, 48000.0 },
        { "negative start", 2, ch, -1, 1000, 48000.0 },
        { "no channels", 0, nullptr, 0, 12000, 48000.0 },
        { "NaN rate", 2, ch, 0, 12000, nan },
        { "zero rate", 2, ch, 0, 12000, 0.0 },
        { "rate too low for a lag range", 2, ch, 0, 12000, 100.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainHelpers::pitchByAutocorrelation (c.channels, c.data, c.start, c.count, c.rate), 0.0) << c.what;

    // NaN samples read as 0: a tone with a few of them keeps its pitch.
    auto poisoned = tone;
    // Twelve samples of the second channel become NaN. A single one left in a sum would turn the
    // whole sum into NaN.
    for (int i = 100; i < 12000; i += 997)
        poisoned.setSample (1, i, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR (autocorrelationPitch (poisoned, 48000.0), 100.0, 1.0);

    juce::AudioBuffer<float> silence (1, 12000);
    // AudioBuffer doesn't zero its memory on construction, so the silence has to be written.
    silence.clear();
    EXPECT_EQ (autocorrelationPitch (silence, 48000.0), 0.0);
}

TEST (PitchDetector, TrackAllocatesNothingAfterInit)
{
    // The count is taken in a separate program, apart from the allocations of the test framework.
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/pitch_track_allocs");
    ASSERT_TRUE (tool.existsAsFile());
    bool ok = false;
    auto out = run ({ tool.getFullPathName() }, &ok);
    EXPECT_TRUE (ok) << out;
    EXPECT_EQ (out.trim(), "allocations 0");
}
