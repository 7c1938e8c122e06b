/*
 * Pins down the text form of a rack from both sides: the exact strings the writer gives, and how
 * the reader clamps, skips or fills in values. Most tests parse through read(), which starts from
 * a default rack, so a key that is absent or ignored shows up as a default value. Round trips
 * compare whole structs, so a field that is dropped on the way is noticed only where the test gave
 * it a value other than its default. The last two tests leave the text alone and check anyOn() and
 * the records handed to single devices.
 */
#include <gtest/gtest.h>
#include "effects/RackSettings.h"

#include <clocale>
#include <cmath>
#include <string>

namespace
{
    std::string text (const juce::String& s) { return s.toStdString(); }

    // Tests that need earlier values in the rack call rackFromString themselves, since this helper
    // cannot show whether a field was kept or reset to its default.
    RackSettings read (const char* rackText)
    {
        RackSettings r;
        rackFromString (juce::String (rackText), r);
        return r;
    }
}

TEST (RackText, DefaultRackWritesTheStoredForm)
{
    const auto t = text (rackToString (RackSettings {}));
    // rfind with position 0 can match only at the start, so this is a prefix test. The parts below
    // are searched with their leading ";" so that a key matches as a whole.
    EXPECT_EQ (t.rfind ("v1;eq=0;p0=0,2,60.00,0.00,0.700,12;p1=0,0,150.00,0.00,0.700,12;", 0), 0u) << t;
    for (const char* part : { ";fxs=1;rev=0,0,0.2800,0.5500,0.3500;",
                              ";revx=0.1200,0.4500,0.2000,1.0000,0.3500,1,0.6200,0;",
                              ";clr=0,0.4,0.5,0.5,0.5,0,2,0,0.3,0.5,0.2,0,0.3,3500,1,0,0.47,0.35,0,0,0.7,1;",
                              ";des=0,6000.0,-30.00,6.00;lim=0,-3.00,80.00,-0.30,0.00;",
                              ";drv=0,0.3500,0.7500,0.8000,0,0;",
                              ";gl=0,0.2000,0.7000,0,0.3000,0,0,0.7000,1.0000,0;",
                              ";cmp=0,-18.00,4.00,12.00,140.00,0.00;",
                              ";har=0,0.6000,0,1,4.00,-0.550,0.800,1,7.00,0.550,0.800,0,12.00,0.000,0.600,0,-12.00,0.000,0.600,1.000,0.000,0.300;" })
        EXPECT_NE (t.find (part), std::string::npos) << part;
    // The arp item has to be the very end of the text, with no separator after it, which a plain
    // search would not show.
    const std::string tail = ";arp=0,0,2,2,0.700";
    ASSERT_GE (t.size(), tail.size());
    EXPECT_EQ (t.substr (t.size() - tail.size()), tail);
}

// A German locale writes a decimal comma, and the comma also separates the values of an item. If
// the writer followed the locale, -3.25 would become "-3,25" and read back as two values, shifting
// those after it.
TEST (RackText, WriterIgnoresTheProcessLocale)
{
    RackSettings r;
    r.eqPoints[2].gain = -3.25f;
    r.color.exciterFrom = 4321.5f;
    r.color.ampLevel = -2.5f;
    const auto before = text (rackToString (r));

    // Copied into a string because a later setlocale call may overwrite the buffer the returned
    // pointer refers to.
    const std::string old = std::setlocale (LC_ALL, nullptr);
    ASSERT_NE (std::setlocale (LC_ALL, "de_DE.UTF-8"), nullptr) << "the locales-all package is missing";
    const auto german = text (rackToString (r));
    // Read while the German locale is still active, so the reader is tested under it as well as
    // the writer.
    RackSettings back;
    rackFromString (rackToString (r), back);
    // Restored before the checks, so the reference read below and the tests that follow run in the
    // original locale.
    std::setlocale (LC_ALL, old.c_str());

    EXPECT_EQ (german, before);
    EXPECT_EQ (back, read (before.c_str()));
    EXPECT_FLOAT_EQ (back.eqPoints[2].gain, -3.25f);
}

TEST (RackText, RoundTripKeepsEveryField)
{
    // The default rack goes first: if that fails, a default value is itself changed by the written
    // decimals or by a clamp.
    RackSettings r;
    EXPECT_EQ (read (text (rackToString (r)).c_str()), r);

    // A rack with every device changed reads back to the same values
    // (the values chosen are exact in the written decimals).
    r.eqPoints[3] = { true, 4, 1234.5f, -6.5f, 2.25f, 96 };
    r.eqOn = true;
    r.fxShown = 3;
    r.fx.delay = { true, 2, 0.5f, 0.25f, 0.75f, { 0.0f, 1.0f, 0.5f, 0.25f, 0.125f }, false, 0.5f, true };
    // The reader works fx.on out from the blocks it finds on, as the "rev=1" case further down
    // shows. With the delay on it has to be set here too, or the racks would differ.
    r.fx.on = true;
    r.fx.harmony.on = true;
    r.fx.harmony.voices[2] = { true, -7.5f, 0.25f, 0.5f };
    r.fx.harmony.glide = 0.125f;
    r.driveOn = true;
    r.driveMode = 7;
    r.driveWave = 10;
    r.color.crushOn = true;
    r.color.crushStyle = 5;
    r.color.crushFilter = 4;
    r.color.ampCabinet = 4;
    r.color.ampLevel = -17.5f;
    r.color.ampMix = 0.25f;
    r.glitchKind = 4;
    r.glitchOn = true;
    // The top bit is set, so the mask is beyond the signed 64-bit range. The reader stops positive
    // numbers at the signed maximum, so this value survives only when written as a negative
    // number.
    r.glitchSteps = 0xFEDCBA9876543210ull;
    r.compOn = true;
    r.compRatio = 20.0f;
    r.deEssOn = true;
    r.deEssFreq = 15999.5f;
    r.limitOn = true;
    r.limitGain = 24.0f;
    r.arp = { true, false, false, false, 7, 5, 4, 0.25f };
    EXPECT_EQ (read (text (rackToString (r)).c_str()), r) << text (rackToString (r));
}

TEST (RackText, ReaderClampsAndSkips)
{
    {
        // Each value of p3 is out of range: shape 9 becomes 5, frequency 5 becomes 20, gain 40 and
        // q 50 both become 12, and slope 30 becomes 24. "P3" has to be ignored because keys are
        // case-sensitive; if it were read, it would overwrite p3 with the values after it. "p8" is
        // past the last point, which is 7.
        auto r = read ("v1;p3=1,9,5,40,50,30;P3=1,0,100,0,1,12;p8=1,0,100,0,1,12;p2=1,0,100");
        const auto& p = r.eqPoints[3];
        EXPECT_TRUE (p.on);
        EXPECT_EQ (p.shape, 5);
        EXPECT_FLOAT_EQ (p.freq, 20.0f);
        EXPECT_FLOAT_EQ (p.gain, 12.0f);
        EXPECT_FLOAT_EQ (p.q, 12.0f);
        EXPECT_EQ (p.slope, 24);
        EXPECT_EQ (r.eqPoints[2], defaultEqPoint (2));  // three values: ignored
        for (int i : { 0, 1, 4, 5, 6, 7 })
            EXPECT_EQ (r.eqPoints[(size_t) i], defaultEqPoint (i)) << i;
        // There is no "eq" flag in the text, so the point that is on switches the EQ on.
        EXPECT_TRUE (r.eqOn);
    }
    EXPECT_EQ (read ("fxs=0").fxShown, 1);
    EXPECT_EQ (read ("fxs=7").fxShown, 3);
    {
        // The delay item has only three values and is dropped whole, so its leading 1 does not
        // switch the block on.
        auto r = read ("rev=1,9,2,-1,0.5;del=1,1,1");
        EXPECT_TRUE (r.fx.reverb.on);
        EXPECT_EQ (r.fx.reverb.type, 3);
        EXPECT_FLOAT_EQ (r.fx.reverb.mix, 1.0f);
        EXPECT_FLOAT_EQ (r.fx.reverb.a, 0.0f);
        EXPECT_FLOAT_EQ (r.fx.reverb.b, 0.5f);
        EXPECT_TRUE (r.fx.on);
        EXPECT_EQ (r.fx.delay, FxBlock {});
    }
    {
        RackSettings r;
        // Set beforehand to show that "revx" does not merge with the old block: the empty and the
        // absent values take those of a fresh FxBlock, and this flag is cleared.
        r.fx.reverb.rateAsNote = true;
        rackFromString (juce::String ("revx=,,0.9"), r);
        FxBlock expected;
        expected.extra[2] = 0.9f;
        EXPECT_EQ (r.fx.reverb, expected);
    }
    {
        RackSettings r;
        // Unlike a short "har" item, a "clr" item with too few values is not skipped. Thirteen
        // values reset the whole colour part to its defaults, wiping both values set here.
        r.color.ampOn = true;
        r.color.tapeDrive = 0.9f;
        rackFromString (juce::String ("clr=1,1,1,1,1,1,1,1,1,1,1,1,1"), r);
        EXPECT_EQ (r.color, ColorSettings {});
        // Fourteen values are the shortest list accepted. Without the fifteenth, ampMix becomes 1
        // and the cabinet number is translated instead of clamped: 1 reads as 2, and 7 in the next
        // text reads as 0. With fifteen values the number is taken as it is, and 9 is clamped to
        // 4, as SubCodecsRoundTrip shows.
        rackFromString (juce::String ("clr=1,0.5,0.5,0.5,0.5,3,1,0,0.3,0.5,0.2,0,0.3,3500"), r);
        EXPECT_TRUE (r.color.ampOn);
        EXPECT_EQ (r.color.ampCabinet, 2);
        EXPECT_FLOAT_EQ (r.color.ampMix, 1.0f);
        EXPECT_FLOAT_EQ (r.color.ampLevel, 3.0f);
        rackFromString (juce::String ("clr=1,0.5,0.5,0.5,0.5,3,7,0,0.3,0.5,0.2,0,0.3,3500"), r);
        EXPECT_EQ (r.color.ampCabinet, 0);
    }
    {
        RackSettings r;
        r.glitchC = 0.9f;
        r.glitchStyle = 3;
        r.glitchFilter = 2;
        r.glitchTone = 0.1f;
        r.glitchMix = 0.4f;
        r.glitchSteps = 77;
        const auto before = r;
        // Four values are enough for "gl", and here the fields without a value keep what the rack
        // held before, where "clr" and "lim" fall back to defaults.
        rackFromString (juce::String ("gl=2,0.1,0.2,1"), r);
        EXPECT_EQ (r.glitchKind, 2);
        EXPECT_FLOAT_EQ (r.glitchA, 0.1f);
        EXPECT_FLOAT_EQ (r.glitchB, 0.2f);
        EXPECT_TRUE (r.glitchOn);
        EXPECT_EQ (r.glitchC, before.glitchC);
        EXPECT_EQ (r.glitchStyle, before.glitchStyle);
        EXPECT_EQ (r.glitchFilter, before.glitchFilter);
        EXPECT_EQ (r.glitchTone, before.glitchTone);
        EXPECT_EQ (r.glitchMix, before.glitchMix);
        EXPECT_EQ (r.glitchSteps, before.glitchSteps);
        // The step mask is read as a signed number and its bits are kept, so -1 sets all 64 steps.
        // Style and filter, both 9 here, are clamped to 5 and 4.
        rackFromString (juce::String ("gl=2,0.1,0.2,1,0.5,9,9,0.5,0.5,-1"), r);
        EXPECT_EQ (r.glitchSteps, ~0ull);
        EXPECT_EQ (r.glitchStyle, 5);
        EXPECT_EQ (r.glitchFilter, 4);
        // 20 digits saturate at the largest signed value, never wrap.
        rackFromString (juce::String ("gl=2,0.1,0.2,1,0.5,0,0,0.5,0.5,99999999999999999999"), r);
        EXPECT_EQ (r.glitchSteps, 0x7FFFFFFFFFFFFFFFull);
        rackFromString (juce::String ("gl=2,0.1,0.2,1,0.5,0,0,0.5,0.5,-99999999999999999999"), r);
        EXPECT_EQ (r.glitchSteps, 0x8000000000000000ull);
    }
    {
        RackSettings r;
        // The text below stops before the gain, which must then return to 0 and not stay at 6.
        r.limitGain = 6.0f;
        rackFromString (juce::String ("lim=1,-6,100,-1"), r);
        EXPECT_TRUE (r.limitOn);
        EXPECT_FLOAT_EQ (r.limitGain, 0.0f);
        EXPECT_FLOAT_EQ (r.limitCeiling, -1.0f);
    }
    {
        // Nineteen values are the minimum: three for the device and four for each of the four
        // voices. The tone, detune and glide that follow are optional. A missing glide reads as
        // 0.083, which is not the 0.300 a default rack writes. With eighteen values the item is
        // ignored.
        auto r = read ("har=1,0.5,1,1,4,-0.5,0.8,1,7,0.5,0.8,0,12,0,0.6,0,-12,0,0.6");
        EXPECT_TRUE (r.fx.harmony.on);
        EXPECT_TRUE (r.fx.harmony.inKey);
        EXPECT_FLOAT_EQ (r.fx.harmony.tone, 1.0f);
        EXPECT_FLOAT_EQ (r.fx.harmony.detune, 0.0f);
        EXPECT_FLOAT_EQ (r.fx.harmony.glide, 0.083f);
        EXPECT_EQ (read ("har=1,0.5,1,1,4,-0.5,0.8,1,7,0.5,0.8,0,12,0,0.6,0,-12,0").fx.harmony, HarmonySettings {});
    }
    {
        // Zero octaves rise to 1 and a gate of 0.05 to 0.15. The sample flag stays off here,
        // whereas parseClipArps sets it for an entry that is on.
        auto r = read ("arp=1,9,9,0,0.05");
        EXPECT_TRUE (r.arp.on);
        EXPECT_EQ (r.arp.pattern, 7);
        EXPECT_EQ (r.arp.rate, 5);
        EXPECT_EQ (r.arp.octaves, 1);
        EXPECT_FLOAT_EQ (r.arp.gate, 0.15f);
        EXPECT_FALSE (r.arp.sample);
    }
}

TEST (RackText, EqOnFollowsTheStoredFlagAndThePoints)
{
    struct Row { const char* text; bool eqOn; };
    // A stored flag can only switch the EQ off: eqOn needs a point that is on, whatever the flag
    // says. The fifth and sixth rows have the flag on both sides of the point, to show that the
    // result does not depend on the order of flag and point.
    const Row rows[] = {
        { "v1;eq=1", false },                                  // no point on
        { "v1;eq=0;p3=1,0,1000,3,1,12", false },               // switched off, points kept
        { "v1;eq=1;p3=1,0,1000,3,1,12", true },
        { "v1;p3=1,0,1000,3,1,12", true },                     // no flag: any point on
        { "v1;eq=1;p3=1,0,1000,3,1,12;eq=0", false },          // the last flag counts
        { "v1;eq=0;p3=1,0,1000,3,1,12;eq=1", true },
        { "v1;eq=1;p3=0,0,1000,3,1,12", false },
    };
    for (const auto& row : rows)
        EXPECT_EQ (read (row.text).eqOn, row.eqOn) << row.text;

    // The switched-off EQ survives a write and a read with its points on.
    auto r = read ("v1;eq=0;p3=1,0,1000,3,1,12");
    EXPECT_TRUE (r.eqPoints[3].on);
    auto back = read (text (rackToString (r)).c_str());
    EXPECT_FALSE (back.eqOn);
    EXPECT_TRUE (back.eqPoints[3].on);

    // An empty text changes nothing, not even derived flags.
    RackSettings odd;
    // No point is on, so working the flag out again would clear it, as the "v1;eq=1" row shows.
    // That it stays set proves the reader returned early.
    odd.eqOn = true;
    odd.fx.on = true;
    rackFromString (juce::String(), odd);
    EXPECT_TRUE (odd.eqOn);
    EXPECT_TRUE (odd.fx.on);
}

TEST (RackText, ValuesThatAreNotFiniteNumbersReadAsZero)
{
    struct Row { const char* value; float freq; float gain; };
    // The same text is used for frequency and gain. Zero is below the lowest frequency, so it
    // shows up as 20 there and as a plain 0 in the gain. " 7.5x " is read up to the x, and -1e3 is
    // a valid number that is clamped to -12.
    const Row rows[] = {
        { "nan", 20.0f, 0.0f }, { "inf", 20.0f, 0.0f }, { "-inf", 20.0f, 0.0f },
        { "1e999", 20.0f, 0.0f }, { "abc", 20.0f, 0.0f }, { "", 20.0f, 0.0f },
        { " 7.5x ", 20.0f, 7.5f }, { "+3", 20.0f, 3.0f }, { "-1e3", 20.0f, -12.0f },
    };
    for (const auto& row : rows)
    {
        const std::string t = std::string ("p4=1,0,") + row.value + "," + row.value + ",0.7,12";
        const auto r = read (t.c_str());
        EXPECT_FLOAT_EQ (r.eqPoints[4].freq, row.freq) << row.value;
        EXPECT_FLOAT_EQ (r.eqPoints[4].gain, row.gain) << row.value;
        EXPECT_TRUE (std::isfinite (r.eqPoints[4].q));
    }
    // The ratio is the third value; "inf" becomes 0 and is then raised to the minimum of 1, not
    // lowered to the maximum of 20.
    EXPECT_FLOAT_EQ (read ("cmp=1,nan,inf,nan,nan,inf").compRatio, 1.0f);
    // Integers too long for their type saturate and are then clamped, so the sign decides which
    // end they reach. This differs from 1e999 above, which overflows to zero.
    EXPECT_EQ (read ("p1=1,99999999999999999999,100,0,1,-99999999999999999999").eqPoints[1].shape, 5);
    EXPECT_EQ (read ("p1=1,99999999999999999999,100,0,1,-99999999999999999999").eqPoints[1].slope, 12);
    EXPECT_EQ (read (" p1 = 1 , 3 , 100 , 0 , 1 , 24 ").eqPoints[1].shape, 3);

    // The separator at the end makes a fourth, empty value. Index 3 therefore exists and reads as
    // 0, while index 4 and index -1 are outside the list and give the fallback of 9.
    const auto values = splitValues ("1,x,2.5,", ',');
    ASSERT_EQ (values.size(), 4u);
    EXPECT_EQ (intAt (values, 0, 9), 1);
    EXPECT_EQ (intAt (values, 1, 9), 0);
    EXPECT_EQ (intAt (values, 2, 9), 2);
    EXPECT_EQ (intAt (values, 4, 9), 9);
    EXPECT_EQ (intAt (values, -1, 9), 9);
    EXPECT_FLOAT_EQ (floatAt (values, 2, 9.0f), 2.5f);
    EXPECT_FLOAT_EQ (floatAt (values, 3, 9.0f), 0.0f);
    EXPECT_FLOAT_EQ (floatAt (values, 4, 9.0f), 9.0f);
}

TEST (RackText, SubCodecsRoundTrip)
{
    ColorSettings c;
    c.ampOn = c.tapeOn = c.crushOn = true;
    c.ampLevel = -12.5f;
    c.exciterFrom = 7777.0f;
    c.crushStyle = 3;
    c.ampMix = 0.375f;
    EXPECT_EQ (colorFromString (colorToString (c)), c);
    // Text that cannot be used gives the defaults, because colorFromString returns a new struct
    // and has no earlier values to keep.
    EXPECT_EQ (colorFromString (juce::String ("garbage")), ColorSettings {});
    // 15 values: the crush part keeps its defaults; flags are exactly "1".
    const auto fifteen = colorFromString (juce::String ("2,0.1,0.2,0.3,0.4,-30,9,1,0.1,0.2,0.3,1,0.4,500,0.5"));
    EXPECT_FALSE (fifteen.ampOn);
    EXPECT_FLOAT_EQ (fifteen.ampLevel, -18.0f);
    EXPECT_EQ (fifteen.ampCabinet, 4);
    EXPECT_FLOAT_EQ (fifteen.exciterFrom, 1000.0f);
    EXPECT_FLOAT_EQ (fifteen.ampMix, 0.5f);
    EXPECT_FALSE (fifteen.crushOn);
    EXPECT_FLOAT_EQ (fifteen.crushBits, 0.47f);

    HarmonySettings h;
    h.voices[3] = { true, 11.5f, -0.75f, 0.125f };
    h.detune = 0.5f;
    HarmonySettings back;
    // This reader changes a struct the caller owns, so a list that is too short can leave the
    // earlier values alone, as the next call checks.
    harmonyFromString (back, harmonyToString (h));
    EXPECT_EQ (back, h);
    harmonyFromString (back, juce::String ("1,1,1"));
    EXPECT_EQ (back, h);  // fewer than 19 values change nothing

    FxBlock b;
    b.extra = { 0.5f, 0.25f, 0.0f, 1.0f, 0.75f };
    b.timeAsNote = false;
    b.freeTime = 0.125f;
    b.rateAsNote = true;
    FxBlock bb;
    fxExtraFromString (bb, fxExtraToString (b));
    EXPECT_EQ (bb, b);
    // An empty text is not ignored here: rateAsNote, which the line above left set, must be
    // cleared.
    fxExtraFromString (bb, juce::String());
    EXPECT_FALSE (bb.rateAsNote);
    // The block item carries only on, type, mix, a and b. The extras changed above do not appear
    // in it, so both strings are needed to store a block.
    EXPECT_EQ (text (fxBlockToString ("cho", b)), "cho=0,0,0.2800,0.5500,0.3500");
}

TEST (RackText, ClipArpsListSkipsIdsThatCannotRoundTrip)
{
    std::vector<ClipArpEntry> list;
    list.push_back ({ "c1", { true, true, false, false, 3, 4, 3, 0.5f } });
    // An empty id, one holding "|" or "=", and one with outer spaces would not read back as the
    // same id, so the writer leaves these four entries out.
    list.push_back ({ "", { true, true, false, false, 1, 1, 1, 0.5f } });
    list.push_back ({ "a|b", { true, true, false, false, 1, 1, 1, 0.5f } });
    list.push_back ({ "a=b", { true, true, false, false, 1, 1, 1, 0.5f } });
    list.push_back ({ " pad", { true, true, false, false, 1, 1, 1, 0.5f } });
    list.push_back ({ "c2", { false, false, false, false, 0, 2, 2, 0.7f } });
    const auto t = clipArpsToString (list);
    EXPECT_EQ (text (t), "c1=1,3,4,3,0.500|c2=0,0,2,2,0.700");
    const auto back = parseClipArps (t);
    ASSERT_EQ (back.size(), 2u);
    // The text has no value for the sample flag. The reader sets it when the entry is on, so the
    // entry compares equal although the flag was not written.
    EXPECT_EQ (back[0], list[0]);
    EXPECT_EQ (back[1], list[5]);

    // Skipped are the blank id, the item without "=" and the one with three values. The second x
    // is kept as an entry of its own: duplicates are neither merged nor dropped, and the order
    // stays.
    const auto odd = parseClipArps ("x=1,9,9,0,0.01| =1,1,1,1,1|nothing|y=1,1,1|x=0,1,1,1,1");
    ASSERT_EQ (odd.size(), 2u);
    EXPECT_EQ (odd[0].id, "x");
    EXPECT_TRUE (odd[0].arp.sample);
    EXPECT_EQ (odd[0].arp.pattern, 7);
    EXPECT_EQ (odd[0].arp.octaves, 1);
    EXPECT_FLOAT_EQ (odd[0].arp.gate, 0.15f);
    EXPECT_FALSE (odd[1].arp.on);
    EXPECT_TRUE (parseClipArps ({}).empty());
}

TEST (RackSettingsAnyOn, EachDeviceRule)
{
    struct Row { const char* name; void (*edit) (RackSettings&); bool on; };
    // Each row edits a fresh default rack. The EQ needs both its flag and a point, but the delay
    // block and the harmony count without fx.on. A device also counts as off when it could not be
    // heard: a harmony with mix or all voice levels at 0, a drive amount of 0.001, or a glitch of
    // kind 0.
    const Row rows[] = {
        { "default", [] (RackSettings&) {}, false },
        { "eq flag without point", [] (RackSettings& r) { r.eqOn = true; }, false },
        { "point without eq flag", [] (RackSettings& r) { r.eqPoints[2].on = true; }, false },
        { "eq", [] (RackSettings& r) { r.eqOn = r.eqPoints[2].on = true; }, true },
        { "delay block", [] (RackSettings& r) { r.fx.delay.on = true; }, true },
        { "single engine", [] (RackSettings& r) { r.fx.on = true; r.fx.kind = 3; }, true },
        { "single engine kind 0", [] (RackSettings& r) { r.fx.on = true; r.fx.kind = 0; }, false },
        { "harmony", [] (RackSettings& r) { r.fx.harmony.on = true; }, true },
        { "harmony silent", [] (RackSettings& r) { r.fx.harmony.on = true; r.fx.harmony.mix = 0.0f; }, false },
        { "harmony voices off", [] (RackSettings& r) { r.fx.harmony.on = true; for (auto& v : r.fx.harmony.voices) v.level = 0.0f; }, false },
        { "drive", [] (RackSettings& r) { r.driveOn = true; }, true },
        { "drive amount 0.001", [] (RackSettings& r) { r.driveOn = true; r.driveAmount = 0.001f; }, false },
        { "drive mix 0", [] (RackSettings& r) { r.driveOn = true; r.driveMix = 0.0f; }, false },
        { "tape", [] (RackSettings& r) { r.color.tapeOn = true; }, true },
        { "crush", [] (RackSettings& r) { r.color.crushOn = true; }, true },
        { "glitch off kind", [] (RackSettings& r) { r.glitchOn = true; }, false },
        { "gate", [] (RackSettings& r) { r.glitchOn = true; r.glitchKind = 4; }, true },
        { "de-esser", [] (RackSettings& r) { r.deEssOn = true; }, true },
        { "limiter", [] (RackSettings& r) { r.limitOn = true; }, true },
        { "arp", [] (RackSettings& r) { r.arp.on = true; }, true },
    };
    for (const auto& row : rows)
    {
        RackSettings r;
        row.edit (r);
        EXPECT_EQ (r.anyOn(), row.on) << row.name;
    }
}

TEST (RackSettingsRuns, DeviceRecordsCarryTheirFields)
{
    RackSettings r;
    r.driveOn = true;
    r.driveWave = 9;
    r.color.tapeAge = 0.9f;
    r.compMakeup = 5.0f;
    r.deEssRange = 3.0f;
    r.limitCeiling = -2.0f;
    // This record takes in both the drive and the colour fields, while the de-esser range travels
    // in the compressor record below.
    const auto dev = r.colorDeviceSettings();
    EXPECT_TRUE (dev.driveOn);
    EXPECT_EQ (dev.driveWave, 9);
    EXPECT_FLOAT_EQ (dev.color.tapeAge, 0.9f);
    EXPECT_FLOAT_EQ (r.compressorSettings().compMakeup, 5.0f);
    EXPECT_FLOAT_EQ (r.compressorSettings().deEssRange, 3.0f);
    EXPECT_FLOAT_EQ (r.limiterSettings().limitCeiling, -2.0f);

    RackSettings copy;
    copy.setDriveSettings (r.driveSettings());
    copy.setCompressorSettings (r.compressorSettings());
    copy.setLimiterSettings (r.limiterSettings());
    copy.color = r.color;
    // Only three records and the colour part were copied, so equality means that each field
    // changed above is carried by one of them, through its getter and its setter.
    EXPECT_EQ (copy, r);
}
