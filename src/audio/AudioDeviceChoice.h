#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

// One entry of an output or input choice list: a channel group of the open
// device (empty deviceName) or another device (channelCount 0).
struct ChannelChoice
{
    juce::String display;
    juce::String deviceName;
    int firstChannel = 0;
    int channelCount = 0;
};

// A list that runs a callback just before its popup opens (to refill it).
// A menu builder, when set, makes the popup's menu in place of the list's
// own, and a chosen-item filter may refuse an item picked there.
class PlaybackCombo : public juce::ComboBox
{
public:
    std::function<void()> beforePopup;
    std::function<void (juce::PopupMenu&)> buildMenu;
    std::function<bool (int itemId)> acceptChosen;

    void showPopup() override
    {
        if (beforePopup)
            beforePopup();
        if (! buildMenu)
        {
            juce::ComboBox::showPopup();
            return;
        }
        juce::PopupMenu menu;
        buildMenu (menu);
        juce::Component::SafePointer<PlaybackCombo> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                            [safe] (int id)
                            {
                                if (safe == nullptr)
                                    return;
                                safe->hidePopup();
                                if (id != 0 && (! safe->acceptChosen || safe->acceptChosen (id)))
                                    safe->setSelectedId (id);
                            });
    }
};

// A text split at a trailing number: "Out 12" gives ("Out", 12); no number
// gives (whole trimmed text, -1).
struct TrailingNumber
{
    juce::String base;
    int number = -1;
};
TrailingNumber splitTrailingNumber (const juce::String& text);

// Appends the channel groups of a device: pairs named "Out 1-2 (Box)" or
// "Left + Right (Box)", a last odd channel alone; unnamed channels take the
// word ("Output 1-2").
void addChannelPairChoices (const juce::String& deviceName, std::vector<ChannelChoice>& choices,
                            const juce::StringArray& channelNames, const juce::String& word);

// The index of the value nearest to the current one (the first of equally
// near ones); -1 for an empty list.
int nearestIndex (const juce::Array<double>& values, double current);

// The device choices of the main window (output list, input list) and of the
// settings window, over one juce::AudioDeviceManager. Message thread only.
// Every successful change is saved at once in "audio-device.xml".
class AudioDeviceChoice
{
public:
    static constexpr const char* defaultOutputText = "System default";
    static constexpr const char* chooseInputText = "Choose an input";
    static constexpr const char* resampleText = "Resample";
    // What the output lists show while no device is open.
    static constexpr const char* noDeviceText = "No sound device";
    // The start-up status while a device is open (and before one is tried).
    static constexpr const char* soundReadyText =
        "Play a sound on the page and it is captured. Record is for a microphone or other input.";
    static constexpr int resampleId = 1002;
    // A saved state larger than this is refused unread.
    static constexpr juce::int64 maxStateBytes = 1 << 20;

    explicit AudioDeviceChoice (juce::AudioDeviceManager& manager);

    // ---- Hooks the owner fills in ----
    std::function<void (const juce::String&)> setStatus;
    // An input, output or arranger recording runs.
    std::function<bool()> anyRecording;
    // An input or output recording runs.
    std::function<bool()> deviceRecording;
    std::function<void()> refreshMicInput;
    std::function<void()> layout;
    // The input choice changed (the settings window refreshes).
    std::function<void()> inputChanged;

    // ---- Start-up ----
    // The saved state, when the file is at most 1 MiB and parses.
    static std::unique_ptr<juce::XmlElement> readSavedState (const juce::File& file);
    // Opens the device manager from the saved state (default device when it
    // cannot be used); returns the manager's error text.
    juce::String open (const juce::File& stateFile);
    // The status shown at the end of start-up; with no device open it says
    // so (the manager's error, else that none could be opened) and where to
    // choose one.
    juce::String startupStatus (const juce::String& openError) const;
    bool deviceOpen() const { return devices.getCurrentAudioDevice() != nullptr; }

    void saveDeviceState();

    // ---- Output ----
    void rebuildChannelChoices();
    int currentOutputChoice() const;
    void fillOutputDeviceBox (juce::ComboBox& list);
    void playbackDeviceChosen (juce::ComboBox& list);
    void applyOutputChoice (int index);
    juce::String applyDeviceSetup (bool setOutput, const juce::String& outputName, bool setRate,
                                   bool setBufferSize, int bufferSize, double rate);
    juce::String setDriver (const juce::String& driverName);

    // ---- Input ----
    void fillInputBox (juce::ComboBox& list);
    void refreshInputBox();
    void inputSourceChosen (juce::ComboBox& list);
    void setInputSource (juce::String text);

    // ---- The device input (recordings and the shared microphone) ----
    // Opens the named input device with its default input channels and the
    // output on its default channels; when no input channel is active after
    // that, once more with channels 0 and 1 and the device's own rate and
    // buffer size. Returns the last error text. Nothing is rolled back.
    juce::String openInput (const juce::String& name);
    // The open device's active input channels (0 with no device).
    int activeInputCount() const;
    // Clears the input device and its channels and puts the output back on
    // its default channels; returns the error text (empty when nothing was
    // open or the change worked).
    juce::String closeAudioInput();

    juce::String inputChoice;
    std::vector<ChannelChoice> outputChoices, inputChoices;
    // The main window's lists (null until they exist).
    juce::ComboBox* outputList = nullptr;
    juce::ComboBox* inputList = nullptr;
    bool fillingOutput = false, fillingInput = false;
    juce::File stateFile;
    juce::AudioDeviceManager& getManager() noexcept { return devices; }

private:
    void status (const juce::String& text) { if (setStatus) setStatus (text); }
    void refillOutputList();
    void relayout() { if (layout) layout(); }
    juce::AudioDeviceManager& devices;
};
