#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

class CurlLibrary;

// The update check: asks the maker's update hosts for "downloads/latest.json"
// and says whether it names a newer build with a trusted download address.
// Nothing here touches the main component; the probe runs on its own thread.

// An update check's answer; both texts empty means no update.
struct UpdateResult
{
    juce::String version; // always four numbers, e.g. "1.2.0.0"
    juce::String url;     // the download address the manifest named
    bool isEmpty() const noexcept { return version.isEmpty() || url.isEmpty(); }
};

// Values fixed per build (SiteConfig.cpp).
namespace SiteConfig
{
    juce::String siteName();             // shown in the About window, its link opens it
    juce::StringArray updateHosts();     // tried in order; empty = never ask the network
    juce::String supportAddress();       // the bug-report mailbox
    juce::String downloadPageAddress();  // the page the "Update" button opens
}

// One manifest request's outcome.
struct UpdateFetchAnswer
{
    bool opened = false;   // a complete answer arrived (false: no connection, time-out, too large)
    int status = 0;        // the HTTP status code
    std::string body;
};

using UpdateFetch = std::function<UpdateFetchAnswer (const juce::String& address)>;

struct UpdateProbeSettings
{
    juce::StringArray hosts;        // update hosts, tried in order; also the trusted download hosts
    UpdateFetch fetch;              // empty: an HTTPS GET through libcurl
    juce::String caFile;            // extra certificate authorities for the HTTPS request
    int timeoutMs = 8000;           // for a host's whole request
    static UpdateProbeSettings standard();
};

// Largest manifest body read; a larger one counts as no answer.
constexpr size_t maxManifestBytes = 64 * 1024;

// "1.2.3" -> {1, 2, 3, 0}; a leading v and a JSON string's quotes are
// dropped; anything malformed (or a part over 9 digits) gives zeros.
std::array<int, 4> parseVersionText (const juce::String& text);

// Whether a download address is an https address on an update host (or its
// "www." form), without query or fragment, whose path is
// "downloads/" + a known prefix + versionText + suffix (letter case ignored).
bool isTrustedDownloadUrl (const juce::String& url, const juce::String& versionText, const juce::String& suffix);
bool isTrustedDownloadUrl (const juce::String& url, const juce::String& versionText, const juce::String& suffix,
                           const juce::StringArray& hosts);

// Checks the manifest text of one answering host; empty result when it
// names no newer, valid, trusted build.
UpdateResult checkUpdateManifest (const std::string& body, const juce::String& answeringHost,
                                  const juce::String& currentVersion, const juce::StringArray& hosts);

UpdateResult probeForUpdate (const juce::String& currentVersion);
UpdateResult probeForUpdate (const juce::String& currentVersion, const UpdateProbeSettings& settings);

// A GET with the update check's headers, at most 4 redirects, TLS
// verification on, the whole request limited to timeoutMs and the body to
// maxManifestBytes.
UpdateFetchAnswer fetchUpdateManifest (const juce::String& address, const juce::String& caFile, int timeoutMs);
// The same through a given libcurl; one that cannot be used gives no answer,
// as an unreachable host does.
UpdateFetchAnswer fetchUpdateManifest (const juce::String& address, const juce::String& caFile, int timeoutMs,
                                       const CurlLibrary& lib);
