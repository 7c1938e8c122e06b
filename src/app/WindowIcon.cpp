/*
 * Draws the program's icon from its SVG mark once for each listed size, instead of scaling one
 * picture, and hands the set to the desktop code for a window.
 */
#include "app/WindowIcon.h"
#include "desktop/DesktopWindows.h"
#include "ui/DrawingHelpers.h"

namespace WindowIcon
{
    juce::Image make (int size)
    {
        auto mark = MainHelpers::loadIcon ("tarrow-mark.svg", juce::Colour (0xffe7e9ea), false);
        if (mark == nullptr || size < 8)
            return {};
        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (image);
            // At size 64 the margin is 2 pixels, so the disc is 60 wide; the mark then loses
            // another 2.4 on each side and gets 55.2.
            const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size).reduced ((float) size / 32.0f);
            g.setColour (juce::Colours::black);
            g.fillEllipse (area);
            // The mark's own circle (radius 9 of its 24-unit box) sits just
            // inside the disc.
            mark->drawWithin (g, area.reduced (area.getWidth() * 0.04f), juce::RectanglePlacement::centred, 1.0f);
        }
        return image;
    }

    const std::vector<int>& sizes()
    {
        static const std::vector<int> list { 16, 24, 32, 48, 64, 128 };
        return list;
    }

    void apply (juce::Component& window)
    {
        std::vector<juce::Image> images;
        for (int size : sizes())
            images.push_back (make (size));
        DesktopWindows::setIcons (window, images);
    }
}
