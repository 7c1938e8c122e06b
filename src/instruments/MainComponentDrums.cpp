/*
 * Connects the drum rack to the main component's status line, undo history, clips and session
 * settings. The callbacks are installed before the rack and its saved settings are loaded, so
 * whatever loading reports finds its handler in place. Changes then flow back through those
 * callbacks into the session, from which the next setup restores them. The two level setters at
 * the end pass a volume to the rack and store the result.
 */
#include "app/MainComponent.h"
#include "app/MainHelpers.h"
#include "ui/DrawingHelpers.h"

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
    // Stored as text under the same key that padNotesFromText reads further down.
    drumRack.onPadNotesChanged = [this]
    {
        MainHelpers::setSessionString ("midiPadNotes", drumRack.padNotesToText());
    };
    editHistory.onStatus = [this] (const juce::String& text) { setStatus (text); };

    drumRack.onClipToPad = [this] (int pad, const juce::String& clipId)
    {
        const int index = clipIndexById (clipId);
        if (index < 0)
            return;
        const auto& clip = clips[(size_t) index];
        if (! clip.hasAudio() || clip.sampleRate < 1000.0)
            return;
        const int n = clip.numSamples();
        // Both crop ends are held within the audio, and a negative cropEnd means up to the end:
        // 1000 samples with cropStart 200 and cropEnd -1 give a region of 800. An empty region
        // leaves the pad as it was.
        const int from = juce::jlimit (0, n, clip.cropStart);
        const int to = clip.cropEnd < 0 ? n : juce::jlimit (0, n, clip.cropEnd);
        if (to <= from)
            return;
        juce::AudioBuffer<float> region (clip.audio->getNumChannels(), to - from);
        for (int c = 0; c < region.getNumChannels(); ++c)
            region.copyFrom (c, 0, *clip.audio, c, from, to - from);
        if (drumRack.assignAudio (pad, region, clip.sampleRate, clip.name, clip.id))
            setStatus ("Pad " + juce::String (pad + 1) + ": " + clip.name + ".");
    };
    // A request goes through setGridDivision; the change callback below only records the grid the
    // rack reports.
    drumRack.onGridRequest = [this] (int grid) { setGridDivision (grid); };
    drumRack.onGridChanged = [this] (int grid)
    {
        meter.gridDivision = grid;
        MainHelpers::setSessionInt ("gridDivision", grid);
    };
    drumRack.onPencilChanged = [this] (bool on)
    {
        // wire: keyboardSynth.setRollPencil (on), once the roll editor has it
        setStatus (on ? "Pencil. Draw on the roll and the sequencer. Click the pen, or press B, to put the cursor back."
                      : "Pencil off.");
    };
    drumRack.onPadEdit = [this] (int) { drumRack.refreshEditPanel(); }; // wire: showPadWave, show the Edit section
    // wire: onPadSelected (showPadWave, select the source clip), onPadSampleChanged (showPadWave),
    // onPlayingChanged (the Drums and Seq buttons)

    drumRack.loadRack();
    drumRack.padNotesFromText (MainHelpers::sessionString ("midiPadNotes"));
    drumRack.setDrumsLevel (MainHelpers::sessionLevel ("drumVolume", 1.0f, 1.9953f));
    drumRack.setSequenceLevel (MainHelpers::sessionLevel ("sequenceVolume", 1.0f, 1.9953f));

    const auto pen = MainHelpers::iconImage ("pencil.svg", false);
    drumRack.setHeadphonesIcon (MainHelpers::iconImage ("headphones.svg", false));
    drumRack.setPenIcon (pen);
    drumRack.setPenCursor (pen);
}

void MainComponent::setDrumsLevel (float level)
{
    drumRack.setDrumsLevel (level);
    // Stores the level read back from the rack rather than the argument, so the session matches
    // what the rack holds.
    MainHelpers::setSessionLevel ("drumVolume", drumRack.getDrumsLevel(), 1.9953f);
}

void MainComponent::setSequenceLevel (float level)
{
    drumRack.setSequenceLevel (level);
    MainHelpers::setSessionLevel ("sequenceVolume", drumRack.getSequenceLevel(), 1.9953f);
}
