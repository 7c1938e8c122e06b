// Two copies of the program on one data folder write their previews under
// one name, Preview/preview.wav. What a copy plays is the file it wrote or
// checked, read through that one descriptor, whatever the other copy renames
// over the name meanwhile.
#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include "clips/ClipPreviewFile.h"
#include "support/DrivenApp.h"

#include <atomic>
#include <thread>
#include <unistd.h>

using apptest::DrivenApp;
using apptest::waitFor;

namespace
{
    // The log lines of started previews.
    juce::StringArray playLines (const DrivenApp& app)
    {
        juce::StringArray lines;
        for (const auto& line : app.logLines())
            if (line.contains ("  INFO   Play \""))
                lines.add (line);
        return lines;
    }

    // Plays the first clip and returns the log line of that start.
    juce::String playAndLog (DrivenApp& app)
    {
        const int before = playLines (app).size();
        const auto answer = app.call ("play");
        if (answer != "Playing." && ! answer.startsWith ("Starting."))
            return "play answered: " + answer;
        juce::String line;
        waitFor ([&]
        {
            const auto lines = playLines (app);
            line = lines.size() > before ? lines[before] : juce::String();
            return line.isNotEmpty();
        }, testlimit::remainingMs());
        app.call ("stop");
        return line;
    }
}

TEST (PreviewCopies, WhatPlaysIsTheFileThisCopyWrote)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() || ! TestTools::haveTool ("curl")
        || ! TestTools::haveTool ("jq"))
        GTEST_SKIP() << "needs an X display, curl and jq";
    DrivenApp app;
    ASSERT_TRUE (app.seedClips ({ "Tone" }));
    ASSERT_TRUE (app.start());
    ASSERT_TRUE (app.waitForAiControl());
    ASSERT_EQ (app.call ("select_clip", "{\"index\": 0}"), "Picked Tone.");

    // Alone on the folder: the rate this copy's preview plays at.
    const auto own = playAndLog (app);
    ASSERT_TRUE (own.contains (", played at ")) << own;
    const auto ownRate = own.fromFirstOccurrenceOf (", played at ", false, false).upToFirstOccurrenceOf (" Hz", false, false);
    ASSERT_NE (ownRate, "11025");

    // The other copy's preview, at a rate of its own, renamed over the name
    // again and again while this copy plays.
    const auto other = app.scratch.getChildFile ("other.wav");
    juce::String error;
    ASSERT_TRUE (ClipPreview::writeWav (other, TestTools::sine (2, 11025, 11025, 880), 11025, error)) << error;
    const auto preview = app.data.getChildFile ("Preview/preview.wav");
    const auto staged = app.data.getChildFile ("Preview/.other-copy.tmp");
    std::atomic<bool> stop { false };
    std::atomic<int> renames { 0 };
    std::thread otherCopy ([&]
    {
        while (! stop)
        {
            ::unlink (staged.getFullPathName().toRawUTF8());
            if (::link (other.getFullPathName().toRawUTF8(), staged.getFullPathName().toRawUTF8()) == 0
                && ::rename (staged.getFullPathName().toRawUTF8(), preview.getFullPathName().toRawUTF8()) == 0)
                ++renames;
        }
    });
    ASSERT_TRUE (waitFor ([&] { return renames > 0; }, testlimit::remainingMs()));

    // Played twice more: each time the name holds the other copy's file, so
    // this copy writes its own again and plays that.
    const auto first = playAndLog (app);
    const auto second = playAndLog (app);
    stop = true;
    otherCopy.join();
    EXPECT_TRUE (first.contains (", played at " + ownRate + " Hz.")) << first;
    EXPECT_TRUE (second.contains (", played at " + ownRate + " Hz.")) << second;
}
