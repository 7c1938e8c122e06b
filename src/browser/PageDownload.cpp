// Page media the program downloads itself: which addresses may be fetched
// and the fetch, one checked redirect hop at a time.

#include "browser/PageDownload.h"
#include "base/CurlLibrary.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <cstring>

namespace PageDownload
{

juce::String hostOf (const juce::String& address)
{
    const auto lower = address.trim();
    if (! lower.startsWithIgnoreCase ("http://") && ! lower.startsWithIgnoreCase ("https://"))
        return {};
    auto rest = lower.fromFirstOccurrenceOf ("://", false, false);
    int end = rest.length();
    // The earliest of these characters ends the authority. A backslash counts like a slash, as it
    // does in browsers for http addresses.
    for (auto c : { '/', '?', '#', '\\' })
        if (const int i = rest.indexOfChar (c); i >= 0)
            end = juce::jmin (end, i);
    auto authority = rest.substring (0, end);
    if (authority.containsChar ('@'))
        authority = authority.fromLastOccurrenceOf ("@", false, false);
    juce::String host;
    // An IPv6 address has colons of its own, so it is cut at the bracket and not at the port's
    // colon: "[::1]:80" gives "::1".
    if (authority.startsWithChar ('['))
        host = authority.substring (1).upToFirstOccurrenceOf ("]", false, false);
    else
        host = authority.upToFirstOccurrenceOf (":", false, false);
    host = host.toLowerCase();
    // "localhost." names the same host as "localhost"; with the dot left on, the name tests in
    // isLocalHost would not match.
    while (host.endsWithChar ('.'))
        host = host.dropLastCharacters (1);
    return host;
}

namespace
{
    // Expects host byte order, with the first octet in the top byte. The masks pick ranges:
    // 172.20.x.x matches because 20 & 0xf0 is 16, while 172.32.x.x does not; 100.64 to 100.127
    // share the top bits 64.
    bool isLocalV4 (juce::uint32 a)
    {
        const auto b0 = a >> 24, b1 = (a >> 16) & 0xff;
        return b0 == 127 || b0 == 10 || b0 == 0 || (b0 == 172 && (b1 & 0xf0) == 16) || (b0 == 192 && b1 == 168)
               || (b0 == 169 && b1 == 254) || (b0 == 100 && (b1 & 0xc0) == 64);
    }

    bool isLocalV6 (const juce::uint8* b)
    {
        static const juce::uint8 zero[16] = {};
        if (std::memcmp (b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1))
            return true;                                         // :: and ::1
        if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80)
            return true;                                         // fe80::/10
        if ((b[0] & 0xfe) == 0xfc)
            return true;                                         // fc00::/7
        static const juce::uint8 mapped[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
        if (std::memcmp (b, mapped, 12) == 0 || std::memcmp (b, zero, 12) == 0)
            return isLocalV4 (((juce::uint32) b[12] << 24) | ((juce::uint32) b[13] << 16) | ((juce::uint32) b[14] << 8) | b[15]);
        return false;
    }

    // Looks the name up; true when any of its addresses is local.
    bool resolvesToLocal (const juce::String& host)
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        // A name that cannot be looked up has no address to judge and counts as not local.
        if (getaddrinfo (host.toRawUTF8(), nullptr, &hints, &list) != 0)
            return false;
        bool local = false;
        for (auto* a = list; a != nullptr && ! local; a = a->ai_next)
        {
            if (a->ai_family == AF_INET)
                local = isLocalV4 (ntohl (reinterpret_cast<sockaddr_in*> (a->ai_addr)->sin_addr.s_addr));
            else if (a->ai_family == AF_INET6)
                local = isLocalV6 (reinterpret_cast<sockaddr_in6*> (a->ai_addr)->sin6_addr.s6_addr);
        }
        freeaddrinfo (list);
        return local;
    }

    // Covers the C0 and C1 controls, DEL and the two Unicode line separators. A line break in a
    // page address would otherwise start a new header line in requestHeaders.
    bool hasControlCharacters (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
                return true;
        }
        return false;
    }
}

bool isLocalHost (const juce::String& name)
{
    const auto host = name.toLowerCase();
    if (host.isEmpty())
        return false;
    if (host == "localhost" || host.endsWith (".localhost"))
        return true;
    // inet_aton also reads short, hexadecimal and single-number forms, which inet_pton refuses:
    // "127.1" and "2130706433" both mean 127.0.0.1.
    in_addr v4 {};
    if (inet_aton (host.toRawUTF8(), &v4) != 0)
        return isLocalV4 (ntohl (v4.s_addr));
    in6_addr v6 {};
    // The zone of an address such as "fe80::1%eth0" is cut off first because inet_pton does not
    // accept it.
    if (inet_pton (AF_INET6, host.upToFirstOccurrenceOf ("%", false, false).toRawUTF8(), &v6) == 1)
        return isLocalV6 (v6.s6_addr);
    return false;
}

bool mayFetch (const juce::String& pageUrl, const juce::String& address, bool resolve)
{
    // hostOf returns an empty host for any scheme but http and https, so this test also enforces
    // the scheme.
    const auto host = hostOf (address);
    if (host.isEmpty() || hasControlCharacters (address))
        return false;
    // The lookup can block on the network; it runs only when the name itself did not already
    // settle the question.
    const bool local = isLocalHost (host) || (resolve && resolvesToLocal (host));
    return ! local || isLocalHost (hostOf (pageUrl));
}

juce::String requestHeaders (const juce::String& pageUrl)
{
    juce::String headers ("User-Agent: Orvex\r\n");
    if (pageUrl.startsWith ("http") && ! hasControlCharacters (pageUrl))
        headers << "Referer: " << pageUrl << "\r\n";
    return headers;
}

namespace
{
    // One request without following redirects: the status, the redirect's
    // target and the body (at most maxBytes). libcurl is called directly so
    // that every response header is seen (JUCE's reader loses the first).
    struct Hop
    {
        long status = 0;
        juce::String location;
        bool failed = false, tooLarge = false, stopped = false;
    };

    // Links requestOnce with the two libcurl callbacks, which get it as their user pointer. It
    // must stay alive until easyPerform returns.
    struct HopState
    {
        juce::MemoryOutputStream* out = nullptr;
        bool tooLarge = false;
        const std::function<bool()>* shouldStop = nullptr;
        bool stopped = false;
    };

    // Any return value other than n makes libcurl end the transfer with an error, so the flag
    // records that size was the reason. The test comes before the write, which keeps the body
    // within maxBytes even if the server declared no length.
    size_t writeBody (char* data, size_t size, size_t count, void* user)
    {
        auto& state = *static_cast<HopState*> (user);
        const size_t n = size * count;
        if ((juce::int64) state.out->getDataSize() + (juce::int64) n > maxBytes)
        {
            state.tooLarge = true;
            return 0; // ends the transfer
        }
        state.out->write (data, n);
        return n;
    }

    // libcurl calls this also while no data arrives, so a stalled transfer can still be stopped.
    // The middle test guards against calling an empty std::function.
    int progress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto& state = *static_cast<HopState*> (user);
        if (state.shouldStop != nullptr && *state.shouldStop && (*state.shouldStop)())
        {
            state.stopped = true;
            return 1; // aborts
        }
        return 0;
    }

    // Replaces the contents of body. A transfer ended by size or by shouldStop also sets failed,
    // so callers must look at tooLarge before failed.
    Hop requestOnce (const CurlLibrary& lib, const juce::String& address, const juce::String& pageUrl,
                     juce::MemoryBlock& body, const std::function<bool()>& shouldStop)
    {
        Hop hop;
        body.reset();
        CURL* curl = lib.usable() ? lib.easyInit() : nullptr;
        if (curl == nullptr)
        {
            hop.failed = true;
            return hop;
        }
        juce::MemoryOutputStream out (body, false);
        HopState state;
        state.out = &out;
        state.shouldStop = &shouldStop;

        curl_slist* headers = nullptr;
        for (auto& line : juce::StringArray::fromLines (requestHeaders (pageUrl)))
            if (line.isNotEmpty())
                headers = lib.slistAppend (headers, line.toRawUTF8());

        lib.easySetopt (curl, CURLOPT_URL, address.toRawUTF8());
        lib.easySetopt (curl, CURLOPT_HTTPHEADER, headers);
        // Redirects stay off so that fetch can pass each target to mayFetch before anything is
        // sent to it.
        lib.easySetopt (curl, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for timeouts, which does not work well with several
        // threads.
        lib.easySetopt (curl, CURLOPT_NOSIGNAL, 1L);
        // Limits only the connection phase, to 20 seconds; a long transfer is ended by shouldStop
        // instead.
        lib.easySetopt (curl, CURLOPT_CONNECTTIMEOUT_MS, 20000L);
#if LIBCURL_VERSION_NUM >= 0x075500
        lib.easySetopt (curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
        lib.easySetopt (curl, CURLOPT_PROTOCOLS, (long) (CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
        // Refuses a body whose declared length is over the limit; writeBody handles lengths that
        // become known only as data arrives.
        lib.easySetopt (curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) maxBytes);
        lib.easySetopt (curl, CURLOPT_WRITEFUNCTION, writeBody);
        lib.easySetopt (curl, CURLOPT_WRITEDATA, &state);
        lib.easySetopt (curl, CURLOPT_XFERINFOFUNCTION, progress);
        lib.easySetopt (curl, CURLOPT_XFERINFODATA, &state);
        // Without this libcurl never calls the progress function, and shouldStop would go unasked
        // during the transfer.
        lib.easySetopt (curl, CURLOPT_NOPROGRESS, 0L);

        const auto code = lib.easyPerform (curl);
        lib.easyGetinfo (curl, CURLINFO_RESPONSE_CODE, &hop.status);
        char* redirect = nullptr;
        // The string belongs to the curl handle, so it is copied before easyCleanup frees it.
        if (lib.easyGetinfo (curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr)
            hop.location = juce::String::fromUTF8 (redirect);
        lib.slistFreeAll (headers);
        lib.easyCleanup (curl);
        // Trims body to the bytes written; the stream may have reserved more.
        out.flush();

        hop.stopped = state.stopped;
        hop.tooLarge = state.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
        hop.failed = code != CURLE_OK;
        return hop;
    }
}

Result fetch (const juce::String& pageUrl, const juce::String& sourceUrl, const std::function<bool()>& shouldStop)
{
    return fetch (pageUrl, sourceUrl, shouldStop, CurlLibrary::shared());
}

Result fetch (const juce::String& pageUrl, const juce::String& sourceUrl, const std::function<bool()>& shouldStop,
              const CurlLibrary& lib)
{
    Result result;
    const juce::String failed ("Could not download the audio");
    auto address = sourceUrl.trim();

    for (int hop = 0;; ++hop)
    {
        // Hop 0 is the first request, so five redirects allow six requests. Each address, the
        // first included, passes the full check with a lookup before its request.
        if (hop > maxRedirects || ! mayFetch (pageUrl, address, true) || (shouldStop && shouldStop()))
        {
            result.error = failed;
            return result;
        }
        const auto answer = requestOnce (lib, address, pageUrl, result.bytes, shouldStop);
        if (answer.tooLarge)
        {
            result.bytes.reset();
            result.error = "too large";
            return result;
        }
        if (answer.stopped || answer.failed)
        {
            result.bytes.reset();
            result.error = failed;
            return result;
        }
        const long status = answer.status;
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        {
            // The body of a redirect answer is not the media, so it is dropped before the next
            // hop.
            result.bytes.reset();
            if (answer.location.trim().isEmpty())
            {
                result.error = failed;
                return result;
            }
            // libcurl gives the target resolved against this address.
            address = answer.location;
            continue;
        }
        return result;
    }
}

}
