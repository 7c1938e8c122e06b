/*
 * Checks the FM chip by playing single notes and measuring the sound. Sound tests fill in a Voice,
 * let renderNote program channel 0 and key it on and optionally off, then measure pitch,
 * harmonics, envelope times or level changes in the samples. The last three tests work on the
 * registers and the output read directly, to check clipping, refused writes and the order of
 * frequency writes. Pitches are given in cents against a440, the pitch of the default Voice, so
 * changing its block or fnum shifts them.
 */
#include "instruments/FmChipTestSupport.h"
#include "instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

using namespace fmtest;

namespace
{
constexpr double chipRate = FmChip::sampleRate;
// This is fnum * 2^(block - 1) * rate / 2^20: 1083 * 8 = 8664, which at about 53267 Hz gives
// 440.13 Hz.
constexpr double a440 = 1083.0 * 8.0 * FmChip::sampleRate / 1048576.0; // fnum 1083, block 4

Voice pureCarrier()
{
    Voice v;
    v.algorithm = 7;
    v.op[3].tl = 0;
    return v;
}

// A negative releaseAt holds the note to the end. Otherwise key-off falls at sample (int)
// (releaseAt * chipRate), and a test that times the release must compute the same index.
std::vector<float> renderNote (const Voice& v, double seconds, double releaseAt = -1.0)
{
    Driver d;
    d.program (0, v);
    d.keyOn (0);
    std::vector<float> out;
    const int total = (int) (seconds * chipRate);
    if (releaseAt >= 0.0)
    {
        const int first = (int) (releaseAt * chipRate);
        d.render (0, first, out);
        d.keyOff (0);
        d.render (0, total - first, out);
    }
    else
    {
        d.render (0, total, out);
    }
    return out;
}

synthtest::Spectrum spectrumOf (const std::vector<float>& x, int harmonics)
{
    synthtest::TempFolder t;
    auto wav = t.file ("chip.wav");
    EXPECT_TRUE (synthtest::writeFloatWav (wav, { x }, std::round (chipRate)));
    return synthtest::measureSpectrum (wav, 300.0, 600.0, a440, harmonics);
}
} // namespace

TEST (FmChip, PureCarrierPitchAndPurity)
{
    const auto x = renderNote (pureCarrier(), 1.0);
    EXPECT_NEAR (peakOf (x, 1000, x.size()), 1.0f, 0.01f);
    const auto s = spectrumOf (x, 5);
    ASSERT_TRUE (s.ok);
    EXPECT_NEAR (a440, 440.13, 0.01);
    EXPECT_LT (std::fabs (synthtest::cents (s.peak, a440)), 1.0);
    for (int h = 2; h <= 5; ++h)
        EXPECT_LT (s.harmonicDb[(size_t) h - 1], -40.0) << "harmonic " << h;
}

TEST (FmChip, AlgorithmsSoundOnlyTheirCarriers)
{
    // Operators 1..4 at multiples 1..4: a silent modulator leaves each carrier
    // a pure sine at its own multiple.
    const std::vector<std::vector<int>> carriers = { { 4 }, { 4 }, { 4 }, { 4 }, { 2, 4 }, { 2, 3, 4 }, { 2, 3, 4 }, { 1, 2, 3, 4 } };
    for (int alg = 0; alg < 8; ++alg)
    {
        Voice v;
        v.algorithm = alg;
        for (int i = 0; i < 4; ++i)
        {
            v.op[i].mul = i + 1;
            v.op[i].tl = 127;
        }
        for (int c : carriers[(size_t) alg])
            v.op[c - 1].tl = 0;
        const auto s = spectrumOf (renderNote (v, 0.5), 4);
        ASSERT_TRUE (s.ok);
        // With algorithm 5, for example, multiples 2, 3 and 4 must be strong, while multiple 1
        // belongs to the silent modulator and must stay below -40 dB.
        for (int h = 1; h <= 4; ++h)
        {
            const bool carrier = std::find (carriers[(size_t) alg].begin(), carriers[(size_t) alg].end(), h)
                                 != carriers[(size_t) alg].end();
            if (carrier)
                EXPECT_GT (s.harmonicDb[(size_t) h - 1], -3.0) << "algorithm " << alg << " multiple " << h;
            else
                EXPECT_LT (s.harmonicDb[(size_t) h - 1], -40.0) << "algorithm " << alg << " multiple " << h;
        }
    }
}

TEST (FmChip, FeedbackRaisesTheSecondHarmonic)
{
    // Only operator 1 is audible, the one that feedback acts on. The low start value lets feedback
    // 0 pass; after it, each step must add more than 1 dB.
    double previous = -1000.0;
    for (int fb = 0; fb <= 4; ++fb)
    {
        Voice v;
        v.algorithm = 7;
        v.feedback = fb;
        v.op[0].tl = 0;
        const auto s = spectrumOf (renderNote (v, 0.5), 2);
        ASSERT_TRUE (s.ok);
        EXPECT_GT (s.harmonicDb[1], previous + 1.0) << "feedback " << fb;
        previous = s.harmonicDb[1];
    }
}

TEST (FmChip, ReleaseTimeHalvesWithEachReleaseStep)
{
    // The release rate is a 4-bit value; the chip extends it to the 5-bit rate
    // 2r+1, so each step of it is four steps of the 6-bit rate, which doubles
    // the envelope speed.
    std::vector<double> times;
    for (int rr = 3; rr <= 9; ++rr)
    {
        Voice v = pureCarrier();
        v.op[3].rr = rr;
        // Slower releases get longer renders, 8.55 s at rr 3 and 0.675 s at rr 9. If the level
        // never fell 40 dB, fallTime would return -1.
        const double seconds = 0.55 + 8.0 / std::pow (2.0, rr - 3);
        const auto x = renderNote (v, seconds, 0.05);
        const size_t off = (size_t) (0.05 * chipRate);
        const double t = fallTime (x, off, peakOf (x, off - 2000, off), 40.0, chipRate);
        ASSERT_GT (t, 0.0) << "rr " << rr;
        times.push_back (t);
    }
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_NEAR (times[i - 1] / times[i], 2.0, 0.2) << "rr " << (3 + i);
}

TEST (FmChip, RateScalingFollowsTheKeyCode)
{
    auto decayTime = [] (int block, int fnum) {
        Voice v = pureCarrier();
        v.block = block;
        v.fnum = fnum;
        v.op[3].rs = 3;
        v.op[3].d1r = 8;
        v.op[3].sl = 15;
        const auto x = renderNote (v, 8.0);
        return fallTime (x, 0, peakOf (x, 0, 2000), 40.0, chipRate, 1024);
    };
    // The two notes have key codes 19 and 11. At rs 3 the whole key code is added to the 6-bit
    // rate, so the rates differ by 8 steps. Four steps double the speed, which makes the lower
    // note 2 * 2 = 4 times slower.
    const double note72 = decayTime (4, 1287);
    const double note48 = decayTime (2, 1287);
    ASSERT_GT (note72, 0.0);
    ASSERT_GT (note48, 0.0);
    EXPECT_NEAR (note48 / note72, 4.0, 0.2);
}

// The code is block * 4 plus two bits derived from fnum: block 4 with fnum 1083 gives 16 + 2 = 18.
// The pair 0x37F and 0x380 pins the edge where those bits go from 0 to 1.
TEST (FmChip, KeyCodeTable)
{
    struct Case { int block, fnum, code; };
    for (const Case c : { Case { 0, 0, 0 }, Case { 4, 1083, 18 }, Case { 4, 1287, 19 }, Case { 2, 1287, 11 },
                          Case { 3, 0x380, 13 }, Case { 3, 0x37F, 12 }, Case { 7, 2047, 31 } })
        EXPECT_EQ (FmChip::keyCode (c.block, c.fnum), c.code) << c.block << "/" << c.fnum;
}

namespace
{
// Pitch of windows by zero crossings, in cents against a440.
std::vector<double> windowPitches (const std::vector<float>& x, int window)
{
    std::vector<double> out;
    // A window that ends exactly at the end of x is left out, so 20000 samples with a window of
    // 10000 give one entry, not two.
    for (size_t start = 0; start + (size_t) window < x.size(); start += (size_t) window)
    {
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = start + 1; i < start + (size_t) window; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                // Linear interpolation places the crossing between two samples: going from -0.25
                // to 0.75 it lies 0.25 of a sample after i - 1. The divisor can't be 0, because
                // x[i - 1] is negative and x[i] is not.
                const double pos = (double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
                if (first < 0)
                    first = pos;
                else
                    ++crossings;
                last = pos;
            }
        // The first crossing only marks the start, so crossings counts the whole cycles between
        // first and last. A window with fewer than two crossings adds no entry.
        if (crossings > 0)
            out.push_back (synthtest::cents (crossings * chipRate / (last - first), a440));
    }
    return out;
}

double spreadOf (const std::vector<double>& v)
{
    return *std::max_element (v.begin(), v.end()) - *std::min_element (v.begin(), v.end());
}
} // namespace

TEST (FmChip, LfoGivesVibratoAndTremolo)
{
    auto render = [] (int fms, int am, int ams) {
        Voice v = pureCarrier();
        v.lfo = 3;
        v.fms = fms;
        v.ams = ams;
        v.op[3].am = am;
        return renderNote (v, 1.0);
    };
    const auto vib = windowPitches (render (7, 0, 0), 1200);
    const auto still = windowPitches (render (0, 0, 0), 1200);
    EXPECT_GT (spreadOf (vib), 80.0);
    EXPECT_LT (spreadOf (still), 3.0);

    auto levelSpreadDb = [] (const std::vector<float>& x) {
        auto env = peakEnvelope (x, 1200, 600);
        env.erase (env.begin(), env.begin() + 2);
        const auto [lo, hi] = std::minmax_element (env.begin(), env.end());
        return 20.0 * std::log10 (*hi / std::max (*lo, 1e-6f));
    };
    // Tremolo needs both the operator's am bit and the channel's ams depth. The two checks below
    // clear one of them each, with the LFO still running.
    EXPECT_GT (levelSpreadDb (render (0, 1, 3)), 8.0);
    EXPECT_LT (levelSpreadDb (render (0, 0, 3)), 0.5);
    EXPECT_LT (levelSpreadDb (render (0, 1, 0)), 0.5);
}

TEST (FmChip, SsgEnvelopeRepeatsOrHolds)
{
    auto render = [] (int ssg) {
        Voice v = pureCarrier();
        v.op[3].ssg = ssg;
        v.op[3].d1r = 12;
        v.op[3].sl = 15;
        return renderNote (v, 2.0);
    };
    auto rises = [] (const std::vector<float>& x) {
        const auto env = peakEnvelope (x, 256, 256);
        int count = 0;
        // A restart shows as a window over 4 times louder than the one before it. The 0.1 floor
        // ignores big ratios between near-silent windows, and starting at the second window leaves
        // out the key-on.
        for (size_t i = 1; i < env.size(); ++i)
            if (env[i] > env[i - 1] * 4.0f && env[i] > 0.1f)
                ++count;
        return count;
    };
    const auto repeat = render (8);
    const auto once = render (9);
    EXPECT_GE (rises (repeat), 4);
    EXPECT_EQ (rises (once), 0);
    // Shape 9 falls once and stays silent; shape 8 is loud again near the end.
    EXPECT_LT (peakOf (once, once.size() - 20000, once.size()), 0.001f);
    EXPECT_GT (peakOf (repeat, repeat.size() - 20000, repeat.size()), 0.5f);

    // The holding shapes end loud or silent.
    for (auto [ssg, loud] : { std::pair { 9, false }, std::pair { 11, true }, std::pair { 13, true }, std::pair { 15, false } })
    {
        const auto x = render (ssg);
        const float end = peakOf (x, x.size() - 20000, x.size());
        if (loud)
            EXPECT_GT (end, 0.9f) << ssg;
        else
            EXPECT_LT (end, 0.001f) << ssg;
    }
}

TEST (FmChip, OutputReadShiftsClipsAndGates)
{
    Driver d;
    Voice v = pureCarrier();
    d.program (0, v);
    d.keyOn (0);
    std::vector<float> ignore;
    int maxClean = 0, maxGritty = 0, minGritty = 0, maxClipped = 0;
    for (int i = 0; i < 2000; ++i)
    {
        d.chip.clock();
        // The read takes a channel, a right shift and a clip limit. 8180 >> 5 is 255 and -8180 >>
        // 5 is -256, since the shift rounds down, so the limit of 256 cuts nothing while the limit
        // of 100 does.
        maxClean = std::max (maxClean, d.chip.channelOutput (0, 0, 8192));
        maxGritty = std::max (maxGritty, d.chip.channelOutput (0, 5, 256));
        minGritty = std::min (minGritty, d.chip.channelOutput (0, 5, 256));
        maxClipped = std::max (maxClipped, d.chip.channelOutput (0, 0, 100));
        EXPECT_EQ (d.chip.channelOutput (1, 0, 8192), 0);
    }
    EXPECT_GE (maxClean, 8180);
    EXPECT_LE (maxClean, 8191);
    EXPECT_EQ (maxGritty, 255);
    EXPECT_EQ (minGritty, -256);
    EXPECT_EQ (maxClipped, 100);

    d.reg (0, 0xB4, 0x40); // right output only: the read is gated by L
    d.chip.clock();
    EXPECT_EQ (d.chip.channelOutput (0, 0, 8192), 0);
}

TEST (FmChip, InvalidWritesAreIgnored)
{
    // Even ports latch a register address and odd ports write its data. The chip is used without
    // Driver here because Driver::reg drops the result of write.
    FmChip chip;
    EXPECT_FALSE (chip.write (4, 0x22));
    EXPECT_FALSE (chip.write (-1, 0x22));
    // This check must come before the first accepted address; the refused writes above have
    // latched nothing.
    EXPECT_FALSE (chip.write (1, 0x10)); // data without an address
    ASSERT_TRUE (chip.write (0, 0x33));  // channel index 3 does not exist
    EXPECT_FALSE (chip.write (1, 0x01));
    ASSERT_TRUE (chip.write (2, 0x22));  // globals live on port 0 only
    EXPECT_FALSE (chip.write (3, 0x08));
    ASSERT_TRUE (chip.write (0, 0x28));
    EXPECT_TRUE (chip.write (1, 0xF3)); // key-on code 3 names no channel
    for (int i = 0; i < 100; ++i)
        chip.clock();
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (chip.channelOutput (c, 0, 8192), 0);
}

TEST (FmChip, FrequencyHighByteWaitsForTheLowByte)
{
    Driver d;
    Voice v = pureCarrier();
    d.program (0, v);
    d.keyOn (0);
    std::vector<float> before;
    d.render (0, 20000, before);
    // The low byte written below equals the old one, so that write changes the pitch only by
    // bringing the held block into effect. Driver::program writes 0xA4 before 0xA0 for the same
    // reason.
    d.reg (0, 0xA4, (5 << 3) | (1083 >> 8)); // an octave up, but not applied yet
    std::vector<float> held;
    d.render (0, 20000, held);
    d.reg (0, 0xA0, 1083 & 0xFF);
    std::vector<float> after;
    d.render (0, 20000, after);
    const auto p1 = windowPitches (held, 10000);
    const auto p2 = windowPitches (after, 10000);
    ASSERT_FALSE (p1.empty());
    ASSERT_FALSE (p2.empty());
    EXPECT_NEAR (p1[0], 0.0, 2.0);
    EXPECT_NEAR (p2[0], 1200.0, 2.0);
}
