#pragma once

#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/TestLimit.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// GUI test helpers: the program's look as the process default, synthetic
// mouse events and pictures whose pixels ImageMagick reads back.
namespace UiTest
{
    // Installs the Theme as the default look for the test's duration.
    struct Themed : ::testing::Test
    {
        Theme theme;
        void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
        void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    };

    inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks = 1,
                                     juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks, at != down);
    }

    // A transparent image of the size with something painted into it.
    template <typename Paint>
    juce::Image picture (int w, int h, Paint&& paint)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        paint (g);
        return image;
    }

    inline juce::Image snapshot (juce::Component& c)
    {
        return picture (c.getWidth(), c.getHeight(), [&c] (juce::Graphics& g) { c.paintEntireComponent (g, true); });
    }

    // Writes the image as PNG and lets ImageMagick read the pixels at the
    // points; each comes back as 0xAARRGGBB (0 for a point it did not read).
    inline std::vector<juce::uint32> pixelsAt (const juce::Image& image, const std::vector<juce::Point<int>>& points)
    {
        TempFolder dir;
        const auto file = dir / "shot.png";
        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        juce::String format;
        for (auto p : points)
        {
            const auto at = "p{" + juce::String (p.x) + "," + juce::String (p.y) + "}";
            for (auto channel : { ".a", ".r", ".g", ".b" })
                format << "%[fx:round(255*" << at << channel << ")]" << (juce::String (channel) == ".b" ? " " : ",");
        }
        const auto text = TestTools::run ({ "convert", file.getFullPathName(), "-format", format, "info:" });
        std::vector<juce::uint32> result;
        for (auto token : juce::StringArray::fromTokens (text.trim(), " ", ""))
        {
            juce::uint32 argb = 0;
            for (auto part : juce::StringArray::fromTokens (token, ",", ""))
                argb = (argb << 8) | (juce::uint32) juce::jlimit (0, 255, part.getIntValue());
            result.push_back (argb);
        }
        result.resize (points.size());
        return result;
    }

    // How many pixels of the image, laid on black, lie within `fuzzPercent`
    // of the colour: ImageMagick paints those white and the rest black and
    // counts the white ones.
    inline int countColour (const juce::Image& image, juce::uint32 argb, int fuzzPercent = 6)
    {
        TempFolder dir;
        const auto file = dir / "shot.png";
        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        const auto colour = "#" + juce::String::toHexString ((juce::int64) (argb & 0xffffff)).paddedLeft ('0', 6);
        const auto text = TestTools::run ({ "convert", file.getFullPathName(), "-background", "black", "-alpha", "remove",
                                            "-fuzz", juce::String (fuzzPercent) + "%", "-fill", "#ff00fe", "-opaque", colour,
                                            "-fuzz", "0", "-fill", "black", "+opaque", "#ff00fe", "-fill", "white",
                                            "-opaque", "#ff00fe", "-format", "%[fx:round(mean*w*h)]", "info:" });
        return text.trim().getIntValue();
    }

    inline juce::uint32 pixelAt (const juce::Image& image, int x, int y)
    {
        return pixelsAt (image, { { x, y } })[0];
    }

    // Whether two colours are within a few steps on every channel.
    inline bool near (juce::uint32 a, juce::uint32 b, int tolerance = 3)
    {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)) > tolerance)
                return false;
        return true;
    }

    inline juce::String hex (juce::uint32 argb) { return juce::String::toHexString ((juce::int64) argb); }

    // Runs every message posted so far: a marker posted now comes last.
    inline bool runPostedMessages()
    {
        bool delivered = false;
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        while (! delivered && testlimit::remainingMs() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return delivered;
    }

    // A click on the button as the window posts it, and everything it posts.
    inline bool clickAndRun (juce::Button& button)
    {
        button.triggerClick();
        return runPostedMessages();
    }

    // The first component of type T inside root, depth first; null when none.
    template <typename T>
    T* firstInside (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* found = dynamic_cast<T*> (child))
                return found;
            if (auto* deeper = firstInside<T> (*child))
                return deeper;
        }
        return nullptr;
    }
}
