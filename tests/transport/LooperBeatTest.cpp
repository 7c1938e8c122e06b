// The looper beat: loading files and clips, the 15-minute limit, drops,
// play and pause, and the renderer's speed, channels and end (through the
// engine render of tools/transport_render).

#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "audio/ClipAudioWriter.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "clips/WaveStrip.h"
#include "transport/BeatPanel.h"
#include "transport/TransportWidgets.h"

#include <gtest/gtest.h>

namespace
{
    // Writes the buffer through the app's own clip writer. The error text is dropped, so a caller
    // learns of a failure from the returned bool alone and has to assert it before it uses the
    // file.
    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 16)
    {
        juce::String error;
        return writeClipWav (file, audio, bits, {}, error, rate);
    }

    // A flat level makes every later check simple: whichever sample is read, the output is this
    // value times the beat's gain, and resampling or a speed change does not alter it away from
    // the ends.
    juce::AudioBuffer<float> constant (int channels, int length, float value)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
        return b;
    }

    // Members are destroyed in reverse order, so the component goes before the folder it works in.
    // Tests imitate a restart by rebuilding main while the folder stays.
    struct BeatMain : ::testing::Test
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;
        void SetUp() override { main = std::make_unique<MainComponent>(); }

        // Renders through the engine as the device would.
        juce::AudioBuffer<float> render (int samples)
        {
            // JUCE leaves a new buffer's samples undefined, so the checks for silence also prove
            // that the engine writes the whole block. All samples are asked for in one call, even
            // when that is more than the block size given to prepareToPlay.
            juce::AudioBuffer<float> out (2, samples);
            main->engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, samples));
            return out;
        }
    };
}

TEST_F (BeatMain, FilesLoadUpToFifteenMinutes)
{
    // A rate of 1000 Hz keeps the files small: 15 minutes are 900 s, so 900000 samples meet the
    // limit exactly and 901000 are one second over.
    const auto exact = data / "exact.wav";
    const auto over = data / "over.wav";
    ASSERT_TRUE (writeWav (exact, constant (1, 900000, 0.1f), 1000.0));
    ASSERT_TRUE (writeWav (over, constant (1, 901000, 0.1f), 1000.0));

    main->loadBeatFile (exact, true);
    EXPECT_EQ (main->getLastStatusText(), "Beat: exact.");
    ASSERT_NE (main->beatAudio, nullptr);
    EXPECT_EQ (main->beatAudio->getNumSamples(), 900000);
    EXPECT_EQ (SettingsStore::sessionString ("beatPath"), exact.getFullPathName());

    main->loadBeatFile (over, true);
    EXPECT_EQ (main->getLastStatusText(), "That beat is longer than 15 minutes.");
    EXPECT_EQ (main->beatName, "exact");   // the previous beat stays

    // Missing, not audio, under 1000 Hz, a folder: refused, the beat stays.
    const auto text = data / "notes.wav";
    // The name ends in .wav, so the refusal has to come from reading the content. That is why its
    // status differs from the one for a missing file or a folder.
    text.replaceWithText ("not audio");
    const auto slow = data / "slow.wav";
    // 800 samples at 800 Hz are one second, well inside the length limit, which leaves the rate as
    // the reason for the refusal.
    ASSERT_TRUE (writeWav (slow, constant (1, 800, 0.1f), 800.0));
    struct Case
    {
        juce::File file;
        const char* status;
    };
    for (const auto& c : { Case { data / "missing.wav", "Drop a sound file for the beat." },
                           Case { text, "That beat could not be read." },
                           Case { slow, "That beat could not be read." },
                           Case { data.folder, "Drop a sound file for the beat." } })
    {
        main->loadBeatFile (c.file, true);
        EXPECT_EQ (main->getLastStatusText(), c.status) << c.file.getFileName();
        EXPECT_EQ (main->beatName, "exact");
    }

    // A FIFO named by "beatPath" is never opened at start-up (it would block).
    const auto fifo = data / "beat.fifo";
    // The echo runs only if mkfifo succeeded, so the output stands in for its exit code.
    ASSERT_EQ (TestTools::shell ("mkfifo " + TestTools::quoted (fifo) + " && echo ok").trim(), "ok");
    SettingsStore::setSessionString ("beatPath", fifo.getFullPathName());
    // The old component is destroyed first. Assigning the new one directly would build it while
    // the old one still existed, and two would be alive at once.
    main.reset();
    main = std::make_unique<MainComponent>();
    EXPECT_EQ (main->beatAudio, nullptr);
    EXPECT_FALSE (main->beatPanel->loaded);
}

TEST_F (BeatMain, Mp3FramesOfHalfSizeGiveTheTrueLength)
{
    const auto mp3 = data / "beat.mp3";
    // An MP3 frame holds 576 samples at 22050 Hz, against 1152 at 44100 Hz. Leaving out the Xing
    // header takes away the stored frame count, so a reader has to work out the length by itself.
    TestTools::shell ("ffmpeg -v error -y -f lavfi -i sine=frequency=330:sample_rate=22050:duration=2 -ac 1 "
                      "-c:a libmp3lame -b:a 32k -write_xing 0 " + TestTools::quoted (mp3));
    ASSERT_TRUE (mp3.existsAsFile());
    // The component's own format manager is asked, so the length seen here comes from the same set
    // of decoders the app has.
    std::unique_ptr<juce::AudioFormatReader> reader (main->formatManager.createReaderFor (mp3));
    ASSERT_NE (reader, nullptr);
    const auto reported = reader->lengthInSamples;
    reader.reset();
    // The test needs a decoder that counts each frame as 1152 samples. For example, 77 frames
    // reported as 88704 samples should load as 77 * 576 = 44352.
    if (reported % 1152 != 0)
        GTEST_SKIP() << "this decoder does not report whole 1152-sample frames";

    main->loadBeatFile (mp3, true);
    ASSERT_NE (main->beatAudio, nullptr);
    EXPECT_EQ (main->beatAudio->getNumSamples(), reported / 1152 * 576);
    EXPECT_EQ (main->beatSampleRate, 22050.0);
}

TEST_F (BeatMain, PlayPausesAndANonLoopingBeatStopsItself)
{
    main->toggleBeatPlay();
    EXPECT_EQ (main->getLastStatusText(), "Drop a beat first.");

    main->engine.prepareToPlay (512, 48000.0);
    const auto file = data / "short.wav";
    // 4800 samples last 0.1 s at the device's rate, so the render of 6000 below holds the whole
    // beat and 1200 samples after it.
    ASSERT_TRUE (writeWav (file, constant (1, 4800, 0.5f), 48000.0));
    main->loadBeatFile (file, true);
    // The synchronous notification runs the button's handler before the call returns, so the flag
    // can be checked on the next line.
    main->beatPanel->loopButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (main->beatLoop);

    main->toggleBeatPlay();
    EXPECT_EQ (main->getLastStatusText(), "Looper beat playing once. Loop repeats it.");
    auto out = render (6000);
    // A mono beat sounds on both channels at its level (0.8 by default).
    EXPECT_NEAR (out.getSample (0, 100), 0.4f, 1e-4f);
    EXPECT_NEAR (out.getSample (1, 100), 0.4f, 1e-4f);
    EXPECT_NEAR (out.getSample (0, 5000), 0.0f, 1e-6f);
    // The engine clears this flag itself while rendering; nothing on the message thread has
    // stopped the beat.
    EXPECT_FALSE (main->engine.beatPlayingShared.load());

    main->toggleBeatPlay();   // from the end: starts again at 0
    EXPECT_TRUE (main->engine.beatPlayingShared.load());
    out = render (512);
    EXPECT_NEAR (out.getSample (0, 10), 0.4f, 1e-4f);
    main->toggleBeatPlay();
    EXPECT_EQ (main->getLastStatusText(), "Looper beat paused.");

    // Off: level 0, the position stays.
    main->beatPanel->onButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (main->getLastStatusText(), "Looper off. The beat and its layers stay.");
    main->toggleBeatPlay();
    out = render (512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    // The block before the pause brought the position to about 512, so a larger value shows that
    // the muted beat still moved on.
    EXPECT_GT (main->engine.beatPositionShared.load(), 512);
}

TEST_F (BeatMain, LongBeatsAreConvertedInAWorkJob)
{
    main->engine.prepareToPlay (512, 48000.0);
    const auto file = data / "long.wav";
    ASSERT_TRUE (writeWav (file, constant (1, 44100 * 31, 0.25f), 44100.0));
    main->loadBeatFile (file, true);
    EXPECT_EQ (main->getLastStatusText(), "Beat: long.");
    EXPECT_TRUE (main->beatConverting);
    // The length stays 0 until the converted beat reaches the engine. The message loop has to run
    // for that, and the time limit ends the wait so that a stuck conversion fails the checks below
    // instead of hanging.
    while (main->engine.beatLengthShared.load() == 0 && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (main->beatConverting);
    // 31 s stay 31 s: 1367100 samples at 44100 Hz become 1488000 at 48000 Hz.
    EXPECT_EQ (main->engine.beatLengthShared.load(), 48000 * 31);
    main->toggleBeatPlay();
    EXPECT_EQ (main->getLastStatusText(), "Looper beat playing.");
    // The level is 0.25 * 0.8 = 0.2. The tolerance is wider than for an unconverted beat, and
    // sample 300 lies clear of the resampler's start.
    EXPECT_NEAR (render (512).getSample (1, 300), 0.2f, 1e-3f);
}

TEST_F (BeatMain, AClipBeatIsSavedAsBeatWav)
{
    Clip clip;
    clip.id = "c1";
    clip.name = "Loop";
    clip.sampleRate = 44100.0;
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (2, 44100, 44100.0, 220.0));
    // Only the crop becomes the beat: 22050 - 4410 = 17640 samples, the count expected in memory
    // and in the saved file.
    clip.cropStart = 4410;
    clip.cropEnd = 22050;
    clip.bpm = 96.4;
    main->clips.push_back (clip);

    main->useClipAsBeat ("nope");
    EXPECT_EQ (main->getLastStatusText(), "That clip has no audio for the beat.");
    main->useClipAsBeat ("c1");
    EXPECT_EQ (main->getLastStatusText(), "Beat: Loop.");
    ASSERT_NE (main->beatAudio, nullptr);
    EXPECT_EQ (main->beatAudio->getNumSamples(), 22050 - 4410);
    // The beat's tempo is a whole number, so the clip's 96.4 arrives as 96 in both the component
    // and the engine.
    EXPECT_EQ (main->beatSourceBpm, 96);
    EXPECT_EQ (main->engine.beatSourceBpm.load(), 96);

    const auto wav = data / "beat.wav";
    EXPECT_EQ (SettingsStore::sessionString ("beatPath"), wav.getFullPathName());
    EXPECT_EQ (SettingsStore::sessionString ("beatTitle"), "Loop");
    // The file is read back with soxi, independently of the app's own reader: bit depth, sample
    // count, then rate. The rate is the clip's 44100, not a device rate.
    EXPECT_EQ (TestTools::run ({ "soxi", "-b", wav.getFullPathName() }).trim(), "24");
    EXPECT_EQ (TestTools::run ({ "soxi", "-s", wav.getFullPathName() }).trim(), "17640");
    EXPECT_EQ (TestTools::run ({ "soxi", "-r", wav.getFullPathName() }).trim(), "44100");

    // At the next start the beat comes back under the clip's title.
    main.reset();
    main = std::make_unique<MainComponent>();
    // The file is called beat.wav, so this name can only come from the stored title.
    EXPECT_EQ (main->beatName, "Loop");
    EXPECT_TRUE (main->beatPanel->loaded);
    EXPECT_EQ (main->beatPanel->titleLabel.getText(), "Loop");
    EXPECT_EQ (main->engine.beatSourceBpm.load(), 96);
}

TEST (BeatPanel, ADroppedFolderGivesItsFirstSoundFileInNaturalOrder)
{
    TempFolder folder;
    const auto inside = folder / "beats";
    inside.createDirectory();
    // The files hold a single letter, so the choice has to go by name. Natural order ignores case
    // and compares numbers by value, which puts 2 before 10; a plain character sort would put
    // "Beat 10" first.
    for (auto* name : { "Beat 10.wav", "beat 2.wav", "notes.txt" })
        inside.getChildFile (name).replaceWithText ("x");
    const auto loose = folder / "loose.flac";
    loose.replaceWithText ("x");

    EXPECT_EQ (BeatPanel::chooseDroppedFile ({ inside.getFullPathName() }).getFileName(), "beat 2.wav");
    // The dropped paths are taken in order: the text file is passed over, and the loose sound file
    // wins because it comes before the folder.
    EXPECT_EQ (BeatPanel::chooseDroppedFile ({ (folder / "a.txt").getFullPathName(),
                                                              loose.getFullPathName(), inside.getFullPathName() })
                   .getFileName(),
               "loose.flac");
    EXPECT_EQ (BeatPanel::chooseDroppedFile ({ (folder / "a.txt").getFullPathName() }), juce::File());

    BeatPanel panel;
    panel.setBounds (0, 0, 800, 140);
    EXPECT_TRUE (panel.isInterestedInFileDrag ({ inside.getFullPathName() }));
    EXPECT_FALSE (panel.isInterestedInFileDrag ({ (folder / "a.m4a").getFullPathName() }));
    // The starting path differs from an empty file, so a callback that never ran can be told from
    // one that passed nothing.
    juce::File dropped { "/unset" };
    panel.onFileDropped = [&] (const juce::File& f) { dropped = f; };
    panel.filesDropped ({ inside.getFullPathName() }, 0, 0);
    EXPECT_EQ (dropped.getFileName(), "beat 2.wav");

    EXPECT_EQ (panel.titleLabel.getText(), "Drop a beat or a clip to loop");
    EXPECT_FALSE (panel.playButton.isEnabled());
    panel.setLoaded ("Groove", true);
    panel.setTimes (75.9, 900.0);
    // Seconds are cut, not rounded: 75.9 reads as 1:15.
    EXPECT_EQ (panel.timeLabel.getText(), "1:15 / 15:00");
    panel.setPlaying (true);
    EXPECT_EQ (panel.playButton.getButtonText(), "Pause");
    // The drop area is at most 360 wide; the time label takes a third of it.
    EXPECT_EQ (panel.dropArea.getWidth(), 360);
    EXPECT_EQ (panel.timeLabel.getWidth(), 113);
}

// Through the engine render: a beat made at 100 BPM played at 150 runs
// 1.5 times as fast, so three seconds of beat end after two.
TEST (BeatRender, TempoRatioSetsTheSpeed)
{
    TempFolder folder;
    const auto in = folder / "in.wav";
    // 144000 samples are 3 s. At 150 / 100 = 1.5 times the speed they last 96000 output samples,
    // or 2 s, and the 2.5 s render leaves half a second to show the silence.
    ASSERT_TRUE (writeWav (in, constant (1, 144000, 0.5f), 48000.0, 32));
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/transport_render");
    // Speed and end must come out the same however the render is divided, so the block setting is
    // varied from a single sample to 4096.
    for (auto block : { "1", "0", "4096" })
    {
        const auto out = folder / "out.wav";
        // Starting at -1 keeps a tool that never ran from passing as a success.
        int code = -1;
        TestTools::run ({ tool.getFullPathName(), "beat", out.getFullPathName(), "in=" + in.getFullPathName(),
                          "source=100", "bpm=150", "loop=0", "seconds=2.5", juce::String ("block=") + block },
                        &code);
        ASSERT_EQ (code, 0);
        // 96000 output samples of the beat on both channels, then silence.
        const auto stats = TestTools::shell (
            "sox " + TestTools::quoted (out) + " -n remix 1 trim 0 =1.99 stat 2>&1 | awk '/Minimum amp/ {print $3}'; "
            "sox " + TestTools::quoted (out) + " -n remix 2 trim 0 =1.99 stat 2>&1 | awk '/Minimum amp/ {print $3}'; "
            "sox " + TestTools::quoted (out) + " -n trim 2.0001 stat 2>&1 | awk '/Maximum amp/ {print $3}'");
        // One value per sox call: the lowest sample of the left and of the right channel up to
        // 1.99 s, then the highest after the end. The minimum is used because one dropped sample
        // would pull it below 0.5. The count is asserted before the values are indexed.
        const auto values = juce::StringArray::fromLines (stats.trim());
        ASSERT_EQ (values.size(), 3) << stats;
        EXPECT_NEAR (values[0].getDoubleValue(), 0.5, 1e-4) << block;
        EXPECT_NEAR (values[1].getDoubleValue(), 0.5, 1e-4) << block;
        EXPECT_EQ (values[2].getDoubleValue(), 0.0) << block;
    }
}

// A long beat at another rate is converted off the message thread: the
// previous beat stops at once, Play says the beat is being prepared, and the
// new beat starts by itself when it is ready.
TEST_F (BeatMain, ALongBeatBeingPreparedPlaysWhenReady)
{
    main->engine.prepareToPlay (512, 48000.0);
    const auto shortBeat = data / "short.wav";
    const auto longBeat = data / "long.wav";
    ASSERT_TRUE (writeWav (shortBeat, constant (1, 48000, 0.5f), 48000.0));
    ASSERT_TRUE (writeWav (longBeat, constant (1, 44100 * 31, 0.25f), 44100.0));
    // The converted beat is taken over on the message thread, so waiting means running its loop.
    // The ASSERT inside returns from the lambda alone; the test body goes on after a failure.
    const auto waitForConversion = [this]
    {
        while (main->beatConverting && testlimit::remainingMs() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        ASSERT_FALSE (main->beatConverting);
    };

    // Nothing played before: Play waits for the conversion.
    main->loadBeatFile (longBeat, true);
    ASSERT_TRUE (main->beatConverting);
    main->toggleBeatPlay();
    EXPECT_EQ (main->getLastStatusText(), "The beat is still being prepared. It plays when it is ready.");
    // The button shows the request at once, although the engine has nothing to play yet.
    EXPECT_EQ (main->beatPanel->playButton.getButtonText(), "Pause");
    waitForConversion();
    EXPECT_TRUE (main->engine.beatPlayingShared.load());
    EXPECT_EQ (main->getLastStatusText(), "Looper beat playing.");
    EXPECT_NEAR (render (512).getSample (0, 300), 0.2f, 1e-3f);
    main->stopAll();

    // A beat playing when the long one is dropped goes silent at once, and
    // the new beat takes over when it is ready.
    main->loadBeatFile (shortBeat, true);
    main->toggleBeatPlay();
    EXPECT_NEAR (render (512).getSample (0, 300), 0.4f, 1e-3f);
    main->loadBeatFile (longBeat, true);
    ASSERT_TRUE (main->beatConverting);
    // The levels tell the beats apart: 0.4 would be the old beat still sounding, 0.2 the new one,
    // and 0 is the gap between them.
    EXPECT_EQ (render (512).getMagnitude (0, 512), 0.0f) << "the previous beat does not play on";
    waitForConversion();
    EXPECT_NEAR (render (512).getSample (0, 300), 0.2f, 1e-3f);

    // Stop while a beat is being prepared: it does not start later.
    main->loadBeatFile (shortBeat, true);
    // Stopping first means that the toggle below is the only request to play. The second stopAll
    // has to withdraw that request before the conversion ends.
    main->stopAll();
    main->loadBeatFile (longBeat, true);
    main->toggleBeatPlay();
    main->stopAll();
    waitForConversion();
    EXPECT_FALSE (main->engine.beatPlayingShared.load());
}

// Play on a one-shot beat goes dark at its end and the time reads the whole
// beat, not a frozen second before it.
TEST_F (BeatMain, AOneShotPassPutsPlayOut)
{
    main->engine.prepareToPlay (512, 48000.0);
    const auto file = data / "two.wav";
    ASSERT_TRUE (writeWav (file, constant (1, 96000, 0.5f), 48000.0));
    main->loadBeatFile (file, true);
    main->beatPanel->loopButton.setToggleState (false, juce::sendNotificationSync);
    main->beatPanel->playButton.triggerClick();
    // triggerClick posts the click as a message, so nothing has happened until the loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (main->beatPanel->playButton.getButtonText(), "Pause");
    // 250 blocks of 480 are 120000 samples, which takes the render past the beat's 96000.
    for (int i = 0; i < 250; ++i)
        render (480);
    // Rendering runs no messages, so the panel's timer is called by hand to pick up the state the
    // engine left.
    main->beatPanel->timerCallback();
    EXPECT_FALSE (main->engine.beatPlayingShared.load());
    EXPECT_EQ (main->beatPanel->playButton.getButtonText(), "Play");
    EXPECT_FALSE (main->beatPanel->playButton.getToggleState());
    EXPECT_EQ (main->beatPanel->timeLabel.getText(), "0:02 / 0:02");
    EXPECT_FALSE (main->looperButton.getToggleState());
}

// The wave strip shows the beat once it plays, and a new beat replaces an
// old one on the strip at once.
TEST_F (BeatMain, TheStripShowsTheBeatThatPlays)
{
    main->engine.prepareToPlay (512, 48000.0);
    const auto first = data / "first.wav";
    const auto second = data / "second.wav";
    ASSERT_TRUE (writeWav (first, constant (1, 48000, 0.5f), 48000.0));
    // The beats have 48000, 24000 and 12000 samples, so the strip's total shows which one it
    // holds.
    ASSERT_TRUE (writeWav (second, constant (1, 24000, 0.25f), 48000.0));
    main->loadBeatFile (first, true);
    EXPECT_FALSE (main->waveShowsBeat) << "the looper section is closed";
    main->beatPanel->playButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (main->waveShowsBeat);
    EXPECT_EQ (main->waveStrip->getCaption(), "Looper beat  first");
    EXPECT_EQ (main->waveStrip->totalSamples(), 48000);

    main->loadBeatFile (second, true);
    // No messages are run between loading and this check, so the strip has to be updated within
    // the load call itself.
    EXPECT_EQ (main->waveStrip->getCaption(), "Looper beat  second");
    EXPECT_EQ (main->waveStrip->totalSamples(), 24000);

    Clip clip;
    clip.id = "c1";
    clip.name = "Groove";
    clip.sampleRate = 48000.0;
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (constant (2, 12000, 0.1f));
    main->clips.push_back (clip);
    main->useClipAsBeat ("c1");
    EXPECT_EQ (main->waveStrip->getCaption(), "Looper beat  Groove");
    EXPECT_EQ (main->waveStrip->totalSamples(), 12000);
}
