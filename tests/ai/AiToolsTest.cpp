// The eight AI control tools (their bodies called directly and through the
// official MCP client) and the "AI control (MCP)" window.
#include "support/TestLimit.h"
#include "ai/AiControlWindow.h"
#include "ai/McpServer.h"
#include "ai/McpTestSupport.h"
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "support/AudioTestTools.h"
#include "support/PreviewStart.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace mcptest;

namespace
{
    // Builds a clip that is ready to play and save, with real sound in it. The length is stated
    // twice and has to agree: 4800 samples at 48000 Hz are the 0.1 s in seconds, which the tools
    // print as "(0.10 s)". The id comes from the name, so "c" becomes "ai-c", and two clips of one
    // name would share an id.
    Clip aiClip (const juce::String& name)
    {
        Clip c;
        c.id = "ai-" + name;
        c.name = name;
        c.sampleRate = 48000;
        c.channels = 1;
        c.status = "ready";
        c.seconds = 0.1;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 4800, 48000, 330));
        return c;
    }

    // Binds to port 0, for which the system picks a free port, and reads the number back. The
    // socket closes on return, which leaves the port open for the server under test to bind.
    int aiFreePort()
    {
        juce::StreamingSocket s;
        s.createListener (0, "127.0.0.1");
        return s.getBoundPort();
    }

    // Runs the message loop on the calling thread for ms milliseconds. JUCE posts button clicks
    // and other work as messages, so a test has to pump before it looks at their results.
    void aiPump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Gives each test a MainComponent of its own. The tests reach into its fields directly, both
    // to set up clips and to check what a tool really changed beside what it answered.
    struct AiFixture : ::testing::Test
    {
        // Declared before main, so it is destroyed after it: the save folder lies inside this one.
        TempFolder temp { true };
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            // The save folder is moved into the temporary folder before a test can export, so the
            // files counted at the end of a test are its own.
            main = std::make_unique<MainComponent>();
            main->saveFolder = temp / "out";
            main->saveFolder.createDirectory();
        }

        // Does no harm where a test has already reset main itself, as the one about the closing
        // program does.
        void TearDown() override { main.reset(); }

        // Appends in the order given, so on an empty list the position of a name is the clip's
        // index: "a", "b", "c" become 0, 1, 2. No clip is selected by this; a test that needs a
        // selection makes it.
        void addClips (std::initializer_list<const char*> names)
        {
            for (const auto* name : names)
                main->insertClip ((int) main->clips.size(), aiClip (name));
            // Once after the whole batch, so that the table has its rows before a test selects
            // one.
            main->refreshClipViews();
        }

        // Calls a tool of a fresh list as the server would.
        juce::String call (const juce::String& name, const juce::String& json, bool& isError)
        {
            // Cleared here whatever the caller passed in, so a true seen afterwards was set by the
            // tool in this call.
            isError = false;
            // The arguments go straight to the tool's body, past the schema check the server
            // makes. That is how a limit of "abc" can reach list_clips here. Empty json stands for
            // an object without members.
            for (auto& tool : main->aiControlTools())
                if (tool.name == name)
                    return tool.fn (json.isEmpty() ? juce::var (new juce::DynamicObject()) : juce::JSON::parse (json), isError);
            // A misspelt tool name fails the test by itself; the empty answer alone could be taken
            // for the tool's.
            ADD_FAILURE() << "no tool " << name;
            return {};
        }

        // Three clips, the first selected, and AI control on at a free port
        // (`port`); the key.
        int port = 0;
        // The port is stored before AI control is switched on, since setAiControl takes no port.
        // Row 0 is selected as a known start: the refused calls ask for other rows, so a call that
        // ran after all would show in selectedClipRow().
        std::string serveThreeClips()
        {
            addClips ({ "a", "b", "c" });
            main->clipTable.selectRow (0);
            port = aiFreePort();
            SettingsStore::setSessionString ("mcpPort", juce::String (port));
            main->setAiControl (true);
            return main->getMcpKey().toStdString();
        }

        // Counts by the clips' own status. The loops that wait for exports pump messages between
        // two looks at it, so that the saves can go on to their end.
        int savesRunning() const
        {
            return (int) std::count_if (main->clips.begin(), main->clips.end(), [] (const Clip& c) { return c.status == "saving"; });
        }
    };
}

// Feeds the bodies values the schemas would stop, to show that each body copes by itself. A limit
// of -5 is raised to 1 and lists one clip; an index that is absent or not a number counts as -1
// and names no clip.
TEST_F (AiFixture, BodiesAnswerAsTheUserActionsDo)
{
    addClips ({ "a", "b", "c" });

    struct Case { const char* tool; const char* args; bool isError; juce::String text; };
    const juce::String threeLines = "0. a (0.10 s)\n1. b (0.10 s)\n2. c (0.10 s)\n";
    // The cases run in this order on one program and their effects stay. Hiding the clips twice
    // gives the same answer both times, which shows that set_mode sets a state and does not flip
    // it.
    const Case cases[] = {
        // Arguments of any type: the defaults, never a crash.
        { "list_clips", R"({"limit": -5})", false, "0. a (0.10 s)\n" },
        { "list_clips", R"({"limit": 1e20})", false, threeLines },
        { "list_clips", R"({"limit": "abc"})", false, threeLines },
        { "select_clip", "", true, "No clip -1. There are 3." },
        { "select_clip", R"({"index": 3})", true, "No clip 3. There are 3." },
        { "select_clip", R"({"index": true})", true, "No clip -1. There are 3." },
        { "select_clip", R"({"index": -1e300})", true, "No clip -1e+300. There are 3." },
        { "set_mode", R"({"mode": "modular"})", false, "modular is on." },
        { "set_mode", R"({"mode": "clips", "on": false})", false, "clips is off." },
        { "set_mode", R"({"mode": "clips", "on": false})", false, "clips is off." },
        { "set_mode", R"({"mode": "Browser", "on": false})", true, "No mode named Browser." },
        { "set_mode", R"({"mode": ["browser"]})", true, "No mode named ." },
        { "open_page", R"({"url": "  \t "})", true, "No address." },
        { "open_page", R"({"url": "about:blank"})", true, "Only web pages (http or https) can be opened." },
        { "open_page", R"({"url": "view-source:https://x.org"})", true, "Only web pages (http or https) can be opened." },
        // Scripts, inline documents, files and the browser's own pages are
        // refused as the address bar refuses them; words are searched for.
        { "open_page", R"x({"url": "javascript:alert(1)"})x", true, "Only web pages (http or https) can be opened." },
        { "open_page", R"x({"url": "JavaScript:alert(document.cookie)"})x", true, "Only web pages (http or https) can be opened." },
        { "open_page", R"({"url": "data:text/html,<b>a.b</b>"})", true, "Only web pages (http or https) can be opened." },
        { "open_page", R"({"url": "chrome://settings"})", true, "Only web pages (http or https) can be opened." },
        { "open_page", R"({"url": "chrome-error://chromewebdata/"})", true, "Only web pages (http or https) can be opened." },
        { "open_page", R"({"url": "file:///etc/passwd"})", true, "Only web pages (http or https) can be opened." },
        { "open_page", R"({"url": " drum loops "})", false, "Searching the web for drum loops." },
        { "export_clips", R"({"indexes": 0})", true, "None of those indexes is a clip." },
        { "export_clips", R"({"indexes": [3, -1, "0", null]})", true, "None of those indexes is a clip." },
        { "stop", "", false, "Stopped." },
    };
    for (const auto& c : cases)
    {
        // Starts as true, so the false expected of a successful call has to come from the call.
        bool isError = true;
        EXPECT_EQ (call (c.tool, c.args, isError), c.text) << c.tool << " " << c.args;
        EXPECT_EQ (isError, c.isError) << c.tool << " " << c.args;
    }
    // What the set_mode cases left behind: modular is on although its call gave no "on", so a
    // missing "on" counts as true. The hidden clips are in the stored session as well as in the
    // component.
    EXPECT_TRUE (main->modularMode);
    EXPECT_TRUE (main->clipsHidden);
    EXPECT_TRUE (SettingsStore::sessionBool ("clipsHidden"));

    // Selecting is a click on the row: the only selected row, current everywhere.
    bool isError = false;
    // Another row is selected first, so the count of one below shows that select_clip replaces the
    // selection and does not add to it.
    main->clipTable.selectRow (0);
    // The body drops the fraction: 2.9 becomes 2, the third clip. Through the server a fraction is
    // refused before it gets this far.
    EXPECT_EQ (call ("select_clip", R"({"index": 2.9})", isError), "Picked c.");
    EXPECT_EQ (main->clipTable.getNumSelectedRows(), 1);
    EXPECT_EQ (main->selectedClipRow(), 2);
    EXPECT_EQ (main->selectedClipId, "ai-c");
    EXPECT_TRUE (call ("get_state", "", isError).endsWith ("\nPlaying: no\nClips: 3\nPicked clip: 2 c"));

    // A hidden browser is shown before the page opens.
    main->setBrowserHidden (true);
    // The spaces around the address are trimmed, and a host with a port is not mistaken for a
    // scheme, though "about:blank" above is refused for its scheme.
    EXPECT_EQ (call ("open_page", R"({"url": " example.org:8080/x "})", isError), "Opening example.org:8080/x.");
    EXPECT_FALSE (isError);
    EXPECT_FALSE (main->browserHidden);
    EXPECT_EQ (main->getAddressField().getText(), "example.org:8080/x");

    // A megabyte of words becomes a web search, in bounded time.
    auto* big = new juce::DynamicObject();
    // 1048576 / 6 gives 174762 repeats of six characters, 1048572 in all, and trim() takes off the
    // last space. The object is built directly, so no JSON parsing is part of this check.
    big->setProperty ("url", juce::String::repeatedString ("la la ", (1 << 20) / 6).trim());
    for (auto& tool : main->aiControlTools())
        if (tool.name == "open_page")
        {
            isError = false;   // as the server hands it over
            // The juce::var made here takes over the object and deletes it when it goes, so big
            // must be wrapped once and not used afterwards.
            EXPECT_TRUE (tool.fn (juce::var (big), isError).startsWith ("Searching the web for la la "));
            EXPECT_FALSE (isError);
        }
}

// Puts clips straight into main->clips without refreshing the views, so the answer has to come
// from the clips themselves.
TEST_F (AiFixture, ListClipsKeepsEveryNameAndStopsAtItsLimit)
{
    // Names outside ASCII, a list longer than the largest limit.
    const juce::String names[] { juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f""e \xe6\x97\xa5\xe6\x9c\xac \xe2\x9c\x93"), "plain", "" };
    juce::StringArray expected;
    // Three clips more than the 5000 that are expected back: the limit of 9999 is cut to 5000, and
    // clips 5000 to 5002 must be left out. The third name is empty, so clip 2 is called just "2"
    // and its line is "2. 2 (0.25 s)".
    for (int i = 0; i < 5003; ++i)
    {
        Clip c;
        c.id = "many-" + juce::String (i);
        c.name = names[i % 3] + juce::String (i);
        c.seconds = i * 0.125;
        main->clips.push_back (c);
        if (i < 5000)
            expected.add (juce::String (i) + ". " + c.name + " (" + juce::String (c.seconds, 2) + " s)");
    }
    bool isError = true;
    // Each line ends in a newline, the last one too, which joinIntoString does not add.
    EXPECT_EQ (call ("list_clips", R"({"limit": 9999})", isError), expected.joinIntoString ("\n") + "\n");
    EXPECT_FALSE (isError);
}

// Walks one program from an empty list through playing to exporting. The steps build on each
// other, so their order matters.
TEST_F (AiFixture, PlayAndExportReportWhatHappened)
{
    bool isError = false;
    // The first line of the state is cut off together with its newline; the rest is compared
    // whole, so an added or reordered line would fail here.
    EXPECT_EQ (call ("get_state", "", isError).fromFirstOccurrenceOf ("\n", false, false),
               "Areas: browser on, modular off\nPlaying: no\nClips: 0\nPicked clip: none");
    EXPECT_EQ (call ("list_clips", "", isError), "The clip list is empty.");
    EXPECT_EQ (call ("play", "", isError), "No clips to preview");
    EXPECT_TRUE (isError) << "nothing played";

    addClips ({ "a", "b", "c" });
    // There are clips now but none is selected, which gives a different refusal from that of the
    // empty list.
    EXPECT_EQ (call ("play", "", isError), "Select a clip to preview");
    EXPECT_TRUE (isError);
    call ("select_clip", R"({"index": 1})", isError);
    // The clip's sound is made ready off the message thread: the answer
    // comes at once, and the state says when it plays.
    EXPECT_EQ (call ("play", "", isError), "Starting. It plays once its sound is ready.");
    EXPECT_FALSE (isError);
    EXPECT_TRUE (call ("get_state", "", isError).contains ("\nPlaying: starting\n"));
    // An assertion that ends the test, as the checks after it make sense only once the sound is
    // playing.
    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_TRUE (call ("get_state", "", isError).contains ("\nPlaying: yes\n"));
    // Stopped and played again, the same sound plays at once.
    EXPECT_EQ (call ("stop", "", isError), "Stopped.");
    EXPECT_EQ (call ("play", "", isError), "Playing.");
    EXPECT_TRUE (call ("get_state", "", isError).contains ("\nPlaying: yes\n"));
    EXPECT_EQ (call ("stop", "", isError), "Stopped.");
    EXPECT_TRUE (call ("get_state", "", isError).contains ("\nPlaying: no\n"));

    // The count is what was queued: a repeated index is one clip, a clip
    // already being saved none (the status line's text is the answer).
    EXPECT_EQ (call ("export_clips", R"({"indexes": [0, 0]})", isError), "Saving 1 clip.");
    EXPECT_FALSE (isError);
    // Asked straight after the first export, while clip 0 is still being saved. Pumping messages
    // in between could let that save finish, and the clip would then be queued again.
    EXPECT_EQ (call ("export_clips", R"({"indexes": [0]})", isError), "Already exporting a");
    EXPECT_TRUE (isError);
    juce::Array<juce::var> many;
    // 50000 times clip 1 and 50000 times clip 2, which still count as two clips. Clip 0 is left
    // out because its save may still be running and would blur the count.
    for (int i = 0; i < 100000; ++i)
        many.add (i % 2 == 0 ? 1 : 2);
    auto* args = new juce::DynamicObject();
    args->setProperty ("indexes", many);
    for (auto& tool : main->aiControlTools())
        if (tool.name == "export_clips")
        {
            isError = false;   // as the server hands it over
            EXPECT_EQ (tool.fn (juce::var (args), isError), "Saving 2 clips.");
            EXPECT_FALSE (isError);
        }

    // Ends when no clip is being saved or when the test's time is used up; in the second case the
    // file count below reports it.
    while (savesRunning() > 0 && testlimit::remainingMs() > 0)
        aiPump (20);
    // One file for clip 0 and one each for clips 1 and 2: the repeated indexes and the refused
    // export made none.
    EXPECT_EQ (main->saveFolder.getNumberOfChildFiles (juce::File::findFiles), 3);
}

// A list of tools can outlive the program it came from, so each tool has to notice that the
// program is gone before it touches it.
TEST_F (AiFixture, ToolsOfAGoneProgramAnswerThatItCloses)
{
    auto tools = main->aiControlTools();
    // Without this an empty list would pass, as the loop below would check nothing.
    ASSERT_EQ (tools.size(), 8u);
    main.reset();
    for (auto& tool : tools)
    {
        bool isError = false;
        // The arguments are empty for each tool, yet select_clip does not complain of a missing
        // clip: the closing program is noticed before the arguments are looked at.
        EXPECT_EQ (tool.fn (juce::var (new juce::DynamicObject()), isError), "Orvex is closing.") << tool.name;
        EXPECT_TRUE (isError);
    }
}

// Drives the server with a client from outside, run as a child process under node, and then checks
// in the program itself what the client's calls did.
TEST_F (AiFixture, OfficialClientListsAndCallsEachTool)
{
    {
        Child install;
        ASSERT_TRUE (install.start ({ "bash", std::string (ORVEX_SOURCE_DIR) + "/tests/ai/client/install.sh",
                                      ORVEX_BINARY_DIR, "--offline" }));
        // The output is read to its end before the wait: a child whose pipe is full would block,
        // and waiting for it first could last until the time limit.
        const auto out = install.readAll (testlimit::remainingMs());
        ASSERT_EQ (install.wait (testlimit::remainingMs()), 0) << "The MCP test client is not installed (run ./scripts/test once): "
                                           << out << install.errBuffer;
    }
    // Set up by hand and not with serveThreeClips(), since the client's first run needs an empty
    // clip list.
    const int port = aiFreePort();
    SettingsStore::setSessionString ("mcpPort", juce::String (port));
    main->setAiControl (true);
    ASSERT_TRUE (main->isAiControlOn()) << main->getAiControlError();
    const auto key = main->getMcpKey().toStdString();

    // Runs the client once in the given mode. It is waited for inside runWhilePumping because the
    // tools need this program's message loop; a plain wait here would hold up the very calls the
    // client is waiting for.
    auto runWitness = [&] (const char* mode)
    {
        std::string seen;
        // Stays -1 if the client cannot be started, so the check for 0 below fails then as well.
        int rc = -1;
        runWhilePumping ([&]
        {
            Child witness;
            if (! witness.start ({ "node", std::string (ORVEX_BINARY_DIR) + "/mcp-client/witness.mjs" },
                                 { "ORVEX_MCP_URL=http://127.0.0.1:" + std::to_string (port) + "/mcp",
                                   "ORVEX_MCP_KEY=" + key, std::string ("WITNESS_MODE=") + mode }))
                return;
            seen = witness.readAll (testlimit::remainingMs()) + witness.errBuffer;
            rc = witness.wait (testlimit::remainingMs());
        });
        EXPECT_EQ (rc, 0) << mode << ": " << seen;
        // The client gets the key through its environment. Its output, errors included, is
        // searched for the key, as that output ends up in the test's log.
        EXPECT_EQ (seen.find (key), std::string::npos) << "the key leaked into the client's output";
    };

    // The order counts: this mode expects no clips, the next one the three added in between.
    runWitness ("tools-empty");
    addClips ({ "a", "b", "c" });
    runWitness ("tools");

    // "Saving 2 clips." left two files in the save folder.
    while (savesRunning() > 0 && testlimit::remainingMs() > 0)
        aiPump (20);
    EXPECT_EQ (main->saveFolder.getNumberOfChildFiles (juce::File::findFiles), 2);
    // The test selects nothing itself, so this selection was made by the client's calls.
    EXPECT_EQ (main->selectedClipId, "ai-b");
    main->setAiControl (false);
}

// Through the server: every tool's arguments are held to its schema before
// it runs. A wrong type, a missing required argument, a value outside the
// allowed ones or a request that is not JSON-RPC 2.0 gets a JSON-RPC error
// that names what is wrong, and nothing changes.
TEST_F (AiFixture, CallsOutsideTheSchemasAreRefusedAndChangeNothing)
{
    const auto key = serveThreeClips();
    ASSERT_TRUE (main->isAiControlOn()) << main->getAiControlError();
    // Noted before the calls rather than assumed, so the checks below hold whatever state the
    // program starts in.
    const bool browserWas = main->browserHidden, modularWas = main->modularMode, clipsWas = main->clipsHidden;
    const auto addressWas = main->getAddressField().getText();

    // names is the message without its leading "Invalid arguments: ", which is added where it is
    // compared.
    struct Case { const char* tool; const char* args; const char* names; };
    // Some of these pass when the body is called directly: set_mode without "on" switches the mode
    // on, and a limit of -5 lists one clip. Here the schema has to stop them first.
    const Case cases[] = {
        { "set_mode", R"({"mode": "browser", "on": "false"})", "\"on\" must be true or false." },
        { "set_mode", R"({"mode": "modular"})", "\"on\" is missing." },
        { "set_mode", R"({"mode": "modular", "on": 1})", "\"on\" must be true or false." },
        { "set_mode", R"({"mode": "Modular", "on": true})", "\"mode\" must be one of browser, modular, clips, devices, export." },
        { "set_mode", R"({"mode": 7, "on": true})", "\"mode\" must be a text." },
        { "select_clip", R"({"index": "1"})", "\"index\" must be a whole number." },
        { "select_clip", R"({"index": null})", "\"index\" must be a whole number." },
        { "select_clip", R"({"index": true})", "\"index\" must be a whole number." },
        { "select_clip", R"({"index": 1.7})", "\"index\" must be a whole number." },
        { "select_clip", R"({"index": -1})", "\"index\" must be at least 0." },
        { "select_clip", "{}", "\"index\" is missing." },
        { "list_clips", R"({"limit": 0})", "\"limit\" must be at least 1." },
        { "list_clips", R"({"limit": -5})", "\"limit\" must be at least 1." },
        { "list_clips", R"({"limit": "2"})", "\"limit\" must be a whole number." },
        { "open_page", R"({"url": 42})", "\"url\" must be a text." },
        { "open_page", "{}", "\"url\" is missing." },
        { "export_clips", R"({"indexes": 0})", "\"indexes\" must be an array." },
        { "export_clips", R"({"indexes": [0, "1"]})", "\"indexes[1]\" must be a whole number." },
        { "export_clips", R"({"indexes": [1, -1]})", "\"indexes[1]\" must be at least 0." },
        { "get_state", "[1]", "\"arguments\" must be an object." },
        { "play", "\"x\"", "\"arguments\" must be an object." },
        { "stop", "7", "\"arguments\" must be an object." },
    };
    // Filled inside the lambda and judged after it has returned. Answer i belongs to cases[i]; the
    // three requests with a wrong version come after them.
    std::vector<Answer> answers;
    runWhilePumping ([&]
    {
        // args is pasted into the request as raw text, so that [1] or 7 can stand where an object
        // belongs. These requests carry id 5 and the ones below id 6, which shows whose answer
        // came back.
        for (const auto& c : cases)
            answers.push_back (httpExchange (port, postRequest (std::string (R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":")")
                                                                    + c.tool + R"(","arguments":)" + c.args + "}}", key)));
        // Not JSON-RPC 2.0: refused as a whole, the tool does not run.
        for (const auto* version : { "", R"("jsonrpc":"1.0",)", R"("jsonrpc":2,)" })
            answers.push_back (httpExchange (port, postRequest (std::string ("{") + version
                                                                    + R"("id":6,"method":"tools/call","params":{"name":"select_clip","arguments":{"index":2}}})", key)));
    });
    // The loop below pairs answers with cases by position, so a missing answer would shift the
    // rest against the wrong cases.
    ASSERT_EQ (answers.size(), std::size (cases) + 3);
    for (size_t i = 0; i < answers.size(); ++i)
    {
        // With 22 cases, answers 22 to 24 are the ones with a wrong version. For those cases[i]
        // would lie past the end of the array and must not be read.
        const bool rpc = i >= std::size (cases);
        SCOPED_TRACE (rpc ? "jsonrpc " + std::to_string (i) : std::string (cases[i].tool) + " " + cases[i].args);
        const auto& a = answers[i];
        // The exchange itself succeeds over HTTP; the refusal is in the JSON-RPC body.
        EXPECT_EQ (a.status, 200);
        EXPECT_FALSE (a.json.hasProperty ("result")) << a.body;
        EXPECT_EQ ((int) a.json["id"], rpc ? 6 : 5);
        // The standard codes: -32600 for an invalid request, where the envelope is wrong, and
        // -32602 for invalid params, where the arguments are.
        EXPECT_EQ ((int) a.json["error"]["code"], rpc ? -32600 : -32602) << a.body;
        if (! rpc)
            EXPECT_EQ (a.json["error"]["message"].toString(), "Invalid arguments: " + juce::String (cases[i].names));
    }
    // Gives work that a refused call might have posted the time to take effect, so that it would
    // show in the checks below.
    aiPump (50);
    EXPECT_EQ (main->browserHidden, browserWas);
    EXPECT_EQ (main->modularMode, modularWas);
    EXPECT_EQ (main->clipsHidden, clipsWas);
    EXPECT_EQ (main->selectedClipRow(), 0);
    EXPECT_EQ (main->getAddressField().getText(), addressWas);
    EXPECT_EQ (savesRunning(), 0);

    // Arguments that fit still reach the tool.
    Answer fits;
    // 2.0 is accepted as a whole number although it is written with a point, while 1.7 above is
    // not. It also shows that the calls were stopped by their arguments and not by a server that
    // runs nothing.
    runWhilePumping ([&] { fits = httpExchange (port, postRequest (R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"select_clip","arguments":{"index":2.0}}})", key)); });
    EXPECT_EQ (fits.json["result"]["content"][0]["text"].toString(), "Picked c.") << fits.body;
    EXPECT_EQ (main->selectedClipRow(), 2);
    main->setAiControl (false);
}

// Through the server, every answer says what was wrong with the call, by the
// figure or the text the caller sent, and a refused call changes nothing.
TEST_F (AiFixture, AnswersNameWhatWasWrongByTheCallersOwnFigure)
{
    const auto key = serveThreeClips();
    ASSERT_TRUE (main->isAiControlOn()) << main->getAiControlError();
    const auto addressWas = main->getAddressField().getText();

    // code: 1 a tool's answer, 0 a tool's answer that reports a failure,
    // else the JSON-RPC error's code.
    struct Case { const char* params; int code; const char* text; };
    // A broken address is a failure of the tool (0) and no protocol error, as it fits the schema,
    // which asks for a text. The last two limits differ by one at the top of the 64-bit range. As
    // doubles they would be equal, so they must be told apart as whole numbers: the larger is
    // refused, the smaller is cut down and lists the three clips.
    const Case cases[] = {
        { R"({"name":"select_clip","arguments":{"index":1e12}})", 0, "No clip 1000000000000. There are 3." },
        { R"({"name":"select_clip","arguments":{"index":1000000000000}})", 0, "No clip 1000000000000. There are 3." },
        { R"({"arguments":{"index":1}})", -32602, "Invalid params: \"name\" is missing." },
        { R"({"name":"","arguments":{}})", -32602, "Invalid params: \"name\" is empty." },
        { R"({"name":["select_clip"]})", -32602, "Invalid params: \"name\" must be a text." },
        { "7", -32602, "Invalid params: \"params\" must be an object that names the tool." },
        { R"({"name":"open_page","arguments":{"url":"http://[::1"}})", 0,
          "That address cannot be opened: the \"[\" of its host [::1 is never closed." },
        { R"({"name":"open_page","arguments":{"url":"http://[::1]:99999/"}})", 0,
          "That address cannot be opened: its port 99999 is not a number from 0 to 65535." },
        { R"({"name":"open_page","arguments":{"url":"http://a b.org/"}})", 0,
          "That address cannot be opened: its host a b.org holds \" \"." },
        { R"({"name":"select_clip\u0000","arguments":{"index":1}})", -32602,
          "Invalid params: \"name\" holds \\u0000, a character Orvex cannot use. Nothing was done." },
        { R"({"name":"list_clips","arguments":{"limit":9223372036854775808}})", -32602,
          "Invalid arguments: \"limit\" is 9223372036854775808, past the largest whole number Orvex takes, 9223372036854775807." },
        { R"({"name":"list_clips","arguments":{"limit":9223372036854775807}})", 1, "0. a (0.10 s)\n1. b (0.10 s)\n2. c (0.10 s)\n" },
    };
    std::vector<Answer> answers;
    runWhilePumping ([&]
    {
        // The whole of params is pasted in, so a case can leave out the name or send something
        // that is no object.
        for (const auto& c : cases)
            answers.push_back (httpExchange (port, postRequest (std::string (R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":)")
                                                                    + c.params + "}", key)));
    });
    ASSERT_EQ (answers.size(), std::size (cases));
    for (size_t i = 0; i < answers.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& a = answers[i];
        SCOPED_TRACE (c.params);
        EXPECT_EQ (a.status, 200) << a.body;
        // JSON-RPC error codes are negative, so the sign tells the two kinds of answer apart: an
        // error carries no tool result, and a tool's answer has its text in result.content.
        if (c.code < 0)
        {
            EXPECT_EQ ((int) a.json["error"]["code"], c.code) << a.body;
            EXPECT_EQ (a.json["error"]["message"].toString(), juce::String::fromUTF8 (c.text));
        }
        else
        {
            // getArray() gives null for anything that is not an array, so this has to be checked
            // before the first entry is read.
            const auto* content = a.json["result"]["content"].getArray();
            ASSERT_TRUE (content != nullptr && content->size() == 1) << a.body;
            EXPECT_EQ (content->getReference (0)["text"].toString(), juce::String::fromUTF8 (c.text)) << a.body;
            // Code 0 expects isError to be true and code 1 expects it to be false.
            EXPECT_EQ ((bool) a.json["result"]["isError"], c.code == 0) << a.body;
        }
    }
    aiPump (50);
    EXPECT_EQ (main->selectedClipRow(), 0);
    EXPECT_EQ (main->getAddressField().getText(), addressWas) << "a broken address never reaches the bar";
    main->setAiControl (false);
}

//==============================================================================
TEST_F (AiFixture, WindowPortKeyAndSetupLine)
{
    const int port = aiFreePort();
    SettingsStore::setSessionString ("mcpPort", juce::String (port));
    // No key is stored before the window is first opened, so the one found below was made by
    // opening it.
    EXPECT_TRUE (SettingsStore::sessionString ("mcpKey").isEmpty());

    main->showAiControl();
    auto* window = dynamic_cast<AiControlWindow*> (main->getAiControlWindow());
    // The cast gives null if there is no window or it is of another type; the test must end here
    // then, as the panel is used throughout the rest.
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "AI control (MCP)");
    auto& panel = window->getPanel();
    EXPECT_EQ (panel.getWidth(), 560);
    EXPECT_EQ (panel.getHeight(), 300);

    // Opening made and stored a key, shown only as bullets.
    const auto firstKey = SettingsStore::sessionString ("mcpKey");
    EXPECT_EQ (firstKey.length(), 32);
    EXPECT_EQ (panel.keyEditor.getText(), firstKey);
    // The password character changes what is drawn, not what getText() returns, which is why the
    // line above can still compare the real key.
    EXPECT_EQ (panel.keyEditor.getPasswordCharacter(), (juce::juce_wchar) 0x2022);
    EXPECT_EQ (panel.status.getText(), "Off. Nothing can control Orvex.");

    panel.enable.triggerClick();
    // triggerClick() posts the click, so nothing has happened until messages are pumped. The same
    // goes for the other buttons below.
    aiPump (50);
    ASSERT_TRUE (main->isAiControlOn());
    EXPECT_TRUE (panel.enable.getToggleState());
    EXPECT_EQ (panel.status.getText(), "On, at http://127.0.0.1:" + juce::String (port) + "/mcp");
    EXPECT_EQ (main->getLastStatusText(), "AI control is on: AI apps with the key can control Orvex.");

    // The same port typed again changes nothing and keeps the session.
    const auto session = main->getMcpServer()->getSessionId();
    // setText() alone applies nothing; applyPort() is called directly here, and the loop at the
    // end goes through the Return key.
    panel.portEditor.setText (juce::String (port));
    panel.applyPort();
    EXPECT_EQ (main->getMcpServer()->getSessionId(), session);

    // New key: the server takes it; the old key is refused from now on.
    panel.newKey.triggerClick();
    aiPump (50);
    const auto newKey = SettingsStore::sessionString ("mcpKey");
    EXPECT_NE (newKey, firstKey);
    EXPECT_EQ (panel.status.getText(), "A new key. AI apps set up with the old one need the new one.");
    Answer oldAnswer, newAnswer;
    // Both keys are tried on the same port without switching AI control off and on, so the running
    // server itself must have changed over.
    runWhilePumping ([&]
    {
        oldAnswer = httpExchange (port, postRequest (R"({"jsonrpc":"2.0","id":1,"method":"ping"})", firstKey.toStdString()));
        newAnswer = httpExchange (port, postRequest (R"({"jsonrpc":"2.0","id":1,"method":"ping"})", newKey.toStdString()));
    });
    EXPECT_EQ (oldAnswer.status, 401);
    EXPECT_EQ (newAnswer.status, 200);

    panel.copySetup.triggerClick();
    aiPump (50);
    const auto line = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (line, "claude mcp add --transport http Tarrow http://127.0.0.1:" + juce::String (port)
                     + "/mcp --header \"Authorization: Bearer " + newKey + "\"");
    EXPECT_TRUE (line.endsWith (newKey + "\""));
    EXPECT_EQ (panel.status.getText(), "Copied. Paste it in a terminal to add Orvex to Claude Code.");

    // Closing leaves AI control on; the next open makes a new window.
    window->closeButtonPressed();
    aiPump (50);
    EXPECT_EQ (main->getAiControlWindow(), nullptr);
    EXPECT_TRUE (main->isAiControlOn());
    // Switched off while no window is open, so the new panel has to take its toggle from the
    // program's state. It also means that the ports typed below are stored with no server running.
    main->setAiControl (false);
    main->showAiControl();
    auto& again = dynamic_cast<AiControlWindow*> (main->getAiControlWindow())->getPanel();
    EXPECT_FALSE (again.enable.getToggleState());

    // Typed ports are held in 1024..65535 and stored as text; at most five digits.
    struct PortCase { const char* typed; const char* stored; };
    // 80 is raised to the lower bound and 70000 cut to the upper one. An empty field ends at 1024
    // too, and 99999 shows that five digits may be typed and still be too large.
    for (const auto& c : { PortCase { "80", "1024" }, PortCase { "70000", "65535" }, PortCase { "", "1024" },
                           PortCase { "99999", "65535" } })
    {
        again.portEditor.setText (c.typed);
        again.portEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        aiPump (20);   // Return is posted
        // Both places are checked, since the field has to show the corrected port and not keep
        // what was typed.
        EXPECT_EQ (SettingsStore::sessionString ("mcpPort"), juce::String (c.stored)) << c.typed;
        EXPECT_EQ (again.portEditor.getText(), juce::String (c.stored)) << c.typed;
    }
    again.portEditor.setText ({});
    // Text inserted at the caret passes the editor's input filter as typing does, which setText()
    // bypasses. Of "123456a" the letter and the sixth digit are dropped.
    again.portEditor.insertTextAtCaret ("123456a");
    EXPECT_EQ (again.portEditor.getText(), "12345");
}
