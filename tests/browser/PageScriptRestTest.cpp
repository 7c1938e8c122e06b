// A page at rest costs nothing of the program's scripts: no timer, interval
// or animation frame of theirs runs while nothing plays, and the site
// player's report still comes while something plays and when it stops.

#include "support/TestLimit.h"
#include "PageScriptTestSupport.h"

using namespace pagetest;

namespace
{
    // Placed ahead of the program's scripts, which keep the timer functions
    // they find: counts every timer, interval and animation frame callback
    // that runs in the page.
    const char* const callbackCounter = R"JS((function(){
var w=window;if(w.__ticks)return;w.__ticks={n:0};
var ST=w.setTimeout,SI=w.setInterval,RAF=w.requestAnimationFrame;
function counted(f){return function(){w.__ticks.n++;if(typeof f==='function')return f.apply(this,arguments);};}
w.setTimeout=function(f,ms){return ST.call(w,counted(f),ms);};
w.setInterval=function(f,ms){return SI.call(w,counted(f),ms);};
w.requestAnimationFrame=function(f){return RAF.call(w,counted(f));};
})();)JS";

    const char* const pageScript = R"JS(
        var detached = null;
        function chain() {
            var ctx = new AudioContext(), b = ctx.createBuffer(1, ctx.sampleRate, ctx.sampleRate), d = b.getChannelData(0);
            for (var i = 0; i < d.length; i++) d[i] = Math.sin(i / 10) * 0.5;
            var s = ctx.createBufferSource(), g = ctx.createGain();
            s.buffer = b; s.loop = true; g.gain.value = 0.5;
            s.connect(g); g.connect(ctx.destination);
            return s;
        }
        var source = chain();)JS";

    struct Sound
    {
        const char* name;
        const char* start;
        const char* stop;
        bool reportsStop; // a paused element is reported as not playing
    };
}

class PageScriptRest : public PageScriptFixture
{
protected:
    int ticks() { return (int) value ("window.__ticks.n"); }

    // Callbacks run over a stretch of rest.
    int ticksOver (int ms)
    {
        const int before = ticks();
        pumpFor (ms);
        return ticks() - before;
    }

    bool ownReported (bool playing) const
    {
        for (auto& m : withOp ("own"))
            if ((bool) m.value["playing"] == playing)
                return true;
        return false;
    }
};

TEST_F (PageScriptRest, NothingRunsAtRestAndPlayingIsStillReported)
{
    FileServer server;
    server.add ("/tone.wav", toneWav (30.0, 440.0), "audio/wav");
    server.addText ("/sounds.html", juce::String ("<html><body><audio id=a src='/tone.wav'></audio><video></video><script>")
                                        + pageScript + "</script></body></html>");
    firstScripts.add (callbackCounter);
    open();
    ASSERT_TRUE (load (server.url ("/sounds.html")));
    ASSERT_TRUE (value ("typeof window.__ticks").toString() == "object");

    const Sound sounds[] = {
        { "an element of the page", "document.getElementById('a').play(); 1", "document.getElementById('a').pause(); 1", true },
        { "an element outside the document", "window.d = new Audio('/tone.wav'); window.d.volume = 0.7; window.d.play(); 1",
          "window.d.pause(); 1", true },
        { "a buffer through the site's gain", "source.start(); 1", "source.stop(); 1", false },
    };

    pumpFor (1000);
    EXPECT_EQ (ticksOver (2000), 0) << "a page with media elements and an audio graph, nothing playing";

    for (const auto& sound : sounds)
    {
        SCOPED_TRACE (sound.name);
        messages.clear();
        value (sound.start);
        ASSERT_TRUE (pumpUntil ([&] { return ownReported (true); }, testlimit::remainingMs()));
        EXPECT_GT (ticksOver (1000), 0) << "the level is read while it plays";

        value (sound.stop);
        if (sound.reportsStop)
            EXPECT_TRUE (pumpUntil ([&] { return ownReported (false); }, testlimit::remainingMs()));
        pumpFor (2000);
        EXPECT_EQ (ticksOver (2000), 0) << "back at rest once it stopped";
    }
}
