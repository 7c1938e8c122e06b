// The clip preview's file: loading a 180 s 48 kHz stereo region for a
// 44.1 kHz device (crop copy, edge ramps, windowed-sinc resampling to the
// device rate and the float WAV write) beside sox converting the same
// region's WAV to 44.1 kHz in the same run.
//
// Play's hold on the message thread for clips of 5 s, 5 min and 30 min
// (44.1 kHz stereo on a 48 kHz device): the longest the message thread
// stays away from its queue between the press and the first block of
// sound ("stall ms", target <= 50 ms), and the time until the transport
// plays ("to sound ms").

#include "app/MainComponent.h"
#include "audio/ClipAudioWriter.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace
{
    constexpr double rate = 48000;
    constexpr int regionFrames = (int) (180 * rate);

    struct Environment : BenchMain::ScratchFixture
    {
        juce::File source = folder.getChildFile ("region.wav");
        std::shared_ptr<juce::AudioBuffer<float>> audio;

        Environment() : ScratchFixture (Data::subfolder)
        {
            audio = std::make_shared<juce::AudioBuffer<float>> (2, regionFrames);
            juce::Random r (5);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < regionFrames; ++i)
                    audio->setSample (ch, i, 0.5f * std::sin (0.0576f * (float) i) + 0.05f * (r.nextFloat() - 0.5f));
            juce::String error;
            writeClipWav (source, *audio, 32, {}, error, rate);
        }
    };

    Environment& environment() { return BenchMain::fixture<Environment>(); }

    // The main component's list holds one stereo clip of this audio, selected.
    void selectOnlyClip (MainComponent& main, const juce::String& name, std::shared_ptr<juce::AudioBuffer<float>> audio,
                         double clipRate)
    {
        main.clips.clear();
        Clip clip;
        clip.id = "bench";
        clip.name = name;
        clip.status = "ready";
        clip.sampleRate = clipRate;
        clip.channels = 2;
        clip.audio = std::move (audio);
        main.insertClip (0, clip);
        main.selectClipRow (0);
    }

    void setRegionRate (benchmark::State& state)
    {
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) regionFrames * 2 * (int64_t) sizeof (float));
    }

    // The reference: sox resampling the region's WAV to 44.1 kHz.
    void BM_SoxTo44100 (benchmark::State& state)
    {
        auto& env = environment();
        const auto out = env.folder.getChildFile ("sox.wav");
        const auto command = "sox '" + env.source.getFullPathName() + "' -r 44100 '" + out.getFullPathName() + "'";
        bool ok = true;
        for (auto _ : state)
            ok = ok && std::system (command.toRawUTF8()) == 0;
        if (! ok)
            state.SkipWithError ("sox failed");
        setRegionRate (state);
    }
    BENCHMARK (BM_SoxTo44100)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

    void BM_PlayClipTo44100 (benchmark::State& state)
    {
        auto& env = environment();
        MainComponent main;
        selectOnlyClip (main, "Three minutes", env.audio, rate);
        main.previewDeviceRateOverride = 44100;
        bool loaded = true;
        for (auto _ : state)
        {
            main.playClip (0, false, 0.0);
            loaded = loaded && main.playingRow == 0;
        }
        if (! loaded)
            state.SkipWithError ("the preview was not loaded");
        setRegionRate (state);
    }
    BENCHMARK (BM_PlayClipTo44100)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
}

namespace
{
    // The clips of the stall benchmark, made once per length: a stereo chord
    // with a little noise, 44.1 kHz.
    struct PlayStallEnvironment : BenchMain::ScratchFixture
    {
        std::map<int, std::shared_ptr<juce::AudioBuffer<float>>> clips;

        PlayStallEnvironment() : ScratchFixture (Data::subfolder) {}

        std::shared_ptr<juce::AudioBuffer<float>> clipOf (int seconds)
        {
            auto& audio = clips[seconds];
            if (audio == nullptr)
            {
                const int n = seconds * 44100;
                audio = std::make_shared<juce::AudioBuffer<float>> (2, n);
                // One second of sound repeated, so making 30 minutes is quick.
                const int period = std::min (n, 44100);
                juce::Random r (7);
                for (int c = 0; c < 2; ++c)
                {
                    auto* x = audio->getWritePointer (c);
                    for (int i = 0; i < period; ++i)
                        x[i] = 0.3f * std::sin (0.0627f * (float) i) + 0.02f * (r.nextFloat() - 0.5f);
                    for (int i = period; i < n; i += period)
                        std::copy (x, x + std::min (period, n - i), x + i);
                }
            }
            return audio;
        }
    };

    // Play pressed on a selected clip: the press itself and every message
    // the message thread handles until the transport plays are timed; the
    // longest of them is the stall. Each round plays a sound not played
    // before (its crop ends one sample earlier), then, after Stop, the same
    // sound again ("again ms": its time to sound). "stop ms" is the longest
    // hold of Stop pressed while the clip plays (no device runs here).
    void BM_PlayStall (benchmark::State& state)
    {
        const int seconds = (int) state.range (0);
        auto& env = BenchMain::fixture<PlayStallEnvironment>();
        MainComponent main;
        selectOnlyClip (main, "Stall", env.clipOf (seconds), 44100);
        main.previewDeviceRateOverride = 48000;
        main.previewTransport.prepareToPlay (512, 48000);

        auto& mm = *juce::MessageManager::getInstance();
        // One press until the transport plays: its longest hold of the
        // message thread and the time to sound, in ms.
        double stopHold = 0.0;
        const auto press = [&] (double& stall)
        {
            const double stopPressed = juce::Time::getMillisecondCounterHiRes();
            main.stopAll();
            stopHold = std::max (stopHold, juce::Time::getMillisecondCounterHiRes() - stopPressed);
            mm.runDispatchLoopUntil (5);
            const double pressed = juce::Time::getMillisecondCounterHiRes();
            main.playOrResume();
            double last = juce::Time::getMillisecondCounterHiRes();
            stall = std::max (stall, last - pressed);
            while (! main.previewTransport.isPlaying() && last - pressed < 60000.0)
            {
                mm.runDispatchLoopUntil (1);
                const double now = juce::Time::getMillisecondCounterHiRes();
                stall = std::max (stall, now - last - 1.0);
                last = now;
            }
            return main.previewTransport.isPlaying() ? last - pressed : -1.0;
        };

        double stall = 0.0, toSound = 0.0, again = 0.0;
        bool played = true;
        int round = 0;
        for (auto _ : state)
        {
            main.clips[0].cropEnd = main.clips[0].numSamples() - ++round;
            const double first = press (stall);
            const double second = press (stall);
            played = played && first >= 0.0 && second >= 0.0;
            toSound += first;
            again += second;
        }
        main.stopAll();
        main.previewTransport.releaseResources();
        if (! played)
            state.SkipWithError ("the clip did not start");
        const double rounds = (double) std::max<benchmark::IterationCount> (1, state.iterations());
        state.counters["stall ms"] = stall;
        state.counters["to sound ms"] = toSound / rounds;
        state.counters["again ms"] = again / rounds;
        state.counters["stop ms"] = stopHold;
    }
    BENCHMARK (BM_PlayStall)->Arg (5)->Arg (300)->Arg (1800)->Unit (benchmark::kMillisecond)->Iterations (4)->UseRealTime();
}

ORVEX_BENCH_MAIN()
