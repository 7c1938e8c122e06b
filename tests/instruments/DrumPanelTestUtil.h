/*
 * Lets tests drive the rack's panels by calling their mouse handlers directly with made-up events,
 * and count pixels in rendered images. The fixture makes its own theme the default look around the
 * base set-up and tear-down. The event helpers differ in what they hold fixed: a press has the
 * same start and current point, while a drag keeps the start point and moves the current one.
 */
#pragma once

#include "DrumRackTestUtil.h"
#include "instruments/DrumRackPanels.h"
#include "support/UiTestSupport.h"

namespace drumtest
{
    // A rack under the program's look, for tests that drive its panels.
    struct PanelFixture : RackFixture
    {
        Theme theme;
        void SetUp() override
        {
            // Set before the base set-up, so whatever that creates finds the theme from the start.
            juce::LookAndFeel::setDefaultLookAndFeel (&theme);
            RackFixture::SetUp();
        }
        void TearDown() override
        {
            RackFixture::TearDown();
            // The default look points at a member of this fixture, so it is cleared before the
            // fixture is destroyed.
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        void loadPad (int pad, const juce::String& name)
        {
            // A failed assertion here returns from this helper but not from the calling test.
            ASSERT_TRUE (rack->assignAudio (pad, stepSound (1, 4800, 0.5f), 48000.0, name, {}));
        }
    };

    inline juce::MouseEvent press (juce::Component& c, float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                   int clicks = 1)
    {
        return UiTest::mouseAt (c, { x, y }, { x, y }, clicks, mods);
    }

    inline juce::MouseEvent dragTo (juce::Component& c, float x0, float y0, float x, float y,
                                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        return UiTest::mouseAt (c, { x, y }, { x0, y0 }, 1, mods);
    }

    // Press, optional drags through the points, release at the last one.
    inline void gesture (juce::Component& c, std::vector<juce::Point<float>> points,
                         juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        // The list must hold at least one point. A single point gives a press and release with no
        // drag between them.
        const auto start = points.front();
        c.mouseDown (UiTest::mouseAt (c, start, start, clicks, mods));
        for (size_t i = 1; i < points.size(); ++i)
            c.mouseDrag (UiTest::mouseAt (c, points[i], start, clicks, mods));
        c.mouseUp (UiTest::mouseAt (c, points.back(), start, clicks, mods));
    }

    // How many pixels of the image have exactly this colour inside the area.
    inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
    {
        int n = 0;
        // An area wholly outside the image becomes empty and counts 0.
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getARGB() == argb ? 1 : 0;
        return n;
    }
}
