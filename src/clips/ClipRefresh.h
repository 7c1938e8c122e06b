#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class MainComponent;
struct Clip;

// Small shared steps of the clip commands.
namespace ClipRefresh
{
    // The playing clip's cut filters and devices go to the engine, keeping
    // their states (with reset, each device starts from silence).
    void pushPlayingClipDevices (MainComponent& main, bool reset = false);

    // The drum rack's sample edit panel and the EQ, FX, Glitch, Dynamics,
    // Limiter and gate panels read their targets again (callers add the
    // others they need).
    void reloadClipPanels (MainComponent& main);

    // Calls `each` for every id that names a clip, in order; returns how many did.
    int forListedClips (MainComponent& main, const juce::StringArray& ids, const std::function<void (Clip&)>& each);
}
