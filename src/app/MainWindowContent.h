#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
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
    // The program is asked to close (the window's close button, a quit
    // signal, the quit key): the content stops its work and calls `quit`
    // once what it must save is saved (`bySignal` for a quit signal's close).
    // False (nothing done) for content of another kind.
    bool requestClose (juce::Component& content, std::function<void()> quit, bool bySignal = false);
    // Opens the sound device and prepares the engine (once; the window calls
    // it when its first frame is on screen).
    void startSound (juce::Component& content);
}
