// The keyboard synth's costs at 48 kHz:
// - Render: one 512-sample block with 16 "101" voices sounding, the
//   arpeggiator on and a 4000-note roll keeping 32 Sampler voices busy,
//   next to the same engines and Sampler voices run alone in the same loop.
//   "overhead%" is the render's own share (clocks, per-frame Sampler call,
//   scaling) over the bare work.
// - bounceRoll of 32 bars (time and the peak memory it added), and the
//   longest roll there is (12/4 at 20 BPM) rendering or failing cleanly.

#include "instruments/KeyboardSynth.h"
#include "instruments/SamplePiano.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    using Clock = std::chrono::steady_clock;

    // Three seconds of a 261.63 Hz sine (middle C), the same in both channels.
    std::shared_ptr<juce::AudioBuffer<float>> makeSample()
    {
        auto b = std::make_shared<juce::AudioBuffer<float>> (2, (int) (3 * rate));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b->getNumSamples(); ++i)
                b->setSample (c, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 261.63 * i / rate)));
        return b;
    }

    // The sample and its mip levels are made before the lock is taken, so the lock covers only the
    // assignments. Looping is switched on because held notes may last longer than the 3 s sample.
    void loadSample (SamplePiano& piano)
    {
        auto smp = makeSample();
        auto levels = SamplePiano::buildMipLevels (*smp);
        const juce::SpinLock::ScopedLockType sl (piano.lock);
        piano.sample = smp;
        piano.mipLevels = levels;
        piano.sampleRate = rate;
        piano.settings.loop = true;
    }

    // 4000 notes over 32 bars of 1/16: 32 pitches, each sounding all the way
    // through in notes of 4 steps.
    std::vector<KeyboardSynth::RollNote> fullRoll()
    {
        std::vector<KeyboardSynth::RollNote> notes;
        // Notes come in chords of 32, on pitches 40 to 71, and each chord starts where the one
        // before it ends. Note 33 is in the second chord: step 4, pitch 41. With 4000 notes there
        // are 125 chords, the last at step 496.
        for (int i = 0; i < KeyboardSynth::maxRollNotes; ++i)
            notes.push_back ({ (i / 32) * 4, 4, 40 + i % 32, 100 });
        return notes;
    }

    void fillRoll (KeyboardSynth& synth)
    {
        const juce::SpinLock::ScopedLockType sl (synth.lock);
        synth.notes = fullRoll();
        synth.length = 32;
    }

    // 16 "101" voices held, the arpeggiator playing four keys on top.
    void holdVoices (KeyboardSynth& synth)
    {
        synth.setArpeggiator (true, 2, 3, 2, 0.7f);
        for (int n : { 60, 64, 67, 71 })
            synth.keyNoteOn (n, 0.8f);
        // Taken only now, after the calls above: a juce::SpinLock is not re-entrant, so a call
        // that takes the lock itself would hang if this thread already held it.
        const juce::SpinLock::ScopedLockType sl (synth.lock);
        for (int n = 0; n < 16; ++n)
            synth.startNote (36 + n * 2, 0.8f);
    }

    void BM_Render (benchmark::State& state)
    {
        BenchMain::juceGui();
        // Separate pianos and synths for the two sides, so the bare work neither shares nor steals
        // voices from the full render.
        SamplePiano piano, barePiano;
        loadSample (piano);
        loadSample (barePiano);
        KeyboardSynth synth, bare;
        synth.setSampler (&piano);
        fillRoll (synth);
        holdVoices (synth);
        synth.setRollPlaying (true);

        // The bare work: the same engine voices and 32 Sampler roll voices.
        {
            const juce::SpinLock::ScopedLockType sl (bare.lock);
            for (int n = 0; n < 16; ++n)
                bare.startNote (36 + n * 2, 0.8f);
        }
        // The same 32 pitches as the roll's chords, and the same velocity: the roll's 100 as a
        // fraction of 127, about 0.79.
        for (int p = 0; p < 32; ++p)
            barePiano.playRollNote (40 + p, true, 100.0f / 127.0f);

        juce::AudioBuffer<float> main (2, block), keys (2, block), roll (2, block);
        double full = 0.0, alone = 0.0;
        for (auto _ : state)
        {
            // Cleared before the first clock reading, so the clearing is left out of both
            // counters, though the benchmark's own time column includes it.
            keys.clear();
            roll.clear();
            const auto t0 = Clock::now();
            synth.render (main, 0, block, &keys, &roll, rate, 120.0);
            const auto t1 = Clock::now();
            {
                float l[16], r[16];
                float frame = 0.0f;
                // The engine runs in pieces of 16 frames, 32 calls for a block of 512, on buffers
                // zeroed before each piece.
                for (int i = 0; i < block; i += 16)
                {
                    std::fill (l, l + 16, 0.0f);
                    std::fill (r, r + 16, 0.0f);
                    bare.sh101Engine.renderBlock (l, r, 16, bare.patch.sh101);
                    frame += l[0];
                }
                // The Sampler side is called once per frame, 512 times a block. The sum keeps the
                // results in use, so the work cannot be optimised away.
                for (int i = 0; i < block; ++i)
                    frame += barePiano.renderRollFrame (rate);
                benchmark::DoNotOptimize (frame);
            }
            const auto t2 = Clock::now();
            // The middle clock reading ends one span and starts the other, so nothing falls
            // between the two measurements.
            full += std::chrono::duration<double> (t1 - t0).count();
            alone += std::chrono::duration<double> (t2 - t1).count();
            benchmark::DoNotOptimize (keys.getReadPointer (0));
        }
        state.counters["render_us"] = full / (double) state.iterations() * 1e6;
        state.counters["bare_us"] = alone / (double) state.iterations() * 1e6;
        // Example: 300 us for the render against 240 us bare gives (1.25 - 1) * 100 = 25. The
        // value is negative if the render was the faster of the two.
        state.counters["overhead%"] = alone > 0.0 ? (full / alone - 1.0) * 100.0 : 0.0;
        // Detaches the piano while both objects still exist. The piano is also declared before the
        // synth, so it is destroyed after it.
        synth.setSampler (nullptr);
    }
    BENCHMARK (BM_Render)->Unit (benchmark::kMicrosecond);

    // The highest resident size the process has reached so far, which Linux gives in kilobytes. It
    // never falls, so a difference of two readings shows only growth beyond the earlier peak, and
    // is 0 if an earlier benchmark already used more.
    long peakKilobytes()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return u.ru_maxrss;
    }

    void BM_Bounce32Bars (benchmark::State& state)
    {
        BenchMain::juceGui();
        SamplePiano piano;
        loadSample (piano);
        KeyboardSynth synth;
        synth.setSampler (&piano);
        fillRoll (synth);
        // Read after the sample and the roll are in place, so their memory is not charged to the
        // bounce.
        const long before = peakKilobytes();
        bool ok = true;
        for (auto _ : state)
        {
            juce::AudioBuffer<float> out;
            // The call stands before ok on purpose: the other way round, && would skip the bounce
            // after a first failure and time empty iterations.
            ok = synth.bounceRoll (out, rate, 120.0) && ok;
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
        state.counters["ok"] = ok ? 1 : 0;
        state.counters["peakAddedMB"] = (double) (peakKilobytes() - before) / 1024.0;
        synth.setSampler (nullptr);
    }
    BENCHMARK (BM_Bounce32Bars)->Unit (benchmark::kMillisecond)->Iterations (3);

    // 32 bars of 12/4 at 20 BPM: about 19 minutes of stereo audio.
    void BM_BounceLongestRoll (benchmark::State& state)
    {
        BenchMain::juceGui();
        SamplePiano piano;
        loadSample (piano);
        KeyboardSynth synth;
        synth.setSampler (&piano);
        // 32 bars of 12 beats are 384 beats, at 20 BPM 3 s each: 1152 s, or 19.2 minutes. At 48
        // kHz that is 55296000 frames, which still fits an int; in stereo floats they take about
        // 442 MB.
        synth.setMeter (12, 4, 16, false);
        {
            const juce::SpinLock::ScopedLockType sl (synth.lock);
            synth.length = 32;
            // One short note is enough, as this case is about the length of the render and not the
            // number of voices.
            synth.notes = { { 0, 4, 60, 100 } };
        }
        const long before = peakKilobytes();
        bool ok = false;
        int frames = 0;
        for (auto _ : state)
        {
            juce::AudioBuffer<float> out;
            // A false result does not stop the benchmark; it is reported as the ok counter beside
            // the length that came out.
            ok = synth.bounceRoll (out, rate, 20.0);
            frames = out.getNumSamples();
        }
        state.counters["ok"] = ok ? 1 : 0;
        state.counters["minutes"] = frames / rate / 60.0;
        state.counters["peakAddedMB"] = (double) (peakKilobytes() - before) / 1024.0;
        synth.setSampler (nullptr);
    }
    BENCHMARK (BM_BounceLongestRoll)->Unit (benchmark::kMillisecond)->Iterations (1);
}

ORVEX_BENCH_MAIN()
