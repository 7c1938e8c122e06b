/*
 * Drives a VocoderBank with synthetic signals and compares its filter design, gating and output
 * with computed or externally measured values. A bank is prepared for a sample rate first, and
 * processing then designs its band filters from the sharpness setting, so tests that read
 * coefficients process a short block or set the bandwidth directly beforehand. Signal tests feed
 * noise and sine voices through the bank in blocks and look at the rendered samples. The checks
 * that need python3 or sox are skipped when the program is missing.
 */
#include <gtest/gtest.h>

#include "audio/VocoderBank.h"
#include "clips/AnalysisTestSupport.h"
#include "effects/EffectTestUtil.h"
#include "audio/EngineSampleSteps.h"

#include <cmath>
#include <cstring>
#include <memory>

// The vocoder bank's band design against scipy, its gate measured by sox,
// the formant shift, and its reset.

namespace
{
    // Every call gives a separate bank with its own filter state, so two of them can render the
    // same signals without affecting each other.
    std::unique_ptr<VocoderBank> bankAt (double rate)
    {
        auto b = std::make_unique<VocoderBank>();
        b->prepare (rate);
        return b;
    }

    // The Q of a constant-peak band-pass section with centre f.
    double sectionQ (const VocoderSection& s, double f, double rate)
    {
        // With a0 scaled to 1 such a section has b0 = alpha / (1 + alpha), which is solved here
        // for alpha; alpha = sin(w) / (2Q) then gives Q. For alpha 0.1, b0 is 0.0909 and 0.0909 /
        // 0.9091 is 0.1 again.
        const double alpha = (double) s.b0 / (1.0 - (double) s.b0);
        return std::sin (2.0 * EffectTest::pi * f / rate) / (2.0 * alpha);
    }

    // The carrier must be at least as long as the modulator, whose length sets the output's. The
    // bank keeps its state between blocks and between calls, so rendering twice continues where
    // the first call ended unless the bank is reset.
    std::vector<float> render (VocoderBank& bank, const std::vector<float>& modulator, const std::vector<float>& carrier,
                               float sharpness, float sustain, float fill, float formant)
    {
        std::vector<float> out (modulator.size());
        for (size_t start = 0; start < modulator.size(); start += 512)
        {
            // The last block may be short: 9000 samples make 17 blocks of 512 and one of 296. The
            // size_t is spelled out because std::min cannot deduce one type from an int and a
            // size_t.
            const int n = (int) std::min<size_t> (512, modulator.size() - start);
            bank.process (modulator.data() + start, nullptr, carrier.data() + start, out.data() + start, n,
                          sharpness, sustain, fill, formant);
        }
        return out;
    }

    std::vector<float> whiteNoise (int length, int seed, float level)
    {
        // A fixed seed repeats the same samples on every run, which keeps the level checks
        // reproducible. nextFloat lies in 0 to 1, so at level 0.3 a draw of 0 becomes -0.3 and
        // 0.75 becomes 0.15.
        juce::Random r (seed);
        std::vector<float> v ((size_t) length);
        for (auto& x : v)
            x = level * (r.nextFloat() * 2.0f - 1.0f);
        return v;
    }

    std::vector<float> sineWave (int length, double hz, double rate, float level)
    {
        std::vector<float> v ((size_t) length);
        // The phase comes from the index in double precision instead of a running sum, so rounding
        // does not build up over long signals.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = level * (float) std::sin (2.0 * EffectTest::pi * hz * (double) i / rate);
        return v;
    }
}

TEST (Vocoder, BandsAndDesignMatchScipy)
{
    // The top band depends on the rate: 6720 is 0.42 x 16000, while 0.42 x 48000 would be 20160
    // and the band stays at 9000. The lowest band is at 110 Hz even at the low rate.
    EXPECT_NEAR (bankAt (48000.0)->centre[21], 9000.0f, 0.01f);
    EXPECT_NEAR (bankAt (16000.0)->centre[21], 6720.0f, 0.01f);
    EXPECT_NEAR (bankAt (16000.0)->centre[0], 110.0f, 1e-4f);

    auto bank = bankAt (48000.0);
    std::vector<float> silence (64, 0.0f), out (64);
    // Silence is enough here, since the call is made for the design and not for its output.
    // Sharpness 0.5 is halfway between Q 2.5 and 12, hence 2.5 + 0.5 x 9.5 = 7.25.
    bank->process (silence.data(), nullptr, silence.data(), out.data(), 64, 0.5f, 0.8f, 0.25f, 0.0f);
    EXPECT_NEAR (bank->designedQ, 7.25f, 1e-6f);

    if (! AnalysisTest::haveProgram ("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";
    juce::String script;
    script << "import numpy as np\nfrom scipy import signal\nfs=48000.0\nbands=[\n";
    for (int j = 0; j < VocoderBank::numBands; ++j)
    {
        const auto s = bank->analysis.section (j);
        script << "([" << juce::String (s.b0, 10) << "," << juce::String (s.b1, 10) << "," << juce::String (s.b2, 10)
               << "],[1," << juce::String (s.a1, 10) << "," << juce::String (s.a2, 10) << "]),\n";
    }
    // b+a joins two Python lists into one six-number row, and the row is used twice to cascade the
    // section with itself. 131072 points up to 24 kHz are about 0.18 Hz apart, well inside the 1.1
    // Hz allowed at the lowest band.
    script << "]\nfor b,a in bands:\n"
           << "    sos=np.array([b+a,b+a])\n"
           << "    w,h=signal.sosfreqz(sos,worN=1<<17,fs=fs)\n"
           << "    print('%.4f'%w[np.argmax(np.abs(h))])\n";
    bool ok = false;
    const auto text = AnalysisTest::python (script, &ok);
    ASSERT_TRUE (ok) << text;
    // Trimmed first, since the newline after the last peak would otherwise count as one more,
    // empty line.
    const auto peaks = juce::StringArray::fromLines (text.trim());
    ASSERT_EQ (peaks.size(), VocoderBank::numBands) << text;
    for (int j = 0; j < VocoderBank::numBands; ++j)
        EXPECT_NEAR (peaks[j].getDoubleValue(), bank->centre[j], 0.01 * bank->centre[j]) << "band " << j;
}

TEST (Vocoder, SharpnessSetsQAndSmallChangesKeepTheDesign)
{
    // The last two rows are out of range and must give the same Q as sharpness 0 and 1. The
    // synthesis Q is 0.8 of the analysis Q: 0.8 x 12 = 9.6.
    for (const auto& [sharpness, analysisQ, synthesisQ] : { std::tuple { 0.0f, 2.5, 2.0 }, std::tuple { 1.0f, 12.0, 9.6 },
                                                            std::tuple { -3.0f, 2.5, 2.0 }, std::tuple { 7.0f, 12.0, 9.6 } })
    {
        auto bank = bankAt (48000.0);
        std::vector<float> silence (16, 0.0f), out (16);
        bank->process (silence.data(), nullptr, silence.data(), out.data(), 16, sharpness, 0.8f, 0.25f, 0.0f);
        for (int j : { 0, 10, 21 })
        {
            EXPECT_NEAR (sectionQ (bank->analysis.section (j), bank->centre[j], 48000.0), analysisQ, 2e-3 * analysisQ) << sharpness << " " << j;
            EXPECT_NEAR (sectionQ (bank->synthesis.section (j), bank->centre[j], 48000.0), synthesisQ, 2e-3 * synthesisQ) << sharpness << " " << j;
        }
    }

    auto bank = bankAt (48000.0);
    setVocoderBandwidth (*bank, 4.0f);
    const float designed = bank->analysis.b0[5];
    // Impossible coefficients are planted as markers: a redesign overwrites them, a skipped one
    // leaves them. A Q step of 0.005 must be skipped for the bands and the high-pass alike.
    bank->analysis.b0[5] = 123.0f;
    bank->highPass.b0 = 456.0f;
    setVocoderBandwidth (*bank, 4.005f);
    EXPECT_EQ (bank->analysis.b0[5], 123.0f);
    EXPECT_EQ (bank->highPass.b0, 456.0f);
    // The skipped value is not recorded, so designedQ still names the Q that the coefficients were
    // made for.
    EXPECT_EQ (bank->designedQ, 4.0f);
    setVocoderBandwidth (*bank, 4.02f);
    EXPECT_NE (bank->analysis.b0[5], 123.0f);
    // The new design is for Q 4.02 and not 4.0, so it comes close to the first value without
    // equalling it.
    EXPECT_NEAR (bank->analysis.b0[5], designed, 0.01f);

    // The unvoiced high-pass: 7000 Hz at 48 kHz, 0.4 x rate at 16 kHz; -3 dB there, unity at Nyquist.
    for (double rate : { 48000.0, 16000.0 })
    {
        auto b = bankAt (rate);
        setVocoderBandwidth (*b, 3.0f);
        const EqCoefficients hp = b->highPass;
        // The corner is 6400 Hz at 16 kHz, where 0.4 x rate is the smaller value, and 7000 Hz at
        // 48 kHz, where 0.4 x rate would be 19200.
        EXPECT_NEAR (EffectTest::sectionsDb (&hp, 1, std::min (0.4 * rate, 7000.0), rate), -3.01, 0.05) << rate;
        EXPECT_NEAR (EffectTest::sectionsDb (&hp, 1, 0.499 * rate, rate), 0.0, 0.05) << rate;
    }
}

TEST (Vocoder, QuietModulatorClosesTheGateMeasuredBySox)
{
    if (! AnalysisTest::haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    AnalysisTest::ScratchDir dir;
    const auto carrier = dir.file ("carrier.wav");
    ASSERT_TRUE (AnalysisTest::shell ("sox -n -r 48000 -e floating-point -b 32 " + carrier.getFullPathName().quoted()
                                      + " synth 1 sawtooth 110 vol 0.5"));
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/engine_units_render");

    // Only the voice level differs between the passes: 0.0035 is about -49 dB and must give exact
    // zeros, 0.3 is about -10 dB and must be heard. The levels are strings because they go into
    // the sox command as written.
    for (const auto& [level, silent] : { std::pair { "0.0035", true }, std::pair { "0.3", false } })
    {
        const auto voice = dir.file ("voice.wav"), out = dir.file ("out.wav");
        ASSERT_TRUE (AnalysisTest::shell ("sox -n -r 48000 -e floating-point -b 32 " + voice.getFullPathName().quoted()
                                          + " synth 1 sine 300 vol " + juce::String (level)));
        bool ok = false;
        const auto log = AnalysisTest::run ({ tool.getFullPathName(), "vocoder", voice.getFullPathName(), out.getFullPathName(),
                                              "carrier=" + carrier.getFullPathName(), "sustain=1", "fill=1" }, &ok);
        ASSERT_TRUE (ok) << log;
        // sox prints this report on standard error, so the check relies on the returned text
        // including that stream.
        const auto stat = AnalysisTest::run ({ "sox", out.getFullPathName(), "-n", "stat" });
        const auto line = stat.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
        // Without this check a report lacking the line would read as 0.0 and the silent case would
        // pass with nothing measured.
        ASSERT_TRUE (line.isNotEmpty()) << stat;
        if (silent)
            EXPECT_EQ (line.trim().getDoubleValue(), 0.0) << stat;
        else
            EXPECT_GT (line.trim().getDoubleValue(), 0.05) << stat;
    }
}

TEST (Vocoder, FormantShiftMovesTheEnvelopeUp)
{
    // A voice that is one tone at band m's centre over a noise carrier: the
    // output sits at band m; with formant +1 band m + 4 follows band m and
    // band m (like every band below 4) gets nothing.
    constexpr double rate = 48000.0;
    const auto carrier = whiteNoise (48000, 9, 0.3f);
    auto probe = bankAt (rate);
    auto levelDb = [&] (const std::vector<float>& out, int band)
    {
        // Only the second half is measured, which leaves out the first half second while filters
        // and envelopes settle.
        const std::vector<float> tail (out.begin() + 24000, out.end());
        double sum = 0.0;
        // A noise carrier's level at one exact frequency is erratic, so nine amplitudes within 1.6
        // % of the centre are averaged: for 1000 Hz, 984 to 1016 in steps of 4.
        for (int k = -4; k <= 4; ++k)
            sum += std::pow (10.0, EffectTest::dftDb (tail, probe->centre[band] * (1.0 + 0.004 * k), rate) / 20.0);
        return 20.0 * std::log10 (sum / 9.0);
    };
    for (int band : { 2, 8 })
    {
        const auto voice = sineWave (48000, probe->centre[band], rate, 0.3f);
        auto plain = bankAt (rate), shifted = bankAt (rate);
        const auto a = render (*plain, voice, carrier, 1.0f, 0.0f, 0.0f, 0.0f);
        const auto b = render (*shifted, voice, carrier, 1.0f, 0.0f, 0.0f, 1.0f);
        // Both directions are needed: the band of the tone must fall and the one four higher must
        // rise, so a mere change in loudness cannot pass.
        EXPECT_GT (levelDb (a, band) - levelDb (b, band), 20.0) << "band " << band;
        EXPECT_GT (levelDb (b, band + 4) - levelDb (a, band + 4), 20.0) << "band " << band;
    }
}

TEST (Vocoder, ResetRestartsIdentically)
{
    const auto voice = whiteNoise (9000, 2, 0.4f);
    const auto carrier = sineWave (9000, 220.0, 48000.0, 0.5f);
    auto bank = bankAt (48000.0);
    const auto first = render (*bank, voice, carrier, 0.35f, 0.8f, 0.6f, 0.3f);
    bank->reset();
    const auto second = render (*bank, voice, carrier, 0.35f, 0.8f, 0.6f, 0.3f);
    EXPECT_EQ (0, std::memcmp (first.data(), second.data(), sizeof (float) * first.size()));
    // Two silent renders would also match bit for bit, so the output must be shown to contain
    // sound.
    float loudest = 0.0f;
    for (float v : first)
        loudest = std::max (loudest, std::abs (v));
    EXPECT_GT (loudest, 0.01f);
}

TEST (Vocoder, BadInput)
{
    // Rates of 1000 Hz or less are sized as 48000.
    auto bank = bankAt (1000.0);
    EXPECT_EQ (bank->sampleRate, 48000.0);
    EXPECT_NEAR (bank->centre[21], 9000.0f, 0.01f);

    // A missing output or n < 1 does nothing; a missing modulator or carrier clears.
    std::vector<float> out (32, 5.0f), in (32, 0.25f);
    // With no output there is nothing to compare; returning without a crash is the check. The 5.0
    // fill tells untouched samples from cleared ones.
    bank->process (in.data(), nullptr, in.data(), nullptr, 32, 0.5f, 0.5f, 0.5f, 0.0f);
    bank->process (in.data(), nullptr, in.data(), out.data(), 0, 0.5f, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ (out[0], 5.0f);
    bank->process (nullptr, nullptr, in.data(), out.data(), 32, 0.5f, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ (out, std::vector<float> (32, 0.0f));
    // The call before left zeros, so the marker is put back, or the next check could not fail.
    std::fill (out.begin(), out.end(), 5.0f);
    bank->process (in.data(), in.data(), nullptr, out.data(), 32, 0.5f, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ (out, std::vector<float> (32, 0.0f));

    // Non-finite samples are taken as 0 and non-finite settings as defaults.
    auto voice = whiteNoise (4096, 3, 0.5f), carrier = whiteNoise (4096, 4, 0.5f);
    // All the bad samples fall in the first of eight blocks. A NaN that reached a recursive
    // filter's memory would stay there, so the later blocks show whether the state was kept
    // finite.
    voice[100] = NAN;
    carrier[200] = INFINITY;
    voice[300] = -INFINITY;
    auto b = bankAt (48000.0);
    const auto y = render (*b, voice, carrier, NAN, INFINITY, NAN, NAN);
    for (float v : y)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_TRUE (std::isfinite (b->modulatorLevel) && std::isfinite (b->carrierLevel) && std::isfinite (b->outputGain));
}
