// Outside clients against the test host (tests/tools/mcp_test_host): the
// official MCP TypeScript client and a curl + jq table.
#include "support/TestLimit.h"
#include "ai/McpServer.h"
#include "ai/McpTestSupport.h"

#include <gtest/gtest.h>

using namespace mcptest;

namespace
{
    // Both roots are compiled in by the build: tools and the installed client are looked up under
    // the binary root, scripts under the source root.
    std::string binaryDir() { return ORVEX_BINARY_DIR; }
    std::string sourceDir() { return ORVEX_SOURCE_DIR; }

    // Makes sure the pinned MCP client is installed in the build folder
    // (scripts/test installs it; here only the local npm cache is used).
    ::testing::AssertionResult mcpClientReady()
    {
        Child install;
        if (! install.start ({ "bash", sourceDir() + "/tests/ai/client/install.sh", binaryDir(), "--offline" }))
            return ::testing::AssertionFailure() << "cannot run install.sh";
        // The output is read before the wait, because a child that fills its pipe blocks until
        // someone reads it.
        const auto out = install.readAll (testlimit::remainingMs());
        const int rc = install.wait (testlimit::remainingMs());
        if (rc != 0)
            return ::testing::AssertionFailure()
                   << "The MCP test client is not installed (run ./scripts/test once with network access): "
                   << out << install.errBuffer;
        return ::testing::AssertionSuccess();
    }
}

// Starts a separate host process for each test. SetUp learns the port from the host's first line,
// tests steer it with text lines, and runClient hands address and key to outside programs.
class McpHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        key = McpServer::makeRandomId().toStdString();
        ASSERT_TRUE (host.start ({ binaryDir() + "/tools/mcp_test_host", "0" }, { "ORVEX_MCP_KEY=" + key }));
        const auto line = host.readLine (10000);
        // rfind from position 0 is a prefix test; for a line "PORT 47110" the five leading
        // characters are skipped and 47110 is stored.
        ASSERT_EQ (line.rfind ("PORT ", 0), 0u) << line << host.drainStderr();
        port = std::stoi (line.substr (5));
    }

    void TearDown() override
    {
        // The host is asked to quit and given five seconds before kill, so a host that hangs
        // cannot outlive the test.
        host.writeLine ("quit");
        host.wait (5000);
        host.kill();
    }

    // Runs a program with the server's address and key in its environment;
    // returns its exit code and leaves its output in `output`.
    int runClient (const std::vector<std::string>& args, std::vector<std::string> env = {})
    {
        env.push_back ("ORVEX_MCP_KEY=" + key);
        env.push_back ("MCP_PORT=" + std::to_string (port));
        env.push_back ("ORVEX_MCP_URL=http://127.0.0.1:" + std::to_string (port) + "/mcp");
        Child client;
        // -1 means the program could not be started; output then still holds its earlier text.
        if (! client.start (args, env))
            return -1;
        output = client.readAll (testlimit::remainingMs());
        output += client.errBuffer;
        return client.wait (testlimit::remainingMs());
    }

    Child host;
    std::string key;
    int port = 0;
    std::string output;
};

TEST_F (McpHost, OfficialClientSeesToolsAndResults)
{
    ASSERT_TRUE (mcpClientReady());
    const int rc = runClient ({ "node", binaryDir() + "/mcp-client/witness.mjs" }, { "WITNESS_MODE=host" });
    EXPECT_EQ (rc, 0) << output;
    // The search covers error output too, since runClient appends it to output.
    EXPECT_EQ (output.find (key), std::string::npos) << "the key leaked into the client's output";
}

TEST_F (McpHost, CurlTable)
{
    const int rc = runClient ({ "bash", sourceDir() + "/tests/ai/curl_table.sh" });
    EXPECT_EQ (rc, 0) << output;
    EXPECT_EQ (output.find (key), std::string::npos) << "the key leaked into the script's output";
}

TEST_F (McpHost, StopAndRestartFromTheMessageThread)
{
    host.writeLine ("session");
    const auto before = host.readLine (5000);
    host.writeLine ("stop");
    const auto stopped = host.readLine (5000);
    ASSERT_EQ (stopped.rfind ("STOPPED ", 0), 0u) << stopped;
    // With "STOPPED 12", substr (8) leaves "12"; stoi stops at the first character that is not a
    // digit, so text may follow the number.
    EXPECT_LT (std::stoi (stopped.substr (8)), 500) << stopped;
    EXPECT_EQ (stopped.find ("running"), std::string::npos);
    EXPECT_LT (connectLoopback (port), 0) << "nothing may listen once stopped";

    host.writeLine ("start");
    EXPECT_EQ (host.readLine (5000), "PORT " + std::to_string (port));
    host.writeLine ("session");
    const auto after = host.readLine (5000);
    // Same length but different text: the restart issued a new session id of the same form.
    EXPECT_EQ (after.size(), before.size());
    EXPECT_NE (after, before);

    const auto a = httpExchange (port, postRequest (R"({"jsonrpc":"2.0","id":1,"method":"ping"})", key));
    EXPECT_EQ (a.status, 200);
    EXPECT_EQ ("SESSION " + a.headers["mcp-session-id"].toStdString(), after);
}
