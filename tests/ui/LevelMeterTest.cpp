#include "support/TestLimit.h"
#include "support/UiTestSupport.h"
#include "audio/OutputLevel.h"
#include "ui/LevelMeter.h"
#include "ui/WorkBar.h"

using UiTest::pixelsAt;

namespace
{
    using Meter = LevelMeter;

    // Whether any pixel of the area has exactly the colour.
    bool hasColour (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getARGB() == argb)
                    return true;
        return false;
    }

    juce::Image meterPicture (Meter& meter, int w, int h)
    {
        meter.setSize (w, h);
        return UiTest::picture (w, h, [&meter] (juce::Graphics& g)
        {
            g.fillAll (juce::Colours::black);
            meter.paint (g);
        });
    }

    // The centre of block i of a standing meter h high with 48 blocks.
    juce::Point<int> standingBlock (int i, int h, int x)
    {
        const float size = ((float) h - 12.0f - 70.5f) / 48.0f;
        const float top = (float) h - 6.0f - (float) (i + 1) * size - 1.5f * (float) i;
        return { x, (int) (top + size / 2.0f) };
    }
}

// The meter takes the engine's peak and clip flag once per tick and shows
// the level in dBFS with one decimal, clamped to +24.
TEST (LevelMeter, ReadsTheEngineOnce)
{
    struct Case { float peak; const char* text; };
    const Case cases[] { { 2.0f, "+6.0 dBFS" }, { 0.5f, "-6.0 dBFS" }, { 40.0f, "+24.0 dBFS" },
                         { 1.0f, "0.0 dBFS" }, { 0.9995f, "0.0 dBFS" }, { 0.1f, "-20.0 dBFS" } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.peak);
        OutputLevel engine;
        Meter meter;
        meter.stopTimer();
        meter.setEngine (&engine);
        engine.pushOutputPeak (c.peak);
        meter.timerCallback();
        EXPECT_EQ (meter.getText(), c.text);
        EXPECT_EQ (engine.outputPeakHold.load(), 0.0f);
        EXPECT_EQ (engine.outputClipped.load(), 0);
        EXPECT_EQ (meter.getClipHoldTicks(), c.peak >= 0.999f ? 36 : 0);
        meter.timerCallback(); // nothing new: the level decays, the peak is not read twice
        EXPECT_FLOAT_EQ (meter.getLevel(), c.peak * 0.8f);
    }

    Meter meter;
    meter.stopTimer();
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3.0f })
        meter.tick (bad, false);
    EXPECT_EQ (meter.getLevel(), 0.0f);
    EXPECT_EQ (meter.getText(), "-inf dBFS");
}

// One peak of 0.999 lights the top lamp and turns the number red for 36
// ticks; the number then stays 60 more ticks before "-inf dBFS".
TEST (LevelMeter, ClipAndTextHold)
{
    Meter meter;
    meter.stopTimer();
    const int w = 64, h = 230;
    const int textLeft = w - 40;
    meter.tick (0.999f, true);
    int redTicks = 0, ticks = 0;
    for (; ticks < 200 && meter.getText() != "-inf dBFS"; ++ticks)
    {
        const auto picture = meterPicture (meter, w, h);
        const bool red = hasColour (picture, { textLeft, 0, w - textLeft, h }, 0xffff4d3a);
        const bool light = hasColour (picture, { textLeft, 0, w - textLeft, h }, 0xffe7e9ea);
        EXPECT_NE (red, light) << ticks;
        if (red)
        {
            ++redTicks;
            EXPECT_EQ (meter.getText(), "0.0 dBFS") << "the peak is held";
            EXPECT_EQ (picture.getPixelAt (4, standingBlock (47, h, 4).y).getARGB(), 0xffff4d3a) << ticks;
        }
        meter.tick (0.0f, false);
    }
    EXPECT_EQ (redTicks, 36);
    EXPECT_EQ (ticks, 35 + 60); // 60 ticks after the last one that held
    const auto after = meterPicture (meter, w, h);
    EXPECT_EQ (after.getPixelAt (4, standingBlock (47, h, 4).y).getARGB(), 0xff3a1816);
}

// Block counts by size, and the lamp colours at their pixels for a level of
// -6 dB: green up to -12 dB, yellow lit, yellow dark, red dark.
TEST (LevelMeter, BlocksAndColours)
{
    float size = 0.0f;
    EXPECT_EQ (Meter::blockCount (80.0f - 12.0f, size), 24);
    EXPECT_NEAR (size, 1.4f, 0.01f);
    EXPECT_EQ (Meter::blockCount (230.0f - 12.0f, size), 48);
    EXPECT_EQ (Meter::blockCount (30.0f, size), 0);

    Meter meter;
    meter.stopTimer();
    meter.tick (0.5f, false);
    const int h = 230;
    const auto picture = meterPicture (meter, 64, h);
    // -6.02 dB lights floor (41.98 / 48 x 48) = 41 blocks.
    const auto pixels = pixelsAt (picture, { standingBlock (0, h, 4), standingBlock (35, h, 4), standingBlock (40, h, 4),
                                             standingBlock (41, h, 4), standingBlock (47, h, 4) });
    EXPECT_EQ (pixels, (std::vector<juce::uint32> { 0xff3cce6e, 0xff3cce6e, 0xffe6c14a, 0xff2c2612, 0xff3a1816 }));

    // An 80-high meter draws 24 blocks between y 6 and 74; too small draws nothing.
    const auto small = meterPicture (meter, 64, 80);
    EXPECT_EQ (small.getPixelAt (4, 73).getARGB(), 0xff3cce6e);
    EXPECT_EQ (small.getPixelAt (4, 2).getARGB(), 0xff000000);
    const auto tiny = meterPicture (meter, 47, 80);
    EXPECT_FALSE (hasColour (tiny, tiny.getBounds(), 0xff3cce6e));

    // Lying down: the first block at the left is lit green, the text at the right.
    const auto lying = meterPicture (meter, 400, 24);
    EXPECT_EQ (pixelsAt (lying, { { 2, 12 }, { 2, 2 } }), (std::vector<juce::uint32> { 0xff3cce6e, 0xff000000 }));
    EXPECT_TRUE (hasColour (lying, { 300, 0, 100, 24 }, 0xffe7e9ea));
}

TEST (LevelMeter, MouseActions)
{
    struct Case { juce::ModifierKeys mods; int clicks; int right; int twice; };
    using M = juce::ModifierKeys;
    const Case cases[] {
        { M (M::rightButtonModifier), 1, 1, 0 },
        { M (M::leftButtonModifier | M::ctrlModifier), 1, 1, 0 },
        { M (M::leftButtonModifier), 1, 0, 0 },
        { M (M::leftButtonModifier), 2, 0, 1 },
    };
    for (auto& c : cases)
    {
        Meter meter;
        meter.setSize (400, 24);
        int right = 0, twice = 0;
        meter.onRightClick = [&] { ++right; };
        meter.onDoubleClick = [&] { ++twice; };
        const auto e = UiTest::mouseAt (meter, { 10, 10 }, { 10, 10 }, c.clicks, c.mods);
        meter.mouseDown (e);
        if (c.clicks == 2)
            meter.mouseDoubleClick (e);
        EXPECT_EQ (right, c.right);
        EXPECT_EQ (twice, c.twice);
    }
}

// Known progress fills from the left (at least as wide as the bar is high);
// 0 leaves the track; outside 0..1 animates while visible.
TEST (WorkBarWidget, FillAndAnimation)
{
    WorkBar bar;
    bar.setSize (200, 6);
    const juce::uint32 blue = 0xff3c8cff, track = 0xff2e3438;
    struct Case { double progress; std::vector<juce::uint32> at; };
    const Case cases[] {
        { 0.01, { blue, track, track, track } },   // 6 px wide
        { 0.0, { track, track, track, track } },
        { 0.5, { blue, blue, blue, track } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.progress);
        bar.setProgress (blue, c.progress);
        EXPECT_FALSE (bar.isTimerRunning());
        const auto picture = UiTest::picture (200, 6, [&bar] (juce::Graphics& g) { bar.paint (g); });
        EXPECT_EQ (pixelsAt (picture, { { 3, 3 }, { 7, 3 }, { 80, 3 }, { 150, 3 } }), c.at);
    }

    bar.setProgress (blue, 1.5);
    EXPECT_TRUE (bar.isTimerRunning());
    for (int i = 0; i < 25; ++i)
        bar.timerCallback();
    EXPECT_NEAR (bar.getPhase(), 0.5f, 0.001f);
    // The chunk (0.22 x 200 = 44 px) starts at 0.5 x 244 - 44 = 78.
    const auto moving = UiTest::picture (200, 6, [&bar] (juce::Graphics& g) { bar.paint (g); });
    EXPECT_EQ (pixelsAt (moving, { { 70, 3 }, { 100, 3 }, { 130, 3 } }), (std::vector<juce::uint32> { track, blue, track }));
    for (int i = 0; i < 25; ++i)
        bar.timerCallback();
    EXPECT_EQ (bar.getPhase(), 0.0f);

    bar.setVisible (true);
    bar.setVisible (false);
    EXPECT_FALSE (bar.isTimerRunning());
    bar.setProgress (blue, std::numeric_limits<double>::quiet_NaN());
    bar.setVisible (true);
    EXPECT_TRUE (bar.isTimerRunning());
    bar.setProgress (blue, 0.3);
    EXPECT_FALSE (bar.isTimerRunning());

    bar.setSize (0, 6);
    const auto none = UiTest::picture (10, 6, [&bar] (juce::Graphics& g) { bar.paint (g); });
    EXPECT_EQ (none.getPixelAt (3, 3).getARGB(), 0u);

    std::vector<bool> hovers;
    bar.onHover = [&] (bool in) { hovers.push_back (in); };
    const auto e = UiTest::mouseAt (bar, { 1, 1 }, { 1, 1 });
    bar.mouseEnter (e);
    bar.mouseExit (e);
    EXPECT_EQ (hovers, (std::vector<bool> { true, false }));
}

// On the screen: a meter that fell to "-inf dBFS" rests and paints nothing
// more; when sound plays again the watch wakes it, it moves and repaints,
// and ticks that change nothing it draws repaint nothing.
TEST (LevelMeter, RestsAtSilenceAndMovesWhenSoundPlays)
{
    struct CountingMeter : Meter
    {
        int paints = 0;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            Meter::paint (g);
        }
    };
    const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    OutputLevel engine;
    CountingMeter meter;
    meter.setEngine (&engine);
    meter.setSize (300, 24);
    meter.addToDesktop (0);
    meter.setVisible (true);
    pump (300);

    // Silence: the timer rests within a few ticks and nothing repaints.
    for (int i = 0; i < 10 && ! meter.isTimerResting(); ++i)
        meter.timerCallback();
    ASSERT_TRUE (meter.isTimerResting());
    EXPECT_FALSE (meter.isTimerRunning());
    pump (200);
    const int paintsAtRest = meter.paints;
    TimerRest::runWatchForTesting();
    pump (200);
    EXPECT_EQ (meter.paints, paintsAtRest);
    EXPECT_TRUE (meter.isTimerResting());

    // Sound: the watch wakes the meter; its tick reads the peak and repaints.
    engine.pushOutputPeak (0.5f);
    TimerRest::runWatchForTesting();
    EXPECT_TRUE (meter.isTimerRunning());
    meter.timerCallback();
    EXPECT_EQ (meter.getText(), "-6.0 dBFS");
    while (meter.paints == paintsAtRest && testlimit::remainingMs() > 0)
        pump (20);
    EXPECT_GT (meter.paints, paintsAtRest);

    // After the sound the number holds for 60 ticks: ticks that change
    // nothing drawn repaint nothing.
    meter.stopTimer();
    for (int i = 0; i < 40 && meter.getLevel() > 0.0f; ++i)
        meter.tick (0.0f, false);
    ASSERT_EQ (meter.getLevel(), 0.0f);
    meter.tick (0.0f, false);
    pump (100);
    const int paintsHolding = meter.paints;
    const auto heldText = meter.getText();
    for (int i = 0; i < 20; ++i)
        meter.tick (0.0f, false);
    pump (100);
    EXPECT_EQ (meter.getText(), heldText);
    EXPECT_EQ (meter.paints, paintsHolding);
    meter.removeFromDesktop();
}
