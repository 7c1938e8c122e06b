/*
 * Tests the update check on three levels: reading a version text and judging a download address on
 * their own, the whole probe over a fake fetch function, and the probe over real HTTPS against a
 * small Python server. The fake level works through FakeHosts, which hands back prepared answers
 * by address and records what was asked, so a test can check the result and the order of hosts.
 * The HTTPS test makes its own certificates, starts the server and steers it through files in a
 * shared temporary folder. The running version is 1.1.21 in each probe, and a result with empty
 * version and url means no update.
 */
#include "support/TestLimit.h"
#include "app/UpdateCheck.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    // Serves both as the hosts to ask, in this order, and as the hosts a download address may
    // name. HostOrder relies on tarrow.test coming first.
    const juce::StringArray testHosts { "tarrow.test", "mirror.test" };

    // A probe over one or two hosts whose answers are given per address.
    struct FakeHosts
    {
        // Keyed by the full address. An address without an entry gets a default-made answer, which
        // is how a test plays a host that can't be reached.
        std::map<juce::String, UpdateFetchAnswer> answers;
        // Every address in the order asked, also those without an answer, so a test can tell that
        // a host was never tried.
        juce::StringArray asked;

        UpdateResult probe (const juce::String& current = "1.1.21", juce::StringArray hosts = testHosts)
        {
            UpdateProbeSettings settings;
            settings.hosts = hosts;
            // The function captures this and changes asked, so the FakeHosts object has to live as
            // long as the probe runs.
            settings.fetch = [this] (const juce::String& address)
            {
                asked.add (address);
                const auto found = answers.find (address);
                return found == answers.end() ? UpdateFetchAnswer {} : found->second;
            };
            return probeForUpdate (current, settings);
        }

        // The address must match the one the probe builds letter for letter, or the lookup misses
        // and the host looks unreachable. A second answer for the same host replaces the first.
        void answer (const juce::String& host, int status, const std::string& body)
        {
            answers["https://" + host + "/downloads/latest.json"] = { true, status, body };
        }
    };

    // The texts are pasted in unescaped, so a quote or backslash in them would break the JSON. The
    // version is always a JSON string here; a case that needs a number writes its body by hand.
    std::string manifest (const std::string& version, const std::string& download)
    {
        return "{\"version\": \"" + version + "\", \"linux\": \"" + download + "\"}";
    }
}

TEST (UpdateCheck, ParseVersionText)
{
    // Missing parts read as 0, so "V3" gives 3, 0, 0, 0. A malformed text gives four zeros instead
    // of the parts read so far: "1.2a" does not become 1.2.
    struct Case { const char* text; std::array<int, 4> expected; };
    const Case cases[] {
        { "1.1.21", { 1, 1, 21, 0 } },
        { " v1.2 ", { 1, 2, 0, 0 } },
        { "V3", { 3, 0, 0, 0 } },
        { "1.2.3.4", { 1, 2, 3, 4 } },
        { "\"1.2\"", { 1, 2, 0, 0 } },          // a JSON string's quotes
        { "\" 1 . 2 \"", { 1, 2, 0, 0 } },       // parts are trimmed
        { "1.2.3.4.5", { 0, 0, 0, 0 } },
        { "1..2", { 0, 0, 0, 0 } },
        { "1.2a", { 0, 0, 0, 0 } },
        { "", { 0, 0, 0, 0 } },
        { "-1.2", { 0, 0, 0, 0 } },
        { "1.9999999999", { 0, 0, 0, 0 } },      // ten digits would overflow
        { "999999999.1", { 999999999, 1, 0, 0 } },
    };
    for (auto& c : cases)
        EXPECT_EQ (parseVersionText (c.text), c.expected) << c.text;
}

TEST (UpdateCheck, TrustedDownloadNames)
{
    struct Case { const char* url; const char* version; bool trusted; };
    const Case cases[] {
        { "https://tarrow.test/downloads/Orvex-1.2-linux.tar.gz", "1.2", true },
        { "https://www.tarrow.test/downloads/Orvex-1.2-linux.tar.gz", "1.2", true },
        { "https://mirror.test/downloads/Orvex-Studio-1.2-linux.tar.gz", "1.2", true },
        { "HTTPS://TARROW.TEST/downloads/TARROW-v1.2-linux.tar.gz", "v1.2", true },
        { "https://tarrow.test/downloads/orvex-1.2-LINUX.TAR.GZ", "1.2", true },   // letter case ignored
        { "http://tarrow.test/downloads/Orvex-1.2-linux.tar.gz", "1.2", false },
        { "https://evil.test/downloads/Orvex-1.2-linux.tar.gz", "1.2", false },
        { "https://tarrow.test.evil.test/downloads/Orvex-1.2-linux.tar.gz", "1.2", false },
        { "https://user@tarrow.test/downloads/Orvex-1.2-linux.tar.gz", "1.2", false },
        { "https://tarrow.test/downloads/Orvex-1.2-linux.tar.gz?x=1", "1.2", false },
        { "https://tarrow.test/downloads/Orvex-1.2-linux.tar.gz#top", "1.2", false },
        { "https://tarrow.test/downloads/Orvx-1.2-linux.tar.gz", "1.2", false },
        { "https://tarrow.test/downloads/Orvex-1.3-linux.tar.gz", "1.2", false },
        { "https://tarrow.test/downloads/Orvex-1.2-macos.zip", "1.2", false },
        { "https://tarrow.test/other/Orvex-1.2-linux.tar.gz", "1.2", false },
        { "https://tarrow.test", "1.2", false },
        { "", "1.2", false },
    };
    // The ending is handed in by the caller; with the Linux one, the macOS archive is refused even
    // though its host and version fit.
    for (auto& c : cases)
        EXPECT_EQ (isTrustedDownloadUrl (c.url, c.version, "-linux.tar.gz", testHosts), c.trusted) << c.url;
}

// The manifest's version and download address against the running 1.1.21.
TEST (UpdateCheck, ManifestChecks)
{
    // An address without a host, to be joined to the host that gave the manifest.
    const std::string rel = "/downloads/Orvex-";
    struct Case { std::string body; const char* version; const char* url; };
    const Case cases[] {
        { manifest ("v1.2", rel + "v1.2-linux.tar.gz"), "1.2.0.0", "https://tarrow.test/downloads/Orvex-v1.2-linux.tar.gz" },
        { manifest ("1.1.21.1", rel + "1.1.21.1-linux.tar.gz"), "1.1.21.1", "https://tarrow.test/downloads/Orvex-1.1.21.1-linux.tar.gz" },
        { manifest ("1.2", "https://mirror.test/downloads/orvex-1.2-LINUX.TAR.GZ"), "1.2.0.0", "https://mirror.test/downloads/orvex-1.2-LINUX.TAR.GZ" },
        { "{\"version\": 2.5, \"linux\": \"/downloads/Orvex-2.5-linux.tar.gz\"}", "2.5.0.0", "https://tarrow.test/downloads/Orvex-2.5-linux.tar.gz" },
        { manifest ("1.1.21", rel + "1.1.21-linux.tar.gz"), "", "" },        // the same build
        { manifest ("1.1.20", rel + "1.1.20-linux.tar.gz"), "", "" },        // older
        { manifest ("1.2.3.4.5", rel + "1.2.3.4.5-linux.tar.gz"), "", "" },
        { manifest ("1..2", rel + "1..2-linux.tar.gz"), "", "" },
        { manifest ("1.2a", rel + "1.2a-linux.tar.gz"), "", "" },
        { manifest ("1", rel + "1-linux.tar.gz"), "", "" },
        { manifest ("2.0000000001", rel + "2.0000000001-linux.tar.gz"), "", "" },  // a part over 9 digits
        { manifest ("v111111111.111111111.111111111.1", rel + "v111111111.111111111.111111111.1-linux.tar.gz"),
          "111111111.111111111.111111111.1", "https://tarrow.test/downloads/Orvex-v111111111.111111111.111111111.1-linux.tar.gz" },
        { manifest ("v111111111.111111111.111111111.11", rel + "v111111111.111111111.111111111.11-linux.tar.gz"), "", "" }, // 33 characters
        { manifest ("1.2", "http://tarrow.test/downloads/Orvex-1.2-linux.tar.gz"), "", "" },
        { manifest ("1.2", "https://evil.test/downloads/Orvex-1.2-linux.tar.gz"), "", "" },
        { manifest ("1.2", rel + "1.2-linux.tar.gz?from=menu"), "", "" },
        { manifest ("1.2", "/downloads/Orvexx-1.2-linux.tar.gz"), "", "" },
        { manifest ("1.2", "downloads/Orvex-1.2-linux.tar.gz"), "", "" },
        { "{\"version\": \"1.2\", \"mac\": \"/downloads/Orvex-1.2-macos.zip\"}", "", "" },
        { "{\"version\": \"1.2\"}", "", "" },
        { "[\"1.2\"]", "", "" },
        { "not json", "", "" },
        { "{\"version\": \"1.2\", \"linux\": \"/downloads/Orvex-1.2-linux.tar.gz\", \"note\": \"\xff\xfe\"}", "", "" },
        { std::string (100000, '['), "", "" },
    };
    for (auto& c : cases)
    {
        // Cut to 120 characters, since the body of 100000 brackets would drown a failure message.
        SCOPED_TRACE (c.body.substr (0, 120));
        // New for each case, so no answer carries over. Only the first host has one; a probe that
        // goes on to mirror.test finds nothing there.
        FakeHosts hosts;
        hosts.answer ("tarrow.test", 200, c.body);
        const auto result = hosts.probe();
        EXPECT_EQ (result.version, juce::String (c.version));
        EXPECT_EQ (result.url, juce::String (c.url));
    }
}

TEST (UpdateCheck, HostOrder)
{
    // Newer than 1.1.21 and well formed, so wherever this body is not taken, the reason lies in
    // the status or the order of hosts.
    const auto valid = manifest ("1.2", "/downloads/Orvex-1.2-linux.tar.gz");
    {
        // 404 on the first host: the second answers, and a relative address joins it.
        FakeHosts hosts;
        hosts.answer ("tarrow.test", 404, valid);
        hosts.answer ("mirror.test", 200, valid);
        // The host in the joined address shows whose manifest was used.
        EXPECT_EQ (hosts.probe().url, "https://mirror.test/downloads/Orvex-1.2-linux.tar.gz");
    }
    {
        // No connection, then an array: no update; both hosts asked.
        FakeHosts hosts;
        hosts.answer ("mirror.test", 200, "[]");
        EXPECT_TRUE (hosts.probe().isEmpty());
        EXPECT_EQ (hosts.asked.size(), 2);
    }
    {
        // An object on the first host decides, even when it names no update.
        FakeHosts hosts;
        // 1.0 is older than 1.1.21. If the probe went on, it would find 1.2 on the second host and
        // the result would not be empty.
        hosts.answer ("tarrow.test", 200, manifest ("1.0", "/downloads/Orvex-1.0-linux.tar.gz"));
        hosts.answer ("mirror.test", 200, valid);
        EXPECT_TRUE (hosts.probe().isEmpty());
        EXPECT_EQ (hosts.asked, juce::StringArray { "https://tarrow.test/downloads/latest.json" });
    }
    {
        // A body over 64 KiB counts as no answer.
        FakeHosts hosts;
        std::string padded = "{\"version\": \"1.2\", \"linux\": \"/downloads/Orvex-1.2-linux.tar.gz\", \"pad\": \"";
        // The filling alone is as long as the limit, so the text around it takes the body over.
        // The version and address come before it and would make a valid update if the body were
        // read.
        padded.append (maxManifestBytes, 'x');
        padded += "\"}";
        hosts.answer ("tarrow.test", 200, padded);
        hosts.answer ("mirror.test", 500, valid);
        EXPECT_TRUE (hosts.probe().isEmpty());
    }
    {
        // No host configured: nothing is asked.
        FakeHosts hosts;
        // The empty list replaces the default argument, which would ask both test hosts.
        EXPECT_TRUE (hosts.probe ("1.1.21", {}).isEmpty());
        EXPECT_TRUE (hosts.asked.isEmpty());
        EXPECT_EQ (UpdateProbeSettings::standard().timeoutMs, 8000);
    }
}

namespace
{
    // The handler reads the mode file on every request, so the test changes its behaviour without
    // a restart. "redirect 4" leads from latest.json over /r1, /r2 and /r3 to /r4, which answers:
    // four redirects. The port file is written under another name and renamed, so whoever waits
    // for it never reads half a number. An OSError is swallowed because the probe may hang up in
    // the middle of a body.
    const char* const httpsServerScript = R"PY(
import http.server, ssl, sys, os, time
folder = sys.argv[1]
def valid():
    return b'{"version": "v1.2", "linux": "/downloads/Orvex-v1.2-linux.tar.gz"}'
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def reply(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(os.path.join(folder, "requests.txt"), "a") as f:
            f.write("%s\t%s\t%s\n" % (self.path, self.headers.get("User-Agent"), self.headers.get("Accept")))
        mode = open(os.path.join(folder, "mode")).read().split()
        try:
            if mode[0] == "redirect":
                hop = 0 if self.path == "/downloads/latest.json" else int(self.path[2:])
                if hop < int(mode[1]):
                    self.reply(302, b"", [("Location", "/r%d" % (hop + 1))])
                else:
                    self.reply(200, valid())
            elif mode[0] == "big":
                self.reply(200, b'{"version": "1.2", "pad": "' + b"x" * 1000000 + b'"}')
            elif mode[0] == "trickle":
                body = valid()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(1)
            else:
                self.reply(200, valid())
        except OSError:
            pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
)PY";
}

// The real request: HTTPS on 127.0.0.1 with the test's own certificate
// authority; the headers, the redirect limit and the size and time limits.
TEST (UpdateCheck, HttpsProbe)
{
    TempFolder dir;
    // Full paths, because openssl and the server run as processes of their own.
    const auto path = [&dir] (const char* name) { return (dir / name).getFullPathName(); };
    (dir / "ext.cnf").replaceWithText ("subjectAltName=IP:127.0.0.1\n");
    int code = 0;
    // The authority signs itself (-x509). With -nodes the keys are stored without a passphrase, so
    // neither openssl nor Python stops to ask for one.
    TestTools::run ({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", path ("ca.key"), "-out", path ("ca.pem"), "-days", "2", "-subj", "/CN=Orvex Test CA" }, &code);
    ASSERT_EQ (code, 0);
    TestTools::run ({ "openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", path ("server.key"), "-out", path ("server.csr"), "-subj", "/CN=127.0.0.1" }, &code);
    ASSERT_EQ (code, 0);
    TestTools::run ({ "openssl", "x509", "-req", "-in", path ("server.csr"), "-CA", path ("ca.pem"), "-CAkey", path ("ca.key"),
                      "-CAcreateserial", "-out", path ("server.pem"), "-days", "2", "-extfile", path ("ext.cnf") }, &code);
    ASSERT_EQ (code, 0);
    (dir / "server.py").replaceWithText (httpsServerScript);
    (dir / "mode").replaceWithText ("valid");

    juce::ChildProcess server;
    ASSERT_TRUE (server.start (juce::StringArray { "/usr/bin/python3", path ("server.py"), dir.folder.getFullPathName() }, 0));
    // The mode file has to exist before this point, as the handler opens it on each request. If
    // the test's time runs out first, the port text is empty, the trailing number is 0 and the
    // assertion below ends the test.
    while (! (dir / "port").existsAsFile() && testlimit::remainingMs() > 0)
        juce::Thread::sleep (10);
    const auto host = "127.0.0.1:" + (dir / "port").loadFileAsString().trim();
    ASSERT_GT (host.getTrailingIntValue(), 0);

    // The fetch function is not replaced here, so the probe makes its real request.
    UpdateProbeSettings settings;
    settings.hosts = { host };
    settings.caFile = path ("ca.pem");
    // Room for a loaded machine's handshakes; the trickling body (67 bytes,
    // one a second) still takes longer.
    settings.timeoutMs = 20000;
    // A relative address is joined to the host together with its port.
    const auto joined = "https://" + host + "/downloads/Orvex-v1.2-linux.tar.gz";

    // The mode is the text written to the server's mode file. The two "valid" rows differ only in
    // the authority file, so the second can fail only over the certificate.
    struct Case { const char* mode; bool withCa; bool found; };
    const Case cases[] {
        { "valid", true, true },
        { "valid", false, false },      // the certificate is checked
        { "redirect 4", true, true },
        { "redirect 5", true, false },  // over 4 redirects
        { "big", true, false },         // 1 MB body
        { "trickle", true, false },     // one byte a second
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + (c.withCa ? "" : " without the CA"));
        (dir / "mode").replaceWithText (c.mode);
        // A copy, so that taking the authority away holds for this case alone.
        auto s = settings;
        if (! c.withCa)
            s.caFile = {};
        // The trickling body, whole, would be found: its limit ends it first.
        const auto result = probeForUpdate ("1.1.21", s);
        // For the trickling body this holds only if the 20 seconds cover the whole request: a
        // limit that began again with each byte would never run out, and the 67 bytes would arrive
        // complete.
        EXPECT_EQ (result.url, c.found ? joined : juce::String());
        EXPECT_EQ (result.version, c.found ? "1.2.0.0" : "");
    }
    // The script serves until it is killed. Its request log is complete by now, since the handler
    // closes the file after each line.
    server.kill();

    // The first line belongs to the first case: path, User-Agent and Accept, parted by tabs.
    const auto first = juce::StringArray::fromTokens (juce::StringArray::fromLines ((dir / "requests.txt").loadFileAsString())[0], "\t", "");
    ASSERT_EQ (first.size(), 3);
    EXPECT_EQ (first[0], "/downloads/latest.json");
    // The bare name: the running version is not sent along.
    EXPECT_EQ (first[1], "Orvex");
    EXPECT_EQ (first[2], "application/json");
}
