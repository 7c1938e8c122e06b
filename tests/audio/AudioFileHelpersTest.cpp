/*
 * Checks audio file reading and sample-rate conversion against independent yardsticks. MP3 lengths
 * are compared with what ffmpeg decodes, the gapless read with a whole decode that is trimmed
 * afterwards, and converted tones with libsamplerate and with the known input amplitude. Input is
 * synthesised on the spot: hand-written header bytes, a fake reader, ffmpeg output in a temporary
 * folder, sines and seeded noise. The MP3 tests that encode files need ffmpeg with libmp3lame and
 * a Unix-like shell. The resampler tests share the switch SimdDispatch::avx2Allowed, which decides
 * between vector and plain sums, so a test that turns it off has to turn it on again.
 */
#include "audio/AudioFileHelpers.h"
#include "audio/SincResampler.h"
#include "audio/Mp3Gapless.h"
#include "browser/PageCaptureHelpers.h"
#include "support/AudioTestTools.h"
#include "effects/dsp/SimdDispatch.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace TestTools;

TEST (AudioFileHelpers, SoundFileExtensionsAndNaturalOrder)
{
    // The files need not exist, since the verdict comes from the name alone. Case is ignored, a
    // bare "wav" has no extension, and in "x.wav.txt" the last extension decides.
    const std::pair<const char*, bool> cases[] = {
        { "A.WAV", true }, { "b.aif", true }, { "c.Aiff", true }, { "d.flac", true }, { "e.ogg", true },
        { "f.MP3", true }, { "g.opus", true }, { "a.m4a", false }, { "wav", false }, { "x.wav.txt", false },
    };
    for (auto [name, expected] : cases)
        EXPECT_EQ (MainHelpers::isSoundFile (juce::File ("/nowhere").getChildFile (name)), expected) << name;

    // The folders are chosen to mislead: sorted by full path, /a/take2.wav would come first.
    // Digits compare as numbers, so 2 precedes 10, and the capital T must not move Take10 to the
    // front as a plain character comparison would.
    std::vector<juce::File> files { juce::File ("/a/take2.wav"), juce::File ("/b/Take10.wav"), juce::File ("/c/take1.wav") };
    std::sort (files.begin(), files.end(), MainHelpers::naturalFileOrder);
    EXPECT_EQ (files[0].getFileName(), "take1.wav");
    EXPECT_EQ (files[1].getFileName(), "take2.wav");
    EXPECT_EQ (files[2].getFileName(), "Take10.wav");
}

TEST (AudioFileHelpers, MpegFrameProbe)
{
    // The second byte ends the sync pattern and holds two version bits, two layer bits and a
    // protection bit. 0xF3 is 1111 0011: version 10 is MPEG-2, layer 01 is Layer III, hence 576.
    // The third byte starts with the four bitrate bits, then two sample-rate bits: 0x9C is 1001
    // 1100, bitrate 9 and the reserved rate 3.
    struct Case { std::vector<juce::uint8> bytes; int expected; const char* what; };
    // 1152 is also the answer when no valid header is found, so the rows for reserved bits, three
    // bytes and no bytes expect that fallback. The row starting with 0x00 shows that the scan
    // moves on: F3 F0 has bitrate 15 and is passed over, and the FF F3 90 after it gives 576.
    const Case cases[] = {
        { { 0xFF, 0xF3, 0x90, 0x00 }, 576, "MPEG-2 Layer III" },
        { { 0xFF, 0xFB, 0x90, 0x00 }, 1152, "MPEG-1 Layer III" },
        { { 0xFF, 0xFF, 0x90, 0x00 }, 384, "MPEG-1 Layer I" },
        { { 0xFF, 0xFD, 0x90, 0x00 }, 1152, "Layer II" },
        { { 0x00, 0xFF, 0xF3, 0xF0, 0xFF, 0xF3, 0x90, 0x00 }, 576, "bitrate 15 is skipped" },
        { { 0xFF, 0xEB, 0x90, 0x00, 0x00 }, 1152, "version bits 1 are reserved" },
        { { 0xFF, 0xF3, 0x9C, 0x00 }, 1152, "sample-rate bits 3 are reserved" },
        { { 0xFF, 0xF3, 0x90 }, 1152, "three bytes are too few" },
        { {}, 1152, "nothing" },
    };
    // For the empty row the vector's data pointer may be null, so the probe must go by the size
    // before it reads a byte.
    for (auto& c : cases)
        EXPECT_EQ (MainHelpers::mp3FrameSamples (c.bytes.data(), c.bytes.size()), c.expected) << c.what;

    // An ID3v2 tag of syncsafe size 00 00 02 01 (257 bytes) is skipped: the
    // scan starts at byte 267, so a header-like pattern inside the tag is ignored.
    std::vector<juce::uint8> tagged (400, 0);
    // Syncsafe bytes carry seven bits each: 0x02 and 0x01 give 2 * 128 + 1 = 257. The ten header
    // bytes are not part of that size, hence 10 + 257 = 267.
    const juce::uint8 head[] = { 'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x02, 0x01 };
    std::copy (std::begin (head), std::end (head), tagged.begin());
    tagged[100] = 0xFF; tagged[101] = 0xF3; tagged[102] = 0x90;  // inside the tag: would say 576
    tagged[266] = 0xFF; tagged[267] = 0xFF; tagged[268] = 0xFF; tagged[269] = 0x90; // 266 is before the scan
    EXPECT_EQ (MainHelpers::mp3FrameSamples (tagged.data(), tagged.size()), 384);
}

namespace
{
    // A reader that fails its one-call read and then delivers three chunks.
    struct StingyReader : juce::AudioFormatReader
    {
        // Counts the attempts, failed ones included, so a test can prove that no read was made.
        int calls = 0;
        int chunk;
        StingyReader (int length, int chunkSize) : juce::AudioFormatReader (nullptr, "stingy"), chunk (chunkSize)
        {
            sampleRate = 8000;
            numChannels = 2;
            lengthInSamples = length;
            bitsPerSample = 32;
            // With this flag set, the int pointers handed to readSamples really hold floats, which
            // is why the cast there is valid.
            usesFloatingPointData = true;
        }
        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
        {
            ++calls;
            // A request larger than one chunk fails, which rules out reading the whole file at
            // once. A start at or past three chunks fails too, although lengthInSamples may
            // promise more.
            if (num > chunk || start >= 3 * chunk)
                return false;
            // A caller may pass null for a channel it doesn't want. The value written is the
            // frame's own position, so a piece stored at the wrong place shows up as a wrong
            // number.
            for (int ch = 0; ch < numDest; ++ch)
                if (dest[ch] != nullptr)
                    for (int i = 0; i < num; ++i)
                        reinterpret_cast<float*> (dest[ch])[offset + i] = (float) (start + i);
            return true;
        }
    };

    juce::int64 ffmpegSamples (const juce::File& f)
    {
        // The skip_manual flag keeps ffmpeg from dropping the encoder delay and padding, so this
        // counts the raw decoded samples. Mixed to one channel of 32-bit floats, a frame is four
        // bytes, which is why the byte count is divided by four.
        const auto bytes = shell ("ffmpeg -v error -flags2 +skip_manual -i " + quoted (f) + " -f f32le -ac 1 - | wc -c").trim().getLargeIntValue();
        return bytes / 4;
    }
}

TEST (AudioFileHelpers, ReadAllSamplesFallsBackToPieces)
{
    StingyReader reader (10000, 1000);
    // The reader claims 10000 frames, but a single read of them fails. Pieces starting at 0, 1000
    // and 2000 succeed and the one at 3000 fails, so the buffer must shrink to 3000 frames and not
    // keep the claimed length.
    auto buffer = MainHelpers::readAllSamples (reader, 1000, 172800000);
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer->getNumSamples(), 3000);
    EXPECT_EQ (buffer->getNumChannels(), 2);
    // Frame 2999 is the last one of the third piece, so its value shows that shortening the buffer
    // kept the data, in the second channel too.
    EXPECT_EQ (buffer->getSample (1, 2999), 2999.0f) << "contents of the read pieces are kept";

    StingyReader tooLong (10000, 1000);
    EXPECT_EQ (MainHelpers::readAllSamples (tooLong, 1000, 9999), nullptr) << "longer than the cap";
    // The claimed 10000 exceeds the cap of 9999, and the refusal has to come from the length
    // alone, before the reader is touched.
    EXPECT_EQ (tooLong.calls, 0);
}

TEST (AudioFileHelpers, Mp3LengthsMatchTheReferenceDecoder)
{
    TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // With and without the frame-count (Xing/Info) header: without it the
    // decoder's length is a guess and the reader goes on while frames decode.
    struct Case { int rate, frame; const char* options; };
    // 44100 Hz is an MPEG-1 rate with 1152 samples a frame; 22050 and 8000 Hz belong to the
    // lower-rate variants with 576. The -b:a 128k in the last row comes after the 64k in the
    // command and replaces it.
    const Case cases[] = { { 44100, 1152, "" }, { 22050, 576, "" }, { 8000, 576, "" },
                           { 44100, 1152, "-write_xing 0" }, { 22050, 576, "-write_xing 0" }, { 44100, 1152, "-b:a 128k -write_xing 0" } };
    int index = 0;
    for (auto [rate, frame, options] : cases)
    {
        const auto f = temp / ("t" + juce::String (index++) + ".mp3");
        shell ("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=" + juce::String (rate)
               + ":duration=1.3 -ac 2 -c:a libmp3lame -b:a 64k " + options + " " + quoted (f));
        ASSERT_TRUE (f.existsAsFile());
        ASSERT_TRUE (f.existsAsFile());
        EXPECT_EQ (MainHelpers::fileMp3FrameSamples (f), frame) << rate;

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
        ASSERT_NE (reader, nullptr);
        // The frame size goes in with the reader, so the value found by the probe is the one used
        // for reading.
        auto buffer = MainHelpers::readAllSamples (*reader, frame, 172800000);
        ASSERT_NE (buffer, nullptr);
        // The match must be exact: one frame lost or added at the end would already be off by 576
        // or 1152.
        EXPECT_EQ (buffer->getNumSamples(), ffmpegSamples (f)) << rate << " Hz " << options;
        EXPECT_EQ (buffer->getNumChannels(), 2);
    }
    // A file that can't be opened gives the same 1152 as data without a header.
    EXPECT_EQ (MainHelpers::fileMp3FrameSamples (temp / "missing.mp3"), 1152);

    // Variable bit rate without the frame-count header: a quiet start makes
    // the decoder guess far too long, a quiet end far too short; digital
    // silence at either end is real audio and stays.
    const char* shapes[] = { "if(lt(t,1),0,0.5*sin(2*PI*440*t))", "if(gt(t,1),0,0.5*sin(2*PI*440*t))" };
    for (auto* shape : shapes)
    {
        const auto f = temp / "vbr.mp3";
        // The double quotes keep the shell away from the parentheses. The single quotes reach
        // ffmpeg, where they stop the commas in the expression from ending the filter.
        shell (juce::String ("ffmpeg -v error -y -f lavfi -i \"aevalsrc='") + shape
               + "':s=44100:d=2\" -ac 2 -c:a libmp3lame -q:a 0 -write_xing 0 " + quoted (f));
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
        ASSERT_NE (reader, nullptr);
        auto buffer = MainHelpers::readAllSamples (*reader, 1152, 172800000);
        ASSERT_NE (buffer, nullptr);
        EXPECT_EQ (buffer->getNumSamples(), ffmpegSamples (f)) << shape;
    }
}

TEST (AudioFileHelpers, Mp3WithoutGapsEqualsTheWholeDecodeCut)
{
    // The straight read must give the very samples of decoding the whole
    // stream and cutting the gapless tag's delay and padding from it, and
    // ffmpeg's gapless length; streams without a frame count, without a tag
    // or cut short take the general way and still agree.
    TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A cutTo of 0 leaves the file whole; otherwise it is the size in bytes to cut to.
    // gaplessLength is set just for the rows where ffmpeg's own gapless length is compared as
    // well.
    struct Case { const char* source; const char* options; juce::int64 cutTo; bool gaplessLength; };
    const Case cases[] = {
        { "sine=frequency=440:sample_rate=44100:duration=2.3", "-ac 2 -b:a 128k", 0, true },
        { "sine=frequency=300:sample_rate=22050:duration=1.7", "-ac 1 -b:a 48k", 0, true },
        { "sine=frequency=200:sample_rate=8000:duration=1.1", "-ac 1 -b:a 16k", 0, true },
        { "sine=frequency=440:sample_rate=44100:duration=1.3", "-ac 2 -b:a 64k -write_xing 0", 0, false },
        { "sine=frequency=440:sample_rate=44100:duration=2.3", "-ac 2 -b:a 128k", 20000, false },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto f = temp / ("g" + juce::String (index++) + ".mp3");
        shell (juce::String ("ffmpeg -v error -y -f lavfi -i ") + c.source + " -c:a libmp3lame " + c.options + " " + quoted (f));
        ASSERT_TRUE (f.existsAsFile()) << c.options;
        // The cut removes frames from the end, but the tag at the start stays and still describes
        // the full stream, so its count can't be taken at face value.
        if (c.cutTo > 0)
            shell ("truncate -s " + juce::String (c.cutTo) + " " + quoted (f));
        juce::MemoryBlock head;
        f.loadFileAsData (head);
        // The gapless tag sits near the start, so at most 64 KiB are handed over. Shrinking the
        // block keeps its first bytes.
        head.setSize (std::min<size_t> (head.getSize(), 65536));
        const int frame = MainHelpers::fileMp3FrameSamples (f);

        // Two readers on the same file, so the decoder position and state left by one read can't
        // influence the other.
        std::unique_ptr<juce::AudioFormatReader> straight (formats.createReaderFor (f)), whole (formats.createReaderFor (f));
        ASSERT_TRUE (straight != nullptr && whole != nullptr);
        const auto got = MainHelpers::readMp3WithoutGaps (*straight, frame, 172800000, head.getData(), head.getSize());
        const auto expected = MainHelpers::trimMp3Gaps (MainHelpers::readAllSamples (*whole, frame, 172800000),
                                                        head.getData(), head.getSize());
        ASSERT_TRUE (got != nullptr && expected != nullptr) << c.options;
        ASSERT_EQ (got->getNumChannels(), expected->getNumChannels()) << c.options;
        // The lengths have to be equal before the comparison below, which reads that many floats
        // from both buffers.
        ASSERT_EQ (got->getNumSamples(), expected->getNumSamples()) << c.options << " cut to " << c.cutTo;
        for (int ch = 0; ch < got->getNumChannels(); ++ch)
            EXPECT_EQ (std::memcmp (got->getReadPointer (ch), expected->getReadPointer (ch),
                                    sizeof (float) * (size_t) got->getNumSamples()), 0) << c.options << " channel " << ch;
        if (c.gaplessLength)
        {
            // Here ffmpeg runs without skip_manual, so it removes delay and padding itself and its
            // count is the gapless length.
            const auto bytes = shell ("ffmpeg -v error -i " + quoted (f) + " -f f32le -ac 1 - | wc -c").trim().getLargeIntValue();
            EXPECT_EQ (got->getNumSamples(), bytes / 4) << c.options;
        }
    }
}

TEST (AudioFileHelpers, DamagedWavsGiveWhatIsThere)
{
    TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // A 16-bit stereo WAV of 1000 frames, cut after 600 frames of data: the
    // header still claims 1000.
    const auto whole = temp / "whole.wav";
    {
        // The inner scope matters: the writer is destroyed at its end, which completes the file
        // before it is read back. The writer owns the output stream.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (whole), 8000, 2, 16, {}, 0));
        auto audio = sine (2, 1000, 8000, 100);
        w->writeFromAudioSampleBuffer (audio, 0, 1000);
    }
    juce::MemoryBlock bytes = bytesOf (whole);
    int dataStart = 0;
    // The search starts at 12, past the RIFF id, the size and the WAVE id. The samples begin eight
    // bytes after the match, behind the four-byte id and the four-byte chunk size.
    for (size_t i = 12; i + 4 <= bytes.getSize() && dataStart == 0; ++i)
        if (std::memcmp (static_cast<const char*> (bytes.getData()) + i, "data", 4) == 0)
            dataStart = (int) i + 8;
    ASSERT_GT (dataStart, 8);
    const auto cut = temp / "cut.wav";
    // A 16-bit stereo frame has four bytes, so 2402 bytes of samples remain. The two odd bytes are
    // just one channel of frame 601 and must not count as a frame.
    cut.replaceWithData (bytes.getData(), (size_t) (dataStart + 600 * 4 + 2));   // and half a frame

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (cut));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000) << "the header claims the full length";
    auto buffer = MainHelpers::readAllSamples (*reader, 1152, 172800000);
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer->getNumSamples(), 600);

    // Only a header: nothing to read.
    const auto headerOnly = temp / "header.wav";
    headerOnly.replaceWithData (bytes.getData(), (size_t) dataStart);
    std::unique_ptr<juce::AudioFormatReader> r2 (formats.createReaderFor (headerOnly));
    // Refusing to open such a file is accepted as well; if a reader is made, reading from it must
    // give null and not an empty buffer.
    if (r2 != nullptr)
        EXPECT_EQ (MainHelpers::readAllSamples (*r2, 1152, 172800000), nullptr);
}

namespace
{
    // Amplitude of a sine at `hz` in the middle half of a buffer (least squares).
    double toneLevel (const juce::AudioBuffer<float>& b, double rate, double hz)
    {
        const int n = b.getNumSamples();
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
        // The outer quarters are left out because a filter near the ends reaches past the input
        // and changes the level there.
        for (int i = n / 4; i < 3 * n / 4; ++i)
        {
            const double ph = 2 * juce::MathConstants<double>::pi * hz * i / rate;
            const double s = std::sin (ph), c = std::cos (ph), y = b.getSample (0, i);
            ss += s * s; cc += c * c; sc += s * c; ys += y * s; yc += y * c;
        }
        const double det = ss * cc - sc * sc;
        // Solves the 2 by 2 normal equations for y = a * sin + bb * cos. The root of the squared
        // sum is the amplitude whatever the phase, so a delay in the converter doesn't affect the
        // level.
        const double a = (ys * cc - yc * sc) / det, bb = (yc * ss - ys * sc) / det;
        return std::sqrt (a * a + bb * bb);
    }

    // Measures everything in the middle half whatever its frequency, unlike toneLevel, which sees
    // a single one.
    double rms (const juce::AudioBuffer<float>& b)
    {
        const int n = b.getNumSamples();
        double sum = 0;
        for (int i = n / 4; i < 3 * n / 4; ++i)
            sum += (double) b.getSample (0, i) * b.getSample (0, i);
        return std::sqrt (sum / (n / 2));
    }

    // Converts channel 0 alone. The length is rounded to the nearest sample as the tests expect of
    // resampleSinc, so the two results can be compared sample by sample; the 16 spare frames give
    // libsamplerate some room.
    juce::AudioBuffer<float> referenceResample (const juce::AudioBuffer<float>& in, double from, double to)
    {
        const double ratio = to / from;
        const int outLength = (int) std::llround (in.getNumSamples() * ratio);
        std::vector<float> out ((size_t) outLength + 16);
        SRC_DATA data {};
        data.data_in = in.getReadPointer (0);
        data.input_frames = in.getNumSamples();
        data.data_out = out.data();
        data.output_frames = (long) out.size();
        data.src_ratio = ratio;
        src_simple (&data, SRC_SINC_BEST_QUALITY, 1);
        juce::AudioBuffer<float> result (1, outLength);
        result.copyFrom (0, 0, out.data(), std::min<int> (outLength, (int) data.output_frames_gen));
        return result;
    }

    // The floor keeps the logarithm finite: complete silence gives -400 dB.
    double db (double x) { return 20 * std::log10 (std::max (x, 1e-20)); }
}

TEST (AudioFileHelpers, ResamplerLengthsAndCopies)
{
    const auto in = sine (2, 48000, 44100, 1000);
    // 48000 * 48000 / 44100 is 52244.9, which rounds up to 52245.
    EXPECT_EQ (MainHelpers::resampleSinc (in, 44100, 48000).getNumSamples(), 52245);
    EXPECT_EQ (MainHelpers::resampleSinc (in, 48000, 96000).getNumSamples(), 96000);

    // Rates less than half a hertz apart give an unchanged copy.
    const auto same = MainHelpers::resampleSinc (in, 44100, 44100.4);
    ASSERT_EQ (same.getNumSamples(), 48000);
    for (int i = 0; i < 48000; i += 997)
        EXPECT_EQ (same.getSample (1, i), in.getSample (1, i));

    // The shared wrapper: null for nothing to do, a copy below 1 Hz, else converted.
    EXPECT_EQ (MainHelpers::resampleToRate (juce::AudioBuffer<float>(), 44100, 48000), nullptr);
    EXPECT_EQ (MainHelpers::resampleToRate (in, 900, 48000), nullptr);
    // The rates are 0.9 Hz apart, which resampleSinc on its own would convert, to 48001 samples.
    // Getting 48000 shows that the wrapper's wider limit of 1 Hz applies.
    EXPECT_EQ (MainHelpers::resampleToRate (in, 44100, 44100.9)->getNumSamples(), 48000);
    EXPECT_EQ (MainHelpers::resampleToRate (in, 44100, 48000)->getNumSamples(), 52245);
}

TEST (AudioFileHelpers, ResamplerResponseBesideLibsamplerate)
{
    struct Conversion { double from, to; };
    // One upward conversion, one exact halving and one downward step with an uneven ratio.
    const Conversion conversions[] = { { 44100, 48000 }, { 96000, 48000 }, { 48000, 44100 } };

    for (auto [from, to] : conversions)
    {
        // The lower of the two rates limits what can survive, so the pass band and the cutoff are
        // placed relative to its half: 22050 Hz between 44100 and 48000, in either direction.
        const double nyquist = std::min (from, to) / 2;
        const int length = (int) from;   // one second

        // Pass band: flat within 0.01 dB up to 0.7 of the lower Nyquist, as the reference.
        for (double fraction : { 0.05, 0.3, 0.5, 0.7 })
        {
            const double hz = fraction * nyquist;
            const auto in = sine (1, length, from, hz, 0.5f);
            // The tone keeps its frequency in hertz, so it is measured at the output rate. Divided
            // by the input amplitude of 0.5, an unchanged level is 0 dB.
            const double ours = db (toneLevel (MainHelpers::resampleSinc (in, from, to), to, hz) / 0.5);
            const double ref = db (toneLevel (referenceResample (in, from, to), to, hz) / 0.5);
            EXPECT_NEAR (ours, 0.0, 0.01) << from << "->" << to << " at " << hz << " Hz";
            EXPECT_NEAR (ref, 0.0, 0.01) << "reference " << from << "->" << to << " at " << hz << " Hz";
        }

        // Half amplitude at the cutoff, 0.92 of the lower Nyquist.
        {
            // Half the amplitude is 20 * log10(0.5), about -6.02 dB. For 44100 to 48000 the tone
            // lies at 20286 Hz.
            const double hz = 0.92 * nyquist;
            const auto in = sine (1, length, from, hz, 0.5f);
            EXPECT_NEAR (db (toneLevel (MainHelpers::resampleSinc (in, from, to), to, hz) / 0.5), -6.0, 0.5) << from << "->" << to;
        }

        // Downsampling: tones above 1.07 of the output Nyquist are at least 90 dB down.
        if (to < from)
        {
            for (double fraction : { 1.07, 1.2, 1.6 })
            {
                const double hz = fraction * to / 2;
                // A tone at or above the input's own Nyquist can't be represented there. From
                // 48000 to 44100, 1.07 gives 23593.5 Hz and is tested, while 1.2 gives 26460 Hz,
                // above 24000, and is left out.
                if (hz >= from / 2)
                    continue;
                const auto in = sine (1, length, from, hz, 0.5f);
                // Whatever leaks through folds down to another frequency, so the total RMS is
                // measured and not the level at hz. The divisor is the RMS of a sine with
                // amplitude 0.5, about 0.354.
                const double ours = db (rms (MainHelpers::resampleSinc (in, from, to)) / (0.5 / std::sqrt (2.0)));
                const double ref = db (rms (referenceResample (in, from, to)) / (0.5 / std::sqrt (2.0)));
                EXPECT_LT (ours, -90.0) << from << "->" << to << " tone " << hz;
                EXPECT_LT (ref, -90.0) << "reference tone " << hz;
            }
        }
    }
}

TEST (AudioFileHelpers, ResamplerSweepStaysCloseToTheReference)
{
    // A 20 Hz .. 18 kHz sweep taken from 44.1 to 48 kHz: the two converters
    // agree to well below the signal (both are near-ideal in that band).
    const double from = 44100, to = 48000;
    const int n = 44100;
    juce::AudioBuffer<float> sweep (1, n);
    double phase = 0;
    for (int i = 0; i < n; ++i)
    {
        // The frequency rises by equal ratios in equal times: halfway through it is 20 * sqrt(900)
        // = 600 Hz. The phase is summed step by step so that the wave stays continuous while the
        // frequency changes.
        const double f = 20.0 * std::pow (18000.0 / 20.0, (double) i / n);
        phase += 2 * juce::MathConstants<double>::pi * f / from;
        sweep.setSample (0, i, 0.5f * (float) std::sin (phase));
    }
    const auto ours = MainHelpers::resampleSinc (sweep, from, to);
    const auto ref = referenceResample (sweep, from, to);
    ASSERT_EQ (ours.getNumSamples(), ref.getNumSamples());

    double diff = 0, sig = 0;
    // Skips 2000 samples at each end, where the converters may treat the missing input
    // differently. Since samples are subtracted one by one, a time shift between the two would
    // count as error as well.
    for (int i = 2000; i < ours.getNumSamples() - 2000; ++i)
    {
        const double d = ours.getSample (0, i) - ref.getSample (0, i);
        diff += d * d;
        sig += (double) ref.getSample (0, i) * ref.getSample (0, i);
    }
    // -60 dB means that the RMS of the difference is below a thousandth of the reference's RMS.
    EXPECT_LT (db (std::sqrt (diff / sig)), -60.0);
}

TEST (AudioFileHelpers, ResamplerPathsAgree)
{
    // Each output sample depends only on the input around it, whichever way
    // its weights were found: a cut-short input gives the same samples as
    // the whole one wherever its window lies inside the cut, and the vector
    // and plain sums give the same result.
    const int n = 6000, cut = 2500;
    juce::AudioBuffer<float> in (2, n);
    // A fixed seed gives the same noise in every run. The channels get different sines, so
    // mixed-up channels would show.
    juce::Random random (11);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            in.setSample (c, i, 0.3f * std::sin ((float) i * 0.043f * (float) (c + 1)) + 0.2f * (random.nextFloat() - 0.5f));
    juce::AudioBuffer<float> head (2, cut);
    for (int c = 0; c < 2; ++c)
        head.copyFrom (c, 0, in, c, 0, cut);

    // 44100 to 44101 lies just beyond the half hertz that still yields a copy, so it is really
    // converted; 47999.5 tests a rate that is not a whole number.
    const std::pair<double, double> rates[] = { { 44100, 48000 }, { 48000, 44100 }, { 96000, 44100 },
                                                { 8000, 48000 }, { 44100, 44101 }, { 44100, 47999.5 } };
    for (auto [from, to] : rates)
    {
        const auto whole = MainHelpers::resampleSinc (in, from, to);
        const auto part = MainHelpers::resampleSinc (head, from, to);
        // The filter's half width in input samples, which grows when downsampling because the
        // cutoff drops: ceil(24 / 0.92) = 27 for upward conversions, but 57 for 96000 to 44100.
        const double reach = std::ceil (24.0 / (0.92 * std::min (to / from, 1.0)));
        // Counts the output samples whose window ends before the cut. For 44100 to 48000, (2499 -
        // 27) * 48000 / 44100 gives 2690; samples beyond that would see the missing input and may
        // differ.
        const int inside = (int) ((cut - 1 - reach) * to / from);
        ASSERT_GT (inside, 100);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < inside; ++k)
                ASSERT_NEAR (part.getSample (c, k), whole.getSample (c, k), 1e-6) << from << "->" << to << " ch " << c << " at " << k;

        // Switched off for this single call and back on before the assertions, since a failing
        // ASSERT leaves the test at once and later tests would otherwise run with plain sums.
        SimdDispatch::avx2Allowed = false;
        const auto plain = MainHelpers::resampleSinc (in, from, to);
        SimdDispatch::avx2Allowed = true;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < whole.getNumSamples(); ++k)
                ASSERT_NEAR (plain.getSample (c, k), whole.getSample (c, k), 1e-6) << from << "->" << to << " ch " << c << " at " << k;
    }
}

TEST (AudioFileHelpers, ResamplerPiecesHoldTheWholeRendersSamples)
{
    // Output rendered in pieces, each from a window holding only the input
    // it reads, is bit for bit the whole render; a channel converted alone
    // is bit for bit the same channel converted beside others.
    const int n = 9000;
    juce::AudioBuffer<float> in (3, n);
    juce::Random random (5);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i)
            in.setSample (c, i, 0.4f * std::sin ((float) i * 0.031f * (float) (c + 1)) + 0.1f * (random.nextFloat() - 0.5f));

    const std::pair<double, double> rates[] = { { 48000, 44100 }, { 44100, 48000 }, { 22050, 48000 }, { 44100, 47999.5 } };
    // Bit equality is demanded within one setting. The vector and plain sums may differ slightly
    // from each other, which is why the test above allows 1e-6 between them.
    for (const bool avx2 : { true, false })
    {
        SimdDispatch::avx2Allowed = avx2;
        for (auto [from, to] : rates)
        {
            SCOPED_TRACE (juce::String (from) + " -> " + juce::String (to) + (avx2 ? " avx2" : " baseline"));
            const auto whole = MainHelpers::resampleSinc (in, from, to);
            const SincResampler resampler (n, from, to);
            // Guards against rates so close that the input would simply be copied, which would
            // leave the piecewise path untested.
            ASSERT_TRUE (resampler.converts());
            ASSERT_EQ (resampler.outputLength(), whole.getNumSamples());

            juce::AudioBuffer<float> pieces (3, whole.getNumSamples());
            // Starting from zeros, a sample that no piece writes stays zero and fails the
            // comparison, instead of holding leftover memory.
            pieces.clear();
            int k = 0;
            for (int piece = 0; k < resampler.outputLength(); ++piece)
            {
                // Odd pieces have 7 samples, even ones 1 + 613 * piece: 1, 7, 1227, 7, 2453 and so
                // on, with the last clipped to the end. Sizes this uneven put the seams at
                // irregular places.
                const int end = std::min (k + (piece % 2 == 0 ? 1 + 613 * piece : 7), resampler.outputLength());
                const auto range = resampler.inputRange (k, end);
                // Holds exactly the input that the resampler asked for, so a read outside
                // inputRange can't find the right samples. The minimum of 1 keeps the buffer valid
                // if the range is empty.
                juce::AudioBuffer<float> window (3, std::max (1, range.getLength()));
                for (int c = 0; c < 3; ++c)
                    window.copyFrom (c, 0, in, c, range.getStart(), range.getLength());
                // The pointers are already advanced to k, because render puts output sample k at
                // the start of the pointers it gets.
                float* out[3] = { pieces.getWritePointer (0, k), pieces.getWritePointer (1, k), pieces.getWritePointer (2, k) };
                // The window's first sample is input sample range.getStart(). Passing that offset
                // lets render work with positions in the whole input, so the weights match those
                // of the full render.
                resampler.render (window.getArrayOfReadPointers(), range.getStart(), 3, out, k, end);
                k = end;
            }
            juce::AudioBuffer<float> alone (1, n);
            alone.copyFrom (0, 0, in, 1, 0, n);
            const auto single = MainHelpers::resampleSinc (alone, from, to);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ (std::memcmp (pieces.getReadPointer (c), whole.getReadPointer (c),
                                        sizeof (float) * (size_t) whole.getNumSamples()), 0) << "channel " << c;
            // The lone channel is a copy of channel 1, the middle one of three, so it is compared
            // with that channel of the joint conversion.
            ASSERT_EQ (std::memcmp (single.getReadPointer (0), whole.getReadPointer (1),
                                    sizeof (float) * (size_t) whole.getNumSamples()), 0);
        }
    }
    SimdDispatch::avx2Allowed = true;
}

