/*
 * Checks the reset of a clip's settings from two sides: a change to one covered setting must be
 * noticed by isAtDefaults and taken back by giveDefaults, while tiny offsets and a few other
 * fields must not be noticed at all. Both tests walk a table of named lambdas, and each row gets a
 * fresh clip from resetTestClip, so no row sees another's change. The row's name goes into
 * SCOPED_TRACE, so a failure in the shared loop body tells which setting it belongs to.
 */
#include "clips/ClipReset.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    Clip resetTestClip()
    {
        Clip c;
        // The first test reads id, name, description, bpm, key and audio back after the reset, so
        // a value changed here has to be changed there too.
        c.id = "a";
        c.name = "Kick";
        c.description = "kept";
        c.bpm = 120.0;
        c.key = "C minor";
        c.sampleRate = 8000;
        c.channels = 1;
        // The crop rows are measured against these 400 samples: a cropEnd of 200 lies inside, 400
        // and 5000 do not.
        c.audio = std::make_shared<juce::AudioBuffer<float>> (1, 400);
        c.audio->clear();
        return c;
    }
}

TEST (ClipReset, EachCoveredSettingIsSeenAndGivenBackWhileTheClipItselfStays)
{
    struct Case
    {
        const char* what;
        std::function<void (Clip&)> change;
    } cases[] = {
        { "normalize", [] (Clip& c) { c.normalize = true; } },
        { "dither", [] (Clip& c) { c.dither = 2; } },
        { "eq low", [] (Clip& c) { c.eqLow = 0.01f; } },
        { "eq off", [] (Clip& c) { c.eqOn = false; } },
        { "eq point", [] (Clip& c) { c.eqPointQ[5] = 2.0f; } },
        { "eq slope", [] (Clip& c) { c.eqPointSlope[7] = 24; } },
        { "fx type", [] (Clip& c) { c.fxType = 1; } },
        { "fx extras", [] (Clip& c) { c.fxExtra = "x"; } },
        { "delay knob", [] (Clip& c) { c.fxDelayA = 0.9f; } },
        { "chorus on", [] (Clip& c) { c.fxChorusOn = true; } },
        { "colour", [] (Clip& c) { c.color.tapeOn = ! c.color.tapeOn; } },
        { "limiter", [] (Clip& c) { c.limitCeiling = -1.0f; } },
        { "drive mode", [] (Clip& c) { c.driveMode = 1; } },
        { "glitch", [] (Clip& c) { c.glitchSteps = 3; } },
        { "compressor", [] (Clip& c) { c.compRatio = 8.0f; } },
        { "de-esser on", [] (Clip& c) { c.deEssOn = true; } },
        { "loop", [] (Clip& c) { c.loop = true; } },
        { "crop end inside", [] (Clip& c) { c.cropEnd = 200; } },
        { "fade", [] (Clip& c) { c.fadeOut = 10; } },
        { "fine", [] (Clip& c) { c.fine = 0.5f; } },
        { "attack", [] (Clip& c) { c.editAttack = 0.001f; } },
        { "pan", [] (Clip& c) { c.editPan = -0.5f; } },
        { "reverse", [] (Clip& c) { c.editReverse = true; } },
        { "length text", [] (Clip& c) { c.lengthText = "2 bars"; } },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.what);
        auto c = resetTestClip();
        // Keeps the pointer, so the last check compares pointers: a reset that swapped in an equal
        // copy of the samples would fail.
        const auto audio = c.audio;
        // Without this, the EXPECT_FALSE after the change could pass for the wrong reason.
        ASSERT_TRUE (ClipReset::isAtDefaults (c));
        t.change (c);
        EXPECT_FALSE (ClipReset::isAtDefaults (c));
        ClipReset::giveDefaults (c);
        EXPECT_TRUE (ClipReset::isAtDefaults (c));
        EXPECT_EQ (c.id, "a");
        EXPECT_EQ (c.name, "Kick");
        EXPECT_EQ (c.description, "kept");
        EXPECT_EQ (c.bpm, 120.0);
        EXPECT_EQ (c.key, "C minor");
        EXPECT_EQ (c.audio, audio);
    }
}

TEST (ClipReset, TinyOffsetsAndHiddenStateCountAsDefaults)
{
    // Within the tolerances, a crop end at or past the audio's end, and the
    // settings the check does not look at (they only follow a reset).
    struct Case
    {
        const char* what;
        std::function<void (Clip&)> change;
    } cases[] = {
        { "eq high hair", [] (Clip& c) { c.eqHigh = 0.00005f; } },
        { "fine under half a cent", [] (Clip& c) { c.fine = 0.49f; } },
        { "crop end at the end", [] (Clip& c) { c.cropEnd = 400; } },
        { "crop end past the end", [] (Clip& c) { c.cropEnd = 5000; } },
        { "de-esser frequency", [] (Clip& c) { c.deEssFreq = 3000.0f; } },
        { "stash", [] (Clip& c) { c.editStash = "x"; } },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.what);
        auto c = resetTestClip();
        t.change (c);
        EXPECT_TRUE (ClipReset::isAtDefaults (c));
    }

    auto c = resetTestClip();
    c.deEssFreq = 3000.0f;
    c.editStash = "x";
    ClipReset::giveDefaults (c);
    // Both fields passed isAtDefaults with changed values above, so only reading them shows that
    // giveDefaults reached them. The expected number comes from a new Clip and follows a changed
    // default.
    EXPECT_EQ (c.deEssFreq, Clip().deEssFreq);
    EXPECT_TRUE (c.editStash.isEmpty());
}
