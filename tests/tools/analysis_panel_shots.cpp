// Draws the tuner (a note a little sharp, with its key) and the spectrum
// (Live, a sawtooth chord with its peak hold) with the program's look into
// PNG pictures, for the documentation.
//
//   analysis_panel_shots <folder>

#include "clips/TunerPanel.h"
#include "clips/analysis/SpectrumMath.h"
#include "clips/analysis/SpectrumPanel.h"
#include "PanelShots.h"

#include <cmath>
#include <cstdio>

namespace
{

    // A few sawtooth notes, as 4096 samples at 48 kHz.
    std::vector<float> chord (double phaseOffset)
    {
        std::vector<float> s (4096, 0.0f);
        for (double hz : { 220.0, 277.18, 329.63 })
            for (int k = 1; k <= 30; ++k)
                for (int i = 0; i < 4096; ++i)
                    s[(size_t) i] += (float) (0.12 / k * std::sin (2.0 * juce::MathConstants<double>::pi * hz * k * i / 48000.0 + phaseOffset * k));
        return s;
    }
}

int main (int argc, char* argv[])
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "analysis_panel_shots", folder))
        return 2;
    const PanelShots::Session session;
    bool ok = true;

    {
        TunerPanel tuner;
        tuner.setSize (560, 140);
        tuner.setReading ("Bb4", "Gm", 70.18);
        for (int i = 0; i < 80; ++i)
            tuner.timerCallback();
        ok = PanelShots::shoot (tuner, 560, 140, folder.getChildFile ("tuner.png")) && ok;
    }
    {
        SpectrumPanel spectrum;
        spectrum.setSize (560, 200);
        spectrum.setLive (true);
        MainHelpers::SpectrumSmoother smoother;
        for (int t = 0; t < 12; ++t)
        {
            const auto s = chord (t * 0.7);
            smoother.update (MainHelpers::liveSpectrum (s.data(), (int) s.size(), 168, 48000.0), 24, 2.2f, 0.8f);
        }
        // A quieter last block lets the peak hold show above the curve.
        auto quiet = chord (9.0);
        for (auto& v : quiet)
            v *= 0.3f;
        for (int t = 0; t < 3; ++t)
            smoother.update (MainHelpers::liveSpectrum (quiet.data(), (int) quiet.size(), 168, 48000.0), 24, 2.2f, 0.8f);
        spectrum.liveValues = smoother.shown;
        spectrum.livePeaks = smoother.peaks;
        ok = PanelShots::shoot (spectrum, 560, 200, folder.getChildFile ("spectrum.png")) && ok;
    }
    return ok ? 0 : 1;
}
