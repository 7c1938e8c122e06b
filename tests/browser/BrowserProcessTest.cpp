/*
 * Checks how a real Chromium process is started, which profile folder it gets and how it ends. The
 * evidence comes from the system, through /proc, stat, signals and pgrep, not from the bridge's
 * own reports. Two tests run the browser from the test process and release the browser object
 * before shutting Chromium down. The third uses a separate host program, so that the host can be
 * killed.
 */
#include "support/TestLimit.h"
#include "BrowserTestSupport.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace browsertest;

namespace
{
    juce::StringArray commandLineOf (int pid)
    {
        juce::MemoryBlock raw;
        juce::File ("/proc/" + juce::String (pid) + "/cmdline").loadFileAsData (raw);
        juce::StringArray args;
        const char* p = (const char*) raw.getData();
        // Arguments are stored back to back, each ended by a NUL, so a step is the length plus
        // one: "a" and "bc" start at offsets 0 and 2. A process that is gone gives no data and an
        // empty list.
        for (size_t i = 0; i < raw.getSize(); i += strlen (p + i) + 1)
            args.add (juce::String::fromUTF8 (p + i));
        return args;
    }

    // Signal 0 delivers nothing and only tests that the pid exists. The pid > 0 check matters
    // because zero and negative values address process groups.
    bool isAlive (int pid) { return pid > 0 && ::kill (pid, 0) == 0; }

    int modeOf (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 0777) : -1;
    }

    // Chromium processes whose command line names the given profile.
    int countChromium (const juce::File& profileRoot)
    {
        juce::ChildProcess pgrep;
        // The "--" ends pgrep's options, and -f matches whole command lines. The path matches as a
        // prefix, so instance folders inside the profile count too.
        if (! pgrep.start (juce::StringArray { "pgrep", "-f", "--", "user-data-dir=" + profileRoot.getFullPathName() }))
            return -1;
        auto lines = juce::StringArray::fromLines (pgrep.readAllProcessOutput().trim());
        lines.removeEmptyStrings();
        return lines.size();
    }

    class BrowserProcess : public BrowserFixture
    {
    };
}

TEST_F (BrowserProcess, OwnsTheProfileAndLeavesNothingBehind)
{
    auto& b = makeBrowser();
    ASSERT_TRUE (pumpUntil ([&] { return b.isPageLoaded(); }));
    const int pid = chromiumChildPid();
    ASSERT_GT (pid, 0);
    const auto profile = folder.getChildFile ("Chromium");
    const auto lock = profile.getChildFile ("owner.pid");
    EXPECT_EQ (lock.loadFileAsString(), juce::String ((int) ::getpid()));
    EXPECT_EQ (modeOf (profile), 0700);

    const auto args = commandLineOf (pid);
    ASSERT_FALSE (args.isEmpty());
    EXPECT_TRUE (args.contains ("--remote-debugging-pipe"));
    EXPECT_TRUE (args.contains ("--headless"));
    EXPECT_TRUE (args.contains ("--user-data-dir=" + profile.getFullPathName()));
    EXPECT_TRUE (args.contains ("--autoplay-policy=no-user-gesture-required"));
    for (auto& a : args)
    {
        // Compared by prefix because the switch may carry a value after "=", which an exact lookup
        // would miss.
        EXPECT_FALSE (a.startsWith ("--remote-debugging-port")) << a;
        EXPECT_FALSE (a.startsWith ("--mute-audio")) << a;
    }

    // A second start in the same process changes nothing.
    EXPECT_TRUE (chromiumInitialise ("x", "y", "z"));

    browser.reset();
    chromiumShutdown();
    EXPECT_FALSE (lock.exists());
    EXPECT_FALSE (isAlive (pid));
    EXPECT_FALSE (chromiumIsReady());
    chromiumDoWork(); // after shutdown: nothing happens
}

TEST_F (BrowserProcess, ALiveOwnerGivesAnInstanceFolder)
{
    // The process that started the tests stays alive throughout: a live owner
    // that is not this process.
    const auto live = juce::String ((int) ::getppid());
    const auto profile = DataFolders::browserProfileFolder();
    // Must be in place before the browser starts, since the choice of profile folder depends on
    // it.
    profile.getChildFile ("owner.pid").replaceWithText (live);

    auto& b = makeBrowser();
    ASSERT_TRUE (pumpUntil ([&] { return b.isPageLoaded(); }));
    const auto instance = profile.getChildFile ("instance-" + juce::String ((int) ::getpid()));
    EXPECT_TRUE (commandLineOf (chromiumChildPid()).contains ("--user-data-dir=" + instance.getFullPathName()));
    EXPECT_EQ (modeOf (instance), 0700);
    browser.reset();
    chromiumShutdown();
    EXPECT_EQ (profile.getChildFile ("owner.pid").loadFileAsString(), live); // not ours: left alone
}

TEST_F (BrowserProcess, AKilledProgramTakesItsBrowserWithIt)
{
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/browser_host");
    ASSERT_TRUE (tool.existsAsFile());
    int out[2];
    ASSERT_EQ (::pipe (out), 0);
    // The child's standard output becomes the pipe. The parent closes its own write end, or the
    // read loop below would never see the end if the host died early.
    const pid_t host = ::fork();
    if (host == 0)
    {
        ::dup2 (out[1], 1);
        ::close (out[0]);
        ::execl (tool.getFullPathName().toRawUTF8(), "browser_host", folder.getFullPathName().toRawUTF8(), (char*) nullptr);
        ::_exit (127);
    }
    ::close (out[1]);
    std::string line;
    char c;
    while (::read (out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close (out[0]);
    ASSERT_EQ (line.rfind ("ready ", 0), 0u) << line;
    // The pid starts after the six characters of "ready ".
    const int child = std::atoi (line.c_str() + 6);
    ASSERT_TRUE (isAlive (child));
    const auto profile = folder.getChildFile ("Chromium");
    EXPECT_GT (countChromium (profile), 0);

    ::kill (host, SIGKILL);
    ::waitpid (host, nullptr, 0);
    // SIGKILL leaves the host no chance to clean up. Its Chromium processes are not children of
    // this test and cannot be waited for, so they are polled until none is left or the test's time
    // runs out.
    while (countChromium (profile) > 0 && testlimit::remainingMs() > 0)
        juce::Thread::sleep (50);
    EXPECT_EQ (countChromium (profile), 0);
}
