/*
 * Pins the scale table's order and checks lookups with indexes inside and outside it.
 */
#include <gtest/gtest.h>
#include "base/ScaleTable.h"

TEST (ScaleTable, OrderNamesAndMasks)
{
    // Bit n stands for n semitones above the root: 0xAB5 sets bits 0, 2, 4, 5, 7, 9 and 11, the
    // major scale.
    const int masks[numScales] = { 0xAB5, 0x6AD, 0x5AB, 0xAD5, 0x6B5, 0x5AD, 0x56B,
                                   0x9AD, 0xAAD, 0x295, 0x4A9, 0x4E9, 0xFFF, 0xFFF };
    for (int i = 0; i < numScales; ++i)
        EXPECT_EQ (scaleTable()[(size_t) i].mask, masks[i]) << i;
    EXPECT_STREQ (scaleNameOf (0), "Major (Ionian)");
    EXPECT_STREQ (scaleNameOf (-3), "Major (Ionian)");
    EXPECT_STREQ (scaleNameOf (13), "Custom");
    EXPECT_STREQ (scaleNameOf (11), "Blues");
}

TEST (ScaleTable, CustomMaskAndClamping)
{
    // Only the low twelve bits count, so 0x2093 becomes 0x093.
    EXPECT_EQ (scaleMaskOf (13, 0x2093), 0x093);
    EXPECT_EQ (scaleMaskOf (14, 0x2093), 0xFFF);
    EXPECT_EQ (scaleMaskOf (-1, 0), 0xAB5);
    EXPECT_FALSE (noteInScale (61, 0, scaleMaskOf (13, 0)));
    EXPECT_TRUE (noteInScale (61, 0, scaleMaskOf (12, 0)));
    EXPECT_TRUE (noteInScale (-5, 0, scaleMaskOf (0, 0)));  // pc 7, fifth
    EXPECT_FALSE (noteInScale (1, 0, scaleMaskOf (0, 0)));
}
