/*
 * Edits a saturator and four further colour parts, showing the controls of one part at a time. The
 * saturator's state lives in its own switch, knobs, mode and wave, while the other parts live in
 * the ColorSettings copy named color. showPart binds a shared set of knobs to the rows of the
 * chosen part's table, and refreshParts copies the state back into the controls. User edits reach
 * the owner as onEditStart, onChange and onEditEnd, which carry no values, so the state must be
 * stored before onChange runs. The loading flag silences these callbacks while code, not the user,
 * sets the controls.
 */
#include "effects/DrivePanel.h"
#include "effects/PanelStyle.h"
#include "effects/dsp/DriveProcessor.h"
#include "ui/Accents.h"

#include <cmath>

namespace
{
    // The colour of a part that is on: the Spectrum accent.
    juce::Colour partOnColour() { return Accents::colour (Accents::Slot::Spectrum); }
    const juce::Colour textOff (0xff9197a1), textOn (0xffe7e9ea);

    // Rounds halves to even; 0 for a value that is not finite.
    double nearestEven (double v) { return std::isfinite (v) ? std::nearbyint (v) : 0.0; }

    juce::String oneDecimal (double v)
    {
        // Halves go to the even digit, so 0.25 reads 0.2. A small negative such as -0.04 rounds to
        // minus zero, which the comparison below turns into plain zero so that no "-0.0" is
        // printed.
        const double r = nearestEven (v * 10.0) / 10.0;
        return juce::String (r == 0.0 ? 0.0 : r, 1);
    }

    juce::String signedDb (double d)
    {
        // The sign is chosen from the rounded value, so 0.04 reads "0.0 dB" and not "+0.0 dB".
        const double r = nearestEven (d * 10.0) / 10.0;
        return (r > 0.0 ? "+" : "") + oneDecimal (d) + " dB";
    }

    using TextFn = juce::String (*) (float);

    // One row describes one knob of a colour part. The member pointer names the setting it edits,
    // so showPart and refreshParts can write and read it without code for the single knob.
    struct ColorKnobSpec
    {
        const char* caption;
        float minimum, maximum, step, defaultValue;
        TextFn text;
        const char* tooltip;
        float ColorSettings::*field;
    };

    using P = DrivePanel;
    const ColorKnobSpec ampKnobs[] = {
        { "Gain", 0, 1, 0.01f, 0.4f, P::percentText, "How hard the preamp is pushed.", &ColorSettings::ampGain },
        { "Bass", 0, 1, 0.01f, 0.5f, P::toneDbText, "The lows, around 120 Hz.", &ColorSettings::ampBass },
        { "Mid", 0, 1, 0.01f, 0.5f, P::toneDbText, "The middle, around 700 Hz.", &ColorSettings::ampMid },
        { "Treble", 0, 1, 0.01f, 0.5f, P::toneDbText, "The top, over 3 kHz.", &ColorSettings::ampTreble },
        { "Level", -18, 6, 0.1f, 0.0f, P::levelDbText, "How loud it comes out.", &ColorSettings::ampLevel },
        { "Dry/Wet", 0, 1, 0.01f, 1.0f, P::percentText, "How much of the amp you hear against the sound going in.", &ColorSettings::ampMix },
    };
    const ColorKnobSpec tapeKnobs[] = {
        { "Drive", 0, 1, 0.01f, 0.3f, P::percentText, "How hard the tape is hit.", &ColorSettings::tapeDrive },
        { "Warmth", 0, 1, 0.01f, 0.5f, P::percentText, "The low bump tape heads give, around 80 Hz.", &ColorSettings::tapeWarmth },
        { "Age", 0, 1, 0.01f, 0.2f, P::percentText, "Older tape: a darker top, and a slow waver in the pitch.", &ColorSettings::tapeAge },
    };
    const ColorKnobSpec exciterKnobs[] = {
        { "Amount", 0, 1, 0.01f, 0.3f, P::percentText, "How much air is added.", &ColorSettings::exciterAmount },
        { "From", 1000, 10000, 10.0f, 3500.0f, P::kHzText, "The frequency the highs start at.", &ColorSettings::exciterFrom },
    };
    // The steps of Bits and Rate match their readouts: bitsText has 16 results over 0 to 1, which
    // makes 15 steps, and rateText has seven, which makes 6.
    const ColorKnobSpec crushKnobs[] = {
        { "Bits", 0, 1, 1.0f / 15.0f, 0.47f, P::bitsText, "Fewer bits: grainier and buzzier. 16 is clean.", &ColorSettings::crushBits },
        { "Rate", 0, 1, 1.0f / 6.0f, 0.35f, P::rateText, "Each step held longer: a lower sample rate, with its metallic edge.", &ColorSettings::crushRate },
        { "Tone", 0, 1, 0.01f, 0.7f, P::toneHzText, "Where the filter sits, when a filter is chosen.", &ColorSettings::crushTone },
        { "Dry/Wet", 0, 1, 0.01f, 1.0f, P::percentText, "How much of the crush you hear against the sound going in.", &ColorSettings::crushMix },
    };

    struct PartTable
    {
        const ColorKnobSpec* rows;
        int count;
    };

    // Part 0 gets an empty table because Drive has knobs of its own. The counts are written by
    // hand: they must match the arrays above and stay within the six shared knobs that showPart
    // walks through.
    PartTable tableOf (int part)
    {
        switch (part)
        {
            case 1: return { ampKnobs, 6 };
            case 2: return { tapeKnobs, 3 };
            case 3: return { exciterKnobs, 2 };
            case 4: return { crushKnobs, 4 };
            default: return { nullptr, 0 };
        }
    }

    // The index is the part number that tableOf, partFlag and showPart use, so a change of order
    // here has to be made there as well.
    const char* const partNames[5] = { "Drive", "Amp", "Tape", "Exciter", "Crush" };
    const char* const partSentences[5] = {
        "Drive: hard saturation in a chosen wave, then a filter. For sound design.",
        "Amp: a guitar amp's preamp, its bass, mid, and treble, and the speaker cabinet.",
        "Tape: gentle saturation, the low bump of tape heads, and the top rolling off with age.",
        "Exciter: new harmonics made from the highs only, added back for air and presence.",
        "Crush: fewer bits and a lower sample rate, in a chosen style, with a filter before or after.",
    };

    // Gives the on flag inside c, so a write through the pointer changes that settings object.
    // Part 0 gives null, because the state of Drive is held by driveSwitch; callers must treat it
    // separately.
    bool* partFlag (ColorSettings& c, int part)
    {
        switch (part)
        {
            case 1: return &c.ampOn;
            case 2: return &c.tapeOn;
            case 3: return &c.exciterOn;
            case 4: return &c.crushOn;
            default: return nullptr;
        }
    }

    void setUpChooser (juce::ComboBox& box, const juce::StringArray& items, const char* tip)
    {
        // Item ids start at 1 because a ComboBox uses id 0 for no selection. The handlers
        // therefore subtract 1 to get a setting, and the loading code adds 1.
        box.addItemList (items, 1);
        box.setTooltip (tip);
        box.setWantsKeyboardFocus (false);
        box.setMouseClickGrabsKeyboardFocus (false);
    }

    void styleCaption (juce::Label& label, const char* text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (PanelStyle::font (13.0f));
        label.setColour (juce::Label::textColourId, textOff);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setInterceptsMouseClicks (false, false);
    }

    void setCaption (juce::Button& b) { b.setButtonText (b.getToggleState() ? "On" : "Off"); }

    // One menu item of the wave chooser: the curve of its wave.
    class DriveWaveItem : public juce::PopupMenu::CustomComponent
    {
    public:
        DriveWaveItem (int w, bool isCurrent) : wave (w), current (isCurrent) {}

        void getIdealSize (int& width, int& height) override
        {
            width = 88;
            height = 28;
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (isItemHighlighted() || current ? 0xff16181a : 0xff0c0c0c));
            g.setColour (textOn);
            const auto r = getLocalBounds().toFloat();
            P::drawWaveIcon (g, wave, r.getX() + 8.0f, r.getY() + 4.0f, r.getWidth() - 16.0f, r.getHeight() - 8.0f);
        }

    private:
        int wave;
        bool current;
    };
}

// ---- Value texts -----------------------------------------------------------------

juce::String DrivePanel::percentText (float v)
{
    return juce::String ((int) nearestEven (100.0 * juce::jlimit (0.0, 1.0, std::isfinite (v) ? (double) v : 0.0))) + "%";
}

// Maps 0 to 1 onto -12 to +12 dB around the middle: 0.5 reads "0.0 dB" and 0.75 reads "+6.0 dB".
juce::String DrivePanel::toneDbText (float v) { return signedDb (((double) v - 0.5) * 24.0); }
juce::String DrivePanel::levelDbText (float v) { return signedDb ((double) v); }
juce::String DrivePanel::kHzText (float v) { return oneDecimal ((double) v / 1000.0) + " kHz"; }

// Maps 0 to 1 onto 1 to 16 bits. The default 0.47 gives 15 * 0.47 = 7.05, rounded to 7, so it
// reads "8 bit". A value that is not finite reads as 0, which is 1 bit.
juce::String DrivePanel::bitsText (float v)
{
    const double x = juce::jlimit (0.0, 1.0, std::isfinite (v) ? (double) v : 0.0);
    return juce::String (juce::jlimit (1, 16, 1 + (int) nearestEven (15.0 * x))) + " bit";
}

// Shows the divider as a power of two: the default 0.35 gives 6 * 0.35 = 2.1, rounded to 2, so it
// reads "1/4". The ends read "Full" and "1/64".
juce::String DrivePanel::rateText (float v)
{
    const double x = juce::jlimit (0.0, 1.0, std::isfinite (v) ? (double) v : 0.0);
    const int n = (int) nearestEven (6.0 * x);
    return n == 0 ? juce::String ("Full") : "1/" + juce::String (1 << juce::jmin (n, 6));
}

// Runs from 200 Hz to 20 kHz on a logarithmic scale, so equal knob travel multiplies the frequency
// by an equal factor: 0 reads "200 Hz", 0.5 reads "2.0 kHz" and 1 reads "20.0 kHz".
juce::String DrivePanel::toneHzText (float v)
{
    const double x = juce::jlimit (0.0, 1.0, std::isfinite (v) ? (double) v : 0.0);
    const double f = 200.0 * std::pow (100.0, x);
    return f >= 1000.0 ? oneDecimal (f / 1000.0) + " kHz" : juce::String ((int) nearestEven (f)) + " Hz";
}

// A name's position is the wave number kept in wave and passed to waveShape. The limits of 10 and
// the menu's count of 11 in this code depend on the length of the list.
const juce::StringArray& DrivePanel::waveNames()
{
    static const juce::StringArray names { "Soft", "Sine", "Tri", "Saw", "Square", "Tube", "Fuzz", "Diode", "Rectify", "Crush", "Tape" };
    return names;
}

// The position is the filter mode. A longer list also needs the limit of 7 raised in filterChosen
// and setDrive.
const juce::StringArray& DrivePanel::filterNames()
{
    static const juce::StringArray names { "Low", "High", "Band", "Notch", "Reso Low", "Reso High", "Phone", "Formant" };
    return names;
}

// ---- Curves ------------------------------------------------------------------------

float DrivePanel::waveShape (int type, float x, float gain)
{
    // Uses the processor's own shaping function, so the icons drawn from it follow the curve the
    // audio code applies.
    return DriveProcessor::shapeSample (juce::jlimit (0, 10, type), x, gain);
}

// Draws a wave in one of three ways: type 3 as straight saw teeth, types 5 to 10 by running a sine
// through waveShape, and the rest from simple formulas. The amplitude is 36 percent of the height
// on either side of the centre, but at least 1 px.
void DrivePanel::drawWaveIcon (juce::Graphics& g, int type, float x, float y, float w, float h)
{
    const float c = y + h / 2.0f, a = juce::jmax (0.36f * h, 1.0f), W = juce::jmax (w, 1.0f);
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    juce::Path path;
    auto strokeType = juce::PathStrokeType (1.4f);
    if (type == 3)
    {
        const float g3 = juce::jmax (W - 1.2f, 1.0f);
        path.startNewSubPath (x + 0.6f, c - a);
        for (int k = 1; k <= 3; ++k)
        {
            const float px = x + 0.6f + (float) k * g3 / 3.0f;
            path.lineTo (px, c + a);
            path.lineTo (px, c - a);
        }
        // Bevelled joints cut the sharp corners of the teeth flat, where mitred ones would stick
        // out beyond the line.
        strokeType.setJointStyle (juce::PathStrokeType::beveled);
    }
    else if (type >= 5 && type <= 10)
    {
        float s[49];
        // Starts just above zero so that a curve that is flat at zero does not cause a division by
        // zero further down.
        float m = 0.0001f;
        for (int i = 0; i <= 48; ++i)
        {
            s[i] = waveShape (type, 0.6f * std::sin (twoPi * (float) i / 48.0f), 4.0f);
            // A sample that is not finite would spoil both the peak and the path, so it is drawn
            // on the centre line.
            if (! std::isfinite (s[i]))
                s[i] = 0.0f;
            m = juce::jmax (m, std::abs (s[i]));
        }
        for (int i = 0; i <= 48; ++i)
        {
            // Dividing by the peak gives the shapes a common height: with h = 20 the amplitude is
            // 7.2 px, and the largest sample lands 7.2 px from the centre whatever its level was.
            const juce::Point<float> p (x + ((float) i / 48.0f) * W, c - a * s[i] / m);
            i == 0 ? path.startNewSubPath (p) : path.lineTo (p);
        }
    }
    else
    {
        for (int i = 0; i <= 28; ++i)
        {
            const float t = (float) i / 28.0f;
            float v;
            switch (type)
            {
                case 1: v = std::sin (twoPi * t); break;
                // Rises from -1 at t = 0 through 0 at 0.25 to 1 at 0.5, then falls back to -1 at t
                // = 1.
                case 2: v = t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t; break;
                case 4: v = t < 0.5f ? 1.0f : -1.0f; break;
                // Covers type 0 and also a type outside the known range, which is drawn as the
                // soft curve.
                default: v = std::tanh (3.2f * std::sin (twoPi * t)); break;
            }
            const juce::Point<float> p (x + t * W, c - a * v);
            i == 0 ? path.startNewSubPath (p) : path.lineTo (p);
        }
    }
    g.strokePath (path, strokeType);
}

// ---- Wave chooser -------------------------------------------------------------------

DrivePanel::WaveMenu::WaveMenu() : juce::Button ("drive-wave")
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

// Handles the menu's answer, which arrives after clicked has returned. The button may have been
// deleted by then, in which case the pointer is null; id 0 means the menu was dismissed. Otherwise
// id 4, for example, selects wave 3, and choosing the current wave again reports nothing.
void DrivePanel::WaveMenu::itemChosen (juce::Component::SafePointer<WaveMenu> menu, int id)
{
    if (menu == nullptr || id <= 0)
        return;
    const int w = juce::jmin (id - 1, 10);
    if (w == menu->wave)
        return;
    menu->wave = w;
    menu->repaint();
    if (menu->onChange)
        menu->onChange();
}

void DrivePanel::WaveMenu::clicked()
{
    if (! isEnabled())
        return;
    juce::PopupMenu menu;
    // Items are numbered from 1 because the menu answers 0 when nothing is chosen.
    for (int i = 0; i < 11; ++i)
        menu.addCustomItem (i + 1, std::make_unique<DriveWaveItem> (i, i == wave), nullptr, waveNames()[i]);
    juce::Component::SafePointer<WaveMenu> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                        [self] (int id) { itemChosen (self, id); });
}

void DrivePanel::WaveMenu::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = getLocalBounds().toFloat();
    const bool on = isEnabled();
    g.setColour (juce::Colour (highlighted && on ? 0xff16181a : 0xff0c0c0c));
    g.fillRoundedRectangle (r.reduced (1.0f), 6.0f);
    const float alpha = on ? 1.0f : 0.4f;
    g.setColour (juce::Colour (0xff6e7681).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (r.reduced (1.0f), 6.0f, 1.0f);
    g.setColour (textOn.withMultipliedAlpha (alpha));
    // The icon stops 23 px before the right edge and the arrow begins 17 px before it, which
    // leaves a gap of 6 px.
    drawWaveIcon (g, wave, r.getX() + 9.0f, r.getY() + 4.0f, r.getWidth() - 32.0f, r.getHeight() - 8.0f);
    const float ax = r.getX() + r.getWidth() - 13.0f, my = r.getCentreY();
    juce::Path arrow;
    arrow.addTriangle (ax - 4.0f, my - 2.0f, ax + 4.0f, my - 2.0f, ax, my + 3.0f);
    g.fillPath (arrow);
}

// ---- The panel -------------------------------------------------------------------------

DrivePanel::DrivePanel()
{
    // Stays set until the end of the constructor, so that giving the controls their first values
    // is not reported as an edit.
    loading = true;
    waveMenu = std::make_unique<WaveMenu>();

    PanelStyle::styleToggle (driveSwitch, true);
    driveSwitch.setTooltip ("Turn the saturator on or off. The settings stay.");
    // The button's toggle state is itself the Drive setting, so nothing is stored here.
    // refreshParts reads it to colour the Drive part button, and this has to happen before
    // onChange.
    driveSwitch.onClick = [this]
    {
        if (loading)
            return;
        if (onEditStart)
            onEditStart();
        setCaption (driveSwitch);
        refreshParts();
        if (onChange)
            onChange();
        if (onEditEnd)
            onEditEnd();
    };
    addAndMakeVisible (driveSwitch);

    styleCaption (filterCaption, "Filter");
    styleCaption (waveCaption, "Wave");
    addAndMakeVisible (filterCaption);
    addAndMakeVisible (waveCaption);

    setUpChooser (filterChooser, filterNames(),
                  "Filter after the saturation. Low, high, band, or notch; Reso Low and Reso High ring at the cutoff; Phone "
                  "is a narrow middle the Cutoff knob moves; Formant talks, and Cutoff morphs it through u, o, a, e, i.");
    filterChooser.setSelectedId (1, juce::dontSendNotification);
    filterChooser.onChange = [this] { filterChosen(); };
    addAndMakeVisible (filterChooser);

    chip.setTooltip (PanelStyle::chipTip);
    // The chip's callbacks look up the panel's own at the time of the call, so the owner can
    // assign those after construction.
    chip.onClipDropped = [this] (const juce::String& text) { if (onClipDropped) onClipDropped (text); };
    chip.onTargetChosen = [this] (const juce::String& text) { if (onTargetChosen) onTargetChosen (text); };
    addAndMakeVisible (chip);

    waveMenu->setTooltip ("Shape of the saturation.");
    waveMenu->onChange = [this] { waveChosen(); };
    addAndMakeVisible (*waveMenu);

    const struct { CompKnob* knob; const char* caption; float def; const char* tip; } driveKnobs[] = {
        { &driveKnob, "Drive", 0.35f, "How hard the sound saturates. Drag up or down. Double-click returns to 35%." },
        { &cutoffKnob, "Cutoff", 0.75f, "How open the filter is. Low is dark, high leaves the new harmonics. Double-click returns to 75%." },
        { &mixKnob, "Dry/Wet", 0.8f, "How much of the saturated sound you hear. Drag up or down. Double-click returns to 80%." },
    };
    for (const auto& k : driveKnobs)
    {
        k.knob->setLabel (k.caption);
        k.knob->setRange (0.0f, 1.0f, 0.01f, k.def);
        k.knob->setValue (k.def, false);
        k.knob->valueText = percentText;
        k.knob->setTooltip (k.tip);
        arm (*k.knob);
        addAndMakeVisible (*k.knob);
    }

    for (int i = 0; i < 5; ++i)
    {
        auto& b = partButtons[i];
        PanelStyle::styleToggle (b, false);
        b.setColour (juce::TextButton::textColourOffId, textOn);
        b.setButtonText (partNames[i]);
        b.setTooltip (juce::String (partSentences[i]) + " They run in this order: Drive, Amp, Tape, Exciter, Crush.");
        // Choosing a part changes just the view: showPart calls none of the edit callbacks.
        b.onClick = [this, i] { showPart (i); };
        addAndMakeVisible (b);
    }

    PanelStyle::styleToggle (partSwitch, true);
    partSwitch.setTooltip ("Turn this part on or off. The settings stay.");
    partSwitch.onClick = [this]
    {
        if (loading || part <= 0)
            return;
        auto* flag = partFlag (color, part);
        // Read before the edit starts, because an onEditStart handler that reloads the panel would
        // reset the switch through refreshParts. The flag pointer stays valid, as it points into
        // the member color.
        const bool on = partSwitch.getToggleState();
        runEdit ([flag, on] { *flag = on; });
    };
    addChildComponent (partSwitch);

    setUpChooser (cabinetChooser, { "No cabinet", "Small 1x8", "Combo 1x12", "2x12", "4x12 stack" },
                  "The speaker cabinet after the amp. Bigger boxes thump more and sound darker; none is the amp's raw, fizzier sound.");
    cabinetChooser.onChange = [this]
    {
        if (loading)
            return;
        // With nothing selected the id is 0, so the index would be -1; the limit turns that into
        // 0, the first item.
        const int cabinet = juce::jlimit (0, 4, cabinetChooser.getSelectedId() - 1);
        runEdit ([this, cabinet] { color.ampCabinet = cabinet; });
    };
    setUpChooser (styleChooser, { "Classic", "Vintage", "Dirty", "Mu-law", "Dither", "Bit Flip" },
                  "How the bits are cut: Classic, Vintage (an old sampler), Dirty, Mu-law (a phone line), Dither (hiss), or Bit Flip.");
    setUpChooser (crushFilterChooser, { "No filter", "Low before", "Low after", "High after", "Band after" },
                  "A filter before the crush (smoother, darker) or after it (shaping the steps). Tone sets where.");
    styleChooser.onChange = [this] { crushChoosersChanged(); };
    crushFilterChooser.onChange = [this] { crushChoosersChanged(); };
    addChildComponent (cabinetChooser);
    addChildComponent (styleChooser);
    addChildComponent (crushFilterChooser);

    for (auto& k : partKnobs)
        addChildComponent (k);

    // Both calls touch the controls created above, so they have to come last. setDrive puts
    // loading back to what it found, here true, and the panel stays silent until the line that
    // clears it.
    setDrive (0, 0, true, false, 0.35f, 0.75f, 0.8f);
    showPart (0);
    loading = false;
}

DrivePanel::~DrivePanel() = default;

// Wraps a change in one complete edit. onEditStart comes before the change so that a listener can
// still read the old state, and the controls are refreshed before onChange so that they agree with
// the new one.
void DrivePanel::runEdit (const std::function<void()>& change)
{
    if (onEditStart)
        onEditStart();
    change();
    refreshParts();
    if (onChange)
        onChange();
    if (onEditEnd)
        onEditEnd();
}

void DrivePanel::filterChosen()
{
    if (loading)
        return;
    const int id = filterChooser.getSelectedId();
    // Id 0, no selection, and id 1 both give mode 0; id 8 gives mode 7, the last. Selecting the
    // current mode again ends here without an edit.
    const int m = juce::jmin (id < 2 ? 0 : id - 1, 7);
    if (m == mode)
        return;
    if (onEditStart)
        onEditStart();
    mode = m;
    filterChooser.setSelectedId (m + 1, juce::dontSendNotification);
    if (onChange)
        onChange();
    if (onEditEnd)
        onEditEnd();
}

void DrivePanel::waveChosen()
{
    if (loading)
        return;
    const int w = juce::jlimit (0, 10, waveMenu->wave);
    if (w == wave)
        return;
    if (onEditStart)
        onEditStart();
    wave = w;
    // The limit above may have altered the number, so the button is brought back in line with the
    // stored wave.
    if (waveMenu->wave != w)
    {
        waveMenu->wave = w;
        waveMenu->repaint();
    }
    if (onChange)
        onChange();
    if (onEditEnd)
        onEditEnd();
}

// Serves both crush choosers: whichever one changed, both are read before the edit starts and
// stored together in a single edit.
void DrivePanel::crushChoosersChanged()
{
    if (loading)
        return;
    const int style = juce::jlimit (0, 5, styleChooser.getSelectedId() - 1);
    const int filter = juce::jlimit (0, 4, crushFilterChooser.getSelectedId() - 1);
    runEdit ([this, style, filter] {
        color.crushStyle = style;
        color.crushFilter = filter;
    });
}

// Connects a Drive knob to the edit callbacks. The knob itself holds the setting, so unlike the
// shared part knobs nothing is copied when it moves.
void DrivePanel::arm (CompKnob& knob)
{
    knob.onDragStart = [this] { if (! loading && onEditStart) onEditStart(); };
    knob.onChange = [this] (float) { if (! loading && onChange) onChange(); };
    knob.onDragEnd = [this] { if (! loading && onEditEnd) onEditEnd(); };
}

void DrivePanel::setDrive (int newMode, int newWave, bool isEnabled, bool on, float drive, float cutoff, float mix)
{
    // The old flag is restored rather than cleared, since the constructor calls this while it is
    // still loading and must stay silent afterwards.
    const bool wasLoading = loading;
    loading = true;
    driveKnob.setValue (drive, false);
    cutoffKnob.setValue (cutoff, false);
    mixKnob.setValue (mix, false);
    mode = juce::jlimit (0, 7, newMode);
    wave = juce::jlimit (0, 10, newWave);
    filterChooser.setSelectedId (mode + 1, juce::dontSendNotification);
    if (waveMenu->wave != wave)
    {
        waveMenu->wave = wave;
        waveMenu->repaint();
    }
    // A disabled panel shows the switch as off, and the on state passed in is not kept. Enabling
    // the panel later takes another call that passes it again.
    driveSwitch.setToggleState (on && isEnabled, juce::dontSendNotification);
    driveSwitch.setEnabled (isEnabled);
    setCaption (driveSwitch);
    for (juce::Component* c : { (juce::Component*) &filterChooser, (juce::Component*) waveMenu.get(),
                                (juce::Component*) &driveKnob, (juce::Component*) &cutoffKnob, (juce::Component*) &mixKnob })
        c->setEnabled (isEnabled);
    // Has to be stored before refreshParts, which uses it to enable the part buttons and the
    // controls of the open part.
    enabled = isEnabled;
    loading = wasLoading;
    refreshParts();
}

void DrivePanel::setColor (const ColorSettings& settings)
{
    // Taken over as it is: choices outside their range are limited in refreshParts for display,
    // while color keeps the number it was given.
    color = settings;
    refreshParts();
}

void DrivePanel::showPart (int p)
{
    part = juce::jlimit (0, 4, p);
    const bool drivePart = part <= 0;
    for (juce::Component* c : { (juce::Component*) &driveSwitch, (juce::Component*) &filterCaption, (juce::Component*) &waveCaption,
                                (juce::Component*) &filterChooser, (juce::Component*) waveMenu.get(),
                                (juce::Component*) &driveKnob, (juce::Component*) &cutoffKnob, (juce::Component*) &mixKnob })
        c->setVisible (drivePart);
    partSwitch.setVisible (! drivePart);
    cabinetChooser.setVisible (part == 1);
    styleChooser.setVisible (part == 4);
    crushFilterChooser.setVisible (part == 4);

    const auto table = tableOf (part);
    // resized uses this count to divide the width, so it must be current before the layout at the
    // end.
    knobCount = table.count;
    const bool wasLoading = loading;
    loading = true;
    for (int i = 0; i < 6; ++i)
    {
        auto& knob = partKnobs[i];
        knob.setVisible (i < knobCount);
        if (i >= knobCount)
            continue;
        const auto& row = table.rows[i];
        knob.setLabel (row.caption);
        knob.setTooltip (juce::String (row.tooltip) + " Double-click puts it back.");
        // The new range must be in place before refreshParts loads the value. Under the 0 to 1
        // range of Warmth, a From value of 3500 would be cut to 1, as both use the second shared
        // knob.
        knob.setRange (row.minimum, row.maximum, row.step, row.defaultValue);
        knob.valueText = row.text;
        // Copied so that the callback below owns the member pointer and does not refer to row, a
        // reference that ends with this pass of the loop.
        const auto field = row.field;
        // A drag is one gesture: one edit start, every move applied, one end.
        knob.onDragStart = [this] { if (! loading && onEditStart) onEditStart(); };
        knob.onChange = [this, field] (float v)
        {
            if (loading)
                return;
            // Stored first, because refreshParts sets the knobs from color. The moved knob then
            // receives the value it already has, so the refresh cannot pull it back during a drag.
            color.*field = v;
            refreshParts();
            if (onChange)
                onChange();
        };
        knob.onDragEnd = [this] { if (! loading && onEditEnd) onEditEnd(); };
    }
    loading = wasLoading;
    refreshParts();
    // The size is unchanged, so no layout would follow by itself, yet the visible controls and the
    // knob count are new.
    resized();
}

// Copies state into the controls and not the other way, with loading set so that nothing is
// reported. It may run inside another load, so it restores the flag it found.
void DrivePanel::refreshParts()
{
    const bool wasLoading = loading;
    loading = true;
    for (int i = 0; i < 5; ++i)
    {
        auto& b = partButtons[i];
        const bool on = i == 0 ? driveSwitch.getToggleState() : *partFlag (color, i);
        // The toggle state marks the part being shown, while the text colour tells whether a part
        // is on, so a part can be on without being open.
        b.setToggleState (i == part, juce::dontSendNotification);
        b.setColour (juce::TextButton::textColourOffId, on ? partOnColour() : textOff);
        b.setColour (juce::TextButton::textColourOnId, on ? partOnColour() : textOn);
        b.setEnabled (enabled);
    }
    // The Drive controls are loaded by setDrive, so for part 0 there is nothing more to copy.
    if (part > 0)
    {
        // While the panel is disabled the switch shows off, but the flag in color is left alone
        // and shows again once the panel is enabled.
        partSwitch.setToggleState (enabled && *partFlag (color, part), juce::dontSendNotification);
        setCaption (partSwitch);
        partSwitch.setEnabled (enabled);
        cabinetChooser.setSelectedId (juce::jlimit (0, 4, color.ampCabinet) + 1, juce::dontSendNotification);
        styleChooser.setSelectedId (juce::jlimit (0, 5, color.crushStyle) + 1, juce::dontSendNotification);
        crushFilterChooser.setSelectedId (juce::jlimit (0, 4, color.crushFilter) + 1, juce::dontSendNotification);
        for (auto* c : { &cabinetChooser, &styleChooser, &crushFilterChooser })
            c->setEnabled (enabled);
        const auto table = tableOf (part);
        for (int i = 0; i < knobCount && i < table.count; ++i)
        {
            partKnobs[i].setValue (color.*(table.rows[i].field), false);
            partKnobs[i].setEnabled (enabled);
        }
    }
    loading = wasLoading;
    repaint();
}

// Leaves early when nothing is on, so no empty edit is reported. The knob values and choices of
// the parts are kept.
void DrivePanel::turnAllOff()
{
    // One edit, done now: the Drive switch and the colour parts go off
    // together, so whoever asked reports last.
    if (loading || ! enabled || ! (driveSwitch.getToggleState() || color.ampOn || color.tapeOn || color.exciterOn || color.crushOn))
        return;
    runEdit ([this]
    {
        driveSwitch.setToggleState (false, juce::dontSendNotification);
        setCaption (driveSwitch);
        color.ampOn = color.tapeOn = color.exciterOn = color.crushOn = false;
    });
}

void DrivePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void DrivePanel::resized()
{
    const auto b = getLocalBounds();
    const int cw = juce::jmax (0, b.getWidth() - 16);
    const int left = b.getX() + 8, top = b.getY() + 6;
    const int r1 = juce::jmax (0, juce::jmin (b.getHeight() - 12, 26));
    // The chip gets what lies beyond 300 px, up to 188: a usable width of 400 gives it 100, and at
    // 300 or less it vanishes to leave room for the part buttons.
    const int chipW = juce::jmax (0, juce::jmin (188, cw, cw > 300 ? cw - 300 : 0));
    chip.setBounds (left + cw - chipW, top, chipW, r1);

    int x = left;
    for (auto& button : partButtons)
    {
        // Buttons are cut at the chip's left edge. With 300 px to share, four get 68 px and the
        // fifth, starting at 288, gets 12.
        const int w = juce::jmax (0, juce::jmin (68, left + cw - chipW - x));
        button.setBounds (x, top, w, r1);
        x += w + 4;
    }

    const int row2 = top + r1 + 6;
    const int bottom = b.getBottom() - 6;
    // The second row takes its height before the knobs do. In a panel 120 px high it runs from 38
    // to 64, and the knobs get 44 px from 70 down.
    const int r2 = juce::jmax (0, juce::jmin (bottom - row2, 26));
    const int knobTop = row2 + r2 + 6;
    const int knobH = juce::jmax (0, bottom - knobTop);
    const int right = left + cw;
    // Places a control of the given width at x on the second row, cut to what is left.
    const auto place = [&x, right, row2, r2] (juce::Component& c, int w, int gapAfter)
    {
        const int cut = juce::jmax (0, juce::jmin (w, right - x));
        c.setBounds (x, row2, cut, r2);
        // x is captured by reference, so a call starts where the one before ended, and the order
        // of the calls is the order from left to right.
        x += cut + gapAfter;
    };

    x = left;
    if (part > 0)
    {
        place (partSwitch, juce::jmin (cw, 52), 8);
        // The cabinet and style choosers share one spot, since they belong to different parts and
        // are not shown together. Going back to this position undoes the advance made for the
        // cabinet.
        const int chooserX = x;
        place (cabinetChooser, 140, 0);
        x = chooserX;
        place (styleChooser, 120, 8);
        place (crushFilterChooser, 120, 0);
        // At least 1, so that the division below holds even with no knobs. At a usable width of
        // 400, four knobs get (400 - 36) / 4 = 91 px, while two would get 194 and are capped at
        // 120.
        const int n = juce::jmax (1, knobCount);
        const int kw = juce::jmax (0, juce::jmin (120, (cw - 12 * (n - 1)) / n));
        for (int i = 0; i < knobCount; ++i)
            partKnobs[i].setBounds (left + i * (kw + 12), knobTop, kw, knobH);
    }
    else
    {
        place (driveSwitch, juce::jmin (cw, 52), 8);
        place (filterCaption, 48, 4);
        place (filterChooser, 100, 10);
        place (waveCaption, 40, 4);
        place (*waveMenu, 112, 0);
        // Two gaps of 12 px are taken off before dividing: a usable width of 400 gives knobs of
        // 125 px, starting at 0, 137 and 274 from the left margin.
        const int kw = juce::jmax (0, (cw - 24) / 3);
        driveKnob.setBounds (left, knobTop, kw, knobH);
        cutoffKnob.setBounds (left + kw + 12, knobTop, kw, knobH);
        mixKnob.setBounds (left + 2 * (kw + 12), knobTop, kw, knobH);
    }
}
