/*
 * Checks two separate FFT implementations against FFTW, then checks the shortcut that takes two
 * real signals through one call against two ordinary transforms. Seeded random frames are the
 * input throughout. Both transforms work in place on split real and imaginary arrays, so each one
 * gets its own copy of the input. The comparison with FFTW is skipped in builds without it, while
 * the second test needs no outside library.
 */
#include <gtest/gtest.h>

#include "clips/MainHelpersAnalysis.h"
#include "midi/NoteGrab.h"

#include <complex>
#include <juce_core/juce_core.h>

#if ORVEX_HAVE_FFTW
 #include <fftw3.h>
#endif

namespace
{
    struct Frame
    {
        std::vector<float> re, im;
    };

    // Real and imaginary values are drawn in turn from -1 to 1. For a real frame the imaginary
    // part stays zero and takes no draws from the generator.
    Frame randomFrame (int n, juce::Random& rng, bool complexInput)
    {
        Frame f { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n, 0.0f) };
        for (int i = 0; i < n; ++i)
        {
            f.re[(size_t) i] = rng.nextFloat() * 2.0f - 1.0f;
            if (complexInput)
                f.im[(size_t) i] = rng.nextFloat() * 2.0f - 1.0f;
        }
        return f;
    }

#if ORVEX_HAVE_FFTW
    // Double-precision reference transform.
    std::vector<std::complex<double>> reference (const Frame& f)
    {
        const int n = (int) f.re.size();
        std::vector<std::complex<double>> in ((size_t) n), out ((size_t) n);
        for (int i = 0; i < n; ++i)
            in[(size_t) i] = { f.re[(size_t) i], f.im[(size_t) i] };
        // The casts work because std::complex<double> has the same layout as fftw_complex, two
        // doubles in a row. FFTW_ESTIMATE plans without touching the arrays, so the input may be
        // filled before the plan is made.
        fftw_plan plan = fftw_plan_dft_1d (n, reinterpret_cast<fftw_complex*> (in.data()),
                                           reinterpret_cast<fftw_complex*> (out.data()), FFTW_FORWARD, FFTW_ESTIMATE);
        fftw_execute (plan);
        fftw_destroy_plan (plan);
        return out;
    }

    // Largest error relative to the largest reference magnitude.
    double relativeError (const Frame& ours, const std::vector<std::complex<double>>& ref)
    {
        double maxMag = 0.0, maxErr = 0.0;
        for (size_t k = 0; k < ref.size(); ++k)
        {
            maxMag = std::max (maxMag, std::abs (ref[k]));
            maxErr = std::max (maxErr, std::abs (ref[k] - std::complex<double> (ours.re[k], ours.im[k])));
        }
        // Dividing by the largest magnitude, not bin by bin, keeps bins close to zero from turning
        // plain rounding into a huge error.
        return maxErr / maxMag;
    }
#endif
}

TEST (AnalysisFft, BothTransformsAgreeWithFftw)
{
#if ! ORVEX_HAVE_FFTW
    GTEST_SKIP() << "FFTW missing";
#else
    juce::Random rng (42);
    for (int n = 1024; n <= 16384; n *= 2)
        for (int trial = 0; trial < 3; ++trial)
        {
            // Trial 0 is a purely real frame, and the other two have an imaginary part as well.
            const auto input = randomFrame (n, rng, trial > 0);
            const auto ref = reference (input);

            auto plan = input;
            MainHelpers::Fft fft (n);
            fft.perform (plan.re.data(), plan.im.data());
            const double planError = relativeError (plan, ref);
            EXPECT_LE (planError, 1e-4) << n;

            auto grab = input;
            NoteGrab::fft (grab.re.data(), grab.im.data(), n);
            const double grabError = relativeError (grab, ref);
            EXPECT_LE (grabError, 1e-3) << n;
            if (trial == 0)
                std::printf ("  %5d points: plan error %.2e, note-reading error %.2e\n", n, planError, grabError);
        }
#endif
}

TEST (AnalysisFft, MagnitudesOfTwoEqualTwoSeparateTransforms)
{
    juce::Random rng (5);
    for (int n : { 2, 8, 1024, 8192 })
    {
        MainHelpers::Fft fft (n);
        auto a = randomFrame (n, rng, false);
        auto b = randomFrame (n, rng, false);

        std::vector<float> magA, magB;
        // The call gets copies, so a and b still hold the signals for the separate transforms
        // below, whatever it does with its arguments.
        auto ra = a.re, rb = b.re;
        fft.magnitudesOfTwo (ra, rb, magA, magB);
        // A real signal's spectrum mirrors itself above the middle, so n / 2 + 1 bins say
        // everything: 5 bins (0 to 4) for n = 8.
        ASSERT_EQ ((int) magA.size(), n / 2 + 1);
        ASSERT_EQ ((int) magB.size(), n / 2 + 1);

        fft.perform (a.re.data(), a.im.data());
        fft.perform (b.re.data(), b.im.data());
        // The tolerance scales with the strongest bin of both signals together, because one shared
        // transform can carry rounding from the louder signal into the quieter one's bins.
        float top = 0.0f;
        for (int k = 0; k <= n / 2; ++k)
            top = std::max ({ top, std::hypot (a.re[(size_t) k], a.im[(size_t) k]), std::hypot (b.re[(size_t) k], b.im[(size_t) k]) });
        for (int k = 0; k <= n / 2; ++k)
        {
            EXPECT_NEAR (magA[(size_t) k], std::hypot (a.re[(size_t) k], a.im[(size_t) k]), 1e-5f * top) << n << " bin " << k;
            EXPECT_NEAR (magB[(size_t) k], std::hypot (b.re[(size_t) k], b.im[(size_t) k]), 1e-5f * top) << n << " bin " << k;
        }
    }
}
