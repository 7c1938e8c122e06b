// The same sound taken twice, the silence trim of short takes and the
// correlation behind the duplicate test.

#include "CaptureTestSupport.h"
#include "browser/PageCaptureHelpers.h"

#include <cmath>

using namespace capturetest;

namespace
{
    // A noise burst: unlike a tone it matches only itself.
    juce::AudioBuffer<float> noise (int channels, int frames, int seed, float level = 0.4f)
    {
        juce::Random r (seed);
        juce::AudioBuffer<float> b (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                b.setSample (ch, i, level * (r.nextFloat() * 2.0f - 1.0f));
        return b;
    }
}

class CaptureDuplicates : public CaptureFixture {};

TEST_F (CaptureDuplicates, OneSoundTakenTwiceEndsAsOneClip)
{
    const auto sound = noise (2, 4 * 48000, 7);
    sendFloatTake ("c-first", sound, 48000, "Rain");
    ASSERT_EQ (status ("c-first"), "ready");
    const auto list = temp / "clip-list.json";
    const auto stored = list.loadFileAsString();
    const auto storedTime = list.getLastModificationTime();
    ASSERT_TRUE (stored.contains ("c-first"));

    // The second take: another id, a quieter copy that starts 12.5 ms later.
    juce::AudioBuffer<float> again (2, sound.getNumSamples() + 600);
    again.clear();
    for (int ch = 0; ch < 2; ++ch)
        again.addFrom (ch, 600, sound, ch, 0, sound.getNumSamples(), 0.6f);
    sendFloatTake ("play-second", again, 48000, "Rain again");
    EXPECT_EQ (clip ("play-second"), nullptr);
    ASSERT_EQ (main->clips.size(), 1u);
    EXPECT_EQ (main->getLastStatusText(), "That sound is already in the list as \"Rain\". Play the next one.");
    EXPECT_EQ (main->selectedClipId, "c-first");
    EXPECT_EQ (list.loadFileAsString(), stored);
    EXPECT_EQ (list.getLastModificationTime(), storedTime);

    // Other sounds of the same length are kept; so are input recordings of the same sound.
    sendFloatTake ("c-other", noise (2, 4 * 48000, 8), 48000, "Other");
    EXPECT_EQ (status ("c-other"), "ready");
    Clip recorded;
    recorded.id = "in-1";
    recorded.name = "Recording";
    recorded.status = "capturing";
    main->insertClip (0, recorded);
    MainComponent::Capture record;
    record.id = "in-1";
    record.name = "Recording";
    record.sampleRate = 48000;
    record.bitDepth = 32;
    record.bitFloat = true;
    main->deliverCapture (record, std::make_shared<juce::AudioBuffer<float>> (sound), nullptr, {});
    EXPECT_EQ (status ("in-1"), "ready");
    EXPECT_EQ (clip ("in-1")->quality, "Recorded 48kHz");
    EXPECT_EQ (main->getLastStatusText(), "Ready: Recording (short, 4.00 s)");
}

TEST_F (CaptureDuplicates, LengthsApartByMoreThanThreePercentNeverMatch)
{
    // The same noise cut to other lengths: only near lengths are compared.
    const auto sound = noise (1, 10 * 8000, 3);
    sendFloatTake ("c-base", sound, 8000, "Base");
    const struct { double seconds; bool duplicate; } cases[] = {
        { 10.29, true }, { 9.71, true }, { 10.31, false }, { 9.69, false },
    };
    int n = 0;
    for (auto& c : cases)
    {
        const int frames = (int) std::lround (c.seconds * 8000);
        juce::AudioBuffer<float> take (1, frames);
        take.clear();
        take.copyFrom (0, 0, sound, 0, 0, std::min (frames, sound.getNumSamples()));
        const auto id = "c-len" + juce::String (n++);
        sendFloatTake (id, take, 8000, "Take");
        EXPECT_EQ (clip (id) == nullptr, c.duplicate) << c.seconds;
        if (clip (id) != nullptr)
            main->removeClips ({ id });
    }

    // Short sounds: the margin is at least 0.03 s.
    EXPECT_TRUE (MainHelpers::lengthsMayMatch (0.5, 0.529));
    EXPECT_FALSE (MainHelpers::lengthsMayMatch (0.5, 0.531));
    EXPECT_FALSE (MainHelpers::lengthsMayMatch (0, 0));
}

TEST_F (CaptureDuplicates, ShortTakesLoseSilenceAndFadeOut)
{
    // 2 s at 48 kHz: 0.5 s silence, 1 s at level 0.5, then 0.5 s of a hum
    // too quiet to count as sound (it shows the fade).
    const double rate = 48000;
    juce::AudioBuffer<float> take (1, 96000);
    take.clear();
    for (int i = 24000; i < 96000; ++i)
        take.setSample (0, i, (i % 2 == 0 ? 1.0f : -1.0f) * (i < 72000 ? 0.5f : 0.0004f));
    sendFloatTake ("c-trim", take, rate, "Click");
    ASSERT_EQ (status ("c-trim"), "ready");

    // Read back from the saved session WAV by numpy: 960 frames before the
    // onset, 5760 after the last sound, faded by 1 - j / 5760.
    const auto wav = clip ("c-trim")->sessionFile;
    ASSERT_TRUE (wav.existsAsFile());
    const auto script = juce::String (
        "import sys, numpy as np\n"
        "from scipy.io import wavfile\n"
        "rate, a = wavfile.read(sys.argv[1])\n"
        "a = a.astype(np.float64).reshape(len(a), -1)[:, 0]\n"
        "onset = int(np.argmax(np.abs(a) > 0.001))\n"
        "f = 5760\n"
        "want = 0.0004 * (1 - np.arange(f) / f)\n"
        "fade_ok = np.allclose(np.abs(a[-f:]), want, rtol=1e-5, atol=1e-9)\n"
        "print(len(a), onset, fade_ok, rate)\n");
    const auto py = temp / "check.py";
    py.replaceWithText (script);
    const auto out = TestTools::run ({ "/usr/bin/python3", py.getFullPathName(), wav.getFullPathName() }).trim();
    EXPECT_EQ (out, juce::String (960 + 48000 + 5760) + " 960 True 48000");
}

TEST (CaptureCorrelation, TheFastFormAgreesWithTheSums)
{
    juce::Random r (11);
    for (int round = 0; round < 6; ++round)
    {
        const int na = 64 + r.nextInt (16000 - 64), nb = juce::jlimit (64, 16000, na + r.nextInt (2000) - 1000);
        std::vector<float> a ((size_t) na), b ((size_t) nb);
        for (auto& x : a)
            x = r.nextFloat() - 0.5f;
        const int shift = r.nextInt (200) - 100;
        for (int i = 0; i < nb; ++i)
        {
            const int j = i - shift;
            b[(size_t) i] = (j >= 0 && j < na ? a[(size_t) j] : 0.0f) * 0.7f + 0.3f * (r.nextFloat() - 0.5f) * (round % 2);
        }
        const double direct = MainHelpers::previewCorrelationDirect (a, b);
        EXPECT_NEAR (MainHelpers::previewCorrelation (a, b), direct, 1e-6) << na << " " << nb;
    }

    // Too short or silent: not comparable.
    EXPECT_EQ (MainHelpers::previewCorrelation (std::vector<float> (63, 0.1f), std::vector<float> (100, 0.1f)), -2.0);
    EXPECT_EQ (MainHelpers::previewCorrelation (std::vector<float> (100, 0.0f), std::vector<float> (100, 0.1f)), -2.0);
}

TEST (CaptureCorrelation, PreviewAveragesChannelsAtAboutEightKilohertz)
{
    juce::AudioBuffer<float> b (2, 48000 * 3);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        b.setSample (0, i, (float) (i % 6));
        b.setSample (1, i, 1.0f);
    }
    const auto p = MainHelpers::monoPreview8k (b, 48000);
    ASSERT_EQ (p.size(), 16000u) << "two seconds at most";
    EXPECT_FLOAT_EQ (p[0], (0 + 1 + 2 + 3 + 4 + 5 + 6) / 12.0f);
    EXPECT_EQ (MainHelpers::monoPreview8k (juce::AudioBuffer<float> (2, 100), 4000).size(), 100u) << "step of at least 1";
    EXPECT_TRUE (MainHelpers::monoPreview8k (b, 0).empty());
}
