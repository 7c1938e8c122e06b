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

// A grip at the window's side: side -1 left, 1 right; row -1 top, 0, 1.
class MainComponent::SideGrip : public juce::Component
{
public:
    SideGrip (int sideOfWindow, int rowOfGrip) : side (sideOfWindow), row (rowOfGrip) {}
    const int side;
    const int row;
};

#include "ui/ZoneParts.h"
