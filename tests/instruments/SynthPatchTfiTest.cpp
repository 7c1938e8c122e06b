/*
 * Tests the 42-byte TFI image of a Mega voice and the table of built-in patches. writeTfi turns
 * settings into bytes and readTfi fills an existing record from them; Python prints the bytes so
 * that the layout is checked apart from the reader. Fields without a place in the image are either
 * reset on reading or left as they were, and the tests fix which is which. The patch tests compare
 * chosen entries and the results for numbers outside the table.
 */
#include "instruments/KeyboardSynth.h"
#include "instruments/SynthPatchFactory.h"
#include "instruments/SynthPatchTfi.h"
#include "instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

TEST (SynthPatchTfi, ImageLayoutReadByPython)
{
    // Starts from the default voice, so the fields not set below, such as d1r and rr, show up in
    // the expected lines with their default values.
    Mega::Settings s = KeyboardSynth::defaultSettings().mega;
    s.algorithm = 5;
    s.feedback = 6;
    for (int i = 0; i < 4; ++i)
    {
        auto& op = s.operators[(size_t) i];
        op.mul = i + 1;      // tells the operators apart
        op.dt = i - 3;       // -3..0
        op.ssg = i == 2 ? 6 : 0;
        op.tl = 10 * i;
        op.ar = 20 + i;
        op.rs = i;
    }
    synthtest::TempFolder t;
    const auto file = t.file ("v.tfi");
    // Two leading bytes for algorithm and feedback, then four blocks of ten: 2 + 4 * 10 = 42.
    const auto image = writeTfi (s);
    ASSERT_TRUE (file.replaceWithData (image.data(), image.size()));

    const auto r = synthtest::python (R"PY(
import sys
b = open(sys.argv[1], 'rb').read()
print(len(b), b[0], b[1])
for k in range(4):
    blk = b[2 + 10 * k: 12 + 10 * k]
    print(' '.join(str(x) for x in blk))
)PY",
                                      { file.getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto lines = juce::StringArray::fromLines (r.output.trim());
    EXPECT_EQ (lines[0], "42 5 6");
    // Blocks hold operators 1, 3, 2, 4: mul dt+3 tl rs ar d1r d2r rr sl ssg
    EXPECT_EQ (lines[1], "1 0 0 0 20 0 0 11 0 0");
    // Operator index 2 comes second in the file. Its dt of -1 is stored as 2, and its ssg of 6 as
    // 13: one less than the shape, with bit 3 set to mark it as on.
    EXPECT_EQ (lines[2], "3 2 20 2 22 0 0 11 0 13");
    EXPECT_EQ (lines[3], "2 1 10 1 21 15 0 11 3 0");
    EXPECT_EQ (lines[4], "4 3 30 3 23 15 0 11 3 0");

    Mega::Settings back = KeyboardSynth::defaultSettings().mega;
    // The image has no place for am and ksl, so these values must be gone after reading. Without
    // them the zero checks below would prove nothing.
    back.operators[0].am = 1;
    back.operators[0].ksl = 7;
    ASSERT_TRUE (readTfi (image, back));
    for (int i = 0; i < 4; ++i)
    {
        const auto& a = s.operators[(size_t) i];
        const auto& b = back.operators[(size_t) i];
        EXPECT_EQ (std::make_tuple (a.ar, a.d1r, a.sl, a.d2r, a.rr, a.tl, a.mul, a.dt, a.rs, a.ssg),
                   std::make_tuple (b.ar, b.d1r, b.sl, b.d2r, b.rr, b.tl, b.mul, b.dt, b.rs, b.ssg)) << i;
        EXPECT_EQ (b.am, 0);
        EXPECT_EQ (b.ksl, 0);
        // Velocity is not stored either: reading sets it from the algorithm, 6 for a carrier and 0
        // for the others.
        EXPECT_EQ (b.vel, Mega::isCarrier (5, i) ? 6 : 0);
    }
}

TEST (SynthPatchTfi, ReadingMasksAndLimits)
{
    std::vector<uint8_t> image (42, 0);
    // Only the low three bits count: 12 & 7 is 4.
    image[0] = 12;            // algorithm 4
    // Blocks start at bytes 2, 12, 22 and 32, and the shape is the last byte, offset 9, of a
    // block.
    image[2 + 9] = 13;        // operator 1: shape 6
    image[12 + 9] = 5;        // operator 3: bit 3 clear, off
    image[2 + 1] = 7;         // operator 1 detune byte 7 reads as +3
    Mega::Settings s;
    // Voices and level are not part of the image, and reading must keep them.
    s.voices = 3;
    s.level = 0.25f;
    ASSERT_TRUE (readTfi (image, s));
    EXPECT_EQ (s.algorithm, 4);
    EXPECT_EQ (s.operators[0].ssg, 6);
    EXPECT_EQ (s.operators[2].ssg, 0);
    EXPECT_EQ (s.operators[0].dt, 3);
    EXPECT_EQ (s.operators[0].vel, 0);
    EXPECT_EQ (s.operators[1].vel, 6);
    EXPECT_EQ (s.operators[2].vel, 0);
    EXPECT_EQ (s.operators[3].vel, 6);
    EXPECT_EQ (s.voices, 3);
    EXPECT_EQ (s.level, 0.25f);
    EXPECT_EQ (writeTfi (s)[2 + 9], 13);

    // With all bits set each field must end at its largest value: the shape gives 7 + 1 = 8, and
    // tl stops at 127.
    std::vector<uint8_t> ff (42, 0xFF);
    Mega::Settings f;
    ASSERT_TRUE (readTfi (ff, f));
    EXPECT_EQ (f.algorithm, 7);
    for (const auto& op : f.operators)
    {
        EXPECT_EQ (op.mul, 15);
        EXPECT_EQ (op.dt, 3);
        EXPECT_EQ (op.tl, 127);
        EXPECT_EQ (op.ssg, 8);
        EXPECT_EQ (op.rr, 15);
        EXPECT_EQ (op.ar, 31);
    }

    Mega::Settings untouched;
    untouched.feedback = 5;
    // Only exactly 42 bytes are accepted, so even two images in a row, 84 bytes, are refused, and
    // the record is not touched.
    for (size_t size : { 0u, 41u, 43u, 84u })
    {
        EXPECT_FALSE (readTfi (std::vector<uint8_t> (size, 3), untouched)) << size;
        EXPECT_TRUE (Mega::sameSettings (untouched, [] { Mega::Settings m; m.feedback = 5; return m; }()));
    }
}

TEST (SynthFactoryPatches, TableValues)
{
    const auto flute = factoryPatch101 (1);
    EXPECT_STREQ (factoryPatchName101 (1), "Flute");
    EXPECT_NEAR (flute.lfoRate, 0.44f, 1e-6);
    EXPECT_NEAR (flute.sawLevel, 0.95f, 1e-6);
    EXPECT_NEAR (flute.cutoff, 0.1f, 1e-6);
    EXPECT_EQ (flute.trigger, 1);

    const auto violin = factoryPatch101 (7);
    EXPECT_STREQ (factoryPatchName101 (7), "Violin");
    EXPECT_EQ (violin.portaMode, 2);
    EXPECT_NEAR (violin.portaTime, 0.3f, 1e-6);

    const auto pad = factoryPatch101 (43);
    EXPECT_STREQ (factoryPatchName101 (43), "Poly Pad");
    EXPECT_EQ (factoryPatchCategory101 (43), 4);
    EXPECT_EQ (pad.voiceMode, 1);
    EXPECT_EQ (pad.voices, 8);
    EXPECT_EQ (pad.unison, 2);

    const auto acid = factoryPatch101 (41);
    EXPECT_EQ (acid.voiceMode, 0);
    EXPECT_EQ (acid.voices, 1);

    // The first 40 entries are one-voice patches, already within the limits, so sanitizing must
    // leave them the same.
    for (int i = 1; i <= 40; ++i)
    {
        const auto p = factoryPatch101 (i);
        EXPECT_EQ (std::make_tuple (p.voiceMode, p.voices, p.unison), std::make_tuple (0, 1, 1)) << i;
        EXPECT_TRUE (Sh101::sameSettings (p, Sh101::sanitizeSettings (p))) << i;
        EXPECT_GE (factoryPatchCategory101 (i), 0);
    }
    EXPECT_STREQ (factoryPatchName101 (45), "Sweep");
    EXPECT_EQ (factoryPatchCategory101 (0), -1);

    // Valid numbers run from 1 to 45. Anything else gives the default record under the name "Init"
    // instead of reading outside the table.
    for (int index : { 0, 46, -1, 1000 })
    {
        EXPECT_TRUE (Sh101::sameSettings (factoryPatch101 (index), KeyboardSynth::defaultSettings().sh101)) << index;
        EXPECT_STREQ (factoryPatchName101 (index), "Init");
    }
    EXPECT_TRUE (Mega::sameSettings (megaInitSettings(), KeyboardSynth::defaultSettings().mega));
}
