/*
 * Checks how a synth patch travels between a Settings record, a JSON tree and a file on disk.
 * Written files are read back by Python as an outside witness and by the synth itself. The reader
 * is fed partial, mistyped and out-of-range JSON, and must end in a usable record; files it cannot
 * accept must leave the current patch as it was. Writes that cannot succeed must report false and
 * leave what is already there alone. Each test that touches the disk works in its own temporary
 * folder.
 */
#include "instruments/KeyboardSynth.h"
#include "instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using Settings = KeyboardSynth::Settings;

namespace
{
// Takes the same path as a loaded patch from the parsed tree onwards, without a file. The defaults
// are a parameter so that a test can tell a value taken from them from one the reader supplies
// itself.
Settings readJson (const juce::String& json, const Settings& defaults = KeyboardSynth::defaultSettings())
{
    return KeyboardSynth::settingsFromVar (juce::JSON::parse (json), defaults);
}
} // namespace

TEST (SynthPatchFile, WrittenFileLayout)
{
    synthtest::TempFolder t;
    // The folder "sub" does not exist yet, so the writer has to create it.
    const auto file = t.file ("sub/Lead.ovxpatch");
    ASSERT_TRUE (KeyboardSynth::writePatchFile (file, KeyboardSynth::defaultSettings()));

    // Python parses the file on its own, so a mistake shared by the C++ writer and reader cannot
    // hide. The pairs hook keeps objects as lists of pairs, which preserves the key order for the
    // checks below. The first line tests that each line break is exactly one CR and one LF, with
    // no doubled CR.
    const auto r = synthtest::python (R"PY(
import json, sys
raw = open(sys.argv[1], 'rb').read()
body = raw.split(b'\n')
print('crlf', all(line.endswith(b'\r') for line in body[:-1]) and b'\n' in raw and b'\r\r' not in raw)
root = json.loads(raw.decode('utf-8'), object_pairs_hook=lambda pairs: pairs)
print('top', ','.join(k for k, _ in root))
d = dict(root)
print('format', d['format'], d['version'])
patch = d['patch']
print('patch', len(patch), ','.join(k for k, _ in patch))
p = dict(patch)
print('sh101', len(p['sh101']))
mega = dict(p['mega'])
print('mega', len(mega), ','.join(k for k, _ in p['mega']))
print('operators', len(mega['operators']), ','.join(str(len(o)) for o in mega['operators']))
print('op1', ','.join(k for k, _ in mega['operators'][0]))
)PY",
                                      { file.getFullPathName() });
    // The Python output includes its error text, so a failed script explains itself here.
    ASSERT_EQ (r.exitCode, 0) << r.output;
    auto lines = juce::StringArray::fromLines (r.output.trim());
    EXPECT_EQ (lines[0], "crlf True");
    EXPECT_EQ (lines[1], "top format,version,patch");
    EXPECT_EQ (lines[2], "format Orvex synth patch 1");
    // Nested records count as one key each, so a, b, sh101 and mega are 4 of the 43. Adding,
    // removing or reordering a field changes the file layout and must be matched here.
    EXPECT_EQ (lines[3], "patch 43 a,b,cutoff,resonance,filterEnv,filter,unison,polyphony,noise,attack,decay,sustain,release,"
                         "sampleLevel,sampleStart,sampleLoop,tune,engine,harmonics,timbre,morph,tone,slope,drive,keyTrack,"
                         "velCutoff,velAmp,fAttack,fDecay,fSustain,fRelease,glide,sub,pulseWidth,spread,width,lfoShape,"
                         "lfoRate,lfoDepth,lfoTarget,model,sh101,mega");
    EXPECT_EQ (lines[4], "sh101 39");
    EXPECT_EQ (lines[5], "mega 26 algorithm,feedback,lfo,ams,fms,voices,octave,tone,velocity,bend,vibrato,level,retrig,"
                         "glide,simple,wave,layer,bright,bite,pluck,attack,decay,sustain,release,wobble,operators");
    EXPECT_EQ (lines[6], "operators 4 13,13,13,13");
    EXPECT_EQ (lines[7], "op1 ar,d1r,sl,d2r,rr,tl,mul,dt,rs,am,ssg,vel,ksl");
}

TEST (SynthPatchFile, RoundTripThroughAFile)
{
    synthtest::TempFolder t;
    // The fields changed below are spread over the outer record, both engine records and single
    // operators, so a nested level that was not written or read would show up.
    Settings s = KeyboardSynth::defaultSettings();
    s.model = 2;
    s.cutoff = 1234.5f;
    s.glide = 0.3f;
    s.sh101.voiceMode = 0;
    s.sh101.resonance = 0.3f;
    s.mega.operators[2].ssg = 6;
    s.mega.operators[1].dt = -2;
    s.mega.simple = false;
    const auto file = t.file ("p.ovxpatch");
    ASSERT_TRUE (KeyboardSynth::writePatchFile (file, s));

    KeyboardSynth synth;
    ASSERT_TRUE (synth.loadPatchFile (file));
    EXPECT_TRUE (KeyboardSynth::sameSettings (synth.patch, s));
    // Nothing here calls applySettings, so this shows that loading also applies the patch.
    EXPECT_EQ (synth.appliedModel, 2);
}

// Covers the conversions of single values. An octave counts as 12 semitones unless semi is given
// as well; missing fAttack and fDecay follow attack and decay; a missing width comes from spread,
// 0.1 giving 0.5. Whole numbers lose their fraction towards zero, so -7.9 becomes -7. Huge numbers
// end at the nearest limit, so 1e20 unison gives 8 and must be limited before it becomes an int.
// Numeric text counts as a number, while other text, null and arrays count as zero and are then
// clamped, which makes cutoff 80.
TEST (SynthPatchFile, ReaderDefaultsAndConversions)
{
    // These differ from the reader's own values on purpose. An empty object still gives polyphony
    // 16, not 3, while an "a" that is not an object falls back to the 5 set here.
    Settings customDefaults = KeyboardSynth::defaultSettings();
    customDefaults.polyphony = 3;
    customDefaults.a.semi = 5;

    struct Case
    {
        const char* json;
        std::function<bool (const Settings&)> check;
    };
    // In the mega cases velocity depends on what is present. An operator object without vel gets 6
    // if it is a carrier and 0 if not: algorithm 4 gives 0, 6, 0, 6. An operator missing from a
    // short list gets tl 127 and vel 3 instead. List entries that are not objects keep their
    // place, so in the six-entry list operator index 1 reads ar 2 and index 3 reads ar 3, and the
    // entries after the fourth are ignored.
    const Case cases[] = {
        { "{}", [] (const Settings& s) { return s.model == 1 && s.polyphony == 16 && s.width == 0.0f; } },
        { R"({"model":2})", [] (const Settings& s) { return s.model == 2; } },
        { R"({"a":{"oct":1}})", [] (const Settings& s) { return s.a.semi == 12; } },
        { R"({"a":{"oct":1,"semi":3}})", [] (const Settings& s) { return s.a.semi == 3; } },
        { R"({"a":7})", [] (const Settings& s) { return s.a.semi == 5; } },
        { R"({"attack":0.7,"decay":1.5})", [] (const Settings& s) { return s.fAttack == 0.7f && s.fDecay == 1.5f; } },
        { R"({"spread":0.1})", [] (const Settings& s) { return s.width == 0.5f; } },
        { R"({"unison":3})", [] (const Settings& s) { return s.unison == 2; } },
        { R"({"unison":1e20})", [] (const Settings& s) { return s.unison == 8; } },
        { R"({"unison":-1e20})", [] (const Settings& s) { return s.unison == 1; } },
        { R"({"tune":7.9})", [] (const Settings& s) { return s.tune == 7; } },
        { R"({"tune":-7.9})", [] (const Settings& s) { return s.tune == -7; } },
        { R"({"cutoff":1e999})", [] (const Settings& s) { return s.cutoff == 16000.0f; } },
        { R"({"cutoff":-1e999})", [] (const Settings& s) { return s.cutoff == 80.0f; } },
        { R"({"cutoff":"abc","resonance":null,"noise":[1]})",
          [] (const Settings& s) { return s.cutoff == 80.0f && s.resonance == 0.0f && s.noise == 0.0f; } },
        { R"({"cutoff":"900"})", [] (const Settings& s) { return s.cutoff == 900.0f; } },
        { R"({"sh101":5})", [] (const Settings& s) { return Sh101::sameSettings (s.sh101, Sh101::Settings {}); } },
        { R"({"sh101":{"voices":99,"cutoff":2}})", [] (const Settings& s) { return s.sh101.voices == 16 && s.sh101.cutoff == 1.0f; } },
        { R"({"mega":[]})", [] (const Settings& s) { return Mega::sameSettings (s.mega, KeyboardSynth::defaultSettings().mega); } },
        { R"({"mega":{}})", [] (const Settings& s) { return ! s.mega.simple && s.mega.operators[0].tl == 59; } },
        { R"({"mega":{"algorithm":4,"operators":[{},{},{},{}]}})",
          [] (const Settings& s) { return s.mega.operators[0].vel == 0 && s.mega.operators[1].vel == 6
                                          && s.mega.operators[2].vel == 0 && s.mega.operators[3].vel == 6; } },
        { R"({"mega":{"algorithm":7,"operators":[{"tl":5},{"tl":6}]}})",
          [] (const Settings& s) { return s.mega.operators[0].tl == 5 && s.mega.operators[0].vel == 6
                                          && s.mega.operators[2].tl == 127 && s.mega.operators[2].vel == 3; } },
        { R"({"mega":{"operators":[3,{"ar":2},null,{"ar":3},{"ar":4},{"ar":5}]}})",
          [] (const Settings& s) { return s.mega.operators[0].ar == 31 && s.mega.operators[1].ar == 2
                                          && s.mega.operators[3].ar == 3; } },
        { R"({"mega":{"voices":"40","operators":[{"dt":-9,"mul":"7"}]}})",
          [] (const Settings& s) { return s.mega.voices == 12 && s.mega.operators[0].dt == -3 && s.mega.operators[0].mul == 7; } },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (c.check (readJson (c.json, customDefaults))) << c.json;

    // Not an object: the defaults come back untouched, not even clamped.
    Settings odd = customDefaults;
    // Inside an object, unison 3 would come back as 2, so a 3 here can only be the passed record
    // itself.
    odd.unison = 3;
    EXPECT_EQ (KeyboardSynth::settingsFromVar (juce::var (5), odd).unison, 3);
}

// For each bad file three things must hold: the load returns false, the status names the file, and
// the patch keeps its values.
TEST (SynthPatchFile, RefusedFilesLeaveThePatchAlone)
{
    synthtest::TempFolder t;
    juce::String deep;
    // 65 wrappers around an empty object make 66 levels. The file accepted at the end of this test
    // has 62, two objects and 60 arrays, so the depth limit lies between the two.
    for (int i = 0; i < 65; ++i)
        deep << "{\"patch\":";
    deep << "{}";
    for (int i = 0; i < 65; ++i)
        deep << "}";
    // A parser that calls itself for each bracket could run out of stack on this, so the depth
    // must be noticed before it gets that far.
    juce::String veryDeep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    // A valid patch apart from its size: the padding alone is 1 MiB, so the refusal must come from
    // the length and not from the content.
    const juce::String big = "{\"patch\":{\"model\":2},\"pad\":\"" + juce::String::repeatedString ("x", 1024 * 1024) + "\"}";

    struct Case
    {
        // Used both as the file name on disk and as the name expected in the status message.
        const char* name;
        juce::MemoryBlock bytes;
    };
    // The byte count leaves out the terminating zero, so the file holds just the text.
    auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    const unsigned char binary[] = { 0x00, 0xFF, 0x7B, 0x22, 0x01, 0x80, 0x90, 0x00 };
    const Case cases[] = {
        { "junk.json", text ("[1,2]") },
        { "empty.ovxpatch", {} },
        { "binary.ovxpatch", juce::MemoryBlock (binary, sizeof (binary)) },
        { "truncated.ovxpatch", text ("{\"format\":\"Orvex synth patch\",\"patch\":{\"model\":2") },
        { "nopatch.ovxpatch", text ("{\"format\":\"Orvex synth patch\",\"version\":1}") },
        { "scalar.ovxpatch", text ("42") },
        { "deep.ovxpatch", text (deep) },
        { "verydeep.ovxpatch", text (veryDeep) },
        { "big.ovxpatch", text (big) },
    };

    KeyboardSynth synth;
    // An unusual value, so that a reset to the defaults would be noticed as well as a partly
    // loaded patch.
    synth.patch.cutoff = 777.0f;
    const Settings before = synth.patch;
    juce::String status;
    synth.onStatus = [&status] (const juce::String& s) { status = s; };
    for (const auto& c : cases)
    {
        const auto file = t.file (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        // Emptied so that a refusal without a message cannot pass on the text of the previous
        // file.
        status.clear();
        EXPECT_FALSE (synth.loadPatchFile (file)) << c.name;
        // The message carries the file name with its extension but without the folder.
        EXPECT_EQ (status, juce::String (c.name) + " is not a synth patch.");
        EXPECT_TRUE (KeyboardSynth::sameSettings (synth.patch, before)) << c.name;
    }
    status.clear();
    // A file that does not exist is reported in the same words as one that cannot be read as a
    // patch.
    EXPECT_FALSE (synth.loadPatchFile (t.file ("missing.ovxpatch")));
    EXPECT_EQ (status, "missing.ovxpatch is not a synth patch.");

    // Just inside the limits, a file still loads.
    juce::String nested = "{\"patch\":{\"model\":2,\"x\":" + juce::String::repeatedString ("[", 60)
                          + juce::String::repeatedString ("]", 60) + "}}";
    ASSERT_TRUE (t.file ("ok.ovxpatch").replaceWithText (nested));
    EXPECT_TRUE (synth.loadPatchFile (t.file ("ok.ovxpatch")));
    EXPECT_EQ (synth.patch.model, 2);
}

TEST (SynthPatchFile, FailedWritesReturnFalse)
{
    synthtest::TempFolder t;
    // A plain file used where a folder is needed: no child can be created under it, and it must
    // not be deleted to make room.
    const auto blocker = t.file ("plain");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (KeyboardSynth::writePatchFile (blocker.getChildFile ("a.ovxpatch"), KeyboardSynth::defaultSettings()));
    EXPECT_FALSE (blocker.getChildFile ("a.ovxpatch").exists());
    EXPECT_EQ (blocker.loadFileAsString(), "x");

    // A folder that exists but takes no files.
    EXPECT_FALSE (KeyboardSynth::writePatchFile (juce::File ("/proc/orvex-patch.ovxpatch"), KeyboardSynth::defaultSettings()));

    // A target that is a folder is not replaced.
    const auto folder = t.file ("taken.ovxpatch");
    // The file inside shows whether the writer removed or emptied the folder before giving up.
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("keep").replaceWithText ("k"));
    EXPECT_FALSE (KeyboardSynth::writePatchFile (folder, KeyboardSynth::defaultSettings()));
    EXPECT_EQ (folder.getChildFile ("keep").loadFileAsString(), "k");
}

TEST (SynthPatchFile, AnyValueTypeEndsInRange)
{
    // Every key of a written patch, replaced by values of random types and
    // sizes, must read back as a record that clamping leaves unchanged.
    const auto keys = [] {
        juce::StringArray k;
        // Asking the writer for the names brings new fields into the test by themselves. The local
        // v owns the object, so it must outlive the loop over its properties.
        auto v = KeyboardSynth::settingsToVar (KeyboardSynth::defaultSettings());
        for (auto& p : v.getDynamicObject()->getProperties())
            k.add (p.name.toString());
        return k;
    }();
    // Seeded, so a failing round comes back on the next run.
    juce::Random random (20261213);
    // Depth allows an empty object in place of a top-level value; inside the engine records, where
    // depth is 0, that draw becomes 1e300 instead.
    auto randomValue = [&random] (int depth) -> juce::var {
        switch (random.nextInt (9))
        {
            case 0: return juce::var (random.nextDouble() * 1e12 - 5e11);
            case 1: return juce::var (random.nextInt (2000) - 1000);
            // Gives text from "-20.7" to "19.7", to send fractions and signs through the text
            // conversion.
            case 2: return juce::var (juce::String (random.nextInt (40) - 20) + ".7");
            case 3: return juce::var();
            case 4: return juce::var (random.nextBool());
            case 5: return juce::var (juce::Array<juce::var> { 1, "x", juce::var() });
            case 6: return juce::var (std::numeric_limits<double>::infinity() * (random.nextBool() ? 1 : -1));
            case 7: return depth > 0 ? juce::var (new juce::DynamicObject()) : juce::var (1e300);
            default: return juce::var (random.nextDouble());
        }
    };
    for (int round = 0; round < 300; ++round)
    {
        // Built anew each round so that replacements do not pile up. It owns the tree that obj and
        // the pointers below reach into.
        auto base = KeyboardSynth::settingsToVar (KeyboardSynth::defaultSettings());
        auto* obj = base.getDynamicObject();
        for (auto& key : keys)
            if (random.nextInt (3) == 0)
                obj->setProperty (key, randomValue (1));
        // The step above may have replaced a whole engine record, in which case there is no object
        // here and the record is skipped. Only names that already exist are set, so the property
        // list does not grow while it is being walked.
        for (auto engineKey : { "sh101", "mega" })
            if (auto* inner = obj->getProperty (engineKey).getDynamicObject())
                for (auto& p : inner->getProperties())
                    if (random.nextInt (3) == 0)
                        inner->setProperty (p.name, randomValue (0));
        // The operator list may have been replaced too, or be an array of plain values, so each
        // level is tested before it is entered.
        if (auto* mega = obj->getProperty ("mega").getDynamicObject())
            if (auto* ops = mega->getProperty ("operators").getArray())
                for (auto& op : *ops)
                    if (auto* o = op.getDynamicObject())
                        for (auto& p : o->getProperties())
                            if (random.nextInt (3) == 0)
                                o->setProperty (p.name, randomValue (0));
        const auto read = KeyboardSynth::settingsFromVar (base, KeyboardSynth::defaultSettings());
        // Clamping what was just read must change nothing, which shows that the reader returns
        // only values already in range. The whole tree is printed on failure.
        const auto clamped = KeyboardSynth::sanitizeSettings (read);
        ASSERT_TRUE (KeyboardSynth::sameSettings (read, clamped)) << juce::JSON::toString (base, true).toStdString();
        ASSERT_TRUE (Mega::sameSettings (read.mega, Mega::sanitizeSettings (read.mega)));
        // Comparisons with NaN are false, so a test for a difference can overlook one; it is
        // therefore checked directly.
        ASSERT_FALSE (std::isnan (read.cutoff) || std::isnan (read.sh101.cutoff) || std::isnan (read.mega.level));
    }
}
