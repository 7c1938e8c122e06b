// Draws the master section's "Chain" tab (the "Warm tape" chain with its
// Limiter selected and reducing) and its "LUFS" tab (a minute of loudness
// against the -14 target) with the program's look into PNG pictures, for
// the documentation. Uses a throw-away data folder.
//
//   master_panel_shots <folder>

#include "base/DataFolders.h"
#include "mixer/ChainPanel.h"
#include "mixer/LufsPanel.h"
#include "mixer/MasterPanel.h"
#include "PanelShots.h"

#include <cmath>
#include <cstdio>

int main (int argc, char* argv[])
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "master_panel_shots", folder))
        return 2;
    const PanelShots::Session session;
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvex-master-shots", "", false);
    data.createDirectory();
    DataFolders::setDataFolderOverride (data);
    bool ok = true;
    {
        MasterChain source;
        source.prepare (48000.0);
        ChainPanel chain;
        LufsPanel lufs;
        juce::Component imager;
        MasterPanel master (chain, lufs, imager);
        chain.meterSource = &source;
        lufs.meterSource = &source;

        chain.settings = builtInPresets()[1].settings;
        chain.setSettings (chain.settings);
        chain.selectedBlock = 2;
        chain.rebuildEditor();
        source.gainReduction = 4.5f;
        chain.timerCallback();
        ok = PanelShots::shoot (master, 1000, 220, folder.getChildFile ("master-chain.png")) && ok;

        // A minute of short-term readings around -15 LUFS and a gated hour.
        lufs.setTarget (-14.0f);
        const float power = std::pow (10.0f, (-15.2f + 0.691f) / 10.0f);
        for (int i = 0; i < 600; ++i)
            source.loudnessHistory[(size_t) i].store (power * (1.0f + 0.4f * std::sin ((float) i * 0.05f)));
        source.historyCount.store (600);
        for (int i = 0; i < 600; ++i)
        {
            source.shortTermLufs = -15.2f + 2.5f * std::sin ((float) i * 0.05f);
            source.momentaryLufs = -14.8f + 3.0f * std::sin ((float) i * 0.11f);
            source.peak = 0.82f;
            lufs.timerCallback();
        }
        master.selectTab (1);
        ok = PanelShots::shoot (master, 1000, 220, folder.getChildFile ("master-lufs.png")) && ok;
    }
    DataFolders::setDataFolderOverride ({});
    data.deleteRecursively();
    return ok ? 0 : 1;
}
