#include "clips/WorkFile.h"
#include "clips/ClipEntryKeys.h"
#include "clips/ClipList.h"
#include "clips/ClipListRecovery.h"
#include "clips/MainHelpersAnalysis.h"
#include "base/FileReplace.h"
#include "base/ProcessExists.h"
#include "base/Folders.h"
#include "base/JsonRead.h"
#include "base/Log.h"
#include "base/SaveFailures.h"
#include "clips/MetadataLines.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <unistd.h>
#include <unordered_set>

namespace
{
    constexpr juce::int64 maxDescriptionBytes = 256LL * 1024 * 1024;
    // Audio entries up to this size are read into memory rather than
    // copied out to a file first.
    constexpr juce::int64 inMemoryEntryBytes = 512LL * 1024 * 1024;
    constexpr int maxNesting = 64;

    juce::String newIdHex()
    {
        return juce::Uuid().toString().toLowerCase();
    }

    // True when the text nests arrays and objects no deeper than the limit
    // (brackets inside strings do not count).
    bool nestingWithin (const char* text, size_t size, int limit)
    {
        int depth = 0;
        return JsonRead::walkBrackets (text, size, 0, [&] (size_t, int step) { return (depth += step) <= limit; }) == size;
    }

    // The last path component of a stored "audio" text; empty when it
    // names no file of its own.
    juce::String audioNamePart (const juce::String& text)
    {
        const auto name = text.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
        if (name == "." || name == ".." || name.containsChar (0))
            return {};
        return name;
    }

    bool isExportedSound (const juce::File& file)
    {
        const auto ext = file.getFileExtension().toLowerCase();
        for (const auto* e : { ".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3", ".opus" })
            if (ext == e)
                return true;
        return false;
    }

    // A private folder made exclusively in the system's temporary folder.
    juce::File makeReadFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ovx-XXXXXX")
                           .getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            return {};
        return juce::File (juce::String::fromUTF8 (pattern.c_str()));
    }

    // The first of "name", "stem-2.ext", "stem-3.ext" ... not taken; an
    // empty name counts as "clip.wav".
    template <typename IsTaken>
    juce::String firstFreeName (const juce::String& fileName, IsTaken&& isTaken)
    {
        const auto name = fileName.isEmpty() ? juce::String ("clip.wav") : fileName;
        auto candidate = name;
        const auto dot = name.lastIndexOfChar ('.');
        const auto stem = dot > 0 ? name.substring (0, dot) : name;
        const auto ext = dot > 0 ? name.substring (dot) : juce::String();
        for (int n = 2; isTaken (candidate); ++n)
            candidate = stem + "-" + juce::String (n) + ext;
        return candidate;
    }

    // Where the last key written as `key` (quotes, colon and space
    // included) begins in an object's text; the text's size when it has
    // none. Quotes inside string values are escaped, so only a key matches.
    size_t lastKeyAt (const char* text, size_t size, const char* key)
    {
        const std::string_view all (text, size);
        const auto at = all.rfind (key);
        return at == std::string_view::npos ? size : at;
    }

    void quickReading (Clip& clip)
    {
        if (! clip.analysisDetailed)
        {
            const auto& buffer = *clip.audio;
            const int start = juce::jlimit (0, buffer.getNumSamples(), clip.cropStart);
            const int end = clip.cropEnd > start ? juce::jmin (clip.cropEnd, buffer.getNumSamples()) : buffer.getNumSamples();
            if (! clip.bpmEdited)
                clip.bpm = MainHelpers::estimateTempo (buffer, start, end, clip.sampleRate, 20.0);
            if (! clip.keyEdited)
                clip.key = MainHelpers::estimateKey (buffer, start, end, 96, clip.sampleRate, 440.0);
        }
        MainHelpers::writeClipInfoLines (clip);
    }
}

namespace WorkFile
{

std::atomic<bool> failFinalRename { false };

juce::String notAWorkFileText()
{
    return "That is not an Orvex work file";
}

juce::String uniqueEntryName (const juce::String& fileName, juce::StringArray& taken)
{
    const auto name = firstFreeName (fileName, [&] (const juce::String& n) { return taken.contains (n, false); });
    taken.add (name);
    return name;
}

namespace
{
    // The layout of juce::JSON::toString (description, false, 15), written
    // straight out: building hundreds of clip objects first takes longer
    // than the whole text. Each clip is its list entry with the session
    // WAV's name (always its last key) replaced by its "audio" entry.
    struct DescriptionWriter
    {
        Prepared result;
        std::unordered_set<juce::String> taken; // upper-cased: names differing in case clash
        juce::MemoryOutputStream out;
        int written = 0;

        DescriptionWriter() { out << "{\r\n  \"format\": \"orvex-work\",\r\n  \"version\": 1,\r\n  \"clips\": "; }

        // One clip with audio: its list entry text and its session WAV.
        void add (const char* text, size_t size, const juce::File& session)
        {
            ++result.withAudio;
            const auto sessionKey = lastKeyAt (text, size, "\"session\": ");
            if (sessionKey == size || ! MainHelpers::isRegularFile (session))
            {
                ++result.notReady;
                return;
            }
            const auto fileName = firstFreeName (session.getFileName(),
                                                 [&] (const juce::String& n) { return taken.count (n.toUpperCase()) > 0; });
            taken.insert (fileName.toUpperCase());
            const auto entryName = "audio/" + fileName;
            result.entries.push_back ({ entryName, session });

            out << (written++ == 0 ? "[\r\n" : ",\r\n");
            out.writeRepeatedByte (' ', 4);
            out.write (text, sessionKey);
            out << "\"audio\": " << juce::JSON::toString (juce::var (entryName), true) << "\r\n    }";
        }

        Prepared finish()
        {
            out << (written == 0 ? "[]" : "\r\n  ]") << "\r\n}";
            result.json = out.toUTF8();
            return std::move (result);
        }
    };
}

Prepared prepare (const std::vector<Clip>& clips)
{
    DescriptionWriter writer;
    juce::MemoryOutputStream entry;
    for (const auto& clip : clips)
    {
        if (! clip.hasAudio())
            continue;
        entry.reset();
        MainHelpers::appendClipEntryText (entry, clip, 4);
        writer.add (static_cast<const char*> (entry.getData()), entry.getDataSize(), clip.sessionFile);
    }
    return writer.finish();
}

Prepared prepare (const std::vector<ClipListFile::StoredEntry>& stored)
{
    DescriptionWriter writer;
    for (const auto& entry : stored)
        writer.add (entry.text.data(), entry.text.size(), entry.session);
    return writer.finish();
}

juce::File snapshotEntries (std::vector<WorkZip::Entry>& entries, const juce::File& parent)
{
    const auto folder = parent.getChildFile ("work-snapshot-" + juce::String ((int) ::getpid()) + "-" + newIdHex());
    if (! createPrivateFolder (folder))
        return {};
    // The entries are pointed at the copies only when all were made: a
    // source that vanished meanwhile leaves them as they were.
    juce::Array<juce::File> copies;
    for (const auto& entry : entries)
    {
        const auto copy = folder.getChildFile (juce::String (copies.size() + 1) + ".wav");
        const bool linked = ::link (entry.source.getFullPathName().toRawUTF8(), copy.getFullPathName().toRawUTF8()) == 0;
        if (! linked && ! entry.source.copyFileTo (copy))
        {
            folder.deleteRecursively();
            return {};
        }
        copies.add (copy);
    }
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].source = copies[(int) i];
    return folder;
}

long long snapshotMaker (const juce::File& folder)
{
    const auto name = folder.getFileName();
    if (! name.startsWith ("work-snapshot-"))
        return -1;
    const auto rest = name.substring (14);
    const auto pid = rest.upToFirstOccurrenceOf ("-", false, false);
    if (! rest.containsChar ('-'))
        return rest.isNotEmpty() && rest.containsOnly ("0123456789abcdef") ? 0 : -1;
    return pid.isNotEmpty() && pid.length() <= 10 && pid.containsOnly ("0123456789") ? pid.getLargeIntValue() : -1;
}

juce::File archiveTempFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + "." + juce::String ((int) ::getpid()) + ".tmp");
}

namespace
{
    long long pidOf (const juce::String& digits)
    {
        return digits.isNotEmpty() && digits.length() <= 10 && digits.containsOnly ("0123456789") ? digits.getLargeIntValue() : -1;
    }

    // What follows ".tmp" in an archive temporary's name: nothing, or the
    // archive library's "." + random letters and digits.
    bool isArchiveTempEnd (const juce::String& end)
    {
        const auto random = end.substring (1);
        return end.isEmpty()
            || (end.startsWithChar ('.') && random.isNotEmpty() && random.length() <= 16
                && random.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
    }

    // The process id of "<target name>.<pid>.tmp" and of the archive
    // library's file beside it; -1 for any other name.
    long long archiveTempPid (const juce::String& name, const juce::String& targetName)
    {
        if (! name.startsWith (targetName + "."))
            return -1;
        const auto rest = name.substring (targetName.length() + 1);
        const auto tmp = rest.indexOf (".tmp");
        return tmp > 0 && isArchiveTempEnd (rest.substring (tmp + 4)) ? pidOf (rest.substring (0, tmp)) : -1;
    }
}

long long archiveTempWriter (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto tmp = name.lastIndexOf (".tmp");
    if (tmp < 0)
        return -1;
    const auto targetName = name.substring (0, tmp).upToLastOccurrenceOf (".", false, false);
    return targetName.endsWithIgnoreCase (".ovx") ? archiveTempPid (name, targetName) : -1;
}

// Two copies of the program on one data folder autosave to the same file:
// each writes a temporary file of its own (named by its process), so that
// neither renames the other's half-written archive into place. Those of
// copies that are no longer running are removed.
int removeDeadArchiveTemps (const juce::File& folder, const juce::File& target, juce::int64* freed)
{
    int removed = 0;
    const auto pattern = target == juce::File() ? juce::String ("*.tmp*") : target.getFileName() + ".*.tmp*";
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, pattern))
    {
        const auto pid = target == juce::File() ? archiveTempWriter (file) : archiveTempPid (file.getFileName(), target.getFileName());
        if (pid <= 0 || pid == (long long) ::getpid() || processExists (pid))
            continue;
        const auto size = file.getSize();
        if (! file.deleteFile())
            continue;
        ++removed;
        if (freed != nullptr)
            *freed += size;
    }
    return removed;
}

juce::File openedAudioFile (const juce::File& sessionFolder, const juce::String& id)
{
    const auto stem = MainHelpers::sessionWavName (id).dropLastCharacters (4) + ".open" + juce::String ((int) ::getpid()) + "-";
    for (;;)
    {
        const auto file = sessionFolder.getChildFile (stem + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".wav");
        if (! file.exists())
            return file;
    }
}

namespace
{
    // The writer's temporaries of a target left by copies no longer
    // running, and the single name older builds used.
    void removeStaleArchiveTemps (const juce::File& target)
    {
        target.getSiblingFile (target.getFileName() + ".tmp").deleteFile();
        removeDeadArchiveTemps (target.getParentDirectory(), target);
    }
}

juce::String writeArchiveFile (const juce::File& target, const juce::String& json,
                               const std::vector<WorkZip::Entry>& entries, std::function<bool()> shouldStop)
{
    const auto temp = archiveTempFor (target);
    removeStaleArchiveTemps (target);
    temp.deleteFile();

    juce::MemoryBlock bytes (json.toRawUTF8(), json.getNumBytesAsUTF8());
    if (! WorkZip::writeArchive (temp, "project.json", bytes, entries, std::move (shouldStop)))
    {
        const auto reason = FileReplace::lastError();
        temp.deleteFile();
        return SaveFailures::message (target.getFileName(), reason);
    }
    // One rename over the target: there is never a moment without it.
    if (failFinalRename.load())
        FileReplace::noteError ("the new file could not take the place of the old one");
    if (failFinalRename.load() || ! FileReplace::moveIntoPlace (temp, target))
    {
        const auto reason = FileReplace::lastError();
        temp.deleteFile();
        return SaveFailures::message (target.getFileName(), reason);
    }
    return {};
}

LoadedWork readArchive (const juce::File& file, const juce::File& saveFolder, std::function<bool()> shouldStop)
{
    LoadedWork result;
    bool stopped = false;
    const auto stop = [&] { return stopped = stopped || (shouldStop && shouldStop()); };
    const auto name = file.getFileName();
    const auto folder = makeReadFolder();
    if (folder == juce::File())
    {
        result.error = "Could not open " + name;
        return result;
    }

    // Memory that runs out on the way leaves nothing half read: the open
    // fails as a whole and the list stays as it is.
    bool outOfMemory = false;
    const auto readClips = [&]
    {
        WorkZip::Reader archive (file);
        const int count = archive.getNumEntries();
        std::map<juce::String, int> index;
        int description = -1;
        for (int i = 0; i < count; ++i)
        {
            const auto entryName = normaliseZipEntryName (archive.getEntryName (i));
            index[entryName] = i;
            if (entryName.equalsIgnoreCase ("project.json"))
                description = i;
        }
        if (description < 0 || archive.getEntrySize (description) > maxDescriptionBytes)
        {
            // A file that begins as an archive but cannot be read as one was
            // cut short (a copy or download that stopped) or damaged.
            char head[4] = {};
            bool zipStart = false;
            if (auto in = archive.isOpen() ? nullptr : file.createInputStream())
                zipStart = in->read (head, 4) == 4 && std::memcmp (head, "PK\x03\x04", 4) == 0;
            result.error = zipStart ? "That work file is damaged or incomplete, so it cannot be opened" : notAWorkFileText();
            return;
        }

        const auto descriptionFile = folder.getChildFile ("project.json");
        if (! extractZipEntry (archive, description, descriptionFile))
        {
            result.error = "Could not read " + name;
            return;
        }

        juce::MemoryBlock bytes;
        descriptionFile.loadFileAsData (bytes);
        const auto* text = static_cast<const char*> (bytes.getData());
        if (bytes.getSize() > 0 && (! juce::CharPointer_UTF8::isValidString (text, (int) bytes.getSize())
                                    || ! nestingWithin (text, bytes.getSize(), maxNesting)))
        {
            result.error = notAWorkFileText();
            return;
        }
        const auto root = JsonRead::parse (juce::String::fromUTF8 (text, (int) bytes.getSize()));
        const auto* clipsArray = root.isObject() ? root.getProperty ("clips", {}).getArray() : nullptr;
        if (! root.isObject() || ! root.getProperty ("format", {}).isString()
            || root.getProperty ("format", {}).toString() != "orvex-work" || clipsArray == nullptr)
        {
            result.error = notAWorkFileText();
            return;
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::StringArray ids;
        int objects = 0;

        for (const auto& element : *clipsArray)
        {
            if (stop())
                return;
            if (! element.isObject())
            {
                ++result.failed;
                continue;
            }
            ++objects;

            const auto audioName = audioNamePart (element.getProperty ("audio", {}).toString());
            const auto found = index.find ("audio/" + audioName);
            if (audioName.isEmpty() || found == index.end())
            {
                ++result.failed;
                continue;
            }
            Clip clip;
            bool read = false;
            // A WAV entry of ordinary size is read straight from the archive
            // into memory; anything else goes through a file in the folder.
            const auto size = archive.getEntrySize (found->second);
            bool viaFile = true;
            if (size >= 0 && size <= inMemoryEntryBytes)
            {
                juce::MemoryBlock wavBytes;
                if (! readZipEntry (archive, found->second, wavBytes, inMemoryEntryBytes, &outOfMemory))
                    viaFile = false;   // a damaged entry: a file copy would fail the same checks
                else if (ClipListFile::loadClipAudio (clip, wavBytes, &outOfMemory))
                {
                    read = true;
                    viaFile = false;
                }
            }
            if (viaFile)
            {
                const auto wav = folder.getChildFile (audioName);
                read = extractZipEntry (archive, found->second, wav)
                    && ClipListFile::loadClipAudio (formats, clip, wav, &outOfMemory);
                wav.deleteFile();
            }
            if (outOfMemory)
                return;
            if (! read)
            {
                ++result.failed;
                continue;
            }
            if (element.hasProperty ("image"))
                continue;

            clip.id = element.getProperty ("id", {}).toString();
            if (clip.id.isEmpty() || ids.contains (clip.id))
                clip.id = "work-" + newIdHex();
            ids.add (clip.id);

            MainHelpers::readClipEntryKeys (element, clip);

            // Only an exported sound inside the save folder counts as this
            // clip's saved file: a later rename moves that file.
            const auto savedText = element.getProperty ("savedFile", {}).isString() ? element.getProperty ("savedFile", {}).toString()
                                                                                  : juce::String();
            const juce::File saved (juce::File::isAbsolutePath (savedText) ? savedText : juce::String());
            const bool keep = saved != juce::File() && saveFolder != juce::File() && MainHelpers::isRegularFile (saved)
                           && isExportedSound (saved) && saved.isAChildOf (saveFolder);
            clip.savedFile = keep ? saved.getFullPathName() : juce::String();
            clip.status = keep ? "saved" : "ready";
            clip.audioDirty = true;
            clip.sessionFile = juce::File();

            ClipRules::normaliseCrop (clip);
            ClipRules::deriveKind (clip);
            quickReading (clip);
            result.clips.push_back (std::move (clip));
        }

        if (objects > 0 && result.clips.empty())
            result.error = "Could not read the clips in " + name;
        else
            result.ok = true;
    };

    try
    {
        readClips();
    }
    catch (const std::bad_alloc&)
    {
        outOfMemory = true;
    }

    if (stopped)
    {
        result.clips.clear();
        result.ok = false;
        result.failed = 0;
        result.error = "Stopped opening " + name;
    }
    else if (outOfMemory)
    {
        result.clips.clear();
        result.ok = false;
        result.failed = 0;
        result.error = "Not enough memory to open " + name + ".";
    }
    folder.deleteRecursively();
    return result;
}

juce::File withWorkExtension (const juce::File& file)
{
    if (file.getFileExtension().equalsIgnoreCase (".ovx"))
        return file;
    return file.withFileExtension (".ovx");
}

juce::String saveReport (const juce::File& target, int notReady, bool listSaved)
{
    auto text = "Saved work to " + target.getFullPathName();
    if (notReady == 1)
        text << ". 1 clip was not ready and was left out";
    else if (notReady > 1)
        text << ". " << notReady << " clips were not ready and were left out";
    if (! listSaved)
        text << ". Could not store every clip for the next time you open Orvex.";
    return text;
}

juce::String openReport (const juce::File& file, int clipCount, int failed, bool listSaved)
{
    auto text = "Opened " + file.getFileName() + (clipCount == 1 ? juce::String (", 1 clip") : ", " + juce::String (clipCount) + " clips");
    if (failed == 1)
        text << ". 1 clip could not be read";
    else if (failed > 1)
        text << ". " << failed << " clips could not be read";
    if (! listSaved)
        text << ". Could not store it for the next time you open Orvex.";
    return text;
}

}
