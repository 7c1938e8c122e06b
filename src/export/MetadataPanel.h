#pragma once

#include "clips/FileTag.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <vector>


// One clip's metadata lines: editable rows of a name and a value field with
// an Add mark, or read-only lines. The window around it takes the edits into
// the clip when it closes.
class MetadataPanel : public juce::Component
{
public:
    static constexpr int maxRows = 40, maxName = 48, maxValue = 2000;

    MetadataPanel (juce::String clipId, const juce::String& clipName, const std::vector<FileTag>& lines, bool editable);
    ~MetadataPanel() override;

    // A plus or a cross drawn from two lines.
    class Mark : public juce::Button
    {
    public:
        Mark (const juce::String& name, bool plus);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        const bool plus;
    };
    using AddMark = Mark;

    class Row : public juce::Component
    {
    public:
        using RemoveMark = Mark;
        Row (MetadataPanel& panel, const juce::String& name, const juce::String& value);
        void prepare (juce::TextEditor& field, const juce::String& text, int maxLength);
        void resized() override;
        // The height the row needs at a width.
        int heightFor (int width) const;

        juce::TextEditor nameField, valueField;
        RemoveMark removeMark { "x", false };

        // The value's text: the field's, or the one it takes at its first
        // layout.
        juce::String valueText() const;

    private:
        MetadataPanel& panel;
        // A long value wrapped at no width costs a layout per character, so
        // the field takes its text once it has its width.
        juce::String pendingValue;
        bool valuePending = false;
        // The last measured height, kept while the text and width stay.
        mutable juce::String measuredText;
        mutable int measuredWidth = -1, measuredHeight = 0;
    };

    class ViewLine : public juce::Component
    {
    public:
        ViewLine (const juce::String& label, const juce::String& value);
        void paint (juce::Graphics&) override;
        int heightFor (int width) const;
        const juce::String label, value;
    };

    class List : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000)); }
    };

    void paint (juce::Graphics&) override;
    void resized() override;

    // The wrapped height of a text at 13.5 px in a width (a space when
    // empty), as a text layout of it is high.
    static int textHeight (const juce::String& text, int width);

    void addRow (const juce::String& name, const juce::String& value, bool focus);
    void removeRow (Row* row);
    void layoutRows (bool scrollToAdd);
    // The rows' lines: cleaned, cut to 48 and 2000 characters, whole lines
    // only, at most 40.
    FileTagList collectLines() const;
    // Some row has a value without a name, or a name without a value
    // (an empty "Description" does not count).
    bool hasHalfLine() const;

    const juce::String clipId;
    const bool editable;
    juce::Label title, hint;
    AddMark addMark { "Add", true };
    juce::Viewport viewport;
    List list;
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<std::unique_ptr<ViewLine>> viewLines;
    std::function<void()> onClose;

private:
    bool layingOut = false, building = true;
    JUCE_DECLARE_WEAK_REFERENCEABLE (MetadataPanel)
    JUCE_DECLARE_NON_COPYABLE (MetadataPanel)
};

class MetadataWindow : public juce::DocumentWindow
{
public:
    // onClose commits the edits and closes (posted, while owner lives).
    MetadataWindow (juce::Component& owner, MetadataPanel* panel, juce::LookAndFeel* look, std::function<void()> onClose);
    ~MetadataWindow() override;
    bool keyPressed (const juce::KeyPress&) override;
    void closeButtonPressed() override;
    MetadataPanel& getPanel() { return *panel; }

private:
    juce::Component& owner;
    std::function<void()> onClose;
    MetadataPanel* panel;
};
