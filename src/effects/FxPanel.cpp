/*
 * One editor serves reverb, delay and chorus, held in blocks 0 to 2, plus a harmonizer with a page
 * of its own. shownKind, counted from 1, picks the block behind the shared knobs, and harmonyPage
 * swaps them for the harmony editor. Clicks and knob moves write into the blocks, refresh the
 * widgets and report through onEditStart, onChange and onEditEnd; loading silences the knob and
 * editor handlers while values are set from code. refreshValues moves the knobs, refreshControls
 * sets buttons, visibility and layout, and refreshKnobs sets labels, ranges and texts. When the
 * knob position changes too, refreshValues must precede refreshKnobs, which reads it for the delay
 * tip.
 */
#include "effects/FxPanel.h"
#include "effects/PanelStyle.h"
#include "effects/dsp/FxProcessor.h"
#include "effects/dsp/ReverbRing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{

    // Rows of the table follow the kind minus one and columns the type. Chorus has three types, so
    // its fourth entry is blank and refreshControls hides that button.
    struct TypeEntry { const char* name; const char* tip; };
    const TypeEntry typeTable[3][4] = {
        { { "Room", "A short room." }, { "Hall", "A long hall." }, { "Plate", "A bright plate." }, { "Spring", "A narrow spring." } },
        { { "Stereo", "Each side repeats on its own." },
          { "Ping-Pong", "The repeats bounce between left and right." },
          { "Tape", "A warm tape echo. The repeats get darker and wobble a little." },
          { "Grain", "Grain: the repeats come back as a cloud of short grains, scattered and some backwards. Feedback grows "
                     "the cloud." } },
        { { "Chorus", "A wide chorus." },
          { "Flanger", "A flanger: a short sweep with feedback for the jet sound." },
          { "Vibrato", "Vibrato: only the moving copy is heard, so the pitch wavers." },
          { "", "" } },
    };

    struct ExtraRow { const char* caption; float fallback; juce::String (*text) (float); const char* tip; };

    // Anything not finite becomes 0, so the text functions below cannot print NaN or infinity
    // because of a bad knob value.
    float clamp01 (float v) { return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f; }
}

juce::String FxPanel::noteText (float v)
{
    return noteValueTable()[(size_t) noteValueIndex (clamp01 (v))].label;
}

juce::String FxPanel::millisecondsText (float v)
{
    // Exponential from 1 ms to 2000 ms: 0.5 gives about 45 ms. From a full second upward the text
    // changes to seconds, so the top end reads "2.00 s".
    const double t = std::pow (2000.0, (double) clamp01 (v));
    if (t >= 1000.0)
        return juce::String (t / 1000.0, 2) + " s";
    return juce::String (PanelStyle::nearest (t)) + " ms";
}

juce::String FxPanel::hertzText (int chorusType, float v)
{
    const double base = chorusType == 1 ? 0.05 : 0.15;
    const double span = chorusType == 2 ? 7.0 : 4.0;
    return juce::String (base + span * clamp01 (v), 2) + " Hz";
}

juce::String FxPanel::preDelayText (float v)
{
    const double x = clamp01 (v);
    // Squaring gives finer control over short gaps: 0.12 is 250 * 0.0144 = 3.6, shown as 4 ms,
    // while the full knob is 250 ms.
    return juce::String (PanelStyle::nearest (250.0 * x * x)) + " ms";
}

juce::String FxPanel::decayText (const FxBlock& reverb, float v)
{
    // The ring time is worked out from the whole block, so the value goes into slot 1 of a copy
    // and the other settings stay as they are. Decimals shrink as the time grows: two below 1 s,
    // one below 10 s, none above.
    auto settings = reverb;
    settings.extra[1] = clamp01 (v);
    const double x = reverbRingSeconds (settings);
    return (x < 1.0 ? juce::String (x, 2) : x < 10.0 ? juce::String (x, 1) : juce::String (PanelStyle::nearest (x))) + " s";
}

juce::String FxPanel::lowCutText (float v)
{
    // Exponential from 20 Hz to 800 Hz: 0.2 gives about 42 Hz and 0.5 about 126 Hz.
    return juce::String (PanelStyle::nearest (20.0 * std::pow (40.0, (double) clamp01 (v)))) + " Hz";
}

// Kinds count from 1 and types from 0. Both are clamped, so a bad number gives a neighbouring
// entry rather than a read outside the table.
juce::String FxPanel::typeName (int kind, int type)
{
    return typeTable[juce::jlimit (1, 3, kind) - 1][juce::jlimit (0, 3, type)].name;
}

juce::String FxPanel::typeTip (int kind, int type)
{
    return typeTable[juce::jlimit (1, 3, kind) - 1][juce::jlimit (0, 3, type)].tip;
}

FxPanel::FxPanel()
{
    struct ButtonRow { juce::TextButton* button; const char* tip; std::function<void()> action; };
    // This table is gone when the constructor ends; each button keeps its own copy of the action,
    // which holds nothing but the panel pointer and, for the three kinds, goes through kindClicked
    // with a fixed number.
    const ButtonRow buttons[] = {
        { &reverbButton, "Turn reverb on or off. The other effects stay as they are.", [this] { kindClicked (1); } },
        { &delayButton, "Turn delay on or off. The other effects stay as they are.", [this] { kindClicked (2); } },
        { &chorusButton, "Turn chorus on or off. The other effects stay as they are.", [this] { kindClicked (3); } },
        { &onButton, "Turn the effect you are editing on or off. The others stay as they are. After All effects off, "
                     "On brings back every effect that was on.", [this] { onOffClicked(); } },
        { &harmonizerButton, "Harmonizer. Adds up to four pitched copies of the sound. Place each one on the grid: across is "
                             "left to right, up and down is the interval. Click again while it shows to turn it off.",
          [this] { harmonizerClicked(); } },
        { &noteButton, "Delay time, or the chorus rate, as a note at the tempo; or in milliseconds and Hz. Click to switch.",
          [this] { noteClicked(); } },
    };
    for (const auto& row : buttons)
    {
        PanelStyle::styleToggle (*row.button, false);
        row.button->setTooltip (row.tip);
        row.button->onClick = row.action;
        addAndMakeVisible (*row.button);
    }
    for (auto* b : { &reverbButton, &delayButton, &chorusButton, &harmonizerButton })
        PanelStyle::markUnit (*b);
    for (int i = 0; i < 4; ++i)
    {
        auto& b = typeButtons[(size_t) i];
        PanelStyle::styleToggle (b, false);
        // Reverb names to begin with. refreshControls renames these four buttons for whichever
        // kind is shown.
        b.setButtonText (typeName (1, i));
        b.onClick = [this, i] { typeClicked (i); };
        addAndMakeVisible (b);
    }

    chip.setTooltip (PanelStyle::chipTip);
    chip.onClipDropped = [this] (const juce::String& id) { if (onClipDropped) onClipDropped (id); };
    chip.onTargetChosen = [this] (const juce::String& choice) { if (onTargetChosen) onTargetChosen (choice); };
    addAndMakeVisible (chip);

    mixKnob.setValue (0.28f, false);
    knobA.setValue (0.55f, false);
    knobB.setValue (0.35f, false);
    // The order has to match the slots of the reverb block's extra array, since knobs and slots
    // are paired by index; Decay must stay at 1, the slot that decayText writes. Its text here
    // works from a default block until refreshKnobs installs one that knows the real reverb.
    const ExtraRow extras[] = {
        { "Pre", 0.12f, preDelayText, "Pre-delay: a gap before the reverb starts, so the dry sound stays clear. Double-click "
                                      "returns to the usual gap." },
        { "Decay", 0.45f, [] (float v) { return decayText (FxBlock(), v); }, "How long the tail rings, from a quarter second to many seconds. Double-click returns "
                                     "to the usual length." },
        { "Low Cut", 0.2f, lowCutText, "Cuts the low end of the reverb, so the tail does not muddy the bass. Double-click "
                                       "returns to the usual cut." },
        { "Width", 1.0f, PanelStyle::percent, "Stereo width of the tail. 0 is mono. Double-click returns to full width." },
        { "Mod", 0.35f, PanelStyle::percent, "Movement in the tail. A little keeps long reverbs smooth; more gives a "
                                             "chorused shimmer. Double-click returns to the usual amount." },
    };
    for (int i = 0; i < 5; ++i)
    {
        auto& k = extraKnobs[(size_t) i];
        k.setLabel (extras[i].caption);
        k.setRange (0.0f, 1.0f, 0.01f, extras[i].fallback);
        k.setValue (extras[i].fallback, false);
        k.valueText = extras[i].text;
        k.setTooltip (extras[i].tip);
    }
    for (auto* k : { &mixKnob, &knobA, &knobB, &extraKnobs[0], &extraKnobs[1], &extraKnobs[2], &extraKnobs[3], &extraKnobs[4] })
    {
        arm (*k);
        addAndMakeVisible (*k);
    }

    // The editor works on its own copy of the harmony settings. Every change therefore has to be
    // carried across, from the editor in its onChange and to the editor wherever the panel changes
    // harmony itself.
    harmonyEditor.settings = harmony;
    harmonyEditor.refresh();
    harmonyEditor.onEditStart = [this] { if (! loading && onEditStart) onEditStart(); };
    harmonyEditor.onChange = [this] {
        if (loading)
            return;
        harmony = harmonyEditor.settings;
        // The editor can change the on flag too, so the Harmonizer and On buttons are brought back
        // in step before the listener hears of it.
        refreshControls();
        if (onChange) onChange();
    };
    harmonyEditor.onEditEnd = [this] { if (! loading && onEditEnd) onEditEnd(); };
    // Added without being shown; refreshControls makes it visible when harmonyPage is set.
    addChildComponent (harmonyEditor);

    loading = true;
    refreshControls();
    refreshKnobs();
    loading = false;
}

FxPanel::~FxPanel() = default;

// Counts the harmonizer as well as the three blocks. The memory for "On brings back everything" is
// dropped whenever this is true.
bool FxPanel::anyOn() const
{
    return blocks[0].on || blocks[1].on || blocks[2].on || harmony.on;
}

// Reverb has no time that can follow the tempo. Delay and chorus each keep their own flag, so
// switching one to notes leaves the other alone.
bool FxPanel::followsTempo() const
{
    if (shownKind == 2)
        return blocks[1].timeAsNote;
    if (shownKind == 3)
        return blocks[2].rateAsNote;
    return false;
}

FxSettings FxPanel::settings() const
{
    FxSettings s;
    const auto& shown = shownBlock();
    s.kind = juce::jlimit (1, 3, shownKind);
    s.type = blocks[0].type;
    // These three repeat the shown block's values next to the complete blocks copied below.
    s.mix = shown.mix;
    s.a = shown.a;
    s.b = shown.b;
    // Covers the three blocks; the harmonizer reports through its own flag inside harmony.
    s.on = blocks[0].on || blocks[1].on || blocks[2].on;
    s.reverb = blocks[0];
    s.delay = blocks[1];
    s.chorus = blocks[2];
    s.harmony = harmony;
    return s;
}

void FxPanel::load (const FxSettings& s, int kindToShow, bool enabled)
{
    loading = true;
    blocks = { s.reverb, s.delay, s.chorus };
    harmony = s.harmony;
    blocks[0].type = juce::jlimit (0, 3, blocks[0].type);
    blocks[1].type = juce::jlimit (0, 3, blocks[1].type);
    // The chorus has one type fewer, so a stored 3 becomes 2 instead of selecting the blank entry.
    blocks[2].type = juce::jlimit (0, 2, blocks[2].type);
    // The shown kind comes from the caller, while harmonyPage is left as it is: an open harmony
    // page stays open when another target loads.
    shownKind = juce::jlimit (1, 3, kindToShow);
    targetEnabled = enabled;
    // What was switched off belongs to the target it was on, and only
    // while nothing has been switched on there since.
    if (target != rememberedTarget || anyOn())
        rememberedOn = {};
    // Goes before refreshKnobs, which reads the Time knob to write the delay in milliseconds into
    // its tip.
    refreshValues();
    harmonyEditor.settings = harmony;
    harmonyEditor.setEnabled (enabled);
    harmonyEditor.refresh();
    for (auto* b : { &reverbButton, &delayButton, &chorusButton, &onButton, &harmonizerButton })
        b->setEnabled (enabled);
    refreshControls();
    refreshKnobs();
    loading = false;
    repaint();
}

// Zero, negative and non-finite tempos fall back to 120, and the rest is held between 20 and 300.
void FxPanel::setTempo (double bpm)
{
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        bpm = 120.0;
    bpm = juce::jlimit (20.0, 300.0, bpm);
    // Compared with the stored tempo, not with the last one offered, so a slow drift still gets
    // through: from 120, a report of 120.03 is ignored and 120.06 is taken.
    if (std::abs (bpm - tempo) < 0.05)
        return;
    tempo = bpm;
    // Of the three kinds, only the delay shows a figure worked out from the tempo, the
    // milliseconds in its Time tip.
    if (shownKind == 2)
        refreshKnobs();
}

// Moves the knobs to the stored values. loading is restored rather than cleared, because load
// calls this while it is still loading.
void FxPanel::refreshValues()
{
    const bool wasLoading = loading;
    loading = true;
    const auto& shown = shownBlock();
    mixKnob.setValue (shown.mix, false);
    knobB.setValue (shown.b, false);
    // The delay keeps two separate times, a note position in a and a free one in freeTime, so
    // switching modes loses neither. Note positions are placed on steps of 1/11: index 6 puts the
    // knob at about 0.545.
    if (shownKind == 2)
        knobA.setValue (shown.timeAsNote ? (float) noteValueIndex (shown.a) / 11.0f : shown.freeTime, false);
    else
        knobA.setValue (shown.a, false);
    // The extra knobs belong to the reverb alone, so they follow block 0 whichever kind is shown.
    for (int i = 0; i < 5; ++i)
        extraKnobs[(size_t) i].setValue (blocks[0].extra[(size_t) i], false);
    loading = wasLoading;
}

void FxPanel::refreshControls()
{
    reverbButton.setToggleState (blocks[0].on, juce::dontSendNotification);
    delayButton.setToggleState (blocks[1].on, juce::dontSendNotification);
    chorusButton.setToggleState (blocks[2].on, juce::dontSendNotification);
    harmonizerButton.setToggleState (harmony.on, juce::dontSendNotification);

    const auto& shown = shownBlock();
    for (int i = 0; i < 4; ++i)
    {
        auto& b = typeButtons[(size_t) i];
        b.setButtonText (typeName (shownKind, i));
        b.setTooltip (typeTip (shownKind, i));
        b.setToggleState (shown.type == i, juce::dontSendNotification);
        b.setEnabled (targetEnabled && ! harmonyPage);
        // The fourth button disappears for chorus, which has three types.
        b.setVisible (! harmonyPage && (i < 3 || shownKind != 3));
    }

    // The On button speaks for whatever page is open, the harmonizer or the shown block.
    const bool onState = harmonyPage ? harmony.on : shown.on;
    onButton.setToggleState (onState, juce::dontSendNotification);
    onButton.setButtonText (onState ? "On" : "Off");

    harmonyEditor.setVisible (harmonyPage);
    for (auto* k : { &mixKnob, &knobA, &knobB })
        k->setVisible (! harmonyPage);
    for (auto& k : extraKnobs)
        k.setVisible (! harmonyPage && shownKind == 1);
    noteButton.setVisible (! harmonyPage && shownKind != 1);
    // The caption names the mode in use, not the one a click leads to.
    noteButton.setButtonText (followsTempo() ? "Note" : (shownKind == 2 ? "ms" : "Hz"));
    noteButton.setEnabled (targetEnabled);

    // Visibility depends on the page and kind, and so does the layout, but JUCE calls resized only
    // when the size changes. Empty bounds mean that the panel has not been placed yet.
    if (! getBounds().isEmpty())
        resized();
}

// Captions, ranges, value texts and tips depend on the kind, the note mode and the chorus type, so
// this has to run again after any of them changes.
void FxPanel::refreshKnobs()
{
    mixKnob.setLabel ("Dry/Wet");
    mixKnob.setRange (0.0f, 1.0f, 0.01f, 0.28f);
    mixKnob.valueText = PanelStyle::percent;
    mixKnob.setTooltip ("Dry/Wet: how much of the effect you hear against the dry sound. Drag up or down. Double-click "
                        "returns to 28%.");
    const bool note = followsTempo();
    {
        // The decay the reverb gives with its other settings, worked out once
        // per value rather than on every repaint.
        const FxBlock reverb = blocks[0];
        // NaN equals nothing, not even itself, so the first request always works out a text. The
        // shared pointer lets copies of the function use the same stored result.
        auto shown = std::make_shared<std::pair<float, juce::String>> (std::numeric_limits<float>::quiet_NaN(), juce::String());
        extraKnobs[1].valueText = [reverb, shown] (float v)
        {
            if (! (shown->first == v))
                *shown = { v, decayText (reverb, v) };
            return shown->second;
        };
    }
    if (shownKind == 1)
    {
        knobA.setLabel ("Size");
        knobA.setRange (0.0f, 1.0f, 0.01f, 0.55f);
        knobA.valueText = PanelStyle::percent;
        knobA.setTooltip ("Reverb size. Drag up or down. Double-click returns to 55%.");
        knobB.setLabel ("Tone");
        knobB.setRange (0.0f, 1.0f, 0.01f, 0.35f);
        knobB.valueText = PanelStyle::percent;
        knobB.setTooltip ("Reverb tone. Drag up or down. Double-click returns to 35%.");
    }
    else if (shownKind == 2)
    {
        knobA.setLabel ("Time");
        if (note)
        {
            // Steps of 1/11 give twelve stops from 0 to 1, the same grid that refreshValues and
            // the snapping in arm use.
            knobA.setRange (0.0f, 1.0f, 1.0f / 11.0f, 0.55f);
            knobA.valueText = noteText;
            // Worked out once, when the tip is written. A knob move or a new tempo therefore has
            // to come back through refreshKnobs.
            const auto ms = PanelStyle::nearest (1000.0 * noteValueSeconds (knobA.getValue(), tempo));
            knobA.setTooltip ("Delay time, as a note at the current tempo. " + juce::String (ms)
                              + " ms. A dot is longer. T is a triplet. Drag up or down. Double-click returns to 1/4.");
        }
        else
        {
            knobA.setRange (0.0f, 1.0f, 0.005f, 0.62f);
            knobA.valueText = millisecondsText;
            knobA.setTooltip ("Delay time in milliseconds, from 1 ms to 2 s. Click Note to follow the tempo instead. "
                              "Double-click returns to 100 ms.");
        }
        knobB.setLabel ("Repeat");
        knobB.setRange (0.0f, 1.0f, 0.01f, 0.35f);
        knobB.valueText = PanelStyle::percent;
        knobB.setTooltip ("How much of the delay repeats. Drag up or down. Double-click returns to 35%.");
    }
    else
    {
        knobA.setLabel ("Rate");
        if (note)
        {
            knobA.setRange (0.0f, 1.0f, 1.0f / 11.0f, 0.55f);
            knobA.valueText = noteText;
            knobA.setTooltip ("How long one sweep takes, as a note at the current tempo. Click Hz for a free rate.");
        }
        else
        {
            // Held by value in the text function, which is why typeClicked calls refreshKnobs: the
            // same knob position means another rate for another type.
            const int type = blocks[2].type;
            knobA.setRange (0.0f, 1.0f, 0.01f, 0.55f);
            knobA.valueText = [type] (float v) { return hertzText (type, v); };
            knobA.setTooltip ("Speed of the sweep. Click Note to follow the tempo instead. Double-click returns to the usual "
                              "rate.");
        }
        knobB.setLabel ("Depth");
        knobB.setRange (0.0f, 1.0f, 0.01f, 0.35f);
        knobB.valueText = PanelStyle::percent;
        knobB.setTooltip ("How wide the chorus moves. Drag up or down. Double-click returns to 35%.");
    }
    // The repaint is needed even where the value stayed put, since its text or label may have
    // changed.
    for (auto* k : { &mixKnob, &knobA, &knobB, &extraKnobs[0], &extraKnobs[1], &extraKnobs[2], &extraKnobs[3], &extraKnobs[4] })
    {
        k->setEnabled (targetEnabled);
        k->repaint();
    }
    repaint();
}

// Connects one knob to the shared edit signals. Its change handler stores the positions in the
// shown block, so the block is up to date before onChange runs.
void FxPanel::arm (CompKnob& knob)
{
    knob.onDragStart = [this] { if (! loading && onEditStart) onEditStart(); };
    knob.onDragEnd = [this] { if (! loading && onEditEnd) onEditEnd(); };
    knob.onChange = [this, &knob] (float) {
        if (loading)
            return;
        if (&knob == &knobA && followsTempo())
        {
            const float v = knobA.getValue();
            // In note mode the knob is pulled onto the grid of elevenths before it is stored, so
            // the block holds a position that matches the note on display.
            const float snapped = (float) noteValueIndex (v) / 11.0f;
            if (std::abs (snapped - v) > 0.0001f)
            {
                // Clearing the flag afterwards is correct here, because the handler has already
                // returned if loading was set on entry.
                loading = true;
                knobA.setValue (snapped, false);
                loading = false;
            }
        }
        auto& shown = shownBlock();
        shown.mix = mixKnob.getValue();
        shown.b = knobB.getValue();
        // Free delay time goes to its own field and leaves the note in a untouched. The chorus
        // uses a in both modes.
        if (shownKind == 2 && ! shown.timeAsNote)
            shown.freeTime = knobA.getValue();
        else
            shown.a = knobA.getValue();
        // Left out for the other kinds, whose blocks would otherwise take over the reverb's extra
        // values.
        if (shownKind == 1)
            for (int i = 0; i < 5; ++i)
                shown.extra[(size_t) i] = extraKnobs[(size_t) i].getValue();
        // Renews the reverb copy behind the Decay text and the milliseconds in the delay tip, both
        // of which depend on what was just stored.
        refreshKnobs();
        if (onChange) onChange();
    };
}

// A click both shows a kind and toggles it. With reverb showing and delay off, one click on Delay
// shows it and turns it on, and a second turns it off. If delay was already on behind the reverb,
// the first click shows it and turns it off.
void FxPanel::kindClicked (int kind)
{
    if (loading || ! targetEnabled)
        return;
    if (onEditStart) onEditStart();
    const bool fromHarmony = harmonyPage;
    harmonyPage = false;
    shownKind = juce::jlimit (1, 3, kind);
    // Coming back from the harmony page, the click just changes the page, so looking at an effect
    // does not switch it. No setting changes then, and onChange is skipped below.
    if (! fromHarmony)
        shownBlock().on = ! shownBlock().on;
    // Once something is on again, the set remembered by turnAllOff is out of date and On must not
    // bring it back.
    if (anyOn())
        rememberedOn = {};
    refreshControls();
    refreshValues();
    refreshKnobs();
    if (onLayoutChange) onLayoutChange();
    if (! fromHarmony && onChange) onChange();
    if (onEditEnd) onEditEnd();
}

void FxPanel::typeClicked (int type)
{
    // The buttons are disabled along with the target, so this test also stands in for
    // targetEnabled.
    if (loading || harmonyPage || ! typeButtons[(size_t) juce::jlimit (0, 3, type)].isEnabled())
        return;
    if (onEditStart) onEditStart();
    // Clamped to the types that the kind has: three for chorus, four for the others.
    shownBlock().type = juce::jlimit (0, shownKind == 3 ? 2 : 3, type);
    refreshControls();
    refreshKnobs();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
}

void FxPanel::turnAllOff()
{
    if (loading || ! anyOn())
        return;
    // Taken before the flags are cleared, in the order reverb, delay, chorus, harmony, which
    // onOffClicked relies on. The target is stored too, so that another target cannot receive
    // these flags.
    rememberedOn = { blocks[0].on, blocks[1].on, blocks[2].on, harmony.on };
    rememberedTarget = target;
    if (onEditStart) onEditStart();
    for (auto& block : blocks)
        block.on = false;
    harmony.on = false;
    // Keeps the editor's copy in step; otherwise its next change would copy an old on flag back
    // into harmony.
    harmonyEditor.settings.on = false;
    refreshControls();
    refreshKnobs();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
}

void FxPanel::onOffClicked()
{
    if (loading)
        return;
    // Restoring needs all three: nothing on, the same target as when it was switched off, and at
    // least one remembered flag. With reverb and chorus remembered and the delay page open, On
    // brings back those two and the delay stays off.
    const bool restore = ! anyOn() && target == rememberedTarget
                         && std::find (rememberedOn.begin(), rememberedOn.end(), true) != rememberedOn.end();
    if (onEditStart) onEditStart();
    // The opposite of what the button shows, which refreshControls has set from the open page's
    // own flag.
    const bool next = ! onButton.getToggleState();
    if (restore)
    {
        // Everything was switched off at once: On brings back all of it.
        for (size_t i = 0; i < 3; ++i)
            blocks[i].on = rememberedOn[i];
        harmony.on = rememberedOn[3];
        harmonyEditor.settings = harmony;
        harmonyEditor.refresh();
    }
    else if (harmonyPage)
    {
        harmony.on = next;
        harmonyEditor.settings = harmony;
        harmonyEditor.setEnabled (true);
        harmonyEditor.refresh();
    }
    else
        shownBlock().on = next;
    // The memory is used up once something is on, so the next Off and On act on the open page
    // alone.
    if (anyOn())
        rememberedOn = {};
    refreshControls();
    refreshKnobs();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
}

// The first click opens the page and turns the harmonizer on, even if it was on before; further
// clicks while the page shows toggle it.
void FxPanel::harmonizerClicked()
{
    if (loading || ! targetEnabled)
        return;
    if (onEditStart) onEditStart();
    if (harmonyPage)
        harmony.on = ! harmony.on;
    else
    {
        harmonyPage = true;
        harmony.on = true;
    }
    if (anyOn())
        rememberedOn = {};
    // The page reads the editor's copy, so the new on flag has to be handed over before the editor
    // refreshes.
    harmonyEditor.settings = harmony;
    harmonyEditor.setEnabled (true);
    harmonyEditor.refresh();
    refreshControls();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
    if (onLayoutChange) onLayoutChange();
}

void FxPanel::noteClicked()
{
    // Reverb has no timed setting to switch, and the harmony page hides this button.
    if (loading || harmonyPage || shownKind == 1)
        return;
    if (onEditStart) onEditStart();
    if (shownKind == 2)
        blocks[1].timeAsNote = ! blocks[1].timeAsNote;
    else
        blocks[2].rateAsNote = ! blocks[2].rateAsNote;
    // Comes first because the delay's knob jumps between its note and its free time. The chorus
    // knob keeps its place and is read in the other unit.
    refreshValues();
    refreshControls();
    refreshKnobs();
    if (onChange) onChange();
    if (onEditEnd) onEditEnd();
}

void FxPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void FxPanel::resized()
{
    auto content = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (6).withTrimmedBottom (6);
    const int W = content.getWidth();
    auto row = content.removeFromTop (std::min (content.getHeight(), 26));
    // Both helpers eat the row from the left and stop at its end, so in a narrow panel the later
    // items shrink to nothing instead of overlapping.
    auto take = [&row] (juce::Component& c, int width) {
        c.setBounds (row.removeFromLeft (std::min (width, row.getWidth())));
    };
    auto gap = [&row] (int width) { row.removeFromLeft (std::min (width, row.getWidth())); };
    take (reverbButton, 72);
    gap (6);
    take (delayButton, 64);
    gap (6);
    take (chorusButton, 72);
    gap (6);
    take (harmonizerButton, 92);
    // Taken from the right before the chip is placed, so the chip gives way first. A row of 576
    // holds everything; at 496 the chip gets 108 of its 188.
    onButton.setBounds (row.removeFromRight (std::min (52, row.getWidth())));
    gap (12);
    row.removeFromRight (std::min (6, row.getWidth()));
    chip.setBounds (row.removeFromLeft (std::min (188, row.getWidth())));

    content.removeFromTop (std::min (6, content.getHeight()));
    // The harmony page takes all the space below the top row. The type buttons get empty bounds,
    // and refreshControls has already hidden the knobs.
    if (harmonyPage)
    {
        for (auto& b : typeButtons)
            b.setBounds ({});
        harmonyEditor.setBounds (content);
        return;
    }
    auto typeRow = content.removeFromTop (std::min (content.getHeight(), 26));
    if (shownKind != 1)
    {
        noteButton.setBounds (typeRow.removeFromRight (std::min (56, typeRow.getWidth())));
        typeRow.removeFromRight (std::min (6, typeRow.getWidth()));
    }
    const int c = shownKind == 3 ? 1 : 0;
    const int E = typeRow.getWidth();
    // Three gaps of 6 between four buttons, or two between three for chorus. A chorus row of 434
    // gives (434 + 6 - 18) / 3 = 140.
    const int typeWidth = std::max (40, (E + 6 * c - 18) / (4 - c));
    for (int i = 0; i < 4; ++i)
    {
        auto& b = typeButtons[(size_t) i];
        if (c == 1 && i == 3)
        {
            b.setBounds ({});
            continue;
        }
        // The last chorus button takes what remains, which absorbs the rounding: 142 in a row of
        // 434.
        if (c == 1 && i == 2)
            b.setBounds (typeRow);
        else
            b.setBounds (typeRow.removeFromLeft (std::min (typeWidth, typeRow.getWidth())));
        typeRow.removeFromLeft (std::min (6, typeRow.getWidth()));
    }

    content.removeFromTop (std::min (8, content.getHeight()));
    if (shownKind == 1)
    {
        CompKnob* order[] = { &knobA, &knobB, &extraKnobs[0], &extraKnobs[1], &extraKnobs[2], &extraKnobs[3], &extraKnobs[4], &mixKnob };
        // From 512 upward the eight reverb knobs share one row: a content width of 496 less seven
        // gaps of 8 gives 55 each. Below that they form two rows of four, 90 wide in a panel of
        // 400. Dry/Wet stays last in both.
        if (getWidth() >= 512)
        {
            const int kw = std::max ((W - 56) / 8, 0);
            for (int i = 0; i < 8; ++i)
                order[i]->setBounds (content.getX() + i * (kw + 8), content.getY(), kw, content.getHeight());
        }
        else
        {
            const int kw = std::max ((W - 24) / 4, 0);
            const int kh = std::max ((content.getHeight() - 8) / 2, 0);
            for (int i = 0; i < 8; ++i)
                order[i]->setBounds (content.getX() + (i % 4) * (kw + 8), content.getY() + (i / 4) * (kh + 8), kw, kh);
        }
        return;
    }
    for (auto& k : extraKnobs)
        k.setBounds ({});
    // Three knobs with two gaps of 12: a content width of 496 gives 157 each.
    const int kw = std::max ((W - 24) / 3, 0);
    CompKnob* order[] = { &knobA, &knobB, &mixKnob };
    for (int i = 0; i < 3; ++i)
        order[i]->setBounds (content.getX() + i * (kw + 12), content.getY(), kw, content.getHeight());
}
