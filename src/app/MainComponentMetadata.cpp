// The Metadata window of one clip: its lines read only or as editable rows,
// taken into the clip when the window closes.

#include "app/MainComponent.h"
#include "desktop/DesktopWindows.h"

#include <algorithm>
#include "clips/MetadataLines.h"
#include "export/MetadataPanel.h"

namespace
{
    // Says whether a label is one of six fixed names, ignoring case, so "bpm" matches "BPM".
    // showMetadata uses it to find where the block of such lines ends.
    bool metadataTypedLabel (const juce::String& label)
    {
        for (auto* typed : { "Type", "Length", "BPM", "Key", "Rate", "Bit" })
            if (label.equalsIgnoreCase (typed))
                return true;
        return false;
    }
}

void MainComponent::showMetadata (const juce::String& clipId, bool editable)
{
    // An unknown id returns before the open window is touched, so a bad request does not close it
    // or take its edits.
    if (clipIndexById (clipId) < 0)
        return;
    if (metadataWindow != nullptr)
    {
        if (metadataClipId == clipId && metadataEditable == editable)
        {
            metadataWindow->toFront (true);
            return;
        }
        // Another clip or mode: the open window's edits are taken first.
        commitMetadata (true);
    }
    // The row is looked up only now because the commit above works on the clip list and closes the
    // old window. An index from before it should not be carried over.
    const int row = clipIndexById (clipId);
    if (row < 0)
        return;
    auto& clip = clips[(size_t) row];
    // writeClipInfoLines may change the tags just by opening the window, so a copy is compared
    // afterwards and the list is saved only when something differs.
    const auto before = clip.fileTags;
    MainHelpers::writeClipInfoLines (clip);
    if (clip.fileTags != before)
        saveClipList();

    // This is a copy: the blank Description row added below exists in the window alone until a
    // commit takes the lines into the clip.
    auto lines = clip.fileTags;
    const bool hasDescription = std::any_of (lines.begin(), lines.end(),
                                             [] (const FileTag& l) { return l.label.equalsIgnoreCase ("Description"); });
    if (editable && ! hasDescription && (int) lines.size() < MetadataPanel::maxRows)
    {
        // The blank row goes right after the last typed label. With Title, Type, BPM, Artist the
        // loop ends with at = 3, so Description lands between BPM and Artist. With no typed label
        // at stays 0 and it goes to the top.
        size_t at = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            if (metadataTypedLabel (lines[i].label))
                at = i + 1;
        lines.insert (lines.begin() + (std::ptrdiff_t) at, FileTag { "Description", {} });
    }
    metadataClipId = clipId;
    metadataEditable = editable;
    auto* panel = new MetadataPanel (clipId, clip.name, lines, editable);
    auto window = std::make_unique<MetadataWindow> (*this, panel, &getLookAndFeel(), [this] { commitMetadata (true); });
    // The reference is taken before the move, which leaves the local pointer null. The window
    // object itself stays where it is, so the reference remains valid.
    auto& shown = *window;
    metadataWindow = std::move (window);
    DesktopWindows::showDialog (shown, this);
    if (editable && ! panel->rows.empty())
        panel->rows.front()->nameField.grabKeyboardFocus();
}

// Drops the window without collecting its lines; commitMetadata reads them first and then calls
// this. The look and feel is detached before the window is destroyed, and the id is cleared so
// that updateMetadata no longer matches a closed window.
void MainComponent::closeMetadataWindow()
{
    if (metadataWindow != nullptr)
        metadataWindow->setLookAndFeel (nullptr);
    metadataWindow.reset();
    metadataClipId = {};
}

// Takes the window's lines into its clip and closes the window, also when it is read only or the
// clip has gone. With report false the views and the status line are left alone, which
// updateMetadata uses before it writes its own result.
void MainComponent::commitMetadata (bool report)
{
    auto* window = dynamic_cast<MetadataWindow*> (metadataWindow.get());
    if (window == nullptr)
        return;
    SettingsStore::setSessionInt ("metadataWidth", window->getWidth());
    SettingsStore::setSessionInt ("metadataHeight", window->getHeight());
    // Everything needed later is copied out here, since closeMetadataWindow destroys the panel and
    // clears metadataClipId.
    const auto lines = window->getPanel().collectLines();
    const bool halfLine = window->getPanel().hasHalfLine();
    const bool editable = metadataEditable;
    const auto clipId = metadataClipId;
    closeMetadataWindow();
    const int row = clipIndexById (clipId);
    if (! editable || row < 0)
        return;

    // Unchanged lines make no history step and no save. A row with only half its content may be
    // the reason nothing changed, so a reported commit mentions it.
    if (lines == clips[(size_t) row].fileTags)
    {
        if (report && halfLine)
            setStatus ("A metadata line needs both a name and a value.");
        return;
    }
    // While the history itself is being restored no step is recorded, or the restore would add to
    // the history it is walking through.
    const bool recordStep = ! editHistory.restoringHistory;
    if (recordStep)
    {
        // A pending edit is finished before the new step begins, so the two are not mixed into
        // one.
        commitPendingClipEdit();
        beginClipEditStep (clips[(size_t) row]);
    }
    auto& clip = clips[(size_t) row];
    // Noted before the commit, so the callback stops playback only when this clip is the one
    // playing.
    const bool wasPlaying = row == playingRow;
    const auto before = clip.fileTags;
    MainHelpers::TypedLinesReport typed;
    MainHelpers::commitMetadataLines (clip, lines, [this, wasPlaying] { if (wasPlaying) stopPlayback(); }, &typed);
    // The clip is found again by id, because the callback may have run other code since the
    // reference above was taken.
    auto& changed = clips[(size_t) clipIndexById (clipId)];
    if (recordStep)
        commitClipEditStep (changed);
    if (report)
    {
        refreshClipViews();
        refreshWave();
        setStatus (MainHelpers::metadataCommitStatus (changed.name, before, changed.fileTags, typed));
    }
    saveClipList();
}

// Refreshes the measured and page lines of the given clips, with a history step for each clip that
// changes. If the open window shows one of them, it is committed and closed first, then opened
// again in the same mode.
void MainComponent::updateMetadata (const juce::StringArray& ids)
{
    juce::String reopenId;
    bool reopenEditable = false;
    if (metadataWindow != nullptr && ids.contains (metadataClipId))
    {
        reopenId = metadataClipId;
        reopenEditable = metadataEditable;
        // Typed lines are kept: the edit is taken in silently before the
        // readings are refreshed and the window opens again.
        commitMetadata (false);
    }

    int examined = 0;
    juce::StringArray changedNames;
    for (const auto& id : ids)
    {
        const int row = clipIndexById (id);
        // Ids without a clip and clips still capturing are passed over and not counted, so
        // examined holds only the clips whose lines were really refreshed.
        if (row < 0 || clips[(size_t) row].status == "capturing")
            continue;
        ++examined;
        const auto before = clips[(size_t) row].fileTags;
        const bool recordStep = ! editHistory.restoringHistory;
        if (recordStep)
        {
            commitPendingClipEdit();
            beginClipEditStep (clips[(size_t) row]);
        }
        auto& clip = clips[(size_t) row];
        MainHelpers::writeClipInfoLines (clip);
        // Page title and address are written only when the clip has them, so an empty value does
        // not replace an existing line.
        if (clip.pageTitle.isNotEmpty())
            MainHelpers::setFileTag (clip.fileTags, "Page", clip.pageTitle);
        if (clip.pageUrl.isNotEmpty())
            MainHelpers::setFileTag (clip.fileTags, "URL", clip.pageUrl);
        // Loaded audio gives the channel count when there is any; otherwise the count stored with
        // the clip is used. Zero or less writes no line.
        const int channels = clip.audio != nullptr ? clip.audio->getNumChannels() : clip.channels;
        if (channels > 0)
            MainHelpers::setFileTag (clip.fileTags, "Channels", juce::String (channels));
        if (clip.fileTags != before)
        {
            changedNames.add (clip.name);
            if (recordStep)
                commitClipEditStep (clip);
        }
        else if (editHistory.clipEditPending && editHistory.pendingClipState.id == clip.id)
        {
            // Nothing changed, so the step begun above is dropped instead of leaving an empty one.
            // The id check keeps a pending edit of another clip.
            editHistory.clipEditPending = false;
        }
    }
    if (! changedNames.isEmpty())
    {
        refreshClipViews();
        saveClipList();
    }
    // Reopened only after the loop, so the window is built from the refreshed lines.
    if (reopenId.isNotEmpty())
        showMetadata (reopenId, reopenEditable);

    if (examined == 0)
        setStatus (ids.size() == 1 ? "That sample is still being captured." : "Those samples are still being captured.");
    else if (changedNames.size() == 1)
        setStatus ("Updated metadata for " + changedNames[0] + ".");
    else if (changedNames.size() > 1)
        setStatus ("Updated metadata for " + juce::String (changedNames.size()) + " clips.");
    else
        setStatus (examined == 1 ? "Metadata already has that reading." : "Metadata already has those readings.");
}
