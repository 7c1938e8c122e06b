// The strip's picture at scales 1 and 2, read back by ImageMagick: the empty
// strip, the dimmed outside, trim and fade handles, marks and the playhead,
// and a playhead move that draws no new image.

#include "WaveStripTestSupport.h"
#include "ui/Accents.h"

using namespace wavestriptest;

namespace
{
    juce::uint32 over (juce::uint32 below, juce::uint32 above)
    {
        return juce::Colour (below).overlaidWith (juce::Colour (above)).getARGB();
    }

    juce::uint32 accent (float alpha)
    {
        return Accents::colour (Accents::Slot::Playhead).withMultipliedAlpha (alpha).getARGB();
    }

    void pump()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

struct StripPicture : StripFixture, ::testing::WithParamInterface<float>
{
    float scale() const { return GetParam(); }

    juce::Image shot() { return strip.createComponentSnapshot (strip.getLocalBounds(), true, scale()); }

    // A point of the strip in the picture's pixels.
    juce::Point<int> px (float x, float y) const
    {
        return { (int) std::floor (x * scale()), (int) std::floor (y * scale()) };
    }

    void expectPixels (const juce::Image& image, const std::vector<std::pair<juce::Point<float>, juce::uint32>>& wanted,
                       int tolerance = 4)
    {
        std::vector<juce::Point<int>> points;
        for (auto& w : wanted)
            points.push_back (px (w.first.x, w.first.y));
        const auto got = UiTest::pixelsAt (image, points);
        for (size_t i = 0; i < wanted.size(); ++i)
            EXPECT_TRUE (UiTest::near (got[i], wanted[i].second, tolerance))
                << "at " << wanted[i].first.x << "," << wanted[i].first.y << " scale " << scale() << ": "
                << UiTest::hex (got[i]) << " not " << UiTest::hex (wanted[i].second);
    }
};

TEST_P (StripPicture, EmptyStripIsBlackWithItsOutlineAndCentreLine)
{
    // Without a sound the wave area is y 6 .. 146, its centre line at y 76.
    expectPixels (shot(), { { { 0, 0 }, 0xff22282a }, { { 495.5f, 151.5f }, 0xff22282a }, { { 100, 40 }, 0xff000000 },
                            { { 100, 76 }, 0xff2a2e32 }, { { 100, 78 }, 0xff000000 } });
    EXPECT_EQ (strip.trimTick().getRight(), 488);
    EXPECT_EQ (strip.trimTick().getY(), 4);
    EXPECT_EQ (strip.trimTick().getHeight(), 22);
    EXPECT_EQ (strip.fadeTick().getRight(), strip.trimTick().getX() - 2);
}

TEST_P (StripPicture, RegionHandlesMarksAndPlayhead)
{
    // A sound of 4800 samples over x 8 .. 488 (10 a pixel); the wave area is
    // y 32 .. 146 and half-height peaks leave y 32 .. 62 black.
    show (4800, 1000, 3000);
    strip.setMarks ({ 1200, 2000 });
    const auto white = 0xffe7e9eau, black = 0xff000000u;
    const auto bar = over (black, 0x73e7e9ea);
    expectPixels (shot(), {
        { { 200, 89 }, white },                               // inside the region
        { { 50, 89 }, over (white, 0xaa000000) },             // outside it, dimmed
        { { 400, 89 }, over (white, 0xaa000000) },
        { { 108, 55 }, bar },                                 // the trim bars
        { { 308, 55 }, bar },
        { { 224.5f, 34.5f }, over (black, accent (0.8f)) },   // mark 2's box
        { { 150, 55 }, black },
    });

    // Fade mode: the fade-in ramp from x 108 to 158 and its handle.
    strip.fadeTick().triggerClick();
    pump();
    ASSERT_TRUE (strip.isFadeMode());
    EXPECT_FALSE (strip.isTrimMode());
    strip.setFades (500, 200);
    expectPixels (shot(), {
        { { 135, 50 }, over (black, 0x59e7e9ea) },            // inside the triangle, above the wave
        { { 158, 55 }, white },                               // the fade-in handle
        { { 288, 55 }, white },                               // the fade-out handle
        { { 170, 50 }, black },                               // right of the ramp's line
    });

    // A playhead in the middle of a physical pixel lights it fully and its
    // neighbours at about 0.47; moving it draws no new image.
    const int renders = strip.imageRenders();
    const float physical = 400.5f;
    strip.setPlayhead (false, (physical / scale() - 8.0f) / 480.0f);
    EXPECT_EQ (strip.playheadColumn(), 400);
    const auto image = shot();
    EXPECT_EQ (strip.imageRenders(), renders);
    std::vector<juce::Point<int>> columns { { 398, 50 }, { 399, 50 }, { 400, 50 }, { 401, 50 }, { 402, 50 } };
    for (auto& c : columns)
        c.y = (int) (50 * scale());
    const auto got = UiTest::pixelsAt (image, columns);
    const juce::uint32 wanted[] { black, over (black, accent (0.46875f)), over (black, accent (1.0f)),
                                  over (black, accent (0.46875f)), black };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE (UiTest::near (got[i], wanted[i], 4)) << i << ": " << UiTest::hex (got[i]) << " scale " << scale();
}

TEST_P (StripPicture, SamplesAreDrawnOnlyFromABufferThatFitsTheSound)
{
    // A steady 0.5: from the samples a thin line at y 62, from the peaks a
    // block over the centre.
    show (4800, 0, 4800);
    auto steady = [] (int n)
    {
        auto b = std::make_shared<juce::AudioBuffer<float>> (1, n);
        juce::FloatVectorOperations::fill (b->getWritePointer (0), 0.5f, n);
        return b;
    };
    strip.setAudio (steady (4800));
    expectPixels (shot(), { { { 200, 100 }, 0xff000000 }, { { 200, 62.25f }, 0xffc9ced3 } }, 12);
    strip.setAudio (steady (4000));
    expectPixels (shot(), { { { 200, 100 }, 0xffe7e9ea } });
    strip.setAudio (nullptr);
    expectPixels (shot(), { { { 200, 100 }, 0xffe7e9ea } });
}

INSTANTIATE_TEST_SUITE_P (Scales, StripPicture, ::testing::Values (1.0f, 2.0f));
