#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The target chip in an effect panel's header: shows the bus or clip the
// panel edits, offers the targets in a menu on a click and takes a clip
// dragged from the clip list. The routing fills it; it keeps no routing of
// its own. Message thread only.
class ClipChip : public juce::Component,
                                public juce::DragAndDropTarget,
                                public juce::SettableTooltipClient
{
public:
    ClipChip();
    ~ClipChip() override;

    std::function<void (const juce::String&)> onClipDropped;
    std::function<void (const juce::String&)> onTargetChosen;
    std::function<void (const juce::MouseEvent&)> onClickEmpty;

    // Ids ("|" is a separator) with their labels by position, the ticked id,
    // the text shown and whether a fixed target is routed. Repaints.
    void setChoices (const juce::StringArray& ids, const juce::StringArray& labels, const juce::String& current,
                     const juce::String& text, bool routed);

    const juce::String& getText() const noexcept { return text; }
    const juce::StringArray& getChoiceIds() const noexcept { return choiceIds; }
    const juce::StringArray& getChoiceLabels() const noexcept { return choiceLabels; }
    const juce::String& getCurrentChoice() const noexcept { return currentChoice; }
    bool isRouted() const noexcept { return routed; }

    // The menu a click shows: item i + 1 per id, ticked when current.
    juce::PopupMenu buildMenu() const;
    // What the menu's answer does: item r of the copied ids reaches
    // onTargetChosen unless it is a separator or out of range.
    static void menuAnswered (juce::Component::SafePointer<ClipChip> chip, const juce::StringArray& ids, int result);

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::String text;
    juce::StringArray choiceIds;
    juce::StringArray choiceLabels;
    juce::String currentChoice;
    bool routed = false;
};
