// The main component's share of the FX, Glitch, Arp and Vocoder editors:
// building and wiring the panels, and the load, clip edit start, apply and
// report steps of the FX and Glitch devices, the drawn arp pattern's keys and
// the vocoder's settings.
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "clips/ClipExportRequest.h"
#include "clips/ClipSound.h"
#include "effects/ArpPanel.h"
#include "effects/FxPanel.h"
#include "effects/GlitchPanel.h"
#include "effects/VocoderPanel.h"
#include "effects/dsp/GlitchProcessor.h"
#include "effects/dsp/Harmonizer.h"

#include <utility>

namespace
{

    // The single effect counts only when it is on and its kind is 1 to 3, so fx.on with kind 0
    // does not make the rack audible by itself. The harmonizer has its own test instead of a plain
    // on flag.
    bool fxAudible (const FxSettings& fx)
    {
        return fx.reverb.on || fx.delay.on || fx.chorus.on || (fx.on && fx.kind >= 1 && fx.kind <= 3)
               || Harmonizer::audible (fx.harmony);
    }

    // What the FX status line says of a clip's settings.
    juce::String fxClipText (const Clip& clip)
    {
        const auto fx = MainHelpers::clipFxSettings (clip);
        juce::StringArray parts;
        // A stored type outside 0..3 is named as type 0, so typeName never receives an index that
        // the clip's data made up.
        if (fx.reverb.on)
            parts.add (MainComponent::FxPanel::typeName (1, clip.fxType >= 0 && clip.fxType <= 3 ? clip.fxType : 0) + " reverb");
        if (fx.delay.on)
            parts.add ("delay " + (fx.delay.timeAsNote ? MainComponent::FxPanel::noteText (fx.delay.a)
                                                       : MainComponent::FxPanel::millisecondsText (fx.delay.freeTime)));
        if (fx.chorus.on)
            parts.add ("chorus");
        if (Harmonizer::audible (fx.harmony))
            parts.add ("harmonizer");
        return parts.isEmpty() ? juce::String ("FX off.") : parts.joinIntoString (", ") + ".";
    }

    // The on flag is tested before the kind, so a clip that keeps its kind while switched off
    // still reads as off. Kinds outside 1..4 read the same way.
    juce::String glitchClipText (const Clip& clip)
    {
        if (! clip.glitchOn)
            return "Glitch off.";
        switch (clip.glitchKind)
        {
            case 1: return "Stutter " + MainComponent::GlitchPanel::sizeName (clip.glitchA) + ".";
            case 2: return "Reverse. The sample plays backwards.";
            case 3:
            {
                const auto& styles = MainComponent::GlitchPanel::styleNames();
                const auto& filters = MainComponent::GlitchPanel::filterNames();
                // Style and filter come from stored clip data, so both are clamped before they
                // index the name lists: a style of 9 reads entry 5. Filter 0 adds no words to the
                // line.
                auto text = "Crush, " + styles[juce::jlimit (0, 5, clip.glitchStyle)];
                const int filter = juce::jlimit (0, 4, clip.glitchFilter);
                if (filter != 0)
                    text << ", " << filters[filter].toLowerCase();
                return text + ".";
            }
            // The 0..1 knob maps linearly onto -80..0 dB and is rounded to whole decibels: 0.25
            // gives -80 + 20, shown as "Gate -60 dB.".
            case 4: return "Gate " + juce::String (std::lround (-80.0 + 80.0 * juce::jlimit (0.0f, 1.0f, clip.glitchA))) + " dB.";
            default: return "Glitch off.";
        }
    }
}

//==============================================================================
void MainComponent::setupDevicePanels()
{
    // Each panel reports through callbacks that capture this component, and the number they pass
    // (1 for FX, 3 for Glitch, 5 for Arp) is the same index that effectRoutes uses. Start, change
    // and end are wired separately because the clip edit opens on the first and the status line is
    // written on the last.
    fxPanel = std::make_unique<FxPanel>();
    fxPanel->onEditStart = [this] { beginFxClipEdit(); };
    fxPanel->onChange = [this] { applyFxEdit(); };
    fxPanel->onEditEnd = [this] { reportFx(); };
    fxPanel->onClipDropped = [this] (const juce::String& id) { routeEffectToClip (1, id); };
    fxPanel->onTargetChosen = [this] (const juce::String& choice) { setEffectRoute (1, choice); };
    // A layout change that arrives while this component still has empty bounds is ignored, as
    // there is no area to lay out yet.
    fxPanel->onLayoutChange = [this] {
        if (! getBounds().isEmpty())
            resized();
    };

    glitchPanel = std::make_unique<GlitchPanel>();
    glitchPanel->onEditStart = [this] { beginGlitchClipEdit(); };
    glitchPanel->onChange = [this] { applyGlitchEdit(); };
    glitchPanel->onEditEnd = [this] { reportGlitch(); };
    glitchPanel->onClipDropped = [this] (const juce::String& id) { routeEffectToClip (3, id); };
    glitchPanel->onTargetChosen = [this] (const juce::String& choice) { setEffectRoute (3, choice); };

    arpPanel = std::make_unique<ArpPanel>();
    // The stored slots are restored before onPatternChanged is wired further down, so restoring
    // them cannot call saveArpPattern.
    arpPanel->slotsFromString (SettingsStore::sessionString ("arpSlots"));
    // The bus is read when the callback runs, not when it is wired, so a later route change is
    // honoured. The last argument tells a running edit (false) from a finished one (true).
    arpPanel->onChange = [this] { commitArpSettings (arpPanel->getSettings(), effectRoutes[5].bus, false); };
    arpPanel->onEditEnd = [this] { commitArpSettings (arpPanel->getSettings(), effectRoutes[5].bus, true); };
    arpPanel->onClipDropped = [this] (const juce::String& id) { routeEffectToClip (5, id); };
    arpPanel->onTargetChosen = [this] (const juce::String& choice) { setEffectRoute (5, choice); };
    arpPanel->onLayoutChanged = [this] {
        if (! getBounds().isEmpty())
            resized();
    };
    arpPanel->onPatternChanged = [this] { saveArpPattern(); };

    vocoderPanel = std::make_unique<VocoderPanel>();
    vocoderPanel->onChange = [this] { applyVocoderPanel(); };
}

//==============================================================================
void MainComponent::loadFxPanel()
{
    if (fxPanel == nullptr)
        return;
    // While this flag is set, applyFxEdit returns at once, so values the panel takes on while
    // loading are not written back as an edit. No branch below returns early, so the flag is
    // cleared again at the end.
    fxPanelLoading = true;
    fxPanel->setTempo (tempo);
    fxPanel->target = effectTargetText (1);
    const int bus = effectRoutes[1].bus;
    const int row = effectTargetClip (1);
    // A bus route wins over a clip; 0..6 are the valid rack indexes. A clip is shown only if its
    // row exists, it has audio and it is not being captured. Otherwise the panel gets default
    // settings.
    if (bus >= 0 && bus <= 6)
        fxPanel->load (busRacks[bus].fx, busRacks[bus].fxShown, true);
    else if (row >= 0 && row < (int) clips.size() && clips[(size_t) row].hasAudio() && clips[(size_t) row].status != "capturing")
    {
        const auto& clip = clips[(size_t) row];
        fxPanel->load (MainHelpers::clipFxSettings (clip), clip.fxKind, true);
        // The clip keeps what "All effects off" switched off there, for On.
        if (! fxPanel->anyOn())
        {
            // applyFxEdit keeps the remembered switches only while rememberedTarget equals the
            // panel's target, so the two are matched here. Bit i of fxWasOn stands for entry i: a
            // value of 5 restores entries 0 and 2.
            fxPanel->rememberedTarget = fxPanel->target;
            for (size_t i = 0; i < fxPanel->rememberedOn.size(); ++i)
                fxPanel->rememberedOn[i] = (clip.fxWasOn & (1 << i)) != 0;
        }
    }
    else
        fxPanel->load (FxSettings {}, 1, false);
    fxPanelLoading = false;
}

// Settings come from the playing row, not from the clip being edited. With no valid playing row
// the engine receives default FxSettings, so nothing from an earlier clip lingers.
void MainComponent::pushClipFx (bool reset)
{
    FxSettings settings;
    if (playingRow >= 0 && playingRow < (int) clips.size())
        settings = MainHelpers::clipFxSettings (clips[(size_t) playingRow]);
    engine.setClipFx (settings, reset);
}

void MainComponent::beginFxClipEdit()
{
    beginEffectClipEdit (1, fxPanelLoading);
}

// Writes the panel to the routed bus rack, or else to the editable clip, and then pushes the
// result to the engine. With neither target the edit is dropped.
void MainComponent::applyFxEdit()
{
    if (fxPanelLoading || fxPanel == nullptr)
        return;
    const auto settings = fxPanel->settings();
    const int bus = effectRoutes[1].bus;
    if (bus >= 0 && bus <= 6)
    {
        busRacks[bus].fx = settings;
        busRacks[bus].fxShown = fxPanel->shownKind;
        pushBusRack (bus, false);
        return;
    }
    auto* clip = editableEffectClip (1);
    if (clip == nullptr)
        return;
    // The comparison has to come before storeClipFxSettings, which would make both sides equal.
    // Only switching an effect or changing the type asks for a reset; a plain knob move leaves it
    // false.
    bool reset = clip->fxReverbOn != settings.reverb.on || clip->fxDelayOn != settings.delay.on
                 || clip->fxChorusOn != settings.chorus.on || clip->fxType != settings.type;
    if (! reset)
        reset = MainHelpers::clipFxSettings (*clip).harmony.on != settings.harmony.on;
    MainHelpers::storeClipFxSettings (*clip, settings, fxPanel->shownKind);
    // The mask is rebuilt on every edit and stays 0 as soon as any effect is on or the remembered
    // switches belong to another target. Remembered entries 0 and 2 give 1 | 4 = 5, which
    // loadFxPanel unpacks again.
    clip->fxWasOn = 0;
    if (! fxPanel->anyOn() && fxPanel->rememberedTarget == fxPanel->target)
        for (size_t i = 0; i < fxPanel->rememberedOn.size(); ++i)
            clip->fxWasOn |= fxPanel->rememberedOn[i] ? 1 << i : 0;
    // deviceUnsent takes its own device number: FX is route 1 but 2 here, and Glitch is route 3
    // but 5. An edit to a clip that is not playing is pushed only when the device is not unsent,
    // and pushClipFx still sends the playing row's settings.
    if (effectTargetClip (1) == playingRow || ! deviceUnsent (2))
        pushClipFx (reset);
}

// The audible flag is worked out for a bus only; for a clip it is false and fxClipText supplies
// the wording.
void MainComponent::reportFx()
{
    const int bus = effectRoutes[1].bus;
    const bool audible = bus >= 0 && bus <= 6 && fxAudible (busRacks[bus].fx);
    reportEffectEdit (1, "FX", audible, fxClipText);
}

//==============================================================================
void MainComponent::loadGlitchPanel()
{
    if (glitchPanel == nullptr)
        return;
    auto& panel = *glitchPanel;
    // The previous value is put back at the end rather than a plain false, so a load that runs
    // inside another one does not lift the outer guard too early.
    const bool wasLoading = glitchLoading;
    glitchLoading = true;
    const int bus = effectRoutes[3].bus;
    const bool toBus = bus >= 0 && bus <= 6;
    // The knobs are refreshed only when the target switches between bus and clip, and before the
    // new values are shown.
    if (panel.busTarget != toBus)
    {
        panel.busTarget = toBus;
        panel.refreshKnobs();
    }
    // Generic because a bus rack and a clip carry the same glitch field names; renaming one of
    // them in either type breaks this lambda.
    auto show = [&panel] (const auto& r) {
        panel.setState (r.glitchKind, true, r.glitchOn, r.glitchA, r.glitchB);
        panel.loading = true;
        // A combo box uses id 0 for "nothing selected", so the ids start at 1: style 0 selects id
        // 1 and style 5 selects id 6.
        panel.styleBox.setSelectedId (juce::jlimit (0, 5, r.glitchStyle) + 1, juce::dontSendNotification);
        panel.filterBox.setSelectedId (juce::jlimit (0, 4, r.glitchFilter) + 1, juce::dontSendNotification);
        // Clamping alone does not deal with a NaN, so a non-finite tone falls back to 0.7 and a
        // non-finite mix to 1.0 before the knobs see them.
        panel.toneKnob.setValue (std::isfinite (r.glitchTone) ? juce::jlimit (0.0f, 1.0f, r.glitchTone) : 0.7f, false);
        panel.crushMixKnob.setValue (std::isfinite (r.glitchMix) ? juce::jlimit (0.0f, 1.0f, r.glitchMix) : 1.0f, false);
        panel.refreshKnobs();
        const auto steps = (std::uint64_t) r.glitchSteps;
        if (panel.grid.pattern != steps)
        {
            panel.grid.pattern = steps;
            panel.grid.repaint();
        }
        panel.loading = false;
    };
    const int row = effectTargetClip (3);
    if (toBus)
        show (busRacks[bus]);
    else if (row >= 0 && row < (int) clips.size() && clips[(size_t) row].hasAudio()
             && clips[(size_t) row].status != "capturing")
        show (clips[(size_t) row]);
    else
        panel.setState (0, false, false, 0.2f, 0.7f);
    glitchLoading = wasLoading;
}

void MainComponent::pushClipGlitch (bool reset)
{
    GlitchSettings settings;
    if (playingRow >= 0 && playingRow < (int) clips.size())
    {
        const auto& c = clips[(size_t) playingRow];
        // The values are given by position, so their order must follow the field order of
        // GlitchSettings.
        settings = GlitchSettings { c.glitchKind, c.glitchA, c.glitchB, c.glitchC, c.glitchOn, c.glitchStyle,
                                    c.glitchFilter, c.glitchTone, c.glitchMix, (std::uint64_t) c.glitchSteps };
    }
    engine.setClipGlitch (settings, reset);
}

void MainComponent::beginGlitchClipEdit()
{
    // A new edit starts with no Gate ended, for a bus as well as for a clip; the flag then
    // collects over the edit until reportGlitch reads it. Only an edit without a bus goes on to
    // beginEffectClipEdit.
    if (! glitchLoading)
        glitchEndedGate = false;
    if (glitchLoading || effectRoutes[3].bus >= 0)
        return;
    beginEffectClipEdit (3, false);
}

void MainComponent::applyGlitchEdit()
{
    // This runs ahead of the guards, so it happens even while the panel is loading, and the route
    // is read only after it.
    routeAllDevicesToClips();
    if (glitchLoading || glitchPanel == nullptr)
        return;
    // The Gate and the Glitch share one unit. While the Gate holds it, the
    // Glitch panel shows Off and its edits wait until it is switched on;
    // switching it on ends the Gate, and the report says so.
    const auto holdsGate = [] (const auto& r) { return r.glitchOn && r.glitchKind == 4; };
    const int bus = effectRoutes[3].bus;
    if (bus >= 0 && bus <= 6)
    {
        auto& rack = busRacks[bus];
        if (holdsGate (rack) && ! glitchPanel->on)
            return;
        // The old state must be tested before storeInto overwrites it. The flag is or-ed because
        // one drag sends many changes: the first finds the Gate and sets it, the next finds it
        // gone and must not clear it.
        glitchEndedGate = glitchEndedGate || holdsGate (rack);
        glitchPanel->storeInto (rack);
        pushBusRack (bus, false);
    }
    else if (auto* clip = editableEffectClip (3))
    {
        // Kept from before the store, since both the reset and the reverse test below compare old
        // with new.
        const int oldKind = clip->glitchKind;
        const bool oldOn = clip->glitchOn;
        if (holdsGate (*clip) && ! glitchPanel->on)
            return;
        glitchEndedGate = glitchEndedGate || holdsGate (*clip);
        glitchPanel->storeInto (*clip);
        const bool reset = oldKind != clip->glitchKind || oldOn != clip->glitchOn;
        // A reversed preview is rebuilt when the edit ends, never pushed live.
        const bool reverseInvolved = (oldOn && oldKind == 2) || clip->glitchKind == 2;
        const bool playing = effectTargetClip (3) == playingRow;
        if (! reverseInvolved && (playing || ! deviceUnsent (5)))
            pushClipGlitch (reset);
    }
    else
        return;
    // Routes 3 and 4 on the same target share the stored glitch fields, so the Gate panel is
    // reloaded to show what this edit left there.
    if (sameEffectTarget (3, 4))
        loadGatePanel();
}

void MainComponent::reportGlitch()
{
    // Indexed by glitchKind, so the kind must be checked to lie in 1..4 before a word is looked
    // up.
    static const char* const words[] = { "Glitch", "Stutter", "Reverse", "Crush", "Gate" };
    // When this edit ended the Gate, the status line says so.
    const bool endedGate = std::exchange (glitchEndedGate, false);
    const auto sayGateEnded = [this] (const juce::String& what)
    {
        setStatus (what + "; the Gate is off: Gate and Glitch share one unit.");
    };
    const int bus = effectRoutes[3].bus;
    if (bus >= 0 && bus <= 6)
    {
        const auto& rack = busRacks[bus];
        const bool on = rack.glitchOn && rack.glitchKind >= 1 && rack.glitchKind <= 4;
        if (endedGate && on && rack.glitchKind != 4)
        {
            // "Stutter on Drums." and the rack saved, then what became of the Gate.
            reportEffectEdit (3, words[rack.glitchKind], true, glitchClipText);
            // The report above has just set the status text; its last full stop is cut so the note
            // can follow. "Stutter on Drums." becomes "Stutter on Drums; the Gate is off: Gate and
            // Glitch share one unit."
            sayGateEnded (getLastStatusText().upToLastOccurrenceOf (".", false, false));
            return;
        }
        // This branch returns before reportEffectEdit, so it has to save the rack itself.
        if (rack.glitchOn && rack.glitchKind == 2)
        {
            saveBusRack (bus);
            setStatus ("Reverse plays a clip backwards. A live part keeps its own stutter, crush, and gate.");
            return;
        }
        reportEffectEdit (3, on ? words[rack.glitchKind] : "Glitch", on, glitchClipText);
        return;
    }
    reportEffectEdit (3, "Glitch", false, glitchClipText);
    // Comes after the report so that its status text is the one left standing. Kind 4 is excluded
    // because then the Gate is still on.
    if (const auto* edited = editableEffectClip (3); endedGate && edited != nullptr && edited->glitchOn
                                                     && edited->glitchKind >= 1 && edited->glitchKind <= 3)
        sayGateEnded (juce::String (words[edited->glitchKind]) + " on");
    const int row = effectTargetClip (3);
    if (row < 0 || row >= (int) clips.size() || row != playingRow)
        return;
    const auto& clip = clips[(size_t) row];
    // previewHasReverse catches the case where Reverse has just been switched off but the preview
    // still plays backwards. The clip is played again from the current position, so the change
    // does not jump back to the start.
    if (clip.status != "capturing" && (previewHasReverse || (clip.glitchOn && clip.glitchKind == 2)))
        playClip (row, true, previewTransport.getCurrentPosition());
}

//==============================================================================
void MainComponent::saveArpPattern()
{
    // The drawn pattern is saved even without a panel; the slots live in the panel and need one.
    SettingsStore::setSessionString ("arpCustom", arpCustomToString (sharedArpPattern()));
    if (arpPanel != nullptr)
        SettingsStore::setSessionString ("arpSlots", arpPanel->slotsToString());
}

//==============================================================================
void MainComponent::pushVocoderSettings (bool reset)
{
    // The shape goes to the engine before the routing, and only the routing call carries the reset
    // flag.
    const auto& v = vocoderSettings;
    engine.setVocoderShape (v.sustain, v.fill, v.formant);
    engine.setVocoderRouting (v.input, v.carrier, v.on, reset, v.mix, v.sharp);
}

void MainComponent::applyVocoderPanel()
{
    if (vocoderLoading || vocoderPanel == nullptr)
        return;
    auto& v = vocoderSettings;
    const auto& panel = *vocoderPanel;
    // Must be read before v is overwritten below, or the microphone would not be released when the
    // input moves away from it.
    const bool wasListening = v.on && v.input == 1;
    const bool on = panel.input >= 0;
    // A changed input counts only if the vocoder was already on; switching on or off and a new
    // carrier always count. Moving a level bar alone leaves this false.
    const bool reset = on != v.on || (v.on && panel.input != v.input) || panel.carrier != v.carrier;
    v.on = on;
    v.carrier = panel.carrier;
    // A negative panel input means off. The last real input is kept then, so the route saved below
    // still names it.
    if (panel.input >= 0)
        v.input = panel.input;
    v.mix = (float) panel.mixBar.value;
    v.sharp = (float) panel.sharpBar.value;
    v.sustain = (float) panel.sustainBar.value;
    v.fill = (float) panel.fillBar.value;
    // The bar runs 0..1 and the engine value -1..1: 0.75 becomes 0.5. Saving reverses this, (0.5 +
    // 1) / 2 = 0.75, and restoreVocoder applies it again.
    v.formant = (float) (2.0 * panel.formantBar.value - 1.0);

    SettingsStore::setSessionBool ("vocoderOn", v.on);
    SettingsStore::setSessionString ("vocoderRoute", v.input == 3 ? "roll" : (v.input == 4 ? "seq" : "mic"));
    SettingsStore::setSessionString ("vocoderCarrier", "sampler");
    SettingsStore::setSessionLevel ("vocoderMix", v.mix, 1.0f);
    SettingsStore::setSessionLevel ("vocoderSharp", v.sharp, 1.0f);
    SettingsStore::setSessionLevel ("vocoderSustain", v.sustain, 1.0f);
    SettingsStore::setSessionLevel ("vocoderFill", v.fill, 1.0f);
    SettingsStore::setSessionLevel ("vocoderFormant", (v.formant + 1.0f) / 2.0f, 1.0f);

    pushVocoderSettings (reset);
    // Level changes are saved and pushed by now; the microphone and the status line matter only
    // when the routing changed.
    if (! reset)
        return;
    if (v.on && v.input == 1)
    {
        openMicInput (true);
        return;
    }
    // Reached only when the new state does not listen to the microphone, so it is given up if the
    // old one did.
    if (wasListening)
        releaseMicIfUnused();
    if (v.on)
        setStatus (juce::String (v.input == 4 ? "The sequencer" : "The piano roll")
                   + " speaks through the Sampler. Play Sampler keys for the pitch.");
    else
        setStatus ("Vocoder off.");
}

// Reads the saved settings into vocoderSettings, then the panel, then the engine, and opens the
// microphone last if the restored route needs it.
void MainComponent::restoreVocoder()
{
    auto& v = vocoderSettings;
    const auto session = SettingsStore::loadSession();
    // A level is a number within 0..1; anything else reads as its default.
    const auto level = [&session] (const char* key, float fallback) {
        const auto value = session.getProperty (key, {});
        // Missing values, strings and booleans fail the type test and use the fallback; numbers
        // out of range are clamped instead, so 1.7 reads as 1.0.
        if (! (value.isDouble() || value.isInt() || value.isInt64()) || ! std::isfinite ((double) value))
            return fallback;
        return juce::jlimit (0.0f, 1.0f, (float) (double) value);
    };
    v.on = SettingsStore::sessionBoolIn (session, "vocoderOn");
    const auto route = session.getProperty ("vocoderRoute", {}).toString();
    // A missing route or "sample" switches the vocoder off whatever the saved flag says, and the
    // input then falls to 1, the microphone, without opening it.
    if (route.isEmpty() || route == "sample")
        v.on = false;
    v.input = route == "roll" ? 3 : (route == "seq" ? 4 : 1);
    v.carrier = 1;
    v.mix = level ("vocoderMix", 0.8f);
    v.sharp = level ("vocoderSharp", 0.35f);
    v.sustain = level ("vocoderSustain", 0.8f);
    v.fill = level ("vocoderFill", 0.25f);
    // The default of 0.5 maps to 0, the middle of the -1..1 range.
    v.formant = level ("vocoderFormant", 0.5f) * 2.0f - 1.0f;
    if (vocoderPanel != nullptr)
    {
        // The guard makes applyVocoderPanel return at once, so setting the route cannot save the
        // bars' old values over the ones just read.
        vocoderLoading = true;
        vocoderPanel->setRoute (v.on ? v.input : -1, v.mix, v.sharp);
        vocoderPanel->setBars (v.sustain, v.fill, v.formant);
        vocoderLoading = false;
    }
    // Pushed with a reset and even when the vocoder is off, so the engine agrees with the restored
    // settings from the start.
    pushVocoderSettings (true);
    if (v.on && v.input == 1)
        openMicInput (false);
}
