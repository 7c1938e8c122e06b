/*
 * Checks what the rack renders offline and writes to disk: the sequence as audio, pads and
 * arrangement as WAV files, and the pattern as a MIDI file. The files are read back with outside
 * tools, sox for audio and mido for MIDI, so a fault shared by a writer and its own reader would
 * still show. States that the rack's setters do not produce are made by taking a snapshot,
 * changing a copy of the pattern or a pad name, and restoring it. All output goes into subfolders
 * of the fixture's data folder.
 */
#include "DrumRackTestUtil.h"
#include "support/AudioTestTools.h"

#include <cmath>

using DrumExport = drumtest::RackFixture;
using TestTools::quoted;
using TestTools::shell;

namespace
{
    juce::String soxi (const juce::String& flag, const juce::File& f)
    {
        return shell ("soxi " + flag + " " + quoted (f)).trim();
    }

    // sox's "Maximum amplitude" of one channel (1-based).
    double channelPeak (const juce::File& f, int channel)
    {
        // sox prints its statistics to the error stream, so that is merged into the text being
        // searched.
        const auto text = shell ("sox " + quoted (f) + " -n remix " + juce::String (channel) + " stat 2>&1");
        const auto line = text.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
        // A missing line gives -1, so a failed run of sox cannot pass for a silent channel, whose
        // peak is 0.
        return line.trim().isEmpty() ? -1.0 : line.trim().getDoubleValue();
    }

    // Every message of a MIDI file as mido reads it, with absolute ticks.
    juce::var readMidi (const juce::File& f)
    {
        // A MIDI file stores the time since the previous message. The script adds these up within
        // each track and puts the sum in place of the difference.
        const auto script = "import mido, json, sys\n"
                            "m = mido.MidiFile(sys.argv[1])\n"
                            "out = {'type': m.type, 'tpb': m.ticks_per_beat, 'tracks': len(m.tracks), 'events': []}\n"
                            "for tr in m.tracks:\n"
                            "    t = 0\n"
                            "    for msg in tr:\n"
                            "        t += msg.time\n"
                            "        d = msg.dict(); d['tick'] = t; d.pop('time', None)\n"
                            "        out['events'].append(d)\n"
                            "print(json.dumps(out))\n";
        // If the script fails, the parsed result is not an object; the tests check that before
        // reading events.
        return juce::JSON::parse (TestTools::run ({ "/usr/bin/python3", "-c", script, f.getFullPathName() }));
    }

    // "on note tick velocity" / "off note tick" lines of the channel-10 notes.
    juce::StringArray noteLines (const juce::var& midi)
    {
        juce::StringArray lines;
        // Needs a successfully read file, since the event array is dereferenced unchecked.
        for (auto& e : *midi["events"].getArray())
        {
            const auto type = e["type"].toString();
            if (type != "note_on" && type != "note_off")
                continue;
            // By the MIDI standard a note-on with velocity 0 ends a note, so it is listed as an
            // off.
            const bool on = type == "note_on" && (int) e["velocity"] > 0;
            auto text = juce::String (on ? "on " : "off ") + e["note"].toString() + " " + e["tick"].toString();
            if (on)
                text << " " << e["velocity"].toString();
            // mido counts channels from 0, so channel 10 is 9 here. Another channel is spelled out
            // in the line and so breaks the comparison.
            if ((int) e["channel"] != 9)
                text << " channel " << e["channel"].toString();
            lines.add (text);
        }
        return lines;
    }

    void clearPattern (DrumRack& rack)
    {
        // Replaces just the pattern; the pads come back as they were in the snapshot.
        auto s = rack.takeSnapshot();
        s.pattern = std::make_shared<DrumRack::Pattern>();
        rack.restoreSnapshot (s);
    }

    // The result points into the given value and is valid only as long as that lives; null means
    // no event of this type.
    const juce::var* firstEvent (const juce::var& midi, const juce::String& type)
    {
        for (auto& e : *midi["events"].getArray())
            if (e["type"].toString() == type)
                return &e;
        return nullptr;
    }
}

TEST_F (DrumExport, SequenceLengthFollowsTempoAndGridAndMatchesThePlayedSequence)
{
    rack->setHear (false);
    rack->assignAudio (0, drumtest::stepSound (1, 200, 0.5f), 48000.0, "Kick", {});
    rack->assignAudio (1, drumtest::stepSound (2, 300, -0.25f), 48000.0, "Hat", {});
    rack->setSequenceLength (1);
    for (int s : { 0, 4, 8, 12 })
        rack->setStep (0, 0, s, true);
    for (int s : { 2, 6, 15 })
        rack->setStep (1, 0, s, true);

    // The offline render is the sequence as the rack plays it, one pass.
    juce::AudioBuffer<float> offline;
    // A pad of -1 renders all pads together.
    ASSERT_TRUE (rack->renderSequence (offline, -1, 120.0));
    ASSERT_EQ (offline.getNumChannels(), 2);
    // One bar is 16 steps of 6000 samples.
    ASSERT_EQ (offline.getNumSamples(), 96000);
    rack->setPlaying (true);
    const auto live = drumtest::render (*rack, 96000);
    rack->setPlaying (false);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 96000; ++i)
            ASSERT_NEAR (offline.getSample (c, i), live.getSample (c, i), 1e-6f) << "channel " << c << " sample " << i;

    // One pad alone leaves the other's steps out.
    juce::AudioBuffer<float> hat;
    ASSERT_TRUE (rack->renderSequence (hat, 1, 120.0));
    // Pad 1 first sounds at step 2, sample 12000. The part before it would hold pad 0's hit at
    // step 0 if pads were mixed.
    EXPECT_EQ (hat.getMagnitude (0, 0, 12000), 0.0f);
    EXPECT_GT (hat.getMagnitude (0, 12000, 200), 0.2f);
    EXPECT_EQ (hat.getMagnitude (0, 24000, 500), 0.0f) << "pad 0's step 4 is not in pad 1's render";

    // Lengths: tempo held to 20..300 (NaN as 120); a bar of 4 steps at grid 4
    // is as long as 16 steps at grid 16.
    struct Case { double bpm; int grid; int samples; };
    // A tempo of 0 plays as 20, six times slower than 120: 6 x 96000 = 576000. 1e9 plays as 300:
    // 96000 x 120 / 300 = 38400.
    for (const auto& c : { Case { 120.0, 16, 96000 }, Case { std::nan (""), 16, 96000 }, Case { 0.0, 16, 576000 },
                           Case { 1e9, 16, 38400 }, Case { 120.0, 4, 96000 } })
    {
        rack->setMeter (4, 4, c.grid, false);
        // Set again for each grid, so there is a step to render in each case.
        rack->setStep (0, 0, 0, true);
        juce::AudioBuffer<float> out;
        ASSERT_TRUE (rack->renderSequence (out, -1, c.bpm));
        EXPECT_EQ (out.getNumSamples(), c.samples) << "bpm " << c.bpm << " grid " << c.grid;
    }

    // Nothing to render leaves the buffer untouched.
    juce::AudioBuffer<float> untouched (1, 7);
    // Pads run from 0 to 15, so 16 is just out of range.
    EXPECT_FALSE (rack->renderSequence (untouched, 16, 120.0));
    EXPECT_FALSE (rack->renderSequence (untouched, 5, 120.0)) << "pad 5 has no step";
    clearPattern (*rack);
    EXPECT_FALSE (rack->hasSteps());
    EXPECT_FALSE (rack->renderSequence (untouched, -1, 120.0));
    EXPECT_EQ (untouched.getNumSamples(), 7);
}

TEST_F (DrumExport, PadFilesAndArrangementAreWrittenAs24BitWav)
{
    if (! TestTools::haveTool ("soxi"))
        GTEST_SKIP() << "soxi is not installed";
    rack->setHear (false);
    // The three pads have different rates, which shows that a pad file keeps the rate of its own
    // sound.
    rack->assignAudio (0, drumtest::stepSound (1, 4410, 0.5f), 44100.0, "Kick", {});
    rack->setPitch (0, 12);
    rack->assignAudio (1, drumtest::stepSound (1, 4800, 0.5f), 48000.0, "Snare", {});
    rack->setPan (1, -1.0f);
    rack->assignAudio (4, drumtest::stepSound (2, 960, 0.5f), 96000.0, "Hat", {});
    rack->setSequenceLength (1);
    rack->setStep (0, 0, 0, true);

    const auto folder = dataFolder.getChildFile ("export/kit");
    // Mode 0 writes the pads and mode 1 the arrangement; neither touches the other's output.
    const auto pads = rack->exportAudio (folder, 0, 120.0);
    EXPECT_EQ (pads.error, "");
    EXPECT_EQ (pads.padsWritten, 3);
    EXPECT_FALSE (pads.arrangementWritten);

    // Pitch +12 halves the region, at the pad's own rate.
    const auto kick = folder.getChildFile ("01 Kick.wav");
    EXPECT_EQ (soxi ("-s", kick), "2205");
    EXPECT_EQ (soxi ("-r", kick), "44100");
    EXPECT_EQ (soxi ("-b", kick), "24");
    // A mono pad panned fully left becomes stereo with the right silent.
    const auto snare = folder.getChildFile ("02 Snare.wav");
    EXPECT_EQ (soxi ("-c", snare), "2");
    EXPECT_GT (channelPeak (snare, 1), 0.4);
    EXPECT_EQ (channelPeak (snare, 2), 0.0);
    EXPECT_EQ (soxi ("-r", folder.getChildFile ("05 Hat.wav")), "96000");
    // Three files for three loaded pads: empty pads leave no file, and neither does the
    // arrangement.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 3);

    const auto arrangement = rack->exportAudio (folder, 1, 120.0);
    EXPECT_EQ (arrangement.error, "");
    EXPECT_TRUE (arrangement.arrangementWritten);
    EXPECT_EQ (arrangement.padsWritten, 0);
    const auto wav = folder.getChildFile ("Arrangement.wav");
    EXPECT_EQ (soxi ("-s", wav), "96000");
    // The arrangement has one rate of its own, although its only sounding pad is at 44.1 kHz.
    EXPECT_EQ (soxi ("-r", wav), "48000");
    EXPECT_EQ (soxi ("-b", wav), "24");

    // Without steps the arrangement is simply not written.
    rack->setStep (0, 0, 0, false);
    // An empty sequence is not an error, so callers have to look at the written flag as well as
    // the error text.
    const auto empty = rack->exportAudio (dataFolder.getChildFile ("empty"), 1, 120.0);
    EXPECT_EQ (empty.error, "");
    EXPECT_FALSE (empty.arrangementWritten);
    EXPECT_FALSE (dataFolder.getChildFile ("empty/Arrangement.wav").exists());

    // A folder that is a file cannot be created.
    const auto blocker = dataFolder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto blocked = rack->exportAudio (blocker, 0, 120.0);
    EXPECT_EQ (blocked.error, "Could not create " + blocker.getFullPathName());
    EXPECT_EQ (blocked.padsWritten, 0);
}

TEST_F (DrumExport, PadFileNamesStayInsideTheFolder)
{
    rack->setHear (false);
    rack->assignAudio (2, drumtest::stepSound (1, 100, 0.5f), 48000.0, "x", {});
    struct Case { const char* name; const char* file; };
    // Characters that file names cannot hold become spaces, and the ends are trimmed. In "a: b/c"
    // the colon turns into a second space beside the existing one, and both stay. A name with
    // nothing left becomes "Pad". The last name has 44 characters and is cut to 40.
    const Case cases[] = {
        { "", "03 Pad.wav" },
        { " \\/:*?\"<>| ", "03 Pad.wav" },
        { "a: b/c", "03 a  b c.wav" },
        { "../up", "03 .. up.wav" },
        { "0123456789012345678901234567890123456789tail", "03 0123456789012345678901234567890123456789.wav" },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        // The name as stored (assignAudio would keep an earlier one).
        auto snap = rack->takeSnapshot();
        snap.pads[2].name = juce::CharPointer_UTF8 (c.name);
        rack->restoreSnapshot (snap);
        // A folder for each case, since the first two expect the same file name and one could
        // otherwise pass on the other's file.
        const auto folder = dataFolder.getChildFile ("names-" + juce::String (index++));
        const auto result = rack->exportAudio (folder, 0, 120.0);
        EXPECT_EQ (result.padsWritten, 1) << c.name;
        EXPECT_TRUE (folder.getChildFile (c.file).existsAsFile()) << c.name << " -> " << c.file;
    }
}

// A pad sounds once at a time: repeated hits are notes of their own, and a
// hit whose length reaches past the pad's next hit ends a tick before it,
// so no two notes of one pad overlap in the file.
TEST_F (DrumExport, MidiHitsOfOnePadNeverOverlap)
{
    rack->setHear (false);
    rack->setMeter (4, 4, 16, false);
    rack->setSequenceLength (1);
    for (int s : { 0, 1, 2, 3 })
        rack->setStep (0, 0, s, true);
    rack->setStep (1, 0, 0, true);
    rack->setStep (1, 0, 2, true);
    rack->setStep (2, 0, 0, true);
    auto snap = rack->takeSnapshot();
    // The snapshot holds the pattern by shared pointer, so it is copied before the change; writing
    // through the pointer could alter a pattern that others hold too.
    auto pattern = std::make_shared<DrumRack::Pattern> (*snap.pattern);
    // The indices are pad, bar and step, and the length counts steps.
    pattern->stepLengths[1][0][0] = 4;   // reaches past the hit at step 2
    pattern->stepLengths[2][0][0] = 2;   // ends where nothing follows
    snap.pattern = pattern;
    rack->restoreSnapshot (snap);

    const auto file = dataFolder.getChildFile ("midi/hits.mid");
    juce::String error;
    // 36 is the note of pad 0, and each further pad is one note higher.
    ASSERT_TRUE (rack->writeMidiFile (file, 36, error, 120.0)) << error;
    const auto midi = readMidi (file);
    ASSERT_TRUE (midi.isObject()) << "mido could not read the file";
    // A step is 240 ticks. Pad 0's first three notes end a tick early at 239, 479 and 719, and its
    // last runs to 960. Pad 1's length of 4 would reach 960 but is cut to 479 by its hit at 480.
    // Pad 2 keeps its full 480, as nothing follows. At the same tick an off comes before an on.
    EXPECT_EQ (noteLines (midi).joinIntoString (", "),
               "on 36 0 127, on 37 0 127, on 38 0 127, off 36 239, on 36 240 127, off 36 479, off 37 479, off 38 480, "
               "on 36 480 127, on 37 480 127, off 36 719, off 37 720, on 36 720 127, off 36 960");
}

TEST_F (DrumExport, MidiFileReadsBackWithMido)
{
    rack->setHear (false);
    rack->setMeter (4, 4, 16, false);
    rack->setSequenceLength (2);
    // Pad 0: steps 0 and 1 (the first note ends a tick early), then step 3.
    for (int s : { 0, 1, 3 })
        rack->setStep (0, 0, s, true);
    rack->setStep (1, 1, 0, true);
    // Pads 7 and 8 lie on either side of the highest MIDI note once the base note is 120 further
    // down: 127 still exists, 128 does not.
    rack->setStep (7, 0, 8, true);
    rack->setStep (8, 0, 8, true);
    // A stored velocity of 0 (an older file) is written as 1.
    auto snap = rack->takeSnapshot();
    auto pattern = std::make_shared<DrumRack::Pattern> (*snap.pattern);
    pattern->stepVelocity[1][1][0] = 0;
    snap.pattern = pattern;
    rack->restoreSnapshot (snap);

    const auto file = dataFolder.getChildFile ("midi/out/Sequence.mid");
    juce::String error;
    ASSERT_TRUE (rack->writeMidiFile (file, 36, error, 120.0)) << error;
    const auto midi = readMidi (file);
    ASSERT_TRUE (midi.isObject()) << "mido could not read the file";
    EXPECT_EQ ((int) midi["type"], 1);
    EXPECT_EQ ((int) midi["tpb"], 960);
    EXPECT_EQ ((int) midi["tracks"], 1);
    ASSERT_NE (firstEvent (midi, "track_name"), nullptr);
    EXPECT_EQ ((*firstEvent (midi, "track_name"))["name"].toString(), "Sequence");
    ASSERT_NE (firstEvent (midi, "time_signature"), nullptr);
    EXPECT_EQ ((int) (*firstEvent (midi, "time_signature"))["numerator"], 4);
    EXPECT_EQ ((int) (*firstEvent (midi, "time_signature"))["denominator"], 4);
    // The tempo is stored as microseconds per quarter note: 60000000 / 120 = 500000.
    EXPECT_EQ ((int) (*firstEvent (midi, "set_tempo"))["tempo"], 500000);
    // Step 1 is followed by an empty step, so its note keeps its full length to 480. Step 8 lies
    // at 8 x 240 = 1920 and the second bar starts at 16 x 240 = 3840.
    EXPECT_EQ (noteLines (midi).joinIntoString (", "),
               "on 36 0 127, off 36 239, on 36 240 127, off 36 480, on 36 720 127, off 36 960, "
               "on 43 1920 127, on 44 1920 127, off 43 2160, off 44 2160, on 37 3840 1, off 37 4080");

    // Tempo table; base note 120 leaves pads 8..15 out.
    struct Case { double bpm; int tempo; };
    // 400 is held to 300 BPM, or 200000 microseconds, and 10 to 20 BPM, or 3000000.
    for (const auto& c : { Case { 400.0, 200000 }, Case { 10.0, 3000000 }, Case { std::nan (""), 500000 } })
    {
        // The same file is written over each time, which also prepares the check for leftovers
        // below.
        ASSERT_TRUE (rack->writeMidiFile (file, 120, error, c.bpm));
        const auto m = readMidi (file);
        EXPECT_EQ ((int) (*firstEvent (m, "set_tempo"))["tempo"], c.tempo) << c.bpm;
        const auto lines = noteLines (m).joinIntoString (", ");
        EXPECT_TRUE (lines.contains ("on 127 1920")) << lines;
        EXPECT_FALSE (lines.contains (" 128 ")) << lines;
        // Three notes of pad 0 and one each of pads 1 and 7 make five, with an on and an off
        // apiece. Pad 8 is left out without failing the export.
        EXPECT_EQ (noteLines (m).size(), 10) << lines;
    }
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 1)
        << "rewrites leave no temporary file";

    // Refusals.
    clearPattern (*rack);
    EXPECT_FALSE (rack->writeMidiFile (file, 36, error, 120.0));
    EXPECT_EQ (error, "The sequence is empty.");
    // With a step in place again, the refusal below can only come from the folder and not from an
    // empty sequence.
    rack->setStep (0, 0, 0, true);
    const auto blocker = dataFolder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // The parent of the target is a plain file, so the folder cannot be made; the message names
    // that parent and not the MIDI file.
    EXPECT_FALSE (rack->writeMidiFile (blocker.getChildFile ("a.mid"), 36, error, 120.0));
    EXPECT_EQ (error, "Could not create " + blocker.getFullPathName());
}
