/*
 * Drives the capture code without a browser: takes are packed into the same begin, chunk and end
 * messages a page sends and handed straight to the main component, whose clip rows then show the
 * result. A take needs its begin first, chunks numbered from 0, and an end that carries their
 * count. The HTTP server runs on its own thread and shares its answers and request log with the
 * test under one lock. The ffmpeg helpers make source files and decode them again, for comparison
 * with what the app stored.
 */
#pragma once

// Pieces of the capture tests: a main component on a temporary data folder
// fed with page messages, and a loopback HTTP server whose answers can be
// redirects, slow or lie about their length, and which keeps every request.

#include "BrowserTestSupport.h"
#include "app/MainComponent.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <functional>
#include <map>
#include <mutex>

namespace capturetest
{
    inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
    {
        // The var returned below takes over this reference-counted object, so nothing has to
        // delete it.
        auto* o = new juce::DynamicObject();
        for (auto& [k, v] : fields)
            o->setProperty (k, v);
        return juce::var (o);
    }

    inline juce::String base64 (const void* data, size_t size)
    {
        // This is standard base64. MemoryBlock::toBase64Encoding uses a format of JUCE's own and
        // can't replace it.
        return juce::Base64::toBase64 (data, size);
    }

    using browsertest::pumpUntil;

    // A main component whose data folder is a fresh temporary folder.
    class CaptureFixture : public ::testing::Test
    {
    protected:
        // Must stay declared before main: members are built in order and destroyed in reverse, so
        // the folder exists before the component and outlives it.
        TempFolder temp { true };
        std::unique_ptr<MainComponent> main = std::make_unique<MainComponent>();

        // Calls the handler directly, with no web view in between, and tests read the clip's state
        // right after.
        void send (const juce::var& message) { main->handlePageMessage (message); }

        // Only opens the take. A "f32" take needs its real rate and channel count here, because
        // raw samples carry neither.
        void begin (const juce::String& id, const juce::String& format, const juce::String& name = "Tone",
                    double rate = 0, int channels = 0, const juce::String& pageUrl = "https://sounds.example/page")
        {
            send (object ({ { "op", "begin" }, { "id", id }, { "format", format }, { "name", name },
                            { "pageUrl", pageUrl }, { "pageTitle", "Sounds" }, { "description", "" },
                            { "sourceUrl", "" }, { "sampleRate", rate }, { "channels", channels },
                            { "frames", 0 }, { "loop", false }, { "mime", "" } }));
        }

        void chunk (const juce::String& id, int seq, const void* data, size_t size)
        {
            send (object ({ { "op", "chunk" }, { "id", id }, { "seq", seq }, { "b64", base64 (data, size) } }));
        }

        // count is the number of chunks sent, not of bytes or frames.
        void end (const juce::String& id, int count) { send (object ({ { "op", "end" }, { "id", id }, { "count", count } })); }

        // Sends the bytes as numbered chunks of at most 24,576 bytes; returns the count.
        int chunks (const juce::String& id, const void* data, size_t size, size_t piece = 24576)
        {
            int seq = 0;
            // The seq test lets an empty take send one empty chunk. 60,000 bytes go out as 24,576,
            // 24,576 and 10,848, and 3 is returned. The default piece divides by 3 and by 8, so
            // full chunks need no base64 padding and split no stereo float frame.
            for (size_t at = 0; at < size || seq == 0; at += piece)
            {
                chunk (id, seq++, static_cast<const char*> (data) + at, std::min (piece, size - at));
                if (size == 0)
                    break;
            }
            return seq;
        }

        // A whole "f32" take of the buffer, interleaved.
        void sendFloatTake (const juce::String& id, const juce::AudioBuffer<float>& buffer, double rate,
                            const juce::String& name = "Tone")
        {
            const int channels = buffer.getNumChannels();
            std::vector<float> interleaved ((size_t) buffer.getNumSamples() * (size_t) channels);
            for (int f = 0; f < buffer.getNumSamples(); ++f)
                for (int ch = 0; ch < channels; ++ch)
                    interleaved[(size_t) f * (size_t) channels + (size_t) ch] = buffer.getSample (ch, f);
            begin (id, "f32", name, rate, channels);
            // chunks runs first, as an argument of end, so the end message follows the last chunk
            // and carries the right count.
            end (id, chunks (id, interleaved.data(), interleaved.size() * sizeof (float)));
        }

        // A whole "file" take of the bytes.
        void sendFileTake (const juce::String& id, const juce::MemoryBlock& bytes, const juce::String& name = "Tone",
                           const juce::String& mime = {})
        {
            // Rate and channels are 0 because the file itself holds them. The "-hq" in the source
            // URL is what puts "HQ preview" into the clip's quality text.
            send (object ({ { "op", "begin" }, { "id", id }, { "format", "file" }, { "name", name },
                            { "pageUrl", "https://sounds.example/page" }, { "pageTitle", "Sounds" },
                            { "sourceUrl", "https://sounds.example/" + name + "-hq.bin" }, { "sampleRate", 0 },
                            { "channels", 0 }, { "frames", 0 }, { "loop", false }, { "mime", mime } }));
            end (id, chunks (id, bytes.getData(), bytes.getSize()));
        }

        // Points into main->clips, so fetch it again after anything that adds or removes rows.
        // Null means there is no such row, as after a duplicate take.
        const Clip* clip (const juce::String& id) const
        {
            const int row = main->clipIndexById (id);
            return row >= 0 ? &main->clips[(size_t) row] : nullptr;
        }

        juce::String status (const juce::String& id) const
        {
            // A missing row becomes a text, so a failed comparison prints it instead of reading
            // through a null pointer.
            const auto* c = clip (id);
            return c != nullptr ? c->status : juce::String ("<no row>");
        }
    };

    // A loopback HTTP server. Each path answers with a status, headers and
    // a body; the request texts are kept.
    class LoopbackServer : private juce::Thread
    {
    public:
        // The defaults give a 200 with an empty body. delayMs passes before the first byte is
        // sent, and a declaredLength of 0 or more replaces the true body size in the header, even
        // if it is wrong.
        struct Answer
        {
            int status = 200;
            juce::String headers;          // extra header lines, each ending in CRLF
            juce::MemoryBlock body;
            int delayMs = 0;
            juce::int64 declaredLength = -1;   // Content-Length when not the body's
            int holdOpenMs = 0;                // time the connection stays open after the body
        };

        LoopbackServer() : juce::Thread ("capture test http")
        {
            // Tries up to twenty random ports from 20000 to 49999, so test runs side by side
            // seldom meet on one. The port is settled before the thread starts and does not change
            // afterwards.
            for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
            {
                const int candidate = 20000 + juce::Random::getSystemRandom().nextInt (30000);
                if (listener.createListener (candidate, "127.0.0.1"))
                    port = candidate;
            }
            startThread();
        }

        ~LoopbackServer() override
        {
            // The flag goes up first, then closing the listener wakes the thread from its wait for
            // a connection, so the loop sees the flag and ends. Members the thread uses are
            // destroyed only after stopThread.
            signalThreadShouldExit();
            listener.close();
            stopThread (5000);
        }

        void set (const juce::String& path, Answer answer)
        {
            // Answers may be set or replaced while the server runs; a request already being
            // answered keeps its own copy.
            std::lock_guard<std::mutex> l (lock);
            answers[path] = std::move (answer);
        }

        juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + path; }

        void clearRequests()
        {
            std::lock_guard<std::mutex> l (lock);
            asked.clear();
        }

        juce::StringArray requests()
        {
            std::lock_guard<std::mutex> l (lock);
            // Returns a copy made under the lock, so the caller can read it while further requests
            // arrive.
            return asked;
        }

        int port = 0;

    private:
        // Serves one connection at a time, so a delayed or held answer also keeps the next client
        // waiting.
        void run() override
        {
            while (! threadShouldExit())
            {
                std::unique_ptr<juce::StreamingSocket> s (listener.waitForNextConnection());
                // Null also comes back when the destructor closes the listener; the loop condition
                // then ends the thread.
                if (s == nullptr)
                    continue;
                const auto request = browsertest::readRequestHead (*s);
                if (request.isEmpty())
                    continue;
                const auto text = request.toString();
                // Takes the part between the first two spaces of the request line: "GET /a?x=1
                // HTTP/1.1" gives "/a?x=1". A query is thus part of the key given to set.
                const auto path = text.upToFirstOccurrenceOf ("\r\n", false, false)
                                      .fromFirstOccurrenceOf (" ", false, false)
                                      .upToFirstOccurrenceOf (" ", false, false);
                Answer answer;
                bool found;
                {
                    // Logs the request before anything is sent, so a client that has its answer
                    // will find its request in the log. The answer is copied so that the lock
                    // isn't held during the delay and the writes.
                    std::lock_guard<std::mutex> l (lock);
                    asked.add (text);
                    auto it = answers.find (path);
                    found = it != answers.end();
                    if (found)
                        answer = it->second;
                }
                if (! found)
                    answer.status = 404;
                // Unlike the wait after the body, this sleep is not cut short when the server
                // stops, so it uses up part of the destructor's five seconds.
                if (answer.delayMs > 0)
                    juce::Thread::sleep (answer.delayMs);
                juce::String head;
                head << "HTTP/1.1 " << answer.status << (answer.status == 200 ? " OK" : " Other") << "\r\n"
                     // The answer's own headers come first: a client must not lose
                     // the first header line (a redirect's Location often is).
                     << answer.headers << "Server: orvex-test\r\n" << "Content-Length: "
                     << (answer.declaredLength >= 0 ? answer.declaredLength : (juce::int64) answer.body.getSize())
                     << "\r\nConnection: close\r\n\r\n";
                writeAll (*s, head.toRawUTF8(), head.getNumBytesAsUTF8());
                writeAll (*s, answer.body.getData(), answer.body.getSize());
                if (answer.holdOpenMs > 0)
                    wait (answer.holdOpenMs);   // ends early when the server stops
                s->close();
            }
        }

        // A socket write may take only part of the bytes.
        static void writeAll (juce::StreamingSocket& s, const void* data, size_t size)
        {
            size_t done = 0;
            while (done < size)
            {
                // Gives up after 5 s if the client takes no more data, so a stalled client can't
                // hold the server thread for good.
                if (s.waitUntilReady (false, 5000) != 1)
                    return;
                // The 1 MiB cap also keeps the size within the int that write takes.
                const int n = s.write (static_cast<const char*> (data) + done, (int) std::min<size_t> (size - done, 1 << 20));
                if (n <= 0)
                    return;
                done += (size_t) n;
            }
        }

        juce::StreamingSocket listener;
        // Guards answers and asked, which the test and the server thread both use.
        std::mutex lock;
        std::map<juce::String, Answer> answers;
        juce::StringArray asked;
    };

    // Writes a tone file with ffmpeg; empty block when ffmpeg failed.
    inline juce::MemoryBlock ffmpegTone (const juce::File& file, double hz, double seconds, const juce::String& codecArgs,
                                         int channels = 2)
    {
        // Starts as a failure, so only a reported exit code of 0 lets the file's bytes through.
        int code = 1;
        TestTools::shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=" + juce::String (hz)
                              + ":sample_rate=44100:duration=" + juce::String (seconds) + "' -ac "
                              + juce::String (channels) + " " + codecArgs + " " + TestTools::quoted (file),
                          &code);
        return code == 0 ? TestTools::bytesOf (file) : juce::MemoryBlock();
    }

    // The decoded frames ffmpeg reads from a file (f32 samples / channels).
    inline std::vector<float> ffmpegSamples (const juce::File& file)
    {
        // The name drops the extension, so tone.wav and tone.mp3 share tone-decoded.raw. Each call
        // overwrites it, which is harmless because the samples are returned in memory.
        const auto raw = file.getSiblingFile (file.getFileNameWithoutExtension() + "-decoded.raw");
        TestTools::shell ("ffmpeg -nostdin -loglevel error -y -i " + TestTools::quoted (file) + " -f f32le "
                          + TestTools::quoted (raw));
        const auto bytes = TestTools::bytesOf (raw);
        // Four bytes make one float, with the channels interleaved; callers divide by the channel
        // count to get frames.
        std::vector<float> out (bytes.getSize() / 4);
        std::memcpy (out.data(), bytes.getData(), out.size() * 4);
        return out;
    }
}
