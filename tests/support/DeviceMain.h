#pragma once

#include "app/MainComponent.h"
#include "audio/ScriptedDeviceType.h"
#include "support/PreviewStart.h"
#include "support/TempFolder.h"

#include <memory>
#include <vector>

// A whole main component whose audio device is a scripted two-output
// device, and the clip preview heard the way that device takes it: block by
// block from the device callback.
struct DeviceMain
{
    TempFolder data { true };
    std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
    std::unique_ptr<MainComponent> main;
    int block = 512;

    // The device open at `rate` with `blockSize` samples a block; the
    // reason when it could not be.
    juce::String open (double rate, int blockSize)
    {
        block = blockSize;
        script->devices = { { "Box", { "Out 1", "Out 2" }, {} } };
        main = std::make_unique<MainComponent>();
        main->deviceManager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
        main->deviceManager.setCurrentAudioDeviceType ("Test", true);
        if (main->deviceManager.getCurrentAudioDevice() == nullptr)
            return "no device";
        return main->applyDeviceSetup (false, {}, true, true, block, rate);
    }

    // Plays clip `row` from its start; the device's output until the
    // preview has stopped and `blocksAfter` more blocks have passed (at most
    // `mostBlocks` in all).
    juce::AudioBuffer<float> playClip (int row, int blocksAfter, int mostBlocks = 4000)
    {
        main->playClip (row, true, 0.0);
        waitForPreview (*main);
        juce::AudioBuffer<float> out (2, block);
        // Gathered with amortised growth: a minute of blocks copied whole at
        // every block would cost more than the sound itself.
        std::vector<float> gathered[2];
        for (int b = 0, after = 0; b < mostBlocks && after < blocksAfter; ++b)
        {
            main->deviceOutput.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, block, {});
            for (int c = 0; c < 2; ++c)
                gathered[c].insert (gathered[c].end(), out.getReadPointer (c), out.getReadPointer (c) + block);
            if (! main->previewTransport.isPlaying())
                ++after;
        }
        juce::AudioBuffer<float> all (2, (int) gathered[0].size());
        for (int c = 0; c < 2; ++c)
            all.copyFrom (c, 0, gathered[c].data(), all.getNumSamples());
        return all;
    }

    ~DeviceMain() { main.reset(); }
};
