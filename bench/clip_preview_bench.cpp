// The clip preview's file: loading a 180 s 48 kHz stereo region for a
// 44.1 kHz device (crop copy, edge ramps, windowed-sinc resampling to the
// device rate and the float WAV write) beside sox converting the same
// region's WAV to 44.1 kHz in the same run.

#include "app/MainComponent.h"
#include "audio/ClipAudioWriter.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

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
        main.clips.clear();
        Clip clip;
        clip.id = "bench";
        clip.name = "Three minutes";
        clip.status = "ready";
        clip.sampleRate = rate;
        clip.channels = 2;
        clip.cropEnd = -1;
        clip.audio = env.audio;
        main.insertClip (0, clip);
        main.selectClipRow (0);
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

ORVEX_BENCH_MAIN()
