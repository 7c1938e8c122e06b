/*
 * Connects the drum rack to the rest of the main component. The callbacks set here carry its
 * status text, undo steps, clip drops, grid, pencil and pad selection. They are installed before
 * the saved rack is loaded, so whatever loading reports already has a receiver. Pad notes and the
 * two levels are written to SettingsStore when they change and read back at the end of setup.
 * shownPad ties the rack to the wave view: 0 or more is the pad on show, a negative value means
 * none.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "clips/InstrumentLinks.h"
#include "ui/DrawingHelpers.h"

void MainComponent::setupDrumRack()
{
    restoreMeter();
    drumRack.setFormatManager (&formatManager);
    drumRack.setFolder (DataFolders::dataFolder().getChildFile ("drum-rack"));

    drumRack.onStatus = [this] (const juce::String& text) { setStatus (text); };
    drumRack.onUndoStep = [this] (const DrumRack::Snapshot& before)
    {
        // The rack hands over its state from before the change; stored as a drum entry, it is what
        // an undo goes back to.
        HistoryEntry entry;
        entry.kind = HistoryEntry::Kind::drum;
        entry.drum = before;
        pushHistory (std::move (entry));
    };
    drumRack.onPadNotesChanged = [this]
    {
        SettingsStore::setSessionString ("midiPadNotes", drumRack.padNotesToText());
    };
    editHistory.onStatus = [this] (const juce::String& text) { setStatus (text); };
    editHistory.onDropped = [this] (const std::vector<HistoryEntry>& dropped) { releaseRemovedAudio (dropped); };

    drumRack.onClipToPad = [this] (int pad, const juce::String& clipId)
    {
        // A refused drop leaves the pad as it was and says why.
        const int index = clipIndexById (clipId);
        // A negative index becomes a null clip, which leaves the region null as well, so an
        // unknown clip id ends in the refusal text. Pads count from 0 in code and from 1 in
        // messages: pad 0 is shown as "Pad 1".
        const auto* clip = index >= 0 ? &clips[(size_t) index] : nullptr;
        const auto region = clip != nullptr ? InstrumentLinks::cropOf (*clip) : nullptr;
        if (region == nullptr)
            setStatus (InstrumentLinks::whyNoSound (clip) + " Pad " + juce::String (pad + 1) + " keeps its sound.");
        else if (drumRack.assignAudio (pad, *region, clip->sampleRate, clip->name, clip->id))
            setStatus ("Pad " + juce::String (pad + 1) + ": " + clip->name + ".");
    };
    // A request goes through setGridDivision, while onGridChanged below just records the new value
    // in the meter and the settings.
    drumRack.onGridRequest = [this] (int grid) { setGridDivision (grid); };
    drumRack.onGridChanged = [this] (int grid)
    {
        meter.gridDivision = grid;
        SettingsStore::setSessionInt ("gridDivision", grid);
    };
    // The sequencer and the piano roll share one pencil: the side that
    // finds the other already alike says so, so the text shows once.
    drumRack.onPencilChanged = [this] (bool on)
    {
        if (keyboardSynth.rollPencil.load() != on)
            keyboardSynth.setRollPencil (on);
        else
            setStatus (InstrumentLinks::pencilText (on));
    };
    drumRack.onPlayingChanged = [this] (bool) { refreshDrumButtons(); };

    // A selected pad becomes what the strip and the Edit section work on; a
    // pad whose sample came from a clip selects that clip too, quietly.
    drumRack.onPadSelected = [this] (int pad)
    {
        shownPad = pad;
        showPadWave();
        const auto sourceId = drumRack.padClipId (pad);
        const int row = sourceId.isEmpty() ? -1 : clipIndexById (sourceId);
        // Stops when the pad has no clip in the list, or when that clip is already the one
        // selected row and selecting it again would change nothing.
        if (row < 0 || (clipTable.getNumSelectedRows() == 1 && clipTable.isRowSelected (row)))
            return;
        // keepPadView is true just for the selectRow call and is put back when the lambda ends, so
        // code run by the selection change can tell it from a click in the list. The two true
        // arguments keep the table from scrolling and deselect the other rows.
        const juce::ScopedValueSetter<bool> keepPad (keepPadView, true);
        clipTable.selectRow (row, true, true);
    };
    drumRack.onPadEdit = [this] (int pad)
    {
        shownPad = pad;
        waveShowsSampler = false;
        if (! isSectionOpen (sectionEdit))
        {
            deviceOpen[sectionEdit] = true;
            // The button is brought in line without a notification, because the section has
            // already been opened by hand here and its toggle handler should not act on it again.
            if (auto* button = deviceButton (sectionEdit))
                button->setToggleState (true, juce::dontSendNotification);
            resized();
        }
        showPadWave();
        drumRack.refreshEditPanel();
    };
    drumRack.onPadSampleChanged = [this]
    {
        // With no pad on show, a changed sample leaves the wave view as it is.
        if (shownPad >= 0)
            showPadWave();
    };

    drumRack.loadRack();
    drumRack.padNotesFromText (SettingsStore::sessionString ("midiPadNotes"));
    // Both levels default to 1.0 when nothing is stored, and 1.9953 is the same upper value the
    // setters below pass when saving.
    drumRack.setDrumsLevel (SettingsStore::sessionLevel ("drumVolume", 1.0f, 1.9953f));
    drumRack.setSequenceLevel (SettingsStore::sessionLevel ("sequenceVolume", 1.0f, 1.9953f));

    const auto pen = MainHelpers::iconImage ("pencil.svg", false);
    drumRack.setHeadphonesIcon (MainHelpers::iconImage ("headphones.svg", false));
    drumRack.setPenIcon (pen);
    drumRack.setPenCursor (pen);
}

void MainComponent::setDrumsLevel (float level)
{
    drumRack.setDrumsLevel (level);
    // Saves what the rack reports back rather than the argument, so the stored level matches the
    // one in use even if the rack adjusted it.
    SettingsStore::setSessionLevel ("drumVolume", drumRack.getDrumsLevel(), 1.9953f);
}

void MainComponent::setSequenceLevel (float level)
{
    drumRack.setSequenceLevel (level);
    SettingsStore::setSessionLevel ("sequenceVolume", drumRack.getSequenceLevel(), 1.9953f);
}
