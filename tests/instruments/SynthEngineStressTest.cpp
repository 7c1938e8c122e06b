/*
 * Drives the Mega and Sh101 engines side by side for 400 rounds of random input. A round builds a
 * settings record for each engine, clamps it, sets bend, wheel and rate, sends the same notes to
 * both, sometimes releases them, and then renders ten short blocks. The engines live across
 * rounds, so voices started under one record go on sounding while the next is passed in.
 */
#include "instruments/MegaEngine.h"
#include "instruments/Sh101Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// Seeded random calls with raw settings (clamped the way every writer does),
// notes in and out of range, odd block sizes and rates: the engines keep
// producing finite, bounded output and never crash.
TEST (SynthEngineStress, RandomCallsStayFiniteAndBounded)
{
    // The fixed seed repeats the sequence on a given compiler and standard library, so the round
    // number in a failure message is enough to find it again.
    std::mt19937 rng (61);
    auto ri = [&] (int a, int b) { return std::uniform_int_distribution<int> (a, b) (rng); };
    // About half of these values fall outside 0..1, so the clamping has work to do.
    auto rf = [&] { return std::uniform_real_distribution<float> (-0.5f, 1.5f) (rng); };

    Mega::Engine mega;
    Sh101::Engine sh;
    float l[16], r[16];
    for (int round = 0; round < 400; ++round)
    {
        Mega::Settings m;
        m.algorithm = ri (-3, 12);
        m.feedback = ri (-3, 12);
        m.lfo = ri (-2, 10);
        m.ams = ri (-1, 5);
        m.fms = ri (-1, 9);
        m.voices = ri (-2, 14);
        m.octave = ri (-4, 4);
        m.tone = ri (-1, 3);
        m.retrig = ri (0, 1) == 1;
        m.glide = rf();
        m.level = rf();
        for (auto& o : m.operators)
        {
            o.ar = ri (-5, 40); o.d1r = ri (-5, 40); o.sl = ri (-2, 20); o.d2r = ri (-5, 40); o.rr = ri (-2, 20);
            o.tl = ri (-10, 200); o.mul = ri (-2, 20); o.dt = ri (-6, 6); o.rs = ri (-1, 5); o.am = ri (-1, 3);
            o.ssg = ri (-2, 12); o.vel = ri (-2, 14); o.ksl = ri (-5, 120);
        }
        // Odd rounds go through the simple-mode derivation, even rounds through plain clamping.
        m = (round % 2) ? Mega::deriveFromSimple (m) : Mega::sanitizeSettings (m);

        Sh101::Settings s;
        s.voiceMode = ri (-1, 2); s.unison = ri (0, 9); s.voices = ri (0, 20); s.portaMode = ri (-1, 3);
        s.trigger = ri (-1, 3); s.lfoWave = ri (-1, 4); s.subMode = ri (-1, 3); s.pwmSource = ri (-1, 3);
        s.range = ri (-1, 4); s.vcaMode = ri (-1, 2); s.resonance = rf(); s.cutoff = rf(); s.portaTime = rf();
        s.pulseWidth = rf(); s.noiseLevel = rf(); s.subLevel = rf(); s.pulseLevel = rf(); s.attack = rf();
        s.release = rf(); s.drift = rf(); s.filterEnv = ri (0, 1) == 1;
        s = Sh101::sanitizeSettings (s);

        // Scales -0.5..1.5 to -2..2.
        mega.bend = rf() * 2.0f - 1.0f;
        mega.modWheel = rf();
        sh.pitchBend = rf() * 2.0f - 1.0f;
        sh.modWheel = rf();
        // Sh101 holds its rate as a member, while Mega is handed one with each block.
        sh.sampleRate = ri (0, 1) ? 48000.0 : 8000.0;
        for (int k = 0; k < 5; ++k)
        {
            const int note = ri (-5, 135);
            if (ri (0, 1))
            {
                mega.noteOn (note, m, rf());
                sh.noteOn (note, s, rf());
            }
            else
            {
                mega.noteOff (note, m);
                sh.noteOff (note, s);
            }
        }
        if (ri (0, 50) == 0) mega.allNotesOff();
        if (ri (0, 50) == 0) mega.releaseAll();
        if (ri (0, 50) == 0) sh.releaseAll();
        for (int b = 0; b < 10; ++b)
        {
            std::fill (std::begin (l), std::end (l), 0.0f);
            std::fill (std::begin (r), std::end (r), 0.0f);
            // The count never exceeds the 16 samples of the arrays, but may be zero or negative
            // here; about one block in six gets an odd rate.
            mega.renderBlock (l, ri (0, 3) ? r : nullptr, ri (-2, 16), m, ri (0, 5) ? 48000.0 : (double) ri (500, 200000));
            sh.renderBlock (l, ri (0, 3) ? r : nullptr, ri (1, 16), s);
            for (float v : l)
            {
                ASSERT_TRUE (std::isfinite (v)) << "round " << round;
                // The limit is far above full scale: it catches runaway output, not loudness.
                ASSERT_LT (std::fabs (v), 50.0f) << "round " << round;
            }
        }
    }
}
