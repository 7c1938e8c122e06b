// The piano-roll editor and the patch chooser: painting a dense roll, one
// move event over a large selection, a pencil stroke, and rebuilding the
// patch menu over a big folder tree beside `find | sort -f -V`.

#include "instruments/KeyboardSynthPanels.h"
#include "ui/Theme.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

namespace
{

// Fills the roll with a fixed pattern, so runs are comparable. Start steps cover 0 to 511, which
// is 32 bars of 16 steps, and pitches cover 36 to 83, the same 48 rows set below. Step and pitch
// repeat together after 1536 notes, so 4000 notes also stack up: notes 0 and 1536 both start at
// step 0 on pitch 36, with lengths 1 and 2.
void fill (KeyboardSynth& synth, int count)
{
    // Held to the end of the function, so another thread that takes the lock sees the notes and
    // the range change together.
    const juce::SpinLock::ScopedLockType sl (synth.lock);
    synth.notes.clear();
    for (int i = 0; i < count; ++i)
        synth.notes.push_back ({ (i * 7) % 512, 1 + i % 5, 36 + (i * 5) % 48, 60 + i % 60 });
    synth.bars = 32;
    synth.length = 32;
    synth.low = 36;
    synth.rows = 48;
}

void BM_PaintDenseRoll (benchmark::State& state)
{
    Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    KeyboardSynth synth;
    fill (synth, 4000);
    synth.velocityLane = true;
    auto& roll = *synth.getRollPanel();
    roll.setSize (1600, 600);
    const float scale = (float) state.range (0);
    // The panel stays 1600 x 600 in its own units and only the pixels grow: argument 2 gives a
    // 3200 x 1200 image, four times the pixels of argument 1.
    juce::Image image (juce::Image::ARGB, (int) (1600 * scale), (int) (600 * scale), true);
    for (auto _ : state)
    {
        // A new Graphics for each pass starts without a transform; with a shared one the scale
        // would multiply from pass to pass.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        roll.paintEntireComponent (g, true);
    }
    // The theme is a local, so it must stop being the global default before it is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (BM_PaintDenseRoll)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

void BM_MoveEventOnLargeSelection (benchmark::State& state)
{
    KeyboardSynth synth;
    fill (synth, 4000);
    {
        // The inner scope frees the lock before the drag runs. juce::SpinLock is not re-entrant,
        // so a second take on this thread would hang.
        const juce::SpinLock::ScopedLockType sl (synth.lock);
        synth.rollSelection = synth.notes;
    }
    auto& roll = *synth.getRollPanel();
    roll.setSize (1600, 600);
    const auto rows = roll.visibleRows().pitches;
    KeyboardSynth::MoveDrag drag;
    // The drag carries its own copies of the notes and selection as they were at the grab, made
    // once outside the timed loop.
    drag.startNotes = synth.notes;
    drag.startSelection = synth.rollSelection;
    drag.grabStep = 20;
    // Needs at least 11 visible rows. The moves below use this same row, so the pointer travels
    // sideways only.
    drag.grabPitch = rows[10];
    std::vector<int> lowestFirst (rows.rbegin(), rows.rend());
    int step = 21;
    for (auto _ : state)
    {
        bool rowChanged = false;
        int audition = -1;
        synth.dragRollMove (drag, step, rows[10], lowestFirst, rowChanged, audition);
        // Alternating between 21 and 22, one and two steps right of the grab, gives each call a
        // different target from the call before.
        step = step == 21 ? 22 : 21;
    }
}
BENCHMARK (BM_MoveEventOnLargeSelection)->Unit (benchmark::kMillisecond);

void BM_PencilStroke128Cells (benchmark::State& state)
{
    KeyboardSynth synth;
    synth.hear = false;
    auto& roll = *synth.getRollPanel();
    roll.setSize (1600, 600);
    for (auto _ : state)
    {
        {
            const juce::SpinLock::ScopedLockType sl (synth.lock);
            // Empties the roll before each stroke, so that no pass meets the notes of the previous
            // one. This small cost is inside the timed loop.
            synth.notes.clear();
        }
        synth.beginChange();
        // One cell per step over 8 bars of 16, climbing 12 pitches and starting again: step 11 is
        // pitch 71, step 12 is back at 60.
        for (int s = 0; s < 128; ++s)
            roll.pencilCell (s, 60 + (s % 12));
        synth.endChange();
    }
}
BENCHMARK (BM_PencilStroke128Cells)->Unit (benchmark::kMillisecond);

void BM_RefreshPatchMenu4000Files (benchmark::State& state)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("orvex-roll-bench-" + juce::String ((int) ::getpid()));
    root.deleteRecursively();
    const auto keyboard = root.getChildFile ("keyboard");
    const auto patches = keyboard.getChildFile ("Synth Patches");
    for (int f = 0; f < 40; ++f)
    {
        auto folder = patches.getChildFile ("Folder " + juce::String (f));
        // Nests by f % 4, so the scan meets mixed depths: "Folder 4" holds its files directly,
        // "Folder 7" holds them three levels down in "Sub 0/Sub 1/Sub 2".
        for (int d = 0; d < f % 4; ++d)
            folder = folder.getChildFile ("Sub " + juce::String (d));
        folder.createDirectory();
        for (int i = 0; i < 100; ++i)
            folder.getChildFile ("Patch " + juce::String (i) + ".ovxpatch").create();
    }
    KeyboardSynth synth;
    synth.setFolder (keyboard);
    auto& panel = *synth.getKeysPanel();
    for (auto _ : state)
        panel.refreshPatchMenu();
    state.counters["listed"] = (double) panel.listedFiles.size();

    // The same tree listed and sorted by the shell tools, for comparison.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::ChildProcess find;
    // Runs once after the loop, so its counter is a single time that includes starting the shell.
    // The path is quoted because "Synth Patches" has a space, and the output is discarded so that
    // an unread pipe cannot fill and stall the sort.
    if (find.start (juce::StringArray { "/bin/sh", "-c", "find " + patches.getFullPathName().quoted() + " | sort -f -V > /dev/null" }))
        find.waitForProcessToFinish (60000);
    state.counters["find_sort_ms"] = juce::Time::getMillisecondCounterHiRes() - start;
    root.deleteRecursively();
}
BENCHMARK (BM_RefreshPatchMenu4000Files)->Unit (benchmark::kMillisecond);
} // namespace

// The GUI runtime is made before any benchmark and ends in main, before
// static destruction.
int main (int argc, char** argv)
{
    BenchMain::juceGui();
    return BenchMain::run (argc, argv);
}
