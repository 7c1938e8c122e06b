/*
 * Runs the master_chain_render tool as a child process on WAV files made here, then has outside
 * programs measure what it wrote. A test writes a float file into a temporary folder, passes it to
 * the tool with a settings text, and parses the printed numbers. Missing sox or scipy skips the
 * test in question instead of failing it.
 */
#include <gtest/gtest.h>

#include "MasterChainTestTools.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

// The offline render harness checked by outside tools: sox reads the
// limited file's peak, scipy the frequency responses of impulses.

namespace
{
    juce::File harness() { return juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/master_chain_render"); }

    // Writes 32-bit float samples, so a sine peaking at 1.995 reaches the tool without being
    // clipped at 1.0. A failed ASSERT here ends only this helper, and the calling test goes on.
    void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        juce::WavAudioFormat wav;
        file.deleteFile();
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it exists, so the unique_ptr has to let go or the stream
        // would be deleted twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::String render (const juce::File& in, const juce::File& out, const juce::String& chainText)
    {
        int code = 1;
        const auto text = TestTools::run ({ harness().getFullPathName(), in.getFullPathName(), out.getFullPathName(), chainText }, &code);
        EXPECT_EQ (code, 0) << text;
        return text;
    }

    // Reads the number between a label and the end of its line. A missing label leaves an empty
    // text, which reads as 0.
    double valueAfter (const juce::String& text, const juce::String& label)
    {
        return text.fromFirstOccurrenceOf (label, false, false).trimStart().upToFirstOccurrenceOf ("\n", false, false).getDoubleValue();
    }
}

TEST (MasterChainRender, LimiterPeakBySox)
{
    if (! TestTools::haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    TempFolder folder;
    // An amplitude of 1.9952623 is +6 dB. With the limiter's second value at -1 dB, the expected
    // reduction is 6 - (-1) = 7 dB.
    writeFloatWav (folder / "in.wav", ChainTest::sine (2, 96000, 48000.0, 1000.0, 1.9952623f), 48000.0);
    const auto report = render (folder / "in.wav", folder / "out.wav", "chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-1;0;0;0;0;0;0;0;0;0;0");
    EXPECT_NEAR (valueAfter (report, "gainReduction"), 7.0, 0.1) << report;

    int code = 1;
    // sox prints its stat table on stderr, hence the redirect into the captured output.
    const auto stat = TestTools::shell ("sox '" + (folder / "out.wav").getFullPathName() + "' -n stat 2>&1", &code);
    ASSERT_EQ (code, 0) << stat;
    const double maximum = valueAfter (stat, "Maximum amplitude:");
    const double minimum = valueAfter (stat, "Minimum amplitude:");
    // -1 dB is 10^(-1/20) = 0.89125, rounded up here to leave room for the printed digits. The
    // lower bound on the next line keeps a silent file from passing.
    EXPECT_LE (std::max (maximum, -minimum), 0.8913) << stat;
    EXPECT_GT (maximum, 0.8) << stat;
}

TEST (MasterChainRender, ImpulseResponsesByScipy)
{
    if (! juce::File ("/usr/bin/python3").existsAsFile()
        || TestTools::shell ("/usr/bin/python3 -c 'import scipy.signal, scipy.io.wavfile' && echo ok").trim() != "ok")
        GTEST_SKIP() << "python3 with scipy is missing";
    TempFolder folder;
    juce::AudioBuffer<float> impulse (2, 65536);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    writeFloatWav (folder / "impulse.wav", impulse, 48000.0);

    const auto script = (folder / "response.py");
    script.replaceWithText (
        "import sys, numpy as np, scipy.io.wavfile as w, scipy.signal as s\n"
        "rate, x = w.read(sys.argv[1])\n"
        "h = x[:, 0].astype(np.float64)\n"
        "f = np.array([float(v) for v in sys.argv[2:]])\n"
        "_, r = s.freqz(h, worN=f, fs=rate)\n"
        "print(' '.join('%.5f' % v for v in 20 * np.log10(np.abs(r))))\n");
    // Renders the impulse through a chain and returns the gain in dB at the given frequencies, in
    // their order. The script looks at the left channel only.
    auto responses = [&] (const juce::String& chain, const juce::String& frequencies)
    {
        render (folder / "impulse.wav", folder / "ir.wav", chain);
        const auto out = TestTools::shell ("/usr/bin/python3 '" + script.getFullPathName() + "' '"
                                           + (folder / "ir.wav").getFullPathName() + "' " + frequencies);
        juce::Array<double> values;
        for (const auto& token : juce::StringArray::fromTokens (out, " \n", ""))
            if (token.isNotEmpty())
                values.add (token.getDoubleValue());
        return values;
    };

    const auto bell = responses ("chain2|1|-14|img:0:1:0:0.5:8:0|0:1:0;100;6;1000;0.8;0;8000;0;0;0;0;0", "1000 100 10000");
    // Stops before the indexing below if the script printed an error instead of three numbers.
    ASSERT_EQ (bell.size(), 3);
    EXPECT_NEAR (bell[0], 6.0, 0.05);
    EXPECT_LT (std::abs (bell[1]), 0.5);
    EXPECT_LT (std::abs (bell[2]), 0.5);

    juce::String frequencies;
    // Steps of 10 % from 20 Hz give 73 frequencies up to 20 kHz, so the size check below also
    // catches a cut-off answer.
    for (double hz = 20.0; hz <= 20000.0; hz *= 1.1)
        frequencies << juce::String (hz, 3) << " ";
    const auto flat = responses ("chain2|1|-14|img:0:1:0:0.5:8:0|1:1:1;0;0;0;0;0;0;0;0;0;0;0", frequencies);
    ASSERT_GT (flat.size(), 60);
    for (double v : flat)
        EXPECT_NEAR (v, 0.0, 0.01);
}
