#pragma once

#include "browser/PageControls.h"
#include "ui/MainWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The controls of the browser bar and the find bar.
struct BrowserBar
{
    BrowserBar();

    DrawableIconButton home { "Home" };
    DrawableIconButton back { "Back" };
    DrawableIconButton forward { "Forward" };
    DrawableIconButton refresh { "Refresh" };
    DrawableIconButton star { "Save page" };
    DrawableIconButton saved { "Saved pages" };
    DrawableIconButton download { "Download" };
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
