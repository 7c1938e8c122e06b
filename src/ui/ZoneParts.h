#pragma once

#include "app/MainComponent.h"

// The modular layout's building blocks in their least form.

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

// The drop map shown while a section is dragged to another zone.
class MainComponent::ZoneDrop : public juce::Component
{
public:
    ZoneDrop() { setInterceptsMouseClicks (false, false); }
};
