#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The widgets of the browser bar: the address field, the find field, the
// product wordmark, and the start panel that can cover the page area.

// The address field: after the editor's own focus-lost handling it goes
// back to the start of its text, then calls afterFocusLost.
class AddressField : public juce::TextEditor
{
public:
    AddressField();
    std::function<void()> afterFocusLost;
    void focusLost (FocusChangeType) override;
};

// The find field: isFindKey is asked first about every key (true selects
// the field's text and uses the key up); Escape closes, Return finds
// forwards and Shift+Return backwards.
class FindField : public juce::TextEditor
{
public:
    FindField();
    std::function<void()> onFindNext, onFindPrevious, onFindClose;
    std::function<bool (const juce::KeyPress&)> isFindKey;
    bool keyPressed (const juce::KeyPress&) override;
};

// The product name as a clickable label: white under the mouse, a plain
// left click (not a drag, not a pop-up-menu click) calls onClick. A text
// with line breaks is drawn as equal bands, one line each.
class Wordmark : public juce::Label
{
public:
    static constexpr juce::uint32 restColour = 0xffe7e9ea;
    static constexpr juce::uint32 hoverColour = 0xffffffff;

    Wordmark();
    std::function<void()> onClick;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

// The start panel: black, a vertical scroll bar only, around a body that
// shows the product name, the version label and one line of text.
class HomePanel : public juce::Component
{
public:
    // The body lays its content out for a width; its content height is the
    // height that content needs (0 for a width of 0 or less).
    class Body : public juce::Component
    {
    public:
        explicit Body (juce::String versionText);
        int contentHeight (int width) const;
        // The left and top margin for a width: 18 below 480 pixels, else 32.
        static int margin (int width) { return width < 480 ? 18 : 32; }
        void paint (juce::Graphics&) override;

    private:
        struct Blocks
        {
            int margin = 0, textWidth = 0, nameHeight = 0, versionHeight = 0, lineHeight = 0;
        };
        Blocks measure (int width) const;
        juce::String version;
        juce::Font nameFont, versionFont, lineFont;
    };

    static constexpr const char* tagline = "Sounds from the page you are on.";

    explicit HomePanel (const juce::String& versionText);
    void resized() override;
    void paint (juce::Graphics&) override;

    Body body;
    juce::Viewport viewport;
};
