/*
 * Runs a command-line tool as a child process, turns its output into bytes or decoded lines, and
 * holds the parsers for those lines, the PATH lookup and the work folder helpers.
 * ToolProcess::start() must succeed first; runToolProcessBytes() then reads the pipe until the
 * process ends, the time limit passes, the cancel counter moves or the sink refuses.
 * runToolProcess() puts a ToolLineSplitter on top of that loop. The leader stays unreaped until
 * its group has been killed, because its pid doubles as the group id and could be reused after
 * reaping.
 */
#include "browser/ToolRunner.h"
#include "desktop/ChildSpawn.h"

#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    // Tested with <= before a line is added, so a line still goes in at 1,499,999 characters and
    // none does from 1,500,000 on; the last one taken may pass that mark by its own length.
    constexpr int maxCollectedChars = 1499999;

    // The bytes as text: valid UTF-8 sequences kept, every other byte read
    // as U+FFFD, NUL bytes dropped.
    juce::String decodeToolBytes (const std::string& bytes)
    {
        std::string clean;
        clean.reserve (bytes.size());
        const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
        const size_t n = bytes.size();
        for (size_t i = 0; i < n;)
        {
            const unsigned char c = p[i];
            if (c == 0)
            {
                ++i;
                continue;
            }
            if (c < 0x80)
            {
                clean.push_back ((char) c);
                ++i;
                continue;
            }
            int extra = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
            bool ok = extra > 0;
            if (ok)
            {
                juce::uint32 cp = c & (extra == 1 ? 0x1f : extra == 2 ? 0x0f : 0x07);
                for (int k = 1; k <= extra && ok; ++k)
                {
                    if (i + (size_t) k >= n || (p[i + (size_t) k] & 0xc0) != 0x80)
                        ok = false;
                    else
                        cp = (cp << 6) | (p[i + (size_t) k] & 0x3f);
                }
                // The smallest code point each length may carry: C0 AF would decode to 0x2F, below
                // 0x80, so this overlong form is refused, as are surrogates and values above
                // 0x10FFFF.
                const juce::uint32 least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
                ok = ok && cp >= least && cp <= 0x10ffff && ! (cp >= 0xd800 && cp <= 0xdfff);
            }
            if (ok)
            {
                clean.append (bytes, i, (size_t) extra + 1);
                i += (size_t) extra + 1;
            }
            else
            {
                clean.append ("\xef\xbf\xbd");
                // Only the bad byte is skipped, so the next one is read afresh: E2 41 becomes
                // U+FFFD followed by A.
                ++i;
            }
        }
        return juce::String::fromUTF8 (clean.data(), (int) clean.size());
    }

    juce::int64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
}

//==============================================================================
ToolProcess::~ToolProcess()
{
    if (pid > 0 && ! reaped)
        killGroup();
    if (readFd >= 0)
        ::close (readFd);
}

bool ToolProcess::start (const juce::StringArray& args, bool outputOnly)
{
    // One object runs one process. An empty path, as findOnPath() gives for a missing tool, is
    // refused here too.
    if (pid > 0 || args.isEmpty() || ! args[0].startsWithChar ('/'))
        return false;

    int fds[2];
    // Close-on-exec keeps both ends out of children that other threads spawn meanwhile; a copy of
    // the write end there would hold back the end of the output. The dup2 copies do not carry the
    // flag.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    if (outputOnly)
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);
    // The actions run in the order they were added, so the pipe is already on its standard
    // descriptors when everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    posix_spawnattr_t attributes;
    ChildSpawn::initAttributes (attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is what lets kill (-pid)
    // reach the tool and its children.
    posix_spawnattr_setpgroup (&attributes, 0);
    const ChildSpawn::Arguments argv (args);

    pid_t child = -1;
    const int rc = ::posix_spawn (&child, argv.program(), &actions, &attributes, argv.get(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (fds[1]);
    // The parent's write end is closed by now: while it stayed open, read() would never report the
    // end of the output.
    if (rc != 0 || child <= 0)
    {
        ::close (fds[0]);
        return false;
    }
    pid = child;
    readFd = fds[0];
    // Data output comes in bulk: a larger pipe means fewer wake-ups. Lines
    // are read as they come: a small pipe stops a fast writer sooner, so no
    // line waits behind a long queue of others (16 KiB is some 300 lines).
    ::fcntl (readFd, F_SETPIPE_SZ, outputOnly ? 1 << 20 : 1 << 14);
    ::fcntl (readFd, F_SETFL, ::fcntl (readFd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool ToolProcess::reapIfEnded()
{
    if (pid <= 0 || reaped)
        return true;
    siginfo_t info {};
    // Looked at without reaping, so the group id stays taken while the rest
    // of the group is killed.
    if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD ? (reaped = true) : false;
    // With WNOHANG, waitid also returns 0 when the child is still running; the zeroed si_pid tells
    // the two cases apart.
    if (info.si_pid == 0)
        return false;
    ::kill (-pid, SIGKILL);
    reapBlocking();
    return true;
}

void ToolProcess::reapBlocking()
{
    int status = 0;
    pid_t r;
    do
        r = ::waitpid (pid, &status, 0);
    while (r < 0 && errno == EINTR);
    // Set even when waitpid failed, so that no later kill goes to a pid the system may have given
    // to another process.
    reaped = true;
    code = (r == pid && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
}

void ToolProcess::killGroup()
{
    if (pid <= 0 || reaped)
        return;
    ::kill (-pid, SIGKILL);
    ::kill (pid, SIGKILL);
    reapBlocking();
}

//==============================================================================
void ToolLineSplitter::feed (const char* data, size_t size)
{
    const char* p = data;
    const char* const end = data + size;
    while (p < end)
    {
        const char* stop = p;
        while (stop < end && *stop != '\n' && *stop != '\r')
            ++stop;
        // Bytes beyond the maximum are dropped while the scan goes on to the line end: a line of
        // 9,000 bytes gives its first 8,000, and the other 1,000 do not become a second line.
        if (buffer.size() < (size_t) maxLineBytes)
            buffer.append (p, std::min ((size_t) (stop - p), (size_t) maxLineBytes - buffer.size()));
        if (stop == end)
            return;
        // CR LF ends a line twice; the second time the buffer is empty and endLine() does nothing.
        endLine();
        p = stop + 1;
    }
}

void ToolLineSplitter::finish() { endLine(); }

void ToolLineSplitter::endLine()
{
    if (buffer.empty())
        return;
    // A tool's usual line is printable ASCII: it needs no decoding and holds
    // no colour codes, and only spaces can be trimmed from it.
    bool plain = true;
    for (const char c : buffer)
        if (c < 0x20 || c > 0x7e)
        {
            plain = false;
            break;
        }
    juce::String line;
    if (plain)
    {
        size_t from = 0, to = buffer.size();
        while (from < to && buffer[from] == ' ')
            ++from;
        while (to > from && buffer[to - 1] == ' ')
            --to;
        if (to > from)
            line = juce::String::fromUTF8 (buffer.data() + from, (int) (to - from));
    }
    else
    {
        // The cut at the maximum can split a UTF-8 sequence; decoding turns its leftover bytes
        // into U+FFFD.
        line = stripAnsiCodes (decodeToolBytes (buffer)).trim();
    }
    buffer.clear();
    if (line.isNotEmpty() && onLine)
        onLine (line);
}

// Loops over three states: reading while the pipe has bytes, polling while it is empty, and
// waiting for the exit once the output has ended.
bool runToolProcessBytes (ToolProcess& process, juce::int64 timeLimitMs,
                          const std::function<bool (const char*, size_t)>& onBytes, int generation)
{
    if (! process.isStarted())
        return false;
    const juce::int64 started = nowMs();
    const juce::int64 limit = std::max<juce::int64> (timeLimitMs, 1);
    auto mustStop = [&] { return nowMs() - started > limit || cancelGeneration.load() != generation; };

    // As large as the pipe, left uninitialised: only what is read is touched.
    const int pipeSize = ::fcntl (process.readFd, F_GETPIPE_SZ);
    const size_t chunkSize = (size_t) juce::jlimit (4096, 1 << 20, pipeSize > 0 ? pipeSize : 65536);
    std::unique_ptr<char[]> chunk (new char[chunkSize]);
    bool stopped = false, refused = false, atEnd = false;
    // One read of what the pipe holds: 1 for bytes handed over, 0 when
    // nothing is waiting, -1 at the end of the output.
    auto readOnce = [&]
    {
        for (;;)
        {
            const ssize_t n = ::read (process.readFd, chunk.get(), chunkSize);
            if (n > 0)
            {
                if (! onBytes (chunk.get(), (size_t) n))
                    refused = true;
                return 1;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
    };

    // The limit and the cancel counter are looked at between any two reads:
    // a tool writing faster than its lines are taken never leaves the pipe
    // empty, and must still be stoppable.
    for (;;)
    {
        // Tested before the first read too, so a run given an outdated generation takes no output
        // at all.
        if (refused || mustStop())
        {
            stopped = true;
            break;
        }
        // A tool may close its output and go on working, so the exit is awaited in steps of 5 ms,
        // still under the time limit and the cancel counter.
        if (atEnd)
        {
            if (process.reapIfEnded())
                break;
            ::usleep (5000);
            continue;
        }
        const int got = readOnce();
        if (got > 0)
            continue;
        if (got < 0)
        {
            atEnd = true;
            continue;
        }
        // Nothing waiting: the run is over once the process has ended, even
        // when a stray child still holds the pipe (what it wrote before is
        // still taken).
        if (process.reapIfEnded())
        {
            while (! refused && ! mustStop() && readOnce() > 0) {}
            break;
        }
        // The wait ends after 20 ms even without data, so that a cancel, the limit or the
        // process's exit is noticed soon.
        pollfd p { process.readFd, POLLIN, 0 };
        if (::poll (&p, 1, 20) < 0 && errno != EINTR)
            atEnd = true;
    }

    if (stopped)
        process.killGroup();
    return ! stopped && ! refused;
}

bool runToolProcess (ToolProcess& process, juce::int64 timeLimitMs,
                     const std::function<void (const juce::String&)>& onLine, juce::String& output, int generation)
{
    // Collected apart and added once: appending to a long String line by
    // line (and asking its length) would cost time in its whole size.
    std::string collected;
    // Starts from what output already holds, so several runs sharing one String share one limit.
    int collectedChars = output.length();
    ToolLineSplitter lines ([&] (const juce::String& line)
    {
        if (collectedChars <= maxCollectedChars)
        {
            const auto* text = line.toRawUTF8();
            collected.append (text, std::strlen (text)).push_back ('\n');
            collectedChars += line.length() + 1;
        }
        if (onLine)
            onLine (line);
    });
    const bool ended = runToolProcessBytes (process, timeLimitMs, [&] (const char* data, size_t size)
    {
        lines.feed (data, size);
        return true;
    }, generation);
    // Hands over a last line without a line end, also after a stopped run; it must come before
    // collected is copied.
    lines.finish();
    if (! collected.empty())
        output += juce::String::fromUTF8 (collected.data(), (int) collected.size());
    return ended;
}

//==============================================================================
juce::String stripAnsiCodes (juce::String text)
{
    for (;;)
    {
        const int esc = text.indexOfChar ((juce::juce_wchar) 27);
        if (esc < 0)
            return text;
        const int m = text.indexOfChar (esc + 1, 'm');
        if (m < 0)
            return text.substring (0, esc);
        text = text.substring (0, esc) + text.substring (m + 1);
    }
}

juce::String lastToolMessage (const juce::String& output)
{
    const auto lines = juce::StringArray::fromLines (output);
    const auto lastLine = [&lines] (const std::function<bool (const juce::String&)>& wanted)
    {
        for (int i = lines.size(); --i >= 0;)
            if (const auto line = lines[i].trim(); line.isNotEmpty() && wanted (line))
                return line;
        return juce::String();
    };
    // The tool's error line says what went wrong, whatever it printed after it.
    auto message = lastLine ([] (const juce::String& line) { return line.startsWith ("ERROR:"); });
    if (message.isEmpty())
        message = lastLine ([] (const juce::String& line) { return ! line.startsWithChar ('['); });
    // Without the request to report the fault to the tool's makers.
    if (const int plea = message.indexOfIgnoreCase ("please report this issue"); plea > 0)
        message = message.substring (0, plea).trimEnd().trimCharactersAtEnd (";,").trimEnd();
    // The plea is cut together with the punctuation before it: "ERROR: no video; please report
    // this issue on" becomes "ERROR: no video". A plea at the very start stays, as cutting there
    // would leave nothing.
    return message.substring (0, 180);
}

double parseByteSize (const juce::String& text)
{
    if (text.isEmpty())
        return -1;
    int end = 0;
    bool digit = false;
    // Takes the leading number, which may not begin with a point: "3.5MiB" stops at M with 3.5,
    // and the unit makes it 3.5 * 1048576 = 3670016, while ".5MiB" stops before any digit and
    // gives -1.
    while (end < text.length())
    {
        const auto c = text[end];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' || end == 0)
            break;
        ++end;
    }
    if (! digit)
        return -1;
    const double value = text.substring (0, end).getDoubleValue();
    if (! (value > 0))
        return -1;
    const auto unit = text.substring (end).trim().toLowerCase();
    // KB and KiB share the factor 1024, and likewise for the larger units; an unknown unit leaves
    // -1, which makes the whole size unreadable.
    double multiplier = -1;
    if (unit.isEmpty() || unit == "b")
        multiplier = 1;
    else if (unit == "k" || unit == "kb" || unit == "kib")
        multiplier = 1024.0;
    else if (unit == "m" || unit == "mb" || unit == "mib")
        multiplier = 1048576.0;
    else if (unit == "g" || unit == "gb" || unit == "gib")
        multiplier = 1073741824.0;
    else if (unit == "tb" || unit == "tib")
        multiplier = 1099511627776.0;
    return multiplier > 0 ? value * multiplier : -1;
}

double parseDownloadPercent (const juce::String& line, double& totalBytes)
{
    totalBytes = -1;
    if (! line.startsWith ("[download]"))
        return -1;
    const auto rest = line.fromFirstOccurrenceOf ("]", false, false);
    const int percent = rest.indexOfChar ('%');
    if (percent <= 0)
        return -1;
    // Walks back from the percent sign over digits, points and spaces. "[download]  42.5% of
    // ~10.00MiB at 1.00MiB/s" gives 42.5 here and 10 * 1048576 = 10485760 bytes below.
    int from = percent;
    while (from > 0)
    {
        const auto c = rest[from - 1];
        if ((c >= '0' && c <= '9') || c == '.' || c == ' ')
            --from;
        else
            break;
    }
    const auto number = rest.substring (from, percent).trim();
    if (number.isEmpty() || ! number.containsAnyOf ("0123456789"))
        return -1;
    const double value = number.getDoubleValue();
    if (! (value >= 0 && value <= 100))
        return -1;
    auto after = rest.substring (percent + 1).trimStart();
    if (after.startsWithIgnoreCase ("of"))
    {
        after = after.substring (2).trimStart();
        if (after.startsWithChar ('~'))
            after = after.substring (1).trimStart();
        totalBytes = parseByteSize (after.upToFirstOccurrenceOf (" ", false, false).trim());
    }
    return value;
}

//==============================================================================
namespace FetchTools
{
    juce::String findOnPath (const juce::String& name)
    {
        const char* path = std::getenv ("PATH");
        if (path == nullptr || name.isEmpty() || name.containsChar ('/'))
            return {};
        for (const auto& dir : juce::StringArray::fromTokens (juce::String::fromUTF8 (path), ":", ""))
        {
            // Empty and relative entries are passed over, so a result is a full path, as
            // ToolProcess::start() requires.
            if (! dir.startsWithChar ('/'))
                continue;
            const auto full = dir.trimCharactersAtEnd ("/") + "/" + name;
            struct stat st {};
            // Directories can carry the execute bit too, hence the test for a regular file; stat
            // follows links, so a linked tool counts.
            if (::stat (full.toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode) && ::access (full.toRawUTF8(), X_OK) == 0)
                return full;
        }
        return {};
    }

    juce::String ytDlpPath() { return findOnPath ("yt-dlp"); }
    juce::String ffmpegPath() { return findOnPath ("ffmpeg"); }

    juce::String ensureFetchTools()
    {
        if (ytDlpPath().isEmpty())
            return "The fetch tool is missing. Install the yt-dlp package.";
        return ensureAudioTool();
    }

    juce::String ensureAudioTool()
    {
        if (ffmpegPath().isEmpty())
            return "The audio tool is missing. Install the ffmpeg package.";
        return {};
    }

    juce::File fetchRoot()
    {
        auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Orvex Fetch");
        root.createDirectory();
        return root;
    }

    juce::File makeWorkFolder()
    {
        // mkdtemp writes the name it chose into the pattern itself, so this has to be a modifiable
        // string that is read back afterwards.
        auto pattern = (fetchRoot().getFullPathName() + "/XXXXXXXX").toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};
        return juce::File (juce::String::fromUTF8 (pattern.c_str()));
    }

    bool isFileInside (const juce::File& file, const juce::File& folder)
    {
        char resolvedFile[PATH_MAX], resolvedFolder[PATH_MAX];
        if (::realpath (file.getFullPathName().toRawUTF8(), resolvedFile) == nullptr
            || ::realpath (folder.getFullPathName().toRawUTF8(), resolvedFolder) == nullptr)
            return false;
        struct stat st {};
        if (::stat (resolvedFile, &st) != 0 || ! S_ISREG (st.st_mode))
            return false;
        // The added slash keeps a sibling out: with folder /tmp/a, the file /tmp/ab/x does not
        // begin with /tmp/a/.
        const std::string f (resolvedFile), d = std::string (resolvedFolder) + "/";
        return f.size() > d.size() && f.compare (0, d.size(), d) == 0;
    }
}
