/*
 * Checks what the piano roll leaves on disk and what comes back from it: the saved state, the
 * sample layer and the exported MIDI file. The state tests go both ways, either saving from a
 * synth and querying the JSON with jq, or writing JSON by hand and building a synth that reads it.
 * The MIDI tests let a separate reader, python's mido, parse the export, so an error shared by
 * writer and reader cannot hide. Failure tests freeze the target folder and compare its content
 * before and after. Tests that depend on jq, mido or a freezable folder skip themselves where that
 * is not available.
 */
#include "KeyboardSynthRollTestUtil.h"
#include "support/ImmutableFolder.h"

#include <sys/stat.h>

using namespace rolltest;
using RollFile = RollFixture;

namespace
{
    // Runs a short python script on the file and returns what it printed. The body finds the
    // parsed file as "m"; trimming drops the newline that print adds, so results compare as plain
    // strings.
    juce::String mido (const juce::File& f, const juce::String& body)
    {
        // With "-c" python puts the next argument in sys.argv[1], so the path needs no quoting
        // inside the script.
        const auto script = "import mido,sys\nm=mido.MidiFile(sys.argv[1])\n" + body;
        return TestTools::run ({ "/usr/bin/python3", "-c", script, f.getFullPathName() }).trim();
    }

    // A missing python or a failed import does not print exactly "ok", so both count as absent.
    bool haveMido()
    {
        return TestTools::run ({ "/usr/bin/python3", "-c", "import mido; print('ok')" }).trim() == "ok";
    }
}

// The written file: key order, "engine", CRLF line ends, the clamped length.
TEST_F (RollFile, SavesKeysInOrderWithCrlf)
{
    if (! TestTools::haveTool ("jq"))
        GTEST_SKIP() << "jq missing";
    setNotes ({ { 3, 2, 61, 99 } });
    synth->setTransposeDots ({ { 1.5, -2 } });
    {
        // The length is written straight into the field, past any setter, so the 40 reaches the
        // save unclamped. The scope gives the lock back before saving.
        const ScopedLock sl (synth->lock);
        synth->length = 40;
    }
    synth->tone.store (3);
    synth->saveState();

    // jq's plain "keys" sorts by name; "keys_unsorted" shows the order in the file, which is what
    // is tested here.
    EXPECT_EQ (jq ("keys_unsorted"), "[\"notes\",\"loop\",\"bar\",\"bars\",\"length\",\"low\",\"rows\",\"fold\",\"velocityLane\","
                                      "\"transposeLane\",\"transpose\",\"hear\",\"octaves\",\"engine\",\"tone\",\"patch\"]");
    EXPECT_EQ (jq (".engine"), "\"sampler\"");
    EXPECT_EQ (jq (".tone"), "\"bell\"");
    // The 40 set above is stored as 32.
    EXPECT_EQ (jq (".length"), "32");
    EXPECT_EQ (jq (".notes[0] | keys_unsorted"), "[\"s\",\"l\",\"p\",\"v\"]");
    EXPECT_EQ (jq (".notes"), "[{\"s\":3,\"l\":2,\"p\":61,\"v\":99}]");
    EXPECT_EQ (jq (".transpose"), "[{\"b\":1.5,\"t\":-2}]");

    const auto text = rollFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CR LF pair removed, a line feed that is left over must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    // indexOf gives -1 when nothing is found, so this also fails for a file written as one line.
    EXPECT_GT (text.indexOf ("\r\n"), 0) << "spread over lines";
}

// What the reader makes of stored values, one file per case.
TEST_F (RollFile, ReadsAndClampsStoredValues)
{
    // One stored file and the checks on the synth that was built from it.
    struct Case
    {
        std::string json;
        std::function<void (KeyboardSynth&)> check;
    };
    // Worked values: a start of 5000 becomes 4095 and its length 10 becomes 1, and a missing
    // velocity reads as 108 while a stored 0 becomes 1. With 72 rows the lowest row is held at 37,
    // so the top row is 37 + 71 = 108. Bar 30 with 4 bars shown moves to 32 - 4 = 28, and 8 bars
    // shown in a roll of 4 shrink to 4, which leaves only bar 0.
    const std::vector<Case> cases {
        { R"({"notes":[{"s":5000,"l":10,"p":200},{"s":-3,"l":-1,"p":-9,"v":0}, 7, "x"]})",
          [] (KeyboardSynth& k) { EXPECT_EQ (k.notes, (Notes { { 4095, 1, 127, 108 }, { 0, 1, 0, 1 } })); } },
        { R"({"rows":72,"low":60})", [] (KeyboardSynth& k) { EXPECT_EQ (k.rows, 72); EXPECT_EQ (k.low, 37); } },
        { R"({"rows":72})", [] (KeyboardSynth& k) { EXPECT_EQ (k.low, 37); } },
        { R"({})", [] (KeyboardSynth& k) { EXPECT_EQ (k.rows, 24); EXPECT_EQ (k.low, 48); EXPECT_TRUE (k.loop); EXPECT_TRUE (k.hear); } },
        { R"({"velocityLane":true,"transposeLane":true})",
          [] (KeyboardSynth& k) { EXPECT_TRUE (k.velocityLane); EXPECT_FALSE (k.transposeLane); } },
        { R"({"bar":30,"bars":4})", [] (KeyboardSynth& k) { EXPECT_EQ (k.bar, 28); } },
        { R"({"bars":8,"length":4,"bar":2})", [] (KeyboardSynth& k) { EXPECT_EQ (k.bars, 4); EXPECT_EQ (k.bar, 0); } },
        { R"({"transpose":[{"b":3,"t":-30},{"b":1.5,"t":2},{"b":99},"x"]})",
          [] (KeyboardSynth& k)
          {
              // The "x" entry is dropped; the dot without a "t" is kept.
              ASSERT_EQ (k.transpose.size(), 3u);
              // The dots come out sorted by position: 1.5 stood second in the file.
              EXPECT_DOUBLE_EQ (k.transpose[0].b, 1.5);
              EXPECT_EQ (k.transpose[1].t, -24);
              // Position 99 is pulled back to the end of the default 32-bar roll.
              EXPECT_DOUBLE_EQ (k.transpose[2].b, 32.0);
          } },
        { R"({"tone":"bell","engine":"synth"})",
          [] (KeyboardSynth& k)
          {
              EXPECT_EQ (k.tone.load(), 3);
              // The file holds no "patch", so the sound is derived from the old tone name alone.
              EXPECT_TRUE (KeyboardSynth::sameSettings (k.patch, KeyboardSynth::settingsForLegacyTone (3)));
          } },
        { R"({"tone":"sample"})",
          [] (KeyboardSynth& k)
          {
              // This tone becomes a patch in which only the sample layer sounds: both oscillators
              // and the tone switch are off.
              EXPECT_EQ (k.tone.load(), 5);
              EXPECT_EQ (k.patch.a.shape, 0);
              EXPECT_EQ (k.patch.b.shape, 0);
              EXPECT_EQ (k.patch.a.level, 0.0f);
              EXPECT_EQ (k.patch.b.level, 0.0f);
              EXPECT_FALSE (k.patch.tone);
              EXPECT_EQ (k.patch.sampleLevel, 1.0f);
          } },
        // Bad input: the defaults and clamps, never a crash.
        { "not json", [] (KeyboardSynth& k) { EXPECT_EQ (k.length, 32); EXPECT_TRUE (k.notes.empty()); } },
        { "[1,2,3]", [] (KeyboardSynth& k) { EXPECT_EQ (k.rows, 24); } },
        { R"({"notes":[{"s":1,"l":2,"p":60},{"s":)", [] (KeyboardSynth& k) { EXPECT_TRUE (k.notes.empty()); } },
        { R"({"notes":{"s":1},"transpose":"x","rows":"30","low":null,"bar":1e999,"bars":1e20,"length":"abc","octaves":-1e20})",
          [] (KeyboardSynth& k)
          {
              // An object where a list belongs counts as no notes.
              EXPECT_TRUE (k.notes.empty());
              // A number stored as text is still read as a number.
              EXPECT_EQ (k.rows, 30);
              // "abc" yields no usable number and ends at the lower bound of 1. A one-bar roll
              // then leaves room for one shown bar at position 0, whatever huge values "bars" and
              // "bar" carry.
              EXPECT_EQ (k.length, 1);
              EXPECT_EQ (k.bars, 1);
              EXPECT_EQ (k.bar, 0);
              EXPECT_EQ (k.octaves, 1);
          } },
        { R"({"notes":[{"s":null,"l":"5","p":1e999,"v":"nan"}],"patch":{"cutoff":1e999,"unison":"x"}})",
          [] (KeyboardSynth& k)
          {
              // Null gives start 0, the text "5" gives length 5, the infinite pitch stops at 127
              // and the velocity "nan" ends at 1.
              EXPECT_EQ (k.notes, (Notes { { 0, 5, 127, 1 } }));
              // 1e999 is too large for a double, and an infinite cutoff must not get into the
              // patch.
              EXPECT_TRUE (std::isfinite (k.patch.cutoff));
          } },
        { std::string (100000, '['), [] (KeyboardSynth& k) { EXPECT_TRUE (k.notes.empty()); } },
    };

    for (const auto& c : cases)
    {
        // Cut to 80 characters because one case is 100000 brackets long, there to show that deep
        // nesting does not exhaust the stack.
        SCOPED_TRACE (c.json.substr (0, 80));
        // The previous case's synth goes before the file is replaced, so the new text is what
        // makeSynth finds and no state carries over between cases.
        synth.reset();
        ASSERT_TRUE (folder().createDirectory());
        ASSERT_TRUE (rollFile().replaceWithText (juce::String (c.json)));
        makeSynth();
        c.check (*synth);
    }
}

// "sample.wav" is read at start-up, cut to 30 seconds.
TEST_F (RollFile, LoadsTheSampleLayerCutToThirtySeconds)
{
    const double rate = 8000.0;
    juce::String error;
    ASSERT_TRUE (folder().createDirectory());
    const auto wav = folder().getChildFile ("sample.wav");
    {
        // The writer owns the stream, and its destruction at the end of this scope completes the
        // WAV header and closes the file. The synth must not be built before that.
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (wav), rate, 2, 16, {}, 0));
        ASSERT_NE (w, nullptr);
        auto tone = TestTools::sine (2, (int) rate * 31, rate, 100.0);
        ASSERT_TRUE (w->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
    makeSynth();
    ASSERT_NE (synth->sampleBuffer, nullptr);
    // 31 s at 8000 Hz are 248000 samples per channel; 240000 of them are kept.
    EXPECT_EQ (synth->sampleBuffer->getNumSamples(), (int) rate * 30);
    EXPECT_EQ (synth->sampleBuffer->getNumChannels(), 2);
    // The layer keeps the rate of its file and is not resampled on loading.
    EXPECT_DOUBLE_EQ (synth->sampleRate, rate);
    EXPECT_EQ (synth->sampleName, "Sample");

    // An unreadable file leaves the layer as it was.
    const auto kept = synth->sampleBuffer;
    ASSERT_TRUE (wav.replaceWithText ("RIFF nonsense"));
    synth->loadState();
    // Compares pointers: the very same buffer must still be in place, not an equal copy.
    EXPECT_EQ (synth->sampleBuffer, kept);
}

// A failed write keeps the old "roll.json" and says so once until a write
// succeeds.
TEST_F (RollFile, FailedSavesKeepTheOldFileAndReportOnce)
{
    // Committing a note also saves the roll, so there is a file to compare with from here on.
    synth->commitRoll (1, 1, 60, true);
    const auto before = rollFile().loadFileAsString();
    // Counts over all statuses collected in this test, so the numbers below are running totals.
    auto count = [this]
    {
        return (int) std::count (statuses.begin(), statuses.end(), juce::String ("Could not save the piano roll."));
    };
    {
        ImmutableFolder frozen (folder());
        if (! frozen.ok)
            GTEST_SKIP() << "chattr is not available here";
        synth->commitRoll (2, 1, 60, true);
        synth->commitRoll (3, 1, 60, true);
        // Two commits fail to save, yet only the first one reports it.
        EXPECT_EQ (count(), 1);
        EXPECT_EQ (rollFile().loadFileAsString(), before);
    }
    // The folder is writable again, so this save stores the notes that were committed while it was
    // frozen.
    synth->saveState();
    EXPECT_NE (rollFile().loadFileAsString(), before);
    {
        ImmutableFolder frozen (folder());
        synth->saveState();
    }
    EXPECT_EQ (count(), 2) << "a success rearms the message";
}

//==============================================================================
// The MIDI file as python's mido reads it back.
TEST_F (RollFile, MidiExportReadsBackWithMido)
{
    if (! haveMido())
        GTEST_SKIP() << "python3-mido missing";
    const auto mid = (temp / "out").getChildFile ("Piano Roll.mid");
    // A marker text: a successful export must leave the caller's string alone.
    juce::String error = "untouched";

    setNotes ({ { 4, 1, 72, 100 },                      // on at 960, off at 1200
                { 0, 4, 60, 90 }, { 2, 4, 60, 20 },      // overlapping: one note 0..5
                { 0, 4, 62, 90 }, { 5, 3, 62, 20 },      // apart: two notes
                { 8, 2, 126, 90 },                       // transposed past 127: absent
                { 9999, 1, 40, 90 } });                  // beyond the roll: absent
    // A single dot at bar 0 raises the whole roll by 2, so 72 is exported as 74, and 126 would
    // become 128, which MIDI cannot hold.
    synth->setTransposeDots ({ { 0.0, 2 } });
    synth->setMeter (7, 8, 16, false);
    ASSERT_TRUE (synth->writeRollMidi (mid, error, 120.0));
    EXPECT_EQ (error, "untouched");

    // Type 1 with one track and 960 ticks per quarter, which makes a sixteenth step 240 ticks.
    EXPECT_EQ (mido (mid, "print(m.type, len(m.tracks), m.ticks_per_beat)"), "1 1 960");
    // Each message type has only one of the three attributes, so the "or" chain picks the value
    // that belongs to it. 120 BPM is 500000 microseconds per quarter.
    EXPECT_EQ (mido (mid, "t=m.tracks[0]\n"
                          "print([ (x.type, getattr(x,'tempo',None) or getattr(x,'numerator',None) or getattr(x,'name',None)) for x in t[:3]])"),
               "[('set_tempo', 500000), ('time_signature', 7), ('track_name', 'Piano Roll')]");
    EXPECT_EQ (mido (mid, "ts=m.tracks[0][1]\nprint(ts.numerator, ts.denominator)"), "7 8");

    // Absolute note events (tick, kind, note, velocity); a step is 240 ticks.
    const auto events = mido (mid, "t=0\nout=[]\n"
                                   "for x in m.tracks[0]:\n"
                                   " t+=x.time\n"
                                   " if x.type in ('note_on','note_off'): out.append((t,x.type[5:],x.note,x.velocity))\n"
                                   "print(out)");
    EXPECT_TRUE (events.contains ("(960, 'on', 74, 100)")) << events;
    EXPECT_TRUE (events.contains ("(1200, 'off', 74, 0)")) << events;
    EXPECT_TRUE (events.contains ("(0, 'on', 62, 90)")) << events;
    // The merged note covers steps 0 to 5 and ends at 6 * 240 = 1440, where the later of the two
    // notes ends.
    EXPECT_TRUE (events.contains ("(1440, 'off', 62, 0)")) << events;
    EXPECT_FALSE (events.contains ("'on', 62, 20)")) << "merged: the second velocity is dropped: " << events;
    EXPECT_TRUE (events.contains ("(0, 'on', 64, 90)")) << events;
    // The first note of this pitch ends at 960 and the second starts at 5 * 240 = 1200; the free
    // step between them keeps them apart.
    EXPECT_TRUE (events.contains ("(1200, 'on', 64, 20)")) << events;
    // One for 74, one for the merged 62 and two for 64; the notes at 126 and 40 add none.
    EXPECT_EQ (mido (mid, "print(sum(1 for x in m.tracks[0] if x.type=='note_on'))"), "4") << events;
}

// Notes entered one after another stay notes of their own: four A3
// sixteenths are four notes, the note-off of each written before the next
// note-on at the same tick; only notes that truly overlap become one.
TEST_F (RollFile, RepeatedNotesStaySeparateInMidi)
{
    if (! haveMido())
        GTEST_SKIP() << "python3-mido missing";
    const auto mid = temp / "Piano Roll.mid";
    juce::String error;
    setNotes ({ { 0, 1, 57, 100 }, { 1, 1, 57, 90 }, { 2, 1, 57, 80 }, { 3, 1, 57, 70 },   // four sixteenths
                { 0, 2, 64, 100 }, { 2, 2, 64, 60 },                                        // touching eighths
                { 0, 4, 60, 100 }, { 2, 4, 60, 50 } });                                     // overlapping: one 0..5
    synth->setMeter (4, 4, 16, false);
    ASSERT_TRUE (synth->writeRollMidi (mid, error, 120.0)) << error;

    // Every note event in file order: tick, kind, note, velocity.
    const auto events = mido (mid, "t=0\nout=[]\n"
                                   "for x in m.tracks[0]:\n"
                                   " t+=x.time\n"
                                   " if x.type in ('note_on','note_off'): out.append('%d %s %d %d'%(t,x.type[5:],x.note,x.velocity))\n"
                                   "print(', '.join(out))");
    // Within one tick the note-offs come first, then the note-ons, each group by rising pitch, as
    // tick 480 shows with two of both.
    EXPECT_EQ (events, "0 on 57 100, 0 on 60 100, 0 on 64 100, "
                       "240 off 57 0, 240 on 57 90, "
                       "480 off 57 0, 480 off 64 0, 480 on 57 80, 480 on 64 60, "
                       "720 off 57 0, 720 on 57 70, "
                       "960 off 57 0, 960 off 64 0, 1440 off 60 0");
    // Read as mido pairs them: four A3 notes of one sixteenth each.
    EXPECT_EQ (mido (mid, "t=0\nopen={}\nnotes=[]\n"
                          "for x in m.tracks[0]:\n"
                          " t+=x.time\n"
                          " if x.type=='note_on': open[x.note]=t\n"
                          " elif x.type=='note_off' and x.note==57: notes.append((open.pop(x.note),t))\n"
                          "print(notes)"),
               "[(0, 240), (240, 480), (480, 720), (720, 960)]");
}

// Tempo bounds, the dots' rounding, the empty roll and failed writes.
TEST_F (RollFile, MidiTempoRoundingAndFailures)
{
    if (! haveMido())
        GTEST_SKIP() << "python3-mido missing";
    const auto mid = temp / "Piano Roll.mid";
    juce::String error;

    EXPECT_FALSE (synth->hasRollNotes());
    EXPECT_FALSE (synth->writeRollMidi (mid, error, 120.0));
    EXPECT_EQ (error, "The piano roll is empty.");
    EXPECT_FALSE (mid.exists());

    // Velocity 0 is chosen because MIDI reads a note-on with velocity 0 as a note-off.
    setNotes ({ { 8, 1, 60, 0 } }); // bar 0.5 at 16 steps a bar
    // The shift runs in a straight line between dots: halfway from 0 to 3 it is 1.5.
    synth->setTransposeDots ({ { 0.0, 0 }, { 1.0, 3 } });
    EXPECT_TRUE (synth->hasRollNotes());
    // The tempo is 60000000 / BPM, held between 20 and 300 BPM: 350 is written as 200000, which is
    // 300 BPM, and 10 as 3000000, which is 20 BPM.
    for (auto [bpm, tempo] : { std::pair { 350.0, 200000 }, std::pair { 10.0, 3000000 }, std::pair { 120.0, 500000 } })
    {
        ASSERT_TRUE (synth->writeRollMidi (mid, error, bpm));
        EXPECT_EQ (mido (mid, "print(m.tracks[0][0].tempo)"), juce::String (tempo)) << bpm;
    }
    EXPECT_EQ (mido (mid, "print([ (x.note, x.velocity) for x in m.tracks[0] if x.type=='note_on'])"), "[(62, 1)]")
        << "1.5 rounds away from zero; velocity at least 1";

    // A failed write keeps the old file.
    const auto before = TestTools::bytesOf (mid);
    {
        ImmutableFolder frozen (temp.folder);
        if (! frozen.ok)
            GTEST_SKIP() << "chattr is not available here";
        // Different notes, so a write that got through would change the bytes compared below.
        setNotes ({ { 0, 1, 50, 90 } });
        EXPECT_FALSE (synth->writeRollMidi (mid, error, 120.0));
        EXPECT_EQ (error, "Could not write " + mid.getFullPathName());
    }
    EXPECT_EQ (TestTools::bytesOf (mid), before);

    // A plain file stands where the export needs a folder, so creating the parent must fail, and
    // the message names that parent, not the MIDI file.
    const auto blocker = temp / "blocker";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (synth->writeRollMidi (blocker.getChildFile ("Piano Roll.mid"), error, 120.0));
    EXPECT_EQ (error, "Could not create " + blocker.getFullPathName());
}
