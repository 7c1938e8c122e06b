// The tuner and spectrum panels' timed work: a live tuner tick, a live
// spectrum tick, the averaged spectrum of an 8 s clip, and the shared
// transform beside an FFTW float plan of the same size (reported as a
// ratio in the x_fftw counter).

#include "app/MainComponent.h"
#include "clips/TunerPanel.h"
#include "clips/analysis/SpectrumPanel.h"
#include "dsp/Fft.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>

namespace
{
    // A main component on the desktop with both sections open.
    struct Rig : BenchMain::MainFixture<MainComponent>
    {
        double phase = 0.0;

        Rig() : MainFixture (1280, 1000)
        {
            main->addToDesktop (0);
            main->setVisible (true);
            for (int section : { (int) MainComponent::sectionTuner, (int) MainComponent::sectionSpectrum })
            {
                main->deviceButton (section)->setToggleState (true, juce::dontSendNotification);
                main->deviceButtonClicked (section);
            }
            main->analysisTimer->stopTimer();
            main->engine.sharedSampleRate.store (48000.0);
        }

        // One 30 ms block of a 440 Hz tone into a ring.
        void feed (int ring)
        {
            float block[1440];
            for (auto& s : block)
            {
                s = 0.5f * (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
            }
            main->engine.analysisRings[ring].write (block, nullptr, 1440);
        }
    };

    Rig& rig() { return BenchMain::fixture<Rig>(); }

    void BM_TunerTick (benchmark::State& state)
    {
        auto& r = rig();
        r.main->tunerPanel->sourceBox.setSelectedId (4, juce::sendNotificationSync);   // Sampler
        for (int i = 0; i < 40; ++i)
        {
            r.feed (EngineRoute::sampler);
            r.main->tickTuner();
        }
        for (auto _ : state)
        {
            r.feed (EngineRoute::sampler);
            r.main->tickTuner();
        }
        state.SetLabel (r.main->tunerPanel->noteText.toStdString());
    }
    BENCHMARK (BM_TunerTick)->Unit (benchmark::kMicrosecond);

    // tickAnalysis with the tuner off: the live spectrum of the output ring.
    void BM_LiveSpectrumTick (benchmark::State& state)
    {
        auto& r = rig();
        r.main->tunerPanel->setOn (false);
        r.main->spectrumPanel->setLive (true);
        for (auto _ : state)
        {
            r.feed (EngineRoute::master);
            r.main->tickAnalysis();
        }
        r.main->tunerPanel->setOn (true);
    }
    BENCHMARK (BM_LiveSpectrumTick)->Unit (benchmark::kMicrosecond);

    void BM_ClipSpectrum8s (benchmark::State& state)
    {
        juce::AudioBuffer<float> clip (2, 48000 * 8);
        juce::Random rng (3);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < clip.getNumSamples(); ++i)
                clip.setSample (c, i, rng.nextFloat() - 0.5f);
        for (auto _ : state)
            benchmark::DoNotOptimize (MainHelpers::clipSpectrum (clip, 0, clip.getNumSamples(), 48000.0));
    }
    BENCHMARK (BM_ClipSpectrum8s)->Unit (benchmark::kMillisecond);

    void BM_Fft (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        juce::Random rng (9);
        std::vector<float> input ((size_t) n);
        for (auto& v : input)
            v = rng.nextFloat() - 0.5f;

        // FFTW's measured float plan on the same frame, timed alone for the ratio.
        auto* in = fftwf_alloc_real ((size_t) n);
        auto* out = fftwf_alloc_complex ((size_t) n / 2 + 1);
        auto plan = fftwf_plan_dft_r2c_1d (n, in, out, FFTW_MEASURE);
        std::copy (input.begin(), input.end(), in);
        const int runs = 2000;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i)
            fftwf_execute (plan);
        const double fftwSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count() / runs;
        fftwf_destroy_plan (plan);
        fftwf_free (in);
        fftwf_free (out);

        Dsp::Fft<float> fft (n);
        const auto t1 = std::chrono::steady_clock::now();
        std::int64_t count = 0;
        for (auto _ : state)
        {
            std::copy (input.begin(), input.end(), fft.input());
            fft.forward();
            benchmark::DoNotOptimize (fft.spectrum());
            ++count;
        }
        const double ours = std::chrono::duration<double> (std::chrono::steady_clock::now() - t1).count() / (double) std::max<std::int64_t> (count, 1);
        state.counters["x_fftw"] = ours / fftwSeconds;
    }
    BENCHMARK (BM_Fft)->Arg (1024)->Arg (4096)->Arg (16384)->Unit (benchmark::kMicrosecond);
}

ORVEX_BENCH_MAIN_LIKE_THE_APPLICATION()
