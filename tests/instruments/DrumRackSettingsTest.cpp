/*
 * Checks the rack's own values: the limits its setters keep, what the edit panel shows for a pad
 * or for a clip, and the state of a new rack. Values go in through the setters and are read back
 * from the pad record, the panel's knobs or the rack's queries.
 */
#include "DrumRackTestUtil.h"
#include "instruments/DrumRackPanels.h"

using DrumSettings = drumtest::RackFixture;

TEST_F (DrumSettings, SettersClampAndKeepTheRegionInsideTheSample)
{
    rack->setPan (0, 3.0f);
    EXPECT_EQ (rack->padRecord (0).pan, 1.0f);
    rack->setPan (0, -7.0f);
    EXPECT_EQ (rack->padRecord (0).pan, -1.0f);
    rack->setPitch (0, 99);
    EXPECT_EQ (rack->padRecord (0).pitch, 24);
    rack->setFine (0, -300.0f);
    EXPECT_EQ (rack->padRecord (0).fine, -100.0f);
    rack->setRelease (0, 5.0f);
    EXPECT_EQ (rack->padRecord (0).release, 2.0f);

    rack->setRegion (1, 0.9f, 0.1f);
    // A region starting at 0.9 has 0.1 of the sample left, so a length of 0.5 is cut to that. The
    // tolerance allows for float rounding in the subtraction.
    rack->setLength (1, 0.5f);
    EXPECT_NEAR (rack->padRecord (1).length, 0.1f, 1e-6f);
    // A region is at least 0.05 long, so 0.01 is raised to it.
    rack->setLength (1, 0.01f);
    EXPECT_NEAR (rack->padRecord (1).length, 0.05f, 1e-6f);

    // The start gives way so that the shortest region still fits: 0.97 is pulled back to 0.95,
    // leaving 0.05.
    rack->setRegion (2, 0.97f, 0.5f);
    EXPECT_NEAR (rack->padRecord (2).regionStart, 0.95f, 1e-6f);
    EXPECT_NEAR (rack->padRecord (2).length, 0.05f, 1e-6f);
    rack->setRegion (2, 0.2f, 0.01f);
    EXPECT_NEAR (rack->padRecord (2).length, 0.05f, 1e-6f);

    // Fade handles: one step for both values.
    undoSteps = 0;
    rack->setAttackRelease (3, 0.1f, 0.2f);
    EXPECT_EQ (undoSteps, 1);
    EXPECT_NEAR (rack->padRecord (3).attack, 0.1f, 1e-6f);
    EXPECT_NEAR (rack->padRecord (3).release, 0.2f, 1e-6f);

    rack->setDrumsLevel (1.5f);
    EXPECT_EQ (rack->getDrumsLevel(), 1.5f);
    rack->setDrumsLevel (9.0f);
    EXPECT_EQ (rack->getDrumsLevel(), 2.0f);
    // NaN compares false with both limits, so a plain clamp would let it through to the audio.
    rack->setSequenceLevel (std::nanf (""));
    EXPECT_EQ (rack->getSequenceLevel(), 1.0f);
}

TEST_F (DrumSettings, EditPanelShowsThePadOrTheClipTarget)
{
    rack->setVolume (4, 0.25f);
    rack->setPitch (4, -3);
    rack->setHigh (4, 0.5f);
    // The pad's values are set before it is selected, and the panel has to pick them up on
    // selection. Titles count pads from one, so pad 4 is "Pad 5".
    rack->selectPad (4);
    auto& panel = rack->editPanel();
    EXPECT_EQ (panel.title.getText(), "Pad 5");
    EXPECT_FLOAT_EQ (panel.volumeKnob.value, 0.25);
    EXPECT_FLOAT_EQ (panel.transposeKnob.value, -3.0);
    EXPECT_FLOAT_EQ (panel.highCutKnob.value, 0.5);
    EXPECT_FALSE (panel.widthKnob.isEnabled());

    // While isClipTarget returns true, the panel takes its title and values from these callbacks
    // instead of the pad. It reads them in refreshEditPanel(), so they are set first.
    rack->clipTargetName = [] { return juce::String ("Loop 3"); };
    rack->isClipTarget = [] { return true; };
    rack->clipEdit = []
    {
        DrumRack::SampleEdit e;
        e.gain = 0.75f;
        e.width = 1.5f;
        e.transpose = 7;
        return e;
    };
    rack->refreshEditPanel();
    EXPECT_EQ (panel.title.getText(), "Clip > Loop 3");
    EXPECT_FLOAT_EQ (panel.volumeKnob.value, 0.75);
    EXPECT_FLOAT_EQ (panel.transposeKnob.value, 7.0);
    EXPECT_FLOAT_EQ (panel.widthKnob.value, 1.5);
    // Width can be edited for a clip but not for a pad.
    EXPECT_TRUE (panel.widthKnob.isEnabled());
}

TEST_F (DrumSettings, NewRackDefaultsAndQueries)
{
    EXPECT_EQ (rack->padName (2), "Pad 3");
    // Pads run from 0 to 15; an index past the end gives an empty name.
    EXPECT_EQ (rack->padName (16), "");
    EXPECT_TRUE (rack->getLoop());
    EXPECT_TRUE (rack->getHear());
    EXPECT_TRUE (rack->getPencil());
    EXPECT_EQ (rack->meterState().stepsPerBar, 16);
    // A step that was never set already has full velocity, even at the far end of the pattern.
    EXPECT_EQ (rack->getStepVelocity (5, 31, 63), 127);
    EXPECT_EQ (rack->getPlayStep(), -1);

    rack->setStep (2, 0, 0, true);
    // The state is 0 for a pad without steps, 1 for steps but no sound, and 2 once a sound is
    // there to play them.
    EXPECT_EQ (rack->padSequenceState (2), 1);
    rack->assignAudio (2, drumtest::stepSound (1, 100, 0.5f), 1000.0, {}, {});
    EXPECT_EQ (rack->padSequenceState (2), 2);
    EXPECT_EQ (rack->padSequenceState (3), 0);
    EXPECT_FALSE (rack->assignAudio (2, drumtest::stepSound (1, 100, 0.5f), 500.0, {}, {}))
        << "a rate under 1000 Hz is refused";
}
