#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The main component hands its stored settings to its engine at start-up
// and its edits afterwards.

TEST (EngineWiring, StartUpHandsOverTempoRacksAndTheDrumRack)
{
    TempFolder data (true);
    SettingsStore::setSessionDouble ("metronomeBpm", 87.46);
    RackSettings stored[7];
    stored[2].compOn = true;
    stored[2].compThreshold = -24.0f;
    stored[5].fx.delay.on = true;
    for (int bus = 0; bus < 7; ++bus)
        SettingsStore::setSessionString ("rack" + juce::String (bus), rackToString (stored[bus]));

    MainComponent main;
    auto& engine = main.engine;
    EXPECT_DOUBLE_EQ (engine.tempo.load(), 87.5);
    EXPECT_DOUBLE_EQ (engine.hostTempo.load(), 87.5);
    EXPECT_EQ (engine.drumRack.load(), &main.drumRack);
    for (int bus = 0; bus < 7; ++bus)
    {
        EXPECT_EQ (engine.busRack[bus], main.busRacks[bus]) << bus;
        EXPECT_EQ (engine.busActive[(size_t) bus].load(), (bus == 2 || bus == 5) ? 1 : 0) << bus;
        EXPECT_EQ (engine.busReset[(size_t) bus].load(), 1) << "every rack starts with its states cleared";
    }
    EXPECT_EQ (engine.busRack[2].compThreshold, -24.0f);
}

TEST (EngineWiring, MasterSettingsReachTheEnginesChain)
{
    TempFolder data (true);
    MainComponent main;
    MasterSettings s;
    s.chainOn = true;
    s.blocks[0] = makeMasterBlock (masterLimiter, 0);
    s.blockCount = 1;
    main.applyMasterSettings (s);
    EXPECT_EQ (main.engine.masterChain.pendingSettings, s);
    EXPECT_TRUE (main.engine.masterChain.pendingChanged);
}

TEST (EngineWiring, ArpCommitReachesTheClipArpOrABusRack)
{
    TempFolder data (true);
    MainComponent main;
    auto& engine = main.engine;
    ArpSettings panel;
    panel.on = true;
    panel.pattern = 4;
    panel.rate = 3;

    // A bus target: the rack is handed over (an arp bus and an instrument bus).
    for (int bus : { 1, 4 })
    {
        main.commitArpSettings (panel, bus, false);
        EXPECT_TRUE (engine.busRack[1].arp.on);
        EXPECT_EQ (engine.busRack[1].arp.pattern, 4);
    }
    EXPECT_EQ (engine.busActive[1].load(), 1);

    // A clip target: the playing clip's entry reaches the clip sample arp.
    Clip clip;
    clip.id = "c7";
    main.insertClip (0, clip);
    main.playingRow = 0;
    main.selectedClipId = "c7";
    engine.clipArpReset.store (0);
    main.commitArpSettings (panel, -1, true);
    EXPECT_TRUE (engine.clipArpOn.load());
    EXPECT_TRUE (engine.clipArpOwn.load());
    EXPECT_EQ (engine.clipArpPattern.load(), 4);
    EXPECT_EQ (engine.clipArpRate.load(), 3);
    EXPECT_EQ (engine.clipArpReset.exchange (0), 1) << "a reported commit resets the arp";

    panel.on = false;
    main.commitArpSettings (panel, -1, false);
    EXPECT_FALSE (engine.clipArpOn.load());
    EXPECT_EQ (engine.clipArpReset.load(), 0);

    // No clip in the preview: the clip arp gets the defaults, off.
    main.playingRow = -1;
    main.applyArpSettings (false);
    EXPECT_FALSE (engine.clipArpOn.load());
    EXPECT_EQ (engine.clipArpRate.load(), 2);
}
