/*
 * Saves clip lists to a temporary folder, loads them back and checks both the clips and the files
 * left on disk. A shared fixture supplies the load hooks, a loader that saves again when the load
 * asks for it, and helpers that write test WAVs and list JSON. The written list is also read by
 * jq, and in one test by Python, so the format is not judged only by the code that wrote it. The
 * tests run from the exact layout and field round trips through older or damaged lists to killed
 * saves, text escapes and the read-ahead. Tests that write list JSON by hand must put the audio
 * files it names in place before loading, because an entry whose audio cannot be read is dropped.
 */
#include "support/TestLimit.h"
#include "clips/ClipList.h"
#include "audio/ClipAudioWriter.h"
#include "clips/MetadataLines.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace TestTools;

namespace
{
    Clip makeClip (const juce::String& id, double seconds, double rate = 8000, int channels = 1)
    {
        Clip c;
        c.id = id;
        c.name = "Clip " + id;
        c.sampleRate = rate;
        // The sample count is rounded, not truncated: 4.99 s at 8000 is 39920 samples even if the
        // floating-point product lands just below that. Tests compare exact counts, so one lost
        // sample would matter.
        c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (channels, (int) std::llround (seconds * rate), rate, 220));
        c.channels = channels;
        return c;
    }

    // A new fixture object is built for each test, so the folder, the hooks and the reading count
    // start fresh and no test depends on another's leftovers.
    struct ListFixture : ::testing::Test
    {
        TempFolder temp;
        juce::AudioFormatManager formats;
        ClipListFile::Hooks hooks;
        // Counts calls of the quick analysis hook, so that a test can tell which clips the loader
        // chose to analyze.
        int quickReadings = 0;

        ListFixture()
        {
            formats.registerBasicFormats();
            // The lambda captures this to use the fixture's format manager, so copies of the hooks
            // stay usable only as long as the fixture lives.
            hooks.loadAudio = [this] (Clip& c, const juce::File& f) { return ClipListFile::loadClipAudio (formats, c, f); };
            hooks.quickAnalyze = [this] (Clip&) { ++quickReadings; };
        }

        juce::File list() const { return temp / "clip-list.json"; }

        // Loads, then writes the list back if the load says so. A test that calls this can
        // therefore find upgraded entries on disk, while one that needs the untouched load result
        // calls ClipListFile::load itself.
        std::vector<Clip> load()
        {
            std::vector<Clip> clips;
            const auto result = ClipListFile::load (clips, hooks);
            if (result.saveNeeded)
                ClipListFile::save (clips);
            return clips;
        }

        juce::String jq (const juce::String& filter)
        {
            // The filter sits in single quotes for the shell, so it must not contain one itself.
            // With -c the answer is one compact line that can be compared as plain text.
            return shell ("jq -c '" + filter + "' " + quoted (list())).trim();
        }

        // Writes a list file from JSON text (single quotes become double quotes).
        void writeList (juce::String json)
        {
            // Every single quote is replaced, including those inside values, so neither the text
            // nor a path put into it may contain an apostrophe.
            list().replaceWithText (json.replaceCharacter ('\'', '"'));
        }

        juce::File wav (const juce::String& name, double seconds, double rate = 8000)
        {
            const auto f = temp / name;
            juce::String error;
            // The error text is not passed on; a WAV that failed to be written shows up later as a
            // missing clip in the calling test.
            writeClipWav (f, sine (1, (int) std::llround (seconds * rate), rate, 220), 32, {}, error, rate);
            return f;
        }
    };

    // Keys 1 to 104 of an entry in the order they are written.
    juce::StringArray expectedKeys (bool editOff)
    {
        // The order matters as much as the names, because the result is joined and compared with
        // the file's own key order. The total is 12 keys here, 8 points of 6 keys, 67 in the next
        // block and 22 at the end, which makes 149.
        juce::StringArray k { "id", "name", "nameEdited", "normalize", "mono", "spread", "dither", "eqLow", "eqHigh", "eqCurve", "eqOn", "eqPointShown" };
        for (int i = 0; i < 8; ++i)
            for (auto* part : { "on", "type", "hz", "db", "q", "slope" })
                k.add ("eqP" + juce::String (i) + part);
        k.addArray ({ "limitOn", "limitThreshold", "limitRelease", "limitCeiling", "limitGain", "driveOn", "driveAmount", "driveFilter",
                      "driveMix", "driveMode", "driveWave", "color", "fxKind", "fxType", "fxMix", "fxA", "fxB", "fxOn", "fxShown",
                      "fxReverbOn", "fxReverbMix", "fxReverbA", "fxReverbB", "fxDelayOn", "fxDelayMix", "fxDelayA", "fxDelayB",
                      "fxChorusOn", "fxChorusMix", "fxChorusA", "fxChorusB", "fxExtra", "glitchKind", "glitchA", "glitchB", "glitchC",
                      "glitchStyle", "glitchFilter", "glitchTone", "glitchMix", "glitchSteps", "glitchOn", "compOn", "compThreshold",
                      "compRatio", "compAttack", "compRelease", "compMakeup", "deEssOn", "deEssFreq", "deEssThreshold", "deEssRange",
                      "loop", "fadeIn", "fadeOut", "pitch", "fine", "editVolume", "editAttack", "editDecay", "editRelease", "editSustain",
                      "editLength", "editLow", "editHigh", "editPan", "editWidth" });
        // These two keys exist only when the edits are switched off, and they stand between
        // editWidth and editReverse. Such an entry has 151 keys.
        if (editOff)
            k.addArray ({ "editOff", "editStash" });
        k.addArray ({ "editReverse", "kind", "kindEdited", "bpmEdited", "keyEdited", "lengthText", "rateText", "quality", "bitText",
                      "pageUrl", "pageTitle", "description", "fileTags", "savedFile", "cropStart", "cropEnd", "bpm", "key",
                      "analysisDetailed", "bitDepth", "bitFloat", "session" });
        return k;
    }
}

TEST_F (ListFixture, SavedListFormat)
{
    std::vector<Clip> clips;
    clips.push_back (makeClip ("first", 1));
    clips[0].editVolume = 0.7f;
    clips.push_back (Clip {});              // still capturing: no audio, no entry
    clips.back().id = "capturing";
    clips.push_back (makeClip ("third", 0.5));
    clips.back().editOff = true;
    clips.back().editStash = "stash";
    // The line break inside a tag value must be stored as an escape. Written raw, it would show up
    // as a bare LF in the line ending check below.
    clips.back().fileTags = { { "Title", "Line one\nline two" } };

    // A clip without audio is left out, yet the save still counts as successful.
    ASSERT_TRUE (ClipListFile::save (clips));

    EXPECT_EQ (jq (".version"), "2");
    EXPECT_EQ (jq ("[.clips[].id]"), "[\"first\",\"third\"]");
    // keys_unsorted keeps the order of the file, where jq's plain keys would sort the names and
    // hide a change of order.
    EXPECT_EQ (jq (".clips[0]|keys_unsorted|length"), "149");
    EXPECT_EQ (jq (".clips[1]|keys_unsorted|length"), "151");
    EXPECT_EQ (jq (".clips[0]|keys_unsorted|join(\",\")"), "\"" + expectedKeys (false).joinIntoString (",") + "\"");
    EXPECT_EQ (jq (".clips[1]|keys_unsorted|join(\",\")"), "\"" + expectedKeys (true).joinIntoString (",") + "\"");

    // CR LF everywhere, no bare LF and no doubled CR; floats widened from float.
    const auto text = list().loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\r\n"));
    // Once each CR LF pair is removed, any CR or LF still present was a lone or doubled one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));
    // 0.7 has no exact float value. Widened to double and printed with 15 significant digits it
    // reads 0.699999988079071, so the float must not be rounded to a shorter text on its way out.
    EXPECT_TRUE (text.contains ("\"editVolume\": 0.699999988079071"));
    EXPECT_EQ (jq (".clips[0].session"), "\"first-" + ClipRules::stringHashText ("first") + ".wav\"");
    // The list is written under the temporary name and then renamed, so nothing may be left under
    // that name after a successful save.
    EXPECT_FALSE (list().getSiblingFile ("clip-list.json.tmp").exists());
}

// Gives the stored fields values that a lost, swapped or clamped field would change, then compares
// the whole entry as JSON text before and after. A new stored field should get a value here too,
// or its loss could go unnoticed.
TEST_F (ListFixture, EveryStoredFieldRoundTrips)
{
    auto c = makeClip ("round", 12, 44100, 2);
    c.name = "Round trip";
    c.nameEdited = c.normalize = c.mono = c.spread = true;
    c.dither = 2;
    c.eqLow = 120; c.eqHigh = 9000; c.eqCurve = 2; c.eqOn = false; c.eqPointShown = 5;
    for (size_t i = 0; i < 8; ++i)
    {
        // The pattern differs from point to point, so that mixing up two indices shows: the
        // frequencies run from 100 to 1850, the gains from -6.5 to 0.5, and slope 96 falls on
        // points 0, 3 and 6.
        c.eqPointOn[i] = i % 2 == 0;
        c.eqPointType[i] = (int) (i % 6);
        c.eqPointHz[i] = 100.0f + 250.0f * (float) i;
        c.eqPointDb[i] = -6.5f + (float) i;
        c.eqPointQ[i] = 0.5f + 0.25f * (float) i;
        c.eqPointSlope[i] = i % 3 == 0 ? 96 : 24;
    }
    c.limitOn = true; c.limitThreshold = -6; c.limitRelease = 200; c.limitCeiling = -1; c.limitGain = 3;
    c.driveOn = true; c.driveAmount = 0.6f; c.driveFilter = 0.2f; c.driveMix = 0.5f; c.driveMode = 3; c.driveWave = 7;
    c.color.tapeOn = true; c.color.tapeDrive = 0.8f; c.color.crushStyle = 2;
    c.fxType = 2; c.fxShown = 3; c.fxKind = 3;
    c.fxReverbOn = true; c.fxReverbMix = 0.1f; c.fxReverbA = 0.2f; c.fxReverbB = 0.3f;
    c.fxDelayMix = 0.4f; c.fxDelayA = 0.5f; c.fxDelayB = 0.6f;
    c.fxChorusOn = true; c.fxChorusMix = 0.7f; c.fxChorusA = 0.8f; c.fxChorusB = 0.9f;
    // The single-slot fields repeat the chorus values, matching fxShown and fxKind 3, so both
    // descriptions of the effect agree before the save.
    c.fxMix = 0.7f; c.fxA = 0.8f; c.fxB = 0.9f; c.fxOn = true;
    c.fxExtra = "dt=2;ct=1";
    c.glitchKind = 4; c.glitchA = 0.1f; c.glitchB = 0.2f; c.glitchC = 0.9f; c.glitchStyle = 5; c.glitchFilter = 4;
    // The highest and the lowest bit are both set. The value is negative as a signed number and
    // needs all 64 bits, so a detour through a double would lose the lowest one.
    c.glitchTone = 0.3f; c.glitchMix = 0.5f; c.glitchSteps = (juce::int64) 0x8000000000000001ull; c.glitchOn = true;
    c.compOn = true; c.compThreshold = -30; c.compRatio = 8; c.compAttack = 3; c.compRelease = 300; c.compMakeup = 6;
    c.deEssOn = true; c.deEssFreq = 8000; c.deEssThreshold = -40; c.deEssRange = 12;
    c.loop = true; c.fadeIn = 100; c.fadeOut = 200; c.pitch = -7; c.fine = 33.5f;
    c.editVolume = 0.9f; c.editAttack = 0.5f; c.editDecay = 1.5f; c.editRelease = 0.25f; c.editSustain = 0.4f;
    c.editLength = 0.5f; c.editLow = 0.1f; c.editHigh = 0.2f; c.editPan = -0.3f; c.editWidth = 1.5f;
    c.editOff = true; c.editStash = "vol=1;pan=0"; c.editReverse = true;
    c.kind = "drums"; c.kindEdited = true; c.bpmEdited = true; c.keyEdited = true;
    c.lengthText = "about 12 s"; c.rateText = "fast"; c.quality = "Good"; c.bitText = "weird";
    c.pageUrl = "https://example.test/page"; c.pageTitle = "A page"; c.description = "Described";
    c.fileTags = { { "Title", "T" }, { "MOOD", "calm" } };
    // This file is mono, 0.1 s long and at 8000, unlike the clip's own audio. The rate, channel
    // and length checks below therefore prove that the session WAV was read and not this one.
    c.savedFile = wav ("saved.wav", 0.1).getFullPathName();
    c.cropStart = 1000; c.cropEnd = 400000;
    c.bpm = 128.5; c.key = "F#m"; c.analysisDetailed = true; c.bitDepth = 24; c.bitFloat = true;

    std::vector<Clip> clips { c };
    ASSERT_TRUE (ClipListFile::save (clips));
    // A clip read back with its detailed reading done gets its typed lines.
    auto expected = clips[0];
    // The loader adds these lines to a clip whose detailed reading is done, so the expected clip
    // needs them as well or the two texts would differ.
    MainHelpers::writeClipInfoLines (expected);
    const auto before = juce::JSON::toString (MainHelpers::clipEntryToVar (expected));

    auto loaded = load();
    ASSERT_EQ (loaded.size(), 1u);
    const auto& r = loaded[0];
    EXPECT_EQ (juce::JSON::toString (MainHelpers::clipEntryToVar (r)), before);
    EXPECT_EQ (r.status, "saved");
    EXPECT_FALSE (r.audioDirty) << "read from its session WAV";
    EXPECT_EQ (r.sampleRate, 44100);
    EXPECT_EQ (r.channels, 2);
    EXPECT_EQ (r.numSamples(), 12 * 44100);
    // The length in seconds covers the cropped part only: 399000 samples at 44100, about 9.05 s,
    // and not the full 12 s.
    EXPECT_NEAR (r.seconds, (400000 - 1000) / 44100.0, 1e-9);
    EXPECT_EQ (quickReadings, 0) << "a detailed reading is not run again";
}

TEST_F (ListFixture, SessionWavNames)
{
    // Space and slash become underscores, and the suffix is a hash of the untouched id in hex.
    // Multiplying by 101 and adding each character in turn gives 10335943673 for "c a/b", which is
    // 26811fbf9. The suffix keeps apart ids with the same readable part, such as "c a/b" and "c/a
    // b".
    EXPECT_EQ (MainHelpers::sessionWavName ("c a/b"), "c_a_b-26811fbf9.wav");
    // An empty id has nothing readable to show and a hash of 0, so a fixed word stands in front.
    EXPECT_EQ (MainHelpers::sessionWavName (""), "clip-0.wav");
    EXPECT_TRUE (MainHelpers::sessionWavName ("   ").startsWith ("___-"));
    // The readable part is cut at 60 characters; the hash comes after it and is not counted.
    EXPECT_EQ (MainHelpers::sessionWavName (juce::String::repeatedString ("x", 70)).upToFirstOccurrenceOf ("-", false, false).length(), 60);

    std::vector<Clip> clips { makeClip ("c a/b", 0.25) };
    ASSERT_TRUE (ClipListFile::save (clips));
    const auto file = (temp / "session-clips").getChildFile ("c_a_b-26811fbf9.wav");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (shell ("soxi -e " + quoted (file)).trim(), "Floating Point PCM");
    EXPECT_EQ (shell ("soxi -b " + quoted (file)).trim(), "32");

    // Renaming keeps the file; only dirty or missing WAVs are written again.
    clips[0].name = "Renamed";
    const auto written = file.getLastModificationTime();
    juce::Thread::sleep (20);
    ASSERT_TRUE (ClipListFile::save (clips));
    // The file name comes from the id and not from the title, so a rename changes only the list
    // entry.
    EXPECT_EQ (clips[0].sessionFile, file);
    EXPECT_EQ (file.getLastModificationTime(), written);
    EXPECT_EQ (jq (".clips[0].name"), "\"Renamed\"");
}

TEST_F (ListFixture, OlderAndOddEntriesReadAsTheirUpgrades)
{
    // Two seconds at 8000 give 16000 samples, the limit against which the crop values in the cases
    // below are clamped.
    const auto saved = wav ("My_take.wav", 2.0);
    const auto path = saved.getFullPathName();

    struct Case { const char* what; juce::String entry; std::function<void (const Clip&)> check; };
    // Each entry holds only the keys its rule needs. For the tempo, 250 is dropped as out of range
    // even after a detailed reading, 120 is dropped because no detailed reading was done, and 99
    // stays because it is marked as typed. The marks may be 1 or 'TRUE' instead of a real boolean.
    const Case cases[] = {
        { "glitch kind 3 becomes the crush part", "{'id':'g','savedFile':'" + path + "','glitchKind':3,'glitchOn':true,'glitchA':0.5}",
          [] (const Clip& c) { EXPECT_EQ (c.glitchKind, 1); EXPECT_FALSE (c.glitchOn); EXPECT_FLOAT_EQ (c.glitchA, 0.2f);
                               // The old glitch kind moves over whole: its amount 0.5 becomes the
                               // crush bits and its switch turns the crush on. The glitch itself
                               // goes back to kind 1, off, with amount 0.2, so the effect is not
                               // applied twice.
                               EXPECT_TRUE (c.color.crushOn); EXPECT_FLOAT_EQ (c.color.crushBits, 0.5f); EXPECT_FLOAT_EQ (c.color.crushRate, 0.7f); } },
        { "single-slot FX", "{'id':'f','savedFile':'" + path + "','fxKind':2,'fxOn':true,'fxMix':0.4}",
          [] (const Clip& c) { EXPECT_TRUE (c.fxDelayOn); EXPECT_FLOAT_EQ (c.fxDelayMix, 0.4f); EXPECT_EQ (c.fxShown, 2);
                               // Kind 2 is the delay, so the slot's switch and mix are copied
                               // there. The single-slot fields keep their values beside it.
                               EXPECT_EQ (c.fxKind, 2); EXPECT_TRUE (c.fxOn); EXPECT_FLOAT_EQ (c.fxMix, 0.4f); EXPECT_FALSE (c.fxReverbOn); } },
        { "tempo out of range", "{'id':'b','savedFile':'" + path + "','bpm':250,'analysisDetailed':true}",
          [] (const Clip& c) { EXPECT_EQ (c.bpm, 0); EXPECT_TRUE (c.analysisDetailed); } },
        { "tempo before the detailed reading", "{'id':'b2','savedFile':'" + path + "','bpm':120,'key':'Am'}",
          [] (const Clip& c) { EXPECT_EQ (c.bpm, 0); EXPECT_EQ (c.key, ""); } },
        { "typed tempo and key survive", "{'id':'b3','savedFile':'" + path + "','bpm':99,'bpmEdited':1,'key':'Am','keyEdited':'TRUE'}",
          [] (const Clip& c) { EXPECT_EQ (c.bpm, 99); EXPECT_EQ (c.key, "Am"); } },
        { "no id, no session", "{'savedFile':'" + path + "','name':'  '}",
          [] (const Clip& c) { EXPECT_EQ (c.id, "disk-0"); EXPECT_EQ (c.name, "clip"); EXPECT_EQ (c.description, "clip"); } },
        { "clamps and wrong types", "{'id':'w','savedFile':'" + path + "','dither':9,'pitch':-99,'fine':'7.5','editWidth':1e999,'eqOn':0,"
                                     "'eqP0on':'true','eqP0hz':5,'eqP0slope':50,'limitOn':false,'cropStart':-4,'cropEnd':999999999,'fadeIn':-3}",
          [] (const Clip& c) { EXPECT_EQ (c.dither, 3); EXPECT_EQ (c.pitch, -24); EXPECT_FLOAT_EQ (c.fine, 7.5f); EXPECT_FLOAT_EQ (c.editWidth, 2.0f);
                               // Out-of-range numbers go to the nearest limit: dither 9 to 3,
                               // pitch -99 to -24, frequency 5 to 20. A width too large for a
                               // double ends at 2, numbers and booleans in quotes are still
                               // understood, and a slope of 50 falls back to 24.
                               EXPECT_FALSE (c.eqOn); EXPECT_TRUE (c.eqPointOn[0]); EXPECT_FLOAT_EQ (c.eqPointHz[0], 20.0f); EXPECT_EQ (c.eqPointSlope[0], 24);
                               // The limiter group is present through limitOn alone, so its
                               // missing threshold reads as 0. An entry with no limiter keys keeps
                               // the defaults instead, as the release of 80 in the next case
                               // shows.
                               EXPECT_FLOAT_EQ (c.limitThreshold, 0.0f); EXPECT_EQ (c.cropStart, 0); EXPECT_EQ (c.cropEnd, 16000); EXPECT_EQ (c.fadeIn, 0); } },
        { "groups absent keep defaults", "{'id':'d','savedFile':'" + path + "','color':'1,0.9'}",
          [] (const Clip& c) { EXPECT_FALSE (c.color.ampOn); EXPECT_FLOAT_EQ (c.eqPointHz[3], 1000.0f); EXPECT_FLOAT_EQ (c.limitRelease, 80.0f); } },
        { "kinds by length", "{'id':'k','savedFile':'" + path + "','kind':'long','cropEnd':15920}",
          [] (const Clip& c) { EXPECT_EQ (c.kind, "short"); EXPECT_NEAR (c.seconds, 1.99, 1e-9); } },
        { "LINK stays", "{'id':'l','savedFile':'" + path + "','kind':'LINK','loop':true}",
          [] (const Clip& c) { EXPECT_EQ (c.kind, "LINK"); } },
        { "loop kind", "{'id':'lp','savedFile':'" + path + "','loop':true}",
          [] (const Clip& c) { EXPECT_EQ (c.kind, "loop"); } },
    };

    for (auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        writeList ("{'version':2,'clips':[" + tc.entry + "]}");
        auto clips = load();
        ASSERT_EQ (clips.size(), 1u);
        tc.check (clips[0]);
        EXPECT_EQ (clips[0].savedFile, path);
        EXPECT_EQ (clips[0].status, "saved");
        EXPECT_TRUE (clips[0].sessionFile.existsAsFile()) << "the save after loading writes a session WAV";
        // A WAV left here without an entry would be taken for a clip the list had lost and would
        // come back in the next case, which expects exactly one clip.
        temp.folder.getChildFile ("session-clips").deleteRecursively();
    }
}

TEST_F (ListFixture, ListLevelUpgradesAndSkips)
{
    // Kinds from exact lengths: 4.99 s short, 5 s medium, 30 s long.
    const auto a = wav ("a.wav", 4.99), b = wav ("b.wav", 5.0), c = wav ("c.wav", 30.0);

    // A version-1 list of files.
    writeList ("{'files':['" + a.getFullPathName() + "',{'path':'" + b.getFullPathName() + "','kind':'LINK'},{'path':'"
               + c.getFullPathName() + "'},'/no/such/file.wav']}");
    auto clips = load();
    ASSERT_EQ (clips.size(), 3u);
    // Old lists have no ids, so one is made from the file path, and the same path gives the same
    // id each time.
    EXPECT_EQ (clips[0].id, "disk-" + ClipRules::stringHashText (a.getFullPathName()));
    EXPECT_EQ (clips[0].kind, "short");
    EXPECT_EQ (clips[1].kind, "LINK");
    EXPECT_EQ (clips[2].kind, "long");
    EXPECT_EQ (clips[0].name, "a");
    // One quick reading for each clip that loaded; the path that does not exist causes none.
    EXPECT_EQ (quickReadings, 3);
    EXPECT_EQ (jq (".version"), "2");
    EXPECT_EQ (jq ("[.clips[].kind]"), "[\"short\",\"LINK\",\"long\"]");

    // Version 2 with an image entry, an entry without audio and a "session"
    // that tries to leave the folder (the upgraded clips' audio gone, so
    // that it does not come back as clips the list lost).
    for (const auto& clip : clips)
        ASSERT_TRUE (clip.sessionFile.deleteFile());
    const auto sessionFolder = MainHelpers::sessionClipsFolder();
    // The copied 5 s file makes x.wav a valid target, so the image entry is dropped for being an
    // image and not for lack of audio.
    b.copyFileTo (sessionFolder.getChildFile ("x.wav"));
    writeList ("{'version':2,'clips':[{'id':'img','image':'p.png','session':'x.wav'},{'id':'gone','session':'nope.wav'},"
               "{'id':'up','session':'../x.wav'},{'id':'dots','session':'..'},3]}");
    clips = load();
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_EQ (clips[0].id, "up");
    // Only the last part of '../x.wav' is used, inside the session folder. For '..' no file name
    // remains, so that entry is dropped, and the bare 3 is skipped because it is not an object.
    EXPECT_EQ (clips[0].sessionFile, sessionFolder.getChildFile ("x.wav"));
    EXPECT_EQ (clips[0].kind, "medium");
    EXPECT_EQ (jq ("[.clips[].id]"), "[\"up\"]") << "dropped entries are gone after the save";

    // No "version", "clips" but no "files": nothing loaded, nothing written.
    writeList ("{'clips':[{'id':'x','session':'x.wav'}]}");
    const auto text = list().loadFileAsString();
    EXPECT_TRUE (load().empty());
    // The fixture's loader saves whenever it is asked to, so unchanged text shows that no save was
    // requested for a list it does not recognize.
    EXPECT_EQ (list().loadFileAsString(), text);
}

TEST_F (ListFixture, BrokenAndMissingListFiles)
{
    // Missing: an empty version 2 list is written at once.
    EXPECT_TRUE (load().empty());
    EXPECT_EQ (jq ("."), "{\"version\":2,\"clips\":[]}");

    // A list that is not a JSON object is kept aside, never overwritten.
    list().replaceWithText ("{\"version\": 2, \"clips\": [");
    EXPECT_TRUE (load().empty());
    // The broken text must survive unchanged under the .bad name, because the load goes on to
    // start an empty list in its place.
    EXPECT_EQ ((temp / "clip-list.json.bad").loadFileAsString(), "{\"version\": 2, \"clips\": [");

    // Missing list beside a complete temporary list (a save cut off before
    // its rename): the temporary list is read.
    std::vector<Clip> clips { makeClip ("kept", 0.5) };
    ASSERT_TRUE (ClipListFile::save (clips));
    // Moving the finished list recreates the state just before the rename: a complete temporary
    // file and no list. The session WAV stays where the entry expects it.
    list().moveFileTo (temp / "clip-list.json.tmp");
    auto loaded = load();
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loaded[0].id, "kept");
    EXPECT_TRUE (list().existsAsFile());
}

TEST_F (ListFixture, UnwritableWavLeavesItsEntryOut)
{
    std::vector<Clip> clips { makeClip ("one", 0.2), makeClip ("two", 0.2), makeClip ("three", 0.2) };
    // A folder where the second clip's WAV goes: the rename over it fails.
    MainHelpers::sessionClipsFolder().getChildFile (MainHelpers::sessionWavName ("two")).createDirectory();

    // One failed WAV makes the save report failure, but the list is still written with the clips
    // that succeeded. An entry for the second clip would name audio that is not there.
    EXPECT_FALSE (ClipListFile::save (clips));
    EXPECT_EQ (jq ("[.clips[].id]"), "[\"one\",\"three\"]");
    EXPECT_FALSE (clips[0].audioDirty);
    EXPECT_TRUE (clips[1].audioDirty) << "tried again at the next save";
    EXPECT_FALSE (clips[2].audioDirty);
}

TEST_F (ListFixture, UnreadableAudioDropsTheEntry)
{
    const auto folder = MainHelpers::sessionClipsFolder();
    folder.getChildFile ("empty.wav").create();
    const auto good = wav ("good.wav", 0.5);
    juce::MemoryBlock bytes = bytesOf (good);
    // 30 bytes end inside the usual 44-byte WAV header, so the file starts like a WAV but never
    // reaches its samples.
    folder.getChildFile ("cut.wav").replaceWithData (bytes.getData(), 30);
    folder.getChildFile ("text.wav").replaceWithText ("not audio at all");
    const auto fifo = temp / "fifo.wav";
    // Opening a FIFO for reading waits until a writer appears, so the loader has to check the kind
    // of file before it opens one.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    writeList ("{'version':2,'clips':[{'id':'e','session':'empty.wav'},{'id':'c','session':'cut.wav'},"
               "{'id':'t','session':'text.wav'},{'id':'p','savedFile':'" + fifo.getFullPathName() + "'},"
               "{'id':'dir','savedFile':'" + temp.folder.getFullPathName() + "'},{'id':'ok','savedFile':'" + good.getFullPathName() + "'}]}");
    auto clips = load();   // a FIFO would block here if it were opened
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_EQ (clips[0].id, "ok");
}

TEST_F (ListFixture, SavesKilledAtRandomMomentsLeaveAListThatLoads)
{
    constexpr int clipCount = 12;
    std::vector<Clip> clips;
    for (int i = 0; i < clipCount; ++i)
        clips.push_back (makeClip ("k" + juce::String (i), 0.5, 44100, 2));
    ASSERT_TRUE (ClipListFile::save (clips));

    // The saving runs in a separate program because a kill must stop it at any instant, without
    // destructors or cleanup code getting a chance to run.
    const auto saver = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/clip_list_saver");
    ASSERT_TRUE (saver.existsAsFile());
    // The fixed seed repeats the same delays on every run, though the point each kill hits still
    // depends on the machine.
    juce::Random random (20261213);

    for (int attempt = 0; attempt < 50; ++attempt)
    {
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { saver.getFullPathName(), temp.folder.getFullPathName() }, 0));
        // The delay is 5 to 64 ms, so kills are spread over program start, WAV writing and list
        // writing.
        juce::Thread::sleep (5 + random.nextInt (60));
        process.kill();
        // The process must be gone before the files are checked, or it could still be writing
        // them.
        process.waitForProcessToFinish (testlimit::remainingMs());

        // The list is parsed straight from disk first, because the load may repair it or read the
        // temporary list instead and so hide a damaged file.
        const auto root = juce::JSON::parse (list().loadFileAsString());
        ASSERT_TRUE (root.isObject()) << "attempt " << attempt;
        ASSERT_EQ ((int) root["version"], 2);
        auto loaded = load();
        ASSERT_EQ ((int) loaded.size(), clipCount) << "attempt " << attempt;
        EXPECT_EQ (MainHelpers::sessionClipsFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), clipCount)
            << "cut-off WAV writes leave no temporary files after a load";
    }
}

TEST_F (ListFixture, ListTextIsTheJsonWritersLayout)
{
    // The list writer lays its text out itself; it must be byte for byte what
    // juce::JSON::toString gives for the same entries.
    juce::Random random (4242);
    // Covers quotes, backslashes, control characters, accented and Asian letters, an emoji, DEL
    // and a plain slash, each of which the writer must escape or leave alone just as JUCE does.
    const juce::String odd[] = { "", "plain", "quote \" and back\\slash", "tab\tCR\rLF\nbell\a", juce::String::fromUTF8 ("Ü – 日本 🎵"),
                                 juce::String::charToString (0x7f) + juce::String::charToString (0x1f), "/slash" };
    std::vector<Clip> clips;
    for (int i = 0; i < 40; ++i)
    {
        Clip c;
        // The number keeps the ids distinct, while the different offsets below move each odd
        // string through several fields.
        c.id = odd[(size_t) i % 7] + juce::String (i);
        c.name = odd[(size_t) (i + 3) % 7];
        c.fileTags = { { odd[(size_t) i % 7], odd[(size_t) (i + 1) % 7] }, { "Genre", "Pop" } };
        if (i % 5 == 0)
            c.fileTags.clear();
        c.editOff = i % 3 == 0;
        c.editStash = odd[(size_t) (i + 5) % 7];
        c.glitchSteps = (juce::int64) random.nextInt64();
        c.fine = (float) (random.nextDouble() * 200 - 100);
        // Spreads the value over twelve powers of ten, from 0.000001 up to 1000000, to reach the
        // different ways a number can be printed.
        c.eqPointHz[3] = (float) std::pow (10.0, random.nextDouble() * 12 - 6);
        // Negative zero equals zero in a comparison but may be printed with its sign, so it gets
        // an entry of its own.
        c.editPan = i == 7 ? -0.0f : (float) (random.nextDouble() * 2 - 1);
        // These two values are small and large enough to bring in exponent notation.
        c.limitGain = i == 8 ? 1.0e-7f : (i == 9 ? 3.0e7f : 0.0f);
        c.bpm = random.nextDouble() * 300;
        c.cropEnd = -1 - i;
        clips.push_back (c);
    }

    // The pointers refer to elements of clips, so that vector must not grow or move from here on.
    std::vector<const Clip*> stored;
    juce::Array<juce::var> entries;
    for (auto& c : clips)
    {
        stored.push_back (&c);
        entries.add (MainHelpers::clipEntryToVar (c));
    }
    auto* top = new juce::DynamicObject();
    // The var holds a counted reference to the object and releases it; the raw pointer is only for
    // setting properties.
    juce::var root (top);
    top->setProperty ("version", 2);
    top->setProperty ("clips", entries);
    // False asks for the layout with line breaks and 15 limits the decimal places. The final CR LF
    // belongs to the list file and is not part of what JUCE returns.
    EXPECT_EQ (ClipListFile::listText (stored), juce::JSON::toString (root, false, 15) + "\r\n");

    auto* emptyTop = new juce::DynamicObject();
    juce::var emptyRoot (emptyTop);
    emptyTop->setProperty ("version", 2);
    emptyTop->setProperty ("clips", juce::Array<juce::var>());
    // An empty array is laid out differently from a filled one, so it is compared separately.
    EXPECT_EQ (ClipListFile::listText ({}), juce::JSON::toString (emptyRoot, false, 15) + "\r\n");
}

TEST (ClipFxExtras, LineOrderAndReading)
{
    FxSettings fx;
    fx.delay.type = 2;
    fx.chorus.type = 1;
    const auto line = MainHelpers::fxExtraText (fx);
    EXPECT_TRUE (line.startsWith ("dt=2;ct=1;rx=")) << line;
    EXPECT_TRUE (line.contains (";dx=") && line.contains (";cx=") && line.contains (";har="));
    EXPECT_FALSE (line.endsWith (";"));

    // Read back in any order, with spaces, unknown names and clamps.
    FxSettings back;
    // Everything up to and including "ct=1;" is cut from the written line, and new values go
    // around the rest. That puts ct before dt and both out of range: 9 is clamped to 2 and 7 to 3.
    // The semicolon before dt is needed because the written line does not end with one.
    MainHelpers::parseFxExtra (" ct = 9 ; zz=1;" + line.fromFirstOccurrenceOf ("ct=1;", false, false) + ";dt= 7", back);
    EXPECT_EQ (back.delay.type, 3);
    EXPECT_EQ (back.chorus.type, 2);
    // The untouched middle of the line carries these parts, so the unknown name in front of it
    // must not stop the parser.
    EXPECT_EQ (back.reverb, fx.reverb);
    EXPECT_EQ (back.harmony, fx.harmony);

    EXPECT_TRUE (MainHelpers::harmonyIsDefault (HarmonySettings {}));
    HarmonySettings changed;
    // A single voice switched on is enough for the settings to no longer count as default.
    changed.voices[2].on = true;
    EXPECT_FALSE (MainHelpers::harmonyIsDefault (changed));
}

// A name from a page title with characters beyond the Basic Multilingual
// Plane: stored as the JSON writer escapes them (surrogate pairs), read
// back whole, and the same text Python's json module reads from the list.
TEST_F (ListFixture, TextBeyondTheBasicPlaneSurvivesTheList)
{
    const auto note = juce::String::charToString ((juce::juce_wchar) 0x1F3B5);
    const auto cjk = juce::String::charToString ((juce::juce_wchar) 0x20BB7);
    // Compares the UTF-8 bytes as hex. Group size 0 leaves out spaces, which matches the form
    // Python's hex() prints.
    auto hexOf = [] (const juce::String& s) { return juce::String::toHexString (s.toRawUTF8(), (int) s.getNumBytesAsUTF8(), 0); };

    std::vector<Clip> clips { makeClip ("night", 0.2) };
    clips[0].name = "Night " + note;
    clips[0].pageTitle = cjk + " and " + note;
    ASSERT_TRUE (ClipListFile::save (clips));
    // U+1F3B5 less 0x10000 is 0xF3B5. Its upper ten bits, 0x3C, give d83c and its lower ten,
    // 0x3B5, give dfb5.
    EXPECT_TRUE (list().loadFileAsString().contains ("\"Night \\ud83c\\udfb5\"")) << "the list keeps the writer's escapes";

    const auto loaded = load();
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (hexOf (loaded[0].name), hexOf (clips[0].name));
    EXPECT_EQ (hexOf (loaded[0].pageTitle), hexOf (clips[0].pageTitle));

    const auto script = "import json, sys\n"
                        "c = json.load(open(sys.argv[1], encoding='utf-8'))['clips'][0]\n"
                        "print(c['name'].encode('utf-8').hex(), c['pageTitle'].encode('utf-8').hex())\n";
    const auto python = run ({ "/usr/bin/python3", "-c", script, list().getFullPathName() }).trim();
    EXPECT_EQ (python, hexOf (loaded[0].name) + " " + hexOf (loaded[0].pageTitle));
}

// The list read ahead at start: what is still as it was read is taken, a
// file written since is read again, and a list that would be written back
// unchanged is left as it is.
TEST_F (ListFixture, ReadAheadTakesWhatIsUnchangedAndAnUnchangedListStays)
{
    std::vector<Clip> stored;
    stored.push_back (makeClip ("kept", 1));
    stored.push_back (makeClip ("rewritten", 0.5));
    ASSERT_TRUE (ClipListFile::save (stored));
    const auto listStamp = FileStamp::of (list().getFullPathName());

    int filesRead = 0;
    auto counted = hooks;
    // Counts the files the load opens itself and passes the work on to the fixture's hook. The
    // count is not reset between the blocks below.
    counted.loadAudio = [&] (Clip& c, const juce::File& f) { ++filesRead; return hooks.loadAudio (c, f); };

    // Nothing changed since the read-ahead: the load reads no file itself,
    // and the list is not written again.
    ClipListFile::readAhead().wait();
    {
        std::vector<Clip> clips;
        const auto result = ClipListFile::load (clips, counted);
        ASSERT_EQ (clips.size(), 2u);
        EXPECT_EQ (filesRead, 0);
        EXPECT_EQ (clips[0].numSamples(), 8000);
        EXPECT_EQ (clips[1].numSamples(), 4000);
        EXPECT_FALSE (result.saveNeeded);
        // The stamp is compared as well as the flag, so a write made inside the load itself would
        // also be noticed.
        EXPECT_TRUE (FileStamp::of (list().getFullPathName()) == listStamp);
    }

    // A session WAV rewritten after the read-ahead is read again.
    ClipListFile::readAhead().wait();
    juce::String error;
    // 16000 samples replace the former 4000, so the length alone tells whether new or read-ahead
    // audio was used.
    ASSERT_TRUE (writeClipWav (stored[1].sessionFile, sine (1, 16000, 8000, 330), 32, {}, error, 8000)) << error;
    {
        std::vector<Clip> clips;
        ClipListFile::load (clips, counted);
        ASSERT_EQ (clips.size(), 2u);
        // Only the rewritten WAV is opened; the other clip still comes from the read-ahead.
        EXPECT_EQ (filesRead, 1);
        EXPECT_EQ (clips[0].numSamples(), 8000);
        EXPECT_EQ (clips[1].numSamples(), 16000);
    }

    // A list written after the read-ahead is read again.
    ClipListFile::readAhead().wait();
    stored.push_back (makeClip ("added", 0.25));
    // This save writes the new clip's WAV and the list. The rewritten WAV of the second clip
    // stays, since that clip is not dirty.
    ASSERT_TRUE (ClipListFile::save (stored));
    {
        std::vector<Clip> clips;
        ClipListFile::load (clips, counted);
        ASSERT_EQ (clips.size(), 3u);
        EXPECT_EQ (clips[2].id, "added");
        EXPECT_EQ (clips[2].numSamples(), 2000);
    }

    // A list in another layout (an older writer's) is written again.
    list().replaceWithText (list().loadFileAsString().replace ("\r\n", "\n"), false, false, "\n");
    std::vector<Clip> clips;
    EXPECT_TRUE (ClipListFile::load (clips, counted).saveNeeded);
}
