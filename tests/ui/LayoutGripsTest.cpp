#include "ui/LayoutTestSupport.h"

using namespace LayoutTest;

// Dragging the splitter left widens the work area live: one layout per
// event, no settings write, and the browser grows once after release.
TEST (LayoutGrips, SplitterDragWidensTheWorkArea)
{
    Window window;
    auto& main = *window.main;
    pump (150);
    SettingsStore::setSessionInt ("marker", 1);
    const auto before = window.hash();
    const int startWidth = main.workColumn.getWidth();
    ASSERT_EQ (startWidth, 692);
    auto& splitter = *main.paneSplitter;

    Pointer pointer (splitter, { 2, 100 });
    pointer.down();
    EXPECT_TRUE (main.paneState.splitDragging);
    EXPECT_EQ (main.paneState.splitWidth, 692);
    const int passes = main.layoutPasses;
    for (int i = 1; i <= 100; ++i)
        pointer.dragTo ({ -i, 0 });
    EXPECT_EQ (main.layoutPasses - passes, 100);
    EXPECT_EQ (main.workColumn.getWidth(), 792);
    EXPECT_EQ (main.paneState.splitWidth, 792);
    EXPECT_EQ (splitter.getX(), main.workColumn.getX() - 5);
    pointer.dragTo ({ -5000, 0 });
    EXPECT_EQ (main.workColumn.getWidth(), 1243 - 347) << "the browser keeps its least width";
    EXPECT_EQ (main.paneState.splitWidth, 1243 - 285);
    pointer.dragTo ({ -200, 0 });
    pointer.up ({ -200, 0 });
    EXPECT_FALSE (main.paneState.splitDragging);
    EXPECT_EQ (main.workColumn.getWidth(), 340) << "far right leaves the work area its least width";
    EXPECT_EQ (main.browserArea.getRight() + 5, main.workColumn.getX()) << "the browser takes its width at once";
    EXPECT_EQ (window.hash(), before) << "the split width is not saved";

    // The next drag starts from there.
    Pointer again (splitter, { 2, 100 });
    again.down();
    again.dragTo ({ -100, 0 });
    again.up ({ -100, 0 });
    EXPECT_EQ (main.workColumn.getWidth(), 440);
}

// The side grips: twice the movement, stop at 340 (work area) and 240
// (zones), write at mouse-up, a double-click writes 0, an untouched
// work-area grip writes nothing.
TEST (LayoutGrips, SideGripsNarrowAndWiden)
{
    Window window (sessionOf ({ { "browserHidden", true } }));
    auto& main = *window.main;
    auto& left = *main.sideGrips[0];
    auto& right = *main.sideGrips[1];
    ASSERT_EQ (left.row, -1);
    ASSERT_EQ (right.side, 1);
    SettingsStore::setSessionInt ("marker", 1);

    const auto untouched = window.hash();
    Pointer click (left, { 2, 50 });
    click.down();
    click.up ({});
    EXPECT_EQ (window.hash(), untouched);
    EXPECT_EQ (window.jq (".focusWidth"), "null");

    Pointer widen (left, { 2, 50 });
    widen.down();
    widen.dragTo ({ -50, 0 });
    EXPECT_EQ (main.workColumn.getWidth(), 800);
    EXPECT_EQ (window.hash(), untouched);
    widen.up ({ -50, 0 });
    EXPECT_EQ (window.jq (".focusWidth"), "800");

    Pointer narrow (right, { 2, 50 });
    narrow.down();
    narrow.dragTo ({ -1000, 0 });
    narrow.up ({ -1000, 0 });
    EXPECT_EQ (main.workColumn.getWidth(), 340);
    EXPECT_EQ (window.jq (".focusWidth"), "340");

    left.mouseDoubleClick (UiTest::mouseAt (left, { 2, 50 }, { 2, 50 }, 2));
    EXPECT_EQ (window.jq (".focusWidth"), "0");
    EXPECT_EQ (main.workColumn.getWidth(), 700);

    // The Top zone's grips keep at least 240 and double-click back to 0.
    auto& topLeft = *main.sideGrips[2];
    ASSERT_EQ (topLeft.row, 0);
    Pointer zone (topLeft, { 2, 2 });
    zone.down();
    zone.dragTo ({ 3000, 0 });
    zone.up ({ 3000, 0 });
    EXPECT_EQ (main.zoneWidths[0], 240);
    EXPECT_EQ (window.jq (".zoneWidth0"), "240");
    topLeft.mouseDoubleClick (UiTest::mouseAt (topLeft, { 2, 2 }, { 2, 2 }, 2));
    EXPECT_EQ (main.zoneWidths[0], 0);
    EXPECT_EQ (window.jq (".zoneWidth0"), "0");
}

// Stored widths out of range are clamped; a delayed browser growth after
// the window is gone does nothing.
TEST (LayoutGrips, BadStoredWidthsAndLateGrowth)
{
    {
        Window window (sessionOf ({ { "browserHidden", true }, { "focusWidth", -30 }, { "zoneWidth1", 99999 } }));
        EXPECT_EQ (window.main->paneState.focusWidth, 0);
        EXPECT_EQ (window.main->zoneWidths[1], 8000);
        EXPECT_EQ (window.main->workColumn.getWidth(), 700);
    }
    {
        Window window (sessionOf ({ { "focusWidth", "wide" } }));
        EXPECT_EQ (window.main->paneState.focusWidth, 0);
        window.main->setSize (1400, 800); // schedules a growth
        window.main.reset();
    }
    pump (150);
}
