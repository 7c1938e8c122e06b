// The window parts that can be hidden (the Hide submenu of the right-click
// menus) and "Reset view".

#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "ui/ZoneParts.h"

namespace
{
    // Each row ties a menu id to a session key, a flag member of MainComponent and its texts, so
    // the menu, the toggle and the reset all walk one table. Ids must be unique, because
    // toggleHiddenPart stops at the first match.
    struct HideItem
    {
        int id;
        const char* key;
        bool MainComponent::* flag;
        const char* menuText;
        const char* messageName;
    };
    // In menu order; 84 (browser) and 86 (playhead) have messages of their own.
    const HideItem hideItems[] {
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
}

void MainComponent::addHideMenu (juce::PopupMenu& menu)
{
    juce::PopupMenu hide;
    for (const auto& item : hideItems)
        hide.addItem (item.id, item.menuText, true, this->*item.flag);
    menu.addSubMenu ("Hide", hide);
}

// Returns true once an id from the table has been handled. Any other number changes nothing and
// gives false, including the 0 of a dismissed popup menu, so the caller can go on to test its
// other items.
bool MainComponent::toggleHiddenPart (int result)
{
    for (const auto& item : hideItems)
    {
        if (item.id != result)
            continue;
        const bool hidden = ! (this->*item.flag);
        // The browser leaves before its flag is written here: setBrowserHidden gets the new state,
        // and the session write, status text and resized() below are not run for it.
        if (result == 84)
        {
            setBrowserHidden (hidden);
            return true;
        }
        this->*item.flag = hidden;
        MainHelpers::setSessionBool (item.key, hidden);
        if (result == 86)
        {
            if (waveStrip != nullptr)
            {
                // The strip has its own copy of the flag, which must change together with the
                // member.
                waveStrip->playheadHidden = hidden;
                if (hidden)
                    waveStrip->setPlayhead (true, -1.0f);
            }
            setStatus (hidden ? "The moving playhead is hidden. Right-click the window or use Edit to show it again."
                              : "The moving playhead is shown.");
        }
        else
        {
            // Ids 84 and 86 do not get here, which is why their messageName can be empty.
            setStatus (juce::String (item.messageName)
                       + (hidden ? " hidden. Right-click the window or use Edit to show it again." : " shown."));
        }
        resized();
        return true;
    }
    return false;
}

// Sets members back to their defaults and writes the session keys beside them, so the two agree.
// resized() comes after all of that, to lay out once with the final sizes and flags.
void MainComponent::resetView()
{
    paneState.splitWidth = 0;
    paneState.splitDragging = false;
    for (int s = 0; s < numSections; ++s)
    {
        sectionHeights[s] = 0;
        MainHelpers::setSessionInt (sectionKey (s), 0);
        // The bound is checked because there may be fewer handles than sections; the session keys
        // are written for each section either way.
        if (s < moduleHandles.size())
        {
            moduleHandles[s]->zone = 4;
            moduleHandles[s]->folded = false;
        }
        MainHelpers::setSessionInt ("moduleZone" + juce::String (s), 4);
        MainHelpers::setSessionBool ("moduleFold" + juce::String (s), false);
    }
    for (int edge = 0; edge < 4; ++edge)
        setZoneSize (edge, defaultZoneSizes[edge], true);
    for (int w = 0; w < 2; ++w)
    {
        zoneWidths[w] = 0;
        MainHelpers::setSessionInt ("zoneWidth" + juce::String (w), 0);
    }
    setModularMode (false);
    modularScroll = 0;
    refreshModeTicks();
    paneState.focusWidth = 0;
    MainHelpers::setSessionInt ("focusWidth", 0);
    for (const auto& item : hideItems)
    {
        this->*item.flag = false;
        MainHelpers::setSessionBool (item.key, false);
    }
    MainHelpers::setSessionBool ("listCentered", false);
    // The loop above clears the member only, so the strip's copy is cleared here.
    if (waveStrip != nullptr)
        waveStrip->playheadHidden = false;
    resetClipColumns();
    setPageCrop (0);
    resized();
    clipTable.scrollToEnsureRowIsOnscreen (0);
    setStatus ("Back to the usual layout: the browser, the clip list, and every device at its usual size.");
}
