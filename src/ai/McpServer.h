#pragma once

#include "desktop/PacedCalls.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace JsonRead { struct ChangedText; }

// The AI control server: JSON-RPC 2.0 over plain HTTP/1.1 POSTs to "/mcp"
// on 127.0.0.1, behind a bearer key. Its thread accepts connections, reads
// every open one at once (one poll loop over non-blocking sockets) and
// answers what needs no waiting itself; tool calls, large bodies and slow
// readers go to a small set of connection threads. It knows nothing of the
// program: the main component hands it a list of tools and starts and stops
// it. Tool functions always run on the message thread, one per round of its
// loop (desktop/PacedCalls.h), so clients calling tool after tool never hold
// back the window's own events.
class McpServer : public juce::Thread
{
public:
    struct Tool
    {
        juce::String name;
        juce::String description;
        juce::var inputSchema;
        // Arguments object and is-error flag (false on entry); returns the
        // text of the answer. Set the flag to report a failed call.
        std::function<juce::String (const juce::var&, bool&)> fn;
    };

    // One tool call, owned jointly by the waiting server thread and the call
    // posted to the message thread: whichever finishes last frees it.
    struct Shared
    {
        juce::WaitableEvent done { false };
        juce::String text;
        bool isError = false;
        // Waiting to run, running (or run), or withdrawn unrun (by the time
        // limit, the stop or the close). Whichever side moves it on from
        // waiting first decides: the call then runs exactly once, or never.
        static constexpr int waiting = 0, running = 1, withdrawn = 2;
        std::atomic<int> stage { waiting };

        bool claim (int next) noexcept
        {
            int expected = waiting;
            return stage.compare_exchange_strong (expected, next);
        }
    };

    McpServer();
    ~McpServer() override;

    // Message thread. Returns an empty text when the server now listens,
    // else the reason it does not. Always stops a running server first.
    juce::String start (int port, const juce::String& key);

    // Message thread. Ends the thread and closes the listener. Every wait of
    // the thread watches the exit request, so it ends within moments; should
    // it take longer than 3000 ms, stop() still waits for it (and for its
    // connection threads), since they use the server until they end.
    void stop();

    // The program is closing: from now on every tool call is answered with
    // the JSON-RPC error closingCode ("Orvex is closing."), and calls not yet
    // run are dropped with that answer; a call already running answers as
    // usual. Other requests are served as before until stop(). Message
    // thread; a new start() serves tool calls again.
    void beginClosing();
    bool isClosing() const noexcept { return closing.load(); }
    static constexpr int closingCode = -32000;

    void setTools (std::vector<Tool>&& newTools);

    // Only while the thread is stopped.
    void setInfo (const juce::String& title, const juce::String& version);

    int getPort() const noexcept                 { return port; }
    juce::String getSessionId() const            { return sessionId; }

    // 32 lowercase hexadecimal digits from the system's random source.
    static juce::String makeRandomId();

    // Limits of one request.
    static constexpr int maxRequestBytes = 4194304;
    static constexpr int requestMillis = 5000;
    static constexpr int sliceMillis = 100;
    static constexpr int toolSlices = 150;
    static constexpr int maxJsonDepth = 64;
    // Connections open at once (being read or being answered). A newcomer
    // past the cap takes the place of the oldest connection whose request is
    // not in yet; only when every open one is being answered is the newcomer
    // closed at once.
    static constexpr int maxOpenConnections = 64;
    // While more than half of the places are taken, a connection whose head
    // is not in this long after it was accepted is closed.
    static constexpr int headMillisUnderLoad = 2000;
    // Threads that answer complete requests (tool calls wait on them): one
    // for large bodies, the others for the rest.
    static constexpr int connectionThreads = 8;

    // Text checks shared with the connection code; public for the tests.
    static bool originAllowed (const juce::String& origin);
    // The whole value must be "Bearer <key>" (scheme in any letter case,
    // spaces around the key ignored); the key is compared in constant time.
    static bool keyMatches (const juce::String& authorization, const juce::String& key);
    // A Host value names this computer as a browser would for this server:
    // 127.0.0.1, localhost or [::1], alone or with the server's port.
    static bool hostAllowed (const juce::String& host, int serverPort);
    // Content-Length value: leading digits after optional spaces; a sign,
    // no digits or other text gives 0 (negative) or the digits read so far;
    // values beyond the request limit saturate just above it.
    static juce::int64 parseContentLength (const juce::String& value);
    // Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
    static bool isValidUtf8 (const char* data, size_t size);
    // Parses a JSON object or array; void when the text is not one (bad
    // UTF-8, nesting deeper than maxJsonDepth, text after the value,
    // anything the JSON parser refuses).
    static juce::var parseJsonBody (const char* data, size_t size);
    // Checks a tool call's arguments against the tool's input schema (the
    // JSON Schema words "type", "properties", "required", "enum", "minimum",
    // "maximum" and "items"); returns an empty text when they fit, else what
    // is wrong, naming the argument. A tool without a schema takes anything.
    static juce::String checkArguments (const juce::var& schema, const juce::var& arguments);

    void run() override;

private:
    struct Connection;
    enum class ReadResult { waiting, complete, dropped };

    // Server thread: takes what the peer has sent; complete once the head
    // and the declared body are in (or the request is too large).
    ReadResult readSome (Connection& connection);
    void acceptConnections (std::vector<std::unique_ptr<Connection>>& reading);
    void closeConnection (int socketHandle);

    // Server thread: answers a complete request itself when that cannot
    // wait (no tool call, a small body, an answer the socket takes at once)
    // and closes it; false hands it to a connection thread.
    bool answerAtOnce (Connection& connection);

    // Connection threads: answer one complete request (or write the rest of
    // its answer) and close it.
    void startConnectionThreads();
    void stopConnectionThreads();
    void connectionThreadLoop (int lane);
    void serveConnection (Connection& connection);
    void finishConnection (Connection& connection);

    // Checks the request and makes its answer. Without mayWait, returns
    // false (nothing made) when the answer needs a tool call.
    bool handleConnection (Connection& connection, bool mayWait);
    void sendResponse (Connection& connection, int status, const juce::String& reason,
                       const juce::String& body, const juce::String& extraHeader);
    // `changed`: a text of the message that cannot be read as sent (see
    // JsonRead::findChangedTexts), or null. Such a request is refused,
    // naming the field in the caller's own words, and nothing is done.
    juce::var handleRpc (const juce::var& message, bool& isNotification, const JsonRead::ChangedText* changed);
    // The "tools/call" result; void when the call was dropped by the close.
    juce::var callTool (const juce::String& name, const juce::var& arguments);

    static juce::var rpcResult (const juce::var& id, const juce::var& result);
    static juce::var rpcError (const juce::var& id, int code, const juce::String& message);
    static juce::var toolResult (const juce::String& text, bool isError);

    // Writes all bytes within a bound; false when the peer is gone or slow.
    bool writeAll (int socketHandle, const char* data, size_t size);
    // After an early refusal: shut the write side and drain what the peer
    // still sends for a short, bounded time so its reset cannot eat the answer.
    void drainBeforeClose (int socketHandle);

    juce::StreamingSocket listener;
    int wakeFd = -1; // written by stop(): the idle listener waits without a time limit
    std::vector<Tool> tools;
    juce::CriticalSection lock;
    juce::String key;
    juce::String title;
    juce::String version;
    juce::String sessionId;
    int port = 0;
    std::atomic<bool> closing { false };
    // Tool calls on their way to the message thread; made by start().
    std::unique_ptr<PacedCalls> toolCalls;

    // Complete requests waiting for a connection thread.
    // Lane 0: large bodies, one thread; lane 1: everything else.
    std::mutex queueLock;
    std::condition_variable queueChanged[2];
    std::deque<std::unique_ptr<Connection>> queues[2];
    bool queueClosed = false;
    std::vector<std::thread> threads;
    std::atomic<int> openConnections { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (McpServer)
};

// An object whose members keep the order given.
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members);
