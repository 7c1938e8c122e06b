#include "audio/ClipAudioWriter.h"
#include "export/OpusAudioFormat.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    juce::String probeCodec (const juce::File& f)
    {
        return shell ("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 " + quoted (f)).trim();
    }

    juce::int64 probeSamples (const juce::File& f)
    {
        return shell ("soxi -s " + quoted (f)).trim().getLargeIntValue();
    }

    // A format whose writer accepts the stream but fails every write.
    struct FailingFormat : juce::WavAudioFormat
    {
        struct Writer : juce::AudioFormatWriter
        {
            Writer (juce::OutputStream* out) : juce::AudioFormatWriter (out, "failing", 48000, 1, 16) {}
            bool write (const int**, int) override { return false; }
        };

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream* out, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return new Writer (out);
        }
        using juce::WavAudioFormat::createWriterFor;
    };
}

TEST (ClipAudioWriter, DepthsReadBackAsTheirSampleFormats)
{
    TempFolder temp;
    const auto audio = sine (2, 4800, 48000, 440);
    const std::pair<int, const char*> cases[] = { { 32, "pcm_f32le" }, { 24, "pcm_s24le" }, { 16, "pcm_s16le" } };

    for (auto [depth, codec] : cases)
    {
        const auto f = temp / ("d" + juce::String (depth) + ".wav");
        juce::String error = "untouched";
        ASSERT_TRUE (writeClipWav (f, audio, depth, {}, error, 48000)) << error;
        EXPECT_EQ (error, "untouched") << "the error text is only set on failure";
        EXPECT_EQ (probeCodec (f), codec);
        EXPECT_EQ (probeSamples (f), 4800);
    }
}

TEST (ClipAudioWriter, SmallAndReplacedFilesHaveExactLengths)
{
    TempFolder temp;
    juce::String error;

    // One sample of one channel at 8000 Hz is a complete, valid file.
    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, 0.25f);
    const auto tiny = temp / "tiny.wav";
    ASSERT_TRUE (writeClipWav (tiny, one, 32, {}, error, 8000));
    EXPECT_EQ (probeSamples (tiny), 1);
    EXPECT_EQ (shell ("soxi -r " + quoted (tiny)).trim(), "8000");

    // 1 s written over a 10 s file leaves exactly 1 s, no left-over tail.
    const auto f = temp / "over.wav";
    ASSERT_TRUE (writeClipWav (f, sine (1, 480000, 48000, 100), 32, {}, error, 48000));
    ASSERT_TRUE (writeClipWav (f, sine (1, 48000, 48000, 100), 32, {}, error, 48000));
    EXPECT_EQ (probeSamples (f), 48000);
    EXPECT_LT (f.getSize(), 48000 * 4 + 200) << "header plus samples, nothing of the old file";

    // No temporary files are left beside the target.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
}

// A file of many megabytes goes to disk in steps while it is written; every
// sample still reads back as written, the last ones too.
TEST (ClipAudioWriter, LargeFilesReadBackWhole)
{
    TempFolder temp;
    juce::String error;
    const auto audio = sine (2, 1600000, 48000, 100);
    const auto f = temp / "large.wav";
    ASSERT_TRUE (writeClipWav (f, audio, 32, {}, error, 48000)) << error;
    EXPECT_EQ (probeSamples (f), 1600000);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (f), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> back (2, 1600000);
    ASSERT_TRUE (reader->read (&back, 0, 1600000, 0, true, true));
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (back.getReadPointer (ch), audio.getReadPointer (ch), sizeof (float) * 1600000), 0) << ch;
}

TEST (ClipAudioWriter, BroadcastDescriptionIsKeptAndUnknownKeysAreHarmless)
{
    TempFolder temp;
    juce::StringPairArray meta;
    meta.set ("bwav description", "Kick from the page");
    meta.set ("title", "Not stored in a WAV");
    juce::String error;
    const auto f = temp / "meta.wav";
    ASSERT_TRUE (writeClipWav (f, sine (1, 1000, 44100, 200), 32, meta, error, 44100)) << error;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (f), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues["bwav description"], "Kick from the page");
    EXPECT_FALSE (reader->metadataValues.containsKey ("title"));
    EXPECT_FALSE (bytesOf (f).toString().contains ("Not stored")) << "no chunk carries the title";
}

TEST (ClipAudioWriter, FloatWavsCarryTheFloatHeaderAndReadBackWhole)
{
    // 32-bit float WAVs get the float format's 18-byte "fmt " chunk (or keep
    // their extensible one) and a "fact" chunk with the frame count: ffmpeg
    // (and sox, for mono and stereo) reads them without a warning, JUCE's
    // reader sample for sample, and the broadcast chunk stays.
    TempFolder temp;
    juce::StringPairArray meta;
    meta.set ("bwav description", "Take one");
    const struct { int channels; bool described; const char* layout; } cases[] = {
        { 1, false, "fmt :18 fact:4 1001 JUNK:38 data:4004" },
        { 2, true, "fmt :18 fact:4 1001 JUNK:38 bext:" },
        { 6, false, "fmt :40 fact:4 1001 JUNK:16 data:24024" },
    };
    const auto chunks = "import struct,sys\nb=open(sys.argv[1],'rb').read()\np=12\nout=[]\n"
                        "while p+8<=len(b):\n i,n=b[p:p+4].decode('latin1'),struct.unpack('<I',b[p+4:p+8])[0]\n"
                        " out.append('%s:%d'%(i,n)+(' %d'%struct.unpack('<I',b[p+8:p+12])[0] if i=='fact' else ''))\n"
                        " p+=8+n+(n&1)\nprint(' '.join(out))";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels);
        const auto f = temp / ("f" + juce::String (c.channels) + ".wav");
        const auto audio = sine (c.channels, 1001, 44100, 300);
        juce::String error;
        ASSERT_TRUE (writeClipWav (f, audio, 32, c.described ? meta : juce::StringPairArray(), error, 44100)) << error;

        const auto layout = run ({ "/usr/bin/python3", "-c", chunks, f.getFullPathName() }).trim();
        EXPECT_TRUE (layout.startsWith (c.layout)) << layout;
        if (c.channels <= 2)   // sox warns about every extensible float header, ffmpeg's own too
            EXPECT_EQ (shell ("soxi " + quoted (f) + " 2>&1 >/dev/null").trim(), "");
        EXPECT_EQ (shell ("ffprobe -v warning " + quoted (f) + " 2>&1").trim(), "");
        EXPECT_EQ (probeSamples (f), 1001);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (f), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (reader->usesFloatingPointData);
        ASSERT_EQ (reader->lengthInSamples, 1001);
        juce::AudioBuffer<float> back (c.channels, 1001);
        ASSERT_TRUE (reader->read (&back, 0, 1001, 0, true, true));
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (back.getReadPointer (ch), audio.getReadPointer (ch), sizeof (float) * 1001), 0) << ch;
        if (c.described)
            EXPECT_EQ (reader->metadataValues["bwav description"], "Take one");
    }
}

TEST (ClipAudioWriter, FailuresReportTheirTextAndKeepTheOldFile)
{
    TempFolder temp;
    const auto target = temp / "keep.wav";
    juce::String error;
    ASSERT_TRUE (writeClipWav (target, sine (1, 800, 8000, 100), 32, {}, error, 8000));
    const auto before = bytesOf (target).toBase64Encoding();

    auto expectIntact = [&] (const char* what)
    {
        EXPECT_EQ (bytesOf (target).toBase64Encoding(), before) << what;
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << what << ": no temporary file stays";
    };

    juce::AudioBuffer<float> empty;
    EXPECT_FALSE (writeClipWav (target, empty, 32, {}, error, 8000));
    EXPECT_EQ (error, "Clip has no audio");
    expectIntact ("empty buffer");

    EXPECT_FALSE (writeClipWav (target, sine (1, 10, 8000, 100), 32, {}, error, 0));
    EXPECT_EQ (error, "Clip has no audio");
    expectIntact ("rate 0");

    // Depth 12 has no WAV writer.
    EXPECT_FALSE (writeClipWav (target, sine (1, 10, 8000, 100), 12, {}, error, 8000));
    EXPECT_EQ (error, "Could not write keep.wav");
    expectIntact ("unsupported depth");

    FailingFormat failing;
    EXPECT_FALSE (writeAudioFile (failing, target, sine (1, 10, 8000, 100), 16, false, 0, {}, error, 8000));
    EXPECT_EQ (error, "Could not write the audio samples");
    expectIntact ("failing samples");

    const auto missing = (temp / "no-such-folder").getChildFile ("x.wav");
    EXPECT_FALSE (writeClipWav (missing, sine (1, 10, 8000, 100), 32, {}, error, 8000));
    EXPECT_EQ (error, "Could not open " + missing.getFullPathName());
    expectIntact ("folder missing");
}

// A write told to stop part way (the program closing) leaves no file and
// the one it would have replaced as it was, in every format.
TEST (ClipAudioWriter, AStopPartWayLeavesTheOldFileAlone)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::OpusAudioFormat opus;
    struct Case { juce::AudioFormat& format; const char* name; int bits; bool floats; };
    const Case cases[] { { wav, "a.wav", 24, false }, { wav, "b.wav", 32, true }, { aiff, "c.aiff", 16, false },
                         { aiff, "d.aiff", 32, true }, { flac, "e.flac", 24, false }, { ogg, "f.ogg", 32, false },
                         { opus, "g.opus", 32, true } };
    const auto audio = sine (2, 48000 * 10, 48000, 300);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = temp / c.name;
        ASSERT_TRUE (target.replaceWithText ("the old file"));
        int asked = 0;
        juce::String error;
        EXPECT_FALSE (writeAudioFile (c.format, target, audio, c.bits, c.floats, 0, {}, error, 48000, [&] { return ++asked > 1; }));
        EXPECT_GT (asked, 1);
        EXPECT_EQ (target.loadFileAsString(), "the old file");
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no part of the new file stays";
        target.deleteFile();
    }
}

TEST (ClipAudioWriter, OtherFormatsThroughTheGeneralWriter)
{
    TempFolder temp;
    juce::String error;
    const auto audio = sine (2, 4410, 44100, 300);

    juce::AiffAudioFormat aiff;
    ASSERT_TRUE (writeAudioFile (aiff, temp / "a.aiff", audio, 24, false, 0, {}, error, 44100)) << error;
    EXPECT_EQ (probeCodec (temp / "a.aiff"), "pcm_s24be");

    juce::FlacAudioFormat flac;
    ASSERT_TRUE (writeAudioFile (flac, temp / "a.flac", audio, 16, false, 0, {}, error, 44100)) << error;
    EXPECT_EQ (probeCodec (temp / "a.flac"), "flac");
    EXPECT_EQ (probeSamples (temp / "a.flac"), 4410);

    // FLAC has no float form.
    EXPECT_FALSE (writeAudioFile (flac, temp / "b.flac", audio, 32, true, 0, {}, error, 44100));
    EXPECT_EQ (error, "Could not write b.flac");
}

// libFLAC goes back over the stream at the end to fill in the length and
// the checksum of the samples; the quality option is the compression level
// (level 0 codes blocks of 1152 samples, 5 and 8 blocks of 4096).
TEST (ClipAudioWriter, FlacHeaderIsCompleteAtEveryLevel)
{
    TempFolder temp;
    juce::FlacAudioFormat flac;
    struct Case { int channels, bits, level, blockSize; };
    for (auto c : { Case { 1, 16, 0, 1152 }, Case { 2, 24, 5, 4096 }, Case { 3, 24, 8, 4096 } })
    {
        const auto f = temp / ("l" + juce::String (c.level) + ".flac");
        SCOPED_TRACE (f.getFileName());
        juce::String error;
        ASSERT_TRUE (writeAudioFile (flac, f, sine (c.channels, 70001, 44100, 330), c.bits, false, c.level, {}, error, 44100)) << error;
        int code = -1;
        shell ("flac -t -s " + quoted (f), &code);
        EXPECT_EQ (code, 0) << "the decoded samples match the checksum in the header";
        const auto info = juce::StringArray::fromLines (shell ("metaflac --show-total-samples --show-md5sum --show-min-blocksize "
                                                               "--show-channels --show-bps " + quoted (f)).trim());
        ASSERT_EQ (info.size(), 5);
        EXPECT_EQ (info[0], "70001");
        EXPECT_NE (info[1], "00000000000000000000000000000000");
        EXPECT_EQ (info[2], juce::String (c.blockSize));
        EXPECT_EQ (info[3], juce::String (c.channels));
        EXPECT_EQ (info[4], juce::String (c.bits));
    }
}

TEST (ClipAudioWriter, OpusWritesAndReadsBack)
{
    TempFolder temp;
    juce::OpusAudioFormat opus;
    juce::String error;
    juce::StringPairArray meta;
    meta.set ("title", "Opus title");

    // Stereo and a six-channel file (mapping family 1), checked by ffprobe.
    for (int channels : { 2, 6 })
    {
        const auto f = temp / ("t" + juce::String (channels) + ".opus");
        ASSERT_TRUE (writeAudioFile (opus, f, sine (channels, 48000, 48000, 440), 32, true, 2, meta, error, 48000)) << error;
        EXPECT_EQ (probeCodec (f), "opus");
        EXPECT_EQ (shell ("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of default=nw=1:nk=1 " + quoted (f)).trim(),
                   juce::String (channels));
        EXPECT_EQ (shell ("ffprobe -v error -select_streams a:0 -show_entries stream_tags=title -of default=nw=1:nk=1 " + quoted (f)).trim(), "Opus title");

        // Our reader: 48 kHz, the whole length, a sine that survives the codec.
        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::OpusAudioFormat(), true);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 48000);
        EXPECT_EQ ((int) reader->numChannels, channels);
        EXPECT_NEAR ((double) reader->lengthInSamples, 48000.0, 1.0);
        juce::AudioBuffer<float> back (channels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (back.getArrayOfWritePointers(), channels, 0, back.getNumSamples()));
        EXPECT_NEAR (back.getRMSLevel (0, 4800, 38400), 0.5 / std::sqrt (2.0), 0.03);
        EXPECT_EQ (reader->metadataValues["title"], "Opus title");
    }

    // A rate libopusenc cannot take has no writer.
    EXPECT_FALSE (writeAudioFile (opus, temp / "bad.opus", sine (2, 100, 4000, 100), 32, true, 0, {}, error, 4000));
    EXPECT_EQ (error, "Could not write bad.opus");
}

namespace
{
    // Reads a 16- or 24-bit WAV or AIFF (a FLAC goes through sox to WAV
    // first) with Python and compares every sample with the float it was
    // written from, in steps of the file's last bit: the largest and the
    // mean error of samples inside full scale, and whether every sample
    // past it sits at the end of the range.
    juce::var roundingErrors (const juce::File& file, const juce::File& rawFloats, int bits)
    {
        static const char* script = R"PY(
import sys, json, warnings, wave
import numpy as np
warnings.simplefilter("ignore")
import aifc
path, raw, bits = sys.argv[1], sys.argv[2], int(sys.argv[3])
if path.endswith(".aiff"):
    f = aifc.open(path, "rb"); order = "big"
else:
    f = wave.open(path, "rb"); order = "little"
frames = f.readframes(f.getnframes())
width = f.getsampwidth()
b = np.frombuffer(frames, np.uint8).reshape(-1, width).astype(np.int64)
if order == "big":
    b = b[:, ::-1]
v = sum(b[:, k] << (8 * k) for k in range(width))
v = np.where(v >= 1 << (bits - 1), v - (1 << bits), v)
x = np.fromfile(raw, dtype="<f4").astype(np.float64) * (1 << (bits - 1))
top = (1 << (bits - 1)) - 1
inside = (x > -top - 1) & (x < top)
err = v[inside] - x[inside]
edges = np.clip(x[~inside], -top - 1, top).round()
print(json.dumps({"count": int(len(v)), "inside": int(inside.sum()), "max": float(np.abs(err).max()),
                  "mean": float(err.mean()), "edges": bool((v[~inside] == edges).all()), "outside": int((~inside).sum())}))
)PY";
        auto toRead = file;
        if (file.hasFileExtension ("flac"))
        {
            toRead = file.withFileExtension ("from-flac.wav");
            shell ("sox " + quoted (file) + " -D -t wavpcm " + quoted (toRead));
        }
        const auto out = run ({ "/usr/bin/python3", "-c", script, toRead.getFullPathName(), rawFloats.getFullPathName(), juce::String (bits) });
        return juce::JSON::parse (out);
    }
}

// Integer samples are rounded to nearest and clipped, as sox writes them:
// seeded noise that also passes full scale, at 16 and 24 bits in WAV, AIFF
// and FLAC, read back by Python.
TEST (ClipAudioWriter, IntegerSamplesAreRoundedToNearest)
{
    TempFolder temp;
    constexpr int channels = 2, length = 48003; // not a multiple of four: the last samples take the one-at-a-time steps
    juce::AudioBuffer<float> noise (channels, length);
    juce::Random random (20261213);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            noise.setSample (c, i, random.nextFloat() * 2.2f - 1.1f);

    const auto raw = temp / "noise.f32";
    {
        juce::FileOutputStream out (raw);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < channels; ++c)
                out.writeFloat (noise.getSample (c, i));
    }

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const std::pair<juce::AudioFormat*, const char*> formats[] = { { &wav, "wav" }, { &aiff, "aiff" }, { &flac, "flac" } };
    for (auto [format, extension] : formats)
    {
        for (int bits : { 16, 24 })
        {
            const auto f = temp / (juce::String (bits) + "." + extension);
            SCOPED_TRACE (f.getFileName());
            juce::String error;
            ASSERT_TRUE (writeAudioFile (*format, f, noise, bits, false, 0, {}, error, 48000)) << error;
            const auto result = roundingErrors (f, raw, bits);
            ASSERT_TRUE (result.isObject()) << "Python could not read the file";
            EXPECT_EQ ((int) result["count"], channels * length);
            EXPECT_GT ((int) result["outside"], 1000) << "the fixture passes full scale";
            EXPECT_LE ((double) result["max"], 0.5);
            EXPECT_NEAR ((double) result["mean"], 0.0, 0.01);
            EXPECT_TRUE ((bool) result["edges"]) << "samples past full scale are clipped to the range's ends";
        }
    }
}
