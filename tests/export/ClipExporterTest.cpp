#include "export/ClipExporter.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace TestTools;

namespace
{
    ClipExportRequest requestFor (const ::TempFolder& temp, juce::AudioBuffer<float> audio, double rate, const juce::String& name,
                                  int format = exportWav, int bitDepth = 24)
    {
        ClipExportRequest r;
        r.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (audio));
        r.sampleRate = rate;
        r.name = name;
        r.format = format;
        r.bitDepth = bitDepth;
        r.folder = temp.folder.getFullPathName();
        return r;
    }

    juce::String python (const juce::String& script)
    {
        return run ({ "/usr/bin/python3", "-c", script }).trim();
    }
}

TEST (ClipExporter, FitsRateAndDepthToTheFormatAndNotesIt)
{
    ::TempFolder temp;
    struct Case
    {
        double rate;
        int format, depth;
        double target;
        const char* file;
        const char* probedRate;
        const char* probedBits;   // ffprobe bits_per_raw_sample (FLAC) or sample_fmt
        const char* note;
    };
    const Case cases[] = {
        { 37000, exportFlac, 32, 0, "my_kick_2_32kHz.flac", "32000", "24",
          "Saved as 24-bit. This format does not store 32-bit float. FLAC was saved at 32000 Hz." },
        { 37000, exportWav, 24, 0, "my_kick_2_37kHz.wav", "37000", "s32", "Saved as 24-bit." },
        { 37000, exportWav, 32, 0, "my_kick_2_37kHz_2.wav", "37000", "flt", "Saved as 32-bit float." },
        // Halfway between 44100 and 48000: the lower one.
        { 46050, exportFlac, 16, 0, "my_kick_2_44.1kHz.flac", "44100", "16", "Saved as 16-bit. FLAC was saved at 44100 Hz." },
        // AIFF holds float samples as AIFF-C.
        { 48000, exportAiff, 32, 96000, "my_kick_2_96kHz.aiff", "96000", "flt", "Saved as 32-bit float." },
        { 48000, exportAiff, 24, 0, "my_kick_2_48kHz.aiff", "48000", "s32", "Saved as 24-bit." },
        { 44100, exportOgg, 16, 0, "my_kick_2_44.1kHz.ogg", "44100", "fltp", "" },
        { 37000, exportOgg, 24, 0, "my_kick_2_32kHz.ogg", "32000", "fltp", "OGG was saved at 32000 Hz." },
        // Opus is always coded at 48 kHz, and its name says so.
        { 44100, exportOpus, 24, 0, "my_kick_2_48kHz.opus", "48000", "fltp", "OPUS was saved at 48000 Hz." },
        { 44100, exportOpus, 24, 48000, "my_kick_2_48kHz_2.opus", "48000", "fltp", "" },
        { 48000, exportOpus, 24, 96000, "my_kick_2_48kHz_3.opus", "48000", "fltp", "OPUS was saved at 48000 Hz." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto request = requestFor (temp, sine (2, (int) c.rate / 2, c.rate, 440), c.rate, "My Kick (2)!", c.format, c.depth);
        request.targetRate = c.target;
        const auto result = exportClipFile (request);
        ASSERT_TRUE (result.ok) << result.error;
        const auto f = temp / c.file;
        EXPECT_EQ (result.file, f.getFullPathName());
        EXPECT_EQ (result.note, c.note);
        EXPECT_EQ (result.error, "");
        // One ffprobe: rate, sample format, raw bits, duration.
        juce::StringPairArray probed;
        for (const auto& line : juce::StringArray::fromLines (
                 shell ("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,sample_fmt,bits_per_raw_sample,duration"
                        " -of default=nw=1 " + quoted (f))))
            probed.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false).trim());
        EXPECT_EQ (probed["sample_rate"], c.probedRate);
        EXPECT_EQ (probed[c.format == exportFlac ? "bits_per_raw_sample" : "sample_fmt"], c.probedBits);
        EXPECT_NEAR (probed["duration"].getDoubleValue(), 0.5, 0.03);
    }
}

// 32-bit float AIFF is AIFF-C "fl32": ffprobe, sox and JUCE's own reader
// take it as float, and every sample comes back exactly as it went out.
TEST (ClipExporter, AiffFloatReadsBackExactly)
{
    ::TempFolder temp;
    auto audio = sine (2, 4801, 44100, 997, 0.9f);
    audio.setSample (1, 7, 1.5f);   // past full scale: float keeps it
    const auto result = exportClipFile (requestFor (temp, audio, 44100, "float", exportAiff, 32));
    ASSERT_TRUE (result.ok) << result.error;
    const juce::File f (result.file);
    EXPECT_EQ (f.getFileName(), "float_44.1kHz.aiff");

    EXPECT_EQ (shell ("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels"
                      " -of csv=p=0 " + quoted (f)).trim(), "pcm_f32be,44100,2");
    EXPECT_EQ (shell ("soxi -e " + quoted (f)).trim(), "Floating Point PCM");
    EXPECT_EQ (shell ("soxi -b " + quoted (f)).trim(), "32");
    EXPECT_EQ (shell ("soxi -s " + quoted (f)).trim(), "4801");

    // ffmpeg's decoding, interleaved little-endian floats, against the buffer.
    const auto raw = temp / "raw.f32";
    shell ("ffmpeg -v error -y -i " + quoted (f) + " -f f32le -c:a pcm_f32le " + quoted (raw));
    const auto bytes = bytesOf (raw);
    ASSERT_EQ (bytes.getSize(), (size_t) 2 * 4801 * 4);
    const auto* floats = static_cast<const float*> (bytes.getData());
    int differing = 0;
    for (int i = 0; i < 4801; ++i)
        for (int c = 0; c < 2; ++c)
            differing += floats[i * 2 + c] != audio.getSample (c, i) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (new juce::FileInputStream (f), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    juce::AudioBuffer<float> back (2, 4801);
    ASSERT_TRUE (reader->read (&back, 0, 4801, 0, true, true));
    EXPECT_EQ (back.getSample (1, 7), 1.5f);
    EXPECT_EQ (back.getSample (0, 100), audio.getSample (0, 100));
}

TEST (ClipExporter, NamesFollowTheClipAndNeverTakeAnExistingFile)
{
    ::TempFolder temp;
    for (const char* expected : { "clip_48kHz.wav", "clip_48kHz_2.wav", "clip_48kHz_3.wav" })
    {
        const auto result = exportClipFile (requestFor (temp, sine (1, 480, 48000, 440), 48000, "?!"));
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_EQ (result.file, (temp / expected).getFullPathName());
    }

    // A folder of the name counts as taken too; numbering goes on past 99.
    (temp / "x.wav").createDirectory();
    EXPECT_EQ (uniqueExportFile (temp.folder, "x", ".wav"), temp / "x_2.wav");
    for (int i = 2; i <= 100; ++i)
        (temp / ("y_" + juce::String (i) + ".wav")).create();
    (temp / "y.wav").create();
    EXPECT_EQ (uniqueExportFile (temp.folder, "y", ".wav"), temp / "y_101.wav");

    const struct { const char* name; const char* stem; } stems[] = {
        { "My Kick (2)!", "my_kick_2" }, { "", "clip" }, { "  --  ", "clip" }, { "../../etc/passwd", "etc_passwd" },
        { "a\tb\nc\x01" "d", "a_b_c_d" }, { "__Snare__", "snare" }, { "A/B\\C:D", "a_b_c_d" },
    };
    for (const auto& s : stems)
        EXPECT_EQ (clipFileStem (s.name), s.stem) << s.name;
    EXPECT_EQ (clipFileStem (juce::String::repeatedString ("k", 100)), juce::String::repeatedString ("k", 80));
    // A cut that ends on a separator drops it; 10,000 characters stay 80 at most.
    EXPECT_EQ (clipFileStem (juce::String::repeatedString ("k", 79) + " long"), juce::String::repeatedString ("k", 79));
    EXPECT_LE (clipFileStem (juce::String::repeatedString ("ab/", 3400)).length(), 80);
    EXPECT_FALSE (clipFileStem (juce::String::repeatedString ("ab/", 3400)).containsChar ('/'));
    EXPECT_EQ (clipFileName ("Pad", 44100), "pad_44.1kHz");
    EXPECT_EQ (clipFileName ("Pad", 11025), "pad_11.025kHz");
    EXPECT_EQ (clipFileName ("Pad", 0.2), "pad");
}

TEST (ClipExporter, NamesKeepTheLettersOfEveryScriptInEveryLocale)
{
    // Letters and digits of any script stay (in lower case), marks stay with
    // their letter, and the rest (emoji, punctuation) separates, whatever the
    // process's character-type locale is.
    const struct { const char* name; const char* stem; } cases[] = {
        { "xテスト 音楽 🎹 한", "xテスト_音楽_한" },
        { "鼓の音🥁", "鼓の音" },
        { "кириллица 한국어", "кириллица_한국어" },
        { "ΚΑΛΗΜΈΡΑ Ελλάδα", "καλημέρα_ελλάδα" },
        { "Café Über-Äpfel Ñ", "café_über_äpfel_ñ" },
        { "cafe\xcc\x81 noir", "cafe\xcc\x81_noir" },
        { "संगीत ताल", "संगीत_ताल" },
        { "Take ١٢٣", "take_١٢٣" },
        { "Kick 🥁 Ω-2", "kick_ω_2" },
        { "❤️ Love", "love" },
        { "🎹🥁", "clip" },
    };
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    const std::string before = std::setlocale (LC_CTYPE, nullptr);
    for (const char* locale : { "C", "C.UTF-8", "en_US.UTF-8" })
    {
        if (std::setlocale (LC_CTYPE, locale) == nullptr)
            continue;
        for (const auto& c : cases)
            EXPECT_EQ (clipFileStem (utf8 (c.name)), utf8 (c.stem)) << c.name << " in " << locale;
    }
    std::setlocale (LC_CTYPE, before.c_str());

    // The file on disk carries the whole name.
    ::TempFolder temp;
    const auto result = exportClipFile (requestFor (temp, sine (1, 480, 48000, 440), 48000, utf8 (cases[0].name)));
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (juce::File (result.file).getFileName(), utf8 ("xテスト_音楽_한_48kHz.wav"));
    EXPECT_TRUE (juce::File (result.file).existsAsFile());
}

TEST (ClipExporter, NearestRatePrefersTheLowerOfTwoEquallyNear)
{
    const int rates[] = { 8000, 44100, 48000, 96000 };
    const struct { double asked, chosen; bool changed; } cases[] = {
        { 46050, 44100, true }, { 46051, 48000, true }, { 48000.4, 48000, false }, { 200000, 96000, true }, { 1, 8000, true },
    };
    for (const auto& c : cases)
    {
        bool changed = ! c.changed;
        EXPECT_EQ (nearestSupportedRate (rates, 4, c.asked, changed), c.chosen) << c.asked;
        EXPECT_EQ (changed, c.changed) << c.asked;
    }
}

TEST (ClipExporter, DitherOfSilenceStaysWithinOneStep)
{
    ::TempFolder temp;
    juce::StringArray files;
    for (int mode : { 1, 2, 3 })
    {
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        auto request = requestFor (temp, silence, 48000, "quiet " + juce::String (mode), exportWav, 16);
        request.dither = mode;
        const auto result = exportClipFile (request);
        ASSERT_TRUE (result.ok) << result.error;
        EXPECT_EQ (request.audio->getMagnitude (0, 48000), 0.0f) << "the dither goes into a copy, never into the clip";
        files.add (result.file);
    }
    // numpy reads the 16-bit samples: only -1, 0, +1 occur; the triangular
    // forms use both signs, the rectangular one at most one of them.
    const auto answer = python ("import numpy as np, wave\n"
                                "for f in ['" + files.joinIntoString ("','") + "']:\n"
                                "    w = wave.open(f)\n"
                                "    a = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2')\n"
                                "    print(sorted(set(a.tolist())))");
    const auto lines = juce::StringArray::fromLines (answer);
    ASSERT_EQ (lines.size(), 3) << answer;
    EXPECT_TRUE (lines[0] == "[0]" || lines[0] == "[-1, 0]" || lines[0] == "[0, 1]") << lines[0];
    EXPECT_EQ (lines[1], "[-1, 0, 1]");
    EXPECT_EQ (lines[2], "[-1, 0, 1]");

    // A full-scale sample is held below the top step, never wrapped.
    juce::AudioBuffer<float> loud (1, 4);
    for (int i = 0; i < 4; ++i)
        loud.setSample (0, i, i % 2 == 0 ? 1.0f : -1.0f);
    std::mt19937 random (7);
    ditherBuffer (loud, 16, 2, random);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_LE (loud.getSample (0, i), 32767.0f / 32768.0f);
        EXPECT_GE (loud.getSample (0, i), -1.0f);
        EXPECT_EQ (loud.getSample (0, i) * 32768.0f, std::round (loud.getSample (0, i) * 32768.0f));
    }
}

TEST (ClipExporter, RefusesWithoutAudioOrFolderAndStopsWhenAsked)
{
    ::TempFolder temp;
    const auto count = [&] { return temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"); };

    auto empty = requestFor (temp, juce::AudioBuffer<float> (2, 0), 48000, "a");
    auto noAudio = requestFor (temp, sine (1, 100, 48000, 440), 48000, "a");
    noAudio.audio.reset();
    for (double badRate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        auto r = requestFor (temp, sine (1, 100, 48000, 440), badRate, "a");
        const auto result = exportClipFile (r);
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "Clip has no audio");
        EXPECT_EQ (result.file, "");
    }
    for (const auto& r : { empty, noAudio })
        EXPECT_EQ (exportClipFile (r).error, "Clip has no audio");

    // A save folder that is a file.
    const auto blocker = temp / "blocker";
    ASSERT_TRUE (blocker.create());
    auto blocked = requestFor (temp, sine (1, 100, 48000, 440), 48000, "a");
    blocked.folder = (blocker.getChildFile ("inside")).getFullPathName();
    const auto refused = exportClipFile (blocked);
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.error, "Could not create " + blocker.getChildFile ("inside").getFullPathName());
    EXPECT_EQ (count(), 1);

    // A missing folder is made, parents too.
    auto nested = requestFor (temp, sine (1, 100, 48000, 440), 48000, "a");
    nested.folder = (temp / "x").getChildFile ("y").getFullPathName();
    EXPECT_TRUE (exportClipFile (nested).ok);

    // Asked to exit at its first, a middle or its last check: not ok, nothing written.
    for (int stopAt : { 1, 3, 5 })
    {
        auto request = requestFor (temp, sine (2, 48000, 48000, 440), 48000, "stopped");
        request.targetRate = 44100;
        request.dither = 2;
        request.bitDepth = 16;
        int calls = 0;
        const auto result = exportClipFile (request, [&] { return ++calls >= stopAt; });
        EXPECT_FALSE (result.ok) << stopAt;
        EXPECT_EQ (result.error, "Save cancelled");
        EXPECT_FALSE (temp.folder.findChildFiles (juce::File::findFiles, false, "stopped*").size() > 0) << stopAt;
    }
}

TEST (ClipExporter, MetadataReachesEveryFormat)
{
    ::TempFolder temp;
    juce::StringArray files;
    for (int format : { exportWav, exportAiff, exportFlac, exportOgg, exportOpus })
    {
        auto request = requestFor (temp, sine (2, 22050, 44100, 330), 44100, "Tag Test", format, 16);
        request.description = "A described clip";
        request.pageUrl = "https://user:secret@example.com/page?q=1";
        const auto result = exportClipFile (request);
        ASSERT_TRUE (result.ok) << result.error;
        files.add (result.file);
    }

    // WAV: the broadcast-wave chunk (ffprobe names description "comment" and
    // originator "encoded_by"), without the address's credentials.
    const auto wav = shell ("ffprobe -v error -show_format " + quoted (juce::File (files[0])));
    EXPECT_TRUE (wav.contains ("TAG:comment=A described clip")) << wav;
    EXPECT_TRUE (wav.contains ("TAG:encoded_by=Orvex")) << wav;
    EXPECT_TRUE (wav.contains ("TAG:coding_history=https://example.com/page?q=1")) << wav;
    EXPECT_TRUE (wav.contains ("TAG:time_reference=0")) << wav;
    EXPECT_FALSE (wav.contains ("secret"));

    const auto ogg = shell ("vorbiscomment -l " + quoted (juce::File (files[3])));
    for (const char* line : { "ENCODER=Orvex", "TITLE=Tag Test", "COMMENT=A described clip" })
        EXPECT_TRUE (ogg.contains (line)) << ogg;

    const auto opus = shell ("opusinfo " + quoted (juce::File (files[4])));
    EXPECT_TRUE (opus.contains ("Original sample rate: 48000 Hz")) << opus;
    EXPECT_TRUE (opus.contains ("ENCODER=Orvex")) << opus;

    // mutagen opens all five.
    EXPECT_EQ (python ("import mutagen\nfor f in " + ("['" + files.joinIntoString ("','") + "']") + ":\n    assert mutagen.File(f) is not None, f\nprint('ok')"), "ok");

    const struct { const char* in; const char* out; } urls[] = {
        { "https://user:pw@host.org/a@b", "https://host.org/a@b" }, { "http://host.org/x?mail=a@b", "http://host.org/x?mail=a@b" },
        { "ftp://me@host", "ftp://host" }, { "mailto:a@b", "mailto:a@b" }, { "", "" },
    };
    for (const auto& u : urls)
        EXPECT_EQ (addressWithoutCredentials (u.in), u.out) << u.in;
}
