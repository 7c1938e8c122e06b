// Pictures of the keyboard synth's keys panel (with the "101" editor, a
// chord held and the wheels moved) and of the "101" editor on its own, on
// the Filter page: synth_editor_shots <folder>.

#include "instruments/KeyboardSynthPanels.h"
#include "PanelShots.h"

int main (int argc, char** argv)
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "synth_editor_shots", folder))
        return 2;
    const PanelShots::Session session;
    bool ok = true;
    {
        KeyboardSynth synth;
        synth.stopTimer();
        synth.setOctave (3);
        for (int n : { 48, 52, 55, 58 })
            synth.noteOn (n, 0.8f);
        synth.pitchBend.store (0.4f);
        synth.modWheel.store (0.3f);
        auto& panel = *synth.getKeysPanel();
        ok = PanelShots::shoot (panel, 1200, 540, folder.getChildFile ("synth-keys-panel.png")) && ok;
    }
    {
        Sh101Panel editor;
        editor.settings.filterEnv = true;
        editor.filterPage = true;
        editor.refreshControls();
        ok = PanelShots::shoot (editor, 1200, 320, folder.getChildFile ("synth-101-editor.png")) && ok;
    }
    return ok ? 0 : 1;
}
