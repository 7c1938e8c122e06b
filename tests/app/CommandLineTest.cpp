/*
 * Checks command-line handling at two levels. The first tests call the CommandLine functions in
 * process and compare the chosen action, the unknown arguments and the exact texts. The later ones
 * launch the real program through apptest::RealApp and look at its output, exit code, log folder
 * and window. The version number is spelled out in the expected texts at both levels, so a version
 * change has to be made in each of them.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include <csignal>

#include "app/CommandLine.h"
#include "support/AppProcess.h"
#include "support/PrivateDesktop.h"

using apptest::waitFor;

TEST (CommandLine, ReadsHelpVersionAndUnknownArguments)
{
    using A = CommandLine::Action;
    struct Case { juce::StringArray args; A action; juce::StringArray unknown; };
    // Matching is case-sensitive, so "--Help" counts as unknown and the action stays run. An
    // unknown argument does not end the reading: "--bogus" is collected and the "--help" after it
    // still decides the action.
    const Case cases[] = {
        { {}, A::run, {} },
        { { "--help" }, A::help, {} },
        { { "-h" }, A::help, {} },
        { { "--version" }, A::version, {} },
        { { "--version", "--help" }, A::version, {} },
        { { "--bogus", "--help" }, A::help, { "--bogus" } },
        { { "song.ovx", "--type=renderer" }, A::run, { "song.ovx", "--type=renderer" } },
        { { "--Help" }, A::run, { "--Help" } },
    };
    for (const auto& c : cases)
    {
        const auto r = CommandLine::read (c.args);
        EXPECT_EQ (r.action, c.action) << c.args.joinIntoString (" ");
        EXPECT_EQ (r.unknown, c.unknown) << c.args.joinIntoString (" ");
    }
    EXPECT_TRUE (CommandLine::usageText().startsWith ("Usage: Orvex [--help] [--version]\n"));
    EXPECT_EQ (CommandLine::versionText(), "Orvex 1.1.21");
}

TEST (CommandLine, NamesTheMissingDisplay)
{
    // The attempt to open a display is passed in as a callable, so both outcomes are tested
    // without an X server. An empty result means there is no problem.
    const auto opens = [] { return true; };
    const auto fails = [] { return false; };
    EXPECT_EQ (CommandLine::displayProblem ({}, {}, opens),
               "Orvex needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set.");
    EXPECT_EQ (CommandLine::displayProblem (":0", {}, opens), "");
    EXPECT_EQ (CommandLine::displayProblem (":9", {}, fails), "Orvex could not open the display :9.");
    // A Wayland display alone is not enough: with DISPLAY empty the message asks for an X display.
    EXPECT_EQ (CommandLine::displayProblem ({}, "wayland-0", fails), "Orvex needs an X display: DISPLAY is not set.");
}

// The real program: --help and --version print and end without a window
// (and without a running marker); with no display it says so in one line.
TEST (CommandLine, RealProgramPrintsAndExits)
{
    apptest::RealApp app;
    struct Case { juce::StringArray command; int code; juce::String out; };
    const auto program = app.program.getFullPathName();
    const auto home = "HOME=" + app.home.getFullPathName();
    // env gives each run the test's own HOME, and -u removes display variables inherited from the
    // test runner. The last case also fixes the order of the output: the ignored argument is named
    // before the display error.
    const Case cases[] = {
        { { "env", home, program, "--help" }, 0, CommandLine::usageText() },
        { { "env", home, program, "--version" }, 0, "Orvex 1.1.21\n" },
        { { "env", home, program, "--bogus", "--version" }, 0, "Orvex 1.1.21\n" },
        { { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", home, program },
          1, "Orvex needs a graphical display: DISPLAY or WAYLAND_DISPLAY is not set.\n" },
        { { "env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:7999", home, program, "--bogus" },
          1, "Orvex: ignoring the unknown argument \"--bogus\"\nOrvex could not open the display :7999.\n" },
    };
    for (const auto& c : cases)
    {
        juce::ChildProcess p;
        ASSERT_TRUE (p.start (c.command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        // Reading to the end comes before the wait, so a child cannot stall on a full pipe. Both
        // streams arrive in this one text.
        const auto out = p.readAllProcessOutput();
        ASSERT_TRUE (p.waitForProcessToFinish (testlimit::remainingMs())) << c.command.joinIntoString (" ");
        EXPECT_EQ ((int) p.getExitCode(), c.code) << c.command.joinIntoString (" ");
        EXPECT_EQ (out, c.out) << c.command.joinIntoString (" ");
    }
    // Checked after all five runs, so the two that fail for lack of a display must leave no marker
    // or log either.
    EXPECT_TRUE (app.logs.findChildFiles (juce::File::findFiles, false, "running-*.txt").isEmpty());
    EXPECT_FALSE (app.logs.getChildFile ("Orvex.log").exists());
}

// An unknown argument is named on standard error and the window opens anyway.
TEST (CommandLine, UnknownArgumentIsNamedAndIgnored)
{
    if (! apptest::PrivateDesktop::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl and xwininfo";
    apptest::PrivateDesktop desktop;
    ASSERT_TRUE (desktop.ok()) << desktop.failure;
    apptest::RealApp app;
    // "two words" is a single list element and must reach the program as one argument, which gives
    // one message line rather than two.
    ASSERT_TRUE (app.start ({ "--bogus", "two words" }, { "DISPLAY=" + desktop.display }));
    ASSERT_TRUE (app.waitForPid());
    EXPECT_TRUE (waitFor ([&] { return desktop.x ({ "wmctrl", "-l" }).contains ("Orvex v1.1.21"); }, testlimit::remainingMs()));
    EXPECT_TRUE (app.errors.loadFileAsString().contains ("Orvex: ignoring the unknown argument \"--bogus\"\n"
                                                         "Orvex: ignoring the unknown argument \"two words\"\n"));
    ::kill (app.pid.getIntValue(), SIGINT);
    EXPECT_TRUE (app.process.waitForProcessToFinish (testlimit::remainingMs()));
    EXPECT_TRUE (app.endedCleanly());
}
