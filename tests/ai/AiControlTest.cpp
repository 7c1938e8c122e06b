// The main component's AI control switch: settings, start-up restore and
// the program itself as an MCP server.
#include "support/TestLimit.h"
#include "ai/McpServer.h"
#include <unistd.h>
#include "ai/McpTestSupport.h"
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "app/OrvexApplication.h"
#include "ai/AiControlWindow.h"

#include <gtest/gtest.h>
#include <regex>

using namespace mcptest;

namespace
{
    // The whole string has to match, so 31 digits, a capital letter or a trailing line break
    // fails.
    bool isHexKey (const juce::String& s)
    {
        return std::regex_match (s.toStdString(), std::regex ("^[0-9a-f]{32}$"));
    }

    int freePort()
    {
        // Port 0 lets the system pick a free port. The socket closes on return, which leaves the
        // number for the server under test; tests that need a taken port keep a listener of their
        // own open instead.
        juce::StreamingSocket s;
        s.createListener (0, "127.0.0.1");
        return s.getBoundPort();
    }

    // The tests call this before they build MainComponent or launch the program, so the start-up
    // finds these settings. The folder is created first because a fresh home has none.
    void writeSession (const juce::File& folder, const juce::String& json)
    {
        folder.createDirectory();
        folder.getChildFile ("session.json").replaceWithText (json);
    }

    struct TempFolder
    {
        // The process id and a random number keep the folders of test runs side by side apart.
        TempFolder() : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("orvex-ai-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random().nextInt64())))
        {
            dir.createDirectory();
        }
        ~TempFolder() { dir.deleteRecursively(); }
        juce::File dir;
    };
}

// Points the settings at a folder of its own, so the tests neither read nor change the user's
// session. GoogleTest builds a new fixture for each test, and TearDown() lifts the override before
// the destructor of temp deletes the folder.
class AiControl : public ::testing::Test
{
protected:
    void SetUp() override { DataFolders::setDataFolderOverride (temp.dir); }
    void TearDown() override { DataFolders::setDataFolderOverride ({}); }
    TempFolder temp;
};

// Stored ports from 1024 to 65535 are used; anything else, including text, an empty value or no
// value, gives 47110. The cases sit on both sides of each limit: 1023 and 1024, 65535 and 65536.
TEST_F (AiControl, PortSettingRule)
{
    struct Case { const char* stored; int port; };
    const Case cases[] = {
        { nullptr, 47110 }, { "", 47110 }, { "80", 47110 }, { "abc", 47110 }, { "1023", 47110 },
        { "1024", 1024 }, { "50000", 50000 }, { "65535", 65535 }, { "65536", 47110 }, { "-2000", 47110 },
    };
    for (const auto& c : cases)
    {
        auto session = SettingsStore::loadSession();
        // A null pointer stands for a missing property, which is a different case from a stored
        // empty string.
        if (c.stored == nullptr)
            session.getDynamicObject()->removeProperty ("mcpPort");
        else
            session.getDynamicObject()->setProperty ("mcpPort", c.stored);
        SettingsStore::saveSession (session);
        EXPECT_EQ (MainComponent::mcpPortSetting(), c.port) << (c.stored ? c.stored : "(absent)");
    }
}

// Goes through a failed start, a successful one and a switch-off on the same component, comparing
// the switch, the stored setting and the status line after each.
TEST_F (AiControl, SwitchingKeepsTheSettingsInStep)
{
    const int port = freePort();
    writeSession (temp.dir, R"({"mcpPort": ")" + juce::String (port) + R"(", "mcpKey": "abc"})");

    MainComponent main;
    EXPECT_FALSE (main.isAiControlOn()) << "off until switched on";

    // A short stored key is replaced before use; a long one is kept.
    const auto key = main.getMcpKey();
    EXPECT_TRUE (isHexKey (key));
    EXPECT_EQ (SettingsStore::sessionString ("mcpKey"), key);
    // A second call has to return the same key; making a new one each time would lock out clients
    // that already hold the first.
    EXPECT_EQ (main.getMcpKey(), key);

    {
        // Holds the port within this block only. Its destructor frees the port, so the same
        // setAiControl (true) can succeed right after.
        juce::StreamingSocket holder;
        ASSERT_TRUE (holder.createListener (port, "127.0.0.1"));
        // Stored as on beforehand, so a failed start that wrote false would be noticed.
        SettingsStore::setSessionBool ("mcpOn", true);
        main.setAiControl (true);
        EXPECT_FALSE (main.isAiControlOn());
        EXPECT_EQ (main.getAiControlError(), "Port " + juce::String (port) + " is in use or blocked. Try another.");
        EXPECT_TRUE (SettingsStore::sessionBool ("mcpOn")) << "a failed start leaves the stored switch as it was";
        EXPECT_EQ (main.getLastStatusText(),
                   "AI control could not start: Port " + juce::String (port) + " is in use or blocked. Try another.");
    }

    main.setAiControl (true);
    ASSERT_TRUE (main.isAiControlOn());
    EXPECT_TRUE (main.getAiControlError().isEmpty());
    EXPECT_TRUE (SettingsStore::sessionBool ("mcpOn"));
    EXPECT_EQ (main.getLastStatusText(), "AI control is on: AI apps with the key can control Orvex.");
    ASSERT_NE (main.getMcpServer(), nullptr);
    EXPECT_EQ (main.getMcpServer()->getPort(), port);

    // The server takes the stored key and lists the program's eight tools.
    Answer a;
    runWhilePumping ([&] { a = httpExchange (port, postRequest (R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", key.toStdString())); });
    EXPECT_EQ (a.status, 200);
    // The number has to change together with the program's list of tools.
    EXPECT_EQ (a.json["result"]["tools"].size(), 8);

    main.setAiControl (false);
    EXPECT_FALSE (main.isAiControlOn());
    EXPECT_FALSE (SettingsStore::sessionBool ("mcpOn"));
    EXPECT_EQ (main.getLastStatusText(), "AI control is off.");
    // A refused connection shows that the listener is really gone, not just that the flag is off.
    EXPECT_LT (connectLoopback (port), 0);
}

// A start-up that finds the port taken keeps the stored switch on and says
// why in the status line, after the start-up's own messages.
TEST_F (AiControl, TakenPortAtStartUpIsShownAndKeepsTheSwitch)
{
    // This listener lives to the end of the test, so the port is taken throughout.
    juce::StreamingSocket holder;
    ASSERT_TRUE (holder.createListener (0, "127.0.0.1"));
    const int port = holder.getBoundPort();
    writeSession (temp.dir, R"({"mcpOn": true, "mcpPort": ")" + juce::String (port) + R"("})");

    MainComponent main;
    main.showStartupStatus();   // what the application does once the window exists
    EXPECT_FALSE (main.isAiControlOn());
    const auto said = "AI control is on but could not start: port " + juce::String (port) + " is in use.";
    // The message may arrive later through the message loop, so the loop runs in slices of 20 ms
    // until the text appears or the time is up. The loop itself decides nothing; the checks after
    // it do.
    for (const double end = nowMs() + testlimit::remainingMs(); nowMs() < end && main.getLastStatusText() != said;)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (main.getLastStatusText(), said);
    EXPECT_EQ (main.getStatusLineText(), said);
    EXPECT_TRUE (SettingsStore::sessionBool ("mcpOn"));
    const auto why = "Not running. Port " + juce::String (port) + " is in use; Orvex tries again at the next start.";
    EXPECT_EQ (main.aiControlStatus(), why);

    // The window's box and the Options menu's tick show the choice kept on.
    main.showAiControl();
    auto* window = dynamic_cast<AiControlWindow*> (main.getAiControlWindow());
    // Stops the test here, as the lines below use the window through this pointer.
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->getPanel().enable.getToggleState());
    EXPECT_EQ (window->getPanel().status.getText(), why);
    const auto options = main.getMenuForIndex (3, "Options");
    // Two flags, so that a renamed or missing menu item fails differently from one that is merely
    // not ticked.
    bool ticked = false, found = false;
    for (juce::PopupMenu::MenuItemIterator item (options); item.next();)
        if (item.getItem().text == "AI control (MCP)...")
        {
            found = true;
            ticked = item.getItem().isTicked;
        }
    EXPECT_TRUE (found);
    EXPECT_TRUE (ticked);

    // Switched off from the box: neither shows it any more.
    window->getPanel().enable.triggerClick();
    // triggerClick() only posts the click, so the message loop has to run before its effect can be
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (window->getPanel().enable.getToggleState());
    EXPECT_FALSE (SettingsStore::sessionBool ("mcpOn"));
    main.closeAiControl();
}

//==============================================================================
// The program itself, started with a prepared home folder.
class AiControlProgram : public ::testing::Test
{
protected:
    // The place under the prepared home where the program keeps its session, so writeSession() has
    // to write here before launch().
    juce::File dataFolder() const { return temp.dir.getChildFile (".config").getChildFile ("Orvex"); }

    void launch()
    {
        // HOME points the program at the temporary folder instead of the user's own. A failed
        // ASSERT in here leaves just this function, not the test that called it.
        ASSERT_TRUE (program.start ({ std::string (ORVEX_BINARY_DIR) + "/Orvex" },
                                    { "HOME=" + temp.dir.getFullPathName().toStdString() }));
    }

    // Waits until session.json satisfies the check.
    bool waitForSession (const std::function<bool (const juce::var&)>& check, int timeoutMs = testlimit::remainingMs())
    {
        const double end = nowMs() + timeoutMs;
        while (nowMs() < end)
        {
            const auto v = juce::JSON::parse (dataFolder().getChildFile ("session.json"));
            if (v.isObject() && check (v))
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    // What the program wrote: its output and every log file in its home.
    std::string programText()
    {
        // Ends the program before reading its logs, so call it after the last step that needs the
        // program running.
        std::string text = program.drainStderr();
        program.kill();
        for (const auto& f : temp.dir.findChildFiles (juce::File::findFiles, true, "*.log"))
            text += f.loadFileAsString().toStdString();
        return text;
    }

    // Members are destroyed in reverse order, so program goes first and the folder it uses is
    // deleted after it.
    TempFolder temp;
    Child program;
};

// Starts with the switch stored as on and a key that is too short, so the start-up has to replace
// the key and open the port unaided. The stored key then has to work for a real client and must
// not turn up in any output.
TEST_F (AiControlProgram, ComesBackOnAtStartWithANewKey)
{
    const int port = freePort();
    writeSession (dataFolder(), R"({"mcpOn": true, "mcpPort": ")" + juce::String (port) + R"(", "mcpKey": "abc"})");
    launch();

    bool listening = false;
    for (const double end = nowMs() + testlimit::remainingMs(); nowMs() < end && ! listening; juce::Thread::sleep (50))
    {
        // A mere probe: the connection is closed again at once, and a negative result means nobody
        // is listening yet, so it tries again after 50 ms.
        const int fd = connectLoopback (port);
        listening = fd >= 0;
        if (fd >= 0)
            ::close (fd);
    }
    ASSERT_TRUE (listening) << program.drainStderr();

    // jq reads the stored key: 32 hexadecimal digits in place of "abc".
    Child jq;
    // A separate tool reads the file, so the check doesn't rest on the JSON code the tests share
    // with the program. The -r option prints the key without quotes.
    ASSERT_TRUE (jq.start ({ "jq", "-r", ".mcpKey", dataFolder().getChildFile ("session.json").getFullPathName().toStdString() }));
    auto key = jq.readAll (testlimit::remainingMs());
    jq.wait (testlimit::remainingMs());
    // The line break jq adds has to go, or the pattern wouldn't match and the searches for the key
    // in the output below would find nothing.
    while (! key.empty() && (key.back() == '\n' || key.back() == '\r'))
        key.pop_back();
    EXPECT_TRUE (isHexKey (key)) << "the stored key is not 32 hexadecimal digits";

    // The official client sees the program's version and its tools.
    juce::String version;
    {
        // Built just to ask for the version, and destroyed at the end of this block before the
        // client runs.
        OrvexApplication app;
        version = versionLabel (app.getApplicationVersion());
    }
    {
        Child install;
        // Checks first that the client is installed, so a missing one stops the test with a hint
        // instead of a puzzling failure further down.
        ASSERT_TRUE (install.start ({ "bash", std::string (ORVEX_SOURCE_DIR) + "/tests/ai/client/install.sh",
                                      ORVEX_BINARY_DIR, "--offline" }));
        const auto out = install.readAll (testlimit::remainingMs());
        ASSERT_EQ (install.wait (testlimit::remainingMs()), 0) << "The MCP test client is not installed (run ./scripts/test once): "
                                           << out << install.errBuffer;
    }
    Child witness;
    // The client gets the address, the key and the version to expect through its environment, and
    // its exit code gives the verdict: 0 means that its checks passed.
    ASSERT_TRUE (witness.start ({ "node", std::string (ORVEX_BINARY_DIR) + "/mcp-client/witness.mjs" },
                                { "ORVEX_MCP_URL=http://127.0.0.1:" + std::to_string (port) + "/mcp",
                                  "ORVEX_MCP_KEY=" + key, "WITNESS_MODE=program",
                                  "WITNESS_VERSION=" + version.toStdString() }));
    // Both output streams are joined, so the search for the key below covers error messages too.
    const auto seen = witness.readAll (testlimit::remainingMs()) + witness.errBuffer;
    EXPECT_EQ (witness.wait (testlimit::remainingMs()), 0) << seen;
    EXPECT_EQ (seen.find (key), std::string::npos) << "the key leaked into the client's output";

    // Taken last because it ends the program, which the client needed until now.
    const auto text = programText();
    EXPECT_EQ (text.find (key), std::string::npos) << "the key leaked into the program's output or log";
}

// Another program holding the port at start-up (a second copy, say) does
// not switch AI control off for good: the switch stays on, the status line
// says why it is not running, and the next start tries again.
TEST_F (AiControlProgram, TakenPortKeepsTheSwitchOnAndSaysWhy)
{
    juce::StreamingSocket holder;
    ASSERT_TRUE (holder.createListener (0, "127.0.0.1"));
    const int port = holder.getBoundPort();
    writeSession (dataFolder(), R"({"mcpOn": true, "mcpPort": ")" + juce::String (port) + R"(", "mcpKey": "abc"})");
    launch();

    const auto said = "AI control is on but could not start: port " + std::to_string (port) + " is in use.";
    // The status line's error texts reach the log.
    const auto written = [this]
    {
        std::string all = program.drainStderr();
        for (const auto& f : temp.dir.findChildFiles (juce::File::findFiles, true, "*.log"))
            all += f.loadFileAsString().toStdString();
        return all;
    };
    std::string text;
    for (const double end = nowMs() + testlimit::remainingMs(); nowMs() < end && text.find (said) == std::string::npos; juce::Thread::sleep (50))
        text = written();
    EXPECT_NE (text.find (said), std::string::npos) << text;
    // The key was made and stored in the same start-up, before the switch.
    const auto session = juce::JSON::parse (dataFolder().getChildFile ("session.json"));
    EXPECT_TRUE ((bool) session["mcpOn"]) << juce::JSON::toString (session);
    const auto key = session["mcpKey"].toString().toStdString();
    EXPECT_EQ (key.size(), 32u);
    // Also ends the first run, so the launch below is a true second start with the session the
    // first one left behind.
    text = programText();
    EXPECT_EQ (text.find (key), std::string::npos) << "the key leaked into the program's output or log";

    // The port is free at the next start: AI control is on again.
    holder.close();
    launch();
    bool listening = false;
    for (const double end = nowMs() + testlimit::remainingMs(); nowMs() < end && ! listening; juce::Thread::sleep (50))
    {
        const int fd = connectLoopback (port);
        listening = fd >= 0;
        if (fd >= 0)
            ::close (fd);
    }
    // Nothing rewrote the session in between, so the switch kept on by the first run is what
    // brings the server up.
    EXPECT_TRUE (listening) << program.drainStderr();
}
