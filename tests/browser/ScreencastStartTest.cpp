#include "support/TestLimit.h"
#include "BrowserTestSupport.h"
#include "support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

using namespace browsertest;

namespace
{
    // A stand-in browser on the pipe with one page. It turns the page's first
    // screencast start down as Chromium does while a navigation commits
    // ("Not attached to an active page"); every later start is taken and
    // sends one picture (the JPEG file named in the first line). It writes
    // each start it is asked for, and the answer, to the log file.
    juce::String fakeBrowser (const juce::File& picture, const juce::File& log)
    {
        return "#!/usr/bin/python3\nPICTURE = " + cdp::jsonLiteral (picture.getFullPathName())
             + "\nLOG = " + cdp::jsonLiteral (log.getFullPathName()) + R"PY(
import base64, json, os
picture = base64.b64encode(open(PICTURE, 'rb').read()).decode()
starts = 0
def send(obj):
    os.write(4, json.dumps(obj, separators=(',', ':')).encode() + b'\0')
def note(text):
    with open(LOG, 'a') as f:
        f.write(text + '\n')
buf = b''
while True:
    data = os.read(3, 65536)
    if not data:
        break
    buf += data
    while b'\0' in buf:
        raw, buf = buf.split(b'\0', 1)
        msg = json.loads(raw)
        method, mid, session = msg['method'], msg['id'], msg.get('sessionId')
        def answer(result):
            reply = {'id': mid, 'result': result}
            if session:
                reply['sessionId'] = session
            send(reply)
        if method == 'Browser.close':
            os._exit(0)
        elif method == 'Target.getTargets':
            answer({'targetInfos': []})
        elif method == 'Target.createTarget':
            answer({'targetId': 'PAGE'})
        elif method == 'Target.attachToTarget':
            answer({'sessionId': 'S1'})
        elif method == 'Target.closeTarget':
            answer({'success': True})
            send({'method': 'Target.detachedFromTarget', 'params': {'sessionId': 'S1', 'targetId': 'PAGE'}})
            send({'method': 'Target.targetDestroyed', 'params': {'targetId': 'PAGE'}})
        elif method == 'Runtime.evaluate':
            answer({'result': {'type': 'undefined'}})
        elif method == 'Page.navigate':
            answer({'frameId': 'F'})
            url = msg['params']['url']
            send({'method': 'Page.frameNavigated', 'params': {'frame': {'id': 'F', 'url': url}}, 'sessionId': 'S1'})
            send({'method': 'Page.loadEventFired', 'params': {}, 'sessionId': 'S1'})
        elif method == 'Page.startScreencast':
            starts += 1
            if starts == 1:
                note('start refused')
                send({'id': mid, 'error': {'code': -32000, 'message': 'Not attached to an active page'}, 'sessionId': 'S1'})
            else:
                note('start taken')
                answer({})
                send({'method': 'Page.screencastFrame', 'params': {'data': picture, 'sessionId': starts,
                      'metadata': {'deviceWidth': 400, 'deviceHeight': 300}}, 'sessionId': 'S1'})
        else:
            answer({})
)PY";
    }
}

// The browser turns the page's first screencast start down (as it does when
// the start meets the commit of the page's first navigation): the start is
// asked for again, and the page is drawn.
TEST (ScreencastStart, ARefusedStartIsAskedForAgainAndThePageIsDrawn)
{
    TempFolder folder (true);
    juce::Image green (juce::Image::RGB, 400, 300, true);
    juce::Graphics (green).fillAll (juce::Colour (0xff2a7f62));
    const auto picture = folder / "frame.jpg";
    {
        juce::FileOutputStream out (picture);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (green, out));
    }
    const auto log = folder / "starts.txt";
    const auto script = folder / "fake-browser";
    ASSERT_TRUE (script.replaceWithText (fakeBrowser (picture, log), false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));
    chromiumSetHelperPathForTesting (script.getFullPathName());
    static char name[] = "orvex_tests";
    static char* args[] = { name, nullptr };
    ASSERT_EQ (chromiumExecuteSubprocess (1, args), -1);

    {
        MainComponent::PageBrowser b ({}, {});
        b.setVisible (true);
        b.setSize (400, 300);
        ASSERT_TRUE (pumpUntil ([&] { return log.loadFileAsString().contains ("start refused"); }, testlimit::remainingMs()));
        const auto drawn = [&]
        {
            const auto c = b.createComponentSnapshot (b.getLocalBounds()).getPixelAt (200, 150);
            return std::abs (c.getRed() - 0x2a) < 16 && std::abs (c.getGreen() - 0x7f) < 16 && std::abs (c.getBlue() - 0x62) < 16;
        };
        EXPECT_TRUE (pumpUntil ([&] { return b.framesShown() > 0 && drawn(); }, testlimit::remainingMs())) << log.loadFileAsString();
        EXPECT_TRUE (log.loadFileAsString().contains ("start taken"));
    }
    chromiumShutdown();
    chromiumSetHelperPathForTesting ("/usr/bin/chromium");
}
