#pragma once

// The program's one Fourier transform: real frames to their spectra and
// back, on FFTW, in float or in double.
//
// Plans are made once per size and precision, under a lock (FFTW's planner
// is not thread-safe), with FFTW_ESTIMATE: planning is quick and the same
// frame gives the same spectrum on every run and machine. Running a plan
// is thread-safe, so each Fft object only owns its aligned buffers: make one
// per thread (or per reading) and reuse it across frames. Constructing one
// allocates and may plan: never on the audio thread.

#include <cmath>
#include <complex>
#include <type_traits>

namespace Dsp
{
    template <typename Sample>
    class Fft
    {
    public:
        static_assert (std::is_same_v<Sample, float> || std::is_same_v<Sample, double>);
        using Complex = std::complex<Sample>;

        // size: the frame length, 1 or more (any length; powers of two are
        // fastest). The input and the spectrum start as zeros.
        explicit Fft (int size);
        ~Fft();
        Fft (const Fft&) = delete;
        Fft& operator= (const Fft&) = delete;

        int size() const noexcept { return n; }
        // size / 2 + 1: the bins from 0 Hz up to half the rate.
        int bins() const noexcept { return n / 2 + 1; }

        // The frame to transform (size samples), written by the caller.
        Sample* input() noexcept { return frame; }
        // The bins forward() fills (and inverse() reads).
        Complex* spectrum() noexcept { return bins_; }
        const Complex* spectrum() const noexcept { return bins_; }

        // spectrum[k] = sum of input[t] * exp(-2*pi*i*k*t/size), unnormalised;
        // the input is kept.
        void forward() noexcept;

        // input[t] = sum over all size bins of X[k] * exp(2*pi*i*k*t/size),
        // with the upper half taken as the mirror of spectrum: size times the
        // frame forward() started from. The spectrum is overwritten.
        void inverse() noexcept;

        // |spectrum[k]|, 0 <= k < bins().
        Sample magnitude (int k) const noexcept
        {
            const Sample re = bins_[k].real(), im = bins_[k].imag();
            return std::sqrt (re * re + im * im);
        }

        // |spectrum[k]| of the first `count` bins (at most bins()) into out.
        void magnitudes (Sample* out, int count) const noexcept;

    private:
        int n;
        Sample* frame = nullptr;
        Complex* bins_ = nullptr;
        void* forwardPlan = nullptr;
        void* inversePlan = nullptr;
    };

    extern template class Fft<float>;
    extern template class Fft<double>;
}
