#pragma once

#include "ui/MidiMappable.h"
#include "ui/ArcKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// Small widgets and helpers that panels all over the program share. Message
// thread only.

// The bounding box of the text set on one line from the origin, whitespace
// included; callers round its width up.
juce::Rectangle<float> measureText (const juce::Font& font, const juce::String& text);

// An embedded icon by the file name it was made from, recoloured
// ("currentColor" becomes the colour), with empty fills filled when asked.
// Null for a name that is not embedded or an empty icon.
std::unique_ptr<juce::Drawable> loadTickIcon (const juce::String& fileName, juce::Colour colour, bool filled);

// A toggle showing one icon in three shades, with a bubble naming it that
// appears 350 ms after the mouse comes to rest on it.
class IconTick : public juce::Button, public juce::Timer
{
public:
    IconTick (const juce::String& name, const juce::String& iconFile, bool filledWhenOn);
    ~IconTick() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void buttonStateChanged() override;

    // The hover bubble while it is shown.
    juce::Component* getBubble() const noexcept { return bubble.get(); }
    bool isBubblePending() const { return isTimerRunning(); }

    void timerCallback() override;

private:
    std::unique_ptr<juce::Drawable> idleIcon, onIcon, hoverIcon;
    std::unique_ptr<juce::Component> bubble;
};

// A check box with its text at the right.
class TickBox : public juce::Button
{
public:
    explicit TickBox (const juce::String& text) : juce::Button (text) {}
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

struct IconLook;

// A text button that shows only an icon over the look's button face.
class IconButton : public juce::TextButton
{
public:
    IconButton() = default;
    ~IconButton() override;

    // The icon pair for the plain state and for the toggled-on state; an
    // over icon may be null (the normal one shows while hovered).
    void setIcons (std::unique_ptr<juce::Drawable> normal, std::unique_ptr<juce::Drawable> over,
                   std::unique_ptr<juce::Drawable> normalOn = nullptr, std::unique_ptr<juce::Drawable> overOn = nullptr);
    // The four icons from the embedded set in the looks' colours (defined
    // with the loader in mixer/MasterWidgets.cpp); a look whose file is not
    // embedded leaves its icon empty.
    static void setIcons (IconButton& button, const IconLook& off, const IconLook& on, bool filled);
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    std::unique_ptr<juce::Drawable> normal, over, normalOn, overOn;
};

// The vertical-drag knob of the tool panels: 150 px up sweeps the range
// (600 px with Shift), a double click restores the default.
class ToolKnob : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    ToolKnob();
    ~ToolKnob() override;

    KnobHand hand { *this };
    std::function<void (float)> onChange;
    std::function<void()> onDragStart, onDragEnd;
    std::function<juce::String (float)> textFromValue;
    juce::String label;
    float minimum = 0.0f, maximum = 1.0f, interval = 0.0f, defaultValue = 0.0f;
    float value = 0.0f, dragStartValue = 0.0f;
    bool dragged = false, doubleClicked = false;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float getNormalisedValue() const override;
    void beginGesture() override;
    void setNormalisedValue (float x) override;
    void endGesture() override;

    // Snaps to the interval, limits to the range and, when it differs,
    // stores, repaints and calls onChange. A value that is not finite is
    // ignored.
    void setValue (float candidate);
    juce::String valueText() const;
};

// The counter time of the last right click a step grid handled.
extern juce::uint32 gridRightClickMillis;

// A one-item menu at the mouse; the action runs only when the item is chosen
// and the grid still exists. Returns at once.
void showGridMenu (juce::Component& grid, const juce::String& itemText, std::function<void()> action);

// The menu's result handler: runs the action for item 1 while the grid exists.
std::function<void (int)> gridMenuHandler (juce::Component& grid, std::function<void()> action);

// A timer that calls onTick on every tick.
class LiveTicker : public juce::Timer
{
public:
    ~LiveTicker() override { stopTimer(); }
    std::function<void()> onTick;
    void timerCallback() override;
};
