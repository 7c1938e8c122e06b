#include <gtest/gtest.h>

#include "base/BackgroundWork.h"

#include <atomic>
#include <cstdlib>

// A file write or a sample conversion does not look at the pool's stop
// request, and on a busy machine it can take longer than the few seconds
// JUCE's own pool waits before it kills the thread, which ends the process.
// Deleting the program's pool waits for such a job and ends its threads.
TEST (BackgroundPool, DeletingWaitsForAJobThatOutlastsTheKillLimit)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            std::atomic<bool> finished { false };
            {
                BackgroundWork::Pool pool (3);
                std::atomic<bool> started { false };
                pool.addJob ([&]
                {
                    started = true;
                    juce::Thread::sleep (7000); // longer than JUCE's 5 s and 0.5 s
                    finished = true;
                });
                // More queued work is dropped as the pool goes.
                for (int i = 0; i < 4; ++i)
                    pool.addJob ([] { juce::Thread::sleep (1); });
                while (! started)
                    juce::Thread::sleep (1);
            }
            std::_Exit (finished ? 0 : 3);
        },
        ::testing::ExitedWithCode (0), "");
}

// A pool ends also when it never had any work, and when it was ended before
// it is deleted; work given after the end is dropped with the pool.
TEST (BackgroundPool, AnIdleOrEndedPoolEnds)
{
    for (int threads : { 1, 3, 8 })
    {
        std::atomic<int> ran { 0 };
        {
            BackgroundWork::Pool pool (threads);
            pool.end();
            pool.addJob ([&] { ++ran; });
        }
        EXPECT_EQ (ran, 0) << threads;
        BackgroundWork::Pool idle (threads);
    }
}
