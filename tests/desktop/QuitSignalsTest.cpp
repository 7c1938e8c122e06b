#include <gtest/gtest.h>
#include <signal.h>

#include <juce_events/juce_events.h>

#include "desktop/QuitSignals.h"

// Long waits on the message thread give up once a quit signal has arrived,
// so the flag must be set by the handler itself, and a fresh install clears it.
TEST (QuitSignals, PendingIsSetByTheSignalAndClearedByAFreshInstall)
{
    juce::ScopedJuceInitialiser_GUI gui;
    int quits = 0;
    ASSERT_TRUE (installQuitSignals ([&quits] { ++quits; }));
    EXPECT_FALSE (quitSignalPending());

    ASSERT_EQ (::raise (SIGTERM), 0);
    EXPECT_TRUE (quitSignalPending());

    ASSERT_TRUE (installQuitSignals ([&quits] { ++quits; }));
    EXPECT_FALSE (quitSignalPending());
    ASSERT_EQ (::raise (SIGHUP), 0);
    EXPECT_TRUE (quitSignalPending());

    removeQuitSignals();
    EXPECT_EQ (quits, 0);   // the quit itself runs from the message loop only
}
