// The Sampler's render cost: renderBlock with 32 voices of a stereo sample
// (loop, vibrato and tone on) in 128-sample blocks at 48 kHz, next to
// libfluidsynth playing 32 held notes (reverb and chorus off) in the same
// run, and renderNotesOffline of 32 bars with 32 voices sounding.
//
// Counters: "core%" is the share of one core that the block render needs
// in real time; "xRealtime" how much faster than real time a bounce runs.

#include "instruments/SamplePiano.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#if ORVEX_HAVE_FLUIDSYNTH
 #include <fluidsynth.h>
#endif

#include <cmath>
#include <memory>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    constexpr int root = 48;

    // A stereo sample with some harmonics, 3 s.
    std::shared_ptr<juce::AudioBuffer<float>> makeSample()
    {
        auto b = std::make_shared<juce::AudioBuffer<float>> (2, (int) (3 * rate));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b->getNumSamples(); ++i)
            {
                const double t = i / rate;
                const double f = 130.81;
                b->setSample (c, i, (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * f * t + c)
                                             + 0.1 * std::sin (juce::MathConstants<double>::twoPi * 3 * f * t)
                                             + 0.05 * std::sin (juce::MathConstants<double>::twoPi * 7 * f * t)));
            }
        return b;
    }

    // Per cent of one core for a block, from the iterations' time: a rate
    // counter gives iterations per second, inverted seconds per iteration,
    // and scaling by 100 / block period gives the share.
    benchmark::Counter coreShare (const benchmark::State& state)
    {
        return benchmark::Counter ((double) state.iterations() * (block / rate) / 100.0,
                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // octaves: the span of the 32 notes above the root (3: levels 0..3 are
    // read; 5: every half-rate level).
    void setUp (SamplePiano& piano, int octaves)
    {
        auto smp = makeSample();
        auto levels = SamplePiano::buildMipLevels (*smp);
        {
            const juce::SpinLock::ScopedLockType sl (piano.lock);
            piano.sample = smp;
            piano.mipLevels = levels;
            piano.sampleRate = rate;
            piano.settings.root = root;
            piano.settings.loop = true;
            piano.settings.start = 0.1f;
            piano.settings.end = 0.9f;
            piano.settings.tone = 0.6f;
            piano.settings.lfoTarget = 0;
            piano.settings.lfoDepth = 0.2f;
        }
        piano.modWheel.store (0.5f);
        for (int v = 0; v < 32; ++v)
            piano.noteOn (root + (int) std::lround (v * 12.0 * octaves / 31.0), 0.4f + 0.015f * v);
    }

    void BM_SamplerRenderBlock (benchmark::State& state)
    {
        BenchMain::juceGui();
        SamplePiano piano;
        setUp (piano, (int) state.range (0));
        juce::AudioBuffer<float> out (2, block);
        for (auto _ : state)
        {
            out.clear();
            piano.renderBlock (out, 0, block, rate, 120.0);
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
        int active = 0;
        for (auto& v : piano.voices)
            active += v.active ? 1 : 0;
        state.counters["voices"] = active;
        state.counters["core%"] = coreShare (state);
    }
    BENCHMARK (BM_SamplerRenderBlock)->Arg (3)->Arg (5)->Unit (benchmark::kMicrosecond);

#if ORVEX_HAVE_FLUIDSYNTH
    void BM_FluidSynthRenderBlock (benchmark::State& state)
    {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setnum (settings, "synth.sample-rate", rate);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.polyphony", 256);
        fluid_synth_t* synth = new_fluid_synth (settings);
        const char* fonts[] = { "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2" };
        int font = FLUID_FAILED;
        for (auto* f : fonts)
            if ((font = fluid_synth_sfload (synth, f, 1)) != FLUID_FAILED)
                break;
        if (font == FLUID_FAILED)
        {
            state.SkipWithError ("no General MIDI sound font");
            delete_fluid_synth (synth);
            delete_fluid_settings (settings);
            return;
        }
        // String ensemble: sustained, looping samples, like the Sampler's loop.
        fluid_synth_program_change (synth, 0, 48);
        for (int v = 0; v < 32; ++v)
            fluid_synth_noteon (synth, 0, root + (int) std::lround (v * 36.0 / 31.0), 60 + v);

        float left[block], right[block];
        for (auto _ : state)
        {
            fluid_synth_write_float (synth, block, left, 0, 1, right, 0, 1);
            benchmark::DoNotOptimize (left);
        }
        state.counters["voices"] = fluid_synth_get_active_voice_count (synth);
        state.counters["core%"] = coreShare (state);
        delete_fluid_synth (synth);
        delete_fluid_settings (settings);
    }
    BENCHMARK (BM_FluidSynthRenderBlock)->Unit (benchmark::kMicrosecond);
#endif

    void BM_SamplerRenderNotesOffline (benchmark::State& state)
    {
        BenchMain::juceGui();
        SamplePiano piano;
        setUp (piano, 3);
        if (state.range (0) == 0)
        {
            // Plain voices: loop on, no LFO, no tone.
            const juce::SpinLock::ScopedLockType sl (piano.lock);
            piano.settings.lfoTarget = -1;
            piano.settings.lfoDepth = 0.0f;
            piano.settings.tone = 0.0f;
        }
        // 32 bars of 16 steps, 32 pitches held through all of them.
        std::vector<KeyboardSynth::RollNote> notes;
        for (int v = 0; v < 32; ++v)
            notes.push_back ({ 0, 32 * 16, root + v, 80 });

        double seconds = 0.0;
        for (auto _ : state)
        {
            juce::AudioBuffer<float> out;
            piano.renderNotesOffline (notes.data(), (int) notes.size(), 16, out, rate, 120.0, 1.0f);
            seconds += out.getNumSamples() / rate;
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
        state.counters["xRealtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
    }
    // Arg 1: loop, vibrato LFO and tone on, as in the block benchmark; 0: loop only.
    BENCHMARK (BM_SamplerRenderNotesOffline)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->Iterations (3);
}

ORVEX_BENCH_MAIN()
