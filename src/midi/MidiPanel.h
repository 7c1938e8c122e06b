#pragma once

// The "MIDI" settings window: the input device, the tap-tempo key, the
// lowest drum key with their Learn buttons, and the two route switches. It
// edits its host's MIDI state directly and stores it after every change.
// Message thread only.

#include "midi/MidiSettingsHost.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

class MidiPanel : public juce::Component
{
public:
    explicit MidiPanel (MidiSettingsHost& owner);
    ~MidiPanel() override;

    // Sets every control from the host's MIDI state.
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    // The text of the drum keys' range for a lowest key.
    static juce::String drumRangeText (int base);

    MidiSettingsHost& owner;
    juce::Array<juce::MidiDeviceInfo> devices;
    juce::Label deviceLabel, tapLabel, drumLabel, keysLabel;
    juce::Label tapNote, drumRange, helpText;
    juce::ComboBox deviceBox;
    juce::TextButton tapLearn, drumLearn;
    juce::ToggleButton drumsOn, keysOn;
    bool refreshing = false;

private:
    void deviceChosen();
    void learnClicked (int state, juce::TextButton& button);

    JUCE_DECLARE_NON_COPYABLE (MidiPanel)
};

// The window that holds the panel, centred on the host's component; its
// close button and Escape post the host's close.
class MidiWindow : public juce::DocumentWindow
{
public:
    MidiWindow (MidiSettingsHost& owner, juce::Component& ownerComponent);
    ~MidiWindow() override;
    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress&) override;
    MidiPanel& getPanel() { return *panel; }

    // Posts a close that does nothing once the host's component is gone.
    void postClose();

private:
    MidiSettingsHost* owner;
    juce::Component::SafePointer<juce::Component> ownerComponent;
    MidiPanel* panel = nullptr;
};
