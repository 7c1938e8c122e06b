/*
 * Feeds hand-made note lists to findKeyAndScale and checks the pitch class weights, the scale
 * mask, the three best keys and the scale index. The first test covers the results and their
 * limits, the second the weight formula. The third compares keyCorrelation with numpy, run through
 * a generated Python script, for random weights in 12 roots and two modes.
 */
#include <gtest/gtest.h>

#include "clips/AnalysisTestSupport.h"
#include "midi/NoteGrab.h"

using namespace AnalysisTest;

namespace
{
    // One second of velocity-127 notes per listed pitch class (weight 1 each).
    NoteGrab::Result resultOf (const std::vector<std::pair<int, double>>& classes)
    {
        NoteGrab::Result r;
        for (auto [pc, length] : classes)
            r.notes.push_back ({ 0.0, length, 60 + pc, 127 });
        return r;
    }
}

TEST (NoteGrabKeyScale, KeysMasksAndScales)
{
    struct Key
    {
        int root;
        bool minor;
    };
    // A scale of -1 means the notes carry no weight and no key may be reported, -2 that the scale
    // index is left unchecked. With -2 an empty keys list still demands three keys but not which
    // ones.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, double>> classes;
        uint32_t mask;
        std::vector<Key> keys;
        int scale;
    } cases[] = {
        { "C E G", { { 0, 1 }, { 4, 1 }, { 7, 1 } }, 0x91, { { 0, false }, { 4, true }, { 7, false } }, 9 },
        { "C major scale", { { 0, 1 }, { 2, 1 }, { 4, 1 }, { 5, 1 }, { 7, 1 }, { 9, 1 }, { 11, 1 } }, 0xab5,
          { { 0, false }, { 9, true }, { 7, false } }, 0 },
        { "all twelve", { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 }, { 8, 1 }, { 9, 1 }, { 10, 1 }, { 11, 1 } },
          0xfff, { { 0, false }, { 0, true }, { 1, false } }, 0 },
        { "0.08 sets its bit", { { 0, 1 }, { 4, 0.08 } }, 0x11, {}, -2 },
        { "0.0799 does not", { { 0, 1 }, { 4, 0.0799 } }, 0x01, {}, -2 },
        { "one pitch class", { { 9, 2 } }, 1u << 9, {}, -2 },
        { "no notes", {}, 0, {}, -1 },
        { "notes of no length", { { 0, 0.0 }, { 4, 0.0 } }, 0, {}, -1 },
    };
    for (const auto& c : cases)
    {
        // The mask has a bit for each class with at least 0.08 of the strongest weight: C, E and G
        // give 1 + 16 + 128 = 0x91. With twelve equal weights the keys tie, and the expected order
        // is by root, major before minor.
        auto r = resultOf (c.classes);
        NoteGrab::findKeyAndScale (r);
        EXPECT_EQ (r.scaleMask, c.mask) << c.what;
        if (c.scale == -1)
        {
            EXPECT_TRUE (r.keys.empty()) << c.what;
            EXPECT_EQ (r.scaleIndex, -1) << c.what;
            for (double w : r.pitchClassWeights)
                EXPECT_EQ (w, 0.0);
            continue;
        }
        ASSERT_EQ (r.keys.size(), 3u) << c.what;
        for (size_t i = 0; i < c.keys.size(); ++i)
        {
            EXPECT_EQ (r.keys[i].root, c.keys[i].root) << c.what << " key " << i;
            EXPECT_EQ (r.keys[i].minor, c.keys[i].minor) << c.what << " key " << i;
        }
        if (c.scale >= 0)
            EXPECT_EQ (r.scaleIndex, c.scale) << c.what;
        EXPECT_GE (r.keys[0].score, r.keys[1].score);
        EXPECT_GE (r.keys[1].score, r.keys[2].score);
    }
}

TEST (NoteGrabKeyScale, WeightsFollowLengthAndVelocity)
{
    NoteGrab::Result r;
    // Notes 60 and 72 both add to C, and velocity 0 still counts with factor 0.3. Dividing by the
    // largest sum makes C 1.0 and G about 1.326 / 2.6 = 0.51.
    r.notes = { { 0.0, 2.0, 60, 127 }, { 0.0, 2.0, 72, 0 }, { 0.0, 1.0, 67, 127 }, { 1.0, 0.5, 55, 64 } };
    NoteGrab::findKeyAndScale (r);
    // C: 2 * 1 + 2 * 0.3 = 2.6; G: 1 + 0.5 * (64 * 0.7 / 127 + 0.3)
    EXPECT_DOUBLE_EQ (r.pitchClassWeights[0], 1.0);
    EXPECT_DOUBLE_EQ (r.pitchClassWeights[7], (1.0 + 0.5 * (64 * 0.7 / 127.0 + 0.3)) / 2.6);
}

TEST (NoteGrabKeyScale, CorrelationsEqualNumpy)
{
    juce::Random rng (11);
    std::vector<std::array<double, 12>> sets;
    for (int s = 0; s < 6; ++s)
    {
        std::array<double, 12> w {};
        for (auto& v : w)
            v = rng.nextDouble();
        sets.push_back (w);
    }
    // The profiles are typed in again here, so a changed number in NoteGrab would show. np.roll
    // moves the tonic to index t. The script prints 24 values per set, root by root with major
    // first, and the loops below must read them in that order.
    juce::String script = "import numpy as np\n"
                          "maj=np.array([6.35,2.23,3.48,2.33,4.38,4.09,2.52,5.19,2.39,3.66,2.29,2.88])\n"
                          "mnr=np.array([6.33,2.68,3.52,5.38,2.60,3.53,2.54,4.75,3.98,2.69,3.34,3.17])\n"
                          "sets=[";
    for (const auto& w : sets)
    {
        script << "[";
        // Seventeen decimals keep the rounding far below the 1e-12 tolerance.
        for (double v : w)
            script << juce::String (v, 17) << ",";
        script << "],";
    }
    script << "]\n"
              "for w in sets:\n"
              "  for t in range(12):\n"
              "    for p in (maj,mnr):\n"
              "      print(repr(np.corrcoef(np.array(w), np.roll(p,t))[0,1]))\n";
    bool ok = false;
    auto out = python (script, &ok);
    ASSERT_TRUE (ok) << out;
    auto lines = juce::StringArray::fromLines (out.trim());
    ASSERT_EQ (lines.size(), 6 * 24);
    int line = 0;
    for (const auto& w : sets)
        for (int t = 0; t < 12; ++t)
            for (const auto* profile : { &NoteGrab::majorProfile, &NoteGrab::minorProfile })
                EXPECT_NEAR (NoteGrab::keyCorrelation (w.data(), profile->data(), t), lines[line++].getDoubleValue(), 1e-12);

    // A flat side gives 0.
    std::array<double, 12> flat;
    // Without variance the correlation formula would be 0 / 0; the expected result is exactly 0.
    flat.fill (0.3);
    EXPECT_EQ (NoteGrab::keyCorrelation (flat.data(), NoteGrab::majorProfile.data(), 4), 0.0);
}
