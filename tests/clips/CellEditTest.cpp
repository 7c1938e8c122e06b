/*
 * Drives inline editing of the clip table through MainComponent and checks what a typed text does
 * to the clip, the status line, the undo history and the files on disk. The fixture opens a cell's
 * editor, sets its text and commits it, running the message loop after each stage so that queued
 * work is done before the result is read. Columns are given by table column id, not by position on
 * screen. Other tests cover a rename on disk that meets a taken name, edits that overlap or
 * outlive the component, a clip list that cannot be stored, and the description an exported file
 * carries.
 */
#include "base/FileReplace.h"
#include "app/MainComponent.h"
#include "support/AudioTestTools.h"
#include "support/CapturingLogger.h"
#include "support/TempFolder.h"
#include "support/TestClips.h"
#include "support/UiTestSupport.h"
#include "ui/NameEditor.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace TestTools;

namespace
{
    // The point is the same for every cell, because the row and column go to cellDoubleClicked as
    // separate arguments.
    juce::MouseEvent doubleClickOn (juce::Component& c) { return UiTest::mouseAt (c, { 5, 5 }, { 5, 5 }, 2); }

    // Runs the message loop for the given milliseconds, so callbacks queued by an edit get their
    // turn inside the test.
    void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // The defaults give 240000 / 48000 = 5 seconds of audio. The rate is a double, so short clips
    // keep their fraction: 4410 samples at 44100 Hz give 0.1 s.
    Clip clipWithAudio (const juce::String& id, double rate = 48000, int samples = 240000)
    {
        auto c = toneClip (id, samples, rate, 330.0);
        c.kind = "medium";
        c.bpm = 120;
        c.seconds = samples / rate;
        return c;
    }

    // Member order matters here: the data folder is made before the component and destroyed after
    // it, and main refers to what owner holds, so it must not be used once owner is reset.
    struct CellEdits : ::testing::Test
    {
        ::TempFolder data { true };
        std::unique_ptr<MainComponent> owner = std::make_unique<MainComponent>();
        MainComponent& main = *owner;

        void SetUp() override
        {
            main.setSize (1400, 900);
            auto& header = main.clipTable.getHeader();
            // Columns are added only when the header shows none. The ids stand in display order,
            // so id 7 comes first, and the tests pass these ids to edit(). Two columns of 190 and
            // nine of 70 take 1010 pixels, which fits the table width of 1200 set below.
            if (header.getNumColumns (true) == 0)
                for (int id : { 7, 1, 11, 2, 3, 6, 5, 4, 8, 9, 10 })
                    header.addColumn (juce::String (id), id, id == 1 || id == 10 ? 190 : 70);
            main.clipTable.setBounds (0, 0, 1200, 400);
        }

        // Opens the inline editor of a cell the way a double click does.
        MainHelpers::NameEditor* edit (int row, int column)
        {
            // Tests change main.clips directly, so the table has to read its row count again
            // before a cell is used.
            main.clipTable.updateContent();
            if (column == 1)
                main.renameClip (main.clips[(size_t) row]);   // a double click on Name plays instead
            else
                main.cellDoubleClicked (row, column, doubleClickOn (main.clipTable));
            pump();
            // Null when no editor is open, so callers check the result before they use it.
            return main.cellEditor.getComponent();
        }

        // Types into the open editor and presses Return.
        void type (const juce::String& text)
        {
            auto* editor = main.cellEditor.getComponent();
            // A failed ASSERT returns from this helper only, and the calling test goes on with its
            // next line.
            ASSERT_NE (editor, nullptr);
            editor->setText (text, true);
            editor->commit();
            pump();
        }

        // Only checks that an editor opened. type() fetches it again from main.cellEditor, so no
        // pointer is carried from one step to the next.
        void editCell (int row, int column, const juce::String& text)
        {
            ASSERT_NE (edit (row, column), nullptr) << column;
            type (text);
        }
    };
}

TEST_F (CellEdits, LengthTypedSetsTheRegionAsOneUndoStep)
{
    main.insertClip (0, clipWithAudio ("a"));
    // With the start at 1000, the region holds 239000 of the 240000 samples, and 239000 / 48000 =
    // 4.979 s, which the editor shows as 4.98 s.
    main.clips[0].cropStart = 1000;
    auto* editor = edit (0, 3);
    // Kept as found, because undo has to bring back exactly this value.
    const int endBefore = main.clips[0].cropEnd;
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "4.98 s");
    EXPECT_EQ (main.editColumn, 3);

    // Counted after the insert, so the difference below comes from the length edit alone.
    const auto steps = main.editHistory.undoHistory.size();
    type ("2.5 sec");
    EXPECT_EQ (main.clips[0].cropStart, 1000);
    // The start stays and the end moves: 1000 + 2.5 * 48000 = 121000.
    EXPECT_EQ (main.clips[0].cropEnd, 121000);
    EXPECT_DOUBLE_EQ (main.clips[0].seconds, 2.5);
    EXPECT_EQ (main.getLastStatusText(), "Length saved in metadata.");
    EXPECT_EQ (main.editHistory.undoHistory.size(), steps + 1);
    EXPECT_EQ (main.editClipId, "");   // the edit has ended
    EXPECT_EQ (main.cellEditor.getComponent(), nullptr);

    EXPECT_TRUE (main.undo());
    EXPECT_EQ (main.clips[0].cropEnd, endBefore);

    // Text that is no length is refused: the cell keeps the clip's length.
    editCell (0, 3, "about " + juce::String::repeatedString ("x", 100));
    EXPECT_EQ (main.getLastStatusText(), "Type a length from 0.02 to 3600 s.");
    EXPECT_EQ (main.clips[0].lengthText, "");
    EXPECT_EQ (main.clips[0].cropEnd, endBefore);
    // Undo took the length step off the history again, and the refused text added none, so the
    // count is back where it was before the first edit.
    EXPECT_EQ (main.editHistory.undoHistory.size(), steps);
}

TEST_F (CellEdits, RateTypedResamplesAndDropsTheKeptFileBytes)
{
    main.insertClip (0, clipWithAudio ("a"));

    // A rate within 1 Hz of the clip's only clears a typed rate text.
    main.clips[0].rateText = "odd";
    // The typed text reads as 48000 Hz, which the clip already has, so the sample count must stay
    // at 240000: nothing is resampled.
    editCell (0, 4, "48 kHz");
    EXPECT_EQ (main.clips[0].rateText, "");
    EXPECT_EQ (main.clips[0].sampleRate, 48000.0);
    EXPECT_EQ (main.clips[0].numSamples(), 240000);

    // The content of these 100 bytes does not matter; the test only looks at whether the clip
    // still holds a block. Resampled audio no longer matches the bytes of the file it came from,
    // so they have to go with the old samples.
    main.clips[0].sourceBytes = std::make_shared<juce::MemoryBlock> (100, true);
    editCell (0, 4, "44.1k");
    auto& clip = main.clips[0];
    EXPECT_EQ (clip.sampleRate, 44100.0);
    // 240000 * 44100 / 48000 = 220500, with two samples of room for rounding in the resampler.
    EXPECT_NEAR (clip.numSamples(), 220500, 2);
    // The old end of 240000 would lie beyond the shorter audio. The end must therefore be negative
    // or equal the new sample count.
    EXPECT_TRUE (clip.cropEnd < 0 || clip.cropEnd == clip.numSamples()) << clip.cropEnd;
    EXPECT_EQ (clip.sourceBytes, nullptr);
    EXPECT_EQ (main.getLastStatusText(), "Rate saved in metadata.");
    ASSERT_TRUE (clip.sessionFile.existsAsFile());
    // Reads the rate from the file itself, which shows that the session file was written again and
    // not just the field in memory.
    EXPECT_EQ (run ({ "soxi", "-r", clip.sessionFile.getFullPathName() }).trim(), "44100");

    // Undo brings the samples and their kept file bytes back together.
    EXPECT_TRUE (main.undo());
    // The clip is looked up again from here on, as undo and redo may replace what the earlier
    // reference pointed to.
    EXPECT_EQ (main.clips[0].numSamples(), 240000);
    EXPECT_EQ (main.clips[0].sampleRate, 48000.0);
    EXPECT_NE (main.clips[0].sourceBytes, nullptr);
    EXPECT_TRUE (main.redo());
    EXPECT_EQ (main.clips[0].sampleRate, 44100.0);
}

TEST_F (CellEdits, TypedFieldsFollowTheirRules)
{
    const auto long150 = juce::String::repeatedString ("n", 150);
    // 1 << 20 is 1048576 characters, a huge paste of which the key column keeps 24.
    const auto paste = juce::String::repeatedString ("k", 1 << 20);
    // One typed text per row: the column id, the status line expected after the commit, and a
    // check on the resulting clip. Refused texts must leave the starting values alone, such as 120
    // BPM and 48000 Hz, while accepted ones also set the matching edited flag where the row checks
    // it.
    struct Case
    {
        int column;
        juce::String text, status;
        std::function<void (const Clip&)> check;
    } cases[] {
        { 6, "fast", "Type a tempo from 40 to 240.", [] (const Clip& c) { EXPECT_EQ (c.bpm, 120.0); EXPECT_FALSE (c.bpmEdited); } },
        { 6, "", "BPM saved in metadata.", [] (const Clip& c) { EXPECT_EQ (c.bpm, 0.0); EXPECT_TRUE (c.bpmEdited); } },
        { 6, "128 bpm", "BPM saved in metadata.", [] (const Clip& c) { EXPECT_EQ (c.bpm, 128.0); } },
        { 2, "Loop", "Type saved in metadata.", [] (const Clip& c) { EXPECT_EQ (c.kind, "Loop"); EXPECT_FALSE (c.loop); EXPECT_TRUE (c.kindEdited); } },
        { 2, "loop", "Type saved in metadata.", [] (const Clip& c) { EXPECT_EQ (c.kind, "loop"); EXPECT_TRUE (c.loop); } },
        { 5, paste, "Key saved in metadata.", [] (const Clip& c) { EXPECT_EQ (c.key.length(), 24); EXPECT_TRUE (c.keyEdited); } },
        { 8, "24 bit", "Bit saved in metadata.", [] (const Clip& c) { EXPECT_EQ (c.bitDepth, 24); EXPECT_EQ (c.bitText, ""); } },
        { 8, "weird", "Type a bit depth of 16, 24 or 32.", [] (const Clip& c) { EXPECT_EQ (c.bitText, ""); EXPECT_EQ (c.bitDepth, 0); } },
        { 4, "7kHz", "Type a rate from 8 to 192 kHz.", [] (const Clip& c) { EXPECT_EQ (c.rateText, ""); EXPECT_EQ (c.sampleRate, 48000.0); } },
        { 10, juce::String::fromUTF8 ("line one\r\nline two\u200f"), "Description saved in metadata.", [] (const Clip& c)
          {
              // The typed description is kept as a line in fileTags labelled Description, so it is
              // searched for by label. The ASSERT after it also keeps the end iterator from being
              // dereferenced.
              const auto line = std::find_if (c.fileTags.begin(), c.fileTags.end(), [] (auto& t) { return t.label == "Description"; });
              ASSERT_NE (line, c.fileTags.end());
              // The editor and the commit both keep it on one line.
              EXPECT_FALSE (line->value.containsAnyOf ("\r\n"));
              // Spaces are taken out before comparing, so the test does not fix how many of them
              // replace the line break. The right-to-left mark at the end must survive.
              EXPECT_EQ (line->value.removeCharacters (" "), juce::String::fromUTF8 ("lineonelinetwo\u200f"));
          } },
        { 1, long150, "Renamed to " + long150.substring (0, 120), [] (const Clip& c) { EXPECT_EQ (c.name.length(), 120); EXPECT_TRUE (c.nameEdited); } },
        { 1, "  \t ", "Type a name for the clip", [] (const Clip& c) { EXPECT_EQ (c.name, "Clip a"); } },
    };
    for (const auto& c : cases)
    {
        // Cut to 20 characters, since one of the texts is over a million characters long.
        SCOPED_TRACE (juce::String (c.column) + " " + c.text.substring (0, 20));
        // Every case starts from a new clip, so a value set by one row cannot satisfy the check of
        // the next.
        main.clips.clear();
        main.insertClip (0, clipWithAudio ("a"));
        // Neighbouring rows expect the same status text, so the line is emptied first; otherwise a
        // message left from the row before could pass for the new one.
        main.setStatus ({});
        editCell (0, c.column, c.text);
        EXPECT_EQ (main.getLastStatusText(), c.status);
        c.check (main.clips[0]);
    }
}

TEST_F (CellEdits, RenameMovesTheSavedFileAndNeverReplacesOne)
{
    const auto folder = data / "saved";
    folder.createDirectory();
    // Writes the clip's id into its file, so the content later shows which clip a file belongs to.
    // The clip goes at the end of the list, which keeps earlier rows valid, and its row is
    // returned.
    auto clipSavedAs = [&] (const juce::String& id, const juce::String& fileName, const juce::String& status = "saved")
    {
        auto c = clipWithAudio (id, 44100, 4410);
        c.status = status;
        c.savedFile = folder.getChildFile (fileName).getFullPathName();
        folder.getChildFile (fileName).replaceWithText (id);
        main.insertClip ((int) main.clips.size(), c);
        return (int) main.clips.size() - 1;
    };

    int row = clipSavedAs ("a", "take_44.1kHz.wav");
    editCell (row, 1, "My Take!");
    // The file name is made from the typed name: lower case, an underscore for the space, no
    // exclamation mark, and the rate at the end.
    EXPECT_EQ (juce::File (main.clips[(size_t) row].savedFile), folder.getChildFile ("my_take_44.1kHz.wav"));
    EXPECT_FALSE (folder.getChildFile ("take_44.1kHz.wav").exists());
    EXPECT_EQ (main.getLastStatusText(), "Renamed to my_take_44.1kHz.wav");

    row = clipSavedAs ("b", "other_44.1kHz.wav");
    editCell (row, 1, "my take");
    // This name gives my_take_44.1kHz.wav too, which the first clip's file holds, so a 2 is added
    // after the rate. The two contents checked below show that neither file overwrote the other.
    EXPECT_EQ (juce::File (main.clips[(size_t) row].savedFile), folder.getChildFile ("my_take_44.1kHz_2.wav"));
    EXPECT_EQ (folder.getChildFile ("my_take_44.1kHz.wav").loadFileAsString(), "a");
    EXPECT_EQ (folder.getChildFile ("my_take_44.1kHz_2.wav").loadFileAsString(), "b");

    // A clip being saved keeps its file name until the save ends.
    row = clipSavedAs ("c", "busy_44.1kHz.wav", "saving");
    editCell (row, 1, "Later");
    // The status gives the clip's name here and not a file name, because no file was moved.
    EXPECT_EQ (main.getLastStatusText(), "Renamed to Later");
    EXPECT_TRUE (folder.getChildFile ("busy_44.1kHz.wav").existsAsFile());

    // Only a plain sound file moves: not a text file, not a pipe named .wav.
    row = clipSavedAs ("d", "notes.txt");
    editCell (row, 1, "Notes");
    EXPECT_EQ (main.getLastStatusText(), "Could not rename the saved file");
    EXPECT_TRUE (folder.getChildFile ("notes.txt").existsAsFile());
    // The clip takes its new name even though its file could not follow.
    EXPECT_EQ (main.clips[(size_t) row].name, "Notes");

    const auto pipe = folder.getChildFile ("pipe.wav");
    // The name ends in .wav, so the extension alone would let it through; the refusal has to come
    // from the kind of file. Opening a pipe to read can also block until something writes to it.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    auto e = clipWithAudio ("e");
    e.savedFile = pipe.getFullPathName();
    main.insertClip (0, e);
    editCell (0, 1, "Piped");
    EXPECT_EQ (main.getLastStatusText(), "Could not rename the saved file");
    EXPECT_EQ (main.clips[0].savedFile, pipe.getFullPathName());
}

// Covers the three results: taken leaves both files with their content, renamed moves the content
// to the free name, and failed is the answer for a source that does not exist.
TEST (FileRenames, ATakenNameIsNeverReplaced)
{
    ::TempFolder temp;
    const auto from = temp / "a.wav", to = temp / "b.wav";
    from.replaceWithText ("from");
    to.replaceWithText ("to");
    EXPECT_EQ (FileReplace::renameWithoutReplacing (from, to), FileReplace::RenameResult::taken);
    EXPECT_EQ (from.loadFileAsString(), "from");
    EXPECT_EQ (to.loadFileAsString(), "to");
    EXPECT_EQ (FileReplace::renameWithoutReplacing (from, temp / "c.wav"), FileReplace::RenameResult::renamed);
    EXPECT_EQ ((temp / "c.wav").loadFileAsString(), "from");
    EXPECT_EQ (FileReplace::renameWithoutReplacing (temp / "missing.wav", temp / "d.wav"), FileReplace::RenameResult::failed);
}

TEST_F (CellEdits, AnEditStartedWhileAnotherIsOpenWaitsForItsCommit)
{
    main.insertClip (0, clipWithAudio ("a"));
    main.insertClip (1, clipWithAudio ("b"));
    main.clips[1].key = "F#m";
    auto* bpmEditor = edit (0, 6);
    ASSERT_NE (bpmEditor, nullptr);
    // Typed but not committed, so the next double click finds an edit with pending text.
    bpmEditor->setText ("99", true);

    // Called directly and not through edit(), which would run the message loop before the tempo is
    // checked. The tempo must be applied before this call returns, while the second editor is
    // looked for only after the pump.
    main.cellDoubleClicked (1, 5, doubleClickOn (main.clipTable));
    EXPECT_EQ (main.clips[0].bpm, 99.0);   // the open edit applied at once
    pump();
    EXPECT_EQ (main.editClipId, "b");
    EXPECT_EQ (main.editColumn, 5);
    ASSERT_NE (main.cellEditor.getComponent(), nullptr);
    EXPECT_EQ (main.cellEditor->getText(), "F#m");

    // Escape ends it without a change.
    main.cellEditor->setText ("C", true);
    main.cellEditor->cancel();
    pump();
    EXPECT_EQ (main.editClipId, "");
    EXPECT_EQ (main.clips[1].key, "F#m");

    // A list operation closes an open edit: its editor can no longer commit.
    auto* editor = edit (1, 5);
    ASSERT_NE (editor, nullptr);
    editor->setText ("D", true);
    // The editor is closed but its object still exists until the message loop runs, so the raw
    // pointer is used only before the next pump. The late commit must leave the key at F#m.
    main.cancelCellEdit();
    EXPECT_TRUE (editor->closed);
    editor->commit();
    pump();
    EXPECT_EQ (main.clips[1].key, "F#m");
}

TEST_F (CellEdits, DoubleClicksByColumnAndAfterTheComponentIsGone)
{
    main.insertClip (0, clipWithAudio ("a"));
    main.insertClip (1, clipWithAudio ("cap"));
    main.clips[1].status = "capturing";

    // A double click on these two columns starts no inline edit, so editColumn stays 0.
    for (int column : { 7, 11 })
    {
        main.cellDoubleClicked (0, column, doubleClickOn (main.clipTable));
        EXPECT_EQ (main.editColumn, 0) << column;
    }
    // The second clip is still capturing, so neither its name nor its type may open an editor.
    main.cellDoubleClicked (1, 1, doubleClickOn (main.clipTable));
    main.cellDoubleClicked (1, 2, doubleClickOn (main.clipTable));
    EXPECT_EQ (main.editColumn, 0);
    EXPECT_EQ (main.getLastStatusText(), "Stopped");
    // Rows 5 and -1 lie outside the list of two clips. The calls only have to return without
    // touching a clip.
    main.cellDoubleClicked (5, 2, doubleClickOn (main.clipTable));
    main.cellDoubleClicked (-1, 2, doubleClickOn (main.clipTable));

    // Column 9 opens the metadata window in place of an inline editor.
    main.cellDoubleClicked (0, 9, doubleClickOn (main.clipTable));
    EXPECT_NE (main.metadataWindow, nullptr);
    EXPECT_TRUE (main.metadataEditable);
    main.closeMetadataWindow();

    // A commit whose continuation outlives the component does nothing.
    auto* editor = edit (0, 5);
    ASSERT_NE (editor, nullptr);
    editor->setText ("Am", true);
    editor->commit();
    // The key is set within commit() itself, before the message loop runs. Only the remaining work
    // is still queued when the component is destroyed.
    EXPECT_EQ (main.clips[0].key, "Am");
    // From here main refers to a destroyed object, so the test only runs the loop and reads
    // nothing more from it.
    owner.reset();
    pump();
}

// The saved file takes the clip's new name only once the list naming it is
// stored: when the list cannot be stored (a folder stands where its
// temporary file goes), the file keeps its name, the status line and one
// log line say why, and the rename follows once the list can be stored.
TEST_F (CellEdits, ARenameWhoseListCannotBeStoredKeepsTheFileName)
{
    const auto folder = data / "saved";
    folder.createDirectory();
    auto c = clipWithAudio ("a", 44100, 4410);
    c.status = "saved";
    c.savedFile = folder.getChildFile ("take_44.1kHz.wav").getFullPathName();
    folder.getChildFile ("take_44.1kHz.wav").replaceWithText ("a");
    main.insertClip (0, c);
    // Stores the list once while that still works, so the file on disk names the old sound file
    // before storing is blocked.
    ASSERT_TRUE (main.saveClipList());

    const auto blocker = data / "clip-list.json.tmp";
    ASSERT_TRUE (blocker.createDirectory());
    // Created after the setup, so the count below covers only what the failed rename logs.
    CapturingLogger log;
    editCell (0, 1, "New Name");
    pump (100);
    EXPECT_EQ (main.clips[0].name, "New Name");
    EXPECT_EQ (juce::File (main.clips[0].savedFile), folder.getChildFile ("take_44.1kHz.wav"));
    EXPECT_TRUE (folder.getChildFile ("take_44.1kHz.wav").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("new_name_44.1kHz.wav").exists());
    EXPECT_EQ (main.getLastStatusText(), "Could not save the clip list: Is a directory.");
    EXPECT_EQ (log.count ("  ERROR  "), 1) << log.lines.joinIntoString ("\n");
    // The stored list and the folder still agree: the list names the old file, and that file is
    // still there.
    EXPECT_TRUE (juce::JSON::parse (data / "clip-list.json")["clips"][0]["savedFile"].toString().endsWith ("take_44.1kHz.wav"));

    ASSERT_TRUE (blocker.deleteRecursively());
    // The file goes straight from its first name to this one. The name typed while storing was
    // blocked never becomes a file name.
    editCell (0, 1, "Newer");
    EXPECT_EQ (juce::File (main.clips[0].savedFile), folder.getChildFile ("newer_44.1kHz.wav"));
    EXPECT_EQ (main.getLastStatusText(), "Renamed to newer_44.1kHz.wav");
    EXPECT_EQ (juce::JSON::parse (data / "clip-list.json")["clips"][0]["savedFile"].toString(), main.clips[0].savedFile);
}

// The description typed in the Description column is what an exported file
// carries; a clip without one exports its own description as before. ffprobe
// reads the fields of each format back.
TEST_F (CellEdits, ExportsCarryTheTypedDescription)
{
    if (! haveTool ("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    ::TempFolder out;
    main.saveFolder = out.folder;
    // The last two bytes are an e with an acute accent in UTF-8, so the export also has to keep
    // text beyond ASCII.
    const auto typed = juce::String::fromUTF8 ("desc five caf\xc3\xa9");
    struct Case
    {
        int formatId;          // the format box's item
        juce::String typed;    // empty: no Description line
        juce::String fields;   // comment, title and encoder as ffprobe reads them
    } cases[] {
        { 1, typed, "comment=" + typed + "|title=|encoder=" },
        { 1, {}, "comment=t5|title=|encoder=" },
        { 4, typed, "comment=" + typed + "|title=t5|encoder=Orvex" },
        { 4, {}, "comment=t5|title=t5|encoder=Orvex" },
        { 2, typed, "comment=|title=|encoder=" },
        { 3, typed, "comment=|title=|encoder=" },
        { 6, typed, "comment=|title=|encoder=Orvex" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.formatId) + " " + c.typed);
        main.clips.clear();
        auto clip = clipWithAudio ("e", 48000.0, 24000);
        clip.name = clip.description = "t5";
        main.insertClip (0, clip);
        if (c.typed.isNotEmpty())
            editCell (0, 10, c.typed);
        // The synchronous notification lets the format change take effect before the export is
        // started.
        main.exportBoxes.format.setSelectedId (c.formatId, juce::sendNotificationSync);
        main.clipMenuChosen (main.clipMenuTarget (0), 46);   // Export > Single clip
        // Waits up to 1000 * 10 ms = 10 s for the export and stops as soon as the clip is saved.
        for (int i = 0; i < 1000 && main.clips[0].status != "saved"; ++i)
            pump (10);
        ASSERT_EQ (main.clips[0].status, "saved");

        // Asks for the tags of the container and of the streams, since formats differ in where
        // they keep them.
        const auto probe = run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "default=nw=1",
                                  main.clips[0].savedFile });
        std::map<juce::String, juce::String> tags;
        // A line such as TAG:TITLE=t5 becomes the key title with the value t5. Keys are lowered
        // because formats differ in case, and the split is at the first equals sign, so a value
        // may contain more of them.
        for (const auto& line : juce::StringArray::fromLines (probe))
            if (line.startsWith ("TAG:"))
                tags[line.fromFirstOccurrenceOf ("TAG:", false, false).upToFirstOccurrenceOf ("=", false, false).toLowerCase()]
                    = line.fromFirstOccurrenceOf ("=", false, false);
        juce::StringArray fields;
        // Indexing the map gives an empty string for a tag that is absent, so a missing tag and an
        // empty one both read as title= here.
        for (auto key : { "comment", "title", "encoder" })
            fields.add (juce::String (key) + "=" + tags[key]);
        EXPECT_EQ (fields.joinIntoString ("|"), c.fields) << probe;
    }
}
