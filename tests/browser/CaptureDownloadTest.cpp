// Page media the program downloads itself, against a loopback server:
// headers, redirects checked hop by hop, empty and oversized answers, Stop.

#include "support/TestLimit.h"
#include "CaptureTestSupport.h"
#include "browser/PageDownload.h"
#include "app/UpdateCheck.h"
#include "base/CurlLibrary.h"

using namespace capturetest;

// Runs page downloads against a loopback server, both straight through PageDownload::fetch and as
// the "url" messages a page sends to the main component. SetUp puts a four-second WAV at
// /tone.wav, and each test adds the further answers it needs. A message makes a row at once or is
// refused at once; the result arrives later, so tests pump the message loop until the row's status
// changes. What went over the wire is judged from the server's request list, and what the user
// sees from the row and the status line.
class CaptureDownload : public CaptureFixture
{
protected:
    LoopbackServer server;
    juce::MemoryBlock wav;

    void SetUp() override
    {
        // A 4 s WAV tone.
        {
            // The writer owns the stream into wav, and it completes the WAV header when destroyed.
            // The inner scope ends it before wav is copied into the answer below.
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::MemoryOutputStream (wav, false), 22050, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            // 4 * 22050 = 88200 samples, the count the finished clip is checked against.
            const auto tone = TestTools::sine (1, 4 * 22050, 22050, 330);
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        LoopbackServer::Answer a;
        a.body = wav;
        a.headers = "Content-Type: audio/wav\r\n";
        server.set ("/tone.wav", a);
    }

    // Sends the message a page sends for a sound it knows only by address: frames, rate and
    // channels are 0 and the type is empty, so the clip's length and rate have to come from the
    // downloaded file. The name starts with a "Play" word, which the row drops to become "Rain".
    void url (const juce::String& id, const juce::String& source, const juce::String& page)
    {
        send (object ({ { "op", "url" }, { "id", id }, { "name", "Play - Rain" }, { "pageUrl", page }, { "pageTitle", "Page" },
                        { "description", "A sound" }, { "sourceUrl", source }, { "loop", false }, { "frames", 0 },
                        { "sampleRate", 0 }, { "channels", 0 }, { "mime", "" } }));
    }

    // The status must match exactly. A row that ends in some other status keeps this waiting until
    // the test's time limit, and then it returns false.
    bool waitFor (const juce::String& id, const juce::String& wanted)
    {
        return pumpUntil ([&] { return status (id) == wanted; }, testlimit::remainingMs());
    }

    // An empty location still sends the header, with nothing after the colon; the /noLocation case
    // relies on that.
    static LoopbackServer::Answer redirect (const juce::String& location)
    {
        LoopbackServer::Answer a;
        a.status = 302;
        a.headers = "Location: " + location + "\r\n";
        return a;
    }
};

TEST_F (CaptureDownload, DownloadCarriesOurHeadersAndBecomesAClip)
{
    // The page is on the loopback host too, since only a local page may fetch from a local
    // address. Nothing is served at /page.html: the address serves only as the referrer and for
    // that rule.
    const auto page = server.url ("/page.html");
    const auto direct = PageDownload::fetch (page, server.url ("/tone.wav"), {});
    EXPECT_EQ (direct.error, "");
    EXPECT_EQ (direct.bytes, wav);
    // Forgets the direct fetch, so that the list below holds only what the message caused.
    server.clearRequests();

    url ("u1", server.url ("/tone.wav"), page);
    // Checked before any pumping: the row and its status line are there as soon as the message is
    // handled.
    EXPECT_EQ (status ("u1"), "downloading");
    EXPECT_EQ (main->getLastStatusText(), "Downloading Rain");
    ASSERT_TRUE (waitFor ("u1", "ready"));
    EXPECT_EQ (clip ("u1")->numSamples(), 4 * 22050);
    EXPECT_EQ (clip ("u1")->name, "Rain");
    EXPECT_TRUE (main->getLastStatusText().startsWith ("Sampling: Rain (short, 4.00 s)"));

    const auto requests = server.requests();
    // Fatal on a mismatch, because the lines below index the first request.
    ASSERT_EQ (requests.size(), 1);
    EXPECT_TRUE (requests[0].startsWith ("GET /tone.wav HTTP/1.1\r\n"));
    EXPECT_TRUE (requests[0].contains ("\r\nUser-Agent: Orvex\r\n")) << requests[0];
    EXPECT_TRUE (requests[0].contains ("\r\nReferer: " + page + "\r\n")) << requests[0];

    // No referrer holding a line break: no header can be slipped in.
    url ("u2", server.url ("/tone.wav"), page + "\r\nX-Evil: 1");
    // The tone equals that of u1, so the finished row goes away as a duplicate and there is no
    // "ready" to wait for. Asking for the second request as well keeps a row that is merely absent
    // from passing as a finished download.
    ASSERT_TRUE (pumpUntil ([&] { return server.requests().size() == 2 && clip ("u2") == nullptr; }, testlimit::remainingMs()));
    EXPECT_FALSE (server.requests()[1].contains ("X-Evil"));
    EXPECT_FALSE (server.requests()[1].contains ("Referer"));
}

TEST_F (CaptureDownload, FailedEmptyAndOversizedAnswers)
{
    LoopbackServer::Answer empty;
    server.set ("/empty", empty);
    LoopbackServer::Answer huge;
    // One byte over the limit is declared but only 1000 bytes are given, so "too large" has to
    // come from the declared length and not from counting what arrived.
    huge.declaredLength = PageDownload::maxBytes + 1;
    huge.body.setSize (1000, true);
    huge.holdOpenMs = 1500;
    server.set ("/huge", huge);
    // Each hop leads to the next and /hop7 leads to the tone, so starting at /hopN takes 8 - N
    // redirects: /hop3 takes five and still arrives, /hop2 takes six and fails.
    for (int i = 1; i <= 6; ++i)
        server.set ("/hop" + juce::String (i), redirect ("/hop" + juce::String (i + 1)));
    server.set ("/hop7", redirect ("/tone.wav"));
    // The first address is an allowed one in both of these; only the redirect leaves the web
    // schemes, so the check has to be repeated for the target.
    server.set ("/toFile", redirect ("file:///etc/hostname"));
    server.set ("/toFtp", redirect ("ftp://127.0.0.1/x.wav"));
    // Resolved against the address that redirected, /relative, which gives /tone.wav.
    server.set ("/relative", redirect ("tone.wav"));
    server.set ("/absolute", redirect (server.url ("/tone.wav")));
    server.set ("/noLocation", redirect (""));

    const auto page = server.url ("/page.html");
    {
        // Tries a redirect without any row first, so a failure here points at the transfer itself
        // and prints the requests the server saw.
        const auto viaRedirect = PageDownload::fetch (page, server.url ("/absolute"), {});
        EXPECT_EQ (viaRedirect.error, "") << server.requests().joinIntoString ("|");
    }
    const struct { const char* id; const char* path; const char* rowStatus; const char* line; } cases[] = {
        { "u-empty", "/empty", "empty download", "Download was empty" },
        { "u-huge", "/huge", "too large", "That sound file is too large to download." },
        { "u-five", "/hop3", "ready", nullptr },   // 5 redirects
        { "u-six", "/hop2", "Could not download the audio", "Could not download the audio" },
        { "u-file", "/toFile", "Could not download the audio", "Could not download the audio" },
        { "u-ftp", "/toFtp", "Could not download the audio", "Could not download the audio" },
        { "u-rel", "/relative", "ready", nullptr },
        { "u-abs", "/absolute", "ready", nullptr },
        { "u-noloc", "/noLocation", "Could not download the audio", "Could not download the audio" },
    };
    // The same tone fetched several times would be a duplicate: clear the list between.
    for (auto& c : cases)
    {
        url (c.id, server.url (c.path), page);
        // A failed download keeps its row, with the reason as its status. A null line in the table
        // means the status line is not compared.
        EXPECT_TRUE (waitFor (c.id, c.rowStatus)) << c.id << ": " << status (c.id) << " / " << main->getLastStatusText();
        if (c.line != nullptr)
            EXPECT_EQ (main->getLastStatusText(), c.line) << c.id;
        main->removeClips ({ c.id });
    }
}

TEST_F (CaptureDownload, StopGrabbingDiscardsTheLateResult)
{
    LoopbackServer::Answer slow;
    slow.body = wav;
    // Long enough for Stop to come while the answer is still pending.
    slow.delayMs = 1500;
    server.set ("/slow.wav", slow);
    url ("u-slow", server.url ("/slow.wav"), server.url ("/page.html"));
    ASSERT_EQ (status ("u-slow"), "downloading");
    // Waits until the server has the request, so that Stop meets a transfer under way and not one
    // that has yet to begin.
    ASSERT_TRUE (pumpUntil ([&] { return server.requests().size() == 1; }, testlimit::remainingMs()));

    main->stopGrabbing();
    EXPECT_EQ (clip ("u-slow"), nullptr);
    EXPECT_EQ (main->getLastStatusText(), "Stopped grabbing.");
    // The condition never holds, so this pumps for the full 2500 ms, well past the 1500 ms delay.
    // A late result would have had time to bring the row back or change the status line.
    pumpUntil ([] { return false; }, 2500);
    EXPECT_EQ (clip ("u-slow"), nullptr);
    EXPECT_TRUE (main->clips.empty());
    EXPECT_EQ (main->getLastStatusText(), "Stopped grabbing.");
}

TEST_F (CaptureDownload, OnlyWebAddressesAndLocalHostsOnlyForLocalPages)
{
    // Refused before any row or request.
    const std::pair<const char*, juce::String> refused[] = {
        { "u-nosource", juce::String() },
        { "u-ftp", "ftp://127.0.0.1/a.wav" },
        { "u-filesrc", "file:///etc/passwd" },
        { "u-data", "data:audio/wav;base64,UklGRg==" },
    };
    for (auto& [id, source] : refused)
    {
        // The page is local here, so the refusal rests on the source address alone.
        url (id, source, server.url ("/page.html"));
        EXPECT_EQ (clip (id), nullptr) << id;
    }
    // Now the source is a good web address, but on a local host. Neither a public page nor one
    // that is not a web page may reach it.
    url ("u-public", server.url ("/tone.wav"), "https://sounds.example/page");
    url ("u-demo", server.url ("/tone.wav"), "demo://orvex");
    EXPECT_EQ (clip ("u-public"), nullptr);
    EXPECT_EQ (clip ("u-demo"), nullptr);
    // A download started by mistake would need a moment to reach the server; without the pause the
    // empty list would prove little.
    juce::Thread::sleep (200);
    EXPECT_TRUE (server.requests().isEmpty());

    // The rule on its own, for every hop.
    const struct { const char* page; const char* address; bool allowed; } rules[] = {
        { "https://sounds.example/", "https://cdn.example/a.mp3", true },
        { "https://sounds.example/", "http://127.0.0.1:8000/a.mp3", false },
        { "https://sounds.example/", "http://localhost/a.mp3", false },
        { "https://sounds.example/", "http://LOCALHOST./a.mp3", false },
        { "https://sounds.example/", "http://app.localhost/a.mp3", false },
        { "https://sounds.example/", "http://10.1.2.3/a.mp3", false },
        { "https://sounds.example/", "http://172.20.0.1/a.mp3", false },
        { "https://sounds.example/", "http://172.32.0.1/a.mp3", true },
        { "https://sounds.example/", "http://192.168.1.1/a.mp3", false },
        { "https://sounds.example/", "http://169.254.169.254/latest", false },
        { "https://sounds.example/", "http://0.0.0.0/a.mp3", false },
        { "https://sounds.example/", "http://2130706433/a.mp3", false },      // 127.0.0.1 as one number
        { "https://sounds.example/", "http://0x7f.1/a.mp3", false },
        { "https://sounds.example/", "http://[::1]:80/a.mp3", false },
        { "https://sounds.example/", "http://[fe80::1]/a.mp3", false },
        { "https://sounds.example/", "http://[fd00::5]/a.mp3", false },
        { "https://sounds.example/", "http://[::ffff:127.0.0.1]/a.mp3", false },
        { "https://sounds.example/", "http://user@127.0.0.1/a.mp3", false },
        { "https://sounds.example/", "http://8.8.8.8/a.mp3", true },
        { "http://127.0.0.1:9000/page", "http://127.0.0.1:8000/a.mp3", true },
        { "http://localhost/page", "http://192.168.1.9/a.mp3", true },
        { "http://192.168.0.2/", "https://cdn.example/a.mp3", true },
        { "demo://orvex", "http://127.0.0.1/a.mp3", false },
        { "https://sounds.example/", "ftp://cdn.example/a.mp3", false },
        { "https://sounds.example/", "javascript:alert(1)", false },
        { "https://sounds.example/", "https://cdn.example/a\r\n.mp3", false },
    };
    for (auto& r : rules)
        EXPECT_EQ (PageDownload::mayFetch (r.page, r.address, false), r.allowed) << r.page << " -> " << r.address;

    // Headers: a referrer only for web pages and never with control characters.
    const std::pair<juce::String, juce::String> headers[] = {
        { "https://sounds.example/p", "User-Agent: Orvex\r\nReferer: https://sounds.example/p\r\n" },
        { "demo://orvex", "User-Agent: Orvex\r\n" },
        { "", "User-Agent: Orvex\r\n" },
        { "https://a.example/\r\nX: 1", "User-Agent: Orvex\r\n" },
        { juce::String ("https://a.example/") + juce::String::charToString (0x2028), "User-Agent: Orvex\r\n" },
    };
    // An unfit page address drops the whole Referer line and is not cleaned up and sent. U+2028 is
    // a line separator outside ASCII, so looking for CR and LF alone would not be enough.
    for (auto& [page, text] : headers)
        EXPECT_EQ (PageDownload::requestHeaders (page), text) << page;
}

// Without a loadable libcurl a download fails as one from an unreachable host
// does, and the update check gets no answer; the server sees no request.
TEST (CurlLibraryMissing, TransfersFailAsForAnUnreachableHost)
{
    // A failed load still gives an object: usable() is false, failure() names the library, and the
    // function pointers stay null, so usable() has to be asked before calling through them.
    const CurlLibrary missing ("libcurl-orvex-missing.so.9");
    EXPECT_FALSE (missing.usable());
    EXPECT_NE (missing.failure().find ("libcurl-orvex-missing.so.9"), std::string::npos) << missing.failure();
    EXPECT_EQ (missing.easyInit, nullptr);

    LoopbackServer server;
    LoopbackServer::Answer a;
    a.body.append ("RIFF", 4);
    server.set ("/tone.wav", a);
    const auto page = server.url ("/page.html");
    juce::String unreachable;
    {
        // The server is gone at the end of this scope, which leaves an address where nothing
        // listens. Its error is the one a missing library is compared with.
        LoopbackServer closed;
        unreachable = closed.url ("/tone.wav");
    }
    const auto noHost = PageDownload::fetch (page, unreachable, {});
    ASSERT_EQ (noHost.error, "Could not download the audio");

    // The address is one that does answer, so only the library passed last can make this fail.
    const auto failed = PageDownload::fetch (page, server.url ("/tone.wav"), {}, missing);
    EXPECT_EQ (failed.error, noHost.error);
    EXPECT_EQ (failed.bytes.getSize(), 0u);
    EXPECT_TRUE (server.requests().isEmpty());
    const auto manifest = fetchUpdateManifest (server.url ("/downloads/latest.json"), {}, 20000, missing);
    EXPECT_FALSE (manifest.opened);

    // The same download through the program's libcurl arrives.
    const auto fetched = PageDownload::fetch (page, server.url ("/tone.wav"), {});
    // Shows that the page, the address and the server were fine all along. Four bytes are no
    // playable sound, but fetch hands over the bytes as they came.
    EXPECT_EQ (fetched.error, "");
    EXPECT_EQ (fetched.bytes, a.body);
}
