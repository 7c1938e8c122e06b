/*
 * Wraps dlopen and dlsym so that a failed call gives nullptr and a one-line reason, read from the
 * loader through one shared helper.
 */
#include "base/LibraryLoading.h"

#include <dlfcn.h>

namespace
{
    std::string lastLoaderError (const std::string& fallback)
    {
        const char* text = dlerror();
        std::string line = text != nullptr ? text : fallback;
        for (auto& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        return line;
    }
}

namespace LibraryLoading
{

void* open (const std::string& name, std::string& failure)
{
    dlerror();
    void* library = dlopen (name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        failure = lastLoaderError (name + ": cannot be opened");
    return library;
}

void* find (void* library, const char* name, std::string& failure)
{
    // A symbol whose value is null makes dlsym return nullptr without an error; clearing first
    // keeps an older error from being given as the reason.
    dlerror();
    void* address = dlsym (library, name);
    if (address == nullptr)
        failure = lastLoaderError (std::string ("undefined symbol: ") + name);
    return address;
}

}
