#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

// Opaque whole-pixel rectangles written straight into an ARGB image whose
// top left sits at (originX, originY) of the coordinates the fills use.
// Painting code that draws many small opaque rectangles in device pixels
// fills one of these and copies the image out in one go: the picture is the
// one the graphics context's own fills would give, at a fraction of the
// cost of a context call per rectangle.
struct PixelCanvas
{
    PixelCanvas (juce::Image& image, int originX, int originY)
        : data (image, juce::Image::BitmapData::writeOnly), ox (originX), oy (originY) {}

    void setColour (juce::Colour c) { colour = c.getPixelARGB().getNativeARGB(); }

    void fillRect (int x, int y, int w, int h)
    {
        const int x0 = std::max (x - ox, 0), x1 = std::min (x - ox + w, data.width);
        const int y0 = std::max (y - oy, 0), y1 = std::min (y - oy + h, data.height);
        for (int row = y0; row < y1; ++row)
            std::fill_n (reinterpret_cast<juce::uint32*> (data.getPixelPointer (x0, row)), std::max (x1 - x0, 0), colour);
    }

    void fillRect (const juce::Rectangle<int>& r) { fillRect (r.getX(), r.getY(), r.getWidth(), r.getHeight()); }

    // The outline juce::Graphics::drawRect (r, 1) gives.
    void drawRect (const juce::Rectangle<int>& r)
    {
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            return;
        fillRect (r.getX(), r.getY(), r.getWidth(), 1);
        fillRect (r.getX(), r.getBottom() - 1, r.getWidth(), 1);
        fillRect (r.getX(), r.getY() + 1, 1, r.getHeight() - 2);
        fillRect (r.getRight() - 1, r.getY() + 1, 1, r.getHeight() - 2);
    }

    // Makes sure `image` is an ARGB image of the given size.
    static void fit (juce::Image& image, int width, int height)
    {
        if (image.getWidth() != width || image.getHeight() != height || image.getFormat() != juce::Image::ARGB)
            image = juce::Image (juce::Image::ARGB, width, height, false);
    }

    // Copies the image to the context at (x, y), pixel for pixel.
    static void copyOut (juce::Graphics& g, const juce::Image& image, int x, int y)
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageAt (image, x, y);
    }

    juce::Image::BitmapData data;
    const int ox, oy;
    juce::uint32 colour = 0;
};
