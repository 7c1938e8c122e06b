/*
 * Runs seeded damaged texts and very large ones through the rack parser; the large ones also go
 * through the clip arp and colour parsers, where simply returning is the check.
 */
#include <gtest/gtest.h>
#include "RackTextFuzz.h"

TEST (RackTextFuzz, DamagedTextsStayFiniteAndClamped)
{
    EXPECT_EQ (RackTextFuzz::run (20260101, 100000), "");
}

TEST (RackTextFuzz, MegabyteTexts)
{
    for (const auto& text : RackTextFuzz::hugeTexts())
    {
        RackSettings r;
        rackFromString (std::string_view (text), r);
        EXPECT_EQ (RackTextFuzz::checkRack (r), "");
        (void) parseClipArps (juce::String (text));
        (void) colorFromString (std::string_view (text));
    }
    RackSettings r;
    rackFromString (std::string_view (RackTextFuzz::hugeTexts()[0]), r);
    EXPECT_FALSE (r.eqOn);
    EXPECT_TRUE (r.eqPoints[3].on);
    EXPECT_EQ (r.glitchSteps, ~0ull);
    // r still holds the all-ones mask here, so the second text has to overwrite it.
    rackFromString (std::string_view (RackTextFuzz::hugeTexts()[1]), r);
    EXPECT_EQ (r.glitchSteps, 0x7FFFFFFFFFFFFFFFull);
}
