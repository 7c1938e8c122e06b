/*
 * Checks the plain value functions behind the Edit section: the text that a set of edit values is
 * kept as, the limits put on the values, and the arithmetic for crop, length and pitch. Edits go
 * out through sampleEditToString and come back through sampleEditFromString, and comparing two
 * such texts serves as the equality test for whole edits.
 */
#include "clips/EditSection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    DrumRack::SampleEdit withPitchAndFine (int pitch, float fine)
    {
        DrumRack::SampleEdit e;
        e.transpose = pitch;
        e.fine = fine;
        return e;
    }

    // Comparing the texts covers all thirteen values at once, to six decimals.
    void expectDefaults (const DrumRack::SampleEdit& e)
    {
        const DrumRack::SampleEdit d;
        EXPECT_EQ (sampleEditToString (e), sampleEditToString (d));
    }
}

TEST (EditSectionValues, StashTextWritesThirteenFixedNumbersWithFineLast)
{
    EXPECT_EQ (sampleEditToString (withPitchAndFine (3, -20.0f)),
               "1.000000,0.000000,0.000000,1.000000,0.000000,3.000000,1.000000,0.000000,0.000000,0.000000,1.000000,"
               "0.000000,-20.000000");

    // Every field differs from its default, so a part that is lost in writing or reading changes
    // the second text.
    DrumRack::SampleEdit all;
    all.gain = 0.25f;
    all.attack = 0.5f;
    all.decay = 1.25f;
    all.sustain = 0.75f;
    all.release = 2.0f;
    all.transpose = -7;
    all.fine = 33.0f;
    all.length = 0.5f;
    all.low = 0.125f;
    all.high = 0.375f;
    all.pan = -0.5f;
    all.width = 1.5f;
    all.reverse = true;
    const auto back = sampleEditFromString (sampleEditToString (all));
    EXPECT_EQ (sampleEditToString (back), sampleEditToString (all));
    EXPECT_TRUE (back.reverse);
    EXPECT_EQ (back.transpose, -7);
    EXPECT_FLOAT_EQ (back.fine, 33.0f);
}

TEST (EditSectionValues, StashReadingKeepsDefaultsForShortOrBrokenParts)
{
    // Twelve parts are the shortest text that is read; the missing thirteenth leaves fine at 0.
    const juce::String twelve = "0.5,0,0,1,0,4,1,0,0,0,1,0";
    const auto fromTwelve = sampleEditFromString (twelve);
    EXPECT_FLOAT_EQ (fromTwelve.gain, 0.5f);
    EXPECT_EQ (fromTwelve.transpose, 4);
    EXPECT_FLOAT_EQ (fromTwelve.fine, 0.0f);

    // A shorter text is dropped whole: its gain of 0.5 is not taken either.
    expectDefaults (sampleEditFromString ("0.5,0,0,1,0,4,1,0,0,0,1"));   // eleven parts
    expectDefaults (sampleEditFromString (""));

    // Reading holds fine to -100..100 but not the pitch to 24, which is left to
    // EditSection::clamped. The pitch of 1e300 is cut to 1000000, a value that fits an int.
    struct Case { const char* text; int pitch; float fine; bool reverse; } cases[] = {
        { "1,0,0,1,0,2.5,1,0,0,0,1,0,0", 2, 0.0f, false },       // ties go to the even pitch
        { "1,0,0,1,0,3.5,1,0,0,0,1,0.6,0", 4, 0.0f, true },
        { "1,0,0,1,0,0,1,0,0,0,1,0,250", 0, 100.0f, false },      // fine is held here
        { "1,0,0,1,0,1e300,1,0,0,0,1,0,-1e300", 1000000, -100.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto e = sampleEditFromString (c.text);
        EXPECT_EQ (e.transpose, c.pitch);
        EXPECT_FLOAT_EQ (e.fine, c.fine);
        EXPECT_EQ (e.reverse, c.reverse);
    }

    // Parts that are no finite number read as their defaults, never NaN.
    const auto broken = sampleEditFromString ("nan,1e999,-inf,abc,,nan,1e999,nan,nan,nan,inf,nan,nan");
    // The text has thirteen parts, so it is long enough to be read, and each part falls back by
    // itself.
    expectDefaults (broken);
}

TEST (EditSectionValues, ClampsHoldEveryValueAndReplaceNonFiniteOnes)
{
    // A value that is not finite is replaced by its default, not held at the nearer limit: a pan
    // of -infinity becomes 0, while a fine of -500 becomes -100.
    DrumRack::SampleEdit wild;
    wild.transpose = 30;
    wild.width = 3.0f;
    wild.length = 0.01f;
    wild.gain = std::nanf ("");
    wild.pan = -INFINITY;
    wild.attack = 9.0f;
    wild.fine = -500.0f;
    wild.sustain = -1.0f;
    const auto c = EditSection::clamped (wild);
    EXPECT_EQ (c.transpose, 24);
    EXPECT_FLOAT_EQ (c.width, 2.0f);
    EXPECT_FLOAT_EQ (c.length, 0.05f);
    EXPECT_FLOAT_EQ (c.gain, 1.0f);
    EXPECT_FLOAT_EQ (c.pan, 0.0f);
    EXPECT_FLOAT_EQ (c.attack, 2.0f);
    EXPECT_FLOAT_EQ (c.fine, -100.0f);
    EXPECT_FLOAT_EQ (c.sustain, 0.0f);
    EXPECT_EQ (EditSection::clamped (withPitchAndFine (-99, 0)).transpose, -24);
}

TEST (EditSectionValues, RegionRatioAndPlayedLength)
{
    Clip clip;
    clip.sampleRate = 1000;
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (1, 100);
    struct Case { int cropStart, cropEnd, start, end; } cases[] = {
        { -5, -1, 0, 100 }, { 10, 40, 10, 40 }, { 500, 20, 99, 100 }, { 30, 30, 30, 31 }, { 0, 400, 0, 100 },
    };
    for (const auto& c : cases)
    {
        clip.cropStart = c.cropStart;
        clip.cropEnd = c.cropEnd;
        // Starting at -1 makes an output that was not written fail.
        int start = -1, end = -1;
        EditSection::cropRegion (clip, start, end);
        EXPECT_EQ (start, c.start) << c.cropStart << " " << c.cropEnd;
        EXPECT_EQ (end, c.end) << c.cropStart << " " << c.cropEnd;
    }
    // The length factor is held at 0.05 or more, so 0.01 of 100 samples gives 5, and an empty
    // sound still counts as one sample.
    EXPECT_EQ (EditSection::playedLength (100, 0.5f), 50);
    EXPECT_EQ (EditSection::playedLength (100, 0.01f), 5);
    EXPECT_EQ (EditSection::playedLength (0, 1.0f), 1);
    EXPECT_EQ (EditSection::playedLength (3, 0.5f), 2);   // 1.5 rounds away from zero
    // Twelve semitones double the speed and -100 cents are one semitone down, about 0.944. A fine
    // that is not a number counts as 0.
    EXPECT_DOUBLE_EQ (EditSection::pitchRatio (12, 0.0f), 2.0);
    EXPECT_NEAR (EditSection::pitchRatio (0, -100.0f), std::pow (2.0, -1.0 / 12.0), 1e-12);
    EXPECT_DOUBLE_EQ (EditSection::pitchRatio (0, std::nanf ("")), 1.0);
    EXPECT_EQ (EditSection::pitchText (3), "Pitch +3 st.");
    EXPECT_EQ (EditSection::pitchText (-2), "Pitch -2 st.");
}
