/*
 * Drives the rack's edit panel through its knobs, numbers, envelope and buttons, and checks what
 * arrives at the selected pad or at a clip, how many undo steps result and which status text
 * appears. A control reports a gesture as a start, value changes and an end, and the panel ties
 * these to one change of whichever target is active. The clip is simulated by callbacks on the
 * rack. Counters and status texts gather across a test, so they are cleared right before the
 * action under test. Some tests use the controls alone, without a panel.
 */
#include "DrumPanelTestUtil.h"

#include <cmath>

using namespace drumtest;

namespace
{
    struct DrumEditPanel : PanelFixture
    {
        DrumRack::EditPanel& panel() { return rack->editPanel(); }

        // A stand-in clip behind the rack's clip callbacks.
        struct FakeClip
        {
            DrumRack::SampleEdit edit;
            bool editOn = true;
            int starts = 0, ends = 0, applied = 0;
        };

        // The callbacks keep references to both arguments, so these have to outlive their use and
        // the flag must be a variable, not a temporary. The flag is read afresh on each call,
        // which lets a test switch the target by changing its local variable, even in the middle
        // of a gesture.
        void targetClip (FakeClip& clip, const bool& active)
        {
            rack->isClipTarget = [&active] { return active; };
            rack->clipTargetName = [&active] { return active ? juce::String ("Loop 3") : juce::String(); };
            rack->clipEdit = [&clip] { return clip.edit; };
            rack->beginClipEdit = [&clip] { ++clip.starts; };
            rack->finishClipEdit = [&clip] { ++clip.ends; };
            // The edit arrives whole and replaces the old one, so a field the panel failed to pass
            // on would be lost here.
            rack->applyClipEdit = [&clip] (DrumRack::SampleEdit e) { clip.edit = e; ++clip.applied; };
            rack->isClipEditOn = [&clip] { return clip.editOn; };
            rack->setClipEditOn = [this, &clip] (bool on)
            {
                clip.editOn = on;
                rack->onStatus (on ? "Edit on." : "Edit off: the clip plays as it was. On brings the edits back.");
            };
        }

        // A drag of dy pixels on a control (negative is up).
        static void drag (juce::Component& c, float dy)
        {
            // One drag event goes straight to the end point, which may lie outside the control
            // since the handlers are called directly.
            gesture (c, { { 10, 40 }, { 10, 40 + dy } });
        }
    };
}

TEST_F (DrumEditPanel, ValueTextsNeverPrintNanOrInf)
{
    struct Case { juce::String got, expected; };
    const float nan = std::nanf (""), inf = INFINITY;
    // Halves go to the even neighbour: 2.5 gives 2, 80.5 gives 80 and 81.5 gives 82. Infinity is
    // held to the end of the range while NaN reads as zero, and a value that rounds to zero
    // carries no sign.
    const Case cases[] = {
        { formatCents (100.4f), "+100 ct" }, { formatCents (-0.4f), "0 ct" }, { formatCents (-7.0f), "-7 ct" },
        { formatCents (2.5f), "+2 ct" }, { formatCents (nan), "0 ct" }, { formatCents (-inf), "-100 ct" },
        { formatSemitones (30), "+24 st" }, { formatSemitones (0), "0 st" }, { formatSemitones (-12), "-12 st" },
        { formatPan (-0.004f), "C" }, { formatPan (0.5f), "R50" }, { formatPan (-0.4f), "L40" }, { formatPan (nan), "C" },
        { formatTime (0.25f), "250ms" }, { formatTime (1.5f), "1.50s" }, { formatTime (0.0004f), "0" }, { formatTime (-1.0f), "0" },
        { formatTime (nan), "0" }, { formatPercent (0.805f), "80%" }, { formatPercent (0.815f), "82%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.got, c.expected);
}

TEST_F (DrumEditPanel, KnobGesturesAreOneStepAndReportThemselves)
{
    auto& p = panel();
    rack->selectPad (2);
    // Cleared after the selection, so the count covers the gesture alone.
    undoSteps = 0;
    drag (p.volumeKnob, 24.0f); // 24 px down of 120: -20%
    EXPECT_NEAR (rack->padRecord (2).volume, 0.8f, 1e-5f);
    EXPECT_EQ (undoSteps, 1);
    EXPECT_EQ (lastStatus(), "Pad 3 volume 80%.");

    // 56 px up at 8 px a semitone give +7. The status text counts pads from 1, so index 2 is pad
    // 3.
    drag (p.transposeKnob, -56.0f); // 8 px per semitone
    EXPECT_EQ (rack->padRecord (2).pitch, 7);
    EXPECT_EQ (lastStatus(), "Pad 3 transpose +7 st.");
    EXPECT_EQ (undoSteps, 2);

    // Width has nothing to set on a pad: a MIDI move changes nothing there.
    EXPECT_FALSE (p.widthKnob.isEnabled());
    const auto before = rack->takeSnapshot();
    // These calls take the MIDI route, which bypasses the mouse and so is not stopped by the
    // disabled state. 0.75 of the range 0 to 2 reads as 150%, the NaN after it leaves that text
    // alone, and a gesture that changed nothing adds no undo step.
    p.widthKnob.beginGesture();
    p.widthKnob.setNormalisedValue (0.75f);
    p.widthKnob.setNormalisedValue (std::nanf (""));
    p.widthKnob.endGesture();
    EXPECT_TRUE (DrumRack::snapshotsEqual (before, rack->takeSnapshot()));
    EXPECT_EQ (lastStatus(), "Width 150%.");
    EXPECT_EQ (undoSteps, 2);

    // A refresh writes every control and calls nothing back.
    rack->setPan (2, -0.4f);
    // The direct call to the rack may have counted and reported, so both records are emptied
    // before the refresh.
    undoSteps = 0;
    statuses.clear();
    p.refresh();
    EXPECT_FLOAT_EQ (p.panKnob.value, -0.4f);
    EXPECT_EQ (undoSteps, 0);
    EXPECT_TRUE (statuses.empty());
    EXPECT_EQ (p.title.getText(), "Pad 3") << "a pad without a name of its own is named once";
}

TEST_F (DrumEditPanel, ResetPutsEverythingBackInOneChange)
{
    auto& p = panel();
    // At the defaults: nothing sent, one (empty) change, the message.
    statuses.clear();
    p.resetButton.onClick();
    EXPECT_EQ (undoSteps, 0);
    EXPECT_EQ (lastStatus(), "Edit reset.");

    rack->setLow (0, 0.4f);
    rack->setHigh (0, 0.6f);
    rack->setVolume (0, 0.5f);
    rack->setAttackRelease (0, 0.25f, 1.5f);
    // The values were set on the rack behind the panel's back; the refresh brings the controls
    // into line before the reset.
    p.refresh();
    undoSteps = 0;
    p.reset();
    const auto r = rack->padRecord (0);
    EXPECT_EQ (r.low, 0.0f);
    EXPECT_EQ (r.high, 0.0f);
    EXPECT_EQ (r.volume, 1.0f);
    EXPECT_EQ (r.release, 0.0f);
    // Low, high, volume, attack and release all go back, yet a single undo restores them together.
    EXPECT_EQ (undoSteps, 1);
    EXPECT_EQ (p.releaseNumber.value, 0.0f);
}

TEST_F (DrumEditPanel, ClipTargetGetsWholeEditsAndClosesWhatItOpened)
{
    auto& p = panel();
    FakeClip clip;
    // Reverse is on and the edit is off, both unlike a fresh clip, so it shows if the panel
    // overwrites what it was not asked to change.
    clip.edit.reverse = true;
    clip.editOn = false;
    bool active = true;
    targetClip (clip, active);
    rack->selectPad (2);
    p.refresh();
    EXPECT_EQ (p.title.getText(), "Clip > Loop 3");
    EXPECT_TRUE (p.widthKnob.isEnabled());
    EXPECT_TRUE (p.onButton.isVisible());
    EXPECT_EQ (p.onButton.getButtonText(), "Off");

    undoSteps = 0;
    drag (p.transposeKnob, -56.0f);
    EXPECT_EQ (clip.starts, 1);
    EXPECT_EQ (clip.ends, 1);
    EXPECT_EQ (clip.edit.transpose, 7);
    EXPECT_TRUE (clip.edit.reverse); // sent back as the clip has it
    EXPECT_EQ (lastStatus(), "Transpose +7 st.");
    drag (p.volumeKnob, 24.0f);
    EXPECT_EQ (lastStatus(), "Pad 3 volume 80%.");
    EXPECT_EQ (undoSteps, 0);
    // The transpose went to the clip, so the selected pad keeps its pitch.
    EXPECT_EQ (rack->padRecord (2).pitch, 0);

    // The target changes during a gesture: the end closes what the start
    // opened, so no rack change stays open and later changes are steps again.
    active = false;
    p.fineKnob.beginGesture();
    active = true;
    p.fineKnob.setNormalisedValue (0.6f);
    p.fineKnob.endGesture();
    // Starts and ends must stay equal: the gesture that began on the pad adds neither, though the
    // clip was the target by its end.
    EXPECT_EQ (clip.starts, 2);
    EXPECT_EQ (clip.ends, 2);
    // This plain change is a probe. If the gesture had left a rack change open, it would be
    // absorbed there and the step count would not rise.
    rack->setVolume (2, 0.3f);
    EXPECT_EQ (undoSteps, 1);

    p.fineKnob.beginGesture();
    active = false;
    p.fineKnob.setNormalisedValue (0.3f); // reaches the pad as a step of its own
    p.fineKnob.endGesture();
    EXPECT_EQ (clip.starts, 3);
    EXPECT_EQ (clip.ends, 3);
    EXPECT_EQ (undoSteps, 2);
    // The same probe after the opposite switch: the clip's gesture is closed, so this is step 3.
    rack->setVolume (2, 0.2f);
    EXPECT_EQ (undoSteps, 3);

    active = true;
    // The flag alone does not redraw the panel; the refresh makes it take up the clip again before
    // the button is used.
    p.refresh();
    p.onButton.onClick();
    EXPECT_TRUE (clip.editOn);
    EXPECT_EQ (p.onButton.getButtonText(), "On");
    p.onButton.onClick();
    EXPECT_EQ (lastStatus(), "Edit off: the clip plays as it was. On brings the edits back.");
}

TEST_F (DrumEditPanel, LayoutAt480By260)
{
    auto& p = panel();
    p.setSize (480, 260);
    // Knob cells are 75 wide with a gap of 4, so they start 79 apart: the sixth begins at 5 x 79 =
    // 395 and ends at 470.
    const juce::Rectangle<int> expected[] = { { 0, 198, 75, 56 }, { 79, 198, 75, 56 }, { 395, 198, 75, 56 } };
    EXPECT_EQ (p.volumeKnob.getBounds(), expected[0]);
    EXPECT_EQ (p.transposeKnob.getBounds(), expected[1]);
    EXPECT_EQ (p.lengthKnob.getBounds(), expected[2]);
    EXPECT_EQ (p.attackNumber.getBounds(), juce::Rectangle<int> (1, 170, 116, 24));
    // The rows stack with gaps of 4: the envelope ends at 166, the numbers run from 170 to 194 and
    // the knobs start at 198.
    EXPECT_EQ (p.envelope.getBounds(), juce::Rectangle<int> (0, 26, 472, 140));
    EXPECT_FALSE (p.attackKnob.isVisible());
    EXPECT_FALSE (p.lowCutKnob.isVisible());
    // Children in the order stored MIDI links count on: the knobs first.
    EXPECT_EQ (p.getChildComponent (0), &p.volumeKnob);
    EXPECT_EQ (p.getChildComponent (5), &p.transposeKnob);
    EXPECT_EQ (p.getChildComponent (11), &p.highCutKnob);
    // In a panel this small the margins and gaps exceed the space, and no width or height may turn
    // negative.
    for (const int w : { 20, 0 })
    {
        p.setSize (w, w);
        EXPECT_GE (p.lengthKnob.getWidth(), 0);
        EXPECT_GE (p.envelope.getHeight(), 0);
    }
}

TEST_F (DrumEditPanel, ControlsDragClickAndDoubleClick)
{
    ArcKnob stepped, smooth;
    // The arguments are lowest value, highest value, step and default; a step of 0 means
    // continuous.
    stepped.setRange (-24, 24, 1, 0);
    smooth.setRange (0, 2, 0, 1);
    juce::StringArray events;
    for (auto* k : { &stepped, &smooth })
    {
        k->setSize (60, 60);
        k->onDragStart = [&] { events.add ("start"); };
        k->onChange = [&] (float v) { events.add (juce::String (v, 2)); };
        k->onDragEnd = [&] { events.add ("end"); };
    }
    struct Case { ArcKnob* knob; float dy; float value; };
    // The stepped knob moves one step per 8 px, so 400 px down would give -50 and is held at -24.
    // The smooth one covers its range of 2 in 120 px: 30 px up add 0.5 to the default 1, and 120
    // px up would reach 3 and stop at 2.
    for (const auto& c : { Case { &stepped, -8, 1 }, Case { &stepped, -16, 2 }, Case { &stepped, 400, -24 },
                           Case { &smooth, -30, 1.5f }, Case { &smooth, -120, 2 }, Case { &smooth, 60, 0.0f } })
    {
        // A drag is relative to the value it starts from, so each case goes back to the default
        // first.
        c.knob->setValue (c.knob->defaultValue, false);
        drag (*c.knob, c.dy);
        EXPECT_NEAR (c.knob->value, c.value, 1e-5f) << c.dy;
    }

    // A double-click at the default: no change, two starts and two ends.
    stepped.setValue (0, false);
    events.clear();
    // Both presses carry a click count of 1, so the knob has to recognise the double-click itself
    // from the time between them.
    gesture (stepped, { { 10, 10 } });
    gesture (stepped, { { 10, 10 } });
    EXPECT_EQ (events.joinIntoString (","), "start,end,start,end");

    // A double-click elsewhere resets; a click after a drag, or after 400 ms, is a first click.
    stepped.setValue (5, false);
    gesture (stepped, { { 10, 10 } });
    gesture (stepped, { { 10, 10 } });
    EXPECT_EQ (stepped.value, 0.0f);
    stepped.setValue (5, false);
    gesture (stepped, { { 10, 10 } });
    gesture (stepped, { { 10, 10 }, { 10, 10 }, { 10, 12 } }); // 2 px is still a click
    EXPECT_EQ (stepped.value, 0.0f);
    stepped.setValue (5, false);
    gesture (stepped, { { 10, 10 } });
    // The pointer moves 20 px away and returns, so the value is 5 again. Start and end points
    // alone would look like a click; the knob must remember how far it went in between.
    gesture (stepped, { { 10, 10 }, { 10, 30 }, { 10, 10 } });     // a drag that came back
    gesture (stepped, { { 10, 10 } });
    EXPECT_EQ (stepped.value, 5.0f);
    // Moving the stored time back by 450 ms stands for the waiting, so the test need not sleep.
    // Without it, this click would pair with the one before and reset the value.
    stepped.lastClickTime = juce::Time::getMillisecondCounter() - 450;
    gesture (stepped, { { 10, 10 } });
    EXPECT_EQ (stepped.value, 5.0f);
    // NaN is refused and the old value stays.
    stepped.setValue (std::nanf (""), true);
    EXPECT_EQ (stepped.value, 5.0f);

    // The envelope: the nearest dot within 16 px wins, ties to the lower.
    EditEnvelope env;
    env.setSize (400, 140);
    env.setValues (0.5f, 0.5f, 0.5f, 0.5f);
    // The dots are numbered from 1 in the order attack, decay, sustain, release; 0 is kept for no
    // dot in reach.
    const auto a = env.dotPosition (1), d = env.dotPosition (2), s = env.dotPosition (3), r = env.dotPosition (4);
    EXPECT_EQ (env.dotAt (a + juce::Point<float> (3, 3)), 1);
    EXPECT_EQ (env.dotAt (r), 4);
    EXPECT_EQ (env.dotAt ({ (d.x + s.x) / 2, d.y + 200 }), 0);
    EditEnvelope close;
    close.setSize (40, 140); // dots of a narrow graph crowd together
    close.setValues (0, 0, 1, 0);
    // The tie rule is tested only if the two dots really coincide, so that is asserted first.
    ASSERT_EQ (close.dotPosition (1), close.dotPosition (2));
    EXPECT_EQ (close.dotAt (close.dotPosition (2)), 1);

    float sustainBefore = env.sustain;
    // The decay dot carries two values, decay across and sustain down. A straight pull of 40 px
    // lowers the sustain and must leave the decay alone.
    gesture (env, { d, d + juce::Point<float> (0, 40) });
    EXPECT_LT (env.sustain, sustainBefore);
    EXPECT_NEAR (env.decay, 0.5f, 1e-4f);
    // NaN keeps the former attack of 0.5, while finite values are held to their range: 3 becomes 2
    // and -1 becomes 0.
    env.setValues (std::nanf (""), 3.0f, -1.0f, 0.25f);
    EXPECT_EQ (env.attack, 0.5f);
    EXPECT_EQ (env.decay, 2.0f);
    EXPECT_EQ (env.sustain, 0.0f);

    EditNumber number;
    number.setup ("S", 1, 1);
    // Unlike the knob, which keeps its value, a number shows NaN as 0.
    number.setShownValue (std::nanf (""));
    EXPECT_EQ (number.value, 0.0f);
    int changes = 0;
    number.onChange = [&] { ++changes; };
    // The full range takes 110 px, so 55 px up give half of it.
    drag (number, -55.0f);
    EXPECT_NEAR (number.value, 0.5f, 1e-5f);
    EXPECT_EQ (changes, 1);
}

TEST_F (DrumEditPanel, EnvelopeDragsReachThePadAsOneStep)
{
    auto& p = panel();
    p.setSize (480, 260);
    rack->selectPad (1);
    undoSteps = 0;
    // The sustain dot starts at full level. Half the span is 58 px, so the graph uses 116 of its
    // 140 px of height.
    const auto dot = p.envelope.dotPosition (3);
    gesture (p.envelope, { dot, dot + juce::Point<float> (0, 58) }); // half the span down
    EXPECT_NEAR (rack->padRecord (1).sustain, 0.5f, 0.01f);
    EXPECT_EQ (undoSteps, 1);
    // An envelope drag reports all four values together, while a number reports its own alone.
    EXPECT_EQ (lastStatus(), "Attack 0, decay 0, sustain 50%, release 0.");
    EXPECT_NEAR (p.sustainNumber.value, 0.5f, 0.01f);

    // The attack number spans 2 s over 110 px, so 55 px add 1 s.
    drag (p.attackNumber, -55.0f);
    EXPECT_NEAR (rack->padRecord (1).attack, 1.0f, 1e-4f);
    EXPECT_EQ (lastStatus(), "Pad 2 attack 1.00s.");
    EXPECT_EQ (undoSteps, 2);
}
