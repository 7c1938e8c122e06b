/*
 * Gathers descriptive text from an audio file into a list of label and value lines. Bytes come
 * through TagBytes, either from one memory block or from a stream with a cached head, and its work
 * budget has to be set before each group of reads. ID3 tags are read first, then FLAC, Ogg and
 * RIFF or AIFF structures, then the pairs a decoder supplied; that order is the priority, since
 * later sources mostly leave a label alone once it has a line. Raw keys go through one label
 * table, values are cleaned on the way in, and finishTagLines filters, sorts and cuts the result.
 * Files up to wholeFileLimit are parsed from memory; larger ones are read as a stream, with a
 * second pass over their last bytes.
 */
#include "export/TagReader.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cstring>
#include <limits>
#include <tuple>
#include <string>
#include <string_view>

namespace
{
    using u8 = juce::uint8;
    using Text = std::u32string;

    // Limits both the bytes TagBytes keeps of a stream and the offsets at which an ID3v2 tag is
    // searched for from the front.
    constexpr size_t headWindow = 262144;
    // Used twice: for the search at the end of a file held in memory, and as the size of the block
    // read from the end of a stream.
    constexpr size_t tailWindow = 65536;
    constexpr size_t markerWindow = 65536;
    // Inclusive limit: a file of exactly 1 MiB is still loaded whole, one byte more sends it
    // through the stream route.
    constexpr size_t wholeFileLimit = 1048576;
    constexpr juce::int64 id3WorkBudget = 4 * 1048576;     // bytes read per call for ID3v2, head and tail together
    constexpr juce::int64 containerBudget = 32 * 1048576;  // bytes read for each FLAC or Ogg walk
    // Makes many tiny reads expensive. A 4-byte read from a stream is charged 1028 bytes, so a 32
    // MiB budget runs out after roughly 32,600 of them instead of eight million.
    constexpr juce::int64 streamReadCost = 1024;           // what one read from the file costs beyond its bytes
    // Keeps the count within the int that InputStream::read takes. A larger request is cut to this
    // size, so TagBytes::view answers null for it when the bytes are not in memory.
    constexpr size_t maxSingleRead = 16 * 1048576;
    constexpr size_t maxFrameCopy = 1048576;               // of one ID3v2 text frame
    constexpr size_t unsyncChunk = 65536;
    constexpr juce::uint32 maxEntryBytes = 1048576;        // one Vorbis comment
    constexpr size_t entryNamePrefix = 64;                 // longer than every name with a label
    constexpr juce::uint64 maxOggPacket = 16 * 1048576;
    // Counted over the whole life of an OggPackets object, not anew for each packet.
    constexpr int maxOggPages = 8192;
    // Applied after sorting, so the lines with the highest rank numbers, Lyrics last of all, are
    // the first to go.
    constexpr int maxLines = 40;
    // The three dots that mark a cut come on top, so a shortened value can be 2003 characters
    // long.
    constexpr int maxValueChars = 2000;
    // A longer label causes the line to be left out; it is not shortened.
    constexpr int maxCustomLabel = 48;

    // Conversion ends at the first zero code point. The decoders below either stop at a zero or
    // drop it, so no text is lost here unnoticed.
    juce::String toJuce (const Text& t)
    {
        if (t.empty())
            return {};
        // The cast relies on juce_wchar being 32 bits wide like char32_t; c_str() supplies the
        // terminating zero the pointer type needs.
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (t.c_str())));
    }

    // ISO-8859-1 bytes up to the first 0x00 (or n).
    Text latin1 (const u8* p, size_t n)
    {
        Text out;
        out.reserve (n);
        // A byte value is its own code point in ISO-8859-1, so 0xFC becomes U+00FC without a
        // table.
        for (size_t i = 0; i < n && p[i] != 0; ++i)
            out.push_back ((char32_t) p[i]);
        return out;
    }

    // UTF-8 with U+FFFD for every byte that does not start a valid sequence.
    // Zero code points are dropped (a juce::String cannot hold them).
    Text utf8 (const u8* p, size_t n, bool& valid)
    {
        Text out;
        out.reserve (n);
        valid = true;
        size_t i = 0;
        while (i < n)
        {
            const u8 c = p[i];
            // A zero byte is passed over and decoding goes on behind it, unlike latin1 and utf16,
            // which end there.
            if (c < 0x80)
            {
                if (c != 0)
                    out.push_back (c);
                ++i;
                continue;
            }
            int extra = 0;
            char32_t cp = 0, minimum = 0;
            // The lead byte gives the number of continuation bytes, the first payload bits and the
            // smallest code point that length may carry. For C3 BC: extra is 1, cp starts as 3,
            // and the next byte makes it (3 << 6) | 0x3C = 0xFC, above the minimum of 0x80.
            if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; minimum = 0x80; }
            else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; minimum = 0x800; }
            else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; minimum = 0x10000; }
            else { out.push_back (0xFFFD); valid = false; ++i; continue; }

            // The last continuation byte sits at i + extra, so that index has to lie inside the
            // buffer before the loop reads it.
            bool ok = i + (size_t) extra < n;
            for (int k = 1; ok && k <= extra; ++k)
            {
                const u8 cc = p[i + (size_t) k];
                if ((cc & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (cc & 0x3F);
            }
            // Besides broken sequences this refuses overlong forms (C0 80 would give 0, below
            // 0x80), values beyond U+10FFFF and UTF-16 surrogates.
            if (! ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            {
                out.push_back (0xFFFD);
                valid = false;
                // Moves on by one byte, not by the length the lead byte promised, so a good
                // character right after a broken one survives: E2 82 41 gives two U+FFFD and then
                // "A".
                ++i;
                continue;
            }
            out.push_back (cp);
            i += (size_t) extra + 1;
        }
        return out;
    }

    // Decodes up to the first zero unit. An odd byte at the end is ignored, and a surrogate
    // without its partner becomes U+FFFD.
    Text utf16 (const u8* p, size_t n, bool bigEndian)
    {
        Text out;
        out.reserve (n / 2);
        for (size_t i = 0; i + 1 < n; i += 2)
        {
            char32_t u = bigEndian ? (char32_t) ((p[i] << 8) | p[i + 1]) : (char32_t) ((p[i + 1] << 8) | p[i]);
            if (u == 0)
                break;
            // A high surrogate needs two more bytes behind it, hence i + 3 < n. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n)
            {
                const char32_t lo = bigEndian ? (char32_t) ((p[i + 2] << 8) | p[i + 3]) : (char32_t) ((p[i + 3] << 8) | p[i + 2]);
                if (lo >= 0xDC00 && lo <= 0xDFFF)
                {
                    out.push_back (0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                    // Steps over the low surrogate; the loop's own increment covers the high one.
                    i += 2;
                    continue;
                }
            }
            // Reached by a lone low surrogate or by a high one with no partner. Just this unit is
            // replaced, and the unit after it is decoded in its own right.
            if (u >= 0xD800 && u <= 0xDFFF)
                u = 0xFFFD;
            out.push_back (u);
        }
        return out;
    }

    // One string out of an ID3v2 field together with the bytes it took up, so a caller can find
    // the next string at its offset plus `used`.
    struct Decoded
    {
        Text text;
        // Includes the terminator when there was one.
        size_t used = 0;
    };

    // Decodes the string at p up to its terminator or n. Encoding 0 is Latin-1, 1 is UTF-16 with a
    // byte-order mark, 2 is big-endian UTF-16, and other numbers are tried as UTF-8.
    Decoded decodeId3Text (const u8* p, size_t n, int encoding)
    {
        const bool wide = encoding == 1 || encoding == 2;
        size_t t = n;
        if (wide)
        {
            // Steps in whole units, because two zero bytes may also belong to neighbouring
            // characters: 41 00 00 01 in little-endian order is "A" and U+0100, with no terminator
            // in it.
            for (size_t i = 0; i + 1 < n; i += 2)
                if (p[i] == 0 && p[i + 1] == 0) { t = i; break; }
        }
        else
        {
            if (const void* z = std::memchr (p, 0, n))
                t = (size_t) (static_cast<const u8*> (z) - p);
        }

        Decoded d;
        const size_t term = wide ? 2 : 1;
        // The terminator counts when it fits: "ab", 00, "cd" in Latin-1 has t = 2 and used = 3.
        // Without a terminator the string takes all n bytes.
        d.used = t + (t + term <= n ? term : 0);

        // An empty string still reports its terminator as used, which lets decodeId3Values step
        // over it.
        if (t == 0)
            return d;

        if (encoding == 0)
            d.text = latin1 (p, t);
        else if (encoding == 1)
        {
            // Two bytes are needed before the byte-order mark can be looked at.
            if (t > 1)
            {
                // The mark itself is not part of the text. When there is none, the bytes are taken
                // as big-endian.
                if (p[0] == 0xFF && p[1] == 0xFE)
                    d.text = utf16 (p + 2, t - 2, false);
                else if (p[0] == 0xFE && p[1] == 0xFF)
                    d.text = utf16 (p + 2, t - 2, true);
                else
                    d.text = utf16 (p, t, true);
            }
        }
        else if (encoding == 2)
        {
            if (t > 1)
                d.text = utf16 (p, t, true);
        }
        else
        {
            bool valid = true;
            d.text = utf8 (p, t, valid);
            // One bad sequence turns the whole string over to Latin-1, so text from a writer that
            // put Latin-1 bytes in a UTF-8 field comes out readable instead of dotted with U+FFFD.
            if (! valid)
                d.text = latin1 (p, t);
        }
        return d;
    }

    // The bytes are widened to uint32 before the shift; a plain u8 would become an int, and
    // shifting it by 24 could reach the sign bit.
    juce::uint32 le32 (const u8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    juce::uint32 be32 (const u8* p) { return (juce::uint32) p[3] | ((juce::uint32) p[2] << 8) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[0] << 24); }
    // Seven bits from each byte: 00 00 02 01 is 2 * 128 + 1 = 257. High bits are masked away here,
    // so a caller that wants to refuse them tests them itself, as the tag header checks do.
    juce::uint32 syncsafe (const u8* p) { return ((juce::uint32) (p[0] & 0x7F) << 21) | ((juce::uint32) (p[1] & 0x7F) << 14) | ((juce::uint32) (p[2] & 0x7F) << 7) | (juce::uint32) (p[3] & 0x7F); }

    // The position in the table is the ID3v1 genre number (17 is "Rock"), so entries must not be
    // moved or removed. Entry 133 is an empty placeholder that keeps the later ones in place.
    const char* const genreNames[148] = {
        "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
        "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
        "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk",
        "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
        "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
        "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
        "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes",
        "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
        "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebop", "Latin", "Revival", "Celtic", "Bluegrass",
        "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
        "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove",
        "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",
        "Duet", "Punk Rock", "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore",
        "Terror", "Indie", "BritPop", "", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover",
        "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "J-Pop", "Synthpop"
    };

    juce::String genreName (int number)
    {
        // Covers the -1 that smallNumber returns and the high values an ID3v1 genre byte can hold,
        // such as 255. The empty result means "no genre name".
        if (number < 0 || number > 147 || number == 133)
            return {};
        return genreNames[number];
    }

    // A text of 1..3 digits (longer runs are out of range anyway) as its number, else -1.
    int smallNumber (const juce::String& s)
    {
        // Six digits at most keep the number well inside an int. A text such as "2024" does pass,
        // and genreName then turns it down for being above 147.
        if (s.isEmpty() || s.length() > 6 || ! s.containsOnly ("0123456789"))
            return -1;
        return s.getIntValue();
    }

    // A display label and the raw keys that lead to it, whatever format a key comes from.
    struct LabelRow
    {
        const char* label;
        std::initializer_list<const char*> keys;
    };

    // tagLabelFor compares lower-cased keys with these strings, so a key written here with a
    // capital would not match. Rows are tried from top to bottom and the first match decides. Keys
    // of different formats share a row on purpose: "tpe1", "iart" and "artist" all become Artist,
    // which is how sources are recognised as saying the same thing.
    const LabelRow labelRows[] = {
        { "Title", { "title", "id3title", "tit2", "tt2", "inam", "songtitle", "name" } },
        { "Artist", { "artist", "id3artist", "tpe1", "tp1", "iart", "author" } },
        { "Album artist", { "albumartist", "album artist", "tpe2", "tp2" } },
        { "Album", { "album", "id3album", "talb", "tal", "iprd" } },
        { "Track", { "track", "tracknumber", "id3tracknumber", "trck", "trk", "iprt", "part" } },
        { "Disc", { "disc", "discnumber", "tpos", "tpa" } },
        { "Year", { "year", "date", "id3date", "tyer", "tye", "tdrc", "icrd", "idit" } },
        { "Genre", { "genre", "id3genre", "tcon", "tco", "genr", "ignr", "isgn" } },
        { "Composer", { "composer", "tcom", "tcm", "imus", "composor" } },
        { "Comment", { "comment", "comments", "id3comment", "comm", "com", "cmnt", "icmt", "description", "notes", "anno", "annotation" } },
        { "Copyright", { "copyright", "tcop", "tcr", "icop" } },
        { "Publisher", { "publisher", "tpub", "tpb", "torg", "organization", "label" } },
        { "Lyricist", { "lyricist", "txt", "text" } },
        { "Conductor", { "conductor", "tpe3", "tp3" } },
        { "Remixer", { "remixer", "tpe4", "tp4" } },
        { "Subtitle", { "subtitle", "tit3", "tt3" } },
        { "Grouping", { "grouping", "tit1", "tt1", "contentgroup" } },
        { "Language", { "language", "tlan", "tla", "lang", "ilng" } },
        { "ISRC", { "tsrc", "isrcid", "international standard recording code", "isrc" } },
        { "BPM", { "bpm", "tbpm", "tempo" } },
        { "Key", { "key", "tkey", "inkey", "initialkey" } },
        { "Lyrics", { "lyrics", "unsyncedlyrics", "uslt" } },
        { "Catalog", { "catalog", "catalognumber", "barcode" } },
        { "Engineer", { "engineer", "ieng" } },
        { "Writer", { "writer", "iwri" } },
        { "Subject", { "subject", "isbj" } },
        { "Keywords", { "keywords", "ikey" } },
        { "Encoder", { "encoder", "encodedby", "encoded_by", "tenc", "ten", "isft", "code", "tsse", "tss", "software", "tool", "bwav coding history" } },
        { "Description", { "bwav description" } },
        { "Originator", { "bwav originator", "originator" } },
        { "Date", { "bwav origination date" } },
        { "Producer", { "producer", "ipro" } },
        { "Link", { "link", "url", "website", "woar", "wxxx" } },
    };

    // Labels that may have several lines with different values. For the others addTagLine and
    // addCustomTag keep the first value they get.
    bool isRepeatable (const juce::String& label)
    {
        return label == "Comment" || label == "Lyrics" || label == "Link" || label == "Description";
    }

    // Tells whether the description of a TXXX frame says nothing beyond "this is a comment": it is
    // empty, one of two generic words, or a language code that ended up in the description.
    bool isCommentDescription (const Text& text)
    {
        const auto t = toJuce (text).trim().toLowerCase();
        return t.isEmpty() || t == "comment" || t == "description" || t == "eng" || t == "und" || t == "xxx";
    }

    // Builds a form for comparing names: lower case, with each run of blanks, tabs and line breaks
    // as one space. "  My\tSong " becomes "my song".
    juce::String tagNameKey (const juce::String& text)
    {
        juce::String out;
        bool space = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            {
                // A gap is just remembered here and written before the next visible character, so
                // blanks at the start and the end leave nothing behind.
                space = out.isNotEmpty();
                continue;
            }
            if (space)
                out << ' ';
            space = false;
            out << juce::String::charToString (juce::CharacterFunctions::toLowerCase (c));
        }
        return out.trim();
    }

    // Sort position of a line in the finished list. Labels with equal rank, such as Year and Date,
    // stay in the order in which they were added.
    int tagLabelRank (const juce::String& label)
    {
        static const std::pair<const char*, int> ranks[] = {
            { "Title", 0 }, { "Artist", 1 }, { "Album artist", 2 }, { "Album", 3 }, { "Track", 4 }, { "Disc", 5 },
            { "Year", 6 }, { "Date", 6 }, { "Genre", 7 }, { "Composer", 8 }, { "Comment", 9 }, { "Description", 9 }, { "Lyrics", 40 }
        };
        for (auto& [name, rank] : ranks)
            if (label == name)
                return rank;
        // Custom labels and the known ones not listed land between the main fields and Lyrics.
        return 20;
    }

    // Decoded text goes through the label lookup and the cleaning of addKnownTag. The list does
    // not grow when the key has no label, the value is empty after cleaning, or the label already
    // has a line that rules the new one out.
    bool addFrom (FileTagList& list, const juce::String& key, const Text& value, bool firstWins)
    {
        const auto before = list.size();
        TagReading::addKnownTag (list, key, toJuce (value), firstWins);
        return list.size() != before;
    }

    bool addValuesFrom (FileTagList& list, const juce::String& key, const juce::StringArray& values, bool firstWins)
    {
        const auto before = list.size();
        TagReading::addKnownValues (list, key, values, firstWins);
        return list.size() != before;
    }

    // Every string of an ID3v2 text field: a field may hold several values,
    // each ended by the encoding's terminator (and, in UTF-16, each with a
    // byte-order mark of its own).
    juce::StringArray decodeId3Values (const u8* p, size_t n, int encoding)
    {
        juce::StringArray values;
        size_t at = 0;
        // "Ann", 00, "Bob" in Latin-1 is taken in steps of 4 and 3 bytes and gives two values. A
        // terminator at the very end adds no empty value; two in a row do, and joinTagValues drops
        // it later.
        while (at < n)
        {
            const auto d = decodeId3Text (p + at, n - at, encoding);
            // Guards the loop against standing still, since `at` advances by `used` alone.
            if (d.used == 0)
                break;
            values.add (toJuce (d.text));
            at += d.used;
        }
        return values;
    }

    // The bytes of one file: all in memory, or a stream of which only the
    // head is kept in memory, and only once a reader asks for it. Every read
    // is checked against the file's size and charged to a work budget, so a
    // damaged or hostile structure costs bounded time.
    class TagBytes
    {
    public:
        // A null pointer counts as an empty file. `total` is set from `loaded`, which works
        // because `loaded` is declared before it; the two being equal keeps all reads in memory.
        TagBytes (const u8* data, size_t size)
            : fixed (data), loaded (data != nullptr ? size : 0), total ((juce::int64) loaded) {}

        // The stream is borrowed and has to outlive this object. A negative length, which JUCE
        // streams give when the length is unknown, is treated as zero, so nothing is read.
        TagBytes (juce::InputStream& in, juce::int64 fileSize)
            : stream (&in), total (std::max<juce::int64> (0, fileSize)) {}

        juce::int64 size() const { return total; }
        // Replaces what was left of the former budget. It starts at 0, so without this call one
        // read goes through and the following ones are refused.
        void setBudget (juce::int64 bytes) { remaining = bytes; }
        // Below zero, not at zero: the read that overdraws the budget is still carried out, and
        // the next one is not.
        bool exhausted() const { return remaining < 0; }

        // The first min(n, 256 KiB, size) bytes (fewer only when the stream
        // fails), or everything when the whole file is in memory.
        std::pair<const u8*, size_t> head (size_t n)
        {
            // With the file in memory the whole of it comes back whatever n says, so callers limit
            // the part they search themselves.
            if (stream == nullptr)
                return { fixed, loaded };
            // The head grows and does not shrink: after a request for 256 KiB, one for 64 KiB
            // returns the longer head again. These reads are not charged to the budget.
            const auto want = (size_t) std::min<juce::int64> ((juce::int64) std::min (n, headWindow), total);
            if (want > loaded)
            {
                // Room for the largest head at once, so pointers into it stay valid.
                if (loaded == 0)
                    headBytes.reserve ((size_t) std::min<juce::int64> ((juce::int64) headWindow, total));
                headBytes.resize (want);
                size_t got = loaded;
                if (stream->setPosition ((juce::int64) loaded))
                    got += (size_t) std::max (0, stream->read (headBytes.data() + loaded, (int) (want - loaded)));
                // Cuts the buffer back to what arrived, so `loaded` does not count bytes that were
                // never read.
                headBytes.resize (got);
                loaded = got;
            }
            return { headBytes.data(), loaded };
        }

        // Copies up to n bytes from pos; returns how many (fewer at the end
        // of the file, when a read fails or once the budget is spent).
        size_t read (juce::int64 pos, u8* dest, size_t n)
        {
            if (pos < 0 || pos >= total || n == 0 || exhausted())
                return 0;
            // Limits the request to the file's end before anything is charged; the subtraction
            // cannot go negative because pos < total was tested above.
            n = (size_t) std::min<juce::int64> ({ (juce::int64) n, total - pos, (juce::int64) maxSingleRead });
            // Charged before the attempt, so reads that fail use up the budget too.
            remaining -= (juce::int64) n;
            // The head serves a request when it holds the whole range. One that merely overlaps it
            // is read from the stream in full.
            if ((juce::uint64) pos + n <= loaded)
            {
                std::memcpy (dest, base() + pos, n);
                return n;
            }
            remaining -= streamReadCost;
            if (stream == nullptr || ! stream->setPosition (pos))
                return 0;
            // JUCE reports a failed read as a negative count, which would turn into a huge size_t.
            return (size_t) std::max (0, stream->read (dest, (int) n));
        }

        // n bytes at pos, in place when they are in memory, otherwise copied
        // into scratch; null when fewer than n bytes can be had.
        const u8* view (juce::int64 pos, size_t n, std::vector<u8>& scratch)
        {
            // The tests on pos come first because total - pos is converted to unsigned; a negative
            // difference would look like plenty of room.
            if (pos < 0 || pos > total || n == 0 || (juce::uint64) n > (juce::uint64) (total - pos) || exhausted())
                return nullptr;
            if ((juce::uint64) pos + n <= loaded)
            {
                remaining -= (juce::int64) n;
                // Points straight into the file's memory or the cached head, and scratch is left
                // alone. Otherwise the result lives in scratch and is gone once that vector is
                // used again.
                return base() + pos;
            }
            scratch.resize (n);
            return read (pos, scratch.data(), n) == n ? scratch.data() : nullptr;
        }

    private:
        const u8* base() const { return stream != nullptr ? headBytes.data() : fixed; }

        const u8* fixed = nullptr;
        std::vector<u8> headBytes;
        // Number of bytes available in memory counted from offset 0, for both kinds of source.
        size_t loaded = 0;
        juce::InputStream* stream = nullptr;
        juce::int64 total = 0;
        // Bytes of work still allowed; it goes below zero once the budget is overdrawn.
        juce::int64 remaining = 0;
    };

    // The body of one ID3v2 tag, read in order. Versions 2.2 and 2.3 may
    // unsynchronise the whole tag (a 0x00 after every 0xFF); that is undone
    // on the way, since frame sizes count the bytes as they were before.
    // Without it, frames that are not wanted are passed over unread.
    class Id3Body
    {
    public:
        // `length` is the size of the body as stored in the file, so with unsynchronisation the
        // frames in it add up to less.
        Id3Body (TagBytes& b, juce::int64 start, juce::int64 length, bool unsynchronised)
            : bytes (b), pos (start), end (start + length), unsync (unsynchronised) {}

        // Bytes left: exact without unsynchronisation, an upper bound with it.
        juce::int64 left() const { return end - pos + (juce::int64) (chunkLength - chunkPos); }

        // The next n bytes, valid until the next read; null when the body ends first.
        const u8* read (size_t n)
        {
            // The position moves on after a successful view, so a failed read leaves it where it
            // was.
            if (! unsync)
            {
                if ((juce::int64) n > end - pos)
                    return nullptr;
                const auto* p = bytes.view (pos, n, buffer);
                if (p != nullptr)
                    pos += (juce::int64) n;
                return p;
            }
            // With unsynchronisation the bytes are filtered one at a time into a buffer, because
            // dropped zeros break the run of bytes in the file.
            buffer.resize (n);
            for (auto& b : buffer)
                if (! next (b))
                    return nullptr;
            return buffer.data();
        }

        // Plain bodies move the position without reading or paying for anything, which makes large
        // pictures cheap. An unsynchronised body has to fetch the bytes, as the dropped zeros
        // among them can't be known beforehand.
        bool skip (juce::int64 n)
        {
            if (! unsync)
            {
                if (n > end - pos)
                    return false;
                pos += n;
                return true;
            }
            u8 b = 0;
            for (juce::int64 i = 0; i < n; ++i)
                if (! next (b))
                    return false;
            return true;
        }

    private:
        // Delivers the next byte that counts, refilling the chunk when it is used up.
        bool next (u8& out)
        {
            for (;;)
            {
                if (chunkPos == chunkLength)
                {
                    // At the end of the body n is 0, for which view returns null; this is how the
                    // end is noticed.
                    const auto n = (size_t) std::min<juce::int64> ((juce::int64) unsyncChunk, end - pos);
                    chunk = bytes.view (pos, n, chunkBytes);
                    if (chunk == nullptr)
                        return false;
                    pos += (juce::int64) n;
                    chunkPos = 0;
                    chunkLength = n;
                }
                const u8 b = chunk[chunkPos++];
                // FF 00 00 comes out as FF 00: the first zero is dropped and clears afterFF, so
                // the second one is kept.
                const bool dropped = afterFF && b == 0;
                afterFF = b == 0xFF;
                if (! dropped)
                {
                    out = b;
                    return true;
                }
            }
        }

        TagBytes& bytes;
        juce::int64 pos, end;
        bool unsync;
        // Kept apart because the chunk is still being read from while `buffer` is filled with the
        // restored bytes.
        std::vector<u8> buffer, chunkBytes;
        const u8* chunk = nullptr;
        size_t chunkPos = 0, chunkLength = 0;
        // Lasts from one chunk to the next, so an FF at the end of one and the 00 at the start of
        // the following one are still seen as a pair.
        bool afterFF = false;
    };

    // One ID3v2 tag at `at`, read by its declared size however far its
    // frames reach; pictures and other unwanted frames are passed over.
    bool readId3v2Tag (FileTagList& list, TagBytes& bytes, juce::int64 at)
    {
        // Returns true when the tag added at least one line. A well-formed tag without usable text
        // gives false, and the search in readId3All goes on behind it.
        std::vector<u8> scratch;
        const u8* p = bytes.view (at, 10, scratch);
        if (p == nullptr || p[0] != 'I' || p[1] != 'D' || p[2] != '3')
            return false;

        const int version = p[3];
        const int flags = p[5];

        // The header checks from here on are strict because searchId3v2 calls this at each "I" it
        // meets, and audio data can contain "ID3" by chance.
        if (version < 2 || version > 4 || p[4] > 15)
            return false;
        // Flag bits without a meaning must be zero: the low four in version 2.4, the low five in
        // earlier ones.
        if (version == 4 ? (flags & 0x0F) != 0 : (flags & 0x1F) != 0)
            return false;
        if (p[6] >= 0x80 || p[7] >= 0x80 || p[8] >= 0x80 || p[9] >= 0x80)
            return false;

        const juce::int64 s = syncsafe (p + 6);
        // Six bytes is the length of the shortest frame header, that of version 2.2, so a smaller
        // body can't hold a frame.
        if (s < 6 || s > 16777216)
            return false;
        // In version 2.2 this bit marks the whole tag as compressed, while later versions use it
        // for an extended header.
        if (version == 2 && (flags & 0x40) != 0)
            return false;

        // A tag that claims more than the file holds is read as far as the file goes.
        const juce::int64 l = std::min (bytes.size() - at - 10, s);
        // Version 2.4 marks unsynchronisation frame by frame, which is undone further down, so the
        // body is passed through as it is.
        Id3Body body (bytes, at + 10, l, version < 4 && (flags & 0x80) != 0);

        if (version >= 3 && (flags & 0x40) != 0 && l >= 4)
        {
            const u8* x = body.read (4);
            if (x == nullptr)
                return false;
            // The 2.4 size is syncsafe and includes its own four bytes; the 2.3 size is a plain
            // number that leaves them out. A stored 6 therefore means 2 more bytes to skip in
            // version 2.4 and 6 more in 2.3.
            const juce::int64 e = version == 4 ? (juce::int64) syncsafe (x) : (juce::int64) be32 (x) + 4;
            if (e < 4 || ! body.skip (e - 4))
                return false;
        }

        // Version 2.2 has a 3-byte id and a 3-byte size; later versions have 4 bytes of each and 2
        // flag bytes.
        const size_t headerSize = version == 2 ? 6 : 10;
        const size_t idLength = version == 2 ? 3 : 4;
        const auto sizeBefore = list.size();

        std::vector<u8> plain;
        int counted = 0;

        // At most 80 frames are looked at, with skipped ones counted as well.
        while (counted < 80 && ! bytes.exhausted())
        {
            const u8* hp = body.read (headerSize);
            if (hp == nullptr)
                break;
            u8 h[10];
            // The header is copied because the pointer from body.read is no longer valid once the
            // content is read, and the size and flags are needed until then.
            std::memcpy (h, hp, headerSize);

            // A zero where an id should be is the start of the padding after the last frame.
            if (h[0] == 0)
                break;

            // Ids consist of digits and capital letters. Anything else means the position is no
            // longer at a frame, and going on would read noise as sizes.
            bool idOk = true;
            for (size_t k = 0; k < idLength; ++k)
                idOk = idOk && ((h[k] >= '0' && h[k] <= '9') || (h[k] >= 'A' && h[k] <= 'Z'));
            if (! idOk)
                break;

            // The bytes 00 00 01 00 mean 256 in version 2.3 but 128 in version 2.4, where the size
            // is syncsafe.
            juce::int64 size = 0;
            if (version == 2)
                size = ((juce::int64) h[3] << 16) | ((juce::int64) h[4] << 8) | h[5];
            else if (version == 3)
                size = be32 (h + 4);
            else
                size = syncsafe (h + 4);

            // Without a believable size the next header can't be found, so the walk ends and keeps
            // what it has.
            if (size == 0 || size > body.left())
                break;

            ++counted;

            // The second flag byte, which tells how the content is stored. Versions 2.3 and 2.4
            // put the same meanings at different bits, hence the separate masks.
            const int fflags = version >= 3 ? h[9] : 0;
            const bool compressed = version == 3 ? (fflags & 0x80) != 0 : version == 4 && (fflags & 0x08) != 0;
            const bool encrypted = version == 3 ? (fflags & 0x40) != 0 : version == 4 && (fflags & 0x04) != 0;
            const bool grouped = version == 3 ? (fflags & 0x20) != 0 : version == 4 && (fflags & 0x40) != 0;
            const bool unsync = version == 4 && (fflags & 0x02) != 0;
            const bool lengthField = version == 4 && (fflags & 0x01) != 0;

            const std::string id ((const char*) h, idLength);
            // Text frames, link frames, comments and lyrics; the rest is passed over without a
            // look at its content.
            const bool wanted = id[0] == 'T' || id[0] == 'W' || id == "COMM" || id == "COM" || id == "USLT" || id == "ULT";

            if (compressed || encrypted || ! wanted)
            {
                if (! body.skip (size))
                    break;
                continue;
            }

            // A text frame longer than this is cut far shorter anyway.
            const auto take = (size_t) std::min<juce::int64> (size, (juce::int64) maxFrameCopy);
            const u8* content = body.read (take);
            // `content` stays valid across this skip: a plain body just moves its position, and an
            // unsynchronised one refills its chunk but not the buffer that `content` points into.
            if (content == nullptr || ! body.skip (size - (juce::int64) take))
                break;
            size_t cn = take;

            // Undoes the unsynchronisation of a single 2.4 frame by dropping a 00 that follows an
            // FF. The result goes to `plain`, which lives outside the loop so its memory is used
            // again.
            if (unsync)
            {
                plain.clear();
                plain.reserve (cn);
                for (size_t i = 0; i < cn; ++i)
                {
                    plain.push_back (content[i]);
                    if (content[i] == 0xFF && i + 1 < cn && content[i + 1] == 0x00)
                        ++i;
                }
                content = plain.data();
                cn = plain.size();
            }

            // The group byte comes before the four length bytes, so they are removed in this
            // order. The length itself isn't needed, as the frame size already bounds the content.
            if (grouped && cn > 0) { ++content; --cn; }
            if (lengthField && cn > 3) { content += 4; cn -= 4; }
            // The code below reads content[0] as the encoding, so at least one byte has to be
            // left.
            if (cn == 0)
                continue;

            const bool isTxxx = id == "TXXX" || id == "TXX";
            const bool isComm = id == "COMM" || id == "COM";
            const bool isUslt = id == "USLT" || id == "ULT";
            const bool isWxxx = id == "WXXX" || id == "WXX";

            if (id[0] == 'T' && ! isTxxx)
            {
                // The first byte names the encoding and the strings follow. Frames whose id has no
                // label are dropped inside addKnownValues.
                if (cn > 1)
                    addValuesFrom (list, juce::String (id), decodeId3Values (content + 1, cn - 1, content[0]), false);
            }
            else if (isTxxx || isComm || isUslt || isWxxx)
            {
                if (cn <= 1)
                    continue;
                const int enc = content[0];
                size_t off = 1;
                // Comments and lyrics carry a three-letter language after the encoding byte, so
                // their description starts at offset 4, otherwise at 1.
                if ((isComm || isUslt) && cn > 3)
                    off += 3;
                const auto desc = decodeId3Text (content + off, cn - off, enc);
                // Adding `used` leads past the description and its terminator to the value: for 00
                // "eng" "Hi" 00 "text" the offset goes from 4 to 7.
                off = std::min (cn, off + desc.used);
                Text value;
                juce::StringArray values;
                if (off < cn)
                {
                    // The address in a WXXX frame is Latin-1 whatever the encoding byte says; that
                    // byte applies to the description.
                    value = isWxxx ? latin1 (content + off, cn - off) : decodeId3Text (content + off, cn - off, enc).text;
                    if (isTxxx)
                        values = decodeId3Values (content + off, cn - off, enc);
                }

                const auto descText = toJuce (desc.text);
                // Tested before the frame kinds are told apart, so it removes technical comments
                // too, for example one described as "iTunNORM".
                if (TagReading::isSkippedTagKey (descText))
                    continue;

                // From here the order of the tests matters. A COMM frame is a comment whatever its
                // description is, while the description of a TXXX frame decides: generic words
                // make it a comment, a known key goes under that key's label, and other texts
                // become labels themselves.
                if (isUslt)
                    addFrom (list, "lyrics", value, false);
                else if (isWxxx)
                    addFrom (list, "link", value, false);
                else if (isComm || isCommentDescription (desc.text))
                    addFrom (list, "comment", value, false);
                else if (TagReading::tagLabelFor (descText).isNotEmpty())
                    addValuesFrom (list, descText, values, false);
                else if (values.size() > 1)
                {
                    // Several values are cleaned one by one before joining, so that empty ones and
                    // repeats are recognised after cleaning.
                    juce::StringArray clean;
                    for (const auto& v : values)
                        clean.add (TagReading::cleanTagText (v));
                    TagReading::addCustomTag (list, descText, TagReading::joinTagValues (clean));
                }
                else
                    TagReading::addCustomTag (list, descText, toJuce (value));
            }
            else if (id[0] == 'W')
            {
                // Link frames other than WXXX have neither encoding byte nor description; the
                // address starts at the first byte.
                addFrom (list, "link", latin1 (content, cn), false);
            }
        }

        return list.size() != sizeBefore;
    }

    // Offsets from..to-1 of the in-memory head may start a tag (each needs at least 11 bytes).
    void searchId3v2 (FileTagList& list, TagBytes& bytes, const u8* data, size_t from, size_t to, bool& found)
    {
        // Ends with the first tag that yields lines. Callers pass a `to` that lies 10 bytes before
        // the end of the data, which leaves room for a tag header plus one byte.
        for (size_t i = from; i < to && ! found && ! bytes.exhausted(); ++i)
        {
            const void* hit = std::memchr (data + i, 'I', to - i);
            if (hit == nullptr)
                break;
            // The index doubles as an offset in the file, so `data` has to begin at the file's
            // first byte. The loop's increment then moves past this "I".
            i = (size_t) (static_cast<const u8*> (hit) - data);
            if (readId3v2Tag (list, bytes, (juce::int64) i))
                found = true;
        }
    }

    // Expects the full 128 bytes, already checked for "TAG". The fields have fixed places and
    // widths, and firstWins keeps whatever an ID3v2 tag has supplied.
    void readId3v1 (FileTagList& list, const u8* block)
    {
        addFrom (list, "title", latin1 (block + 3, 30), true);
        addFrom (list, "artist", latin1 (block + 33, 30), true);
        addFrom (list, "album", latin1 (block + 63, 30), true);
        addFrom (list, "year", latin1 (block + 93, 4), true);

        // Version 1.1 gives up the last two comment bytes: a zero, then the track number. A
        // comment that fills all 30 bytes has no such zero and is read in full.
        if (block[125] == 0 && block[126] != 0)
        {
            addFrom (list, "comment", latin1 (block + 97, 28), true);
            TagReading::addKnownTag (list, "track", juce::String ((int) block[126]), true);
        }
        else
        {
            addFrom (list, "comment", latin1 (block + 97, 30), true);
        }

        const auto genre = genreName (block[127]);
        if (genre.isNotEmpty())
            TagReading::addKnownTag (list, "genre", genre, true);
    }

    // Bytes read in order: a FLAC metadata block, or an Ogg packet spread
    // over pages.
    struct ByteRun
    {
        virtual ~ByteRun() = default;
        // Copies up to n next bytes; fewer at the run's end.
        virtual size_t read (u8* dest, size_t n) = 0;
        // Passes over n bytes; false when the run ends first.
        virtual bool skip (juce::uint64 n) = 0;
    };

    // A stretch of the file with a fixed end, used for one FLAC block. Reads stop at that end even
    // if a length inside the block claims more.
    struct FileRange final : ByteRun
    {
        FileRange (TagBytes& b, juce::int64 start, juce::int64 length) : bytes (b), pos (start), end (start + length) {}

        size_t read (u8* dest, size_t n) override
        {
            // Advances by what was really read, so a short read leaves the position right behind
            // the last byte obtained.
            const auto got = bytes.read (pos, dest, (size_t) std::min<juce::int64> ((juce::int64) n, end - pos));
            pos += (juce::int64) got;
            return got;
        }

        bool skip (juce::uint64 n) override
        {
            // Refuses a skip beyond the end without moving. The test is done unsigned because n
            // may exceed what an int64 holds.
            if (n > (juce::uint64) (end - pos))
                return false;
            pos += (juce::int64) n;
            return true;
        }

        TagBytes& bytes;
        juce::int64 pos, end;
    };

    // The entries of a comment block, each handed to addEntry (name, value).
    template <typename AddEntry>
    void readVorbisEntries (ByteRun& in, AddEntry&& addEntry)
    {
        // The layout is a vendor length, the vendor text, the number of entries and then each
        // entry with its length in front, all numbers little-endian.
        u8 word[4];
        if (in.read (word, 4) != 4 || ! in.skip (le32 (word)) || in.read (word, 4) != 4)
            return;
        const juce::uint32 count = le32 (word);
        // A block announcing more than 256 entries is left out as a whole.
        if (count < 1 || count > 256)
            return;

        std::vector<u8> entry;
        for (juce::uint32 i = 0; i < count; ++i)
        {
            if (in.read (word, 4) != 4)
                break;
            const juce::uint32 len = le32 (word);
            // The start of the entry is enough to find its name, and the name decides whether the
            // rest is worth reading.
            const size_t prefix = std::min<size_t> (len, entryNamePrefix);
            if (prefix == 0)
                continue;
            entry.resize (prefix);
            if (in.read (entry.data(), prefix) != prefix)
                break;

            // An entry without "=" in these first bytes gets a name length of 0 and is passed over
            // below, the same as one whose name is empty.
            const void* eq = std::memchr (entry.data(), '=', prefix);
            const size_t nameLen = eq != nullptr ? (size_t) (static_cast<const u8*> (eq) - entry.data()) : 0;
            bool valid = true;
            const auto name = toJuce (utf8 (entry.data(), nameLen, valid));
            if (nameLen == 0 || len > maxEntryBytes || TagReading::tagLabelFor (name).isEmpty())
            {
                if (! in.skip (len - prefix))
                    break;
                continue;
            }

            // The entry grows as its bytes arrive, so a length the data does
            // not hold costs no more than the bytes that are there.
            size_t have = prefix;
            // The steps double: after 64 bytes come 4096, then 4160, then 8320, and the last one
            // is cut to what the entry still needs.
            while (have < len)
            {
                const auto step = std::min<size_t> (len - have, std::max<size_t> (4096, have));
                entry.resize (have + step);
                const auto got = in.read (entry.data() + have, step);
                have += got;
                if (got != step)
                    break;
            }
            // The data ended inside this entry. The incomplete value is dropped, and there can be
            // no further entries.
            if (have != len)
                break;
            // The value starts behind the "=": "ARTIST=Ann" has len 10 and nameLen 6, so 3 bytes
            // from offset 7. Bad bytes come out as U+FFFD.
            addEntry (name, toJuce (utf8 (entry.data() + nameLen + 1, len - nameLen - 1, valid)));
        }
    }

    // Entries are read one by one; an entry whose name has no label (a
    // cover picture, for instance) or that is over the entry limit is passed
    // over without being copied. A field given several times (three ARTIST
    // entries) is one line of all its values.
    void readVorbisComments (FileTagList& list, ByteRun& in)
    {
        struct Field
        {
            juce::String name, label;
            juce::StringArray values;   // cleaned as they arrive
        };
        // Holds one item per name in the order of first appearance. Lines are made after the whole
        // block is read, so repeats far apart still end up together.
        std::vector<Field> fields;
        const auto addEntry = [&fields] (const juce::String& name, const juce::String& value)
        {
            for (auto& f : fields)
            {
                // Compares names, not labels: TRACK and TRACKNUMBER remain two fields, and the
                // first of them wins when the lines are added.
                if (! f.name.equalsIgnoreCase (name))
                    continue;
                f.values.add (TagReading::cleanTagValue (f.label, value));
                return;
            }
            const auto label = TagReading::tagLabelFor (name);
            // The label is not empty here, because readVorbisEntries passes on just the names that
            // have one.
            fields.push_back ({ name, label, juce::StringArray (TagReading::cleanTagValue (label, value)) });
        };
        readVorbisEntries (in, addEntry);
        for (const auto& f : fields)
            TagReading::addTagLine (list, f.label, TagReading::joinTagValues (f.values), true);
    }

    // Walks the metadata block headers after the marker, passing over
    // pictures, padding and the rest by their lengths.
    void readFlac (FileTagList& list, TagBytes& bytes, juce::int64 hit)
    {
        std::vector<u8> scratch;
        // The first block header follows the four marker bytes.
        juce::int64 pos = hit + 4;
        // Looks at no more than 16 blocks, so a run of tiny or empty ones ends soon.
        for (int examined = 0; examined < 16; ++examined)
        {
            const u8* h = bytes.view (pos, 4, scratch);
            if (h == nullptr)
                break;
            const int header = h[0];
            const juce::int64 len = ((juce::int64) h[1] << 16) | ((juce::int64) h[2] << 8) | h[3];
            const juce::int64 content = pos + 4;
            if (len > bytes.size() - content)
                break;
            // The low seven bits are the block type, and 4 is the Vorbis comment block.
            if ((header & 0x7F) == 4)
            {
                FileRange block (bytes, content, len);
                readVorbisComments (list, block);
            }
            // One comparison for two cases: 128 and above has the "last block" bit set, and 127 is
            // the type that is not allowed.
            if (header >= 127)
                break;
            // Uses the declared length, so it makes no difference how far the comment reader got
            // in the block.
            pos = content + len;
        }
    }

    // The packets of an Ogg stream in order, read across pages where they
    // lie instead of being assembled. Page checksums are not examined.
    class OggPackets final : public ByteRun
    {
    public:
        OggPackets (TagBytes& b, juce::int64 firstPage) : bytes (b), nextPage (firstPage) {}

        // Passes over what is left of the current packet and starts the next.
        bool nextPacket()
        {
            // The rest of the packet has to be passed first, otherwise the next read would start
            // in its middle. The largest possible count simply means "to its end".
            if (started)
                skip (std::numeric_limits<juce::uint64>::max());
            started = true;
            segmentLeft = 0;
            // Lets segment() fetch the new packet's first segment; the value left over from the
            // former packet is false by now.
            continues = true;
            packetBytes = 0;
            return ! broken;
        }

        size_t read (u8* dest, size_t n) override
        {
            size_t got = 0;
            while (got < n && segment())
            {
                const auto take = (size_t) std::min<juce::uint64> (segmentLeft, n - got);
                // After a failed read the place in the packet is unknown, so the object is marked
                // as broken and gives out nothing more.
                if (bytes.read (dataPos, dest + got, take) != take)
                {
                    broken = true;
                    break;
                }
                advance (take);
                got += take;
            }
            return got;
        }

        // Moves over content without reading it; page headers on the way still have to be loaded
        // and paid for.
        bool skip (juce::uint64 n) override
        {
            while (n > 0 && segment())
            {
                const auto take = std::min<juce::uint64> (segmentLeft, n);
                advance (take);
                n -= take;
            }
            return n == 0;
        }

    private:
        // True while the current packet has bytes left, moving on to its next
        // segment and page as they are used up.
        bool segment()
        {
            // A loop, since a segment may be empty: a packet of 510 bytes is stored as 255, 255
            // and 0, and that last segment ends it without adding a byte.
            while (segmentLeft == 0)
            {
                if (! continues || broken)
                    return false;
                if (packetBytes > maxOggPacket || (segmentIndex == segmentCount && ! loadPage()))
                {
                    broken = true;
                    return false;
                }
                // A page may have no segments at all; the loop then goes on to the page after it.
                if (segmentIndex == segmentCount)
                    continue;
                const int lace = lacing[segmentIndex++];
                segmentLeft = (juce::uint64) lace;
                // A length of 255 means the packet continues, a smaller one ends it. 600 bytes are
                // stored as 255, 255 and 90, even when a page ends in between.
                continues = lace == 255;
                // A segment cut off by the file's end is read as far as it goes.
                if ((juce::int64) lace > bytes.size() - dataPos)
                {
                    segmentLeft = (juce::uint64) std::max<juce::int64> (0, bytes.size() - dataPos);
                    continues = false;
                    // Set although bytes may be left: those can still be read, but no further
                    // segment or packet follows.
                    broken = true;
                }
            }
            return true;
        }

        void advance (juce::uint64 n)
        {
            dataPos += (juce::int64) n;
            segmentLeft -= n;
            packetBytes += n;
        }

        // Loads the header of the next page and its segment table, and works out where the page
        // after it starts. False at the page limit, at the file's end or when "OggS" is not there.
        bool loadPage()
        {
            if (++pages > maxOggPages)
                return false;
            // Room for the 27 fixed bytes and the longest possible table, so one read does for
            // both and is charged once. Near the end of the file it may come back shorter, which
            // the two tests on `got` allow for.
            u8 h[27 + 255];
            const auto got = bytes.read (nextPage, h, sizeof (h));
            if (got < 27 || std::memcmp (h, "OggS", 4) != 0)
                return false;
            segmentCount = h[26];
            if (got < 27 + (size_t) segmentCount)
                return false;
            std::memcpy (lacing, h + 27, (size_t) segmentCount);
            segmentIndex = 0;
            dataPos = nextPage + 27 + segmentCount;
            juce::int64 body = 0;
            for (int i = 0; i < segmentCount; ++i)
                body += lacing[i];
            // The body length is the sum of the segment lengths, so the next page is found without
            // reading this one.
            nextPage = dataPos + body;
            return true;
        }

        TagBytes& bytes;
        juce::int64 nextPage;
        juce::int64 dataPos = 0;
        // Segment lengths of the current page; segmentIndex is the next one to use.
        u8 lacing[255] {};
        int segmentCount = 0, segmentIndex = 0, pages = 0;
        // Bytes still ahead in the current segment, and bytes of the current packet already
        // passed.
        juce::uint64 segmentLeft = 0, packetBytes = 0;
        // `broken` is not reset, so after the first failure nextPacket returns false for good.
        bool continues = true, started = false, broken = false;
    };

    void readOgg (FileTagList& list, TagBytes& bytes, juce::int64 hit)
    {
        OggPackets packets (bytes, hit);
        // The comment packet comes early in a stream, so five packets are enough and the audio
        // behind them isn't searched.
        for (int examined = 0; examined < 5 && packets.nextPacket(); ++examined)
        {
            u8 h[8];
            if (packets.read (h, 7) != 7)
                continue;
            const bool vorbis = h[0] == 3 && std::memcmp (h + 1, "vorbis", 6) == 0;
            // The Opus marker has eight bytes and the Vorbis one seven. The eighth is read just
            // for Opus, so that in both cases the packet stands exactly at the start of the
            // comment data.
            if (vorbis || (std::memcmp (h, "OpusTag", 7) == 0 && packets.read (h + 7, 1) == 1 && h[7] == 's'))
            {
                readVorbisComments (list, packets);
                return;
            }
        }
    }

    void addChunkText (FileTagList& list, const juce::String& key, const u8* p, size_t n)
    {
        // Chunk texts are often padded with zeros or blanks. They go first so that a text of
        // nothing but padding adds no line.
        while (n > 0 && (p[n - 1] == 0 || p[n - 1] == 0x20))
            --n;
        if (n == 0)
            return;
        bool valid = true;
        auto text = utf8 (p, n, valid);
        // Text that is not valid UTF-8 is read again as Latin-1, which then ends at the first zero
        // byte.
        if (! valid)
            text = latin1 (p, n);
        addFrom (list, key, text, true);
    }

    // Needs at least the 12 bytes of the outer header, and the caller asks for 20. Sizes are
    // big-endian in a FORM file and little-endian in the others.
    void readChunks (FileTagList& list, const u8* data, size_t size)
    {
        const bool form = std::memcmp (data, "FORM", 4) == 0;
        // Skips the outer id, its size and the form type.
        size_t pos = 12;

        while (pos + 8 <= size)
        {
            const u8* h = data + pos;
            const size_t len = form ? be32 (h + 4) : le32 (h + 4);
            // A chunk that runs beyond the bytes held ends the walk. Subtracting on the right
            // avoids an overflow that pos + len could have.
            if (len > 67108864 || len > size - pos - 8)
                break;
            const u8* content = h + 8;

            if (! form && std::memcmp (h, "LIST", 4) == 0 && len >= 4 && std::memcmp (content, "INFO", 4) == 0)
            {
                // Starts behind the word "INFO"; sp counts from the beginning of the LIST content.
                size_t sp = 4;
                while (sp + 8 <= len)
                {
                    const size_t sl = le32 (content + sp + 4);
                    if (sl > len - sp - 8)
                        break;
                    // The four-letter id in lower case is the key: "INAM" becomes "inam", which
                    // the label table maps to Title.
                    addChunkText (list, toJuce (latin1 (content + sp, 4)).toLowerCase(), content + sp + 8, sl);
                    // Chunks start at even offsets: a text of 5 bytes takes 8 + 5 + 1 = 14 with
                    // its header and padding. The padding byte is not part of the stored size.
                    sp += 8 + sl + (sl & 1);
                }
            }
            else if (form)
            {
                const char* key = nullptr;
                if (std::memcmp (h, "NAME", 4) == 0) key = "title";
                else if (std::memcmp (h, "AUTH", 4) == 0) key = "artist";
                else if (std::memcmp (h, "(c) ", 4) == 0) key = "copyright";
                else if (std::memcmp (h, "ANNO", 4) == 0) key = "comment";
                if (key != nullptr)
                    addChunkText (list, key, content, len);
            }

            pos += 8 + len + (len & 1);
        }
    }

    // Reads ID3v2 first and ID3v1 second, so the longer ID3v2 texts win over the 30-character
    // fields. `reachesFileEnd` tells whether the last byte known here is also the last one of the
    // file; without that, an ID3v1 block can't be located.
    void readId3All (FileTagList& list, TagBytes& bytes, bool reachesFileEnd)
    {
        const auto size = bytes.size();
        if (size < 11)
            return;
        bytes.setBudget (id3WorkBudget);

        // A tag at the start is read by its declared size; elsewhere tags are
        // searched for within the head (and, for a whole file, the tail).
        bool found = readId3v2Tag (list, bytes, 0);
        // After a hit at offset 0 the head isn't loaded, which spares a stream the read; n is then
        // 0.
        const auto [data, n] = found ? std::pair<const u8*, size_t> {} : bytes.head (headWindow);
        // Offset 0 has been tried already. The limit is applied again because a file in memory
        // returns more than headWindow bytes.
        if (! found && n >= 11)
            searchId3v2 (list, bytes, data, 1, std::min (n, headWindow) - 10, found);

        // The tail is searched when the whole file is in memory. The size test keeps n -
        // tailWindow from going below zero.
        if (! found && reachesFileEnd && size > (juce::int64) tailWindow && n == (size_t) size)
            searchId3v2 (list, bytes, data, n - tailWindow, n - 10, found);

        if (reachesFileEnd && size >= 128)
        {
            std::vector<u8> scratch;
            // A budget of its own, so the ID3v1 block is still read after a search that used up
            // the other one.
            bytes.setBudget (128);
            if (const auto* block = bytes.view (size - 128, 128, scratch); block != nullptr && std::memcmp (block, "TAG", 3) == 0)
                readId3v1 (list, block);
        }
    }

    // Returns an offset relative to `data`, to which the caller adds the place where its window
    // starts, or -1 when the marker isn't found.
    long findMarker (const u8* data, size_t size, const char* marker)
    {
        const size_t window = std::min (size, markerWindow);
        if (data == nullptr || size < 4)
            return -1;
        // A 4-byte buffer is tested at offset 0 only; otherwise offsets up to window - 5.
        // (i + 4 <= size holds for every such offset, as size >= 4.)
        const size_t last = window >= 5 ? window - 5 : 0;
        const void* hit = memmem (data, last + 4, marker, 4);
        return hit != nullptr ? (long) (static_cast<const u8*> (hit) - data) : -1;
    }

    // Where the content starts after an ID3v2 tag at the file's start (by
    // the tag's declared size and footer); 0 when there is no tag.
    juce::int64 leadingTagEnd (TagBytes& bytes)
    {
        std::vector<u8> scratch;
        const u8* p = bytes.view (0, 10, scratch);
        if (p == nullptr || std::memcmp (p, "ID3", 3) != 0 || p[3] < 2 || p[3] > 4
            || p[6] >= 0x80 || p[7] >= 0x80 || p[8] >= 0x80 || p[9] >= 0x80)
            return 0;
        // The stored size leaves out the 10 header bytes and the 10 of a 2.4 footer: size bytes 00
        // 00 02 01 give 267, or 277 with a footer. The result may lie beyond the file's end, so
        // callers compare it with the size.
        return 10 + (juce::int64) syncsafe (p + 6) + (p[3] == 4 && (p[5] & 0x10) != 0 ? 10 : 0);
    }

    void readContainers (FileTagList& list, TagBytes& bytes)
    {
        const auto size = bytes.size();
        bytes.setBudget (containerBudget);

        // The FLAC and Ogg markers are searched for where the content starts:
        // at the file's start, or after an ID3v2 tag put before it, however
        // large the tag. MPEG audio after a tag holds neither.
        const auto start = leadingTagEnd (bytes);
        std::vector<u8> window;
        const u8* data = nullptr;
        size_t n = 0;
        // The cached head serves when there is no leading tag; a window behind a tag needs a
        // buffer of its own.
        if (start == 0)
        {
            std::tie (data, n) = bytes.head (markerWindow);
        }
        else if (start + 4 <= size)
        {
            u8 sync[2] {};
            // Eleven set bits are the start of an MPEG audio frame. Checking two bytes saves
            // reading a 64 KiB window for an MP3 file.
            if (bytes.read (start, sync, 2) == 2 && ! (sync[0] == 0xFF && (sync[1] & 0xE0) == 0xE0))
            {
                window.resize ((size_t) std::min<juce::int64> ((juce::int64) markerWindow, size - start));
                n = bytes.read (start, window.data(), window.size());
                data = window.data();
            }
        }

        if (n >= 5)
        {
            const auto hit = findMarker (data, n, "fLaC");
            // Asks for room for the marker and one block header, 8 bytes together.
            if (hit >= 0 && start + hit + 8 <= size)
                readFlac (list, bytes, start + hit);
        }

        // A fresh budget, so that whatever the FLAC walk spent isn't missing for Ogg.
        bytes.setBudget (containerBudget);
        if (const auto hit = findMarker (data, n, "OggS"); hit >= 0 && start + hit + 27 <= size)
            readOgg (list, bytes, start + hit);

        // Twelve bytes of outer header and eight of a first chunk header are the least that can
        // hold anything.
        if (size >= 20)
        {
            u8 magic[4] {};
            if (bytes.read (0, magic, 4) == 4
                && (std::memcmp (magic, "RIFF", 4) == 0 || std::memcmp (magic, "RF64", 4) == 0 || std::memcmp (magic, "FORM", 4) == 0))
            {
                const auto [chunks, held] = bytes.head (headWindow);
                if (held >= 20)
                    readChunks (list, chunks, held);
            }
        }
    }

    // The Vorbis decoder reports its fields under "id3title", "id3artist"
    // and the like, each built from the comment's UTF-8 bytes one character
    // per byte ("Ã¼" for "ü"): those values are decoded as the UTF-8 they
    // are. Other decoders' text is taken as it comes.
    juce::String decoderText (const juce::String& key, const juce::String& text)
    {
        if (! key.startsWithIgnoreCase ("id3"))
            return text;
        std::string raw;
        bool high = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // A character above 0xFF can't stand for a single byte, so the text was decoded
            // properly and stays as it is.
            if (c > 0xFF)
                return text;
            high = high || c >= 0x80;
            raw.push_back ((char) c);
        }
        // Plain ASCII is the same in both readings and needs no second decoding.
        if (! high)
            return text;
        bool valid = true;
        const auto decoded = utf8 (reinterpret_cast<const u8*> (raw.data()), raw.size(), valid);
        // Real Latin-1 text is rarely valid UTF-8, so a failed decoding is taken as a sign that
        // the text was right already.
        return valid ? toJuce (decoded) : text;
    }

    // Runs the sources in order of priority. An empty source skips the file formats, while decoder
    // pairs, which may be null, are still used.
    FileTagList readTags (TagBytes& bytes, bool reachesFileEnd, const juce::StringPairArray* decoderPairs, const juce::String& clipName)
    {
        FileTagList list;
        if (bytes.size() > 0)
        {
            readId3All (list, bytes, reachesFileEnd);
            readContainers (list, bytes);
        }

        if (decoderPairs != nullptr)
        {
            const auto& keys = decoderPairs->getAllKeys();
            const auto& values = decoderPairs->getAllValues();
            // Keys and values are parallel arrays. These pairs come last and therefore just fill
            // labels that have no line yet.
            for (int i = 0; i < keys.size(); ++i)
                TagReading::addKnownTag (list, keys[i], decoderText (keys[i], values[i]), true);
        }

        return TagReading::finishTagLines (std::move (list), clipName);
    }
}

namespace TagReading
{
    bool isSkippedTagKey (const juce::String& text)
    {
        const auto t = text.toLowerCase();
        // Found anywhere in the key, so "replaygain_track_gain" is skipped as well. The words have
        // to be in lower case to match.
        for (auto* s : { "replaygain", "itunes", "itun", "musicbrainz", "compatible_brand", "major_brand", "minor_version", "accuraterip" })
            if (t.contains (s))
                return true;
        return false;
    }

    // Maps a raw key to its display label, ignoring case and outer blanks. Empty means no known
    // label, and callers also use that as a test: custom TXXX names and unwanted Vorbis entries
    // are told apart this way.
    juce::String tagLabelFor (const juce::String& rawKey)
    {
        const auto key = rawKey.trim().toLowerCase();
        if (key.isEmpty() || isSkippedTagKey (key))
            return {};
        // Technical fields that must match as a whole; the next test removes families of numbered
        // keys by how they begin.
        for (auto* s : { "metadatasource", "bwav time reference", "tracktion loop info", "tlen", "tsiz", "tflt", "length" })
            if (key == s)
                return {};
        if (key.startsWith ("cue") || key.startsWith ("numcue") || key.startsWith ("acid"))
            return {};
        for (auto& row : labelRows)
            for (auto* k : row.keys)
                if (key == k)
                    return row.label;
        return {};
    }

    // Brings a value into the form in which it is shown and compared: uniform line breaks, at most
    // one blank line in a row, no control characters, no outer white space and a limited length.
    juce::String cleanTagText (const juce::String& input)
    {
        Text out;
        out.reserve ((size_t) input.getNumBytesAsUTF8());
        int breaks = 0;

        for (auto p = input.getCharPointer(); ! p.isEmpty();)
        {
            auto c = p.getAndAdvance();
            if (c == '\r')
            {
                // CR LF counts as one break, and a CR alone is also turned into one.
                if (! p.isEmpty() && *p == '\n')
                    p.getAndAdvance();
                c = '\n';
            }
            if (c == '\n')
            {
                // Two breaks in a row leave one blank line and further ones are dropped: "a", four
                // breaks, "b" keeps two of them.
                if (++breaks <= 2)
                    out.push_back ('\n');
                continue;
            }
            breaks = 0;
            if (c == '\t')
                c = ' ';
            else if (c < 32)
                continue;
            out.push_back ((char32_t) c);
        }

        auto isWhite = [] (char32_t c) { return c == ' ' || c == '\n'; };
        size_t start = 0, end = out.size();
        while (start < end && isWhite (out[start])) ++start;
        while (end > start && isWhite (out[end - 1])) --end;

        if (end - start > (size_t) maxValueChars)
        {
            // The cut is made first and the white space before it removed afterwards, so the dots
            // follow directly on a visible character. 2500 letters become 2000 and the dots.
            end = start + (size_t) maxValueChars;
            while (end > start && (isWhite (out[end - 1]) || out[end - 1] == '\t')) --end;
            return toJuce (out.substr (start, end - start)) + "...";
        }
        return toJuce (out.substr (start, end - start));
    }

    // Resolves ID3 genre numbers: "(17)" and "17" both give "Rock", "(17)Hard" gives "Hard", and
    // "(RX)" stays as it is because it is no number.
    juce::String genreText (const juce::String& value)
    {
        const auto v = cleanTagText (value);
        if (v.isEmpty())
            return v;
        if (v.startsWithChar ('('))
        {
            const int close = v.indexOfChar (')');
            // At least one character has to stand between the brackets.
            if (close >= 2)
            {
                // Text behind the number is the more exact wording and is preferred to the table's
                // name.
                const auto rest = v.substring (close + 1).trim();
                if (rest.isNotEmpty())
                    return rest;
                const auto name = genreName (smallNumber (v.substring (1, close)));
                if (name.isNotEmpty())
                    return name;
            }
        }
        const auto name = genreName (smallNumber (v));
        return name.isNotEmpty() ? name : v;
    }

    // Compares with the label, not the raw key, so genre numbers are resolved whichever format
    // they come from.
    juce::String cleanTagValue (const juce::String& label, const juce::String& value)
    {
        return label == "Genre" ? genreText (value) : cleanTagText (value);
    }

    // Expects values that are cleaned already. "Ann", "", "Bob", "Ann" gives "Ann; Bob".
    juce::String joinTagValues (const juce::StringArray& cleanValues)
    {
        juce::StringArray kept;
        for (const auto& v : cleanValues)
            if (v.isNotEmpty())
                kept.addIfNotAlreadyThere (v);
        // With no value left the result is empty, which addTagLine refuses; a single value is
        // passed on unchanged.
        if (kept.size() < 2)
            return kept.joinIntoString ({});
        const auto joined = kept.joinIntoString ("; ");
        if (joined.length() <= maxValueChars)
            return joined;
        return joined.substring (0, maxValueChars).trimEnd() + "...";
    }

    // Adds a line unless its label is taken. With firstWins any existing line of that label blocks
    // it; without it a repeatable label may get another line, provided the value is new. Other
    // labels keep their first value in both cases.
    void addTagLine (FileTagList& list, const juce::String& label, const juce::String& value, bool firstWins)
    {
        if (label.isEmpty() || value.isEmpty())
            return;
        for (auto& line : list)
        {
            if (! line.label.equalsIgnoreCase (label))
                continue;
            if (firstWins || line.value == value || ! isRepeatable (label))
                return;
        }
        list.push_back ({ label, value });
    }

    // A key without a label is dropped silently, so callers can pass on whatever they find.
    void addKnownTag (FileTagList& list, const juce::String& key, const juce::String& value, bool firstWins)
    {
        const auto label = tagLabelFor (key);
        if (label.isNotEmpty())
            addTagLine (list, label, cleanTagValue (label, value), firstWins);
    }

    void addKnownValues (FileTagList& list, const juce::String& key, const juce::StringArray& values, bool firstWins)
    {
        const auto label = tagLabelFor (key);
        if (label.isEmpty())
            return;
        juce::StringArray clean;
        for (const auto& value : values)
            clean.add (cleanTagValue (label, value));
        // The values make one line together, so several artists in one frame don't compete for the
        // Artist label.
        addTagLine (list, label, joinTagValues (clean), firstWins);
    }

    // Adds a line whose label comes from the file itself. Nothing is shortened to fit: a label
    // that is empty, too long or on the skip list drops the line.
    void addCustomTag (FileTagList& list, const juce::String& rawLabel, const juce::String& rawValue)
    {
        const auto label = cleanTagText (rawLabel);
        const auto value = cleanTagText (rawValue);
        if (label.isEmpty() || label.length() > maxCustomLabel || value.isEmpty() || isSkippedTagKey (label))
            return;
        // Labels are compared without regard to case, and the first value stays unless the label
        // is a repeatable one.
        for (auto& line : list)
            if (line.label.equalsIgnoreCase (label) && (line.value == value || ! isRepeatable (label)))
                return;
        list.push_back ({ label, value });
    }

    // Turns a collected list into the one to show. It takes the list by value, and it can run
    // again on its own result with more lines added, as readTagsFromStream does.
    FileTagList finishTagLines (FileTagList list, const juce::String& clipName)
    {
        const auto nameKey = tagNameKey (clipName);
        FileTagList kept;
        kept.reserve (list.size());
        for (auto& line : list)
        {
            // A title or comment that merely repeats the clip's name tells the user nothing new:
            // for a clip "My Song" the title "my  song" is left out. An empty clip name turns this
            // off.
            if (nameKey.isNotEmpty() && (line.label == "Title" || line.label == "Comment") && tagNameKey (line.value) == nameKey)
                continue;
            kept.push_back (std::move (line));
        }

        // Encoder keys have a row in the label table so that they are recognised here and removed,
        // instead of turning up as custom lines.
        kept.erase (std::remove_if (kept.begin(), kept.end(), [] (const FileTag& t) { return t.label == "Encoder"; }), kept.end());

        // The sort is stable because several comments have equal rank and should keep the order in
        // which they were found.
        std::stable_sort (kept.begin(), kept.end(), [] (const FileTag& a, const FileTag& b)
                          { return tagLabelRank (a.label) < tagLabelRank (b.label); });

        // Comes after the sort, so the least important lines are cut and not the latest ones
        // found.
        if ((int) kept.size() > maxLines)
            kept.resize (maxLines);
        return kept;
    }


    void readId3Tags (FileTagList& list, const juce::uint8* data, size_t size, bool reachesFileEnd)
    {
        // Offsets count from the start of this buffer, so a block from the end of a file can be
        // searched as though it were a file of its own.
        TagBytes bytes (data, size);
        readId3All (list, bytes, reachesFileEnd);
    }

    FileTagList readTagsFromStream (juce::InputStream& in, const juce::StringPairArray* decoderPairs, const juce::String& clipName)
    {
        const auto total = in.getTotalLength();
        TagBytes bytes (in, total);
        // Passes false since the stream's end is handled separately below.
        auto list = readTags (bytes, false, decoderPairs, clipName);

        // The end of the file: ID3v1, and ID3v2 tags put after the audio.
        const auto tailSize = (size_t) std::clamp<juce::int64> (total, 0, (juce::int64) tailWindow);
        std::vector<u8> tail (tailSize);
        // The block has to be complete: ID3v1 is located by its distance from the end, and a short
        // read would shift it.
        if (tailSize > 0 && in.setPosition (total - (juce::int64) tailSize) && in.read (tail.data(), (int) tailSize) == (int) tailSize)
        {
            // Collected on its own first, so that the tail's ID3v2 and ID3v1 settle their
            // priorities before the lines meet those from the head.
            FileTagList tailList;
            readId3Tags (tailList, tail.data(), tailSize, true);
            for (auto& line : tailList)
            {
                // The lines now carry display labels, which serve as keys once more; a label the
                // table doesn't know is added as a custom one. Head lines keep their place.
                if (tagLabelFor (line.label).isNotEmpty())
                    addKnownTag (list, line.label, line.value, true);
                else
                    addCustomTag (list, line.label, line.value);
            }
            // The merged lines need filtering, sorting and cutting again.
            list = finishTagLines (std::move (list), clipName);
        }
        return list;
    }
}

// With null data and size 0 the result comes from the decoder pairs alone, which is how the file
// reader below reports an unreadable file. Pass reachesFileEnd as false when the buffer holds just
// the beginning of a file.
FileTagList readTagsFromBuffer (const void* data, size_t size, bool reachesFileEnd,
                                const juce::StringPairArray* decoderPairs, const juce::String& clipName)
{
    TagBytes bytes (static_cast<const u8*> (data), size);
    return readTags (bytes, reachesFileEnd, decoderPairs, clipName);
}

FileTagList readTagsFromBytes (const void* data, size_t size, const juce::StringPairArray* decoderPairs, const juce::String& clipName)
{
    return readTagsFromBuffer (data, size, true, decoderPairs, clipName);
}

namespace
{
    // A regular file of at most wholeFileLimit bytes, read with one stat,
    // open and read: the usual case, where system calls cost more than the
    // parsing. Empty when the path is anything else, so the caller takes
    // the general route; `failed` when the file could not be read.
    std::optional<std::vector<u8>> readSmallRegularFile (const juce::File& file, bool& failed)
    {
        // There are three outcomes: no value for "not this route", a value with `failed` unset,
        // and a value with `failed` set, whose bytes are to be ignored.
        failed = false;
        struct stat info {};
        const auto path = file.getFullPathName();
        // stat follows symbolic links, so a link to a small regular file is accepted. Empty files
        // are left to the general route.
        if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
            || info.st_size <= 0 || info.st_size > (off_t) wholeFileLimit)
            return std::nullopt;
        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            failed = true;
            // An empty vector instead of nullopt, so the caller doesn't try to open the same file
            // again by the other route.
            return std::vector<u8>();
        }
        std::vector<u8> bytes ((size_t) info.st_size);
        size_t got = 0;
        // read may deliver less than asked for, so it is repeated until the size from stat is
        // reached. A count of 0 means the file has become shorter since then, and an interrupted
        // call is simply tried again.
        while (got < bytes.size())
        {
            const auto n = ::read (fd, bytes.data() + got, bytes.size() - got);
            if (n > 0)
                got += (size_t) n;
            else if (n == 0)
                break;
            else if (errno != EINTR)
            {
                failed = true;
                break;
            }
        }
        ::close (fd);
        // Removes the unread part, so the parser doesn't see zeros that aren't in the file and
        // finds the true end.
        bytes.resize (got);
        return bytes;
    }
}

FileTagList readTagsFromFile (const juce::File& file, const juce::StringPairArray* decoderPairs, const juce::String& clipName)
{
    bool failed = false;
    // Tests whether there is a value, not whether it holds bytes: an empty vector enters this
    // branch too.
    if (const auto small = readSmallRegularFile (file, failed))
    {
        if (failed)
            return readTagsFromBuffer (nullptr, 0, true, decoderPairs, clipName);
        return readTagsFromBuffer (small->data(), small->size(), true, decoderPairs, clipName);
    }

    // Here come missing, empty and large files and those that are not regular. A missing or empty
    // one gives an empty list, without the decoder pairs being looked at.
    if (! file.existsAsFile())
        return {};
    const auto total = file.getSize();
    if (total <= 0)
        return {};

    // Small files that the direct route turned down are still loaded whole, so that their end is
    // searched the same way.
    if (total <= (juce::int64) wholeFileLimit)
    {
        juce::MemoryBlock block;
        if (! file.loadFileAsData (block))
            return readTagsFromBuffer (nullptr, 0, true, decoderPairs, clipName);
        return readTagsFromBuffer (block.getData(), block.getSize(), true, decoderPairs, clipName);
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return readTagsFromBuffer (nullptr, 0, true, decoderPairs, clipName);
    return TagReading::readTagsFromStream (in, decoderPairs, clipName);
}
