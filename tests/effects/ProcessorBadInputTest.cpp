/*
 * Runs one effect chain per sample rate through each buffer shape and sample range with a heavily
 * loaded rack, so whatever state one odd call leaves behind is carried into the next. After each
 * call the samples outside the named range must equal a copy taken beforehand, and the whole
 * buffer must pass allFinite. An ordinary stereo block ends each round, to show that the chain
 * still works.
 */
#include <gtest/gtest.h>
#include "EffectTestUtil.h"
#include "StaticChain.h"

using namespace EffectTest;

namespace
{
    RackSettings everythingOn()
    {
        RackSettings r;
        r.eqOn = true;
        for (auto& p : r.eqPoints)
            p.on = true;
        r.eqPoints[0].slope = 96;
        r.driveOn = true;
        r.driveMode = 5;
        r.color.ampOn = r.color.tapeOn = r.color.exciterOn = r.color.crushOn = true;
        r.color.tapeAge = 1.0f;
        r.color.crushStyle = 4;
        r.compOn = r.deEssOn = r.limitOn = true;
        r.limitGain = 12.0f;
        return r;
    }
}

// Odd rates, buffers and ranges must neither crash nor write outside the
// part of the buffer they name.
TEST (EffectBadInput, RatesBuffersAndRanges)
{
    const auto rack = everythingOn();
    struct Shape { int channels, samples; };
    struct Range { int start, count; };
    const Shape shapes[] = { { 0, 64 }, { 2, 0 }, { 1, 64 }, { 2, 64 }, { 6, 64 } };
    const Range ranges[] = { { 0, 64 }, { -5, 20 }, { 60, 100 }, { 10, 0 }, { 10, -3 }, { 64, 1 }, { -100, 50 } };

    for (double rate : { 0.0, -44100.0, std::nan (""), HUGE_VAL, 1000.0, 8000.0, 384000.0 })
    {
        StaticChain chain;
        chain.prepare (rate);
        // A rate is kept only if it is finite and strictly above 1000: 1000.0 itself becomes
        // 48000, while 8000.0 stays.
        EXPECT_EQ (chain.color.colorProcessor.sampleRate, rate > 1000.0 && std::isfinite (rate) ? rate : 48000.0);
        for (const auto& shape : shapes)
            for (const auto& range : ranges)
            {
                auto b = sine (shape.channels, shape.samples, 440.0, 48000.0, 0.9f);
                const auto before = b;
                chain.process (b, range.start, range.count, rack);
                const int from = std::clamp (range.start, 0, shape.samples);
                // A negative count is taken as zero, so { 10, -3 } names no samples. A start
                // before the buffer still uses up count: { -5, 20 } ends at 15, so only samples 0
                // to 14 may change.
                const int to = std::clamp (range.start + std::max (range.count, 0), 0, shape.samples);
                for (int ch = 0; ch < shape.channels; ++ch)
                    for (int i = 0; i < shape.samples; ++i)
                        if (i < from || i >= to)
                            ASSERT_EQ (b.getSample (ch, i), before.getSample (ch, i))
                                << "rate " << rate << " channels " << shape.channels << " range " << range.start << "+" << range.count;
                ASSERT_TRUE (allFinite (b)) << rate;
            }
        // After all that, a normal block still works.
        auto b = sine (2, 512, 440.0, 48000.0, 0.5f);
        chain.process (b, 0, 512, rack);
        EXPECT_TRUE (allFinite (b));
    }
}
