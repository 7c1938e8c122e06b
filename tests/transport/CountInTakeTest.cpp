// A take after the count-in, as a user starts it: "4-count" ticked, Rec on
// the sequencer or the piano roll, the engine rendered block by block as the
// device drives it while the frame callback runs between blocks. The clicks
// are found in the rendered output, the take's first step on its bus.

#include "app/MainComponent.h"
#include "instruments/DrumRackPanels.h"
#include "instruments/KeyboardSynthPanels.h"
#include "instruments/SamplePiano.h"
#include "support/TempFolder.h"
#include "support/TransportClockReset.h"

#include <gtest/gtest.h>

namespace countintake
{
    constexpr double rate = 48000.0;

    // The take's sound: a steady level reached at once and held past the end
    // of the render, which the click (a tone of 880 or 1568 Hz) does not
    // resemble.
    juce::AudioBuffer<float> steadySound()
    {
        juce::AudioBuffer<float> b (1, 72000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * std::min (1.0f, (float) i / 8.0f));
        return b;
    }

    // The output split into the steady part (a centred mean over 31
    // samples, about one period of the accent) and what is left: the click.
    struct Parts
    {
        std::vector<float> steady, click;
        explicit Parts (const std::vector<float>& x)
            : steady (x.size()), click (x.size())
        {
            const int n = (int) x.size();
            for (int i = 0; i < n; ++i)
            {
                double sum = 0.0;
                for (int k = std::max (0, i - 15); k <= std::min (n - 1, i + 15); ++k)
                    sum += x[(size_t) k];
                steady[(size_t) i] = (float) (sum / 31.0);
                click[(size_t) i] = x[(size_t) i] - steady[(size_t) i];
            }
        }

        // Where each click starts, up to 16 samples early: the click part
        // above 0.02 after at least 200 samples below it.
        std::vector<int> clickStarts() const
        {
            std::vector<int> starts;
            int quiet = 200;
            for (int i = 0; i < (int) click.size(); ++i)
            {
                if (std::abs (click[(size_t) i]) > 0.02f)
                {
                    if (quiet >= 200)
                        starts.push_back (i);
                    quiet = 0;
                }
                else
                {
                    ++quiet;
                }
            }
            return starts;
        }

        // The last sample of the click that starts at `from` still above 0.005.
        int clickEnd (int from) const
        {
            int last = from;
            for (int i = from; i < std::min ((int) click.size(), from + 2000); ++i)
                if (std::abs (click[(size_t) i]) > 0.005f)
                    last = i;
            return last;
        }
    };
}

namespace
{
    struct CountInTake : ::testing::Test
    {
        TransportClockReset clock;
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;
        void SetUp() override { main = std::make_unique<MainComponent>(); }
        void TearDown() override { main.reset(); }
    };
}

TEST_F (CountInTake, TheTakeStartsOnTheDownbeatWhichClicksOnce)
{
    struct Case
    {
        const char* name;
        bool roll;
        bool clickWhileRecording;
        int block;
    };
    for (const auto& c : { Case { "sequencer", false, false, 512 }, Case { "sequencer, click while recording", false, true, 480 },
                           Case { "piano roll", true, false, 256 } })
    {
        SCOPED_TRACE (c.name);
        TransportClockReset::clear();
        main = std::make_unique<MainComponent>();
        auto& m = *main;
        m.engine.prepareToPlay (c.block, countintake::rate);
        m.setMetronomeLevel (1.0f, false);
        m.countInToggle.setToggleState (true, juce::sendNotificationSync);
        m.metronomeWhenRecordingToggle.setToggleState (c.clickWhileRecording, juce::sendNotificationSync);

        const auto sound = countintake::steadySound();
        if (c.roll)
        {
            {
                const juce::SpinLock::ScopedLockType sl (m.samplePiano.lock);
                auto buffer = std::make_shared<juce::AudioBuffer<float>> (sound);
                m.samplePiano.mipLevels = SamplePiano::buildMipLevels (*buffer);
                m.samplePiano.sample = buffer;
                m.samplePiano.sampleRate = countintake::rate;
                // Unshaped: the roll's step sounds as the sample starts.
                m.samplePiano.settings = SamplePiano::Settings {};
                m.samplePiano.settings.attack = 0.0f;
                m.samplePiano.settings.sustain = 1.0f;
                m.samplePiano.settings.velocity = 0.0f;
                m.samplePiano.settings.root = 60;
            }
            {
                const juce::SpinLock::ScopedLockType sl (m.keyboardSynth.lock);
                m.keyboardSynth.notes.push_back ({ 0, 4, 60, 127 });
            }
            ASSERT_NE (m.keyboardSynth.getRollPanel(), nullptr);
            m.keyboardSynth.getRollPanel()->recordButton.onClick();
        }
        else
        {
            ASSERT_TRUE (m.drumRack.assignAudio (0, sound, countintake::rate, "Steady", {}));
            m.drumRack.setHear (false);
            m.drumRack.setSequenceLength (1);
            m.drumRack.setStep (0, 0, 0, true);
            m.drumRack.seqPanel().recordButton.onClick();
        }
        ASSERT_EQ (m.getLastStatusText(), "Count-in: one bar, then recording starts.");

        // 2.5 s at 120 BPM: four clicks of the count-in, the downbeat at 2 s.
        // The frame callback runs about every 16 ms of sound. The output
        // holds the click and the take; the take's bus, as the engine's
        // analysis ring of it took each block, the take alone.
        std::vector<float> x, take;
        const auto& ring = m.engine.analysisRings[c.roll ? EngineRoute::piano : EngineRoute::seq];
        juce::AudioBuffer<float> out (2, c.block);
        for (int done = 0, sinceFrame = 0; done < 120000; done += c.block)
        {
            m.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, c.block));
            x.insert (x.end(), out.getReadPointer (0), out.getReadPointer (0) + c.block);
            const auto written = ring.writeCount.load();
            for (int k = c.block; k > 0; --k)
                take.push_back (ring.samples[(written - (std::uint32_t) k) & AnalysisRing::mask]);
            if ((sinceFrame += c.block) >= 768)
            {
                sinceFrame = 0;
                m.pollCountIn();
            }
        }

        EXPECT_TRUE (c.roll ? m.keyboardSynth.isRollRecording() : m.drumRack.isRecording());
        EXPECT_EQ (m.getLastStatusText(), c.roll ? "Recording the piano roll." : "Recording the drums.");

        const countintake::Parts parts (x);
        const auto clicks = parts.clickStarts();
        ASSERT_GE (clicks.size(), 5u);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR (clicks[(size_t) k], k * 24000 - 8, 8) << "click " << k;
        // The downbeat's own sample: a click's sample 0 is sin 0, its first
        // that sounds the next (the mean spreads the found start earlier).
        int downbeat = clicks[4];
        while (downbeat < clicks[4] + 40 && x[(size_t) downbeat + 1] == 0.0f)
            ++downbeat;
        // One downbeat click, whole (18 ms, audible for about 16 ms): none
        // follows within the next half beat.
        if (clicks.size() > 5)
            EXPECT_GT (clicks[5], downbeat + 12000) << "a second click after the downbeat";
        EXPECT_GE (parts.clickEnd (downbeat) - downbeat, 700) << "the downbeat click was cut";
        // The take's first step within 1 ms of the downbeat.
        int first = downbeat - 4800;
        while (first < (int) take.size() - 1 && std::abs (take[(size_t) first]) < 1.0e-4f)
            ++first;
        EXPECT_NEAR (first, downbeat, 48) << "the take's first step";
    }
}

// A pad hit on the downbeat, before the frame callback has taken the take
// over, lands on the first step and leaves with the take's undo.
TEST_F (CountInTake, AHitOnTheDownbeatBelongsToTheTake)
{
    auto& m = *main;
    m.engine.prepareToPlay (512, countintake::rate);
    m.countInToggle.setToggleState (true, juce::sendNotificationSync);
    auto& rack = m.drumRack;
    rack.setHear (false);
    ASSERT_TRUE (rack.assignAudio (1, countintake::steadySound(), countintake::rate, "Steady", {}));
    rack.setSequenceLength (1);
    const int stepsBefore = m.editHistory.undoCount();
    rack.seqPanel().recordButton.onClick();

    juce::AudioBuffer<float> out (2, 512);
    for (int done = 0; ! m.engine.countInDone.load() && done < 200000; done += 512)
        m.engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
    ASSERT_TRUE (m.engine.countInDone.load());
    rack.hitPad (1, 0.8f);
    m.pollCountIn();
    EXPECT_TRUE (rack.getStep (1, 0, 0)) << "the hit is on the first step";

    rack.seqPanel().recordButton.onClick();
    ASSERT_FALSE (rack.isRecording());
    ASSERT_EQ (m.editHistory.undoCount(), stepsBefore + 1) << "the take is one undo step";
    ASSERT_TRUE (m.undo());
    EXPECT_FALSE (rack.getStep (1, 0, 0)) << "the take's undo takes the hit away";
}
