// The clip table's pure parts: cell and hover texts, row moves, insertion
// rows, the order of a dropped folder (GNU sort as witness) and the slices
// put on the drum pads.

#include "clips/ClipTableParts.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <cmath>

#include <gtest/gtest.h>

namespace
{
    // Builds a clip from a lambda, so a table row shows just the fields its text depends on.
    Clip clipOf (std::function<void (Clip&)> set)
    {
        Clip c;
        c.id = "c";
        set (c);
        return c;
    }

    // Turns row numbers into the one-flag-per-row form movedOrder takes: count 5 with rows 1 and 3
    // gives false, true, false, true, false. Rows must be below count, as the index is unchecked.
    std::vector<bool> flagged (int count, std::initializer_list<int> rows)
    {
        std::vector<bool> moving ((size_t) count);
        for (int r : rows)
            moving[(size_t) r] = true;
        return moving;
    }
}

TEST (ClipTableParts, CellTexts)
{
    struct Case { const char* what; Clip clip; int column; const char* text; };
    // A tempo 0.1 away from a whole number is shown rounded, one 0.2 away keeps its decimal, and
    // 39 and 241 leave the cell empty. Typed text for rate or bits wins over the stored number. In
    // the metadata column a BPM line and a blank Artist do not count as the file's own data, so
    // that cell says No.
    const Case cases[] = {
        { "tempo near a whole number", clipOf ([] (Clip& c) { c.bpm = 119.9; }), ClipTable::bpm, "120" },
        { "tempo with a decimal", clipOf ([] (Clip& c) { c.bpm = 119.8; }), ClipTable::bpm, "119.8" },
        { "tempo too slow", clipOf ([] (Clip& c) { c.bpm = 39; }), ClipTable::bpm, "" },
        { "tempo too fast", clipOf ([] (Clip& c) { c.bpm = 241; }), ClipTable::bpm, "" },
        { "44.1 kHz", clipOf ([] (Clip& c) { c.sampleRate = 44100; }), ClipTable::rate, "44.1kHz" },
        { "48 kHz", clipOf ([] (Clip& c) { c.sampleRate = 48000; }), ClipTable::rate, "48kHz" },
        { "22.05 kHz", clipOf ([] (Clip& c) { c.sampleRate = 22050; }), ClipTable::rate, "22.05kHz" },
        { "typed rate", clipOf ([] (Clip& c) { c.sampleRate = 48000; c.rateText = "about 48"; }), ClipTable::rate, "about 48" },
        { "float bits", clipOf ([] (Clip& c) { c.bitDepth = 32; c.bitFloat = true; }), ClipTable::bit, "32f" },
        { "typed bits", clipOf ([] (Clip& c) { c.bitDepth = 16; c.bitText = "24 bit?"; }), ClipTable::bit, "24 bit?" },
        { "no bits", clipOf ([] (Clip&) {}), ClipTable::bit, "" },
        { "length of the crop", clipOf ([] (Clip& c) {
              // The crop counts, not the buffer: (3000 - 500) / 1000 Hz = 2.5 s, shown with two
              // decimals. The 12.34 s of the next row gets only one.
              c.sampleRate = 1000; c.audio = std::make_shared<juce::AudioBuffer<float>> (1, 20000);
              c.cropStart = 500; c.cropEnd = 3000; }), ClipTable::length, "2.50 s" },
        { "long length", clipOf ([] (Clip& c) { c.seconds = 12.34; }), ClipTable::length, "12.3 s" },
        { "two-line description", clipOf ([] (Clip& c) { c.fileTags = { { "Description", " first\r\nsecond " } }; }),
          ClipTable::description, "first  second" },
        { "description label is exact", clipOf ([] (Clip& c) { c.fileTags = { { "description", "x" } }; }),
          ClipTable::description, "" },
        { "own metadata", clipOf ([] (Clip& c) { c.fileTags = { { "Artist", "Nina" } }; }), ClipTable::metadata, "Yes" },
        { "typed lines only", clipOf ([] (Clip& c) { c.fileTags = { { "BPM", "120" }, { "Artist", "  " } }; }),
          ClipTable::metadata, "No" },
        { "row number", clipOf ([] (Clip&) {}), ClipTable::number, "5" },
        { "unknown column", clipOf ([] (Clip& c) { c.name = "x"; }), 12, "" },
    };
    // The row passed in is 4, counted from 0, which is why the number column shows 5.
    for (const auto& c : cases)
        EXPECT_EQ (ClipTable::cellText (c.clip, 4, c.column), c.text) << c.what;

    // Makes the flag text for one mix of normalize, mono, spread and dither. The letters keep a
    // fixed order with a space between them, and a dither of 0 adds none.
    const auto flags = [] (bool n, bool m, bool s, int d)
    {
        return MainHelpers::clipFlagsText (clipOf ([=] (Clip& c) { c.normalize = n; c.mono = m; c.spread = s; c.dither = d; }));
    };
    EXPECT_EQ (flags (true, true, false, 2), "N M D");
    EXPECT_EQ (flags (false, false, true, 0), "S");
    EXPECT_EQ (flags (false, false, false, 0), "");
    EXPECT_EQ (MainHelpers::clipFlagsWidth (clipOf ([] (Clip&) {})), 0);
    // Measured with the same font the code uses, so the test does not depend on the fonts of the
    // machine. The expected width is the text rounded up to a whole pixel plus 6, while a clip
    // without flags takes no room at all.
    const int bold = (int) std::ceil (MainHelpers::flagsFont().getStringWidthFloat ("N M D"));
    EXPECT_EQ (MainHelpers::clipFlagsWidth (clipOf ([] (Clip& c) { c.normalize = c.mono = true; c.dither = 2; })), bold + 6);
}

TEST (ClipTableParts, HoverTextsAndColours)
{
    const std::pair<int, const char*> hints[] = {
        { ClipTable::name, "Double-click to play. Right-click Rename, or Ctrl+R, changes the name." },
        { ClipTable::type, "Double-click to edit. The value is kept in Metadata." },
        { ClipTable::length, "Double-click to edit. The value is kept in Metadata." },
        { ClipTable::rate, "Double-click to edit. The value is kept in Metadata." },
        { ClipTable::key, "Double-click to edit. The value is kept in Metadata." },
        { ClipTable::bpm, "Double-click to edit. The value is kept in Metadata." },
        { ClipTable::bit, "Double-click to edit. The value is kept in Metadata." },
        { ClipTable::metadata, "Right-click, then Metadata. View reads the lines. Edit changes them. Update writes the captured reading." },
        { ClipTable::description, "Double-click to type a description. It is saved as the Description line in Metadata." },
        { ClipTable::quality, "What was grabbed: the format, the bitrate for MP3 and other lossy files, and the sample rate." },
        { ClipTable::number, "" },
    };
    for (const auto& [column, text] : hints)
        EXPECT_EQ (ClipTable::tooltip (column), text) << column;

    // Failure words are red everywhere but in Quality.
    EXPECT_EQ (ClipTable::textColour ("Take ERROR 2", ClipTable::name, false).getARGB(), 0xffef0101u);
    // Passes true as the last argument where the other failure texts pass false: the red must be
    // the same for both.
    EXPECT_EQ (ClipTable::textColour ("could not read", ClipTable::description, true).getARGB(), 0xffef0101u);
    EXPECT_EQ (ClipTable::textColour ("Failed copy", ClipTable::type, false).getARGB(), 0xffef0101u);
    EXPECT_EQ (ClipTable::textColour ("MP3 error-free", ClipTable::quality, false).getARGB(), 0xffd4d6dcu);
    EXPECT_EQ (ClipTable::textColour ("Take", ClipTable::name, true).getARGB(), 0xffe7e9eau);
}

TEST (ClipTableParts, MovedOrderAndInsertionRows)
{
    // target is a gap between rows, counted before the move: 0 is above the first row and count is
    // below the last. An empty order means there is nothing to do, both for a move that changes
    // nothing and for a target outside 0 to count.
    struct Case { const char* what; int count; std::initializer_list<int> rows; int target; std::vector<int> order; };
    // Flagged rows keep their order and land in front of the target row: rows 1 and 3 with target
    // 1 leave 0 first, then 1 and 3, then 2 and 4. A single row has two gaps that change nothing,
    // the one above and the one below it, so row 2 gives an empty order for targets 2 and 3.
    const Case cases[] = {
        { "rows 1 and 3 to the top", 5, { 1, 3 }, 0, { 1, 3, 0, 2, 4 } },
        { "one row on its own place", 5, { 2 }, 2, {} },
        { "one row right after itself", 5, { 2 }, 3, {} },
        { "a block inside itself", 5, { 1, 2 }, 2, {} },
        { "a block right after itself", 5, { 1, 2 }, 3, {} },
        { "a split pair at its first row", 5, { 1, 3 }, 1, { 0, 1, 3, 2, 4 } },
        { "below the last row", 4, { 0, 2 }, 4, { 1, 3, 0, 2 } },
        { "nothing flagged", 3, {}, 0, {} },
        { "target past the end", 3, { 0 }, 4, {} },
        { "negative target", 3, { 0 }, -1, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ClipTable::movedOrder (flagged (c.count, c.rows), c.target), c.order) << c.what;

    // (scroll, pixels below the header, row height, rows) -> insertion row
    const std::tuple<int, int, int, int, int> rows[] = {
        { 0, 0, 32, 5, 0 }, { 0, 16, 32, 5, 0 }, { 0, 17, 32, 5, 1 }, { 64, 10, 32, 5, 2 },
        { 0, 5000, 32, 5, 5 }, { 0, 10, 0, 5, 5 }, { 0, 40, 32, 0, 0 },
    };
    // The gap changes just past a row's middle: with rows of 32 pixels, 16 still gives 0 and 17
    // gives 1. Scrolling is added first, so 64 + 10 = 74 lies 10 pixels into row 2 and gives 2. A
    // point below the last row, or a row height of 0, gives the row count.
    for (const auto& [scroll, below, height, count, row] : rows)
        EXPECT_EQ (ClipTable::insertionRowAt (scroll, below, height, count), row) << scroll << " " << below << " " << height;
}

TEST (ClipTableParts, FolderOrderFollowsGnuSort)
{
    // Mixed case and numbers without leading zeros make a plain text sort go wrong: take10 has to
    // follow take2, and loop 100 has to follow loop 11.
    const juce::StringArray names { "take2.wav", "Take10.WAV", "take1.mp3", "b.wav", "A.wav", "loop 9.flac",
                                    "loop 10.flac", "loop 100.flac", "Loop 11.flac", "x20y3.ogg", "x20y10.ogg", "x3y99.ogg" };
    juce::Array<juce::File> files;
    for (const auto& n : names)
        files.add (juce::File ("/tmp/drop").getChildFile (n));
    ClipTable::sortNatural (files);
    juce::StringArray ours;
    for (const auto& f : files)
        ours.add (f.getFileName());

    TempFolder dir;
    const auto list = dir / "names.txt";
    list.replaceWithText (names.joinIntoString ("\n") + "\n");
    // -f folds case and -V compares runs of digits as numbers, the rules sortNatural has to match.
    // -V is not part of POSIX, so the test needs a sort that knows it. trim drops the line break
    // that closes the output, so the list holds names alone.
    const auto gnu = juce::StringArray::fromLines (TestTools::run ({ "sort", "-f", "-V", list.getFullPathName() }).trim());
    EXPECT_EQ (ours.joinIntoString ("|"), gnu.joinIntoString ("|"));
}

TEST (ClipTableParts, SliceSpansHoldEveryStartInside)
{
    struct Case { const char* what; std::vector<int> starts; int end, length; std::vector<std::pair<int, int>> spans; };
    // A span runs from its start up to, but not including, the next start, and the last one runs
    // to end. It holds at least one sample, so 300 followed by 100 gives 300 to 301. Out-of-range
    // values are cut: 5000 of 1000 samples becomes 999 as a start but 1000 as the end of the span
    // before it. Without samples there are no spans.
    const Case cases[] = {
        { "sorted starts", { 0, 100, 250 }, 400, 1000, { { 0, 100 }, { 100, 250 }, { 250, 400 } } },
        { "unsorted", { 300, 100 }, 500, 1000, { { 300, 301 }, { 100, 500 } } },
        { "negative and past the end", { -50, 5000 }, 800, 1000, { { 0, 1000 }, { 999, 1000 } } },
        { "end of 0", { 10 }, 0, 1000, { { 10, 11 } } },
        { "end beyond the length", { 10 }, 99999, 1000, { { 10, 1000 } } },
        { "no samples", { 0 }, 10, 0, {} },
    };
    for (const auto& c : cases)
    {
        // Copied into pairs, which can be compared and printed as a whole when a row fails.
        std::vector<std::pair<int, int>> got;
        for (auto s : ClipTable::sliceSpans (c.starts, c.end, c.length, 16))
            got.emplace_back (s.start, s.end);
        EXPECT_EQ (got, c.spans) << c.what;
    }

    // The 16th slice ends where the 17th start lies.
    std::vector<int> twenty;
    // Starts run from 0 to 19000. The limit of 16 keeps those up to 15000, and the end of 19500
    // must not stretch the last span.
    for (int i = 0; i < 20; ++i)
        twenty.push_back (i * 1000);
    const auto spans = ClipTable::sliceSpans (twenty, 19500, 20000, 16);
    ASSERT_EQ (spans.size(), 16u);
    EXPECT_EQ (spans.back().end, 16000);

    // A two-sample slice fades over one sample each way and never reads outside.
    juce::AudioBuffer<float> ones (2, 4);
    // With a constant 1.0 as input, each output sample is the fade's gain itself.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, 4);
    // The span covers samples 2 and 3, the last in the buffer, so the fades have to shrink to fit
    // the slice.
    const auto tiny = ClipTable::cutSlice (ones, { 2, 4 }, 48000);
    ASSERT_EQ (tiny.getNumSamples(), 2);
    EXPECT_FLOAT_EQ (tiny.getSample (1, 0), 0.0f);
    // A fade-out of one sample has only its starting gain of 1, just as the one-sample fade-in has
    // only its starting 0.
    EXPECT_FLOAT_EQ (tiny.getSample (1, 1), 1.0f);

    // The first number is the slices placed, the second those there were. 16 of 20 adds the part
    // in brackets; 1 of 1 leaves it out and uses the singular.
    EXPECT_EQ (ClipTable::sliceReport (16, 20),
               "16 slices are on pads 1 to 16 (the first 16 of 20). Undo puts the old pads back.");
    EXPECT_EQ (ClipTable::sliceReport (1, 1), "1 slice is on pads 1 to 1. Undo puts the old pads back.");
}
