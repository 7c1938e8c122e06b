#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "clips/InstrumentLinks.h"
#include "instruments/KeyboardSynthPanels.h"
#include "transport/TransportWidgets.h"
#include "ui/DrawingHelpers.h"

void MainComponent::setupKeyboardSynth()
{
    auto& synth = keyboardSynth;
    synth.setFormatManager (&formatManager);
    synth.setFolder (DataFolders::dataFolder().getChildFile ("keyboard"));

    synth.onStatus = [this] (const juce::String& text) { setStatus (text); };
    synth.onUndoStep = [this] (const KeyboardSynth::Snapshot& before)
    {
        HistoryEntry entry;
        entry.kind = HistoryEntry::Kind::keyboard;
        entry.keys = before;
        pushHistory (std::move (entry));
    };
    synth.onKeyNote = [this] (int note) { markLearnNote (note); };
    refreshDrumButtons();
    synth.onGridStore = [this] (int grid)
    {
        meter.rollGrid = grid;
        SettingsStore::setSessionInt ("rollGrid", grid);
    };
    // Recording the roll waits for the count-in when it is on.
    synth.onRecordHook = [this] (std::function<void()> start) { startWithCountIn (1, std::move (start)); };

    // The roll editor's callbacks and pictures (its Bounce menu is wired
    // with the other bounces).
    synth.onGridChoice = [this] (int grid) { setRollGrid (grid); };
    // The roll and the sequencer share one pencil (see the rack's side).
    synth.onPencil = [this] (bool on)
    {
        if (drumRack.getPencil() != on)
            drumRack.setPencil (on);
        else
            setStatus (InstrumentLinks::pencilText (on));
    };
    synth.onPlayState = [this] (bool)
    {
        if (auto* button = deviceButton (sectionRoll))
            button->setToggleState (isSectionOpen (sectionRoll) || keyboardSynth.isRollPlaying(), juce::dontSendNotification);
    };
    // A take on the roll plays the metronome; one it switched on goes off
    // again at the end, unless the user switched it on by hand meanwhile
    // (setMetronomeOn clears the flag). The saved setting stays as it was.
    synth.onRecording = [this] (bool recordingNow)
    {
        if (recordingNow)
        {
            const bool wasOn = metronomeKnob != nullptr ? metronomeKnob->on : engine.metronomeOn.load();
            metronomeAutoOn = ! wasOn;
            if (metronomeKnob != nullptr)
                metronomeKnob->setOn (true);
            engine.setMetronome (true, tempo);
        }
        else if (metronomeAutoOn)
        {
            metronomeAutoOn = false;
            if (metronomeKnob != nullptr)
                metronomeKnob->setOn (false);
            engine.setMetronome (false, tempo);
        }
    };
    // A clip dropped on the roll, or on the Sampler, loads into the Sampler.
    synth.onClipDrop = [this] (const juce::String& id)
    {
        const int row = clipIndexById (id);
        if (row < 0)
            return;
        const auto& clip = clips[(size_t) row];
        if (const auto region = InstrumentLinks::cropOf (clip))
            samplePiano.loadFromBuffer (*region, clip.name, clip.sampleRate);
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
    // The sequencer follows the roll's pencil, quietly: this is not a switch
    // the user made, so the status line stays as it is.
    if (drumRack.getPencil() != synth.rollPencil.load())
    {
        auto report = std::exchange (drumRack.onPencilChanged, [] (bool) {});
        drumRack.setPencil (synth.rollPencil.load());
        drumRack.onPencilChanged = std::move (report);
    }
    // The mapper's settings were filled before: keys play through it from now.
    synth.midiFxMapper.store (&synthMapper);
}
