/*
 * Opens libcurl at run time and collects its functions as pointers, with failureText as the one
 * record of whether they may be used. The constructor opens the library, resolves the names and
 * runs libcurl's global set-up, each step only after the one before succeeded. shared() wraps this
 * in one instance for the whole process.
 */
#include "base/CurlLibrary.h"
#include "base/LibraryLoading.h"
#include "base/Log.h"

#include <mutex>

CurlLibrary::CurlLibrary (const char* libraryName)
{
    using LibraryLoading::resolve;
    handle = LibraryLoading::open (libraryName, failureText);
    if (handle == nullptr)
        return;
    const bool resolved = resolve (handle, "curl_global_init", globalInit, failureText) && resolve (handle, "curl_easy_init", easyInit, failureText)
        && resolve (handle, "curl_easy_setopt", easySetopt, failureText) && resolve (handle, "curl_easy_perform", easyPerform, failureText)
        && resolve (handle, "curl_easy_getinfo", easyGetinfo, failureText) && resolve (handle, "curl_easy_cleanup", easyCleanup, failureText)
        && resolve (handle, "curl_slist_append", slistAppend, failureText) && resolve (handle, "curl_slist_free_all", slistFreeAll, failureText);
    // Runs only with the full set resolved, since globalInit may still be null otherwise.
    if (resolved)
        if (const auto code = globalInit (CURL_GLOBAL_DEFAULT); code != CURLE_OK)
            failureText = "libcurl's set-up failed (code " + std::to_string ((int) code) + ")";
    // A partly resolved table, or one whose set-up failed, is emptied so that no pointer outlives
    // a failure.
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
    // Threads arriving during the first call wait here until the pointer is set and any failure is
    // logged.
    std::call_once (opened, []
    {
        library = new CurlLibrary (standardName);
        if (! library->usable())
            writeLogLine ("ERROR", "Network transfers are off: cannot load libcurl ("
                                       + juce::String::fromUTF8 (library->failure().c_str()) + ")");
    });
    return *library;
}
