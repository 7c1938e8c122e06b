// The main component's work files: Open, Save and Save As, the debounced
// autosave, the crash restore offer and the start-up and shutdown duties.
// The archive itself is WorkFile's; every job runs on savePool.

#include "app/MainComponent.h"
#include "ui/MainWidgets.h"
#include "base/SettingsStore.h"
#include "base/SessionBatch.h"
#include "base/DataFolders.h"
#include "base/BackgroundWork.h"
#include "base/Folders.h"
#include "base/Log.h"
#include "base/DataFolderUse.h"
#include "base/StartNotices.h"
#include "desktop/DesktopWindows.h"
#include "clips/ClipList.h"
#include "clips/WorkFile.h"
#include "ui/DrawingHelpers.h"
#include "ui/FileDialog.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace
{
    constexpr int autosaveDelayMs = 2000;

    // A "work" job that hands its function a way to ask whether it should stop.
    // The stop request of the pool job running on this thread.
    std::function<bool()> currentJobStop()
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        return [job] { return job != nullptr && job->shouldExit(); };
    }

    juce::File defaultAutosaveFile()
    {
        return DataFolders::sessionMarkerFile().getSiblingFile ("Autosave.ovx");
    }

    juce::File dataAutosaveFile()
    {
        return DataFolders::dataFolder().getChildFile ("Autosave.ovx");
    }

    // The autosave files are the program's own: the list is never tied to
    // one, so neither a Save nor a later start writes the user's work there.
    bool isInternalAutosave (const juce::File& file)
    {
        return file == defaultAutosaveFile() || file == dataAutosaveFile();
    }

    juce::File defaultWorkFolder()
    {
        if (isPortableInstall())
        {
            auto saves = appFolderChild ("Saves");
            saves.createDirectory();
            return saves;
        }
        return DataFolders::clipsFolder();
    }

    // The stored "workFile" names the work file the list is tied to, and
    // nothing once it is tied to none: the next start ties the list to what
    // is stored.
    void storeWorkFileSetting (const juce::File& file)
    {
        const auto path = file.getFullPathName().trim();
        if (path != SettingsStore::sessionString ("workFile"))
            SettingsStore::setSessionString ("workFile", path);
    }

    constexpr const char* stillWriting = "Still writing the work file";

    // A work-file write: the one kind of job on savePool that a close never
    // stops (it runs to its end).
    struct WorkWriteJob final : BackgroundWork::FnJob
    {
        using FnJob::FnJob;
    };

    // A work-file read: when it goes without having run (taken off the pool
    // before its turn), `ifDropped` runs instead, on the thread that dropped
    // it, so that nothing is left waiting for its result.
    struct WorkReadJob final : BackgroundWork::FnJob
    {
        WorkReadJob (std::function<void()> read, std::function<void()> ifDropped)
            : FnJob ([this, read = std::move (read)] { ran = true; read(); }), dropped (std::move (ifDropped)) {}
        ~WorkReadJob() override
        {
            if (! ran.load())
                dropped();
        }
        std::function<void()> dropped;
        std::atomic<bool> ran { false };
    };

    struct AnyJobButAWorkWrite final : juce::ThreadPool::JobSelector
    {
        bool isJobSuitable (juce::ThreadPoolJob* job) override { return dynamic_cast<WorkWriteJob*> (job) == nullptr; }
    };

    juce::String ellipsis (const juce::String& text) { return text + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")); }
}

void MainComponent::launchNativeChooser (const ChooserRequest& request, std::function<void (const juce::File&)> done)
{
    FileDialog::Request r;
    r.title = request.title;
    r.purpose = request.purpose;
    r.kind = request.folder ? FileDialog::Kind::chooseFolder
           : request.save   ? FileDialog::Kind::saveFile
                            : FileDialog::Kind::openFile;
    r.patterns = request.pattern;
    // The start names a folder, or a file whose folder is meant (and whose
    // name a save chooser offers).
    if (request.save)
        r.fileName = request.start.getFileName();
    if (request.start != juce::File())
        r.fallbacks.add (request.start.isDirectory() || request.folder ? request.start : request.start.getParentDirectory());
    activeChooser = std::make_unique<FileDialog> (r, this);
    activeChooser->launch ([done] (const juce::Array<juce::File>& files) { done (files.isEmpty() ? juce::File() : files[0]); });
}

//==============================================================================
void MainComponent::openWork()
{
    if (folderChooserOpen || importChooserOpen || workChooserOpen)
        return;
    if (workBusy)
    {
        setStatus (stillWriting);
        return;
    }
    const auto start = currentWorkFile.existsAsFile() ? currentWorkFile : defaultWorkFolder();
    workChooserOpen = true;
    juce::Component::SafePointer<MainComponent> safe (this);
    showChooser ({ "Open work", start, "*.ovx", false, false, "work" }, [safe] (const juce::File& file)
    {
        if (safe == nullptr)
            return;
        safe->workChooserOpen = false;
        if (file == juce::File())
            return;
        if (safe->clips.empty())
        {
            safe->readWorkFile (file);
            return;
        }
        safe->askOkCancel ("Open work",
                           "Opening this replaces the clips in the list. Save the current work first if you want a copy of it.",
                           "Open", "Cancel", [safe, file] (bool ok)
                           {
                               if (ok && safe != nullptr)
                                   safe->readWorkFile (file);
                           });
    });
}

void MainComponent::saveWork()
{
    if (currentWorkFile == juce::File())
    {
        saveWorkAs();
        return;
    }
    if (workBusy)
    {
        workSaveAgain = true;
        setStatus (stillWriting);
        return;
    }
    writeWorkFile (currentWorkFile, true);
}

void MainComponent::saveWorkAs()
{
    if (folderChooserOpen || importChooserOpen || workChooserOpen)
        return;
    if (workBusy)
    {
        setStatus (stillWriting);
        return;
    }
    const auto start = currentWorkFile.getFileName().isNotEmpty() ? currentWorkFile
                                                                  : defaultWorkFolder().getChildFile ("Orvex.ovx");
    workChooserOpen = true;
    juce::Component::SafePointer<MainComponent> safe (this);
    showChooser ({ "Save work", start, "*.ovx", true, false, "work" }, [safe] (const juce::File& file)
    {
        if (safe == nullptr)
            return;
        safe->workChooserOpen = false;
        if (file != juce::File())
            safe->saveWorkAsChosen (file);
    });
}

void MainComponent::saveWorkAsChosen (const juce::File& chosen)
{
    const auto target = WorkFile::withWorkExtension (chosen);
    // The chooser only warned about the name as typed.
    if (target != chosen && target.exists())
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        askOkCancel ("Save work", target.getFileName() + " already exists. Replace it?", "Replace", "Cancel",
                     [safe, target] (bool ok)
                     {
                         if (ok && safe != nullptr)
                             safe->writeWorkFile (target, true);
                     });
        return;
    }
    writeWorkFile (target, true);
}

//==============================================================================
void MainComponent::writeWorkFile (const juce::File& target, bool userVisible)
{
    if (workBusy)
    {
        if (userVisible)
        {
            workSaveAgain = true;
            setStatus (stillWriting);
        }
        else
            scheduleWorkAutosave();
        return;
    }
    if (target.getFileName().isEmpty() || target.isDirectory())
    {
        setStatus ("Choose a .ovx file");
        return;
    }
    const auto folder = target.getParentDirectory();
    const auto made = folder.createDirectory();
    if (made.failed() || ! folder.isDirectory())
    {
        setStatus ("Could not use that folder" + (made.getErrorMessage().isNotEmpty() ? ": " + made.getErrorMessage() : juce::String()));
        return;
    }

    listSaveForWork = true;
    bool listWritten = false;
    const bool listSaved = saveClipList (&listWritten);
    listSaveForWork = false;
    workAutosavePending = false;

    // The autosave holds the clip list as it was just stored: another copy
    // running on the same data folder shares both files, and the list save
    // has merged in what that copy stored. The user's own work files hold
    // this copy's clips.
    std::vector<ClipListFile::StoredEntry> stored;
    const bool fromList = ! userVisible && target == workAutosaveTarget() && listWritten
                       && ClipListFile::storedEntries (stored);
    auto prepared = fromList ? WorkFile::prepare (stored) : WorkFile::prepare (clips);
    if (prepared.withAudio > 0 && prepared.entries.empty())
    {
        setStatus ("Could not store the clips in the work file");
        workAutosavePending = true;
        return;
    }

    // The job reads its own links to the WAVs, so a clip removed or
    // re-recorded meanwhile cannot tear an entry.
    auto snapshot = WorkFile::snapshotEntries (prepared.entries, DataFolders::dataFolder());

    workBusy = true;
    juce::String remembered;
    if (! shuttingDown)
    {
        if (userVisible)
            setStatus ("Saving " + target.getFileName());
        else if (startNotice.isEmpty() || getLastStatusText() != startNotice)
        {
            // A routine autosave says so, then puts back what the line
            // showed; a start notice holding the line keeps it.
            remembered = getLastStatusText();
            setStatus ("Saving work");
            workAutosaveStatusShown = true;
        }
    }

    juce::WeakReference<MainComponent> weak (this);
    const int notReady = prepared.notReady;
    auto outcome = std::make_shared<std::atomic<int>> (workWriteRunning);
    workWriteOutcome = outcome;
    workJobSaying = ellipsis (userVisible ? "Saving " + target.getFileName() : juce::String ("Saving work"));
    auto watch = std::make_shared<WorkWriteWatch>();
    watch->fileName = target.getFileName();
    workWriteWatch = watch;
    savePool->addJob (new WorkWriteJob ([weak, entries = std::move (prepared.entries), json = std::move (prepared.json), target,
                                              notReady, listSaved, userVisible, remembered, snapshot, outcome, watch]
    {
        // The archive asks between blocks whether to stop: each ask is a
        // block written.
        const auto error = WorkFile::writeArchiveFile (target, json, entries, [stop = currentJobStop(), watch]
        {
            ++watch->blocks;
            return stop() || watch->leftBehind.load();
        });
        outcome->store (error.isEmpty() ? workWriteDone : workWriteFailed);
        if (snapshot != juce::File())
            snapshot.deleteRecursively();
        juce::MessageManager::callAsync ([weak, target, error, notReady, listSaved, userVisible, remembered, watch]
        {
            auto* main = weak.get();
            // A write the close went on without has no say any more.
            if (main == nullptr || ! main->alive || watch->leftBehind.load())
                return;
            if (main->workWriteWatch == watch)
            {
                main->workWriteWatch.reset();
                main->stalledWriteQuestion.reset();   // written after all
            }
            main->workWriteFinished (target, error, notReady, listSaved, userVisible, remembered);
            // A close waiting for this write goes on (to the autosave, or quits).
            if (main->closeBegun)
                main->continueClose();
        });
    }), true);
}

void MainComponent::workWriteFinished (const juce::File& target, const juce::String& error, int notReady, bool listSaved,
                                       bool userVisible, const juce::String& remembered)
{
    workBusy = false;
    if (error.isNotEmpty())
    {
        workSaveAgain = false;
        workAutosavePending = true;
        // The close's own autosave failing is said once, by the teardown.
        if (userVisible || ! closeBegun)
            setStatus (error);
        return;
    }
    const bool savedWork = userVisible || target == currentWorkFile;
    if (savedWork)
    {
        currentWorkFile = target;
        storeWorkFileSetting (target);
        for (const auto& autosave : { defaultAutosaveFile(), dataAutosaveFile() })
            if (autosave != target && autosave.existsAsFile())
                autosave.deleteFile();
        if (! workAutosavePending)
            setWorkUnsaved (false);
        showWorkInTitle();
    }
    // A Save asked for while an autosave wrote is done now, unless
    // that autosave wrote the work file itself.
    const bool saveAgain = ! userVisible && workSaveAgain;
    workSaveAgain = false;
    if (saveAgain && ! savedWork)
    {
        saveWork();
        return;
    }
    const bool report = userVisible || saveAgain;
    if (! report && (workAutosaveStatusShown || getLastStatusText() == stillWriting))
        showLoggedStatus (remembered);   // shown (and logged) before the autosave

    if (workAutosavePending)
    {
        if (report)
            writeWorkFile (target, true);
        else
            scheduleWorkAutosave();
        return;
    }
    if (report)
        setStatus (WorkFile::saveReport (target, notReady, listSaved));
}

void MainComponent::readWorkFile (const juce::File& file)
{
    readWorkFile (file, { file, false });
}

void MainComponent::readWorkFile (const juce::File& file, WorkTie tie)
{
    if (workBusy)
    {
        setStatus (stillWriting);
        return;
    }
    if (! file.existsAsFile())
    {
        setStatus ("Could not open " + file.getFileName());
        return;
    }
    workBusy = true;
    workJobSaying = {};
    setStatus ("Opening " + file.getFileName());

    juce::WeakReference<MainComponent> weak (this);
    const auto folder = saveFolder;
    const auto finish = [weak, file, tie] (std::shared_ptr<WorkFile::LoadedWork> loaded)
    {
        juce::MessageManager::callAsync ([weak, file, loaded, tie]
        {
            auto* main = weak.get();
            if (main == nullptr || ! main->alive)
                return;
            main->workBusy = false;
            // A close stopped the read, or dropped it before its turn: the
            // list stays as it is.
            if (main->closeBegun)
            {
                main->continueClose();
                return;
            }
            if (loaded->ok)
                main->applyLoadedWork (file, std::move (loaded->clips), loaded->failed, tie);
            else
                main->setStatus (loaded->error.isNotEmpty() ? loaded->error : WorkFile::notAWorkFileText());
        });
    };
    // A read taken off the pool before its turn (behind an export or the
    // start's sweep when the close came) ends as not opened.
    savePool->addJob (new WorkReadJob ([finish, file, folder]
    {
        finish (std::make_shared<WorkFile::LoadedWork> (WorkFile::readArchive (file, folder, currentJobStop())));
    },
    [finish, file]
    {
        auto notOpened = std::make_shared<WorkFile::LoadedWork>();
        notOpened->error = "Did not open " + file.getFileName();
        finish (notOpened);
    }), true);
}

void MainComponent::applyLoadedWork (const juce::File& file, std::vector<Clip> loaded, int failed, WorkTie tie)
{
    cancelCellEdit();
    finishArrangeRecording (false);
    stopArrangement();
    cancelRecording();
    stopPlayback();
    captures.clear();

    // The stored "workFile", the stored unsaved mark and the stored list
    // agree at every moment of the swap, so a run killed part way through
    // never leaves a list that a Save would write over another file: the
    // list is untied first, tied again only once the new list is stored,
    // and the earlier clips' audio goes only once the stored list names it
    // no more. The opened clips' audio goes to files of its own, named by
    // no entry until that list is stored: an opened clip may share its id
    // (and so its usual file name) with an earlier one.
    currentWorkFile = juce::File();
    storeWorkFileSetting (currentWorkFile);
    showWorkInTitle();

    std::vector<juce::File> earlierAudio;
    for (const auto& clip : clips)
        if (clip.sessionFile != juce::File())
            earlierAudio.push_back (clip.sessionFile);
    clips = std::move (loaded);
    playingRow = -1;
    const auto sessionFolder = MainHelpers::sessionClipsFolder();
    // Until the list naming them is stored, the opened clips' files stand on
    // the record of audio let go of: a run killed meanwhile leaves them to
    // the next start's sweep, not to the list.
    for (auto& clip : clips)
        if (clip.hasAudio())
        {
            clip.sessionFile = WorkFile::openedAudioFile (sessionFolder, clip.id);
            ReleasedAudio::release (clip.sessionFile);
        }
    ReleasedAudio::store ({});
    for (const auto& audio : earlierAudio)
        ReleasedAudio::release (audio);   // recorded by the list save below

    for (auto& clip : clips)
        if (! clip.analysisDetailed && ! (clip.bpmEdited && clip.keyEdited))
            queueDetailedAnalysis (clip, 0);
    if (! clips.empty())
    {
        selectClipRow (0);
        revealClipRow (0);
    }

    refreshClipViews();
    refreshWave();
    bool listWritten = false;
    const bool listSaved = saveClipList (&listWritten);

    // A read that lost clips, or a list not wholly stored, is tied to no
    // file: a Save (now, or after a restart) must not write that file
    // without them.
    const bool tied = failed == 0 && listSaved && tie.file != juce::File() && ! isInternalAutosave (tie.file);
    {
        // The mark and the tie reach "session.json" in one write.
        const SettingsStore::SessionBatch batch;
        setWorkUnsaved (tied && tie.unsaved);
        currentWorkFile = tied ? tie.file : juce::File();
        storeWorkFileSetting (currentWorkFile);
    }
    showWorkInTitle();

    if (listWritten)
    {
        // What another copy on the same data stored stays in the list the
        // save merged, with its audio; so do entries kept for their audio.
        std::set<juce::String> named;
        std::vector<ClipListFile::StoredEntry> stored;
        ClipListFile::storedEntries (stored);
        for (const auto& entry : stored)
            named.insert (entry.session.getFullPathName());
        for (const auto& file : ClipListFile::keptAudioFiles())
            named.insert (file.getFullPathName());
        for (const auto& clip : clips)
            named.insert (clip.sessionFile.getFullPathName());
        for (const auto& audio : earlierAudio)
            if (named.count (audio.getFullPathName()) == 0 && MainHelpers::isRegularFile (audio))
                audio.deleteFile();
    }
    setStatus (WorkFile::openReport (file, (int) clips.size(), failed, listSaved));
}

//==============================================================================
void MainComponent::scheduleWorkAutosave()
{
    if (! alive || ! workAutosaveArmed || shuttingDown)
        return;
    workAutosavePending = true;
    // A close writes the autosave itself, at once.
    if (closeBegun)
        return;
    const int generation = ++workAutosaveGeneration;
    workAutosaveDueMs = juce::Time::getMillisecondCounter() + (juce::uint32) autosaveDelayMs;
    armWorkAutosave (generation, autosaveDelayMs);
}

// JUCE's timer thread charges a newly started timer for the time since its own
// last wake-up, so under load a delay can end a few hundred ms early. The
// autosave checks the clock and waits out whatever is left.
void MainComponent::armWorkAutosave (int generation, int delayMs)
{
    juce::WeakReference<MainComponent> weak (this);
    juce::Timer::callAfterDelay (juce::jmax (1, delayMs), [weak, generation]
    {
        auto* main = weak.get();
        if (main == nullptr || ! main->alive || main->shuttingDown || main->workAutosaveGeneration != generation)
            return;
        const auto left = (int) (main->workAutosaveDueMs - juce::Time::getMillisecondCounter());
        if (left > 0)
            main->armWorkAutosave (generation, left);
        else
            main->runWorkAutosave();
    });
}

void MainComponent::runWorkAutosave()
{
    if (! alive || shuttingDown || ! workAutosavePending)
        return;
    if (workBusy || workChooserOpen || folderChooserOpen || importChooserOpen)
    {
        scheduleWorkAutosave();
        return;
    }
    const auto target = workAutosaveTarget();
    const bool anyAudio = std::any_of (clips.begin(), clips.end(), [] (const Clip& c) { return c.hasAudio(); });
    if (! target.existsAsFile() && ! anyAudio)
    {
        workAutosavePending = false;
        return;
    }
    writeWorkFile (target, false);
}

// The autosave never writes the work file the user opened or saved: that
// file changes only when the user saves it, and this system keeps no
// earlier versions of it.
juce::File MainComponent::workAutosaveTarget() const
{
    return defaultAutosaveFile();
}

void MainComponent::setWorkUnsaved (bool unsaved)
{
    // Stored at once, so a run that ends without its shutdown (killed, or a
    // crash) leaves the mark for the next start.
    if (unsaved != SettingsStore::sessionBool ("workUnsaved"))
        SettingsStore::setSessionBool ("workUnsaved", unsaved);
    if (unsaved == workUnsaved)
        return;
    workUnsaved = unsaved;
    showWorkInTitle();
}

juce::String MainComponent::workWindowTitle() const
{
    auto title = windowTitleBase.isNotEmpty() ? windowTitleBase : juce::String ("Orvex");
    if (currentWorkFile.getFileName().isNotEmpty())
        title << " - " << currentWorkFile.getFileName() << (workUnsaved ? " (changes not saved)" : "");
    return title;
}

void MainComponent::showWorkInTitle()
{
    auto* window = getTopLevelComponent();
    if (window == this)
        return;
    // The title the window was given is kept in front of the work file's name.
    if (windowTitleBase.isEmpty())
        windowTitleBase = window->getName();
    const auto title = workWindowTitle();
    if (window->getName() == title)
        return;
    window->setName (title);
    if (window->isOnDesktop())
        DesktopWindows::setName (*window, title);
}

void MainComponent::parentHierarchyChanged()
{
    showWorkInTitle();
}

void MainComponent::offerCrashRestore()
{
    const auto marker = DataFolders::sessionMarkerFile();
    const bool wasOpen = marker.existsAsFile();
    // Another copy running on the same data holds the folder too: its marker
    // is no crash, and its autosave is not this copy's to restore. (The hold
    // is taken after the marker was looked at and before it is written, so
    // of two copies starting at once at least the second sees the first.)
    auto& use = DataFolderUse::ofThisProcess();
    use.take (DataFolders::dataFolder());
    const bool otherCopy = use.othersUse();
    marker.getParentDirectory().createDirectory();
    marker.replaceWithText ("open", false, false, nullptr);
    if (otherCopy)
    {
        writeLogLine ("INFO", "Another copy of Orvex is using the same data in " + use.folder().getFullPathName());
        juce::WeakReference<MainComponent> weak (this);
        juce::MessageManager::callAsync ([weak]
        {
            if (auto* main = weak.get(); main != nullptr && main->alive)
                main->showStartNotice ("Another copy of Orvex is using the same data.");
        });
        return;
    }
    if (! wasOpen)
        return;
    writeLogLine ("INFO", "The last work session did not close cleanly: its marker " + marker.getFullPathName() + " was left");

    auto candidate = workAutosaveTarget();
    if (! candidate.existsAsFile())
        candidate = dataAutosaveFile();
    // The list as the last run left it: loading may have written it since.
    const auto listTime = savedListTimeAtStart;
    const bool newer = candidate.existsAsFile()
                    && (listTime.toMilliseconds() == 0
                        || candidate.getLastModificationTime().toMilliseconds() - listTime.toMilliseconds() > 2000);

    juce::WeakReference<MainComponent> weak (this);
    juce::MessageManager::callAsync ([weak, candidate, newer]
    {
        auto* main = weak.get();
        if (main == nullptr || ! main->alive)
            return;
        if (! newer)
        {
            main->showStartNotice ("The last session did not close cleanly. The saved list was kept.");
            return;
        }
        main->askOkCancel ("Restore work", "Orvex did not close cleanly. Restore the autosaved project?", "Restore", "Keep list",
                           [weak, candidate] (bool restore)
                           {
                               auto* m = weak.get();
                               if (m == nullptr || ! m->alive)
                                   return;
                               // The restored work belongs to the work file of
                               // the run that crashed, not to the autosave.
                               if (restore)
                                   m->readWorkFile (candidate, { m->currentWorkFile, true });
                               else
                                   m->setStatus ("Kept the saved list.");
                           });
    });
}

//==============================================================================
void MainComponent::chooseSaveFolderAtStart()
{
    if (! showChooser)
        showChooser = [this] (const ChooserRequest& r, std::function<void (const juce::File&)> done)
        { launchNativeChooser (r, std::move (done)); };
    if (! askOkCancel)
        askOkCancel = [] (const juce::String& title, const juce::String& text, const juce::String& okText,
                          const juce::String& cancelText, std::function<void (bool)> done)
        {
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, text, okText, cancelText, nullptr,
                                                juce::ModalCallbackFunction::create ([done] (int result) { done (result == 1); }));
        };

    saveFolder = DataFolders::saveFolderAtStart();
    saveFolderField.setText (saveFolder.getFullPathName(), juce::dontSendNotification);
}

void MainComponent::wireSaveFolderControls()
{
    saveFolderField.setFont (juce::Font (14.5f));
    saveFolderField.applyFontToAllText (juce::Font (14.5f));
    saveFolderField.setJustification (juce::Justification::centredLeft);
    saveFolderField.setIndents (8, 0);
    saveFolderField.setScrollbarsShown (false);
    saveFolderField.onReturnKey = [this] { useTypedSaveFolder(); };
    saveFolderField.onFocusLost = [this] { useTypedSaveFolder(); };
    chooseFolderButton->onClick = [this] { chooseFolder(); };
    openFolderButton->onClick = [this] { openSaveFolder(); };
    MainHelpers::setButtonIcon (*chooseFolderButton, "plus.svg", false, juce::Colour (0xff9197a1));
    MainHelpers::setButtonIcon (*openFolderButton, "folder-open.svg", true, juce::Colour (0xff9197a1));
    hintOnHover (*chooseFolderButton, "Choose the folder clips are saved to.");
    hintOnHover (*openFolderButton, "Open the save folder.");
}

void MainComponent::restoreWorkSession()
{
    // A path longer than the system's limit can name no file.
    const auto stored = SettingsStore::sessionString ("workFile").trim();
    const bool usable = stored.isNotEmpty() && stored.length() < 4096 && juce::File::isAbsolutePath (stored)
                     && ! isInternalAutosave (juce::File (stored));
    currentWorkFile = usable ? juce::File (stored) : juce::File();
    // Changes the last run made after its last save (also when it was
    // killed) are still unsaved: the stored mark comes back with the file.
    // So are those of this start itself, when loading changed the list.
    const bool changedNow = currentWorkFile != juce::File() && listChangedAtStart;
    workUnsaved = changedNow || (currentWorkFile != juce::File() && SettingsStore::sessionBool ("workUnsaved"));
    if (changedNow)
    {
        SettingsStore::setSessionBool ("workUnsaved", true);
        const auto why = "The list no longer matches " + currentWorkFile.getFileName() + ", so it is marked as not saved.";
        writeLogLine ("INFO", why);
        StartNotices::add (why);
    }
    showWorkInTitle();
    workAutosaveArmed = true;
    offerCrashRestore();
}

void MainComponent::stopSaveJobsForClose()
{
    AnyJobButAWorkWrite selector;
    savePool->removeAllJobs (true, 0, &selector);
}

bool MainComponent::drainWorkAtClose (bool autosaveNeeded)
{
    // Clip exports and a work file being read stop; a work write (the
    // user's Save, or an autosave) is never cut short: it runs to its end.
    // (With the window's close these have ended before the teardown.)
    const auto drain = [this]
    {
        stopSaveJobsForClose();
        while (savePool->getNumJobs() > 0)
            juce::Thread::sleep (5);
        workBusy = false;
    };
    drain();
    // The autosave, unless the close wrote it already: what changed after
    // that is in the clip list stored before.
    auto outcome = closeAutosaveOutcome;
    if (autosaveNeeded && outcome == nullptr)
    {
        workWriteOutcome.reset();
        writeWorkFile (workAutosaveTarget(), false);
        outcome = workWriteOutcome;
        drain();
    }
    if (! autosaveNeeded || (outcome != nullptr && outcome->load() == workWriteDone))
        return true;
    writeLogLine ("ERROR", "The work could not be autosaved at close (" + workAutosaveTarget().getFullPathName()
                               + "); the next start offers to restore it.");
    return false;
}
