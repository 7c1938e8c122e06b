#pragma once

#include <juce_core/juce_core.h>

class CurlLibrary;

// The rules of page media downloads: which addresses may be fetched, the
// request headers, and the fetch itself (redirects followed one hop at a
// time so that every hop is checked).
namespace PageDownload
{
    constexpr juce::int64 maxBytes = (juce::int64) 1 << 30;   // 1 GiB
    constexpr int maxRedirects = 5;

    // The host of an http(s) address, lower case, without port, brackets
    // or a trailing dot; empty for other addresses.
    juce::String hostOf (const juce::String& address);

    // Loopback, link-local, private and unspecified addresses and the
    // "localhost" names, written in any form the resolver accepts.
    bool isLocalHost (const juce::String& host);

    // True when the address may be fetched for a page at pageUrl: http or
    // https only; a local host only for a page on a local host. With
    // resolve, host names are also looked up and judged by their addresses.
    bool mayFetch (const juce::String& pageUrl, const juce::String& address, bool resolve);

    // "User-Agent: Orvex\r\n", plus "Referer: <page>\r\n" for an http(s)
    // page address without control characters.
    juce::String requestHeaders (const juce::String& pageUrl);

    struct Result
    {
        juce::MemoryBlock bytes;
        juce::String error;   // empty, "Could not download the audio" or "too large"
    };

    // Runs the whole download on the calling thread. Gives up early when
    // shouldStop returns true (the result is then an error).
    Result fetch (const juce::String& pageUrl, const juce::String& sourceUrl, const std::function<bool()>& shouldStop);
    // The same through a given libcurl; one that cannot be used fails the
    // download as an unreachable host does.
    Result fetch (const juce::String& pageUrl, const juce::String& sourceUrl, const std::function<bool()>& shouldStop,
                  const CurlLibrary& lib);
}
