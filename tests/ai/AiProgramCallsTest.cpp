// The real program driven over loopback as an AI app drives it: a call the
// window could not take in time is withdrawn and never runs, so a client
// that tries again has it done once; text that cannot be taken as it was
// sent is refused, naming the field in the caller's own words.
#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include "ai/McpTestSupport.h"
#include "support/DrivenApp.h"
#include "support/MainThreadHold.h"

using apptest::DrivenApp;
using apptest::waitFor;

namespace
{
    struct AiProgram : ::testing::Test
    {
        DrivenApp app;
        juce::File saves = app.root / "saves";

        void SetUp() override
        {
            if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() || ! TestTools::haveTool ("curl")
                || ! TestTools::haveTool ("jq"))
                GTEST_SKIP() << "needs an X display, curl and jq";
            saves.createDirectory();
            app.data.getChildFile ("session.json")
                .replaceWithText ("{\"mcpOn\": true, \"mcpPort\": \"" + juce::String (app.port) + "\", \"mcpKey\": \"" + app.key
                                  + "\", \"saveFolder\": " + juce::JSON::toString (saves.getFullPathName()) + "}");
            ASSERT_TRUE (app.seedClips ({ "a" }));
            ASSERT_TRUE (app.start());
            ASSERT_TRUE (app.waitForPid());
            ASSERT_TRUE (app.waitForAiControl());
        }

        mcptest::Answer post (const std::string& body, int timeoutMs = testlimit::remainingMs())
        {
            return mcptest::httpExchange (app.port, mcptest::postRequest (body, app.key.toStdString()), timeoutMs);
        }
    };
}

// The window is busy past the 15 s limit while an export is asked for: the
// answer says the call was withdrawn, and once the window is free it does
// not run. The client's second try is the one export made.
TEST_F (AiProgram, ACallTheWindowCouldNotTakeInTimeNeverRuns)
{
    mcptest::Answer late;
    {
        MainThreadHold busy (app.pid.getIntValue());
        ASSERT_TRUE (busy.ok()) << "the program's main thread could not be held";
        late = post (R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"export_clips","arguments":{"indexes":[0]}}})");
    }
    ASSERT_EQ (late.status, 200) << late.body;
    EXPECT_EQ (late.json["result"]["content"][0]["text"].toString(),
               "Orvex did not answer in time. The call was withdrawn: it did not run.");
    EXPECT_TRUE ((bool) late.json["result"]["isError"]);

    // Calls run in the order they came: once this one has answered, the
    // withdrawn one has had its turn.
    EXPECT_TRUE (app.call ("get_state").startsWith ("Orvex"));
    ASSERT_TRUE (app.exportFirstClip()) << "the second try was not the one export";
    EXPECT_EQ (saves.findChildFiles (juce::File::findFiles, true, "*").size(), 1);
}

// Each request holds a text with an escaped NUL or a lone surrogate half,
// which would be read as U+FFFD: it is refused as a JSON-RPC error naming
// the field and the escape as the caller wrote them, and nothing is done.
TEST_F (AiProgram, TextThatCannotBeTakenAsSentIsRefused)
{
    struct Case
    {
        juce::var id;
        int code;
        const char* message;
    };
    const auto call = [] (const char* name, const char* arguments)
    {
        return std::string (R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")") + name
             + R"(","arguments":)" + arguments + "}}";
    };
    const std::string bodies[] = {
        call ("open_page", R"({"url":"http://127.0.0.1:9/typed.html\u0000evil"})"),
        call ("set_mode", R"({"mode":"modular","on":true,"n\u0000te":"x"})"),
        call ("set_mode", R"({"mode":"modul\uD800ar","on":true})"),
        call (R"(get_st\u0000ate)", "{}"),
        R"({"jsonrpc":"2.0","id":7,"method":"pi\u0000ng"})",
        R"({"jsonrpc":"2.0","id":"seven\udc00","method":"ping"})",
    };
    const Case cases[] = {
        { 7, -32602, R"(Invalid arguments: "url" holds \u0000, a character Orvex cannot use. Nothing was done.)" },
        { 7, -32602, R"(Invalid arguments: the member name "n\u0000te" holds \u0000, a character Orvex cannot use. Nothing was done.)" },
        { 7, -32602, R"(Invalid arguments: "mode" holds \uD800, a character Orvex cannot use. Nothing was done.)" },
        { 7, -32602, R"(Invalid params: "name" holds \u0000, a character Orvex cannot use. Nothing was done.)" },
        { 7, -32600, R"(Invalid request: "method" holds \u0000, a character Orvex cannot use. Nothing was done.)" },
        { juce::var(), -32600, R"(Invalid request: "id" holds \udc00, a character Orvex cannot use. Nothing was done.)" },
    };
    static_assert (std::size (bodies) == std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (bodies[i]);
        const auto a = post (bodies[i]);
        ASSERT_EQ (a.status, 200) << a.body;
        EXPECT_TRUE (a.json["result"].isVoid()) << a.body;
        EXPECT_EQ ((int) a.json["error"]["code"], c.code) << a.body;
        EXPECT_EQ (a.json["error"]["message"].toString(), juce::String (c.message));
        EXPECT_TRUE (a.json["id"] == c.id && a.json["id"].isVoid() == c.id.isVoid()) << a.body;
    }
    // The refused set_mode calls left the modular mode as it was.
    EXPECT_TRUE (app.call ("get_state").contains (", modular off\n"));
}
