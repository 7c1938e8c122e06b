#pragma once

#include "audio/AudioDeviceChoice.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The content of the "Audio settings" window: driver, output, input, sample
// rate and buffer lists that act at once through the device choices. It
// keeps no settings of its own and refills itself on every change of the
// device manager.
class AudioSettingsPanel : public juce::Component, public juce::ChangeListener
{
public:
    // requestClose is posted to the message loop on Escape.
    AudioSettingsPanel (AudioDeviceChoice& choice, std::function<void()> requestClose);
    ~AudioSettingsPanel() override;

    void refresh();
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    static const char* helpText();

    juce::ComboBox driverList, outputList, rateList, bufferList;
    // Refilled just before its popup opens.
    PlaybackCombo inputList;
    juce::Array<double> offeredRates;
    juce::Array<int> offeredSizes;
    juce::Rectangle<int> helpArea;

private:
    void driverChosen();
    void outputChosen();
    void inputChosen();
    void rateChosen();
    void bufferChosen();

    AudioDeviceChoice& choice;
    std::function<void()> closeRequest;
    juce::Label labels[5];
    bool updating = false;
};

// The window itself: black, a close button only, on the desktop at once.
// Its close button and Escape post requestClose.
class AudioSettingsWindow : public juce::DocumentWindow
{
public:
    AudioSettingsWindow (AudioDeviceChoice& choice, std::function<void()> requestClose);
    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress&) override;
    AudioSettingsPanel& getPanel() { return *panel; }

private:
    std::function<void()> closeRequest;
    AudioSettingsPanel* panel = nullptr;
};
