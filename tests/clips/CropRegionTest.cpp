/*
 * Checks how a clip's crop fields, where -1 means not set, become a start and a length inside its
 * sound, and whether that region leaves anything out. A table of cases runs on 100 stereo samples;
 * clips with nothing to crop come last.
 */
#include "clips/CropRegion.h"

#include <gtest/gtest.h>

TEST (CropRegion, ResolvedRegionAndWhetherItCropsAnything)
{
    struct Case
    {
        int cropStart, cropEnd;
        int start, length;
        bool crops;
    } cases[] = {
        { -1, -1, 0, 100, false },
        { 0, -1, 0, 100, false },
        { 0, 100, 0, 100, false },
        { 0, 500, 0, 100, false },    // an end past the sound is its end
        { 1, -1, 1, 99, true },
        { 0, 99, 0, 99, true },
        { -1, 50, 0, 50, true },
        { 150, -1, 99, 1, true },     // a start past the sound is its last sample
        { 50, 10, 50, 1, true },      // an end before the start keeps one sample
        { -5, 0, 0, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.cropStart) + " " + juce::String (c.cropEnd));
        Clip clip;
        clip.audio = std::make_shared<juce::AudioBuffer<float>> (2, 100);
        clip.cropStart = c.cropStart;
        clip.cropEnd = c.cropEnd;
        const auto region = MainHelpers::resolveCropRegion (clip);
        EXPECT_EQ (region.start, c.start);
        EXPECT_EQ (region.length, c.length);
        EXPECT_EQ (region.channels, 2);
        EXPECT_EQ (MainHelpers::cropsSomething (clip), c.crops);
    }

    // The crop start is set, yet a clip without audio and one with an empty buffer both count as
    // uncropped, because there is no sample to leave out.
    Clip silent;
    silent.cropStart = 5;
    EXPECT_FALSE (MainHelpers::cropsSomething (silent));
    silent.audio = std::make_shared<juce::AudioBuffer<float>> (1, 0);
    EXPECT_FALSE (MainHelpers::cropsSomething (silent));
}
