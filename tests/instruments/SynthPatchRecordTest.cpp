/*
 * Tests the Settings record of the keyboard synth in memory, without files. It covers the limits
 * that sanitizing applies, the tolerance used when two records are compared, what applying a
 * changed model does to sounding notes, and the records produced for old tone numbers. Sanitizing
 * and comparing reach into the nested Sh101 and Mega records, so both are checked through the
 * outer record as well.
 */
#include "instruments/KeyboardSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using Settings = KeyboardSynth::Settings;

// Each case changes a default record, sanitizes it and looks at the result. The name is there for
// the failure message.
TEST (SynthPatchRecord, SanitizeClampsEveryKindOfField)
{
    struct Case
    {
        const char* name;
        std::function<void (Settings&)> set;
        std::function<bool (const Settings&)> check;
    };
    // Not all fields move to the nearest limit. A model other than 1 or 2 becomes 1, so 3 gives 1
    // and not 2. Unison steps down to 1, 2, 4 or 8: 3 gives 2, 5 gives 4 and 9 gives 8. A NaN
    // cutoff ends at the lower limit, 80.
    const Case cases[] = {
        { "model 0", [] (Settings& s) { s.model = 0; }, [] (const Settings& s) { return s.model == 1; } },
        { "model 3", [] (Settings& s) { s.model = 3; }, [] (const Settings& s) { return s.model == 1; } },
        { "model -1", [] (Settings& s) { s.model = -1; }, [] (const Settings& s) { return s.model == 1; } },
        { "model 2", [] (Settings& s) { s.model = 2; }, [] (const Settings& s) { return s.model == 2; } },
        { "unison 3", [] (Settings& s) { s.unison = 3; }, [] (const Settings& s) { return s.unison == 2; } },
        { "unison 5", [] (Settings& s) { s.unison = 5; }, [] (const Settings& s) { return s.unison == 4; } },
        { "unison 9", [] (Settings& s) { s.unison = 9; }, [] (const Settings& s) { return s.unison == 8; } },
        { "unison 0", [] (Settings& s) { s.unison = 0; }, [] (const Settings& s) { return s.unison == 1; } },
        { "cutoff 20", [] (Settings& s) { s.cutoff = 20.0f; }, [] (const Settings& s) { return s.cutoff == 80.0f; } },
        { "cutoff NaN", [] (Settings& s) { s.cutoff = std::nanf (""); }, [] (const Settings& s) { return s.cutoff == 80.0f; } },
        { "resonance 1", [] (Settings& s) { s.resonance = 1.0f; }, [] (const Settings& s) { return s.resonance == 0.9f; } },
        { "pulseWidth 0", [] (Settings& s) { s.pulseWidth = 0.0f; }, [] (const Settings& s) { return s.pulseWidth == 0.05f; } },
        { "lfoRate 0", [] (Settings& s) { s.lfoRate = 0.0f; }, [] (const Settings& s) { return s.lfoRate == 0.05f; } },
        { "release 0", [] (Settings& s) { s.release = 0.0f; }, [] (const Settings& s) { return s.release == 0.001f; } },
        { "slope 7", [] (Settings& s) { s.slope = 7; }, [] (const Settings& s) { return s.slope == 1; } },
        { "slope -3", [] (Settings& s) { s.slope = -3; }, [] (const Settings& s) { return s.slope == 0; } },
        { "polyphony 0", [] (Settings& s) { s.polyphony = 0; }, [] (const Settings& s) { return s.polyphony == 1; } },
        { "polyphony 40", [] (Settings& s) { s.polyphony = 40; }, [] (const Settings& s) { return s.polyphony == 16; } },
        { "osc semi", [] (Settings& s) { s.a.semi = 99; s.b.shape = 9; }, [] (const Settings& s) { return s.a.semi == 36 && s.b.shape == 5; } },
        { "engines", [] (Settings& s) { s.sh101.voices = 40; s.mega.operators[2].dt = -5; },
          [] (const Settings& s) { return s.sh101.voices == 16 && s.mega.operators[2].dt == -3; } },
    };
    for (const auto& c : cases)
    {
        // Starts from the defaults for each case, so one case cannot affect the next.
        Settings s = KeyboardSynth::defaultSettings();
        c.set (s);
        EXPECT_TRUE (c.check (KeyboardSynth::sanitizeSettings (s))) << c.name;
    }
}

TEST (SynthPatchRecord, ComparisonToleratesHalfAThousandth)
{
    Sh101::Settings a, b;
    // The two offsets lie on either side of 0.0005, which leaves room for float rounding.
    b.cutoff = a.cutoff + 0.0004f;
    EXPECT_TRUE (Sh101::sameSettings (a, b));
    b.cutoff = a.cutoff + 0.0006f;
    EXPECT_FALSE (Sh101::sameSettings (a, b));
    // Removes the cutoff difference, so that only the whole-number field can make the records
    // differ. Whole numbers have no tolerance.
    b = a;
    b.voices = a.voices + 1;
    EXPECT_FALSE (Sh101::sameSettings (a, b));

    const Settings x = KeyboardSynth::defaultSettings();
    Settings y = x;
    // Two small differences in different fields do not add up: each is judged by itself.
    y.morph += 0.0004f;
    y.mega.bright += 0.0004f;
    EXPECT_TRUE (KeyboardSynth::sameSettings (x, y));
    y.model = 2;
    EXPECT_FALSE (KeyboardSynth::sameSettings (x, y));
    y = x;
    y.mega.operators[3].ksl = 1;
    EXPECT_FALSE (KeyboardSynth::sameSettings (x, y));
    y = x;
    y.b.detune += 0.001f;
    EXPECT_FALSE (KeyboardSynth::sameSettings (x, y));
}

// The order matters: the first apply stores model 1, the second must see no change, and only the
// third, with model 2, may cut the notes.
TEST (SynthPatchRecord, ModelChangeSilencesTheEnginesAtOnce)
{
    KeyboardSynth synth;
    synth.applySettings(); // first apply only records the model
    EXPECT_EQ (synth.appliedModel, 1);
    // Notes go straight to both engines, so the later checks show that a change of model silences
    // the Mega engine as well as the Sh101 one.
    synth.sh101Engine.noteOn (60, synth.patch.sh101, 1.0f);
    synth.sh101Engine.noteOn (64, synth.patch.sh101, 1.0f);
    synth.megaEngine.noteOn (60, synth.patch.mega, 1.0f);

    synth.patch.cutoff = 2000.0f; // same model: sounding notes stay
    synth.applySettings();
    EXPECT_TRUE (synth.sh101Engine.anyActive());

    synth.patch.model = 2;
    synth.applySettings();
    EXPECT_FALSE (synth.sh101Engine.anyActive());
    // Held keys must be forgotten too, not only the voices stopped.
    EXPECT_EQ (synth.sh101Engine.heldNoteCount(), 0);
    EXPECT_FALSE (synth.megaEngine.anySounding());
    EXPECT_EQ (synth.appliedModel, 2);
}

TEST (SynthPatchRecord, LegacyTones)
{
    const auto other = KeyboardSynth::settingsForLegacyTone (0);
    EXPECT_FLOAT_EQ (other.morph, 0.45f);
    EXPECT_EQ (other.model, 1);
    EXPECT_FLOAT_EQ (other.cutoff, 6500.0f);
    // Tone 17 gives the same record as tone 0, the general fallback.
    EXPECT_TRUE (KeyboardSynth::sameSettings (other, KeyboardSynth::settingsForLegacyTone (17)));

    // The two oscillators sit one and two octaves down, and polyphony 1 makes the tone play one
    // note at a time.
    const auto bass = KeyboardSynth::settingsForLegacyTone (2);
    EXPECT_EQ (bass.a.semi, -12);
    EXPECT_EQ (bass.b.semi, -24);
    EXPECT_EQ (bass.polyphony, 1);
    EXPECT_EQ (bass.slope, 1);
    EXPECT_FLOAT_EQ (bass.fRelease, 0.12f);
    EXPECT_TRUE (Mega::sameSettings (bass.mega, KeyboardSynth::defaultSettings().mega));
}
