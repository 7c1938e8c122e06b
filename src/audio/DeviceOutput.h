#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <functional>

class OutputLevel;
class InputTap;

// The one callback registered with the device manager
// (MainComponent::DeviceOutput). Each device block: meters the input, hands
// it to the engine, captures it while an input recording runs, and renders
// the output through the player whose source is the engine. Takes no lock
// (beyond the player's own) and makes no system call.
class DeviceOutput : public juce::AudioIODeviceCallback
{
public:
    DeviceOutput() = default;
    ~DeviceOutput() override { errorNotice.cancelPendingUpdate(); }

    // Points the callback at the engine, the recorder and the player; set
    // before the callback is registered and cleared (all null) after it is
    // removed. Does nothing while any of them is null.
    void attach (OutputLevel* engine, InputTap* tap, juce::AudioSourcePlayer* player) noexcept;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    // The last error a running device reported (message thread reads it).
    juce::String takeDeviceError();
    // Message thread: called with the error after a running device reported one.
    std::function<void (const juce::String&)> onDeviceError;

private:
    bool attached() const noexcept { return engine != nullptr && tap != nullptr && player != nullptr; }

    OutputLevel* engine = nullptr;
    InputTap* tap = nullptr;
    juce::AudioSourcePlayer* player = nullptr;
    struct ErrorNotice : juce::AsyncUpdater
    {
        explicit ErrorNotice (DeviceOutput& o) : owner (o) {}
        void handleAsyncUpdate() override
        {
            const auto text = owner.takeDeviceError();
            if (text.isNotEmpty() && owner.onDeviceError)
                owner.onDeviceError (text);
        }
        DeviceOutput& owner;
    };

    juce::SpinLock errorLock;
    juce::String deviceError;
    ErrorNotice errorNotice { *this };
};
