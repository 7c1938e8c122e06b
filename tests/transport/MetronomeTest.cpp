// The metronome click and count-in on the audio side, the count-in commands
// of the main component, and the click through the real engine render
// (tools/transport_render) with aubioonset and an FFT as witnesses.

#include "support/TestLimit.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/TransportClockReset.h"
#include "app/MainComponent.h"
#include "audio/TransportClock.h"
#include "transport/TransportWidgets.h"

#include <gtest/gtest.h>

namespace
{
    struct ClickEngine : OutputLevel
    {
        using OutputLevel::renderMetronome;
    };

    using ClockReset = TransportClockReset;

    // Renders `total` samples in blocks of `block`, advancing the clock as
    // the engine does; returns the click and calls `afterBlock` with the
    // sample count rendered so far.
    juce::AudioBuffer<float> renderClicks (ClickEngine& engine, int total, int block,
                                           const std::function<void (int)>& afterBlock = {})
    {
        juce::AudioBuffer<float> out (2, total);
        out.clear();
        juce::AudioBuffer<float> part (2, block);
        for (int done = 0; done < total;)
        {
            const int n = std::min (block, total - done);
            part.clear();
            engine.renderMetronome (part, 0, n);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, done, part, c, 0, n);
            TransportClock::advance (n, engine.sampleRate, engine.tempo.load());
            done += n;
            if (afterBlock)
                afterBlock (done);
        }
        return out;
    }

    // Onsets: the first non-zero sample after at least `gap` silent samples.
    std::vector<int> onsets (const juce::AudioBuffer<float>& audio, int gap = 100)
    {
        std::vector<int> found;
        int silent = gap;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            if (audio.getSample (0, i) != 0.0f)
            {
                if (silent >= gap)
                    found.push_back (i);
                silent = 0;
            }
            else
            {
                ++silent;
            }
        }
        return found;
    }
}

TEST (Metronome, ClicksFollowTheMeterWithoutDrift)
{
    ClockReset clock;
    struct Case
    {
        int beats, unit, block, spacing, accentEvery;
    };
    for (const Case& c : { Case { 4, 4, 512, 24000, 4 }, Case { 6, 8, 1, 12000, 6 }, Case { 4, 4, 4096, 24000, 4 },
                           Case { 3, 16, 333, 6000, 3 } })
    {
        ClickEngine engine;
        engine.prepareToPlay (c.block, 48000.0);
        engine.setMeter (c.beats, c.unit);
        engine.setMetronomeLevel (1.0f);
        engine.setMetronome (true, 120.0);
        const auto audio = renderClicks (engine, c.spacing * 13 + 1000, c.block);
        const auto at = onsets (audio);
        ASSERT_EQ (at.size(), 14u) << c.beats << "/" << c.unit;
        for (size_t k = 0; k < at.size(); ++k)
        {
            // Sample 0 of a click is sin(0) = 0: the click starts one sample
            // before the first non-zero value.
            EXPECT_EQ (at[k] - 1, (int) k * c.spacing) << c.beats << "/" << c.unit << " click " << k;
            // The accent is twice as high-pitched: count sign changes over the click.
            int crossings = 0;
            for (int i = at[k]; i < at[k] + 860; ++i)
                crossings += (audio.getSample (0, i) > 0.0f) != (audio.getSample (0, i + 1) > 0.0f);
            const bool accent = k % (size_t) c.accentEvery == 0;
            EXPECT_NEAR (crossings, accent ? 56 : 31, 2) << "click " << k;
        }
        EXPECT_EQ (TransportClock::runningPlayers.load(), TransportClock::metronomeBit);
        engine.setMetronome (false, 120.0);
        renderClicks (engine, 10, 10);
        EXPECT_EQ (TransportClock::runningPlayers.load(), 0u);
    }
}

TEST (Metronome, CountInAloneRunsOneBarBeforeZero)
{
    ClockReset clock;
    ClickEngine engine;
    engine.prepareToPlay (64, 48000.0);
    engine.countInRequest.store (1);
    std::vector<int> leftSeen;
    int doneAt = -1;
    double positionAtDone = 0.0;
    const auto audio = renderClicks (engine, 24000 * 5, 64, [&] (int done)
    {
        const int left = engine.countInBeatsLeft.load();
        if (engine.countInActive.load() && (leftSeen.empty() || leftSeen.back() != left))
            leftSeen.push_back (left);
        if (doneAt < 0 && engine.countInDone.load())
        {
            doneAt = done;
            positionAtDone = TransportClock::beatPosition.load();
        }
    });
    EXPECT_EQ (leftSeen, (std::vector<int> { 4, 3, 2, 1 }));
    // Tick 0 (the downbeat at sample 96000) ends it, in the block holding it.
    EXPECT_EQ (doneAt, 96000 + 64);
    EXPECT_NEAR (positionAtDone, 64.0 / 24000.0, 1e-9);
    EXPECT_FALSE (engine.countInActive.load());
    // Only the count-in sounds: the click stops after tick 0.
    EXPECT_EQ (onsets (audio).size(), 5u);
    EXPECT_EQ (TransportClock::runningPlayers.load(), 0u);
}

TEST (Metronome, CountInJoinsARunningSequence)
{
    ClockReset clock;
    ClickEngine engine;
    engine.prepareToPlay (1, 48000.0);
    TransportClock::setPlayer (TransportClock::drumsBit);
    TransportClock::beatPosition.store (5.5);
    engine.countInRequest.store (1);
    int doneAt = -1;
    const auto audio = renderClicks (engine, 170000, 1, [&] (int done)
    {
        if (doneAt < 0 && engine.countInDone.load())
            doneAt = done;
    });
    const auto at = onsets (audio);
    ASSERT_FALSE (at.empty());
    EXPECT_EQ (at[0] - 1, 12000);            // tick 6, half a beat later
    EXPECT_EQ (doneAt - 1, 12000 + 6 * 24000);   // tick 12 ends it
    EXPECT_EQ (engine.clickBeat, 13);
    TransportClock::clearPlayer (TransportClock::drumsBit);
}

TEST (Metronome, SwitchingOnWhileAnotherPlayerRunsTakesARecentBeat)
{
    ClockReset clock;
    for (auto [msAfterBeat, expectedFirst] : { std::pair<double, int> { 20.0, 0 }, { 50.0, 24000 - 2400 } })
    {
        TransportClock::runningPlayers.store (TransportClock::rollBit);
        TransportClock::beatPosition.store (3.0 + msAfterBeat / 500.0);
        ClickEngine engine;
        engine.prepareToPlay (256, 48000.0);
        engine.setMetronome (true, 120.0);
        const auto at = onsets (renderClicks (engine, 30000, 256));
        ASSERT_FALSE (at.empty());
        EXPECT_NEAR (at[0] - 1, expectedFirst, 1) << msAfterBeat;
    }
}

TEST (Metronome, OnlyWhileRecording)
{
    ClockReset clock;
    ClickEngine engine;
    engine.prepareToPlay (512, 48000.0);
    engine.clickOnlyWhileRecording.store (true);
    engine.setMetronome (true, 120.0);
    EXPECT_TRUE (onsets (renderClicks (engine, 48000, 512)).empty());
    engine.recordingActive.store (true);
    EXPECT_EQ (onsets (renderClicks (engine, 48000, 512)).size(), 2u);
}

namespace
{
    struct CountInMain : ::testing::Test
    {
        ClockReset clock;
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;
        void SetUp() override { main = std::make_unique<MainComponent>(); }
    };
}

TEST_F (CountInMain, CountInCountsDownRunsTheActionAndCancels)
{
    int runs = 0;
    main->startWithCountIn (2, [&] { ++runs; });
    EXPECT_EQ (runs, 1);   // the 4-count switch is off: at once

    main->countInToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (main->getLastStatusText(), "Recording starts after a bar of clicks.");
    main->startWithCountIn (2, [&] { ++runs; });
    EXPECT_EQ (main->getLastStatusText(), "Count-in: one bar, then recording starts.");
    EXPECT_EQ (main->engine.countInRequest.load(), 1);

    // The engine's count-in as the frame callback sees it.
    juce::StringArray shown;
    for (int left : { 4, 3, 3, 2, 1 })
    {
        main->engine.countInActive.store (true);
        main->engine.countInBeatsLeft.store (left);
        main->pollCountIn();
        if (shown.isEmpty() || shown[shown.size() - 1] != main->getLastStatusText())
            shown.add (main->getLastStatusText());
    }
    EXPECT_EQ (shown.joinIntoString ("|"), "Count-in: 4...|Count-in: 3...|Count-in: 2...|Count-in: 1...");
    EXPECT_EQ (runs, 1);
    main->engine.countInActive.store (false);
    main->engine.countInDone.store (true);
    main->pollCountIn();
    EXPECT_EQ (runs, 2);
    EXPECT_EQ (main->pendingCountInId, -1);

    // The same Rec again cancels; another player's Rec replaces it.
    main->startWithCountIn (2, [&] { runs += 10; });
    main->startWithCountIn (2, [&] { runs += 10; });
    EXPECT_EQ (main->getLastStatusText(), "Count-in stopped.");
    EXPECT_EQ (main->pendingCountInId, -1);
    EXPECT_EQ (main->engine.countInRequest.load(), 0);
    main->startWithCountIn (1, [&] { runs += 100; });
    main->startWithCountIn (2, [&] { runs += 1000; });
    EXPECT_EQ (main->pendingCountInId, 2);
    main->engine.countInDone.store (true);
    main->pollCountIn();
    EXPECT_EQ (runs, 1002);
}

TEST_F (CountInMain, LooperWaitingCountsAsRecording)
{
    main->pollCountIn();
    EXPECT_FALSE (main->engine.recordingActive.load());
    ASSERT_TRUE (main->engine.looper.armRecord (4800));
    main->pollCountIn();
    EXPECT_TRUE (main->engine.recordingActive.load());
}

// A roll take counts as recording for "Metronome when recording", and the
// metronome it switched on goes off at its end unless the user switched it
// on by hand meanwhile.
TEST_F (CountInMain, RollTakeClicksAndLeavesAHandSwitchedMetronomeOn)
{
    main->metronomeWhenRecordingToggle.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (main->engine.clickOnlyWhileRecording.load());
    auto& synth = main->keyboardSynth;

    // The switch was off: the take turns the metronome on and off again.
    synth.setRollRecording (true);
    ASSERT_TRUE (synth.isRollRecording());
    main->pollCountIn();
    EXPECT_TRUE (main->engine.recordingActive.load());
    EXPECT_TRUE (main->engine.metronomeOn.load());
    EXPECT_TRUE (main->metronomeKnob->on);
    synth.setRollRecording (false);
    main->pollCountIn();
    EXPECT_FALSE (main->engine.recordingActive.load());
    EXPECT_FALSE (main->engine.metronomeOn.load());
    EXPECT_FALSE (main->metronomeKnob->on);

    // Switched on by hand during the take: it stays on afterwards.
    synth.setRollRecording (true);
    main->setMetronomeOn (true);
    synth.setRollRecording (false);
    EXPECT_TRUE (main->engine.metronomeOn.load());
    EXPECT_TRUE (main->metronomeKnob->on);

    // Already on before the take: the take leaves it on.
    synth.setRollRecording (true);
    synth.setRollRecording (false);
    EXPECT_TRUE (main->engine.metronomeOn.load());
}

// "4-count" and "Metronome when recording" are the shared tick boxes: a
// click toggles them without taking the focus, and they draw their box.
TEST_F (CountInMain, TheTwoTogglesAreTickBoxes)
{
    for (auto* box : { &main->countInToggle, &main->metronomeWhenRecordingToggle })
    {
        SCOPED_TRACE (box->getButtonText());
        const bool before = box->getToggleState();
        box->triggerClick();
        // The click flashes the button down for 100 ms, then toggles it.
        while (box->getToggleState() == before && testlimit::remainingMs() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_NE (box->getToggleState(), before);
        EXPECT_FALSE (box->getMouseClickGrabsKeyboardFocus());

        // The box face: 0xff22282a when ticked, 0xff0c0c0c when not; the
        // tick in 0xffe7e9ea (its smoothed edges lighter than the face).
        box->setBounds (0, 0, 220, 24);
        for (const bool on : { true, false })
        {
            box->setToggleState (on, juce::dontSendNotification);
            juce::Image image (juce::Image::ARGB, 220, 24, true);
            juce::Graphics g (image);
            box->paintEntireComponent (g, false);
            EXPECT_EQ (image.getPixelAt (3, 6).getARGB(), on ? 0xff22282au : 0xff0c0c0cu) << on;
            // Inside the box's outline (the box spans 0..18 by 3..21).
            int tick = 0;
            for (int y = 6; y < 18; ++y)
                for (int x = 3; x < 15; ++x)
                    tick += image.getPixelAt (x, y).getBrightness() > 0.6f;
            EXPECT_EQ (tick > 6, on) << tick;
        }
    }
    EXPECT_EQ (main->getLastStatusText(), main->engine.clickOnlyWhileRecording.load()
                                              ? "The metronome clicks only while recording."
                                              : "The metronome follows its switch.");
}

TEST (MetronomeRender, TenMinutesOfClicksStayOnTheGrid)
{
    TempFolder folder;
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/transport_render");
    const auto wav = folder / "click.wav";
    int code = -1;
    TestTools::run ({ tool.getFullPathName(), "metronome", wav.getFullPathName(), "rate=48000", "block=0",
                      "seconds=600", "bpm=120" },
                    &code, 300000);
    ASSERT_EQ (code, 0);

    // aubioonset sees a click every 0.5 s from the start to the end.
    const auto out = TestTools::run ({ "aubioonset", "-i", wav.getFullPathName(), "-r", "48000", "-O", "hfc", "-t", "0.3" },
                                     &code, 300000);
    ASSERT_EQ (code, 0);
    auto lines = juce::StringArray::fromLines (out.trim());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 1200);
    for (int k = 0; k < lines.size(); ++k)
        ASSERT_NEAR (lines[k].getDoubleValue(), 0.5 * k, 0.012) << "onset " << k;

    // Pitch and length of the clicks: 864 samples, 1568 Hz on the downbeat.
    const auto script = juce::String (R"PY(
import sys, numpy as np
from scipy.io import wavfile
rate, x = wavfile.read(sys.argv[1]); x = x[:, 0]
res = []
for k in range(8):
    seg = x[k * 24000 : (k + 1) * 24000]
    nz = np.nonzero(seg)[0]
    length = nz[-1] + 1
    spectrum = np.abs(np.fft.rfft(seg[:864] * np.hanning(864), 1 << 18))
    res.append("%d %.1f" % (length, np.argmax(spectrum) * rate / float(1 << 18)))
print(";".join(res))
)PY");
    const auto py = folder / "pitch.py";
    py.replaceWithText (script);
    const auto result = TestTools::run ({ "/usr/bin/python3", py.getFullPathName(), wav.getFullPathName() }, &code);
    ASSERT_EQ (code, 0) << result;
    auto parts = juce::StringArray::fromTokens (result.trim(), ";", "");
    ASSERT_EQ (parts.size(), 8);
    for (int k = 0; k < 8; ++k)
    {
        const auto fields = juce::StringArray::fromTokens (parts[k], " ", "");
        EXPECT_EQ (fields[0].getIntValue(), 864) << k;
        const double expected = k % 4 == 0 ? 1568.0 : 880.0;
        EXPECT_NEAR (fields[1].getDoubleValue(), expected, expected * 0.01) << k;
    }
}
