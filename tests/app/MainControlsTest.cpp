// The main window's controls on the real main component: the twelve module
// buttons (look, hint, click, lit rules), the "Arrange" button on the menu
// row, the tempo field's filter and typed tempo, the Tap button's clicks, the
// recording options, the live switches' restore, the looper strip's source
// and layer clicks, the export and take choices and the set callbacks (session keys read back with jq
// and sha256sum).

#include "app/MainComponent.h"
#include "ui/TipBar.h"
#include "app/MainControls.h"
#include "browser/BrowserBar.h"
#include "clips/TunerPanel.h"
#include "clips/analysis/SpectrumPanel.h"
#include "midi/AutoTunePanel.h"
#include "midi/XyFilterPanel.h"
#include "transport/BeatPanel.h"
#include "transport/LooperStrip.h"
#include "transport/TransportWidgets.h"
#include "ui/LayoutTestSupport.h"
#include "ui/MainWidgets.h"

#include <gtest/gtest.h>

namespace
{
    using M = MainComponent;
    using LayoutTest::sessionOf;

    // Holds one real main window per test. SetUp does not create it, because the stored session is
    // handed to the window's constructor and differs from test to test; a test calls open first
    // and then works through main() and status().
    struct ControlsMain : UiTest::Themed
    {
        // Null until open has run. main() and status() dereference it without a check, so neither
        // may be used before open or after a reset.
        std::unique_ptr<LayoutTest::Window> window;

        void open (juce::var session = {})
        {
            // The new window is built before the assignment destroys the old one. A test that
            // opens twice must reset the window in between, or two main components exist at once.
            window = std::make_unique<LayoutTest::Window> (session, 1500, 900);
        }
        void SetUp() override
        {
            UiTest::Themed::SetUp();
        }
        void TearDown() override
        {
            // The window goes first, so the main component is destroyed while what the base
            // fixture set up still stands.
            window.reset();
            UiTest::Themed::TearDown();
        }
        M& main() { return *window->main; }
        juce::String status() { return main().getLastStatusText(); }

        // A real press and release on a button (its own click rules apply).
        static void click (juce::Button& b, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
        {
            // JUCE keeps a hidden button in its normal state, and a release then does not count as
            // a click. The size matters too: the event is at (2, 2), which has to lie inside the
            // button.
            b.setVisible (true);
            if (b.getWidth() < 4)
                b.setSize (40, 20);
            const auto e = UiTest::mouseAt (b, { 2, 2 }, { 2, 2 }, 1, mods);
            // The handlers are protected in Button but public in Component, so the calls go
            // through a base reference and still reach the overrides. Calling them directly skips
            // the mouse listeners and the focus handling that a press from the window system would
            // bring.
            juce::Component& c = b;
            c.mouseDown (e);
            c.mouseUp (e);
        }
    };
}

TEST_F (ControlsMain, ModuleButtonsTakeTheDarkLookTheirHintAndTheirClickRules)
{
    // Tooltips are switched on in the session because the hover checks below read the hint from
    // the status line.
    open (sessionOf ({ { "tooltipsOn", true } }));
    struct Case
    {
        int section;
        // Only the opening words. They pin the text to the right section, while the comparison
        // with moduleHint further down catches a hint that is cut short.
        const char* hintStart;
        bool lit;      // lit after the first click
    };
    const Case cases[] {
        { M::sectionTempo, "Tempo for the sequencer, the piano roll, and the metronome. Opens", true },
        { M::sectionTuner, "Tuner for the selected clip. It opens on A", true },
        { M::sectionSpectrum, "Frequency spectrum. Clip shows the selected clip", true },
        { M::sectionBeat, "Looper. Pick 4, 8, 16, or 32 bars", true },
        { M::sectionArrange, "Arrange. Eight tracks.", true },
        { M::sectionMixer, "Mixer. Out, In, browser", true },
        { M::sectionFilter, "Filter. Drag the dot on the grid", true },
        { M::sectionDrums, "Drum rack. Drag a clip or drop a file onto a pad.", true },
        { M::sectionEdit, "Edit the sample you are working on.", true },
        { M::sectionSeq, "32-bar sequencer for the drum rack.", true },
        { M::sectionRoll, "Piano. Synth or Sampler on the roll", true },
        { M::sectionSynth, "Synth. One oscillator", true },
    };
    M::TipBar tips (main());
    for (const auto& c : cases)
    {
        auto* b = main().deviceButton (c.section);
        ASSERT_NE (b, nullptr) << c.section;
        const auto name = b->getButtonText();
        EXPECT_EQ (b->findColour (juce::TextButton::buttonColourId).getARGB(), 0xff0c0c0cu) << name;
        EXPECT_EQ (b->findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xff22282au) << name;
        EXPECT_EQ (b->findColour (juce::TextButton::textColourOffId).getARGB(), 0xff9197a1u) << name;
        EXPECT_EQ (b->findColour (juce::TextButton::textColourOnId).getARGB(), 0xffe7e9eau) << name;
        // Arrange is the one button without this property; a missing property reads as false.
        EXPECT_EQ ((bool) b->getProperties()["darkEdge"], c.section != M::sectionArrange) << name;
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus()) << name;

        // Hovering shows the whole hint on the status line.
        tips.poll (b);
        EXPECT_TRUE (main().getStatusLineText().startsWith (c.hintStart)) << name << ": " << main().getStatusLineText();
        EXPECT_EQ (main().getStatusLineText(), MainControls::moduleHint (c.section)) << name;
        // Polling with no component ends the hover before the click and before the next button's
        // turn.
        tips.poll (nullptr);

        // A click opens the section, lights the button and lays out again;
        // the second click closes it.
        const auto isOpen = [&] { return c.section == M::sectionArrange ? main().arrangeSectionShown
                                                                        : main().deviceOpen[c.section]; };
        // Arrange keeps its open state in its own flag, the other sections in deviceOpen. The
        // section must start closed, since the button toggles and an open one would be closed by
        // the first click.
        ASSERT_FALSE (isOpen()) << name;
        // The count is compared with "greater than" and not with an exact number, so a click may
        // cause more than one layout pass.
        const int passes = main().layoutPasses;
        click (*b);
        EXPECT_TRUE (isOpen()) << name;
        EXPECT_EQ (b->getToggleState(), c.lit) << name;
        EXPECT_GT (main().layoutPasses, passes) << name;
        click (*b);
        EXPECT_FALSE (isOpen()) << name;
        EXPECT_FALSE (b->getToggleState()) << name;
    }
}

// The Looper button is lit while its section is open or its beat plays. The test opens the
// section, fakes a playing beat, closes the section and then stops the beat, so that each reason
// is seen alone.
TEST_F (ControlsMain, LooperStaysLitWhileItsBeatPlaysAndHidingReleasesTheStrip)
{
    open();
    auto& looper = main().looperButton;
    click (looper);
    EXPECT_TRUE (looper.getToggleState());
    main().waveShowsBeat = true;   // as if the strip showed the looper beat
    // Set straight in the engine, so no audio device or beat is needed to make the button believe
    // one plays.
    main().engine.beatPlayingShared.store (true);
    click (looper);
    EXPECT_FALSE (main().deviceOpen[M::sectionBeat]);
    EXPECT_TRUE (looper.getToggleState()) << "the beat still plays";
    EXPECT_FALSE (main().waveShowsBeat) << "the strip chooses again";
    main().engine.beatPlayingShared.store (false);
    // Clearing the engine's flag does not touch the button; this call works out the lit state
    // again.
    main().refreshLooperButton();
    EXPECT_FALSE (looper.getToggleState());
}

TEST_F (ControlsMain, ArrangeSitsOnTheMenuRowLeftOfTheViewTicks)
{
    open();
    auto& arrange = main().arrangeButton;
    EXPECT_EQ (arrange.getParentComponent(), &main());
    EXPECT_TRUE (arrange.isVisible());
    // Starting from the window's width, the loop finds the left edge of the leftmost visible tick.
    // Hidden ticks are left out because their positions say nothing about the row.
    int ticksLeft = main().getWidth();
    for (auto* tick : main().modeTicks)
        if (tick->isVisible())
            ticksLeft = juce::jmin (ticksLeft, tick->getX());
    // The button is 72 wide and ends 8 pixels before the ticks. With the leftmost tick at 1300 it
    // would span 1220 to 1292.
    EXPECT_EQ (arrange.getBounds(), juce::Rectangle<int> (ticksLeft - 8 - 72, 5, 72, 22));
    main().setSize (200, 600);
    EXPECT_FALSE (arrange.isVisible()) << "no room beside the menu bar";
}

TEST_F (ControlsMain, TempoFieldFilterKeepsFiveCharactersAndOneDecimal)
{
    // A dot counts only after a digit, so ".5" keeps "5" and ".." keeps nothing. The text ends
    // after one decimal, so "1.2.3" keeps "1.2" and does not go on to the 3. Other characters are
    // dropped and reading continues, as "a1b2" shows.
    struct Case { const char* typed; const char* kept; };
    for (auto c : { Case { "1000", "1000" }, Case { "88.55", "88.5" }, Case { ".5", "5" }, Case { "300.55", "300.5" },
                    Case { "1.2.3", "1.2" }, Case { "a1b2", "12" }, Case { "..", "" }, Case { "12345678", "12345" } })
        EXPECT_EQ (MainControls::filterTempoText (c.typed), c.kept) << c.typed;
    // Non-ASCII digits and control characters never pass.
    EXPECT_EQ (MainControls::filterTempoText (juce::CharPointer_UTF8 ("\xd9\xa1\xd9\xa2\t\n" "7")), "7");
}

TEST_F (ControlsMain, TypedTempoIsFilteredAppliedAndStored)
{
    open();
    auto& field = *main().tempoBox;
    // The text editor posts its change message instead of calling back at once, so the message
    // loop has to run before the filtered text can be read.
    const auto type = [&] (const juce::String& text)
    {
        field.setText (text, true);
        LayoutTest::pump (30);
    };
    type ("300.55");
    EXPECT_EQ (field.getText(), "300.5");
    // The filter judges the form of the text and not its value, so 301 stays in the field until
    // Return applies it. The tempo then stops at its upper limit of 300, and the field and the
    // stored key both show that.
    type ("301");
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    LayoutTest::pump (30);
    EXPECT_EQ (field.getText(), "300");
    EXPECT_EQ (window->jq (".metronomeBpm"), "300");

    // An empty field is no tempo: the tempo stays.
    type ("");
    // The handler is called directly, so the test needs no real keyboard focus. Leaving the field
    // writes the current tempo back into it.
    field.focusLost (juce::Component::focusChangedDirectly);
    LayoutTest::pump (30);
    EXPECT_EQ (field.getText(), "300");
    EXPECT_EQ (window->jq (".metronomeBpm"), "300");

    // A long paste keeps only what the field and the filter allow.
    field.setText ({}, false);
    // Inserting at the caret takes the path of a paste, through the editor's own input limits. The
    // result may stay above 300 because neither Return nor a focus loss applies it here.
    field.insertTextAtCaret (juce::String::repeatedString ("9", 10000));
    LayoutTest::pump (30);
    EXPECT_EQ (field.getText(), "99999");
}

TEST_F (ControlsMain, HidingTempoTakesTheFocusFromItsFields)
{
    open();
    window->open (M::sectionTempo);
    // Keyboard focus exists only for components inside a native window, so the main component goes
    // on the desktop for this test.
    main().addToDesktop (0);
    main().setVisible (true);
    main().toFront (true);
    LayoutTest::pump (100);
    for (juce::Component* field : { (juce::Component*) main().tempoBox.get(), (juce::Component*) &main().meterUnitField })
    {
        auto* tempo = main().deviceButton (M::sectionTempo);
        // The button toggles, so it is clicked only when the section is closed. The first field
        // finds the section open; the second finds it closed by the round before.
        if (! tempo->getToggleState())
            click (*tempo);
        ASSERT_TRUE (field->isShowing());
        // The window system may hand over the focus late or refuse it. Twenty tries of 50 ms give
        // it about a second before the test is skipped.
        for (int tries = 0; tries < 20 && ! field->hasKeyboardFocus (true); ++tries)
        {
            main().toFront (true);
            field->grabKeyboardFocus();
            LayoutTest::pump (50);
        }
        if (! field->hasKeyboardFocus (true))
            GTEST_SKIP() << "no keyboard focus on this display";
        // This click helper moves no focus by itself, so a field that loses the focus here lost it
        // through the hiding of its section.
        click (*tempo);
        EXPECT_FALSE (main().deviceOpen[M::sectionTempo]);
        EXPECT_FALSE (field->hasKeyboardFocus (true));
    }
    main().removeFromDesktop();
}

// A press goes to the button and to a separate mouse listener, which together decide whether it is
// a tap. Right-click and Ctrl with the left button must turn tap mode off and record no tap time;
// a plain left click must turn it on.
TEST_F (ControlsMain, TapTellsRightClicksAndControlClicksFromTaps)
{
    open();
    auto& tap = main().tapButton;
    EXPECT_EQ (tap.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff0c0c0cu);
    EXPECT_EQ (tap.findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xff22282au);
    EXPECT_FALSE (tap.getMouseClickGrabsKeyboardFocus());
    // The listener is reachable only as an object in the button's properties. The cast gives null
    // both when the property is missing and when it holds another type, and the assertion stops
    // the test before it is used.
    auto* watch = dynamic_cast<juce::MouseListener*> (tap.getProperties()["tapClickWatch"].getObject());
    ASSERT_NE (watch, nullptr);
    // The component's own handlers, then its mouse listeners, as JUCE sends a press.
    const auto press = [&] (juce::ModifierKeys mods)
    {
        tap.setVisible (true);
        tap.setSize (48, 24);
        const auto e = UiTest::mouseAt (tap, { 4, 4 }, { 4, 4 }, 1, mods);
        juce::Component& c = tap;
        c.mouseDown (e);
        watch->mouseDown (e);
        c.mouseUp (e);
    };
    using K = juce::ModifierKeys;
    // The second case carries the left button's flag like an ordinary tap, so a check for the
    // right button alone would not catch it.
    for (auto mods : { K (K::rightButtonModifier), K (K::leftButtonModifier | K::ctrlModifier) })
    {
        // Without clearing the status, the second case could pass on the message left by the
        // first.
        main().setStatus ({});
        press (mods);
        EXPECT_EQ (status(), "Tap tempo off.");
        EXPECT_FALSE (main().tapMode);
        EXPECT_TRUE (main().tapTimes.times.empty()) << "a right-click never taps";
    }
    press (K (K::leftButtonModifier));
    EXPECT_TRUE (main().tapMode);
    EXPECT_TRUE (tap.getToggleState());
    EXPECT_EQ (tap.findColour (tap.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId).getARGB(),
               0xffe7e9eau);
    // One tap gives no interval to measure, so the first only asks for another.
    EXPECT_EQ (status(), "Tap again to set the tempo.");
}

TEST_F (ControlsMain, RecordingOptionsWriteTheirKeysAndTheStoredClickModeReachesTheEngine)
{
    open (sessionOf ({ { "metronomeWhenRecording", true } }));
    // The stored choice must reach the engine while the window is built. If only the click handler
    // passed it on, the toggle would look right while the engine ignored it.
    EXPECT_TRUE (main().engine.clickOnlyWhileRecording.load()) << "before any click";
    EXPECT_TRUE (main().metronomeWhenRecordingToggle.getToggleState());

    auto& count = main().countInToggle;
    click (count);
    // The session file is read right after the click, without pumping messages, so the handler has
    // to write the key before it returns.
    EXPECT_EQ (window->jq (".countIn"), "true");
    EXPECT_EQ (status(), "Recording starts after a bar of clicks.");
    click (count);
    EXPECT_EQ (window->jq (".countIn"), "false");
    EXPECT_EQ (status(), "Recording starts at once.");

    // This toggle was restored as on, so a single click turns it off.
    click (main().metronomeWhenRecordingToggle);
    EXPECT_FALSE (main().engine.clickOnlyWhileRecording.load());
    EXPECT_EQ (window->jq (".metronomeWhenRecording"), "false");
    EXPECT_EQ (status(), "The metronome follows its switch.");
}

// The Record button as the window draws it: a snapshot of its place at three
// times the size, whose colours ImageMagick counts.
TEST_F (ControlsMain, RecordIsDrawnRedOnlyWhileATakeRecords)
{
    open();
    auto& record = *main().recordButton;
    ASSERT_TRUE (record.isVisible());
    // The area is translated because the picture is taken of the main component and not of the
    // button alone. It therefore shows what the window draws at that place.
    const auto area = main().getLocalArea (record.getParentComponent(), record.getBounds());
    ASSERT_GT (area.getWidth(), 8);
    TempFolder dir;
    // Pixels within a few steps of each colour in the button's picture.
    const auto countColours = [&] (std::initializer_list<juce::uint32> colours)
    {
        const auto file = dir / "record.png";
        // A JUCE file stream appends to a file that exists, so the previous picture has to go
        // first.
        file.deleteFile();
        {
            // The inner scope closes the stream, so the picture is complete on disk before convert
            // reads it.
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (main().createComponentSnapshot (area, true, 3.0f), out);
        }
        std::vector<int> counts (colours.size());
        // With alpha off, the histogram has one line per colour: the pixel count, a colon, the
        // channel values and then the colour as # with hex digits.
        const auto histogram = TestTools::run ({ "convert", file.getFullPathName(), "-alpha", "off", "-format", "%c", "histogram:info:-" });
        for (const auto& line : juce::StringArray::fromLines (histogram))
        {
            const auto hash = line.indexOfChar ('#');
            if (hash < 0)
                continue;
            // The six digits after the # become an opaque colour: "#EF0101" gives 0xffef0101,
            // which can be compared with the wanted colours. A line's pixel count is added for
            // those it comes near.
            const auto argb = 0xff000000u | (juce::uint32) line.substring (hash + 1, hash + 7).getHexValue32();
            size_t k = 0;
            for (auto colour : colours)
                counts[k++] += UiTest::near (argb, colour) ? line.upToFirstOccurrenceOf (":", false, false).trim().getIntValue() : 0;
        }
        return counts;
    };
    constexpr juce::uint32 red = 0xffef0101, grey = 0xff9197a1;
    const auto expectLook = [&] (bool lit, const char* when)
    {
        const auto counts = countColours ({ red, grey });
        // More than 20 pixels are asked for, so a few blended edge pixels do not count as a colour
        // being there. Checking red and grey together also fails a button that draws neither.
        EXPECT_EQ (counts[0] > 20, lit) << when << ": " << counts[0] << " red pixels";
        EXPECT_EQ (counts[1] > 20, ! lit) << when << ": " << counts[1] << " grey pixels";
    };
    expectLook (false, "before");

    // A take of the output, started by a click on the button.
    main().setInputSource ("Resample");
    click (record);
    // The assertion prints the status line, which may tell why the take did not start.
    ASSERT_TRUE (main().recording.load()) << status();
    expectLook (true, "recording");
    main().togglePause();
    ASSERT_TRUE (main().recordPaused.load());
    // A paused take is still unfinished, yet the button must go back to grey until it resumes.
    expectLook (false, "paused");
    main().togglePause();
    expectLook (true, "resumed");
    main().finishRecording();
    expectLook (false, "finished");
}

TEST_F (ControlsMain, StoredLooperOffShowsOffWithoutCallingItsSwitch)
{
    open (sessionOf ({ { "looperOff", true }, { "beatLevel", 0.5 } }));
    auto& on = main().beatPanel->onButton;
    EXPECT_FALSE (on.getToggleState());
    EXPECT_EQ (on.getButtonText(), "Off");
    EXPECT_FALSE (main().beatOn);
    // Restoring the switch must not run its click handler; that handler's message on the status
    // line would give it away.
    EXPECT_NE (status(), "Looper off. The beat and its layers stay.");
    EXPECT_EQ (window->jq (".looperOff"), "true");

    // Only a real click runs the handler, which reports the change, stores it and changes the
    // button's text.
    click (on);
    EXPECT_EQ (status(), "Looper on.");
    EXPECT_EQ (window->jq (".looperOff"), "false");
    EXPECT_EQ (on.getButtonText(), "On");
}

TEST_F (ControlsMain, LooperSourceIsClampedAndLayersOutsideTheStripChangeNothing)
{
    open();
    // 3 is one above the highest source. Both the stored key and the engine must end at 2, so that
    // they agree after the next start.
    main().looperSourceChosen (3);
    EXPECT_EQ (window->jq (".looperSource"), "2") << "the store keeps the key's range";
    EXPECT_EQ (main().engine.looper.source.load(), 2);
    EXPECT_TRUE (main().engine.looperUsesInput.load());

    main().setStatus ("before");
    // The strip has eight layers, 0 to 7. The values lie just below, just above and far outside
    // that range, and the status set beforehand shows that none of them produced a message.
    for (int layer : { -1, 8, 99 })
        main().looperLayerClicked (layer);
    EXPECT_EQ (status(), "before");
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE (main().engine.looper.layerMuted[(size_t) i].load());
    // The index counts from 0 and the message from 1, so index 2 is reported as layer 3. A second
    // click on the same layer undoes the mute.
    main().looperLayerClicked (2);
    EXPECT_EQ (status(), "Layer 3 muted.");
    main().looperLayerClicked (2);
    EXPECT_EQ (status(), "Layer 3 playing.");
}

TEST_F (ControlsMain, TakeSettingsAreReadExactlyAndWrittenOnlyWhenChanged)
{
    struct Case { const char* mode; const char* format; bool direct; int formatId; };
    // The stored words are matched with their case: "Direct" is not direct mode and "MP4" falls
    // back to the first format, while "direct" and "mp4" are taken.
    for (auto c : { Case { "Direct", "MP4", false, 1 }, Case { "direct", "mp4", true, 2 } })
    {
        open (sessionOf ({ { "takeMode", c.mode }, { "takeKind", "video" }, { "videoFormat", c.format } }));
        EXPECT_EQ (main().isDirectMode(), c.direct) << c.mode;
        EXPECT_EQ (main().browserBar->videoFormatBox.getSelectedId(), c.formatId) << c.format;
        // Closes this window before the next open, which would otherwise build its window while
        // this one still exists.
        window.reset();
    }

    open (sessionOf ({ { "takeMode", "web" }, { "takeKind", "audio" } }));
    const auto before = window->hash();
    // Web and audio are already stored, so the call reports no change, and the equal hash shows
    // that the session file was left as it was.
    EXPECT_FALSE (main().writeTakeSettings (false, false));
    EXPECT_EQ (window->hash(), before);
    EXPECT_TRUE (main().writeTakeSettings (true, true));
    EXPECT_EQ (window->jq ("[.takeMode, .takeKind] | join(\",\")"), "direct,video");

    // A combo box sends no change when the chosen id is already selected. Going to 2 first makes
    // the return to 1 a real change, which stores an empty format and sets the message.
    main().browserBar->videoFormatBox.setSelectedId (2, juce::sendNotificationSync);
    main().browserBar->videoFormatBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (window->jq (".videoFormat"), "");
    EXPECT_EQ (status(), "Video saves the file in the format it already uses.");
}

TEST_F (ControlsMain, ExportFormatChoiceGreysTheBitDepthAndExplainsIt)
{
    open();
    auto& boxes = main().exportBoxes;
    EXPECT_EQ (boxes.format.getSelectedId(), 1);
    EXPECT_TRUE (boxes.bitDepth.isEnabled());
    // The ids in this box are the bit depths themselves, so 24 means 24-bit and 32 the float
    // choice.
    EXPECT_EQ (boxes.bitDepth.getSelectedId(), 24);
    // FLAC offers no float: a float choice falls back to 24-bit there.
    boxes.bitDepth.setSelectedId (32, juce::dontSendNotification);
    struct Case { int id; bool depth, offersFloat; int selectedDepth; const char* status; };
    // The order of the rows matters, because the bit depth box keeps its state between them. 32
    // survives formats 4 and 2, format 3 lowers it to 24, and it stays 24 for formats 6 and 1
    // although they offer 32 again. The status "before" stands for a format that sets no message.
    for (auto c : { Case { 4, false, true, 32, "Ogg and Opus do not store a bit depth." },
                    Case { 2, true, true, 32, "before" },
                    Case { 3, true, false, 24, "FLAC stores 16-bit or 24-bit." },
                    Case { 6, false, true, 24, "Ogg and Opus do not store a bit depth." },
                    Case { 1, true, true, 24, "before" } })
    {
        main().setStatus ("before");
        // The synchronous notification runs the format's handler before the checks that follow.
        boxes.format.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (boxes.bitDepth.isEnabled(), c.depth) << c.id;
        EXPECT_EQ (boxes.bitDepth.isItemEnabled (32), c.offersFloat) << c.id;
        EXPECT_EQ (boxes.bitDepth.getSelectedId(), c.selectedDepth) << c.id;
        EXPECT_EQ (status(), c.status) << c.id;
    }
}

TEST_F (ControlsMain, EveryCallbackOfTheseControlsIsSet)
{
    open();
    auto& m = main();
    // Each callback is turned into a bool that tells whether a function is assigned. An unset one
    // would compile and leave its control without effect, so the label names the culprit when the
    // check fails.
    std::vector<std::pair<const char*, bool>> set {
        { "tempo onTempo", (bool) m.tempoBox->onTempo }, { "tempo onReturnKey", (bool) m.tempoBox->onReturnKey },
        { "tempo onFocusLost", (bool) m.tempoBox->onFocusLost }, { "tempo onTextChange", (bool) m.tempoBox->onTextChange },
        { "beats onReturnKey", (bool) m.meterBeatsField.onReturnKey }, { "unit onFocusLost", (bool) m.meterUnitField.onFocusLost },
        { "knob onToggle", (bool) m.metronomeKnob->onToggle }, { "knob onLevel", (bool) m.metronomeKnob->onLevel },
        { "knob onGestureEnd", (bool) m.metronomeKnob->onGestureEnd }, { "tap", (bool) m.tapButton.onClick },
        { "4-count", (bool) m.countInToggle.onClick }, { "click mode", (bool) m.metronomeWhenRecordingToggle.onClick },
        { "rewind", (bool) m.rewindButton->onClick }, { "play", (bool) m.playButton->onClick },
        { "pause", (bool) m.pauseButton->onClick }, { "stop", (bool) m.stopButton->onClick },
        { "loop", (bool) m.loopButton->onClick }, { "record", (bool) m.recordButton->onClick },
        { "beat onPlay", (bool) m.beatPanel->onPlay }, { "beat onLoop", (bool) m.beatPanel->onLoop },
        { "beat onFileDropped", (bool) m.beatPanel->onFileDropped }, { "beat onClipDropped", (bool) m.beatPanel->onClipDropped },
        { "beat onTimer", (bool) m.beatPanel->onTimer }, { "beat onToggle", (bool) m.beatPanel->onToggle },
        { "tuner onToggle", (bool) m.tunerPanel->onToggle }, { "spectrum onToggle", (bool) m.spectrumPanel->onToggle },
        { "spectrum onModeChange", (bool) m.spectrumPanel->onModeChange },
        { "strip onRecord", (bool) m.looperStrip->onRecord }, { "strip onPlay", (bool) m.looperStrip->onPlay },
        { "strip onUndo", (bool) m.looperStrip->onUndo }, { "strip onClear", (bool) m.looperStrip->onClear },
        { "strip onToClip", (bool) m.looperStrip->onToClip }, { "strip onBars", (bool) m.looperStrip->onBars },
        { "strip onSource", (bool) m.looperStrip->onSource }, { "strip onWait", (bool) m.looperStrip->onWait },
        { "strip onLayerClicked", (bool) m.looperStrip->onLayerClicked },
        { "strip onRecordEnded", (bool) m.looperStrip->onRecordEnded },
        { "xy onChange", (bool) m.xyFilterPanel->onChange }, { "xy onCommit", (bool) m.xyFilterPanel->onCommit },
        { "xy onRecord", (bool) m.xyFilterPanel->onRecord }, { "xy onPlayClip", (bool) m.xyFilterPanel->onPlayClip },
        { "xy getClips", (bool) m.xyFilterPanel->getClips },
        { "auto-tune onChange", (bool) m.autoTunePanel->onChange }, { "auto-tune heardNote", (bool) m.autoTunePanel->heardNote },
        { "auto-tune tunedNote", (bool) m.autoTunePanel->tunedNote },
        { "auto-tune statusText", (bool) m.autoTunePanel->statusText },
        { "export format", (bool) m.exportBoxes.format.onChange },
        { "take mode", (bool) m.browserBar->takeModeBox.onChange }, { "take kind", (bool) m.browserBar->takeKindBox.onChange },
        { "video format", (bool) m.browserBar->videoFormatBox.onChange },
    };
    // The module buttons are reached through their section numbers. They share one label, so a
    // failure here does not say which button it was.
    for (int s : { M::sectionTempo, M::sectionTuner, M::sectionSpectrum, M::sectionBeat, M::sectionArrange, M::sectionMixer,
                   M::sectionFilter, M::sectionDrums, M::sectionEdit, M::sectionSeq, M::sectionRoll, M::sectionSynth })
        set.push_back ({ "module button", (bool) m.deviceButton (s)->onClick });
    for (auto& [name, isSet] : set)
        EXPECT_TRUE (isSet) << name;
}
