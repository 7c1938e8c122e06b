#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/OrvexApplication.h"
#include "browser/BrowserTestSupport.h"
#include "clips/ClipList.h"
#include "support/AudioTestTools.h"
#include "support/PreviewStart.h"
#include "support/TempFolder.h"
#include "ui/MainWidgets.h"

using browsertest::pumpUntil;

namespace
{
    // Stands in for the browser executable: holds the real browser (and so
    // its first answer) back until the go file exists, 10 s at most.
    juce::String heldBrowser (const juce::File& go)
    {
        return "#!/bin/sh\ni=0\nwhile [ ! -e '" + go.getFullPathName() + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
               "exec /usr/bin/chromium \"$@\"\n";
    }

    // Pixels of the colour (each channel within 12) in the component as drawn.
    int pixelsOf (juce::Component& c, juce::Colour colour)
    {
        const auto shot = c.createComponentSnapshot (c.getLocalBounds());
        int n = 0;
        for (int y = 0; y < shot.getHeight(); y += 4)
            for (int x = 0; x < shot.getWidth(); x += 4)
            {
                const auto p = shot.getPixelAt (x, y);
                n += std::abs (p.getRed() - colour.getRed()) <= 12 && std::abs (p.getGreen() - colour.getGreen()) <= 12
                     && std::abs (p.getBlue() - colour.getBlue()) <= 12;
            }
        return n;
    }

    // Light pixels (text) in the area of the component, as drawn.
    int lightPixels (juce::Component& c, juce::Rectangle<int> area)
    {
        const auto shot = c.createComponentSnapshot (area);
        int n = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                n += shot.getPixelAt (x, y).getBrightness() > 0.35f;
        return n;
    }
}

// The browser's first answer is held back: meanwhile the window is on
// screen, its page area says the browser is starting, the clip list is there
// and the transport plays a clip. Once the browser answers, the start page
// is drawn in the page area.
TEST (BrowserStart, TheWindowWorksWhileTheBrowserStarts)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() || ! juce::File ("/usr/bin/chromium").existsAsFile())
        GTEST_SKIP() << "needs an X display and chromium";
    TempFolder data (true);
    {
        std::vector<Clip> clips;
        for (const auto* name : { "First take", "Second take" })
        {
            Clip c;
            c.id = name;
            c.name = name;
            c.sampleRate = 48000;
            c.channels = 1;
            c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 48000, 48000, 330));
            c.cropEnd = 48000;
            c.audioDirty = true;
            clips.push_back (std::move (c));
        }
        ASSERT_TRUE (ClipListFile::save (clips));
    }
    browsertest::HttpServer server;
    server.add ("/start.html", "<html><body style='margin:0;background:#2a7f62;height:100vh'></body></html>");
    server.add ("/later.html", "<html><body style='margin:0;background:#2a7f62;height:100vh'></body></html>");
    SettingsStore::setSessionString ("startPage", server.url ("/start.html"));

    const auto go = data / "go";
    const auto wrapper = data / "held-browser";
    ASSERT_TRUE (wrapper.replaceWithText (heldBrowser (go), false, false, "\n"));
    ASSERT_TRUE (wrapper.setExecutePermission (true));
    chromiumSetHelperPathForTesting (wrapper.getFullPathName());
    static char name[] = "orvex_tests";
    static char* args[] = { name, nullptr };
    ASSERT_EQ (chromiumExecuteSubprocess (1, args), -1);

    {
        OrvexApplication::MainWindow window ("Orvex " + versionLabel ("1.1.21"));
        auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
        ASSERT_NE (main, nullptr);
        // The browser has not answered, and everything else is there.
        EXPECT_TRUE (chromiumIsStarting());
        EXPECT_FALSE (chromiumIsReady());
        EXPECT_FALSE (go.exists());
        EXPECT_TRUE (window.isOnDesktop() && window.isVisible());
        ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && main->isShowing(); }, testlimit::remainingMs()));
        EXPECT_EQ (main->clipTable.getNumRows(), 2);
        main->clipTable.selectRow (0);
        main->playButton->onClick();
        ASSERT_TRUE (waitForPreview (*main));
        EXPECT_EQ (main->playingRow, 0);
        EXPECT_EQ (main->getLastStatusText(), "Playing: First take");
        main->stopAll();

        // The page area says so, in light text on black.
        ASSERT_TRUE (pumpUntil ([&] { return ! main->pageBrowser->getBounds().isEmpty(); }, testlimit::remainingMs()));
        const auto pageArea = main->pageBrowser->getBounds();
        EXPECT_TRUE (main->pageBrowser->showsStartingNote());
        EXPECT_GT (lightPixels (*main, pageArea), 30);
        // An address typed meanwhile: the line says it waits for the
        // browser, and says so no longer once the page has opened.
        const auto later = server.url ("/later.html");
        main->getAddressField().setText (later, juce::dontSendNotification);
        main->goToAddress();
        EXPECT_EQ (main->getLastStatusText(), "The browser is still starting. The page opens when it is ready.");
        EXPECT_TRUE (chromiumIsStarting()) << "the checks above ran while the browser was held back";

        // The browser answers: the start page is drawn where the note was.
        ASSERT_TRUE (go.create());
        EXPECT_TRUE (pumpUntil ([&] { return chromiumIsReady(); }, testlimit::remainingMs()));
        EXPECT_TRUE (pumpUntil ([&] { return main->getLastStatusText() == "Opened " + later; }, testlimit::remainingMs())) << main->getLastStatusText();
        EXPECT_TRUE (pumpUntil ([&] { return main->pageBrowser->isShowing() && pixelsOf (*main->pageBrowser, juce::Colour (0xff2a7f62)) > 100; },
                                testlimit::remainingMs()));
        EXPECT_FALSE (main->pageBrowser->showsStartingNote());
    }
    chromiumShutdown();
    chromiumSetHelperPathForTesting ("/usr/bin/chromium");
}

// A browser that ends before its first answer: the window is up meanwhile,
// and then the page area and the status line say that it did not start.
TEST (BrowserStart, ABrowserThatEndsBeforeItAnswersIsReported)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    TempFolder data (true);
    const auto go = data / "go";
    const auto wrapper = data / "ending-browser";
    ASSERT_TRUE (wrapper.replaceWithText ("#!/bin/sh\nwhile [ ! -e '" + go.getFullPathName() + "' ]; do sleep 0.05; done\nexit 3\n",
                                          false, false, "\n"));
    ASSERT_TRUE (wrapper.setExecutePermission (true));
    chromiumSetHelperPathForTesting (wrapper.getFullPathName());
    static char name[] = "orvex_tests";
    static char* args[] = { name, nullptr };
    ASSERT_EQ (chromiumExecuteSubprocess (1, args), -1);

    {
        OrvexApplication::MainWindow window ("Orvex " + versionLabel ("1.1.21"));
        auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
        ASSERT_NE (main, nullptr);
        EXPECT_TRUE (main->pageBrowser->isStarting());
        EXPECT_FALSE (main->pageBrowser->hasFailed());
        ASSERT_TRUE (go.create());
        ASSERT_TRUE (pumpUntil ([&] { return main->pageBrowser->hasFailed(); }, testlimit::remainingMs()));
        // (Where no sound device opens, the line says that too.)
        EXPECT_TRUE (main->getLastStatusText().startsWith ("The page browser did not start.")) << main->getLastStatusText();
        EXPECT_FALSE (main->pageBrowser->showsStartingNote());
        EXPECT_FALSE (data.folder.getChildFile ("Chromium/owner.pid").exists());
    }
    chromiumShutdown();
    chromiumSetHelperPathForTesting ("/usr/bin/chromium");
}
