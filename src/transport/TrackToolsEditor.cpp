// The track tools editor: the strip in the arrange view's top bar that
// edits one tool of one arrangement track (type button, up to eight option
// buttons, up to five knobs).

#include "transport/ArrangeView.h"
#include "transport/TrackToolsText.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    using TextForm = juce::String (*) (float);

    // One knob's setup as syncEditor() applies it: the four range values go to setRange, snap goes
    // to setInterval after that, and text becomes the knob's valueText.
    struct ToolKnob
    {
        const char* label;
        float minimum, maximum, step, defaultValue, snap;
        TextForm text;
    };

    // noteValue() multiplies by 11 to pick one of twelve entries, so 6/11 lands on entry 6.
    constexpr float delayQuarter = 6.0f / 11.0f;   // the "1/4" note value

    // The knobs of a tool as shown for the model's state.
    std::vector<ToolKnob> toolKnobs (int kind, int fxBlock, int glitchKind)
    {
        using TrackToolsText::frequency, TrackToolsText::signedDb, TrackToolsText::signedMs, TrackToolsText::twoDecimals,
            TrackToolsText::plainDb, TrackToolsText::ratio, TrackToolsText::gateLevel, TrackToolsText::time,
            TrackToolsText::noteValue, TrackToolsText::percent, TrackToolsText::patternName, TrackToolsText::rateName,
            TrackToolsText::integer;
        switch (kind)
        {
            case ArrangeToolKind::eq:
                // The Hz knob works on a 0..1 logarithmic position; its default 0.56632334 is 1000
                // Hz, as 20 * 1000^0.56632334 shows.
                return { { "Hz", 0.0f, 1.0f, 0.01f, 0.56632334f, 0.0f, frequency },
                         { "Gain", -12.0f, 12.0f, 0.1f, 0.0f, 0.01f, signedDb },
                         { "Q", 0.1f, 10.0f, 0.1f, 0.7f, 0.0f, twoDecimals } };
            case ArrangeToolKind::fx:
            {
                // Block 1 is the delay, 2 and above the chorus, and the rest the reverb.
                // shownFxBlock() sorts out-of-range numbers the same way, so labels and values
                // belong to the same block.
                const bool delay = fxBlock == 1, chorus = fxBlock >= 2;
                return { { "Dry/Wet", 0.0f, 1.0f, 0.01f, 0.28f, 0.0f, percent },
                         { delay ? "Time" : chorus ? "Rate" : "Size", 0.0f, 1.0f, 0.01f, delay ? delayQuarter : 0.55f, 0.0f,
                           delay ? noteValue : percent },
                         { delay ? "Repeat" : chorus ? "Depth" : "Tone", 0.0f, 1.0f, 0.01f, 0.35f, 0.0f, percent } };
            }
            case ArrangeToolKind::glitch:
            {
                // glitchKind is the option's index plus one, so 2 is "Rev", which has no knobs.
                if (glitchKind == 2)
                    return {};
                const bool gate = glitchKind == 4, crush = glitchKind == 3;
                return { { gate ? "Threshold" : crush ? "Bits" : "Size", 0.0f, 1.0f, 0.01f, gate ? 0.5f : 0.2f, 0.0f,
                           gate ? gateLevel : percent },
                         { gate ? "Release" : crush ? "Rate" : "Dry/Wet", 0.0f, 1.0f, 0.01f, gate ? 0.5f : 0.7f, 0.0f,
                           gate ? time : percent } };
            }
            case ArrangeToolKind::comp:
                return { { "Thresh", -48.0f, 0.0f, 0.1f, -18.0f, 0.01f, signedDb },
                         { "Ratio", 1.0f, 20.0f, 0.1f, 4.0f, 0.0f, ratio },
                         { "Attack", 0.2f, 80.0f, 0.5f, 12.0f, 0.01f, signedMs },
                         { "Release", 10.0f, 500.0f, 1.0f, 140.0f, 0.01f, signedMs },
                         { "Gain", 0.0f, 24.0f, 0.1f, 0.0f, 0.0f, plainDb } };
            case ArrangeToolKind::limit:
                return { { "Thresh", -24.0f, 0.0f, 0.1f, -3.0f, 0.01f, signedDb },
                         { "Release", 10.0f, 500.0f, 1.0f, 80.0f, 0.01f, signedMs },
                         { "Ceiling", -12.0f, 0.0f, 0.1f, -0.3f, 0.01f, signedDb } };
            case ArrangeToolKind::drive:
                return { { "Drive", 0.0f, 1.0f, 0.01f, 0.35f, 0.0f, percent },
                         { "Filter", 0.0f, 1.0f, 0.01f, 0.75f, 0.0f, percent },
                         { "Dry/Wet", 0.0f, 1.0f, 0.01f, 0.8f, 0.0f, percent } };
            // Any other kind is taken as the arp, as in the default case of syncEditor().
            default:
                return { { "Pattern", 0.0f, 7.0f, 1.0f, 0.0f, 0.0f, patternName },
                         { "Rate", 0.0f, 5.0f, 1.0f, 2.0f, 0.0f, rateName },
                         { "Octaves", 1.0f, 4.0f, 1.0f, 2.0f, 0.0f, integer },
                         { "Gate", 0.15f, 1.0f, 0.01f, 0.7f, 0.0f, percent } };
        }
    }

    // The position of a label here is the index that pickToolOption() receives, so reordering the
    // labels means changing the cases there and the lit states in syncEditor().
    std::vector<const char*> toolOptions (int kind)
    {
        switch (kind)
        {
            case ArrangeToolKind::eq:     return { "1", "2", "3", "4", "5", "6", "7", "8" };
            case ArrangeToolKind::fx:     return { "Revb", "Delay", "Chor" };
            case ArrangeToolKind::glitch: return { "Stut", "Rev", "Crush", "Gate" };
            default:                      return {};
        }
    }

    // Returns a reference into the track's own tools, so what pickToolOption() writes through it
    // changes the model.
    FxBlock& shownFxBlock (ArrangeTrackTools& t, int block)
    {
        const int b = std::clamp (block, 0, 2);
        return b == 1 ? t.fx.delay : b == 2 ? t.fx.chorus : t.fx.reverb;
    }

    // The knob position of a frequency on the 20 Hz .. 20 kHz scale.
    float frequencyPosition (float hz)
    {
        // The inverse of TrackToolsText::frequency(). The divisor is ln 1000, the span from 20 Hz
        // to 20 kHz: 200 Hz gives ln 10 / ln 1000, a third of the way. A frequency that is not
        // finite reads as 1000 Hz.
        const double f = std::isfinite (hz) ? std::clamp ((double) hz, 20.0, 20000.0) : 1000.0;
        return (float) std::clamp (std::log (f / 20.0) / 6.907755278982137, 0.0, 1.0);
    }
}

// Gathers the selections that decide which widgets the strip shows and how they are set up.
// syncEditor() compares the result with the stored key and rebuilds the strip only on a
// difference; something new that changes labels, ranges or visibility must join the key, or the
// strip keeps its old form.
ArrangeView::EditorLayoutKey ArrangeView::layoutKeyOf (const ArrangeState& model)
{
    EditorLayoutKey key;
    const int track = model.arrangeSelectedTrack;
    if (model.arrangeSelectedTool < 0 || track < 0 || track >= numLanes)
    {
        // A kind of -1 stands for no tool, whether the tool or the track is out of range.
        key.kind = -1;
        return key;
    }
    const auto& tools = model.arrangeTools[(size_t) track];
    key.kind = model.arrangeSelectedTool;
    key.track = track;
    key.point = model.arrangeSelectedEqPoint;
    key.block = model.arrangeSelectedFxBlock;
    key.glitchKind = tools.glitchKind;
    key.pattern = tools.arp.pattern;
    key.rate = tools.arp.rate;
    return key;
}

// Wires the widgets once and adds them hidden; syncEditor() later decides which of them show.
void ArrangeView::setUpEditorWidgets()
{
    for (auto* b : { &typeButton, &optionButtons[0], &optionButtons[1], &optionButtons[2], &optionButtons[3],
                     &optionButtons[4], &optionButtons[5], &optionButtons[6], &optionButtons[7] })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff3a4048));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
        b->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
        // A click here must not take the keyboard focus from the component that has it.
        b->setMouseClickGrabsKeyboardFocus (false);
        b->setWantsKeyboardFocus (false);
        addChildComponent (*b);
    }
    typeButton.onClick = [this] { cycleEqType(); };
    // i is captured by value, so each button keeps its own index after the loop has ended.
    for (int i = 0; i < (int) optionButtons.size(); ++i)
        optionButtons[(size_t) i].onClick = [this, i] { pickToolOption (i); };
    for (int k = 0; k < (int) knobs.size(); ++k)
    {
        auto& knob = knobs[(size_t) k];
        knob.onChange = [this, k] (float value)
        {
            // syncEditor() holds editorUpdating while it sets up the knobs, so a change reported
            // during that time is not written back into the model as if the user had made it.
            if (! editorUpdating)
                owner.setArrangeToolValue (k, value);
        };
        knob.onDragEnd = [this]
        {
            // Values go to the owner throughout the drag, and the commit comes once at its end.
            if (! editorUpdating)
                owner.commitArrangeTools();
        };
        addChildComponent (knob);
    }
}

// Brings the strip in line with the model in two stages: the widgets are set up again only when
// the layout key differs, while values and lit buttons are passed on at every call.
void ArrangeView::syncEditor()
{
    const int kind = owner.arrangeSelectedTool;
    const int track = owner.arrangeSelectedTrack;
    if (kind < 0 || track < 0 || track >= numLanes)
    {
        // Hides the widgets once; while the stored kind stays -1, further calls have nothing to
        // do.
        if (editorLayoutKey.kind != -1)
        {
            typeButton.setVisible (false);
            for (auto& b : optionButtons)
                b.setVisible (false);
            for (auto& k : knobs)
                k.setVisible (false);
            // The key must be stored before layoutEditor() runs, as its negative kind is what
            // makes that method empty the bounds.
            editorLayoutKey = layoutKeyOf (owner);
            layoutEditor();
        }
        return;
    }

    auto& tools = owner.arrangeTools[(size_t) track];
    const auto key = layoutKeyOf (owner);
    if (! (key == editorLayoutKey))
    {
        editorLayoutKey = key;
        editorUpdating = true;
        // All knobs are reset first, since tools use different numbers of them: going from the
        // compressor's five to the EQ's three must leave the last two hidden. The old interval is
        // also cleared before a new range is set.
        for (auto& knob : knobs)
        {
            knob.setVisible (false);
            knob.setInterval (0.0f);
            knob.valueText = nullptr;
        }
        typeButton.setVisible (false);
        for (auto& b : optionButtons)
            b.setVisible (false);

        const auto shownKnobs = toolKnobs (kind, owner.arrangeSelectedFxBlock, tools.glitchKind);
        // Both limits are needed: the tool may have fewer knobs than the strip, and the strip's
        // array must not be overrun if a tool gets more.
        for (size_t k = 0; k < shownKnobs.size() && k < knobs.size(); ++k)
        {
            const auto& shown = shownKnobs[k];
            auto& knob = knobs[k];
            knob.setLabel (shown.label);
            knob.setRange (shown.minimum, shown.maximum, shown.step, shown.defaultValue);
            knob.setInterval (shown.snap);
            knob.valueText = shown.text;
            knob.setVisible (true);
        }
        typeButton.setVisible (kind == ArrangeToolKind::eq);
        const auto options = toolOptions (kind);
        for (size_t i = 0; i < options.size() && i < optionButtons.size(); ++i)
        {
            optionButtons[i].setButtonText (options[i]);
            optionButtons[i].setVisible (true);
        }
        editorUpdating = false;
        resized();
    }

    // Values, without notifications; knobs ignore changes of 5e-5 or less and
    // buttons keep an unchanged state, so an idle strip repaints nothing.
    editorUpdating = true;
    // Lights the first count option buttons by the given test, without notifications, so showing
    // the state does not act like a click.
    const auto setOptions = [this] (int count, auto&& isOn)
    {
        for (int i = 0; i < count && i < (int) optionButtons.size(); ++i)
            optionButtons[(size_t) i].setToggleState (isOn (i), juce::dontSendNotification);
    };
    // The knob numbers in each case follow the order of the lists in toolKnobs(); a knob moved
    // there must move here too.
    switch (kind)
    {
        case ArrangeToolKind::eq:
        {
            const auto& point = tools.eqPoints[(size_t) std::clamp (owner.arrangeSelectedEqPoint, 0, 7)];
            typeButton.setButtonText (TrackToolsText::eqTypeName (point.shape));
            setOptions (8, [&tools] (int i) { return tools.eqPoints[(size_t) i].on; });
            // The model stores hertz, while the knob takes a 0..1 position.
            knobs[0].setValue (frequencyPosition (point.freq), false);
            knobs[1].setValue (point.gain, false);
            knobs[2].setValue (point.q, false);
            break;
        }
        case ArrangeToolKind::fx:
        {
            // The buttons show the on state of all three blocks, but the knobs show just the
            // selected one, so a lit block need not be the one being edited.
            setOptions (3, [&tools] (int i) { return (i == 0 ? tools.fx.reverb : i == 1 ? tools.fx.delay : tools.fx.chorus).on; });
            const auto& block = shownFxBlock (tools, owner.arrangeSelectedFxBlock);
            knobs[0].setValue (block.mix, false);
            knobs[1].setValue (block.a, false);
            knobs[2].setValue (block.b, false);
            break;
        }
        case ArrangeToolKind::glitch:
            // At most one button is lit, as the model holds a single kind; none is while the
            // glitch is off.
            setOptions (4, [&tools] (int i) { return tools.glitchOn && tools.glitchKind == i + 1; });
            knobs[0].setValue (tools.glitchA, false);
            knobs[1].setValue (tools.glitchB, false);
            break;
        case ArrangeToolKind::comp:
            knobs[0].setValue (tools.compThreshold, false);
            knobs[1].setValue (tools.compRatio, false);
            knobs[2].setValue (tools.compAttack, false);
            knobs[3].setValue (tools.compRelease, false);
            knobs[4].setValue (tools.compMakeup, false);
            break;
        case ArrangeToolKind::limit:
            knobs[0].setValue (tools.limitThreshold, false);
            knobs[1].setValue (tools.limitRelease, false);
            knobs[2].setValue (tools.limitCeiling, false);
            break;
        case ArrangeToolKind::drive:
            knobs[0].setValue (tools.driveAmount, false);
            knobs[1].setValue (tools.driveFilter, false);
            knobs[2].setValue (tools.driveMix, false);
            break;
        default:
            // The arp's whole-number settings share the float knobs, whose step and text forms
            // turn them back into names or integers.
            knobs[0].setValue ((float) tools.arp.pattern, false);
            knobs[1].setValue ((float) tools.arp.rate, false);
            knobs[2].setValue ((float) tools.arp.octaves, false);
            knobs[3].setValue (tools.arp.gate, false);
            break;
    }
    editorUpdating = false;
}

// Acts on a click on an option button. For the EQ and the effects, a click on the selected option
// turns it off if it is on; any other click selects the option and turns it on. So an option that
// is lit but not selected takes two clicks to turn off: the first only selects it.
void ArrangeView::pickToolOption (int index)
{
    const int track = owner.arrangeSelectedTrack;
    if (track < 0 || track >= numLanes)
        return;
    auto& tools = owner.arrangeTools[(size_t) track];
    switch (owner.arrangeSelectedTool)
    {
        case ArrangeToolKind::eq:
        {
            if (index < 0 || index > 7)
                return;
            auto& point = tools.eqPoints[(size_t) index];
            // Turning a point off leaves it selected and leaves eqOn alone, so its knobs stay
            // shown and another click brings it back.
            if (index == owner.arrangeSelectedEqPoint && point.on)
                point.on = false;
            else
            {
                owner.arrangeSelectedEqPoint = index;
                point.on = true;
                tools.eqOn = true;
            }
            break;
        }
        case ArrangeToolKind::fx:
        {
            if (index < 0 || index > 2)
                return;
            auto& block = shownFxBlock (tools, index);
            if (index == owner.arrangeSelectedFxBlock && block.on)
                block.on = false;
            else
            {
                owner.arrangeSelectedFxBlock = index;
                block.on = true;
                // A block turned on with hardly any wet signal would seem to do nothing, so it
                // gets the knob's default mix. The negated test also catches a NaN.
                if (! (block.mix > 0.001f))
                    block.mix = 0.28f;
            }
            // The effect's main switch is derived from its blocks, so it goes off with the last of
            // them.
            tools.fx.on = tools.fx.reverb.on || tools.fx.delay.on || tools.fx.chorus.on;
            break;
        }
        case ArrangeToolKind::glitch:
            if (index < 0 || index > 3)
                return;
            // Picking another kind replaces the current one. Switching off keeps glitchKind, so
            // the same knobs stay shown.
            if (tools.glitchOn && tools.glitchKind == index + 1)
                tools.glitchOn = false;
            else
            {
                tools.glitchOn = true;
                tools.glitchKind = index + 1;
            }
            break;
        // Tools without option buttons leave here, before anything is refreshed or saved.
        default:
            return;
    }
    afterToolEdit();
}

void ArrangeView::cycleEqType()
{
    const int track = owner.arrangeSelectedTrack;
    if (owner.arrangeSelectedTool != ArrangeToolKind::eq || track < 0 || track >= numLanes)
        return;
    auto& tools = owner.arrangeTools[(size_t) track];
    auto& point = tools.eqPoints[(size_t) std::clamp (owner.arrangeSelectedEqPoint, 0, 7)];
    // The clamp comes before the step, so a shape out of range still leads to a valid one: 5 wraps
    // to 0, 9 is held to 5 and also becomes 0, and -3 becomes 1.
    point.shape = (std::clamp (point.shape, 0, 5) + 1) % 6;
    point.on = true;
    tools.eqOn = true;
    afterToolEdit();
}

// The shared end of each edit made with the buttons; the model must already be changed when it is
// called. syncEditor() lays the strip out only when the layout key differs, so resized() and
// repaint() are called here in any case.
void ArrangeView::afterToolEdit()
{
    owner.refreshArrangePlayback();
    owner.saveArrangement();
    syncEditor();
    resized();
    repaint();
}

// Places the buttons in a row at y 34 and the knobs in a row at y 58. It reads the widgets'
// visibility and the stored key, so syncEditor() must have set both before. Hidden widgets get
// empty bounds.
void ArrangeView::layoutEditor()
{
    const int w = getWidth();
    if (! toolShown() || editorLayoutKey.kind < 0)
    {
        typeButton.setBounds ({});
        for (auto& b : optionButtons)
            b.setBounds ({});
        for (auto& k : knobs)
            k.setBounds ({});
        return;
    }
    const int lw = std::max (w - 16, 0);
    // The first 150 pixels of the button row are kept free for the title; a narrower strip gives
    // it all there is.
    const int title = std::min (lw, 150);
    int x = 8 + title;
    int left = lw - title;
    // Hands out the button row from left to right and cuts a request to what is left, so late
    // buttons shrink to nothing instead of running over the edge. The full EQ row needs 78 + 4 + 8
    // * 46 + 7 * 4 = 478 pixels after the title, which a width of 644 just provides.
    const auto take = [&x, &left] (int width)
    {
        const int used = std::clamp (width, 0, std::max (left, 0));
        const int at = x;
        x += used;
        left -= used;
        return juce::Rectangle<int> (at, 34, used, 22);
    };
    if (typeButton.isVisible())
    {
        typeButton.setBounds (take (78));
        take (4);
    }
    else
        typeButton.setBounds ({});
    int visibleOptions = 0;
    for (auto& b : optionButtons)
        visibleOptions += b.isVisible() ? 1 : 0;
    int placed = 0;
    for (auto& b : optionButtons)
    {
        if (! b.isVisible())
        {
            b.setBounds ({});
            continue;
        }
        b.setBounds (take (46));
        // A gap goes between buttons but not after the last, which is why the visible ones are
        // counted first.
        if (++placed < visibleOptions)
            take (4);
    }

    int shown = 0;
    for (auto& k : knobs)
        shown += k.isVisible() ? 1 : 0;
    // n knobs share the width with n - 1 gaps of 8, hence the + 8. With lw = 584 and three knobs,
    // each gets 568 / 3 = 189 pixels, and the pixel lost in the division stays free at the right.
    const int width = shown > 0 ? std::max ((lw - 8 * shown + 8) / shown, 0) : 0;
    int knobX = 8;
    for (auto& k : knobs)
    {
        if (! k.isVisible())
        {
            k.setBounds ({});
            continue;
        }
        k.setBounds (knobX, 58, width, 80);
        knobX += width + 8;
    }
}
