// Closes the main component with work in every pool, under AddressSanitizer
// (see scripts/sanitize-close): changed work to autosave, a clip export, a
// download that trickles from a local server, a tempo and key reading, a
// long beat being converted and an arrangement export. Their results are
// posted after the component is gone and must be dropped. Needs an X
// display (xvfb-run). Exit status 0 when every check held and the sanitizer
// reported nothing.

#include "app/MainComponent.h"
#include "base/DataFolders.h"
#include "base/BackgroundWork.h"
#include "clips/Clip.h"
#include "CheckReport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
    using sanitizecheck::check;
    using sanitizecheck::failures;

    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Answers every request with 50 MB declared and sends 1 KB every 50 ms
    // until the client lets go; counts the clients that did.
    struct TricklingServer
    {
        juce::StreamingSocket listener;
        int port = 0;
        std::atomic<bool> stop { false };
        std::atomic<int> requests { 0 }, dropped { 0 };
        std::thread thread;

        TricklingServer()
        {
            for (int attempt = 0; attempt < 20 && port == 0; ++attempt)
            {
                const int candidate = 20000 + juce::Random::getSystemRandom().nextInt (30000);
                if (listener.createListener (candidate, "127.0.0.1"))
                    port = candidate;
            }
            thread = std::thread ([this] { serve(); });
        }

        ~TricklingServer()
        {
            stop = true;
            listener.close();
            thread.join();
        }

        void serve()
        {
            while (! stop)
            {
                std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
                if (client == nullptr)
                    continue;
                char head[4096];
                if (client->waitUntilReady (true, 5000) != 1 || client->read (head, sizeof (head), false) <= 0)
                    continue;
                ++requests;
                const juce::String answer ("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 50000000\r\n"
                                           "Connection: close\r\n\r\n");
                bool open = client->write (answer.toRawUTF8(), (int) answer.getNumBytesAsUTF8()) > 0;
                const juce::HeapBlock<char> chunk (1024, true);
                while (open && ! stop)
                {
                    juce::Thread::sleep (50);
                    open = client->waitUntilReady (false, 1000) == 1 && client->write (chunk, 1024) == 1024;
                }
                if (! open)
                    ++dropped;
            }
        }

        juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + path; }
    };

    Clip noiseClip (const juce::String& id, double seconds)
    {
        const double rate = 44100.0;
        const int n = (int) (seconds * rate);
        auto audio = std::make_shared<juce::AudioBuffer<float>> (2, n);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                audio->setSample (ch, i, 0.3f * (float) std::sin (i * 0.05) + 0.1f * (random.nextFloat() - 0.5f));
        Clip c;
        c.id = id;
        c.name = id;
        c.sampleRate = rate;
        c.channels = 2;
        c.audio = std::move (audio);
        c.cropEnd = n;
        c.audioDirty = true;
        return c;
    }

    juce::var urlMessage (const TricklingServer& server)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("op", "url");
        o->setProperty ("id", "slow");
        o->setProperty ("name", "Slow");
        o->setProperty ("pageUrl", server.url ("/page"));
        o->setProperty ("sourceUrl", server.url ("/slow.mp3"));
        return juce::var (o);
    }

    void runCheck (const juce::File& data)
    {
        TricklingServer server;
        check (server.port > 0, "the local server listens");
        auto main = std::make_unique<MainComponent>();
        const auto marker = DataFolders::sessionMarkerFile();
        check (marker.existsAsFile(), "the crash-restore marker is written at start");

        // Changed work: a long clip and a short one in the list.
        main->insertClip (0, noiseClip ("long", 90.0));
        main->insertClip (1, noiseClip ("short", 4.0));
        main->saveClipList();
        check (main->workAutosavePending, "the work is waiting for its autosave");

        // The fetch pool: a download from the trickling server, under way.
        main->noteUrl (urlMessage (server));
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        while (server.requests.load() == 0 && juce::Time::getMillisecondCounter() < until)
            pump (20);
        check (server.requests.load() == 1, "the download has started");

        // Everything below is queued at once, right before the close.
        auto beat = noiseClip ("beat", 40.0).audio;
        // The file pool: an export of the long clip.
        main->exportClips ({ "long" });
        // The reading pool: tempo and key of both clips.
        for (auto& clip : main->clips)
            main->queueDetailedAnalysis (clip, 0);
        // The beat pool: a long beat at another rate than the engine's.
        main->beatAudio = std::move (beat);
        main->beatSampleRate = std::abs (main->engineRate() - 44100.0) < 1.0 ? 32000.0 : 44100.0;
        main->sendBeatToEngine (false);
        check (main->beatPool != nullptr && main->beatConverting, "the beat is being converted");
        // The arrangement export pool: a long render whose result is posted
        // through a safe pointer, as the arrangement export posts its own.
        main->arrangeExportPool = std::make_unique<juce::ThreadPool> (1);
        const juce::Component::SafePointer<MainComponent> safe (main.get());
        std::atomic<int> lateResults { 0 };
        main->arrangeExportPool->addJob (new BackgroundWork::FnJob ([safe, &lateResults]
        {
            juce::Thread::sleep (400);
            juce::MessageManager::callAsync ([safe, &lateResults]
            {
                if (auto* m = safe.getComponent())
                    m->setStatus ("Exported the arrangement");
                else
                    ++lateResults;
            });
        }), true);

        const int jobs[] = { main->savePool.getNumJobs(), main->downloadPool.getNumJobs(), main->analysisPool.getNumJobs(),
                             main->beatPool->getNumJobs(), main->arrangeExportPool->getNumJobs() };
        check (std::all_of (std::begin (jobs), std::end (jobs), [] (int n) { return n > 0; }),
               juce::String::formatted ("every pool has a job at close (files %d, fetch %d, readings %d, beat %d, arrangement %d)",
                                        jobs[0], jobs[1], jobs[2], jobs[3], jobs[4]));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        main.reset();
        const auto closeMs = juce::Time::getMillisecondCounterHiRes() - start;
        check (closeMs < 10000.0, "the close took " + juce::String (closeMs, 0) + " ms");
        check (! marker.exists(), "the marker is gone: the autosave was written");
        check (data.getChildFile ("Autosave.ovx").existsAsFile(), "the autosave is in place");

        // The results still queued, and the timers set before the close, run
        // now against a component that is gone.
        pump (3500);
        check (lateResults.load() == 1, "the late arrangement result was dropped");
        check (server.dropped.load() == 1, "the download let go of the server");
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvex-close-check-" + juce::String ((int) ::getpid()), "", false);
    data.createDirectory();
    DataFolders::setDataFolderOverride (data);
    runCheck (data);
    DataFolders::setDataFolderOverride ({});
    data.deleteRecursively();
    std::printf ("%s\n", failures == 0 ? "all checks held" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
