// The clip fields of the main window as drawn at the window's own scale:
// the crop start and end fields follow the clip the wave strip shows, the
// "max" field keeps its label, the save-folder field and the open-folder
// icon take their looks.

#include "app/MainComponent.h"
#include "../ui/LayoutTestSupport.h"
#include "clips/WaveStrip.h"
#include "ui/DrawingHelpers.h"
#include "ui/MainWidgets.h"

#include <gtest/gtest.h>

namespace
{
    constexpr juce::uint32 labelGrey = 0xff9197a1;

    struct ClipFieldsLook : UiTest::Themed
    {
        std::unique_ptr<LayoutTest::Window> window;
        MainComponent& main() { return *window->main; }

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            window = std::make_unique<LayoutTest::Window>();
            main().clips.push_back (LayoutTest::clipWithAudio ("a", 96000));
            main().clips.push_back (LayoutTest::clipWithAudio ("b", 48000));
            main().refreshClipViews();
            main().selectClipRow (0);
            main().resized();
            LayoutTest::pump (100);
        }

        void TearDown() override
        {
            window.reset();
            UiTest::Themed::TearDown();
        }

        juce::Rectangle<int> areaOf (juce::Component& c) { return main().getLocalArea (c.getParentComponent(), c.getBounds()); }

        // The inked rows and columns of a field's picture: pixels of its label colour.
        juce::Rectangle<int> ink (juce::Component& c)
        {
            const auto picture = UiTest::snapshot (main()).getClippedImage (areaOf (c).reduced (2));
            int left = picture.getWidth(), right = -1, top = picture.getHeight(), bottom = -1;
            for (int y = 0; y < picture.getHeight(); ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                    if (UiTest::near (picture.getPixelAt (x, y).getARGB(), labelGrey, 40))
                    {
                        left = std::min (left, x);
                        right = std::max (right, x);
                        top = std::min (top, y);
                        bottom = std::max (bottom, y);
                    }
            return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
        }
    };
}

TEST_F (ClipFieldsLook, CropFieldsFollowTheClipTheStripShows)
{
    auto& m = main();
    EXPECT_EQ (m.cropStartField.getText(), "0.00");
    EXPECT_EQ (m.cropEndField.getText(), "2.00");

    // A drum pad on the strip: the clip's crop is not what is shown.
    ASSERT_TRUE (m.drumRack.assignAudio (0, juce::AudioBuffer<float> (1, 7200), 48000.0, "Hit", {}));
    m.shownPad = 0;
    m.refreshWave();
    EXPECT_FALSE (m.cropStartField.isVisible());
    EXPECT_FALSE (m.cropEndField.isVisible());
    EXPECT_EQ (m.cropEndField.getText(), "");

    m.shownPad = -1;
    m.refreshWave();
    EXPECT_TRUE (m.cropEndField.isVisible());
    EXPECT_EQ (m.cropEndField.getText(), "2.00");
    m.selectClipRow (1);
    EXPECT_EQ (m.cropEndField.getText(), "1.00");
}

TEST_F (ClipFieldsLook, MaxFieldKeepsItsLabel)
{
    auto& m = main();
    auto& field = m.maxSecondsField;
    ASSERT_EQ (field.getText(), "");
    const auto width = (int) std::floor (field.getFont().getStringWidthFloat ("max"));

    // Every letter drawn, the label centred in the field.
    auto label = ink (field);
    const auto box = areaOf (field).reduced (2);
    EXPECT_GE (label.getWidth(), width - 2) << "no letter cut";
    EXPECT_NEAR (label.getCentreY(), box.getHeight() / 2, 2) << label.toString();
    EXPECT_NEAR (label.getCentreX(), box.getWidth() / 2, 2) << label.toString();

    // While it is being typed in, the label stays under the caret.
    m.addToDesktop (0);
    m.setVisible (true);
    for (int tries = 0; tries < 20 && ! field.hasKeyboardFocus (false); ++tries)
    {
        m.toFront (true);
        field.grabKeyboardFocus();
        LayoutTest::pump (50);
    }
    if (! field.hasKeyboardFocus (false))
    {
        m.removeFromDesktop();
        GTEST_SKIP() << "no keyboard focus on this display";
    }
    label = ink (field);
    m.removeFromDesktop();
    EXPECT_GE (label.getWidth(), width - 2) << "the focused field still reads max";
}

TEST_F (ClipFieldsLook, SaveFolderFieldAndFilledFolderIcon)
{
    auto& m = main();
    auto& field = m.saveFolderField;
    EXPECT_EQ (field.getFont().getHeight(), 14.5f);
    EXPECT_EQ (field.getJustificationType().getFlags(), juce::Justification::centredLeft);
    EXPECT_EQ (field.getLeftIndent(), 8);
    EXPECT_EQ (field.getTopIndent(), 0);

    // The open-folder icon is solid: it covers far more of its button than
    // the outline form of the same icon would.
    auto& button = *m.openFolderButton;
    const auto area = areaOf (button);
    ASSERT_GT (area.getWidth(), 10);
    const int drawn = UiTest::countColour (UiTest::snapshot (m).getClippedImage (area), labelGrey, 10);
    const auto outline = UiTest::picture (area.getWidth(), area.getHeight(), [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        if (auto icon = MainHelpers::loadIcon ("folder-open.svg", juce::Colour (labelGrey), false))
            icon->drawWithin (g, button.getImageBounds(), juce::RectanglePlacement::centred, 1.0f);
    });
    const int outlined = UiTest::countColour (outline, labelGrey, 10);
    ASSERT_GT (outlined, 10);
    EXPECT_GT (drawn, outlined * 3 / 2) << drawn << " pixels against " << outlined << " for the outline";
}
