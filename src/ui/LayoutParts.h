#pragma once

#include "app/MainComponent.h"

// The layout's building blocks in their least form: each keeps its place in
// the layout and the value stored for it; dragging and drawing come with the
// layout itself.

// The bottom edge of a section; its stored height (0: natural height).
class MainComponent::SectionGrip : public juce::Component
{
public:
    SectionGrip (MainComponent* owner, int section) : main (owner), index (section) {}
    MainComponent* const main;
    const int index;
    int size = 0;
};

// A section's title bar: the zone it sits in (4: the middle) and its fold.
class MainComponent::ModuleHandle : public juce::Component
{
public:
    ModuleHandle (MainComponent* owner, int section) : main (owner), index (section) {}
    MainComponent* const main;
    const int index;
    int zone = 4;
    bool folded = false;
};

// The edge between zones e and the middle; the size of the zone it bounds.
class MainComponent::ZoneEdge : public juce::Component
{
public:
    ZoneEdge (MainComponent* owner, int edge) : main (owner), index (edge) {}
    MainComponent* const main;
    const int index;
    int size = 0;
};

// A grip at the window's side: side -1 left, 1 right; row -1 top, 0, 1.
class MainComponent::SideGrip : public juce::Component
{
public:
    SideGrip (int sideOfWindow, int rowOfGrip) : side (sideOfWindow), row (rowOfGrip) {}
    const int side;
    const int row;
};

// The drop map shown while a section is dragged to another zone.
class MainComponent::ZoneDrop : public juce::Component
{
public:
    ZoneDrop() { setInterceptsMouseClicks (false, false); }
};
