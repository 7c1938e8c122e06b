/*
 * Drives the note grabber panel and checks its text lines, its picture, its MIDI export and how it
 * loads sounds. Some tests put a ready NoteGrab::Result into panel.result and call showResult,
 * which brings the labels, buttons and view up to date; another drops a WAV file and waits until
 * the reading is done. Clicks take effect through the message loop, so it has to be pumped before
 * the outcome is checked. Exported files are read back by mido or compared with cmp, and the last
 * test follows a found scale through MainComponent into the MIDI tools.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include "app/MainComponent.h"
#include "midi/NoteGrabberPanel.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"

#include <csignal>
#include <sys/resource.h>

namespace
{
    // triggerClick only posts a message, so a click has no effect until the loop has run.
    void grabPump (int ms = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // Returns when done() holds or the time left for the test is used up, without saying which, so
    // the caller's own checks have to notice a wait that ran out.
    void grabPumpUntil (const std::function<bool()>& done)
    {
        while (! done() && testlimit::remainingMs() > 0)
            grabPump (20);
    }

    NoteGrab::Result grabResult (std::vector<int> notes)
    {
        // C major, with A minor as the runner-up. 0xab5 has bits 0, 2, 4, 5, 7, 9 and 11 set, the
        // steps of the major scale counted from C. Notes last 0.25 s and start every 0.5 s, so
        // eight fit into the 4 s.
        NoteGrab::Result r;
        r.ok = true;
        r.keys = { { 0, false, 1.0 }, { 9, true, 0.9 } };
        r.scaleMask = 0xab5;
        r.scaleIndex = 0;
        r.tempo = 120.0;
        r.duration = 4.0;
        double t = 0.0;
        for (int n : notes)
        {
            r.notes.push_back ({ t, 0.25, n, 100 });
            t += 0.5;
        }
        return r;
    }

    void writeWav (const juce::File& file, int channels, int length, double rate)
    {
        // A FileOutputStream opened on an existing file writes after its old contents, so the file
        // is removed first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer takes over the stream and completes the file when it is destroyed, so the WAV
        // is ready to read once this function has returned.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        auto tone = TestTools::sine (channels, length, rate, 440.0);
        writer->writeFromAudioSampleBuffer (tone, 0, length);
    }
}

TEST (NoteGrabberPanel, ResultLines)
{
    NoteGrabberPanel panel;
    struct Row
    {
        double cents;
        const char* tuning;
    };
    // The tuning is shown in whole cents, 4.6 as +5, and left out when small: -4.4, which rounds
    // to -4, adds nothing to the line.
    for (auto row : { Row { 4.6, "   |   Tuned +5 cents" }, Row { -4.4, "" }, Row { -4.6, "   |   Tuned -5 cents" } })
    {
        panel.result = grabResult ({ 60 });
        panel.result.tuningCents = row.cents;
        panel.showResult();
        EXPECT_EQ (panel.keyLine.getText(), "Key: C major   |   Scale: C Major (Ionian)   |   Tempo: 120 BPM");
        EXPECT_EQ (panel.detailLine.getText(),
                   juce::String ("Notes: C D E F G A B   |   1 notes") + row.tuning + "   |   Also could be A minor");
    }

    // Seventeen distinct chord names after a repeat: sixteen and " ...".
    panel.result = grabResult ({ 60 });
    panel.result.tempo = 97.26;
    juce::StringArray expected;
    for (int i = 0; i < 17; ++i)
    {
        // The first twelve chords differ by root; the next five take roots 0 to 4 again with
        // another type, so the 17 names are all different. A bass of -1 adds no slash to the name.
        NoteGrab::Chord c { i * 0.2, 0.2, i % 12, i / 12 == 0 ? 0 : 4, -1 };
        if (i == 16)
            c.bass = 7;   // Em7/G
        panel.result.chords.push_back (c);
        if (i == 0)
            panel.result.chords.push_back (c);   // a repeat counts once
        if (i < 16)
            expected.add (NoteGrabberPanel::chordName (c));
    }
    EXPECT_EQ (NoteGrabberPanel::chordName (panel.result.chords.back()), "Em7/G");
    panel.showResult();
    EXPECT_TRUE (panel.keyLine.getText().endsWith ("   |   Tempo: 97.3 BPM")) << panel.keyLine.getText();
    EXPECT_EQ (panel.detailLine.getText(), "Chords: " + expected.joinIntoString (" ") + " ...   |   Also could be A minor");

    // No key: the status; while reading, "Listening...".
    panel.result = {};
    panel.result.status = "That sample is too short to read.";
    panel.showResult();
    EXPECT_EQ (panel.keyLine.getText(), "Key: -");
    EXPECT_EQ (panel.detailLine.getText(), "That sample is too short to read.");
    EXPECT_FALSE (panel.toRollButton.isEnabled());
}

TEST (NoteGrabberPanel, ViewRangeAndPicture)
{
    NoteGrabberPanel panel;
    // Four semitones are added on each side and held within 0 to 127: 30 + 4 = 34 and 100 - 4 =
    // 96. A single 60 would give only 56 to 64 and is widened to 48 to 72; with no notes the view
    // is 46 to 74.
    struct Row
    {
        std::vector<int> notes;
        int low, high;
    };
    for (const auto& row : { Row { {}, 46, 74 }, Row { { 60 }, 48, 72 }, Row { { 0, 30 }, 0, 34 }, Row { { 100, 127 }, 96, 127 },
                             Row { { 0, 127 }, 0, 127 } })
    {
        panel.result = grabResult (row.notes);
        panel.showResult();
        EXPECT_EQ (panel.view.lowNote, row.low);
        EXPECT_EQ (panel.view.highNote, row.high);
    }

    // Rows of 10 px: note 60 is a lane rectangle, its key row pressed lights.
    panel.result = grabResult ({ 60 });
    panel.result.duration = 2.0;
    panel.showResult();
    // The view shows 48 to 72, 25 rows with the highest on top, so y = 125 is in row 12, and 72 -
    // 12 = 60. To the right of 44 px of keys, 2 s take 400 px, so the 0.25 s note covers 50 px: x
    // = 60 is inside it and x = 200 is past its end.
    panel.view.setBounds (0, 0, 44 + 400, 25 * 10);
    int previewed = -1;
    // The note-off turns the sign of the stored note, so -60 at the end means one on and one off;
    // a second off would bring back 60.
    panel.onPreviewNote = [&] (int note, bool on) { previewed = on ? note : -previewed; };
    panel.view.mouseDown (UiTest::mouseAt (panel.view, { 5.0f, 125.0f }, { 5.0f, 125.0f }));   // row 12 = note 60
    EXPECT_EQ (previewed, 60);
    // Taken between mouse down and mouse up, as the key is lit only while it is held.
    const auto image = UiTest::snapshot (panel.view);
    const auto px = UiTest::pixelsAt (image, { { 20, 125 }, { 60, 125 }, { 200, 125 }, { 200, 115 }, { 10, 5 } });
    EXPECT_TRUE (UiTest::near (px[0], 0xffe7e9ea)) << UiTest::hex (px[0]);   // pressed white key
    EXPECT_TRUE (UiTest::near (px[1], 0xff6e7681)) << UiTest::hex (px[1]);   // the note at 0 s
    EXPECT_TRUE (UiTest::near (px[2], 0xffa3a3a3)) << UiTest::hex (px[2]);   // white-key lane
    EXPECT_TRUE (UiTest::near (px[3], 0xff969696)) << UiTest::hex (px[3]);   // black-key lane (61)
    EXPECT_TRUE (UiTest::near (px[4], 0xffc5cacf)) << UiTest::hex (px[4]);   // key 72
    panel.view.mouseUp (UiTest::mouseAt (panel.view, { 5.0f, 125.0f }, { 5.0f, 125.0f }));
    EXPECT_EQ (previewed, -60);

    // Down to nothing: no negative parts, no division by zero.
    panel.setSize (0, 0);
    for (auto* c : panel.getChildren())
        EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0);
    UiTest::snapshot (panel);
    panel.view.setSize (0, 0);
    panel.view.mouseDown (UiTest::mouseAt (panel.view, { 0.0f, 0.0f }, { 0.0f, 0.0f }));
}

TEST (NoteGrabberPanel, ExportedMidiReadsBackInMido)
{
    TempFolder dir;
    NoteGrabberPanel panel;
    juce::StringArray statuses;
    panel.onStatus = [&] (const juce::String& s) { statuses.add (s); };
    // The second note has no length and velocity 0, the third a velocity over 127. Velocity 0 must
    // not reach the file, because MIDI reads a note-on with velocity 0 as a note-off.
    const std::vector<NoteGrab::Note> notes { { 0.0, 0.5, 60, 100 }, { 0.5, 0.0, 64, 0 }, { 1.0, 0.25, 67, 200 } };

    ASSERT_TRUE (panel.saveMidiTo (dir / "x.txt", notes, 0.0));
    EXPECT_FALSE ((dir / "x.txt").exists());
    EXPECT_EQ (statuses[0], "Saved x.mid.");
    // 10 BPM is written as 20: 60000000 / 20 = 3000000 microseconds a beat. That makes 960 * 20 /
    // 60 = 320 ticks a second, so the 0.5 s note ends at tick 160.
    ASSERT_TRUE (NoteGrabberPanel::writeMidiFile (dir / "slow.mid", notes, 10.0));

    const juce::String script =
        "import mido, sys\n"
        "for p in sys.argv[1:]:\n"
        "  f = mido.MidiFile(p)\n"
        "  out = [str(f.type), str(f.ticks_per_beat), str(len(f.tracks))]\n"
        "  t = 0\n"
        "  for m in f.tracks[0]:\n"
        "    t += m.time\n"
        "    if m.type == 'set_tempo': out.append('tempo@%d=%d' % (t, m.tempo))\n"
        "    elif m.type == 'time_signature': out.append('sig@%d=%s' % (t, m.bin().hex()))\n"
        "    elif m.type in ('note_on', 'note_off'):\n"
        "      on = m.type == 'note_on' and m.velocity > 0\n"
        "      out.append('%s%d@%d/%d' % ('on' if on else 'off', m.note, t, m.velocity))\n"
        "  print(' '.join(out))\n";
    const auto text = TestTools::run ({ "/usr/bin/python3", "-c", script, (dir / "x.mid").getFullPathName(),
                                        (dir / "slow.mid").getFullPathName() });
    const auto lines = juce::StringArray::fromLines (text.trim());
    ASSERT_EQ (lines.size(), 2) << text;
    // 120 BPM: 1920 ticks a second; the zero-length note ends a tick later;
    // velocities are clamped to 1..127.
    EXPECT_EQ (lines[0], "1 960 1 tempo@0=500000 sig@0=ff580404020160 on60@0/100 off60@960/0 on64@960/1 off64@961/0 "
                         "on67@1920/127 off67@2400/0");
    EXPECT_TRUE (lines[1].startsWith ("1 960 1 tempo@0=3000000 sig@0=ff580404020160 on60@0/100 off60@160/0")) << lines[1];
}

TEST (NoteGrabberPanel, FailedExportKeepsTheOldFile)
{
    TempFolder dir;
    const auto target = dir / "keep.mid";
    const std::vector<NoteGrab::Note> notes { { 0.0, 0.5, 60, 100 }, { 0.5, 0.5, 62, 100 } };
    ASSERT_TRUE (NoteGrabberPanel::writeMidiFile (target, notes, 120.0));
    ASSERT_TRUE (target.copyFileTo (dir / "before.mid"));

    NoteGrabberPanel panel;
    juce::String status;
    panel.onStatus = [&] (const juce::String& s) { status = s; };
    std::vector<NoteGrab::Note> more (200, NoteGrab::Note { 0.0, 0.1, 70, 90 });
    // A file size limit makes the write fail part way (root ignores modes).
    auto* const previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit (RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 40;
    setrlimit (RLIMIT_FSIZE, &small);
    const bool ok = panel.saveMidiTo (target, more, 120.0);
    // Put back before the checks, because the limit holds for every file this process writes and
    // is inherited by the cmp started below.
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (ok);
    EXPECT_EQ (status, "Could not save keep.mid.");
    int code = -1;
    TestTools::run ({ "cmp", target.getFullPathName(), (dir / "before.mid").getFullPathName() }, &code);
    EXPECT_EQ (code, 0);
    EXPECT_EQ (dir.folder.findChildFiles (juce::File::findFiles, false, "*").size(), 2);   // no temporary left

    // Suggested names are legal file names in the documents folder.
    EXPECT_EQ (NoteGrabberPanel::suggestedMidiFile ("a/b").getFileName(), "ab.mid");
    EXPECT_EQ (NoteGrabberPanel::suggestedMidiFile ("").getFileName(), "Notes.mid");
    EXPECT_EQ (NoteGrabberPanel::suggestedMidiFile ("../").getFileName(), "Notes.mid");
    EXPECT_FALSE (NoteGrabberPanel::suggestedMidiFile ("../x").getFullPathName().contains ("../"));
}

TEST (NoteGrabberPanel, LoadsDropsAndReadsOnlyTheLastStart)
{
    TempFolder dir;
    // Declared before the panel, which is given a pointer to it, so it is destroyed after the
    // panel.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    NoteGrabberPanel panel;
    panel.formatManager = &formats;
    panel.tempoFn = [] (const juce::AudioBuffer<float>&, double) { return 100.0; };
    juce::StringArray statuses;
    panel.onStatus = [&] (const juce::String& s) { statuses.add (s); };

    writeWav (dir / "three.wav", 3, 44100, 44100);
    (dir / "y.wav").replaceWithText ("not a sound");
    (dir / "a.txt").replaceWithText ("text");

    EXPECT_FALSE (panel.isInterestedInFileDrag ({ (dir / "a.txt").getFullPathName() }));
    // One sound file among the dragged ones is enough, the case of the extension does not matter,
    // and the file need not exist.
    EXPECT_TRUE (panel.isInterestedInFileDrag ({ (dir / "a.txt").getFullPathName(), "/x/B.WAV" }));
    panel.filesDropped ({ (dir / "a.txt").getFullPathName(), (dir / "three.wav").getFullPathName() }, 0, 0);
    ASSERT_NE (panel.audio, nullptr);
    EXPECT_EQ (panel.audio->getNumChannels(), 2);   // cut to two channels
    EXPECT_EQ (panel.sampleName, "three");
    EXPECT_TRUE (panel.reading);
    EXPECT_EQ (panel.keyLine.getText(), "Listening...");

    // Three mode clicks: back to Poly, and only the last reading reports.
    for (int i = 0; i < 3; ++i)
    {
        // Each click has to be delivered before the next, and each one replaces the reading under
        // way. With three modes, the third click is back at mode 0.
        panel.modeButton.triggerClick();
        grabPump (5);
    }
    EXPECT_EQ (panel.mode, 0);
    EXPECT_EQ (panel.modeButton.getButtonText(), "Poly");
    grabPumpUntil ([&] { return ! panel.reading; });
    // Pumps on after the last reading is done, so that a replaced one would have time to report
    // and be counted as a second status.
    grabPump (100);
    EXPECT_EQ (statuses.size(), 1) << statuses.joinIntoString ("|");
    EXPECT_EQ (panel.tempoHint, 100.0);

    // A renamed text file keeps the sound and says so.
    const auto kept = panel.audio;
    panel.loadFile (dir / "y.wav");
    EXPECT_EQ (statuses[statuses.size() - 1], "Note Grabber could not read y.wav.");
    EXPECT_EQ (panel.audio, kept);

    // Clear notes keeps the sound, so Grab reads it again.
    panel.clearNotes();
    EXPECT_TRUE (panel.result.notes.empty());
    EXPECT_EQ (panel.audio, kept);
    EXPECT_TRUE (panel.grabButton.isEnabled());
    EXPECT_EQ (panel.keyLine.getText(), "Key: -");

    // Clip drags: only "clip:" descriptions, the id after it.
    juce::String dropped;
    panel.onClipDropped = [&] (const juce::String& id) { dropped = id; };
    juce::DragAndDropTarget::SourceDetails clip (juce::var ("clip:abc"), nullptr, {});
    juce::DragAndDropTarget::SourceDetails other (juce::var ("pad:3"), nullptr, {});
    EXPECT_FALSE (panel.isInterestedInDragSource (other));
    ASSERT_TRUE (panel.isInterestedInDragSource (clip));
    panel.itemDropped (clip);
    EXPECT_EQ (dropped, "abc");
}

TEST (NoteGrabberPanel, UseInScaleSetsTheToolsRelativeToTheKey)
{
    TempFolder data (true);
    MainComponent main;
    main.midiToolsPanel.scaleButton.triggerClick();
    grabPump();
    ASSERT_TRUE (main.midiToolsSettings.scaleOn);

    auto& grabber = main.noteGrabberPanel;
    grabber.result = grabResult ({ 62, 66 });
    grabber.result.keys = { { 2, false, 1.0 } };
    // D major as absolute pitch classes, D being 2. The tools keep the scale relative to the key:
    // less 2, the bits 2, 4, 6, 7, 9, 11 and 1 become 0, 2, 4, 5, 7, 9 and 11 (1 wraps round to
    // 11), which is 0xab5.
    grabber.result.scaleMask = (1u << 2) | (1u << 4) | (1u << 6) | (1u << 7) | (1u << 9) | (1u << 11) | (1u << 1);
    grabber.showResult();
    ASSERT_TRUE (grabber.scaleButton.isEnabled());
    grabber.scaleButton.triggerClick();
    grabPump();
    EXPECT_EQ (main.getStatusLineText(), "MIDI Scale is now D Custom.");
    EXPECT_EQ (main.midiToolsSettings.customMask, 0xab5);
    EXPECT_EQ (main.midiToolsPanel.scaleBox.getText(), "Custom");
    EXPECT_EQ (main.midiToolsPanel.keyBox.getText(), "D");
    // The scale is shared beyond this window, so it is set back to the defaults for the tests that
    // run later.
    sharedMidiScale().set (MidiFxSettings());
}
