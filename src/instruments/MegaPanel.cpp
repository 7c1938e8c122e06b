// The FM editor's controls, what each edits, and its click actions.

#include "instruments/MegaPanel.h"

namespace
{
    // Begins with a space because addKnob joins it straight onto the end of the knob's own tooltip
    // sentence.
    const char* const megaKnobSuffix = " Drag up or down; Shift drags finely. Double-click resets it.";

    juce::String megaPercent (float x) { return juce::String (juce::roundToInt (x * 100.0f)) + "%"; }

    juce::String megaSigned (int n) { return n > 0 ? "+" + juce::String (n) : juce::String (n); }

    // The arrows are written as raw UTF-8 bytes, and a juce::String built straight from a char
    // pointer expects plain ASCII, so the encoding has to be named here.
    juce::String megaUtf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
}

juce::String MegaPanel::lfoSpeedText (int speed)
{
    static const char* const names[] = { "Off", "3.8 Hz", "5.3 Hz", "5.8 Hz", "6.1 Hz", "6.6 Hz", "9.2 Hz", "46 Hz", "69 Hz" };
    return names[juce::jlimit (0, 8, speed)];
}

juce::String MegaPanel::glideText (float x)
{
    // Written as a negated test so that NaN, which fails the comparison, reads "Off" along with
    // zero and tiny values.
    if (! (x > 0.0005f))
        return "Off";
    // The seconds grow with the square of the knob, which leaves finer control over short glides:
    // 0.5 gives 0.5 s, shown as "500 ms", and 1 gives 2 s, shown as "2.00 s".
    const double t = 2.0 * (double) x * (double) x;
    if (t < 1.0)
        return juce::String (juce::roundToInt (t * 1000.0)) + " ms";
    return juce::String (std::min (t, 2.0), 2) + " s";
}

MegaPanel::MegaPanel()
{
    setOpaque (true);

    // 1. The algorithm arrows.
    prevAlgorithm.setButtonText (megaUtf8 ("\xe2\x97\x80"));
    nextAlgorithm.setButtonText (megaUtf8 ("\xe2\x96\xb6"));
    prevAlgorithm.setTooltip ("The algorithm before: how the four operators connect.");
    nextAlgorithm.setTooltip ("The next algorithm: how the four operators connect.");
    for (auto* b : { &prevAlgorithm, &nextAlgorithm })
    {
        styleMegaButton (*b);
        b->setClickingTogglesState (false);
        addAndMakeVisible (*b);
    }
    prevAlgorithm.onClick = [this] { stepAlgorithm (-1); };
    nextAlgorithm.onClick = [this] { stepAlgorithm (1); };

    // 2. The Patch knobs.
    lfoKnob = &knob ("LFO speed", 0, 8, 0, [] (const Mega::Settings& s) { return s.lfo; },
                     [] (Mega::Settings& s, int v) { s.lfo = v; }, [] (int v) { return lfoSpeedText (v); },
                     "The chip's LFO, shared by every note: off, or one of its eight speeds.");
    vibratoKnob = &knob ("Vibrato", 0, 7, 0, [] (const Mega::Settings& s) { return s.fms; },
                         [] (Mega::Settings& s, int v) { s.fms = v; }, nullptr, "How far the LFO moves the pitch.");
    tremoloKnob = &knob ("Tremolo", 0, 3, 0, [] (const Mega::Settings& s) { return s.ams; },
                         [] (Mega::Settings& s, int v) { s.ams = v; }, nullptr,
                         "How far the LFO moves the level of operators with Tremolo on (in each module's More). On a heard "
                         "operator it is a tremolo; on one that shapes the tone, a wah.");

    // 3. The operator modules.
    for (int op = 0; op < 4; ++op)
        buildOperator (op);

    // 4. The Voices column.
    buildVoices();

    // 5.-7. The Simple controls.
    buildSimple();

    // 8. What only Advanced shows.
    advancedOnly = { &prevAlgorithm, &nextAlgorithm, lfoKnob, vibratoKnob, tremoloKnob };
    // Runs after buildOperator, since level and envelope are null and the knob lists empty until
    // then. The Voices controls go into neither mode's list, so they belong to both modes.
    for (auto& module : operators)
    {
        advancedOnly.push_back (module.level.get());
        advancedOnly.push_back (module.envelope.get());
        advancedOnly.push_back (&module.more);
        for (auto* k : module.knobs)
            advancedOnly.push_back (k);
    }

    // 9. The mode switch.
    modeButton.setTooltip ("Simple: a few plain controls. Advanced: the four operators, one by one.");
    styleMegaButton (modeButton);
    modeButton.onClick = [this] { toggleMode(); };
    addAndMakeVisible (modeButton);
    refreshControls();
}

MegaPanel::~MegaPanel() = default;

// The common start of a knob; the caller then fills in getValue, setValue and format. defaultValue
// is a knob position, 0..1, not a field value. The returned reference stays good as allControls
// grows, since the vector moves the unique_ptrs and not the knobs.
MegaPanel::Knob& MegaPanel::addKnob (const juce::String& caption, float defaultValue, const juce::String& tooltip)
{
    auto k = std::make_unique<Knob>();
    k->caption = caption;
    k->defaultValue = defaultValue;
    k->setTooltip (tooltip + megaKnobSuffix);
    bracketGestures (*k);
    addAndMakeVisible (*k);
    allControls.push_back (std::move (k));
    return *allControls.back();
}

// Maps the whole numbers lo..hi evenly onto 0..1. Octave, -2 to 2, has a span of 4 and 5 steps:
// its default 0 sits at 0.5, and a drag to 0.75 stores -2 + 3 = 1. hi must be above lo, or the
// span is zero and divides.
MegaPanel::Knob& MegaPanel::knob (const juce::String& caption, int lo, int hi, int defaultValue,
                                  std::function<int (const Mega::Settings&)> getter, std::function<void (Mega::Settings&, int)> setter,
                                  std::function<juce::String (int)> formatter, const juce::String& tooltip)
{
    const float span = (float) (hi - lo);
    auto& k = addKnob (caption, (float) (defaultValue - lo) / span, tooltip);
    k.steps = hi - lo + 1;
    k.getValue = [this, getter, lo, span] { return (float) (getter (settings) - lo) / span; };
    k.setValue = [this, setter, lo, span] (float x)
    {
        setter (settings, lo + juce::roundToInt (x * span));
        notifyChange();
    };
    // Works from the x it is handed, not from the settings, and rounds as setValue does, so the
    // text matches the number that x would store. Without a formatter the bare number is shown.
    k.format = [formatter, lo, span] (float x)
    {
        const int n = lo + juce::roundToInt (x * span);
        return formatter ? formatter (n) : juce::String (n);
    };
    return k;
}

// Edits one operator field through a member pointer. With invert, field f shows as lo + hi - f,
// which is its own inverse, so one lambda serves both directions: Release's default field 7 over
// 0..15 shows as 8, and setting 8 stores 7 again.
MegaPanel::Knob& MegaPanel::opKnob (int op, const juce::String& caption, int lo, int hi, int defaultField,
                                    int Mega::Operator::* member, bool invert, const juce::String& tooltip)
{
    const float span = (float) (hi - lo);
    // The shown number of a field value and the field value of a shown number.
    auto shown = [lo, hi, invert] (int f) { return invert ? lo + hi - f : f; };
    auto& k = addKnob (caption, (float) (shown (defaultField) - lo) / span, tooltip);
    k.steps = hi - lo + 1;
    k.getValue = [this, op, member, shown, lo, span]
    {
        return (float) (shown (settings.operators[(size_t) op].*member) - lo) / span;
    };
    k.setValue = [this, op, member, shown, lo, span] (float x)
    {
        settings.operators[(size_t) op].*member = shown (lo + juce::roundToInt (x * span));
        notifyChange();
    };
    // The Ratio knob is recognised by the field it edits, because a field value of 0 there means
    // one half, not zero.
    const bool ratio = member == &Mega::Operator::mul;
    k.format = [lo, span, ratio] (float x)
    {
        // x runs along the shown scale, so b is already the shown number and is not inverted
        // again.
        const int b = lo + juce::roundToInt (x * span);
        if (ratio && b == 0)
            return juce::String ("1/2");
        return lo < 0 ? megaSigned (b) : juce::String (b);
    };
    return k;
}

// For settings stored as 0..1 already, so there is no span, no rounding and no step count. A null
// formatter falls back to megaPercent: 0.55 reads "55%".
MegaPanel::Knob& MegaPanel::realKnob (const juce::String& caption, float defaultValue,
                                      std::function<float (const Mega::Settings&)> getter,
                                      std::function<void (Mega::Settings&, float)> setter,
                                      std::function<juce::String (float)> formatter, const juce::String& tooltip)
{
    auto& k = addKnob (caption, defaultValue, tooltip);
    k.getValue = [this, getter] { return getter (settings); };
    k.setValue = [this, setter] (float x)
    {
        setter (settings, x);
        notifyChange();
    };
    k.format = formatter ? std::move (formatter) : std::function<juce::String (float)> (megaPercent);
    return k;
}

MegaPanel::Knob& MegaPanel::simpleKnob (const juce::String& caption, float defaultValue, float Mega::Settings::* member,
                                        const juce::String& tooltip)
{
    auto& k = realKnob (caption, defaultValue, [member] (const Mega::Settings& s) { return s.*member; },
                        [member] (Mega::Settings& s, float x)
                        {
                            s.*member = x;
                            // The field is written before the derivation reads it, and both come
                            // before realKnob's notifyChange, so the host receives operators that
                            // match the knob.
                            s = Mega::deriveFromSimple (s);
                        },
                        nullptr, tooltip);
    k.setVisible (false);
    simpleOnly.push_back (&k);
    return k;
}

void MegaPanel::buildOperator (int op)
{
    using O = Mega::Operator;
    auto& module = operators[(size_t) op];
    // The envelope fields are inverted so that a higher number means a longer time or, for
    // Sustain, a higher level: attack field 31 shows as 0, and sustain field 0 shows as 15. The
    // defaults given here are field values, which opKnob turns into positions.
    module.knobs = {
        &opKnob (op, "Attack", 0, 31, 31, &O::ar, true, "Attack time. 0 starts at once; each 2 steps doubles it. 31 never starts."),
        &opKnob (op, "Decay", 0, 31, 0, &O::d1r, true, "Decay time from the peak down to the sustain level."),
        &opKnob (op, "Sustain", 0, 15, 0, &O::sl, true,
                 "Sustain level, where the decay stops. 15 holds full level; 0 falls to silence."),
        &opKnob (op, "Decay 2", 0, 31, 0, &O::d2r, true,
                 "Time to fade from the sustain level while the key is held. 31 holds it for good."),
        &opKnob (op, "Release", 0, 15, 7, &O::rr, true, "Release time after the key is let go. 0 stops at once."),
        &opKnob (op, "Ratio", 0, 15, 1, &O::mul, false,
                 "Frequency to the note: one half, 1 the note, 2 an octave up, 3 an octave and a fifth, and so on. A "
                 "modulator at 1 over a carrier at 1 gives a saw; 2 over 1 a square; 3 over 1 a pulse."),
        &opKnob (op, "Detune", -3, 3, 0, &O::dt, false,
                 "A few cents up or down. Operators detuned apart beat slowly, like a chorus."),
    };
    // Feedback is one setting of the whole patch, not an operator field, so it goes through knob.
    // Being in module.knobs also puts it on the constructor's advancedOnly list.
    if (op == 0)
        module.knobs.push_back (&knob ("Feedback", 0, 7, 0, [] (const Mega::Settings& s) { return s.feedback; },
                                       [] (Mega::Settings& s, int v) { s.feedback = v; }, nullptr,
                                       "Operator 1 fed back into itself: higher is brighter and more like a saw, then "
                                       "noise. At 7 keep its Level at 103 or below (111 at 6, 119 at 5), or it squeals."));

    module.level = std::make_unique<Slider>();
    auto& level = *module.level;
    level.caption = "Level";
    level.steps = 128;
    level.defaultValue = 1.0f;
    // The field counts down from full level, so the fader shows 127 - tl: a tl of 24 reads 103,
    // and the top of the track stores 0.
    level.getValue = [this, op] { return 1.0f - (float) settings.operators[(size_t) op].tl / 127.0f; };
    level.setValue = [this, op] (float x)
    {
        settings.operators[(size_t) op].tl = 127 - juce::roundToInt (x * 127.0f);
        notifyChange();
    };
    level.format = [] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); };
    bracketGestures (level);
    level.setTooltip ("Level. On a heard operator it is the loudness; on one that shapes the tone, how bright it makes the "
                      "sound. Every 8 steps doubles it. Double-click resets it.");
    addAndMakeVisible (level);

    module.envelope = std::make_unique<EnvView> (*this, op);
    addAndMakeVisible (*module.envelope);

    styleMegaButton (module.more);
    module.more.setTooltip ("Velocity, key level, key speed and tremolo for this operator.");
    module.more.onClick = [this, op] { showMoreBox (op); };
    addAndMakeVisible (module.more);
}

void MegaPanel::buildVoices()
{
    voicesKnob = &knob ("Voices", 1, 12, 6, [] (const Mega::Settings& s) { return s.voices; },
                        [] (Mega::Settings& s, int v) { s.voices = v; }, nullptr,
                        "Notes at once. One chip plays six; above six a second chip joins. 1 plays one note at a time.");
    glideKnob = &realKnob ("Glide", 0.0f, [] (const Mega::Settings& s) { return s.glide; },
                           [] (Mega::Settings& s, float x) { s.glide = x; }, glideText,
                           "Glide: each note slides from the last one played.");
    octaveKnob = &knob ("Octave", -2, 2, 0, [] (const Mega::Settings& s) { return s.octave; },
                        [] (Mega::Settings& s, int v) { s.octave = v; }, megaSigned, "Moves every note by whole octaves.");
    velocityKnob = &realKnob ("Velocity", 0.5f, [] (const Mega::Settings& s) { return s.velocity; },
                              [] (Mega::Settings& s, float x) { s.velocity = x; }, nullptr,
                              "How strongly every operator's Velocity works. 50% plays them as set.");
    // The text is 12 semitones times the knob, so the default 0.17 gives 2.04 and reads "2.0 st".
    bendKnob = &realKnob ("Bend range", 0.17f, [] (const Mega::Settings& s) { return s.bend; },
                          [] (Mega::Settings& s, float x) { s.bend = x; },
                          [] (float x) { return juce::String (x * 12.0f, 1) + " st"; },
                          "How far the pitch wheel bends, up to an octave each way.");
    // Edits settings.vibrato, which is separate from both Vibrato knobs: Advanced's writes fms and
    // Simple's writes wobble.
    modWheelKnob = &realKnob ("Mod wheel", 0.3f, [] (const Mega::Settings& s) { return s.vibrato; },
                              [] (Mega::Settings& s, float x) { s.vibrato = x; }, nullptr,
                              "How much vibrato the mod wheel adds at full.");
    levelKnob = &realKnob ("Level", 0.8f, [] (const Mega::Settings& s) { return s.level; },
                           [] (Mega::Settings& s, float x) { s.level = x; }, nullptr, "The synth's level before the volume dial.");

    tone = std::make_unique<Switch>();
    tone->caption = "Tone";
    tone->options = { "Clean", "Warm", "Gritty" };
    tone->setTooltip ("Clean reads the chip at full resolution. Warm adds the gentle low-pass of the first consoles' output. "
                      "Gritty is the chip's own 9-bit output, with its hiss and crunch on quiet notes, as on the first consoles.");
    // A stored tone outside 0..2 would point past the three options, so it is clamped here as well
    // as when written.
    tone->getIndex = [this] { return juce::jlimit (0, 2, settings.tone); };
    tone->setIndex = [this] (int i) { edit ([this, i] { settings.tone = juce::jlimit (0, 2, i); }); };
    addAndMakeVisible (*tone);

    retrigger.setButtonText ("Retrigger");
    styleMegaButton (retrigger);
    retrigger.setClickingTogglesState (true);
    retrigger.setTooltip ("With one voice: on, every note starts its envelope again; off, overlapping notes slide on legato.");
    // The button toggles itself before onClick runs, so getToggleState already gives the new state
    // and the edit only copies it.
    retrigger.onClick = [this] { edit ([this] { settings.retrig = retrigger.getToggleState(); }); };
    addAndMakeVisible (retrigger);
}

void MegaPanel::buildSimple()
{
    // Each row is a label and its tooltip, and the row number is what settings.wave stores. The
    // order must match the ratios table in deriveFromSimple: row 2, Pulse, picks 3 and 1.
    static const char* const waves[6][2] = {
        { "Saw", "Saw: bright and full, like a classic synth lead or brass." },
        { "Square", "Square: hollow and woody, like a clarinet or a chiptune lead." },
        { "Pulse", "Pulse: thinner and nasal." },
        { "Hollow", "Hollow: soft and airy, with the low end scooped out." },
        { "Bell", "Bell: ringing, not quite in tune with itself, like bells and electric pianos." },
        { "Metal", "Metal: clangy and harsh, for effects and percussion." },
    };
    // The row number is settings.layer, whose values deriveFromSimple tests by number, so
    // reordering the rows would put wrong labels on the layers.
    static const char* const layers[5][2] = {
        { "Single", "One sound." },
        { "Detuned", "A second copy, tuned slightly apart, for a thick chorused sound." },
        { "Octave up", "A second copy an octave up." },
        { "Octave down", "A second copy an octave down, for weight." },
        { "Fifth", "A second copy an octave and a fifth up, like an organ's stops." },
    };
    auto setUp = [this] (juce::TextButton& b, const char* const* row, std::function<void()> change)
    {
        b.setButtonText (row[0]);
        b.setTooltip (row[1]);
        styleMegaButton (b);
        // A click does not toggle the button itself. The lit state comes from the settings in
        // refreshControls, so clicking the lit choice leaves it lit, and a new choice darkens the
        // old one.
        b.setClickingTogglesState (false);
        b.onClick = [this, change = std::move (change)]
        {
            edit ([this, &change]
            {
                change();
                settings = Mega::deriveFromSimple (settings);
            });
            refreshControls();
        };
        addChildComponent (b);
        simpleOnly.push_back (&b);
    };
    for (int k = 0; k < 6; ++k)
        setUp (waveButtons[(size_t) k], waves[k], [this, k] { settings.wave = k; });
    for (int k = 0; k < 5; ++k)
        setUp (layerButtons[(size_t) k], layers[k], [this, k] { settings.layer = k; });

    using S = Mega::Settings;
    brightKnob = &simpleKnob ("Brightness", 0.55f, &S::bright,
                              "How bright the sound is: from a pure, soft tone to a bright, buzzy one.");
    biteKnob = &simpleKnob ("Bite", 0.3f, &S::bite, "Grit and edge. High settings turn into noise.");
    pluckKnob = &simpleKnob ("Pluck", 0.0f, &S::pluck,
                             "How much the brightness falls away after each note starts, for plucked and struck sounds.");
    wobbleKnob = &simpleKnob ("Vibrato", 0.0f, &S::wobble, "A steady vibrato on every note.");
    attackKnob = &simpleKnob ("Attack", 0.0f, &S::attack, "How slowly each note fades in.");
    decayKnob = &simpleKnob ("Decay", 0.45f, &S::decay, "How long the note takes to fall to the sustain level.");
    sustainKnob = &simpleKnob ("Sustain", 0.8f, &S::sustain, "The level a held note stays at.");
    releaseKnob = &simpleKnob ("Release", 0.3f, &S::release, "How long a note rings after the key is let go.");

    // Index 1 is the second operator, the carrier whose decay and sustain deriveFromSimple takes
    // from the Simple knobs; the first operator's follow Pluck instead.
    simpleEnvelope = std::make_unique<EnvView> (*this, 1);
    simpleEnvelope->simple = true;
    // For display only: a click on an EnvView would step the Repeat mode, which deriveFromSimple
    // sets back to 0.
    simpleEnvelope->setInterceptsMouseClicks (false, false);
    addChildComponent (*simpleEnvelope);
    simpleOnly.push_back (simpleEnvelope.get());
}

void MegaPanel::refreshControls()
{
    // dontSendNotification keeps this from firing onClick, which would start a new edit just
    // because the display was brought up to date.
    retrigger.setToggleState (settings.retrig, juce::dontSendNotification);
    for (int k = 0; k < 6; ++k)
        waveButtons[(size_t) k].setToggleState (settings.wave == k, juce::dontSendNotification);
    for (int k = 0; k < 5; ++k)
        layerButtons[(size_t) k].setToggleState (settings.layer == k, juce::dontSendNotification);
    // Positions are read from the settings at paint time: one repaint of the
    // panel covers every control.
    repaint();
}

// Knobs and faders call this from setValue. The envelope views draw from the same settings but are
// components of their own, so they have to be told to redraw. They must exist by then, so nothing
// may call this before buildSimple has run.
void MegaPanel::notifyChange()
{
    sendChange (settings);
    for (auto& module : operators)
        module.envelope->repaint();
    simpleEnvelope->repaint();
}

void MegaPanel::edit (const std::function<void()>& change)
{
    completeEdit (settings, change);
    repaint();
}

void MegaPanel::stepAlgorithm (int delta)
{
    // The added 8 keeps the sum from going negative, where % would too: back from 0 is (0 + 8 - 1)
    // % 8 = 7, and on from 7 is 16 % 8 = 0.
    edit ([this, delta] { settings.algorithm = (juce::jlimit (0, 7, settings.algorithm) + 8 + delta) % 8; });
    // Called by hand, since JUCE calls it when the size changes, which a new algorithm does not
    // cause.
    resized();
    repaint();
}

void MegaPanel::toggleMode()
{
    edit ([this]
    {
        // The two directions differ. Leaving Simple only clears the flag, so Advanced starts from
        // the operators as they stand. Going back derives them again from the Simple fields, which
        // discards Advanced changes to them, and deriveFromSimple sets the flag itself.
        if (settings.simple)
            settings.simple = false;
        else
            settings = Mega::deriveFromSimple (settings);
    });
    refreshControls();
    resized();
    repaint();
}

void MegaPanel::showMoreBox (int op)
{
    if (op < 0 || op > 3)
        return;
    auto box = std::make_unique<MoreBox> (*this, op);
    // The call-out opens outside the panel, so the box would not inherit the panel's look from a
    // parent.
    box->setLookAndFeel (&getLookAndFeel());
    const auto area = operators[(size_t) op].more.getScreenBounds();
    // The box now belongs to the call-out, which stays open after this returns and may outlive the
    // panel. With no parent given, the area has to be in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (box), area, nullptr);
}
