// Clip saving: the exporter per format against the codec libraries (and
// opusenc) on the same PCM, and the export render with every stage on
// against a libsox chain of similar effects.
//
// The whole program runs pinned to one core (opusenc inherits it). Each
// benchmark reports x_real_time from wall time and cpu_x_real_time from the
// CPU time of the process and its children. The exporter writes from the clip
// in memory to a file it syncs before renaming into place; libFLAC writes the
// same PCM from memory to a file without syncing; opusenc is a child process
// reading the same PCM as a float WAV file (just written, so from the page
// cache). The ratios to the references are printed at the end, from the
// medians when the run repeats (--benchmark_repetitions).

#include "SoxMemoryChain.h"
#include "export/ClipExportRender.h"
#include "export/ClipExporter.h"
#include "BenchMain.h"

#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    // Sample frames per channel: 28,800,000, so the interleaved stereo count of 57,600,000 still
    // fits in an int.
    constexpr int tenMinutes = 10 * 60 * 48000;

    // The test signal for a given length, built on first use and kept until the program ends, so
    // the returned reference stays valid and every format encodes identical samples. Each channel
    // is a sine of amplitude 0.3 plus noise of at most 0.025, so peaks stay near 0.325 and nothing
    // here needs clipping. The channels differ in pitch and in noise, which keeps them from being
    // plain copies of each other.
    const juce::AudioBuffer<float>& music (int length)
    {
        static std::map<int, std::unique_ptr<juce::AudioBuffer<float>>> cache;
        // Indexing the map creates a null slot for a length not seen before; the null is what
        // triggers the build below.
        auto& slot = cache[length];
        if (slot == nullptr)
        {
            slot = std::make_unique<juce::AudioBuffer<float>> (2, length);
            // The fixed seed makes the noise repeat from run to run. Channel 1 continues the
            // sequence where channel 0 stopped.
            juce::Random random (3);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* d = slot->getWritePointer (ch);
                for (int i = 0; i < length; ++i)
                    d[i] = 0.3f * std::sin ((float) i * (0.02f + 0.003f * (float) ch)) + 0.05f * (random.nextFloat() - 0.5f);
            }
        }
        return *slot;
    }

    juce::File scratchFolder() { return BenchMain::scratchFiles(); }

    // The request holds its own copy of the signal, about 230 MB for ten minutes, so it is built
    // before timing starts.
    ClipExportRequest requestFor (int format, int depth, int dither, int length)
    {
        ClipExportRequest r;
        r.audio = std::make_shared<juce::AudioBuffer<float>> (music (length));
        r.sampleRate = rate;
        r.format = format;
        r.bitDepth = depth;
        r.dither = dither;
        r.name = "bench";
        r.folder = scratchFolder().getFullPathName();
        return r;
    }

    // CPU seconds of this process and of its finished children.
    double cpuSeconds()
    {
        timespec own {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &own);
        rusage children {};
        // Children count once they have ended and been waited for. std::system waits, so the CPU
        // time of opusenc is included as soon as that call returns.
        getrusage (RUSAGE_CHILDREN, &children);
        const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1e-6; };
        return (double) own.tv_sec + (double) own.tv_nsec * 1e-9 + seconds (children.ru_utime) + seconds (children.ru_stime);
    }

    // Speeds by benchmark name (one per repetition), for the ratios printed
    // at the end.
    std::map<std::string, std::vector<std::pair<double, double>>>& speeds()
    {
        static std::map<std::string, std::vector<std::pair<double, double>>> table;
        return table;
    }

    // The median wall and CPU speeds of a benchmark's repetitions.
    std::pair<double, double> medianSpeed (const std::string& name)
    {
        // A copy, so the sorting below leaves the recorded runs as they were. The name must have
        // at least one run, because the median of an empty list would index outside it;
        // printRatios checks this first.
        auto runs = speeds()[name];
        // Wall and CPU are sorted separately, so the two medians may come from different runs.
        // Three runs give the middle value; four give the mean of the second and third.
        const auto middle = [] (std::vector<double> v)
        {
            std::sort (v.begin(), v.end());
            return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
        };
        std::vector<double> wall, cpu;
        for (auto [w, c] : runs)
        {
            wall.push_back (w);
            cpu.push_back (c);
        }
        return { middle (wall), middle (cpu) };
    }

    // Runs work once per iteration and turns the summed time into speed: 600 seconds of audio in
    // one iteration of 3 seconds gives 200. The name must be the benchmark's function name, since
    // printRatios finds the result by it. Setup belongs before this call, because everything
    // inside work is measured.
    template <typename Work>
    void timed (benchmark::State& state, const char* name, double audioSeconds, Work&& work)
    {
        std::chrono::duration<double> spent {};
        double cpu = 0.0;
        for (auto _ : state)
        {
            // The CPU reading is taken inside the wall interval, so the cost of reading the CPU
            // clocks falls into the wall time.
            const auto began = std::chrono::steady_clock::now();
            const double cpuBefore = cpuSeconds();
            work();
            cpu += cpuSeconds() - cpuBefore;
            spent += std::chrono::steady_clock::now() - began;
        }
        const double audio = audioSeconds * (double) state.iterations();
        // The floor of one nanosecond prevents a division by zero when a clock shows no progress.
        const double wall = audio / std::max (spent.count(), 1e-9), onCpu = audio / std::max (cpu, 1e-9);
        state.counters["x_real_time"] = wall;
        state.counters["cpu_x_real_time"] = onCpu;
        speeds()[name].push_back ({ wall, onCpu });
    }

    // Prints one line for each pair whose two benchmarks both ran; a filter that leaves out either
    // side drops the line.
    void printRatios()
    {
        // These strings must match the function names that __func__ yields. After a rename the
        // pair would silently disappear from the output.
        const std::pair<const char*, const char*> pairs[] = { { "BM_ExportFlac24", "BM_ReferenceLibFlac5" },
                                                              { "BM_ExportOgg", "BM_ReferenceLibVorbis08" },
                                                              { "BM_ExportOpus", "BM_ReferenceOpusenc320" },
                                                              { "BM_RenderEveryStage", "BM_ReferenceSoxChain" } };
        // Checking with count, which inserts nothing, also guarantees medianSpeed a list that is
        // not empty.
        for (auto [ours, reference] : pairs)
            if (speeds().count (ours) != 0 && speeds().count (reference) != 0)
            {
                const auto a = medianSpeed (ours), b = medianSpeed (reference);
                // The values are speeds, so above 1 means the first name is faster: 200 against
                // 160 prints 1.25x.
                std::printf ("%s / %s: %.2fx wall, %.2fx CPU (medians of %d and %d runs)\n", ours, reference, a.first / b.first,
                             a.second / b.second, (int) speeds()[ours].size(), (int) speeds()[reference].size());
            }
    }

    // Keeps the run on the core it started on.
    void pinToOneCore()
    {
        // A negative result means the core could not be read, and the run then goes on unpinned.
        const int cpu = sched_getcpu();
        if (cpu < 0)
            return;
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (cpu, &set);
        // Process id 0 means the calling thread. Threads and children started afterwards inherit
        // the mask, so this has to run before any of them exist.
        sched_setaffinity (0, sizeof (set), &set);
    }

    // Times complete saves of the ten-minute signal. The request is built once outside the timing,
    // while the save and the deletion of its file are inside it, so each iteration starts without
    // the previous result and the scratch folder does not fill up.
    void exportFormat (benchmark::State& state, const char* name, int format, int depth, int dither)
    {
        const auto request = requestFor (format, depth, dither, tenMinutes);
        timed (state, name, 600.0, [&]
        {
            const auto result = exportClipFile (request);
            if (! result.ok)
                state.SkipWithError (result.error.toRawUTF8());
            juce::File (result.file).deleteFile();
        });
    }

    // Converts the float signal to interleaved integers, left then right for each frame. Full
    // scale for 24 bits is 2^23 - 1 = 8388607, so a sample of 0.25 becomes 2097152 after rounding
    // to nearest.
    std::vector<int> interleavedInts (int bits)
    {
        const auto& b = music (tenMinutes);
        std::vector<int> out ((size_t) tenMinutes * 2);
        const double scale = std::ldexp (1.0, bits - 1) - 1.0;
        for (int i = 0; i < tenMinutes; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out[(size_t) (i * 2 + ch)] = (int) std::lrint (b.getSample (ch, i) * scale);
        return out;
    }
}

// __func__ is evaluated here and not in exportFormat, so each result is stored under its own
// benchmark's name. This one has no partner in printRatios and shows up in the counters alone.
static void BM_ExportWav16Triangular (benchmark::State& s) { exportFormat (s, __func__, exportWav, 16, 2); }
static void BM_ExportFlac24 (benchmark::State& s) { exportFormat (s, __func__, exportFlac, 24, 0); }
static void BM_ExportOgg (benchmark::State& s) { exportFormat (s, __func__, exportOgg, 24, 0); }
static void BM_ExportOpus (benchmark::State& s) { exportFormat (s, __func__, exportOpus, 24, 0); }

// libFLAC's stream encoder at level 5, 24-bit, into a file.
static void BM_ReferenceLibFlac5 (benchmark::State& state)
{
    // The conversion to integers happens before timing, so the reference figure covers encoding
    // and file writing but not the change from float.
    const auto pcm = interleavedInts (24);
    const auto file = scratchFolder().getChildFile ("ref.flac").getFullPathName();
    timed (state, __func__, 600.0, [&]
    {
        // libFLAC accepts these settings only before the encoder is initialised, so the setters
        // must stay ahead of the init call. Each iteration builds a new encoder and writes the
        // same file again.
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, 2);
        FLAC__stream_encoder_set_bits_per_sample (encoder, 24);
        FLAC__stream_encoder_set_sample_rate (encoder, 48000);
        FLAC__stream_encoder_set_compression_level (encoder, 5);
        FLAC__stream_encoder_init_file (encoder, file.toRawUTF8(), nullptr, nullptr);
        // The count passed is per channel, while the offset into the interleaved data is doubled.
        // After 7031 full blocks, the last one holds the remaining 1024 frames.
        for (int i = 0; i < tenMinutes; i += 4096)
            FLAC__stream_encoder_process_interleaved (encoder, pcm.data() + (size_t) i * 2, (unsigned) std::min (4096, tenMinutes - i));
        // Finishing encodes the samples still buffered, completes the stream header and closes the
        // file, so it belongs in the measured work.
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);
    });
}

// libvorbisenc at quality 0.8 into memory.
static void BM_ReferenceLibVorbis08 (benchmark::State& state)
{
    const auto& b = music (tenMinutes);
    timed (state, __func__, 600.0, [&]
    {
        // All encoder state is created and cleared within the iteration, so setup is part of the
        // measured time and nothing carries over to the next one.
        vorbis_info info;
        vorbis_info_init (&info);
        vorbis_encode_init_vbr (&info, 2, 48000, 0.8f);
        vorbis_comment comment;
        vorbis_comment_init (&comment);
        vorbis_dsp_state dsp;
        vorbis_block block;
        vorbis_analysis_init (&dsp, &info);
        vorbis_block_init (&dsp, &block);
        ogg_stream_state stream;
        ogg_stream_init (&stream, 1);
        ogg_packet packet;
        ogg_page page;
        size_t bytes = 0;
        // Moves whatever the analysis has ready through to pages: blocks become packets, packets
        // fill the stream, and full pages are counted by size and dropped. It runs after each
        // write so that finished blocks do not pile up in the analysis buffer.
        const auto drain = [&]
        {
            while (vorbis_analysis_blockout (&dsp, &block) == 1)
            {
                // With a null packet the result goes to the bitrate manager, from which the flush
                // loop below collects it.
                vorbis_analysis (&block, nullptr);
                vorbis_bitrate_addblock (&block);
                while (vorbis_bitrate_flushpacket (&dsp, &packet))
                {
                    ogg_stream_packetin (&stream, &packet);
                    while (ogg_stream_pageout (&stream, &page))
                        bytes += (size_t) (page.header_len + page.body_len);
                }
            }
        };
        for (int i = 0; i < tenMinutes; i += 4096)
        {
            const int n = std::min (4096, tenMinutes - i);
            // The library lends planar buffers with room for n frames, so each channel can be
            // copied straight across. Nothing is taken as input until vorbis_analysis_wrote
            // reports the count.
            float** in = vorbis_analysis_buffer (&dsp, n);
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy (in[ch], b.getReadPointer (ch, i), sizeof (float) * (size_t) n);
            vorbis_analysis_wrote (&dsp, n);
            drain();
        }
        // A count of zero marks the end of input. It releases the last blocks, which is why a
        // second drain follows, and the end-of-stream packet lets the final, partly filled page
        // out.
        vorbis_analysis_wrote (&dsp, 0);
        drain();
        benchmark::DoNotOptimize (bytes);
        // The info structure is cleared last because the analysis state points to it.
        ogg_stream_clear (&stream);
        vorbis_block_clear (&block);
        vorbis_dsp_clear (&dsp);
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
    });
}

// opusenc --bitrate 320 on the same PCM as a float WAV, at its default
// complexity (10), which the exporter uses too.
static void BM_ReferenceOpusenc320 (benchmark::State& state)
{
    const auto wav = scratchFolder().getChildFile ("ref.wav");
    juce::String error;
    {
        // The input file is made once, before timing, by the exporter itself, then moved to the
        // fixed name that the command uses.
        ClipExportRequest r = requestFor (exportWav, 32, 0, tenMinutes);
        const auto written = exportClipFile (r);
        juce::File (written.file).moveFileTo (wav);
    }
    // The quotes keep a path with spaces together as one shell argument.
    const auto command = "opusenc --quiet --bitrate 320 '" + wav.getFullPathName() + "' '"
                       + scratchFolder().getChildFile ("ref.opus").getFullPathName() + "' 2>/dev/null";
    timed (state, __func__, 600.0, [&]
    {
        // The time includes starting the shell and the encoder. A nonzero status, as when opusenc
        // is not installed, marks the benchmark as failed.
        if (std::system (command.toRawUTF8()) != 0)
            state.SkipWithError ("opusenc failed");
    });
}

namespace
{
    // Reads the peak resident size from a line such as "VmHWM:   45000 kB". The offset of 6 skips
    // the label, and atol skips the blanks and stops at the unit. Returns 0 if the line cannot be
    // found.
    long peakResidentKiB()
    {
        std::ifstream status ("/proc/self/status");
        std::string line;
        while (std::getline (status, line))
            if (line.rfind ("VmHWM:", 0) == 0)
                return std::atol (line.c_str() + 6);
        return 0;
    }

    // Writing 5 makes Linux lower the recorded peak to the present resident size. The temporary
    // stream closes at the end of the statement, so the write has taken effect before the next
    // reading.
    void resetPeakResident()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
    }

    // A request with the equaliser, drive, dynamics, effects, glitch, limiter and master chain all
    // switched on.
    ClipExportRequest everyStage (int length)
    {
        auto r = requestFor (exportWav, 24, 0, length);
        r.eqActive = true;
        for (auto& p : r.eqPoints)
        {
            p.on = true;
            p.gain = 2.0f;
        }
        r.driveActive = true;
        r.color.color.ampOn = r.color.color.tapeOn = true;
        r.compressor.compOn = r.compressor.deEssOn = true;
        r.fxActive = true;
        r.fx.reverb.on = r.fx.delay.on = r.fx.chorus.on = true;
        r.glitchActive = true;
        r.glitch.glitchOn = true;
        r.glitch.glitchKind = 1;
        r.limiter.limitOn = true;
        r.master.chainOn = true;
        r.master.blockCount = 8;
        // Eight blocks from six kinds: 0 to 5, then 0 and 1 again.
        for (int i = 0; i < 8; ++i)
            r.master.blocks[(size_t) i] = makeMasterBlock (i % 6, 0);
        return r;
    }
}

// Every stage on over one minute; peak memory as a multiple of the clip's float size.
static void BM_RenderEveryStage (benchmark::State& state)
{
    const int length = 60 * 48000;
    const auto request = everyStage (length);
    const double clipBytes = 2.0 * length * sizeof (float);
    double worst = 0.0;
    timed (state, __func__, 60.0, [&]
    {
        // Straight after the reset the peak equals the current size, so the later difference is
        // what the render added. The request's audio is already resident and therefore not part of
        // it. The clip is 23,040,000 bytes, so a rise of 45,000 KiB gives 2.0.
        resetPeakResident();
        const long before = peakResidentKiB();
        auto out = renderClipForExport (request);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        worst = std::max (worst, (double) (peakResidentKiB() - before) * 1024.0 / clipBytes);
    });
    state.counters["peak_x_clip"] = worst;
}

// libsox: equalizer, overdrive, compand, reverb, echo, chorus on the same minute.
static void BM_ReferenceSoxChain (benchmark::State& state)
{
    const int length = 60 * 48000;
    const auto& b = music (length);
    std::vector<float> interleaved ((size_t) length * 2);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[(size_t) (i * 2 + ch)] = b.getSample (ch, i);
    // libsox must be initialised before its effects are used and shut down after the last run;
    // both stay outside the timing, as does the interleaving above.
    sox_init();
    // Each list is an effect name followed by its arguments, written as on the sox command line.
    const std::vector<std::vector<std::string>> effects {
        { "equalizer", "1000", "1q", "3" }, { "overdrive", "10" }, { "compand", "0.01,0.1", "-60,-60,-18,-12", "0", "-90", "0.1" },
        { "reverb", "50" }, { "echo", "0.8", "0.7", "300", "0.3" }, { "chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t" },
    };
    timed (state, __func__, 60.0, [&] { SoxMemoryChain::run (interleaved, 2, 48000.0, effects); });
    sox_quit();
}

// The fixed iteration count matters for the ratios: without it the library calls the function
// repeatedly to find a count, and each trial would add an entry to speeds().
BENCHMARK (BM_ExportWav16Triangular)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ExportFlac24)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ReferenceLibFlac5)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ExportOgg)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ReferenceLibVorbis08)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ExportOpus)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ReferenceOpusenc320)->Unit (benchmark::kMillisecond)->Iterations (1);
// Two iterations are timed as one run, so the speed is 120 seconds of audio over their total time,
// and the memory counter keeps the larger of the two peaks.
BENCHMARK (BM_RenderEveryStage)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_ReferenceSoxChain)->Unit (benchmark::kMillisecond)->Iterations (2);

int main (int argc, char** argv)
{
    // Pinning comes first so that later threads and the opusenc child inherit it.
    pinToOneCore();
    BenchMain::atEnd (printRatios);
    return BenchMain::run (argc, argv);
}
