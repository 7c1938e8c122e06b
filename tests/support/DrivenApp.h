#pragma once

#include "support/TestLimit.h"
#include "ai/McpServer.h"
#include "clips/Clip.h"
#include "clips/ClipList.h"
#include "support/AppProcess.h"
#include "support/AudioTestTools.h"
#include "support/WriteWatch.h"

namespace apptest
{
    // The program with AI control switched on in its settings, driven over
    // HTTP with curl as an AI app drives it. Its data lies in "Orvex Data"
    // beside the program (where an earlier version kept it), or in the
    // user's own folder.
    struct DrivenApp : RealApp
    {
        enum class DataIn { besideProgram, home };

        juce::File data;
        juce::File scratch = root / "scratch";
        juce::String key = McpServer::makeRandomId();
        int port = freePort();

        explicit DrivenApp (DataIn where = DataIn::besideProgram)
            : data (where == DataIn::home ? home.getChildFile (".config/Orvex") : program.getSiblingFile ("Orvex Data"))
        {
            scratch.createDirectory();
            switchOnAiControl();
        }

        // The program of an earlier run started again by the same user, on
        // the data folder that run chose, with AI control switched on there.
        struct LaterRunOf
        {
            const RealApp& earlier;
            juce::File data;
        };
        explicit DrivenApp (LaterRunOf later)
            : RealApp (later.earlier.program, later.earlier.home), data (later.data)
        {
            scratch.createDirectory();
            switchOnAiControl();
        }

        void switchOnAiControl()
        {
            data.createDirectory();
            data.getChildFile ("session.json").replaceWithText ("{\"mcpOn\": true, \"mcpPort\": \"" + juce::String (port)
                                                                + "\", \"mcpKey\": \"" + key + "\"}");
        }

        // A second copy the same user starts on the same program and data,
        // with AI control on another port (useOwnPort sets it in the
        // settings before it starts).
        struct SecondCopyOf
        {
            const DrivenApp& first;
        };
        explicit DrivenApp (SecondCopyOf copy)
            : RealApp (copy.first.program, copy.first.home), data (copy.first.data), key (copy.first.key)
        {
            scratch.createDirectory();
        }

        bool useOwnPort()
        {
            const auto settings = data.getChildFile ("session.json");
            const auto edited = scratch.getChildFile ("session.json");
            edited.replaceWithText (TestTools::run ({ "jq", ".mcpPort = \"" + juce::String (port) + "\"", settings.getFullPathName() }));
            return jqRaw (edited, ".mcpPort") == juce::String (port) && edited.moveFileTo (settings);
        }

        // A port nothing listens on now.
        static int freePort()
        {
            for (int attempt = 0; attempt < 50; ++attempt)
            {
                const int candidate = 20000 + juce::Random::getSystemRandom().nextInt (30000);
                juce::StreamingSocket probe;
                if (probe.createListener (candidate, "127.0.0.1"))
                    return candidate;
            }
            return 0;
        }

        // Clips kept from an earlier session, in the list the program loads
        // at start.
        bool seedClips (const juce::StringArray& names)
        {
            std::vector<Clip> clips;
            for (const auto& name : names)
            {
                Clip c;
                c.id = "seed" + juce::String ((int) clips.size());
                c.name = name;
                c.sampleRate = 48000;
                c.channels = 1;
                c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 24000, 48000, 330));
                c.cropEnd = 24000;
                c.audioDirty = true;
                clips.push_back (std::move (c));
            }
            DataFolders::setDataFolderOverride (data);
            const bool saved = ClipListFile::save (clips);
            DataFolders::setDataFolderOverride ({});
            return saved;
        }

        // The text of a tool's answer, after "ERROR: " when the call failed.
        juce::String call (const juce::String& tool, const juce::String& arguments = "{}")
        {
            const auto answer = scratch.getNonexistentChildFile ("answer", ".json");
            run ({ "curl", "-s", "-m", "9", "-o", answer.getFullPathName(), "-H", "Authorization: Bearer " + key,
                   "-H", "Content-Type: application/json", "--data-binary",
                   "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool
                       + "\",\"arguments\":" + arguments + "}}",
                   "http://127.0.0.1:" + juce::String (port) + "/mcp" });
            return jqRaw (answer, "(if .result.isError then \"ERROR: \" else \"\" end) + .result.content[0].text");
        }

        bool waitForAiControl()
        {
            return waitFor ([&] { return call ("get_state").startsWith ("Orvex"); }, testlimit::remainingMs());
        }

        // Exports the first clip as the user asks through the AI control,
        // and waits until the program has written the changed list.
        bool exportFirstClip()
        {
            if (call ("export_clips", "{\"indexes\": [0]}") != "Saving 1 clip.")
                return false;
            const auto list = data.getChildFile ("clip-list.json");
            return waitFor ([&] { return jqRaw (list, ".clips[0].savedFile // \"\"").isNotEmpty(); }, testlimit::remainingMs());
        }
    };
}
