#pragma once

#include "app/MainComponent.h"
#include "browser/PageControls.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The controls of the browser bar and the find bar.
struct MainComponent::BrowserBar
{
    BrowserBar();

    juce::DrawableButton home { "Home", juce::DrawableButton::ImageFitted };
    juce::DrawableButton back { "Back", juce::DrawableButton::ImageFitted };
    juce::DrawableButton forward { "Forward", juce::DrawableButton::ImageFitted };
    juce::DrawableButton refresh { "Refresh", juce::DrawableButton::ImageFitted };
    juce::DrawableButton star { "Save page", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saved { "Saved pages", juce::DrawableButton::ImageFitted };
    juce::DrawableButton download { "Download", juce::DrawableButton::ImageFitted };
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
