#pragma once

// Pieces of the page script tests: a loopback server for binary files that
// records each request's headers, a page browser carrying the program's six
// user scripts whose "ovxPush" messages are kept, and real input events.

#include "BrowserTestSupport.h"
#include "browser/PageScripts.h"

#include <set>
#include <thread>
#include <vector>

namespace pagetest
{
    using namespace browsertest;

    // Serves fixed bodies (any bytes) on 127.0.0.1; every answer closes
    // its connection.
    class FileServer : private juce::Thread
    {
    public:
        FileServer() : juce::Thread ("test files")
        {
            for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
            {
                const int candidate = 20000 + juce::Random::getSystemRandom().nextInt (30000);
                if (listener.createListener (candidate, "127.0.0.1"))
                    port = candidate;
            }
            startThread();
        }

        ~FileServer() override
        {
            signalThreadShouldExit();
            listener.close();
            stopThread (5000);
            for (auto& t : answering)
                t.join();
        }

        void add (const juce::String& path, juce::MemoryBlock body, const juce::String& type)
        {
            std::lock_guard<std::mutex> l (lock);
            files[path] = { type, std::make_shared<juce::MemoryBlock> (std::move (body)) };
        }

        void addText (const juce::String& path, const juce::String& text, const juce::String& type = "text/html")
        {
            add (path, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), type + "; charset=utf-8");
        }

        juce::String url (const juce::String& path, const juce::String& host = "127.0.0.1") const
        {
            return "http://" + host + ":" + juce::String (port) + path;
        }

        // Answers to the path wait until it is released (a download that
        // stays under way); the server's end releases them too.
        void hold (const juce::String& path)
        {
            std::lock_guard<std::mutex> l (lock);
            held.insert (path);
        }

        void release (const juce::String& path)
        {
            std::lock_guard<std::mutex> l (lock);
            held.erase (path);
        }

        // How often a path was asked for.
        int requests (const juce::String& path)
        {
            std::lock_guard<std::mutex> l (lock);
            int n = 0;
            for (auto& r : asked)
                n += r == path;
            return n;
        }

        int port = 0;

    private:
        // Each connection is answered on a thread of its own, so a media
        // element that stops reading does not hold up the page's fetches.
        void run() override
        {
            while (! threadShouldExit())
            {
                std::shared_ptr<juce::StreamingSocket> s (listener.waitForNextConnection());
                if (s == nullptr)
                    continue;
                std::lock_guard<std::mutex> l (lock);
                answering.emplace_back ([this, s] { answer (*s); });
            }
        }

        void answer (juce::StreamingSocket& s)
        {
            // Each connection has a thread of its own: an idle one may wait
            // for its request as long as the server runs.
            const auto request = browsertest::readRequestHead (s, 300000, [this] { return threadShouldExit(); });
            if (request.isEmpty())
                return;
            const auto path = request.toString().upToFirstOccurrenceOf ("\r\n", false, false)
                                  .fromFirstOccurrenceOf (" ", false, false)
                                  .upToFirstOccurrenceOf (" ", false, false)
                                  .upToFirstOccurrenceOf ("?", false, false);
            std::pair<juce::String, std::shared_ptr<juce::MemoryBlock>> file;
            {
                std::lock_guard<std::mutex> l (lock);
                asked.push_back (path);
                auto it = files.find (path);
                if (it != files.end())
                    file = it->second;
            }
            for (;;)
            {
                {
                    std::lock_guard<std::mutex> l (lock);
                    if (held.count (path) == 0)
                        break;
                }
                if (threadShouldExit())
                    return;
                juce::Thread::sleep (10);
            }
            juce::String head;
            const auto size = file.second != nullptr ? (juce::int64) file.second->getSize() : (juce::int64) 7;
            head << "HTTP/1.1 " << (file.second != nullptr ? "200 OK" : "404 Not Found") << "\r\nContent-Type: "
                 << (file.second != nullptr ? file.first : juce::String ("text/plain")) << "\r\nContent-Length: " << size
                 << "\r\nCache-Control: no-store\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
            const auto body = file.second != nullptr ? file.second : std::make_shared<juce::MemoryBlock> ("missing", 7);
            juce::MemoryBlock all (head.toRawUTF8(), head.getNumBytesAsUTF8());
            const auto* data = static_cast<const char*> (body->getData());
            size_t done = 0, total = all.getSize() + body->getSize();
            while (done < total && ! threadShouldExit())
            {
                if (s.waitUntilReady (false, 100) != 1)
                    continue;
                const bool inHead = done < all.getSize();
                const char* from = inHead ? static_cast<const char*> (all.getData()) + done : data + (done - all.getSize());
                const size_t left = inHead ? all.getSize() - done : total - done;
                const int n = s.write (from, (int) juce::jmin<size_t> (1 << 16, left));
                if (n <= 0)
                    break;
                done += (size_t) n;
            }
            s.close();
        }

        juce::StreamingSocket listener;
        std::mutex lock;
        std::map<juce::String, std::pair<juce::String, std::shared_ptr<juce::MemoryBlock>>> files;
        std::vector<juce::String> asked;
        std::set<juce::String> held;
        std::vector<std::thread> answering;
    };

    // A page message as it reached the native function, with its time.
    struct Message
    {
        juce::var value;
        juce::uint32 atMs = 0;
        juce::String op() const { return value["op"].toString(); }
    };

    // A page browser with the program's user scripts; "ovxPush" messages
    // are kept in order.
    class PageScriptFixture : public BrowserFixture
    {
    protected:
        MainComponent::PageBrowser& open (int w = 800, int h = 600)
        {
            auto options = WebBrowserOptions().withNativeFunction (
                "ovxPush", [this] (const juce::Array<juce::var>& params, auto)
                {
                    messages.push_back ({ params.isEmpty() ? juce::var() : params[0], juce::Time::getMillisecondCounter() });
                });
            for (auto& script : firstScripts)
                options = options.withUserScript (script);
            for (auto& script : MainHelpers::pageUserScripts())
                options = options.withUserScript (script);
            return makeBrowser (options, w, h);
        }

        // Scripts placed in every frame ahead of the program's own.
        juce::StringArray firstScripts;

        std::vector<Message> withOp (const juce::String& op) const
        {
            std::vector<Message> out;
            for (auto& m : messages)
                if (m.op() == op)
                    out.push_back (m);
            return out;
        }

        int countOp (const juce::String& op) const { return (int) withOp (op).size(); }

        // The page's messages so far, by their op (and an info's text), for
        // a failure to say what did arrive.
        juce::String opsSeen() const
        {
            juce::StringArray ops;
            for (const auto& m : messages)
                ops.add (m.op() == "info" ? "info \"" + m.value["message"].toString() + "\"" : m.op());
            return "the page sent: " + ops.joinIntoString (" ");
        }

        bool hasInfo (const juce::String& text) const
        {
            for (auto& m : withOp ("info"))
                if (m.value["message"].toString() == text)
                    return true;
            return false;
        }

        // A real left click (dispatched input) at page coordinates.
        void click (int x, int y)
        {
            for (auto type : { "mousePressed", "mouseReleased" })
                cdp::send ("Input.dispatchMouseEvent",
                           cdp::object ({ { "type", type }, { "x", x }, { "y", y }, { "button", "left" }, { "clickCount", 1 } }),
                           browser->sessionId());
        }

        // A real key press with Control (2) and Shift (8) as modifiers.
        void key (const juce::String& keyText, const juce::String& code, int keyCode, int modifiers)
        {
            cdp::send ("Input.dispatchKeyEvent",
                       cdp::object ({ { "type", "rawKeyDown" }, { "key", keyText }, { "code", code },
                                      { "windowsVirtualKeyCode", keyCode }, { "modifiers", modifiers } }),
                       browser->sessionId());
            cdp::send ("Input.dispatchKeyEvent",
                       cdp::object ({ { "type", "keyUp" }, { "key", keyText }, { "code", code },
                                      { "windowsVirtualKeyCode", keyCode }, { "modifiers", modifiers } }),
                       browser->sessionId());
        }

        // Evaluates in a world of its own, where the page's replaced
        // accessors are not seen: the browser's native values.
        juce::var evaluateIsolated (const juce::String& script)
        {
            juce::var answer;
            bool done = false;
            cdp::send ("Page.getFrameTree", {}, browser->sessionId(), [&] (const juce::var& tree, const juce::String&)
                       {
                           const auto frameId = tree["frameTree"]["frame"]["id"].toString();
                           cdp::send ("Page.createIsolatedWorld", cdp::object ({ { "frameId", frameId }, { "worldName", "ovxtest" } }),
                                      browser->sessionId(), [&] (const juce::var& world, const juce::String&)
                                      {
                                          cdp::send ("Runtime.evaluate",
                                                     cdp::object ({ { "expression", script }, { "contextId", world["executionContextId"] },
                                                                    { "returnByValue", true } }),
                                                     browser->sessionId(), [&] (const juce::var& r, const juce::String&)
                                                     {
                                                         answer = r["result"]["value"];
                                                         done = true;
                                                     });
                                      });
                       });
            EXPECT_TRUE (pumpUntil ([&] { return done; }));
            return answer;
        }

        // The page's value of a script, or void on an error.
        juce::var value (const juce::String& script)
        {
            const auto r = evaluate (script);
            return r.getResult() != nullptr ? *r.getResult() : juce::var();
        }

        std::vector<Message> messages;
    };

    // A mono 16-bit WAV of a sine tone.
    inline juce::MemoryBlock toneWav (double seconds, double hz, double rate = 44100.0)
    {
        juce::MemoryBlock block;
        {
            auto* stream = new juce::MemoryOutputStream (block, false);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 1, 16, {}, 0));
            const int n = (int) (seconds * rate);
            juce::AudioBuffer<float> buffer (1, n);
            for (int i = 0; i < n; ++i)
                buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
            writer->writeFromAudioSampleBuffer (buffer, 0, n);
        }
        return block;
    }
}
