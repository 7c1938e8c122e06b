/*
 * Folds the keys box's choice to 0 or 1, publishes it in an atomic for the MIDI thread and saves
 * it; the drum buttons copy their sections' open state without notifying listeners.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"

// Where a MIDI keyboard plays, and the drum buttons' lit states.

void MainComponent::setKeysTarget (int target)
{
    const int value = target == 1 ? 1 : 0;
    keysTarget.store (value);
    SettingsStore::setSessionInt ("midiKeysTarget", value);
    setStatus (value == 1 ? "A MIDI keyboard plays the Sampler." : "A MIDI keyboard plays the synth.");
}

void MainComponent::refreshDrumButtons()
{
    for (int section : { (int) sectionDrums, (int) sectionSeq })
        if (auto* button = deviceButton (section))
            button->setToggleState (isSectionOpen (section), juce::dontSendNotification);
}
