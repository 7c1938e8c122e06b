// The waveform strip: its setters' holds, the mouse and wheel gestures it
// turns into requests, its marks and the caption of a clip.

#include "WaveStripTestSupport.h"

using namespace wavestriptest;

TEST_F (StripFixture, SetWaveHoldsItsInputsAndKeepsAZoomOnlyWhenAsked)
{
    struct Case
    {
        int total, start, end;
        int wantTotal, wantStart, wantEnd;
    };
    const Case cases[] {
        { 1000, 500, 400, 1000, 500, 501 },    // end before start: one sample
        { 1000, 300, 300, 1000, 300, 301 },
        { 1000, 2000, 3000, 1000, 999, 1000 }, // start past the end: the last sample
        { 0, 0, 0, 1, 0, 1 },                  // no samples: one
        { -5, -3, 9, 1, 0, 1 },
        { 1000, -50, 5000, 1000, 0, 1000 },
    };
    for (const auto& c : cases)
    {
        strip.setWave ({ 0.5f }, c.total, c.start, c.end, false, "x", false, true);
        EXPECT_EQ (strip.totalSamples(), c.wantTotal) << c.total;
        EXPECT_EQ (strip.getRegionStart(), c.wantStart) << c.total << " " << c.start;
        EXPECT_EQ (strip.getRegionEnd(), c.wantEnd) << c.total << " " << c.end;
    }

    // The same sound again with keep view keeps the zoom but drops the marks.
    show (48000, 1000, 40000);
    strip.setView (12000, 6000);
    strip.setMarks ({ 100, 5000 });
    show (48000, 1000, 40000, true);
    EXPECT_TRUE (strip.isZoomed());
    EXPECT_EQ (strip.viewStart(), 12000);
    EXPECT_EQ (strip.viewLength(), 6000);
    EXPECT_TRUE (strip.getMarks().empty());
    // Without keep view, or with another total, the whole sound shows.
    show (48000, 1000, 40000, false);
    EXPECT_FALSE (strip.isZoomed());
    strip.setView (12000, 6000);
    show (47000, 1000, 40000, true);
    EXPECT_FALSE (strip.isZoomed());
    // A length of 0 or less is a one-sample view; the whole length is no zoom.
    strip.setView (10, 0);
    EXPECT_EQ (strip.viewLength(), 1);
    strip.setView (10, 47000);
    EXPECT_FALSE (strip.isZoomed());
}

TEST_F (StripFixture, FadesAreHeldToHalfTheRegion)
{
    show (2000, 0, 501);
    strip.setFades (1000, 1000);
    EXPECT_EQ (strip.getFadeIn(), 250);
    EXPECT_EQ (strip.getFadeOut(), 250);
    strip.setFades (-4, 7);
    EXPECT_EQ (strip.getFadeIn(), 0);
    EXPECT_EQ (strip.getFadeOut(), 7);
}

TEST_F (StripFixture, TrimPressesTakeTheEdgesAndDragsStopShortOfTheOtherEdge)
{
    // 4800 samples over 480 px: 10 samples a pixel from x 8.
    show (4800, 1000, 3000);
    Recorder r (strip);

    // A press left of the region takes the start edge there at once.
    press (58);
    EXPECT_EQ (strip.getRegionStart(), 500);
    ASSERT_EQ (r.regions.size(), 1u);
    release (58);
    EXPECT_EQ (r.regionDone, 1);

    // Within 10 px the nearer edge, the start edge on a tie.
    struct Case { float x; bool startEdge; };
    for (auto c : { Case { 50.0f, true }, Case { 62.0f, true }, Case { 305.0f, false }, Case { 320.0f, false } })
    {
        show (4800, 500, 3000);
        r.regions.clear();
        press (c.x);
        ASSERT_FALSE (r.regions.empty()) << c.x;
        const int s = (int) std::lround ((c.x - 8) * 10);
        EXPECT_EQ (c.startEdge ? r.regions.back().first : r.regions.back().second, s) << c.x;
        release (c.x);
    }

    // Dragging the start edge past the end stops at end - 1; the end edge
    // left of the start gives start + 1.
    show (4800, 1000, 3000);
    press (108);
    drag (108, 400);
    EXPECT_EQ (strip.getRegionStart(), 2999);
    release (400);
    show (4800, 1000, 3000);
    press (308);
    drag (308, 20);
    EXPECT_EQ (strip.getRegionEnd(), 1001);
    release (20);

    // A press between the edges seeks.
    show (4800, 1000, 3000);
    press (208);
    EXPECT_EQ (r.seeks, std::vector<int> { 2000 });
    release (208);
}

TEST_F (StripFixture, WheelStepsAccumulateAndIgnoreTinyOrBrokenDeltas)
{
    show (48000, 0, 48000);
    Recorder r (strip);
    bool bound = true;
    strip.wheelBinding = [&bound] (const juce::ModifierKeys&, float) { return bound ? 1 : 0; };
    struct Case { float delta; int zooms; float left; };
    for (auto c : { Case { 0.005f, 0, 0.0f }, Case { 0.45f, 1, 0.0f }, Case { 2.0f, 3, 0.59375f },
                    Case { std::numeric_limits<float>::quiet_NaN(), 0, 0.0f } })
    {
        bound = false;   // an unbound step forgets what was gathered
        wheel (1.0f);
        bound = true;
        r.zooms.clear();
        wheel (c.delta);
        EXPECT_EQ ((int) r.zooms.size(), c.zooms) << c.delta;
        EXPECT_FLOAT_EQ (strip.wheelAccumulator(), c.left) << c.delta;
        for (auto& z : r.zooms)
            EXPECT_EQ (z, std::make_pair (19200, 1));   // around the sample under x 200, inwards
    }
    // Without a binding the wheel zooms nothing and forgets what it gathered.
    bound = false;
    r.zooms.clear();
    wheel (2.0f);
    EXPECT_TRUE (r.zooms.empty());
    EXPECT_EQ (strip.wheelAccumulator(), 0.0f);
}

TEST_F (StripFixture, MarksKeepTheirSpacingAndTheFirstStays)
{
    show (4800, 0, 4800);
    Recorder r (strip);
    int menus = 0;
    strip.onMenu = [&menus] { ++menus; };
    strip.setMarks ({ 1000, 2000, 3000 });

    // A dragged mark stays 64 samples clear of its neighbours.
    press (208);   // mark 2 at sample 2000
    drag (208, 110);
    EXPECT_EQ (strip.getMarks()[1], 1064);
    drag (110, 400);
    EXPECT_EQ (strip.getMarks()[1], 2936);
    release (400);
    EXPECT_EQ (r.marks.back(), (std::vector<int> { 1000, 2936, 3000 }));

    // The first mark does not move: a press on it seeks.
    r.marks.clear();
    press (108);
    drag (108, 150);
    release (150);
    EXPECT_EQ (strip.getMarks()[0], 1000);
    EXPECT_TRUE (r.marks.empty());

    // A right click within 6 px of a later mark removes it and opens no menu;
    // on the first mark it is a menu click.
    strip.setMarks ({ 1000, 2000, 3000 });
    click (312, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (strip.getMarks(), (std::vector<int> { 1000, 2000 }));
    EXPECT_EQ (menus, 0);
    click (108, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (strip.getMarks().size(), 2u);
    EXPECT_EQ (menus, 1);

    // A double click adds a mark after the first, not near another.
    doubleClick (258);
    EXPECT_EQ (strip.getMarks(), (std::vector<int> { 1000, 2000, 2500 }));
    doubleClick (60);
    doubleClick (262);
    EXPECT_EQ (strip.getMarks().size(), 3u);
}

TEST_F (StripFixture, AnEmptyStripOnlyOpensTheMenu)
{
    Recorder r (strip);
    int menus = 0;
    strip.onMenu = [&menus] { ++menus; };
    click (200, juce::ModifierKeys::rightButtonModifier);
    click (200, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (menus, 1);
    EXPECT_TRUE (r.seeks.empty());
    EXPECT_TRUE (r.regions.empty());
    EXPECT_FALSE (strip.fadeTick().isEnabled());
}

TEST (WaveCaption, ShowsTheResolvedCropInSecondsAndTheName)
{
    Clip clip;
    clip.name = "name";
    EXPECT_EQ (MainHelpers::trimCaption (clip), "name");
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (1, 96000);
    clip.sampleRate = 48000;
    clip.cropStart = -1;
    clip.cropEnd = -1;
    EXPECT_EQ (MainHelpers::trimCaption (clip), "0.00 s  -  2.00 s    name");
    clip.cropStart = 120000;
    clip.cropEnd = 10;
    EXPECT_EQ (MainHelpers::trimCaption (clip), "2.00 s  -  2.00 s    name");
    clip.sampleRate = 0;
    EXPECT_EQ (MainHelpers::trimCaption (clip), "name");
}

TEST (WaveBindings, ButtonsWheelsAndModifiersMatchExactly)
{
    using M = juce::ModifierKeys;
    juce::Component c;
    auto event = [&c] (int mods) { return UiTest::mouseAt (c, { 1, 1 }, { 1, 1 }, 1, M (mods)); };
    EXPECT_TRUE (mouseBindingMatches (event (M::middleButtonModifier), "middle"));
    EXPECT_FALSE (mouseBindingMatches (event (M::middleButtonModifier | M::shiftModifier), "middle"));
    EXPECT_TRUE (mouseBindingMatches (event (M::leftButtonModifier | M::commandModifier), "command+left"));
    EXPECT_FALSE (mouseBindingMatches (event (M::leftButtonModifier | M::commandModifier), "command+wheelup"));
    EXPECT_TRUE (wheelBindingMatches (M (M::commandModifier), 0.5f, "command+wheelup"));
    EXPECT_FALSE (wheelBindingMatches (M (M::commandModifier), -0.5f, "command+wheelup"));
    EXPECT_TRUE (wheelBindingMatches (M (M::commandModifier), -0.5f, "command+wheeldown"));
    EXPECT_FALSE (wheelBindingMatches (M(), 0.5f, "command+wheelup"));
    EXPECT_FALSE (wheelBindingMatches (M (M::commandModifier), 0.005f, "command+wheelup"));
    EXPECT_FALSE (wheelBindingMatches (M (M::commandModifier), std::nanf (""), "command+wheelup"));
    EXPECT_TRUE (bindingModifiersHeld (M (M::commandModifier), "command+wheelup"));
    EXPECT_FALSE (bindingModifiersHeld (M(), "middle"));
}
