// The desktop's scale: which of the desktop's settings wins.
#include <gtest/gtest.h>

#include "app/DesktopScale.h"

TEST (DesktopScale, FirstSettingThatIsSetWins)
{
    struct Case
    {
        const char *gdk, *dpi, *qt;
        double scale;
    };
    const Case cases[] {
        { "", "", "", 0.0 },            // nothing set: JUCE's own choice stays
        { "2", "", "", 2.0 },
        { "2", "96", "1.5", 2.0 },      // GDK_SCALE first
        { "", "192", "", 2.0 },         // then Xft.dpi / 96
        { "", "144", "3", 1.5 },
        { "", "120", "", 1.25 },
        { "", "110", "", 1.25 },        // quarter steps
        { "", "72", "", 1.0 },          // never below 1
        { "", "", "1.75", 1.75 },       // then QT_SCALE_FACTOR
        { "", "", "12", 4.0 },          // never above 4
        { "x", " 192 ", "", 2.0 },      // words are not set
        { "-2", "0", "2", 2.0 },
        { "", "1e3", "2.", 2.0 },
        { "0", "nan", "inf", 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DesktopScale::fromSources ({ c.gdk, c.dpi, c.qt }), c.scale) << c.gdk << " | " << c.dpi << " | " << c.qt;
}
