/*
 * Checks Dsp::Fft in float and double against numpy's rfft, using random frames of eleven lengths.
 * One Python process transforms all the frames through files in a temporary folder, and the
 * spectra come back in frame order, so index i means the same frame on both sides. Each frame then
 * runs forward, is compared, and runs inverse on the same objects. The comparison with the
 * original input has to come before inverse, which leaves its result in that same buffer.
 */
#include "dsp/Fft.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace
{
    // The frame lengths the readings, the spectrum views and the capture
    // check transform, with a few short and odd ones.
    const int sizes[] = { 1, 2, 8, 12, 64, 1024, 2048, 4096, 8192, 16384, 32768 };

    // The values are computed in float, from -1 up to just below 1, and then widened. Narrowing
    // them again for the float transform is exact, so both precisions and numpy start from
    // identical samples.
    std::vector<double> randomFrame (int n, juce::Random& rng)
    {
        std::vector<double> x ((size_t) n);
        for (auto& v : x)
            v = (double) (rng.nextFloat() * 2.0f - 1.0f);
        return x;
    }

    // numpy's rfft of every frame, in double, read back from its binary output.
    std::vector<std::vector<std::complex<double>>> numpySpectra (const std::vector<std::vector<double>>& frames)
    {
        TempFolder folder;
        // The files are bare little-endian numbers with no header, so length follows from size: 12
        // points are 96 bytes in and 7 complex bins, 112 bytes, out.
        juce::StringArray args { "/usr/bin/python3", "-c",
                                 "import sys, numpy as np\n"
                                 "for name in sys.argv[1:]:\n"
                                 "    np.fft.rfft(np.fromfile(name, dtype='<f8')).astype('<c16').tofile(name + '.out')\n" };
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const auto file = folder / ("frame" + juce::String ((int) i));
            file.replaceWithData (frames[i].data(), frames[i].size() * sizeof (double));
            args.add (file.getFullPathName());
        }
        int code = -1;
        TestTools::run (args, &code);
        std::vector<std::vector<std::complex<double>>> spectra;
        // An empty result tells the test to skip rather than fail.
        if (code != 0)
            return spectra;
        for (size_t i = 0; i < frames.size(); ++i)
        {
            juce::MemoryBlock data;
            (folder / ("frame" + juce::String ((int) i) + ".out")).loadFileAsData (data);
            const auto* bins = static_cast<const std::complex<double>*> (data.getData());
            spectra.emplace_back (bins, bins + data.getSize() / sizeof (std::complex<double>));
        }
        return spectra;
    }

    // Largest difference from the reference, relative to its largest bin.
    template <typename Sample>
    double relativeError (const Dsp::Fft<Sample>& fft, const std::vector<std::complex<double>>& reference)
    {
        // The loop follows the reference's length, so the caller checks that first. A worst
        // difference of 0.0001 against a largest bin of 50 gives 2e-6; the tiny floor avoids
        // dividing zero by zero.
        double top = 0.0, worst = 0.0;
        for (size_t k = 0; k < reference.size(); ++k)
        {
            const std::complex<double> ours (fft.spectrum()[k].real(), fft.spectrum()[k].imag());
            top = std::max (top, std::abs (reference[k]));
            worst = std::max (worst, std::abs (ours - reference[k]));
        }
        return worst / std::max (top, 1e-300);
    }
}

TEST (Fft, ForwardAndInverseAgreeWithNumpy)
{
    juce::Random rng (11);
    std::vector<std::vector<double>> frames;
    for (int n : sizes)
        frames.push_back (randomFrame (n, rng));
    const auto reference = numpySpectra (frames);
    if (reference.empty())
        GTEST_SKIP() << "/usr/bin/python3 with numpy is missing";
    ASSERT_EQ (reference.size(), frames.size());

    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& x = frames[i];
        const int n = (int) x.size();
        // Real input needs only the bins up to half the length: 7 for 12 points, 1 for a single
        // point.
        ASSERT_EQ ((int) reference[i].size(), n / 2 + 1) << n;

        Dsp::Fft<float> single (n);
        Dsp::Fft<double> twice (n);
        ASSERT_EQ (single.bins(), n / 2 + 1);
        for (int t = 0; t < n; ++t)
        {
            single.input()[t] = (float) x[(size_t) t];
            twice.input()[t] = x[(size_t) t];
        }
        single.forward();
        twice.forward();
        EXPECT_LE (relativeError (single, reference[i]), 2e-6) << n << " points, float";
        EXPECT_LE (relativeError (twice, reference[i]), 1e-13) << n << " points, double";

        // The input is kept by the forward transform.
        EXPECT_EQ (twice.input()[n - 1], x[(size_t) n - 1]) << n;

        std::vector<float> magnitudes ((size_t) single.bins());
        single.magnitudes (magnitudes.data(), single.bins());
        double top = 0.0;
        for (const auto& bin : reference[i])
            top = std::max (top, std::abs (bin));
        // The tolerance scales with the largest bin, because rounding error does not shrink with a
        // small one.
        for (int k = 0; k < single.bins(); ++k)
            EXPECT_NEAR (magnitudes[(size_t) k], std::abs (reference[i][(size_t) k]), 2e-6 * top) << n << " bin " << k;

        // Back to the time axis, n times the frame.
        twice.inverse();
        single.inverse();
        double worstDouble = 0.0, worstFloat = 0.0;
        for (int t = 0; t < n; ++t)
        {
            // The inverse is unscaled: at 8 points a sample of 0.5 comes back as 4, hence the
            // division.
            worstDouble = std::max (worstDouble, std::abs (twice.input()[t] / n - x[(size_t) t]));
            worstFloat = std::max (worstFloat, std::abs ((double) single.input()[t] / n - x[(size_t) t]));
        }
        EXPECT_LE (worstDouble, 1e-13) << n << " points, double inverse";
        EXPECT_LE (worstFloat, 2e-6) << n << " points, float inverse";
    }
}
