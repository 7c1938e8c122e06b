// Encoded files sent by a page: decoded, labelled and trimmed as ffmpeg
// reads them; damaged files never read outside their bytes.

#include "CaptureTestSupport.h"
#include "browser/PageCaptureHelpers.h"
#include "clips/MetadataLines.h"
#include "transport/AvAudioReader.h"

#include <cmath>

using namespace capturetest;

// Adds nothing to the fixture but its own suite name, so each TEST_F here starts with a new main
// component on an empty data folder. ffmpeg serves as the independent judge: it writes the source
// files and decodes both them and the saved session WAVs.
class CaptureFiles : public CaptureFixture {};

TEST_F (CaptureFiles, PageFilesBecomeClipsAsFfmpegDecodesThem)
{
    if (! TestTools::haveTool ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is missing";

    // The tones differ in pitch because a take that matches a listed clip is dropped and leaves no
    // row. exact marks the lossless codecs, whose samples must survive unchanged. For lossy files
    // the quality is only a prefix, as the bit rate and sample rate follow it.
    const struct { const char* name; const char* args; double hz; const char* quality; bool exact; bool keepsBytes; } files[] = {
        { "tone.wav", "-c:a pcm_s16le", 440, "WAV 16-bit 44.1kHz HQ preview", true, false },
        { "tone.flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24", 550, "FLAC 24-bit 44.1kHz HQ preview", true, false },
        { "tone.mp3", "-c:a libmp3lame -b:a 128k", 660, "MP3", false, true },
        { "tone.m4a", "-c:a aac -b:a 128k", 770, "AAC", false, false },
        { "tone.webm", "-c:a libopus -b:a 96k", 880, "Opus", false, false },
    };
    int n = 0;
    for (auto& f : files)
    {
        SCOPED_TRACE (f.name);
        const auto source = temp / f.name;
        const auto bytes = ffmpegTone (source, f.hz, 4.0, f.args);
        ASSERT_GT (bytes.getSize(), 0u);
        // The number follows the table's order, so the MP3 in the third row becomes c-file2, which
        // is looked up by that id after the loop.
        const auto id = "c-file" + juce::String (n++);
        sendFileTake (id, bytes, juce::File (f.name).getFileNameWithoutExtension());
        ASSERT_EQ (status (id), "ready");
        // Refers to an element of main->clips, so it is used only until the next take changes the
        // list.
        const auto& c = *clip (id);

        // Both vectors come from the same ffmpeg decoder, so a difference comes from the app's own
        // decoding or saving and not from a second decoder's rounding.
        const auto wanted = ffmpegSamples (source);
        const auto saved = ffmpegSamples (c.sessionFile);
        // ffmpegSamples returns interleaved floats and the tones are stereo, so 4 s at 44.1 kHz is
        // 176,400 frames but 352,800 values.
        EXPECT_EQ (c.numSamples() * 2, (int) wanted.size()) << "the decoder's frame count";
        if (f.exact)
            EXPECT_TRUE (saved == wanted) << "the session WAV holds the source's samples";
        EXPECT_TRUE (c.quality.startsWith (f.quality)) << c.quality;
        // The Opus file ends in 48kHz because Opus decodes at that rate even though the tone was
        // made at 44.1 kHz. The HQ part comes from the "-hq" in the source URL that sendFileTake
        // makes up.
        EXPECT_TRUE (c.quality.endsWith ("44.1kHz HQ preview") || c.quality.endsWith ("48kHz HQ preview")) << c.quality;
        EXPECT_EQ (c.sourceBytes != nullptr, f.keepsBytes);
        if (c.sourceBytes != nullptr)
            EXPECT_EQ (*c.sourceBytes, bytes);
    }

    // The MP3's bit rate is its frames' (a constant 128 kbit/s), not the
    // file's size over its decoded length.
    const auto mp3 = clip ("c-file2");
    ASSERT_NE (mp3, nullptr);
    EXPECT_EQ (mp3->quality, "MP3 128k 44.1kHz HQ preview");
}

TEST_F (CaptureFiles, VideoTakeShowsItsSoundStreamsBitRateAndNoBitDepth)
{
    // A page video: the picture takes most of the file, and the quality
    // counts only the sound stream's packets (as ffprobe lists them).
    if (! TestTools::haveTool ("ffmpeg") || ! TestTools::haveTool ("ffprobe"))
        GTEST_SKIP() << "ffmpeg is missing";
    const auto video = temp / "clip.webm";
    int code = 1;
    // The picture is given 2 Mbit/s and the sound 64 kbit/s, so a rate worked out from the whole
    // file would be far too high to pass for the sound's.
    TestTools::shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'testsrc2=size=640x360:rate=25:duration=3' "
                      "-f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=3' -shortest -c:v libvpx -b:v 2M "
                      "-c:a libopus -b:a 64k " + TestTools::quoted (video), &code);
    ASSERT_EQ (code, 0);
    sendFileTake ("v-take", TestTools::bytesOf (video), "clip", "video/webm");
    ASSERT_EQ (status ("v-take"), "ready");
    const auto& c = *clip ("v-take");
    // Adds up the packet sizes of the first sound stream only. If ffprobe printed nothing the text
    // would read as 0, which the next check catches.
    const auto soundBytes = TestTools::shell ("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 "
                                              + TestTools::quoted (video) + " | awk '{s+=$1} END {print s}'").trim().getLargeIntValue();
    ASSERT_GT (soundBytes, 1000);
    // Rounds as the quality text does, with halves going to the even number. 24,000 bytes over 3
    // s, for example, give 64.
    const auto kbps = (juce::int64) std::nearbyint ((double) soundBytes * 8.0 / c.seconds / 1000.0);
    EXPECT_LT (kbps, 120) << "not the whole file's rate";
    EXPECT_EQ (c.quality, "Opus " + juce::String (kbps) + "k 48kHz HQ preview");
    EXPECT_EQ (c.bitDepth, 0);
    EXPECT_EQ (MainHelpers::clipBitText (c), "");
}

TEST_F (CaptureFiles, CutMp3KeepsNoSourceBytes)
{
    if (! TestTools::haveTool ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is missing";
    const auto bytes = ffmpegTone (temp / "long.mp3", 500, 10.0, "-c:a libmp3lame -b:a 96k");
    // The limit must be set before the take is sent. The file runs 10 s, so 6 s are cut off.
    main->setMaxCaptureLength (4);
    sendFileTake ("u-long", bytes, "Long", "audio/mpeg");
    ASSERT_EQ (status ("u-long"), "ready");
    EXPECT_EQ (clip ("u-long")->numSamples(), 4 * 44100);
    // The MP3 bytes still hold the full 10 s and would no longer match the 4 s clip, unlike the
    // uncut MP3 above, which keeps its bytes.
    EXPECT_EQ (clip ("u-long")->sourceBytes, nullptr);
    EXPECT_TRUE (main->getLastStatusText().endsWith (". Kept the first 4 seconds."));
    // soxi reads the length from the WAV on disk, so this checks the saved file and not just the
    // buffer in memory.
    EXPECT_EQ (TestTools::run ({ "soxi", "-D", clip ("u-long")->sessionFile.getFullPathName() }).trim(), "4.000000");
}

TEST_F (CaptureFiles, DamagedOrForeignBytesReadAsNothing)
{
    juce::MemoryBlock fakeMp3;
    {
        // An ID3 tag claiming far more than there is, then MPEG-looking noise.
        const unsigned char head[] = { 'I', 'D', '3', 4, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f };
        // An ID3 size holds seven bits per byte, so four times 0x7f claims 268,435,455 bytes,
        // while the whole block has 3,010. A reader that skipped the tag without a bounds check
        // would land far past the end.
        fakeMp3.append (head, sizeof (head));
        juce::Random r (5);
        for (int i = 0; i < 3000; ++i)
        {
            // A 0xff every 417 bytes puts possible sync bytes one 128 kbit/s frame apart, and the
            // fixed seed repeats the same noise on each run.
            const auto b = (unsigned char) (i % 417 == 0 ? 0xff : r.nextInt (256));
            fakeMp3.append (&b, 1);
        }
    }
    const juce::String html ("<!doctype html><html><body>Not found</body></html>");
    // Only a take without any bytes ends as "empty"; four bytes of a RIFF header already count as
    // unreadable audio.
    const struct { const char* id; juce::MemoryBlock bytes; const char* mime; const char* status; } cases[] = {
        { "c-html", juce::MemoryBlock (html.toRawUTF8(), html.getNumBytesAsUTF8()), "text/html", "could not read audio" },
        { "c-fake", fakeMp3, "audio/mpeg", "could not read audio" },
        { "c-empty", juce::MemoryBlock(), "", "empty" },
        { "c-tiny", juce::MemoryBlock ("RIFF", 4), "", "could not read audio" },
    };
    for (auto& c : cases)
    {
        sendFileTake (c.id, c.bytes, "Bad", c.mime);
        // A failed take keeps its row and shows the reason there. A dropped row would read "<no
        // row>" and fail the comparison.
        EXPECT_EQ (status (c.id), c.status) << c.id;
    }

    // Returns instead of skipping, since the cases above need no ffmpeg and have already been
    // checked.
    if (! TestTools::haveTool ("ffmpeg"))
        return;
    // A truncated M4A and WebM: the container is unreadable or yields
    // what decodes; never a crash.
    for (auto* name : { "cut.m4a", "cut.webm" })
    {
        auto bytes = ffmpegTone (temp / name, 300, 2.0, juce::String (name).endsWith ("m4a") ? "-c:a aac" : "-c:a libopus");
        ASSERT_GT (bytes.getSize(), 200u);
        // Keeps the first third. ffmpeg by default writes an M4A's index at the end, so the cut
        // loses it, while a WebM can still be read from the front up to the cut.
        bytes.setSize (bytes.getSize() / 3);
        const auto id = juce::String ("c-") + name;
        sendFileTake (id, bytes, "Cut");
        EXPECT_TRUE (status (id) == "could not read audio" || status (id) == "ready") << status (id);
    }
}

namespace
{
    // An MPEG-1 Layer III frame with an Info tag written by LAME, encoder
    // delay and padding as given.
    juce::MemoryBlock lameFrame (int delay, int padding, const char* encoder = "LAME3.100", bool mono = false)
    {
        // 417 bytes is the length of an unpadded 128 kbit/s frame at 44.1 kHz: 144 * 128000 /
        // 44100, rounded down.
        std::vector<unsigned char> b (417, 0);
        b[0] = 0xff;
        b[1] = 0xfb;
        b[2] = 0x90;
        b[3] = mono ? 0xc4 : 0x64;
        // The tag follows the 4 header bytes and the side information, which takes 17 bytes in
        // mono and 32 in stereo. It therefore starts at 21 or 36, and the mode bits in b[3] must
        // agree with that.
        const size_t tag = 4 + (mono ? 17 : 32);
        std::memcpy (&b[tag], "Info", 4);
        b[tag + 7] = 0x0f;   // frames, bytes, table and quality present
        // Skips the tag's name and flags (8), frame count (4), byte count (4), seek table (100)
        // and quality (4). These four fields are there only because the flags above say so.
        const size_t name = tag + 8 + 4 + 4 + 100 + 4;
        std::memcpy (&b[name], encoder, std::strlen (encoder));
        // Delay and padding are packed as two 12-bit numbers in three bytes. 576 is 0x240 and 1000
        // is 0x3e8, which gives 0x24, 0x03, 0xe8.
        b[name + 21] = (unsigned char) (delay >> 4);
        b[name + 22] = (unsigned char) (((delay & 0x0f) << 4) | (padding >> 8));
        b[name + 23] = (unsigned char) (padding & 0xff);
        return juce::MemoryBlock (b.data(), b.size());
    }
}

TEST (CaptureMp3Gaps, LameTagGivesTheFramesToDrop)
{
    juce::MemoryBlock withId3;
    // The size of 20 counts neither the 10-byte header nor the 10-byte footer, so the MPEG frame
    // starts at byte 40. Ignoring the footer flag would look for it at 30.
    const unsigned char id3[] = { 'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20 };   // 20 bytes, footer flag
    withId3.append (id3, sizeof (id3));
    withId3.append (std::vector<char> (30, 0).data(), 30);
    withId3.append (lameFrame (576, 1000).getData(), 417);

    auto idTooLong = withId3;
    // Byte 6 is the top byte of the ID3 size, so the tag now claims over 266 million bytes.
    static_cast<unsigned char*> (idTooLong.getData())[6] = 0x7f;

    // A decoder adds 529 frames of its own delay: 576 + 529 = 1105 to drop at the start and 1000 -
    // 529 = 471 at the end. With a padding of 500 the difference is negative and becomes 0. The -1
    // pairs stand for no result at all.
    const struct { const char* what; juce::MemoryBlock bytes; int delay; int padding; } cases[] = {
        { "LAME tag", lameFrame (576, 1000), 1105, 471 },
        { "after an ID3 tag with footer", withId3, 1105, 471 },
        { "mono side information", lameFrame (576, 1000, "LAME3.99r", true), 1105, 471 },
        { "small padding", lameFrame (576, 500, "Lavc59.37"), 1105, 0 },
        { "no delay", lameFrame (0, 1000), -1, -1 },
        { "other encoder", lameFrame (576, 1000, "XING"), -1, -1 },
        { "ID3 size past the end", idTooLong, -1, -1 },
        { "too short", juce::MemoryBlock (lameFrame (576, 1000).getData(), 63), -1, -1 },
    };
    for (auto& c : cases)
    {
        const auto info = MainHelpers::readMp3GaplessInfo (c.bytes.getData(), c.bytes.getSize());
        EXPECT_EQ (info ? info->delay : -1, c.delay) << c.what;
        EXPECT_EQ (info ? info->padding : -1, c.padding) << c.what;
    }

    // The decoded buffer loses 1,105 frames at the start and 471 at the end.
    auto ramp = std::make_shared<juce::AudioBuffer<float>> (2, 10000);
    // Each sample holds its own index, so a value read after the cut tells which source frame it
    // was.
    for (int i = 0; i < 10000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ramp->setSample (ch, i, (float) i);
    const auto frame = lameFrame (576, 1000);
    const auto trimmed = MainHelpers::trimMp3Gaps (ramp, frame.getData(), frame.getSize());
    ASSERT_EQ (trimmed->getNumSamples(), 10000 - 1105 - 471);
    EXPECT_EQ (trimmed->getSample (1, 0), 1105.0f);
    EXPECT_EQ (trimmed->getSample (0, trimmed->getNumSamples() - 1), 10000.0f - 472.0f);
    EXPECT_EQ (ramp->getNumSamples(), 10000) << "the shared buffer is never written";
    // 1600 - 1105 - 471 leaves 24 frames, too few to cut, so the same pointer must come back.
    auto tiny = std::make_shared<juce::AudioBuffer<float>> (1, 1600);
    EXPECT_EQ (MainHelpers::trimMp3Gaps (tiny, frame.getData(), frame.getSize()), tiny) << "fewer than 64 frames would remain";

    // The cut made in the buffer itself gives the same samples.
    juce::AudioBuffer<float> own (*ramp);
    ASSERT_TRUE (MainHelpers::trimMp3GapsInPlace (own, frame.getData(), frame.getSize()));
    ASSERT_EQ (own.getNumSamples(), trimmed->getNumSamples());
    // Compares bit by bit, so the shared and the in-place cut may not differ even by rounding.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (own.getReadPointer (ch), trimmed->getReadPointer (ch), sizeof (float) * (size_t) own.getNumSamples()), 0);
    EXPECT_FALSE (MainHelpers::trimMp3GapsInPlace (*tiny, frame.getData(), frame.getSize()));
    EXPECT_EQ (tiny->getNumSamples(), 1600);
}

TEST (CaptureQuality, TextsNameFormatRateAndPreviewKind)
{
    // The bit rate is bytes * 8 / seconds / 1000, so 2,000,000 bytes over 125 s give 128k. It
    // appears for lossy formats only; WAV and FLAC show their bit depth instead. A 0.04 s sound
    // gets no bit rate, a rate of 0 leaves out the kHz part, and the HQ or LQ mark is found in the
    // URL in either case.
    const struct { const char* format; juce::int64 bytes; int bits; bool isFloat; const char* url; double seconds; double rate; const char* text; } cases[] = {
        { "MP3 file", 2000000, 16, false, "https://x/a-hq.mp3", 125.0, 44100, "MP3 128k 44.1kHz HQ preview" },
        { "WAV file", 100, 24, false, "", 1, 48000, "WAV 24-bit 48kHz" },
        { "WAV file", 100, 32, true, "", 1, 96000, "WAV 32f 96kHz" },
        { "Ogg-Vorbis file", 12500, 16, false, "https://x/A-LQ.ogg", 1.0, 48000, "OGG 100k 48kHz LQ preview" },
        { "Opus (webm)", 1000, 32, true, "", 0.04, 48000, "Opus 48kHz" },
        { "AAC (mov,mp4,m4a,3gp,3g2,mj2)", 16000, 32, true, "", 1.0, 44100, "AAC 128k 44.1kHz" },
        { "FLAC file", 100, 16, false, "", 1, 0, "FLAC 16-bit" },
        { "Some Format", 100, 0, false, "", 1, 22050, "Some 22.05kHz" },
        { "MP3 file", 12500, 16, false, "", 4.0, 44100, "MP3 25k 44.1kHz" },   // 25.0 exactly
        { "MP3 file", 3125, 16, false, "", 2.0, 44100, "MP3 12k 44.1kHz" },   // 12.5 rounds to even
    };
    for (auto& c : cases)
        EXPECT_EQ (MainHelpers::qualityText (c.format, c.bytes, c.bits, c.isFloat, c.url, c.seconds, c.rate), c.text) << c.format;
}
