/*
 * Connects the sequencer's buttons and the edit panel's knobs to the rack. Clicks go straight to
 * the rack's setters, while the refresh methods carry the rack's state back to the controls
 * without notification, so that showing a value does not count as a user's change. The edit panel
 * shows either the selected pad or a clip, depending on callbacks that may be unset.
 */
#include "instruments/DrumRack.h"

// ---- Sequencer panel ------------------------------------------------------

DrumRack::SeqPanel::SeqPanel (DrumRack& owner) : rack (owner)
{
    playButton.setButtonText ("Play");
    recordButton.setButtonText ("Rec");
    loopButton.setButtonText ("Loop");
    hearButton.setButtonText ("Hear");
    pencilButton.setButtonText ("Pencil");
    velocityButton.setButtonText ("Velocity");
    for (auto* c : { (juce::Component*) &playButton, (juce::Component*) &recordButton, (juce::Component*) &loopButton,
                     (juce::Component*) &hearButton, (juce::Component*) &pencilButton, (juce::Component*) &velocityButton,
                     (juce::Component*) &lengthButton, (juce::Component*) &gridButton, (juce::Component*) &pageLabel })
        addAndMakeVisible (c);

    // Each handler passes on the button's own toggle state, so refreshToggles has to keep these
    // states equal to the rack's.
    playButton.onClick = [this] { rack.setPlaying (playButton.getToggleState()); };
    recordButton.onClick = [this] { rack.setRecording (recordButton.getToggleState()); };
    loopButton.onClick = [this] { rack.setSequenceLoop (loopButton.getToggleState()); };
    hearButton.onClick = [this] { rack.setHear (hearButton.getToggleState()); };
    pencilButton.onClick = [this] { rack.setPencil (pencilButton.getToggleState()); };
    velocityButton.onClick = [this] { rack.setVelocityLane (velocityButton.getToggleState()); };
    refreshToolbarText();
    refreshToggles();
}

void DrumRack::SeqPanel::refreshToggles()
{
    playButton.setToggleState (rack.isPlaying(), juce::dontSendNotification);
    recordButton.setToggleState (rack.isRecording(), juce::dontSendNotification);
    loopButton.setToggleState (rack.getLoop(), juce::dontSendNotification);
    hearButton.setToggleState (rack.getHear(), juce::dontSendNotification);
    pencilButton.setToggleState (rack.getPencil(), juce::dontSendNotification);
    velocityButton.setToggleState (rack.getVelocityLane(), juce::dontSendNotification);
}

// ---- Edit panel -------------------------------------------------------------

DrumRack::EditPanel::EditPanel (DrumRack& owner) : rack (owner)
{
    struct Range
    {
        double lo, hi, step;
    };
    // One row per knob, in the order of the knob indexes; refresh fills its values in the same
    // order, so a new knob needs its place in all of them. A step of 0 leaves the knob continuous,
    // and only transpose moves in whole numbers. The pad rows have the same limits loadRack
    // applies to the file.
    static constexpr Range ranges[numKnobs] = {
        { 0, 1, 0 },      // gain
        { 0, 2, 0 },      // attack
        { 0, 2, 0 },      // decay
        { 0, 1, 0 },      // sustain
        { 0, 2, 0 },      // release
        { -24, 24, 1 },   // transpose
        { -100, 100, 0 }, // fine
        { 0.05, 1, 0 },   // length
        { 0, 1, 0 },      // low cut
        { 0, 1, 0 },      // high cut
        { -1, 1, 0 },     // pan
        { 0, 2, 0 },      // width
    };
    for (int i = 0; i < numKnobs; ++i)
    {
        knobs[(size_t) i].setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knobs[(size_t) i].setRange (ranges[i].lo, ranges[i].hi, ranges[i].step);
        addAndMakeVisible (knobs[(size_t) i]);
    }
    addAndMakeVisible (title);
    // Added hidden, unlike the controls above; refreshEditSwitch shows it when a clip is the
    // target.
    addChildComponent (editSwitch);
}

void DrumRack::EditPanel::refresh()
{
    // Stays set until all knobs have their new values, marking the changes as the panel's own.
    updating = true;

    const juce::String clipName = rack.clipTargetName ? rack.clipTargetName() : juce::String();
    const int pad = rack.getSelectedPad();
    // The prefix is added only when it is not there yet: "Kick" becomes "Clip > Kick", and "Clip >
    // Kick" stays as it is.
    if (clipName.isNotEmpty())
        title.setText (clipName.startsWith ("Clip > ") ? clipName : "Clip > " + clipName, juce::dontSendNotification);
    else
    {
        const auto record = rack.padRecord (pad);
        const auto number = "Pad " + juce::String (pad + 1);
        title.setText (number + "  " + (record.name.isNotEmpty() ? record.name : number), juce::dontSendNotification);
    }

    // The callbacks are tested before they are called, since calling an empty std::function
    // throws. Without clipEdit there are no clip values to show, and the pad is shown instead.
    const bool clipTarget = rack.isClipTarget && rack.isClipTarget() && rack.clipEdit;
    knobs[width].setVisible (clipTarget);
    refreshEditSwitch();

    std::array<double, numKnobs> values {};
    if (clipTarget)
    {
        const auto e = rack.clipEdit();
        values = { e.gain, e.attack, e.decay, e.sustain, e.release, (double) e.transpose,
                   e.fine, e.length, e.low, e.high, e.pan, e.width };
    }
    else
    {
        const auto p = rack.padRecord (pad);
        // When the owner supplies a pitch it is shown in place of the pad's stored one.
        const int pitch = rack.targetPitch ? rack.targetPitch() : p.pitch;
        // Pads have no width, so the last value only fills the place of the knob hidden above.
        values = { p.volume, p.attack, p.decay, p.sustain, p.release, (double) pitch,
                   p.fine, p.length, p.low, p.high, p.pan, 1.0 };
    }
    for (int i = 0; i < numKnobs; ++i)
        knobs[(size_t) i].setValue (values[(size_t) i], juce::dontSendNotification);

    syncEnvelopeDisplay();
    updating = false;
}

void DrumRack::EditPanel::refreshEditSwitch()
{
    const bool clipTarget = rack.isClipTarget && rack.isClipTarget();
    editSwitch.setVisible (clipTarget);
    if (clipTarget)
    {
        const bool on = rack.isClipEditOn && rack.isClipEditOn();
        editSwitch.setButtonText (on ? "On" : "Off");
        editSwitch.setToggleState (on, juce::dontSendNotification);
    }
}

void DrumRack::EditPanel::syncEnvelopeDisplay()
{
    repaint();
}
