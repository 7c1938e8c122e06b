/*
 * Exports a clip on a background pool and brings the outcome back to the clip list. saveById
 * copies what the export needs into a request, marks the clip as saving and queues a job; the job
 * hands its result to saveResult on the message thread. There the path is recorded, the file
 * renamed if the clip's name was edited, and the list stored. Renames wait in unstoredRenames
 * until settleSavedFileRenames learns whether a list naming the new files was stored, and are
 * turned back if not.
 */
#include "app/MainComponent.h"
#include "export/ClipExporter.h"
#include "clips/MetadataLines.h"
#include "base/FileReplace.h"
#include "base/Log.h"
#include "base/SaveFailures.h"
#include "audio/AudioFileHelpers.h"
#include <sys/stat.h>

#include <new>

namespace
{
    const char* const notEnoughMemory = "Not enough memory to save this clip.";
}

ClipExportRequest MainComponent::makeExportRequest (const Clip& clip, bool withAudio) const
{
    MainHelpers::ClipExportChoices choices;
    choices.withAudio = withAudio;
    choices.format = exportFormatIndex();
    choices.bitDepthId = exportBitDepthId();
    choices.rateId = exportRateId();
    // The device codes from clipDeviceEq to clipDeviceGlitch are used directly as indexes, so they
    // must stay consecutive and fit deviceFree.
    for (int code = clipDeviceEq; code <= clipDeviceGlitch; ++code)
        choices.deviceFree[code] = deviceUnsent (code);
    for (const auto& entry : clipArps)
        if (entry.id == clip.id)
            choices.arp = entry.arp;
    choices.tempo = tempo;
    choices.folder = saveFolder.getFullPathName();
    return MainHelpers::buildExportRequest (clip, choices);
}

// An unknown id, a clip without audio and one already saving are ignored silently. The status
// "saving" is what keeps a second export of the same clip from starting.
void MainComponent::saveById (const juce::String& id)
{
    const int row = clipIndexById (id);
    if (row < 0 || ! clips[(size_t) row].hasAudio() || clips[(size_t) row].status == "saving")
        return;

    // Built before anything is counted or marked, so running out of memory here leaves the batch
    // counters as they were.
    ClipExportRequest request;
    try
    {
        request = makeExportRequest (clips[(size_t) row]);
    }
    catch (const std::bad_alloc&)
    {
        clips[(size_t) row].status = notEnoughMemory;
        setStatus (notEnoughMemory);
        refreshClipViews();
        return;
    }
    request.master = masterSettings;

    // A batch lasts while any save runs. Two saves, one of them finished, give 1 of 2; a third
    // started now makes it 1 of 3. Once none is running, the next save counts from zero again.
    if (savesRunning == 0)
        savesDone = savesInBatch = 0;
    ++savesInBatch;
    ++savesRunning;
    clips[(size_t) row].status = "saving";
    refreshClipViews();

    juce::WeakReference<MainComponent> weak (this);
    savePool->addJob (new BackgroundWork::FnJob ([weak, request, id]
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        ClipExportResult result;
        try
        {
            result = exportClipFile (request, [job] { return job != nullptr && job->shouldExit(); });
        }
        catch (const std::bad_alloc&)
        {
            result = {};
            result.error = notEnoughMemory;
        }
        // saveResult recognises a failure by its non-empty error text alone, so a failed export
        // must not arrive without one.
        if (! result.ok && result.error.isEmpty())
            result.error = "Could not save the clip";
        juce::MessageManager::callAsync ([weak, id, result]
        {
            // A close stopped the export (and removed what it had written).
            if (auto* main = weak.get(); main != nullptr && main->alive && ! main->closeBegun)
                main->saveResult (id, result.file, result.ok ? juce::String() : result.error, result.note);
        });
    }), true);
}

void MainComponent::saveResult (const juce::String& id, const juce::String& file, const juce::String& error,
                                const juce::String& notes)
{
    if (savesRunning > 0)
    {
        --savesRunning;
        ++savesDone;
    }

    // The clip may have been removed while its export ran; the counters above are settled all the
    // same.
    const int row = clipIndexById (id);
    if (row < 0)
    {
        updateWorkBar();
        return;
    }

    auto& clip = clips[(size_t) row];
    bool renamed = false;
    if (error.isNotEmpty())
    {
        clip.status = error;
        setStatus (error);
    }
    else
    {
        clip.savedFile = file;
        clip.status = "saved";
        if (clip.nameEdited)
        {
            juce::String renameError;
            renamed = renameSavedFile (clip, renameError);
            if (! renamed)
                setStatus (renameError);
        }
        else
        {
            setStatus ((notes.isNotEmpty() ? notes + " " : juce::String()) + "Exported " + file);
        }
    }
    refreshClipViews();
    // The rename holds only once the list naming the file is stored.
    const bool stored = saveClipList();
    if (renamed && stored)
        setStatus ("Renamed to " + juce::File (clips[(size_t) row].savedFile).getFileName());
    else if (renamed)
        showLoggedStatus (SaveFailures::currentMessage (SaveFailures::clipList));
}

// True means that nothing went wrong, which includes having no file to rename; error is set when
// the answer is false.
bool MainComponent::renameSavedFile (Clip& clip, juce::String& error)
{
    if (clip.savedFile.isEmpty() || ! juce::File::isAbsolutePath (clip.savedFile))
        return true;
    const juce::File current (clip.savedFile);
    if (! current.existsAsFile())
        return true;

    // Only a plain sound file is ever moved: the path may come from an
    // edited list, and a device, a pipe or a link is left where it is.
    struct stat info {};
    if (::lstat (current.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
        || ! MainHelpers::isSoundFile (current))
    {
        error = "Could not rename the saved file";
        return false;
    }

    const auto folder = current.getParentDirectory();
    const auto extension = current.getFileExtension();
    const auto oldStem = current.getFileNameWithoutExtension();

    // Keep the rate part of the old name ("voice_44.1kHz"), else the clip's rate.
    juce::String ratePart;
    // "voice_44.1kHz" gives "44.1kHz". In "voice_44.1kHz_2" the last part is "2", so the clip's
    // own rate is used.
    const int underscore = oldStem.lastIndexOfChar ('_');
    if (underscore > 0 && oldStem.substring (underscore + 1).endsWithIgnoreCase ("khz"))
        ratePart = oldStem.substring (underscore + 1);
    else
        ratePart = rateLabel (clip.sampleRate);

    auto stem = clipFileStem (clip.name);
    if (ratePart.isNotEmpty())
        stem << "_" << ratePart;

    // A name taken meanwhile is never replaced: the next "_N" is tried.
    auto target = folder.getChildFile (stem + extension);
    for (int n = 2; n < 100000; ++n)
    {
        if (target == current)
            return true;
        // This test just skips names known to be taken. The rename itself decides, and a name that
        // appears in between leads to the next number, while a real failure ends the search.
        if (! target.exists())
        {
            const auto result = FileReplace::renameWithoutReplacing (current, target);
            if (result == FileReplace::RenameResult::renamed)
            {
                clip.savedFile = target.getFullPathName();
                unstoredRenames.push_back ({ clip.id, current.getFullPathName(), clip.savedFile });
                return true;
            }
            if (result == FileReplace::RenameResult::failed)
                break;
        }
        target = folder.getChildFile (stem + "_" + juce::String (n) + extension);
    }
    error = "Could not rename the saved file";
    return false;
}

void MainComponent::settleSavedFileRenames (bool stored)
{
    auto renames = std::move (unstoredRenames);
    unstoredRenames.clear();
    if (stored)
        return;
    // The list still names the old files: they get their names back, the
    // latest rename first.
    for (auto rename = renames.rbegin(); rename != renames.rend(); ++rename)
    {
        // After a to b and then b to c, going backwards frees b before a is restored.
        const juce::File renamed (rename->to), original (rename->from);
        const int row = clipIndexById (rename->clipId);
        if (FileReplace::renameWithoutReplacing (renamed, original) != FileReplace::RenameResult::renamed)
        {
            // The clip keeps the new path here, since that is where its file still lies.
            writeLogLine ("ERROR", "Could not give " + renamed.getFullPathName() + " its old name back");
            continue;
        }
        if (row >= 0 && clips[(size_t) row].savedFile == rename->to)
            clips[(size_t) row].savedFile = rename->from;
    }
}
