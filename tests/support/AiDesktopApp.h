#pragma once

#include <gtest/gtest.h>

#include "ai/McpServer.h"
#include "ai/McpTestSupport.h"
#include "base/DataFolders.h"
#include "clips/Clip.h"
#include "clips/ClipList.h"
#include "support/DesktopApp.h"
#include "support/DrivenApp.h"
#include "support/TestClips.h"

namespace apptest
{
    // The program on a desktop of its own with AI control on, clips stored
    // in its data folder and exports going to a folder of the test's. The
    // AI control is the witness of what the program does (get_state).
    struct AiDesktopApp
    {
        DesktopApp d;
        juce::File data = d.app.home.getChildFile (".config/Orvex");
        juce::File saves = d.app.root / "saves";
        juce::String key = McpServer::makeRandomId();
        int port = DrivenApp::freePort();

        static bool available()
        {
            return PrivateDesktop::available() && TestTools::haveTool ("jq") && TestTools::haveTool ("unzip");
        }

        // "session.json": AI control, the save folder, and `more` (JSON members).
        void storeSettings (const juce::String& more = {})
        {
            data.createDirectory();
            saves.createDirectory();
            data.getChildFile ("session.json")
                .replaceWithText ("{\"mcpOn\": true, \"mcpPort\": \"" + juce::String (port) + "\", \"mcpKey\": \"" + key
                                  + "\", \"saveFolder\": " + juce::JSON::toString (saves.getFullPathName())
                                  + (more.isNotEmpty() ? ", " + more : juce::String()) + "}");
        }

        // The clips stored as the list of a data folder (the program's, by
        // default), their session WAVs with them.
        bool storeList (std::vector<Clip>& clips, const juce::File& folder = {})
        {
            DataFolders::setDataFolderOverride (folder == juce::File() ? data : folder);
            const bool saved = ClipListFile::save (clips);
            DataFolders::setDataFolderOverride ({});
            return saved;
        }

        bool start (const juce::StringArray& environment = {}) { return d.start (environment); }

        // Settings as storeSettings, a list of stereo tones of that many
        // seconds each, then the program started with AI control answering.
        testing::AssertionResult startWith (const juce::StringArray& clipNames, double seconds, const juce::String& moreSettings = {},
                                            const juce::StringArray& environment = {})
        {
            storeSettings (moreSettings);
            auto clips = TestTools::listedToneClips (clipNames, (int) (seconds * 48000), 2);
            if (! storeList (clips))
                return testing::AssertionFailure() << "the clip list was not stored";
            if (! start (environment))
                return testing::AssertionFailure() << "the program did not start";
            if (! waitForAiControl())
                return testing::AssertionFailure() << "AI control did not answer";
            return testing::AssertionSuccess();
        }

        bool waitForAiControl()
        {
            return waitFor ([&] { return call ("get_state").startsWith ("Orvex"); }, testlimit::remainingMs());
        }

        // The text of a tool result's first item; empty when there is none.
        static juce::String resultText (const juce::var& answer)
        {
            const auto* content = answer["result"]["content"].getArray();
            return content != nullptr && ! content->isEmpty() ? content->getReference (0)["text"].toString() : juce::String();
        }

        // A tool call's answer: its text, after "ERROR: " when the call failed.
        juce::String call (const juce::String& tool, const juce::String& arguments = "{}")
        {
            const auto body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool
                            + "\",\"arguments\":" + arguments + "}}";
            const auto a = mcptest::httpExchange (port, mcptest::postRequest (body.toStdString(), key.toStdString()), 20000);
            return ((bool) a.json["result"]["isError"] ? "ERROR: " : "") + resultText (a.json);
        }
    };
}
