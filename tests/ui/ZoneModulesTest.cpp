// Modular mode in the real window: modules placed in the outer zones, moved
// by dragging and by their menu, folded, the edge bars, and what the
// settings file holds afterwards (read back with jq).
#include "app/MainComponent.h"
#include "browser/PageBrowser.h"
#include "clips/TunerPanel.h"
#include "transport/BeatPanel.h"
#include "support/UiTestSupport.h"
#include "ui/LayoutParts.h"
#include "ui/ZoneParts.h"

using namespace UiTest;

namespace
{
    struct ZoneModules : Themed
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        void TearDown() override
        {
            main.reset();
            Themed::TearDown();
        }

        void make (const juce::String& sessionJson = {})
        {
            if (sessionJson.isNotEmpty())
                (data / "session.json").replaceWithText (sessionJson);
            main = std::make_unique<MainComponent>();
            main->setSize (1280, 800);
        }

        void modular()
        {
            main->setModularMode (true);
            main->resized();
        }

        // The stored value of a key as jq prints it ("null" when missing).
        juce::String stored (const juce::String& filter)
        {
            return TestTools::run ({ "jq", "-c", filter, (data / "session.json").getFullPathName() }).trim();
        }

        void open (int section)
        {
            main->deviceOpen[section] = true;
            main->resized();
        }

        MainComponent::ModuleHandle& handle (int section) { return *main->moduleHandles[section]; }

        // A press at `from` and a release at `to` on a title bar, both in window coordinates.
        void dragTitle (int section, juce::Point<int> from, juce::Point<int> to, bool release = true)
        {
            auto& h = handle (section);
            const auto down = h.getLocalPoint (main.get(), from).toFloat();
            const auto at = h.getLocalPoint (main.get(), to).toFloat();
            h.mouseDown (mouseAt (h, down, down));
            h.mouseDrag (mouseAt (h, at, down));
            if (release)
                h.mouseUp (mouseAt (h, at, down));
        }

        juce::Rectangle<int> inWindow (juce::Component& c) { return main->getLocalArea (c.getParentComponent(), c.getBounds()); }
    };
}

TEST_F (ZoneModules, ATopRowFitsItsModuleAndScrollsWhenKeptSmaller)
{
    make();
    modular();
    open (MainComponent::sectionBeat);
    main->setModuleZone (MainComponent::sectionBeat, 1);
    // The Looper's module is 140 tall: 18 title + 140 + 5 grip, plus 4 = 167 although 300 is stored.
    const int canvasTop = main->contentTop;
    EXPECT_EQ (main->edgeRects[2].getY() - canvasTop, 167);
    EXPECT_TRUE (main->zoneEdges[2]->isVisible());
    auto& viewport = *main->zoneViewports[1];
    EXPECT_TRUE (viewport.isVisible());
    EXPECT_EQ (viewport.getBounds(), main->zoneRects[1]);
    EXPECT_FALSE (viewport.isVerticalScrollBarShown());
    EXPECT_EQ (main->beatPanel->getParentComponent(), viewport.getViewedComponent());
    EXPECT_EQ (main->beatPanel->getBounds(), juce::Rectangle<int> (0, 18, viewport.getWidth(), 140));
    EXPECT_EQ (handle (MainComponent::sectionBeat).getBounds(), juce::Rectangle<int> (0, 0, viewport.getWidth(), 18));
    // Row side grips stand beside the row.
    int rowGrips = 0;
    for (auto* grip : main->sideGrips)
        if (grip->row == 0 && grip->isVisible())
        {
            ++rowGrips;
            EXPECT_EQ (grip->getHeight(), main->zoneRects[1].getHeight());
        }
    EXPECT_EQ (rowGrips, 2);

    // A stored 100 keeps it at 100 and its viewport scrolls, with narrower content.
    main->setZoneSize (2, 100, true);
    main->resized();
    EXPECT_EQ (main->edgeRects[2].getY() - canvasTop, 100);
    EXPECT_TRUE (viewport.isVerticalScrollBarShown());
    EXPECT_EQ (viewport.getViewedComponent()->getWidth(), viewport.getWidth() - 8);
    EXPECT_EQ (viewport.getViewedComponent()->getHeight(), 163);

    // Growing the Looper by its grip grows the row to fit it, written once it grows.
    main->sectionHeights[MainComponent::sectionBeat] = 200;
    main->fitZoneToModules (MainComponent::sectionBeat);
    EXPECT_EQ (main->zoneSize (2), 200 + 23 + 4);
    EXPECT_EQ (stored (".zoneSize2"), "227");
    main->fitZoneToModules (MainComponent::sectionTempo); // not in a row: nothing
    EXPECT_EQ (main->zoneSize (2), 227);
}

TEST_F (ZoneModules, DraggingATitleBarOntoTheMapMovesTheModule)
{
    make();
    modular();
    main->setModuleZone (MainComponent::sectionClips, 0);
    auto& clips = handle (MainComponent::sectionClips);
    ASSERT_TRUE (clips.isShowing() || clips.isVisible());
    const auto visible = main->visibleRect;
    const auto start = inWindow (clips).getCentre();

    // Under 5 px it is no drag; the map stays hidden.
    dragTitle (MainComponent::sectionClips, start, start + juce::Point<int> (3, 2), false);
    EXPECT_FALSE (main->zoneDrop->isVisible());
    clips.mouseUp (mouseAt (clips, clips.getLocalPoint (main.get(), start).toFloat(), clips.getLocalPoint (main.get(), start).toFloat()));

    // Dragged to the centre third: the map shows over the visible area, the browser is hidden.
    const auto centre = visible.getCentre();
    dragTitle (MainComponent::sectionClips, start, centre, false);
    EXPECT_TRUE (main->zoneDrop->isVisible());
    EXPECT_EQ (main->zoneDrop->getBounds(), visible);
    EXPECT_EQ (main->zoneDrop->highlighted, 4);
    EXPECT_EQ (main->zoneDrop->draggedTitle, "Clips");
    EXPECT_FALSE (main->pageBrowser->isVisible());
    clips.mouseUp (mouseAt (clips, clips.getLocalPoint (main.get(), centre).toFloat(),
                            clips.getLocalPoint (main.get(), start).toFloat()));
    EXPECT_FALSE (main->zoneDrop->isVisible());
    EXPECT_EQ (main->zoneDrop->highlighted, -1);
    EXPECT_EQ (main->moduleZone (MainComponent::sectionClips), 4);
    EXPECT_EQ (stored (".moduleZone23"), "4");
    EXPECT_EQ (main->getLastStatusText(), "Clips moved to middle.");

    // Dropped on the bottom-right third, then on its own zone: only a new layout.
    main->setModuleZone (MainComponent::sectionClips, 8);
    const auto own = inWindow (clips).getCentre();
    const auto passes = main->layoutPasses;
    main->setStatus ("before");
    dragTitle (MainComponent::sectionClips, own, visible.getBottomRight() - juce::Point<int> (5, 5));
    EXPECT_EQ (main->moduleZone (MainComponent::sectionClips), 8);
    EXPECT_EQ (main->getLastStatusText(), "before");
    EXPECT_GT (main->layoutPasses, passes);
}

TEST_F (ZoneModules, MenuMovesModulesAndPutsThemAllBack)
{
    make();
    modular();
    // A device's menu lists the nine zones with its own ticked; a window part's does not.
    struct Item { juce::String text; bool ticked; int id; };
    const auto items = [] (const juce::PopupMenu& menu)
    {
        std::vector<Item> list;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            list.push_back ({ it.getItem().text, it.getItem().isTicked, it.getItem().itemID });
        return list;
    };
    auto mixer = items (main->moduleMenu (MainComponent::sectionMixer));
    ASSERT_EQ (mixer.size(), 13u);
    EXPECT_EQ (mixer[0].text, "Move Mixer to");
    EXPECT_EQ (mixer[5].text, "Middle");
    EXPECT_TRUE (mixer[5].ticked);
    EXPECT_EQ (mixer[11].text, "Close device");
    EXPECT_EQ (mixer[12].text, "Put every device back in the middle");
    const auto clips = items (main->moduleMenu (MainComponent::sectionClips));
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_EQ (clips[0].text, "Hide clip list");

    main->moduleMenuChosen (MainComponent::sectionMixer, 1);
    EXPECT_EQ (main->getLastStatusText(), "Mixer moved to top left.");
    EXPECT_EQ (stored (".moduleZone13"), "0");
    EXPECT_TRUE (items (main->moduleMenu (MainComponent::sectionMixer))[1].ticked);

    // Numbers out of range change nothing.
    for (auto [section, zone] : { std::pair { 35, 0 }, { -1, 0 }, { 13, 9 }, { 13, -1 } })
        main->setModuleZone (section, zone);
    EXPECT_EQ (main->moduleZone (13), 0);
    EXPECT_EQ (main->getLastStatusText(), "Mixer moved to top left.");
    main->moduleMenuChosen (MainComponent::sectionMixer, 0); // dismissed
    EXPECT_EQ (main->moduleZone (13), 0);

    main->setModuleZone (MainComponent::sectionExport, 7);
    main->moduleMenuChosen (MainComponent::sectionClips, 100);
    EXPECT_EQ (main->getLastStatusText(), "Every device is back in the middle.");
    EXPECT_EQ (stored ("[range(35) as $i | .[\"moduleZone\\($i)\"]] | unique"), "[4]");
    for (int s = 0; s < MainComponent::numSections; ++s)
        EXPECT_EQ (main->moduleZone (s), 4) << s;

    // Hide entries: the clip list's hides it and stores the flag.
    main->moduleMenuChosen (MainComponent::sectionClips, 101);
    EXPECT_TRUE (main->clipsHidden);
    EXPECT_EQ (stored (".clipsHidden"), "true");
}

TEST_F (ZoneModules, TitleBarClicksFoldModulesAndHideTheBrowser)
{
    make();
    modular();
    auto& browser = handle (MainComponent::sectionBrowser);
    browser.setSize (400, 18);
    const juce::Point<float> middleOfTitle (100.0f, 9.0f);
    browser.mouseUp (mouseAt (browser, middleOfTitle, middleOfTitle, 2));
    EXPECT_TRUE (main->browserHidden);
    EXPECT_EQ (main->getLastStatusText(), "Browser hidden. The globe on the menu row shows it again.");

    open (MainComponent::sectionTuner);
    auto& tuner = handle (MainComponent::sectionTuner);
    tuner.setSize (400, 18);
    tuner.mouseUp (mouseAt (tuner, middleOfTitle, middleOfTitle)); // a single click on the title: nothing
    EXPECT_FALSE (tuner.folded);
    tuner.setSize (400, 18);
    tuner.mouseUp (mouseAt (tuner, middleOfTitle, middleOfTitle, 2));
    EXPECT_TRUE (tuner.folded);
    EXPECT_EQ (stored (".moduleFold1"), "true");
    tuner.setSize (400, 18);
    const juce::Point<float> arrow (390.0f, 9.0f);
    tuner.mouseUp (mouseAt (tuner, arrow, arrow));
    EXPECT_FALSE (tuner.folded);
    EXPECT_EQ (stored (".moduleFold1"), "false");

    // A title bar without a size ignores clicks.
    tuner.setSize (0, 0);
    tuner.mouseUp (mouseAt (tuner, {}, {}, 2));
    EXPECT_FALSE (tuner.folded);
}

TEST_F (ZoneModules, ModularOffAndOnKeepsZonesFoldsAndSizes)
{
    make();
    modular();
    EXPECT_EQ (main->getLastStatusText(),
               "Modular mode: drag a device by its title bar to any of nine zones. Right-click a title bar for a list.");
    EXPECT_EQ (stored (".modularMode"), "true");
    main->setModuleZone (MainComponent::sectionClips, 3);
    open (MainComponent::sectionTuner);
    main->setModuleZone (MainComponent::sectionTuner, 3);
    main->toggleModuleFold (MainComponent::sectionTuner);

    // The left edge dragged 40 px right: live, written only at mouse-up.
    auto& edge = *main->zoneEdges[0];
    ASSERT_TRUE (edge.isVisible());
    const int before = main->zoneRects[3].getWidth() + 8;
    // The bar moves under the mouse, so each event is placed from a fixed window point.
    const auto pressed = inWindow (edge).getCentre();
    const auto at = [&] (int dx) { return edge.getLocalPoint (main.get(), pressed + juce::Point<int> (dx, 0)).toFloat(); };
    edge.mouseDown (mouseAt (edge, at (0), at (0)));
    edge.mouseDrag (mouseAt (edge, at (20), at (0)));
    edge.mouseDrag (mouseAt (edge, at (40), at (0)));
    EXPECT_EQ (main->zoneSize (0), before + 40);
    EXPECT_EQ (main->zoneRects[3].getWidth() + 8, before + 40);
    EXPECT_EQ (stored (".zoneSize0"), "null");
    edge.mouseUp (mouseAt (edge, at (40), at (0)));
    EXPECT_EQ (stored (".zoneSize0"), juce::String (before + 40));

    main->setModularMode (false);
    EXPECT_EQ (main->getLastStatusText(), "Modular mode off. Every device is back in the usual column.");
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE (main->zoneEdges[k]->isVisible()) << k;
    for (int z = 0; z < MainComponent::numZones; ++z)
        EXPECT_FALSE (main->zoneViewports[z]->isVisible()) << z;
    EXPECT_NE (main->tunerPanel->getParentComponent(), main->zoneViewports[3]->getViewedComponent());

    main->setModularMode (true);
    EXPECT_EQ (main->moduleZone (MainComponent::sectionClips), 3);
    EXPECT_EQ (main->moduleZone (MainComponent::sectionTuner), 3);
    EXPECT_TRUE (main->isModuleFolded (MainComponent::sectionTuner));
    EXPECT_EQ (main->zoneSize (0), before + 40);
    EXPECT_EQ (main->zoneRects[3].getWidth() + 8, before + 40);
    // The folded Tuner shows only its title bar above the clip list.
    auto* content = main->zoneViewports[3]->getViewedComponent();
    EXPECT_EQ (handle (MainComponent::sectionTuner).getParentComponent(), content);
    EXPECT_FALSE (main->tunerPanel->isVisible());
    EXPECT_EQ (handle (MainComponent::sectionClips).getY(), 18);

    // A double-click puts the width back at once.
    edge.mouseDoubleClick (mouseAt (edge, { 2, 50 }, { 2, 50 }, 2));
    EXPECT_EQ (main->zoneSize (0), 420);
    EXPECT_EQ (stored (".zoneSize0"), "420");
}

TEST_F (ZoneModules, StoredZoneKeysAreLimited)
{
    make (R"({ "moduleZone3": "words", "moduleZone4": -5, "moduleZone5": 99, "moduleZone6": 1e300,
               "zoneSize0": 5, "zoneSize1": 1e12, "zoneSize2": "x", "zoneSize3": -7,
               "zoneWidth0": -3, "zoneWidth1": 99999999, "moduleFold2": "yes", "modularMode": 7 })");
    // Words read as 0, numbers past the range saturate, then each is limited.
    EXPECT_EQ (main->moduleZone (3), 0);
    EXPECT_EQ (main->moduleZone (6), 8);
    EXPECT_EQ (main->moduleZone (4), 0);
    EXPECT_EQ (main->moduleZone (5), 8);
    EXPECT_EQ (main->moduleZone (7), 4) << "missing";
    EXPECT_EQ (main->zoneSize (0), 120);
    EXPECT_EQ (main->zoneSize (1), 4000);
    EXPECT_EQ (main->zoneSize (2), 120);
    EXPECT_EQ (main->zoneSize (3), 120);
    EXPECT_EQ (main->zoneWidths[0], 0);
    EXPECT_EQ (main->zoneWidths[1], 8000);
    // Whatever was read, every size lays out without a negative rectangle.
    main->setModularMode (true);
    for (auto size : { juce::Point<int> (0, 0), { 1, 1 }, { 200, 50 }, { 1280, 800 } })
    {
        main->setSize (size.x, size.y);
        for (const auto& r : main->zoneRects)
            EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0) << size.toString() << " " << r.toString();
    }
}

TEST_F (ZoneModules, ZoneScrollLaysOutOnlyForTheBrowsersZone)
{
    make();
    modular();
    // Rows kept small make their zones scroll: the browser on top, the clip list below.
    main->setZoneSize (2, 120, false);
    main->setZoneSize (3, 120, false);
    main->setModuleZone (MainComponent::sectionBrowser, 1);
    main->setModuleZone (MainComponent::sectionClips, 7);
    auto& browserZone = *main->zoneViewports[1];
    auto& clipsZone = *main->zoneViewports[7];
    ASSERT_TRUE (browserZone.isVerticalScrollBarShown());
    ASSERT_TRUE (clipsZone.isVerticalScrollBarShown());
    EXPECT_EQ (main->browserSlot.getParentComponent(), browserZone.getViewedComponent());

    const auto passes = main->zoneLayoutPasses;
    clipsZone.setViewPosition (0, 40);
    EXPECT_EQ (main->zoneLayoutPasses, passes);
    browserZone.setViewPosition (0, 40);
    EXPECT_EQ (main->zoneLayoutPasses, passes + 1);
}

TEST_F (ZoneModules, CanvasThreePixelsTallerThanTheWindowShowsItsScrollBar)
{
    // The left column needs 4 + 3 x 8 + (clip list + 23) + 6; the window shows 767 px under the menu row.
    for (auto [extra, shown] : { std::pair { 3, true }, { 2, false } })
    {
        make();
        main->sectionHeights[MainComponent::sectionClips] = 767 + extra - 4 - 24 - 23 - 6;
        modular();
        main->setModuleZone (MainComponent::sectionClips, 0);
        main->resized();
        main->resized();
        EXPECT_EQ (main->zoneScrollBar.isVisible(), shown) << extra;
        if (shown)
            EXPECT_EQ (main->zoneScrollBar.getBounds(), juce::Rectangle<int> (1280 - 17, 33, 17, 764));
        main.reset();
    }
}

TEST_F (ZoneModules, LateMenuChoiceAfterTheWindowIsGoneDoesNothing)
{
    make();
    auto choose = main->moduleMenuAction (MainComponent::sectionMixer);
    main.reset();
    choose (1);
    choose (100);
    EXPECT_EQ (stored (".moduleZone13"), "null");
}

TEST_F (ZoneModules, ModularWindowPicture)
{
    make();
    modular();
    open (MainComponent::sectionBeat);
    main->setModuleZone (MainComponent::sectionBeat, 1);
    main->setModuleZone (MainComponent::sectionClips, 3);
    main->setModuleZone (MainComponent::sectionWave, 5);
    main->setModuleZone (MainComponent::sectionExport, 7);
    main->resized();
    const auto image = snapshot (*main);
    if (auto* folder = std::getenv ("ORVEX_SNAPSHOT_DIR"))
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("modular-window.png"));
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Title bars (0xff26282c) and edge bars (black) where the layout put them.
    std::vector<juce::Point<int>> points;
    for (int s : { (int) MainComponent::sectionBeat, (int) MainComponent::sectionClips, (int) MainComponent::sectionWave,
                   (int) MainComponent::sectionExport })
    {
        const auto bar = inWindow (handle (s));
        ASSERT_FALSE (bar.isEmpty()) << s;
        points.push_back (bar.getTopLeft() + juce::Point<int> (40, 1));
    }
    for (int k = 0; k < 4; ++k)
    {
        ASSERT_TRUE (main->zoneEdges[k]->isVisible()) << k;
        points.push_back (main->edgeRects[k].getTopLeft() + juce::Point<int> (1, 1));
    }
    const auto pixels = pixelsAt (image, points);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (pixels[i], 0xff26282cu) << i << " " << hex (pixels[i]);
    for (size_t i = 4; i < 8; ++i)
        EXPECT_EQ (pixels[i], 0xff000000u) << i << " " << hex (pixels[i]);
}

TEST_F (ZoneModules, TitleBarAndDropMapPaint)
{
    make();
    auto& tuner = handle (MainComponent::sectionTuner);
    tuner.setSize (200, 18);
    auto image = snapshot (tuner);
    // Face, a grip dot (middle = 8, first row at 3), and the last row left unpainted.
    const auto face = pixelsAt (image, { { 100, 2 }, { 8, 3 }, { 13, 12 }, { 100, 17 } });
    EXPECT_EQ (face[0], 0xff26282cu) << hex (face[0]);
    EXPECT_EQ (face[1], 0xff9197a1u) << hex (face[1]);
    EXPECT_EQ (face[2], 0xff9197a1u) << hex (face[2]);
    EXPECT_EQ (face[3] >> 24, 0u) << hex (face[3]);

    auto& drop = *main->zoneDrop;
    drop.setBounds (0, 0, 300, 300);
    drop.highlighted = 4;
    image = snapshot (drop);
    // Outside the cells: the dim cover; inside the lit cell's corner: brighter than another cell's.
    const auto map = pixelsAt (image, { { 2, 2 }, { 112, 112 }, { 12, 112 } });
    EXPECT_EQ (map[0], 0x8c000000u) << hex (map[0]);
    EXPECT_GT (map[1] & 0xff, map[2] & 0xff) << hex (map[1]) << " " << hex (map[2]);
}
