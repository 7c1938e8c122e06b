// The accent colours: reading them from the settings, the Colors window's
// swatches, defaults and picker, and what they write.

#include "app/MainComponent.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"
#include "support/WriteWatch.h"
#include "ui/ColorsWindow.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
    using Slot = Accents::Slot;

    // triggerClick() only posts a message, so a click's effects can be checked only after this has
    // run the loop for a while.
    void pumpMessages (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Accents are one table for the process: each test starts and ends at the defaults.
    struct AccentsReset : ::testing::Test
    {
        // A test that failed halfway may leave any colour behind, so the table is set on the way
        // in as well as on the way out.
        void SetUp() override { Accents::current = Accents::defaults; }
        void TearDown() override { Accents::current = Accents::defaults; }
    };

    // Compared as a whole number with alpha in the top byte, so a colour that is right but
    // see-through fails too.
    juce::uint32 argb (Slot slot) { return Accents::colour (slot).getARGB(); }
}

TEST_F (AccentsReset, StoredTextsLoadWithTheirFallbacks)
{
    // playhead is the colour expected after loading stored. In "12345678ff00ff" the last eight
    // digits are 78ff00ff, and the alpha 78 is then replaced by ff, which gives 0xffff00ff.
    struct Case { const char* stored; juce::uint32 playhead; } cases[] {
        { "ff00ff", 0xffff00ff },
        { " 4aa3ff ", 0xff4aa3ff },
        { "004aa3ff", 0xff4aa3ff },            // any alpha loads opaque
        { "12345678ff00ff", 0xffff00ff },      // digits before the last eight shift out
        { "#ff00ff", 0xffff783e },             // the defaults stay
        { "fff", 0xffff783e },
        { "blue", 0xffff783e },
        { "", 0xffff783e },
        { "ff6a3d8f", 0xff9566d6 },            // the old purple becomes the new one
    };
    for (const auto& c : cases)
    {
        // Each row has to start from the defaults: a refused text is expected to leave 0xffff783e,
        // and the colour of the row before must not stand in its place.
        Accents::current = Accents::defaults;
        // Only the playhead's key has a text here. The other keys give an empty string, so the
        // Tuner check below shows that they keep their default.
        Accents::load ([&c] (const juce::String& key) { return key == "accentPlayhead" ? juce::String (c.stored) : juce::String(); });
        EXPECT_EQ (argb (Slot::Playhead), c.playhead) << c.stored;
        EXPECT_EQ (argb (Slot::Tuner), 0xffff783eu) << c.stored;
    }
    // The pen's text is a valid red, yet its colour stays 0xffe7e9ea: the pen is not taken from
    // the settings. The other slots get the old purple, and Spectrum shows that the replacement is
    // not special to the playhead.
    Accents::load ([] (const juce::String& key) { return key == "accentPen" ? juce::String ("ff0000") : juce::String ("ff6a3d8f"); });
    EXPECT_EQ (argb (Slot::Pen), 0xffe7e9eau);
    EXPECT_EQ (argb (Slot::Spectrum), 0xff9566d6u);
    // The stored form is eight lower-case digits, alpha first and without "#", a form that load()
    // also accepts.
    EXPECT_EQ (Accents::storedText (juce::Colour (0xff0a0b0c)), "ff0a0b0c");
}

namespace
{
    // Adds a data folder and a whole MainComponent to the reset of the accents. data is declared
    // before main, so the folder exists before the component is built and outlasts it.
    struct ColorsWindowTest : AccentsReset
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        // The texts go into the session before MainComponent is built, so the accents and the
        // window start from them. The panel belongs to the Colors window, so the returned
        // reference holds only until that window closes.
        ColorsPanel& open (std::map<juce::String, juce::String> stored = {})
        {
            for (auto& [key, value] : stored)
                SettingsStore::setSessionString (key, value);
            main = std::make_unique<MainComponent>();
            main->showColors();
            auto* panel = dynamic_cast<ColorsPanel*> (main->colorsWindow->getContentComponent());
            EXPECT_NE (panel, nullptr);
            return *panel;
        }

        // The component goes first, then messages still waiting are run while the data folder
        // exists, and the accents are reset last so that nothing run before can change them again.
        void TearDown() override
        {
            main.reset();
            pumpMessages();
            AccentsReset::TearDown();
        }

        // Reads the file on disk rather than the settings in memory, so it proves that a colour
        // was really written.
        juce::String jq (const juce::String& filter) { return jqRaw (data / "session.json", filter); }

        // Which swatches are ringed, row by row: "Orange" etc. or "-".
        static juce::String rings (ColorsPanel& panel)
        {
            // The pen is left out because it has no row: row (Slot::Pen) is null.
            juce::StringArray rows;
            for (auto slot : { Slot::Notes, Slot::Playhead, Slot::Spectrum, Slot::Tuner, Slot::MidiMap })
            {
                // Stays "-" when the row's colour is none of its swatches, as with the defaults of
                // Notes and MidiMap.
                juce::String ringed = "-";
                for (auto& swatch : panel.row (slot)->swatches)
                    if (swatch->getToggleState())
                        ringed = swatch->getName();
                rows.add (ringed);
            }
            return rows.joinIntoString (" ");
        }
    };
}

TEST_F (ColorsWindowTest, ASwatchWritesReportsAndRingsItsRowOnly)
{
    auto& panel = open();
    // open() has already shown the window. A second call must keep that same window, as the checks
    // below go on using panel.
    main->showColors();
    EXPECT_EQ (panel.getWidth(), 600);
    EXPECT_EQ (panel.getHeight(), 340);
    EXPECT_EQ (main->colorsWindow->getName(), "Colors");
    EXPECT_EQ (panel.row (Slot::Pen), nullptr);
    EXPECT_EQ (rings (panel), "- Orange Orange Orange -");
    for (auto slot : { Slot::Notes, Slot::Playhead, Slot::MidiMap })
        EXPECT_FALSE (panel.row (slot)->standard.isEnabled());

    panel.row (Slot::Tuner)->swatches[1]->triggerClick();   // Purple
    pumpMessages();
    EXPECT_EQ (jq (".accentTuner"), "ff9566d6");
    EXPECT_EQ (main->getLastStatusText(), "Tuner colour is #9566D6.");
    EXPECT_EQ (argb (Slot::Tuner), 0xff9566d6u);
    EXPECT_EQ (rings (panel), "- Orange Orange Purple -");
    EXPECT_TRUE (panel.row (Slot::Tuner)->standard.isEnabled());

    // The ring is painted on the chosen swatch of that row only.
    panel.setBounds (panel.getBounds().withPosition (0, 0));
    // The snapshot is taken after the click was handled, so it shows the Tuner row with Purple
    // ringed and the Playhead row with Orange ringed.
    const auto picture = UiTest::snapshot (panel);
    const auto ringPoint = [&panel] (Slot slot)
    {
        // Both rows are sampled at their purple swatch, one pixel below the middle of its top
        // edge, where a ring would run. Only the Tuner's is chosen, so the ring is the difference
        // between the two points.
        const auto& s = *panel.row (slot)->swatches[1];
        return juce::Point<int> (s.getX() + s.getWidth() / 2, s.getY() + 1);
    };
    const auto pixels = UiTest::pixelsAt (picture, { ringPoint (Slot::Tuner), ringPoint (Slot::Playhead) });
    const auto green = [] (juce::uint32 p) { return (int) ((p >> 8) & 0xff); };   // the purple has little green
    // The purple 9566d6 has a green of 0x66, or 102, so over plain purple the ringed pixel needs
    // more than 162.
    EXPECT_GT (green (pixels[0]), green (pixels[1]) + 60) << UiTest::hex (pixels[0]) << " " << UiTest::hex (pixels[1]);

    // The standard button writes the default colour out as a text; the key does not vanish from
    // the session.
    panel.row (Slot::Tuner)->standard.triggerClick();
    pumpMessages();
    EXPECT_EQ (jq (".accentTuner"), "ffff783e");
    EXPECT_EQ (main->getLastStatusText(), "Tuner colour is #FF783E.");
}

TEST_F (ColorsWindowTest, ResetAllWritesFiveKeysAndLeavesThePen)
{
    // "e400f5" has no alpha digits and still rings Fuchsia, while the pen's text is there to show
    // that the reset passes it by.
    auto& panel = open ({ { "accentNotes", "ff2ec4b6" }, { "accentMidiMap", "e400f5" }, { "accentPen", "ff0000" } });
    EXPECT_EQ (argb (Slot::Notes), 0xff2ec4b6u);
    EXPECT_EQ (rings (panel), "Teal Orange Orange Orange Fuchsia");
    // Starts after open(), so the writes made while setting up are not counted: the five are one
    // for each row of the panel.
    WriteWatch watch (data.folder);
    panel.resetAll();
    EXPECT_EQ (watch.count ("session.json"), 5);
    // The pen keeps "ff0000" exactly as it was stored, without the alpha digits that a rewrite
    // would have added.
    EXPECT_EQ (jq ("[.accentNotes, .accentPlayhead, .accentSpectrum, .accentTuner, .accentMidiMap, .accentPen] | join(\",\")"),
               "ff6e7681,ffff783e,ffff783e,ffff783e,ff4aa3ff,ff0000");
    // Each row reports its own change, so the text left standing is that of the last one reset.
    EXPECT_EQ (main->getLastStatusText(), "MIDI Map colour is #4AA3FF.");
    EXPECT_EQ (argb (Slot::Pen), 0xffe7e9eau);
}

TEST_F (ColorsWindowTest, ThePickerStepsLiveAndStopsWhenTheWindowCloses)
{
    auto& panel = open();
    panel.openPicker (Slot::Spectrum, panel.row (Slot::Spectrum)->custom);
    pumpMessages();
    ASSERT_NE (panel.lastPicker.getComponent(), nullptr);
    auto* picker = panel.lastPicker.getComponent();
    EXPECT_EQ (picker->getCurrentColour(), juce::Colour (0xffff783e));
    // The notification is sent synchronously, as a drag in the picker would step. The alpha 80 is
    // dropped on the way: 0x80123456 is kept and stored as ff123456.
    picker->setCurrentColour (juce::Colour (0x80123456), juce::sendNotificationSync);
    pumpMessages();
    EXPECT_EQ (argb (Slot::Spectrum), 0xff123456u);        // made opaque
    EXPECT_EQ (jq (".accentSpectrum"), "ff123456");
    EXPECT_EQ (main->getLastStatusText(), "EQ / Spectrum colour is #123456.");

    // Becomes null if the picker is deleted, so the test can tell whether closing the window took
    // the picker with it.
    juce::Component::SafePointer<ColorsPanel::Picker> safePicker (picker);
    main->colorsWindow->closeButtonPressed();
    pumpMessages();
    EXPECT_EQ (main->colorsWindow, nullptr);
    // The picker may outlive the window for a while. If it does, a further step must neither reach
    // the closed panel nor change the accent.
    if (auto* still = safePicker.getComponent())
    {
        still->setCurrentColour (juce::Colour (0xff654321), juce::sendNotificationSync);
        pumpMessages();
    }
    EXPECT_EQ (argb (Slot::Spectrum), 0xff123456u);
    // A picker still open as a modal component would stay in the way of later tests. Its closing
    // is finished by messages, hence the last pump.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessages();
}
