/*
 * Runs the audio settings panel and window against scripted devices, so no real hardware is
 * touched. A fixture registers the device type with the manager, then opens the choice on a file
 * in a temporary folder. Panels built on that choice are read through their combo boxes and
 * bounds. The last test also runs the message loop, because refilling and closing are checked only
 * after it has turned.
 */
#include "audio/AudioSettingsWindow.h"
#include "ScriptedDeviceType.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    struct SettingsFixture
    {
        SettingsFixture()
        {
            script->devices = { { "Box", { "Out 1", "Out 2" }, { "In 1" }, { 44100.0, 96000.0 }, { 256, 512 } },
                                { "Other", { "L", "R" }, {} } };
            manager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
            choice.open (data / "audio-device.xml");
        }
        // Closes the device while the manager, the script and the folder still exist. Members are
        // then destroyed in reverse order, so the choice goes before the manager it refers to.
        ~SettingsFixture() { manager.closeAudioDevice(); }

        TempFolder data { true };
        std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
        juce::AudioDeviceManager manager;
        AudioDeviceChoice choice { manager };
    };
}

TEST (AudioSettingsWindow, NearestRateAndSizeAreSelected)
{
    struct Case { juce::Array<double> values; double current; int expected; };
    const Case cases[] = {
        { { 44100.0, 96000.0 }, 70000.0, 0 },   // 25900 away against 26000
        { { 100.0, 200.0 }, 150.0, 0 },         // a tie picks the earlier entry
        { { 44100.0, 96000.0 }, 90000.0, 1 },
        { {}, 48000.0, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nearestIndex (c.values, c.current), c.expected) << c.current;

    SettingsFixture f;
    AudioSettingsPanel panel (f.choice, {});
    EXPECT_EQ (panel.driverList.getText(), "Test");
    EXPECT_EQ (panel.outputList.getItemText (0), "System default");
    EXPECT_EQ (panel.rateList.getNumItems(), 2);
    EXPECT_EQ (panel.bufferList.getText(), "512 samples");
    EXPECT_EQ (panel.inputList.getItemText (0), "Choose an input");

    // Choosing a buffer acts at once on the device.
    panel.bufferList.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (f.manager.getAudioDeviceSetup().bufferSize, 256);
    EXPECT_EQ (panel.bufferList.getText(), "256 samples");
}

TEST (AudioSettingsWindow, LayoutAt540By440)
{
    SettingsFixture f;
    AudioSettingsPanel panel (f.choice, {});
    panel.setSize (540, 440);
    EXPECT_EQ (panel.driverList.getBounds(), juce::Rectangle<int> (132, 14, 392, 32));
    EXPECT_EQ (panel.bufferList.getBounds(), juce::Rectangle<int> (132, 174, 392, 32));
    // The list's right edge is 132 + 392 = 524 and so is the help area's, 16 + 508, which leaves
    // 16 of the 540.
    EXPECT_EQ (panel.helpArea, juce::Rectangle<int> (16, 238, 508, 188));

    panel.setSize (100, 60);   // rows shrink, nothing goes negative
    EXPECT_GE (panel.driverList.getWidth(), 0);
    EXPECT_GE (panel.driverList.getHeight(), 0);
}

TEST (AudioSettingsWindow, EscapeTwiceClosesOnceAndDeviceChangesRefillIt)
{
    SettingsFixture f;
    int closes = 0;
    std::unique_ptr<AudioSettingsWindow> window;
    window = std::make_unique<AudioSettingsWindow> (f.choice, [&] { ++closes; window.reset(); });
    auto& panel = window->getPanel();

    // A change made from the main window's list reaches the open window.
    juce::ComboBox mainList;
    f.choice.outputList = &mainList;
    f.choice.fillOutputDeviceBox (mainList);
    f.choice.applyOutputChoice (1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (panel.outputList.getText(), "Other");

    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // The panel is used again after the first Escape, so the close may not destroy the window
    // inside keyPressed.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('a')));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (window, nullptr);
}
