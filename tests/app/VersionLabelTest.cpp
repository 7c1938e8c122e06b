/*
 * Checks versionLabel against a table of inputs, including empty text and a negative part.
 */
#include <gtest/gtest.h>
#include "app/OrvexApplication.h"

TEST (VersionLabel, FormsReleaseAndPreviewLabels)
{
    // After a leading 0, the second number is padded to at least three digits: 5 gives 005.
    struct Case { const char* text; const char* label; };
    const Case cases[] = {
        { "1.1.21", "v1.1.21" }, { "0.5", "v0.005" }, { "2", "v2.0.0" },
        { "0.1234", "v0.1234" }, { "", "v0.000" }, { "0.-3", "v0.000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (versionLabel (c.text), juce::String (c.label)) << c.text;
}
