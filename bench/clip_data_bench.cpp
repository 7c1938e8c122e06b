// Clip data layer speed, each beside its reference in the same run:
// the sinc resampler against libsamplerate's best sinc, the tag reader
// against TagLib (tags only, and a 10 MB MP3 led by a 5 MB cover), the clip
// WAV writer against a plain write plus fsync (and, at 16 and 24 bits, against
// JUCE's own conversion), the whole-file reader against ffmpeg's decode, and a list save of
// 500 clean clips.
#include "base/FileReplace.h"
#include "base/DataFolders.h"
#include "clips/ClipList.h"
#include "audio/ClipAudioWriter.h"
#include "export/TagReader.h"
#include "audio/AudioFileHelpers.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cmath>
#include <vector>

namespace
{
    // Ten-minute files are large: the folder goes when the run ends.
    juce::File benchFolder() { return BenchMain::scratchFiles(); }

    // White noise from -0.5 up to 0.5. The fixed seed gives the same samples for the same size, so
    // a benchmark and its reference work on equal input.
    juce::AudioBuffer<float> noise (int channels, int length)
    {
        juce::AudioBuffer<float> b (channels, length);
        juce::Random r (7);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, r.nextFloat() - 0.5f);
        return b;
    }

    // Runs a command line through /bin/sh, so redirections work and callers have to quote paths
    // themselves. The exit code is not passed on; tagCorpus checks for the file instead.
    void shell (const juce::String& command)
    {
        juce::ChildProcess p;
        p.start (juce::StringArray { "/bin/sh", "-c", command });
        // Emptying the pipe before waiting matters: a child that fills it would block and never
        // exit.
        p.readAllProcessOutput();
        p.waitForProcessToFinish (600000);
    }

    // ---- Resampler ------------------------------------------------------
    void setRealTime (benchmark::State& state, double inputSeconds)
    {
        // Seconds of audio handled per second of run time. Converting 5 s in 10 ms shows as 500.
        state.counters["xRealTime"] = benchmark::Counter (inputSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    }

    void BM_ResampleSinc (benchmark::State& state)
    {
        const double from = (double) state.range (0), to = (double) state.range (1);
        // from * 5 frames are five seconds at the source rate, which is the 5.0 passed to
        // setRealTime below.
        const auto in = noise (2, (int) from * 5);
        for (auto _ : state)
            benchmark::DoNotOptimize (MainHelpers::resampleSinc (in, from, to));
        setRealTime (state, 5.0);
    }

    void BM_LibsamplerateBest (benchmark::State& state)
    {
        const double from = (double) state.range (0), to = (double) state.range (1);
        const auto in = noise (2, (int) from * 5);
        // libsamplerate wants the channels interleaved, with frame i at places 2i and 2i + 1. The
        // reordering is done ahead of the loop and is not charged to it.
        std::vector<float> interleaved ((size_t) in.getNumSamples() * 2);
        for (int i = 0; i < in.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                interleaved[(size_t) (i * 2 + ch)] = in.getSample (ch, i);
        // Expected output length plus 64 spare frames, times two channels. For 44100 to 48000,
        // 220500 input frames give 240000, so there is room for 240064.
        std::vector<float> out ((size_t) (in.getNumSamples() * to / from + 64) * 2);
        for (auto _ : state)
        {
            SRC_DATA d {};
            d.data_in = interleaved.data();
            d.input_frames = in.getNumSamples();
            d.data_out = out.data();
            d.output_frames = (long) out.size() / 2;
            // Output rate over input rate, about 1.088 for 44100 to 48000.
            d.src_ratio = to / from;
            // The one-shot call keeps no state between iterations, so each pass includes the
            // converter's setup.
            src_simple (&d, SRC_SINC_BEST_QUALITY, 2);
            benchmark::DoNotOptimize (out.data());
        }
        setRealTime (state, 5.0);
    }

    // ---- Tag reader -------------------------------------------------------
    std::vector<juce::File> tagCorpus()
    {
        // Encoded on first use and shared by the two tag benchmarks, which therefore read the same
        // files in the same order.
        static const std::vector<juce::File> files = [] {
            std::vector<juce::File> list;
            const auto folder = benchFolder().getChildFile ("tags");
            folder.createDirectory();
            const juce::String meta = "-metadata title='A title' -metadata artist=Someone -metadata album=Album -metadata genre=Rock "
                                      "-metadata date=2020 -metadata track=4 -metadata comment=Words -metadata author=Someone";
            const char* outputs[][2] = { { "a.mp3", "-c:a libmp3lame -id3v2_version 3 -write_id3v1 1" }, { "b.mp3", "-c:a libmp3lame" },
                                         { "c.flac", "" }, { "d.ogg", "-c:a libvorbis" }, { "e.opus", "-c:a libopus" },
                                         { "f.wav", "" }, { "g.aiff", "" } };
            for (auto& o : outputs)
            {
                const auto f = folder.getChildFile (o[0]);
                // A file that is already there is used again, so ffmpeg runs only for the missing
                // ones.
                if (! f.existsAsFile())
                    shell ("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3 " + meta + " " + o[1] + " '" + f.getFullPathName() + "'");
                // A format that this ffmpeg cannot write is left out. The per-file counters divide
                // by the list's real size and stay correct with fewer than seven files.
                if (f.existsAsFile())
                    list.push_back (f);
            }
            return list;
        }();
        return files;
    }

    void BM_ReadTagsFromFile (benchmark::State& state)
    {
        const auto files = tagCorpus();
        for (auto _ : state)
            for (auto& f : files)
                benchmark::DoNotOptimize (readTagsFromFile (f, nullptr, "clip"));
        // Files per second, inverted to the time for one file. Seven files in 70 microseconds per
        // pass give 10 microseconds each.
        state.counters["perFile_us"] = benchmark::Counter ((double) state.iterations() * (double) files.size(),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
    }

    void BM_TagLibFileRef (benchmark::State& state)
    {
        const auto files = tagCorpus();
        for (auto _ : state)
            for (auto& f : files)
            {
                // false switches off reading the audio properties, so TagLib does tag work only.
                // The file is opened anew each time, as a path is all readTagsFromFile gets.
                TagLib::FileRef ref (f.getFullPathName().toRawUTF8(), false);
                if (! ref.isNull() && ref.tag() != nullptr)
                    benchmark::DoNotOptimize (ref.tag()->title().size());
            }
        state.counters["perFile_us"] = benchmark::Counter ((double) state.iterations() * (double) files.size(),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // A 10 MB MP3 whose ID3v2.4 tag starts with a 5 MB cover, then the text.
    juce::File bigCoverMp3()
    {
        static const juce::File file = [] {
            const auto f = benchFolder().getChildFile ("big-cover.mp3");
            if (f.existsAsFile())
                return f;
            // ID3 sizes carry 7 bits per byte, so the top bit is never set: 300 becomes 0, 0, 2,
            // 44, since 2 * 128 + 44 = 300. Four bytes reach just under 256 MiB, far more than
            // this tag needs.
            auto syncsafe = [] (size_t v) { return std::vector<juce::uint8> { (juce::uint8) ((v >> 21) & 0x7F), (juce::uint8) ((v >> 14) & 0x7F), (juce::uint8) ((v >> 7) & 0x7F), (juce::uint8) (v & 0x7F) }; };
            std::vector<juce::uint8> frames;
            // Appends one ID3v2.4 frame: a four-letter id, the content's size without the frame
            // header, two flag bytes and the content. The id has to have at least four characters,
            // as exactly four are copied.
            auto frame = [&] (const char* id, const std::string& content)
            {
                frames.insert (frames.end(), id, id + 4);
                const auto size = syncsafe (content.size());
                frames.insert (frames.end(), size.begin(), size.end());
                frames.insert (frames.end(), { 0, 0 });
                frames.insert (frames.end(), content.begin(), content.end());
            };
            // The length is given because the text contains NUL bytes; without it the string would
            // end at the first one. The 14 bytes are the fields in front of the picture data.
            std::string cover ("\3image/jpeg\0\3\0", 14);
            juce::Random r (11);
            for (int i = 0; i < 5 * 1000 * 1000; ++i)
                cover.push_back ((char) r.nextInt (256));
            // The cover goes first, so a reader has to get past 5 MB to reach the text frames.
            frame ("APIC", cover);
            frame ("TIT2", "\3A title");
            frame ("TPE1", "\3Someone");
            frame ("TALB", "\3Album");
            // Ten bytes, again with an explicit length because of the NUL in the middle.
            frame ("COMM", std::string ("\3eng\0Words", 10));
            std::vector<juce::uint8> bytes { 'I', 'D', '3', 4, 0, 0 };
            // The tag's size leaves out its own ten-byte header, so it is taken from frames alone.
            const auto size = syncsafe (frames.size());
            bytes.insert (bytes.end(), size.begin(), size.end());
            bytes.insert (bytes.end(), frames.begin(), frames.end());
            // Fills the file with 417-byte blocks that each start with the same four header bytes.
            // The last one may run past 10,000,000 bytes by up to 416.
            while (bytes.size() < 10 * 1000 * 1000)
            {
                std::vector<juce::uint8> mpeg (417, 0);
                mpeg[0] = 0xFF; mpeg[1] = 0xFB; mpeg[2] = 0x90; mpeg[3] = 0x64;
                bytes.insert (bytes.end(), mpeg.begin(), mpeg.end());
            }
            f.replaceWithData (bytes.data(), bytes.size());
            return f;
        }();
        return file;
    }

    // Counts the bytes a reader takes from a file.
    struct CountingStream : juce::InputStream
    {
        explicit CountingStream (const juce::File& f) : in (f) {}
        juce::int64 getTotalLength() override { return in.getTotalLength(); }
        bool isExhausted() override { return in.isExhausted(); }
        // A negative result counts as zero but is returned unchanged, so the caller still sees it.
        int read (void* dest, int n) override { const int got = in.read (dest, n); bytesRead += std::max (0, got); return got; }
        juce::int64 getPosition() override { return in.getPosition(); }
        bool setPosition (juce::int64 pos) override { return in.setPosition (pos); }
        juce::FileInputStream in;
        juce::int64 bytesRead = 0;
    };

    void BM_ReadTagsBigCover (benchmark::State& state)
    {
        const auto f = bigCoverMp3();
        for (auto _ : state)
            benchmark::DoNotOptimize (readTagsFromFile (f, nullptr, "clip"));
        // The count comes from one extra read after the timed loop, so the wrapper does not slow
        // the measured path.
        CountingStream counted (f);
        // The four entries are the title, artist, album and comment frames written behind the
        // cover. Any other number means that the reader did not get through the tag as expected.
        if (TagReading::readTagsFromStream (counted, nullptr, "clip").size() != 4)
            state.SkipWithError ("the text behind the cover was not read");
        state.counters["bytesRead"] = (double) counted.bytesRead;
    }

    void BM_TagLibBigCover (benchmark::State& state)
    {
        const auto f = bigCoverMp3();
        for (auto _ : state)
        {
            TagLib::FileRef ref (f.getFullPathName().toRawUTF8(), false);
            if (! ref.isNull() && ref.tag() != nullptr)
                benchmark::DoNotOptimize (ref.tag()->title().size());
        }
    }

    // Hostile input: a 256 KiB buffer of fake tag headers.
    void BM_ReadTagsHostileBuffer (benchmark::State& state)
    {
        std::vector<juce::uint8> bytes;
        // The last two bytes declare a tag of 16383 bytes, while the next header follows only 84
        // bytes later. The TIT2 frame below likewise claims 16368 bytes, so the declared ranges
        // overlap heavily.
        const juce::uint8 head[] = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0x7F, 0x7F };
        while (bytes.size() < 262144)
        {
            bytes.insert (bytes.end(), std::begin (head), std::end (head));
            const juce::uint8 frame[] = { 'T', 'I', 'T', '2', 0, 0, 0x3F, 0xF0, 0, 0 };
            bytes.insert (bytes.end(), std::begin (frame), std::end (frame));
            // 64 filler bytes complete a block of 84. They are the letter that starts a tag mark,
            // so a search for one meets many false starts. The buffer ends at 3121 blocks, or
            // 262164 bytes.
            bytes.resize (bytes.size() + 64, 'I');
        }
        for (auto _ : state)
            benchmark::DoNotOptimize (readTagsFromBytes (bytes.data(), bytes.size(), nullptr, "clip"));
    }

    // ---- Writer and whole-file reader ----------------------------------
    const juce::AudioBuffer<float>& tenMinutes()
    {
        // Made once and shared by the writer benchmarks: 28.8 million stereo frames, about 230 MB
        // of floats. The first caller pays for it, inside its loop in some benchmarks.
        static const auto audio = noise (2, 48000 * 600);
        return audio;
    }

    void BM_WriteClipWav10Min (benchmark::State& state)
    {
        const auto target = benchFolder().getChildFile ("ten.wav");
        juce::String error;
        for (auto _ : state)
            if (! writeClipWav (target, tenMinutes(), 32, {}, error, 48000))
                state.SkipWithError (error.toRawUTF8());
        // Sample data only, without the WAV header: 230.4 MB per pass. The 64-bit iteration count
        // stands first, so the whole product is computed in 64 bits.
        state.SetBytesProcessed ((int64_t) state.iterations() * 48000 * 600 * 2 * 4);
    }

    // 16- and 24-bit files: the clip writer (rounding, synced rename) beside
    // JUCE's own float conversion (which truncates) through the same format
    // writer, temporary file and synced rename.
    void BM_WriteClipWavInteger10Min (benchmark::State& state)
    {
        const int bits = (int) state.range (0);
        const auto target = benchFolder().getChildFile ("ten-int.wav");
        juce::String error;
        for (auto _ : state)
            if (! writeClipWav (target, tenMinutes(), bits, {}, error, 48000))
                state.SkipWithError (error.toRawUTF8());
        // Dividing by 8 comes last, after the full product. At 24 bits a pass counts 172.8 MB.
        state.SetBytesProcessed ((int64_t) state.iterations() * 48000 * 600 * 2 * bits / 8);
    }

    void BM_JuceTruncatingWavInteger10Min (benchmark::State& state)
    {
        const int bits = (int) state.range (0);
        const auto target = benchFolder().getChildFile ("ten-juce.wav");
        juce::WavAudioFormat wav;
        for (auto _ : state)
        {
            // The temporary file lies in the target's folder, so the move into place is a rename
            // on one file system and not a copy.
            juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
            {
                // The writer owns the stream. Leaving this inner block destroys both, which
                // completes and closes the file before it is renamed.
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                    new juce::FileOutputStream (temp.getFile(), 32768), 48000, 2, bits, {}, 0));
                writer->writeFromAudioSampleBuffer (tenMinutes(), 0, tenMinutes().getNumSamples());
                writer->flush();
            }
            if (! FileReplace::moveIntoPlace (temp.getFile(), target))
                state.SkipWithError ("rename failed");
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * 48000 * 600 * 2 * bits / 8);
    }

    void BM_PlainWriteAndFsync10Min (benchmark::State& state)
    {
        const auto target = benchFolder().getChildFile ("plain.raw");
        const auto& audio = tenMinutes();
        std::vector<float> interleaved ((size_t) audio.getNumSamples() * 2);
        for (auto _ : state)
        {
            // Interleaving is part of any WAV write; the plain write does it too.
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                interleaved[(size_t) i * 2] = audio.getSample (0, i);
                interleaved[(size_t) i * 2 + 1] = audio.getSample (1, i);
            }
            // JUCE opens an existing file for appending, so without this the file would grow by
            // 230 MB with each pass.
            target.deleteFile();
            juce::FileOutputStream out (target, 32768);
            out.write (interleaved.data(), interleaved.size() * sizeof (float));
            // On POSIX systems JUCE's flush also calls fsync, so the time includes getting the
            // data to the disk.
            out.flush();
        }
        state.SetBytesProcessed ((int64_t) state.iterations() * 48000 * 600 * 2 * 4);
    }

    juce::File tenMinuteMp3()
    {
        // Made on the first call and found again by the second benchmark. Both ask for it ahead of
        // their loops, so encoding is not timed.
        const auto f = benchFolder().getChildFile ("ten.mp3");
        if (! f.existsAsFile())
            shell ("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=600' -ac 2 -c:a libmp3lame -b:a 192k '" + f.getFullPathName() + "'");
        return f;
    }

    void BM_ReadAllSamplesMp3_10Min (benchmark::State& state)
    {
        const auto f = tenMinuteMp3();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        for (auto _ : state)
        {
            // A new reader per pass, so opening the file and reading its headers is part of the
            // cost, as it is for ffmpeg.
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
            benchmark::DoNotOptimize (MainHelpers::readAllSamples (*reader, MainHelpers::fileMp3FrameSamples (f), 172800000));
        }
    }

    void BM_FfmpegDecodeMp3_10Min (benchmark::State& state)
    {
        const auto f = tenMinuteMp3();
        // The floats go through standard output to /dev/null. Starting the shell and ffmpeg counts
        // too, which is small beside ten minutes of audio.
        for (auto _ : state)
            shell ("ffmpeg -v error -i '" + f.getFullPathName() + "' -f f32le - > /dev/null");
    }

    // ---- List save -----------------------------------------------------
    std::vector<Clip> cleanClips()
    {
        std::vector<Clip> clips;
        for (int i = 0; i < 500; ++i)
        {
            Clip c;
            c.id = "c" + juce::String (i);
            c.name = "Clip number " + juce::String (i);
            c.sampleRate = 8000;
            c.audio = std::make_shared<juce::AudioBuffer<float>> (1, 64);
            // JUCE does not clear a new buffer, so this gives the samples defined values.
            c.audio->clear();
            c.fileTags = { { "Title", "Something" }, { "Artist", "Someone" } };
            clips.push_back (std::move (c));
        }
        return clips;
    }

    // Reference: the same text through JSON objects and juce::JSON, without the file system.
    void BM_ListTextThroughJuceJson500 (benchmark::State& state)
    {
        const auto clips = cleanClips();
        for (auto _ : state)
        {
            // The object tree is rebuilt on every pass, so both building it and turning it into
            // text are measured.
            juce::Array<juce::var> entries;
            for (auto& c : clips)
                entries.add (MainHelpers::clipEntryToVar (c));
            benchmark::DoNotOptimize (juce::JSON::toString (juce::var (entries), false, 15));
        }
    }

    void BM_SaveClipList500Clean (benchmark::State& state)
    {
        const auto folder = benchFolder().getChildFile ("data");
        folder.createDirectory();
        // Points the data folder at the scratch folder. This has to come before the first save,
        // which would otherwise write to another place.
        DataFolders::setDataFolderOverride (folder);
        std::vector<Clip> clips;
        for (int i = 0; i < 500; ++i)
        {
            Clip c;
            c.id = "c" + juce::String (i);
            c.name = "Clip number " + juce::String (i);
            c.sampleRate = 8000;
            c.audio = std::make_shared<juce::AudioBuffer<float>> (1, 64);
            c.audio->clear();
            c.fileTags = { { "Title", "Something" }, { "Artist", "Someone" } };
            clips.push_back (std::move (c));
        }
        ClipListFile::save (clips);   // writes the WAVs once; later saves only the list
        for (auto _ : state)
            benchmark::DoNotOptimize (ClipListFile::save (clips));
        // Passing an empty File takes the scratch folder out of the override again, so benchmarks
        // that run later do not inherit it.
        DataFolders::setDataFolderOverride ({});
    }
}

// Each pair is source rate and target rate: a small step up, then a halving. The libsamplerate
// reference has the same pairs, so the rows compare directly.
BENCHMARK (BM_ResampleSinc)->Args ({ 44100, 48000 })->Args ({ 96000, 48000 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibsamplerateBest)->Args ({ 44100, 48000 })->Args ({ 96000, 48000 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadTagsFromFile)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TagLibFileRef)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReadTagsHostileBuffer)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadTagsBigCover)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TagLibBigCover)->Unit (benchmark::kMicrosecond);
// A fixed, small count, because every pass writes about 230 MB to disk.
BENCHMARK (BM_WriteClipWav10Min)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_WriteClipWavInteger10Min)->Arg (16)->Arg (24)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_JuceTruncatingWavInteger10Min)->Arg (16)->Arg (24)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_PlainWriteAndFsync10Min)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ReadAllSamplesMp3_10Min)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_FfmpegDecodeMp3_10Min)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_SaveClipList500Clean)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ListTextThroughJuceJson500)->Unit (benchmark::kMillisecond);

ORVEX_BENCH_MAIN()
