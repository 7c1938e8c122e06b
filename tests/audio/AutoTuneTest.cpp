#include <gtest/gtest.h>

#include "audio/AutoTune.h"
#include "clips/AnalysisTestSupport.h"
#include "audio/EngineSampleSteps.h"

#include <algorithm>
#include <cmath>
#include <memory>

// The Auto-Tune measured by aubiopitch on sox-made sines, its gain, mix and
// correction speed, and the note decision.

namespace
{
    constexpr double rate = 48000.0;

    std::unique_ptr<AutoTuneState> prepared()
    {
        auto s = std::make_unique<AutoTuneState>();
        AutoTune::prepare (*s, rate);
        return s;
    }

    MidiFxSettings scaleOf (int key, int scale, int mask = 0xFFF)
    {
        MidiFxSettings m;
        m.key = key;
        m.scale = scale;
        m.customMask = mask;
        return m;
    }

    double frequencyOfNote (double note) { return 440.0 * std::exp2 ((note - 69.0) / 12.0); }

    // Feeds one detection to the note decision.
    void detect (AutoTuneState& s, double hz, float confidence, const AutoTuneSettings& settings, const MidiFxSettings& scale)
    {
        s.tracker.frequency.store ((float) hz);
        s.tracker.confidence.store (confidence);
        autoTuneTargetNote (s, settings, scale);
    }

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
}

TEST (AutoTune, CorrectsSoxSineMeasuredByAubiopitch)
{
    if (! AnalysisTest::haveProgram ("sox") || ! AnalysisTest::haveProgram ("aubiopitch"))
        GTEST_SKIP() << "sox or aubiopitch missing";
    AnalysisTest::ScratchDir dir;
    const auto in = dir.file ("in.wav");
    ASSERT_TRUE (AnalysisTest::shell ("sox -n -r 48000 -e floating-point -b 32 " + in.getFullPathName().quoted()
                                      + " synth 1.5 sine 452 vol 0.5"));
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/engine_units_render");

    for (const auto& [pitch, expected, tolerance] : { std::tuple { 0, 440.0, 2.0 }, std::tuple { 12, 880.0, 4.0 } })
    {
        const auto out = dir.file ("out" + juce::String (pitch) + ".wav");
        bool ok = false;
        const auto log = AnalysisTest::run ({ tool.getFullPathName(), "autotune", in.getFullPathName(), out.getFullPathName(),
                                              "scale=12", "speed=0", "amount=1", "humanize=0", "pitch=" + juce::String (pitch) }, &ok);
        ASSERT_TRUE (ok) << log;

        const auto text = AnalysisTest::run ({ "aubiopitch", "-u", "Hz", "-i", out.getFullPathName() }, &ok);
        ASSERT_TRUE (ok) << text;
        std::vector<double> pitches;
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            const auto parts = juce::StringArray::fromTokens (line.trim(), " \t", "");
            if (parts.size() >= 2 && parts[0].getDoubleValue() > 0.1 && parts[1].getDoubleValue() > 0.0)
                pitches.push_back (parts[1].getDoubleValue());
        }
        ASSERT_GT (pitches.size(), 50u) << text;
        EXPECT_NEAR (median (pitches), expected, tolerance) << "pitch " << pitch;
    }
}

TEST (AutoTune, GainMixAndCorrectionSpeed)
{
    // Amount 0 hands on the gained mono input; +30 dB acts as +24 dB (x 15.85).
    auto s = prepared();
    AutoTuneSettings settings;
    settings.on = true;
    settings.amount = 0.0f;
    settings.input = 30.0f;
    juce::Random r (4);
    std::vector<float> left (4096), right (4096), outL (4096), outR (4096);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = r.nextFloat() - 0.5f;
        right[i] = r.nextFloat() - 0.5f;
    }
    AutoTune::process (*s, left.data(), right.data(), outL.data(), outR.data(), 4096, settings, scaleOf (0, 12));
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (outL[i], 15.8489319f * (left[i] + right[i]) * 0.5f, 2e-6f) << i;
        ASSERT_EQ (outL[i], outR[i]);
    }

    // A missing right input uses the left twice; a missing right output is skipped.
    AutoTune::process (*s, left.data(), nullptr, outL.data(), nullptr, 16, settings, scaleOf (0, 12));
    EXPECT_NEAR (outL[3], 15.8489319f * left[3], 2e-6f);

    // Speed 1 follows a new target shift with a 302 ms time constant; speed 0 at once.
    for (const auto& [speed, samples, reached] : { std::tuple { 1.0f, 14496, 1.0 - std::exp (-1.0) }, std::tuple { 0.0f, 1, 1.0 } })
    {
        auto t = prepared();
        t->targetShift = 1.0;
        AutoTuneSettings st;
        st.on = true;
        st.speed = speed;
        st.humanize = 0.0f;
        std::vector<float> silence ((size_t) samples, 0.0f), out ((size_t) samples);
        AutoTune::process (*t, silence.data(), nullptr, out.data(), nullptr, samples, st, scaleOf (0, 12));
        EXPECT_NEAR (t->shift, reached, 1e-3) << speed;
    }
}

TEST (AutoTune, TargetNoteDecision)
{
    AutoTuneSettings settings;
    const auto chromatic = scaleOf (0, 12);

    struct Step
    {
        double note;          // detected note fed in (as a frequency at A4 = 440)
        float confidence;
        float shownDetected;  // published detected note
        int target;           // published target note (before the pitch offset)
    };
    // One run through the hysteresis: 69.4..69.6 keep 69, 69.62 moves to 70.
    const Step steps[] = {
        { 69.0, 0.9f, 69.0f, 69 },
        { 69.4, 0.9f, 69.4f, 69 },
        { 69.6, 0.9f, 69.6f, 69 },
        { 69.621, 0.9f, 69.621f, 70 },
        { 69.5, 0.9f, 69.5f, 70 },
        { 69.0, 0.49f, -1.0f, -1 },   // unvoiced: -1 shown, correction kept
    };
    auto s = prepared();
    double lastShift = 0.0;
    for (const auto& st : steps)
    {
        detect (*s, frequencyOfNote (st.note), st.confidence, settings, chromatic);
        EXPECT_NEAR (s->detectedPitch.load(), st.shownDetected, 1e-3) << st.note;
        EXPECT_EQ ((int) s->targetPitch.load(), st.target) << st.note;
        if (st.target >= 0)
        {
            EXPECT_NEAR (s->targetShift, st.target - st.note, 1e-3) << st.note;
            EXPECT_EQ (s->targetNote, st.target);
            EXPECT_NEAR (s->window, std::clamp (1.0 / frequencyOfNote (st.note), 0.006, 0.04), 1e-9);
        }
        else
        {
            EXPECT_EQ (s->targetShift, lastShift);
            EXPECT_EQ (s->targetNote, 70);
        }
        lastShift = s->targetShift;
    }

    // Scale snapping (the scale note nearest the sung pitch, upward on a
    // tie), reference, pitch offset.
    struct Case
    {
        double hz;
        float reference;
        MidiFxSettings scale;
        int pitch;
        int target;
    };
    const Case cases[] = {
        { frequencyOfNote (61.0), 440.0f, scaleOf (0, 0), 0, 62 },          // C# in C major: D
        { 405.0, 440.0f, scaleOf (0, 0), 0, 67 },                           // 57 cents over G4 in C major: G4
        { frequencyOfNote (60.6), 440.0f, scaleOf (0, 0), 0, 60 },          // nearer C than D, though rounded to C#
        { frequencyOfNote (66.0), 440.0f, scaleOf (2, 0), 0, 66 },          // F# in D major stays
        { frequencyOfNote (61.0), 440.0f, scaleOf (0, 13, 0), 0, 61 },      // empty custom mask snaps nothing
        { frequencyOfNote (61.0), 440.0f, scaleOf (0, 13, 1 << 3), 0, 63 }, // custom {D#}
        { 400.0, 0.0f, chromatic, 0, 69 },                                  // reference 0 acts as 400
        { 440.0, 440.0f, chromatic, 12, 69 },                               // shown with the pitch offset
    };
    for (const auto& c : cases)
    {
        auto t = prepared();
        AutoTuneSettings st;
        st.concertA = c.reference;
        st.pitch = c.pitch;
        detect (*t, c.hz, 0.9f, st, c.scale);
        EXPECT_EQ (t->targetNote + c.pitch, (int) std::lround (t->targetPitch.load())) << c.hz;
        EXPECT_EQ (t->targetNote, c.target) << c.hz << " " << c.scale.scale;
    }
}

TEST (AutoTune, BadInput)
{
    AutoTuneSettings settings;
    const auto chromatic = scaleOf (0, 12);

    // Nothing detected: a frequency of 0, NaN or out of 50..1500 Hz, or a NaN confidence.
    for (const auto& [hz, confidence] : { std::pair { 0.0, 0.9f }, std::pair { (double) NAN, 0.9f }, std::pair { 440.0, NAN },
                                          std::pair { 49.0, 0.9f }, std::pair { 1501.0, 0.9f }, std::pair { (double) INFINITY, 0.9f } })
    {
        auto s = prepared();
        detect (*s, hz, confidence, settings, chromatic);
        EXPECT_EQ (s->detectedPitch.load(), -1.0f) << hz;
        EXPECT_EQ (s->targetPitch.load(), -1.0f) << hz;
        EXPECT_EQ (s->targetNote, -1) << hz;
    }

    // Key and scale out of range are clamped (key 11, scale 13 = the custom mask).
    {
        auto s = prepared();
        detect (*s, frequencyOfNote (60.0), 0.9f, settings, scaleOf (40, 99, 1 << 1)); // only C (B + 1)
        EXPECT_EQ (s->targetNote, 60);
        auto t = prepared();
        detect (*t, frequencyOfNote (61.0), 0.9f, settings, scaleOf (40, 99, 1 << 1));
        EXPECT_EQ (t->targetNote, 60);
    }

    // Rates of 1000 Hz or less are sized as 48000; the process guards.
    AutoTuneState low;
    AutoTune::prepare (low, 800.0);
    EXPECT_EQ (low.sampleRate, 48000.0);
    EXPECT_EQ (low.tracker.decimation, 4);
    float out[8] = { 7, 7, 7, 7, 7, 7, 7, 7 };
    const float in[8] = { NAN, INFINITY, -INFINITY, 0.5f, 0, 0, 0, 0 };
    AutoTune::process (low, in, in, out, nullptr, 0, settings, chromatic);
    AutoTune::process (low, nullptr, in, out, nullptr, 8, settings, chromatic);
    AutoTune::process (low, in, in, nullptr, out, 8, settings, chromatic);
    EXPECT_EQ (out[0], 7.0f);

    // Non-finite samples and settings give finite output.
    AutoTuneSettings weird;
    weird.speed = NAN;
    weird.amount = INFINITY;
    weird.input = NAN;
    weird.humanize = -INFINITY;
    weird.concertA = NAN;
    AutoTune::process (low, in, nullptr, out, nullptr, 8, weird, chromatic);
    for (float v : out)
        EXPECT_TRUE (std::isfinite (v));
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_TRUE (std::isfinite (low.shift));

    // A reset on an unprepared state is safe.
    AutoTuneState fresh;
    AutoTune::reset (fresh);
    AutoTune::process (fresh, in, in, out, out, 8, settings, chromatic);
}
