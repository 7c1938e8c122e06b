// The external-tool runner against real child processes, and the parsers of
// tool output.

#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "browser/ToolRunner.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace
{
    // Feeds the whole string in one call, then calls finish(), which hands over a last line that
    // has no line end. The returned lines stand in the order the splitter reported them.
    std::vector<juce::String> splitBytes (const std::string& bytes)
    {
        std::vector<juce::String> lines;
        ToolLineSplitter splitter ([&] (const juce::String& l) { lines.push_back (l); });
        splitter.feed (bytes.data(), bytes.size());
        splitter.finish();
        return lines;
    }

    struct Run
    {
        bool ended = false;
        int code = -1;
        juce::String output;
        std::vector<juce::String> lines;
        double ms = 0;
    };

    // Starts the script, then blocks in runToolProcess until the shell ends, the limit passes or a
    // cancel is heard. Meanwhile `during` works on a side thread, which is how a test can raise a
    // cancel in the middle of a run. A failed start is only recorded, as a function that returns a
    // value cannot use ASSERT.
    Run runShell (const juce::String& script, juce::int64 limitMs, std::function<void()> during = {})
    {
        Run r;
        ToolProcess p;
        EXPECT_TRUE (p.start ({ "/bin/sh", "-c", script }));
        std::thread side;
        if (during)
            side = std::thread (during);
        const auto t0 = std::chrono::steady_clock::now();
        r.ended = runToolProcess (p, limitMs, [&] (const juce::String& l) { r.lines.push_back (l); }, r.output);
        r.ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
        // A std::thread that is destroyed while still joinable ends the whole program, so the side
        // thread is joined before its object goes.
        if (side.joinable())
            side.join();
        r.code = p.exitCode();
        return r;
    }

    // A sleep length no other process on the machine uses.
    juce::String uniqueSleep()
    {
        // The process id and a number from 1000 to 9999 become the decimals: id 4321 and 5678 give
        // "600.43215678". The sleep stays close to 600 s, while its text is distinct enough to
        // search for.
        return "600." + juce::String ((int) ::getpid()) + juce::String (juce::Random::getSystemRandom().nextInt (9000) + 1000);
    }

    // pgrep exits with 0 on a match and 1 on none; -f compares whole command lines, so a surviving
    // shell whose script holds this sleep counts as well.
    bool sleepRunning (const juce::String& length)
    {
        int code = 1;
        // "[s]leep" keeps the shell running pgrep from matching itself.
        TestTools::shell ("pgrep -f '[s]leep " + length + "' >/dev/null", &code);
        return code == 0;
    }
}

TEST (ToolRunnerLines, LineRulesCodesAndBadBytes)
{
    // The second \r ends an empty line, and empty lines are dropped, so two lines remain instead
    // of three.
    EXPECT_EQ (splitBytes ("abc\r\rdef\n"), (std::vector<juce::String> { "abc", "def" }));
    EXPECT_EQ (splitBytes ("\x1b[0;31mERROR\x1b[0m: bad\n"), (std::vector<juce::String> { "ERROR: bad" }));
    // An escape code cut off by the end of the output is dropped, and the text before it still
    // comes out through finish().
    EXPECT_EQ (splitBytes ("keep\x1b[3"), (std::vector<juce::String> { "keep" }));
    EXPECT_EQ (splitBytes ("  \r\n \n"), (std::vector<juce::String> {}));

    // The 2000 characters past the 8000 limit are thrown away up to the line end. They must not
    // come out as a line of their own, which is why the count is 2.
    const auto longLine = splitBytes (std::string (10000, 'x') + "\nnext");
    ASSERT_EQ (longLine.size(), 2u);
    EXPECT_EQ (longLine[0].length(), 8000);
    EXPECT_EQ (longLine[1], "next");

    // Invalid UTF-8 and NUL bytes: the line survives, readable.
    const auto bad = splitBytes (std::string ("a\xff\xc3") + std::string (1, '\0') + "b\xe2\x82\xac\n");
    // 0xff never occurs in UTF-8, and 0xc3 opens a two-byte character that the NUL does not
    // continue. The euro sign after them is valid and must come through whole.
    ASSERT_EQ (bad.size(), 1u);
    EXPECT_TRUE (bad[0].startsWithChar ('a'));
    EXPECT_TRUE (bad[0].endsWith (juce::String::fromUTF8 ("b\xe2\x82\xac")));
    EXPECT_FALSE (bad[0].containsChar (0));
}

TEST (ToolRunnerLines, LastMessageAndProgressParsers)
{
    // Searching from the end, blank lines and lines with a bracketed tag are passed over, which
    // leaves the error line.
    EXPECT_EQ (lastToolMessage ("[info] x\nERROR: no video\n[download] 5%\n\n"), "ERROR: no video");
    EXPECT_EQ (lastToolMessage ("[info] only\n"), "");
    EXPECT_EQ (lastToolMessage (juce::String::repeatedString ("y", 300)).length(), 180);

    // A percent and total of -1 stand for a line that is not download progress.
    struct Case { const char* line; double percent; double total; };
    const Case cases[] = {
        { "[download] 100% of 3.5MiB in 00:01", 100, 3670016 },
        { "[download]  12.0% of ~ 1.20GiB at 3MiB/s", 12, 1.2 * 1073741824.0 },
        { "[download]  40.5% of  313.31KiB at 6.86MiB/s ETA 00:00", 40.5, 313.31 * 1024 },
        { "[download] Destination: x.webm", -1, -1 },
        { "[download] 150% of 1MiB", -1, -1 },
        { "[info] 50% of 1MiB", -1, -1 },
        { "[download] % of 1MiB", -1, -1 },
    };
    for (const auto& c : cases)
    {
        // Starts at 0 so that the expected -1 proves the parser sets the total on refused lines
        // too.
        double total = 0;
        EXPECT_DOUBLE_EQ (parseDownloadPercent (c.line, total), c.percent) << c.line;
        // One byte of slack covers sizes that are no whole number of bytes, such as 1.2 GiB, which
        // is 1288490188.8.
        EXPECT_NEAR (total, c.total, 1.0) << c.line;
    }

    // Units count in steps of 1024 however they are written: "1.5mb" is 1.5 * 1048576 = 1572864.
    // An unknown unit, a missing leading digit, an empty text and a size of zero all give -1.
    const std::pair<const char*, double> sizes[] = { { "512", 512 }, { "2KiB", 2048 }, { "1.5mb", 1572864 }, { "1TB", 1099511627776.0 },
                                                     { "5PiB", -1 }, { ".5MiB", -1 }, { "", -1 }, { "0KiB", -1 }, { "MiB", -1 } };
    for (const auto& [text, bytes] : sizes)
        EXPECT_DOUBLE_EQ (parseByteSize (text), bytes) << text;
}

TEST (ToolRunnerProcess, ReadsLinesAndExitCode)
{
    // Error output shares the pipe with normal output, so "err" keeps its place between the
    // others. "tail" has no line end and appears only because the rest is flushed when the tool
    // ends.
    const auto r = runShell ("printf 'one\\rtwo\\n'; echo err >&2; printf 'tail'; exit 3", 10000);
    EXPECT_TRUE (r.ended);
    EXPECT_EQ (r.code, 3);
    EXPECT_EQ (r.lines, (std::vector<juce::String> { "one", "two", "err", "tail" }));
    EXPECT_EQ (r.output, "one\ntwo\nerr\ntail\n");

    // No stray descriptor of ours reaches the child: only 0, 1 and 2 are open.
    const auto fds = runShell ("ls /proc/self/fd | sort -n | tr '\\n' ' '", 10000);
    // tr leaves a blank after the last number; the expected text has none because line ends are
    // trimmed.
    EXPECT_EQ (fds.lines, (std::vector<juce::String> { "0 1 2 3" })) << "3 is ls's own directory handle";

    // A program that cannot be run is reported by start() itself, not by a later exit code.
    ToolProcess missing;
    EXPECT_FALSE (missing.start ({ "/nonexistent/tool", "x" }));
    EXPECT_FALSE (missing.start ({ "relative-name" }));
}

TEST (ToolRunnerProcess, EndedToolWithStrayChildDoesNotHang)
{
    const auto length = uniqueSleep();
    // The limit is the test's own: a runner that waits for the stray child
    // (600 s) reaches it, one that does not ends as the shell does.
    const auto r = runShell ("sleep " + length + " & echo started", testlimit::remainingMs());
    // The background sleep inherits the pipe and keeps it open, so the run has to go by the end of
    // the shell, not by the end of the output.
    EXPECT_TRUE (r.ended);
    EXPECT_EQ (r.lines, (std::vector<juce::String> { "started" }));
    EXPECT_FALSE (sleepRunning (length));
}

TEST (ToolRunnerProcess, LimitAndCancelKillTheWholeGroup)
{
    for (const bool useCancel : { false, true })
    {
        const auto length = uniqueSleep();
        std::function<void()> during;
        // The pause lets the run get under way first, so that the counter changes while it is
        // being watched.
        if (useCancel)
            during = [] { std::this_thread::sleep_for (std::chrono::milliseconds (300)); ++cancelGeneration; };
        // A cancel is heard before the run's own limit (the test's); how soon
        // after the limit or the cancel the run ends is measured by
        // bench/tool_runner_bench.
        const juce::int64 limit = useCancel ? testlimit::remainingMs() : 1;
        // Killing the shell alone would leave the background sleep alive. Both sleeps share one
        // length, so a single search finds either.
        const auto r = runShell ("sleep " + length + " & sleep " + length, limit, during);
        EXPECT_FALSE (r.ended) << useCancel;
        // `ended` is false after a time-out as well; only the time taken shows that the cancel
        // stopped the run.
        if (useCancel)
            EXPECT_LT (r.ms, (double) limit) << "the cancel was not heard";
        EXPECT_FALSE (sleepRunning (length)) << useCancel;
    }
}

TEST (ToolRunnerProcess, ToolFloodingThePipeStillStops)
{
    // A tool writing faster than its output is taken never leaves the pipe
    // empty (here the taker is slowed): the limit and the cancel counter
    // must still be heard, with raw bytes (the video import's way) and lines.
    for (const bool rawBytes : { false, true })
        for (const bool useCancel : { false, true })
        {
            ToolProcess p;
            // The mode given to start() goes with the function that reads below:
            // runToolProcessBytes for raw bytes, runToolProcess for lines.
            ASSERT_TRUE (p.start ({ "/bin/cat", "/dev/zero" }, rawBytes));
            std::thread side;
            if (useCancel)
                side = std::thread ([] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); ++cancelGeneration; });
            const auto t0 = std::chrono::steady_clock::now();
            juce::String output;
            const juce::int64 limit = useCancel ? testlimit::remainingMs() : 200;
            const bool ended = rawBytes ? runToolProcessBytes (p, limit, [] (const char*, size_t)
                                          {
                                              std::this_thread::sleep_for (std::chrono::milliseconds (2));
                                              return true;
                                          })
                                        : runToolProcess (p, limit, {}, output);
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
            if (side.joinable())
                side.join();
            EXPECT_FALSE (ended) << rawBytes << useCancel;
            if (useCancel)
                EXPECT_LT (ms, (double) limit) << "the cancel was not heard; " << rawBytes;
            EXPECT_TRUE (output.isEmpty()) << "NUL bytes make no line";
        }
}

TEST (ToolRunnerProcess, EndlessLineKeepsMemoryBounded)
{
    // The bare echo supplies the only line end after 30 million letters, so everything past the
    // first 8000 has to be dropped while it streams in. "done" shows that reading picks up again
    // afterwards.
    const auto r = runShell ("head -c 30000000 /dev/zero | tr '\\0' a; echo; echo done", 60000);
    EXPECT_TRUE (r.ended);
    ASSERT_EQ (r.lines.size(), 2u);
    EXPECT_EQ (r.lines[0].length(), 8000);
    EXPECT_EQ (r.lines[1], "done");
}

TEST (ToolRunnerTools, MissingToolsAreNamed)
{
    TempFolder bin;
    const char* old = std::getenv ("PATH");
    // Copied because setenv may invalidate the pointer getenv returned; a null pointer must not
    // reach std::string.
    const std::string saved = old != nullptr ? old : "";
    ::setenv ("PATH", bin.folder.getFullPathName().toRawUTF8(), 1);
    // With both tools absent the fetch tool is named, so it is checked before the audio tool.
    EXPECT_EQ (FetchTools::ensureFetchTools(), "The fetch tool is missing. Install the yt-dlp package.");
    (bin / "yt-dlp").replaceWithText ("#!/bin/sh\n");
    EXPECT_EQ (FetchTools::ensureFetchTools(), "The fetch tool is missing. Install the yt-dlp package.") << "not executable";
    (bin / "yt-dlp").setExecutePermission (true);
    // An empty script with execute permission is enough to pass the first check, which moves the
    // message on to ffmpeg.
    EXPECT_EQ (FetchTools::ensureFetchTools(), "The audio tool is missing. Install the ffmpeg package.");
    ::setenv ("PATH", saved.c_str(), 1);
    // Needs yt-dlp and ffmpeg installed on the machine that runs the tests.
    EXPECT_EQ (FetchTools::ensureFetchTools(), "");
}
