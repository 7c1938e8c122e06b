// The program's AI control tools through the MCP server on loopback: one
// "tools/call" per connection for "get_state" and for "list_clips" of 5000
// clips, beside "tools/list" of the same server (the request the MCP client
// library sends; one connection per request). Also a 32-bar piano roll
// exported as audio on the message thread. The main component lives on a
// message thread of its own, as the program's would; the browser's own
// process is not started. Reported: median and p99 latency (microseconds).
#include "ai/McpServer.h"
#include "app/MainComponent.h"
#include "base/SettingsStore.h"

#include "McpBenchSupport.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using McpBench::roundTrip;
    using McpBench::timed;

    // The message thread with the main component, 5000 clips and AI control on.
    struct Program : BenchMain::ScratchFolder
    {
        Program()
        {
            thread = std::thread ([this]
            {
                juce::ScopedJuceInitialiser_GUI gui;
                main = std::make_unique<MainComponent>();
                for (int i = 0; i < 5000; ++i)
                {
                    Clip c;
                    c.id = "bench-" + juce::String (i);
                    c.name = "Clip number " + juce::String (i);
                    c.status = "ready";
                    c.seconds = 1.25 + i;
                    main->clips.push_back (std::move (c));
                }
                main->refreshClipViews();
                start();
                ready = true;
                juce::MessageManager::getInstance()->runDispatchLoop();
                main.reset();
            });
            while (! ready)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        // AI control on a port the system reports free.
        void start()
        {
            juce::StreamingSocket probe;
            probe.createListener (0, "127.0.0.1");
            const int free = probe.getBoundPort();
            probe.close();
            SettingsStore::setSessionString ("mcpPort", juce::String (free));
            main->setAiControl (true);
            port = main->getMcpServer()->getPort();
            key = main->getMcpKey().toStdString();
        }

        ~Program()
        {
            juce::MessageManager::callAsync ([this]
            {
                main->setAiControl (false);
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });
            thread.join();
        }

        std::string post (const std::string& body) const
        {
            return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key
                 + "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\nConnection: close"
                   "\r\nContent-Length: " + std::to_string (body.size()) + "\r\n\r\n" + body;
        }

        std::thread thread;
        std::atomic<bool> ready { false };
        std::unique_ptr<MainComponent> main;
        int port = 0;
        std::string key;
    };

    Program& program() { return BenchMain::fixture<Program>(); }

    void callTool (benchmark::State& state, const std::string& body, size_t minimumAnswer)
    {
        auto& p = program();
        const auto request = p.post (body);
        std::string answer;
        timed (state, [&] { answer = roundTrip (p.port, request); });
        if (answer.size() < minimumAnswer || answer.find (" 200 ") == std::string::npos
            || answer.find ("\"isError\":true") != std::string::npos)
            state.SkipWithError (("no answer: " + answer.substr (0, 200)).c_str());
    }
}

static void BM_ToolsList (benchmark::State& state)
{
    callTool (state, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", 0);
}
BENCHMARK (BM_ToolsList)->UseRealTime();

static void BM_GetState (benchmark::State& state)
{
    callTool (state, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_state","arguments":{}}})", 100);
}
BENCHMARK (BM_GetState)->UseRealTime();

static void BM_ListClips5000 (benchmark::State& state)
{
    callTool (state, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_clips","arguments":{"limit":5000}}})",
              5000 * 20);
}
BENCHMARK (BM_ListClips5000)->UseRealTime();

// The roll's export body as the chooser's callback runs it: a 32-bar roll
// on the Sampler rendered at 48 kHz and written as 24-bit WAV.
static void BM_ExportPianoRoll32Bars (benchmark::State& state)
{
    auto& p = program();
    const auto out = p.folder.getChildFile ("roll-export");
    juce::MessageManager::getInstance()->callFunctionOnMessageThread ([] (void* data) -> void*
    {
        auto& m = *static_cast<Program*> (data)->main;
        juce::AudioBuffer<float> sample (1, 48000);
        for (int i = 0; i < sample.getNumSamples(); ++i)
            sample.setSample (0, i, 0.5f * std::sin ((float) i * 0.0342f));
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (sample);
        auto levels = SamplePiano::buildMipLevels (*buffer);
        {
            const juce::SpinLock::ScopedLockType sl (m.samplePiano.lock);
            m.samplePiano.sample = buffer;
            m.samplePiano.mipLevels = levels;
            m.samplePiano.sampleRate = 48000.0;
        }
        const juce::SpinLock::ScopedLockType sl (m.keyboardSynth.lock);
        m.keyboardSynth.notes.clear();
        for (int bar = 0; bar < 32; ++bar)
            for (int step = 0; step < 16; step += 2)
                m.keyboardSynth.notes.push_back ({ bar * 16 + step, 2, 48 + (step * 3 + bar) % 24, 100 });
        m.keyboardSynth.length = 32;
        return nullptr;
    }, &p);

    struct Call { Program* p; juce::File out; juce::String status; };
    Call call { &p, out, {} };
    timed (state, [&]
    {
        juce::MessageManager::getInstance()->callFunctionOnMessageThread ([] (void* data) -> void*
        {
            auto& c = *static_cast<Call*> (data);
            auto& m = *c.p->main;
            const auto folder = c.out;
            m.showChooser = [folder] (const MainComponent::ChooserRequest&, std::function<void (const juce::File&)> done) { done (folder); };
            m.exportPianoRoll();
            c.status = m.getLastStatusText();
            return nullptr;
        }, &call);
    });
    if (! call.status.startsWith ("Exported the piano roll"))
        state.SkipWithError (call.status.toRawUTF8());
}
BENCHMARK (BM_ExportPianoRoll32Bars)->UseRealTime()->Iterations (3);

ORVEX_BENCH_MAIN()
