#pragma once

// What the "MIDI" settings window edits: the MIDI input's settings, which
// its owner keeps, applies and stores. The MIDI thread reads the atomics;
// everything else is message thread only.

#include <juce_core/juce_core.h>

#include <atomic>

class MidiPanel;

class MidiSettingsHost
{
public:
    virtual ~MidiSettingsHost() = default;

    juce::String midiDevice;       // identifier of the chosen device; empty = none
    juce::String midiDeviceName;   // its name, for when the identifier changes
    std::atomic<int> midiTapNote { -1 };
    std::atomic<int> midiDrumBase { 36 };
    std::atomic<int> midiLearn { 0 };      // 0 off, 1 tap key, 2 drum base, 3 pad key
    std::atomic<bool> midiDrumsOn { true };
    std::atomic<bool> midiKeysOn { true };
    MidiPanel* midiPanel = nullptr;   // the open window's panel

    // Closes the open input, opens the device of this identifier (empty:
    // none) and saves the MIDI settings; with report, a failure says so.
    virtual void openMidiDevice (const juce::String& identifier, bool report) = 0;
    // Writes the MIDI settings.
    virtual void saveMidiSettings() = 0;
    // Ends a learn and closes the settings window.
    virtual void closeMidi() = 0;
    // Shows a message in the status line.
    virtual void setStatus (const juce::String& text) = 0;
};
