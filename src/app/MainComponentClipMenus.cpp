// The clip table's right-click menus: the clip menu of a row, the list
// menu below the rows, the Delete key, and the Export submenu they share.

#include "app/MainComponent.h"
#include "browser/PageScripts.h"
#include "clips/CropRegion.h"

#include <algorithm>

namespace
{
    // The wording for one clip is used as it stands, also for a count of 0. With 3, "Remove" and
    // "clips" the result is "Remove 3 clips".
    juce::String counted (int n, const juce::String& single, const juce::String& word, const juce::String& plural)
    {
        return n <= 1 ? single : word + " " + juce::String (n) + " " + plural;
    }

    // A clip whose save is under way does not count as ready, even though it has audio.
    bool readyToSave (const Clip& clip) { return clip.hasAudio() && clip.status != "saving"; }

    // "Import..." in the clip table's menus; 48 to 57 belong to the Export
    // submenu's arrangement items.
    constexpr int importItem = 58;

    bool importFree (const MainComponent& main)
    {
        // An open chooser or a running job greys out Import. The flags are read while the menu is
        // being built, so the item does not change if they do while the menu is open.
        return ! main.folderChooserOpen && ! main.importChooserOpen && ! main.workChooserOpen && ! main.workBusy;
    }

    // The items both menus end with.
    void addViewItems (MainComponent& main, juce::PopupMenu& menu)
    {
        main.addHideMenu (menu);
        // These two ids appear in both menus, so 12 and 6 must keep the same meaning in
        // clipMenuChosen and listMenuChosen.
        menu.addItem (12, "Reset view");
        menu.addItem (6, "Refresh list");
    }

    bool savedFileExists (const Clip& clip)
    {
        // The path is tested before a juce::File is made from it, as that expects an absolute one.
        // The disk is asked each time, so a file deleted after saving no longer counts.
        return clip.savedFile.isNotEmpty() && juce::File::isAbsolutePath (clip.savedFile)
            && juce::File (clip.savedFile).existsAsFile();
    }
}

//==============================================================================
bool MainComponent::isPopupClick (const juce::MouseEvent& event)
{
    // Ctrl with any button counts as a right click, so a Ctrl-click opens the menus too.
    return event.mods.isRightButtonDown() || event.mods.isCtrlDown();
}

void MainComponent::cellClicked (int row, int, const juce::MouseEvent& event)
{
    showClipMenu (row, event);
}

void MainComponent::backgroundClicked (const juce::MouseEvent& event)
{
    showListMenu (event);
}

void MainComponent::deleteKeyPressed (int)
{
    // Acts on the selected clips and ignores the row the table passes in.
    removeClips (selectedClipIds());
}

juce::PopupMenu::Options MainComponent::clipMenuOptions (const juce::MouseEvent& event)
{
    const auto mouse = event.getScreenPosition();
    // The menu is tied to the table's bottom edge at the pointer's x and opens upwards from there.
    // If the table is hidden or has no height, the pointer's own y is used.
    const int y = clipTable.getHeight() > 0 && clipTable.isShowing() ? clipTable.getScreenBounds().getBottom() : mouse.y;
    return juce::PopupMenu::Options()
        .withTargetScreenArea ({ mouse.x, y, 1, 1 })
        .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::upwards);
}

void MainComponent::showClipMenu (int row, const juce::MouseEvent& event)
{
    if (row < 0 || row >= (int) clips.size())
        return;
    // Any click while the strip shows a drum pad gives it back to the clips.
    if (shownPad >= 0)
    {
        // Set before the refresh calls, so that any of them reading it finds no pad shown.
        shownPad = -1;
        drumRack.refreshEditPanel();
        refreshWave();
        refreshMasterDial();
        reloadFollowingEffectPanels();
    }
    // A plain click ends here, after the pad has been given up; only a popup click goes on to the
    // menu.
    if (! isPopupClick (event))
        return;

    auto target = clipMenuTarget (row);
    // The menu answers later, when clips may have moved or gone and this component may have been
    // deleted. So the callback holds clip ids in place of row numbers, and a SafePointer that
    // turns null on deletion.
    juce::Component::SafePointer<MainComponent> safe (this);
    buildClipMenu (target).showMenuAsync (clipMenuOptions (event), [safe, target] (int result)
    {
        if (auto* main = safe.getComponent(); main != nullptr && main->alive)
            main->clipMenuChosen (target, result);
    });
}

void MainComponent::showListMenu (const juce::MouseEvent& event)
{
    if (! isPopupClick (event))
        return;
    // Unlike the clip menu, this one leaves the selection as it is and only notes the selected
    // clip's id, which is empty when no row is selected.
    const int row = selectedClipRow();
    const auto selectedId = row >= 0 && row < (int) clips.size() ? clips[(size_t) row].id : juce::String();
    juce::Component::SafePointer<MainComponent> safe (this);
    buildListMenu (selectedId).showMenuAsync (clipMenuOptions (event), [safe, selectedId] (int result)
    {
        if (auto* main = safe.getComponent(); main != nullptr && main->alive)
            main->listMenuChosen (selectedId, result);
    });
}

MainComponent::ClipMenuTarget MainComponent::clipMenuTarget (int row)
{
    ClipMenuTarget target;
    if (row < 0 || row >= (int) clips.size())
        return target;
    target.clickedId = clips[(size_t) row].id;
    // A right click outside the selection selects the clicked row first, so the menu acts on what
    // was clicked. Inside the selection, all of it stays selected and becomes the target.
    if (! clipSelection.contains (target.clickedId))
    {
        selectClipRow (row);
        clipTable.selectRow (row);
    }
    // For a valid row, ids always holds at least one entry: the clicked clip stands in when the
    // selection comes back empty.
    target.ids = selectedClipIds();
    if (target.ids.isEmpty())
        target.ids.add (target.clickedId);

    bool allFound = true;
    // These start true and one clip without the setting turns them false, so a tick means that all
    // the target clips have it.
    target.allNormalize = target.allMono = target.allSpread = true;
    for (const auto& id : target.ids)
    {
        const int r = clipIndexById (id);
        if (r < 0)
        {
            allFound = false;
            break;
        }
        const auto& clip = clips[(size_t) r];
        target.allNormalize = target.allNormalize && clip.normalize;
        target.allMono = target.allMono && clip.mono;
        target.allSpread = target.allSpread && clip.spread;
    }
    // The loop stopped at a missing clip, so the flags cover only part of the target and are
    // dropped.
    if (! allFound)
        target.allNormalize = target.allMono = target.allSpread = false;
    return target;
}

juce::PopupMenu MainComponent::buildClipMenu (const ClipMenuTarget& target)
{
    const int n = target.ids.size();
    const bool single = n <= 1;

    const int clickedRow = clipIndexById (target.clickedId);
    const Clip* clicked = clickedRow >= 0 ? &clips[(size_t) clickedRow] : nullptr;
    // Exporting a single clip concerns the clicked clip, not the whole selection.
    const bool canExport = clicked != nullptr && readyToSave (*clicked);

    bool canAnalyze = false, canCrop = false, allFound = true;
    // Ends as the dither value the clips share, or as -2 once two differ or one is missing: values
    // 2, 2, 0 give -2. Neither -1 nor -2 matches an item below, so nothing is ticked then.
    int commonDither = -1;
    for (int i = 0; i < n; ++i)
    {
        const int r = clipIndexById (target.ids[i]);
        if (r < 0)
        {
            allFound = false;
            continue;
        }
        const auto& clip = clips[(size_t) r];
        canAnalyze = canAnalyze || clip.hasAudio();
        // One suitable clip in the selection is enough to enable the item. It needs audio that is
        // not being captured or saved, and something to apply: a crop, edits, or devices switched
        // on.
        canCrop = canCrop
               || (clip.hasAudio() && clip.status != "capturing" && clip.status != "saving"
                   && (MainHelpers::cropsSomething (clip) || clipHasEdits (clip) || clipDevicesOn (clip)));
        if (i == 0)
            commonDither = clip.dither;
        else if (clip.dither != commonDither)
            commonDither = -2;
    }
    if (! allFound)
        commonDither = -2;
    const bool ticks = allFound;

    juce::PopupMenu menu;
    menu.addItem (1, "Rename", single);
    juce::PopupMenu metadata;
    metadata.addItem (31, "View");
    metadata.addItem (9, "Edit");
    metadata.addItem (30, counted (n, "Update", "Update", "clips"));
    menu.addSubMenu ("Metadata", metadata);
    menu.addItem (7, "Normalize", true, ticks && target.allNormalize);
    juce::PopupMenu convert;
    convert.addItem (10, "Mono", true, ticks && target.allMono);
    convert.addItem (11, "Stereo", true, ticks && target.allSpread);
    menu.addSubMenu ("Convert", convert);
    juce::PopupMenu dither;
    // The order counts: the items get ids 20 to 23, and clipMenuChosen takes 20 off to get the
    // dither value.
    const char* ditherNames[] { "No dither", "Rectangular", "Triangular", "Noise shaped" };
    for (int d = 0; d < 4; ++d)
        dither.addItem (20 + d, ditherNames[d], true, commonDither == d);
    menu.addSubMenu ("Dither", dither);
    menu.addItem (8, counted (n, "Analyze", "Analyze", "clips"), canAnalyze);
    menu.addItem (60, counted (n, "Crop clip", "Crop", "clips"), canCrop);
    menu.addItem (47, counted (n, "Reset sample", "Reset", "samples"));
    menu.addSeparator();

    const bool exportEnabled = canExport || drumRack.hasAnySample() || drumRack.hasSteps() || keyboardSynth.hasRollNotes()
                            || arrangeTrackHasAudio (-1);
    menu.addSubMenu ("Export", showExportMenu (canExport), exportEnabled);
    menu.addItem (importItem, "Import...", importFree (*this));
    juce::PopupMenu showIn;
    const bool browser = clicked != nullptr && MainHelpers::isWebAddress (clicked->pageUrl);
    const bool folder = clicked != nullptr && savedFileExists (*clicked);
    showIn.addItem (70, "Browser", browser);
    showIn.addItem (71, "Folder", folder);
    // Needs one target clip and at least one of the two places to show it in.
    menu.addSubMenu ("Show in", showIn, single && (browser || folder));
    menu.addSeparator();
    menu.addItem (2, counted (n, "Remove", "Remove", "clips"));
    menu.addSeparator();
    menu.addItem (3, "Clear list");
    menu.addSeparator();
    addViewItems (*this, menu);
    return menu;
}

void MainComponent::clipMenuChosen (const ClipMenuTarget& target, int result)
{
    // 0 means the menu was closed without a choice. The ids from addHideMenu are offered to
    // toggleHiddenPart first, and a true result ends the matter.
    if (result == 0 || toggleHiddenPart (result))
        return;
    const auto& ids = target.ids;
    switch (result)
    {
        case 1:
            // Looked up again by id, because the clip may have left the list while the menu was
            // open.
            if (const int row = clipIndexById (ids[0]); row >= 0)
                renameClip (clips[(size_t) row]);
            break;
        case 31: showMetadata (target.clickedId, false); break;
        case 9:  showMetadata (target.clickedId, true); break;
        case 30: updateMetadata (ids); break;
        // This and the next two set all target clips to the opposite of the tick shown, instead of
        // flipping each one. With two of three clips normalized the tick is off, so choosing it
        // normalizes all three.
        case 7:  setClipsNormalize (ids, ! target.allNormalize); break;
        case 10: setClipsMono (ids, ! target.allMono); break;
        case 11: setClipsSpread (ids, ! target.allSpread); break;
        case 20: case 21: case 22: case 23: setClipsDither (ids, result - 20); break;
        case 8:  analyzeClips (ids); break;
        case 60: cropClips (ids); break;
        // 47 lies in the gap between the Export submenu's 46 and 48, so it has to be caught here
        // before the default hands ids on to the export code.
        case 47: resetClips (ids); break;
        case importItem: importAudio(); break;
        case 70: showClipPage (target.clickedId); break;
        case 71: revealSavedFile (target.clickedId); break;
        case 2:  removeClips (ids); break;
        case 3:  askClearClipList(); break;
        case 12: resetView(); break;
        case 6:  refreshList(); break;
        // Ids without a case above are tried as Export items, with the clicked clip as the one for
        // "Single clip".
        default: runExportMenuItem (result, target.clickedId); break;
    }
}

juce::PopupMenu MainComponent::buildListMenu (const juce::String& selectedId)
{
    juce::PopupMenu menu;
    // With an empty list the menu holds only the view items, without Export, Import or Clear.
    if (! clips.empty())
    {
        const int row = clipIndexById (selectedId);
        const bool selectedReady = row >= 0 && readyToSave (clips[(size_t) row]);
        // A ready clip anywhere in the list opens the Export submenu, even when the selected one
        // is not ready.
        const bool anyReady = std::any_of (clips.begin(), clips.end(), readyToSave);
        const bool exportEnabled = selectedReady || anyReady || drumRack.hasAnySample() || drumRack.hasSteps()
                                || keyboardSynth.hasRollNotes() || arrangeTrackHasAudio (-1);
        menu.addSubMenu ("Export", showExportMenu (selectedReady), exportEnabled);
        menu.addItem (importItem, "Import...", importFree (*this));
        menu.addSeparator();
        menu.addItem (1, "Clear list");
        menu.addSeparator();
    }
    addViewItems (*this, menu);
    return menu;
}

void MainComponent::listMenuChosen (const juce::String& selectedId, int result)
{
    if (result == 0 || toggleHiddenPart (result))
        return;
    switch (result)
    {
        case importItem: importAudio(); break;
        case 1:  askClearClipList(); break;   // here 1 is Clear list, never Rename
        case 12: resetView(); break;
        case 6:  refreshList(); break;
        // The remaining ids go to the export code with the clip that was selected when the menu
        // opened.
        default: runExportMenuItem (result, selectedId); break;
    }
}

void MainComponent::askClearClipList()
{
    if (clips.empty())
        return;
    // The answer comes after this method has returned, so the component is checked again then.
    // Cancel arrives as false and leaves the list alone.
    juce::Component::SafePointer<MainComponent> safe (this);
    askOkCancel ("Clear list", "Clear the list? Its sounds leave the list; saved files stay in the folder.", "OK", "Cancel",
                 [safe] (bool ok)
                 {
                     if (auto* main = safe.getComponent(); ok && main != nullptr && main->alive)
                         main->clearClipList();
                 });
}

//==============================================================================
juce::PopupMenu MainComponent::showExportMenu (bool canExport)
{
    // Builds the menu and returns it without showing it. The callers add it as a submenu, so its
    // ids share one range with theirs and must not clash with them.
    const bool anyReady = std::any_of (clips.begin(), clips.end(), readyToSave);
    const bool steps = drumRack.hasSteps(), notes = keyboardSynth.hasRollNotes();
    juce::PopupMenu menu;
    // canExport comes from the caller: it speaks for the clicked clip in the clip menu and for the
    // selected clip in the list menu.
    menu.addItem (46, "Single clip", canExport);
    menu.addItem (40, "Export All", anyReady);
    menu.addItem (41, "Drums", drumRack.hasAnySample());
    menu.addItem (42, "Sequence", steps);
    menu.addItem (43, "Piano Roll", notes);
    juce::PopupMenu midi;
    midi.addItem (44, "Sequence", steps);
    midi.addItem (45, "Piano Roll", notes);
    menu.addSubMenu ("MIDI", midi, steps || notes);
    // The arrangement: the whole mix, every track that holds audio as a
    // file of its own, or one track.
    menu.addSeparator();
    const bool arrangement = arrangeTrackHasAudio (-1);
    menu.addItem (48, "Arrangement", arrangement);
    menu.addItem (49, "Every track", arrangement);
    // Track indexes start at 0 and labels at 1, so id 50 reads "Track 1". The ids up to 57 leave
    // room for eight tracks; a ninth would take 58, which is importItem.
    for (int track = 0; track < numTracks; ++track)
        menu.addItem (50 + track, "Track " + juce::String (track + 1), arrangeTrackHasAudio (track));
    return menu;
}

bool MainComponent::runExportMenuItem (int result, const juce::String& clipId)
{
    switch (result)
    {
        // An empty id becomes an empty array, not an array holding one empty string.
        case 46: exportClips (clipId.isEmpty() ? juce::StringArray() : juce::StringArray { clipId }); return true;
        case 40: exportAllClips(); return true;
        // Drums and Sequence go through the same export call and differ only in its argument.
        case 41: exportDrumKit (0); return true;
        case 42: exportDrumKit (1); return true;
        case 43: exportPianoRoll(); return true;
        case 44: exportSequenceMidi(); return true;
        case 45: exportRollMidi(); return true;
        default:
            // The arrangement items, 48 and up, are handled there, and its answer is passed back
            // as the result.
            return runArrangeExportItem (result);
    }
}
