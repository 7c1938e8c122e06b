// What the wave strip is given: a take in progress over the selected clip,
// the selected clip's crop and peaks, and the peak buckets themselves.

#include "CaptureTestSupport.h"
#include "browser/PageCaptureHelpers.h"

using namespace capturetest;

TEST (WavePeaks, BucketsCoverTheBufferAndTakeTheLoudestChannel)
{
    struct Case
    {
        int length, count;
        std::vector<std::pair<int, float>> left, right;   // (sample, value)
        std::vector<float> expected;
    };
    const std::vector<Case> cases {
        // Bucket i covers floor(n i / count) .. floor(n (i + 1) / count).
        { 10, 5, { { 1, 0.2f }, { 2, -0.7f } }, { { 9, 0.3f } }, { 0.2f, 0.7f, 0.0f, 0.0f, 0.3f } },
        // The louder channel wins, and peaks stop at 1.
        { 8, 2, { { 0, 0.1f }, { 7, 3.0f } }, { { 0, -0.6f } }, { 0.6f, 1.0f } },
        // Fewer samples than buckets: each bucket still reads one sample.
        { 3, 5, { { 0, 0.1f }, { 1, 0.4f }, { 2, 0.9f } }, {}, { 0.1f, 0.1f, 0.4f, 0.4f, 0.9f } },
        // Nothing to read gives zeros.
        { 0, 3, {}, {}, { 0.0f, 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> b (2, c.length);
        b.clear();
        for (auto [i, v] : c.left)
            b.setSample (0, i, v);
        for (auto [i, v] : c.right)
            b.setSample (1, i, v);
        EXPECT_EQ (MainHelpers::wavePeaks (b, c.count), c.expected) << c.length << " samples in " << c.count;
    }
}

class CaptureWave : public CaptureFixture
{
};

TEST_F (CaptureWave, ATakeInProgressIsShownOverTheSelectedClipUntilItEnds)
{
    // A finished take is selected and shown with its own 480 peaks.
    juce::AudioBuffer<float> tone (1, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
    tone.setSample (0, 30000, 0.9f);
    sendFloatTake ("play-first", tone, 48000, "First");
    ASSERT_EQ (status ("play-first"), "ready");
    const auto& view = main->waveView;
    EXPECT_EQ (view.source, MainComponent::WaveView::Source::clip);
    EXPECT_EQ (view.clipId, "play-first");
    EXPECT_EQ (view.audio, clip ("play-first")->audio);
    ASSERT_EQ (clip ("play-first")->peaks.size(), 480u);
    const auto& peaks = clip ("play-first")->peaks;
    const auto loudest = std::max_element (peaks.begin(), peaks.end()) - peaks.begin();
    EXPECT_EQ (loudest, (long) 30000 * 480 / tone.getNumSamples());
    EXPECT_FLOAT_EQ (peaks[(size_t) loudest], 0.9f);

    // A stream take's live peaks take the strip while it runs.
    begin ("play-second", "f32", "Second", 8000, 1);
    std::vector<float> piece (4000, 0.5f);
    chunk ("play-second", 0, piece.data(), piece.size() * 4);
    EXPECT_EQ (view.source, MainComponent::WaveView::Source::take);
    EXPECT_EQ (view.livePeaks, clip ("play-second")->capturePeaks);
    EXPECT_FALSE (view.livePeaks.empty());
    EXPECT_TRUE (view.clipId.isEmpty());

    // Once it ends it is the selected clip, shown whole.
    end ("play-second", 1);
    ASSERT_EQ (status ("play-second"), "ready");
    EXPECT_EQ (view.source, MainComponent::WaveView::Source::clip);
    EXPECT_EQ (view.clipId, "play-second");
    EXPECT_TRUE (view.livePeaks.empty());

    // Another clip shown is a change, the same one again is not; without a
    // selection the strip is empty.
    main->selectClipRow (main->clipIndexById ("play-first"));
    EXPECT_TRUE (view.clipChanged);
    main->refreshWave();
    EXPECT_FALSE (view.clipChanged);
    main->selectClipRow (-1);
    EXPECT_EQ (view.source, MainComponent::WaveView::Source::nothing);
    EXPECT_EQ (view.audio, nullptr);
}

TEST_F (CaptureWave, AShownClipsCropIsBroughtInsideItsAudio)
{
    juce::AudioBuffer<float> tone (1, 16000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (i * 0.1));
    sendFloatTake ("play-crop", tone, 8000);
    ASSERT_EQ (status ("play-crop"), "ready");
    const int length = clip ("play-crop")->numSamples();
    auto& c = main->clips[(size_t) main->clipIndexById ("play-crop")];
    c.cropStart = 200;
    c.cropEnd = length + 5000;
    c.peaks.clear();
    main->refreshWave();
    EXPECT_EQ (c.cropStart, 200);
    EXPECT_EQ (c.cropEnd, length);
    EXPECT_EQ (main->waveView.cropStart, 200);
    EXPECT_EQ (main->waveView.cropEnd, length);
    EXPECT_EQ (c.peaks.size(), 480u);
}
