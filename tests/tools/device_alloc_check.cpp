// Counts calls of the global operator new made inside the device callback
// (capture recorder, In meters, engine input hand-over and the player) over
// many blocks while a recording runs, pauses and mixes a second stream, and
// the reader drains the store between blocks. Prints "allocations N"; exits 1
// unless no allocation was seen.

#include "audio/DeviceOutput.h"
#include "audio/InputTap.h"
#include "audio/OutputLevel.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "AllocationCounter.h"

namespace
{
    struct ToneSource : juce::AudioSource
    {
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (info.buffer->getWritePointer (ch, info.startSample), 0.1f, info.numSamples);
        }
    };
}

int main (int argc, char** argv)
{
    const int blocks = argc > 1 ? std::atoi (argv[1]) : 10000;
    auto engine = std::make_unique<OutputLevel>();
    InputTap tap;
    ToneSource source;
    juce::AudioSourcePlayer player;
    player.setSource (&source);
    player.prepareToPlay (48000.0, 512);
    DeviceOutput callback;
    callback.attach (engine.get(), &tap, &player);

    tap.setCaptureRate (48000.0);
    tap.prepareSecondStream (48000.0);
    tap.secondRate = 44100.0;
    tap.captureChannels = 2;
    tap.gain = 0.7f;
    tap.recording = true;

    std::vector<float> in0 (512), in1 (512), out0 (512), out1 (512), read0 (48000), read1 (48000);
    for (int i = 0; i < 512; ++i)
    {
        in0[(size_t) i] = std::sin ((float) i * 0.05f);
        in1[(size_t) i] = 0.5f * in0[(size_t) i];
    }
    const float* inputs[2] = { in0.data(), in1.data() };
    float* outputs[2] = { out0.data(), out1.data() };
    float* reader[2] = { read0.data(), read1.data() };
    juce::AudioIODeviceCallbackContext context;

    for (int b = 0; b < blocks; ++b)
    {
        tap.paused = (b % 7) == 3;
        tap.mixSecond = (b % 5) == 1;
        // The second stream's producer: a few hundred frames per block.
        int s1 = 0, z1 = 0, s2 = 0, z2 = 0;
        tap.secondFifo.prepareToWrite (470, s1, z1, s2, z2);
        tap.secondFifo.finishedWrite (z1 + z2);

        counting = true;
        callback.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, 1 + (b * 37) % 512, context);
        tap.pushBlock (inputs, 2, 256);
        counting = false;

        if (b % 3 == 0)
            tap.readCapture (reader, 2, 48000);
    }
    player.setSource (nullptr);
    std::printf ("allocations %ld\n", allocations.load());
    return allocations.load() == 0 ? 0 : 1;
}
