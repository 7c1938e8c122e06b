/*
 * Applies the user's choice of playback device, channel pair, driver and input to the device
 * manager. The lists are built from the open device and a fresh scan of its driver; a pick comes
 * back as a list index or a text, becomes a device setup, and on success is saved before the lists
 * are refilled. The two filling flags mark a refill under way, so that the change handlers do not
 * take it for a user's pick. Picking an input only stores its name: the device's input side is
 * opened by openInput and closed by closeAudioInput, and output changes close it too.
 */
#include "audio/AudioDeviceChoice.h"

#include "base/FileReplace.h"
#include "base/SettingsStore.h"

#include <cmath>

// The number must follow a space, dash or underscore, so "Out12" and a bare "12" come back whole
// with -1. A dash is a separator, not a sign: "Out-3" gives 3.
TrailingNumber splitTrailingNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    int digitsStart = trimmed.length();
    while (digitsStart > 0 && juce::CharacterFunctions::isDigit (trimmed[digitsStart - 1]))
        --digitsStart;
    const int runLength = trimmed.length() - digitsStart;
    // Nine digits at most, so the value fits an int.
    if (runLength > 0 && digitsStart > 0 && runLength <= 9)
    {
        const auto before = trimmed[digitsStart - 1];
        if (before == ' ' || before == '-' || before == '_')
            return { trimmed.substring (0, digitsStart - 1).trim(), trimmed.substring (digitsStart).getIntValue() };
    }
    return { trimmed, -1 };
}

void addChannelPairChoices (const juce::String& deviceName, std::vector<ChannelChoice>& choices,
                            const juce::StringArray& channelNames, const juce::String& word)
{
    for (int i = 0; i < channelNames.size();)
    {
        juce::String text;
        int count = 1;
        if (i + 1 < channelNames.size())
        {
            count = 2;
            const auto first = splitTrailingNumber (channelNames[i]);
            const auto second = splitTrailingNumber (channelNames[i + 1]);
            // Only neighbours with the same base and consecutive numbers merge: "Out 1" and "Out
            // 2" become "Out 1-2", while "Out 2" and "Out 4" become "Out 2 + Out 4".
            if (first.base.equalsIgnoreCase (second.base) && first.number >= 0 && second.number == first.number + 1)
                text = first.base + " " + juce::String (first.number) + "-" + juce::String (second.number);
            else
                text = channelNames[i].trim() + " + " + channelNames[i + 1].trim();
            // Two blank names would leave a bare plus sign; cleared, they take the numbered
            // fallback below.
            if (channelNames[i].trim().isEmpty() && channelNames[i + 1].trim().isEmpty())
                text = {};
        }
        else
        {
            text = channelNames[i].trim();
        }

        // Channels are counted from 1 for display: i = 2 with a pair gives "Output 3-4".
        if (text.trim().isEmpty())
            text = word + " " + juce::String (i + 1) + (count == 2 ? "-" + juce::String (i + count) : juce::String());
        text = text.trim();
        if (deviceName.isNotEmpty() && text.isNotEmpty() && ! text.containsIgnoreCase (deviceName))
            text << " (" << deviceName << ")";
        // The empty device name marks a channel group of the open device; currentOutputChoice and
        // applyOutputChoice rely on that.
        choices.push_back ({ text, {}, i, count });
        i += count;
    }
}

int nearestIndex (const juce::Array<double>& values, double current)
{
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < values.size(); ++i)
    {
        const double distance = std::abs (values[i] - current);
        // The first value is taken whatever its distance, and the strict comparison keeps the
        // earlier of a tie: 46050 between 44100 and 48000 gives index 0.
        if (best < 0 || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

AudioDeviceChoice::AudioDeviceChoice (juce::AudioDeviceManager& manager) : devices (manager) {}

// Returns null for a missing, oversized, unparsable or foreign file, which open then treats as no
// saved state. The size is checked before the file is read.
std::unique_ptr<juce::XmlElement> AudioDeviceChoice::readSavedState (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxStateBytes)
        return {};
    auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName ("DEVICESETUP"))
        return {};
    return xml;
}

juce::String AudioDeviceChoice::open (const juce::File& file)
{
    // Kept even when opening fails, because later saves write to this file.
    stateFile = file;
    const auto saved = readSavedState (file);
    // No inputs and up to two outputs are asked for. With null state, or when the saved device
    // fails, the manager tries the default device.
    auto error = devices.initialise (0, 2, saved.get(), true, {}, nullptr);
    // A saved state that names no device opens nothing without an error:
    // the default device opens instead.
    if (saved != nullptr && error.isEmpty() && devices.getCurrentAudioDevice() == nullptr)
        error = devices.initialise (0, 2, nullptr, true, {}, nullptr);
    return error;
}

// An error from opening counts only while no device is open; if a fallback device did open, the
// normal text is shown.
juce::String AudioDeviceChoice::startupStatus (const juce::String& openError) const
{
    if (openError.isNotEmpty() && devices.getCurrentAudioDevice() == nullptr)
        return "Audio output: " + openError;
    if (devices.getCurrentAudioDevice() == nullptr)
        return "Could not open a sound device, so Orvex plays nothing. Choose one in Options > Audio settings.";
    return soundReadyText;
}

void AudioDeviceChoice::saveDeviceState()
{
    // Before open has set a file there is nowhere to save to.
    if (stateFile == juce::File())
        return;
    // The manager gives no XML while no explicit choice has been made; the file then stays as it
    // is.
    if (auto xml = devices.createStateXml())
        FileReplace::replaceWithText (stateFile, xml->toString(), false);
}

// Lists the open device as channel groups first, then the driver's other output devices by name.
// Input choices cover the open device only.
void AudioDeviceChoice::rebuildChannelChoices()
{
    outputChoices.clear();
    inputChoices.clear();
    juce::String openName;
    if (auto* device = devices.getCurrentAudioDevice())
    {
        openName = device->getName();
        addChannelPairChoices (openName, outputChoices, device->getOutputChannelNames(), "Output");
        addChannelPairChoices (openName, inputChoices, device->getInputChannelNames(), "Input");
    }
    if (auto* type = devices.getCurrentDeviceTypeObject())
    {
        // Device names can only be asked for after a scan.
        type->scanForDevices();
        // The open device is left out here because its channel groups already stand for it.
        for (const auto& name : type->getDeviceNames (false))
            if (name != openName)
                outputChoices.push_back ({ name, name, 0, 0 });
    }
}

// Finds the channel group whose channels are exactly the active ones, or -1 when the list is empty
// or no device is open.
int AudioDeviceChoice::currentOutputChoice() const
{
    if (outputChoices.empty())
        return -1;
    // With no device open no choice is the one in use.
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return -1;
    const auto active = device->getActiveOutputChannels();
    const int activeCount = active.countNumberOfSetBits();
    for (size_t i = 0; i < outputChoices.size(); ++i)
    {
        const auto& c = outputChoices[i];
        // Equal counts plus all channels active means an exact match: with four channels active, a
        // pair inside them does not count.
        if (c.deviceName.isNotEmpty() || c.channelCount != activeCount)
            continue;
        bool all = true;
        for (int ch = c.firstChannel; ch < c.firstChannel + c.channelCount; ++ch)
            all = all && active[ch];
        if (all)
            return (int) i;
    }
    // Active channels that fit no group, such as the second and third, show as the first entry.
    return 0;
}

void AudioDeviceChoice::fillOutputDeviceBox (juce::ComboBox& list)
{
    const juce::ScopedValueSetter<bool> filling (fillingOutput, true);
    rebuildChannelChoices();
    list.clear (juce::dontSendNotification);
    // Item ids are the index plus 1, since id 0 means no selection in a combo box;
    // playbackDeviceChosen takes the 1 off again.
    for (size_t i = 0; i < outputChoices.size(); ++i)
        list.addItem (outputChoices[i].display, (int) i + 1);
    const int current = currentOutputChoice();
    if (current >= 0)
        list.setSelectedId (current + 1, juce::dontSendNotification);
    relayout();
}

void AudioDeviceChoice::refillOutputList()
{
    if (outputList != nullptr)
        fillOutputDeviceBox (*outputList);
}

void AudioDeviceChoice::playbackDeviceChosen (juce::ComboBox& list)
{
    if (fillingOutput)
        return;
    if (anyRecording && anyRecording())
    {
        status ("Stop the recording before changing the playback device.");
        // Refilling puts the selection back on the output in use, as the list already shows the
        // refused pick.
        fillOutputDeviceBox (list);
        return;
    }
    applyOutputChoice (list.getSelectedId() - 1);
    relayout();
}

void AudioDeviceChoice::applyOutputChoice (int index)
{
    if (index < 0 || index >= (int) outputChoices.size())
        return;
    // Checked here as well, because this method can be called without going through the list.
    if (anyRecording && anyRecording())
    {
        status ("Stop the recording before changing the playback device.");
        refillOutputList();
        return;
    }
    // A copy, because each refill rebuilds outputChoices and would leave a reference dangling.
    const auto choice = outputChoices[(size_t) index];
    auto setup = devices.getAudioDeviceSetup();
    // Another device opens on its default channels; a group of the open device keeps the device
    // and changes only the channel set.
    if (choice.deviceName.isNotEmpty())
    {
        setup.outputDeviceName = choice.deviceName;
        setup.useDefaultOutputChannels = true;
    }
    else
    {
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange (choice.firstChannel, choice.channelCount, true);
    }
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();

    // The true marks this as the user's own choice, so the manager includes it in the state it
    // saves.
    const auto error = devices.setAudioDeviceSetup (setup, true);
    if (error.isNotEmpty())
    {
        status (error);
        refillOutputList();
        return;
    }
    saveDeviceState();
    status ("Playback: " + choice.display);
    // Refilled after the change, since the channel groups now belong to the new device.
    refillOutputList();
    refreshInputBox();
    if (refreshMicInput)
        refreshMicInput();
    relayout();
}

// Changes only the parts whose flag is set and keeps the rest of the current setup, apart from the
// input, which is cleared. Returns an empty text on success, else the error already shown as
// status.
juce::String AudioDeviceChoice::applyDeviceSetup (bool setOutput, const juce::String& outputName, bool setRate,
                                                  bool setBufferSize, int bufferSize, double rate)
{
    if (anyRecording && anyRecording())
    {
        const juce::String text ("Stop the recording before changing audio settings.");
        status (text);
        refillOutputList();
        return text;
    }
    auto setup = devices.getAudioDeviceSetup();
    if (setOutput)
    {
        // The driver's default device by name: a setup naming no device
        // would close the device, not open the default one.
        setup.outputDeviceName = outputName;
        if (auto* type = devices.getCurrentDeviceTypeObject(); type != nullptr && outputName.isEmpty())
        {
            type->scanForDevices();
            // A default index below 0 becomes the first device; with no devices at all the name
            // stays empty.
            setup.outputDeviceName = type->getDeviceNames (false)[juce::jmax (0, type->getDefaultDeviceIndex (false))];
        }
        setup.useDefaultOutputChannels = true;
        setup.outputChannels.clear();
    }
    if (setRate)
        setup.sampleRate = rate;
    if (setBufferSize)
        setup.bufferSize = bufferSize;
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();

    auto error = devices.setAudioDeviceSetup (setup, true);
    // A rate or buffer size the device refuses should not leave it closed, so one more try lets
    // the device use its own (0 means no preference).
    if (error.isNotEmpty() && (setup.sampleRate != 0.0 || setup.bufferSize != 0))
    {
        setup.sampleRate = 0.0;
        setup.bufferSize = 0;
        error = devices.setAudioDeviceSetup (setup, true);
    }
    // The manager can report no error and still have nothing open, for example with an empty
    // device name.
    if (error.isEmpty() && ! deviceOpen())
        error = "Could not open a sound device";
    if (error.isNotEmpty())
    {
        status (error);
        refillOutputList();
        return error;
    }

    saveDeviceState();
    // Read back from the manager, because the device may run at other values than those asked for.
    const auto now = devices.getAudioDeviceSetup();
    juce::String text ("Playback: ");
    text << (now.outputDeviceName.isEmpty() ? juce::String (defaultOutputText) : now.outputDeviceName);
    if (now.sampleRate > 0.0)
        text << ", " << juce::String (juce::roundToInt (now.sampleRate)) << " Hz";
    if (now.bufferSize > 0)
        text << ", " << now.bufferSize << " samples";
    status (text);
    if (refreshMicInput)
        refreshMicInput();
    return {};
}

// Returns an empty text on success or when no driver is named. Choosing the driver already in use
// does nothing while its device is open.
juce::String AudioDeviceChoice::setDriver (const juce::String& driverName)
{
    if (deviceRecording && deviceRecording())
    {
        const juce::String text ("Stop the recording before changing audio settings.");
        status (text);
        return text;
    }
    if (driverName.isEmpty())
        return {};
    // The driver in use with no device open: its default device is tried again.
    if (driverName == devices.getCurrentAudioDeviceType())
        return deviceOpen() ? juce::String() : applyDeviceSetup (true, {}, false, false, 0, 0.0);
    // The switch returns no error text, so whether a device is open afterwards decides success.
    devices.setCurrentAudioDeviceType (driverName, true);
    saveDeviceState();
    if (devices.getCurrentAudioDevice() != nullptr)
    {
        const auto output = devices.getAudioDeviceSetup().outputDeviceName;
        status (driverName + ": " + (output.isEmpty() ? driverName : output));
        if (refreshMicInput)
            refreshMicInput();
        return {};
    }
    const auto text = "Could not open " + driverName;
    status (text);
    return text;
}

namespace
{
    // Turns list texts that name no input device into the empty choice. resampleText passes
    // through, as it is a real source.
    juce::String plainInputChoice (const juce::String& choice)
    {
        if (choice == AudioDeviceChoice::chooseInputText || choice == "Web page" || choice == "Desktop audio")
            return {};
        return choice;
    }
}

// Ids are 1 for the prompt, 2 upwards for devices in driver order, and resampleId for the last
// entry. The second device therefore has id 3.
void AudioDeviceChoice::fillInputBox (juce::ComboBox& list)
{
    const auto current = plainInputChoice (inputChoice);
    list.clear (juce::dontSendNotification);
    list.addItem (chooseInputText, 1);
    int nextId = 2, matched = 0;
    if (auto* type = devices.getCurrentDeviceTypeObject())
    {
        type->scanForDevices();
        for (const auto& name : type->getDeviceNames (true))
        {
            const auto shown = name.isEmpty() ? juce::String (chooseInputText) : name;
            list.addItem (shown, nextId);
            if (matched == 0 && current.isNotEmpty() && shown == current)
                matched = nextId;
            ++nextId;
        }
    }
    // A remembered input that the driver does not list now, such as an unplugged one, gets its own
    // entry so that the choice is not lost.
    if (matched == 0 && current.isNotEmpty() && current != resampleText)
    {
        list.addItem (current, nextId);
        matched = nextId;
    }
    list.addItem (resampleText, resampleId);
    list.setSelectedId (current == resampleText ? resampleId : (matched != 0 ? matched : 1),
                        juce::dontSendNotification);
}

void AudioDeviceChoice::refreshInputBox()
{
    if (inputList == nullptr)
        return;
    {
        // The flag covers only the refill and is restored before relayout runs.
        const juce::ScopedValueSetter<bool> filling (fillingInput, true);
        fillInputBox (*inputList);
    }
    relayout();
}

void AudioDeviceChoice::inputSourceChosen (juce::ComboBox& list)
{
    if (fillingInput)
        return;
    if (anyRecording && anyRecording())
    {
        status ("Stop the recording before changing the source.");
        const juce::ScopedValueSetter<bool> filling (fillingInput, true);
        fillInputBox (list);
        return;
    }
    // Id 1 is the prompt and 0 is no selection; both clear the choice.
    setInputSource (list.getSelectedId() <= 1 ? juce::String() : list.getText());
    relayout();
}

// Stores the choice and tells the rest of the program, without touching the device. The hooks run
// last, when inputChoice, the session setting and the list already agree.
void AudioDeviceChoice::setInputSource (juce::String text)
{
    if (anyRecording && anyRecording())
    {
        status ("Stop the recording before changing the source.");
        refreshInputBox();
        return;
    }
    // The suffix is 10 characters long: "Mic + Desktop" becomes "Mic".
    if (text.endsWith (" + Desktop"))
        text = text.dropLastCharacters (10);
    text = plainInputChoice (text);
    inputChoice = text;
    if (SettingsStore::sessionString ("inputDevice") != text)
        SettingsStore::setSessionString ("inputDevice", text);
    refreshInputBox();

    if (text == resampleText)
        status ("Record will capture what Orvex is playing.");
    else if (text.isNotEmpty())
        status ("Record will capture " + text + ".");
    else
        status ("Play a sound on the page and it is captured. Record uses the input you pick here.");
    if (inputChanged)
        inputChanged();
    if (refreshMicInput)
        refreshMicInput();
}

juce::String AudioDeviceChoice::openInput (const juce::String& name)
{
    auto setup = devices.getAudioDeviceSetup();
    // The output keeps the channel pair the user chose.
    setup.inputDeviceName = name;
    setup.useDefaultInputChannels = true;
    setup.inputChannels.clear();
    auto error = devices.setAudioDeviceSetup (setup, true);
    // Judged by active channels, not by the error text, because a setup can go through and still
    // leave no input running.
    if (activeInputCount() < 1)
    {
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange (0, 2, true);
        setup.sampleRate = 0.0;
        setup.bufferSize = 0;
        error = devices.setAudioDeviceSetup (setup, true);
    }
    return error;
}

int AudioDeviceChoice::activeInputCount() const
{
    auto* device = devices.getCurrentAudioDevice();
    return device == nullptr ? 0 : device->getActiveInputChannels().countNumberOfSetBits();
}

juce::String AudioDeviceChoice::closeAudioInput()
{
    auto setup = devices.getAudioDeviceSetup();
    // With nothing to clear the setup is not applied again, so playback is not disturbed.
    if (setup.inputDeviceName.isEmpty() && ! setup.useDefaultInputChannels && setup.inputChannels.isZero())
        return {};
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    // The output keeps the channel pair the user chose.
    return devices.setAudioDeviceSetup (setup, true);
}
