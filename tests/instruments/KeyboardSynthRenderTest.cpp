// The keyboard synth's block render: the engines' 16-sample grid, the two
// levels on their two outputs, the mono fold-down, the fallbacks and the
// held-note tone.

#include "KeyboardSynthTestUtil.h"

#include <numeric>

using namespace synthtest;

namespace
{
    // A "101" patch whose LFO sweeps the pitch fast, so the output shows
    // where the LFO was stepped.
    KeyboardSynth::Settings wobblyPatch()
    {
        auto p = KeyboardSynth::defaultSettings();
        p.model = 1;
        p.sh101.lfoRate = 1.0f;
        p.sh101.vcoMod = 1.0f;
        p.sh101.drift = 0.0f;
        return p;
    }

    // A copy of the "101" engine (voices keep their random detune) run by
    // hand in control blocks of the given sizes, scaled the way the render
    // scales the keys.
    std::vector<float> byHand (Sh101::Engine engine, const Sh101::Settings& s, const std::vector<int>& blocks, float level)
    {
        std::vector<float> out;
        for (int n : blocks)
        {
            float l[32] {}, r[32] {};
            engine.renderBlock (l, r, n, s);
            for (int i = 0; i < n; ++i)
                out.push_back (l[i] * level * 0.55f * 2.0f);
        }
        return out;
    }
}

TEST (KeyboardSynthRender, EnginesRunInSixteenSampleBlocksFromTheBlockStart)
{
    KeyboardSynth synth;
    synth.patch = wobblyPatch();
    synth.keyNoteOn (57, 1.0f);
    const auto before = synth.sh101Engine;
    juce::AudioBuffer<float> out (2, 100);
    out.clear();
    synth.render (out, 0, 100, nullptr, nullptr, 48000.0, 120.0);

    const auto grid = byHand (before, synth.patch.sh101, { 16, 16, 16, 16, 16, 16, 4 }, 0.75f);
    const auto other = byHand (before, synth.patch.sh101, { 20, 20, 20, 20, 20 }, 0.75f);
    double offGrid = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), grid[(size_t) i], 1e-6f) << "sample " << i;
        offGrid = std::max (offGrid, (double) std::abs (out.getSample (0, i) - other[(size_t) i]));
    }
    EXPECT_GT (offGrid, 1e-4) << "the control blocks must leave a trace for this test to mean anything";
}

TEST (KeyboardSynthRender, EachLevelScalesOnlyItsOwnOutput)
{
    struct Case { float level, rollLevel; bool keysSound, rollSounds; };
    for (const auto& c : { Case { 0.75f, 0.75f, true, true }, Case { 0.0f, 0.75f, false, true },
                           Case { 0.75f, 0.0f, true, false } })
    {
        SynthWithSampler s;
        s.synth.level.store (c.level);
        s.synth.rollLevel.store (c.rollLevel);
        s.synth.keyNoteOn (60, 0.9f);
        s.synth.previewNote (64); // sounds on the Sampler's roll voices
        const auto o = renderOutputs (s.synth, 4800);
        EXPECT_EQ (peak (o.keys) > 0.01f, c.keysSound) << c.level << " " << c.rollLevel;
        EXPECT_EQ (peak (o.roll) > 0.01f, c.rollSounds) << c.level << " " << c.rollLevel;
        EXPECT_EQ (s.synth.keysPeak.load() > 0.01f, c.keysSound);
        EXPECT_EQ (s.synth.rollPeak.load() > 0.01f, c.rollSounds);
    }
}

TEST (KeyboardSynthRender, MonoOutputTakesTheAverageOfEachPair)
{
    // Two synths holding the same voices (the engine's voices carry a
    // random detune, so the second takes a copy of the first's).
    KeyboardSynth first;
    first.patch.sh101.unison = 4;
    first.patch.sh101.spread = 1.0f;
    first.keyNoteOn (48, 1.0f);
    first.keyNoteOn (55, 1.0f);
    const auto voices = first.sh101Engine;
    auto play = [&] (int channels)
    {
        KeyboardSynth synth;
        synth.patch = first.patch;
        synth.sh101Engine = voices;
        juce::AudioBuffer<float> out (channels, 2000);
        out.clear();
        synth.render (out, 0, 2000, nullptr, nullptr, 48000.0, 120.0);
        return out;
    };
    const auto stereo = play (2);
    const auto mono = play (1);
    float sideMax = 0.0f;
    for (int i = 0; i < 2000; ++i)
    {
        const float l = stereo.getSample (0, i), r = stereo.getSample (1, i);
        sideMax = std::max (sideMax, std::abs (l - r));
        ASSERT_NEAR (mono.getSample (0, i), (l + r) * 0.5f, 1e-6f) << i;
    }
    EXPECT_GT (sideMax, 1e-3f) << "left and right must differ for this test to mean anything";
}

TEST (KeyboardSynthRender, FallbacksAndRefusedBlocks)
{
    KeyboardSynth synth;
    synth.keyNoteOn (60, 1.0f);

    // Without separate outputs both sounds land in the main buffer at the
    // given start; more than 8 channels: the rest stay silent.
    juce::AudioBuffer<float> wide (10, 300);
    wide.clear();
    synth.render (wide, 100, 200, nullptr, nullptr, 48000.0, 120.0);
    EXPECT_EQ (wide.getMagnitude (0, 0, 100), 0.0f);
    EXPECT_GT (wide.getMagnitude (0, 100, 200), 0.0f);
    EXPECT_GT (wide.getMagnitude (7, 100, 200), 0.0f);
    EXPECT_EQ (wide.getMagnitude (8, 0, 300), 0.0f);
    EXPECT_EQ (wide.getMagnitude (9, 0, 300), 0.0f);

    // An empty block or a rate below 1000 Hz renders nothing and zeroes the
    // roll meter.
    synth.rollPeak.store (0.5f);
    juce::AudioBuffer<float> out (2, 64);
    out.clear();
    synth.render (out, 0, 0, nullptr, nullptr, 48000.0, 120.0);
    synth.render (out, 0, 64, nullptr, nullptr, 999.0, 120.0);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (synth.rollPeak.load(), 0.0f);
    EXPECT_EQ (synth.renderRate.load(), 48000.0);

    // A NaN tempo still renders.
    synth.render (out, 0, 64, nullptr, nullptr, 44100.0, std::nan (""));
    EXPECT_GT (out.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (synth.renderRate.load(), 44100.0);
}

TEST (KeyboardSynthRender, HeldNoteTone)
{
    // Both shapes off and no notes: a sine at middle C, at oscillator a's level.
    KeyboardSynth synth;
    synth.patch.a = { 0, 0, 0.8f, 0.0f };
    synth.patch.b = { 0, 0, 1.0f, 0.0f };
    std::vector<float> tone (48000);
    synth.renderHeldNotesTone (tone.data(), 48000, 48000.0);
    int upward = 0;
    for (size_t i = 1; i < tone.size(); ++i)
        upward += (tone[i - 1] < 0.0f && tone[i] >= 0.0f) ? 1 : 0;
    EXPECT_NEAR (upward, 261.6, 1.0);
    EXPECT_NEAR (*std::max_element (tone.begin(), tone.end()), 0.8f, 0.001f);

    // Four held notes: only the three lowest sound, averaged.
    KeyboardSynth chord;
    chord.patch.a = { 1, 0, 1.0f, 0.0f };
    chord.patch.b = { 0, 0, 1.0f, 0.0f };
    for (int n : { 72, 48, 52, 55 })
        chord.keyNoteOn (n, 1.0f);
    std::vector<float> mixed (4800);
    chord.renderHeldNotesTone (mixed.data(), 4800, 48000.0);
    std::vector<float> expected (4800);
    double phase = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        float sum = 0.0f;
        for (int n : { 48, 52, 55 }) // one shared phase, advanced once per note
        {
            sum += std::sin (2.0f * juce::MathConstants<float>::pi * (float) phase);
            phase += 440.0 * std::pow (2.0, (n - 69) / 12.0) / 48000.0;
            phase -= std::floor (phase);
        }
        expected[i] = sum / 3.0f;
    }
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR (mixed[i], expected[i], 1e-4f) << i;

    // A null buffer or an empty count does nothing.
    chord.renderHeldNotesTone (nullptr, 64, 48000.0);
    chord.renderHeldNotesTone (mixed.data(), 0, 48000.0);
}
