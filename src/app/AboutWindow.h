#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// Opens a web address in the system browser (xdg-open); false when it could
// not be started.
bool openWebAddress (const juce::String& address);

// The About window's content: the program's name, version and maker, one
// line about it and a link to the maker's site. Escape asks to close.
class AboutPanel : public juce::Component
{
public:
    class SiteLink : public juce::Component
    {
    public:
        SiteLink();
        ~SiteLink() override = default;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        bool isHovered() const noexcept { return hovered; }

    private:
        bool hovered = false;
    };

    AboutPanel();
    ~AboutPanel() override = default;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    SiteLink& getSiteLink() noexcept { return siteLink; }

    std::function<void()> onClose;

private:
    SiteLink siteLink;
};

// The small window around the About panel, with JUCE's own title bar and a
// close button. Closing is posted to the message queue and done by onClose
// while the owner still lives (the window is never deleted from inside its
// own handler).
class AboutWindow : public juce::DocumentWindow
{
public:
    AboutWindow (juce::Component& owner, AboutPanel* panel, juce::LookAndFeel& look, std::function<void()> onClose);
    ~AboutWindow() override = default;
    bool keyPressed (const juce::KeyPress&) override;
    void closeButtonPressed() override;

private:
    juce::Component::SafePointer<juce::Component> main;
    std::function<void()> onClose;
};
