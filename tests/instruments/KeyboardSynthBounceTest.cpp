// The roll bounced offline on the Sampler (length read back by soxi, level
// by sox), its refusals and messages; the timer's period while the roll
// plays and the last save on destruction.

#include "KeyboardSynthTestUtil.h"

#include "audio/ClipAudioWriter.h"

using namespace synthtest;

namespace
{
    using RollNote = KeyboardSynth::RollNote;

    struct KeyboardSynthBounce : ::testing::Test
    {
        SynthWithSampler s;
        TempFolder temp;
        juce::StringArray messages;

        void SetUp() override
        {
            s.synth.onStatus = [this] (const juce::String& m) { messages.add (m); };
        }

        void setNotes (std::vector<RollNote> notes, int bars = 2)
        {
            const juce::SpinLock::ScopedLockType sl (s.synth.lock);
            s.synth.notes = std::move (notes);
            s.synth.length = bars;
        }

        juce::File write (const juce::AudioBuffer<float>& out, const juce::String& name)
        {
            const auto file = temp / name;
            juce::String error;
            EXPECT_TRUE (writeClipWav (file, out, 32, {}, error, 48000.0)) << error;
            return file;
        }

        static double rmsOf (const juce::File& f)
        {
            // sox prints its statistics on stderr.
            const auto text = TestTools::shell ("sox " + TestTools::quoted (f) + " -n stat 2>&1");
            const auto line = text.fromFirstOccurrenceOf ("RMS     amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
            return line.trim().getDoubleValue();
        }
    };
}

TEST_F (KeyboardSynthBounce, CoversTheWholeRollAtTheRollLevel)
{
    if (! TestTools::haveTool ("soxi") || ! TestTools::haveTool ("sox"))
        GTEST_SKIP() << "sox missing";

    // Two bars on 1/16 at 120 BPM are 4 s; the Sampler adds a second of tail.
    // The note that would be transposed past 127 is left out, the one in
    // the first bar sounds.
    setNotes ({ { 0, 4, 60, 100 }, { 8, 2, 120, 100 } });
    {
        const juce::SpinLock::ScopedLockType sl (s.synth.lock);
        s.synth.transpose = { { 0.0, 12 } };
    }
    juce::AudioBuffer<float> full, half;
    s.synth.rollLevel.store (1.0f);
    ASSERT_TRUE (s.synth.bounceRoll (full, 48000.0, 120.0));
    s.synth.rollLevel.store (0.5f);
    ASSERT_TRUE (s.synth.bounceRoll (half, 48000.0, 120.0));

    const auto fullFile = write (full, "full.wav");
    EXPECT_EQ (TestTools::run ({ "soxi", "-s", fullFile.getFullPathName() }).trim(), "240000");
    const double dB = 20.0 * std::log10 (rmsOf (write (half, "half.wav")) / rmsOf (fullFile));
    EXPECT_NEAR (dB, -6.02, 0.05);

    // Only the first bar's note sounds: the second bar stays silent.
    EXPECT_GT (full.getMagnitude (0, 0, 24000), 0.01f);
    EXPECT_LT (full.getMagnitude (0, 96000, 240000 - 96000), 1e-4f);
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (KeyboardSynthBounce, RefusalsAndTheirMessages)
{
    juce::AudioBuffer<float> out;

    // Notes only past the roll's end, or none: false without a message.
    setNotes ({ { 40, 2, 60, 100 } }, 2);
    EXPECT_FALSE (s.synth.bounceRoll (out, 48000.0, 120.0));
    setNotes ({ { 0, 2, 60, 100 } }, 2);
    EXPECT_FALSE (s.synth.bounceRoll (out, 999.0, 120.0));
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (out.getNumSamples(), 0);

    // No usable sample, or no Sampler at all.
    samplertest::edit (s.piano, [] (SamplePiano& p) { p.sample = nullptr; });
    EXPECT_FALSE (s.synth.bounceRoll (out, 48000.0, 120.0));
    s.synth.setSampler (nullptr);
    EXPECT_FALSE (s.synth.bounceRoll (out, 48000.0, 120.0));
    EXPECT_EQ (messages, juce::StringArray ({ "Load a sample on the Sampler. The roll plays it from C4.",
                                              "Load a sample on the Sampler. The roll plays it from C4." }));
}

// A note held three times as long as the sample, bounced in each play mode:
// without loop the sample plays one pass (Back-and-forth: there and back)
// and then stays silent; with loop it goes on sounding to the note's end.
// The sample is four tones, 220, 330, 440 and 660 Hz, a quarter second each;
// aubiopitch reads the order they come in.
TEST_F (KeyboardSynthBounce, HeldNoteLongerThanTheSamplePlaysOnePassUnlessLooped)
{
    if (! TestTools::haveTool ("aubiopitch"))
        GTEST_SKIP() << "aubio-tools missing";

    constexpr double rate = 48000.0;
    constexpr double tones[] = { 220.0, 330.0, 440.0, 660.0 };
    juce::AudioBuffer<float> sample (1, 48000);
    double phase = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        phase += tones[i / 12000] / rate;
        sample.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
    }
    samplertest::install (s.piano, sample, rate);

    struct Mode
    {
        const char* name;
        bool reverse, bounce;
        std::vector<int> pass;   // the tones of one pass, as indices
    };
    const Mode modes[] = {
        { "Forward", false, false, { 0, 1, 2, 3 } },
        { "Reverse", true, false, { 3, 2, 1, 0 } },
        { "Back-and-forth", false, true, { 0, 1, 2, 3, 2, 1, 0 } },
    };
    constexpr int heldSamples = 3 * 48000;   // 24 steps of 1/16 at 120 BPM

    setNotes ({ { 0, 24, 60, 127 } }, 2);
    for (const auto& m : modes)
    {
        for (const bool loop : { false, true })
        {
            SCOPED_TRACE (juce::String (m.name) + (loop ? ", loop" : ", no loop"));
            samplertest::edit (s.piano, [&] (SamplePiano& p)
            {
                p.settings.release = 0.02f;
                p.settings.loop = loop;
                p.settings.reverse = m.reverse;
                p.settings.bounce = m.bounce;
            });
            juce::AudioBuffer<float> out;
            ASSERT_TRUE (s.synth.bounceRoll (out, rate, 120.0));
            const auto text = TestTools::run ({ "aubiopitch", "-i", write (out, "modes.wav").getFullPathName(), "-B", "2048",
                                                "-H", "256", "-s", "-50", "-T", "samples" });

            // The tones in the order heard: frames within 3 % of a tone,
            // runs of at least five frames, repeats joined.
            std::vector<int> heard;
            int run = -1, runLength = 0, lastSounding = -1;
            auto endRun = [&]
            {
                if (run >= 0 && runLength >= 5 && (heard.empty() || heard.back() != run))
                    heard.push_back (run);
            };
            for (auto& line : juce::StringArray::fromLines (text))
            {
                const auto parts = juce::StringArray::fromTokens (line, " ", "");
                if (parts.size() < 2)
                    continue;
                const double hz = parts[1].getDoubleValue();
                int tone = -1;
                for (int k = 0; k < 4; ++k)
                    if (std::abs (hz / tones[k] - 1.0) < 0.03)
                        tone = k;
                if (tone >= 0)
                    lastSounding = parts[0].getIntValue();
                if (tone != run)
                {
                    endRun();
                    run = tone;
                    runLength = 0;
                }
                ++runLength;
            }
            endRun();

            if (! loop)
            {
                EXPECT_EQ (heard, m.pass);
                const int passEnd = m.bounce ? 96000 : 48000;
                EXPECT_LT (out.getMagnitude (0, passEnd + 480, out.getNumSamples() - passEnd - 480), 1.0e-4f)
                    << "silent after the pass while the note is still held";
            }
            else
            {
                ASSERT_GT (heard.size(), m.pass.size()) << "more than one pass";
                EXPECT_TRUE (std::equal (m.pass.begin(), m.pass.end(), heard.begin()));
                EXPECT_GT (out.getRMSLevel (0, heldSamples - 12000, 9600), 0.1f) << "still sounding at the note's end";
                EXPECT_GT (lastSounding, heldSamples - 4800);
            }
        }
    }
}

TEST_F (KeyboardSynthBounce, TimerPeriodFollowsPlayback)
{
    int reports = 0;
    s.synth.onPlayState = [&] (bool) { ++reports; };
    EXPECT_EQ (s.synth.getTimerInterval(), 20);

    s.synth.setRollPlaying (true);
    const int afterStart = reports;
    s.synth.timerCallback();
    EXPECT_EQ (s.synth.getTimerInterval(), 60);

    // An unlooped roll ends by itself: the next tick reports it once.
    {
        const juce::SpinLock::ScopedLockType sl (s.synth.lock);
        s.synth.rollPlaying = false;
    }
    s.synth.timerCallback();
    s.synth.timerCallback();
    EXPECT_EQ (s.synth.getTimerInterval(), 20);
    EXPECT_EQ (reports, afterStart + 1);
}

TEST (KeyboardSynthLifetime, PendingSaveIsWrittenOnDestruction)
{
    TempFolder temp;
    {
        KeyboardSynth synth;
        synth.setFolder (temp.folder);
        synth.rollDirty.store (true);
    }
    EXPECT_TRUE ((temp / "roll.json").existsAsFile());
}
