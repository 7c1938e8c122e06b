/*
 * Runs FFTW transforms between real frames and their spectra on buffers that each Fft object owns.
 * The constructor finds or makes the plans for its length and then allocates the buffers; forward
 * reads the frame and fills the bins, and inverse goes the other way. Objects of one length and
 * sample type share their plans but not their buffers, so separate objects can run at once, while
 * one object must not be run by two threads together.
 */
#include "dsp/Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

namespace Dsp
{
    namespace
    {
        // FFTW's float and double interfaces, by sample type.
        template <typename Sample> struct Fftw;

        // Both specialisations offer the same names, which lets the code below stay one template.
        // The run functions take the arrays as arguments instead of using those the plan was made
        // on, and this is what allows objects to share a plan.
        template <> struct Fftw<float>
        {
            using Plan = fftwf_plan;
            using Complex = fftwf_complex;
            static float* allocReal (size_t n) { return fftwf_alloc_real (n); }
            static Complex* allocComplex (size_t n) { return fftwf_alloc_complex (n); }
            static void release (void* p) { fftwf_free (p); }
            static Plan planForward (int n, float* in, Complex* out) { return fftwf_plan_dft_r2c_1d (n, in, out, FFTW_ESTIMATE); }
            static Plan planInverse (int n, Complex* in, float* out) { return fftwf_plan_dft_c2r_1d (n, in, out, FFTW_ESTIMATE); }
            static void runForward (void* p, float* in, Complex* out) { fftwf_execute_dft_r2c ((Plan) p, in, out); }
            static void runInverse (void* p, Complex* in, float* out) { fftwf_execute_dft_c2r ((Plan) p, in, out); }
        };

        template <> struct Fftw<double>
        {
            using Plan = fftw_plan;
            using Complex = fftw_complex;
            static double* allocReal (size_t n) { return fftw_alloc_real (n); }
            static Complex* allocComplex (size_t n) { return fftw_alloc_complex (n); }
            static void release (void* p) { fftw_free (p); }
            static Plan planForward (int n, double* in, Complex* out) { return fftw_plan_dft_r2c_1d (n, in, out, FFTW_ESTIMATE); }
            static Plan planInverse (int n, Complex* in, double* out) { return fftw_plan_dft_c2r_1d (n, in, out, FFTW_ESTIMATE); }
            static void runForward (void* p, double* in, Complex* out) { fftw_execute_dft_r2c ((Plan) p, in, out); }
            static void runInverse (void* p, Complex* in, double* out) { fftw_execute_dft_c2r ((Plan) p, in, out); }
        };

        // void* lets one struct hold plans of either precision. The run functions cast them back,
        // so a plan must go to the Fftw of the sample type that made it.
        struct Plans
        {
            void* forward = nullptr;
            void* inverse = nullptr;
        };

        // One pair of plans per size and precision for the life of the
        // process. The planner runs here only, under the lock; the plans are
        // made on buffers aligned as every Fft's own, so running them on those
        // buffers is allowed from any thread.
        template <typename Sample>
        Plans plansFor (int n)
        {
            using F = Fftw<Sample>;
            // Never destroyed: a reading still running while the process
            // exits finds its plans, and the plans stay reachable to the end.
            static auto* lock = new std::mutex();
            // Statics in a template exist once per Sample, so float and double each have their own
            // map and lock.
            static auto* made = new std::map<int, Plans>();
            std::lock_guard<std::mutex> hold (*lock);
            // A new length inserts an empty pair, and a null forward plan marks it as still to be
            // made. A failed buffer allocation leaves it empty, so the next call tries again.
            auto& p = (*made)[n];
            if (p.forward == nullptr)
            {
                // These buffers only give the planner addresses with the right alignment. The
                // plans do not own them, so they are freed once planning is done.
                Sample* real = F::allocReal ((size_t) n);
                auto* complex = F::allocComplex ((size_t) n / 2 + 1);
                if (real == nullptr || complex == nullptr)
                {
                    F::release (real);
                    F::release (complex);
                    throw std::bad_alloc();
                }
                p.forward = F::planForward (n, real, complex);
                p.inverse = F::planInverse (n, complex, real);
                F::release (real);
                F::release (complex);
                if (p.forward == nullptr || p.inverse == nullptr)
                    throw std::bad_alloc();
            }
            return p;
        }
    }

    // A length of 0 or less becomes 1. The plans come first: if getting them throws, no buffer has
    // been allocated yet.
    template <typename Sample>
    Fft<Sample>::Fft (int size) : n (size > 0 ? size : 1)
    {
        using F = Fftw<Sample>;
        const auto plans = plansFor<Sample> (n);
        forwardPlan = plans.forward;
        inversePlan = plans.inverse;
        frame = F::allocReal ((size_t) n);
        // std::complex has the layout of FFTW's complex type, two adjacent reals, so a cast is
        // enough and no copy is needed.
        bins_ = reinterpret_cast<Complex*> (F::allocComplex ((size_t) bins()));
        if (frame == nullptr || bins_ == nullptr)
        {
            // A destructor does not run for an object whose constructor throws, so the buffer that
            // was obtained is freed here.
            F::release (frame);
            F::release (bins_);
            throw std::bad_alloc();
        }
        std::fill (frame, frame + n, Sample (0));
        std::fill (bins_, bins_ + bins(), Complex());
    }

    // Frees the buffers only; the plans stay, since other objects of this length may be using
    // them.
    template <typename Sample>
    Fft<Sample>::~Fft()
    {
        Fftw<Sample>::release (frame);
        Fftw<Sample>::release (bins_);
    }

    template <typename Sample>
    void Fft<Sample>::forward() noexcept
    {
        using F = Fftw<Sample>;
        F::runForward (forwardPlan, frame, reinterpret_cast<typename F::Complex*> (bins_));
    }

    // Neither direction divides by the length. A frame of four ones gives 4 in bin 0 and 0 in the
    // others, and inverse then yields four fours.
    template <typename Sample>
    void Fft<Sample>::inverse() noexcept
    {
        using F = Fftw<Sample>;
        F::runInverse (inversePlan, reinterpret_cast<typename F::Complex*> (bins_), frame);
    }

    // A count above bins() is cut: length 8 has 5 bins, so a count of 10 writes five values and
    // leaves the rest of out as it was.
    template <typename Sample>
    void Fft<Sample>::magnitudes (Sample* out, int count) const noexcept
    {
        const int m = std::min (count, bins());
        for (int k = 0; k < m; ++k)
            out[k] = magnitude (k);
    }

    // The member bodies above are visible only here, so these lines produce the code that the
    // header's extern declarations refer to.
    template class Fft<float>;
    template class Fft<double>;
}
