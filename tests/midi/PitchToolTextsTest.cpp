/*
 * Checks the comma-separated texts that store the auto-tune and XY filter settings, in both
 * directions. Writing gives a fixed field order and a fixed number of decimals. Reading leaves the
 * settings as they were when there are too few fields; otherwise it brings each checked value into
 * its range and ignores what follows the last known field. The filter also accepts shorter texts,
 * which leave some fields to be kept or worked out.
 */
#include "midi/PitchToolTexts.h"

#include <gtest/gtest.h>
#include <cmath>

TEST (PitchToolTexts, AutoTuneWritesAndReadsItsTenFields)
{
    EXPECT_EQ (autoTuneToString (AutoTuneSettings {}), "0,0,12,4095,0,0.1000,1.0000,0.2000,0,0.00");

    AutoTuneSettings s;
    // Values out of range go to the nearest end: key 20 to 11, pitch -20 to -12, input 30 to 24.
    // The mask keeps its low 12 bits instead: 70000 - 17 * 4096 = 368.
    autoTuneFromString (s, "0,20,-3,70000,0,2,-1,0.5,-20,30");
    EXPECT_EQ (s.key, 11);
    EXPECT_EQ (s.scale, 0);
    EXPECT_EQ (s.customMask, 368);
    EXPECT_FLOAT_EQ (s.speed, 1.0f);
    EXPECT_FLOAT_EQ (s.amount, 0.0f);
    EXPECT_FLOAT_EQ (s.humanize, 0.5f);
    EXPECT_EQ (s.pitch, -12);
    EXPECT_FLOAT_EQ (s.input, 24.0f);

    AutoTuneSettings t;
    autoTuneFromString (t, "1,5,3,2048,1,0.5,0.5,0.5,3,6,extra,fields");
    EXPECT_TRUE (t.on);
    EXPECT_TRUE (t.useMidiScale);
    EXPECT_EQ (autoTuneToString (t), "1,5,3,2048,1,0.5000,0.5000,0.5000,3,6.00");
}

TEST (PitchToolTexts, AutoTuneBadTextKeepsDefaultsOrClamps)
{
    const AutoTuneSettings defaults;
    // The second text has nine fields, one short, and must not be applied in part.
    for (const char* text : { "", "1,5,3,2048,1,0.5,0.5,0.5,3", "garbage", ",,,," })
    {
        AutoTuneSettings s;
        autoTuneFromString (s, text);
        EXPECT_EQ (s, defaults) << text;
    }

    AutoTuneSettings s;
    // Ten fields, so the text is accepted although no field is a usable number. Words and nan
    // become 0, and infinities go to the end of the range. The default scale is 12 and the default
    // speed 0.1, so the zeros show that the defaults were replaced.
    autoTuneFromString (s, "x,y,nan,1e999,z,nan,1e999,-1e999,words,-inf");
    EXPECT_FALSE (s.on);
    EXPECT_EQ (s.key, 0);
    EXPECT_EQ (s.scale, 0);
    EXPECT_FLOAT_EQ (s.speed, 0.0f);
    EXPECT_FLOAT_EQ (s.amount, 1.0f);
    EXPECT_FLOAT_EQ (s.humanize, 0.0f);
    EXPECT_FLOAT_EQ (s.input, -12.0f);

    // A megabyte of fields: only the first ten count.
    juce::String huge = "1,2,3,4,1,0.3,0.4,0.5,6,7";
    huge << juce::String::repeatedString (",999", 250000);
    AutoTuneSettings big;
    autoTuneFromString (big, huge);
    EXPECT_EQ (autoTuneToString (big), "1,2,3,4,1,0.3000,0.4000,0.5000,6,7.00");
}

TEST (PitchToolTexts, XyFilterWritesAndReadsItsFourteenFields)
{
    XyFilterSettings on;
    on.on = true;
    EXPECT_EQ (xyFilterToString (on), "1,0,2,0.7500,0.2000,0.0000,1.0000,0,0,0.4500,0.0000,0,0,0");

    XyFilterSettings s;
    // Twelve fields, without sync and LFO on. At this length target 4 is read as 6. Model 9 is
    // limited to 4, and depth -1 becomes 0, which also leaves the LFO off.
    xyFilterFromString (s, "1,2,4,0.5,0.5,0.3,0.8,4,9,2.0,-1,7");
    EXPECT_TRUE (s.on);
    EXPECT_EQ (s.type, 2);
    EXPECT_EQ (s.poles, 4);
    EXPECT_FLOAT_EQ (s.cutoff, 0.5f);
    EXPECT_FLOAT_EQ (s.resonance, 0.5f);
    EXPECT_FLOAT_EQ (s.drive, 0.3f);
    EXPECT_FLOAT_EQ (s.mix, 0.8f);
    EXPECT_EQ (s.target, 6);
    EXPECT_EQ (s.model, 4);
    EXPECT_FLOAT_EQ (s.lfoRate, 1.0f);
    EXPECT_FLOAT_EQ (s.lfoDepth, 0.0f);
    EXPECT_EQ (s.lfoShape, 3);
    EXPECT_FALSE (s.lfoSync);
    EXPECT_FALSE (s.lfoOn);

    // Eight fields keep the model and the LFO; the LFO runs when the depth does.
    XyFilterSettings eight;
    eight.lfoDepth = 0.5f;
    eight.model = 3;
    xyFilterFromString (eight, "0,1,1,0.1,0.9,0,0.5,2");
    EXPECT_EQ (eight.model, 3);
    EXPECT_TRUE (eight.lfoOn);
    EXPECT_EQ (eight.type, 1);
    EXPECT_EQ (eight.target, 2);

    XyFilterSettings round;
    // The written text has all fourteen fields, so target 6 comes back as 6 and is not renumbered
    // again.
    xyFilterFromString (round, xyFilterToString (s));
    EXPECT_EQ (xyFilterToString (round), xyFilterToString (s));
}

TEST (PitchToolTexts, XyFilterBadTextKeepsDefaultsOrClamps)
{
    const XyFilterSettings defaults;
    // The second text has seven fields, one below the shortest accepted length of eight.
    for (const char* text : { "", "1,2,3,0.5,0.5,0.5,0.5", "words" })
    {
        XyFilterSettings s;
        xyFilterFromString (s, text);
        EXPECT_EQ (s, defaults) << text;
    }

    XyFilterSettings s;
    xyFilterFromString (s, "nan,-9,99,nan,1e999,-1e999,inf,-3,x,nan,1e999,-8,nan,nan");
    EXPECT_FALSE (s.on);
    EXPECT_EQ (s.type, 0);
    EXPECT_EQ (s.poles, 4);
    // The nan and infinite inputs must end inside 0 to 1, since a nan would pass through a plain
    // comparison-based limit unnoticed.
    for (float v : { s.cutoff, s.resonance, s.drive, s.mix, s.lfoRate, s.lfoDepth })
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f);
    EXPECT_FLOAT_EQ (s.resonance, 1.0f);
    EXPECT_FLOAT_EQ (s.drive, 0.0f);
    EXPECT_EQ (s.target, 0);
    EXPECT_EQ (s.lfoShape, 0);

    juce::String huge = "1,3,1,0.25,0.5,0.5,0.5,8,1,0.5,0.5,1,1,1";
    // Half a million extra fields add a megabyte, none of which may change the first fourteen.
    huge << juce::String::repeatedString (",7", 500000);
    XyFilterSettings big;
    xyFilterFromString (big, huge);
    EXPECT_EQ (xyFilterToString (big), "1,3,1,0.2500,0.5000,0.5000,0.5000,8,1,0.5000,0.5000,1,1,1");
}
