/*
 * Drives the page view with pages from a local server and compares what the view paints, read from
 * component snapshots, with what the page itself reports through evaluated scripts. The PageView
 * tests share one order: serve the pages, make the browser, load a page, act, then poll. Polling
 * is needed because input, frames and script answers cross between the program and the browser
 * asynchronously. The changed-area test needs only images, while the missing-browser test alters
 * process-wide settings and has to put them back.
 */
#include "support/TestLimit.h"
#include "BrowserTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace browsertest;

namespace
{
    class PageView : public BrowserFixture
    {
    protected:
        // The view is both event component and originator, so x and y are view coordinates and
        // need a browser made beforehand. The same point serves as the mouse-down position, and
        // the final false marks the event as not a drag.
        juce::MouseEvent mouseAt (float x, float y, juce::ModifierKeys mods, int clicks = 1)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const juce::Point<float> p (x, y);
            return juce::MouseEvent (source, p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, browser.get(), browser.get(),
                                     juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false);
        }

        // A script that gives no result yields a void var, which reads as 0, as empty text and as
        // no array, so the conditions polled below simply stay false and are tried again.
        juce::var value (const juce::String& script)
        {
            auto r = evaluate (script);
            return r.getResult() != nullptr ? *r.getResult() : juce::var();
        }
    };
}

TEST_F (PageView, PaintsThePageAndForwardsMouseWheelAndKeys)
{
    HttpServer server;
    server.add ("/red.html", "<html><body style='margin:0;background:#ff0000'></body></html>");
    server.add ("/input.html",
                "<html><body style='margin:0;height:5000px'><input id=i style='position:fixed;left:0;top:0'>"
                "<script>document.addEventListener('mousedown',function(e){window.__click=[e.clientX,e.clientY];});"
                "</script></body></html>");
    // The size fixes the pixel sampled below: the centre of 400 by 300 is (200, 150).
    auto& b = makeBrowser ({}, 400, 300);
    ASSERT_TRUE (load (server.url ("/red.html")));
    const auto centreIsRed = [&]
    {
        auto snap = b.createComponentSnapshot (b.getLocalBounds());
        auto c = snap.getPixelAt (200, 150);
        return c.getRed() > 200 && c.getGreen() < 40 && c.getBlue() < 40;
    };
    // A finished load does not mean that a frame has been painted yet, so the snapshot is retaken
    // until the colour shows or the test's time runs out.
    EXPECT_TRUE (pumpUntil (centreIsRed, testlimit::remainingMs()));

    ASSERT_TRUE (load (server.url ("/input.html")));
    b.mouseDown (mouseAt (100, 50, juce::ModifierKeys::leftButtonModifier));
    b.mouseUp (mouseAt (100, 50, juce::ModifierKeys()));
    // Until the press arrives window.__click is undefined and thus no array. Afterwards it holds
    // the viewport position, which should equal the view position to within a pixel.
    ASSERT_TRUE (pumpUntil ([&] { return value ("window.__click").isArray(); }, testlimit::remainingMs()));
    const auto click = value ("window.__click");
    EXPECT_NEAR ((double) click[0], 100.0, 1.0);
    EXPECT_NEAR ((double) click[1], 50.0, 1.0);

    value ("document.getElementById('i').focus()");
    // Keys given to the view land in whatever element has the focus in the page, which is why the
    // script focuses the field first.
    b.keyPressed (juce::KeyPress ('a', 0, 'a'));
    b.keyPressed (juce::KeyPress ('b', 0, 'b'));
    ASSERT_TRUE (pumpUntil ([&] { return value ("document.getElementById('i').value").toString() == "ab"; }, testlimit::remainingMs()));

    // Paste from the system clipboard; copy back to it.
    juce::SystemClipboard::copyTextToClipboard ("xyz");
    // The caret stands behind the typed text, so pasting xyz turns ab into abxyz.
    b.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0));
    ASSERT_TRUE (pumpUntil ([&] { return value ("document.getElementById('i').value").toString() == "abxyz"; }, testlimit::remainingMs()));
    // The end of the range is exclusive: 1 to 3 in abxyz selects bx. The clipboard, which still
    // holds xyz, is emptied before the copy.
    value ("document.getElementById('i').setSelectionRange(1,3)");
    juce::SystemClipboard::copyTextToClipboard ("");
    b.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (pumpUntil ([] { return juce::SystemClipboard::getTextFromClipboard() == "bx"; }, testlimit::remainingMs()));

    juce::MouseWheelDetails wheel {};
    // A negative delta scrolls down in JUCE, so scrollY grows; the 5000px body leaves room for
    // that in a 300px view.
    wheel.deltaY = -0.25f;
    b.mouseWheelMove (mouseAt (200, 150, juce::ModifierKeys()), wheel);
    EXPECT_TRUE (pumpUntil ([&] { return (double) value ("window.scrollY") > 0.0; }, testlimit::remainingMs()));
}

// The page view repaints from each screencast frame only what changed; while
// the window cannot be seen the screencast pauses, and when it can again the
// view shows the page as it is now.
TEST_F (PageView, FramesFollowThePageAndPauseWhileTheWindowIsNotSeen)
{
    HttpServer server;
    server.add ("/box.html", "<html><body style='margin:0;background:#ffffff'><div id=b style='position:fixed;left:20px;"
                             "top:20px;width:60px;height:60px;background:#ff0000'></div></body></html>");
    auto& b = makeBrowser ({}, 400, 300);
    ASSERT_TRUE (load (server.url ("/box.html")));
    // (50, 50) is the middle of the box, which starts at 20 and is 60 wide and high. The limit on
    // blue keeps the white background from passing as red or green.
    const auto boxIs = [&] (int red, int green)
    {
        const auto c = b.createComponentSnapshot (b.getLocalBounds()).getPixelAt (50, 50);
        return std::abs (c.getRed() - red) < 40 && std::abs (c.getGreen() - green) < 40 && c.getBlue() < 60;
    };
    ASSERT_TRUE (pumpUntil ([&] { return boxIs (255, 0); }));

    const int before = b.framesShown();
    value ("document.getElementById('b').style.background='#00ff00';1");
    EXPECT_TRUE (pumpUntil ([&] { return boxIs (0, 255); }));
    EXPECT_GT (b.framesShown(), before);

    b.setWindowSeen (false);
    // Gives frames already on their way time to arrive, so the count taken next is stable.
    pumpFor (500);
    const int paused = b.framesShown();
    value ("document.getElementById('b').style.background='#ff0000';1");
    // Nothing signals the absence of a frame, so a fixed wait has to do. The page is red by now,
    // but the view must still show the green box.
    pumpFor (1500);
    EXPECT_EQ (b.framesShown(), paused);
    EXPECT_TRUE (boxIs (0, 255));

    b.setWindowSeen (true);
    // The page does not change again after this call, so the red set during the pause has to come
    // from the resumed screencast.
    EXPECT_TRUE (pumpUntil ([&] { return boxIs (255, 0); }));
}

// The browser sends only a few pictures ahead of their receipts and drops
// the rest: a page that changes while the message thread is busy is shown
// as it ends up once the thread is free, not as it was a few changes in.
TEST_F (PageView, ShowsThePageAsItEndsUpAfterTheMessageThreadWasBusy)
{
    HttpServer server;
    // Eight colours 80 ms apart put the last one, #ff8000, about 560 ms after the first. Two
    // animation frames and another 300 ms pass before /done is requested, so that the last colour
    // is drawn by then.
    server.add ("/steps.html",
                "<html><body style='margin:0;background:#ffffff'><script>"
                "window.run=function(){var c=['#ff0000','#00ff00','#0000ff','#ffff00','#00ffff','#ff00ff','#808080','#ff8000'],i=0;"
                "(function step(){document.body.style.background=c[i++];"
                "if(i<c.length){setTimeout(step,80);return;}"
                "requestAnimationFrame(function(){requestAnimationFrame(function(){setTimeout(function(){fetch('/done');},300);});});})();};"
                "</script></body></html>");
    server.add ("/done", "done", "text/plain");
    auto& b = makeBrowser ({}, 400, 300);
    ASSERT_TRUE (load (server.url ("/steps.html")));
    // Channels are compared one by one and alpha is ignored. The 8-bit values widen to int before
    // the subtraction, so a negative difference does not wrap.
    const auto centreIs = [&] (juce::uint32 argb)
    {
        const auto c = b.createComponentSnapshot (b.getLocalBounds()).getPixelAt (200, 150);
        const juce::Colour want (argb);
        return std::abs (c.getRed() - want.getRed()) < 40 && std::abs (c.getGreen() - want.getGreen()) < 40
            && std::abs (c.getBlue() - want.getBlue()) < 40;
    };
    ASSERT_TRUE (pumpUntil ([&] { return centreIs (0xffffffff); }));

    // The changes run in the page while this thread does nothing else, until
    // the page says it has drawn its last one.
    b.evaluateJavascript ("window.run();1", [] (EvaluationResult) {});
    // Only sleeps: pumpUntil would run the message loop and end the busy state this test depends
    // on. The loop also stops when time runs out, so the request is checked again below.
    while (! server.wasAsked ("/done") && testlimit::remainingMs() > 0)
        juce::Thread::sleep (10);
    ASSERT_TRUE (server.wasAsked ("/done"));
    EXPECT_TRUE (pumpUntil ([&] { return centreIs (0xffff8000); })) << "the view kept an earlier picture";
}

// The part of a new frame that differs from the last one: none, one pixel,
// the box around two, or the whole frame when there was none or its size
// changed.
TEST (PageViewFrames, ChangedArea)
{
    using View = MainComponent::PageBrowser;
    // Both images start cleared and equal. The copy must be a deep one, since plain JUCE image
    // copies share their pixels and a change to b would show in a as well.
    juce::Image a (juce::Image::ARGB, 40, 30, true);
    auto b = a.createCopy();
    EXPECT_TRUE (View::changedArea (a, b).isEmpty());
    b.setPixelAt (7, 5, juce::Colours::red);
    EXPECT_EQ (View::changedArea (a, b), juce::Rectangle<int> (7, 5, 1, 1));
    b.setPixelAt (30, 20, juce::Colours::blue);
    // The box includes both end pixels: 30 - 7 + 1 = 24 wide and 20 - 5 + 1 = 16 high.
    EXPECT_EQ (View::changedArea (a, b), juce::Rectangle<int> (7, 5, 24, 16));
    EXPECT_EQ (View::changedArea ({}, b), b.getBounds());
    EXPECT_EQ (View::changedArea (a, juce::Image (juce::Image::ARGB, 41, 30, true)), juce::Rectangle<int> (0, 0, 41, 30));
}

// A refused download gives the test no event to wait for, so it waits a fixed time and then checks
// that the address is unchanged and that no f.bin exists at any depth below the fixture's folder.
TEST_F (PageView, DownloadsAreDenied)
{
    HttpServer server;
    server.add ("/file.bin", "payload", "application/octet-stream");
    server.add ("/page.html", "<html><body>page</body></html>");
    auto& b = makeBrowser();
    ASSERT_TRUE (load (server.url ("/page.html")));
    juce::ignoreUnused (b);
    // A download link does not leave the page and writes nothing.
    value ("var a=document.createElement('a');a.href='/file.bin';a.download='f.bin';document.body.appendChild(a);a.click();1");
    pumpFor (800);
    EXPECT_EQ (value ("location.pathname").toString(), "/page.html");
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, true, "f.bin").isEmpty());
}

class MissingBrowser : public ::testing::Test
{
};

// The data folder and the missing helper path are set before the first Chromium call, so that the
// start itself fails. The view lives in an inner block because it must be gone before the shutdown
// and before its folder is deleted.
TEST_F (MissingBrowser, StartsWithoutChromiumAndSaysSo)
{
    auto folder = juce::File::createTempFile ("orvex-nobrowser");
    folder.createDirectory();
    DataFolders::setDataFolderOverride (folder);
    chromiumSetHelperPathForTesting ("/nonexistent/chromium");
    static char name[] = "orvex_tests";
    static char* args[] = { name, nullptr };
    EXPECT_EQ (chromiumExecuteSubprocess (1, args), -2);

    {
        MainComponent::PageBrowser b ({}, {});
        b.setVisible (true);
        b.setSize (400, 200);
        EXPECT_TRUE (b.hasFailed());
        b.goToURL ("https://example.com");
        bool called = false;
        // After a failed start, navigation and scripts must be accepted without effect: the
        // callback stays uncalled even after messages have been pumped.
        b.evaluateJavascript ("1", [&] (EvaluationResult) { called = true; });
        pumpFor (200);
        EXPECT_FALSE (called);
        // The failure text is drawn in light grey on black.
        auto snap = b.createComponentSnapshot (b.getLocalBounds());
        // Counts bright pixels instead of comparing text, so the check does not depend on font or
        // wording. More than 50 of the 80,000 must be light, while the corner at (5, 5) stays
        // background.
        int light = 0;
        for (int y = 0; y < snap.getHeight(); ++y)
            for (int x = 0; x < snap.getWidth(); ++x)
                light += snap.getPixelAt (x, y).getBrightness() > 0.6f;
        EXPECT_GT (light, 50);
        EXPECT_EQ (snap.getPixelAt (5, 5), juce::Colours::black);
    }
    EXPECT_FALSE (folder.getChildFile ("Chromium/owner.pid").exists());
    chromiumShutdown();
    // The helper path and the folder override outlive this test, so later tests in the same
    // process would otherwise look for the missing browser or use the deleted folder.
    chromiumSetHelperPathForTesting ("/usr/bin/chromium");
    DataFolders::setDataFolderOverride ({});
    folder.deleteRecursively();
}
