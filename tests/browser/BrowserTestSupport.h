#pragma once

// Shared pieces of the browser tests: a tiny HTTP server on 127.0.0.1, a
// temporary data folder, a started bridge and a message-loop pump.

#include "app/MainComponent.h"
#include "base/BackgroundWork.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"
#include "browser/ChromiumBridge.h"
#include "browser/PageBrowser.h"
#include "support/TestLimit.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace browsertest
{
    // Reads a request up to the end of its headers, or until the connection
    // has been idle for `idleMs` or `stop` says so. A browser opens
    // connections ahead of need and may send on one seconds later (minutes on
    // a loaded machine): a server answers a connection that asked nothing
    // with nothing (it closes it), never with an answer to a request that
    // may be on its way.
    inline juce::MemoryBlock readRequestHead (juce::StreamingSocket& s, int idleMs = 2000, const std::function<bool()>& stop = {})
    {
        juce::MemoryBlock request;
        char buffer[4096];
        for (int idle = 0; idle < idleMs && ! (stop && stop());)
        {
            const int ready = s.waitUntilReady (true, 100);
            if (ready < 0)
                break;
            if (ready == 0)
            {
                idle += 100;
                continue;
            }
            const int n = s.read (buffer, sizeof (buffer), false);
            if (n <= 0)
                break;
            idle = 0;
            request.append (buffer, (size_t) n);
            if (request.toString().contains ("\r\n\r\n"))
                break;
        }
        return request;
    }

    // Serves fixed pages; every answer closes its connection.
    class HttpServer : private juce::Thread
    {
    public:
        HttpServer() : juce::Thread ("test http")
        {
            for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
            {
                const int candidate = 20000 + juce::Random::getSystemRandom().nextInt (30000);
                if (listener.createListener (candidate, "127.0.0.1"))
                    port = candidate;
            }
            startThread();
        }

        ~HttpServer() override
        {
            signalThreadShouldExit();
            listener.close();
            stopThread (3000);
        }

        void add (const juce::String& path, const juce::String& body, const juce::String& type = "text/html")
        {
            std::lock_guard<std::mutex> l (lock);
            pages[path] = { type, body };
        }

        juce::String url (const juce::String& path, const juce::String& host = "127.0.0.1") const
        {
            return "http://" + host + ":" + juce::String (port) + path;
        }

        // Whether a request for the path has come.
        bool wasAsked (const juce::String& path)
        {
            std::lock_guard<std::mutex> l (lock);
            return asked.count (path) > 0;
        }

        // The answer to the path waits until release(): the page arrives
        // when the test lets it (the server answers nothing else meanwhile).
        void hold (const juce::String& path)
        {
            std::lock_guard<std::mutex> l (lock);
            held = path;
        }

        void release() { released.signal(); }

        int port = 0;

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                std::unique_ptr<juce::StreamingSocket> s (listener.waitForNextConnection());
                if (s == nullptr)
                    continue;
                const auto request = readRequestHead (*s);
                if (request.isEmpty())
                    continue;
                auto path = request.toString().upToFirstOccurrenceOf ("\r\n", false, false)
                                .fromFirstOccurrenceOf (" ", false, false)
                                .upToFirstOccurrenceOf (" ", false, false)
                                .upToFirstOccurrenceOf ("?", false, false);
                std::pair<juce::String, juce::String> page;
                bool found, holding;
                {
                    std::lock_guard<std::mutex> l (lock);
                    asked.insert (path);
                    auto it = pages.find (path);
                    found = it != pages.end();
                    if (found)
                        page = it->second;
                    holding = path == held;
                }
                while (holding && ! released.wait (50) && ! threadShouldExit())
                {
                }
                const juce::String body = found ? page.second : juce::String ("missing");
                juce::String head;
                head << "HTTP/1.1 " << (found ? "200 OK" : "404 Not Found") << "\r\nContent-Type: "
                     << (found ? page.first : juce::String ("text/plain")) << "; charset=utf-8\r\nContent-Length: "
                     << (int) body.getNumBytesAsUTF8() << "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
                const auto text = head + body;
                s->write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
                s->close();
            }
        }

        juce::StreamingSocket listener;
        std::mutex lock;
        std::map<juce::String, std::pair<juce::String, juce::String>> pages;
        std::set<juce::String> asked;
        juce::String held;
        juce::WaitableEvent released { true };
    };

    // Runs the message loop until the condition holds or the time is up. By
    // default that is the test's own limit: on a loaded machine the browser
    // can take minutes to load a page or start a sound, and a passing test
    // never waits it out.
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = testlimit::remainingMs())
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > until)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }

    inline void pumpFor (int ms)
    {
        pumpUntil ([] { return false; }, ms);
    }

    // The value of a script run in the main component's page ("void" when
    // the script failed).
    inline juce::var pageValue (MainComponent& main, const juce::String& script)
    {
        bool done = false;
        juce::var out;
        main.pageBrowser->evaluateJavascript (script, [&] (EvaluationResult r)
                                              {
                                                  if (r.getResult() != nullptr)
                                                      out = *r.getResult();
                                                  done = true;
                                              });
        EXPECT_TRUE (pumpUntil ([&] { return done; })) << script;
        return out;
    }

    // jq's compact answer for a filter over the folder's "session.json".
    inline juce::String sessionJq (const juce::File& folder, const juce::String& filter)
    {
        juce::ChildProcess p;
        if (! p.start (juce::StringArray { "jq", "-c", filter, folder.getChildFile ("session.json").getFullPathName() }))
            return "jq failed";
        return p.readAllProcessOutput().trim();
    }

    // A temporary data folder and the saved process arguments.
    class BrowserFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::createTempFile ("orvex-browser-test");
            folder.createDirectory();
            DataFolders::setDataFolderOverride (folder);
            static char name[] = "orvex_tests";
            static char* args[] = { name, nullptr };
            chromiumExecuteSubprocess (1, args);
        }

        void TearDown() override
        {
            browser.reset();
            chromiumShutdown();
            DataFolders::setDataFolderOverride ({});
            folder.deleteRecursively();
        }

        // Makes the page browser, visible and sized, with the given options.
        PageBrowser& makeBrowser (const WebBrowserOptions& options = {}, int w = 800, int h = 600)
        {
            browser = std::make_unique<PageBrowser> (options, [this] (const juce::String& url)
                                                                    { arrivals.add (url); });
            browser->setVisible (true);
            browser->setSize (w, h);
            return *browser;
        }

        // Evaluates a script and waits for its answer.
        EvaluationResult evaluate (const juce::String& script)
        {
            bool done = false;
            EvaluationResult result;
            browser->evaluateJavascript (script, [&] (EvaluationResult r)
                                         {
                                             result = r;
                                             done = true;
                                         });
            EXPECT_TRUE (pumpUntil ([&] { return done; })) << script;
            return result;
        }

        // Navigates and waits until the page reports the address.
        bool load (const juce::String& url)
        {
            const int before = arrivals.size();
            browser->goToURL (url);
            // A first page also waits for the browser to start: on a busy
            // machine that can take a minute.
            return pumpUntil ([&] { return arrivals.size() > before && arrivals[arrivals.size() - 1] == url && browser->isPageLoaded(); }, testlimit::remainingMs());
        }

        juce::File folder;
        std::unique_ptr<PageBrowser> browser;
        juce::StringArray arrivals;
    };
}
