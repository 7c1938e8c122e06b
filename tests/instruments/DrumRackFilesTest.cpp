/*
 * Checks what the drum rack writes to disk and what it takes back: rack.json, the WAV files of the
 * pads, and sound files loaded onto a pad. The usual path is to change the rack, swap it for a new
 * one with makeRack and then call loadRack, so that the state found afterwards has come from the
 * disk. Other tests write the files by hand first, to give the loader text and audio that the rack
 * would not save itself. The tools jq and soxi look at saved files from outside, so those checks
 * do not depend on the rack's own reader.
 */
#include "DrumRackTestUtil.h"

using DrumFiles = drumtest::RackFixture;

namespace
{
    // Runs the filter over the file and returns what jq prints. The -r option prints strings
    // without their quotes, and trim takes off the line end, so results compare directly with
    // plain text.
    juce::String jq (const juce::File& file, const juce::String& filter)
    {
        juce::String out;
        drumtest::run ({ "jq", "-r", filter, file.getFullPathName() }, &out);
        return out.trim();
    }

    // Asks soxi for one property, or for its whole report when the flag is empty.
    juce::String soxi (const juce::String& flag, const juce::File& file)
    {
        juce::String out;
        juce::StringArray args { "soxi" };
        // An empty flag is left out, because it would reach soxi as an argument of its own and be
        // taken for a file name.
        if (flag.isNotEmpty())
            args.add (flag);
        args.add (file.getFullPathName());
        drumtest::run (args, &out, false);
        return out.trim();
    }
}

TEST_F (DrumFiles, RackJsonHasItsKeysInOrderTheFullStepsStringAndCrlfLines)
{
    // No saveRack follows: setting a step is enough to write the file.
    rack->setStep (0, 0, 4, true);
    const auto file = rackJson();
    ASSERT_TRUE (file.existsAsFile());

    // 16 pads x 32 bars x 64 steps = 32768 characters. The string has room for 64 steps in each
    // bar even while fewer are in play.
    EXPECT_EQ (jq (file, ".steps|length"), "32768");
    // Pad 0, bar 0, step 4 is the character at index 4, and no other character may be "1".
    EXPECT_EQ (jq (file, ".steps|indices(\"1\")|tostring"), "[4]");
    EXPECT_EQ (jq (file, ".stepLengths|tostring"), "[]");
    EXPECT_EQ (jq (file, ".stepVelocity|tostring"), "[]");
    // keys_unsorted gives the keys in file order; plain keys would sort them and hide a change of
    // order.
    EXPECT_EQ (jq (file, "keys_unsorted|join(\",\")"),
               "pads,steps,stepLengths,stepVelocity,velocityLane,loop,hear,pencil,bar,bars,length");
    EXPECT_EQ (jq (file, ".pads[0]|keys_unsorted|join(\",\")"),
               "name,volume,pitch,fine,reverse,length,regionStart,attack,decay,sustain,release,low,high,pan,mono,clip");
    EXPECT_EQ (jq (file, ".pads|length"), "16");

    // Multi-line text, every line ending in CRLF.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const juce::String text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const int lines = juce::StringArray::fromLines (text).size();
    // Guards the comparison below: a file without line breaks would pass it with 0 equal to 0.
    EXPECT_GT (lines, 20);
    int crlf = 0, lf = 0;
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == '\n')
        {
            ++lf;
            crlf += (i > 0 && text[i - 1] == '\r') ? 1 : 0;
        }
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ (crlf, lf);

    // A length and a velocity are written for steps that are on.
    const auto rows = rack->padRows (0);
    int start = 0, length = 0;
    bool changed = false;
    // Gives the hit at step 4 of row 0 a length of 3. The last three arguments are results, which
    // this test does not look at.
    rack->resizeStepOver (rows, 0, 4, 4, 3, start, length, changed);
    rack->setStepVelocities ({ { 0, 4 } }, 90);
    rack->saveRack();
    // An entry is pad, bar, step, value, so [0,0,4,3] is length 3 at step 4 of pad 0's first bar.
    EXPECT_EQ (jq (rackJson(), ".stepLengths|tostring"), "[[0,0,4,3]]");
    EXPECT_EQ (jq (rackJson(), ".stepVelocity|tostring"), "[[0,0,4,90]]");

    // The whole file is exactly the JSON writer's multi-line form.
    rack->setStep (9, 31, 63, true);
    // Velocities are addressed by row and by a step counted through the whole sequence. At 16
    // steps to a bar, step 15 of bar 31 is 31 * 16 + 15 = 511.
    rack->setStepVelocities ({ { 9, 31 * 16 + 15 } }, 1);
    rack->setStep (9, 31, 15, true);
    rack->setStepVelocities ({ { 9, 31 * 16 + 15 } }, 5);
    rack->saveRack();
    const auto written = rackJson().loadFileAsString();
    // Parsing and writing again must give the same text. The false asks for several lines and 15
    // is the largest number of decimal places, so both must match what the save uses.
    EXPECT_EQ (written, juce::JSON::toString (juce::JSON::parse (written), false, 15));
    makeRack();
    // The new rack is saved without loading first, which puts the form of a rack without hits
    // through the same check.
    rack->saveRack();
    const auto empty = rackJson().loadFileAsString();
    EXPECT_EQ (empty, juce::JSON::toString (juce::JSON::parse (empty), false, 15));
}

TEST_F (DrumFiles, SavedStateLoadsBackWhole)
{
    rack->assignAudio (5, drumtest::stepSound (2, 2000, 0.25f), 44100.0, "Rim", "clip-9");
    rack->setPan (5, -0.25f);
    // 0.25 + 0.5 stays below 1, so the loader, which cuts a region at the end of the sound, has
    // nothing to shorten.
    rack->setRegion (5, 0.25f, 0.5f);
    // These three values fit each other: first bar 1 plus 2 bars shown is within the length of 4.
    // The limits applied on load therefore leave them as they are.
    rack->setSequenceLength (4);
    rack->setBarsShown (2);
    rack->setFirstBar (1);
    rack->setStep (5, 3, 15, true);
    rack->setSequenceLoop (false);
    rack->setHear (false);

    makeRack();
    // Nothing in this test calls saveRack, so the edits must have reached the disk by themselves
    // before this reads them.
    rack->loadRack();
    const auto p = rack->padRecord (5);
    EXPECT_EQ (p.name, "Rim");
    EXPECT_EQ (p.clip, "clip-9");
    EXPECT_FLOAT_EQ (p.pan, -0.25f);
    EXPECT_FLOAT_EQ (p.regionStart, 0.25f);
    EXPECT_FLOAT_EQ (p.length, 0.5f);
    // Stops the test here if the audio is gone, since the lines below dereference the pointer.
    ASSERT_NE (p.sample, nullptr);
    EXPECT_EQ (p.sample->getNumChannels(), 2);
    EXPECT_EQ (p.sample->getNumSamples(), 2000);
    EXPECT_EQ (p.sampleRate, 44100.0);
    // Reads the second channel, so a sound that came back with only its first channel filled would
    // be noticed.
    EXPECT_FLOAT_EQ (p.sample->getSample (1, 100), 0.25f);
    EXPECT_TRUE (rack->getStep (5, 3, 15));
    EXPECT_EQ (rack->getSequenceLength(), 4);
    EXPECT_EQ (rack->getBarsShown(), 2);
    EXPECT_EQ (rack->getFirstBar(), 1);
    EXPECT_FALSE (rack->getLoop());
    EXPECT_FALSE (rack->getHear());
}

TEST_F (DrumFiles, LoadFollowsTheClampsAndTheStepsStringLength)
{
    // One hand-written rack.json and the check to run on the rack that has loaded it.
    struct Case
    {
        const char* what;
        juce::String json;
        std::function<void (DrumRack&)> check;
    };

    const auto ones = [] (int n) { return juce::String::repeatedString ("1", n); };
    const Case cases[] = {
        { "16384 characters fill steps 0..31", "{\"steps\":\"" + ones (16384) + "\"}", [] (DrumRack& r)
          {
              // The string length sets how many steps a bar gets: 16384 / (16 pads * 32 bars) =
              // 32, so step 31 is on and step 32 stays off, even in the last bar of the last pad.
              EXPECT_TRUE (r.getStep (0, 0, 0));
              EXPECT_TRUE (r.getStep (15, 31, 31));
              EXPECT_FALSE (r.getStep (0, 0, 32));
              EXPECT_FALSE (r.getStep (15, 31, 63));
          } },
        { "8000 characters set nothing", "{\"steps\":\"" + ones (8000) + "\"}", [] (DrumRack& r)
          {
              // 8000 is short of the 16 * 32 * 16 = 8192 characters that 16 steps a bar need, so
              // not even the first step is taken.
              EXPECT_FALSE (r.getStep (0, 0, 0));
          } },
        { "a part pad block stops the reading", "{\"steps\":\"" + ones (8192 + 100) + "\"}", [] (DrumRack& r)
          {
              // The first 8192 characters give 16 steps to each bar of each pad. The 100 left over
              // do not switch on step 16 here.
              EXPECT_TRUE (r.getStep (15, 31, 15));
              EXPECT_FALSE (r.getStep (15, 31, 16));
          } },
        { "bars over the length", "{\"bars\":8,\"length\":4}", [] (DrumRack& r)
          {
              // The sequence length wins: the bars shown drop from 8 to 4 and the length is not
              // raised.
              EXPECT_EQ (r.getBarsShown(), 4);
              EXPECT_EQ (r.getSequenceLength(), 4);
          } },
        { "first bar past the end", "{\"bar\":30,\"bars\":4,\"length\":32}", [] (DrumRack& r)
          {
              // The last place where 4 bars still fit in 32 is 32 - 4 = 28.
              EXPECT_EQ (r.getFirstBar(), 28);
          } },
        { "length missing takes bars", "{\"bars\":3}", [] (DrumRack& r)
          {
              EXPECT_EQ (r.getSequenceLength(), 3);
          } },
        { "bars 0 and 99", "{\"bars\":0,\"length\":99}", [] (DrumRack& r)
          {
              // Bars are raised to at least 1, and the length is held to 32.
              EXPECT_EQ (r.getBarsShown(), 1);
              EXPECT_EQ (r.getSequenceLength(), 32);
          } },
        { "pad keys missing and out of range",
          "{\"pads\":[{\"name\":\"A\",\"pitch\":99,\"regionStart\":0.9,\"length\":0.5,\"pan\":-5}]}", [] (DrumRack& r)
          {
              const auto p = r.padRecord (0);
              EXPECT_EQ (p.name, "A");
              // A key that is missing from a pad's entry reads as 0 here, as volume and attack
              // show.
              EXPECT_EQ (p.volume, 0.0f);
              EXPECT_EQ (p.pitch, 24);
              EXPECT_EQ (p.attack, 0.0f);
              // The region starts at 0.9, which leaves 1 - 0.9 = 0.1 of the asked 0.5. The
              // tolerance is there because that difference is not exactly 0.1f in float.
              EXPECT_NEAR (p.length, 0.1f, 1e-6f);
              EXPECT_EQ (p.pan, -1.0f);
          } },
        { "entries skipped and clamped",
          "{\"steps\":\"" + ones (32768) + "\",\"stepLengths\":[[0,0,1],[16,0,0,5],[-1,0,0,5],[0,32,0,5],[0,0,64,5],"
          "[1,2,3,9999],\"x\",[2,0,0,7,8]],\"stepVelocity\":[[0,0,0,0],[0,0,1,300],[0,0,2]]}", [] (DrumRack& r)
          {
              // 9999 is held to 2048, which is 32 bars of 64 steps.
              EXPECT_EQ (r.getStepLength (1, 2, 3), 2048);
              // A fifth number in an entry is ignored and the fourth still counts.
              EXPECT_EQ (r.getStepLength (2, 0, 0), 7);
              // [0,0,1] has no fourth number, so it is skipped and the step keeps 0, which stands
              // for no length of its own.
              EXPECT_EQ (r.getStepLength (0, 0, 0), 0);
              // Velocities are held to 1..127, so 0 becomes 1 and 300 becomes 127.
              EXPECT_EQ (r.getStepVelocity (0, 0, 0), 1);
              EXPECT_EQ (r.getStepVelocity (0, 0, 1), 127);
              // [0,0,2] lacks its value and is skipped; a hit without a stored velocity reads as
              // 127.
              EXPECT_EQ (r.getStepVelocity (0, 0, 2), 127);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rack for each case keeps the steps of one case out of the next. The text is
        // written after the swap and before loadRack, so it is what the rack reads.
        makeRack();
        ASSERT_TRUE (rackJson().replaceWithText (c.json));
        rack->loadRack();
        c.check (*rack);
    }
}

TEST_F (DrumFiles, DamagedRackFilesLoadSafelyAndAreKept)
{
    // Besides broken JSON, these hold valid JSON of the wrong shape, wrong value types, numbers
    // too large for their fields, a two-byte UTF-8 character among the steps, and a seventeenth
    // pad. The literal with that character is split in two because a hex escape would otherwise
    // swallow the digit 1 after it.
    const char* texts[] = {
        "not json at all",
        "[1,2,3]",
        "{\"pads\":[{\"name\":\"A\"",
        "{\"pads\":\"x\",\"steps\":5,\"stepLengths\":{},\"stepVelocity\":7,\"bars\":\"many\",\"loop\":[]}",
        "{\"pads\":[1,\"a\",null,{\"volume\":\"loud\",\"pitch\":1e300,\"fine\":-1e300}],\"steps\":\"10x1\"}",
        "{\"steps\":\"" "\xc3\xa9" "1\"}",
        "{\"pads\":[{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{\"name\":\"seventeenth\"}]}",
        "{\"bar\":-5,\"bars\":-3,\"length\":1e400}",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        makeRack();
        // Removes the copy kept from the text before, so each text starts without one.
        rackFolder().getChildFile ("rack.json.bad").deleteFile();
        // fromUTF8 is needed for the text that is not ASCII; a plain char pointer is read as
        // ASCII.
        ASSERT_TRUE (rackJson().replaceWithText (juce::String::fromUTF8 (text)));
        rack->loadRack();
        EXPECT_GE (rack->getBarsShown(), 1);
        EXPECT_LE (rack->getSequenceLength(), 32);
        EXPECT_GE (rack->getFirstBar(), 0);
        for (int i = 0; i < 16; ++i)
        {
            const auto p = rack->padRecord (i);
            // Written as comparisons inside EXPECT_TRUE so that a NaN fails too. The 1e300 values
            // lie outside the range of both int and float, yet must end up within these limits.
            EXPECT_TRUE (p.volume >= 0.0f && p.volume <= 1.0f);
            EXPECT_TRUE (p.pitch >= -24 && p.pitch <= 24);
            EXPECT_TRUE (p.fine >= -100.0f && p.fine <= 100.0f);
        }
    }

    // Text that is not a JSON object is kept beside the new file.
    makeRack();
    ASSERT_TRUE (rackJson().replaceWithText ("{ broken"));
    rack->loadRack();
    rack->setStep (0, 0, 0, true);
    // The setStep above has already written a new rack.json, so the old text survives only because
    // it was put aside before that save.
    EXPECT_EQ (rackFolder().getChildFile ("rack.json.bad").loadFileAsString(), "{ broken");
    EXPECT_TRUE (juce::JSON::parse (rackJson().loadFileAsString()).isObject());
}

TEST_F (DrumFiles, PadFilesAreFloatWavsAndLoadCutToAMinute)
{
    rack->assignAudio (0, drumtest::stepSound (2, 4410, 0.5f), 44100.0, "Kick", {});
    const auto wav = padFile (0);
    ASSERT_TRUE (wav.existsAsFile());
    // The whole report is printed on failure, which shows the encoding that was found instead.
    EXPECT_TRUE (soxi ("", wav).contains ("Sample Encoding: 32-bit Floating Point PCM")) << soxi ("", wav);
    EXPECT_EQ (soxi ("-r", wav), "44100");
    EXPECT_EQ (soxi ("-c", wav), "2");
    // soxi counts samples for one channel, so this is 4410 for the stereo sound and not 8820.
    EXPECT_EQ (soxi ("-s", wav), "4410");

    // A pad file longer than a minute, without an entry in rack.json.
    rackJson().deleteFile();
    juce::AudioBuffer<float> longSound (1, 44100 * 61);
    // A new AudioBuffer holds undefined values until it is cleared.
    longSound.clear();
    ASSERT_TRUE (drumtest::writeWav (padFile (2), longSound, 44100.0));
    // Files that are empty or not audio leave their pad without audio.
    padFile (4).replaceWithText ("");
    padFile (5).replaceWithText ("RIFF nonsense");

    makeRack();
    rack->loadRack();
    const auto p = rack->padRecord (2);
    ASSERT_NE (p.sample, nullptr);
    // 61 seconds are cut to 60, 44100 * 60 = 2646000 samples. Loading a saved pad shortens the
    // sound, where a drop of the same length is refused.
    EXPECT_EQ (p.sample->getNumSamples(), 44100 * 60);
    // Without an entry the name is made from the pad's number counted from 1, so index 2 gives
    // "Pad 3".
    EXPECT_EQ (rack->padName (2), "Pad 3");
    EXPECT_EQ (rack->padRecord (4).sample, nullptr);
    EXPECT_EQ (rack->padRecord (5).sample, nullptr);
}

TEST_F (DrumFiles, DropsAreCheckedForLengthAndReadability)
{
    const auto folder = dataFolder.getChildFile ("drops");
    folder.createDirectory();

    juce::AudioBuffer<float> minute (1, 44100 * 60);
    minute.clear();
    const auto exact = folder.getChildFile ("exact minute.wav");
    ASSERT_TRUE (drumtest::writeWav (exact, minute, 44100.0));
    // One sample more than the minute, so the limit is tested at its very edge: 2646000 samples
    // pass and 2646001 do not.
    juce::AudioBuffer<float> over (1, 44100 * 60 + 1);
    over.clear();
    const auto longer = folder.getChildFile ("longer.wav");
    ASSERT_TRUE (drumtest::writeWav (longer, over, 44100.0));
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("just words");

    struct Case
    {
        juce::File file;
        bool accepted;
        juce::String message;
    };
    // The accepted file must come first. The refused ones then meet a pad that already has a
    // sound, which the name check after the loop relies on.
    const Case cases[] = {
        { exact, true, "" },
        { longer, false, "That sample is longer than a minute." },
        { text, false, "That sample could not be read." },
        { folder.getChildFile ("missing.wav"), false, "Drop a sound file on a pad." },
    };
    for (const auto& c : cases)
    {
        juce::String message;
        EXPECT_EQ (rack->loadFileToPad (1, c.file, message), c.accepted) << c.file.getFileName();
        EXPECT_EQ (message, c.message) << c.file.getFileName();
    }
    // Three refusals later, pad 1 still has the first sound, named after its file without the
    // extension.
    EXPECT_EQ (rack->padName (1), "exact minute");

    // A buffer handed over directly obeys the same minute.
    statuses.clear();
    // Here the refusal is reported through the status text, where loadFileToPad hands its message
    // back to the caller. The list was cleared first, so the last status belongs to this call.
    EXPECT_FALSE (rack->assignAudio (2, over, 44100.0, "x", {}));
    EXPECT_EQ (lastStatus(), "That sample is longer than a minute.");
    EXPECT_TRUE (rack->assignAudio (2, minute, 44100.0, "x", {}));
}

TEST_F (DrumFiles, AFailedSaveKeepsWhatIsThereAndIsReportedOnce)
{
    rack->setStep (0, 0, 1, true);
    ASSERT_TRUE (rackJson().existsAsFile());

    // Something that is not a file stands where rack.json goes: the rename
    // over it fails and must leave it as it was.
    ASSERT_TRUE (rackJson().deleteFile());
    ASSERT_TRUE (rackJson().createDirectory());
    // The child file shows later whether the directory was touched, and keeps it from being
    // removed as an empty one.
    ASSERT_TRUE (rackJson().getChildFile ("keep").replaceWithText ("old"));

    statuses.clear();
    rack->setStep (0, 0, 2, true);
    rack->setStep (0, 0, 3, true);
    // Both setStep calls try to save and fail, but the second failure stays silent, so repeated
    // edits do not repeat the message.
    EXPECT_EQ (std::count (statuses.begin(), statuses.end(), juce::String ("Could not save the drum rack: Is a directory.")), 1);
    EXPECT_EQ (rackJson().getChildFile ("keep").loadFileAsString(), "old");
    // No temporary file is left behind.
    EXPECT_EQ (rackFolder().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 0);
    // The count above leaves out hidden files, so a temporary file whose name starts with a dot
    // needs this second look. rack.json is a directory here and no pad has audio, so 0 is right
    // for both.
    EXPECT_EQ (rackFolder().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);

    // Once saving works again, a later failure is reported again.
    ASSERT_TRUE (rackJson().deleteRecursively());
    // This save succeeds, which makes the rack ready to report the next failure.
    rack->setStep (0, 0, 4, true);
    EXPECT_TRUE (rackJson().existsAsFile());
    ASSERT_TRUE (rackJson().deleteFile());
    ASSERT_TRUE (rackJson().createDirectory());
    ASSERT_TRUE (rackJson().getChildFile ("keep").replaceWithText ("old"));
    statuses.clear();
    rack->setStep (0, 0, 5, true);
    EXPECT_EQ (lastStatus(), "Could not save the drum rack: Is a directory.");
    rackJson().deleteRecursively();
}
