#include "mixer/ScopePanel.h"
#include "mixer/MasterChain.h"
#include "support/UiTestSupport.h"

#include <cmath>

// The Imager tab: the three pictures of the output rings, the correlation
// bar and the imager controls' reports.

namespace
{
    struct ScopeTest : UiTest::Themed
    {
        MasterChain chain;
        std::unique_ptr<ScopePanel> panel;
        std::vector<ImagerSettings> reports;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            panel = std::make_unique<ScopePanel>();
            panel->setSize (700, 240);
            panel->meterSource = &chain;
            panel->onChange = [this] (const ImagerSettings& s) { reports.push_back (s); };
        }

        void TearDown() override
        {
            panel.reset();
            UiTest::Themed::TearDown();
        }

        // Fills both rings with a 300 Hz sine at these channel gains.
        void feed (float leftGain, float rightGain, float correlation)
        {
            for (int k = 0; k < MasterChain::scopeLength; ++k)
            {
                const float v = 0.5f * std::sin ((float) k * 0.04f);
                chain.scopeLeft[(size_t) k].store (leftGain * v);
                chain.scopeRight[(size_t) k].store (rightGain * v);
            }
            chain.scopeWriteIndex.store (777, std::memory_order_release);
            chain.correlation.store (correlation);
            panel->timerCallback();
        }

        int loudestDirection() const
        {
            const auto& d = panel->directionLevels;
            return (int) (std::max_element (d.begin(), d.end()) - d.begin());
        }

        // The correlation bar's column and the y of a correlation value.
        int barX() const { return panel->correlationArea.getX() + (panel->correlationArea.getWidth() - 8) / 2 + 4; }
        int barY (float c) const
        {
            const auto& a = panel->correlationArea;
            const float bt = (float) a.getY() + 12.0f, bh = (float) a.getHeight() - 24.0f;
            return (int) (bt + bh * 0.5f - bh * c * 0.5f);
        }

        static juce::uint32 red (juce::uint32 argb) { return (argb >> 16) & 0xffu; }

        static void click (juce::Button& b)
        {
            if (b.getClickingTogglesState())
                b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
            b.onClick();
        }
    };
}

TEST_F (ScopeTest, DirectionsOfMonoLeftRightAndOppositePolarity)
{
    EXPECT_EQ (ScopePanel::directionOf (0.5f, 0.5f), 36);
    EXPECT_EQ (ScopePanel::directionOf (0.0f, 0.5f), 18);
    EXPECT_EQ (ScopePanel::directionOf (0.5f, 0.0f), 54);
    EXPECT_EQ (ScopePanel::directionOf (-0.5f, -0.5f), 36);   // folded onto the upper half
    EXPECT_EQ (ScopePanel::directionOf (1.0e-6f, 0.0f), -1);

    feed (1.0f, 1.0f, 1.0f);
    EXPECT_EQ (loudestDirection(), 36);
    feed (1.0f, 0.0f, 0.0f);
    panel->directionLevels = {};
    feed (1.0f, 0.0f, 0.0f);
    EXPECT_EQ (loudestDirection(), 54);   // drawn at 135 degrees
    panel->directionLevels = {};
    feed (0.0f, 1.0f, 0.0f);
    EXPECT_EQ (loudestDirection(), 18);   // drawn at 45 degrees
    panel->directionLevels = {};
    feed (1.0f, -1.0f, -1.0f);
    const int d = loudestDirection();
    EXPECT_TRUE (d == 0 || d == 71) << d;

    // Silence: every direction shrinks by 0.88 per tick.
    const float before = panel->directionLevels[(size_t) d];
    feed (0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (panel->directionLevels[(size_t) d], before * 0.88f);
}

TEST_F (ScopeTest, PicturesOfMonoAndOppositePolarity)
{
    const juce::uint32 accent = 0xffff783e;
    feed (1.0f, 1.0f, 1.0f);

    // Lissajous: mono is a vertical line through the centre of the square.
    click (panel->lissajousButton);
    EXPECT_EQ (panel->viewMode, 2);
    EXPECT_TRUE (reports.empty());
    const auto& g = panel->graphArea;
    const int S = std::min (g.getWidth(), g.getHeight());
    const int cx = g.getX() + (g.getWidth() - S) / 2 + S / 2, cy = g.getY() + (g.getHeight() - S) / 2 + S / 2;
    auto image = UiTest::snapshot (*panel);
    auto px = UiTest::pixelsAt (image, { { cx, cy - S / 8 }, { cx - S / 4, cy - S / 8 }, { barX(), barY (0.9f) },
                                         { barX(), barY (-0.5f) } });
    EXPECT_GE (red (px[0]), 0x80u) << UiTest::hex (px[0]);
    EXPECT_TRUE (UiTest::near (px[1], 0xff0d0f10)) << UiTest::hex (px[1]);
    EXPECT_TRUE (UiTest::near (px[2], accent)) << UiTest::hex (px[2]);        // the bar at +1
    EXPECT_TRUE (UiTest::near (px[3], 0xff0d0f10)) << UiTest::hex (px[3]);

    // L = -R: a horizontal line; the bar reaches -1 in red.
    feed (1.0f, -1.0f, -1.0f);
    image = UiTest::snapshot (*panel);
    px = UiTest::pixelsAt (image, { { cx - S / 8, cy }, { cx - S / 8, cy - S / 4 }, { barX(), barY (-0.9f) },
                                    { barX(), barY (0.5f) } });
    EXPECT_GE (red (px[0]), 0x80u) << UiTest::hex (px[0]);
    EXPECT_TRUE (UiTest::near (px[1], 0xff0d0f10)) << UiTest::hex (px[1]);
    EXPECT_TRUE (UiTest::near (px[2], 0xffe0525a)) << UiTest::hex (px[2]);
    EXPECT_TRUE (UiTest::near (px[3], 0xff0d0f10)) << UiTest::hex (px[3]);

    // Polar Level: the mono lobe stands straight up from the baseline's centre.
    click (panel->levelButton);
    panel->directionLevels = {};
    feed (1.0f, 1.0f, 1.0f);
    image = UiTest::snapshot (*panel);
    const int ex = g.getX() + g.getWidth() / 2, ey = g.getY() + g.getHeight() - 12;
    // The lobe is a thin spike: its anti-aliased pixels around x = ex - 1 add up to a lit pixel.
    px = UiTest::pixelsAt (image, { { ex - 4, ey - 60 }, { ex - 3, ey - 60 }, { ex - 2, ey - 60 }, { ex - 1, ey - 60 },
                                    { ex, ey - 60 }, { ex + 1, ey - 60 }, { ex - 60, ey - 60 } });
    juce::uint32 lit = 0;
    for (int i = 0; i < 6; ++i)
        lit += red (px[(size_t) i]) - std::min (red (px[(size_t) i]), 0x22u);
    EXPECT_GE (lit, 0xc0u);
    EXPECT_LT (red (px[6]), 0x40u) << UiTest::hex (px[6]);
}

TEST_F (ScopeTest, ImagerControlsReportOnceAndSetImagerNever)
{
    ImagerSettings off;
    off.stereoizeMode = 1;
    panel->setImager (off);
    EXPECT_TRUE (reports.empty());
    EXPECT_EQ (panel->imagerButton.getButtonText(), "Off");
    EXPECT_TRUE (panel->modeTwoButton.getToggleState());

    // Moving Amount while off turns the imager on, reported once.
    panel->amountKnob.setValue (0.7f, true);
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_TRUE (reports[0].on);
    EXPECT_NEAR (reports[0].stereoizeAmount, 0.7f, 1e-6f);
    EXPECT_EQ (panel->imagerButton.getButtonText(), "On");

    // "I" changes the mode but leaves the imager off.
    panel->setImager (off);
    click (panel->modeOneButton);
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_FALSE (reports[1].on);
    EXPECT_EQ (reports[1].stereoizeMode, 0);

    // Stereoize turns it on; On/Off turns it off again.
    click (panel->stereoizeButton);
    EXPECT_TRUE (reports.back().stereoize && reports.back().on);
    click (panel->imagerButton);
    EXPECT_FALSE (reports.back().on);
    EXPECT_EQ (panel->imagerButton.getButtonText(), "Off");

    // Knob texts.
    panel->widthKnob.setValue (1.5f, false);
    panel->delayKnob.setValue (12.34f, false);
    EXPECT_EQ (panel->widthKnob.valueText (1.5f), "150 %");
    EXPECT_EQ (panel->delayKnob.valueText (12.3f), "12.3 ms");

    // No source: the tick changes nothing.
    panel->meterSource = nullptr;
    panel->shownCorrelation = 0.25f;
    panel->timerCallback();
    EXPECT_FLOAT_EQ (panel->shownCorrelation, 0.25f);
}
