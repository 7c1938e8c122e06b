// Piano roll speed with 4000 notes: how long the audio thread waits for the
// synth's lock while the message thread takes snapshots, saves "roll.json"
// or moves notes (the locked part of each), and saveState against
// nlohmann-json dumping and writing the same document.

#include "instruments/KeyboardSynth.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace
{
    // The remainders spread the notes without random numbers, so each run edits and saves the same
    // roll. Note 100 becomes { 200, 1, 70, 101 }. The first value steps by 7 modulo 500 and so
    // passes through all of 0 to 499 before it repeats.
    std::vector<KeyboardSynth::RollNote> fullRoll()
    {
        std::vector<KeyboardSynth::RollNote> notes;
        for (int i = 0; i < KeyboardSynth::maxRollNotes; ++i)
            notes.push_back ({ (i * 7) % 500, 1 + i % 5, 30 + i % 60, 1 + i % 127 });
        return notes;
    }

    // Only picks a name that is not taken yet; the folder is not created here. The caller deletes
    // it when done.
    juce::File benchFolder()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("orvex-roll-bench", "", false);
    }

    enum class Edit
    {
        snapshot,
        save,
        move
    };

    // The audio thread's longest and mean wait for the lock while the
    // message thread repeats one edit.
    void lockWaitUnder (benchmark::State& state, Edit edit)
    {
        BenchMain::juceGui();
        const auto folder = benchFolder();
        double worst = 0, sum = 0;
        long waits = 0;
        {
            // The inner scope destroys the synth before its folder is deleted below.
            KeyboardSynth synth;
            synth.setFolder (folder);
            // Set without the lock, which is fine only because the editor thread does not exist
            // yet.
            synth.notes = fullRoll();
            const auto start = synth.notes;
            const std::vector<KeyboardSynth::RollNote> selection (start.begin(), start.begin() + 100);
            auto moved = selection;
            // Among the first 100 notes the largest value is 497 (note 71), which lands exactly on
            // the cap of 500, so the cap shortens no move here.
            for (auto& n : moved)
                n.s = std::min (n.s + 3, 500);

            std::atomic<bool> stop { false };
            // Plays the message thread's part and repeats the edit with no pause, while the
            // benchmark's own thread plays the audio thread.
            std::thread editor ([&]
            {
                bool flip = false;
                while (! stop.load())
                {
                    switch (edit)
                    {
                        case Edit::snapshot: benchmark::DoNotOptimize (synth.takeSnapshot()); break;
                        case Edit::save: synth.saveState(); break;
                        // The target alternates between the moved and the original places, so
                        // successive calls ask for different results and the notes never drift
                        // away.
                        case Edit::move: synth.moveRollOver (start, selection, flip ? selection : moved); break;
                    }
                    flip = ! flip;
                }
            });

            for (auto _ : state)
            {
                const auto t0 = std::chrono::steady_clock::now();
                synth.lock.enter();
                // Read while the lock is still held, so the time covers the wait alone. The
                // bookkeeping comes after the release, to keep the editor from waiting on it.
                const double w = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
                synth.lock.exit();
                worst = std::max (worst, w);
                sum += w;
                ++waits;
                // The pause leaves the editor time to take the lock again. It also counts in the
                // benchmark's own time column, so the wait counters are the figures to read.
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            }
            // The editor uses the synth and the note lists by reference, so it must be stopped and
            // joined before this scope ends.
            stop.store (true);
            editor.join();
        }
        folder.deleteRecursively();
        state.counters["worst_wait_us"] = worst * 1e6;
        state.counters["mean_wait_us"] = waits > 0 ? sum / (double) waits * 1e6 : 0.0;
    }
}

static void BM_LockWaitDuringSnapshots (benchmark::State& state) { lockWaitUnder (state, Edit::snapshot); }
static void BM_LockWaitDuringSaves (benchmark::State& state) { lockWaitUnder (state, Edit::save); }
static void BM_LockWaitDuringMoves (benchmark::State& state) { lockWaitUnder (state, Edit::move); }
// A fixed count gives the three edits equally many waits to compare. With at least 50 microseconds
// of sleep per iteration, 20000 iterations last at least one second.
BENCHMARK (BM_LockWaitDuringSnapshots)->Iterations (20000);
BENCHMARK (BM_LockWaitDuringSaves)->Iterations (20000);
BENCHMARK (BM_LockWaitDuringMoves)->Iterations (20000);

// saveState of a 4000-note roll, through the hidden temporary file.
static void BM_SaveState4000 (benchmark::State& state)
{
    BenchMain::juceGui();
    const auto folder = benchFolder();
    {
        KeyboardSynth synth;
        synth.setFolder (folder);
        synth.notes = fullRoll();
        for (auto _ : state)
            synth.saveState();
        state.counters["bytes"] = (double) folder.getChildFile ("roll.json").getSize();
    }
    folder.deleteRecursively();
}
BENCHMARK (BM_SaveState4000)->Unit (benchmark::kMillisecond);

// The same document dumped by nlohmann-json and written to a file.
static void BM_NlohmannDump4000 (benchmark::State& state)
{
    BenchMain::juceGui();
    const auto folder = benchFolder();
    folder.createDirectory();
    KeyboardSynth synth;
    synth.notes = fullRoll();
    synth.setFolder (folder);
    synth.saveState();
    // Saved and parsed once, outside the loop, so only the dump and the file write are timed.
    const auto doc = nlohmann::json::parse (folder.getChildFile ("roll.json").loadFileAsString().toStdString());
    const auto path = folder.getChildFile ("nlohmann.json").getFullPathName().toStdString();
    for (auto _ : state)
    {
        const auto text = doc.dump (2);
        // Truncates the same file each time. The stream closes at the end of the iteration, so its
        // flush is timed too.
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    folder.deleteRecursively();
}
BENCHMARK (BM_NlohmannDump4000)->Unit (benchmark::kMillisecond);

ORVEX_BENCH_MAIN()
