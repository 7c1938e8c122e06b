// Writes the program's icon as PNG files for the desktop's icon theme:
// <folder>/<n>x<n>/apps/orvex.png for every size given after the folder.
#include "app/WindowIcon.h"

#include <iostream>

// Works through the sizes in order and stops at the first failure, leaving icons already written
// in place. Exit status is 0 on success, 1 for a failed icon and 2 for missing arguments.
int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::cerr << "usage: write_icons <folder> <size>...\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    for (int i = 2; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();
        const auto image = WindowIcon::make (size);
        const auto target = folder.getChildFile (juce::String (size) + "x" + juce::String (size)).getChildFile ("apps/orvex.png");
        target.getParentDirectory().createDirectory();
        // FileOutputStream opens an existing file at its end, so an old icon's bytes would stay in
        // front of the new ones.
        target.deleteFile();
        juce::FileOutputStream out (target);
        juce::PNGImageFormat png;
        if (! image.isValid() || ! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "could not write " << target.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
