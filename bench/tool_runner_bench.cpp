// External-tool costs, each beside its reference in the same run:
// - 100,000 yt-dlp-style progress lines from a child through the runner
//   (with the longest wait between a line's arrival and its delivery)
//   beside a plain blocking read of the same output;
// - the sound of a 10-minute video read by the video import beside
//   ffmpeg writing the same sound as raw floats to a pipe alone.

#include "app/MainComponent.h"
#include "browser/ToolRunner.h"
#include "browser/VideoImport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{
    const char* linesCommand = "yes '[download]  50.0% of 10.00MiB at 1.00MiB/s ETA 00:05' | head -n 100000";

    struct Environment
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("orvex-tool-bench-" + juce::String (juce::Random::getSystemRandom().nextInt64() & 0xffffff));
        juce::File video = folder.getChildFile ("ten_minutes.mkv");
        Environment()
        {
            folder.createDirectory();
            const auto command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=1:duration=600 "
                                 "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=600 -c:v mjpeg -c:a pcm_s16le -ac 2 "
                                 "-shortest '" + video.getFullPathName() + "'";
            std::system (command.toRawUTF8());
        }
        ~Environment() { folder.deleteRecursively(); }
    };

    // A plain blocking read of a command's whole output; its size in bytes.
    size_t readAllOf (const char* command)
    {
        FILE* f = ::popen (command, "r");
        if (f == nullptr)
            return 0;
        char buffer[65536];
        size_t total = 0, n;
        while ((n = std::fread (buffer, 1, sizeof buffer, f)) > 0)
            total += n;
        ::pclose (f);
        return total;
    }

    Environment& environment()
    {
        static Environment e;
        return e;
    }

    void BM_RunnerProgressLines (benchmark::State& state)
    {
        double worstGapMs = 0;
        for (auto _ : state)
        {
            ToolProcess p;
            p.start ({ "/bin/sh", "-c", linesCommand });
            juce::String output;
            int lines = 0;
            auto last = std::chrono::steady_clock::now();
            runToolProcess (p, 60000, [&] (const juce::String&)
            {
                const auto now = std::chrono::steady_clock::now();
                worstGapMs = std::max (worstGapMs, std::chrono::duration<double, std::milli> (now - last).count());
                last = now;
                ++lines;
            }, output);
            benchmark::DoNotOptimize (lines);
        }
        state.counters["worst_line_gap_ms"] = worstGapMs;
    }
    BENCHMARK (BM_RunnerProgressLines)->Unit (benchmark::kMillisecond);

    void BM_PlainBlockingRead (benchmark::State& state)
    {
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (readAllOf (linesCommand));
        }
    }
    BENCHMARK (BM_PlainBlockingRead)->Unit (benchmark::kMillisecond);

    void BM_VideoImportSound (benchmark::State& state)
    {
        const auto& e = environment();
        for (auto _ : state)
        {
            auto sound = VideoImport::readSound (e.video);
            if (sound.audio == nullptr)
                state.SkipWithError (sound.error.toRawUTF8());
            benchmark::DoNotOptimize (sound.audio);
        }
    }
    BENCHMARK (BM_VideoImportSound)->Unit (benchmark::kMillisecond)->Iterations (3);

    void BM_FfmpegSoundAlone (benchmark::State& state)
    {
        const auto& e = environment();
        const auto command = "ffmpeg -nostdin -loglevel error -i '" + e.video.getFullPathName() + "' -vn -ac 2 -f f32le -";
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (readAllOf (command.toRawUTF8()));
        }
    }
    BENCHMARK (BM_FfmpegSoundAlone)->Unit (benchmark::kMillisecond)->Iterations (3);
}

BENCHMARK_MAIN();
