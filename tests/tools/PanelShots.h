#pragma once

// What the documentation picture tools share: the GUI runtime with the
// program's look, the output folder named on the command line, and a
// component painted with its children into a PNG file.

#include "ui/Theme.h"

#include <cstdio>

namespace PanelShots
{
    // The runtime with the program's look as the default look; the look is
    // taken back before the runtime ends.
    struct Session
    {
        juce::ScopedJuceInitialiser_GUI runtime;
        Theme theme;

        Session() { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
        ~Session() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    };

    // The folder the first argument names (from the working folder),
    // created; false, with the usage printed, without an argument.
    inline bool outputFolder (int argc, char** argv, const char* tool, juce::File& folder)
    {
        if (argc < 2)
        {
            std::fprintf (stderr, "usage: %s <folder>\n", tool);
            return false;
        }
        folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
        folder.createDirectory();
        return true;
    }

    // Writes the image as a PNG file, replacing any file of that name.
    inline bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Lays the component out at w x h and writes its picture, children included.
    inline bool shoot (juce::Component& c, int w, int h, const juce::File& file)
    {
        c.setBounds (0, 0, w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }
        return writePng (image, file);
    }
}
