#pragma once

// Helpers of the AI control tests: a child process with pipes, raw HTTP
// exchanges on loopback sockets, and the message loop pumping that
// in-process tool calls need.
#include "support/TestLimit.h"
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include "ai/McpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; start() copies the inherited entries from it.
extern char** environ;

namespace mcptest
{
    inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // A child process with its stdin, stdout and stderr on pipes; extra
    // environment entries ("NAME=value") are added to the test's own.
    class Child
    {
    public:
        Child() = default;
        ~Child() { kill(); }

        // The program args[0] is looked up on PATH, so args must not be empty. False means that a
        // pipe or the spawn failed.
        bool start (const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
        {
            // In each pair, index 0 is the read end and 1 the write end, so the child gets in[0],
            // out[1] and err[1].
            int in[2], out[2], err[2];
            if (pipe (in) != 0 || pipe (out) != 0 || pipe (err) != 0)
                return false;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
            posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
            posix_spawn_file_actions_adddup2 (&actions, err[1], 2);
            // File actions run in the order they were added, so these closes come after the copies
            // onto 0, 1 and 2. A child that kept in[1] would hold its own stdin open and never see
            // its end.
            for (int fd : { in[0], in[1], out[0], out[1], err[0], err[1] })
                posix_spawn_file_actions_addclose (&actions, fd);

            std::vector<std::string> envStrings;
            for (char** e = environ; *e != nullptr; ++e)
            {
                std::string entry (*e);
                bool replaced = false;
                // Comparing up to and including the "=" matches whole names: "PATH=/a" gives way
                // to "PATH=/b", but "PATHS=/a" stays.
                for (auto& x : extraEnv)
                    if (entry.substr (0, entry.find ('=') + 1) == x.substr (0, x.find ('=') + 1))
                        replaced = true;
                if (! replaced)
                    envStrings.push_back (entry);
            }
            for (auto& x : extraEnv)
                envStrings.push_back (x);

            // These arrays only point into args and envStrings, which must stay unchanged until
            // the spawn. Both need a closing null pointer.
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            for (auto& e : envStrings) envp.push_back (const_cast<char*> (e.c_str()));
            envp.push_back (nullptr);

            const int rc = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
            posix_spawn_file_actions_destroy (&actions);
            // The child's ends must be closed here, or reading stdout and stderr would never
            // report an end once the child is gone.
            close (in[0]);
            close (out[1]);
            close (err[1]);
            stdinFd = in[1];
            stdoutFd = out[0];
            stderrFd = err[0];
            // posix_spawnp returns its error number directly. Resetting pid keeps wait() and
            // kill() from acting on a process that never started.
            if (rc != 0)
            {
                pid = -1;
                return false;
            }
            return true;
        }

        void writeLine (const std::string& line)
        {
            const std::string text = line + "\n";
            [[maybe_unused]] auto n = ::write (stdinFd, text.data(), text.size());
        }

        // One line of stdout, or an empty text after the time-out.
        std::string readLine (int timeoutMs)
        {
            const double end = nowMs() + timeoutMs;
            for (;;)
            {
                // The buffer is searched before reading because one read can bring several lines:
                // "a\nb\n" returns "a" and leaves "b\n" for the next call.
                const auto nl = outBuffer.find ('\n');
                if (nl != std::string::npos)
                {
                    auto line = outBuffer.substr (0, nl);
                    outBuffer.erase (0, nl + 1);
                    return line;
                }
                const double left = end - nowMs();
                // The end of the stream also gives an empty text, and an unfinished last line
                // stays in outBuffer, where readAll() still returns it.
                if (left <= 0 || ! readSome (stdoutFd, outBuffer, (int) left))
                    return {};
            }
        }

        // Everything the child writes until it ends (or the time-out).
        std::string readAll (int timeoutMs)
        {
            const double end = nowMs() + timeoutMs;
            bool outOpen = true, errOpen = true;
            // Both pipes are emptied together, since a child blocked on a full stderr pipe would
            // never get to finish its stdout.
            while ((outOpen || errOpen) && nowMs() < end)
            {
                // poll skips negative descriptors, so a stream that has ended no longer wakes the
                // loop.
                pollfd p[2] = { { outOpen ? stdoutFd : -1, POLLIN, 0 }, { errOpen ? stderrFd : -1, POLLIN, 0 } };
                if (::poll (p, 2, 100) <= 0)
                    continue;
                char buf[4096];
                // Any event counts, not just POLLIN: a hang-up can arrive alone, and the read then
                // returns 0 and marks the stream as ended.
                if (p[0].revents != 0)
                {
                    const auto n = ::read (stdoutFd, buf, sizeof (buf));
                    if (n > 0) outBuffer.append (buf, (size_t) n); else outOpen = false;
                }
                if (p[1].revents != 0)
                {
                    const auto n = ::read (stderrFd, buf, sizeof (buf));
                    if (n > 0) errBuffer.append (buf, (size_t) n); else errOpen = false;
                }
            }
            return outBuffer;
        }

        std::string drainStderr()
        {
            // A time-out of 0 takes what is already in the pipe without waiting. The result is all
            // stderr gathered so far, not just the new part.
            while (readSome (stderrFd, errBuffer, 0)) {}
            return errBuffer;
        }

        // Returns the exit code, or 128 plus the signal number as shells do, so SIGKILL (9) gives
        // 137. A time-out gives -1, and so does a child already reaped.
        int wait (int timeoutMs)
        {
            const double end = nowMs() + timeoutMs;
            while (pid > 0)
            {
                int status = 0;
                if (waitpid (pid, &status, WNOHANG) == pid)
                {
                    // Once reaped, the number may be given to another process, so it is forgotten
                    // before kill() could signal it.
                    pid = -1;
                    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                }
                if (nowMs() > end)
                    return -1;
                juce::Thread::sleep (20);
            }
            return -1;
        }

        void kill()
        {
            if (pid > 0)
            {
                // Ask first, so a program can take down what it started.
                ::kill (pid, SIGTERM);
                // wait() clears pid when it reaps the child, so a pid still set here means that it
                // outlived the two seconds. The blocking waitpid then leaves no zombie.
                if (wait (2000) == -1 && pid > 0)
                {
                    ::kill (pid, SIGKILL);
                    waitpid (pid, nullptr, 0);
                }
                pid = -1;
            }
            // Setting each descriptor to -1 lets kill() run again from the destructor without
            // closing a number that has since been reused.
            for (int* fd : { &stdinFd, &stdoutFd, &stderrFd })
                if (*fd >= 0) { close (*fd); *fd = -1; }
        }

        std::string errBuffer;

    private:
        // Does at most one read. False stands for a time-out, the end of the stream and an error
        // alike.
        static bool readSome (int fd, std::string& into, int timeoutMs)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, timeoutMs) <= 0)
                return false;
            char buf[4096];
            const auto n = ::read (fd, buf, sizeof (buf));
            if (n <= 0)
                return false;
            into.append (buf, (size_t) n);
            return true;
        }

        pid_t pid = -1;
        int stdinFd = -1, stdoutFd = -1, stderrFd = -1;
        std::string outBuffer;
    };

    inline int connectLoopback (int port)
    {
        // Close-on-exec keeps the socket out of spawned children, whose copy would hold the
        // connection open after it is closed here.
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (fd, (sockaddr*) &a, sizeof (a)) != 0)
        {
            ::close (fd);
            return -1;
        }
        // Small writes go out at once instead of being held back to be joined with later ones.
        const int one = 1;
        ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
        return fd;
    }

    inline bool sendAll (int fd, const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            // send may take only part: if 4 of 10 bytes go, the next round sends the other 6.
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
            // would end the test program.
            const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        return true;
    }

    // Reads until the peer closes (or the time-out): the raw answer bytes.
    inline std::string readToClose (int fd, int timeoutMs, bool* closed = nullptr)
    {
        std::string out;
        const double end = nowMs() + timeoutMs;
        for (;;)
        {
            const double left = end - nowMs();
            if (left <= 0)
            {
                if (closed) *closed = false;
                return out;
            }
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, (int) left) <= 0)
                continue;
            char buf[8192];
            const auto n = ::recv (fd, buf, sizeof (buf), 0);
            if (n <= 0)
            {
                // A receive error, such as a reset, counts as closed too; the bytes read before it
                // are still returned.
                if (closed) *closed = true;
                return out;
            }
            out.append (buf, (size_t) n);
        }
    }

    // While answered is false, the other fields keep their defaults. A repeated header appears
    // each time in headerNames, but headers keeps its last value.
    struct Answer
    {
        bool answered = false;
        int status = 0;
        juce::StringArray headerNames;   // in order
        juce::StringPairArray headers;   // lower-case names
        std::string body;
        juce::var json;
    };

    inline Answer parseAnswer (const std::string& raw)
    {
        Answer a;
        const auto end = raw.find ("\r\n\r\n");
        if (end == std::string::npos)
            return a;
        a.answered = true;
        // Either character splits, so each "\r\n" leaves an empty entry, removed next. "HTTP/1.1
        // 200 OK" then gives status 200 from the text after its first space.
        auto lines = juce::StringArray::fromTokens (juce::String::fromUTF8 (raw.data(), (int) end), "\r\n", {});
        lines.removeEmptyStrings();
        a.status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();
        for (int i = 1; i < lines.size(); ++i)
        {
            const auto name = lines[i].upToFirstOccurrenceOf (":", false, false);
            a.headerNames.add (name);
            a.headers.set (name.toLowerCase(), lines[i].fromFirstOccurrenceOf (":", false, false).trim());
        }
        // The body is everything after the blank line; Content-Length is not consulted.
        a.body = raw.substr (end + 4);
        // The server's own body parser joins escaped surrogate pairs, which
        // the framework's parser alone would split.
        a.json = McpServer::parseJsonBody (a.body.data(), a.body.size());
        return a;
    }

    inline std::string postRequest (const std::string& body, const std::string& key,
                                    const std::string& extraHeaders = {}, const std::string& path = "/mcp")
    {
        // Each extra header must bring its own "\r\n", as the text is pasted in as it stands. The
        // length counts bytes, not characters.
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key
             + "\r\nContent-Type: application/json\r\n" + extraHeaders
             + "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
    }

    inline Answer httpExchange (int port, const std::string& request, int timeoutMs = testlimit::remainingMs())
    {
        const int fd = connectLoopback (port);
        if (fd < 0)
            return {};
        // The answer is read even if sending stops early, since a server may reply before it has
        // taken the whole request.
        sendAll (fd, request);
        auto raw = readToClose (fd, timeoutMs);
        ::close (fd);
        return parseAnswer (raw);
    }

    // Runs work on its own thread while this (the message) thread keeps
    // delivering messages, so tools posted by the server can run.
    template <typename Fn>
    void runWhilePumping (Fn&& work)
    {
        std::atomic<bool> finished { false };
        std::thread t ([&] { work(); finished = true; });
        // Dispatching in slices of 5 ms lets the loop notice the flag soon after the work ends.
        // There is no time-out, so work must return by itself.
        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        t.join();
    }
}
