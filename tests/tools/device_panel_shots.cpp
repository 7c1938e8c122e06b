// Draws the EQ editor (points on over a live spectrum), the Color editor
// (the Drive part with the Tube curve), the three Dynamics
// pages, the FX (reverb and harmony pages), Glitch, Arp and Vocoder editors
// with the program's look into PNG pictures, for the documentation.
//
//   device_panel_shots <folder>

#include "effects/ArpPanel.h"
#include "effects/DrivePanel.h"
#include "effects/DynamicsPanel.h"
#include "effects/EqPanel.h"
#include "effects/FxPanel.h"
#include "effects/GlitchPanel.h"
#include "effects/VocoderPanel.h"
#include "PanelShots.h"

#include <cmath>
#include <cstdio>

// Each block builds one editor, feeds it fixed values through its setters or public members, and
// passes it to PanelShots::shoot with a size and a file name. The session object is made before
// the first editor and outlives them all. A failed picture does not stop the later ones; it only
// clears ok, which decides between exit codes 0 and 1. Arguments that give no output folder end
// the program with 2.
int main (int argc, char* argv[])
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "device_panel_shots", folder))
        return 2;
    const PanelShots::Session session;
    bool ok = true;

    {
        EqPanel eq;
        // Points 0, 2, 4 and 6 are changed; the others keep what defaultPanelPoints gave them.
        auto points = EqPanel::defaultPanelPoints();
        points[0].on = true;
        points[2] = EqPoint { true, 0, 400.0f, 5.0f, 1.2f, 12 };
        points[4] = EqPoint { true, 1, 2500.0f, 0.0f, 4.0f, 12 };
        points[6] = EqPoint { true, 5, 8000.0f, -4.0f, 0.7f, 12 };
        eq.setClipCuts (1, true, true, 0.0f, 0.0f);
        eq.setPoints (true, points, true);
        eq.chip.setChoices ({ "bus:0" }, { "Drums" }, "bus:0", "Drums", true);
        std::vector<float> spectrum (96);
        // A made-up spectrum: the base line falls from -30 at index 0 to -58.5 at index 95, and
        // the sine adds about six waves of up to 6 either way.
        for (size_t i = 0; i < spectrum.size(); ++i)
            spectrum[i] = -30.0f - 0.3f * (float) i + 6.0f * std::sin ((float) i * 0.4f);
        eq.setSpectrum (spectrum, true);
        // The call stands left of && so that it runs even when ok is already false; the other way
        // round, one failure would skip the later pictures.
        ok = PanelShots::shoot (eq, 600, 320, folder.getChildFile ("eq-panel.png")) && ok;
    }
    {
        // One panel serves three pictures. The first is taken on the page the panel opens with;
        // showTab (1) and showTab (2) then switch pages before their shots.
        auto dynamics = DynamicsPanel::makeWithPages();
        dynamics->chip.setChoices ({ "follow" }, { "Selected clip: Vocal" }, "follow", "Vocal", false);
        dynamics->compPanel->setValues (true, true, -20.0f, 3.0f, 10.0f, 120.0f, 2.0f);
        dynamics->compPanel->meterTick (9.0f);
        dynamics->refreshButtons();
        ok = PanelShots::shoot (*dynamics, 520, 150, folder.getChildFile ("dynamics-comp.png")) && ok;
        dynamics->limitPanel->setValues (true, true, -3.0f, 80.0f, -0.3f, 6.0f);
        dynamics->showTab (1);
        dynamics->limitPanel->showReduction (4.5f);
        ok = PanelShots::shoot (*dynamics, 520, 150, folder.getChildFile ("dynamics-limit.png")) && ok;
        dynamics->setGateValues (true, true, 0.5f, 0.3f, 0.5f);
        dynamics->showTab (2);
        dynamics->meterTick (0.3f, 0.4f);
        ok = PanelShots::shoot (*dynamics, 520, 150, folder.getChildFile ("dynamics-gate.png")) && ok;
    }
    {
        DrivePanel color;
        ColorSettings parts;
        parts.tapeOn = parts.crushOn = true;
        color.setDrive (6, 5, true, true, 0.45f, 0.6f, 0.8f);
        color.setColor (parts);
        color.chip.setChoices ({ "bus:4" }, { "Sampler" }, "bus:4", "Sampler", true);
        // With bools, &= evaluates its right side in every case, so this form also draws the
        // picture after an earlier failure.
        ok &= PanelShots::shoot (color, 600, 172, folder.getChildFile ("color-panel.png"));
    }
    {
        FxPanel fx;
        FxSettings s;
        s.reverb.on = true;
        s.reverb.type = 1;
        s.delay.on = true;
        fx.load (s, 1, true);
        fx.chip.setChoices ({ "follow" }, { "Selected clip: Loop" }, "follow", "Loop", false);
        ok &= PanelShots::shoot (fx, 600, 200, folder.getChildFile ("fx-panel.png"));
        // Calls the click handler directly in place of a mouse click, then shoots the same panel
        // again, 60 pixels taller.
        fx.harmonizerClicked();
        ok &= PanelShots::shoot (fx, 600, 260, folder.getChildFile ("fx-harmony-page.png"));
    }
    {
        GlitchPanel glitch;
        glitch.setState (1, true, true, 0.4f, 0.7f);
        glitch.busTarget = true;
        glitch.chip.setChoices ({ "bus:0" }, { "Drums" }, "bus:0", "Drums", true);
        // withStep returns the changed pattern, so each pass must store it back. The value 1 +
        // step % 6 stays within 1 to 6: step 4 gets 5, step 11 gets 6 and step 12 gets 1.
        for (int step : { 0, 3, 4, 6, 8, 11, 12, 14 })
            glitch.grid.pattern = StutterGrid::withStep (glitch.grid.pattern, step, 1 + step % 6);
        ok &= PanelShots::shoot (glitch, 640, 200, folder.getChildFile ("glitch-panel.png"));
    }
    {
        // Declared before the panel built on it, so it is destroyed after the panel.
        ArpCustomPattern pattern;
        ArpPanel arp (pattern);
        arp.setSettings ({ true, false, false, false, 7, 2, 2, 0.7f });
        pattern.jumps[3].store (1);
        ok &= PanelShots::shoot (arp, 600, 320, folder.getChildFile ("arp-panel.png"));
    }
    {
        VocoderPanel vocoder;
        vocoder.setRoute (4, 0.8, 0.35);
        vocoder.setBars (0.8, 0.25, 0.1);
        ok &= PanelShots::shoot (vocoder, 600, 140, folder.getChildFile ("vocoder-panel.png"));
    }
    return ok ? 0 : 1;
}
