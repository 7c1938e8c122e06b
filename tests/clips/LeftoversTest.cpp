#include "clips/Leftovers.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// A snapshot folder of the older name gives no process: it goes only while
// no other copy holds the data folder (that copy may be saving from it);
// one named by a process that has ended goes either way, one of a running
// process stays.
TEST (Leftovers, SnapshotsOfAnotherRunningCopyStay)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    ASSERT_GT (child, 0);
    ASSERT_EQ (::waitpid (child, nullptr, 0), child);   // its id names no process now
    for (const bool othersUse : { false, true })
    {
        SCOPED_TRACE (othersUse ? "another copy runs" : "alone");
        const TempFolder data;
        const auto ended = data / ("work-snapshot-" + juce::String ((int) child) + "-00112233445566778899aabbccddeeff");
        const auto older = data / "work-snapshot-0123456789abcdef0123456789abcdef";
        const auto running = data / ("work-snapshot-" + juce::String ((int) ::getppid()) + "-ffeeddccbbaa99887766554433221100");
        for (const auto& folder : { ended, older, running })
            ASSERT_TRUE (folder.createDirectory() && folder.getChildFile ("1.wav").replaceWithText ("audio"));

        Leftovers::Places places;
        places.dataFolder = data.folder;
        places.othersUse = othersUse;
        const auto removed = Leftovers::removeTemporaries (places, [] { return false; });
        EXPECT_EQ (removed.snapshots, othersUse ? 1 : 2);
        EXPECT_FALSE (ended.exists());
        EXPECT_EQ (older.exists(), othersUse);
        EXPECT_TRUE (running.getChildFile ("1.wav").existsAsFile());
    }
}
