// External-tool costs, each beside its reference in the same run:
// - yt-dlp-style progress lines from a child through the runner beside a
//   plain blocking read of the same child's output. The child stamps every
//   line with the monotonic clock time of its write (one write call a line,
//   as a tool flushing its progress does), so each line's delivery latency
//   is measured from its write to the runner's callback. Counters give the
//   median and the longest latency of each run; repetitions add the median
//   and the maximum over runs (`--benchmark_repetitions=3`);
// - the same lines written in bulk, the runner's own speed beside a plain
//   blocking read;
// - stamped lines paced (a line every 2 ms), where the runner
//   waits for each one as it does for a real download;
// - the sound of a 10-minute video read by the video import beside
//   ffmpeg writing the same sound as raw floats to a pipe alone;
// - how soon a run of a tool that floods its pipe (`cat /dev/zero`) ends
//   after its time limit (200 ms) or after a cancel (200 ms after the
//   start), with lines and with raw bytes: counter "late_ms", the time past
//   the limit or the cancel.

#include "browser/CancelGeneration.h"
#include "browser/ToolRunner.h"
#include "browser/VideoImport.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    constexpr int manyLines = 100000;
    constexpr int pacedLines = 500;
    constexpr int pacedGapUs = 2000;

    juce::int64 monotonicNs()
    {
        timespec t {};
        ::clock_gettime (CLOCK_MONOTONIC, &t);
        return (juce::int64) t.tv_sec * 1000000000 + t.tv_nsec;
    }

    // The child side: `count` progress lines, each written on its own and
    // ending in " @" and its write time in nanoseconds.
    int writeProgressLines (int count, int gapUs)
    {
        char line[160];
        for (int i = 0; i < count; ++i)
        {
            const int n = std::snprintf (line, sizeof line, "[download]  %4.1f%% of 10.00MiB at 1.00MiB/s ETA 00:05 @%lld\n",
                                         100.0 * i / count, (long long) monotonicNs());
            for (int done = 0; done < n;)
            {
                const auto w = ::write (1, line + done, (size_t) (n - done));
                if (w <= 0)
                    return 1;
                done += (int) w;
            }
            if (gapUs > 0)
                std::this_thread::sleep_for (std::chrono::microseconds (gapUs));
        }
        return 0;
    }

    juce::String selfPath()
    {
        char path[4096];
        const auto n = ::readlink ("/proc/self/exe", path, sizeof path - 1);
        return n > 0 ? juce::String::fromUTF8 (path, (int) n) : juce::String();
    }

    juce::StringArray writerArgs (int count, int gapUs)
    {
        return { selfPath(), "--progress-writer", juce::String (count), juce::String (gapUs) };
    }

    // A plain blocking read of a command's whole output; its size in bytes.
    size_t readAllOf (const juce::String& command)
    {
        FILE* f = ::popen (command.toRawUTF8(), "r");
        if (f == nullptr)
            return 0;
        char buffer[65536];
        size_t total = 0, n;
        while ((n = std::fread (buffer, 1, sizeof buffer, f)) > 0)
            total += n;
        ::pclose (f);
        return total;
    }

    double maximumOf (const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element (v.begin(), v.end()); }

    // Runs the writer child through the runner; the latency counters in ms.
    void runStampedLines (benchmark::State& state, int count, int gapUs)
    {
        // Every line of every iteration of this run.
        std::vector<double> latencies;
        bool complete = true;
        for (auto _ : state)
        {
            latencies.reserve (latencies.size() + (size_t) count);
            const auto before = latencies.size();
            ToolProcess p;
            p.start (writerArgs (count, gapUs));
            juce::String output;
            runToolProcess (p, 120000, [&] (const juce::String& line)
            {
                const auto now = monotonicNs();
                const auto stamp = line.fromLastOccurrenceOf ("@", false, false).getLargeIntValue();
                latencies.push_back ((double) (now - stamp) / 1.0e6);
            }, output);
            complete = complete && latencies.size() - before == (size_t) count && p.exitCode() == 0;
        }
        if (! complete)
            state.SkipWithError ("lines went missing");
        auto& sorted = latencies;
        std::sort (sorted.begin(), sorted.end());
        state.counters["latency_median_ms"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
        state.counters["latency_max_ms"] = maximumOf (sorted);
        state.counters["over_25ms"] = (double) std::count_if (sorted.begin(), sorted.end(), [] (double ms) { return ms > 25; });
        state.SetItemsProcessed ((int64_t) state.iterations() * count);
    }

    void BM_RunnerProgressLines (benchmark::State& state) { runStampedLines (state, manyLines, 0); }
    BENCHMARK (BM_RunnerProgressLines)->Unit (benchmark::kMillisecond)->UseRealTime()->ComputeStatistics ("max", maximumOf);

    void BM_PlainBlockingRead (benchmark::State& state)
    {
        auto args = writerArgs (manyLines, 0);
        const auto command = args[0].quoted ('\'') + " " + args.joinIntoString (" ", 1);
        for (auto _ : state)
            benchmark::DoNotOptimize (readAllOf (command));
        state.SetItemsProcessed ((int64_t) state.iterations() * manyLines);
    }
    BENCHMARK (BM_PlainBlockingRead)->Unit (benchmark::kMillisecond)->UseRealTime()->ComputeStatistics ("max", maximumOf);

    // The same number of lines written in bulk (a tool's whole log at once):
    // the runner's own speed beside a plain blocking read.
    const char* bulkCommand = "yes '[download]  50.0% of 10.00MiB at 1.00MiB/s ETA 00:05' | head -n 100000";

    void BM_RunnerBulkLines (benchmark::State& state)
    {
        for (auto _ : state)
        {
            ToolProcess p;
            p.start ({ "/bin/sh", "-c", bulkCommand });
            juce::String output;
            int lines = 0;
            runToolProcess (p, 60000, [&] (const juce::String&) { ++lines; }, output);
            if (lines != manyLines)
                state.SkipWithError ("lines went missing");
        }
        state.SetItemsProcessed ((int64_t) state.iterations() * manyLines);
    }
    BENCHMARK (BM_RunnerBulkLines)->Unit (benchmark::kMillisecond)->UseRealTime()->ComputeStatistics ("max", maximumOf);

    void BM_PlainBulkRead (benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize (readAllOf (bulkCommand));
        state.SetItemsProcessed ((int64_t) state.iterations() * manyLines);
    }
    BENCHMARK (BM_PlainBulkRead)->Unit (benchmark::kMillisecond)->UseRealTime()->ComputeStatistics ("max", maximumOf);

    void BM_RunnerPacedLines (benchmark::State& state) { runStampedLines (state, pacedLines, pacedGapUs); }
    BENCHMARK (BM_RunnerPacedLines)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime()->ComputeStatistics ("max", maximumOf);

    // A flooding tool stopped by its limit or by a cancel, both 200 ms after
    // the start; the argument picks the cancel, and raw bytes over lines.
    void BM_RunnerStopsAFloodingTool (benchmark::State& state)
    {
        const bool useCancel = state.range (0) != 0, rawBytes = state.range (1) != 0;
        double late = 0.0;
        for (auto _ : state)
        {
            ToolProcess p;
            if (! p.start ({ "/bin/cat", "/dev/zero" }, rawBytes))
            {
                state.SkipWithError ("cat did not start");
                return;
            }
            std::thread side;
            if (useCancel)
                side = std::thread ([] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); ++cancelGeneration; });
            const auto t0 = monotonicNs();
            juce::String output;
            const juce::int64 limit = useCancel ? 600000 : 200;
            if (rawBytes)
                runToolProcessBytes (p, limit, [] (const char*, size_t) { return true; });
            else
                runToolProcess (p, limit, {}, output);
            late += (double) (monotonicNs() - t0) / 1.0e6 - 200.0;
            if (side.joinable())
                side.join();
        }
        state.counters["late_ms"] = late / (double) state.iterations();
    }
    BENCHMARK (BM_RunnerStopsAFloodingTool)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->ArgNames ({ "cancel", "raw" })
        ->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();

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

    Environment& environment()
    {
        static Environment e;
        return e;
    }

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
            benchmark::DoNotOptimize (readAllOf (command));
        }
    }
    BENCHMARK (BM_FfmpegSoundAlone)->Unit (benchmark::kMillisecond)->Iterations (3);
}

int main (int argc, char** argv)
{
    // Started by the line rows as the writing child.
    if (argc == 4 && std::strcmp (argv[1], "--progress-writer") == 0)
        return writeProgressLines (std::atoi (argv[2]), std::atoi (argv[3]));
    return BenchMain::run (argc, argv);
}
