// Sound analysis timings, with libaubio and FFTW on the same buffers.
//
//   build/bench/analysis_bench
//
// Compare BM_Tempo60s with BM_AubioTempo60s, BM_PitchAutocorrelation with
// BM_AubioYin, BM_FindNotes3min with BM_AubioNotes3min and the FFTs with
// BM_FftwFloat. Real-time factors are reported as counters ("xRealtime" is
// seconds of audio per second of work).

#include <benchmark/benchmark.h>

#include "clips/MainHelpersAnalysis.h"
#include "midi/NoteGrab.h"
#include "dsp/Fft.h"

#include <cmath>
#include <sys/resource.h>

#if ORVEX_HAVE_AUBIO
 #include <aubio/aubio.h>
#endif
#if ORVEX_HAVE_FFTW
 #include <fftw3.h>
#endif

namespace
{
    constexpr double twoPi = 6.283185307179586;

    // A 120 BPM loop: kick and hat bursts over a bass line and a chord pad.
    juce::AudioBuffer<float> loop (double rate, double seconds, int channels)
    {
        const int n = (int) (rate * seconds);
        juce::AudioBuffer<float> b (channels, n);
        // The fixed seed gives the same noise in every run, so timings and tempo readings can be
        // compared between runs.
        juce::Random rng (9);
        // Samples per beat: 0.5 s at 120 BPM, which is 22050 at 44.1 kHz.
        const double beat = 0.5 * rate;
        const double chordHz[4][3] = { { 261.63, 329.63, 392.0 }, { 196.0, 246.94, 293.66 },
                                       { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 } };
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double inBeat = std::fmod ((double) i, beat);
            // Four beats to a bar: at 44.1 kHz the chord changes every 88200 samples (2 s), and
            // the four chords come round again after 8 s.
            const int bar = (int) (i / (4 * beat)) % 4;
            float v = 0.0f;
            // The kick decays with a time constant of 10 ms, so at the 50 ms cut it is down to
            // exp(-5), under 1 percent of its start, and ends without a click.
            if (inBeat < 0.05 * rate)
                v += (float) (0.8 * std::exp (-inBeat / (0.01 * rate)) * std::sin (twoPi * 60.0 * t));
            // The hat sounds twice per beat, on the beat with the kick and halfway to the next, as
            // 10 ms of noise within 0.1 of zero.
            const double half = std::fmod ((double) i, beat / 2);
            if (half < 0.01 * rate)
                v += 0.2f * (rng.nextFloat() - 0.5f);
            for (double hz : chordHz[bar])
                v += (float) (0.08 * std::sin (twoPi * hz * t));
            // Every channel gets the same sample, so averaging left and right, as aubioTempo does,
            // gives back this same signal.
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, v);
        }
        return b;
    }

    // A melody of plucked tones, one per 0.25 s.
    juce::AudioBuffer<float> melody (double rate, double seconds)
    {
        const int n = (int) (rate * seconds);
        juce::AudioBuffer<float> b (1, n);
        const int notes[] = { 60, 62, 64, 67, 69, 67, 64, 62 };
        // Samples per note, 11025 at 44.1 kHz; the eight notes repeat every 2 s.
        const int step = (int) (0.25 * rate);
        for (int i = 0; i < n; ++i)
        {
            const int k = i / step;
            // Equal temperament from MIDI note 69 at 440 Hz: note 60 gives 440 * 2^(-9/12), about
            // 261.63 Hz.
            const double hz = 440.0 * std::pow (2.0, (notes[k % 8] - 69) / 12.0);
            // Time restarts with each note, so every tone begins at phase zero and full level. By
            // its end the envelope has only fallen to exp(-0.75), about 0.47, so the next note
            // cuts it off.
            const double t = (i % step) / rate;
            b.setSample (0, i, (float) (0.4 * std::exp (-3.0 * t) * (std::sin (twoPi * hz * t) + 0.3 * std::sin (2 * twoPi * hz * t))));
        }
        return b;
    }

    // Each loop is made on the first call and then shared read-only. The benchmarks fetch it
    // before their timed loop, which keeps the synthesis out of the figures.
    const juce::AudioBuffer<float>& loop20() { static auto b = loop (44100.0, 20.0, 2); return b; }
    const juce::AudioBuffer<float>& loop60() { static auto b = loop (44100.0, 60.0, 2); return b; }

    // The highest resident size the process has reached so far, in kilobytes on Linux. It never
    // falls, so the difference of two readings shows only growth beyond the earlier peak.
    long peakRssKb()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return u.ru_maxrss;
    }
}

// ---- Tempo and key ---------------------------------------------------------

static void BM_QuickReading20s (benchmark::State& state)
{
    // Tempo and key together on one buffer; BM_Tempo20s and BM_Key96Frames time the same two calls
    // apart.
    const auto& b = loop20();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (MainHelpers::estimateTempo (b, 0, b.getNumSamples(), 44100.0, 20.0));
        benchmark::DoNotOptimize (MainHelpers::estimateKey (b, 0, b.getNumSamples(), 96, 44100.0, 440.0));
    }
}
BENCHMARK (BM_QuickReading20s)->Unit (benchmark::kMillisecond);

static void BM_Tempo20s (benchmark::State& state)
{
    const auto& b = loop20();
    for (auto _ : state)
        benchmark::DoNotOptimize (MainHelpers::estimateTempo (b, 0, b.getNumSamples(), 44100.0, 20.0));
}
BENCHMARK (BM_Tempo20s)->Unit (benchmark::kMillisecond);

static void BM_Key96Frames (benchmark::State& state)
{
    const auto& b = loop20();
    for (auto _ : state)
        benchmark::DoNotOptimize (MainHelpers::estimateKey (b, 0, b.getNumSamples(), 96, 44100.0, 440.0));
}
BENCHMARK (BM_Key96Frames)->Unit (benchmark::kMillisecond);

static void BM_Tempo60s (benchmark::State& state)
{
    const auto& b = loop60();
    double bpm = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (bpm = MainHelpers::estimateTempo (b, 0, b.getNumSamples(), 44100.0, 60.0));
    // The last estimate, reported beside the time; the loop is built at 120 BPM, so a faster run
    // with another reading here is no gain.
    state.counters["bpm"] = bpm;
}
BENCHMARK (BM_Tempo60s)->Unit (benchmark::kMillisecond);

#if ORVEX_HAVE_AUBIO
// Runs aubio's tempo tracker over the whole buffer, mixed to mono. The tracker gathers state as it
// goes, so each iteration makes a new one, and its setup and removal are part of the time.
static void aubioTempo (benchmark::State& state, const juce::AudioBuffer<float>& b)
{
    const uint_t hop = 512;
    double bpm = 0;
    for (auto _ : state)
    {
        aubio_tempo_t* o = new_aubio_tempo ("default", 1024, hop, 44100);
        fvec_t* in = new_fvec (hop);
        fvec_t* out = new_fvec (2);
        const float* l = b.getReadPointer (0);
        const float* r = b.getReadPointer (1);
        // Only whole hops are fed: 60 s at 44.1 kHz is 2646000 samples, so 5167 hops of 512 run
        // and the last 496 samples are left out.
        for (int pos = 0; pos + (int) hop <= b.getNumSamples(); pos += (int) hop)
        {
            for (uint_t i = 0; i < hop; ++i)
                in->data[i] = 0.5f * (l[pos + (int) i] + r[pos + (int) i]);
            aubio_tempo_do (o, in, out);
        }
        // Read before the tracker is deleted, once the last hop has gone through it.
        bpm = aubio_tempo_get_bpm (o);
        del_fvec (out);
        del_fvec (in);
        del_aubio_tempo (o);
    }
    state.counters["bpm"] = bpm;
}
static void BM_AubioTempo20s (benchmark::State& state) { aubioTempo (state, loop20()); }
static void BM_AubioTempo60s (benchmark::State& state) { aubioTempo (state, loop60()); }
BENCHMARK (BM_AubioTempo20s)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AubioTempo60s)->Unit (benchmark::kMillisecond);
#endif

// ---- Pitch -----------------------------------------------------------------

static const juce::AudioBuffer<float>& quarterSecond48k()
{
    // A 110 Hz tone with a weaker octave above it. The sum still repeats at 110 Hz, about every
    // 436 samples, so the octave is there to mislead a pitch reading.
    static auto b = [] {
        juce::AudioBuffer<float> x (1, 12000);
        for (int i = 0; i < 12000; ++i)
            x.setSample (0, i, (float) (0.5 * std::sin (twoPi * 110.0 * i / 48000.0) + 0.2 * std::sin (twoPi * 220.0 * i / 48000.0)));
        return x;
    }();
    return b;
}

static void BM_PitchAutocorrelation (benchmark::State& state)
{
    const auto& b = quarterSecond48k();
    for (auto _ : state)
        benchmark::DoNotOptimize (MainHelpers::pitchByAutocorrelation (1, b.getArrayOfReadPointers(), 0, 12000, 48000.0));
}
BENCHMARK (BM_PitchAutocorrelation)->Unit (benchmark::kMicrosecond);

#if ORVEX_HAVE_AUBIO
// aubio's yin over the same 12000 samples: windows of 4096 (long enough for
// 25 Hz at 48 kHz), three hops that cover the stretch.
static void BM_AubioYin (benchmark::State& state)
{
    const auto& b = quarterSecond48k();
    const uint_t size = 4096;
    // Made once outside the loop, unlike the tempo tracker, so the time covers the pitch calls and
    // the filling of their input but not the setup.
    aubio_pitch_t* o = new_aubio_pitch ("yin", size, size, 48000);
    fvec_t* in = new_fvec (size);
    fvec_t* out = new_fvec (1);
    for (auto _ : state)
    {
        // The bound lets the last window run past the data: hops start at 0, 4096 and 8192, and
        // the third is filled up with 288 zeros. A start at 12288 fails the test.
        for (int pos = 0; pos + (int) size <= 12000 + (int) size; pos += (int) size)
        {
            for (uint_t i = 0; i < size; ++i)
                in->data[i] = pos + (int) i < 12000 ? b.getSample (0, pos + (int) i) : 0.0f;
            aubio_pitch_do (o, in, out);
        }
        benchmark::DoNotOptimize (out->data[0]);
    }
    del_fvec (out);
    del_fvec (in);
    del_aubio_pitch (o);
}
BENCHMARK (BM_AubioYin)->Unit (benchmark::kMicrosecond);
#endif

static void BM_TrackerTrack4096 (benchmark::State& state)
{
    // The tracker is set up once for 4096 samples, the length of the buffers below, so init is not
    // timed.
    MainHelpers::WaveletPitchTracker t;
    t.init (4096);
    std::vector<double> source (4096), work (4096);
    for (int i = 0; i < 4096; ++i)
        source[(size_t) i] = 0.5 * std::sin (twoPi * 440.0 * i / 44100.0);
    for (auto _ : state)
    {
        // track gets a pointer it can write through, so each iteration works on a new copy of the
        // tone; the copying is part of the time.
        work = source;
        benchmark::DoNotOptimize (t.track (work.data()));
    }
}
BENCHMARK (BM_TrackerTrack4096)->Unit (benchmark::kMicrosecond);

// ---- Note and chord readings ----------------------------------------------

static void BM_FindNotes3min (benchmark::State& state)
{
    // Static, so the three minutes are synthesised once even if the library calls this function
    // again for repetitions.
    static auto b = melody (44100.0, 180.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (NoteGrab::findNotes (b, true, nullptr, 44100.0, 0.5f));
    // kIsRate divides the value by the measured time: one reading of 180 s that takes 2 s shows as
    // 90.
    state.counters["xRealtime"] = benchmark::Counter (180.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
// A fixed count of one pass keeps the library from repeating so long a reading to reach its
// minimum time.
BENCHMARK (BM_FindNotes3min)->Unit (benchmark::kMillisecond)->Iterations (1);

#if ORVEX_HAVE_AUBIO
// The same melody as BM_FindNotes3min, in hops of 256. As in aubioTempo, a new detector per
// iteration starts without notes from the last pass, and its setup is timed.
static void BM_AubioNotes3min (benchmark::State& state)
{
    static auto b = melody (44100.0, 180.0);
    const uint_t hop = 256;
    for (auto _ : state)
    {
        aubio_notes_t* o = new_aubio_notes ("default", 512, hop, 44100);
        fvec_t* in = new_fvec (hop);
        fvec_t* out = new_fvec (3);
        const float* x = b.getReadPointer (0);
        for (int pos = 0; pos + (int) hop <= b.getNumSamples(); pos += (int) hop)
        {
            for (uint_t i = 0; i < hop; ++i)
                in->data[i] = x[pos + (int) i];
            aubio_notes_do (o, in, out);
        }
        del_fvec (out);
        del_fvec (in);
        del_aubio_notes (o);
    }
    state.counters["xRealtime"] = benchmark::Counter (180.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_AubioNotes3min)->Unit (benchmark::kMillisecond)->Iterations (1);
#endif

static void BM_FindChords10min (benchmark::State& state)
{
    // Ten minutes in one channel, with a new chord every 2 s, so the reading meets about 300
    // chords.
    static auto b = loop (44100.0, 600.0, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize (NoteGrab::findChords (b, nullptr, 44100.0, 0.5f));
    state.counters["xRealtime"] = benchmark::Counter (600.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_FindChords10min)->Unit (benchmark::kMillisecond)->Iterations (1);

static void BM_PrepareSignal600s96kStereo (benchmark::State& state)
{
    // Noise made once and kept until the program ends: 57.6 million samples per channel, about 460
    // MB for the two.
    static auto b = [] {
        juce::AudioBuffer<float> x (2, (int) (600 * 96000.0));
        juce::Random rng (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < x.getNumSamples(); ++i)
                x.setSample (ch, i, rng.nextFloat() - 0.5f);
        return x;
    }();
    for (auto _ : state)
    {
        // Declared inside the loop, so every iteration starts from an empty result and cannot
        // reuse the memory of the one before.
        NoteGrab::PreparedSignal sig;
        NoteGrab::prepareSignal (b, 96000.0, sig);
        benchmark::DoNotOptimize (sig.samples.data());
    }
}
BENCHMARK (BM_PrepareSignal600s96kStereo)->Unit (benchmark::kMillisecond)->Iterations (2);

// Memory a 600 s note reading at 44.1 kHz adds on top of its input.
static void BM_FindNotes600sMemory (benchmark::State& state)
{
    static auto b = melody (44100.0, 600.0);
    // Taken after the melody exists, so the input's 26.46 million floats (about 101 MB) are
    // already in the peak and are not counted as added.
    const long before = peakRssKb();
    for (auto _ : state)
        benchmark::DoNotOptimize (NoteGrab::findNotes (b, false, nullptr, 44100.0, 0.5f));
    state.counters["addedMB"] = (double) (peakRssKb() - before) / 1024.0;
}
BENCHMARK (BM_FindNotes600sMemory)->Unit (benchmark::kMillisecond)->Iterations (1);

// ---- Transforms ------------------------------------------------------------

// The program's transform on a real frame (dsp/Fft.h; fft_bench sets it
// beside the earlier hand-written one).
static void BM_ProgramFft (benchmark::State& state)
{
    // The frame length: 1024, 4096 and 16384, from the range and multiplier at the registration.
    const int n = (int) state.range (0);
    Dsp::Fft<float> fft (n);
    for (auto _ : state)
    {
        // The input is written anew in each iteration, and BM_FftwFloat does the same, so both
        // times include the filling.
        for (int i = 0; i < n; ++i)
            fft.input()[i] = (float) (i % 7);
        fft.forward();
        benchmark::DoNotOptimize (fft.spectrum());
    }
}
BENCHMARK (BM_ProgramFft)->RangeMultiplier (4)->Range (1024, 16384);

#if ORVEX_HAVE_FFTW
static void BM_FftwFloat (benchmark::State& state)
{
    const int n = (int) state.range (0);
    fftwf_complex* buf = fftwf_alloc_complex ((size_t) n);
    // Planning with FFTW_MEASURE runs trial transforms that overwrite the buffer, so it has to
    // come before the filling; outside the loop it is not timed. Input and output are the same
    // buffer, so each pass needs its input written again.
    fftwf_plan plan = fftwf_plan_dft_1d (n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
        {
            // The same ramp as BM_ProgramFft with zero imaginary parts. The plan is a full complex
            // transform, which does not profit from the input being real.
            buf[i][0] = (float) (i % 7);
            buf[i][1] = 0.0f;
        }
        fftwf_execute (plan);
        benchmark::DoNotOptimize (buf);
    }
    fftwf_destroy_plan (plan);
    fftwf_free (buf);
}
BENCHMARK (BM_FftwFloat)->RangeMultiplier (4)->Range (1024, 16384);
#endif

// The library's own main is enough here: these benchmarks use no BenchMain fixtures and start no
// JUCE GUI runtime.
BENCHMARK_MAIN();
