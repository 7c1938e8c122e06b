#pragma once

#include "app/MainComponent.h"

#include <functional>

// Small shared steps of the clip commands.
namespace ClipRefresh
{
    // The playing clip's cut filters and devices go to the engine, keeping
    // their states.
    inline void pushPlayingClipDevices (MainComponent& main)
    {
        main.resetClipCutFilters (false);
        main.pushClipEq (false);
        main.pushClipFx (false);
        main.pushClipGlitch (false);
        main.pushClipDynamics (false);
        main.pushClipColor (false);
        main.pushClipLimiter (false);
    }

    // The drum rack's sample edit panel and the EQ, FX, Glitch, Dynamics,
    // Limiter and gate panels read their targets again (callers add the
    // others they need).
    inline void reloadClipPanels (MainComponent& main)
    {
        main.drumRack.refreshEditPanel();
        main.loadEqPanel();
        main.loadFxPanel();
        main.loadGlitchPanel();
        main.loadCompPanel();
        main.loadLimitPanel();
        main.loadGatePanel();
    }

    // Calls `each` for every id that names a clip, in order; returns how many did.
    inline int forListedClips (MainComponent& main, const juce::StringArray& ids, const std::function<void (Clip&)>& each)
    {
        int found = 0;
        for (auto& id : ids)
        {
            const int row = main.clipIndexById (id);
            if (row < 0)
                continue;
            ++found;
            each (main.clips[(size_t) row]);
        }
        return found;
    }
}
