#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The split between the browser and the work area, and the work area's
// width, as the window's layout keeps them.
struct PaneState
{
    int splitWidth = 0;           // the work area beside the browser; 0 = automatic
    bool splitDragging = false;
    bool growPending = false;
    bool startPanelShown = false;
    bool browserShown = false;
    int splitGeneration = 0;
    int currentSplitWidth = 0;
    int focusWidth = 0;           // "focusWidth"; 0 = automatic
    int currentFocusWidth = 0;
    juce::Rectangle<int> focusRect;
};

// What the drag bars and title bars of the window layout (ui/LayoutParts.h,
// ui/ZoneParts.h) read and change: section heights, the pane split, zone
// sizes and module places, the status line's hints, and the layout itself.
// Sections and zones are numbered as the window numbers them. Message thread only.
class LayoutHost
{
public:
    virtual ~LayoutHost() = default;

    // The window the bars sit in, and laying it out again.
    virtual juce::Component& layoutWindow() = 0;
    virtual void layOutAgain() = 0;
    virtual void showHint (const juce::String& text) = 0;
    virtual void clearHint() = 0;
    virtual void setStatus (const juce::String& text) = 0;

    // Sections: how many there are, the table's smallest or largest height,
    // the settings key, the height laid out last and the stored height (0:
    // unset). Setting a stored height lays out again; forgetting it does not.
    virtual int sectionCount() const = 0;
    virtual int sectionHeightLimit (int section, bool maximum) const = 0;
    virtual juce::String sectionHeightKey (int section) const = 0;
    virtual int laidOutSectionHeight (int section) const = 0;
    virtual int storedSectionHeight (int section) const = 0;
    virtual void setSectionHeight (int section, int height) = 0;
    virtual void forgetSectionHeight (int section) = 0;

    // The browser split and the work area's width.
    virtual PaneState& paneLayout() = 0;

    // The modular layout: whether it is on, a zone's area, the stored width
    // of the Top (0) or Bottom (1) row (0: full), an edge's new size.
    virtual bool isModularLayout() const = 0;
    virtual juce::Rectangle<int> zoneArea (int zone) const = 0;
    virtual int& zoneRowWidth (int row) = 0;
    virtual void setZoneSize (int edge, int size, bool write) = 0;

    // Modules: the browser's section, the device sections, a module's title,
    // its zone menu, folding, moving, and the map shown while a title bar is
    // dragged (points in the window).
    virtual bool isBrowserSection (int section) const = 0;
    virtual bool isDeviceSection (int section) const = 0;
    virtual juce::String moduleTitle (int section) const = 0;
    virtual void showModuleMenu (int section) = 0;
    virtual void toggleModuleFold (int section) = 0;
    virtual void setModuleZone (int section, int zone) = 0;
    virtual void showZoneDrop (int section, juce::Point<int> windowPoint) = 0;
    virtual void hideZoneDrop() = 0;
    virtual int zoneDropAt (juce::Point<int> windowPoint) const = 0;
    virtual void setBrowserHidden (bool hidden) = 0;
};
