// Paints the looper strip under the program's look at 600 x 90 with three
// layers (layer 2 muted), a fourth recording and the playhead, and writes it
// as PNG: looper_strip_shot <folder> (looper-strip.png).

#include "transport/LooperStrip.h"
#include "PanelShots.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "looper_strip_shot", folder))
        return 2;
    const PanelShots::Session session;

    bool written = false;
    {
        LooperEngine engine;
        {
            const juce::SpinLock::ScopedLockType hold (engine.lock);
            engine.layerCount = 3;
            engine.loopLength = 96000;
        }
        engine.publishedLayers.store (3);
        engine.state.store (LooperEngine::recordingTake);
        engine.layerMuted[1].store (true);
        engine.positionFraction.store (0.4f);

        LooperStrip strip (engine);
        strip.setBounds (0, 0, 600, 90);
        strip.timerCallback();
        juce::Image image (juce::Image::ARGB, 600, 90, true);
        {
            juce::Graphics g (image);
            strip.paintEntireComponent (g, true);
        }
        written = PanelShots::writePng (image, folder.getChildFile ("looper-strip.png"));
    }
    return written ? 0 : 1;
}
