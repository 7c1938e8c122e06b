#include "BrowserTestSupport.h"

using namespace browsertest;

namespace
{
    class SavedPageStar : public BrowserFixture
    {
    protected:
        // The saved pages with this address, as "url|title" texts.
        static juce::StringArray pagesAt (const MainComponent& main, const juce::String& url)
        {
            juce::StringArray found;
            for (const auto& p : main.savedPages)
                if (p.url == url)
                    found.add (p.url + "|" + p.title);
            return found;
        }

        // The titles "bookmarks.json" holds, read by jq.
        juce::String storedTitles()
        {
            juce::ChildProcess jq;
            if (! jq.start (juce::StringArray { "jq", "-c", "[.pages[].title]", folder.getChildFile ("bookmarks.json").getFullPathName() }))
                return "jq failed";
            return jq.readAllProcessOutput().trim();
        }

        static bool show (MainComponent& main, const juce::String& url)
        {
            main.getAddressField().setText (url);
            main.goToAddress();
            return pumpUntil ([&] { return main.pageAddress == url && main.pageBrowser->isPageLoaded(); });
        }
    };
}

TEST_F (SavedPageStar, SavesThePageTitleOnceAndForgetsASavedPage)
{
    HttpServer server;
    server.add ("/a.html", "<html><head><title>Song A</title></head><body>a</body></html>");
    server.add ("/b.html", "<html><head><title>Song B</title></head><body>b</body></html>");
    server.add ("/c.html", "<html><head><title>Song C</title></head><body>c</body></html>");
    SettingsStore::setSessionString ("startPage", server.url ("/a.html"));
    const auto a = server.url ("/a.html"), b = server.url ("/b.html"), c = server.url ("/c.html");

    MainComponent main;
    ASSERT_NE (main.pageBrowser, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return main.pageAddress == a && main.pageBrowser->isPageLoaded(); }));
    main.savedPages.clear();

    // The star saves the page under its document title.
    main.saveOrForgetPage();
    ASSERT_TRUE (pumpUntil ([&] { return main.isPageSaved (a); }));
    EXPECT_EQ (main.getLastStatusText(), "Saved page");
    EXPECT_EQ (pagesAt (main, a).joinIntoString (";"), a + "|Song A");
    EXPECT_EQ (storedTitles(), "[\"Song A\"]");

    // Two clicks before the first answer: one page, then the second click
    // finds it saved.
    ASSERT_TRUE (show (main, b));
    main.saveOrForgetPage();
    main.saveOrForgetPage();
    ASSERT_TRUE (pumpUntil ([&] { return main.getLastStatusText() == "Page already saved"; }));
    EXPECT_EQ (pagesAt (main, b).joinIntoString (";"), b + "|Song B");
    EXPECT_EQ (main.savedPages.size(), 2u);

    // The page moves to another address before the star's answer: the page
    // clicked on is saved, without the other page's title.
    ASSERT_TRUE (show (main, c));
    main.pageBrowser->evaluateJavascript ("history.pushState(null, '', '/moved.html'); document.title = 'Moved'", {});
    main.saveOrForgetPage();   // the address bar still shows the clicked page
    ASSERT_TRUE (pumpUntil ([&] { return main.isPageSaved (c); }));
    EXPECT_EQ (main.getLastStatusText(), "Saved page");
    EXPECT_EQ (pagesAt (main, c).joinIntoString (";"), c + "|");
    EXPECT_EQ (storedTitles(), "[\"\",\"Song B\",\"Song A\"]");

    // On a saved page the star forgets it, at once.
    ASSERT_TRUE (show (main, a));
    main.saveOrForgetPage();
    EXPECT_EQ (main.getLastStatusText(), "Removed saved page");
    EXPECT_FALSE (main.isPageSaved (a));
    EXPECT_EQ (storedTitles(), "[\"\",\"Song B\"]");
}

// A page that fails to load shows the browser's error page: the bar keeps
// the address that failed, the star saves that address (never the error
// page's own), and the browser's internal pages, local files, scripts and
// inline documents are refused as the bar's input.
TEST_F (SavedPageStar, ErrorPageSavesTheFailedAddressAndInternalPagesAreRefused)
{
    HttpServer server;
    server.add ("/a.html", "<html><head><title>Song A</title></head><body>a</body></html>");
    SettingsStore::setSessionString ("startPage", server.url ("/a.html"));
    const auto a = server.url ("/a.html");
    juce::String failed;
    {
        HttpServer closed; // its port is free again once it is gone
        failed = closed.url ("/gone.html");
    }

    MainComponent main;
    ASSERT_NE (main.pageBrowser, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return main.pageAddress == a && main.pageBrowser->isPageLoaded(); }));
    main.savedPages.clear();

    main.getAddressField().setText (failed);
    main.goToAddress();
    ASSERT_TRUE (pumpUntil ([&] { return main.pageAddress == failed; }));
    // The error page's own report of where it is changes nothing.
    main.notePageLocation ("chrome-error://chromewebdata/");
    pumpFor (1500);
    EXPECT_EQ (main.pageAddress, failed);
    EXPECT_EQ (main.getAddressField().getText(), failed);
    main.saveOrForgetPage();
    ASSERT_TRUE (pumpUntil ([&] { return main.isPageSaved (failed); }));
    EXPECT_FALSE (main.isPageSaved ("chrome-error://chromewebdata/"));
    EXPECT_EQ (pagesAt (main, failed).size(), 1);

    ASSERT_TRUE (show (main, a));
    for (auto* address : { "chrome://settings", "chrome-error://chromewebdata/", "file:///etc/passwd", "javascript:alert(1)",
                           "data:text/html,<b>x.y</b>", "view-source:" })
    {
        main.setStatus ({});
        main.getAddressField().setText (address);
        main.goToAddress();
        EXPECT_EQ (main.getLastStatusText(), "Only web pages (http or https) can be opened.") << address;
        pumpFor (300);
        EXPECT_EQ (main.pageAddress, a) << address;
    }
}
