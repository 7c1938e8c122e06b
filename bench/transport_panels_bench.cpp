// Transport panels on the message thread: one looper strip tick with its
// lane repaint (against its 50 ms period), the recorder's drain of one
// second of 48 kHz stereo into the capturing clip with its peaks (against a
// plain copy of the same samples in the same run; the take's first growth is
// left out, as later ticks find room), and one playhead follower step
// (against a 60 Hz frame).

#include "app/MainComponent.h"
#include "transport/LooperStrip.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace
{
    using Setup = BenchMain::MainFixture<MainComponent>;

    Setup& setup() { return BenchMain::fixture<Setup>(); }

    constexpr int second = 48000;

    juce::AudioBuffer<float> noise (int length)
    {
        juce::Random random (7);
        juce::AudioBuffer<float> b (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, random.nextFloat() * 0.4f - 0.2f);
        return b;
    }

    // A strip over three layers, one muted, with the playhead moving; the
    // tick and the lane painted into an image as the window would.
    void BM_LooperStripTick (benchmark::State& state)
    {
        setup();
        LooperEngine engine;
        {
            const juce::SpinLock::ScopedLockType hold (engine.lock);
            engine.layerCount = 3;
            engine.loopLength = 96000;
        }
        engine.publishedLayers.store (3);
        engine.state.store (LooperEngine::playingLayers);
        engine.layerMuted[1].store (true);
        LooperStrip strip (engine);
        strip.setBounds (0, 0, 600, 90);
        juce::Image image (juce::Image::ARGB, 600, 90, true);
        float fraction = 0.0f;
        for (auto _ : state)
        {
            fraction = fraction > 0.99f ? 0.0f : fraction + 0.01f;
            engine.positionFraction.store (fraction);
            strip.timerCallback();
            juce::Graphics g (image);
            g.reduceClipRegion (strip.laneArea.expanded (2));
            strip.paintEntireComponent (g, true);
        }
        state.counters["period_ms"] = 50.0;
    }
    BENCHMARK (BM_LooperStripTick)->Unit (benchmark::kMicrosecond);

    // One second of stereo drained from the tap into a fresh capturing clip.
    void BM_FlushRecordChunks (benchmark::State& state)
    {
        auto& main = *setup().main;
        const auto input = noise (second);
        main.clips.clear();
        main.recordRate = 48000.0;
        main.recordChannels = 2;
        main.recordFrames = 0;
        main.addRecordClip ("Bench");
        for (auto _ : state)
        {
            // The take's buffer has room already (growth doubles, so it is
            // rare); the clip starts over each time. Only the drain is
            // timed, by the clock around it: pausing the benchmark's own
            // timers costs more than a microsecond a step.
            main.recordFrames = 0;
            main.clips[0].capturePeaks.clear();
            main.inputTap.resetCapture();
            main.inputTap.captureChannels.store (2);
            main.inputTap.recording.store (true);
            main.inputTap.unityGain.store (true);
            const float* channels[2] = { input.getReadPointer (0), input.getReadPointer (1) };
            for (int at = 0; at < second; at += 480)
            {
                const float* block[2] = { channels[0] + at, channels[1] + at };
                main.inputTap.pushBlock (block, 2, 480);
            }
            const auto start = std::chrono::steady_clock::now();
            main.flushRecordChunks (false);
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        main.inputTap.recording.store (false);
        main.recordClipId = {};
        main.clips.clear();
        state.SetItemsProcessed (state.iterations() * second);
    }
    BENCHMARK (BM_FlushRecordChunks)->UseManualTime()->Unit (benchmark::kMicrosecond);

    // The same samples copied plainly into a buffer of the same size.
    void BM_PlainCopyOfOneSecond (benchmark::State& state)
    {
        const auto input = noise (second);
        for (auto _ : state)
        {
            juce::AudioBuffer<float> out (2, second);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, 0, input, c, 0, second);
            benchmark::DoNotOptimize (out.getReadPointer (1)[second - 1]);
        }
        state.SetItemsProcessed (state.iterations() * second);
    }
    BENCHMARK (BM_PlainCopyOfOneSecond)->Unit (benchmark::kMicrosecond);

    // One follower step with a fresh stamp, a playing one-minute clip.
    void BM_FollowPlayhead (benchmark::State& state)
    {
        auto& main = *setup().main;
        main.clips.clear();
        Clip c;
        c.id = "bench";
        c.name = "Bench";
        c.sampleRate = 48000.0;
        c.channels = 2;
        c.cropEnd = -1;
        c.status = "ready";
        c.audio = std::make_shared<juce::AudioBuffer<float>> (noise (second * 60));
        main.insertClip (0, c);
        main.previewDeviceRateOverride = 48000.0;
        main.selectClipRow (0);
        main.restartPreview();
        double position = 0.0;
        for (auto _ : state)
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            position += 1.0 / 60.0;
            auto& e = main.engine;
            e.playheadSequence.fetch_add (1);
            e.playheadSeconds.store (position);
            e.playheadStampMs.store (now);
            e.playheadSequence.fetch_add (1);
            main.followPlayhead (now);
        }
        main.stopPlayback();
        main.clips.clear();
    }
    BENCHMARK (BM_FollowPlayhead)->Unit (benchmark::kMicrosecond);
}

ORVEX_BENCH_MAIN()
