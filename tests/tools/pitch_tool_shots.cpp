// Draws the Filter section (a band pass with the LFO on) and the Auto-Tune
// page (a note heard a little flat of its target) with the program's look
// into PNG pictures, for the documentation.
//
//   pitch_tool_shots <folder>

#include "midi/AutoTunePanel.h"
#include "midi/XyFilterPanel.h"
#include "PanelShots.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "pitch_tool_shots", folder))
        return 2;
    const PanelShots::Session session;
    bool ok = true;
    {
        XyFilterPanel filter;
        filter.settings.on = true;
        filter.settings.type = 2;
        filter.settings.poles = 4;
        filter.settings.cutoff = 0.55f;
        filter.settings.resonance = 0.6f;
        filter.settings.lfoOn = true;
        filter.settings.lfoDepth = 0.3f;
        filter.settings.model = 1;
        filter.refresh();
        ok = PanelShots::shoot (filter, 760, 320, folder.getChildFile ("xy-filter.png")) && ok;

        AutoTunePanel tune;
        tune.settings.on = true;
        tune.settings.key = 9;
        tune.settings.scale = 5;
        tune.refresh();
        tune.heardNote = [] { return 68.82f; };
        tune.tunedNote = [] { return 69.0f; };
        tune.statusText = [] { return juce::String ("Listening to Microphone."); };
        tune.setBounds (0, 0, 760, 150);
        tune.timerCallback();
        ok = PanelShots::shoot (tune, 760, 150, folder.getChildFile ("auto-tune.png")) && ok;
    }
    return ok ? 0 : 1;
}
