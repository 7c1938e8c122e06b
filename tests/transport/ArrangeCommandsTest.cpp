// The arranger's commands on the main component: start-up, switches, Play
// and Stop, takes recorded from a scripted input device into the armed
// tracks, and the WAV export (read back by soxi and sox).

#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "audio/ScriptedDeviceType.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "tools/WavFiles.h"
#include "ui/FileDialog.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

using TestTools::haveTool;
using TestTools::quoted;
using TestTools::shell;

namespace
{
    // A read that fails is reported with EXPECT and does not stop the caller, which still gets the
    // buffer. Tests that index into the result check its length first where the length is in
    // doubt.
    juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr)
    {
        juce::AudioBuffer<float> audio;
        double r = 0.0;
        EXPECT_TRUE (WavFiles::read (file, audio, r)) << file.getFullPathName();
        if (rate != nullptr)
            *rate = r;
        return audio;
    }

    // Gives each test a fresh component. The data folder is declared before the component, so it
    // is there first and is removed last.
    struct ArrangeMain : ::testing::Test
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        void SetUp() override { main = std::make_unique<MainComponent>(); }
        void TearDown() override { main.reset(); }

        // Puts a clip straight into the list without an import, with its id doubling as its name.
        // The channel count is read before the buffer is moved away. With cropEnd at -1 the
        // exports below play the clip to its last sample.
        void addClip (const juce::String& id, juce::AudioBuffer<float> audio, double rate)
        {
            Clip c;
            c.id = id;
            c.name = id;
            c.sampleRate = rate;
            c.channels = audio.getNumChannels();
            c.cropEnd = -1;
            c.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (audio));
            main->clips.push_back (c);
        }

        // Ids follow the list size ("r0", "r1" and so on), so they stay distinct while the list
        // only grows. The clip id also serves as the region's name and need not belong to a clip
        // in the list, which the empty export test uses.
        void addRegion (const juce::String& clip, int track, double beat)
        {
            main->arrangeRegions.push_back ({ "r" + juce::String ((int) main->arrangeRegions.size()), clip, clip, track, beat });
        }

        // soxi's answer for one file, trimmed.
        static juce::String soxi (const juce::String& flag, const juce::File& file)
        {
            // The flags used below are -s for the sample count, -b for bits, -r for the rate and
            // -c for channels.
            return shell ("soxi " + flag + " " + quoted (file)).trim();
        }
    };
}

// ---- Start-up, switches, Play and Stop ----------------------------------------------------

TEST_F (ArrangeMain, StartUpReadsTheModelAndSwitchesReachTheEngine)
{
    // SetUp has already built a component. It is dropped before the session is written, so that
    // the next one reads these values in its constructor.
    main.reset();
    juce::DynamicObject::Ptr session = new juce::DynamicObject();
    // The arrangement is stored as JSON text inside one session string, while the loop switch and
    // the track volumes are session values of their own. The region has an empty name, and the
    // mute list holds only two flags.
    session->setProperty ("arrange", R"({"regions":[{"id":"a","clip":"c","name":"","track":3,"beat":2}],)"
                                     R"("mute":[false,true],"loopFrom":4,"loopTo":8})");
    session->setProperty ("arrangeLoop", false);
    session->setProperty ("trackVolume2", 0.5);
    ASSERT_TRUE (SettingsStore::saveSession (juce::var (session.get())));
    main = std::make_unique<MainComponent>();

    // The empty name has been replaced by "clip". From here on the checks come in pairs, the
    // model's value and the copy the engine plays from.
    ASSERT_EQ (main->arrangeRegions.size(), 1u);
    EXPECT_EQ (main->arrangeRegions[0].name, "clip");
    EXPECT_TRUE (main->arrangeMute[1]);
    EXPECT_FALSE (main->arrangeLoopOn);
    EXPECT_FALSE (main->engine.arrangement.loop.load());
    EXPECT_EQ (main->engine.arrangement.loopTo.load(), 8.0);
    EXPECT_FLOAT_EQ (main->arrangeTrackVolume[2], 0.5f);
    EXPECT_FLOAT_EQ (main->engine.arrangement.trackGain[2].load(), 0.5f);

    // Arm saves without touching the engine; mute and solo reach it.
    main->toggleArrangeArm (4);
    EXPECT_TRUE (main->arrangeArm[4]);
    EXPECT_TRUE ((bool) juce::JSON::parse (SettingsStore::sessionString ("arrange"))["arm"][4]);
    main->toggleArrangeSolo (5);
    main->toggleArrangeMute (1);
    // Track 1 came muted from the session, so toggling it clears the flag. Track 0 is not muted
    // but falls silent because track 5 is soloed.
    EXPECT_TRUE (main->engine.arrangement.solo[5].load());
    EXPECT_FALSE (main->engine.arrangement.mute[1].load());
    EXPECT_FALSE (main->engine.arrangement.audible[0].load());
    EXPECT_TRUE (main->engine.arrangement.audible[5].load());
    main->toggleArrangeMute (9);   // out of range: nothing
    main->selectArrangeTool (2, 1);
    // Track indices start at 0 and the status text counts from 1, so index 2 is "Track 3".
    // Choosing the same tool a second time switches it off.
    EXPECT_EQ (main->getLastStatusText(), "Track 3 FX on.");
    main->selectArrangeTool (2, 1);
    EXPECT_EQ (main->getLastStatusText(), "Track 3 FX off.");

    // Play from stopped takes the loop switch; Play while playing stops and rewinds.
    main->setArrangeLoopRange (true, 12.0, 4.0);
    // The ends were given as 12 and 4 and arrive in order, with 4 as the start. Setting a range
    // also switches on the loop that the session had off.
    EXPECT_TRUE (SettingsStore::sessionBool ("arrangeLoop"));
    EXPECT_EQ (main->engine.arrangement.loopFrom.load(), 4.0);
    // Starting away from 0 lets the last position check prove that stopping rewinds.
    main->engine.setArrangePosition (3.0);
    main->toggleArrangePlay();
    EXPECT_TRUE (main->engine.isArrangePlaying());
    EXPECT_TRUE (main->engine.arrangement.loop.load());
    EXPECT_TRUE (main->arrangeButton.getToggleState());
    main->toggleArrangePlay();
    EXPECT_FALSE (main->engine.isArrangePlaying());
    EXPECT_EQ (main->engine.getArrangePosition(), 0.0);
    EXPECT_FALSE (main->arrangeButton.getToggleState());
}

// ---- Takes --------------------------------------------------------------------------------

namespace
{
    // Records without hardware: the device manager opens a scripted device, and the test plays the
    // driver's part by calling the output's callback itself. It also calls arrangeTakeTick by
    // hand, so the moment at which a take is looked at is under the test's control.
    struct ArrangeTakes : ArrangeMain
    {
        std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
        juce::AudioBuffer<float> take;   // made by sox

        void SetUp() override
        {
            // Skipping here leaves main null, since the base SetUp has not run. The test body is
            // then not run either, and TearDown may reset a null pointer.
            if (! haveTool ("sox"))
                GTEST_SKIP() << "sox is not installed";
            ArrangeMain::SetUp();
            // The device names are filled in before the type is added, so they are there when the
            // manager looks for devices.
            script->devices = { { "Box", { "Out 1", "Out 2" }, { "In 1", "In 2" } } };
            main->deviceManager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
            main->deviceManager.setCurrentAudioDeviceType ("Test", true);
            ASSERT_NE (main->deviceManager.getCurrentAudioDevice(), nullptr);
            // applyDeviceSetup returns an error text, and an empty one means that the device
            // opened.
            ASSERT_EQ (main->applyDeviceSetup (false, {}, true, false, 0, 48000.0), "");
            main->setInputSource ("Box");
            main->inputDialChanged (1.0, false);   // the In dial starts at 0

            const auto file = data / "take.wav";
            // Starts as a failure, so the check below passes only when the command has reported 0.
            int code = 1;
            // A quarter second at 48 kHz is 12000 samples. The two channels carry different tones,
            // so swapped sides would show, and 32-bit float storage lets the recorded samples be
            // compared exactly.
            shell ("sox -n -r 48000 -c 2 -e floating-point -b 32 " + quoted (file) + " synth 0.25 sine 300 sine 500 vol 0.5", &code);
            ASSERT_EQ (code, 0);
            take = readWav (file);
            ASSERT_EQ (take.getNumSamples(), 12000);
        }

        // The take arrives through the device callback in blocks of 480.
        void playTake()
        {
            juce::AudioBuffer<float> out (2, 480);
            // 12000 samples make 25 whole blocks. The length has to be a multiple of 480, or the
            // last block would read past the end of the take. The callback runs on the test's own
            // thread, so the whole take has been handed over when this returns.
            for (int pos = 0; pos < take.getNumSamples(); pos += 480)
            {
                const float* in[2] = { take.getReadPointer (0, pos), take.getReadPointer (1, pos) };
                main->deviceOutput.audioDeviceIOCallbackWithContext (in, 2, out.getArrayOfWritePointers(), 2, 480, {});
            }
        }

        // An empty name means that no input is open.
        juce::String openInput() const { return main->deviceManager.getAudioDeviceSetup().inputDeviceName; }
        // Returns the first clip with this name or null. The pointer leads into the clip list, so
        // use it before the list changes.
        const Clip* clipNamed (const juce::String& name) const
        {
            for (const auto& c : main->clips)
                if (c.name == name)
                    return &c;
            return nullptr;
        }
    };
}

// Fills track 1 with sixteen regions, which leaves it no room, then arms tracks 0, 1 and 2. One
// take has to give one clip and regions on tracks 0 and 2 only. A second take with just the full
// track armed has to keep the clip and place nothing.
TEST_F (ArrangeTakes, ATakeBecomesOneClipAndARegionOnEveryArmedTrackWithRoom)
{
    addClip ("c", TestTools::sine (2, 4800, 48000.0, 440.0), 48000.0);
    for (int i = 0; i < 16; ++i)
        addRegion ("c", 1, i);
    for (int t : { 0, 1, 2 })
        main->toggleArrangeArm (t);
    // The position at the start of the recording becomes the beat of the new regions, checked as
    // 5.0 below.
    main->engine.setArrangePosition (5.0);

    main->toggleArrangeRecord();
    ASSERT_TRUE (main->arrangeRecording.load()) << main->getLastStatusText();
    EXPECT_EQ (main->getLastStatusText(), "Recording into the armed tracks. Press Rec or Stop to keep the take.");
    EXPECT_FALSE (main->recording.load()) << "the input recording hands its input over";
    EXPECT_EQ (openInput(), "Box");
    EXPECT_TRUE (main->engine.isArrangePlaying());
    playTake();
    // The loop has not wrapped, so this tick leaves the take open, and the second press of Rec
    // ends it.
    main->arrangeTakeTick();
    main->toggleArrangeRecord();

    EXPECT_FALSE (main->arrangeRecording.load());
    EXPECT_EQ (main->getLastStatusText(), "Recorded the armed tracks.");
    EXPECT_EQ (openInput(), "") << "the end of the take closes the input";
    const auto* clip = clipNamed ("Track");
    ASSERT_NE (clip, nullptr);
    ASSERT_EQ (clip->audio->getNumSamples(), take.getNumSamples());
    // Checks every 97th sample for equality. 97 shares no factor with the block size of 480, so
    // the checks fall on changing places within the blocks.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < take.getNumSamples(); i += 97)
            ASSERT_EQ (clip->audio->getSample (c, i), take.getSample (c, i)) << c << " " << i;

    // Both regions play the same clip, so the clip id can't tell them apart; the set shows that
    // each has an id of its own.
    std::set<juce::String> ids;
    std::vector<int> tracks;
    for (const auto& r : main->arrangeRegions)
        if (r.clip == clip->id)
        {
            EXPECT_TRUE (std::regex_match (r.id.toStdString(), std::regex ("arr-[0-9a-f]{32}"))) << r.id;
            EXPECT_EQ (r.beat, 5.0);
            EXPECT_EQ (r.name, "Track");
            ids.insert (r.id);
            tracks.push_back (r.track);
        }
    EXPECT_EQ (tracks, (std::vector<int> { 0, 2 }));
    EXPECT_EQ (ids.size(), 2u);
    EXPECT_TRUE (SettingsStore::sessionString ("arrange").contains (*ids.begin()));
    // The sixteen regions that filled track 1 and the two new ones make 18 in the engine's copy.
    EXPECT_EQ (main->engine.arrangement.regionCount, 16 + 2 + 0) << "the snapshot holds the take";

    // Only the full track armed: the take is kept as a clip, with no region.
    main->toggleArrangeArm (0);
    main->toggleArrangeArm (2);
    const auto regionsBefore = main->arrangeRegions.size();
    // recordArrange starts the take directly, and stopArrangement below both ends it and stops
    // playback. The name "Track" is taken by now, so this clip becomes "Track 2".
    main->recordArrange();
    playTake();
    main->stopArrangement();
    EXPECT_EQ (main->getLastStatusText(), "Armed tracks are full. The take is in the clip list.");
    EXPECT_NE (clipNamed ("Track 2"), nullptr);
    EXPECT_EQ (main->arrangeRegions.size(), regionsBefore);
    EXPECT_FALSE (main->engine.isArrangePlaying());
}

// Covers where takes land when a loop range exists: first with the loop switch off and one take,
// then with the loop running and a take for each pass.
TEST_F (ArrangeTakes, TakesStartAtTheLoopStartAndPlaceOneRegionPerPass)
{
    // A range with the switch off still places the take at its start.
    main->toggleArrangeArm (3);
    // The fields are written directly because setArrangeLoopRange would turn the switch on.
    main->arrangeLoopOn = false;
    main->arrangeLoopFrom = 8.0;
    main->arrangeLoopTo = 16.0;
    main->engine.setArrangePosition (1.0);
    main->recordArrange();
    // Recording has moved the position from 1.0 to the start of the range, before any audio
    // arrives.
    EXPECT_EQ (main->engine.getArrangePosition(), 8.0);
    playTake();
    main->stopArrangement();
    ASSERT_EQ (main->arrangeRegions.size(), 1u);
    EXPECT_EQ (main->arrangeRegions[0].beat, 8.0);

    // Loop on over 0..4: every pass that wraps places its own take.
    main->arrangeRegions.clear();
    main->setArrangeLoopRange (false, 0.0, 4.0);
    main->recordArrange();
    // The ticks see the position at 3.9 and then at 0.1, and the fall is what counts as a wrap, so
    // the tick at 3.9 must come first. Each round adds one region, giving 1 and then 2.
    for (int pass = 0; pass < 2; ++pass)
    {
        playTake();
        main->engine.setArrangePosition (3.9);
        main->arrangeTakeTick();
        main->engine.setArrangePosition (0.1);
        main->arrangeTakeTick();
        EXPECT_EQ (main->arrangeRegions.size(), (size_t) pass + 1);
    }
    main->arrangeTakeTick();   // no new pass, nothing placed
    EXPECT_EQ (main->arrangeRegions.size(), 2u);
    main->finishArrangeRecording (false);   // the open pass is dropped
    EXPECT_EQ (main->arrangeRegions.size(), 2u);
    for (const auto& r : main->arrangeRegions)
        EXPECT_EQ (r.beat, 0.0);
    // Each pass has a clip of its own; the passes are not layered into one.
    EXPECT_NE (main->arrangeRegions[0].clip, main->arrangeRegions[1].clip);
}

// Goes through the reasons for not starting a take in turn: no armed track, then a source that
// can't be recorded from. It ends with a take that starts but receives no audio.
TEST_F (ArrangeTakes, RefusalsOpenNoInput)
{
    main->recordArrange();
    EXPECT_EQ (main->getLastStatusText(), "Arm a track with R, then Rec.");
    EXPECT_EQ (openInput(), "");
    EXPECT_FALSE (main->arrangeRecording.load());

    // With a track armed the first refusal no longer applies, so the next message can only come
    // from the source.
    main->toggleArrangeArm (0);
    main->setInputSource ("Resample");
    main->recordArrange();
    EXPECT_EQ (main->getLastStatusText(), "Pick a microphone or Desktop Audio, arm a track, then Rec.");
    EXPECT_FALSE (main->arrangeRecording.load());

    // An empty take adds nothing.
    main->setInputSource ("Box");
    main->recordArrange();
    ASSERT_TRUE (main->arrangeRecording.load());
    // Calling recordArrange during a recording ends the take. No block was played in between, so
    // there is nothing to keep.
    main->recordArrange();
    EXPECT_EQ (main->getLastStatusText(), "Nothing was recorded.");
    EXPECT_TRUE (main->clips.empty());
    EXPECT_TRUE (main->arrangeRegions.empty());
}

// ---- Export -------------------------------------------------------------------------------

namespace
{
    // Exports at a fixed tempo, so that lengths can be worked out by hand. Sources made by sox go
    // into the inherited data folder and exports into out, which lets a test check which files an
    // export wrote.
    struct ArrangeExport : ArrangeMain
    {
        TempFolder out;
        // Holds the file of the latest soxClip call; a later call replaces it, so comparisons with
        // sox use the clip made last.
        juce::File clipFile;

        void SetUp() override
        {
            if (! haveTool ("sox") || ! haveTool ("soxi"))
                GTEST_SKIP() << "sox is not installed";
            ArrangeMain::SetUp();
            // At 120 BPM a beat lasts half a second, which is 24000 samples at 48 kHz.
            main->setTempo (120.0, false);
        }

        // A clip made by sox, read back as the clip list would hold it.
        void soxClip (const juce::String& id, const juce::String& args, double rate)
        {
            clipFile = data / (id + ".wav");
            int code = 1;
            // FILE marks where the path goes, because sox wants format options before the output
            // name and effects after it. For id "c" it becomes the quoted path of "c.wav".
            shell ("sox -n -r " + juce::String ((int) rate) + " " + args.replace ("FILE", quoted (clipFile)), &code);
            ASSERT_EQ (code, 0);
            double r = 0.0;
            auto audio = readWav (clipFile, &r);
            // The rate comes from the file that was read back and not from the argument.
            addClip (id, std::move (audio), r);
        }
    };
}

// Exports one two-second clip twice, first whole and then through a loop range, and compares the
// second file with a cut made by sox.
TEST_F (ArrangeExport, WholeAndLoopedArrangementFiles)
{
    soxClip ("c", "-c 2 -b 24 FILE synth 2 sine 300 sine 700 vol 0.5", 48000.0);
    addRegion ("c", 0, 0.0);
    const auto file = out / "Arrange.wav";

    struct Case { double from, to; juce::String samples, status; };
    // A range of 0 to 0 counts as none, and the whole export is 384000 samples: sixteen beats of
    // 24000, although the clip ends after four. The range from 2 to 6 is four beats, 96000
    // samples.
    for (const auto& c : { Case { 0.0, 0.0, "384000", "Exported the arrangement." },
                           Case { 2.0, 6.0, "96000", "Exported the looped arrangement." } })
    {
        main->arrangeLoopFrom = c.from;
        main->arrangeLoopTo = c.to;
        // The first argument picks what to export: -1 is the arrangement, -2 is each track with
        // audio, and 0 or more is one track by index. Both rounds write the same file name, so the
        // looped export is the one left for the comparison below.
        main->arrangeExportChosen (-1, out.folder);
        EXPECT_EQ (main->getLastStatusText(), c.status);
        EXPECT_EQ (soxi ("-s", file), c.samples);
        EXPECT_EQ (soxi ("-b", file), "24");
        EXPECT_EQ (soxi ("-r", file), "48000");
        EXPECT_EQ (soxi ("-c", file), "2");
    }

    // The looped file begins one second into the clip: it nulls against
    // sox's own cut to 24-bit precision, then the clip has ended.
    const auto part = out / "part.wav";
    shell ("sox " + quoted (clipFile) + " " + quoted (part) + " trim 1");
    const auto exported = readWav (file), reference = readWav (part);
    ASSERT_EQ (reference.getNumSamples(), 48000);
    float worst = 0.0f, tail = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 48000; ++i)
            worst = std::max (worst, std::abs (exported.getSample (c, i) - reference.getSample (c, i)));
        // The second half of the file, samples 48000 to 95999, lies after the clip's end and has
        // to be exactly zero.
        tail = std::max (tail, exported.getMagnitude (c, 48000, 48000));
    }
    // 8388608 is 2 to the power of 23, so one 24-bit step is 1/8388608 of full scale. The limit
    // leaves room for rounding of less than two steps.
    EXPECT_LT (worst, 2.0f / 8388608.0f);
    EXPECT_EQ (tail, 0.0f);
}

// Covers exports by track: several at once, a mono one, and a clip whose rate differs from the
// export's 48 kHz.
TEST_F (ArrangeExport, TracksMonoAndOtherRates)
{
    soxClip ("a", "-c 2 -b 24 FILE synth 1 sine 300 vol 0.5", 48000.0);
    addRegion ("a", 0, 0.0);
    addRegion ("a", 2, 1.0);
    main->toggleArrangeMute (2);

    // Every track with audio, the muted one too.
    main->arrangeExportChosen (-2, out.folder);
    EXPECT_EQ (main->getLastStatusText(), "Exported 2 tracks.");
    EXPECT_TRUE ((out / "Track 1.wav").existsAsFile());
    EXPECT_TRUE ((out / "Track 3.wav").existsAsFile());
    // The source sine peaks near 0.5, so a peak above 0.4 shows that the mute did not silence the
    // file. Track files are as long as the whole arrangement, hence 384000 samples.
    EXPECT_GT (readWav (out / "Track 3.wav").getMagnitude (0, 0, 384000), 0.4f);
    EXPECT_FALSE ((out / "Track 2.wav").existsAsFile());

    // A mono track alone gives a one-channel file.
    main->toggleArrangeMono (0);
    main->arrangeExportChosen (0, out.folder);
    EXPECT_EQ (main->getLastStatusText(), "Exported track 1.");
    EXPECT_EQ (soxi ("-c", out / "Track 1.wav"), "1");
    EXPECT_FALSE (main->runArrangeExportItem (58));

    // A 1 kHz sine at 44.1 kHz against sox's conversion, away from the ends.
    main->arrangeRegions.clear();
    // This call also points clipFile at the new clip, which the sox conversion below reads.
    soxClip ("s", "-c 1 -b 24 FILE synth 2 sine 1000 vol 0.5", 44100.0);
    addRegion ("s", 4, 0.0);
    main->arrangeExportChosen (4, out.folder);
    const auto ref = data / "ref.wav";
    shell ("sox " + quoted (clipFile) + " -r 48000 " + quoted (ref));
    const auto exported = readWav (out / "Track 5.wav"), reference = readWav (ref);
    double err = 0.0, energy = 0.0;
    // Leaves out 4800 samples, a tenth of a second, at both ends, where two resampling filters may
    // treat the edge differently.
    for (int i = 4800; i < 96000 - 4800; ++i)
    {
        const double d = exported.getSample (0, i) - reference.getSample (0, i);
        err += d * d;
        energy += (double) reference.getSample (0, i) * reference.getSample (0, i);
    }
    // -80 dB means that the difference holds less than one part in 10^8 of the reference's energy,
    // or about 1/10000 of its amplitude.
    EXPECT_LT (10.0 * std::log10 (err / energy), -80.0);
}

// exportArrange is the step before the folder chooser and refuses when there is nothing to play;
// arrangeExportChosen is the step after it. The test checks the refusals first, then a length that
// can't be exported, then an export long enough for the background.
TEST_F (ArrangeExport, EmptyTooLongAndBackgroundExports)
{
    main->exportArrange (-1);
    EXPECT_EQ (main->getLastStatusText(), "The arrangement is empty.");
    // Two ways for a region to have no sound: its clip holds an empty buffer, or its clip id is
    // not in the list. Neither counts as audio.
    addClip ("gone-audio", juce::AudioBuffer<float>(), 48000.0);
    addRegion ("missing", 0, 0.0);
    addRegion ("gone-audio", 1, 0.0);
    main->exportArrange (1);
    EXPECT_EQ (main->getLastStatusText(), "That track is empty.");
    EXPECT_FALSE (main->exportChooserOpen);

    // Past 2^31 - 1 samples nothing is written.
    soxClip ("c", "-c 1 FILE synth 0.1 sine 300", 48000.0);
    // 1.0e9 beats at 24000 samples each are 2.4e13 samples, far above the limit of 2147483647.
    addRegion ("c", 0, 1.0e9);
    main->arrangeExportChosen (-1, out.folder);
    EXPECT_EQ (main->getLastStatusText(), "Not enough memory to export the arrangement.");
    EXPECT_FALSE ((out / "Arrange.wav").exists());

    // Past ten seconds the render and the write run in a "work" job.
    main->arrangeRegions.back().beat = 40.0;   // 20 s at 120 BPM
    main->arrangeExportChosen (-1, out.folder);
    EXPECT_EQ (main->getLastStatusText(), "Exporting the arrangement...");
    // The job's result arrives through the message loop, so waiting has to keep the loop running.
    // The time limit ends the wait if the status never comes, and the check below then reports it.
    while (main->getLastStatusText() != "Exported the arrangement." && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (main->getLastStatusText(), "Exported the arrangement.");
    // 40 beats of 24000 samples and the clip's own 4800 make 964800. Past the first four bars the
    // file ends with the last region.
    EXPECT_EQ (soxi ("-s", out / "Arrange.wav"), "964800");
}

namespace
{
    // The item with this text anywhere in the menu, submenus included.
    const juce::PopupMenu::Item* menuItem (const juce::PopupMenu& menu, const juce::String& text)
    {
        // An entry that opens a submenu is passed over, so that a submenu's title can't be taken
        // for a command of the same text. The pointer leads into the menu and lasts only as long
        // as the menu does.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text && it.getItem().subMenu == nullptr)
                return &it.getItem();
        return nullptr;
    }

    // sox's "Maximum amplitude" of the input after the effects.
    double soxPeak (const juce::String& input, const juce::String& effects = {})
    {
        // -n discards the audio, and stat prints its figures to the error stream, which is why
        // that is joined to the output.
        const auto text = shell ("sox " + input + " -n " + effects + " stat 2>&1");
        std::smatch m;
        const auto s = text.toStdString();
        EXPECT_TRUE (std::regex_search (s, m, std::regex ("Maximum amplitude:\\s+([0-9.eE+-]+)"))) << s;
        // -1 would pass a check for a small peak, but the failed EXPECT above has already marked
        // the test.
        return m.empty() ? -1.0 : std::stod (m[1]);
    }

    // Searches depth first: a child is tested before its own children, and those before the next
    // sibling. The root itself is not tested, and null means that there is no editor below it.
    juce::TextEditor* firstEditorIn (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                return editor;
            if (auto* deeper = firstEditorIn (*child))
                return deeper;
        }
        return nullptr;
    }
}

// The File menu's Export submenu offers the arrangement, each track greyed
// unless it holds audio; choosing "Arrangement" opens the folder chooser, and
// the folder typed there gets "Arrange.wav" with the region where it lies.
// The clip table's menus offer the same items.
TEST_F (ArrangeExport, TheFileMenuAndTheClipMenusExportTheArrangement)
{
    soxClip ("c", "-c 2 -b 24 FILE synth 2 sine 300 sine 700 vol 0.5", 48000.0);
    addRegion ("c", 2, 2.0);   // track 3, one second in at 120 BPM

    // Answers the open folder chooser as a user does: the folder typed into
    // its name field, then Return (Escape for no folder).
    const auto choose = [&] (const juce::String& title, const juce::File& folder)
    {
        // A failed ASSERT leaves only this lambda, and the test goes on after the call.
        ASSERT_TRUE (main->exportChooserOpen);
        auto* dialog = main->arrangeChooser != nullptr ? main->arrangeChooser->ownDialog() : nullptr;
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), title);
        auto* field = firstEditorIn (*dialog);
        ASSERT_NE (field, nullptr);
        field->setText (folder.getFullPathName(), true);
        // An empty juce::File stands for a cancelled dialog and sends Escape.
        field->keyPressed (juce::KeyPress (folder == juce::File() ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey));
        // Gives the chooser up to 1000 rounds of 10 ms to close.
        for (int i = 0; i < 1000 && main->exportChooserOpen; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_FALSE (main->exportChooserOpen);
    };

    const auto file = main->getMenuForIndex (0, "File");
    // The menu counts tracks from 1, so the region on index 2 enables "Track 3" alone.
    for (int t = 1; t <= 8; ++t)
    {
        const auto* track = menuItem (file, "Track " + juce::String (t));
        ASSERT_NE (track, nullptr) << t;
        EXPECT_EQ (track->isEnabled, t == 3) << t;
    }
    const auto* every = menuItem (file, "Every track");
    const auto* whole = menuItem (file, "Arrangement");
    ASSERT_TRUE (every != nullptr && whole != nullptr);
    EXPECT_TRUE (every->isEnabled && whole->isEnabled);

    main->menuItemSelected (whole->itemID, 0);
    choose ("Export arrangement", out.folder);
    EXPECT_EQ (main->getLastStatusText(), "Exported the arrangement.");

    // sox reads four bars: silence, the clip from 1 s to 3 s, silence.
    const auto arranged = out / "Arrange.wav";
    EXPECT_EQ (soxi ("-s", arranged), "384000");
    EXPECT_EQ (soxi ("-c", arranged), "2");
    EXPECT_EQ (soxPeak (quoted (arranged), "trim 0 1"), 0.0);
    EXPECT_GT (soxPeak (quoted (arranged), "trim 1 2"), 0.4);
    EXPECT_EQ (soxPeak (quoted (arranged), "trim 3"), 0.0);
    const auto cut = out / "cut.wav";
    shell ("sox " + quoted (arranged) + " " + quoted (cut) + " trim 1 2");
    // sox mixes the source at volume 1 with the cut at -1, which subtracts one from the other. The
    // peak that remains is the largest difference.
    EXPECT_LT (soxPeak ("-m -v 1 " + quoted (clipFile) + " -v -1 " + quoted (cut)), 1.0e-5);

    // The clip table's menus: "Track 3" exports that track, "Every track"
    // asks too, and "Import..." still imports.
    main->selectClipRow (0);
    const auto clipMenu = main->buildClipMenu (main->clipMenuTarget (0));
    const auto* third = menuItem (clipMenu, "Track 3");
    const auto* second = menuItem (clipMenu, "Track 2");
    const auto* import = menuItem (clipMenu, "Import...");
    ASSERT_TRUE (third != nullptr && second != nullptr && import != nullptr);
    EXPECT_TRUE (third->isEnabled);
    EXPECT_FALSE (second->isEnabled);
    main->clipMenuChosen (main->clipMenuTarget (0), third->itemID);
    choose ("Export track 3", out.folder);
    EXPECT_EQ (main->getLastStatusText(), "Exported track 3.");
    EXPECT_EQ (soxi ("-s", out / "Track 3.wav"), "384000");
    // The list menu is built for a clip id, where the row menu above takes a target made from a
    // row number.
    const auto listMenu = main->buildListMenu ("c");
    const auto* everyInList = menuItem (listMenu, "Every track");
    ASSERT_NE (everyInList, nullptr);
    main->listMenuChosen ("c", everyInList->itemID);
    choose ("Export arrange tracks", {});

    main->clipMenuChosen (main->clipMenuTarget (0), import->itemID);
    EXPECT_FALSE (main->exportChooserOpen);
    EXPECT_TRUE (main->importChooserOpen);
    // The import chooser is dropped without an answer and its flag cleared by hand, so that no
    // dialog is left open when the component is destroyed.
    main->importChooser.reset();
    main->importChooserOpen = false;
}
