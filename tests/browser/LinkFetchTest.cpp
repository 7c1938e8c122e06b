// Link fetch: the classifier, yt-dlp's arguments and progress lines, and
// whole fetches through Debian's yt-dlp and ffmpeg from a loopback server
// (yt-dlp's generic extractor), with fake tools where a tool must misbehave.

#include "support/TestLimit.h"
#include "CaptureTestSupport.h"
#include "FetchTestSupport.h"
#include "browser/BrowserBar.h"
#include "browser/LinkFetch.h"
#include "browser/ToolRunner.h"

#include <thread>

using namespace capturetest;
using namespace fetchtest;

// The kinds of link are settled by host and path together. Any host will do when the path ends in
// a known audio extension, whatever its case and whatever query follows, so Track.MP3?x=1 passes.
// On the media sites the host decides instead: subdomains such as m.youtube.com and
// on.soundcloud.com count, but notsoundcloud.com and soundcloud.com.evil.example must not, so a
// plain suffix or prefix comparison would fail here. A channel page or a bare home page names no
// single item and is refused.
TEST (LinkFetchRules, WhichLinksAreFetchable)
{
    // The vimeo.com case has a user name and a port around the host, which must be stripped before
    // the host is compared. The last case has no host at all and still passes on its extension
    // alone.
    const std::pair<const char*, bool> cases[] = {
        { "https://cdn.example.org/a/b/Track.MP3?x=1", true },
        { "HTTP://example.org/x.flac", true },
        { "https://example.org/", false },
        { "https://example.org", false },
        { "ftp://example.org/a.mp3", false },
        { "https://www.youtube.com/watch?v=abc", true },
        { "https://youtube.com/results?search_query=a&v=x", true },
        { "https://m.youtube.com/shorts/abc", true },
        { "https://www.youtube.com/@somechannel", false },
        { "https://www.youtube.com/", false },
        { "https://youtu.be/abc", true },
        { "https://soundcloud.com/artist/track", true },
        { "https://on.soundcloud.com/xyz", true },
        { "https://notsoundcloud.com/artist/track", false },
        { "https://soundcloud.com.evil.example/a", false },
        { "https://user@vimeo.com:443/123", true },
        { "https://example.org/page.html", false },
        { "https://example.org/\xc3\xa9t\xc3\xa9.ogg", true },
        { "https:///a.mp3", true },
    };
    for (const auto& [link, fetchable] : cases)
        EXPECT_EQ (isFetchableLink (juce::String::fromUTF8 (link)), fetchable) << link;
}

// The whole list is compared, so moving, adding or dropping an argument fails here. The audio test
// further down reads the logged arguments by position and depends on the same order.
TEST (LinkFetchRules, ArgumentsInOrder)
{
    // The folder is only turned into text for the -o template, so it need not exist.
    const juce::File work ("/tmp/Orvex Fetch/abc");
    const auto audio = ytDlpArguments ("/usr/bin/yt-dlp", "/usr/bin", "http://h/s.mp3", 12.5, false, {}, work);
    const juce::StringArray expected { "/usr/bin/yt-dlp", "--ignore-config", "--no-playlist", "--newline", "--progress",
                                       "--no-warnings", "--restrict-filenames", "--ffmpeg-location", "/usr/bin", "-x",
                                       "--audio-format", "wav", "--ppa", "ExtractAudio:-t 12.50", "-o",
                                       "/tmp/Orvex Fetch/abc/%(title).80s-%(id)s.%(ext)s", "--print", "title:%(title)s",
                                       "--print", "after_move:%(filepath)s", "--print", "desc:%(description)j", "http://h/s.mp3" };
    EXPECT_EQ (audio, expected);

    // A limit of zero or below means no limit was given and becomes 1800 seconds; a larger one is
    // cut to 1800. That is why 0, -3 and 1800.5 all give the same text, with two decimals.
    for (const double limit : { 0.0, 1800.5, -3.0 })
        EXPECT_TRUE (ytDlpArguments ("/y", "/f", "l", limit, false, {}, work).contains ("ExtractAudio:-t 1800.00")) << limit;
    // Items 0 to 8 are the same for sound and video, so item 9 is the first that depends on the
    // mode: -x for sound, -f for a video with a preferred container, or directly -o when no format
    // is asked for.
    const auto mp4 = ytDlpArguments ("/y", "/f", "l", 0, true, "mp4", work);
    EXPECT_EQ (mp4[9], "-f");
    // The alternatives are tried from left to right. The last two accept any codec, so a site
    // without H.264 still yields a video, which then has to be converted.
    EXPECT_EQ (mp4[10], "bv*[vcodec^=avc1]+ba[ext=m4a]/b[vcodec^=avc1]/bv*+ba/b");
    EXPECT_EQ (ytDlpArguments ("/y", "/f", "l", 0, true, "webm", work)[10], "bv*[ext=webm]+ba[ext=webm]/b[ext=webm]/bv*+ba/b");
    // MKV gets no -f, so yt-dlp's own choice of formats stands.
    EXPECT_EQ (ytDlpArguments ("/y", "/f", "l", 0, true, "mkv", work)[9], "-o");
    EXPECT_FALSE (ytDlpArguments ("/y", "/f", "l", 0, true, {}, work).contains ("-x"));
}

// Progress is weighted by size over all files seen so far, so it can fall when another file
// begins.
TEST (LinkFetchRules, ProgressOverSeveralDownloads)
{
    std::vector<double> reported;
    FetchProgress progress ([&] (double v) { reported.push_back (v); });
    progress.line ("[download] Destination: a.f137.mp4");
    progress.line ("[download]  50.0% of 30.00MiB at 1MiB/s");
    progress.line ("[download]  50.0% of 30.00MiB at 2MiB/s");   // unchanged: not reported again
    progress.line ("[download] 100.0% of 30.00MiB at 1MiB/s");
    progress.line ("[download] Destination: a.f140.m4a");
    progress.line ("[download]   0.0% of 10.00MiB at 1MiB/s");
    // Six lines give three reports: the Destination lines and the repeated 50 % add none.
    ASSERT_EQ (reported.size(), 3u);
    EXPECT_DOUBLE_EQ (reported[0], 0.5);
    // The first file is complete with 30 MiB and the second adds 10 MiB with nothing loaded yet,
    // so 30 / 40 = 0.75, down from the full bar before it.
    EXPECT_DOUBLE_EQ (reported[2], 0.75);

    // A sharp drop without a "Destination:" line is a new file too; a later
    // stage after 100 % reads as unmeasurable.
    reported.clear();
    // A new object, because the sizes of earlier files are kept inside it and would weigh on these
    // figures.
    FetchProgress second ([&] (double v) { reported.push_back (v); });
    second.line ("[download]  80.0% of 1.00MiB");
    second.line ("[download]   5.0% of 3.00MiB");
    second.line ("[download] 100.0% of 3.00MiB");
    second.line ("[Merger] Merging formats into \"x.mkv\"");
    second.line ("[Merger] again");
    // The second Merger line adds nothing, since -1 has already been reported.
    ASSERT_EQ (reported.size(), 4u);
    // The first file counts with the 80 % last seen, not as complete: (0.8 + 0.15) / 4 = 0.2375.
    // Rounding it up to a whole file would give 0.2875.
    EXPECT_NEAR (reported[1], (0.8 * 1 + 0.05 * 3) / 4, 1e-9);
    EXPECT_DOUBLE_EQ (reported[3], -1.0);
}

// Titles come from web pages, so the base name must never carry a path separator or climb out of
// the target folder, and must never be empty.
TEST (LinkFetchRules, VideoNamesAndClashes)
{
    TempFolder dest;
    EXPECT_EQ (videoBaseName ("a/b:c?\"d\""), "abcd");
    // Nothing is left after the illegal characters are removed, so the fixed name steps in; the
    // same goes for a title made only of dots and slashes.
    EXPECT_EQ (videoBaseName ("///"), "video");
    EXPECT_EQ (videoBaseName ("../.."), "video");
    // The cap leaves room for a number and an extension within the usual 255 byte limit for file
    // names.
    EXPECT_EQ (videoBaseName (juce::String::repeatedString ("x", 300)).length(), 128);
    (dest / "My Clip.mp4").create();
    // Numbering starts at 2, because the file without a number counts as the first. The next free
    // number is taken, so with 2 present as well the answer is 3.
    EXPECT_EQ (uniqueTarget (dest.folder, "My Clip", ".mp4").getFileName(), "My Clip 2.mp4");
    (dest / "My Clip 2.mp4").create();
    EXPECT_EQ (uniqueTarget (dest.folder, "My Clip", ".mp4").getFileName(), "My Clip 3.mp4");
}

//==============================================================================
class LinkFetch : public CaptureFixture
{
protected:
    // Members are built in this order and destroyed in reverse, so TMPDIR and PATH are back to
    // their old values when a test ends, also after a failed ASSERT.
    PrivateTemp temp;
    // The folder starts empty, so a test that writes no script still runs the installed tools
    // through the rest of PATH.
    ToolFolder tools;
    LoopbackServer server;
    TempFolder media;

    void serve (const juce::String& path, const juce::File& file, const juce::String& type)
    {
        // The file is read into memory here; later changes to it do not reach the server. The
        // header text has to end in its own line break.
        LoopbackServer::Answer a;
        a.body = TestTools::bytesOf (file);
        a.headers = "Content-Type: " + type + "\r\n";
        server.set (path, a);
    }

    // A length for sleep with the process id in its fraction: process 1234 gives 600.12347. This
    // ties the command line to this test run, so that pgrep can look for it, and ten minutes is
    // long enough that the sleep won't end by itself.
    static juce::String sleepTag() { return "600." + juce::String ((int) ::getpid()) + "7"; }
};

// The same link is fetched twice, first by calling the job directly and then through the main
// component, so a failure shows which layer it is in.
TEST_F (LinkFetch, AudioLinkBecomesALinkClip)
{
    // The tone lasts 20 seconds, longer than the 12.5 second limit, so the cut can be measured.
    const auto song = media / "song.mp3";
    ASSERT_GT (ffmpegTone (song, 440, 20, "-c:a libmp3lame -b:a 128k").getSize(), 1000u);
    serve ("/song.mp3", song, "audio/mpeg");
    // The real tool is named by its full path. The wrapper comes first on PATH under the same
    // name, so a bare yt-dlp would start the wrapper again without end.
    tools.logArgs ("yt-dlp", "/usr/bin/yt-dlp");

    // The job's own reading: the arguments, progress and the file.
    std::vector<double> progress;
    // This call blocks until the tool is done, so progress and result can be read right after it.
    const auto direct = runLinkFetch (server.url ("/song.mp3"), 12.5, false, {}, media.folder, {},
                                      [&] (double v) { progress.push_back (v); });
    EXPECT_EQ (direct.error, "");
    EXPECT_EQ (direct.title, "song");
    EXPECT_GT (direct.data.getSize(), 1000u);
    ASSERT_FALSE (progress.empty());
    EXPECT_DOUBLE_EQ (progress.back(), 1.0);
    const auto args = tools.args ("yt-dlp");
    // The wrapper logs what follows the program name, so there are 22 entries instead of the 23 in
    // the expected list above, and each index is one lower: the time limit is item 13 there and 12
    // here.
    ASSERT_EQ (args.size(), 22);
    EXPECT_EQ (args[0], "--ignore-config");
    EXPECT_EQ (args[7], "/usr/bin");
    EXPECT_EQ (args[12], "ExtractAudio:-t 12.50");
    // The output template has to point into the private temporary folder, otherwise the leftovers
    // check below would look in the wrong place and pass for nothing.
    EXPECT_TRUE (args[14].startsWith (temp.fetchRoot().getFullPathName() + "/"));
    EXPECT_EQ (args[21], server.url ("/song.mp3"));
    EXPECT_EQ (temp.leftovers(), 0);

    // Through the main component: a placeholder, then a "LINK" clip cut to the limit.
    main->setMaxCaptureLength (12.5);
    main->fetchLink (server.url ("/song.mp3"), "Page words");
    ASSERT_EQ (main->clips.size(), 1u);
    const auto id = main->clips[0].id;
    EXPECT_TRUE (id.startsWith ("fetch-"));
    // Six characters for the prefix and 32 for the unique part.
    EXPECT_EQ (id.length(), 6 + 32);
    EXPECT_EQ (main->clips[0].kind, "LINK");
    // The row exists as soon as fetchLink returns, before any message has been pumped.
    EXPECT_EQ (main->clips[0].status, "downloading");
    EXPECT_EQ (main->getLastStatusText(), "Fetching audio from that link.");
    main->fetchLink (server.url ("/song.mp3"), "again");
    EXPECT_EQ (main->clips.size(), 1u) << "the same link twice starts one fetch";

    // Results arrive through the message loop, so the test has to pump it and not just sleep. The
    // clip is looked up again by its id afterwards, because the list may have changed meanwhile.
    ASSERT_TRUE (pumpUntil ([&] { return status (id) == "ready"; }, testlimit::remainingMs())) << status (id);
    const auto* c = clip (id);
    EXPECT_EQ (c->kind, "LINK");
    // The title reported by the tool wins over the words passed in from the page.
    EXPECT_EQ (c->name, "song");
    EXPECT_EQ (c->pageUrl, server.url ("/song.mp3"));
    EXPECT_LE (c->numSamples() / c->sampleRate, 12.5 + 1e-6);
    // The lower bound shows that the sound was cut at the limit and not lost earlier; the upper
    // bound alone would accept an empty clip.
    EXPECT_GT (c->numSamples() / c->sampleRate, 12.0);
    EXPECT_EQ (main->runningFetches, 0);
    EXPECT_EQ (main->lastFetchUrl, "");
    // The saved file is measured only if it is there; soxi -D prints its length in seconds.
    if (c->sessionFile.existsAsFile())
        EXPECT_LE (TestTools::shell ("soxi -D " + TestTools::quoted (c->sessionFile)).trim().getDoubleValue(), 12.5 + 1e-6);
    EXPECT_EQ (temp.leftovers(), 0);
}

TEST_F (LinkFetch, VideoAsMp4IsConvertedAndNamedBesideOthers)
{
    // The source holds VP9 and Opus, so no H.264 format is on offer and a request for MP4 falls
    // through to the last choice and needs a conversion.
    const auto webm = media / "source.webm";
    // Starts as a failure, so a command that never sets it does not pass for a success.
    int code = 1;
    TestTools::shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=2 -f lavfi "
                      "-i sine=duration=2 -c:v libvpx-vp9 -deadline realtime -c:a libopus -shortest " + TestTools::quoted (webm),
                      &code);
    ASSERT_EQ (code, 0);
    serve ("/My%20Clip.webm", webm, "video/webm");
    TempFolder dest;
    (dest / "My Clip.mp4").replaceWithText ("taken");

    juce::StringArray statuses;
    const auto r = runLinkFetch (server.url ("/My%20Clip.webm"), 0, true, "mp4", dest.folder,
                                 [&] (const juce::String& s) { statuses.add (s); }, {});
    ASSERT_EQ (r.error, "");
    EXPECT_TRUE (statuses.contains ("Converting the video to MP4.")) << statuses.joinIntoString ("|");
    // The name comes from the link with %20 read as a space, and the number from the file already
    // there, which must not be overwritten.
    EXPECT_EQ (juce::File (r.savedFile), dest / "My Clip 2.mp4");
    // ffprobe names the whole container family in one comma-separated list, so the test looks for
    // mp4 within it.
    const auto probe = TestTools::shell ("ffprobe -v error -show_entries format=format_name -of csv=p=0 " + TestTools::quoted (dest / "My Clip 2.mp4"));
    EXPECT_TRUE (probe.contains ("mp4")) << probe;
    const auto bytes = TestTools::bytesOf (dest / "My Clip 2.mp4").toString();
    const auto head = TestTools::bytesOf (dest / "My Clip 2.mp4");
    // Built with an explicit length, because the file contains zero bytes that would end a plain C
    // string.
    const std::string s (static_cast<const char*> (head.getData()), head.getSize());
    ASSERT_NE (s.find ("moov"), std::string::npos);
    // The index (moov) stands before the media data (mdat), so a player can start before it has
    // read the whole file.
    EXPECT_LT (s.find ("moov"), s.find ("mdat")) << "fast start";
    EXPECT_EQ (temp.leftovers(), 0);
}

TEST_F (LinkFetch, PrintedPathsOutsideTheWorkFolderAreNeverPicked)
{
    const auto secret = media / "secret.wav";
    ASSERT_GT (ffmpegTone (secret, 300, 1, "").getSize(), 100u);
    // A tool that names outside files and links one into its folder.
    tools.script ("yt-dlp", "out=''; prev=''\nfor a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
                            "dir=$(dirname \"$out\")\nln -s '" + secret.getFullPathName() + "' \"$dir/link.wav\"\n"
                            "echo 'title:Evil'\necho '" + secret.getFullPathName() + "'\necho 'after_move:" + secret.getFullPathName() + "'\n"
                            "echo \"after_move:$dir/../../" + secret.getFileName() + "\"\necho '~/x.wav'\necho 'ERROR: nothing here'");
    // The fake tool takes its work folder from the -o argument and ends with exit code 0, so the
    // exit code gives no hint. Each path it prints, and the symbolic link it leaves in the folder,
    // leads outside; all must be refused, which leaves only the ERROR line to report.
    const auto r = runLinkFetch ("https://example.org/a.mp3", 0, false, {}, media.folder, {}, {});
    EXPECT_EQ (r.data.getSize(), 0u);
    EXPECT_EQ (r.error, "Could not fetch audio from that link: ERROR: nothing here");
    EXPECT_TRUE (secret.existsAsFile());

    // The video path moves the finished file instead of reading it, so accepting a wrong path here
    // would take the user's own file away.
    const auto v = runLinkFetch ("https://example.org/a.mp4", 0, true, {}, media.folder, {}, {});
    EXPECT_TRUE (v.error.startsWith ("Could not download the video from that link")) << v.error;
    EXPECT_TRUE (secret.existsAsFile()) << "never moved";
    EXPECT_EQ (temp.leftovers(), 0);
}

TEST_F (LinkFetch, AFailedFetchLeavesNoRowAndSaysWhy)
{
    // The real fetch tool on a page with no sound it knows, then a missing
    // ffmpeg: the placeholder row goes, the status line (and the log) says why.
    LoopbackServer::Answer page;
    const juce::String html = "<html><head><title>Nothing here</title></head><body>No media.</body></html>";
    page.body = juce::MemoryBlock (html.toRawUTF8(), html.getNumBytesAsUTF8());
    page.headers = "Content-Type: text/html\r\n";
    server.set ("/page.html", page);
    tools.logArgs ("yt-dlp", "/usr/bin/yt-dlp");
    const auto link = server.url ("/page.html");
    // An ASSERT inside this lambda leaves only the lambda; the test itself goes on with the next
    // call.
    const auto fetchFails = [&] (const juce::String& address, const juce::String& why)
    {
        main->fetchLink (address, {});
        ASSERT_EQ (main->clips.size(), 1u);
        const auto id = main->clips[0].id;
        EXPECT_EQ (status (id), "downloading");
        // Waits for the counter and not for a status, since the row to ask about is removed on
        // failure.
        ASSERT_TRUE (pumpUntil ([&] { return main->runningFetches == 0; }, testlimit::remainingMs()));
        EXPECT_EQ (clip (id), nullptr) << status (id);
        EXPECT_TRUE (main->clips.empty());
        EXPECT_EQ (main->getLastStatusText(), why);
    };
    fetchFails (link, "Could not fetch audio from that link: ERROR: Unsupported URL: " + link);

    // A file of the right name without the execute permission must not count as the tool.
    tools.script ("ffmpeg", "exit 1");
    (tools.bin / "ffmpeg").setExecutePermission (false);
    // PATH now holds only the test's folder, so the installed ffmpeg is out of reach. The
    // fixture's longer PATH comes back at the end of this test.
    fetchtest::EnvOverride onlyOurs ("PATH", tools.bin.folder.getFullPathName());
    fetchFails ("https://example.org/b.mp3", "The audio tool is missing. Install the ffmpeg package.");
}

// A failed fetch says the fetch tool's own error line, without its plea to
// report the issue to its makers, whatever it printed after that line.
TEST_F (LinkFetch, AFailedFetchShowsTheToolsErrorLine)
{
    const juce::String plea = "please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the "
                              "appropriate issue template. Confirm you are on the latest version using  yt-dlp -U";
    struct Case { juce::String printed, shown; };
    // The plea is cut off whether it follows a semicolon, which goes with it, or begins a new
    // sentence with a capital P, where the full stop before it stays. The third case has the error
    // line in the middle of the output, and the fourth has none, so the line that was printed is
    // shown as it is.
    const Case cases[] = {
        { "[generic] Extracting URL: x\nERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found; " + plea,
          "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found" },
        { "ERROR: [youtube] abc: Unable to extract uploader id. P" + plea.substring (1),
          "ERROR: [youtube] abc: Unable to extract uploader id." },
        { "ERROR: Unsupported URL: https://example.org/n\nWARNING: some formats were skipped\n[info] done",
          "ERROR: Unsupported URL: https://example.org/n" },
        { "WARNING: nothing to fetch here", "WARNING: nothing to fetch here" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.printed);
        // The quoted EOF keeps the shell from expanding anything in the text. It goes to standard
        // error, as the real tool's messages do.
        tools.script ("yt-dlp", "cat >&2 <<'EOF'\n" + c.printed + "\nEOF\nexit 1");
        // A new number for each case, so no fetch can be taken for a repeat of the one before.
        main->fetchLink ("https://example.org/" + juce::String (++n) + ".mp3", {});
        ASSERT_TRUE (pumpUntil ([&] { return main->runningFetches == 0; }, testlimit::remainingMs()));
        EXPECT_EQ (main->getLastStatusText(), "Could not fetch audio from that link: " + c.shown);
    }
}

TEST_F (LinkFetch, StopGrabbingKillsTheToolQuietly)
{
    const auto tag = sleepTag();
    // With exec the sleep takes over the shell's process, so there is no child left running when
    // the tool is killed.
    tools.script ("yt-dlp", "echo '[download]   1.0% of 1.00MiB'\nexec sleep " + tag);
    main->fetchLink ("https://example.org/slow.mp3", {});
    const auto id = main->clips[0].id;
    auto running = [&]
    {
        int code = 1;
        // The brackets match the s of sleep but keep the pattern from matching the shell that runs
        // pgrep, whose own command line contains it.
        TestTools::shell ("pgrep -f '[s]leep " + tag + "' >/dev/null", &code);
        return code == 0;
    };
    ASSERT_TRUE (pumpUntil (running, testlimit::remainingMs()));
    // Shows that output is read while the tool is still running; stopping before this point would
    // not test a fetch in full swing.
    ASSERT_TRUE (pumpUntil ([&] { return main->getLastStatusText() == "Fetching audio, 1%."; }, testlimit::remainingMs()));
    main->stopGrabbing();
    // The row goes at once, without waiting for the process to end.
    EXPECT_EQ (clip (id), nullptr);
    // Plain sleeping, with no messages pumped: the tool has to die without help from the message
    // loop.
    while (running() && testlimit::remainingMs() > 0)
        juce::Thread::sleep (10);
    EXPECT_FALSE (running()) << "the tool was not stopped";
    // Time for a late result or progress message to arrive; it must not replace the status text or
    // bring the row back.
    browsertest::pumpFor (500);
    EXPECT_EQ (main->getLastStatusText(), "Stopped grabbing.");
    EXPECT_EQ (main->clips.size(), 0u);
    EXPECT_EQ (temp.leftovers(), 0);
}
