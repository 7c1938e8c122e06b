// The arranger's panel on a real main component: timeline length by meter,
// clip drops, the loop ruler, region clicks, drags and deletes, and the
// picture (PNG read back by ImageMagick).

#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "support/TestLimit.h"
#include "support/UiTestSupport.h"
#include "transport/ArrangeView.h"
#include "transport/ArrangeViewMain.h"
#include "ui/SharedWidgets.h"

#include <gtest/gtest.h>
#include <regex>

using TestTools::run;

namespace
{
    // The tests call the view's mouse and drop handlers directly with made-up events, mostly
    // without a window. Results are read in two places: the model in main, and session.json for
    // what was really stored.
    struct ArrangeViewTest : ArrangeViewMain
    {
        // A clip of the given seconds at 48 kHz (none when seconds is 0).
        void addClip (const juce::String& id, const juce::String& name, double seconds)
        {
            Clip c;
            c.id = id;
            c.name = name;
            c.sampleRate = 48000.0;
            c.channels = 1;
            c.cropEnd = -1;
            // With seconds at 0 the audio pointer stays null, which is the clip without sound that
            // a drop refuses. Otherwise 0.5 s gives 24000 samples.
            if (seconds > 0.0)
                c.audio = std::make_shared<juce::AudioBuffer<float>> (1, (int) (seconds * 48000.0));
            main->clips.push_back (c);
        }

        // Gives the middle of a lane at a beat: there are eight lanes, so a sixteenth of their
        // height is half a lane. The geometry is read anew on each call, so the point follows a
        // changed layout.
        juce::Point<float> at (double beat, int lane) const
        {
            const auto g = view->geometry();
            return { g.xOfBeat (beat), g.laneTop (lane) + g.lanesH / 16.0f };
        }

        // The position is rounded to whole pixels, as a drop carries an integer point. At 612
        // pixels for 128 beats a beat is about 4.8 pixels, so rounding moves a drop by about a
        // tenth of a beat at the most.
        void drop (const juce::String& description, juce::Point<float> p)
        {
            view->itemDropped ({ juce::var (description), nullptr, p.roundToInt() });
        }

        void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
        {
            view->mouseDown (UiTest::mouseAt (*view, p, p, 1, mods));
        }

        // The event carries the pointer's present place first and the place of the press second,
        // so from must be the point given to press.
        void dragTo (juce::Point<float> from, juce::Point<float> to) { view->mouseDrag (UiTest::mouseAt (*view, to, from)); }
        void release (juce::Point<float> from, juce::Point<float> to) { view->mouseUp (UiTest::mouseAt (*view, to, from)); }

        // Reads the session file from disk through the jq program, so it shows what has been saved
        // and not what the model holds in memory. The arrangement is stored as text inside that
        // JSON, which is why filters on it go through fromjson.
        juce::String jq (const juce::String& filter)
        {
            return run ({ "jq", "-r", filter, (data / "session.json").getFullPathName() }).trim();
        }
    };
}

TEST_F (ArrangeViewTest, TimelineIs32BarsOfTheMeter)
{
    struct Case { int beats, unit; double perBar, total; };
    // A bar is beats * 4 / unit quarter notes: 7/8 gives 3.5 and 32 bars of that 112, 12/2 gives
    // 24 and 768. A meter of 0/0 is treated as 4/4, which also avoids a division by zero.
    for (auto c : { Case { 4, 4, 4.0, 128.0 }, Case { 7, 8, 3.5, 112.0 }, Case { 12, 2, 24.0, 768.0 }, Case { 0, 0, 4.0, 128.0 } })
    {
        main->meter.beats = c.beats;
        main->meter.unit = c.unit;
        const auto g = view->geometry();
        EXPECT_DOUBLE_EQ (g.barBeats, c.perBar) << c.beats << "/" << c.unit;
        EXPECT_DOUBLE_EQ (g.totalBeats, c.total) << c.beats << "/" << c.unit;
        EXPECT_EQ (g.bars, 32);
    }
}

TEST_F (ArrangeViewTest, DropsMakeRegionsUntilTheLaneIsFull)
{
    addClip ("kick", "Kick", 1.0);
    addClip ("empty", "Empty", 0.0);
    EXPECT_TRUE (view->isInterestedInDragSource ({ juce::var ("clip:kick"), nullptr, {} }));
    EXPECT_FALSE (view->isInterestedInDragSource ({ juce::var ("pad:3"), nullptr, {} }));

    // Refused: no "clip:" (silently), an unknown id, a clip without audio.
    struct Refusal { const char* description; const char* status; };
    // The status "-" is a marker: still finding it after the drop shows that the refusal was
    // silent. It is set again for each case, so a message from the case before cannot count.
    for (auto r : { Refusal { "kick", "-" }, Refusal { "clip:nope", "That sample is no longer in the list." },
                    Refusal { "clip:empty", "That sample has no sound yet." } })
    {
        main->setStatus ("-");
        drop (r.description, at (8, 1));
        EXPECT_EQ (main->getLastStatusText(), r.status) << r.description;
    }
    EXPECT_TRUE (main->arrangeRegions.empty());

    // Above the lanes (on the ruler) is lane 0; 63.5 beats snaps to 64.
    const auto g = view->geometry();
    // Beat 63.5 lies near x 683.6, which rounds to 684, or beat 63.58, and that snaps up to 64.
    drop ("clip:kick", { g.xOfBeat (63.5), g.rulerY + 2.0f });
    ASSERT_EQ (main->arrangeRegions.size(), 1u);
    EXPECT_EQ (main->arrangeRegions[0].track, 0);
    EXPECT_DOUBLE_EQ (main->arrangeRegions[0].beat, 64.0);

    // Forty pixels left of the lanes would be about beat -8.4, so the start is held at 0 while the
    // height still picks lane 1.
    drop ("clip:kick", { g.laneX - 40.0f, at (0, 1).y });
    ASSERT_EQ (main->arrangeRegions.size(), 2u);
    // This refers into the vector, so it is good only until the regions pushed further down may
    // move the elements; its last use comes before them.
    const auto& second = main->arrangeRegions[1];
    EXPECT_EQ (second.track, 1);
    EXPECT_DOUBLE_EQ (second.beat, 0.0);
    EXPECT_EQ (second.clip, "kick");
    EXPECT_EQ (second.name, "Kick");
    EXPECT_TRUE (std::regex_match (second.id.toStdString(), std::regex ("^arr-[0-9a-f]{32}$"))) << second.id;
    EXPECT_NE (second.id, main->arrangeRegions[0].id);
    EXPECT_EQ (view->selectedRegionId, second.id);
    // Lanes count from 0 in the model but from 1 in the message, so lane 1 reads as track 2.
    EXPECT_EQ (main->getLastStatusText(), "Track 2: Kick.");
    EXPECT_EQ (jq (".arrange | fromjson | .regions | length"), "2");

    // These go straight into the model, bypassing the drop, to fill lane 5 with its limit of
    // sixteen.
    for (int i = 0; i < 16; ++i)
        main->arrangeRegions.push_back ({ "full" + juce::String (i), "kick", "Kick", 5, (double) i });
    const auto before = main->arrangeRegions.size();
    drop ("clip:kick", at (100, 5));
    EXPECT_EQ (main->arrangeRegions.size(), before);
    EXPECT_EQ (main->getLastStatusText(), "That track is full.");
}

TEST_F (ArrangeViewTest, RulerPressAndDragSetTheLoop)
{
    // The loop flag lives in the model, the session file and the button. It is off in all three
    // first, so the press has to switch it on. Without a notification the button's own handler
    // stays out of the setup.
    main->arrangeLoopOn = false;
    SettingsStore::setSessionBool ("arrangeLoop", false);
    view->loopButton.setToggleState (false, juce::dontSendNotification);
    const auto g = view->geometry();
    const auto onRuler = [&g] (double beat) { return juce::Point<float> (g.xOfBeat (beat), g.rulerY + 7.0f); };

    press (onRuler (10));
    // A press without a drag gives a range of four beats from the pressed one.
    EXPECT_DOUBLE_EQ (main->arrangeLoopFrom, 10.0);
    EXPECT_DOUBLE_EQ (main->arrangeLoopTo, 14.0);
    EXPECT_TRUE (main->arrangeLoopOn);
    EXPECT_TRUE (view->loopButton.getToggleState());
    EXPECT_TRUE (view->draggingLoop);

    // Beat 10.2 still snaps to the pressed beat, so the range of the press stays instead of
    // shrinking to nothing.
    dragTo (onRuler (10), onRuler (10.2));
    EXPECT_DOUBLE_EQ (main->arrangeLoopFrom, 10.0);
    EXPECT_DOUBLE_EQ (main->arrangeLoopTo, 14.0);
    // Dragging left of the press puts the ends in order: the pointer's beat 3 becomes the start
    // and the pressed beat 10 the end.
    dragTo (onRuler (10), onRuler (3));
    EXPECT_DOUBLE_EQ (main->arrangeLoopFrom, 3.0);
    EXPECT_DOUBLE_EQ (main->arrangeLoopTo, 10.0);
    EXPECT_EQ (jq (".arrangeLoop"), "false");   // nothing stored during the drag

    // The release is what writes the loop and its range to the session; until then the file keeps
    // the old values.
    release (onRuler (10), onRuler (3));
    EXPECT_FALSE (view->draggingLoop);
    EXPECT_EQ (jq (".arrangeLoop"), "true");
    EXPECT_EQ (jq (".arrange | fromjson | [.loopFrom, .loopTo] | map(tostring) | join(\",\")"), "3,10");
}

TEST_F (ArrangeViewTest, ClicksSelectSnapMoveAndDelete)
{
    addClip ("c", "Clip", 0.5);   // one beat at 120 BPM
    // A reference to the vector itself, not to an element, so it stays good while regions are
    // deleted below.
    auto& regions = main->arrangeRegions;
    // "b" and "over" cover exactly the same beats on lane 2, so which one is picked depends on
    // list order alone.
    regions = { { "a", "c", "A", 0, 7.4 }, { "b", "c", "B", 2, 20.0 }, { "over", "c", "Over", 2, 20.0 },
                { "gone", "missing", "Gone", 3, 30.0 } };

    // A plain click snaps a fractional region to its whole beat.
    press (at (7.6, 0));
    EXPECT_EQ (view->selectedRegionId, "a");
    release (at (7.6, 0), at (7.6, 0));
    EXPECT_DOUBLE_EQ (regions[0].beat, 7.0);
    EXPECT_EQ (jq (".arrange | fromjson | .regions[0].beat"), "7");

    // The later of two overlapping regions is the one picked.
    press (at (20.5, 2));
    EXPECT_EQ (view->selectedRegionId, "over");
    release (at (20.5, 2), at (20.5, 2));

    // A region whose clip is gone is half a second long and can be moved.
    press (at (30.2, 3));
    ASSERT_EQ (view->selectedRegionId, "gone");
    // The press was 0.2 beats into the region and that offset is kept: 40.4 - 0.2 = 40.2. The
    // region follows the pointer unsnapped during the drag, and the release rounds it to 40.
    dragTo (at (30.2, 3), at (40.4, 6));
    EXPECT_EQ (regions[3].track, 6);
    EXPECT_NEAR (regions[3].beat, 40.2, 0.05);
    release (at (30.2, 3), at (40.4, 6));
    EXPECT_DOUBLE_EQ (regions[3].beat, 40.0);
    // regionAt gives the index in the list. Half a second is one beat at 120 BPM, so the region
    // covers 40 to 41 and 40.5 hits it.
    EXPECT_EQ (view->regionAt (at (40.5, 6).x, at (40.5, 6).y), 3);

    // Right click and control-click delete at once; a right click on empty space clears the selection.
    press (at (20.5, 2), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // The delete takes the topmost region, "over", and leaves "b" beneath it for the control-click
    // that follows.
    ASSERT_EQ (regions.size(), 3u);
    EXPECT_EQ (regions[1].id, "b");
    EXPECT_TRUE (view->selectedRegionId.isEmpty());
    press (at (20.5, 2), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ (regions.size(), 2u);
    EXPECT_EQ (jq (".arrange | fromjson | [.regions[].id] | join(\",\")"), "a,gone");
    // Selects "a" first, so that the right click on empty space has a selection to clear.
    press (at (7.2, 0));
    press (at (100, 7), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (view->selectedRegionId.isEmpty());
    EXPECT_EQ (regions.size(), 2u);
}

TEST_F (ArrangeViewTest, ARegionIsHeldOffALaneWithSixteenOthers)
{
    addClip ("c", "Clip", 0.5);
    auto& regions = main->arrangeRegions;
    regions.push_back ({ "mover", "c", "Mover", 0, 0.0 });
    // Lane 4 is filled from beat 60 to 75, far from beat 10, so what holds the region off is the
    // number of regions and not an overlap.
    for (int i = 0; i < 16; ++i)
        regions.push_back ({ "r" + juce::String (i), "c", "R", 4, 60.0 + i });

    press (at (0.3, 0));
    dragTo (at (0.3, 0), at (10.3, 4));
    EXPECT_EQ (regions[0].track, 0);          // held on its lane
    EXPECT_NEAR (regions[0].beat, 10.0, 0.05); // but moved along it
    release (at (0.3, 0), at (10.3, 4));
    EXPECT_EQ (main->getLastStatusText(), "That track is full.");
    // The stored count shows that the release did not slip a seventeenth region into the lane.
    EXPECT_EQ (jq (".arrange | fromjson | [.regions[] | select(.track == 4)] | length"), "16");

    // A lane with room takes it, without the message.
    main->setStatus ("-");
    // The refused drag left the region at beat 10 on lane 0, so this press takes hold of it there.
    press (at (10.3, 0));
    dragTo (at (10.3, 0), at (10.3, 5));
    release (at (10.3, 0), at (10.3, 5));
    EXPECT_EQ (regions[0].track, 5);
    EXPECT_NE (main->getLastStatusText(), "That track is full.");
}

TEST_F (ArrangeViewTest, PictureAt1000By300)
{
    addClip ("c", "Kick", 2.0);   // four beats at 120 BPM
    main->arrangeRegions = { { "a", "c", "Kick", 0, 0.0 } };
    main->arrangeLoopFrom = 10.0;
    main->arrangeLoopTo = 14.0;
    // The position lies past the 128 beats shown, so the playhead is drawn wrapped round, at 130 -
    // 128 = 2.
    main->engine.setArrangePosition (130.0);
    main->engine.setArrangePlaying (true);

    // Buttons.
    EXPECT_EQ (view->playButton.getBounds(), juce::Rectangle<int> (8, 4, 58, 24));
    // The buttons stand 6 pixels apart: 8 + 58 + 6 = 72, 72 + 52 + 6 = 130 and 130 + 52 + 6 = 188.
    EXPECT_EQ (view->stopButton.getBounds(), juce::Rectangle<int> (72, 4, 52, 24));
    EXPECT_EQ (view->loopButton.getBounds(), juce::Rectangle<int> (130, 4, 52, 24));
    EXPECT_EQ (view->recButton.getBounds(), juce::Rectangle<int> (188, 4, 42, 24));
    EXPECT_EQ (view->armButtons[0].getBounds(), juce::Rectangle<int> (24, 51, 22, 28));
    // The fourth button of a row starts at 24 + 3 * (22 + 2) = 96, and rows follow each other
    // every 30 pixels.
    EXPECT_EQ (view->monoButtons[7].getBounds(), juce::Rectangle<int> (96, 51 + 7 * 30, 22, 28));
    EXPECT_EQ (view->toolButtons[0][0].getBounds(), juce::Rectangle<int> (124, 51, 34, 28));
    // The sum is 374, which leaves 6 pixels before the lanes start at 380.
    EXPECT_EQ (view->toolButtons[0][6].getRight(), 8 + 16 + 4 * 22 + 3 * 2 + 6 + 7 * 34 + 6 * 2);

    const auto g = view->geometry();
    // The lanes end at 380 + 612 = 992, 8 pixels from the right edge, and the ruler's bottom at 36
    // + 14 = 50 is the top of the lanes.
    EXPECT_EQ (juce::Rectangle<float> (g.laneX, g.rulerY, g.laneW, g.rulerH), juce::Rectangle<float> (380, 36, 612, 14));
    EXPECT_FLOAT_EQ (g.lanesY, 50.0f);

    const auto shot = UiTest::snapshot (*view);
    // Beat 2 is at 380 + 2 * 612 / 128 = 389.56, cut to 389; one more gives column 390 for the
    // sample.
    const int playheadX = (int) g.xOfBeat (2.0) + 1;   // beat 2 of 128
    // Each point is chosen to lie inside one item: x 440 is about beat 12.5, within the loop
    // range, and x 383 about beat 0.6, within the region.
    const auto px = UiTest::pixelsAt (shot, { { 700, 43 },    // ruler
                                              { 440, 43 },    // loop range 10..14
                                              { 700, 60 },    // lane 1
                                              { 700, 95 },    // lane 2
                                              { 383, 58 },    // region
                                              { playheadX, 150 },
                                              { 700, 120 } }); // no playhead elsewhere
    EXPECT_EQ (UiTest::hex (px[0]), "ff16181a");
    EXPECT_EQ (UiTest::hex (px[1]), "ff3a4048");
    EXPECT_EQ (UiTest::hex (px[2]), "ff101214");
    EXPECT_EQ (UiTest::hex (px[3]), "ff000000");
    EXPECT_EQ (UiTest::hex (px[4]), "ffe7e9ea");
    EXPECT_EQ (UiTest::hex (px[5]), "ffa8b0b8");
    EXPECT_EQ (UiTest::hex (px[6]), "ff101214");

    // 33 bar lines across lane 5's row.
    std::vector<juce::Point<int>> row;
    // The scan starts left of the lanes and runs to the panel's right edge, so both outer lines
    // are caught: 32 bars have 33 edges.
    for (int x = 370; x < 1000; ++x)
        row.push_back ({ x, 200 });
    int barLines = 0;
    for (auto p : UiTest::pixelsAt (shot, row))
        barLines += p == 0xff6e7681 ? 1 : 0;
    EXPECT_EQ (barLines, 33);

    // With a tool shown the top bar is 140 high.
    main->selectArrangeTool (2, 3);
    EXPECT_FLOAT_EQ (view->geometry().topBar, 140.0f);
    EXPECT_FLOAT_EQ (view->geometry().rulerY, 144.0f);
    // The lane buttons move with the top bar: its 140 pixels, then 14 and 5 more, where the first
    // layout had them at 51.
    EXPECT_EQ (view->armButtons[0].getY(), 140 + 14 + 5);
    const auto withTool = UiTest::snapshot (*view);
    EXPECT_EQ (UiTest::hex (UiTest::pixelAt (withTool, 700, 150)), "ff16181a");
    // Height 45 was on the ruler in the first picture and now falls inside the taller top bar.
    EXPECT_EQ (UiTest::hex (UiTest::pixelAt (withTool, 700, 45)), "ff000000");
}

TEST_F (ArrangeViewTest, IdleTickRepaintsNothing)
{
    // Every repaint of the panel or of a child reaches its cached image.
    struct CountingImage : juce::CachedComponentImage
    {
        int invalidations = 0;
        void paint (juce::Graphics&) override {}
        // Returning true lets the repaint carry on as usual after it has been counted.
        bool invalidateAll() override { ++invalidations; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++invalidations; return true; }
        void releaseResources() override {}
    };
    auto* counter = new CountingImage();
    // The view takes ownership of the counter here, so the test must not delete it.
    view->setCachedComponentImage (counter);
    // A hidden component ignores repaints, so without this the count would stay at 0 whatever the
    // tick did.
    view->setVisible (true);
    main->selectArrangeTool (0, 0);
    // The first tick may still show the changes made just above; the count starts after it.
    view->timerCallback();

    counter->invalidations = 0;
    for (int i = 0; i < 5; ++i)
        view->timerCallback();
    EXPECT_EQ (counter->invalidations, 0);

    // A tick after a real change has to repaint, which also proves that the counter sees repaints
    // at all.
    main->engine.setArrangePlaying (true);
    view->timerCallback();
    EXPECT_GT (counter->invalidations, 0);
    main->engine.stopArrangement();
    // This deletes the counter, so the pointer must not be used after it.
    view->setCachedComponentImage (nullptr);
}

TEST_F (ArrangeViewTest, TheArrangeButtonShowsItsSection)
{
    main->setSize (1600, 1000);
    main->resized();
    EXPECT_FALSE (view->isVisible());
    // Calling onClick runs the handler without the click that would flip a toggle, so the button's
    // state checked below is set by the handler itself.
    main->arrangeButton.onClick();
    EXPECT_TRUE (main->arrangeSectionShown);
    EXPECT_TRUE (main->arrangeButton.getToggleState());
    EXPECT_TRUE (view->isVisible());
    EXPECT_EQ (view->getHeight(), 340);
    // 388 is the 380 pixels left of the lanes plus the margin of 8, so a greater width leaves room
    // for the timeline.
    EXPECT_GT (view->getWidth(), 388);
    main->arrangeButton.onClick();
    EXPECT_FALSE (view->isVisible());
    EXPECT_FALSE (main->arrangeButton.getToggleState());
}

TEST_F (ArrangeViewTest, ButtonsDriveTheModelAndTheTickShowsIt)
{
    // The loop's handler goes by the button's toggle state, which a direct onClick does not
    // change, so it is set by hand first.
    view->loopButton.setToggleState (false, juce::dontSendNotification);
    view->loopButton.onClick();
    EXPECT_FALSE (main->arrangeLoopOn);
    EXPECT_EQ (jq (".arrangeLoop"), "false");

    view->monoButtons[2].onClick();
    EXPECT_TRUE (main->arrangeMono[2]);
    view->muteButtons[5].onClick();
    EXPECT_TRUE (main->arrangeMute[5]);
    // The second index picks the tool, here 3 for the compressor. One click switches it on and
    // also selects its track and tool.
    view->toolButtons[4][3].onClick();
    EXPECT_TRUE (main->arrangeTools[4].compOn);
    EXPECT_EQ (main->arrangeSelectedTrack, 4);
    EXPECT_EQ (main->arrangeSelectedTool, 3);
    view->playButton.onClick();
    EXPECT_TRUE (main->engine.isArrangePlaying());

    // The model is changed behind the view's back, so the button can learn of it only through the
    // tick.
    main->arrangeLoopOn = true;
    view->timerCallback();
    EXPECT_TRUE (view->loopButton.getToggleState());
    EXPECT_TRUE (view->monoButtons[2].getToggleState());
    // The mono button names the channel count: "1" with mono on, "2" with it off.
    EXPECT_EQ (view->monoButtons[2].getButtonText(), "1");
    EXPECT_EQ (view->monoButtons[3].getButtonText(), "2");
    EXPECT_TRUE (view->muteButtons[5].getToggleState());
    EXPECT_TRUE (view->toolButtons[4][3].getToggleState());
    EXPECT_FALSE (view->toolButtons[4][2].getToggleState());
    EXPECT_TRUE (view->playButton.getToggleState());

    view->stopButton.onClick();
    // Stopping changes the engine; the play button follows at the next tick.
    view->timerCallback();
    EXPECT_FALSE (view->playButton.getToggleState());
}

// In the window, as the pointer gives it: a right-click on a region deletes
// it and opens no menu; the window's menu belongs to the arranger's empty
// space.
TEST_F (ArrangeViewTest, ARightClickOnARegionDeletesItAndOpensNoMenu)
{
    addClip ("c", "Clip", 2.0);
    main->arrangeRegions = { { "a", "c", "A", 1, 4.0 } };
    // The X server's own pointer waits in a corner no window of the test
    // covers, so only the events sent here reach the window.
    juce::Desktop::setMousePosition ({ 0, 0 });
    // The window gets real bounds and a peer, because this test sends its events through the peer
    // and not to the view's handlers.
    main->setBounds (200, 100, 1600, 1000);
    main->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    main->setVisible (true);
    main->arrangeButton.onClick();
    ASSERT_TRUE (view->isShowing());
    auto* peer = main->getPeer();
    ASSERT_NE (peer, nullptr);

    // Each event adds 20 ms to this time, so the stamps run forward across both clicks.
    auto time = juce::Time::currentTimeMillis();
    // Windows on the desktop: a menu that opens is one more.
    const auto windows = [] { return juce::Desktop::getInstance().getNumComponents(); };
    // A right click, then the messages it posted run until `done` holds.
    const auto rightClick = [&] (juce::Point<float> inView, const std::function<bool()>& done)
    {
        // The peer expects positions within the window, while at() gives them within the view.
        const auto at = main->getLocalPoint (view, inView);
        EXPECT_EQ (main->getComponentAt (at.roundToInt()), view) << "the arranger is under the pointer";
        // A full click as the pointer makes it: a move with no button, the right button down, then
        // released.
        for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, time += 20);
        // Messages run for at least 20 ms even if done already holds, which gives an unwanted menu
        // the chance to open and be noticed. The loop after it waits no longer than the test's
        // remaining time.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        while (! done() && testlimit::remainingMs() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    };

    gridRightClickMillis = 0;
    const int before = windows();
    rightClick (at (60.0, 5), [&] { return windows() > before; });
    // dismissAllActiveMenus tells whether a menu was open, so it serves as the check and also
    // clears the screen for the second click.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "empty space opens the window's menu";
    EXPECT_EQ (main->arrangeRegions.size(), 1u);

    // The clip of 2 s is four beats long and covers 4 to 8, so beat 4.5 on lane 1 hits the region.
    rightClick (at (4.5, 1), [&] { return main->arrangeRegions.empty(); });
    EXPECT_TRUE (main->arrangeRegions.empty());
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu beside the delete";
    EXPECT_EQ (jq (".arrange | fromjson | .regions | length"), "0");
    // The window is taken off the desktop while main still exists, before the fixture destroys it.
    main->removeFromDesktop();
}
