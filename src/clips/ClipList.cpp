#include "clips/ClipList.h"

#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include "base/JsonReaders.h"
#include "clips/ClipListMerge.h"
#include "clips/ClipListRecovery.h"
#include "clips/ReleasedAudio.h"
#include "base/DataFolderUse.h"
#include "base/FileReplace.h"
#include "base/Folders.h"
#include "base/JsonRead.h"
#include "base/Log.h"
#include "base/DataFolders.h"
#include "base/SaveFailures.h"
#include "base/JsonFields.h"
#include "audio/ClipAudioWriter.h"
#include "clips/MetadataLines.h"
#include "audio/AudioFileHelpers.h"

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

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

    // The file-name part of an entry text's "session", found as the writer
    // lays it out (its last key) without parsing the whole entry; an entry
    // in another layout, or whose name holds escapes, is parsed.
    juce::String sessionNameOf (const std::string& entryText)
    {
        static const std::string key = "\"session\": \"";
        if (const auto at = entryText.rfind (key); at != std::string::npos)
        {
            const auto from = at + key.size();
            const auto end = entryText.find_first_of ("\"\\\r\n", from);
            if (end != std::string::npos && entryText[end] == '"')
                return sessionNamePart (juce::String::fromUTF8 (entryText.data() + from, (int) (end - from)));
        }
        const auto parsed = JsonRead::parse (juce::String::fromUTF8 (entryText.data(), (int) entryText.size()));
        return sessionNamePart (ClipJson::readText (parsed, "session"));
    }

    // Writes the text to "clip-list.json.tmp" (owner-only, synced), then
    // renames it over the list; a list that reads is kept as the previous
    // copy first.
    bool writeListText (const juce::File& list, const std::string& text, bool keepPrevious)
    {
        const auto temp = list.getSiblingFile (list.getFileName() + ".tmp");
        const auto previous = keepPrevious ? ClipListFile::previousFileOf (list) : juce::File();
        return FileReplace::writeThrough (temp, list, text.data(), text.size(), true, previous);
    }

    // The layout of juce::JSON::toString (v, false, 15) plus a final CR LF,
    // written straight out: a list of hundreds of clips takes milliseconds.
    template <typename Texts>
    std::string listTextOf (const Texts& entries)
    {
        std::string out = "{\r\n  \"version\": 2,\r\n  \"clips\": ";
        size_t size = out.size() + 32;
        for (const auto& entry : entries)
            size += entry.text.size() + 7;
        out.reserve (size);
        if (entries.empty())
            out += "[]";
        else
        {
            out += "[\r\n";
            bool first = true;
            for (const auto& entry : entries)
            {
                if (! first)
                    out += ",\r\n";
                first = false;
                out += "    ";
                out += entry.text;
            }
            out += "\r\n  ]";
        }
        out += "\r\n}\r\n";
        return out;
    }

    std::string entryTextOf (const Clip& clip)
    {
        juce::MemoryOutputStream out;
        MainHelpers::appendClipEntryText (out, clip, 4);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }

    // What this process knows of each list file it read or wrote.
    std::mutex statesLock;
    std::map<juce::String, ClipListMerge::State> states;

    ClipListMerge::State& stateOf (const juce::File& list)
    {
        const std::lock_guard<std::mutex> guard (statesLock);
        return states[list.getFullPathName()];
    }

    std::string readWhole (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! MainHelpers::isRegularFile (file) || ! file.loadFileAsData (bytes))
            return {};
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }

    juce::var parseText (const std::string& text)
    {
        if (text.empty())
            return {};
        return JsonRead::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    }
}

namespace MainHelpers
{

juce::File sessionClipsFolder()
{
    auto folder = DataFolders::dataFolder().getChildFile ("session-clips");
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
    return DataFolders::dataFolder().getChildFile ("clip-list.json");
}

juce::File previousFileOf (const juce::File& list)
{
    return list.getSiblingFile (list.getFileName() + ".prev");
}

juce::String listText (const std::vector<const Clip*>& stored)
{
    std::vector<ClipListMerge::Entry> entries;
    for (const auto* clip : stored)
        entries.push_back ({ clip->id, entryTextOf (*clip), 0 });
    return juce::String::fromUTF8 (listTextOf (entries).c_str());
}

bool save (std::vector<Clip>& clips, bool* listWritten)
{
    return save (clips, stateOf (listFile()), listWritten);
}

bool save (std::vector<Clip>& clips, ClipListMerge::State& known, bool* listWritten)
{
    const auto list = listFile();
    if (listWritten != nullptr)
        *listWritten = false;

    // This copy's clips as they would be written now.
    std::vector<ClipListMerge::Ours> ours;
    std::vector<Clip*> ourClips;
    std::map<juce::String, size_t> ourIndex;
    for (auto& clip : clips)
    {
        if (! clip.hasAudio())
            continue;
        if (clip.sessionFile == juce::File())
            clip.sessionFile = MainHelpers::sessionClipsFolder().getChildFile (MainHelpers::sessionWavName (clip.id));
        ClipListMerge::Ours entry;
        entry.id = clip.id;
        entry.text = entryTextOf (clip);
        entry.hash = ClipListMerge::hashOf (entry.text);
        entry.audioChanged = clip.audioDirty;
        ourIndex.emplace (clip.id, ours.size());
        ours.push_back (std::move (entry));
        ourClips.push_back (&clip);
    }

    // Another copy on this data folder may have written the list since this
    // copy last read or wrote it: its clips are merged in, not dropped.
    const SaveTurn turn (list.getParentDirectory(), SaveTurn::clipList);
    std::vector<ClipListMerge::Entry> fresh;
    const std::vector<ClipListMerge::Entry>* theirs = &known.disk;
    const auto stamp = FileStamp::of (list.getFullPathName());
    // The list on disk becomes the previous copy only when it reads: as this
    // copy last read or wrote it, or as another copy wrote it since.
    bool listReads = known.known && stamp == known.stamp;
    if (known.known && stamp != known.stamp && ClipListMerge::readEntries (readWhole (list), fresh))
    {
        theirs = &fresh;
        listReads = true;
    }
    else if (! known.known && stamp.exists)
        listReads = parseText (readWhole (list)).isObject();
    listReads = listReads && stamp.exists && stamp.size > 0;
    const auto order = ClipListMerge::merge (ours, known, *theirs);

    bool wavFailed = false;
    juce::String wavReason;
    // The WAV of a clip this copy holds is written when its audio changed or
    // the file has gone; a clip that cannot be stored is left out this time.
    auto storeAudio = [&] (Clip& clip)
    {
        if (! clip.audioDirty && clip.sessionFile.existsAsFile())
            return true;
        juce::StringPairArray metadata;
        if (clip.name.isNotEmpty())
            metadata.set ("title", clip.name);
        juce::String error;
        if (! writeClipWav (clip.sessionFile, *clip.audio, 32, metadata, error, clip.sampleRate))
        {
            if (! wavFailed)
                wavReason = FileReplace::lastError() + " (" + clip.sessionFile.getFileName() + ")";
            wavFailed = true;
            return false;
        }
        clip.audioDirty = false;
        return true;
    };

    std::vector<ClipListMerge::Entry> written;
    written.reserve (order.size());
    std::set<juce::String> leftOut;
    for (const int choice : order)
    {
        if (choice >= 0)
        {
            auto& entry = ours[(size_t) choice];
            if (! storeAudio (*ourClips[(size_t) choice]))
            {
                leftOut.insert (entry.id);   // tried again at the next save
                continue;
            }
            written.push_back ({ entry.id, std::move (entry.text), entry.hash });   // each index comes once
            continue;
        }
        const auto& entry = (*theirs)[(size_t) (-1 - choice)];
        if (const auto mine = ourIndex.find (entry.id); mine != ourIndex.end())
            storeAudio (*ourClips[mine->second]);
        written.push_back (entry);
    }

    // The record of audio let go of is brought up to date before the list
    // stops naming it.
    if (ReleasedAudio::anythingToStore())
    {
        std::set<juce::String> named;
        for (const auto& entry : written)
            named.insert (sessionNameOf (entry.text));
        ReleasedAudio::store (named);
    }

    if (! writeListText (list, listTextOf (written), listReads))
    {
        SaveFailures::failed (SaveFailures::clipList, FileReplace::lastError());
        return false;
    }
    if (listWritten != nullptr)
        *listWritten = true;
    known.known = true;
    known.stamp = FileStamp::of (list.getFullPathName());
    known.disk = std::move (written);
    known.ours.clear();
    for (const auto& entry : ours)
        if (leftOut.count (entry.id) == 0)
            known.ours[entry.id] = entry.hash;

    if (wavFailed)
    {
        SaveFailures::failed (SaveFailures::clipList, wavReason);
        return false;
    }
    SaveFailures::succeeded (SaveFailures::clipList);
    return true;
}

bool storedEntries (std::vector<StoredEntry>& entries)
{
    entries.clear();
    const auto& known = stateOf (listFile());
    if (! known.known)
        return false;
    const auto folder = MainHelpers::sessionClipsFolder();
    for (const auto& entry : known.disk)
    {
        const auto name = sessionNameOf (entry.text);
        entries.push_back ({ entry.text, name.isNotEmpty() ? folder.getChildFile (name) : juce::File() });
    }
    return true;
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
    void loadOlderForm (std::vector<Clip>& clips, const juce::var& root, const Hooks& hooks, LoadResult& result)
    {
        auto* files = property (root, "files");
        if (files == nullptr)
            return;

        if (auto* array = files->getArray())
        {
            for (auto& element : *array)
            {
                const auto path = element.isObject() ? JsonFields::jsonString (element, "path") : element.toString();
                const auto kindText = element.isObject() ? JsonFields::jsonString (element, "kind") : juce::String();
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
    return load (clips, hooks, stateOf (listFile()));
}

namespace
{
    // Runs fn (0) … fn (count - 1), on up to four threads when `parallel`
    // and there is enough to share; the first exception a run threw is
    // thrown again once every run has ended.
    template <typename Fn>
    void forEachIndex (size_t count, bool parallel, Fn&& fn)
    {
        const size_t cores = juce::jlimit (1u, 4u, std::thread::hardware_concurrency());
        const size_t workers = parallel ? std::min (cores, count / 8) : 1;
        if (workers <= 1)
        {
            for (size_t i = 0; i < count; ++i)
                fn (i);
            return;
        }
        std::atomic<size_t> next { 0 };
        std::mutex failureLock;
        std::exception_ptr failure;
        const auto run = [&]
        {
            for (size_t i; (i = next.fetch_add (1)) < count;)
            {
                try
                {
                    fn (i);
                }
                catch (...)
                {
                    const std::lock_guard<std::mutex> hold (failureLock);
                    if (failure == nullptr)
                        failure = std::current_exception();
                }
            }
        };
        std::vector<std::thread> threads;
        for (size_t t = 1; t < workers; ++t)
        {
            try
            {
                threads.emplace_back (run);
            }
            catch (const std::system_error&)
            {
                break; // the threads there are (this one at least) share the rest
            }
        }
        run();
        for (auto& t : threads)
            t.join();
        if (failure != nullptr)
            std::rethrow_exception (failure);
    }

    // What readAhead() found: the list as read, and the clips' audio by
    // file, each with the file's stamp when it was read.
    struct ReadAhead
    {
        juce::String listPath;
        FileStamp stamp;
        std::string text;
        juce::var root;
        bool entriesRead = false;                // a version 2 list:
        std::vector<ClipListMerge::Entry> disk;  // its entries as the file holds them

        struct Audio
        {
            FileStamp stamp;
            Clip clip;
        };
        std::map<juce::String, Audio> audio;
        std::mutex audioLock;

        // Moves the audio read of `file` into `clip` when the file is still
        // as it was read; each file's audio is taken once.
        bool take (const juce::File& file, Clip& clip)
        {
            const auto path = file.getFullPathName();
            Audio found;
            {
                const std::lock_guard<std::mutex> hold (audioLock);
                const auto it = audio.find (path);
                if (it == audio.end())
                    return false;
                found = std::move (it->second);
                audio.erase (it);
            }
            if (found.clip.audio == nullptr || found.stamp != FileStamp::of (path))
                return false;
            clip.sampleRate = found.clip.sampleRate;
            clip.channels = found.clip.channels;
            clip.audio = std::move (found.clip.audio);
            clip.peaks.clear();
            return true;
        }
    };

    std::mutex aheadLock;
    std::future<std::unique_ptr<ReadAhead>> ahead;

    // The session file names a list text gives, found by looking for the
    // writer's `"session": "` without parsing; names with escapes are left
    // to the parse.
    std::vector<juce::String> sessionNamesIn (const std::string& text)
    {
        static const std::string key = "\"session\": \"";
        std::vector<juce::String> names;
        for (auto at = text.find (key); at != std::string::npos; at = text.find (key, at))
        {
            at += key.size();
            const auto end = text.find_first_of ("\"\\\r\n", at);
            if (end == std::string::npos)
                break;
            if (text[end] == '"' && end > at)
                if (const auto name = sessionNamePart (juce::String::fromUTF8 (text.data() + at, (int) (end - at))); name.isNotEmpty())
                    names.push_back (name);
            at = end;
        }
        return names;
    }

    std::unique_ptr<ReadAhead> readListAhead (const juce::File& list, const juce::File& sessionFolder)
    {
        auto read = std::make_unique<ReadAhead>();
        read->listPath = list.getFullPathName();
        read->stamp = FileStamp::of (read->listPath);
        read->text = readWhole (list);

        using Slots = std::vector<std::pair<juce::File, ReadAhead::Audio*>>;
        const auto slotsFor = [&read, &sessionFolder] (const std::vector<juce::String>& names)
        {
            Slots slots;
            for (const auto& name : names)
                if (const auto file = sessionFolder.getChildFile (name); read->audio.count (file.getFullPathName()) == 0)
                    slots.emplace_back (file, &read->audio[file.getFullPathName()]);
            return slots;
        };
        // Session audio is WAV; whatever else an entry names is read by the
        // load itself.
        const auto readAudio = [] (Slots& slots)
        {
            forEachIndex (slots.size(), true, [&slots] (size_t i)
            {
                auto& [file, slot] = slots[i];
                const auto stamp = FileStamp::of (file.getFullPathName());
                juce::AudioFormatManager formats;
                formats.registerFormat (new juce::WavAudioFormat(), true);
                if (stamp.exists && loadClipAudio (formats, slot->clip, file))
                    slot->stamp = stamp;
                else
                    slot->clip.audio.reset();
            });
        };

        // The audio the text names is read while the text is parsed.
        auto named = slotsFor (sessionNamesIn (read->text));
        auto parsed = std::async (std::launch::async, [&read]
        {
            read->root = parseText (read->text);
            read->entriesRead = ClipListMerge::readEntries (read->text, read->root, read->disk);
        });
        readAudio (named);
        parsed.get();

        // Then what only the parse found.
        const auto* array = read->root.isObject() && property (read->root, "clips") != nullptr
                                ? property (read->root, "clips")->getArray()
                                : nullptr;
        if (array == nullptr)
            return read;
        std::vector<juce::String> names;
        for (const auto& entry : *array)
            if (entry.isObject() && ! has (entry, "image"))
                if (const auto name = sessionNamePart (readText (entry, "session")); name.isNotEmpty())
                    names.push_back (name);
        auto rest = slotsFor (names);
        readAudio (rest);
        return read;
    }

    // The read-ahead of `list`, once it has ended; nullptr when none was
    // started for it (one started for another list is dropped).
    std::unique_ptr<ReadAhead> takeReadAhead (const juce::File& list)
    {
        std::future<std::unique_ptr<ReadAhead>> started;
        {
            const std::lock_guard<std::mutex> hold (aheadLock);
            started = std::move (ahead);
        }
        if (! started.valid())
            return nullptr;
        try
        {
            auto read = started.get();
            if (read != nullptr && read->listPath == list.getFullPathName())
                return read;
        }
        catch (const std::exception& e)
        {
            writeLogLine ("WARN", juce::String ("Reading the clip list ahead failed: ") + e.what());
        }
        return nullptr;
    }

    // An entry whose audio could not be read, and why.
    struct Unread
    {
        juce::var entry;
        juce::String id, name, reason;
    };

    // Appends a clip for each object of a version 2 "clips" array whose
    // audio can be found; the others go to `unread`, and the ids of clips
    // whose audio is shorter than their entries say to `cutShort`. The audio
    // files are read first (side by side when the hooks allow it), then the
    // clips are made in the list's order.
    void loadEntries (std::vector<Clip>& clips, const std::vector<juce::var>& array, const juce::File& sessionFolder,
                      const Hooks& hooks, LoadResult& result, std::vector<Unread>& unread, ReadAhead* readAhead = nullptr)
    {
        struct Pending
        {
            const juce::var* entry = nullptr;
            juce::File candidate, saved;
            Clip clip;
            int from = 0; // 1: its session WAV, 2: its saved file, 0: neither could be read
        };
        std::vector<Pending> pending;
        pending.reserve (array.size());
        for (auto& entry : array)
        {
            if (! entry.isObject() || has (entry, "image"))
                continue;

            Pending p;
            p.entry = &entry;
            const auto sessionName = sessionNamePart (readText (entry, "session"));
            p.candidate = sessionName.isNotEmpty() ? sessionFolder.getChildFile (sessionName) : juce::File();
            const auto savedPath = readText (entry, "savedFile");
            p.saved = juce::File::isAbsolutePath (savedPath) ? juce::File (savedPath) : juce::File();
            p.clip.id = readText (entry, "id");
            if (p.clip.id.isEmpty())
                p.clip.id = "disk-" + ClipRules::stringHashText (p.candidate.getFullPathName());
            pending.push_back (std::move (p));
        }

        forEachIndex (pending.size(), hooks.loadsInParallel, [&pending, &hooks, readAhead] (size_t i)
        {
            auto& p = pending[i];
            if (p.candidate != juce::File() && readAhead != nullptr && readAhead->take (p.candidate, p.clip))
                p.from = 1;
            else if (p.candidate != juce::File() && MainHelpers::isRegularFile (p.candidate) && hooks.loadAudio (p.clip, p.candidate))
                p.from = 1;
            else if (p.saved != juce::File() && MainHelpers::isRegularFile (p.saved) && hooks.loadAudio (p.clip, p.saved))
                p.from = 2;
        });

        // Why neither of an entry's audio files gave its audio.
        const auto whyUnread = [] (const Pending& p)
        {
            const auto state = [] (const juce::File& file)
            {
                return ! file.exists()                      ? juce::String (" is missing")
                     : ! MainHelpers::isRegularFile (file) ? juce::String (" is not a file")
                     : file.getSize() == 0                  ? juce::String (" is empty")
                                                            : juce::String (" could not be read");
            };
            juce::String why = p.candidate == juce::File()
                                 ? juce::String ("its entry names no session audio file")
                                 : "its audio file " + p.candidate.getParentDirectory().getFileName() + "/" + p.candidate.getFileName()
                                       + state (p.candidate);
            if (p.saved != juce::File())
                why << ", and its saved file " << p.saved.getFullPathName() << state (p.saved);
            return why;
        };

        for (auto& p : pending)
        {
            if (p.from == 0)
            {
                result.saveNeeded = true;
                auto name = readText (*p.entry, "name").trim();
                unread.push_back ({ *p.entry, p.clip.id, name.isEmpty() ? juce::String ("clip") : name, whyUnread (p) });
                continue;
            }
            auto& clip = p.clip;
            if (p.from == 1)
            {
                clip.sessionFile = p.candidate;
                clip.audioDirty = false;
            }
            else
            {
                clip.audioDirty = true;
            }

            MainHelpers::readClipEntryKeys (*p.entry, clip);

            const bool savedExists = p.saved != juce::File() && MainHelpers::isRegularFile (p.saved);
            clip.savedFile = savedExists ? p.saved.getFullPathName() : juce::String();
            clip.status = savedExists ? "saved" : "ready";

            // A file cut short holds less than the region its entry gives.
            // The clip is fitted to what it holds, while its entry stays as it
            // is until the clip is edited: the whole file put back gives the
            // whole clip again.
            if (const int said = std::max (clip.cropStart, clip.cropEnd); said > clip.numSamples())
            {
                result.cutShort.add (clip.name);
                writeLogLine ("ERROR", "Clip \"" + clip.name + "\" (" + clip.id + ") is cut short: its audio file "
                                           + (p.from == 1 ? p.candidate : p.saved).getFileName() + " holds "
                                           + juce::String (clip.numSamples() / clip.sampleRate, 2) + " s where its entry says "
                                           + juce::String (said / clip.sampleRate, 2) + " s");
            }

            ClipRules::normaliseCrop (clip);
            ClipRules::deriveKind (clip);

            if (clip.analysisDetailed)
                MainHelpers::writeClipInfoLines (clip);
            else if (hooks.quickAnalyze)
                hooks.quickAnalyze (clip);

            clips.push_back (std::move (clip));
            ++result.loaded;
        }
    }

    std::vector<juce::var> entriesOf (const juce::var& root)
    {
        const auto* clips = root.isObject() && readInt (root, "version", 0, intMin, intMax) >= 2 ? property (root, "clips") : nullptr;
        if (clips == nullptr || ! clips->isArray())
            return {};
        return std::vector<juce::var> (clips->getArray()->begin(), clips->getArray()->end());
    }

    // The files of "session-clips" that may hold a clip's audio: regular,
    // not hidden (a WAV being written is a hidden temporary file).
    std::vector<juce::File> sessionAudioFiles (const juce::File& sessionFolder)
    {
        std::vector<std::pair<juce::int64, juce::File>> found;
        for (const auto& entry : juce::RangedDirectoryIterator (sessionFolder, false, "*", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            if (! file.getFileName().startsWithChar ('.') && MainHelpers::isRegularFile (file))
                found.emplace_back (entry.getModificationTime().toMilliseconds(), file);
        }
        // Newest first, as new clips come in at the top of the list.
        std::stable_sort (found.begin(), found.end(), [] (const auto& a, const auto& b)
                          { return a.first != b.first ? a.first > b.first : a.second.getFileName() < b.second.getFileName(); });
        std::vector<juce::File> files;
        for (auto& f : found)
            files.push_back (f.second);
        return files;
    }

    // A clip made again from its session WAV alone: the id its file name
    // was made from when the name's hash confirms it, the name from the
    // file, the whole audio.
    bool clipFromAudioFile (Clip& clip, const juce::File& file, const Hooks& hooks)
    {
        const auto stem = file.getFileNameWithoutExtension();
        const auto idPart = stem.upToLastOccurrenceOf ("-", false, false);
        const bool named = stem.containsChar ('-') && idPart.isNotEmpty()
                        && ClipRules::stringHashText (idPart) == stem.fromLastOccurrenceOf ("-", false, false);
        clip.id = named ? idPart : "disk-" + ClipRules::stringHashText (file.getFullPathName());
        if (! hooks.loadAudio (clip, file))
            return false;
        clip.name = (named ? idPart : stem).replaceCharacter ('_', ' ').trim();
        if (clip.name.isEmpty())
            clip.name = "clip";
        clip.sessionFile = file;
        clip.audioDirty = false;
        clip.status = "ready";
        clip.cropStart = 0;
        clip.cropEnd = clip.numSamples();
        ClipRules::updateSeconds (clip);
        clip.kind = ClipRules::automaticKind (false, clip.seconds);
        clip.description = clip.name;
        if (hooks.quickAnalyze)
            hooks.quickAnalyze (clip);
        return true;
    }

    // The audio files of "session-clips" that no clip in the list uses and
    // that are not in `skip` (full paths).
    std::vector<juce::File> unlistedAudio (const std::vector<Clip>& clips, const juce::File& sessionFolder,
                                           const std::set<juce::String>& skip)
    {
        std::set<juce::String> usedFiles (skip);
        for (const auto& clip : clips)
            usedFiles.insert (clip.sessionFile.getFullPathName());
        std::vector<juce::File> found;
        for (auto& file : sessionAudioFiles (sessionFolder))
            if (usedFiles.count (file.getFullPathName()) == 0)
                found.push_back (std::move (file));
        return found;
    }

    // Every audio file of "session-clips" that no clip in the list uses
    // (and that is not in `skip`) becomes a clip of its own, newest first,
    // at the top of the list or at its end.
    void addUnlistedAudio (std::vector<Clip>& clips, const juce::File& sessionFolder, const Hooks& hooks, LoadResult& result,
                           const std::set<juce::String>& skip, bool atEnd)
    {
        std::set<juce::String> usedIds;
        for (const auto& clip : clips)
            usedIds.insert (clip.id);
        std::vector<Clip> found;
        for (const auto& file : unlistedAudio (clips, sessionFolder, skip))
        {
            Clip clip;
            if (! clipFromAudioFile (clip, file, hooks) || usedIds.count (clip.id) != 0)
                continue;
            usedIds.insert (clip.id);
            found.push_back (std::move (clip));
        }
        result.rebuilt += (int) found.size();
        result.loaded += (int) found.size();
        clips.insert (atEnd ? clips.end() : clips.begin(), std::make_move_iterator (found.begin()), std::make_move_iterator (found.end()));
    }

    // After the whole entries of a damaged list: the entries of the previous
    // copy and of the newest autosave, the newer source first, for each
    // session WAV that no clip has yet.
    void recoverFromCopies (std::vector<Clip>& clips, const juce::File& list, const juce::File& sessionFolder,
                            const Hooks& hooks, LoadResult& result, ReadAhead* readAhead, const std::set<juce::String>& skip)
    {
        struct Source
        {
            juce::Time written;
            std::vector<juce::var> entries;
            int* count;
        };
        std::vector<Source> sources;
        const auto previous = previousFileOf (list);
        if (auto entries = entriesOf (parseText (readWhole (previous))); ! entries.empty())
            sources.push_back ({ previous.getLastModificationTime(), std::move (entries), &result.restored });
        ClipListRecovery::Autosave autosave;
        if (ClipListRecovery::newestAutosave (autosave))
            sources.push_back ({ autosave.written, std::move (autosave.entries), &result.fromAutosave });
        std::stable_sort (sources.begin(), sources.end(), [] (const Source& a, const Source& b) { return a.written > b.written; });

        for (auto& source : sources)
        {
            std::set<juce::String> usedFiles (skip), usedIds;
            for (const auto& clip : clips)
            {
                usedFiles.insert (clip.sessionFile.getFullPathName());
                usedIds.insert (clip.id);
            }
            std::vector<juce::var> matching;
            for (const auto& entry : source.entries)
            {
                const auto name = sessionNamePart (readText (entry, "session"));
                const auto file = sessionFolder.getChildFile (name);
                auto id = readText (entry, "id");
                if (id.isEmpty())
                    id = "disk-" + ClipRules::stringHashText (file.getFullPathName());
                if (name.isEmpty() || usedIds.count (id) != 0 || usedFiles.count (file.getFullPathName()) != 0
                    || ! MainHelpers::isRegularFile (file))
                    continue;
                usedIds.insert (id);
                usedFiles.insert (file.getFullPathName());
                matching.push_back (entry);
            }
            const int before = result.loaded;
            std::vector<Unread> none;   // (each names audio that is there)
            loadEntries (clips, matching, sessionFolder, hooks, result, none, readAhead);
            *source.count += result.loaded - before;
        }
    }

    // The entries kept in "clip-list.json.unread" at earlier starts: those
    // whose audio reads again come back at the end of the list, those whose
    // clip is in the list again are let go; the entries this start could not
    // read join the rest. The new ones are logged with their reasons. A kept
    // file that does not read is set aside as ".bad" with its whole entries
    // taken over. False when the entries could not be kept there: the caller
    // keeps those of this start in the list.
    bool settleKept (std::vector<Clip>& clips, const juce::File& list, const juce::File& sessionFolder, const Hooks& hooks,
                     LoadResult& result, const std::vector<Unread>& unread)
    {
        const auto keptFile = ClipListRecovery::keptFileOf (list);
        bool damaged = false;
        auto kept = ClipListRecovery::readKept (keptFile, &damaged);
        for (const auto& u : unread)
        {
            result.unreadable.add (u.name);
            writeLogLine ("ERROR", "Clip \"" + u.name + "\" (" + u.id + ") could not be read: " + u.reason
                                       + "; its entry is kept in " + keptFile.getFileName());
        }
        if (damaged)
        {
            auto aside = keptFile.getSiblingFile (keptFile.getFileName() + ".bad");
            if (aside.exists())
                aside = aside.getNonexistentSibling (false);
            if (! keptFile.moveFileTo (aside))
            {
                writeLogLine ("ERROR", keptFile.getFileName() + " could not be read nor set aside; it is left as it is");
                return unread.empty();
            }
            writeLogLine ("ERROR", keptFile.getFileName() + " could not be read; it was kept as " + aside.getFileName() + ", "
                                       + juce::String ((int) kept.size()) + " whole entries taken from it");
        }
        if (kept.empty() && unread.empty())
            return true;

        std::set<juce::String> present, fresh;
        for (const auto& clip : clips)
            present.insert (clip.id);
        for (const auto& u : unread)
            fresh.insert (u.id);
        std::vector<juce::var> retry;
        for (const auto& entry : kept)
            if (const auto id = readText (entry, "id"); present.count (id) == 0 && fresh.count (id) == 0)
                retry.push_back (entry);
        bool changed = retry.size() != kept.size() || ! unread.empty();

        const auto firstBack = clips.size();
        std::vector<Unread> still;
        loadEntries (clips, retry, sessionFolder, hooks, result, still);
        for (auto i = firstBack; i < clips.size(); ++i)
        {
            result.returned.add (clips[i].name);
            writeLogLine ("INFO", "Clip \"" + clips[i].name + "\" (" + clips[i].id + ") is back in the list: its audio can be read again");
        }
        if (clips.size() > firstBack)
        {
            changed = true;
            result.saveNeeded = true;
        }
        if (! changed && ! damaged)
            return true;
        std::vector<juce::var> keep;
        for (const auto* group : std::initializer_list<const std::vector<Unread>*> { &still, &unread })
            for (const auto& u : *group)
                keep.push_back (u.entry);
        if (ClipListRecovery::writeKept (keptFile, keep))
            return true;
        writeLogLine ("ERROR", "Could not keep the entries of clips whose audio could not be read in "
                                   + keptFile.getFullPathName() + ": " + FileReplace::lastError() + "; they stay in the list");
        return false;
    }
}

namespace
{
    // Session WAVs no clip comes back for: those the program let go of for
    // good, and those of entries kept until their audio reads again.
    std::set<juce::String> notBroughtBack (const juce::File& sessionFolder)
    {
        std::set<juce::String> skip;
        for (const auto& name : ReleasedAudio::recordedNames())
            skip.insert (sessionFolder.getChildFile (name).getFullPathName());
        for (const auto& file : keptAudioFiles())
            skip.insert (file.getFullPathName());
        return skip;
    }

    // Session audio that the list read does not name and that the program
    // never let go of: the list was put back from an older copy, or lost
    // clips another way. Those clips come back at the end of the list, with
    // all they had when the previous copy or the autosave holds them, else
    // from their audio alone.
    void bringBackUnlisted (std::vector<Clip>& clips, const juce::File& list, const juce::File& sessionFolder,
                            const Hooks& hooks, LoadResult& result, ReadAhead* readAhead)
    {
        const auto skip = notBroughtBack (sessionFolder);
        if (unlistedAudio (clips, sessionFolder, skip).empty())
            return;
        const auto first = clips.size();
        recoverFromCopies (clips, list, sessionFolder, hooks, result, readAhead, skip);
        addUnlistedAudio (clips, sessionFolder, hooks, result, skip, true);
        for (auto i = first; i < clips.size(); ++i)
        {
            result.unlisted.add (clips[i].name);
            writeLogLine ("INFO", "Clip \"" + clips[i].name + "\" (" + clips[i].id + ") is back in the list: the list did not name its audio file "
                                      + clips[i].sessionFile.getFileName());
        }
        if (clips.size() > first)
            result.saveNeeded = true;
    }
}

std::shared_future<void> readAhead()
{
    const auto list = listFile();
    const auto sessionFolder = DataFolders::dataFolder().getChildFile ("session-clips");
    auto ended = std::make_shared<std::promise<void>>();
    std::shared_future<void> endedFuture = ended->get_future().share();
    auto started = std::async (std::launch::async, [list, sessionFolder, ended]
    {
        struct Ends
        {
            std::promise<void>& promise;
            ~Ends() { promise.set_value(); }
        } ends { *ended };
        return readListAhead (list, sessionFolder);
    });
    const std::lock_guard<std::mutex> hold (aheadLock);
    ahead = std::move (started);
    return endedFuture;
}

juce::String recoveryMessage (const LoadResult& result)
{
    if (! result.damaged)
        return {};
    const auto fromAudio = [] (int n) { return juce::String (n == 1 ? "rebuilt from its audio file" : "rebuilt from their audio files"); };
    const std::pair<int, juce::String> parts[] = { { result.fromDamaged, result.missing ? "read from " + listFile().getFileName() + ".bad"
                                                                                        : juce::String ("read from it") },
                                                   { result.fromAutosave, "restored from the autosave" },
                                                   { result.restored, "restored from the last good copy" },
                                                   { result.rebuilt, fromAudio (result.rebuilt) } };
    juce::StringArray told;
    for (const auto& [n, how] : parts)
        if (n > 0)
            told.add (told.isEmpty() ? juce::String (n) + (n == 1 ? " clip was " : " clips were ") + how : juce::String (n) + " " + how);
    juce::String text = result.missing ? "The clip list was missing" : "The clip list was damaged";
    if (told.isEmpty())
        text << " and no clips could be restored";
    else
    {
        const auto last = told[told.size() - 1];
        told.remove (told.size() - 1);
        text << ". " << (told.isEmpty() ? last : told.joinIntoString (", ") + " and " + last);
    }
    return result.missing ? text + "." : text + "; the damaged file is " + listFile().getFileName() + ".bad.";
}

namespace
{
    // What the start found wrong with clips' audio (clips not read, audio cut short).
    juce::StringArray lostAudioProblems (const LoadResult& result)
    {
        juce::StringArray told;
        if (const int n = result.unreadable.size(); n > 0)
            told.add (juce::String (n) + (n == 1 ? " clip" : " clips") + " could not be read: "
                      + ClipListRecovery::nameList (result.unreadable) + (n == 1 ? ". Its entry is" : ". Their entries are")
                      + " kept in " + ClipListRecovery::keptFileOf (listFile()).getFileName() + ".");
        if (const int n = result.cutShort.size(); n > 0)
            told.add ("The audio of " + juce::String (n) + (n == 1 ? " clip is" : " clips is") + " cut short: "
                      + ClipListRecovery::nameList (result.cutShort) + ".");
        return told;
    }

    // The good news: clips the list had lost and clips whose audio came back.
    juce::String returnedAudioText (const LoadResult& result)
    {
        juce::StringArray told;
        if (const int n = result.unlisted.size(); n > 0)
            told.add (juce::String (n) + (n == 1 ? " clip the list had lost is" : " clips the list had lost are")
                      + " back at the end of the list: " + ClipListRecovery::nameList (result.unlisted) + ".");
        if (const int n = result.returned.size(); n > 0)
            told.add (juce::String (n) + (n == 1 ? " clip whose audio was missing is" : " clips whose audio was missing are")
                      + " back: " + ClipListRecovery::nameList (result.returned) + ".");
        return told.joinIntoString (" ");
    }

    // Problems go to the log as errors, audio that came back as news.
    void logLostAudio (const LoadResult& result)
    {
        if (const auto problems = lostAudioProblems (result); ! problems.isEmpty())
            writeLogLine ("ERROR", problems.joinIntoString (" "));
        if (const auto back = returnedAudioText (result); back.isNotEmpty())
            writeLogLine ("INFO", back);
    }
}

juce::String lostAudioMessage (const LoadResult& result)
{
    auto told = lostAudioProblems (result);
    told.add (returnedAudioText (result));
    told.removeEmptyStrings();
    return told.joinIntoString (" ");
}

std::vector<juce::File> keptAudioFiles()
{
    std::vector<juce::File> files;
    const auto folder = DataFolders::dataFolder().getChildFile ("session-clips");
    for (const auto& entry : ClipListRecovery::readKept (ClipListRecovery::keptFileOf (listFile())))
        if (const auto name = sessionNamePart (readText (entry, "session")); name.isNotEmpty())
            files.push_back (folder.getChildFile (name));
    return files;
}

LoadResult load (std::vector<Clip>& clips, const Hooks& hooks, ClipListMerge::State& known)
{
    LoadResult result;
    const auto file = listFile();
    known = {};
    known.known = true;
    known.stamp = FileStamp::of (file.getFullPathName());
    auto readAhead = takeReadAhead (file);
    std::string text;
    juce::var root;
    const bool readBefore = readAhead != nullptr && readAhead->stamp.exists && readAhead->stamp == known.stamp;
    if (readBefore)
    {
        text = std::move (readAhead->text);
        root = readAhead->root;
    }
    else
    {
        text = readWhole (file);
        root = parseText (text);
    }
    const auto previous = previousFileOf (file);

    if (! root.isObject())
    {
        const bool missing = ! file.exists();
        const bool empty = MainHelpers::isRegularFile (file) && file.getSize() == 0;
        if (missing || empty)
        {
            // A save interrupted between writing and renaming leaves the list in ".tmp".
            const auto temp = file.getSiblingFile (file.getFileName() + ".tmp");
            root = parseText (readWhole (temp));
            if (root.isObject())
                writeLogLine ("INFO", "Reading the clip list from " + temp.getFileName());
        }
        // A missing or empty list where nothing could be lost is a fresh
        // start: no copy of it, no autosave, no audio it may have named.
        const auto bad = file.getSiblingFile (file.getFileName() + ".bad");
        const auto sessionFolder = MainHelpers::sessionClipsFolder();
        const auto skip = notBroughtBack (sessionFolder);
        ClipListRecovery::Autosave autosave;
        const bool nothingToLose = (missing || empty) && ! previous.exists() && ! (missing && bad.exists())
                                && unlistedAudio ({}, sessionFolder, skip).empty() && ! ClipListRecovery::newestAutosave (autosave);
        if (! root.isObject() && nothingToLose)
        {
            std::vector<Clip> none;
            save (none, known);
            return result;
        }
        if (! root.isObject())
        {
            // The list cut short or garbled: it is kept aside, and the clips
            // come back from what it still holds whole, then from the
            // autosave and the previous copy, then from their audio files.
            // A list that is gone altogether comes back the same way, its
            // whole entries from the list kept aside last time.
            if (missing)
            {
                text = readWhole (bad);
                writeLogLine ("ERROR", "The clip list is missing; its clips are brought back");
            }
            else
            {
                bad.deleteFile();
                file.moveFileTo (bad);
                writeLogLine ("ERROR", "The clip list could not be read; it was kept as " + bad.getFileName());
            }
            known.stamp = FileStamp::of (file.getFullPathName());
            // A damaged list that could not be moved is never kept as the previous copy.
            known.known = ! known.stamp.exists;
            result.damaged = true;
            result.missing = missing;
            result.saveNeeded = true;
            std::vector<Unread> unread;
            loadEntries (clips, ClipListRecovery::completeEntries (text), sessionFolder, hooks, result, unread, readAhead.get());
            result.fromDamaged = result.loaded;
            recoverFromCopies (clips, file, sessionFolder, hooks, result, readAhead.get(), skip);
            settleKept (clips, file, sessionFolder, hooks, result, unread);
            addUnlistedAudio (clips, sessionFolder, hooks, result, skip, false);
            writeLogLine ("INFO", recoveryMessage (result));
            logLostAudio (result);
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

    // The entries as the file holds them, so that a later save can tell what
    // another copy changed since.
    bool fromListFile;
    if (readBefore)
    {
        fromListFile = readAhead->entriesRead;
        known.disk = std::move (readAhead->disk);
    }
    else
        fromListFile = ClipListMerge::readEntries (text, root, known.disk);

    const auto sessionFolder = MainHelpers::sessionClipsFolder();

    // WAV writes cut off by a crash leave hidden temporary files beside their
    // targets; while another copy runs on this data, only old ones go (it
    // may be writing one right now).
    const auto minAge = DataFolderUse::isInUse (DataFolders::dataFolder()) ? juce::RelativeTime::minutes (1) : juce::RelativeTime();
    FileReplace::removeStaleTemporaries (sessionFolder, ".*_temp*.wav", minAge);

    std::vector<Unread> unread;
    loadEntries (clips, std::vector<juce::var> (array->begin(), array->end()), sessionFolder, hooks, result, unread, readAhead.get());
    const auto fromList = clips.size();
    result.listRead = true;
    const bool keptElsewhere = settleKept (clips, file, sessionFolder, hooks, result, unread);
    bringBackUnlisted (clips, file, sessionFolder, hooks, result, readAhead.get());
    logLostAudio (result);

    // The clips as loaded are this copy's unchanged clips, so a save now
    // writes each entry as the file holds it. A list that save would write
    // again byte for byte (every entry loaded, in order, its audio in its
    // session WAV, in this writer's layout) is left as it is.
    bool asWritten = fromListFile && ! result.saveNeeded && clips.size() == known.disk.size();
    if (fromListFile)
    {
        // Entries that could not be loaded count as removed here, unless
        // they could not be kept elsewhere: then the list keeps them.
        std::set<juce::String> stay;
        for (const auto& u : unread)
            if (! keptElsewhere)
                stay.insert (u.id);
        for (const auto& entry : known.disk)
            if (stay.count (entry.id) == 0)
                known.ours[entry.id] = 0;
        // A clip back from the kept entries or the copies counts as changed
        // here: the next save writes it as it is now. One fitted to audio cut
        // short does not: its entry is written as the file holds it until
        // the clip changes.
        for (size_t i = 0; i < clips.size(); ++i)
        {
            if (i < fromList)
                known.ours[clips[i].id] = ClipListMerge::hashOf (entryTextOf (clips[i]));
            asWritten = asWritten && ! clips[i].audioDirty && clips[i].id == known.disk[i].id;
        }
        asWritten = asWritten && listTextOf (known.disk) == text;
    }

    if (result.loaded > 0 && ! asWritten)
        result.saveNeeded = true;
    return result;
}

}
