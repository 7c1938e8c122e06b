/*
 * Checks the main window's small controls one by one: volume dials, tap and icon buttons, and the
 * page volume readout inside a real MainComponent. Hand-made mouse events go straight to the
 * handlers, so each test must keep the order press, drag, release itself. Callbacks are logged as
 * text to check their order and number at once, and drawing is checked by reading single pixels of
 * a snapshot. Only the readout test depends on real time and runs the message loop.
 */
#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "support/UiTestSupport.h"
#include "ui/MainWidgets.h"
#include "ui/SharedWidgets.h"

#include <cmath>

using namespace UiTest;

namespace
{
    struct MainWidgets : Themed {};

    // Takes over the dial's three callbacks and keeps them as a list of words, so one string shows
    // what fired, how often and in which order. The lambdas point at this object, so the dial must
    // not report anything after the log is gone.
    struct DialLog
    {
        explicit DialLog (VolumeDial& dial)
        {
            // Reads the value back from the dial during the callback, so the log also proves that
            // it was stored before it was reported.
            dial.onChange = [this, &dial] { events.add ("change " + juce::String (dial.getValue(), 4)); };
            dial.onDragEnd = [this] { events.add ("end"); };
            dial.onMuteClick = [this] { events.add ("mute"); };
        }
        juce::String text() const { return events.joinIntoString (","); }
        juce::StringArray events;
    };

    // Keeps the message loop running for the given time, since timers and delayed calls only fire
    // while it runs. It works in slices of 10 ms, so it can end slightly late.
    void runFor (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

TEST_F (MainWidgets, VolumeDialDragHasATwoPixelDeadZone)
{
    VolumeDial dial ("Out");
    dial.setShowsIcon (true, true);
    dial.setSize (200, 20);
    dial.setValue (0.5, false);
    // Speaker 20 px + 4, name 36 px, 2 px each side: a bar 136 px wide from x = 26.
    EXPECT_EQ (dial.barArea(), juce::Rectangle<float> (26, 0, 136, 20));
    DialLog log (dial);

    // The first point is where the pointer is now, the second where it was pressed; the dead zone
    // is measured between the two.
    dial.mouseDown (mouseAt (dial, { 100, 10 }, { 100, 10 }));
    dial.mouseDrag (mouseAt (dial, { 101, 10 }, { 100, 10 }));
    EXPECT_FALSE (dial.isDragged());
    EXPECT_EQ (dial.getValue(), 0.5);
    dial.mouseDrag (mouseAt (dial, { 102, 10 }, { 100, 10 }));
    EXPECT_TRUE (dial.isDragged());
    // Once the drag starts, the whole distance from the press counts, not just the part beyond the
    // dead zone: 2 of 136 px gives 0.5147.
    EXPECT_NEAR (dial.getValue(), 0.5 + 2.0 / 136.0, 1e-9);
    dial.mouseDrag (mouseAt (dial, { 101, 10 }, { 100, 10 })); // back inside the dead zone: still a drag
    EXPECT_NEAR (dial.getValue(), 0.5 + 1.0 / 136.0, 1e-9);
    // 800 px to the right is far more than the bar's width, so the value stops at 1.
    dial.mouseDrag (mouseAt (dial, { 900, 10 }, { 100, 10 }));
    EXPECT_EQ (dial.getValue(), 1.0);
    dial.mouseUp (mouseAt (dial, { 900, 10 }, { 100, 10 }));
    EXPECT_FALSE (dial.isDragged());
    // Three changes for four drag events: the first, 1 px from the press, reported nothing.
    EXPECT_EQ (log.text(), "change 0.5147,change 0.5074,change 1.0000,end");

    // A click without a drag changes nothing and reports nothing.
    log.events.clear();
    // x = 30 is near the bar's left end at 26, so a dial that jumped to the pointer would drop to
    // about 0.03.
    dial.mouseDown (mouseAt (dial, { 30, 10 }, { 30, 10 }));
    dial.mouseUp (mouseAt (dial, { 30, 10 }, { 30, 10 }));
    EXPECT_EQ (dial.getValue(), 1.0);
    EXPECT_EQ (log.text(), "");
}

TEST_F (MainWidgets, VolumeDialValuesFromCodeAndMidi)
{
    VolumeDial dial ("In");
    dial.setShowsIcon (true, true);
    dial.setValue (0.0, false);
    DialLog log (dial);

    // The second argument asks for the report. setNormalisedValue has no such argument and reports
    // by itself, hence two entries in the log.
    dial.setValue (0.0004, true); // below the step: not stored, still reported
    EXPECT_EQ (dial.getValue(), 0.0);
    dial.setNormalisedValue (0.0004f);
    EXPECT_EQ (dial.getValue(), 0.0);
    EXPECT_EQ (log.text(), "change 0.0000,change 0.0000");

    log.events.clear();
    // NaN and both infinities are refused by either setter: the old value stays and nothing is
    // reported.
    for (double bad : { std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        dial.setValue (bad, true);
        dial.setNormalisedValue ((float) bad);
    }
    EXPECT_EQ (dial.getValue(), 0.0);
    EXPECT_EQ (log.text(), "");

    // A finite value out of range is limited instead of refused, so 7 becomes 1.
    dial.setValue (7.0, false);
    EXPECT_EQ (dial.getValue(), 1.0);
    // Starting a gesture logs nothing; ending it reports "end", just as releasing a drag does.
    dial.beginGesture();
    dial.setNormalisedValue (0.25f);
    dial.endGesture();
    EXPECT_EQ (log.text(), "change 0.2500,end");
}

TEST_F (MainWidgets, SpeakerIconFollowsTheLevel)
{
    VolumeDial dial ("Out");
    dial.setShowsIcon (true, true);
    struct Case { double value; bool muted; const char* icon; };
    // The icon changes between 0.33 and 0.34 and between 0.66 and 0.67. Muting wins over the
    // level, as the last case shows.
    const Case cases[] = {
        { 0.0, false, "volume-mute.svg" },     { 0.001, false, "volume-mute.svg" }, { 0.33, false, "volume-very-low.svg" },
        { 0.34, false, "volume-low.svg" },     { 0.66, false, "volume-low.svg" },   { 0.67, false, "volume-max.svg" },
        { 0.67, true, "volume-mute.svg" },
    };
    for (const auto& c : cases)
    {
        dial.setMuted (c.muted);
        dial.setValue (c.value, false);
        EXPECT_EQ (dial.getSpeakerIconName(), c.icon) << c.value;
    }
    EXPECT_TRUE (dial.getSpeakerButton().isVisible());
    EXPECT_EQ (dial.getSpeakerButton().getName(), "Volume");
    EXPECT_EQ (dial.getSpeakerButton().getTooltip(), "Click to mute.");

    // The speaker's click is the owner's mute.
    DialLog log (dial);
    // The click is only passed on through onMuteClick; whoever owns the dial has to do the muting.
    dial.getSpeakerButton().onClick();
    EXPECT_EQ (log.text(), "mute");

    // Without a speaker the dial shows no speaker and keeps no icon.
    VolumeDial page ({});
    // The second argument decides about the speaker button; with false there is also no icon name
    // to report.
    page.setShowsIcon (true, false);
    EXPECT_FALSE (page.getSpeakerButton().isVisible());
    EXPECT_EQ (page.getSpeakerIconName(), "");
}

TEST_F (MainWidgets, InlineIconDialLayoutAndIcon)
{
    VolumeDial dial ({});
    dial.setBarLayout (juce::Colour (0xff9197a1));
    EXPECT_FALSE (dial.getSpeakerButton().isVisible());
    struct Case { int w, h; float box; };
    // The icon box follows the height but stays between 16 and 22 px: 14 gives 16, 20 gives 20 and
    // 40 gives 22.
    for (const auto& c : { Case { 200, 14, 16 }, Case { 200, 20, 20 }, Case { 200, 40, 22 }, Case { 10, 40, 22 } })
    {
        dial.setSize (c.w, c.h);
        EXPECT_EQ (dial.iconBox().getWidth(), c.box) << c.h;
        const auto bar = dial.barArea();
        // At 10 px wide the icon and the 48 px at the right do not fit, and the bar must shrink to
        // nothing instead of getting a negative width.
        EXPECT_GE (bar.getWidth(), 0.0f);
        if (c.w == 200)
            EXPECT_EQ (bar.getRight(), 152.0f) << c.h; // 48 px before the right edge
    }

    // The muted flag plays no part in the inline icon.
    dial.setSize (200, 20);
    dial.setValue (0.5, false);
    dial.setMuted (true);
    // Painted first, so that the key is read from a dial that has drawn its icon for the new
    // state.
    snapshot (dial);
    EXPECT_TRUE (dial.getInlineIconKey().startsWith ("volume-low.svg")) << dial.getInlineIconKey();
    dial.setValue (0.0, false);
    snapshot (dial);
    EXPECT_TRUE (dial.getInlineIconKey().startsWith ("volume-mute.svg"));

    // A press on the icon mutes and never drags.
    DialLog log (dial);
    dial.setValue (0.5, false);
    // x = 10 lies inside the 20 px icon box. The 140 px drag that follows is far beyond the dead
    // zone, yet neither "change" nor "end" is logged.
    dial.mouseDown (mouseAt (dial, { 10, 10 }, { 10, 10 }));
    dial.mouseDrag (mouseAt (dial, { 150, 10 }, { 10, 10 }));
    dial.mouseUp (mouseAt (dial, { 150, 10 }, { 10, 10 }));
    EXPECT_EQ (dial.getValue(), 0.5);
    EXPECT_EQ (log.text(), "mute");
}

TEST_F (MainWidgets, FullSpeakerBarHandleSitsThreePixelsInside)
{
    VolumeDial dial ({});
    dial.setShowsIcon (true, false);
    dial.setSize (100, 20);
    dial.setValue (1.0, false);
    // Bar from x = 2, 96 wide: the handle covers 95..97, rows 4..15; the track rows 8..11.
    const auto px = pixelsAt (snapshot (dial), { { 95, 4 }, { 97, 15 }, { 94, 4 }, { 98, 9 }, { 50, 9 }, { 50, 7 } });
    // The zeros are transparent pixels just left and right of the handle and just above the track,
    // which pins down its edges.
    EXPECT_EQ (px, (std::vector<juce::uint32> { 0xff6e7681, 0xff6e7681, 0, 0, 0xff6e7681, 0 }));
    dial.setMuted (true);
    EXPECT_EQ (pixelAt (snapshot (dial), 50, 9), 0xff545d63u);
    dial.setMuted (false);
    // Half of 96 px puts the handle near x = 50, so x = 70 shows the unfilled part of the track.
    dial.setValue (0.5, false);
    EXPECT_EQ (pixelAt (snapshot (dial), 70, 9), 0xff2e3438u);
}

TEST_F (MainWidgets, TapButtonTellsARightClick)
{
    TapButton tap;
    tap.setSize (40, 20);
    tap.setVisible (true);
    EXPECT_EQ (tap.getButtonText(), "Tap");
    juce::Array<bool> taps;
    tap.onTap = [&] (bool popup) { taps.add (popup); };
    for (auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::leftButtonModifier })
    {
        const auto e = mouseAt (tap, { 10, 10 }, { 10, 10 }, 1, juce::ModifierKeys (button));
        // Button declares its mouse handlers protected. Through a Component reference they are
        // public and still reach the overrides.
        juce::Component& c = tap;
        c.mouseDown (e);
        c.mouseUp (e);
    }
    // Exactly one tap for each press and release, true for the right button.
    EXPECT_EQ (taps, (juce::Array<bool> { true, false }));
}

TEST_F (MainWidgets, IconButtonImageBoundsAndFrame)
{
    DrawableIconButton button ("Home");
    button.setSize (24, 24);
    EXPECT_EQ (button.getImageBounds(), juce::Rectangle<float> (3, 3, 18, 18));
    button.setSize (40, 30);
    // The inset grows from 3 to 6 px on every side: 40 - 12 = 28 and 30 - 12 = 18.
    EXPECT_EQ (button.getImageBounds(), juce::Rectangle<float> (6, 6, 28, 18));
    button.framed = true;
    // Column 0 lies outside the image, so this pixel belongs to the frame, which changes colour
    // when the button is toggled on.
    EXPECT_EQ (pixelAt (snapshot (button), 0, 10), 0xff6e7681u);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (pixelAt (snapshot (button), 0, 10), 0xff545d63u);
}

TEST_F (MainWidgets, PageVolumeReadoutStaysWhilePressedAndHidesAfterwards)
{
    TempFolder data (true);
    auto main = std::make_unique<MainComponent>();
    main->buildPageVolumeDial();
    auto& dial = *main->pageVolumeDial;
    dial.setBounds (10, 10, 100, 20);
    dial.setVisible (true);
    // The readout needs a width here, because a label without one is never shown.
    main->pageVolumePercent.setBounds (120, 10, 40, 20);

    dial.mouseDown (mouseAt (dial, { 50, 10 }, { 50, 10 }));
    dial.mouseDrag (mouseAt (dial, { 30, 10 }, { 50, 10 }));
    EXPECT_TRUE (main->pageVolumePercent.isVisible());
    // The dial is 100 px wide with a 96 px bar, so 20 px to the left gives 1 - 0.208 = 0.792.
    EXPECT_EQ (main->pageVolumePercent.getText(), "79%"); // 1.0 - 20 / 96
    runFor (700);
    EXPECT_TRUE (main->pageVolumePercent.isVisible()) << "held down";
    dial.mouseUp (mouseAt (dial, { 30, 10 }, { 50, 10 }));
    const auto released = juce::Time::getMillisecondCounter();
    runFor (200);
    EXPECT_TRUE (main->pageVolumePercent.isVisible());
    // Waits for the hide itself instead of a fixed time; the test's time limit ends the loop if it
    // never comes.
    while (main->pageVolumePercent.isVisible() && testlimit::remainingMs() > 0)
        runFor (10);
    EXPECT_FALSE (main->pageVolumePercent.isVisible());
    // The message-thread timer may run a few tens of milliseconds early, so only
    // check that the hide waited well past the 200 ms glance above.
    EXPECT_GE (juce::Time::getMillisecondCounter() - released, 300u);

    // A MIDI change shows it and arms the hide at once; a label without width stays hidden.
    dial.setNormalisedValue (0.5f);
    EXPECT_TRUE (main->pageVolumePercent.isVisible());
    EXPECT_EQ (main->pageVolumePercent.getText(), "50%");
    main->pageVolumePercent.setBounds (120, 10, 0, 20);
    main->refreshPageVolumePercent();
    EXPECT_FALSE (main->pageVolumePercent.isVisible());

    // The delayed hide finds the window gone and does nothing.
    main.reset();
    // The MainComponent was deleted above, so a delayed hide that still fires now must notice this
    // and not touch the deleted label.
    runFor (600);
}

TEST_F (MainWidgets, EveryWidgetPaintsAtAnySize)
{
    VolumeDial speakerDial ("Out"), inlineDial ({});
    speakerDial.setShowsIcon (true, true);
    inlineDial.setBarLayout (juce::Colour (0xff9197a1));
    TapButton tap;
    DrawableIconButton icon ("Home");
    icon.framed = true;
    ToolKnob knob;
    knob.label = "Amount";
    IconTick tick ("Grid", "sliders-horizontal.svg", false);
    TickBox box ("Metronome when recording");
    IconButton iconButton;
    juce::TextButton text ("Save");
    juce::ComboBox combo;
    combo.setEditableText (true);
    juce::Component* widgets[] = { &speakerDial, &inlineDial, &tap, &icon, &knob, &tick, &box, &iconButton, &text, &combo };
    // These sizes are smaller than the usual margins and icon boxes, so any width or height found
    // by subtraction could turn negative.
    for (auto size : { 0, 1, 2, 3, 7, 13 })
        for (auto* w : widgets)
        {
            w->setSize (size, size);
            EXPECT_NO_FATAL_FAILURE (snapshot (*w));
            if (auto* dial = dynamic_cast<VolumeDial*> (w))
            {
                EXPECT_GE (dial->barArea().getWidth(), 0.0f);
                dial->mouseDown (mouseAt (*dial, { 0, 0 }, { 0, 0 }));
                dial->mouseDrag (mouseAt (*dial, { 50, 0 }, { 0, 0 }));
                dial->mouseUp (mouseAt (*dial, { 50, 0 }, { 0, 0 }));
                // A drag moves the value by distance over bar width. With a bar of width 0 that
                // would be a division by zero, so the value must still be a finite number.
                EXPECT_TRUE (std::isfinite (dial->getValue()));
            }
        }
}
