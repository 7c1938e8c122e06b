// The preview's Play commands and its playhead: the texts, the latency
// correction, the easing of late stamps, jumps, loop wraps, the hold against
// small steps back and the run-out after the audio ends.

#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "support/AudioTestTools.h"
#include "support/PreviewStart.h"
#include "support/TempFolder.h"
#include "transport/PlayheadStamp.h"
#include "ui/MainWidgets.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    // Fixture that gives each test a new MainComponent with its device rate and output latency
    // fixed, so positions in seconds and counts in samples convert the same way on whatever
    // machine runs the test.
    struct PreviewPlayhead : ::testing::Test
    {
        // Declared before the component, so members are destroyed in the order that keeps the
        // folder until last; TearDown also drops the component explicitly.
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            main = std::make_unique<MainComponent>();
            main->previewDeviceRateOverride = 48000.0;
            main->outputLatencyOverride = 0;
        }
        void TearDown() override { main.reset(); }

        // Appends a mono 440 Hz sine. The id comes from the list's length (c0, c1, ...), so ids
        // stay distinct as long as a test only adds clips. The default of 48000 samples lasts one
        // second.
        void addClip (const juce::String& name, bool loop, int samples = 48000)
        {
            Clip c;
            c.id = "c" + juce::String ((int) main->clips.size());
            c.name = name;
            c.sampleRate = 48000.0;
            c.channels = 1;
            c.loop = loop;
            c.cropEnd = -1;
            c.status = "ready";
            c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, samples, 48000.0, 440.0));
            main->insertClip ((int) main->clips.size(), c);
        }

        // Stamps and ticks are compared on this clock, in milliseconds, so test times must come
        // from it and not from zero.
        static double now() { return juce::Time::getMillisecondCounterHiRes(); }

        // The engine's stamp as the audio thread writes it.
        void stamp (double position, double timeMs)
        {
            auto& e = main->engine;
            // The first add makes the sequence odd while the two values change, the second makes
            // it even again. A reader that meets an odd number knows the pair may be half written.
            e.playheadSequence.fetch_add (1);
            e.playheadSeconds.store (position);
            e.playheadStampMs.store (timeMs);
            e.playheadSequence.fetch_add (1);
        }

        juce::String status() const { return main->getLastStatusText(); }
    };
}

// Walks Play through its refusals in turn: an empty list, no selection, a clip that cannot play,
// then a clip that can. Each start is waited for before its text is read.
TEST_F (PreviewPlayhead, CommandsReportWhatTheyCanNotDo)
{
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_EQ (status(), "No clips to preview");
    addClip ("Take", true);
    // Gets an id and a name but no audio, so there is nothing a preview could be made from.
    Clip empty;
    empty.id = "empty";
    empty.name = "Empty";
    main->insertClip (1, empty);
    main->deselectAllClips();
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_EQ (status(), "Select a clip to preview");
    main->togglePause();
    EXPECT_EQ (status(), "Nothing is playing");

    main->selectClipRow (1);
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_EQ (status(), "That clip is not ready to preview yet");

    main->selectClipRow (0);
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_EQ (status(), "Playing: Take (loop)");
    EXPECT_EQ (main->playingRow, 0);
    main->togglePause();
    EXPECT_EQ (status(), "Paused");
    // Resuming a held clip reports the plain name; the "(loop)" suffix belongs to the text of a
    // fresh start, although this clip loops.
    main->playOrResume();
    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_EQ (status(), "Playing: Take");
    main->stopAll();
    EXPECT_EQ (status(), "Stopped");
    EXPECT_EQ (main->playingRow, -1);
}

TEST_F (PreviewPlayhead, StampsAreReadOnlyWhenWholeAndFresh)
{
    double p = 0.0, t = 0.0;
    EXPECT_FALSE (readPlayheadStamp (main->engine, p, t)) << "nothing stamped yet";
    stamp (1.25, 500.0);
    ASSERT_TRUE (readPlayheadStamp (main->engine, p, t));
    EXPECT_EQ (p, 1.25);
    EXPECT_EQ (t, 500.0);
    // One add alone leaves the sequence odd, and the reader must refuse although both values are
    // intact. The second add below makes it even again.
    main->engine.playheadSequence.fetch_add (1);   // a writer in the middle of a stamp
    EXPECT_FALSE (readPlayheadStamp (main->engine, p, t));
    main->engine.playheadSequence.fetch_add (1);
    // The eased share grows with the time since the anchor: 10 ms gives 1 - e^(-1/30), about
    // 0.033. Negative time gives 0, so a stamp older than the anchor pulls nothing.
    EXPECT_NEAR (MainHelpers::playheadEase (10.0), 1.0 - std::exp (-10.0 / 300.0), 1e-12);
    EXPECT_EQ (MainHelpers::playheadEase (-5.0), 0.0);
}

TEST_F (PreviewPlayhead, FollowerCorrectsLatencyEasesLateStampsAndJumpsFar)
{
    // Four seconds, so the stamped positions of 1 s and 2 s lie well inside the clip.
    addClip ("Take", false, 48000 * 4);
    main->selectClipRow (0);
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_TRUE (main->previewTransport.isPlaying()) << status();

    // 960 samples of output latency at 48 kHz: 20 ms behind the stamp.
    main->outputLatencyOverride = 960;
    const double g0 = now();
    stamp (1.0, g0);
    // Following at the stamp's own time leaves nothing to extrapolate, so the result is the
    // latency alone: 1.0 - 960 / 48000 = 0.98.
    main->followPlayhead (g0);
    EXPECT_NEAR (main->playheadSeconds, 1.0 - 0.020, 0.002);

    // A stamp 10 ms after the anchor, 0.05 s off the prediction: eased.
    const double g1 = g0 + 10.0;
    // The anchor predicts 1.010 at this time and the stamp says 1.060. About 3.3 % of the 0.05 s
    // error is taken, which puts the anchor near 1.0116.
    stamp (1.0 + 0.010 + 0.05, g1);
    main->followPlayhead (now());
    EXPECT_NEAR (main->anchorPosition, 1.010 + 0.05 * MainHelpers::playheadEase (10.0), 1e-9);

    // An error of 0.2 s jumps.
    const double g2 = g1 + 10.0;
    stamp (2.0, g2);
    main->followPlayhead (now());
    // Exact equality tells a jump from easing: an eased anchor would still be near 1.05 here.
    EXPECT_EQ (main->anchorPosition, 2.0);

    // A small step back is held.
    const double held = main->lastPlayheadOut;
    stamp (2.0 - 0.1, g2 + 1.0);
    main->anchorPosition = 2.0 - 0.1 - 0.001;   // the prediction lands behind the shown position
    main->anchorTime = g2 + 1.0;
    main->lastStampTime = g2 + 1.0;
    main->followPlayhead (now());
    EXPECT_GE (main->playheadSeconds, held - 1e-12);
}

TEST_F (PreviewPlayhead, LoopingStampWrapsWithoutJumpingALoop)
{
    // The loop length is the period the error is wrapped by, so the numbers below depend on it
    // being exactly one second.
    addClip ("Loop", true, 48000);   // a one-second loop
    main->selectClipRow (0);
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_TRUE (main->previewTransport.isPlaying());
    // Set 20 ms back so that the second stamp, 20 ms later, falls at about the present and not in
    // the future.
    const double g0 = now() - 20.0;
    stamp (0.99, g0);
    main->followPlayhead (now());
    stamp (0.01, g0 + 20.0);   // the transport wrapped
    main->followPlayhead (now());
    // The prediction is 0.99 + 0.020 = 1.01 and the stamp says 0.01. The raw error of -1.0 is one
    // whole loop and wraps to 0, so the anchor runs on past the loop's end while the shown
    // position stays inside it.
    EXPECT_NEAR (main->anchorPosition, 1.01, 1e-9) << "the error was wrapped, not a jump back";
    EXPECT_GE (main->playheadSeconds, 0.0);
    EXPECT_LT (main->playheadSeconds, 0.1);
}

TEST_F (PreviewPlayhead, RunOutAdvancesAtMostFiftyMillisecondsATickThenUnloads)
{
    addClip ("Take", false, 48000);
    main->selectClipRow (0);
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_TRUE (main->previewTransport.isPlaying());
    main->previewTransport.stop();   // the transport reached the end
    main->playheadSeconds = 0.9;
    main->runoutStarted = true;

    double last = main->playheadSeconds;
    int ticks = 0;
    // From 0.9 the first tick reaches 0.95 and the second the clip's end at 1.0, which unloads it.
    // The limit of ten ends the test if the unload fails to come.
    while (main->playingRow >= 0 && ticks < 10)
    {
        main->lastTickTime = now() - 1000.0;   // a long gap still moves 50 ms
        main->tickPreview();
        ++ticks;
        // After the unload the playhead is -1, so the step can be measured only while the row
        // still plays.
        if (main->playingRow >= 0)
        {
            EXPECT_NEAR (main->playheadSeconds - last, 0.05, 1e-6);
            last = main->playheadSeconds;
        }
    }
    EXPECT_EQ (ticks, 2);
    EXPECT_EQ (main->playingRow, -1);
    EXPECT_EQ (main->playheadSeconds, -1.0);
    // The clip ended by itself: the line no longer says it plays.
    EXPECT_EQ (status(), "");

    // A message shown meanwhile stays when the clip ends.
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_EQ (status(), "Playing: Take");
    main->previewTransport.stop();
    main->setStatus ("Saved Take.wav");
    // Within one 50 ms step of the end, so the first tick can finish the clip.
    main->playheadSeconds = 0.99;
    main->runoutStarted = true;
    for (int i = 0; i < 10 && main->playingRow >= 0; ++i)
    {
        main->lastTickTime = now() - 1000.0;
        main->tickPreview();
    }
    EXPECT_EQ (main->playingRow, -1);
    EXPECT_EQ (status(), "Saved Take.wav");
}

TEST_F (PreviewPlayhead, PauseHoldsAClipWhoseTailIsRunningOut)
{
    addClip ("Take", false, 48000);
    main->selectClipRow (0);
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_TRUE (main->previewTransport.isPlaying());
    main->previewTransport.stop();   // the audio ended; the playhead runs on
    main->playheadSeconds = 0.98;
    // A fresh tick time keeps this step far below the 20 ms of tail left; a stale one would run
    // past the end and unload the clip before Pause is pressed.
    main->lastTickTime = now();
    main->tickPreview();
    ASSERT_TRUE (main->runoutStarted);

    main->togglePause();
    EXPECT_EQ (status(), "Paused");
    EXPECT_TRUE (main->previewPaused);
    EXPECT_TRUE (main->pauseButton->getToggleState());
    EXPECT_NEAR (main->previewTransport.getCurrentPosition(), main->playheadSeconds, 1e-3)
        << "the tail plays again from the playhead";

    main->playOrResume();

    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_EQ (status(), "Playing: Take");
    EXPECT_TRUE (main->previewTransport.isPlaying());
    EXPECT_TRUE (main->playButton->getToggleState());
}

TEST_F (PreviewPlayhead, ZoomedStripFollowsThePlayhead)
{
    addClip ("Long", false, 48000 * 4);
    main->selectClipRow (0);
    main->waveStrip->setSize (800, 120);
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_TRUE (main->previewTransport.isPlaying());
    main->waveStrip->setView (0, 24000);   // half a second of four
    ASSERT_TRUE (main->waveStrip->isZoomed());

    // 0.2 s is sample 9600, already inside the 24000-sample view; 1.7 s and 3.1 s lie beyond it
    // and make the view move.
    for (const double at : { 0.2, 1.7, 3.1 })
    {
        main->movePlayhead (main->clips[0], false, at);
        const int sample = (int) (at * 48000.0);
        const int start = main->waveStrip->viewStart();
        EXPECT_LE (start, sample) << at;
        EXPECT_LT (sample, start + main->waveStrip->viewLength()) << at;
    }
    EXPECT_GT (main->waveStrip->viewStart(), 48000 * 2) << "the view moved along";

    // A paused preview leaves the view where the user put it.
    main->togglePause();
    main->waveStrip->setView (0, 24000);
    // Sample 168000 is far outside the view, yet the start must stay at 0 while paused.
    main->movePlayhead (main->clips[0], false, 3.5);
    EXPECT_EQ (main->waveStrip->viewStart(), 0);
}

TEST_F (PreviewPlayhead, MainTimerStandsByWhileFramesFollowAndCarriesTheRunOut)
{
    addClip ("Take", false, 48000);
    main->selectClipRow (0);
    main->restartPreview();
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_TRUE (main->previewTransport.isPlaying());
    ASSERT_TRUE (main->isTimerRunning());

    // Zero stands for a last frame long ago, so the timer takes over at its fast interval of 16
    // ms.
    main->lastFrameTime = 0.0;   // no display frames: the timer moves the playhead
    main->timerCallback();
    EXPECT_EQ (main->getTimerInterval(), 16);

    main->frameTick (0.0);
    EXPECT_GE (main->playheadSeconds, 0.0) << "the frame moved the playhead";
    main->timerCallback();
    EXPECT_TRUE (main->isTimerRunning());
    EXPECT_EQ (main->getTimerInterval(), 100) << "frames follow: the timer only stands by";

    main->previewTransport.stop();   // the audio ended; the tail runs out
    // The frame finds the transport stopped and only speeds the timer up; the timer's own callback
    // then starts the run-out.
    main->frameTick (0.0);
    EXPECT_EQ (main->getTimerInterval(), 16) << "the next frame hands the run-out back to the timer";
    main->timerCallback();
    EXPECT_TRUE (main->runoutStarted);
    EXPECT_EQ (main->getTimerInterval(), 16);
}
