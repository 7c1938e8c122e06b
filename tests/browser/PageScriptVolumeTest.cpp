// The page volume, the site player report, the edit keys and the program's
// own entry point, in a real page.

#include "support/TestLimit.h"
#include "PageScriptTestSupport.h"

using namespace pagetest;

namespace
{
    const char* chainScript = R"JS(
        function playChain(gains) {
            var ctx = new AudioContext(), b = ctx.createBuffer(1, ctx.sampleRate, ctx.sampleRate), d = b.getChannelData(0);
            for (var i = 0; i < d.length; i++) d[i] = Math.sin(i / 10) * 0.5;
            var s = ctx.createBufferSource(), last = s;
            s.buffer = b; s.loop = true;
            gains.forEach(function(v) { var g = ctx.createGain(); g.gain.value = v; last.connect(g); last = g; });
            last.connect(ctx.destination);
            s.start();
            window.chain = { ctx: ctx, last: last };
            return 1;
        })JS";

    bool reportedOwn (const std::vector<Message>& own, double gain, bool playing)
    {
        for (auto& m : own)
            if (std::abs ((double) m.value["gain"] - gain) < 1e-9 && (bool) m.value["playing"] == playing)
                return true;
        return false;
    }
}

class PageScriptVolume : public PageScriptFixture
{
};

TEST_F (PageScriptVolume, PagesPlayAtThePageVolumeButReadTheirOwnVolume)
{
    FileServer server;
    server.add ("/tone.wav", toneWav (1.0, 440.0), "audio/wav");
    server.addText ("/volume.html", "<html><body><audio id=a src='/tone.wav'></audio><audio id=b src='/tone.wav'></audio></body></html>");
    open();
    ASSERT_TRUE (load (server.url ("/volume.html")));

    value (MainHelpers::pageVolumeCall (0.5, false) + "document.getElementById('a').volume = 0.8; 1");
    EXPECT_DOUBLE_EQ ((double) value ("document.getElementById('a').volume"), 0.8);
    EXPECT_NEAR ((double) evaluateIsolated ("document.getElementById('a').volume"), 0.4, 1e-6);
    // An element the page never set plays at the page volume and reads 1.
    EXPECT_DOUBLE_EQ ((double) value ("document.getElementById('b').volume"), 1.0);
    EXPECT_NEAR ((double) evaluateIsolated ("document.getElementById('b').volume"), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ ((double) value ("window.__ovxPageGain"), 0.5);

    // Muted, then full volume again: the page keeps reading its own value.
    value (MainHelpers::pageVolumeCall (0.5, true));
    EXPECT_NEAR ((double) evaluateIsolated ("document.getElementById('a').volume"), 0.0, 1e-6);
    value (MainHelpers::pageVolumeCall (1.0, false));
    EXPECT_NEAR ((double) evaluateIsolated ("document.getElementById('a').volume"), 0.8, 1e-6);
    EXPECT_DOUBLE_EQ ((double) value ("document.getElementById('a').volume"), 0.8);
}

TEST_F (PageScriptVolume, TheSiteChainBetweenABufferAndTheSpeakersIsReportedAsItsGain)
{
    FileServer server;
    server.addText ("/chain.html", juce::String ("<html><body><script>") + chainScript + "</script></body></html>");
    open();
    ASSERT_TRUE (load (server.url ("/chain.html")));

    value ("playChain([0.5, 0.6])");
    ASSERT_TRUE (pumpUntil ([&] { return reportedOwn (withOp ("own"), 0.3, true); }, testlimit::remainingMs()));

    // Taking the chain off the speakers, which it reaches only through the
    // page volume, raises no error in the page.
    EXPECT_EQ (value ("try { window.chain.last.disconnect(window.chain.ctx.destination); 'ok'; } catch (e) { String(e); }")
                   .toString(),
               "ok");
    EXPECT_EQ (value ("try { window.chain.last.disconnect(); 'ok'; } catch (e) { String(e); }").toString(), "ok");
}

TEST_F (PageScriptVolume, AChildFramesReportReachesItsParentOnly)
{
    FileServer server;
    server.addText ("/child.html", juce::String ("<html><body><script>") + chainScript
                                       + "window.addEventListener('load', function() { playChain([0.25]); });</script></body></html>");
    server.addText ("/parent.html", "<html><body><iframe src='/child.html'></iframe></body></html>");
    // A page posting a report to itself: not one of its own child frames.
    server.addText ("/self.html", "<html><body><script>setInterval(function() {"
                                  "window.postMessage({ __ovxOwn: 0.25, __ovxPlay: true }, '*'); }, 100);</script></body></html>");
    open();

    ASSERT_TRUE (load (server.url ("/self.html")));
    pumpFor (1500);
    EXPECT_FALSE (reportedOwn (withOp ("own"), 0.25, true));

    // The child reports (to the program and its parent), and the parent's
    // own report takes the child's level.
    messages.clear();
    ASSERT_TRUE (load (server.url ("/parent.html")));
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                int n = 0;
                                for (auto& m : withOp ("own"))
                                    n += std::abs ((double) m.value["gain"] - 0.25) < 1e-9 && (bool) m.value["playing"];
                                return n >= 2;
                            }, testlimit::remainingMs()));
}

TEST_F (PageScriptVolume, EditKeysActOnTrustedPressesAndLeaveTextFieldsTheirOwnKeys)
{
    FileServer server;
    server.addText ("/keys.html", R"HTML(<html><body style='margin:0'>
        <input id=t style='position:absolute;left:0;top:0;width:300px;height:40px'>
        <div style='position:absolute;left:0;top:100px;width:300px;height:100px'>text</div>
        <script>window.seen = []; document.addEventListener('keydown', function(e) { seen.push(e.key); });</script>
        </body></html>)HTML");
    open();
    ASSERT_TRUE (load (server.url ("/keys.html")));
    value (R"(window.__TarrowKeys = { undo: "command+z", redo: "shift+command+Z", rename: "command+r", find: "command+f", screenshot: "f12" }; 1)");

    constexpr int ctrl = 2, shift = 8;
    click (50, 20); // into the text field
    key ("z", "KeyZ", 90, ctrl);
    key ("f", "KeyF", 70, ctrl);
    // The find key's report comes after any the undo key made.
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("find") >= 1; }));
    pumpFor (200);
    EXPECT_EQ (countOp ("undo"), 0);
    EXPECT_EQ (countOp ("find"), 1);
    EXPECT_EQ (value ("window.seen.join(',')").toString(), "z"); // the page kept its undo

    click (50, 150); // out of the field
    key ("z", "KeyZ", 90, ctrl);
    key ("Z", "KeyZ", 90, ctrl | shift);
    key ("F12", "F12", 123, 0);
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("screenshot") == 1; }));
    EXPECT_EQ (countOp ("undo"), 1);
    EXPECT_EQ (countOp ("redo"), 1);
    EXPECT_EQ (value ("window.seen.join(',')").toString(), "z"); // the program's keys stop there

    // Keys the page makes up push nothing; nor do keys set to "None".
    value ("document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true })); 1");
    value (R"(window.__TarrowKeys = { undo: "None", redo: "None", rename: "None", find: "None", screenshot: "None" }; 1)");
    key ("z", "KeyZ", 90, ctrl);
    pumpFor (500);
    EXPECT_EQ (countOp ("undo"), 1);
}

TEST_F (PageScriptVolume, OnlyTheProgramGetsThroughTheSecretEntryPoint)
{
    FileServer server;
    server.addText ("/entry.html", "<html><body>entry</body></html>");
    open();
    ASSERT_TRUE (load (server.url ("/entry.html")));
    const juce::String send = "__JUCE__.backend.emitEvent('__juce__invoke', { name: 'ovxPush', params: [{ op: 'probe' }], resultId: 1 });";

    evaluate (MainHelpers::withPageEntry (send));
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("probe") == 1; }));

    // The page guesses, replaces, deletes and goes round through a fresh
    // frame; every try that could have sent uses its own probe.
    const auto tries = value (R"JS((function() {
        var hits = 0;
        function probe(j) { j.backend.emitEvent('__juce__invoke', { name: 'ovxPush', params: [{ op: 'probe' }], resultId: 9 }); }
        try { window.__ovxEnter('00000000000000000000000000000000', probe); } catch (e) {}
        try { window.__ovxEnter(undefined, probe); } catch (e) {}
        try { window.__ovxEnter = function(k) { window.stolen = k; }; } catch (e) {}
        try { Object.defineProperty(window, '__ovxEnter', { value: function(k) { window.stolen = k; } }); } catch (e) { hits++; }
        try { delete window.__ovxEnter; } catch (e) {}
        var f = document.createElement('iframe'); document.body.appendChild(f);
        try { var e = f.contentWindow.__ovxEnter; if (typeof e === 'function') e('x', probe); } catch (x) {}
        try { f.contentWindow.eval("window.__ovxEnter = function(k) { parent.stolen = k; }; 1"); } catch (x) {}
        return hits;
    })())JS");
    EXPECT_EQ ((int) tries, 1); // redefining threw
    EXPECT_TRUE (pumpUntil ([&] { return countOp ("probe") >= 1; }));
    pumpFor (500); // and no other
    EXPECT_EQ (countOp ("probe"), 1);

    // The program's call still reaches the shim's own entry point.
    evaluate (MainHelpers::withPageEntry (send));
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("probe") == 2; }));
    EXPECT_EQ (value ("typeof window.stolen").toString(), "undefined");
}
