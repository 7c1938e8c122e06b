#pragma once

#include "app/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The address bar: Return navigates, focus loss puts the page's address back.
class MainComponent::AddressField : public juce::TextEditor
{
public:
    AddressField();
    std::function<void()> onFocusLost;
    void focusLost (FocusChangeType) override;
};

// The find field: a key hook sees every key first; Escape closes, Return
// finds forwards and Shift+Return backwards.
class MainComponent::FindField : public juce::TextEditor
{
public:
    FindField();
    std::function<bool (const juce::KeyPress&)> keyHook;
    std::function<void()> onEscape, onNext, onPrevious;
    bool keyPressed (const juce::KeyPress&) override;
};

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
    juce::ComboBox takeModeBox, takeKindBox, videoFormatBox;
    bool fillingChoosers = false;
};
