// The modular layout's arithmetic: zone rectangles, sharing height among
// zones, the drop map's thirds and the edge bars' limits.
#include "app/MainComponent.h"
#include "ui/ZoneParts.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
    ZoneLayout::Input modularCanvas (int w, int h)
    {
        ZoneLayout::Input in;
        in.canvas = { 0, 33, w, h };
        in.modular = true;
        in.visibleHeight = h;
        return in;
    }

    void expectSane (const ZoneLayout::Result& r, juce::Rectangle<int> canvas)
    {
        for (const auto& z : r.zones)
            EXPECT_TRUE (z.getWidth() >= 0 && z.getHeight() >= 0) << z.toString();
        for (const auto& e : r.edges)
            EXPECT_TRUE (e.getWidth() >= 0 && e.getHeight() >= 0) << e.toString();
        EXPECT_TRUE (r.middle.getWidth() >= 0 && r.middle.getHeight() >= 0) << r.middle.toString();
        EXPECT_LE (r.middle.getRight(), canvas.getRight() + 0);
    }
}

TEST (ZoneLayout, SideColumnsShareWhatTheMiddleLeaves)
{
    struct Case { int width, left, right; bool leftOn, rightOn; int wantLeft, wantRight; };
    const Case cases[] {
        { 900, 420, 420, true, true, 265, 265 },    // 900 - 360 - 10 = 530 shared evenly
        { 900, 600, 200, true, true, 397, 133 },    // in proportion (530 * 600 / 800)
        { 1600, 420, 300, true, true, 420, 300 },   // room enough: the stored widths
        { 1600, 100, 0, true, false, 160, 0 },      // never narrower than 160 while room lasts
        { 600, 420, 420, true, false, 235, 0 },     // a single column takes all of 600 - 360 - 5
        { 300, 420, 420, false, true, 0, 0 },       // no room at all
    };
    for (const auto& c : cases)
    {
        auto in = modularCanvas (c.width, 700);
        in.sizes = { c.left, c.right, 300, 300 };
        in.present[3] = c.leftOn;
        in.present[8] = c.rightOn;
        const auto r = ZoneLayout::layout (in);
        const auto trace = "width " + std::to_string (c.width);
        // Columns lose 8 px at the canvas side and 4 at the top; the bars follow them.
        if (c.leftOn)
        {
            EXPECT_EQ (r.edges[0].getX(), c.wantLeft) << trace;
            EXPECT_EQ (r.zones[3], juce::Rectangle<int> (8, 37, c.wantLeft - 8, 693)) << trace;
        }
        if (c.rightOn)
        {
            EXPECT_EQ (c.width - r.edges[1].getRight(), c.wantRight) << trace;
            EXPECT_EQ (r.edges[1].getWidth(), 5) << trace;
        }
        const int bars = 5 * ((c.leftOn ? 1 : 0) + (c.rightOn ? 1 : 0));
        EXPECT_EQ (r.middle.getWidth(), c.width - c.wantLeft - c.wantRight - bars) << trace;
        EXPECT_EQ (r.middle.getBottom(), 33 + 700) << trace;
    }
}

TEST (ZoneLayout, RowsFitTheirModulesWithinTheirLimits)
{
    struct Case { int stored, need, canvasHeight, wantHeight; };
    const Case cases[] {
        { 300, 163, 700, 167 },   // one 140 px module: 140 + 23 + 4, although 300 is stored
        { 100, 163, 700, 100 },   // the stored size wins when smaller
        { 10, 163, 700, 60 },     // never under 60
        { 900, 900, 700, 487 },   // at most 70 % of the usable height (697)
        { 300, 163, 40, 37 },     // a short canvas: its usable height
    };
    for (const auto& c : cases)
    {
        auto in = modularCanvas (1000, c.canvasHeight);
        in.present[1] = in.present[7] = true;
        in.sizes = { 420, 420, c.stored, c.stored };
        in.topNeed = in.bottomNeed = c.need;
        const auto r = ZoneLayout::layout (in);
        const auto trace = "stored " + std::to_string (c.stored) + " need " + std::to_string (c.need);
        EXPECT_EQ (r.edges[2].getY() - 33, c.wantHeight) << trace;
        EXPECT_EQ (r.zones[1].getY(), std::min (37, 33 + c.wantHeight)) << trace;
        EXPECT_EQ (r.zones[1].getX(), 8) << trace;
        EXPECT_EQ (r.zones[1].getRight(), 992) << trace;
        expectSane (r, in.canvas);
    }

    // The bottom row sits on the usable bottom with its bar above; the middle ends at that bar.
    auto in = modularCanvas (1000, 700);
    in.present[7] = true;
    in.bottomNeed = 163;
    const auto r = ZoneLayout::layout (in);
    EXPECT_EQ (r.zones[7], juce::Rectangle<int> (8, 33 + 697 - 167, 984, 167));
    EXPECT_EQ (r.edges[3], juce::Rectangle<int> (0, 33 + 697 - 172, 1000, 5));
    EXPECT_EQ (r.middle, juce::Rectangle<int> (0, 33, 1000, 697 - 172));
}

TEST (ZoneLayout, NarrowedRowsAreCentredAndModeOffUsesTheWholeCanvas)
{
    auto in = modularCanvas (1000, 700);
    in.present[1] = in.present[7] = true;
    in.topNeed = in.bottomNeed = 200;
    in.widths = { 400, 5000 };
    auto r = ZoneLayout::layout (in);
    EXPECT_EQ (r.zones[1].getWidth(), 400);
    EXPECT_EQ (r.zones[1].getCentreX(), 500);
    EXPECT_EQ (r.zones[7].getWidth(), 984) << "a width wider than the row changes nothing";

    in.modular = false;
    in.scroll = 40;
    r = ZoneLayout::layout (in);
    EXPECT_EQ (r.middle, in.canvas);
    EXPECT_EQ (r.visible, in.canvas);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (r.edges[(size_t) k].isEmpty());
    EXPECT_TRUE (r.zones[1].isEmpty() && r.zones[7].isEmpty());

    // In modular mode the visible part follows the canvas scroll.
    in.modular = true;
    in.visibleHeight = 500;
    r = ZoneLayout::layout (in);
    EXPECT_EQ (r.visible, juce::Rectangle<int> (0, 73, 1000, 500));
}

TEST (ZoneLayout, AnySizeGivesNoNegativeRectangle)
{
    for (auto size : { juce::Point<int> (0, 0), { 1, 1 }, { 3, 3 }, { 170, 2 }, { 365, 64 }, { 5, 4000 } })
        for (int mask = 0; mask < 16; ++mask)
        {
            auto in = modularCanvas (size.x, size.y);
            in.present[3] = (mask & 1) != 0;
            in.present[5] = (mask & 2) != 0;
            in.present[1] = (mask & 4) != 0;
            in.present[7] = (mask & 8) != 0;
            in.topNeed = in.bottomNeed = 5000;
            in.sizes = { 4000, 4000, 4000, 4000 };
            SCOPED_TRACE (size.toString() + " mask " + juce::String (mask));
            expectSane (ZoneLayout::layout (in), in.canvas);
        }
}

TEST (ZoneLayout, WaterFillingGivesSmallNeedsTheirAllAndSharesTheRest)
{
    struct Case { std::vector<int> needs; int height; std::vector<int> want; };
    const Case cases[] {
        { { 100, 400, 100 }, 450, { 100, 250, 100 } },
        { { 300, 300, 300 }, 300, { 100, 100, 100 } },
        { { 0, 500, 0 }, 120, { 0, 120, 0 } },        // empty zones take nothing
        { { 400, 50, 400 }, 401, { 175, 50, 176 } },  // the last zone served takes the odd pixel
        { { 10, 20, 30 }, 100, { 10, 20, 30 } },
        { { 100, 100 }, 0, { 0, 0 } },
        { { 100, 100 }, -20, { 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ZoneLayout::waterFill (c.needs, c.height), c.want) << "height " << c.height;
}

TEST (ZoneLayout, DropZoneIsTheThirdOfTheVisibleArea)
{
    const juce::Rectangle<int> area (10, 40, 900, 600);
    struct Case { int x, y, zone; };
    const Case cases[] {
        { 460, 340, 4 },    // the centre third: Middle
        { 10, 40, 0 },      // the first pixel
        { 909, 639, 8 },    // the last pixel
        { 309, 239, 0 },    // just inside the first third
        { 310, 240, 4 },
        { 700, 100, 2 },
        { 100, 600, 6 },
        { 9, 300, -1 },     // outside
        { 460, 640, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ZoneLayout::dropZone (area, { c.x, c.y }), c.zone) << c.x << "," << c.y;
    EXPECT_EQ (ZoneLayout::dropZone ({ 0, 0, 2, 2 }, { 1, 1 }), -1) << "too small to tell thirds";
    EXPECT_EQ (ZoneLayout::dropZone ({}, { 0, 0 }), -1);
    EXPECT_EQ (MainComponent::zoneName (4), "Middle");
    EXPECT_EQ (MainComponent::zoneName (9), "");
}

TEST (ZoneLayout, EdgeDragsGrowTheirZoneWithinLimits)
{
    struct Case { int edge, start, delta, windowW, windowH, other, want; };
    const Case cases[] {
        { 0, 300, 50, 1280, 800, -1, 350 },     // right grows the left column
        { 1, 300, 50, 1280, 800, -1, 250 },     // and narrows the right one
        { 2, 200, -30, 1280, 800, -1, 170 },    // up shrinks the top row
        { 3, 200, -30, 1280, 800, -1, 230 },    // and grows the bottom row
        { 2, 200, -500, 1280, 800, -1, 60 },
        { 3, 200, -5000, 1280, 800, -1, 560 },  // 70 % of the window
        { 0, 300, 5000, 1280, 800, -1, 907 },   // 1280 - 373 without the other column
        { 0, 300, 5000, 1280, 800, 400, 494 },  // 1280 - 400 - 386 beside it
        { 1, 300, 5000, 1280, 800, 400, 160 },
        { 0, 300, 50, 500, 800, -1, 160 },      // no room: stays 160
        { 0, 300, std::numeric_limits<int>::max(), 1280, 800, -1, 907 },
        { 1, 300, std::numeric_limits<int>::min(), 1280, 800, -1, 907 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ZoneLayout::dragSize (c.edge, c.start, c.delta, c.windowW, c.windowH, c.other), c.want)
            << "edge " << c.edge << " delta " << c.delta;
}
