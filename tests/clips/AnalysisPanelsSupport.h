#pragma once

// A main component on the desktop with the tuner and spectrum sections
// open, and a writer that feeds an engine analysis ring as the audio thread
// does.

#include "clips/TunerPanel.h"
#include "clips/analysis/SpectrumPanel.h"
#include "ui/LayoutTestSupport.h"

#include <cmath>

namespace AnalysisPanels
{
    struct Shown : LayoutTest::Window
    {
        explicit Shown (juce::var session = {}) : LayoutTest::Window (session, 1280, 1000)
        {
            main->addToDesktop (0);
            main->setVisible (true);
            open (MainComponent::sectionTuner);
            open (MainComponent::sectionSpectrum);
            main->resized();
        }

        TunerPanel& tuner() { return *main->tunerPanel; }
        SpectrumPanel& spectrum() { return *main->spectrumPanel; }
    };

    // A sine written block by block into one ring, its phase carried on.
    struct RingTone
    {
        AnalysisRing& ring;
        double hz, rate;
        float level = 0.5f;
        double phase = 0.0;

        void write (int samples)
        {
            std::vector<float> block ((size_t) samples);
            for (auto& s : block)
            {
                s = level * (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * hz / rate;
            }
            ring.write (block.data(), nullptr, samples);
        }
        void silence (int samples)
        {
            std::vector<float> block ((size_t) samples, 0.0f);
            ring.write (block.data(), nullptr, samples);
        }
    };
}
