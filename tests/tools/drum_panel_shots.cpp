// Paints the drum rack's three panels under the program's look and writes
// them as PNG files: drum_panel_shots <folder> (drum-pads.png, drum-seq.png,
// drum-edit.png).

#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"
#include "ui/DrawingHelpers.h"
#include "PanelShots.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

// Loads one DrumRack with computed sounds, steps and a selection, then snapshots three panels
// obtained from that rack, so they all draw the same state. The rack must be filled and given its
// icons before the first shot. A picture that cannot be written sets the exit code to 1 while the
// others are still tried.
int main (int argc, char** argv)
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "drum_panel_shots", folder))
        return 2;
    const PanelShots::Session session;

    int result = 0;
    {
        DrumRack rack;
        const char* names[] = { "Kick", "Snare", "Hat", "Clap", "Tom" };
        for (int i = 0; i < 5; ++i)
        {
            juce::AudioBuffer<float> sound (1, 4800);
            for (int s = 0; s < 4800; ++s)
                sound.setSample (0, s, 0.5f * std::sin ((float) s * 0.05f * (float) (i + 1)) * (1.0f - (float) s / 4800.0f));
            // A tenth of a second of sine with a linear fade; pad 0 sounds at about 382 Hz and pad
            // 4 at five times that.
            rack.assignAudio (i, sound, 48000.0, names[i], {});
        }
        rack.setPadNote (0, 36);
        rack.setSequenceLength (2);
        rack.setBarsShown (2);
        // s counts through two bars of 16 steps: s = 20 becomes bar 1, step 4, both counted from
        // 0.
        for (int s = 0; s < 32; s += 4)
            rack.setStep (0, s / 16, s % 16, true);
        for (int s = 4; s < 32; s += 8)
            rack.setStep (1, s / 16, s % 16, true);
        for (int s = 0; s < 32; s += 2)
            rack.setStep (2, s / 16, s % 16, true);
        rack.setVelocityLane (true);
        rack.setStepSelection (2, 2, 8, 14);
        rack.selectPad (1);
        rack.setHeadphonesIcon (MainHelpers::iconImage ("headphones.svg", false));
        rack.setPenIcon (MainHelpers::iconImage ("pencil.svg", false));

        const auto shoot = [&] (juce::Component& c, int w, int h, const char* file)
        {
            // The snapshot covers the local bounds, so the size has to be set first.
            c.setSize (w, h);
            const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
            if (! PanelShots::writePng (image, folder.getChildFile (file)))
                result = 1;
        };
        shoot (rack.rackPanel(), 260, 260, "drum-pads.png");
        shoot (rack.seqPanel(), 900, 420, "drum-seq.png");
        shoot (rack.editPanel(), 480, 260, "drum-edit.png");
    }
    return result;
}
