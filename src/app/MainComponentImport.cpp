// Sound import and the tempo and key readings of clips: the quick reading
// on the message thread, the thorough one on the analysis pool, and the
// batch that sums readings up in one note.

#include "app/MainComponent.h"
#include "base/BackgroundWork.h"
#include "browser/PageCaptureHelpers.h"
#include "clips/AnalysisTexts.h"
#include "browser/VideoImport.h"
#include "clips/ClipList.h"
#include "clips/MainHelpersAnalysis.h"
#include "clips/MetadataLines.h"
#include "export/TagReader.h"
#include "audio/AudioFileHelpers.h"
#include "audio/Mp3Gapless.h"
#include "audio/Mp3Frames.h"
#include "ui/FileDialog.h"

namespace
{
    // Counted in samples, so the time allowed depends on the rate: 60 minutes at 48 kHz, 30 at 96
    // kHz.
    constexpr juce::int64 maxImportSamples = 172800000;
    // Readings finishing within this time of the first unsaved one share a
    // save of the clip list; a crash loses at most this much of them.
    constexpr int analysisSaveDelayMs = 1000;

    // Why a file longer than the import's cap is refused: the cap in time
    // at the file's rate ("one hour" at 48 kHz).
    juce::String longerThanLimitText (juce::int64 cap, double rate)
    {
        // Rounded down to whole minutes: at 44.1 kHz the cap is 65.3 minutes and the text says 65.
        // The small addition keeps a cap of exactly 60 from coming out as 59.
        const auto minutes = (juce::int64) std::floor ((double) cap / rate / 60.0 + 1e-9);
        if (minutes == 60)
            return "is longer than the one-hour limit";
        return "is longer than the limit of " + juce::String (minutes) + " minutes at " + rateLabel (rate);
    }

    // The refused files named with their reasons, the first three of them.
    juce::String refusalsText (const juce::StringArray& refused)
    {
        // With five refusals, three are given in full and the text ends with "2 more files could
        // not be read."
        constexpr int named = 3;
        if (refused.size() <= named)
            return refused.joinIntoString (" ");
        juce::StringArray first (refused);
        first.removeRange (named, refused.size() - named);
        const int more = refused.size() - named;
        return first.joinIntoString (" ") + " " + juce::String (more) + (more == 1 ? " more file" : " more files")
               + " could not be read.";
    }

    // The part of the clip that is read, as start and end with the end left out. A negative
    // cropEnd means up to the end. Where there is sound, at least one sample remains: with 100
    // samples, a start of 120 and an end of 50 become 99 and 100. An empty clip gives 0 and 0. The
    // later check for a changed region relies on the same limits.
    std::pair<int, int> regionOf (const Clip& clip)
    {
        const int length = clip.numSamples();
        const int start = juce::jlimit (0, std::max (0, length - 1), clip.cropStart);
        const int end = clip.cropEnd < 0 ? length : juce::jlimit (std::min (start + 1, length), length, clip.cropEnd);
        return { start, end };
    }
}

//==============================================================================
void MainComponent::importAudio()
{
    // The three choosers exclude one another, so a second dialog is not opened over the first.
    if (importChooserOpen || folderChooserOpen || workChooserOpen)
        return;
    // Set before the dialog is launched and lowered in its callback. If the flag stayed set, no
    // import dialog could be opened again.
    importChooserOpen = true;
    FileDialog::Request request;
    request.title = "Import sounds";
    request.purpose = "import";
    request.kind = FileDialog::Kind::openFiles;
    request.patterns = "*.wav;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.opus;*.m4a;*.aac;*.weba;*.mka;*.mp4;*.m4v;*.mov;*.webm;*.mkv;*.avi;*.wmv;*.flv;*.mpg;*.mpeg;*.ts;*.3gp";
    request.fallbacks.add (saveFolder);
    // Held in a member because launch returns before the user has chosen, and the dialog has to
    // live until then.
    importChooser = std::make_unique<FileDialog> (request, this);
    juce::Component::SafePointer<MainComponent> safe (this);
    importChooser->launch ([safe] (const juce::Array<juce::File>& chosen)
                                {
                                    if (safe == nullptr)
                                        return;
                                    safe->importChooserOpen = false;
                                    juce::Array<juce::File> sounds, videos;
                                    for (const auto& f : chosen)
                                        (isVideoFile (f) ? videos : sounds).add (f);
                                    safe->importTogether (sounds, videos, {});
                                });
}

// The files are taken as sounds without being sorted. Only the chooser above separates videos.
void MainComponent::importFiles (const juce::Array<juce::File>& files)
{
    importTogether (files, {}, {});
}

void MainComponent::importTogether (const juce::Array<juce::File>& sounds, const juce::Array<juce::File>& videos,
                                    const juce::StringArray& refused)
{
    // An empty choice ends here without a word. A list of nothing but refusals goes on, so that
    // their reasons are shown.
    if (sounds.isEmpty() && videos.isEmpty() && refused.isEmpty())
        return;
    // Shared, so that the video jobs can go on filling it in after this function has returned.
    auto tally = std::make_shared<ImportTally>();
    tally->files = sounds.size() + videos.size() + refused.size();
    tally->refused = refused;
    // The videos are read in jobs while the sounds are read here.
    importVideoSounds (videos, tally);
    importSounds (sounds, *tally);
    // While videos are still being read no note is written here, because it would leave them out
    // of the sums.
    if (tally->videosReading == 0)
        reportImport (*tally);
}

void MainComponent::reportImport (const ImportTally& tally)
{
    // A lone video says what became of it.
    if (tally.files == 1 && tally.videoText.isNotEmpty())
    {
        setStatus (tally.videoText);
        return;
    }
    // The parts are joined in the order added, already listed, refused. Two new sounds, one known
    // and one refused give "Imported 2 sounds. 1 was already in the list. notes.txt is not a sound
    // file."
    juce::String text;
    if (tally.added > 0)
    {
        text = tally.added == 1 ? juce::String ("Imported 1 sound") : "Imported " + juce::String (tally.added) + " sounds";
        if (tally.listed > 0)
            text << (tally.listed == 1 ? ". 1 was already in the list" : ". " + juce::String (tally.listed) + " were already in the list");
    }
    else if (tally.listed > 0)
    {
        text = tally.listed == 1 ? "That sound is already in the list" : "Those sounds are already in the list";
    }
    if (text.isEmpty())
        text = tally.refused.isEmpty() ? juce::String ("Nothing to import") : refusalsText (tally.refused);
    else if (! tally.refused.isEmpty())
        text << ". " << refusalsText (tally.refused);
    setStatus (text);
}

void MainComponent::importSounds (const juce::Array<juce::File>& files, ImportTally& tally)
{
    if (files.isEmpty())
        return;
    // remembered is the row of the first file that was imported or already listed. It is selected
    // at the end, so importing a known sound leads the user to it.
    int imported = 0, listed = 0, remembered = -1;
    auto& refused = tally.refused;   // one sentence for each file not imported: its name and why
    for (const auto& file : files)
    {
        const auto refuse = [&] (const juce::String& why) { refused.add (file.getFileName() + " " + why + "."); };
        // Folders, FIFOs and devices are never opened: a FIFO would block here.
        if (! MainHelpers::isRegularFile (file))
        {
            refuse (! file.exists() ? "was not found" : file.isDirectory() ? "is a folder" : "is not a regular file");
            continue;
        }
        // The id comes from the full path, so a file already in the list is recognised without
        // being opened. The contents play no part: a changed file at the same path is still taken
        // as listed, and a copy elsewhere is a new sound.
        const auto id = "import-" + ClipRules::stringHashText (file.getFullPathName());
        if (const int row = clipIndexById (id); row >= 0)
        {
            ++listed;
            if (remembered < 0)
                remembered = row;
            continue;
        }
        // Tested before a reader is made, so that an empty file gets its own reason and not "is
        // not a sound file".
        if (file.getSize() == 0)
        {
            refuse ("is empty");
            continue;
        }
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
        // Written as "not greater than zero" so that a rate that is not a number is refused as
        // well. The rate divides further down.
        if (reader == nullptr || ! (reader->sampleRate > 0))
        {
            refuse ("is not a sound file");
            continue;
        }
        const bool mp3 = reader->getFormatName().containsIgnoreCase ("mp3");
        const int frame = mp3 ? MainHelpers::fileMp3FrameSamples (file) : 1152;
        const auto length = MainHelpers::readableLength (*reader, frame);
        // Checked before any samples are read, so a file over the cap costs no memory for its
        // sound.
        if (length > maxImportSamples)
        {
            refuse (longerThanLimitText (maxImportSamples, reader->sampleRate));
            continue;
        }
        MainHelpers::SharedAudio buffer;
        // Set only on the path that is not MP3. A failed MP3 is therefore told as holding no sound
        // or as unreadable.
        bool outOfMemory = false;
        if (mp3)
        {
            // The gapless header sits in the first frame, after a tag of any size.
            const auto head = MainHelpers::fileMp3Head (file);
            buffer = MainHelpers::readMp3WithoutGaps (*reader, frame, maxImportSamples, head.getData(), head.getSize());
        }
        else
        {
            buffer = MainHelpers::readAllSamples (*reader, 1152, maxImportSamples, &outOfMemory);
        }
        if (buffer == nullptr || buffer->getNumSamples() < 1)
        {
            refuse (outOfMemory ? "does not fit in the memory left" : length < 1 ? "holds no sound" : "could not be read");
            continue;
        }
        // A lossy file has no bit depth of its own: its decoder's format is not one.
        const bool lossy = MainHelpers::isLossyFormat (reader->getFormatName());
        Clip clip;
        clip.id = id;
        clip.name = file.getFileNameWithoutExtension().replaceCharacter ('_', ' ');
        if (clip.name.isEmpty())
            clip.name = "clip";
        clip.status = "ready";
        clip.sampleRate = reader->sampleRate;
        clip.bitDepth = lossy ? 0 : (int) reader->bitsPerSample;
        clip.bitFloat = ! lossy && reader->usesFloatingPointData;
        clip.channels = buffer->getNumChannels();
        // Taken from the samples actually read and not from the length the reader announced.
        clip.seconds = buffer->getNumSamples() / reader->sampleRate;
        // An MP3's bit rate is its frames', not the file's: a cover picture is no sound.
        const auto frames = mp3 ? MainHelpers::fileMp3Frames (file) : MainHelpers::Mp3Frames();
        // Bytes and seconds have to come from the same source. If the frames give no time, both
        // fall back together, to the whole file's size and the clip's length.
        clip.quality = MainHelpers::qualityText (reader->getFormatName(), frames.seconds > 0 ? frames.bytes : file.getSize(),
                                                 clip.bitDepth, clip.bitFloat, file.getFileName(),
                                                 frames.seconds > 0 ? frames.seconds : clip.seconds, reader->sampleRate);
        clip.kind = ClipRules::automaticKind (false, clip.seconds);
        clip.audio = buffer;
        // The whole sound is selected. This has to stand before quickAnalyzeClip, which reads
        // tempo and key from this region.
        clip.cropStart = 0;
        clip.cropEnd = buffer->getNumSamples();
        clip.description = clip.name;
        clip.fileTags = readTagsFromFile (file, &reader->metadataValues, clip.name);
        // This may queue the thorough reading before the clip is in the list. That works because
        // its answer is posted to this same thread: it cannot run until the import returns, and by
        // then the id can be found.
        quickAnalyzeClip (clip);
        insertClip ((int) clips.size(), std::move (clip));
        // The clip was appended, so its row is the last one. The local clip has been moved from
        // and must not be used here.
        if (remembered < 0)
            remembered = (int) clips.size() - 1;
        ++imported;
    }

    // Added to the tally and not assigned, because the videos of the same import count into it
    // too.
    tally.added += imported;
    tally.listed += listed;
    // The views are refreshed and the list is saved once for the whole batch. Files that were
    // already listed change the selection but need no save.
    if (imported > 0 || listed > 0)
    {
        refreshClipViews();
        if (remembered >= 0)
        {
            selectClipRow (remembered);
            revealClipRow (remembered);
        }
        if (imported > 0)
            saveClipList();
    }
}

//==============================================================================
void MainComponent::quickAnalyzeClip (Clip& clip)
{
    // Marks the values as provisional until the thorough reading has been applied.
    clip.analysisDetailed = false;
    if (clip.hasAudio())
    {
        const auto [start, end] = regionOf (clip);
        // A tempo or key marked as edited is kept; a reading replaces just the unmarked ones.
        if (! clip.bpmEdited)
            clip.bpm = MainHelpers::estimateTempo (*clip.audio, start, end, clip.sampleRate, 20.0);
        if (! clip.keyEdited)
            clip.key = MainHelpers::estimateKey (*clip.audio, start, end, 96, clip.sampleRate, 440.0);
        MainHelpers::writeClipInfoLines (clip);
        // With both values marked as edited a thorough reading could change nothing, so none is
        // queued. Batch 0 means that no note is written about it.
        if (! clip.bpmEdited || ! clip.keyEdited)
            queueDetailedAnalysis (clip, 0);
        return;
    }
    // Without sound there is nothing to read. Raising the generation makes a reading that is still
    // on its way out of date, so it cannot fill the cleared values again.
    ++clip.analysisGeneration;
    if (! clip.bpmEdited)
        clip.bpm = 0;
    if (! clip.keyEdited)
        clip.key = {};
    MainHelpers::writeClipInfoLines (clip);
}

// Reads the clip thoroughly on the pool and applies the result on the message thread. Whatever
// becomes of the reading, a batch other than 0 is told while the component is alive, since it
// waits for as many answers as it has clips.
void MainComponent::queueDetailedAnalysis (Clip& clip, unsigned int batch)
{
    if (! clip.hasAudio())
    {
        ++clip.analysisGeneration;
        clip.analysisDetailed = false;
        if (batch != 0)
            noteAnalysisResult (batch, false, clip.name, clip.key, {}, clip.bpm, 0);
        return;
    }
    // The newest request wins: an earlier reading of the same clip finds a different number and is
    // discarded.
    const int generation = ++clip.analysisGeneration;
    const auto [start, end] = regionOf (clip);
    // Raised and lowered on the message thread, so a plain counter is enough. It tells
    // noteAnalysisSaveNeeded whether more results are coming.
    ++analysisReadingsOut;
    juce::WeakReference<MainComponent> weak (this);
    // The job holds the shared sound and the id, not the clip, because the list may move its clips
    // or lose them meanwhile. start and end are captured by name and value since structured
    // bindings could not be captured directly before C++20.
    analysisPool.addJob (new BackgroundWork::FnJob ([weak, audio = clip.audio, id = clip.id, generation, rate = clip.sampleRate,
                                                  start = start, end = end, batch]
    {
        const double tempo = MainHelpers::estimateTempo (*audio, start, end, rate, 60.0);
        const auto key = MainHelpers::estimateKey (*audio, start, end, 400, rate, 440.0);
        juce::MessageManager::callAsync ([weak, audio, id, generation, start, end, batch, tempo, key]
        {
            auto* owner = weak.get();
            if (owner == nullptr || ! owner->alive)
                return;
            // Lowered before the early returns below, so that readings of removed or changed clips
            // are counted as finished too.
            --owner->analysisReadingsOut;
            const int row = owner->clipIndexById (id);
            if (row < 0)
            {
                if (batch != 0)
                    owner->noteAnalysisResult (batch, false, {}, {}, key, 0, tempo);
                return;
            }
            auto& clip = owner->clips[(size_t) row];
            const auto region = regionOf (clip);
            // The result is valid only for the sound and the region it was read from. If the crop
            // went from 0-1000 to 200-1000 meanwhile, the start no longer matches and the values
            // are not applied.
            if (clip.analysisGeneration != generation || clip.audio != audio || region.first != start || region.second != end)
            {
                if (batch != 0)
                    owner->noteAnalysisResult (batch, false, {}, {}, key, 0, tempo);
                return;
            }
            // Kept before they are overwritten, because the batch's note compares old with new.
            const auto oldKey = clip.key;
            const double oldTempo = clip.bpm;
            if (! clip.bpmEdited)
                clip.bpm = tempo;
            if (! clip.keyEdited)
                clip.key = key;
            clip.analysisDetailed = true;
            MainHelpers::writeClipInfoLines (clip);
            // Copied so that the note below does not depend on the reference into the list after
            // the views have been refreshed.
            const auto name = clip.name;
            owner->refreshClipViews();
            owner->noteAnalysisSaveNeeded();
            if (batch != 0)
                owner->noteAnalysisResult (batch, true, name, oldKey, key, oldTempo, tempo);
        });
    }), true);
}

// Bundles the saves of many readings. If three are out and finish after 0, 300 and 600 ms, the
// first starts the timer, the second finds it running, and the third brings the count to zero and
// saves at once.
void MainComponent::noteAnalysisSaveNeeded()
{
    // A timer runs from the first result not saved yet.
    const bool timerRunning = analysisSavePending;
    analysisSavePending = true;
    if (analysisReadingsOut <= 0)
    {
        flushAnalysisSave();
        return;
    }
    if (timerRunning)
        return;
    // The timer acts only if this number is still current. A save made in the meantime raises it,
    // and the old timer then does nothing.
    const int generation = ++analysisSaveGeneration;
    juce::WeakReference<MainComponent> weak (this);
    juce::Timer::callAfterDelay (analysisSaveDelayMs, [weak, generation]
    {
        auto* main = weak.get();
        if (main != nullptr && main->alive && ! main->shuttingDown && main->analysisSaveGeneration == generation)
            main->flushAnalysisSave();
    });
}

// Saves now if a result is waiting; otherwise it writes nothing. Clearing the mark lets the next
// result start a new timer.
void MainComponent::flushAnalysisSave()
{
    ++analysisSaveGeneration;   // a waiting timer has nothing left to do
    if (! analysisSavePending)
        return;
    analysisSavePending = false;
    saveClipList();
}

// Reads the chosen clips anew as one batch. Ids without a clip or without sound are passed over.
void MainComponent::analyzeClips (const juce::StringArray& ids)
{
    std::vector<juce::String> chosen;
    for (const auto& id : ids)
        if (const int row = clipIndexById (id); row >= 0 && clips[(size_t) row].hasAudio())
        {
            auto& clip = clips[(size_t) row];
            // Asking for an analysis gives up the protection of edited values, so the reading may
            // replace both.
            clip.bpmEdited = false;
            clip.keyEdited = false;
            chosen.push_back (id);
        }
    if (chosen.empty())
    {
        setStatus ("Nothing to analyze");
        return;
    }
    auto& b = analysisBatch;
    // On overflow the number goes back to 1 and not to 0, because 0 stands for a reading without a
    // batch.
    b.number = b.number == 0xffffffffu ? 1u : b.number + 1;
    // Set before the readings are queued, since queueDetailedAnalysis may report a result straight
    // away. A batch still running is replaced, and its late answers fail the number test in
    // noteAnalysisResult.
    b.left = b.total = (int) chosen.size();
    b.applied = 0;
    b.results.clear();
    b.note = {};
    // Raised when the note is cleared and again when it is written, so even a note with the same
    // text can be told from the one before.
    ++b.noteCounter;
    const auto first = clips[(size_t) clipIndexById (chosen.front())].name;
    setStatus (chosen.size() == 1 ? "Analyzing " + first : "Analyzing " + juce::String ((int) chosen.size()) + " clips");
    const auto number = b.number;
    for (const auto& id : chosen)
        if (const int row = clipIndexById (id); row >= 0)
            queueDetailedAnalysis (clips[(size_t) row], number);
    updateWorkBar();
}

// Collects one answer of the current batch. The note is written when the last one is in; until
// then only the work bar is updated.
void MainComponent::noteAnalysisResult (unsigned int batch, bool applied, const juce::String& name,
                                        const juce::String& oldKey, const juce::String& newKey, double oldTempo,
                                        double newTempo)
{
    auto& b = analysisBatch;
    // Answers of an earlier batch, and those beyond the number expected, are ignored.
    if (batch == 0 || batch != b.number || b.left <= 0)
        return;
    --b.left;
    if (applied)
        ++b.applied;
    b.results.push_back ({ name, oldKey, newKey, oldTempo, newTempo, applied });
    if (b.left > 0)
    {
        updateWorkBar();
        return;
    }
    juce::StringArray lines;
    int changed = 0;
    for (const auto& r : b.results)
    {
        if (! r.applied)
        {
            // Clips removed from the list are counted here as well as those that were changed.
            ++changed;
            continue;
        }
        const auto line = describeAnalysis (r.oldKey, r.newKey, r.oldTempo, r.newTempo);
        // A lone clip needs no name. With several, each line begins with the clip it speaks of.
        lines.add (b.results.size() == 1 ? line : r.name + ": " + line);
    }
    // If no reading could be applied, this sentence stands alone. With two applied and one not,
    // the two lines are followed by ". 1 clip changed before the reading finished".
    juce::String note = lines.isEmpty() ? juce::String ("The clip changed before the reading finished") : lines.joinIntoString (" · ");
    if (! lines.isEmpty() && changed > 0)
        note << (changed == 1 ? ". 1 clip changed before the reading finished"
                              : ". " + juce::String (changed) + " clips changed before the reading finished");
    b.note = note;
    ++b.noteCounter;
    updateWorkBar();
}

// Puts a reading into words, always naming both key and tempo. An empty key or tempo text means
// that none was found.
juce::String MainComponent::describeAnalysis (const juce::String& oldKey, const juce::String& newKey, double oldTempo,
                                              double newTempo)
{
    // Tempos are compared as they are displayed, so two values that print alike count as unchanged
    // and no change is announced that the user could not see.
    const auto oldT = MainHelpers::tempoText (oldTempo), newT = MainHelpers::tempoText (newTempo);
    // "Changed" needs a value on both sides. A value that appeared or vanished is caught by the
    // two one-sided tests below.
    const bool keyChanged = oldKey.isNotEmpty() && newKey.isNotEmpty() && oldKey != newKey;
    const bool tempoChanged = oldT.isNotEmpty() && newT.isNotEmpty() && oldT != newT;
    const bool keyOneSide = oldKey.isEmpty() != newKey.isEmpty();
    const bool tempoOneSide = oldT.isEmpty() != newT.isEmpty();
    if (keyChanged || tempoChanged || keyOneSide || tempoOneSide)
    {
        // One difference is enough to come here, so the other half may well be unchanged and then
        // says "stayed" or "No ... found".
        juce::String keyPart, tempoPart;
        if (oldKey.isEmpty() && newKey.isNotEmpty())
            keyPart = "New key " + newKey;
        else if (keyChanged)
        {
            keyPart = "Key changed from " + oldKey + " to " + newKey;
            if (const auto relation = MainHelpers::keyRelation (oldKey, newKey); relation.isNotEmpty())
                keyPart << ", " << relation;
        }
        else if (newKey.isEmpty() && oldKey.isNotEmpty())
            keyPart = "No key found. Cleared " + oldKey;
        else if (newKey.isEmpty())
            keyPart = "No key found";
        else
            keyPart = "Key stayed " + newKey;

        if (oldT.isEmpty() && newT.isNotEmpty())
            tempoPart = "New tempo " + newT + " BPM";
        else if (tempoChanged)
        {
            tempoPart = "Tempo changed from " + oldT + " to " + newT + " BPM";
            // The earlier tempo divides here, so it has to be above zero.
            if (oldTempo > 0)
            {
                const double ratio = newTempo / oldTempo;
                // Tempo readings often differ by a factor of two, so that case is pointed out.
                // From 70 to 141 the ratio is 2.014 and counts as double; from 70 to 143 it is
                // 2.043 and does not.
                if (std::abs (ratio - 2.0) <= 0.03)
                    tempoPart << ", double the earlier tempo";
                else if (std::abs (ratio - 0.5) <= 0.03)
                    tempoPart << ", half the earlier tempo";
            }
        }
        else if (newT.isEmpty() && oldT.isNotEmpty())
            tempoPart = "No tempo found. Cleared " + oldT + " BPM";
        else if (newT.isNotEmpty())
            tempoPart = "Tempo stayed " + newT + " BPM";
        else
            tempoPart = "No tempo found";
        return keyPart + ". " + tempoPart;
    }
    // From here on old and new agree, or both are missing, so looking at the new values is enough.
    if (newKey.isNotEmpty() && newT.isNotEmpty())
        return newKey + " at " + newT + " BPM. Nothing new";
    if (newKey.isNotEmpty())
        return "Key stayed " + newKey + ". No tempo found";
    if (newT.isNotEmpty())
        return newT + " BPM. No key found";
    return "No tempo or key found";
}
