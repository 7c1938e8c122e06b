/*
 * Renders icons and master buttons into images and reads pixels back to check their look. The
 * first test follows one SVG from its text to a drawable, in outline and in filled form. The
 * second gives three buttons the same style and size, so that a difference between their pictures
 * can only come from the icon.
 */
#include "mixer/MasterWidgets.h"
#include "ui/DrawingHelpers.h"
#include "ui/SharedWidgets.h"
#include "support/UiTestSupport.h"

namespace
{
    struct MasterWidgets : UiTest::Themed {};

    // The icon drawn at twice its 24-unit size.
    juce::Image drawn (const juce::Drawable& icon)
    {
        return UiTest::picture (48, 48, [&] (juce::Graphics& g) { icon.draw (g, 1.0f, juce::AffineTransform::scale (2.0f)); });
    }
}

TEST_F (MasterWidgets, IconsComeRecolouredOutlinedOrFilled)
{
    const juce::Colour grey (0xff9197a1);
    EXPECT_TRUE (MainHelpers::iconSvgText ("save.svg").contains ("currentColor"));
    EXPECT_TRUE (MainHelpers::recolourIcon (MainHelpers::iconSvgText ("save.svg"), grey, false).contains ("#9197A1"));
    auto outline = loadIconRecoloured ("save.svg", grey, false);
    auto filled = loadIconRecoloured ("save.svg", grey, true);
    ASSERT_NE (outline, nullptr);
    ASSERT_NE (filled, nullptr);
    // The scale of 2 turns units into pixels: unit (12, 17) is read at (24, 34), and unit 2.25
    // falls at 4.5, inside pixel column 4.
    const auto a = drawn (*outline), b = drawn (*filled);
    // Inside the floppy's label (unit 12, 17): empty in outline, solid when filled.
    EXPECT_EQ (a.getPixelAt (24, 34).getAlpha(), 0);
    EXPECT_EQ (b.getPixelAt (24, 34).getARGB(), grey.getARGB());
    // Just outside the body's left edge (unit 2.25, 12): the stroke's outer
    // half in outline; filled has no stroke there.
    EXPECT_EQ (a.getPixelAt (4, 24).getARGB(), grey.getARGB());
    EXPECT_EQ (b.getPixelAt (4, 24).getAlpha(), 0);

    // The lookup is exact: an unknown name, an empty one, the wrong case and a path each give
    // null.
    for (auto name : { "nothing.svg", "", "SAVE.SVG", "../save.svg" })
        EXPECT_EQ (loadIconRecoloured (name, grey, false), nullptr) << name;
}

TEST_F (MasterWidgets, AButtonGivenAnUnknownIconPaintsOnlyItsFace)
{
    IconButton plain, unknown, known;
    for (auto* b : { &plain, &unknown, &known })
    {
        styleMasterButton (*b);
        b->setSize (30, 26);
    }
    IconButton::setIcons (unknown, { "missing.svg", juce::Colours::white, juce::Colours::white },
                          { "missing.svg", juce::Colours::white, juce::Colours::white }, false);
    IconButton::setIcons (known, { "save.svg", juce::Colours::white, juce::Colours::white },
                          { "save.svg", juce::Colours::white, juce::Colours::white }, false);
    // plain never gets an icon, so its picture is the bare face that the other two are compared
    // with.
    const auto face = UiTest::snapshot (plain);
    const auto a = UiTest::snapshot (unknown), b = UiTest::snapshot (known);
    int differentA = 0, differentB = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 30; ++x)
        {
            differentA += a.getPixelAt (x, y) != face.getPixelAt (x, y) ? 1 : 0;
            differentB += b.getPixelAt (x, y) != face.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_EQ (differentA, 0);
    // More than 20 of the 30 x 26 = 780 pixels must change, so a few stray edge pixels do not
    // count as an icon.
    EXPECT_GT (differentB, 20);

    EXPECT_EQ (plain.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff0c0c0c));
    EXPECT_EQ (plain.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff22282a));
    EXPECT_EQ (plain.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff9197a1));
    EXPECT_EQ (plain.findColour (juce::TextButton::textColourOnId), juce::Colour (0xffe7e9ea));
    EXPECT_FALSE (plain.getWantsKeyboardFocus());
}
