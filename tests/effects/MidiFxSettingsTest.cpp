/*
 * Checks the MIDI effect settings from their text form to the notes they produce. Text is parsed
 * into settings with every field in range; snapNoteToScale and mapMidiFxKey then turn a key into
 * notes by scale, chord, inversion, voicing and octave. MidiFxMapper adds the state over time:
 * which held key still needs which note. The settings tests need no order of calls, but the mapper
 * must have its settings before the first press.
 */
#include <gtest/gtest.h>
#include "effects/MidiFxSettings.h"
#include "instruments/MidiFxMapper.h"

#include <vector>

namespace
{
    std::vector<int> mapped (const MidiFxSettings& s, int key)
    {
        // mapMidiFxKey fills the caller's array and returns how many notes it wrote, which can be
        // none; only that many entries are valid.
        int notes[8];
        const int n = mapMidiFxKey (s, key, notes);
        return std::vector<int> (notes, notes + n);
    }
}

TEST (MidiFxText, DefaultsRoundTripAndClamps)
{
    // The ten values in order: scaleOn, key, scale, customMask, rule, chordOn, chordType,
    // inversion, voicing, octave.
    EXPECT_EQ (midiFxToString (MidiFxSettings()), "0,0,5,4095,0,0,0,0,0,0");

    MidiFxSettings s;
    // Values too high stop at the limit and do not wrap: key 14 becomes 11, not 2.
    midiFxFromString ("1,14,20,8191,9,1,40,7,5,9", s);
    EXPECT_TRUE (s.scaleOn);
    EXPECT_EQ (s.key, 11);
    EXPECT_EQ (s.scale, 13);
    EXPECT_EQ (s.customMask, 0xFFF);
    EXPECT_EQ (s.rule, 3);
    EXPECT_TRUE (s.chordOn);
    EXPECT_EQ (s.chordType, 17);
    EXPECT_EQ (s.inversion, 3);
    EXPECT_EQ (s.voicing, 2);
    EXPECT_EQ (s.octave, 2);

    MidiFxSettings unchanged;
    midiFxFromString ("1,2,3,4,5,6,7,8,9", unchanged);   // nine values change nothing
    EXPECT_EQ (unchanged, MidiFxSettings());

    MidiFxSettings odd;
    // An empty field still counts as one of the ten and reads as 0, not as the default scale 5.
    // Text without leading digits also reads as 0, and 3abc as 3.
    midiFxFromString ("x,3abc,,99999999999999999999,-5,0,17,1,1,-9", odd);
    EXPECT_FALSE (odd.scaleOn);
    EXPECT_EQ (odd.key, 3);
    EXPECT_EQ (odd.scale, 0);
    EXPECT_EQ (odd.customMask, 0xFFF);   // saturated, then masked
    EXPECT_EQ (odd.rule, 0);
    EXPECT_EQ (odd.octave, -2);
    MidiFxSettings again;
    midiFxFromString (midiFxToString (odd), again);
    EXPECT_EQ (again, odd);
}

TEST (MidiFxText, RandomTextsStayInRange)
{
    // The fixed seed makes a failure repeatable.
    juce::Random random (1234);
    const char alphabet[] = "0123456789,-+ x";
    for (int round = 0; round < 20000; ++round)
    {
        juce::String text;
        const int length = random.nextInt (60);
        // The - 1 leaves out the terminating zero of the alphabet, which is not a character to
        // draw.
        for (int i = 0; i < length; ++i)
            text += juce::String::charToString ((juce::juce_wchar) alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]);
        MidiFxSettings s;
        midiFxFromString (text, s);
        ASSERT_TRUE (s.key >= 0 && s.key <= 11 && s.scale >= 0 && s.scale <= 13) << text;
        ASSERT_TRUE (s.customMask >= 0 && s.customMask <= 0xFFF && s.rule >= 0 && s.rule <= 3) << text;
        ASSERT_TRUE (s.chordType >= 0 && s.chordType <= 17 && s.inversion >= 0 && s.inversion <= 3) << text;
        ASSERT_TRUE (s.voicing >= 0 && s.voicing <= 2 && s.octave >= -2 && s.octave <= 2) << text;
        int notes[8];
        // Steps of 13 move through both the octaves and the pitch classes: 0, 13, 26 and so on up
        // to 117.
        for (int key = 0; key < 128; key += 13)
            for (int i = 0, n = mapMidiFxKey (s, key, notes); i < n; ++i)
                ASSERT_TRUE (notes[i] >= 0 && notes[i] <= 127);
    }
}

TEST (SnapNoteToScale, RulesInCMajor)
{
    MidiFxSettings s;
    s.scaleOn = true;
    s.scale = 0;
    struct Case { int rule, note, result; };
    // 61 lies midway between 60 and 62. Rules 0 and 1 give the upper note, rule 2 the lower, and
    // rule 3 returns -1 for no note. A note already in the scale stays as it is.
    const Case cases[] = { { 0, 61, 62 }, { 1, 61, 62 }, { 2, 61, 60 }, { 3, 61, -1 },
                           { 0, 60, 60 }, { 2, 60, 60 }, { 3, 60, 60 } };
    for (const auto& c : cases)
    {
        s.rule = c.rule;
        EXPECT_EQ (snapNoteToScale (s, c.note), c.result) << c.rule << " " << c.note;
    }
    s.scaleOn = false;
    // Rule 3 would turn 61 into -1 if the scale were used, so getting 61 back proves that it was
    // bypassed, here and with the empty mask.
    s.rule = 3;
    EXPECT_EQ (snapNoteToScale (s, 61), 61);
    s.scaleOn = true;
    s.scale = 13;
    s.customMask = 0;   // an empty scale counts as no scale
    EXPECT_EQ (snapNoteToScale (s, 61), 61);
}

TEST (MidiFxKeyMapping, ChordsInversionsAndVoicings)
{
    MidiFxSettings major;
    major.chordOn = true;
    major.inversion = 1;
    // The first inversion lifts the lowest note by an octave but leaves it in its place in the
    // list: 60 64 67 becomes 72 64 67.
    EXPECT_EQ (mapped (major, 60), (std::vector<int> { 72, 64, 67 }));

    MidiFxSettings inScale;
    inScale.chordOn = true;
    inScale.chordType = 16;
    EXPECT_EQ (mapped (inScale, 62), (std::vector<int> { 62, 65, 69 }));   // scale off: C major thirds
    EXPECT_EQ (mapped (inScale, 71), (std::vector<int> { 71, 74, 77 }));   // B D F
    inScale.scaleOn = true;
    inScale.key = 2;
    inScale.scale = 5;   // D minor
    EXPECT_EQ (mapped (inScale, 62), (std::vector<int> { 62, 65, 69 }));
    inScale.scale = 13;
    inScale.customMask = 0;   // empty: climbs the major scale on the same key
    // D major, so the third is F sharp, 66, where D minor gave 65.
    EXPECT_EQ (mapped (inScale, 62), (std::vector<int> { 62, 66, 69 }));

    MidiFxSettings octave;
    octave.chordOn = true;
    octave.chordType = 15;
    octave.inversion = 1;
    // The chord is 60 72; the inversion lifts 60 to 72 as well, and the duplicate is given out
    // once.
    EXPECT_EQ (mapped (octave, 60), (std::vector<int> { 72 }));

    MidiFxSettings open = major;
    open.inversion = 0;
    open.voicing = 1;
    // Voicing 1 raises the middle note by an octave, 64 to 76; voicing 2 below lowers the root, 60
    // to 48.
    EXPECT_EQ (mapped (open, 60), (std::vector<int> { 60, 76, 67 }));
    open.voicing = 2;
    EXPECT_EQ (mapped (open, 60), (std::vector<int> { 48, 64, 67 }));

    MidiFxSettings shift;
    shift.octave = 2;
    EXPECT_EQ (mapped (shift, 120), (std::vector<int> { 120 }));   // both off: no shift
    shift.scaleOn = true;
    // 120 + 24 = 144 is above 127, so the note is dropped, not clamped. 120 is a C and in the
    // scale, so snapping is not what removes it.
    EXPECT_TRUE (mapped (shift, 120).empty());
}

TEST (MidiFxMapper, SharedNotesStopWhenTheLastKeyIsUp)
{
    MidiFxMapper mapper;
    MidiFxSettings s;
    s.chordOn = true;
    s.chordType = 14;   // Power: 0 7 12
    mapper.setSettings (s);
    int start[8], stop[128], stops = 0;
    EXPECT_EQ (mapper.pressKey (48, start, stop, stops), 3);   // 48 55 60
    // Note 60 is started again although key 48 already sounds it. From here two keys hold it, and
    // it may stop only when both are up.
    EXPECT_EQ (mapper.pressKey (60, start, stop, stops), 3);   // 60 67 72
    EXPECT_EQ (stops, 0);
    int n = mapper.releaseKey (48, stop);
    std::vector<int> stopped (stop, stop + n);
    EXPECT_EQ (stopped, (std::vector<int> { 48, 55 }));        // 60 still held by key 60
    n = mapper.releaseKey (60, stop);
    stopped.assign (stop, stop + n);
    EXPECT_EQ (stopped, (std::vector<int> { 60, 67, 72 }));
    // A key outside the MIDI range starts nothing.
    EXPECT_EQ (mapper.pressKey (200, start, stop, stops), 0);
}
