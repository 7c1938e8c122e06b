/*
 * Checks that clips packed into a work archive, a stored ZIP with project.json and a WAV for each
 * clip, come back with the same fields and samples, and that bad input, stops, failed renames,
 * killed writers and a second process give a whole target or a known error. The saving tests take
 * clips from SessionFixture, turn them into text and entries with WorkFile::prepare and pass both
 * to writeArchiveFile. The result is read by readArchive and, where the format matters, by
 * Python's zipfile as an independent judge. Clips must go through ClipListFile::save first,
 * because the archive takes its audio from their session WAVs.
 */
#include "clips/ClipEntryKeys.h"
#include "clips/ClipList.h"
#include "clips/WorkFile.h"
#include "clips/MetadataLines.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace TestTools;

namespace
{
    // Builds a path and touches nothing on disk, so callers create the folder or write the file
    // themselves.
    juce::File operator/ (const juce::File& folder, const juce::String& name) { return folder.getChildFile (name); }

    // The clip exists in memory alone: its sessionFile stays unset until ClipListFile::save writes
    // a WAV. The crop covers the whole sound, and a different hz for each clip makes swapped audio
    // show up in a sample comparison.
    Clip clipWithAudio (const juce::String& id, int channels, int samples, double hz)
    {
        Clip c;
        c.id = id;
        c.name = id;
        c.sampleRate = 48000;
        c.channels = channels;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (channels, samples, 48000, hz));
        c.cropStart = 0;
        c.cropEnd = samples;
        return c;
    }

    // Runs a python script given as text; returns its output with the exit code appended.
    juce::String python (const TempFolder& temp, const juce::String& script, const juce::StringArray& args = {})
    {
        // A fresh name for each script lets one test run several without one overwriting another.
        const auto file = temp / ("script-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)) + ".py");
        file.replaceWithText (script);
        juce::StringArray all { "/usr/bin/python3", file.getFullPathName() };
        all.addArray (args);
        // Starting at -1 means that a run which sets no exit code is reported as a failure instead
        // of passing as 0.
        int code = -1;
        auto out = run (all, &code).trim();
        // Callers compare the whole string, so one check covers output and exit code: "ok" can
        // match only after exit 0, while a failed Python assert ends the text with " [exit 1]".
        return out + (code == 0 ? "" : " [exit " + juce::String (code) + "]");
    }

    // Builds a deflated archive from a description text and name=file pairs.
    juce::File pythonArchive (const TempFolder& temp, const juce::String& name, const juce::String& project,
                              const juce::StringArray& audio)
    {
        const auto projectFile = temp / (name + ".json");
        projectFile.replaceWithText (project);
        const auto out = temp / name;
        // Each argument is entry=path. The script splits at the first equals sign, so a path may
        // contain one but an entry name may not.
        juce::StringArray args { out.getFullPathName(), "project.json=" + projectFile.getFullPathName() };
        args.addArray (audio);
        const auto result = python (temp, "import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                          "    for a in sys.argv[2:]:\n"
                                          "        n, p = a.split('=', 1)\n"
                                          "        z.write(p, n)\n", args);
        EXPECT_EQ (result, "");
        return out;
    }

    // Turns a clip into one line of JSON, so a single string comparison covers the fields
    // clipEntryToVar writes. The session name is dropped because a clip read from an archive has
    // no session WAV yet, and the id because the caller compares it separately.
    juce::String entryText (const Clip& clip)
    {
        auto v = MainHelpers::clipEntryToVar (clip);
        v.getDynamicObject()->removeProperty ("session");
        v.getDynamicObject()->removeProperty ("id");
        return juce::JSON::toString (v, true, 15);
    }

    // Compares bits, not values: a NaN equals the same NaN, and 0.0 differs from -0.0. The sizes
    // must be compared first, or memcmp could read past the shorter buffer.
    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // One entry of a hand-made stored archive: its leading bytes, then a
    // run of zero bytes that stays a hole in the (sparse) archive file.
    struct SparseEntry
    {
        juce::String name;
        juce::MemoryBlock head;
        // Counts towards the entry's size and checksum although the bytes are never written; a
        // hole in a file reads back as zeros.
        juce::int64 zeros = 0;
    };

    // CRC-32 of head followed by `zeros` zero bytes, without reading them.
    uLong crcWithZeros (const juce::MemoryBlock& head, juce::int64 zeros)
    {
        uLong crc = crc32 (0, (const Bytef*) head.getData(), (uInt) head.getSize());
        const Bytef zero = 0;
        uLong block = crc32 (0, &zero, 1);
        // Goes through the bits of zeros, lowest first, with block holding the CRC of blockLength
        // zero bytes. For zeros = 5, binary 101, the passes have lengths 1, 2 and 4, and the runs
        // of 1 and 4 are appended. A run of 345600002 bytes therefore takes 29 passes.
        for (juce::int64 blockLength = 1; zeros > 0; zeros >>= 1, blockLength <<= 1)
        {
            if (zeros & 1)
                crc = crc32_combine (crc, block, (z_off_t) blockLength);
            // Joining the run to itself doubles it. This must use the old blockLength, which the
            // loop header doubles only afterwards.
            block = crc32_combine (block, block, (z_off_t) blockLength);
        }
        return crc;
    }

    // Writes a stored ZIP of the entries (each under 4 GiB): headers and
    // leading bytes are written, the zero runs are skipped over.
    bool writeSparseArchive (const juce::File& file, const std::vector<SparseEntry>& entries)
    {
        auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
        if (out == nullptr)
            return false;
        const auto u16 = [] (juce::MemoryOutputStream& m, int v) { m.writeShort ((short) v); };
        // Both writers put the low byte first, as ZIP requires. Going through uint32 keeps the bit
        // pattern of values above the int range: 0xffffffff is written as four ff bytes.
        const auto u32 = [] (juce::MemoryOutputStream& m, juce::int64 v) { m.writeInt ((int) (juce::uint32) v); };
        juce::MemoryOutputStream directory;
        // Position of the next entry's local header. The directory records it for each entry, and
        // after the loop it is the position of the directory itself.
        juce::int64 offset = 0;
        for (const auto& e : entries)
        {
            const auto size = (juce::int64) e.head.getSize() + e.zeros;
            const auto crc = crcWithZeros (e.head, e.zeros);
            const auto name = e.name.toStdString();
            juce::MemoryOutputStream local;
            // Method 0 means stored, which is why the same size is written twice, as compressed
            // and as uncompressed length. The date 0x21 is 1 January 1980; a zero would give month
            // 0 and day 0.
            u32 (local, 0x04034b50); u16 (local, 20); u16 (local, 0); u16 (local, 0); u16 (local, 0); u16 (local, 0x21);
            u32 (local, (juce::int64) crc); u32 (local, size); u32 (local, size); u16 (local, (int) name.size()); u16 (local, 0);
            local.write (name.data(), name.size());
            std::fwrite (local.getData(), 1, local.getDataSize(), out);
            std::fwrite (e.head.getData(), 1, e.head.getSize(), out);
            // Moving past the end leaves a hole only because more bytes follow. After the last
            // entry these are the directory and the end record; without them the file would end
            // before its zeros.
            std::fseek (out, (long) e.zeros, SEEK_CUR);

            // The directory entry must repeat the local header's checksum, sizes and name, since a
            // reader finds entries here and then goes to the recorded offset.
            u32 (directory, 0x02014b50); u16 (directory, 20); u16 (directory, 20); u16 (directory, 0); u16 (directory, 0);
            u16 (directory, 0); u16 (directory, 0x21); u32 (directory, (juce::int64) crc); u32 (directory, size); u32 (directory, size);
            u16 (directory, (int) name.size()); u16 (directory, 0); u16 (directory, 0); u16 (directory, 0); u16 (directory, 0);
            u32 (directory, 0); u32 (directory, offset);
            directory.write (name.data(), name.size());
            // The local part already includes the name: for project.json it is 30 + 12 = 42 bytes,
            // followed by the text and its zero run.
            offset += (juce::int64) local.getDataSize() + size;
        }
        juce::MemoryOutputStream end;
        // The entry count is written twice, for this disk and for the whole archive, which are the
        // same in a one-file ZIP. By now offset points just past the last entry, where the
        // directory is written next.
        u32 (end, 0x06054b50); u16 (end, 0); u16 (end, 0); u16 (end, (int) entries.size()); u16 (end, (int) entries.size());
        u32 (end, (juce::int64) directory.getDataSize()); u32 (end, offset); u16 (end, 0);
        std::fwrite (directory.getData(), 1, directory.getDataSize(), out);
        std::fwrite (end.getData(), 1, end.getDataSize(), out);
        // Closing flushes what is still buffered, so a write that fails at that point is reported
        // here.
        return std::fclose (out) == 0;
    }

    // The 44-byte header of a mono 16-bit 48 kHz WAV of that many samples.
    juce::MemoryBlock monoWavHeader (juce::int64 samples)
    {
        // Mono 16-bit audio has 2 bytes a sample, so the byte rate below is 48000 * 2 = 96000. The
        // RIFF size is 36 + data, which is the file's length less its first 8 bytes.
        const auto data = samples * 2;
        juce::MemoryOutputStream m;
        m.write ("RIFF", 4); m.writeInt ((int) (juce::uint32) (36 + data)); m.write ("WAVEfmt ", 8);
        m.writeInt (16); m.writeShort (1); m.writeShort (1); m.writeInt (48000); m.writeInt (96000);
        m.writeShort (2); m.writeShort (16); m.write ("data", 4); m.writeInt ((int) (juce::uint32) data);
        return m.getMemoryBlock();
    }

    // Three clips with session WAVs, the second one's WAV named like the
    // first one's; a capturing clip; a clip whose WAV has gone.
    struct SessionFixture
    {
        TempFolder temp;
        std::vector<Clip> clips;
        // Initialised from temp, so it must stay declared after it.
        juce::File saveFolder = temp / "exports";

        SessionFixture()
        {
            clips = { clipWithAudio ("a", 2, 4800, 440), clipWithAudio ("b", 1, 2400, 220), Clip(),
                      clipWithAudio ("gone", 1, 100, 100) };
            clips[2].id = "capturing";
            // The references a and b point into clips, so the vector must not grow or be
            // reassigned while they are in use.
            auto& a = clips[0];
            a.analysisDetailed = true;
            a.bpm = 128;
            a.key = "A minor";
            a.editPan = -0.25f;
            a.description = "first take";
            a.cropStart = 100;
            a.cropEnd = 4000;
            // The saved file is put inside this folder on purpose: a read given saveFolder keeps
            // the clip's saved status, while a read given another folder drops it.
            saveFolder.createDirectory();
            (saveFolder / "a.wav").replaceWithText ("x");
            a.savedFile = (saveFolder / "a.wav").getFullPathName();
            auto& b = clips[1];
            b.description = "b";
            b.bpm = 97;
            b.bpmEdited = true;
            b.key = "F# major";
            b.keyEdited = true;
            a.status = "saved";
            // As a loaded clip has them: derived fields and the typed lines.
            for (auto& c : clips)
                if (c.hasAudio())
                {
                    ClipRules::normaliseCrop (c);
                    ClipRules::deriveKind (c);
                    MainHelpers::writeClipInfoLines (c);
                }
            // Writes the WAVs and fills in each sessionFile. It has to come after the fields are
            // set and before the moves and deletion below, which need those paths.
            EXPECT_TRUE (ClipListFile::save (clips));
            // Giving b's WAV the same file name as a's, in another folder, forces the archive to
            // rename one entry. Moving the file does not change the File object, so b.sessionFile
            // is set by hand afterwards.
            const auto other = temp / "other" / a.sessionFile.getFileName();
            other.getParentDirectory().createDirectory();
            EXPECT_TRUE (b.sessionFile.moveFileTo (other));
            b.sessionFile = other;
            // Leaves a clip with audio in memory and no WAV on disk, which must be left out of the
            // archive and counted as not ready.
            clips[3].sessionFile.deleteFile();
        }
    };
}

TEST (WorkFileArchive, LayoutIsWhatOutsideToolsRead)
{
    SessionFixture f;
    auto prepared = WorkFile::prepare (f.clips);
    // Clips a, b and gone hold audio, which makes 3. The missing WAV takes one away and leaves 2
    // entries; the capturing clip has no audio and does not count here.
    EXPECT_EQ (prepared.withAudio, 3);
    EXPECT_EQ (prepared.notReady, 1);
    ASSERT_EQ (prepared.entries.size(), 2u);
    const auto target = f.temp / "work.ovx";
    // An empty string means success. The last argument is a stop question, and an empty one lets
    // the write run to its end.
    EXPECT_EQ (WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {}), "");

    const auto nameA = f.clips[0].sessionFile.getFileName();
    // Python's dicts keep the order of the JSON keys, so list(p) and list(c) check the written
    // order as well as the names. The slice [:-4] cuts off .wav: a session file s.wav must give
    // audio/s.wav and then audio/s-2.wav for the clashing name.
    const auto check = python (f.temp,
        "import sys, zipfile, json\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "names = [i.filename for i in z.infolist()]\n"
        "stem = sys.argv[2][:-4]\n"
        "assert names == ['project.json', 'audio/' + sys.argv[2], 'audio/' + stem + '-2.wav'], names\n"
        "assert all(i.compress_type == zipfile.ZIP_STORED for i in z.infolist())\n"
        "assert z.read(names[1]) == open(sys.argv[3], 'rb').read()\n"
        "assert z.read(names[2]) == open(sys.argv[4], 'rb').read()\n"
        "p = json.loads(z.read('project.json'))\n"
        "assert list(p) == ['format', 'version', 'clips'] and p['format'] == 'orvex-work' and p['version'] == 1\n"
        "for c, n in zip(p['clips'], names[1:]):\n"
        "    keys = list(c)\n"
        "    assert keys[0] == 'id' and keys[-2:] == ['bitFloat', 'audio'] and 'session' not in keys, keys\n"
        "    assert c['audio'] == n\n"
        "print('ok')\n",
        { target.getFullPathName(), nameA, f.clips[0].sessionFile.getFullPathName(), f.clips[1].sessionFile.getFullPathName() });
    EXPECT_EQ (check, "ok");

    int code = -1;
    const auto listing = run ({ "unzip", "-Z", target.getFullPathName() }, &code);
    EXPECT_EQ (code, 0);
    // In this listing defN marks a deflated entry, so an index of -1 says that none was
    // compressed.
    EXPECT_EQ (listing.indexOf ("defN"), -1) << listing;

    // Reading it back gives every field, the audio sample for sample, and
    // the typed tempo and key of a clip without the detailed reading.
    const auto loaded = WorkFile::readArchive (target, f.saveFolder);
    ASSERT_TRUE (loaded.ok) << loaded.error;
    EXPECT_EQ (loaded.failed, 0);
    ASSERT_EQ (loaded.clips.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& original = f.clips[i];
        const auto& back = loaded.clips[i];
        EXPECT_EQ (back.id, original.id);
        EXPECT_TRUE (sameSamples (*back.audio, *original.audio));
        // A clip from an archive must not point at a session WAV, and the dirty flag marks its
        // audio as not yet stored in this session.
        EXPECT_EQ (back.sessionFile, juce::File());
        EXPECT_TRUE (back.audioDirty);
        EXPECT_EQ (entryText (back), entryText (original));
    }
    EXPECT_EQ (loaded.clips[0].status, "saved");
    EXPECT_EQ (loaded.clips[1].bpm, 97);
    EXPECT_EQ (loaded.clips[1].key, "F# major");

    // A saved file outside the save folder is not taken over.
    const auto elsewhere = WorkFile::readArchive (target, f.temp / "elsewhere");
    ASSERT_EQ (elsewhere.clips.size(), 2u);
    EXPECT_EQ (elsewhere.clips[0].savedFile, "");
    // The status has to fall back together with the path, or the clip would claim a saved file
    // that it no longer names.
    EXPECT_EQ (elsewhere.clips[0].status, "ready");
}

TEST (WorkFileArchive, DescriptionIsTheJsonWritersText)
{
    // The description is written as text; it must be what JUCE's JSON writer
    // makes of the same clip objects, odd values included.
    SessionFixture f;
    auto& b = f.clips[1];
    // Quotes, a backslash, a tab and a line break test the escaping, and the last two characters
    // lie outside ASCII. The text also contains "session": itself, so removing that key by a plain
    // text search would damage the description.
    b.description = "quote \" back \\ tab\t line\r\n \"session\": \"x\" \xc3\xa9\xe2\x82\xac";
    b.fileTags = { { "artist", "A \"B\"" }, { "", "skipped" }, { "album", "C" } };
    b.editOff = true;
    b.editStash = "{\"a\": 1}";
    // This value does not fit in 32 bits, and the small and fractional numbers after it test how
    // floats are printed.
    b.glitchSteps = -1234567890123LL;
    b.editPan = 1.0e-7f;
    b.eqHigh = 13999.123f;
    b.fine = -0.5f;
    b.bpm = 128.000001;
    std::vector<Clip> clips = f.clips;
    clips.push_back (clips[0]);   // a second clip with the same WAV name

    const auto prepared = WorkFile::prepare (clips);
    // uniqueEntryName adds each name it hands out, so taken ends up in entry order. Here a, b and
    // the copy of a all share one WAV name and need three different entries.
    juce::StringArray taken;
    juce::Array<juce::var> objects;
    for (const auto& c : clips)
    {
        // The same clips must be skipped as in prepare, or both the list and the numbering of the
        // names would differ.
        if (! c.hasAudio() || ! c.sessionFile.existsAsFile())
            continue;
        auto v = MainHelpers::clipEntryToVar (c);
        v.getDynamicObject()->removeProperty ("session");
        // Properties are written in the order they were added, so audio comes last in each clip,
        // as the archive has it.
        v.getDynamicObject()->setProperty ("audio", "audio/" + WorkFile::uniqueEntryName (c.sessionFile.getFileName(), taken));
        objects.add (v);
    }
    // The text is compared as a whole, so format, version and clips must be set in this order. The
    // object is reference counted and belongs to the var made from it, so it needs no delete.
    auto* root = new juce::DynamicObject();
    root->setProperty ("format", "orvex-work");
    root->setProperty ("version", 1);
    root->setProperty ("clips", objects);
    EXPECT_EQ (prepared.json, juce::JSON::toString (juce::var (root), false, 15));
    ASSERT_EQ (prepared.entries.size(), 3u);
    EXPECT_EQ (prepared.entries[2].name, "audio/" + taken[2]);

    // No clip with a WAV: an empty list.
    const std::vector<Clip> none { Clip() };
    auto* empty = new juce::DynamicObject();
    empty->setProperty ("format", "orvex-work");
    empty->setProperty ("version", 1);
    // An empty array has to be set explicitly: without the property the key would be missing
    // instead of showing an empty list.
    empty->setProperty ("clips", juce::Array<juce::var>());
    EXPECT_EQ (WorkFile::prepare (none).json, juce::JSON::toString (juce::var (empty), false, 15));
}

TEST (WorkFileRead, ArchivesFromElsewhere)
{
    TempFolder temp;
    std::vector<Clip> one { clipWithAudio ("c", 1, 1000, 300) };
    // Needed for its side effect: it writes the WAV that Python packs into the archives below.
    ASSERT_TRUE (ClipListFile::save (one));
    const auto wav = one[0].sessionFile.getFullPathName();
    // Packs the WAV as audio/c.wav. The cases name it x/y/c.wav or just c.wav as well, and still
    // open, so the last part of the path is what finds the entry.
    const juce::String good = "audio/c.wav=" + wav;

    struct Case
    {
        const char* label;
        juce::String project;
        juce::StringArray audio;
        juce::String error;   // empty: opens
        int clips, failed;
    };
    const auto clip = [] (const char* id, const char* audio) { return juce::String ("{\"id\": \"") + id + "\", \"audio\": \"" + audio + "\"}"; };
    // The texts say version 7 and must still open, so a reader that accepts only version 1 would
    // break these cases.
    const auto work = [] (const juce::String& clipsText, const char* format = "orvex-work")
    { return juce::String ("{\"format\": \"") + format + "\", \"version\": 7, \"clips\": [" + clipsText + "]}"; };

    // A bad clip is counted and skipped while the others still open: two dot names plus one good
    // name give 1 clip and 2 failed. An empty list opens with 0 clips, but a list in which every
    // clip fails is an error. The format name is compared with its case. In the nesting case,
    // replace must find the exact text that work writes, or the 70 brackets never get in.
    const Case cases[] = {
        { "deflated, audio with folders", work (clip ("c", "x/y/c.wav")), { good }, "", 1, 0 },
        { "duplicate id", work (clip ("c", "audio/c.wav") + "," + clip ("c", "c.wav")), { good }, "", 2, 0 },
        { "dot names", work (clip ("d", "..") + "," + clip ("e", "a/.") + "," + clip ("c", "c.wav")), { good }, "", 1, 2 },
        { "not objects", work ("1, \"x\", " + clip ("c", "c.wav")), { good }, "", 1, 2 },
        { "empty clips", work (""), {}, "", 0, 0 },
        { "wrong format", work (clip ("c", "c.wav"), "orvex-Work"), { good }, "That is not an Orvex work file", 0, 0 },
        { "clips not an array", "{\"format\": \"orvex-work\", \"clips\": {}}", {}, "That is not an Orvex work file", 0, 0 },
        { "deep nesting", work (clip ("c", "c.wav")).replace ("\"version\": 7", "\"v\": " + juce::String::repeatedString ("[", 70) + juce::String::repeatedString ("]", 70)),
          { good }, "That is not an Orvex work file", 0, 0 },
        { "none readable", work (clip ("c", "missing.wav")), { good }, "Could not read the clips in w.ovx", 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The name w.ovx is fixed because the "none readable" error quotes it.
        const auto file = pythonArchive (temp, "w.ovx", c.project, c.audio);
        const auto loaded = WorkFile::readArchive (file, {});
        EXPECT_EQ (loaded.error, c.error);
        EXPECT_EQ (loaded.ok, c.error.isEmpty());
        EXPECT_EQ ((int) loaded.clips.size(), c.clips);
        EXPECT_EQ (loaded.failed, c.failed);
        // Converting to juce::String compares the text; comparing two char pointers would compare
        // addresses.
        if (juce::String (c.label) == "duplicate id")
        {
            EXPECT_EQ (loaded.clips[0].id, "c");
            // The first clip keeps its id and the second gets a new one, because ids must stay
            // unique in the list. The next check skips the five characters of "work-" and accepts
            // lower-case hex digits only.
            EXPECT_TRUE (loaded.clips[1].id.matchesWildcard ("work-????????????????????????????????", false));
            EXPECT_TRUE (loaded.clips[1].id.substring (5).containsOnly ("0123456789abcdef"));
        }
        file.deleteFile();
    }

    // Not an archive, a cut one, and a description that is not UTF-8.
    (temp / "text.ovx").replaceWithText ("not a zip");
    EXPECT_EQ (WorkFile::readArchive (temp / "text.ovx", {}).error, "That is not an Orvex work file");
    const auto whole = pythonArchive (temp, "whole.ovx", work (clip ("c", "c.wav")), { good });
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    // A work file cut short (a copy that stopped) is damaged, not another kind
    // of file; an archive that holds no work is not a work file.
    const juce::String damaged = "That work file is damaged or incomplete, so it cannot be opened";
    // The end record of a ZIP without a comment is 22 bytes, so cutting 30 removes it and the last
    // 8 bytes of the directory. The other cut keeps just the first half. Both pieces still begin
    // like a ZIP.
    for (const size_t kept : { bytes.getSize() - 30, bytes.getSize() / 2 })
    {
        (temp / "cut.ovx").replaceWithData (bytes.getData(), kept);
        const auto cut = WorkFile::readArchive (temp / "cut.ovx", {});
        EXPECT_FALSE (cut.ok);
        EXPECT_EQ (cut.error, damaged) << kept;
    }
    // A sound ZIP without project.json, so the answer is "not a work file" and not "damaged".
    python (temp, "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('notes.txt', 'hello')\n",
            { (temp / "other.ovx").getFullPathName() });
    EXPECT_EQ (WorkFile::readArchive (temp / "other.ovx", {}).error, "That is not an Orvex work file");
    // The byte e9 followed by a quote is not valid UTF-8. A std::string keeps that byte as it is
    // on its way to the file, and the rest is a well-formed description, so the encoding is the
    // only reason to refuse it.
    const std::string latin1 ("{\"format\": \"orvex-work\", \"clips\": [], \"x\": \"\xe9\"}");
    (temp / "latin.json").replaceWithData (latin1.data(), latin1.size());
    const auto latinArchive = temp / "latin.ovx";
    python (temp, "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], 'project.json')\n",
            { latinArchive.getFullPathName(), (temp / "latin.json").getFullPathName() });
    EXPECT_EQ (WorkFile::readArchive (latinArchive, {}).error, "That is not an Orvex work file");

}

TEST (WorkFileRead, ClipOverTheLengthLimitFailsAlone)
{
    // One sample over the limit (about 330 MB of audio): the archive holds
    // the WAV's real header and size, but its samples are a hole on disk.
    // The readable clip is made the same way, so its opening shows that the
    // hand-made checksums hold.
    TempFolder temp;
    const juce::String project = "{\"format\": \"orvex-work\", \"version\": 1, \"clips\": ["
                                 "{\"id\": \"c\", \"audio\": \"audio/c.wav\"}, {\"id\": \"big\", \"audio\": \"audio/big.wav\"}]}";
    const auto file = temp / "big.ovx";
    // The limit is 48000 * 3600 = 172800000 samples, one hour at 48 kHz, and big.wav has one more.
    // Its zero run is two bytes for each sample, matching the length in its header.
    ASSERT_TRUE (writeSparseArchive (file, { { "project.json", juce::MemoryBlock (project.toRawUTF8(), project.getNumBytesAsUTF8()), 0 },
                                             { "audio/c.wav", monoWavHeader (48000), 48000 * 2 },
                                             { "audio/big.wav", monoWavHeader (172800001), 172800001LL * 2 } }));
    // Checks the hand-made archive before relying on it. The size is 44 + 172800001 * 2 =
    // 345600046, and the header's data length 345600002 is hex 14997002, stored low byte first as
    // 02 70 99 14.
    EXPECT_EQ (python (temp, "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                             "print(z.getinfo('audio/big.wav').file_size, z.open('audio/big.wav').read(44)[40:44].hex())\n",
                       { file.getFullPathName() }),
               "345600046 02709914");

    const auto loaded = WorkFile::readArchive (file, {});
    ASSERT_TRUE (loaded.ok) << loaded.error;
    ASSERT_EQ (loaded.clips.size(), 1u);
    EXPECT_EQ (loaded.clips[0].id, "c");
    EXPECT_EQ (loaded.clips[0].audio->getNumSamples(), 48000);
    // The number of failed clips comes from the read, so the oversized one is reported although
    // the file opened.
    EXPECT_EQ (WorkFile::openReport (file, (int) loaded.clips.size(), loaded.failed, true), "Opened big.ovx, 1 clip. 1 clip could not be read");
}

TEST (WorkFileSafety, FailedRenameLeavesTheOldFile)
{
    SessionFixture f;
    const auto target = f.temp / "work.ovx";
    auto prepared = WorkFile::prepare (f.clips);
    ASSERT_EQ (WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {}), "");
    juce::MemoryBlock before;
    target.loadFileAsData (before);

    // The switch is shared by the whole program, so it must be cleared straight after the call;
    // left on, later saves would fail too.
    WorkFile::failFinalRename = true;
    // The extra space and the empty entry list make the new content differ from the old, so a
    // replaced target could not pass the byte comparison.
    const auto error = WorkFile::writeArchiveFile (target, prepared.json + " ", {}, {});
    WorkFile::failFinalRename = false;
    EXPECT_EQ (error, "Could not save work.ovx: the new file could not take the place of the old one.");
    EXPECT_TRUE (bytesOf (target) == before);
    // The pattern also matches temporary files named after the target, so a count of 1 means that
    // the failed write left nothing behind.
    EXPECT_EQ (f.temp.folder.findChildFiles (juce::File::findFiles, false, "work.ovx*").size(), 1);

    // A stop asked for while writing leaves the target as it was too.
    EXPECT_EQ (WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, [] { return true; }),
               "Could not save work.ovx: Operation cancelled.");
    EXPECT_TRUE (bytesOf (target) == before);
    EXPECT_EQ (f.temp.folder.findChildFiles (juce::File::findFiles, false, "work.ovx*").size(), 1);

    // A folder standing where the archive is written first: the system's reason.
    ASSERT_TRUE (WorkFile::archiveTempFor (target).createDirectory());
    // A folder with a file in it cannot be removed by a plain delete, so the writer cannot simply
    // clear its way.
    ASSERT_TRUE (WorkFile::archiveTempFor (target).getChildFile ("keep").replaceWithText ("x"));
    const auto blocked = WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {});
    // The reason in the middle comes from the system and may vary, so only the fixed start and the
    // final full stop are checked.
    EXPECT_TRUE (blocked.startsWith ("Could not save work.ovx: ") && blocked.endsWith (".")) << "[" << blocked << "]";
    EXPECT_TRUE (bytesOf (target) == before);
}

// A read told to stop (the program closing) ends before its next clip and
// gives nothing to open; asked on the second clip, the first is dropped too.
TEST (WorkFileRead, AStopEndsTheReadWithNothingToOpen)
{
    SessionFixture f;
    const auto target = f.temp / "work.ovx";
    auto prepared = WorkFile::prepare (f.clips);
    ASSERT_EQ (WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {}), "");
    int asked = 0;
    // The first question returns false (1 > 1) and the second true (2 > 1). The count of 2 below
    // shows that nothing more was asked after the stop.
    const auto loaded = WorkFile::readArchive (target, f.saveFolder, [&] { return ++asked > 1; });
    EXPECT_FALSE (loaded.ok);
    EXPECT_TRUE (loaded.clips.empty());
    EXPECT_EQ (asked, 2);
}

// Two copies of the program on one data folder autosave to the same file at
// once: neither moves the other's half-written archive into place or fails
// for it, and the file left is a whole archive. A leftover of a copy that
// is no longer running is removed; a running one's is not touched.
TEST (WorkFileSafety, TwoProcessesSavingOneFileAtOnceLeaveAWholeArchive)
{
    SessionFixture f;
    const auto target = f.temp / "Autosave.ovx";
    auto prepared = WorkFile::prepare (f.clips);
    const int rounds = 25;

    // Forking after prepare gives both processes the same text and entries. Test results recorded
    // in the child are lost with it, so the child counts its failures and returns them as its exit
    // code; 25 at most fits easily.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // The child must leave through _exit: a normal return would run the rest of the tests a
        // second time and delete the shared temporary folder while the parent is still using it.
        int failed = 0;
        for (int i = 0; i < rounds; ++i)
            failed += WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {}).isNotEmpty() ? 1 : 0;
        ::_exit (failed);
    }
    int failed = 0;
    for (int i = 0; i < rounds; ++i)
        failed += WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {}).isNotEmpty() ? 1 : 0;
    int status = 0;
    // Waiting here ensures that the other writer is done before the target is read, and frees the
    // child's process id for the leftover check below.
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (failed, 0);
    EXPECT_EQ (WEXITSTATUS (status), 0) << "saves that failed in the other process";

    const auto loaded = WorkFile::readArchive (target, {});
    ASSERT_TRUE (loaded.ok) << loaded.error;
    ASSERT_EQ (WorkFile::writeArchiveFile (f.temp / "alone.ovx", prepared.json, prepared.entries, {}), "");
    // Compares with an archive written without a rival, so the test does not depend on how many
    // clips the fixture yields.
    EXPECT_EQ (loaded.clips.size(), WorkFile::readArchive (f.temp / "alone.ovx", {}).clips.size());
    EXPECT_GE (loaded.clips.size(), 1u);
    EXPECT_EQ (python (f.temp, "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).testzip())\n", { target.getFullPathName() }),
               "None");

    // Leftovers: one of the ended child (its pid is free now), one of this
    // process's parent (running) and the name older builds used.
    const auto ended = target.getSiblingFile ("Autosave.ovx." + juce::String ((int) child) + ".tmp");
    const auto running = target.getSiblingFile ("Autosave.ovx." + juce::String ((int) ::getppid()) + ".tmp");
    const auto older = target.getSiblingFile ("Autosave.ovx.tmp");
    for (const auto& file : { ended, running, older })
        ASSERT_TRUE (file.replaceWithText ("partial"));
    // This save does the clean-up: it must tell the leftovers apart by whether the process id in
    // the name is still running.
    ASSERT_EQ (WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {}), "");
    EXPECT_FALSE (ended.exists());
    EXPECT_FALSE (older.exists());
    EXPECT_TRUE (running.existsAsFile());
}

TEST (WorkFileSafety, QueuedAudioIsArchivedWhateverHappensToTheWavs)
{
    SessionFixture f;
    auto prepared = WorkFile::prepare (f.clips);
    // Read before anything is deleted or replaced, since these bytes are the expected content of
    // the archive.
    const auto first = bytesOf (prepared.entries[0].source), second = bytesOf (prepared.entries[1].source);
    // Keeps the paths of the WAVs themselves: after the snapshot, prepared.entries has to lead to
    // the preserved audio instead, or the write below would fail on the deleted file.
    const auto originals = prepared.entries;
    const auto snapshot = WorkFile::snapshotEntries (prepared.entries, f.temp.folder);
    ASSERT_NE (snapshot, juce::File());

    // The list deletes one WAV and replaces the other by a rename meanwhile.
    originals[0].source.deleteFile();
    (f.temp / "new.wav").replaceWithText ("rewritten");
    // The move puts a different file at that path instead of writing into the old one, so a
    // snapshot must hold on to the old bytes and not just to the name.
    ASSERT_TRUE ((f.temp / "new.wav").moveFileTo (originals[1].source));

    const auto target = f.temp / "work.ovx";
    ASSERT_EQ (WorkFile::writeArchiveFile (target, prepared.json, prepared.entries, {}), "");
    // The snapshot folder is the caller's to delete, and only after the write, which still reads
    // from it.
    snapshot.deleteRecursively();
    const auto a = f.temp / "a.bin", b = f.temp / "b.bin";
    a.replaceWithData (first.getData(), first.getSize());
    b.replaceWithData (second.getData(), second.getSize());
    EXPECT_EQ (python (f.temp, "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nn = z.namelist()\n"
                               "print(z.read(n[1]) == open(sys.argv[2], 'rb').read() and z.read(n[2]) == open(sys.argv[3], 'rb').read())\n",
                       { target.getFullPathName(), a.getFullPathName(), b.getFullPathName() }),
               "True");
}

TEST (WorkFileSafety, KilledWriterLeavesOldOrNewArchive)
{
    SessionFixture f;
    const auto target = f.temp / "work.ovx";
    auto prepared = WorkFile::prepare (f.clips);
    const auto oldJson = prepared.json;
    // Changes the description of clip a, so the check at the end can tell which of the two texts
    // an archive holds.
    const auto newJson = prepared.json.replace ("first take", "second take");
    ASSERT_EQ (WorkFile::writeArchiveFile (target, oldJson, prepared.entries, {}), "");
    (f.temp / "old.json").replaceWithText (oldJson);
    (f.temp / "new.json").replaceWithText (newJson);

    // Fifty writers, each killed at a random moment of its write; the target
    // after each is kept for the check.
    const auto kept = f.temp / "kept";
    kept.createDirectory();
    // Delays run from 0 to 3999 microseconds, so a kill may land before, during or after the
    // write. No seed is set, so a failing round may not repeat.
    auto& random = juce::Random::getSystemRandom();
    for (int i = 0; i < 50; ++i)
    {
        const auto pid = ::fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            // Even rounds write the new text and odd rounds the old, so successive writers try to
            // change what the target holds.
            const auto error = WorkFile::writeArchiveFile (target, i % 2 == 0 ? newJson : oldJson, prepared.entries, {});
            ::_exit (error.isEmpty() ? 0 : 1);
        }
        ::usleep ((useconds_t) random.nextInt (4000));
        ::kill (pid, SIGKILL);
        // Collecting the killed child makes sure that it is gone before the target is copied.
        int status = 0;
        ::waitpid (pid, &status, 0);
        ASSERT_TRUE (target.copyFileTo (kept / (juce::String (i) + ".ovx")));
    }
    // An archive passes if its checksums hold and its description equals one of the two texts byte
    // for byte. The script prints the number that do not, so 0 is the good answer.
    EXPECT_EQ (python (f.temp,
                       "import sys, zipfile, glob\n"
                       "old, new = open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()\n"
                       "bad = []\n"
                       "for p in glob.glob(sys.argv[1] + '/*.ovx'):\n"
                       "    z = zipfile.ZipFile(p)\n"
                       "    if z.testzip() is not None or z.read('project.json') not in (old, new): bad.append(p)\n"
                       "print(len(bad))\n",
                       { kept.getFullPathName(), (f.temp / "old.json").getFullPathName(), (f.temp / "new.json").getFullPathName() }),
               "0");
}

TEST (WorkFileNames, EntryNamesAndExtension)
{
    juce::StringArray taken;
    EXPECT_EQ (WorkFile::uniqueEntryName ("a.wav", taken), "a.wav");
    EXPECT_EQ (WorkFile::uniqueEntryName ("a.wav", taken), "a-2.wav");
    // Names are compared with their case, so A.wav does not clash with a.wav. The next a.wav gets
    // -3 because -2 is already taken.
    EXPECT_EQ (WorkFile::uniqueEntryName ("A.wav", taken), "A.wav");
    EXPECT_EQ (WorkFile::uniqueEntryName ("a.wav", taken), "a-3.wav");
    // An empty name becomes clip.wav, and a second one is numbered like any other clash.
    EXPECT_EQ (WorkFile::uniqueEntryName ("", taken), "clip.wav");
    EXPECT_EQ (WorkFile::uniqueEntryName ("", taken), "clip-2.wav");

    const juce::File folder ("/tmp/some");
    // Another extension is replaced, not added to: x.WAV gives x.ovx. An .OVX in capitals already
    // counts as the right one and keeps its spelling.
    EXPECT_EQ (WorkFile::withWorkExtension (folder.getChildFile ("x.WAV")).getFileName(), "x.ovx");
    EXPECT_EQ (WorkFile::withWorkExtension (folder.getChildFile ("X.OVX")).getFileName(), "X.OVX");
    EXPECT_EQ (WorkFile::withWorkExtension (folder.getChildFile ("x")).getFileName(), "x.ovx");

    EXPECT_EQ (WorkFile::saveReport (folder.getChildFile ("w.ovx"), 1, true), "Saved work to /tmp/some/w.ovx. 1 clip was not ready and was left out");
    // The false says that the clips could not be stored for the next start, which adds the last
    // sentence. The count also chooses between "clip was" and "clips were".
    EXPECT_EQ (WorkFile::saveReport (folder.getChildFile ("w.ovx"), 2, false),
               "Saved work to /tmp/some/w.ovx. 2 clips were not ready and were left out. Could not store every clip for the next time you open Orvex.");
    EXPECT_EQ (WorkFile::openReport (folder.getChildFile ("w.ovx"), 1, 1, true), "Opened w.ovx, 1 clip. 1 clip could not be read");
    EXPECT_EQ (WorkFile::openReport (folder.getChildFile ("w.ovx"), 0, 0, true), "Opened w.ovx, 0 clips");
}
