/*
 * Starts a whole MainComponent over a session that already holds a chain and checks that panels,
 * engine and stored text agree. The fixture stores the settings first, because the window reads
 * them while it is being built. Tests then act on the panels' controls and compare the chain
 * panel's settings, the engine's pending settings and the text in the session file. The remaining
 * tests cover the Match button and the tabs.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "mixer/ChainPanel.h"
#include "mixer/LufsPanel.h"
#include "mixer/MasterPanel.h"
#include "mixer/ScopePanel.h"
#include "mixer/MasterPanelsTestSupport.h"

namespace
{
    // The main window over a data folder that already holds a chain.
    struct MasterSection : MasterPanelsTest
    {
        std::unique_ptr<MainComponent> main;
        MasterSettings stored;

        // The values differ from the defaults on purpose, so a window that failed to read the
        // session cannot pass by chance. The limiter's 16 later shows whether Match has altered
        // it.
        void SetUp() override
        {
            MasterPanelsTest::SetUp();
            stored.chainOn = true;
            stored.lufsTarget = -16.0f;
            stored.imager.on = true;
            stored.imager.width = 1.25f;
            auto limiter = makeMasterBlock (masterLimiter, 0);
            limiter.params[0] = 16.0f;
            stored.blocks[0] = makeMasterBlock (masterEq, 0);
            stored.blocks[1] = limiter;
            stored.blockCount = 2;
            SettingsStore::setSessionString ("masterChain", masterSettingsToString (stored));
            main = std::make_unique<MainComponent>();
        }

        // The window goes before the base fixture is taken down, so it does not outlive the
        // surroundings it was built in.
        void TearDown() override
        {
            main.reset();
            MasterPanelsTest::TearDown();
        }

        juce::String status() const { return main->getStatusLineText(); }
    };
}

TEST_F (MasterSection, StartUpWiresTheStoredChainIntoPanelsAndEngine)
{
    ASSERT_NE (main->chainPanel, nullptr);
    ASSERT_NE (main->masterPanel, nullptr);
    EXPECT_EQ (main->chainPanel->settings, stored);
    EXPECT_EQ (main->chainPanel->selectedBlock, 0);
    EXPECT_EQ (main->lufsPanel->target, -16.0f);
    // The box uses the target without its sign as the item id: 16 stands for -16, and 23 below for
    // -23.
    EXPECT_EQ (main->lufsPanel->targetBox.getSelectedId(), 16);
    // The pending settings are compared because these are what the panel side hands over; the
    // active ones change only in a process call.
    EXPECT_EQ (main->engine.masterChain.pendingSettings, stored);
    EXPECT_EQ (main->chainPanel->meterSource, &main->engine.masterChain);
    EXPECT_EQ (main->lufsPanel->meterSource, &main->engine.masterChain);
    EXPECT_EQ (main->sectionComponent (MainComponent::sectionMaster), main->masterPanel.get());

    // Edits reach the engine and the store at once; target changes flow both ways.
    main->chainPanel->knobs[0].setValue (3.0f, true);   // EQ Low
    EXPECT_EQ (main->engine.masterChain.pendingSettings.blocks[0].params[0], 3.0f);
    EXPECT_EQ (masterSettingsFromString (key ("masterChain")).blocks[0].params[0], 3.0f);
    // The synchronous notification runs the box's callback before setSelectedId returns, so the
    // next lines already see its effect.
    main->lufsPanel->targetBox.setSelectedId (23, juce::sendNotificationSync);
    EXPECT_EQ (main->chainPanel->settings.lufsTarget, -23.0f);
    EXPECT_EQ (masterSettingsFromString (key ("masterChain")).lufsTarget, -23.0f);
    main->chainPanel->presetBox.setSelectedId (4, juce::sendNotificationSync);   // "Loud"
    EXPECT_EQ (main->lufsPanel->target, -9.0f);
    const auto text = key ("masterChain");
    // Cuts out the stored imager field. The preset may replace the target and the blocks, but this
    // part has to come through unchanged.
    const auto oldImager = masterSettingsToString (stored).fromFirstOccurrenceOf ("|img:", false, false).upToFirstOccurrenceOf ("|", false, false);
    EXPECT_TRUE (text.startsWith ("chain2|1|-9|img:" + oldImager + "|")) << text;
    EXPECT_TRUE (text.startsWith ("chain2|1|-9|img:1:1.25:")) << text;

    main->allEffectsOff();
    EXPECT_FALSE (main->chainPanel->settings.chainOn);
    EXPECT_FALSE (main->engine.masterChain.pendingSettings.chainOn);
}

TEST_F (MasterSection, MatchWithNothingPlayedChangesNothingAndSaysSo)
{
    auto& lufs = *main->lufsPanel;
    lufs.shownIntegrated = -20.0f;
    // The same target that is stored already, so any difference in the settings would come from
    // Match.
    lufs.setTarget (-16.0f);
    lufs.matchClicked();
    EXPECT_EQ (status(), "Play the mix, then press Match.");
    // The shown figure alone is not enough for Match to act: with nothing played, both the panel
    // and the stored text keep their values.
    EXPECT_EQ (main->chainPanel->settings, stored);
    EXPECT_EQ (masterSettingsFromString (key ("masterChain")).blocks[1].params[0], 16.0f);

    MasterSettings full;
    for (int i = 0; i < 8; ++i)
        full.blocks[(size_t) i] = makeMasterBlock (masterEq, 0);
    full.blockCount = 8;
    // Eight EQs leave no slot for a limiter. Nothing has been played here either, yet the message
    // is about the full chain, so that condition takes precedence.
    main->chainPanel->setSettings (full);
    lufs.shownIntegrated = -20.0f;
    lufs.matchClicked();
    EXPECT_EQ (status(), "Match: the Chain is full, so no Limiter could be added.");
    EXPECT_EQ (main->chainPanel->settings, full);
}

TEST_F (MasterSection, ThePanelAlwaysStartsOnChainAndEachTabHidesTheOthers)
{
    auto& m = *main->masterPanel;
    m.setSize (980, 300);
    EXPECT_EQ (m.shownTab, 0);
    EXPECT_TRUE (main->chainPanel->isVisible());
    EXPECT_TRUE (m.chainTab.getToggleState());
    // The tab row takes the top 32 pixels, which leaves 300 - 32 = 268 for the panel.
    EXPECT_EQ (main->chainPanel->getBounds(), juce::Rectangle<int> (0, 32, 980, 268));
    EXPECT_EQ (m.lufsTab.getBounds(), juce::Rectangle<int> (82, 3, 70, 26));

    m.lufsTab.triggerClick();
    // triggerClick only posts a message, so the loop has to run before the tab changes.
    pump (30);
    EXPECT_EQ (m.shownTab, 1);
    EXPECT_TRUE (main->lufsPanel->isVisible());
    EXPECT_FALSE (main->chainPanel->isVisible());
    EXPECT_FALSE (main->scopePanel->isVisible());
    EXPECT_FALSE (m.chainTab.getToggleState() || m.imagerTab.getToggleState());
    EXPECT_TRUE (m.lufsTab.getToggleState());
    // An index beyond the last tab is limited to it, so 7 selects 2.
    m.selectTab (7);
    EXPECT_EQ (m.shownTab, 2);

    // Nothing of the tab is kept: a new window starts on Chain.
    main.reset();
    main = std::make_unique<MainComponent>();
    EXPECT_EQ (main->masterPanel->shownTab, 0);
    EXPECT_TRUE (main->chainPanel->isVisible());
    EXPECT_FALSE (main->lufsPanel->isVisible());
}
