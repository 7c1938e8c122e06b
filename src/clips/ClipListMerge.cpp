/*
 * Works out what a save writes when two copies of the program share one list file. readEntries
 * pairs the parsed JSON with the byte spans a small scanner finds, so that an entry can be carried
 * over exactly as the file has it, and hashes that text. merge then compares hashes across three
 * states, clip by clip: this copy's clips now, the file as this copy last saw it, and the file as
 * it stands. Nothing here touches the disk or changes the State it is given.
 */
#include "clips/ClipListMerge.h"
#include "base/JsonRead.h"

#include <set>

namespace
{
    bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // A small scanner over JSON text that finds where values begin and end
    // (the text is parsed properly elsewhere; here only spans matter).
    struct Scanner
    {
        // Held by reference: the text must outlive the scanner.
        const std::string& text;
        size_t at = 0;

        void skipSpace()
        {
            while (at < text.size() && isSpace (text[at]))
                ++at;
        }

        bool skipString()
        {
            if (at >= text.size() || text[at] != '"')
                return false;
            for (++at; at < text.size(); ++at)
            {
                if (text[at] == '\\')
                    ++at;
                else if (text[at] == '"')
                {
                    ++at;
                    return true;
                }
            }
            return false;
        }

        // Skips one value; false on malformed text.
        bool skipValue()
        {
            skipSpace();
            if (at >= text.size())
                return false;
            if (text[at] == '"')
                return skipString();
            // A number, true, false or null runs to the next delimiter and is not checked for
            // validity.
            if (text[at] != '{' && text[at] != '[')
            {
                while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && ! isSpace (text[at]))
                    ++at;
                return true;
            }
            // Both kinds of bracket share one count, which the opening bracket itself takes to 1,
            // so 0 is reached at its partner. Strings are skipped whole: a brace inside a clip's
            // name does not count.
            int depth = 0;
            while (at < text.size())
            {
                const char c = text[at];
                if (c == '"')
                {
                    if (! skipString())
                        return false;
                    continue;
                }
                ++at;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return true;
            }
            return false;
        }

        bool expect (char c)
        {
            skipSpace();
            if (at >= text.size() || text[at] != c)
                return false;
            ++at;
            return true;
        }
    };

    // The spans of the elements of the top-level "clips" array.
    bool clipSpans (const std::string& text, std::vector<std::pair<size_t, size_t>>& spans)
    {
        // Walks the keys of the root object and passes other values whole, so a "clips" key nested
        // inside one of them is not taken for the list.
        Scanner s { text };
        if (! s.expect ('{'))
            return false;
        s.skipSpace();
        if (s.at < text.size() && text[s.at] == '}')
            return false;
        for (;;)
        {
            s.skipSpace();
            const auto keyStart = s.at;
            if (! s.skipString())
                return false;
            // The raw key is compared with its quotes on, so "clipsOld" does not match.
            const bool isClips = text.compare (keyStart, s.at - keyStart, "\"clips\"") == 0;
            if (! s.expect (':'))
                return false;
            s.skipSpace();
            if (isClips && s.at < text.size() && text[s.at] == '[')
            {
                ++s.at;
                s.skipSpace();
                // An empty array is a valid list: success with no spans.
                if (s.at < text.size() && text[s.at] == ']')
                    return true;
                for (;;)
                {
                    s.skipSpace();
                    const auto start = s.at;
                    if (! s.skipValue())
                        return false;
                    spans.emplace_back (start, s.at);
                    s.skipSpace();
                    if (s.at < text.size() && text[s.at] == ',')
                    {
                        ++s.at;
                        continue;
                    }
                    // The scan ends with the array; whatever follows it in the root object is not
                    // looked at.
                    return s.expect (']');
                }
            }
            if (! s.skipValue())
                return false;
            s.skipSpace();
            if (s.at < text.size() && text[s.at] == ',')
            {
                ++s.at;
                continue;
            }
            // The root object ended, or broke off, without a "clips" array.
            return false;
        }
    }
}

namespace ClipListMerge
{
    std::uint64_t hashOf (const std::string& text)
    {
        // 64-bit FNV-1a: xor a byte in, then multiply, with unsigned overflow wrapping. The bytes
        // are taken as unsigned char so that UTF-8 bytes above 127 are not sign-extended into the
        // hash.
        std::uint64_t h = 14695981039346656037ull;
        for (const unsigned char c : text)
        {
            h ^= c;
            h *= 1099511628211ull;
        }
        return h == 0 ? 1 : h;   // 0 stands for "removed here"
    }

    bool readEntries (const std::string& fileText, std::vector<Entry>& entries)
    {
        return readEntries (fileText, JsonRead::parse (juce::String::fromUTF8 (fileText.data(), (int) fileText.size())), entries);
    }

    bool readEntries (const std::string& fileText, const juce::var& root, std::vector<Entry>& entries)
    {
        entries.clear();
        // A missing version counts as 0 and is refused like version 1.
        if (! root.isObject() || (int) root.getProperty ("version", 0) < 2)
            return false;
        const auto* array = root.getProperty ("clips", {}).getArray();
        std::vector<std::pair<size_t, size_t>> spans;
        // Span i must belong to parsed element i. If the counts differ, the text and the tree
        // disagree, and pairing them would give clips each other's text.
        if (array == nullptr || ! clipSpans (fileText, spans) || spans.size() != (size_t) array->size())
            return false;
        for (size_t i = 0; i < spans.size(); ++i)
        {
            const auto& element = array->getReference ((int) i);
            if (! element.isObject() || element.hasProperty ("image"))
                continue;
            Entry entry;
            entry.id = element.getProperty ("id", {}).toString();
            if (entry.id.isEmpty())
                continue;
            // The hash covers the exact bytes, so an entry that only had its spacing changed
            // counts as changed.
            entry.text = fileText.substr (spans[i].first, spans[i].second - spans[i].first);
            entry.hash = hashOf (entry.text);
            entries.push_back (std::move (entry));
        }
        return true;
    }

    bool changedHere (const Ours& clip, const State& known)
    {
        // A clip counts as changed when its audio is to be written, when it is new since the last
        // read or write, or when its entry text differs. The hash 0 kept for a dropped clip
        // matches no result of hashOf, so such a clip counts as changed if it is there again.
        const auto found = known.ours.find (clip.id);
        return clip.audioChanged || found == known.ours.end() || found->second != clip.hash;
    }

    // Example: this copy holds A and B untouched, and the file now holds A, C, B. A is placed as
    // -1 and B as -3; C is new there and waits before B as -2. The result is -1, -2, -3, which is
    // the file's own order.
    std::vector<int> merge (const std::vector<Ours>& ours, const State& known, const std::vector<Entry>& theirs)
    {
        std::map<juce::String, std::uint64_t> before;   // the file as this copy last saw it
        // emplace keeps the first of a repeated id, here and in theirIndex, so later repeats do
        // not replace it.
        for (const auto& e : known.disk)
            before.emplace (e.id, e.hash);
        std::map<juce::String, int> theirIndex;
        for (size_t j = 0; j < theirs.size(); ++j)
            theirIndex.emplace (theirs[j].id, (int) j);

        std::vector<int> placed;
        std::set<juce::String> ourIds, placedIds;
        for (size_t i = 0; i < ours.size(); ++i)
        {
            const auto& clip = ours[i];
            ourIds.insert (clip.id);
            const auto their = theirIndex.find (clip.id);
            int choice = (int) i;
            // A changed clip keeps its own index whatever the file holds, even when the other copy
            // removed it or changed it as well.
            if (! changedHere (clip, known))
            {
                if (their == theirIndex.end())
                    continue;                      // untouched here, removed by the other copy
                choice = -1 - their->second;       // untouched here: as the file has it now
            }
            placed.push_back (choice);
            placedIds.insert (clip.id);
        }

        // Clips only the file has: added or changed by the other copy, or
        // removed here and untouched there. Kept ones go where they stand
        // in the file, before the next clip both lists hold.
        std::map<juce::String, std::vector<int>> leading;   // kept entries that go before a placed id
        std::vector<int> pending;
        for (size_t j = 0; j < theirs.size(); ++j)
        {
            const auto& entry = theirs[j];
            if (placedIds.count (entry.id) != 0)
            {
                // What has gathered since the last shared clip is tied to this id rather than to a
                // position, because this copy may order the shared clips differently.
                auto& slot = leading[entry.id];
                slot.insert (slot.end(), pending.begin(), pending.end());
                pending.clear();
                continue;
            }
            if (ourIds.count (entry.id) != 0 || theirIndex[entry.id] != (int) j)
                continue;   // this copy's clip the other copy removed, or a repeated id
            // Ids this copy dropped stay in known.ours, which tells "removed here" from "never had
            // it". A removed clip stays out only while its hash in the file is still the one last
            // seen.
            const bool hadIt = known.ours.count (entry.id) != 0;
            const auto seen = before.find (entry.id);
            const bool untouchedThere = seen != before.end() && seen->second == entry.hash;
            if (hadIt && untouchedThere)
                continue;   // removed here
            // The offset of 1 keeps their entry 0 (-1) apart from this copy's clip 0.
            pending.push_back (-1 - (int) j);
        }
        std::vector<int> result;
        result.reserve (placed.size() + pending.size());
        for (const int choice : placed)
        {
            // Turns the choice back into an index: -3 gives -1 - (-3) = 2.
            const auto& id = choice >= 0 ? ours[(size_t) choice].id : theirs[(size_t) (-1 - choice)].id;
            if (const auto slot = leading.find (id); slot != leading.end())
                result.insert (result.end(), slot->second.begin(), slot->second.end());
            result.push_back (choice);
        }
        // Entries that stand after the last shared clip in the file have no clip to go before, so
        // they end the list.
        result.insert (result.end(), pending.begin(), pending.end());
        return result;
    }
}
