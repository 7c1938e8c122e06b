// The Metadata window of one clip, in its least form: the clip's lines as
// "Label: value" text, read only or editable, taken into the clip when the
// window closes.

#include "app/MainComponent.h"

#include <algorithm>
#include "export/MetadataLines.h"

namespace
{
    // Limits for text taken back from the editor. Longer labels and values are cut, and lines past
    // the fortieth are dropped without a message.
    constexpr int maxLines = 40, maxLabel = 48, maxValue = 2000;

    // Keeps a label or value on one row; a line break inside it would be read back by collect as a
    // separate line.
    juce::String flat (const juce::String& text)
    {
        return text.replaceCharacters ("\r\n", "  ").trim();
    }

    // Marks the lines that showMetadata keeps above a new Description.
    bool isTypedLabel (const juce::String& label)
    {
        for (auto* typed : { "Type", "Length", "BPM", "Key", "Rate", "Bit" })
            if (label.equalsIgnoreCase (typed))
                return true;
        return false;
    }

    // Shows a clip's lines as text and turns the text back into lines with collect. It does not
    // write to the clip itself: closing asks the owner to run commitMetadata, which collects the
    // lines and destroys this window.
    class MetadataWindow : public juce::DocumentWindow
    {
    public:
        MetadataWindow (MainComponent& ownerToUse, const juce::String& clipName, const FileTagList& lines, bool editable)
            : juce::DocumentWindow ("Metadata", juce::Colour (0xff000000), juce::DocumentWindow::closeButton),
              owner (ownerToUse)
        {
            juce::StringArray text;
            for (const auto& line : lines)
                text.add (flat (line.label) + ": " + flat (line.value));
            lineEditor.setMultiLine (true, true);
            lineEditor.setReturnKeyStartsNewLine (true);
            lineEditor.setReadOnly (! editable);
            lineEditor.setFont (juce::Font (13.5f));
            lineEditor.setText (text.joinIntoString ("\n"), juce::dontSendNotification);
            lineEditor.setTitle (clipName);
            setUsingNativeTitleBar (false);
            setTitleBarHeight (32);
            setResizable (true, true);
            setResizeLimits (440, 300, 2400, 1600);
            // The editor is a member, so the window must not take ownership and delete it.
            setContentNonOwned (&lineEditor, false);
            // The ranges here repeat the resize limits above, so change them together.
            centreWithSize (MainHelpers::sessionInt ("metadataWidth", 520, 440, 2400),
                            MainHelpers::sessionInt ("metadataHeight", 420, 300, 1600));
        }

        void closeButtonPressed() override
        {
            juce::Component::SafePointer<MainComponent> safe (&owner);
            // commitMetadata destroys this window, so it has to wait until the current handler has
            // returned. The safe pointer covers an owner deleted before the message arrives.
            juce::MessageManager::callAsync ([safe]
            {
                if (auto* main = safe.getComponent())
                    main->commitMetadata (true);
            });
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            // An Escape that reaches the window takes the same path as the close button, so edited
            // text is taken, not discarded.
            if (key == juce::KeyPress::escapeKey)
            {
                closeButtonPressed();
                return true;
            }
            return juce::DocumentWindow::keyPressed (key);
        }

        // Lines with a label and a value; halfLine tells whether some line
        // had only one of them (an empty Description does not count).
        FileTagList collect (bool& halfLine) const
        {
            FileTagList lines;
            halfLine = false;
            for (const auto& row : juce::StringArray::fromLines (lineEditor.getText()))
            {
                if (row.trim().isEmpty())
                    continue;
                // The first colon ends the label, so a value may contain more: "Note: a:b" gives
                // "Note" and "a:b". A row without a colon is a label with no value.
                const int colon = row.indexOfChar (':');
                const auto label = flat (colon < 0 ? row : row.substring (0, colon)).substring (0, maxLabel);
                const auto value = colon < 0 ? juce::String() : flat (row.substring (colon + 1)).substring (0, maxValue);
                if (label.isEmpty() || value.isEmpty())
                {
                    // An empty Description is the placeholder showMetadata adds, so leaving it
                    // unfilled must not bring up the half-line message.
                    halfLine = halfLine || ! (value.isEmpty() && label.equalsIgnoreCase ("Description"));
                    continue;
                }
                if ((int) lines.size() < maxLines)
                    lines.push_back ({ label, value });
            }
            return lines;
        }

        MainComponent& owner;
        juce::TextEditor lineEditor;
    };
}

void MainComponent::showMetadata (const juce::String& clipId, bool editable)
{
    if (clipIndexById (clipId) < 0)
        return;
    if (metadataWindow != nullptr)
    {
        // The window already shows this clip in this mode; building it again would lose the text
        // typed so far.
        if (metadataClipId == clipId && metadataEditable == editable)
        {
            metadataWindow->toFront (true);
            return;
        }
        commitMetadata (true);
    }
    // Looked up again because the commit above may have changed the list since the first check.
    const int row = clipIndexById (clipId);
    if (row < 0)
        return;
    auto& clip = clips[(size_t) row];
    const auto before = clip.fileTags;
    MainHelpers::writeClipInfoLines (clip);
    if (clip.fileTags != before)
        saveClipList();

    // A copy, so the Description placeholder does not reach the clip. collect drops it when left
    // empty, and closing an untouched window then finds nothing changed.
    auto lines = clip.fileTags;
    const bool hasDescription = std::any_of (lines.begin(), lines.end(),
                                             [] (const FileTag& l) { return l.label.equalsIgnoreCase ("Description"); });
    if (editable && ! hasDescription && (int) lines.size() < maxLines)
    {
        size_t at = 0;
        // Finds the place after the last typed label. For Type, Artist, BPM, Page that is index 3,
        // so Description goes between BPM and Page.
        for (size_t i = 0; i < lines.size(); ++i)
            if (isTypedLabel (lines[i].label))
                at = i + 1;
        lines.insert (lines.begin() + (std::ptrdiff_t) at, FileTag { "Description", {} });
    }
    metadataClipId = clipId;
    metadataEditable = editable;
    metadataWindow = std::make_unique<MetadataWindow> (*this, clip.name, lines, editable);
    metadataWindow->setVisible (true);
}

// Drops the window and whatever text it holds; a caller that wants the text must collect it first,
// as commitMetadata does.
void MainComponent::closeMetadataWindow()
{
    metadataWindow.reset();
    metadataClipId = {};
}

void MainComponent::commitMetadata (bool report)
{
    // Null when no window is open, for instance when a delayed close arrives after the window has
    // gone.
    auto* window = dynamic_cast<MetadataWindow*> (metadataWindow.get());
    if (window == nullptr)
        return;
    MainHelpers::setSessionInt ("metadataWidth", window->getWidth());
    MainHelpers::setSessionInt ("metadataHeight", window->getHeight());
    bool halfLine = false;
    const auto lines = window->collect (halfLine);
    // Copied before closing, which clears metadataClipId.
    const bool editable = metadataEditable;
    const auto clipId = metadataClipId;
    closeMetadataWindow();
    const int row = clipIndexById (clipId);
    if (! editable || row < 0)
        return;

    // Without a change there is no history step and no save. The half-line hint appears just in
    // this case; otherwise such a line is dropped and the save is reported.
    if (lines == clips[(size_t) row].fileTags)
    {
        if (report && halfLine)
            setStatus ("A metadata line needs both a name and a value.");
        return;
    }
    // While history is being restored, this change must not be recorded as a new step.
    const bool recordStep = ! editHistory.restoringHistory;
    if (recordStep)
    {
        // An edit still pending is closed first, so that it stays a separate step from this one.
        commitPendingClipEdit();
        beginClipEditStep (clips[(size_t) row]);
    }
    auto& clip = clips[(size_t) row];
    const bool wasPlaying = row == playingRow;
    // Playback state is read before the change, and the callback stops the player just when this
    // clip was the one playing.
    MainHelpers::commitMetadataLines (clip, lines, [this, wasPlaying] { if (wasPlaying) stopPlayback(); });
    auto& changed = clips[(size_t) clipIndexById (clipId)];
    if (recordStep)
        commitClipEditStep (changed);
    // With report false the views and the status line are left to the caller, but the list is
    // still saved.
    if (report)
    {
        refreshClipViews();
        refreshWave();
        setStatus ((MainHelpers::hasOwnMetadata (changed.fileTags) ? "Saved metadata for " : "Cleared metadata for ")
                   + changed.name);
    }
    saveClipList();
}

void MainComponent::updateMetadata (const juce::StringArray& ids)
{
    juce::String reopenId;
    bool reopenEditable = false;
    if (metadataWindow != nullptr && ids.contains (metadataClipId))
    {
        // Remembered before closing clears the id, so the window can be rebuilt at the end from
        // the updated lines.
        reopenId = metadataClipId;
        reopenEditable = metadataEditable;
        closeMetadataWindow();
    }

    int examined = 0;
    juce::StringArray changedNames;
    for (const auto& id : ids)
    {
        const int row = clipIndexById (id);
        if (row < 0 || clips[(size_t) row].status == "capturing")
            continue;
        ++examined;
        const auto before = clips[(size_t) row].fileTags;
        const bool recordStep = ! editHistory.restoringHistory;
        if (recordStep)
        {
            // Each clip gets a history step of its own, opened before its lines are touched.
            commitPendingClipEdit();
            beginClipEditStep (clips[(size_t) row]);
        }
        auto& clip = clips[(size_t) row];
        MainHelpers::writeClipInfoLines (clip);
        // Page and URL are set just when the clip knows them, so an empty field does not blank a
        // line already there.
        if (clip.pageTitle.isNotEmpty())
            MainHelpers::setFileTag (clip.fileTags, "Page", clip.pageTitle);
        if (clip.pageUrl.isNotEmpty())
            MainHelpers::setFileTag (clip.fileTags, "URL", clip.pageUrl);
        // Loaded audio gives the real channel count; the stored number serves while there is none,
        // and 0 adds no line.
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
            // Nothing changed, so the step opened above is withdrawn and no empty undo step
            // remains. The id check leaves another clip's pending edit alone.
            editHistory.clipEditPending = false;
        }
    }
    // One refresh and one save serve the whole batch.
    if (! changedNames.isEmpty())
    {
        refreshClipViews();
        saveClipList();
    }
    if (reopenId.isNotEmpty())
        showMetadata (reopenId, reopenEditable);

    // Clips being captured are not counted in examined. With two clips examined and one changed,
    // the message names that one; with none changed, it says the readings are already there.
    if (examined == 0)
        setStatus (ids.size() == 1 ? "That sample is still being captured." : "Those samples are still being captured.");
    else if (changedNames.size() == 1)
        setStatus ("Updated metadata for " + changedNames[0] + ".");
    else if (changedNames.size() > 1)
        setStatus ("Updated metadata for " + juce::String (changedNames.size()) + " clips.");
    else
        setStatus (examined == 1 ? "Metadata already has that reading." : "Metadata already has those readings.");
}
