// Runs the engine's audio-thread steps (device input, the seven bus racks
// with every effect on, the clip cut filters, the clip arp source hand-over,
// the clip colour, XY and Auto-Tune settings copies) while a second thread calls the
// setters about once a millisecond: racks with forced resets, cut filters,
// Auto-Tune on and off, routes, tempo, and new arp sources whose old ones it
// then releases. Counts every operator new while both run (the setter side
// uses only buffers made beforehand) and, through the buffers' deleter, any
// shared buffer freed on the audio thread.
// Each block then renders in full through getNextAudioBlock: a clip
// source, the drum rack stepping, Auto-Tune and the vocoder on the input, XY
// on the mix, the resample capture recording and the master chain. The
// setters keep running until at least minBlocks blocks rendered.
// Prints "allocations N", "audio-thread frees N", "handovers N" and
// "blocks N"; exits 1 unless both counts are 0.
//
//   engine_alloc_check [rounds] [minBlocks]

#include "audio/InputTap.h"
#include "audio/OutputLevel.h"
#include "instruments/DrumRack.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "AllocationCounter.h"

namespace
{
    std::atomic<std::thread::id> audioThread;
    std::atomic<long> audioFrees { 0 };

    struct CountingDeleter
    {
        void operator() (juce::AudioBuffer<float>* b) const
        {
            if (std::this_thread::get_id() == audioThread.load())
                audioFrees.fetch_add (1);
            delete b;
        }
    };

    SharedAudioBuffer makeSource (int length)
    {
        SharedAudioBuffer b (new juce::AudioBuffer<float> (1, length), CountingDeleter {});
        b->clear();
        return b;
    }

    RackSettings busyRack (bool variant)
    {
        RackSettings rack;
        rack.eqOn = true;
        rack.eqPoints[0].on = true;
        rack.eqPoints[3].on = true;
        rack.eqPoints[3].gain = variant ? 4.0f : -3.0f;
        rack.driveOn = true;
        rack.color.ampOn = variant;
        rack.color.crushOn = ! variant;
        rack.compOn = rack.deEssOn = rack.limitOn = true;
        rack.fx.reverb.on = true;
        rack.fx.delay.on = variant;
        rack.fx.chorus.on = ! variant;
        rack.fx.harmony.on = variant;
        rack.glitchOn = true;
        rack.glitchKind = variant ? 1 : 4;
        rack.arp.on = true;
        rack.arp.pattern = variant ? 6 : 2;
        return rack;
    }
}

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 600;
    const long minBlocks = argc > 2 ? std::max (1, std::atoi (argv[2])) : 10000;
    constexpr int block = 512;

    auto engine = std::make_unique<OutputLevel>();
    engine->prepareToPlay (block, 48000.0);
    engine->analysisUsesInput.store (true);

    // Everything the setter side hands over is made now.
    std::vector<SharedAudioBuffer> sources;
    for (int i = 0; i < rounds; ++i)
        sources.push_back (makeSource (256 + i % 7));
    const RackSettings racks[2] = { busyRack (false), busyRack (true) };
    AutoTuneSettings tuneOn, tuneOff;
    tuneOn.on = true;
    XyFilterSettings xy;
    xy.on = true;
    for (int bus = 0; bus < 7; ++bus)
        engine->setBusRack (bus, racks[0], true);

    // The full render's neighbours.
    struct SineSource : juce::AudioSource
    {
        double phase = 0.0;
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            for (int i = 0; i < info.numSamples; ++i, phase += 0.02)
                for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
                    info.buffer->setSample (ch, info.startSample + i, 0.3f * (float) std::sin (phase));
        }
    } sineSource;
    engine->setSource (&sineSource);
    engine->prepareToPlay (block, 48000.0);
    DrumRack drums;
    drums.setStep (0, 0, 0, true);
    drums.setPlaying (true);
    engine->drumRack.store (&drums);
    InputTap tap;
    tap.setCaptureRate (48000.0);
    tap.recording.store (true);
    engine->resampleTap.store (&tap);
    engine->setMetronome (true, 120.0);

    std::vector<float> inputLeft (block), inputRight (block);
    for (int i = 0; i < block; ++i)
    {
        inputLeft[(size_t) i] = 0.3f * (float) std::sin (0.05 * i);
        inputRight[(size_t) i] = 0.2f * (float) std::sin (0.07 * i);
    }
    const float* input[] = { inputLeft.data(), inputRight.data() };

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> started { false };
    std::thread audio ([&]
    {
        audioThread.store (std::this_thread::get_id());
        juce::AudioBuffer<float> bus (2, block), clip (2, block), output (2, block);
        AutoTuneSettings tune;
        MidiFxSettings scale;
        // Counting starts once the thread and its buffers exist.
        counting = true;
        started = true;
        double phase = 0.0;
        while (running.load())
        {
            engine->takeDeviceInput (input, 2, block);
            for (int i = 0; i < block; ++i, phase += 0.03)
                for (int ch = 0; ch < 2; ++ch)
                    clip.setSample (ch, i, 0.5f * (float) std::sin (phase + ch));
            const auto& arp = engine->holdArpSource();
            if (arp.buffer != nullptr && arp.end > arp.start)
                clip.addFrom (0, 0, arp.buffer->getReadPointer (0), std::min (block, arp.buffer->getNumSamples()));
            engine->applyClipCutFilters (clip, 0, block);
            const auto& colour = engine->takeClipColor();
            const auto xyCopy = engine->takeXyFilterSettings();
            engine->takeAutoTuneSettings (tune, scale);
            for (int b = 0; b < 7; ++b)
            {
                bus.makeCopyOf (clip, true);
                engine->processBusRack (bus, b, block);
            }
            juce::ignoreUnused (xyCopy, colour);
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 0, block));
            blocks.fetch_add (1);
        }
    });

    while (! started.load())
        std::this_thread::yield();
    int handovers = 0;
    for (int i = 0; i < rounds || blocks.load() < minBlocks; ++i)
    {
        const bool odd = (i & 1) != 0;
        engine->setBusRack (i % 7, racks[odd ? 1 : 0], (i % 3) == 0);
        engine->setClipCutFilters (i % 3, (i % 5) == 0, odd ? 80.0f : 150.0f, odd ? 6000.0f : 9000.0f);
        engine->setAutoTune (odd ? tuneOn : tuneOff, MidiFxSettings());
        engine->setXyFilter (xy);
        engine->setClipColor (racks[odd ? 1 : 0].colorDeviceSettings(), odd);
        engine->setTempo (90.0 + i % 40);
        engine->setClipDeviceRoutes ({ i % 8, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0 });
        engine->setVocoderRouting (odd ? 1 : 4, 0, true, (i % 5) == 0, 0.8f, 0.35f);
        engine->setMasterGain (odd ? 0.8f : 1.2f);
        if (i < rounds)
            engine->setClipArpSource (std::move (sources[(size_t) i]), 0, 200, 48000.0, 1.0f);
        engine->releaseRetiredBuffers();
        ++handovers;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    const long seen = blocks.load();
    while (blocks.load() < seen + 20)
        std::this_thread::yield();
    running = false;
    audio.join();
    counting = false;

    std::printf ("allocations %ld\naudio-thread frees %ld\nhandovers %d\nblocks %ld\n",
                 allocations.load(), audioFrees.load(), handovers, blocks.load());
    return allocations.load() == 0 && audioFrees.load() == 0 && blocks.load() > 0 ? 0 : 1;
}
