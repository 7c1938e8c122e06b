// Paints the FM editor under the program's look in both modes and writes
// them as PNG files: mega_panel_shots <folder> (mega-editor-advanced.png,
// mega-editor-simple.png).

#include "instruments/MegaPanel.h"
#include "PanelShots.h"

// Both pictures come from one panel: settings are written straight into it, refreshControls()
// brings the controls in line, and the panel is then shot. A failed picture sets the exit code to
// 1 but doesn't stop the other one; an unusable folder ends the run with 2.
int main (int argc, char** argv)
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "mega_panel_shots", folder))
        return 2;
    const PanelShots::Session session;

    int result = 0;
    {
        MegaPanel panel;
        panel.settings.algorithm = 5;
        panel.settings.feedback = 5;
        panel.settings.lfo = 3;
        panel.settings.fms = 2;
        panel.settings.operators[0].tl = 28;
        panel.settings.operators[0].mul = 2;
        panel.settings.operators[1].d1r = 9;
        panel.settings.operators[1].sl = 4;
        panel.settings.operators[2].ssg = 3;
        panel.settings.operators[3].dt = 2;
        panel.settings.operators[3].d2r = 6;
        panel.refreshControls();
        if (! PanelShots::shoot (panel, 1600, 520, folder.getChildFile ("mega-editor-advanced.png")))
            result = 1;

        // Starts from a copy of the advanced settings, changes three fields, and lets
        // deriveFromSimple() supply the whole set that replaces them.
        auto simple = panel.settings;
        simple.wave = 3;
        simple.layer = 1;
        simple.pluck = 0.4f;
        panel.settings = Mega::deriveFromSimple (simple);
        panel.refreshControls();
        // The size stays 1600 x 520 for both pictures, and JUCE doesn't call resized() for an
        // unchanged size, so the layout is redone by hand.
        panel.resized();
        if (! PanelShots::shoot (panel, 1600, 520, folder.getChildFile ("mega-editor-simple.png")))
            result = 1;
    }
    return result;
}
