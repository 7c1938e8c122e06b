// What the device sections' module buttons do besides the relayout.
#include "effects/DeviceButtons.h"

#include "app/MainComponent.h"

// Membership test only: a section id outside this list answers false, so the caller must not
// expect sectionToggled to be meant for it.
bool DeviceButtons::handles (int section)
{
    using M = MainComponent;
    switch (section)
    {
        case M::sectionEq: case M::sectionFx: case M::sectionGlitch: case M::sectionSampler: case M::sectionVocoder:
        case M::sectionDynamics: case M::sectionMaster: case M::sectionDrive: case M::sectionArp:
            return true;
        default:
            return false;
    }
}

void DeviceButtons::sectionToggled (MainComponent& main, int section, bool shown)
{
    using M = MainComponent;
    if (section == M::sectionSampler)
    {
        // With the Sampler keys off, even opening the section takes the else branch, which hands
        // the wave view back if the Sampler still holds it.
        if (shown && main.samplePiano.on.load())
        {
            main.waveShowsSampler = true;
            main.showSamplerWave();
        }
        else if (main.waveShowsSampler)
        {
            main.waveShowsSampler = false;
            // The flag and the source key are both cleared before refreshWave runs, so the refresh
            // starts from neither.
            main.waveSourceKey = {};
            main.refreshWave();
        }
        return;
    }
    // A hidden section is not reloaded.
    if (! shown)
        return;
    switch (section)
    {
        case M::sectionEq:       main.loadEqPanel(); break;
        case M::sectionFx:       main.loadFxPanel(); break;
        case M::sectionGlitch:   main.loadGlitchPanel(); break;
        case M::sectionDrive:    main.loadDrivePanel(); break;
        case M::sectionArp:      main.loadArpPanel(); break;
        case M::sectionDynamics:
            main.loadCompPanel();
            main.loadLimitPanel();
            main.loadGatePanel();
            break;
        // The Master and Vocoder sections pass handles() but load nothing here.
        default:
            break;
    }
}
