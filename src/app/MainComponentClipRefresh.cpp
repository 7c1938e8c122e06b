// Small shared steps of the clip commands (clips/ClipRefresh.h).

#include "clips/ClipRefresh.h"
#include "app/MainComponent.h"

namespace ClipRefresh
{
    // The cut filters get a fixed false; the caller's flag reaches only the six device pushes.
    void pushPlayingClipDevices (MainComponent& main, bool reset)
    {
        main.resetClipCutFilters (false);
        main.pushClipEq (reset);
        main.pushClipFx (reset);
        main.pushClipGlitch (reset);
        main.pushClipDynamics (reset);
        main.pushClipColor (reset);
        main.pushClipLimiter (reset);
    }

    void reloadClipPanels (MainComponent& main)
    {
        main.drumRack.refreshEditPanel();
        main.loadEqPanel();
        main.loadFxPanel();
        main.loadGlitchPanel();
        main.loadCompPanel();
        main.loadLimitPanel();
        main.loadGatePanel();
    }

    // The result counts the ids that have a row, so an unknown id is skipped and an id listed
    // twice counts twice. The callback gets a reference into the clip list itself, so it must not
    // add or remove clips.
    int forListedClips (MainComponent& main, const juce::StringArray& ids, const std::function<void (Clip&)>& each)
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
