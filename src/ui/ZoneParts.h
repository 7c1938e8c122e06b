#pragma once

#include "ui/LayoutHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// The arithmetic of the modular layout, apart from any component so that it
// can be checked on its own.
namespace ZoneLayout
{
    // Rows of the window's 3 x 3 map: zone = column + 3 * row.
    constexpr int middleZone = 4;
    constexpr int zoneCount = 9;
    constexpr int titleHeight = 18;   // a module's title bar
    constexpr int edgeThickness = 5;  // an edge bar, and a section's drag bar

    struct Input
    {
        juce::Rectangle<int> canvas;
        bool modular = false;
        int scroll = 0;                          // the canvas scroll
        int visibleHeight = 0;                   // the window height below the menu row
        std::array<bool, 9> present {};          // outer zones holding a module
        std::array<int, 4> sizes { 420, 420, 300, 300 };
        std::array<int, 2> widths { 0, 0 };      // top and bottom row widths (0: full)
        int topNeed = 0, bottomNeed = 0;         // the modules' heights in zones 1 and 7
    };

    struct Result
    {
        std::array<juce::Rectangle<int>, 9> zones;  // 3 and 5 the columns, 1 and 7 the rows, 4 the middle
        std::array<juce::Rectangle<int>, 4> edges;  // left, right, top, bottom
        juce::Rectangle<int> visible;
        juce::Rectangle<int> middle;                // the middle down to the canvas bottom (or the bottom bar)
    };

    Result layout (const Input& in);

    // Shares height among zones needing room: every zone whose need fits its
    // even share gets it, the rest split what is left evenly.
    std::vector<int> waterFill (const std::vector<int>& needs, int height);

    // The zone under a point: which third of the area holds it; -1 outside
    // or for an area of 2 x 2 px or less.
    int dropZone (juce::Rectangle<int> area, juce::Point<int> point);

    // "Top left" .. "Bottom right"; "" outside 0..8.
    juce::String zoneName (int zone);

    // Size of edge 0..3 dragged by delta (right or down positive) from the
    // start size in a window of the given size; otherWidth < 0: the other
    // column is absent.
    int dragSize (int edge, int startSize, int delta, int windowWidth, int windowHeight, int otherWidth);
}

// A module's title bar: drag it to another zone, fold it with its arrow,
// right-click it for the list of zones.
class ModuleHandle : public juce::Component
{
public:
    ModuleHandle (LayoutHost* owner, int section);
    ~ModuleHandle() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The fold arrow's box: the rightmost 22 px (or the whole bar when narrower).
    juce::Rectangle<int> arrowBox() const;
    bool isDragging() const noexcept { return dragging; }
    bool isArrowHovered() const noexcept { return arrowHover; }

    LayoutHost* const main;
    const int index;
    int zone = 4;        // the stored zone
    bool folded = false; // the stored fold

private:
    void setArrowHover (bool over);
    bool dragging = false;
    bool arrowHover = false;
    bool popupPress = false;
};

// The bar between an outer column or row and the middle; dragging it
// resizes that column or row.
class ZoneEdge : public juce::Component
{
public:
    ZoneEdge (LayoutHost* owner, int edge);
    ~ZoneEdge() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    LayoutHost* const main;
    const int index;
    int size = 0;        // the stored size of the column or row

private:
    int startMouse = 0;
    int startSize = 0;
};

// The 3 x 3 map of the window shown while a title bar is dragged.
class ZoneDrop : public juce::Component
{
public:
    ZoneDrop();
    ~ZoneDrop() override;
    void paint (juce::Graphics&) override;

    int highlighted = -1;       // the zone under the mouse, -1 for none
    int section = -1;           // the dragged section, -1 for none
    juce::String draggedTitle;  // its title
};
