// The window parts that can be hidden (the Hide submenu, the View menu's
// ticks), the status line's visibility and "Reset view".

#include "app/MainComponent.h"
#include "base/SessionBatch.h"
#include "browser/PageCropper.h"
#include "browser/PageScripts.h"
#include "clips/WaveStrip.h"
#include "ui/HiddenParts.h"
#include "ui/ZoneParts.h"

// Each row ties a menu id to its settings key, its member flag, its menu text and its name in
// status messages. Rows 84 and 86 have no such name because setPartHidden, the function that uses
// it, turns them away. The key of a new row must also be added to the list in resetView.
const HiddenPart hiddenParts[9] {
    { 84, "browserHidden", &MainComponent::browserHidden, "Browser", "" },
    { 80, "waveHidden", &MainComponent::waveHidden, "Waveform", "Waveform" },
    { 81, "devicesHidden", &MainComponent::devicesHidden, "Device buttons", "Devices" },
    { 82, "clipsHidden", &MainComponent::clipsHidden, "Clip area", "Clip area" },
    { 83, "ioHidden", &MainComponent::ioHidden, "Inputs/outputs", "Inputs and outputs" },
    { 87, "exportHidden", &MainComponent::exportHidden, "Export settings", "Export settings" },
    { 85, "transportHidden", &MainComponent::transportHidden, "Playback controls", "Playback controls" },
    { 86, "playheadHidden", &MainComponent::playheadHidden, "Playhead", "" },
    { 88, "ticksHidden", &MainComponent::ticksHidden, "Menu row icons", "Menu row icons" },
};

// A tick means the part is hidden now. The ids are those toggleHiddenPart looks up.
void MainComponent::addHideMenu (juce::PopupMenu& menu)
{
    juce::PopupMenu hide;
    hide.setLookAndFeel (&getLookAndFeel());
    for (const auto& part : hiddenParts)
        hide.addItem (part.id, part.menuText, true, this->*part.flag);
    menu.addSubMenu ("Hide", hide);
}

// Returns false for an id that is not in the table, so a caller can tell that the menu result was
// not handled here.
bool MainComponent::toggleHiddenPart (int result)
{
    const auto* part = findHiddenPart (result);
    if (part == nullptr)
        return false;
    const bool hidden = ! (this->*part->flag);
    if (result == 84)
    {
        setBrowserHidden (hidden);
        return true;
    }
    if (result != 86)
    {
        setPartHidden (result, hidden);
        return true;
    }
    // The playhead takes up no room, so this branch repaints the strip instead of laying out the
    // window. The strip has its own copy of the flag, which must be kept in step.
    playheadHidden = hidden;
    SettingsStore::setSessionBool ("playheadHidden", hidden);
    if (waveStrip != nullptr)
    {
        waveStrip->playheadHidden = hidden;
        waveStrip->setPlayhead (false, -1.0f);
        waveStrip->repaint();
    }
    setStatus (hidden ? "The moving playhead is hidden. Right-click the window or use View to show it again."
                      : "The moving playhead is shown.");
    return true;
}

// Does nothing if the part is already in the wanted state, which saves a settings write, a message
// and a layout. The flag is set before resized() so that the layout can go by the new value.
void MainComponent::setPartHidden (int part, bool hidden)
{
    const auto* entry = findHiddenPart (part);
    if (entry == nullptr || part == 84 || part == 86 || this->*entry->flag == hidden)
        return;
    this->*entry->flag = hidden;
    SettingsStore::setSessionBool (entry->key, hidden);
    setStatus (juce::String (entry->messageName)
               + (hidden ? " hidden. Right-click the window or use View to show it again." : " shown."));
    resized();
}

// A status text alone keeps the bar, except while a hint is showing.
bool MainComponent::tipBarWanted() const
{
    return workBarState.shown || tooltipsOn || (! hintShowing && lastStatusText.isNotEmpty());
}

// Resets each value twice, in memory and in the settings, so that the layout holds after a
// restart. The batch object has to live until the function ends to cover the writes.
void MainComponent::resetView()
{
    // Every key below goes to the settings file in one write.
    const SettingsStore::SessionBatch batch;
    paneState.splitWidth = 0;
    paneState.splitDragging = false;
    for (int s = 0; s < numSections; ++s)
    {
        sectionHeights[s] = 0;
        SettingsStore::setSessionInt (sectionKey (s), 0);
        // There may be fewer handles than sections; the stored values are reset either way.
        if (s < moduleHandles.size())
        {
            moduleHandles[s]->zone = 4;
            moduleHandles[s]->folded = false;
        }
        SettingsStore::setSessionInt ("moduleZone" + juce::String (s), 4);
        SettingsStore::setSessionBool ("moduleFold" + juce::String (s), false);
    }
    for (int edge = 0; edge < 4; ++edge)
        setZoneSize (edge, defaultZoneSizes[edge], true);
    for (int w = 0; w < 2; ++w)
    {
        zoneWidths[w] = 0;
        SettingsStore::setSessionInt ("zoneWidth" + juce::String (w), 0);
    }
    modularMode = false;
    modularScroll = 0;
    SettingsStore::setSessionBool ("modularMode", false);
    refreshModeTicks();
    paneState.focusWidth = 0;
    if (waveStrip != nullptr)
        waveStrip->playheadHidden = false;
    // The flags are cleared directly, not through setPartHidden, which would lay out the window
    // and write a message for each part. One resized() near the end serves them all.
    for (const auto& part : hiddenParts)
        this->*part.flag = false;
    for (const char* key : { "browserHidden", "waveHidden", "devicesHidden", "clipsHidden", "ioHidden", "exportHidden",
                             "transportHidden", "ticksHidden", "playheadHidden", "listCentered" })
        SettingsStore::setSessionBool (key, false);
    SettingsStore::setSessionInt ("focusWidth", 0);
    resetClipColumns();
    // The page uncropped; re-applications scheduled before now do nothing.
    pageCrop = 0;
    ++cropRestoreGeneration;
    if (pageCropper != nullptr)
        pageCropper->repaint();
    applyPageCrop();
    // The crop is also stored per site, so the current host's entry is set to 0 too. Without an
    // open site there is no entry to change.
    if (const auto host = currentSiteHost(); host.isNotEmpty())
        MainHelpers::storeSiteCrop (host, 0);
    resized();
    clipTable.scrollToEnsureRowIsOnscreen (0);
    clipTable.getVerticalScrollBar().setCurrentRangeStart (0.0);
    setStatus ("Back to the usual layout: the browser, the clip list, and every device at its usual size.");
}
