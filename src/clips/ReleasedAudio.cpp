/*
 * Keeps the let-go clip files in two places: releases gather in memory by full path, and a save
 * merges them into a text record of bare file names, one to a line. One mutex guards both the set
 * in memory and each read-change-write of the record, so that two changes within the program
 * cannot overwrite each other. The set in memory is emptied only once the record has taken it in
 * or needed no change.
 */
#include "clips/ReleasedAudio.h"

#include "base/DataFolders.h"
#include "base/FileReplace.h"
#include "base/Log.h"

#include <mutex>

namespace
{
    std::mutex lock;
    std::set<juce::String> pending;   // released since the last store, by full path

    std::set<juce::String> readRecord (const juce::File& record)
    {
        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        std::set<juce::String> names;
        // Entries are bare names; a line with a path separator is skipped, and the set merges
        // duplicates.
        for (const auto& line : lines)
            if (const auto name = line.trim(); name.isNotEmpty() && ! name.containsAnyOf ("/\\"))
                names.insert (name);
        return names;
    }

    bool writeRecord (const juce::File& record, const std::set<juce::String>& names)
    {
        // An empty set is stored as no file, which lets anythingToStore() go by the record's
        // existence alone.
        if (names.empty())
            return ! record.exists() || record.deleteFile();
        juce::String text;
        for (const auto& name : names)
            text << name << "\n";
        return FileReplace::writeThrough (FileReplace::hiddenTemporaryFor (record), record, text.toRawUTF8(), text.getNumBytesAsUTF8(), true);
    }

    juce::File sessionFolder() { return DataFolders::dataFolder().getChildFile ("session-clips"); }
}

namespace ReleasedAudio
{

juce::File recordFile()
{
    return DataFolders::dataFolder().getChildFile ("session-clips.released");
}

void release (const juce::File& sessionFile)
{
    if (sessionFile == juce::File())
        return;
    const std::lock_guard<std::mutex> hold (lock);
    pending.insert (sessionFile.getFullPathName());
}

bool anythingToStore()
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (! pending.empty())
            return true;
    }
    return recordFile().existsAsFile();
}

bool store (const std::set<juce::String>& namedFileNames)
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto record = recordFile();
    const auto folder = sessionFolder();
    const auto before = readRecord (record);
    auto names = before;
    // The record holds no folders, so a released file that is not directly in the session folder
    // is passed over here.
    for (const auto& path : pending)
        if (const juce::File file (path); file.getParentDirectory() == folder)
            names.insert (file.getFileName());
    // Erasing comes after the merge, so being named wins over being released: with a.wav and b.wav
    // pending and b.wav named, only a.wav is added.
    for (const auto& named : namedFileNames)
        names.erase (named);
    if (names == before)
    {
        pending.clear();
        return true;
    }
    if (! writeRecord (record, names))
    {
        // Kept for the next save; meanwhile these files are only never removed.
        writeLogLine ("WARN", "Could not store which clip audio files were let go of in " + record.getFullPathName() + ": "
                                  + FileReplace::lastError());
        return false;
    }
    pending.clear();
    return true;
}

std::set<juce::String> recordedNames()
{
    const std::lock_guard<std::mutex> hold (lock);
    return readRecord (recordFile());
}

std::vector<juce::File> recorded()
{
    std::vector<juce::File> files;
    const auto folder = sessionFolder();
    // recordedNames() takes the mutex itself. It is not recursive, so this function must not hold
    // it already.
    for (const auto& name : recordedNames())
        files.push_back (folder.getChildFile (name));
    return files;
}

void forget (const std::vector<juce::File>& files)
{
    if (files.empty())
        return;
    const std::lock_guard<std::mutex> hold (lock);
    const auto record = recordFile();
    auto names = readRecord (record);
    // Names are only taken out below, so comparing sizes is enough to tell whether the record
    // changed.
    const auto count = names.size();
    for (const auto& file : files)
        names.erase (file.getFileName());
    if (names.size() != count && ! writeRecord (record, names))
        writeLogLine ("WARN", "Could not update " + record.getFullPathName() + ": " + FileReplace::lastError());
}

}
