// The capture script in a real page: Web Audio buffers, media files and
// streams become takes in the page messages the program reads.

#include "support/TestLimit.h"
#include "PageScriptTestSupport.h"
#include "../support/TempFolder.h"

using namespace pagetest;

namespace
{
    std::vector<std::uint8_t> joinChunks (const std::vector<Message>& chunks)
    {
        std::vector<std::uint8_t> all, part;
        for (auto& c : chunks)
        {
            const auto text = c.value["b64"].toString();
            part.clear();
            EXPECT_TRUE (cdp::decodeBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8(), part));
            all.insert (all.end(), part.begin(), part.end());
        }
        return all;
    }

    // Runs a command line; its output, or empty when it failed to start.
    juce::String run (const juce::StringArray& args)
    {
        juce::ChildProcess p;
        if (! p.start (args))
            return {};
        auto out = p.readAllProcessOutput();
        p.waitForProcessToFinish (testlimit::remainingMs());
        return out;
    }

    // The last line of a command's output (tools warn on lines before it).
    juce::String lastLine (const juce::StringArray& args)
    {
        auto lines = juce::StringArray::fromLines (run (args).trim());
        return lines.isEmpty() ? juce::String() : lines[lines.size() - 1].trim();
    }

    // The median pitch an outside tracker hears in a WAV after 0.2 s.
    double medianPitch (const juce::File& wav)
    {
        std::vector<double> pitches;
        for (auto& line : juce::StringArray::fromLines (run ({ "aubiopitch", "-i", wav.getFullPathName() })))
        {
            const auto parts = juce::StringArray::fromTokens (line, " \t", "");
            if (parts.size() >= 2 && parts[0].getDoubleValue() > 0.2 && parts[1].getDoubleValue() > 0)
                pitches.push_back (parts[1].getDoubleValue());
        }
        if (pitches.size() < 10)
            return 0.0;
        std::nth_element (pitches.begin(), pitches.begin() + (long) pitches.size() / 2, pitches.end());
        return pitches[pitches.size() / 2];
    }

    bool sequenceIsWhole (const std::vector<Message>& chunks)
    {
        for (size_t i = 0; i < chunks.size(); ++i)
            if ((int) chunks[i].value["seq"] != (int) i)
                return false;
        return true;
    }

    // Waits until the page in the program's browser has its button under
    // the point the tests click (the page takes the browser's size after
    // it loads).
    bool buttonUnderClick (MainComponent& main)
    {
        return pumpUntil ([&]
        {
            return (bool) pageValue (main, "document.elementFromPoint(100, 50) === document.getElementById('b')");
        }, testlimit::remainingMs());
    }

    // One button filling the page's top-left corner.
    juce::String buttonPage (const juce::String& label, const juce::String& script, const juce::String& body = {})
    {
        return "<html><body style='margin:0'><button id=b style='width:200px;height:100px' onclick='go()'>" + label
               + "</button>" + body + "<script>" + script + "</script></body></html>";
    }
}

class PageScriptCapture : public PageScriptFixture
{
protected:
    // Opens a page whose button plays an encoded lavfi source through a
    // MediaSource, then presses it.
    void playStream (const TempFolder& temp, const juce::String& source, const juce::String& setup);

    std::unique_ptr<FileServer> server;
};

// Two seconds of a known stereo Web Audio buffer, started by the page's
// button. The page makes its audio context and buffer as it loads (opening
// the audio output can take seconds on a busy machine): the press only
// starts the buffer, as a player's button does.
static const char* const stereoBufferScript = R"JS(
        var ctx = new AudioContext({ sampleRate: 44100 }), n = 176400, b = ctx.createBuffer(2, n, 44100);
        var l = b.getChannelData(0), r = b.getChannelData(1);
        for (var i = 0; i < n; i++) { l[i] = (i % 1000) / 1000 - 0.5; r[i] = ((i * 7) % 441) / 441 * 0.5 - 0.25; }
        function go() {
            ctx.resume();
            var s = ctx.createBufferSource(); s.buffer = b; s.connect(ctx.destination); s.start();
        })JS";

// The page's clock, put ahead of the program's scripts: the real one until
// the test stops it; then it stands still except where the test moves it on,
// so the page's time windows do not depend on how fast a machine is.
static const char* const pageClockScript = R"JS(
        (function () {
            var real = Date.now, stopped = null;
            Date.now = function () { return stopped !== null ? stopped : real.call(Date); };
            window.__testClock = { stop: function () { stopped = real.call(Date); return 1; },
                                   advance: function (ms) { stopped += ms; return 1; } };
        })())JS";

TEST_F (PageScriptCapture, AStartedWebAudioBufferIsSentWholeAsRawFloats)
{
    FileServer server;
    server.addText ("/buffer.html", buttonPage ("Thunder clap", stereoBufferScript));
    open();
    ASSERT_TRUE (load (server.url ("/buffer.html")));
    click (100, 50);
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("end") == 1; }, testlimit::remainingMs())) << "the end of the take; " << opsSeen();
    pumpFor (300);

    const auto begins = withOp ("begin");
    ASSERT_EQ (begins.size(), 1u);
    const auto& begin = begins[0].value;
    EXPECT_EQ (begin["format"].toString(), "f32");
    EXPECT_EQ ((double) begin["sampleRate"], 44100.0);
    EXPECT_EQ ((int) begin["channels"], 2);
    EXPECT_EQ ((int) begin["frames"], 176400);
    EXPECT_EQ (begin["name"].toString(), "Thunder clap");
    EXPECT_EQ (begin["pageUrl"].toString(), server.url ("/buffer.html"));
    EXPECT_TRUE (begin["id"].toString().startsWith ("c"));

    const auto chunks = withOp ("chunk");
    ASSERT_EQ (chunks.size(), 58u);
    EXPECT_TRUE (sequenceIsWhole (chunks));
    EXPECT_EQ ((int) withOp ("end")[0].value["count"], 58);
    for (auto& c : chunks)
        EXPECT_EQ (c.value["id"].toString(), begin["id"].toString());

    const auto bytes = joinChunks (chunks);
    ASSERT_EQ (bytes.size(), (size_t) 176400 * 2 * 4);
    std::vector<float> samples (bytes.size() / 4);
    std::memcpy (samples.data(), bytes.data(), bytes.size());
    int wrong = 0;
    for (int i = 0; i < 176400; ++i)
    {
        wrong += samples[(size_t) i * 2] != (float) ((i % 1000) / 1000.0 - 0.5);
        wrong += samples[(size_t) i * 2 + 1] != (float) (((i * 7) % 441) / 441.0 * 0.5 - 0.25);
    }
    EXPECT_EQ (wrong, 0);
}

TEST_F (PageScriptCapture, OneClickGivesOneFileTakeAndTheSameFileWaitsFourSeconds)
{
    FileServer server;
    const auto wav = toneWav (0.5, 440.0);
    server.add ("/rain.wav", wav, "audio/wav");
    server.addText ("/files.html", buttonPage ("Rain drops", R"JS(
        function go() { var a = document.getElementById('a'); a.src = '/rain.wav'; a.play(); })JS", "<audio id=a></audio>"));
    firstScripts.add (pageClockScript);
    open();
    ASSERT_TRUE (load (server.url ("/files.html")));
    value ("__testClock.stop()");

    // The play hook, the "play" event and "loadstart" of one click: one take.
    click (100, 50);
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("end") == 1; }, testlimit::remainingMs())) << "the end of the take; " << opsSeen();
    pumpFor (1000);
    ASSERT_EQ (countOp ("begin"), 1);
    const auto begin = withOp ("begin")[0].value;
    EXPECT_EQ (begin["format"].toString(), "file");
    EXPECT_EQ (begin["name"].toString(), "Rain drops");
    EXPECT_EQ (begin["sourceUrl"].toString(), server.url ("/rain.wav"));
    EXPECT_EQ (begin["mime"].toString(), "audio/wav");
    EXPECT_EQ ((int) begin["sampleRate"], 0);
    const auto bytes = joinChunks (withOp ("chunk"));
    ASSERT_EQ (bytes.size(), wav.getSize());
    EXPECT_EQ (std::memcmp (bytes.data(), wav.getData(), wav.getSize()), 0);
    // Its page download was announced and ended.
    ASSERT_EQ (countOp ("loading"), 1);
    ASSERT_EQ (countOp ("loaded"), 1);
    EXPECT_EQ (withOp ("loading")[0].value["id"], withOp ("loaded")[0].value["id"]);
    EXPECT_EQ (withOp ("loading")[0].value["name"].toString(), "Rain drops");

    // Again a second later (another press) and so within 4 s: refused by
    // the page.
    value ("__testClock.advance(1000)");
    click (100, 50);
    ASSERT_TRUE (pumpUntil ([&] { return hasInfo ("That sound is already in the list. Play the next one."); }, testlimit::remainingMs()))
        << "the page's refusal; " << opsSeen();
    EXPECT_EQ (countOp ("begin"), 1);

    // After 4 s it is sent again (the program decides on duplicates).
    value ("__testClock.advance(4300)");
    click (100, 50);
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("end") == 2; }, testlimit::remainingMs())) << "the end of the second take; " << opsSeen();
    EXPECT_EQ (countOp ("begin"), 2);
    EXPECT_NE (withOp ("begin")[0].value["id"], withOp ("begin")[1].value["id"]);
}

TEST_F (PageScriptCapture, FilesOverEightyMebibytesGoToTheProgramAsTheirAddress)
{
    constexpr size_t limit = 83886080;
    FileServer server;
    {
        juce::MemoryBlock big (limit, true);
        for (size_t i = 0; i < limit; i += 4096)
            static_cast<char*> (big.getData())[i] = (char) (i >> 12);
        server.add ("/big.bin", big, "audio/x-test");
        big.setSize (limit + 1, true);
        server.add ("/bigger.bin", std::move (big), "audio/x-test");
    }
    server.addText ("/big.html", buttonPage ("Big one", R"JS(
        function go() { var a = document.getElementById('a'); a.src = window.next; a.play(); })JS", "<audio id=a></audio>"));
    open();
    ASSERT_TRUE (load (server.url ("/big.html")));

    value ("window.next='/big.bin'");
    click (100, 50);
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("end") == 1; }, testlimit::remainingMs()))
        << countOp ("loading") << " " << countOp ("loaded") << " " << countOp ("begin") << " " << countOp ("chunk");
    EXPECT_EQ (countOp ("chunk"), 3414);
    EXPECT_EQ ((int) withOp ("end")[0].value["count"], 3414);
    EXPECT_EQ (countOp ("url"), 0);

    pumpFor (800);
    messages.clear();
    value ("window.next='/bigger.bin'");
    click (100, 50);
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("url") == 1; }, testlimit::remainingMs()));
    pumpFor (300);
    EXPECT_EQ (countOp ("begin"), 0);
    const auto url = withOp ("url")[0].value;
    EXPECT_EQ (url["sourceUrl"].toString(), server.url ("/bigger.bin"));
    EXPECT_EQ (url["name"].toString(), "Big one");
    EXPECT_EQ (url["pageUrl"].toString(), server.url ("/big.html"));
    EXPECT_EQ (url["mime"].toString(), "audio/x-test");
    EXPECT_EQ ((int) url["frames"], 0);
    EXPECT_TRUE (url["id"].toString().startsWith ("u"));
}

namespace
{
    const char* streamScript = R"JS(
        function go() {
            var a = document.getElementById('a'), ms = new MediaSource();
            a.src = URL.createObjectURL(ms);
            ms.addEventListener('sourceopen', function() {
                var sb = ms.addSourceBuffer('audio/webm; codecs="opus"');
                fetch(window.file).then(function(r) { return r.arrayBuffer(); }).then(function(buf) {
                    sb.addEventListener('updateend', function() { try { ms.endOfStream(); } catch (e) {} a.play(); });
                    sb.appendBuffer(buf);
                });
            });
        })JS";

    juce::MemoryBlock encodeWebm (const TempFolder& temp, const juce::String& name, const juce::String& source)
    {
        const auto file = temp / name;
        run ({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-t", "6", "-c:a", "libopus", "-f", "webm",
               file.getFullPathName() });
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }
}

void PageScriptCapture::playStream (const TempFolder& temp, const juce::String& source, const juce::String& setup)
{
    const auto stream = encodeWebm (temp, "stream.webm", source);
    ASSERT_GT (stream.getSize(), 100u) << "ffmpeg made no stream";
    server = std::make_unique<FileServer>();
    server->add ("/stream.webm", stream, "audio/webm");
    server->addText ("/stream.html", buttonPage ("Ocean waves", streamScript, "<audio id=a></audio>"));
    open();
    ASSERT_TRUE (load (server->url ("/stream.html")));
    value ("window.file='/stream.webm'; " + setup);
    click (100, 50);
}

TEST_F (PageScriptCapture, AStreamIsRecordedInHalfSecondPortionsUpToTheCaptureLength)
{
    TempFolder temp;
    // Where the stream's playback stood as each chunk was encoded for
    // sending, read in the page: a busy machine may hand the messages over
    // late and together, but the page sent them as the stream played.
    firstScripts.add (R"JS(
        (function () {
            var encode = window.btoa;
            window.__chunkPositions = [];
            window.btoa = function (s) {
                var a = document.getElementById('a');
                window.__chunkPositions.push(a ? a.currentTime : -1);
                return encode.call(window, s);
            };
        })())JS");
    ASSERT_NO_FATAL_FAILURE (playStream (temp, "sine=frequency=440:sample_rate=48000", "window.__ovxSetMaxSeconds(2); 1"));
    // Two seconds of stream, given as long as a loaded machine may need.
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("end") == 1; }, testlimit::remainingMs())) << "the end of the take; " << opsSeen();
    pumpFor (500);
    ASSERT_EQ (countOp ("begin"), 1);
    const auto begin = withOp ("begin")[0].value;
    EXPECT_TRUE (begin["id"].toString().startsWith ("play-"));
    EXPECT_EQ (begin["format"].toString(), "f32");
    EXPECT_EQ ((int) begin["frames"], 0);
    EXPECT_EQ (begin["name"].toString(), "Ocean waves");
    const int rate = (int) begin["sampleRate"];
    const int channels = (int) begin["channels"];
    ASSERT_GT (rate, 0);
    ASSERT_GE (channels, 1);
    EXPECT_TRUE (hasInfo ("Clip stopped at 2 seconds."));

    const auto chunks = withOp ("chunk");
    EXPECT_TRUE (sequenceIsWhole (chunks));
    EXPECT_EQ ((int) withOp ("end")[0].value["count"], (int) chunks.size());
    // Sent while it played, in portions about half a second of playback
    // apart.
    const auto positions = value ("window.__chunkPositions");
    ASSERT_TRUE (positions.isArray());
    ASSERT_EQ (positions.size(), (int) chunks.size());
    int portions = 1;
    juce::String seen;
    for (int i = 0; i < positions.size(); ++i)
    {
        seen << (double) positions[i] << " ";
        portions += i > 0 && (double) positions[i] - (double) positions[i - 1] > 0.2;
    }
    EXPECT_GE (portions, 3) << "playback positions at each chunk: " << seen;

    const auto bytes = joinChunks (chunks);
    ASSERT_EQ (bytes.size(), (size_t) 2 * rate * channels * 4);

    // The recorded tone, as a WAV read by an outside pitch tracker.
    const int frames = 2 * rate;
    juce::AudioBuffer<float> audio (channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            float v;
            std::memcpy (&v, bytes.data() + ((size_t) i * channels + c) * 4, 4);
            audio.setSample (c, i, v);
        }
    const auto wavFile = temp / "taken.wav";
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (wavFile.createOutputStream().release(), rate, (unsigned) channels, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    EXPECT_EQ (lastLine ({ "soxi", "-s", wavFile.getFullPathName() }), juce::String (2 * rate));
    EXPECT_NEAR (medianPitch (wavFile), 440.0, 4.4);
}

TEST_F (PageScriptCapture, ASilentStreamSendsNoTake)
{
    TempFolder temp;
    ASSERT_NO_FATAL_FAILURE (playStream (temp, "anullsrc=r=48000:cl=stereo", "1"));
    // It plays for over two seconds without a take.
    ASSERT_TRUE (pumpUntil ([&] { return (double) value ("document.getElementById('a').currentTime") > 2.5; }, testlimit::remainingMs()))
        << "the stream playing for 2.5 seconds";
    EXPECT_EQ (countOp ("begin"), 0);
    EXPECT_EQ (countOp ("chunk"), 0);
    EXPECT_EQ (countOp ("end"), 0);
}

// The whole road in the program: a click in its page browser ends as a
// ready clip whose session WAV holds the page's buffer.
// Its name keeps every letter of the button's label, whatever the script:
// the browser's messages carry them escaped.
TEST_F (PageScriptCapture, AClickedWebAudioBufferBecomesAReadyClip)
{
    const auto label = juce::String::fromUTF8 ("Thunder clap \xf0\x9f\x8e\xb5 \xe6\x97\xa5\xe6\x9c\xac \xf0\xa0\xae\xb7 "
                                               "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 Cr\xc3\xa8me");
    FileServer server;
    server.addText ("/buffer.html", buttonPage (label, stereoBufferScript));
    SettingsStore::setSessionString ("startPage", server.url ("/buffer.html"));
    MainComponent main;
    ASSERT_NE (main.pageBrowser, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return main.pageAddress == server.url ("/buffer.html") && main.pageBrowser->isPageLoaded(); }, testlimit::remainingMs()))
        << "the start page";
    ASSERT_TRUE (buttonUnderClick (main)) << "the page laid out in the program's browser";
    for (auto type : { "mousePressed", "mouseReleased" })
        cdp::send ("Input.dispatchMouseEvent",
                   cdp::object ({ { "type", type }, { "x", 100 }, { "y", 50 }, { "button", "left" }, { "clickCount", 1 } }),
                   main.pageBrowser->sessionId());
    ASSERT_TRUE (pumpUntil ([&] { return ! main.clips.empty() && main.clips[0].status == "ready"; }, testlimit::remainingMs())) << "a ready clip";
    const auto& clip = main.clips[0];
    EXPECT_EQ (clip.name.toStdString(), label.toStdString());
    EXPECT_EQ (clip.quality, "Page audio 44.1kHz");
    EXPECT_EQ (clip.kind, "short");
    ASSERT_TRUE (pumpUntil ([&] { return clip.sessionFile.existsAsFile(); }));

    const auto wav = clip.sessionFile.getFullPathName();
    EXPECT_EQ (lastLine ({ "soxi", "-c", wav }), "2");
    EXPECT_EQ (lastLine ({ "soxi", "-r", wav }), "44100");
    EXPECT_EQ (lastLine ({ "soxi", "-s", wav }), "176400");
    EXPECT_TRUE (run ({ "soxi", wav }).contains ("32-bit Floating Point PCM"));
    EXPECT_EQ (lastLine ({ "/usr/bin/python3", "-c",
                      "import sys, numpy as np, scipy.io.wavfile as w\n"
                      "r, d = w.read(sys.argv[1])\n"
                      "i = np.arange(176400)\n"
                      "e = np.stack([((i % 1000) / 1000 - 0.5), ((i * 7) % 441) / 441 * 0.5 - 0.25], 1).astype(np.float32)\n"
                      "print(d.dtype == np.float32 and d.shape == e.shape and bool(np.array_equal(d, e)))",
                      wav }),
               "True");
}


// A stream in the program's own page browser: the page ends the take at the
// program's capture length, and the take becomes a clip of exactly that
// length holding the page's tone. Four seconds is past the reach of the
// short-take silence trim, which would take the stream's quiet first
// milliseconds.
TEST_F (PageScriptCapture, AStreamInTheProgramBecomesAClipOfTheCaptureLength)
{
    TempFolder temp;
    const auto stream = encodeWebm (temp, "stream.webm", "sine=frequency=440:sample_rate=48000");
    ASSERT_GT (stream.getSize(), 100u) << "ffmpeg made no stream";
    FileServer files;
    files.add ("/stream.webm", stream, "audio/webm");
    files.addText ("/stream.html", buttonPage ("Ocean waves", juce::String (streamScript) + " window.file='/stream.webm';",
                                               "<audio id=a></audio>"));
    SettingsStore::setSessionString ("startPage", files.url ("/stream.html"));
    MainComponent main;
    ASSERT_NE (main.pageBrowser, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return main.pageAddress == files.url ("/stream.html") && main.pageBrowser->isPageLoaded(); }, testlimit::remainingMs()))
        << "the start page";
    ASSERT_TRUE (buttonUnderClick (main)) << "the page laid out in the program's browser";
    main.setMaxCaptureLength (4.0);
    pageValue (main, "1");   // answered after the length the program sent before it
    for (auto type : { "mousePressed", "mouseReleased" })
        cdp::send ("Input.dispatchMouseEvent",
                   cdp::object ({ { "type", type }, { "x", 100 }, { "y", 50 }, { "button", "left" }, { "clickCount", 1 } }),
                   main.pageBrowser->sessionId());
    ASSERT_TRUE (pumpUntil ([&] { return ! main.clips.empty() && main.clips[0].status == "ready"; }, testlimit::remainingMs())) << "a ready clip";

    const auto& clip = main.clips[0];
    EXPECT_TRUE (clip.id.startsWith ("play-"));
    EXPECT_EQ (clip.name, "Ocean waves");
    ASSERT_GT (clip.sampleRate, 0.0);
    const auto expected = (int) std::lround (4 * clip.sampleRate);
    EXPECT_EQ (clip.numSamples(), expected);
    EXPECT_TRUE (clip.capturePeaks.empty());
    ASSERT_TRUE (pumpUntil ([&] { return clip.sessionFile.existsAsFile(); }));
    const auto wav = clip.sessionFile;
    EXPECT_EQ (lastLine ({ "soxi", "-s", wav.getFullPathName() }), juce::String (expected));
    EXPECT_NEAR (medianPitch (wav), 440.0, 4.4);
}
