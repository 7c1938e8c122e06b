#include "ai/McpServer.h"
#include "base/JsonRead.h"
#include "base/Log.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <system_error>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // Tool calls that did not answer in time: withdrawn before they began,
    // or begun and still finishing.
    const char* const withdrawnText = "Orvex did not answer in time. The call was withdrawn: it did not run.";
    const char* const stillRunningText = "Orvex did not answer in time. The call has begun and will still finish.";
    const char* const closingText = "Orvex is closing.";
    const char* const instructionsText =
        "Controls the Orvex app on this computer: the clip list, playback, the shown areas, and the browser. "
        "Call get_state first to see what is open.";

    double nowMillis() { return juce::Time::getMillisecondCounterHiRes(); }

    // Bodies up to this size are parsed on the reading thread.
    constexpr size_t quickBodyBytes = 64 * 1024;

    juce::String toJson (const juce::var& value)
    {
        return juce::JSON::toString (value, true, 15);
    }

    juce::String errorBody (const juce::String& text)
    {
        // Compact on purpose: {"error":"..."}
        return "{\"error\":" + juce::JSON::toString (juce::var (text), true) + "}";
    }

    bool isJsonSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Head text: UTF-8 when it is valid, else each byte as one Latin-1
    // character. Either way nothing past the given bytes is read.
    juce::String decodeHead (const char* data, size_t size)
    {
        if (McpServer::isValidUtf8 (data, size))
            return juce::String::fromUTF8 (data, (int) size);

        std::string utf8;
        utf8.reserve (size * 2);
        for (size_t i = 0; i < size; ++i)
        {
            const auto b = (unsigned char) data[i];
            if (b < 0x80)
            {
                utf8.push_back ((char) b);
            }
            else
            {
                utf8.push_back ((char) (0xc0 | (b >> 6)));
                utf8.push_back ((char) (0x80 | (b & 0x3f)));
            }
        }
        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    }

    juce::String headerValue (const juce::String& line)
    {
        return line.fromFirstOccurrenceOf (":", false, false).trim();
    }
}

// One accepted connection: its socket, the bytes received so far and what
// the head has said. Read on the server thread, answered on a connection
// thread.
struct McpServer::Connection
{
    int fd = -1;
    double acceptedAt = 0;
    double deadline = 0;           // the whole request must be in by then
    ReadResult state = ReadResult::waiting;
    short readyEvents = 0;         // what the last wait reported for it
    std::string buffer;
    bool headFound = false;
    bool tooLarge = false;
    size_t bodyStart = 0;
    size_t bodyLength = 0;
    juce::StringArray headLines;
    std::string output;            // the answer, once made
    size_t sent = 0;               // bytes of it already written
};

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (const auto& m : members)
        object->setProperty (juce::Identifier (m.first), m.second);
    return juce::var (object);
}

//==============================================================================
McpServer::McpServer() : juce::Thread ("Orvex MCP") {}

McpServer::~McpServer()
{
    stop();
}

juce::String McpServer::makeRandomId()
{
    unsigned char bytes[16] {};
    size_t got = 0;

    while (got < sizeof (bytes))
    {
        const auto n = getrandom (bytes + got, sizeof (bytes) - got, 0);
        if (n > 0)
            got += (size_t) n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }

    if (got < sizeof (bytes))
    {
        got = 0;
        const int fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            while (got < sizeof (bytes))
            {
                const auto n = ::read (fd, bytes + got, sizeof (bytes) - got);
                if (n > 0)
                    got += (size_t) n;
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                    break;
            }
            ::close (fd);
        }
    }

    if (got < sizeof (bytes))
    {
        // Last resort on a system without either source.
        std::random_device device;
        for (auto& b : bytes)
            b = (unsigned char) device();
    }

    static const char digits[] = "0123456789abcdef";
    char text[33];
    for (size_t i = 0; i < sizeof (bytes); ++i)
    {
        text[i * 2] = digits[bytes[i] >> 4];
        text[i * 2 + 1] = digits[bytes[i] & 15];
    }
    text[32] = 0;
    return juce::String (text);
}

//==============================================================================
juce::String McpServer::start (int newPort, const juce::String& newKey)
{
    stop();

    if (newKey.length() < 16)
        return "The key is too short.";

    const auto failed = "Port " + juce::String (newPort) + " is in use or blocked. Try another.";
    if (newPort < 0 || newPort > 65535 || ! listener.createListener (newPort, "127.0.0.1"))
    {
        listener.close();
        return failed;
    }

    // The accept loop polls; a connection that vanished between the poll and
    // accept() must not block the thread.
    const int fd = listener.getRawSocketHandle();
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL, 0) | O_NONBLOCK);
    ::fcntl (fd, F_SETFD, FD_CLOEXEC);

    port = newPort != 0 ? newPort : listener.getBoundPort();
    key = newKey;
    closing = false;
    toolCalls = std::make_unique<PacedCalls>();
    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    sessionId = makeRandomId();

    if (! startThread())
    {
        listener.close();
        if (wakeFd >= 0)
            ::close (wakeFd);
        wakeFd = -1;
        return failed;
    }
    return {};
}

void McpServer::stop()
{
    // The idle listener wakes on the eventfd; every other wait of the thread
    // and of its connection threads runs in slices that check the exit
    // request, so it ends well within 3000 ms. It is never ended by force:
    // the server thread joins the connection threads, which may be inside
    // callTool with the call lane, the tool list and this object; on a
    // machine too busy to end it in time the wait goes on.
    signalThreadShouldExit();
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof one);
    }
    if (! waitForThreadToExit (3000))
    {
        writeLogLine ("ERROR", "The AI control server takes longer than 3 s to stop; waiting for it.");
        waitForThreadToExit (-1);
    }
    listener.close();
    if (wakeFd >= 0)
        ::close (wakeFd);
    wakeFd = -1;
    // Calls given up on and not yet run go with the lane.
    toolCalls.reset();
}

void McpServer::beginClosing()
{
    closing = true;
    // The waiting sides see the drop within one slice.
    if (toolCalls != nullptr)
        toolCalls->close();
}

void McpServer::setTools (std::vector<Tool>&& newTools)
{
    std::vector<Tool> old;
    {
        const juce::ScopedLock sl (lock);
        old.swap (tools);
        tools = std::move (newTools);
    }
    // The old list (and what its functions hold) is released outside the lock.
}

void McpServer::setInfo (const juce::String& newTitle, const juce::String& newVersion)
{
    jassert (! isThreadRunning());
    title = newTitle;
    version = newVersion;
}

//==============================================================================
bool McpServer::originAllowed (const juce::String& origin)
{
    if (origin.isEmpty())
        return true;

    for (auto* base : { "http://localhost", "http://127.0.0.1", "http://[::1]" })
    {
        const juce::String b (base);
        if (origin == b)
            return true;
        if (origin.startsWith (b + ":"))
        {
            const auto digits = origin.substring (b.length() + 1);
            if (digits.length() >= 1 && digits.length() <= 5 && digits.containsOnly ("0123456789"))
                return true;
        }
    }
    return false;
}

bool McpServer::keyMatches (const juce::String& authorization, const juce::String& expected)
{
    // The scheme, then at least one space, then the key and nothing else.
    const auto value = authorization.trim();
    const auto scheme = value.upToFirstOccurrenceOf (" ", false, false);
    if (! scheme.equalsIgnoreCase ("Bearer") || scheme.length() == value.length())
        return false;

    const auto token = value.substring (scheme.length()).trimStart();
    const std::string given (token.toRawUTF8(), token.getNumBytesAsUTF8());
    const std::string wanted (expected.toRawUTF8(), expected.getNumBytesAsUTF8());
    if (wanted.empty())
        return false;

    // Every byte of the key is visited whatever the earlier ones held, and
    // whatever the length of the token.
    auto difference = (unsigned) (given.size() ^ wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        difference |= (unsigned char) wanted[i] ^ (unsigned char) (i < given.size() ? given[i] : 0);
    return difference == 0;
}

bool McpServer::hostAllowed (const juce::String& host, int serverPort)
{
    for (auto* name : { "127.0.0.1", "localhost", "[::1]" })
    {
        if (! host.startsWithIgnoreCase (name))
            continue;
        const auto rest = host.substring ((int) std::strlen (name));
        if (rest.isEmpty() || rest == ":" + juce::String (serverPort))
            return true;
    }
    return false;
}

juce::int64 McpServer::parseContentLength (const juce::String& value)
{
    auto p = value.trim().getCharPointer();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = p.getAndAdvance() == '-';

    juce::int64 length = 0;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        length = length * 10 + (juce::int64) (p.getAndAdvance() - '0');
        if (length > (juce::int64) maxRequestBytes)
        {
            length = (juce::int64) maxRequestBytes + 1;
            break;
        }
    }
    return negative ? 0 : length;
}

bool McpServer::isValidUtf8 (const char* data, size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*> (data);
    size_t i = 0;
    while (i < size)
    {
        const unsigned char c = s[i];
        if (c < 0x80) { ++i; continue; }

        int extra;
        juce::uint32 cp;
        if (c >= 0xc2 && c <= 0xdf)      { extra = 1; cp = c & 0x1f; }
        else if (c >= 0xe0 && c <= 0xef) { extra = 2; cp = c & 0x0f; }
        else if (c >= 0xf0 && c <= 0xf4) { extra = 3; cp = c & 0x07; }
        else return false;

        if (size - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char cc = s[i + (size_t) k];
            if ((cc & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3f);
        }

        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)
            || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }
    return true;
}

juce::var McpServer::parseJsonBody (const char* data, size_t size)
{
    if (! isValidUtf8 (data, size))
        return {};

    // A flat scan, before the recursive parser sees anything: the value must
    // be one object or array, nested at most maxJsonDepth deep, followed by
    // nothing but white space.
    size_t i = 0;
    while (i < size && isJsonSpace (data[i]))
        ++i;
    if (i >= size || (data[i] != '{' && data[i] != '['))
        return {};

    const size_t begin = i;
    size_t end = 0;
    int depth = 0;
    bool inString = false, escaped = false;

    for (; i < size; ++i)
    {
        const char c = data[i];
        if (inString)
        {
            if (escaped)                       escaped = false;
            else if (c == '\\')                escaped = true;
            else if (c == '"')                 inString = false;
            else if ((unsigned char) c < 0x20) return {};
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
        {
            if (++depth > maxJsonDepth)
                return {};
        }
        else if (c == '}' || c == ']')
        {
            if (--depth == 0)
            {
                end = i + 1;
                break;
            }
        }
        else if (c == '\'' || c == 0)
            return {};
    }

    if (end == 0)
        return {};

    for (size_t k = end; k < size; ++k)
        if (! isJsonSpace (data[k]))
            return {};

    const auto result = JsonRead::parseUtf8 (data + begin, end - begin);
    if (! (result.isObject() || result.isArray()))
        return {};
    return result;
}

//==============================================================================
void McpServer::run()
{
    startConnectionThreads();

    std::vector<std::unique_ptr<Connection>> reading;
    std::vector<pollfd> polled;

    while (! threadShouldExit())
    {
        const int fd = listener.getRawSocketHandle();
        if (fd < 0)
            break;

        // Wait for the listener or any connection being read, but never
        // past the nearest deadline or one slice. With nothing being read
        // (and the stop signal to wake it) the wait has no limit.
        double now = nowMillis();
        double wakeAt = now + sliceMillis;
        polled.clear();
        polled.push_back ({ fd, POLLIN, 0 });
        for (const auto& c : reading)
        {
            polled.push_back ({ c->fd, POLLIN, 0 });
            wakeAt = std::min (wakeAt, c->deadline);
        }
        if (wakeFd >= 0)
            polled.push_back ({ wakeFd, POLLIN, 0 });
        const int timeout = reading.empty() && wakeFd >= 0 ? -1 : (int) std::ceil (std::max (0.0, wakeAt - now));

        const int ready = ::poll (polled.data(), (nfds_t) polled.size(), timeout);
        if (ready < 0)
        {
            if (errno != EINTR)
                juce::Thread::sleep (10); // a passing failure: try again shortly
            continue;
        }
        if (threadShouldExit())
            break;
        for (size_t i = 0; i < reading.size(); ++i)
            reading[i]->readyEvents = ready > 0 ? polled[i + 1].revents : 0;

        // New connections are read at once: most clients send their request
        // right after connecting.
        if (ready > 0 && (polled[0].revents & POLLIN) != 0)
            acceptConnections (reading);

        // While more than half of the places are taken, a connection that has
        // not sent its head in time gives its place up.
        now = nowMillis();
        const bool crowded = openConnections.load() > maxOpenConnections / 2;
        for (size_t i = reading.size(); i-- > 0;)
        {
            auto& c = *reading[i];
            auto result = c.state;
            if (result == ReadResult::waiting && c.readyEvents != 0)
                result = readSome (c);
            c.readyEvents = 0;
            if (result == ReadResult::waiting && now >= c.deadline)
                result = ReadResult::dropped; // too slow: closed without an answer
            if (result == ReadResult::waiting && crowded && ! c.headFound && now - c.acceptedAt >= headMillisUnderLoad)
                result = ReadResult::dropped;

            if (result == ReadResult::waiting)
                continue;

            auto connection = std::move (reading[i]);
            reading.erase (reading.begin() + (std::ptrdiff_t) i);

            if (result == ReadResult::dropped)
            {
                closeConnection (connection->fd);
            }
            else if (threads.empty())
            {
                serveConnection (*connection);
            }
            else if (! answerAtOnce (*connection))
            {
                // Large bodies all go to one thread, whose heap then keeps
                // the memory of the largest request, as one reading thread
                // would; every thread doing so would keep it many times.
                const int lane = ! connection->tooLarge && connection->bodyLength > quickBodyBytes ? 0 : 1;
                const std::lock_guard<std::mutex> sl (queueLock);
                queues[lane].push_back (std::move (connection));
                queueChanged[lane].notify_one();
            }
        }
    }

    // Requests still being read are closed unanswered.
    for (auto& c : reading)
        closeConnection (c->fd);

    stopConnectionThreads();
}

void McpServer::acceptConnections (std::vector<std::unique_ptr<Connection>>& reading)
{
    // A bounded number per wake-up, so the open connections keep being read.
    for (int n = 0; n < maxOpenConnections; ++n)
    {
        const int fd = ::accept4 (listener.getRawSocketHandle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // nothing more waiting (or a passing failure)
        }

        if (openConnections.load() >= maxOpenConnections)
        {
            // Every place is taken: the oldest connection whose request is
            // not in yet gives its place up, so clients that hold connections
            // open without sending keep no one out. What a candidate has
            // sent meanwhile is read first, so a request that has arrived is
            // never dropped. When every open one is being answered, the
            // newcomer is closed at once, nothing read.
            auto oldest = reading.end();
            for (auto it = reading.begin(); it != reading.end() && oldest == reading.end(); ++it)
                if ((*it)->state == ReadResult::waiting && ((*it)->state = readSome (**it)) == ReadResult::waiting)
                    oldest = it;
            if (oldest == reading.end())
            {
                ::close (fd);
                continue;
            }
            closeConnection ((*oldest)->fd);
            reading.erase (oldest);
        }

        ++openConnections;
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->acceptedAt = nowMillis();
        c->deadline = c->acceptedAt + requestMillis;
        // What it has sent already is read now: a request that is in is
        // never the oldest one waiting.
        c->state = readSome (*c);
        reading.push_back (std::move (c));
    }
}

McpServer::ReadResult McpServer::readSome (Connection& c)
{
    // A few reads per wake-up, so one fast sender cannot starve the others.
    for (int reads = 0; reads < 8; ++reads)
    {
        char chunk[8192];
        const auto n = ::recv (c.fd, chunk, sizeof (chunk), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return ReadResult::waiting;
        if (n <= 0)
            return ReadResult::dropped; // closed or failed: no answer

        const size_t searchFrom = c.buffer.size() >= 3 ? c.buffer.size() - 3 : 0;
        c.buffer.append (chunk, (size_t) n);

        if (c.buffer.size() > (size_t) maxRequestBytes)
        {
            c.tooLarge = true;
            return ReadResult::complete;
        }

        if (! c.headFound)
        {
            const auto end = c.buffer.find ("\r\n\r\n", searchFrom);
            if (end == std::string::npos)
                continue;

            c.headFound = true;
            c.bodyStart = end + 4;

            const auto headText = decodeHead (c.buffer.data(), end);
            for (auto line : juce::StringArray::fromTokens (headText, "\n", {}))
                c.headLines.add (line.trimCharactersAtEnd ("\r"));

            juce::int64 declared = 0;
            for (int i = 1; i < c.headLines.size(); ++i)
                if (c.headLines[i].startsWithIgnoreCase ("content-length:"))
                    declared = parseContentLength (headerValue (c.headLines[i]));

            if ((juce::int64) c.bodyStart + declared > (juce::int64) maxRequestBytes)
            {
                c.tooLarge = true;
                return ReadResult::complete;
            }

            c.bodyLength = (size_t) declared;
        }

        if (c.buffer.size() >= c.bodyStart + c.bodyLength)
            return ReadResult::complete;
    }
    return ReadResult::waiting;
}

void McpServer::closeConnection (int fd)
{
    ::close (fd);
    --openConnections;
}

//==============================================================================
void McpServer::startConnectionThreads()
{
    {
        const std::lock_guard<std::mutex> sl (queueLock);
        queueClosed = false;
    }
    for (int i = 0; i < connectionThreads; ++i)
    {
        try
        {
            const int lane = i == 0 ? 0 : 1;
            threads.emplace_back ([this, lane] { connectionThreadLoop (lane); });
        }
        catch (const std::system_error&)
        {
            break;
        }
    }

    // Without a thread for each lane, the server thread answers by itself.
    if (threads.size() < 2)
        stopConnectionThreads();
}

void McpServer::stopConnectionThreads()
{
    {
        const std::lock_guard<std::mutex> sl (queueLock);
        queueClosed = true;
    }
    for (auto& c : queueChanged)
        c.notify_all();
    for (auto& t : threads)
        t.join();
    threads.clear();
}

void McpServer::connectionThreadLoop (int lane)
{
    auto& queue = queues[lane];
    for (;;)
    {
        std::unique_ptr<Connection> connection;
        {
            std::unique_lock<std::mutex> sl (queueLock);
            queueChanged[lane].wait (sl, [this, &queue] { return queueClosed || ! queue.empty(); });
            if (queue.empty())
                return;
            connection = std::move (queue.front());
            queue.pop_front();
        }

        // Once stopping, requests not yet begun are closed unanswered.
        if (threadShouldExit())
            closeConnection (connection->fd);
        else
            serveConnection (*connection);
    }
}

bool McpServer::answerAtOnce (Connection& c)
{
    // Only what needs no waiting: no large body to parse, no tool call, and an
    // answer the socket takes without waiting.
    if ((! c.tooLarge && c.bodyLength > quickBodyBytes) || ! handleConnection (c, false))
        return false;

    while (c.sent < c.output.size())
    {
        const auto n = ::send (c.fd, c.output.data() + c.sent, c.output.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            c.sent += (size_t) n;
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false; // a connection thread writes the rest
        else
            break; // the peer is gone
    }

    if (c.tooLarge)
    {
        // The refusal is out; a connection thread drains what still comes.
        ::shutdown (c.fd, SHUT_WR);
        return false;
    }
    finishConnection (c);
    return true;
}

void McpServer::serveConnection (Connection& c)
{
    if (c.output.empty())
        handleConnection (c, true);

    if (c.sent < c.output.size())
        writeAll (c.fd, c.output.data() + c.sent, c.output.size() - c.sent);
    if (c.tooLarge)
        drainBeforeClose (c.fd);
    finishConnection (c);
}

void McpServer::finishConnection (Connection& c)
{
    // Discard what the peer sent past the request, so closing sends a
    // plain end of stream rather than a reset that could eat the answer.
    char scratch[4096];
    for (int reads = 0; reads < 256; ++reads)
        if (::recv (c.fd, scratch, sizeof (scratch), MSG_DONTWAIT) <= 0)
            break;
    ::shutdown (c.fd, SHUT_WR);
    closeConnection (c.fd);
}

bool McpServer::writeAll (int fd, const char* data, size_t size)
{
    double deadline = nowMillis() + requestMillis;
    bool exitSeen = false;

    while (size > 0)
    {
        const auto sent = ::send (fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
        {
            data += sent;
            size -= (size_t) sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;

        if (! exitSeen && threadShouldExit())
        {
            // Still try to hand over the answer, but briefly.
            exitSeen = true;
            deadline = std::min (deadline, nowMillis() + 500.0);
        }

        const double left = deadline - nowMillis();
        if (left <= 0)
            return false;

        pollfd p { fd, POLLOUT, 0 };
        ::poll (&p, 1, (int) std::min<double> (sliceMillis, std::max (1.0, left)));
    }
    return true;
}

void McpServer::drainBeforeClose (int fd)
{
    ::shutdown (fd, SHUT_WR);

    const double deadline = nowMillis() + 1000.0;
    char scratch[8192];
    size_t total = 0;

    while (total < (size_t) 16 * 1024 * 1024)
    {
        const double left = deadline - nowMillis();
        if (left <= 0)
            return;

        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll (&p, 1, (int) std::min<double> (sliceMillis, std::max (1.0, left)));
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
        {
            if (threadShouldExit())
                return;
            continue;
        }

        const auto n = ::recv (fd, scratch, sizeof (scratch), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return;
        if (n > 0)
            total += (size_t) n;
    }
}

void McpServer::sendResponse (Connection& c, int status, const juce::String& reason,
                              const juce::String& body, const juce::String& extraHeader)
{
    const auto bodyBytes = body.getNumBytesAsUTF8();

    juce::String head;
    head << "HTTP/1.1 " << status << " " << reason << "\r\n"
         << "Content-Type: application/json\r\n"
         << "Content-Length: " << (juce::int64) bodyBytes << "\r\n"
         << "Cache-Control: no-store\r\n";
    if (extraHeader.isNotEmpty())
        head << extraHeader << "\r\n";
    head << "Connection: close\r\n\r\n";

    c.output.assign (head.toRawUTF8(), head.getNumBytesAsUTF8());
    if (bodyBytes > 0)
        c.output.append (body.toRawUTF8(), bodyBytes);
    c.sent = 0;
}

// Whether answering the message would run a tool (a request, not a
// notification, for "tools/call"; in a batch, any such element).
static bool callsATool (const juce::var& message)
{
    const auto isCall = [] (const juce::var& m)
    {
        auto* object = m.getDynamicObject();
        return object != nullptr && object->hasProperty ("id") && m.getProperty ("method", {}).toString() == "tools/call";
    };
    if (auto* elements = message.getArray())
    {
        for (const auto& element : *elements)
            if (isCall (element))
                return true;
        return false;
    }
    return isCall (message);
}

bool McpServer::handleConnection (Connection& c, bool mayWait)
{
    const auto answer = [this, &c] (int status, const char* reason, const juce::String& body,
                                    const juce::String& extraHeader = {})
    {
        sendResponse (c, status, reason, body, extraHeader);
        return true;
    };

    if (c.tooLarge)
        return answer (413, "Payload Too Large", "{}");

    const auto& headLines = c.headLines;
    const auto& buffer = c.buffer;
    const auto bodyStart = c.bodyStart;
    const auto bodyLength = c.bodyLength;

    // ---- The head ----
    const auto requestLine = headLines[0];
    const auto method = requestLine.upToFirstOccurrenceOf (" ", false, false);
    const auto target = requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    const auto path = target.upToFirstOccurrenceOf ("?", false, false);

    juce::String authorization, origin, protocolVersion;
    bool hostsAllowed = true;
    for (int i = 1; i < headLines.size(); ++i)
    {
        const auto& line = headLines.getReference (i);
        if (line.startsWithIgnoreCase ("authorization:"))              authorization = headerValue (line);
        else if (line.startsWithIgnoreCase ("host:"))                  hostsAllowed = hostsAllowed && hostAllowed (headerValue (line), port);
        else if (line.startsWithIgnoreCase ("origin:"))                origin = headerValue (line);
        else if (line.startsWithIgnoreCase ("mcp-protocol-version:"))  protocolVersion = headerValue (line);
    }

    // ---- Checks, first match answers ----
    // A page may reach this port under a name of its own (DNS rebinding):
    // then its Host names that site, not this computer.
    if (! originAllowed (origin) || ! hostsAllowed)
        return answer (403, "Forbidden", errorBody ("Web pages may not use Orvex's AI control."));

    if (path != "/mcp")
        return answer (404, "Not Found", errorBody ("The MCP address is /mcp."));

    if (! keyMatches (authorization, key))
        return answer (401, "Unauthorized", errorBody ("The key is missing or wrong."),
                      "WWW-Authenticate: Bearer");

    if (method == "DELETE")
        return answer (200, "OK", "{}");

    if (method != "POST")
        return answer (405, "Method Not Allowed", "{}", "Allow: POST");

    const auto message = parseJsonBody (buffer.data() + bodyStart, bodyLength);
    if (message.isVoid())
        return answer (400, "Bad Request", toJson (rpcError ({}, -32700, "Not JSON-RPC.")));
    // Tool calls wait for the message thread: never on the reading thread.
    if (! mayWait && callsATool (message))
        return false;

    // Texts the parse had to change: such a request is refused, never run.
    auto changed = JsonRead::findChangedTexts (buffer.data() + bodyStart, bodyLength);
    const auto changedIn = [&changed] (int element) -> const JsonRead::ChangedText*
    {
        for (auto& c : changed)
            if (element < 0 || (! c.path.isEmpty() && c.path[0] == "[" + juce::String (element) + "]"))
            {
                if (element >= 0)
                    c.path.remove (0);
                return &c;
            }
        return nullptr;
    };

    const auto sessionHeader = "Mcp-Session-Id: " + sessionId;

    if (message.isArray())
    {
        // Batches exist only in the 2025-03-26 revision, which is also what a
        // request without the version header speaks.
        if (protocolVersion.isNotEmpty() && protocolVersion != "2025-03-26")
            return answer (400, "Bad Request",
                      toJson (rpcError ({}, -32600, "Send one message per request.")));

        const auto* elements = message.getArray();
        if (elements->isEmpty())
            return answer (400, "Bad Request", toJson (rpcError ({}, -32600, "Not JSON-RPC.")));

        juce::Array<juce::var> responses;
        for (int i = 0; i < elements->size(); ++i)
        {
            const auto& element = elements->getReference (i);
            if (! element.isObject())
            {
                responses.add (rpcError ({}, -32600, "Not JSON-RPC."));
                continue;
            }
            bool isNotification = false;
            auto response = handleRpc (element, isNotification, changedIn (i));
            if (! isNotification)
                responses.add (std::move (response));
        }

        if (responses.isEmpty())
            return answer (202, "Accepted", {});
        return answer (200, "OK", toJson (juce::var (responses)), sessionHeader);
    }

    bool isNotification = false;
    const auto response = handleRpc (message, isNotification, changedIn (-1));
    if (isNotification)
        return answer (202, "Accepted", {});

    return answer (200, "OK", toJson (response), sessionHeader);
}

//==============================================================================
juce::var McpServer::rpcResult (const juce::var& id, const juce::var& result)
{
    return makeObject ({ { "jsonrpc", "2.0" }, { "id", id }, { "result", result } });
}

juce::var McpServer::rpcError (const juce::var& id, int code, const juce::String& message)
{
    return makeObject ({ { "jsonrpc", "2.0" },
                         { "id", id },
                         { "error", makeObject ({ { "code", code }, { "message", message } }) } });
}

juce::var McpServer::toolResult (const juce::String& text, bool isError)
{
    juce::Array<juce::var> content;
    content.add (makeObject ({ { "type", "text" }, { "text", text } }));
    return makeObject ({ { "content", juce::var (content) }, { "isError", isError } });
}

juce::var McpServer::handleRpc (const juce::var& message, bool& isNotification, const JsonRead::ChangedText* changed)
{
    auto* object = message.getDynamicObject();
    if (object == nullptr || ! object->hasProperty ("id"))
    {
        isNotification = true;
        return {};
    }

    if (changed != nullptr)
    {
        // Named as the caller wrote it; an id that cannot be echoed as sent
        // is answered with null.
        const auto& path = changed->path;
        const bool inArguments = path.size() >= 3 && path[0] == "params" && path[1] == "arguments";
        const bool inParams = ! inArguments && path.size() >= 2 && path[0] == "params";
        const bool inId = path.size() >= 1 && path[0] == "id" && ! (changed->inName && path.size() == 1);
        juce::String name;
        for (int i = inArguments ? 2 : inParams ? 1 : 0; i < path.size(); ++i)
        {
            const auto& step = path[i];
            const bool index = step.startsWithChar ('[') && step.endsWithChar (']')
                               && step.substring (1, step.length() - 1).containsOnly ("0123456789");
            name = index && ! (changed->inName && i == path.size() - 1) ? name + step : step;
        }
        const auto what = (changed->inName ? "the member name \"" : "\"") + name + "\" holds " + changed->escape
                          + ", a character Orvex cannot use. Nothing was done.";
        if (inArguments || inParams)
            return rpcError (message.getProperty ("id", {}), -32602, (inArguments ? "Invalid arguments: " : "Invalid params: ") + what);
        return rpcError (inId ? juce::var() : message.getProperty ("id", {}), -32600, "Invalid request: " + what);
    }

    const auto method = message.getProperty ("method", {}).toString();
    const auto id = message.getProperty ("id", {});
    const auto params = message.getProperty ("params", {});

    // Only JSON-RPC 2.0 requests are served.
    const auto protocol = message.getProperty ("jsonrpc", {});
    if (! protocol.isString() || protocol.toString() != "2.0")
        return rpcError (id, -32600, "Not JSON-RPC 2.0: \"jsonrpc\" must be \"2.0\".");

    if (method == "initialize")
    {
        const auto asked = params.getProperty ("protocolVersion", {});
        juce::String chosen = "2025-06-18";
        if (asked.isString())
            for (auto* known : { "2025-06-18", "2025-03-26", "2024-11-05" })
                if (asked.toString() == known)
                    chosen = known;

        return rpcResult (id, makeObject ({
            { "protocolVersion", chosen },
            { "capabilities", makeObject ({ { "tools", makeObject ({ { "listChanged", false } }) } }) },
            { "serverInfo", makeObject ({ { "name", "Tarrow" }, { "title", title }, { "version", version } }) },
            { "instructions", instructionsText } }));
    }

    if (method == "ping")
        return rpcResult (id, makeObject ({}));

    if (method == "tools/list")
    {
        juce::Array<juce::var> list;
        {
            const juce::ScopedLock sl (lock);
            list.ensureStorageAllocated ((int) tools.size());
            for (const auto& t : tools)
                list.add (makeObject ({ { "name", t.name }, { "description", t.description }, { "inputSchema", t.inputSchema } }));
        }
        return rpcResult (id, makeObject ({ { "tools", juce::var (list) } }));
    }

    if (method == "tools/call")
    {
        if (closing)
            return rpcError (id, closingCode, closingText);
        // A call names its tool: without a name there is nothing to look up.
        const auto* request = params.getDynamicObject();
        if (request == nullptr || ! params.isObject())
            return rpcError (id, -32602, "Invalid params: \"params\" must be an object that names the tool.");
        if (! request->hasProperty ("name"))
            return rpcError (id, -32602, "Invalid params: \"name\" is missing.");
        if (! request->getProperty ("name").isString())
            return rpcError (id, -32602, "Invalid params: \"name\" must be a text.");
        const auto name = request->getProperty ("name").toString();
        if (name.isEmpty())
            return rpcError (id, -32602, "Invalid params: \"name\" is empty.");
        auto arguments = params.getProperty ("arguments", {});
        if (arguments.isVoid() || arguments.isUndefined())
            arguments = makeObject ({});
        // Arguments that do not fit the tool's schema never reach the tool.
        juce::var schema;
        {
            const juce::ScopedLock sl (lock);
            for (const auto& t : tools)
                if (t.name == name)
                {
                    schema = t.inputSchema;
                    break;
                }
        }
        if (const auto problem = checkArguments (schema, arguments); problem.isNotEmpty())
            return rpcError (id, -32602, problem);
        const auto result = callTool (name, arguments);
        if (result.isVoid())
            return rpcError (id, closingCode, closingText);
        return rpcResult (id, result);
    }

    return rpcError (id, -32601, "No method " + method + ".");
}

juce::var McpServer::callTool (const juce::String& name, const juce::var& arguments)
{
    std::function<juce::String (const juce::var&, bool&)> fn;
    bool found = false;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& t : tools)
        {
            if (t.name == name)
            {
                fn = t.fn;
                found = true;
                break;
            }
        }
    }

    if (! found)
        return toolResult ("No tool named " + name + ".", true);

    // Once stopping, nothing more is handed to the message thread.
    if (threadShouldExit())
        return toolResult (withdrawnText, true);
    if (closing)
        return {};

    auto shared = std::make_shared<Shared>();
    // The arguments are shared, not copied: nothing changes them on either
    // side, and their reference counts are atomic.
    auto args = arguments;

    auto call = [shared, fn, args] () mutable
    {
        // A call withdrawn before it began never runs.
        if (! shared->claim (Shared::running))
            return;
        bool isError = false;
        juce::String text;
        try
        {
            if (fn)
                text = fn (args, isError);
            else
                isError = true;
        }
        catch (const std::exception& e)
        {
            isError = true;
            text = "The tool failed: " + juce::String (e.what());
        }
        catch (...)
        {
            isError = true;
            text = "The tool failed.";
        }
        // Let go of the arguments before the waiting side goes on, so a
        // large tree is freed (and its memory given back) on that side.
        args = juce::var();
        shared->text = text;
        shared->isError = isError;
        shared->done.signal();
    };
    const bool posted = toolCalls != nullptr ? toolCalls->post (std::move (call)) : juce::MessageManager::callAsync (std::move (call));
    if (! posted)
        return closing ? juce::var() : toolResult (withdrawnText, true);

    // Slices of 100 ms; the limit counts from the posting, so slow wake-ups
    // on a busy machine do not stretch it. A call not begun by then is
    // withdrawn, so a client that tries again never has it done twice; one
    // already running says so, since it still finishes.
    const double giveUpAt = nowMillis() + (double) sliceMillis * toolSlices;
    for (;;)
    {
        if (shared->done.wait ((double) sliceMillis))
            return toolResult (shared->text, shared->isError);
        if (closing && shared->claim (Shared::withdrawn))
            return {};
        if (threadShouldExit() || nowMillis() >= giveUpAt)
            return toolResult (shared->claim (Shared::withdrawn) ? withdrawnText : stillRunningText, true);
    }
}
