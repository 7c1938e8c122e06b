// Drag and drop on the main component: rows moved inside the clip table
// (clip-list.json read with jq), files and folders dropped on the window,
// the row drag's start and picture, and the Sampler's slices on the drum
// pads (pad WAVs read with numpy).

#include "ClipTableTestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>


namespace
{
    struct Drops : ClipTableTest::Table
    {
        Drops() { setClips ({ "a", "b", "c", "d", "e" }); }

        juce::String storedOrder() const
        {
            return TestTools::run ({ "jq", "-r", "[.clips[].id] | join(\",\")",
                                     (data / "clip-list.json").getFullPathName() }).trim();
        }

        // A point of the main component over insertion row `row` of the table.
        juce::Point<int> overRow (int row, int offset = 2) const
        {
            auto& table = main->clipTable;
            const int y = table.getViewport()->getY() + row * ClipTable::rowHeight + offset;
            return main->getLocalPoint (&table, juce::Point<int> (60, y));
        }

        void drop (const juce::String& description, int row)
        {
            main->itemDropped ({ description, &main->clipTable, overRow (row) });
        }

        void select (std::initializer_list<int> rows)
        {
            bool first = true;
            for (int r : rows)
            {
                main->clipTable.selectRow (r, true, first);
                first = false;
            }
        }
    };

    juce::File makeSound (const juce::File& file)
    {
        int code = 1;
        if (file.hasFileExtension ("mp3"))
            TestTools::shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=500:sample_rate=44100:duration=0.3' "
                              "-c:a libmp3lame " + TestTools::quoted (file), &code);
        else
            TestTools::shell ("sox -n -r 8000 -t wav " + TestTools::quoted (file) + " synth 0.2 sine 440", &code);
        EXPECT_EQ (code, 0) << file.getFullPathName();
        return file;
    }
}

TEST (ClipDrop, RowsMoveToTheInsertionRow)
{
    Drops t;
    EXPECT_TRUE (t.main->isInterestedInDragSource ({ "clip:a", &t.main->clipTable, {} }));
    EXPECT_FALSE (t.main->isInterestedInDragSource ({ "bus:1", &t.main->clipTable, {} }));

    // Rows 1 and 3 selected, the drag holding one of them: both go to the top.
    t.main->playingRow = 2;
    t.select ({ 1, 3 });
    t.drop ("clip:b", 0);
    EXPECT_EQ (t.order(), "b,d,a,c,e");
    EXPECT_EQ (t.storedOrder(), "b,d,a,c,e");
    EXPECT_EQ (t.main->getLastStatusText(), "Moved 2 samples.");
    EXPECT_EQ (t.main->playingRow, 3);               // still on "c"
    EXPECT_EQ (t.main->selectedClipIds().joinIntoString (","), "b,d");
    EXPECT_TRUE (t.main->clipTable.isRowSelected (0) && t.main->clipTable.isRowSelected (1));
    EXPECT_EQ (t.main->clipTable.getNumSelectedRows(), 2);
    EXPECT_EQ (t.main->insertionRow, -1);

    // A row outside the selection moves alone; below the last row appends.
    t.drop ("clip:a", 5);
    EXPECT_EQ (t.order(), "b,d,c,e,a");
    EXPECT_EQ (t.main->getLastStatusText(), "Moved the sample.");

    // Its own place, right below itself, a block on itself, a foreign or
    // unknown drag and a point above the rows: nothing moves, nothing is said.
    t.main->setStatus ("idle");
    const auto stored = t.storedOrder();
    t.drop ("clip:c", 2);
    t.drop ("clip:c", 3);
    t.select ({ 0, 1 });
    t.drop ("clip:d", 2);
    t.drop ("clip:d", 1);
    t.drop ("text:e", 0);
    t.drop ("clip:zz", 0);
    t.main->itemDropped ({ "clip:e", &t.main->clipTable, t.main->getLocalPoint (&t.main->clipTable, juce::Point<int> (60, 2)) });
    EXPECT_EQ (t.order(), "b,d,c,e,a");
    EXPECT_EQ (t.storedOrder(), stored);
    EXPECT_EQ (t.main->getLastStatusText(), "idle");

    // Moving keeps every clip's samples where they were, never copied.
    std::map<juce::String, const juce::AudioBuffer<float>*> buffers;
    for (const auto& c : t.main->clips)
        buffers[c.id] = c.audio.get();
    t.main->moveClipsTo ({ "a", "c" }, 0);
    EXPECT_EQ (t.order(), "c,a,b,d,e");
    for (const auto& c : t.main->clips)
        EXPECT_EQ (c.audio.get(), buffers[c.id]) << c.id;
}

// A drag within 20 px under the header scrolls the list up 12 px, within
// 20 px of the table's bottom down 12 px; the insertion row follows the
// scrolled list.
TEST (ClipDrop, DragNearTheEdgesScrollsTheList)
{
    Drops t;
    std::vector<Clip> many;
    for (int i = 0; i < 80; ++i)
        many.push_back (ClipTableTest::clipNamed (juce::String ("c") + juce::String (i)));
    t.setClips (std::move (many));
    auto& table = t.main->clipTable;
    auto& list = *table.getViewport();
    ASSERT_GT (table.getNumRows() * ClipTable::rowHeight, list.getHeight()) << "the list must be taller than the table";
    const int header = table.getHeader().getBottom();
    const auto at = [&] (int y) { return t.main->getLocalPoint (&table, juce::Point<int> (60, y)); };

    t.main->itemDragMove ({ "clip:c0", &table, at (table.getHeight() - 5) });
    EXPECT_EQ (list.getViewPositionY(), 12);
    t.main->itemDragMove ({ "clip:c0", &table, at (table.getHeight() - 5) });
    EXPECT_EQ (list.getViewPositionY(), 24);
    // A row below the header and away from both edges: no scroll; the row
    // counts from the scrolled top.
    t.main->itemDragMove ({ "clip:c0", &table, at (header + 3 * ClipTable::rowHeight + 2) });
    EXPECT_EQ (list.getViewPositionY(), 24);
    EXPECT_EQ (t.main->insertionRow, t.main->dropInsertRow (at (header + 3 * ClipTable::rowHeight + 2)));
    EXPECT_EQ (t.main->insertionRow, 4);   // 24 + 98 px: row 3 and more than half of the next
    t.main->itemDragMove ({ "clip:c0", &table, at (header + 5) });
    EXPECT_EQ (list.getViewPositionY(), 12);
    t.main->itemDragMove ({ "clip:c0", &table, at (header + 5) });
    t.main->itemDragMove ({ "clip:c0", &table, at (header + 5) });
    EXPECT_EQ (list.getViewPositionY(), 0);   // not past the top
    t.main->itemDragExit ({ "clip:c0", &table, {} });
    EXPECT_EQ (t.main->insertionRow, -1);
}

TEST (ClipDrop, RowDragStartsOnlyOnAClipWithAudio)
{
    Drops t;
    t.main->clips[1].audio = nullptr;   // still downloading
    t.main->refreshClipViews();
    auto& table = t.main->clipTable;
    const auto press = [&] (int row, int dy)
    {
        const auto down = juce::Point<float> (60.0f, (float) (table.getViewport()->getY() + row * ClipTable::rowHeight + 10));
        t.main->mouseDrag (UiTest::mouseAt (table, down + juce::Point<float> (0.0f, (float) dy), down));
    };
    press (1, 12);
    EXPECT_TRUE (t.main->draggedClipId.isEmpty());
    EXPECT_FALSE (t.main->rowDragStarted);
    press (2, 4);                                // under 8 pixels
    EXPECT_TRUE (t.main->draggedClipId.isEmpty());
    press (2, 9);
    EXPECT_EQ (t.main->draggedClipId, "c");
    EXPECT_TRUE (t.main->rowDragStarted);
    t.main->mouseUp (UiTest::mouseAt (table, { 60.0f, 80.0f }, { 60.0f, 80.0f }));
    EXPECT_TRUE (t.main->draggedClipId.isEmpty());
    EXPECT_FALSE (t.main->rowDragStarted);

    // The picture: 120 x 24 on #16181A, the count of three selected rows.
    t.select ({ 0, 2, 3 });
    t.main->draggedClipId = "c";
    const auto three = t.main->rowDragImage();
    t.select ({ 2 });
    const auto one = t.main->rowDragImage();
    EXPECT_EQ (three.getWidth(), 120);
    EXPECT_EQ (three.getHeight(), 24);
    const auto px = UiTest::pixelsAt (three, { { 1, 1 }, { 118, 22 }, { 2, 12 } });
    EXPECT_EQ (UiTest::hex (px[0]), "ff16181a");
    EXPECT_EQ (UiTest::hex (px[1]), "ff16181a");
    EXPECT_EQ (UiTest::hex (px[2]), "ff16181a");     // 6 px clear at the left
    const auto sameAs = [] (const juce::Image& image, const juce::String& text)
    {
        const auto expected = ClipTable::dragImage (text);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 120; ++x)
                if (image.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE (sameAs (three, "3 samples"));
    EXPECT_TRUE (sameAs (one, "c"));
    EXPECT_FALSE (sameAs (three, "c"));
}

// The drag carries the row that was pressed, wherever in the row the press
// was and whichever way the pointer then moves, at any scroll position and
// row height; the events come from the pressed row's own component, as the
// table delivers them.
TEST (ClipDrop, RowDragCarriesThePressedRow)
{
    Drops t;
    std::vector<Clip> many;
    for (int i = 0; i < 40; ++i)
        many.push_back (ClipTableTest::clipNamed (juce::String ("c") + juce::String (i)));
    t.setClips (std::move (many));
    auto& table = t.main->clipTable;
    auto& list = *table.getViewport();

    // A drag from `down` (table coordinates) that moves by `move`, delivered
    // by the component pressed; `between` runs after the press.
    const auto dragFrom = [&] (juce::Point<int> down, juce::Point<float> move, const std::function<void()>& between = {})
    {
        auto* pressed = table.getComponentAt (down);
        EXPECT_NE (pressed, nullptr);
        if (pressed == nullptr)
            return juce::String();
        const auto local = pressed->getLocalPoint (&table, down).toFloat();
        if (between)
            between();
        t.main->mouseDrag (UiTest::mouseAt (*pressed, local + move, local));
        const auto id = t.main->draggedClipId;
        t.main->mouseUp (UiTest::mouseAt (table, { 60.0f, 80.0f }, { 60.0f, 80.0f }));
        return id;
    };

    for (int height : { ClipTable::rowHeight, 20 })
        for (int scroll : { 0, 50 })
            for (int offset : { 2, height - 2 })
                for (auto move : { juce::Point<float> (0.0f, -9.0f), juce::Point<float> (0.0f, 9.0f), juce::Point<float> (12.0f, 0.0f) })
                {
                    table.setRowHeight (height);
                    list.setViewPosition (0, scroll);
                    const int row = scroll / height + 3;
                    const juce::Point<int> down (60, list.getY() + row * height - list.getViewPositionY() + offset);
                    EXPECT_EQ (dragFrom (down, move), "c" + juce::String (row))
                        << "height " << height << ", scroll " << scroll << ", " << offset << " px into the row, moved "
                        << move.toString();
                }

    // The list scrolls between the press and the drag: still the pressed row.
    table.setRowHeight (ClipTable::rowHeight);
    list.setViewPosition (0, 0);
    const juce::Point<int> down (60, list.getY() + 5 * ClipTable::rowHeight + 4);
    EXPECT_EQ (dragFrom (down, { 0.0f, -9.0f }, [&] { list.setViewPosition (0, ClipTable::rowHeight); }), "c5");
}

TEST (ClipDrop, FilesAndFoldersAreImportedInNaturalOrder)
{
    LayoutTest::Window w;
    TempFolder media;
    const auto folder = media / "takes";
    folder.createDirectory();
    makeSound (folder.getChildFile ("take2.wav"));
    makeSound (folder.getChildFile ("Take10.WAV"));
    makeSound (folder.getChildFile ("take1.mp3"));
    folder.getChildFile ("notes.txt").replaceWithText ("not a sound");
    folder.getChildFile ("deeper").createDirectory();
    makeSound (folder.getChildFile ("deeper").getChildFile ("inner.wav"));
    ASSERT_TRUE (media.folder.getChildFile ("gone.wav").createSymbolicLink (folder.getChildFile ("dangling.wav"), true));
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    const auto texts = media / "texts";
    texts.createDirectory();
    texts.getChildFile ("a.txt").replaceWithText ("a");

    auto& main = *w.main;
    EXPECT_FALSE (main.isInterestedInFileDrag ({ folder.getChildFile ("notes.txt").getFullPathName() }));
    EXPECT_TRUE (main.isInterestedInFileDrag ({ texts.getFullPathName() }));
    EXPECT_TRUE (main.isInterestedInFileDrag ({ "relative.wav", folder.getChildFile ("take2.wav").getFullPathName() }));

    main.fileDragEnter ({ folder.getFullPathName() }, 10, 10);
    EXPECT_TRUE (main.filesOver);
    main.filesDropped ({ folder.getFullPathName(), folder.getChildFile ("take2.wav").getFullPathName(),
                         (media / "missing.wav").getFullPathName(), "relative.wav" },
                       10, 10);
    EXPECT_FALSE (main.filesOver);
    juce::StringArray names;
    for (const auto& c : main.clips)
        names.add (c.name);
    EXPECT_EQ (names.joinIntoString (","), "take1,take2,Take10");

    main.filesDropped ({ texts.getFullPathName() }, 0, 0);
    EXPECT_EQ (main.getLastStatusText(), "Nothing to import");
    EXPECT_EQ (main.clips.size(), 3u);
}

TEST (ClipDrop, SlicesFillTheDrumPadsAsOneUndoStep)
{
    LayoutTest::Window w;
    auto& main = *w.main;
    auto first = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 4800, 48000, 200));
    main.drumRack.assignAudio (0, *first, 48000, "Kick", {});
    juce::AudioBuffer<float> flat (2, 48000 * 2);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (flat.getWritePointer (ch), 0.5f, flat.getNumSamples());
    auto shared = std::make_shared<juce::AudioBuffer<float>> (std::move (flat));
    std::vector<int> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back (i * 4000);

    main.sliceClipToPads (shared, 48000, "drum loop.wav", starts, 90000);
    EXPECT_EQ (main.getLastStatusText(), "16 slices are on pads 1 to 16 (the first 16 of 20). Undo puts the old pads back.");
    EXPECT_EQ (main.drumRack.padName (0), "drum loop 1");
    EXPECT_EQ (main.drumRack.padName (15), "drum loop 16");

    // numpy reads every pad: 4000 samples, 48 in and 192 out of fade, level 0.5 between.
    const auto pads = main.drumRack.getFolder();
    const auto script = juce::String (R"(
import sys, numpy as np
from scipy.io import wavfile
out = []
for i in range(1, 17):
    rate, d = wavfile.read(sys.argv[1] + '/pad-%02d.wav' % i)
    d = d[:, 0] if d.ndim > 1 else d
    rise = int(np.argmax(d >= 0.4999))
    fall = len(d) - int(np.argmax(d[::-1] >= 0.4999)) - 1
    out.append('%d %d %d %d %.4f %.5f' % (rate, len(d), rise, len(d) - fall, d[0], d[-1]))
print(';'.join(out))
)");
    const auto file = w.data / "pads.py";
    file.replaceWithText (script);
    const auto lines = juce::StringArray::fromTokens (TestTools::run ({ "/usr/bin/python3", file.getFullPathName(),
                                                                        pads.getFullPathName() }).trim(), ";", "");
    ASSERT_EQ (lines.size(), 16);
    for (const auto& line : lines)
        EXPECT_EQ (line, "48000 4000 48 192 0.0000 0.00260") << "gain 1/192 of 0.5 on the last sample";

    // One undo brings the old pad back.
    EXPECT_TRUE (main.undo());
    EXPECT_EQ (main.drumRack.padName (0), "Kick");
    juce::AudioBuffer<float> padSound;
    double padRate = 0;
    juce::String padLabel;
    float regionStart = 0, padLength = 0, attack = 0, release = 0;
    EXPECT_FALSE (main.drumRack.copyPadSample (1, padSound, padRate, padLabel, regionStart, padLength, attack, release));

    // Bad input never reads outside the sound; most of it does nothing.
    main.setStatus ("idle");
    main.sliceClipToPads (nullptr, 48000, "x", starts, 10);
    main.sliceClipToPads (shared, std::numeric_limits<double>::quiet_NaN(), "x", starts, 10);
    main.sliceClipToPads (shared, 999, "x", starts, 10);
    main.sliceClipToPads (shared, 48000, "x", {}, 10);
    main.sliceClipToPads (std::make_shared<juce::AudioBuffer<float>>(), 48000, "x", starts, 10);
    EXPECT_EQ (main.getLastStatusText(), "idle");
    main.sliceClipToPads (shared, 48000, " .wav", { 500000, -9 }, 0);
    EXPECT_EQ (main.getLastStatusText(), "2 slices are on pads 1 to 2. Undo puts the old pads back.");
    EXPECT_EQ (main.drumRack.padName (0), "Slice 1");
}

// A row drag started by the pointer, as JUCE's own drag machinery sees it:
// the main component is put on the desktop and its window peer is fed the
// press and the moves. While the drag is on, the dragged row (and, when it
// was selected, every selected row) shows the dragged colour.
TEST (ClipDrop, PointerDragPaintsTheDraggedRows)
{
    struct Case { int pressed; std::vector<int> selected; std::vector<std::pair<int, juce::uint32>> rows; };
    const std::vector<Case> cases {
        { 2, { 0, 2 }, { { 0, ClipTable::rowDragged }, { 1, ClipTable::rowColour (1, false).getARGB() },
                          { 2, ClipTable::rowDragged }, { 3, ClipTable::rowColour (3, false).getARGB() } } },
        { 1, { 0, 2 }, { { 0, ClipTable::rowSelected }, { 1, ClipTable::rowDragged },
                          { 2, ClipTable::rowSelected }, { 3, ClipTable::rowColour (3, false).getARGB() } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pressed);
        Drops t;
        // The X server's own pointer is parked in a corner no window of the
        // test covers, so no real crossing or motion event (with the button
        // up) reaches the windows while the drag runs.
        juce::Desktop::setMousePosition ({ 0, 0 });
        t.main->setTopLeftPosition (300, 200);
        t.main->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        t.main->setVisible (true);
        LayoutTest::pump (50);
        auto* peer = t.main->getPeer();
        ASSERT_NE (peer, nullptr);

        auto time = juce::Time::getMillisecondCounter();
        const auto send = [&] (juce::Point<int> at, juce::ModifierKeys mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 20);
            LayoutTest::pump (10);
        };
        // A press on the name cell of the row, then moves of 4, 8 and 12 px.
        const auto start = t.overRow (c.pressed, 12);
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        send (start, left);
        // The selection as the drag starts (a press on an unselected row
        // selects it, so the second case picks its rows after the press).
        for (size_t i = 0; i < c.selected.size(); ++i)
            t.main->clipTable.selectRow (c.selected[i], true, i == 0);
        for (int dy : { 4, 8, 12 })
            send (start + juce::Point<int> (0, dy), left);
        ASSERT_TRUE (t.main->isDragAndDropActive());
        EXPECT_EQ (t.main->draggedClipId, t.main->clips[(size_t) c.pressed].id);

        const auto shot = UiTest::snapshot (*t.main);
        const int x = t.columnSpan (ClipTable::name).getStart() + 150;
        for (const auto& [row, colour] : c.rows)
            EXPECT_EQ (UiTest::hex (shot.getPixelAt (x, t.rowTop (row) + 29).getARGB()), UiTest::hex (colour)) << "row " << row;

        // The release ends the drag and the rows take their own colours again.
        send (start + juce::Point<int> (0, 12), {});
        LayoutTest::pump (250);
        EXPECT_FALSE (t.main->isDragAndDropActive());
        EXPECT_TRUE (t.main->draggedClipId.isEmpty());
        const auto after = UiTest::snapshot (*t.main);
        EXPECT_EQ (UiTest::hex (after.getPixelAt (x, t.rowTop (1) + 29).getARGB()),
                   UiTest::hex (ClipTable::rowColour (1, t.main->clipTable.isRowSelected (1)).getARGB()));
        t.main->removeFromDesktop();
    }
}
