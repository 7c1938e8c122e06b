#include <gtest/gtest.h>
#include "app/MainComponent.h"
#include "midi/MidiPanel.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

namespace
{
    void midiPanelPump (int ms = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    void midiPanelClick (juce::Button& button)
    {
        button.triggerClick();
        midiPanelPump();
    }

    juce::String midiPanelJq (const TempFolder& data, const juce::String& filter)
    {
        return TestTools::run ({ "jq", "-r", filter, (data / "session.json").getFullPathName() }).trim();
    }
}

TEST (MidiWindow, OpensOnceSizedAndShowsTheKeys)
{
    TempFolder data (true);
    MainComponent main;
    main.midiDrumBase.store (36);
    main.midiTapNote.store (-1);
    main.showMidi();
    ASSERT_NE (main.midiWindow, nullptr);
    ASSERT_NE (main.midiPanel, nullptr);
    auto* window = main.midiWindow.get();
    EXPECT_EQ (window->getName(), "MIDI");
    EXPECT_EQ (main.midiPanel->getWidth(), 460);
    EXPECT_EQ (main.midiPanel->getHeight(), 248);
    EXPECT_EQ (static_cast<MidiWindow*> (window)->getTitleBarHeight(), 32);
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getContentComponent(), main.midiPanel);
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (main.midiPanel->drumRange.getText(), "C2  to  D#3");
    EXPECT_EQ (main.midiPanel->tapNote.getText(), "None");
    EXPECT_EQ (main.midiPanel->deviceBox.getItemText (0), "None");

    // Asking again keeps the one window and refreshes it.
    main.midiDrumBase.store (120);
    main.midiTapNote.store (60);
    main.showMidi();
    EXPECT_EQ (main.midiWindow.get(), window);
    EXPECT_EQ (main.midiPanel->drumRange.getText(), "C9  to  G9");
    EXPECT_EQ (main.midiPanel->tapNote.getText(), "C4");

    // Layout never goes negative in a tiny window.
    main.midiPanel->setSize (20, 10);
    for (auto* c : main.midiPanel->getChildren())
        EXPECT_GE (c->getWidth(), 0);
    main.closeMidi();
    EXPECT_EQ (main.midiWindow, nullptr);
    EXPECT_EQ (main.midiPanel, nullptr);
}

TEST (MidiWindow, LearnButtonsTakeTurnsAndClosingEndsTheLearn)
{
    TempFolder data (true);
    MainComponent main;
    main.showMidi();
    auto* panel = main.midiPanel;
    ASSERT_NE (panel, nullptr);
    // Learn listens while a device is chosen; the box lists a stand-in for
    // one (every refresh lists the machine's devices again).
    const auto clickWithADevice = [&] (juce::TextButton& button)
    {
        panel->deviceBox.addItem ("Test keys", 2);
        panel->deviceBox.setSelectedId (2, juce::dontSendNotification);
        midiPanelClick (button);
    };

    clickWithADevice (panel->tapLearn);
    EXPECT_EQ (main.midiLearn.load(), 1);
    EXPECT_EQ (panel->tapLearn.getButtonText(), "Listening");
    EXPECT_EQ (main.getStatusLineText(), "Press a MIDI key for tap tempo.");

    clickWithADevice (panel->drumLearn);
    EXPECT_EQ (main.midiLearn.load(), 2);
    EXPECT_EQ (panel->drumLearn.getButtonText(), "Listening");
    EXPECT_EQ (panel->tapLearn.getButtonText(), "Learn");
    EXPECT_FALSE (panel->tapLearn.getToggleState());
    EXPECT_EQ (main.getStatusLineText(), "Press the MIDI key for pad 1.");

    // A key arriving ends the learn and the window shows it.
    main.finishKeyLearn (48, 2);
    EXPECT_EQ (panel->drumLearn.getButtonText(), "Learn");
    EXPECT_EQ (panel->drumRange.getText(), "C3  to  D#4");

    // Closing while listening ends the learn: the next key plays normally.
    clickWithADevice (panel->tapLearn);
    ASSERT_EQ (main.midiLearn.load(), 1);
    static_cast<MidiWindow*> (main.midiWindow.get())->closeButtonPressed();
    EXPECT_NE (main.midiWindow, nullptr);   // closes on a posted call
    midiPanelPump();
    EXPECT_EQ (main.midiWindow, nullptr);
    EXPECT_EQ (main.midiLearn.load(), 0);

    // Escape in the panel closes too.
    main.showMidi();
    EXPECT_TRUE (main.midiPanel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    midiPanelPump();
    EXPECT_EQ (main.midiWindow, nullptr);
}

TEST (MidiWindow, LearnWithNoInputSaysToChooseOneFirst)
{
    // No MIDI device is chosen (the box shows "None", also for a stored
    // device that is not connected): Learn does not listen for a key that
    // cannot come, and says what to do.
    TempFolder data (true);
    MainComponent main;
    main.midiDevice = "gone-device-id";
    main.showMidi();
    auto* panel = main.midiPanel;
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->deviceBox.getSelectedId(), 1);
    for (auto* button : { &panel->tapLearn, &panel->drumLearn })
    {
        midiPanelClick (*button);
        EXPECT_EQ (main.midiLearn.load(), 0);
        EXPECT_EQ (button->getButtonText(), "Learn");
        EXPECT_FALSE (button->getToggleState());
        EXPECT_EQ (main.getStatusLineText(), "Choose your MIDI device under Device first, then press Learn.");
    }
    main.closeMidi();
}

TEST (MidiWindow, SwitchesAndNoneAreStored)
{
    TempFolder data (true);
    MainComponent main;
    main.midiDevice = "gone-device-id";
    main.saveMidiSettings();
    main.showMidi();
    auto* panel = main.midiPanel;
    ASSERT_NE (panel, nullptr);
    // A stored device that is not connected shows "None", its identifier kept.
    EXPECT_EQ (panel->deviceBox.getSelectedId(), 1);
    EXPECT_EQ (midiPanelJq (data, ".midiDevice"), "gone-device-id");

    panel->deviceBox.setSelectedId (2, juce::dontSendNotification);
    panel->deviceBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (midiPanelJq (data, ".midiDevice"), "");

    midiPanelClick (panel->drumsOn);
    EXPECT_FALSE (main.midiDrumsOn.load());
    EXPECT_EQ (midiPanelJq (data, ".midiDrums"), "false");
    midiPanelClick (panel->keysOn);
    EXPECT_EQ (midiPanelJq (data, ".midiKeys"), "false");
    main.closeMidi();
}
