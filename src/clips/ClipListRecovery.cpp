/*
 * Gathers clip entries from the places a lost list can be rebuilt from: a damaged list text, the
 * newest autosaved work file that holds clips, and the file of entries set aside because their
 * audio did not read. All of them give parsed JSON objects with the list's field names, which is
 * why autosave entries have their "audio" moved to "session". readKept falls back on the
 * damaged-text reader when its own file does not parse, and writeKept stores the form that
 * readKept expects.
 */
#include "clips/ClipListRecovery.h"

#include "clips/WorkZip.h"
#include "base/DataFolders.h"
#include "base/FileReplace.h"
#include "base/JsonFields.h"
#include "base/JsonRead.h"
#include "base/JsonReaders.h"

#include <algorithm>
#include <string_view>

namespace
{
    // 256 MiB, passed to readZipEntry as the limit for "project.json".
    constexpr juce::int64 maxDescriptionBytes = 256LL * 1024 * 1024;

    // The clip objects of a work file's "project.json", or none when it is
    // no work file that reads.
    std::vector<juce::var> workClipObjects (const juce::File& file)
    {
        std::vector<juce::var> objects;
        const WorkZip::Reader archive (file);
        if (! archive.isOpen())
            return objects;
        int description = -1;
        // There is no early exit, so with several matching names the last one is used.
        for (int i = 0; i < archive.getNumEntries(); ++i)
            if (normaliseZipEntryName (archive.getEntryName (i)).equalsIgnoreCase ("project.json"))
                description = i;
        juce::MemoryBlock bytes;
        if (description < 0 || ! readZipEntry (archive, description, bytes, maxDescriptionBytes))
            return objects;
        const auto root = JsonRead::parse (bytes.toString());
        const auto* clips = ClipJson::property (root, "clips");
        // The format mark and the array are both required. Any failure gives an empty result,
        // which newestAutosave takes as a reason to try the other file.
        if (JsonFields::jsonString (root, "format") != "orvex-work" || clips == nullptr || ! clips->isArray())
            return objects;
        for (const auto& element : *clips->getArray())
            if (element.isObject())
                objects.push_back (element);
        return objects;
    }
}

namespace ClipListRecovery
{

std::vector<juce::var> completeEntries (const std::string& text)
{
    std::vector<juce::var> entries;
    // A plain text search, since a text that needs recovery may not parse as a whole.
    const auto key = text.find ("\"clips\"");
    if (key == std::string::npos)
        return entries;
    auto at = text.find ('[', key);
    if (at == std::string::npos)
        return entries;
    // After an entry that does not read, the array's end cannot be told
    // from the end of a list inside that entry: the reading goes on to the
    // end of the text, and takes only objects that are clip entries.
    bool lost = false;
    // The closing bracket ends the loop only while every entry so far has read; once `lost` is
    // set, it may belong to a list inside a broken entry.
    for (++at; at < text.size() && (lost || text[at] != ']');)
    {
        if (text[at] != '{')
        {
            // Between entries there is only white space and a comma.
            lost = lost || std::string_view (" \t\r\n,").find (text[at]) == std::string_view::npos;
            ++at;
            continue;
        }
        // The object ends at the brace that closes it, outside strings.
        int depth = 0;
        // `depth` returns to 0 at the closing brace, and the + 1 makes `end` exclusive: {"id":"a"}
        // starting at 10 closes at 19, so end is 20. An end beyond the text means the object was
        // cut off.
        const auto end = JsonRead::walkBrackets (text.data(), text.size(), at, [&] (size_t, int step) { return (depth += step) > 0; }) + 1;
        const auto entry = end > text.size() ? juce::var() : JsonRead::parse (juce::String::fromUTF8 (text.data() + at, (int) (end - at)));
        // Objects nested in a broken entry can parse on their own; without an "id" or "session"
        // they are not taken for clips.
        if (! entry.isObject() || ! (entry.hasProperty ("id") || entry.hasProperty ("session")))
        {
            // Broken, or cut off: the next entry may still be whole.
            lost = true;
            // Moves on one character instead of past the object: a missing brace can make a broken
            // entry swallow the ones after it, and they are found again this way.
            ++at;
            continue;
        }
        entries.push_back (entry);
        at = end;
    }
    return entries;
}

bool newestAutosave (Autosave& found)
{
    std::vector<juce::File> files;
    // The two places can be the same folder; the search of `files` keeps one file from being
    // listed twice.
    for (const auto& file : { DataFolders::sessionMarkerFile().getSiblingFile ("Autosave.ovx"),
                              DataFolders::dataFolder().getChildFile ("Autosave.ovx") })
        if (file.existsAsFile() && std::find (files.begin(), files.end(), file) == files.end())
            files.push_back (file);
    // Newest first. On equal times the stable sort keeps the file beside the session marker ahead.
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                      { return a.getLastModificationTime() > b.getLastModificationTime(); });
    for (const auto& file : files)
    {
        auto objects = workClipObjects (file);
        // An autosave that does not read, or holds no clips, gives way to the older one.
        if (objects.empty())
            continue;
        found = { file, file.getLastModificationTime(), {} };
        for (const auto& object : objects)
        {
            // The archive's audio entry is named as the session WAV it was
            // stored from (the reader takes the file-name part).
            auto entry = object.clone();
            // The fields are changed on the clone, so the parsed object stays as it was.
            auto* fields = entry.getDynamicObject();
            fields->setProperty ("session", JsonFields::jsonString (object, "audio"));
            fields->removeProperty ("audio");
            found.entries.push_back (entry);
        }
        return true;
    }
    return false;
}

juce::File keptFileOf (const juce::File& list)
{
    return list.getSiblingFile (list.getFileName() + ".unread");
}

std::vector<juce::var> readKept (const juce::File& kept, bool* damaged)
{
    std::vector<juce::var> entries;
    // Cleared first, so that a file that does not exist is reported as undamaged.
    if (damaged != nullptr)
        *damaged = false;
    if (! kept.exists())
        return entries;
    juce::MemoryBlock bytes;
    kept.loadFileAsData (bytes);
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto root = JsonRead::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    const auto* clips = ClipJson::property (root, "clips");
    // An empty file ends up here too: it counts as damaged and gives no entries.
    if (clips == nullptr || ! clips->isArray())
    {
        if (damaged != nullptr)
            *damaged = true;
        return completeEntries (text);
    }
    for (const auto& entry : *clips->getArray())
        if (entry.isObject())
            entries.push_back (entry);
    return entries;
}

bool writeKept (const juce::File& kept, const std::vector<juce::var>& entries)
{
    // With nothing to keep, the file goes away. Having none in the first place is also success.
    if (entries.empty())
        return ! kept.exists() || kept.deleteFile();
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("version", 2);
    juce::Array<juce::var> clips;
    for (const auto& entry : entries)
        clips.add (entry);
    root->setProperty ("clips", clips);
    // The var takes over the released object. Numbers are written with up to 15 decimal places.
    const auto text = juce::JSON::toString (juce::var (root.release()), false, 15) + "\r\n";
    return FileReplace::writeThrough (FileReplace::hiddenTemporaryFor (kept), kept, text.toRawUTF8(), text.getNumBytesAsUTF8(), true);
}

juce::String nameList (const juce::StringArray& names)
{
    // Seven names give five in quotes and then "and 2 more"; exactly five give no suffix.
    constexpr int shown = 5;
    juce::StringArray quoted;
    for (int i = 0; i < names.size() && i < shown; ++i)
        quoted.add ("\"" + names[i] + "\"");
    auto text = quoted.joinIntoString (", ");
    if (names.size() > shown)
        text << " and " << (names.size() - shown) << " more";
    return text;
}

}
