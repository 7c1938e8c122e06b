// Paints the Sampler panel under the program's look with a sample loaded,
// vibrato on and two keys held, and writes it as a PNG file:
// sampler_panel_shots <folder> (sampler-panel.png).

#include "instruments/SamplePiano.h"
#include "ui/DrawingHelpers.h"
#include "PanelShots.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

// Loads a synthetic decaying tone, sets the panel up through its own knob and LFO methods, presses
// two keys and takes a snapshot. Exit code 2 means no output folder, 1 that the picture wasn't
// written.
int main (int argc, char** argv)
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "sampler_panel_shots", folder))
        return 2;
    const PanelShots::Session session;

    int result = 0;
    {
        SamplePiano piano;
        juce::AudioBuffer<float> tone (1, 48000);
        // A 440 Hz sine that falls to 1/e every 20000 frames. Over the 48000 frames its level
        // drops from 0.4 to about 0.036, so the waveform has a visible slope.
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f)
                                      * std::exp (-(float) i / 20000.0f));
        piano.loadFromBuffer (tone, "Piano A4", 48000.0);
        piano.setPlayIcons (MainHelpers::iconImage ("arrow-right-to-line.svg", false),
                            MainHelpers::iconImage ("arrow-left-to-line.svg", false),
                            MainHelpers::iconImage ("arrow-left-right.svg", false));
        piano.chooseLfoTarget (0);
        piano.knob (SamplePiano::attackKnob).changeTo (0.05);
        piano.knob (SamplePiano::releaseKnob).changeTo (0.8);
        piano.setSize (1280, 430);
        // No note-off follows, so both keys are still down when the snapshot is taken.
        piano.noteOn (60, 0.9f);
        piano.noteOn (63, 0.9f);

        const auto image = piano.createComponentSnapshot (piano.getLocalBounds(), true, 1.0f);
        if (! PanelShots::writePng (image, folder.getChildFile ("sampler-panel.png")))
            result = 1;
    }
    return result;
}
