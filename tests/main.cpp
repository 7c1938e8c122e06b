#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/TestLimit.h"

#include <csignal>

namespace
{
    // Each test's waits count from its own start (support/TestLimit.h).
    struct TestStart : ::testing::EmptyTestEventListener
    {
        void OnTestStart (const ::testing::TestInfo&) override { testlimit::restart(); }
    };
}

// One JUCE message manager for the whole test process; GUI tests run on
// the test's own thread, which becomes the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // JUCE's message queue closes its wake-up socket's two ends one after the
    // other at shutdown: a thread still posting in between writes to a socket
    // with no reader, and the default action would end a passed test's
    // process there. Such a write fails with EPIPE instead, as in the
    // application, which ignores the signal once its browser runs.
    std::signal (SIGPIPE, SIG_IGN);
    ::testing::UnitTest::GetInstance()->listeners().Append (new TestStart);
    // Behave like the application towards the window system: JUCE then
    // installs its X error handlers (a bare X server lacks some window-manager
    // atoms, and Xlib's default handler would end the process on the first
    // property it cannot set). No application object is ever created.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
