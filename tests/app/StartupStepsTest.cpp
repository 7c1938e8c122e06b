// What the main component restores and does as its construction ends: the
// saved arpeggiator, the work file, the start page, the first status text,
// the pad Mono switch, the wired callbacks and the window's icon.

#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "ui/PanBar.h"
#include "base/SettingsStore.h"
#include "app/OrvexApplication.h"
#include "app/WindowIcon.h"
#include "browser/BrowserBar.h"
#include "clips/WaveStrip.h"
#include "ui/LevelMeter.h"
#include "support/AudioTestTools.h"
#include "support/CapturingLogger.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"
#include "ui/LayoutTestSupport.h"

namespace
{
    // Adds nothing to the themed fixture; it gives these tests their suite name.
    struct StartupSteps : UiTest::Themed {};
    using LayoutTest::sessionOf;
}

TEST_F (StartupSteps, ArpeggiatorIsOnOnlyWithATargetOn)
{
    struct Case { bool sampleOff, synth, sampler, on; };
    // The clip target is stored inverted, as arpSampleOff, while the other two are stored as on.
    // The saved arpOn is true in every case, so the first row shows that it is overruled when no
    // target is left. In the third row the synth alone keeps the arpeggiator on: arp.sample is
    // false, and of the two racks checked only busRacks[2] runs.
    const Case cases[] {
        { true, false, false, false },   // every target off: off
        { false, false, false, true },   // the clip target
        { true, true, false, true },
        { true, false, true, true },
    };
    for (const auto& c : cases)
    {
        TempFolder data (true);
        // Must come before the component is built, because the constructor is what restores the
        // session.
        SettingsStore::saveSession (sessionOf ({ { "arpOn", true }, { "arpSampleOff", c.sampleOff },
                                                 { "arpSynth", c.synth }, { "arpSampler", c.sampler } }));
        MainComponent main;
        const auto& arp = main.legacyArp;
        EXPECT_EQ (arp.on, c.on) << c.sampleOff << c.synth << c.sampler;
        EXPECT_EQ (arp.sample, c.on && ! c.sampleOff);
        EXPECT_EQ (arp.synth, c.synth);
        EXPECT_EQ (arp.sampler, c.sampler);
        EXPECT_EQ (main.busRacks[2].arp.on, c.synth);
        EXPECT_EQ (main.busRacks[4].arp.on, c.sampler);
    }
}

TEST_F (StartupSteps, WorkFileAndStartPageFallBackAndNothingIsRewritten)
{
    // 10000 characters with the slash: it looks like an absolute path but is refused for its
    // length.
    const auto longPath = "/" + juce::String::repeatedString ("a", 9999);
    struct Case { juce::var workFile, startPage; bool hasWork; juce::String page; };
    // Each row pairs two independent settings. Blank text, a number and the overlong path give no
    // work file, while a real path loses its outer spaces. The start page falls back to the
    // default for about:blank, a javascript: address and blank text; the https address is kept
    // even though the work file beside it is refused.
    const Case cases[] {
        { "   ", "about:blank", false, MainComponent::defaultStartPage() },
        { " /tmp/song.ovx ", "javascript:alert(1)", true, MainComponent::defaultStartPage() },
        { 42, "https://example.org/x", false, "https://example.org/x" },
        { longPath, "  ", false, MainComponent::defaultStartPage() },
    };
    for (const auto& c : cases)
    {
        TempFolder data (true);
        SettingsStore::saveSession (sessionOf ({ { "workFile", c.workFile }, { "startPage", c.startPage } }));
        MainComponent main;
        EXPECT_EQ (main.currentWorkFile != juce::File(), c.hasWork) << c.workFile.toString().substring (0, 40);
        if (c.hasWork)
            EXPECT_EQ (main.currentWorkFile.getFullPathName(), "/tmp/song.ovx");
        ASSERT_NE (main.browserBar, nullptr);
        EXPECT_EQ (main.browserBar->address.getText(), c.page);
        // The caret at 0 keeps the beginning of a long address in view.
        EXPECT_EQ (main.browserBar->address.getCaretPosition(), 0);
        // Trimming and falling back apply only in memory: the stored path still has its outer
        // spaces, and the refused addresses are still there.
        const auto stored = SettingsStore::loadSession();
        EXPECT_EQ (stored.getProperty ("workFile", {}), c.workFile) << "read, not rewritten";
        EXPECT_EQ (stored.getProperty ("startPage", {}), c.startPage);
    }
}

TEST_F (StartupSteps, FirstStatusNamesTheOutputErrorOnlyWhenNoDeviceIsOpen)
{
    TempFolder data (true);
    MainComponent main;
    juce::AudioDeviceManager closed;   // never initialised: no device open
    AudioDeviceChoice choice { closed };
    const juce::String none = "Could not open a sound device, so Orvex plays nothing. Choose one in Options > Audio settings.";
    struct Case { juce::String error, status; int errors; };
    // A driver's own error is quoted after "Audio output: "; an empty one gives the general
    // sentence. Both count as one error in the log.
    const Case cases[] { { "x", "Audio output: x", 1 }, { "", none, 1 } };
    for (const auto& c : cases)
    {
        // Overwrites the text of the construction or the previous case, so a call that sets
        // nothing cannot pass.
        main.setStatus ("before");
        // Replaces the result of the component's own start, so the outcome does not depend on the
        // sound devices of the machine.
        main.deviceStartupStatus = choice.startupStatus (c.error);
        // Created after setStatus, so it captures only what showStartupStatus logs.
        CapturingLogger log;
        main.showStartupStatus();
        EXPECT_EQ (main.getLastStatusText(), c.status);
        EXPECT_EQ (log.count ("ERROR"), c.errors) << log.lines.joinIntoString ("\n");
        // Together with the ERROR count this means that nothing else is logged, at any level.
        EXPECT_EQ (log.lines.size(), c.errors);
    }
}

TEST_F (StartupSteps, MonoSwitchSpeaksForTheShownPad)
{
    TempFolder data (true);
    MainComponent main;
    main.waveStrip->setSize (496, 152);
    juce::AudioBuffer<float> snare (1, 2400);
    // A new AudioBuffer holds undefined samples; clearing it leaves the single peak set next as
    // the only sound.
    snare.clear();
    snare.setSample (0, 5, 0.8f);
    // Pads are counted from 0 in code and from 1 in the status text, so index 3 is "Pad 4".
    ASSERT_TRUE (main.drumRack.assignAudio (3, snare, 48000, "Snare", {}));
    main.shownPad = 3;
    main.showPadWave();
    auto& mono = main.waveStrip->monoTick();
    for (const bool on : { true, false })
    {
        // Setting the state without a notification does not fire onClick, so the handler is called
        // by hand afterwards, once the tick already holds the new state, as after a real click.
        mono.setToggleState (on, juce::dontSendNotification);
        mono.onClick();
        EXPECT_EQ (main.drumRack.isPadMono (3), on);
        EXPECT_EQ (main.getLastStatusText(), on ? "Pad 4 plays in mono." : "Pad 4 plays as it was recorded.");
    }
}

// Every callback the closing steps and the restores wire is set, and the
// frame tick is attached.
TEST_F (StartupSteps, CallbacksAreWiredAndTheFrameTickAttached)
{
    TempFolder data (true);
    MainComponent main;
    ASSERT_NE (main.levelMeter, nullptr);
    EXPECT_TRUE (main.levelMeter->onDoubleClick && main.levelMeter->onRightClick);
    for (auto* bar : { main.panBar.get(), main.widthBar.get() })
    {
        ASSERT_NE (bar, nullptr);
        EXPECT_TRUE (bar->onDragStart && bar->onChange && bar->onDragEnd);
    }
    EXPECT_EQ (main.panBar->getTooltip(), "Pan of the selected clip. Drag up for right, down for left. Double-click "
                                          "returns to the centre. The same as Pan in Edit.");
    EXPECT_EQ (main.widthBar->getTooltip(), "Width of the Mono clip: 100 % stays mono, up to 200 % opens it back out "
                                            "into stereo. Drag up or down. Double-click returns to 100 %. The same as "
                                            "Width in Edit.");
    // 1.0 is the 100 % of the tooltip, the value a double-click returns to.
    EXPECT_FLOAT_EQ (main.widthBar->getValue(), 1.0f);
    EXPECT_TRUE ((bool) main.waveStrip->onMonoChanged);
    EXPECT_NE (main.frameTicks, nullptr);
}

TEST_F (StartupSteps, WindowIconIsTheMarkOn256Square)
{
    const auto icon = WindowIcon::make();
    ASSERT_TRUE (icon.isValid());
    EXPECT_EQ (icon.getWidth(), 256);
    EXPECT_EQ (icon.getHeight(), 256);
    EXPECT_TRUE (icon.hasAlphaChannel());
    // Transparent outside (8, 8, 240, 240); the mark drawn inside.
    int inside = 0, outside = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const auto alpha = icon.getPixelAt (x, y).getAlpha();
            // Half-open bounds: 8 to 247 is inside, which makes 240 pixels each way.
            const bool in = x >= 8 && x < 248 && y >= 8 && y < 248;
            (in ? inside : outside) += alpha > 0 ? 1 : 0;
        }
    // Any alpha above 0 counts, so even a faint smoothed pixel in the margin fails.
    EXPECT_EQ (outside, 0);
    // A low floor against 57600 inside pixels: it proves that something is drawn, not its shape.
    EXPECT_GT (inside, 500);

    // A main component gone before its posted icon call runs: nothing happens.
    TempFolder data (true);
    std::make_unique<MainComponent>().reset();
    // No expectation follows: the 50 ms give the posted call time to run, and a use of the
    // destroyed component would show as a crash.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // The real window carries it as _NET_WM_ICON at every size task bars ask
    // for, with its name as _NET_WM_NAME.
    OrvexApplication::MainWindow window ("Orvex");
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // On X11 the native handle is the window's id, which xprop takes as a decimal number.
    const auto id = juce::String ((juce::int64) (juce::pointer_sized_int) peer->getNativeHandle());
    juce::String shown;
    // One xprop answer lists all the sizes in the property, so the 128 entry ends the wait and the
    // same answer is then checked for each size.
    while (! shown.contains ("Icon (128 x 128)") && testlimit::remainingMs() > 0)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
        shown = TestTools::run ({ "xprop", "-id", id, "_NET_WM_ICON" });
    }
    for (int size : WindowIcon::sizes())
        EXPECT_TRUE (shown.contains ("Icon (" + juce::String (size) + " x " + juce::String (size) + ")")) << size;
    // No work file is set in this session, so the title is the bare name given to the window.
    EXPECT_EQ (TestTools::run ({ "xprop", "-id", id, "_NET_WM_NAME" }).trim(), "_NET_WM_NAME(UTF8_STRING) = \"Orvex\"");
}
