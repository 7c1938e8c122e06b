#pragma once

#include <string>

// Shared libraries the program opens when it first needs them (dlopen)
// rather than links, and their functions as pointers typed from the
// library's own headers.
namespace LibraryLoading
{
    // The library by this name, opened with RTLD_NOW | RTLD_LOCAL; nullptr
    // with the loader's reason (one line) in `failure` when it can't be.
    void* open (const std::string& name, std::string& failure);

    // The address of the library's function; nullptr with the loader's
    // reason (one line) in `failure` when the library lacks it.
    void* find (void* library, const char* name, std::string& failure);

    // find() into a pointer of the function's own type.
    template <typename Function>
    bool resolve (void* library, const char* name, Function& slot, std::string& failure)
    {
        void* address = find (library, name, failure);
        if (address == nullptr)
            return false;
        slot = reinterpret_cast<Function> (address);
        return true;
    }
}
