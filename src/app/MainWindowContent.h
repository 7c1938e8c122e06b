#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// The main window's content, made and asked through these few calls so that
// the application's window does not depend on everything the content holds.
// Content of another kind answers false and ignores the calls. Message thread only.
namespace MainWindowContent
{
    // A new main component.
    std::unique_ptr<juce::Component> create();
    // The point (in the content's coordinates) lies on the caption area
    // that moves the window.
    bool isCaptionArea (juce::Component& content, juce::Point<int> point);
    // The status line's start-up text.
    void showStartupStatus (juce::Component& content);
    // A message on the status line.
    void setStatus (juce::Component& content, const juce::String& text);
    // A notice about this start, held on the status line a while.
    void showStartNotice (juce::Component& content, const juce::String& text);
    // Opens the sound device and prepares the engine (once; the window calls
    // it when its first frame is on screen).
    void startSound (juce::Component& content);
}
