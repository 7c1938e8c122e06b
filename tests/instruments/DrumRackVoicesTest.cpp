#include "DrumRackTestUtil.h"

using DrumVoices = drumtest::RackFixture;

namespace
{
    // A long constant sound at 48 kHz whose first frame is silent.
    void putSound (DrumRack& rack, int pad, int channels = 1, float value = 0.5f)
    {
        rack.assignAudio (pad, drumtest::stepSound (channels, 48000, value), 48000.0, "Sound", {});
    }
}

TEST_F (DrumVoices, ARetriggerFadesTheOldSoundOver4ms)
{
    putSound (*rack, 0);
    rack->hitPad (0, 1.0f);
    drumtest::render (*rack, 1000);

    rack->hitPad (0, 1.0f);
    const auto out = drumtest::render (*rack, 400, 400);
    // The new sound: 0 on its first frame, then 0.5. The old one adds a
    // linear fade from 0.5 that ends after 192 samples.
    for (int k = 0; k < 400; ++k)
    {
        const float fresh = k == 0 ? 0.0f : 0.5f;
        const float old = out.getSample (0, k) - fresh;
        if (k < 191)
            EXPECT_NEAR (old, 0.5f * (1.0f - (float) (k + 1) / 192.0f), 1e-5f) << k;
        else
            EXPECT_EQ (old, 0.0f) << k;
    }

    // A third hit inside the fade drops the oldest sound at once.
    rack->hitPad (0, 1.0f);
    drumtest::render (*rack, 10, 10);
    rack->hitPad (0, 1.0f);
    const auto third = drumtest::render (*rack, 1, 1);
    EXPECT_NEAR (third.getSample (0, 0), 0.5f * (1.0f - 1.0f / 192.0f), 1e-5f)
        << "only the one fading voice sounds under the new start";
}

TEST_F (DrumVoices, StartFadesAndGateReleases)
{
    // A region starting after 0 rises over 1.5 ms.
    putSound (*rack, 1);
    rack->setRegion (1, 0.5f, 0.5f);
    rack->hitPad (1, 1.0f);
    auto out = drumtest::render (*rack, 100, 100);
    EXPECT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_NEAR (out.getSample (0, 36), 0.25f, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 71), 0.5f * 71.0f / 72.0f, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 72), 0.5f, 1e-6f);

    // A step of length 2 at grid 16, 120 BPM: the note ends after 12000
    // samples and releases over at least 240 even with no release set.
    makeRack();
    putSound (*rack, 0);
    rack->setStep (0, 0, 0, true);
    int s = 0, l = 0;
    bool changed = false;
    rack->resizeStepOver (rack->padRows (0), 0, 0, 0, 2, s, l, changed);
    rack->setPlaying (true);
    out = drumtest::render (*rack, 13000);
    EXPECT_NEAR (out.getSample (0, 11998), 0.5f, 1e-6f);
    EXPECT_GT (out.getSample (0, 12100), 0.0f);
    EXPECT_LT (out.getSample (0, 12100), 0.5f);
    // The release starts on the gate's last sample (11999) and reaches
    // silence on its 240th.
    EXPECT_NEAR (out.getSample (0, 11999), 0.5f * (1.0f - 1.0f / 240.0f), 1e-5f);
    EXPECT_GT (out.getSample (0, 12237), 0.0f);
    EXPECT_EQ (out.getSample (0, 12238), 0.0f);

    // A note-off with no release cuts at once.
    makeRack();
    putSound (*rack, 2);
    rack->hitPad (2, 1.0f);
    drumtest::render (*rack, 10, 10);
    rack->releasePad (2);
    EXPECT_EQ (drumtest::render (*rack, 10, 10).getMagnitude (0, 10), 0.0f);
}

TEST_F (DrumVoices, PanLevelsAndVelocityScaleTheSound)
{
    putSound (*rack, 0, 1);
    rack->setPan (0, -1.0f);
    rack->hitPad (0, 1.0f);
    const auto out = drumtest::render (*rack, 4800);

    const auto wav = dataFolder.getChildFile ("pan.wav");
    ASSERT_TRUE (drumtest::writeWav (wav, out, 48000.0, 32));
    auto peak = [&] (int channel)
    {
        juce::String text;
        drumtest::run ({ "sox", wav.getFullPathName(), "-n", "remix", juce::String (channel), "stat" }, &text);
        for (auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("Maximum amplitude:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        return -1.0;
    };
    EXPECT_NEAR (peak (1), 0.5, 1e-4) << "a mono sound on the left at full level";
    EXPECT_EQ (peak (2), 0.0) << "pan -1 leaves the right channel silent";

    // Drums level 1.5 sounds as 1.0; velocity and volume scale the gain.
    auto levelOf = [&] (float drums, float velocity)
    {
        makeRack();
        putSound (*rack, 0);
        rack->setDrumsLevel (drums);
        rack->hitPad (0, velocity);
        return drumtest::render (*rack, 200, 200).getSample (0, 100);
    };
    EXPECT_EQ (levelOf (1.5f, 1.0f), levelOf (1.0f, 1.0f));
    EXPECT_NEAR (levelOf (0.5f, 1.0f), 0.25f, 1e-6f);
    EXPECT_NEAR (levelOf (1.0f, 0.5f), 0.25f, 1e-6f);
    rack->hitPad (0, std::nanf (""));
    EXPECT_NEAR (drumtest::render (*rack, 200, 200).getSample (0, 100), 0.5f * 0.5f, 1e-6f)
        << "a NaN velocity changes nothing";
}

TEST_F (DrumVoices, FiltersPitchAndMonoShapeTheVoice)
{
    // A 100 Hz sine: the low cut at its top removes most of it, the high
    // cut at its top barely touches it.
    juce::AudioBuffer<float> sine (2, 48000);
    for (int i = 0; i < 48000; ++i)
    {
        sine.setSample (0, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 100.0f * (float) i / 48000.0f));
        sine.setSample (1, i, 0.0f);
    }
    auto rms = [&] (float low, float high, bool mono)
    {
        makeRack();
        rack->assignAudio (0, sine, 48000.0, "Sine", {});
        rack->setLow (0, low);
        rack->setHigh (0, high);
        rack->setPadMono (0, mono);
        rack->hitPad (0, 1.0f);
        const auto out = drumtest::render (*rack, 24000);
        return out.getRMSLevel (0, 4800, 19200);
    };
    const float dry = rms (0.0f, 0.0f, false);
    EXPECT_NEAR (dry, 0.5f / std::sqrt (2.0f), 0.01f);
    EXPECT_LT (rms (1.0f, 0.0f, false), dry * 0.01f);
    EXPECT_GT (rms (0.0f, 1.0f, false), dry * 0.95f);
    EXPECT_EQ (rms (0.0005f, 0.0005f, false), dry) << "amounts under 0.001 switch the filters off";
    EXPECT_NEAR (rms (0.0f, 0.0f, true), dry * 0.5f, 0.01f) << "mono is the mean of both channels";

    // An octave up plays the region in half the time.
    makeRack();
    putSound (*rack, 3);
    rack->setPitch (3, 12);
    rack->hitPad (3, 1.0f);
    drumtest::render (*rack, 23990);
    EXPECT_GT (rack->padPlayFraction (3), 0.99f);
    drumtest::render (*rack, 100);
    EXPECT_EQ (rack->padPlayFraction (3), -1.0f);
}

TEST_F (DrumVoices, ReplacingASampleKeepsTheSoundingVoiceOnItsAudio)
{
    putSound (*rack, 0, 1, 0.5f);
    rack->hitPad (0, 1.0f);
    drumtest::render (*rack, 100);
    putSound (*rack, 0, 1, 0.25f);
    rack->clearAllPads();
    rack->releaseRetiredBuffers();
    EXPECT_NEAR (drumtest::render (*rack, 10, 10).getSample (0, 5), 0.5f, 1e-6f);
}
