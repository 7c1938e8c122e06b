#include "ui/LayoutTestSupport.h"
#include "browser/BrowserBar.h"

using namespace LayoutTest;

namespace
{
    // Visible device buttons of one row, left to right.
    juce::StringArray buttonRow (MainComponent& main, int y)
    {
        std::vector<juce::TextButton*> row;
        for (int s = 0; s < MainComponent::numSections; ++s)
            if (auto* b = main.deviceButton (s); b != nullptr && b->isVisible() && b->getY() == y)
                row.push_back (b);
        std::sort (row.begin(), row.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
        juce::StringArray names;
        for (auto* b : row)
            names.add (b->getButtonText());
        return names;
    }

    void expectNoNegativeBounds (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << child->getName();
            EXPECT_GE (child->getHeight(), 0) << child->getName();
            expectNoNegativeBounds (*child);
        }
    }
}

// Beside the browser the work area takes min(L, 692) in a narrow window,
// 45 % of the middle otherwise, and leaves the browser about 341 px.
TEST (LayoutArrangement, WorkAreaBesideTheBrowser)
{
    struct Case { int windowWidth; int work; int browser; };
    const Case cases[] {
        { 600, 563, 0 },       // L = 563 < 625: all of it
        { 660, 623, 0 },
        { 1000, 616, 342 },    // the browser keeps its 341 px
        { 1280, 692, 546 },
        { 1600, 701, 857 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.windowWidth);
        Window window ({}, c.windowWidth, 800);
        auto& main = *window.main;
        pump (150); // the browser grows 80 ms after the work area shrank
        EXPECT_EQ (main.paneState.currentSplitWidth, c.work);
        EXPECT_EQ (main.workColumn.getWidth(), c.work);
        EXPECT_EQ (main.workColumn.getRight(), c.windowWidth - 27);
        EXPECT_EQ (main.browserArea.getWidth(), c.browser);
        EXPECT_EQ (main.browserChromeRect.getHeight(), c.browser > 0 ? 40 : 0);
        if (c.browser > 0)
        {
            ASSERT_TRUE (main.paneSplitter->isVisible());
            EXPECT_EQ (main.paneSplitter->getX(), main.browserArea.getRight());
            EXPECT_EQ (main.paneSplitter->getWidth(), 5);
            EXPECT_EQ (main.paneSplitter->getY(), 33 + 40 + 1);
        }
        EXPECT_FALSE (main.sideGrips[0]->isVisible());
    }
}

// With the browser hidden the work area is 700 wide, centred, with grips.
TEST (LayoutArrangement, CentredWorkAreaWithSideGrips)
{
    Window window (sessionOf ({ { "browserHidden", true } }));
    auto& main = *window.main;
    const auto column = main.workColumn;
    EXPECT_EQ (column.getWidth(), 700);
    EXPECT_EQ (column.getX(), 10 + (1243 - 700) / 2);
    EXPECT_EQ (main.sideGrips[0]->getBounds(), juce::Rectangle<int> (column.getX() - 5, column.getY(), 5, column.getHeight() + main.statusLineRect.getHeight()));
    EXPECT_EQ (main.sideGrips[1]->getX(), column.getRight());
    EXPECT_TRUE (main.sideGrips[1]->isVisible());
    EXPECT_FALSE (main.paneSplitter->isVisible());
    EXPECT_TRUE (main.browserChromeRect.isEmpty());
    EXPECT_EQ (main.paneState.currentFocusWidth, 700);

    // A stored focus width rules; narrower than 340 is raised to 340.
    for (auto [stored, expected] : { std::pair { 900, 900 }, { 200, 340 }, { 8000, 1243 } })
    {
        main.paneState.focusWidth = stored;
        main.resized();
        EXPECT_EQ (main.workColumn.getWidth(), expected) << stored;
    }
}

// The device buttons: one row from a content width of 1372 with the
// sections 36 px below, else two rows and 70 px; narrower than the buttons
// the rows wrap within what the view shows, and every button stays.
TEST (LayoutArrangement, DeviceButtonRows)
{
    Window window (sessionOf ({ { "browserHidden", true } }), 1500, 800);
    auto& main = *window.main;
    window.open (MainComponent::sectionTempo);
    struct Case { int width; int rows; };
    for (auto c : { Case { 1372, 1 }, Case { 1371, 2 } })
    {
        main.paneState.focusWidth = c.width;
        main.resized();
        ASSERT_EQ (main.workContent.getWidth(), c.width);
        const int rowsTop = main.deviceButton (MainComponent::sectionMixer)->getY() - 7;
        EXPECT_EQ (main.tempoPanel->getY(), rowsTop + (c.rows == 1 ? 36 : 70)) << c.width;
        EXPECT_EQ (main.deviceButton (MainComponent::sectionMaster)->getY(), rowsTop + 7 + (c.rows == 1 ? 0 : 34));
        EXPECT_EQ (main.deviceButton (MainComponent::sectionMaster)->getX(), c.rows == 1 ? 8 + 592 + 9 * 8 : 8);
    }

    main.paneState.focusWidth = 400; // content stays at least 560 wide, the view shows 400
    main.resized();
    ASSERT_EQ (main.workContent.getWidth(), 560);
    const int first = main.deviceButton (MainComponent::sectionMixer)->getY();
    EXPECT_EQ (buttonRow (main, first).joinIntoString (","), "Mixer,Tempo,Tuner,Spectrum,Seq");
    EXPECT_EQ (buttonRow (main, first + 34).joinIntoString (","), "Piano,Drums,Sampler,Looper");
    EXPECT_EQ (buttonRow (main, first + 68).joinIntoString (","), "Master,EQ,Dynamics,FX,Edit");
    EXPECT_EQ (buttonRow (main, first + 102).joinIntoString (","), "Color,Glitch,Vocoder,MIDI,Filter");
    EXPECT_EQ (main.tempoPanel->getY(), first - 7 + 2 + 4 * 34);
    EXPECT_FALSE (main.deviceButton (MainComponent::sectionSynth)->isVisible());
    EXPECT_NE (main.arrangeButton.getParentComponent(), &main.workContent) << "Arrange is on the menu row";

    // The Tempo row's controls sit over the Tempo panel, 8 px inside.
    const auto panel = main.tempoPanel->getBounds().reduced (8);
    EXPECT_EQ (main.tapButton.getBounds(), juce::Rectangle<int> (panel.getX() + 60, panel.getY(), 48, panel.getHeight()));

    main.devicesHidden = true;
    main.resized();
    EXPECT_FALSE (main.deviceButton (MainComponent::sectionMixer)->isVisible());
    EXPECT_EQ (main.tempoPanel->getY(), main.maxSecondsField.getY() - 7 + 46 + 4 + 4);
}

// The browser chrome row and the find row.
TEST (LayoutArrangement, ChromeAndFindRows)
{
    Window window;
    auto& main = *window.main;
    pump (150);
    ASSERT_NE (main.browserBar, nullptr);
    auto& bar = *main.browserBar;
    const auto area = main.browserArea;
    ASSERT_GT (area.getWidth(), 300);
    for (auto* b : { &bar.star, &bar.saved })
    {
        EXPECT_GE (b->getX(), area.getX());
        EXPECT_LE (b->getRight(), area.getX() + 68);
        EXPECT_EQ (b->getY(), area.getY() + 4);
        EXPECT_EQ (b->getHeight(), 32);
    }
    for (auto* b : { &bar.refresh, &bar.back, &bar.forward })
    {
        EXPECT_GE (b->getX(), area.getRight() - 104);
        EXPECT_LE (b->getRight(), area.getRight());
        EXPECT_EQ (b->getWidth(), 32);
    }
    EXPECT_LT (bar.refresh.getX(), bar.back.getX());
    EXPECT_LT (bar.back.getX(), bar.forward.getX());
    EXPECT_EQ (bar.address.getX(), bar.saved.getRight() + 8 + (68 - 68));
    EXPECT_EQ (bar.address.getRight(), bar.refresh.getX() - 8);
    EXPECT_EQ (main.browserChromeRect, area.withHeight (40));
    EXPECT_FALSE (bar.home.isVisible());
    EXPECT_FALSE (bar.wordmark.isVisible());

    main.findBarOpen = true;
    main.resized();
    EXPECT_TRUE (bar.find.isVisible());
    EXPECT_EQ (bar.close.getWidth(), 64);
    EXPECT_EQ (bar.next.getWidth(), 64);
    EXPECT_EQ (bar.previous.getWidth(), 88);
    EXPECT_EQ (bar.close.getRight(), area.getRight());
    EXPECT_EQ (bar.next.getRight(), bar.close.getX() - 4);
    EXPECT_EQ (bar.previous.getRight(), bar.next.getX() - 4);
    EXPECT_EQ (bar.find.getRight(), bar.previous.getX() - 6);
    EXPECT_EQ (bar.close.getY(), area.getY() + 40 + 5);

    // The caption strips: the free menu row and the chrome row's gaps.
    EXPECT_TRUE (main.isCaptionArea ({ main.getWidth() / 2, 20 }));
    EXPECT_TRUE (main.isCaptionArea ({ area.getX() + 1, area.getY() + 1 }));
    EXPECT_FALSE (main.isCaptionArea (bar.address.getBounds().getCentre()));
    EXPECT_FALSE (main.isCaptionArea ({ area.getX() + 5, area.getY() + 300 }));
}

// The menu row: six ticks from the right; "ticksHidden" frees the row.
TEST (LayoutArrangement, TicksAndMessageSpace)
{
    for (bool hidden : { false, true })
    {
        SCOPED_TRACE (hidden);
        Window window (sessionOf ({ { "ticksHidden", hidden } }));
        auto& main = *window.main;
        main.menuMessage.setText ("Working", juce::dontSendNotification);
        main.resized();
        ASSERT_EQ (main.modeTicks.size(), 6);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (main.modeTicks[i]->isVisible(), ! hidden);
            if (! hidden)
                EXPECT_EQ (main.modeTicks[i]->getBounds(), juce::Rectangle<int> (1280 - 8 - 24 - 30 * i, 5, 24, 22));
        }
        // The "Arrange" button stands 8 px left of the ticks; the message ends 12 px before it.
        const int ticksLeft = hidden ? 1280 : main.modeTicks[5]->getX();
        EXPECT_EQ (main.arrangeButton.getBounds(), juce::Rectangle<int> (ticksLeft - 80, 5, 72, 22));
        EXPECT_EQ (main.menuMessage.getRight(), ticksLeft - 80 - 12);
        EXPECT_EQ (main.menuMessage.getY(), 5);
    }
}

// Any size lays out without negative rectangles, in every arrangement.
TEST (LayoutArrangement, AnySizeLaysOutSafely)
{
    Window window;
    auto& main = *window.main;
    window.open (MainComponent::sectionTuner);
    window.open (MainComponent::sectionDrums);
    for (auto [hidden, modular] : { std::pair { false, false }, { true, false }, { false, true } })
        for (auto size : { juce::Point { 0, 0 }, { 1, 1 }, { 3, 40 }, { 200, 34 }, { 640, 480 }, { 5000, 3000 } })
        {
            SCOPED_TRACE (juce::String (size.x) + "x" + juce::String (size.y));
            main.browserHidden = hidden;
            main.modularMode = modular;
            main.setSize (size.x, size.y);
            main.resized();
            expectNoNegativeBounds (main);
            EXPECT_GE (main.visibleHeight, 0);
        }
    pump (120);
}

// The status line sits at the bottom of the work column while it shows.
TEST (LayoutArrangement, StatusLineUnderTheWorkArea)
{
    Window window (sessionOf ({ { "browserHidden", true } }));
    auto& main = *window.main;
    main.setStatus ("Ready");
    main.resized();
    const int fontHeight = juce::jmax (14, (int) std::ceil (15.0));
    ASSERT_FALSE (main.statusLineRect.isEmpty());
    EXPECT_GE (main.statusLineRect.getHeight(), fontHeight);
    EXPECT_EQ (main.statusLineRect.getBottom(), 800 - 3);
    EXPECT_EQ (main.statusLineRect.getX(), main.workColumn.getX());
    EXPECT_EQ (main.workViewport.getBottom(), main.statusLineRect.getY());

    main.updateFound = true;
    main.resized();
    EXPECT_TRUE (main.updateButton.isVisible());
    EXPECT_EQ (main.updateButton.getBounds().getBottom(), 800 - 3 - 4);
    EXPECT_EQ (main.statusLineRect.getBottom(), 800 - 3 - 32);
}

// The window picture: grips are black at their laid-out places.
TEST (LayoutArrangement, SnapshotShowsGripsWhereTheyAreLaidOut)
{
    Window window;
    auto& main = *window.main;
    window.open (MainComponent::sectionTuner);
    pump (150);
    const auto image = UiTest::snapshot (main);
    auto& grip = *main.sectionGrips[MainComponent::sectionTuner];
    const auto gripCentre = main.getLocalPoint (&grip, grip.getLocalBounds().getCentre().withY (1));
    const auto splitter = main.paneSplitter->getBounds().getCentre();
    const auto pixels = UiTest::pixelsAt (image, { gripCentre, splitter });
    EXPECT_EQ (UiTest::hex (pixels[0]), "ff000000");
    EXPECT_EQ (UiTest::hex (pixels[1]), "ff000000");
}
