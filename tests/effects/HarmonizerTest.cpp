/*
 * Feeds sine tones through the pitch tracker, the pitch shifter and the harmonizer that uses them,
 * and checks the result by frequency, by delay or bit for bit. The two tone tests run a whole
 * FxProcessor, subtract the dry input to leave the added voice, and measure that voice with
 * peakFrequency. Others drive a Harmonizer or PitchShifter directly and read its state afterwards.
 * In-key voices take their scale from sharedMidiScale(), which outlives a test, so the tests that
 * change it put the default back at their end.
 */
#include <gtest/gtest.h>
#include "effects/dsp/FxProcessor.h"
#include "EffectTestUtil.h"

#include <algorithm>
#include <cmath>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    // Frequency of the strongest bin of a Hann-windowed DFT between lo and hi
    // Hz, refined by a parabola over the neighbouring bins.
    double peakFrequency (const std::vector<float>& x, double rate, double lo, double hi)
    {
        const size_t n = x.size();
        // The window fades both ends to zero, so a tone that does not fit a whole number of cycles
        // into x leaks little into distant probes.
        std::vector<double> w (n);
        for (size_t i = 0; i < n; ++i)
            w[i] = x[i] * (0.5 - 0.5 * std::cos (2.0 * EffectTest::pi * (double) i / (double) n));
        // Takes any frequency, not just multiples of rate / n. With 16384 samples at 48 kHz those
        // multiples lie 2.93 Hz apart, too coarse for the 1 Hz tolerances below.
        auto magnitude = [&] (double f)
        {
            double re = 0.0, im = 0.0;
            const double step = 2.0 * EffectTest::pi * f / rate;
            for (size_t i = 0; i < n; ++i)
            {
                re += w[i] * std::cos (step * (double) i);
                im -= w[i] * std::sin (step * (double) i);
            }
            return std::sqrt (re * re + im * im);
        };
        const double bin = 0.25;  // Hz between probes
        double best = lo, bestMag = 0.0;
        // The strict comparison keeps the lowest of equal peaks. Silence never beats 0, so it
        // returns lo, which fails the callers' checks.
        for (double f = lo; f <= hi; f += bin)
            if (const double m = magnitude (f); m > bestMag)
                bestMag = m, best = f;
        const double a = magnitude (best - bin), c = magnitude (best + bin);
        // The vertex of the parabola through the three magnitudes. With a = 8, bestMag = 10 and c
        // = 9 the curve is -3 and the shift is 0.5 * 0.25 * (-1) / (-3), about 0.04 Hz towards the
        // stronger neighbour c. A flat top would divide by zero, so it keeps the probe itself.
        const double curve = a - 2.0 * bestMag + c;
        return std::abs (curve) > 0.0 ? best + 0.5 * bin * (a - c) / curve : best;
    }

    // Shares the minor scale on `key` with everything that follows the scale.
    void shareMinorScale (int key)
    {
        // scaleOn stays at its default, off. The harmonizer follows key and scale all the same, as
        // the F4 expected of the in-key voice shows.
        MidiFxSettings minor;
        minor.key = key;
        minor.scale = 5;
        sharedMidiScale().set (minor);
    }

    HarmonySettings oneVoice (float semitones)
    {
        HarmonySettings h;
        h.on = true;
        h.mix = 1.0f;
        h.detune = 0.0f;
        for (auto& v : h.voices)
            v.on = false;
        // In order: on, semitones, pan, level. With the other voices off and no detune, the wet
        // signal holds a single pitch that can be measured.
        h.voices[0] = { true, semitones, 0.0f, 1.0f };
        return h;
    }
}

TEST (PitchTracker, SizesFollowTheRate)
{
    struct Case { double rate; int decimation, minLag, maxLag, window; };
    // The expected sizes fit a decimated rate near 12 kHz, with lags from 1200 Hz down to 60 Hz,
    // rounded up, and a window of two longest lags. For 44100: 44100 / 4 = 11025, 11025 / 1200
    // gives 10, 11025 / 60 gives 184, and the window is 368. A rate of 0 must give the sizes of
    // 48000.
    const Case cases[] = { { 48000, 4, 10, 200, 400 }, { 44100, 4, 10, 184, 368 },
                           { 88200, 7, 11, 210, 420 }, { 176400, 15, 10, 196, 392 }, { 0, 4, 10, 200, 400 } };
    for (const auto& c : cases)
    {
        PitchTracker t;
        t.prepare (c.rate);
        EXPECT_EQ (t.decimation, c.decimation) << c.rate;
        EXPECT_EQ (t.minLag, c.minLag) << c.rate;
        EXPECT_EQ (t.maxLag, c.maxLag) << c.rate;
        EXPECT_EQ (t.window, c.window) << c.rate;
    }
    PitchShifter s;
    s.prepare (192000.0);
    EXPECT_EQ (s.buffer.size(), 65536u);
    // Preparing again at a lower rate must shrink the buffer too, not keep the larger one.
    s.prepare (48000.0);
    EXPECT_EQ (s.buffer.size(), 16384u);
}

TEST (Harmonizer, TracksA220HzToneAndShiftsAFifthUp)
{
    const double rate = 48000.0;
    FxProcessor fx;
    fx.prepare (rate);
    FxSettings s;
    s.harmony = oneVoice (7.0f);
    s.harmony.glide = 0.0f;
    auto dry = EffectTest::sine (1, 48000, 220.0, rate, 0.5f);
    auto b = dry;
    for (int start = 0; start < b.getNumSamples(); start += 256)
        fx.process (b, start, 256, s, 120.0);

    const auto& h = fx.harmonizer;
    EXPECT_NEAR (h.tracker.frequency.load(), 220.0, 0.5);
    EXPECT_GT (h.tracker.confidence.load(), 0.9f);
    EXPECT_NEAR (h.detectedNote, 69.0 + 12.0 * std::log2 (220.0 / 440.0), 0.01);
    // 36.4 ms is eight periods of 220 Hz: 8 / 220 = 0.03636 s.
    EXPECT_NEAR (h.window * 1000.0, 36.4, 0.1);

    // Starting at sample 30000 leaves 0.625 s for the tracker and the voice to settle, and 30000 +
    // 16384 still ends inside the 48000 samples.
    std::vector<float> wet ((size_t) 16384);
    for (size_t i = 0; i < wet.size(); ++i)
        wet[i] = b.getSample (0, 30000 + (int) i) - dry.getSample (0, 30000 + (int) i);
    // Seven semitones up: 220 * 2^(7/12) = 329.6 Hz. The search starts at 250 Hz, so any dry tone
    // left at 220 Hz cannot win.
    EXPECT_NEAR (peakFrequency (wet, rate, 250.0, 450.0), 329.6, 1.0);

    // An outside witness: aubio's pitch tracker reads the wet voice too.
    const auto file = juce::File::createTempFile (".wav");
    {
        // The writer must be gone before aubio opens the file: its destructor, at the end of this
        // block, completes the WAV header and closes the stream.
        juce::AudioBuffer<float> wetBuffer (1, (int) wet.size());
        wetBuffer.copyFrom (0, 0, wet.data(), (int) wet.size());
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), rate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (wetBuffer, 0, wetBuffer.getNumSamples());
    }
    juce::ChildProcess aubio;
    if (aubio.start (juce::StringArray { "aubiopitch", "-i", file.getFullPathName(), "-p", "yin" }))
    {
        const auto lines = juce::StringArray::fromLines (aubio.readAllProcessOutput().trim());
        std::vector<double> readings;
        // A line holds a time, a space and a pitch. Readings of 0, where no pitch was found, are
        // left out so that they do not pull the median down.
        for (const auto& line : lines)
            if (const double f = line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue(); f > 0.0)
                readings.push_back (f);
        ASSERT_GT (readings.size(), 10u);
        std::sort (readings.begin(), readings.end());
        // The median ignores a few stray readings, such as octave errors at the ends, that would
        // spoil a mean.
        EXPECT_NEAR (readings[readings.size() / 2], 329.6, 1.0);
    }
    else
    {
        // A missing tool fails the test instead of skipping it, so the outside check cannot drop
        // out unnoticed.
        ADD_FAILURE() << "aubiopitch is not installed";
    }
    file.deleteFile();
}

TEST (Harmonizer, InKeyVoiceFollowsTheSharedScale)
{
    shareMinorScale (2);

    const double rate = 48000.0;
    const double d4 = 440.0 * std::pow (2.0, (62 - 69) / 12.0);
    FxProcessor fx;
    fx.prepare (rate);
    FxSettings s;
    s.harmony = oneVoice (2.0f);
    s.harmony.inKey = true;
    s.harmony.glide = 0.0f;
    auto dry = EffectTest::sine (1, 48000, d4, rate, 0.5f);
    auto b = dry;
    for (int start = 0; start < b.getNumSamples(); start += 512)
        fx.process (b, start, 512, s, 120.0);
    std::vector<float> wet ((size_t) 16384);
    for (size_t i = 0; i < wet.size(); ++i)
        wet[i] = b.getSample (0, 30000 + (int) i) - dry.getSample (0, 30000 + (int) i);
    // Two scale steps up from D4 in D minor is F4, 349.2 Hz. Two plain semitones would give E4,
    // 329.6 Hz, which is also inside the search range, so a voice that ignored inKey would be
    // caught.
    EXPECT_NEAR (peakFrequency (wet, rate, 300.0, 420.0), 349.2, 1.0);
    sharedMidiScale().set (MidiFxSettings());
}

TEST (Harmonizer, StepInKey)
{
    MidiFxSettings cMajor;
    cMajor.scale = 0;
    struct Case { int steps; double note; double interval; };
    // The interval runs from the note as sung to a scale note. 67.6 must count as G, the nearest
    // scale note, giving 71 - 67.6 = 3.4; rounding it to 68 first would leave G and A equally
    // near. From 124 the steps pass 125 and end at 127, hence 3.
    const Case cases[] = {
        { 2, 64.0, 3.0 },      // E4 +2 -> G4
        { -1, 64.0, -2.0 },    // E4 -1 -> D4
        { 0, 64.0, 0.0 },
        { 2, 64.3, 2.7 },      // out of tune input still lands on G4
        { 2, 67.6, 3.4 },      // G4 sung 60 cents sharp: from G4, to B4
        { 5, 124.0, 3.0 },     // stops at note 127
        { 2, 67.0, 4.0 },      // G +2 -> B
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Harmonizer::stepInKey (cMajor, c.steps, c.note), c.interval, 1e-9) << c.steps << " " << c.note;

    MidiFxSettings empty;
    empty.scale = 13;
    empty.customMask = 0;
    EXPECT_EQ (Harmonizer::stepInKey (empty, 4, 64.0), 4.0);  // no scale: the plain interval
}

TEST (PitchShifter, UnityRatioIsADelayedCopy)
{
    PitchShifter s;
    s.prepare (48000.0);
    // After a restart the first tap is silent and the second sits half the
    // window plus 2 samples back.
    const double half = 0.5 * s.windowSamples;
    std::vector<float> out (4000);
    for (int i = 0; i < 4000; ++i)
        out[(size_t) i] = s.process (i == 0 ? 1.0f : 0.0f, 1.0, 0.04);
    int peak = 0;
    for (int i = 1; i < 4000; ++i)
        if (out[(size_t) i] > out[(size_t) peak])
            peak = i;
    EXPECT_NEAR (peak, half + 2.0, 1.5);
    // At ratio 1 the taps keep their distance from the write position, so the phase must not move
    // at all, not even by a rounding error.
    EXPECT_EQ (s.phase, 0.0);
}

TEST (Harmonizer, MonoBufferSumsBothPanGainsAndSilentVoicesCostNothing)
{
    Harmonizer h;
    h.prepare (48000.0);
    auto settings = oneVoice (0.0f);
    settings.voices[1] = { true, 7.0f, 0.0f, 0.0f };   // level 0: skipped
    auto b = EffectTest::sine (1, 4800, 300.0, 48000.0, 0.5f);
    h.process (b, 0, b.getNumSamples(), settings);
    // An index and a glide still at 0 show that the voice was passed over entirely, not just mixed
    // in at zero gain.
    EXPECT_EQ (h.shifters[1].writeIndex, 0);
    EXPECT_EQ (h.glide[1], 0.0);
    // 4800 samples do not fill the 16384 slots of the buffer at this rate, so the index cannot
    // have wrapped back to 0.
    EXPECT_GT (h.shifters[0].writeIndex, 0);
}

// However the input is cut into blocks, the voices give the bits of a
// sample-by-sample run: with the pitch changing under them (the tracker's
// new note and window taking effect at the sample they were found), in key
// and out of it, through the tone filter, in stereo and mono.
TEST (Harmonizer, BlockSizesGiveTheSampleBySampleBits)
{
    shareMinorScale (9);
    const double rate = 48000.0;
    for (bool inKey : { false, true })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << (inKey ? "in key, " : "") << channels << " channels");
            HarmonySettings s;
            s.on = true;
            s.inKey = inKey;
            s.tone = 0.4f;
            s.detune = 0.5f;
            s.glide = 0.05f;
            s.voices[2].on = s.voices[3].on = true;
            s.voices[3].pan = 0.3f;
            // 220 Hz up to sample 12000, silence up to 15000, then 310 Hz: the tracker has to lose
            // a note and find another in the middle of blocks.
            auto input = EffectTest::sine (channels, 30000, 220.0, rate, 0.4f);
            for (int i = 12000; i < 30000; ++i)
                for (int c = 0; c < channels; ++c)
                    input.setSample (c, i, i < 15000 ? 0.0f : 0.4f * (float) std::sin (2.0 * EffectTest::pi * 310.0 * i / rate));

            const auto run = [&] (int block)
            {
                // A fresh Harmonizer for each run, so that no tracker or glide state carries over
                // between block sizes.
                Harmonizer h;
                h.prepare (rate);
                juce::AudioBuffer<float> b (input);
                for (int start = 0; start < b.getNumSamples(); start += block)
                    h.process (b, start, std::min (block, b.getNumSamples() - start), s);
                return b;
            };
            const auto single = run (1);
            // Neither size divides 30000: the last blocks hold 48 and 600 samples, so a short
            // final block is covered as well.
            for (int block : { 256, 700 })
                EXPECT_TRUE (EffectTest::sameBits (run (block), single)) << block;
        }
    sharedMidiScale().set (MidiFxSettings());
}
