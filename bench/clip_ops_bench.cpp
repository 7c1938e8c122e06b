// Clip list and sound operation costs on a 10-minute stereo clip, each
// beside its reference in the same run:
// - duplicating the clip and a region-only crop beside a plain copy of
//   its samples;
// - importing a 10-minute MP3 beside ffmpeg decoding it to raw floats, and
//   the quick tempo and key reading the import includes on its own;
// - the memory 50 history steps on the clip add (buffers are shared).

#include "app/MainComponent.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <malloc.h>

namespace
{
    constexpr double rate = 48000;
    // 600 s at 48 kHz is 28,800,000 frames per channel, so the stereo float clip takes 230,400,000
    // bytes. The clip fields set in tenMinuteClip must agree with this length.
    constexpr int clipFrames = (int) (600 * rate);

    struct Environment : BenchMain::ScratchFixture
    {
        // Initialised from folder, which the ScratchFixture base has set up by then, because bases
        // are constructed before members.
        juce::File mp3 = folder.getChildFile ("ten_minutes.mp3");
        std::shared_ptr<juce::AudioBuffer<float>> audio;

        Environment() : ScratchFixture (Data::subfolder)
        {
            audio = std::make_shared<juce::AudioBuffer<float>> (2, clipFrames);
            // The fixed seed gives the same noise on every run. It adds at most 0.025 either way
            // to the 0.5 sine, so samples stay within about 0.525 and do not clip.
            juce::Random r (11);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < clipFrames; ++i)
                    audio->setSample (ch, i, 0.5f * std::sin (0.0576f * (float) i) + 0.05f * (r.nextFloat() - 0.5f));
            // The path is in single quotes so that spaces in it survive the shell. -nostdin keeps
            // ffmpeg off the terminal's input, and -y overwrites an existing file instead of
            // asking.
            const auto command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=220:sample_rate=44100:duration=600 "
                                 "-ac 2 -c:a libmp3lame -b:a 192k '" + mp3.getFullPathName() + "'";
            std::system (command.toRawUTF8());
        }
    };

    Environment& environment() { return BenchMain::fixture<Environment>(); }

    // Builds a fresh Clip around the fixture's buffer. Assigning the shared_ptr copies no samples,
    // so making one is cheap even inside a timed loop, and every clip made here points at the same
    // audio.
    Clip tenMinuteClip (const juce::String& id)
    {
        Clip clip;
        clip.id = id;
        clip.name = "Ten minutes";
        clip.status = "ready";
        clip.sampleRate = rate;
        clip.channels = 2;
        clip.seconds = 600;
        clip.kind = "long";
        clip.audio = environment().audio;
        clip.cropStart = 0;
        clip.cropEnd = clipFrames;
        return clip;
    }

    // Call this after the loop, when iterations() holds the final count. The product is widened to
    // 64 bits first: ten passes over 230,400,000 bytes would already overflow a 32-bit int.
    void setClipRate (benchmark::State& state)
    {
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) clipFrames * 2 * (int64_t) sizeof (float));
    }

    // ---- The reference: a plain copy of the clip's samples ----
    void BM_PlainSampleCopy (benchmark::State& state)
    {
        const auto& source = *environment().audio;
        for (auto _ : state)
        {
            // Allocating and freeing the copy both fall inside the timed pass, since the buffer is
            // destroyed at the end of each loop body.
            juce::AudioBuffer<float> copy (source);
            benchmark::DoNotOptimize (copy.getReadPointer (1));
        }
        setClipRate (state);
    }
    BENCHMARK (BM_PlainSampleCopy)->Unit (benchmark::kMillisecond)->Iterations (5);

    void BM_DuplicateClip (benchmark::State& state)
    {
        // Fetched ahead of the loop, so that fixture setup such as the ffmpeg encode cannot land
        // in a timed pass.
        environment();
        MainComponent main;
        main.clips.clear();
        main.insertClip (0, tenMinuteClip ("bench-clip"));
        // Stays false once a pass has failed, so one bad pass is enough to mark the run as an
        // error after the loop.
        bool copied = true;
        for (auto _ : state)
        {
            main.duplicateClips ({ "bench-clip" });
            state.PauseTiming();
            copied = copied && main.clips.size() == 2;
            // Drops the copy and keeps row 0, so each pass starts from one clip again. The next
            // pass looks up "bench-clip" by id, which therefore has to be the clip in row 0.
            main.clips.resize (1);
            state.ResumeTiming();
        }
        if (! copied)
            state.SkipWithError ("no copy was made");
        setClipRate (state);
    }
    BENCHMARK (BM_DuplicateClip)->Unit (benchmark::kMillisecond)->Iterations (5);

    void BM_CropRegionOnly (benchmark::State& state)
    {
        environment();
        MainComponent main;
        main.clips.clear();
        main.insertClip (0, tenMinuteClip ("bench-clip"));
        bool cropped = true;
        for (auto _ : state)
        {
            state.PauseTiming();
            auto& clip = main.clips[0];
            // The crop of the previous pass has replaced this buffer. Without the reset, the next
            // pass would set bounds made for 28,800,000 frames on audio that is already cut down.
            clip.audio = environment().audio;
            // A tenth goes from each end: frames 2,880,000 to 25,920,000 remain, which is
            // 23,040,000 frames or 480 s.
            clip.cropStart = clipFrames / 10;
            clip.cropEnd = clipFrames - clipFrames / 10;
            // Keeps undo steps from piling up over the passes, along with whatever they hold on
            // to.
            main.editHistory.undoHistory.clear();
            state.ResumeTiming();
            main.cropClips ({ "bench-clip" });
            state.PauseTiming();
            // Compares pointers, not samples: a crop that took effect leaves the clip with a
            // buffer other than the shared one.
            cropped = cropped && main.clips[0].audio != environment().audio;
            state.ResumeTiming();
        }
        if (! cropped)
            state.SkipWithError ("the crop did nothing");
        // Rated on the whole clip, as the plain copy is.
        setClipRate (state);
    }
    BENCHMARK (BM_CropRegionOnly)->Unit (benchmark::kMillisecond)->Iterations (5);

    // ---- MP3 import beside ffmpeg's decode ----
    void BM_ImportMp3 (benchmark::State& state)
    {
        const auto& e = environment();
        MainComponent main;
        main.clips.clear();
        bool imported = true;
        for (auto _ : state)
        {
            main.importFiles ({ e.mp3 });
            state.PauseTiming();
            imported = imported && main.clips.size() == 1;
            // Stops background analysis that the import may have queued, waiting up to 60 s, so
            // that it neither counts in this pass nor competes for the processor in the next.
            main.analysisPool.removeAllJobs (true, 60000);
            main.clips.clear();
            state.ResumeTiming();
        }
        if (! imported)
            state.SkipWithError ("the MP3 was not imported");
    }
    BENCHMARK (BM_ImportMp3)->Unit (benchmark::kMillisecond)->Iterations (3);

    // ffmpeg runs as a child process, so its work shows in the wall time; the benchmark's CPU
    // column covers this process's own thread. Starting the shell and ffmpeg is part of each pass.
    void BM_FfmpegDecodeMp3 (benchmark::State& state)
    {
        const auto command = "ffmpeg -nostdin -loglevel error -i '" + environment().mp3.getFullPathName() + "' -f f32le -";
        for (auto _ : state)
        {
            FILE* f = ::popen (command.toRawUTF8(), "r");
            std::vector<char> chunk (1 << 16);
            size_t total = 0, n;
            // Reads until fread returns 0, at the end of the stream or on an error. The pipe has
            // to be drained, or ffmpeg would block once it is full. Ten minutes of 44.1 kHz stereo
            // floats come to about 211,680,000 bytes, read in pieces of up to 64 KiB.
            while (f != nullptr && (n = std::fread (chunk.data(), 1, chunk.size(), f)) > 0)
                total += n;
            // Waits for ffmpeg to exit, so the pass covers the whole run of the process.
            if (f != nullptr)
                ::pclose (f);
            benchmark::DoNotOptimize (total);
        }
    }
    BENCHMARK (BM_FfmpegDecodeMp3)->Unit (benchmark::kMillisecond)->Iterations (3);

    // The quick reading an import makes of each new clip, on its own.
    void BM_QuickReading (benchmark::State& state)
    {
        environment();
        MainComponent main;
        for (auto _ : state)
        {
            // A new clip each pass, so no reading left by the pass before can be reused from its
            // fields.
            auto clip = tenMinuteClip ("bench-clip");
            main.quickAnalyzeClip (clip);
            state.PauseTiming();
            main.analysisPool.removeAllJobs (true, 60000);
            state.ResumeTiming();
        }
    }
    BENCHMARK (BM_QuickReading)->Unit (benchmark::kMillisecond)->Iterations (3);

    // ---- History memory ----
    void BM_FiftyHistorySteps (benchmark::State& state)
    {
        environment();
        MainComponent main;
        main.clips.clear();
        main.insertClip (0, tenMinuteClip ("bench-clip"));
        size_t added = 0;
        for (auto _ : state)
        {
            // Both histories are emptied before the first measurement, so steps from an earlier
            // pass are not in the baseline and the count check below starts from zero.
            main.editHistory.undoHistory.clear();
            main.editHistory.redoHistory.clear();
            malloc_trim (0);
            // uordblks is the number of bytes in allocated heap chunks; taking it before and after
            // the steps gives the growth as a difference.
            const size_t before = mallinfo2().uordblks;
            for (int step = 0; step < 50; ++step)
            {
                auto& clip = main.clips[0];
                main.beginClipEditStep (clip);
                // Cycles through 1 to 12: step 11 gives 12 and step 12 gives 1 again. Neighbouring
                // steps thus always differ, also from step 49 (2) to step 0 of the next pass (1),
                // and each commit has a real change to record.
                clip.eqLow = (float) (step % 12) + 1.0f;
                clip.name = "Ten minutes " + juce::String (step);
                main.commitClipEditStep (clip);
            }
            const size_t after = mallinfo2().uordblks;
            // The values are unsigned, so a heap that shrank would wrap to a huge number; it is
            // reported as 0 instead.
            added = after > before ? after - before : 0;
            if (main.editHistory.undoCount() != 50)
                state.SkipWithError ("the steps were not recorded");
        }
        // added is overwritten in each pass, so the counters show the last one. The flag is 1
        // below 1,048,576 bytes, or about 20,971 bytes a step.
        state.counters["added_bytes"] = (double) added;
        state.counters["under_1MB"] = added < 1024 * 1024 ? 1 : 0;
    }
    BENCHMARK (BM_FiftyHistorySteps)->Unit (benchmark::kMillisecond)->Iterations (3);
}

ORVEX_BENCH_MAIN()
