// Modular mode: the nine zones, their rectangles, the modules placed in the
// outer zones, moving and folding modules, and the title bar's menu.
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "browser/PageBrowser.h"
#include "ui/LayoutParts.h"
#include "ui/ZoneParts.h"

#include <algorithm>

namespace
{
    constexpr int lastModuleSection = 31;   // sections above hold no module

    bool validSection (int section) { return section >= 0 && section < MainComponent::numSections; }

    // The name of the setting that stores a hidden window part, and the flag.
    struct HiddenZonePart
    {
        // Ties a section to its setting key, its flag and its menu text. The flag is a member
        // pointer, so closeModule can set any of them without a case for each.
        int section;
        const char* key;
        bool MainComponent::* flag;
        const char* closeText;
    };
    const HiddenZonePart hiddenZoneParts[] {
        { MainComponent::sectionClips, "clipsHidden", &MainComponent::clipsHidden, "Hide clip list" },
        { MainComponent::sectionWave, "waveHidden", &MainComponent::waveHidden, "Hide wave" },
        { MainComponent::sectionIo, "ioHidden", &MainComponent::ioHidden, "Hide inputs/outputs" },
        { MainComponent::sectionTransport, "transportHidden", &MainComponent::transportHidden, "Hide playback controls" },
        { MainComponent::sectionExport, "exportHidden", &MainComponent::exportHidden, "Hide export settings" },
    };

    // Returns null for a section outside the table, which the callers treat as an ordinary device.
    const HiddenZonePart* hiddenZonePart (int section)
    {
        for (const auto& part : hiddenZoneParts)
            if (part.section == section)
                return &part;
        return nullptr;
    }
}

juce::String MainComponent::zoneName (int zone)
{
    return ZoneLayout::zoneName (zone);
}

// Falls back to the middle for a bad index or a handle not created yet, so such a section never
// claims an outer zone.
int MainComponent::moduleZone (int section) const
{
    return validSection (section) && section < moduleHandles.size() ? moduleHandles[section]->zone
                                                                     : ZoneLayout::middleZone;
}

bool MainComponent::isModuleFolded (int section) const
{
    return validSection (section) && section < moduleHandles.size() && moduleHandles[section]->folded;
}

// layoutModules uses sectionComponent without a null test for the sections it places, and relies
// on this check for that.
bool MainComponent::hasModuleContent (int section) const
{
    return validSection (section) && isSectionOpen (section) && sectionComponent (section) != nullptr;
}

// Has to match the steps of y in layoutModules: the title bar alone when folded, else title bar,
// content and the grip strip below it. If they differ, a zone scrolls too early or cuts off its
// last module.
int MainComponent::moduleNeed (int section) const
{
    return isModuleFolded (section) ? ZoneLayout::titleHeight
                                    : sectionHeight (section) + ZoneLayout::titleHeight + ZoneLayout::edgeThickness;
}

// Folded modules still count with their title bar; closed ones count nothing.
int MainComponent::zoneNeed (int zone) const
{
    int need = 0;
    for (int s = 0; s <= lastModuleSection; ++s)
        if (moduleZone (s) == zone && hasModuleContent (s))
            need += moduleNeed (s);
    return need;
}

// The middle is never reported as present, because layoutZones returns it separately as the space
// left for the usual column.
bool MainComponent::isZonePresent (int zone) const
{
    if (! modularMode || zone == ZoneLayout::middleZone)
        return false;
    for (int s = 0; s < numSections; ++s)
        if (moduleZone (s) == zone && hasModuleContent (s))
            return true;
    return false;
}

int MainComponent::zoneSize (int edge) const
{
    if (edge < 0 || edge >= 4)
        return 0;
    // Before the edge objects exist the default sizes stand in, so a first layout still gets
    // usable numbers.
    return edge < zoneEdges.size() ? zoneEdges[edge]->size : defaultZoneSizes[edge];
}

// The size is limited before it is used or stored, so 20 becomes 60. Without write the change
// lasts for this run only. No layout is started here.
void MainComponent::setZoneSize (int edge, int size, bool write)
{
    if (edge < 0 || edge >= zoneEdges.size())
        return;
    zoneEdges[edge]->size = juce::jlimit (60, 4000, size);
    if (write)
        SettingsStore::setSessionInt ("zoneSize" + juce::String (edge), zoneEdges[edge]->size);
}

//==============================================================================
void MainComponent::setModularMode (bool on)
{
    // Reset before the early return, so asking for the mode already in force still brings the
    // scroll back to 0.
    modularScroll = 0;
    if (on == modularMode)
        return;
    modularMode = on;
    SettingsStore::setSessionBool ("modularMode", on);
    setStatus (on ? "Modular mode: drag a device by its title bar to any of nine zones. Right-click a title bar for a list."
                  : "Modular mode off. Every device is back in the usual column.");
    resized();
}

// Rejects an unknown section or zone before anything is stored. The zone is remembered even while
// modular mode is off and takes effect when it is turned on.
void MainComponent::setModuleZone (int section, int zone)
{
    if (! validSection (section) || section >= moduleHandles.size() || zone < 0 || zone >= numZones)
        return;
    moduleHandles[section]->zone = zone;
    SettingsStore::setSessionInt ("moduleZone" + juce::String (section), zone);
    setStatus (moduleTitle (section) + " moved to " + zoneName (zone).toLowerCase() + ".");
    resized();
}

void MainComponent::toggleModuleFold (int section)
{
    if (! validSection (section) || section >= moduleHandles.size())
        return;
    auto& handle = *moduleHandles[section];
    handle.folded = ! handle.folded;
    SettingsStore::setSessionBool ("moduleFold" + juce::String (section), handle.folded);
    resized();
}

void MainComponent::putModulesInMiddle()
{
    for (auto* handle : moduleHandles)
        handle->zone = ZoneLayout::middleZone;
    // One write of the settings for all 35 keys.
    auto session = SettingsStore::loadSession();
    // A session that is missing or not an object is replaced by an empty one, since the loop below
    // needs an object to write to.
    if (session.getDynamicObject() == nullptr)
        session = juce::var (new juce::DynamicObject());
    // Runs over all sections rather than the handles, so a stored zone is reset even where no
    // handle exists.
    for (int s = 0; s < numSections; ++s)
        session.getDynamicObject()->setProperty ("moduleZone" + juce::String (s), ZoneLayout::middleZone);
    SettingsStore::saveSession (session);
    setStatus ("Every device is back in the middle.");
    resized();
}

// There are three ways to close: the browser has its own method, the window parts in the table set
// and store their flag, and a device is closed through its button so that the button's own
// handling runs.
void MainComponent::closeModule (int section)
{
    if (section == browserSection)
    {
        setBrowserHidden (true);
        return;
    }
    if (auto* part = hiddenZonePart (section))
    {
        // wire: the hidden-part toggle of the right-click menus takes this over.
        this->*(part->flag) = true;
        SettingsStore::setSessionBool (part->key, true);
        resized();
        return;
    }
    // The button is clicked only while it is on, because a click on one that is off would open the
    // device. The click is delivered asynchronously, so the device is still open when this
    // returns.
    if (auto* button = deviceButton (section); button != nullptr && button->getToggleState())
        button->triggerClick();
}

// Makes the top or bottom zone tall enough for its modules and never shrinks it. Zone 1 belongs to
// edge 2 and zone 7 to edge 3. A need of 200 asks for 204: a size of 180 grows to that, while 300
// stays.
void MainComponent::fitZoneToModules (int section)
{
    if (! modularMode)
        return;
    const int zone = moduleZone (section);
    if (zone != 1 && zone != 7)
        return;
    const int edge = zone == 1 ? 2 : 3;
    const int wanted = zoneNeed (zone) + 4;
    if (wanted > zoneSize (edge))
        setZoneSize (edge, wanted, true);
}

//==============================================================================
juce::PopupMenu MainComponent::moduleMenu (int section) const
{
    juce::PopupMenu menu;
    if (! validSection (section))
        return menu;
    // Sections from the browser on, apart from the master, get no list of zones, only the closing
    // and reset entries.
    if (section < browserSection || section == sectionMaster)
    {
        menu.addSectionHeader ("Move " + moduleTitle (section) + " to");
        // Ids start at 1 because a popup menu reports 0 when it is dismissed. 100 and 101 lie
        // clear of the zone ids.
        for (int z = 0; z < numZones; ++z)
            menu.addItem (z + 1, zoneName (z), true, moduleZone (section) == z);
        menu.addSeparator();
    }
    const auto* part = hiddenZonePart (section);
    menu.addItem (101, section == browserSection ? "Hide browser" : part != nullptr ? part->closeText : "Close device");
    menu.addItem (100, "Put every device back in the middle");
    return menu;
}

std::function<void (int)> MainComponent::moduleMenuAction (int section)
{
    // The menu answers later, when the component may already be gone, so the callback holds a
    // pointer that turns null with it.
    juce::Component::SafePointer<MainComponent> self (this);
    return [self, section] (int id)
    {
        if (auto* main = self.getComponent())
            main->moduleMenuChosen (section, id);
    };
}

void MainComponent::moduleMenuChosen (int section, int id)
{
    // Undoes the offset from moduleMenu. A dismissed menu gives 0, which matches no branch.
    if (id >= 1 && id <= numZones)
        setModuleZone (section, id - 1);
    else if (id == 101)
        closeModule (section);
    else if (id == 100)
        putModulesInMiddle();
}

void MainComponent::showModuleMenu (int section)
{
    if (! validSection (section) || section >= moduleHandles.size())
        return;
    moduleMenu (section).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (moduleHandles[section]),
                                        moduleMenuAction (section));
}

//==============================================================================
int MainComponent::zoneDropAt (juce::Point<int> windowPoint) const
{
    // Uses the visible area saved by the last layoutZones call, the same one the drop overlay
    // covers.
    return ZoneLayout::dropZone (visibleRect, windowPoint);
}

// The first call of a drag sets up the overlay with its section and title; further calls only move
// the highlight. Those two stay fixed until hideZoneDrop, so a call for another section in between
// would keep the old title.
void MainComponent::showZoneDrop (int section, juce::Point<int> windowPoint)
{
    if (zoneDrop == nullptr)
        return;
    if (! zoneDrop->isVisible())
    {
        if (pageBrowser != nullptr)
            pageBrowser->setVisible (false);
        zoneDrop->section = section;
        zoneDrop->draggedTitle = moduleTitle (section);
        zoneDrop->setBounds (visibleRect);
        zoneDrop->setVisible (true);
        zoneDrop->toFront (false);
    }
    const int zone = zoneDropAt (windowPoint);
    // Repaints only when the point enters another zone, not on each mouse move.
    if (zone != zoneDrop->highlighted)
    {
        zoneDrop->highlighted = zone;
        zoneDrop->repaint();
    }
}

void MainComponent::hideZoneDrop()
{
    if (zoneDrop == nullptr)
        return;
    zoneDrop->setVisible (false);
    // With -1 here the next drag sees its first zone as a change and paints it.
    zoneDrop->highlighted = -1;
    zoneDrop->section = -1;
}

//==============================================================================
juce::Rectangle<int> MainComponent::layoutZones (juce::Rectangle<int> canvas)
{
    // Gathers the state, lets ZoneLayout do the arithmetic and keeps the resulting rectangles.
    // layoutModules and zoneDropAt read those, so this has to run before them after any change of
    // size, mode or zone. The return value is the area left for the middle.
    ZoneLayout::Input in;
    in.canvas = canvas;
    in.modular = modularMode;
    in.scroll = modularScroll;
    in.visibleHeight = visibleHeight;
    for (int z = 0; z < numZones; ++z)
        in.present[(size_t) z] = isZonePresent (z);
    for (int k = 0; k < 4; ++k)
        in.sizes[(size_t) k] = zoneSize (k);
    in.widths = { zoneWidths[0], zoneWidths[1] };
    // A zone that is not present asks for no height.
    in.topNeed = in.present[1] ? zoneNeed (1) : 0;
    in.bottomNeed = in.present[7] ? zoneNeed (7) : 0;

    const auto result = ZoneLayout::layout (in);
    for (int z = 0; z < numZones; ++z)
        zoneRects[z] = result.zones[(size_t) z];
    for (int k = 0; k < 4; ++k)
        edgeRects[k] = result.edges[(size_t) k];
    visibleRect = result.visible;
    return result.middle;
}

namespace
{
    // Zones that share one rectangle of zoneRects, listed from top to bottom. With column set
    // there must be three of them, since layoutModules then positions indexes 1 and 2.
    struct ZoneGroup
    {
        int rect;
        std::vector<int> zones;
        bool column;
    };
}

// Places edges and side grips, then the modules group by group, and finally hides whatever was not
// placed. It works on the rectangles from the last layoutZones call. Each pass decides visibility
// anew, so it also clears the outer zones after modular mode is turned off.
void MainComponent::layoutModules()
{
    ++zoneLayoutPasses;
    // A layout before the layout objects exist (the first size) places nothing.
    if (moduleHandles.size() < numSections || sectionGrips.size() < numSections)
        return;
    for (int k = 0; k < zoneEdges.size(); ++k)
    {
        const bool shown = modularMode && ! edgeRects[k].isEmpty();
        zoneEdges[k]->setBounds (shown ? edgeRects[k] : juce::Rectangle<int>());
        zoneEdges[k]->setVisible (shown);
    }

    for (auto* grip : sideGrips)
    {
        if (grip->row != 0 && grip->row != 1)
            continue;
        const auto& row = zoneRects[grip->row == 0 ? 1 : 7];
        if (modularMode && ! row.isEmpty())
        {
            // The grip sits just outside the row but is kept inside the window: a row starting at
            // 0 gets its left grip at 0, not -6, and a row ending at 800 in a window 800 wide gets
            // its right grip at 794.
            const int x = grip->side < 0 ? std::max (0, row.getX() - 6) : std::min (row.getRight(), getWidth() - 6);
            grip->setBounds (x, row.getY(), 6, row.getHeight());
            grip->setVisible (true);
            grip->toFront (false);
        }
        else
        {
            grip->setVisible (false);
            grip->setBounds ({});
        }
    }

    // Filled in while placing and read by the two loops at the end, which hide everything not
    // marked here.
    std::array<bool, numSections> placed {};
    std::array<bool, numZones> viewportUsed {};
    // The corner zones have no rectangle of their own here: 0 and 6 share the column of zone 3,
    // and 2 and 8 that of zone 5.
    const ZoneGroup groups[] { { 3, { 0, 3, 6 }, true }, { 5, { 2, 5, 8 }, true }, { 1, { 1 }, false }, { 7, { 7 }, false } };
    for (const auto& group : groups)
    {
        const auto area = zoneRects[group.rect];
        if (! modularMode || area.isEmpty())
            continue;
        const int height = area.getHeight();
        std::vector<std::vector<int>> modules (group.zones.size());
        std::vector<int> needs (group.zones.size(), 0);
        int total = 0;
        for (size_t j = 0; j < group.zones.size(); ++j)
        {
            for (int s = 0; s <= lastModuleSection; ++s)
                if (moduleZone (s) == group.zones[j] && hasModuleContent (s))
                {
                    modules[j].push_back (s);
                    needs[j] += moduleNeed (s);
                }
            total += needs[j];
        }

        std::vector<int> shares = needs;
        int stretch = -1, spare = 0;
        // Too little room: the height is divided among the zones, and a zone given less than it
        // needs scrolls.
        if (total > height)
            shares = ZoneLayout::waterFill (needs, height);
        else
        {
            // One module takes the spare room: the browser, else the clip
            // list, else the last unfolded module other than the wave.
            const auto inGroup = [&] (int s)
            {
                for (const auto& list : modules)
                    if (std::find (list.begin(), list.end(), s) != list.end())
                        return true;
                return false;
            };
            for (int s : { (int) sectionBrowser, (int) sectionClips })
                if (stretch < 0 && inGroup (s) && ! isModuleFolded (s))
                    stretch = s;
            // Searches from the last zone and its last module backwards. The break leaves only the
            // inner loop; the test on stretch ends the outer one.
            for (auto list = modules.rbegin(); stretch < 0 && list != modules.rend(); ++list)
                for (auto s = list->rbegin(); s != list->rend(); ++s)
                    if (*s != sectionWave && ! isModuleFolded (*s))
                    {
                        stretch = *s;
                        break;
                    }
            if (stretch >= 0)
            {
                // With a height of 600 and needs of 100, 200 and 0, the spare room is 300; if the
                // chosen module is in the second zone, the shares become 100, 500 and 0. If no
                // module qualifies, the room stays empty.
                spare = height - total;
                for (size_t j = 0; j < modules.size(); ++j)
                    if (std::find (modules[j].begin(), modules[j].end(), stretch) != modules[j].end())
                        shares[j] += spare;
            }
        }

        std::vector<int> positions (group.zones.size(), 0);
        if (group.column)
        {
            // The bottom zone rests on the lower end, and the middle one is centred but kept
            // between its neighbours. With a height of 600 and shares of 100, 200 and 150 it
            // starts at 200; with 300, 200 and 50 the centre would still be 200, so it is pushed
            // down to 300.
            positions[2] = height - shares[2];
            positions[1] = std::max (shares[0], std::min ((height - shares[1]) / 2, positions[2] - shares[1]));
        }

        for (size_t j = 0; j < group.zones.size(); ++j)
        {
            const int zone = group.zones[j];
            auto* viewport = zoneViewports[zone];
            // A zone with modules but no height is skipped too; its modules stay unmarked and are
            // hidden at the end.
            if (viewport == nullptr || needs[j] == 0 || shares[j] <= 0)
                continue;
            viewportUsed[(size_t) zone] = true;
            const bool scrolls = shares[j] < needs[j];
            viewport->setScrollBarsShown (scrolls, false);
            viewport->setBounds (area.getX(), area.getY() + positions[j], area.getWidth(), shares[j]);
            viewport->setVisible (true);
            auto* content = viewport->getViewedComponent();
            // Leaves room for the scroll bar, so the content is no wider than what can be seen
            // beside it.
            const int width = std::max (0, area.getWidth() - (scrolls ? viewport->getScrollBarThickness() : 0));
            int y = 0;
            for (int s : modules[j])
            {
                auto* handle = moduleHandles[s];
                auto* component = sectionComponent (s);
                auto* grip = sectionGrips[s];
                // A module may still sit in the work area or in another zone, so its three
                // components move to this viewport together. Adding them does not show them; that
                // is decided below.
                for (auto* c : { component, static_cast<juce::Component*> (handle), static_cast<juce::Component*> (grip) })
                    if (c->getParentComponent() != content)
                        content->addChildComponent (c);
                placed[(size_t) s] = true;
                handle->setBounds (0, y, width, ZoneLayout::titleHeight);
                handle->setVisible (true);
                handle->repaint();
                y += ZoneLayout::titleHeight;
                // A folded module counts as placed, but only its title bar is shown and takes up
                // height.
                if (handle->folded)
                {
                    component->setVisible (false);
                    grip->setVisible (false);
                    continue;
                }
                const int h = sectionHeight (s) + (s == stretch ? spare : 0);
                // The stretched module records the height it really got, spare room included; the
                // others record their limited default height.
                laidOutHeights[s] = s == stretch ? h : sectionHeightLimits (s, moduleDefaultHeight (s));
                const int inset = sectionInset (s);
                component->setBounds (inset, y, std::max (0, width - 2 * inset), h);
                component->setVisible (true);
                grip->setBounds (0, y + h, width, ZoneLayout::edgeThickness);
                grip->setVisible (true);
                grip->toFront (false);
                y += h + ZoneLayout::edgeThickness;
            }
            // At least as tall as the viewport, and taller when the modules need more, which is
            // what makes the zone scroll.
            content->setSize (width, std::max (shares[j], y));
        }
    }

    // Only viewports still visible or with a size are touched, so repeated passes leave the hidden
    // ones alone.
    for (int z = 0; z < zoneViewports.size(); ++z)
        if (! viewportUsed[(size_t) z] && (zoneViewports[z]->isVisible() || ! zoneViewports[z]->getBounds().isEmpty()))
        {
            zoneViewports[z]->setVisible (false);
            zoneViewports[z]->setBounds ({});
        }

    // Modules of outer zones that found no room leave the picture, unless
    // the work area holds them.
    for (int s = 0; s < numSections; ++s)
    {
        // With modular mode off nothing is placed, so a module assigned to an outer zone gets past
        // this test as well. The parent checks below then decide: what sits in the work area keeps
        // its visibility, and what is still inside a zone's viewport is hidden.
        if (placed[(size_t) s] || moduleZone (s) == ZoneLayout::middleZone)
            continue;
        if (auto* component = sectionComponent (s); component != nullptr && component->getParentComponent() != &workContent)
            component->setVisible (false);
        for (auto* c : { static_cast<juce::Component*> (moduleHandles[s]), static_cast<juce::Component*> (sectionGrips[s]) })
            if (c->getParentComponent() != &workContent)
                c->setVisible (false);
    }
}
