#include "base/CurlLibrary.h"
#include "base/Log.h"

#include <dlfcn.h>

#include <mutex>

namespace
{
    template <typename Function>
    bool resolve (void* handle, const char* name, Function& target, std::string& failure)
    {
        target = reinterpret_cast<Function> (dlsym (handle, name));
        if (target == nullptr && failure.empty())
            failure = std::string ("libcurl has no ") + name;
        return target != nullptr;
    }
}

CurlLibrary::CurlLibrary (const char* libraryName)
{
    handle = dlopen (libraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = dlerror();
        failureText = reason != nullptr ? std::string (reason) : std::string ("cannot open ") + libraryName;
        return;
    }
    resolve (handle, "curl_global_init", globalInit, failureText);
    resolve (handle, "curl_easy_init", easyInit, failureText);
    resolve (handle, "curl_easy_setopt", easySetopt, failureText);
    resolve (handle, "curl_easy_perform", easyPerform, failureText);
    resolve (handle, "curl_easy_getinfo", easyGetinfo, failureText);
    resolve (handle, "curl_easy_cleanup", easyCleanup, failureText);
    resolve (handle, "curl_slist_append", slistAppend, failureText);
    resolve (handle, "curl_slist_free_all", slistFreeAll, failureText);
    if (failureText.empty())
        if (const auto code = globalInit (CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            failureText = "libcurl's set-up failed (code " + std::to_string ((int) code) + ")";
    if (! failureText.empty())
    {
        easyInit = nullptr;
        easySetopt = nullptr;
        easyPerform = nullptr;
        easyGetinfo = nullptr;
        easyCleanup = nullptr;
        slistAppend = nullptr;
        slistFreeAll = nullptr;
    }
}

const CurlLibrary& CurlLibrary::shared()
{
    // Never destroyed: transfers on other threads may still run while the
    // process ends.
    static const CurlLibrary* library = nullptr;
    static std::once_flag opened;
    std::call_once (opened, []
    {
        library = new CurlLibrary (standardName);
        if (! library->usable())
            writeLogLine ("ERROR", "Network transfers are off: cannot load libcurl ("
                                       + juce::String::fromUTF8 (library->failure().c_str()) + ")");
    });
    return *library;
}
