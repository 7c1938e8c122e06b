#include "mixer/VolumeRules.h"

#include <gtest/gtest.h>
#include <limits>

TEST (VolumeRules, GainsDialValuesAndRestoredLevels)
{
    using namespace VolumeRules;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Gain { double volume; bool muted; float gain; } gains[] = {
        { 0.5, false, 0.5f }, { 0.5, true, 0.0f }, { 0.0005, false, 0.0f }, { 0.0006, false, 0.0006f },
        { 1.5, false, 1.0f }, { nan, false, 0.0f }, { -1.0, false, 0.0f },
    };
    for (const auto& g : gains)
    {
        SCOPED_TRACE (g.volume);
        EXPECT_EQ (gainOf (g.volume, g.muted), g.gain);
    }

    struct Dial { double value, current, result; } dials[] = {
        { 0.3, 0.7, 0.3 }, { -0.2, 0.7, 0.0 }, { 4.0, 0.7, 1.0 }, { nan, 0.7, 0.7 }, { inf, 0.4, 0.4 }, { -inf, 0.4, 0.4 },
    };
    for (const auto& d : dials)
    {
        SCOPED_TRACE (d.value);
        EXPECT_EQ (dialValue (d.value, d.current), d.result);
    }

    EXPECT_EQ (restoredLevel (0.25), 0.25);
    EXPECT_EQ (restoredLevel (0.0005), 1.0);
    EXPECT_EQ (restoredLevel (0.0), 1.0);
    EXPECT_EQ (restoredLevel (nan), 1.0);
}

TEST (VolumeRules, SpeakerClickMutesRemembersAndUnmutes)
{
    using namespace VolumeRules;
    bool muted = false;
    double last = 0.9;

    // Sounding: mutes and remembers the level.
    EXPECT_FALSE (flipMute (0.6, muted, last));
    EXPECT_TRUE (muted);
    EXPECT_EQ (last, 0.6);

    // Muted: unmutes; the level still sounds, so nothing is brought back.
    EXPECT_FALSE (flipMute (0.6, muted, last));
    EXPECT_FALSE (muted);
    EXPECT_EQ (last, 0.6);

    // A level at silence is never muted: the caller brings back the
    // remembered one, which stays as it was.
    EXPECT_TRUE (flipMute (0.0004, muted, last));
    EXPECT_FALSE (muted);
    EXPECT_EQ (last, 0.6);

    // Muted at silence: unmuted, and the remembered level is asked for.
    muted = true;
    EXPECT_TRUE (flipMute (0.0, muted, last));
    EXPECT_FALSE (muted);
}
