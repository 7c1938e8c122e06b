#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class MainComponent;

// The callback handed to the open MIDI input: every complete message goes
// to the main component's router on the MIDI thread.
class MidiCatch : public juce::MidiInputCallback
{
public:
    explicit MidiCatch (MainComponent& owner) : main (&owner) {}

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

private:
    MainComponent* main;
};
