// The program's start puts its window on screen before it opens the sound
// device and prepares the engine; a Play pressed before the sound is ready
// is kept and plays once the device runs. Where no device opens, the start
// says so.

#include "app/MainComponent.h"
#include "app/OrvexApplication.h"
#include "ui/MainWidgets.h"
#include "audio/AudioSettingsWindow.h"
#include "audio/ScriptedDeviceType.h"
#include "support/AudioTestTools.h"
#include "support/DesktopApp.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace
{
    // A second of tone, listed and selected: what Play plays.
    void selectToneClip (MainComponent& main)
    {
        Clip clip;
        clip.id = clip.name = "tone";
        clip.sampleRate = 48000;
        clip.channels = 1;
        clip.status = "ready";
        clip.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 48000, 48000, 330));
        main.insertClip (0, clip);
        main.selectClipRow (0);
    }
}

TEST (SoundStart, WindowOnScreenFirstAndAnEarlyPlayPlaysOnceTheSoundIsReady)
{
    TempFolder data (true);
    auto script = std::make_shared<DeviceScript>();
    script->devices = { { "Box", { "Out 1", "Out 2" }, {} } };

    OrvexApplication::MainWindow window ("Orvex");
    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    // The driver the start finds, in place of the system's own.
    main->deviceManager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto id = juce::String ((juce::int64) (juce::pointer_sized_int) peer->getNativeHandle());
    // What the X server says of the window as the device opens.
    juce::String windowAtOpen;
    script->onOpen = [&]
    {
        if (windowAtOpen.isEmpty())
            windowAtOpen = TestTools::run ({ "xwininfo", "-id", id });
    };

    selectToneClip (*main);

    // Play, pressed before the message loop has run once: no sound yet.
    ASSERT_EQ (main->deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (main->playButton->onClick);
    main->playButton->onClick();
    EXPECT_EQ (main->getLastStatusText(), "Starting: tone");

    for (int i = 0; i < 3000 && ! (main->soundStarted && main->deviceManager.getCurrentAudioDevice() != nullptr); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    auto* device = main->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the sound never started";
    EXPECT_EQ (device->getName(), "Box");
    EXPECT_TRUE (windowAtOpen.contains ("Map State: IsViewable")) << windowAtOpen;

    // The device's first blocks carry the clip, from its start.
    const int block = device->getCurrentBufferSizeSamples();
    juce::AudioBuffer<float> out (2, block);
    float loudest = 0.0f;
    for (int b = 0; b < 8; ++b)
    {
        main->deviceOutput.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, block, {});
        loudest = std::max (loudest, out.getMagnitude (0, block));
    }
    EXPECT_GT (loudest, 0.05f);
    EXPECT_TRUE (main->previewTransport.isPlaying());
    EXPECT_GT (main->previewTransport.getCurrentPosition(), 0.0);
    EXPECT_LT (main->previewTransport.getCurrentPosition(), 0.5) << "played from its start";
}

// The real program started where no sound device opens (no JACK server to
// reach, no ALSA device): its start says so, and where to choose one, in
// the status line and as an error in its log.
TEST (SoundStart, WithNoSoundDeviceTheStartSaysSoAndWhereToChooseOne)
{
    apptest::DesktopApp desktop;
    const auto noCards = desktop.app.root / "alsa-without-cards.conf";
    ASSERT_TRUE (noCards.replaceWithText ("\n"));
    ASSERT_TRUE (desktop.start ({ "JACK_DEFAULT_SERVER=orvex-no-server-" + juce::String ((int) ::getpid()),
                                  "JACK_NO_START_SERVER=1", "ALSA_CONFIG_PATH=" + noCards.getFullPathName() }));
    const juce::String said = "  ERROR  Could not open a sound device, so Orvex plays nothing. "
                              "Choose one in Options > Audio settings.";
    EXPECT_TRUE (apptest::waitFor ([&]
    {
        for (const auto& line : desktop.app.logLines())
            if (line.endsWith (said))
                return true;
        return false;
    }, testlimit::remainingMs())) << desktop.app.logLines().joinIntoString ("\n");
}

// Where no device opens, Play in the window says that nothing can sound
// until one is chosen, and the device lists show that none is open, not a
// driver or an output as if chosen.
TEST (SoundStart, WithNoSoundDevicePlaySaysSoAndTheListsShowNoneOpen)
{
    TempFolder data (true);
    auto script = std::make_shared<DeviceScript>();
    script->devices = { { "Box", { "Out 1", "Out 2" }, {} } };
    script->failEveryOpen = true;

    OrvexApplication::MainWindow window ("Orvex");
    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    main->deviceManager.addAudioDeviceType (std::make_unique<ScriptedDeviceType> ("Test", script));
    const auto pumpUntil = [] (const std::function<bool()>& done)
    {
        while (! done() && testlimit::remainingMs() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return done();
    };
    ASSERT_TRUE (pumpUntil ([&] { return main->soundStarted; }));
    ASSERT_EQ (main->deviceManager.getCurrentAudioDevice(), nullptr);

    selectToneClip (*main);
    main->playButton->onClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! main->getLastStatusText().startsWith ("Starting"); }));
    EXPECT_EQ (main->getLastStatusText(), "Nothing can sound: no sound device is open. Choose one in Options > Audio settings.");

    // A list with nothing selected shows its "nothing selected" text.
    const auto showsNoDevice = [] (const juce::ComboBox& list)
    {
        return list.getSelectedId() == 0 && list.getTextWhenNothingSelected() == "No sound device";
    };
    EXPECT_TRUE (showsNoDevice (main->outputDeviceBox)) << main->outputDeviceBox.getText();
    main->showAudioSettings();
    ASSERT_NE (main->audioSettingsPanel, nullptr);
    auto& panel = *main->audioSettingsPanel;
    for (auto* list : { &panel.driverList, &panel.outputList, &panel.rateList, &panel.bufferList })
        EXPECT_TRUE (showsNoDevice (*list)) << list->getText();
    EXPECT_GE (panel.driverList.indexOfItemId (1), 0) << "the drivers are still there to choose";

    // Choosing the driver tries its device again and says why none opened.
    const auto opensBefore = script->opens;
    for (int i = 0; i < panel.driverList.getNumItems(); ++i)
        if (panel.driverList.getItemText (i) == "Test")
            panel.driverList.setSelectedItemIndex (i, juce::sendNotificationSync);
    EXPECT_GT (script->opens, opensBefore);
    EXPECT_EQ (main->getLastStatusText(), "The scripted device refused to open");
    EXPECT_TRUE (showsNoDevice (panel.driverList)) << panel.driverList.getText();
    main->closeAudioSettings();
}
