// Text in every script, drawn by real components in the program's look:
// ImageMagick searches each picture for the box a face draws for a
// character it lacks, and counts the ink of what was drawn instead.
#include "../clips/ClipTableTestSupport.h"
#include "support/UiTestSupport.h"
#include "ui/FontFallback.h"

using namespace UiTest;

namespace
{
    // A character no installed face has: every face draws its box for it.
    const juce::String missing = juce::String::charToString ((juce::juce_wchar) 0x10fffd);

    juce::File writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    juce::Image labelPicture (const juce::String& text, int width = 420)
    {
        juce::Label label ({}, text);
        label.setFont (juce::Font (18.0f));
        label.setColour (juce::Label::backgroundColourId, juce::Colours::black);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setSize (width, 32);
        return snapshot (label);
    }

    // Finds the box glyph in pictures of text drawn as the given picture of
    // the box alone.
    struct BoxFinder
    {
        explicit BoxFinder (const juce::Image& boxAlone)
        {
            // The box cut to its ink.
            writePng (boxAlone, dir / "box-alone.png");
            TestTools::run ({ "convert", (dir / "box-alone.png").getFullPathName(), "-trim", "+repage", "-blur", "0x1",
                              (dir / "box.png").getFullPathName() });
        }

        // ImageMagick's best match of the box anywhere in the picture, as a
        // normalised root-mean-square error (0 is the box itself).
        double bestMatch (const juce::Image& picture)
        {
            // Blurred alike, a glyph matches itself at any fraction of a pixel.
            const auto file = writePng (picture, dir / "text.png");
            TestTools::run ({ "convert", file.getFullPathName(), "-blur", "0x1", file.getFullPathName() });
            const auto out = TestTools::shell ("compare -metric RMSE -subimage-search '" + file.getFullPathName() + "' '"
                                               + (dir / "box.png").getFullPathName() + "' null: 2>&1");
            return out.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false).getDoubleValue();
        }

        // Pixels brighter than mid grey: the ink of the text.
        int ink (const juce::Image& picture)
        {
            const auto file = writePng (picture, dir / "ink.png");
            return juce::roundToInt (TestTools::run ({ "convert", file.getFullPathName(), "-colorspace", "gray", "-threshold",
                                                       "50%", "-format", "%[fx:mean*w*h]", "info:" }).getDoubleValue());
        }

        TempFolder dir;
    };

    // A picture with no box matches the box this much worse than a picture
    // with one among letters does (measured: 1.8 to 2.2 times for labels,
    // 1.5 to 2.5 for table cells).
    constexpr double noBoxFactor = 1.3;

    struct ScriptText : Themed
    {
    };
}

TEST_F (ScriptText, NamesInEveryScriptDrawNoBox)
{
    BoxFinder finder (labelPicture (missing, 60));
    ASSERT_TRUE (finder.dir.folder.getChildFile ("box.png").existsAsFile());

    // How well the box matches where there is one among letters...
    const double boxAmongLetters = finder.bestMatch (labelPicture ("Take " + missing + " one"));
    ASSERT_GT (boxAmongLetters, 0.0);

    struct Case
    {
        const char* script;
        juce::String text;
    };
    const Case cases[] {
        { "Japanese", juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x82\xaf\xe3\x83\xaa\xe3\x83\x83\xe3\x83\x97")) },   // 日本語のクリップ
        { "Chinese", juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe4\xb9\x90\xe7\x89\x87\xe6\xae\xb5 \xe4\xb8\x80")) },                                      // 音乐片段 一
        { "Korean", juce::String (juce::CharPointer_UTF8 ("\xec\x95\x88\xeb\x85\x95\xed\x95\x98\xec\x84\xb8\xec\x9a\x94 \xeb\x85\xb8\xeb\x9e\x98")) },            // 안녕하세요 노래
        { "Greek", juce::String (juce::CharPointer_UTF8 ("\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1")) },                                    // Καλημέρα
        { "Cyrillic", juce::String (juce::CharPointer_UTF8 ("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80")) },                        // Привет мир
        { "emoji", juce::String (juce::CharPointer_UTF8 ("Beat \xf0\x9f\x8e\xb5\xf0\x9f\x94\xa5 \xe2\x9d\xa4\xef\xb8\x8f \xf0\x9f\x91\x8d")) },                        // Beat 🎵🔥 ❤️ 👍
    };
    const int plainInk = finder.ink (labelPicture ("ab"));
    for (const auto& c : cases)
    {
        const auto picture = labelPicture (c.text);
        if (auto* folder = std::getenv ("ORVEX_SNAPSHOT_DIR"))
            writePng (picture, juce::File (folder).getChildFile (juce::String ("script-") + c.script + ".png"));
        // ...but none in any script, and every character left some ink.
        EXPECT_GT (finder.bestMatch (picture), noBoxFactor * boxAmongLetters) << c.script;
        EXPECT_GT (finder.ink (picture), plainInk * c.text.length() / 4) << c.script;
    }
}

TEST_F (ScriptText, PlainTextKeepsTheThemesFaceAndWidths)
{
    const juce::Font font (15.0f);
    auto* typeface = font.getTypefacePtr().get();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "DejaVu Sans");
    const juce::String japanese (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac"));
    EXPECT_TRUE (FontFallback::familyFor (*typeface, japanese[0]).contains ("CJK")) << FontFallback::familyFor (*typeface, japanese[0]);
    EXPECT_EQ (FontFallback::familyFor (*typeface, 0x3b1), "DejaVu Sans");   // Greek alpha: the Theme's own face
    EXPECT_EQ (FontFallback::familyFor (*typeface, 0xfe0f), "");            // a variation selector draws nothing

    // The width of a mixed line is the sum of its runs; the drawn line fits it.
    const auto mixed = "Take " + japanese + " 2";
    EXPECT_NEAR (font.getStringWidthFloat (mixed),
                 font.getStringWidthFloat ("Take ") + font.getStringWidthFloat (japanese) + font.getStringWidthFloat (" 2"), 0.5f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, mixed, 0.0f, 0.0f);
    EXPECT_NEAR (glyphs.getBoundingBox (0, -1, false).getWidth(), font.getStringWidthFloat (mixed), 0.5f);
    EXPECT_GT (font.getStringWidthFloat (japanese), font.getStringWidthFloat ("ab"));
}

TEST (ScriptTextWindow, ClipNamesInEveryScriptDrawNoBoxInTheTable)
{
    ClipTableTest::Table t;
    const juce::String names[] {
        juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe9\x9f\xb3\xe4\xb9\x90")),                           // 日本語 音乐
        juce::String (juce::CharPointer_UTF8 ("\xec\x95\x88\xeb\x85\x95 \xce\x9a\xce\xb1\xce\xbb\xce\xb7 \xd0\x9f\xd1\x80\xd0\xb8")),   // 안녕 Καλη При
        juce::String (juce::CharPointer_UTF8 ("Beat \xf0\x9f\x8e\xb5\xf0\x9f\x94\xa5")),                                                   // Beat 🎵🔥
        "Take " + missing + " one",
    };
    std::vector<Clip> clips;
    for (int i = 0; i < (int) std::size (names); ++i)
        clips.push_back (ClipTableTest::clipNamed (juce::String (i), names[i]));
    t.setClips (clips);
    const auto image = snapshot (*t.main);
    const auto span = t.columnSpan (ClipTable::name);
    // The box as each row draws it, matched in the row's name cell; the last
    // row has one among letters.
    std::vector<double> matches;
    for (int row = 0; row < (int) std::size (names); ++row)
    {
        const bool selected = t.main->clipTable.isRowSelected (row);
        BoxFinder finder (picture (60, ClipTable::rowHeight, [&] (juce::Graphics& g)
        {
            g.fillAll (ClipTable::rowColour (row, selected));
            g.setColour (ClipTable::textColour (missing, ClipTable::name, selected));
            g.setFont (ClipTable::cellFont());
            g.drawText (missing, 6, 0, 50, ClipTable::rowHeight, juce::Justification::centredLeft, true);
        }));
        matches.push_back (finder.bestMatch (image.getClippedImage ({ span.getStart(), t.rowTop (row), span.getLength(),
                                                                      ClipTable::rowHeight })));
    }
    ASSERT_GT (matches.back(), 0.0);
    for (int row = 0; row < 3; ++row)
        EXPECT_GT (matches[(size_t) row], noBoxFactor * matches.back()) << row;
}
