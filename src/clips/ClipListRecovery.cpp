#include "clips/ClipListRecovery.h"

#include "clips/WorkZip.h"
#include "base/DataFolders.h"
#include "base/FileReplace.h"
#include "base/JsonFields.h"
#include "base/JsonRead.h"
#include "base/JsonReaders.h"

#include <algorithm>

namespace
{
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
        for (int i = 0; i < archive.getNumEntries(); ++i)
            if (normaliseZipEntryName (archive.getEntryName (i)).equalsIgnoreCase ("project.json"))
                description = i;
        juce::MemoryBlock bytes;
        if (description < 0 || ! readZipEntry (archive, description, bytes, maxDescriptionBytes))
            return objects;
        const auto root = JsonRead::parse (bytes.toString());
        const auto* clips = ClipJson::property (root, "clips");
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
    const auto key = text.find ("\"clips\"");
    if (key == std::string::npos)
        return entries;
    auto at = text.find ('[', key);
    if (at == std::string::npos)
        return entries;
    for (++at; at < text.size() && text[at] != ']';)
    {
        if (text[at] != '{')
        {
            ++at;
            continue;
        }
        // The object ends at the brace that closes it, outside strings.
        int depth = 0;
        const auto end = JsonRead::walkBrackets (text.data(), text.size(), at, [&] (size_t, int step) { return (depth += step) > 0; }) + 1;
        if (end > text.size())
            break;   // the text breaks off inside this entry
        const auto entry = JsonRead::parse (juce::String::fromUTF8 (text.data() + at, (int) (end - at)));
        if (entry.isObject())
            entries.push_back (entry);
        at = end;
    }
    return entries;
}

bool newestAutosave (Autosave& found)
{
    std::vector<juce::File> files;
    for (const auto& file : { DataFolders::sessionMarkerFile().getSiblingFile ("Autosave.ovx"),
                              DataFolders::dataFolder().getChildFile ("Autosave.ovx") })
        if (file.existsAsFile() && std::find (files.begin(), files.end(), file) == files.end())
            files.push_back (file);
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                      { return a.getLastModificationTime() > b.getLastModificationTime(); });
    for (const auto& file : files)
    {
        auto objects = workClipObjects (file);
        if (objects.empty())
            continue;
        found = { file, file.getLastModificationTime(), {} };
        for (const auto& object : objects)
        {
            // The archive's audio entry is named as the session WAV it was
            // stored from (the reader takes the file-name part).
            auto entry = object.clone();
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

std::vector<juce::var> readKept (const juce::File& kept)
{
    std::vector<juce::var> entries;
    const auto root = JsonRead::parse (kept.loadFileAsString());
    if (const auto* clips = ClipJson::property (root, "clips"); clips != nullptr && clips->isArray())
        for (const auto& entry : *clips->getArray())
            if (entry.isObject())
                entries.push_back (entry);
    return entries;
}

bool writeKept (const juce::File& kept, const std::vector<juce::var>& entries)
{
    if (entries.empty())
        return ! kept.exists() || kept.deleteFile();
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("version", 2);
    juce::Array<juce::var> clips;
    for (const auto& entry : entries)
        clips.add (entry);
    root->setProperty ("clips", clips);
    const auto text = juce::JSON::toString (juce::var (root.release()), false, 15) + "\r\n";
    return FileReplace::writeThrough (FileReplace::hiddenTemporaryFor (kept), kept, text.toRawUTF8(), text.getNumBytesAsUTF8(), true);
}

juce::String nameList (const juce::StringArray& names)
{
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
