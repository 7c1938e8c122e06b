/*
 * Draws the About window and opens the site link in the system browser. Escape, taken by the panel
 * or by the window, and the close button both end in closeButtonPressed(), which posts the owner's
 * callback to the message queue. The main component is held through a safe pointer, so a posted
 * close is dropped once that component is gone.
 */
#include "app/AboutWindow.h"
#include "desktop/DesktopLaunch.h"
#include "app/OrvexApplication.h"
#include "app/UpdateCheck.h"
#include "ui/SharedWidgets.h"

#include <cmath>

bool openWebAddress (const juce::String& address)
{
    return DesktopLaunch::start ({ "xdg-open", address }, -1, false, nullptr) != nullptr;
}

namespace
{
    juce::String aboutVersionText()
    {
        // There may be no application object; the fixed version text then stands in.
        auto* app = juce::JUCEApplicationBase::getInstance();
        return versionLabel (app != nullptr ? app->getApplicationVersion() : juce::String ("1.1.21"));
    }
}

AboutPanel::SiteLink::SiteLink()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AboutPanel::SiteLink::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed even when the pointer has left it,
    // so the position is checked. A press that became a drag does not open the page either.
    if (! e.mouseWasDraggedSinceMouseDown() && getLocalBounds().contains (e.getPosition()))
        openWebAddress ("https://" + SiteConfig::siteName());
}

void AboutPanel::SiteLink::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void AboutPanel::SiteLink::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void AboutPanel::SiteLink::paint (juce::Graphics& g)
{
    const juce::Font font (15.0f);
    const bool over = hovered;
    g.setFont (font);
    g.setColour (juce::Colour (over ? 0xffffffff : 0xffe7e9ea));
    const auto site = SiteConfig::siteName();
    g.drawText (site, getLocalBounds(), juce::Justification::centredLeft, false);
    // The underline is as wide as the text, not the component, which resized() makes 4 pixels
    // wider.
    if (over)
        g.fillRect (0.0f, (float) getHeight() - 2.0f, std::ceil (measureText (font, site).getWidth()), 1.0f);
}

AboutPanel::AboutPanel()
{
    // An opaque component must cover its whole area, which fillAll() in paint() does.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (siteLink);
    // Setting the size calls resized(), which places the link.
    setSize (380, 118);
}

void AboutPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText ("Orvex " + aboutVersionText() + " by Tarrow", 20, 18, getWidth() - 40, 24,
                juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (13.0f));
    g.drawText ("Sample anything, then edit, record, master, and share it.", 20, 46, getWidth() - 40, 20,
                juce::Justification::centredLeft, false);
}

bool AboutPanel::keyPressed (const juce::KeyPress& key)
{
    // An unhandled key goes on to the parent component; Escape counts as handled even without a
    // callback.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}

void AboutPanel::resized()
{
    // The font height must match the one in SiteLink::paint(), or the text may not fit its bounds.
    const int w = (int) std::ceil (measureText (juce::Font (15.0f), SiteConfig::siteName()).getWidth());
    siteLink.setBounds (20, 78, w + 4, 24);
}

AboutWindow::AboutWindow (juce::Component& mainComponent, AboutPanel* panel, juce::LookAndFeel& look, std::function<void()> close)
    : juce::DocumentWindow ("About", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true),
      main (&mainComponent), onClose (std::move (close))
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (32);
    setResizable (false, false);
    setLookAndFeel (&look);
    setColour (juce::DocumentWindow::textColourId, juce::Colour (0xffe7e9ea));
    // The window owns the panel from the next line on, so the captured pointer stays valid as long
    // as the panel does.
    panel->onClose = [this] { closeButtonPressed(); };
    // Sizes the window around the panel's 380 by 118 pixels, so it has to come before the
    // centring, which uses the result.
    setContentOwned (panel, true);
    centreAroundComponent (&mainComponent, getWidth(), getHeight());
}

bool AboutWindow::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}

void AboutWindow::closeButtonPressed()
{
    // Both members are copied into the posted call, which never touches the window itself: the
    // window may be deleted before or while it runs.
    juce::MessageManager::callAsync ([owner = main, close = onClose]
    {
        if (owner.getComponent() != nullptr && close)
            close();
    });
}
