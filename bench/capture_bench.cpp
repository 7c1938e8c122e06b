// Page capture costs, each beside its reference in the same run:
// - an 80 MiB "file" take as 3,414 chunk messages through the dispatcher
//   (per-chunk message-thread time), and the join beside a plain copy;
// - finishing a 10-minute MP3 take beside ffmpeg decoding the same bytes
//   to raw floats;
// - the duplicate test of a new 2 s sound against 100 listed clips beside
//   FFTW doing the same correlations.

#include "app/MainComponent.h"
#include "browser/PageCaptureHelpers.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstring>

namespace
{
    // 80 MiB is not a whole number of chunks: 3413 full ones leave 8192 bytes, which make chunk
    // 3414. Loops over the take therefore cut the last chunk with std::min.
    constexpr size_t chunkBytes = 24576;
    constexpr size_t takeBytes = (size_t) 80 * 1024 * 1024;

    // The shared scratch fixture. Benchmarks that build a MainComponent call this first, so the
    // fixture exists before the component does.
    BenchMain::ScratchFixture& environment() { return BenchMain::fixture<BenchMain::ScratchFixture>(); }

    // Builds a page message as a JSON-like object from key and value pairs. The returned var owns
    // the object; a key given twice keeps the later value.
    juce::var message (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* o = new juce::DynamicObject();
        for (auto& [k, v] : fields)
            o->setProperty (k, v);
        return juce::var (o);
    }

    // The chunk messages of an 80 MiB take, made once.
    const std::vector<juce::String>& chunkTexts()
    {
        // Filled on the first call and kept for the whole run. BM_ChunkMessage calls it ahead of
        // its loop, so the encoding is never timed.
        static const auto texts = []
        {
            std::vector<juce::String> t;
            juce::Random r (3);
            juce::MemoryBlock block (chunkBytes);
            for (size_t at = 0; at < takeBytes; at += chunkBytes)
            {
                const auto n = std::min (chunkBytes, takeBytes - at);
                for (size_t i = 0; i < n; ++i)
                    block[i] = (char) r.nextInt (256);
                // Each chunk is encoded on its own and can be decoded without its neighbours. Only
                // the 8192-byte last one needs Base64 padding.
                t.push_back (juce::Base64::toBase64 (block.getData(), n));
            }
            return t;
        }();
        return texts;
    }

    void BM_ChunkMessage (benchmark::State& state)
    {
        environment();
        MainComponent main;
        const auto& texts = chunkTexts();
        // Numbers the takes, so every iteration opens a capture under a new id: cbench0, cbench1
        // and so on.
        int take = 0;
        for (auto _ : state)
        {
            // Opening the take and building 3,414 message objects happen off the clock, which
            // leaves only the dispatcher's handling of chunks in the result.
            state.PauseTiming();
            const auto id = "cbench" + juce::String (take++);
            main.handlePageMessage (message ({ { "op", "begin" }, { "id", id }, { "format", "file" }, { "name", "Bench" } }));
            std::vector<juce::var> messages;
            messages.reserve (texts.size());
            // Sequence numbers start at 0 and follow the order of the data.
            for (size_t i = 0; i < texts.size(); ++i)
                messages.push_back (message ({ { "op", "chunk" }, { "id", id }, { "seq", (int) i }, { "b64", texts[i] } }));
            state.ResumeTiming();
            for (auto& m : messages)
                main.handlePageMessage (m);
            state.PauseTiming();
            // No end message is sent, so the join and the decoding of the take are not part of
            // this figure. Dropping the capture keeps 80 MiB per iteration from piling up.
            main.captures.clear();
            main.clips.clear();
            state.ResumeTiming();
        }
        state.counters["chunks"] = (double) texts.size();
        // The rate would be chunks per second; kInvert turns it into seconds per chunk. Three
        // iterations make 10242 chunks, so 1.0242 s in total would show as 0.1 ms.
        state.counters["seconds_per_chunk"] = benchmark::Counter ((double) texts.size() * (double) state.iterations(),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) takeBytes);
    }
    // The count is fixed because each iteration also does much untimed work that the library would
    // not take into account when choosing one.
    BENCHMARK (BM_ChunkMessage)->Unit (benchmark::kMillisecond)->Iterations (3);

    std::map<int, juce::MemoryBlock>& chunkMap()
    {
        // Blocks are keyed by sequence number from 0, the same cut as in chunkTexts(). They hold
        // zeros, since the join is measured for its copying and not for the content.
        static std::map<int, juce::MemoryBlock> chunks = []
        {
            std::map<int, juce::MemoryBlock> m;
            int seq = 0;
            for (size_t at = 0; at < takeBytes; at += chunkBytes)
                m[seq++] = juce::MemoryBlock (std::min (chunkBytes, takeBytes - at), true);
            return m;
        }();
        return chunks;
    }

    void BM_JoinChunks (benchmark::State& state)
    {
        auto& chunks = chunkMap();
        for (auto _ : state)
        {
            // A new block each time, so allocating the 80 MiB result is part of the cost, as it is
            // in the plain copy.
            juce::MemoryBlock out;
            MainHelpers::joinCaptureChunks (chunks, (int) chunks.size(), out);
            benchmark::DoNotOptimize (out.getData());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) takeBytes);
    }
    BENCHMARK (BM_JoinChunks)->Unit (benchmark::kMillisecond);

    // Reference: the same bytes copied once from one block into a new one.
    void BM_PlainCopyReference (benchmark::State& state)
    {
        juce::MemoryBlock source (takeBytes, true);
        for (auto _ : state)
        {
            juce::MemoryBlock out;
            // false leaves the new memory uncleared, so memcpy is the only pass that writes it.
            out.setSize (takeBytes, false);
            std::memcpy (out.getData(), source.getData(), takeBytes);
            benchmark::DoNotOptimize (out.getData());
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) takeBytes);
    }
    BENCHMARK (BM_PlainCopyReference)->Unit (benchmark::kMillisecond);

    // ---- a 10-minute MP3 take --------------------------------------------
    const juce::File& longMp3()
    {
        // Encoded once, on first use, and shared by the capture benchmark and the ffmpeg
        // reference, so both decode the same bytes.
        static const juce::File file = []
        {
            const auto f = environment().folder.getChildFile ("ten-minutes.mp3");
            juce::ChildProcess p;
            // Arguments go as a list without a shell, so the path needs no quoting. 600 s at 192
            // kbit/s make about 14.4 MB.
            p.start (juce::StringArray { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=44100:duration=600", "-ac", "2", "-c:a",
                                         "libmp3lame", "-b:a", "192k", f.getFullPathName() });
            // Waits up to five minutes. The exit code is not looked at; a failed run shows up as
            // an empty load in BM_FinishMp3Take.
            p.waitForProcessToFinish (300000);
            return f;
        }();
        return file;
    }

    void BM_FinishMp3Take (benchmark::State& state)
    {
        environment();
        juce::MemoryBlock bytes;
        longMp3().loadFileAsData (bytes);
        if (bytes.getSize() == 0)
        {
            state.SkipWithError ("ffmpeg could not make the MP3");
            return;
        }
        MainComponent main;
        int take = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            const auto id = "cmp3-" + juce::String (take++);
            main.handlePageMessage (message ({ { "op", "begin" }, { "id", id }, { "format", "file" }, { "name", "Long" },
                                               { "mime", "audio/mpeg" } }));
            // Fills the record by hand as one complete chunk: ended is set and the expected count
            // matches the single entry at key 0. This skips the chunk messages and their Base64,
            // which BM_ChunkMessage measures.
            auto& record = main.captures[id];
            record.chunks[0] = bytes;
            record.ended = true;
            record.expectedChunks = 1;
            state.ResumeTiming();
            // The only timed call.
            main.finishCapture (id);
            state.PauseTiming();
            // The clip has to be listed and ready as soon as finishCapture returns. The index is
            // tested first because a negative one must not reach the array access.
            if (main.clipIndexById (id) < 0 || main.clips[(size_t) main.clipIndexById (id)].status != "ready")
                state.SkipWithError ("the take did not finish");
            // Takes the clip out again, so the next iteration does not start with a longer list.
            main.removeClips ({ id });
            state.ResumeTiming();
        }
    }
    BENCHMARK (BM_FinishMp3Take)->Unit (benchmark::kMillisecond)->Iterations (2);

    // Reference: ffmpeg decoding the same file to raw 32-bit floats.
    void BM_FfmpegDecodeReference (benchmark::State& state)
    {
        const auto file = longMp3();
        for (auto _ : state)
        {
            juce::ChildProcess p;
            // -y is needed because /dev/null already exists as an output path. Starting the
            // process is part of the measured time.
            p.start (juce::StringArray { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file.getFullPathName(),
                                         "-f", "f32le", "/dev/null" });
            p.waitForProcessToFinish (300000);
        }
    }
    BENCHMARK (BM_FfmpegDecodeReference)->Unit (benchmark::kMillisecond)->Iterations (2);

    // ---- the duplicate test --------------------------------------------------
    struct Sounds
    {
        juce::AudioBuffer<float> fresh;
        std::vector<juce::AudioBuffer<float>> listed;
        Sounds()
        {
            juce::Random r (9);
            const auto noise = [&r] (juce::AudioBuffer<float>& b)
            {
                for (int ch = 0; ch < b.getNumChannels(); ++ch)
                    for (int i = 0; i < b.getNumSamples(); ++i)
                        b.setSample (ch, i, r.nextFloat() - 0.5f);
            };
            fresh.setSize (2, 96000);
            noise (fresh);
            listed.resize (100);
            for (auto& b : listed)
            {
                b.setSize (2, 96000);
                noise (b);
            }
        }
    };

    const Sounds& sounds()
    {
        static const Sounds s;
        return s;
    }

    void BM_DuplicateTest100 (benchmark::State& state)
    {
        const auto& s = sounds();
        for (auto _ : state)
        {
            const auto preview = MainHelpers::monoPreview8k (s.fresh, 48000);
            // Lies below the lowest possible correlation of -1, so the first comparison always
            // replaces it.
            double best = -2;
            for (auto& other : s.listed)
                best = std::max (best, MainHelpers::previewCorrelation (preview, MainHelpers::monoPreview8k (other, 48000)));
            benchmark::DoNotOptimize (best);
        }
    }
    BENCHMARK (BM_DuplicateTest100)->Unit (benchmark::kMillisecond);

    // Reference: FFTW computing the same lag sums (one real transform of each
    // listed preview, the product with the new one's, one inverse), with the
    // same previews and normalisation.
    void BM_FftwCorrelationReference (benchmark::State& state)
    {
        const auto& s = sounds();
        // Has to hold a whole preview plus the largest shift of 240, or the circular product would
        // mix the two ends: 16000 samples need 16240 places.
        constexpr int size = 16384;
        auto* real = fftw_alloc_real (size);
        auto* freshSpectrum = fftw_alloc_complex (size / 2 + 1);
        auto* spectrum = fftw_alloc_complex (size / 2 + 1);
        // Planning with FFTW_MEASURE overwrites the arrays, so both plans are made before any data
        // goes in.
        auto forward = fftw_plan_dft_r2c_1d (size, real, spectrum, FFTW_MEASURE);
        auto inverse = fftw_plan_dft_c2r_1d (size, spectrum, real, FFTW_MEASURE);
        for (auto _ : state)
        {
            const auto preview = MainHelpers::monoPreview8k (s.fresh, 48000);
            std::fill (real, real + size, 0.0);
            std::copy (preview.begin(), preview.end(), real);
            // Runs the forward plan with another output array, so the new sound's spectrum
            // survives the transforms of the listed ones. FFTW allows this only for arrays with
            // the planned size and alignment, hence the matching allocations.
            fftw_execute_dft_r2c (forward, real, freshSpectrum);
            double best = -2;
            for (auto& other : s.listed)
            {
                const auto p = MainHelpers::monoPreview8k (other, 48000);
                // The inverse has left the previous lag sums in this array. Clearing it also
                // supplies the zero padding behind the preview.
                std::fill (real, real + size, 0.0);
                std::copy (p.begin(), p.end(), real);
                fftw_execute (forward);
                for (int k = 0; k <= size / 2; ++k)
                {
                    // Negating the imaginary part conjugates the new sound's spectrum. The
                    // product's inverse then holds at lag sh the sum of preview[i] * p[i + sh].
                    const double ar = freshSpectrum[k][0], ai = -freshSpectrum[k][1];
                    const double br = spectrum[k][0], bi = spectrum[k][1];
                    spectrum[k][0] = ar * br - ai * bi;
                    spectrum[k][1] = ar * bi + ai * br;
                }
                // This transform overwrites its input, which is fine because the next forward run
                // refills spectrum. FFTW leaves the result scaled by size, so it is divided out
                // below.
                fftw_execute (inverse);
                // Normalised over the overlap by running energies.
                const int n = (int) std::min (preview.size(), p.size());
                // Running sums of squares with a leading 0, so the energy of any stretch is one
                // subtraction. Samples 1, 2, 3 give 0, 1, 5, 14, and the last two have 14 - 1 =
                // 13.
                std::vector<double> ea (preview.size() + 1), eb (p.size() + 1);
                for (size_t i = 0; i < preview.size(); ++i)
                    ea[i + 1] = ea[i] + (double) preview[i] * preview[i];
                for (size_t i = 0; i < p.size(); ++i)
                    eb[i + 1] = eb[i] + (double) p[i] * p[i];
                // A fifth of the shorter preview, capped at 240: n = 500 gives 100, n = 16000
                // gives 240.
                const int shifts = std::min (n / 5, 240);
                for (int sh = -shifts; sh <= shifts; ++sh)
                {
                    // A positive shift skips samples of the listed preview, a negative one samples
                    // of the new one: sh = -3 gives a0 = 3 and b0 = 0.
                    const int a0 = std::max (-sh, 0), b0 = std::max (sh, 0);
                    const int len = std::min ((int) preview.size() - a0, (int) p.size() - b0);
                    const double sa = ea[(size_t) (a0 + len)] - ea[(size_t) a0], sb = eb[(size_t) (b0 + len)] - eb[(size_t) b0];
                    // Needs an overlap of four fifths and some energy on both sides, which keeps
                    // near-silence from being divided by almost zero. Negative lags sit at the end
                    // of the circular result, so -3 is read at 16381.
                    if (len >= 4 * n / 5 && sa >= 1e-9 && sb >= 1e-9)
                        best = std::max (best, real[sh >= 0 ? sh : size + sh] / size / std::sqrt (sa * sb));
                }
            }
            benchmark::DoNotOptimize (best);
        }
        // Plans are destroyed before the arrays they were made for are freed.
        fftw_destroy_plan (forward);
        fftw_destroy_plan (inverse);
        fftw_free (real);
        fftw_free (freshSpectrum);
        fftw_free (spectrum);
    }
    BENCHMARK (BM_FftwCorrelationReference)->Unit (benchmark::kMillisecond);
}

ORVEX_BENCH_MAIN()
