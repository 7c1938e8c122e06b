/*
 * Runs a real MainComponent against a clip list in a temporary folder and checks what it loads,
 * how its rows move and what it writes back. No path is passed to ClipListFile::save or to
 * MainComponent, yet the list is read from the TempFolder afterwards, so that folder has to exist
 * before either is used. The inner scopes matter: leaving the second one destroys the component,
 * and that shutdown does the save.
 */
#include "app/MainComponent.h"
#include "clips/ClipList.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    Clip clipWithAudio (const juce::String& id, int samples = 800)
    {
        Clip c;
        c.id = id;
        c.name = id;
        c.sampleRate = 8000;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (1, samples, 8000, 300));
        return c;
    }

    // Joins the stored ids in file order. A missing or unreadable list also gives "", the same as
    // an empty one.
    juce::String storedIds (const juce::File& list)
    {
        juce::StringArray ids;
        const auto root = juce::JSON::parse (list.loadFileAsString());
        const auto array = root["clips"];
        if (auto* clips = array.getArray())
            for (auto& c : *clips)
                ids.add (c["id"].toString());
        return ids.joinIntoString (",");
    }
}

TEST (MainComponentClips, ListLoadsAtStartAndIsSavedAtShutdown)
{
    TempFolder temp;
    {
        std::vector<Clip> clips { clipWithAudio ("a"), clipWithAudio ("b") };
        ASSERT_TRUE (ClipListFile::save (clips));
    }

    {
        MainComponent main;
        ASSERT_EQ (main.clips.size(), 2u);
        EXPECT_EQ (main.clips[0].id, "a");
        EXPECT_EQ (main.clips[0].status, "ready");

        // Row lookups and insertion keep the playing row on its clip.
        EXPECT_EQ (main.clipIndexById ("b"), 1);
        EXPECT_EQ (main.clipIndexById ("B"), -1);
        EXPECT_EQ (main.clipIndexById (""), -1);
        main.playingRow = 1;
        // Rows out of range are clamped, so -5 means the top and 99 the end. An insertion at or
        // above the playing row moves it down by one: 1 becomes 2 here, stays 2 after "end", and
        // becomes 3 when the new "b" takes row 2.
        main.insertClip (-5, clipWithAudio ("top"));
        EXPECT_EQ (main.clips[0].id, "top");
        EXPECT_EQ (main.playingRow, 2);
        main.insertClip (99, clipWithAudio ("end"));
        EXPECT_EQ (main.clips.back().id, "end");
        EXPECT_EQ (main.playingRow, 2);
        main.insertClip (2, clipWithAudio ("b"));   // a second "b": the upper row is found
        EXPECT_EQ (main.playingRow, 3);
        EXPECT_EQ (main.clipIndexById ("b"), 2);

        // A copy shares the samples; replacing them on the copy leaves the original.
        Clip copy = main.clips[0];
        EXPECT_EQ (copy.audio, main.clips[0].audio);
        copy.audio = std::make_shared<juce::AudioBuffer<float>> (1, 10);
        EXPECT_EQ (main.clips[0].numSamples(), 800);
    }

    EXPECT_EQ (storedIds (temp / "clip-list.json"), "top,a,b,b,end");
}

TEST (MainComponentClips, DefaultClipIsNotStored)
{
    TempFolder temp;
    Clip c;
    EXPECT_EQ (c.cropEnd, -1);
    EXPECT_EQ (c.fxShown, 1);
    EXPECT_TRUE (c.eqOn);
    EXPECT_EQ (c.eqCurve, 1);
    EXPECT_TRUE (c.audioDirty);
    EXPECT_FALSE (c.hasAudio());

    MainComponent main;
    EXPECT_TRUE (main.clips.empty());
    // The clip takes a row in memory, yet saving succeeds and leaves it out.
    main.insertClip (0, c);
    EXPECT_TRUE (main.saveClipList());
    EXPECT_EQ (storedIds (temp / "clip-list.json"), "");
}
