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
        int sides; // -1: a plain fill in `inside`
    };

    // Overlapping fills of every kind over a canvas area, some reaching out
    // of it, the first covering it whole.
    std::vector<Fill> someFills (juce::Rectangle<int> area, unsigned seed)
    {
        std::mt19937 random (seed);
        const auto colour = [&] { return juce::Colour (0xff000000u | (juce::uint32) (random() & 0xffffff)); };
        const auto pick = [&] (int lo, int hi) { return lo + (int) (random() % (unsigned) (hi - lo + 1)); };
        std::vector<Fill> fills { { area, colour(), colour(), -1 } };
        const int sideChoices[] = { -1, PixelCanvas::allSides, PixelCanvas::right | PixelCanvas::bottom, PixelCanvas::left,
                                    PixelCanvas::top | PixelCanvas::right };
        for (int i = 0; i < 120; ++i)
        {
            const int w = pick (1, i % 10 == 0 ? area.getWidth() + 10 : 14), h = pick (1, i % 7 == 0 ? area.getHeight() + 10 : 12);
            const juce::Rectangle<int> r (pick (area.getX() - 6, area.getRight() - 2), pick (area.getY() - 6, area.getBottom() - 2), w, h);
            fills.push_back ({ r, colour(), colour(), sideChoices[random() % 5] });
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
            p.setOrigin (-area.getPosition());
            for (const auto& f : fills)
            {
                p.setColour (f.inside);
                p.fillRect (f.r);
                if (f.sides < 0)
                    continue;
                p.setColour (f.outline);
                const auto r = f.r;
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
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageAt (picture, area.getX(), area.getY());
    }

    void paintThroughCanvas (juce::Graphics& g, juce::Image& picture, juce::Rectangle<int> area, const std::vector<Fill>& fills)
    {
        PixelCanvas canvas (g, picture, area);
        for (const auto& f : fills)
        {
            if (f.sides < 0)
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
// drawing a picture of its fills there gives, and what lies outside its area
// untouched.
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
              g.excludeClipRegion ({ 20, 30, 9, 9 });
          } },
        { "fraction", juce::Image::ARGB, [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::translation (0.4f, 0.7f)); } },
        { "scaled", juce::Image::ARGB, [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (1.5f)); } },
        { "rgb", juce::Image::RGB, [] (juce::Graphics&) {} },
    };
    const juce::Rectangle<int> area (9, 6, 83, 71);
    juce::Image picture; // the canvas's own image, kept between paints as a panel keeps it
    for (const auto& c : cases)
        for (unsigned seed = 1; seed <= 3; ++seed)
        {
            const auto fills = someFills (area, seed);
            juce::Image expected (c.format, 120, 100, false), actual (c.format, 120, 100, false);
            for (auto* image : { &expected, &actual })
            {
                juce::Graphics g (*image);
                g.setColour (juce::Colour (0xff102030));
                g.fillAll();
                g.setColour (juce::Colour (0xff405060));
                g.fillRect (50, 0, 70, 100);
                c.setUp (g);
                g.setColour (juce::Colours::white);
                if (image == &expected)
                    paintAsPicture (g, area, fills);
                else
                    paintThroughCanvas (g, picture, area, fills);
            }
            int differing = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 120; ++x)
                    differing += expected.getPixelAt (x, y) != actual.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << c.name << " seed " << seed;
        }
}
