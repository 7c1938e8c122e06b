#pragma once

#include "midi/XyPad.h"
#include "ui/SharedWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The Filter section: the XY pad with the filter's type, slope, character,
// LFO, target, Load clip and record controls and six knobs. Clicks and
// choices apply and store at once (onChange then onCommit); drags of the
// dot or a knob apply every step (onChange) and store once at the end
// (onCommit). Message thread only.
class XyFilterPanel : public juce::Component, public juce::DragAndDropTarget
{
public:
    XyFilterPanel();
    ~XyFilterPanel() override;

    std::function<void()> onChange, onCommit, onRecord;
    std::function<void (const juce::String&)> onPlayClip;
    // Fills clip ids and names for the Load clip menu.
    std::function<void (juce::StringArray&, juce::StringArray&)> getClips;

    XyFilterSettings settings;

    juce::TextButton onOffButton { "Off" };
    juce::TextButton typeButtons[4];
    juce::TextButton poleButtons[4];
    juce::TextButton modelButtons[5];
    juce::TextButton lfoButton { "LFO" };
    juce::ComboBox shapeBox;
    juce::TextButton syncButton { "Sync" };
    juce::ComboBox targetBox;
    juce::TextButton loadClipButton { "Load clip" };
    RecordDot recordDot { "Record" };
    XyFilterPad pad;
    ToolKnob cutoffKnob, resonanceKnob, driveKnob, mixKnob, rateKnob, depthKnob;
    bool refreshing = false;
    bool dropHighlight = false;

    // Sets every control from settings without calling back.
    void refresh();
    // The lit states of the button rows, the shape and the LFO block's opacity.
    void refreshButtons();
    // The Load clip menu (at most 400 clips), opened asynchronously.
    void showClipMenu();
    // The menu's items for the clip names: ids 1, 2, 3 ...
    juce::PopupMenu clipMenu (const juce::StringArray& names);
    // The pad's move: cutoff and resonance follow the dot; a filter that is
    // off is switched on.
    void padMoved (float x, float y);
    // The menu's choice of item id (1-based) among the ids it was given.
    void clipMenuChosen (int result, const juce::StringArray& ids);

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // The rate knob's text for a value: a note value with Sync, else Hz.
    static juce::String rateText (float value, bool sync);
    static juce::String cutoffText (float value);

private:
    void setupKnob (ToolKnob& knob, const juce::String& caption, const juce::String& tooltip, float defaultValue,
                    std::function<juce::String (float)> text);
    void knobsChanged();
    void clicked();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XyFilterPanel)
};
