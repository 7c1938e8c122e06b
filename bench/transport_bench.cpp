// Transport benchmarks: the looper with eight layers and the looper beat
// against the 48 kHz / 512-sample block period, the message side's worst
// wait for the looper lock, and a 15-minute beat converted to 48 kHz by the
// program's converter and by libsamplerate in the same run. The arranger:
// the live block with 128 regions on 8 tracks, tools off and all on against
// the same processors run alone, and the export of 8 tracks x 5 minutes
// against `sox -m` mixing the same regions.

#include "audio/OutputLevel.h"
#include "audio/ClipAudioWriter.h"
#include "transport/ArrangeRender.h"
#include "audio/AudioFileHelpers.h"
#include "audio/LooperEngine.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
    constexpr int blockSize = 512;
    // 512 / 48000.0 * 1e9 is about 10,666,667 ns, or 10.67 ms. The 48000.0 keeps the division in
    // floating point; between integers it would give 0.
    constexpr double blockPeriodNs = blockSize / 48000.0 * 1e9;

    juce::AudioBuffer<float> noise (int channels, int length, int seed)
    {
        // The fixed seed gives the same samples in every run, and the scaling keeps them from -0.1
        // up to just under 0.1.
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
        return b;
    }

    // A looper with eight layers of a two-second loop and a take armed.
    void fillLooper (LooperEngine& looper)
    {
        looper.waitForSound.store (false);
        juce::AudioBuffer<float> whatPlays = noise (2, blockSize, 1), out (2, blockSize);
        for (int layer = 0; layer < 8; ++layer)
        {
            // 96000 samples are two seconds at 48 kHz.
            looper.armRecord (96000);
            // 2 * 96000 / 512 is 375 blocks, and with 2 more it is 377 blocks or 193,024 samples:
            // two whole loop lengths and 1,024 samples over. A different loop length has to be
            // changed both here and in armRecord().
            for (int i = 0; i < 2 * 96000 / blockSize + 2; ++i)
                looper.process (whatPlays, nullptr, nullptr, 0, out, blockSize);
        }
    }

    // Reports the mean time of one block as a share of the block period.
    void setBlockCounters (benchmark::State& state, std::chrono::steady_clock::time_point start)
    {
        // The clock is read first, so start must be taken right before the timed loop and this
        // function called right after it; any setup between them would count as block time.
        const double ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        // The check avoids a division by zero when no iteration ran. A mean of 106,667 ns a block,
        // for example, is reported as 1 percent of the period.
        if (state.iterations() > 0)
            state.counters["block %"] = 100.0 * ns / (double) state.iterations() / blockPeriodNs;
    }
}

static void LooperProcessEightLayers (benchmark::State& state)
{
    LooperEngine looper;
    fillLooper (looper);
    juce::AudioBuffer<float> whatPlays = noise (2, blockSize, 2), out (2, blockSize);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        // Clearing the output is inside the timed loop, so its small cost is part of the reported
        // share.
        out.clear();
        looper.process (whatPlays, nullptr, nullptr, 0, out, blockSize);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    setBlockCounters (state, start);
}
BENCHMARK (LooperProcessEightLayers);

// The message side takes the looper lock while the audio side runs blocks
// back to back: the worst wait is about one block of work.
static void LooperLockWorstWait (benchmark::State& state)
{
    LooperEngine looper;
    // The looper is filled before the audio thread exists, so filling has no contention. From then
    // on both threads share it.
    fillLooper (looper);
    std::atomic<bool> stop { false };
    // The lambda captures looper and stop by reference, so the thread has to be joined before
    // either goes out of scope.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> whatPlays = noise (2, blockSize, 3), out (2, blockSize);
        while (! stop.load())
        {
            out.clear();
            looper.process (whatPlays, nullptr, nullptr, 0, out, blockSize);
        }
    });
    double worstUs = 0.0;
    for (auto _ : state)
    {
        // The clock starts before the lock is asked for and is read again after the inner scope
        // has released it. The figure thus covers the wait, one short read and the release.
        const auto start = std::chrono::steady_clock::now();
        {
            const juce::SpinLock::ScopedLockType sl (looper.lock);
            benchmark::DoNotOptimize (looper.position);
        }
        worstUs = std::max (worstUs, std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
    }
    // The flag must be set before join(), as the audio thread loops until it sees it.
    stop.store (true);
    audio.join();
    state.counters["worst wait us"] = worstUs;
}
// The iteration count is fixed because a maximum tends to grow with the number of tries; 20,000 in
// each run keeps the results comparable.
BENCHMARK (LooperLockWorstWait)->Iterations (20000);

namespace
{
    // The using-declaration makes renderBeat public in this struct, so the benchmark can call it
    // directly.
    struct BeatEngine : OutputLevel
    {
        using OutputLevel::renderBeat;
    };
}

static void RenderBeat (benchmark::State& state)
{
    BeatEngine engine;
    engine.prepareToPlay (blockSize, 48000.0);
    engine.setTempo (133.0);
    engine.setBeatSourceBpm (120);
    // The beat is 480,000 frames, ten seconds at 48 kHz. Its source BPM of 120 differs from the
    // tempo of 133, a ratio of about 1.108, so the row does not measure the case of equal tempos.
    engine.setBeat (std::make_shared<juce::AudioBuffer<float>> (noise (2, 480000, 4)), true, true, true, 0.8f);
    juce::AudioBuffer<float> out (2, blockSize);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        out.clear();
        engine.renderBeat (out, 0, blockSize);
        benchmark::DoNotOptimize (out.getReadPointer (1));
    }
    setBlockCounters (state, start);
}
BENCHMARK (RenderBeat);

namespace
{
    const juce::AudioBuffer<float>& fifteenMinutes()
    {
        // Built once, on the first call, and kept until the program ends, so both converter rows
        // work on identical samples. It holds 39,690,000 frames in two channels, about 318 MB of
        // floats. Callers fetch it before their timed loop, so that the first one does not time
        // the noise.
        static const juce::AudioBuffer<float> beat = noise (2, 44100 * 60 * 15, 5);
        return beat;
    }
}

static void BeatToEngineRate (benchmark::State& state)
{
    const auto& beat = fifteenMinutes();
    for (auto _ : state)
    {
        auto converted = MainHelpers::resampleToRate (beat, 44100.0, 48000.0);
        benchmark::DoNotOptimize (converted.get());
    }
}
BENCHMARK (BeatToEngineRate)->Unit (benchmark::kSecond)->Iterations (1);

static void BeatToEngineRateLibsamplerate (benchmark::State& state)
{
    const auto& beat = fifteenMinutes();
    const int frames = beat.getNumSamples();
    // libsamplerate takes interleaved channels while a JUCE buffer keeps them apart. The
    // reordering is done before the timed loop, so this row times the conversion alone.
    std::vector<float> interleaved ((size_t) frames * 2);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) i * 2 + (size_t) c] = beat.getSample (c, i);
    const double ratio = 48000.0 / 44100.0;
    // 39,690,000 frames at this ratio give 43,200,000; the 16 spare frames absorb rounding. The
    // factor 2 is for the channels.
    std::vector<float> output ((size_t) (frames * ratio + 16) * 2);
    for (auto _ : state)
    {
        // The struct is set up afresh each time because src_simple() also writes its results into
        // it.
        SRC_DATA data {};
        data.data_in = interleaved.data();
        data.data_out = output.data();
        data.input_frames = frames;
        // The library counts frames, not single floats, hence the division by the two channels.
        data.output_frames = (long) (output.size() / 2);
        data.src_ratio = ratio;
        const int error = src_simple (&data, SRC_SINC_BEST_QUALITY, 2);
        if (error != 0)
            state.SkipWithError (src_strerror (error));
        benchmark::DoNotOptimize (output.data());
    }
}
BENCHMARK (BeatToEngineRateLibsamplerate)->Unit (benchmark::kSecond)->Iterations (1);

// ---- Arranger ----------------------------------------------------------------------------

namespace
{
    void allToolsOn (ArrangeState& model)
    {
        // The live rows, the processors-alone row and the export all switch their tools on here,
        // so they run the same set with the same settings.
        for (int t = 0; t < ArrangeState::numTracks; ++t)
            for (int kind = 0; kind < ArrangeToolKind::count; ++kind)
                model.applyArrangeToolOn (t, kind, true);
    }

    // 128 regions, 16 on each track, all sounding at once over a 10 s clip.
    void fillPlayer (ArrangePlayer& player, bool tools)
    {
        // All 128 slots share this one clip, made on the first call and reused by the later ones.
        static const auto clip = std::make_shared<juce::AudioBuffer<float>> (noise (2, 480000, 6));
        std::array<ArrangeSlot, ArrangePlayer::maxRegions> slots;
        for (int i = 0; i < ArrangePlayer::maxRegions; ++i)
        {
            auto& slot = slots[(size_t) i];
            slot.audio = clip;
            // Starts are staggered from 0 to 0.15 beats within a track, which at 120 BPM is at
            // most 75 ms, so the ten-second regions overlap almost entirely. Region 37, for
            // example, falls on track 2 and starts at beat 0.05.
            slot.startBeat = (i % 16) * 0.01;
            slot.endSample = clip->getNumSamples();
            slot.seconds = slot.endSample / 48000.0;
            // Sixteen regions a track: 128 regions give tracks 0 to 7. A larger maxRegions would
            // produce track numbers beyond those.
            slot.track = i / 16;
            slot.used = true;
        }
        ArrangeState model;
        if (tools)
            allToolsOn (model);
        player.prepare (48000.0, blockSize);
        player.setRegions (slots.data(), ArrangePlayer::maxRegions);
        player.setTrackTools (model.arrangeTools.data());
        player.setTrackVolumes (model.arrangeTrackVolume.data());
        player.setLoop (true);
        player.setPlaying (true);
    }

    void renderArrangeBlocks (benchmark::State& state, bool tools)
    {
        auto player = std::make_unique<ArrangePlayer>();
        // Filling the player comes before the clock starts, so only clearing and rendering are
        // timed.
        fillPlayer (*player, tools);
        juce::AudioBuffer<float> out (2, blockSize);
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
        {
            out.clear();
            player->render (out, 0, blockSize, 48000.0, 120.0, 16.0);
            benchmark::DoNotOptimize (out.getReadPointer (1));
        }
        setBlockCounters (state, start);
    }
}

static void RenderArrangeBlockToolsOff (benchmark::State& state) { renderArrangeBlocks (state, false); }
BENCHMARK (RenderArrangeBlockToolsOff);

// This row less the one with tools off is the cost of the tools inside the player, the figure to
// hold against ArrangeTrackToolsAlone.
static void RenderArrangeBlockToolsOn (benchmark::State& state) { renderArrangeBlocks (state, true); }
BENCHMARK (RenderArrangeBlockToolsOn);

// The reference for the block with tools: the eight tracks' processors
// alone on buffers of the same size.
static void ArrangeTrackToolsAlone (benchmark::State& state)
{
    ArrangeState model;
    allToolsOn (model);
    // Each track has its own processor state, prepared once and carried from block to block, so
    // the tracks do not disturb one another.
    auto states = std::make_unique<RackDspState[]> (ArrangeState::numTracks);
    for (int t = 0; t < ArrangeState::numTracks; ++t)
        states[(size_t) t].prepare (48000.0);
    const auto source = noise (2, blockSize, 7);
    juce::AudioBuffer<float> track (2, blockSize);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int t = 0; t < ArrangeState::numTracks; ++t)
        {
            // The track is refilled from the source before each run, so no run is fed the output
            // of the one before. These eight copies per block are timed as well.
            track.makeCopyOf (source, true);
            runArrangeTrackTools (states[(size_t) t], model.arrangeTools[(size_t) t], track, blockSize, 48000.0, 120.0);
            benchmark::DoNotOptimize (track.getReadPointer (1));
        }
    setBlockCounters (state, start);
}
BENCHMARK (ArrangeTrackToolsAlone);

namespace
{
    // 14,400,000 samples a channel, about 115 MB of stereo floats.
    constexpr int exportClipSamples = 5 * 60 * 48000;

    // Eight tracks, each one region of the same 5-minute clip at beat 0.
    struct ExportSetup
    {
        std::vector<Clip> clips;
        ArrangeState model;
        // A name not yet taken is chosen, because the destructor deletes the whole folder with
        // everything in it.
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("orvex-bench-arrange", "", false);

        ExportSetup()
        {
            folder.createDirectory();
            Clip clip;
            clip.id = "c";
            clip.sampleRate = 48000.0;
            clip.cropEnd = -1;
            clip.audio = std::make_shared<juce::AudioBuffer<float>> (noise (2, exportClipSamples, 8));
            // The vector gets a copy of the Clip, but the copy shares the audio buffer through its
            // pointer, so the samples exist once.
            clips.push_back (clip);
            // Every region refers to the clip by the id "c" given above, so the two must stay the
            // same.
            for (int t = 0; t < ArrangeState::numTracks; ++t)
                model.arrangeRegions.push_back ({ "r" + juce::String (t), "c", "c", t, 0.0 });
        }
        ~ExportSetup() { folder.deleteRecursively(); }
    };

    void exportEightTracks (benchmark::State& state, bool tools)
    {
        // The setup, with its five minutes of noise, is made outside the timed loop.
        ExportSetup setup;
        if (tools)
            allToolsOn (setup.model);
        for (auto _ : state)
        {
            // The whole mix is rendered into memory and then written at 24 bits, the depth sox is
            // also told to write. Both steps are timed, as sox also mixes and writes.
            const auto audio = ArrangeRender::render (setup.model, setup.clips, -1, 120.0, 4, 4);
            juce::String error;
            if (! writeClipWav (setup.folder.getChildFile ("Arrange.wav"), audio, 24, {}, error, 48000.0))
                state.SkipWithError (error.toRawUTF8());
        }
    }
}

static void ExportEightTracksToolsOff (benchmark::State& state) { exportEightTracks (state, false); }
BENCHMARK (ExportEightTracksToolsOff)->Unit (benchmark::kSecond)->Iterations (1);

static void ExportEightTracksToolsOn (benchmark::State& state) { exportEightTracks (state, true); }
BENCHMARK (ExportEightTracksToolsOn)->Unit (benchmark::kSecond)->Iterations (1);

// sox mixing the same eight regions into a 24-bit file; the clip file is
// written before the timing starts.
static void ExportEightTracksSoxMix (benchmark::State& state)
{
    ExportSetup setup;
    const auto clipFile = setup.folder.getChildFile ("clip.wav");
    juce::String error;
    if (! writeClipWav (clipFile, *setup.clips[0].audio, 32, {}, error, 48000.0))
    {
        // Returning before the loop is allowed once the run has been marked as skipped.
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    juce::String command = "sox -m";
    // The same file is named once per track, so sox gets eight inputs, as the arranger has eight
    // regions. The quotes keep a path with spaces in one piece for the shell.
    for (int t = 0; t < ArrangeState::numTracks; ++t)
        command << " '" << clipFile.getFullPathName() << "'";
    command << " -b 24 '" << setup.folder.getChildFile ("mix.wav").getFullPathName() << "'";
    // std::system() waits for the command to end, so the time includes starting the shell and sox
    // and reading the inputs from disk, whereas the arranger's clip is already in memory.
    for (auto _ : state)
        if (std::system (command.toRawUTF8()) != 0)
            state.SkipWithError ("sox failed");
}
BENCHMARK (ExportEightTracksSoxMix)->Unit (benchmark::kSecond)->Iterations (1);

BENCHMARK_MAIN();
