// Runs the AI control server with a few test tools so outside clients can
// be pointed at it. The key comes from ORVEX_MCP_KEY (never the command
// line). Argument: the port (0 picks a free one). Prints "PORT <n>" once
// listening. Commands on stdin, one per line:
//   stop     stops the server, prints "STOPPED <ms>"
//   start    starts it again on the same port, prints "PORT <n>"
//   session  prints "SESSION <id>"
//   quit     ends the program
#include "ai/McpServer.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace
{
    // Raised by echo, fail and slow as they begin; count only reads it, so asking for the number
    // does not change it.
    std::atomic<int> toolCalls { 0 };

    void say (const juce::String& line)
    {
        // std::endl flushes, so a program reading this output through a pipe gets each answer at
        // once.
        std::cout << line << std::endl;
    }

    std::vector<McpServer::Tool> hostTools()
    {
        // Text that is not valid JSON gives a void var here without any error, so check a schema's
        // syntax when editing it.
        const auto schema = [] (const char* json) { return juce::JSON::parse (juce::String (json)); };

        std::vector<McpServer::Tool> list;
        list.push_back ({ "echo", "Returns its text.",
                          schema (R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"]})"),
                          [] (const juce::var& args, bool&) { ++toolCalls; return args.getProperty ("text", {}).toString(); } });
        list.push_back ({ "fail", "Always fails.", schema (R"({"type":"object","properties":{}})"),
                          [] (const juce::var&, bool& isError) { ++toolCalls; isError = true; return juce::String ("It failed."); } });
        list.push_back ({ "slow", "Answers after 15.5 seconds.", schema (R"({"type":"object"})"),
                          [] (const juce::var&, bool&)
                          {
                              ++toolCalls;
                              // Holds the calling thread for the whole wait. The call was counted
                              // before it, so count can already include a slow call that has not
                              // answered.
                              juce::Thread::sleep (15500);
                              return juce::String ("Late.");
                          } });
        list.push_back ({ "count", "How many other tool calls ran.", schema (R"({"type":"object"})"),
                          [] (const juce::var&, bool&) { return juce::String (toolCalls.load()); } });
        return list;
    }
}

// The main thread runs the JUCE message loop while a second thread reads stdin and posts each
// command to that loop. Server starts, stops and session queries therefore run on the main thread,
// one after another.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    const int port = argc > 1 ? std::atoi (argv[1]) : 0;
    const char* keyText = std::getenv ("ORVEX_MCP_KEY");
    const juce::String key (keyText != nullptr ? keyText : "");

    McpServer server;
    server.setInfo ("Orvex test host", "v9.8.7");
    server.setTools (hostTools());

    const auto startServer = [&]
    {
        // The first start uses the argument; once the server reports a port, that one is used.
        // With argument 0 and a picked port of 40000, a later start asks for 40000 again.
        const auto error = server.start (server.getPort() != 0 ? server.getPort() : port, key);
        if (error.isNotEmpty())
        {
            say ("ERROR " + error);
            return false;
        }
        say ("PORT " + juce::String (server.getPort()));
        return true;
    };

    // Only a failed first start ends the program; a failed start command just prints its ERROR
    // line.
    if (! startServer())
        return 1;

    std::thread input ([&]
    {
        std::string line;
        while (std::getline (std::cin, line))
        {
            const juce::String command (line);
            // The command is captured by copy because the callback runs later, when the reader may
            // already be on its next line.
            juce::MessageManager::callAsync ([&, command]
            {
                if (command == "stop")
                {
                    const auto t0 = juce::Time::getMillisecondCounterHiRes();
                    server.stop();
                    // The time covers the stop call alone, cut to whole milliseconds; " running"
                    // is added if the server's thread is still alive afterwards.
                    say ("STOPPED " + juce::String ((int) (juce::Time::getMillisecondCounterHiRes() - t0))
                         + (server.isThreadRunning() ? " running" : ""));
                }
                else if (command == "start")
                    startServer();
                else if (command == "session")
                    say ("SESSION " + server.getSessionId());
                else if (command == "quit")
                    juce::MessageManager::getInstance()->stopDispatchLoop();
            });
            // Without this return the thread would wait for another line and the join in main
            // could hang.
            if (command == "quit")
                return;
        }
        // Reached when stdin closes without a quit, which then ends the program the same way.
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    server.stop();
    // A std::thread must be joined before it is destroyed, or the program terminates.
    input.join();
    return 0;
}
