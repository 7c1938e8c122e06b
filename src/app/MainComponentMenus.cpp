// The menu bar (File, Edit, View, Options, Help), the window-background and
// waveform right-click menus, and the bounce of a clip to a new one. Menus
// are built afresh from the current state each time they open.

#include "app/MainComponent.h"
#include "browser/PageScripts.h"
#include "clips/ClipListOps.h"
#include "clips/WaveStrip.h"
#include "ui/BackgroundClicks.h"
#include "ui/HiddenParts.h"
#include "ui/LayoutParts.h"
#include "ui/SharedWidgets.h"

#include <algorithm>

namespace
{
    // The order must match getMenuBarNames, because JUCE hands back a menu's position in that
    // list.
    enum MenuIndex { fileMenu, editMenu, viewMenu, optionsMenu, helpMenu };
    constexpr int quitItem = 99;   // the File menu's last item

    // Only displays the key text beside the item; the key itself is not bound here.
    juce::PopupMenu::Item menuItemWithKey (int id, const juce::String& text, bool enabled, const juce::String& keyText)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = id;
        item.isEnabled = enabled;
        item.shortcutKeyDescription = keyText;
        return item;
    }
}

//==============================================================================
juce::StringArray MainComponent::getMenuBarNames()
{
    return { "File", "Edit", "View", "Options", "Help" };
}

bool MainComponent::fileItemsFree() const
{
    return ! folderChooserOpen && ! importChooserOpen && ! workChooserOpen && ! workBusy;
}

// The row is checked at both ends before indexing, since nothing may be selected. A clip without
// audio or with the status "saving" is refused.
bool MainComponent::selectedClipExportable() const
{
    const int row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
        return false;
    const auto& clip = clips[(size_t) row];
    return clip.hasAudio() && clip.status != "saving";
}

// Goes from clips to the rack and synth, then the arrangement tracks, and stops at the first thing
// found. The tracks are scanned only when all else is empty.
bool MainComponent::exportEntryEnabled()
{
    if (! clips.empty())
        return true;
    if (drumRack.hasAnySample() || drumRack.hasSteps() || keyboardSynth.hasRollNotes())
        return true;
    for (int track = 0; track < numTracks; ++track)
        if (arrangeTrackHasAudio (track))
            return true;
    return false;
}

// Trims the text, drops the scheme, then cuts at the first port, path, query or fragment mark. For
// example, "name:80/a" gives "name", and text without such a mark comes back whole.
juce::String MainComponent::addressHost (const juce::String& address)
{
    auto rest = address.trim();
    // The scheme has to go before the cut below, or the colon in "://" would end the host too
    // early.
    if (rest.contains ("://"))
        rest = rest.fromFirstOccurrenceOf ("://", false, false);
    // A leading slash would otherwise put the cut at position 0 and leave an empty host.
    while (rest.startsWithChar ('/'))
        rest = rest.substring (1);
    const int end = rest.indexOfAnyOf ("/:?#");
    return end < 0 ? rest : rest.substring (0, end);
}

// Item ids are unique only within one top-level menu: 4 is Import in File, Reset view in View,
// Colors in Options and the update check in Help. Submenu items report under their top-level menu,
// so their ids must not collide with its own. An id changed here must change in menuItemSelected
// too.
juce::PopupMenu MainComponent::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    switch (topLevelMenuIndex)
    {
        case fileMenu:
        {
            // Read once for the four items that open choosers or work files. Export has its own
            // test, and Quit stays enabled throughout.
            const bool free = fileItemsFree();
            menu.addItem (1, "Open...", free);
            menu.addItem (menuItemWithKey (2, "Save", free, "Ctrl + S"));
            menu.addItem (3, "Save As...", free);
            menu.addSeparator();
            menu.addItem (4, "Import...", free);
            // Two separate tests: the inner one says whether the selected clip can be exported,
            // the outer one whether the submenu opens at all. With steps in the drum rack but no
            // clip selected, the submenu is still available.
            menu.addSubMenu ("Export", showExportMenu (selectedClipExportable()), exportEntryEnabled());
            menu.addSeparator();
            menu.addItem (menuItemWithKey (quitItem, "Quit", true, "Ctrl + Q"));
            break;
        }
        case editMenu:
        {
            const int row = selectedClipRow();
            menu.addItem (menuItemWithKey (1, "Undo", editHistory.canUndo(), hotkeyText (Hotkeys::undo)));
            menu.addItem (menuItemWithKey (2, "Redo", editHistory.canRedo(), hotkeyText (Hotkeys::redo)));
            menu.addItem (menuItemWithKey (3, "Rename", row >= 0 && row < (int) clips.size(), hotkeyText (Hotkeys::rename)));
            menu.addSeparator();
            menu.addItem (9, "All effects off");
            break;
        }
        case viewMenu:
        {
            // Each part carries a pointer to its hidden flag in this class. The tick is the flag
            // inverted, so a ticked entry is a visible part.
            for (const auto& part : hiddenParts)
                menu.addItem (part.id, part.menuText, true, ! (this->*part.flag));
            menu.addSeparator();
            menu.addItem (8, "Modular mode", true, modularMode);
            menu.addItem (7, "Tooltips", true, tooltipsOn);
            menu.addSeparator();
            menu.addItem (4, "Reset view");
            break;
        }
        case optionsMenu:
        {
            // Disabled while either kind of recording runs.
            menu.addItem (1, "Audio settings", ! recording.load() && ! arrangeRecording.load());
            menu.addItem (2, "Hotkeys");
            menu.addItem (3, "MIDI");
            menu.addItem (4, "Colors");
            menu.addItem (6, "AI control (MCP)...", true, isAiControlChosen());
            const auto start = startPageUrl();
            // The address field is read only when the browser bar exists; otherwise the typed text
            // is empty.
            const auto typed = browserBar != nullptr ? getAddressField().getText().trim() : juce::String();
            juce::PopupMenu startPage;
            // Offered only for a web address that differs from the present start page.
            startPage.addItem (10, "Use This Page at Startup", MainHelpers::isWebAddress (typed) && typed != start);
            startPage.addItem (11, "Reset to Freesound", true, start == defaultStartPage());
            startPage.addSeparator();
            // A disabled item, used as a label that shows where the browser starts.
            startPage.addItem (12, "Opens: " + addressHost (start), false);
            juce::PopupMenu browser;
            browser.addSubMenu ("Start Page", startPage);
            menu.addSubMenu ("Browser", browser);
            break;
        }
        case helpMenu:
            menu.addItem (2, "Report a bug");
            menu.addItem (5, "Logs");
            menu.addItem (3, "About");
            menu.addItem (4, "Check for updates");
            break;
        default:
            break;
    }
    return menu;
}

// Decodes an id together with its menu's index, as ids repeat between menus. Unknown ids fall
// through to the defaults and do nothing.
void MainComponent::menuItemSelected (int menuItemID, int topLevelMenuIndex)
{
    switch (topLevelMenuIndex)
    {
        case fileMenu:
            switch (menuItemID)
            {
                case 1: openWork(); break;
                case 2: saveWork(); break;
                case 3: saveWorkAs(); break;
                case 4: importAudio(); break;
                case quitItem: requestQuit(); break;
                // Exports the clip selected now, so the row is looked up and checked again rather
                // than remembered from when the menu was built.
                case 46:
                {
                    const int row = selectedClipRow();
                    if (row >= 0 && row < (int) clips.size())
                        exportClips ({ clips[(size_t) row].id });
                    break;
                }
                // The other export ids go on with an empty clip id, since the menu bar has no
                // clicked clip.
                case 40: case 41: case 42: case 43: case 44: case 45:
                case 48: case 49: case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57:
                    runExportMenuItem (menuItemID, {});
                    break;
                default: break;
            }
            break;
        case editMenu:
            switch (menuItemID)
            {
                case 1: undo(); break;
                case 2: redo(); break;
                case 3: renameSelected(); break;
                case 9: allEffectsOff(); break;
                default: break;
            }
            break;
        case viewMenu:
            // Hidden-part ids are tried first; a true result means the id was one of them and has
            // been handled.
            if (toggleHiddenPart (menuItemID))
                break;
            if (menuItemID == 4)
                resetView();
            else if (menuItemID == 7)
                setTooltipsOn (! tooltipsOn);
            else if (menuItemID == 8)
                setModularMode (! modularMode);
            break;
        case optionsMenu:
            switch (menuItemID)
            {
                case 1: showAudioSettings(); break;
                case 2: showHotkeys(); break;
                case 3: showMidi(); break;
                case 4: showColors(); break;
                case 6: showAiControl(); break;
                // The address is read again at the moment of choosing, behind the same check for
                // the bar as when the menu was built.
                case 10:
                    if (browserBar != nullptr)
                        setStartPage (getAddressField().getText().trim());
                    break;
                case 11: setStartPage ({}); break;
                default: break;
            }
            break;
        case helpMenu:
            switch (menuItemID)
            {
                case 2: copyBugReportAddress(); break;
                case 5: openLogsFolder(); break;
                case 3: showAbout(); break;
                case 4: checkForUpdate (true); break;
                default: break;
            }
            break;
        default:
            break;
    }
}

//==============================================================================
void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    // A component can also receive events that began on its children when it listens to them, so
    // the origin is compared to keep their presses from opening this menu.
    if (e.eventComponent == this && e.mods.isPopupMenu())
        showHideMenu();
}

// Compares identity, not ancestry: a knob or button inside a section is not background, though the
// section itself is.
bool MainComponent::isWorkAreaBackground (const juce::Component* component) const
{
    if (component == nullptr)
        return false;
    // A JUCE viewport keeps its content in an inner holder, the content's parent. Presses beside
    // content smaller than the view land on that holder, so it counts too; the null check must
    // come before asking for the parent.
    if (component == &workContent || component == &workViewport || component == workViewport.getViewedComponent()
        || (workViewport.getViewedComponent() != nullptr && component == workViewport.getViewedComponent()->getParentComponent()))
        return true;
    for (auto* grip : sideGrips)
        if (component == grip)
            return true;
    // A section without a component cannot match, because null was turned away at the top.
    for (int s = 0; s < numSections; ++s)
        if (component == sectionComponent (s))
            return true;
    // The same three surfaces as for the work area: the viewport, its content and the holder
    // between them.
    for (auto* zone : zoneViewports)
    {
        auto* shown = zone->getViewedComponent();
        if (component == zone || (shown != nullptr && (component == shown || component == shown->getParentComponent())))
            return true;
    }
    return false;
}

juce::String MainComponent::waveMenuTarget() const
{
    // While the strip shows the sampler, the beat or a pad, the selected clip is not what the user
    // sees there, so the menu gets no target.
    if (waveShowsSampler || waveShowsBeat || shownPad >= 0)
        return {};
    const int row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
        return {};
    const auto& clip = clips[(size_t) row];
    if (! clip.hasAudio() || clip.status == "capturing" || clip.status == "saving")
        return {};
    return clip.id;
}

// The ids chosen here are decoded by rightClickMenuChosen, so both must change together. They
// differ from the menu bar's ids for the same actions: Reset view is 12 here and 4 there.
juce::PopupMenu MainComponent::buildRightClickMenu (bool waveMenu, bool hasWaveTarget)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    if (waveMenu)
    {
        // Without a target these two stay listed but disabled.
        menu.addItem (90, "Export clip", hasWaveTarget);
        menu.addItem (91, "Bounce to clip", hasWaveTarget);
        menu.addSeparator();
    }
    menu.addItem (16, "All effects off");
    menu.addSeparator();
    addHideMenu (menu);
    menu.addItem (15, "Modular mode", true, modularMode);
    menu.addSeparator();
    menu.addItem (12, "Reset view");
    return menu;
}

void MainComponent::rightClickMenuChosen (int result, const juce::String& waveTarget)
{
    // Zero means the menu was dismissed. Hidden-part ids are flipped by the call itself and need
    // nothing more.
    if (result == 0 || toggleHiddenPart (result))
        return;
    switch (result)
    {
        case 12: resetView(); break;
        case 15: setModularMode (! modularMode); break;
        case 16: allEffectsOff(); break;
        // The target is tested again, as a result can also come through openPopupMenu, where the
        // disabled state need not have been honoured.
        case 90:
            if (waveTarget.isNotEmpty())
                exportClips ({ waveTarget });
            break;
        case 91:
            if (waveTarget.isNotEmpty())
                bounceToClip (waveTarget);
            break;
        default: break;
    }
}

namespace
{
    void openRightClickMenu (MainComponent& main, juce::PopupMenu menu, const juce::String& waveTarget)
    {
        // The menu answers later, when the component may already be deleted or shutting down. The
        // safe pointer turns null in the first case, and the alive flag covers the second.
        juce::Component::SafePointer<MainComponent> safe (&main);
        auto chosen = [safe, waveTarget] (int result)
        {
            if (auto* owner = safe.getComponent(); owner != nullptr && owner->alive)
                owner->rightClickMenuChosen (result, waveTarget);
        };
        // When a handler is set it takes over completely and nothing is shown. The return also
        // matters because the callback has been moved away.
        if (main.openPopupMenu)
        {
            main.openPopupMenu (menu, std::move (chosen));
            return;
        }
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), std::move (chosen));
    }
}

void MainComponent::showHideMenu()
{
    openRightClickMenu (*this, buildRightClickMenu (false, false), {});
}

void MainComponent::showWaveMenu()
{
    // Taken once, for both the enabled state and the later action, so a selection change while the
    // menu is open does not redirect it to another clip.
    const auto target = waveMenuTarget();
    openRightClickMenu (*this, buildRightClickMenu (true, target.isNotEmpty()), target);
}

//==============================================================================
void MainComponent::bounceToClip (const juce::String& clipId)
{
    const int row = clipIndexById (clipId);
    if (row < 0)
        return;
    // Copied out, since duplicating changes the list and a reference into it could dangle.
    const auto name = clips[(size_t) row].name;
    // The copy, when made, is the clip right after the source; a clip that
    // was there before is not one.
    const auto before = row + 1 < (int) clips.size() ? clips[(size_t) row + 1].id : juce::String();
    const auto noMemory = MainHelpers::notEnoughMemoryText ("bounce " + (name.isNotEmpty() ? name : juce::String ("the clip")));
    duplicateClips ({ clipId });
    const int source = clipIndexById (clipId);
    const auto copyId = source >= 0 && source + 1 < (int) clips.size() ? clips[(size_t) source + 1].id : juce::String();
    // With clips A and B, bouncing A should give A, copy, B. If nothing was added, the next clip
    // is still B, which equals before; if A was last, there is no next clip and the id is empty.
    if (copyId.isEmpty() || copyId == before || copyId == clipId)
    {
        // Only a memory message from the duplication is reworded to speak of the bounce; any other
        // status it left stays.
        if (getLastStatusText().startsWith ("Not enough memory"))
            setStatus (noMemory);
        return;
    }
    if (! cropClips ({ copyId }))
    {
        // The copy goes again: the list is as it was.
        removeClips ({ copyId }, false);
        selectClipRow (clipIndexById (clipId));
        // Set last, so that it replaces any status left by the removal or the selection.
        setStatus (noMemory);
        return;
    }
    setStatus ("Bounced " + name + " to a new clip with its edits and devices in the sound.");
}
