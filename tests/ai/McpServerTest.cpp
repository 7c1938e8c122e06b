/*
 * Checks the MCP server from its text helpers up to crowds of sockets. The first tests feed tables
 * to the static parsing and matching functions, the next ones start and stop a server directly,
 * and the rest share a fixture with three small tools and talk to it over loopback. Tool calls are
 * handed to the test's own thread, so a test either pumps the message loop while its client runs
 * on another thread, or leaves the loop still on purpose to hold calls in the waiting state. The
 * shared call counter then tells whether a tool really ran. Timing checks compare against the
 * server's limits with some slack, so changing a limit there means looking at the numbers here.
 */
#include "support/TestLimit.h"
#include "ai/McpServer.h"
#include "ai/McpTestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <atomic>
#include <regex>
#include <set>
#include <thread>

using namespace mcptest;

namespace
{
    // 32 characters, well over the 16 that start() asks for; it is the key of the fixture's server
    // as well.
    const std::string testKey = "0123456789abcdef0123456789abcdef";

    std::string nested (int depth)
    {
        // nested (2) gives "[[]]": valid JSON whose only notable property is its depth.
        return std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']');
    }
}

//==============================================================================
TEST (McpServerText, OriginTable)
{
    struct Case { const char* origin; bool allowed; };
    const Case cases[] = {
        { "", true },
        { "http://localhost", true },
        { "http://localhost:5173", true },
        { "http://127.0.0.1", true },
        { "http://127.0.0.1:47110", true },
        { "http://[::1]:8080", true },
        { "http://[::1]", true },
        { "http://localhost.evil.example", false },
        { "http://127.0.0.1.nip.io", false },
        { "http://localhost/", false },
        { "http://localhost:", false },
        { "http://localhost:123456", false },
        { "http://localhost:80a", false },
        { "null", false },
        { "http://evil.example", false },
        { "https://localhost", false },
        { "HTTP://LOCALHOST", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (McpServer::originAllowed (c.origin), c.allowed) << "origin \"" << c.origin << "\"";
}

TEST (McpServerText, BearerKeyTable)
{
    // The key has 16 characters, so the near misses below are 15 and 17 long, or differ in just
    // the first or the last character.
    const juce::String key = "abcdefghijklmnop";
    struct Case { const char* authorization; bool ok; };
    // The scheme word is matched without regard to case and spaces around the key are dropped, but
    // the key itself must be equal in length and case.
    const Case cases[] = {
        { "Bearer abcdefghijklmnop", true },
        { "bearer abcdefghijklmnop", true },
        { "BEARER   abcdefghijklmnop  ", true },
        { "Bearer abcdefghijklmno", false },      // one short
        { "Bearer abcdefghijklmnopq", false },    // one more
        { "Bearer abcdefghijklmnoP", false },     // case matters
        { "Bearer xbcdefghijklmnop", false },     // first differs
        { "abcdefghijklmnop", false },
        { "Bearer ", false },
        { "", false },
        { "Basic abcdefghijklmnop", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (McpServer::keyMatches (c.authorization, key), c.ok) << "authorization \"" << c.authorization << "\"";

    // An empty key matches nothing; without this rule a server that has no key would accept a
    // header with nothing after the scheme.
    EXPECT_FALSE (McpServer::keyMatches ("Bearer ", {}));
}

TEST (McpServerText, ContentLengthTable)
{
    struct Case { const char* text; juce::int64 length; };
    // The parser takes the leading number and turns negative or non-numeric text into 0. Large
    // values stop at 4194305, one more than 4194304 (4 * 1024 * 1024), so an overlong number
    // cannot wrap round to a small length and still reads as over the limit.
    const Case cases[] = {
        { "12", 12 },
        { "  7 ", 7 },
        { "0", 0 },
        { "-5", 0 },
        { "abc", 0 },
        { "", 0 },
        { "12abc", 12 },
        { "+3", 3 },
        { "4194304", 4194304 },
        { "4194305", 4194305 },
        { "99999999999999999999999999", 4194305 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (McpServer::parseContentLength (c.text), c.length) << "value \"" << c.text << "\"";
}

TEST (McpServerText, JsonBodyTable)
{
    struct Case { std::string text; bool accepted; };
    // Accepted bodies are one object or array, with only white space around it, in valid UTF-8 and
    // at most 64 levels deep. The 100000 level case matters because a parser that recursed without
    // a limit could run out of stack.
    const Case cases[] = {
        { R"({"a":1})", true },
        { " [1,2] \r\n", true },
        { "[]", true },
        { nested (64), true },
        { nested (65), false },
        { nested (100000), false },
        { "42", false },
        { "\"text\"", false },
        { "{bad", false },
        { "", false },
        { R"({"a":1} x)", false },
        { R"({"a":1}{"b":2})", false },
        { R"({"a":"\u00e9"})", true },
        { "{\"a\":\"h\xc3\xa9llo\"}", true },
        { "{\"a\":\"\xc3\"}", false },            // cut sequence
        { "{\"a\":\"\xed\xa0\x80\"}", false },    // encoded surrogate
        { "{\"a\":\"\xc0\xaf\"}", false },        // overlong
        { "{\"a\":\"x\ty\"}", false },            // raw control character
        { "{'a':1}", false },
        { R"({"a":"]}"})", true },                // brackets inside a string
        { R"({"a":"\"}"})", true },
    };
    for (const auto& c : cases)
    {
        // The body goes in as pointer and size, and a void result is the sign of refusal, so a
        // bare null could not be told from an error.
        const auto v = McpServer::parseJsonBody (c.text.data(), c.text.size());
        EXPECT_EQ (! v.isVoid(), c.accepted) << "body " << c.text.substr (0, 40);
    }

    // Only the given bytes are read, even when a sequence runs off the end.
    const char cut[] = { '{', '"', 'a', '"', ':', '"', '\xe2', '\x82' };
    // The array has no terminating zero and ends with two bytes of a three-byte sequence; a reader
    // that trusted the lead byte \xe2 would fetch a ninth byte from an array of eight.
    EXPECT_FALSE (McpServer::isValidUtf8 (cut, sizeof (cut)));
    EXPECT_TRUE (McpServer::parseJsonBody (cut, sizeof (cut)).isVoid());
}

TEST (McpServerIds, RandomIdsAreHexAndDistinct)
{
    // A set keeps one copy of equal ids, so a single repeat among the 10000 would leave its size
    // at 9999 or less.
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i)
    {
        const auto id = McpServer::makeRandomId();
        // ASSERT rather than EXPECT: the first malformed id ends the test instead of producing
        // thousands of failures.
        ASSERT_EQ (id.length(), 32);
        ASSERT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
        seen.insert (id.toStdString());
    }
    EXPECT_EQ (seen.size(), 10000u);
}

//==============================================================================
TEST (McpServerStart, RefusesShortKeyAndHeldPort)
{
    // One server object goes through two refused starts and then a good one, which shows that a
    // failed start leaves it usable and without a running thread.
    McpServer server;
    // 15 characters, one short of the 16 that the last start in this test gets accepted with.
    EXPECT_EQ (server.start (0, "0123456789abcde"), "The key is too short.");
    EXPECT_FALSE (server.isThreadRunning());

    // The holder binds port 0, which lets the system pick a free port; that port is then surely
    // taken when the server asks for it.
    juce::StreamingSocket holder;
    ASSERT_TRUE (holder.createListener (0, "127.0.0.1"));
    const int held = holder.getBoundPort();
    EXPECT_EQ (server.start (held, testKey), "Port " + juce::String (held) + " is in use or blocked. Try another.");
    EXPECT_FALSE (server.isThreadRunning());

    EXPECT_EQ (server.start (0, "0123456789abcdef"), juce::String());
    EXPECT_TRUE (server.isThreadRunning());
    // Started with port 0, the server must report the port it really got, since clients have no
    // other way to learn it.
    EXPECT_GT (server.getPort(), 0);
}

TEST (McpServerStart, SessionIdIsSharedUntilRestart)
{
    McpServer server;
    ASSERT_EQ (server.start (0, testKey), juce::String());
    const int port = server.getPort();
    // The request carries no session id, so the ids compared below are the server's own and not
    // echoes.
    const auto ping = postRequest (R"({"jsonrpc":"2.0","id":1,"method":"ping"})", testKey);

    const auto a = httpExchange (port, ping);
    const auto b = httpExchange (port, ping);
    const auto first = a.headers["mcp-session-id"];
    // A missing header would give an empty text, and two empty texts would compare equal below;
    // the pattern rules that out first.
    EXPECT_TRUE (std::regex_match (first.toStdString(), std::regex ("^[0-9a-f]{32}$"))) << first;
    EXPECT_EQ (b.headers["mcp-session-id"], first);
    EXPECT_EQ (server.getSessionId(), first);

    // start() is called on a server that is still running: it has to let go of the port, take it
    // again and issue a new session id.
    ASSERT_EQ (server.start (port, testKey), juce::String());
    const auto c = httpExchange (port, ping);
    EXPECT_EQ (c.status, 200);
    EXPECT_NE (c.headers["mcp-session-id"], first);
    EXPECT_EQ (c.headers["mcp-session-id"].length(), 32);
}

// The server's threads wait without a time limit while no client is being
// read: an idle server wakes nothing (it used to look at its exit flag ten
// times a second), and stop() still ends it at once.
TEST (McpServerStart, IdleServerWakesNothing)
{
    // Adds up a counter over the threads of this process that carry the server's thread name,
    // using Linux's /proc. The name must stay equal to the one the server gives its threads, or
    // the sum is 0 and the idle check passes without measuring anything.
    const auto switchesOfServerThreads = []
    {
        long long total = 0;
        for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
        {
            std::string comm;
            std::getline (std::ifstream (task.path() / "comm"), comm);
            long long ran = 0, waited = 0, switches = 0;
            // The third number in schedstat counts the time slices a thread has run. A thread that
            // ends between the listing and the read makes the stream fail and is left out.
            if (comm == "Orvex MCP" && (std::ifstream (task.path() / "schedstat") >> ran >> waited >> switches))
                total += switches;
        }
        return total;
    };

    McpServer server;
    ASSERT_EQ (server.start (0, testKey), juce::String());
    const auto ping = postRequest (R"({"jsonrpc":"2.0","id":1,"method":"ping"})", testKey);
    // One request is served first, so the measurement covers a server that has already handled and
    // dropped a client; the pause lets that work settle.
    ASSERT_EQ (httpExchange (server.getPort(), ping).status, 200);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    const auto before = switchesOfServerThreads();
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    // Looking at a flag ten times a second would add about 15 in these 1.5 s; the allowance of 2
    // leaves room for a stray wake-up only.
    EXPECT_LE (switchesOfServerThreads() - before, 2);

    // stop() ends the thread by force after 3 s: woken, it ends before that.
    const auto stopping = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT (std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds (2900));
    // Every thread of it has ended; a thread that has returned can stay in
    // the task list a moment longer on a loaded machine.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::milliseconds (testlimit::remainingMs());
    // A sum of 0 stands for "no such thread", since a thread that has served requests has run at
    // least once. The deadline keeps a thread that never ends from hanging the test.
    while (switchesOfServerThreads() != 0 && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (switchesOfServerThreads(), 0);
}

//==============================================================================
// A server in this process with tools that run on the test's own thread,
// which pumps the message loop while clients talk to the server.
class McpWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<McpServer::Tool> tools;
        // Each tool counts itself before doing anything else, so calls also includes those that
        // throw or answer too late. Missing or odd arguments make echo return an empty text rather
        // than fail.
        tools.push_back ({ "echo", "Returns its text.", juce::var(),
                           [this] (const juce::var& a, bool&) { ++calls; return a.getProperty ("text", {}).toString(); } });
        tools.push_back ({ "throw", "Throws.", juce::var(),
                           [this] (const juce::var&, bool&) -> juce::String { ++calls; throw std::runtime_error ("boom"); } });
        // Longer than the 15 s limit, with room for a busy machine.
        tools.push_back ({ "slow", "Sleeps 25 s.", juce::var(),
                           [this] (const juce::var&, bool&) { ++calls; juce::Thread::sleep (25000); return juce::String ("late"); } });
        // Name, version and tools are in place before start(), so there is no moment when a client
        // could see a server without them.
        server.setInfo ("Orvex", "v1.2.3");
        server.setTools (std::move (tools));
        ASSERT_EQ (server.start (0, testKey), juce::String());
        port = server.getPort();
    }

    // Sends one request with the right key and turns the message loop until the answer is in; a
    // tool call sent without pumping would wait for this very thread. Extra headers are raw lines
    // and must each end in \r\n.
    Answer rpc (const std::string& body, const std::string& headers = {})
    {
        Answer a;
        runWhilePumping ([&] { a = httpExchange (port, postRequest (body, testKey, headers)); });
        return a;
    }

    McpServer server;
    int port = 0;
    // Tools that were entered, in any request of the current test; 0 is the proof that a refused
    // or withdrawn call did not run.
    std::atomic<int> calls { 0 };
};

TEST_F (McpWire, BatchesFollowTheProtocolVersion)
{
    // Three messages but two expected answers: the middle one has no id, which makes it a
    // notification, and those are not answered. The answers keep the order of the requests, ids 1
    // and then 2.
    const std::string batch = R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)"
                              R"({"jsonrpc":"2.0","method":"notifications/initialized"},)"
                              R"({"jsonrpc":"2.0","id":2,"method":"tools/list"}])";
    auto a = rpc (batch);
    ASSERT_EQ (a.status, 200);
    ASSERT_TRUE (a.json.isArray());
    ASSERT_EQ (a.json.size(), 2);
    EXPECT_EQ ((int) a.json[0]["id"], 1);
    EXPECT_EQ ((int) a.json[1]["id"], 2);
    EXPECT_EQ (a.json[1]["result"]["tools"].size(), 3);
    EXPECT_EQ (a.headers["mcp-session-id"], server.getSessionId());

    // Naming the revision 2025-03-26 gives the same outcome as sending no version header: the
    // batch is accepted.
    a = rpc (batch, "MCP-Protocol-Version: 2025-03-26\r\n");
    EXPECT_EQ (a.status, 200);

    // An empty batch is one error object and not an array, and its id is null because there is no
    // request to take one from.
    a = rpc ("[]");
    EXPECT_EQ (a.status, 400);
    EXPECT_EQ ((int) a.json["error"]["code"], -32600);
    EXPECT_TRUE (a.json["id"].isVoid());

    // With notifications only there is nothing to answer, hence 202 with neither a body nor a
    // session header.
    a = rpc (R"([{"jsonrpc":"2.0","method":"a"},{"jsonrpc":"2.0","method":"b"}])");
    EXPECT_EQ (a.status, 202);
    EXPECT_TRUE (a.body.empty());
    EXPECT_FALSE (a.headers.containsKey ("mcp-session-id"));

    // The element 5 gets an error of its own in its place in the array, and the valid ping beside
    // it is still answered.
    a = rpc (R"([5,{"jsonrpc":"2.0","id":"x","method":"ping"}])");
    ASSERT_EQ (a.status, 200);
    ASSERT_EQ (a.json.size(), 2);
    EXPECT_EQ ((int) a.json[0]["error"]["code"], -32600);
    EXPECT_EQ (a.json[0]["error"]["message"].toString(), "Not JSON-RPC.");
    EXPECT_EQ (a.json[1]["id"].toString(), "x");

    // A later revision sends one message per request: nothing is run.
    a = rpc (R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"x"}}}])",
             "MCP-Protocol-Version: 2025-06-18\r\n");
    EXPECT_EQ (a.status, 400);
    EXPECT_TRUE (a.json["id"].isVoid());
    EXPECT_EQ ((int) a.json["error"]["code"], -32600);
    EXPECT_EQ (a.json["error"]["message"].toString(), "Send one message per request.");
    // The counter covers the whole test: the refused batch did not reach its echo call, and
    // nothing above called a tool.
    EXPECT_EQ (calls.load(), 0);
}

TEST_F (McpWire, OddMessagesGetTheirAnswers)
{
    // code 0 means that no JSON-RPC error is expected; text is then the tool's answer, or nullptr
    // when only the HTTP status is checked. With another code, text is the exact error message.
    struct Case { std::string body; int status; int code; const char* text; };
    const std::vector<Case> cases = {
        // id of any type is echoed; params and arguments of any type are survived
        { R"({"jsonrpc":"2.0","id":[1,2],"method":"ping"})", 200, 0, nullptr },
        { R"({"jsonrpc":"2.0","id":null,"method":"ping"})", 200, 0, nullptr },
        { R"({"jsonrpc":"2.0","id":1.5,"method":"nope"})", 200, -32601, "No method nope." },
        { R"({"jsonrpc":"2.0","id":1,"method":7})", 200, -32601, "No method 7." },
        { R"({"jsonrpc":"2.0","id":1})", 200, -32601, "No method ." },
        { R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":7})", 200, -32602, "Invalid params: \"params\" must be an object that names the tool." },
        { R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":[1]}})", 200, 0, "" },
        { R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"h\u00e9llo \ud83d\ude00"}}})", 200, 0, "h\xc3\xa9llo \xf0\x9f\x98\x80" },
        // a lone surrogate half cannot be taken as sent: refused, not changed
        { R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"\ud83d x\\u0041"}}})", 200, -32602,
          "Invalid arguments: \"text\" holds \\ud83d, a character Orvex cannot use. Nothing was done." },
        { R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"throw"}})", 200, 0, "The tool failed: boom" },
        { R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":2025}})", 200, 0, nullptr },
        // only JSON-RPC 2.0 is served
        { R"({"id":1,"method":"ping"})", 200, -32600, "Not JSON-RPC 2.0: \"jsonrpc\" must be \"2.0\"." },
        { R"({"jsonrpc":"1.0","id":1,"method":"ping"})", 200, -32600, "Not JSON-RPC 2.0: \"jsonrpc\" must be \"2.0\"." },
        { R"({"jsonrpc":2.0,"id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"x"}}})", 200, -32600, "Not JSON-RPC 2.0: \"jsonrpc\" must be \"2.0\"." },
        { nested (65), 400, -32700, "Not JSON-RPC." },
        { R"({"jsonrpc":"2.0","id":1,"method":"ping"} trailing)", 400, -32700, "Not JSON-RPC." },
        { "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xffng\"}", 400, -32700, "Not JSON-RPC." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body.substr (0, 80));
        // Problems inside a well-formed message come back as HTTP 200 with a JSON-RPC error; only
        // bodies that cannot be parsed give 400 in this table.
        const auto a = rpc (c.body);
        EXPECT_EQ (a.status, c.status);
        if (c.code != 0)
        {
            EXPECT_EQ ((int) a.json["error"]["code"], c.code);
            EXPECT_EQ (a.json["error"]["message"].toString(), juce::String::fromUTF8 (c.text));
        }
        else if (c.text != nullptr)
        {
            EXPECT_EQ (a.json["result"]["content"][0]["text"].toString(), juce::String::fromUTF8 (c.text));
        }
    }

    // A tool that throws is reported as a failed call.
    const auto a = rpc (R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"throw","arguments":{}}})");
    // The exception becomes a normal result with isError set, not a protocol error, so the client
    // can tell a failing tool from a malformed call.
    EXPECT_TRUE ((bool) a.json["result"]["isError"]);
    // A number as the requested version gets the default one.
    const auto init = rpc (R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":2025}})");
    EXPECT_EQ (init.json["result"]["protocolVersion"].toString(), "2025-06-18");
    // Whole numbers too long for 64 bits come back as their (double) value.
    const auto bigId = rpc (R"({"jsonrpc":"2.0","id":123456789012345678901234,"method":"ping"})");
    // The id has 24 digits, far beyond the 64-bit range that ends near 9.2e18, so it is compared
    // as a double.
    EXPECT_DOUBLE_EQ ((double) bigId.json["id"], 1.23456789012345678901234e23);
    const auto longId = rpc (R"({"jsonrpc":"2.0","id":-999999999999999999,"method":"ping"})");
    // This one fits in 64 bits but not exactly in a double, where it would round to -1e18; the
    // comparison fails if the id passes through floating point.
    EXPECT_EQ ((juce::int64) longId.json["id"], -999999999999999999LL);
    const auto idArray = rpc (R"({"jsonrpc":"2.0","id":[1,2],"method":"ping"})");
    // Compared as text because an array has to come back with its elements and their order, not
    // just as some array.
    EXPECT_EQ (juce::JSON::toString (idArray.json["id"], true), "[1, 2]");
}

TEST_F (McpWire, BrokenHeadsAndBodiesTable)
{
    // The requests are written out by hand, since the point is what a proper client would not
    // send. Status 0 means that the connection closed without an answer.
    struct Case { const char* name; std::string request; int status; };
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string auth = "Authorization: Bearer " + testKey + "\r\n";
    // In the "last length wins" case, obeying the first value, 3, would leave the body {"j and a
    // 400, so the 200 proves that the second value was used. The huge length gets its 413 from the
    // head alone, as no body follows.
    const std::vector<Case> cases = {
        { "no header end, peer closes", "POST /mcp HTTP/1.1\r\n" + auth, 0 },
        { "request line without spaces", "POST\r\n" + auth + "\r\n", 404 },
        { "no length: the body is empty", "POST /mcp HTTP/1.1\r\n" + auth + "\r\n" + ping, 400 },
        { "negative length counts as 0", "POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: -5\r\n\r\n", 400 },
        { "non-numeric length counts as 0", "POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: x\r\n\r\n" + ping, 400 },
        { "last length wins", "POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: 3\r\nContent-Length: "
                                  + std::to_string (ping.size()) + "\r\n\r\n" + ping, 200 },
        { "bytes after the body ignored", "POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: "
                                  + std::to_string (ping.size()) + "\r\n\r\n" + ping + "GARBAGE", 200 },
        { "huge declared length at once", "POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: 99999999999999999999\r\n\r\n", 413 },
        { "short body, peer closes", "POST /mcp HTTP/1.1\r\n" + auth + "Content-Length: 100\r\n\r\n{}", 0 },
        { "invalid UTF-8 in the head", "POST /mcp HTTP/1.1\r\nX-Name: \xff\xfe\r\n" + auth + "Content-Length: "
                                  + std::to_string (ping.size()) + "\r\n\r\n" + ping, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Answer a;
        runWhilePumping ([&]
        {
            // Only the sending side is shut down after the request: the server sees the end of the
            // input at once, while its answer can still be read.
            const int fd = connectLoopback (port);
            sendAll (fd, c.request);
            ::shutdown (fd, SHUT_WR);
            a = parseAnswer (readToClose (fd, 8000));
            ::close (fd);
        });
        EXPECT_EQ (a.status, c.status);
    }
}

TEST_F (McpWire, BodySplitOverPacketsIsReadWhole)
{
    const std::string body = R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"echo","arguments":{"text":"split"}}})";
    // The head stops after "\r\n\r", so the blank line that ends it is itself split over two
    // packets. Upper-case header names and a query after the path are tried in the same request.
    const std::string head = "POST /mcp?x=1 HTTP/1.1\r\nAUTHORIZATION: Bearer " + testKey
                           + "\r\nCONTENT-LENGTH: " + std::to_string (body.size()) + "\r\n\r";
    Answer a;
    runWhilePumping ([&]
    {
        const int fd = connectLoopback (port);
        sendAll (fd, head);
        // The pauses make it likely that the server reads each piece by itself; sent back to back,
        // the pieces could arrive as one.
        juce::Thread::sleep (60);
        sendAll (fd, "\n" + body.substr (0, 10));
        juce::Thread::sleep (60);
        sendAll (fd, body.substr (10));
        a = parseAnswer (readToClose (fd, 8000));
        ::close (fd);
    });
    ASSERT_EQ (a.status, 200);
    EXPECT_EQ (a.json["result"]["content"][0]["text"].toString(), "split");
    // Exactly one run: the partial reads must not start the call early or start it twice.
    EXPECT_EQ (calls.load(), 1);
}

TEST_F (McpWire, IdleClientIsDroppedThenTheNextIsServed)
{
    bool idleClosed = false;
    double idleMs = 0;
    Answer second;
    double secondMs = 0;

    // Both connections are opened and read in one client function while this thread pumps; the
    // results land in the outer variables, which are read only after runWhilePumping returns.
    runWhilePumping ([&]
    {
        const double t0 = nowMs();
        const int idle = connectLoopback (port);
        // The silent connection gets a head start of 200 ms, so it is the older one when the
        // second client sends its request.
        juce::Thread::sleep (200);
        const int next = connectLoopback (port);
        sendAll (next, postRequest (R"({"jsonrpc":"2.0","id":1,"method":"ping"})", testKey));
        const auto raw = readToClose (idle, testlimit::remainingMs(), &idleClosed);
        idleMs = nowMs() - t0;
        EXPECT_TRUE (raw.empty());
        second = parseAnswer (readToClose (next, testlimit::remainingMs()));
        secondMs = nowMs() - t0;
        ::close (idle);
        ::close (next);
    });

    // Cut at its limit, never before; the next client is served before a
    // limit of its own could pass.
    EXPECT_TRUE (idleClosed);
    // The clock starts before the connection is made, so the measured time should not fall below
    // the limit; the 100 ms only absorb timer differences.
    EXPECT_GE (idleMs, McpServer::requestMillis - 100.0);
    EXPECT_EQ (second.status, 200);
    EXPECT_LT (secondMs, idleMs + McpServer::requestMillis);
}

TEST_F (McpWire, TricklingClientIsCutFiveSecondsAfterAccept)
{
    bool closed = false;
    double ms = 0;
    std::string raw;
    runWhilePumping ([&]
    {
        const double t0 = nowMs();
        const int fd = connectLoopback (port);
        // The request is well formed and would succeed if it ever arrived whole, so the cut can
        // only come from the time limit.
        const std::string request = postRequest (R"({"jsonrpc":"2.0","id":1,"method":"ping"})", testKey);
        std::atomic<bool> stopTrickle { false };
        std::thread trickle ([&]
        {
            // One byte a second: with a 40 byte body and a 32 character key alone, the request
            // needs over 70 s. Each byte comes well within the limit, so a limit that restarted
            // with every byte would never fire.
            for (size_t i = 0; i < request.size() && ! stopTrickle; ++i)
            {
                if (! sendAll (fd, request.substr (i, 1)))
                    break;
                // Ten short sleeps instead of one long one, so that the thread notices stopTrickle
                // within about 100 ms.
                for (int k = 0; k < 10 && ! stopTrickle; ++k)
                    juce::Thread::sleep (100);
            }
        });
        raw = readToClose (fd, testlimit::remainingMs(), &closed);
        ms = nowMs() - t0;
        // The trickling thread is stopped and joined before the socket is closed; otherwise it
        // could write to a descriptor number that has since been given to something else.
        stopTrickle = true;
        trickle.join();
        ::close (fd);
    });
    // Cut at its limit (never before), not when its request is in at last.
    EXPECT_TRUE (closed);
    EXPECT_TRUE (raw.empty());
    EXPECT_GE (ms, McpServer::requestMillis - 100.0);
}

TEST_F (McpWire, SlowToolAnswersTimeOutAfterFifteenSeconds)
{
    Answer a;
    double ms = 0;
    // The tool occupies this thread for its 25 s while the client waits on another one, so the
    // time-out answer has to come from the server's side without help from the message loop.
    runWhilePumping ([&]
    {
        const double t0 = nowMs();
        a = httpExchange (port, postRequest (R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"slow"}})", testKey));
        ms = nowMs() - t0;
    });
    ASSERT_EQ (a.status, 200);
    // The call had begun: the answer says it still finishes.
    EXPECT_EQ (a.json["result"]["content"][0]["text"].toString(),
               "Orvex did not answer in time. The call has begun and will still finish.");
    EXPECT_TRUE ((bool) a.json["result"]["isError"]);
    // The lower bound sits 100 ms under the 15 s limit for timer differences.
    EXPECT_GE (ms, 14900.0); // never before the limit; the answer shows it came before the tool's own
    // The given-up call finished later on this thread and the server serves on.
    const auto next = rpc (R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    EXPECT_EQ (next.status, 200);
}

// The program begins to close while a call waits for the message thread
// (not turned here): that call is answered that the program is closing and
// never runs, and so is every call after it; other requests still answer.
TEST_F (McpWire, AClosingServerRefusesCallsAndDropsTheWaitingOnes)
{
    const std::string echo = R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hi"}}})";
    // A refusal is HTTP 200 with a JSON-RPC error that carries the caller's own id, 5, so the
    // client can match it to its request.
    const auto refused = [] (const Answer& a)
    {
        return a.status == 200 && (int) a.json["error"]["code"] == McpServer::closingCode
            && a.json["error"]["message"].toString() == "Orvex is closing." && (int) a.json["id"] == 5;
    };
    Answer waiting;
    std::thread client ([&] { waiting = httpExchange (port, postRequest (echo, testKey)); });
    // No pause is needed before this: whether the call is already waiting or arrives only after
    // the close began, it must get the same refusal. Since nobody turns the loop here, the join
    // below returns only once that refusal is sent.
    server.beginClosing();
    client.join();
    EXPECT_TRUE (refused (waiting)) << waiting.body;

    EXPECT_TRUE (refused (rpc (echo)));
    // A ping does not need the message thread, and so it is still answered while the server is
    // closing.
    EXPECT_EQ (rpc (R"({"jsonrpc":"2.0","id":6,"method":"ping"})").status, 200);
    EXPECT_EQ (calls, 0) << "a call ran after the close began";
}

TEST_F (McpWire, ResetClientLeavesTheServerServing)
{
    runWhilePumping ([&]
    {
        const int fd = connectLoopback (port);
        // 200000 spaces after the JSON are legal white space; they make the request big enough
        // that the server may still be reading when the connection breaks off.
        const std::string big (200000, ' ');
        sendAll (fd, postRequest ("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}" + big, testKey));
        // Lingering switched on with a time of 0 makes close() drop unsent data and send a reset
        // instead of the normal end of a connection.
        linger l { 1, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &l, sizeof (l));
        ::close (fd); // reset
    });
    // A fresh connection has to work: the reset may cost the server that one client, but not its
    // thread.
    const auto a = rpc (R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    EXPECT_EQ (a.status, 200);
}

// stop() is called on the message thread while clients wait: it must end
// the thread quickly; the client waiting for a tool still gets its answer.
TEST_F (McpWire, StopEndsPromptlyWhateverClientsDo)
{
    enum class Kind { idle, trickle, toolWaiting };
    for (auto kind : { Kind::idle, Kind::trickle, Kind::toolWaiting })
    {
        SCOPED_TRACE ((int) kind);
        // The fixture's server serves the first round; every round ends with it stopped, so the
        // later ones start it again on the same port.
        if (! server.isThreadRunning())
            ASSERT_EQ (server.start (port, testKey), juce::String());

        std::atomic<bool> stopTrickle { false };
        std::string raw;
        const int fd = connectLoopback (port);
        ASSERT_GE (fd, 0);
        std::thread client ([&]
        {
            if (kind == Kind::toolWaiting)
                sendAll (fd, postRequest (R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":"a"}}})", testKey));
            // At most 20 bytes, one every 100 ms, so this client is still sending when stop() is
            // called 400 ms in.
            if (kind == Kind::trickle)
                for (int i = 0; i < 20 && ! stopTrickle; ++i)
                {
                    sendAll (fd, "P");
                    juce::Thread::sleep (100);
                }
            raw = readToClose (fd, 8000);
        });

        // Without pumping messages the posted tool call cannot run.
        juce::Thread::sleep (400);
        const double t0 = nowMs();
        // Called on the thread that the waiting tool call needs. stop() therefore must not wait
        // for that call to run, or the two would wait for each other until the forced end.
        server.stop();
        const double ms = nowMs() - t0;
        stopTrickle = true;
        client.join();
        ::close (fd);

        // Before stop() would end the thread by force (3 s).
        EXPECT_FALSE (server.isThreadRunning());
        EXPECT_LT (ms, 2900.0);
        if (kind == Kind::toolWaiting)
        {
            // The client still gets an answer, and its wording differs from that of the 15 s
            // time-out: this call had not begun, so it could be taken back.
            const auto a = parseAnswer (raw);
            EXPECT_EQ (a.status, 200);
            EXPECT_EQ (a.json["result"]["content"][0]["text"].toString(),
                       "Orvex did not answer in time. The call was withdrawn: it did not run.");
        }
        else
        {
            // Without a complete request there is nothing to answer, so these connections just
            // close with no bytes.
            EXPECT_TRUE (raw.empty());
        }
        // The withdrawn call never runs, however long the loop turns.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        // The loop was turned after the stop, so a call left behind in the message queue would
        // have run by now and raised the counter.
        EXPECT_EQ (calls, 0);
    }
}

// Seeded mutations of valid requests (bytes changed, inserted, cut, deep
// nesting, odd lengths): every request is answered or closed within the
// limits, and the server serves normally afterwards.
TEST_F (McpWire, MutatedRequestsNeverBreakTheServer)
{
    // The starting points cover a plain call, escapes with a surrogate pair, a batch of good and
    // bad elements, and an id, 1e400, that is beyond the range of a double.
    const std::vector<std::string> seeds = {
        R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"text":"h\u00e9\ud83d\ude00"}}})",
        R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"method":"n"},5,[],{"id":[1,{"a":null}],"method":"tools/list"}])",
        R"({"jsonrpc":"2.0","id":1e400,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
    };
    // Insertions favour characters that matter to a JSON parser, along with \xff, which UTF-8
    // never contains, \xc3, which needs a following byte, and a zero byte.
    const std::string alphabet = std::string ("{}[]\",:\\u0123456789e-. \xff\xc3", 26) + std::string (1, '\0');

    // The fixed seed makes each run send the same requests, so a failure can be repeated. One
    // generator serves all choices: adding or removing a draw anywhere changes every request after
    // it.
    juce::Random random (20261213);
    const auto mutate = [&] (std::string b)
    {
        // Makes 0 to 6 changes. The position is drawn anew each time because the length changes,
        // and it is 0 for a text that has been erased completely.
        for (int n = random.nextInt (7); --n >= 0;)
        {
            const int pos = b.empty() ? 0 : random.nextInt ((int) b.size());
            switch (random.nextInt (5))
            {
                case 0: if (! b.empty()) b[(size_t) pos] = (char) random.nextInt (256); break;
                case 1: b.insert ((size_t) pos, 1, alphabet[(size_t) random.nextInt ((int) alphabet.size())]); break;
                case 2: if (! b.empty()) b.erase ((size_t) pos, 1); break;
                // Appends a copy of the beginning, from nothing up to the whole text, which yields
                // repeated or overlapping messages.
                case 3: b += b.substr (0, (size_t) random.nextInt ((int) b.size() + 1)); break;
                // 1 to 80 opening brackets at once, so that some requests go past the depth limit
                // of 64.
                default: b.insert ((size_t) pos, (size_t) (1 + random.nextInt (80)), '['); break;
            }
        }
        return b;
    };

    int answered = 0, late = 0;
    runWhilePumping ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            const auto body = mutate (seeds[(size_t) random.nextInt ((int) seeds.size())]);
            std::string head = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + testKey + "\r\n";
            const int lengthKind = random.nextInt (10);
            // Kind 0 declares up to 4 bytes more than the body has; the server then waits for
            // bytes that do not come and sees the end of the input instead.
            const auto length = std::to_string (body.size() + (size_t) (lengthKind == 0 ? random.nextInt (5) : 0));
            // Kind 1 makes the length negative. Kind 2 writes the name in mixed case without a
            // space and adds a second, non-numeric length that overrides the first. The rest
            // declare the computed length.
            head += lengthKind == 1 ? "Content-Length: -" + length + "\r\n"
                  : lengthKind == 2 ? "content-LENGTH:" + length + "\r\nContent-Length: x\r\n"
                                    : "Content-Length: " + length + "\r\n";
            if (random.nextInt (10) == 0)
                head += "MCP-Protocol-Version: 2025-06-18\r\n";
            // Changes in the head can damage the request line, the key or the length, so part of
            // the requests are refused before their body matters.
            if (random.nextInt (10) == 0)
                head = mutate (head);
            auto request = head + "\r\n" + body;
            // Cuts the finished request at any point from 0 bytes to its full length, which can
            // fall inside the head or the body.
            if (random.nextInt (10) == 0)
                request.resize ((size_t) random.nextInt ((int) request.size() + 1));

            const double t0 = nowMs();
            const int fd = connectLoopback (port);
            sendAll (fd, request);
            ::shutdown (fd, SHUT_WR);
            bool closed = false;
            const auto raw = readToClose (fd, 7000, &closed);
            ::close (fd);
            // A request counts as late if the server did not close the connection or took over 6
            // s, a second more than the five it gives a request.
            if (! closed || nowMs() - t0 > 6000.0)
                ++late;
            if (parseAnswer (raw).answered)
                ++answered;
        }
    });

    EXPECT_EQ (late, 0);
    // More than half of the 300 must get an answer; otherwise a server that dropped everything
    // quickly would pass the check above.
    EXPECT_GT (answered, 150);
    const auto a = rpc (R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    EXPECT_EQ (a.status, 200);
}

//==============================================================================
// Many clients at once: connections are read side by side, so clients that
// send nothing, or trickle, cost the others nothing.
TEST_F (McpWire, IdleAndSlowClientsDoNotDelayAPing)
{
    // The connections are checked only after all 60 are opened, so that the idle ones are in place
    // before the slow ones.
    std::vector<int> idle, slow;
    for (int i = 0; i < 50; ++i)
        idle.push_back (connectLoopback (port));
    for (int i = 0; i < 10; ++i)
        slow.push_back (connectLoopback (port));
    for (int fd : idle)
        ASSERT_GE (fd, 0);
    for (int fd : slow)
        ASSERT_GE (fd, 0);

    // One byte per half second on each slow connection.
    std::atomic<bool> stopTrickle { false };
    std::thread trickle ([&]
    {
        const std::string request = postRequest (R"({"jsonrpc":"2.0","id":1,"method":"ping"})", testKey);
        for (size_t i = 0; i < request.size() && ! stopTrickle; ++i)
        {
            for (int fd : slow)
                sendAll (fd, request.substr (i, 1));
            // Ten sleeps of 50 ms make up the half second and let the thread see the stop flag
            // quickly.
            for (int k = 0; k < 10 && ! stopTrickle; ++k)
                juce::Thread::sleep (50);
        }
    });

    // By now the slow clients have sent a few bytes each, so the pings meet connections that are
    // partly read and not just new ones.
    juce::Thread::sleep (1200);
    std::vector<double> latencies;
    for (int i = 0; i < 5; ++i)
    {
        const double t0 = nowMs();
        // No message loop is turned during these pings; the server answers them on its own
        // threads, so the times measure the reading of connections alone.
        const auto a = httpExchange (port, postRequest (R"({"jsonrpc":"2.0","id":7,"method":"ping"})", testKey), 3000);
        latencies.push_back (nowMs() - t0);
        EXPECT_EQ (a.status, 200);
        EXPECT_EQ (a.json["id"].toString(), "7");
    }

    // The writing thread must be finished before its sockets are closed below.
    stopTrickle = true;
    trickle.join();
    for (int fd : idle)
        ::close (fd);
    for (int fd : slow)
        ::close (fd);

    // Checked at the end for each ping by itself, so one slow answer cannot hide in an average.
    // The bound of 200 ms is far below any limit the idle clients would have to run into.
    for (double ms : latencies)
        EXPECT_LT (ms, 200.0);
}

// Past the cap, the oldest connection that has not sent its request gives
// its place to the newcomer; only when every place holds a request being
// answered is a newcomer closed at once.
TEST_F (McpWire, PastTheCapTheOldestWaitingConnectionMakesRoom)
{
    std::vector<int> open;
    // Takes every place with silent connections; the first one opened is the oldest and so the one
    // expected to give way.
    for (int i = 0; i < McpServer::maxOpenConnections; ++i)
        open.push_back (connectLoopback (port));
    // Connecting succeeds before the server has accepted, so the pause gives it time to take in
    // all of them.
    juce::Thread::sleep (300);

    const double t0 = nowMs();
    const auto a = httpExchange (port, postRequest (R"({"jsonrpc":"2.0","id":1,"method":"ping"})", testKey), 3000);
    EXPECT_EQ (a.status, 200);
    EXPECT_LT (nowMs() - t0, 1000.0);
    bool oldestClosed = false;
    // The oldest connection was closed without any bytes: it is dropped, not answered with an
    // error.
    EXPECT_TRUE (readToClose (open.front(), 1000, &oldestClosed).empty());
    EXPECT_TRUE (oldestClosed);
    pollfd newest { open.back(), POLLIN, 0 };
    // poll with a time-out of 0 returns 0 when there is neither data nor a close to report, which
    // means the newest silent connection is still open.
    EXPECT_EQ (::poll (&newest, 1, 0), 0) << "the others keep their places";
    for (int fd : open)
        ::close (fd);
    // Gives the server time to notice the closed sockets, so the second half starts with all
    // places free.
    juce::Thread::sleep (300);

    // Every place holds a tool call that waits for this thread, which does
    // not deliver messages yet: a newcomer is closed unread.
    std::vector<int> waiting;
    for (int i = 0; i < McpServer::maxOpenConnections; ++i)
    {
        // Each call has its own id and is sent complete, which moves its connection from "still
        // sending" to "being answered", where it may not be pushed out.
        waiting.push_back (connectLoopback (port));
        sendAll (waiting.back(), postRequest (R"({"jsonrpc":"2.0","id":)" + std::to_string (i)
                                                  + R"(,"method":"tools/call","params":{"name":"echo","arguments":{"text":"w"}}})", testKey));
    }
    juce::Thread::sleep (300);
    const int extra = connectLoopback (port);
    // The connection itself succeeds even at the cap, because the system completes it before the
    // server looks at it; the refusal shows only as the close that follows.
    ASSERT_GE (extra, 0);
    sendAll (extra, postRequest (R"({"jsonrpc":"2.0","id":2,"method":"ping"})", testKey));
    bool extraClosed = false;
    EXPECT_TRUE (readToClose (extra, 3000, &extraClosed).empty());
    EXPECT_TRUE (extraClosed);
    ::close (extra);

    std::vector<Answer> answers (waiting.size());
    // Only now is the loop turned, and the held calls run. It has to happen before their 15 s
    // limit, or they would be answered with a time-out instead of "w".
    runWhilePumping ([&]
    {
        for (size_t i = 0; i < waiting.size(); ++i)
            answers[i] = parseAnswer (readToClose (waiting[i], 10000));
    });
    for (size_t i = 0; i < answers.size(); ++i)
    {
        EXPECT_EQ (answers[i].status, 200) << i;
        // Checked only after a 200, so that a lost answer is reported once, with its number, and
        // not twice.
        if (answers[i].status == 200)
            EXPECT_EQ (answers[i].json["result"]["content"][0]["text"].toString(), "w") << i;
        ::close (waiting[i]);
    }
}

// While more than half of the places are taken, a connection that has sent
// no whole head two seconds after it came is closed; one whose head is in
// keeps the usual five seconds for its body.
TEST_F (McpWire, HeadlessConnectionsGiveWayAfterTwoSecondsWhenCrowded)
{
    std::vector<int> idle;
    const double t0 = nowMs();
    // The rule applies only when more than half of the places are taken, so the test relies on 40
    // being over half of McpServer::maxOpenConnections; a larger cap needs more connections here.
    for (int i = 0; i < 40; ++i)
        idle.push_back (connectLoopback (port));
    const int headOnly = connectLoopback (port);
    // A complete head with a declared body of 100 bytes, of which one is sent: this connection is
    // incomplete like the others, but for a different reason.
    sendAll (headOnly, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + testKey
                           + "\r\nContent-Length: 100\r\n\r\n{");

    bool closed = false;
    EXPECT_TRUE (readToClose (idle.front(), 6000, &closed).empty());
    const double ms = nowMs() - t0;
    EXPECT_TRUE (closed);
    // The bounds enclose the two second limit and stay clear of the usual five, so a server that
    // ignored the crowd would fail the upper one.
    EXPECT_GE (ms, 1900.0);
    EXPECT_LT (ms, 4000.0);
    for (size_t i = 1; i < idle.size(); ++i)
    {
        bool gone = false;
        // The others came at nearly the same time, so their limit has passed as well and one
        // second of waiting for each is enough.
        readToClose (idle[i], 1000, &gone);
        EXPECT_TRUE (gone) << i;
    }
    pollfd p { headOnly, POLLIN, 0 };
    EXPECT_EQ (::poll (&p, 1, 0), 0) << "its head is in: it waits for the body";
    for (int fd : idle)
        ::close (fd);
    ::close (headOnly);
}

// A program without the key holds 200 idle and 50 slow connections (one byte
// a second) open, opening again each second those the server closed, while a
// keyed client makes 40 tool calls one after another: every call is answered.
TEST_F (McpWire, KeyedCallsGetThroughACrowdWithoutTheKey)
{
    struct Holder
    {
        // -1 means there is no connection at the moment; the next sweep tries to open one.
        int fd = -1;
        // How many bytes of slowRequest have gone out on the current connection; it goes back to 0
        // with each new one.
        size_t sent = 0;
    };
    constexpr int idleCount = 200, slowCount = 50;
    // Has no Authorization line. At one byte a second its 60 bytes would take a minute, so it
    // hardly ever gets to be refused for its key.
    const std::string slowRequest = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";
    // The role follows from the position: holders 0 to 199 stay idle, 200 to 249 send their bytes
    // slowly.
    std::vector<Holder> holders (idleCount + slowCount);
    std::atomic<bool> stopCrowd { false };
    std::atomic<int> opened { 0 };

    std::thread crowd ([&]
    {
        double nextSweep = 0.0;
        while (! stopCrowd)
        {
            // nextSweep begins at 0, so the first sweep runs at once. Between sweeps the thread
            // sleeps 20 ms at a time and so ends soon after stopCrowd is set.
            if (nowMs() < nextSweep)
            {
                juce::Thread::sleep (20);
                continue;
            }
            nextSweep = nowMs() + 1000.0;
            for (auto& h : holders)
            {
                if (h.fd >= 0)
                {
                    pollfd p { h.fd, POLLIN, 0 };
                    char scratch[256];
                    // Readable with nothing to read (0) means that the server closed the
                    // connection, and a negative result that it was reset. If bytes do arrive,
                    // they are thrown away and the connection is kept until a later sweep.
                    if (::poll (&p, 1, 0) > 0 && ::recv (h.fd, scratch, sizeof (scratch), MSG_DONTWAIT) <= 0)
                    {
                        ::close (h.fd);
                        h.fd = -1;
                    }
                }
                // Reopens in the same sweep. When connecting fails, fd stays negative and the
                // holder is tried again a second later.
                if (h.fd < 0 && (h.fd = connectLoopback (port)) >= 0)
                {
                    h.sent = 0;
                    ++opened;
                }
            }
            for (size_t i = idleCount; i < holders.size(); ++i)
                if (auto& h = holders[i]; h.fd >= 0 && h.sent < slowRequest.size())
                    sendAll (h.fd, slowRequest.substr (h.sent++, 1));
        }
        for (auto& h : holders)
            if (h.fd >= 0)
                ::close (h.fd);
    });

    // Lets the crowd finish its first sweep, so the calls start against a server that is already
    // full.
    juce::Thread::sleep (1500);
    constexpr int callCount = 40;
    std::vector<Answer> answers (callCount);
    std::vector<double> latencies;
    runWhilePumping ([&]
    {
        for (int i = 0; i < callCount; ++i)
        {
            const double t0 = nowMs();
            // Each call sends its own number in the text, for instance "call 7", so an answer that
            // reached the wrong client would be noticed below.
            answers[(size_t) i] = httpExchange (port, postRequest (R"({"jsonrpc":"2.0","id":)" + std::to_string (i)
                                                                       + R"(,"method":"tools/call","params":{"name":"echo","arguments":{"text":"call )"
                                                                       + std::to_string (i) + R"("}}})", testKey), 5000);
            latencies.push_back (nowMs() - t0);
            // 40 pauses of 60 ms add up to at least 2.4 s, while the crowd sweeps about once a
            // second.
            juce::Thread::sleep (60); // the calls span the crowd's sweeps
        }
    });
    stopCrowd = true;
    crowd.join();

    int answered = 0;
    for (int i = 0; i < callCount; ++i)
    {
        const auto& a = answers[(size_t) i];
        // Failed calls are skipped here and show up as a lower count, which gives one clear
        // failure instead of one for each call.
        if (a.status != 200)
            continue;
        EXPECT_EQ (a.json["result"]["content"][0]["text"].toString(), "call " + juce::String (i));
        ++answered;
    }
    EXPECT_EQ (answered, callCount) << "the others were refused or not answered";
    // 250 openings are just the first round; any more prove that connections were closed and
    // replaced, so the calls really competed for places.
    EXPECT_GT (opened.load(), idleCount + slowCount) << "the server made room by closing crowd connections";

    auto sorted = latencies;
    std::sort (sorted.begin(), sorted.end());
    // The times are printed for information and not checked, since they depend on the machine.
    // With 40 values the median shown is the upper of the two middle ones, at index 20.
    std::cout << "[ crowd    ] " << answered << " of " << callCount << " keyed calls answered; latency median "
              << sorted[sorted.size() / 2] << " ms, max " << sorted.back() << " ms; crowd connections opened "
              << opened.load() << std::endl;
}

//==============================================================================
// The key counts only as the whole Authorization value.
TEST_F (McpWire, AuthorizationHeaderTable)
{
    struct Case { std::string value; int status; };
    // Spaces and tabs between scheme and key, and spaces after it, are ignored. Anything else
    // before or after refuses the request, so a correct key somewhere inside the value is not
    // enough.
    const std::vector<Case> cases = {
        { "Bearer " + testKey, 200 },
        { "bearer " + testKey, 200 },
        { "Bearer \t " + testKey + "  ", 200 },
        { "Token x Bearer " + testKey, 401 },
        { "Basic Bearer " + testKey, 401 },
        { "XBearer " + testKey, 401 },
        { "Bearer " + testKey + " extra", 401 },
        { "Bearer " + testKey + "," + testKey, 401 },
        { "Bearer Bearer " + testKey, 401 },
        { "Bearer" + testKey, 401 },
        { testKey, 401 },
        { "Bearer " + testKey.substr (1), 401 },
        { "Bearer " + testKey + "0", 401 },
        { "Bearer", 401 },
        { "", 401 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
        // Written out by hand because postRequest would add the correct Authorization line.
        const auto a = httpExchange (port, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string (port)
                                               + "\r\nAuthorization: " + c.value + "\r\nContent-Length: "
                                               + std::to_string (body.size()) + "\r\n\r\n" + body, 5000);
        EXPECT_EQ (a.status, c.status);
        // The refusal text is the same for a missing, a shortened and an extended key, so it does
        // not tell the caller how close the value was.
        if (c.status == 401)
            EXPECT_EQ (a.body, R"({"error":"The key is missing or wrong."})");
    }
}

// Host must name this computer, as a browser does for this server: a page
// that reached the port through a name of its own is refused (before the
// path and the key are looked at).
TEST_F (McpWire, HostHeaderTable)
{
    const auto p = std::to_string (port);
    // A valid port that is not the server's: normally the next one, but 65535 has no next one and
    // is replaced by 1024.
    const auto other = std::to_string (port == 65535 ? 1024 : port + 1);
    struct Case { std::string hostLines; int status; };
    // The name is matched without regard to case, and the port may be left out but must otherwise
    // be written exactly, so a leading 0 or a trailing character refuses it. With two Host lines,
    // one foreign line is enough for the 403.
    const std::vector<Case> cases = {
        { "Host: 127.0.0.1:" + p + "\r\n", 200 },
        { "Host: localhost:" + p + "\r\n", 200 },
        { "Host: LocalHost:" + p + "\r\n", 200 },
        { "Host: [::1]:" + p + "\r\n", 200 },
        { "Host: 127.0.0.1\r\n", 200 },
        { "Host: localhost\r\n", 200 },
        { "host:[::1]\r\n", 200 },
        { "", 200 },                                                   // no Host at all (HTTP/1.0)
        { "Host: evil.example:" + p + "\r\n", 403 },
        { "Host: evil.example\r\n", 403 },
        { "Host: 127.0.0.1:" + other + "\r\n", 403 },
        { "Host: localhost:" + other + "\r\n", 403 },
        { "Host: localhost.evil.example:" + p + "\r\n", 403 },
        { "Host: 127.0.0.1.nip.io:" + p + "\r\n", 403 },
        { "Host: localhost.:" + p + "\r\n", 403 },
        { "Host: 127.0.0.2:" + p + "\r\n", 403 },
        { "Host: [::1]:" + p + "x\r\n", 403 },
        { "Host: localhost:0" + p + "\r\n", 403 },
        { "Host: localhost:" + p + "/\r\n", 403 },
        { "Host: 127.0.0.1:\r\n", 403 },
        { "Host: \r\n", 403 },
        { "Host: 127.0.0.1:" + p + "\r\nHost: evil.example\r\n", 403 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostLines);
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
        // Even with a wrong path and no key, a foreign Host gets the 403.
        for (bool proper : { true, false })
        {
            const auto a = httpExchange (port, std::string ("POST ") + (proper ? "/mcp" : "/nope") + " HTTP/1.1\r\n" + c.hostLines
                                                   + (proper ? "Authorization: Bearer " + testKey + "\r\n" : std::string())
                                                   + "Content-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body, 5000);
            // For the improper request a good Host yields 404, not 401: the path is judged before
            // the key. A bad Host stays at 403, which shows that it is judged before both.
            EXPECT_EQ (a.status, proper ? c.status : (c.status == 403 ? 403 : 404));
            if (a.status == 403)
                EXPECT_EQ (a.body, R"({"error":"Web pages may not use Orvex's AI control."})");
        }
    }
}
