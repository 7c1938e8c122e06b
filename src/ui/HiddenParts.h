#pragma once

class MainComponent;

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

extern const HiddenPart hiddenParts[9];

inline const HiddenPart* findHiddenPart (int id)
{
    for (const auto& part : hiddenParts)
        if (part.id == id)
            return &part;
    return nullptr;
}
