// The Metadata window: its rows, what closing it takes into the clip, the
// status texts, "Update" while it is open and its stored size.

#include "app/MainComponent.h"
#include "export/MetadataPanel.h"
#include "clips/ClipTableParts.h"
#include "clips/MetadataLines.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/WriteWatch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    void pumpMessages (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    juce::String namesOf (const MetadataPanel& panel)
    {
        juce::StringArray names;
        for (const auto& row : panel.rows)
            names.add (row->nameField.getText() + "=" + row->valueField.getText());
        return names.joinIntoString ("|");
    }

    juce::String linesOf (const FileTagList& lines)
    {
        juce::StringArray out;
        for (const auto& l : lines)
            out.add (l.label + "=" + l.value);
        return out.joinIntoString ("|");
    }

    struct MetadataWindowTest : ::testing::Test
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main = std::make_unique<MainComponent>();

        void SetUp() override
        {
            Clip c;
            c.id = "a";
            c.name = "Clip A";
            c.kind = "Loop";
            c.key = "Am";
            c.fileTags = { { "Artist", "Ann" } };
            main->clips.push_back (c);
            main->clipTable.updateContent();
        }

        void TearDown() override
        {
            main.reset();
            pumpMessages();
        }

        Clip& clip() { return main->clips[(size_t) main->clipIndexById ("a")]; }

        MetadataPanel& open (bool editable)
        {
            main->showMetadata ("a", editable);
            auto* window = dynamic_cast<MetadataWindow*> (main->metadataWindow.get());
            EXPECT_NE (window, nullptr);
            return window->getPanel();
        }

        // Three seconds of 16-bit sound at 48 kHz, as an import leaves them.
        void giveSound()
        {
            auto& c = clip();
            c.sampleRate = 48000;
            c.bitDepth = 16;
            c.channels = 1;
            c.audio = std::make_shared<juce::AudioBuffer<float>> (1, 48000 * 3);
            c.audio->clear();
            c.cropStart = 0;
            c.cropEnd = 48000 * 3;
            c.seconds = 3.0;
            c.quality = "WAV 16-bit 48kHz";
            c.audioDirty = true;
            c.analysisDetailed = true;   // read already: a start reads nothing again
            c.kindEdited = true;         // "Loop" was typed: a start keeps it
            MainHelpers::writeClipInfoLines (c);
            main->clipTable.updateContent();
            ASSERT_TRUE (main->saveClipList());
        }

        // The clip as the table shows it: every column's text, then its lines.
        juce::String shown()
        {
            const int row = main->clipIndexById ("a");
            if (row < 0)
                return "(no clip)";
            juce::StringArray cells;
            for (const auto& column : ClipTable::columns)
                cells.add (ClipTable::cellText (main->clips[(size_t) row], row, column.id));
            return cells.joinIntoString ("|") + "\n" + linesOf (main->clips[(size_t) row].fileTags);
        }

        // The program closed and started again on the same data.
        void restart()
        {
            main.reset();
            pumpMessages();
            main = std::make_unique<MainComponent>();
        }

        // Types into the row of that name and closes the window, as Escape does.
        void typeAndClose (const juce::String& name, const juce::String& value)
        {
            auto& panel = open (true);
            rowNamed (panel, name).valueField.setText (value, juce::sendNotification);
            main->commitMetadata (true);
        }

        MetadataPanel::Row& rowNamed (MetadataPanel& panel, const juce::String& name)
        {
            for (auto& row : panel.rows)
                if (row->nameField.getText() == name)
                    return *row;
            ADD_FAILURE() << name;
            return *panel.rows.front();
        }
    };
}

TEST_F (MetadataWindowTest, EditAddsAnEmptyDescriptionAfterTheTypedRowsAndAnUntouchedCloseSavesNothing)
{
    auto& panel = open (true);
    EXPECT_EQ (namesOf (panel), "Artist=Ann|Type=Loop|Key=Am|Description=");
    EXPECT_TRUE (panel.addMark.isVisible());
    EXPECT_EQ (panel.hint.getText(), "Edits here are kept, including Type, BPM, Key, Rate, and Bit.");
    const auto before = clip().fileTags;
    main->setStatus ("-");
    WriteWatch watch (data.folder);
    main->commitMetadata (true);
    EXPECT_EQ (watch.count ("clip-list.json"), 0);
    EXPECT_EQ (main->metadataWindow, nullptr);
    EXPECT_EQ (main->getLastStatusText(), "-");
    EXPECT_EQ (clip().fileTags, before);
}

TEST_F (MetadataWindowTest, HalfRowsAreToldOnlyWhenNothingElseChanged)
{
    const int stepsBefore = main->editHistory.undoCount();
    {
        auto& panel = open (true);
        panel.addRow ("Mood", "", false);
        main->commitMetadata (true);
        EXPECT_EQ (main->getLastStatusText(), "A metadata line needs both a name and a value.");
        EXPECT_EQ (main->editHistory.undoCount(), stepsBefore);
    }
    {
        auto& panel = open (true);
        panel.addRow ("Mood", "", false);
        rowNamed (panel, "Description").valueField.setText ("Warm\r\nand soft", juce::sendNotification);
        main->commitMetadata (true);
        EXPECT_EQ (main->getLastStatusText(), "Saved metadata for Clip A");
        EXPECT_EQ (linesOf (clip().fileTags), "Artist=Ann|Type=Loop|Key=Am|Description=Warm and soft");
        EXPECT_EQ (main->editHistory.undoCount(), stepsBefore + 1);   // one step for the whole commit
    }
    {
        auto& panel = open (true);
        while (! panel.rows.empty())
            panel.removeRow (panel.rows.back().get());
        main->commitMetadata (true);
        EXPECT_EQ (main->getLastStatusText(), "Cleared metadata for Clip A");
        EXPECT_EQ (linesOf (clip().fileTags), "Type=Loop|Key=Am");   // the typed lines come back
    }
    main->undo();
    EXPECT_EQ (linesOf (clip().fileTags), "Artist=Ann|Type=Loop|Key=Am|Description=Warm and soft");
}

TEST_F (MetadataWindowTest, UpdateWhileEditingKeepsTheTypedLines)
{
    auto& panel = open (true);
    rowNamed (panel, "Description").valueField.setText ("kept", juce::sendNotification);
    clip().pageTitle = "The page";
    main->updateMetadata ({ "a" });
    EXPECT_EQ (main->getLastStatusText(), "Updated metadata for Clip A.");
    EXPECT_TRUE (linesOf (clip().fileTags).contains ("Description=kept"));
    EXPECT_TRUE (linesOf (clip().fileTags).contains ("Page=The page"));
    auto* reopened = dynamic_cast<MetadataWindow*> (main->metadataWindow.get());
    ASSERT_NE (reopened, nullptr);
    EXPECT_TRUE (reopened->getPanel().editable);
    EXPECT_EQ (rowNamed (reopened->getPanel(), "Description").valueField.getText(), "kept");

    // Escape in a field commits and closes like the close button.
    reopened->getPanel().rows.front()->nameField.onEscapeKey();
    pumpMessages();
    EXPECT_EQ (main->metadataWindow, nullptr);
}

// Rate and Length typed in the window: the status says what each did (a
// length longer than the sound says so and what it is now), the clip list's
// Quality column names the rate the sound is at now, and the stored list
// holds it (the session WAV read back by sox).
TEST_F (MetadataWindowTest, RateAndLengthSayWhatTheyDidAndQualityFollows)
{
    giveSound();

    struct Case { const char* rate; const char* length; const char* status; const char* quality; };
    const Case cases[] {
        { "96kHz", "5.00 s", "Changed Clip A: Rate 96kHz (the sound resampled). Length 5.00 s is longer than the sound: it is 3.00 s.",
          "WAV 16-bit 96kHz" },
        { "96kHz", "2 s", "Changed Clip A: Length 2.00 s.", "WAV 16-bit 96kHz" },
        { "fast", "2.00 s", "Nothing changed for Clip A. Rate \"fast\" was not taken: a rate is 8 to 192 kHz.", "WAV 16-bit 96kHz" },
        { "44.1k", "0.01 s", "Changed Clip A: Rate 44.1kHz (the sound resampled). Length \"0.01 s\" was not taken: a length is 0.02 to 3600 s.",
          "WAV 16-bit 44.1kHz" },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.rate) + " " + k.length);
        auto& panel = open (true);
        rowNamed (panel, "Rate").valueField.setText (k.rate, juce::sendNotification);
        rowNamed (panel, "Length").valueField.setText (k.length, juce::sendNotification);
        main->commitMetadata (true);
        EXPECT_EQ (main->getLastStatusText(), k.status);
        const int row = main->clipIndexById ("a");
        EXPECT_EQ (ClipTable::cellText (main->clips[(size_t) row], row, ClipTable::quality), k.quality);
    }
    ASSERT_TRUE (main->saveClipList());
    EXPECT_EQ (TestTools::run ({ "soxi", "-r", clip().sessionFile.getFullPathName() }).trim(), "44100");
}

// An edit in the window taken back with the undo key leaves nothing of it:
// not in any column of the table (Quality names the rate again, Bit the
// depth), not in the lines, the sound (sox reads the session WAV) or the
// stored list that a restart reads.
TEST_F (MetadataWindowTest, TheUndoKeyTakesBackTheWholeEdit)
{
    giveSound();
    const auto before = shown();
    const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
    struct Case { const char* row; const char* typed; };
    for (const auto& k : { Case { "Rate", "96kHz" }, Case { "Bit", "24" }, Case { "Length", "2 s" } })
    {
        SCOPED_TRACE (k.row);
        typeAndClose (k.row, k.typed);
        ASSERT_NE (shown(), before);
        ASSERT_TRUE (main->keyPressed (undoKey));
        EXPECT_EQ (shown(), before);
    }
    EXPECT_EQ (TestTools::run ({ "soxi", "-r", clip().sessionFile.getFullPathName() }).trim(), "48000");
    restart();
    EXPECT_EQ (shown(), before);
}

// Text a reading refuses is told and left out: the table and the lines show
// the clip as it is, no step is made, and a restart finds it as it was.
TEST_F (MetadataWindowTest, RefusedTextIsNotShownAsTheClipsValue)
{
    giveSound();
    const auto before = shown();
    const int steps = main->editHistory.undoCount();
    struct Case { const char* row; const char* typed; const char* status; };
    const Case cases[] {
        { "Length", "abc", "Nothing changed for Clip A. Length \"abc\" was not taken: a length is 0.02 to 3600 s." },
        { "Rate", "7kHz", "Nothing changed for Clip A. Rate \"7kHz\" was not taken: a rate is 8 to 192 kHz." },
        { "Bit", "8", "Nothing changed for Clip A. Bit \"8\" was not taken: a depth is 16, 24 or 32 bit." },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.row);
        typeAndClose (k.row, k.typed);
        EXPECT_EQ (main->getLastStatusText(), k.status);
        EXPECT_EQ (shown(), before);
        EXPECT_EQ (main->editHistory.undoCount(), steps);
    }
    restart();
    EXPECT_EQ (shown(), before);
}

TEST_F (MetadataWindowTest, TheSizeIsStoredClampedAndBadSettingsFallBack)
{
    // The display may hold the window smaller than the stored maximum.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    struct Case { juce::var width, height; int w, h; } cases[] {
        { 5000, 100, juce::jmin (2400, screen.getWidth()), 300 },
        { 100, 600, 440, 600 },
        { "abc", "wide", -1, -1 },   // the window's own size
    };
    for (const auto& c : cases)
    {
        auto session = SettingsStore::loadSession();
        session.getDynamicObject()->setProperty ("metadataWidth", c.width);
        session.getDynamicObject()->setProperty ("metadataHeight", c.height);
        ASSERT_TRUE (SettingsStore::saveSession (session));
        open (false);
        const int w = main->metadataWindow->getWidth(), h = main->metadataWindow->getHeight();
        if (c.w > 0)
        {
            EXPECT_LE (std::abs (w - c.w), 32) << w;
            EXPECT_EQ (h, c.h);
        }
        else
        {
            EXPECT_GE (w, 520);
            EXPECT_GE (h, 420);
        }
        main->commitMetadata (true);
        EXPECT_EQ (jqRaw (data / "session.json", "[.metadataWidth, .metadataHeight] | map(tostring) | join(\"x\")"),
                   juce::String (w) + "x" + juce::String (h));
    }
}

TEST (MetadataPanelRows, ReadOnlyLinesAreCleanedAndRowsStopAtForty)
{
    MetadataPanel view ("id", "Name", { { "Empty", " " }, { " ", "x" } }, false);
    EXPECT_TRUE (view.viewLines.empty());
    EXPECT_EQ (view.hint.getText(), "No metadata on this sample.");
    EXPECT_FALSE (view.addMark.isVisible());

    MetadataPanel shown ("id", "Name", { { "Note", "one\r\ntwo" }, { juce::String::repeatedString ("n", 60), "v" } }, false);
    ASSERT_EQ (shown.viewLines.size(), 2u);
    EXPECT_EQ (shown.viewLines[0]->value, "one  two");
    EXPECT_EQ (shown.viewLines[1]->label.length(), 48);
    EXPECT_EQ (shown.hint.getText(), "Reading only.");

    MetadataPanel edit ("id", "Name", {}, true);
    ASSERT_EQ (edit.rows.size(), 1u);   // one empty row to type into
    edit.rows[0]->nameField.setText ("Big\nname");
    edit.rows[0]->valueField.setText (juce::String::repeatedString ("word ", 1000));
    const auto lines = edit.collectLines();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0].label, "Big name");
    EXPECT_EQ (lines[0].value.length(), 2000);
    edit.layoutRows (false);
    EXPECT_GT (edit.rows[0]->getHeight(), 300);   // the row grows with its wrapped value

    for (int i = 0; i < 45; ++i)
        edit.addRow ("n" + juce::String (i), "v", false);
    EXPECT_EQ (edit.rows.size(), 40u);
    EXPECT_FALSE (edit.addMark.isEnabled());
    EXPECT_EQ (edit.collectLines().size(), 40u);
    edit.rows.back()->removeMark.triggerClick();
    pumpMessages (60);
    EXPECT_EQ (edit.rows.size(), 39u);
    EXPECT_TRUE (edit.addMark.isEnabled());
}

// Row heights come from a quick measure that must agree with a full text
// layout on every text and width.
TEST (MetadataPanelRows, TextHeightAgreesWithAFullLayout)
{
    const auto layoutHeight = [] (const juce::String& text, int width)
    {
        juce::AttributedString s;
        s.append (text.isEmpty() ? juce::String (" ") : text, juce::Font (13.5f));
        juce::TextLayout layout;
        layout.createLayout (s, (float) width);
        return (int) std::ceil (layout.getHeight());
    };
    juce::Random random (7);
    juce::StringArray texts { "", " ", "x", "two words", "   leading and trailing   ", "tab\tseparated\twords",
                              "line\nbreak", "crlf\r\n\r\nbreaks\n", "\n", juce::String::repeatedString ("word ", 400),
                              juce::String::repeatedString ("m", 900), juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xd0\xb4\xd0\xb0 ok") };
    static const char letters[] = " \tabcdefghijklmnopqrstuvwxyzWMil.,;-\n";
    for (int n = 0; n < 20; ++n)
    {
        juce::String t;
        for (int i = 0, length = random.nextInt (600); i < length; ++i)
            t << juce::String::charToString ((juce::juce_wchar) letters[random.nextInt ((int) sizeof (letters) - 1)]);
        texts.add (t);
    }
    for (const auto& text : texts)
        for (int width : { 1, 20, 57, 128, 300, 444, 1880 })
            EXPECT_EQ (MetadataPanel::textHeight (text, width), layoutHeight (text, width))
                << width << " [" << text.substring (0, 40) << "]";
}

// A row is as high as its wrapped value, so the value shows from its first
// line without a scroll bar (a value first laid out at no width once kept
// a needless one, which wrapped it narrower and hid its first line).
TEST (MetadataPanelRows, EachRowFitsItsWrappedValue)
{
    std::vector<FileTag> lines;
    juce::Random random (3);
    for (int i = 0; i < 40; ++i)
    {
        juce::String value;
        const int length = i % 4 == 0 ? 1500 : 20 + random.nextInt (300);
        while (value.length() < length)
            value << (random.nextBool() ? "word " : "longerword, ");
        lines.push_back ({ "Line " + juce::String (i), value.substring (0, length) });
    }
    for (int width : { 520, 900 })
    {
        MetadataPanel panel ("id", "Name", lines, true);
        panel.setSize (width, 600);
        ASSERT_EQ (panel.rows.size(), 40u);
        for (const auto& row : panel.rows)
        {
            EXPECT_EQ (row->valueField.getText(), row->valueText());
            EXPECT_LE (row->valueField.getTextHeight(), row->valueField.getHeight())
                << width << " " << row->nameField.getText() << " " << row->valueText().length();
        }
    }
}
