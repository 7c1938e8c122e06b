/*
 * Builds a damaged data folder by hand, then constructs one MainComponent over it and reads the
 * outcome from its clips, status text and settings. Both files must be cut before the
 * construction, which is when they are read and repaired.
 */
#include "app/MainComponent.h"
#include "base/StartNotices.h"
#include "clips/ClipList.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

// A start over a clip list and a settings file both cut short: the clips
// come back, the AI control key is made anew, and the status line says all
// of it.
TEST (StartRecovery, StatusLineSaysWhatADamagedStartBroughtBack)
{
    TestTools::TempFolder data;
    // Drops notices left over from earlier in the process, which would otherwise join the status
    // text compared below.
    StartNotices::take();
    StartNotices::takeAiKeyLost();

    auto toneClip = [] (const juce::String& id, const juce::String& name)
    {
        Clip c;
        c.id = id;
        c.name = name;
        c.sampleRate = 8000;
        c.channels = 1;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 800, 8000, 220));
        return c;
    };
    ClipListMerge::State known;
    std::vector<Clip> stored { toneClip ("in-1", "Kick"), toneClip ("in-2", "Snare") };
    ASSERT_TRUE (ClipListFile::save (stored, known));
    stored.insert (stored.begin(), toneClip ("in-3", "Pad"));
    // Saved twice so that an earlier good copy exists; Snare is in both versions.
    ASSERT_TRUE (ClipListFile::save (stored, known));
    const auto list = ClipListFile::listFile();
    const auto text = list.loadFileAsString();
    // The order is Pad, Kick, Snare. Cutting at Snare's name leaves two whole clips to read and
    // one to restore, the 2 and 1 of the status text.
    list.replaceWithText (text.substring (0, text.indexOf ("\"Snare\"")));

    const juce::String oldKey = "old-key-0123456789abcdef";
    (data / "session.json").replaceWithText ("{\"mcpKey\": \"" + oldKey + "\", \"meterBe");

    MainComponent main;
    ASSERT_EQ (main.clips.size(), 3u);
    EXPECT_EQ (main.clips[1].name, "Kick");
    EXPECT_EQ (main.getLastStatusText(),
               "Settings could not be read and were reset; the damaged file is session.json.bad. "
               "AI control has a new key; give it to your AI clients again. "
               "The clip list was damaged. 2 clips were read from it and 1 restored from the last good copy; "
               "the damaged file is clip-list.json.bad.");
    const auto key = SettingsStore::sessionString ("mcpKey");
    EXPECT_GE (key.length(), 16);
    // The old key is still legible in the cut text, yet it must not be taken over.
    EXPECT_NE (key, oldKey);
    EXPECT_TRUE ((data / "session.json.bad").loadFileAsString().contains (oldKey));
}
