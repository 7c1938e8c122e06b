#pragma once

#include "ui/MidiMappable.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// The drawable button of the main component's toolbars and of each volume
// dial's speaker. Most show the images set with MainHelpers::setButtonIcon;
// a button may instead carry its own normal and hover images.
class DrawableIconButton : public juce::DrawableButton
{
public:
    explicit DrawableIconButton (const juce::String& name);
    ~DrawableIconButton() override;

    bool framed = false;
    std::unique_ptr<juce::Drawable> normalImage, overImage;

    void setOwnImages (std::unique_ptr<juce::Drawable> normal, std::unique_ptr<juce::Drawable> over);
    juce::Rectangle<float> getImageBounds() const override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// A horizontal volume bar with mute. Either a 4 px bar with a square handle,
// an optional speaker button at the left and the name or percentage at the
// right, or a 6 px bar with round ends and knob that draws its own speaker
// icon at the left. The owner decides what muting does.
class VolumeDial : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    explicit VolumeDial (const juce::String& name);
    ~VolumeDial() override;

    std::function<void()> onChange, onDragEnd, onMuteClick;

    // The speaker-bar layout; the speaker button shows only when both are set.
    void setShowsIcon (bool active, bool speaker);
    // The inline-icon layout with its idle colour.
    void setBarLayout (juce::Colour idleColour);
    // Limits to 0..1; a change below 0.0005 is not stored. With notify,
    // onChange is called even then. A value that is not finite is ignored.
    void setValue (double newValue, bool notify);
    void setMuted (bool shouldBeMuted);

    double getValue() const noexcept { return value; }
    bool isMuted() const noexcept { return muted; }
    bool isDragged() const noexcept { return dragged; }
    // A mouse button is down on the dial (the press did not start on the icon).
    bool isPressed() const;
    bool hasInlineIcon() const noexcept { return inlineIcon; }
    DrawableIconButton& getSpeakerButton() noexcept { return speaker; }
    // The icon name and muted state the speaker button last got.
    juce::String getSpeakerIconName() const { return speakerIconName; }
    // The inline icon drawn last: its name followed by its colour.
    juce::String getInlineIconKey() const { return inlineIconKey; }

    // The icon that shows a level: mute at or below 0.001, then very low,
    // low and max.
    static juce::String levelIconName (double level, bool isMuted);

    juce::Rectangle<float> barArea() const;
    juce::Rectangle<float> iconBox() const;
    bool isInIconClickArea (juce::Point<float> p) const;

    float getNormalisedValue() const override;
    void beginGesture() override;
    void setNormalisedValue (float x) override;
    void endGesture() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void refreshIcon();
    void updateCursor (juce::Point<float> p);
    void paintSpeakerBar (juce::Graphics&);
    void paintInlineBar (juce::Graphics&);

    juce::String name;
    double value = 1.0, dragStartValue = 1.0;
    bool muted = false, dragged = false, speakerShown = false;
    juce::String speakerIconName;
    bool speakerIconMuted = false;
    DrawableIconButton speaker { "Volume" };
    bool inlineIcon = false, pressedInIcon = false, pressed = false;
    juce::Colour colour { 0xff9197a1 };
    juce::String inlineIconKey;
    std::unique_ptr<juce::Drawable> inlineDrawable;
    juce::MouseCursor handCursor;
};

// The tap-tempo button: tells a plain click from a pop-up-menu click.
class TapButton : public juce::TextButton
{
public:
    TapButton();

    std::function<void (bool popupClick)> onTap;
    bool popupClick = false;

    void mouseDown (const juce::MouseEvent&) override;
    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
