// What the window shows after resizing and leaving modular mode: no title
// bar left over the toolbar, and every device button whole and reachable
// in narrow windows and squeezed middle zones.
#include "app/MainComponent.h"
#include "ui/LayoutTestSupport.h"
#include "transport/TempoPanel.h"
#include "ui/ZoneParts.h"

using namespace LayoutTest;

namespace
{
    const int deviceSections[] {
        MainComponent::sectionMixer, MainComponent::sectionTempo, MainComponent::sectionTuner, MainComponent::sectionSpectrum,
        MainComponent::sectionSeq, MainComponent::sectionRoll, MainComponent::sectionDrums, MainComponent::sectionSampler,
        MainComponent::sectionBeat, MainComponent::sectionMaster, MainComponent::sectionEq, MainComponent::sectionDynamics,
        MainComponent::sectionFx, MainComponent::sectionEdit, MainComponent::sectionDrive, MainComponent::sectionGlitch,
        MainComponent::sectionVocoder, MainComponent::sectionArp, MainComponent::sectionFilter,
    };

    // Every device button shows whole inside the work area's view (scrolled
    // to its left edge), and no two overlap.
    void expectEveryButtonWhole (MainComponent& main)
    {
        const int viewWidth = main.workViewport.getViewWidth();
        ASSERT_GT (viewWidth, 0);
        std::vector<juce::Rectangle<int>> placed;
        for (int s : deviceSections)
        {
            auto* b = main.deviceButton (s);
            ASSERT_NE (b, nullptr);
            SCOPED_TRACE (b->getButtonText().toStdString());
            EXPECT_TRUE (b->isVisible());
            EXPECT_EQ (b->getParentComponent(), &main.workContent);
            EXPECT_EQ (b->getHeight(), 26);
            EXPECT_GE (b->getX(), 0);
            EXPECT_LE (b->getRight(), viewWidth);
            for (const auto& other : placed)
                EXPECT_FALSE (other.intersects (b->getBounds()));
            placed.push_back (b->getBounds());
        }
        // The sections start below the last row of buttons.
        int lowest = 0;
        for (const auto& r : placed)
            lowest = juce::jmax (lowest, r.getBottom());
        if (main.tempoPanel != nullptr && main.tempoPanel->isVisible())
            EXPECT_GE (main.tempoPanel->getY(), lowest + 3);
    }
}

TEST (LayoutReach, EveryDeviceButtonInANarrowWindow)
{
    struct Case
    {
        const char* what;
        int width;
        bool browserHidden;
    };
    const Case cases[] {
        { "1024 wide beside the browser", 1024, false },
        { "the smallest window", 980, false },
        { "a wide window", 1600, false },
        { "a narrow centred work area", 1024, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Window window (sessionOf ({ { "browserHidden", c.browserHidden }, { "focusWidth", c.browserHidden ? 400 : 0 } }),
                       c.width, 768);
        pump (150);
        window.open (MainComponent::sectionTempo);
        expectEveryButtonWhole (*window.main);
    }
}

// A middle zone squeezed by both side columns keeps every button whole.
TEST (LayoutReach, EveryDeviceButtonBetweenSideColumns)
{
    Window window;
    auto& main = *window.main;
    main.setModularMode (true);
    window.open (MainComponent::sectionTuner);
    window.open (MainComponent::sectionMixer);
    main.setModuleZone (MainComponent::sectionTuner, 3);
    main.setModuleZone (MainComponent::sectionMixer, 5);
    window.open (MainComponent::sectionTempo);
    pump (100);
    ASSERT_FALSE (main.zoneRects[3].isEmpty());
    ASSERT_FALSE (main.zoneRects[5].isEmpty());
    ASSERT_LT (main.workViewport.getViewWidth(), main.workContent.getWidth()) << "the middle is narrower than its content";
    expectEveryButtonWhole (main);
}

// Leaving modular mode takes the browser's title bar off the window at
// once: the picture shows the browser's chrome row where it stood.
TEST (LayoutReach, BrowserTitleBarLeavesWithModularMode)
{
    Window window;
    auto& main = *window.main;
    pump (150);
    main.setModularMode (true);
    pump (100);
    auto& title = *main.moduleHandles[MainComponent::browserSection];
    ASSERT_EQ (title.getParentComponent(), &main);
    ASSERT_TRUE (title.isVisible());
    const auto strip = title.getBounds();
    ASSERT_FALSE (strip.isEmpty());
    const juce::Point<int> probe (strip.getX() + 60, strip.getY() + 2);
    EXPECT_EQ (UiTest::pixelAt (UiTest::snapshot (main), probe.x, probe.y), 0xff26282cu);

    main.setModularMode (false);
    pump (100);
    EXPECT_FALSE (title.isVisible());
    EXPECT_NE (UiTest::pixelAt (UiTest::snapshot (main), probe.x, probe.y), 0xff26282cu);

    // Nor does it stay when the browser is hidden in modular mode.
    main.setModularMode (true);
    pump (100);
    ASSERT_TRUE (title.isVisible());
    main.setBrowserHidden (true);
    pump (100);
    EXPECT_FALSE (title.isVisible());
}
