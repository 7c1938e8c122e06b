/*
 * Prepares the signal attributes and the null-terminated argument array for a posix_spawn call.
 */
#include "desktop/ChildSpawn.h"

#include <csignal>

namespace ChildSpawn
{
    void initAttributes (posix_spawnattr_t& attributes, short flags)
    {
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, (short) (flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        sigset_t mask;
        sigemptyset (&mask);
        posix_spawnattr_setsigmask (&attributes, &mask);
        sigset_t defaults;
        sigemptyset (&defaults);
        // Ignored signals stay ignored across exec, so they are reset by name.
        for (int sig : { SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM })
            sigaddset (&defaults, sig);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
    }

    Arguments::Arguments (const juce::StringArray& args)
    {
        storage.reserve ((size_t) args.size());
        for (const auto& a : args)
            storage.emplace_back (a.toStdString());
        // Pointers are taken after storage is complete: growth could move the strings and leave
        // them dangling.
        for (auto& s : storage)
            pointers.push_back (s.data());
        pointers.push_back (nullptr);
    }
}
