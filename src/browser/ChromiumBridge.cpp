/*
 * Runs a headless Chromium as a child process and exchanges zero-ended JSON messages of the
 * DevTools protocol with it over two pipes. A command goes from cdp::send through the outgoing
 * queue to the writer thread. The reader thread splits what comes back, decodes screencast
 * pictures and queues the results; the message thread takes them out in chromiumDoWork, and
 * dispatch hands them to the waiting reply or to the listeners. One Bridge object holds the shared
 * state. chromiumExecuteSubprocess has to run before chromiumStart, which launches the browser at
 * most once per process. Helpers for Base64, JPEG and JSON literals and the built-in shell page
 * follow.
 */
#include "browser/ChromiumBridge.h"
#include "base/Log.h"
#include "base/JsonRead.h"
#include "desktop/QuitSignals.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>
#include <csetjmp>

namespace
{
    // One message from the browser, as the reader thread hands it over.
    struct Incoming
    {
        std::string text;     // raw JSON text (empty for pre-parsed messages)
        juce::var parsed;     // screencast frames are parsed off the message thread
        // Valid only when the picture of a screencast message could be decoded; queueIncoming
        // tells pictures from other messages by this.
        juce::Image frame;
        // Set on the last item the reader queues, so whatever arrived before the pipe ended is
        // dispatched first.
        bool closedMarker = false;
    };

    // The queue incoming belongs to inLock and outgoing to outLock; the atomics cross threads
    // without a lock. stopReader and the pipe ends are set before the threads start and closed
    // after both were joined, so the threads use them without a lock.
    struct Bridge
    {
        // Arguments and life cycle
        int argc = 0;
        char** argv = nullptr;
        bool argsSaved = false;
        // Set once chromiumStart gets past its argument checks and never cleared: a browser that
        // failed or was shut down is not launched again in this process.
        bool initTried = false;
        bool started = false;                 // process and threads running
        bool starting = false;                // started, its first answer not yet in
        // Lets the 60 s timer check that the launch it was set for is still the latest one.
        int startGeneration = 0;
        // True from the first good answer until chromiumShutdown. A browser that ends by itself
        // leaves it set; closedHandled records that case.
        std::atomic<bool> ready { false };
        // While this is above zero, chromiumShutdown leaves a running browser alone.
        std::atomic<int> liveBrowsers { 0 };
        std::atomic<ChromiumPumpFunction> pump { nullptr };
        // File to remove once the browser has been stopped; empty when there is none.
        std::string lockPath;
        juce::String helperOverride;
        bool helperOverridden = false;

        // Child process and pipe ends
        pid_t child = 0;
        int toChild = -1;
        int fromChild = -1;

        std::thread reader, writer;
        std::atomic<bool> stopThreads { false };
        int stopReader = -1; // an eventfd the reader waits on beside the pipe

        std::mutex inLock;
        std::condition_variable inSignal;
        std::deque<Incoming> incoming;

        std::mutex outLock;
        std::condition_variable outSignal;
        std::deque<std::string> outgoing;

        // Set by the reader when the pipe ends. From then on cdp::send returns 0 and stopProcess
        // no longer tries a graceful close.
        std::atomic<bool> pipeClosed { false };
        // The message thread's own mark that the end was already reported, so listeners get
        // cdpClosed once.
        bool closedHandled = false;
        std::atomic<bool> loggedTooLong { false };
        bool loggedNotJson = false, loggedUnknownId = false;

        // Incremented before use, so the first id is 1 and 0 stays free to mean "not sent" in
        // cdp::send.
        std::atomic<int> nextId { 0 };        // the reader thread sends receipts too

        // Message thread only
        std::map<int, cdp::Reply> pending;
        // Plain pointers that are not owned: a listener has to call removeListener before it is
        // destroyed.
        std::vector<cdp::Listener*> listeners;
    };

    Bridge& bridge()
    {
        // Never deleted, so the destruction of statics at exit cannot take the mutexes away from a
        // thread that is still running.
        static Bridge* b = new Bridge(); // lives until process exit
        return *b;
    }

    // The reader thread calls this too, so the function given to chromiumSetPump must accept calls
    // from any thread. With none set, messages simply wait in the queue.
    void requestPump (std::int64_t delay)
    {
        if (auto* p = bridge().pump.load (std::memory_order_acquire))
            p (delay);
    }

    // Queues a command for the writer thread (from the message thread, or
    // the reader thread's receipts); `id` -1 takes the next one. Returns it.
    int queueOutgoing (int id, const juce::String& method, const juce::var& params, const juce::String& sessionId)
    {
        auto& b = bridge();
        if (id < 0)
            id = ++b.nextId;
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("id", id);
        obj->setProperty ("method", method);
        // A void or otherwise non-object value leaves the key out of the message.
        if (params.isObject())
            obj->setProperty ("params", params);
        // Without a session id the command addresses the browser itself instead of one attached
        // page.
        if (sessionId.isNotEmpty())
            obj->setProperty ("sessionId", sessionId);
        // This temporary var holds the only reference to obj, which is freed once the text is
        // made.
        auto text = juce::JSON::toString (juce::var (obj), true).toStdString();
        static const bool trace = std::getenv ("ORVEX_CDP_TRACE") != nullptr;
        if (trace)
            std::fprintf (stderr, ">> %.300s\n", text.c_str());
        // The zero byte ends a message on the pipe, the same mark MessageSplitter looks for in the
        // other direction.
        text.push_back ('\0');
        {
            std::lock_guard<std::mutex> l (b.outLock);
            b.outgoing.push_back (std::move (text));
        }
        b.outSignal.notify_one();
        return id;
    }

    //==========================================================================
    // Reader thread: splits the pipe into messages, decodes screencast
    // pictures, queues everything and asks the message thread to pump.
    void queueIncoming (Incoming&& item)
    {
        auto& b = bridge();
        bool wasEmpty;
        {
            std::lock_guard<std::mutex> l (b.inLock);
            // A picture not yet handed over is outdated by a newer one of
            // the same page: only the newest waits.
            if (item.frame.isValid())
            {
                const auto session = item.parsed["sessionId"].toString();
                b.incoming.erase (std::remove_if (b.incoming.begin(), b.incoming.end(),
                                                  [&session] (const Incoming& waiting)
                                                  {
                                                      return waiting.frame.isValid()
                                                          && waiting.parsed["sessionId"].toString() == session;
                                                  }),
                                  b.incoming.end());
            }
            // A pump is requested only when the queue goes from empty to filled; chromiumDoWork
            // then drains it or asks again. Taken after the erase above: if the single waiting
            // item was an outdated picture, this is true and one more pump is requested, which
            // does no harm.
            wasEmpty = b.incoming.empty();
            b.incoming.push_back (std::move (item));
        }
        // Wakes chromiumInitialise, which waits on this signal instead of relying on the pump.
        b.inSignal.notify_all();
        if (wasEmpty)
            requestPump (0);
    }

    void handleRawMessage (std::string&& text)
    {
        // The test relies on "method" being the first key and on there being no spaces. A message
        // laid out differently goes on as plain text and gets neither a decoded picture nor a
        // receipt here. The -1 leaves out the literal's closing zero.
        static const char framePrefix[] = "{\"method\":\"Page.screencastFrame\"";
        Incoming item;
        if (text.compare (0, sizeof (framePrefix) - 1, framePrefix) == 0)
        {
            // The picture is plain Base64 without escapes: cut it out, parse
            // the small remainder, decode the picture here, off the message thread.
            auto start = text.find ("\"data\":\"");
            if (start != std::string::npos)
            {
                // 8 is the length of "data":" with its quotes and colon, so start now stands on
                // the first Base64 character.
                start += 8;
                auto end = text.find ('"', start);
                if (end != std::string::npos)
                {
                    std::vector<std::uint8_t> jpeg;
                    // If the Base64 or the JPEG is bad, frame stays invalid, but the message is
                    // still acknowledged and delivered, without a picture.
                    if (cdp::decodeBase64 (text.data() + start, end - start, jpeg))
                        item.frame = cdp::decodeJpeg (jpeg.data(), jpeg.size());
                    // Only the characters between the quotes go; an empty "data" string remains,
                    // so the rest is still valid JSON.
                    text.erase (start, end - start);
                }
            }
            item.parsed = cdp::parseMessage (text.data(), text.size());
            // The browser sends only a few pictures ahead of their receipts
            // and drops the rest for good: a picture dropped while the
            // message thread was busy could be the page's last one, and the
            // view would keep an earlier picture of a still page. Each is
            // answered here, as it arrives.
            const auto& params = item.parsed["params"];
            // Two different values share this name: params.sessionId is the number of the picture
            // to acknowledge, the outer sessionId names the page session the receipt has to go to.
            if (params.hasProperty ("sessionId"))
                queueOutgoing (-1, "Page.screencastFrameAck", cdp::object ({ { "sessionId", params["sessionId"] } }),
                               item.parsed["sessionId"].toString());
        }
        else
        {
            item.text = std::move (text);
        }
        queueIncoming (std::move (item));
    }

    // Ends on the stop flag, on a failed poll or read, or when the pipe closes; in each case it
    // marks the pipe closed and queues the end marker last.
    void readerLoop (int fd)
    {
        auto& b = bridge();
        cdp::MessageSplitter splitter;
        std::vector<char> buffer (1 << 16);
        // Waits on the pipe and the stop signal only: nothing wakes it while
        // the browser is quiet.
        while (! b.stopThreads.load())
        {
            // With the eventfd the wait has no time limit. If the eventfd could not be made (-1),
            // only the pipe is polled, with a 100 ms limit, so that the stop flag is still
            // noticed.
            pollfd p[2] { { fd, POLLIN, 0 }, { b.stopReader, POLLIN, 0 } };
            const int r = ::poll (p, b.stopReader >= 0 ? 2 : 1, b.stopReader >= 0 ? -1 : 100);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                break;
            // Either the time limit passed or only the stop signal fired; the loop condition then
            // looks at stopThreads.
            if (r == 0 || p[0].revents == 0)
                continue;
            // A hang-up also sets revents; once the remaining data is used up, read returns 0 and
            // the loop ends.
            const ssize_t n = ::read (fd, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            splitter.feed (buffer.data(), (size_t) n, [] (std::string&& m) { handleRawMessage (std::move (m)); },
                           [&b]
                           {
                               // exchange returns the former value, so only the first dropped
                               // message is logged.
                               if (! b.loggedTooLong.exchange (true))
                                   writeLogLine ("ERROR", "The browser sent a message over 64 MiB; it was dropped.");
                           });
        }
        // Stops cdp::send from queueing at once, while listeners hear of the end only when the
        // marker's turn comes.
        b.pipeClosed = true;
        Incoming marker;
        marker.closedMarker = true;
        queueIncoming (std::move (marker));
    }

    // Writer thread: the message thread only queues; this thread blocks.
    void writerLoop (int fd)
    {
        auto& b = bridge();
        for (;;)
        {
            std::string message;
            {
                std::unique_lock<std::mutex> l (b.outLock);
                b.outSignal.wait (l, [&b] { return b.stopThreads.load() || ! b.outgoing.empty(); });
                // Waking with an empty queue means a stop. Commands still queued at a stop are
                // tried first; with the browser gone, their write fails and the thread ends as
                // well.
                if (b.outgoing.empty())
                    return;
                // Moved out under the lock, so that the write below can block without holding up
                // the threads that queue commands.
                message = std::move (b.outgoing.front());
                b.outgoing.pop_front();
            }
            size_t done = 0;
            while (done < message.size())
            {
                // A pipe may accept just part of a message; done keeps the place for the next
                // round.
                const ssize_t n = ::write (fd, message.data() + done, message.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return; // pipe closed: the reader reports it
                done += (size_t) n;
            }
        }
    }

    //==========================================================================
    void failPendingReplies (const juce::String& why)
    {
        auto& b = bridge();
        // The map is emptied before the first callback runs, because a callback may use b.pending
        // itself and would disturb the loop.
        auto taken = std::move (b.pending);
        b.pending.clear();
        for (auto& [id, reply] : taken)
            if (reply)
                reply ({}, why);
    }

    void startFailed();

    void dispatch (Incoming& item)
    {
        auto& b = bridge();
        if (item.closedMarker)
        {
            if (b.starting)
            {
                startFailed(); // ended before its first answer
                return;
            }
            if (b.closedHandled)
                return;
            b.closedHandled = true;
            writeLogLine ("ERROR", "The browser process ended; web pages are unavailable.");
            failPendingReplies ("The browser process ended.");
            // A callback may add or remove listeners, so the loop runs over a copy. The search in
            // the live list skips a listener that an earlier callback removed and that may no
            // longer exist.
            auto copy = b.listeners;
            for (auto* l : copy)
                if (std::find (b.listeners.begin(), b.listeners.end(), l) != b.listeners.end())
                    l->cdpClosed();
            return;
        }

        static const bool trace = std::getenv ("ORVEX_CDP_TRACE") != nullptr;
        if (trace)
            std::fprintf (stderr, "<< %.300s\n", item.text.c_str());
        // Screencast messages come already parsed and with empty text; the others are parsed here.
        juce::var message = item.parsed;
        if (! item.text.empty())
            message = cdp::parseMessage (item.text.data(), item.text.size());

        auto* obj = message.getDynamicObject();
        if (obj == nullptr)
        {
            if (! b.loggedNotJson)
            {
                b.loggedNotJson = true;
                writeLogLine ("ERROR", "The browser sent a message that is not JSON; it was dropped.");
            }
            return;
        }

        // A message with an id answers a command; one without is an event for the listeners.
        if (obj->hasProperty ("id"))
        {
            const int id = (int) obj->getProperty ("id");
            auto it = b.pending.find (id);
            if (it == b.pending.end())
            {
                // An id without an entry is normal for commands sent without a callback, receipts
                // included. Only an id never given out is logged: with nextId at 7, an answer to 5
                // is dropped silently, an answer to 9 is logged the first time.
                if (! b.loggedUnknownId && id > b.nextId.load())
                {
                    b.loggedUnknownId = true;
                    writeLogLine ("ERROR", "The browser answered a request it was never sent; the answer was dropped.");
                }
                return;
            }
            // Taken out of the map before the call, since the reply may send further commands and
            // change the map.
            auto reply = std::move (it->second);
            b.pending.erase (it);
            if (reply)
            {
                const auto& error = obj->getProperty ("error");
                // A failed command gives the reply an empty result and the message text, or
                // "error" where no message is given; a successful one gives the result and an
                // empty error.
                if (error.isObject())
                    reply ({}, error.getProperty ("message", "error").toString());
                else
                    reply (obj->getProperty ("result"), {});
            }
            return;
        }

        const auto method = obj->getProperty ("method").toString();
        if (method.isEmpty())
            return;
        const auto params = obj->getProperty ("params");
        const auto session = obj->getProperty ("sessionId").toString();
        // Points into item, so a listener that wants the picture later has to copy the Image
        // during the call.
        const juce::Image* frame = item.frame.isValid() ? &item.frame : nullptr;
        auto copy = b.listeners;
        for (auto* l : copy)
            if (std::find (b.listeners.begin(), b.listeners.end(), l) != b.listeners.end())
                l->cdpEvent (method, params, session, frame);
    }

    bool popIncoming (Incoming& out)
    {
        auto& b = bridge();
        // Held for the pop alone: dispatch runs without the lock, so the reader can go on queueing
        // during callbacks.
        std::lock_guard<std::mutex> l (b.inLock);
        if (b.incoming.empty())
            return false;
        out = std::move (b.incoming.front());
        b.incoming.pop_front();
        return true;
    }

    void stopProcess (bool graceful)
    {
        // The order matters: the child is ended and reaped first, since its death closes its pipe
        // ends and frees a writer blocked in write(). Then the threads are joined, and only after
        // that are the descriptors closed.
        auto& b = bridge();
        if (! b.started)
            return;

        if (b.child > 0)
        {
            if (graceful && ! b.pipeClosed.load())
            {
                // Gives the browser up to 2 s to end by itself, checking every 10 ms. This blocks
                // the message thread, so no replies are dispatched meanwhile.
                cdp::send ("Browser.close");
                const auto until = juce::Time::getMillisecondCounter() + 2000;
                while (juce::Time::getMillisecondCounter() < until)
                {
                    int status = 0;
                    if (::waitpid (b.child, &status, WNOHANG) == b.child)
                    {
                        // The child is reaped and its pid may be reused, so 0 keeps the kill below
                        // from hitting another process.
                        b.child = 0;
                        break;
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            }
            if (b.child > 0)
            {
                ::kill (b.child, SIGKILL);
                // A killed child must still be waited for, or it stays behind as a zombie.
                int status = 0;
                ::waitpid (b.child, &status, 0);
                b.child = 0;
            }
        }

        // Set before both wake-ups below, as each thread checks the flag once awake and would
        // otherwise wait again.
        b.stopThreads = true;
        if (b.stopReader >= 0)
        {
            const uint64_t one = 1;
            // Makes the eventfd readable, which ends a poll that has no time limit.
            [[maybe_unused]] const auto written = ::write (b.stopReader, &one, sizeof one);
        }
        b.outSignal.notify_all();
        if (b.writer.joinable())
            b.writer.join();
        if (b.reader.joinable())
            b.reader.join();
        if (b.toChild >= 0)
            ::close (b.toChild);
        if (b.fromChild >= 0)
            ::close (b.fromChild);
        b.toChild = b.fromChild = -1;
        if (b.stopReader >= 0)
            ::close (b.stopReader);
        b.stopReader = -1;
        b.started = false;
        b.pipeClosed = true;
        {
            std::lock_guard<std::mutex> l (b.inLock);
            // This also discards the end marker the reader queued on its way out, so an intended
            // stop neither logs an error nor calls cdpClosed.
            b.incoming.clear();
        }
        {
            std::lock_guard<std::mutex> l (b.outLock);
            b.outgoing.clear();
        }
        // Runs last, with started already false, so a command sent from one of these callbacks is
        // refused with 0.
        failPendingReplies ("The browser process ended.");
    }

    void tellStarted (bool ok)
    {
        auto& b = bridge();
        auto copy = b.listeners;
        for (auto* l : copy)
            if (std::find (b.listeners.begin(), b.listeners.end(), l) != b.listeners.end())
                l->cdpStarted (ok);
    }

    void startSucceeded()
    {
        auto& b = bridge();
        // This function and startFailed both clear starting first, so the first outcome counts and
        // a later one does nothing.
        if (! b.starting)
            return;
        b.starting = false;
        b.ready.store (true, std::memory_order_release);
        // The browser opens a tab of its own at start: close it, every page
        // target is made by a page browser.
        cdp::send ("Target.getTargets", {}, {}, [] (const juce::var& result, const juce::String&)
                   {
                       // On an error the result holds no list, and no tab is closed.
                       if (auto* infos = result["targetInfos"].getArray())
                           for (auto& info : *infos)
                               if (info["type"].toString() == "page")
                                   cdp::send ("Target.closeTarget", cdp::object ({ { "targetId", info["targetId"] } }));
                   });
        tellStarted (true);
        // Anything left over is handled by the next pump.
        requestPump (0);
    }

    // The browser ended or went quiet before its first answer: it is stopped
    // and stays down for the session.
    void startFailed()
    {
        auto& b = bridge();
        if (! b.starting)
            return;
        // Has to come before stopProcess: that call fails the pending Browser.getVersion reply,
        // whose callback calls startFailed again and must find nothing left to do.
        b.starting = false;
        stopProcess (false);
        tellStarted (false);
    }

    bool isExecutable (const juce::String& path)
    {
        // access() also accepts folders that can be entered, hence the additional check for a
        // file.
        return path.isNotEmpty() && ::access (path.toRawUTF8(), X_OK) == 0 && juce::File (path).existsAsFile();
    }
}

//==============================================================================
juce::String chromiumHelperPath()
{
    auto& b = bridge();
    // A flag of its own marks the override, so that a test can also set an empty path, which
    // isExecutable rejects.
    return b.helperOverridden ? b.helperOverride : juce::String ("/usr/bin/chromium");
}

juce::String chromiumFrameworkPath() { return "/usr/lib/chromium"; }

void chromiumSetHelperPathForTesting (const juce::String& path)
{
    auto& b = bridge();
    b.helperOverride = path;
    b.helperOverridden = true;
}

// 0 while no child is running.
int chromiumChildPid() { return (int) bridge().child; }

int chromiumExecuteSubprocess (int argc, char* argv[])
{
    // Returns -1 when the browser can be executed and -2 when it cannot. The arguments count as
    // saved either way, and chromiumStart refuses to run before that.
    auto& b = bridge();
    b.argc = argc;
    b.argv = argv;
    b.argsSaved = true;
    return isExecutable (chromiumHelperPath()) ? -1 : -2;
}

void chromiumSetPump (ChromiumPumpFunction pump)
{
    bridge().pump.store (pump, std::memory_order_release);
}

void chromiumNoteProfileOwner (const std::string& lockFilePath) { bridge().lockPath = lockFilePath; }

void chromiumNoteBrowser (bool created)
{
    if (created)
        bridge().liveBrowsers.fetch_add (1);
    else
        bridge().liveBrowsers.fetch_sub (1);
}

bool chromiumIsReady() { return bridge().ready.load (std::memory_order_acquire); }

bool chromiumIsStarting() { return bridge().starting; }

bool chromiumCanStart()
{
    auto& b = bridge();
    // False while the browser is starting, because initTried is already set then.
    return chromiumIsReady() || (b.argsSaved && ! b.initTried);
}

bool chromiumStart (const std::string& profileFolder, const std::string& helperPath,
                    const std::string& frameworkFolder)
{
    // Returning true means the process is launched or already up, not that it is ready; listeners
    // learn the outcome through cdpStarted.
    auto& b = bridge();
    if (b.ready.load (std::memory_order_acquire) || b.starting)
        return true;
    if (b.initTried || ! b.argsSaved)
        return false;
    if (profileFolder.empty() || helperPath.empty() || frameworkFolder.empty())
        return false;
    // The refusals above can be tried again with better arguments. A failure from here on is final
    // for this process.
    b.initTried = true;

    if (! isExecutable (juce::String::fromUTF8 (helperPath.c_str())))
        return false;

    // Everything the child needs is prepared before fork(): the child only
    // calls async-signal-safe functions.
    std::vector<std::string> args { helperPath,
                                    "--headless",
                                    "--remote-debugging-pipe",
                                    "--user-data-dir=" + profileFolder,
                                    "--no-first-run",
                                    "--no-default-browser-check",
                                    "--disable-breakpad",
                                    "--log-level=2",
                                    "--autoplay-policy=no-user-gesture-required",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--disable-quic" };
    if (::geteuid() == 0)
    {
        // Chromium refuses to start as root with its sandbox on.
        args.push_back ("--no-sandbox");
        writeLogLine ("INFO", "Running as root: the browser starts without its sandbox.");
    }
    std::vector<char*> argvChild;
    // These pointers lead into the strings of args, so args must not change after this loop.
    for (auto& a : args)
        argvChild.push_back (a.data());
    argvChild.push_back (nullptr);

    // Close-on-exec keeps other programs the application starts from inheriting these ends; an
    // inherited end would keep the pipe open after the browser is gone.
    int toChild[2], fromChild[2];
    if (::pipe2 (toChild, O_CLOEXEC) != 0)
        return false;
    if (::pipe2 (fromChild, O_CLOEXEC) != 0)
    {
        ::close (toChild[0]);
        ::close (toChild[1]);
        return false;
    }

    // Writing to a browser that has ended would otherwise kill the whole application; with the
    // signal ignored, write() returns an error and the writer thread ends.
    std::signal (SIGPIPE, SIG_IGN);
    const pid_t parent = ::getpid();
    const int devNull = ::open ("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork() and prctl(), its death signal would never come; the
        // changed parent id reveals this.
        if (::getppid() != parent)
            ::_exit (1);
        // The signal mask and ignored signals survive exec, so the mask is cleared and SIGPIPE
        // restored for the browser.
        sigset_t all;
        sigemptyset (&all);
        ::sigprocmask (SIG_SETMASK, &all, nullptr);
        ::signal (SIGPIPE, SIG_DFL);
        // With --remote-debugging-pipe Chromium reads commands from descriptor 3 and writes to 4.
        // Both ends are copied to 10 or above first: if fromChild[1] happened to be 3, the dup2
        // onto 3 would overwrite it before it was copied to 4.
        const int in = ::fcntl (toChild[0], F_DUPFD, 10);
        const int out = ::fcntl (fromChild[1], F_DUPFD, 10);
        if (in < 0 || out < 0 || ::dup2 (in, 3) != 3 || ::dup2 (out, 4) != 4)
            ::_exit (127);
        if (devNull >= 0)
        {
            ::dup2 (devNull, 0);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
        }
        // Closes everything above the two pipe ends, including the copies from 10 up, which lack
        // close-on-exec. The loop stands in where the kernel has no close_range.
        if (::syscall (SYS_close_range, 5u, ~0u, 0u) != 0)
            for (int fd = 5; fd < 65536; ++fd)
                ::close (fd);
        ::execv (argvChild[0], argvChild.data());
        ::_exit (127);
    }

    // The parent drops the child's ends, also when fork() failed. If it kept fromChild[1], the
    // reader would never see the pipe end when the browser dies.
    if (devNull >= 0)
        ::close (devNull);
    ::close (toChild[0]);
    ::close (fromChild[1]);
    if (pid < 0)
    {
        ::close (toChild[1]);
        ::close (fromChild[0]);
        return false;
    }

    b.child = pid;
    b.toChild = toChild[1];
    b.fromChild = fromChild[0];
    // This state is in place before the threads start, as both read it at once; started must also
    // be true before cdp::send below, which otherwise refuses the command.
    b.stopThreads = false;
    b.stopReader = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    b.pipeClosed = false;
    b.closedHandled = false;
    b.started = true;
    b.reader = std::thread (readerLoop, b.fromChild);
    b.writer = std::thread (writerLoop, b.toChild);

    // Ready is the first answer to Browser.getVersion, within 60 s: the
    // browser usually answers within a second, but on a busy machine or a
    // cold disk its start can take far longer, and a browser given up on
    // stays down for the whole session. Nothing waits for it meanwhile.
    b.starting = true;
    const int generation = ++b.startGeneration;
    cdp::send ("Browser.getVersion", {}, {}, [] (const juce::var&, const juce::String& error)
               {
                   if (error.isEmpty())
                       startSucceeded();
                   else
                       startFailed();
               });
    // Without a message manager no timer can run; chromiumInitialise keeps a deadline of its own.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::Timer::callAfterDelay (60000, [generation]
                                     {
                                         if (bridge().startGeneration == generation)
                                             startFailed();
                                     });
    return true;
}

// Blocking form of chromiumStart. It dispatches messages itself on the calling thread, so it works
// without a pump, and returns true only once the browser has answered.
bool chromiumInitialise (const std::string& profileFolder, const std::string& helperPath,
                         const std::string& frameworkFolder)
{
    auto& b = bridge();
    if (b.ready.load (std::memory_order_acquire))
        return true;
    if (! chromiumStart (profileFolder, helperPath, frameworkFolder))
        return false;
    // Waits here for the first answer (or the end of the browser), handling
    // what arrives meanwhile; a quit signal ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (b.starting && ! quitSignalPending() && std::chrono::steady_clock::now() < deadline)
    {
        {
            // A quit signal does not wake inSignal, so slices of 20 ms limit how late it is
            // noticed.
            const auto slice = std::min (deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds (20));
            std::unique_lock<std::mutex> l (b.inLock);
            b.inSignal.wait_until (l, slice, [&b] { return ! b.incoming.empty(); });
        }
        Incoming item;
        // Checking starting before each item stops at the deciding answer; what follows stays
        // queued for the pump startSucceeded requests.
        while (b.starting && popIncoming (item))
            dispatch (item);
    }
    // The deadline passed or a quit signal came: the browser is stopped here.
    if (b.starting)
        startFailed();
    return b.ready.load (std::memory_order_acquire);
}

void chromiumDoWork()
{
    auto& b = bridge();
    // A browser that is started but not ready still needs this work, since its first answer
    // arrives through the same queue.
    if (! b.ready.load (std::memory_order_acquire) && ! b.started)
        return;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    Incoming item;
    while (popIncoming (item))
    {
        dispatch (item);
        item = Incoming();
        // After about 8 ms the message thread is given back to the user interface. The rest needs
        // a new request, because queueIncoming asks for a pump only when the queue was empty.
        if (juce::Time::getMillisecondCounterHiRes() - start > 8.0)
        {
            bool more;
            {
                std::lock_guard<std::mutex> l (b.inLock);
                more = ! b.incoming.empty();
            }
            if (more)
                requestPump (0);
            return;
        }
    }
}

void chromiumShutdown()
{
    auto& b = bridge();
    if (b.starting)
    {
        // Closing while the browser starts: it is stopped at once.
        b.starting = false;
        stopProcess (false);
        if (! b.lockPath.empty())
        {
            ::unlink (b.lockPath.c_str());
            b.lockPath.clear();
        }
        return;
    }
    // With pages still alive nothing is stopped; a later call, after the last one has gone, does
    // it.
    if (! b.ready.load (std::memory_order_acquire) || b.liveBrowsers.load() > 0)
        return;
    // Cleared before the stop, so callbacks failed by stopProcess already find the browser not
    // ready.
    b.ready.store (false, std::memory_order_release);
    stopProcess (true);
    if (! b.lockPath.empty())
    {
        ::unlink (b.lockPath.c_str());
        b.lockPath.clear();
    }
}

//==============================================================================
namespace cdp
{
    int send (const juce::String& method, const juce::var& params, const juce::String& sessionId, Reply reply)
    {
        // For the message thread only, as pending has no lock. A return of 0 means nothing was
        // sent, and the reply is then never called.
        auto& b = bridge();
        if (! b.started || b.pipeClosed.load())
            return 0;
        // The reply is in place before the command can be answered.
        const int id = ++b.nextId;
        if (reply)
            b.pending[id] = std::move (reply);
        return queueOutgoing (id, method, params, sessionId);
    }

    void addListener (Listener* l)
    {
        auto& v = bridge().listeners;
        // Adding the same listener twice has no effect, so it does not get its events double.
        if (std::find (v.begin(), v.end(), l) == v.end())
            v.push_back (l);
    }

    void removeListener (Listener* l)
    {
        auto& v = bridge().listeners;
        v.erase (std::remove (v.begin(), v.end(), l), v.end());
    }

    // Stays false after a failed start and after an intended shutdown of a running browser; it
    // reports an end that came by itself.
    bool hasFailed() { return bridge().closedHandled; }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        auto* o = new juce::DynamicObject();
        for (auto& [k, v] : fields)
            o->setProperty (k, v);
        return juce::var (o);
    }

    juce::var parseMessage (const char* utf8, size_t size)
    {
        // Page titles, script results and page messages arrive with their
        // letters beyond the Basic Multilingual Plane as escaped pairs.
        return JsonRead::parseUtf8 (utf8, size);
    }

    bool decodeBase64 (const char* text, size_t length, std::vector<std::uint8_t>& out)
    {
        // Maps each byte to its 6-bit value, with -1 for bytes outside the alphabet. Line breaks
        // and spaces count as errors too. When this function returns false, out may be partly
        // written and must be ignored.
        static const auto table = []
        {
            std::array<std::int8_t, 256> t {};
            t.fill (-1);
            const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 64; ++i)
                t[(unsigned char) alphabet[i]] = (std::int8_t) i;
            return t;
        }();
        // Padding is optional: the remaining length alone decides the size.
        while (length > 0 && text[length - 1] == '=')
            --length;
        // A single left-over character carries 6 bits, too few for a byte.
        if (length % 4 == 1)
            return false;
        // Whole groups of four give three bytes, a rest of 2 gives one and a rest of 3 gives two.
        // For 7 characters: 7 / 4 * 3 = 3, plus 3 - 1 = 2, makes 5 bytes.
        out.resize (length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1));
        auto* dst = out.data();
        const auto* src = (const unsigned char*) text;
        size_t i = 0;
        for (; i + 4 <= length; i += 4)
        {
            const int a = table[src[i]], b = table[src[i + 1]], c = table[src[i + 2]], d = table[src[i + 3]];
            // The OR is negative as soon as one of the values is -1, so one test covers all four.
            if ((a | b | c | d) < 0)
                return false;
            // "TWFu" has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
            const std::uint32_t v = ((std::uint32_t) a << 18) | ((std::uint32_t) b << 12) | ((std::uint32_t) c << 6) | (std::uint32_t) d;
            *dst++ = (std::uint8_t) (v >> 16);
            *dst++ = (std::uint8_t) (v >> 8);
            *dst++ = (std::uint8_t) v;
        }
        const size_t rest = length - i;
        if (rest >= 2)
        {
            const int a = table[src[i]], b = table[src[i + 1]];
            const int c = rest == 3 ? table[src[i + 2]] : 0;
            if ((a | b | c) < 0)
                return false;
            // The missing places count as zero bits: "TQ" has the values 19 and 16, which join to
            // 0x4D0000, and only the first byte, "M", is written.
            const std::uint32_t v = ((std::uint32_t) a << 18) | ((std::uint32_t) b << 12) | ((std::uint32_t) c << 6);
            *dst++ = (std::uint8_t) (v >> 16);
            if (rest == 3)
                *dst++ = (std::uint8_t) (v >> 8);
        }
        return true;
    }

    juce::String jsonLiteral (const juce::String& text)
    {
        juce::String out;
        out.preallocateBytes (text.getNumBytesAsUTF8() + 8);
        out << '"';
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const juce::juce_wchar c = p.getAndAdvance();
            switch (c)
            {
                case '"':  out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\n': out << "\\n"; break;
                case '\r': out << "\\r"; break;
                case '\t': out << "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == '<' || c == '>')
                        out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                    else
                        out += juce::String::charToString (c);
            }
        }
        out << '"';
        return out;
    }

    void MessageSplitter::feed (const char* data, size_t size, const std::function<void (std::string&&)>& onMessage,
                                const std::function<void()>& onDropped)
    {
        // What follows the last zero byte stays in pending for the next call: "ab", zero, "c"
        // hands over "ab" and keeps "c". A message can thus arrive in any number of pieces.
        while (size > 0)
        {
            const void* nul = std::memchr (data, 0, size);
            const size_t take = nul != nullptr ? (size_t) ((const char*) nul - data) : size;
            if (! skipping)
            {
                // Checked before appending, so pending never grows past maxSize. From here to the
                // next zero byte the message is skipped, and onDropped is called once for it.
                if (pending.size() + take > maxSize)
                {
                    skipping = true;
                    pending.clear();
                    // clear() alone would keep the large buffer allocated.
                    pending.shrink_to_fit();
                    if (onDropped)
                        onDropped();
                }
                else
                {
                    pending.append (data, take);
                }
            }
            if (nul == nullptr)
                return;
            if (! skipping && onMessage)
                onMessage (std::move (pending));
            // A moved-from string has no guaranteed content, so it is cleared before the next
            // message.
            pending.clear();
            skipping = false;
            data += take + 1;
            size -= take + 1;
        }
    }

    namespace
    {
        struct JpegError
        {
            // Must stay the first member: jpegFail turns the pointer to mgr back into a pointer to
            // JpegError.
            jpeg_error_mgr mgr;
            jmp_buf jump;
        };

        void jpegFail (j_common_ptr info)
        {
            // The error handler of libjpeg must not return, and its default one ends the process.
            // The jump leads back to the setjmp in decodeJpeg, which returns an empty image.
            longjmp (reinterpret_cast<JpegError*> (info->err)->jump, 1);
        }
        void jpegQuiet (j_common_ptr) {}
    }

    juce::Image decodeJpeg (const void* data, size_t size)
    {
        if (data == nullptr || size < 4)
            return {};
        // Zeroed, so that jpeg_destroy_decompress also works if an error strikes before the
        // decoder is fully created.
        jpeg_decompress_struct info {};
        JpegError err {};
        info.err = jpeg_std_error (&err.mgr);
        err.mgr.error_exit = jpegFail;
        err.mgr.output_message = jpegQuiet;
        juce::Image image;
        // Has to be set before the first libjpeg call that can fail, since jpegFail jumps here.
        if (setjmp (err.jump) != 0)
        {
            jpeg_destroy_decompress (&info);
            return {};
        }
        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, (const unsigned char*) data, (unsigned long) size);
        // The limit keeps a false header from claiming huge amounts of memory: 16384 x 16384
        // pixels of 4 bytes are already 1 GiB.
        if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0
            || info.image_width > 16384 || info.image_height > 16384)
        {
            jpeg_destroy_decompress (&info);
            return {};
        }
        info.out_color_space = JCS_EXT_BGRA; // juce::Image ARGB is BGRA in memory on little-endian
        info.dct_method = JDCT_ISLOW;
        jpeg_start_decompress (&info);
        // The pixels are not cleared first (false), because the loop below writes each row, and
        // libjpeg-turbo fills the alpha byte with 0xFF for this colour space.
        image = juce::Image (juce::Image::ARGB, (int) info.output_width, (int) info.output_height, false,
                             juce::SoftwareImageType());
        {
            juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
            while (info.output_scanline < info.output_height)
            {
                // Rows of the image may be padded, so each address is asked for separately.
                // jpeg_read_scanlines advances output_scanline, which moves the loop on.
                JSAMPROW row = bits.getLinePointer ((int) info.output_scanline);
                jpeg_read_scanlines (&info, &row, 1);
            }
        }
        jpeg_finish_decompress (&info);
        jpeg_destroy_decompress (&info);
        return image;
    }
}

//==============================================================================
const char* ShellResource::pageText()
{
    // read() copies up to pageLength bytes from this text, so the two must be kept in step when it
    // is edited.
    return "<!DOCTYPE html><html style=\"background:#000;color-scheme:dark\"><head><meta name=\"color-scheme\" "
           "content=\"dark\"><style>html,body{margin:0;width:100%;height:100%;background:#000!important}</style>"
           "</head><body style=\"background:#000\"></body></html>";
}

void ShellResource::open (const juce::String& address)
{
    // Reset first, so the same object can be opened again and an address that is not accepted
    // serves nothing.
    serve = false;
    offset = 0;
    const juce::String origin (shellOrigin);
    if (! address.startsWith (origin))
        return;
    auto rest = address.substring (origin.length());
    // Cuts at the first # or ?, so "/index.html?a=1#top" after the origin is treated as
    // "/index.html".
    const int cut = rest.indexOfAnyOf ("#?");
    if (cut >= 0)
        rest = rest.substring (0, cut);
    // The exact comparison also turns away longer host names that merely begin with the origin, as
    // their remainder is not one of these three.
    serve = rest.isEmpty() || rest == "/" || rest == "/index.html";
}

juce::StringPairArray ShellResource::headers() const
{
    juce::StringPairArray h;
    if (serve)
        h.set ("Cache-Control", "no-store");
    return h;
}

bool ShellResource::skip (std::int64_t n, std::int64_t& skipped)
{
    // A negative skipped value tells the caller that the request was refused.
    if (! serve || n < 0)
    {
        skipped = -2;
        return false;
    }
    const auto left = (std::int64_t) pageLength - (std::int64_t) offset;
    // Limited to what is left: with 10 bytes remaining, a request for 25 skips 10, and the next
    // read() reports the end.
    skipped = std::max<std::int64_t> (0, std::min (n, left));
    offset += (std::uint64_t) skipped;
    return true;
}

bool ShellResource::read (void* buffer, int n, int& bytesRead)
{
    bytesRead = 0;
    // False with bytesRead at 0 covers the end of the page as well as an address that is not
    // served.
    if (! serve || n < 1 || offset >= (std::uint64_t) pageLength)
        return false;
    // Compared in 64 bits; the result is at most n, so it fits an int again.
    const int count = (int) std::min<std::uint64_t> ((std::uint64_t) pageLength - offset, (std::uint64_t) n);
    std::memcpy (buffer, pageText() + offset, (size_t) count);
    offset += (std::uint64_t) count;
    bytesRead = count;
    return true;
}
