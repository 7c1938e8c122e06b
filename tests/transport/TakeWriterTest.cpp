// The recorder's writer into its take: frames land after the start, in both
// channels or one, and each slice of RecordTake::peakStep frames leaves its
// loudest sample (held to 1) in the clip's peaks.

#include "transport/RecordTake.h"
#include "transport/TakeWriter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
    Clip takeClip (int channels, int frames)
    {
        Clip c;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (channels, frames);
        c.audio->clear();
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                c.audio->setSample (ch, i, 9.0f);   // marks what the writer did not touch
        c.capturePeaks.reserve (16);
        return c;
    }
}

TEST (TakeWriter, StoresFramesAfterTheStartAndOnePeakPerSliceAcrossWrites)
{
    static_assert (RecordTake::peakStep == 256);
    constexpr int start = 10, frames = 600;
    std::vector<float> left (frames), right (frames);
    for (int i = 0; i < frames; ++i)
    {
        left[(size_t) i] = 0.1f * std::sin ((float) i);
        right[(size_t) i] = -0.05f;
    }
    right[300] = -0.7f;   // second slice
    left[530] = 1.5f;     // the short last slice, over full scale

    auto clip = takeClip (2, start + frames + 5);
    clip.capturePeaks.push_back (0.25f);   // peaks of earlier writes stay
    TakeWriter writer (clip, start, 2);
    // Writes that end inside slices and one that crosses a slice's end.
    for (const auto& [from, n] : std::vector<std::pair<int, int>> { { 0, 100 }, { 100, 250 }, { 350, 250 } })
    {
        const float* source[2] = { left.data() + from, right.data() + from };
        writer.write (source, n);
    }
    EXPECT_EQ (writer.finish(), 1.5f);

    float slice0 = 0.05f;
    for (int i = 0; i < 256; ++i)
        slice0 = std::max (slice0, std::abs (left[(size_t) i]));
    ASSERT_EQ (clip.capturePeaks.size(), 4u);
    EXPECT_EQ (clip.capturePeaks[0], 0.25f);
    EXPECT_EQ (clip.capturePeaks[1], slice0);
    EXPECT_EQ (clip.capturePeaks[2], 0.7f);
    EXPECT_EQ (clip.capturePeaks[3], 1.0f);

    const auto& audio = *clip.audio;
    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ (audio.getSample (0, start + i), left[(size_t) i]) << i;
        ASSERT_EQ (audio.getSample (1, start + i), right[(size_t) i]) << i;
    }
    EXPECT_EQ (audio.getSample (0, start - 1), 9.0f);
    EXPECT_EQ (audio.getSample (1, start + frames), 9.0f);
}

TEST (TakeWriter, MonoWritesOneChannelAndASliceWithNaNIsSearchedWhereItLies)
{
    constexpr int frames = 300;
    std::vector<float> mono (frames, 0.2f);
    mono[40] = std::numeric_limits<float>::quiet_NaN();
    mono[41] = -0.6f;
    mono[290] = 0.3f;

    auto clip = takeClip (1, frames);
    TakeWriter writer (clip, 0, 1);
    const float* source[1] = { mono.data() };
    writer.write (source, frames);
    const float loudest = writer.finish();

    ASSERT_EQ (clip.capturePeaks.size(), 2u);
    // The NaN slice gives what channelPeak finds there, never a NaN.
    const float searched = RecordTake::channelPeak (*clip.audio, 0, 0, 256);
    EXPECT_FALSE (std::isnan (clip.capturePeaks[0]));
    EXPECT_EQ (clip.capturePeaks[0], std::min (searched, 1.0f));
    EXPECT_EQ (clip.capturePeaks[1], 0.3f);
    EXPECT_EQ (loudest, std::max (searched, 0.3f));
    EXPECT_TRUE (std::isnan (clip.audio->getSample (0, 40)));
    EXPECT_EQ (clip.audio->getSample (0, 41), -0.6f);
}
