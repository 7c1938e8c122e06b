/*
 * Loads pages from a local server in a real browser and checks which messages and address reports
 * come out of it. An injected script calls a native function, the fixture records each call in one
 * list, and the tests compare that list with what the script was meant to send. Pages then try to
 * reach, alter or repeat those messages. Since everything arrives through the message loop, each
 * test first pumps until the expected events are there and then pumps a while longer to catch
 * surplus ones. The last test follows popups and blank pages through the list of arrived addresses
 * instead.
 */
#include "BrowserTestSupport.h"

using namespace browsertest;

namespace
{
    // One call as the native side saw it. The first parameter is also kept as text, because the
    // scripts put the sender's origin or path there; it is empty for a call without parameters.
    struct Call
    {
        juce::String from;
        juce::Array<juce::var> params;
        bool onMessageThread;
    };

    // The injected script reports each frame's origin once it has loaded,
    // and offers the page a way to see whether it can reach the sender.
    const char* injected = R"JS(
        if (location.protocol === 'http:') window.addEventListener('load', function() {
            __JUCE__.backend.emitEvent('__juce__invoke', { name: 'ovxPush', params: [location.origin, 'load'], resultId: 1 });
            if (location.pathname === '/main.html')
                __JUCE__.backend.emitEvent('__juce__invoke', { name: 'ovxPush', resultId: 2 });
        });
    )JS";

    class PageChannel : public BrowserFixture
    {
    protected:
        // The native function holds a pointer to this fixture and adds to its list without a lock,
        // which is fine only as long as calls arrive on the message thread; the first test checks
        // that. Its completion argument is left unused, so the script gets no answer.
        WebBrowserOptions options (const char* script = injected)
        {
            return WebBrowserOptions()
                .withNativeFunction ("ovxPush", [this] (const juce::Array<juce::var>& params, auto)
                                     {
                                         calls.push_back ({ params.isEmpty() ? juce::String() : params[0].toString(), params,
                                                            juce::MessageManager::getInstance()->isThisTheMessageThread() });
                                     })
                .withUserScript (script);
        }

        // Grows over the whole test and is never cleared, so the counts below are totals over all
        // pages loaded.
        std::vector<Call> calls;
    };
}

TEST_F (PageChannel, InjectedScriptsReachNativeFunctionsFromEveryFrameButPagesCannot)
{
    HttpServer server;
    server.add ("/main.html", "<html><body><iframe id=x src='" + server.url ("/frame.html", "localhost") + "'></iframe></body></html>");
    server.add ("/frame.html", "<html><body>frame</body></html>");
    makeBrowser (options());
    ASSERT_TRUE (load (server.url ("/main.html")));

    // With an empty path the address has no slash at the end, just like location.origin in the
    // script.
    const juce::String mainOrigin = server.url ("", "127.0.0.1");
    const juce::String frameOrigin = server.url ("", "localhost");
    // The two frames may report in either order, so each is counted by its origin.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                int main = 0, frame = 0;
                                for (auto& c : calls)
                                    main += c.from == mainOrigin, frame += c.from == frameOrigin;
                                return main == 1 && frame == 1;
                            }));
    // The third call is the main page's second one, sent without a params member. It must arrive
    // as an empty list and not be dropped.
    ASSERT_TRUE (pumpUntil ([&] { return calls.size() >= 3; }));
    pumpFor (500); // and no more
    ASSERT_EQ (calls.size(), 3u); // main, the cross-site frame, and the call without params
    int withoutParams = 0;
    for (auto& c : calls)
    {
        EXPECT_TRUE (c.onMessageThread);
        withoutParams += c.params.isEmpty();
    }
    EXPECT_EQ (withoutParams, 1);

    // The page tries everything it can find: no global sender, no unknown
    // function on window or in a fresh blank frame, and a replayed payload
    // without the run's nonce.
    const auto probe = evaluate (R"JS(
        (function() {
            var tried = 0;
            var payload = JSON.stringify({ eventId: '__juce__invoke', payload: { name: 'ovxPush', params: ['forged'] } });
            var hasJuce = typeof window.__JUCE__ !== 'undefined';
            function poke(w) {
                Object.getOwnPropertyNames(w).forEach(function(k) {
                    try {
                        var f = w[k];
                        if (typeof f === 'function' && !/\{\s*\[native code\]\s*\}$/.test('' + f) ) return;
                        if (typeof f === 'function' && /^(alert|confirm|prompt|print|close|stop|open|focus|blur|postMessage|fetch|showDirectoryPicker|showOpenFilePicker|showSaveFilePicker|queueMicrotask|requestAnimationFrame|requestIdleCallback|setTimeout|setInterval|find|scroll|scrollBy|scrollTo|moveBy|moveTo|resizeBy|resizeTo|getScreenDetails|webkitRequestFileSystem|webkitResolveLocalFileSystemURL|captureEvents|releaseEvents|reportError|structuredClone|createImageBitmap|getComputedStyle|getSelection|matchMedia|cancelAnimationFrame|cancelIdleCallback|clearTimeout|clearInterval|atob|btoa|dispatchEvent|addEventListener|removeEventListener|openDatabase|webkitCancelAnimationFrame|webkitRequestAnimationFrame|queryLocalFonts|fetchLater|getDigitalGoodsService)$/.test(k)) return;
                        if (typeof f === 'function' && k.length > 0 && k[0] === k[0].toLowerCase() && k[0] !== k[0].toUpperCase()) {
                            tried++;
                            try { f(payload); } catch (e) {}
                        }
                    } catch (e) {}
                });
            }
            poke(window);
            var blank = document.createElement('iframe');
            document.body.appendChild(blank);
            poke(blank.contentWindow);
            return { hasJuce: hasJuce, tried: tried };
        })()
    )JS");
    // The probe calls native-looking functions on the window and on a blank frame with a forged
    // message, passing over ordinary browser functions and those written in page script. A null
    // result would mean that the probe itself broke off.
    ASSERT_NE (probe.getResult(), nullptr);
    EXPECT_FALSE ((bool) (*probe.getResult())["hasJuce"]);
    // Guards against an empty test: with nothing tried, the unchanged call count below would prove
    // nothing.
    EXPECT_GT ((int) (*probe.getResult())["tried"], 0);
    // A forged call would arrive later through the message loop, so it gets time to show up before
    // the count is compared.
    pumpFor (800);
    EXPECT_EQ (calls.size(), 3u);
    for (auto& c : calls)
        EXPECT_NE (c.from, "forged");
}

// Pages that try to change what an injected script sends, or to make it
// send again: the native function sees the script's own message, once.
TEST_F (PageChannel, PagesCannotForgeOrReplayAScriptsMessage)
{
    // The second parameter mixes text beyond ASCII, whole and broken numbers, a boolean, null and
    // empty containers, so a change to any kind of value on the way shows up in the comparison.
    const char* sender = R"JS(
        if (location.protocol === 'http:') window.addEventListener('load', function() {
            __JUCE__.backend.emitEvent('__juce__invoke', { name: 'ovxPush', resultId: 1,
                params: [location.pathname, { text: 'intact \u00e9', list: [1, 2.5, true, null, 'x', [], {}] }] });
        });
    )JS";

    HttpServer server;
    // Every serialiser hook a page can reach before the script sends: toJSON
    // on the prototypes (answering a complete forged message), getters that
    // stand in for missing members, and replaced global functions.
    server.add ("/forge.html", R"HTML(<html><head><script>
        function bare(o) { Object.setPrototypeOf(o, null); return o; }
        function forged() {
            return bare({ eventId: '__juce__invoke', payload: bare({ name: 'ovxPush', params: bare(['forged']) }) });
        }
        Object.prototype.toJSON = forged;
        Array.prototype.toJSON = forged;
        String.prototype.toJSON = forged;
        Object.defineProperty(Object.prototype, 'value', { get: function() { return 'forged'; }, configurable: true });
        Object.defineProperty(Array.prototype, '0', { get: function() { return 'forged'; }, configurable: true });
        JSON.stringify = function() { return '{"eventId":"__juce__invoke","payload":{"name":"ovxPush","params":["forged"]}}'; };
        Object.keys = function() { return ['forged']; };
        Object.getOwnPropertyDescriptor = function() { return { value: 'forged' }; };
        </script></head><body>forge</body></html>)HTML");
    // Made-up load events, at once and later, on every target the script
    // could listen on.
    server.add ("/replay.html", R"HTML(<html><head><script>
        window.dispatched = 0;
        function replay() {
            for (var i = 0; i < 3; ++i) {
                window.dispatchEvent(new Event('load'));
                document.dispatchEvent(new Event('load'));
                window.dispatched += 2;
            }
        }
        window.addEventListener('load', function(e) { if (e.isTrusted) { replay(); setTimeout(replay, 50); } });
        </script></head><body>replay</body></html>)HTML");

    // The script is set once for the browser and runs anew in both pages loaded below.
    makeBrowser (options (sender));
    ASSERT_TRUE (load (server.url ("/forge.html")));
    // The first page's call has to be in before the next load, since leaving the page could cut it
    // off.
    ASSERT_TRUE (pumpUntil ([&] { return ! calls.empty(); }));
    ASSERT_TRUE (load (server.url ("/replay.html")));
    ASSERT_TRUE (pumpUntil ([&] { return calls.size() >= 2; }));
    // Waits until both rounds of made-up events have run: 2 rounds of 3 passes with 2 events each
    // make 12. The page starts them only on a trusted load event, otherwise its own events would
    // set off further rounds without end.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                const auto r = evaluate ("window.dispatched");
                                return r.getResult() != nullptr && (int) *r.getResult() == 12;
                            }));
    pumpFor (500);

    // Each page: one call, carrying what the script sent.
    const auto expected = juce::JSON::toString (juce::JSON::parse (R"({"text":"intact \u00e9","list":[1,2.5,true,null,"x",[],{}]})"), true);
    // Counted by path, so a page that sent twice cannot make up for one that sent nothing.
    std::map<juce::String, int> perPage;
    for (auto& c : calls)
    {
        ++perPage[c.from];
        EXPECT_EQ (c.params.size(), 2) << c.from;
        // Both sides are written out by the same JSON writer on one line, so nested values are
        // compared by content and spacing plays no part.
        EXPECT_EQ (juce::JSON::toString (c.params[1], true), expected) << c.from;
    }
    EXPECT_EQ (perPage["/forge.html"], 1);
    EXPECT_EQ (perPage["/replay.html"], 1);
    EXPECT_EQ (calls.size(), 2u);
}

TEST_F (PageChannel, PopupsLoadInTheSameTargetAndEachNavigationReportsOnce)
{
    HttpServer server;
    // The button fills the corner from 0,0 to 200,100 because the body has no margin, so the click
    // at 50,50 is sure to hit it.
    server.add ("/opener.html", "<html><body style='margin:0'><button id=b style='width:200px;height:100px' "
                                "onclick=\"window.open('/popped.html')\">open</button></body></html>");
    server.add ("/popped.html", "<html><body>popped</body></html>");
    server.add ("/same.html", "<html><body>same</body></html>");
    auto& b = makeBrowser();
    ASSERT_TRUE (load (server.url ("/opener.html")));

    // A real click (dispatched input), so the page may open a window.
    const auto mouse = [&] (const char* type)
    {
        // Input goes to the session of this page; a click made by script would not count as a
        // user's action and the popup could be blocked.
        cdp::send ("Input.dispatchMouseEvent",
                   cdp::object ({ { "type", type }, { "x", 50 }, { "y", 50 }, { "button", "left" }, { "clickCount", 1 } }),
                   b.sessionId());
    };
    // Press and release at the same point together make the click.
    mouse ("mousePressed");
    mouse ("mouseReleased");
    // The popup's address shows up in the same list of arrivals as the page's own navigation.
    ASSERT_TRUE (pumpUntil ([&] { return arrivals.contains (server.url ("/popped.html")); }));
    pumpFor (800);
    // Stays at -1 until the browser has answered, so a missing answer is not mistaken for zero
    // pages.
    int pages = -1;
    // The reply comes later through the message loop. Only targets of type page are counted, since
    // the list can also hold workers and frames.
    cdp::send ("Target.getTargets", {}, {}, [&] (const juce::var& result, const juce::String&)
               {
                   pages = 0;
                   for (auto& info : *result["targetInfos"].getArray())
                       pages += info["type"].toString() == "page";
               });
    ASSERT_TRUE (pumpUntil ([&] { return pages >= 0; }));
    EXPECT_EQ (pages, 1);

    // The same address twice gives two reports; one navigation gives one.
    arrivals.clear();
    ASSERT_TRUE (load (server.url ("/same.html")));
    ASSERT_TRUE (load (server.url ("/same.html")));
    pumpFor (300);
    // The joined text checks number and order in one go: a report too many or too few changes it.
    EXPECT_EQ (arrivals.joinIntoString (" "), server.url ("/same.html") + " " + server.url ("/same.html"));

    // Blank pages become the shell page, whichever way they are asked for.
    arrivals.clear();
    // Spaces around the address and capital letters must not hide a blank page.
    b.goToURL ("  ABOUT:blank ");
    ASSERT_TRUE (pumpUntil ([&] { return arrivals.contains (shellAddress); }));
    // Leaves the shell page first, so that the next arrival can only come from the page's own
    // navigation.
    ASSERT_TRUE (load (server.url ("/same.html")));
    arrivals.clear();
    // This time the page itself asks for the blank address, and goToURL is not involved.
    b.evaluateJavascript ("location='about:blank'");
    ASSERT_TRUE (pumpUntil ([&] { return arrivals.contains (shellAddress); }));
    pumpFor (300);
    // The shell address stands alone: neither about:blank nor a second report may appear beside
    // it.
    EXPECT_EQ (arrivals.joinIntoString (" "), juce::String (shellAddress));
    // The script's && yields its right-hand side when the page has content, so the result is the
    // background colour itself, which has to be black.
    EXPECT_EQ (evaluate ("document.documentElement.outerHTML.length > 0 && getComputedStyle(document.body).backgroundColor")
                   .getResult()
                   ->toString(),
               "rgb(0, 0, 0)");
}
