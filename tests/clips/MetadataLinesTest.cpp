/*
 * Follows the editable text lines of a clip between what a user types, the clip's fields and the
 * stored JSON. The parsers turn typed text into numbers, writeClipInfoLines turns fields back into
 * lines, and setFileTag changes one line in a list. commitMetadataLines joins them: it takes an
 * edited list, applies the values it accepts and rewrites the lines, so a refused entry shows the
 * clip's real value again. The last test edits one clip step by step, and each step relies on the
 * state left by the one before.
 */
#include "clips/ClipList.h"
#include "clips/MetadataLines.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

using namespace TestTools;

TEST (MetadataLines, TypedValueParsers)
{
    struct NumberCase { const char* text; bool ok; double value; };
    // Spaces and letter case do not matter, and a "k" multiplies by 1000, so "44.1kHz" gives
    // 44100. "1e999" is too large for a double and must be refused, not passed on as infinity.
    const NumberCase rates[] = { { "44 100 Hz", true, 44100 }, { "48k", true, 48000 }, { "44.1kHz", true, 44100 }, { " 96 KHZ ", true, 96000 },
                                 { "7999", false, 0 }, { "192001", false, 0 }, { "1e999", false, 0 }, { "fast", false, 0 }, { "", false, 0 } };
    for (auto& c : rates)
    {
        double v = -1;
        EXPECT_EQ (MainHelpers::parseRateText (c.text, v), c.ok) << c.text;
        // The value is compared only on success; what a refused text leaves in it is not fixed by
        // this test.
        if (c.ok)
            EXPECT_DOUBLE_EQ (v, c.value) << c.text;
    }

    const NumberCase lengths[] = { { "3.25 s", true, 3.25 }, { "2 seconds", true, 2 }, { "12sec", true, 12 }, { "0.01", false, 0 },
                                   { "4000 s", false, 0 }, { "s", false, 0 }, { "1e999", false, 0 } };
    for (auto& c : lengths)
    {
        double v = -1;
        EXPECT_EQ (MainHelpers::parseLengthText (c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ (v, c.value) << c.text;
    }

    const NumberCase tempos[] = { { "120 BPM", true, 120 }, { "119.5bpm", true, 119.5 }, { "abc", false, 0 }, { "250", false, 0 }, { "39.9", false, 0 } };
    for (auto& c : tempos)
    {
        double v = -1;
        EXPECT_EQ (MainHelpers::parseBpmText (c.text, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ (v, c.value) << c.text;
    }

    struct BitCase { const char* text; bool ok; int bits; bool isFloat; };
    // Only 32 bits can be float: "24f" and "16f" are accepted but come back as plain integer
    // depths.
    const BitCase bits[] = { { "32-bit float", true, 32, true }, { "32f", true, 32, true }, { "32 bit", true, 32, false },
                             { "24f", true, 24, false }, { "16f", true, 16, false }, { "24 BIT", true, 24, false },
                             { "8", false, 0, false }, { "32x", false, 0, false } };
    for (auto& c : bits)
    {
        int b = -1;
        // Starts as the opposite of the expected flag, so a parser that forgets to write it fails.
        bool f = ! c.isFloat;
        EXPECT_EQ (MainHelpers::parseBitText (c.text, b, f), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ (b, c.bits) << c.text;
            EXPECT_EQ (f, c.isFloat) << c.text;
        }
    }
}

TEST (MetadataLines, LineTexts)
{
    // A tempo very close to a whole number is shown as that number: 119.9 is 0.1 away and becomes
    // "120", while 119.8 is 0.2 away and keeps its decimal. A tempo of 0 or 250 gives no text,
    // which later removes the line.
    const std::pair<double, const char*> tempos[] = { { 119.9, "120" }, { 119.8, "119.8" }, { 121.4, "121.4" }, { 250, "" }, { 0, "" }, { 40, "40" } };
    for (auto [bpm, text] : tempos)
        EXPECT_EQ (MainHelpers::bpmLineText (bpm), text) << bpm;

    const std::pair<double, const char*> rates[] = { { 48000, "48kHz" }, { 44100, "44.1kHz" }, { 22050, "22.05kHz" }, { 11025, "11.025kHz" }, { 0.4, "" } };
    for (auto [rate, text] : rates)
        EXPECT_EQ (rateLabel (rate), text) << rate;

    Clip c;
    c.kind = "short";
    c.sampleRate = 44100;
    // 551250 samples at 44100 Hz are 12.5 s. cropEnd is still -1 here, which stands for the end of
    // the audio, so the Length line covers all of it.
    c.audio = std::make_shared<juce::AudioBuffer<float>> (1, 44100 * 12 + 22050);
    c.bpm = 119.9;
    c.bitDepth = 24;
    c.fileTags = { { "Title", "Song" }, { "bpm", "99" } };
    MainHelpers::writeClipInfoLines (c);
    const FileTagList expected { { "Title", "Song" }, { "BPM", "120" }, { "Type", "short" }, { "Length", "12.5 s" }, { "Rate", "44.1kHz" }, { "Bit", "24" } };
    EXPECT_EQ (c.fileTags, expected) << "a tag's BPM line is the typed line; new lines are appended";

    c.cropEnd = 44100 * 3 + 11025;
    c.bitFloat = true;
    c.bpm = 250;
    MainHelpers::writeClipInfoLines (c);
    // The crop now ends at 143325 samples, and 143325 / 44100 = 3.25. Length has moved from index
    // 3 to 2 because the BPM line before it is gone.
    EXPECT_EQ (c.fileTags[2].value, "3.25 s");
    EXPECT_EQ (c.fileTags.back().value, "24f");
    EXPECT_EQ (c.fileTags.size(), 5u) << "the BPM line is removed for 250";
}

TEST (MetadataLines, SetFileTagRules)
{
    FileTagList lines { { "bpm", "1" }, { "BPM", "2" } };
    // Labels match without regard to case and only the first match is touched. It takes the new
    // spelling and the trimmed value; an empty value removes it, which leaves the second BPM line.
    MainHelpers::setFileTag (lines, "BPM", "  128 ");
    EXPECT_EQ (lines, (FileTagList { { "BPM", "128" }, { "BPM", "2" } }));
    MainHelpers::setFileTag (lines, "Bpm", "");
    EXPECT_EQ (lines, (FileTagList { { "BPM", "2" } }));

    FileTagList full;
    for (int i = 0; i < 40; ++i)
        full.push_back ({ "L" + juce::String (i), "v" });
    // A list holds at most 40 lines, so a new label is dropped when it is full, but an existing
    // line can still be replaced. "l3" matches "L3" as a whole label, and its value is cut to 2000
    // characters.
    MainHelpers::setFileTag (full, "New", "value");
    EXPECT_EQ (full.size(), 40u);
    MainHelpers::setFileTag (full, "l3", juce::String::repeatedString ("x", 2500));
    EXPECT_EQ (full[3].label, "l3");
    EXPECT_EQ (full[3].value.length(), 2000);
}

TEST (MetadataLines, FileTagsJsonForm)
{
    // Writing drops lines with an empty label or value but keeps outer spaces. Reading, further
    // down, trims them, turns the number 7 into text and skips entries that are not objects, lack
    // a field or hold only spaces.
    const FileTagList lines { { "Genre", "Pop" }, { "", "no label" }, { "Empty", "" }, { " Spaced ", " value " } };
    const auto json = juce::JSON::toString (fileTagsToVar (lines), true);
    EXPECT_EQ (json, "[{\"label\": \"Genre\", \"value\": \"Pop\"}, {\"label\": \" Spaced \", \"value\": \" value \"}]");
    EXPECT_EQ (juce::JSON::toString (fileTagsToVar ({}), true), "[]");

    const auto back = fileTagsFromVar (juce::JSON::parse (R"([{"label":" Genre ","value":" Pop "},{"label":"Track","value":7},
        {"label":"x"},"text",{"value":"v"},{"label":"y","value":"   "}])"));
    EXPECT_EQ (back, (FileTagList { { "Genre", "Pop" }, { "Track", "7" } }));
    EXPECT_TRUE (fileTagsFromVar (juce::var ("Genre=Pop")).empty());

    // The producers' bounds hold on reading too.
    juce::Array<juce::var> many;
    for (int i = 0; i < 45; ++i)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("label", i == 0 ? juce::String::repeatedString ("L", 60) : "L" + juce::String (i));
        o->setProperty ("value", i == 1 ? juce::String::repeatedString ("v", 5000) : juce::String ("v"));
        many.add (juce::var (o));
    }
    const auto bounded = fileTagsFromVar (many);
    ASSERT_EQ (bounded.size(), 40u);
    EXPECT_EQ (bounded[0].label.length(), 48);
    // A long value is cut to 2000 characters plus "...", hence 2003.
    EXPECT_EQ (bounded[1].value.length(), 2003);
    EXPECT_TRUE (bounded[1].value.endsWith ("..."));
}

namespace
{
    // Matches the label exactly, case included. "(none)" tells a missing line from one with an
    // empty value.
    juce::String lineValue (const FileTagList& lines, const char* label)
    {
        for (auto& l : lines)
            if (l.label == label)
                return l.value;
        return "(none)";
    }
}

TEST (MetadataLines, CommittedLinesBecomeClipFields)
{
    TempFolder temp;
    Clip c;
    c.id = "meta";
    c.name = "Meta";
    c.kind = "medium";
    c.sampleRate = 44100;
    c.audio = std::make_shared<juce::AudioBuffer<float>> (sine (1, 441000, 44100, 440));
    // The crop runs from 1 s to 9 s of a 10 s clip. Peaks are filled and audioDirty is cleared so
    // that the rate change below can be seen to reset both.
    c.cropStart = 44100;
    c.cropEnd = 441000 - 44100;
    ClipRules::updateSeconds (c);
    c.peaks.assign (480, 0.5f);
    c.audioDirty = false;
    MainHelpers::writeClipInfoLines (c);
    ASSERT_EQ (MainHelpers::clipRateText (c), "44.1kHz");

    // Commits the full list with one line changed, as an editor would, and returns how often the
    // callback ran: once when the audio is replaced, not at all when the rate stays.
    auto edit = [&] (const char* label, const char* value)
    {
        auto lines = c.fileTags;
        MainHelpers::setFileTag (lines, label, value);
        int stops = 0;
        MainHelpers::commitMetadataLines (c, lines, [&] { ++stops; });
        return stops;
    };

    // Rate: 48k resamples, scales the crop and marks the audio changed.
    const auto oldAudio = c.audio;
    EXPECT_EQ (edit ("Rate", "48k"), 1);
    EXPECT_EQ (c.sampleRate, 48000);
    EXPECT_NE (c.audio, oldAudio);
    EXPECT_EQ (c.numSamples(), 480000);
    EXPECT_EQ (c.cropStart, 48000);
    EXPECT_EQ (c.cropEnd, 432000);
    EXPECT_NEAR (c.seconds, 8.0, 1e-9);
    EXPECT_TRUE (c.peaks.empty());
    EXPECT_TRUE (c.audioDirty);
    EXPECT_EQ (oldAudio->getNumSamples(), 441000) << "the shared buffer is left alone";

    // Saving fills in sessionFile on the clip in the list, not on c, so the path is read from
    // there.
    std::vector<Clip> list { c };
    ASSERT_TRUE (ClipListFile::save (list));
    EXPECT_EQ (shell ("soxi -r " + quoted (list[0].sessionFile)).trim(), "48000");

    // Less than 1 Hz away: nothing; "fast" is refused, the line shows the
    // rate again and the audio is left alone.
    const auto audioNow = c.audio;
    EXPECT_EQ (edit ("Rate", "48000.5"), 0);
    EXPECT_EQ (c.audio, audioNow);
    edit ("Rate", "fast");
    EXPECT_EQ (c.rateText, "");
    EXPECT_EQ (c.audio, audioNow);
    EXPECT_EQ (lineValue (c.fileTags, "Rate"), "48kHz");

    // A rejected tempo changes nothing and its line is not kept.
    c.bpm = 0;
    edit ("BPM", "abc");
    EXPECT_EQ (c.bpm, 0);
    EXPECT_FALSE (c.bpmEdited);
    EXPECT_EQ (lineValue (c.fileTags, "BPM"), "(none)");
    edit ("BPM", "128 bpm");
    EXPECT_EQ (c.bpm, 128);
    EXPECT_TRUE (c.bpmEdited);

    // Length: a valid length moves the crop end and the automatic kind.
    edit ("Length", "2 s");
    EXPECT_EQ (c.cropEnd, 48000 + 96000);
    EXPECT_EQ (c.kind, "short");
    edit ("Length", "4000 s");
    EXPECT_EQ (c.lengthText, "");
    EXPECT_EQ (c.cropEnd, 48000 + 96000);
    EXPECT_EQ (lineValue (c.fileTags, "Length"), "2.00 s");

    // Type "LOOP" is a typed kind that also switches looping on; Bit parses.
    edit ("Type", "LOOP");
    EXPECT_EQ (c.kind, "LOOP");
    EXPECT_TRUE (c.kindEdited);
    EXPECT_TRUE (c.loop);
    edit ("Bit", "32-bit float");
    EXPECT_EQ (c.bitDepth, 32);
    EXPECT_TRUE (c.bitFloat);
    // A refused depth clears the typed text but keeps the last accepted one, so the line reads
    // "32f" again.
    edit ("Bit", "8");
    EXPECT_EQ (c.bitText, "");
    EXPECT_EQ (c.bitDepth, 32);
    EXPECT_EQ (lineValue (c.fileTags, "Bit"), "32f");

    // Unchanged lines are no change.
    EXPECT_FALSE (MainHelpers::commitMetadataLines (c, c.fileTags, {}));
}
