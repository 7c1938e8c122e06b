// Page arrival, the remembered address and the per-site top crop of the
// main component.

#include "support/TestLimit.h"
#include "BrowserTestSupport.h"
#include "browser/BrowserBar.h"
#include "browser/PageCropper.h"
#include "browser/PageScripts.h"
#include "../support/TempFolder.h"

using namespace browsertest;

// Two helpers are first checked alone on tables of input; the remaining tests drive a whole main
// component against a local HTTP server. A crop is watched in three places: the component's own
// value, the page (a script variable, its storage and its body's transform) and the session
// settings. The start page has to be in the settings before the component is built, because the
// component opens it by itself. The page answers later, so the tests pump until an expected state
// shows, and pump for a fixed time where they must show that nothing happens.
TEST (PagePrepHelpers, OnlyOrdinaryWebPagesAreRemembered)
{
    const struct
    {
        // A host is refused for its leading "login." label, so "blogin.example.com" passes
        // although it contains the same letters. Host and path are both matched without regard to
        // case, as "LOGIN" and "OAuth" show.
        const char* address;
        bool remembered;
    } cases[] = {
        { "https://example.com/sounds?q=rain", true },
        { "http://127.0.0.1:8000/a.html", true },
        { "HTTPS://example.com/", true }, // the scheme's letter case does not matter
        { "ftp://example.com/", false },
        { "about:blank", false },
        { "https://juce.invalid/", false },
        { "data:text/html,<p>x</p>", false },
        { "https://login.example.com/page", false },
        { "https://LOGIN.example.com/page", false },
        { "https://accounts.google.com/ServiceLogin", false },
        { "https://www.example.com/OAuth/authorize", false },
        { "https://example.com/user/signin", false },
        { "https://example.com/?next=/login", true }, // only the path counts
        { "https://blogin.example.com/x", true },
    };
    for (auto& c : cases)
        EXPECT_EQ (MainHelpers::isRememberablePage (c.address), c.remembered) << c.address;
}

TEST (PagePrepHelpers, StoredCropsReadSafelyAndReplaceTheirSite)
{
    // The helpers take no path: the session.json written into this folder is the one they read, so
    // the folder must live until the last of their calls.
    TempFolder data (true);
    const struct
    {
        const char* crops;
        // The crop to be read back, where 0 means none. A list or number of the wrong type gives
        // 0, as does the text "250"; 1e9 is capped at 720, -40 is raised to 0, and 99.7 is cut to
        // 99, not rounded to 100.
        int px;
    } cases[] = {
        { R"("crops":[{"host":"example.com","px":250}])", 250 },
        { R"("crops":[{"host":"EXAMPLE.com","px":250}])", 250 },
        { R"("crops":[{"host":"other.com","px":250}])", 0 },
        { R"("crops":{"host":"example.com","px":250})", 0 },
        { R"("crops":"example.com")", 0 },
        { R"("crops":[{"host":"example.com","px":"250"}])", 0 },
        { R"("crops":[{"host":"example.com","px":1e9}])", 720 },
        { R"("crops":[{"host":"example.com","px":-40}])", 0 },
        { R"("crops":[7,null,{"host":"example.com","px":99.7}])", 99 },
    };
    // The file is rewritten on each pass, so a value remembered from the row before would fail
    // here.
    for (auto& c : cases)
    {
        (data / "session.json").replaceWithText (juce::String ("{") + c.crops + "}");
        EXPECT_EQ (MainHelpers::storedSiteCrop ("example.com"), c.px) << c.crops;
    }

    (data / "session.json").replaceWithText (R"({"crops":[{"host":"a.com","px":10},{"host":"Example.com","px":20},{"host":"b.com","px":30}],"keep":1})");
    // Replaces the entry spelt "Example.com" instead of adding a second one, and the host is kept
    // as passed in.
    MainHelpers::storeSiteCrop ("example.com", 55);
    // A crop of 0 removes the site's entry; no entry with 0 px stays behind.
    MainHelpers::storeSiteCrop ("b.com", 0);
    // Without a host there is nothing to file the crop under, so the list must stay as it was.
    MainHelpers::storeSiteCrop ("", 70);
    // Comparing the whole session also shows that a.com and the unrelated "keep" survive the
    // rewriting of the list.
    EXPECT_EQ (juce::JSON::toString (SettingsStore::loadSession(), true),
               R"({"crops": [{"host": "a.com", "px": 10}, {"host": "example.com", "px": 55}], "keep": 1})");
}

namespace
{
    // Counts the page's writes of its stored crop.
    const char* cropPage = R"HTML(<html><head><script>
        window.cropWrites = [];
        var set = Storage.prototype.setItem;
        Storage.prototype.setItem = function(k, v) { if (k === 'ovxTopCrop') cropWrites.push(v); return set.apply(this, arguments); };
        </script></head><body style='margin:0;height:3000px'>page</body></html>)HTML";

    class PagePrep : public BrowserFixture
    {
    protected:
        // The count lives in the page and starts again at 0 whenever the page loads, so compare
        // two counts only within one load.
        int cropWrites (MainComponent& main) { return (int) pageValue (main, "window.cropWrites.length"); }

        juce::String jq (const juce::String& filter) { return sessionJq (folder, filter); }

        // Calls the handler directly with a made-up event, so no real pointer or window focus is
        // involved. Both heights are relative to the component, and the event counts as a drag
        // only when they differ.
        void mouse (juce::Component& c, int y, int downY, void (juce::Component::*handler) (const juce::MouseEvent&))
        {
            const auto now = juce::Time::getCurrentTime();
            juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, (float) y }, {}, 1.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, &c, &c, now, { 10.0f, (float) downY }, now, 1, y != downY);
            (c.*handler) (e);
        }

        bool startOn (MainComponent& main, const juce::String& url)
        {
            // Waits for both: the address shows that the main component took the arrival, the flag
            // that the browser finished loading.
            return pumpUntil ([&] { return main.pageAddress == url && main.pageBrowser->isPageLoaded(); });
        }

        // A main component whose start page is the crop page.
        std::unique_ptr<MainComponent> openCropPage()
        {
            server.add ("/crop.html", cropPage);
            SettingsStore::setSessionString ("startPage", server.url ("/crop.html"));
            auto main = std::make_unique<MainComponent>();
            // ASSERT_TRUE cannot be used in a function that returns a value, so a failed start is
            // recorded here and the test goes on.
            EXPECT_TRUE (startOn (*main, server.url ("/crop.html")));
            return main;
        }

        // As a fixture member it outlives the main components, which are local to the tests and
        // may still be asking it for pages.
        HttpServer server;
    };
}

TEST_F (PagePrep, PageArrivalsTable)
{
    server.add ("/a.html", "<html><body>a</body></html>");
    SettingsStore::setSessionString ("startPage", server.url ("/a.html"));
    MainComponent main;
    ASSERT_NE (main.pageBrowser, nullptr);
    ASSERT_TRUE (startOn (main, server.url ("/a.html")));
    EXPECT_EQ (SettingsStore::sessionString ("url"), server.url ("/a.html"));

    const struct
    {
        // Error and data pages change neither address, sign-in pages change only the page address,
        // and an ordinary page changes both.
        const char* address;
        const char* pageAddress; // empty: unchanged
        const char* storedUrl;   // empty: unchanged
    } cases[] = {
        { "chrome-error://chromewebdata/", "", "" },
        { "data:text/html,<p>Error code: ERR_NAME_NOT_RESOLVED</p>", "", "" },
        { "http://login.example.test/start", "http://login.example.test/start", "" },
        { "http://example.test/account/signin", "http://example.test/account/signin", "" },
        { "http://example.test/sounds", "http://example.test/sounds", "http://example.test/sounds" },
    };
    for (auto& c : cases)
    {
        // Read again for each row, since an accepted row moves the address on: the sign-in row
        // starts from the login page's address, while the stored one is still that of /a.html.
        const auto before = main.pageAddress;
        const auto storedBefore = SettingsStore::sessionString ("url");
        // The arrival is reported by hand without loading anything, so the hosts in the table need
        // not exist.
        main.pageArrived (c.address);
        EXPECT_EQ (main.pageAddress, juce::String (c.pageAddress).isEmpty() ? before : juce::String (c.pageAddress)) << c.address;
        EXPECT_EQ (SettingsStore::sessionString ("url"), juce::String (c.storedUrl).isEmpty() ? storedBefore : juce::String (c.storedUrl))
            << c.address;
    }

    // "about:" pages are replaced by the program's shell page.
    main.pageArrived ("about:blank");
    EXPECT_TRUE (pumpUntil ([&] { return pageValue (main, "location.href").toString() == "https://juce.invalid/"; }));
}

TEST_F (PagePrep, DraggingTheCropBarAppliesAndStoresTheCropOnRelease)
{
    auto owner = openCropPage();
    auto& main = *owner;
    ASSERT_NE (main.pageCropper, nullptr);
    // The host alone, without scheme or port, is the key under which the crop is kept below.
    EXPECT_EQ (main.currentSiteHost(), "127.0.0.1");
    pumpFor (300);

    main.setPageCrop (100);
    ASSERT_TRUE (pumpUntil ([&] { return (int) pageValue (main, "window.__ovxCropPx") == 100; }));
    const int writes = cropWrites (main);

    // A 2-pixel drag: the bar follows, the page hears nothing.
    auto& bar = *main.pageCropper;
    mouse (bar, 3, 3, &juce::Component::mouseDown);
    mouse (bar, 5, 3, &juce::Component::mouseDrag);
    // The crop at the press plus the distance dragged: 100 + (5 - 3) = 102.
    EXPECT_EQ (main.pageCrop, 102);
    // Gives a write that should not come time to show itself.
    pumpFor (500);
    EXPECT_EQ (cropWrites (main), writes);
    EXPECT_EQ ((int) pageValue (main, "window.__ovxCropPx"), 100);
    // The key is still absent: neither setPageCrop nor the drag has touched the settings.
    EXPECT_EQ (jq (".crops"), "null");

    // Release: applied, kept in the page's storage and in the settings.
    mouse (bar, 5, 3, &juce::Component::mouseUp);
    // The page takes the value some time after the release, so its storage and style are read only
    // once this has come true.
    ASSERT_TRUE (pumpUntil ([&] { return (int) pageValue (main, "window.__ovxCropPx") == 102; }));
    EXPECT_EQ (pageValue (main, "localStorage.getItem('ovxTopCrop')").toString(), R"({"127.0.0.1":102})");
    EXPECT_EQ (pageValue (main, "document.body.style.transform").toString(), "translateY(-102px)");
    EXPECT_EQ (jq (".crops"), R"([{"host":"127.0.0.1","px":102}])");
    EXPECT_EQ (main.getLastStatusText(), "Hiding 102px at the top of this site. Double-click the bar to show it again.");

    // A double-click shows the whole page and forgets the site's crop.
    mouse (bar, 5, 5, &juce::Component::mouseDoubleClick);
    ASSERT_TRUE (pumpUntil ([&] { return (int) pageValue (main, "window.__ovxCropPx") == 0; }));
    EXPECT_EQ (pageValue (main, "localStorage.getItem('ovxTopCrop')").toString(), "{}");
    EXPECT_EQ (pageValue (main, "document.body.style.transform").toString(), "");
    // The list itself stays, now empty, unlike the null before the first release.
    EXPECT_EQ (jq (".crops"), "[]");
    EXPECT_EQ (main.getLastStatusText(), "The top of this site is visible.");
}

TEST_F (PagePrep, ARestoredCropIsAppliedAgainUnlessAPageArrivesMeanwhile)
{
    auto owner = openCropPage();
    auto& main = *owner;
    pumpFor (1800); // the arrival's own restores are done
    // Goes straight to the settings, so the component and the page know nothing of the 300 until
    // the restore.
    MainHelpers::storeSiteCrop ("127.0.0.1", 300);

    // At once, then again no sooner than 500 ms and 1,400 ms later (each
    // write is seen when the page is next asked, so only the earliest time
    // is certain on a busy machine).
    int before = cropWrites (main);
    // Taken before the restore, so the measured times can only come out longer than the real
    // delays, and the lower bounds below hold on a slow machine. The unsigned subtraction stays
    // right even if the counter wraps.
    const auto start = juce::Time::getMillisecondCounter();
    const auto since = [start] { return (int) (juce::Time::getMillisecondCounter() - start); };
    main.restorePageCrop();
    // Checked before any pumping: the component's own value changes within the call.
    EXPECT_EQ (main.pageCrop, 300);
    ASSERT_TRUE (pumpUntil ([&] { return cropWrites (main) - before >= 2; }, testlimit::remainingMs())) << "the second write";
    EXPECT_GE (since(), 500);
    ASSERT_TRUE (pumpUntil ([&] { return cropWrites (main) - before >= 3; }, testlimit::remainingMs())) << "the third write";
    EXPECT_GE (since(), 1400);
    EXPECT_EQ (cropWrites (main) - before, 3);
    EXPECT_EQ ((int) pageValue (main, "window.__ovxCropPx"), 300);

    // A page arriving before the first restore's timers supersedes them:
    // the arrival's own three writes follow the first one, and none of the
    // earlier timers, due before the arrival's last, adds one.
    before = cropWrites (main);
    main.restorePageCrop();
    // Called by hand, so the page is not loaded again and its count of writes runs on.
    main.pageArrived (server.url ("/crop.html"));
    ASSERT_TRUE (pumpUntil ([&] { return cropWrites (main) - before >= 4; }, testlimit::remainingMs())) << "the arrival's last write";
    pumpFor (300);
    // One write from the restore and three from the arrival make 4; had the restore's two later
    // timers still fired, there would be 6.
    EXPECT_EQ (cropWrites (main) - before, 4);
}
