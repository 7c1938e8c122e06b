#pragma once

// The clip of the cost measurements: 20 s of a stereo chord with a beat,
// looped, with every device of its own on (EQ with four points, FX with
// reverb, delay, chorus and a four-voice harmonizer, Color with drive, amp,
// tape, exciter and crusher, Glitch, Dynamics with compressor, de-esser and
// limiter). bench/idle_cost.sh plays it in the program (tools/cost_seed
// stores it) and engine_block_bench renders it alone, so the two figures are
// of the same sound through the same settings.

#include "clips/Clip.h"
#include "clips/ClipEntryKeys.h"
#include "effects/RackSettings.h"

#include <cmath>

inline Clip everyEffectClip (double rate)
{
    Clip c;
    c.id = "cost-every-effect";
    c.name = "Every effect";
    c.sampleRate = rate;
    c.channels = 2;
    c.status = "ready";
    c.loop = true;
    c.analysisDetailed = true;
    c.bpm = 120.0;
    c.key = "A minor";

    const int n = (int) (20.0 * rate);
    c.audio = std::make_shared<juce::AudioBuffer<float>> (2, n);
    const double notes[] { 220.0, 261.63, 329.63, 440.0 };
    juce::Random noise (11);
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        double chord = 0.0;
        for (double f : notes)
            chord += std::sin (2.0 * juce::MathConstants<double>::pi * f * t);
        // A hit on every beat at 120 BPM: a decaying noise burst.
        const double sinceBeat = std::fmod (t, 0.5);
        const double hit = std::exp (-sinceBeat * 30.0) * (noise.nextFloat() * 2.0f - 1.0f);
        c.audio->setSample (0, i, (float) (0.12 * chord + 0.3 * hit));
        c.audio->setSample (1, i, (float) (0.12 * chord * 0.9 + 0.3 * hit));
    }

    c.eqOn = true;
    for (int p : { 0, 2, 4, 7 })
        c.eqPointOn[(size_t) p] = true;
    c.eqPointDb[2] = 3.0f;
    c.eqPointDb[4] = -4.0f;

    c.fxOn = true;
    c.fxReverbOn = c.fxDelayOn = c.fxChorusOn = true;
    FxSettings fx;
    fx.harmony.on = true;
    fx.harmony.mix = 0.5f;
    for (auto& v : fx.harmony.voices)
        v.on = true;
    c.fxExtra = MainHelpers::fxExtraText (fx);

    c.driveOn = true;
    c.color.ampOn = c.color.tapeOn = c.color.exciterOn = c.color.crushOn = true;
    c.glitchOn = true;
    c.glitchKind = 1;
    c.compOn = true;
    c.deEssOn = true;
    c.limitOn = true;
    return c;
}
