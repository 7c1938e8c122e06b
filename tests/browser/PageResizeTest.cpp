// The page view after resizes and at a desktop scale: its picture is a
// picture of the page at the view's present size, in device pixels,
// compared with ImageMagick.
#include "support/TestLimit.h"
#include "BrowserTestSupport.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace browsertest;

namespace
{
    // Strips 20 px wide along the left (red), right (blue) and bottom
    // (green) edges of the viewport, white between: a picture of another
    // size shows them too wide, too narrow or away from the edges.
    const char* edgesPage =
        "<html><body style='margin:0;background:#fff'>"
        "<div style='position:fixed;left:0;top:0;width:20px;height:100vh;background:#f00'></div>"
        "<div style='position:fixed;right:0;top:0;width:20px;height:100vh;background:#00f'></div>"
        "<div style='position:fixed;left:0;bottom:0;width:100vw;height:20px;background:#0f0'></div>"
        "</body></html>";

    juce::Image pictureOf (juce::Component& c, float scale = 1.0f)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
    }

    bool near (juce::Colour c, juce::uint32 argb)
    {
        const juce::Colour want (argb);
        return std::abs (c.getRed() - want.getRed()) < 60 && std::abs (c.getGreen() - want.getGreen()) < 60
            && std::abs (c.getBlue() - want.getBlue()) < 60;
    }

    // The strips stand at the picture's edges, 20 px wide.
    bool edgesInPlace (const juce::Image& p)
    {
        const int w = p.getWidth(), h = p.getHeight(), y = h / 2, x = w / 2;
        return near (p.getPixelAt (3, y), 0xffff0000) && near (p.getPixelAt (16, y), 0xffff0000)
            && near (p.getPixelAt (24, y), 0xffffffff) && near (p.getPixelAt (w - 3, y), 0xff0000ff)
            && near (p.getPixelAt (w - 16, y), 0xff0000ff) && near (p.getPixelAt (w - 24, y), 0xffffffff)
            && near (p.getPixelAt (x, h - 3), 0xff00ff00) && near (p.getPixelAt (x, h - 16), 0xff00ff00)
            && near (p.getPixelAt (x, h - 24), 0xffffffff);
    }

    // ImageMagick's root-mean-square difference of two pictures (0 to 1).
    double difference (const juce::Image& a, const juce::Image& b)
    {
        TempFolder dir;
        for (auto [image, name] : { std::pair { &a, "a.png" }, std::pair { &b, "b.png" } })
        {
            juce::FileOutputStream out (dir / name);
            juce::PNGImageFormat().writeImageToStream (*image, out);
        }
        const auto text = TestTools::shell ("compare -metric RMSE '" + (dir / "a.png").getFullPathName() + "' '"
                                            + (dir / "b.png").getFullPathName() + "' null: 2>&1");
        return text.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false).getDoubleValue();
    }

    // Keeps the pictures of a failed comparison where the run's log names them.
    juce::String keepPictures (const juce::Image& a, const juce::Image& b)
    {
        const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("orvex-test-pictures")
                             .getNonexistentChildFile ("PageResize", "");
        dir.createDirectory();
        for (auto [image, name] : { std::pair { &a, "resized.png" }, std::pair { &b, "fresh.png" } })
        {
            juce::FileOutputStream out (dir.getChildFile (name));
            juce::PNGImageFormat().writeImageToStream (*image, out);
        }
        return dir.getFullPathName();
    }

    struct PageResize : BrowserFixture
    {
    };
}

TEST_F (PageResize, TenResizesInARowEndWithAFreshPicture)
{
    HttpServer server;
    server.add ("/edges.html", edgesPage);
    auto& b = makeBrowser ({}, 400, 300);
    ASSERT_TRUE (load (server.url ("/edges.html")));
    ASSERT_TRUE (pumpUntil ([&] { return edgesInPlace (pictureOf (b)); }, testlimit::remainingMs()));

    // Ten sizes in a row, as a window edge dragged by hand gives them.
    for (int i = 0; i < 10; ++i)
    {
        b.setSize (420 + 37 * i, i % 2 == 0 ? 360 : 280);
        pumpFor (15);
    }
    b.setSize (640, 420);
    EXPECT_TRUE (pumpUntil ([&] { return edgesInPlace (pictureOf (b)); }, testlimit::remainingMs())) << "the picture never took the new size";
    // The picture has settled once two pictures in a row are alike.
    auto resized = pictureOf (b);
    EXPECT_TRUE (pumpUntil ([&]
    {
        pumpFor (100);
        const auto next = pictureOf (b);
        const bool settled = edgesInPlace (next) && difference (resized, next) < 0.005;
        resized = next;
        return settled;
    }, testlimit::remainingMs())) << "the picture never settled";

    // A view made at that size from the start comes to show the same picture.
    browser.reset();
    auto& fresh = makeBrowser ({}, 640, 420);
    ASSERT_TRUE (load (server.url ("/edges.html")));
    double left = 1.0;
    juce::Image last;
    EXPECT_TRUE (pumpUntil ([&] { return (left = difference (resized, last = pictureOf (fresh))) < 0.02; }, testlimit::remainingMs()))
        << "the two pictures differ by " << left << ", kept in " << keepPictures (resized, last);
}
