/*
 * Spawns a program in a session of its own and reports how it went on the message thread. start
 * prepares descriptors, attributes, arguments and environment, then leaves a detached thread to
 * collect the output or sit out the settle time, and to reap the process. The Child is shared by
 * the caller, that thread and the queued message. Its `wanted` flag is cleared by stop or by the
 * delivery, whichever comes first, and so decides whether `done` runs.
 */
#include "desktop/DesktopLaunch.h"
#include "desktop/ChildSpawn.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace DesktopLaunch
{
    namespace
    {
        constexpr size_t maxOutputBytes = 1 << 20;

        // Runs on the waiting thread. The first test saves a pointless message; the exchange
        // inside the message is the one that counts, as stop may come between posting and
        // delivery.
        void post (const std::shared_ptr<Child>& child, const std::function<void (const Outcome&)>& done, Outcome outcome)
        {
            auto* messages = juce::MessageManager::getInstanceWithoutCreating();
            if (messages == nullptr || messages->hasStopMessageBeenSent() || ! child->wanted.load())
                return;
            juce::MessageManager::callAsync ([child, done, outcome = std::move (outcome)]
            {
                if (child->wanted.exchange (false) && done)
                    done (outcome);
            });
        }

        // Blocks until the process ends; its exit code, or -1 for a signal.
        int reap (pid_t pid)
        {
            int status = 0;
            pid_t r;
            do
                r = ::waitpid (pid, &status, 0);
            while (r < 0 && errno == EINTR);
            return (r == pid && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
        }
    }

    void Child::stop()
    {
        // Cleared before the signal goes out, so that the end it causes is not reported.
        wanted = false;
        // A negative id addresses the process group. As leader of its session the child has a
        // group numbered like itself, so helpers it started in that group get the signal too.
        if (pid > 0)
            ::kill (-pid, SIGTERM);
    }

    std::shared_ptr<Child> start (const juce::StringArray& args, int settleMs, bool captureOutput,
                                  std::function<void (const Outcome&)> done, const juce::StringPairArray& environment)
    {
        if (args.isEmpty() || args[0].isEmpty())
            return nullptr;

        int fds[2] = { -1, -1 };
        // Close-on-exec keeps both ends out of other programs started meanwhile.
        if (captureOutput && ::pipe2 (fds, O_CLOEXEC) != 0)
            return nullptr;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        if (captureOutput)
            posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
        else
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        // The actions run in the order added: the pipe has to be copied to descriptor 1 before
        // everything from 3 up is closed.
        posix_spawn_file_actions_addclosefrom_np (&actions, 3);

        posix_spawnattr_t attributes;
        ChildSpawn::initAttributes (attributes, POSIX_SPAWN_SETSID);
        const ChildSpawn::Arguments argv (args);

        // The program's own environment, with the given pairs in place of any
        // variable of the same name.
        std::vector<std::string> envStorage;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        {
            // "PATH=/usr/bin" gives the name "PATH"; a variable that the caller replaces is left
            // out here and appended below.
            const auto name = juce::String (juce::CharPointer_UTF8 (*e)).upToFirstOccurrenceOf ("=", false, false);
            if (! environment.getAllKeys().contains (name))
                envStorage.emplace_back (*e);
        }
        for (const auto& key : environment.getAllKeys())
            envStorage.push_back ((key + "=" + environment[key]).toStdString());
        std::vector<char*> envp;
        for (auto& s : envStorage)
            envp.push_back (s.data());
        envp.push_back (nullptr);

        pid_t pid = -1;
        const int rc = ::posix_spawnp (&pid, argv.program(), &actions, &attributes, argv.get(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        // While this copy of the write end stays open, the reading thread would not see the end of
        // the output.
        if (captureOutput)
            ::close (fds[1]);
        if (rc != 0 || pid <= 0)
        {
            if (captureOutput)
                ::close (fds[0]);
            return nullptr;
        }

        auto child = std::make_shared<Child>();
        child->pid = pid;
        const int readFd = captureOutput ? fds[0] : -1;
        // The thread holds its own reference, so the Child outlives a caller who drops the
        // returned pointer.
        std::thread ([child, readFd, settleMs, done = std::move (done)]
        {
            Outcome outcome;
            // Capturing goes first: settleMs plays no part then, and the outcome waits until the
            // output closes and the process ends.
            if (readFd >= 0)
            {
                std::string bytes;
                char buffer[4096];
                for (;;)
                {
                    const auto n = ::read (readFd, buffer, sizeof (buffer));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    // Past the limit the bytes are still read but dropped, because a full pipe
                    // would block the child. The test comes before the append, so the text can
                    // exceed the limit by up to 4095 bytes.
                    if (bytes.size() < maxOutputBytes)
                        bytes.append (buffer, (size_t) n);
                }
                ::close (readFd);
                outcome.output = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            }
            else if (settleMs >= 0)
            {
                const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) settleMs;
                for (;;)
                {
                    int status = 0;
                    const pid_t r = ::waitpid (child->pid, &status, WNOHANG);
                    // With WNOHANG waitpid returns 0 while the child runs, and the loop then
                    // sleeps 20 ms and asks again.
                    if (r == child->pid)
                    {
                        outcome.ended = true;
                        outcome.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                        post (child, done, outcome);
                        return;
                    }
                    if (r < 0 && errno != EINTR)
                        break;
                    if (juce::Time::getMillisecondCounter() >= end)
                    {
                        // `ended` is still false here, which succeeded() counts as success. The
                        // thread stays on afterwards just to reap the process.
                        post (child, done, outcome); // still running: handed over
                        reap (child->pid);
                        return;
                    }
                    juce::Thread::sleep (20);
                }
            }
            outcome.exitCode = reap (child->pid);
            outcome.ended = true;
            post (child, done, outcome);
        }).detach();
        return child;
    }

    juce::String fileUri (const juce::File& file)
    {
        juce::String uri ("file://");
        const auto path = file.getFullPathName();
        // Goes byte by byte through the UTF-8 text, so a character of several bytes gives several
        // escapes. A space becomes %20, and the padding keeps small values at two digits.
        for (auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;
            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                uri << (char) c;
            else
                uri << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }
        return uri;
    }
}
