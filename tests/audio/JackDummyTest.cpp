#include "support/TestLimit.h"
#include "audio/AudioDeviceChoice.h"
#include "audio/DeviceOutput.h"
#include "audio/InputTap.h"
#include "EngineTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // A JACK server on the dummy backend under a name of its own, stopped at the end.
    struct DummyJackServer
    {
        DummyJackServer()
        {
            name = "orvex-test-" + juce::String ((int) ::getpid()) + "-" + juce::String (juce::Random().nextInt (1 << 30));
            ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
            pid = ::fork();
            if (pid == 0)
            {
                ::execlp ("jackd", "jackd", "-n", name.toRawUTF8(), "--no-realtime", "-d", "dummy",
                          "-r", "48000", "-p", "256", (char*) nullptr);
                ::_exit (127);
            }
        }
        ~DummyJackServer()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGTERM);
                int status = 0;
                for (int i = 0; i < 100 && ::waitpid (pid, &status, WNOHANG) == 0; ++i)
                    juce::Thread::sleep (20);
                if (::waitpid (pid, &status, WNOHANG) == 0)
                {
                    ::kill (pid, SIGKILL);
                    ::waitpid (pid, &status, 0);
                }
            }
            ::unsetenv ("JACK_DEFAULT_SERVER");
        }
        juce::String name;
        pid_t pid = -1;
    };

    struct CountingSource : juce::AudioSource
    {
        std::atomic<int> blocks { 0 };
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            info.clearActiveBufferRegion();
            ++blocks;
        }
    };
}

// The real JACK driver against jackd's dummy backend: a saved setup naming
// JACK opens it at start-up and the device callback runs.
TEST (JackDummy, SavedJackSetupOpensAndRuns)
{
    if (! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "jackd is not installed";
    DummyJackServer server;
    ASSERT_GT (server.pid, 0);

    // Wait for the server: the JACK driver lists its ports once it is up.
    bool up = false;
    juce::String jackOutput;
    while (! up && testlimit::remainingMs() > 0)
    {
        juce::AudioDeviceManager probe;
        juce::OwnedArray<juce::AudioIODeviceType> types;
        probe.createAudioDeviceTypes (types);
        for (auto* type : types)
            if (type->getTypeName() == "JACK")
            {
                type->scanForDevices();
                up = type->getDeviceNames (false).size() > 0;
                jackOutput = type->getDeviceNames (false)[0];
            }
        if (! up)
            juce::Thread::sleep (100);
    }
    ASSERT_TRUE (up) << "the dummy JACK server did not come up";

    TempFolder data (true);
    (data / "audio-device.xml").replaceWithText ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\""
                                                 + jackOutput + "\"/>");
    juce::AudioDeviceManager manager;
    AudioDeviceChoice choice (manager);
    const auto error = choice.open (data / "audio-device.xml");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr) << error;
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (choice.startupStatus (error), "Play a sound on the page and it is captured. Record is for a microphone or other input.");

    auto engine = EngineTest::makeEngine();
    InputTap tap;
    CountingSource source;
    juce::AudioSourcePlayer player;
    player.setSource (&source);
    DeviceOutput callback;
    callback.attach (engine.get(), &tap, &player);
    manager.addAudioCallback (&callback);
    // A busy machine can hold JACK's first cycles back for a while. The
    // message thread runs meanwhile, as in the program: JUCE's JACK device
    // learns there which of its ports JACK has connected, and a connection
    // JACK's graph shows only after the device opened is taken in there.
    while (source.blocks.load() < 10 && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_GE (source.blocks.load(), 10) << "the device callback ran too few blocks";

    // JACK lists the program under its own name.
    juce::ChildProcess lsp;
    ASSERT_TRUE (lsp.start ("jack_lsp"));
    const auto ports = lsp.readAllProcessOutput();
    lsp.waitForProcessToFinish (testlimit::remainingMs());
    EXPECT_TRUE (ports.contains ("Orvex:out_1")) << ports;
    EXPECT_FALSE (ports.contains ("JUCEJack")) << ports;
    manager.removeAudioCallback (&callback);
    player.setSource (nullptr);
    manager.closeAudioDevice();
}
