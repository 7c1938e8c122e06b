/*
 * Runs the drive, crusher and colour units on short generated buffers, which they change in place,
 * and checks the result. Fixed arithmetic such as wave shapes, crushed levels and dry mixes is
 * compared with worked numbers; filters, delays and offsets are measured by RMS, correlation or
 * mean. The units keep state between blocks, so a fresh one is built where leftovers would spoil a
 * comparison. DriveProcessor, ColorProcessor and ColorDevice need prepare before process, while
 * Crusher takes the sample rate with each call.
 */
#include <gtest/gtest.h>
#include "EffectTestUtil.h"
#include "effects/dsp/ColorProcessor.h"

#include <numeric>
#include <set>

using namespace EffectTest;

namespace
{
    double rms (const juce::AudioBuffer<float>& b, int ch, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
        return std::sqrt (sum / (to - from));
    }

    // Takes a plain function pointer, so only lambdas without captures fit. A value known at run
    // time is set on the returned copy, as the tape case does with its age.
    ColorSettings only (void (*edit) (ColorSettings&))
    {
        ColorSettings s;
        edit (s);
        return s;
    }
}

TEST (DriveProcessor, WaveShapes)
{
    struct Row { int wave; float x, gain, y; };
    // Wave 2 folds: -0.5 * 3 + 1 = -0.5 wraps to 3.5 in a period of 4, and 3 - 3.5 gives -0.5.
    // Wave 4 clips: 0.5 * 19 = 9.5 becomes 1, while -0.02 * 19 = -0.38 passes through. Wave 9
    // clamps 17.1 to 1 before it rounds, so 3 / 2.83 = 1.06 ends above full scale.
    const Row rows[] = {
        { 0, 0.5f, 1.0f, std::tanh (0.5f) },
        { 1, 0.5f, 3.0f, std::sin (1.5f) },
        { 2, 0.5f, 3.0f, 0.5f },            // fold: r = 2.5 -> 3 - 2.5
        { 2, -0.5f, 3.0f, -0.5f },
        { 3, 0.5f, 3.0f, -0.5f },           // wrap: r = 0.5 -> -0.5
        { 4, 0.5f, 19.0f, 1.0f },
        { 4, -0.02f, 19.0f, -0.38f },
        { 5, -1.0f, 1.0f, std::tanh (-0.55f) / 0.8f },
        { 6, -10.0f, 1.0f, -0.75f },
        { 6, 0.2f, 1.0f, 1.0f - std::exp (-0.6f) },
        { 7, -1.0f, 1.0f, 0.25f * std::tanh (-1.0f) },
        { 8, 0.0f, 1.0f, -0.6f },
        { 9, 0.3f, 1.0f, std::round (512.0f * 0.3f) / 512.0f },   // steps of 1/512 at amount 0
        { 9, 0.9f, 19.0f, std::round (std::pow (2.0f, 1.5f)) / std::pow (2.0f, 1.5f) },  // clamp, 2.83 levels
        { 10, 1.0f, 1.0f, 1.2f / 1.8f },
        { 14, 1.0f, 1.0f, 1.2f / 1.8f },    // above 10 reads as 10
    };
    for (const auto& r : rows)
        EXPECT_NEAR (DriveProcessor::shapeSample (r.wave, r.x, r.gain), r.y, 1e-5f) << "wave " << r.wave << " x " << r.x;
}

TEST (DriveProcessor, FilterCornerSitsWhereTheKnobSays)
{
    struct Row { float filter; double hz; };
    for (const auto& row : { Row { 0.0f, 180.0 }, Row { 0.5f, 1800.0 } })
    {
        DriveProcessor drive;
        drive.prepare (48000.0);
        DriveSettings s;
        s.driveOn = true;
        s.driveAmount = 0.0f;
        s.driveMix = 1.0f;
        s.driveMode = 0;
        s.driveWave = 0;
        s.driveFilter = row.filter;
        // At 0.001 tanh is practically a straight line (it is off by about 3e-10), so the loss of
        // 3 dB comes from the filter and not from the shaper.
        auto b = sine (2, 48000, row.hz, 48000.0, 0.001f);
        // Taken before process overwrites the buffer. The second half skips the filter's settling
        // and holds whole cycles: 90 at 180 Hz, 900 at 1800 Hz.
        const double in = rms (b, 0, 24000, 48000);
        drive.process (b, 0, 48000, s);
        EXPECT_NEAR (20.0 * std::log10 (rms (b, 0, 24000, 48000) / in), -3.0, 0.1) << row.hz;
        EXPECT_NEAR (20.0 * std::log10 (rms (b, 1, 24000, 48000) / in), -3.0, 0.1) << row.hz;
    }
}

TEST (DriveProcessor, MixChannelsAndBadInput)
{
    DriveProcessor drive;
    drive.prepare (0.0);
    EXPECT_EQ (drive.sampleRate, 48000.0);
    DriveSettings s;
    s.driveMix = 0.0f;
    const auto input = sine (4, 256, 300.0, 48000.0, 0.5f);
    auto b = input;
    drive.process (b, 0, 256, s);
    EXPECT_TRUE (sameBits (b, input));  // mix 0: x * 1 + 0 * w

    s.driveMix = 1.0f;
    s.driveAmount = 1.0f;
    s.driveMode = 7;
    s.driveFilter = std::nanf ("");
    b = input;
    b.setSample (0, 10, std::nanf (""));
    // This output is checked only on the two untouched channels. The next block has clean samples
    // but the same NaN knob and must be finite, so a NaN may not stay in the filter state.
    drive.process (b, 0, 256, s);
    for (int ch : { 2, 3 })
        EXPECT_EQ (0, std::memcmp (b.getReadPointer (ch), input.getReadPointer (ch), 256 * sizeof (float)));
    b = input;
    drive.process (b, 0, 256, s);
    EXPECT_TRUE (allFinite (b));
}

TEST (Crusher, BitsRatesAndStyles)
{
    {   // Bits 0 is one bit: only five values survive.
        Crusher c;
        auto b = sine (2, 4800, 100.0, 48000.0, 1.0f);
        c.process (b, 0, 4800, 0, 0, 0.0f, 0.0f, 0.7f, 1.0f, 48000.0);
        std::set<float> values (b.getReadPointer (0), b.getReadPointer (0) + 4800);
        // One bit means steps of 0.5: 0.6 * 2 = 1.2 rounds to 1 and gives 0.5, while 0.8 * 2 = 1.6
        // rounds to 2 and gives 1. The set counts -0 and 0 as one value.
        EXPECT_EQ (values, (std::set<float> { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f }));
    }
    {   // Rate 1 holds each taken sample for 64 samples.
        Crusher c;
        auto b = sine (1, 4096, 50.0, 48000.0, 0.9f);
        c.process (b, 0, 4096, 0, 0, 1.0f, 1.0f, 0.7f, 1.0f, 48000.0);
        // (dry + 1 * (held - dry) may differ from held in the last bit.)
        int changes = 0;
        for (int i = 1; i < 4096; ++i)
        {
            const float step = std::abs (b.getSample (0, i) - b.getSample (0, i - 1));
            if (i % 64 != 0)
                EXPECT_LT (step, 1e-6f) << i;
            else if (step > 1e-4f)
                ++changes;
        }
        // The loop meets 63 boundaries, 64 to 4032. More than 50 real jumps prove that the held
        // value moves on, with room for neighbours near a peak that are almost equal.
        EXPECT_GT (changes, 50);
    }
    {   // Dirty floors, but its DC blocker leaves no lasting offset.
        Crusher c;
        auto b = sine (2, 96000, 441.0, 48000.0, 0.5f);
        c.process (b, 0, 96000, 2, 0, 0.0f, 0.0f, 0.7f, 1.0f, 48000.0);
        // Flooring to steps of 0.5 turns this sine into 0 for its upper half and -0.5 for its
        // lower, a mean near -0.25 that the blocker must remove. The first second lets it settle;
        // the next holds 441 whole cycles, so the sine itself adds no mean.
        const auto second = channel (b, 0, 48000, 96000);
        EXPECT_NEAR (std::accumulate (second.begin(), second.end(), 0.0) / 48000.0, 0.0, 1e-3);
    }
    {   // Bit Flip at 16 bits flips only the lowest bit; mix 0 is dry.
        Crusher c;
        juce::AudioBuffer<float> b (1, 1);
        b.setSample (0, 0, 0.5f);
        c.process (b, 0, 1, 5, 0, 1.0f, 0.0f, 0.7f, 1.0f, 48000.0);
        // 0.5 is 16384 in 16-bit terms, and the flip makes it 16385. That lands exactly on step
        // 32770 of 65536, so the rounding afterwards keeps it.
        const float expected = std::round (65536.0f * (float) (16384 ^ 1) / 32768.0f) / 65536.0f;
        EXPECT_FLOAT_EQ (b.getSample (0, 0), expected);
        auto dry = sine (2, 64, 1000.0, 48000.0, 0.7f);
        auto copy = dry;
        c.process (copy, 0, 64, 3, 2, 0.0f, 0.0f, 0.2f, 0.0f, 48000.0);
        EXPECT_TRUE (sameBits (copy, dry));
    }
}

TEST (ColorProcessor, AmpTapeExciterBehaviour)
{
    {   // Amp level -100 dB silences the wet part: only the dry quarter mix remains.
        ColorProcessor color;
        color.prepare (48000.0);
        // Mix 0.25 leaves 0.75 of the dry signal. The comparison is exact, so -100 dB has to act
        // as a gain of zero and not as 1e-5.
        const auto s = only ([] (ColorSettings& c) { c.ampOn = true; c.ampLevel = -100.0f; c.ampMix = 0.25f; });
        const auto input = sine (2, 1024, 440.0, 48000.0, 0.8f);
        auto b = input;
        color.process (b, 0, 1024, s);
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (b.getSample (0, i), input.getSample (0, i) * 0.75f) << i;
    }
    {   // Tape with age 0 is not delayed; with age 1 it is.
        for (float age : { 0.0f, 1.0f })
        {
            ColorProcessor color;
            color.prepare (48000.0);
            const auto s = only ([] (ColorSettings& c) { c.tapeOn = true; c.tapeDrive = 0.0f; });
            auto settings = s;
            settings.tapeAge = age;
            juce::Random random (7);
            juce::AudioBuffer<float> input (1, 8192);
            for (int i = 0; i < 8192; ++i)
                input.setSample (0, i, 0.2f * (random.nextFloat() - 0.5f));
            auto b = input;
            color.process (b, 0, 8192, settings);
            int bestLag = -99;
            double best = -1.0;
            // The lag with the largest product sum is the delay. Noise has one clear match, where
            // a sine would match again each cycle. With i from 200 to 7999, i + lag stays between
            // 192 and 8099, inside the buffer.
            for (int lag = -8; lag <= 100; ++lag)
            {
                double sum = 0.0;
                for (int i = 200; i < 8000; ++i)
                    sum += (double) input.getSample (0, i) * b.getSample (0, i + lag);
                if (sum > best)
                {
                    best = sum;
                    bestLag = lag;
                }
            }
            if (age == 0.0f)
                EXPECT_EQ (bestLag, 0);
            else
                EXPECT_GE (bestLag, 2);
        }
    }
    {   // The exciter on digital silence stays silent.
        ColorProcessor color;
        color.prepare (44100.0);
        auto b = juce::AudioBuffer<float> (2, 512);
        b.clear();
        color.process (b, 0, 512, only ([] (ColorSettings& c) { c.exciterOn = true; c.exciterAmount = 1.0f; }));
        EXPECT_EQ (peak (b, 0, 0, 512), 0.0f);
        EXPECT_EQ (peak (b, 1, 0, 512), 0.0f);
    }
}

TEST (ColorProcessor, PreparationChannelsAndBadInput)
{
    const auto all = only ([] (ColorSettings& c) { c.ampOn = c.tapeOn = c.exciterOn = c.crushOn = true; });
    const auto input = sine (4, 512, 440.0, 48000.0, 0.5f);
    {
        ColorProcessor never;
        auto b = input;
        never.process (b, 0, 512, all);
        EXPECT_TRUE (sameBits (b, input));
    }
    ColorProcessor color;
    color.prepare (44100.0);
    // Both delay lengths fit 4 ms rounded up: 176.4 samples become 177 at 44100 Hz, and 48000 Hz
    // gives 192.
    EXPECT_EQ (color.tapeDelayLength, 177);
    color.prepare (500.0);
    EXPECT_EQ (color.sampleRate, 48000.0);
    EXPECT_EQ (color.tapeDelayLength, 192);

    auto b = input;
    color.process (b, 0, 512, all);
    for (int ch : { 2, 3 })
        EXPECT_EQ (0, std::memcmp (b.getReadPointer (ch), input.getReadPointer (ch), 512 * sizeof (float)));
    EXPECT_FALSE (sameBits (b, input));

    juce::AudioBuffer<float> mono (1, 512);
    mono.copyFrom (0, 0, input, 0, 0, 512);
    color.process (mono, 0, 512, all);
    EXPECT_TRUE (allFinite (mono));

    // NaN and infinite samples and settings: the state recovers by the next block.
    auto badSettings = all;
    badSettings.ampGain = std::nanf ("");
    badSettings.tapeAge = HUGE_VALF;
    badSettings.exciterFrom = -HUGE_VALF;
    badSettings.crushBits = std::nanf ("");
    b = input;
    b.setSample (0, 3, std::nanf (""));
    b.setSample (1, 7, HUGE_VALF);
    // This output is not checked. The following block has clean samples but the same bad settings,
    // so the settings must be made usable again and no bad sample may survive in the stored state.
    color.process (b, 0, 512, badSettings);
    b = input;
    color.process (b, 0, 512, badSettings);
    EXPECT_TRUE (allFinite (b));
}

TEST (ColorDevice, RunsTheDriveOnlyWhenItIsAudible)
{
    ColorDeviceSettings s;
    s.driveOn = true;
    s.driveAmount = 0.001f;
    // A drive that is switched on still counts as inactive while its amount or its mix is only
    // 0.001.
    EXPECT_FALSE (ColorDevice::active (s));
    s.driveAmount = 0.5f;
    s.driveMix = 0.001f;
    EXPECT_FALSE (ColorDevice::active (s));
    s.color.crushOn = true;
    EXPECT_TRUE (ColorDevice::active (s));

    const auto input = sine (2, 256, 440.0, 48000.0, 0.5f);
    ColorDevice device;
    auto b = input;
    device.process (b, 0, 256, s);
    EXPECT_TRUE (sameBits (b, input));  // not ready before prepare

    device.prepare (48000.0);
    // With crush off again, a changed buffer can only come from the drive, whose amount is still
    // 0.5.
    s.color.crushOn = false;
    s.driveMix = 1.0f;
    device.process (b, 0, 256, s);
    EXPECT_FALSE (sameBits (b, input));
}

// A stereo buffer gives each channel the bits that channel gets alone in a
// mono buffer (the stereo forms run both channels side by side): the amp
// with every cabinet, the drive in every filter mode.
TEST (ColorProcessor, StereoGivesEachChannelItsMonoBits)
{
    juce::AudioBuffer<float> input (2, 6000);
    // The channels differ so that mixed-up state would show. The right one is silent up to sample
    // 3000, which lies inside the sixth block (2560 to 3071), so it starts in mid-block while the
    // left is already running.
    juce::Random random (11);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        input.setSample (0, i, 0.7f * (float) std::sin (0.031 * i) + 0.1f * (random.nextFloat() - 0.5f));
        input.setSample (1, i, i < 3000 ? 0.0f : 0.9f * (random.nextFloat() - 0.5f));
    }
    const auto channel = [&] (const juce::AudioBuffer<float>& b, int ch)
    {
        juce::AudioBuffer<float> one (1, b.getNumSamples());
        one.copyFrom (0, 0, b, ch, 0, b.getNumSamples());
        return one;
    };
    // Runs the unit over the stereo input and over each channel alone, in
    // blocks of 512, and compares.
    const auto check = [&] (auto makeUnit, auto run)
    {
        // Each run gets a new unit because state carries over. Stereo and mono use the same cuts,
        // eleven blocks of 512 and one of 368, so block length cannot cause a difference.
        auto stereo = makeUnit();
        juce::AudioBuffer<float> both (input);
        for (int start = 0; start < both.getNumSamples(); start += 512)
            run (*stereo, both, start, std::min (512, both.getNumSamples() - start));
        for (int ch = 0; ch < 2; ++ch)
        {
            auto mono = makeUnit();
            auto alone = channel (input, ch);
            for (int start = 0; start < alone.getNumSamples(); start += 512)
                run (*mono, alone, start, std::min (512, alone.getNumSamples() - start));
            // Compared by bits, so the side-by-side form must produce the same float rounding as
            // the mono form, not merely a close result.
            EXPECT_TRUE (sameBits (channel (both, ch), alone)) << "channel " << ch;
        }
    };

    for (int cabinet = 0; cabinet <= 4; ++cabinet)
    {
        SCOPED_TRACE (testing::Message() << "amp cabinet " << cabinet);
        ColorSettings s;
        s.ampOn = true;
        s.ampCabinet = cabinet;
        s.ampMix = 0.8f;
        s.ampGain = 0.7f;
        check ([] { auto c = std::make_unique<ColorProcessor>(); c->prepare (48000.0); return c; },
               [&] (ColorProcessor& c, juce::AudioBuffer<float>& b, int start, int n) { c.process (b, start, n, s); });
    }
    for (int mode = 0; mode <= 7; ++mode)
    {
        SCOPED_TRACE (testing::Message() << "drive mode " << mode);
        DriveSettings s;
        s.driveOn = true;
        s.driveMode = mode;
        s.driveWave = mode;
        s.driveAmount = 0.6f;
        check ([] { auto d = std::make_unique<DriveProcessor>(); d->prepare (48000.0); d->reset(); return d; },
               [&] (DriveProcessor& d, juce::AudioBuffer<float>& b, int start, int n) { d.process (b, start, n, s); });
    }
}
