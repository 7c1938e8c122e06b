// Page media the program downloads itself: the "url" message, the download
// job on the work pool and the hand-over of the bytes to the capture
// assembly.

#include "browser/PageDownload.h"
#include "app/MainComponent.h"
#include "app/MainHelpers.h"
#include "browser/JsonFields.h"
#include "browser/PageCaptureHelpers.h"
#include "browser/PageCaptureMessages.h"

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
    for (auto c : { '/', '?', '#', '\\' })
        if (const int i = rest.indexOfChar (c); i >= 0)
            end = juce::jmin (end, i);
    auto authority = rest.substring (0, end);
    if (authority.containsChar ('@'))
        authority = authority.fromLastOccurrenceOf ("@", false, false);
    juce::String host;
    if (authority.startsWithChar ('['))
        host = authority.substring (1).upToFirstOccurrenceOf ("]", false, false);
    else
        host = authority.upToFirstOccurrenceOf (":", false, false);
    host = host.toLowerCase();
    while (host.endsWithChar ('.'))
        host = host.dropLastCharacters (1);
    return host;
}

namespace
{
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

    juce::String resolveLocation (const juce::String& base, const juce::String& location)
    {
        const auto loc = location.trim();
        if (loc.contains ("://"))
            return loc;
        const auto scheme = base.upToFirstOccurrenceOf ("://", false, false);
        if (loc.startsWith ("//"))
            return scheme + ":" + loc;
        const auto afterScheme = base.fromFirstOccurrenceOf ("://", false, false);
        const int slash = afterScheme.indexOfChar ('/');
        const auto origin = scheme + "://" + (slash >= 0 ? afterScheme.substring (0, slash) : afterScheme.upToFirstOccurrenceOf ("?", false, false));
        if (loc.startsWithChar ('/'))
            return origin + loc;
        auto path = slash >= 0 ? afterScheme.substring (slash).upToFirstOccurrenceOf ("?", false, false) : juce::String ("/");
        path = path.upToLastOccurrenceOf ("/", true, false);
        return origin + path + loc;
    }
}

bool isLocalHost (const juce::String& name)
{
    const auto host = name.toLowerCase();
    if (host.isEmpty())
        return false;
    if (host == "localhost" || host.endsWith (".localhost"))
        return true;
    in_addr v4 {};
    if (inet_aton (host.toRawUTF8(), &v4) != 0)
        return isLocalV4 (ntohl (v4.s_addr));
    in6_addr v6 {};
    if (inet_pton (AF_INET6, host.upToFirstOccurrenceOf ("%", false, false).toRawUTF8(), &v6) == 1)
        return isLocalV6 (v6.s6_addr);
    return false;
}

bool mayFetch (const juce::String& pageUrl, const juce::String& address, bool resolve)
{
    const auto host = hostOf (address);
    if (host.isEmpty() || hasControlCharacters (address))
        return false;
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

Result fetch (const juce::String& pageUrl, const juce::String& sourceUrl, const std::function<bool()>& shouldStop)
{
    Result result;
    const juce::String failed ("Could not download the audio");
    auto address = sourceUrl.trim();

    for (int hop = 0;; ++hop)
    {
        if (hop > maxRedirects || ! mayFetch (pageUrl, address, true) || (shouldStop && shouldStop()))
        {
            result.error = failed;
            return result;
        }
        int status = 0;
        juce::StringPairArray responseHeaders;
        auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                           .withExtraHeaders (requestHeaders (pageUrl))
                           .withConnectionTimeoutMs (20000)
                           .withNumRedirectsToFollow (0)
                           .withResponseHeaders (&responseHeaders)
                           .withStatusCode (&status);
        auto stream = juce::URL (address).createInputStream (options);
        // A redirect with an empty body may end the transfer before the
        // stream is handed out: its status and headers still count.
        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        {
            const auto location = responseHeaders["Location"];
            if (location.trim().isEmpty())
            {
                result.error = failed;
                return result;
            }
            address = resolveLocation (address, location);
            continue;
        }
        if (stream == nullptr)
        {
            result.error = failed;
            return result;
        }

        if (stream->getTotalLength() > maxBytes)
        {
            result.error = "too large";
            return result;
        }
        juce::MemoryOutputStream out (result.bytes, false);
        juce::HeapBlock<char> buffer (1 << 20);
        for (;;)
        {
            if (shouldStop && shouldStop())
            {
                result.bytes.reset();
                result.error = failed;
                return result;
            }
            const int n = stream->read (buffer.get(), 1 << 20);
            if (n <= 0)
                break;
            if ((juce::int64) out.getDataSize() + n > maxBytes)
            {
                out.flush();
                result.bytes.reset();
                result.error = "too large";
                return result;
            }
            out.write (buffer.get(), (size_t) n);
        }
        out.flush();
        return result;
    }
}

}

//==============================================================================
void MainComponent::noteUrl (const juce::var& message)
{
    using namespace PageMessages;
    Capture c;
    c.id = textField (message, "id");
    c.name = MainHelpers::cleanClipName (textField (message, "name").trim());
    c.pageUrl = textField (message, "pageUrl");
    c.pageTitle = textField (message, "pageTitle");
    c.description = textField (message, "description").trim();
    c.sourceUrl = textField (message, "sourceUrl");
    c.mime = textField (message, "mime");
    c.loop = MainHelpers::jsonBool (message, "loop");
    c.format = "file";
    if (c.id.isEmpty() || c.sourceUrl.isEmpty())
        return;
    // Only web addresses, and local hosts only for pages on a local host.
    if (! PageDownload::mayFetch (c.pageUrl, c.sourceUrl, false))
        return;
    if (c.name.isEmpty())
        c.name = "clip";

    if (clipIndexById (c.id) < 0)
    {
        Clip clip;
        clip.id = c.id;
        clip.name = c.name;
        clip.pageUrl = c.pageUrl;
        clip.pageTitle = c.pageTitle;
        clip.loop = c.loop;
        clip.status = "downloading";
        insertClip (0, std::move (clip));
        refreshClipViews();
        selectClipRow (0);
    }
    setStatus ("Downloading " + c.name);
    updateWorkBar();

    juce::WeakReference<MainComponent> weak (this);
    const int generation = cancelGeneration.load();
    workPool.addJob (new MainHelpers::FnJob ([weak, c, generation]
    {
        auto result = PageDownload::fetch (c.pageUrl, c.sourceUrl, [generation] { return cancelGeneration.load() != generation; });
        auto bytes = std::make_shared<juce::MemoryBlock> (std::move (result.bytes));
        juce::MessageManager::callAsync ([weak, c, bytes, error = result.error]
        {
            if (auto* main = weak.get())
                main->addDownloadedFile (c, std::move (*bytes), error);
        });
    }), true);
}

void MainComponent::addDownloadedFile (Capture capture, juce::MemoryBlock bytes, const juce::String& error)
{
    if (! alive)
        return;
    const int row = clipIndexById (capture.id);
    if (row < 0)
        return;
    if (error.isEmpty() && bytes.getSize() > 0)
    {
        capture.format = "file";
        capture.ended = true;
        capture.done = false;
        capture.expectedChunks = 1;
        capture.chunks.clear();
        capture.chunks[0] = std::move (bytes);
        const auto id = capture.id;
        captures[id] = std::move (capture);
        finishCapture (id);
        return;
    }
    clips[(size_t) row].status = error.isNotEmpty() ? error : juce::String ("empty download");
    refreshClipViews();
    setStatus (error == "too large" ? juce::String ("That sound file is too large to download.")
               : error.isNotEmpty()  ? error
                                     : juce::String ("Download was empty"));
}
