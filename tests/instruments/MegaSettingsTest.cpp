/*
 * Checks the two pure steps that turn instrument settings into usable values: deriving the
 * four-operator table from the simple controls, and forcing raw fields into range. Both take a
 * settings object and return the result, so the tests share no state and can run in any order.
 * Expected numbers are written out literally, so a deliberate change to the derivation has to be
 * made here as well.
 */
#include "instruments/MegaSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

TEST (MegaSettings, DefaultsDeriveToTheOperatorTable)
{
    const auto s = Mega::deriveFromSimple (Mega::Settings {});
    EXPECT_TRUE (s.simple);
    EXPECT_EQ (s.algorithm, 4);
    EXPECT_EQ (s.feedback, 2);
    // Columns are operators 0 to 3. Decay, sustain and velocity values repeat for the pairs 0/1
    // and 2/3; only tl separates them, 59 and 0 against 127 for both.
    const int tl[4] = { 59, 0, 127, 127 }, d1r[4] = { 0, 15, 0, 15 }, sl[4] = { 0, 3, 0, 3 }, vel[4] = { 3, 6, 3, 6 };
    for (int i = 0; i < 4; ++i)
    {
        const auto& o = s.operators[(size_t) i];
        EXPECT_EQ (o.tl, tl[i]) << i;
        EXPECT_EQ (o.d1r, d1r[i]) << i;
        EXPECT_EQ (o.sl, sl[i]) << i;
        EXPECT_EQ (o.vel, vel[i]) << i;
        EXPECT_EQ (o.rr, 11) << i;
        EXPECT_EQ (o.ar, 31) << i;
        EXPECT_EQ (o.mul, 1) << i;
        EXPECT_EQ (o.rs, 1) << i;
    }
}

TEST (MegaSettings, SimpleControls)
{
    struct Case
    {
        const char* name;
        // std::function gives the differently typed lambdas one common type, so they fit in a
        // single array.
        std::function<void (Mega::Settings&)> set;
        std::function<bool (const Mega::Settings&)> check;
    };
    // Thresholds and ends matter most: wobble 0.001 leaves lfo at 0, while 0.002 already gives lfo
    // 3 with fms still 0.
    const Case cases[] = {
        { "bite 0.5", [] (auto& s) { s.bite = 0.5f; }, [] (const auto& s) { return s.feedback == 4; } },
        { "bite 1", [] (auto& s) { s.bite = 1.0f; }, [] (const auto& s) { return s.feedback == 7; } },
        { "wobble 0.001", [] (auto& s) { s.wobble = 0.001f; }, [] (const auto& s) { return s.lfo == 0 && s.fms == 0; } },
        { "wobble 0.002", [] (auto& s) { s.wobble = 0.002f; }, [] (const auto& s) { return s.lfo == 3 && s.fms == 0; } },
        { "wobble 1", [] (auto& s) { s.wobble = 1.0f; }, [] (const auto& s) { return s.lfo == 3 && s.fms == 4; } },
        { "bright 0", [] (auto& s) { s.bright = 0.0f; }, [] (const auto& s) { return s.operators[0].tl == 127; } },
        { "bright 1", [] (auto& s) { s.bright = 1.0f; }, [] (const auto& s) { return s.operators[0].tl == 23; } },
        { "pluck 1 decay 0", [] (auto& s) { s.pluck = 1.0f; s.decay = 0.0f; },
          [] (const auto& s) { return s.operators[0].d1r == 31 && s.operators[0].sl == 15 && s.operators[2].d1r == 31; } },
        { "layer 3 wave 0", [] (auto& s) { s.layer = 3; s.wave = 0; },
          [] (const auto& s) { return s.operators[2].mul == 0 && s.operators[3].mul == 0 && s.operators[3].tl == 6; } },
        { "layer 1 chorus", [] (auto& s) { s.layer = 1; s.wave = 4; },
          [] (const auto& s) { return s.operators[0].dt == -2 && s.operators[2].dt == 3 && s.operators[3].tl == 2
                                      && s.operators[0].mul == 7 && s.operators[1].mul == 2; } },
        { "layer 4 wave 5", [] (auto& s) { s.layer = 4; s.wave = 5; },
          [] (const auto& s) { return s.operators[2].mul == 15 && s.operators[3].mul == 3; } },
        { "wave 9 uses the last row", [] (auto& s) { s.wave = 9; }, [] (const auto& s) { return s.operators[0].mul == 9; } },
    };
    for (const auto& c : cases)
    {
        // Fresh defaults for each case keep one control's change from leaking into the next.
        Mega::Settings s;
        c.set (s);
        // The check yields only a bool, so the name is what identifies a failing case.
        EXPECT_TRUE (c.check (Mega::deriveFromSimple (s))) << c.name;
    }
}

TEST (MegaSettings, SanitizeClamps)
{
    Mega::Settings s;
    s.operators[1].dt = -5;
    s.voices = 0;
    s.octave = 3;
    s.operators[0].am = 5;
    s.operators[3].ksl = 150;
    s.level = 2.0f;
    // NaN compares false with both bounds, so an ordinary clamp would let it through; the expected
    // result is 0.
    s.glide = std::nanf ("");
    const auto c = Mega::sanitizeSettings (s);
    EXPECT_EQ (c.operators[1].dt, -3);
    EXPECT_EQ (c.voices, 1);
    EXPECT_EQ (c.octave, 2);
    EXPECT_EQ (c.operators[0].am, 1);
    EXPECT_EQ (c.operators[3].ksl, 99);
    EXPECT_EQ (c.level, 1.0f);
    EXPECT_EQ (c.glide, 0.0f);
}
