// The AI control server on loopback, one connection per request, next to a
// cpp-httplib server that answers a fixed JSON body of the same size.
// Reported per benchmark: median and p99 latency (microseconds); for the
// large body, the growth of the process's peak memory.
#include "ai/McpServer.h"

#include "McpBenchSupport.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using McpBench::roundTrip;
    using McpBench::timed;

    // Shared by the server's start and by every request built here; the two have to match for the
    // calls to be accepted.
    const std::string benchKey = "0123456789abcdef0123456789abcdef";

    // Builds the whole request as one string, so the send needs no further formatting.
    // Content-Length is the body's size in bytes, and "Connection: close" matches the one
    // connection per request.
    std::string post (const std::string& body)
    {
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + benchKey
             + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string (body.size())
             + "\r\n\r\n" + body;
    }

    // Returns what follows the first blank line, or an empty string when there is none. The 4
    // skips the two line ends themselves: a head, the blank line and "{}" give "{}".
    std::string bodyOf (const std::string& answer)
    {
        const auto end = answer.find ("\r\n\r\n");
        return end == std::string::npos ? std::string() : answer.substr (end + 4);
    }

    // ---- The servers ------------------------------------------------------
    // A message thread of its own, so tool calls have somewhere to run.
    struct MessageThread
    {
        MessageThread()
        {
            thread = std::thread ([this]
            {
                // The first getInstance call makes the calling thread JUCE's message thread, so it
                // has to happen here before any other thread asks for the manager. The constructor
                // waits for ready to guarantee that for whatever is built after it.
                juce::MessageManager::getInstance();
                ready = true;
                juce::MessageManager::getInstance()->runDispatchLoop();
            });
            while (! ready)
                std::this_thread::yield();
        }
        ~MessageThread()
        {
            // Ends runDispatchLoop so that the thread can finish; destroying a std::thread that
            // has not been joined would terminate the process.
            juce::MessageManager::getInstance()->stopDispatchLoop();
            thread.join();
        }
        std::atomic<bool> ready { false };
        std::thread thread;
    };

    struct Servers
    {
        // The order matters: the tools are set before the server starts, the server has to answer
        // a ping before the reference can copy that answer, and pingBody has to be filled before
        // the reference's thread begins to serve it.
        Servers()
        {
            std::vector<McpServer::Tool> tools;
            tools.push_back ({ "echo", "Returns its text.",
                               juce::JSON::parse (R"({"type":"object","properties":{"text":{"type":"string"}}})"),
                               [] (const juce::var& a, bool&) { return a.getProperty ("text", {}).toString(); } });
            // Answers with the number of items as text, which BM_LargeBodyOfSmallObjects looks for
            // to tell that the whole list was parsed.
            tools.push_back ({ "size", "Counts the items of its list.", juce::JSON::parse (R"({"type":"object"})"),
                               [] (const juce::var& a, bool&) { return juce::String (a.getProperty ("items", {}).size()); } });
            mcp.setInfo ("Orvex", "v0.0.0");
            mcp.setTools (std::move (tools));
            // Port 0 lets the system choose a free port, so the real number is read back
            // afterwards.
            mcp.start (0, benchKey);
            mcpPort = mcp.getPort();

            // The reference answers with a body as long as the server's ping answer.
            pingBody = bodyOf (roundTrip (mcpPort, post (R"({"jsonrpc":"2.0","id":1,"method":"ping"})")));
            reference.Post ("/mcp", [this] (const httplib::Request&, httplib::Response& res)
            {
                res.set_header ("Connection", "close");
                res.set_content (pingBody, "application/json");
            });
            referencePort = reference.bind_to_any_port ("127.0.0.1");
            // listen_after_bind blocks until stop is called, hence the thread of its own. The wait
            // below keeps the first request, or an early stop, from coming before the server is
            // running.
            referenceThread = std::thread ([this] { reference.listen_after_bind(); });
            while (! reference.is_running())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ~Servers()
        {
            // stop makes the listening call return, and only then can the join finish. The control
            // server is stopped here as well, while the message thread is still running.
            reference.stop();
            referenceThread.join();
            mcp.stop();
        }

        // Declared first, so it is started before the servers and destroyed after them; tool calls
        // need it for as long as the control server lives.
        MessageThread messageThread;
        McpServer mcp;
        int mcpPort = 0;
        httplib::Server reference;
        int referencePort = 0;
        std::thread referenceThread;
        std::string pingBody;
    };

    // Both servers start on the first call and are shared by all benchmarks. Each benchmark calls
    // this before timed, which keeps the start-up out of the latencies.
    Servers& servers()
    {
        static Servers s;
        return s;
    }
}

static void BM_PingOrvex (benchmark::State& state)
{
    auto& s = servers();
    const auto request = post (R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    timed (state, [&] { benchmark::DoNotOptimize (roundTrip (s.mcpPort, request)); });
}
// Wall-clock time, because the work is done on the server's threads while this one mostly waits;
// its own CPU time would miss that.
BENCHMARK (BM_PingOrvex)->UseRealTime();

static void BM_PingReferenceHttplib (benchmark::State& state)
{
    auto& s = servers();
    // The same bytes as in BM_PingOrvex, sent to the other port, so the client's share of the time
    // is alike in both. The reference's handler does not look at the key.
    const auto request = post (R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    timed (state, [&] { benchmark::DoNotOptimize (roundTrip (s.referencePort, request)); });
}
BENCHMARK (BM_PingReferenceHttplib)->UseRealTime();

static void BM_ToolsList (benchmark::State& state)
{
    auto& s = servers();
    const auto request = post (R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    timed (state, [&] { benchmark::DoNotOptimize (roundTrip (s.mcpPort, request)); });
}
BENCHMARK (BM_ToolsList)->UseRealTime();

static void BM_EchoCallIdleMessageThread (benchmark::State& state)
{
    auto& s = servers();
    // Compared with a ping, this adds the tool lookup and the run on the message thread, which has
    // nothing else to do here.
    const auto request = post (R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hello"}}})");
    timed (state, [&] { benchmark::DoNotOptimize (roundTrip (s.mcpPort, request)); });
}
BENCHMARK (BM_EchoCallIdleMessageThread)->UseRealTime();

// A head that declares more than the limit is refused before any body.
static void BM_TooLargeDeclared (benchmark::State& state)
{
    auto& s = servers();
    // Written by hand because post would state the true length. 5000000 is above the 4194304 limit
    // and no body follows, so a server that waited for one would hold up the round trip.
    const std::string request = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + benchKey
                              + "\r\nContent-Length: 5000000\r\n\r\n";
    timed (state, [&] { benchmark::DoNotOptimize (roundTrip (s.mcpPort, request)); });
}
BENCHMARK (BM_TooLargeDeclared)->UseRealTime();

// 4194305 bytes of a head that never ends: refused once the limit passes.
static void BM_TooLargeStreamed (benchmark::State& state)
{
    auto& s = servers();
    std::string request = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + benchKey + "\r\nX-Pad: ";
    // Pads the header value to one byte more than 4 MiB (4194304 + 1). No blank line is ever sent,
    // so the size alone has to end the request.
    request.resize (4194305, 'x');
    std::string answer;
    timed (state, [&] { answer = roundTrip (s.mcpPort, request); });
    // rfind at position 0 is a starts-with test. It looks at the last answer only, and an empty
    // answer gives 0.
    state.counters["got_413"] = answer.rfind ("HTTP/1.1 413 ", 0) == 0 ? 1 : 0;
}
BENCHMARK (BM_TooLargeStreamed)->UseRealTime()->Iterations (20);

// Nearly 4 MiB of small objects in one call: time and growth of peak memory.
static void BM_LargeBodyOfSmallObjects (benchmark::State& state)
{
    auto& s = servers();
    std::string items;
    items.reserve (4 * 1024 * 1024);
    int count = 0;
    const std::string head = R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"size","arguments":{"items":[)";
    const std::string tail = "]}}}";
    const std::string item = R"({"a":1,"b":"x"})";
    // The 1 is for the comma and the 200 leaves room for the HTTP head, about 171 bytes here, so
    // the whole request stays under 4194304 bytes. At 16 bytes per object with its comma, that
    // makes about 262000 objects.
    while (head.size() + items.size() + item.size() + 1 + tail.size() + 200 < 4194304)
    {
        if (count++ > 0)
            items += ",";
        items += item;
    }
    const auto request = post (head + items + tail);

    // Taken after the request is built, so its own memory is not counted as growth. ru_maxrss is
    // the peak of the whole process and never falls: growth shows only above what earlier
    // benchmarks reached, and client and server are counted together.
    rusage before {};
    getrusage (RUSAGE_SELF, &before);
    std::string answer;
    timed (state, [&] { answer = roundTrip (s.mcpPort, request); });
    rusage after {};
    getrusage (RUSAGE_SELF, &after);

    state.counters["objects"] = count;
    // Looks for the count's digits anywhere in the last answer, so a refused request gives 0.
    state.counters["answered"] = answer.find (std::to_string (count)) != std::string::npos ? 1 : 0;
    // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB.
    state.counters["peak_growth_MiB"] = (double) (after.ru_maxrss - before.ru_maxrss) / 1024.0;
    state.counters["peak_rss_MiB"] = (double) after.ru_maxrss / 1024.0;
}
BENCHMARK (BM_LargeBodyOfSmallObjects)->UseRealTime()->Iterations (5);

BENCHMARK_MAIN();
