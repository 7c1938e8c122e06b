// Paints the waveform strip under the program's look with a clip in Fade
// mode, numbered marks and the playhead, and writes it as a PNG file:
// wave_strip_shot <file.png> [scale].

#include "app/MainComponent.h"
#include "browser/PageCaptureHelpers.h"
#include "clips/WaveStrip.h"
#include "ui/Theme.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

// Exits with 2 for a missing file name, 1 when the PNG can't be opened or written, and 0 only
// after the image has been written. The result starts at 1 so that success has to be earned.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: wave_strip_shot <file.png> [scale]\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI init;
    Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    // Text that is not a number reads as 0, so the clamp turns it into 1; "9" becomes 4.
    const float scale = argc > 2 ? juce::jlimit (1.0f, 4.0f, (float) juce::String (argv[2]).getDoubleValue()) : 1.0f;
    int result = 1;
    {
        // Four seconds of audio, 192000 samples per channel.
        const int rate = 48000, n = rate * 4;
        auto audio = std::make_shared<juce::AudioBuffer<float>> (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                // The time since the last half second restarts the decay, so the 110 Hz tone
                // becomes eight hits. The channel number shifts the phase of the 440 Hz tone and
                // makes the two sides differ.
                const double t = (double) i / rate, beat = std::fmod (t, 0.5);
                audio->setSample (c, i, (float) (0.8 * std::exp (-9.0 * beat) * std::sin (2 * juce::MathConstants<double>::pi * 110 * t)
                                                 + 0.15 * std::sin (2 * juce::MathConstants<double>::pi * 440 * t + c)));
            }
        Clip clip;
        clip.name = "Drum loop";
        clip.audio = audio;
        clip.sampleRate = rate;
        // The crop runs from sample 12000 (0.25 s) to 168000 (3.5 s).
        clip.cropStart = rate / 4;
        clip.cropEnd = rate * 7 / 2;
        WaveformStrip strip;
        strip.setSize (960, 152);
        strip.setAudio (audio);
        strip.setWave (MainHelpers::wavePeaks (*audio, 480), n, clip.cropStart, clip.cropEnd, false,
                       MainHelpers::trimCaption (clip), false, true);
        strip.fadeTick().triggerClick();
        // triggerClick only posts the click, so the message loop has to run before the strip is in
        // its new mode.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        strip.setFades (rate / 5, rate / 3);
        strip.setMarks ({ rate / 4, rate, rate * 2 });
        {
            // The first paint sets the scale the playhead is placed at.
            juce::Image warm (juce::Image::ARGB, (int) (960 * scale), (int) (152 * scale), true);
            juce::Graphics g (warm);
            g.addTransform (juce::AffineTransform::scale (scale));
            strip.paintEntireComponent (g, true);
        }
        strip.setPlayhead (true, 0.55f);
        const auto image = strip.createComponentSnapshot (strip.getLocalBounds(), true, scale);
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        // A juce::FileOutputStream appends to a file that exists, so an old picture has to go
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
            result = 0;
    }
    // The theme is a local object, so the default pointer is cleared before it goes out of scope.
    // The strip was already destroyed at the end of the block above.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return result;
}
