// The drag marks the main component paints over the clip table: the
// outline while files are over the window and the insertion bar.

#include "ClipTableTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct Marks : ClipTableTest::Table
    {
        Marks() { setClips ({ "a", "b", "c", "d" }); }
    };
}

TEST (ClipDragPicture, FilesOutlineAndInsertionBar)
{
    Marks t;
    const auto table = t.tableArea();
    const int middle = table.getY() + 60;

    t.main->fileDragEnter ({ "/tmp/x.wav" }, 5, 5);
    auto px = UiTest::pixelsAt (UiTest::snapshot (*t.main), { { table.getX() - 1, middle }, { table.getX(), middle },
                                                               { table.getX() + 1, middle }, { table.getX() + 40, table.getY() - 1 } });
    EXPECT_EQ (UiTest::hex (px[0]), "ff8eb6d9");
    EXPECT_EQ (UiTest::hex (px[1]), "ff8eb6d9");
    EXPECT_NE (UiTest::hex (px[2]), "ff8eb6d9");
    EXPECT_EQ (UiTest::hex (px[3]), "ff8eb6d9");
    t.main->fileDragExit ({});
    EXPECT_NE (UiTest::hex (UiTest::pixelAt (UiTest::snapshot (*t.main), table.getX() - 1, middle)), "ff8eb6d9");

    // The bar of insertion row 2: 1 px at row x 32 + header - scroll.
    t.main->insertionRow = 2;
    const int barY = table.getY() + 2 * ClipTable::rowHeight + t.main->clipTable.getHeader().getHeight();
    px = UiTest::pixelsAt (UiTest::snapshot (*t.main), { { table.getX() + 100, barY - 1 }, { table.getX() + 100, barY },
                                                          { table.getX() + 100, barY + 1 } });
    EXPECT_NE (UiTest::hex (px[0]), "ff6e7681");
    EXPECT_EQ (UiTest::hex (px[1]), "ff6e7681");
    EXPECT_NE (UiTest::hex (px[2]), "ff6e7681");
    t.main->insertionRow = -1;
}
