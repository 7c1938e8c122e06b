// The "101" editor: its sections and controls, the value texts, the row
// layout and the section cards.

#include "instruments/Sh101Panel.h"

#include <algorithm>
#include <cmath>

namespace
{
// Builds the editor's sections in the constructor and binds each control to a field of the shared
// settings through a member pointer. Edits write that field and then go out through sendChange or
// completeEdit, and refreshControls pulls the current values back into the widgets. The text
// functions turn stored 0 to 1 positions into readable units. On a resize, naturalWidth and
// packRows decide which sections share a row, then layOutSection places the controls inside each
// card, and paint draws the cards from the bounds left by that pass.
const char* const sh101FaderHint = " Drag up or down; Shift drags finely. Double-click resets it.";

// The finite test comes first because std::clamp would pass NaN straight through. Infinities also
// become 0 instead of the nearer end.
float sh101Clamped (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }
} // namespace

//==============================================================================
juce::String Sh101Panel::secondsText (double t)
{
    // One second is the switch point: 0.125 gives "125 ms" and 1.5 gives "1.50 s".
    if (t >= 1.0)
        return juce::String (t, 2) + " s";
    return juce::String (juce::roundToInt (t * 1000.0)) + " ms";
}

// Does not clamp, unlike the other text functions here, so a value outside 0 to 1 shows as it is.
juce::String Sh101Panel::percentText (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; }

juce::String Sh101Panel::glideTimeText (float v)
{
    const double x = sh101Clamped (v);
    // The square gives short times more of the fader's travel, up to 2 s at the top. The default
    // 0.25 gives 2 * 0.0625 = 0.125 s, shown as "125 ms".
    return secondsText (2.0 * x * x);
}

juce::String Sh101Panel::semitoneText (float v) { return juce::String (12.0 * sh101Clamped (v), 1) + " st"; }

// Squared for fine control of small depths, still reaching 12 semitones at the top: 0.35 gives 12
// * 0.1225 = 1.47, shown as "1.5 st".
juce::String Sh101Panel::squaredSemitoneText (float v)
{
    const double x = sh101Clamped (v);
    return juce::String (12.0 * x * x, 1) + " st";
}

juce::String Sh101Panel::lfoRateText (float v)
{
    // Exponential from 0.1 Hz at 0 to 30 Hz at 1, so equal fader moves multiply the rate equally.
    // The default 0.45 reads "1.30 Hz".
    return juce::String (0.1 * std::pow (300.0, (double) sh101Clamped (v)), 2) + " Hz";
}

juce::String Sh101Panel::cutoffText (float v)
{
    // Exponential from 20 Hz to 18 kHz. The default 0.62 works out near 1357 Hz and reads "1.36
    // kHz"; from 10 kHz up one decimal is dropped to keep the text short.
    const double f = 20.0 * std::pow (900.0, (double) sh101Clamped (v));
    if (f >= 1000.0)
        return juce::String (f / 1000.0, f < 10000.0 ? 2 : 1) + " kHz";
    return juce::String (juce::roundToInt (f)) + " Hz";
}

// The dot numbers match those used in addEnvelope: 0 is attack (1.5 ms to 4.05 s), 2 is sustain as
// a percentage, and decay and release share the last curve (2 ms to 10 s). A decay of 0.35 reads
// "39 ms".
juce::String Sh101Panel::envelopeText (int dot, float v)
{
    const double x = sh101Clamped (v);
    if (dot == 0)
        return secondsText (0.0015 * std::pow (2700.0, x));
    if (dot == 2)
        return juce::String (juce::roundToInt (x * 100.0)) + "%";
    return secondsText (0.002 * std::pow (5000.0, x));
}

//==============================================================================
Sh101Panel::Sh101Panel()
{
    // Being opaque obliges paint to cover every pixel, which its fillAll does.
    setOpaque (true);
    using S = Sh101::Settings;
    const auto pct = [] (float v) { return percentText (v); };

    auto& porta = addSection ("Portamento");
    // Sections and controls appear on screen in the order they are added. The defaults passed here
    // repeat the initial values in Sh101::Settings, so change both together.
    fader (porta, "Time", &S::portaTime, 0.25f, glideTimeText, "Portamento time. How long a note takes to glide to the next.");
    choice (porta, "Mode", &S::portaMode, { "Off", "On", "Auto" },
            "Portamento. On glides every note; Auto glides only when you play legato.");

    auto& bender = addSection ("Bender");
    fader (bender, "VCO", &S::bendVco, 0.17f, semitoneText, "How far the pitch wheel bends the pitch, up to an octave each way.");
    fader (bender, "VCF", &S::bendVcf, 0.0f, pct, "How far the pitch wheel moves the filter cutoff.");
    fader (bender, "Mod", &S::lfoMod, 0.35f, squaredSemitoneText, "How much LFO vibrato the mod wheel adds at full.");

    auto& modulator = addSection ("Modulator");
    fader (modulator, "Rate", &S::lfoRate, 0.45f, lfoRateText, "LFO rate. One LFO moves every voice, as on the original.");
    choice (modulator, "Wave", &S::lfoWave, { "Tri", "Sqr", "Rand", "Noise" },
            "LFO wave: triangle, square, random steps, or noise.");

    auto& vco = addSection ("VCO");
    fader (vco, "Mod", &S::vcoMod, 0.0f, squaredSemitoneText, "LFO to pitch, for vibrato or trills.");
    choice (vco, "Range", &S::range, { "16'", "8'", "4'", "2'" },
            "Oscillator range. 16' is an octave down, 8' is the key as played.");
    fader (vco, "PW", &S::pulseWidth, 0.0f, pct, "Pulse width. 0 is a square; higher narrows the pulse.");
    choice (vco, "PWM", &S::pwmSource, { "LFO", "Man", "Env" },
            "What sets the pulse width: the LFO sweeps it, Man holds it at PW, Env follows the envelope.");

    auto& mixer = addSection ("Source Mixer");
    fader (mixer, "Pulse", &S::pulseLevel, 0.0f, pct, "Pulse wave level.");
    fader (mixer, "Saw", &S::sawLevel, 0.85f, pct, "Sawtooth level.");
    fader (mixer, "Sub", &S::subLevel, 0.0f, pct, "Sub-oscillator level.");
    fader (mixer, "Noise", &S::noiseLevel, 0.0f, pct, "Noise level.");
    choice (mixer, "Sub", &S::subMode, { "-1 oct", "-2 oct", "-2 nar" },
            "Sub-oscillator: a square one or two octaves down, or a narrow pulse two down.");

    auto& vcf = addSection ("VCF");
    fader (vcf, "Freq", &S::cutoff, 0.62f, cutoffText, "Cutoff frequency of the 24 dB low-pass filter.");
    fader (vcf, "Res", &S::resonance, 0.15f, pct, "Resonance. At the top the filter rings on its own.");
    fader (vcf, "Env", &S::envAmount, 0.35f, pct, "How far the envelope opens the filter.");
    fader (vcf, "Mod", &S::lfoAmount, 0.0f, pct, "LFO to cutoff, for wah and wobble.");
    fader (vcf, "Kybd", &S::keyTrack, 0.5f, pct, "Keyboard tracking. Higher notes open the filter further.");

    auto& vca = addSection ("VCA");
    choice (vca, "Mode", &S::vcaMode, { "Env", "Gate" },
            "Env shapes the level with the envelope; Gate is full level while a key is held.");

    // Must be set before addEnvelope, which appends the graph to this section, and layOutSection
    // compares against it to know where the page buttons go.
    envelopeSection = &addSection ("Envelope");
    choice (*envelopeSection, "Trig", &S::trigger, { "G+T", "Gate", "LFO" },
            "Gate+Trig restarts the envelope on every key; Gate only when all keys were up; LFO restarts it on each LFO cycle.");
    addEnvelope();

    for (auto* b : { &ampButton, &filterButton, &filterEnvButton })
    {
        // Clicking these buttons must not pull keyboard focus away from whatever holds it.
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2c3238));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff6e7681));
        b->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
        addAndMakeVisible (*b);
    }
    ampButton.setTooltip ("The graph sets the level envelope.");
    filterButton.setTooltip ("The graph sets the filter's own envelope.");
    filterEnvButton.setTooltip ("Give the filter its own envelope. Off, it follows the level envelope, as on the original.");
    // Switching pages changes no setting, so nothing is sent. The refresh makes the graph read the
    // other envelope and updates which button looks pressed.
    ampButton.onClick = [this] { filterPage = false; refreshControls(); };
    filterButton.onClick = [this] { filterPage = true; refreshControls(); };
    // The button flips its own state before onClick runs, so the handler reads the new value. The
    // two page buttons don't toggle themselves; refreshControls sets their state.
    filterEnvButton.setClickingTogglesState (true);
    filterEnvButton.onClick = [this]
    {
        completeEdit (settings, [this] { settings.filterEnv = filterEnvButton.getToggleState(); });
        refreshControls();
    };

    auto& voices = addSection ("Voices");
    choice (voices, "Mode", &S::voiceMode, { "Mono", "Poly" }, "Mono plays one note at a time, like the original. Poly plays chords.");
    stepFader (voices, "Poly", &S::voices, 1, 16, 8, "How many notes play at once in Poly, from 1 to 16.");
    stepFader (voices, "Unison", &S::unison, 1, 8, 1, "Voices stacked on each note, from 1 to 8.");
    fader (voices, "Detune", &S::detune, 0.2f, pct, "How far the unison voices spread in pitch.");
    fader (voices, "Spread", &S::spread, 0.5f, pct, "How far the unison voices spread left and right.");
    fader (voices, "Drift", &S::drift, 0.25f, pct, "Slow analog wander in pitch and cutoff.");
    fader (voices, "Level", &S::level, 0.8f, pct, "The synth's level before the volume dial.");

    // Runs last, once every control exists and has its getter.
    refreshControls();
}

Sh101Panel::~Sh101Panel() = default;

// Sections are held by pointer, so the returned reference and envelopeSection stay valid when the
// list grows.
Sh101Panel::Section& Sh101Panel::addSection (const juce::String& title)
{
    sections.push_back (std::make_unique<Section>());
    sections.back()->title = title;
    return *sections.back();
}

// Shared set-up for both kinds of fader. The section keeps only a raw pointer for layout while
// allControls owns the object, so removing a control means clearing both. The caller still has to
// install getValue and setValue.
Sh101Panel::Fader& Sh101Panel::addFader (Section& section, const juce::String& caption, float defaultValue, Format format,
                                         const juce::String& tooltip)
{
    auto owned = std::make_unique<Fader>();
    auto& f = *owned;
    f.caption = caption;
    f.defaultValue = defaultValue;
    f.format = std::move (format);
    f.setTooltip (tooltip + sh101FaderHint);
    bracketGestures (f);
    section.controls.push_back (&f);
    allControls.push_back (std::move (owned));
    addAndMakeVisible (f);
    return f;
}

Sh101Panel::Fader& Sh101Panel::fader (Section& section, const juce::String& caption, float Sh101::Settings::*member,
                                      float defaultValue, Format format, const juce::String& tooltip)
{
    auto& f = addFader (section, caption, defaultValue, std::move (format), tooltip);
    // Reads settings at call time, so values replaced from outside show up at the next refresh.
    f.getValue = [this, member] { return settings.*member; };
    f.setValue = [this, member] (float v)
    {
        settings.*member = v;
        sendChange (settings);
    };
    return f;
}

// Maps a whole-number setting onto the fader's 0 to 1 range. With voices from 1 to 16 the span is
// 15, so 8 sits at 7 / 15 = 0.467, and rounding 0.467 * 15 back to 7 and adding 1 returns 8.
Sh101Panel::Fader& Sh101Panel::stepFader (Section& section, const juce::String& caption, int Sh101::Settings::*member,
                                          int min, int max, int defaultValue, const juce::String& tooltip)
{
    // At least 1, so equal limits cannot cause a division by zero.
    const float span = (float) std::max (max - min, 1);
    auto& f = addFader (section, caption, (float) (defaultValue - min) / span,
                        [min, span] (float x) { return juce::String (min + juce::roundToInt (x * span)); }, tooltip);
    f.steps = max - min + 1;
    f.getValue = [this, member, min, span] { return (float) (settings.*member - min) / span; };
    f.setValue = [this, member, min, span] (float x)
    {
        settings.*member = min + juce::roundToInt (x * span);
        sendChange (settings);
    };
    return f;
}

// The setting stores the index of the chosen label, so reordering or inserting options changes
// what existing values mean.
Sh101Panel::Switch& Sh101Panel::choice (Section& section, const juce::String& caption, int Sh101::Settings::*member,
                                        const juce::StringArray& options, const juce::String& tooltip)
{
    auto owned = std::make_unique<Switch>();
    auto& s = *owned;
    s.caption = caption;
    s.options = options;
    s.setTooltip (tooltip);
    int longest = 0;
    for (const auto& o : options)
        longest = std::max (longest, o.length());
    // About 7 pixels a character plus 20 of padding, with the text part capped at 40: "Gate" gives
    // 48 and "-1 oct" gives 60. Labels of one or two characters use a flat 40.
    s.preferredWidth = longest <= 2 ? 40 : std::min (7 * longest, 40) + 20;
    s.getIndex = [this, member] { return settings.*member; };
    s.setIndex = [this, member] (int i) { completeEdit (settings, [this, member, i] { settings.*member = i; }); };
    section.controls.push_back (&s);
    allControls.push_back (std::move (owned));
    addAndMakeVisible (s);
    return s;
}

Sh101Panel::EnvGraph& Sh101Panel::addEnvelope()
{
    auto owned = std::make_unique<EnvGraph>();
    auto& e = *owned;
    // Looks up filterPage on every call, so a single graph edits either envelope. It returns a
    // reference into settings, which lets the getter and setter share it.
    auto field = [this] (int dot) -> float&
    {
        auto& s = settings;
        switch (dot)
        {
            case 0: return filterPage ? s.fAttack : s.attack;
            case 1: return filterPage ? s.fDecay : s.decay;
            case 2: return filterPage ? s.fSustain : s.sustain;
            default: return filterPage ? s.fRelease : s.release;
        }
    };
    e.getValue = [field] (int dot) { return field (dot); };
    e.setValue = [this, field] (int dot, float v)
    {
        field (dot) = v;
        // Editing the filter's own envelope switches it on, in the same edit.
        if (filterPage && ! settings.filterEnv)
        {
            settings.filterEnv = true;
            // Silent, because a notification would run the button's onClick and start a separate
            // completeEdit in the middle of this change.
            filterEnvButton.setToggleState (true, juce::dontSendNotification);
        }
        sendChange (settings);
    };
    e.format = [] (int dot, float v) { return envelopeText (dot, v); };
    bracketGestures (e);
    if (envelopeSection != nullptr)
        envelopeSection->controls.push_back (&e);
    allControls.push_back (std::move (owned));
    addAndMakeVisible (e);
    return e;
}

// Copies settings and filterPage into the widgets; needed after either changes other than through
// the control itself. Toggle states are set silently so a refresh never counts as a user edit.
void Sh101Panel::refreshControls()
{
    ampButton.setToggleState (! filterPage, juce::dontSendNotification);
    filterButton.setToggleState (filterPage, juce::dontSendNotification);
    filterEnvButton.setToggleState (settings.filterEnv, juce::dontSendNotification);
    filterEnvButton.setVisible (filterPage);
    for (auto& c : allControls)
        c->refresh();
}

//==============================================================================
int Sh101Panel::naturalWidth (const Section& section)
{
    // Starts with the 6 pixel margins on both sides, then adds each control with a 4 pixel gap.
    // The VCA section has one 48 pixel switch, giving 64, which beats the 40 its title needs.
    int sum = 12;
    for (auto* c : section.controls)
        sum += c->preferredWidth + 4;
    return std::max (sum, 8 * section.title.length() + 16);
}

// Fills rows greedily in order and returns how many sections each holds. Widths 64, 96 and 50 in a
// row of 170 give 2 and 1, since 64 + 4 + 96 = 164 fits but 50 more does not. A section wider than
// the row gets a row to itself.
std::vector<int> Sh101Panel::packRows (const std::vector<int>& widths, double rowWidth)
{
    std::vector<int> rows;
    double used = 0.0;
    for (int w : widths)
    {
        if (! rows.empty() && used + 4.0 + w <= rowWidth)
        {
            ++rows.back();
            used += 4.0 + w;
        }
        else
        {
            rows.push_back (1);
            used = w;
        }
    }
    return rows;
}

void Sh101Panel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int W = std::max (w - 8, 0), H = std::max (h - 4, 0);
    std::vector<int> natural;
    double total = 0.0;
    for (auto& s : sections)
    {
        natural.push_back (naturalWidth (*s));
        total += natural.back() + 4;
    }

    // Lets a row's natural width exceed the panel by up to about 18 percent, since sections can
    // shrink to fit; this saves rows. The floor of 100 keeps packing sensible in a tiny panel.
    const double M = std::max (W, 100) / 0.85;
    auto rows = packRows (natural, M);
    const int R = (int) rows.size();
    if (R > 1)
    {
        // Searches upward from the average row width for the narrowest packing that needs no more
        // rows, which evens them out. With M at 1000, widths 300, 300, 300 and 100 first pack as 3
        // and 1; the search starts at 508 and reaches 2 and 2 at 604. If nothing qualifies, the
        // first packing stands.
        for (double d = total / R; d < M; d += 8.0)
        {
            auto tried = packRows (natural, d);
            if ((int) tried.size() <= R)
            {
                rows = std::move (tried);
                break;
            }
        }
    }

    const int rowCount = (int) rows.size();
    // Shares the height after the 4 pixel gaps: 300 pixels and 3 rows give 292 / 3 = 97. Rows ask
    // for at least 40, but the free height below caps them, so in a short panel the last rows
    // shrink, even to nothing.
    const int rh = std::max ((H - 4 * rowCount + 4) / std::max (rowCount, 1), 40);
    int y = 2, freeHeight = H;
    size_t next = 0;
    for (int count : rows)
    {
        const int rowHeight = std::min (rh, freeHeight);
        freeHeight -= rowHeight;
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += natural[next + (size_t) i];
        // Stretches or shrinks the row to the panel within limits. For two sections of 300 in a
        // width of 850 it is 846 / 608 = 1.39, so the first becomes 417.
        const double scale = std::clamp ((W - 4.0 * count + 4.0) / (sum + 4.0 * count), 0.3, 1.6);
        int x = 4, freeWidth = W;
        for (int i = 0; i < count; ++i)
        {
            auto& section = *sections[next + (size_t) i];
            int sw = juce::roundToInt (scale * natural[next + (size_t) i]);
            // The last section takes the remainder, absorbing rounding: 850 - 417 - 4 = 429. At
            // the 1.6 limit it keeps its scaled width and the row ends short, so a few small
            // sections aren't stretched across a wide panel.
            if (i == count - 1 && scale < 1.6)
                sw = freeWidth;
            sw = std::min (sw, freeWidth);
            section.bounds = { x, y, sw, rowHeight };
            freeWidth -= sw;
            const int gap = std::min (freeWidth, 4);
            freeWidth -= gap;
            x += sw + gap;
            layOutSection (section);
        }
        next += (size_t) count;
        const int gap = std::min (freeHeight, 4);
        freeHeight -= gap;
        y += rowHeight + gap;
    }
}

void Sh101Panel::layOutSection (Section& section)
{
    const auto b = section.bounds;
    // The title strip gives way first in a very low card, leaving controls a height of zero rather
    // than a negative one. A 97 pixel card has 18 for the strip and 71 for controls.
    const int t = std::min (std::max (b.getHeight() - 8, 0), 18);
    const int C = std::max (b.getWidth() - 12, 0);
    const int ch = std::max (b.getHeight() - 8, 0) - t;
    const int k = (int) section.controls.size();
    int preferred = 0;
    for (auto* c : section.controls)
        preferred += c->preferredWidth;
    // Divides the width left after the gaps in proportion to preferredWidth. Both floors of 1 keep
    // the ratio positive and finite.
    const double ratio = std::max (C - 4 * k + 4, 1) / (double) std::max (preferred, 1);
    int x = b.getX() + 6, freeWidth = C;
    for (int i = 0; i < k; ++i)
    {
        auto* c = section.controls[(size_t) i];
        int cw = i == k - 1 ? freeWidth : juce::roundToInt (ratio * c->preferredWidth);
        cw = std::min (cw, freeWidth);
        c->setBounds (x, b.getY() + t + 4, cw, std::max (ch, 0));
        freeWidth -= cw;
        const int gap = std::min (freeWidth, 4);
        freeWidth -= gap;
        x += cw + gap;
    }

    if (&section != envelopeSection)
        return;
    const int right = b.getX() + 6 + C;
    // Keeps up to 70 pixels for the title, then hands out the rest from the right edge leftwards,
    // so the leftmost button shrinks first. All three reach full size from an inner width of 183;
    // at 150 ampButton gets only 5.
    int rest = C - std::min (C, 70);
    const int onWidth = std::min (rest, 30);
    rest -= onWidth;
    // Its space is reserved even while hidden, so the page buttons don't shift when the page
    // changes.
    filterEnvButton.setBounds (right - onWidth, b.getY() + 2, onWidth, 16);
    const int gap1 = std::min (rest, 3);
    rest -= gap1;
    const int filterWidth = std::min (rest, 40);
    rest -= filterWidth;
    filterButton.setBounds (right - onWidth - gap1 - filterWidth, b.getY() + 2, filterWidth, 16);
    const int gap2 = std::min (rest, 2);
    rest -= gap2;
    const int ampWidth = std::min (rest, 38);
    ampButton.setBounds (right - onWidth - gap1 - filterWidth - gap2 - ampWidth, b.getY() + 2, ampWidth, 16);
}

void Sh101Panel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const juce::Font titleFont (11.0f, juce::Font::bold);
    for (auto& s : sections)
    {
        const auto b = s->bounds;
        // Sections squeezed to nothing by resized are skipped.
        if (b.getWidth() <= 0 || b.getHeight() <= 0)
            continue;
        // The half-pixel inset centres the 1 pixel outline on whole pixels, keeping it sharp.
        const juce::Rectangle<float> card ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f,
                                           (float) std::max (b.getWidth() - 1, 0), (float) std::max (b.getHeight() - 1, 0));
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillRoundedRectangle (card, 6.0f);
        g.setColour (juce::Colour (0xff22282a));
        g.drawRoundedRectangle (card, 6.0f, 1.0f);
        // The divider sits just under the 20 pixel title area; at full strip height the controls
        // start 22 pixels down, clear of it.
        g.fillRect (b.getX() + 1, b.getY() + 20, std::max (b.getWidth() - 2, 0), 1);
        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (titleFont);
        g.drawText (s->title.toUpperCase(), b.getX() + 8, b.getY(), std::max (b.getWidth() - 16, 0), 20,
                    juce::Justification::centredLeft, false);
    }
}
