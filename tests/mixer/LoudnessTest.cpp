/*
 * Checks the master chain's loudness meter against fixed filter coefficients and against
 * libebur128. The comparison helper hands the same signal to both meters step by step: the
 * reference reads the untouched original, while the chain processes a working copy in place and
 * publishes its readings in atomics. Pink noise goes through at several sample rates and once as
 * mono. A generated sine with a loudness known in advance then checks both meters. Only the
 * coefficient test builds without libebur128.
 */
#include <gtest/gtest.h>

#include "MasterChainTestTools.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#if ORVEX_HAVE_EBUR128
#include <ebur128.h>
#endif

using namespace ChainTest;

TEST (Loudness, KWeightingAt48kHzIsTheStandardTable)
{
    MasterBiquad shelf, highPass;
    MasterChain::kWeighting (48000.0, shelf, highPass);
    EXPECT_NEAR (shelf.b0, 1.53512485958697, 1e-9);
    EXPECT_NEAR (shelf.b1, -2.69169618940638, 1e-9);
    EXPECT_NEAR (shelf.b2, 1.19839281085285, 1e-9);
    EXPECT_NEAR (shelf.a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR (shelf.a2, 0.73248077421585, 1e-9);
    // The high-pass numerator is compared exactly because it is the plain 1, -2, 1 and is not
    // scaled to unity gain. Scaling it would shift every loudness reading.
    EXPECT_EQ (highPass.b0, 1.0);
    EXPECT_EQ (highPass.b1, -2.0);
    EXPECT_EQ (highPass.b2, 1.0);
    EXPECT_NEAR (highPass.a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR (highPass.a2, 0.99007225036621, 1e-9);
}

#if ORVEX_HAVE_EBUR128
namespace
{
    struct Reference
    {
        ebur128_state* state = nullptr;
        Reference (unsigned channels, unsigned long rate, bool dualMono = false)
        {
            // Each query below needs its own mode bit; libebur128 returns an error for a window
            // that was not asked for here.
            state = ebur128_init (channels, rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I);
            // Dual mono counts the single channel twice, which raises the reading by about 3 LU
            // over plain mono.
            if (dualMono)
                ebur128_set_channel (state, 0, EBUR128_DUAL_MONO);
        }
        ~Reference() { ebur128_destroy (&state); }

        void add (const juce::AudioBuffer<float>& b, int start, int n)
        {
            // libebur128 takes interleaved frames, so sample i of channel ch lands at i * channels
            // + ch. The size n counts frames, not single values.
            std::vector<float> frames ((size_t) n * (size_t) b.getNumChannels());
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < b.getNumChannels(); ++ch)
                    frames[(size_t) (i * b.getNumChannels() + ch)] = b.getSample (ch, start + i);
            ebur128_add_frames_float (state, frames.data(), (size_t) n);
        }
        double momentary() { double v = 0; ebur128_loudness_momentary (state, &v); return v; }
        double shortTerm() { double v = 0; ebur128_loudness_shortterm (state, &v); return v; }
        double integrated() { double v = 0; ebur128_loudness_global (state, &v); return v; }
    };

    // Runs a buffer through a chain that is off and through libebur128 in
    // 100 ms steps, comparing momentary and short-term at every step.
    void compareWithReference (const juce::AudioBuffer<float>& signal, double rate, bool dualMono, int& compared)
    {
        // The ASSERT macros return from the function they stand in, so this helper has to be void
        // and hands its count back through a reference.
        auto chain = makeChain (rate, MasterSettings());
        Reference reference ((unsigned) signal.getNumChannels(), (unsigned long) rate, dualMono);
        juce::AudioBuffer<float> work (signal);
        const int step = chain->blockLength;
        for (int start = 0; start + step <= work.getNumSamples(); start += step)
        {
            reference.add (signal, start, step);
            // Uneven pieces inside the step: the meter must not care.
            const int cut = step / 3;
            chain->process (work, start, cut, 120.0);
            chain->process (work, start + cut, step - cut, 120.0);

            const double seconds = (start + step) / rate;
            const double m = reference.momentary(), s = reference.shortTerm();
            // Momentary loudness covers 400 ms and short-term 3 s, so readings are compared only
            // once a window is full. Below -70 LUFS, the absolute gate, small differences in the
            // filter tails would dominate.
            if (seconds >= 0.4 && m > -70.0)
            {
                ASSERT_NEAR (chain->momentaryLufs.load(), m, 0.1) << rate << " Hz at " << seconds << " s";
                ++compared;
            }
            if (seconds >= 3.0 && s > -70.0)
            {
                ASSERT_NEAR (chain->shortTermLufs.load(), s, 0.1) << rate << " Hz at " << seconds << " s";
                ++compared;
            }
        }
        EXPECT_NEAR (integratedLoudness (*chain), reference.integrated(), 0.1) << rate;
        // The chain is off: the audio is untouched.
        for (int i = 0; i < work.getNumSamples(); i += 101)
            ASSERT_EQ (work.getSample (0, i), signal.getSample (0, i));
    }
}

TEST (Loudness, PinkNoiseStepsMatchLibebur128)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Ten seconds in samples. The last third stays silent, so the absolute gate has to drop
        // it. The middle third lies 20 dB down: the mean of the two noise parts is about 3 dB
        // under the loud one, the relative gate 10 LU lower, so the integrated value should rest
        // on the loud part.
        const int ten = (int) rate * 10;
        juce::AudioBuffer<float> signal (2, ten * 3);
        signal.clear();
        pinkNoise (signal, 0, ten, 1.0f, 101);
        pinkNoise (signal, ten, ten, 0.1f, 102);   // 20 dB quieter
        int compared = 0;
        compareWithReference (signal, rate, false, compared);
        // Guards against a loop that compares nothing. About 200 momentary and 200 short-term
        // readings are due before the windows run into the silence.
        EXPECT_GT (compared, 300);
    }
}

TEST (Loudness, MonoCountsAsDualMono)
{
    juce::AudioBuffer<float> signal (1, 48000 * 8);
    pinkNoise (signal, 0, 48000 * 8, 0.5f, 7);
    int compared = 0;
    compareWithReference (signal, 48000.0, true, compared);
    // Eight seconds give 80 steps: 77 with a full momentary window and 51 with a full short-term
    // one, 128 in all.
    EXPECT_GT (compared, 100);
}

TEST (Loudness, SoxSineAtMinus23dBFS)
{
    if (! TestTools::haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    TempFolder folder;
    const auto file = folder / "sine.wav";
    // Starts as a failure, so the check below passes only if the run reports success.
    int code = 1;
    TestTools::run ({ "sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", file.getFullPathName(),
                      "synth", "12", "sine", "1000", "vol", "-23dB" }, &code);
    ASSERT_EQ (code, 0);

    juce::WavAudioFormat wav;
    // The reader takes over the released stream; the true makes the format delete it if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> signal (2, (int) reader->lengthInSamples);
    reader->read (&signal, 0, signal.getNumSamples(), 0, true, true);

    auto chain = makeChain (48000.0, MasterSettings());
    Reference reference (2, 48000);
    reference.add (signal, 0, signal.getNumSamples());
    run (*chain, signal);
    // In stereo the two mean squares of a sine add up to its squared amplitude, so a 1 kHz tone at
    // -23 dBFS in both channels reads -23 LUFS.
    EXPECT_NEAR (chain->momentaryLufs.load(), -23.0f, 0.05f);
    EXPECT_NEAR (chain->shortTermLufs.load(), -23.0f, 0.05f);
    EXPECT_NEAR (integratedLoudness (*chain), -23.0f, 0.05f);
    EXPECT_NEAR (reference.integrated(), -23.0, 0.05);
    // The sample peak is the plain amplitude: 10^(-23/20) is 0.0708.
    EXPECT_NEAR (chain->peak.load(), 0.0708f, 0.001f);
}
#endif
