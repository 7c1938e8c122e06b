/*
 * Checks what a caller of evaluateJavascript gets back: a converted value, an error, or nothing
 * once the browser is deleted. Each test makes its browser through the shared fixture and pumps
 * the message loop until the callbacks have run. Busy loops inside the scripts keep an evaluation
 * pending while the test navigates, crashes the page or kills the browser process. A script sent
 * while there is no page waits for the next one, but a script pending when its page goes away
 * fails with an error of type unknown.
 */
#include "BrowserTestSupport.h"

#include <csignal>

using namespace browsertest;

namespace
{
    using ErrorType = EvaluationResult::Error::Type;

    class PageEvaluation : public BrowserFixture
    {
    };
}

TEST_F (PageEvaluation, ScriptsBeforeTheFirstPageRunOnItAndValuesConvert)
{
    auto& b = makeBrowser();

    // Sent before any page exists: queued until the shell page has loaded.
    bool early = false;
    juce::var earlyValue;
    b.evaluateJavascript ("1+1", [&] (EvaluationResult r)
                          {
                              ASSERT_NE (r.getResult(), nullptr);
                              earlyValue = *r.getResult();
                              early = true;
                          });
    ASSERT_TRUE (pumpUntil ([&] { return early; }));
    EXPECT_EQ ((int) earlyValue, 2);
    EXPECT_EQ (arrivals[0], juce::String (shellAddress));

    // Values with no useful JSON form, here a cyclic object and a function, come back as void
    // results like null and undefined. They are not errors.
    for (auto script : { "null", "undefined", "(function(){var a={};a.self=a;return a;})()", "(function(){})" })
    {
        auto r = evaluate (script);
        ASSERT_NE (r.getResult(), nullptr) << script;
        EXPECT_TRUE (r.getResult()->isVoid()) << script;
    }

    auto obj = evaluate ("({a:1,b:'x',c:[1,2]})");
    ASSERT_NE (obj.getResult(), nullptr);
    EXPECT_EQ ((int) (*obj.getResult())["a"], 1);
    EXPECT_EQ ((*obj.getResult())["b"].toString(), "x");
    EXPECT_EQ ((*obj.getResult())["c"].size(), 2);

    auto thrown = evaluate ("throw 1");
    ASSERT_NE (thrown.getError(), nullptr);
    // A throwing script has its own error type, which lets a caller tell it from a page that went
    // away, reported as unknown.
    EXPECT_EQ (thrown.getError()->type, ErrorType::unsupportedReturnType);
    EXPECT_EQ (thrown.getError()->message, "The page script failed.");

    // Statements and texts with quotes and line separators pass unchanged.
    auto text = evaluate (juce::String ("var q = \"a'b\\\"c\\u2028d\"; q"));
    ASSERT_NE (text.getResult(), nullptr);
    EXPECT_EQ (text.getResult()->toString(), juce::String ("a'b\"c") + juce::String::charToString (0x2028) + "d");

    // Three in a row: each callback gets its own value, in order of sending.
    std::vector<int> values;
    for (int i = 1; i <= 3; ++i)
        b.evaluateJavascript (juce::String (i * 10), [&values] (EvaluationResult r) { values.push_back ((int) *r.getResult()); });
    // A script without a callback still gets an answer from the page, which must not be handed to
    // one of the three callbacks before it.
    b.evaluateJavascript ("window.__noCallback = 5");
    ASSERT_TRUE (pumpUntil ([&] { return values.size() == 3; }));
    EXPECT_EQ (values, (std::vector<int> { 10, 20, 30 }));
    EXPECT_EQ ((int) *evaluate ("window.__noCallback").getResult(), 5);
}

TEST_F (PageEvaluation, MainFrameNavigationFailsPendingScriptsInOrderSubFrameDoesNot)
{
    HttpServer server;
    server.add ("/a.html", "<html><body>A<iframe id=f src='/c.html'></iframe></body></html>");
    server.add ("/b.html", "<html><body>B</body></html>");
    server.add ("/c.html", "<html><body>C</body></html>");
    server.add ("/d.html", "<html><body>D</body></html>");
    auto& b = makeBrowser();
    ASSERT_TRUE (load (server.url ("/a.html")));

    // A sub-frame navigation while a script runs: its answer still comes.
    bool subDone = false;
    juce::var subValue;
    // Setting src starts the frame's navigation, and the loop then keeps the script running for
    // 300 ms so that the two overlap.
    b.evaluateJavascript ("document.getElementById('f').src='/d.html'; var t=Date.now(); while(Date.now()-t<300){} 7",
                          [&] (EvaluationResult r)
                          {
                              if (r.getResult() != nullptr)
                                  subValue = *r.getResult();
                              subDone = true;
                          });
    ASSERT_TRUE (pumpUntil ([&] { return subDone; }));
    EXPECT_EQ ((int) subValue, 7);

    // Two scripts that are still busy when the main frame leaves.
    std::vector<std::pair<int, juce::String>> calls;
    // The second script can start only after the first one's 1500 ms, so both are pending when the
    // main frame leaves. The 2000 ms wait further down outlasts the first loop, whose late answer
    // would then add a third call.
    for (int i = 0; i < 2; ++i)
        b.evaluateJavascript ("var t=Date.now(); while(Date.now()-t<1500){} 1", [&calls, i] (EvaluationResult r)
                              {
                                  calls.push_back ({ i, r.getError() != nullptr ? r.getError()->message : juce::String ("value") });
                                  if (r.getError() != nullptr)
                                      EXPECT_EQ (r.getError()->type, ErrorType::unknown);
                              });
    b.goToURL (server.url ("/b.html", "localhost"));
    ASSERT_TRUE (pumpUntil ([&] { return calls.size() == 2; }));
    pumpFor (2000); // late answers of the old page must not call again
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0], std::make_pair (0, juce::String ("The page changed before the script finished.")));
    EXPECT_EQ (calls[1], std::make_pair (1, juce::String ("The page changed before the script finished.")));
}

TEST_F (PageEvaluation, DeletingTheBrowserDropsPendingCallbacks)
{
    auto& b = makeBrowser();
    ASSERT_TRUE (pumpUntil ([&] { return b.isPageLoaded(); }));
    bool called = false;
    b.evaluateJavascript ("var t=Date.now(); while(Date.now()-t<500){} 1", [&] (EvaluationResult) { called = true; });
    b.evaluateJavascript ("2", [&] (EvaluationResult) { called = true; });
    // This deletes the browser that b refers to, so b must not be used from here on. The wait
    // below is longer than the 500 ms loop, which gives a late answer time to turn up.
    browser.reset();
    pumpFor (1000);
    EXPECT_FALSE (called);
}

TEST_F (PageEvaluation, ACrashedPageOrADeadBrowserFailsPendingScripts)
{
    auto& b = makeBrowser();
    ASSERT_TRUE (pumpUntil ([&] { return b.isPageLoaded(); }));

    // The renderer dies while a script is pending: kind 0, and later scripts
    // wait for a new page instead of going to the dead one.
    std::vector<EvaluationResult> results;
    b.evaluateJavascript ("var t=Date.now(); while(Date.now()-t<800){} 1", [&] (EvaluationResult r) { results.push_back (r); });
    cdp::send ("Page.crash", {}, b.sessionId());
    ASSERT_TRUE (pumpUntil ([&] { return results.size() == 1; }));
    ASSERT_NE (results[0].getError(), nullptr);
    EXPECT_EQ (results[0].getError()->type, ErrorType::unknown);
    EXPECT_EQ (results[0].getError()->message, "The page changed before the script finished.");
    EXPECT_FALSE (b.isPageLoaded());

    bool queuedDone = false;
    b.evaluateJavascript ("3", [&] (EvaluationResult r) { queuedDone = r.getResult() != nullptr && (int) *r.getResult() == 3; });
    // The navigation gives the crashed view a page again, and the queued script then runs on it.
    b.goToURL ("about:blank");
    ASSERT_TRUE (pumpUntil ([&] { return queuedDone; }));

    // The browser process itself dies: the page browser fails and says so.
    results.clear();
    b.evaluateJavascript ("var t=Date.now(); while(Date.now()-t<800){} 1", [&] (EvaluationResult r) { results.push_back (r); });
    ::kill (chromiumChildPid(), SIGKILL);
    ASSERT_TRUE (pumpUntil ([&] { return results.size() == 1 && b.hasFailed(); }));
    ASSERT_NE (results[0].getError(), nullptr);
    EXPECT_EQ (results[0].getError()->type, ErrorType::unknown);
    // The failure belongs to the connection as a whole and not just to this browser: later
    // commands are not sent, and send returns 0.
    EXPECT_TRUE (cdp::hasFailed());
    EXPECT_EQ (cdp::send ("Browser.getVersion"), 0);
}
