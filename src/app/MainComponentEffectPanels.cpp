// The main component's share of the EQ, Color and Dynamics devices: loading
// each panel from its slot's target, and the edit start, apply, report and
// playing-clip hand-over steps of each.
#include "app/MainComponent.h"
#include "clips/ClipExportRequest.h"
#include "clips/ClipSound.h"
#include "effects/DrivePanel.h"
#include "effects/DynamicsPanel.h"
#include "effects/EqPanel.h"

#include <utility>

namespace
{
    // The EQ's index in effectRoutes and the target helpers. deviceUnsent takes a different
    // numbering, in which the EQ is 1.
    constexpr int eqSlot = 0;

    // Reduces a slope to 12, 24 or 96 by rounding down, with 12 as the least: 48 gives 24, 95
    // gives 24 and 6 gives 12.
    int snapSlope (int slope) { return slope >= 96 ? 96 : (slope >= 24 ? 24 : 12); }

    bool anyOn (const EqPointArray& points)
    {
        for (const auto& p : points)
            if (p.on)
                return true;
        return false;
    }

    // The caller must have checked the row already, since this looks at the clip's state and not
    // at its index.
    bool usable (const Clip& clip) { return clip.hasAudio() && clip.status != "capturing"; }
}

// ---- EQ -------------------------------------------------------------------------

void MainComponent::loadEqPanel()
{
    if (eqPanel == nullptr)
        return;
    // Raised while the panel is filled, so that changes the setters report back are not taken for
    // edits: applyEqEdit returns at once while it is set.
    eqLoading = true;
    const int bus = effectRoutes[eqSlot].bus;
    // Buses 0 to 6 have a rack of their own. Any other value means the slot follows a clip, and if
    // there is no usable clip the panel is shown disabled with its default points.
    if (bus >= 0 && bus <= 6)
    {
        const auto& rack = busRacks[bus];
        eqPanel->setClipCuts (1, true, rack.eqOn, 0.0f, 0.0f);
        eqPanel->setPoints (rack.eqOn, rack.eqPoints, true);
    }
    else if (const int row = effectTargetClip (eqSlot); row >= 0 && usable (clips[(size_t) row]))
    {
        const auto& clip = clips[(size_t) row];
        auto points = MainHelpers::clipEqPoints (clip);
        // Changes the local copy of the points, so the clip keeps its stored slopes until an edit
        // writes the panel's points back.
        for (auto& p : points)
            p.slope = snapSlope (p.slope);
        eqPanel->setClipCuts (clip.eqCurve, true, clip.eqOn, clip.eqLow, clip.eqHigh);
        // The panel shows the EQ as on just when the clip's flag is set and at least one point is
        // on. pushClipEq uses the same test for the engine.
        eqPanel->setPoints (clip.eqOn && anyOn (points), points, true);
    }
    else
    {
        eqPanel->setClipCuts (1, false, false, 0.0f, 0.0f);
        eqPanel->setPoints (false, EqPanel::defaultPanelPoints(), false);
    }
    eqLoading = false;
}

// Clip edit steps are for clips, so a slot routed to a bus returns here. The loading flag is
// passed along so that filling the panel can be told from an edit by the user.
void MainComponent::beginEqClipEdit()
{
    if (effectRoutes[eqSlot].bus >= 0)
        return;
    beginEffectClipEdit (eqSlot, eqLoading);
}

void MainComponent::applyEqEdit()
{
    if (eqLoading || eqPanel == nullptr)
        return;
    const auto& panel = *eqPanel;
    const int bus = effectRoutes[eqSlot].bus;
    if (bus >= 0 && bus <= 6)
    {
        // The EQ has no separate switch in this path: it is on as long as any point is on, and the
        // points are stored either way.
        busRacks[bus].eqOn = panel.anyPointOn();
        busRacks[bus].eqPoints = panel.keptPoints();
        pushBusRack (bus, false);
        return;
    }
    auto* clip = editableEffectClip (eqSlot);
    if (clip == nullptr)
        return;
    // The cut filters go back exactly as they were loaded.
    clip->eqLow = panel.clipLowCut;
    clip->eqHigh = panel.clipHighCut;
    clip->eqCurve = juce::jlimit (0, 2, panel.clipRolloff);
    clip->eqOn = panel.anyPointOn();
    const auto kept = panel.keptPoints();
    // The clip keeps its points as eight parallel arrays, one for each property, so the same index
    // must be used in all of them.
    for (size_t i = 0; i < 8; ++i)
    {
        const auto& p = kept[i];
        clip->eqPointOn[i] = p.on;
        clip->eqPointType[i] = p.shape;
        clip->eqPointHz[i] = p.freq;
        clip->eqPointDb[i] = p.gain;
        clip->eqPointQ[i] = p.q;
        clip->eqPointSlope[i] = p.slope;
    }
    const int row = effectTargetClip (eqSlot);
    // The engine hears about the edit when the clip is the one playing, or when deviceUnsent does
    // not hold the EQ back. Otherwise the change just stays in the clip.
    if (row == playingRow || ! deviceUnsent (1))
    {
        // Both frequencies are sent as 0, not as the clip's eqLow and eqHigh: those stored cuts
        // act when the clip is saved or cropped, and playback uses the points.
        engine.setClipCutFilters (1, false, 0.0f, 0.0f);
        pushClipEq (false);
    }
}

void MainComponent::reportEq()
{
    const bool on = eqPanel != nullptr && eqPanel->anyPointOn();
    reportEffectEdit (eqSlot, "EQ", on, [] (const Clip& clip)
    {
        if (! clip.eqOn)
            return juce::String ("EQ off. The settings stay on this clip.");
        // The low and high cuts among the points that are on, by name and
        // frequency; the other points counted.
        juce::StringArray cuts;
        // Counts the points that are on but are neither a low cut (shape 2) nor a high cut (shape
        // 3).
        int others = 0;
        for (const auto& p : MainHelpers::clipEqPoints (clip))
        {
            if (! p.on)
                continue;
            if (p.shape == 2 || p.shape == 3)
                cuts.add ((p.shape == 2 ? "low cut " : "high cut ") + EqPanel::formatHz (p.freq));
            else
                ++others;
        }
        juce::StringArray sentences;
        if (! cuts.isEmpty())
        {
            const auto list = cuts.joinIntoString (", ");
            // The names in the list start in lower case, so just the first letter of the sentence
            // is raised: "low cut X, high cut Y" becomes "Low cut X, high cut Y."
            sentences.add (list.substring (0, 1).toUpperCase() + list.substring (1) + ".");
        }
        // The word "more" appears just after a list of cuts. Two other points read "2 more filter
        // points on." after cuts, and a single point without cuts reads "1 filter point on."
        if (others > 0)
            sentences.add (juce::String (others) + (cuts.isEmpty() ? "" : " more")
                           + (others == 1 ? " filter point on." : " filter points on."));
        // The clip's own stored cut filters, which act when it is saved or cropped.
        const juce::String rolloff = clip.eqCurve <= 0 ? "Gentle" : (clip.eqCurve == 1 ? "Smooth" : "Steep");
        // A stored low cut counts from 20 Hz up and a high cut from 1000 Hz up; smaller values,
        // such as 0, mean that side has no cut and is left out of the text.
        const bool low = clip.eqLow >= 20.0f, high = clip.eqHigh >= 1000.0f;
        if (low && high)
            sentences.add (rolloff + " rolloff from " + EqPanel::formatHz (clip.eqLow) + " to " + EqPanel::formatHz (clip.eqHigh) + ".");
        else if (low)
            sentences.add (rolloff + " low cut at " + EqPanel::formatHz (clip.eqLow) + ".");
        else if (high)
            sentences.add (rolloff + " high cut at " + EqPanel::formatHz (clip.eqHigh) + ".");
        return sentences.isEmpty() ? juce::String ("EQ on.") : sentences.joinIntoString (" ");
    });
}

// Reads the playing clip, which need not be the one the panel shows. With no valid playing row it
// sends an EQ that is off, with all its points set to flat values, so nothing of an earlier clip
// stays in the engine.
void MainComponent::pushClipEq (bool reset)
{
    EqDeviceSettings eq;
    if (playingRow >= 0 && playingRow < (int) clips.size())
    {
        eq.points = MainHelpers::clipEqPoints (clips[(size_t) playingRow]);
        eq.on = clips[(size_t) playingRow].eqOn && anyOn (eq.points);
    }
    else
    {
        for (auto& p : eq.points)
            p = EqPoint { false, 0, 1000.0f, 0.0f, 0.7f, 12 };
        eq.on = false;
    }
    engine.setClipEq (eq, reset);
}

void MainComponent::resetClipCutFilters (bool clear)
{
    engine.setClipCutFilters (1, clear, 0.0f, 0.0f);
}

// ---- Dynamics: compressor, limiter and gate -------------------------------------------

namespace
{
    // Three numberings meet here. The slots index effectRoutes and the target helpers, the codes
    // go to deviceUnsent, and the kinds are values of glitchKind, where 0 is none, 1 to 3 belong
    // to the Glitch and 4 is the gate.
    constexpr int dynamicsSlot = 4;
    constexpr int glitchSlot = 3;
    constexpr int dynamicsCode = 3;
    constexpr int glitchCode = 5;
    constexpr int gateKind = 4;
    constexpr int reverseKind = 2;

    // What the Dynamics button brings back belongs to the target it was
    // switched off on: a clip keeps it in its own fields, the panel keeps a
    // bus's while it shows that bus.
    void loadDynamicsMemory (MainComponent& main)
    {
        auto& panel = *main.dynamicsPanel;
        // Taken first, because the comparison below needs the name of the target now on show.
        panel.target = main.effectTargetText (dynamicsSlot);
        const int bus = main.effectRoutes[dynamicsSlot].bus;
        const int row = main.effectTargetClip (dynamicsSlot);
        if ((bus < 0 || bus > 6) && row >= 0 && row < (int) main.clips.size())
        {
            // Bits 0 to 2 stand for the three remembered units: a dynWasOn of 5, binary 101, marks
            // the first and the third. The de-esser has a separate flag, which keepDynamicsMemory
            // handles.
            const int kept = main.clips[(size_t) row].dynWasOn;
            for (int i = 0; i < 3; ++i)
                panel.rememberedOn[i] = (kept & (1 << i)) != 0;
            panel.rememberedTarget = panel.target;
        }
        else if (panel.rememberedTarget != panel.target)
        {
            // The memory belonged to another target, so it is cleared rather than offered here.
            // When the same bus is loaded again the names match and the memory stays.
            for (auto& on : panel.rememberedOn)
                on = false;
        }
    }

    // After a unit of the clip changed: while a unit is on the clip keeps
    // nothing for the Dynamics button (a compressor coming back brings the
    // de-esser that went off with it); while all are off it keeps what the
    // panel remembers for it.
    void keepDynamicsMemory (const DynamicsPanel& panel, Clip& clip)
    {
        // Read first, because both paths below overwrite dynWasOn.
        const int deEsser = clip.dynWasOn & ClipDevicesOff::deEsser;
        if (panel.anyOn())
        {
            // The de-esser comes back with the compressor alone. If just the limiter or the gate
            // is switched on, deEssOn stays as it is and the note about it is dropped with the
            // rest.
            if (deEsser != 0 && panel.compPanel != nullptr && panel.compPanel->on)
                clip.deEssOn = true;
            clip.dynWasOn = 0;
            return;
        }
        // Starts again from the de-esser's bit and adds the remembered units: the first and third
        // give 1 + 4 = 5. If the panel's memory belongs to another target nothing is added, so one
        // clip does not take over another's units.
        clip.dynWasOn = deEsser;
        if (panel.rememberedTarget == panel.target)
            for (int i = 0; i < 3; ++i)
                clip.dynWasOn |= panel.rememberedOn[i] ? 1 << i : 0;
    }

    // The compressor's or limiter's apply: a bus rack is written and pushed;
    // a clip is written and, when it plays or the device is sent, pushed with
    // a reset when its on flag changed.
    template <typename Write, typename IsOn, typename Push>
    void applyDynamicsUnit (MainComponent& main, Write write, IsOn isOn, Push push)
    {
        const int bus = main.effectRoutes[dynamicsSlot].bus;
        if (bus >= 0 && bus <= 6)
        {
            // write is called with a bus rack here and with a clip further down, so it has to be a
            // generic lambda and both types need the same field names.
            write (main.busRacks[bus]);
            main.pushBusRack (bus, false);
            return;
        }
        auto* clip = main.editableEffectClip (dynamicsSlot);
        if (clip == nullptr)
            return;
        // Taken before write replaces the flag. Comparing it afterwards tells push whether the
        // unit was switched, so moving a knob alone asks for no reset.
        const bool wasOn = isOn (*clip);
        write (*clip);
        keepDynamicsMemory (*main.dynamicsPanel, *clip);
        if (main.effectTargetClip (dynamicsSlot) == main.playingRow || ! main.deviceUnsent (dynamicsCode))
            push (wasOn != isOn (*clip));
    }
}

void MainComponent::loadCompPanel()
{
    if (dynamicsPanel == nullptr || dynamicsPanel->compPanel == nullptr)
        return;
    auto& page = *dynamicsPanel->compPanel;
    // Makes applyCompEdit and applyLimitEdit ignore changes the page reports while it is being
    // filled.
    dynamicsLoading = true;
    // The memory for the Dynamics button is loaded here and in neither the limiter's nor the
    // gate's loader, so this one has to run when the target changes.
    loadDynamicsMemory (*this);
    const int bus = effectRoutes[dynamicsSlot].bus;
    if (bus >= 0 && bus <= 6)
    {
        const auto& r = busRacks[bus];
        page.setValues (true, r.compOn, r.compThreshold, r.compRatio, r.compAttack, r.compRelease, r.compMakeup);
    }
    else if (const int row = effectTargetClip (dynamicsSlot); row >= 0 && usable (clips[(size_t) row]))
    {
        const auto& c = clips[(size_t) row];
        page.setValues (true, c.compOn, c.compThreshold, c.compRatio, c.compAttack, c.compRelease, c.compMakeup);
    }
    else
    {
        // With no target the page is disabled and off, at fixed starting values.
        page.setValues (false, false, -18.0f, 4.0f, 12.0f, 140.0f, 0.0f);
    }
    dynamicsLoading = false;
    dynamicsPanel->refreshButtons();
}

// Shares dynamicsLoading with the compressor page, so while either page is being filled the edits
// of both are ignored. The target is chosen as in loadCompPanel: bus rack, usable clip, or a
// disabled page.
void MainComponent::loadLimitPanel()
{
    if (dynamicsPanel == nullptr || dynamicsPanel->limitPanel == nullptr)
        return;
    auto& page = *dynamicsPanel->limitPanel;
    dynamicsLoading = true;
    const int bus = effectRoutes[dynamicsSlot].bus;
    if (bus >= 0 && bus <= 6)
    {
        const auto& r = busRacks[bus];
        page.setValues (true, r.limitOn, r.limitThreshold, r.limitRelease, r.limitCeiling, r.limitGain);
    }
    else if (const int row = effectTargetClip (dynamicsSlot); row >= 0 && usable (clips[(size_t) row]))
    {
        const auto& c = clips[(size_t) row];
        page.setValues (true, c.limitOn, c.limitThreshold, c.limitRelease, c.limitCeiling, c.limitGain);
    }
    else
    {
        page.setValues (false, false, -3.0f, 80.0f, -0.3f, 0.0f);
    }
    dynamicsLoading = false;
    dynamicsPanel->refreshButtons();
}

void MainComponent::loadGatePanel()
{
    if (dynamicsPanel == nullptr)
        return;
    auto& panel = *dynamicsPanel;
    // The gate lives in the target's glitch fields, so it uses the Glitch's loading flag and not
    // the one the compressor and limiter share.
    glitchLoading = true;
    // glitchA is the threshold, glitchB the release and glitchC the attack, while setGateValues
    // takes the attack before the release. That is why c comes before b in the call; applyGateEdit
    // writes the fields in the same sense.
    const auto load = [&panel] (bool enabled, int kind, bool glitchOn, float a, float b, float c)
    {
        // A running Glitch of kind 2 has glitchOn set too, so the kind is tested as well; without
        // that the gate would show as on.
        const bool on = enabled && glitchOn && kind == gateKind;
        // The knobs show the target's own gate: its record unless another
        // glitch holds it, where the gate's defaults stand; with no target
        // they stay as they are.
        if (enabled && (kind == gateKind || kind == 0))
            panel.setGateValues (true, on, a, c, b);
        else if (enabled)
            panel.setGateValues (true, false, panel.gateThreshold.getDefault(), panel.gateAttack.getDefault(),
                                 panel.gateRelease.getDefault());
        else
            panel.setGateValues (false, false, panel.gateThreshold.getValue(), panel.gateAttack.getValue(),
                                 panel.gateRelease.getValue());
    };
    const int bus = effectRoutes[dynamicsSlot].bus;
    if (bus >= 0 && bus <= 6)
    {
        const auto& r = busRacks[bus];
        load (true, r.glitchKind, r.glitchOn, r.glitchA, r.glitchB, r.glitchC);
    }
    else if (const int row = effectTargetClip (dynamicsSlot); row >= 0 && usable (clips[(size_t) row]))
    {
        const auto& c = clips[(size_t) row];
        load (true, c.glitchKind, c.glitchOn, c.glitchA, c.glitchB, c.glitchC);
    }
    else
    {
        // The zeros are not shown: with enabled false, load keeps the values the knobs already
        // have.
        load (false, 0, false, 0.0f, 0.0f, 0.0f);
    }
    glitchLoading = false;
}

void MainComponent::beginCompClipEdit() { beginEffectClipEdit (dynamicsSlot, dynamicsLoading); }
void MainComponent::beginLimitClipEdit() { beginEffectClipEdit (dynamicsSlot, dynamicsLoading); }
// Clears gateEndedGlitch at the start of an edit, so reportGate mentions a Glitch that this edit
// ended and not an earlier one. While the panel is being filled the flag is left as it is.
void MainComponent::beginGateClipEdit()
{
    if (! glitchLoading)
        gateEndedGlitch = false;
    beginEffectClipEdit (dynamicsSlot, glitchLoading);
}

// forceReset asks the engine to clear the unit even when its on flag stays.
void MainComponent::applyCompEdit (bool forceReset)
{
    // Changes reported while the page is being filled must not be written back to the target.
    if (dynamicsLoading || dynamicsPanel == nullptr || dynamicsPanel->compPanel == nullptr)
        return;
    const auto& page = *dynamicsPanel->compPanel;
    // The first lambda writes to a bus rack or a clip alike, the second reads the clip's on flag
    // before and after, and the third sends the result to the engine.
    applyDynamicsUnit (
        *this,
        [&page] (auto& target)
        {
            target.compOn = page.on;
            target.compThreshold = page.thresh.getValue();
            target.compRatio = page.ratio.getValue();
            target.compAttack = page.attack.getValue();
            target.compRelease = page.release.getValue();
            target.compMakeup = page.gain.getValue();
        },
        [] (const Clip& c) { return c.compOn; },
        [this, forceReset] (bool onChanged) { pushClipDynamics (forceReset || onChanged); });
}

// Takes the same path as applyCompEdit with the limiter's fields. forceReset asks for a reset even
// if the on flag did not change.
void MainComponent::applyLimitEdit (bool forceReset)
{
    if (dynamicsLoading || dynamicsPanel == nullptr || dynamicsPanel->limitPanel == nullptr)
        return;
    const auto& page = *dynamicsPanel->limitPanel;
    applyDynamicsUnit (
        *this,
        [&page] (auto& target)
        {
            target.limitOn = page.on;
            target.limitGain = page.gain.getValue();
            target.limitThreshold = page.thresh.getValue();
            target.limitRelease = page.release.getValue();
            target.limitCeiling = page.ceiling.getValue();
        },
        [] (const Clip& c) { return c.limitOn; },
        [this, forceReset] (bool onChanged) { pushClipLimiter (forceReset || onChanged); });
}

void MainComponent::applyGateEdit()
{
    if (glitchLoading || dynamicsPanel == nullptr)
        return;
    const auto& panel = *dynamicsPanel;
    // Set by write through its reference capture and read afterwards when the clip's unit is
    // pushed. It stays false when neither branch in write applies.
    bool reset = false;
    const auto write = [this, &panel, &reset] (auto& target)
    {
        const bool wasGate = target.glitchKind == gateKind && target.glitchOn;
        if (panel.gateOn)
        {
            // A reset is asked for just when the gate starts. Turning a knob on a running gate
            // leaves its state alone, so the sound is not interrupted.
            reset = ! wasGate;
            // The Gate and the Glitch share one unit: a running Glitch ends here.
            if (target.glitchOn && target.glitchKind >= 1 && target.glitchKind <= 3)
                gateEndedGlitch = true;
            target.glitchKind = gateKind;
            target.glitchOn = true;
            target.glitchA = panel.gateThreshold.getValue();
            target.glitchB = panel.gateRelease.getValue();
            target.glitchC = panel.gateAttack.getValue();
        }
        else if (target.glitchKind == gateKind)
        {
            // Switching off clears the kind and the flag but leaves glitchA to glitchC, so
            // loadGatePanel, which treats kind 0 like the gate, shows the same knob values again.
            // If the gate is off and a Glitch holds the unit, neither branch runs and the Glitch
            // goes on.
            reset = true;
            target.glitchKind = 0;
            target.glitchOn = false;
        }
    };
    const int bus = effectRoutes[dynamicsSlot].bus;
    if (bus >= 0 && bus <= 6)
    {
        write (busRacks[bus]);
        pushBusRack (bus, false);
    }
    else if (auto* clip = editableEffectClip (dynamicsSlot))
    {
        const bool wasReverse = clip->glitchKind == reverseKind && clip->glitchOn;
        write (*clip);
        // Runs after write, once the clip holds the new gate state, so the memory for the Dynamics
        // button follows each edit.
        keepDynamicsMemory (panel, *clip);
        if ((effectTargetClip (dynamicsSlot) == playingRow || ! deviceUnsent (glitchCode)) && ! wasReverse)
            pushClipGlitch (reset);
    }
    else
    {
        // Nothing was written, so there is no reason to reload the Glitch panel.
        return;
    }
    // The edit may have taken the unit from the Glitch or freed it. If the Glitch panel shows the
    // same target it is loaded again, or it would go on showing the old state.
    if (sameEffectTarget (dynamicsSlot, glitchSlot))
        loadGlitchPanel();
}

// The text is built from the clip's stored values, with two decimals: a threshold of -18 and a
// ratio of 4 read "Compressor at -18.00 dB, 4.00:1."
void MainComponent::reportCompressor()
{
    const bool on = dynamicsPanel != nullptr && dynamicsPanel->compPanel != nullptr && dynamicsPanel->compPanel->on;
    reportEffectEdit (dynamicsSlot, "Compressor", on, [] (const Clip& c)
    {
        if (! c.compOn)
            return juce::String ("Compressor off.");
        return "Compressor at " + juce::String (c.compThreshold, 2) + " dB, " + juce::String (c.compRatio, 2) + ":1.";
    });
}

// The gain is mentioned just above 0.01 dB. A threshold of -3 with a gain of 2.5 reads "Limiter at
// -3.00 dB, pushed +2.5 dB."; with no gain the sentence ends after the threshold.
void MainComponent::reportLimiter()
{
    const bool on = dynamicsPanel != nullptr && dynamicsPanel->limitPanel != nullptr && dynamicsPanel->limitPanel->on;
    reportEffectEdit (dynamicsSlot, "Limiter", on, [] (const Clip& c)
    {
        if (! c.limitOn)
            return juce::String ("Limiter off.");
        auto text = "Limiter at " + juce::String (c.limitThreshold, 2) + " dB";
        return c.limitGain > 0.01f ? text + ", pushed +" + juce::String (c.limitGain, 1) + " dB." : text + ".";
    });
}

// For a bus the gate's state is read from the rack, otherwise from the panel. The flag for an
// ended Glitch is cleared by this call whether or not the notice is shown, so it appears once at
// most. The notice replaces the last full stop of the status: "Gate on." becomes "Gate on; the
// Glitch is off" and so on.
void MainComponent::reportGate()
{
    const int bus = effectRoutes[dynamicsSlot].bus;
    const bool on = bus >= 0 && bus <= 6 ? busRacks[bus].glitchKind == gateKind && busRacks[bus].glitchOn
                                         : dynamicsPanel != nullptr && dynamicsPanel->gateOn;
    reportEffectEdit (dynamicsSlot, "Gate", on, [] (const Clip& c)
    {
        return juce::String (c.glitchKind == gateKind && c.glitchOn ? "Gate on." : "Gate off.");
    });
    // When this edit ended a running Glitch, the status line says so.
    if (std::exchange (gateEndedGlitch, false) && on
        && ((bus >= 0 && bus <= 6) || editableEffectClip (dynamicsSlot) != nullptr))
        setStatus (getLastStatusText().upToLastOccurrenceOf (".", false, false)
                   + "; the Glitch is off: Gate and Glitch share one unit.");
}

// Sends the playing clip's compressor settings, whichever clip the panel shows. With no valid
// playing row the engine gets default-constructed settings, which replace those of the clip
// before.
void MainComponent::pushClipDynamics (bool reset)
{
    CompressorSettings s;
    if (playingRow >= 0 && playingRow < (int) clips.size())
        s = MainHelpers::clipCompressorSettings (clips[(size_t) playingRow]);
    engine.setClipDynamics (s, reset);
}

// Works like pushClipDynamics for the limiter: the playing clip's values, or the defaults of
// LimiterSettings when no valid row is playing. reset is passed on unchanged.
void MainComponent::pushClipLimiter (bool reset)
{
    LimiterSettings s;
    if (playingRow >= 0 && playingRow < (int) clips.size())
    {
        const auto& c = clips[(size_t) playingRow];
        s.limitOn = c.limitOn;
        s.limitThreshold = c.limitThreshold;
        s.limitRelease = c.limitRelease;
        s.limitCeiling = c.limitCeiling;
        s.limitGain = c.limitGain;
    }
    engine.setClipLimiter (s, reset);
}
