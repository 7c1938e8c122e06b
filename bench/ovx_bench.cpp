// Work files: writing and reading ten one-minute 48 kHz stereo clips against
// "zip -0" and "unzip" on the same WAVs (plus the WAV read the reader does),
// with the peak memory growth of the write; and the message-thread share of
// a save of 500 clips (entries, description, snapshot links); and loading
// and saving 2,000 saved pages in "bookmarks.json".
#include <benchmark/benchmark.h>

#include "app/MainComponent.h"
#include "clips/ClipList.h"
#include "clips/WorkFile.h"
#include "BenchMain.h"

#include <fstream>
#include <string>

namespace
{
    // Finds the process's peak resident size in Linux's status file. For a line such as "VmHWM:
    // 123456 kB", substr drops the six-character label, and stol skips the blanks and stops before
    // the unit, giving 123456. Without such a line the result is 0.
    long peakRssKiB()
    {
        std::ifstream status ("/proc/self/status");
        std::string line;
        while (std::getline (status, line))
            if (line.rfind ("VmHWM:", 0) == 0)
                return std::stol (line.substr (6));
        return 0;
    }

    struct Session : BenchMain::ScratchFolder
    {
        std::vector<Clip> clips;

        // Fills the clips with seeded noise and then saves the whole list. wavPaths() reads each
        // clip's sessionFile, which this loop leaves unset, so the save has to come before any
        // call to it.
        Session (int count, int samples, int channels)
        {
            juce::Random random (7);
            for (int i = 0; i < count; ++i)
            {
                Clip c;
                c.id = "clip" + juce::String (i);
                c.name = c.id;
                c.sampleRate = 48000;
                c.channels = channels;
                c.audio = std::make_shared<juce::AudioBuffer<float>> (channels, samples);
                for (int ch = 0; ch < channels; ++ch)
                    for (int s = 0; s < samples; ++s)
                        c.audio->setSample (ch, s, random.nextFloat() - 0.5f);
                clips.push_back (std::move (c));
            }
            ClipListFile::save (clips);
        }

        juce::StringArray wavPaths() const
        {
            juce::StringArray paths;
            for (auto& c : clips)
                paths.add (c.sessionFile.getFullPathName());
            return paths;
        }
    };

    // Built on the first call and then shared, so its cost falls before the first user's timed
    // loop. Its audio alone takes about 220 MiB (10 clips of 2,880,000 frames, two channels, four
    // bytes a sample). The benchmarks also share its folder, and through it the file bench.ovx.
    Session& bigSession()
    {
        static Session session (10, 48000 * 60, 2);
        return session;
    }

    // Runs a command and waits up to ten minutes for it. Flags of 0 capture no output, so there is
    // no pipe for the tool to fill and block on. Neither a failed start nor the exit code is
    // passed on to the caller.
    void runTool (juce::StringArray args)
    {
        juce::ChildProcess p;
        if (p.start (args, 0))
            p.waitForProcessToFinish (600000);
    }
}

static void BM_WorkWrite (benchmark::State& state)
{
    auto& s = bigSession();
    const auto target = s.folder.getChildFile ("bench.ovx");
    // Read after bigSession() has built the clips, so their memory is already in the figure. The
    // peak only rises: if the process once used more than the write needs, the growth shows as 0.
    const auto before = peakRssKiB();
    for (auto _ : state)
    {
        auto prepared = WorkFile::prepare (s.clips);
        benchmark::DoNotOptimize (WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {}));
    }
    state.counters["peakGrowthMiB"] = (double) (peakRssKiB() - before) / 1024.0;
    // Takes the finished file's size once and multiplies it by the iterations, as each of them
    // writes the same clips.
    state.SetBytesProcessed ((int64_t) state.iterations() * target.getSize());
}
BENCHMARK (BM_WorkWrite)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_ZipStoreReference (benchmark::State& state)
{
    auto& s = bigSession();
    const auto target = s.folder.getChildFile ("reference.zip");
    for (auto _ : state)
    {
        // zip adds to an archive that already exists, so without this the later rounds would time
        // an update and not a fresh write.
        target.deleteFile();
        juce::StringArray args { "zip", "-0", "-q", "-j", target.getFullPathName() };
        args.addArray (s.wavPaths());
        runTool (args);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * target.getSize());
}
BENCHMARK (BM_ZipStoreReference)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_WorkRead (benchmark::State& state)
{
    auto& s = bigSession();
    const auto target = s.folder.getChildFile ("bench.ovx");
    // Writes its own archive before the timed loop, so this benchmark also works when it is run
    // alone.
    auto prepared = WorkFile::prepare (s.clips);
    WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {});
    for (auto _ : state)
    {
        auto loaded = WorkFile::readArchive (target, {});
        state.counters["clipsRead"] = (double) loaded.clips.size();
    }
}
BENCHMARK (BM_WorkRead)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_UnzipAndWavReadReference (benchmark::State& state)
{
    auto& s = bigSession();
    const auto target = s.folder.getChildFile ("bench.ovx");
    const auto out = s.folder.getChildFile ("unzipped");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    int read = 0;
    for (auto _ : state)
    {
        // Clears the previous round's files so each round unpacks into an empty place. The removal
        // is inside the timed part.
        out.deleteRecursively();
        runTool ({ "unzip", "-q", "-o", target.getFullPathName(), "-d", out.getFullPathName() });
        // The clips are kept until all are read, as a loaded work file keeps them.
        std::vector<Clip> kept;
        for (const auto& f : out.getChildFile ("audio").findChildFiles (juce::File::findFiles, false, "*.wav"))
        {
            Clip c;
            // A file that fails to load is not kept, so clipsRead below 10 shows that the round
            // did less work than BM_WorkRead.
            if (ClipListFile::loadClipAudio (formats, c, f))
                kept.push_back (std::move (c));
        }
        read = (int) kept.size();
    }
    state.counters["clipsRead"] = read;
}
BENCHMARK (BM_UnzipAndWavReadReference)->Unit (benchmark::kMillisecond)->Iterations (3);

static void BM_PrepareFiveHundredClips (benchmark::State& state)
{
    // Clips of 480 mono samples (10 ms) keep the audio negligible, so the time follows the number
    // of clips. Static, so the 500 files are not written again when the benchmark function is
    // called anew to settle its iteration count.
    static Session s (500, 480, 1);
    for (auto _ : state)
    {
        auto prepared = WorkFile::prepare (s.clips);
        const auto snapshot = WorkFile::snapshotEntries (prepared.entries, s.folder);
        // Removing the snapshot is not part of a save, so it is kept out of the time; it also
        // stops snapshots from piling up over the rounds.
        state.PauseTiming();
        snapshot.deleteRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_PrepareFiveHundredClips)->Unit (benchmark::kMillisecond);

namespace
{
    // A main component whose saved pages are 2,000 pages in 20 folders.
    struct Bookmarks : BenchMain::MainFixture<MainComponent>
    {
        // Replaces whatever pages the main component started with, so the count is exact. The
        // closing save puts the file in place for BM_BookmarksLoad2000 even when the save
        // benchmark has not run.
        Bookmarks()
        {
            main->savedPages.clear();
            main->pageFolders.clear();
            for (int f = 0; f < 20; ++f)
                main->pageFolders.add ("Folder " + juce::String (f));
            // Every third page gets an empty folder name and the others go by i % 20: page 21 has
            // none, page 22 is in "Folder 2". That makes 667 pages without a folder and 1,333
            // spread over all twenty.
            for (int i = 0; i < 2000; ++i)
                main->savedPages.push_back ({ "https://example.com/sounds/" + juce::String (i) + "/page?q=" + juce::String (i * 7),
                                              "A saved page about sound number " + juce::String (i),
                                              i % 3 == 0 ? juce::String() : main->pageFolders[i % 20] });
            main->saveBookmarks();
        }
    };

    Bookmarks& bookmarks() { return BenchMain::fixture<Bookmarks>(); }
}

static void BM_BookmarksSave2000 (benchmark::State& state)
{
    auto& b = bookmarks();
    for (auto _ : state)
        b.main->saveBookmarks();
    state.counters["pages"] = (double) b.main->savedPages.size();
}
BENCHMARK (BM_BookmarksSave2000)->Unit (benchmark::kMillisecond);

static void BM_BookmarksLoad2000 (benchmark::State& state)
{
    auto& b = bookmarks();
    for (auto _ : state)
        b.main->loadBookmarks();
    // Counted after the last load, so the counter shows how many pages the list holds once the
    // file has been read.
    state.counters["pages"] = (double) b.main->savedPages.size();
}
BENCHMARK (BM_BookmarksLoad2000)->Unit (benchmark::kMillisecond);

ORVEX_BENCH_MAIN()
