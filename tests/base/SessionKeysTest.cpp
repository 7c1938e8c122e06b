/*
 * Checks the session keys from two sides: the table's own contents, then what the typed readers
 * return for a "session.json" written straight to disk. A reader is given a key's name and, for
 * some keys, a default; the range comes from the table. Each rewrite of the file has to be noticed
 * by the next read.
 */
#include <gtest/gtest.h>
#include <set>




#include "base/SessionKeys.h"
#include "support/TempFolder.h"

TEST (SessionKeys, TableHoldsEveryKeyOnceWithSaneRanges)
{
    std::set<juce::String> seen;
    for (const auto& k : SessionKeys::table())
    {
        // insert() reports false in "second" for a name already in the set, so a duplicate key
        // fails here.
        EXPECT_TRUE (seen.insert (k.name).second) << k.name;
        if (k.type == SessionKeys::Type::integer || k.type == SessionKeys::Type::number || k.type == SessionKeys::Type::level)
            if (! k.writtenOnly && ! k.computedDefault)
                EXPECT_TRUE (k.absent >= k.minimum && k.absent <= k.maximum) << k.name;
    }
    EXPECT_EQ (SessionKeys::sectionKey (0), "sectionTempo");
    EXPECT_EQ (SessionKeys::sectionKey (34), "sectionPresentation");
    EXPECT_EQ (SessionKeys::sectionKey (35), "section");
    EXPECT_EQ (SessionKeys::sectionKey (-1), "section");
    for (auto* name : { "moduleZone34", "moduleFold0", "zoneSize3", "zoneWidth1", "trackVolume7", "rack6", "mcpKey", "hotkeys", "crops" })
        EXPECT_NE (SessionKeys::find (name), nullptr) << name;
    // Each name is one past the end of its numbered family: "zoneSize3" exists above, "zoneSize4"
    // does not.
    for (auto* name : { "moduleZone35", "zoneSize4", "rack7", "trackVolume8" })
        EXPECT_EQ (SessionKeys::find (name), nullptr) << name;
}

TEST (SessionKeys, DefaultsAndClampsThroughTheAccessors)
{
    // With true, the temporary folder also serves as the data folder in which the readers look for
    // the file.
    TempFolder data (true);
    using namespace SessionKeys;

    // An empty file: every default.
    data.folder.getChildFile ("session.json").replaceWithText ("{}");
    EXPECT_EQ (readInt ("zoneSize0"), 420);
    EXPECT_EQ (readInt ("zoneSize1"), 420);
    EXPECT_EQ (readInt ("zoneSize2"), 300);
    EXPECT_EQ (readInt ("zoneSize3"), 300);
    EXPECT_EQ (readInt (sectionKey (12)), 0);
    EXPECT_EQ (readInt ("moduleZone3"), 4);
    EXPECT_EQ (readInt ("midiTap"), -1);
    EXPECT_EQ (readInt ("midiDrum"), 36);
    EXPECT_EQ (readInt ("concertA"), 440);
    // Here the caller supplies the default, as it does for "metronomeLevel" below.
    EXPECT_EQ (readInt ("rollGrid", 8), 8);
    EXPECT_DOUBLE_EQ (readNumber ("metronomeBpm"), 120.0);
    EXPECT_DOUBLE_EQ (readNumber ("arpGate"), 0.7);
    EXPECT_FLOAT_EQ (readLevel ("beatLevel"), 0.8f);
    EXPECT_FLOAT_EQ (readLevel ("metronomeLevel", 0.6f), 0.6f);
    for (auto* on : { "looperWait", "beatLoop", "rollRecordsArp", "midiDrums", "midiKeys" })
        EXPECT_TRUE (readBool (on)) << on;
    EXPECT_FALSE (readBool ("tooltipsOn"));

    // Stored values are clamped to the key's range.
    data.folder.getChildFile ("session.json").replaceWithText (
        R"({"metronomeBpm":500,"meterBeats":0,"zoneSize2":50000,"midiTap":-7,"masterVolume":3,"looperWait":false,"concertA":"445"})");
    EXPECT_DOUBLE_EQ (readNumber ("metronomeBpm"), 300.0);
    EXPECT_EQ (readInt ("meterBeats"), 1);
    EXPECT_EQ (readInt ("zoneSize2"), 4000);
    // The stored -7 is raised to the minimum, -1, which is also this key's default.
    EXPECT_EQ (readInt ("midiTap"), -1);
    EXPECT_FLOAT_EQ (readLevel ("masterVolume"), 1.9953f);
    EXPECT_FALSE (readBool ("looperWait"));
    // The file holds "445" as text; it is converted to a number before the range applies.
    EXPECT_EQ (readInt ("concertA"), 445);

    data.folder.getChildFile ("session.json").replaceWithText (R"({"metronomeBpm":"90"})");
    EXPECT_DOUBLE_EQ (readNumber ("metronomeBpm"), 90.0);
}
