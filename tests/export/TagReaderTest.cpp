/*
 * Checks the lines read from audio file tags against fixed expectations and against what TagLib,
 * ffprobe and mutagen read from the same files. Fixtures come from ffmpeg and mutagen, or are put
 * together byte by byte with small builders: text goes into a frame, frames into a tag, and audio
 * or an ID3v1 block is appended. The result is read by path, from memory, through a stream or from
 * decoder pairs, and then flattened to a map or one string for comparison. Later tests damage the
 * input to pin down the limits on line count, value length and declared sizes. The encoder tests
 * need ffmpeg, ffprobe and a Python 3 with mutagen on the machine.
 */
#include "export/TagReader.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

using namespace TestTools;

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // Keeps the first line of a label, because emplace leaves an existing entry alone. Repeated
    // labels are therefore invisible in the map, and a test about duplicates has to look at the
    // lines themselves.
    std::map<juce::String, juce::String> firstByLabel (const FileTagList& lines)
    {
        std::map<juce::String, juce::String> m;
        for (auto& l : lines)
            m.emplace (l.label, l.value);
        return m;
    }

    // Flattens the lines to "label=value" joined by "|", in the order they came. Comparing this
    // string checks order, duplicates and unwanted extra lines in one go, and an empty list gives
    // "".
    juce::String labels (const FileTagList& lines)
    {
        juce::StringArray s;
        for (auto& l : lines)
            s.add (l.label + "=" + l.value);
        return s.joinIntoString ("|");
    }

    // Both overloads copy raw bytes, embedded nulls included, so a caller with nulls in a literal
    // must build the std::string with an explicit length.
    void append (Bytes& b, const std::string& s) { b.insert (b.end(), s.begin(), s.end()); }
    void append (Bytes& b, const Bytes& s) { b.insert (b.end(), s.begin(), s.end()); }

    // ID3v2 sizes carry seven bits per byte so that a size never looks like an MPEG sync. 300
    // becomes 0, 0, 2, 44, since 2 * 128 + 44 = 300. Values of 2^28 and above lose their top bits.
    Bytes syncsafe (size_t v) { return { (juce::uint8) ((v >> 21) & 0x7F), (juce::uint8) ((v >> 14) & 0x7F), (juce::uint8) ((v >> 7) & 0x7F), (juce::uint8) (v & 0x7F) }; }
    // Plain big-endian with all eight bits of each byte in use: 300 becomes 0, 0, 1, 44. ID3v2.3
    // frame sizes take this form.
    Bytes be32 (size_t v) { return { (juce::uint8) (v >> 24), (juce::uint8) (v >> 16), (juce::uint8) (v >> 8), (juce::uint8) v }; }

    // One ID3v2 frame for version 2, 3 or 4.
    Bytes frame (int version, const std::string& id, const Bytes& content, juce::uint8 flags2 = 0)
    {
        Bytes f;
        append (f, id);
        // Version 2 frames have a three-byte size and no flag bytes, giving a six-byte header.
        // Versions 3 and 4 use ten bytes.
        if (version == 2)
            f.insert (f.end(), { (juce::uint8) (content.size() >> 16), (juce::uint8) (content.size() >> 8), (juce::uint8) content.size() });
        else
        {
            // The two forms agree up to 127 and differ from 128 on, so a frame with longer content
            // must be built with the version its tag declares.
            append (f, version == 4 ? syncsafe (content.size()) : be32 (content.size()));
            // The first flag byte stays zero. The second holds the format flags, which in version
            // 4 include unsynchronisation (0x02) and the data-length indicator (0x01).
            f.insert (f.end(), { 0, flags2 });
        }
        append (f, content);
        return f;
    }

    // Puts the encoding byte before the content: 0 is Latin-1, 1 is UTF-16 with a byte-order mark,
    // 2 is big-endian UTF-16 without one and 3 is UTF-8. The string must already be in that
    // encoding, as nothing is converted here.
    Bytes text (juce::uint8 encoding, const std::string& s)
    {
        Bytes b { encoding };
        append (b, s);
        return b;
    }

    // Writes the ten-byte header in front of the frames. The size counts the frames without the
    // header itself, and flag 0x80 says the whole tag is unsynchronised, which the caller must
    // have done to the bytes beforehand.
    Bytes tag (int version, const Bytes& frames, juce::uint8 flags = 0)
    {
        Bytes t { 'I', 'D', '3', (juce::uint8) version, 0, flags };
        append (t, syncsafe (frames.size()));
        append (t, frames);
        return t;
    }

    // A short silent MPEG-1 Layer III stream so witnesses accept the file.
    Bytes mpegFrames (int count)
    {
        Bytes b;
        for (int i = 0; i < count; ++i)
        {
            // An unpadded Layer III frame at 128 kbit/s and 44.1 kHz takes 144 * 128000 / 44100 =
            // 417 whole bytes. The next header must start exactly there, or a decoder loses sync.
            Bytes f (417, 0);
            f[0] = 0xFF; f[1] = 0xFB; f[2] = 0x90; f[3] = 0x64;
            append (b, f);
        }
        return b;
    }

    // Builds the fixed 128-byte block that ends an MP3 file: title at byte 3, artist at 33,
    // comment at 97, genre at 127. Title and artist must be at most 30 characters, because a
    // longer one would run into the field after it.
    Bytes id3v1 (const std::string& title, const std::string& artist, juce::uint8 track, juce::uint8 genre)
    {
        Bytes b (128, 0);
        b[0] = 'T'; b[1] = 'A'; b[2] = 'G';
        std::copy (title.begin(), title.end(), b.begin() + 3);
        std::copy (artist.begin(), artist.end(), b.begin() + 33);
        std::string comment = "A comment that is far too long for its field";
        // Only 30 characters fit, so the comment reads "A comment that is far too long" when no
        // track is set.
        std::copy (comment.begin(), comment.begin() + 30, b.begin() + 97);
        // ID3v1.1 marks a track number with a zero at byte 125 and the number at 126. These are
        // the last two comment bytes, so a track shortens the comment to 28 characters. Track 0
        // means none and leaves the comment whole.
        if (track != 0)
        {
            b[125] = 0;
            b[126] = track;
        }
        b[127] = genre;
        return b;
    }

    struct TagLibView
    {
        std::map<juce::String, juce::String> fields;
    };

    // TagLib's view under the labels used here. A file it can't open gives an empty map, and blank
    // text or a year or track of 0 counts as absent, so a witness never demands a field that isn't
    // in the file.
    std::map<juce::String, juce::String> tagLibFields (const juce::File& f)
    {
        std::map<juce::String, juce::String> m;
        TagLib::FileRef ref (f.getFullPathName().toRawUTF8());
        if (ref.isNull() || ref.tag() == nullptr)
            return m;
        auto* t = ref.tag();
        auto put = [&] (const char* label, const TagLib::String& s)
        {
            // toCString (true) asks TagLib for UTF-8, which must be decoded as such here.
            // Otherwise the non-ASCII title of the fixtures would compare unequal.
            const auto v = juce::String::fromUTF8 (s.toCString (true)).trim();
            if (v.isNotEmpty())
                m[label] = v;
        };
        put ("Title", t->title());
        put ("Artist", t->artist());
        put ("Album", t->album());
        put ("Genre", t->genre());
        put ("Comment", t->comment());
        if (t->year() != 0) m["Year"] = juce::String (t->year());
        if (t->track() != 0) m["Track"] = juce::String (t->track());
        return m;
    }

    // Turns ffprobe's format tags into the same labels as TagLib's. Keys are compared in lower
    // case because containers differ in case, and keys without a label are dropped. If both
    // "artist" and "author" appear, the later one stands. Output that is no JSON object gives an
    // empty map.
    std::map<juce::String, juce::String> ffprobeFields (const juce::File& f)
    {
        std::map<juce::String, juce::String> m;
        const auto json = juce::JSON::parse (shell ("ffprobe -v error -show_entries format_tags -of json " + quoted (f)));
        if (auto* o = json["format"]["tags"].getDynamicObject())
            for (auto& p : o->getProperties())
            {
                const auto k = p.name.toString().toLowerCase();
                const char* label = k == "title" ? "Title" : k == "artist" || k == "author" ? "Artist" : k == "album" ? "Album"
                                  : k == "genre" ? "Genre" : k == "comment" ? "Comment" : k == "date" ? "Year" : k == "track" ? "Track" : nullptr;
                if (label != nullptr)
                    m[label] = p.value.toString();
            }
        return m;
    }

    // Keeps each format tag under its own name, with underscores turned into spaces, to stand in
    // for the metadata a decoder hands over. Unlike the mapped view, nothing is filtered, so the
    // reader has to pick out what it wants.
    juce::StringPairArray ffprobePairs (const juce::File& f)
    {
        juce::StringPairArray pairs;
        const auto json = juce::JSON::parse (shell ("ffprobe -v error -show_entries format_tags -of json " + quoted (f)));
        if (auto* o = json["format"]["tags"].getDynamicObject())
            for (auto& p : o->getProperties())
                pairs.set (p.name.toString().replace ("_", " "), p.value.toString());
        return pairs;
    }

    // Replaces whatever is at the path and returns the file, so that writing and reading fit in
    // one expression.
    juce::File writeBytes (const juce::File& f, const Bytes& b)
    {
        f.replaceWithData (b.data(), b.size());
        return f;
    }
}

// Encodes one set of metadata into eight containers and demands that every field the witness sees
// is read with the same value. Fields that only our reader finds are not an error, so the
// comparison runs from the witness to our lines.
TEST (TagReader, AgreesWithTagLibAndFfprobeOnEncoderFixtures)
{
    TempFolder temp;
    const juce::String meta = "-metadata title='Nacht Fahrt – Ü' -metadata artist='The Testers' -metadata album='Fixtures Vol. 2'"
                              " -metadata genre=Rock -metadata date=2019 -metadata track=5 -metadata comment='Made here'"
                              " -metadata author='The Testers'";
    // tagLib picks the witness, with ffprobe taking its place when false. pairs hands the reader
    // ffprobe's fields as decoder metadata.
    struct Fixture { const char* file; const char* options; bool tagLib; bool pairs; };
    const Fixture fixtures[] = {
        { "v23.mp3", "-c:a libmp3lame -id3v2_version 3 -write_id3v1 1", true, false },
        { "v24.mp3", "-c:a libmp3lame -id3v2_version 4", true, false },
        { "t.flac", "", true, false },
        { "t.ogg", "-c:a libvorbis", true, false },
        { "t.opus", "-c:a libopus", true, false },
        { "t.wav", "", false, false },         // TagLib 1.13 shows no INFO title here: ffprobe
        { "t.aiff", "", false, false },        // text chunks: ffprobe is the witness
        { "t.m4a", "-c:a aac", true, true },   // MP4 tags arrive as decoder pairs
    };

    for (auto& fx : fixtures)
    {
        SCOPED_TRACE (fx.file);
        const auto f = temp / fx.file;
        shell ("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 " + meta + " " + fx.options + " " + quoted (f));
        ASSERT_TRUE (f.existsAsFile());

        juce::StringPairArray pairs;
        if (fx.pairs)
            pairs = ffprobePairs (f);
        const auto lines = readTagsFromFile (f, fx.pairs ? &pairs : nullptr, "clip");
        const auto ours = firstByLabel (lines);
        const auto witness = fx.tagLib ? tagLibFields (f) : ffprobeFields (f);
        // Without this check an empty witness would make the loop below run zero times and the
        // test pass without comparing anything.
        ASSERT_FALSE (witness.empty()) << "no witness fields; ours: " << labels (lines);

        for (auto& [label, value] : witness)
        {
            auto it = ours.find (label);
            ASSERT_NE (it, ours.end()) << label.toStdString() << " missing; got " << labels (lines);
            // Compares the leading number only, so "5" and a "5/12" form of the same track count
            // as equal.
            if (label == "Track")
                EXPECT_EQ (it->second.getIntValue(), value.getIntValue());
            else
                EXPECT_EQ (it->second, value) << label;
        }
        // ffmpeg writes the name of its encoder into the files by itself, and that must not turn
        // up as a line.
        for (auto& l : lines)
            EXPECT_NE (l.label, "Encoder");
        // Title leads the list whatever the container's own order. front() is valid here because
        // the witness loop has already found at least one line.
        EXPECT_EQ (lines.front().label, "Title");
    }
}

// Covers frame layouts that an ordinary encoder seldom writes. Every expected value is checked
// against both readers, so a mistake in the hand-made bytes shows up as a TagLib mismatch and not
// as an agreed wrong answer.
TEST (TagReader, HandMadeId3TagsAgreeWithTagLib)
{
    TempFolder temp;
    // The explicit lengths keep the null bytes, which a plain C string would end at. The leading
    // FF FE marks the text as little-endian UTF-16.
    const std::string utf16le = std::string ("\xFF\xFE", 2) + std::string ("O\0p\0u\0s\0", 8);

    // ID3v2.2 with three-character ids and an ID3v1.1 block at the end.
    Bytes v22frames;
    append (v22frames, frame (2, "TT2", text (0, "Two Two")));
    append (v22frames, frame (2, "TP1", text (1, utf16le)));
    append (v22frames, frame (2, "TCO", text (0, "(17)")));
    // A comment frame holds a three-letter language, a description ended by a null, then the text.
    // Here the description is empty, so the null follows "eng" directly.
    append (v22frames, frame (2, "COM", text (0, std::string ("eng\0", 4) + "Old style")));
    Bytes v22 = tag (2, v22frames);
    append (v22, mpegFrames (4));
    // Title, artist, genre and comment of this block all compete with version 2 fields and lose.
    // Only track 5 is new, and that is what the expected list takes from it.
    append (v22, id3v1 ("Ignored Title", "V1 Artist", 5, 13));

    // ID3v2.3 with the whole tag unsynchronised (0xFF 0x00 inside frames).
    Bytes plain;
    append (plain, frame (3, "TIT2", text (0, std::string ("Sync\xFF test", 10))));
    append (plain, frame (3, "TALB", text (0, "Album")));
    Bytes unsynced;
    // Adds a zero after each 0xFF, which flag 0x80 announces. The frame sizes were computed before
    // this, so a reader must remove the zeros first and walk the frames afterwards. The first
    // frame is one byte longer here than its header says.
    for (size_t i = 0; i < plain.size(); ++i)
    {
        unsynced.push_back (plain[i]);
        if (plain[i] == 0xFF)
            unsynced.push_back (0x00);
    }
    Bytes v23 = tag (3, unsynced, 0x80);
    append (v23, mpegFrames (4));

    // ID3v2.4 with a frame carrying the data-length indicator and frame unsynchronisation.
    Bytes v24frames;
    // The indicator gives the length after the stuffed zero is removed: one encoding byte plus the
    // six characters of "Café ÿ" make 7. The stored content is 8 bytes, or 12 with the indicator
    // itself, and 12 is what the frame header says.
    Bytes dli = syncsafe (7);
    append (dli, text (0, std::string ("Caf\xE9 \xFF\x00", 7)));
    append (v24frames, frame (4, "TIT2", dli, 0x03));
    // Encoding 2 has no byte-order mark, so each character starts with its high byte, which is
    // zero here.
    append (v24frames, frame (4, "TPE1", text (2, std::string ("\0A\0r\0t", 6))));
    Bytes v24 = tag (4, v24frames);
    append (v24, mpegFrames (4));

    struct Case { const char* name; Bytes bytes; std::map<juce::String, juce::String> expected; };
    const Case cases[] = {
        { "v22.mp3", v22, { { "Title", "Two Two" }, { "Artist", "Opus" }, { "Genre", "Rock" }, { "Comment", "Old style" }, { "Track", "5" } } },
        { "v23.mp3", v23, { { "Title", juce::String::fromUTF8 ("Sync\xC3\xBF test") }, { "Album", "Album" } } },
        { "v24.mp3", v24, { { "Title", juce::String::fromUTF8 ("Caf\xC3\xA9 \xC3\xBF") }, { "Artist", "Art" } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = writeBytes (temp / c.name, c.bytes);
        const auto ours = firstByLabel (readTagsFromFile (f, nullptr, "clip"));
        const auto witness = tagLibFields (f);
        for (auto& [label, value] : c.expected)
        {
            // A missing label is compared as "(none)", so the test reports it and goes on, where
            // at() alone would throw and end the loop.
            EXPECT_EQ (ours.count (label) ? ours.at (label) : "(none)", value) << label;
            EXPECT_EQ (witness.count (label) ? witness.at (label) : "(none)", value) << "TagLib " << label;
        }
    }

    // The v2.2 title wins over the ID3v1 one; v1 fills what v2 lacks.
    const auto lines = readTagsFromFile (temp / "v22.mp3", nullptr, "clip");
    // Counted over the raw lines, since the map used above would hide a second title.
    int titles = 0;
    for (auto& l : lines)
        titles += l.label == "Title";
    EXPECT_EQ (titles, 1);
}

// Packs many frame rules into one tag and compares the whole list as a string, so a frame that
// should give no line is tested by its absence.
TEST (TagReader, FrameRulesAndLimits)
{
    // Wraps the frames in a bare tag in memory, with no audio and no ID3v1 block, so that every
    // line comes from the frames or the pairs. The name matters because a title is compared with
    // it.
    auto read = [] (const Bytes& frames, int version = 3, const juce::String& name = "clip", const juce::StringPairArray* pairs = nullptr)
    {
        const auto t = tag (version, frames);
        return readTagsFromBytes (t.data(), t.size(), pairs, name);
    };

    Bytes f;
    // The description before the null becomes the label and the rest the value. The ReplayGain
    // entry and the iTunNORM comment that follow are technical data and give no line.
    append (f, frame (3, "TXXX", text (0, std::string ("MOOD\0calm", 9))));
    append (f, frame (3, "TXXX", text (0, std::string ("REPLAYGAIN_TRACK_GAIN\0-3 dB", 27))));
    append (f, frame (3, "COMM", text (0, std::string ("engiTunNORM\0 000", 16))));
    append (f, frame (3, "COMM", text (0, std::string ("eng\0First", 9))));
    append (f, frame (3, "COMM", text (0, std::string ("eng\0Second", 10))));
    // The same comment text a second time is dropped, while the different "Second" keeps its own
    // line.
    append (f, frame (3, "COMM", text (0, std::string ("eng\0First", 9))));
    // A description of 49 characters gives no line at all. It is not shortened to fit.
    append (f, frame (3, "TXXX", text (0, std::string (49, 'D') + std::string ("\0long", 5))));
    append (f, frame (3, "TXXX", text (0, std::string ("BPM\0", 4) + "128")));
    // When text follows the bracketed number, the text wins over the number's name.
    append (f, frame (3, "TCON", text (0, "(17)Rock & Roll")));
    // Differs from the clip name "My  Song" only in case, so it would tell nothing new and is left
    // out. The album below is kept.
    append (f, frame (3, "TIT2", text (0, "my  song")));
    append (f, frame (3, "TALB", text (0, "My Song")));
    // Link frames have no encoding byte, and the address ends at the first null, so the "y" is
    // ignored.
    append (f, frame (3, "WOAR", Bytes { 'h', 't', 't', 'p', ':', '/', '/', 'x', 0, 'y' }));
    append (f, frame (3, "TPE1", text (1, std::string ("\xFE\xFF\0A\0b", 6))));
    // Only a byte-order mark with no characters after it: an empty value, which gives no Album
    // artist line.
    append (f, frame (3, "TPE2", text (1, std::string ("\xFF\xFE", 2))));
    // Line ends become "\n", a run of blank lines shrinks to one, and the tab becomes a space.
    append (f, frame (3, "USLT", text (0, std::string ("eng\0", 4) + "line one\r\n\r\n\r\n\r\nline\ttwo")));
    const auto lines = read (f, 3, "My  Song");
    // The order is the reader's own and not that of the frames: Artist leads although its frame
    // comes after genre and album, and the lyrics close the list.
    EXPECT_EQ (labels (lines), "Artist=Ab|Album=My Song|Genre=Rock & Roll|Comment=First|Comment=Second|MOOD=calm|BPM=128|Link=http://x|"
                               "Lyrics=line one\n\nline two");

    // Tags holding only an encoder field give nothing.
    Bytes enc;
    append (enc, frame (3, "TSSE", text (0, "Lavf59")));
    EXPECT_TRUE (read (enc).empty());

    // Genres: numbers, brackets and text.
    const std::pair<const char*, const char*> genres[] = { { "(17)", "Rock" }, { "17", "Rock" }, { "133", "133" }, { "(RX)", "(RX)" }, { "Synthwave", "Synthwave" }, { "255", "255" } };
    // A number is replaced by its genre name with or without brackets. 133 and 255 come back as
    // digits, and "(RX)" keeps its brackets.
    for (auto [in, out] : genres)
    {
        Bytes g;
        append (g, frame (3, "TCON", text (0, in)));
        EXPECT_EQ (labels (read (g)), juce::String ("Genre=") + out) << in;
    }

    // Values: 2500 characters end after 2000 with "...".
    Bytes big;
    append (big, frame (3, "TIT2", text (0, std::string (2500, 'x'))));
    const auto cut = read (big);
    ASSERT_EQ (cut.size(), 1u);
    EXPECT_EQ (cut[0].value.length(), 2003);
    EXPECT_TRUE (cut[0].value.endsWith ("x..."));

    // 45 lines keep 40, losing the lyrics first.
    Bytes many;
    // The lyrics come first in the tag, so losing them can't be put down to their position. With
    // 44 further lines there are 45, and four of the others go too.
    append (many, frame (3, "USLT", text (0, std::string ("eng\0", 4) + "words")));
    for (int i = 0; i < 44; ++i)
        append (many, frame (3, "TXXX", text (0, "K" + std::to_string (i) + std::string ("\0v", 2))));
    const auto forty = read (many);
    ASSERT_EQ (forty.size(), 40u);
    for (auto& l : forty)
        EXPECT_NE (l.label, "Lyrics");

    // Decoder pairs come last and never replace what the file said.
    juce::StringPairArray pairs;
    pairs.set ("title", "From decoder");
    pairs.set ("album artist", "Various");
    pairs.set ("iTunSMPB", "x");
    Bytes t;
    append (t, frame (3, "TIT2", text (0, "From file")));
    // The decoder's title yields to the one in the file, iTunSMPB is dropped as technical data,
    // and "album artist" fills a gap under its display label.
    EXPECT_EQ (labels (read (t, 3, "clip", &pairs)), "Title=From file|Album artist=Various");
}

TEST (TagReader, RejectedHeadersAndOtherContainers)
{
    Bytes title;
    append (title, frame (3, "TIT2", text (0, "Found")));

    // Invalid headers are passed over and the search goes on to the next "I".
    for (auto bad : { Bytes { 'I', 'D', '3', 3, 0, 0, 0x80, 0, 0, 10 }, Bytes { 'I', 'D', '3', 5, 0, 0, 0, 0, 0, 10 },
                      Bytes { 'I', 'D', '3', 3, 0, 0, 0x08, 0, 0, 1 } })
    {
        // The three headers fail for different reasons: a size byte with its top bit set, version
        // 5, and a declared size of 8 * 2^21 + 1 bytes, one above 16 MiB. The good tag follows
        // directly, so a reader that skipped the declared size would miss it.
        Bytes b = bad;
        append (b, tag (3, title));
        EXPECT_EQ (labels (readTagsFromBytes (b.data(), b.size(), nullptr, "clip")), "Title=Found");
    }

    // Vorbis comment blocks with a count of 0 or 257 add nothing.
    for (juce::uint32 count : { 0u, 257u, 1u })
    {
        // 0x84 is block type 4, the Vorbis comment, with the top bit marking the last block.
        Bytes flac { 'f', 'L', 'a', 'C', 0x84 };
        Bytes block { 0, 0, 0, 0 };
        // The count is little-endian: 257 is written as 1, 1, 0, 0. The block holds one entry in
        // all three rounds, so only the stated count decides whether it is read.
        block.insert (block.end(), { (juce::uint8) count, (juce::uint8) (count >> 8), 0, 0 });
        // "TITLE=Flac!" is 11 bytes long. Lengths inside the comment block are little-endian,
        // whereas the FLAC block length below is a big-endian 24-bit number.
        block.insert (block.end(), { 11, 0, 0, 0 });
        append (block, "TITLE=Flac!");
        const size_t len = block.size();
        flac.insert (flac.end(), { (juce::uint8) (len >> 16), (juce::uint8) (len >> 8), (juce::uint8) len });
        append (flac, block);
        EXPECT_EQ (labels (readTagsFromBytes (flac.data(), flac.size(), nullptr, "clip")), count == 1 ? "Title=Flac!" : "") << count;
    }

    // RIFF INFO with the encoder only; AIFF text chunks.
    Bytes riff;
    append (riff, "RIFF");
    append (riff, Bytes { 0, 0, 0, 0 });
    append (riff, "WAVELIST");
    // 14 is the list's own content: "INFO", "ISFT", a four-byte size and two bytes of text. The
    // file then names nothing but its software, which gives no line.
    append (riff, Bytes { 14, 0, 0, 0 });
    append (riff, "INFOISFT");
    append (riff, Bytes { 2, 0, 0, 0, 'x', 0 });
    EXPECT_TRUE (readTagsFromBytes (riff.data(), riff.size(), nullptr, "clip").empty());

    Bytes aiff;
    append (aiff, "FORM");
    // The form size is left at zero, and the text chunks are expected all the same.
    append (aiff, Bytes { 0, 0, 0, 0 });
    append (aiff, "AIFFNAME");
    append (aiff, Bytes { 0, 0, 0, 5 });
    append (aiff, Bytes { 'S', 'o', 'n', 'g', 0xE9, 0 });   // Latin-1, padded
    append (aiff, "AUTH");
    // The size of 3 leaves out the pad byte that brings the chunk to an even length. The trailing
    // space within the text is trimmed, leaving "Me".
    append (aiff, Bytes { 0, 0, 0, 3, 'M', 'e', ' ', 0 });
    EXPECT_EQ (labels (readTagsFromBytes (aiff.data(), aiff.size(), nullptr, "clip")), juce::String::fromUTF8 ("Title=Song\xC3\xA9|Artist=Me"));
}

TEST (TagReader, LargeFilesReadHeadAndTail)
{
    TempFolder temp;
    Bytes b = tag (3, frame (3, "TIT2", text (0, "Head title")));
    const size_t body = 2 * 1048576;
    while (b.size() < body)
        append (b, mpegFrames (16));
    // Track 0 leaves the comment at its full 30 characters, and genre 255 means none, so no Track
    // or Genre line is expected. The tail supplies the artist and comment, while its title loses
    // to the one at the head.
    append (b, id3v1 ("Tail title", "Tail artist", 0, 255));
    const auto f = writeBytes (temp / "big.mp3", b);
    EXPECT_EQ (labels (readTagsFromFile (f, nullptr, "clip")), "Title=Head title|Artist=Tail artist|Comment=A comment that is far too long");

    // A large WAV whose INFO list lies after the audio: only the decoder pairs.
    Bytes wav;
    append (wav, "RIFF");
    append (wav, Bytes { 0, 0, 0, 0 });
    append (wav, "WAVEdata");
    const size_t dataSize = 2 * 1048576;
    // 2 MiB is 0x200000 and fits in three bytes, so the fourth byte of the little-endian size is
    // zero.
    wav.insert (wav.end(), { (juce::uint8) dataSize, (juce::uint8) (dataSize >> 8), (juce::uint8) (dataSize >> 16), 0 });
    wav.resize (wav.size() + dataSize, 0);
    append (wav, "LISTINFO");
    const auto w = writeBytes (temp / "big.wav", wav);
    juce::StringPairArray pairs;
    pairs.set ("bwav description", "From the decoder");
    EXPECT_EQ (labels (readTagsFromFile (w, &pairs, "clip")), "Description=From the decoder");

    // The pairs could still offer a description, but a missing or empty file gives nothing even
    // so.
    EXPECT_TRUE (readTagsFromFile (temp / "missing.mp3", &pairs, "clip").empty());
    (temp / "empty.mp3").create();
    EXPECT_TRUE (readTagsFromFile (temp / "empty.mp3", &pairs, "clip").empty());
}

// Small regular files are read in one go; anything else at the path is
// left to the general route, which never opens a FIFO (that would wait for
// a writer) and reads nothing from a folder.
TEST (TagReader, PathsThatAreNotRegularFilesGiveNothing)
{
    TempFolder temp;
    const auto folder = temp / "folder.mp3";
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (readTagsFromFile (folder, nullptr, "clip").empty());

    const auto fifo = temp / "fifo.mp3";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Opening a FIFO for reading blocks until someone writes. Reading on another thread lets the
    // test notice that and fail, where a direct call would hang.
    auto reading = std::async (std::launch::async, [&] { return readTagsFromFile (fifo, nullptr, "clip"); });
    if (reading.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
    {
        // Opening the write end releases a blocked reader. Without it, get() below and the
        // future's destructor would wait for ever. O_NONBLOCK keeps this open from blocking in
        // turn: it fails when nobody reads, hence the check on the descriptor.
        const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the FIFO was opened";
        if (writer >= 0)
            ::close (writer);
    }
    EXPECT_TRUE (reading.get().empty());
}

TEST (TagReader, DamagedInputStaysInBounds)
{
    // Every fixture cut at every length and with random bytes flipped: never
    // more than 40 lines, never a value past its bound (run under the
    // sanitizers by the fuzz target as well).
    Bytes seed = tag (3, [] {
        Bytes f;
        append (f, frame (3, "TIT2", text (1, std::string ("\xFF\xFE", 2) + std::string ("T\0i\0", 4))));
        append (f, frame (3, "COMM", text (0, std::string ("eng\0x", 5))));
        append (f, frame (3, "TXXX", text (3, std::string ("A\0b", 3))));
        return f;
    }());
    // Audio and an ID3v1 block after the tag let the cuts fall inside each of the three parts.
    append (seed, mpegFrames (2));
    append (seed, id3v1 ("t", "a", 1, 1));

    // A fixed seed makes a failure repeat with the same bytes.
    juce::Random random (99);
    // Runs from 0 up to and including the full size, so both the empty input and the uncut seed
    // with flipped bytes are tried.
    for (size_t cut = 0; cut <= seed.size(); ++cut)
    {
        for (int round = 0; round < 4; ++round)
        {
            Bytes b (seed.begin(), seed.begin() + (long) cut);
            // The empty check comes before nextInt, which needs a range above zero. Two of the
            // three picks may hit the same byte.
            for (int k = 0; k < 3 && ! b.empty(); ++k)
                b[(size_t) random.nextInt ((int) b.size())] = (juce::uint8) random.nextInt (256);
            // Empty input is passed as a null pointer with size 0, which the reader must accept.
            const auto lines = readTagsFromBytes (b.empty() ? nullptr : b.data(), b.size(), nullptr, "clip");
            ASSERT_LE (lines.size(), 40u);
            for (auto& l : lines)
                ASSERT_LE (l.value.length(), 2003);
        }
    }

    // Thousands of fake tag headers whose frames add nothing end in bounded work.
    Bytes fakes;
    // The content is all "I", the letter a search for "ID3" stops at, so a search that went into
    // the frame would try a match at every byte. One tag takes 10 + 10 + 1000 = 1020 bytes, and
    // 258 of them pass the 262144 mark.
    Bytes empty = tag (3, frame (3, "ZZZZ", Bytes (1000, 'I')));
    while (fakes.size() < 262144)
        append (fakes, empty);
    EXPECT_TRUE (readTagsFromBytes (fakes.data(), fakes.size(), nullptr, "clip").empty());
}

namespace
{
    // Tags written by mutagen over files from ffmpeg, each with its text
    // behind something large: an ID3v2.4 tag whose first frame is the cover
    // (mutagen itself puts pictures last, so the frames are moved), a FLAC
    // whose PICTURE block precedes its comment block, and an Ogg Vorbis
    // comment packet holding a cover entry ahead of the text. Arguments:
    // kind, path and picture size, three at a time.
    const char* const mutagenWriter = R"PY(
import base64, random, sys
from mutagen.id3 import ID3, APIC, TIT2, TPE1, TALB, COMM
from mutagen.flac import FLAC, Picture
from mutagen.oggvorbis import OggVorbis

title, artist, album, comment = "\u00fcmlauts \U0001F3B5 Nacht", "\u00c4rtist \u6771\u4eac", "Alb\u00fcm \U00020BB7", "Kommentar \u2013 \u00e9"

def picture_first(path):
    data = bytearray(open(path, 'rb').read())
    size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
    body, pos, frames = data[10:10 + size], 0, []
    while pos + 10 <= len(body) and body[pos] != 0:
        n = (body[pos + 4] << 21) | (body[pos + 5] << 14) | (body[pos + 6] << 7) | body[pos + 7]
        frames.append(bytes(body[pos:pos + 10 + n]))
        pos += 10 + n
    frames.sort(key=lambda f: f[:4] != b'APIC')
    joined = b''.join(frames)
    open(path, 'wb').write(bytes(data[:10]) + joined + bytes(size - len(joined)) + bytes(data[10 + size:]))

args = sys.argv[1:]
for kind, path, size in zip(args[0::3], args[1::3], args[2::3]):
    cover = random.Random(5).randbytes(int(size))
    pic = Picture(); pic.type = 3; pic.mime = 'image/jpeg'; pic.data = cover
    if kind == 'mp3':
        tags = ID3()
        tags.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='cover', data=cover))
        tags.add(TIT2(encoding=3, text=title))
        tags.add(TPE1(encoding=1, text=artist))
        tags.add(TALB(encoding=3, text=album))
        tags.add(COMM(encoding=3, lang='eng', desc='', text=comment))
        tags.save(path, v2_version=4)
        picture_first(path)
        continue
    f = FLAC(path) if kind == 'flac' else OggVorbis(path)
    f.clear()
    if kind == 'flac':
        f.add_picture(pic)
    else:
        f['metadata_block_picture'] = [base64.b64encode(pic.write()).decode('ascii')]
    f['title'], f['artist'], f['album'], f['comment'] = title, artist, album, comment
    if kind == 'flac':
        f.metadata_blocks.sort(key=lambda b: 0 if b.code == 0 else 1 if b.code == 6 else 2)
    f.save()
)PY";

    // mutagen's reading of the same files: {path: {label: value}}.
    const char* const mutagenReader = R"PY(
import json, sys, mutagen
out = {}
for path in sys.argv[1:]:
    t = mutagen.File(path).tags
    if hasattr(t, 'getall'):
        out[path] = {'Title': str(t['TIT2']), 'Artist': str(t['TPE1']), 'Album': str(t['TALB']), 'Comment': t.getall('COMM')[0].text[0]}
    else:
        out[path] = {'Title': t['title'][0], 'Artist': t['artist'][0], 'Album': t['album'][0], 'Comment': t['comment'][0]}
print(json.dumps(out, ensure_ascii=False))
)PY";

    // Takes the stream route, so tests can demand the same lines as from memory. The stream does
    // not copy the bytes, so they must outlive it, which holds because reading ends before the
    // return.
    FileTagList readThroughStream (const Bytes& b)
    {
        juce::MemoryInputStream in (b.data(), b.size(), false);
        return TagReading::readTagsFromStream (in, nullptr, "clip");
    }
}

// Places the text behind a large picture, so a reader that looked only at the start and end of a
// file would miss it. mutagen's reading of the same files decides what is right.
TEST (TagReader, TextBehindPicturesAndLargeCommentsAgreesWithMutagen)
{
    TempFolder temp;
    struct Fixture { const char* file; const char* kind; int picture; const char* ffmpeg; juce::int64 atLeast; };
    const Fixture fixtures[] = {
        { "cover.mp3", "mp3", 300000, "-f lavfi -i anullsrc=r=44100:cl=stereo -t 20 -c:a libmp3lame -b:a 320k", 1048577 },
        { "cover.flac", "flac", 300000, "-f lavfi -i anoisesrc=d=7:c=white:r=44100 -ac 2", 1048577 },
        { "comment.ogg", "ogg", 600000, "-f lavfi -i sine=duration=1 -c:a libvorbis", 524289 + 600000 / 3 },
    };

    // All files go to one writer process and one reader process. The writer takes arguments in
    // groups of three (kind, path, picture size), while the reader takes paths only.
    juce::StringArray writeArgs { "/usr/bin/python3", "-c", mutagenWriter }, readArgs { "/usr/bin/python3", "-c", mutagenReader };
    for (auto& fx : fixtures)
    {
        const auto f = temp / fx.file;
        shell (juce::String ("ffmpeg -v error -y ") + fx.ffmpeg + " " + quoted (f));
        ASSERT_TRUE (f.existsAsFile()) << fx.file;
        writeArgs.addArray ({ fx.kind, f.getFullPathName(), juce::String (fx.picture) });
        readArgs.add (f.getFullPathName());
    }
    // Starts as a failure, so a run that never sets the code does not pass as a success.
    int code = 1;
    run (writeArgs, &code);
    ASSERT_EQ (code, 0) << "mutagen could not write the fixtures";
    const auto witness = juce::JSON::parse (run (readArgs));

    for (auto& fx : fixtures)
    {
        SCOPED_TRACE (fx.file);
        const auto f = temp / fx.file;
        // The picture alone doesn't reach the size: 20 seconds at 320 kbit/s are 800000 bytes of
        // MP3, and the 300000-byte cover lifts the file above 1 MiB.
        ASSERT_GE (f.getSize(), fx.atLeast) << "the fixture must be larger than the reader's old windows";
        auto* fields = witness[juce::Identifier (f.getFullPathName())].getDynamicObject();
        ASSERT_NE (fields, nullptr);
        // Confirms that the witness itself came through the shell and the JSON undamaged,
        // including a character beyond 16 bits. Otherwise a mangled witness would send the search
        // for the fault to the reader.
        ASSERT_EQ (fields->getProperty ("Title").toString(), juce::String::fromUTF8 ("\xC3\xBCmlauts \xF0\x9F\x8E\xB5 Nacht"));

        const auto bytes = bytesOf (f);
        // The same file is read by path and as one block in memory. Both must give the witness's
        // values.
        const FileTagList reads[] = { readTagsFromFile (f, nullptr, "clip"),
                                      readTagsFromBytes (bytes.getData(), bytes.getSize(), nullptr, "clip") };
        for (auto& lines : reads)
        {
            const auto ours = firstByLabel (lines);
            for (auto& field : fields->getProperties())
            {
                const auto label = field.name.toString();
                EXPECT_EQ (ours.count (label) ? ours.at (label) : "(none)", field.value.toString()) << label << "; got " << labels (lines);
            }
        }
    }

    // JUCE's Ogg decoder hands over the same fields with every UTF-8 byte
    // as one character: used alone they still read as mutagen reads them.
    juce::OggVorbisAudioFormat ogg;
    // The reader takes over the file stream. The flag has the stream deleted as well when no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (ogg.createReaderFor (new juce::FileInputStream (temp / "comment.ogg"), true));
    ASSERT_NE (reader, nullptr);
    // With no buffer, the decoder's pairs are the only source, so nothing read from the file can
    // cover up wrongly decoded text.
    const auto fromPairs = firstByLabel (readTagsFromBuffer (nullptr, 0, true, &reader->metadataValues, "clip"));
    auto* fields = witness[juce::Identifier ((temp / "comment.ogg").getFullPathName())].getDynamicObject();
    for (auto* label : { "Title", "Artist", "Album", "Comment" })
        EXPECT_EQ (fromPairs.count (label) ? fromPairs.at (label) : "(none)", fields->getProperty (label).toString()) << label;

    // Text that is not such UTF-8, and other decoders' text, is kept as it came.
    juce::StringPairArray pairs;
    // E9, "t", E9 as bytes is not valid UTF-8, so the text can't be a byte-per-character copy and
    // has to stay.
    const auto latin1 = juce::String::charToString (0xE9) + "t" + juce::String::charToString (0xE9);
    const auto lookAlike = juce::String::charToString (0xC3) + juce::String::charToString (0xA9);
    pairs.set ("id3title", latin1);
    // Contains a character above 0xFF, which no single byte can stand for, so it is real text
    // already.
    pairs.set ("id3artist", juce::String::fromUTF8 ("\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1"));
    // C3 A9 would be "é" if read as UTF-8 bytes. Under the plain "album" key the two characters
    // must stay two.
    pairs.set ("album", lookAlike);
    const auto kept = firstByLabel (readTagsFromBuffer (nullptr, 0, true, &pairs, "clip"));
    EXPECT_EQ (kept.at ("Title"), latin1);
    EXPECT_EQ (kept.at ("Artist"), pairs["id3artist"]);
    EXPECT_EQ (kept.at ("Album"), lookAlike);
}

// Gives containers sizes, counts and lengths that don't match their content, and expects the text
// that was complete before the damage. Every case goes through memory and through a stream, which
// must agree.
TEST (TagReader, DamagedContainersGiveWhatIsThere)
{
    auto le = [] (juce::uint32 v) { return Bytes { (juce::uint8) v, (juce::uint8) (v >> 8), (juce::uint8) (v >> 16), (juce::uint8) (v >> 24) }; };
    // Builds a Vorbis comment body: vendor text "abc", the count, then the entries. The count and
    // each entry's length are passed apart from the text, so either can claim more than is there.
    auto comments = [&] (std::initializer_list<std::pair<std::string, juce::uint32>> entries, juce::uint32 count)
    {
        Bytes c = le (3);
        append (c, "abc");
        append (c, le (count));
        for (auto& [text, length] : entries)
        {
            append (c, le (length));
            append (c, text);
        }
        return c;
    };
    // declared goes into the header whatever the content's real size, which is how a block comes
    // to run past the end.
    auto flacBlock = [] (juce::uint8 type, const Bytes& content, size_t declared)
    {
        Bytes b { type, (juce::uint8) (declared >> 16), (juce::uint8) (declared >> 8), (juce::uint8) declared };
        append (b, content);
        return b;
    };
    // One Ogg page holding the given lacing values and body.
    auto page = [] (const Bytes& lacing, const Bytes& body)
    {
        Bytes p;
        append (p, "OggS");
        // The fields between "OggS" and the segment count, checksum included, are zero. Titles are
        // still expected from such pages, so a reader that insisted on a valid checksum would fail
        // here.
        p.resize (26, 0);
        p.push_back ((juce::uint8) lacing.size());
        append (p, lacing);
        append (p, body);
        return p;
    };
    auto laced = [&] (const Bytes& packet)
    {
        // Splits the packet into segments of 255 with a last value below 255 to end it: 600 bytes
        // give 255, 255, 90. A multiple of 255 needs the closing 0, or the packet would carry on
        // into the next page.
        Bytes lacing ((packet.size() / 255), 255);
        lacing.push_back ((juce::uint8) (packet.size() % 255));
        return page (lacing, packet);
    };
    // The identification packet comes first in a Vorbis stream and the comment packet second, so
    // each Ogg case below starts with this one.
    Bytes ident { 1 };
    append (ident, "vorbis");
    ident.resize (30, 0);
    Bytes header { 3 };
    append (header, "vorbis");

    // ID3v2 declaring 8 MiB with a title frame, then the end of the file.
    Bytes id3 { 'I', 'D', '3', 3, 0, 0 };
    append (id3, syncsafe (8 * 1048576));
    append (id3, frame (3, "TIT2", text (0, "Kept")));
    append (id3, frame (3, "TALB", text (0, "Cut off")));
    // The album frame declares 8 bytes (the encoding and "Cut off") and keeps 5. The incomplete
    // frame gives no line, while the whole one before it does.
    id3.resize (id3.size() - 3);

    // FLAC: a comment block, then a picture declared far past the end; a
    // picture first that runs past the end hides what follows.
    Bytes flac { 'f', 'L', 'a', 'C' };
    append (flac, flacBlock (0, Bytes (34, 0), 34));
    Bytes block = comments ({ { "TITLE=Kept", 10 } }, 1);
    append (flac, flacBlock (4, block, block.size()));
    // Type 6 with the last-block bit, claiming 16777215 bytes where 100 follow. The comment block
    // before it is complete and must survive.
    append (flac, flacBlock (0x86, Bytes (100, 7), 0xFFFFFF));
    Bytes flacHidden { 'f', 'L', 'a', 'C' };
    // The picture claims 200 bytes but has 100, and the comment block after it takes only 29. That
    // block lies inside the claimed span and is not looked for there, so no line is expected.
    append (flacHidden, flacBlock (6, Bytes (100, 7), 200));
    append (flacHidden, flacBlock (0x84, block, block.size()));

    // Ogg: a comment packet whose lacing claims more than the file holds;
    // one whose second entry never ends, continued page after page; and a
    // page whose segment table runs past the end.
    Bytes packet = header;
    // The first entry is whole and the second claims 0x7FFFFFFF bytes. A reader has to check that
    // length against what is left before using it, and still keep the title.
    append (packet, comments ({ { "TITLE=Kept", 10 }, { "ARTIST=", 0x7FFFFFFF } }, 2));
    Bytes oggShort = laced (ident);
    // The lacing adds up to 520 bytes while the packet has 43.
    append (oggShort, page ({ 255, 255, 10 }, packet));
    Bytes oggEndless = laced (ident);
    // A single lacing value of 255 leaves the packet open, and the pages appended next carry it on
    // past 3 MiB without an end.
    append (oggEndless, page ({ 255 }, [&] { Bytes p = packet; p.resize (255, 'x'); return p; }()));
    while (oggEndless.size() < 3 * 1048576)
        append (oggEndless, page ({ 255 }, Bytes (255, 'x')));
    Bytes oggTable = laced (ident);
    Bytes badTable;
    append (badTable, "OggS");
    badTable.resize (26, 0);
    // Announces 200 segments, but only two lacing bytes follow.
    badTable.insert (badTable.end(), { 200, 10, 10 });
    append (oggTable, badTable);

    // Holds a reference, so the 3 MiB case is not copied. The byte vectors above must stay alive
    // while the table is in use.
    struct Case { const char* what; const Bytes& bytes; const char* expected; };
    const Case cases[] = {
        { "ID3v2 size past the end", id3, "Title=Kept" },
        { "FLAC block past the end", flac, "Title=Kept" },
        { "FLAC picture past the end", flacHidden, "" },
        { "Ogg lacing past the end", oggShort, "Title=Kept" },
        { "Ogg packet that never ends", oggEndless, "Title=Kept" },
        { "Ogg segment table past the end", oggTable, "" },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (labels (readTagsFromBytes (c.bytes.data(), c.bytes.size(), nullptr, "clip")), c.expected) << c.what;
        EXPECT_EQ (labels (readThroughStream (c.bytes)), c.expected) << c.what << " (stream)";
    }
}

// Fields of several values: three artists and two genres, written by
// mutagen as ID3v2.4 frames of null-separated strings (UTF-8 and UTF-16,
// each string with its own byte-order mark) and as repeated Vorbis comment
// fields in FLAC, Ogg Vorbis and Opus files. Every value shows, joined by
// "; ", as mutagen (ID3) and ffprobe (Vorbis comments) read them.
TEST (TagReader, EveryValueOfAFieldShows)
{
    TempFolder temp;
    const char* const writer = R"PY(
import sys
from mutagen.id3 import ID3, TPE1, TPE2, TCON, TXXX
from mutagen.flac import FLAC
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
for path in sys.argv[1:]:
    if path.endswith('.mp3'):
        t = ID3()
        t.add(TPE1(encoding=3, text=['Ann', 'Bo', 'Cy']))
        t.add(TPE2(encoding=1, text=['Ann', 'Bo']))
        t.add(TCON(encoding=3, text=['17', 'Synthwave']))
        t.add(TXXX(encoding=3, desc='MOOD', text=['calm', 'dark']))
        t.save(path, v2_version=4)
        continue
    f = {'flac': FLAC, 'ogg': OggVorbis, 'opus': OggOpus}[path.rsplit('.', 1)[1]](path)
    f['artist'] = ['Ann', 'Bo', 'Cy']
    f['genre'] = ['Rock', 'Synthwave']
    f['comment'] = ['first', 'second']
    f.save()
)PY";
    const char* const id3Witness = R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print('|'.join('; '.join(t[k].text) for k in ('TPE1', 'TPE2', 'TXXX:MOOD')))
)PY";

    juce::StringArray args { "/usr/bin/python3", "-c", writer };
    for (auto* name : { "many.mp3", "many.flac", "many.ogg", "many.opus" })
    {
        const auto f = temp / name;
        shell ("ffmpeg -v error -y -f lavfi -i sine=duration=0.3 " + quoted (f));
        ASSERT_TRUE (f.existsAsFile()) << name;
        args.add (f.getFullPathName());
    }
    int code = 1;
    run (args, &code);
    ASSERT_EQ (code, 0) << "mutagen could not write the fixtures";

    // ID3v2.4: mutagen's reading of every string of the frames.
    const auto mp3 = temp / "many.mp3";
    // Checks the witness first: if mutagen had stored the values some other way, the comparisons
    // below would prove nothing.
    EXPECT_EQ (run ({ "/usr/bin/python3", "-c", id3Witness, mp3.getFullPathName() }).trim(), "Ann; Bo; Cy|Ann; Bo|calm; dark");
    const auto id3 = firstByLabel (readTagsFromFile (mp3, nullptr, "clip"));
    EXPECT_EQ (id3.at ("Artist"), "Ann; Bo; Cy");
    EXPECT_EQ (id3.at ("Album artist"), "Ann; Bo");
    EXPECT_EQ (id3.at ("Genre"), "Rock; Synthwave") << "each value is a genre of its own: 17 is Rock";
    EXPECT_EQ (id3.at ("MOOD"), "calm; dark");

    // Vorbis comments: ffprobe joins repeated fields with ";".
    for (auto* name : { "many.flac", "many.ogg", "many.opus" })
    {
        SCOPED_TRACE (name);
        const auto f = temp / name;
        // Asks for format and stream tags because ffprobe lists Ogg comments under the stream and
        // FLAC comments under the format.
        const auto probed = shell ("ffprobe -v error -show_entries format_tags=artist,genre,comment:stream_tags=artist,genre,comment"
                                   " -of default=nw=1:nk=1 " + quoted (f));
        for (auto* joined : { "Ann;Bo;Cy", "Rock;Synthwave", "first;second" })
            EXPECT_TRUE (probed.contains (joined)) << probed;
        const auto lines = readTagsFromFile (f, nullptr, "clip");
        const auto ours = firstByLabel (lines);
        EXPECT_EQ (ours.at ("Artist"), "Ann; Bo; Cy") << labels (lines);
        EXPECT_EQ (ours.at ("Genre"), "Rock; Synthwave") << labels (lines);
        EXPECT_EQ (ours.at ("Comment"), "first; second") << labels (lines);
    }

    // Repeated and empty values are left out of the line.
    FileTagList list;
    // The empty string and the second "Ann" are skipped and " Bo " is trimmed, so four values
    // become two.
    TagReading::addKnownValues (list, "tpe1", { "Ann", "", "Ann", " Bo " }, false);
    EXPECT_EQ (labels (list), "Artist=Ann; Bo");
}
