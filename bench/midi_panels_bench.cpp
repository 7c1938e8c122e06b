// The note grabber's timed work with 10,000 notes: showing a result with
// its notes view painted, and the MIDI export, beside python3-mido writing
// the same events (its time is reported in the mido_ms counter).

#include "midi/NoteGrabberPanel.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    // Keeps one panel and one made-up result for both benchmarks. The result is never changed
    // after construction, so showing and exporting work on the same 10,000 notes, and the scratch
    // folder takes the files they write.
    struct Rig : BenchMain::ScratchFixture
    {
        std::unique_ptr<NoteGrabberPanel> panel;
        NoteGrab::Result result;

        Rig() : ScratchFixture (Data::none)
        {
            panel = std::make_unique<NoteGrabberPanel>();
            panel->setBounds (0, 0, 1200, 360);
            // A fixed seed, so every run draws and exports the same notes.
            juce::Random random (7);
            result.ok = true;
            result.keys = { { 0, false, 1.0 }, { 9, true, 0.8 } };
            result.scaleMask = 0xab5;
            result.scaleIndex = 0;
            result.tempo = 128.0;
            // Fields are start, length, note and velocity. A note starts every 0.05 s and lasts
            // 0.04 to 0.24 s, so up to five sound at once; pitches run from 36 to 83 and
            // velocities from 1 to 127, never 0, which MIDI reads as a note-off. Braces evaluate
            // left to right, so the random draws keep their order with any compiler.
            for (int i = 0; i < 10000; ++i)
                result.notes.push_back ({ i * 0.05, 0.04 + random.nextDouble() * 0.2, 36 + random.nextInt (48), 1 + random.nextInt (127) });
            // The last note starts at 499.95 s and ends before 500.2 s, so 501 s covers them all.
            result.duration = 10000 * 0.05 + 1.0;
        }

        // Lets the panel go first, while the result and the base fixture still exist.
        ~Rig()
        {
            panel.reset();
        }
    };

    Rig& rig() { return BenchMain::fixture<Rig>(); }

    void BM_GrabberShowAndPaint10kNotes (benchmark::State& state)
    {
        auto& r = rig();
        // Made once at the panel's size, outside the timed loop.
        juce::Image image (juce::Image::ARGB, r.panel->getWidth(), r.panel->getHeight(), true);
        for (auto _ : state)
        {
            // Assigned again in each round from the rig's untouched copy, so showResult() always
            // starts from the same data. The assignment is part of the measured time.
            r.panel->result = r.result;
            r.panel->showResult();
            juce::Graphics g (image);
            r.panel->paintEntireComponent (g, true);
        }
    }
    BENCHMARK (BM_GrabberShowAndPaint10kNotes)->Unit (benchmark::kMillisecond);

    void BM_GrabberExportMidi10kNotes (benchmark::State& state)
    {
        auto& r = rig();
        const auto file = r.folder.getChildFile ("notes.mid");
        for (auto _ : state)
            benchmark::DoNotOptimize (NoteGrabberPanel::writeMidiFile (file, r.result.notes, r.result.tempo));

        // The same events written by mido (one run, its own clock).
        juce::String events;
        // One note per line, four fields parted by spaces, which the script splits again. Four
        // decimals keep times to 0.1 ms, finer than the script's tick of about 0.49 ms.
        for (const auto& n : r.result.notes)
            events << juce::String (n.start, 4) << " " << juce::String (n.length, 4) << " " << n.note << " " << n.velocity << "\n";
        const auto list = r.folder.getChildFile ("events.txt");
        list.replaceWithText (events);
        // The script has the tempo written into it as 128, so it must change together with
        // result.tempo. At 960 ticks per beat that is 2048 ticks a second: a note at 0.05 s
        // lasting 0.04 s goes on at tick 102 and off at 184. The max() keeps every note at least
        // one tick long. Its clock starts after the text file is read, so parsing numbers, sorting
        // and saving count, but not Python's start.
        const juce::String script =
            "import mido, sys, time\n"
            "ev = [l.split() for l in open(sys.argv[1])]\n"
            "t0 = time.perf_counter()\n"
            "tps = 128 / 60 * 960\n"
            "abs_ = []\n"
            "for s, l, n, v in ev:\n"
            "  on = round(float(s) * tps); off = max(on + 1, round((float(s) + float(l)) * tps))\n"
            "  abs_.append((on, 1, int(n), int(v))); abs_.append((off, 0, int(n), 0))\n"
            "abs_.sort(key=lambda e: e[0])\n"
            "f = mido.MidiFile(type=1, ticks_per_beat=960); tr = mido.MidiTrack(); f.tracks.append(tr)\n"
            "tr.append(mido.MetaMessage('set_tempo', tempo=round(60000000 / 128)))\n"
            "tr.append(mido.MetaMessage('time_signature', numerator=4, denominator=4, clocks_per_click=1, notated_32nd_notes_per_beat=96))\n"
            "now = 0\n"
            "for t, on, n, v in abs_:\n"
            "  tr.append(mido.Message('note_on' if on else 'note_off', note=n, velocity=v, time=t - now)); now = t\n"
            "f.save(sys.argv[2])\n"
            "print((time.perf_counter() - t0) * 1000)\n";
        juce::ChildProcess python;
        // If Python cannot be started the counter is simply absent, and the export's own timing
        // stands.
        if (python.start (juce::StringArray { "/usr/bin/python3", "-c", script, list.getFullPathName(),
                                              r.folder.getChildFile ("mido.mid").getFullPathName() }))
        {
            // Reads until the script ends. Text that does not begin with a number, such as an
            // error message, turns into 0 in the counter.
            const auto out = python.readAllProcessOutput();
            state.counters["mido_ms"] = out.trim().getDoubleValue();
        }
    }
    BENCHMARK (BM_GrabberExportMidi10kNotes)->Unit (benchmark::kMillisecond);
}

ORVEX_BENCH_MAIN_LIKE_THE_APPLICATION()
