// The clip table in the real main component: its picture (snapshot read
// back with ImageMagick), its column layout in "clipColumns" (jq), the
// automatic width and the selection's preview stop.

#include "ClipTableTestSupport.h"
#include "support/PreviewStart.h"

#include <gtest/gtest.h>

using ClipTableTest::clipNamed;
using ClipTableTest::Table;

namespace
{
    // A hidden column is left out of the list rather than given as 0, because the index counts
    // visible columns. The joined text therefore shows order, widths and visibility at once.
    juce::StringArray widths (juce::TableHeaderComponent& header)
    {
        juce::StringArray list;
        for (int i = 0; i < header.getNumColumns (true); ++i)
            list.add (juce::String (header.getColumnWidth (header.getColumnIdOfIndex (i, true))));
        return list;
    }

    // For each column of the area, whether ImageMagick sees a pixel brighter
    // than the background there (text drawn in it).
    std::vector<bool> litColumns (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The threshold leaves pixels black or white, and the scale to a height of 1 averages
        // every column of pixels. One white pixel in a strip 32 high still gives about 255 / 32 =
        // 8, so a thin stroke stays above zero. The "!" forces the exact width, which keeps one
        // output pixel for each column.
        const auto text = ClipTableTest::magick (image, area, { "-colorspace", "gray", "-threshold", "35%", "-scale",
                                                                juce::String (area.getWidth()) + "x1!", "-depth", "8", "txt:-" });
        std::vector<bool> lit ((size_t) area.getWidth());
        for (auto line : juce::StringArray::fromLines (text))
        {
            // ImageMagick's text format opens with a header line that starts with "#"; the pixel
            // lines follow it.
            if (line.startsWithChar ('#'))
                continue;
            // A pixel line looks like "12,0: (8,8,8) ...": the x stands before the first comma and
            // the grey after the first bracket. getIntValue stops at the first character that is
            // no digit.
            const int x = line.upToFirstOccurrenceOf (",", false, false).getIntValue();
            const auto grey = line.fromFirstOccurrenceOf ("(", false, false).getIntValue();
            if (x >= 0 && x < area.getWidth())
                lit[(size_t) x] = grey > 0;
        }
        return lit;
    }

    // Returns -1 when no column is lit at or after the start, which fails the lower bounds the
    // callers put on the result. A negative start counts as 0.
    int firstLit (const std::vector<bool>& lit, int from)
    {
        for (int x = juce::jmax (0, from); x < (int) lit.size(); ++x)
            if (lit[(size_t) x])
                return x;
        return -1;
    }

    // Pixels of the area whose red is high and green low, counted by ImageMagick.
    int redPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The expression turns a red pixel into 1 and any other into 0, so the mean times the area
        // is their number: 40 red pixels in a strip of 100 x 32 give 0.0125 * 3200 = 40. Rounding
        // removes what the printed mean lost in precision.
        return juce::roundToInt (ClipTableTest::magick (image, area, { "-fx", "(r>0.6 && g<0.25 && b<0.25) ? 1 : 0", "-format",
                                                                       "%[fx:mean*w*h]", "info:" }).trim().getDoubleValue());
    }
}

// Each row carries a drawing case of its own: row 0 a name with "ERROR", row 1 the flag letters,
// row 2 the selection, row 3 a plain row right below the selected one. All the checks read one
// snapshot, so the whole state has to be set before it is taken.
TEST (ClipTableWindow, RowsCellsAndFlagsAsDrawn)
{
    Table t;
    auto error = clipNamed ("a", "Take ERROR one");
    // The word stands in Quality as well, so the count of zero red pixels further down shows that
    // the colour belongs to the name cell and not to the word wherever it occurs.
    error.quality = "MP3 error 128k";
    auto flagged = clipNamed ("b", "Iris");
    // These three flags give the letters "N M D", the text measured below to find where the name
    // has to start.
    flagged.normalize = flagged.mono = true;
    flagged.dither = 2;
    auto third = clipNamed ("c", "Rain on the roof");
    third.kind = "short";
    third.bpm = 119.9;
    third.key = "F#m";
    third.bitDepth = 24;
    third.quality = "WAV 24-bit 48kHz";
    third.fileTags = { { "Description", "Field take\nback porch" }, { "Artist", "Nina" } };
    auto fourth = clipNamed ("d", "Loop 4");
    fourth.kind = "loop";
    fourth.bpm = 92.4;
    fourth.bitDepth = 32;
    fourth.bitFloat = true;
    t.setClips ({ error, flagged, third, fourth });
    t.main->selectClipRow (2);
    // Without the selection the colour expected for row 2 would be wrong for a reason that has
    // nothing to do with drawing, so the test ends here.
    ASSERT_TRUE (t.main->clipTable.isRowSelected (2));

    const auto shot = UiTest::snapshot (*t.main);
    // ORVEX_CLIP_TABLE_PNG names a file that gets the table's picture (the docs use it).
    if (const auto target = juce::SystemStats::getEnvironmentVariable ("ORVEX_CLIP_TABLE_PNG", {}); target.isNotEmpty())
    {
        // A juce::FileOutputStream opens an existing file at its end. Going back to 0 and
        // truncating replaces an older picture instead of adding to it.
        juce::FileOutputStream out ((juce::File (target)));
        out.setPosition (0);
        out.truncate();
        // The picture runs from the top of the table to 4 px below the top of row 4, which takes
        // in the four filled rows.
        juce::PNGImageFormat().writeImageToStream (shot.getClippedImage (t.tableArea().withHeight (t.rowTop (4) + 4 - t.tableArea().getY())), out);
    }
    // The work area scrolls and may cut the table off. A Quality column outside the visible part
    // would have no red pixels whatever the code drew, so the count of zero there means something
    // only after this check.
    const auto shown = t.tableArea().getIntersection (t.main->getLocalArea (&t.main->workViewport, t.main->workViewport.getLocalBounds()));
    const auto quality = t.columnSpan (ClipTable::quality);
    ASSERT_GE (shown.getRight(), quality.getEnd()) << "Quality is on screen";
    const int bare = t.columnSpan (ClipTable::number).getStart() + 38;   // right of the row number
    // Rows 0 to 2 are read at half of their 32 px. Row 3 is read 1 px below its top, where a
    // selected fill that ran past row 2 would show up.
    const auto px = UiTest::pixelsAt (shot, { { bare, t.rowTop (0) + 16 }, { bare, t.rowTop (1) + 16 },
                                              { bare, t.rowTop (2) + 16 }, { bare, t.rowTop (3) + 1 },
                                              { t.main->getWidth() / 2, 32 } });
    EXPECT_EQ (UiTest::hex (px[0]), "ff0c0c0c");
    EXPECT_EQ (UiTest::hex (px[1]), "ff000000");
    EXPECT_EQ (UiTest::hex (px[2]), "ff203a5a");
    EXPECT_EQ (UiTest::hex (px[3]), "ff000000");
    EXPECT_EQ (UiTest::hex (px[4]), "ff22282a");   // the menu row's last line

    // "ERROR" is red in the name, not in Quality.
    const auto name = t.columnSpan (ClipTable::name);
    // A lower bound is enough for the name, since the exact number of red pixels depends on how
    // the letters are smoothed.
    EXPECT_GT (redPixels (shot, { name.getStart(), t.rowTop (0), name.getLength(), 32 }), 10);
    EXPECT_EQ (redPixels (shot, { quality.getStart(), t.rowTop (0), quality.getLength(), 32 }), 0);

    // The bold letters, then the name at the letters' width rounded up + 12.
    const int bold = (int) std::ceil (MainHelpers::flagsFont().getStringWidthFloat ("N M D"));
    // The same letters measured in the table's regular font. Unless bold is more than 2 px wider,
    // the two bounds on the end of the flags could not tell the fonts apart, hence the assertion.
    const int regular = (int) std::ceil (ClipTable::cellFont().getStringWidthFloat ("N M D"));
    ASSERT_GT (bold, regular + 2);
    // The strip begins at the left edge of the name cell, so positions in the list count from that
    // edge. The letters start at an inset of 6, with up to 2 px more for the blank side of the
    // first glyph.
    const auto lit = litColumns (shot, { name.getStart(), t.rowTop (1), name.getLength(), 32 });
    const int flagsStart = firstLit (lit, 0);
    EXPECT_GE (flagsStart, 6);
    EXPECT_LE (flagsStart, 8);
    // Starts looking 2 px past the end of the bold letters so that they are not taken for the
    // name. With letters 40 px wide the search begins at 48 and the name has to start between 52
    // and 54.
    const int nameStart = firstLit (lit, 6 + bold + 2);
    EXPECT_GE (nameStart, bold + 12);                // "Iris" starts with a stem
    EXPECT_LE (nameStart, bold + 14);
    int flagsEnd = nameStart - 1;
    // Walks left from the name over the gap to the last lit column of the flags. The test for > 0
    // comes first and keeps the index valid when no name was found and the walk starts at -2.
    while (flagsEnd > 0 && ! lit[(size_t) flagsEnd])
        --flagsEnd;
    // With 36 px for regular and 40 px for bold letters, the end has to lie from 43 to 47.
    EXPECT_GT (flagsEnd, 6 + regular);               // wider than regular letters
    EXPECT_LE (flagsEnd, 6 + bold + 1);
}

// The selected row stands out from both row fills by a contrast ratio of at
// least 1.5:1, and its text keeps 4.5:1 against it (WCAG relative luminance
// of the colours ImageMagick reads from the picture).
TEST (ClipTableWindow, SelectedRowStandsOutAndItsTextStaysReadable)
{
    Table t;
    t.setClips ({ "a", "b", "c", "d" });
    t.main->selectClipRow (1);
    const auto shot = UiTest::snapshot (*t.main);

    // Takes 0xAARRGGBB and ignores the alpha. Black gives 0 and white 1; the channels have to be
    // made linear before they are weighted, because the stored values are gamma encoded.
    const auto luminance = [] (juce::uint32 argb)
    {
        const auto channel = [] (int v)
        {
            const double c = v / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel ((int) (argb >> 16) & 255) + 0.7152 * channel ((int) (argb >> 8) & 255)
               + 0.0722 * channel ((int) argb & 255);
    };
    const auto contrast = [&] (juce::uint32 a, juce::uint32 b)
    {
        const double la = luminance (a), lb = luminance (b);
        // The larger luminance goes on top, so the order of the arguments does not matter. Adding
        // 0.05 keeps black from dividing by zero: equal colours give 1, white on black 21. For the
        // fills the test above expects, ff203a5a on ff0c0c0c is about 0.0907 / 0.0537 = 1.69.
        return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
    };

    const int bare = t.columnSpan (ClipTable::number).getStart() + 38;
    const auto fills = UiTest::pixelsAt (shot, { { bare, t.rowTop (0) + 16 }, { bare, t.rowTop (1) + 16 },
                                                 { bare, t.rowTop (2) + 16 } });
    EXPECT_GE (contrast (fills[1], fills[0]), 1.5) << UiTest::hex (fills[1]) << " on " << UiTest::hex (fills[0]);
    EXPECT_GE (contrast (fills[1], fills[2]), 1.5) << UiTest::hex (fills[1]) << " on " << UiTest::hex (fills[2]);

    // The brightest pixel of the selected row's name: its text colour.
    const auto name = t.columnSpan (ClipTable::name);
    // Smoothed edges are mixtures of the text colour and the darker fill, so the highest value of
    // a channel comes from fully covered pixels. The three maxima together give the text colour as
    // long as the strip holds light text in one colour.
    const auto text = ClipTableTest::magick (shot, { name.getStart(), t.rowTop (1), name.getLength(), 32 },
                                             { "-format", "%[fx:round(255*maxima.r)],%[fx:round(255*maxima.g)],"
                                                          "%[fx:round(255*maxima.b)]", "info:" });
    const auto parts = juce::StringArray::fromTokens (text.trim(), ",", "");
    // If the command gave no usable output, missing parts would read as 0 and the contrast would
    // be worked out for a colour that is not in the picture.
    ASSERT_EQ (parts.size(), 3) << text;
    // Packs the parts into the opaque ARGB form the fills have, so "255,255,255" becomes
    // 0xffffffff.
    const auto ink = 0xff000000u | ((juce::uint32) parts[0].getIntValue() << 16) | ((juce::uint32) parts[1].getIntValue() << 8)
                     | (juce::uint32) parts[2].getIntValue();
    EXPECT_GE (contrast (ink, fills[1]), 4.5) << UiTest::hex (ink) << " on " << UiTest::hex (fills[1]);
}

TEST (ClipTableWindow, AutoWidthAndTextsOutsideTheList)
{
    Table t;
    // With no clips in the table there is no cell text to measure, and the width comes from the
    // title plus 16 px.
    const int title = (int) std::ceil (ClipTable::titleFont().getStringWidthFloat ("Description")) + 16;
    EXPECT_EQ (t.main->getColumnAutoSizeWidth (ClipTable::description), title);

    auto flagged = clipNamed ("a", "Long enough name");
    flagged.spread = true;
    auto wordy = clipNamed ("b", "b");
    // Two thousand characters are far wider than any column should get, so the 600 expected below
    // is the upper limit of the automatic width.
    wordy.fileTags = { { "Description", juce::String::repeatedString ("word ", 400) } };
    t.setClips ({ flagged, wordy });
    EXPECT_EQ (t.main->getColumnAutoSizeWidth (ClipTable::description), 600);
    // The flagged clip has the longest name, and its flags take room in front of it. The width
    // therefore adds up the text rounded up, 16 px and the flags.
    EXPECT_EQ (t.main->getColumnAutoSizeWidth (ClipTable::name),
               (int) std::ceil (ClipTable::cellFont().getStringWidthFloat ("Long enough name")) + 16
                   + MainHelpers::clipFlagsWidth (flagged));

    // Two clips make rows 0 and 1 valid. One below, the first past the end and one far out have to
    // give empty texts instead of an access outside the list.
    for (int row : { -1, 2, 1000 })
    {
        EXPECT_EQ (t.main->clipCellText (row, ClipTable::name), "") << row;
        EXPECT_EQ (t.main->getCellTooltip (row, ClipTable::name), "") << row;
    }
    EXPECT_EQ (t.main->clipCellText (1, ClipTable::number), "2");
    EXPECT_EQ (t.main->getCellTooltip (1, ClipTable::bpm), "Double-click to edit. The value is kept in Metadata.");
}

TEST (ClipTableWindow, ColumnChangesAreStoredOnceWithKeyColumnsFirst)
{
    Table t ({}, 900, 700);
    auto& h = t.header();
    // Runs one change and lets the message loop work for 150 ms, so that a store made later is
    // counted too. Exactly one more write rules out both a lost and a doubled store, and the
    // stored text has to equal the header's own layout.
    const auto step = [&t] (const char* what, const std::function<void()>& change)
    {
        const int before = t.main->clipColumnWrites;
        change();
        LayoutTest::pump (150);
        EXPECT_EQ (t.main->clipColumnWrites, before + 1) << what;
        EXPECT_EQ (t.jq (".clipColumns"), t.header().toString()) << what;
    };

    step ("Quality moved after Type", [&] { h.moveColumn (ClipTable::quality, 3); });
    EXPECT_EQ (h.getColumnIdOfIndex (2, true), ClipTable::type);
    EXPECT_EQ (h.getColumnIdOfIndex (3, true), ClipTable::quality);
    // Index 0 would put Quality in front of the row number. The table moves # and Name back to the
    // front, which leaves Quality at index 2, and that correction must not cause a second write.
    step ("Quality dragged before #", [&] { h.moveColumn (ClipTable::quality, 0); });
    EXPECT_EQ (h.getColumnIdOfIndex (0, true), ClipTable::number);
    EXPECT_EQ (h.getColumnIdOfIndex (1, true), ClipTable::name);
    EXPECT_EQ (h.getColumnIdOfIndex (2, true), ClipTable::quality);
    step ("BPM hidden", [&] { h.setColumnVisible (ClipTable::bpm, false); });
    EXPECT_FALSE (h.isColumnVisible (ClipTable::bpm));
    step ("Name resized", [&] { h.setColumnWidth (ClipTable::name, 260); });
    EXPECT_EQ (h.getColumnWidth (ClipTable::name), 260);

    // An unchanged layout writes nothing.
    const auto hash = t.hash();
    // Name already has this width. The pump gives a late write time to reach the file before the
    // hashes are compared.
    h.setColumnWidth (ClipTable::name, 260);
    LayoutTest::pump (100);
    EXPECT_EQ (t.hash(), hash);

    // "Reset columns" from the header's menu.
    juce::PopupMenu menu;
    h.addMenuItems (menu, 0);
    juce::PopupMenu::MenuItemIterator items (menu);
    juce::StringArray texts;
    while (items.next())
        texts.add (items.getItem().text);
    // # and Name are missing from the menu, so it offers no way to hide them, while the hidden BPM
    // is still listed. The double bar comes from the separator, whose text is empty.
    EXPECT_EQ (texts.joinIntoString ("|"), "Quality|Type|Length|BPM|Key|Rate|Bit|Metadata|Description||Reset columns");
    h.reactToMenuItem (ClipTable::resetColumnsItem, 0);
    LayoutTest::pump (150);
    // Eleven widths show that BPM is visible again, and 190 shows that Name has lost its 260.
    EXPECT_EQ (widths (h).joinIntoString ("/"), "44/190/132/72/68/58/54/68/52/86/200");
    EXPECT_EQ (t.main->getLastStatusText(), "The clip list columns are back to the usual order and widths.");
    EXPECT_EQ (t.jq (".clipColumns"), h.toString());
}

TEST (ClipTableWindow, StoredLayoutIsRepairedOrIgnored)
{
    struct Case { const char* what; const char* stored; const char* order; };
    const Case cases[] = {
        { "not a layout", "{\"columns\": 3}", "7 1 11 2 3 6 5 4 8 9 10" },
        { "key columns hidden and moved, widths out of range",
          "<TABLELAYOUT sortedCol=\"0\" sortForwards=\"1\"><COLUMN id=\"11\" visible=\"1\" width=\"-40\"/>"
          "<COLUMN id=\"1\" visible=\"0\" width=\"100\"/><COLUMN id=\"2\" visible=\"1\" width=\"99999\"/>"
          "<COLUMN id=\"7\" visible=\"0\" width=\"44\"/></TABLELAYOUT>",
          "7 1 11 2 3 6 5 4 8 9 10" },
    };
    for (const auto& c : cases)
    {
        // The damaged text is in the session the table starts with, so this covers reading at
        // start-up. The second layout names four of the eleven columns, yet all eleven have to
        // appear.
        Table t (LayoutTest::sessionOf ({ { "clipColumns", c.stored } }), 900, 700);
        auto& h = t.header();
        juce::StringArray order;
        for (int i = 0; i < h.getNumColumns (true); ++i)
            order.add (juce::String (h.getColumnIdOfIndex (i, true)));
        EXPECT_EQ (order.joinIntoString (" "), c.order) << c.what;
        for (const auto& column : ClipTable::columns)
        {
            // Widths such as -40 and 99999 have to end up within the limits of their own column.
            EXPECT_GE (h.getColumnWidth (column.id), column.minimum) << c.what << " " << column.id;
            EXPECT_LE (h.getColumnWidth (column.id), column.maximum) << c.what << " " << column.id;
        }
    }
}

TEST (ClipTableWindow, AnotherRowStopsARunningPreview)
{
    Table t;
    t.setClips ({ "a", "b", "c" });
    // The source plays straight from the clip's buffer, with no copy and no loop.
    juce::MemoryAudioSource source (*t.main->clips[0].audio, false, false);
    const auto startPreview = [&]
    {
        t.main->playClip (0, true, 0.0);
        waitForPreview (*t.main);
        t.main->playingRow = 0;
        // When playClip has not set the transport going, the test feeds it the clip itself, so
        // that there is a running preview to stop.
        if (! t.main->previewTransport.isPlaying())
        {
            t.main->previewTransport.setSource (&source, 0, nullptr, 8000.0);
            t.main->previewTransport.start();
        }
    };

    // The program selecting a row (a new take at the top) lets it play.
    startPreview();
    // A marker: a stop writes "Stopped" over it, so a text still in place means that the preview
    // was left alone.
    t.main->setStatus ("Playing");
    {
        // While the guard is true the selection counts as the program's own. The inner braces end
        // it before the selections that stand for the user. The selected clip still changes to
        // "c"; only the stop is held back.
        const juce::ScopedValueSetter<bool> guard (t.main->selectionGuard, true);
        t.main->clipTable.selectRow (2);
    }
    EXPECT_EQ (t.main->getLastStatusText(), "Playing");
    EXPECT_EQ (t.main->selectedClipId, "c");

    // Selecting the playing row itself keeps it too; another row stops it.
    t.main->clipTable.selectRow (0);
    EXPECT_EQ (t.main->getLastStatusText(), "Playing");
    t.main->clipTable.selectRow (1);
    EXPECT_EQ (t.main->getLastStatusText(), "Stopped");
    EXPECT_EQ (t.main->selectedClipId, "b");
    EXPECT_EQ (t.main->selectedClipIds().joinIntoString (","), "b");
    t.main->previewTransport.stop();
    // The source is declared after the table and destroyed before it, so the transport has to let
    // go of it here or it would keep a dangling pointer.
    t.main->previewTransport.setSource (nullptr);
}

// In a list longer than the table, a row the user comes to work on (a
// sound just imported, a copy just made, a row reached with the keys) is
// scrolled into view: in the table's own list and in the work area.
TEST (ClipTableWindow, TheRowWorkedOnIsScrolledIntoView)
{
    Table t;
    std::vector<Clip> list;
    for (int i = 0; i < 40; ++i)
        list.push_back (clipNamed ("k" + juce::String (i)));
    t.setClips (std::move (list));
    TempFolder media;
    const auto wav = media / "Late arrival.wav";
    // 0.2 s at 8000 Hz makes a file of 1600 samples. The assertion ends the test if sox did not
    // write it, since the import step would have nothing to add.
    TestTools::run ({ "sox", "-n", "-r", "8000", wav.getFullPathName(), "synth", "0.2", "sine", "300" });
    ASSERT_TRUE (wav.existsAsFile());

    // The row's whole height lies where the table's list and the work area
    // both show it.
    const auto shown = [&t] (int row)
    {
        auto* list = t.main->clipTable.getViewport();
        const auto seen = t.main->getLocalArea (list, list->getLocalBounds())
                              .getIntersection (t.main->getLocalArea (&t.main->workViewport, t.main->workViewport.getLocalBounds()));
        // The row takes its left edge and width from the visible area, so contains() depends on
        // the vertical position alone.
        const juce::Rectangle<int> rowArea (seen.getX(), t.rowTop (row), seen.getWidth(), ClipTable::rowHeight);
        return seen.contains (rowArea);
    };
    // The steps share one table and run in this order, so the list is already longer when the
    // later ones begin.
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "import", [&] { t.main->importFiles ({ wav }); } },
        { "duplicate", [&] { t.main->duplicateClips ({ "k39" }); } },
        { "End key", [&] { t.main->clipTable.keyPressed (juce::KeyPress (juce::KeyPress::endKey)); } },
        { "Page Down key", [&] { t.main->clipTable.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)); } },
    };
    for (const auto& [what, step] : steps)
    {
        // Going back to row 0 with both scroll positions at the top makes each step do its own
        // scrolling; otherwise a row left in view by the step before could pass.
        t.main->selectClipRow (0);
        t.main->clipTable.scrollToEnsureRowIsOnscreen (0);
        t.main->workViewport.setViewPosition (0, 0);
        const auto before = t.main->clips.size();
        step();
        const int row = t.main->clipTable.getLastRowSelected();
        // Row 0 is in view from the start and would pass without any scrolling.
        ASSERT_GT (row, 0) << what;
        EXPECT_EQ (t.main->selectedClipRow(), row) << what;
        EXPECT_TRUE (shown (row)) << what << ": row " << row << " of " << t.main->clips.size() << " (" << before << " before)";
    }
}
