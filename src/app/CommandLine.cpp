/*
 * Decides, before the application starts, whether the process prints something and ends or goes
 * on. handle() sorts the arguments with read(), answers a help or version request on `out`, and
 * otherwise reports unknown arguments and a display problem on `err`. The display is tested last,
 * so help and version work without one.
 */
#include "app/CommandLine.h"
#include "app/OrvexApplication.h"
#include "desktop/OwnDisplay.h"

#include <cstdlib>

namespace CommandLine
{
    Reading read (const juce::StringArray& arguments)
    {
        Reading reading;
        for (const auto& argument : arguments)
        {
            // With "--version --help" the first argument sets the action. The second then fails
            // the first two tests and also the last one, so it is dropped without being listed as
            // unknown.
            if (reading.action == Action::run && (argument == "--help" || argument == "-h"))
                reading.action = Action::help;
            else if (reading.action == Action::run && argument == "--version")
                reading.action = Action::version;
            else if (argument != "--help" && argument != "-h" && argument != "--version")
                reading.unknown.add (argument);
        }
        return reading;
    }

    juce::String usageText()
    {
        return "Usage: Orvex [--help] [--version]\n"
               "A music workstation built around a web browser: sample what pages play,\n"
               "then edit, play, record, master and export it.\n"
               "\n"
               "  --help     show this text and exit\n"
               "  --version  show the version and exit\n";
    }

    juce::String versionText() { return "Orvex " + orvexVersionText(); }

    juce::String displayProblem (const juce::String& display, const juce::String& wayland,
                                 const std::function<bool()>& canOpen)
    {
        // With both variables empty the display is not tried at all.
        if (display.isEmpty() && wayland.isEmpty())
            return "Orvex needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set.";
        // The attempt is also made when just WAYLAND_DISPLAY is set, and a null `canOpen` counts
        // as a failure. After a failure, `display` decides which message is given.
        if (canOpen && canOpen())
            return {};
        // The window is an X window: a Wayland desktop lends one through XWayland.
        if (display.isEmpty())
            return "Orvex needs an X display: DISPLAY is not set.";
        return "Orvex could not open the display " + display + ".";
    }

    int handle (int argc, const char* const* argv, std::ostream& out, std::ostream& err)
    {
        juce::StringArray arguments;
        for (int i = 1; i < argc; ++i)
            arguments.add (juce::String::fromUTF8 (argv[i]));
        const auto reading = read (arguments);
        if (reading.action == Action::help)
        {
            out << usageText();
            return 0;
        }
        if (reading.action == Action::version)
        {
            out << versionText() << "\n";
            return 0;
        }
        // Unknown arguments are only a warning: they do not change the exit code or stop the
        // start.
        for (const auto& argument : reading.unknown)
            err << "Orvex: ignoring the unknown argument \"" << argument << "\"\n";

        // getenv gives null for an unset variable, so unset and empty both arrive as an empty
        // text.
        const auto variable = [] (const char* name) { const char* v = std::getenv (name); return juce::String::fromUTF8 (v != nullptr ? v : ""); };
        // The connection that checks the display stays open for the run.
        const auto problem = displayProblem (variable ("DISPLAY"), variable ("WAYLAND_DISPLAY"), [] { return OwnDisplay::get() != nullptr; });
        if (problem.isNotEmpty())
        {
            err << problem << "\n";
            return 1;
        }
        return -1;
    }
}
