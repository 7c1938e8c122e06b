/*
 * Creates the Sampler panel's child controls, wires them to the panel's state, and takes in sound
 * files and clips dropped on it. A constant table gives the knobs their ranges and start values;
 * buildControls turns its rows into knobs by index, then attaches formatters that turn a value
 * into text. Most callbacks hand over to other SamplePiano methods, while the two wheels load and
 * store pitchBend and modWheel directly. Start states are set before the click handlers or without
 * notification, and the refresh calls run last, once the controls they show are configured. A drop
 * goes to loadFile or to the onClipDropped callback.
 */
#include "instruments/SamplePiano.h"
#include "effects/MidiFxSettings.h"
#include "audio/AudioFileHelpers.h"

#include <algorithm>
#include <cmath>

// The Sampler's controls: the twenty knobs with their ranges and value
// texts, the buttons, labels, slice controls and wheels, and the drop
// targets. The panel's layout, painting and keys live in SamplePianoPanel.cpp.

namespace
{
    juce::String percentText (double v) { return juce::String (juce::roundToInt (v * 100.0)) + "%"; }

    // Below 10% two decimals show, so small moves near the sample's beginning stay readable:
    // 0.0123 gives "1.23%". From there up it rounds to whole percent, so 0.25 gives "25%" and
    // Start's maximum of 0.999 reads "100%".
    juce::String finePercentText (double v)
    {
        return (v < 0.1 ? juce::String (v * 100.0, 2) : juce::String (juce::roundToInt (v * 100.0))) + "%";
    }

    // Two decimals are coarser than the shortest times: Attack's minimum of 0.001 reads "0.00 s".
    juce::String secondsText (double v) { return juce::String (v, 2) + " s"; }

    juce::String frequencyText (double v)
    {
        // An exponential sweep from 20 Hz to 20 kHz, a ratio of 1000, so equal knob travel is an
        // equal musical interval: 0.5 gives 20 * sqrt(1000), shown as "632 Hz". Input outside 0 to
        // 1 is held at the nearer end.
        const double f = v < 0 ? 20.0 : 20.0 * std::pow (1000.0, std::min (v, 1.0));
        if (f >= 1000.0)
            return juce::String (f / 1000.0, f >= 10000.0 ? 1 : 2) + " kHz";
        return juce::String (juce::roundToInt (f)) + " Hz";
    }

    // Rows are filled by position, so a field added or moved here must be matched in the table's
    // initialisers.
    struct KnobRow
    {
        const char* caption;
        // In the knob's own unit: semitones for Tune, cents for Fine, a MIDI note for Root, and a
        // 0 to 1 fraction for many others.
        double minimum, maximum, start;
        // A false row is still built and added as a hidden child, so knob indices and child order
        // don't depend on it.
        bool shown;
        const char* tooltip;
    };

    // The knob table in creation order.
    const KnobRow knobRows[SamplePiano::numKnobs] = {
        { "Level", 0, 1, 0.8, true, "How loud the sample is. Drag up or down." },
        { "Start", 0, 0.999, 0, true, "Where the sample starts. Double-click returns to the beginning." },
        { "End", 0.001, 1, 1, true, "Where the sample stops, and where Loop goes back to the start. Double-click returns to the end." },
        { "Tune", -24, 24, 0, true, "Shift every key, in semitones. Double-click returns to the played note." },
        { "Attack", 0.001, 1, 0.01, false, "" },
        { "Decay", 0.001, 2, 0.12, false, "" },
        { "Sustain", 0, 1, 0.8, false, "" },
        { "Release", 0.01, 2, 0.3, false, "" },
        { "Fine", -100, 100, 0, true, "Fine tune, in cents. Double-click returns to 0." },
        { "Velocity", 0, 1, 0.8, true, "How much softer a soft note plays. 0 plays every note at full level." },
        { "Root", 0, 127, 60, true, "The note the sample plays, so each key sounds its own pitch. It is found when a sample loads; turn it if the sample is a different note. Double-click returns to the note found." },
        { "Tone", 0, 1, 0, true, "How much darker a soft note sounds, as on a piano: hit harder, it gets brighter. 0 leaves every note as the sample." },
        { "Glide", 0, 1, 0, true, "How long each note slides from the last one played. 0 is off." },
        { "Cutoff", 0, 1, 1, false, "" },
        { "Resonance", 0, 1, 0, false, "" },
        { "Env", -1, 1, 0, false, "" },
        { "Key track", 0, 1, 0, false, "" },
        { "Drive", 0, 1, 0, false, "" },
        { "Speed", 0, 1, 0.65, true, "How fast the LFO moves, from 0.1 to 20 times a second. It restarts on each note." },
        { "Depth", 0, 1, 0, true, "How far the LFO moves what it is set to: pitch for vibrato, filter for a wah, level for tremolo." },
    };
}

juce::String SamplePiano::noteName (int note)
{
    // The double modulo keeps the name index within 0 to 11 even for a negative note. Note 60
    // gives index 0 and octave 60 / 12 - 1 = 4.
    return juce::String (midiKeyNames[((note % 12) + 12) % 12]) + juce::String (note / 12 - 1);
}

//==============================================================================
std::unique_ptr<SamplePiano::Knob> SamplePiano::makeSamplerKnob()
{
    return std::make_unique<Knob>();
}

//==============================================================================
void SamplePiano::buildControls()
{
    // The row index is also the knob's index, so the table order has to agree with the knob
    // constants used below.
    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& row = knobRows[i];
        auto k = makeSamplerKnob();
        k->caption = row.caption;
        k->minimum = row.minimum;
        k->maximum = row.maximum;
        k->value = k->defaultValue = k->dragStartValue = row.start;
        k->setTooltip (row.tooltip);
        // The callback doesn't say which knob moved, so knobChanged has to work that out or treat
        // them together.
        k->onChange = [this] { knobChanged(); };
        if (row.shown)
            addAndMakeVisible (*k);
        else
            addChildComponent (*k);
        // Moving the unique_ptr leaves the Knob at the same address, so the child pointer the
        // panel has just taken stays valid.
        knobs[(size_t) i] = std::move (k);
    }
    knob (levelKnob).resettable = false;

    for (int i : { levelKnob, velocityKnob, toneKnob, sustainKnob, resonanceKnob, keyTrackKnob, driveKnob, depthKnob })
        knob (i).format = percentText;
    knob (startKnob).format = finePercentText;
    knob (endKnob).format = finePercentText;
    knob (tuneKnob).format = [] (double v) { return juce::String (juce::roundToInt (v)); };
    for (int i : { attackKnob, decayKnob, releaseKnob })
        knob (i).format = secondsText;
    knob (fineKnob).format = [] (double v) { return juce::String (juce::roundToInt (v)) + " ct"; };
    // Captures this because the text also depends on settings.rootCents: with 12 cents it ends in
    // " +12". A negative value brings its own minus sign, and anything that rounds to 0 adds
    // nothing.
    knob (rootKnob).format = [this] (double v)
    {
        auto text = noteName (juce::roundToInt (v));
        const int c = juce::roundToInt (settings.rootCents);
        if (c > 0)
            text << " +" << c;
        else if (c < 0)
            text << " " << c;
        return text;
    };
    // The value is in seconds but shown in milliseconds: 0.25 reads "250 ms", and up to 0.001
    // counts as "Off".
    knob (glideKnob).format = [] (double v)
    {
        return v <= 0.001 ? juce::String ("Off") : juce::String (juce::roundToInt (v * 1000.0)) + " ms";
    };
    knob (cutoffKnob).format = frequencyText;
    // The plus sign starts above 0.005, where rounding first reaches 1%, so a centred knob reads
    // "0%" and not "+0%".
    knob (envKnob).format = [] (double v) { return juce::String (v > 0.005 ? "+" : "") + juce::String (juce::roundToInt (v * 100.0)) + "%"; };
    // Reads the Sync state at every call, so the same position has two texts: 0.5 is "1/4" when
    // synced and "1.4 Hz" when not. Switching Sync therefore needs the knob's text drawn again.
    knob (speedKnob).format = [this] (double v)
    {
        if (syncButton.getToggleState())
        {
            static const char* const values[] = { "4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
            // Nine names spread over 0 to 1 in eighths: the start value 0.65 gives 5.2, rounded to
            // index 5, "1/8".
            const int index = v < 0 ? 0 : std::clamp (juce::roundToInt (std::min (v, 1.0) * 8.0), 0, 8);
            return juce::String (values[index]);
        }
        // Exponential from 0.1 to 20 Hz, a ratio of 200. The start value 0.65 comes to about 3.1
        // Hz.
        const double hz = v < 0 ? 0.1 : 0.1 * std::pow (200.0, std::min (v, 1.0));
        return juce::String (hz, 1) + " Hz";
    };

    // The sensitivity slider follows the knobs among the linkable children.
    sensitivitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    sensitivitySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    sensitivitySlider.setRange (0.0, 1.0, 0.0);
    sensitivitySlider.setValue (0.5, juce::dontSendNotification);
    sensitivitySlider.setDoubleClickReturnValue (true, 0.5);
    sensitivitySlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff22282a));
    sensitivitySlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff9197a1));
    sensitivitySlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffe7e9ea));
    sensitivitySlider.setTooltip ("Sensitivity: right for more slices (quieter hits too), left for only the strong hits.");
    // The cuts are remade first, so that the controls and the listener that follow see the new
    // ones. sliceModeBox below takes a copy of this handler.
    sensitivitySlider.onValueChange = [this]
    {
        makeSlices();
        refreshSliceControls();
        if (onSlicesChanged)
            onSlicesChanged();
    };
    addChildComponent (sensitivitySlider);

    // The wheels follow the slider among the linkable children.
    pitchWheelControl.springsBack = true;
    pitchWheelControl.setTooltip ("Pitch wheel. Drag up or down to bend two semitones; it springs back when let go.");
    // The control works in 0 to 1 and pitchBend in -1 to 1, so 0.5 on the control is no bend. The
    // setter reverses this: 0.75 stores 0.5.
    pitchWheelControl.getValue = [this] { return pitchBend.load() * 0.5f + 0.5f; };
    pitchWheelControl.setValue = [this] (float x) { pitchBend.store (std::clamp (2.0f * x - 1.0f, -1.0f, 1.0f)); };
    modWheelControl.setTooltip ("Mod wheel. Adds vibrato. Double-click returns it to 0.");
    modWheelControl.getValue = [this] { return modWheel.load(); };
    modWheelControl.setValue = [this] (float x) { modWheel.store (std::clamp (x, 0.0f, 1.0f)); };
    addAndMakeVisible (pitchWheelControl);
    addAndMakeVisible (modWheelControl);
    addAndMakeVisible (envGraph);

    // Shared setup for the text buttons. Refusing keyboard focus, by click as well, leaves it with
    // whatever component had it. It also makes the button visible, which a caller wanting a hidden
    // one must undo.
    auto button = [this] (juce::Button& b, const juce::String& text, const juce::String& tip, bool toggles)
    {
        b.setButtonText (text);
        b.setTooltip (tip);
        b.setClickingTogglesState (toggles);
        b.setWantsKeyboardFocus (false);
        b.setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    };
    button (onButton, "On", "Sampler on or off. Off silences the keys and the main wave shows the clip again.", true);
    // Set without notification, so building the panel doesn't run setOn.
    onButton.setToggleState (true, juce::dontSendNotification);
    onButton.onClick = [this] { setOn (onButton.getToggleState()); };
    button (loadButton, "Load", "Load a sample. The piano plays it at the pitch of each key.", false);
    loadButton.onClick = [this] { chooseSample(); };
    button (clearButton, "Clear", "Take the sample out of the Sampler. Its settings start fresh.", false);
    clearButton.onClick = [this] { clearSample(); };
    button (resetButton, "Reset", "Put every knob and switch back to where it starts. The sample and its Root stay.", false);
    resetButton.onClick = [this] { resetSettings(); };
    button (sliceButton, "Slice", "Slice: cut the sample at its hits, like Slice to Drum Rack. The cuts show on the wave: drag one to move it, double-click the wave to add one, right-click one to remove it. To Drums puts each slice on a pad.", true);
    sliceButton.onClick = [this] { setSlicing (sliceButton.getToggleState()); };
    // The label is outside ASCII, so it has to go through fromUTF8 and not the plain char pointer
    // constructor.
    button (octaveDownButton, juce::String::fromUTF8 ("\xe2\x96\xbc"), "Move the keyboard down one octave.", false);
    octaveDownButton.onClick = [this] { setKeyBase (shownKeyBase() - 12); };
    button (octaveUpButton, juce::String::fromUTF8 ("\xe2\x96\xb2"), "Move the keyboard up one octave.", false);
    octaveUpButton.onClick = [this] { setKeyBase (shownKeyBase() + 12); };

    keyBaseLabel.setFont (juce::Font (15.0f));
    keyBaseLabel.setJustificationType (juce::Justification::centred);
    keyBaseLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    // Lets clicks on the label through to the panel behind it.
    keyBaseLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (keyBaseLabel);

    forwardToggle.setTooltip ("Forward. The sample plays from the start to the end.");
    reverseToggle.setTooltip ("Reverse. The sample plays backwards, from the end to the start.");
    bounceToggle.setTooltip ("Back and forth. The sample plays forward to the end, then backwards. With Loop ticked on the wave it keeps going.");
    forwardToggle.setToggleState (true, juce::dontSendNotification);
    // The argument is the direction code: 0 forward, 1 reverse, 2 back and forth.
    forwardToggle.onClick = [this] { setPlayDirection (0); };
    reverseToggle.onClick = [this] { setPlayDirection (1); };
    bounceToggle.onClick = [this] { setPlayDirection (2); };
    for (auto* t : { &forwardToggle, &reverseToggle, &bounceToggle })
        addAndMakeVisible (*t);
    addAndMakeVisible (loopToggle);

    nameLabel.setFont (juce::Font (13.0f));
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    // A scale of 1 stops JUCE from squeezing a long name to fit; it is cut short instead.
    nameLabel.setMinimumHorizontalScale (1.0f);
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);

    // Ids start at 1 because a ComboBox uses 0 for no selection, so "Transients" is 1 and "16
    // equal" is 6.
    sliceModeBox.addItemList ({ "Transients", "Every 1/4", "Every 1/8", "Every 1/16", "8 equal", "16 equal" }, 1);
    sliceModeBox.setSelectedId (1, juce::dontSendNotification);
    sliceModeBox.setTooltip ("How to cut: at each hit, on the beat grid at the tempo, or into equal parts.");
    // Copies the slider's handler, so this must come after that one is assigned; replacing the
    // slider's later would not change the box.
    sliceModeBox.onChange = sensitivitySlider.onValueChange;
    addChildComponent (sliceModeBox);

    sliceCountLabel.setFont (juce::Font (13.0f));
    sliceCountLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    addChildComponent (sliceCountLabel);
    button (toDrumsButton, "To Drums", "Put each slice on its own Drum rack pad, from pad 1, as one undo step.", false);
    // The button helper has just made it visible, so it is hidden again here.
    toDrumsButton.setVisible (false);
    toDrumsButton.onClick = [this] { slicesToDrums(); };

    button (syncButton, "Sync", "Sync: Speed as a note value at the tempo (1/4, 1/8, 1 bar). Off, Speed is in Hz.", true);
    syncButton.onClick = [this] { toggleSync(); };
    // Clicks don't toggle this button themselves, unlike Sync; chooseLfoTarget gets the click and
    // decides what a second one does.
    button (vibButton, "Vib", "Vibrato: the LFO wobbles the pitch up and down, like a singer's or a violin's vibrato. Speed is how fast, Depth how far. Click again to turn it off.", false);
    vibButton.onClick = [this] { chooseLfoTarget (0); };
    button (tremButton, "Trem", "Tremolo: the LFO pulses the volume louder and quieter, like an amp's tremolo. Speed is how fast, Depth how deep. Click again to turn it off.", false);
    tremButton.onClick = [this] { chooseLfoTarget (2); };
    button (polyButton, "Poly", "Poly: notes overlap, up to 32 at once.", false);
    polyButton.onClick = [this] { setVoiceMode (0); };
    button (monoButton, "Mono", "Mono: one note at a time. Playing legato slides to the next note without starting it again.", false);
    monoButton.onClick = [this] { setVoiceMode (1); };

    // Promises JUCE that paint covers the whole area, since nothing behind the panel is drawn.
    setOpaque (true);
    // The interval is in milliseconds, so about 33 calls a second.
    startTimer (30);
    refreshChoiceButtons();
    refreshSliceControls();
    updateNameLabel();
    updateKeyBaseLabel();
}

//==============================================================================
bool SamplePiano::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One sound file among those dragged is enough to accept the drag; filesDropped skips the
    // others.
    for (const auto& f : files)
        if (MainHelpers::isSoundFile (juce::File (f)))
            return true;
    return false;
}

void SamplePiano::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHover = true;
    repaint();
}

void SamplePiano::fileDragExit (const juce::StringArray&)
{
    dropHover = false;
    repaint();
}

void SamplePiano::filesDropped (const juce::StringArray& files, int, int)
{
    dropHover = false;
    repaint();
    for (const auto& f : files)
    {
        const juce::File file (f);
        if (! MainHelpers::isSoundFile (file))
            continue;
        juce::String error;
        if (! loadFile (file, error) && error.isNotEmpty() && onStatus)
            onStatus (error);
        // The first sound file ends the search even when it fails to load, so a drop loads at most
        // one sample and reports at most one error.
        return;
    }
}

bool SamplePiano::isInterestedInDragSource (const SourceDetails& details)
{
    // The prefix marks a drag as a clip; itemDropped strips it and passes on the rest, so
    // "clip:abc" arrives as "abc".
    return details.description.toString().startsWith ("clip:");
}

void SamplePiano::itemDragEnter (const SourceDetails&)
{
    dropHover = true;
    repaint();
}

void SamplePiano::itemDragExit (const SourceDetails&)
{
    dropHover = false;
    repaint();
}

void SamplePiano::itemDropped (const SourceDetails& details)
{
    dropHover = false;
    repaint();
    if (onClipDropped)
        onClipDropped (details.description.toString().fromFirstOccurrenceOf ("clip:", false, false));
}
