// In-page cost of the program's user scripts: the script time Chromium
// reports (Performance.getMetrics "ScriptDuration") for a heavy local page,
// with the six user scripts beside the same page without them, in one run.
// Each repetition opens a fresh page browser; compare the medians (the
// scripts should add at most a tenth).




#include "browser/ChromiumBridge.h"
#include "browser/PageBrowser.h"
#include "browser/PageScripts.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace
{
    // Work a media site's page does: many elements and listeners, media
    // elements with volumes, Web Audio buffers and gains, and plain script.
    const char* heavyPage = R"HTML(<html><body><script>
        var list = document.createElement('div'); document.body.appendChild(list);
        for (var i = 0; i < 20000; i++) {
            var d = document.createElement('div'); d.textContent = 'row ' + i; d.className = 'r' + (i % 7);
            d.addEventListener('click', function () {}); list.appendChild(d);
        }
        for (var m = 0; m < 300; m++) {
            var a = document.createElement(m % 2 ? 'audio' : 'video'); a.preload = 'none'; a.volume = 0.5;
            a.addEventListener('play', function () {}); document.body.appendChild(a); a.volume = a.volume * 0.9;
        }
        var ctx = new AudioContext({ sampleRate: 44100 });
        for (var b = 0; b < 200; b++) {
            var buf = ctx.createBuffer(2, 4410, 44100), g = ctx.createGain(); g.gain.value = 0.5;
            var s = ctx.createBufferSource(); s.buffer = buf; s.connect(g); g.connect(ctx.destination);
        }
        var sum = 0; for (var k = 0; k < 3000000; k++) sum += Math.sqrt(k) % 3;
        var text = JSON.stringify(Array.from(document.querySelectorAll('div')).slice(0, 5000).map(function (e) { return e.textContent; }));
        window.__benchDone = text.length + sum > 0;
    </script></body></html>)HTML";

    struct Environment : BenchMain::ScratchFixture
    {
        // The initialiser uses folder from the base, which is constructed before this member.
        juce::File page = folder.getChildFile ("heavy.html");
        Environment() { page.replaceWithText (heavyPage); }
        // Runs before the base fixture is destroyed, so Chromium is shut down while the scratch
        // fixture still stands.
        ~Environment() { chromiumShutdown(); }
    };

    Environment& environment() { return BenchMain::fixture<Environment>(); }

    // Waits by running the message loop in 5 ms slices, so callbacks delivered on this thread can
    // arrive; a plain sleep would hold them up. The condition is tested before the first slice, so
    // one that already holds returns at once. The result is false on a timeout. It may be nested,
    // as the poll in pageScriptSeconds() does.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > until)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }

    // The page's script time in seconds, or a negative number on a failure.
    double pageScriptSeconds (bool withScripts)
    {
        auto& env = environment();
        WebBrowserOptions options;
        if (withScripts)
        {
            // Gives the scripts a native function with an empty body, so their calls do no work in
            // the program and only the page's side is measured.
            options = options.withNativeFunction ("ovxPush", [] (const juce::Array<juce::var>&, auto) {});
            for (auto& script : MainHelpers::pageUserScripts())
                options = options.withUserScript (script);
        }
        bool arrived = false;
        // Used both for the comparison in the callback and for goToURL(), so the two strings
        // agree.
        const auto url = juce::URL (env.page).toString (false);
        // arrived latches: once the page's address has been reported, a later report of another
        // one does not clear it. The callback refers to arrived and url, which are declared first
        // and so outlive the browser.
        PageBrowser browser (options, [&] (const juce::String& at) { arrived = arrived || at == url; });
        browser.setVisible (true);
        browser.setSize (800, 600);
        // The commands below are addressed to a session, so nothing can be sent until the browser
        // has an id.
        if (! pumpUntil ([&] { return browser.sessionId().isNotEmpty(); }))
            return -1;
        bool enabled = false;
        // Enabled, and the answer awaited, before the page is opened, so the metrics are being
        // collected when the heavy script runs.
        cdp::send ("Performance.enable", {}, browser.sessionId(), [&] (const juce::var&, const juce::String&) { enabled = true; });
        if (! pumpUntil ([&] { return enabled; }))
            return -1;
        browser.goToURL (url);
        if (! pumpUntil ([&] { return arrived && browser.isPageLoaded(); }))
            return -1;
        bool done = false;
        // Asks the page again and again until its last statement has set __benchDone. Each attempt
        // waits up to 5 s for its own answer before the next is sent, so questions do not pile up.
        // A missing result counts as not done, and the outer wait gives up after its 30 s.
        if (! pumpUntil ([&]
                         {
                             bool answered = false;
                             browser.evaluateJavascript ("window.__benchDone === true", [&] (auto r)
                                                         {
                                                             done = r.getResult() != nullptr && (bool) *r.getResult();
                                                             answered = true;
                                                         });
                             pumpUntil ([&] { return answered; }, 5000);
                             return done;
                         }))
            return -1;
        // Stays at -1 when no answer comes or the metric is not in the list, which the caller
        // takes as a failure.
        double seconds = -1;
        bool got = false;
        cdp::send ("Performance.getMetrics", {}, browser.sessionId(), [&] (const juce::var& result, const juce::String&)
                   {
                       if (auto* metrics = result["metrics"].getArray())
                           for (auto& m : *metrics)
                               if (m["name"].toString() == "ScriptDuration")
                                   seconds = (double) m["value"];
                       got = true;
                   });
        pumpUntil ([&] { return got; });
        return seconds;
    }

    // Reports Chromium's script time as the iteration's time, so opening the browser and waiting
    // for the page do not count. After SkipWithError the function must leave the loop, hence the
    // return.
    void runPage (benchmark::State& state, bool withScripts)
    {
        for (auto _ : state)
        {
            const auto seconds = pageScriptSeconds (withScripts);
            if (seconds < 0)
            {
                state.SkipWithError ("the page did not load or report its metrics");
                return;
            }
            state.SetIterationTime (seconds);
        }
    }

    void BM_HeavyPageWithoutScripts (benchmark::State& state) { runPage (state, false); }
    void BM_HeavyPageWithScripts (benchmark::State& state) { runPage (state, true); }
    // One iteration per repetition makes each of the five results come from its own browser, and
    // the repetitions are what give the benchmark a median to print.
    BENCHMARK (BM_HeavyPageWithoutScripts)->UseManualTime()->Iterations (1)->Repetitions (5)->Unit (benchmark::kMillisecond);
    BENCHMARK (BM_HeavyPageWithScripts)->UseManualTime()->Iterations (1)->Repetitions (5)->Unit (benchmark::kMillisecond);
}

int main (int argc, char** argv)
{
    // Comes before the benchmarks see the arguments: Chromium runs its work in helper processes
    // with command lines of their own, and these must be handled ahead of a benchmark run.
    chromiumExecuteSubprocess (argc, argv);
    return BenchMain::run (argc, argv);
}
