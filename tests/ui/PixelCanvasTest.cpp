/*
 * Checks two fast drawing helpers against the graphics context's own drawing. Each test paints the
 * same fills twice on equal backgrounds, once through the context and once through the helper, and
 * counts the pixels that differ; the count must be zero. The contexts vary by offset, clip, scale
 * and image format. PixelCanvas gets opaque whole-pixel fills from a seeded generator, and
 * FloatFills gets fractional rectangles with alpha. The order of the fills matters, since later
 * ones overlap earlier ones.
 */
#include "ui/PixelCanvas.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
    struct Fill
    {
        juce::Rectangle<int> r;
        juce::Colour inside, outline;
        int sides; // -1: a plain fill in `inside`; -2: every row takes `pixels`
        std::vector<juce::uint32> pixels;
    };

    // Overlapping fills of every kind over a canvas area, some reaching out
    // of it, the first covering it whole.
    std::vector<Fill> someFills (juce::Rectangle<int> area, unsigned seed)
    {
        // A fixed seed gives the same fills on each run, so a failing seed can be run again.
        std::mt19937 random (seed);
        // The alpha byte is fixed at ff, so these fills replace what is below them and nothing has
        // to be blended.
        const auto colour = [&] { return juce::Colour (0xff000000u | (juce::uint32) (random() & 0xffffff)); };
        const auto pick = [&] (int lo, int hi) { return lo + (int) (random() % (unsigned) (hi - lo + 1)); };
        // Covers the area whole, so no pixel of the picture stays transparent, whatever the random
        // fills reach.
        std::vector<Fill> fills { { area, colour(), colour(), -1, {} } };
        const int sideChoices[] = { -1, PixelCanvas::allSides, PixelCanvas::right | PixelCanvas::bottom, PixelCanvas::left,
                                    PixelCanvas::top | PixelCanvas::right, -2 };
        for (int i = 0; i < 120; ++i)
        {
            // Mostly small rectangles, up to 14 by 12. Each tenth may be wider than the area and
            // each seventh higher: for an area of 83 by 71, up to 93 wide and 81 high.
            const int w = pick (1, i % 10 == 0 ? area.getWidth() + 10 : 14), h = pick (1, i % 7 == 0 ? area.getHeight() + 10 : 12);
            // Starts up to 6 pixels left of or above the area, so some fills are cut at its edge
            // and the smallest can lie wholly outside it.
            const juce::Rectangle<int> r (pick (area.getX() - 6, area.getRight() - 2), pick (area.getY() - 6, area.getBottom() - 2), w, h);
            fills.push_back ({ r, colour(), colour(), sideChoices[random() % 6], {} });
            // One pixel for each column of the rectangle. The row is repeated down its height, so
            // w values are enough.
            if (fills.back().sides == -2)
                for (int x = 0; x < w; ++x)
                    fills.back().pixels.push_back (colour().getPixelARGB().getNativeARGB());
        }
        return fills;
    }

    // The same fills drawn by a graphics context into a picture of the area,
    // which is then drawn at the area's place, pixel for pixel.
    void paintAsPicture (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<Fill>& fills)
    {
        juce::Image picture (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics p (picture);
            // Moves the area's corner to the picture's corner, so the fills keep their
            // coordinates: with the area at (9, 6), a fill at (9, 6) lands on (0, 0).
            p.setOrigin (-area.getPosition());
            for (const auto& f : fills)
            {
                if (f.sides == -2)
                {
                    for (int x = 0; x < f.r.getWidth(); ++x)
                    {
                        p.setColour (juce::Colour (f.pixels[(size_t) x]));
                        // As each row has the same pixels, a column is one colour and can be drawn
                        // as a strip one pixel wide.
                        p.fillRect (f.r.getX() + x, f.r.getY(), 1, f.r.getHeight());
                    }
                    continue;
                }
                p.setColour (f.inside);
                p.fillRect (f.r);
                // Has to come before the side tests: -1 has each bit set, so a plain fill would
                // otherwise get an outline on all four sides.
                if (f.sides < 0)
                    continue;
                p.setColour (f.outline);
                const auto r = f.r;
                // The outline lies inside the rectangle, one pixel thick. Sides meet in the
                // corners, which does no harm as they share one opaque colour.
                if ((f.sides & PixelCanvas::left) != 0)
                    p.fillRect (r.getX(), r.getY(), 1, r.getHeight());
                if ((f.sides & PixelCanvas::right) != 0)
                    p.fillRect (r.getRight() - 1, r.getY(), 1, r.getHeight());
                if ((f.sides & PixelCanvas::top) != 0)
                    p.fillRect (r.getX(), r.getY(), r.getWidth(), 1);
                if ((f.sides & PixelCanvas::bottom) != 0)
                    p.fillRect (r.getX(), r.getBottom() - 1, r.getWidth(), 1);
            }
        }
        // Low quality takes the nearest pixel and does not blend neighbours, so scaled or shifted
        // contexts give hard pixels that can be compared exactly.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageAt (picture, area.getX(), area.getY());
    }

    void paintThroughCanvas (juce::Graphics& g, juce::Image& picture, juce::Rectangle<int> area, const std::vector<Fill>& fills)
    {
        // The canvas lives until the end of this function and no finishing call is made, so its
        // pixels have to be in the context once it is destroyed.
        PixelCanvas canvas (g, picture, area);
        for (const auto& f : fills)
        {
            if (f.sides == -2)
            {
                // Reads as many pixels as the width passed, which is the number stored when the
                // fill was made.
                canvas.fillRows (f.r.getX(), f.r.getY(), f.r.getWidth(), f.r.getHeight(), f.pixels.data());
            }
            else if (f.sides < 0)
            {
                canvas.setColour (f.inside);
                canvas.fillRect (f.r);
            }
            else
            {
                canvas.fillFramed (f.r, f.inside, f.outline, f.sides);
            }
        }
    }
}

// Whatever the context (offset, clipped to several rectangles, at a fraction
// of a pixel, scaled, an RGB image), the canvas leaves the picture that
// drawing a picture of its fills (colours, framed, rows of given pixels)
// there gives, and what lies outside its area untouched.
TEST (PixelCanvas, FillsGiveTheContextsOwnPicture)
{
    struct Case
    {
        const char* name;
        juce::Image::PixelFormat format;
        std::function<void (juce::Graphics&)> setUp;
    };
    const Case cases[] = {
        { "plain", juce::Image::ARGB, [] (juce::Graphics&) {} },
        { "origin", juce::Image::ARGB, [] (juce::Graphics& g) { g.setOrigin (7, -3); } },
        { "clip list", juce::Image::ARGB, [] (juce::Graphics& g)
          {
              juce::RectangleList<int> list;
              list.add ({ 0, 0, 40, 90 });
              list.add ({ 55, 10, 30, 20 });
              list.add ({ 50, 45, 60, 17 });
              g.reduceClipRegion (list);
              // Cuts a hole into the first clip rectangle, so the clip is no longer made of the
              // added rectangles alone.
              g.excludeClipRegion ({ 20, 30, 9, 9 });
          } },
        { "fraction", juce::Image::ARGB, [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::translation (0.4f, 0.7f)); } },
        { "scaled", juce::Image::ARGB, [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (1.5f)); } },
        { "rgb", juce::Image::RGB, [] (juce::Graphics&) {} },
    };
    // Inside the 120 by 100 image with a margin on each side, so drawing outside the area would
    // show up as a difference.
    const juce::Rectangle<int> area (9, 6, 83, 71);
    juce::Image picture; // the canvas's own image, kept between paints as a panel keeps it
    for (const auto& c : cases)
        for (unsigned seed = 1; seed <= 3; ++seed)
        {
            const auto fills = someFills (area, seed);
            // The images start uncleared, which is why the first step on both is to fill them
            // whole.
            juce::Image expected (c.format, 120, 100, false), actual (c.format, 120, 100, false);
            for (auto* image : { &expected, &actual })
            {
                juce::Graphics g (*image);
                g.setColour (juce::Colour (0xff102030));
                g.fillAll();
                g.setColour (juce::Colour (0xff405060));
                // A second tone from x = 50 on, so the background is not one colour: a pixel
                // copied from the wrong place or wrongly left alone can be noticed.
                g.fillRect (50, 0, 70, 100);
                // After the background, so that the clip or transform of the case applies to the
                // fills and not to the background.
                c.setUp (g);
                // A picture is drawn with the opacity of the current colour, so an opaque one is
                // set.
                g.setColour (juce::Colours::white);
                if (image == &expected)
                    paintAsPicture (g, area, fills);
                else
                    paintThroughCanvas (g, picture, area, fills);
            }
            // Differences are counted, so a bad case gives one message with its name and seed and
            // not thousands.
            int differing = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 120; ++x)
                    differing += expected.getPixelAt (x, y) != actual.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << c.name << " seed " << seed;
        }
}

// Float rectangles written through FloatFills give, pixel for pixel, what the
// context's own fills give: whole and blended edge pixels, corners, slivers
// narrower than a pixel, colours with and without alpha, over a picture that
// is not one colour, in every kind of context (the last ones fall back to the
// context itself). The whole-clip fill likewise, also where it leaves out
// what opaque fills cover whole later.
TEST (PixelCanvas, FloatFillsGiveTheContextsOwnPixels)
{
    struct Case
    {
        const char* name;
        juce::Image::PixelFormat format;
        std::function<void (juce::Graphics&)> setUp;
        // Whether FloatFills is expected to write the pixels itself in this context. It is checked
        // apart from the picture, because falling back to the context would give the right pixels
        // too.
        bool writesItself;
    };
    const Case cases[] = {
        { "plain", juce::Image::ARGB, [] (juce::Graphics&) {}, true },
        { "origin", juce::Image::ARGB, [] (juce::Graphics& g) { g.setOrigin (7, -3); }, true },
        { "fraction", juce::Image::ARGB, [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::translation (0.4f, 0.7f)); }, true },
        { "scale 1.5", juce::Image::ARGB, [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (1.5f)); }, true },
        { "scale 2", juce::Image::ARGB, [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (2.0f)); }, true },
        { "clip list", juce::Image::ARGB, [] (juce::Graphics& g)
          {
              juce::RectangleList<int> list;
              list.add ({ 0, 0, 40, 90 });
              list.add ({ 55, 10, 30, 20 });
              list.add ({ 50, 45, 60, 17 });
              g.reduceClipRegion (list);
              g.excludeClipRegion ({ 20, 30, 9, 9 });
              // Added after the clip, so the clip rectangles keep their unscaled places while the
              // fills are scaled by 1.25.
              g.addTransform (juce::AffineTransform::scale (1.25f));
          }, true },
        { "rgb", juce::Image::RGB, [] (juce::Graphics&) {}, false },
        { "rotated", juce::Image::ARGB, [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::rotation (0.3f)); }, false },
        { "path clip", juce::Image::ARGB, [] (juce::Graphics& g)
          {
              juce::Path p;
              p.addEllipse (10.0f, 5.0f, 90.0f, 80.0f);
              g.reduceClipRegion (p);
          }, false },
    };

    struct Rect
    {
        juce::Rectangle<float> r;
        juce::uint32 colour;
    };
    // Chosen by hand for the edge cases. The second, for example, runs from 10.25 to 22.75 across
    // and from 8.5 to 16.25 down: unscaled, it covers three quarters of its left and right pixel
    // columns, half of its top row and a quarter of its bottom row.
    std::vector<Rect> rects {
        { { 3.0f, 4.0f, 20.0f, 10.0f }, 0xff6e7681 },       // whole pixels
        { { 10.25f, 8.5f, 12.5f, 7.75f }, 0xffe7e9ea },     // every edge blended
        { { 30.6f, 2.3f, 0.3f, 14.2f }, 0xff2c3238 },       // narrower than a pixel
        { { 40.0f, 12.7f, 1.0f, 30.1f }, 0xff1c2024 },      // one whole pixel wide
        { { 44.2f, 20.4f, 6.0f, 0.4f }, 0xffa0a0a0 },       // lower than a pixel
        { { 50.5f, 30.5f, 2.0f, 1.0f }, 0x80ff8000 },       // one row, half alpha
        { { 12.1f, 40.9f, 25.3f, 1.2f }, 0x33102030 },
        { { -4.3f, -2.6f, 14.0f, 9.0f }, 0xfe405060 },      // out over the corner
        { { 95.3f, 70.2f, 40.0f, 40.0f }, 0xffc5cacf },     // out over the far side
        { { 60.0f, 60.0f, 0.0f, 5.0f }, 0xff0c0c0c },       // empty
        { { 61.75f, 50.25f, 0.5f, 0.5f }, 0xc0e0e0e0 },     // inside one pixel
    };
    std::mt19937 random (7);
    // Steps of a thousandth of the range, so edges fall on many different fractions of a pixel; hi
    // itself is not reached.
    const auto fraction = [&] (float lo, float hi) { return lo + (hi - lo) * (float) (random() % 1000) / 1000.0f; };
    for (int i = 0; i < 150; ++i)
    {
        // Each third colour is opaque; the others take a random alpha, which may also be 0 or 255.
        const juce::uint32 alpha = i % 3 == 0 ? 0xff : (juce::uint32) (random() & 0xff);
        // Each fourth rectangle is less than 3 wide and each fifth less than 2 high, to get many
        // slivers. Starts between -6 and 110 let some reach out of the image.
        rects.push_back ({ { fraction (-6.0f, 110.0f), fraction (-6.0f, 90.0f), fraction (0.0f, i % 4 == 0 ? 3.0f : 24.0f),
                             fraction (0.0f, i % 5 == 0 ? 2.0f : 18.0f) },
                           (alpha << 24) | (juce::uint32) (random() & 0xffffff) });
    }

    // Filled over whole after the background, which may leave them out.
    const juce::Rectangle<float> coveredLater[] = { { 0.0f, 10.5f, 54.0f, 40.25f }, { 60.3f, 70.0f, 50.0f, 20.0f }, {} };

    for (const auto& c : cases)
    {
        juce::Image expected (c.format, 120, 100, false), actual (c.format, 120, 100, false);
        for (auto* image : { &expected, &actual })
        {
            juce::Graphics g (*image);
            g.setColour (juce::Colour (0xff102030));
            g.fillAll();
            g.setColour (juce::Colour (0xff405060));
            g.fillRect (50, 0, 70, 100);
            c.setUp (g);
            if (image == &expected)
            {
                {
                    // Limits the hole to the background fill; the rectangles drawn afterwards have
                    // to reach into it.
                    juce::Graphics::ScopedSaveState state (g);
                    g.excludeClipRegion ({ 30, 20, 25, 30 });
                    g.fillAll (juce::Colour (0xff2c3238));
                }
                for (const auto& r : coveredLater)
                {
                    g.setColour (juce::Colour (0xff14181c));
                    g.fillRect (r);
                }
                for (const auto& r : rects)
                {
                    g.setColour (juce::Colour (r.colour));
                    g.fillRect (r.r);
                }
            }
            else
            {
                // Made after setUp, so it meets the context with the clip and transform of the
                // case in place.
                FloatFills fills (g);
                EXPECT_EQ (fills.writesItself(), c.writesItself) << c.name;
                {
                    juce::Graphics::ScopedSaveState state (g);
                    // The hole is cut after FloatFills was made, so its fillAll must follow the
                    // clip as it is at the call.
                    g.excludeClipRegion ({ 30, 20, 25, 30 });
                    // Passing these rectangles is a promise that opaque fills follow, which the
                    // next loop keeps. Pixels they cover in part still need the background:
                    // unscaled, the first starts at 10.5, so row 10 is half covered and blends
                    // with what is below.
                    fills.fillAll (juce::Colour (0xff2c3238), { coveredLater[0], coveredLater[1], coveredLater[2] });
                }
                for (const auto& r : coveredLater)
                {
                    fills.setColour (juce::Colour (0xff14181c));
                    fills.fillRect (r);
                }
                for (const auto& r : rects)
                {
                    // Some of these have alpha, so they come after the opaque fills and in the
                    // same order as in the expected picture.
                    fills.setColour (juce::Colour (r.colour));
                    fills.fillRect (r.r);
                }
            }
        }
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 120; ++x)
                differing += expected.getPixelAt (x, y) != actual.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << c.name;
    }
}
