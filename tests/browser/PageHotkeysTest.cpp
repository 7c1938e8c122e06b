// The page learns the five hot keys its own key script runs.

#include "BrowserTestSupport.h"

using namespace browsertest;

namespace
{
    class PageHotkeys : public BrowserFixture
    {
    protected:
        HttpServer server;
    };
}

TEST_F (PageHotkeys, ThePageHoldsTheFiveKeysAndTheirChanges)
{
    server.add ("/a.html", "<html><body>a</body></html>");
    SettingsStore::setSessionString ("startPage", server.url ("/a.html"));
    auto main = std::make_unique<MainComponent>();
    ASSERT_NE (main->pageBrowser, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return main->pageAddress == server.url ("/a.html") && main->pageBrowser->isPageLoaded(); }));
    main->pushPageKeys();
    // JSON.stringify writes properties in the order they were set, so comparing the whole text
    // checks the order and also that there is no sixth key.
    const auto keys = [&] { return pageValue (*main, "JSON.stringify(window.__TarrowKeys)").toString(); };
    EXPECT_EQ (keys(), "{\"undo\":\"command+z\",\"redo\":\"command+shift+z\",\"rename\":\"command+r\","
                       "\"find\":\"command+f\",\"screenshot\":\"f12\"}");

    // A changed key reaches the page; keys outside the five do not change it.
    main->setHotkey (Hotkeys::rename, "alt+r");
    // Removing a key keeps its entry with an empty text, so the page still sees all five names.
    main->setHotkey (Hotkeys::screenshot, "");
    main->setHotkey (Hotkeys::tap, "t");
    // Waiting for the rename change gives the page time to take the new keys; the exact text below
    // then shows that the tap key added nothing.
    EXPECT_TRUE (pumpUntil ([&] { return keys().contains ("\"rename\":\"alt+r\""); }));
    EXPECT_EQ (keys(), "{\"undo\":\"command+z\",\"redo\":\"command+shift+z\",\"rename\":\"alt+r\","
                       "\"find\":\"command+f\",\"screenshot\":\"\"}");
    // The component goes first, and the short pump lets messages it left behind run out before the
    // fixture is torn down.
    main.reset();
    pumpFor (50);
}
