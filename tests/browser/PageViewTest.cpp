#include "BrowserTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace browsertest;

namespace
{
    class PageView : public BrowserFixture
    {
    protected:
        juce::MouseEvent mouseAt (float x, float y, juce::ModifierKeys mods, int clicks = 1)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const juce::Point<float> p (x, y);
            return juce::MouseEvent (source, p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, browser.get(), browser.get(),
                                     juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false);
        }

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
    auto& b = makeBrowser ({}, 400, 300);
    ASSERT_TRUE (load (server.url ("/red.html")));
    const auto centreIsRed = [&]
    {
        auto snap = b.createComponentSnapshot (b.getLocalBounds());
        auto c = snap.getPixelAt (200, 150);
        return c.getRed() > 200 && c.getGreen() < 40 && c.getBlue() < 40;
    };
    EXPECT_TRUE (pumpUntil (centreIsRed, 10000));

    ASSERT_TRUE (load (server.url ("/input.html")));
    b.mouseDown (mouseAt (100, 50, juce::ModifierKeys::leftButtonModifier));
    b.mouseUp (mouseAt (100, 50, juce::ModifierKeys()));
    ASSERT_TRUE (pumpUntil ([&] { return value ("window.__click").isArray(); }, 5000));
    const auto click = value ("window.__click");
    EXPECT_NEAR ((double) click[0], 100.0, 1.0);
    EXPECT_NEAR ((double) click[1], 50.0, 1.0);

    value ("document.getElementById('i').focus()");
    b.keyPressed (juce::KeyPress ('a', 0, 'a'));
    b.keyPressed (juce::KeyPress ('b', 0, 'b'));
    ASSERT_TRUE (pumpUntil ([&] { return value ("document.getElementById('i').value").toString() == "ab"; }, 5000));

    // Paste from the system clipboard; copy back to it.
    juce::SystemClipboard::copyTextToClipboard ("xyz");
    b.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0));
    ASSERT_TRUE (pumpUntil ([&] { return value ("document.getElementById('i').value").toString() == "abxyz"; }, 5000));
    value ("document.getElementById('i').setSelectionRange(1,3)");
    juce::SystemClipboard::copyTextToClipboard ("");
    b.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (pumpUntil ([] { return juce::SystemClipboard::getTextFromClipboard() == "bx"; }, 5000));

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.25f;
    b.mouseWheelMove (mouseAt (200, 150, juce::ModifierKeys()), wheel);
    EXPECT_TRUE (pumpUntil ([&] { return (double) value ("window.scrollY") > 0.0; }, 5000));
}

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

TEST_F (MissingBrowser, StartsWithoutChromiumAndSaysSo)
{
    auto folder = juce::File::createTempFile ("orvex-nobrowser");
    folder.createDirectory();
    MainHelpers::setDataFolderOverride (folder);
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
        b.evaluateJavascript ("1", [&] (EvaluationResult) { called = true; });
        pumpFor (200);
        EXPECT_FALSE (called);
        // The failure text is drawn in light grey on black.
        auto snap = b.createComponentSnapshot (b.getLocalBounds());
        int light = 0;
        for (int y = 0; y < snap.getHeight(); ++y)
            for (int x = 0; x < snap.getWidth(); ++x)
                light += snap.getPixelAt (x, y).getBrightness() > 0.6f;
        EXPECT_GT (light, 50);
        EXPECT_EQ (snap.getPixelAt (5, 5), juce::Colours::black);
    }
    EXPECT_FALSE (folder.getChildFile ("Chromium/owner.pid").exists());
    chromiumShutdown();
    chromiumSetHelperPathForTesting ("/usr/bin/chromium");
    MainHelpers::setDataFolderOverride ({});
    folder.deleteRecursively();
}
