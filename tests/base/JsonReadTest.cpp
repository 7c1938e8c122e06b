#include <gtest/gtest.h>
#include <cstring>

#include "base/JsonRead.h"
#include "base/SettingsStore.h"
#include "support/AudioTestTools.h"

namespace
{
    juce::String fromCodePoints (std::initializer_list<juce::juce_wchar> points)
    {
        juce::String s;
        for (auto c : points)
            s += juce::String::charToString (c);
        return s;
    }

    // The UTF-8 bytes of a text as hex digits.
    juce::String utf8Hex (const juce::String& text)
    {
        return juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), 0);
    }

    // The value at `key` of a JSON file as Python's json module reads it, as
    // the hex digits of its UTF-8 bytes; a path of keys and list indices.
    juce::String pythonHex (const juce::File& file, const juce::String& path)
    {
        const auto script = "import json, sys\n"
                            "v = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                            "for k in sys.argv[2].split('/'):\n"
                            "    v = v[int(k)] if k.isdigit() else v[k]\n"
                            "print(v.encode('utf-8').hex())\n";
        return TestTools::run ({ "/usr/bin/python3", "-c", script, file.getFullPathName(), path }).trim();
    }

    const juce::String note = fromCodePoints ({ 0x1F3B5 });   // MUSICAL NOTE, beyond the Basic Multilingual Plane
    const juce::String cjk = fromCodePoints ({ 0x20BB7 });    // a CJK ideograph from plane 2
}

// The mends to the parser's input, each against what it reads.
TEST (JsonRead, SurrogatePairsAndHugeIntegers)
{
    const auto replacement = fromCodePoints ({ 0xFFFD });
    struct Case { const char* name; const char* text; juce::var expected; };
    const Case cases[] = {
        { "a pair is one character", R"({"v":"\ud83c\udfb5"})", note },
        { "upper-case hex", R"({"v":"x\uD842\uDFB7y"})", "x" + cjk + "y" },
        { "a lone high half", R"({"v":"a\ud83c"})", "a" + replacement },
        { "a high half before a plain escape", R"({"v":"\ud83c\u0041"})", replacement + "A" },
        { "a lone low half", R"({"v":"\udfb5b"})", replacement + "b" },
        { "two high halves", R"({"v":"\ud83c\ud83c\udfb5"})", replacement + note },
        { "an escaped backslash is no escape", R"({"v":"\\ud83c"})", "\\ud83c" },
        { "single quotes", R"({"v":'\ud83c\udfb5'})", note },
        { "BMP escapes as before", R"({"v":"\u00e9\n"})", fromCodePoints ({ 0xE9, '\n' }) },
        { "an escaped NUL, which no text holds", R"({"v":"a\u0000b"})", "a" + replacement + "b" },
        { "an escaped backslash before u0000 is no escape", R"({"v":"\\u0000"})", "\\u0000" },
        { "a long integer anywhere", R"({"w":[1,2],"v":-000012345678901234567890123})", -12345678901234567890123.0 },
        { "largest 64-bit integer stays whole", R"({"v":9223372036854775807})", juce::var ((juce::int64) 9223372036854775807LL) },
        { "one past it reads as a double", R"({"v":9223372036854775808})", 9223372036854775808.0 },
        { "twenty digits", R"({"v":10000000000000000000})", 1e19 },
        { "negative", R"({"v":-12345678901234567890123})", -12345678901234567890123.0 },
        { "leading zeros keep a small value whole", R"({"v":000000000000000000007})", 7 },
        { "fraction digits are left alone", R"({"v":1.00000000000000000000001})", 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::var parsed;
        ASSERT_TRUE (JsonRead::parse (c.text, parsed).wasOk());
        const auto v = parsed["v"];
        EXPECT_EQ (v.isDouble(), c.expected.isDouble());
        if (c.expected.isString())
            EXPECT_EQ (utf8Hex (v.toString()), utf8Hex (c.expected.toString()));
        else
            EXPECT_EQ (v, c.expected);
    }

    // Keys are mended too, and malformed text still fails.
    EXPECT_TRUE (JsonRead::parse (R"({"\ud83c\udfb5":1})").hasProperty (juce::Identifier (note)));
    juce::var parsed;
    EXPECT_TRUE (JsonRead::parse (R"({"v":"\u12"})", parsed).failed());
    EXPECT_TRUE (JsonRead::parse (R"({"v":"\ud83c)", parsed).failed());
    EXPECT_TRUE (JsonRead::parse ("", parsed).wasOk());
    EXPECT_TRUE (JsonRead::parse ("{", parsed).failed());

    // A bare value (as a tool prints one) is read with the same mends.
    EXPECT_EQ (JsonRead::parseValue (R"( "x\ud83c\udfb5" )").toString(), "x" + note);
    EXPECT_EQ (JsonRead::parseValue ("7"), juce::var (7));
    EXPECT_TRUE (JsonRead::parseValue ("null").isVoid());
    EXPECT_TRUE (JsonRead::parseValue ("NA").isVoid());
}

// Text beyond the Basic Multilingual Plane survives the settings file and
// reads as Python reads the file.
TEST (JsonRead, SettingsTextBeyondTheBasicPlaneSurvives)
{
    TestTools::TempFolder data;
    const auto title = "Night " + note + " " + cjk;
    SettingsStore::setSessionString ("pageTitle", title);
    EXPECT_EQ (utf8Hex (SettingsStore::sessionString ("pageTitle")), utf8Hex (title));
    EXPECT_EQ (pythonHex (data / "session.json", "pageTitle"), utf8Hex (title));

    // Another setter rewrites the file from what was read: still the same.
    SettingsStore::setSessionInt ("other", 3);
    EXPECT_EQ (pythonHex (data / "session.json", "pageTitle"), utf8Hex (title));
    EXPECT_EQ (utf8Hex (SettingsStore::sessionString ("pageTitle")), utf8Hex (title));
}

// Where a text would not read as it was sent: the first one of the value, or
// of each element of a top array, with its path and its escape as written.
// Whole surrogate pairs and other escapes read as sent.
TEST (JsonRead, ChangedTextsAreFoundWithTheirPaths)
{
    struct Case { const char* json; const char* found; };
    const Case cases[] = {
        { R"({"a":"x\u00e9\ud83c\udfb5\n\"\\u0000"})", "" },
        { R"({"a":{"b":[1,"x","y\u0000"]}})", "a b [2] : \\u0000" },
        { R"({"a":1,"b\u0000":2,"c":"\u0000"})", "b\\u0000 : \\u0000 (name)" },
        { R"({"k\"\u00e9":{"x":"\ud83c"}})", "k\"\xc3\xa9 x : \\ud83c" },
        { R"(["\udfb5",{"m":"ok"},{"m":"\u0000","n":"\u0000"}])", "[0] : \\udfb5 | [2] m : \\u0000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        juce::StringArray seen;
        for (const auto& t : JsonRead::findChangedTexts (c.json, std::strlen (c.json)))
            seen.add (t.path.joinIntoString (" ") + " : " + t.escape + (t.inName ? " (name)" : ""));
        EXPECT_EQ (seen.joinIntoString (" | "), juce::String::fromUTF8 (c.found));
    }
}
