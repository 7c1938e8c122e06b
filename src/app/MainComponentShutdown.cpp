// Teardown: every path into this object is cut first, then user data is
// saved while all members still exist, background work is drained, the
// crash-restore marker goes, the audio chain is released, and only then are
// the members destroyed (in reverse declaration order). Every wait is
// bounded, but for a work write, which is waited for while it writes: one
// that writes nothing for a few seconds can be left unfinished (the user's
// choice in the window, or at once on a quit signal), keeping its file as
// it was.
#include "app/MainComponent.h"
#include "ui/TipBar.h"
#include "clips/WaveStrip.h"
#include "base/Log.h"
#include "base/DataFolderUse.h"
#include "base/SaveFailures.h"
#include "app/AboutWindow.h"
#include "app/UpdateCheck.h"
#include "ui/LevelMeter.h"
#include "ui/WorkBar.h"
#include "browser/BrowserBar.h"
#include "browser/PageBrowser.h"
#include "browser/PageCropper.h"
#include "clips/ClipTableParts.h"
#include "clips/TunerPanel.h"
#include "clips/analysis/SpectrumPanel.h"
#include "effects/DrivePanel.h"
#include "effects/DynamicsPanel.h"
#include "effects/EqPanel.h"
#include "effects/ArpPanel.h"
#include "effects/FxPanel.h"
#include "effects/GlitchPanel.h"
#include "effects/VocoderPanel.h"
#include "midi/AutoTunePanel.h"
#include "midi/XyFilterPanel.h"
#include "mixer/ChainPanel.h"
#include "mixer/LufsPanel.h"
#include "mixer/MasterPanel.h"
#include "mixer/MixerPanel.h"
#include "transport/ArrangeView.h"
#include "mixer/ScopePanel.h"
#include "transport/BeatPanel.h"
#include "transport/TempoPanel.h"
#include "transport/TransportWidgets.h"
#include "audio/AudioSettingsWindow.h"
#include "midi/MidiCatch.h"
#include "midi/MidiMapOverlay.h"
#include "transport/LooperStrip.h"
#include "ui/FileDialog.h"
#include "ui/WindowSight.h"
#include "ui/MainWidgets.h"
#include "ui/LayoutParts.h"
#include "ui/Theme.h"
#include "browser/CancelGeneration.h"
#include "instruments/DrumRack.h"

namespace
{
    // Over the whole window while it closes: the work being saved takes no
    // more edits (clicks, drags and keys reach nothing).
    struct CloseShield : juce::Component
    {
        CloseShield()
        {
            setInterceptsMouseClicks (true, true);
            setAlwaysOnTop (true);
            setWantsKeyboardFocus (true);
        }
        void parentSizeChanged() override
        {
            if (auto* parent = getParentComponent())
                setBounds (parent->getLocalBounds());
        }
        bool keyPressed (const juce::KeyPress&) override { return true; }
    };
}

void MainComponent::beginClose (std::function<void()> quit, bool bySignal)
{
    // A quit signal during a close (a logout after the window was closed)
    // lets a stalled work write go without asking.
    closeBySignal = closeBySignal || bySignal;
    if (closeBegun)
        return;
    closeBegun = true;
    closeQuit = std::move (quit);
    // What the close stops, for the log.
    juce::StringArray stopping;
    const auto busy = [] (const std::unique_ptr<BackgroundWork::Pool>& pool) { return pool != nullptr && pool->getNumJobs() > 0; };
    if (savesRunning > 0)
        stopping.add ("clip exports");
    if (workBusy && workJobSaying.isEmpty())
        stopping.add ("opening a work file");
    if (busy (arrangeExportPool))
        stopping.add ("the arrangement's export");
    if (downloadPool.getNumJobs() > 0)
        stopping.add ("downloads, link fetches and video imports");
    if (busy (beatPool))
        stopping.add ("the beat's conversion");
    writeLogLine ("INFO", "Closing" + (stopping.isEmpty() ? juce::String() : "; stopping " + stopping.joinIntoString (", ")));
    // AI clients are told the program is closing; calls not yet run go.
    if (mcpServer != nullptr)
        mcpServer->beginClosing();
    closeShield = std::make_unique<CloseShield>();
    addAndMakeVisible (*closeShield);
    closeShield->setBounds (getLocalBounds());
    if (isShowing())
        closeShield->grabKeyboardFocus();
    stopWorkForClose();
    continueClose();
}

void MainComponent::stopWorkForClose()
{
    // Link fetches, video imports and page downloads compare this with the
    // value they noted when they were asked for: a running stage is
    // stopped (its tool with it) and no further stage starts.
    ++cancelGeneration;
    // Queued jobs go; running ones are told to stop and end on their own
    // within a moment, removing what they had begun to write.
    downloadPool.removeAllJobs (true, 0);
    analysisPool.removeAllJobs (true, 0);
    if (beatPool != nullptr)
        beatPool->removeAllJobs (true, 0);
    if (arrangeExportPool != nullptr)
        arrangeExportPool->removeAllJobs (true, 0);
    drumRack.stopConversions();
    // A preview file being written for Play: nothing starts playing now.
    if (previewJobStop != nullptr)
        previewJobStop->store (true);
    if (previewPool != nullptr)
        previewPool->removeAllJobs (true, 0);
    stopSaveJobsForClose();
}

void MainComponent::sayClosing (const juce::String& text)
{
    if (text.isNotEmpty() && text != getLastStatusText())
        setStatus (text);
}

void MainComponent::continueClose()
{
    if (! closeBegun || closeQuit == nullptr)
        return;
    // A work write runs to its end (while it writes); a work file being
    // read stops. Either ends with its result, which comes back here.
    if (workBusy)
    {
        sayClosing (workJobSaying);
        watchWorkWriteAtClose();
        return;
    }
    // The autosave of unsaved work, once; what changes after it is in the
    // clip list the teardown stores.
    if (workAutosavePending && closeAutosaveOutcome == nullptr)
    {
        workWriteOutcome.reset();
        writeWorkFile (workAutosaveTarget(), false);
        closeAutosaveOutcome = workWriteOutcome != nullptr ? workWriteOutcome
                                                           : std::make_shared<std::atomic<int>> (workWriteFailed);
        if (workBusy)
        {
            sayClosing (workJobSaying);
            watchWorkWriteAtClose();
            return;
        }
    }
    stalledWriteQuestion.reset();
    auto quit = std::move (closeQuit);
    closeQuit = nullptr;
    quit();
}

namespace
{
    // A work write that has written nothing for this long while the close
    // waits for it is taken as stuck in the file system.
    constexpr juce::uint32 stalledWriteMs = 3000;
    constexpr int closeWatchStepMs = 200;
}

void MainComponent::watchWorkWriteAtClose()
{
    const auto watch = workWriteWatch;
    if (closeWatchArmed || watch == nullptr)
        return;
    closeWatchArmed = true;
    const auto now = juce::Time::getMillisecondCounter();
    const auto blocks = watch->blocks.load();
    if (watch != closeWatched || blocks != closeWatchBlocks)
    {
        closeWatched = watch;
        closeWatchBlocks = blocks;
        closeWatchMovedMs = now;
    }
    if (now - closeWatchMovedMs >= stalledWriteMs)
    {
        if (closeBySignal)
        {
            closeWatchArmed = false;
            leaveStalledWrite();
            return;
        }
        if (stalledWriteQuestion == nullptr)
            askAboutStalledWrite();
    }
    juce::WeakReference<MainComponent> weak (this);
    juce::Timer::callAfterDelay (closeWatchStepMs, [weak, watch]
    {
        auto* main = weak.get();
        if (main == nullptr || ! main->alive)
            return;
        main->closeWatchArmed = false;
        if (main->closeQuit != nullptr && main->workBusy && main->workWriteWatch == watch)
            main->watchWorkWriteAtClose();
    });
}

void MainComponent::askAboutStalledWrite()
{
    const auto name = workWriteWatch->fileName;
    // In the program's look, as its other questions: Return quits without
    // finishing (the close the user asked for), Escape waits.
    std::unique_ptr<juce::AlertWindow> question (getLookAndFeel().createAlertWindow (
        "Still saving",
        "Orvex is still writing " + name + ", but nothing more has been written for a few seconds: the drive may not be answering.\n\n"
        "Quit without finishing leaves " + name + " as it was before this save; your clips are kept for the next start.",
        "Quit without finishing", "Wait", {}, juce::MessageBoxIconType::NoIcon, 2, this));
    juce::WeakReference<MainComponent> weak (this);
    const auto watch = workWriteWatch;
    question->enterModalState (true, juce::ModalCallbackFunction::create ([weak, watch] (int result)
    {
        auto* main = weak.get();
        if (main == nullptr || ! main->alive || main->workWriteWatch != watch || main->closeQuit == nullptr)
            return;
        main->stalledWriteQuestion.reset();
        if (result == 1)
            main->leaveStalledWrite();
        else
            main->closeWatchMovedMs = juce::Time::getMillisecondCounter();   // asked again after another quiet spell
    }), false);
    stalledWriteQuestion = std::move (question);
}

void MainComponent::leaveStalledWrite()
{
    const auto watch = workWriteWatch;
    if (watch == nullptr)
        return;
    writeLogLine ("ERROR", "Quit without finishing the save of " + watch->fileName
                               + ": nothing more was written to it for a few seconds. The file stays as it was.");
    // The write is told to stop; should it come back, its result is dropped.
    watch->leftBehind = true;
    workWriteWatch.reset();
    stalledWriteQuestion.reset();
    // The pool's one thread may never come back from the file system: the
    // pool is left to end with the process (nothing touches the stalled
    // drive from here, so its temporary stays for the next start's sweep),
    // and a new one takes the close's autosave and the teardown's saves.
    savePool->removeAllJobs (true, 0);
    static std::vector<BackgroundWork::Pool*> leftPools;
    leftPools.push_back (savePool.release());
    savePool = std::make_unique<BackgroundWork::Pool> (1);
    workBusy = false;
    workSaveAgain = false;
    // The work the save held goes to the autosave.
    workAutosavePending = true;
    continueClose();
}

MainComponent::~MainComponent()
{
    // Failed saves from here on are only logged: the status line is going.
    SaveFailures::setShower (nullptr);
    // 1. The AI control server stops taking requests (bounded wait for its thread).
    if (mcpServer != nullptr)
        mcpServer->stop();
    // 2. No more scroll or mouse events reach this object.
    zoneScrollBar.removeListener (this);
    statusLabel.removeMouseListener (this);
    // 3. The render stops calling the instruments before any of them goes.
    engine.drumRack.store (nullptr, std::memory_order_release);
    engine.keyboardSynth.store (nullptr, std::memory_order_release);
    engine.samplePiano.store (nullptr, std::memory_order_release);
    // 4.
    keyboardSynth.setSampler (nullptr);
    // 5. The MIDI input is stopped and deleted; a learn ends.
    shutdownMidi();
    // 7. No more frame callbacks; the mixer's meter timer stops.
    windowSight.reset();
    removeMouseListener (&inputWake);
    removeKeyListener (&inputWake);
    if (tipBar != nullptr)
        removeMouseListener (tipBar.get());
    if (frameRest != nullptr)
        frameRest->stop();
    frameTicks.reset();
    mixerPanel.reset();
    scopePanel.reset();
    // 8. Secondary windows close.
    closeMidi();
    closeAudioSettings();
    closeAbout();
    // 9.
    menuBar.setModel (nullptr);
    // 10. Jobs and late calls holding the flag see the component going.
    if (liveness != nullptr)
        liveness->store (false, std::memory_order_release);
    // 11.
    shuttingDown = true;
    // 13. Whether the work changed or a work write was under way.
    const bool autosaveNeeded = workAutosavePending || workBusy;
    // The Hotkeys and Colors windows close; an open metadata edit is kept.
    closeHotkeys();
    closeColors();
    commitMetadata (false);
    // 14. The clip list and any clip audio not yet on disk (a failure is logged).
    saveClipList();
    // 15. Late results on the message thread are ignored from here on.
    alive = false;
    captureTick.reset();
    // 16. Queued readings go; a running one ends on its own.
    analysisPool.removeAllJobs (false, 0);
    // 17. Every job that compares the generation stops at its next check.
    ++cancelGeneration;
    // 18. Downloads are told to stop and given up to 4 s here; the pool
    // waits for any still running when it goes.
    downloadPool.removeAllJobs (true, 4000);
    // The beat conversion, an arrangement export and a running reading are
    // told to stop (a reading ends on its own): they are waited for before
    // anything they use goes.
    analysisPool.removeAllJobs (true, -1);
    if (beatPool != nullptr)
        beatPool->removeAllJobs (true, -1);
    if (arrangeExportPool != nullptr)
        arrangeExportPool->removeAllJobs (true, -1);
    drumRack.stopConversions();
    // 19. The recording taps let go.
    engine.resampleTap.store (nullptr);
    inputTap.recording.store (false);
    disarmRecordTap();
    // 21. Open pop-ups close without committing anything.
    hoverListeners.clear();
    hoveredComponents.clear();
    // 22. Menus close and no look-and-feel outlives its theme.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    previewTransport.removeChangeListener (this);
    deviceManager.removeChangeListener (this);
    // 23. The page browser goes.
    pageBrowser.reset();
    browserBar.reset();
    // 24. A running work write, then the autosave when the work changed.
    const bool workSafe = drainWorkAtClose (autosaveNeeded);
    // Removed clips no undo can bring back any more: their session WAVs go.
    releaseHistoryAtClose();
    // 25. The marker tells the next start that this session closed normally;
    // it stays when the work could not be autosaved or the last save of the
    // clip list or the settings failed (so the next start knows), and while
    // another copy still runs on the same data (it is that copy's too).
    auto& dataUse = DataFolderUse::ofThisProcess();
    const bool unsaved = SaveFailures::isFailing (SaveFailures::clipList) || SaveFailures::isFailing (SaveFailures::settings);
    if (workSafe && ! unsaved && ! dataUse.othersUse())
        DataFolders::sessionMarkerFile().deleteFile();
    dataUse.release();
    // 26. The preview stops (waits for the audio thread to let go of it).
    stopPreviewTransport();
    previewTransport.setSource (nullptr);
    // 27. The device callback goes, then the player's and the engine's sources.
    shutdownAudioDevices();
    engine.setSource (nullptr);
    // 28. Members go in reverse declaration order; the note grabber's
    // stopped readers end first.
    noteGrabberPanel.clearNotes();
    // A reader that will not stop is left behind; the process may end with it.
    if (! NoteGrabberPanel::waitForLingeringWorkers (noteGrabberPanel.stopWaitMs))
        writeLogLine ("ERROR", "A Note Grabber reading did not stop in time and was left running.");
    tipBar.reset();
}
