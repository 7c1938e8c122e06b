/*
 * Checks the MIDI notes learnt for the 16 pads: their form as one line of text, and the search
 * from a played note to its pad. A learnt note comes before the block of 16 notes that starts at a
 * base note, and a note belongs to at most one pad, so learning it again takes it from the pad
 * that had it.
 */
#include "DrumRackTestUtil.h"

using DrumNotes = drumtest::RackFixture;

TEST_F (DrumNotes, TextFormReadsLeadingNumbersAndFillsTheRest)
{
    EXPECT_EQ (rack->padNotesToText(), juce::String ("-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1"));

    // A field without digits reads as 0, an empty or negative one as -1, which means no note, and
    // 200 is held to 127. Pads past the last field get -1.
    rack->padNotesFromText ("36,abc,,200,-5");
    const int expected[16] = { 36, 0, -1, 127, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (rack->getPadNote (i), expected[i]) << i;

    rack->padNotesFromText (" 40x , 99999999999999, +7");
    EXPECT_EQ (rack->getPadNote (0), 40);
    // A number too large for an int must end at 127 and not wrap around.
    EXPECT_EQ (rack->getPadNote (1), 127);
    EXPECT_EQ (rack->getPadNote (2), 7);
    // Pad 3 held 127 from the text before, so this shows that missing fields reset a pad.
    EXPECT_EQ (rack->getPadNote (3), -1);

    rack->padNotesFromText ("1,2,3");
    const auto text = rack->padNotesToText();
    // Clears the notes first, so the final comparison can only succeed if the saved text brings
    // them back.
    rack->padNotesFromText ("");
    EXPECT_EQ (rack->getPadNote (0), -1);
    rack->padNotesFromText (text);
    EXPECT_EQ (rack->padNotesToText(), text);
}

TEST_F (DrumNotes, NotesFindTheirPadsAndLearningMovesANote)
{
    for (int note = 36; note < 52; ++note)
        EXPECT_EQ (rack->padForNote (note, 36, true), note - 36);
    EXPECT_EQ (rack->padForNote (52, 36, true), -1);
    EXPECT_EQ (rack->padForNote (35, 36, true), -1);
    EXPECT_EQ (rack->padForNote (36, 36, false), -1);

    int changes = 0;
    rack->onPadNotesChanged = [&] { ++changes; };
    rack->setPadNote (0, 40);
    // By the block, note 40 would be pad 40 - 36 = 4; the learnt note wins and gives pad 0.
    EXPECT_EQ (rack->padForNote (40, 36, true), 0);
    EXPECT_EQ (rack->padForNote (36, 36, true), -1) << "pad 0's default place is empty";
    EXPECT_EQ (rack->padForNote (40, 36, false), 0) << "learnt notes play with the block off";

    rack->setPadNote (7, 40);
    EXPECT_EQ (rack->getPadNote (0), -1);
    EXPECT_EQ (rack->getPadNote (7), 40);
    EXPECT_EQ (rack->padForNote (40, 36, true), 7);

    rack->setPadNote (7, 300);
    EXPECT_EQ (rack->getPadNote (7), 127);
    rack->forgetPadNote (7);
    EXPECT_EQ (rack->getPadNote (7), -1);
    rack->setPadNote (16, 40);
    // Counts the three setPadNote calls on pads 0 and 7 and the forgetPadNote. Moving note 40
    // alters two pads but is told once, and pad 16 does not exist, so it tells nothing.
    EXPECT_EQ (changes, 4);
}
