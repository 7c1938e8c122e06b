// Paints the piano-roll editor under the program's look with a few notes,
// a selection and the velocity lane, and writes it as a PNG file:
// roll_editor_shot <file.png> [scale].

#include "instruments/KeyboardSynthPanels.h"
#include "ui/Theme.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Fills a KeyboardSynth with notes, borrows its roll panel and paints that into an image at the
// chosen scale. The result starts as 1 and becomes 0 only once the PNG is written; a missing file
// name returns 2.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: roll_editor_shot <file.png> [scale]\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI init;
    Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    // Text that isn't a number reads as 0 and is raised to 1; anything above 4 is cut to 4.
    const float scale = argc > 2 ? juce::jlimit (1.0f, 4.0f, (float) juce::String (argv[2]).getDoubleValue()) : 1.0f;
    int result = 1;
    {
        KeyboardSynth synth;
        {
            // The lock covers the note edits only and is released before the panel is fetched.
            const juce::SpinLock::ScopedLockType sl (synth.lock);
            synth.bars = 2;
            synth.low = 52;
            const int melody[] = { 60, 62, 64, 65, 67, 65, 64, 62 };
            for (int i = 0; i < 8; ++i)
                synth.notes.push_back ({ i * 4, 3, melody[i], 60 + 8 * i });
            synth.notes.push_back ({ 0, 16, 48 + 7, 90 });
            synth.notes.push_back ({ 16, 16, 53, 100 });
        }
        // These repeat the third and fourth melody notes field by field: i = 2 gives start 8,
        // length 3, pitch 64 and velocity 60 + 16 = 76.
        synth.rollSelection = { { 8, 3, 64, 76 }, { 12, 3, 65, 84 } };
        synth.velocityLane = true;
        auto& roll = *synth.getRollPanel();
        roll.setSize (960, 520);
        roll.refreshToolbar();
        roll.resized();
        juce::Image image (juce::Image::ARGB, (int) (960 * scale), (int) (520 * scale), true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            roll.paintEntireComponent (g, true);
        }
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        // JUCE's FileOutputStream appends to an existing file, so an old picture is removed first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
            result = 0;
    }
    // The theme is a local object, so JUCE must drop its pointer to it before main returns.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return result;
}
