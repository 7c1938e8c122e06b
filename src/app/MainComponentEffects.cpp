// The main component's effect routing: the six slots' routes, the chooser
// chips, the seven bus racks with their storage and start-up migration, the
// send table read from earlier versions, and the steps of the edit hand-over
// that every device shares.
#include "app/MainComponent.h"
#include "mixer/ChainPanel.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"
#include "clips/ClipRefresh.h"
#include "clips/ClipSound.h"
#include "effects/ArpPanel.h"
#include "effects/ClipChip.h"
#include "effects/DrivePanel.h"
#include "effects/DynamicsPanel.h"
#include "effects/EqPanel.h"
#include "effects/FxPanel.h"
#include "effects/GlitchPanel.h"
#include "effects/VocoderPanel.h"
#include "midi/AutoTunePanel.h"
#include "midi/XyFilterPanel.h"

#include <cmath>

namespace
{
    // The index is the effect slot, so the order must match the slot numbers used in effectChip
    // and loadEffectPanel. The strings are the keys under which routes are stored, so a renamed
    // key loses the saved route.
    const char* const routeKeys[6] = { "routeEq", "routeFx", "routeDrive", "routeGlitch", "routeDyn", "routeArp" };
    // The index is the bus number, which is also what "bus:N" texts and the "rackN" keys store.
    // Reordering the names would make saved routes and racks show under the wrong bus.
    const char* const busNames[7] = { "Drums", "Seq", "Synth", "Piano roll", "Sampler", "Looper", "Vocoder" };

    bool validSlot (int slot) { return slot >= 0 && slot < 6; }

    // Expects text that starts with "bus:", four characters long. The number is limited to a valid
    // index for busRacks and busNames, so "bus:9" gives 6 and "bus:3" gives 3.
    int busAfterPrefix (const juce::String& text)
    {
        return juce::jlimit (0, 6, TextNumbers::leadingInt (text.substring (4)));
    }
}

int MainComponent::effectTargetClip (int slot) const
{
    // The order of the test matters: the slot is checked before it indexes effectRoutes. A slot on
    // a bus has no clip even while one is selected.
    if (! validSlot (slot) || effectRoutes[slot].bus >= 0)
        return -1;
    return selectedClipRow();
}

juce::String MainComponent::effectTargetText (int slot) const
{
    if (! validSlot (slot))
        return {};
    if (effectRoutes[slot].bus >= 0)
        return "bus:" + juce::String (effectRoutes[slot].bus);
    const int row = selectedClipRow();
    return row >= 0 ? "clip:" + clips[(size_t) row].id : juce::String();
}

bool MainComponent::sameEffectTarget (int slotA, int slotB) const
{
    if (! validSlot (slotA) || ! validSlot (slotB))
        return false;
    const auto a = effectTargetText (slotA);
    // Empty text means that no target exists, so two following slots with nothing selected do not
    // count as sharing one.
    return a.isNotEmpty() && a == effectTargetText (slotB);
}

// Sets the route first, then stores it and reloads the slot's panel, so that the panel and the
// chips show the new target.
void MainComponent::setEffectRoute (int slot, const juce::String& choice)
{
    if (! validSlot (slot))
        return;
    if (choice.startsWith ("bus:"))
    {
        effectRoutes[slot].bus = busAfterPrefix (choice);
    }
    else if (choice == "follow" || choice.startsWith ("clip:"))
    {
        // A clip choice is not kept as a fixed link: the slot merely follows the selection, and
        // the named clip is selected to make it the target. This has to happen before
        // loadEffectPanel, which reads the selection. An unknown id still leaves the slot
        // following, with the selection unchanged.
        effectRoutes[slot].bus = -1;
        const auto id = choice.startsWith ("clip:") ? choice.substring (5) : juce::String();
        if (id.isNotEmpty())
            revealClipById (id, true);
    }
    else
    {
        return;
    }
    saveEffectRoute (slot);
    loadEffectPanel (slot);
    refreshEffectTargetChoosers();
}

void MainComponent::routeEffectToClip (int slot, const juce::String& clipId)
{
    // Without this test, an empty id would become the choice "clip:", which setEffectRoute accepts
    // as plain "follow" and which would take the slot off its bus.
    if (clipId.isEmpty())
        return;
    setEffectRoute (slot, "clip:" + clipId);
    revealClipById (clipId, true);
}

void MainComponent::saveEffectRoute (int slot)
{
    if (! validSlot (slot))
        return;
    // A following slot is stored as an empty string, not as a clip id. On loading, whatever does
    // not start with "bus:" becomes -1, so both directions agree.
    const int bus = effectRoutes[slot].bus;
    SettingsStore::setSessionString (routeKeys[slot], bus >= 0 && bus <= 6 ? "bus:" + juce::String (bus) : juce::String());
}

void MainComponent::loadEffectRoutes()
{
    const auto session = SettingsStore::loadSession();
    for (int slot = 0; slot < 6; ++slot)
    {
        const auto stored = session.getProperty (routeKeys[slot], {});
        int bus = -1;
        if (stored.isString() && stored.toString().startsWith ("bus:"))
        {
            // A stored "bus:2" therefore opens as bus 4, while other numbers stay as
            // busAfterPrefix limits them. The stored text is not rewritten here; that happens at
            // the slot's next saveEffectRoute.
            bus = busAfterPrefix (stored.toString());
            if (bus == 2)
                bus = 4;   // the Synth bus is no longer offered: its rack moved to the Sampler
        }
        effectRoutes[slot].bus = bus;
    }
}

MainComponent::ClipChip* MainComponent::effectChip (int slot) const
{
    // The panels are built at different stages of start-up, so a slot can be valid and still have
    // no chip. Callers must test for null.
    switch (slot)
    {
        case 0: return eqPanel != nullptr ? &eqPanel->chip : nullptr;
        case 1: return fxPanel != nullptr ? &fxPanel->chip : nullptr;
        case 2: return drivePanel != nullptr ? &drivePanel->chip : nullptr;
        case 3: return glitchPanel != nullptr ? &glitchPanel->chip : nullptr;
        case 4: return dynamicsPanel != nullptr ? &dynamicsPanel->chip : nullptr;
        case 5: return arpPanel != nullptr ? &arpPanel->chip : nullptr;
        default: return nullptr;
    }
}

void MainComponent::refreshEffectTargetChoosers()
{
    const int row = selectedClipRow();
    const auto clipName = row >= 0 ? clips[(size_t) row].name : juce::String();

    // ids and labels are parallel lists: an entry added to one needs its partner at the same index
    // in the other, including the "|" entries.
    juce::StringArray ids { "follow", "|" }, labels;
    labels.add (row >= 0 ? "Selected clip: " + clipName : juce::String ("Selected clip"));
    labels.add ("|");
    // Bus 2 is left out on purpose, matching loadEffectRoutes, which turns a stored route to it
    // into bus 4.
    for (int bus : { 0, 1, 3, 4, 5, 6 })
    {
        ids.add ("bus:" + juce::String (bus));
        labels.add (busNames[bus]);
    }

    for (int slot = 0; slot < 6; ++slot)
    {
        auto* chip = effectChip (slot);
        if (chip == nullptr)
            continue;
        const int bus = effectRoutes[slot].bus;
        if (bus >= 0 && bus <= 6)
            chip->setChoices (ids, labels, "bus:" + juce::String (bus), busNames[bus], true);
        else
            chip->setChoices (ids, labels, "follow", row >= 0 ? clipName : juce::String ("Clip"), false);
    }
}

void MainComponent::reloadFollowingEffectPanels()
{
    // The order: EQ, FX, Glitch, Dynamics, Drive, Arp.
    for (int slot : { 0, 1, 3, 4, 2, 5 })
        if (effectRoutes[slot].bus < 0)
            loadEffectPanel (slot);
    refreshEffectTargetChoosers();
}

void MainComponent::loadEffectPanel (int slot)
{
    switch (slot)
    {
        case 0: loadEqPanel(); break;
        case 1: loadFxPanel(); break;
        case 2: loadDrivePanel(); break;
        case 3: loadGlitchPanel(); break;
        // Slot 4 is one panel with three units, so a change of target has to load all three.
        case 4:
            loadCompPanel();
            loadLimitPanel();
            loadGatePanel();
            break;
        case 5: loadArpPanel(); break;
        default: break;
    }
}

void MainComponent::turnBusEffectsOff (int bus)
{
    if (bus < 0 || bus > 6)
        return;
    // Just the on flags are cleared. The other values stay in the rack, so a device switched on
    // again sounds as it was set.
    auto& r = busRacks[bus];
    r.eqOn = false;
    r.fx.on = false;
    r.fx.reverb.on = r.fx.delay.on = r.fx.chorus.on = r.fx.harmony.on = false;
    r.driveOn = false;
    r.color.ampOn = r.color.tapeOn = r.color.exciterOn = r.color.crushOn = false;
    r.glitchOn = false;
    r.compOn = r.deEssOn = r.limitOn = false;
    r.arp.on = false;
    saveBusRack (bus);
    pushBusRack (bus, true);
}

// Works in three passes: the panels first, through their own gestures, so they can remember what
// was on; then the racks and clips directly, to reach what no panel shows; last a reload of the
// panels. The guards matter because a toggle or click on a device that is already off would turn
// it on.
void MainComponent::allEffectsOff()
{
    // The EQ remembers the points that were on for its On button.
    if (eqPanel != nullptr && eqPanel->anyPointOn())
        eqPanel->toggleAll();
    // The Dynamics units go off through their own gestures, so a clip target
    // remembers them for the Dynamics button.
    if (dynamicsPanel != nullptr && dynamicsPanel->anyOn())
        dynamicsPanel->toggleAll();
    if (drivePanel != nullptr)
        drivePanel->turnAllOff();
    // The FX blocks and the harmonizer go off as one panel edit, so a clip
    // target gets one undo step and the usual report; the panel's On brings
    // back every one that was on.
    if (fxPanel != nullptr)
        fxPanel->turnAllOff();
    if (chainPanel != nullptr)
        chainPanel->turnOff();
    // The rest go off as clicks on their On buttons, taken here and now: a
    // click left for later would land after the panels are reloaded below
    // and turn its device back on.
    const auto clickNow = [] (juce::Button& button)
    {
        if (button.getClickingTogglesState())
            button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
        else if (button.onClick)
            button.onClick();
    };
    if (glitchPanel != nullptr && glitchPanel->on && glitchPanel->onOffButton.getToggleState())
        clickNow (glitchPanel->onOffButton);
    if (vocoderPanel != nullptr && vocoderPanel->onOffButton.getToggleState())
        clickNow (vocoderPanel->onOffButton);
    if (arpPanel != nullptr && arpPanel->onOffButton.getToggleState())
        clickNow (arpPanel->onOffButton);
    midiToolsPanel.turnChordAndScaleOff();
    if (xyFilterPanel != nullptr && xyFilterPanel->settings.on)
        clickNow (xyFilterPanel->onOffButton);
    if (autoTunePanel != nullptr && autoTunePanel->onButton.getToggleState())
        clickNow (autoTunePanel->onButton);
    // Covers all seven racks, including bus 2, which the choosers do not list but whose rack is
    // still loaded at start-up.
    for (int bus = 0; bus < 7; ++bus)
        turnBusEffectsOff (bus);
    // Clip arps live in their own list, keyed by clip id, so the loop over the clips' devices
    // below does not stand in for this one.
    for (auto& entry : clipArps)
        entry.arp.on = false;
    saveClipArps();
    applyArpSettings (true);
    // Every clip's own devices, also those of clips no panel shows now.
    bool clipsChanged = false;
    // The call stands to the left of || so that it runs for each clip not being captured. With
    // clipsChanged first, short-circuit evaluation would skip all clips after the first one
    // changed.
    for (auto& clip : clips)
        if (clip.status != "capturing")
            clipsChanged = MainHelpers::switchClipDevicesOff (clip) || clipsChanged;
    if (clipsChanged)
    {
        // playingRow can be outside the list when no listed clip plays, so it is checked before
        // the push. The save does not depend on playback.
        if (playingRow >= 0 && playingRow < (int) clips.size())
            ClipRefresh::pushPlayingClipDevices (*this, true);
        saveClipList();
    }
    // The racks and clips were changed behind the panels' backs, so all six slots are loaded again
    // to show the off state.
    for (int slot = 0; slot < 6; ++slot)
        loadEffectPanel (slot);
    setStatus ("All effects off: every device, mixer channel, and Arp. Each keeps its settings for On.");
}

void MainComponent::readLegacyArp()
{
    const auto session = SettingsStore::loadSession();
    ArpSettings a;
    const bool on = SettingsStore::sessionBoolIn (session, "arpOn");
    // "arpSampleOff" is stored inverted: "arpOn" true with "arpSampleOff" false gives sample true.
    // The other two parts are stored directly.
    a.sample = on && ! SettingsStore::sessionBoolIn (session, "arpSampleOff");
    a.synth = on && SettingsStore::sessionBoolIn (session, "arpSynth");
    a.sampler = on && SettingsStore::sessionBoolIn (session, "arpSampler");
    // An arp that was on but had no part to play counts as off.
    a.on = on && (a.sample || a.synth || a.sampler);
    if (! a.on)
        a.sample = a.synth = a.sampler = false;
    a.pattern = SettingsStore::sessionIntIn (session, "arpPattern", 0, 0, 7);
    a.rate = SettingsStore::sessionIntIn (session, "arpRate", 2, 0, 5);
    a.octaves = SettingsStore::sessionIntIn (session, "arpOctaves", 2, 1, 4);
    const auto gate = session.getProperty ("arpGate", {});
    // A gate that is missing or not a number becomes 0.7. Finite values are limited, so 0.05 gives
    // 0.15 and 2.0 gives 1.0; NaN and infinity are caught separately and also give 0.7.
    const double g = gate.isDouble() || gate.isInt() || gate.isInt64() ? (double) gate : 0.7;
    a.gate = std::isfinite (g) ? (float) juce::jlimit (0.15, 1.0, g) : 0.7f;
    legacyArp = a;
}

void MainComponent::loadRacks()
{
    clipArps = parseClipArps (SettingsStore::sessionString ("clipArps"));
    for (int bus = 0; bus < 7; ++bus)
    {
        // An empty text leaves the rack at its default settings.
        const auto text = SettingsStore::sessionString ("rack" + juce::String (bus));
        if (text.isNotEmpty())
            rackFromString (text, busRacks[bus]);
    }

    // The old arp named its parts with flags, while a rack's arp belongs to its bus, so the copy
    // is on and has the flags cleared. With synth and sampler both set, racks 2 and 4 each get a
    // copy.
    auto moved = legacyArp;
    moved.on = true;
    moved.sample = moved.synth = moved.sampler = false;
    // The old settings are used only while the rack has no stored text. Once a rack has been
    // saved, its own arp wins at later starts.
    if (SettingsStore::sessionString ("rack2").isEmpty() && legacyArp.synth)
        busRacks[2].arp = moved;
    if (SettingsStore::sessionString ("rack4").isEmpty() && legacyArp.sampler)
        busRacks[4].arp = moved;
    followArp = legacyArp;
    followArp.on = followArp.sample = true;
    // Only an old arp that played the sample alone is handed to followed clips. With sample and
    // synth both set this is false, and loadArpPanel shows default settings for a clip without its
    // own entry.
    followArpSet = legacyArp.sample && ! legacyArp.synth && ! legacyArp.sampler;
}

// Fills the table from the "ins" keys, such as "insDrum0", and falls back to the per-device routes
// only when none of those keys holds a usable number.
void MainComponent::fillSendTable()
{
    static const char* const partWords[7] = { "Drum", "Seq", "Synth", "Piano", "Sampler", "Beat", "Voc" };
    const auto session = SettingsStore::loadSession();
    bool found = false;
    for (int part = 0; part < 7; ++part)
        for (int n = 0; n < 3; ++n)
        {
            sendTable[part][n] = 0;
            const auto v = session.getProperty (juce::String ("ins") + partWords[part] + juce::String (n), {});
            if (! (v.isInt() || v.isInt64() || v.isDouble()))
                continue;
            const double number = (double) v;
            // NaN, infinity and negative values are dropped before the conversion to int, which is
            // undefined for values that int cannot hold. The upper limit is applied while the
            // number is still a double: 7.9 gives 5 and 2.7 gives 2.
            if (! std::isfinite (number) || number < 0.0)
                continue;
            sendTable[part][n] = (int) juce::jmin (number, 5.0);
            // A stored 0 counts as found too, so a table saved with all slots empty stays empty
            // and does not bring the older routes back.
            found = true;
        }
    if (found)
        return;

    // Earlier versions kept one route per device: 1 Synth, 2 Sampler, 3 Seq, 4 Piano roll.
    const int routes[3] = { SettingsStore::sessionIntIn (session, "driveRoute", 0, 0, 4),
                            SettingsStore::sessionIntIn (session, "dynamicsRoute", 0, 0, 4),
                            SettingsStore::sessionIntIn (session, "glitchRoute", 0, 0, 4) };
    const int codes[3] = { 4, 3, 5 };
    // Indexed by route minus 1, giving the table's part. If "driveRoute" and "dynamicsRoute" are
    // both 2, part 4 (Sampler) ends up as 4, 3, 0. The table is all zero here, and three devices
    // fit into three slots even when they share a part.
    const int partOfRoute[4] = { 2, 4, 1, 3 };
    for (int i = 0; i < 3; ++i)
    {
        if (routes[i] < 1 || routes[i] > 4)
            continue;
        for (auto& slot : sendTable[partOfRoute[routes[i] - 1]])
            if (slot == 0)
            {
                slot = codes[i];
                break;
            }
    }
}

bool MainComponent::deviceUnsent (int code) const
{
    // Code 0 must be refused here, because it marks an empty slot and the search below would find
    // it as if it were a device.
    if (code < 1 || code > 5)
        return true;
    for (const auto& part : sendTable)
        for (int slot : part)
            if (slot == code)
                return false;
    return true;
}

void MainComponent::routeAllDevicesToClips()
{
    engine.setClipDeviceRoutes ({ 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 });
}

void MainComponent::revealClipById (const juce::String& clipId, bool reveal)
{
    // An id that is not in the list leaves the selection as it was. With reveal false the clip is
    // selected but not revealed.
    const int row = clipIndexById (clipId);
    if (row < 0)
        return;
    selectClipRow (row);
    if (reveal)
        revealClipRow (row);
}

void MainComponent::loadArpPanel()
{
    // These defaults are what the panel shows when the slot follows and no clip is selected, or
    // when the clip has no entry and followArpSet is false.
    ArpSettings settings;
    const int bus = effectRoutes[5].bus;
    if (bus >= 0 && bus <= 6)
    {
        settings = busRacks[bus].arp;
    }
    else if (const int row = selectedClipRow(); row >= 0)
    {
        bool found = false;
        for (const auto& entry : clipArps)
            if (entry.id == clips[(size_t) row].id)
            {
                settings = entry.arp;
                found = true;
                break;
            }
        if (! found && followArpSet)
            settings = followArp;
    }
    if (arpPanel != nullptr)
        arpPanel->setSettings (settings);
}

// ---- The panels ---------------------------------------------------------------

namespace
{
    // Builds the EQ, Color and Dynamics panels and connects them to the hand-over.
    void makeEffectPanels (MainComponent& main)
    {
        // The callbacks hold a reference to main, which owns the panels through its members, so
        // the reference stays valid for as long as a panel can call back. The slot numbers passed
        // below must match those in effectChip.
        main.eqPanel = std::make_unique<MainComponent::EqPanel>();
        auto& eq = *main.eqPanel;
        eq.onEditStart = [&main] { main.beginEqClipEdit(); };
        eq.onChange = [&main] { main.applyEqEdit(); };
        eq.onEditEnd = [&main] { main.reportEq(); };
        eq.onTargetChosen = [&main] (const juce::String& id) { main.setEffectRoute (0, id); };
        eq.onClipDropped = [&main] (const juce::String& id) { main.routeEffectToClip (0, id); };

        main.drivePanel = std::make_unique<MainComponent::DrivePanel>();
        auto& color = *main.drivePanel;
        color.onEditStart = [&main] { main.beginColorClipEdit(); };
        color.onChange = [&main] { main.applyColorEdit(); };
        color.onEditEnd = [&main] { main.reportColor(); };
        color.onTargetChosen = [&main] (const juce::String& id) { main.setEffectRoute (2, id); };
        color.onClipDropped = [&main] (const juce::String& id) { main.routeEffectToClip (2, id); };

        main.dynamicsPanel = MainComponent::DynamicsPanel::makeWithPages();
        auto& dyn = *main.dynamicsPanel;
        // Both pages are dereferenced at once, so makeWithPages has to deliver them already built.
        auto& comp = *dyn.compPanel;
        auto& limit = *dyn.limitPanel;
        comp.onEditStart = [&main] { main.beginCompClipEdit(); };
        comp.onChange = [&main] { main.applyCompEdit (false); };
        comp.onEditEnd = [&main] { main.reportCompressor(); };
        limit.onEditStart = [&main] { main.beginLimitClipEdit(); };
        limit.onChange = [&main] { main.applyLimitEdit (false); };
        limit.onEditEnd = [&main] { main.reportLimiter(); };
        dyn.onGateEditStart = [&main] { main.beginGateClipEdit(); };
        dyn.onGateChange = [&main] { main.applyGateEdit(); };
        dyn.onGateEditEnd = [&main] { main.reportGate(); };
        dyn.onTargetChosen = [&main] (const juce::String& id) { main.setEffectRoute (4, id); };
        dyn.onClipDropped = [&main] (const juce::String& id) { main.routeEffectToClip (4, id); };
        // Reads the route at the time of each call, so the meters follow a change of target
        // without being connected again. The sources below copy this small function, since a
        // reference to the local would dangle once makeEffectPanels returns.
        const auto bus = [&main] { return main.effectRoutes[4].bus; };
        comp.reductionSource = [&main, bus]
        {
            const int b = bus();
            return b >= 0 ? main.engine.busCompressorReduction (b) : main.engine.clipCompressorReduction.load();
        };
        limit.reductionSource = [&main, bus]
        {
            const int b = bus();
            return b >= 0 ? main.engine.busLimiterReduction (b) : main.engine.clipLimiterReduction.load();
        };
        // The gate shares its unit with Glitch, so the input level and the gate reduction come
        // from the glitch peak and mean values.
        dyn.inLevelSource = [&main, bus]
        {
            const int b = bus();
            return b >= 0 ? main.engine.busGlitchPeak (b) : main.engine.clipGlitchState.peakOut.load();
        };
        dyn.gateReductionSource = [&main, bus]
        {
            const int b = bus();
            return b >= 0 ? main.engine.busGlitchMean (b) : main.engine.clipGlitchState.meanOut.load();
        };
    }
}

// ---- The shared steps of the edit hand-over ------------------------------------

Clip* MainComponent::editableEffectClip (int slot)
{
    const int row = effectTargetClip (slot);
    if (row < 0 || row >= (int) clips.size())
        return nullptr;
    // The result points into the clips vector. Use it at once and do not keep it across a change
    // to the list, which can move the elements.
    auto& clip = clips[(size_t) row];
    return clip.status == "capturing" ? nullptr : &clip;
}

void MainComponent::beginEffectClipEdit (int slot, bool loading)
{
    // Filling a panel or restoring history also changes its controls, and must not open an undo
    // step of its own.
    if (editHistory.restoringHistory || loading)
        return;
    auto* clip = editableEffectClip (slot);
    if (clip == nullptr)
        return;
    // One step can be open at a time, so a step whose end was not reported is closed before the
    // new one starts.
    if (editHistory.clipEditPending)
        commitClipEditStep (*clip);
    beginClipEditStep (*clip);
}

void MainComponent::reportEffectEdit (int slot, const juce::String& word, bool on,
                                      const std::function<juce::String (const Clip&)>& clipText)
{
    // A bad slot becomes -1 and then finds no clip either, so it ends in the branch that only
    // clears the pending flag.
    const int bus = validSlot (slot) ? effectRoutes[slot].bus : -1;
    if (bus >= 0 && bus <= 6)
    {
        saveBusRack (bus);
        // With the word "Glitch" on bus 0 the status reads "Glitch on Drums." or "Glitch off on
        // Drums.". The on argument is used for bus targets alone; clip wording comes from
        // clipText.
        setStatus (word + (on ? " on " : " off on ") + busNames[bus] + ".");
        return;
    }
    const auto* clip = editableEffectClip (slot);
    if (clip == nullptr)
    {
        // No clip can take the edit any more, so the open step is dropped. Left set, the flag
        // would make the next beginEffectClipEdit commit it against another clip.
        editHistory.clipEditPending = false;
        return;
    }
    commitClipEditStep (*clip);
    saveClipList();
    setStatus (clipText (*clip));
}

// The order is needed: loadRacks copies from legacyArp, so readLegacyArp must run before it. The
// routes are read before the panels exist, so that their callbacks find a valid target from the
// first call.
void MainComponent::setupEffectRouting()
{
    fillSendTable();
    routeAllDevicesToClips();
    readLegacyArp();
    loadRacks();
    loadEffectRoutes();
    makeEffectPanels (*this);
}
