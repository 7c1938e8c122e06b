#include "app/MainComponent.h"
#include "app/MainHelpers.h"
#include "instruments/KeyboardSynthPanels.h"
#include "ui/DrawingHelpers.h"

void MainComponent::setupKeyboardSynth()
{
    auto& synth = keyboardSynth;
    synth.setFormatManager (&formatManager);
    synth.setFolder (MainHelpers::dataFolder().getChildFile ("keyboard"));

    synth.onStatus = [this] (const juce::String& text) { setStatus (text); };
    synth.onUndoStep = [this] (const KeyboardSynth::Snapshot& before)
    {
        HistoryEntry entry;
        entry.kind = HistoryEntry::Kind::keyboard;
        entry.keys = before;
        pushHistory (std::move (entry));
    };
    synth.onKeyNote = [this] (int note) { markLearnNote (note); };
    synth.onGridStore = [this] (int grid)
    {
        meter.rollGrid = grid;
        MainHelpers::setSessionInt ("rollGrid", grid);
    };
    // Recording the roll waits for the count-in when it is on.
    synth.onRecordHook = [this] (std::function<void()> start) { startWithCountIn (1, std::move (start)); };

    // The roll editor's callbacks and pictures.
    synth.onBounce = [this] (int kind)
    {
        if (kind == 1)
            bouncePianoRoll();
        else if (kind == 2)
            bounceRollMidi();
    };
    synth.onGridChoice = [this] (int grid) { setRollGrid (grid); };
    // The sequencer mirrors the roll's pencil; its own handler reports it.
    synth.onPencil = [this] (bool on)
    {
        if (drumRack.getPencil() != on)
            drumRack.setPencil (on);
    };
    {
        const auto pen = MainHelpers::iconImage ("pencil.svg", false);
        synth.setRollIcons (pen, MainHelpers::iconImage ("headphones.svg", false));
        synth.setPencilCursor (pen);
    }

    synth.setSampler (&samplePiano);
    // The transport has read and fitted the meter and both grids.
    synth.setMeter (meter.beats, meter.unit, meter.rollGrid, false);
    synth.loadState();
    // The mapper's settings were filled before: keys play through it from now.
    synth.midiFxMapper.store (&synthMapper);
}
