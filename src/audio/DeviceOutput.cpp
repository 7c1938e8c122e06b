/*
 * Runs each device block in a fixed order: the input goes to the engine and the meter, the player
 * renders the output, and a running recording takes either the raw input or the engine's processed
 * voice. Raw input is captured before the render, the processed voice after it, since the render
 * produces it. Device errors take another path: the text is stored under a spin lock and an async
 * update collects it through takeDeviceError.
 */
#include "audio/DeviceOutput.h"

#include "audio/InputTap.h"
#include "audio/OutputLevel.h"

void DeviceOutput::attach (OutputLevel* newEngine, InputTap* newTap, juce::AudioSourcePlayer* newPlayer) noexcept
{
    engine = newEngine;
    tap = newTap;
    player = newPlayer;
}

void DeviceOutput::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                     float* const* outputChannelData, int numOutputChannels,
                                                     int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    if (! attached())
        return;

    // Chosen once per block, so a flag that changes during the render cannot capture the same
    // block twice. The vocoder wins when auto-tune is on too.
    enum class Route { none, input, vocoder, autoTune };
    Route route = Route::none;
    if (tap->recording.load() && ! tap->resampling.load() && ! tap->paused.load())
        route = engine->vocoderUsesMic() ? Route::vocoder
              : engine->autoTuneOn.load() ? Route::autoTune
                                          : Route::input;

    const bool hasInput = inputChannelData != nullptr && numInputChannels > 0 && numSamples > 0;
    engine->takeDeviceInput (hasInput ? inputChannelData : nullptr, hasInput ? numInputChannels : 0,
                             hasInput ? numSamples : 0);
    if (hasInput)
        tap->meterInput (inputChannelData, numInputChannels, numSamples);

    auto captureInput = [&]
    {
        if (! hasInput)
            return;
        if (tap->mixSecond.load())
            tap->writeBlockWithSecondStream (inputChannelData, numInputChannels, numSamples);
        else
            tap->writeBlock (inputChannelData, numInputChannels, numSamples, -1.0f);
    };

    if (route == Route::input)
        captureInput();

    player->audioDeviceIOCallbackWithContext (nullptr, 0, outputChannelData, numOutputChannels, numSamples, context);

    if (route == Route::vocoder || route == Route::autoTune)
    {
        const float* left = nullptr;
        const float* right = nullptr;
        int count = 0;
        const bool handed = route == Route::vocoder ? engine->takeVocoderOutput (left, right, count)
                                                    : engine->takeAutoTuneOutput (left, right, count);
        // A handover with a count of 0 writes nothing; only a refused one falls back to the raw
        // input.
        if (handed)
        {
            const bool oldMix = tap->mixSecond.exchange (false);
            const bool oldUnity = tap->unityGain.exchange (true);
            if (count > 0)
            {
                const float* both[2] = { left, right };
                tap->writeBlock (both, 2, count, -1.0f);
            }
            tap->mixSecond.store (oldMix);
            tap->unityGain.store (oldUnity);
        }
        else
        {
            captureInput();
        }
    }

    // The device's buffers are valid only during this callback, so the engine must not keep
    // pointers to them.
    engine->takeDeviceInput (nullptr, 0, 0);
}

void DeviceOutput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (attached())
        player->audioDeviceAboutToStart (device);
}

void DeviceOutput::audioDeviceStopped()
{
    if (attached())
        player->audioDeviceStopped();
}

void DeviceOutput::audioDeviceError (const juce::String& errorMessage)
{
    // Only a failing device gets here; the steady render path never does.
    {
        const juce::SpinLock::ScopedLockType lock (errorLock);
        deviceError = errorMessage;
    }
    // Triggered once the lock is released, because the handler takes the same lock.
    errorNotice.triggerAsyncUpdate();
}

juce::String DeviceOutput::takeDeviceError()
{
    // Copying and clearing under one lock hands out a text once; a newer error replaces an unread
    // one.
    const juce::SpinLock::ScopedLockType lock (errorLock);
    auto text = deviceError;
    deviceError.clear();
    return text;
}
