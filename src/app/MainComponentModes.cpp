// The start-up wiring of the view modes: Trim, the docks' clicks, the wave
// dock's resize rule, the six view ticks of the menu row, AI control and the
// loop button.

#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "ui/BackgroundClicks.h"

void MainComponent::setupModes()
{
    // An older layout that centred the list had the browser out of the way.
    if (SettingsStore::sessionBool ("listCentered"))
    {
        browserHidden = true;
        SettingsStore::setSessionBool ("browserHidden", true);
        SettingsStore::setSessionBool ("listCentered", false);
    }
    trimOn = ! SettingsStore::sessionBool ("trimOff");
    if (waveStrip != nullptr)
    {
        waveStrip->setTrimMode (trimOn);
        waveStrip->onTrimModeChanged = [this] (bool on) { trimModeChanged (on); };
    }
    // A press on a dock's empty area reaches what lies behind it.
    for (auto& dock : docks)
        dock.setInterceptsMouseClicks (false, true);
    docks[0].onResize = [this]
    {
        if (waveStrip == nullptr || waveStrip->getParentComponent() != &docks[0])
            return;
        waveStrip->setBounds (docks[0].getLocalBounds());
        waveStrip->setVisible (! waveHidden);
    };
    if (deviceBackgroundClicks == nullptr)
        deviceBackgroundClicks = std::make_unique<DeviceBackgroundClicks> (
            *this, [this] (const juce::Component* c) { return isWorkAreaBackground (c); }, [this] { showHideMenu(); });
    setupModeTicks();
    restoreAiControl();
    refreshLoopButton();
}

std::unique_ptr<juce::ComponentTraverser> MainComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<WindowFocusOrder> (*this);
}

void MainComponent::setupModeTicks()
{
    // modeTicks: Devices, Inputs and outputs, Browser, Modular, Clips, Export.
    if (modeTicks.size() < 6)
        return;
    auto& devices = *modeTicks[0];
    auto& io = *modeTicks[1];
    auto& browser = *modeTicks[2];
    auto& modular = *modeTicks[3];
    auto& clipsTick = *modeTicks[4];
    auto& exportTick = *modeTicks[5];
    devices.setTooltip ("The device buttons (Mixer, EQ, Dynamics, and the rest): show or hide them.");
    io.setTooltip ("Inputs and outputs: show or hide where sound comes in and goes out.");
    clipsTick.setTooltip ("The clip list: show or hide it, to give the work the room.");
    exportTick.setTooltip ("Export settings: show or hide Web / Direct, Audio / Video, and the save format.");
    modular.setTooltip ("Modular mode: drag devices by their title bars into zones around the window.");
    browser.setTooltip ("The browser: the web page to sample from, beside the work area.");

    devices.onClick = [this, &devices] { setPartHidden (81, ! devices.getToggleState()); };
    clipsTick.onClick = [this, &clipsTick] { setPartHidden (82, ! clipsTick.getToggleState()); };
    io.onClick = [this, &io] { setPartHidden (83, ! io.getToggleState()); };
    exportTick.onClick = [this, &exportTick] { setPartHidden (87, ! exportTick.getToggleState()); };
    modular.onClick = [this, &modular] { setModularMode (modular.getToggleState()); };
    browser.onClick = [this, &browser] { setBrowserHidden (! browser.getToggleState()); };
    for (auto* tick : { &devices, &clipsTick, &io, &exportTick, &modular, &browser })
    {
        tick->setClickingTogglesState (true);
        tick->setVisible (! ticksHidden);
    }
    refreshModeTicks();
}
