#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>

// What the program makes of its own command line, before any window opens.
// Chromium's helper switches are looked at first, by the browser bridge.
namespace CommandLine
{
    enum class Action { run, help, version };

    struct Reading
    {
        Action action = Action::run;
        juce::StringArray unknown; // arguments that mean nothing here, in order
    };

    // The arguments after the program's name. "--help" or "-h" asks for the
    // usage and "--version" for the version; the first of them counts.
    Reading read (const juce::StringArray& arguments);

    juce::String usageText();   // several lines, each ended by a line feed
    juce::String versionText(); // "Orvex " and the version, no line feed

    // The one line that explains why no window can open, or "" when the
    // display is there. `display` and `wayland` are the values of DISPLAY
    // and WAYLAND_DISPLAY; `canOpen` tries to open the X display.
    juce::String displayProblem (const juce::String& display, const juce::String& wayland,
                                 const std::function<bool()>& canOpen);

    // Everything the entry does before the application starts: prints the
    // usage, the version, the unknown arguments or the display problem.
    // Returns the exit code when the process must end now, -1 to go on.
    int handle (int argc, const char* const* argv, std::ostream& out, std::ostream& err);
}
