/*
 * Checks the path from samples to what a spectrum display shows, using tones whose peak is known
 * beforehand. liveSpectrum measures against full scale and bottoms out at -100, while clipSpectrum
 * measures against the clip's own loudest point and bottoms out at -72. A clip's result then feeds
 * spectrumToEqPoints, which spreads it over 200 points, and its peak frequency feeds the note
 * text. SpectrumSmoother is tested by itself with plain numbers, and its state carries over from
 * one update to the next.
 */
#include "clips/analysis/SpectrumMath.h"
#include "AnalysisTestSupport.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    // The vector must not be empty, because the end iterator would be dereferenced. Comparing the
    // result with a floor value shows that no point lies above that floor.
    float loudest (const std::vector<float>& v) { return *std::max_element (v.begin(), v.end()); }

    // Cents between two frequencies.
    double centsBetween (double a, double b) { return 1200.0 * std::log2 (a / b); }
}

TEST (SpectrumMath, FrequencyAndNoteTexts)
{
    // The number of decimals is chosen before rounding: 9999.9 is still below 10 kHz, so it gets
    // two decimals and rounds up to "10.00 kHz", while 12500 gets one.
    const struct { double hz; const char* text; } hz[] = {
        { 0.0, "-" }, { -3.0, "-" }, { std::nan (""), "-" }, { 44.0, "44.0 Hz" }, { 440.0, "440 Hz" },
        { 4400.0, "4.40 kHz" }, { 12500.0, "12.5 kHz" }, { 9999.9, "10.00 kHz" }, { 1200.0, "1.20 kHz" },
    };
    for (auto& c : hz)
        EXPECT_EQ (MainHelpers::formatHz (c.hz), c.text) << c.hz;

    // 1200 Hz lies 1200 * log2 (1200 / 440) = 1737 cents above A4: 17 semitones make D6 and 37
    // cents remain. An exact match has no cents part, and an unusable frequency or tuning gives an
    // empty text.
    const struct { double hz; int a4; const char* text; } notes[] = {
        { 440.0, 440, "A4" }, { 1200.0, 440, "D6 +37 ct" }, { 430.0, 440, "A4 -40 ct" }, { 432.0, 432, "A4" },
        { 1.0, 440, "" }, { 440.0, 0, "" }, { std::nan (""), 440, "" }, { HUGE_VAL, 440, "" },
    };
    for (auto& c : notes)
        EXPECT_EQ (MainHelpers::noteTextOfHz (c.hz, c.a4), c.text) << c.hz << " at " << c.a4;
}

TEST (SpectrumMath, LiveSpectrumReadsAFullScaleSineAtZeroDecibels)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto tone = TestTools::sine (1, 4096, rate, 1000.0, 1.0f);
        const auto values = MainHelpers::liveSpectrum (tone.getReadPointer (0), 4096, 168, rate);
        ASSERT_EQ (values.size(), 168u);
        EXPECT_NEAR (loudest (values), 0.0f, 1.5f) << rate;
        // The loudest point is the one whose band holds 1 kHz.
        const int at = (int) (std::max_element (values.begin(), values.end()) - values.begin());
        // Ratio of the top frequency to 20 Hz; it is 1000 at all three rates, since half of each
        // exceeds 20 kHz. Band i runs from 20 * top^(i/168) to 20 * top^((i+1)/168), so 1 kHz
        // falls in band 95, about 994 to 1036 Hz. The 3 % slack lets a tone near an edge pass.
        const double top = std::min (rate / 2.0, 20000.0) / 20.0;
        EXPECT_LE (20.0 * std::pow (top, (double) at / 168.0), 1000.0 * 1.03) << rate;
        EXPECT_GE (20.0 * std::pow (top, (at + 1.0) / 168.0), 1000.0 / 1.03) << rate;
    }

    // Too few samples, no samples, or an unusable rate: all -100.
    auto tone = TestTools::sine (1, 4096, 48000.0, 1000.0, 1.0f);
    // Each row spoils one argument and keeps the others usable, so a failure points to the missing
    // check.
    const struct { const float* data; int count; double rate; } empty[] = {
        { tone.getReadPointer (0), 511, 48000.0 }, { nullptr, 4096, 48000.0 }, { tone.getReadPointer (0), 4096, 999.0 },
        { tone.getReadPointer (0), 4096, std::nan ("") }, { tone.getReadPointer (0), 4096, -48000.0 },
    };
    for (auto& c : empty)
    {
        const auto values = MainHelpers::liveSpectrum (c.data, c.count, 168, c.rate);
        EXPECT_EQ (loudest (values), -100.0f) << c.count << " at " << c.rate;
    }
}

TEST (SpectrumMath, ClipSpectrumNamesThePeakOfASoxTone)
{
    AnalysisTest::ScratchDir dir;
    const auto file = dir.file ("tone.wav");
    ASSERT_TRUE (AnalysisTest::shell ("sox -n -r 44100 -c 2 -b 24 " + TestTools::quoted (file) + " synth 3 sine 1200 vol 0.5"));
    const auto tone = AnalysisTest::readWav (file);
    const auto s = MainHelpers::clipSpectrum (tone.buffer, 0, tone.buffer.getNumSamples(), tone.rate);
    ASSERT_TRUE (s.valid);
    // 2 cents at 1200 Hz is about 1.4 Hz.
    EXPECT_LT (std::abs (centsBetween (s.peakHz, 1200.0)), 2.0) << s.peakHz;
    EXPECT_EQ (MainHelpers::noteTextOfHz (s.peakHz, 440), "D6 +37 ct");
    EXPECT_DOUBLE_EQ (s.highHz, 20000.0);
    // The tone has half amplitude, yet its peak reads exactly 0 because the values are relative to
    // the loudest point.
    EXPECT_EQ (loudest (s.values), 0.0f);
    for (float v : s.values)
        EXPECT_TRUE (v >= -72.0f && v <= 0.0f);
}

TEST (SpectrumMath, ClipSpectrumRegionRules)
{
    // 8 s of 500 Hz, then 3000 Hz: only the first 8 s of a region are read.
    const double rate = 8000.0;
    // The tone changes at sample 64000. The second case starts there and must find 3000 Hz, so the
    // 8 s are counted from the region's start and not from the clip's.
    juce::AudioBuffer<float> sixty (1, (int) (60 * rate));
    for (int i = 0; i < sixty.getNumSamples(); ++i)
        sixty.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (i < 8 * rate ? 500.0 : 3000.0) * i / rate));
    auto tone = TestTools::sine (1, 4096, 44100.0, 1000.0);

    // The end is exclusive: 100 to 2148 is 2048 samples, the shortest length accepted. In the
    // region past the end, just 1096 samples exist between 3000 and 4096, which is too few.
    const struct { const char* name; const juce::AudioBuffer<float>* buffer; int start, end; double rate; bool valid; double peak; } cases[] = {
        { "60 s clip", &sixty, 0, sixty.getNumSamples(), rate, true, 500.0 },
        { "60 s clip cropped from 8 s", &sixty, (int) (8 * rate), sixty.getNumSamples(), rate, true, 3000.0 },
        { "2048 samples", &tone, 100, 2148, 44100.0, true, 1000.0 },
        { "2047 samples", &tone, 100, 2147, 44100.0, false, 0.0 },
        { "region past the end", &tone, 3000, 90000, 44100.0, false, 0.0 },
        { "rate 0", &tone, 0, 4096, 0.0, false, 0.0 },
        { "rate NaN", &tone, 0, 4096, std::nan (""), false, 0.0 },
        { "negative rate", &tone, 0, 4096, -44100.0, false, 0.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = MainHelpers::clipSpectrum (*c.buffer, c.start, c.end, c.rate);
        EXPECT_EQ (s.valid, c.valid);
        // A refused region still returns all 168 values, so a caller can draw it without a special
        // case.
        ASSERT_EQ (s.values.size(), 168u);
        // 30 cents is about 17 Hz at 1 kHz, wide enough for the coarse resolution of a 2048-sample
        // region.
        if (c.valid)
            EXPECT_LT (std::abs (centsBetween (s.peakHz, c.peak)), 30.0) << s.peakHz;
        else
            EXPECT_EQ (loudest (s.values), -72.0f);
    }

    // Silence is no reading.
    juce::AudioBuffer<float> silence (2, 44100);
    silence.clear();
    // Length and rate are fine here; the refusal comes from having no peak to measure the other
    // values against.
    EXPECT_FALSE (MainHelpers::clipSpectrum (silence, 0, 44100, 44100.0).valid);
}

TEST (SpectrumMath, EqPointsFollowTheClipSpectrum)
{
    auto tone = TestTools::sine (1, 44100, 44100.0, 1000.0);
    const auto s = MainHelpers::clipSpectrum (tone, 0, 44100, 44100.0);
    const auto points = MainHelpers::spectrumToEqPoints (s);
    ASSERT_EQ (points.size(), 200u);
    // The EQ graph's loudest point is where 1 kHz lies on its 20 Hz..20 kHz scale.
    const int at = (int) (std::max_element (points.begin(), points.end()) - points.begin());
    // The added 0.5 gives the centre of a point. 1 kHz falls in point 113, centred near 1008 Hz,
    // and the tolerance also admits its neighbours near 974 and 1044 Hz.
    EXPECT_NEAR (20.0 * std::pow (1000.0, (at + 0.5) / 200.0), 1000.0, 60.0);
    EXPECT_EQ (points[(size_t) at], 0.0f);
    // Above a clip's high end (3920 Hz at 8 kHz) the graph has no value.
    auto low = TestTools::sine (1, 16000, 8000.0, 500.0);
    // 3920 Hz is 0.98 of half the rate and lies in point 152, so the points from 153 up must be
    // -100. That differs from the clip's floor of -72, which would mean a quiet reading.
    const auto lowPoints = MainHelpers::spectrumToEqPoints (MainHelpers::clipSpectrum (low, 0, 16000, 8000.0));
    for (int i = 0; i < 200; ++i)
        if (20.0 * std::pow (1000.0, (i + 0.5) / 200.0) > 3920.0)
            EXPECT_EQ (lowPoints[(size_t) i], -100.0f) << i;

    // A default-constructed spectrum holds no reading, and the conversion must still return
    // points.
    MainHelpers::ClipSpectrum none;
    EXPECT_EQ (loudest (MainHelpers::spectrumToEqPoints (none)), -100.0f);
}

TEST (SpectrumMath, SmootherRisesFastFallsSlowlyAndHoldsPeaks)
{
    MainHelpers::SpectrumSmoother smoother;
    // The arguments after the values are the updates a peak is held, the fall of the shown value
    // per update and the fall of the peak per update.
    smoother.update ({ 0.0f }, 2, 2.2f, 0.8f);
    EXPECT_FLOAT_EQ (smoother.shown[0], -30.0f);  // 70 % of the way up from -100
    EXPECT_FLOAT_EQ (smoother.peaks[0], -30.0f);

    const float expectedShown[] = { -32.2f, -34.4f, -36.6f, -38.8f };
    const float expectedPeak[] = { -30.0f, -30.0f, -30.8f, -31.6f };   // held two updates, then falls
    for (int i = 0; i < 4; ++i)
    {
        // The target is far below, but the shown value moves just 2.2 per update. The peak runs on
        // its own hold and rate, so the gap between them widens.
        smoother.update ({ -100.0f }, 2, 2.2f, 0.8f);
        EXPECT_NEAR (smoother.shown[0], expectedShown[i], 1e-4f) << i;
        EXPECT_NEAR (smoother.peaks[0], expectedPeak[i], 1e-4f) << i;
    }

    // A new point count starts again from -100.
    smoother.update ({ -10.0f, -10.0f }, 2, 2.2f, 0.8f);
    // From -100 the rise of 70 % ends at -37. Had the first point kept its -38.8, it would have
    // reached about -18.6.
    EXPECT_FLOAT_EQ (smoother.shown[0], -100.0f + 0.7f * 90.0f);
}
