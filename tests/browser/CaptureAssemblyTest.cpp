// Page messages turned into clips: the take protocol, the stall rule, the
// capture length, names, statuses and bad input.

#include "CaptureTestSupport.h"
#include "browser/PageCaptureHelpers.h"

#include <cmath>
#include <limits>

using namespace capturetest;
using TestTools::sine;

namespace
{
    // One mono "f32" chunk of n samples of a tone.
    std::vector<float> toneSamples (int n, double hz = 440.0, double rate = 8000.0, int offset = 0)
    {
        std::vector<float> v ((size_t) n);
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (i + offset) / rate);
        return v;
    }
}

class CaptureProtocol : public CaptureFixture
{
protected:
    // A mono 8 kHz take of four-second chunks (longer than the silence trim's reach).
    void beginMono (const juce::String& id) { begin (id, "f32", "Tone", 8000, 1); }
    void sendPiece (const juce::String& id, int seq)
    {
        const auto v = toneSamples (32000, 440.0, 8000.0, seq * 32000);
        chunk (id, seq, v.data(), v.size() * 4);
    }
};

TEST_F (CaptureProtocol, ChunkOrderCountsAndStallsDecideTheRowStatus)
{
    // "end" before the last chunk: the take finishes when that chunk comes.
    beginMono ("c1");
    EXPECT_EQ (status ("c1"), "capturing");
    EXPECT_EQ (main->clips[0].id, "c1") << "a new take is the top row";
    EXPECT_EQ (main->selectedClipId, "c1");
    sendPiece ("c1", 0);
    sendPiece ("c1", 2);
    end ("c1", 3);
    EXPECT_EQ (status ("c1"), "capturing");
    sendPiece ("c1", 1);
    EXPECT_EQ (status ("c1"), "ready");
    EXPECT_EQ (clip ("c1")->numSamples(), 96000);
    EXPECT_EQ (clip ("c1")->quality, "Page audio 8kHz");
    EXPECT_EQ (clip ("c1")->kind, "medium");

    // Count 3 with chunks 0, 1 and 5: the count matches, chunk 2 is missing.
    beginMono ("c2");
    for (int seq : { 0, 1, 5 })
        sendPiece ("c2", seq);
    end ("c2", 3);
    EXPECT_EQ (status ("c2"), "incomplete capture");

    // Count 5 with three chunks: after 15 silent seconds it ends incomplete.
    beginMono ("c3");
    for (int seq : { 0, 1, 2 })
        sendPiece ("c3", seq);
    end ("c3", 5);
    main->lastStallCheck = 0;
    main->flushStalledCaptures();
    EXPECT_EQ (status ("c3"), "capturing") << "not yet stalled";

    // "begin" and two chunks, then nothing for 15 s: delivered with those two.
    beginMono ("c4");
    sendPiece ("c4", 0);
    sendPiece ("c4", 1);

    for (auto id : { "c3", "c4" })
        main->captures[id].lastActivity -= 15001;
    main->lastStallCheck = 0;
    main->flushStalledCaptures();
    EXPECT_EQ (status ("c3"), "incomplete capture");
    EXPECT_EQ (status ("c4"), "ready");
    EXPECT_EQ (clip ("c4")->numSamples(), 64000);

    // A finished take is never finished twice: late chunks change nothing.
    sendPiece ("c4", 2);
    end ("c4", 3);
    EXPECT_EQ (clip ("c4")->numSamples(), 64000);
    EXPECT_TRUE (main->captures["c4"].chunks.empty()) << "a finished record lets its chunks go";
}

TEST_F (CaptureProtocol, CaptureLengthCutsAndTheMessageSaysSo)
{
    main->setMaxCaptureLength (4);
    EXPECT_EQ (main->maxCaptureLengthText(), "4 seconds");
    sendFloatTake ("play-x1", sine (2, 10 * 8000, 8000, 300), 8000, "Play: Rain");
    ASSERT_EQ (status ("play-x1"), "ready");
    EXPECT_EQ (clip ("play-x1")->numSamples(), 32000);
    EXPECT_EQ (clip ("play-x1")->kind, "short");
    EXPECT_EQ (clip ("play-x1")->name, "Rain");
    EXPECT_EQ (main->getLastStatusText(), "Sampling: Rain (short, 4.00 s). Kept the first 4 seconds.");

    // The session WAV as an outside tool reads it.
    const auto wav = clip ("play-x1")->sessionFile;
    ASSERT_TRUE (wav.existsAsFile());
    EXPECT_EQ (TestTools::run ({ "soxi", "-D", wav.getFullPathName() }).trim(), "4.000000");

    const struct { double set; const char* text; double stored; } lengths[] = {
        { 1, "1 second", 1 }, { 2.5, "2.5 seconds", 2.5 }, { 0, "the whole clip", 0 },
        { 5000, "1800 seconds", 1800 }, { -3, "the whole clip", 0 },
        { std::numeric_limits<double>::quiet_NaN(), "the whole clip", 0 },
    };
    for (auto& l : lengths)
    {
        main->setMaxCaptureLength (l.set);
        EXPECT_EQ (main->maxCaptureLengthText(), l.text) << l.set;
        EXPECT_EQ (main->maxCaptureSeconds, l.stored) << l.set;
    }
}

TEST_F (CaptureProtocol, SmallOpsUpdateStateAsThePageReports)
{
    // Names: a leading "play" word goes, a word that merely starts so stays.
    const std::pair<const char*, const char*> names[] = {
        { "Play: Rain", "Rain" }, { "Playground", "Playground" }, { "  preview - Thunder  ", "Thunder" },
        { "Stop | x", "Stop | x" }, { "pause\xc2\xb7Wind", "Wind" }, { "play", "play" }, { "", "clip" },
    };
    int n = 0;
    for (auto& [given, expected] : names)
    {
        const auto id = "c-name" + juce::String (n++);
        begin (id, "f32", juce::CharPointer_UTF8 (given), 8000, 1);
        EXPECT_EQ (clip (id)->name, juce::String (juce::CharPointer_UTF8 (expected))) << given;
    }

    // "loading" twice keeps one entry with the second name; "loaded" ends it.
    send (object ({ { "op", "loading" }, { "id", "l1" }, { "name", "First" } }));
    send (object ({ { "op", "loading" }, { "id", "l1" }, { "name", "Play: Second" } }));
    ASSERT_EQ (main->pageLoads.size(), 1u);
    EXPECT_EQ (main->pageLoads["l1"], "Second");
    send (object ({ { "op", "loading" }, { "id", "" }, { "name", "No id" } }));
    EXPECT_EQ (main->pageLoads.size(), 1u);
    send (object ({ { "op", "loaded" }, { "id", "l1" } }));
    EXPECT_TRUE (main->pageLoads.empty());

    // "info" shows its text, an empty one clears the line; JSON text works too.
    send (juce::var ("{\"op\":\"info\",\"message\":\"Pulling the sound into the list.\"}"));
    EXPECT_EQ (main->getLastStatusText(), "Pulling the sound into the list.");
    send (object ({ { "op", "info" }, { "message", "" } }));
    EXPECT_EQ (main->getLastStatusText(), "");

    // "own": a stopped report never overwrites a playing one.
    const struct { juce::var gain; juce::var playing; float gainAfter; bool playingAfter; } own[] = {
        { 0.4, false, 0.4f, false },   // stored: nothing playing was stored
        { 0.7, true, 0.7f, true },
        { 0.5, false, 0.7f, true },    // stopped: ignored
        { 1.5, true, 0.7f, true },     // out of range
        { "0.2", true, 0.7f, true },   // not a number
        { 0.3, 1, 0.3f, true },        // a non-zero number counts as playing
    };
    for (auto& o : own)
    {
        send (object ({ { "op", "own" }, { "gain", o.gain }, { "playing", o.playing } }));
        EXPECT_FLOAT_EQ (main->sitePlayerGain, o.gainAfter) << o.gain.toString();
        EXPECT_EQ (main->sitePlayerPlaying, o.playingAfter) << o.gain.toString();
    }

    // Matching the page volume follows the site's player at once.
    main->matchPageVolume = true;
    main->sitePlayerPlaying = false;
    send (object ({ { "op", "own" }, { "gain", 0.25 }, { "playing", true } }));
    EXPECT_FLOAT_EQ (main->previewVolume, 0.25f);

    // "location" empties the page downloads.
    send (object ({ { "op", "loading" }, { "id", "l2" }, { "name", "x" } }));
    send (object ({ { "op", "location" }, { "url", "https://sounds.example/next" } }));
    EXPECT_TRUE (main->pageLoads.empty());
    EXPECT_EQ (main->pageAddress, "https://sounds.example/next");

    // Nothing is handled once the component has begun shutting down.
    main->alive = false;
    send (object ({ { "op", "info" }, { "message", "late" } }));
    EXPECT_NE (main->getLastStatusText(), "late");
    main->alive = true;
}

TEST_F (CaptureProtocol, BadMessagesAreDroppedOrReadAsEmpty)
{
    const juce::var nan (std::numeric_limits<double>::quiet_NaN());
    const juce::var notObjects[] = { juce::var(), juce::var (5), juce::var ("not json {"), juce::var ("[1,2]"),
                                     juce::var ("\"begin\""), juce::var (juce::Array<juce::var> { 1, 2 }) };
    for (auto& v : notObjects)
        send (v);
    send (object ({ { "op", "Begin" }, { "id", "c-case" } }));
    send (object ({ { "op", 7 }, { "id", "c-num" } }));
    send (object ({ { "op", "begin" }, { "id", 12 } }));
    EXPECT_TRUE (main->clips.empty()) << "no row from any of these";

    // Chunks: bad Base64, huge and fractional seq numbers are dropped.
    beginMono ("c-bad");
    const auto v = toneSamples (32000);
    const auto good = base64 (v.data(), v.size() * 4);
    for (const auto& b64 : { juce::String ("@@@@"), good.substring (1), good + "=", good.replace ("A", "-"), juce::String ("QQ=A") })
        send (object ({ { "op", "chunk" }, { "id", "c-bad" }, { "seq", 0 }, { "b64", b64 } }));
    for (const auto& seq : { juce::var (1e300), juce::var (0.5), nan, juce::var ("0"), juce::var() })
        send (object ({ { "op", "chunk" }, { "id", "c-bad" }, { "seq", seq }, { "b64", good } }));
    EXPECT_TRUE (main->captures["c-bad"].chunks.empty());
    // A repeated seq replaces the earlier bytes.
    sendPiece ("c-bad", 0);
    sendPiece ("c-bad", 0);
    EXPECT_EQ (main->captures["c-bad"].chunks.size(), 1u);
    // Counts that cannot match never finish the take; a negative one neither.
    for (const auto& count : { juce::var (-1), juce::var (1e12), nan, juce::var ("1") })
    {
        send (object ({ { "op", "end" }, { "id", "c-bad" }, { "count", count } }));
        EXPECT_EQ (status ("c-bad"), "capturing") << count.toString();
    }
    end ("c-bad", 1);
    EXPECT_EQ (status ("c-bad"), "ready");

    // Channel counts, rates and partial frames.
    const struct { const char* id; juce::var rate; juce::var channels; int bytes; const char* status; int frames; } takes[] = {
        { "c-ch0", 8000, 0, 4000, "could not read samples", 0 },
        { "c-rate0", 0, 1, 4000, "could not read samples", 0 },
        { "c-rateNaN", nan, 1, 4000, "could not read samples", 0 },
        { "c-rateHuge", 1e308, 1, 4000, "could not read samples", 0 },
        { "c-short", 8000, 2, 7, "could not read samples", 0 },
        { "c-partial", 8000, 2, 8 * 1000 + 5, "ready", 1000 },
        { "c-empty", 8000, 1, 0, "empty", 0 },
    };
    for (auto& t : takes)
    {
        send (object ({ { "op", "begin" }, { "id", t.id }, { "format", "f32" }, { "name", "x" }, { "sampleRate", t.rate },
                        { "channels", t.channels } }));
        std::vector<char> bytes ((size_t) t.bytes);
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        {
            const float s = 0.25f * (float) std::sin ((double) i);
            std::memcpy (bytes.data() + i, &s, 4);
        }
        end (t.id, chunks (t.id, bytes.data(), bytes.size()));
        EXPECT_EQ (status (t.id), t.status) << t.id;
        if (t.frames > 0)
            EXPECT_EQ (clip (t.id)->numSamples(), t.frames) << t.id;
    }

    // A take whose "begin" never came has no row; its data goes silently.
    const int rows = (int) main->clips.size();
    sendPiece ("c-ghost", 0);
    end ("c-ghost", 1);
    EXPECT_EQ ((int) main->clips.size(), rows);
}

TEST_F (CaptureProtocol, TakesOfManyChannelsKeepTheirFirstEight)
{
    // 300 channels, each frame numbered by channel: channel c holds c / 1000.
    const int channels = 300, frames = 6000;
    std::vector<float> interleaved ((size_t) channels * frames);
    for (int f = 0; f < frames; ++f)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) f * channels + (size_t) ch] = (ch + 1) / 1000.0f * (f % 2 == 0 ? 1.0f : -1.0f);
    send (object ({ { "op", "begin" }, { "id", "c-wide" }, { "format", "f32" }, { "name", "Wide" }, { "sampleRate", 8000 },
                    { "channels", channels } }));
    end ("c-wide", chunks ("c-wide", interleaved.data(), interleaved.size() * 4));
    ASSERT_EQ (status ("c-wide"), "ready");
    const auto& audio = *clip ("c-wide")->audio;
    ASSERT_EQ (audio.getNumChannels(), 8);
    ASSERT_EQ (audio.getNumSamples(), frames);
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_FLOAT_EQ (std::abs (audio.getSample (ch, 100)), (ch + 1) / 1000.0f) << ch;
}

TEST_F (CaptureProtocol, StopGrabbingDropsTakesInProgressButNotFinishedOnes)
{
    sendFloatTake ("c-done", sine (1, 40000, 8000, 500), 8000, "Kept");
    beginMono ("play-open");
    sendPiece ("play-open", 0);
    EXPECT_FALSE (clip ("play-open")->capturePeaks.empty()) << "a stream take shows live peaks";
    beginMono ("in-rec");
    send (object ({ { "op", "loading" }, { "id", "l1" }, { "name", "Loading" } }));

    main->stopGrabbing();
    EXPECT_EQ (main->getLastStatusText(), "Stopped grabbing.");
    EXPECT_EQ (clip ("play-open"), nullptr);
    EXPECT_EQ (main->captures.count ("play-open"), 0u);
    EXPECT_NE (clip ("c-done"), nullptr);
    EXPECT_NE (clip ("in-rec"), nullptr) << "input recordings end in the transport";
    EXPECT_TRUE (main->pageLoads.empty());

    // A late chunk of the dropped take makes no row.
    sendPiece ("play-open", 1);
    end ("play-open", 2);
    EXPECT_EQ (clip ("play-open"), nullptr);
}
