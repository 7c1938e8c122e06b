// One FM chip with six keyed channels (algorithm 7, feedback 7, LFO and SSG
// envelopes on), against libgme playing the same register stream.
#include "../tests/instruments/FmChipTestSupport.h"
#include "../tests/instruments/VgmWriter.h"

#include <benchmark/benchmark.h>
#if ORVEX_HAVE_GME
#include <gme/gme.h>
#endif

namespace
{
constexpr int seconds = 2;

// Programs and keys on all six channels, each at its own pitch, with fnum running from 600 to
// 1085. Both benchmarks call it, so they play the same notes.
fmtest::Driver& programmed (fmtest::Driver& d)
{
    for (int ch = 0; ch < 6; ++ch)
    {
        fmtest::Voice v;
        v.algorithm = 7;
        v.feedback = 7;
        v.lfo = 5;
        v.ams = 2;
        v.fms = 5;
        v.fnum = 600 + 97 * ch;
        for (int i = 0; i < 4; ++i)
        {
            v.op[i].tl = 20;
            v.op[i].mul = i + 1;
            v.op[i].am = 1;
            // Spreads the values 8 to 15 over operators and channels: channel 0 gets 8, 11, 14 and
            // 9.
            v.op[i].ssg = 8 + (i * 3 + ch) % 8;
            v.op[i].d1r = 10 + i;
            v.op[i].sl = 15;
        }
        d.program (ch, v);
        d.keyOn (ch);
    }
    return d;
}

void BM_FmChip (benchmark::State& state)
{
    const int samples = (int) (FmChip::sampleRate * seconds);
    for (auto _ : state)
    {
        // A new driver per iteration starts from the same state each time; programming it is part
        // of the measured time.
        fmtest::Driver d;
        programmed (d);
        int sum = 0;
        for (int i = 0; i < samples; ++i)
        {
            d.chip.clock();
            // Summing the outputs gives the compiler a result it has to keep.
            for (int c = 0; c < 6; ++c)
                sum += d.chip.channelOutput (c, 0, 8192);
        }
        benchmark::DoNotOptimize (sum);
    }
    // Reports chip seconds rendered per second of run time: 10 ms per iteration gives 200.
    state.counters["chip_seconds"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_FmChip)->Unit (benchmark::kMillisecond);

#if ORVEX_HAVE_GME
void BM_LibgmeSameStream (benchmark::State& state)
{
    // The driver serves here to log its register writes, which are packed into a VGM image before
    // timing begins.
    fmtest::Driver d;
    programmed (d);
    std::vector<vgm::Write> writes;
    for (const auto& w : d.log)
        writes.push_back ({ w.port, w.reg, w.value, w.sample });
    const auto image = vgm::image (writes, (long long) (FmChip::sampleRate * seconds), FmChip::sampleRate);
    const int rate = 53267;
    // Interleaved stereo: 53267 × 2 seconds × 2 channels. gme_play counts samples across both
    // channels, so it takes the whole size.
    std::vector<short> buf ((size_t) rate * seconds * 2);
    for (auto _ : state)
    {
        Music_Emu* emu = nullptr;
        gme_open_data (image.data(), (long) image.size(), &emu, rate);
        // Set before the track starts, so that silence is neither skipped nor taken as the end.
        gme_ignore_silence (emu, 1);
        gme_start_track (emu, 0);
        gme_play (emu, (int) buf.size(), buf.data());
        benchmark::DoNotOptimize (buf.data());
        gme_delete (emu);
    }
    state.counters["chip_seconds"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_LibgmeSameStream)->Unit (benchmark::kMillisecond);
#endif
} // namespace

BENCHMARK_MAIN();
