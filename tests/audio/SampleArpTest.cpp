/*
 * Checks the timing, pitch and envelope of an arpeggiator that plays notes from a region of sample
 * data, and how it handles bad arguments. Some tests call it in process through a helper that
 * carries one state across blocks of 500 samples, then compare the output sample by sample. Others
 * run a separate render tool with the same settings, write a WAV file and let outside programs
 * measure onsets or pitches, and they skip when a program they look for is missing. The custom
 * note pattern is shared by the whole process, so the test that changes it must put it back.
 */
#include <gtest/gtest.h>

#include "audio/SampleArp.h"
#include "clips/AnalysisTestSupport.h"
#include "effects/dsp/AudioArp.h"

#include <cmath>
#include <cstring>

// The clip sample arpeggiator: step grid measured by aubioonset, note pitches
// measured by numpy, gate and fades, and its guards.

namespace
{
    constexpr double rate = 48000.0;

    // Stores the values unchecked, so the last test can pass a pattern, rate, octave count and
    // gate that make no sense.
    ArpSettings arpOf (int pattern, int rateIndex, int octaves, float gate)
    {
        ArpSettings s;
        s.on = true;
        s.pattern = pattern;
        s.rate = rateIndex;
        s.octaves = octaves;
        s.gate = gate;
        return s;
    }

    struct Render
    {
        juce::AudioBuffer<float> out;
        SampleArpState state;
    };

    // Renders `length` samples in blocks of 500 from a one-channel source.
    juce::AudioBuffer<float> render (const std::vector<float>& source, int length, const ArpSettings& s, double tempo = 120.0,
                                     double sourceRate = rate, int start = 0, int end = -1, double ratio = 1.0)
    {
        juce::AudioBuffer<float> out (2, length);
        // The buffer's constructor leaves its memory unset, and the silence checks need zeros
        // wherever nothing is rendered.
        out.clear();
        SampleArpState state;
        const float* src[2] = { source.data(), source.data() };
        for (int at = 0; at < length; at += 500)
        {
            // Each call writes from index 0 of the pointers it gets, so they move along with the
            // block, while the state carries the arpeggio on from one block to the next.
            float* dest[2] = { out.getWritePointer (0) + at, out.getWritePointer (1) + at };
            // A negative end stands for the whole source. Otherwise the region is start to end -
            // 1.
            SampleArp::render (state, dest, 2, std::min (500, length - at), s, src, 1, start, rate, tempo, sourceRate,
                               ratio, end < 0 ? (int) source.size() : end);
        }
        return out;
    }

    // Compares bits, not values, so the two renders must match exactly. The length comes from the
    // first buffer, and the second must be at least as long.
    bool same (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < 2; ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Wants exact zeros, without a tolerance; the sample at the end index is not looked at.
    bool silent (const juce::AudioBuffer<float>& b, int from, int to)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = from; i < to; ++i)
                if (b.getSample (ch, i) != 0.0f)
                    return false;
        return true;
    }

    std::vector<float> sine (double hz, int length)
    {
        std::vector<float> v ((size_t) length);
        for (int i = 0; i < length; ++i)
            v[(size_t) i] = 0.5f * (float) std::sin (2.0 * 3.14159265358979 * hz * i / rate);
        return v;
    }
}

TEST (SampleArp, StepsNotesAndFades)
{
    // Rate 2 at 120 BPM: 6000-sample steps; gate 0.5: 3000-sample notes with
    // 24-sample fades. A constant source shows the gain envelope itself.
    const std::vector<float> dc (48000, 1.0f);
    const auto out = render (dc, 18000, arpOf (0, 2, 1, 0.5f));
    for (int step = 0; step < 3; ++step)
    {
        const int at = step * 6000;
        for (int i = 0; i < 24; ++i)
        {
            // The fade-in starts at exactly 0 and reaches full level at sample 24.
            ASSERT_NEAR (out.getSample (0, at + i), i / 24.0f, 1e-6f) << step << " " << i;
            // Walks back from the note's last sample, 2999, which still has 1/24 of the level;
            // sample 2976 is the first with 24/24. The left channel is checked for the fade-in and
            // the right for the fade-out.
            ASSERT_NEAR (out.getSample (1, at + 2999 - i), (i + 1) / 24.0f, 1e-6f) << step << " " << i;
        }
        EXPECT_EQ (out.getSample (0, at + 1500), 1.0f);
        EXPECT_TRUE (silent (out, at + 3000, at + 6000)) << step;
    }

    // Gate 0.02 acts as 0.05, 400 BPM as 300; a custom rest keeps its step silent.
    EXPECT_TRUE (same (render (dc, 20000, arpOf (0, 2, 1, 0.02f)), render (dc, 20000, arpOf (0, 2, 1, 0.05f))));
    EXPECT_TRUE (same (render (dc, 20000, arpOf (0, 2, 1, 0.5f), 400.0), render (dc, 20000, arpOf (0, 2, 1, 0.5f), 300.0)));
    // Shows that tempo does change the result below the limit: a step is 3600 samples at 200 BPM
    // and 2400 at 300. Without this, the equality above would also hold if tempo were ignored.
    EXPECT_FALSE (same (render (dc, 20000, arpOf (0, 2, 1, 0.5f), 200.0), render (dc, 20000, arpOf (0, 2, 1, 0.5f), 300.0)));

    // Pattern 7 reads this shared pattern. The old values are put back right after the render,
    // before the checks, so that later tests find them unchanged.
    auto& custom = sharedArpPattern();
    const int oldCount = custom.count.load(), old0 = custom.notes[0].load(), old1 = custom.notes[1].load();
    custom.count.store (2);
    custom.notes[0].store (0);
    // -1 is a rest. With two entries the third step wraps around to the first, so the order is
    // note, rest, note.
    custom.notes[1].store (-1);
    const auto rests = render (dc, 18000, arpOf (7, 2, 1, 0.5f));
    custom.count.store (oldCount);
    custom.notes[0].store (old0);
    custom.notes[1].store (old1);
    EXPECT_FALSE (silent (rests, 0, 6000));
    EXPECT_TRUE (silent (rests, 6000, 12000));
    EXPECT_FALSE (silent (rests, 12000, 18000));
}

TEST (SampleArp, OnsetsMeasuredByAubioonset)
{
    if (! AnalysisTest::haveProgram ("sox") || ! AnalysisTest::haveProgram ("aubioonset"))
        GTEST_SKIP() << "sox or aubioonset missing";
    AnalysisTest::ScratchDir dir;
    const auto in = dir.file ("source.wav"), out = dir.file ("arp.wav");
    ASSERT_TRUE (AnalysisTest::shell ("sox -n -r 48000 -e floating-point -b 32 " + in.getFullPathName().quoted()
                                      + " synth 1 sine 440 vol 0.5"));
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/engine_units_render");
    bool ok = false;
    const auto log = AnalysisTest::run ({ tool.getFullPathName(), "arp", in.getFullPathName(), out.getFullPathName(),
                                          "pattern=0", "rate=2", "octaves=1", "gate=0.5", "tempo=120", "samples=96000" }, &ok);
    ASSERT_TRUE (ok) << log;

    const auto text = AnalysisTest::run ({ "aubioonset", "-i", out.getFullPathName() }, &ok);
    ASSERT_TRUE (ok) << text;
    std::vector<double> onsets;
    // aubioonset prints one time in seconds per line. A blank line would parse as 0 and count as
    // an extra onset.
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.trim().isNotEmpty())
            onsets.push_back (line.trim().getDoubleValue() * rate);
    // 16 steps in 2 s. aubio dates an onset a fixed delay early and clamps
    // the first one to 0, so the spacing is checked from the second onset on.
    ASSERT_EQ (onsets.size(), 16u) << text;
    // Starts at 2 so that the first gap used is the one from onset 1 to onset 2, which leaves 14
    // gaps.
    for (size_t k = 2; k < onsets.size(); ++k)
        EXPECT_NEAR (onsets[k] - onsets[k - 1], 6000.0, 200.0) << text;
    // The mean over 14 gaps depends only on the first and last onset used, so an error in either
    // is divided by 14. That allows 20 samples here where a single gap gets 200.
    EXPECT_NEAR ((onsets.back() - onsets[1]) / (double) (onsets.size() - 2), 6000.0, 20.0) << text;
}

TEST (SampleArp, NotePitchesMeasuredByNumpy)
{
    if (! AnalysisTest::haveProgram ("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";
    AnalysisTest::ScratchDir dir;
    juce::AudioBuffer<float> source (1, 48000);
    const auto tone = sine (440.0, 48000);
    std::memcpy (source.getWritePointer (0), tone.data(), sizeof (float) * tone.size());
    const auto in = dir.file ("source.wav"), out = dir.file ("arp.wav");
    ASSERT_TRUE (AnalysisTest::writeWav (in, source, rate, 32));
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/engine_units_render");
    bool ok = false;
    const auto log = AnalysisTest::run ({ tool.getFullPathName(), "arp", in.getFullPathName(), out.getFullPathName(),
                                          "pattern=0", "rate=2", "octaves=1", "gate=0.5", "tempo=120", "samples=18000" }, &ok);
    ASSERT_TRUE (ok) << log;

    juce::String script;
    // Each segment covers samples 100 to 2899 of a 3000-sample note, clear of both fades. Padding
    // the FFT to 2^20 points gives bins about 0.046 Hz apart, and a parabola through the logs of
    // the peak and its two neighbours places the frequency between bins.
    script << "import numpy as np\nfrom scipy.io import wavfile\n"
           << "fs,x=wavfile.read('" << out.getFullPathName() << "')\nx=x[:,0].astype(np.float64)\n"
           << "for k in range(3):\n"
           << "    seg=x[k*6000+100:k*6000+2900]*np.hanning(2800)\n"
           << "    n=1<<20\n    m=np.abs(np.fft.rfft(seg,n))\n    i=int(np.argmax(m))\n"
           << "    a,b,c=np.log(m[i-1]),np.log(m[i]),np.log(m[i+1])\n"
           << "    print('%.4f'%((i+0.5*(a-c)/(a-2*b+c))*fs/n))\n";
    const auto text = AnalysisTest::python (script, &ok);
    ASSERT_TRUE (ok) << text;
    const auto lines = juce::StringArray::fromLines (text.trim());
    ASSERT_EQ (lines.size(), 3) << text;
    // The 440 Hz source raised by 0, 4 and 7 semitones, a major triad.
    const double expected[] = { 440.0, 554.37, 659.26 };
    // The difference is in cents, so the limit is equally strict for each note; 5 cents at 440 Hz
    // is about 1.3 Hz.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR (1200.0 * std::log2 (lines[k].getDoubleValue() / expected[k]), 0.0, 5.0) << lines[k];
}

TEST (SampleArp, BadInput)
{
    const auto tone = sine (440.0, 4800);
    const std::vector<float> dc (4800, 1.0f);
    const auto s = arpOf (0, 2, 1, 0.5f);

    // A source rate below 1000 Hz, a region of one sample or none, a bad start: nothing.
    EXPECT_TRUE (silent (render (dc, 6000, s, 120.0, 500.0), 0, 6000));
    EXPECT_TRUE (silent (render (dc, 6000, s, 120.0, rate, 100, 101), 0, 6000));
    EXPECT_TRUE (silent (render (dc, 6000, s, 120.0, rate, 100, 50), 0, 6000));
    EXPECT_TRUE (silent (render (dc, 6000, s, 120.0, rate, -5, 100), 0, 6000));

    juce::AudioBuffer<float> out (2, 64);
    out.clear();
    SampleArpState state;
    float* dest[2] = { out.getWritePointer (0), out.getWritePointer (1) };
    // These calls bypass the helper, which cannot pass null pointers. Each one spoils a single
    // argument, and all share one buffer, so one silence check at the end covers them.
    const float* src[2] = { dc.data(), dc.data() };
    const float* none[2] = { nullptr, nullptr };
    SampleArp::render (state, dest, 2, 64, s, nullptr, 1, 0, rate, 120.0, rate, 1.0, 100);
    SampleArp::render (state, dest, 2, 64, s, none, 1, 0, rate, 120.0, rate, 1.0, 100);
    SampleArp::render (state, nullptr, 2, 64, s, src, 1, 0, rate, 120.0, rate, 1.0, 100);
    SampleArp::render (state, dest, 0, 64, s, src, 1, 0, rate, 120.0, rate, 1.0, 100);
    SampleArp::render (state, dest, 2, 64, s, src, 0, 0, rate, 120.0, rate, 1.0, 100);
    SampleArp::render (state, dest, 2, 64, s, src, 1, 0, 999.0, 120.0, rate, 1.0, 100);
    SampleArp::render (state, dest, 2, 64, s, src, 1, 0, NAN, 120.0, rate, 1.0, 100);
    EXPECT_TRUE (silent (out, 0, 64));

    // Reads stay inside start..end-1: the samples around the region are huge,
    // the notes run fast (four octaves, pitch ratio 4), and the region then
    // shrinks under a running note.
    std::vector<float> guarded (2000, 1.0e6f);
    for (int i = 700; i < 900; ++i)
        guarded[(size_t) i] = 0.25f;
    juce::AudioBuffer<float> wide (2, 12000);
    wide.clear();
    SampleArpState running;
    const float* g[2] = { guarded.data(), guarded.data() };
    for (int at = 0; at < 12000; at += 300)
    {
        float* d[2] = { wide.getWritePointer (0) + at, wide.getWritePointer (1) + at };
        const bool narrow = at >= 6000;
        // From sample 6000 on, the region shrinks from 700..899 to 800..849 while the state keeps
        // running, so a read position carried over can lie outside the new limits.
        SampleArp::render (running, d, 2, 300, arpOf (3, 0, 4, 1.0f), g, 1, narrow ? 800 : 700, rate, 300.0, rate, 4.0, narrow ? 850 : 900);
    }
    float loudest = 0.0f;
    for (int i = 0; i < 12000; ++i)
        loudest = std::max (loudest, std::abs (wide.getSample (0, i)));
    EXPECT_LE (loudest, 0.25f);
    // Rules out passing the limit above with mere silence.
    EXPECT_GT (loudest, 0.2f);

    // Non-finite tempo and pitch ratio fall back; the output stays finite.
    const auto odd = render (tone, 6000, arpOf (9, 17, -3, NAN), NAN, rate, 0, -1, NAN);
    for (int i = 0; i < 6000; ++i)
        ASSERT_TRUE (std::isfinite (odd.getSample (0, i)));
}
