/*
 * Shows the current key and mouse assignments and lets the user replace them. The panel builds one
 * flat list of entries at construction, and painting and mouse handling share it: entry i sits at
 * i times the row height. A left click on a row arms one of two capture fields, and the next key,
 * click or wheel step goes to the host, which supplies the texts that the following repaint shows.
 * A right click offers fixed choices in a menu instead. The window owns the panel and closes
 * through a posted call to the host.
 */
#include "app/HotkeysWindow.h"

#include "desktop/DesktopWindows.h"
#include "desktop/Hotkeys.h"

#include <cmath>

namespace
{
    constexpr juce::uint32 hotkeysBright = 0xffe7e9ea, hotkeysDim = 0xff9197a1, hotkeysNone = 0xff6e7681,
                           hotkeysBox = 0xff1a1a1a;
    constexpr int hotkeysRowHeight = 32;
}

//==============================================================================
HotkeysPanel::HotkeysPanel (HotkeysHost& ownerToUse) : owner (ownerToUse)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);

    entries.push_back ({ 0, -1, "The wave (mouse)" });
    for (int row = 0; row < 3; ++row)
        entries.push_back ({ 1, row, {} });
    juce::String group;
    for (int action = 0; action < Hotkeys::count; ++action)
    {
        // A heading is added whenever the group differs from the previous action's, so actions of
        // one group must have consecutive numbers or their heading would appear twice.
        if (Hotkeys::hotkeyGroup (action) != group)
        {
            group = Hotkeys::hotkeyGroup (action);
            entries.push_back ({ 0, -1, group });
        }
        entries.push_back ({ 2, action, {} });
    }

    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    // The false keeps ownership here: rows is a member, and a viewport that deleted it would free
    // it a second time.
    viewport.setViewedComponent (&rows, false);
    addAndMakeVisible (viewport);

    resetButton.setTooltip ("Every shortcut back to its default.");
    resetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff000000));
    resetButton.setColour (juce::TextButton::textColourOffId, juce::Colour (hotkeysBright));
    // Clicking the button must not take the keyboard focus away from the panel, which needs it to
    // receive keys.
    resetButton.setWantsKeyboardFocus (false);
    resetButton.onClick = [this]
    {
        // Without this, a row still waiting for input would take the next key after the reset and
        // change an assignment again.
        endCapture();
        owner.resetHotkeys();
        repaintAll();
    };
    addAndMakeVisible (resetButton);

    // The height has to be set before setSize, because that call runs resized(), which replaces
    // the width but keeps this height. Twenty entries, for example, give 32 * 20 + 8 = 648 pixels.
    rows.setSize (520, hotkeysRowHeight * (int) entries.size() + 8);
    setSize (560, 720);
    owner.openHotkeysPanel() = this;
}

HotkeysPanel::~HotkeysPanel()
{
    // Clears the host's pointer only if it still names this panel, so a panel registered later
    // stays registered.
    if (owner.openHotkeysPanel() == this)
        owner.openHotkeysPanel() = nullptr;
}

void HotkeysPanel::resized()
{
    auto area = getLocalBounds();
    // At 560 x 720 the prompt takes 52 pixels and the bottom strip 44, which leaves the viewport y
    // = 52 to 676. The jmin calls keep both strips within a window that is shorter than that.
    area.removeFromTop (juce::jmin (52, area.getHeight()));
    auto bottom = area.removeFromBottom (juce::jmin (44, area.getHeight()));
    resetButton.setBounds (16, bottom.getY(), 88, juce::jmax (0, bottom.getHeight() - 10));
    viewport.setBounds (area);
    rows.setSize (viewport.getMaximumVisibleWidth(), rows.getHeight());
}

juce::String HotkeysPanel::promptText() const
{
    if (keyCaptureAction >= 0)
        return "Press the key to use, with Ctrl, Shift, or Alt if you like. Escape cancels.";
    // Row 2 accepts buttons only, in step with mouseWheelMove, which captures for rows 0 and 1.
    if (mouseCaptureRow == 2)
        return "Click the mouse button to use, with Ctrl, Shift, or Alt if you like. Escape cancels.";
    if (mouseCaptureRow >= 0)
        return "Scroll the mouse wheel or click a button, with Ctrl, Shift, or Alt if you like. Escape cancels.";
    return "Click a shortcut to change it. Right-click it for its default, or for no key.";
}

void HotkeysPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (hotkeysDim));
    g.setFont (juce::Font (14.5f));
    g.drawFittedText (promptText(), 16, 10, getWidth() - 32, 40, juce::Justification::topLeft, 2);
}

void HotkeysPanel::repaintAll()
{
    repaint();
    rows.repaint();
}

void HotkeysPanel::endCapture()
{
    keyCaptureAction = -1;
    mouseCaptureRow = -1;
}

int HotkeysPanel::entryAt (int y) const
{
    // Integer division rounds towards zero, so y = -5 would otherwise count as entry 0.
    if (y < 0)
        return -1;
    const int i = y / hotkeysRowHeight;
    // For example, y = 40 gives entry 1, the first wave row, while y = 10 gives the heading at 0
    // and so -1. The 8 spare pixels below the last entry also give -1.
    return i < (int) entries.size() && entries[(size_t) i].kind != 0 ? i : -1;
}

bool HotkeysPanel::keyPressed (const juce::KeyPress& key)
{
    // An unused key is passed on to the parents, which is how Escape reaches the window and closes
    // it when nothing is being captured.
    if (keyCaptureAction < 0 && mouseCaptureRow < 0)
        return false;
    // This matches Escape without modifiers; Shift+Escape goes on as a key to assign.
    if (key == juce::KeyPress::escapeKey)
    {
        endCapture();
        repaintAll();
        return true;
    }
    if (keyCaptureAction >= 0)
    {
        // Copied first because endCapture() sets the field to -1. The capture is over before the
        // host is called.
        const int action = keyCaptureAction;
        endCapture();
        owner.setHotkeyFromKeyPress (action, key);
        repaintAll();
    }
    // A wave row waits for a mouse control: keys change nothing.
    return true;
}

void HotkeysPanel::showRowMenu (const Entry& entry)
{
    endCapture();
    repaintAll();
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    if (entry.kind == 1)
    {
        menu.addItem (1, "Back to the default");
    }
    else
    {
        const auto standard = Hotkeys::defaultText (entry.index);
        menu.addItem (1, standard.isEmpty() ? juce::String ("Back to the default (none)")
                                            : "Back to the default (" + Hotkeys::label (standard) + ")");
        // The item is greyed out when the action has no key to remove.
        menu.addItem (2, "No key", owner.hasHotkey (entry.index));
    }
    lastMenu = menu;
    // The menu answers after this method has returned, when the panel may be gone, so the callback
    // goes through a safe pointer. It also holds its own copy of the entry, since the reference
    // may no longer be valid by then.
    juce::Component::SafePointer<HotkeysPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rows).withMousePosition(),
                        [safe, entry] (int result)
                        {
                            if (auto* panel = safe.getComponent())
                                panel->rowMenuChosen (entry, result);
                        });
}

void HotkeysPanel::rowMenuChosen (const Entry& entry, int result)
{
    // Zero means the menu was dismissed without a choice.
    if (result == 0)
        return;
    // Wave rows offer only item 1. For an action, 1 restores the default text and 2 sets an empty
    // text for no key.
    if (entry.kind == 1)
        owner.setWaveBinding (entry.index, Hotkeys::waveRowDefault (entry.index));
    else if (result == 1)
        owner.setHotkey (entry.index, Hotkeys::defaultText (entry.index));
    else
        owner.setHotkey (entry.index, {});
    repaintAll();
}

//==============================================================================
HotkeysPanel::Rows::~Rows() = default;

void HotkeysPanel::Rows::mouseMove (const juce::MouseEvent& event)
{
    const int entry = panel.entryAt (event.y);
    // Repaints only when the pointer reaches another entry, not on each pixel of movement.
    if (entry == panel.hoverEntry)
        return;
    panel.hoverEntry = entry;
    setMouseCursor (entry >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void HotkeysPanel::Rows::mouseExit (const juce::MouseEvent&)
{
    if (panel.hoverEntry == -1)
        return;
    panel.hoverEntry = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void HotkeysPanel::Rows::mouseDown (const juce::MouseEvent& event)
{
    // Only the right button opens a menu here, so Ctrl+left can be a control.
    const bool popup = event.mods.isPopupMenu();
    // While a wave row waits, a press anywhere in the list is the new control, even over a heading
    // or another row. A right click falls through, ends the capture and may open a menu.
    if (panel.mouseCaptureRow >= 0 && ! popup)
    {
        const int row = panel.mouseCaptureRow;
        panel.endCapture();
        panel.owner.setWaveBindingFromClick (row, event);
        panel.repaintAll();
        return;
    }
    const int index = panel.entryAt (event.y);
    // Any other press cancels a pending capture, including one on a heading or below the last
    // entry.
    panel.endCapture();
    if (index < 0)
    {
        panel.repaintAll();
        return;
    }
    const auto entry = panel.entries[(size_t) index];
    if (popup)
    {
        panel.showRowMenu (entry);
        return;
    }
    if (entry.kind == 1)
        panel.mouseCaptureRow = entry.index;
    else
        panel.keyCaptureAction = entry.index;
    // The panel needs the focus for wave rows too, so that Escape can cancel their capture.
    panel.grabKeyboardFocus();
    panel.repaintAll();
}

void HotkeysPanel::Rows::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const int row = panel.mouseCaptureRow;
    // Momentum events do not count as a wheel step. They, and wheel moves while no wheel capture
    // is armed, go to the base class, which lets the viewport scroll.
    if (! wheel.isInertial && (row == 0 || row == 1))
    {
        // Smaller steps are swallowed and the capture goes on. Written as a negated >=, the test
        // also rejects a delta that is not a number.
        if (! (std::abs (wheel.deltaY) >= Hotkeys::wheelCaptureThreshold))
            return;
        // Undoes the system's reversed scrolling, so the sign follows the wheel itself: a reversed
        // -0.5 becomes 0.5.
        const float d = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
        panel.endCapture();
        panel.owner.setWaveBindingFromWheel (row, event, d);
        panel.repaintAll();
        return;
    }
    juce::Component::mouseWheelMove (event, wheel);
}

void HotkeysPanel::Rows::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    const int w = getWidth();
    for (size_t i = 0; i < panel.entries.size(); ++i)
    {
        const auto& entry = panel.entries[i];
        const int y = hotkeysRowHeight * (int) i;
        // Headings must leave the loop here: their index of -1 equals the idle value of the
        // capture fields and would look like a capture.
        if (entry.kind == 0)
        {
            g.setColour (juce::Colour (hotkeysBright));
            g.setFont (juce::Font (15.0f, juce::Font::bold));
            g.drawText (entry.text, 16, y + 8, w - 32, 24, juce::Justification::centredLeft, true);
            continue;
        }
        const bool capturing = entry.kind == 1 ? panel.mouseCaptureRow == entry.index
                                               : panel.keyCaptureAction == entry.index;
        // With w = 552 the box spans x = 270 to 536, 16 pixels short of the right edge, and the
        // text inside it spans 278 to 528.
        const juce::Rectangle<int> box (270, y + 3, w - 286, 26);
        if (capturing)
        {
            g.setColour (juce::Colour (hotkeysBox));
            g.fillRect (box);
            g.setColour (juce::Colour (hotkeysBright));
            g.drawRect (box, 1);
        }
        else if ((int) i == panel.hoverEntry)
        {
            g.setColour (juce::Colour (hotkeysBox));
            g.fillRect (box);
        }
        g.setColour (juce::Colour (hotkeysDim));
        g.setFont (juce::Font (14.5f));
        g.drawText (entry.kind == 1 ? Hotkeys::waveRowLabel (entry.index) : Hotkeys::hotkeyLabel (entry.index),
                    24, y, 240, hotkeysRowHeight, juce::Justification::centredLeft, true);
        const auto text = capturing ? juce::String ("...")
                        : entry.kind == 1 ? Hotkeys::mouseComboLabel (panel.owner.waveBinding (entry.index))
                                          : panel.owner.hotkeyText (entry.index);
        // The dimmer colour depends on the exact text "None" coming back from the host or the
        // label function.
        g.setColour (juce::Colour (text == "None" ? hotkeysNone : hotkeysBright));
        g.drawText (text, 278, y, w - 302, hotkeysRowHeight, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
HotkeysWindow::HotkeysWindow (HotkeysHost& ownerToUse, HotkeysPanel* panel, juce::LookAndFeel* look)
    : juce::DocumentWindow ("Hotkeys", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true),
      owner (ownerToUse)
{
    setLookAndFeel (look);
    setUsingNativeTitleBar (false);
    setTitleBarHeight (32);
    setResizable (false, false);
    setColour (juce::DocumentWindow::textColourId, juce::Colour (hotkeysBright));
    // The window takes ownership of the panel and resizes itself to fit it, so this comes after
    // the title bar height and before the centring, which reads the window's size.
    setContentOwned (panel, true);
    centreAroundComponent (&owner.hotkeysOwner(), getWidth(), getHeight());
}

HotkeysWindow::~HotkeysWindow()
{
    // Detaches the look, which the window does not own, before the base classes are destroyed.
    setLookAndFeel (nullptr);
}

bool HotkeysWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (auto* open = owner.openHotkeysPanel())
            open->repaint();
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}

void HotkeysWindow::closeButtonPressed()
{
    // Closing may destroy this window, so it is posted rather than done inside the window's own
    // event handler. The posted call captures the host instead of this, and uses it only if the
    // owner component still exists.
    juce::Component::SafePointer<juce::Component> safe (&owner.hotkeysOwner());
    juce::MessageManager::callAsync ([safe, host = &owner]
    {
        if (safe.getComponent() != nullptr)
            host->closeHotkeys();
    });
}
