/*
 * Checks the parts of the browser code that work without a browser: the shell page, address
 * handling, JSON and base64 text, message splitting, pump scheduling and the profile lock. Most
 * cases feed small literal inputs and compare exact results. The pump test counts runs in a shared
 * atomic and has to turn the message loop for anything to happen. The lock test forks real
 * processes, so that it has one pid known to be dead and one known to be alive.
 */
#include "support/TestLimit.h"
#include "BrowserTestSupport.h"

#include <juce_cryptography/juce_cryptography.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace browsertest;

TEST (ShellResource, ServesThePageAtTheShellAddressOnly)
{
    ShellResource r;
    r.open (shellAddress);
    ASSERT_TRUE (r.serves());
    EXPECT_EQ (r.statusCode(), 200);
    EXPECT_EQ (r.mimeType(), "text/html");
    EXPECT_EQ (r.charset(), "utf-8");
    EXPECT_EQ (r.headers()["Cache-Control"], "no-store");
    EXPECT_EQ (r.responseLength(), 244);

    juce::MemoryBlock page;
    char buffer[300];
    int n = 0;
    // The 300-byte buffer is larger than the 244-byte page, so the first read takes everything and
    // the second returns false.
    while (r.read (buffer, (int) sizeof (buffer), n))
        page.append (buffer, (size_t) n);
    ASSERT_EQ (page.getSize(), 244u);
    // The digest pins each byte, so any edit to the page needs a new digest here, and a new length
    // wherever 244 appears.
    EXPECT_EQ (juce::SHA256 (page).toHexString(), "1b355b2ca449ab4c9d9b4c0d2ac9694e643673896d955d98c7cede0cffae41e5");
    EXPECT_TRUE (page.toString().startsWith ("<!DOCTYPE html><html style=\"background:#000;color-scheme:dark\">"));
    EXPECT_TRUE (page.toString().endsWith ("<body style=\"background:#000\"></body></html>"));

    struct Case
    {
        const char* path;
        bool served;
    };
    // A query or fragment does not affect the match, but the path must match whole:
    // "/index.html?x#y" is served, while "/index.html5" and "//" are not.
    for (auto c : { Case { "", true }, Case { "/", true }, Case { "/index.html", true }, Case { "/index.html?x#y", true },
                    Case { "/?a=1", true }, Case { "/#frag", true }, Case { "/index.htm", false },
                    Case { "/index.html5", false }, Case { "/other", false }, Case { "//", false } })
    {
        ShellResource s;
        s.open (juce::String (shellOrigin) + c.path);
        EXPECT_EQ (s.serves(), c.served) << c.path;
        EXPECT_EQ (s.statusCode(), c.served ? 200 : 404) << c.path;
        if (! c.served)
        {
            EXPECT_EQ (s.mimeType(), "text/plain");
            EXPECT_EQ (s.responseLength(), 0);
            EXPECT_FALSE (s.read (buffer, 100, n));
            EXPECT_EQ (n, 0);
        }
    }
    ShellResource other;
    other.open ("https://example.com/");
    EXPECT_FALSE (other.serves());
}

TEST (ShellResource, ReadsInSlicesAndSkips)
{
    ShellResource r;
    r.open (shellAddress);
    char buffer[100];
    std::vector<int> sizes;
    int n = 0;
    while (r.read (buffer, 100, n))
        sizes.push_back (n);
    // 244 bytes in slices of 100 give 100, 100 and 44; the fourth read returns false and sets n to
    // 0.
    EXPECT_EQ (sizes, (std::vector<int> { 100, 100, 44 }));
    EXPECT_EQ (n, 0);

    ShellResource s;
    s.open (shellAddress);
    std::int64_t skipped = 0;
    // Skipping past the end succeeds and reports what was really there, 244 of the 300 asked for.
    // With nothing left, the skip of -1 below returns false and writes -2 in place of a count.
    EXPECT_TRUE (s.skip (300, skipped));
    EXPECT_EQ (skipped, 244);
    EXPECT_FALSE (s.read (buffer, 100, n));
    EXPECT_FALSE (s.skip (-1, skipped));
    EXPECT_EQ (skipped, -2);

    ShellResource t;
    t.open (shellAddress);
    EXPECT_TRUE (t.skip (200, skipped));
    EXPECT_TRUE (t.read (buffer, 100, n));
    EXPECT_EQ (n, 44);
    // Skip and read share one position: after 200 skipped bytes the read must return the last 44,
    // which are compared with the page text from offset 200.
    EXPECT_EQ (std::string (buffer, 44), std::string (ShellResource::pageText() + 200, 44));
}

TEST (AddressBar, NormalisesHostsAndSearches)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const juce::String search = "https://www.google.com/search?q=";
    for (auto c : { Case { "example.com", "https://example.com" }, Case { "  example.com/x  ", "https://example.com/x" },
                    Case { "LocalHost:8080", "https://LocalHost:8080" }, Case { "localhost", "https://localhost" },
                    Case { "x://y", "x://y" }, Case { "ABOUT:config", "ABOUT:config" }, Case { "   ", "" },
                    Case { "http://a b", "http://a b" } })
        EXPECT_EQ (MainHelpers::normaliseAddress (juce::String::fromUTF8 (c.in)), juce::String::fromUTF8 (c.out)) << c.in;

    // A space turns the text into a search even when it contains a dot, as in "a b.c". Escapes are
    // made per UTF-8 byte, so one accented letter becomes %C3%A9, and a space becomes %20, not a
    // plus sign.
    for (auto c : { Case { "a b.c", "a%20b.c" }, Case { "\xc3\xa9 (x)~", "%C3%A9%20(x)~" }, Case { "word", "word" },
                    Case { "a&b=c\"'", "a%26b%3Dc%22%27" }, Case { "\xe2\x80\xa8", "%E2%80%A8" } })
        EXPECT_EQ (MainHelpers::normaliseAddress (juce::String::fromUTF8 (c.in)), search + c.out) << c.in;
}

TEST (AddressBar, InternalAddresses)
{
    // The match is on the start of the address and ignores case. A data address counts when it is
    // text/html, but not when it is image/png.
    for (auto a : { "about:blank", "data:text/html,<p>", "https://juce.invalid/", "https://juce.invalid",
                    "https://juce.invalid/x", "ABOUT:blank" })
        EXPECT_TRUE (MainHelpers::isInternalPageUrl (a)) << a;
    for (auto a : { "https://example.com", "", "data:image/png" })
        EXPECT_FALSE (MainHelpers::isInternalPageUrl (a)) << a;
}

TEST (CdpText, JsonLiteralsEscapeWhatScriptsCannotHoldAndBase64Decodes)
{
    // Each piece is awkward inside a script: quotes, backslashes and line breaks can end a string
    // literal, U+2028 and U+2029 did so in older JavaScript, and "</script>" closes an inline
    // script element.
    const auto text = juce::String ("a\"b\\c\n") + juce::String::charToString (0x2028) + juce::String::charToString (0x2029)
                      + "</script>" + juce::String::fromUTF8 ("\xc3\xa9");
    const auto literal = cdp::jsonLiteral (text);
    EXPECT_FALSE (literal.containsChar (0x2028));
    EXPECT_FALSE (literal.containsChar ('\n'));
    EXPECT_FALSE (literal.contains ("</script>"));
    // The literal is wrapped in an array because JUCE's parser expects an object or array at the
    // top level.
    EXPECT_EQ (juce::JSON::parse ("[" + literal + "]")[0].toString(), text);

    juce::Random rng (7);
    // Sizes 0 to 5 cover each padding case: one leftover byte gives two "=", two give one, none
    // gives none. The fixed seed keeps the bytes the same on each run.
    for (int size : { 0, 1, 2, 3, 4, 5, 24576 })
    {
        juce::MemoryBlock data ((size_t) size);
        for (int i = 0; i < size; ++i)
            data[(size_t) i] = (char) rng.nextInt (256);
        const auto standard = juce::Base64::toBase64 (data.getData(), data.getSize()).toStdString();
        std::vector<std::uint8_t> out;
        ASSERT_TRUE (cdp::decodeBase64 (standard.data(), standard.size(), out)) << size;
        ASSERT_EQ (out.size(), (size_t) size);
        EXPECT_EQ (std::memcmp (out.data(), data.getData(), (size_t) size), 0);
    }
    std::vector<std::uint8_t> out;
    // "$" is outside the base64 alphabet, and five characters are not a whole number of
    // four-character groups.
    EXPECT_FALSE (cdp::decodeBase64 ("ab$d", 4, out));
    EXPECT_FALSE (cdp::decodeBase64 ("abcde", 5, out));
}

TEST (CdpText, SplitterDropsOverlongMessagesAndKeepsTheRest)
{
    // With a limit of 8, the 7-character first message passes and the 13-character one is dropped
    // and counted once. The "{}" after it shows that the splitter recovers at the next NUL.
    cdp::MessageSplitter splitter (8);
    std::vector<std::string> got;
    int dropped = 0;
    const std::string stream = std::string ("{\"a\":1}") + '\0' + "0123456789abc" + '\0' + "{}" + '\0' + "par";
    // Fed in awkward pieces, the split must not depend on the chunking.
    for (size_t i = 0; i < stream.size(); i += 3)
        splitter.feed (stream.data() + i, std::min<size_t> (3, stream.size() - i),
                       [&] (std::string&& m) { got.push_back (m); }, [&] { ++dropped; });
    // "par" was held back for lack of a NUL; these two bytes, "t" and the NUL, complete it as
    // "part".
    splitter.feed ("t\0", 2, [&] (std::string&& m) { got.push_back (m); }, [&] { ++dropped; });
    EXPECT_EQ (got, (std::vector<std::string> { "{\"a\":1}", "{}", "part" }));
    EXPECT_EQ (dropped, 1);
}

namespace
{
    std::atomic<int> pumpRuns { 0 };
    void countPump() { ++pumpRuns; }
}

TEST (PumpScheduling, OnlyTheLatestRequestRunsAndLongDelaysAreCapped)
{
    setPumpWorkForTesting (countPump);
    pumpRuns = 0;
    schedulePump (50);
    // The second request replaces the first although that one is still pending, so the count must
    // stay at 1 after the 50 ms have passed.
    schedulePump (0);
    ASSERT_TRUE (pumpUntil ([] { return pumpRuns.load() > 0; }));
    pumpFor (200); // past the first request's 50 ms
    EXPECT_EQ (pumpRuns.load(), 1);

    // From another thread too.
    pumpRuns = 0;
    std::thread ([] { schedulePump (0); }).join();
    ASSERT_TRUE (pumpUntil ([] { return pumpRuns.load() > 0; }));
    pumpFor (100);
    EXPECT_EQ (pumpRuns.load(), 1);

    pumpRuns = 0;
    const auto start = juce::Time::getMillisecondCounter();
    schedulePump (60000);
    ASSERT_TRUE (pumpUntil ([] { return pumpRuns.load() > 0; }, testlimit::remainingMs()));
    const auto waited = juce::Time::getMillisecondCounter() - start;
    // The minute asked for must be cut short, yet not below roughly ten seconds, so this step
    // alone takes about that long.
    EXPECT_GE (waited, 9900u);
    EXPECT_LT (waited, 60000u) << "the delay asked for was not capped";
    setPumpWorkForTesting (nullptr);
}

class ProfileLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("orvex-lock");
        folder.createDirectory();
        lock = folder.getChildFile ("owner.pid");
    }
    void TearDown() override { folder.deleteRecursively(); }
    juce::File folder, lock;
};

TEST_F (ProfileLock, TakesOverStaleOwnersAndYieldsToLiveOnes)
{
    const juce::String self ((int) ::getpid());

    // A process that has certainly ended.
    const pid_t dead = ::fork();
    // The child leaves through _exit so that it does not run the test program's exit handlers. The
    // parent then reaps it, because an unreaped process still answers to its pid.
    if (dead == 0)
        ::_exit (0);
    ::waitpid (dead, nullptr, 0);

    // Each of these owners must give way: an ended process, this process itself, text, a negative
    // number and an empty file. The negative one is a case of its own because kill() reads -4 as
    // process group 4.
    for (auto previous : { juce::String ((int) dead), self, juce::String ("not a number"), juce::String ("-4"), juce::String() })
    {
        lock.replaceWithText (previous);
        EXPECT_TRUE (MainHelpers::claimProfileLock (lock)) << previous;
        EXPECT_EQ (lock.loadFileAsString(), self) << previous; // no line end
    }

    lock.deleteFile();
    EXPECT_TRUE (MainHelpers::claimProfileLock (lock));
    EXPECT_EQ (lock.loadFileAsString(), self);

    // A live process that is not this one: a `sleep 600` child.
    const pid_t sleeper = ::fork();
    if (sleeper == 0)
    {
        ::execl ("/bin/sleep", "sleep", "600", (char*) nullptr);
        ::_exit (127);
    }
    // A failed fork must stop the test here: -1 would be written as the owner, and kill() with -1
    // signals every process it may reach.
    ASSERT_GT (sleeper, 0);
    const juce::String live ((int) sleeper);
    lock.replaceWithText (live);
    EXPECT_FALSE (MainHelpers::claimProfileLock (lock));
    // A refused claim must leave the other owner's pid in the file.
    EXPECT_EQ (lock.loadFileAsString(), live);
    ::kill (sleeper, SIGKILL);
    ::waitpid (sleeper, nullptr, 0);
}
