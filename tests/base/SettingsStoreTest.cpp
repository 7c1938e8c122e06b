#include <gtest/gtest.h>
#include <sys/stat.h>
#include <functional>

#include "base/JsonRead.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "base/SessionBatch.h"
#include "base/StartNotices.h"
#include "support/AudioTestTools.h"
#include "support/CapturingLogger.h"
#include "support/TempFolder.h"

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    juce::File session() { return DataFolders::dataFolder().getChildFile ("session.json"); }

    void store (const juce::String& json) { session().replaceWithText (json, false, false, "\n"); }

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    int modeOf (const juce::File& f)
    {
        struct stat st {};
        ::stat (f.getFullPathName().toRawUTF8(), &st);
        return (int) (st.st_mode & 0777);
    }

    struct ReadCase
    {
        const char* name;
        const char* file;           // content of "session.json"; null: no file
        std::function<void()> check;
    };
}

// Reading: defaults for absent keys, JUCE's conversions, clamping.
TEST (SettingsStore, ReadsConvertAndClamp)
{
    using namespace SettingsStore;
    const ReadCase cases[] = {
        { "no file gives defaults", nullptr, []
          {
              EXPECT_EQ (sessionInt ("meterBeats", 4, 1, 12), 4);
              EXPECT_EQ (sessionInt ("meterBeats", 99, 1, 12), 99); // an absent key's default is not clamped
              EXPECT_FALSE (sessionBool ("tooltipsOn"));
              EXPECT_EQ (sessionString ("url"), juce::String());
              EXPECT_DOUBLE_EQ (sessionDouble ("metronomeBpm", 120.0, 20.0, 300.0), 120.0);
              EXPECT_FLOAT_EQ (sessionLevel ("masterVolume", 1.0f, 1.9953f), 1.0f);
              EXPECT_DOUBLE_EQ (sessionUnit ("pageVolume", 0.25), 0.25);
          } },
        { "int conversions", R"({"a":"12","b":3.9,"c":99,"d":-3.9,"e":true,"f":"x7","g":1e300})", []
          {
              EXPECT_EQ (sessionInt ("a", 0, 1, 12), 12);
              EXPECT_EQ (sessionInt ("b", 0, 0, 12), 3);
              EXPECT_EQ (sessionInt ("c", 0, 1, 12), 12);
              EXPECT_EQ (sessionInt ("d", 0, -10, 10), -3);
              EXPECT_EQ (sessionInt ("e", 0, 0, 12), 1);
              EXPECT_EQ (sessionInt ("f", 5, 0, 12), 0);
              EXPECT_EQ (sessionInt ("g", 5, 0, 12), 12);
          } },
        { "bool conversions", R"({"a":"TRUE","b":"yes","c":0.5,"d":2,"e":false,"f":"True "})", []
          {
              EXPECT_TRUE (sessionBool ("a"));
              EXPECT_FALSE (sessionBool ("b"));
              EXPECT_FALSE (sessionBool ("c"));
              EXPECT_TRUE (sessionBool ("d"));
              EXPECT_FALSE (sessionBool ("e"));
              EXPECT_FALSE (sessionBool ("f"));
          } },
        { "decimal, level and unit", R"({"bpm":500,"txt":"90","lvl":-0.5,"big":7,"u":1.5,"s":"abc"})", []
          {
              EXPECT_DOUBLE_EQ (sessionDouble ("bpm", 120.0, 20.0, 300.0), 300.0);
              EXPECT_DOUBLE_EQ (sessionDouble ("txt", 120.0, 20.0, 300.0), 90.0);
              EXPECT_FLOAT_EQ (sessionLevel ("lvl", 0.7f, 1.0f), 0.0f);
              EXPECT_FLOAT_EQ (sessionLevel ("big", 0.7f, 1.9953f), 1.9953f);
              EXPECT_DOUBLE_EQ (sessionUnit ("u", 0.0), 1.0);
              EXPECT_DOUBLE_EQ (sessionDouble ("s", 120.0, 20.0, 300.0), 20.0); // text without a number reads 0
              EXPECT_EQ (sessionString ("bpm"), "500");
          } },
        { "malformed files read as empty", "{\"a\": 1,", []
          {
              EXPECT_EQ (sessionInt ("a", 4, 0, 9), 4);
              EXPECT_EQ (loadSession().getDynamicObject()->getProperties().size(), 0);
          } },
        { "top-level array reads as empty", "[1,2,3]", [] { EXPECT_EQ (sessionInt ("a", 4, 0, 9), 4); } },
        { "binary garbage reads as empty", "\x01\x02\xff\xfe{{", [] { EXPECT_FALSE (sessionBool ("a")); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder data (true);
        if (c.file != nullptr)
            store (c.file);
        c.check();
    }
}

// Writing: tolerances keep the file's bytes, changes rewrite it whole,
// unrelated keys survive, and the file is CRLF and private.
TEST (SettingsStore, WritesOnlyRealChangesAndKeepsOtherKeys)
{
    using namespace SettingsStore;
    TempFolder data (true);
    store (R"({"tempo":120.0,"level":0.5,"nested":{"x":[1,2]},"unknownOldKey":"keep me"})");

    setSessionDouble ("tempo", 120.0004);
    EXPECT_EQ (session().loadFileAsString(), R"({"tempo":120.0,"level":0.5,"nested":{"x":[1,2]},"unknownOldKey":"keep me"})");

    setSessionDouble ("tempo", 120.002);
    EXPECT_NEAR (sessionDouble ("tempo", 0, 0, 1000), 120.002, 1e-9);

    const auto before = bytesOf (session());
    setSessionLevel ("level", 0.5003f, 1.0f);
    setSessionInt ("meterBeats", 4);
    const auto afterInt = bytesOf (session());
    setSessionInt ("meterBeats", 4);
    setSessionString ("absent", "");
    setSessionBool ("meterBeats", true); // 4 reads as true: nothing to write
    EXPECT_NE (before, afterInt);
    EXPECT_EQ (afterInt, bytesOf (session()));

    setSessionLevel ("clamped", 1.5f, 1.0f);
    EXPECT_EQ (loadSession()["clamped"].toString(), "1.0");

    setSessionVolume ("pageVolume", "pageMuted", false, 0.4f);
    const auto volumeBytes = bytesOf (session());
    setSessionVolume ("pageVolume", "pageMuted", false, 0.4002f);
    EXPECT_EQ (volumeBytes, bytesOf (session()));
    setSessionVolume ("pageVolume", "pageMuted", true, 0.4f);
    EXPECT_TRUE (sessionBool ("pageMuted"));
    setSessionVolume ("pageVolume", "pageMuted", true, 3.0f);
    EXPECT_DOUBLE_EQ (sessionUnit ("pageVolume", 0), 1.0);

    auto object = loadSession();
    EXPECT_EQ (object["unknownOldKey"].toString(), "keep me");
    EXPECT_EQ ((int) object["nested"]["x"][1], 2);
    EXPECT_EQ ((int) object["meterBeats"], 4);
    EXPECT_TRUE (object["meterBeats"].isInt());

    const auto text = session().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (modeOf (session()), 0600);
}

TEST (SettingsStore, UnreadableFileIsKeptBesideAndTheSettingsStartEmpty)
{
    using namespace SettingsStore;
    TempFolder data (true);
    StartNotices::take();
    const auto bad = session().getSiblingFile ("session.json.bad");
    bad.replaceWithText ("older bad copy");
    store ("[\"not\", \"an object\"]");

    // The first read keeps the file aside; with no good copy to bring back,
    // the settings start empty and the start says so.
    CapturingLogger log;
    EXPECT_EQ (sessionInt ("k", 7, 0, 9), 7);
    EXPECT_EQ (bad.loadFileAsString(), "[\"not\", \"an object\"]");
    EXPECT_FALSE (session().exists());
    EXPECT_EQ (log.count ("  ERROR  "), 1);
    EXPECT_EQ (StartNotices::take().joinIntoString ("|"),
               "Settings could not be read and were reset; the damaged file is session.json.bad.");
    EXPECT_FALSE (StartNotices::takeAiKeyLost());

    setSessionInt ("k", 3);
    auto object = loadSession();
    ASSERT_NE (object.getDynamicObject(), nullptr);
    EXPECT_EQ (object.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ ((int) object["k"], 3);

    // Later writes leave the kept copy alone.
    setSessionInt ("j", 1);
    EXPECT_EQ (bad.loadFileAsString(), "[\"not\", \"an object\"]");
    EXPECT_EQ (log.lines.size(), 1);

    // Cut short while it held the AI control key, with no good copy: the
    // notice says the key is new.
    session().getSiblingFile ("session.json.prev").deleteFile();
    session().replaceWithText ("{\"j\": 1, \"mcpKey\": \"key-01234");
    EXPECT_EQ (sessionString ("mcpKey"), "");
    EXPECT_EQ (StartNotices::take().joinIntoString ("|"),
               "Settings could not be read and were reset; the damaged file is session.json.bad. "
               "AI control has a new key; give it to your AI clients again.");
    EXPECT_TRUE (StartNotices::takeAiKeyLost());
}

TEST (SettingsStore, CreatesAPrivateDataFolderAndReportsFailedWrites)
{
    TempFolder root;
    const auto data = (root / "nested").getChildFile ("Data");
    DataFolders::setDataFolderOverride (data);
    SettingsStore::setSessionString ("mcpKey", "secret-key-0123456789");
    EXPECT_EQ (modeOf (data), 0700);
    EXPECT_EQ (modeOf (data.getChildFile ("session.json")), 0600);

    // A data folder that cannot exist (its parent is a file): writes fail
    // without a crash and reads give defaults.
    (root / "plain-file").replaceWithText ("x");
    DataFolders::setDataFolderOverride ((root / "plain-file").getChildFile ("Data"));
    auto object = juce::var (new juce::DynamicObject());
    object.getDynamicObject()->setProperty ("a", 1);
    CapturingLogger log;
    EXPECT_FALSE (SettingsStore::saveSession (object));
    SettingsStore::setSessionInt ("a", 2);
    EXPECT_EQ (SettingsStore::sessionInt ("a", 9, 0, 10), 9);
    EXPECT_EQ (log.count ("  ERROR  Could not save the settings: Not a directory."), 1);
    EXPECT_EQ (log.lines.size(), 1);
    DataFolders::setDataFolderOverride ({});
}

// The file is read once and then served from memory; this process's writes
// keep that copy in step, another process's changes are seen.
TEST (SettingsStore, ReadsOnceUntilTheFileChanges)
{
    using namespace SettingsStore;
    TempFolder data (true);
    store (R"({"a":1,"s":"x"})");
    const int before = sessionFileReads();
    EXPECT_EQ (sessionInt ("a", 0, 0, 99), 1);
    EXPECT_EQ (sessionString ("s"), "x");
    EXPECT_FALSE (sessionBool ("b"));
    EXPECT_EQ (sessionFileReads(), before + 1);

    // A caller's copy is its own.
    auto copy = loadSession();
    copy.getDynamicObject()->setProperty ("a", 50);
    EXPECT_EQ (sessionInt ("a", 0, 0, 99), 1);

    // Written here, read here: the new value without reading the file, and
    // the same bytes on disk as always.
    setSessionInt ("a", 5);
    setSessionString ("s", "y");
    EXPECT_EQ (sessionInt ("a", 0, 0, 99), 5);
    EXPECT_EQ (sessionString ("s"), "y");
    EXPECT_EQ (session().loadFileAsString(), "{\r\n  \"a\": 5,\r\n  \"s\": \"y\"\r\n}");
    EXPECT_EQ (sessionFileReads(), before + 1);

    // Another process replaces the file (jq, then a rename), then rewrites it
    // in place with the same size (after a pause: the file's clock is coarse).
    const auto path = TestTools::quoted (session());
    int code = 1;
    TestTools::shell ("jq -c '.a = 7' " + path + " > " + path + ".new && mv " + path + ".new " + path, &code);
    ASSERT_EQ (code, 0);
    EXPECT_EQ (sessionInt ("a", 0, 0, 99), 7);
    juce::Thread::sleep (30);
    TestTools::shell ("jq -c '.a = 8' " + path + " > " + path + ".new && cat " + path + ".new > " + path, &code);
    ASSERT_EQ (code, 0);
    EXPECT_EQ (sessionInt ("a", 0, 0, 99), 8);
    EXPECT_EQ (sessionFileReads(), before + 3);

    // Damaged by another process: the copy this process's last write
    // replaced comes back, read once with that copy; removed and written
    // anew: read again.
    TestTools::shell ("printf '{\"a\": 9,' > " + path);
    EXPECT_EQ (sessionInt ("a", 4, 0, 99), 5);
    EXPECT_EQ (sessionInt ("a", 4, 0, 99), 5);
    EXPECT_EQ (sessionFileReads(), before + 5);
    TestTools::shell ("rm " + path);
    EXPECT_EQ (sessionInt ("a", 4, 0, 99), 4);
    TestTools::shell ("printf '{\"a\": 9}' > " + path);
    EXPECT_EQ (sessionInt ("a", 4, 0, 99), 9);

    // Another data folder is another file.
    TempFolder other (true);
    EXPECT_EQ (sessionInt ("a", 4, 0, 99), 4);
}

// What a read gives after a write is what reading the written bytes gives:
// the writer rounds numbers and escapes characters.
TEST (SettingsStore, ReadAfterWriteMatchesTheFile)
{
    using namespace SettingsStore;
    TempFolder data (true);
    setSessionDouble ("third", 1.0 / 3.0);
    setSessionDouble ("tiny", 1.0e-20);
    setSessionDouble ("big", 12345678901234567.0);
    setSessionString ("emoji", juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 \"q\" \\"));
    setSessionInt ("neg", -2147483647 - 1);
    setSessionDouble ("infinite", std::numeric_limits<double>::infinity());   // written as null
    const auto fromMemory = loadSession();
    const auto fromFile = JsonRead::parse (session().loadFileAsString());
    EXPECT_TRUE (fromFile["infinite"].isVoid());
    for (const auto* key : { "third", "tiny", "big", "emoji", "neg", "infinite" })
    {
        EXPECT_EQ (fromMemory[key].toString(), fromFile[key].toString()) << key;
        EXPECT_EQ (fromMemory[key].isDouble(), fromFile[key].isDouble()) << key;
    }
    EXPECT_EQ (juce::JSON::toString (fromMemory), juce::JSON::toString (fromFile));
}

// Readers on other threads while this one writes: every value they see is
// one that was written, in order.
TEST (SettingsStore, ReadersOnOtherThreadsSeeWholeWrites)
{
    using namespace SettingsStore;
    TempFolder data (true);
    setSessionInt ("n", 0);
    std::atomic<bool> done { false };
    std::atomic<int> faults { 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back ([&]
        {
            int last = 0;
            while (! done.load())
            {
                const int n = sessionInt ("n", -1, -1, 1000);
                if (n < last || n < 0)
                    ++faults;
                last = n;
                if (loadSession()["n"].isVoid())
                    ++faults;
            }
        });
    for (int i = 1; i <= 60; ++i)
        setSessionInt ("n", i);
    done = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ (faults.load(), 0);
    EXPECT_EQ (sessionInt ("n", -1, -1, 1000), 60);
}

// Two copies of the program on one data folder: a write keeps every key the
// other copy set that this write did not change, also when the other copy
// wrote while this one was in the middle of a change (a batch, or a loaded
// object being edited). A key both changed takes this write's value.
TEST (SettingsStore, WritesKeepTheOtherCopysKeys)
{
    using namespace SettingsStore;
    TempFolder data (true);
    const auto path = TestTools::quoted (session());
    // The other copy writes through a temporary file and a rename, as the program does.
    auto otherCopySets = [&] (const juce::String& jqProgram)
    {
        juce::Thread::sleep (5);
        int code = 1;
        TestTools::shell ("jq '" + jqProgram + "' " + path + " > " + path + ".new && mv " + path + ".new " + path, &code);
        ASSERT_EQ (code, 0);
    };

    setSessionInt ("mine", 1);
    otherCopySets (".theirs = 2");
    setSessionInt ("mine", 3);
    EXPECT_EQ (sessionInt ("theirs", 0, 0, 99), 2);

    {
        const SessionBatch batch;
        setSessionInt ("batched", 4);
        otherCopySets (".during = 5 | .mine = 9");
        setSessionInt ("mine", 6);
    }
    EXPECT_EQ (sessionInt ("during", 0, 0, 99), 5);
    EXPECT_EQ (sessionInt ("batched", 0, 0, 99), 4);
    EXPECT_EQ (sessionInt ("mine", 0, 0, 99), 6);

    auto edited = loadSession();
    edited.getDynamicObject()->setProperty ("edited", 7);
    otherCopySets (".late = 8");
    EXPECT_TRUE (saveSession (edited));
    const auto onDisk = JsonRead::parse (session().loadFileAsString());
    for (const auto* key : { "mine", "theirs", "batched", "during", "edited", "late" })
        EXPECT_TRUE (onDisk.hasProperty (key)) << key << ": " << session().loadFileAsString();
    EXPECT_EQ ((int) onDisk["mine"], 6);
    EXPECT_EQ ((int) onDisk["late"], 8);
}
