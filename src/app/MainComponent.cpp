#include "app/MainComponent.h"
#include "export/OpusAudioFormat.h"
#include "transport/AvAudioReader.h"
#include "app/MainHelpers.h"
#include "browser/BrowserBar.h"
#include "browser/PageBrowser.h"
#include "clips/TunerPanel.h"
#include "clips/ClipList.h"
#include "browser/PageCropper.h"
#include "transport/BeatPanel.h"
#include "transport/TransportWidgets.h"

MainComponent::MainComponent()
{
    // ---- Application shell: status line ----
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

    tooltipsOn = MainHelpers::sessionBool ("tooltipsOn");
    updateTipBarShown();
    tipBar = std::make_unique<TipBar> (*this);
    tipBar->startTimer (80);

    setSize (1280, 800);
    formatManager.registerBasicFormats();
    formatManager.registerFormat (new juce::OpusAudioFormat(), false);
    formatManager.registerFormat (new AvAudioFormat(), false);
    savedListTimeAtStart = ClipListFile::listFile().existsAsFile() ? ClipListFile::listFile().getLastModificationTime() : juce::Time();
    loadClipList();
    setupTuner();
    setupNoteGrabber();
    setupDrumRack();

    restoreMidiFx();
    restoreArpPattern();
    setupAudioEngine();
    setupTransport();
    setupArranger();
    setupSampler();
    setupKeyboardSynth();
    restoreMidiSettings();
    setupBounces();
    engine.samplePiano.store (&samplePiano, std::memory_order_release);
    engine.keyboardSynth.store (&keyboardSynth, std::memory_order_release);
    applyArpSettings (true);
    restoreMasterChain();
    setupAudioDevices();

    restoreAiControl();
    startWorkSession();

    initBrowser();
    setupBrowserControls(); // phase 9
    openStartPage();        // phase 17
    initPageCapture();

    setupMidiLinks();
    openStoredMidiDevice();
}

MainComponent::~MainComponent()
{
    shutdownMidi();
    beginWorkShutdown();
    shutdownAudioDevices();
    countInFrames.reset();
    // The render stops calling the instruments before any of them goes.
    engine.drumRack.store (nullptr, std::memory_order_release);
    engine.keyboardSynth.store (nullptr, std::memory_order_release);
    engine.samplePiano.store (nullptr, std::memory_order_release);
    keyboardSynth.setSampler (nullptr);
    if (mcpServer != nullptr)
        mcpServer->stop();
    shuttingDown = true;
    // Queued background jobs go; running ones are waited for, never
    // interrupted (the pools' own destructors ask them to stop).
    analysisPool.removeAllJobs (false, 0);
    savePool.removeAllJobs (false, 8000);
    noteGrabberPanel.clearNotes();
    NoteGrabberPanel::waitForLingeringWorkers (-1);
    saveClipList();
    savePool.removeAllJobs (false, 8000);
    shutdownPageCapture();
    finishWorkShutdown();
    tipBar.reset();
    pageBrowser.reset();
    browserBar.reset();
    hoverListeners.clear();
    hoveredComponents.clear();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void MainComponent::resized()
{
    // Until the zone layout takes over, the status line is the bottom strip.
    auto area = getLocalBounds();
    setStatusArea (area.removeFromBottom (28));
    layoutBrowser (area);
    if (midiMapOverlay != nullptr)
        midiMapOverlay->setBounds (getLocalBounds());
}

bool MainComponent::isCaptionArea (juce::Point<int> point) const
{
    // No caption strips are laid out yet: the whole window body is client area.
    juce::ignoreUnused (point);
    return false;
}
