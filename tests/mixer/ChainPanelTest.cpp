/*
 * Drives a ChainPanel through its mouse handlers, boxes and calls, and checks the settings it
 * reports, its layout and its painted pixels. The fixture logs what `onChange` delivers, so a test
 * can tell a reported edit from a silent one. A test usually loads a chain with `useChain`, which
 * reports nothing, acts on the panel, then compares `reports` with the panel's own `settings` and
 * selection. A drag is played as `press`, `dragTo` and `release`, in that order and with the same
 * down point.
 */
#include "mixer/ChainPanel.h"
#include "mixer/MasterPanelsTestSupport.h"
#include "ui/Accents.h"

using UiTest::mouseAt;

namespace
{
    struct ChainPanelTest : MasterPanelsTest
    {
        std::unique_ptr<ChainPanel> panel;
        // Copies of the reported settings, oldest first: the size tells whether an action
        // reported, `back()` what it reported.
        std::vector<MasterSettings> reports;

        void SetUp() override
        {
            MasterPanelsTest::SetUp();
            panel = std::make_unique<ChainPanel>();
            // The coordinates in the tests rest on this size; the meter's right edge at 972, for
            // one, is 980 less a margin of 8.
            panel->setSize (980, 200);
            panel->onChange = [this] (const MasterSettings& s) { reports.push_back (s); };
        }

        void TearDown() override
        {
            // The panel goes first, while `reports`, which its callback writes to, is still alive.
            // Left to the destructor, `reports` would go before it, as it is declared later.
            panel.reset();
            MasterPanelsTest::TearDown();
        }

        // The list has to fit in `blocks`, as nothing here counts it. The selection is left to the
        // panel, which picks the first block when none was selected.
        void useChain (std::initializer_list<MasterBlock> blocks, bool on = true)
        {
            MasterSettings s;
            s.chainOn = on;
            for (const auto& b : blocks)
                s.blocks[(size_t) s.blockCount++] = b;
            panel->setSettings (s);
        }

        // The gain is `params[0]`; the rest, the ceiling in `params[1]` included, keeps the
        // starting values of a Limiter.
        static MasterBlock limiter (float gain)
        {
            auto b = makeMasterBlock (masterLimiter, 0);
            b.params[0] = gain;
            return b;
        }

        void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
        {
            panel->mouseDown (mouseAt (*panel, at, at, 1, mods));
        }

        // `down` is where the button went down. The panel needs it to tell a real drag from a
        // small slip, so it must match the point given to `press`.
        void dragTo (juce::Point<float> down, juce::Point<float> at)
        {
            panel->mouseDrag (mouseAt (*panel, at, down));
        }

        void release (juce::Point<float> down, juce::Point<float> at)
        {
            panel->mouseUp (mouseAt (*panel, at, down));
        }

        int visibleKnobs() const
        {
            int n = 0;
            for (auto& k : panel->knobs)
                n += k.isVisible() ? 1 : 0;
            return n;
        }
    };
}

TEST_F (ChainPanelTest, AddingFillsTheChainToEightAndTurnsItOn)
{
    EXPECT_EQ (panel->selectedBlock, -1);
    EXPECT_EQ (visibleKnobs(), 0);
    panel->addBlock (31);   // Tape, on a chain that is off
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_TRUE (reports.back().chainOn);
    EXPECT_EQ (panel->onOffButton.getButtonText(), "On");
    EXPECT_EQ (reports.back().blocks[0], makeMasterBlock (masterColor, 1));
    EXPECT_EQ (panel->selectedBlock, 0);
    EXPECT_EQ (visibleKnobs(), 3);
    EXPECT_TRUE (panel->colorBox.isVisible());
    // ComboBox ids start at 1, since 0 means nothing is selected, so sub-type 1 has id 2.
    EXPECT_EQ (panel->colorBox.getSelectedId(), 2);
    EXPECT_EQ (panel->knobs[0].getLabel(), "Drive");

    // The Amp, id 30, goes in last so that it is block 7 and selected when the boxes are checked
    // below.
    for (int id : { 1, 2, 12, 14, 21, 33, 30 })
        panel->addBlock (id);
    EXPECT_EQ (panel->settings.blockCount, 8);
    // A ninth block is refused without a report, so the count stays at eight, one for each block
    // added.
    panel->addBlock (1);
    panel->addBlock (0);   // a dismissed menu
    EXPECT_EQ (reports.size(), 8u);
    int items = 0, enabled = 0;
    const auto menu = panel->addMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
        {
            // Separators carry id 0 and are left out. With the chain full, the remaining 14 items
            // are all greyed.
            ++items;
            enabled += it.getItem().isEnabled ? 1 : 0;
        }
    EXPECT_EQ (items, 14);
    EXPECT_EQ (enabled, 0);

    // The Amp shows its cabinet box, the rest of Color not.
    EXPECT_EQ (panel->selectedBlock, 7);
    EXPECT_TRUE (panel->cabinetBox.isVisible());
    EXPECT_FALSE (panel->crushModeBox.isVisible());
    // A synchronous notification runs the panel's handler before the call returns, so the block
    // can be checked at once. The whole block is replaced, so no Amp value lives on under Crush.
    panel->colorBox.setSelectedId (4, juce::sendNotificationSync);   // to Crush: the Crush starting values
    EXPECT_EQ (panel->settings.blocks[7], makeMasterBlock (masterColor, 3));
    EXPECT_TRUE (panel->crushModeBox.isVisible() && panel->crushFilterBox.isVisible());
    EXPECT_FALSE (panel->cabinetBox.isVisible());
}

TEST_F (ChainPanelTest, TilesSelectToggleAndDrag)
{
    useChain ({ makeMasterBlock (masterEq, 0), makeMasterBlock (masterWidth, 0), limiter (0) }, false);
    EXPECT_EQ (panel->selectedBlock, 0);   // set with blocks and nothing selected: the first
    // Tiles start at x = 8 and repeat every 124 pixels: 8, 132, 256. Each is 104 wide and spans y
    // 40 to 76, so y = 58 is its middle.
    EXPECT_EQ (panel->tileBounds (2), juce::Rectangle<int> (256, 40, 104, 36));

    // The dot of a chain that is off: the block toggles, the chain stays off.
    press ({ 132.0f + 10.0f, 58.0f });
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_FALSE (reports.back().blocks[1].on);
    EXPECT_FALSE (reports.back().chainOn);
    // A press on the dot toggles block 1 without selecting it.
    EXPECT_EQ (panel->selectedBlock, 0);

    // A short drag only selects.
    press ({ 60.0f, 58.0f });
    // Five pixels are too few to count as a drag.
    dragTo ({ 60.0f, 58.0f }, { 65.0f, 58.0f });
    release ({ 60.0f, 58.0f }, { 65.0f, 58.0f });
    EXPECT_EQ (reports.size(), 1u);
    EXPECT_EQ (panel->selectedBlock, 0);

    // Tile 0 onto the centre of tile 2: it goes last.
    press ({ 60.0f, 58.0f });
    // 308 is 256 + 52, the middle of tile 2.
    dragTo ({ 60.0f, 58.0f }, { 308.0f, 58.0f });
    EXPECT_TRUE (panel->dragging);
    EXPECT_EQ (panel->dragTo, 2);
    release ({ 60.0f, 58.0f }, { 308.0f, 58.0f });
    // The whole gesture adds one report. The other two blocks close up to the left, and the
    // selection follows the moved EQ to index 2.
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports.back().blocks[0].kind, masterWidth);
    EXPECT_EQ (reports.back().blocks[1].kind, masterLimiter);
    EXPECT_EQ (reports.back().blocks[2].kind, masterEq);
    EXPECT_EQ (panel->selectedBlock, 2);
    EXPECT_FALSE (panel->dragging);
    EXPECT_TRUE (panel->meterArea.isEmpty());   // an EQ is selected

    // Right and control clicks select without reporting (the menu opens).
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        // x = 170 lies inside tile 1, clear of its dot. After the drag that tile is the Limiter,
        // hence the Gain knob and the meter below.
        press ({ 170.0f, 58.0f }, mods);
        EXPECT_EQ (panel->selectedBlock, 1);
        // The menu is closed and the messages are run before the next press, so that it does not
        // meet an open menu.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (10);
    }
    EXPECT_EQ (reports.size(), 2u);
    EXPECT_EQ (panel->knobs[0].getLabel(), "Gain");
    EXPECT_EQ (panel->meterArea.getWidth(), 12);
}

TEST_F (ChainPanelTest, BlockMenuMovesTogglesAndRemoves)
{
    useChain ({ makeMasterBlock (masterEq, 0), limiter (2) });
    // The first argument is the block's index, the second the choice: 1 switches it on or off, 2
    // moves it earlier, 4 removes it.
    panel->blockMenuResult (1, 2);   // Limiter earlier
    EXPECT_EQ (panel->settings.blocks[0].kind, masterLimiter);
    EXPECT_EQ (panel->selectedBlock, 0);
    panel->blockMenuResult (0, 1);
    EXPECT_FALSE (panel->settings.blocks[0].on);
    panel->blockMenuResult (5, 4);   // no such block
    // The move and the toggle reported; the index past the end did nothing.
    EXPECT_EQ (reports.size(), 2u);
    panel->blockMenuResult (0, 4);
    // After the first removal the EQ has moved down to index 0, so the same call removes it too.
    panel->blockMenuResult (0, 4);
    EXPECT_EQ (panel->settings.blockCount, 0);
    EXPECT_EQ (panel->selectedBlock, -1);
    EXPECT_EQ (visibleKnobs(), 0);

    auto shot = UiTest::snapshot (*panel);
    // The editor shows the hint in dim text and the strip the empty-chain line:
    // both rows hold dim pixels, the tile area none of the block fill.
    int dimInStrip = 0, dimInEditor = 0;
    for (int x = 8; x < 500; ++x)
    {
        // Green above 60 can only be text here: the selected tile fill has a green of 47, the
        // plain one 25.
        dimInStrip += shot.getPixelAt (x, 58).getGreen() > 60 ? 1 : 0;
        for (int y = 86; y < 110; ++y)
            dimInEditor += shot.getPixelAt (x, y).getGreen() > 60 ? 1 : 0;
    }
    EXPECT_GT (dimInStrip, 0);
    EXPECT_GT (dimInEditor, 20);
}

TEST_F (ChainPanelTest, MatchPushesTheLastLimiter)
{
    // The gain is held between 0 and 18. 16 + 4 = 20 stops at 18, a change of 2; 1 - 3 = -2 stops
    // at 0, a change of -1; 5 + 1.5 fits and gives 6.5.
    struct Case { float gain; float dB; float expected; };
    for (auto c : { Case { 16.0f, 4.0f, 18.0f }, Case { 1.0f, -3.0f, 0.0f }, Case { 5.0f, 1.5f, 6.5f } })
    {
        useChain ({ limiter (9.0f), makeMasterBlock (masterEq, 0), limiter (c.gain) }, false);
        const auto change = panel->pushLimiterGain (c.dB);
        ASSERT_TRUE (change.has_value());
        // The result is the change really made, not the one asked for, so a caller can tell how
        // far the Limiter fell short.
        EXPECT_FLOAT_EQ (*change, c.expected - c.gain);
        EXPECT_FLOAT_EQ (panel->settings.blocks[2].params[0], c.expected);
        // With two Limiters the earlier one keeps its gain.
        EXPECT_EQ (panel->settings.blocks[0].params[0], 9.0f);
        EXPECT_TRUE (panel->settings.chainOn);
        EXPECT_EQ (panel->selectedBlock, 2);
    }

    // Seven blocks and no Limiter: an eighth, with Ceiling -1.
    useChain ({ makeMasterBlock (0, 0), makeMasterBlock (1, 0), makeMasterBlock (2, 0), makeMasterBlock (3, 0),
                makeMasterBlock (5, 0), makeMasterBlock (5, 1), makeMasterBlock (5, 2) });
    // The new Limiter starts at 0, so a push of 25 is cut to 18 and all of it counts as change.
    EXPECT_EQ (panel->pushLimiterGain (25.0f), std::optional<float> (18.0f));
    EXPECT_EQ (panel->settings.blockCount, 8);
    EXPECT_EQ (panel->settings.blocks[7].params[1], -1.0f);
    EXPECT_EQ (panel->selectedBlock, 7);

    // Eight blocks and no Limiter: nothing changes and nothing is reported.
    panel->blockMenuResult (7, 4);
    // This fills the place the Limiter left, so there is neither a Limiter to push nor room for a
    // new one.
    panel->addBlock (1);
    const auto before = panel->settings;
    const auto count = reports.size();
    EXPECT_EQ (panel->pushLimiterGain (3.0f), std::nullopt);
    EXPECT_EQ (panel->settings, before);
    EXPECT_EQ (reports.size(), count);
    EXPECT_EQ (panel->pushLimiterGain (std::numeric_limits<float>::quiet_NaN()), std::nullopt);
}

TEST_F (ChainPanelTest, ControlsEditTheSelectedBlockAndOwnerCallsReportOrNot)
{
    auto fx = makeMasterBlock (masterFx, 1);   // Delay
    useChain ({ fx });
    EXPECT_TRUE (panel->noteButton.isVisible());
    EXPECT_EQ (panel->fxTypeBox.getNumItems(), 4);
    panel->knobs[0].setValue (0.5f, true);   // Dry/Wet
    ASSERT_EQ (reports.size(), 1u);
    // The first knob writes `params[2]`: a knob's place in the row is not its parameter index, the
    // row's `param` is.
    EXPECT_EQ (reports.back().blocks[0].params[2], 0.5f);
    panel->fxTypeBox.setSelectedId (3, juce::sendNotificationSync);
    // Box id 3 is stored as type 2, one less than the id.
    EXPECT_EQ (reports.back().blocks[0].params[1], 2.0f);
    panel->fxKindBox.setSelectedId (3, juce::sendNotificationSync);   // Chorus
    EXPECT_EQ (panel->fxTypeBox.getNumItems(), 3);
    EXPECT_EQ (reports.back().blocks[0].kind, masterFx);
    // Three edits, three reports: refilling the type box for Chorus, from four items to three,
    // adds none.
    EXPECT_EQ (reports.size(), 3u);

    // Rebuilding never reports; setSettings never reports.
    panel->setSettings (panel->settings);
    EXPECT_EQ (reports.size(), 3u);

    ImagerSettings imager;
    imager.on = true;
    // Unlike `setSettings`, setting the imager or the target reports.
    panel->setImager (imager);
    EXPECT_EQ (reports.back().imager, imager);
    panel->setLufsTarget (-12.5f);   // kept as it is
    EXPECT_EQ (reports.back().lufsTarget, -12.5f);

    panel->turnOff();
    EXPECT_FALSE (reports.back().chainOn);
    const auto count = reports.size();
    // Turning off a chain that is already off stays silent.
    panel->turnOff();
    EXPECT_EQ (reports.size(), count);
}

TEST_F (ChainPanelTest, TilesDotsAndTheLimiterMeterAsPainted)
{
    // Fixes the accent colour the dots are drawn in, so their pixels can be compared with a known
    // value.
    Accents::setColour (Accents::Slot::Spectrum, 0xffff783e);
    MasterChain source;
    panel->meterSource = &source;
    auto off = makeMasterBlock (masterEq, 0);
    off.on = false;
    useChain ({ off, makeMasterBlock (masterWidth, 0), limiter (0) });
    press ({ 256.0f + 60.0f, 58.0f });   // the Limiter selected
    EXPECT_EQ (panel->selectedBlock, 2);
    source.gainReduction = 6.0f;
    // The timer's work is called by hand, so the reading is taken over at once without waiting for
    // a tick.
    panel->timerCallback();
    EXPECT_EQ (panel->shownReduction, 6.0f);

    const auto shot = UiTest::snapshot (*panel);
    const auto meter = panel->meterArea;
    ASSERT_FALSE (meter.isEmpty());
    EXPECT_EQ (meter.getRight(), 972);
    const int half = meter.getY() + meter.getHeight() / 2;
    // The tile fills are read at y = 70, below the line of the dots, and the dots 11 pixels into
    // each tile. The meter is read at its middle column: near the top, then just above and just
    // below half its height.
    const auto px = UiTest::pixelsAt (shot, { { 8 + 2, 40 + 30 }, { 256 + 60, 40 + 30 }, { 132 + 60, 40 + 30 },
                                             { 8 + 11, 58 }, { 132 + 11, 58 }, { 256 + 11, 58 },
                                             { meter.getX() + 6, meter.getY() + 3 }, { meter.getX() + 6, half - 3 },
                                             { meter.getX() + 6, half + 3 } });
    EXPECT_TRUE (UiTest::near (px[1], 0xff2a2f36)) << UiTest::hex (px[1]);   // selected fill
    EXPECT_TRUE (UiTest::near (px[2], 0xff16191c)) << UiTest::hex (px[2]);   // plain fill
    // With a tolerance of 40 the dot has to be clearly away from the accent colour, not just a
    // shade off.
    EXPECT_FALSE (UiTest::near (px[3], 0xffff783e, 40)) << UiTest::hex (px[3]);   // off block: dim dot
    EXPECT_TRUE (UiTest::near (px[4], 0xffff783e)) << UiTest::hex (px[4]);
    EXPECT_TRUE (UiTest::near (px[5], 0xffff783e)) << UiTest::hex (px[5]);
    EXPECT_TRUE (UiTest::near (px[6], 0xffe8913a)) << UiTest::hex (px[6]);   // 6 dB of 12: the top half
    EXPECT_TRUE (UiTest::near (px[7], 0xffe8913a)) << UiTest::hex (px[7]);
    EXPECT_TRUE (UiTest::near (px[8], 0xff0d0f10)) << UiTest::hex (px[8]);

    // The chain off: every dot dims.
    panel->turnOff();
    // Block 1 itself is still on, so its dot dims only because the chain is off.
    const auto dim = UiTest::pixelAt (UiTest::snapshot (*panel), 132 + 11, 58);
    EXPECT_FALSE (UiTest::near (dim, 0xffff783e, 40)) << UiTest::hex (dim);

    // Narrow panels lay out without overlap or negative sizes.
    for (int w : { 0, 40, 300, 971 })
    {
        panel->setSize (w, 60);
        EXPECT_GE (panel->knobArea.getWidth(), 0);
        // At width 0 the button may still end at 8, the left margin; at the wider sizes it must
        // end inside the panel.
        EXPECT_LE (panel->saveButton.getRight(), juce::jmax (8, w));
    }
}
