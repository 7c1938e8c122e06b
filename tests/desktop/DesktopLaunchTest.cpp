#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include "desktop/DesktopLaunch.h"
#include "support/AppProcess.h"

#include <unistd.h>

namespace
{
    void pumpFor (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

// What the launcher reports, and that no child is left a zombie: one that
// ends at once with its code, one that is still running when the settle
// time is up (reported as handed over, reaped when it ends), one whose
// output is read, and a program that is not there.
TEST (DesktopLaunch, ReportsOutcomesAndReapsEveryChild)
{
    struct Case { juce::StringArray args; int settleMs; bool capture; bool ended; int code; juce::String output; };
    const Case cases[] = {
        { { "sh", "-c", "exit 3" }, 2000, false, true, 3, {} },
        { { "sh", "-c", "exit 0" }, -1, false, true, 0, {} },
        { { "sh", "-c", "sleep 0.6" }, 100, false, false, -1, {} },
        { { "sh", "-c", "printf '/a/b\\n/c d/e\\n'" }, -1, true, true, 0, "/a/b\n/c d/e\n" },
    };
    for (const auto& c : cases)
    {
        DesktopLaunch::Outcome seen;
        int calls = 0;
        auto child = DesktopLaunch::start (c.args, c.settleMs, c.capture, [&] (const DesktopLaunch::Outcome& o) { seen = o; ++calls; });
        ASSERT_NE (child, nullptr);
        while (calls == 0 && testlimit::remainingMs() > 0)
            pumpFor (10);
        EXPECT_EQ (calls, 1) << c.args.joinIntoString (" ");
        EXPECT_EQ (seen.ended, c.ended) << c.args.joinIntoString (" ");
        EXPECT_EQ (seen.exitCode, c.code) << c.args.joinIntoString (" ");
        EXPECT_EQ (seen.output, c.output) << c.args.joinIntoString (" ");
    }
    EXPECT_EQ (DesktopLaunch::start ({ "orvex-no-such-program" }, -1, false, nullptr), nullptr);

    // The handed-over child ends later and is reaped all the same; a stopped
    // one never reports.
    int late = 0;
    auto stopped = DesktopLaunch::start ({ "sleep", "30" }, -1, false, [&] (const DesktopLaunch::Outcome&) { ++late; });
    ASSERT_NE (stopped, nullptr);
    stopped->stop();
    pumpFor (1200);
    EXPECT_EQ (late, 0);
    EXPECT_TRUE (apptest::zombieChildren().isEmpty()) << apptest::zombieChildren().joinIntoString (", ");
}

// The environment pairs reach the child in place of the program's own.
TEST (DesktopLaunch, PassesEnvironment)
{
    juce::StringPairArray environment (false);
    environment.set ("ORVEX_LAUNCH_TEST", "yes");
    environment.set ("HOME", "/nowhere");
    juce::String output;
    auto child = DesktopLaunch::start ({ "sh", "-c", "printf '%s %s' \"$ORVEX_LAUNCH_TEST\" \"$HOME\"" }, -1, true,
                                       [&] (const DesktopLaunch::Outcome& o) { output = o.output; }, environment);
    ASSERT_NE (child, nullptr);
    while (output.isEmpty() && testlimit::remainingMs() > 0)
        pumpFor (10);
    EXPECT_EQ (output, "yes /nowhere");
}

// The file manager's URI of a file, against Python's percent-encoding of the
// same path (only letters, digits and "/-_.~" stay as they are).
TEST (DesktopLaunch, FileUriEscapesEveryByteOutsideTheUnreservedSet)
{
    const juce::String paths[] = {
        "/plain/Take_1-a.b~c.wav",
        "/with space/and%percent/#hash?q=1&x;y",
        juce::String::fromUTF8 ("/caf\xc3\xa9/\xe2\x99\xab song's (1) [x] {y} +,=@!$*.wav"),
    };
    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        juce::ChildProcess python;
        ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-c",
                                                       "import sys, urllib.parse; print('file://' + urllib.parse.quote(sys.argv[1], safe='/'), end='')",
                                                       path }));
        const auto expected = python.readAllProcessOutput();
        ASSERT_TRUE (python.waitForProcessToFinish (testlimit::remainingMs()));
        ASSERT_EQ (python.getExitCode(), 0u);
        EXPECT_TRUE (expected.startsWith ("file:///"));
        EXPECT_EQ (DesktopLaunch::fileUri (juce::File (path)), expected);
    }
}
