#include "app/MainComponent.h"
#include "app/MainHelpers.h"

void MainComponent::setupDrumRack()
{
    restoreMeter();
    drumRack.setFormatManager (&formatManager);
    drumRack.setFolder (MainHelpers::dataFolder().getChildFile ("drum-rack"));

    drumRack.onStatus = [this] (const juce::String& text) { setStatus (text); };
    drumRack.onUndoStep = [this] (const DrumRack::Snapshot& before)
    {
        HistoryEntry entry;
        entry.kind = HistoryEntry::Kind::drum;
        entry.drum = before;
        pushHistory (std::move (entry));
    };
    drumRack.onPadNotesChanged = [this]
    {
        MainHelpers::setSessionString ("midiPadNotes", drumRack.padNotesToText());
    };
    editHistory.onStatus = [this] (const juce::String& text) { setStatus (text); };

    drumRack.loadRack();
    drumRack.padNotesFromText (MainHelpers::sessionString ("midiPadNotes"));
    drumRack.setDrumsLevel (MainHelpers::sessionLevel ("drumVolume", 1.0f, 1.9953f));
    drumRack.setSequenceLevel (MainHelpers::sessionLevel ("sequenceVolume", 1.0f, 1.9953f));
}

void MainComponent::setDrumsLevel (float level)
{
    drumRack.setDrumsLevel (level);
    MainHelpers::setSessionLevel ("drumVolume", drumRack.getDrumsLevel(), 1.9953f);
}

void MainComponent::setSequenceLevel (float level)
{
    drumRack.setSequenceLevel (level);
    MainHelpers::setSessionLevel ("sequenceVolume", drumRack.getSequenceLevel(), 1.9953f);
}
