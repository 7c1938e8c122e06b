// Video import: ffmpeg's probe text, and the sound of ffmpeg-made videos
// becoming clips.

#include "support/TestLimit.h"
#include "CaptureTestSupport.h"
#include "FetchTestSupport.h"
#include "browser/ToolRunner.h"
#include "browser/VideoImport.h"

using namespace capturetest;
using namespace fetchtest;

TEST (VideoProbeText, ReadsDurationSizeRotationAndSound)
{
    // w and h are the size as shown, after any rotation; `error` is what probeError says about the
    // parsed result, empty when the video can be taken.
    struct Case { const char* text; double duration; int w, h; bool audio; const char* error; };
    // Exactly 3600 s is still accepted and 3600.5 s is not. A rotation of -90 degrees swaps
    // 1920x1080 to 1080x1920. The codec tag "0x31637661" looks like a size but must not be taken
    // for one; the 0x0 and 123456x1 sizes are refused and leave 0 by 0. An unknown duration is -1.
    // Minutes and seconds above 59 are added up as they stand: 99999:99:99.9 gives 360002439.9 s.
    const Case cases[] = {
        { "  Duration: 01:00:00.00, start: 0\n  Stream #0:0: Video: h264, yuv420p, 1920x1080 [SAR 1:1], 25 fps\n"
          "  Stream #0:1: Audio: aac, 48000 Hz", 3600, 1920, 1080, true, "" },
        { "  Duration: 01:00:00.50, start: 0\n Stream #0:0: Video: vp9, 640x360\n Stream #0:1: Audio: opus", 3600.5, 640, 360, true,
          "The sound of videos up to an hour long can be taken" },
        { "  Duration: 00:00:02.00\n Stream #0:0(und): Video: h264 (avc1 / 0x31637661), 1920x1080, 25 fps\n"
          "      displaymatrix: rotation of -90.00 degrees\n Stream #0:1: Audio: pcm", 2, 1080, 1920, true, "" },
        { "  Duration: 00:00:02.00\n Stream #0:0: Video: h264, 320x240\n", 2, 320, 240, false, "That video has no sound" },
        { "  Duration: 00:00:05.00\n Stream #0:0: Audio: aac (mp4a), 44100 Hz, stereo", 5, 0, 0, true, "Could not read that video" },
        { "  Duration: N/A, bitrate: N/A\n Stream #0:0: Video: h264, 320x240\n Audio: aac", -1, 320, 240, true, "Could not read that video" },
        { "  Duration: 99999:99:99.9\n Video: h264, 320x240\n Audio: aac", 99999 * 3600.0 + 99 * 60 + 99.9, 320, 240, true,
          "The sound of videos up to an hour long can be taken" },
        { "  Duration: 00:00:02.00\n Video: rawvideo, 0x0\n Audio: pcm", 2, 0, 0, true, "Could not read that video" },
        { "  Duration: 00:00:02.00\n Video: rawvideo, 123456x1\n Audio: pcm", 2, 0, 0, true, "Could not read that video" },
        { "no details at all", -1, 0, 0, false, "Could not read that video" },
    };
    for (const auto& c : cases)
    {
        const auto p = VideoImport::parseProbeText (c.text);
        EXPECT_NEAR (p.durationSeconds, c.duration, 1e-6) << c.text;
        EXPECT_EQ (p.width, c.w) << c.text;
        EXPECT_EQ (p.height, c.h) << c.text;
        EXPECT_EQ (p.hasAudio, c.audio) << c.text;
        EXPECT_EQ (VideoImport::probeError (p), c.error) << c.text;
    }
    EXPECT_EQ (VideoImport::probeError (VideoProbe {}), "Could not read that video") << "a probe that did not run";
}

// Makes small videos with ffmpeg in `media`, has the main component import them, and uses `temp`
// to check that no temporary file is left behind.
class VideoImportFiles : public CaptureFixture
{
protected:
    PrivateTemp temp;
    TempFolder media;

    // `inputs` and `codecs` are pasted into the command as they are, so paths inside them must
    // already be quoted; only the output path is quoted here. The code starts at 1, so a command
    // that reports nothing counts as failed.
    juce::File makeVideo (const juce::String& name, const juce::String& inputs, const juce::String& codecs)
    {
        const auto file = media / name;
        int code = 1;
        TestTools::shell ("ffmpeg -nostdin -loglevel error -y " + inputs + " " + codecs + " " + TestTools::quoted (file), &code);
        EXPECT_EQ (code, 0) << name;
        return file;
    }

    static juce::String sine (double seconds) { return "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + juce::String (seconds); }
    // Two frames a second keep encoding short: picture (3) is only 6 frames.
    static juce::String picture (double seconds, const char* size = "64x48")
    {
        return "-f lavfi -i testsrc=size=" + juce::String (size) + ":rate=2:duration=" + juce::String (seconds);
    }

    // Compares only the start of the status, so a test can wait for the kind of outcome and then
    // check the full text with its file name. False means the test's time ran out.
    bool waitForStatus (const juce::String& start) { return pumpUntil ([&] { return main->getLastStatusText().startsWith (start); }, testlimit::remainingMs()); }
};

TEST_F (VideoImportFiles, RotatedMonoVideoGivesATwoChannelClip)
{
    // ffmpeg keeps a rotation only when it copies the stream.
    const auto upright = makeVideo ("upright.mov", picture (1, "1920x1080") + " " + sine (1),
                                    "-ac 1 -c:v libx264 -preset ultrafast -c:a pcm_s16le -shortest");
    const auto video = makeVideo ("Turned_Take.mov", "-i " + TestTools::quoted (upright), "-c copy -metadata:s:v:0 rotate=90");
    main->importVideoFiles ({ video });
    // Read before any pumping: the import returns at once and the sound is read in the background.
    EXPECT_EQ (main->getLastStatusText(), "Reading the sound of Turned_Take.mov.");
    ASSERT_TRUE (waitForStatus ("Added the sound of"));
    EXPECT_EQ (main->getLastStatusText(), "Added the sound of Turned_Take.mov. The video file stays in " + media.folder.getFileName() + ".");
    ASSERT_EQ (main->clips.size(), 1u);
    const auto& c = main->clips[0];
    // The id comes from the full path alone, which is how a second import of the same file is
    // recognised further down.
    EXPECT_EQ (c.id, "video-" + ClipRules::stringHashText (video.getFullPathName()));
    // The name is the file name without its extension and with the underscore turned into a space.
    EXPECT_EQ (c.name, "Turned Take");
    EXPECT_EQ (c.description, "Turned Take");
    // The stored picture is 1920x1080; the text gives the size after the rotation.
    EXPECT_EQ (c.quality, "From video 1080x1920");
    // One channel of 16-bit sound went in. The clip holds two channels of 32-bit float whatever
    // the video had.
    EXPECT_EQ (c.channels, 2);
    EXPECT_EQ (c.bitDepth, 32);
    EXPECT_TRUE (c.bitFloat);
    EXPECT_EQ (c.sampleRate, 48000.0);
    EXPECT_EQ (c.cropEnd, c.numSamples());
    EXPECT_EQ (main->selectedClipId, c.id);
    ASSERT_TRUE (c.sessionFile.existsAsFile());
    // Asks soxi about the session file on disk, since the fields above describe only the clip in
    // memory.
    EXPECT_EQ (TestTools::shell ("soxi -c " + TestTools::quoted (c.sessionFile)).trim(), "2");
    EXPECT_EQ (temp.leftovers(), 0) << "no temporary file stays";

    main->importVideoFiles ({ video });
    EXPECT_EQ (main->getLastStatusText(), "That video's sound is already in the list.");
    // Gives a wrongly started second import time to show up before the clips are counted.
    browsertest::pumpFor (200);
    EXPECT_EQ (main->clips.size(), 1u);
}

TEST_F (VideoImportFiles, KindsAndRefusals)
{
    // The kinds change at exactly 5 and 30 seconds: 4.9 is the last short one here, while 5.0
    // already counts as medium and 30.0 as long.
    const std::pair<double, const char*> lengths[] = { { 4.9, "short" }, { 5.0, "medium" }, { 30.0, "long" } };
    for (const auto& [seconds, kind] : lengths)
    {
        // The picture runs one second longer than the sound. At 4.9 s of sound the video lasts 5.9
        // s and would be medium, so "short" proves that the sound's own length decides. PCM keeps
        // that length exact, where a lossy codec may pad it.
        const auto video = makeVideo ("v" + juce::String (seconds) + ".mkv", picture (seconds + 1) + " " + sine (seconds),
                                      "-c:v mjpeg -c:a pcm_s16le");
        main->importVideoFiles ({ video });
        ASSERT_TRUE (waitForStatus ("Added the sound of v" + juce::String (seconds))) << main->getLastStatusText();
        EXPECT_EQ (main->clips.back().kind, kind) << seconds;
    }

    // A container that may hold video but has only sound is refused as unreadable, because no
    // picture size is found.
    const auto audioOnly = makeVideo ("sound_only.mp4", sine (2), "-c:a aac");
    main->importVideoFiles ({ audioOnly });
    ASSERT_TRUE (waitForStatus ("Could not read that video"));
    EXPECT_EQ (main->getLastStatusText(), "Could not read that video: sound_only.mp4");

    const auto silent = makeVideo ("silent.mkv", picture (2), "-c:v mjpeg");
    main->importVideoFiles ({ silent });
    ASSERT_TRUE (waitForStatus ("That video has no sound"));
    EXPECT_EQ (main->getLastStatusText(), "That video has no sound: silent.mkv");
    // The three clips come from the loop; neither refused file added one.
    EXPECT_EQ (main->clips.size(), 3u);
    EXPECT_EQ (temp.leftovers(), 0);
}

// Files dropped together end in one report of the whole drop: how many
// sounds were added, and each file refused with why, whichever video's
// sound is read last.
TEST_F (VideoImportFiles, ADropOfSeveralFilesIsSummedUp)
{
    const auto song = makeVideo ("song.wav", sine (1), "");
    const auto clipVideo = makeVideo ("take.mkv", picture (2) + " " + sine (2), "-c:v mjpeg -c:a pcm_s16le");
    const auto silent = makeVideo ("silent.mkv", picture (2), "-c:v mjpeg");
    const auto notes = media / "notes.txt";
    notes.replaceWithText ("not a sound");
    // Has the extension of a sound file but not the contents, so it is refused only when it is
    // opened, unlike notes.txt.
    const auto broken = media / "broken.wav";
    broken.replaceWithText ("RIFF and nothing more");

    main->filesDropped ({ song.getFullPathName(), clipVideo.getFullPathName(), notes.getFullPathName(),
                          broken.getFullPathName(), silent.getFullPathName() }, 0, 0);
    // Two clips alone are not enough to stop waiting, as silent.mkv may still be being read. The
    // report is complete only once the status has also left "Reading the sound".
    ASSERT_TRUE (pumpUntil ([&] { return main->clips.size() == 2 && ! main->getLastStatusText().startsWith ("Reading the sound"); },
                            testlimit::remainingMs())) << main->getLastStatusText();
    EXPECT_EQ (main->getLastStatusText(), "Imported 2 sounds. notes.txt is not a sound or video file. "
                                          "broken.wav is not a sound file. That video has no sound: silent.mkv.");

    // Again: both are in the list already, the refused ones are named again.
    main->filesDropped ({ song.getFullPathName(), clipVideo.getFullPathName(), notes.getFullPathName() }, 0, 0);
    // Checked without pumping: with nothing new to read, the report is there as soon as the drop
    // returns.
    EXPECT_EQ (main->getLastStatusText(), "Those sounds are already in the list. notes.txt is not a sound or video file.");
    EXPECT_EQ (main->clips.size(), 2u);
}

// A float WAV as ffmpeg writes it to a pipe (sizes unknown), read in any
// split, gives ffmpeg's own samples; other streams are refused.
TEST (VideoSoundStream, ReadsAPipedFloatWavInAnySplit)
{
    TempFolder media;
    const auto wav = media / "piped.wav", raw = media / "raw.f32";
    // Each channel has its own tone, so swapped or mixed-up channels would show as differing
    // samples.
    const juce::String source = "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 "
                                "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=0.5 -filter_complex amerge -c:a pcm_f32le ";
    // ffmpeg cannot seek back in a pipe to fill in the sizes in the header; writing straight to a
    // file would let it.
    TestTools::shell (source + "-f wav - | cat > " + TestTools::quoted (wav));
    // The same samples without any header, as the reference to compare with.
    TestTools::shell (source + "-f f32le " + TestTools::quoted (raw));
    juce::MemoryBlock bytes, expected;
    ASSERT_TRUE (wav.loadFileAsData (bytes));
    ASSERT_TRUE (raw.loadFileAsData (expected));
    // Half a second at 44100 Hz is 22050 frames of two 4-byte floats, 176400 bytes in all.
    ASSERT_EQ (expected.getSize(), (size_t) 22050 * 2 * 4);

    // One byte at a time cuts every header field and sample apart; 7 and 4099 are odd, so the cuts
    // drift through the 8-byte frames instead of falling on their borders.
    for (const size_t split : { bytes.getSize(), (size_t) 1, (size_t) 7, (size_t) 4099 })
    {
        // The sound's length is given as 0.5 s, except in the run with 7, where 0 is passed; the
        // result has to be the same. The second argument is the largest number of frames accepted.
        VideoImport::FloatWavStream stream (split == 7 ? 0.0 : 0.5, 1000000);
        for (size_t at = 0; at < bytes.getSize(); at += split)
            ASSERT_TRUE (stream.feed (static_cast<const char*> (bytes.getData()) + at, std::min (split, bytes.getSize() - at)))
                << split;
        EXPECT_EQ (stream.sampleRate(), 44100.0);
        const auto audio = stream.take();
        ASSERT_NE (audio, nullptr) << split;
        ASSERT_EQ (audio->getNumChannels(), 2);
        ASSERT_EQ (audio->getNumSamples(), 22050) << split;
        const auto* floats = static_cast<const float*> (expected.getData());
        // Counts the mismatches so that a bad split gives one failure, not up to 44100. The
        // reference is interleaved: channel 1 of frame 10 is at index 21.
        int differing = 0;
        for (int i = 0; i < 22050; ++i)
            for (int c = 0; c < 2; ++c)
                differing += audio->getSample (c, i) != floats[i * 2 + c];
        EXPECT_EQ (differing, 0) << split;
    }

    // 16-bit samples, text, a header that never ends, and too many frames.
    const auto pcm16 = media / "pcm16.wav";
    TestTools::shell ("ffmpeg -nostdin -loglevel error -f lavfi -i sine=duration=0.1 -c:a pcm_s16le -f wav - | cat > "
                      + TestTools::quoted (pcm16));
    juce::MemoryBlock shortBytes;
    ASSERT_TRUE (pcm16.loadFileAsData (shortBytes));
    const std::string text = "Duration: 00:00:01.00, not a sound at all";
    // A JUNK chunk that claims 0x7fffffff bytes follows the WAVE mark, so no format chunk ever
    // arrives. The stream has to give up within the 3 MiB fed here instead of collecting more.
    std::string endless = "RIFF\xff\xff\xff\xffWAVEJUNK\xff\xff\xff\x7f";
    endless.resize (3 << 20, 'x');
    struct Refusal { const char* what; const char* data; size_t size; juce::int64 maxFrames; };
    // The last entry is the good stream from above with a limit of 22049, one frame less than it
    // holds.
    const Refusal refusals[] = {
        { "16-bit", static_cast<const char*> (shortBytes.getData()), shortBytes.getSize(), 1000000 },
        { "text", text.data(), text.size(), 1000000 },
        { "endless header", endless.data(), endless.size(), 1000000 },
        { "too long", static_cast<const char*> (bytes.getData()), bytes.getSize(), 22049 },
    };
    for (const auto& r : refusals)
    {
        VideoImport::FloatWavStream stream (0, r.maxFrames);
        // After a refusal take() must give nothing, not the part read so far.
        EXPECT_FALSE (stream.feed (r.data, r.size)) << r.what;
        EXPECT_EQ (stream.take(), nullptr) << r.what;
    }
}

// The sound read through the pipe equals what ffmpeg writes as a WAV file.
TEST_F (VideoImportFiles, StreamedSoundMatchesFfmpegsWavFile)
{
    // Input 0 is the picture, so the two tones are inputs 1 and 2; merged, they give 440 Hz in one
    // channel and 300 Hz in the other.
    const auto video = makeVideo ("two_tones.mkv", picture (3) + " " + sine (2.5)
                                      + " -f lavfi -i sine=frequency=300:sample_rate=48000:duration=2.5",
                                  "-filter_complex '[1:a][2:a]amerge' -c:v mjpeg -c:a pcm_s16le -ac 2");
    // Called directly, without the main component: it blocks and returns the samples, or an error
    // text.
    const auto sound = VideoImport::readSound (video);
    ASSERT_EQ (sound.error, "");
    ASSERT_NE (sound.audio, nullptr);
    const auto wav = media / "reference.wav";
    TestTools::shell ("ffmpeg -hide_banner -nostdin -y -i " + TestTools::quoted (video) + " -vn -sn -ac 2 -c:a pcm_f32le "
                      + TestTools::quoted (wav) + " 2>/dev/null");
    juce::WavAudioFormat format;
    // release() hands the stream to createReaderFor, and the `true` has it deleted if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (sound.sampleRate, reader->sampleRate);
    ASSERT_EQ (sound.audio->getNumChannels(), 2);
    ASSERT_EQ ((juce::int64) sound.audio->getNumSamples(), reader->lengthInSamples);
    juce::AudioBuffer<float> expected (2, (int) reader->lengthInSamples);
    reader->read (&expected, 0, expected.getNumSamples(), 0, true, true);
    // The samples must be equal to the bit, with no tolerance, since both sides are ffmpeg's own
    // conversion to float.
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            differing += sound.audio->getSample (c, i) != expected.getSample (c, i);
    EXPECT_EQ (differing, 0);
    // Without this, two silent second channels would pass the comparison as well.
    EXPECT_GT (expected.getMagnitude (1, 0, expected.getNumSamples()), 0.1f) << "both channels carry sound";
    EXPECT_EQ (temp.leftovers(), 0);
}

// Reading a video's sound needs ffmpeg alone: without yt-dlp on PATH it
// still works, and without ffmpeg it names the missing package.
TEST_F (VideoImportFiles, OnlyFfmpegIsNeeded)
{
    const auto video = makeVideo ("short.mkv", picture (2) + " " + sine (1), "-c:v mjpeg -c:a pcm_s16le");
    TempFolder bin;
    // Looked up while the real PATH is still set; the link made below needs the full path.
    const auto ffmpeg = FetchTools::ffmpegPath();
    ASSERT_TRUE (ffmpeg.isNotEmpty());
    // juce::String keeps its own copy, which stays valid when setenv replaces the variable.
    const juce::String oldPath (::getenv ("PATH"));
    ::setenv ("PATH", bin.folder.getFullPathName().toRawUTF8(), 1);
    // PATH now names only the empty folder, so no ffmpeg can be found.
    const auto missing = VideoImport::readSound (video);
    ASSERT_TRUE (juce::File (ffmpeg).createSymbolicLink (bin / "ffmpeg", true));
    // The folder now holds a link to ffmpeg and nothing else, so success here shows that yt-dlp is
    // not asked for.
    const auto sound = VideoImport::readSound (video);
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_EQ (missing.error, "The audio tool is missing. Install the ffmpeg package.");
    EXPECT_EQ (sound.error, "");
    ASSERT_NE (sound.audio, nullptr);
    // One second at 48000 Hz, give or take 2048 frames, about 43 ms.
    EXPECT_NEAR (sound.audio->getNumSamples(), 48000, 2048);
}
