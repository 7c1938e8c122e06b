#pragma once

// The "MIDI" settings window: the input device, the tap-tempo key, the
// lowest drum key with their Learn buttons, and the two route switches. It
// edits the main component's MIDI state directly and stores it after every
// change. Message thread only.

#include "app/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MidiPanel : public juce::Component
{
public:
    explicit MidiPanel (MainComponent& owner);
    ~MidiPanel() override;

    // Sets every control from the main component's MIDI state.
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    // The text of the drum keys' range for a lowest key.
    static juce::String drumRangeText (int base);

    MainComponent& owner;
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

// The window that holds the panel; its close button and Escape post the
// main component's close.
class MidiWindow : public juce::DocumentWindow
{
public:
    explicit MidiWindow (MainComponent& owner);
    ~MidiWindow() override;
    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress&) override;
    MidiPanel& getPanel() { return *panel; }

    // Posts a close that does nothing once the main component is gone.
    static void postClose (MainComponent& owner);

private:
    MainComponent* owner;
    MidiPanel* panel = nullptr;
};
