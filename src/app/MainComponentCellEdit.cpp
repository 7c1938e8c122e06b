// In-place edits of clip-table cells: the Name cell renames a clip, the
// Type, Length, Rate, Key, BPM, Bit and Description cells take a typed
// reading kept in the clip's metadata lines.

#include "app/MainComponent.h"
#include "base/SaveFailures.h"
#include "clips/ClipReadings.h"
#include "clips/ClipTableParts.h"
#include "clips/MetadataLines.h"
#include "ui/NameEditor.h"

#include <cmath>

namespace
{
    // Counted in characters; longer text is cut to fit, not refused.
    constexpr int nameLimit = 120, typedLimit = 32, keyLimit = 24;
}

//==============================================================================
void MainComponent::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    if (row < 0 || row >= (int) clips.size())
        return;
    const auto& clip = clips[(size_t) row];
    const bool capturing = clip.status == "capturing";
    // Double-clicking a name plays the clip from its start; renaming comes in through
    // renameSelected and renameClip. A capturing clip ignores this column, opens its metadata on
    // column 9 and stops capturing on the others.
    if (columnId == 1)
    {
        if (capturing || recording.load())
            return;
        // Playing narrows the selection to this row unless it is already the only one selected.
        if (! clipSelection.contains (clip.id) || clipSelection.size() > 1)
        {
            selectClipRow (row);
            clipTable.selectRow (row);
        }
        playClip (row, true, 0.0);
        return;
    }
    if (columnId == 9)
    {
        showMetadata (clip.id, true);
        return;
    }
    if (capturing)
    {
        // Copied because clip refers into the list and the id is still needed after stopCapture.
        const auto id = clip.id;
        stopCapture (id);
        if (! id.startsWith ("in-"))
            setStatus ("Stopped");
        return;
    }
    if (ClipTable::isEditableColumn (columnId))
        startCellEdit (clip, columnId);
}

void MainComponent::renameSelected()
{
    // Tries the last selected table row, then the first, then the row of the clip selection. Each
    // is checked against the list, as the table can hold a row number that no longer fits it.
    int row = clipTable.getLastRowSelected();
    if (row < 0 || row >= (int) clips.size())
        row = clipTable.getSelectedRow (0);
    if (row < 0 || row >= (int) clips.size())
        row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
    {
        setStatus ("Select a clip to rename.");
        return;
    }
    startCellEdit (clips[(size_t) row], 1);
}

void MainComponent::renameClip (const Clip& clip)
{
    startCellEdit (clip, 1);
}

void MainComponent::startCellEdit (const Clip& clip, int columnId)
{
    // An edit is identified by clip id and column, never by row, so it survives rows moving. One
    // cell is edited at a time: the same cell gets its focus back, another cell waits for the open
    // edit to be applied, and otherwise the editor opens at once.
    if (columnId <= 0 || clip.id.isEmpty())
        return;
    const auto id = clip.id;   // the reference may not outlive the calls below
    const int row = clipIndexById (id);
    if (row < 0 || clips[(size_t) row].status == "capturing")
        return;

    // Reopening would replace what has been typed so far with the clip's stored text.
    if (editClipId == id && editColumn == columnId && cellEditor != nullptr)
    {
        cellEditor->grabKeyboardFocus();
        cellEditor->selectAll();
        return;
    }
    if (cellEditor != nullptr && ! cellEditor->closed)
    {
        // The open edit is applied first; its continuation opens this one.
        pendingEditClipId = id;
        // onCommit picks up both pending fields, so they have to be set before commit() is called.
        pendingEditColumn = columnId;
        cellEditor->commit();
        return;
    }
    // Set before openRename, which takes its text from this column and has the table match cells
    // against it.
    editColumn = columnId;
    openRename (id);
}

void MainComponent::openRename (const juce::String& clipId)
{
    // Opens the editor for the column in editColumn, not just for names. It sets the edit state
    // first and then has the table rebuild its cells, which is when refreshComponentForCell
    // creates the editor.
    const int row = clipIndexById (clipId);
    if (row < 0)
        return;
    pendingEditClipId = {};
    pendingEditColumn = 0;
    editClipId = clipId;
    // Seeds the editor. onTextChange keeps it current, so an editor the table has to build again
    // starts with the text typed so far.
    editText = cellEditText (clips[(size_t) row], editColumn < 2 ? 1 : editColumn);

    if (! clipSelection.contains (clipId) || clipSelection.size() > 1)
        selectClipRow (row);
    clipTable.selectRow (row);
    refreshClipViews();
    clipTable.updateContent();   // the table asks for the cell's editor now

    auto focusEditor = [] (MainHelpers::NameEditor* editor)
    {
        if (editor == nullptr)
            return;
        editor->grabKeyboardFocus();
        editor->selectAll();
    };
    focusEditor (cellEditor.getComponent());
    juce::Component::SafePointer<MainComponent> safe (this);
    // Focus is asked for again on the next message, after the table's own handling of the click or
    // key. The checks skip it if the window is gone or the edit has moved to another clip.
    juce::MessageManager::callAsync ([safe, clipId, focusEditor]
    {
        if (auto* main = safe.getComponent(); main != nullptr && main->editClipId == clipId)
            focusEditor (main->cellEditor.getComponent());
    });
}

juce::String MainComponent::cellEditText (const Clip& clip, int columnId) const
{
    // The text the cell shows, for the columns that can be typed into.
    return ClipTable::isEditableColumn (columnId) ? ClipTable::cellText (clip, 0, columnId) : juce::String();
}

// The table hands over existing and takes whatever is returned, so a component that is not
// returned must be deleted here. It is called for every visible cell, and only the one matching
// editClipId and editColumn gets an editor.
juce::Component* MainComponent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    const bool edited = editColumn > 0 && row >= 0 && row < (int) clips.size() && editClipId.isNotEmpty()
                     && clips[(size_t) row].id == editClipId && columnId == editColumn;
    auto* editor = dynamic_cast<MainHelpers::NameEditor*> (existing);
    if (! edited)
    {
        // Compared before the delete, so that cellEditor is dropped only when this cell held the
        // current editor.
        if (existing != nullptr && existing == cellEditor.getComponent())
            cellEditor = nullptr;
        if (editor != nullptr)
            editor->closed = true;   // gone without applying anything
        delete existing;
        return nullptr;
    }

    // An editor that is already there keeps its text and callbacks. A new one captures id and
    // column by value, so its commit reaches the cell it was opened for even if the edit state has
    // changed since.
    if (editor == nullptr)
    {
        delete existing;
        editor = new MainHelpers::NameEditor();
        editor->setText (editText, juce::dontSendNotification);
        juce::Component::SafePointer<MainComponent> safe (this);
        editor->onTextChange = [safe, editor]
        {
            // An editor that is no longer the current one must not overwrite the text of the edit
            // that replaced it.
            if (auto* main = safe.getComponent(); main != nullptr && main->cellEditor.getComponent() == editor)
                main->editText = editor->getText();
        };
        editor->onCommit = [safe, id = editClipId, column = editColumn] (const juce::String& text)
        {
            auto* main = safe.getComponent();
            if (main == nullptr)
                return;
            if (column == 1)
                main->commitRename (id, text);
            else
                main->commitCellEdit (id, column, text);
            // Taken and cleared before the message is posted, so a queued edit opens once. It is
            // read after the commit above, whose text is applied before the next cell opens.
            const auto pendingId = main->pendingEditClipId;
            const int pendingColumn = main->pendingEditColumn;
            main->pendingEditClipId = {};
            main->pendingEditColumn = 0;
            // Updating the table can delete this editor while its own callback is still running,
            // so that work waits for the next message. The edit then ends whether the text was
            // accepted or refused.
            juce::MessageManager::callAsync ([safe, id, column, pendingId, pendingColumn]
            {
                auto* m = safe.getComponent();
                if (m == nullptr)
                    return;
                if (pendingId.isNotEmpty())
                {
                    m->editColumn = pendingColumn < 2 ? 1 : pendingColumn;
                    m->openRename (pendingId);
                }
                else if (m->editClipId == id && m->editColumn == column)
                {
                    // An edit opened meanwhile stays open.
                    m->editClipId = {};
                    m->editColumn = 0;
                    m->editText = {};
                    m->refreshClipViews();
                    m->clipTable.updateContent();
                }
            });
        };
        editor->onCancel = [safe, id = editClipId, column = editColumn]
        {
            auto* main = safe.getComponent();
            if (main == nullptr)
                return;
            // Cancelling also drops an edit waiting behind this one.
            main->pendingEditClipId = {};
            main->pendingEditColumn = 0;
            juce::MessageManager::callAsync ([safe, id, column]
            {
                auto* m = safe.getComponent();
                if (m == nullptr || m->editClipId != id || m->editColumn != column)
                    return;
                m->editClipId = {};
                m->editColumn = 0;
                m->editText = {};
                m->refreshClipViews();
                m->clipTable.updateContent();
            });
        };
    }

    // A name starts 6 pixels after the clip's flags: flags 20 pixels wide give an indent of 26.
    // Other columns use 6. The indents are set only when they differ, since this runs on each
    // table refresh.
    const int indent = columnId == 1 ? juce::jmax (0, MainHelpers::clipFlagsWidth (clips[(size_t) row]) + 6) : 6;
    if (indent != editor->leftIndent || editor->getTopIndent() != 0)
    {
        editor->leftIndent = indent;
        editor->setIndents (indent, 0);
    }
    cellEditor = editor;
    return editor;
}

void MainComponent::cancelCellEdit()
{
    // Ends the edit without applying it. The editor is not deleted here, because the table owns
    // it; refreshComponentForCell deletes it once its cell no longer matches the edit.
    pendingEditClipId = {};
    editClipId = {};
    editText = {};
    pendingEditColumn = 0;
    editColumn = 0;
    if (auto* editor = cellEditor.getComponent(); editor != nullptr && ! editor->closed)
    {
        // With the callbacks gone, a later loss of focus cannot commit the dropped text.
        editor->closed = true;
        editor->onCommit = nullptr;
        editor->onCancel = nullptr;
    }
    cellEditor = nullptr;
}

//==============================================================================
void MainComponent::commitRename (const juce::String& clipId, const juce::String& text)
{
    // The clip is looked up by id again at each stage, because calls in between may change the
    // list and leave an index or reference stale.
    if (clipIndexById (clipId) < 0)
        return;
    auto name = ClipTable::oneLine (text);
    if (name.isEmpty())
    {
        setStatus ("Type a name for the clip");
        return;
    }
    // The cut can fall just after a space, hence the second trim. Comparing with the old name
    // afterwards means a text that differs only beyond the limit changes nothing.
    name = name.substring (0, nameLimit).trimEnd();
    if (name == clips[(size_t) clipIndexById (clipId)].name)
        return;

    // While undo or redo is putting a state back, the change must not become a step of its own.
    // Otherwise a pending edit is closed first, so that it and the rename are undone separately.
    const bool recordStep = ! editHistory.restoringHistory;
    if (recordStep)
    {
        commitPendingClipEdit();
        beginClipEditStep (clips[(size_t) clipIndexById (clipId)]);
    }
    auto& clip = clips[(size_t) clipIndexById (clipId)];
    clip.name = name;
    clip.nameEdited = true;
    // Rebuilt from its parts as "name | page title | page address", leaving out the empty ones; a
    // description typed before is replaced.
    clip.description = name;
    if (clip.pageTitle.isNotEmpty())
        clip.description << " | " << clip.pageTitle;
    if (clip.pageUrl.isNotEmpty())
        clip.description << " | " << clip.pageUrl;
    if (recordStep)
        commitClipEditStep (clip);

    if (clip.status == "saving")
    {
        // The saver gives the file its new name when it finishes.
        setStatus ("Renamed to " + name);
        return;
    }
    juce::String error;
    if (! renameSavedFile (clip, error))
    {
        setStatus (error);
        return;
    }
    // The saved file keeps its new name only once the list naming it is stored.
    const bool stored = saveClipList();
    // juce::File expects a full path, so the text is checked before a File is made from it. The
    // status shows the file's name on disk if it exists, which may differ from the clip's name,
    // for instance by its extension.
    const bool fileThere = clip.savedFile.isNotEmpty() && juce::File::isAbsolutePath (clip.savedFile)
                        && juce::File (clip.savedFile).existsAsFile();
    const auto shown = fileThere ? juce::File (clip.savedFile).getFileName() : clip.name;
    refreshClipViews();
    refreshWave();
    // wire: the drum rack's sample edit panel re-reads its source.
    if (stored)
        setStatus ("Renamed to " + shown);
    else
        showLoggedStatus (SaveFailures::currentMessage (SaveFailures::clipList));
}

void MainComponent::commitCellEdit (const juce::String& clipId, int columnId, const juce::String& text)
{
    // Names are turned away here because commitRename handles them along with the saved file.
    if (clipIndexById (clipId) < 0 || ! ClipTable::isEditableColumn (columnId) || columnId == 1)
        return;
    // Edits still open in the metadata window for this clip are applied first, so this one lands
    // on top of them. The row is looked up afterwards.
    if (metadataWindow != nullptr && metadataClipId == clipId)
        commitMetadata (false);
    int row = clipIndexById (clipId);
    if (row < 0)
        return;

    const auto typed = ClipTable::oneLine (text);
    // Leaving a cell as it was records no undo step and does not mark the reading as edited.
    if (typed == cellEditText (clips[(size_t) row], columnId))
        return;
    double bpm = 0.0;
    if (columnId == 6 && typed.isNotEmpty() && ! MainHelpers::parseBpmText (typed, bpm))
    {
        setStatus ("Type a tempo from 40 to 240.");
        return;
    }
    // A reading the clip does not have is not shown as if it had it.
    double seconds = 0.0, hz = 0.0;
    // The three parsers below run whatever the column is, but only the entry for the edited column
    // can refuse the text. The values they fill in are used in the switch.
    int bits = 0;
    bool isFloat = false;
    const struct { int column; bool refused; const char* answer; } readings[] {
        { 3, ! MainHelpers::parseLengthText (typed, seconds), "Type a length from 0.02 to 3600 s." },
        { 4, ! MainHelpers::parseRateText (typed, hz), "Type a rate from 8 to 192 kHz." },
        { 8, ! MainHelpers::parseBitText (typed, bits, isFloat), "Type a bit depth of 16, 24 or 32." },
    };
    // Refusals come before the undo step begins, so a bad reading leaves the history untouched.
    // Empty text passes, as it clears a reading.
    for (const auto& reading : readings)
        if (reading.column == columnId && typed.isNotEmpty() && reading.refused)
        {
            setStatus (reading.answer);
            return;
        }

    const bool recordStep = ! editHistory.restoringHistory;
    if (recordStep)
    {
        commitPendingClipEdit();
        beginClipEditStep (clips[(size_t) row]);
    }
    // The rate change may replace the samples being played, so playback stops first, and the row
    // is looked up again after that call.
    if (columnId == 4 && row == playingRow)
    {
        stopPlayback();
        row = clipIndexById (clipId);
    }
    auto& clip = clips[(size_t) row];

    juce::String label;
    bool waveChanged = false;
    switch (columnId)
    {
        case 2:
            label = "Type";
            if (typed.isNotEmpty())
            {
                // A typed type is marked as edited; clearing the cell removes the mark and has the
                // type derived again. Typing "loop" also turns looping on, while other types leave
                // that setting alone.
                clip.kind = typed.substring (0, typedLimit);
                clip.kindEdited = true;
                if (clip.kind == "loop")
                    clip.loop = true;
            }
            else
            {
                clip.kindEdited = false;
                ClipRules::deriveKind (clip);
            }
            break;

        case 3:
        {
            label = "Length";
            if (typed.isNotEmpty() && clip.hasAudio())
            {
                // The length moves the crop end and keeps all samples. At 44100 Hz with 88200
                // samples and a crop start of 22050, typing 1 ends the crop at 66150. Typing 3
                // asks for 154350, stops at 88200 and gives 1.5 seconds.
                const int n = clip.numSamples();
                // Held to the last sample at most, so the crop keeps at least one sample.
                const int start = clip.cropStart < 0 || n == 0 ? 0 : juce::jmin (clip.cropStart, n - 1);
                const double wanted = std::round (seconds * clip.sampleRate);
                const int end = wanted <= 0 ? start + 1 : (int) juce::jmin ((double) n, start + wanted);
                clip.lengthText = {};
                clip.cropStart = start;
                clip.cropEnd = end;
                clip.seconds = (end - start) / clip.sampleRate;
                ClipRules::deriveKind (clip);
                waveChanged = true;
            }
            else
            {
                // Without audio there is nothing to crop, so the typed text itself is kept.
                // Clearing the cell also lands here and leaves the crop as it is.
                clip.lengthText = typed.substring (0, typedLimit);
            }
            break;
        }

        case 4:
        {
            label = "Rate";
            // A difference under 1 Hz counts as the same rate and is not resampled. The wave is
            // redrawn only if resampleClip returns true.
            if (typed.isNotEmpty() && clip.hasAudio() && std::abs (hz - clip.sampleRate) >= 1.0)
                waveChanged = MainHelpers::resampleClip (clip, hz);
            else
                clip.rateText = {};
            break;
        }

        case 5:
            label = "Key";
            // An emptied key counts as edited too, just like an emptied tempo, which is stored as
            // 0.
            clip.key = typed.substring (0, keyLimit);
            clip.keyEdited = true;
            break;

        case 6:
            label = "BPM";
            clip.bpm = typed.isEmpty() ? 0.0 : bpm;
            clip.bpmEdited = true;
            break;

        case 8:
        {
            label = "Bit";
            if (typed.isNotEmpty())
            {
                // Sets the depth the clip carries; no samples are converted here, so the wave is
                // not redrawn.
                clip.bitDepth = bits;
                clip.bitFloat = isFloat;
            }
            clip.bitText = {};
            break;
        }

        default:
            label = "Description";
            MainHelpers::setFileTag (clip.fileTags, "Description", typed);
            break;
    }

    // Written before the undo step closes, so the step includes the new lines, and before the list
    // is saved.
    MainHelpers::writeClipInfoLines (clip);
    if (recordStep)
        commitClipEditStep (clip);
    saveClipList();
    refreshClipViews();
    if (waveChanged)
        refreshWave();
    setStatus (label + " saved in metadata.");
}
