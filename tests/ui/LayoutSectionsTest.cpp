#include "ui/LayoutTestSupport.h"
#include "clips/TunerPanel.h"

using namespace LayoutTest;

namespace
{
    juce::Rectangle<int> boundsOf (juce::Component* c) { return c != nullptr ? c->getBounds() : juce::Rectangle<int>(); }
}

// Stored heights go through the table: below the minimum (0, negative,
// words) the default, above the maximum the maximum, 5000 first to 1600.
TEST (LayoutSections, StoredHeightsReadThroughTheTable)
{
    struct Case { int section; juce::var stored; int workHeight; int moduleHeight; };
    const Case cases[] {
        { MainComponent::sectionTempo, 0, 44, 44 },
        { MainComponent::sectionTuner, 5000, 220, 220 },          // 1600, then the Tuner's 220
        { MainComponent::sectionSpectrum, 5000, 1600, 1600 },
        { MainComponent::sectionEq, 319, 440, 440 },              // below the minimum of 320
        { MainComponent::sectionFx, -40, 164, 164 },
        { MainComponent::sectionGlitch, "tall", 190, 140 },       // a word reads as unset
        { MainComponent::sectionBeat, 0, 140, 140 },              // the Looper's 140 lies below its 180
        { MainComponent::sectionDrive, 1e12, 220, 220 },          // past the int range
        { MainComponent::sectionMixer, 0, 318, 318 },
        { MainComponent::sectionArp, 10, 362, 362 },              // 148, the Arp tab's 182 and its 32 px tab row
        { MainComponent::sectionWave, 99, 128, 128 },
        { MainComponent::sectionIo, 2000, 40, 40 },
        { MainComponent::sectionTransport, 1, 54, 54 },
        { MainComponent::sectionExport, 81, 80, 80 },
    };
    auto* session = new juce::DynamicObject();
    for (auto& c : cases)
        session->setProperty (MainComponent::sectionKey (c.section), c.stored);
    Window window { juce::var (session) };
    auto& main = *window.main;
    for (auto& c : cases)
    {
        SCOPED_TRACE (MainComponent::sectionKey (c.section) + " = " + c.stored.toString());
        EXPECT_EQ (main.workSectionHeight (c.section), c.workHeight);
        EXPECT_EQ (main.sectionHeight (c.section), c.moduleHeight);
        EXPECT_GE (main.sectionHeights[c.section], 0);
        EXPECT_LE (main.sectionHeights[c.section], 1600);
    }
    EXPECT_EQ (MainComponent::sectionKey (35), "section");
    EXPECT_EQ (MainComponent::sectionKey (-1), "section");
    EXPECT_EQ (main.sectionHeightLimits (35, 77), 77);
    EXPECT_EQ (main.sectionHeightLimits (-3, 77), 77);
    EXPECT_EQ (main.sectionComponent (99), nullptr);
    EXPECT_FALSE (main.isSectionOpen (-1));
    EXPECT_EQ (main.moduleTitle (7), "Device");
    EXPECT_EQ (main.moduleTitle (MainComponent::sectionIo), "Inputs/Outputs");
    EXPECT_EQ (main.moduleTitle (MainComponent::sectionDrive), "Color");

    // The laid-out section takes the effective height.
    window.open (MainComponent::sectionTuner);
    EXPECT_EQ (main.tunerPanel->getHeight(), 220);
    EXPECT_EQ (main.laidOutHeights[MainComponent::sectionTuner], 220);
}

// A grip drag changes the height live, stops at the minimum, and writes the
// key once, at mouse-up; a double-click writes 0 and brings the default back.
TEST (LayoutSections, GripDragIsLiveAndWritesOnceOnMouseUp)
{
    Window window (sessionOf ({ { "browserHidden", true } }));
    auto& main = *window.main;
    window.open (MainComponent::sectionTuner);
    auto& panel = *main.tunerPanel;
    auto& grip = *main.sectionGrips[MainComponent::sectionTuner];
    ASSERT_TRUE (panel.isVisible());
    ASSERT_EQ (panel.getHeight(), 120);
    EXPECT_EQ (grip.getY(), panel.getBottom());
    EXPECT_EQ (grip.getHeight(), 5);
    SettingsStore::setSessionInt ("marker", 1);
    const auto before = window.hash();

    Pointer pointer (grip, { 10, 2 });
    pointer.down();
    pointer.dragTo ({ 0, 30 });
    EXPECT_EQ (panel.getHeight(), 150);
    EXPECT_EQ (grip.getY(), panel.getBottom());
    pointer.dragTo ({ 0, -400 });
    EXPECT_EQ (panel.getHeight(), 72); // the Tuner's minimum
    pointer.dragTo ({ 0, -390 });
    EXPECT_EQ (panel.getHeight(), 82);
    EXPECT_EQ (window.hash(), before) << "nothing is written during the drag";
    pointer.up ({ 0, -390 });
    EXPECT_NE (window.hash(), before);
    EXPECT_EQ (window.jq (".sectionTuner"), "82");

    // A press and release without a change writes nothing.
    const auto afterDrag = window.hash();
    Pointer still (grip, { 10, 2 });
    still.down();
    still.up ({});
    EXPECT_EQ (window.hash(), afterDrag);

    grip.mouseDoubleClick (UiTest::mouseAt (grip, { 10, 2 }, { 10, 2 }, 2));
    EXPECT_EQ (window.jq (".sectionTuner"), "0");
    EXPECT_EQ (panel.getHeight(), 120);

    // The rows of fixed height keep it whatever the drag.
    auto& ioGrip = *main.sectionGrips[MainComponent::sectionIo];
    for (int dy : { -300, 300 })
    {
        Pointer io (ioGrip, {});
        io.down();
        io.dragTo ({ 0, dy });
        io.up ({ 0, dy });
        EXPECT_EQ (main.sectionHeight (MainComponent::sectionIo), 40);
        EXPECT_EQ (main.sectionHeightLimits (MainComponent::sectionIo, 40), 40);
    }
}

// The section opened last stacks on top; "sectionOpened" holds 35 numbers.
TEST (LayoutSections, OpenOrderPutsTheLastOpenedOnTop)
{
    Window window (sessionOf ({ { "browserHidden", true } }));
    auto& main = *window.main;
    window.open (MainComponent::sectionMixer);
    window.open (MainComponent::sectionEq);
    auto numbers = juce::StringArray::fromTokens (window.jq (".sectionOpened"), ",", "");
    ASSERT_EQ (numbers.size(), 35);
    EXPECT_GT (numbers[MainComponent::sectionEq].getIntValue(), numbers[MainComponent::sectionMixer].getIntValue());
    EXPECT_GT (numbers[MainComponent::sectionMixer].getIntValue(), 0);
    EXPECT_EQ (numbers[MainComponent::sectionTempo], "0");

    auto* drums = main.sectionComponent (MainComponent::sectionDrums);
    auto* tuner = main.sectionComponent (MainComponent::sectionTuner);
    window.open (MainComponent::sectionDrums);
    window.open (MainComponent::sectionTuner);
    EXPECT_LT (tuner->getY(), drums->getY());
    // Closing and reopening the Drums puts them on top again.
    window.open (MainComponent::sectionDrums, false);
    EXPECT_FALSE (drums->isVisible());
    window.open (MainComponent::sectionDrums);
    EXPECT_LT (drums->getY(), tuner->getY());
    // Sections never opened keep the fixed order below: the Tempo row
    // opened first stays under both.
    EXPECT_EQ (juce::StringArray::fromTokens (window.jq (".sectionOpened"), ",", "").size(), 35);
}

// Unreadable, negative, missing and huge entries read as 0 or are ranked
// 1..n in their order, so the counter never runs into overflow.
TEST (LayoutSections, StoredOpenOrderIsReadSafely)
{
    struct Case { const char* stored; std::vector<int> expected; };
    const Case cases[] {
        { "", { 0, 0, 0, 0, 0 } },
        { "x,4,-2,,7", { 0, 1, 0, 0, 2 } },
        { "3,99999999999999999999,2", { 2, 3, 1, 0, 0 } },
        { "5,5,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,9,9,9", { 2, 2, 1, 1, 1 } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        Window window (sessionOf ({ { "sectionOpened", c.stored }, { "browserHidden", true } }));
        auto& main = *window.main;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (main.sectionOpenOrder[i], c.expected[i]) << "section " << i;
        EXPECT_TRUE (main.sectionOrderLoaded);
        const int highest = *std::max_element (std::begin (main.sectionOpenOrder), std::end (main.sectionOpenOrder));
        EXPECT_EQ (main.sectionOpenCounter, highest);
        window.open (MainComponent::sectionTuner);
        EXPECT_EQ (main.sectionOpenOrder[MainComponent::sectionTuner], highest + 1);
    }
}

// With nothing open the clip table fills the visible height below the rows;
// an open section pushes it down and the content grows past the view.
TEST (LayoutSections, ClipTableFillsTheVisibleHeight)
{
    Window window (sessionOf ({ { "browserHidden", true } }));
    auto& main = *window.main;
    auto& table = main.clipTable;
    ASSERT_TRUE (table.isVisible());
    const int visible = main.workViewport.getHeight();
    const int meterRow = 28; // the level meter's row under the list
    EXPECT_GT (table.getY(), 0);
    EXPECT_EQ (table.getBottom(), visible - meterRow);
    EXPECT_EQ (main.workContent.getHeight(), visible);
    EXPECT_FALSE (main.workVBar.isVisible());

    window.open (MainComponent::sectionDrums);
    window.open (MainComponent::sectionSampler);
    EXPECT_TRUE (main.workVBar.isVisible());
    EXPECT_EQ (main.workVBar.getWidth(), 17);
    const int preferred = main.clipTablePreferredHeight();
    EXPECT_EQ (preferred, table.getHeader().getHeight()); // no clips: the header alone
    EXPECT_EQ (table.getHeight(), juce::jmax (visible - table.getY() - meterRow, preferred + 2 * table.getOutlineThickness()));
    EXPECT_EQ (main.workContent.getHeight(), table.getBottom() + meterRow);

    // Hidden, the table takes nothing.
    main.clipsHidden = true;
    main.resized();
    EXPECT_FALSE (table.isVisible());
    EXPECT_EQ (table.getHeight(), 0);
    EXPECT_EQ (boundsOf (main.sectionComponent (MainComponent::sectionClips)), juce::Rectangle<int>());
}
