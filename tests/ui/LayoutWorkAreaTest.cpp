#include "ui/LayoutTestSupport.h"
#include "clips/TunerPanel.h"
#include "effects/FxPanel.h"
#include "ui/SectionHeights.h"

using namespace LayoutTest;

namespace
{
    // Puts the panels' height flags back to their resting state.
    void resetPanelFlags (MainComponent& main)
    {
        main.tunerPanel->autoTuneShown = false;
        main.fxPanel->expanded = false;
        main.fxPanel->shownKind = 1;
        main.fxPanel->setSize (0, 0);
    }
}

// The Tuner's Auto-Tune tab and the FX panel's tall layouts raise the
// section's height to their minimum, never lower a taller stored height.
TEST (LayoutWorkArea, PanelStatesRaiseSectionHeights)
{
    using M = MainComponent;
    struct Case
    {
        const char* what;
        int section, stored;
        std::function<void (M&)> set;
        int moduleHeight, workHeight;
    };
    const Case cases[] {
        { "tuner tab", M::sectionTuner, 0, {}, 120, 120 },
        { "auto-tune tab", M::sectionTuner, 0, [] (M& m) { m.tunerPanel->autoTuneShown = true; }, 168, 168 },
        { "auto-tune, stored 100", M::sectionTuner, 100, [] (M& m) { m.tunerPanel->autoTuneShown = true; }, 168, 168 },
        { "auto-tune, stored 200", M::sectionTuner, 200, [] (M& m) { m.tunerPanel->autoTuneShown = true; }, 200, 200 },
        { "fx resting", M::sectionFx, 0, {}, 164, 164 },
        { "fx expanded", M::sectionFx, 0, [] (M& m) { m.fxPanel->expanded = true; }, 250, 250 },
        { "fx expanded, stored 280", M::sectionFx, 280, [] (M& m) { m.fxPanel->expanded = true; }, 280, 280 },
        { "fx view 1, 1 px", M::sectionFx, 0, [] (M& m) { m.fxPanel->setSize (1, 10); }, 250, 250 },
        { "fx view 1, 511 px", M::sectionFx, 0, [] (M& m) { m.fxPanel->setSize (511, 10); }, 250, 250 },
        { "fx view 1, 512 px", M::sectionFx, 0, [] (M& m) { m.fxPanel->setSize (512, 10); }, 164, 164 },
        { "fx view 1, not laid out", M::sectionFx, 0, [] (M& m) { m.fxPanel->setSize (0, 10); }, 164, 164 },
        { "fx view 2, 300 px", M::sectionFx, 0, [] (M& m) { m.fxPanel->shownKind = 2; m.fxPanel->setSize (300, 10); }, 164, 164 },
        // A flag of one panel leaves the other sections alone.
        { "eq beside auto-tune", M::sectionEq, 0, [] (M& m) { m.tunerPanel->autoTuneShown = true; m.fxPanel->expanded = true; }, 440, 440 },
    };
    Window window (sessionOf ({ { "browserHidden", true } }));
    auto& main = *window.main;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        resetPanelFlags (main);
        main.sectionHeights[c.section] = c.stored;
        if (c.set)
            c.set (main);
        EXPECT_EQ (main.sectionHeight (c.section), c.moduleHeight);
        EXPECT_EQ (main.workSectionHeight (c.section), c.workHeight);
        main.sectionHeights[c.section] = 0;
    }
}

// The MIDI section: the stored height (148 when unset), raised by the open
// tools tab or grown by the arpeggiator's controls, plus its 32 px tab row.
TEST (LayoutWorkArea, MidiSectionHeightFollowsItsTabs)
{
    struct Case { int stored, tab; bool arpControls; int height; };
    const Case cases[] {
        { 0, 0, false, 180 },
        { 71, 0, false, 180 },
        { 72, 0, false, 104 },
        { 0, 0, true, 362 },       // 148 + 182 + 32
        { 500, 0, true, 714 },
        { 5000, 0, true, 1814 },   // limited to 1600 before it grows
        { 0, 3, false, 392 },
        { 400, 3, false, 432 },
        { 0, 1, false, 182 },
        { 0, 2, true, 182 },       // with a tab open the arpeggiator adds nothing
        { 0, 4, false, 182 },
        { 200, 4, true, 232 },
        { 0, 7, true, 180 },       // an unknown tab counts as neither
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.stored) + " tab " + juce::String (c.tab) + (c.arpControls ? " arp" : ""));
        EXPECT_EQ (SectionHeights::midiSection (c.stored, c.tab, c.arpControls), c.height);
    }
}

// In the work area the raised height is laid out and counted in the content
// estimate, while the recorded height stays the one before the raise.
TEST (LayoutWorkArea, RaisedHeightsAreStackedAndEstimated)
{
    Window window (sessionOf ({ { "browserHidden", true } }));
    auto& main = *window.main;
    window.open (MainComponent::sectionTuner);
    auto& tuner = *main.tunerPanel;
    auto& grip = *main.sectionGrips[MainComponent::sectionTuner];
    ASSERT_EQ (tuner.getHeight(), 120);
    const int rows = tuner.getY();
    const int before = main.estimatedWorkHeight (rows, main.workContent.getWidth());

    tuner.autoTuneShown = true;
    main.resized();
    EXPECT_EQ (tuner.getHeight(), 168);
    EXPECT_EQ (grip.getY(), tuner.getBottom());
    EXPECT_EQ (main.laidOutHeights[MainComponent::sectionTuner], 120);
    EXPECT_EQ (main.estimatedWorkHeight (rows, main.workContent.getWidth()), before + 48);
    EXPECT_EQ (main.clipTable.getY(), grip.getBottom());

    // The expanded FX panel takes 250 px in the work area too.
    main.fxPanel->expanded = true;
    window.open (MainComponent::sectionFx);
    EXPECT_EQ (main.fxPanel->getHeight(), 250);
    EXPECT_EQ (main.sectionHeight (MainComponent::sectionFx), 250);
}

// "Description" as the last visible column takes up the table's spare width
// (at least 200 px); anywhere else it keeps its width.
TEST (LayoutWorkArea, DescriptionColumnFillsTheTable)
{
    Window window (sessionOf ({ { "browserHidden", true } }));
    auto& main = *window.main;
    auto& header = main.clipTable.getHeader();
    const int flags = juce::TableHeaderComponent::defaultFlags;
    header.removeAllColumns();   // a header of its own columns
    header.addColumn ("Name", 1, 150, 30, -1, flags);
    header.addColumn ("Length", 2, 80, 30, -1, flags);
    header.addColumn ("Description", 10, 120, 30, -1, flags);
    header.addColumn ("Key", 3, 60, 30, -1, flags);
    const int scrollBar = main.clipTable.getViewport()->getScrollBarThickness();
    const int outline = main.clipTable.getOutlineThickness();

    // Not last: left alone.
    main.resized();
    EXPECT_EQ (header.getColumnWidth (10), 120);

    // Last visible once "Key" hides: the columns fill the content width.
    header.setColumnVisible (3, false);
    main.resized();
    ASSERT_FALSE (main.workVBar.isVisible());
    const int W = main.workContent.getWidth();
    EXPECT_EQ (header.getColumnWidth (10), W - scrollBar - 2 * outline - 230);
    EXPECT_EQ (header.getTotalWidth(), W - scrollBar - 2 * outline);
    const int areaWidth = main.workViewport.getWidth();

    // With the vertical bar shown the column gives up what the view lost to it.
    window.open (MainComponent::sectionDrums);
    window.open (MainComponent::sectionSampler);
    ASSERT_TRUE (main.workVBar.isVisible());
    const int lost = areaWidth - main.workViewport.getWidth();
    EXPECT_EQ (header.getColumnWidth (10), main.workContent.getWidth() - scrollBar - 2 * outline - 230 - lost);

    // Wide columns before it leave it its 200 px.
    header.setColumnWidth (1, 3000);
    main.resized();
    EXPECT_EQ (header.getColumnWidth (10), 200);
}
