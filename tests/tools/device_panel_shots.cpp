// Draws the FX (reverb and harmony pages), Glitch, Arp and Vocoder editors
// with the program's look into PNG pictures, for the documentation.
//
//   device_panel_shots <folder>

#include "effects/ArpPanel.h"
#include "effects/FxPanel.h"
#include "effects/GlitchPanel.h"
#include "effects/VocoderPanel.h"
#include "ui/Theme.h"

#include <cstdio>

namespace
{
    bool shoot (juce::Component& c, int w, int h, const juce::File& file)
    {
        c.setBounds (0, 0, w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: device_panel_shots <folder>\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    MainComponent::Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();
    bool ok = true;

    {
        MainComponent::FxPanel fx;
        FxSettings s;
        s.reverb.on = true;
        s.reverb.type = 1;
        s.delay.on = true;
        fx.load (s, 1, true);
        fx.chip.setChoices ({ "follow" }, { "Selected clip: Loop" }, "follow", "Loop", false);
        ok &= shoot (fx, 600, 200, folder.getChildFile ("fx-panel.png"));
        fx.harmonizerClicked();
        ok &= shoot (fx, 600, 260, folder.getChildFile ("fx-harmony-page.png"));
    }
    {
        MainComponent::GlitchPanel glitch;
        glitch.setState (1, true, true, 0.4f, 0.7f);
        glitch.busTarget = true;
        glitch.chip.setChoices ({ "bus:0" }, { "Drums" }, "bus:0", "Drums", true);
        for (int step : { 0, 3, 4, 6, 8, 11, 12, 14 })
            glitch.grid.pattern = StutterGrid::withStep (glitch.grid.pattern, step, 1 + step % 6);
        ok &= shoot (glitch, 640, 200, folder.getChildFile ("glitch-panel.png"));
    }
    {
        ArpCustomPattern pattern;
        MainComponent::ArpPanel arp (pattern);
        arp.setSettings ({ true, false, false, false, 7, 2, 2, 0.7f });
        pattern.jumps[3].store (1);
        ok &= shoot (arp, 600, 320, folder.getChildFile ("arp-panel.png"));
    }
    {
        MainComponent::VocoderPanel vocoder;
        vocoder.setRoute (4, 0.8, 0.35);
        vocoder.setBars (0.8, 0.25, 0.1);
        ok &= shoot (vocoder, 600, 140, folder.getChildFile ("vocoder-panel.png"));
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return ok ? 0 : 1;
}
