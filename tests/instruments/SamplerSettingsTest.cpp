/*
 * Checks how the Sampler's settings and sample travel between the panel, its knobs and the two
 * files in its folder. Most tests change the piano or write "sampler.json" by hand, call restart()
 * to have the files read again, and then compare settings, button states and texts. The order
 * matters: a file must be in place before restart(), since that is when it is read. The remaining
 * tests cover failed saves, Reset and Clear, the keyboard's octave, knob scaling and the wave
 * view's handles, where a knob's own value can differ from the setting derived from it.
 */
#include "SamplerSettingsTestUtil.h"

#include <cmath>

using SamplerSettings = samplertest::Fixture;

namespace
{
    void writeJson (const juce::File& folder, const juce::String& text)
    {
        // The folder may not exist yet when a test writes its file before anything was saved. The
        // ASSERT below leaves just this helper, so the calling test carries on after a failed
        // write.
        folder.createDirectory();
        ASSERT_TRUE (folder.getChildFile ("sampler.json").replaceWithText (text));
    }
}

// "sampler.json" holds the 33 keys in their order, CRLF line ends and no
// byte-order mark, as python3's JSON reader sees it; "sample.wav" is 32-bit
// float at the sample's own rate with every channel.
TEST_F (SamplerSettings, FilesHoldTheKeysInOrderAndTheSampleAsFloat)
{
    // Three channels at 22050 Hz, so a file mixed down to stereo or resampled to 48000 would be
    // caught. At one second long, frame count and rate are the same number.
    piano->loadFromBuffer (TestTools::sine (3, 22050, 22050.0, 440.0), "three", 22050.0);
    const auto json = folder().getChildFile ("sampler.json");
    ASSERT_TRUE (json.existsAsFile());

    // Python's dicts keep insertion order, so the joined keys come out in the order of the file.
    const auto keys = TestTools::shell ("/usr/bin/python3 -c 'import json,sys; print(\",\".join(json.load(open(sys.argv[1])).keys()))' "
                                        + TestTools::quoted (json)).trim();
    EXPECT_EQ (keys, "level,start,end,on,tune,attack,decay,sustain,release,cutoff,fine,velocity,tone,root,rootCents,"
                     "voiceMode,glide,filterOn,filterType,slope,resonance,filterEnv,keyTrack,drive,lfoRate,lfoSync,"
                     "lfoDepth,lfoTarget,loop,reverse,bounce,name,keyBase");
    // jq's plain "keys" would sort the names, so keys_unsorted is needed to see the first one as
    // stored.
    EXPECT_EQ (TestTools::shell ("jq -r keys_unsorted[0] " + TestTools::quoted (json)).trim(), "level");

    const auto bytes = TestTools::bytesOf (json);
    const auto* p = static_cast<const unsigned char*> (bytes.getData());
    ASSERT_GT (bytes.getSize(), 3u);
    // 0xef is the first byte of a UTF-8 byte-order mark. The size check above keeps this read
    // inside the data.
    EXPECT_NE (p[0], 0xef);
    int lf = 0, crlf = 0;
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (p[i] == '\n')
        {
            ++lf;
            // The test for i > 0 keeps a line feed at the very first byte from reading in front of
            // the buffer.
            crlf += i > 0 && p[i - 1] == '\r' ? 1 : 0;
        }
    // Without this, a file written on a single line would pass the comparison below with 0 equal
    // to 0.
    EXPECT_GT (lf, 30);
    EXPECT_EQ (lf, crlf);
    EXPECT_EQ (TestTools::shell ("jq -r .name " + TestTools::quoted (json)).trim(), "three");

    const auto wav = TestTools::quoted (folder().getChildFile ("sample.wav"));
    EXPECT_TRUE (TestTools::shell ("soxi " + wav).contains ("32-bit Floating Point PCM"));
    EXPECT_EQ (TestTools::shell ("soxi -r " + wav).trim(), "22050");
    EXPECT_EQ (TestTools::shell ("soxi -c " + wav).trim(), "3");
    EXPECT_EQ (TestTools::shell ("soxi -s " + wav).trim(), "22050");
}

// A save and a restart bring every control back.
TEST_F (SamplerSettings, RestartRestoresWhatWasSaved)
{
    piano->loadFromBuffer (TestTools::sine (1, 48000, 48000.0, 440.0), "a4", 48000.0);
    // Tune spans -24 to 24, so 0.75 gives -24 + 0.75 * 48 = 12.
    piano->knob (SamplePiano::tuneKnob).setNormalisedValue (0.75f);   // +12
    // Start ends at 0.999, not 1, so a normalised 0.2 is stored as 0.1998.
    piano->knob (SamplePiano::startKnob).setNormalisedValue (0.2f);
    piano->setVoiceMode (1);
    // Depth is still 0 here, and choosing a target then raises it to 0.3, which the check after
    // the restart expects.
    piano->chooseLfoTarget (2);
    piano->setPlayDirection (2);
    piano->setLoop (true);
    piano->setOn (false);

    restart();
    const auto& s = piano->settings;
    EXPECT_EQ (s.tune, 12);
    EXPECT_NEAR (s.start, 0.2f * 0.999f, 1e-5);
    EXPECT_EQ (s.root, 69);
    EXPECT_EQ (s.voiceMode, 1);
    EXPECT_EQ (s.lfoTarget, 2);
    EXPECT_NEAR (s.lfoDepth, 0.3f, 1e-6);
    EXPECT_TRUE (s.bounce && s.loop && ! s.reverse);
    EXPECT_FALSE (s.on);
    // The on state lives in the settings, in an atomic and in the button's text; all three have to
    // follow the file.
    EXPECT_FALSE (piano->on.load());
    EXPECT_EQ (piano->onButton.getButtonText(), "Off");
    EXPECT_TRUE (piano->bounceToggle.getToggleState());
    EXPECT_EQ (piano->nameLabel.getText(), "a4");
    EXPECT_EQ (frames(), 48000);
    EXPECT_EQ (piano->knob (SamplePiano::rootKnob).getText(), "A4");
}

// The reader's rules, one stored object per row.
TEST_F (SamplerSettings, ReadingHoldsFieldsToTheirRules)
{
    // Each row's object holds a few keys, so it also shows that a file with the others absent is
    // accepted.
    struct Row
    {
        const char* json;
        std::function<void (const SamplePiano&)> check;
    };
    // Key bases snap to octaves, 50 to 48, but the limits have the last word: 130 ends at 116,
    // which is no multiple of 12. Target 1 is not kept: it becomes 0 with some depth and -1
    // without. An angle of 0.7 sets the slope to 1 unless the object has its own slope or
    // filterType, and an angle of 0.0005 opens the cutoff to 20000 despite the stored 500. An end
    // of 0.4 below a start of 0.6 moves to 0.6005.
    const Row rows[] = {
        { R"({"filterOn": true, "drive": 0.7})", [] (const SamplePiano& p) { EXPECT_FALSE (p.settings.filterOn); EXPECT_EQ (p.settings.drive, 0.0f); } },
        { R"({"lfoTarget": 1, "lfoDepth": 0.5})", [] (const SamplePiano& p) { EXPECT_EQ (p.settings.lfoTarget, 0); } },
        { R"({"lfoTarget": 1, "lfoDepth": 0})", [] (const SamplePiano& p) { EXPECT_EQ (p.settings.lfoTarget, -1); } },
        { R"({"keyBase": 50})", [] (const SamplePiano& p) { EXPECT_EQ (p.keyBase, 48); } },
        { R"({"keyBase": 130})", [] (const SamplePiano& p) { EXPECT_EQ (p.keyBase, 116); } },
        { R"({"keyBase": -30})", [] (const SamplePiano& p) { EXPECT_EQ (p.keyBase, 0); } },
        { R"({"angle": 0.0005, "cutoff": 500})", [] (const SamplePiano& p) { EXPECT_NEAR (p.settings.cutoff, 20000.0f, 0.5f); } },
        { R"({"angle": 0.7})", [] (const SamplePiano& p) { EXPECT_EQ (p.settings.slope, 1); } },
        { R"({"angle": 0.3, "slope": 1})", [] (const SamplePiano& p) { EXPECT_EQ (p.settings.slope, 1); } },
        { R"({"angle": 0.7, "slope": 0})", [] (const SamplePiano& p) { EXPECT_EQ (p.settings.slope, 0); } },
        { R"({"angle": 0.7, "filterType": 2})", [] (const SamplePiano& p) { EXPECT_EQ (p.settings.slope, 0); EXPECT_EQ (p.settings.filterType, 2); } },
        { R"({"lfoSync": true, "lfoRate": 5})", [] (const SamplePiano& p)
          {
              EXPECT_TRUE (p.settings.lfoSync);
              // The rate runs from 0.1 to 20 Hz on a logarithmic scale, 0.1 * 200^x, so 5 Hz lies
              // at ln 50 / ln 200 = 0.738. The synced knob reads its note value from that same
              // position, here 1/16.
              EXPECT_NEAR (p.settings.lfoRatePosition, 0.738f, 0.001f);
              EXPECT_EQ (p.knobs[SamplePiano::speedKnob]->getText(), "1/16");
          } },
        { R"({"reverse": true, "bounce": true})", [] (const SamplePiano& p) { EXPECT_TRUE (p.settings.reverse); EXPECT_FALSE (p.settings.bounce); } },
        { R"({"root": 64.7, "tune": -99, "rootCents": 80, "name": 12})", [] (const SamplePiano& p)
          {
              // Fractions are cut off, not rounded: 64.7 gives 64. Numbers out of range go to the
              // nearest limit, and a name that is not a string reads as empty.
              EXPECT_EQ (p.settings.root, 64);
              EXPECT_EQ (p.settings.tune, -24);
              EXPECT_EQ (p.settings.rootCents, 50.0f);
              EXPECT_EQ (p.sampleName, "");
          } },
        { R"({"start": 0.6, "end": 0.4})", [] (const SamplePiano& p) { EXPECT_NEAR (p.settings.end, 0.6005f, 1e-5); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.json);
        writeJson (folder(), row.json);
        restart();
        row.check (*piano);
    }
}

// Whatever the file holds, every field ends within its range, and a file
// that is not a JSON object leaves the defaults.
TEST_F (SamplerSettings, BadFilesGiveDefaultsAndClamps)
{
    const SamplePiano::Settings defaults;
    // The cut-off object matters most: it holds a readable level of 0.3 before it breaks, and none
    // of it may be applied.
    for (const char* text : { "", "not json", "[1, 2, 3]", "{\"level\": 0.3, \"tune\": ", "\"text\"", "NaN" })
    {
        SCOPED_TRACE (text);
        writeJson (folder(), text);
        restart();
        EXPECT_EQ (piano->settings.level, defaults.level);
        EXPECT_EQ (piano->settings.tune, defaults.tune);
        EXPECT_EQ (piano->keyBase, 48);
    }

    // The 33 keys that are written plus "angle", which the reader accepts as well.
    const char* keys[] = { "level", "start", "end", "on", "tune", "attack", "decay", "sustain", "release", "cutoff",
                           "fine", "velocity", "tone", "root", "rootCents", "voiceMode", "glide", "filterOn", "filterType",
                           "slope", "resonance", "filterEnv", "keyTrack", "drive", "lfoRate", "lfoSync", "lfoDepth",
                           "lfoTarget", "loop", "reverse", "bounce", "name", "keyBase", "angle" };
    // Wrong types, finite numbers far beyond any range, and 1e999, which is too large for a
    // double. "NaN" comes as a string because JSON has no such number.
    for (const char* value : { "\"abc\"", "null", "1e20", "-1e20", "1e999", "-1e999", "\"NaN\"" })
    {
        juce::String text ("{");
        for (const char* k : keys)
            text << "\"" << k << "\": " << value << ",";
        // Drops the last comma. With it the text would not be valid JSON, and the loop would test
        // the fallback to defaults in place of the clamps.
        text = text.dropLastCharacters (1) + "}";
        SCOPED_TRACE (text);
        writeJson (folder(), text);
        restart();
        const auto& s = piano->settings;
        // The settings are floats compared with double limits, and 0.01f for one is a hair below
        // 0.01, hence the small tolerance.
        auto in = [] (double v, double lo, double hi) { return std::isfinite (v) && v >= lo - 1e-6 && v <= hi + 1e-6; };
        EXPECT_TRUE (in (s.level, 0, 1) && in (s.start, 0, 0.999) && in (s.end, 0.001, 1));
        EXPECT_TRUE (in (s.tune, -24, 24) && in (s.root, 0, 127) && in (s.rootCents, -50, 50));
        EXPECT_TRUE (in (s.attack, 0.001, 1) && in (s.decay, 0.001, 2) && in (s.sustain, 0, 1) && in (s.release, 0.01, 2));
        EXPECT_TRUE (in (s.fine, -100, 100) && in (s.velocity, 0, 1) && in (s.tone, 0, 1) && in (s.glide, 0, 1));
        EXPECT_TRUE (in (s.voiceMode, 0, 1) && in (s.filterType, 0, 3) && in (s.slope, 0, 1) && in (s.cutoff, 20, 20000));
        EXPECT_TRUE (in (s.resonance, 0, 1) && in (s.filterEnv, -1, 1) && in (s.keyTrack, 0, 1));
        // Target 1 lies inside the range but is not a value the reader may leave, so it is
        // excluded by itself.
        EXPECT_TRUE (in (s.lfoRate, 0.1, 20) && in (s.lfoDepth, 0, 1) && in (s.lfoTarget, -1, 2) && s.lfoTarget != 1);
        EXPECT_TRUE (in (s.lfoRatePosition, 0, 1));
        EXPECT_FALSE (s.filterOn);
        EXPECT_EQ (s.drive, 0.0f);
        EXPECT_FALSE (s.reverse && s.bounce);
        EXPECT_TRUE (in (piano->keyBase, 0, 116));
        // A settings file that was read is written back as valid JSON.
        piano->saveState();
        juce::var back;
        // JSON cannot express infinity or NaN, so a field that kept one could spoil the text
        // written here.
        EXPECT_TRUE (juce::JSON::parse (folder().getChildFile ("sampler.json").loadFileAsString(), back).wasOk());
    }
}

// A failed write says so once until a write succeeds; without a folder
// nothing is written at all.
TEST_F (SamplerSettings, SaveFailureIsReportedOnce)
{
    // A plain file used as a parent folder makes every write beneath it fail with "Not a
    // directory", whatever rights the user running the tests has.
    const auto blocker = temp / "blocker";
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));
    piano->setFolder (blocker.getChildFile ("sampler"));
    piano->saveState();
    piano->knob (SamplePiano::levelKnob).setNormalisedValue (0.5f);
    // The third cause for a save, after the explicit call and the knob edit; together they may
    // give one message.
    piano->loadFromBuffer (TestTools::sine (1, 4800, 48000.0, 440.0), "tone", 48000.0);
    int failures = 0;
    for (const auto& s : statuses)
        failures += s == "Could not save the Sampler: Not a directory." ? 1 : 0;
    EXPECT_EQ (failures, 1) << statuses.joinIntoString ("|");

    piano->setFolder (folder());
    // This write succeeds and so arms the report again for the next failure.
    piano->saveState();
    EXPECT_TRUE (folder().getChildFile ("sampler.json").existsAsFile());
    piano->setFolder (blocker.getChildFile ("sampler"));
    piano->saveState();
    failures = 0;
    for (const auto& s : statuses)
        failures += s == "Could not save the Sampler: Not a directory." ? 1 : 0;
    // The count runs over the whole status list, so 2 is the first report plus one new one.
    EXPECT_EQ (failures, 2);

    auto loose = makePiano (false);
    loose->loadFromBuffer (TestTools::sine (1, 4800, 48000.0, 440.0), "tone", 48000.0);
    loose->saveSample();
    // The earlier load ran while the folder was blocked, so this file could come only from the
    // piano that has no folder.
    EXPECT_FALSE (folder().getChildFile ("sample.wav").existsAsFile());
}

// Reset and Clear put the settings back but keep on, root and key base;
// Clear deletes "sample.wav".
TEST_F (SamplerSettings, ResetAndClearKeepOnRootAndKeyBase)
{
    piano->setSize (600, 300);   // room for the octave up
    piano->loadFromBuffer (TestTools::sine (1, 48000, 48000.0, 440.0), "a4", 48000.0);
    // Has to follow setSize, because a new base is held to what the current width allows: 60 would
    // not fit a very wide panel, whose limit is 24.
    piano->setKeyBase (60);
    piano->setOn (false);
    piano->knob (SamplePiano::glideKnob).setNormalisedValue (0.5f);
    piano->knob (SamplePiano::speedKnob).setNormalisedValue (0.1f);

    piano->resetSettings();
    EXPECT_EQ (lastStatus(), "Sampler reset. The sample and its Root stay.");
    EXPECT_EQ (piano->settings.glide, 0.0f);
    EXPECT_NEAR (piano->settings.lfoRatePosition, 0.738f, 0.001f);
    EXPECT_EQ (piano->settings.root, 69);
    EXPECT_FALSE (piano->settings.on);
    EXPECT_EQ (frames(), 48000);
    // Moves Root to note 0 first, so the return to 69 proves that the default is the note found in
    // the sample and that Reset did not forget it.
    piano->knob (SamplePiano::rootKnob).setNormalisedValue (0.0f);
    piano->knob (SamplePiano::rootKnob).resetToDefault();
    EXPECT_EQ (piano->settings.root, 69);

    // Makes sure the file is there beforehand, so its absence below is the work of clearSample.
    ASSERT_TRUE (folder().getChildFile ("sample.wav").existsAsFile());
    piano->clearSample();
    EXPECT_EQ (lastStatus(), "Sampler cleared.");
    EXPECT_EQ (frames(), 0);
    EXPECT_FALSE (folder().getChildFile ("sample.wav").existsAsFile());
    EXPECT_EQ (piano->settings.root, 69);
    EXPECT_EQ (piano->keyBase, 60);
    EXPECT_EQ (piano->nameLabel.getText(), "Drop a sample");
    // The key base has to come back from "sampler.json", which outlives the deleted sample.
    restart();
    EXPECT_EQ (piano->keyBase, 60);
    EXPECT_EQ (frames(), 0);
}

// The keyboard's octave: the highest key stays at most 119 whatever the
// width, and a narrow panel shows the stored base clamped without changing it.
TEST_F (SamplerSettings, KeyBaseFollowsTheWidth)
{
    struct Row { int width, maxBase; };
    // The limit is 120 less the keys shown: 12 keys up to 248 wide give 108, 24 keys at 416 give
    // 96, and 96 keys at 1500 give 24, whose top key is 24 + 95 = 119.
    for (auto row : { Row { 200, 108 }, Row { 247, 108 }, Row { 248, 108 }, Row { 416, 96 }, Row { 1500, 24 } })
    {
        piano->setSize (row.width, 300);
        EXPECT_EQ (piano->maxKeyBase(), row.maxBase) << row.width;
    }
    piano->setSize (1500, 300);
    piano->setKeyBase (50);   // 48 is held to the shown 24: nothing moves
    EXPECT_EQ (piano->keyBase, 48);
    // Below the shown 24, so this is a real change and replaces the stored base.
    piano->setKeyBase (12);
    EXPECT_EQ (piano->keyBase, 12);
    piano->setSize (416, 300);
    piano->setKeyBase (200);
    EXPECT_EQ (piano->keyBase, 96);
    // Note 60 is C4, so 96, three octaves up, is C7. It is also the limit at this width, which is
    // why the up button is disabled.
    EXPECT_EQ (piano->keyBaseLabel.getText(), "C7");
    EXPECT_FALSE (piano->octaveUpButton.isEnabled());
    piano->setSize (200, 300);
    EXPECT_EQ (piano->keyBase, 96);
    EXPECT_EQ (piano->shownKeyBase(), 96);
    piano->setSize (1500, 300);
    // The stored 96 does not fit this width, so 24 is shown and labelled. The down button works
    // from the shown base, which still has octaves beneath it.
    EXPECT_EQ (piano->shownKeyBase(), 24);
    EXPECT_EQ (piano->keyBaseLabel.getText(), "C1");
    EXPECT_TRUE (piano->octaveDownButton.isEnabled());
}

// The knobs' value texts and the MIDI link mapping.
TEST_F (SamplerSettings, KnobTextsAndNormalisedValues)
{
    auto text = [this] (int k, double v) { piano->knob (k).setValue (v); return piano->knob (k).getText(); };
    EXPECT_EQ (text (SamplePiano::levelKnob, 0.8), "80%");
    EXPECT_EQ (text (SamplePiano::startKnob, 0.05), "5.00%");
    EXPECT_EQ (text (SamplePiano::startKnob, 0.5), "50%");
    EXPECT_EQ (text (SamplePiano::tuneKnob, -7), "-7");
    EXPECT_EQ (text (SamplePiano::attackKnob, 0.25), "0.25 s");
    EXPECT_EQ (text (SamplePiano::fineKnob, -12.4), "-12 ct");
    EXPECT_EQ (text (SamplePiano::rootKnob, 60), "C4");
    EXPECT_EQ (text (SamplePiano::glideKnob, 0), "Off");
    EXPECT_EQ (text (SamplePiano::glideKnob, 0.25), "250 ms");
    EXPECT_EQ (text (SamplePiano::cutoffKnob, 1), "20.0 kHz");
    // The cutoff is logarithmic from 20 Hz to 20 kHz: 20 * 1000^0.5 is about 632.
    EXPECT_EQ (text (SamplePiano::cutoffKnob, 0.5), "632 Hz");
    EXPECT_EQ (text (SamplePiano::envKnob, 0.5), "+50%");
    EXPECT_EQ (text (SamplePiano::envKnob, -0.5), "-50%");
    EXPECT_EQ (text (SamplePiano::speedKnob, 0.65), "3.1 Hz");
    // Set without a notification, so no click handler runs, and the Speed text has to follow the
    // button's own state.
    piano->syncButton.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (text (SamplePiano::speedKnob, 0), "4 bars");
    EXPECT_EQ (text (SamplePiano::speedKnob, 1), "1/64");
    piano->settings.rootCents = -12.6f;
    EXPECT_EQ (text (SamplePiano::rootKnob, 61), "C#4 -13");

    auto& fine = piano->knob (SamplePiano::fineKnob);
    int changes = 0;
    // Takes the place of the panel's own handler, so from here on the knob's edits are just
    // counted.
    fine.onChange = [&changes] { ++changes; };
    fine.setNormalisedValue (0.75f);
    EXPECT_DOUBLE_EQ (fine.value, 50.0);
    EXPECT_FLOAT_EQ (fine.getNormalisedValue(), 0.75f);
    fine.setNormalisedValue (0.75f);
    fine.setNormalisedValue (std::nanf (""));
    fine.setValue (10.0);
    // One change out of four calls: the first moves the knob from its place to -100 + 0.75 * 200 =
    // 50, the repeat and the NaN change nothing, and setValue moves the knob without calling
    // onChange.
    EXPECT_EQ (changes, 1);
    fine.setNormalisedValue (3.0f);
    EXPECT_DOUBLE_EQ (fine.value, 100.0);

    SamplePiano::Knob empty;
    // A range of zero width would make the normalised value a division by zero; it has to read as
    // 0.
    empty.minimum = empty.maximum = 5.0;
    empty.setValue (7.0);
    EXPECT_EQ (empty.getNormalisedValue(), 0.0f);
}

// The wave view's crop handles move the Start and End knobs as edits do,
// and the view reads the sample with its start.
TEST_F (SamplerSettings, WaveViewHandles)
{
    SamplePiano::SharedSample audio;
    double rate = 0;
    juce::String name;
    float start = -1;
    EXPECT_FALSE (piano->getSampleForView (audio, rate, name, start));
    piano->loadFromBuffer (juce::AudioBuffer<float> (2, 4800), "view", 48000.0);

    int changed = 0;
    piano->onChanged = [&changed] { ++changed; };
    piano->setStart (0.25f);
    EXPECT_GT (changed, 0);
    piano->setEnd (2.0f);
    piano->setEnd (0.1f);   // held just after the start
    // The knob keeps the 0.1 it was given, while the setting used for playing is held 0.0005 above
    // the start, at 0.2505. Code that reads getEnd() therefore sees the handle's place, not the
    // end that is played.
    EXPECT_NEAR (piano->getEnd(), 0.1f, 1e-6);
    EXPECT_NEAR (piano->settings.end, 0.2505f, 1e-5);
    piano->setStart (std::nanf (""));
    EXPECT_NEAR (piano->settings.start, 0.25f, 1e-6);

    ASSERT_TRUE (piano->getSampleForView (audio, rate, name, start));
    EXPECT_EQ (audio->getNumSamples(), 4800);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (name, "view");
    EXPECT_NEAR (start, 0.25f, 1e-6);
    restart();
    EXPECT_NEAR (piano->settings.start, 0.25f, 1e-6);
    // The held value is what was saved, so the file carries 0.2505 and not the knob's 0.1.
    EXPECT_NEAR (piano->settings.end, 0.2505f, 1e-5);
}
