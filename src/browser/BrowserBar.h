#pragma once

#include "app/MainComponent.h"
#include "browser/PageControls.h"
#include "ui/MainWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The controls of the browser bar and the find bar.
struct BrowserBar
{
    BrowserBar();

    MainComponent::IconButton home { "Home" };
    MainComponent::IconButton back { "Back" };
    MainComponent::IconButton forward { "Forward" };
    MainComponent::IconButton refresh { "Refresh" };
    MainComponent::IconButton star { "Save page" };
    MainComponent::IconButton saved { "Saved pages" };
    MainComponent::IconButton download { "Download" };
    AddressField address;
    FindField find;
    juce::TextButton previous { "Previous" }, next { "Next" }, close { "Close" };
    Wordmark wordmark;
    // Drops every grab in progress; shown only with the work bar.
    juce::TextButton stopGrab { "Stop" };
    // The start panel over the page area, shown while the start-panel flag is set.
    HomePanel homePanel;
    juce::ComboBox takeModeBox, takeKindBox, videoFormatBox;
    bool fillingChoosers = false;
};
