// Whole-clip copies made for the user (duplicate, crop, stereo, bounces, the
// slices to the drum pads, the work-file reader) when the memory runs out:
// each says "Not enough memory to ..." and changes nothing. Run in a child
// process whose address space is capped a little above what it uses.

#include "app/MainComponent.h"
#include "clips/WorkFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>

namespace
{
    constexpr int bigSamples = 1 << 24;   // mono float: 64 MiB, past every cap below

    juce::int64 addressSpaceBytes()
    {
        for (auto line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith ("VmSize:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
        return 0;
    }

    // For the scope's duration about `room` bytes can still be had: the
    // address space is capped that far above what is mapped, less what the
    // heap holds free (which it hands out without mapping more).
    struct AddressSpaceCap
    {
        explicit AddressSpaceCap (juce::int64 room)
        {
            getrlimit (RLIMIT_AS, &before);
            const auto used = addressSpaceBytes();
            const auto heapFree = (juce::int64) mallinfo2().fordblks;
            rlimit capped = before;
            capped.rlim_cur = (rlim_t) (used + std::max<juce::int64> (room - heapFree, 8 << 20));
            ok = used > 0 && setrlimit (RLIMIT_AS, &capped) == 0;
        }
        ~AddressSpaceCap() { setrlimit (RLIMIT_AS, &before); }

        rlimit before {};
        bool ok = false;
    };

    struct ClipMemory : ::testing::Test
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            main = std::make_unique<MainComponent>();
            Clip big;
            big.id = "big";
            big.name = "Big";
            big.status = "ready";
            big.sampleRate = 48000.0;
            big.channels = 1;
            big.audio = std::make_shared<juce::AudioBuffer<float>> (1, bigSamples);
            juce::FloatVectorOperations::fill (big.audio->getWritePointer (0), 0.25f, bigSamples);
            big.cropStart = 48000;   // a loop region, so a crop has something to cut
            big.cropEnd = -1;
            big.seconds = bigSamples / 48000.0;
            big.audioDirty = true;
            main->clips.push_back (std::move (big));
            main->saveClipList();
        }
        void TearDown() override { main.reset(); }

        juce::String status() const { return main->getLastStatusText(); }
        const Clip& bigClip() const { return main->clips[(size_t) main->clipIndexById ("big")]; }
    };
}

TEST_F (ClipMemory, DISABLED_WholeClipCopiesUnderAnAddressSpaceCap)
{
    auto& rack = main->drumRack;
    juce::AudioBuffer<float> hit (1, 4800);
    hit.clear();
    hit.setSample (0, 10, 0.5f);
    ASSERT_TRUE (rack.assignAudio (0, hit, 48000.0, "Kick", {}));
    ASSERT_TRUE (rack.assignAudio (5, hit, 48000.0, "Keep", {}));
    // 32 bars at 20 BPM: a render of about 18 million stereo frames.
    rack.setSequenceLength (32);
    rack.setStep (0, 31, 15, true);
    main->tempo = 20.0;

    const auto work = data / "big.ovx";
    {
        auto prepared = WorkFile::prepare (main->clips);
        ASSERT_EQ (WorkFile::writeArchiveFile (work, prepared.json, prepared.entries, {}), "");
    }

    const auto* audioBefore = bigClip().audio.get();
    const auto clipCount = main->clips.size();
    const int undoSteps = main->editHistory.undoCount();
    const auto unchanged = [&]
    {
        EXPECT_EQ (main->clips.size(), clipCount);
        EXPECT_EQ (bigClip().audio.get(), audioBefore);
        EXPECT_EQ (bigClip().cropStart, 48000);
        EXPECT_FALSE (bigClip().spread);
        EXPECT_EQ (main->editHistory.undoCount(), undoSteps);
        EXPECT_EQ (rack.padName (0), "Kick");
        EXPECT_EQ (rack.padName (5), "Keep");
    };

    // Each command runs with 48 MiB of room left: less than any copy of the clip.
    const auto capped = [] (juce::int64 room, const std::function<void()>& command)
    {
        const AddressSpaceCap cap (room);
        ASSERT_TRUE (cap.ok);
        command();
    };
    constexpr juce::int64 room = 48 << 20;

    capped (room, [&] { main->duplicateClips ({ "big" }); });
    EXPECT_EQ (status(), "Not enough memory to duplicate Big.");
    unchanged();

    capped (room, [&] { main->cropClips ({ "big" }); });
    EXPECT_EQ (status(), "Not enough memory to crop Big.");
    unchanged();

    capped (room, [&] { main->setClipsSpread ({ "big" }, true); });
    EXPECT_EQ (status(), "Not enough memory to make the clip stereo.");
    unchanged();

    capped (room, [&] { main->bounceToClip ("big"); });
    EXPECT_EQ (status(), "Not enough memory to bounce Big.");
    unchanged();
    // Room for the copy, not for its crop as well: the copy goes again.
    capped (100 << 20, [&] { main->bounceToClip ("big"); });
    EXPECT_EQ (status(), "Not enough memory to bounce Big.");
    unchanged();

    capped (room, [&] { main->bounceSequence(); });
    EXPECT_EQ (status(), "Not enough memory to bounce the sequence.");
    capped (room, [&] { main->bouncePads(); });
    EXPECT_EQ (status(), "Not enough memory to bounce the pads.");
    unchanged();

    // Six slices of about a minute: more than the room, together.
    std::vector<int> starts;
    for (int i = 0; i < 6; ++i)
        starts.push_back (i * (bigSamples / 6));
    capped (room, [&] { main->sliceClipToPads (bigClip().audio, 48000.0, "Big", starts, bigSamples); });
    EXPECT_EQ (status(), "Not enough memory to put the slices on the pads.");
    unchanged();

    WorkFile::LoadedWork loaded;
    capped (room, [&] { loaded = WorkFile::readArchive (work, data.folder); });
    EXPECT_FALSE (loaded.ok);
    EXPECT_EQ (loaded.error, "Not enough memory to open big.ovx.");
    EXPECT_TRUE (loaded.clips.empty());

    // With the memory back, the same commands work.
    main->duplicateClips ({ "big" });
    EXPECT_EQ (status(), "Duplicated Big 2.");
    EXPECT_EQ (main->clips.size(), clipCount + 1);
}

TEST (ClipMemoryCap, WholeClipCopiesSayNotEnoughMemory)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    // One malloc arena: the others' reserved address space would otherwise
    // hold allocations past the cap without mapping anything new.
    ::setenv ("MALLOC_ARENA_MAX", "1", 1);
    const bool started = child.start (juce::StringArray { self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                                          "--gtest_filter=ClipMemory.DISABLED_WholeClipCopiesUnderAnAddressSpaceCap" });
    ::unsetenv ("MALLOC_ARENA_MAX");
    ASSERT_TRUE (started);
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_EQ (child.getExitCode(), 0u);
}
