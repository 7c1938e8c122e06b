#include "export/TagReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace
{
    using u8 = juce::uint8;
    using Text = std::u32string;

    constexpr size_t headWindow = 262144;
    constexpr size_t tailWindow = 65536;
    constexpr size_t markerWindow = 65536;
    constexpr size_t wholeFileLimit = 1048576;
    constexpr juce::int64 id3WorkBudget = 4 * 1048576; // frame bytes per call, head and tail together
    constexpr int maxLines = 40;
    constexpr int maxValueChars = 2000;
    constexpr int maxCustomLabel = 48;

    juce::String toJuce (const Text& t)
    {
        if (t.empty())
            return {};
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (t.c_str())));
    }

    // ISO-8859-1 bytes up to the first 0x00 (or n).
    Text latin1 (const u8* p, size_t n)
    {
        Text out;
        out.reserve (n);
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
            if (c < 0x80)
            {
                if (c != 0)
                    out.push_back (c);
                ++i;
                continue;
            }
            int extra = 0;
            char32_t cp = 0, minimum = 0;
            if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; minimum = 0x80; }
            else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; minimum = 0x800; }
            else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; minimum = 0x10000; }
            else { out.push_back (0xFFFD); valid = false; ++i; continue; }

            bool ok = i + (size_t) extra < n;
            for (int k = 1; ok && k <= extra; ++k)
            {
                const u8 cc = p[i + (size_t) k];
                if ((cc & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (cc & 0x3F);
            }
            if (! ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            {
                out.push_back (0xFFFD);
                valid = false;
                ++i;
                continue;
            }
            out.push_back (cp);
            i += (size_t) extra + 1;
        }
        return out;
    }

    Text utf16 (const u8* p, size_t n, bool bigEndian)
    {
        Text out;
        out.reserve (n / 2);
        for (size_t i = 0; i + 1 < n; i += 2)
        {
            char32_t u = bigEndian ? (char32_t) ((p[i] << 8) | p[i + 1]) : (char32_t) ((p[i + 1] << 8) | p[i]);
            if (u == 0)
                break;
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n)
            {
                const char32_t lo = bigEndian ? (char32_t) ((p[i + 2] << 8) | p[i + 3]) : (char32_t) ((p[i + 3] << 8) | p[i + 2]);
                if (lo >= 0xDC00 && lo <= 0xDFFF)
                {
                    out.push_back (0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            if (u >= 0xD800 && u <= 0xDFFF)
                u = 0xFFFD;
            out.push_back (u);
        }
        return out;
    }

    struct Decoded
    {
        Text text;
        size_t used = 0;
    };

    Decoded decodeId3Text (const u8* p, size_t n, int encoding)
    {
        const bool wide = encoding == 1 || encoding == 2;
        size_t t = n;
        if (wide)
        {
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
        d.used = t + (t + term <= n ? term : 0);

        if (t == 0)
            return d;

        if (encoding == 0)
            d.text = latin1 (p, t);
        else if (encoding == 1)
        {
            if (t > 1)
            {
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
            if (! valid)
                d.text = latin1 (p, t);
        }
        return d;
    }

    juce::uint32 le32 (const u8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    juce::uint32 be32 (const u8* p) { return (juce::uint32) p[3] | ((juce::uint32) p[2] << 8) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[0] << 24); }
    juce::uint32 syncsafe (const u8* p) { return ((juce::uint32) (p[0] & 0x7F) << 21) | ((juce::uint32) (p[1] & 0x7F) << 14) | ((juce::uint32) (p[2] & 0x7F) << 7) | (juce::uint32) (p[3] & 0x7F); }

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
        if (number < 0 || number > 147 || number == 133)
            return {};
        return genreNames[number];
    }

    // A text of 1..3 digits (longer runs are out of range anyway) as its number, else -1.
    int smallNumber (const juce::String& s)
    {
        if (s.isEmpty() || s.length() > 6 || ! s.containsOnly ("0123456789"))
            return -1;
        return s.getIntValue();
    }

    struct LabelRow
    {
        const char* label;
        std::initializer_list<const char*> keys;
    };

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

    bool isRepeatable (const juce::String& label)
    {
        return label == "Comment" || label == "Lyrics" || label == "Link" || label == "Description";
    }

    bool isCommentDescription (const Text& text)
    {
        const auto t = toJuce (text).trim().toLowerCase();
        return t.isEmpty() || t == "comment" || t == "description" || t == "eng" || t == "und" || t == "xxx";
    }

    juce::String tagNameKey (const juce::String& text)
    {
        juce::String out;
        bool space = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            {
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

    int tagLabelRank (const juce::String& label)
    {
        static const std::pair<const char*, int> ranks[] = {
            { "Title", 0 }, { "Artist", 1 }, { "Album artist", 2 }, { "Album", 3 }, { "Track", 4 }, { "Disc", 5 },
            { "Year", 6 }, { "Date", 6 }, { "Genre", 7 }, { "Composer", 8 }, { "Comment", 9 }, { "Description", 9 }, { "Lyrics", 40 }
        };
        for (auto& [name, rank] : ranks)
            if (label == name)
                return rank;
        return 20;
    }

    struct Id3Budget
    {
        juce::int64 remaining = id3WorkBudget;
        bool exhausted() const { return remaining < 0; }
    };

    bool addFrom (FileTagList& list, const juce::String& key, const Text& value, bool firstWins)
    {
        const auto before = list.size();
        TagReading::addKnownTag (list, key, toJuce (value), firstWins);
        return list.size() != before;
    }

    bool readId3v2Tag (FileTagList& list, const u8* p, size_t n, Id3Budget& budget)
    {
        if (n < 10 || p[0] != 'I' || p[1] != 'D' || p[2] != '3')
            return false;

        const int version = p[3];
        const int flags = p[5];

        if (version < 2 || version > 4 || p[4] > 15)
            return false;
        if (version == 4 ? (flags & 0x0F) != 0 : (flags & 0x1F) != 0)
            return false;
        if (p[6] >= 0x80 || p[7] >= 0x80 || p[8] >= 0x80 || p[9] >= 0x80)
            return false;

        const size_t s = syncsafe (p + 6);
        if (s < 6 || s > 16777216)
            return false;
        if (version == 2 && (flags & 0x40) != 0)
            return false;

        size_t l = std::min (n - 10, s);
        const bool tagUnsync = version < 4 && (flags & 0x80) != 0;

        // Versions 2 and 3 unsynchronise the whole tag after it is built, so
        // frame sizes count the bytes as they were before: undo it for the
        // whole body first.
        std::vector<u8> body;
        if (tagUnsync)
        {
            budget.remaining -= (juce::int64) l;
            if (budget.exhausted())
                return false;
            body.reserve (l);
            for (size_t i = 0; i < l; ++i)
            {
                body.push_back (p[10 + i]);
                if (p[10 + i] == 0xFF && i + 1 < l && p[11 + i] == 0x00)
                    ++i;
            }
            l = body.size();
        }
        const u8* bodyStart = tagUnsync ? body.data() : p + 10;
        size_t e = 0;

        if (version >= 3 && (flags & 0x40) != 0 && l >= 4)
        {
            e = version == 4 ? (size_t) syncsafe (bodyStart) : (size_t) be32 (bodyStart) + 4;
            if (l < e)
                return false;
        }

        const u8* frames = bodyStart + e;
        const size_t b = l - e;
        const size_t headerSize = version == 2 ? 6 : 10;
        const size_t idLength = version == 2 ? 3 : 4;
        const auto sizeBefore = list.size();

        std::vector<u8> scratch;
        size_t pos = 0;
        int counted = 0;

        while (pos + headerSize <= b && counted < 80 && ! budget.exhausted())
        {
            const u8* h = frames + pos;

            if (h[0] == 0)
                break;

            bool idOk = true;
            for (size_t k = 0; k < idLength; ++k)
                idOk = idOk && ((h[k] >= '0' && h[k] <= '9') || (h[k] >= 'A' && h[k] <= 'Z'));
            if (! idOk)
                break;

            size_t size = 0;
            if (version == 2)
                size = ((size_t) h[3] << 16) | ((size_t) h[4] << 8) | h[5];
            else if (version == 3)
                size = be32 (h + 4);
            else
                size = syncsafe (h + 4);

            if (size == 0 || size > b - pos - headerSize)
                break;

            ++counted;
            budget.remaining -= (juce::int64) size;

            const int fflags = version >= 3 ? h[9] : 0;
            const bool compressed = version == 3 ? (fflags & 0x80) != 0 : version == 4 && (fflags & 0x08) != 0;
            const bool encrypted = version == 3 ? (fflags & 0x40) != 0 : version == 4 && (fflags & 0x04) != 0;
            const bool grouped = version == 3 ? (fflags & 0x20) != 0 : version == 4 && (fflags & 0x40) != 0;
            const bool unsync = version == 4 && (fflags & 0x02) != 0;
            const bool lengthField = version == 4 && (fflags & 0x01) != 0;

            const std::string id ((const char*) h, idLength);
            const u8* content = h + headerSize;
            size_t cn = size;
            pos += headerSize + size;

            if (compressed || encrypted || budget.exhausted())
                continue;

            const bool wanted = id[0] == 'T' || id[0] == 'W' || id == "COMM" || id == "COM" || id == "USLT" || id == "ULT";
            if (! wanted)
                continue;

            if (unsync)
            {
                scratch.clear();
                scratch.reserve (cn);
                for (size_t i = 0; i < cn; ++i)
                {
                    scratch.push_back (content[i]);
                    if (content[i] == 0xFF && i + 1 < cn && content[i + 1] == 0x00)
                        ++i;
                }
                content = scratch.data();
                cn = scratch.size();
            }

            if (grouped && cn > 0) { ++content; --cn; }
            if (lengthField && cn > 3) { content += 4; cn -= 4; }
            if (cn == 0)
                continue;

            const bool isTxxx = id == "TXXX" || id == "TXX";
            const bool isComm = id == "COMM" || id == "COM";
            const bool isUslt = id == "USLT" || id == "ULT";
            const bool isWxxx = id == "WXXX" || id == "WXX";

            if (id[0] == 'T' && ! isTxxx)
            {
                if (cn > 1)
                    addFrom (list, juce::String (id), decodeId3Text (content + 1, cn - 1, content[0]).text, false);
            }
            else if (isTxxx || isComm || isUslt || isWxxx)
            {
                if (cn <= 1)
                    continue;
                const int enc = content[0];
                size_t off = 1;
                if ((isComm || isUslt) && cn > 3)
                    off += 3;
                const auto desc = decodeId3Text (content + off, cn - off, enc);
                off = std::min (cn, off + desc.used);
                Text value;
                if (off < cn)
                    value = isWxxx ? latin1 (content + off, cn - off) : decodeId3Text (content + off, cn - off, enc).text;

                const auto descText = toJuce (desc.text);
                if (TagReading::isSkippedTagKey (descText))
                    continue;

                if (isUslt)
                    addFrom (list, "lyrics", value, false);
                else if (isWxxx)
                    addFrom (list, "link", value, false);
                else if (isComm || isCommentDescription (desc.text))
                    addFrom (list, "comment", value, false);
                else if (TagReading::tagLabelFor (descText).isNotEmpty())
                    addFrom (list, descText, value, false);
                else
                    TagReading::addCustomTag (list, descText, toJuce (value));
            }
            else if (id[0] == 'W')
            {
                addFrom (list, "link", latin1 (content, cn), false);
            }
        }

        return list.size() != sizeBefore;
    }

    void searchId3v2 (FileTagList& list, const u8* data, size_t size, size_t from, size_t to, Id3Budget& budget, bool& found)
    {
        // Offsets from..to-1 may start a tag (each needs at least 11 bytes).
        for (size_t i = from; i < to && ! found && ! budget.exhausted(); ++i)
        {
            const void* hit = std::memchr (data + i, 'I', to - i);
            if (hit == nullptr)
                break;
            i = (size_t) (static_cast<const u8*> (hit) - data);
            if (readId3v2Tag (list, data + i, size - i, budget))
                found = true;
        }
    }

    void readId3v1 (FileTagList& list, const u8* block)
    {
        addFrom (list, "title", latin1 (block + 3, 30), true);
        addFrom (list, "artist", latin1 (block + 33, 30), true);
        addFrom (list, "album", latin1 (block + 63, 30), true);
        addFrom (list, "year", latin1 (block + 93, 4), true);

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

    void readVorbisComments (FileTagList& list, const u8* p, size_t n)
    {
        if (n < 4)
            return;
        const juce::uint64 vendor = le32 (p);
        if (vendor + 8 > n)
            return;
        const juce::uint32 count = le32 (p + vendor + 4);
        if (count < 1 || count > 256)
            return;

        size_t pos = (size_t) vendor + 8;
        for (juce::uint32 i = 0; i < count; ++i)
        {
            if (pos + 4 > n)
                break;
            const juce::uint32 len = le32 (p + pos);
            if (len > 1048576 || len > n - pos - 4)
                break;
            const u8* entry = p + pos + 4;
            pos += 4 + len;

            const void* eq = std::memchr (entry, '=', len);
            if (eq == nullptr || eq == entry)
                continue;
            const size_t nameLen = (size_t) (static_cast<const u8*> (eq) - entry);
            bool valid = true;
            const auto name = utf8 (entry, nameLen, valid);
            const auto value = utf8 (entry + nameLen + 1, len - nameLen - 1, valid);
            addFrom (list, toJuce (name), value, true);
        }
    }

    void readFlac (FileTagList& list, const u8* data, size_t size, size_t hit)
    {
        size_t pos = hit + 4;
        for (int examined = 0; examined < 16 && pos + 4 <= size; ++examined)
        {
            const int header = data[pos];
            const size_t len = ((size_t) data[pos + 1] << 16) | ((size_t) data[pos + 2] << 8) | data[pos + 3];
            const size_t content = pos + 4;
            if (len > size - content)
                break;
            if ((header & 0x7F) == 4)
                readVorbisComments (list, data + content, len);
            if (header >= 127)
                break;
            pos = content + len;
        }
    }

    void readOgg (FileTagList& list, const u8* data, size_t size, size_t hit)
    {
        std::vector<u8> packet;
        size_t pos = hit;
        int counted = 0;

        while (pos + 27 <= size && counted <= 3)
        {
            if (std::memcmp (data + pos, "OggS", 4) != 0)
                return;
            const size_t segments = data[pos + 26];
            if (pos + 27 + segments > size)
                return;
            size_t dp = pos + 27 + segments;

            for (size_t s = 0; s < segments; ++s)
            {
                const size_t lacing = data[pos + 27 + s];
                if (packet.size() > 524288 || lacing > size - dp)
                    return;
                packet.insert (packet.end(), data + dp, data + dp + lacing);
                dp += lacing;
                if (lacing == 255)
                    continue;

                if (packet.size() >= 7 && packet[0] == 3 && std::memcmp (packet.data() + 1, "vorbis", 6) == 0)
                {
                    readVorbisComments (list, packet.data() + 7, packet.size() - 7);
                    return;
                }
                if (packet.size() >= 8 && std::memcmp (packet.data(), "OpusTags", 8) == 0)
                {
                    readVorbisComments (list, packet.data() + 8, packet.size() - 8);
                    return;
                }
                packet.clear();
                ++counted;
            }
            pos = dp;
        }
    }

    void addChunkText (FileTagList& list, const juce::String& key, const u8* p, size_t n)
    {
        while (n > 0 && (p[n - 1] == 0 || p[n - 1] == 0x20))
            --n;
        if (n == 0)
            return;
        bool valid = true;
        auto text = utf8 (p, n, valid);
        if (! valid)
            text = latin1 (p, n);
        addFrom (list, key, text, true);
    }

    void readChunks (FileTagList& list, const u8* data, size_t size)
    {
        const bool form = std::memcmp (data, "FORM", 4) == 0;
        size_t pos = 12;

        while (pos + 8 <= size)
        {
            const u8* h = data + pos;
            const size_t len = form ? be32 (h + 4) : le32 (h + 4);
            if (len > 67108864 || len > size - pos - 8)
                break;
            const u8* content = h + 8;

            if (! form && std::memcmp (h, "LIST", 4) == 0 && len >= 4 && std::memcmp (content, "INFO", 4) == 0)
            {
                size_t sp = 4;
                while (sp + 8 <= len)
                {
                    const size_t sl = le32 (content + sp + 4);
                    if (sl > len - sp - 8)
                        break;
                    addChunkText (list, toJuce (latin1 (content + sp, 4)).toLowerCase(), content + sp + 8, sl);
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

    void readId3All (FileTagList& list, const u8* data, size_t size, bool reachesFileEnd, Id3Budget& budget)
    {
        if (data == nullptr || size < 11)
            return;

        bool found = false;
        searchId3v2 (list, data, size, 0, std::min (size, headWindow) - 10, budget, found);

        if (! found && reachesFileEnd && size > tailWindow)
            searchId3v2 (list, data, size, size - tailWindow, size - 10, budget, found);

        if (reachesFileEnd && size >= 128 && std::memcmp (data + size - 128, "TAG", 3) == 0)
            readId3v1 (list, data + size - 128);
    }

    long findMarker (const u8* data, size_t size, const char* marker)
    {
        const size_t window = std::min (size, markerWindow);
        if (size < 4)
            return -1;
        // A 4-byte buffer is tested at offset 0 only; otherwise offsets up to window - 5.
        const size_t last = window >= 5 ? window - 5 : 0;
        for (size_t i = 0; i <= last && i + 4 <= size; ++i)
            if (std::memcmp (data + i, marker, 4) == 0)
                return (long) i;
        return -1;
    }
}

namespace TagReading
{
    bool isSkippedTagKey (const juce::String& text)
    {
        const auto t = text.toLowerCase();
        for (auto* s : { "replaygain", "itunes", "itun", "musicbrainz", "compatible_brand", "major_brand", "minor_version", "accuraterip" })
            if (t.contains (s))
                return true;
        return false;
    }

    juce::String tagLabelFor (const juce::String& rawKey)
    {
        const auto key = rawKey.trim().toLowerCase();
        if (key.isEmpty() || isSkippedTagKey (key))
            return {};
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
                if (! p.isEmpty() && *p == '\n')
                    p.getAndAdvance();
                c = '\n';
            }
            if (c == '\n')
            {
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
            end = start + (size_t) maxValueChars;
            while (end > start && (isWhite (out[end - 1]) || out[end - 1] == '\t')) --end;
            return toJuce (out.substr (start, end - start)) + "...";
        }
        return toJuce (out.substr (start, end - start));
    }

    juce::String genreText (const juce::String& value)
    {
        const auto v = cleanTagText (value);
        if (v.isEmpty())
            return v;
        if (v.startsWithChar ('('))
        {
            const int close = v.indexOfChar (')');
            if (close >= 2)
            {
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

    void addKnownTag (FileTagList& list, const juce::String& key, const juce::String& value, bool firstWins)
    {
        const auto label = tagLabelFor (key);
        if (label.isEmpty())
            return;
        const auto v = label == "Genre" ? genreText (value) : cleanTagText (value);
        if (v.isEmpty())
            return;

        for (auto& line : list)
        {
            if (! line.label.equalsIgnoreCase (label))
                continue;
            if (firstWins || line.value == v || ! isRepeatable (label))
                return;
        }
        list.push_back ({ label, v });
    }

    void addCustomTag (FileTagList& list, const juce::String& rawLabel, const juce::String& rawValue)
    {
        const auto label = cleanTagText (rawLabel);
        const auto value = cleanTagText (rawValue);
        if (label.isEmpty() || label.length() > maxCustomLabel || value.isEmpty() || isSkippedTagKey (label))
            return;
        for (auto& line : list)
            if (line.label.equalsIgnoreCase (label) && (line.value == value || ! isRepeatable (label)))
                return;
        list.push_back ({ label, value });
    }

    FileTagList finishTagLines (FileTagList list, const juce::String& clipName)
    {
        const auto nameKey = tagNameKey (clipName);
        FileTagList kept;
        kept.reserve (list.size());
        for (auto& line : list)
        {
            if (nameKey.isNotEmpty() && (line.label == "Title" || line.label == "Comment") && tagNameKey (line.value) == nameKey)
                continue;
            kept.push_back (std::move (line));
        }

        kept.erase (std::remove_if (kept.begin(), kept.end(), [] (const FileTag& t) { return t.label == "Encoder"; }), kept.end());

        std::stable_sort (kept.begin(), kept.end(), [] (const FileTag& a, const FileTag& b)
                          { return tagLabelRank (a.label) < tagLabelRank (b.label); });

        if ((int) kept.size() > maxLines)
            kept.resize (maxLines);
        return kept;
    }

    void readId3Tags (FileTagList& list, const juce::uint8* data, size_t size, bool reachesFileEnd)
    {
        Id3Budget budget;
        readId3All (list, data, size, reachesFileEnd, budget);
    }
}

FileTagList readTagsFromBuffer (const void* rawData, size_t size, bool reachesFileEnd,
                                const juce::StringPairArray* decoderPairs, const juce::String& clipName)
{
    FileTagList list;
    const auto* data = static_cast<const u8*> (rawData);

    if (data != nullptr && size > 0)
    {
        Id3Budget budget;
        readId3All (list, data, size, reachesFileEnd, budget);

        if (size >= 5)
        {
            const auto hit = findMarker (data, size, "fLaC");
            if (hit >= 0 && (size_t) hit + 8 <= size)
                readFlac (list, data, size, (size_t) hit);
        }

        if (const auto hit = findMarker (data, size, "OggS"); hit >= 0 && (size_t) hit + 27 <= size)
            readOgg (list, data, size, (size_t) hit);

        if (size >= 20 && (std::memcmp (data, "RIFF", 4) == 0 || std::memcmp (data, "RF64", 4) == 0 || std::memcmp (data, "FORM", 4) == 0))
            readChunks (list, data, size);
    }

    if (decoderPairs != nullptr)
    {
        const auto& keys = decoderPairs->getAllKeys();
        const auto& values = decoderPairs->getAllValues();
        for (int i = 0; i < keys.size(); ++i)
            TagReading::addKnownTag (list, keys[i], values[i], true);
    }

    return TagReading::finishTagLines (std::move (list), clipName);
}

FileTagList readTagsFromBytes (const void* data, size_t size, const juce::StringPairArray* decoderPairs, const juce::String& clipName)
{
    return readTagsFromBuffer (data, size, true, decoderPairs, clipName);
}

FileTagList readTagsFromFile (const juce::File& file, const juce::StringPairArray* decoderPairs, const juce::String& clipName)
{
    if (! file.existsAsFile())
        return {};
    const auto total = file.getSize();
    if (total <= 0)
        return {};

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

    juce::HeapBlock<u8> head (headWindow);
    const auto got = std::max (0, in.read (head.get(), (int) headWindow));
    auto list = readTagsFromBuffer (head.get(), (size_t) got, false, decoderPairs, clipName);

    juce::HeapBlock<u8> tail (tailWindow);
    if (in.setPosition (total - (juce::int64) tailWindow) && in.read (tail.get(), (int) tailWindow) == (int) tailWindow)
    {
        FileTagList tailList;
        TagReading::readId3Tags (tailList, tail.get(), tailWindow, true);
        for (auto& line : tailList)
        {
            if (TagReading::tagLabelFor (line.label).isNotEmpty())
                TagReading::addKnownTag (list, line.label, line.value, true);
            else
                TagReading::addCustomTag (list, line.label, line.value);
        }
        list = TagReading::finishTagLines (std::move (list), clipName);
    }

    return list;
}
