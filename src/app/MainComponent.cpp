/*
 * Builds the window's content in a fixed chain of phases and paints its background. The
 * constructor runs one set-up method after another and reports the number of each finished phase
 * to an optional hook. Painting fills the area black, adds a note where the browser will appear
 * while it is still starting, and draws the line under the menu row. The first paint also records
 * the time from which a start notice's hold is counted.
 */
#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "export/OpusAudioFormat.h"
#include "transport/AvAudioReader.h"
#include "app/AboutWindow.h"
#include "app/UpdateCheck.h"
#include "ui/LevelMeter.h"
#include "ui/WorkBar.h"
#include "browser/BrowserBar.h"
#include "browser/PageBrowser.h"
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
#include "mixer/ScopePanel.h"
#include "clips/ClipList.h"
#include "browser/PageCropper.h"
#include "transport/BeatPanel.h"
#include "transport/TempoPanel.h"
#include "transport/TransportWidgets.h"
#include "audio/AudioSettingsWindow.h"
#include "midi/MidiCatch.h"
#include "midi/MidiMapOverlay.h"
#include "transport/LooperStrip.h"
#include "ui/FileDialog.h"
#include "ui/WindowSight.h"
#include "ui/LayoutParts.h"
#include "ui/MainWidgets.h"
#include "ui/Theme.h"
#include "ui/PanBar.h"
#include "ui/StatusMark.h"
#include "ui/TipBar.h"

// Being static, it can be set before a component exists, which is the only way to see phase 1.
// Empty means that nothing is reported.
std::function<void (MainComponent&, int)> MainComponent::phaseHook;

MainComponent::MainComponent()
{
    // Phase 1 ran with the bases and the members, pools and engine included.
    const auto ran = [this] (int phase)
    {
        // Before phase 17 the hook receives a component that is only partly set up, so it may use
        // just what the phases so far have made.
        if (phaseHook)
            phaseHook (*this, phase);
    };
    ran (1);
    // The hook tells phases apart by number alone, so each number must stay with its method when
    // steps are added or moved.
    startTipBar();                ran (2);
    buildLayoutObjects();         ran (3);
    createLiveness();             ran (4);
    installTheme();               ran (5);
    registerAudioFormats();       ran (6);
    openAudioAndFolders();        ran (7);
    setUpBrowser();               ran (8);
    wirePageAndClipControls();    ran (9);
    wireModulePanels();           ran (10);
    wireInstrumentsAndMidi();     ran (11);
    wireLooperAndMidiInput();     ran (12);
    restoreVolumesAndLevels();    ran (13);
    restoreExportChoices();       ran (14);
    restoreDeviceInputs();        ran (15);
    restoreClipFields();          ran (16);
    finishConstruction();         ran (17);
}

void MainComponent::paint (juce::Graphics& g)
{
    // A start notice's hold counts from here: the first time the user can see it.
    if (firstPaintMs == 0)
        firstPaintMs = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
    g.fillAll (juce::Colour (0xff000000));
    // Until the page shows, its area says that the browser is starting.
    if (pageBrowser != nullptr && ! pageBrowser->isVisible() && pageBrowser->getParentComponent() == this
        && ! homePanelShowing && ! browserHidden && ! pageBrowser->getBounds().isEmpty() && pageBrowser->showsStartingNote())
        PageBrowser::drawStartingNote (g, pageBrowser->getBounds());
    // The last pixel row of the menu row.
    if (menuRowRect.getWidth() > 0)
    {
        // y = 32 is the 33rd pixel row, directly above the initial contentTop of 33.
        g.setColour (juce::Colour (0xff22282a));
        g.fillRect (0, 32, getWidth(), 1);
    }
}

//==============================================================================
void MainComponent::MenuBackdrop::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff22282a));
    // In a strip 33 pixels high this is y = 32, the same row and colour as the line in
    // MainComponent::paint, so the two join when the strip sits at the top.
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}
