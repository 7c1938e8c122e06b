/*
 * Shows the audio device choices as five lists and applies each pick at once. A pick runs one of
 * the Chosen methods, which hands it to the AudioDeviceChoice and then calls refresh to rebuild
 * the lists from what the device manager reports, so a pick that did not take effect does not stay
 * on show. Change messages from the manager lead to the same refresh. Escape and the close button
 * only post the close request.
 */
#include "audio/AudioSettingsWindow.h"

#include <cmath>

namespace
{
    const juce::Colour textColour (0xff9197a1);
    constexpr float fontHeight = 14.5f;

    // Posts the close request; a second request after the panel is gone does nothing.
    void postClose (juce::Component* from, const std::function<void()>& request)
    {
        // The request may destroy the component it came from, so it runs from the message loop
        // once the key or mouse handler has returned. It is copied because the caller's member
        // goes with the component.
        juce::Component::SafePointer<juce::Component> safe (from);
        auto copy = request;
        juce::MessageManager::callAsync ([safe, copy]
        {
            if (safe != nullptr && copy)
                copy();
        });
    }
}

AudioSettingsPanel::AudioSettingsPanel (AudioDeviceChoice& c, std::function<void()> requestClose)
    : choice (c), closeRequest (std::move (requestClose))
{
    const char* names[5] = { "Driver", "Output", "Input", "Sample rate", "Buffer" };
    for (int i = 0; i < 5; ++i)
    {
        labels[i].setText (names[i], juce::dontSendNotification);
        labels[i].setFont (juce::Font (fontHeight));
        labels[i].setJustificationType (juce::Justification::centredLeft);
        labels[i].setColour (juce::Label::textColourId, textColour);
        labels[i].setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (labels[i]);
    }
    for (auto* list : { &driverList, &outputList, static_cast<juce::ComboBox*> (&inputList), &rateList, &bufferList })
        addAndMakeVisible (*list);
    // Without an open device no driver, output, rate or buffer is in use.
    for (auto* list : { &driverList, &outputList, &rateList, &bufferList })
    {
        list->setTextWhenNothingSelected (AudioDeviceChoice::noDeviceText);
        list->setTextWhenNoChoicesAvailable (AudioDeviceChoice::noDeviceText);
    }
    driverList.onChange = [this] { driverChosen(); };
    outputList.onChange = [this] { outputChosen(); };
    inputList.onChange = [this] { inputChosen(); };
    rateList.onChange = [this] { rateChosen(); };
    bufferList.onChange = [this] { bufferChosen(); };
    inputList.beforePopup = [this] { refresh(); };

    setWantsKeyboardFocus (true);
    // The destructor undoes this, so choice and its manager must outlive the panel.
    choice.getManager().addChangeListener (this);
    setSize (540, 440);
    refresh();
}

AudioSettingsPanel::~AudioSettingsPanel()
{
    choice.getManager().removeChangeListener (this);
}

void AudioSettingsPanel::refresh()
{
    // Refilling must not look like a pick: the Chosen methods return at once while this is true.
    // The setter puts the old value back on leaving.
    const juce::ScopedValueSetter<bool> busy (updating, true);
    auto& manager = choice.getManager();
    const auto setup = manager.getAudioDeviceSetup();
    const auto driver = manager.getCurrentAudioDeviceType();

    driverList.clear (juce::dontSendNotification);
    int id = 1, driverId = 1;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        driverList.addItem (type->getTypeName(), id);
        if (type->getTypeName() == driver)
            driverId = id;
        ++id;
    }
    const bool open = manager.getCurrentAudioDevice() != nullptr;
    // Ids start at 1 because ComboBox keeps 0 for no selection, which makes the list show
    // noDeviceText.
    driverList.setSelectedId (open ? driverId : 0, juce::dontSendNotification);

    juce::StringArray outputs;
    if (auto* type = manager.getCurrentDeviceTypeObject())
    {
        // A device type must be scanned before it is asked for names; doing it on each refresh
        // also finds devices plugged in since.
        type->scanForDevices();
        outputs = type->getDeviceNames (false);
    }
    outputList.clear (juce::dontSendNotification);
    outputList.addItem (AudioDeviceChoice::defaultOutputText, 1);
    // Id 1 is the default entry, so the outputs start at 2; three of them take ids 2 to 4.
    for (int i = 0; i < outputs.size(); ++i)
        outputList.addItem (outputs[i], i + 2);
    const int found = outputs.indexOf (setup.outputDeviceName);
    if (! open)
        outputList.setSelectedId (0, juce::dontSendNotification);
    else if (found >= 0)
        outputList.setSelectedId (found + 2, juce::dontSendNotification);
    else if (setup.outputDeviceName.isNotEmpty())
    {
        // The output in use is missing from the scan but is still shown, under the next free id: 5
        // after three outputs.
        outputList.addItem (setup.outputDeviceName, outputs.size() + 2);
        outputList.setSelectedId (outputs.size() + 2, juce::dontSendNotification);
    }
    else
        outputList.setSelectedId (1, juce::dontSendNotification);

    choice.fillInputBox (inputList);

    rateList.clear (juce::dontSendNotification);
    bufferList.clear (juce::dontSendNotification);
    offeredRates.clear();
    offeredSizes.clear();
    double currentRate = setup.sampleRate;
    int currentSize = setup.bufferSize;
    // The open device's own values replace those of the setup, which it may not have followed
    // exactly.
    if (auto* device = manager.getCurrentAudioDevice())
    {
        offeredRates = device->getAvailableSampleRates();
        offeredSizes = device->getAvailableBufferSizes();
        currentRate = device->getCurrentSampleRate();
        currentSize = device->getCurrentBufferSizeSamples();
    }
    if (offeredRates.isEmpty() && currentRate > 0.0 && open)
        offeredRates.add (currentRate);
    if (offeredSizes.isEmpty() && currentSize > 0 && open)
        offeredSizes.add (currentSize);
    // Only the text is rounded; the entry's id leads back to the exact rate in offeredRates.
    for (int i = 0; i < offeredRates.size(); ++i)
        rateList.addItem (juce::String (juce::roundToInt (offeredRates[i])) + " Hz", i + 1);
    juce::Array<double> sizes;
    for (int i = 0; i < offeredSizes.size(); ++i)
    {
        bufferList.addItem (juce::String (offeredSizes[i]) + " samples", i + 1);
        sizes.add ((double) offeredSizes[i]);
    }
    // Nearest, not equal, so a rate reported slightly off still selects its entry. A negative
    // index selects nothing.
    if (const int r = nearestIndex (offeredRates, currentRate); r >= 0)
        rateList.setSelectedId (r + 1, juce::dontSendNotification);
    if (const int s = nearestIndex (sizes, (double) currentSize); s >= 0)
        bufferList.setSelectedId (s + 1, juce::dontSendNotification);
    repaint();
}

void AudioSettingsPanel::driverChosen()
{
    if (updating)
        return;
    // A new driver brings its own outputs, rates and sizes, so the whole panel is refilled after
    // it.
    choice.setDriver (driverList.getText());
    refresh();
}

void AudioSettingsPanel::outputChosen()
{
    if (updating)
        return;
    // Only the output is marked as changed; the zeros for size and rate go with flags that are
    // false. An empty name stands for the default output, which refresh shows as id 1.
    choice.applyDeviceSetup (true, outputList.getSelectedId() > 1 ? outputList.getText() : juce::String(),
                             false, false, 0, 0.0);
    refresh();
}

void AudioSettingsPanel::inputChosen()
{
    if (updating)
        return;
    choice.setInputSource (inputList.getSelectedId() <= 1 ? juce::String() : inputList.getText());
    refresh();
}

void AudioSettingsPanel::rateChosen()
{
    if (updating)
        return;
    // No selection gives -1, which the range test turns away; the refresh then shows the rate in
    // use again.
    const int index = rateList.getSelectedId() - 1;
    if (juce::isPositiveAndBelow (index, offeredRates.size()))
        choice.applyDeviceSetup (false, {}, true, false, 0, offeredRates[index]);
    refresh();
}

void AudioSettingsPanel::bufferChosen()
{
    if (updating)
        return;
    const int index = bufferList.getSelectedId() - 1;
    if (juce::isPositiveAndBelow (index, offeredSizes.size()))
        choice.applyDeviceSetup (false, {}, false, true, offeredSizes[index], 0.0);
    refresh();
}

const char* AudioSettingsPanel::helpText()
{
    return "PulseAudio and PipeWire share the card with other programs. Use the system default output to listen while other apps play.\n\n"
           "ALSA on a hardware device, or JACK, gives this app the interface. That is the steadier clock for a microphone or line recording. "
           "JACK also connects Orvex with other audio programs.\n\n"
           "A web page is captured in the browser, before it reaches the card. The page still plays through the system default output. "
           "A hardware ALSA device can take the card from the browser when the system is using that same card. "
           "Each driver lists the open device's outputs in pairs, such as Out 1-2 (Interface), then the other devices. "
           "A driver whose hardware is not connected stays off the list.";
}

void AudioSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (textColour);
    g.setFont (fontHeight);
    g.drawFittedText (helpText(), helpArea, juce::Justification::topLeft, 12, 1.0f);
}

void AudioSettingsPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 540 by 440 the help takes 188 pixels from y 238, leaving 214 for the rows: each is 32
    // high with gaps of 8, and the last ends at 206.
    const int helpHeight = std::min (std::max (h - 28, 0), 188);
    helpArea = { 16, h - 14 - helpHeight, std::max (w - 32, 0), helpHeight };

    const int available = std::max (0, helpArea.getY() - 10 - 14);
    // In a low window the rows shrink first and the gaps after: 100 pixels give rows of 13 with
    // gaps of 8, while 20 give rows of 0 with gaps of 5.
    const int rowHeight = std::min (32, std::max (0, (available - 4 * 8) / 5));
    const int gap = std::min (8, std::max (0, (available - 5 * rowHeight) / 4));
    const int labelWidth = std::max (0, std::min (w - 32, 108));
    const int listGap = std::min (8, std::max (0, w - 32 - labelWidth));
    // Must keep the order of the names given to the labels in the constructor, as the two are
    // paired by index.
    juce::ComboBox* lists[5] = { &driverList, &outputList, &inputList, &rateList, &bufferList };
    int y = 14;
    for (int i = 0; i < 5; ++i)
    {
        labels[i].setBounds (16, y, labelWidth, rowHeight);
        const int x = 16 + labelWidth + listGap;
        lists[i]->setBounds (x, y, std::max (0, w - 16 - x), rowHeight);
        y += rowHeight + gap;
    }
}

bool AudioSettingsPanel::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys travel on to the window.
    if (key != juce::KeyPress::escapeKey)
        return false;
    postClose (this, closeRequest);
    return true;
}

AudioSettingsWindow::AudioSettingsWindow (AudioDeviceChoice& choice, std::function<void()> requestClose)
    : juce::DocumentWindow ("Audio settings", juce::Colours::black, juce::DocumentWindow::closeButton, true),
      closeRequest (std::move (requestClose))
{
    panel = new AudioSettingsPanel (choice, closeRequest);
    // The window owns the panel from here on, and the member is a plain pointer for getPanel.
    // Passing true makes the window fit the size the panel set in its constructor.
    setContentOwned (panel, true);
    setUsingNativeTitleBar (false);
}

void AudioSettingsWindow::closeButtonPressed()
{
    postClose (this, closeRequest);
}

bool AudioSettingsWindow::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return juce::DocumentWindow::keyPressed (key);
    postClose (this, closeRequest);
    return true;
}
