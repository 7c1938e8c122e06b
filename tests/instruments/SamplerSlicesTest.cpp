/*
 * Checks where SamplePiano puts its slice points: equal parts, a beat grid and detected hits. Most
 * tests load a buffer or sox file, drive the panel's own controls and compare slicePoints with
 * frames worked out by hand; the edge cases call the static beatSlices and transientSlices
 * directly. The callbacks capture local variables by reference, which is how the tests see how
 * often the points changed and what goes to the drums. In the last test the steps build on each
 * other, so their order matters.
 */
#include "SamplerSettingsTestUtil.h"

#include <cmath>

using SamplerSlices = samplertest::Fixture;

namespace
{
    // Evenly spaced frames: range (0, 125, 8) is 0, 125, 250 and so on up to 875.
    std::vector<int> range (int first, int step, int count)
    {
        std::vector<int> v;
        for (int k = 0; k < count; ++k)
            v.push_back (first + k * step);
        return v;
    }
}

// Equal parts and the beat grid, through the panel's controls.
TEST_F (SamplerSlices, EqualPartsAndBeatGrid)
{
    int changed = 0;
    piano->onSlicesChanged = [&changed] { ++changed; };
    piano->loadFromBuffer (juce::AudioBuffer<float> (1, 1000), "thousand", 48000.0);
    piano->sliceModeBox.setSelectedId (5, juce::dontSendNotification);
    // Loading may already have reported a change, so only the difference from here counts.
    const int before = changed;
    piano->setSlicing (true);
    EXPECT_EQ (changed, before + 1);
    EXPECT_EQ (piano->slicePoints, range (0, 125, 8));
    EXPECT_EQ (piano->sliceCountLabel.getText(), "8 slices");
    EXPECT_TRUE (piano->toDrumsButton.isEnabled());
    EXPECT_FALSE (piano->sensitivitySlider.isVisible());

    piano->sliceModeBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (piano->slicePoints.size(), 16u);
    // 1000 frames in 16 parts are 62.5 each, and the second point lands on 62.
    EXPECT_EQ (piano->slicePoints[1], 62);

    // "Every 1/4" at 120 BPM and 48 kHz: every 24000 frames, none within a
    // quarter step of the end.
    double tempo = 120.0;
    piano->getTempo = [&tempo] { return tempo; };
    // A fifth point at 96000 would leave 5000 frames, less than a quarter step of 6000, so it is
    // dropped. With 103000 frames it leaves 7000 and stays.
    piano->loadFromBuffer (juce::AudioBuffer<float> (1, 101000), "bars", 48000.0);
    piano->sliceModeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (piano->slicePoints, range (0, 24000, 4));
    piano->loadFromBuffer (juce::AudioBuffer<float> (1, 103000), "bars", 48000.0);
    EXPECT_EQ (piano->slicePoints, range (0, 24000, 5));
    tempo = std::nan ("");
    // Changing the captured tempo notifies nobody, so the points are recomputed by hand. NaN gives
    // the same grid as 120 BPM.
    piano->makeSlices();
    EXPECT_EQ (piano->slicePoints, range (0, 24000, 5));

    struct Row { int first, last; double rate, tempo, beats; std::vector<int> points; };
    // A step is 60 / tempo * beats * rate frames. The first row steps 60 / 400 * 8000 = 1200 and
    // drops 12000, just 100 frames before the end. In the fourth, 10 BPM counts as 20, so the step
    // is 3 * 0.25 * 48000 = 36000.
    const Row rows[] = {
        { 0, 12100, 8000.0, 400.0, 1.0, range (0, 1200, 10) },
        { 100, 12100, 8000.0, 1000.0, 1.0, range (100, 1200, 10) },   // tempo held to 400
        { 0, 10000, 1000.0, 400.0, 0.1, { 0 } },                       // spacing under 16 frames
        { 0, 48000, 48000.0, 10.0, 0.25, { 0, 36000 } },                // tempo held to 20
        { 5, 6, 48000.0, 120.0, 1.0, { 5 } },
    };
    for (const auto& row : rows)
        EXPECT_EQ (SamplePiano::beatSlices (row.first, row.last, row.rate, row.tempo, row.beats), row.points)
            << row.first << " " << row.last << " " << row.tempo;
}

// Hits found on a sox pluck track: one point per hit, at the start of the
// hop before the one that heard it, in step with aubioonset's onsets.
TEST_F (SamplerSlices, TransientsOnAClickTrack)
{
    // Each copy lasts 0.3 + 0.03 + 0.17 = 0.5 s and repeat 5 adds five more, so six hits plus the
    // point at frame 0 make seven.
    const auto clicks = sox ("clicks.wav", "-n -r 44100 OUT synth 0.03 pluck 440 pad 0.3 0.17 repeat 5");
    juce::String error;
    ASSERT_TRUE (piano->loadFile (clicks, error)) << error;
    piano->setSlicing (true);
    ASSERT_EQ (piano->slicePoints.size(), 7u);
    EXPECT_EQ (piano->slicePoints[0], 0);
    EXPECT_TRUE (piano->sensitivitySlider.isVisible());

    const auto aubio = juce::StringArray::fromLines (TestTools::shell ("aubioonset -i " + TestTools::quoted (clicks) + " -M 0.05").trim());
    ASSERT_EQ (aubio.size(), 6);
    // 5 ms at 44.1 kHz. The first hit starts at frame 13230, so its point must lie from 12701 to
    // 13011.
    const int hop = 220;
    for (int k = 1; k < 7; ++k)
    {
        const double click = (0.3 + 0.5 * (k - 1)) * 44100.0;
        const double point = piano->slicePoints[(size_t) k];
        EXPECT_GE (point, click - 2 * hop - 89) << k;
        EXPECT_LE (point, click - hop + 1) << k;
        EXPECT_NEAR (point / 44100.0, aubio[k - 1].getDoubleValue(), 0.012) << k;
    }

    // Less sensitive still finds hits that stand out of silence.
    piano->sensitivitySlider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (piano->slicePoints.size(), 7u);
}

TEST_F (SamplerSlices, TransientEdges)
{
    const double rate = 48000.0;
    juce::AudioBuffer<float> hits (2, 48000);
    hits.clear();
    // Writes a 10 ms decaying sine into both channels; at must leave 480 frames before the
    // buffer's end.
    auto hit = [&hits] (int at)
    {
        for (int i = 0; i < 480; ++i)
            for (int ch = 0; ch < 2; ++ch)
                hits.setSample (ch, at + i, 0.8f * std::exp (-i / 80.0f) * (float) std::sin (i * 0.3));
    };
    hit (12000);
    // Too close to the hit before to get its own point, hence three points in all and not four.
    hit (12000 + 960);   // 20 ms later
    hit (30000);
    const auto points = SamplePiano::transientSlices (hits, 0, 48000, rate, 0.5f);
    ASSERT_EQ (points.size(), 3u);
    EXPECT_NEAR (points[1], 12000, 2 * 240 + 96);
    EXPECT_NEAR (points[2], 30000, 2 * 240 + 96);

    // Points snap to a zero crossing of channel 0.
    for (size_t k = 1; k < points.size(); ++k)
    {
        // Starting at k = 1 keeps points[k] - 1 from reading before frame 0. A zero on either side
        // counts as a crossing.
        const float a = hits.getSample (0, points[k] - 1), b = hits.getSample (0, points[k]);
        EXPECT_TRUE ((a <= 0 && b >= 0) || (a >= 0 && b <= 0)) << k;
    }

    // Regions too short to analyse give just their start, even with a hit inside.
    EXPECT_EQ (SamplePiano::transientSlices (hits, 12000, 12063, rate, 0.5f), std::vector<int> { 12000 });
    EXPECT_EQ (SamplePiano::transientSlices (hits, 11000, 13000, rate, 0.5f), std::vector<int> { 11000 });   // 8 hops
    EXPECT_EQ (SamplePiano::transientSlices (hits, 0, 48000, 999.0, 0.5f), std::vector<int> { 0 });
    EXPECT_EQ (SamplePiano::transientSlices (juce::AudioBuffer<float> (0, 48000), 0, 48000, rate, 0.5f), std::vector<int> { 0 });
    EXPECT_EQ (SamplePiano::transientSlices (hits, 0, 48000, rate, std::nanf ("")).size(), 3u);
}

// Loading or clearing the sample recomputes the points, so marks and To
// Drums never cut a new sample at the old sample's frames.
TEST_F (SamplerSlices, LoadAndClearRecomputeTheSlices)
{
    int changed = 0;
    std::vector<int> sentPoints;
    int sentEnd = -1;
    double sentRate = 0;
    piano->onSlicesChanged = [&changed] { ++changed; };
    piano->onSlicesToDrums = [&] (SamplePiano::SharedSample s, double rate, juce::String, std::vector<int> points, int end)
    {
        EXPECT_NE (s, nullptr);
        sentRate = rate;
        sentPoints = points;
        sentEnd = end;
    };
    piano->sliceModeBox.setSelectedId (5, juce::dontSendNotification);
    piano->setSlicing (true);
    EXPECT_TRUE (piano->slicePoints.empty());
    EXPECT_FALSE (piano->toDrumsButton.isEnabled());
    EXPECT_EQ (piano->sliceCountLabel.getText(), "0 slices");

    piano->loadFromBuffer (juce::AudioBuffer<float> (1, 2000), "first", 44100.0);
    EXPECT_EQ (piano->slicePoints, range (0, 250, 8));
    const int afterLoad = changed;
    EXPECT_GE (afterLoad, 2);

    piano->knob (SamplePiano::endKnob).setValue (0.5);
    piano->knobChanged();
    // The end travels apart from the points: 0.5 * 2000 = 1000, while all eight points of the
    // whole sample are still sent.
    piano->slicesToDrums();
    EXPECT_EQ (sentPoints, range (0, 250, 8));
    EXPECT_EQ (sentEnd, 1000);
    EXPECT_EQ (sentRate, 44100.0);

    // Frame 700 would also fit the 800-frame sample loaded next, so the check there proves a
    // recompute and not mere trimming. The count afterLoad + 1 shows that setSlices does not call
    // onSlicesChanged.
    piano->setSlices ({ 0, 700 });
    EXPECT_EQ (piano->sliceCountLabel.getText(), "2 slices");
    piano->loadFromBuffer (juce::AudioBuffer<float> (1, 800), "second", 44100.0);
    EXPECT_EQ (piano->slicePoints, range (0, 100, 8));
    EXPECT_EQ (changed, afterLoad + 1);

    piano->clearSample();
    EXPECT_TRUE (piano->slicePoints.empty());
    EXPECT_EQ (changed, afterLoad + 2);
    EXPECT_FALSE (piano->toDrumsButton.isEnabled());
    sentPoints.clear();
    // Points without a sample: slicesToDrums must not call the callback, or sentPoints would hold
    // 5.
    piano->setSlices ({ 5 });
    EXPECT_EQ (piano->sliceCountLabel.getText(), "1 slice");
    piano->slicesToDrums();
    EXPECT_TRUE (sentPoints.empty());

    piano->setSlicing (false);
    EXPECT_TRUE (piano->slicePoints.empty());
    EXPECT_FALSE (piano->sliceModeBox.isVisible());
}
