#pragma once

#include <juce_core/juce_core.h>

#include <spawn.h>
#include <string>
#include <vector>

// What every child program starts with when the program spawns it.
namespace ChildSpawn
{
    // No blocked signal, the default handling of each signal the program
    // catches or ignores, and `flags` (a session or process group of its
    // own). The caller destroys the attributes.
    void initAttributes (posix_spawnattr_t& attributes, short flags);

    // An argument list as spawn takes it, kept alive with this object.
    class Arguments
    {
    public:
        explicit Arguments (const juce::StringArray& args);
        char* const* get() const noexcept { return pointers.data(); }
        const char* program() const noexcept { return storage.empty() ? "" : storage[0].c_str(); }

    private:
        std::vector<std::string> storage;
        std::vector<char*> pointers;
    };
}
