/*
 * Checks the text form of the master settings, from writing and reading it to storing it in the
 * session and loading it at start-up. The writer and reader are tested against exact strings,
 * damaged fields and very long input, and under a locale with a decimal comma. Bad text never
 * makes the reader fail: it falls back to defaults, limits a value or skips a field. The last test
 * follows one set of settings through MainComponent into the engine and the session file, and back
 * into a second instance.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "mixer/ChainKnobTable.h"
#include "mixer/MasterSettings.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <clocale>
#include <cmath>
#include <string>

namespace
{
    // The order is tag, chain on, loudness target, then the imager with on, width, stereoize,
    // amount, delay in ms and mode. Blocks follow as further fields between bars.
    const char* const defaultsText = "chain2|0|-14|img:0:1:0:0.5:8:0";

    // Switches the C library's number format to German while alive.
    struct GermanNumbers
    {
        // A copy of the name, because a later setlocale call may overwrite the string that its
        // pointer refers to.
        std::string before;
        bool active = false;
        GermanNumbers()
        {
            if (const char* current = std::setlocale (LC_ALL, nullptr))
                before = current;
            active = std::setlocale (LC_ALL, "de_DE.UTF-8") != nullptr;
        }
        // The locale belongs to the whole process, so it must be put back or later tests would run
        // with the decimal comma.
        ~GermanNumbers() { std::setlocale (LC_ALL, before.empty() ? "C" : before.c_str()); }
    };
}

TEST (ChainText, WriterFormsAndLocale)
{
    MasterSettings s;
    EXPECT_EQ (masterSettingsToText (s), defaultsText);

    s.blocks[0] = makeMasterBlock (masterLimiter, 0);
    s.blockCount = 1;
    // A block is written as kind, on and twelve values, with colons between the parts and
    // semicolons between the values. Trailing zeros are written too.
    EXPECT_EQ (masterSettingsToText (s), std::string (defaultsText) + "|4:1:0;-1;0;0;0;0;0;0;0;0;0;0");

    // Stays alive to the end of the test, so all writing and reading below happens under the
    // German format.
    GermanNumbers german;
    ASSERT_TRUE (german.active) << "de_DE.UTF-8 is missing (locales-all)";
    char probe[16];
    std::snprintf (probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ (probe, "0,5");   // the locale really is in force

    MasterSettings n;
    n.blocks[0].params[0] = 1.0f / 11.0f;
    n.blocks[0].params[1] = 0.00001f;
    n.blocks[0].params[2] = 123456.0f;
    n.blocks[0].params[3] = 1234567.0f;
    n.blocks[0].params[4] = -0.5f;
    n.blockCount = 1;
    n.lufsTarget = -23.5f;
    // Numbers get six significant digits and a point whatever the locale: 1/11 becomes 0.0909091
    // and 1234567 becomes 1.23457e+06.
    EXPECT_EQ (masterSettingsToText (n),
               "chain2|0|-23.5|img:0:1:0:0.5:8:0|0:1:0.0909091;1e-05;123456;1.23457e+06;-0.5;0;0;0;0;0;0;0");
    // A reader that followed the locale would stop at the point and return -9.
    EXPECT_EQ (masterSettingsFromString (std::string_view ("chain2|1|-9.5")).lufsTarget, -9.5f);

    // More than eight blocks from code: the writer stops at eight.
    MasterSettings many;
    many.blockCount = 50;
    // Four leading fields, namely tag, on, target and imager, plus the eight blocks.
    EXPECT_EQ (juce::StringArray::fromTokens (masterSettingsToString (many), "|", "").size(), 4 + 8);
}

TEST (ChainText, ReaderTable)
{
    struct Case { const char* text; bool on; float target; };
    // The tag must match exactly and a target must follow, otherwise the defaults stay. A text
    // that is no finite float reads as 0, and the target is then limited to -30 to -6. So "abc"
    // gives -6, and "-1e40" also gives -6 and not -30. Text after a number is dropped, as in
    // "-20dB".
    const Case cases[] = {
        { "", false, -14.0f },
        { "chain1|1|-14", false, -14.0f },
        { "chain2|1", false, -14.0f },
        { "chain2 |1|-20", false, -14.0f },
        { "chain2|1|-40", true, -30.0f },
        { "chain2|1|0", true, -6.0f },
        { "chain2|1|abc", true, -6.0f },
        { "chain2|1|+-20", true, -6.0f },
        { "chain2|1|++20", true, -6.0f },
        { "chain2|1|+5", true, -6.0f },
        { "chain2|1|-20dB", true, -20.0f },
        { "chain2|yes|-20", false, -20.0f },
        { "chain2|1|nan", true, -6.0f },
        { "chain2|1|-inf", true, -6.0f },
        { "chain2|1|-1e999", true, -6.0f },
        { "chain2|1|-1e40", true, -6.0f },
    };
    for (const auto& c : cases)
    {
        const auto s = masterSettingsFromString (std::string_view (c.text));
        EXPECT_EQ (s.chainOn, c.on) << c.text;
        EXPECT_EQ (s.lufsTarget, c.target) << c.text;
        EXPECT_EQ (s.imager, ImagerSettings()) << c.text;
        EXPECT_EQ (s.blockCount, 0) << c.text;
    }
}

TEST (ChainText, ImagerAndBlockFields)
{
    auto im = masterSettingsFromString (std::string_view ("chain2|0|-14|img:1:3:1:2:0:7")).imager;
    EXPECT_TRUE (im.on);
    // Each value is limited to its range: width 3 becomes 2, amount 2 becomes 1, a delay of 0
    // becomes 1 ms and mode 7 becomes 1.
    EXPECT_EQ (im.width, 2.0f);
    EXPECT_TRUE (im.stereoize);
    EXPECT_EQ (im.stereoizeAmount, 1.0f);
    EXPECT_EQ (im.stereoizeDelayMs, 1.0f);
    EXPECT_EQ (im.stereoizeMode, 1);

    // Wrong part counts are ignored; a later imager field wins.
    const auto s = masterSettingsFromString (std::string_view (
        "chain2|1|-14|img:1:0.5:0:0.5:8|img:1:0.5:0:0.5:8:0:0|img:1:0.25:1:nan:12:-2|img:1:1.5:0:0.5:8:+1"
        "|9:1:1;2|-3:0:|4:1|4:1:1:2|2:1:;;5;;;;;;;;;;;;;;9|x:y:z"));
    EXPECT_EQ (s.imager.width, 1.5f);
    EXPECT_EQ (s.imager.stereoizeMode, 1);
    // Six block fields are given, but "4:1" and "4:1:1:2" do not have exactly three parts and are
    // skipped.
    ASSERT_EQ (s.blockCount, 4);
    // The kind is limited as well: 9 becomes the highest one and -3 becomes 0.
    EXPECT_EQ (s.blocks[0].kind, masterFx);
    EXPECT_TRUE (s.blocks[0].on);
    EXPECT_EQ (s.blocks[0].params[0], 1.0f);
    EXPECT_EQ (s.blocks[0].params[1], 2.0f);
    for (int p = 2; p < 12; ++p)
        EXPECT_EQ (s.blocks[0].params[(size_t) p], 0.0f);
    EXPECT_EQ (s.blocks[1].kind, masterEq);
    EXPECT_FALSE (s.blocks[1].on);
    EXPECT_EQ (s.blocks[1].params, (std::array<float, 12> {}));
    EXPECT_EQ (s.blocks[2].params[2], 5.0f);     // empty values read as 0, surplus dropped
    EXPECT_EQ (s.blocks[2].params[11], 0.0f);
    EXPECT_EQ (s.blocks[3].kind, 0);             // "x" is no number

    // Parameters are stored as read: no clamping, but no NaN or infinity.
    const auto raw = masterSettingsFromString (std::string_view ("chain2|1|-14|0:1:200;nan;inf;1e999;-1e999;+5;.5;1e-3x"));
    EXPECT_EQ (raw.blocks[0].params[0], 200.0f);
    for (int p = 1; p <= 4; ++p)
        EXPECT_EQ (raw.blocks[0].params[(size_t) p], 0.0f) << p;
    EXPECT_EQ (raw.blocks[0].params[5], 5.0f);
    EXPECT_EQ (raw.blocks[0].params[6], 0.5f);
    EXPECT_EQ (raw.blocks[0].params[7], 0.001f);

    // Ten blocks keep the first eight.
    std::string ten = "chain2|1|-14";
    // The first value is the block's own index, so a 7 in the last slot shows that the surplus was
    // cut from the end.
    for (int i = 0; i < 10; ++i)
        ten += "|" + std::to_string (i % 6) + ":1:" + std::to_string (i);
    const auto eight = masterSettingsFromString (std::string_view (ten));
    ASSERT_EQ (eight.blockCount, 8);
    EXPECT_EQ (eight.blocks[7].params[0], 7.0f);
}

TEST (ChainText, RoundTripAndHostileInput)
{
    MasterSettings s;
    s.chainOn = true;
    s.lufsTarget = -16.3f;
    s.imager = { true, 1.37f, true, 0.123456f, 19.99f, 1 };
    const int kinds[][2] = { { 0, 0 }, { 1, 1 }, { 1, 3 }, { 2, 3 }, { 3, 0 }, { 4, 0 }, { 5, 1 }, { 5, 2 } };
    for (int i = 0; i < 8; ++i)
        s.blocks[(size_t) i] = makeMasterBlock (kinds[i][0], kinds[i][1]);
    s.blocks[3].on = false;
    s.blocks[0].params[3] = 1234.5678f;
    s.blocks[6].params[11] = 1.0f / 3.0f;
    s.blockCount = 8;

    const auto text = masterSettingsToText (s);
    const auto back = masterSettingsFromString (std::string_view (text));
    // The texts are compared and not the structs, because writing rounds: 1234.5678 comes back as
    // 1234.57. A second writing must then change nothing.
    EXPECT_EQ (masterSettingsToText (back), text);
    EXPECT_EQ (back.imager.stereoizeMode, 1);
    EXPECT_FALSE (back.blocks[3].on);
    EXPECT_TRUE (back.chainOn);

    // Bars only, one megabyte of a field, a huge block list: defaults or skipped fields.
    const std::string bars (10000, '|');
    // The first field is empty and so not the tag, which leaves the defaults. With the tag in
    // front, the empty fields are skipped one by one.
    EXPECT_EQ (masterSettingsFromString (std::string_view (bars)), MasterSettings());
    const std::string barsTagged = "chain2|1|-14" + bars;
    EXPECT_EQ (masterSettingsFromString (std::string_view (barsTagged)).blockCount, 0);
    std::string big = "chain2|1|-14|0:1:";
    big.append (1 << 20, '9');
    const auto bigRead = masterSettingsFromString (std::string_view (big));
    EXPECT_EQ (bigRead.blockCount, 1);
    EXPECT_EQ (bigRead.blocks[0].params[0], 0.0f);   // beyond float range: no number
    std::string semis = "chain2|1|-14|0:1:";
    semis.append (1 << 20, ';');
    // A million empty values read as zeros, and only the first twelve have a place.
    EXPECT_EQ (masterSettingsFromString (std::string_view (semis)).blocks[0].params, (std::array<float, 12> {}));
}

TEST (ChainText, NewBlockValues)
{
    // For kinds 1, 2 and 5 the sub value lands in the first parameter. Kind 0 ignores it: sub 5
    // still gives 0, since that slot holds the low band's gain.
    struct Case { int kind, sub; std::array<float, 12> p; };
    const Case cases[] = {
        { 0, 5, { 0, 100, 0, 1000, 0.8f, 0, 8000, 0, 0, 0, 0, 0 } },
        { 1, 0, { 0, -18, 2, 20, 150, 0, 0, 0, 0, 0, 0, 0 } },
        { 1, 1, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 1, 2, { 2, -30, 6000, 6, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 1, 3, { 3, -50, 0, 2, 120, 0, 0, 0, 0, 0, 0, 0 } },
        { 2, 0, { 0, 0.4f, 0.5f, 0.5f, 0.5f, 0, 2, 1, 0, 0, 0, 0 } },
        { 2, 1, { 1, 0.3f, 0.5f, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 2, 2, { 2, 0.3f, 3500, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 2, 3, { 3, 0.47f, 0.35f, 0.7f, 1, 0, 0, 0, 0, 0, 0, 0 } },
        { 3, 1, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 4, 0, { 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 5, 0, { 0, 1, 0.15f, 0.55f, 0.35f, 0.12f, 0.45f, 0.2f, 1, 0.35f, 0, 0.62f } },
        { 5, 1, { 1, 0, 0.2f, 0.55f, 0.35f, 0.12f, 0.45f, 0.2f, 1, 0.35f, 1, 0.62f } },
        { 5, 2, { 2, 0, 0.2f, 0.55f, 0.35f, 0.12f, 0.45f, 0.2f, 1, 0.35f, 0, 0.62f } },
    };
    for (const auto& c : cases)
    {
        const auto b = makeMasterBlock (c.kind, c.sub);
        EXPECT_EQ (b.kind, c.kind);
        EXPECT_TRUE (b.on);
        EXPECT_EQ (b.params, c.p) << c.kind << "/" << c.sub;
    }
}

TEST (ChainText, ApplyStoresAndStartUpReads)
{
    // Created before the window and so destroyed after it. The window starts on an empty folder,
    // which is why it must show the defaults.
    TempFolder data (true);
    MainComponent main;
    EXPECT_EQ (main.masterSettings, MasterSettings());

    MasterSettings s;
    s.chainOn = true;
    s.blocks[0] = makeMasterBlock (masterFx, 0);
    s.blocks[1] = makeMasterBlock (masterLimiter, 0);
    s.blockCount = 2;
    main.applyMasterSettings (s);

    // The engine's chain has the settings and the FX state its block needs.
    EXPECT_NE (main.engine.masterChain.fxPublished[0].load(), nullptr);
    EXPECT_EQ (main.engine.masterChain.pendingSettings, s);
    // Still raised, because no process call has taken the settings yet.
    EXPECT_TRUE (main.engine.masterChain.pendingChanged);

    const auto session = data / "session.json";
    const auto text = masterSettingsToString (s);
    // jq checks the file from outside where it is installed; the comparison after it runs in any
    // case.
    if (TestTools::haveTool ("jq"))
        EXPECT_EQ (TestTools::run ({ "jq", "-r", ".masterChain", session.getFullPathName() }).trimEnd(), text);
    EXPECT_EQ (SettingsStore::sessionString ("masterChain"), text);

    // Equal settings leave the file untouched.
    const auto before = session.loadFileAsString();
    const auto stamp = session.getLastModificationTime();
    // Moves the file's time back a minute, so that a rewrite would show even if it fell within the
    // same tick of the file clock.
    session.setLastModificationTime (stamp - juce::RelativeTime::seconds (60));
    main.applyMasterSettings (s);
    EXPECT_EQ (session.loadFileAsString(), before);
    EXPECT_EQ (session.getLastModificationTime(), stamp - juce::RelativeTime::seconds (60));

    // A second instance built after the store reads the session as a new start would, and has to
    // create the FX state on its own.
    MainComponent restarted;
    EXPECT_EQ (restarted.masterSettings, s);
    EXPECT_EQ (restarted.engine.masterChain.pendingSettings, s);
    EXPECT_NE (restarted.engine.masterChain.fxPublished[0].load(), nullptr);
}
