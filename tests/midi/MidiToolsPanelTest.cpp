/*
 * Drives the MIDI tools panel inside a MainComponent as a user would, through its boxes, buttons
 * and tabs, and checks the panel, the main component and the stored settings against each other.
 * Button clicks and learnt notes take effect when the message loop runs, so the helpers act, pump
 * and then read. The last test leaves the panel aside and paints the map overlay over three dummy
 * knobs, comparing single pixels.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include "app/MainComponent.h"
#include "midi/MidiMapOverlay.h"
#include "ui/MidiMappable.h"
#include "midi/MidiToolsPanel.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"
#include "ui/Accents.h"

#include <thread>

namespace
{
    void toolsPump (int ms = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // Runs the message loop until done (within the test's limit); the learn
    // tick is 20 ms.
    void toolsPumpUntil (const std::function<bool()>& done)
    {
        // Gives up silently at the time limit, so callers assert the state again afterwards.
        while (! done() && testlimit::remainingMs() > 0)
            toolsPump (20);
    }

    void toolsClick (juce::Button& button)
    {
        // triggerClick posts the click instead of running it, so without the pump the caller would
        // read the old state.
        button.triggerClick();
        toolsPump();
    }

    juce::String toolsJq (const TempFolder& data, const juce::String& filter)
    {
        return TestTools::run ({ "jq", "-r", filter, (data / "session.json").getFullPathName() }).trim();
    }

    int litMask (const MidiToolsPanel& panel)
    {
        // Bit i stands for the i-th button, which counts from the key and not from C: with key D,
        // bit 0 is D and bit 1 is D#.
        int mask = 0;
        for (int i = 0; i < 12; ++i)
            if (panel.noteButtons[(size_t) i].getToggleState())
                mask |= 1 << i;
        return mask;
    }
}

TEST (MidiToolsPanel, ChordAndScaleEditsAreStored)
{
    TempFolder data (true);
    MainComponent main;
    auto& panel = main.midiToolsPanel;
    panel.showSection (1);
    EXPECT_TRUE (panel.chordBox.isVisible());
    EXPECT_FALSE (panel.scaleBox.isVisible());

    // A chord chosen while Chord is off turns it on.
    ASSERT_FALSE (panel.settings.chordOn);
    // The synchronous notification runs the panel's handler before the call returns, so the checks
    // need no pump. Box ids are one higher than the stored value: id 5 becomes 4 in the seventh
    // field, and the sixth field is the chord switch.
    panel.chordBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_TRUE (panel.settings.chordOn);
    EXPECT_EQ (panel.chordButton.getButtonText(), "On");
    EXPECT_EQ (toolsJq (data, ".midiFx"), "0,0,5,4095,0,1,4,0,0,0");

    // Key D: the first button is the key itself.
    panel.showSection (2);
    panel.keyBox.setSelectedId (3, juce::sendNotificationSync);
    juce::StringArray names;
    for (auto& b : panel.noteButtons)
        names.add (b.getButtonText());
    EXPECT_EQ (names.joinIntoString (" "), "D D# E F F# G G# A A# B C C#");

    // A note button on Dorian: Custom with that note flipped, Scale on.
    panel.scaleBox.setSelectedId (2, juce::sendNotificationSync);
    // 0x6ad has bits 0, 2, 3, 5, 7, 9 and 10, the steps of Dorian. Flipping bit 1 gives 0x6af,
    // which is the 1711 in the stored text; the fields before it are the scale switch, key 2 for D
    // and 13 for Custom.
    EXPECT_EQ (litMask (panel), 0x6ad);
    toolsClick (panel.noteButtons[1]);
    EXPECT_EQ (panel.scaleBox.getText(), "Custom");
    EXPECT_EQ (litMask (panel), 0x6af);
    EXPECT_TRUE (panel.scaleButton.getToggleState());
    EXPECT_EQ (toolsJq (data, ".midiFx"), "1,2,13,1711,0,1,4,0,0,0");
    EXPECT_EQ (main.midiToolsSettings, panel.settings);
    // The shared scale is reached without going through main, so it is set back to defaults here
    // and does not carry over into a later test in the same process.
    sharedMidiScale().set (MidiFxSettings());
}

TEST (MidiToolsPanel, LearnTakesNotesPlayedOnAnotherThread)
{
    TempFolder data (true);
    MainComponent main;
    auto& panel = main.midiToolsPanel;
    main.midiToolsSettings.customMask = 0x891;
    main.refreshMidiTools();
    panel.showSection (2);

    toolsClick (panel.learnButton);
    ASSERT_TRUE (main.learnOnShared.load());
    EXPECT_EQ (panel.scaleBox.getText(), "Custom");
    EXPECT_EQ (litMask (panel), 0x891);   // the earlier Custom notes until a key is played

    auto playFromMidiThread = [&main] (int note)
    {
        // Joining proves that the note was marked, not that the panel has seen it. The buttons
        // follow at a later learn tick, hence the pumping below.
        std::thread t ([&main, note] { main.markLearnNote (note); });
        t.join();
    };
    playFromMidiThread (64);
    toolsPumpUntil ([&] { return litMask (panel) == 1 << 4; });
    EXPECT_EQ (litMask (panel), 1 << 4);   // the first note replaces the mask
    // Octaves are dropped: 79 % 12 = 7, so bit 7 joins bit 4. The wait ends on a change of any
    // kind and leaves the exact mask to the check after it.
    playFromMidiThread (67 + 12);
    toolsPumpUntil ([&] { return litMask (panel) != 1 << 4; });
    EXPECT_EQ (litMask (panel), (1 << 4) | (1 << 7));
    // Switching tabs does not end Learn.
    panel.showSection (0);
    playFromMidiThread (62);
    toolsPumpUntil ([&] { return (litMask (panel) & (1 << 2)) != 0; });
    EXPECT_EQ (litMask (panel), (1 << 2) | (1 << 4) | (1 << 7));

    toolsClick (panel.learnButton);
    EXPECT_FALSE (main.learnOnShared.load());
    // 148 is 4 + 16 + 128, bits 2, 4 and 7 of the three notes played. The leading 1 shows that the
    // scale is on once Learn has ended.
    EXPECT_EQ (toolsJq (data, ".midiFx"), "1,0,13,148,0,0,0,0,0,0");
    EXPECT_TRUE (main.synthMapper.getSettings().scaleOn);
    sharedMidiScale().set (MidiFxSettings());
}

TEST (MidiToolsPanel, RecordArpMapAndTabs)
{
    TempFolder data (true);
    MainComponent main;
    auto& panel = main.midiToolsPanel;
    EXPECT_EQ (panel.section, 0);
    EXPECT_TRUE (panel.recordArpButton.getToggleState());   // absent: on
    EXPECT_TRUE (panel.linkText.getText().startsWith ("No MIDI links yet.\n\nClick Map, click a lit knob"));

    toolsClick (panel.recordArpButton);
    EXPECT_EQ (toolsJq (data, ".rollRecordsArp"), "false");
    EXPECT_FALSE (main.keyboardSynth.rollRecordsArp.load());
    EXPECT_FALSE (main.samplePiano.rollRecordsArp.load());
    EXPECT_EQ (main.getStatusLineText(), "While the piano roll records, it writes the keys you hold.");
    toolsClick (panel.recordArpButton);
    EXPECT_EQ (toolsJq (data, ".rollRecordsArp"), "true");
    EXPECT_EQ (main.getStatusLineText(), "While the piano roll records, it writes the notes the arp plays.");

    // Map with no MIDI input: nothing starts, the button stays dark.
    toolsClick (panel.mapButton);
    EXPECT_FALSE (main.midiMapOverlay->isMapMode());
    EXPECT_FALSE (panel.mapButton.getToggleState());
    EXPECT_EQ (main.getStatusLineText(), "Choose your MIDI device in Options > MIDI first, then press Map.");

    // Map from the panel, ended from the window (Escape): the button follows.
    main.midiInputReady = [] { return true; };
    toolsClick (panel.mapButton);
    EXPECT_TRUE (main.midiMapOverlay->isMapMode());
    main.setMidiMapMode (false);
    EXPECT_FALSE (panel.mapButton.getToggleState());

    // The section's height follows the tab; the hosted panels follow too.
    panel.setBounds (0, 0, 900, 400);
    panel.showSection (3);
    EXPECT_TRUE (main.noteGrabberPanel.isVisible());
    EXPECT_FALSE (panel.recordArpButton.isVisible());
    // The top 32 pixels stay clear of the hosted panel: 400 - 32 leaves 368. The section height
    // adds the same 32 to 360.
    EXPECT_EQ (main.noteGrabberPanel.getBounds(), juce::Rectangle<int> (0, 32, 900, 368));
    EXPECT_EQ (main.sectionHeight (MainComponent::sectionArp), 360 + 32);
    EXPECT_EQ (main.sectionComponent (MainComponent::sectionArp), &panel);
    panel.showSection (4);
    EXPECT_TRUE (panel.unmapButton.isVisible());
    EXPECT_FALSE (main.noteGrabberPanel.isVisible());
    EXPECT_EQ (panel.noteButtons[0].getY(), 70);

    // Down to nothing: no negative sizes.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (40, 20) })
    {
        // At a height of 20, taking off those 32 pixels would give -12, which a component must not
        // get. The five sections are tried at both sizes.
        panel.setSize (size.x, size.y);
        for (int s = 0; s < 5; ++s)
        {
            panel.showSection (s);
            for (auto* c : panel.getChildren())
                EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0);
        }
    }
}

namespace
{
    // The overlay test needs something mappable to find and tint, so the value and gesture methods
    // can stay empty.
    struct MapPaintKnob : public juce::Component, public MidiMappable
    {
        float getNormalisedValue() const override { return 0.0f; }
        void beginGesture() override {}
        void setNormalisedValue (float) override {}
        void endGesture() override {}
    };
}

TEST (MidiToolsPanel, MapModeTintsLitControlsWithBadges)
{
    juce::Component root;
    root.setBounds (0, 0, 300, 100);
    MapPaintKnob plain, linked, armed;
    for (auto* k : { &plain, &linked, &armed })
        root.addAndMakeVisible (k);
    plain.setBounds (10, 20, 60, 60);
    linked.setBounds (110, 20, 80, 60);
    armed.setBounds (210, 20, 60, 60);
    MidiMapOverlay overlay (root);
    root.addChildComponent (overlay);
    overlay.setBounds (root.getLocalBounds());
    root.addToDesktop (0);
    root.setVisible (true);
    ASSERT_EQ (Accents::colour (Accents::Slot::MidiMap), juce::Colour (0xff4aa3ff));   // the default
    // A link is written as controller key, equals sign and component path; here channel 16,
    // controller 7 goes to the second knob.
    overlay.linksFromString (juce::String (MidiMapOverlay::controllerKey (16, 7)) + "=" + overlay.pathOf (&linked));
    EXPECT_EQ (MidiMapOverlay::linkLabel (MidiMapOverlay::controllerKey (16, 7)), "CC 7 ch16");

    overlay.setMapMode (true);
    overlay.mouseDown (UiTest::mouseAt (overlay, { 240.0f, 50.0f }, { 240.0f, 50.0f }));
    ASSERT_EQ (overlay.getArmed(), &armed);
    const auto image = UiTest::picture (300, 100, [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        overlay.paint (g);
    });
    const auto accent = juce::Colour (0xff4aa3ff);
    // Expected colour of the accent at a given opacity over the black background: at 0.12 the blue
    // part is 0.12 * 255, about 31.
    auto over = [&] (float alpha) { return juce::Colours::black.interpolatedWith (accent, alpha).getARGB(); };
    // The points lie in the middle of the three knobs, then two pixels right and six below the
    // corner of the linked knob, and last in the gap between x 70 and 110.
    const auto px = UiTest::pixelsAt (image, { { 40, 50 }, { 150, 50 }, { 240, 50 }, { 112, 26 }, { 90, 50 } });
    EXPECT_TRUE (UiTest::near (px[0], over (0.12f))) << UiTest::hex (px[0]);
    EXPECT_TRUE (UiTest::near (px[1], over (0.26f))) << UiTest::hex (px[1]);
    EXPECT_TRUE (UiTest::near (px[2], over (0.32f))) << UiTest::hex (px[2]);
    EXPECT_TRUE (UiTest::near (px[3], 0xff0c0c0c)) << UiTest::hex (px[3]);   // the badge
    EXPECT_TRUE (UiTest::near (px[4], 0xff000000)) << UiTest::hex (px[4]);   // between controls
    overlay.setMapMode (false);
    root.removeFromDesktop();
}
