// Sound import and the clip readings' texts and batches, through the main
// component, with sox, ffmpeg, soxi and jq as witnesses.

#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "browser/BrowserTestSupport.h"
#include "browser/FetchTestSupport.h"
#include "clips/AnalysisTexts.h"
#include "clips/ClipList.h"
#include "clips/MetadataLines.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/WriteWatch.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace
{
    // The wait may use whatever is left of the test's own time limit. The result says whether the
    // condition came true, so callers wrap it in an assertion.
    bool pumpUntil (const std::function<bool()>& condition) { return browsertest::pumpUntil (condition, testlimit::remainingMs()); }

    // The "@" in the arguments stands for the quoted output path: what comes before it sets the
    // output format, and what follows is the effect chain. A failed sox run is recorded as a test
    // failure, but the file is returned all the same and the test goes on.
    juce::File makeSound (const juce::File& file, const juce::String& soxArgs)
    {
        int code = 1;
        TestTools::shell ("sox -n " + soxArgs.replace ("@", TestTools::quoted (file)), &code);
        EXPECT_EQ (code, 0) << soxArgs;
        return file;
    }
}

// Each row gives the old key, new key, old tempo, new tempo and the expected sentence, with an
// empty key or a tempo of 0 for "none". The rows pin the edges too. A new tempo of 250 reads as
// none found, and an old one of 35 as if there had been none. 119.96 and 120.1 both show as 120,
// while 119.5 keeps its decimal. From 100 to 100.1 is nothing new, but from 90 to 91 is a change.
TEST (ClipReadingTexts, DescribeAnalysis)
{
    const std::tuple<const char*, const char*, double, double, const char*> cases[] = {
        { "Am", "C", 0, 0, "Key changed from Am to C, its relative major. No tempo found" },
        { "C", "Cm", 0, 0, "Key changed from C to Cm, its parallel minor. No tempo found" },
        { "C", "Am", 0, 0, "Key changed from C to Am, its relative minor. No tempo found" },
        { "C", "G", 0, 0, "Key changed from C to G. No tempo found" },
        { "", "", 90, 180, "No key found. Tempo changed from 90 to 180 BPM, double the earlier tempo" },
        { "", "", 120, 60, "No key found. Tempo changed from 120 to 60 BPM, half the earlier tempo" },
        { "", "", 0, 119.96, "No key found. New tempo 120 BPM" },
        { "", "", 0, 119.5, "No key found. New tempo 119.5 BPM" },
        { "", "", 0, 250, "No tempo or key found" },
        { "", "D", 35, 120.1, "New key D. New tempo 120 BPM" },
        { "Eb", "", 128, 0, "No key found. Cleared Eb. No tempo found. Cleared 128 BPM" },
        { "F#m", "F#m", 100, 100.1, "F#m at 100 BPM. Nothing new" },
        { "F#m", "F#m", 0, 0, "Key stayed F#m. No tempo found" },
        { "", "", 100, 100, "100 BPM. No key found" },
        { "Bb", "Bb", 90, 91, "Key stayed Bb. Tempo changed from 90 to 91 BPM" },
    };
    for (const auto& [oldKey, newKey, oldTempo, newTempo, text] : cases)
        EXPECT_EQ (MainComponent::describeAnalysis (oldKey, newKey, oldTempo, newTempo), text) << oldKey << ">" << newKey << " " << oldTempo << ">" << newTempo;

    // keyPitchClass reports the mode through this flag and the pitch class as its result. Spaces
    // around the name are ignored, D flat is 1 counted from C, and -1 means the text names no key
    // it knows.
    bool minor = false;
    EXPECT_EQ (MainHelpers::keyPitchClass (" Dbm ", minor), 1);
    EXPECT_TRUE (minor);
    EXPECT_EQ (MainHelpers::keyPitchClass ("m", minor), -1);
    EXPECT_EQ (MainHelpers::keyPitchClass ("H", minor), -1);
    EXPECT_EQ (MainHelpers::keyRelation ("Gm", "G"), "its parallel major");
    EXPECT_EQ (MainHelpers::keyRelation ("x", "Am"), "");
}

// Members are built in order and destroyed in reverse, so both folders exist before the component
// starts and outlast it. Keep main last.
class AudioImport : public ::testing::Test
{
protected:
    TempFolder data { true };
    TempFolder media;
    std::unique_ptr<MainComponent> main = std::make_unique<MainComponent>();

    // Parses the list from disk again, so a check on it covers what was saved and not only what
    // the component holds in memory.
    juce::var storedList() const { return juce::JSON::parse (ClipListFile::listFile().loadFileAsString()); }
};

// Goes through the outcomes an import can have: new, already listed, not a sound, missing, a
// folder, and nothing at all. Each call builds on the list the earlier ones left, so the order of
// the calls matters.
TEST_F (AudioImport, CountsNamesAndQuality)
{
    const auto loop = makeSound (media / "my_loop_01.wav", "-r 48000 -b 24 -c 2 @ synth 2 sine 440");
    const auto other = makeSound (media / "other.wav", "-r 44100 -b 16 -c 1 @ synth 1 sine 300");
    const auto text = media / "notes.wav";
    text.replaceWithText ("not a sound at all");

    main->importFiles ({ loop });
    EXPECT_EQ (main->getLastStatusText(), "Imported 1 sound");
    ASSERT_EQ (main->clips.size(), 1u);
    const auto& c = main->clips[0];
    // The id follows from the full path alone, which lets the MP3 test further down work out a
    // clip's id and find its row.
    EXPECT_EQ (c.id, "import-" + ClipRules::stringHashText (loop.getFullPathName()));
    EXPECT_EQ (c.name, "my loop 01");
    EXPECT_EQ (c.description, "my loop 01");
    EXPECT_EQ (c.quality, "WAV 24-bit 48kHz");
    EXPECT_EQ (c.bitDepth, 24);
    EXPECT_EQ (c.channels, 2);
    // Two seconds at 48000 Hz make 96000 samples, counted per channel and not across both.
    EXPECT_EQ (c.numSamples(), 96000);
    EXPECT_EQ (c.kind, "short");

    // One new file, one known file and one that can't be read, in one call: the new one is still
    // added and the other two only add to the message. It becomes row 1, after the loop from the
    // first import.
    main->importFiles ({ other, loop, text });
    EXPECT_EQ (main->getLastStatusText(), "Imported 1 sound. 1 was already in the list. notes.wav is not a sound file.");
    EXPECT_EQ (main->clips.size(), 2u);
    EXPECT_EQ (main->selectedClipId, main->clips[1].id) << "the first new row is shown";
    EXPECT_EQ (storedList()["clips"].size(), 2);

    // With nothing new to show, the selection goes to the first sound named in the call, here the
    // loop in row 0, although row 1 was selected before.
    main->importFiles ({ loop, other });
    EXPECT_EQ (main->getLastStatusText(), "Those sounds are already in the list");
    EXPECT_EQ (main->selectedClipId, main->clips[0].id);
    main->importFiles ({ text, media / "missing.wav", media.folder });
    EXPECT_EQ (main->getLastStatusText(), "notes.wav is not a sound file. missing.wav was not found. "
                                          + media.folder.getFileName() + " is a folder.");
    main->importFiles ({});
    EXPECT_EQ (main->clips.size(), 2u);
}

// The sound files the README names as importable come in through File >
// Import (the desktop's chooser lists them) and by a drop on the window; an
// MP4 or WebM file that holds sound only is taken for a video and refused,
// as the README says.
TEST_F (AudioImport, TheFilesTheReadmeNamesImportByTheChooserAndByADrop)
{
    // The ffmpeg field holds the codec and container options, and imports says whether a clip is
    // expected or a refusal.
    struct Case { const char* name; const char* ffmpeg; bool imports; };
    const Case cases[] = {
        { "tone.m4a", "-c:a aac -f mp4", true },
        { "tone.aac", "-c:a aac -f adts", true },
        { "tone.weba", "-c:a libopus -f webm", true },
        { "tone.mka", "-c:a libvorbis -f matroska", true },
        { "sound only.mp4", "-c:a aac -f mp4", false },
        { "sound only.webm", "-c:a libopus -f webm", false },
    };
    // The desktop's chooser: it answers with the file the test names.
    fetchtest::ToolFolder tools;
    fetchtest::EnvOverride desktop ("XDG_CURRENT_DESKTOP", "GNOME");
    const auto chosen = media / "chosen.txt";
    const auto shown = media / "chooser.args";
    tools.script ("zenity", "printf '%s\\n' \"$@\" > '" + shown.getFullPathName() + "'\ncat '" + chosen.getFullPathName() + "'");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const bool dropped : { false, true })
        {
            // The dropped and the chosen file share a name but sit in different folders. With one
            // path for both, the second import would meet a sound already in the list and the clip
            // count would not rise.
            const auto file = (media / (dropped ? "dropped" : "chosen")).getChildFile (c.name);
            file.getParentDirectory().createDirectory();
            int code = 1;
            TestTools::shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 " + juce::String (c.ffmpeg)
                                  + " " + TestTools::quoted (file), &code);
            ASSERT_EQ (code, 0);
            const auto before = main->clips.size();
            // The refusal names only the file, so both routes produce the same text. Without this
            // reset, the wait for the dropped file could be satisfied by the message left from the
            // chosen one.
            main->setStatus ("-");
            if (dropped)
            {
                EXPECT_TRUE (main->isInterestedInFileDrag (juce::StringArray (file.getFullPathName())));
                main->filesDropped (juce::StringArray (file.getFullPathName()), 10, 10);
            }
            else
            {
                chosen.replaceWithText (file.getFullPathName() + "\n");
                main->importAudio();
            }
            const juce::String refusal = "Could not read that video: " + file.getFileName();
            // The result may arrive after the call has returned, so the test waits for the sign
            // that fits the case: a longer list for an import, the exact message for a refusal.
            ASSERT_TRUE (pumpUntil ([&] { return c.imports ? main->clips.size() > before : main->getLastStatusText() == refusal; }))
                << (dropped ? "dropped: " : "chosen: ") << main->getLastStatusText();
            // The wait accepts any growth and, for a refusal, looks only at the text. This check
            // makes it exactly one new clip or none.
            EXPECT_EQ (main->clips.size(), before + (c.imports ? 1 : 0));
            if (c.imports)
                EXPECT_EQ (main->clips.back().name, file.getFileNameWithoutExtension());
        }
    }
    // The chooser lists them all.
    const auto filter = juce::StringArray::fromLines (shown.loadFileAsString()).joinIntoString ("\n")
                            .fromFirstOccurrenceOf ("--file-filter=", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // The filter is split at spaces and compared token by token, so a pattern has to stand there
    // whole and not just as part of a longer one.
    for (const auto* pattern : { "*.m4a", "*.aac", "*.weba", "*.mka", "*.mp4", "*.webm" })
        EXPECT_TRUE (juce::StringArray::fromTokens (filter, " ", {}).contains (pattern)) << pattern << " in " << filter;
}

TEST_F (AudioImport, FifoIsUnreadableWithoutBlocking)
{
    const auto fifo = media / "pipe.wav";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // An import that waited for a writer would wait for ever: at the test's
    // limit a writer comes and lets it go, and the test fails.
    std::atomic<bool> returned { false };
    // This thread is the way out of a hang. It polls until the import has returned or the time is
    // up, and opens the pipe only in the second case.
    std::thread writer ([&]
    {
        while (! returned && testlimit::remainingMs() > 0)
            juce::Thread::sleep (10);
        // A non-blocking open for writing succeeds on a pipe only while some reader has it open,
        // and otherwise returns -1. Opening and closing it releases a reader stuck in its own
        // open.
        if (! returned)
            if (const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
    });
    main->importFiles ({ fifo });
    // Has to be set before the join, or the thread would keep polling until the time limit and the
    // check below would fail.
    returned = true;
    writer.join();
    EXPECT_GT (testlimit::remainingMs(), 0) << "the import waited for the pipe's writer";
    EXPECT_EQ (main->getLastStatusText(), "pipe.wav is not a regular file.");
}

// ffmpeg's own decoding is the measure for the length, and ffprobe's for the tags. The 3.3 second
// tone is about 145530 samples long at 44100 Hz; an import that kept the encoder's delay and
// padding would come out longer.
TEST_F (AudioImport, Mp3LengthAndTagsMatchOutsideReaders)
{
    const auto mp3 = media / "tagged.mp3";
    int code = 1;
    TestTools::shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=500:sample_rate=44100:duration=3.3' "
                      "-c:a libmp3lame -b:a 160k -metadata artist='Nina Ray' -metadata title='Slow Dawn' "
                      + TestTools::quoted (mp3), &code);
    ASSERT_EQ (code, 0);
    const auto raw = media / "decoded.raw";
    TestTools::shell ("ffmpeg -nostdin -loglevel error -y -i " + TestTools::quoted (mp3) + " -f f32le -ac 1 " + TestTools::quoted (raw));
    // The raw file holds mono 32-bit floats with no header, so its size divided by 4 is the sample
    // count.
    const auto gapless = (int) (raw.getSize() / 4);
    // Guards against a failed decode, whose missing or empty file would make the expected length
    // 0.
    ASSERT_GT (gapless, 100000);

    main->importFiles ({ mp3 });
    ASSERT_EQ (main->clips.size(), 1u);
    const auto& c = main->clips[0];
    EXPECT_EQ (c.numSamples(), gapless);
    juce::StringArray lines;
    for (const auto& t : c.fileTags)
        lines.add (t.label + ": " + t.value);
    // ffprobe prints bare values, one per line, without their names. So the check looks for each
    // value anywhere among the clip's tag lines and doesn't depend on the labels.
    const auto probe = TestTools::shell ("ffprobe -v error -show_entries format_tags=artist,title -of default=nw=1:nk=1 "
                                         + TestTools::quoted (mp3));
    for (const auto& value : juce::StringArray::fromLines (probe.trim()))
        EXPECT_TRUE (lines.joinIntoString ("\n").contains (value)) << value << " not in " << lines.joinIntoString ("|");
}

TEST_F (AudioImport, RefusedFilesAreNamedWithTheirReason)
{
    // A real WAV of 3.1 hours (a sparse file: its silence takes no disk)
    // is refused before anything is decoded, naming the limit.
    const auto longWav = media / "long.wav";
    {
        // 3.1 hours are 11160 seconds, or 535680000 frames at 48000 Hz, and 1071360000 bytes at
        // two bytes a frame. That still fits the signed 32-bit writes below.
        const juce::uint32 frames = (juce::uint32) (3.1 * 3600 * 48000), dataBytes = frames * 2;
        juce::MemoryOutputStream h;
        // A plain 44-byte header for 16-bit mono PCM at 48000 Hz. The RIFF size counts what
        // follows its own field: the other 36 header bytes plus the data.
        h.write ("RIFF", 4); h.writeInt ((int) (36 + dataBytes)); h.write ("WAVEfmt ", 8); h.writeInt (16);
        h.writeShort (1); h.writeShort (1); h.writeInt (48000); h.writeInt (96000); h.writeShort (2); h.writeShort (16);
        h.write ("data", 4); h.writeInt ((int) dataBytes);
        ASSERT_TRUE (longWav.replaceWithData (h.getData(), h.getDataSize()));
        // Stretches the file to the length its header claims, 44 bytes plus the data, so the
        // refusal can't come from a header and a file size that disagree. soxi then confirms the
        // duration.
        TestTools::shell ("truncate -s " + juce::String (44 + (juce::int64) dataBytes) + " " + TestTools::quoted (longWav));
        ASSERT_EQ (TestTools::shell ("soxi -D " + TestTools::quoted (longWav)).trim(), "11160.000000");
    }
    const auto text = media / "notes.wav";
    text.replaceWithText ("not a sound at all");
    const auto empty = media / "empty.wav";
    empty.create();
    // Only the header is left of this one; that of the next is cut short.
    const auto tone = makeSound (media / "tone.wav", "-r 44100 -b 16 -c 1 @ synth 0.5 sine 300");
    const auto headerOnly = media / "header.wav";
    const auto cutHeader = media / "cut.wav";
    {
        juce::MemoryBlock bytes;
        tone.loadFileAsData (bytes);
        // The first 44 bytes are the complete header, which still announces half a second of data
        // that is no longer there. Cutting at 30 ends inside the format chunk, whose 16 bytes
        // start at offset 20.
        headerOnly.replaceWithData (bytes.getData(), 44);
        cutHeader.replaceWithData (bytes.getData(), 30);
    }

    const struct { juce::File file; const char* status; } cases[] = {
        { longWav, "long.wav is longer than the one-hour limit." },
        { text, "notes.wav is not a sound file." },
        { empty, "empty.wav is empty." },
        { headerOnly, "header.wav holds no sound." },
        { cutHeader, "cut.wav is not a sound file." },
    };
    for (const auto& c : cases)
    {
        main->importFiles ({ c.file });
        EXPECT_EQ (main->getLastStatusText(), c.status);
    }
    // Only the first three problems are spelled out and the rest are counted: five files fail
    // here, so the message ends with 2 more. The tone is still imported, and it is the only clip,
    // since none of the single imports above added one.
    main->importFiles ({ tone, longWav, text, empty, headerOnly, cutHeader });
    EXPECT_EQ (main->getLastStatusText(), "Imported 1 sound. long.wav is longer than the one-hour limit. notes.wav is not a sound file. "
                                          "empty.wav is empty. 2 more files could not be read.");
    EXPECT_EQ (main->clips.size(), 1u);
}

TEST_F (AudioImport, Mp3sWithTagsOfAnySizeImportAsFfmpegDecodesThem)
{
    // The encoder delay and padding go whatever the size of the ID3v2 tag
    // before the first frame (a cover picture makes it large), for MPEG-1
    // and MPEG-2 streams alike; a lossy file shows no bit depth, and the
    // Quality column the bit rate of its frames, as mutagen reads it, not
    // of the file with its cover.
    const struct { const char* stream; int tagBytes; } cases[] = {
        { "sample_rate=44100 -ac 2 -b:a 128k", 0 }, { "sample_rate=44100 -ac 2 -b:a 128k", 40 * 1024 },
        { "sample_rate=44100 -ac 2 -b:a 128k", 333 * 1024 }, { "sample_rate=22050 -ac 1 -b:a 48k", 0 },
        { "sample_rate=22050 -ac 1 -b:a 48k", 40 * 1024 }, { "sample_rate=22050 -ac 1 -b:a 48k", 333 * 1024 },
        { "sample_rate=48000 -ac 2 -q:a 6", 0 }, { "sample_rate=48000 -ac 2 -q:a 6", 333 * 1024 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // A fresh number for each case gives every file its own path and so its own clip id. The
        // tag sizes would otherwise be tested on a sound already in the list.
        const auto mp3 = media / ("t" + juce::String (n++) + ".mp3");
        SCOPED_TRACE (juce::String (c.stream) + " tag " + juce::String (c.tagBytes));
        const juce::String stream (c.stream);
        int code = 1;
        // The text up to the first space, such as "sample_rate=44100", belongs to the tone source,
        // and the rest are encoder options. ID3v2 version 0 makes ffmpeg write no such tag, so the
        // step below alone decides its size.
        TestTools::shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=500:duration=2.2:"
                          + stream.upToFirstOccurrenceOf (" ", false, false) + "' " + stream.fromFirstOccurrenceOf (" ", false, false)
                          + " -c:a libmp3lame -id3v2_version 0 " + TestTools::quoted (mp3), &code);
        ASSERT_EQ (code, 0);
        if (c.tagBytes > 0)
        {
            // The cover is filler of the wanted size and not a real picture. Padding is turned off
            // so that the tag is only slightly larger than the cover itself. The look at the first
            // three bytes afterwards proves the tag was written at the front of the file.
            TestTools::run ({ "/usr/bin/python3", "-c",
                              "import sys\nfrom mutagen.id3 import ID3, APIC\nt = ID3()\n"
                              "t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='cover', data=b'\\xff' * int(sys.argv[2])))\n"
                              "t.save(sys.argv[1], padding=lambda info: 0)",
                              mp3.getFullPathName(), juce::String (c.tagBytes) });
            juce::MemoryBlock head;
            mp3.loadFileAsData (head);
            ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (head.getData()), 3), "ID3");
        }
        const auto raw = media / "decoded.raw";
        TestTools::shell ("ffmpeg -nostdin -loglevel error -y -i " + TestTools::quoted (mp3) + " -f f32le " + TestTools::quoted (raw));
        juce::MemoryBlock decoded;
        raw.loadFileAsData (decoded);

        main->importFiles ({ mp3 });
        const int row = main->clipIndexById ("import-" + ClipRules::stringHashText (mp3.getFullPathName()));
        ASSERT_GE (row, 0);
        // This pointer is good only until the next import, which may move the clips when the list
        // grows.
        const auto* clip = &main->clips[(size_t) row];
        const int channels = clip->audio->getNumChannels();
        // Has to be an assertion that stops the test: the loop below indexes ffmpeg's samples by
        // the clip's length and would read past their end if the two differed. ffmpeg writes the
        // channels interleaved, so in stereo, frame 10 of the second channel is value 21.
        ASSERT_EQ ((size_t) clip->numSamples() * (size_t) channels * 4, decoded.getSize());
        const auto* expected = static_cast<const float*> (decoded.getData());
        float worst = 0;
        for (int i = 0; i < clip->numSamples(); ++i)
            for (int ch = 0; ch < channels; ++ch)
                worst = std::max (worst, std::abs (clip->audio->getSample (ch, i) - expected[(size_t) i * (size_t) channels + (size_t) ch]));
        EXPECT_LT (worst, 2e-6f) << "the same samples, to the float rounding of another decoder";
        EXPECT_EQ (clip->bitDepth, 0);
        EXPECT_EQ (MainHelpers::clipBitText (*clip), "");
        // mutagen gives bits per second, so dividing by 1000 yields the unit the Quality column
        // shows.
        const auto kbps = TestTools::run ({ "/usr/bin/python3", "-c",
                                            "import sys\nfrom mutagen.mp3 import MP3\nprint(MP3(sys.argv[1]).info.bitrate / 1000)",
                                            mp3.getFullPathName() }).trim().getDoubleValue();
        ASSERT_GT (kbps, 0.0);
        const auto shown = clip->quality.fromFirstOccurrenceOf ("MP3 ", false, false).upToFirstOccurrenceOf ("k ", false, false);
        // Two percent leaves room for rounding and for variable rates: at 128k the shown figure
        // may be off by 2.56.
        EXPECT_NEAR (shown.getDoubleValue(), kbps, 0.02 * kbps) << clip->quality;
        EXPECT_EQ (clip->quality, "MP3 " + shown + "k " + rateLabel (clip->sampleRate));
        if (stream.contains ("-b:a"))
            EXPECT_EQ (shown + "k", stream.fromLastOccurrenceOf (" ", false, false)) << "a constant bit rate shows as made";
    }

    const auto ogg = media / "tone.ogg";
    TestTools::shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=500:duration=1' -c:a libvorbis "
                      + TestTools::quoted (ogg));
    main->importFiles ({ ogg });
    // If the import had failed, the last clip would still be an MP3 from the loop, and the checks
    // below would say nothing about the Ogg file.
    ASSERT_EQ (main->clips.back().name, "tone");
    EXPECT_EQ (MainHelpers::clipBitText (main->clips.back()), "");
    for (const auto& t : main->clips.back().fileTags)
        EXPECT_NE (t.label, "Bit") << t.value;
}

// Each click is a 0.02 second tone followed by 0.48 seconds of silence. Repeating it 39 times
// makes 40 clicks in 20 seconds. The reading that follows the import is checked first in memory
// and then in the file, and after that the same clip is read again while it changes.
TEST_F (AudioImport, ClickTrackReadingIsSavedAndReCropDuringABatchIsReported)
{
    // Clicks every half second: 120 BPM.
    const auto clicks = makeSound (media / "clicks.wav", "-r 44100 -c 1 -b 16 @ synth 0.02 sine 1500 pad 0 0.48 repeat 39");
    main->importFiles ({ clicks });
    ASSERT_EQ (main->clips.size(), 1u);
    ASSERT_TRUE (pumpUntil ([&] { return main->clips[0].analysisDetailed; }));
    EXPECT_NEAR (main->clips[0].bpm, 120.0, 0.01);
    const auto list = ClipListFile::listFile();
    EXPECT_EQ (TestTools::shell ("jq -c '[.clips[0].bpm, .clips[0].analysisDetailed]' " + TestTools::quoted (list)).trim(), "[120,true]");

    main->analyzeClips ({ main->clips[0].id });
    EXPECT_EQ (main->getLastStatusText(), "Analyzing clicks");
    // Moves the crop after the reading was asked for and before the test lets any messages run.
    // The reading then comes back for a region the clip no longer has, and the note says so in
    // place of a tempo.
    main->clips[0].cropStart = 1000;
    // The note reaches the status line once the work bar has had its minimum time.
    const auto shownNote = [&]
    {
        EXPECT_TRUE (pumpUntil ([&] { return main->analysisBatch.left == 0 && main->analysisBatch.note.isEmpty(); }));
        return main->getLastStatusText();
    };
    EXPECT_EQ (shownNote(), "The clip changed before the reading finished");

    // An unknown id beside a real one is passed over, and the clip is read with its new crop. When
    // only unknown ids are given, there is nothing to start.
    main->analyzeClips ({ main->clips[0].id, "no-such-id" });
    const auto note = shownNote();
    EXPECT_TRUE (note.contains ("120 BPM")) << note;
    EXPECT_FALSE (note.contains ("changed before")) << note;
    main->analyzeClips ({ "no-such-id" });
    EXPECT_EQ (main->getLastStatusText(), "Nothing to analyze");
}

// Readings that finish close together share one save of the clip list.
class ReadingSaves : public ::testing::Test
{
protected:
    // There is no component member here, unlike in the fixture above: the tests start and close
    // several components in turn over the same stored data.
    TempFolder data { true };

    // A stored list of clips that were never read thoroughly: each start reads them.
    static void seedUnread (int count)
    {
        // The seeder closes at the end of this function, so the next component starts from the
        // stored list. A failed assertion in here leaves only this function, so the calling test
        // goes on.
        auto seeder = std::make_unique<MainComponent>();
        for (int i = 0; i < count; ++i)
        {
            Clip c;
            c.id = "unread-" + juce::String (i);
            c.name = "Tone " + juce::String (i + 1);
            c.sampleRate = 48000;
            c.channels = 1;
            c.status = "ready";
            // 12000 samples at 48000 Hz are a quarter of a second, which keeps many readings
            // quick. The pitch steps through nine multiples of about 153 Hz and then starts over.
            c.audio = std::make_shared<juce::AudioBuffer<float>> (1, 12000);
            for (int s = 0; s < 12000; ++s)
                c.audio->setSample (0, s, 0.3f * std::sin ((float) s * 0.02f * (float) (1 + i % 9)));
            seeder->insertClip ((int) seeder->clips.size(), c);
        }
        ASSERT_TRUE (seeder->saveClipList());
    }

    // Gives the ids as compact JSON in list order, so tests can compare the whole text. An entry
    // without the field counts as unread, just like one set to false.
    static juce::String unreadInList()
    {
        return TestTools::shell ("jq -c '[.clips[] | select(.analysisDetailed != true) | .id]' "
                                 + TestTools::quoted (ClipListFile::listFile())).trim();
    }

    // A job that holds the one-thread analysis pool until released or told to stop.
    static BackgroundWork::FnJob* blocker (std::shared_ptr<std::atomic<bool>> release)
    {
        // The job holds its own share of the flag, so the flag lives as long as the job does, even
        // after the test has let go of it. The shouldExit check lets the pool stop the job at a
        // close although nobody released it.
        return new BackgroundWork::FnJob ([release]
        {
            auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            while (! release->load() && ! job->shouldExit())
                juce::Thread::sleep (5);
        });
    }
};

TEST_F (ReadingSaves, AStartsReadingsShareFewSavesAndAllAreStored)
{
    constexpr int count = 40;
    seedUnread (count);
    ASSERT_EQ (TestTools::shell ("jq '[.clips[] | select(.analysisDetailed != true)] | length' "
                                 + TestTools::quoted (ClipListFile::listFile())).trim(), juce::String (count));

    // Watching starts only after the seeding, so the seeder's own writes are not counted.
    WriteWatch watch (data.folder);
    auto main = std::make_unique<MainComponent>();
    ASSERT_EQ (main->clips.size(), (size_t) count);
    // All three conditions are needed: with no reading out, a save may still be due, and before
    // the first reading has been queued both counters could look idle.
    ASSERT_TRUE (pumpUntil ([&]
    {
        return main->analysisReadingsOut == 0 && ! main->analysisSavePending
            && std::all_of (main->clips.begin(), main->clips.end(), [] (const Clip& c) { return c.analysisDetailed; });
    }));
    // The readings' gathered saves (the load writes back no unchanged
    // list): one per reading before.
    const int writes = watch.count ("clip-list.json");
    // For 40 clips this allows from 1 to 8 writes. The upper limit leaves room for slow machines,
    // where readings finish too far apart to share one save.
    EXPECT_GE (writes, 1);
    EXPECT_LE (writes, count / 5);
    EXPECT_EQ (unreadInList(), "[]");
    EXPECT_EQ (TestTools::shell ("jq '.clips | length' " + TestTools::quoted (ClipListFile::listFile())).trim(),
               juce::String (count));
}

// Steers three readings through a pool with one thread by putting blocking jobs between them, so
// the test decides which results exist at each check.
TEST_F (ReadingSaves, AResultWaitsForTheOthersAtMostBrieflyAndACloseKeepsIt)
{
    seedUnread (3);
    auto main = std::make_unique<MainComponent>();
    // Lets the readings that the start itself queued finish and be saved first. Otherwise they
    // could mix with those queued by hand and upset the counts below.
    ASSERT_TRUE (pumpUntil ([&] { return main->analysisReadingsOut == 0 && ! main->analysisSavePending; }));
    ASSERT_EQ (unreadInList(), "[]");

    // Reading 0 finishes while reading 1 waits behind a held pool; reading 2
    // finishes only during the close.
    for (auto& c : main->clips)
        c.analysisDetailed = false;
    ASSERT_TRUE (main->saveClipList());
    auto release = std::make_shared<std::atomic<bool>> (false);
    auto hold = std::make_shared<std::atomic<bool>> (false);
    // The queue order is the heart of the test: reading 0, the first blocker, reading 1, the
    // second blocker, reading 2. With one thread, nothing behind a blocker can run until that
    // blocker ends.
    main->queueDetailedAnalysis (main->clips[0], 0);
    main->analysisPool.addJob (blocker (release), true);
    main->queueDetailedAnalysis (main->clips[1], 0);
    main->analysisPool.addJob (blocker (hold), true);
    main->queueDetailedAnalysis (main->clips[2], 0);

    ASSERT_TRUE (pumpUntil ([&] { return main->clips[0].analysisDetailed; }));
    // The result is already in memory but the file still lists all three as unread, which shows
    // that the save is held back and not made with each reading.
    EXPECT_TRUE (main->analysisSavePending);
    EXPECT_EQ (unreadInList(), R"(["unread-0","unread-1","unread-2"])");
    // Within about a second the result is stored though others are still out.
    ASSERT_TRUE (browsertest::pumpUntil ([&] { return unreadInList() == R"(["unread-1","unread-2"])"; }, testlimit::remainingMs()));
    EXPECT_FALSE (main->analysisSavePending);
    // Readings 1 and 2 are still out, so the save was made without waiting for the count to reach
    // zero.
    EXPECT_EQ (main->analysisReadingsOut, 2);

    // Frees only the first blocker. The second then takes the thread as soon as reading 1 is done,
    // and its flag is never set, so only the close can end it and reading 2 gets no chance to run
    // before that.
    release->store (true);
    ASSERT_TRUE (pumpUntil ([&] { return main->clips[1].analysisDetailed; }));
    EXPECT_TRUE (main->analysisSavePending);
    main.reset();   // reading 2 is dropped; reading 1's result is saved by the close
    EXPECT_EQ (unreadInList(), R"(["unread-2"])");
}
