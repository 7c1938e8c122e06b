#pragma once

#include "ui/LayoutHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The drag bars of the window layout: the grip under each section, the
// splitter between the browser and the work area, and the side grips that
// narrow the work area and the top and bottom zones. Message thread only.

// The bar under a section: dragging it changes the section's stored height
// live; the height is written to the section's key once, at mouse-up.
class SectionGrip : public juce::Component
{
public:
    SectionGrip (LayoutHost* owner, int section);
    ~SectionGrip() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    LayoutHost* const main;
    const int index;
    int lastScreenY = 0;
    int dragHeight = 0;
    bool changed = false;
};

// The bar between the browser and the work area beside it; dragging it left
// widens the work area.
class PaneSplitter : public juce::Component
{
public:
    explicit PaneSplitter (LayoutHost* owner);
    ~PaneSplitter() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    LayoutHost* const main;
    int lastScreenX = 0;
};

// A grip at one side of a centred area: side -1 left, +1 right; row -1 the
// work area, 0 the Top zone, 1 the Bottom zone. The area stays centred, so
// the width changes by twice the mouse movement.
class SideGrip : public juce::Component
{
public:
    SideGrip (LayoutHost* owner, int sideOfArea, int rowOfGrip);
    ~SideGrip() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The smallest width a drag leaves: 340 for the work area, 240 for a zone.
    int minimumWidth() const noexcept { return row < 0 ? 340 : 240; }
    // The row's width as the window keeps it (0: full or automatic).
    int& rowWidth() const;

    LayoutHost* const main;
    const int side;
    const int row;
    int lastScreenX = 0;
    int width = 0;
};

#include "ui/ZoneParts.h"
