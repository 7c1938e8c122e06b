/*
 * Runs the browser bridge against a Python script that takes the browser's place and exchanges
 * NUL-ended JSON on descriptors 3 and 4. The test starts the script, has it write malformed
 * traffic ahead of a proper reply, then makes it exit. The first must leave the connection usable,
 * the second must mark it as failed, so the exit has to come last.
 */
#include "support/TestLimit.h"
#include "BrowserTestSupport.h"

using namespace browsertest;

namespace
{
    // A stand-in browser on the pipe: answers the version request, and on
    // request sends text that is not JSON, an answer to a request never
    // made and a message over 64 MiB before answering; "Test.close" ends it.
    const char* fakeBrowser = R"PY(#!/usr/bin/python3
import json, os
buf = b''
def send(obj):
    os.write(4, json.dumps(obj).encode() + b'\0')
while True:
    data = os.read(3, 65536)
    if not data:
        break
    buf += data
    while b'\0' in buf:
        raw, buf = buf.split(b'\0', 1)
        msg = json.loads(raw)
        if msg['method'] == 'Test.close':
            os._exit(0)
        if msg['method'] == 'Test.garbage':
            os.write(4, b'not json at all\0{"id":999999,"result":{}}\0[1,2]\0')
            big = b'{"method":"X","params":{"s":"' + b'x' * (65 * 1024 * 1024) + b'"}}\0'
            view = memoryview(big)
            while len(view):
                n = os.write(4, view)
                view = view[n:]
        send({'id': msg['id'], 'result': {'ok': True}})
)PY";
}

TEST (BridgeBadInput, SurvivesGarbageOverlongMessagesAndAClosedPipe)
{
    auto folder = juce::File::createTempFile ("orvex-fake-browser");
    folder.createDirectory();
    const auto script = folder.getChildFile ("fake-browser");
    // The explicit "\n" matters: with a carriage return after the first line, the kernel would
    // look for an interpreter of the wrong name.
    script.replaceWithText (fakeBrowser, false, false, "\n");
    script.setExecutePermission (true);
    chromiumSetHelperPathForTesting (script.getFullPathName());
    static char name[] = "orvex_tests";
    static char* args[] = { name, nullptr };
    EXPECT_EQ (chromiumExecuteSubprocess (1, args), -1);

    chromiumSetPump ([] (std::int64_t delay) { schedulePump (delay); });
    ASSERT_TRUE (chromiumInitialise (folder.getFullPathName().toStdString(), script.getFullPathName().toStdString(), "/usr/lib"));

    bool answered = false;
    cdp::send ("Test.garbage", {}, {}, [&] (const juce::var& result, const juce::String& error)
               { answered = error.isEmpty() && (bool) result["ok"]; });
    // The good reply follows the junk on the same pipe, so it can only arrive once the reader has
    // got past the 65 MiB message.
    EXPECT_TRUE (pumpUntil ([&] { return answered; }, testlimit::remainingMs()));
    EXPECT_FALSE (cdp::hasFailed());

    bool failedReply = false;
    cdp::send ("Test.close", {}, {}, [&] (const juce::var&, const juce::String& error) { failedReply = error.isNotEmpty(); });
    EXPECT_TRUE (pumpUntil ([] { return cdp::hasFailed(); }, testlimit::remainingMs()));
    // The script exits without replying, so this error is produced on the program's own side.
    EXPECT_TRUE (failedReply);
    EXPECT_EQ (cdp::send ("Browser.getVersion"), 0);

    chromiumShutdown();
    // The path is a process-wide setting, and the script it names is deleted next.
    chromiumSetHelperPathForTesting ("/usr/bin/chromium");
    folder.deleteRecursively();
}
