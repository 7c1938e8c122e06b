// Paints the arranger's panel under the program's look with a few regions,
// a loop range, the playhead and the Comp tool of track 2 open, and writes
// it as a PNG file: arrange_view_shot <file.png>. Uses a temporary data folder.

#include "app/MainComponent.h"
#include "base/DataFolders.h"
#include "transport/ArrangeView.h"
#include "ui/Theme.h"

#include <iostream>

// Fills a MainComponent's clip, region and tool state by hand, then paints its arranger view
// straight into an image instead of grabbing a screen. The folder override and the default look
// are set before the component is built and undone after its scope closes, so it lives wholly
// between the two. The exit code is 2 without an argument, 0 once the picture is written and 1
// otherwise.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: arrange_view_shot <file.png>\n";
        return 2;
    }
    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    juce::ScopedJuceInitialiser_GUI init;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvex-arrange-shot-" + juce::String (juce::Random().nextInt64() & 0xffffff), "", false);
    folder.createDirectory();
    DataFolders::setDataFolderOverride (folder);
    Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    int result = 1;
    {
        MainComponent main;
        const char* names[] { "Kick", "Snare loop", "Bass", "Pad", "Vocal take" };
        // Clip c gets c + 2 seconds at 48 kHz, so "clip0" has 96000 samples and "clip4" 288000.
        // The regions below refer to clips by these ids.
        for (int c = 0; c < 5; ++c)
        {
            Clip clip;
            clip.id = "clip" + juce::String (c);
            clip.name = names[c];
            clip.sampleRate = 48000.0;
            clip.channels = 1;
            clip.cropEnd = -1;
            clip.audio = std::make_shared<juce::AudioBuffer<float>> (1, 48000 * (c + 2));
            main.clips.push_back (clip);
        }
        main.arrangeRegions = { { "a", "clip0", "Kick", 0, 0.0 },       { "b", "clip0", "Kick", 0, 16.0 },
                                { "c", "clip1", "Snare loop", 1, 8.0 }, { "d", "clip2", "Bass", 2, 4.0 },
                                { "e", "clip2", "Bass", 2, 36.0 },      { "f", "clip3", "Pad", 3, 0.0 },
                                { "g", "clip4", "Vocal take", 5, 24.0 } };
        main.arrangeLoopFrom = 8.0;
        main.arrangeLoopTo = 40.0;
        main.arrangeTools[1].compOn = true;
        main.arrangeTools[0].eqOn = true;
        main.selectArrangeTool (1, 3);
        // 20 lies between the loop ends 8 and 40, so the playhead falls inside the loop range.
        main.engine.setArrangePosition (20.0);
        main.engine.setArrangePlaying (true);
        auto& view = *main.arrangeView;
        view.setBounds (0, 0, 1000, 420);
        // No message loop runs here, so a timer would not fire by itself; the tick is made by hand
        // before painting.
        view.timerCallback();
        view.selectedRegionId = "d";
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        {
            juce::Graphics g (image);
            view.paintEntireComponent (g, true);
        }
        main.engine.stopArrangement();
        // FileOutputStream writes on from the end of an existing file, so an old picture has to go
        // first.
        target.deleteFile();
        juce::FileOutputStream out (target);
        if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
            result = 0;
    }
    // theme is a local of main, so the default look must stop pointing at it before it is
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    DataFolders::setDataFolderOverride ({});
    folder.deleteRecursively();
    return result;
}
