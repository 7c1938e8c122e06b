/*
 * Asks the update hosts in turn for a JSON manifest and turns the deciding one into a version and
 * a download address. The probe gets each answer from an injected fetch or from libcurl, then
 * passes the parsed object to the manifest check, which compares versions first and tests the
 * address last. The host list serves both steps: where to ask and where a download may lie.
 * Failures of any kind end in an empty result, so a caller cannot tell an unreachable host from an
 * up-to-date program.
 */
#include "app/UpdateCheck.h"
#include "base/CurlLibrary.h"

#include <nlohmann/json.hpp>

namespace
{
    const char* const downloadSuffix = "-linux.tar.gz";
    const char* const manifestKey = "linux";

    // Splits at every "." keeping empty parts ("1..2" has three).
    juce::StringArray splitDots (const juce::String& text)
    {
        juce::StringArray parts;
        int start = 0;
        for (;;)
        {
            const int dot = text.indexOfChar (start, '.');
            if (dot < 0)
            {
                // The rest after the last dot, which may be empty: "1.2." gives "1", "2" and "".
                parts.add (text.substring (start));
                return parts;
            }
            parts.add (text.substring (start, dot));
            start = dot + 1;
        }
    }

    // Digits 0..9 only, 1 to 9 of them (ten digits can overflow an int).
    bool isVersionNumber (const juce::String& part)
    {
        // containsOnly holds for an empty text, so emptiness needs its own test.
        return part.isNotEmpty() && part.length() <= 9 && part.containsOnly ("0123456789");
    }

    juce::String withoutLeadingV (const juce::String& text)
    {
        return text.startsWithChar ('v') || text.startsWithChar ('V') ? text.substring (1) : text;
    }

    // A manifest value as text: strings as they are, numbers as written.
    juce::String jsonText (const nlohmann::json& object, const char* key)
    {
        const auto found = object.find (key);
        if (found == object.end())
            return {};
        if (found->is_string())
            return juce::String::fromUTF8 (found->get_ref<const std::string&>().c_str());
        if (found->is_number())
            return juce::String (found->dump());
        // Null, booleans, arrays and objects count as a missing value.
        return {};
    }

    UpdateResult checkManifestObject (const nlohmann::json& object, const juce::String& host,
                                      const juce::String& currentVersion, const juce::StringArray& hosts)
    {
        const auto version = jsonText (object, "version").trim();
        if (version.isEmpty() || version.length() > 32)
            return {};
        const auto parts = splitDots (withoutLeadingV (version));
        if (parts.size() < 2 || parts.size() > 4)
            return {};
        for (auto& part : parts)
            if (! isVersionNumber (part))
                return {};
        const auto newVersion = parseVersionText (version);
        if (! (newVersion > parseVersionText (currentVersion)))
            return {};

        // A value starting with "/" is a path on the host that answered; anything but that or an
        // https address becomes empty and fails the check below.
        auto download = jsonText (object, manifestKey).trim();
        if (download.startsWithIgnoreCase ("https://"))
            ; // used as it is
        else if (download.startsWithChar ('/'))
            download = "https://" + host + download;
        else
            download = {};
        // The file name must repeat the version as the manifest spells it: "v1.2" needs v1.2 in
        // the name, not 1.2.0.0.
        if (! isTrustedDownloadUrl (download, version, downloadSuffix, hosts))
            return {};
        return { juce::String (newVersion[0]) + "." + juce::String (newVersion[1]) + "." + juce::String (newVersion[2])
                     + "." + juce::String (newVersion[3]),
                 download };
    }

    // libcurl holds only the address of this object, so it must outlive the transfer.
    struct CurlBody
    {
        std::string text;
        bool tooLarge = false;
    };

    // Called once per received chunk, so the limit applies to the sum: with 65,000 bytes held, a
    // chunk of 1,000 would pass 65,536, and none of it is stored.
    size_t appendBody (char* data, size_t size, size_t count, void* user)
    {
        auto& body = *static_cast<CurlBody*> (user);
        const size_t n = size * count;
        if (body.text.size() + n > maxManifestBytes)
        {
            body.tooLarge = true;
            return 0; // ends the transfer
        }
        body.text.append (data, n);
        return n;
    }
}

UpdateProbeSettings UpdateProbeSettings::standard()
{
    UpdateProbeSettings settings;
    settings.hosts = SiteConfig::updateHosts();
    return settings;
}

std::array<int, 4> parseVersionText (const juce::String& input)
{
    auto text = input.trim();
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // The quotes go before the v is looked for, so a quoted "v1.2" also reads as 1.2.0.0.
    if (text.length() >= 2 && text.startsWithChar ('"') && text.endsWithChar ('"'))
        text = text.substring (1, text.length() - 1).replace ("\\\"", "\"").replace ("\\\\", "\\").trim();
    const auto parts = splitDots (withoutLeadingV (text));
    std::array<int, 4> numbers { 0, 0, 0, 0 };
    if (parts.size() > 4)
        return numbers;
    for (int i = 0; i < parts.size(); ++i)
    {
        const auto part = parts[i].trim();
        // One bad part voids the whole text: "1.x" gives four zeros, not 1.0.0.0.
        if (! isVersionNumber (part))
            return { 0, 0, 0, 0 };
        numbers[(size_t) i] = part.getIntValue();
    }
    return numbers;
}

bool isTrustedDownloadUrl (const juce::String& url, const juce::String& versionText, const juce::String& suffix)
{
    return isTrustedDownloadUrl (url, versionText, suffix, SiteConfig::updateHosts());
}

bool isTrustedDownloadUrl (const juce::String& url, const juce::String& versionText, const juce::String& suffix,
                           const juce::StringArray& hosts)
{
    if (! url.startsWithIgnoreCase ("https://"))
        return false;
    const auto rest = url.substring (8);
    if (rest.containsAnyOf ("?#"))
        return false;
    const int slash = rest.indexOfChar ('/');
    // The host is compared whole, so a port or user name in the address makes it differ from a
    // plain list entry.
    const auto host = (slash < 0 ? rest : rest.substring (0, slash)).toLowerCase();
    bool known = false;
    for (auto trusted : hosts)
    {
        trusted = trusted.trim().toLowerCase();
        // Without the emptiness test a blank entry would match an address that has no host.
        if (trusted.isNotEmpty() && (host == trusted || host == "www." + trusted))
            known = true;
    }
    if (! known || slash < 0)
        return false;
    const auto path = rest.substring (slash + 1);
    // The full path must match, so a manifest announcing 1.3 with a file named for 1.2 is refused.
    for (auto prefix : { "Orvex-", "TARROW-", "Orvex-Studio-" })
        if (path.equalsIgnoreCase ("downloads/" + juce::String (prefix) + versionText + suffix))
            return true;
    return false;
}

UpdateResult checkUpdateManifest (const std::string& body, const juce::String& answeringHost,
                                  const juce::String& currentVersion, const juce::StringArray& hosts)
{
    if (body.size() > maxManifestBytes)
        return {};
    // The last argument turns exceptions off: bad JSON comes back as a discarded value.
    const auto object = nlohmann::json::parse (body, nullptr, false);
    if (object.is_discarded() || ! object.is_object())
        return {};
    return checkManifestObject (object, answeringHost, currentVersion, hosts);
}

UpdateResult probeForUpdate (const juce::String& currentVersion)
{
    return probeForUpdate (currentVersion, UpdateProbeSettings::standard());
}

UpdateResult probeForUpdate (const juce::String& currentVersion, const UpdateProbeSettings& settings)
{
    for (auto& host : settings.hosts)
    {
        const auto address = "https://" + host + "/downloads/latest.json";
        // Each host gets the full time limit, so three silent hosts can hold the calling thread
        // for about 24 seconds at the default 8000 ms.
        const auto answer = settings.fetch ? settings.fetch (address)
                                           : fetchUpdateManifest (address, settings.caFile, settings.timeoutMs);
        // The size is tested again because an injected fetch need not keep the limit.
        if (! answer.opened || answer.status != 200 || answer.body.size() > maxManifestBytes)
            continue;
        // Parsed here and not through checkUpdateManifest, whose empty result would not tell an
        // unreadable manifest, which moves on to the next host, from a readable one without an
        // update, which ends the search.
        const auto object = nlohmann::json::parse (answer.body, nullptr, false);
        if (object.is_discarded() || ! object.is_object())
            continue;
        // The first host that answers with an object decides.
        return checkManifestObject (object, host, currentVersion, settings.hosts);
    }
    return {};
}

UpdateFetchAnswer fetchUpdateManifest (const juce::String& address, const juce::String& caFile, int timeoutMs)
{
    return fetchUpdateManifest (address, caFile, timeoutMs, CurlLibrary::shared());
}

UpdateFetchAnswer fetchUpdateManifest (const juce::String& address, const juce::String& caFile, int timeoutMs,
                                       const CurlLibrary& lib)
{
    UpdateFetchAnswer answer;
    if (! lib.usable())
        return answer;
    CURL* curl = lib.easyInit();
    if (curl == nullptr)
        return answer;
    curl_slist* headers = nullptr;
    headers = lib.slistAppend (headers, "User-Agent: Orvex");
    headers = lib.slistAppend (headers, "Accept: application/json");
    CurlBody body;
    lib.easySetopt (curl, CURLOPT_URL, address.toRawUTF8());
    lib.easySetopt (curl, CURLOPT_HTTPGET, 1L);
    lib.easySetopt (curl, CURLOPT_HTTPHEADER, headers);
    // First request and redirects are restricted separately; a redirect to plain http makes the
    // transfer fail.
    lib.easySetopt (curl, CURLOPT_PROTOCOLS_STR, "https");
    lib.easySetopt (curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lib.easySetopt (curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easySetopt (curl, CURLOPT_MAXREDIRS, 4L);
    lib.easySetopt (curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easySetopt (curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caFile.isNotEmpty())
        lib.easySetopt (curl, CURLOPT_CAINFO, caFile.toRawUTF8());
    lib.easySetopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) timeoutMs);
    lib.easySetopt (curl, CURLOPT_TIMEOUT_MS, (long) timeoutMs);
    // Keeps libcurl from using signals for time-outs, which matters when the probe runs on its own
    // thread.
    lib.easySetopt (curl, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt (curl, CURLOPT_WRITEFUNCTION, appendBody);
    lib.easySetopt (curl, CURLOPT_WRITEDATA, &body);
    const auto result = lib.easyPerform (curl);
    long status = 0;
    lib.easyGetinfo (curl, CURLINFO_RESPONSE_CODE, &status);
    // The list must stay alive until the transfer is over, as libcurl does not copy it.
    lib.slistFreeAll (headers);
    lib.easyCleanup (curl);
    // A partial body or a status already received is dropped here, so opened stays false and the
    // probe tries the next host.
    if (result != CURLE_OK || body.tooLarge)
        return answer;
    answer.opened = true;
    answer.status = (int) status;
    answer.body = std::move (body.text);
    return answer;
}
