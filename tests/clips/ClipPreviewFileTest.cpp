/*
 * Tests how a clip becomes a preview WAV file and a log line. buildAudio renders the clip's region
 * to two channels and hands back the rate it chose, which the caller must pass on to writeWav with
 * the buffer. writeClipFile goes from the clip to the file in one call and has to produce the same
 * bytes. Some results are read back with outside programs, so that the file is judged by something
 * other than the code that wrote it; those tests are skipped when ffprobe or numpy is missing. The
 * rest covers the folder and file permissions and the text of the log entry.
 */
#include "base/Log.h"
#include "clips/ClipPreviewFile.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestTools;

namespace
{
    Clip clipWith (juce::AudioBuffer<float> audio, double rate)
    {
        Clip c;
        c.id = "p";
        c.name = "Preview me";
        c.sampleRate = rate;
        c.bitDepth = 24;
        // Has to come before the buffer is moved into the clip below. A caller that still needs
        // its samples passes a copy, as the mono test does.
        c.channels = audio.getNumChannels();
        c.status = "ready";
        // -1 runs the region to the end of the audio.
        c.cropEnd = -1;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (audio));
        return c;
    }

    // A level signal makes a ramp easy to read: each output sample is the gain times the value.
    juce::AudioBuffer<float> constant (int channels, int n, float value)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, n);
        return b;
    }

    // numpy reads the file; the script's stdout comes back trimmed.
    juce::String numpyOf (const juce::File& wav, const juce::String& expression)
    {
        // In the expression r is the file's rate and x its samples, indexed by frame and channel.
        // It sits inside a double-quoted shell argument, so it must not contain double quotes
        // itself. Error output is merged in, so a Python failure shows up in the mismatch.
        return shell ("/usr/bin/python3 -c \"import numpy as np, scipy.io.wavfile as w; r, x = w.read('"
                      + wav.getFullPathName() + "'); print(" + expression + ")\" 2>&1")
            .trim();
    }

    bool haveNumpy()
    {
        // The echo runs just when both imports succeed, so any other output counts as not
        // available.
        return shell ("/usr/bin/python3 -c 'import numpy, scipy.io.wavfile' && echo ok").trim() == "ok";
    }
}

TEST (ClipPreviewFile, DeviceRateAppliesOnlyToRegionsUpToThreeMinutes)
{
    // 1 kHz clips on a 2 kHz device keep the rule cheap: 180 s is resampled, 180 s + 1 sample is not.
    struct Case { int samples; double device; double fileRate; int fileSamples; } cases[] = {
        { 180000, 2000.0, 2000.0, 360000 },
        { 180001, 2000.0, 1000.0, 180001 },
        { 1000, 1000.5, 1000.0, 1000 },     // under 1 Hz apart
        { 1000, 0.0, 1000.0, 1000 },        // no device
        { 1000, std::nan (""), 1000.0, 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        auto clip = clipWith (sine (1, c.samples, 1000, 50, 0.2f), 1000);
        double rate = 0;
        // For 180000 samples at 1 kHz the region is exactly 180 s and doubles to 360000 samples at
        // 2 kHz. One sample more and it keeps 1 kHz and its length. A device rate of 1000.5 is 0.5
        // Hz away and is ignored, as are 0 and NaN.
        const auto out = ClipPreview::buildAudio (clip, c.device, rate);
        EXPECT_DOUBLE_EQ (rate, c.fileRate);
        // Two samples of slack allow for rounding of the length when the rate changes.
        EXPECT_NEAR (out.getNumSamples(), c.fileSamples, 2);
        // The source has one channel; the result has two all the same.
        EXPECT_EQ (out.getNumChannels(), 2);
    }
}

TEST (ClipPreviewFile, WrittenFileIsTwoChannelFloatAtTheDeviceRate)
{
    if (! haveTool ("ffprobe") || ! haveNumpy())
        GTEST_SKIP() << "ffprobe or numpy missing";
    ::TempFolder temp;
    // One second of sound, so the bins of the spectrum below are about 1 Hz apart and the peak can
    // be compared with 440 directly.
    auto clip = clipWith (sine (1, 48000, 48000, 440, 0.5f), 48000);
    double rate = 0;
    const auto audio = ClipPreview::buildAudio (clip, 44100.0, rate);
    const auto file = temp / "preview.wav";
    juce::String error;
    ASSERT_TRUE (ClipPreview::writeWav (file, audio, rate, error)) << error;

    const auto probe = shell ("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of csv=p=0 "
                              + quoted (file)).trim();
    // ffprobe prints the fields in its own order, codec, rate, channels, whatever order they were
    // asked for in.
    EXPECT_EQ (probe, "pcm_f32le,44100,2");
    // The order of the redirections matters: error output is sent to the captured stream first and
    // normal output is then discarded. What is left is just complaints about the file, and there
    // should be none.
    EXPECT_EQ (shell ("soxi " + quoted (file) + " 2>&1 >/dev/null").trim(), "") << "the float header is complete";
    // The 440 Hz tone survives the rate change, both channels equal.
    EXPECT_EQ (numpyOf (file, "int(round(abs(np.fft.rfft(x[:,0]*np.hanning(len(x)))).argmax()*r/len(x)))"), "440");
    EXPECT_EQ (numpyOf (file, "bool(np.array_equal(x[:,0], x[:,1]))"), "True");
    // No temporary file is left beside it.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // The count above leaves hidden files out, so a hidden leftover needs its own check.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
}

TEST (ClipPreviewFile, MonoMixesToTheMeanAndReverseMixesTheMirror)
{
    if (! haveNumpy())
        GTEST_SKIP() << "numpy missing";
    ::TempFolder temp;
    juce::AudioBuffer<float> stereo (2, 400);
    for (int i = 0; i < 400; ++i)
    {
        // The channels are straight lines with different slopes, so each sample has its own
        // expected mean: at i = 100 they are 0.1 and 0.05, which mix to 0.075.
        stereo.setSample (0, i, 0.001f * (float) i);
        stereo.setSample (1, i, -0.0005f * (float) i + 0.1f);
    }
    auto clip = clipWith (stereo, 8000);
    clip.mono = true;
    clip.loop = true;   // no edge ramps in the way
    double rate = 0;
    // A device rate of 0 keeps the clip's 8000 Hz, so input and output can be compared sample for
    // sample.
    auto audio = ClipPreview::buildAudio (clip, 0.0, rate);
    const auto file = temp / "mono.wav";
    juce::String error;
    ASSERT_TRUE (ClipPreview::writeWav (file, audio, rate, error)) << error;
    EXPECT_EQ (numpyOf (file, "bool(np.array_equal(x[:,0], x[:,1]))"), "True");
    EXPECT_EQ (numpyOf (file, "bool(np.allclose(x[:,0], (np.arange(400)*0.001 + np.arange(400)*-0.0005 + 0.1)/2, atol=1e-6))"),
               "True");

    // Reverse glitch b = 0.7: x + b (reversed - x), from the sound before the mix.
    clip.mono = false;
    clip.glitchOn = true;
    clip.glitchKind = 2;
    clip.glitchB = 0.7f;
    audio = ClipPreview::buildAudio (clip, 0.0, rate);
    for (int i : { 0, 17, 199, 200, 399 })
    {
        // The mirror of sample i in 400 samples is 399 - i. At i = 0 the left channel has x = 0
        // and mirrored = 0.399, so 0.7 of the way across gives 0.2793.
        const float x = stereo.getSample (0, i), mirrored = stereo.getSample (0, 399 - i);
        EXPECT_NEAR (audio.getSample (0, i), x + 0.7f * (mirrored - x), 1e-6f) << i;
    }
    // If this amount were applied, sample 3 would move from 0.003 towards 0.396 by about 0.00002,
    // which the float comparison below would notice.
    clip.glitchB = 0.00005f;   // too small to act
    audio = ClipPreview::buildAudio (clip, 0.0, rate);
    EXPECT_FLOAT_EQ (audio.getSample (0, 3), stereo.getSample (0, 3));
}

TEST (ClipPreviewFile, EdgesRampOnlyWhereTheEdgeSampleIsLoud)
{
    // The two edges are decided separately, each by its own outermost sample: 0.5 is loud enough
    // to ramp, 0.005 is not. Looping switches both ramps off, since the end runs on into the
    // start.
    struct Case { const char* what; float first, last; bool loop; bool rampIn, rampOut; } cases[] = {
        { "loud edges", 0.5f, 0.5f, false, true, true },
        { "quiet start", 0.005f, 0.5f, false, false, true },
        { "looping", 0.5f, 0.5f, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto audio = constant (1, 4800, 0.5f);
        audio.setSample (0, 0, c.first);
        audio.setSample (0, 4799, c.last);
        auto clip = clipWith (audio, 48000);
        clip.loop = c.loop;
        double rate = 0;
        const auto out = ClipPreview::buildAudio (clip, 0.0, rate);
        // 1.5 ms at 48 kHz is 72 samples: 0, 1/72 .. 71/72 in; 1, 71/72 .. 1/72 out.
        EXPECT_FLOAT_EQ (out.getSample (1, 0), c.rampIn ? 0.0f : c.first);
        // Halfway through the ramp the gain is 36/72, so 0.5 becomes 0.25.
        EXPECT_NEAR (out.getSample (1, 36), c.rampIn ? 0.25f : 0.5f, 1e-6f);
        EXPECT_FLOAT_EQ (out.getSample (0, 72), 0.5f);
        // The fade out covers the last 72 samples, and its first one, 4728, still has full gain.
        // The next has 71/72, about 0.493.
        EXPECT_FLOAT_EQ (out.getSample (0, 4799 - 71), 0.5f);
        EXPECT_NEAR (out.getSample (0, 4799 - 70), c.rampOut ? 0.5f * 71.0f / 72.0f : 0.5f, 1e-6f);
        // The fade out ends at 1/72, not at zero, so a last sample of 0.5 comes out as about
        // 0.007.
        EXPECT_NEAR (out.getSample (0, 4799), c.rampOut ? c.last / 72.0f : c.last, 1e-6f);
    }
    // Short buffers ramp a quarter of their length; under 8 samples none.
    auto tiny = constant (1, 7, 0.5f);
    // Works on the buffer in place. At 48 kHz the full ramp would be 72 samples, far longer than
    // the 7 here.
    ClipPreview::rampEdges (tiny, 48000);
    EXPECT_FLOAT_EQ (tiny.getSample (0, 0), 0.5f);
}

TEST (ClipPreviewFile, StreamedFileHoldsTheWholeBufferFilesBytes)
{
    // The file written in pieces from the clip is byte for byte the file of
    // the whole-buffer steps, across crops, channel layouts, the glitch,
    // ramps, loops, rates that resample and rates that do not.
    ::TempFolder temp;
    const auto noisy = [] (int channels, int n, float edge)
    {
        juce::AudioBuffer<float> b (channels, n);
        // The fixed seed gives the same noise on each run, so a mismatch can be reproduced.
        juce::Random random (3);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, 0.3f * std::sin ((float) i * 0.05f * (float) (c + 1)) + 0.2f * (random.nextFloat() - 0.5f));
        for (int c = 0; c < channels; ++c)
        {
            // Loud ends of opposite sign bring the edge ramps into play. With a single sample both
            // writes land on index 0 and -edge remains.
            b.setSample (c, 0, edge);
            b.setSample (c, n - 1, -edge);
        }
        return b;
    };
    struct Case
    {
        const char* what;
        int channels, samples;
        double rate, device;
        bool mono, loop, glitch, silent;
        int cropStart, cropEnd;
    } cases[] = {
        { "stereo 48 kHz on 44.1, cropped, loud edges", 2, 100000, 48000, 44100, false, false, false, false, 100, 99950 },
        { "three channels as Mono with the Reverse glitch", 3, 40001, 44100, 48000, true, false, true, false, -1, -1 },
        { "one channel looping, 22.05 on 48 kHz", 1, 30000, 22050, 48000, false, true, false, false, -1, -1 },
        { "no rate change, glitch on an odd length", 2, 50001, 48000, 48000, false, false, true, false, 7, -1 },
        { "longer than three minutes keeps its rate", 4, 180001, 1000, 2000, false, false, false, false, -1, -1 },
        { "silent buffer", 2, 20000, 48000, 44100, true, false, true, true, -1, -1 },
        { "two samples", 2, 2, 48000, 44100, false, false, true, false, -1, -1 },
        { "one sample", 1, 1, 48000, 44100, false, false, false, false, -1, -1 },
        { "any ratio", 2, 20000, 44100, 47999.5, false, false, false, false, -1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto clip = clipWith (noisy (c.channels, c.samples, 0.5f), c.rate);
        if (c.silent)
            clip.audio->clear();
        clip.mono = c.mono;
        clip.loop = c.loop;
        clip.glitchOn = c.glitch;
        // Kind and amount are set for each case; glitchOn alone decides whether they count.
        clip.glitchKind = 2;
        clip.glitchB = 0.7f;
        clip.cropStart = c.cropStart;
        clip.cropEnd = c.cropEnd;

        double wholeRate = 0, streamedRate = 0;
        juce::String error;
        const auto whole = temp / "whole.wav", streamed = temp / "streamed.wav";
        // The reference file: render the whole buffer first, then write it. The streamed file
        // below starts from the same clip and device rate.
        const auto audio = ClipPreview::buildAudio (clip, c.device, wholeRate);
        ASSERT_TRUE (ClipPreview::writeWav (whole, audio, wholeRate, error)) << error;
        ASSERT_TRUE (ClipPreview::writeClipFile (streamed, clip, c.device, streamedRate, error)) << error;
        // Compared exactly, because the rate is also written into the header and the two files
        // have to match there too.
        EXPECT_EQ (streamedRate, wholeRate);
        juce::MemoryBlock a, b;
        ASSERT_TRUE (whole.loadFileAsData (a) && streamed.loadFileAsData (b));
        // A plain PCM WAV header takes 44 bytes, so two empty or header-only files cannot pass as
        // equal.
        EXPECT_GT (b.getSize(), 44u);
        EXPECT_TRUE (a == b) << a.getSize() << " against " << b.getSize() << " bytes";
    }
}

TEST (ClipPreviewFile, PrivateFolderAndExclusiveWriteRefuseOtherPeoplesPlaces)
{
    ::TempFolder temp;
    const auto own = temp / "Preview";
    // The folder does not exist yet; this call creates it, as the stat below shows.
    ASSERT_TRUE (ClipPreview::usablePrivateFolder (own));
    struct stat info {};
    ASSERT_EQ (::stat (own.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A widened folder is brought back to owner-only.
    ::chmod (own.getFullPathName().toRawUTF8(), 0777);
    ASSERT_TRUE (ClipPreview::usablePrivateFolder (own));
    ::stat (own.getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A planted link is not a folder of ours.
    const auto elsewhere = temp / "elsewhere";
    elsewhere.createDirectory();
    const auto link = temp / "Linked";
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // The link leads to a real directory made by the same user, so the link itself has to be the
    // reason for refusing.
    EXPECT_FALSE (ClipPreview::usablePrivateFolder (link));
    (temp / "plain-file").replaceWithText ("x");
    EXPECT_FALSE (ClipPreview::usablePrivateFolder (temp / "plain-file"));

    // A link planted at the file's own name is replaced, its target untouched.
    const auto victim = temp / "victim.txt";
    victim.replaceWithText ("keep");
    const auto target = own.getChildFile ("preview.wav");
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);
    juce::String error;
    // Writing through the link would have replaced the text of victim.txt. The name has to end up
    // as a regular file of its own, with access for the owner alone.
    ASSERT_TRUE (ClipPreview::writeWav (target, constant (2, 100, 0.1f), 8000, error)) << error;
    EXPECT_EQ (victim.loadFileAsString(), "keep");
    EXPECT_FALSE (target.isSymbolicLink());
    ::stat (target.getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // The parent folder does not exist, and writeWav reports that instead of creating it.
    EXPECT_FALSE (ClipPreview::writeWav ((temp / "missing").getChildFile ("x.wav"), constant (2, 100, 0.1f), 8000, error));
    EXPECT_TRUE (error.startsWith ("Could not open"));
    // A buffer with channels but no samples is refused with its own message, which replaces the
    // one from the failure before.
    EXPECT_FALSE (ClipPreview::writeWav (target, juce::AudioBuffer<float> (2, 0), 8000, error));
    EXPECT_EQ (error, "Clip has no audio");
}

TEST (ClipPreviewFile, InfoLineIsOneEscapedLine)
{
    auto clip = clipWith (constant (2, 100, 0.1f), 48000);
    clip.bitFloat = true;
    clip.bitDepth = 32;
    ClipPreview::InfoContext x;
    x.fileRate = 44100;
    // Levels are linear gains: 0.5 is 20 * log10 (0.5), about -6.0 dB, and the master's 0.0 prints
    // as "off" because it has no finite dB value.
    x.out = 0.5;
    x.master = 0.0;
    const auto line = formatLogLine ("INFO", ClipPreview::infoMessage (clip, x), juce::Time::getCurrentTime());
    // Anchored at both ends, and the dot does not match a line break, so a message that spilled
    // onto a second line would fail.
    const std::regex shape (R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  INFO   Play ".*": file 48000 Hz .* Clip effects: none\.$)");
    EXPECT_TRUE (std::regex_match (line.toStdString(), shape)) << line;
    EXPECT_TRUE (line.contains ("32-bit float 2 ch, played at 44100 Hz. Output none. Match off, browser 0.0 dB"));
    // The stages this system really has, from the clip's player to the master;
    // no stage of another platform's mixer.
    EXPECT_TRUE (line.contains ("Out -6.0 dB, boost 0.0 dB, clip gain 0.0 dB, master off.")) << line;
    EXPECT_FALSE (line.contains ("Windows")) << line;

    // A name cannot forge a second entry or close the quotes.
    clip.name = "evil\r\n2026-01-01 00:00:00  ERROR  forged \"x\" \\ \x01";
    const auto forged = formatLogLine ("INFO", ClipPreview::infoMessage (clip, x), juce::Time::getCurrentTime());
    EXPECT_FALSE (forged.containsAnyOf ("\r\n\x01"));
    // The break, the quotes, the backslash and the control character all appear as backslash
    // sequences. The backslash is doubled so that one typed in the name cannot be mistaken for an
    // escape.
    EXPECT_TRUE (forged.contains (R"(Play "evil\r\n2026-01-01 00:00:00  ERROR  forged \"x\" \\ \x01": file)")) << forged;
    EXPECT_TRUE (std::regex_match (forged.toStdString(), shape));

    // Effects in their order.
    clip.name = "fx";
    // A single active point is enough for "EQ" to be listed.
    clip.eqPointOn[2] = true;
    clip.compOn = clip.mono = clip.glitchOn = true;
    clip.pitch = -3;
    clip.fine = 12.5f;   // ties go to the even number
    clip.editVolume = 0.5f;
    // One fade is enough for the "Fades" entry.
    clip.fadeOut = 10;
    // The text has a fixed order that does not depend on the order in which the fields were set.
    EXPECT_EQ (ClipPreview::effectsText (clip), "EQ, Comp, Glitch, Mono, Pitch -3, Fine 12 ct, Volume -6.0 dB, Fades");
    // 0.00001 is exactly -100 dB and still counts as off; the next line lies just above it and
    // prints a number.
    EXPECT_EQ (ClipPreview::levelText (0.00001), "off");
    EXPECT_EQ (ClipPreview::levelText (1e-9 + 0.00001), "-100.0 dB");
    EXPECT_EQ (ClipPreview::outputText ("ALSA", "hw:0", 48000, 512), "ALSA / hw:0 / 48000 Hz / 512 samples");
}

TEST (ClipPreviewFile, LogLinesEscapeControlCharacters)
{
    // CR and LF get their letter forms, other control characters a two-digit hex form, so a tab is
    // \x09. The literal is split after \x1f because the compiler would otherwise read the e as
    // another hex digit.
    EXPECT_EQ (escapeLogText ("a\rb\nc\td\x1f" "e"), "a\\rb\\nc\\x09d\\x1fe");
    // Quotes and backslashes pass through unchanged here, so the escaping of a clip's name has to
    // happen where infoMessage puts it in quotes.
    EXPECT_EQ (escapeLogText ("plain \"text\" \\"), "plain \"text\" \\");
    EXPECT_FALSE (formatLogLine ("ERROR", "one\ntwo", juce::Time()).contains ("\n"));
}
