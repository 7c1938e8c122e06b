// The accent colours from the settings, the pencil images and the Colors
// window.

#include "app/MainComponent.h"
#include "desktop/DesktopWindows.h"
#include "ui/ColorsWindow.h"
#include "ui/DrawingHelpers.h"

void MainComponent::loadAccents()
{
    Accents::load ([] (const juce::String& key) { return SettingsStore::sessionString (key); });
}

void MainComponent::refreshPenCursor()
{
    const auto penColour = Accents::defaults[(size_t) Accents::Slot::Pen];
    if (auto icon = MainHelpers::loadIcon ("pencil.svg", penColour, true))
    {
        // The Graphics lives in its own block so that drawing has ended before the image is handed
        // on.
        juce::Image cursor (juce::Image::ARGB, 22, 22, true);
        {
            juce::Graphics g (cursor);
            icon->drawWithin (g, cursor.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        keyboardSynth.setPencilCursor (cursor);
        drumRack.setPenCursor (cursor);
    }
    // Unlike the cursor, which stays as it was when the icon fails to load, the button image is
    // handed over regardless and is then fully transparent.
    juce::Image button (juce::Image::ARGB, 18, 18, true);
    if (auto icon = MainHelpers::loadIcon ("pencil.svg", penColour, true))
    {
        juce::Graphics g (button);
        icon->drawWithin (g, button.getBounds().toFloat().reduced (1.0f), juce::RectanglePlacement::centred, 1.0f);
    }
    keyboardSynth.setPencilIcon (button);
    drumRack.setPenIcon (button);
}

void MainComponent::showColors()
{
    // At most one Colors window exists; asking again brings the open one to the front.
    if (colorsWindow != nullptr)
    {
        colorsWindow->toFront (true);
        return;
    }
    auto* panel = new ColorsPanel();
    panel->onChange = [this] (Accents::Slot slot)
    {
        const auto colour = Accents::colour (slot);
        SettingsStore::setSessionString (Accents::settingsKey (slot), Accents::storedText (colour));
        // The pencil pictures have the pen colour drawn into them, so a repaint alone would not
        // change them.
        if (slot == Accents::Slot::Pen)
            refreshPenCursor();
        repaint();
        setStatus (Accents::rowLabel (slot) + " colour is #" + colour.toDisplayString (false).toUpperCase() + ".");
    };
    auto window = std::make_unique<ColorsWindow> (panel, &getLookAndFeel(), *this);
    juce::Component::SafePointer<MainComponent> safe (this);
    window->onClose = [safe]
    {
        // Closing is posted so that the window is not destroyed inside its own callback. The safe
        // pointer covers the main component going away before the message arrives.
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* main = safe.getComponent())
                main->closeColors();
        });
    };
    colorsWindow = std::move (window);
    DesktopWindows::showDialog (*colorsWindow, this);
}

void MainComponent::closeColors()
{
    // A second posted close finds no window and ends here.
    if (colorsWindow == nullptr)
        return;
    // The window lets go of the borrowed look before it is destroyed.
    colorsWindow->setLookAndFeel (nullptr);
    colorsWindow.reset();
}
