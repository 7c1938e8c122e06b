#include "app/MainComponent.h"
#include "app/MainHelpers.h"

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
        entry.keyboard = before;
        editHistory.push (std::move (entry));
    };
    synth.onKeyNote = [this] (int note) { markLearnNote (note); };
    synth.onGridStore = [] (int grid) { MainHelpers::setSessionInt ("rollGrid", grid); };

    synth.setSampler (&samplePiano);
    synth.setMeter (MainHelpers::sessionInt ("meterBeats", 4, 1, 12), MainHelpers::sessionInt ("meterUnit", 4, 2, 16),
                    MainHelpers::sessionInt ("rollGrid", 16, 1, 128), false);
    synth.loadState();
    // The mapper's settings were filled before: keys play through it from now.
    synth.midiFxMapper.store (&synthMapper);
}
