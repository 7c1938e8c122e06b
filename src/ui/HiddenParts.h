#pragma once

#include "app/MainComponent.h"

// The nine window parts the user can hide, in menu order: the item number
// every menu uses for the part, its settings key, its flag, its menu text and
// the name its messages use (empty where the part has messages of its own).
struct HiddenPart
{
    int id;
    const char* key;
    bool MainComponent::* flag;
    const char* menuText;
    const char* messageName;
};

inline const HiddenPart hiddenParts[] {
    { 84, "browserHidden", &MainComponent::browserHidden, "Browser", "" },
    { 80, "waveHidden", &MainComponent::waveHidden, "Waveform", "Waveform" },
    { 81, "devicesHidden", &MainComponent::devicesHidden, "Device buttons", "Devices" },
    { 82, "clipsHidden", &MainComponent::clipsHidden, "Clip area", "Clip area" },
    { 83, "ioHidden", &MainComponent::ioHidden, "Inputs/outputs", "Inputs and outputs" },
    { 87, "exportHidden", &MainComponent::exportHidden, "Export settings", "Export settings" },
    { 85, "transportHidden", &MainComponent::transportHidden, "Playback controls", "Playback controls" },
    { 86, "playheadHidden", &MainComponent::playheadHidden, "Playhead", "" },
    { 88, "ticksHidden", &MainComponent::ticksHidden, "Menu row icons", "Menu row icons" },
};

inline const HiddenPart* findHiddenPart (int id)
{
    for (const auto& part : hiddenParts)
        if (part.id == id)
            return &part;
    return nullptr;
}
