/*
 * Checks which note the arp picks at a step, the text form of drawn patterns, and the audio
 * process that replays its input at those pitches. The note tests run arpStepNote over a range of
 * steps. Pattern 7 reads a pattern shared by the whole program, so tests that change it hold a
 * guard that puts it back. The audio tests compare output samples with the untouched input.
 */
#include <gtest/gtest.h>
#include "effects/dsp/AudioArp.h"
#include "EffectTestUtil.h"

#include <vector>

namespace
{
    // The random state starts at 1 on each call, so a run is repeatable; first may be negative to
    // test wrapping.
    std::vector<int> steps (int pattern, int octaves, int count, std::vector<int> notes = { 0, 4, 7 }, int first = 0)
    {
        std::uint32_t state = 1;
        std::vector<int> out;
        for (int s = first; s < first + count; ++s)
            out.push_back (arpStepNote (pattern, octaves, s, &state, notes.data(), (int) notes.size()));
        return out;
    }

    // Restores the shared drawn pattern after a test that changes it.
    struct PatternGuard
    {
        // Saved at construction, so the guard must be declared before the first change to the
        // pattern.
        juce::String saved = arpCustomToString (sharedArpPattern());
        ~PatternGuard() { arpCustomFromString (sharedArpPattern(), saved); }
    };
}

TEST (ArpStepNote, BuiltInPatterns)
{
    using V = std::vector<int>;
    // Two octaves of three notes make a list of six, and the seventh step starts over.
    EXPECT_EQ (steps (0, 2, 7), (V { 0, 4, 7, 12, 16, 19, 0 }));
    // Up and down without repeating the ends: three notes give a cycle of 2 x 3 - 2 = 4 steps.
    EXPECT_EQ (steps (2, 1, 5), (V { 0, 4, 7, 4, 0 }));
    EXPECT_EQ (steps (3, 1, 4), (V { 7, 4, 0, 4 }));
    EXPECT_EQ (steps (4, 3, 4), (V { 0, 12, 24, 0 }));
    EXPECT_EQ (steps (5, 2, 4), (V { 0, 7, 12, 19 }));
    EXPECT_EQ (steps (2, 1, 4, { 3, 8 }), (V { 3, 8, 3, 8 }));
    // With one note that cycle length would be 2 x 1 - 2 = 0, so a single note needs care against
    // a modulo by zero.
    EXPECT_EQ (steps (2, 1, 2, { 5 }), (V { 5, 5 }));
    EXPECT_EQ (steps (0, 1, 1, { 0, 4, 7 }, -1), (V { 0 }));   // a negative step gives the first entry
    EXPECT_EQ (arpStepNote (0, 1, 0, nullptr, nullptr, 0), 0);

    std::uint32_t state = 1;
    const int list[3] = { 0, 4, 7 };
    // From 1 the state becomes 1015568748; shifted right by 16 bits that is 15496, and 15496 % 3
    // is 1, so the note is 4.
    EXPECT_EQ (arpStepNote (6, 1, 0, &state, list, 3), list[15496 % 3]);
    EXPECT_EQ (state, 1664525u + 1013904223u);
}

TEST (ArpStepNote, CustomPatternAndItsText)
{
    PatternGuard guard;
    auto& pattern = sharedArpPattern();
    arpCustomFromString (pattern, "0,4,7,12,7,4,0,-1");
    EXPECT_EQ (arpCustomToString (pattern), "0,4,7,12,7,4,0,-1");
    // One pass is 8 steps and the second pass adds 12: step 1 gives 60 + 4 and step 9 gives 76.
    // The rest returns the plain 60 in both passes.
    EXPECT_EQ (steps (7, 2, 16, { 60 }), (std::vector<int> { 60, 64, 67, 72, 67, 64, 60, 60, 72, 76, 79, 84, 79, 76, 72, 60 }));
    EXPECT_EQ (steps (7, 2, 1, { 60 }, -1), (std::vector<int> { 60 }));   // step -1 wraps to the last (a rest)

    arpCustomFromString (pattern, "3:1, x,-5,20:9");
    EXPECT_EQ (pattern.count.load(), 4);
    // The x reads as 0, -5 is limited to the rest -1, 20 to 12 and the jump 9 to 2. A jump of 0 is
    // not written out.
    EXPECT_EQ (arpCustomToString (pattern), "3:1,0,-1,12:2");
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ (pattern.notes[i].load(), -1);

    arpCustomFromString (pattern, "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1");
    EXPECT_EQ (pattern.count.load(), 16);
    arpCustomFromString (pattern, "");
    EXPECT_EQ (pattern.count.load(), 16);
}

TEST (AudioArp, StepsGateAndPitch)
{
    const double rate = 48000.0;
    AudioArp arp;
    arp.prepare (rate);
    ArpSettings s;
    s.on = true;
    s.pattern = 0;
    s.octaves = 2;
    s.rate = 2;
    s.gate = 0.7f;
    // At 120 bpm a beat is 24000 samples and a step at this rate is 6000, so the buffer holds four
    // steps.
    auto input = EffectTest::sine (2, 6000 * 4, 440.0, rate, 0.5f);
    auto b = input;
    // 6000 is not a multiple of 512, so steps begin inside blocks.
    for (int start = 0; start < b.getNumSamples(); start += 512)
        arp.process (b, start, std::min (512, b.getNumSamples() - start), s, 120.0);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (b.getSample (0, i), input.getSample (0, i)) << i;   // the first 64 samples pass
    // The gate of 0.7 ends a step after 0.7 x 6000 = 4200 samples, and the rest must be exact
    // zeros.
    for (int step = 1; step < 4; ++step)
        for (int i = 4200; i < 6000; ++i)
            ASSERT_EQ (b.getSample (0, step * 6000 + i), 0.0f) << step << " " << i;

    // Step 3 (12 semitones up) replays at double speed: 880 Hz.
    std::vector<float> third;
    // The window ends at 4100, before the gate closes, and skips the first 100 samples of the
    // step.
    for (int i = 3 * 6000 + 100; i < 3 * 6000 + 4100; ++i)
        third.push_back (b.getSample (0, i));
    EXPECT_GT (EffectTest::dftDb (third, 880.0, rate), EffectTest::dftDb (third, 440.0, rate) + 20.0);
}

TEST (AudioArp, SplitIntoBlocksGivesTheSameBitsAndOffLeavesTheAudio)
{
    ArpSettings s;
    s.on = true;
    // Pattern 6 draws random notes, so equal bits also need both instances to draw once per step
    // and not once per call.
    s.pattern = 6;
    s.rate = 3;
    auto input = EffectTest::sine (2, 10000, 330.0, 48000.0, 0.5f);
    AudioArp a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    auto x = input, y = input;
    for (int start : { 0, 4096, 8192 })
        a.process (x, start, std::min (4096, 10000 - start), s, 120.0);
    for (int i = 0; i < 10000; ++i)
        b.process (y, i, 1, s, 120.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ (x.getSample (ch, i), y.getSample (ch, i));

    s.on = false;
    auto z = input;
    // Uses the instance that has just been running, so old state must not leak out once the arp is
    // off.
    a.process (z, 0, 10000, s, 120.0);
    EXPECT_EQ (z.getSample (0, 5000), input.getSample (0, 5000));
}

TEST (ArpStepNote, DamagedPatternTextsStayInRange)
{
    PatternGuard guard;
    auto& pattern = sharedArpPattern();
    // The fixed seed makes a failing text come up again on the next run.
    juce::Random random (99);
    const char alphabet[] = "0123456789,:-+ x";
    for (int round = 0; round < 20000; ++round)
    {
        juce::String text;
        const int length = random.nextInt (80);
        // The - 1 leaves out the terminating zero of the array.
        for (int i = 0; i < length; ++i)
            text += juce::String::charToString ((juce::juce_wchar) alphabet[random.nextInt ((int) sizeof (alphabet) - 1)]);
        arpCustomFromString (pattern, text);
        ASSERT_TRUE (pattern.count.load() >= 1 && pattern.count.load() <= 16) << text;
        for (int i = 0; i < 16; ++i)
        {
            ASSERT_TRUE (pattern.notes[i].load() >= -1 && pattern.notes[i].load() <= 12) << text;
            ASSERT_TRUE (pattern.jumps[i].load() >= -1 && pattern.jumps[i].load() <= 2) << text;
        }
        // What was written must read back unchanged: one pass through the reader settles any text.
        const juce::String again = arpCustomToString (pattern);
        arpCustomFromString (pattern, again);
        ASSERT_EQ (arpCustomToString (pattern), again) << text;
    }
}
