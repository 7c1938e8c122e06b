/*
 * Sends the racks of buses 0 to 6 to the engine; at start-up the tempo and the drum rack go first.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"

void MainComponent::pushBusRack (int bus, bool force)
{
    if (bus < 0 || bus > 6)
        return;
    engine.setBusRack (bus, busRacks[bus], force);
}

void MainComponent::setupAudioEngine()
{
    const double bpm = OutputLevel::tempoRule (SettingsStore::sessionDouble ("metronomeBpm", 120.0, 20.0, 300.0));
    engine.hostTempo.store (bpm);
    engine.setTempo (bpm);
    // Release order: a thread that loads this pointer with acquire sees the rack fully built.
    engine.drumRack.store (&drumRack, std::memory_order_release);
    for (int bus = 0; bus < 7; ++bus)
        pushBusRack (bus, true);
}
