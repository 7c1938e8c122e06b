#include <gtest/gtest.h>

#include "base/JsonRead.h"
#include "clips/ClipEntryKeys.h"
#include "base/JsonReaders.h"

#include <cmath>
#include <limits>

// Every double an entry can hold, against the full 64-bit range and a
// narrow one: values past the range saturate (the range's top has no
// double; 2^63 is one past it), NaN reads as 0, the rest truncate.
TEST (ClipJsonReaders, IntegerReadsSaturate)
{
    constexpr auto top = std::numeric_limits<juce::int64>::max();
    constexpr auto bottom = std::numeric_limits<juce::int64>::min();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* name; juce::var value; juce::int64 full; int narrow; };
    const Case cases[] = {
        { "1e19", 1e19, top, 1000 },
        { "-1e19", -1e19, bottom, -1000 },
        { "9.3e18", 9.3e18, top, 1000 },
        { "-9.3e18", -9.3e18, bottom, -1000 },
        { "2^63", 9223372036854775808.0, top, 1000 },
        { "-2^63 is in range", -9223372036854775808.0, bottom, -1000 },
        { "largest double below 2^63", 9223372036854774784.0, 9223372036854774784LL, 1000 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 0, 0 },
        { "inf", inf, top, 1000 },
        { "-inf", -inf, bottom, -1000 },
        { "truncates toward zero", -2.75, -2, -2 },
        { "text past the range", "99999999999999999999", top, 1000 },
        { "negative text past the range", "-99999999999999999999", bottom, -1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* o = new juce::DynamicObject();
        o->setProperty ("v", c.value);
        const juce::var entry (o);
        EXPECT_EQ (ClipJson::readInt64 (entry, "v", 5, bottom, top), c.full);
        EXPECT_EQ (ClipJson::readInt (entry, "v", 5, -1000, 1000), c.narrow);
    }
}

// The fuzzer's finding: a clip entry with 1e19 in its 64-bit fields.
TEST (ClipJsonReaders, EntryWithHugeNumbersReadsSaturated)
{
    const auto entry = JsonRead::parse (R"({"id":"c1","name":"Big","eqP0on":true,"eqP0slope":1e19,)"
                                        R"("glitchSteps":-1e19,"fadeIn":1e19,"pitch":-1e300,"cropEnd":100000000000000000000})");
    Clip clip;
    MainHelpers::readClipEntryKeys (entry, clip);
    EXPECT_EQ (clip.glitchSteps, std::numeric_limits<juce::int64>::min());
    EXPECT_EQ (clip.fadeIn, std::numeric_limits<int>::max());
    EXPECT_EQ (clip.pitch, -24);
    EXPECT_EQ (clip.cropEnd, std::numeric_limits<int>::max());
    EXPECT_EQ (clip.eqPointSlope[0], 96) << "a slope past the largest reads as the steepest";
}
