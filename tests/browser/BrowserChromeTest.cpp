/*
 * Drives the main component and a real page browser against a local HTTP server, covering find,
 * the address bar, history, the start page and the take choices. Page actions finish
 * asynchronously, so the test pumps the message loop until the address, load state or status text
 * shows the result. Settings are checked through the store and, for the start page, also in the
 * session file on disk.
 */
#include "support/TestLimit.h"
#include "BrowserTestSupport.h"
#include "browser/BrowserBar.h"

using namespace browsertest;

namespace
{
    class BrowserChrome : public BrowserFixture
    {
    protected:
        // Runs the action and returns the status it leads to. The "-" set first makes a repeated
        // message visible: two finds in a row can both end in "Found on the page.", and without
        // the marker the second wait would end at once on the old text. If time runs out, "-"
        // itself comes back.
        juce::String waitForStatus (MainComponent& main, std::function<void()> action)
        {
            main.setStatus ("-");
            action();
            pumpUntil ([&] { return main.getLastStatusText() != "-"; }, testlimit::remainingMs());
            return main.getLastStatusText();
        }

        // Reads the value with the jq tool, independently of the program's own JSON code. The
        // output keeps its JSON quotes, so an empty string reads as two quote marks and a missing
        // key as null.
        juce::String storedStartPage()
        {
            juce::ChildProcess jq;
            const auto file = folder.getChildFile ("session.json").getFullPathName();
            if (! jq.start (juce::StringArray { "jq", "-c", ".startPage", file }))
                return "jq failed";
            return jq.readAllProcessOutput().trim();
        }
    };
}

TEST_F (BrowserChrome, OpensTheStartPageFindsTextAndStoresTheStartPage)
{
    HttpServer server;
    server.add ("/start.html", "<html><body><p>hello world, say \"hi\" \xe2\x80\xa8 there</p></body></html>");
    server.add ("/other.html", "<html><body>other</body></html>");
    // Has to be stored before the main component is made, which opens this page on its own.
    SettingsStore::setSessionString ("startPage", server.url ("/start.html"));

    MainComponent main;
    ASSERT_NE (main.pageBrowser, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return main.pageAddress == server.url ("/start.html") && main.pageBrowser->isPageLoaded(); }));
    EXPECT_EQ (main.getAddressField().getText(), server.url ("/start.html"));

    // Find: found, not found, empty; quotes and line separators stay text.
    main.getFindField().setText ("WORLD");
    // The page has "world" in small letters, so the match ignores case.
    EXPECT_EQ (waitForStatus (main, [&] { main.findOnPage (false); }), "Found on the page.");
    main.getFindField().setText ("say \"hi\"");
    EXPECT_EQ (waitForStatus (main, [&] { main.findOnPage (true); }), "Found on the page.");
    main.getFindField().setText ("zz\"');\xe2\x80\xa8//");
    EXPECT_EQ (waitForStatus (main, [&] { main.findOnPage (false); }), "No matches on this page.");
    main.getFindField().setText ("");
    main.findOnPage (false);
    // Checked without pumping: an empty search is answered within the call itself.
    EXPECT_EQ (main.getLastStatusText(), "Type something to find on the page.");

    main.openFindBar();
    EXPECT_TRUE (main.findBarOpen);
    EXPECT_TRUE (main.getFindField().isVisible());
    main.closeFindBar();
    EXPECT_FALSE (main.getFindField().isVisible());

    // The address bar navigates; the page's address comes back into it.
    main.getAddressField().setText (server.url ("/other.html"));
    main.goToAddress();
    ASSERT_TRUE (pumpUntil ([&] { return main.pageAddress == server.url ("/other.html") && main.pageBrowser->isPageLoaded(); }));
    EXPECT_EQ (main.getAddressField().getText(), server.url ("/other.html"));
    main.pageBack();
    ASSERT_TRUE (pumpUntil ([&] { return main.pageAddress == server.url ("/start.html") && main.pageBrowser->isPageLoaded(); }));
    main.pageForward();
    ASSERT_TRUE (pumpUntil ([&] { return main.pageAddress == server.url ("/other.html"); }));

    // The start page setting.
    main.setStartPage ("  ");
    EXPECT_EQ (main.getLastStatusText(), "The browser opens on Freesound at startup.");
    EXPECT_EQ (storedStartPage(), "\"\"");
    EXPECT_EQ (main.startPageUrl(), MainComponent::defaultStartPage());
    main.setStartPage (" http://127.0.0.1:9/x ");
    EXPECT_EQ (main.getLastStatusText(), "The browser opens on http://127.0.0.1:9/x at startup.");
    EXPECT_EQ (storedStartPage(), "\"http://127.0.0.1:9/x\"");
    // Choosing the default page stores an empty string, not its address, the same as clearing the
    // setting.
    main.setStartPage (MainComponent::defaultStartPage());
    EXPECT_EQ (storedStartPage(), "\"\"");
    // Written straight to the store, past setStartPage; a value with no scheme is not used and the
    // default applies.
    SettingsStore::setSessionString ("startPage", "example.com");
    EXPECT_EQ (main.startPageUrl(), MainComponent::defaultStartPage());

    // Take mode choices are stored together and reported.
    main.browserBar->takeModeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (main.isDirectMode());
    EXPECT_EQ (SettingsStore::sessionString ("takeMode"), "direct");
    EXPECT_EQ (main.getLastStatusText(), "Direct downloads the address instead of sampling it.");
    main.browserBar->takeKindBox.setSelectedId (2, juce::sendNotificationSync);
    main.browserBar->videoFormatBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (SettingsStore::sessionString ("videoFormat"), "webm");
    EXPECT_EQ (main.getLastStatusText(), "Video saves WebM files.");
    EXPECT_EQ ((bool) main.pageBrowser->isVisible(), true);
}
