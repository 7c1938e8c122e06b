#include "clips/ClipList.h"
#include "clips/ClipJsonReaders.h"
#include "app/FileReplace.h"
#include "app/Folders.h"
#include "app/JsonRead.h"
#include "app/Log.h"
#include "app/MainHelpers.h"
#include "browser/JsonFields.h"
#include "export/ClipAudioWriter.h"
#include "export/MetadataLines.h"
#include "transport/AudioFileHelpers.h"

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    constexpr juce::int64 maxClipSamples = 172800000;

    using namespace ClipJson;

    // The file-name part of a stored "session" text; "." and ".." name no file.
    juce::String sessionNamePart (const juce::String& text)
    {
        auto name = text.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false).trim();
        if (name == "." || name == "..")
            return {};
        return name;
    }

    // Writes the text to "clip-list.json.tmp" (owner-only, synced), then
    // renames it over the list.
    bool writeListText (const juce::File& list, const juce::String& text)
    {
        const auto temp = list.getSiblingFile (list.getFileName() + ".tmp");
        return FileReplace::writeThrough (temp, list, text.toRawUTF8(), text.getNumBytesAsUTF8(), true);
    }
}

namespace MainHelpers
{

juce::File sessionClipsFolder()
{
    auto folder = dataFolder().getChildFile ("session-clips");
    createPrivateFolder (folder);
    return folder;
}

juce::String sessionWavName (const juce::String& id)
{
    juce::String cleaned;
    for (auto p = id.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool keep = (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c)) || c == '_' || c == '-';
        cleaned << (keep ? juce::String::charToString (c) : juce::String ("_"));
    }
    if (cleaned.isEmpty())
        cleaned = "clip";
    if (cleaned.length() > 60)
        cleaned = cleaned.substring (0, 60);
    return cleaned + "-" + ClipRules::stringHashText (id) + ".wav";
}

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

}

namespace ClipListFile
{

juce::File listFile()
{
    return MainHelpers::dataFolder().getChildFile ("clip-list.json");
}

juce::String listText (const std::vector<const Clip*>& stored)
{
    // The layout of juce::JSON::toString (v, false, 15) plus a final CR LF,
    // written straight out: a list of hundreds of clips takes milliseconds.
    juce::MemoryOutputStream out;
    out << "{\r\n  \"version\": 2,\r\n  \"clips\": ";
    if (stored.empty())
        out << "[]";
    else
    {
        out << "[\r\n";
        for (size_t i = 0; i < stored.size(); ++i)
        {
            if (i > 0)
                out << ",\r\n";
            out.writeRepeatedByte (' ', 4);
            MainHelpers::appendClipEntryText (out, *stored[i], 4);
        }
        out << "\r\n  ]";
    }
    out << "\r\n}\r\n";
    return out.toUTF8();
}

bool save (std::vector<Clip>& clips)
{
    bool wavFailed = false;
    std::vector<const Clip*> stored;

    for (auto& clip : clips)
    {
        if (! clip.hasAudio())
            continue;

        if (clip.sessionFile == juce::File())
            clip.sessionFile = MainHelpers::sessionClipsFolder().getChildFile (MainHelpers::sessionWavName (clip.id));

        if (clip.audioDirty || ! clip.sessionFile.existsAsFile())
        {
            juce::StringPairArray metadata;
            if (clip.name.isNotEmpty())
                metadata.set ("title", clip.name);
            juce::String error;
            if (! writeClipWav (clip.sessionFile, *clip.audio, 32, metadata, error, clip.sampleRate))
            {
                writeLogLine ("ERROR", "Could not store " + clip.sessionFile.getFileName() + ": " + error);
                wavFailed = true;
                continue;
            }
            clip.audioDirty = false;
        }

        stored.push_back (&clip);
    }

    const auto text = listText (stored);
    const bool written = writeListText (listFile(), text);
    if (! written)
        writeLogLine ("ERROR", "Could not write " + listFile().getFullPathName());
    return written && ! wavFailed;
}

bool loadClipAudio (juce::AudioFormatManager& formats, Clip& clip, const juce::File& file, bool* outOfMemory)
{
    if (! MainHelpers::isRegularFile (file))
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;

    int frame = 1152;
    if (reader->getFormatName().containsIgnoreCase ("mp3"))
        frame = MainHelpers::fileMp3FrameSamples (file);

    auto buffer = MainHelpers::readAllSamples (*reader, frame, maxClipSamples, outOfMemory);
    if (buffer == nullptr || ! (reader->sampleRate > 0))
        return false;

    clip.sampleRate = reader->sampleRate;
    clip.channels = buffer->getNumChannels();
    clip.audio = std::move (buffer);
    clip.peaks.clear();
    return true;
}

bool loadClipAudio (Clip& clip, const juce::MemoryBlock& wavBytes, bool* outOfMemory)
{
    auto stream = std::make_unique<juce::MemoryInputStream> (wavBytes, false);
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return false;

    auto buffer = MainHelpers::readAllSamples (*reader, 1152, maxClipSamples, outOfMemory);
    if (buffer == nullptr || ! (reader->sampleRate > 0))
        return false;

    clip.sampleRate = reader->sampleRate;
    clip.channels = buffer->getNumChannels();
    clip.audio = std::move (buffer);
    clip.peaks.clear();
    return true;
}

namespace
{
    juce::var parseListFile (const juce::File& file)
    {
        if (! MainHelpers::isRegularFile (file) || file.getSize() <= 0)
            return {};
        return JsonRead::parse (file.loadFileAsString());
    }

    void loadOlderForm (std::vector<Clip>& clips, const juce::var& root, const Hooks& hooks, LoadResult& result)
    {
        auto* files = property (root, "files");
        if (files == nullptr)
            return;

        if (auto* array = files->getArray())
        {
            for (auto& element : *array)
            {
                const auto path = element.isObject() ? MainHelpers::jsonString (element, "path") : element.toString();
                const auto kindText = element.isObject() ? MainHelpers::jsonString (element, "kind") : juce::String();
                if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
                    continue;
                const juce::File file (path);
                if (! MainHelpers::isRegularFile (file))
                    continue;

                Clip clip;
                clip.id = "disk-" + ClipRules::stringHashText (file.getFullPathName());
                if (! hooks.loadAudio (clip, file))
                    continue;
                clip.name = file.getFileNameWithoutExtension().replaceCharacter ('_', ' ');
                if (clip.name.isEmpty())
                    clip.name = "clip";
                clip.savedFile = file.getFullPathName();
                clip.status = "saved";
                clip.cropStart = 0;
                clip.cropEnd = clip.numSamples();
                ClipRules::updateSeconds (clip);
                clip.kind = kindText == "LINK" ? juce::String ("LINK") : ClipRules::automaticKind (false, clip.seconds);
                clip.description = clip.name;
                clip.audioDirty = true;
                if (hooks.quickAnalyze)
                    hooks.quickAnalyze (clip);
                clips.push_back (std::move (clip));
                ++result.loaded;
            }
        }
        result.saveNeeded = true;
    }
}

LoadResult load (std::vector<Clip>& clips, const Hooks& hooks)
{
    LoadResult result;
    const auto file = listFile();
    auto root = parseListFile (file);

    if (! root.isObject())
    {
        const bool missingOrEmpty = ! file.exists() || (MainHelpers::isRegularFile (file) && file.getSize() == 0);
        if (missingOrEmpty)
        {
            // A save interrupted between writing and renaming leaves the list in ".tmp".
            const auto temp = file.getSiblingFile (file.getFileName() + ".tmp");
            root = parseListFile (temp);
            if (! root.isObject())
            {
                std::vector<Clip> none;
                save (none);
                return result;
            }
            writeLogLine ("INFO", "Reading the clip list from " + temp.getFileName());
        }
        else
        {
            const auto bad = file.getSiblingFile (file.getFileName() + ".bad");
            bad.deleteFile();
            file.moveFileTo (bad);
            writeLogLine ("ERROR", "The clip list could not be read; it was kept as " + bad.getFileName());
            return result;
        }
    }

    if (readInt (root, "version", 0, intMin, intMax) < 2)
    {
        loadOlderForm (clips, root, hooks, result);
        return result;
    }

    auto* array = property (root, "clips") != nullptr ? property (root, "clips")->getArray() : nullptr;
    if (array == nullptr)
        return result;

    const auto sessionFolder = MainHelpers::sessionClipsFolder();

    // WAV writes cut off by a crash leave hidden temporary files beside their targets.
    for (const auto& entry : juce::RangedDirectoryIterator (sessionFolder, false, ".*_temp*.wav", juce::File::findFiles))
        entry.getFile().deleteFile();

    for (auto& entry : *array)
    {
        if (! entry.isObject() || has (entry, "image"))
            continue;

        const auto sessionName = sessionNamePart (readText (entry, "session"));
        const auto candidate = sessionName.isNotEmpty() ? sessionFolder.getChildFile (sessionName) : juce::File();
        const auto savedPath = readText (entry, "savedFile");
        const auto saved = juce::File::isAbsolutePath (savedPath) ? juce::File (savedPath) : juce::File();

        Clip clip;
        clip.id = readText (entry, "id");
        if (clip.id.isEmpty())
            clip.id = "disk-" + ClipRules::stringHashText (candidate.getFullPathName());

        if (candidate != juce::File() && MainHelpers::isRegularFile (candidate) && hooks.loadAudio (clip, candidate))
        {
            clip.sessionFile = candidate;
            clip.audioDirty = false;
        }
        else if (saved != juce::File() && MainHelpers::isRegularFile (saved) && hooks.loadAudio (clip, saved))
        {
            clip.audioDirty = true;
        }
        else
        {
            result.saveNeeded = true;
            continue;
        }

        MainHelpers::readClipEntryKeys (entry, clip);

        const bool savedExists = saved != juce::File() && MainHelpers::isRegularFile (saved);
        clip.savedFile = savedExists ? saved.getFullPathName() : juce::String();
        clip.status = savedExists ? "saved" : "ready";

        ClipRules::normaliseCrop (clip);
        ClipRules::deriveKind (clip);

        if (clip.analysisDetailed)
            MainHelpers::writeClipInfoLines (clip);
        else if (hooks.quickAnalyze)
            hooks.quickAnalyze (clip);

        clips.push_back (std::move (clip));
        ++result.loaded;
    }

    if (result.loaded > 0)
        result.saveNeeded = true;
    return result;
}

}
