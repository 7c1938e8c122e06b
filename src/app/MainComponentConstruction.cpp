// The constructor's phases, in the order MainComponent() runs them. Each
// phase completes before the next starts; a phase that finds no saved
// setting uses its defaults.
#include "app/MainComponent.h"
#include "ui/StatusMark.h"
#include "ui/TipBar.h"
#include "base/SaveFailures.h"
#include "base/StartNotices.h"
#include "clips/WaveStrip.h"
#include "app/MainControls.h"
#include "base/SettingsStore.h"
#include "base/SessionKeys.h"
#include "app/WindowIcon.h"
#include "ui/MainWidgets.h"
#include "ui/WindowSight.h"
#include "browser/PageBrowser.h"
#include "clips/ClipList.h"
#include "export/OpusAudioFormat.h"
#include "transport/AvAudioReader.h"
#include "ui/LayoutParts.h"
#include "ui/Theme.h"

juce::String MainComponent::sectionKey (int section)
{
    return SessionKeys::sectionKey (section);
}

// 2: the status line and the hover-hint timer.
void MainComponent::startTipBar()
{
    statusLabel.setFont (juce::Font (14.5f));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    statusLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    statusLabel.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setEditable (false, false, false);
    statusLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (statusLabel);

    statusMark = std::make_unique<StatusMark>();
    statusMark->setInterceptsMouseClicks (false, false);
    addChildComponent (*statusMark);

    tooltipsOn = SettingsStore::sessionBool ("tooltipsOn");
    updateTipBarShown();
    tipBar = std::make_unique<TipBar> (*this);
    tipBar->startTimer (80);
    addMouseListener (tipBar.get(), true);
    setSize (1280, 800);
}

// 3: the layout objects and their saved sizes, read from one load of the settings.
void MainComponent::buildLayoutObjects()
{
    // The icon buttons that later phases wire: Record and the save folder's two.
    recordButton = std::make_unique<IconButton> ("Record");
    chooseFolderButton = std::make_unique<IconButton> ("Set save folder");
    openFolderButton = std::make_unique<IconButton> ("Open folder");
    const auto session = SettingsStore::loadSession();
    for (int i = 0; i < numSections; ++i)
    {
        auto* grip = sectionGrips.add (new SectionGrip (this, i));
        addChildComponent (*grip);
        sectionHeights[i] = SettingsStore::sessionIntIn (session, sectionKey (i), 0, 0, 1600);
        auto* handle = moduleHandles.add (new ModuleHandle (this, i));
        addChildComponent (*handle);
        handle->zone = SettingsStore::sessionIntIn (session, "moduleZone" + juce::String (i), 4, 0, 8);
        handle->folded = SettingsStore::sessionBoolIn (session, "moduleFold" + juce::String (i));
    }
    for (int z = 0; z < numZones; ++z)
    {
        auto* viewport = zoneViewports.add (new ZoneViewport());
        viewport->setViewedComponent (new juce::Component(), true);
        viewport->setScrollBarsShown (true, false);
        viewport->setScrollBarThickness (8);
        viewport->onAreaChanged = [this, z] { zoneAreaChanged (z); };
        addChildComponent (*viewport);
    }
    for (int e = 0; e < 4; ++e)
    {
        auto* edge = zoneEdges.add (new ZoneEdge (this, e));
        edge->size = SettingsStore::sessionIntIn (session, "zoneSize" + juce::String (e), defaultZoneSizes[e], 120, 4000);
        addChildComponent (*edge);
    }
    // Left and right grips of the work area, the Top zone and the Bottom zone.
    for (int row = -1; row <= 1; ++row)
        for (int side : { -1, 1 })
            addChildComponent (sideGrips.add (new SideGrip (this, side, row)));
    paneState.focusWidth = SettingsStore::sessionIntIn (session, "focusWidth", 0, 0, 8000);
    paneSplitter = std::make_unique<PaneSplitter> (this);
    addChildComponent (*paneSplitter);
    bool* hiddenFlags[] { &waveHidden, &devicesHidden, &clipsHidden, &ioHidden, &browserHidden, &transportHidden,
                          &playheadHidden, &exportHidden, &ticksHidden };
    const char* hiddenKeys[] { "waveHidden", "devicesHidden", "clipsHidden", "ioHidden", "browserHidden",
                               "transportHidden", "playheadHidden", "exportHidden", "ticksHidden" };
    for (size_t k = 0; k < std::size (hiddenFlags); ++k)
        *hiddenFlags[k] = SettingsStore::sessionBoolIn (session, hiddenKeys[k]);
    buildSectionParts();
    for (int w = 0; w < 2; ++w)
        zoneWidths[w] = SettingsStore::sessionIntIn (session, "zoneWidth" + juce::String (w), 0, 0, 8000);
    zoneDrop = std::make_unique<ZoneDrop>();
    addChildComponent (*zoneDrop);
    modularMode = SettingsStore::sessionBoolIn (session, "modularMode");
}

void MainComponent::zoneAreaChanged (int zone)
{
    if (layoutRunning || browserHidden || ! modularMode || pageBrowser == nullptr)
        return;
    if (moduleHandles.size() <= browserSection || moduleHandles[browserSection]->zone == 4)
        return;
    auto* content = zoneViewports[zone] != nullptr ? zoneViewports[zone]->getViewedComponent() : nullptr;
    if (content != nullptr && content->isParentOf (&browserSlot))
        resized();
}

// 4: the liveness flag; late results are accepted from here on.
void MainComponent::createLiveness()
{
    liveness = std::make_shared<std::atomic<bool>> (true);
    alive = true;
    // A failed save of any part is said in the status line (it is already
    // in the log), from whichever thread the save ran on.
    SaveFailures::reset();
    juce::WeakReference<MainComponent> weak (this);
    SaveFailures::setShower ([weak] (const juce::String& text)
    {
        juce::MessageManager::callAsync ([weak, text]
        {
            if (auto* main = weak.get(); main != nullptr && main->alive && ! main->shuttingDown)
                main->showLoggedStatus (text);
        });
    });
}

// 5: the program-wide look, before any device or browser exists.
void MainComponent::installTheme()
{
    theme = std::make_unique<Theme>();
    setLookAndFeel (theme.get());
    juce::LookAndFeel::setDefaultLookAndFeel (theme.get());
    // Typefaces found through an earlier default look lack the Theme's fallback faces.
    juce::Typeface::clearTypefaceCache();
    setOpaque (true);
    menuBar.setModel (this);
    menuBar.setOpaque (true);
    addAndMakeVisible (menuBar);
}

// 6: the audio formats clips and imports are read with.
void MainComponent::registerAudioFormats()
{
    formatManager.registerBasicFormats();
    formatManager.registerFormat (new juce::OpusAudioFormat(), false);
    formatManager.registerFormat (new AvAudioFormat(), false);
}

// 7: the audio device with the player, device callback and listeners, then
// the save folder.
void MainComponent::openAudioAndFolders()
{
    setupAudioDevices();
    chooseSaveFolderAtStart();
    restorePageVolume();
}

// 8: the browser with its page scripts, native function and profile.
void MainComponent::setUpBrowser()
{
    initBrowser();
    initPageCapture();
}

// 9: browser page controls, recording options, routes, the sampler wave
// view and the clip transport.
void MainComponent::wirePageAndClipControls()
{
    setupBrowserControls();
    setupClipTable();
    setupClipTransport();
    setupWorkBarAndMeter();
    setupHelpCommands();
}

// 10: tempo, meter and metronome; tuner; effect routing; master; arp.
void MainComponent::wireModulePanels()
{
    setupTransport();
    setupTuner();
    setupEffectRouting();
    restoreArpPattern();
    setupDevicePanels();
    setupScopePanel();
    restoreMasterChain();
}

// 11: drum rack, Sampler and keyboard synth with their files; note grab;
// MIDI settings and links.
void MainComponent::wireInstrumentsAndMidi()
{
    setupDrumRack();
    setupEditSection();
    setupNoteGrabber();
    restoreMidiFx();
    setupMidiTools();
    setupSampler();
    setupKeyboardSynth();
    restoreMidiSettings();
    setupMidiLinks();
    setupBounces();
}

// 12: looper and XY filter controls, and the MIDI input device.
void MainComponent::wireLooperAndMidiInput()
{
    setupXyFilter();
    setupAutoTune();
    setupLooper();
    openStoredMidiDevice();
}

// 13: engine tempo, the instruments handed to the render, the racks and arp
// settings; volumes and levels.
void MainComponent::restoreVolumesAndLevels()
{
    setupAudioEngine();
    engine.samplePiano.store (&samplePiano, std::memory_order_release);
    engine.keyboardSynth.store (&keyboardSynth, std::memory_order_release);
    applyArpSettings (true);
    restoreVolumes();
    wirePageVolumeDial();
    finishVolumeRestore();
    setupMixerPanel();
}

// 14: take mode and kind, video format: restoreExportChoices, with the
// browser controls (browser/MainComponentBrowser.cpp).

// 15: device choosers, the input device, vocoder keys and the microphone.
void MainComponent::restoreDeviceInputs()
{
    restoreVocoder();
}

// 16: clip limits, crop time fields, the save-folder buttons.
void MainComponent::restoreClipFields()
{
    setupCropField (cropStartField, "start", "Start of the section this clip keeps. Type 1.25 or 1:30.");
    setupWaveStrip();
    setupCropField (cropEndField, "end", "End of the section this clip keeps. Type 1.25 or 1:30.");
    wireSaveFolderControls();
    refreshTransportButtons();
    refreshLoopButton();
}

// 17: the clip list (after the racks), the arrangement, the work file and
// the crash-restore offer that writes ".session-open", then AI control.
void MainComponent::finishConstruction()
{
    savedListTimeAtStart = ClipListFile::listFile().existsAsFile() ? ClipListFile::listFile().getLastModificationTime()
                                                                   : juce::Time();
    loadClipList();
    for (int slot = 0; slot < 6; ++slot)
        loadEffectPanel (slot);
    refreshEffectTargetChoosers();
    applyArpSettings (false);
    setupArranger();
    restoreWorkSession();
    setupModes();
    openStartPage();
    setupClipKeys();
    MainControls::setupModuleButtons (*this);
    // The phases added their widgets to this component; one layout puts
    // each in its place.
    resized();
    // One silent update check (nothing shows unless a newer build exists).
    checkForUpdate (false);
    // The frame tick runs from here while it has something to follow.
    TimerRest::Ticker frames;
    frames.start = [this] { frameTicks = std::make_unique<juce::VBlankAttachment> (this, [this] { frameTick (0.0); }); };
    // The attachment goes after the frame that rested it has returned.
    frames.stop = [this]
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)]
        {
            if (safe != nullptr && safe->frameRest != nullptr && safe->frameRest->isResting())
                safe->frameTicks.reset();
        });
    };
    frames.isRunning = [this] { return frameTicks != nullptr; };
    frames.start();
    frameRest = std::make_unique<TimerRest> (std::move (frames), [this] { return frameTickWanted(); });
    addMouseListener (&inputWake, true);
    addKeyListener (&inputWake);
    windowSight = std::make_unique<WindowSight> (*this, [this] (bool seen) { windowSightChanged (seen); });
    showStartNotices();
    sweepLeftovers();
}

// What this start found damaged in the saved data and brought back (each
// notice is already in the log).
void MainComponent::showStartNotices()
{
    const auto notices = StartNotices::take();
    if (StartNotices::takeAiKeyLost())
        getMcpKey();   // makes and stores the new key the notice speaks of
    if (! notices.isEmpty())
        showStartNotice (notices.joinIntoString (" "), true);
}

void MainComponent::setupCropField (juce::TextEditor& field, const juce::String& placeholder, const juce::String& hint)
{
    field.setMultiLine (false, false);
    field.setReturnKeyStartsNewLine (false);
    field.setScrollbarsShown (false);
    field.setJustification (juce::Justification::centred);
    field.setBorder (juce::BorderSize<int> (1));
    field.setIndents (0, 0);
    field.setFont (juce::Font (13.0f));
    field.setTextToShowWhenEmpty (placeholder, juce::Colour (0xff9197a1));
    field.setSelectAllWhenFocused (true);
    hintOnHover (field, hint);
}
