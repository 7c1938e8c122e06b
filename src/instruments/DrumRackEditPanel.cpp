/*
 * Connects the sound controls of a drum rack to what is being edited, either the selected pad or a
 * clip. The knobs are the store of current values: the envelope graph and its four numbers write
 * into hidden knobs and are redrawn from them. A change to a clip sends a complete SampleEdit
 * through the rack's callbacks, while a change to a pad goes through the setter for that value.
 * gestureStart and gestureEnd bracket a drag, and the updating flag keeps values set by code from
 * going back out as edits. refresh has to load the knobs before an edit, because a clip edit also
 * sends the values nobody touched.
 */
#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"

#include <cmath>

// ---- Value texts ------------------------------------------------------------------------

namespace
{
    // Rounds halves to even; a value that is not a number counts as 0.
    int roundEven (float v)
    {
        // NaN is tested first because converting it to int is undefined. With the default rounding
        // mode 2.5 gives 2 and 3.5 gives 4.
        return std::isnan (v) ? 0 : (int) std::nearbyint (v);
    }

    // Only a positive number needs a sign added, since the String of a negative one brings its own
    // minus: 5 gives "+5 st", 0 gives "0 st", -3 gives "-3 st".
    juce::String signedText (int n, const char* unit)
    {
        return (n > 0 ? "+" : "") + juce::String (n) + unit;
    }
}

juce::String formatCents (float cents)
{
    // The limit is applied before rounding, so 150 and infinity both read "+100 ct".
    return signedText (roundEven (juce::jlimit (-100.0f, 100.0f, std::isnan (cents) ? 0.0f : cents)), " ct");
}

juce::String formatSemitones (int semitones)
{
    return signedText (juce::jlimit (-24, 24, semitones), " st");
}

juce::String formatPan (float pan)
{
    const float x = juce::jlimit (-1.0f, 1.0f, std::isnan (pan) ? 0.0f : pan);
    // The side is dropped here and put back from the sign of x below: -0.256 becomes 26 and reads
    // "L26", while 0.004 rounds to 0 and reads "C".
    const int n = roundEven (std::abs (x) * 100.0f);
    if (n < 1)
        return "C";
    return (x < 0.0f ? "L" : "R") + juce::String (n);
}

juce::String formatTime (float seconds)
{
    // Negative, NaN and infinite times are all shown as "0".
    const float s = std::isfinite (seconds) ? juce::jmax (seconds, 0.0f) : 0.0f;
    // Half a millisecond is the point where the text below would start to read 1ms, so anything
    // shorter is a bare "0". Beyond it, 0.25 reads "250ms" and 1.5 reads "1.50s".
    if (s < 0.0005f)
        return "0";
    if (s < 1.0f)
        return juce::String (juce::roundToInt (s * 1000.0f)) + "ms";
    return juce::String (s, 2) + "s";
}

juce::String formatPercent (float share)
{
    if (! std::isfinite (share))
        share = 0.0f;
    // The wide limit is there for the conversion to int, which must not receive a number outside
    // its range. It still lets shares above 1 through, so 1.5 reads "150%".
    return juce::String (roundEven (juce::jlimit (-1.0e6f, 1.0e6f, share * 100.0f))) + "%";
}

// ---- Edit panel -------------------------------------------------------------------------

namespace
{
    // For values whose full scale is 100%. Width uses formatPercent directly because it goes up to
    // 200%.
    juce::String clampedPercent (float v) { return formatPercent (juce::jlimit (0.0f, 1.0f, v)); }
}

DrumRack::EditPanel::EditPanel (DrumRack& owner) : rack (owner)
{
    setOpaque (true);

    // One row of the knob table. The rows below are plain aggregate initialisers, so the order of
    // these fields must match them.
    struct Setup
    {
        ArcKnob& knob;
        const char* caption;
        float lo, hi, step, def;
        std::function<juce::String (float)> format;
        const char* tooltip;
        bool visible;
    };
    // Length starts at 0.05, so the knob cannot shorten a sample to nothing. The two cut knobs
    // have no format function, which leaves theirs empty.
    const Setup setups[] = {
        { volumeKnob, "Volume", 0, 1, 0, 1, clampedPercent, "Volume for the selected pad or clip. Drag up or down.", true },
        { attackKnob, "Attack", 0, 2, 0, 0, formatTime, "", false },
        { decayKnob, "Decay", 0, 2, 0, 0, formatTime, "", false },
        { sustainKnob, "Sustain", 0, 1, 0, 1, clampedPercent, "", false },
        { releaseKnob, "Release", 0, 2, 0, 0, formatTime, "", false },
        { transposeKnob, "Transpose", -24, 24, 1, 0, [] (float v) { return formatSemitones (juce::roundToInt (v)); },
          "Transpose. Shifts the selected clip, or the selected pad, from -24 to +24 semitones. Double-click returns to zero.", true },
        { fineKnob, "Fine", -100, 100, 1, 0, formatCents,
          "Fine. Detunes the selected clip, or the selected pad, by up to 100 cents (a semitone) either way, on top of "
          "Transpose. Double-click returns to zero.", true },
        { panKnob, "Pan", -1, 1, 0, 0, formatPan,
          "Pan. C is the center. Turn it left or right to move the sample. Double-click returns to the center.", true },
        { widthKnob, "Width", 0, 2, 0, 1, formatPercent,
          "Width. 0% is mono, 100% is the clip as it was, up to 200% twice as wide. Past 100% a mono sound, or a clip set "
          "to Mono, opens into stereo. Clips only. Double-click returns to 100%.", true },
        { lengthKnob, "Length", 0.05f, 1, 0, 1, clampedPercent,
          "Length. How much of the sample plays, from the start. 100% is the whole sample. Lower values stop it early. "
          "Double-click restores the whole sample.", true },
        { lowCutKnob, "Low cut", 0, 1, 0, 0, nullptr, "", false },
        { highCutKnob, "High cut", 0, 1, 0, 0, nullptr, "", false },
    };
    for (const auto& s : setups)
    {
        auto& knob = s.knob;
        knob.setCaption (s.caption);
        knob.setTooltip (s.tooltip);
        knob.setRange (s.lo, s.hi, s.step, s.def);
        knob.format = s.format;
        // Set before onChange is assigned two lines down, so this first value cannot reach
        // knobChanged while the panel is still being built.
        knob.setValue (knob.defaultValue, false);
        knob.onDragStart = [this] { gestureStart(); };
        // The captured reference is bound to the panel's member, not to the local table row, so it
        // stays valid after the constructor returns.
        knob.onChange = [this, &knob] (float v) { knobChanged (knob, v); };
        knob.onDragEnd = [this, &knob] { gestureEnd (knobStatus (knob)); };
        addAndMakeVisible (knob);
    }
    // Goes with the tooltip for Volume, which promises no double-click reset.
    volumeKnob.resetOnDoubleClick = false;

    title.setFont (juce::Font (13.0f));
    title.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    title.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    title.setJustificationType (juce::Justification::centredLeft);
    // Clicks on the title pass through to the panel behind it.
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    // Pairs a number box with the hidden knob that stores its value. The graph, the status texts
    // and the edits sent out read the knob, not the box.
    struct NumberSetup
    {
        EditNumber& number;
        ArcKnob& knob;
        const char* label;
        float max, def;
        const char* tooltip;
        const char* status;
    };
    const NumberSetup numbers[] = {
        { attackNumber, attackKnob, "A", 2, 0, "Attack. Fades the beginning of the sample, up to 2 seconds. Double-click clears it.", "attack" },
        { decayNumber, decayKnob, "D", 2, 0, "Decay. How long the hit takes to fall from full level to the sustain level. Double-click clears it.", "decay" },
        { sustainNumber, sustainKnob, "S", 1, 1, "Sustain. The level the sample holds after the decay. Double-click returns to full.", "sustain" },
        { releaseNumber, releaseKnob, "R", 2, 0, "Release. Fades the end of the sample, up to 2 seconds. Double-click clears it.", "release" },
    };
    for (const auto& n : numbers)
    {
        auto& number = n.number;
        auto& knob = n.knob;
        number.setup (n.label, n.max, n.def);
        number.setTooltip (n.tooltip);
        // Sustain is a level and the other three are times in seconds. The explicit std::function
        // gives both arms of the conditional a common type.
        number.format = &number == &sustainNumber ? std::function<juce::String (float)> (clampedPercent) : formatTime;
        // A String rather than the raw pointer, so the comparison with "sustain" in the lambda
        // compares text and not addresses.
        const juce::String word (n.status);
        number.onDragStart = [this] { gestureStart(); };
        number.onChange = [this, &number, &knob] { numberChanged (number, knob); };
        number.onDragEnd = [this, &knob, word]
        {
            // Reads the knob, which numberChanged has already brought up to date during the drag.
            const auto text = word == "sustain" ? clampedPercent (knob.value) : formatTime (knob.value);
            gestureEnd ("Pad " + juce::String (rack.getSelectedPad() + 1) + " " + word + " " + text + ".");
        };
        addAndMakeVisible (number);
    }
    // The first loop made these four visible. They stay hidden as storage, while the numbers and
    // the envelope graph are what the user sees.
    for (auto* k : { &attackKnob, &decayKnob, &sustainKnob, &releaseKnob })
        k->setVisible (false);

    envelope.setTooltip ("Envelope. Drag the attack, decay, sustain, or release dot; each moves in the column of its number "
                         "below and leaves the others where they are. The numbers drag as well.");
    envelope.onDragStart = [this] { gestureStart(); };
    envelope.onChange = [this] (float a, float d, float s, float r) { envelopeChanged (a, d, s, r); };
    envelope.onDragEnd = [this]
    {
        gestureEnd ("Attack " + formatTime (attackKnob.value) + ", decay " + formatTime (decayKnob.value) + ", sustain "
                    + clampedPercent (sustainKnob.value) + ", release " + formatTime (releaseKnob.value) + ".");
    };
    addAndMakeVisible (envelope);

    styleToolbarButton (resetButton);
    styleToolbarButton (onButton);
    resetButton.setTooltip ("Put the envelope, Volume, Transpose, Fine, Pan, Width, and Length back to where they start.");
    onButton.setTooltip ("Turn the clip's edits on or off. Off plays the clip as it was; the settings stay for On. Turning a "
                         "knob turns it back on.");
    resetButton.onClick = [this] { reset(); };
    // refresh runs whether or not the rack offers the switch, so the button shows the state the
    // rack reports and not merely the click.
    onButton.onClick = [this]
    {
        if (rack.setClipEditOn && rack.isClipEditOn)
            rack.setClipEditOn (! rack.isClipEditOn());
        refresh();
    };
    addAndMakeVisible (resetButton);
    // Added without being shown: refreshEditSwitch decides when it appears.
    addChildComponent (onButton);

    // Comes last because it writes to the controls set up above, replacing the defaults with the
    // values of the current target.
    refresh();
}

DrumRack::EditPanel::~EditPanel() = default;

// Asked again at each use because the target may change between calls. Without the callback the
// panel edits pads.
bool DrumRack::EditPanel::clipTarget() const
{
    return rack.isClipTarget && rack.isClipTarget();
}

// Collects the complete edit from all twelve knobs, whichever one moved. A knob left with a stale
// value would therefore overwrite that setting of the clip.
DrumRack::SampleEdit DrumRack::EditPanel::editFromKnobs() const
{
    SampleEdit e;
    e.gain = volumeKnob.value;
    e.attack = attackKnob.value;
    e.decay = decayKnob.value;
    e.sustain = sustainKnob.value;
    e.release = releaseKnob.value;
    // SampleEdit holds transpose as a whole number of semitones, and fine is rounded to whole
    // cents although its field is a float.
    e.transpose = juce::roundToInt (transposeKnob.value);
    e.fine = (float) std::nearbyint (fineKnob.value);
    e.length = lengthKnob.value;
    e.low = lowCutKnob.value;
    e.high = highCutKnob.value;
    e.pan = panKnob.value;
    e.width = widthKnob.value;
    // The panel has no control for reverse: send back what the clip has.
    e.reverse = rack.clipEdit ? rack.clipEdit().reverse : false;
    return e;
}

// Returns true whenever a clip is the target, even if no applyClipEdit callback is set. Callers
// take true as the sign to leave the pad alone.
bool DrumRack::EditPanel::sendToClip()
{
    if (! clipTarget())
        return false;
    if (rack.applyClipEdit)
        rack.applyClipEdit (editFromKnobs());
    refreshEditSwitch(); // a change turns the clip's edits on
    return true;
}

// Opens the edit on the side that is the target now and records it in openGesture: 1 for a pad, 2
// for a clip, 0 for none. gestureEnd relies on that record.
void DrumRack::EditPanel::gestureStart()
{
    if (updating)
        return;
    if (clipTarget())
    {
        openGesture = 2;
        if (rack.beginClipEdit)
            rack.beginClipEdit();
    }
    else
    {
        openGesture = 1;
        rack.beginChange();
    }
}

// With no start on record, the current target decides which side is closed. The status text goes
// out after the closing call.
void DrumRack::EditPanel::gestureEnd (const juce::String& status)
{
    if (updating)
        return;
    // Close what the start opened, even when the target changed meanwhile.
    const int opened = openGesture != 0 ? openGesture : (clipTarget() ? 2 : 1);
    // Cleared before the closing call, so a gesture opened from within that call keeps its own
    // record.
    openGesture = 0;
    if (opened == 2)
    {
        if (rack.finishClipEdit)
            rack.finishClipEdit();
    }
    else
    {
        rack.endChange();
    }
    // knobStatus returns an empty text for knobs without a message of their own, and nothing is
    // reported for those.
    if (status.isNotEmpty())
        rack.reportStatus (status);
}

// A clip takes the whole edit through sendToClip; a pad takes just the value that moved. The knobs
// share this handler, so they are told apart by address. Width has no branch for pads, matching
// refresh, which disables that knob unless clip values are shown.
void DrumRack::EditPanel::knobChanged (ArcKnob& knob, float v)
{
    if (updating)
        return;
    if (sendToClip())
        return;
    const int pad = rack.getSelectedPad();
    if (&knob == &volumeKnob) rack.setVolume (pad, v);
    else if (&knob == &attackKnob) rack.setAttack (pad, v);
    else if (&knob == &decayKnob) rack.setDecay (pad, v);
    else if (&knob == &sustainKnob) rack.setSustain (pad, v);
    else if (&knob == &releaseKnob) rack.setRelease (pad, v);
    else if (&knob == &transposeKnob) rack.setPitch (pad, juce::roundToInt (v));
    else if (&knob == &fineKnob) rack.setFine (pad, v);
    else if (&knob == &panKnob) rack.setPan (pad, v);
    else if (&knob == &lengthKnob) rack.setLength (pad, v);
    else if (&knob == &lowCutKnob) rack.setLow (pad, v);
    else if (&knob == &highCutKnob) rack.setHigh (pad, v);
}

// Pads are numbered from 0 inside and from 1 in texts. Transpose at 3 on the first pad gives "Pad
// 1 transpose +3 st.", and on a clip "Transpose +3 st."
juce::String DrumRack::EditPanel::knobStatus (const ArcKnob& knob) const
{
    const bool clip = clipTarget();
    const auto padWord = "Pad " + juce::String (rack.getSelectedPad() + 1) + " ";
    if (&knob == &volumeKnob)
        return padWord + "volume " + clampedPercent (knob.value) + ".";
    if (&knob == &transposeKnob)
        return (clip ? "Transpose " : padWord + "transpose ") + formatSemitones (juce::roundToInt (knob.value)) + ".";
    if (&knob == &fineKnob)
        return (clip ? "Fine " : padWord + "fine ") + formatCents (knob.value) + ".";
    if (&knob == &panKnob)
        return (clip ? "Pan " : padWord + "pan ") + formatPan (knob.value) + ".";
    if (&knob == &widthKnob)
        return "Width " + formatPercent (knob.value) + ".";
    if (&knob == &lengthKnob)
        return padWord + "plays " + clampedPercent (knob.value) + " of the sample.";
    return {};
}

// Carries a dragged number into its knob, then redraws the graph from the four knobs so that both
// views agree.
void DrumRack::EditPanel::numberChanged (EditNumber& number, ArcKnob& knob)
{
    if (updating)
        return;
    updating = true;
    knob.setValue (number.value, false);
    envelope.setValues (attackKnob.value, decayKnob.value, sustainKnob.value, releaseKnob.value);
    // The flag must be down before applyEnvelope, which returns at once while it is up and would
    // send nothing.
    updating = false;
    applyEnvelope();
}

// The same path as numberChanged from the other side: the graph supplies all four values, and both
// the knobs and the number boxes follow.
void DrumRack::EditPanel::envelopeChanged (float a, float d, float s, float r)
{
    if (updating)
        return;
    updating = true;
    attackKnob.setValue (a, false);
    decayKnob.setValue (d, false);
    sustainKnob.setValue (s, false);
    releaseKnob.setValue (r, false);
    attackNumber.setShownValue (a);
    decayNumber.setShownValue (d);
    sustainNumber.setShownValue (s);
    releaseNumber.setShownValue (r);
    updating = false;
    applyEnvelope();
}

// Sends the four envelope values after a drag on a number or the graph. A clip gets them inside a
// whole edit; a pad gets just the stages that changed.
void DrumRack::EditPanel::applyEnvelope()
{
    if (updating)
        return;
    if (sendToClip())
        return;
    const int pad = rack.getSelectedPad();
    // A copy taken before the first setter runs, so the four comparisons use the values from
    // before this change.
    const auto record = rack.padRecord (pad);
    // The tolerance is 0.05 ms for the times and 0.005% for sustain. Dragging one dot thus leaves
    // the setters of the unchanged stages uncalled.
    const auto differs = [] (float a, float b) { return std::abs (a - b) > 0.00005f; };
    if (differs (attackKnob.value, record.attack))
        rack.setAttack (pad, attackKnob.value);
    if (differs (decayKnob.value, record.decay))
        rack.setDecay (pad, decayKnob.value);
    if (differs (sustainKnob.value, record.sustain))
        rack.setSustain (pad, sustainKnob.value);
    if (differs (releaseKnob.value, record.release))
        rack.setRelease (pad, releaseKnob.value);
}

// One gesture encloses all the knob changes. They reach the pad or clip through the knobs' change
// callbacks, which is why setValue gets true here and false where the panel only displays values.
void DrumRack::EditPanel::reset()
{
    gestureStart();
    for (auto* k : { &volumeKnob, &attackKnob, &decayKnob, &sustainKnob, &releaseKnob, &transposeKnob, &fineKnob, &lengthKnob,
                     &lowCutKnob, &highCutKnob, &panKnob, &widthKnob })
        k->setValue (k->defaultValue, true);
    // knobChanged does not touch the graph or the numbers, so they are brought into line here.
    syncEnvelopeDisplay();
    gestureEnd ("Edit reset.");
}

// Values are matched by position alone: the order of this list and of both initialisers in refresh
// must stay the same, and it differs from the order of the setup table.
void DrumRack::EditPanel::setKnobsFrom (const std::array<float, 12>& v)
{
    ArcKnob* knobs[] = { &volumeKnob, &attackKnob, &decayKnob, &sustainKnob, &releaseKnob, &transposeKnob,
                         &fineKnob, &lengthKnob, &lowCutKnob, &highCutKnob, &panKnob, &widthKnob };
    for (size_t i = 0; i < v.size(); ++i)
        knobs[i]->setValue (v[i], false);
}

void DrumRack::EditPanel::refresh()
{
    // The old state is saved and put back at the end, so a refresh inside an already guarded
    // section does not lift the guard early.
    const bool wasUpdating = updating;
    updating = true;

    const auto clipName = rack.clipTargetName ? rack.clipTargetName() : juce::String();
    const int pad = rack.getSelectedPad();
    // The prefix is added once: "Kick" becomes "Clip > Kick", and a name that already starts with
    // it is kept.
    if (clipName.isNotEmpty())
        title.setText (clipName.startsWith ("Clip > ") ? clipName : "Clip > " + clipName, juce::dontSendNotification);
    else
    {
        const auto number = "Pad " + juce::String (pad + 1);
        const auto name = rack.padRecord (pad).name;
        // A pad without a name of its own (none, or its default "Pad N") is
        // named once.
        title.setText (name.isEmpty() || name == number ? number : number + "  " + name, juce::dontSendNotification);
    }

    // Clip values need both a clip target and a way to read its edit. If either is lacking, the
    // knobs show the pad.
    const bool clipValues = clipTarget() && rack.clipEdit;
    widthKnob.setEnabled (clipValues);
    refreshEditSwitch();

    if (clipValues)
    {
        const auto e = rack.clipEdit();
        setKnobsFrom ({ e.gain, e.attack, e.decay, e.sustain, e.release, (float) e.transpose, e.fine, e.length, e.low,
                        e.high, e.pan, e.width });
    }
    else
    {
        const auto p = rack.padRecord (pad);
        // A pitch supplied by the rack takes precedence over the one stored in the pad.
        const int pitch = rack.targetPitch ? rack.targetPitch() : p.pitch;
        // The closing 1.0 is the width, which pads do not have, so the disabled knob rests at
        // 100%.
        setKnobsFrom ({ p.volume, p.attack, p.decay, p.sustain, p.release, (float) pitch, p.fine, p.length, p.low, p.high,
                        p.pan, 1.0f });
    }

    syncEnvelopeDisplay();
    updating = wasUpdating;
}

// The button appears only for a clip whose on state can be read. Otherwise it is hidden and left
// at "On". Setting the state without notification keeps this from acting like a click.
void DrumRack::EditPanel::refreshEditSwitch()
{
    const bool shown = clipTarget() && rack.isClipEditOn;
    const bool on = shown ? rack.isClipEditOn() : true;
    onButton.setVisible (shown);
    onButton.setToggleState (on, juce::dontSendNotification);
    onButton.setButtonText (on ? "On" : "Off");
}

void DrumRack::EditPanel::syncEnvelopeDisplay()
{
    envelope.setValues (attackKnob.value, decayKnob.value, sustainKnob.value, releaseKnob.value);
    attackNumber.setShownValue (attackKnob.value);
    decayNumber.setShownValue (decayKnob.value);
    sustainNumber.setShownValue (sustainKnob.value);
    releaseNumber.setShownValue (releaseKnob.value);
}

void DrumRack::EditPanel::paint (juce::Graphics& g)
{
    // The panel is declared opaque, so it has to fill its entire area or old pixels would remain.
    g.fillAll (juce::Colours::black);
}

void DrumRack::EditPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // Leaves 8 pixels free at the right and 6 at top and bottom. Rows are then cut from both ends,
    // and the envelope takes the height that is left.
    juce::Rectangle<int> area (0, 6, juce::jmax (w, 8) - 8, juce::jmax (h - 12, 0));

    auto row = area.removeFromTop (juce::jmin (area.getHeight(), 18));
    // The button is 20 high in a row of 18, so it extends one pixel above and below it.
    resetButton.setBounds (row.removeFromRight (56).withSizeKeepingCentre (56, 20));
    row.removeFromRight (6);
    onButton.setBounds (row.removeFromRight (44).withSizeKeepingCentre (44, 20));
    row.removeFromRight (6);
    title.setBounds (row);

    area.removeFromTop (2);
    auto knobs = area.removeFromBottom (56);
    // The 28 is the right margin of 8 plus five gaps of 4 between six knobs. At a width of 608
    // each knob gets 580 / 6 = 96, and the row uses 596 of 600.
    const int k = juce::jmax ((juce::jmax (w, 8) - 28) / 6, 1);
    volumeKnob.setBounds (knobs.removeFromLeft (k));
    for (auto* knob : { &transposeKnob, &fineKnob, &panKnob, &widthKnob, &lengthKnob })
    {
        knobs.removeFromLeft (4);
        knob->setBounds (knobs.removeFromLeft (k));
    }
    area.removeFromBottom (4);
    auto numbers = area.removeFromBottom (24);
    area.removeFromBottom (4);
    envelope.setBounds (area);

    const int c = juce::jmax (numbers.getWidth() / 4, 1);
    // Takes a pixel off each side to part the boxes; a box too narrow for that gets no width at
    // all.
    const auto inset = [] (juce::Rectangle<int> r) { return r.getWidth() >= 2 ? r.reduced (1, 0) : r.withWidth (0); };
    attackNumber.setBounds (inset (numbers.removeFromLeft (c)));
    decayNumber.setBounds (inset (numbers.removeFromLeft (c)));
    sustainNumber.setBounds (inset (numbers.removeFromLeft (c)));
    // The last box takes what remains, so the remainder of the division is not lost: 602 pixels
    // give 150, 150, 150 and 152.
    releaseNumber.setBounds (inset (numbers));

    // The two cut knobs were made visible in the constructor and are hidden here. They still carry
    // their values between refresh and editFromKnobs.
    for (auto* hidden : { &attackKnob, &decayKnob, &sustainKnob, &releaseKnob, &lowCutKnob, &highCutKnob })
    {
        hidden->setVisible (false);
        hidden->setBounds ({});
    }
}

bool DrumRack::EditPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("clip:");
}

void DrumRack::EditPanel::itemDropped (const SourceDetails& details)
{
    // Passes on what follows the prefix, so "clip:7" reveals "7". Other drags are turned away by
    // isInterestedInDragSource.
    if (rack.revealClip)
        rack.revealClip (details.description.toString().fromFirstOccurrenceOf ("clip:", false, false));
}
