/*
 * Drives a real MainComponent through clip preview and checks status text, transport state, engine
 * values, log and buttons. The fixture builds the component over a temporary data folder; a test
 * adds a clip, calls playClip and lets waitForPreview return before it reads the outcome, because
 * a start is not finished when playClip returns. Seeks are given in samples of the clip, while the
 * transport answers in seconds of its own clock, which runs faster when the clip is pitched up.
 * Tests that need a running transport prepare it by hand and release it at the end.
 */
#include "app/MainComponent.h"
#include "support/AudioTestTools.h"
#include "support/CapturingLogger.h"
#include "support/PreviewStart.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"
#include "ui/MainWidgets.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

using namespace TestTools;

namespace
{
    // The main component over a fresh data folder with one selected clip of
    // 4 s at the given rate.
    struct ClipPreviewPlayback : UiTest::Themed
    {
        ::TempFolder data { true };
        // Held by pointer so that it can be built after the theme is set up and destroyed before
        // the theme is taken down. Declared after the data folder, which therefore outlives it.
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            main = std::make_unique<MainComponent>();
        }

        // Puts the clip at row 0 and selects it, so tests can play row 0 straight away. At 44100
        // Hz the buffer holds 4 * 44100 = 176400 samples per channel.
        void addClip (double rate, const juce::String& name = "Tone")
        {
            Clip c;
            c.id = "p";
            c.name = name;
            c.sampleRate = rate;
            c.bitDepth = 16;
            c.channels = 2;
            c.status = "ready";
            c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (2, (int) rate * 4, rate, 440, 0.5f));
            main->insertClip (0, c);
            main->selectClipRow (0);
        }

        void TearDown() override
        {
            // The component goes first, while the theme from SetUp is still in place.
            main.reset();
            UiTest::Themed::TearDown();
        }

        Clip& clip() { return main->clips[(size_t) main->clipIndexById ("p")]; }
        juce::String status() const { return main->getLastStatusText(); }
        double position() const { return main->previewTransport.getCurrentPosition(); }

        // Changes the pitch the way the drum rack's editor does: reads the current edit values,
        // replaces the transposition and applies the set, so the other values go back as they were
        // read.
        void setPitch (int semitones)
        {
            auto v = main->drumRack.clipEdit();
            v.transpose = semitones;
            main->drumRack.applyClipEdit (v);
        }
    };
}

TEST_F (ClipPreviewPlayback, ClipsThatCannotPlaySaySo)
{
    // Row -1 names no clip. The message depends on the list: this one is for an empty list, the
    // next for a list with nothing selected.
    main->playClip (-1, true, 0.0);
    EXPECT_EQ (status(), "No clips to preview");

    addClip (44100);
    // addClip selects its clip, so the selection has to be dropped to reach the second message.
    main->deselectAllClips();
    main->playClip (-1, true, 0.0);
    EXPECT_EQ (status(), "Select a clip to preview");

    // A clip without audio, still being captured. It is inserted at row 0, ahead of the tone, so
    // row 0 now means this one.
    Clip empty;
    empty.id = "n";
    empty.name = "Arriving";
    empty.status = "capturing";
    main->insertClip (0, empty);
    main->selectClipRow (0);
    main->playClip (0, true, 0.0);
    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_EQ (status(), "That clip is not ready to preview yet");
    // Cleared so that the same text afterwards must come from seekPreview and is not left over
    // from playClip.
    main->setStatus ({});
    main->seekPreview (100);
    EXPECT_EQ (status(), "That clip is not ready to preview yet");
    EXPECT_EQ (main->playingRow, -1);
    EXPECT_FALSE (main->previewActive());
}

TEST_F (ClipPreviewPlayback, PitchRunsTheSourceClockAndKeepsTheAudiblePoint)
{
    addClip (44100);
    setPitch (12);
    main->playClip (0, false, 0.0);
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_EQ (main->playingRow, 0);
    // 4 s of audio read at 88200 Hz last 2 s.
    EXPECT_NEAR (main->previewTransport.getLengthInSeconds(), 2.0, 1e-3);
    // Twelve semitones give a speed of 2^(12/12) = 2.
    EXPECT_DOUBLE_EQ (main->previewSpeed, 2.0);

    // The pitch change reaches the loaded preview at once, without another playClip.
    setPitch (0);
    EXPECT_NEAR (main->previewTransport.getLengthInSeconds(), 4.0, 1e-3);
    // Seek positions are samples at the clip's own rate: 88200 / 44100 = 2 s at normal speed.
    main->seekPreview (2 * 44100);
    EXPECT_NEAR (position(), 2.0, 1e-3);
    // The same source sample must stay under the play position: sample 88200 read at 88200 Hz is
    // at 1 s.
    setPitch (12);
    EXPECT_NEAR (position(), 1.0, 1e-3);
    // A later seek to 2 s of the region lands on 1 s of the faster clock.
    main->seekPreview (2 * 44100);
    EXPECT_NEAR (position(), 1.0, 1e-3);

    // The engine gets the playing clip's values.
    auto v = main->drumRack.clipEdit();
    v.gain = 0.25f;
    v.pan = -0.5f;
    // Length is a fraction of the clip: 0.5 * 176400 = 88200 samples. The pitch is still +12 here,
    // so the result also shows that the length counts source samples, not seconds of the faster
    // clock.
    v.length = 0.5f;
    main->drumRack.applyClipEdit (v);
    EXPECT_FLOAT_EQ (main->engine.clipLevel.load(), 0.25f);
    EXPECT_FLOAT_EQ (main->engine.clipPan.load(), -0.5f);
    EXPECT_EQ (main->playLength, 2 * 44100);
    EXPECT_EQ (main->engine.clipLengthSamples.load(), 2 * 44100);
}

TEST_F (ClipPreviewPlayback, SeekWhilePausedOnlyMovesAndPauseResumesOnlyAPausedClip)
{
    addClip (44100);
    // Prepared by hand because this test pulls a block from the transport itself further down.
    main->previewTransport.prepareToPlay (512, 44100);
    main->playClip (0, true, 0.0);
    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_TRUE (main->previewTransport.isPlaying());
    EXPECT_EQ (status(), "Playing: Tone");

    // A click while playing goes through the engine's pending seek.
    main->seekPreview (44100);
    EXPECT_NEAR (main->engine.pendingSeekSeconds.load(), 1.0, 1e-9);
    EXPECT_TRUE (main->previewTransport.isPlaying());

    main->togglePause();
    EXPECT_EQ (status(), "Paused");
    EXPECT_FALSE (main->previewTransport.isPlaying());
    // While paused, the transport moves directly instead of leaving a pending seek: 132300 / 44100
    // = 3 s.
    main->seekPreview (3 * 44100);
    EXPECT_FALSE (main->previewTransport.isPlaying());
    EXPECT_NEAR (position(), 3.0, 1e-3);
    main->togglePause();
    EXPECT_EQ (status(), "Playing: Tone");
    EXPECT_TRUE (main->previewTransport.isPlaying());
    // Pulls real audio to show that resuming gives sound and not just a changed flag. 512 samples
    // hold about five cycles of the 440 Hz tone, whose peak is 0.5, so 0.1 leaves ample room.
    juce::AudioBuffer<float> block (2, 512);
    main->previewTransport.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    EXPECT_GT (block.getMagnitude (0, 512), 0.1f);

    // Stopped, then clicked: only positioned, so Pause has nothing to resume.
    main->stopPlayback();
    EXPECT_EQ (main->playingRow, -1);
    EXPECT_EQ (main->previewSource, nullptr);
    // The source was dropped by the stop, so this seek has to load the clip again before it can
    // position it.
    main->seekPreview (44100 / 2);
    EXPECT_EQ (main->playingRow, 0);
    EXPECT_FALSE (main->previewTransport.isPlaying());
    EXPECT_NEAR (position(), 0.5, 1e-3);
    // The row is set and the transport is stopped, just as for a paused clip, so those two alone
    // cannot decide whether Pause resumes.
    main->togglePause();
    EXPECT_EQ (status(), "Nothing is playing");
    EXPECT_FALSE (main->previewTransport.isPlaying());
    main->previewTransport.releaseResources();
}

TEST_F (ClipPreviewPlayback, StartWritesThePrivateFileAndOneLogLine)
{
    // A line break and quotes in the name would split or blur the log line if they were written
    // raw.
    addClip (48000, "two\nlines \"quoted\"");
    // Differs from the clip's 48000 Hz, so the file and the log show which rate was used for
    // playing.
    main->previewDeviceRateOverride = 44100;
    // Has to exist before playClip, or the line would be missed.
    CapturingLogger log;
    main->playClip (0, true, 0.0);
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_EQ (main->playingRow, 0);

    const auto file = main->previewFileLocation();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), DataFolders::dataFolder().getChildFile ("Preview"));
    struct stat info {};
    ASSERT_EQ (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // The mask leaves the permission bits: the folder is open to its owner alone.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    // Checked where ffprobe is installed; the rest of the test does not depend on it.
    if (haveTool ("ffprobe"))
        EXPECT_EQ (shell ("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of csv=p=0 "
                          + quoted (file)).trim(),
                   "pcm_f32le,44100,2");

    juce::StringArray plays;
    for (const auto& line : log.lines)
        if (line.contains ("  INFO   Play "))
            plays.add (line);
    // An assertion, since plays[0] is read next.
    ASSERT_EQ (plays.size(), 1) << log.lines.joinIntoString ("|");
    // regex_match must cover the whole line, and a dot does not match a line break, so an
    // unescaped name fails here.
    const std::regex shape (R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  INFO   Play ".*": file 48000 Hz .* Clip effects: none\.$)");
    EXPECT_TRUE (std::regex_match (plays[0].toStdString(), shape)) << plays[0];
    EXPECT_TRUE (plays[0].contains (R"(Play "two\nlines \"quoted\"": file 48000 Hz 16-bit 2 ch, played at 44100 Hz.)"))
        << plays[0];
}

// Play is lit while the preview plays, Pause while it is paused (not when
// it was only positioned); after Stop both are off. Loop shows the strip's
// loop tick, and the six buttons sit 26 px apart from Rewind.
TEST_F (ClipPreviewPlayback, TransportButtonsFollowThePlayAndLoopState)
{
    addClip (44100);
    main->previewTransport.prepareToPlay (512, 44100);
    // Play's state first, Pause's second.
    const auto lit = [this] { return std::pair (main->playButton->getToggleState(), main->pauseButton->getToggleState()); };
    EXPECT_EQ (lit(), std::pair (false, false));

    main->playClip (0, true, 0.0);

    ASSERT_TRUE (waitForPreview (*main));
    EXPECT_EQ (lit(), std::pair (true, false));
    main->togglePause();
    EXPECT_EQ (lit(), std::pair (false, true));
    main->togglePause();
    EXPECT_EQ (lit(), std::pair (true, false));
    main->stopPlayback();
    EXPECT_EQ (lit(), std::pair (false, false));
    main->seekPreview (44100 / 2);
    EXPECT_EQ (lit(), std::pair (false, false));

    // A click on Loop does not flip the button by itself; the toggle does.
    EXPECT_FALSE (main->loopButton->getToggleState());
    EXPECT_FALSE (main->loopButton->getClickingTogglesState());
    // triggerClick delivers the click through the message queue, so the loop has to run before the
    // result can be seen.
    main->loopButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (main->loopButton->getToggleState());
    EXPECT_TRUE (main->clips[0].loop);
    EXPECT_EQ (status(), "Looping the cropped section.");
    main->toggleLoop();
    EXPECT_FALSE (main->loopButton->getToggleState());
    EXPECT_FALSE (main->clips[0].loop);

    // Gives the component a size so that the buttons are laid out before their positions are read.
    main->setSize (1600, 1000);
    const int x0 = main->rewindButton->getX();
    ASSERT_TRUE (main->rewindButton->isVisible());
    EXPECT_EQ (main->playButton->getX() - x0, 26);
    EXPECT_EQ (main->pauseButton->getX() - x0, 52);
    EXPECT_EQ (main->stopButton->getX() - x0, 78);
    EXPECT_EQ (main->recordButton->getX() - x0, 104);
    EXPECT_EQ (main->loopButton->getX() - x0, 130);
    EXPECT_EQ (main->loopButton->getWidth(), 22);
    main->previewTransport.releaseResources();
}

// Pause does not hold a drum take: while one runs, Pause stays unlit, says
// what it holds, and the take, its sequence and a playing clip go on.
TEST_F (ClipPreviewPlayback, PauseDuringADrumTakeSaysWhatItHolds)
{
    addClip (44100);
    main->previewTransport.prepareToPlay (512, 44100);
    main->drumRack.setRecording (true);
    ASSERT_TRUE (main->drumRack.isRecording());
    main->playClip (0, true, 0.0);
    ASSERT_TRUE (waitForPreview (*main));
    ASSERT_TRUE (main->playButton->getToggleState());

    // Pressed twice, since a toggle that wrongly flipped on the first press would flip back on the
    // second and look right at the end.
    for (int press = 0; press < 2; ++press)
    {
        main->togglePause();
        EXPECT_EQ (status(), "Pause holds clips and microphone takes, not a drum take. Press Stop to end the drum take.");
        EXPECT_FALSE (main->pauseButton->getToggleState()) << press;
        EXPECT_TRUE (main->drumRack.isRecording()) << press;
        EXPECT_TRUE (main->drumRack.isPlaying()) << press;
        EXPECT_TRUE (main->previewTransport.isPlaying()) << press;
        EXPECT_FALSE (main->previewPaused) << press;
    }
    main->stopAll();
    EXPECT_FALSE (main->drumRack.isRecording());
}
