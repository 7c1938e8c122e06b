#pragma once

#include <curl/curl.h>

#include <string>

// libcurl, opened when the program first needs it rather than at every start:
// linked directly, it and its thirty-odd libraries (TLS, Kerberos, LDAP, SSH,
// IDN ...) would be mapped by every launch. The functions are those of
// <curl/curl.h>, reached through pointers of the same types.
//
// A library that cannot be opened, or lacks a function, leaves the loader
// unusable with the reason in failure(): callers then fail as they do when a
// host cannot be reached. The library, once open, stays open for the rest of
// the process.
class CurlLibrary
{
public:
    // The name of the runtime library the headers describe (Debian's libcurl4).
    static constexpr const char* standardName = "libcurl.so.4";

    // The program's loader: opens standardName on the first call, once, from
    // whichever thread comes first, and logs the reason when it cannot.
    static const CurlLibrary& shared();

    // Opens the library by this name and resolves every function; on success
    // also runs libcurl's global set-up (curl_global_init), which curl's own
    // first easy handle would otherwise do, unguarded, in older versions.
    explicit CurlLibrary (const char* libraryName);

    CurlLibrary (const CurlLibrary&) = delete;
    CurlLibrary& operator= (const CurlLibrary&) = delete;

    bool usable() const noexcept { return failureText.empty(); }
    // Why the library cannot be used ("" when it can).
    const std::string& failure() const noexcept { return failureText; }

    decltype (&::curl_easy_init) easyInit = nullptr;
    decltype (&::curl_easy_setopt) easySetopt = nullptr;
    decltype (&::curl_easy_perform) easyPerform = nullptr;
    decltype (&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype (&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype (&::curl_slist_append) slistAppend = nullptr;
    decltype (&::curl_slist_free_all) slistFreeAll = nullptr;

private:
    decltype (&::curl_global_init) globalInit = nullptr;
    void* handle = nullptr;
    std::string failureText;
};
