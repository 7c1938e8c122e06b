// Cross-check of the FM chip against libgme, which plays the same register
// stream written as a VGM file.
#if ORVEX_HAVE_GME

#include "instruments/FmChipTestSupport.h"
#include "instruments/SynthTestSupport.h"
#include "instruments/VgmWriter.h"

#include <gme/gme.h>
#include <complex>
#include <gtest/gtest.h>

using namespace fmtest;

namespace
{
constexpr double chipRate = FmChip::sampleRate;
constexpr int gmeRate = 96000; // libgme quantises its FM pitch more finely at higher output rates

// The chip side is scaled so that 8192 reads as 1.0, the libgme side so that 32768 does. Levels
// can't be compared directly, only relative to a peak of the same render.
struct Renders
{
    std::vector<float> chip;
    std::vector<float> gme;
};

// Programs the voice, keys it on at 0 and (optionally) off at releaseAt,
// and renders it both on the chip and through libgme.
Renders renderBoth (const Voice& v, double seconds, double releaseAt = -1.0)
{
    // The driver stamps each logged write with its sample count, which only render advances.
    // Programming and key-on are stamped 0 and key-off `first`, so the VGM file carries the same
    // timing as the chip.
    Driver d;
    Renders r;
    d.program (0, v);
    d.keyOn (0);
    const int total = (int) (seconds * chipRate);
    const int first = releaseAt >= 0.0 ? (int) (releaseAt * chipRate) : total;
    d.render (0, first, r.chip);
    if (first < total)
    {
        d.keyOff (0);
        d.render (0, total - first, r.chip);
    }

    std::vector<vgm::Write> writes;
    for (const auto& w : d.log)
        writes.push_back ({ w.port, w.reg, w.value, w.sample });
    const auto image = vgm::image (writes, total, chipRate);

    // If libgme fails to open, start or play, gme stays empty, so callers must check it before
    // measuring.
    Music_Emu* emu = nullptr;
    if (gme_open_data (image.data(), (long) image.size(), &emu, gmeRate) != nullptr || emu == nullptr)
        return r;
    // By default libgme skips silence at the start and ends a track that falls silent. A slow
    // attack or a finished release would then shift or cut the render against the chip's.
    gme_ignore_silence (emu, 1);
    if (gme_start_track (emu, 0) == nullptr)
    {
        const int frames = (int) (seconds * gmeRate);
        std::vector<short> buf ((size_t) frames * 2);
        // gme_play counts 16-bit values, not stereo frames, hence frames * 2. The even indexes are
        // the left channel.
        if (gme_play (emu, frames * 2, buf.data()) == nullptr)
            for (int i = 0; i < frames; ++i)
                r.gme.push_back ((float) buf[(size_t) i * 2] / 32768.0f);
    }
    gme_delete (emu);
    return r;
}

// Algorithm 7 sends all four operators to the output, but the other three keep the default tl of
// 127, so only operator 4 is heard, as a plain sine.
Voice carrier()
{
    Voice v;
    v.algorithm = 7;
    v.op[3].tl = 0;
    return v;
}

double pitchOf (const std::vector<float>& x, double rate)
{
    synthtest::TempFolder t;
    auto wav = t.file ("x.wav");
    EXPECT_TRUE (synthtest::writeFloatWav (wav, { x }, std::round (rate)));
    return synthtest::measureSpectrum (wav, 300.0, 600.0, 440.0, 1, 0.05).peak;
}
} // namespace

TEST (FmChipGme, SamePitch)
{
    const auto r = renderBoth (carrier(), 1.0);
    ASSERT_FALSE (r.gme.empty()) << "libgme did not play the register stream";
    const double ours = pitchOf (r.chip, chipRate);
    const double theirs = pitchOf (r.gme, gmeRate);
    EXPECT_LT (std::fabs (synthtest::cents (ours, 440.13)), 1.0);
    EXPECT_LT (std::fabs (synthtest::cents (ours, theirs)), 1.0) << ours << " vs " << theirs;
}

TEST (FmChipGme, EnvelopeTimesAgree)
{
    enum Kind { attack, decay, release };
    struct Row
    {
        Kind kind;
        int ar, d1r, rr, rs;
        double seconds, releaseAt;
    };
    const Row rows[] = {
        { attack, 12, 0, 15, 0, 1.0, -1.0 },
        { attack, 9, 0, 15, 1, 2.0, -1.0 },
        { decay, 31, 10, 15, 0, 3.0, -1.0 },
        { decay, 31, 7, 15, 2, 3.0, -1.0 },
        { release, 31, 0, 4, 0, 3.5, 0.2 },
        { release, 31, 0, 6, 3, 1.5, 0.2 },
    };
    for (const auto& row : rows)
    {
        Voice v = carrier();
        auto& op = v.op[3];
        op.ar = row.ar;
        op.d1r = row.d1r;
        // sl 15 lets the first decay run past the 40 dB mark. With sl 0 and no second decay the
        // note holds its full level, which gives attack and release rows a steady reference.
        op.sl = row.kind == decay ? 15 : 0;
        op.rr = row.rr;
        op.rs = row.rs;
        const auto r = renderBoth (v, row.seconds, row.releaseAt);
        ASSERT_FALSE (r.gme.empty());

        for (double dB : { 20.0, 40.0 })
        {
            double ours = -1.0, theirs = -1.0;
            // Both windows must span the same time, as results are taken at the window's middle:
            // 256 chip samples and 461 samples at 96000 Hz are each about 4.8 ms.
            const int w1 = 256, w2 = (int) std::lround (256.0 * gmeRate / chipRate);
            if (row.kind == attack)
            {
                const float ref1 = peakOf (r.chip, r.chip.size() - 8000, r.chip.size());
                const float ref2 = peakOf (r.gme, r.gme.size() - 6000, r.gme.size());
                ours = riseTime (r.chip, 0, ref1, dB, chipRate, w1);
                theirs = riseTime (r.gme, 0, ref2, dB, gmeRate, w2);
            }
            else
            {
                // A release is timed from key-off against the peak just before it: at 0.2 s that
                // is sample 10653 on the chip and 19200 in libgme. A key-off before chip sample
                // 4000 would make the unsigned from1 - 4000 wrap around.
                const size_t from1 = row.kind == release ? (size_t) (row.releaseAt * chipRate) : 0;
                const size_t from2 = row.kind == release ? (size_t) (row.releaseAt * gmeRate) : 0;
                const float ref1 = row.kind == release ? peakOf (r.chip, from1 - 4000, from1) : peakOf (r.chip, 0, 2000);
                const float ref2 = row.kind == release ? peakOf (r.gme, from2 - 3000, from2) : peakOf (r.gme, 0, 1500);
                ours = fallTime (r.chip, from1, ref1, dB, chipRate, w1);
                theirs = fallTime (r.gme, from2, ref2, dB, gmeRate, w2);
            }
            ASSERT_GT (ours, 0.0) << "row ar " << row.ar << " d1r " << row.d1r << " rr " << row.rr << " at " << dB;
            ASSERT_GT (theirs, 0.0) << "row ar " << row.ar << " d1r " << row.d1r << " rr " << row.rr << " at " << dB;
            EXPECT_NEAR (ours / theirs, 1.0, 0.1)
                << "kind " << row.kind << " ar " << row.ar << " d1r " << row.d1r << " rr " << row.rr << " rs " << row.rs
                << " at -" << dB << " dB: " << ours << " s vs " << theirs << " s";
        }
    }
}

namespace
{
// Hann-windowed DFT magnitude at one frequency, over the last three quarters.
double magnitudeAt (const std::vector<float>& x, double rate, double f)
{
    std::complex<double> acc = 0.0;
    // Skipping the first quarter leaves out the start of the note. The sum is not normalised, so a
    // result only has meaning next to others from the same render.
    const size_t start = x.size() / 4, n = x.size() - start;
    for (size_t i = start; i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) (i - start) / (double) n);
        acc += (double) x[i] * w * std::polar (1.0, -2.0 * M_PI * f * (double) i / rate);
    }
    return std::abs (acc);
}

// Levels are relative to the strongest harmonic, which cancels the scales of the two renders:
// magnitudes 100, 10 and 1 give 0, -20 and -40 dB. The fixed 440.13 Hz is the default voice's
// pitch, so callers must keep its block and fnum.
std::vector<double> harmonicsDb (const std::vector<float>& x, double rate, int count)
{
    std::vector<double> db;
    for (int h = 1; h <= count; ++h)
        db.push_back (20.0 * std::log10 (magnitudeAt (x, rate, 440.13 * h) + 1e-12));
    const double top = *std::max_element (db.begin(), db.end());
    for (auto& d : db)
        d -= top;
    return db;
}
} // namespace

TEST (FmChipGme, ModulationSpectraAgree)
{
    struct Row
    {
        const char* name;
        int algorithm, feedback;
        int tl[4];
        int mul[4];
    };
    // The feedback rows sound only operator 1, which modulates itself. In the algorithm 4 rows
    // operator 1 modulates operator 2, more strongly the lower its tl. In the last three rows only
    // operator 4 is heard.
    const Row rows[] = {
        { "feedback 1", 7, 1, { 0, 127, 127, 127 }, { 1, 1, 1, 1 } },
        { "feedback 3", 7, 3, { 0, 127, 127, 127 }, { 1, 1, 1, 1 } },
        { "feedback 5", 7, 5, { 0, 127, 127, 127 }, { 1, 1, 1, 1 } },
        { "modulator tl 0", 4, 0, { 0, 0, 127, 127 }, { 1, 1, 1, 1 } },
        { "modulator tl 10", 4, 0, { 10, 0, 127, 127 }, { 1, 1, 1, 1 } },
        { "modulator tl 20", 4, 0, { 20, 0, 127, 127 }, { 1, 1, 1, 1 } },
        { "modulator tl 40", 4, 0, { 40, 0, 127, 127 }, { 1, 1, 1, 1 } },
        { "algorithm 0", 0, 0, { 30, 30, 30, 0 }, { 1, 2, 1, 1 } },
        { "algorithm 1", 1, 0, { 30, 30, 30, 0 }, { 1, 2, 1, 1 } },
        { "algorithm 2", 2, 0, { 30, 30, 30, 0 }, { 1, 2, 1, 1 } },
    };
    for (const auto& row : rows)
    {
        Voice v;
        v.algorithm = row.algorithm;
        v.feedback = row.feedback;
        for (int i = 0; i < 4; ++i)
        {
            v.op[i].tl = row.tl[i];
            v.op[i].mul = row.mul[i];
        }
        const auto r = renderBoth (v, 0.5);
        ASSERT_FALSE (r.gme.empty());
        const auto ours = harmonicsDb (r.chip, chipRate, 5);
        const auto theirs = harmonicsDb (r.gme, gmeRate, 5);
        // A harmonic is skipped only when it is at least 30 dB down in both renders, so one that
        // is missing from a single side still fails.
        for (size_t h = 0; h < ours.size(); ++h)
            if (ours[h] > -30.0 || theirs[h] > -30.0)
                EXPECT_NEAR (ours[h], theirs[h], 2.5) << row.name << " harmonic " << h + 1;
    }
}

TEST (FmChipGme, SsgShapesAgree)
{
    // Bit 3 switches the SSG envelope on and the low three bits pick its shape, so 8 to 15 covers
    // all eight shapes.
    for (int ssg = 8; ssg < 16; ++ssg)
    {
        Voice v = carrier();
        v.op[3].ssg = ssg;
        v.op[3].d1r = 12;
        v.op[3].sl = 15;
        const auto r = renderBoth (v, 1.0);
        ASSERT_FALSE (r.gme.empty());
        // Peak level of 50 ms windows, relative to each render's loudest window.
        auto ours = peakEnvelope (r.chip, (int) (chipRate * 0.05), (int) (chipRate * 0.05));
        auto theirs = peakEnvelope (r.gme, gmeRate / 20, gmeRate / 20);
        const float m1 = *std::max_element (ours.begin(), ours.end());
        const float m2 = *std::max_element (theirs.begin(), theirs.end());
        const size_t n = std::min (ours.size(), theirs.size());
        ASSERT_GE (n, 18u);
        for (size_t i = 0; i < n; ++i)
            EXPECT_NEAR (ours[i] / m1, theirs[i] / m2, 0.08) << "shape register " << ssg << " window " << i;
    }
}

#endif
