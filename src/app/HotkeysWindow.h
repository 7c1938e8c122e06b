#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

#include "app/HotkeysHost.h"

// The Hotkeys editor: one row per wave mouse control and per keyboard
// action under group headings. Clicking a row waits for the next key, click
// or wheel step; right-clicking offers the default or no key. Every change
// goes through the main component, which checks, saves and reports it.
class HotkeysPanel : public juce::Component
{
public:
    explicit HotkeysPanel (HotkeysHost& owner);
    ~HotkeysPanel() override;

    struct Entry
    {
        int kind = 0;           // 0 heading, 1 wave row, 2 action row
        int index = -1;         // wave row 0..2 or action 0..14; -1 for a heading
        juce::String text;      // a heading's text
    };

    // The list area; entry i is 32 px tall from y = 32 i.
    class Rows : public juce::Component
    {
    public:
        explicit Rows (HotkeysPanel& panelToUse) : panel (panelToUse) {}
        ~Rows() override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;

    private:
        HotkeysPanel& panel;
    };

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void showRowMenu (const Entry& entry);
    // The entry under a y in the rows area, -1 for none or a heading.
    int entryAt (int y) const;
    void endCapture();
    // The prompt painted above the list.
    juce::String promptText() const;
    void repaintAll();

    HotkeysHost& owner;
    Rows rows { *this };
    juce::Viewport viewport;
    juce::TextButton resetButton { "Reset all" };
    std::vector<Entry> entries;
    int keyCaptureAction = -1, mouseCaptureRow = -1, hoverEntry = -1;
    // The last row menu (tests pick its items).
    juce::PopupMenu lastMenu;

private:
    void rowMenuChosen (const Entry& entry, int result);
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotkeysPanel)
};

class HotkeysWindow : public juce::DocumentWindow
{
public:
    HotkeysWindow (HotkeysHost& owner, HotkeysPanel* panel, juce::LookAndFeel* look);
    ~HotkeysWindow() override;
    bool keyPressed (const juce::KeyPress&) override;
    void closeButtonPressed() override;

private:
    HotkeysHost& owner;
};
