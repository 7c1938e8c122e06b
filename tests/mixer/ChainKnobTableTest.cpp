/*
 * Pins down the knob table of the master chain: the text a value is shown as, and which rows a
 * block gets from its kind and parameters. The helper `block` builds a block from a few
 * parameters, `chainKnobRows` turns it into rows, and `names` keeps just their labels, so a whole
 * row set is compared at once, order included. The rows' display forms then go back through
 * `chainKnobText`, and their ranges and tooltips are checked over a sweep of kinds and sub-types.
 */
#include <gtest/gtest.h>

#include "mixer/ChainKnobTable.h"

namespace
{
    std::vector<std::string> names (const MasterBlock& b)
    {
        std::vector<std::string> out;
        for (const auto& row : chainKnobRows (b))
            out.push_back (row.name);
        return out;
    }

    // `p0` picks the sub-type. For kind 5, `p1` is the type within it and `p10` the Note switch.
    // Parameters not passed keep what a default MasterBlock holds.
    MasterBlock block (int kind, float p0, float p1 = 0.0f, float p10 = 0.0f)
    {
        MasterBlock b;
        b.kind = kind;
        b.params[0] = p0;
        b.params[1] = p1;
        b.params[10] = p10;
        return b;
    }
}

TEST (ChainKnobs, DisplayForms)
{
    using D = ChainKnobDisplay;
    struct Case { D display; float v; const char* text; };
    // The odd values pin down scaling and rounding. 999.6 stays in Hz although it rounds to 1000,
    // so the unit follows the raw value. Bits at 0.47 lies at 1 + 0.47 * 15 = 8.05, shown as 8. A
    // pre-delay of 0.12 fits a square curve, 250 * 0.0144 = 3.6, shown as 4 ms. -0.04 dB loses its
    // minus sign, and bits at 7 or a hold rate at -1 are held at the end of their range.
    const Case cases[] = {
        { D::hertz, 1234.0f, "1.23 kHz" },  { D::hertz, 12000.0f, "12.0 kHz" }, { D::hertz, 999.6f, "1000 Hz" },
        { D::hertz, 100.0f, "100 Hz" },     { D::hertz, 2500.0f, "2.50 kHz" },
        { D::bits, 0.0f, "1 bit" },         { D::bits, 1.0f, "16 bit" },       { D::bits, 0.47f, "8 bit" },
        { D::holdRate, 0.0f, "Full" },      { D::holdRate, 1.0f, "1/64" },     { D::holdRate, 0.35f, "1/4" },
        { D::delayTime, 0.0f, "1 ms" },     { D::delayTime, 1.0f, "2.00 s" },  { D::delayTime, 0.62f, "111 ms" },
        { D::note, 0.55f, "1/4" },          { D::note, 1.0f, "1/1" },          { D::note, 0.0f, "1/16" },
        { D::chorusRate, 0.55f, "2.35 Hz" }, { D::flangerRate, 0.55f, "2.25 Hz" }, { D::vibratoRate, 0.55f, "4.00 Hz" },
        { D::decibels, 1.5f, "+1.5 dB" },   { D::decibels, 0.0f, "0.0 dB" },   { D::decibels, -3.0f, "-3.0 dB" },
        { D::decibels, -0.04f, "0.0 dB" },  { D::decibels, 0.25f, "+0.3 dB" },
        { D::twoDecimals, 0.8f, "0.80" },   { D::milliseconds, 20.0f, "20 ms" },
        { D::percent, 0.55f, "55 %" },      { D::percent, 2.0f, "200 %" },     { D::ratio, 2.0f, "2.0:1" },
        { D::tone, 0.0f, "200 Hz" },        { D::tone, 1.0f, "20.0 kHz" },
        { D::decay, 0.0f, "0.3 s" },        { D::decay, 1.0f, "15.0 s" },
        { D::preDelay, 1.0f, "250 ms" },    { D::preDelay, 0.12f, "4 ms" },
        { D::lowCut, 0.0f, "20 Hz" },       { D::lowCut, 1.0f, "800 Hz" },
        { D::bits, 7.0f, "16 bit" },        { D::holdRate, -1.0f, "Full" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chainKnobText (c.display, c.v), juce::String (c.text)) << c.text;
}

TEST (ChainKnobs, RowSetsFollowKindAndSubType)
{
    using V = std::vector<std::string>;
    EXPECT_EQ (names (block (0, 0)), (V { "Low", "Low at", "Mid", "Mid at", "Width", "High", "High at" }));
    EXPECT_EQ (names (block (1, 0)), (V { "Thresh", "Ratio", "Attack", "Release", "Makeup" }));
    EXPECT_EQ (names (block (1, 1)), (V { "Low", "Mid", "High", "Low lvl", "Mid lvl", "High lvl" }));
    EXPECT_EQ (names (block (1, 9)), (V { "Thresh", "Attack", "Release" }));
    EXPECT_EQ (names (block (1, 2)), (V { "Freq", "Thresh", "Range" }));
    // Colour sub-types are read as the engine plays them.
    EXPECT_EQ (names (block (2, 2.4f)), (V { "Amount", "From" }));
    // 7 and -4 lie outside the sub-types but still get a full row set instead of none, and 0.5
    // rounds up to sub-type 1.
    EXPECT_EQ (names (block (2, 7)), (V { "Bits", "Rate", "Tone", "Dry/Wet" }));
    EXPECT_EQ (names (block (2, 0.5f)), (V { "Drive", "Warmth", "Age" }));
    EXPECT_EQ (names (block (2, -4)).size(), 6u);
    EXPECT_EQ (names (block (3, 1)), (V { "Width" }));
    EXPECT_EQ (names (block (4, 0)), (V { "Gain", "Ceiling" }));
    EXPECT_EQ (names (block (5, 0)).size(), 7u);
    // A kind past the last one gives no rows.
    EXPECT_TRUE (names (block (6, 0)).empty());

    // Delay: Time edits p3 as a note with Note on, p11 as a time with it off.
    EXPECT_EQ (chainKnobRows (block (5, 1, 0, 1))[1].param, 3);
    EXPECT_EQ (chainKnobRows (block (5, 1, 0, 1))[1].display, ChainKnobDisplay::note);
    EXPECT_EQ (chainKnobRows (block (5, 1, 0, 0))[1].param, 11);
    EXPECT_EQ (chainKnobRows (block (5, 1, 0, 0))[1].display, ChainKnobDisplay::delayTime);

    // Chorus with Note off picks the rate form from the type.
    struct Chorus { float p1; ChainKnobDisplay form; };
    // Type 5 is past the last chorus type and reads like type 2.
    for (const auto& c : { Chorus { 1, ChainKnobDisplay::flangerRate }, Chorus { 2, ChainKnobDisplay::vibratoRate },
                           Chorus { 0, ChainKnobDisplay::chorusRate }, Chorus { 5, ChainKnobDisplay::vibratoRate } })
    {
        const auto rows = chainKnobRows (block (5, 2, c.p1, 0));
        EXPECT_EQ (rows[1].display, c.form) << c.p1;
        // Unlike Delay, the Chorus rate stays on p3 whatever the form; only its text changes.
        EXPECT_EQ (rows[1].param, 3);
    }
    EXPECT_EQ (chainKnobRows (block (5, 2, 1, 1))[1].display, ChainKnobDisplay::note);
    EXPECT_EQ (chainKnobText (chainKnobRows (block (5, 2, 2, 0))[1].display, 0.55f), "4.00 Hz");

    // Every row's reset lies in its range, and every tooltip ends with the reset hint.
    for (int kind = 0; kind <= 5; ++kind)
        for (int sub = 0; sub <= 3; ++sub)
            for (float note : { 0.0f, 1.0f })
                for (const auto& row : chainKnobRows (block (kind, (float) sub, 1.0f, note)))
                {
                    // Double-click writes `reset`, so it has to be a value the knob can hold.
                    EXPECT_LE (row.min, row.reset) << row.name;
                    EXPECT_LE (row.reset, row.max) << row.name;
                    // `param` indexes the block's `params`; the Delay time row already uses 11,
                    // the highest allowed here.
                    EXPECT_TRUE (row.param >= 0 && row.param < 12);
                    EXPECT_TRUE (chainKnobTooltip (row).endsWith (". Double-click puts it back."));
                }
    EXPECT_EQ (chainKnobTooltip (chainKnobRows (block (4, 0))[1]),
               "The most the peaks may reach. -1 dB suits streaming. Double-click puts it back.");
}
