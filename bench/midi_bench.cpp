// MIDI routing timings: one message through the router to a pad and to the
// Sampler, the link intake with 512 links, each alone and while a stand-in
// audio thread renders 48 kHz / 512-frame drum blocks (holding the rack's
// lock); and the links timer draining a full queue over 64 links.

#include "app/MainComponent.h"
#include "midi/MidiMapOverlay.h"
#include "ui/MidiMappable.h"
#include "clips/ClipReadings.h"
#include "audio/AudioFileHelpers.h"
#include "BenchMain.h"

#include <samplerate.h>
#if ORVEX_HAVE_AUBIO
 #include <aubio/aubio.h>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    // Holds the main component shared by the MIDI benchmarks. It loads audio into every drum pad
    // up front, so a note reaching a pad, or a block drawn by AudioLoad, has a sample to work with
    // whatever the mapping is.
    struct Setup : BenchMain::MainFixture<MainComponent>
    {
        Setup()
        {
            // 4800 frames at 48 kHz make a hit of 0.1 s.
            juce::AudioBuffer<float> hit (2, 4800);
            for (int i = 0; i < hit.getNumSamples(); ++i)
                hit.setSample (0, i, 0.5f * std::sin ((float) i * 0.07f));
            // The sine was written to channel 0 only. A new AudioBuffer is not cleared, so channel
            // 1 holds undefined samples until this copy.
            hit.copyFrom (1, 0, hit, 0, 0, hit.getNumSamples());
            for (int pad = 0; pad < DrumRack::numPads; ++pad)
                main->drumRack.assignAudio (pad, hit, 48000.0, {}, {});
        }
    };

    Setup& setup() { return BenchMain::fixture<Setup>(); }

    // With arg 1, a thread renders drum blocks back to back meanwhile.
    struct AudioLoad
    {
        // Atomic because the benchmark's thread sets it while the render thread polls it.
        std::atomic<bool> stop { false };
        std::thread thread;

        // With on false no thread starts and the member stays empty, which the destructor's
        // joinable() test allows for. The thread keeps a reference to the rack and to this object,
        // so the rack must outlive the load and the load must stay where it was built.
        AudioLoad (DrumRack& rack, bool on)
        {
            if (! on)
                return;
            thread = std::thread ([this, &rack]
            {
                // Allocated once, before the loop, so the thread spends its time in renderBlock
                // and not in making buffers.
                juce::AudioBuffer<float> out (2, 512), seq (2, 512), drums (2, 512);
                // There is no wait between blocks. A real device would ask for 512 frames every
                // 10.7 ms (512 / 48000), so this thread competes for the rack far more often than
                // playback would.
                while (! stop.load())
                {
                    out.clear();
                    rack.renderBlock (out, 0, 512, &seq, &drums, 48000.0, 120.0);
                }
            });
        }

        // Stops and joins before the members go away: destroying a std::thread that is still
        // joinable ends the program. The wait lasts at most until the current block is rendered.
        ~AudioLoad()
        {
            stop.store (true);
            if (thread.joinable())
                thread.join();
        }
    };

    // Sorts the caller's samples in place and reads the counters by position. With 200,000 samples
    // the median is element 100,000, the upper of the two middle ones. An empty list sets no
    // counters, as there would be no element to read.
    void report (benchmark::State& state, std::vector<double>& ns)
    {
        if (ns.empty())
            return;
        std::sort (ns.begin(), ns.end());
        state.counters["median_ns"] = ns[ns.size() / 2];
        state.counters["worst_ns"] = ns.back();
    }

    // Times each call by itself, since the benchmark's own figure is a mean and would hide a rare
    // long wait for a lock. That mean also includes the two clock reads and the push_back; the
    // counters from report() hold only the span around fn().
    template <typename Fn>
    void timeEach (benchmark::State& state, Fn fn)
    {
        std::vector<double> ns;
        ns.reserve (1 << 20);
        for (auto _ : state)
        {
            const auto t0 = std::chrono::steady_clock::now();
            fn();
            const auto t1 = std::chrono::steady_clock::now();
            // Keeps push_back within the reserved space of 1,048,576 samples, so no reallocation
            // falls into the loop. Calls beyond that still run but leave no sample; the 200,000
            // iterations used here all fit.
            if (ns.size() < ns.capacity())
                ns.push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count());
        }
        report (state, ns);
    }
}

static void BM_HandleMidiNoteOnPad (benchmark::State& state)
{
    auto& main = *setup().main;
    // Declared after the references it uses, so leaving the function joins the render thread
    // first. Argument 0 runs without the thread, 1 with it.
    AudioLoad load (main.drumRack, state.range (0) != 0);
    const auto on = juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100);
    timeEach (state, [&] { main.handleMidi (on); });
}
// The fixed count gives both arguments the same number of samples, which keeps their worst cases
// comparable.
BENCHMARK (BM_HandleMidiNoteOnPad)->Arg (0)->Arg (1)->Iterations (200000);

static void BM_HandleMidiNoteOnSampler (benchmark::State& state)
{
    auto& main = *setup().main;
    // Nothing here sets this back, so it stays on in this main component after the benchmark.
    main.midiKeysOn = true;
    AudioLoad load (main.drumRack, state.range (0) != 0);
    const auto on = juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100);
    const auto off = juce::MidiMessage::noteOff (1, 72);
    bool down = false;
    // down flips before it is tested, so the first call sends the note-on and the second the
    // note-off. Over 200,000 calls that is 100,000 of each, ending on a note-off, and the median
    // covers both kinds together.
    timeEach (state, [&] { main.handleMidi ((down = ! down) ? on : off); });
}
BENCHMARK (BM_HandleMidiNoteOnSampler)->Arg (0)->Arg (1)->Iterations (200000);

static void BM_TakeMidiController512Links (benchmark::State& state)
{
    auto& main = *setup().main;
    juce::StringArray entries;
    // The keys start at 256 and jump over 263: i = 6 gives 262, i = 7 gives 264, and i = 511 gives
    // 768. None of these 512 links therefore matches the message sent below; only the entry added
    // after the loop does.
    for (int i = 0; i < 512; ++i)
        entries.add (juce::String (0x100 + i + (i >= 7 ? 1 : 0)) + "=MainComponentTempoPanel:0");
    entries.add ("263=MainComponentTempoPanel:0");   // controller 7 on channel 1, searched last
    main.midiMapOverlay->linksFromString (entries.joinIntoString ("|"));
    AudioLoad load (main.drumRack, state.range (0) != 0);
    const auto cc = juce::MidiMessage::controllerEvent (1, 7, 64);
    timeEach (state, [&] { benchmark::DoNotOptimize (main.midiMapOverlay->takeMidi (cc)); });
    // Runs after the timed loop and while the links are still in place, so what takeMidi() left
    // waiting is dealt with before they are replaced. The load thread is still rendering here.
    main.midiMapOverlay->tick();
    main.midiMapOverlay->linksFromString ({});
}
BENCHMARK (BM_TakeMidiController512Links)->Arg (0)->Arg (1)->Iterations (200000);

namespace
{
    // A link target that only stores its value. The gesture calls do nothing, so the drain's time
    // is the overlay's own work and not that of a real control.
    struct BenchKnob : public juce::Component, public MidiMappable
    {
        float value = 0.0f;
        float getNormalisedValue() const override { return value; }
        void beginGesture() override {}
        void setNormalisedValue (float v) override { value = v; }
        void endGesture() override {}
    };
}

static void BM_LinksTimerDrain511Over64Links (benchmark::State& state)
{
    // Called only to bring up the shared fixture before any component is made; the overlay
    // measured here is a separate one on its own root.
    setup();
    juce::Component root;
    std::vector<std::unique_ptr<BenchKnob>> knobs;
    juce::StringArray entries;
    for (int i = 0; i < 64; ++i)
    {
        knobs.push_back (std::make_unique<BenchKnob>());
        root.addAndMakeVisible (*knobs.back());
        // i / 64 is 0 throughout this loop, so the links use channel 1 with controllers 0 to 63,
        // one for each knob.
        entries.add (juce::String (MidiMapOverlay::controllerKey (1 + i / 64, i)) + "=BenchKnob:" + juce::String (i));
    }
    // Built after root and the knobs, and so destroyed before them.
    MidiMapOverlay overlay (root);
    overlay.linksFromString (entries.joinIntoString ("|"));
    std::vector<double> ms;
    for (auto _ : state)
    {
        // Filling the queue is left out of the benchmark's time. The 511 messages go round the 64
        // controllers, so 0 to 62 get eight each and 63 gets seven, and each link has several
        // values waiting when tick() runs.
        state.PauseTiming();
        for (int i = 0; i < 511; ++i)
            overlay.takeMidi (juce::MidiMessage::controllerEvent (1, i % 64, i % 128));
        state.ResumeTiming();
        // A separate clock around tick() alone gives the median and worst case, which the
        // benchmark's mean cannot show.
        const auto t0 = std::chrono::steady_clock::now();
        overlay.tick();
        ms.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count());
    }
    std::sort (ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}
BENCHMARK (BM_LinksTimerDrain511Over64Links)->Unit (benchmark::kMillisecond)->Iterations (200);

// ---- Pad pre-conversion: a 20 s stereo pad from 44.1 to 48 kHz, ours and
// libsamplerate's best sinc on the same samples. ----
namespace
{
    const juce::AudioBuffer<float>& pad20s()
    {
        // Built on the first call and kept, so both converters read the same 882,000 frames per
        // channel. The fixed seed repeats the noise from run to run, and the peak stays below
        // 0.33, well clear of full scale.
        static const juce::AudioBuffer<float> b = []
        {
            juce::AudioBuffer<float> x (2, 44100 * 20);
            juce::Random r (7);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < x.getNumSamples(); ++i)
                    x.setSample (c, i, 0.3f * std::sin ((float) i * 0.031f * (float) (c + 1)) + 0.05f * (r.nextFloat() - 0.5f));
            return x;
        }();
        return b;
    }
}

static void BM_PadConvert20s (benchmark::State& state)
{
    const auto& in = pad20s();
    for (auto _ : state)
    {
        // The result is a new buffer in every iteration, so making it counts towards the time,
        // while the libsamplerate run below reuses one output vector.
        auto out = MainHelpers::resampleSinc (in, 44100.0, 48000.0);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
}
BENCHMARK (BM_PadConvert20s)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_PadConvert20sLibsamplerate (benchmark::State& state)
{
    const auto& in = pad20s();
    // libsamplerate takes its channels interleaved: frame i has left at 2i and right at 2i + 1.
    // The reordering is done before the loop and is not timed.
    std::vector<float> interleaved ((size_t) in.getNumSamples() * 2);
    for (int i = 0; i < in.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[(size_t) (i * 2 + ch)] = in.getSample (ch, i);
    std::vector<float> out ((size_t) (in.getNumSamples() * 48000 / 44100 + 64) * 2);
    for (auto _ : state)
    {
        SRC_DATA d {};
        d.data_in = interleaved.data();
        d.input_frames = in.getNumSamples();
        d.data_out = out.data();
        d.output_frames = (long) out.size() / 2;
        // The ratio is output rate over input rate, about 1.088 here; the inverse would lower the
        // sample count.
        d.src_ratio = 48000.0 / 44100.0;
        src_simple (&d, SRC_SINC_BEST_QUALITY, 2);
        benchmark::DoNotOptimize (out.data());
    }
}
BENCHMARK (BM_PadConvert20sLibsamplerate)->Unit (benchmark::kMillisecond)->Iterations (3);

// ---- The tuner's reading of one window, and with the silent-middle scan
// (2 s of silence before the tone); aubio's yin reads the same window. ----
namespace
{
    // Makes a mono 220 Hz sine at 44.1 kHz after the given silence. The clear() is what makes the
    // lead-in silent, and the phase counts from the end of it, so the tone starts at zero without
    // a click. tone (0.5, 2.0) gives 88,200 silent samples and 22,050 of tone.
    juce::AudioBuffer<float> tone (double seconds, double silentSeconds)
    {
        const int silent = (int) (44100 * silentSeconds);
        juce::AudioBuffer<float> b (1, silent + (int) (44100 * seconds));
        b.clear();
        for (int i = silent; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (i - silent) / 44100.0));
        return b;
    }
}

static void BM_ReadPitchOneWindow (benchmark::State& state)
{
    const auto b = state.range (0) != 0 ? tone (0.5, 2.0) : tone (0.1, 0.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (MainHelpers::readPitch (b, 0, b.getNumSamples(), 44100.0, 440.0).midi);
}
BENCHMARK (BM_ReadPitchOneWindow)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

#if ORVEX_HAVE_AUBIO
static void BM_AubioYinOneWindow (benchmark::State& state)
{
    const auto b = tone (0.1, 0.0);
    // Has to stay within the 4410 samples of the 0.1 s tone, as the copy below reads that many.
    // Using it as the hop size too means each call supplies a whole window.
    const uint_t size = 4096;
    aubio_pitch_t* o = new_aubio_pitch ("yin", size, size, 44100);
    fvec_t* in = new_fvec (size);
    fvec_t* out = new_fvec (1);
    for (uint_t i = 0; i < size; ++i)
        in->data[i] = b.getSample (0, (int) i);
    for (auto _ : state)
    {
        aubio_pitch_do (o, in, out);
        benchmark::DoNotOptimize (out->data[0]);
    }
    // aubio's objects are plain C allocations, so each new_ call above needs its del_ call here.
    del_fvec (in);
    del_fvec (out);
    del_aubio_pitch (o);
}
BENCHMARK (BM_AubioYinOneWindow)->Unit (benchmark::kMicrosecond);
#endif

ORVEX_BENCH_MAIN()
