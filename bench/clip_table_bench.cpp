// Clip table costs on a list of 10,000 clips, each beside its reference
// where one exists in the same run:
// - painting the visible rows of a 1280 x 600 table;
// - the automatic width of the Name column over every row;
// - moving 5,000 of the clips (the reorder alone, and the whole move with
//   its list save); the sample buffers' use counts are checked;
// - ordering a dropped folder of 10,000 names beside GNU `sort -f -V`;
// - cutting 16 faded slices of 10 minutes of 48 kHz stereo (pad writes
//   excluded) beside sox `trim` + `fade` of the same spans.

#include "app/MainComponent.h"
#include "clips/ClipTableParts.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace
{
    constexpr int clipCount = 10000;

    // One main component with its clip list serves the benchmarks here. The two that move clips
    // leave the list in its new order, so code using this fixture must not expect clip-0 in row 0.
    struct Environment : BenchMain::MainFixture<MainComponent>
    {
        std::shared_ptr<juce::AudioBuffer<float>> shortSound, tenMinutes;
        juce::File names, longWav;

        Environment() : MainFixture (0, 0, Data::subfolder)
        {
            // One tiny mono buffer is shared by all 10,000 clips, so list costs are not swamped by
            // audio. Its use count also tells whether clips holding it were lost or added.
            shortSound = std::make_shared<juce::AudioBuffer<float>> (1, 64);
            shortSound->clear();
            juce::Random r (5);
            for (int i = 0; i < clipCount; ++i)
            {
                Clip c;
                c.id = "clip-" + juce::String (i);
                // Every seventh name is longer, 1,429 of them, so the Name column has rows of
                // clearly different widths to measure.
                c.name = "Take " + juce::String (i) + (i % 7 == 0 ? " with a much longer name from a page" : "");
                c.status = "ready";
                c.sampleRate = 48000;
                c.bpm = 80 + r.nextInt (100);
                c.key = "F#m";
                c.quality = "MP3 192k 44.1kHz";
                c.normalize = i % 3 == 0;
                c.dither = i % 5 == 0 ? 2 : 0;
                c.audio = shortSound;
                main->clips.push_back (std::move (c));
            }
            main->saveClipList();   // the session WAVs exist from here on
            main->refreshClipViews();
            // Matches the size of the image that BM_PaintVisibleRows draws into.
            main->clipTable.setBounds (0, 0, 1280, 600);

            names = folder.getChildFile ("names.txt");
            juce::StringArray list;
            // Alternating case, numbers of one to five digits and a second number from 0 to 36
            // make the order depend on case folding and on comparing digits by value, not as plain
            // text.
            for (int i = 0; i < clipCount; ++i)
                list.add ((i % 2 == 0 ? "Take" : "take") + juce::String (r.nextInt (100000)) + "_" + juce::String (i % 37) + ".wav");
            names.replaceWithText (list.joinIntoString ("\n") + "\n");

            constexpr int frames = 600 * 48000;
            tenMinutes = std::make_shared<juce::AudioBuffer<float>> (2, frames);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    tenMinutes->setSample (ch, i, 0.5f * std::sin (0.01f * (float) i));
            longWav = folder.getChildFile ("long.wav");
            juce::WavAudioFormat wav;
            // The writer owns the stream and lives for this if statement alone, so the WAV is
            // finished and closed before sox reads it.
            if (auto writer = std::unique_ptr<juce::AudioFormatWriter> (wav.createWriterFor (
                    new juce::FileOutputStream (longWav), 48000, 2, 24, {}, 0)))
                writer->writeFromAudioSampleBuffer (*tenMinutes, 0, frames);
        }

        // Gives 17 evenly spaced starts, one more than the 16 slices asked for. 28,800,000 / 17
        // rounds down to 1,694,117 frames, about 35.3 s, so the last start is 27,105,872.
        // tenMinutes has to be filled first.
        std::vector<int> starts() const
        {
            std::vector<int> s;
            for (int i = 0; i < 17; ++i)
                s.push_back (i * (tenMinutes->getNumSamples() / 17));
            return s;
        }
    };

    Environment& env() { return BenchMain::fixture<Environment>(); }

    void BM_PaintVisibleRows (benchmark::State& state)
    {
        auto& table = env().main->clipTable;
        // Made once outside the loop, so a pass times the drawing and not the image's allocation.
        juce::Image image (juce::Image::ARGB, 1280, 600, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            table.paintEntireComponent (g, false);
        }
    }
    BENCHMARK (BM_PaintVisibleRows)->Unit (benchmark::kMillisecond);

    void BM_AutoWidthOfName (benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize (env().main->getColumnAutoSizeWidth (ClipTable::name));
    }
    BENCHMARK (BM_AutoWidthOfName)->Unit (benchmark::kMillisecond);

    // Takes the ids at even rows of the list as it stands now, 5,000 in all. Ids keep naming the
    // same clips after a move, which row numbers would not.
    juce::StringArray everyOtherId()
    {
        juce::StringArray ids;
        for (int i = 0; i < clipCount; i += 2)
            ids.add (env().main->clips[(size_t) i].id);
        return ids;
    }

    void BM_ReorderHalfToTop (benchmark::State& state)
    {
        auto& clips = env().main->clips;
        // Marks rows, not clips: each pass moves whichever clips sit in the even rows after the
        // pass before, so there is work to do every time.
        std::vector<bool> moving ((size_t) clipCount);
        for (int i = 0; i < clipCount; i += 2)
            moving[(size_t) i] = true;
        const long uses = env().shortSound.use_count();
        for (auto _ : state)
        {
            // Entry n of the order is the old row of the clip that goes to row n. It must name
            // each row exactly once: a row left out would lose its clip with the old vector, and a
            // row named twice would add an emptied clip.
            const auto order = ClipTable::movedOrder (moving, clipCount / 2);
            std::vector<Clip> reordered;
            reordered.reserve (clips.size());
            for (int from : order)
                reordered.push_back (std::move (clips[(size_t) from]));
            // The old vector, now full of moved-from clips, is freed at the end of the pass, so
            // its destruction is timed too.
            clips.swap (reordered);
        }
        // Moving a shared_ptr leaves its use count alone, so 0 is expected. One lost clip would
        // show as -1, which is why the count is kept in a signed long.
        state.counters["buffer_uses_changed"] = (double) (env().shortSound.use_count() - uses);
    }
    BENCHMARK (BM_ReorderHalfToTop)->Unit (benchmark::kMillisecond);

    void BM_MoveClipsToWithListSave (benchmark::State& state)
    {
        const auto ids = everyOtherId();
        const long uses = env().shortSound.use_count();
        bool toTop = true;
        for (auto _ : state)
        {
            // Back and forth, so that every pass moves the whole half.
            env().main->moveClipsTo (ids, toTop ? 0 : clipCount);
            toTop = ! toTop;
        }
        state.counters["buffer_uses_changed"] = (double) (env().shortSound.use_count() - uses);
    }
    BENCHMARK (BM_MoveClipsToWithListSave)->Unit (benchmark::kMillisecond)->Iterations (5);

    void BM_FolderOrder (benchmark::State& state)
    {
        juce::Array<juce::File> files;
        // The text ends with a newline, so splitting it leaves an empty last entry. Without the
        // check that entry would add the folder itself to the files.
        for (const auto& n : juce::StringArray::fromLines (env().names.loadFileAsString()))
            if (n.isNotEmpty())
                files.add (env().folder.getChildFile (n));
        for (auto _ : state)
        {
            // The sort works in place, so each pass needs the unsorted list again; otherwise later
            // passes would time an already ordered one. The copy is part of the measured time.
            auto copy = files;
            ClipTable::sortNatural (copy);
            benchmark::DoNotOptimize (copy.getFirst());
        }
    }
    BENCHMARK (BM_FolderOrder)->Unit (benchmark::kMillisecond);

    void BM_GnuSortReference (benchmark::State& state)
    {
        // -f ignores case and -V compares runs of digits as numbers. Unlike BM_FolderOrder, which
        // loads its list before the loop, each pass here also starts a shell and reads the file.
        const auto command = "sort -f -V '" + env().names.getFullPathName() + "' > /dev/null";
        for (auto _ : state)
            benchmark::DoNotOptimize (std::system (command.toRawUTF8()));
    }
    BENCHMARK (BM_GnuSortReference)->Unit (benchmark::kMillisecond);

    void BM_SliceSixteenPads (benchmark::State& state)
    {
        const auto& sound = *env().tenMinutes;
        const auto starts = env().starts();
        for (auto _ : state)
        {
            // Working out the spans is timed along with the cuts. Each slice is a temporary that
            // is freed before the next one is cut, so no more than one is held at a time.
            for (auto span : ClipTable::sliceSpans (starts, sound.getNumSamples(), sound.getNumSamples(), 16))
                benchmark::DoNotOptimize (ClipTable::cutSlice (sound, span, 48000).getNumSamples());
        }
    }
    BENCHMARK (BM_SliceSixteenPads)->Unit (benchmark::kMillisecond);

    void BM_SoxTrimFadeReference (benchmark::State& state)
    {
        const auto& sound = *env().tenMinutes;
        const auto starts = env().starts();
        // Same arguments as in BM_SliceSixteenPads, so both cut the same spans; here they are
        // worked out before the loop.
        const auto spans = ClipTable::sliceSpans (starts, sound.getNumSamples(), sound.getNumSamples(), 16);
        const auto out = env().folder.getChildFile ("slice.wav").getFullPathName();
        for (auto _ : state)
        {
            for (auto span : spans)
            {
                // The s suffix makes sox count in samples, so the cuts fall on exact frames. trim
                // takes a start and a length, hence end minus start. The fade is linear, 1 ms in
                // and 4 ms out (48 and 192 samples at 48 kHz), and -0 puts its end at the end of
                // the audio.
                const auto command = "sox '" + env().longWav.getFullPathName() + "' '" + out + "' trim "
                                     + juce::String (span.start) + "s " + juce::String (span.end - span.start)
                                     + "s fade t 0.001 -0 0.004";
                // Every run writes over the same slice.wav, so the folder does not fill up. A pass
                // includes starting sox once for each span.
                benchmark::DoNotOptimize (std::system (command.toRawUTF8()));
            }
        }
    }
    BENCHMARK (BM_SoxTrimFadeReference)->Unit (benchmark::kMillisecond)->Iterations (2);
}

ORVEX_BENCH_MAIN()
