/*
 * Feeds MainHelpers::estimateKey audio whose key is known and compares the returned name with the
 * expected one. The cadences and the scale are written by sox into a scratch folder and read back
 * with readWav, so those tests skip when sox is missing; the checks of thin or broken input build
 * their buffers in memory and run without it. An empty string means no reading, so a case that
 * expects "" checks that the estimator declines instead of guessing.
 */
#include <gtest/gtest.h>

#include "clips/AnalysisTestSupport.h"
#include "clips/MainHelpersAnalysis.h"

#include <limits>

using namespace AnalysisTest;

namespace
{
    // Passes the whole file at the file's own sample rate, so only the tuning reference and the
    // frame limit are left to the caller.
    juce::String keyOfFile (const juce::File& f, double a4 = 440.0, int maxFrames = 96)
    {
        auto a = readWav (f);
        return MainHelpers::estimateKey (a.buffer, 0, a.buffer.getNumSamples(), maxFrames, a.rate, a4);
    }
}

TEST (KeyEstimator, CadencesOnAllTwelveTonics)
{
    if (! haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    ScratchDir dir;
    // The loop below takes its expected names from this same table, so a few flat and sharp
    // spellings are pinned first. Majors fill 0 to 11 and minors 12 to 23: G# minor is tonic 8, so
    // its index is 8 + 12 = 20.
    const auto& names = MainHelpers::keyNames();
    EXPECT_EQ (names[1], "Db");
    EXPECT_EQ (names[6], "F#");
    EXPECT_EQ (names[20], "G#m");
    EXPECT_EQ (names[22], "Bbm");

    for (int minor = 0; minor < 2; ++minor)
        for (int tonic = 0; tonic < 12; ++tonic)
        {
            auto f = soxCadence (dir, tonic, minor != 0);
            ASSERT_TRUE (f.existsAsFile());
            EXPECT_EQ (keyOfFile (f), names[tonic + 12 * minor]) << "tonic " << tonic << (minor ? " minor" : " major");
        }
}

TEST (KeyEstimator, ScaleUpAndDownReadsItsMajorKey)
{
    if (! haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    ScratchDir dir;
    // Semitones above C, one octave up and back. A minor has the same seven notes, so the set of
    // notes alone cannot settle the key: C sounds three times here, the other six twice each.
    const int steps[] = { 0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2, 0 };
    juce::String cmd = "sox -r 44100 -n -b 16 -c 1 '" + dir.file ("scale.wav").getFullPathName() + "'";
    // Each " : " starts a new sox effects chain whose output follows the last one in the same
    // file, giving 15 notes of 0.4 s, 6 s in all. The gain step brings every note to the same
    // peak, so none counts more for being louder.
    for (size_t i = 0; i < std::size (steps); ++i)
        cmd << (i ? " : " : " ") << "synth 0.4 sawtooth " << juce::String (hzOf (48 + steps[i]), 3) << " gain -n -6";
    ASSERT_TRUE (shell (cmd));
    EXPECT_EQ (keyOfFile (dir.file ("scale.wav")), "C");
}

TEST (KeyEstimator, TuningReferenceIsAbsorbed)
{
    if (! haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    ScratchDir dir;
    auto low = soxCadence (dir, 7, false, 432.0); // G major tuned to A4 = 432 Hz
    auto minor = soxCadence (dir, 2, true);
    ASSERT_TRUE (low.existsAsFile() && minor.existsAsFile());
    EXPECT_EQ (keyOfFile (low, 432.0), "G");
    // 432 Hz lies about 32 cents below 440, less than half a semitone, so G is still the nearest
    // note under the wrong reference.
    EXPECT_EQ (keyOfFile (low, 440.0), "G");

    // References outside (300, 600), NaN included, act as 440.
    const auto at440 = keyOfFile (minor, 440.0);
    EXPECT_EQ (at440, "Dm");
    // The two bounds themselves count as outside. NaN needs its own case because every ordered
    // comparison with it is false.
    for (double a4 : { 300.0, 600.0, 0.0, -440.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (keyOfFile (minor, a4), at440) << a4;
}

TEST (KeyEstimator, NoReadingForThinOrBrokenInput)
{
    const auto tone = sine (440.0, 44100.0, 88200);
    juce::AudioBuffer<float> silence (2, 88200);
    silence.clear();
    juce::AudioBuffer<float> noChannels (0, 10000);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // The rows point at the buffers above, which must outlive the loop. The third region holds
    // 3047 - 1000 = 2047 samples, one short of a 2048-sample frame; the fifth starts at 90000,
    // after the tone's last sample, so nothing overlaps.
    struct Case
    {
        const char* what;
        const juce::AudioBuffer<float>* buffer;
        int start, end, frames;
        double rate;
    } cases[] = {
        { "a single sine", &tone, 0, 88200, 96, 44100.0 },
        { "digital silence", &silence, 0, 88200, 96, 44100.0 },
        { "2047 samples", &tone, 1000, 3047, 96, 44100.0 },
        { "reversed region", &tone, 88200, 0, 96, 44100.0 },
        { "region past the end", &tone, 90000, 200000, 96, 44100.0 },
        { "rate 3999", &tone, 0, 88200, 96, 3999.0 },
        { "rate 1000001", &tone, 0, 88200, 96, 1000001.0 },
        { "rate NaN", &tone, 0, 88200, 96, nan },
        { "no channels", &noChannels, 0, 10000, 96, 44100.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainHelpers::estimateKey (*c.buffer, c.start, c.end, c.frames, c.rate, 440.0), "") << c.what;
}

TEST (KeyEstimator, ReadsOnlyInsideItsRegion)
{
    if (! haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    ScratchDir dir;
    auto f = soxCadence (dir, 9, false); // A major
    ASSERT_TRUE (f.existsAsFile());
    const auto clean = readWav (f).buffer;
    const int n = clean.getNumSamples();

    // The same cadence inside a larger buffer whose outside is loud noise and
    // NaNs: the reading of the region must not change.
    for (int length : { 2048, 30000, n })
    {
        juce::AudioBuffer<float> framed (1, n + 40000);
        juce::Random rng (7);
        // Every third sample is NaN, which survives any sum, so even one sample read from outside
        // can spoil the result. The copy below must come after this fill, and the fixed seed keeps
        // runs repeatable.
        for (int i = 0; i < framed.getNumSamples(); ++i)
            framed.setSample (0, i, i % 3 ? rng.nextFloat() : std::numeric_limits<float>::quiet_NaN());
        framed.copyFrom (0, 20000, clean, 0, 0, length);
        juce::AudioBuffer<float> alone (1, length);
        alone.copyFrom (0, 0, clean, 0, 0, length);

        const auto inside = MainHelpers::estimateKey (framed, 20000, 20000 + length, 96, 44100.0, 440.0);
        EXPECT_EQ (inside, MainHelpers::estimateKey (alone, 0, length, 96, 44100.0, 440.0)) << length;
        // A region of 2048 samples at 44.1 kHz is one frame: maxFrames cannot change it.
        if (length == 2048)
            EXPECT_EQ (inside, MainHelpers::estimateKey (framed, 20000, 22048, 1, 44100.0, 440.0));
        if (length == n)
            EXPECT_EQ (inside, "A");
    }
}

TEST (KeyEstimator, MonoEqualsIdenticalStereo)
{
    if (! haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    ScratchDir dir;
    auto f = soxCadence (dir, 3, true);
    auto mono = readWav (f).buffer;
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    stereo.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    const auto key = MainHelpers::estimateKey (mono, 0, mono.getNumSamples(), 400, 44100.0, 440.0);
    EXPECT_EQ (key, "Ebm");
    EXPECT_EQ (MainHelpers::estimateKey (stereo, 0, mono.getNumSamples(), 400, 44100.0, 440.0), key);
}

TEST (KeyEstimator, FramesAreSpreadOverTheWholeRegion)
{
    if (! haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    ScratchDir dir;
    auto f = soxCadence (dir, 5, false); // F major, 4 s
    ASSERT_TRUE (f.existsAsFile());
    const auto cadence = readWav (f).buffer;

    // 60 s of silence with the cadence in its last 4 s: the first 96 frames
    // alone would hear nothing.
    const int total = 60 * 44100;
    juce::AudioBuffer<float> b (1, total);
    b.clear();
    // The cadence starts at about 56 s. With 96 frames spread evenly over 60 s, one falls every
    // 0.625 s, so about six land in it.
    b.copyFrom (0, total - cadence.getNumSamples(), cadence, 0, 0, cadence.getNumSamples());
    EXPECT_EQ (MainHelpers::estimateKey (b, 0, total, 96, 44100.0, 440.0), "F");
    // The first half ends at 30 s, long before the cadence, so this region is pure silence.
    EXPECT_EQ (MainHelpers::estimateKey (b, 0, total / 2, 96, 44100.0, 440.0), "");
}
