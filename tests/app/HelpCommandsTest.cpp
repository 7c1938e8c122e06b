#include "support/TestLimit.h"
#include "app/MainComponent.h"
#include "app/AboutWindow.h"
#include "base/Folders.h"
#include "app/UpdateCheck.h"
#include "browser/FetchTestSupport.h"
#include "support/AppProcess.h"
#include "support/UiTestSupport.h"

namespace
{
    void pumpFor (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    template <typename Ready>
    bool pumpUntil (Ready&& ready, int ms = testlimit::remainingMs())
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! ready() && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return ready();
    }

    struct HelpFixture
    {
        TempFolder data { true };
        fetchtest::ToolFolder tools;
        std::unique_ptr<MainComponent> main;

        HelpFixture()
        {
            // Recording stand-ins for the file manager call and the opener.
            tools.script ("gdbus", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                       + tools.argsFile ("gdbus").getFullPathName() + "'\nexit 1");
            tools.script ("xdg-open", "printf '%s\\n' \"$1\" >> '" + tools.argsFile ("xdg-open").getFullPathName() + "'");
            main = std::make_unique<MainComponent>();
            main->setSize (1280, 800);
            main->resized();
        }
        ~HelpFixture()
        {
            main.reset();
            pumpFor (20);
        }
    };
}

TEST (HelpCommands, ReportABugAndLogs)
{
    HelpFixture f;
    f.main->copyBugReportAddress();
    const auto address = SiteConfig::supportAddress();
    EXPECT_TRUE (address.contains ("@"));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), address);
    EXPECT_EQ (f.main->getLastStatusText(), "Copied email address: " + address);

    const auto log = logsFolder().getChildFile ("Orvex.log");
    log.deleteFile();
    f.main->openLogsFolder();
    EXPECT_TRUE (log.existsAsFile());
    // The file manager was not there: the folder opens instead, and only
    // once the opener succeeded does the line say so.
    ASSERT_TRUE (pumpUntil ([&] { return f.main->getLastStatusText().startsWith ("Opened"); }));
    EXPECT_EQ (f.main->getLastStatusText(), "Opened the Logs folder. Attach Orvex.log to a bug report.");
    const auto gdbus = f.tools.args ("gdbus");
    EXPECT_TRUE (gdbus.contains ("org.freedesktop.FileManager1.ShowItems"));
    EXPECT_TRUE (gdbus.joinIntoString ("|").contains ("['file://")) << gdbus.joinIntoString ("|");
    EXPECT_TRUE (gdbus.joinIntoString ("|").contains ("/Orvex.log']")) << gdbus.joinIntoString ("|");
    ASSERT_EQ (f.tools.args ("xdg-open").size(), 1);
    EXPECT_EQ (f.tools.args ("xdg-open")[0], log.getParentDirectory().getFullPathName());
}

// The Logs command tells what the opener did: a failed opener is reported
// (with where the log is), also when it fails only after a few seconds; it
// counts as opened only once it ended well; and no opener or file-manager
// call is left behind as a zombie.
TEST (HelpCommands, LogsFolderOpenerOutcomes)
{
    HelpFixture f;
    const auto folder = logsFolder().getFullPathName();
    struct Case { const char* opener; juce::String status; };
    const Case cases[] = {
        { "exit 3", "Could not open the Logs folder. Orvex.log is in " + folder + "." },
        { "exec sleep 3", "Opened the Logs folder. Attach Orvex.log to a bug report." },
        { "sleep 2.5; exit 3", "Could not open the Logs folder. Orvex.log is in " + folder + "." },
        { "exit 0", "Opened the Logs folder. Attach Orvex.log to a bug report." },
    };
    for (const auto& c : cases)
    {
        f.tools.script ("xdg-open", c.opener);
        f.main->setStatus ("waiting");
        f.main->openLogsFolder();
        EXPECT_EQ (f.main->getLastStatusText(), "waiting") << c.opener; // nothing claimed before the answer
        ASSERT_TRUE (pumpUntil ([&] { return f.main->getLastStatusText() != "waiting"; }, testlimit::remainingMs())) << c.opener;
        EXPECT_EQ (f.main->getLastStatusText(), c.status) << c.opener;
    }
    // Every child ended by now (the sleeping opener too) and was reaped.
    pumpFor (2500);
    const auto zombies = apptest::zombieChildren();
    EXPECT_TRUE (zombies.isEmpty()) << zombies.joinIntoString ("\n");
}

// "About" opens a 380 x 118 window (or fronts the open one); Escape in the
// window or the panel closes it by a posted call.
TEST (HelpCommands, AboutWindow)
{
    HelpFixture f;
    auto& main = *f.main;
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass);
        main.showAbout();
        auto* window = main.getAboutWindow();
        ASSERT_NE (window, nullptr);
        main.showAbout();
        EXPECT_EQ (main.getAboutWindow(), window);
        EXPECT_EQ (window->getName(), "About");
        EXPECT_FALSE (window->isUsingNativeTitleBar());
        EXPECT_EQ (window->getTitleBarHeight(), 32);
        EXPECT_FALSE (window->isResizable());
        auto* panel = dynamic_cast<AboutPanel*> (window->getContentComponent());
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (panel->onClose);
        EXPECT_EQ (panel->getBounds().getWidth(), 380);
        EXPECT_EQ (panel->getHeight(), 118);
        if (pass == 0)
            EXPECT_TRUE (window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (main.getAboutWindow(), window) << "closed only by the posted call";
        ASSERT_TRUE (pumpUntil ([&] { return main.getAboutWindow() == nullptr; }));
    }
    // A close posted after the main component went does nothing.
    main.showAbout();
    main.getAboutWindow()->closeButtonPressed();
    f.main.reset();
    pumpFor (30);
}

// Black, the title line in 0xffe7e9ea from (20, 18), the link underlined
// only while the mouse is over it.
TEST (HelpCommands, AboutPicture)
{
    Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    {
        AboutPanel panel;
        const auto shot = UiTest::snapshot (panel);
        EXPECT_EQ (UiTest::pixelAt (shot, 5, 5), 0xff000000u);
        EXPECT_EQ (UiTest::pixelAt (shot, 370, 110), 0xff000000u);
        bool title = false, beforeTitle = false;
        for (int y = 18; y < 42; ++y)
            for (int x = 0; x < 200; ++x)
                if (shot.getPixelAt (x, y).getARGB() == 0xffe7e9ea)
                    (x < 20 ? beforeTitle : title) = true;
        EXPECT_TRUE (title);
        EXPECT_FALSE (beforeTitle);

        auto& link = panel.getSiteLink();
        EXPECT_EQ (link.getPosition(), juce::Point<int> (20, 78));
        const int underline = link.getY() + link.getHeight() - 2;
        const auto lineLit = [&] (const juce::Image& image)
        {
            int lit = 0;
            for (int x = 20; x < link.getRight() - 4; ++x)
                lit += image.getPixelAt (x, underline).getBrightness() > 0.5f ? 1 : 0;
            return lit;
        };
        const int idle = lineLit (shot);
        link.mouseEnter (UiTest::mouseAt (link, { 5, 5 }, { 5, 5 }));
        EXPECT_EQ (lineLit (UiTest::snapshot (panel)), link.getWidth() - 4) << idle;
        EXPECT_LT (idle, (link.getWidth() - 4) / 2);
        link.mouseExit (UiTest::mouseAt (link, { 5, 5 }, { 5, 5 }));
        EXPECT_EQ (lineLit (UiTest::snapshot (panel)), idle);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// The check runs on its own thread and shows its answer on the message
// thread; a user check while one runs starts nothing more.
TEST (HelpCommands, UpdateCheck)
{
    HelpFixture f;
    auto& main = *f.main;
    std::atomic<int> probes { 0 };
    UpdateResult answer { "1.2.0.0", "https://tarrow.test/downloads/Orvex-v1.2-linux.tar.gz" };
    main.updateProbe = [&probes, &answer] (const juce::String& current, UpdateResult& result)
    {
        ++probes;
        juce::Thread::sleep (150);
        if (current == "1.1.21")
            result = answer;
    };
    EXPECT_FALSE (main.updateButton.isVisible());
    main.checkForUpdate (true);
    main.checkForUpdate (true);
    EXPECT_EQ (main.getLastStatusText(), "Checking for updates...");
    ASSERT_TRUE (pumpUntil ([&] { return ! main.isCheckingForUpdates(); }));
    EXPECT_EQ (probes.load(), 1);
    EXPECT_EQ (main.getLastStatusText(), "Update 1.2.0.0 is ready");
    EXPECT_TRUE (main.updateButton.isVisible());
    EXPECT_TRUE (main.updateLabel.isVisible());
    EXPECT_EQ (main.updateLabel.getText(), "Update 1.2.0.0 is ready");
    EXPECT_EQ (main.updateLabel.findColour (juce::Label::textColourId).getARGB(), 0xffe7e9ea);

    main.updateButton.triggerClick();
    pumpFor (50);
    ASSERT_TRUE (pumpUntil ([&] { return f.tools.args ("xdg-open").size() == 1; }));
    EXPECT_EQ (f.tools.args ("xdg-open")[0], SiteConfig::downloadPageAddress());
    EXPECT_TRUE (SiteConfig::downloadPageAddress().endsWith ("/software/orvex#download"));
    EXPECT_EQ (main.getLastStatusText(), "The new build is on " + SiteConfig::siteName() + ".");

    // No newer build: the user hears so; a silent check says nothing.
    answer = {};
    main.checkForUpdate (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! main.isCheckingForUpdates(); }));
    EXPECT_EQ (main.getLastStatusText(), "No newer build was found.");
    main.setStatus ("Ready");
    main.checkForUpdate (false);
    EXPECT_FALSE (main.isCheckingForUpdates());
    ASSERT_TRUE (pumpUntil ([&] { return probes.load() == 3; }));
    pumpFor (100);
    EXPECT_EQ (main.getLastStatusText(), "Ready");
    EXPECT_EQ (main.getFoundUpdateVersion(), "1.2.0.0"); // an update stays found

    // A result arriving after the component went is dropped.
    main.checkForUpdate (true);
    f.main.reset();
    pumpFor (300);
}

// Without a configured host a user check asks nobody and says so.
TEST (HelpCommands, NoHostNoRequest)
{
    if (! SiteConfig::updateHosts().isEmpty())
        GTEST_SKIP() << "this build names update hosts";
    HelpFixture f;
    f.main->checkForUpdate (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! f.main->isCheckingForUpdates(); }));
    EXPECT_EQ (f.main->getLastStatusText(), "This build does not check for updates.");
    EXPECT_FALSE (f.main->updateButton.isVisible());
}
