#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "effects/dsp/AudioArp.h"

void MainComponent::applyArpSettings (bool reset)
{
    // The clip sample arp plays the previewed clip's entry; the keyboard
    // synth and the Sampler pick up their arps through their own setters.
    ArpSettings clip;
    clip.on = false;
    clip.pattern = 0;
    clip.rate = 2;
    clip.octaves = 2;
    clip.gate = 0.7f;
    if (playingRow >= 0 && playingRow < (int) clips.size())
        for (const auto& entry : clipArps)
            if (entry.id == clips[(size_t) playingRow].id)
            {
                clip = entry.arp;
                clip.sample = clip.on;
                break;
            }
    engine.setClipArp (clip, reset);

    // The Drums, Seq, Looper and Vocoder racks run their arp in the engine.
    for (int bus : { 0, 1, 5, 6 })
        engine.setBusRack (bus, busRacks[bus], false);

    // The keyboard synth: its own bus's arp, else the Piano bus's.
    {
        const auto& synthArp = busRacks[2].arp.on ? busRacks[2].arp : busRacks[3].arp;
        keyboardSynth.setArpeggiator (synthArp.on, synthArp.pattern, synthArp.rate, synthArp.octaves, synthArp.gate);
    }

    // The Sampler: its own bus's arp takes its keys, the Piano bus's arp the
    // roll's notes; the settings come from the Sampler bus when that one is on.
    const auto& samplerArp = busRacks[4].arp;
    const auto& pianoArp = busRacks[3].arp;
    const auto& from = samplerArp.on ? samplerArp : pianoArp;
    samplePiano.setArpeggiator (samplerArp.on || pianoArp.on, from.pattern, from.rate, from.octaves,
                                samplerArp.on, pianoArp.on, from.gate);
}

void MainComponent::commitArpSettings (const ArpSettings& panel, int arpRoute, bool report)
{
    bool clipTarget = false;
    if (arpRoute >= 0 && arpRoute <= 6)
    {
        auto& arp = busRacks[arpRoute].arp;
        arp.on = panel.on;
        arp.pattern = panel.pattern;
        arp.rate = panel.rate;
        arp.octaves = panel.octaves;
        arp.gate = panel.gate;
        arp.sample = arp.synth = arp.sampler = false;
    }
    else
    {
        if (selectedClipId.isEmpty())
            return;
        clipTarget = true;
        auto it = std::find_if (clipArps.begin(), clipArps.end(), [&] (const ClipArpEntry& e) { return e.id == selectedClipId; });
        if (it == clipArps.end())
            it = clipArps.insert (clipArps.end(), ClipArpEntry { selectedClipId, {} });
        it->arp = panel;
        it->arp.sample = panel.on;
        it->arp.synth = it->arp.sampler = false;
    }

    applyArpSettings (report);
    if (! report)
        return;
    if (clipTarget)
    {
        saveClipArps();
    }
    else
    {
        saveBusRack (arpRoute);
        // The Drums, Seq, Looper and Vocoder racks keep the arp with their
        // other settings; the keys' arpeggio is the Sampler's and a clip's.
        static const char* const keptOn[7] = { "Drums", "Seq", nullptr, nullptr, nullptr, "Looper", "Vocoder" };
        if (const char* name = keptOn[arpRoute])
        {
            setStatus (juce::String ("Arp settings stay on ") + name + ". Arp plays on the Sampler and a clip.");
            return;
        }
    }
    setStatus (panel.on ? "Arp on." : "Arp off.");
}

void MainComponent::saveBusRack (int bus)
{
    if (bus < 0 || bus > 6)
        return;
    SettingsStore::setSessionString ("rack" + juce::String (bus), rackToString (busRacks[bus]));
}

void MainComponent::saveClipArps()
{
    SettingsStore::setSessionString ("clipArps", clipArpsToString (clipArps));
}

void MainComponent::restoreArpPattern()
{
    // The racks and "clipArps" were read by loadRacks.
    arpCustomFromString (sharedArpPattern(), SettingsStore::sessionString ("arpCustom"));
}
