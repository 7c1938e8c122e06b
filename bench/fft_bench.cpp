// The program's Fourier transform (dsp/Fft.h, FFTW underneath) beside the
// hand-written radix-2 float transform the readings and the spectrum views
// used before it, on the same real frames and sizes (4096 is the note
// reading's frame, 8192 and 16384 the key's, tempo's and clip spectrum's);
// and FFTW's estimated double plan beside a measured one for the capture
// check's correlation sizes.

#include "dsp/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace
{
    // The earlier transform: bit reversal by a reversed counter, then
    // butterflies whose twiddles advance by one complex product in float.
    void radix2 (float* re, float* im, int n, std::vector<float>& wr, std::vector<float>& wi)
    {
        for (int i = 1, j = 0; i < n; ++i)
        {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
            {
                std::swap (re[i], re[j]);
                std::swap (im[i], im[j]);
            }
        }
        if ((int) wr.size() < n / 2)
        {
            wr.resize ((size_t) n / 2);
            wi.resize ((size_t) n / 2);
        }
        for (int b = 0; b + 1 < n; b += 2)
        {
            const float ur = re[b], ui = im[b];
            const float tr = re[b + 1], ti = im[b + 1];
            re[b] = ur + tr;
            im[b] = ui + ti;
            re[b + 1] = ur - tr;
            im[b + 1] = ui - ti;
        }
        for (int len = 4; len <= n; len <<= 1)
        {
            const int half = len / 2;
            const double angle = -2.0 * juce::MathConstants<double>::pi / (double) len;
            const float stepR = (float) std::cos (angle);
            const float stepI = (float) std::sin (angle);
            float cr = 1.0f, ci = 0.0f;
            for (int k = 0; k < half; ++k)
            {
                wr[(size_t) k] = cr;
                wi[(size_t) k] = ci;
                const float nr = cr * stepR - ci * stepI;
                const float ni = cr * stepI + ci * stepR;
                cr = nr;
                ci = ni;
            }
            const float* cw = wr.data();
            const float* sw = wi.data();
            for (int b = 0; b < n; b += len)
            {
                float* r0 = re + b;
                float* i0 = im + b;
                float* r1 = r0 + half;
                float* i1 = i0 + half;
                for (int k = 0; k < half; ++k)
                {
                    const float tr = r1[k] * cw[k] - i1[k] * sw[k];
                    const float ti = r1[k] * sw[k] + i1[k] * cw[k];
                    const float ur = r0[k];
                    const float ui = i0[k];
                    r0[k] = ur + tr;
                    i0[k] = ui + ti;
                    r1[k] = ur - tr;
                    i1[k] = ui - ti;
                }
            }
        }
    }

    std::vector<float> frameOf (int n)
    {
        juce::Random rng (3);
        std::vector<float> x ((size_t) n);
        for (auto& v : x)
            v = rng.nextFloat() - 0.5f;
        return x;
    }
}

// One real frame to its magnitude spectrum, the earlier way.
static void BM_Radix2Magnitudes (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto x = frameOf (n);
    std::vector<float> re ((size_t) n), im ((size_t) n), mag ((size_t) n / 2 + 1), wr, wi;
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), re.begin());
        std::fill (im.begin(), im.end(), 0.0f);
        radix2 (re.data(), im.data(), n, wr, wi);
        for (int k = 0; k <= n / 2; ++k)
            mag[(size_t) k] = std::sqrt (re[(size_t) k] * re[(size_t) k] + im[(size_t) k] * im[(size_t) k]);
        benchmark::DoNotOptimize (mag.data());
    }
}
BENCHMARK (BM_Radix2Magnitudes)->Arg (1024)->Arg (4096)->Arg (8192)->Arg (16384)->Unit (benchmark::kMicrosecond);

// Two real frames per complex transform (the key and tempo readings' way),
// timed per frame.
static void BM_Radix2TwoFramesMagnitudes (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto x = frameOf (n);
    std::vector<float> re ((size_t) n), im ((size_t) n), magA ((size_t) n / 2 + 1), magB ((size_t) n / 2 + 1), wr, wi;
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), re.begin());
        std::copy (x.rbegin(), x.rend(), im.begin());
        radix2 (re.data(), im.data(), n, wr, wi);
        for (int k = 0; k <= n / 2; ++k)
        {
            const int j = (n - k) % n;
            const float ar = (re[(size_t) k] + re[(size_t) j]) / 2.0f, ai = (im[(size_t) k] - im[(size_t) j]) / 2.0f;
            const float br = (im[(size_t) k] + im[(size_t) j]) / 2.0f, bi = (re[(size_t) k] - re[(size_t) j]) / 2.0f;
            magA[(size_t) k] = std::sqrt (ar * ar + ai * ai);
            magB[(size_t) k] = std::sqrt (br * br + bi * bi);
        }
        benchmark::DoNotOptimize (magA.data());
        benchmark::DoNotOptimize (magB.data());
    }
    state.SetItemsProcessed (state.iterations() * 2);
}
BENCHMARK (BM_Radix2TwoFramesMagnitudes)->Arg (1024)->Arg (4096)->Arg (8192)->Arg (16384)->Unit (benchmark::kMicrosecond);

// The same real frame through the program's transform.
static void BM_FftMagnitudes (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto x = frameOf (n);
    Dsp::Fft<float> fft (n);
    std::vector<float> mag ((size_t) fft.bins());
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), fft.input());
        fft.forward();
        fft.magnitudes (mag.data(), fft.bins());
        benchmark::DoNotOptimize (mag.data());
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_FftMagnitudes)->Arg (1024)->Arg (4096)->Arg (8192)->Arg (16384)->Unit (benchmark::kMicrosecond);

// Making a transform object where a plan of its size exists: what every
// reading and every live spectrum update pays.
static void BM_FftObject (benchmark::State& state)
{
    const int n = (int) state.range (0);
    Dsp::Fft<float> warm (n);
    for (auto _ : state)
    {
        Dsp::Fft<float> fft (n);
        benchmark::DoNotOptimize (fft.input());
    }
}
BENCHMARK (BM_FftObject)->Arg (4096)->Arg (16384)->Unit (benchmark::kMicrosecond);

// The capture check's forward and inverse pair in double: the program's
// estimated plans, then measured plans made here.
static void BM_FftDoubleRoundTrip (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto x = frameOf (n);
    Dsp::Fft<double> fft (n);
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), fft.input());
        fft.forward();
        fft.inverse();
        benchmark::DoNotOptimize (fft.input());
    }
}
BENCHMARK (BM_FftDoubleRoundTrip)->Arg (16384)->Arg (131072)->Unit (benchmark::kMicrosecond);

static void BM_FftwMeasuredDoubleRoundTrip (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto x = frameOf (n);
    double* real = fftw_alloc_real ((size_t) n);
    fftw_complex* spectrum = fftw_alloc_complex ((size_t) n / 2 + 1);
    fftw_plan forward = fftw_plan_dft_r2c_1d (n, real, spectrum, FFTW_MEASURE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d (n, spectrum, real, FFTW_MEASURE);
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), real);
        fftw_execute (forward);
        fftw_execute (inverse);
        benchmark::DoNotOptimize (real);
    }
    fftw_destroy_plan (forward);
    fftw_destroy_plan (inverse);
    fftw_free (real);
    fftw_free (spectrum);
}
BENCHMARK (BM_FftwMeasuredDoubleRoundTrip)->Arg (16384)->Arg (131072)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
