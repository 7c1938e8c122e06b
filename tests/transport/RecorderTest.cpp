// The recorder on a scripted "Mic" device: the growing "capturing" clip,
// its peaks, the length limit (read back by soxi), Pause (the gap checked by
// numpy), empty takes, refused devices, the growth rule, Stop and Pause on
// everything that runs, and the output take.

#include "app/MainComponent.h"
#include "ui/MainWidgets.h"
#include "audio/ScriptedDeviceType.h"
#include "clips/ClipSound.h"
#include "clips/WaveStrip.h"
#include "effects/dsp/SimdDispatch.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"
#include "tools/WavFiles.h"
#include "transport/RecordTake.h"

#include <gtest/gtest.h>
#include <cstring>
#include <limits>
#include <regex>
#include <sys/resource.h>
#include <unistd.h>

using TestTools::haveTool;
using TestTools::quoted;
using TestTools::shell;

namespace
{
    // Drives the recorder by hand on one thread: feed() plays the part of the audio device, and
    // timerCallback() the part of the message thread's timer that drains the tap into the clip.
    // Nothing fed shows in a clip until a timer call or the end of the take drains it, so tests
    // choose the order of the two exactly.
    struct Recorder : ::testing::Test
    {
        TempFolder data { true };
        // Shared with the device type, so a test can change the script after SetUp and the next
        // attempt to open the device meets the new behaviour.
        std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
        std::unique_ptr<MainComponent> main;
        // Carries on across feed() calls within a test, so samples that are dropped between two
        // calls leave a measurable jump in the ramp.
        juce::int64 rampStep = 0;

        void SetUp() override
        {
            // Two inputs for the takes, and four outputs so that a test can choose a pair other
            // than the first.
            script->devices = { { "Mic", { "Out 1", "Out 2", "Out 3", "Out 4" }, { "In 1", "In 2" } } };
            main = std::make_unique<MainComponent>();
            // The type has to be registered before it can be selected by name on the next line.
            main->deviceManager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
            main->deviceManager.setCurrentAudioDeviceType ("Test", true);
            ASSERT_NE (main->deviceManager.getCurrentAudioDevice(), nullptr);
            // An empty string means the setup was accepted; a failure would come back as its
            // message and stop the test here.
            ASSERT_EQ (main->applyDeviceSetup (false, {}, true, false, 0, 48000.0), "");
            main->setInputSource ("Mic");
            // Tests further down compare stored samples with the ramp step for step, which holds
            // only while the input passes through unscaled.
            main->inputDialChanged (1.0, false);
        }
        void TearDown() override { main.reset(); }

        // Device blocks of 480 carrying a ramp that rises by 2^-20 a sample
        // (exact in floats; it starts over every 262144 samples).
        void feed (int samples)
        {
            juce::AudioBuffer<float> in (2, 480), out (2, 480);
            // Works in whole blocks, so a count that is not a multiple of 480 is rounded up.
            // Callers pass multiples, which keeps their expected lengths exact.
            for (int done = 0; done < samples; done += 480)
            {
                for (int i = 0; i < 480; ++i, ++rampStep)
                {
                    // Values run from 0.125 up to just under 0.375: below full scale, and never
                    // zero, so a stretch of silence in a take cannot be mistaken for the ramp.
                    const float value = 0.125f + (float) (rampStep % 262144) / 1048576.0f;
                    in.setSample (0, i, value);
                    in.setSample (1, i, value);
                }
                main->deviceOutput.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2,
                                                                     out.getArrayOfWritePointers(), 2, 480, {});
            }
        }

        // Looks the clip up by id since its row can change. The pointer goes into the clip list
        // itself, so fetch it again after a call that may add, remove or move clips; null means
        // the clip is gone.
        const Clip* clipById (const juce::String& id) const
        {
            const int row = main->clipIndexById (id);
            return row < 0 ? nullptr : &main->clips[(size_t) row];
        }

        juce::String status() const { return main->getLastStatusText(); }
    };
}

TEST_F (Recorder, InputTakeGrowsACapturingClipThenDeliversIt)
{
    main->recordInput();
    ASSERT_TRUE (main->recording.load()) << status();
    EXPECT_EQ (status(), "Recording Mic. Press Stop to finish.");
    ASSERT_FALSE (main->clips.empty());
    // A new take is put at row 0. The id is copied because later checks must find the clip
    // wherever it then stands.
    const auto id = main->clips[0].id;
    // The prefix "in-" followed by a version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    EXPECT_TRUE (std::regex_match (id.toStdString(), std::regex ("^in-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
        << id;
    EXPECT_EQ (main->clips[0].status, "capturing");
    EXPECT_EQ (main->clips[0].name, "Mic");
    EXPECT_TRUE (main->isTimerRunning());

    feed (96000);
    // One call drains the full two seconds that have piled up in the tap.
    main->timerCallback();
    const auto* clip = clipById (id);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (main->recordFrames, 96000);
    EXPECT_NEAR (clip->seconds, 2.0, 1e-9);
    // 96000 / 256 = 375 with no remainder, so there is no shorter last slice to count.
    EXPECT_EQ (clip->capturePeaks.size(), 375u) << "one live peak per 256 samples";
    // The buffer is longer than the take: 96000 samples needed plus one second of room. Code that
    // wants the take's length must use recordFrames, not the buffer's size.
    EXPECT_EQ (clip->audio->getNumSamples(), 96000 + 48000) << "the first growth adds a second";

    // A longer take keeps only the newest peaks the strip can show.
    for (int second = 0; second < 8; ++second)
    {
        feed (48000);
        main->timerCallback();
    }
    const auto area = main->waveStrip->waveArea().getWidth() * main->waveStrip->pixelScale();
    // Ten seconds make 1875 slices. The list is cut to the strip's width in physical pixels, but
    // not below 480, so the expected count follows the width the strip has in this run.
    EXPECT_EQ (clipById (id)->capturePeaks.size(), (size_t) std::max (480.0, std::round ((double) area)));

    main->stopAll();
    EXPECT_FALSE (main->recording.load());
    clip = clipById (id);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->status, "ready");
    // Two seconds and then eight make 480000 samples. Finishing cuts the spare room off the
    // buffer, so from here its length is the take's length.
    EXPECT_EQ (clip->audio->getNumSamples(), 96000 * 5);
    EXPECT_TRUE (status().startsWith ("Ready: Mic")) << status();
    // Ending the take also closes the input; an empty device name shows that nothing listens on.
    EXPECT_EQ (main->deviceManager.getAudioDeviceSetup().inputDeviceName, "");
}

TEST_F (Recorder, CropFieldsShowWhatTheTakeHoldsNotItsBuffer)
{
    main->recordInput();
    ASSERT_TRUE (main->recording.load()) << status();
    const auto id = main->clips[0].id;
    feed (48000);
    main->timerCallback();
    // After this first drain the buffer holds 96000 samples, so a field that read the buffer would
    // show 2.00 instead of 1.00.
    ASSERT_GT (clipById (id)->audio->getNumSamples(), 48000) << "the buffer grows ahead of the take";
    EXPECT_EQ (main->cropStartField.getText(), "0.00");
    EXPECT_EQ (main->cropEndField.getText(), "1.00");
    feed (24000);
    main->timerCallback();
    // 72000 samples still fit the 96000 already there, so the field must move with the frames even
    // when the buffer does not grow.
    EXPECT_EQ (main->cropEndField.getText(), "1.50");

    main->stopAll();
    ASSERT_EQ (clipById (id)->status, "ready");
    // Selecting the finished clip fills the fields anew from its stored audio, which must give the
    // same end as the live take did.
    main->selectClipRow (main->clipIndexById (id));
    EXPECT_EQ (main->cropEndField.getText(), "1.50");
}

TEST_F (Recorder, LengthLimitEndsTheTakeAtExactlyItsLength)
{
    main->setMaxCaptureLength (2.0);
    main->recordInput();
    ASSERT_TRUE (main->recording.load());
    EXPECT_EQ (status(), "Recording Mic up to " + main->maxCaptureLengthText() + ".");
    const auto id = main->clips[0].id;
    // One second more than the limit arrives before the timer runs, so the drain itself has to
    // stop at 96000 samples and leave the rest.
    feed (48000 * 3);
    main->timerCallback();
    EXPECT_FALSE (main->recording.load()) << "the tick that reaches the limit finishes the take";
    const auto* clip = clipById (id);
    ASSERT_NE (clip, nullptr);
    ASSERT_NE (clip->audio, nullptr);

    // Placed after the checks that need no tool, so those still run where soxi is missing.
    if (! haveTool ("soxi"))
        GTEST_SKIP() << "soxi is not installed";
    const auto file = data / "take.wav";
    ASSERT_TRUE (WavFiles::writeFloat (file, *clip->audio, clip->sampleRate));
    // An outside reader counts the samples in the written file: 2.0 s at 48 kHz is 96000, not one
    // block more.
    EXPECT_EQ (shell ("soxi -s " + quoted (file)).trim(), "96000");
}

TEST_F (Recorder, PausedStretchIsMissingFromTheTake)
{
    main->recordInput();
    const auto id = main->clips[0].id;
    feed (4800);
    // Drains the first part before Pause, so the count of 4800 checked below belongs to what came
    // before the gap.
    main->timerCallback();
    main->togglePause();
    EXPECT_EQ (status(), "Recording paused.");
    feed (9600);   // dropped
    main->timerCallback();
    EXPECT_EQ (main->recordFrames, 4800);
    main->togglePause();
    EXPECT_EQ (status(), "Recording.");
    feed (4800);
    // No timer call after the last feed: finishing must drain the remaining 4800 samples itself,
    // or the take would be half as long.
    main->finishRecording();
    const auto* clip = clipById (id);
    ASSERT_NE (clip, nullptr);
    ASSERT_EQ (clip->audio->getNumSamples(), 9600);

    // The check needs both numpy and scipy, so the import is tried first and the shell's exit
    // status printed; anything but 0 skips the rest.
    if (! juce::File ("/usr/bin/python3").existsAsFile() || shell ("/usr/bin/python3 -c 'import numpy, scipy'; echo $?").trim() != "0")
        GTEST_SKIP() << "numpy is not installed";
    const auto file = data / "paused.wav";
    // Written as floats, so the ramp's tiny steps reach the script unrounded.
    ASSERT_TRUE (WavFiles::writeFloat (file, *clip->audio, 48000.0));
    // Steps of the ramp: one everywhere except one jump over the 9600 paused samples.
    const auto script = "import numpy, sys\n"
                        "from scipy.io import wavfile\n"
                        "x = wavfile.read(sys.argv[1])[1][:, 0]\n"
                        "d = numpy.diff(x.astype(numpy.float64))\n"
                        "big = numpy.nonzero(d > 5e-5)[0]\n"
                        "print(len(big), big[0] + 1 if len(big) else -1, round(d[big[0]] * 1048576) if len(big) else 0)\n";
    (data / "gap.py").replaceWithText (script);
    // One jump; the first sample after it is number 4800; its height is 9601 ramp steps, the 9600
    // dropped ones and the ordinary step to the next sample. A normal step is about 9.5e-7 and the
    // jump about 0.0092, so the script's threshold of 5e-5 parts them clearly. The 19200 samples
    // fed stay far from the point where the ramp starts over.
    EXPECT_EQ (shell ("/usr/bin/python3 " + quoted (data / "gap.py") + " " + quoted (file)).trim(), "1 4800 9601");
}

TEST_F (Recorder, EmptyTakesAndRefusedDevicesLeaveNoClip)
{
    main->recordInput();
    ASSERT_TRUE (main->recording.load());
    // Finished without a single block fed: the clip added at the start has to be taken out of the
    // list again.
    main->finishRecording();
    EXPECT_EQ (status(), "Nothing was recorded");
    EXPECT_TRUE (main->clips.empty());

    // Two ways to be refused, with different texts: here the device comes up without its inputs
    // and the recorder words the message itself, while a failed open further down passes on the
    // device's own error.
    script->dropInputs = true;
    main->recordInput();
    EXPECT_EQ (status(), "Could not open Mic");
    EXPECT_FALSE (main->recording.load());
    EXPECT_TRUE (main->clips.empty());

    // Reset first, so the next attempt fails for one reason only.
    script->dropInputs = false;
    script->failEveryOpen = true;
    main->recordInput();
    EXPECT_EQ (status(), "The scripted device refused to open");
    EXPECT_TRUE (main->clips.empty());
}

TEST_F (Recorder, DrainedTakeHoldsTheTapsSamplesAndTheirSlicePeaks)
{
    // The drain reads the tap straight into the take: the samples land
    // unchanged, and each 256-sample slice's peak is the one a plain search
    // of the stored samples gives, bit for bit, NaN and negative zero too,
    // for one and two channels and a last slice that is cut short.
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        // The take is set up by hand here instead of through recordInput(), so the test reaches
        // the drain without a device or a timer. Rate, channels and frame count are set before the
        // clip is added, and the tap is emptied before it is told to record.
        main->clips.clear();
        main->recordRate = 48000.0;
        main->recordChannels = channels;
        main->recordFrames = 0;
        main->addRecordClip ("Peaks");
        main->inputTap.resetCapture();
        main->inputTap.captureChannels.store (channels);
        main->inputTap.unityGain.store (true);
        main->inputTap.recording.store (true);

        const int length = 48000 + 100;
        juce::AudioBuffer<float> input (2, length);
        // A fixed seed gives the same noise in both rounds and on every run, so a failing slice
        // can be found again.
        juce::Random random (9);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                input.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);
        // The NaNs sit at the edges of slices: offset 1 in slice 7, the last sample of slice 20,
        // the first of slice 41, and inside the short last slice. The channel follows from the
        // index being even or odd, so the one-channel round meets only the one at 256 * 41.
        for (int at : { 3, 256 * 7 + 1, 256 * 20 + 255, 256 * 41, length - 5 })
            input.setSample (at % 2, at, std::numeric_limits<float>::quiet_NaN());
        input.setSample (0, 256 * 30 + 9, -0.0f);
        for (int at = 0; at < length; at += 480)
        {
            const float* block[2] = { input.getReadPointer (0, at), input.getReadPointer (1, at) };
            // 48100 samples make 100 full blocks and a last one of 100 samples.
            main->inputTap.pushBlock (block, 2, std::min (480, length - at));
        }
        main->flushRecordChunks (false);
        main->inputTap.recording.store (false);

        ASSERT_EQ (main->recordFrames, length);
        const auto& clip = main->clips[0];
        ASSERT_EQ (clip.audio->getNumChannels(), channels);
        // Compared as bytes: NaN is unequal to itself, and -0.0 equals 0.0, so a comparison of
        // floats would fail on the one and miss the other.
        for (int c = 0; c < channels; ++c)
            ASSERT_EQ (std::memcmp (clip.audio->getReadPointer (c), input.getReadPointer (c), sizeof (float) * (size_t) length), 0);
        // Rounded up, 48100 samples make 188 slices, the last of 228 samples. That is under the
        // 480 peaks the strip keeps at least, so none has been dropped and slice numbers match
        // positions.
        ASSERT_EQ (clip.capturePeaks.size(), (size_t) (length + 255) / 256);
        for (size_t slice = 0; slice < clip.capturePeaks.size(); ++slice)
        {
            const int at = (int) slice * 256, n = std::min (256, length - at);
            float peak = 0.0f;
            for (int c = 0; c < channels; ++c)
                peak = std::max (peak, RecordTake::channelPeak (*clip.audio, c, at, n));
            // The peak is the louder channel's, held to 1.0. Keep the order of the arguments in
            // these max and min calls: with a NaN the result depends on which side it stands.
            const float expected = std::min (peak, 1.0f), got = clip.capturePeaks[slice];
            ASSERT_EQ (std::memcmp (&expected, &got, sizeof (float)), 0) << "slice " << slice << ": " << got << " against " << expected;
        }
        // No take is open any more, so the next round starts clean and teardown finds nothing to
        // finish.
        main->recordClipId = {};
    }
}

TEST_F (Recorder, DrainAcrossTheStoresEndMatchesACopyThenASearch)
{
    // Two drains, the second running over the end of the tap's store: the
    // take and its peaks are those of the samples copied out first and
    // searched after (slices counted from each chunk's start, a NaN slice
    // searched as the plain search does), with vectors on and off.
    struct VectorSwitch
    {
        // The switch is shared by the whole process. A failed ASSERT leaves the test at once, so
        // the reset sits in a destructor, or later tests would run without vectors.
        ~VectorSwitch() { SimdDispatch::avx2Allowed.store (true); }
    } restore;
    for (const bool vectors : { true, false })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (::testing::Message() << "vectors " << vectors << ", channels " << channels);
            SimdDispatch::avx2Allowed.store (vectors);
            main->clips.clear();
            main->recordRate = 48000.0;
            main->recordChannels = channels;
            main->recordFrames = 0;
            main->addRecordClip ("Wrap");
            // A second tap fed the same blocks. It is read with a plain copy, which gives the
            // reference the drain into the take is measured against.
            InputTap twin;
            for (auto* tap : { &main->inputTap, &twin })
            {
                // Both taps are set up alike and in the same order, so their stores have the same
                // size and wrap at the same sample.
                tap->setCaptureRate (48000.0);
                tap->resetCapture();
                tap->captureChannels.store (channels);
                tap->unityGain.store (true);
                tap->recording.store (true);
            }
            const int first = 150000, second = 100000;
            // The store has one slot more than it can hold. After the first drain of 150000
            // samples, this is how many of the second fit before its end is reached.
            const int wrapAt = main->inputTap.captureCapacity() + 1 - first;
            // These two checks keep the test honest: if the store's size changes, the wrap could
            // leave the second drain, and the test would pass without covering it.
            ASSERT_GT (wrapAt, 256);
            ASSERT_LT (wrapAt, second - 256);

            juce::AudioBuffer<float> input (2, first + second);
            juce::Random random (11);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    input.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);
            const float nan = std::numeric_limits<float>::quiet_NaN();
            // NaNs go close to the critical places: just before the end of each drain and on both
            // sides of the wrap. Taking the index modulo the channel count keeps them in captured
            // channels, so the mono round meets them too.
            for (const int at : { 256 * 7 + 3, first - 2, first + wrapAt + 7, first + wrapAt - 2, first + 256 * 10 + 4,
                                  first + second - 3 })
                input.setSample (at % channels, at, nan);
            input.setSample (0, first + 256 * 12, -0.0f);
            // Louder than full scale, to show that the stored peak is limited to 1.0 while the
            // sample itself is kept.
            input.setSample (channels - 1, first + 256 * 13 + 1, 1.5f);

            std::vector<float> expected;
            // Must hold at least as many samples as recordChunk, since reads of up to that length
            // are copied into it.
            juce::AudioBuffer<float> copied (2, 1 << 17);
            int checked = 0;
            for (const auto [from, length] : { std::pair { 0, first }, std::pair { first, second } })
            {
                for (int at = from; at < from + length; at += 480)
                {
                    const float* block[2] = { input.getReadPointer (0, at), input.getReadPointer (1, at) };
                    main->inputTap.pushBlock (block, 2, std::min (480, from + length - at));
                    twin.pushBlock (block, 2, std::min (480, from + length - at));
                }
                main->flushRecordChunks (false);
                ASSERT_EQ (main->recordFrames, from + length);

                // The copy, then the search, a chunk at a time as the drain
                // takes them.
                for (int done = 0; done < length;)
                {
                    // The chunk must be no longer than the drain's own. Slices are counted from
                    // the start of each chunk, so other chunk lengths would move the slice borders
                    // and give different peaks.
                    const int chunk = twin.readCapture (copied.getArrayOfWritePointers(), channels,
                                                        std::min (length - done, main->recordChunk.getNumSamples()));
                    // A read of nothing would leave done unchanged and the loop would not end.
                    ASSERT_GT (chunk, 0);
                    const auto& take = *main->clips[0].audio;
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ (std::memcmp (take.getReadPointer (c, from + done), copied.getReadPointer (c),
                                                sizeof (float) * (size_t) chunk), 0) << "at " << from + done;
                    for (int at = 0; at < chunk; at += RecordTake::peakStep)
                    {
                        float peak = 0.0f;
                        for (int c = 0; c < channels; ++c)
                            peak = std::max (peak, RecordTake::channelPeak (copied, c, at, std::min (RecordTake::peakStep, chunk - at)));
                        expected.push_back (std::min (peak, 1.0f));
                    }
                    done += chunk;
                }
                // After the last pass this holds the second drain's length, 100000 samples, which
                // is what the peaks kept have to cover.
                checked = length;
            }

            // The strip keeps the newest peaks; they cover the second drain.
            const auto& peaks = main->clips[0].capturePeaks;
            ASSERT_GE (peaks.size(), (size_t) (checked + RecordTake::peakStep - 1) / RecordTake::peakStep);
            ASSERT_LE (peaks.size(), expected.size());
            // The oldest peaks may be gone, so the ones kept are compared with the end of the
            // expected list.
            const size_t skip = expected.size() - peaks.size();
            for (size_t k = 0; k < peaks.size(); ++k)
                ASSERT_EQ (std::memcmp (&peaks[k], &expected[skip + k], sizeof (float)), 0)
                    << "peak " << skip + k << ": " << peaks[k] << " against " << expected[skip + k];
            main->inputTap.recording.store (false);
            main->recordClipId = {};
        }
}

TEST (RecordTakeRules, GrowthStartsWithASecondThenDoublesUpToTheCap)
{
    const auto cap = RecordTake::capSamples (48000.0, 0.0);
    // A limit of 0 does not mean endless: the cap is then 86400000 samples, which is 30 minutes at
    // 48 kHz.
    EXPECT_EQ (cap, 86400000);
    EXPECT_EQ (RecordTake::capSamples (48000.0, 2.0), 96000);
    EXPECT_EQ (RecordTake::capSamples (0.0, 1.0), 48000) << "no rate: 48 kHz";

    juce::int64 size = 0, frames = 0;
    std::vector<juce::int64> sizes;
    while (frames < cap)
    {
        // Steps of 1600 samples, a thirtieth of a second, stand in for the drains of a running
        // take; the last one is cut so the frames end exactly on the cap.
        const juce::int64 count = std::min<juce::int64> (1600, cap - frames);
        // Asks for a new length only when the next samples do not fit, as the rule expects to be
        // called.
        if (size < frames + count)
        {
            size = RecordTake::grownLength (frames, count, 48000.0, cap);
            sizes.push_back (size);
        }
        ASSERT_LE (size, cap);
        // The new length must hold what is about to be written, also when the cap cuts the growth
        // short.
        ASSERT_GE (size, frames + count);
        frames += count;
    }
    ASSERT_GE (sizes.size(), 3u);
    EXPECT_EQ (sizes[0], 1600 + 48000);
    // The first size of 49600 is used up after 31 steps, so the next growth starts from 49600
    // frames: twice that plus the 1600 to come is 100800.
    EXPECT_EQ (sizes[1], 2 * 49600 + 1600);   // its own length more
    EXPECT_EQ (sizes.back(), cap);
}

TEST (RecordTakeRules, BothEarsMadeWhenTheSecondEarWasFilled)
{
    const auto take = [] (int channels, float first, float second)
    {
        // The buffer's memory is not cleared on creation, so without clear() the channel meant to
        // be silent could hold leftovers.
        juce::AudioBuffer<float> b (channels, 64);
        b.clear();
        b.setSample (0, 10, first);
        if (channels > 1)
            b.setSample (1, 20, second);
        return b;
    };
    struct Case
    {
        int channels;
        float first, second;
        bool made;
    };
    // A mono take counts as made, and so does a stereo take whose second channel was silent and
    // got filled. Two sounding channels, two silent ones, or sound in the second alone do not
    // count.
    for (const auto& c : { Case { 1, 0.5f, 0.0f, true }, Case { 2, 0.5f, 0.0f, true }, Case { 2, 0.5f, 0.4f, false },
                           Case { 2, 0.0f, 0.0f, false }, Case { 2, 0.0f, 0.5f, false } })
    {
        const auto t = take (c.channels, c.first, c.second);
        EXPECT_EQ (RecordTake::bothEarsMade (t, MainHelpers::toBothEars (t)), c.made)
            << c.channels << " ch, peaks " << c.first << " / " << c.second;
    }
}

// Run in a child process by the test below: the address space is capped a
// little above what the process uses, so the growing take runs out.
TEST_F (Recorder, DISABLED_RunsOutOfMemoryUnderAnAddressSpaceCap)
{
    main->recordInput();
    ASSERT_TRUE (main->recording.load());
    const auto id = main->clips[0].id;
    juce::int64 usedKb = 0;
    // Linux gives the size of the process's address space here in kB, which is why the sum below
    // multiplies by 1024 once more.
    for (auto line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmSize:"))
            usedKb = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    ASSERT_GT (usedKb, 0);
    // The old limit is kept so it can be put back after the take has run out.
    rlimit before {};
    getrlimit (RLIMIT_AS, &before);
    // 200 MiB above the present size: enough for the take to grow for a while, too little for one
    // of its later doublings, when the old and the new buffer exist together.
    const auto cap = (usedKb + 200 * 1024) * 1024;
    int code = 1;
    // The colon after the number sets the soft limit and leaves the hard one alone, so the process
    // may raise it again afterwards.
    shell ("prlimit --pid " + juce::String ((int) getpid()) + " --as=" + juce::String (cap) + ":", &code);
    ASSERT_EQ (code, 0);
    // Ends as soon as the recorder gives up; the 3600 passes only bound the loop.
    for (int second = 0; second < 3600 && main->recording.load(); ++second)
    {
        feed (48000);
        main->timerCallback();
    }
    // Lifted before the checks, which need memory themselves for strings and messages.
    setrlimit (RLIMIT_AS, &before);

    EXPECT_FALSE (main->recording.load());
    EXPECT_EQ (status(), "Not enough memory to record more. The take so far is kept.");
    const auto* clip = clipById (id);
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->status, "ready");
    ASSERT_NE (clip->audio, nullptr);
    // Proves the take grew a good way before memory ran out and that its samples were kept, not
    // replaced by an empty clip.
    EXPECT_GT (clip->audio->getNumSamples(), 48000 * 30);
    EXPECT_LT (clip->audio->getNumSamples(), 48000 * 3600);
}

TEST (RecorderMemory, AFullMemoryEndsTheTakeWithWhatItHolds)
{
    if (! haveTool ("prlimit"))
        GTEST_SKIP() << "prlimit is not installed";
    // Runs this same test program again as a child, so the cap on the address space cannot harm
    // the other tests.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=Recorder.DISABLED_RunsOutOfMemoryUnderAnAddressSpaceCap" }));
    // Reading to the end of the output waits for the child, so its exit code is there to be asked
    // for afterwards.
    const auto output = child.readAllProcessOutput();
    // The exit code alone is not enough: a filter that matches no test also ends with 0. Renaming
    // the test above without the filter fails here.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_EQ (child.getExitCode(), 0u);
}

// ---- Removing the take's clip ------------------------------------------------------------

// The clip a recording fills can go from the list while it grows: the
// recording is then cancelled, the input closed and Record unlit, and the
// status line says so; removing any other clip leaves the take running.
TEST_F (Recorder, RemovingTheTakesClipCancelsTheRecording)
{
    // Each case starts a take beside a finished clip, removes something, then checks the status,
    // the recorder, the tap, the button and the device together, since a cancel that misses one of
    // them would leave the input open or the button lit.
    enum class Op { removeTake, removeTakeAndOther, clearList, removeOther };
    struct Case { Op op; bool cancels; const char* status; };
    const Case cases[] = {
        { Op::removeTake, true, "Removed from the list. The recording was cancelled and not kept." },
        { Op::removeTakeAndOther, true, "Removed 2 clips from the list. The recording was cancelled and not kept." },
        { Op::clearList, true, "Cleared the list and cancelled the recording. Saved files are still in the folder." },
        { Op::removeOther, false, "Removed from the list" },
    };
    // Record is lit when its icon is drawn red.
    const auto recordLit = [&]
    {
        auto* icon = main->recordButton->getNormalImage();
        if (icon == nullptr)
            return false;
        // Starts out transparent, so only what the icon draws can pass the alpha test.
        juce::Image picture (juce::Image::ARGB, 24, 24, true);
        {
            juce::Graphics g (picture);
            icon->drawWithin (g, { 0.0f, 0.0f, 24.0f, 24.0f }, juce::RectanglePlacement::centred, 1.0f);
        }
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                if (const auto p = picture.getPixelAt (x, y); p.getAlpha() > 200 && p.getRed() > 200 && p.getGreen() < 60)
                    return true;
        return false;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.op);
        Clip other;
        other.id = "other";
        other.name = "Other";
        other.status = "ready";
        other.sampleRate = 48000.0;
        other.audio = std::make_shared<juce::AudioBuffer<float>> (1, 480);
        other.audio->clear();
        // Added before the take, which then goes in at row 0 and pushes this clip down; hence
        // clips[0] is the take below.
        main->clips.push_back (other);

        main->recordInput();
        ASSERT_TRUE (main->recording.load()) << status();
        const auto id = main->clips[0].id;
        feed (4800);
        // Drains once so the removal meets a take that already holds samples, not an empty one.
        main->timerCallback();
        ASSERT_TRUE (recordLit());

        switch (c.op)
        {
            case Op::removeTake:         main->removeClips ({ id }); break;
            case Op::removeTakeAndOther: main->removeClips ({ id, "other" }); break;
            case Op::clearList:          main->clearClipList(); break;
            case Op::removeOther:        main->removeClips ({ "other" }); break;
        }
        EXPECT_EQ (status(), c.status);
        EXPECT_EQ (main->recording.load(), ! c.cancels);
        EXPECT_EQ (main->inputTap.recording.load(), ! c.cancels);
        EXPECT_EQ (recordLit(), ! c.cancels);
        EXPECT_EQ (main->deviceManager.getAudioDeviceSetup().inputDeviceName.isEmpty(), c.cancels);

        // What the input still delivers goes nowhere, and Stop has nothing to end.
        feed (4800);
        main->timerCallback();
        if (c.cancels)
        {
            EXPECT_EQ (clipById (id), nullptr);
            // The samples fed after the cancel must not be counted, or they would be written for a
            // clip that is gone.
            EXPECT_EQ (main->recordFrames, 0);
            main->stopAll();
            EXPECT_EQ (status(), "Nothing to stop");
        }
        else
        {
            // 4800 before the removal and 4800 after it: the take went on without a gap.
            EXPECT_EQ (main->recordFrames, 9600);
            main->stopAll();
            ASSERT_NE (clipById (id), nullptr);
            EXPECT_EQ (clipById (id)->status, "ready");
        }
        // The next case adds a clip with the same id again, so the list has to be empty first.
        main->clearClipList();
    }
}

// ---- Stop and Pause -----------------------------------------------------------------------

TEST_F (Recorder, StopAndPauseActOnWhatRuns)
{
    main->stopAll();
    EXPECT_EQ (status(), "Nothing to stop");
    main->togglePause();
    EXPECT_EQ (status(), "Nothing is playing");

    // An output take alone reports its own delivery, not "Stopped".
    main->recordOutput();
    EXPECT_EQ (status(), "Recording the output. The metronome is left out. Press Stop to finish.");
    EXPECT_EQ (main->clips[0].name, "Resample");
    // No device block was fed, so the output take is empty and its delivery says so. That message
    // must survive Stop.
    main->stopAll();
    EXPECT_FALSE (main->recording.load());
    EXPECT_NE (status(), "Stopped");
    EXPECT_EQ (status(), "Nothing was recorded");

    // A web capture in progress.
    Clip web;
    // Put into the list directly: its "capturing" status is enough for Stop to find something to
    // end, with no input take open.
    web.id = "cap-1";
    web.status = "capturing";
    main->clips.push_back (web);
    main->stopAll();
    EXPECT_EQ (status(), "Stopped");
    main->clips.clear();

    // A page recording holds Pause.
    main->pageRecording = true;
    // Nothing plays here either, so the page recording has to be noticed before the "Nothing is
    // playing" answer.
    main->togglePause();
    EXPECT_EQ (status(), "Pause holds a microphone take. Press Stop to finish the page recording.");
    main->pageRecording = false;

    // A shown drum pad takes Pause.
    main->shownPad = 0;
    // Pads are counted from 0 inside and from 1 in the text; -1 means that none is shown.
    main->togglePause();
    EXPECT_EQ (status(), "Pad 1 stopped.");
    main->shownPad = -1;
}

// The Pause button's icon is drawn white while lit, grey otherwise.
TEST_F (Recorder, PauseLightsWhileTheTakeIsPaused)
{
    const auto whitePixels = [] (juce::Button& button)
    {
        // A fixed size makes the pixel counts comparable between the dark and the lit state.
        button.setSize (22, 22);
        return UiTest::countColour (UiTest::snapshot (button), 0xffffffff);
    };

    main->recordInput();
    ASSERT_TRUE (main->recording.load()) << status();
    EXPECT_EQ (whitePixels (*main->pauseButton), 0);
    main->togglePause();
    EXPECT_EQ (status(), "Recording paused.");
    EXPECT_TRUE (main->pauseButton->getToggleState());
    EXPECT_FALSE (main->recordButton->getToggleState());
    EXPECT_GT (whitePixels (*main->pauseButton), 20) << "the lit Pause icon is white";
    main->togglePause();
    EXPECT_EQ (status(), "Recording.");
    EXPECT_FALSE (main->pauseButton->getToggleState());
    EXPECT_TRUE (main->recordButton->getToggleState());
    EXPECT_EQ (whitePixels (*main->pauseButton), 0);

    // Stopped while paused: the end of the take has to clear the pause as well, or the button
    // would stay lit with nothing left to resume.
    main->togglePause();
    main->stopAll();
    EXPECT_FALSE (main->pauseButton->getToggleState()) << "a finished take leaves Pause dark";
    EXPECT_EQ (whitePixels (*main->pauseButton), 0);
}

TEST_F (Recorder, ChoosingResampleRecordsTheOutput)
{
    main->setInputSource ("Resample");
    main->recordInput();
    ASSERT_TRUE (main->recording.load());
    // The engine holds a plain pointer to the component's tap for as long as the output is
    // recorded, so the end of a take must set it back to null, as checked after the cancel.
    EXPECT_EQ (main->engine.resampleTap.load(), &main->inputTap);
    EXPECT_EQ (main->clips[0].name, "Resample");
    main->cancelRecording();
    EXPECT_FALSE (main->recording.load());
    EXPECT_EQ (main->engine.resampleTap.load(), nullptr);
}

TEST_F (Recorder, OutputTakeLeavesTheMetronomeOut)
{
    if (! juce::File ("/usr/bin/python3").existsAsFile() || shell ("/usr/bin/python3 -c 'import numpy, scipy'; echo $?").trim() != "0")
        GTEST_SKIP() << "numpy is not installed";
    // Switched on before the take, so clicks sound from its first block.
    main->setMetronomeOn (true);
    main->recordOutput();
    ASSERT_TRUE (main->recording.load());
    const auto id = main->clips[0].id;

    // Two seconds of device blocks: the output carries the clicks.
    juce::AudioBuffer<float> in (2, 480), out (2, 480), heard (2, 96000);
    // Silent input, so the clicks are the only sound expected in the output.
    in.clear();
    for (int at = 0; at < 96000; at += 480)
    {
        main->deviceOutput.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(),
                                                             2, 480, {});
        for (int c = 0; c < 2; ++c)
            heard.copyFrom (c, at, out, c, 0, 480);
        // Drains at the start and after one second; finishRecording() takes what is left.
        if (at % 48000 == 0)
            main->timerCallback();
    }
    main->finishRecording();
    const auto heardFile = data / "heard.wav";
    ASSERT_TRUE (WavFiles::writeFloat (heardFile, heard, 48000.0));
    const auto* clip = clipById (id);
    const auto takeFile = data / "take.wav";
    // With the metronome left out, a silent take may come back as a clip or as nothing at all.
    // Both are allowed: the script counts a missing file as zero energy.
    if (clip != nullptr && clip->audio != nullptr)
        ASSERT_TRUE (WavFiles::writeFloat (takeFile, *clip->audio, 48000.0));
    else
        EXPECT_EQ (status(), "Nothing was recorded");

    // The share of energy near 880 and 1568 Hz.
    const auto script = "import numpy, sys, os\n"
                        "from scipy.io import wavfile\n"
                        "def click(path):\n"
                        "    if not os.path.exists(path): return 0.0\n"
                        "    x = wavfile.read(path)[1]\n"
                        "    x = x[:, 0] if x.ndim > 1 else x\n"
                        "    s = numpy.abs(numpy.fft.rfft(x.astype(numpy.float64))) ** 2\n"
                        "    f = numpy.fft.rfftfreq(len(x), 1 / 48000)\n"
                        "    band = ((abs(f - 880) < 40) | (abs(f - 1568) < 40))\n"
                        "    return s[band].sum()\n"
                        "print('%.3g %.3g' % (click(sys.argv[1]), click(sys.argv[2])))\n";
    (data / "click.py").replaceWithText (script);
    const auto values = juce::StringArray::fromTokens (
        shell ("/usr/bin/python3 " + quoted (data / "click.py") + " " + quoted (heardFile) + " " + quoted (takeFile)).trim(), " ", "");
    ASSERT_EQ (values.size(), 2);
    // The control for the next line: had the metronome stayed silent, a take without clicks would
    // prove nothing.
    EXPECT_GT (values[0].getDoubleValue(), 1.0) << "the output clicks";
    EXPECT_LT (values[1].getDoubleValue(), 1.0e-6) << "the take does not";
}

TEST_F (Recorder, OpeningAndClosingTheInputKeepTheChosenOutputPair)
{
    auto setup = main->deviceManager.getAudioDeviceSetup();
    // While this is true JUCE chooses the output channels itself and the pair set below would have
    // no effect.
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    // Two channels from index 2, the third and fourth outputs. The default pair would not do, as a
    // recorder that fell back to it would go unnoticed.
    setup.outputChannels.setRange (2, 2, true);
    ASSERT_EQ (main->deviceManager.setAudioDeviceSetup (setup, true), "");
    // Read back from the device manager, so later checks compare with the setup in force and not
    // with the one asked for.
    const auto pair = main->deviceManager.getAudioDeviceSetup().outputChannels;

    main->recordInput();
    ASSERT_TRUE (main->recording.load()) << status();
    // Opening the input changes the device setup, and closing it does so again after the take, so
    // the pair is checked both times.
    EXPECT_EQ (main->deviceManager.getAudioDeviceSetup().outputChannels, pair);
    feed (4800);
    main->finishRecording();
    EXPECT_EQ (main->deviceManager.getAudioDeviceSetup().inputDeviceName, "");
    EXPECT_EQ (main->deviceManager.getAudioDeviceSetup().outputChannels, pair);
    EXPECT_FALSE (main->deviceManager.getAudioDeviceSetup().useDefaultOutputChannels);
}
