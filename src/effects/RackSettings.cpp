/*
 * Turns the settings of an effect rack into one line of text and back, and copies its drive,
 * compressor and limiter fields to and from smaller structs. Rack text is a chain of
 * "key=value,value" items joined by ';', and clip arpeggiators use the same idea with '|' between
 * entries. Writers append to a std::string that becomes a juce::String at the end; readers split
 * the text, trim each value, parse it without a locale and clamp it to its range. The rack
 * functions and the separate block, colour and harmony functions share these helpers, so a change
 * to one layout reaches both. A value is known only by its place in the list, so writer and reader
 * must keep the same order, and readers tell shorter lists apart by their length.
 */
#include "effects/RackSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

// ---- Defaults ------------------------------------------------------------------

EqPoint defaultEqPoint (int index)
{
    // Index n in this table and in the next describes the same point, so both must be edited
    // together.
    static constexpr float freqs[8] = { 60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 8000.0f, 12000.0f };
    static constexpr int shapes[8] = { 2, 0, 0, 0, 0, 0, 5, 3 };
    // An index outside 0 to 7 takes the nearest end instead of reading past the tables: -3 gives
    // point 0 (60 Hz, shape 2) and 99 gives point 7 (12000 Hz, shape 3).
    const int i = std::clamp (index, 0, 7);
    EqPoint p;
    p.shape = shapes[i];
    p.freq = freqs[i];
    return p;
}

EqPointArray defaultEqPoints()
{
    // Built once, on the first call; later calls only copy the finished array, so a caller may
    // change its copy freely.
    static const EqPointArray points = []
    {
        EqPointArray made;
        for (int i = 0; i < 8; ++i)
            made[(size_t) i] = defaultEqPoint (i);
        return made;
    }();
    return points;
}

// ---- RackSettings ----------------------------------------------------------------

bool RackSettings::anyOn() const noexcept
{
    // The EQ switch alone is not enough: with all points off the EQ counts as off.
    if (eqOn && std::any_of (eqPoints.begin(), eqPoints.end(), [] (const EqPoint& p) { return p.on; }))
        return true;
    // These three count by their own switches, whatever fx.on says; the next test covers the block
    // chosen by fx.kind, where a kind outside 1 to 3 counts as off.
    if (fx.reverb.on || fx.delay.on || fx.chorus.on)
        return true;
    if (fx.on && fx.kind >= 1 && fx.kind <= 3)
        return true;
    // The harmonizer counts only if something of it can be heard: a mix above 0.0001 and at least
    // one voice that is on with a level above 0.0001. A voice that is on at level 0 does not
    // count.
    if (fx.harmony.on && fx.harmony.mix > 1.0e-4f
        && std::any_of (fx.harmony.voices.begin(), fx.harmony.voices.end(),
                        [] (const HarmonyVoice& v) { return v.on && v.level > 1.0e-4f; }))
        return true;
    // Drive needs its switch, an amount and a mix. With driveOn set and driveMix at 0 it does not
    // count.
    if (driveOn && driveAmount > 0.001f && driveMix > 0.001f)
        return true;
    if (color.ampOn || color.tapeOn || color.exciterOn || color.crushOn)
        return true;
    if (glitchOn && glitchKind >= 1 && glitchKind <= 4)
        return true;
    // These units count by their switches alone; their amounts are not looked at, so a compressor
    // at ratio 1 still counts.
    return compOn || deEssOn || limitOn || arp.on;
}

DriveSettings RackSettings::driveSettings() const noexcept
{
    // The values are matched by position, so their order must follow the target struct. Two
    // neighbours of the same type could be swapped here without a compile error.
    return { driveOn, driveAmount, driveFilter, driveMix, driveMode, driveWave };
}

ColorDeviceSettings RackSettings::colorDeviceSettings() const noexcept
{
    ColorDeviceSettings s;
    // Assigning through the base reference fills just the inherited drive part and leaves the
    // colour part for the next line.
    static_cast<DriveSettings&> (s) = driveSettings();
    s.color = color;
    return s;
}

CompressorSettings RackSettings::compressorSettings() const noexcept
{
    // One struct carries both the compressor and the de-esser, matched by position; the limiter
    // travels separately in limiterSettings().
    return { compOn, compThreshold, compRatio, compAttack, compRelease, compMakeup,
             deEssOn, deEssFreq, deEssThreshold, deEssRange };
}

LimiterSettings RackSettings::limiterSettings() const noexcept
{
    return { limitOn, limitThreshold, limitRelease, limitCeiling, limitGain };
}

// The reverse of driveSettings(). Values are stored as given, without clamping, since ranges are
// applied only when text is read. A field added to one of the two functions must be added to the
// other, or it is lost on the way through.
void RackSettings::setDriveSettings (const DriveSettings& d) noexcept
{
    driveOn = d.driveOn;
    driveAmount = d.driveAmount;
    driveFilter = d.driveFilter;
    driveMix = d.driveMix;
    driveMode = d.driveMode;
    driveWave = d.driveWave;
}

// Overwrites the de-esser fields as well as the compressor's, so a caller that wants to change one
// of them should start from compressorSettings().
void RackSettings::setCompressorSettings (const CompressorSettings& c) noexcept
{
    compOn = c.compOn;
    compThreshold = c.compThreshold;
    compRatio = c.compRatio;
    compAttack = c.compAttack;
    compRelease = c.compRelease;
    compMakeup = c.compMakeup;
    deEssOn = c.deEssOn;
    deEssFreq = c.deEssFreq;
    deEssThreshold = c.deEssThreshold;
    deEssRange = c.deEssRange;
}

void RackSettings::setLimiterSettings (const LimiterSettings& l) noexcept
{
    limitOn = l.limitOn;
    limitThreshold = l.limitThreshold;
    limitRelease = l.limitRelease;
    limitCeiling = l.limitCeiling;
    limitGain = l.limitGain;
}

// ---- Number text -------------------------------------------------------------------

namespace
{
    // A fixed set of ASCII characters, so the result does not depend on the locale and bytes of
    // multi-byte UTF-8 characters never match.
    bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    // Returns a view into the same text, so the text must outlive the result. Text made of blanks
    // alone gives an empty view, because the second loop stops at b.
    std::string_view trim (std::string_view s) noexcept
    {
        size_t b = 0, e = s.size();
        while (b < e && isSpace (s[b]))
            ++b;
        while (e > b && isSpace (s[e - 1]))
            --e;
        return s.substr (b, e - b);
    }

    // Leading-digits integer: optional sign, then digits; anything else is 0.
    // Saturates instead of wrapping.
    std::int64_t readInt64 (std::string_view text) noexcept
    {
        const auto s = trim (text);
        size_t i = 0;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negative = s[i++] == '-';
        constexpr auto maxValue = std::numeric_limits<std::int64_t>::max();
        std::uint64_t magnitude = 0;
        // The negative range reaches one further than the positive one, so the largest allowed
        // magnitude depends on the sign.
        const std::uint64_t limit = negative ? (std::uint64_t) maxValue + 1u : (std::uint64_t) maxValue;
        bool saturated = false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        {
            if (saturated)
                continue;
            const auto digit = (std::uint64_t) (s[i] - '0');
            // Tested before multiplying, so the magnitude can't pass the limit. For
            // 9223372036854775807 the last step compares 922337203685477580 with (limit - 7) / 10,
            // which is equal, and the digit is taken. With a last digit of 8 the bound drops to
            // 922337203685477579 and the value sticks at the limit.
            if (magnitude > (limit - digit) / 10u)
            {
                magnitude = limit;
                saturated = true;
            }
            else
            {
                magnitude = magnitude * 10u + digit;
            }
        }
        if (! negative)
            return (std::int64_t) magnitude;
        // This magnitude has no positive counterpart in int64, so it can't be cast and negated
        // like the others.
        if (magnitude == (std::uint64_t) maxValue + 1u)
            return std::numeric_limits<std::int64_t>::min();
        return -(std::int64_t) magnitude;
    }

    int readInt (std::string_view text) noexcept
    {
        const auto v = readInt64 (text);
        // Clamped before the cast, so "3000000000" becomes 2147483647 instead of wrapping to a
        // negative number.
        return (int) std::clamp<std::int64_t> (v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }

    // Floating-point text, locale-independent. Text that is not a finite
    // number reads as 0.
    double readDouble (std::string_view text) noexcept
    {
        auto s = trim (text);
        // std::from_chars accepts a leading minus but no plus, so "+0.5" would otherwise fail and
        // read as 0.
        if (! s.empty() && s.front() == '+')
            s.remove_prefix (1);
        double value = 0.0;
        // Parsing stops at the first character that does not fit and the number so far counts:
        // "1.5x" reads as 1.5. Text such as "inf" or "nan" parses without an error, which is why
        // the finite test below is needed too.
        const auto result = std::from_chars (s.data(), s.data() + s.size(), value);
        if (result.ec != std::errc() || ! std::isfinite (value))
            return 0.0;
        return value;
    }

    // Any integer other than 0 is true, so "2" and "-1" are true. Only leading digits count: "0.9"
    // and "true" are both false.
    bool readFlag (std::string_view text) noexcept { return readInt64 (text) != 0; }

    // Works for any range, not just 0 to 1. Unreadable text becomes 0 first and is then clamped,
    // so "abc" gives 1 in a range of 1 to 20 and 0 in a range of -12 to 12. Clamping in double
    // keeps the cast to float within range.
    float readUnit (std::string_view text, float lo, float hi) noexcept
    {
        return (float) std::clamp (readDouble (text), (double) lo, (double) hi);
    }

    int readIntIn (std::string_view text, int lo, int hi) noexcept
    {
        return std::clamp (readInt (text), lo, hi);
    }

    // Allows just 12, 24 and 96 and moves other values down to one of them, or up to 12 from
    // below: 0 gives 12, 48 gives 24 and 200 gives 96. Used both when writing and when reading, so
    // both sides agree.
    int slopeOf (int value) noexcept
    {
        return value >= 96 ? 96 : (value < 24 ? 12 : 24);
    }

    // Keeps the count within 1 to 4, so 0 or unreadable text means one octave.
    int octavesOf (int value) noexcept
    {
        return value < 2 ? 1 : std::min (value, 4);
    }

    // Appends a number with a fixed count of decimals; a value that rounds
    // to zero is written without a minus sign.
    void appendFixed (std::string& out, double value, int decimals)
    {
        char buffer[64];
        auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
        // Fixed notation of a huge value, such as 1e70, does not fit the 64 characters; a plain 0
        // is written then, so the list keeps its number of values.
        if (result.ec != std::errc())
        {
            out += "0";
            return;
        }
        std::string_view text (buffer, (size_t) (result.ptr - buffer));
        // Looks for any character besides minus, zero and point. -0.004 with two decimals gives
        // "-0.00", finds none and becomes "0.00"; -0.01 finds the 1 and keeps its sign.
        if (text.size() > 1 && text.front() == '-'
            && text.find_first_not_of ("-0.") == std::string_view::npos)
            text.remove_prefix (1);
        out += text;
    }

    // General form, six significant digits, no trailing zeros.
    void appendGeneral (std::string& out, double value)
    {
        char buffer[64];
        // Large or tiny values may come out with an exponent, 1234567 as "1.23457e+06", which
        // readDouble() understands. A whole number loses its decimals: 0.50 is written as "0.5"
        // and 1.0 as "1".
        auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
        if (result.ec != std::errc())
        {
            out += "0";
            return;
        }
        std::string_view text (buffer, (size_t) (result.ptr - buffer));
        // Only a true negative zero ends up here; a tiny negative value keeps its sign and its
        // digits, unlike in appendFixed().
        if (text == "-0")
            text = "0";
        out += text;
    }

    void appendInt (std::string& out, std::int64_t value)
    {
        // An int64 needs at most 20 characters with its sign, so the conversion can't fail and its
        // error code is not looked at.
        char buffer[32];
        auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
        out.append (buffer, (size_t) (result.ptr - buffer));
    }

    void appendFlag (std::string& out, bool value) { out += value ? '1' : '0'; }

    // Calls fn(item) for every item between separators, empty items kept.
    template <typename Fn>
    void forEachItem (std::string_view text, char separator, Fn&& fn)
    {
        size_t start = 0;
        for (;;)
        {
            const auto end = text.find (separator, start);
            if (end == std::string_view::npos)
            {
                // The rest after the last separator is always passed on, so n separators give n +
                // 1 items and empty text gives one empty item, not none.
                fn (text.substr (start));
                return;
            }
            fn (text.substr (start, end - start));
            start = end + 1;
        }
    }

    // Replaces the content of out, so one list can serve many calls. Empty text still yields one
    // empty value; readers for which that matters test text.empty() themselves and count it as 0.
    void splitInto (std::string_view text, char separator, ValueList& out)
    {
        out.clear();
        forEachItem (text, separator, [&] (std::string_view item) { out.push_back (trim (item)); });
    }

    // The byte length is passed along, so the text needs no terminating zero.
    juce::String toJuce (const std::string& s) { return juce::String::fromUTF8 (s.data(), (int) s.size()); }

    // ---- Writers into a std::string ----------------------------------------

    void writeFxBlock (std::string& out, std::string_view name, const FxBlock& b)
    {
        out += name;
        out += '=';
        appendFlag (out, b.on);
        out += ',';
        appendInt (out, b.type);
        out += ',';
        appendFixed (out, b.mix, 4);
        out += ',';
        appendFixed (out, b.a, 4);
        out += ',';
        appendFixed (out, b.b, 4);
    }

    // Writes eight values without a key: the five extras, then timeAsNote, freeTime and rateAsNote
    // at places 5, 6 and 7, where readFxExtra() looks for them.
    void writeFxExtra (std::string& out, const FxBlock& b)
    {
        for (size_t i = 0; i < 5; ++i)
        {
            appendFixed (out, b.extra[i], 4);
            out += ',';
        }
        appendFlag (out, b.timeAsNote);
        out += ',';
        appendFixed (out, b.freeTime, 4);
        out += ',';
        appendFlag (out, b.rateAsNote);
    }

    void writeColor (std::string& out, const ColorSettings& c)
    {
        // Each of these helpers adds a comma after its value, so the last value of the list must
        // be written without them or a 23rd, empty value would appear and readColor() would refuse
        // the list.
        const auto num = [&] (double v) { appendGeneral (out, v); out += ','; };
        const auto flag = [&] (bool v) { appendFlag (out, v); out += ','; };
        const auto integer = [&] (int v) { appendInt (out, v); out += ','; };
        flag (c.ampOn);
        num (c.ampGain);
        num (c.ampBass);
        num (c.ampMid);
        num (c.ampTreble);
        num (c.ampLevel);
        integer (c.ampCabinet);
        flag (c.tapeOn);
        num (c.tapeDrive);
        num (c.tapeWarmth);
        num (c.tapeAge);
        flag (c.exciterOn);
        num (c.exciterAmount);
        num (c.exciterFrom);
        num (c.ampMix);
        flag (c.crushOn);
        num (c.crushBits);
        num (c.crushRate);
        integer (c.crushStyle);
        integer (c.crushFilter);
        num (c.crushTone);
        appendGeneral (out, c.crushMix);
    }

    // Writes 22 values: three for the whole unit, four for each of the four voices, then tone,
    // detune and glide. readHarmony() computes its indices from this layout.
    void writeHarmony (std::string& out, const HarmonySettings& h)
    {
        appendFlag (out, h.on);
        out += ',';
        appendFixed (out, h.mix, 4);
        out += ',';
        appendFlag (out, h.inKey);
        for (const auto& v : h.voices)
        {
            out += ',';
            appendFlag (out, v.on);
            out += ',';
            appendFixed (out, v.semitones, 2);
            out += ',';
            appendFixed (out, v.pan, 3);
            out += ',';
            appendFixed (out, v.level, 3);
        }
        out += ',';
        appendFixed (out, h.tone, 3);
        out += ',';
        appendFixed (out, h.detune, 3);
        out += ',';
        appendFixed (out, h.glide, 3);
    }

    // ---- Readers over string views -----------------------------------------

    void readFxExtra (FxBlock& block, std::string_view text, ValueList& values)
    {
        splitInto (text, ',', values);
        // Without this test, empty text would count as one value.
        const int n = text.empty() ? 0 : (int) values.size();
        // A missing or empty value leaves the extra as it was: ",,0.5" changes only the third one.
        for (int i = 0; i < 5; ++i)
            if (i < n && ! values[(size_t) i].empty())
                block.extra[(size_t) i] = readUnit (values[(size_t) i], 0.0f, 1.0f);
        // An empty flag is not skipped like an empty number; it reads as false.
        if (n > 5)
            block.timeAsNote = readFlag (values[5]);
        if (n > 6 && ! values[6].empty())
            block.freeTime = readUnit (values[6], 0.0f, 1.0f);
        // Unlike the values before it, this flag is reset when the list is too short, so a block
        // that is reused does not keep an old setting.
        if (n > 7)
            block.rateAsNote = readFlag (values[7]);
        else
            block.rateAsNote = false;
    }

    ColorSettings readColor (std::string_view text, ValueList& values)
    {
        ColorSettings c;
        splitInto (text, ',', values);
        const size_t n = text.empty() ? 0 : values.size();
        // Only these three lengths are known. For any other, including empty text, the result is a
        // default ColorSettings, so the caller's colour is replaced and not kept.
        if (n != 14 && n != 15 && n != 22)
            return c;
        const auto v = [&] (size_t i) { return values[i]; };
        // Stricter than readFlag(): only the exact text "1" is on, so "2" or "01" is off.
        const auto flag = [&] (size_t i) { return v (i) == "1"; };
        c.ampOn = flag (0);
        c.ampGain = readUnit (v (1), 0.0f, 1.0f);
        c.ampBass = readUnit (v (2), 0.0f, 1.0f);
        c.ampMid = readUnit (v (3), 0.0f, 1.0f);
        c.ampTreble = readUnit (v (4), 0.0f, 1.0f);
        c.ampLevel = readUnit (v (5), -18.0f, 6.0f);
        // In a list of 14 the seventh value is an on/off flag, where "1" stands for cabinet 2 and
        // the rest for 0. Longer lists hold the cabinet number itself, 0 to 4.
        c.ampCabinet = n == 14 ? (flag (6) ? 2 : 0) : readIntIn (v (6), 0, 4);
        c.tapeOn = flag (7);
        c.tapeDrive = readUnit (v (8), 0.0f, 1.0f);
        c.tapeWarmth = readUnit (v (9), 0.0f, 1.0f);
        c.tapeAge = readUnit (v (10), 0.0f, 1.0f);
        c.exciterOn = flag (11);
        c.exciterAmount = readUnit (v (12), 0.0f, 1.0f);
        c.exciterFrom = readUnit (v (13), 1000.0f, 10000.0f);
        // A list of 14 has no amp mix, so it is read as fully mixed in.
        c.ampMix = n == 14 ? 1.0f : readUnit (v (14), 0.0f, 1.0f);
        // Lists of 14 or 15 values end before the crush part, which then keeps its defaults.
        if (n == 22)
        {
            c.crushOn = flag (15);
            c.crushBits = readUnit (v (16), 0.0f, 1.0f);
            c.crushRate = readUnit (v (17), 0.0f, 1.0f);
            c.crushStyle = readIntIn (v (18), 0, 5);
            c.crushFilter = readIntIn (v (19), 0, 4);
            c.crushTone = readUnit (v (20), 0.0f, 1.0f);
            c.crushMix = readUnit (v (21), 0.0f, 1.0f);
        }
        return c;
    }

    void readHarmony (HarmonySettings& h, std::string_view text, ValueList& values)
    {
        splitInto (text, ',', values);
        const size_t n = text.empty() ? 0 : values.size();
        // 3 values plus 4 for each of 4 voices make 19. A shorter list is ignored as a whole, so
        // the harmonizer is not left half changed.
        if (n < 19)
            return;
        h.on = readFlag (values[0]);
        h.mix = readUnit (values[1], 0.0f, 1.0f);
        h.inKey = readFlag (values[2]);
        for (size_t i = 0; i < 4; ++i)
        {
            auto& voice = h.voices[i];
            // The voices start at 3, 7, 11 and 15; the level of the last one is at 18, just inside
            // the minimum of 19.
            const size_t base = 3 + 4 * i;
            voice.on = readFlag (values[base]);
            voice.semitones = readUnit (values[base + 1], -12.0f, 12.0f);
            voice.pan = readUnit (values[base + 2], -1.0f, 1.0f);
            voice.level = readUnit (values[base + 3], 0.0f, 1.0f);
        }
        // The last three values are taken together or not at all: lists of 19 to 21 set all three
        // to fixed values, replacing what the harmonizer held before.
        if (n < 22)
        {
            h.tone = 1.0f;
            h.detune = 0.0f;
            h.glide = 0.083f;
        }
        else
        {
            h.tone = readUnit (values[19], 0.0f, 1.0f);
            h.detune = readUnit (values[20], 0.0f, 1.0f);
            h.glide = readUnit (values[21], 0.0f, 1.0f);
        }
    }

    // The caller must make sure there are at least five values, as nothing is checked here. The
    // sample, synth and sampler flags are not touched; each caller sets them afterwards in its own
    // way.
    void readArp (ArpSettings& arp, const ValueList& values)
    {
        arp.on = readFlag (values[0]);
        arp.pattern = readIntIn (values[1], 0, 7);
        arp.rate = readIntIn (values[2], 0, 5);
        arp.octaves = octavesOf (readInt (values[3]));
        arp.gate = readUnit (values[4], 0.15f, 1.0f);
    }
}

// ---- Value lists -----------------------------------------------------------------------

ValueList splitValues (std::string_view text, char separator)
{
    ValueList values;
    splitInto (text, separator, values);
    return values;
}

// The fallback is for an index outside the list only. A value that is present but empty or
// unreadable gives 0.
int intAt (const ValueList& values, int index, int fallback)
{
    if (index < 0 || (size_t) index >= values.size())
        return fallback;
    return readInt (values[(size_t) index]);
}

float floatAt (const ValueList& values, int index, float fallback)
{
    if (index < 0 || (size_t) index >= values.size())
        return fallback;
    const double v = readDouble (values[(size_t) index]);
    // A number such as 1e200 is valid as a double but too large for a float, so it is held at the
    // largest float before the cast.
    const double largest = std::numeric_limits<float>::max();
    return (float) std::clamp (v, -largest, largest);
}

// ---- Rack text ------------------------------------------------------------------------

juce::String rackToString (const RackSettings& r)
{
    std::string out;
    out.reserve (1400);
    // "v1" has no '=', so rackFromString() passes over it without checking it.
    out += "v1;eq=";
    appendFlag (out, r.eqOn);

    // An item looks like "p0=1,2,60.00,0.00,0.700,12": on, shape, frequency, gain, q and slope.
    // The key is a single digit, which limits this form to ten points; the reader takes p0 to p7.
    for (size_t i = 0; i < 8; ++i)
    {
        const auto& p = r.eqPoints[i];
        out += ";p";
        out += (char) ('0' + i);
        out += '=';
        appendFlag (out, p.on);
        out += ',';
        appendInt (out, p.shape);
        out += ',';
        appendFixed (out, p.freq, 2);
        out += ',';
        appendFixed (out, p.gain, 2);
        out += ',';
        appendFixed (out, p.q, 3);
        out += ',';
        appendInt (out, slopeOf (p.slope));
    }

    out += ";fxs=";
    // The shown block and the slopes are brought into range here; other numbers are written as
    // they are and clamped on reading.
    appendInt (out, std::clamp (r.fxShown, 1, 3));
    out += ';';
    // fx.on and fx.kind are not written. The reader works fx.on out from these three blocks.
    writeFxBlock (out, "rev", r.fx.reverb);
    out += ';';
    writeFxBlock (out, "del", r.fx.delay);
    out += ';';
    writeFxBlock (out, "cho", r.fx.chorus);
    out += ";revx=";
    writeFxExtra (out, r.fx.reverb);
    out += ";delx=";
    writeFxExtra (out, r.fx.delay);
    out += ";chox=";
    writeFxExtra (out, r.fx.chorus);

    out += ";drv=";
    appendFlag (out, r.driveOn);
    out += ',';
    appendFixed (out, r.driveAmount, 4);
    out += ',';
    appendFixed (out, r.driveFilter, 4);
    out += ',';
    appendFixed (out, r.driveMix, 4);
    out += ',';
    appendInt (out, r.driveMode);
    out += ',';
    appendInt (out, r.driveWave);

    out += ";clr=";
    writeColor (out, r.color);

    out += ";gl=";
    appendInt (out, r.glitchKind);
    out += ',';
    appendFixed (out, r.glitchA, 4);
    out += ',';
    appendFixed (out, r.glitchB, 4);
    out += ',';
    appendFlag (out, r.glitchOn);
    out += ',';
    appendFixed (out, r.glitchC, 4);
    out += ',';
    appendInt (out, r.glitchStyle);
    out += ',';
    appendInt (out, r.glitchFilter);
    out += ',';
    appendFixed (out, r.glitchTone, 4);
    out += ',';
    appendFixed (out, r.glitchMix, 4);
    out += ',';
    // Passes through int64 because appendInt() takes that type. A count of 2^63 or more is written
    // as a negative number, and the cast back in rackFromString() restores the same bits.
    appendInt (out, (std::int64_t) r.glitchSteps);

    out += ";cmp=";
    appendFlag (out, r.compOn);
    for (float v : { r.compThreshold, r.compRatio, r.compAttack, r.compRelease, r.compMakeup })
    {
        out += ',';
        appendFixed (out, v, 2);
    }

    out += ";des=";
    appendFlag (out, r.deEssOn);
    out += ',';
    appendFixed (out, r.deEssFreq, 1);
    out += ',';
    appendFixed (out, r.deEssThreshold, 2);
    out += ',';
    appendFixed (out, r.deEssRange, 2);

    out += ";lim=";
    appendFlag (out, r.limitOn);
    for (float v : { r.limitThreshold, r.limitRelease, r.limitCeiling, r.limitGain })
    {
        out += ',';
        appendFixed (out, v, 2);
    }

    out += ";har=";
    writeHarmony (out, r.fx.harmony);

    // Only the five playing values are stored; the sample, synth and sampler flags are not part of
    // the text.
    out += ";arp=";
    appendFlag (out, r.arp.on);
    out += ',';
    appendInt (out, r.arp.pattern);
    out += ',';
    appendInt (out, r.arp.rate);
    out += ',';
    appendInt (out, r.arp.octaves);
    out += ',';
    appendFixed (out, r.arp.gate, 3);

    return toJuce (out);
}

void rackFromString (const juce::String& text, RackSettings& rack)
{
    // The parser works on views into this string, so it has to live until the call returns.
    const std::string utf8 = text.toStdString();
    rackFromString (std::string_view (utf8), rack);
}

// Changes the given rack in place: an item that is missing, unknown or too short leaves its fields
// alone, so the caller decides what they start from. The order of items does not matter, but if a
// key comes twice the later one is applied last.
void rackFromString (std::string_view text, RackSettings& r)
{
    // Empty text changes nothing at all, not even eqOn and fx.on, which any other text works out
    // anew.
    if (text.empty())
        return;

    ValueList values;
    values.reserve (32);
    // The EQ flag is held back until all items are read, because eqOn also depends on the points,
    // which come after it in written text.
    bool eqFlagSeen = false;
    bool eqFlag = false;

    forEachItem (text, ';', [&] (std::string_view item)
    {
        // Splits at the first '=', so a further one stays in the value.
        const auto eq = item.find ('=');
        if (eq == std::string_view::npos)
            return;
        const auto key = trim (item.substr (0, eq));
        const auto value = trim (item.substr (eq + 1));

        if (key == "eq")
        {
            eqFlagSeen = true;
            eqFlag = readFlag (value);
            return;
        }
        if (key == "fxs")
        {
            const int v = readInt (value);
            r.fxShown = v < 2 ? 1 : std::min (v, 3);
            return;
        }
        if (key == "revx" || key == "delx" || key == "chox")
        {
            // These items, the colour and the harmonizer split their own value into the shared
            // list, so they must return before the general split below.
            auto& block = key == "revx" ? r.fx.reverb : (key == "delx" ? r.fx.delay : r.fx.chorus);
            readFxExtra (block, value, values);
            return;
        }
        if (key == "clr")
        {
            // Differs from the other items: a list of the wrong length sets the colour to its
            // defaults.
            r.color = readColor (value, values);
            return;
        }
        if (key == "har")
        {
            readHarmony (r.fx.harmony, value, values);
            return;
        }

        // An empty value gives n = 1, which is below the minimum of each item that follows, so it
        // needs no test of its own.
        splitInto (value, ',', values);
        const size_t n = values.size();

        if (key.size() == 2 && key[0] == 'p' && key[1] >= '0' && key[1] <= '7')
        {
            if (n < 6)
                return;
            auto& p = r.eqPoints[(size_t) (key[1] - '0')];
            p.on = readFlag (values[0]);
            p.shape = readIntIn (values[1], 0, 5);
            p.freq = readUnit (values[2], 20.0f, 20000.0f);
            p.gain = readUnit (values[3], -12.0f, 12.0f);
            p.q = readUnit (values[4], 0.2f, 12.0f);
            p.slope = slopeOf (readInt (values[5]));
        }
        else if (key == "rev" || key == "del" || key == "cho")
        {
            auto& block = key == "rev" ? r.fx.reverb : (key == "del" ? r.fx.delay : r.fx.chorus);
            fxBlockFromString (values, block);
        }
        else if (key == "drv")
        {
            if (n < 6)
                return;
            r.driveOn = readFlag (values[0]);
            r.driveAmount = readUnit (values[1], 0.0f, 1.0f);
            r.driveFilter = readUnit (values[2], 0.0f, 1.0f);
            r.driveMix = readUnit (values[3], 0.0f, 1.0f);
            r.driveMode = readIntIn (values[4], 0, 7);
            r.driveWave = readIntIn (values[5], 0, 10);
        }
        else if (key == "gl")
        {
            // The list may end after 4, 5, 9 or more values. Between 6 and 8 values, those after
            // the fifth are ignored, since style, filter, tone and mix are taken only together.
            // Whatever is not read keeps its current value.
            if (n < 4)
                return;
            r.glitchKind = readIntIn (values[0], 0, 4);
            r.glitchA = readUnit (values[1], 0.0f, 1.0f);
            r.glitchB = readUnit (values[2], 0.0f, 1.0f);
            r.glitchOn = readFlag (values[3]);
            if (n > 4)
                r.glitchC = readUnit (values[4], 0.0f, 1.0f);
            if (n > 8)
            {
                r.glitchStyle = readIntIn (values[5], 0, 5);
                r.glitchFilter = readIntIn (values[6], 0, 4);
                r.glitchTone = readUnit (values[7], 0.0f, 1.0f);
                r.glitchMix = readUnit (values[8], 0.0f, 1.0f);
            }
            if (n > 9)
                r.glitchSteps = (std::uint64_t) readInt64 (values[9]);
        }
        else if (key == "cmp")
        {
            if (n < 6)
                return;
            r.compOn = readFlag (values[0]);
            r.compThreshold = readUnit (values[1], -48.0f, 0.0f);
            r.compRatio = readUnit (values[2], 1.0f, 20.0f);
            r.compAttack = readUnit (values[3], 0.2f, 80.0f);
            r.compRelease = readUnit (values[4], 10.0f, 500.0f);
            r.compMakeup = readUnit (values[5], 0.0f, 24.0f);
        }
        else if (key == "des")
        {
            if (n < 4)
                return;
            r.deEssOn = readFlag (values[0]);
            r.deEssFreq = readUnit (values[1], 2000.0f, 16000.0f);
            r.deEssThreshold = readUnit (values[2], -60.0f, 0.0f);
            r.deEssRange = readUnit (values[3], 0.0f, 24.0f);
        }
        else if (key == "lim")
        {
            if (n < 4)
                return;
            r.limitOn = readFlag (values[0]);
            r.limitThreshold = readUnit (values[1], -24.0f, 0.0f);
            r.limitRelease = readUnit (values[2], 10.0f, 500.0f);
            r.limitCeiling = readUnit (values[3], -12.0f, 0.0f);
            // A list of four values sets the gain to 0 and does not keep the rack's earlier gain.
            r.limitGain = n > 4 ? readUnit (values[4], 0.0f, 24.0f) : 0.0f;
        }
        else if (key == "arp")
        {
            if (n < 5)
                return;
            readArp (r.arp, values);
            // The text does not say what the arpeggiator plays, so all three flags are cleared and
            // a caller that needs one must set it after reading.
            r.arp.sample = r.arp.synth = r.arp.sampler = false;
        }
    });

    // Follows from the blocks as they now stand, including any that the text did not mention.
    r.fx.on = r.fx.reverb.on || r.fx.delay.on || r.fx.chorus.on;
    // Text without an "eq" item turns the EQ on as soon as one point is on. "eq=1" with all points
    // off still gives off, so eqOn implies at least one active point after reading.
    const bool anyPoint = std::any_of (r.eqPoints.begin(), r.eqPoints.end(), [] (const EqPoint& p) { return p.on; });
    // A stored "eq=0" keeps the EQ off even though its points stay switched on.
    r.eqOn = anyPoint && (! eqFlagSeen || eqFlag);
}

// ---- Block main values and extras ------------------------------------------------------

juce::String fxBlockToString (const juce::String& name, const FxBlock& block)
{
    std::string out;
    writeFxBlock (out, name.toStdString(), block);
    return toJuce (out);
}

// Takes the values after '=', already split. Fewer than five leave the block unchanged, and its
// extras are never touched here; they come from fxExtraFromString().
void fxBlockFromString (const ValueList& values, FxBlock& block)
{
    if (values.size() < 5)
        return;
    block.on = readFlag (values[0]);
    block.type = readIntIn (values[1], 0, 3);
    block.mix = readUnit (values[2], 0.0f, 1.0f);
    block.a = readUnit (values[3], 0.0f, 1.0f);
    block.b = readUnit (values[4], 0.0f, 1.0f);
}

// Returns the bare list without a key, unlike fxBlockToString(), so it can go straight back into
// fxExtraFromString().
juce::String fxExtraToString (const FxBlock& block)
{
    std::string out;
    writeFxExtra (out, block);
    return toJuce (out);
}

void fxExtraFromString (FxBlock& block, const juce::String& text)
{
    const std::string utf8 = text.toStdString();
    fxExtraFromString (block, std::string_view (utf8));
}

void fxExtraFromString (FxBlock& block, std::string_view text)
{
    ValueList values;
    readFxExtra (block, text, values);
}

// ---- Colour --------------------------------------------------------------------------------

juce::String colorToString (const ColorSettings& color)
{
    std::string out;
    writeColor (out, color);
    return toJuce (out);
}

ColorSettings colorFromString (const juce::String& text)
{
    const std::string utf8 = text.toStdString();
    return colorFromString (std::string_view (utf8));
}

// Always returns a complete set: text of an unknown length gives the defaults, so a caller can't
// tell it from stored defaults.
ColorSettings colorFromString (std::string_view text)
{
    ValueList values;
    return readColor (text, values);
}

// ---- Harmonizer ----------------------------------------------------------------------------

juce::String harmonyToString (const HarmonySettings& harmony)
{
    std::string out;
    writeHarmony (out, harmony);
    return toJuce (out);
}

void harmonyFromString (HarmonySettings& harmony, const juce::String& text)
{
    const std::string utf8 = text.toStdString();
    harmonyFromString (harmony, std::string_view (utf8));
}

// Text with fewer than 19 values leaves the harmonizer as it is, so the caller's earlier settings
// stay in force.
void harmonyFromString (HarmonySettings& harmony, std::string_view text)
{
    ValueList values;
    readHarmony (harmony, text, values);
}

// ---- Clip arpeggiators ---------------------------------------------------------------------

bool clipArpIdWritable (const juce::String& id)
{
    // '|' separates entries and '=' ends the id, so an id holding either would be cut apart on
    // reading.
    if (id.isEmpty() || id.containsChar ('|') || id.containsChar ('='))
        return false;
    // The reader trims ids, so " lead" would come back as "lead" and no longer match its clip.
    return id == id.trim();
}

juce::String clipArpsToString (const std::vector<ClipArpEntry>& entries)
{
    std::string out;
    bool first = true;
    for (const auto& e : entries)
    {
        // An entry with an id that can't be read back is left out without notice; the others are
        // still written.
        if (! clipArpIdWritable (e.id))
            continue;
        // Depends on entries written, not on the position in the list, so a skipped first entry
        // leaves no stray '|' at the front. Two entries give, for example,
        // "a=1,0,2,1,0.500|b=0,3,1,2,0.800".
        if (! first)
            out += '|';
        first = false;
        out += e.id.toStdString();
        out += '=';
        appendFlag (out, e.arp.on);
        out += ',';
        appendInt (out, e.arp.pattern);
        out += ',';
        appendInt (out, e.arp.rate);
        out += ',';
        appendInt (out, e.arp.octaves);
        out += ',';
        appendFixed (out, e.arp.gate, 3);
    }
    return toJuce (out);
}

// Entries without '=', without an id or with fewer than five values are dropped and the rest still
// read. The order is kept and a repeated id gives repeated entries, so the caller has to settle
// duplicates.
std::vector<ClipArpEntry> parseClipArps (const juce::String& text)
{
    std::vector<ClipArpEntry> entries;
    const std::string utf8 = text.toStdString();
    if (utf8.empty())
        return entries;

    ValueList values;
    forEachItem (std::string_view (utf8), '|', [&] (std::string_view item)
    {
        const auto eq = item.find ('=');
        if (eq == std::string_view::npos)
            return;
        const auto id = trim (item.substr (0, eq));
        if (id.empty())
            return;
        splitInto (item.substr (eq + 1), ',', values);
        if (values.size() < 5)
            return;
        ClipArpEntry entry;
        // Makes an own copy of the id, which is needed because the views end with the local
        // string.
        entry.id = juce::String::fromUTF8 (id.data(), (int) id.size());
        readArp (entry.arp, values);
        // For a clip the sample flag follows the on switch and the other two stay off, whereas
        // rackFromString() clears all three.
        entry.arp.sample = entry.arp.on;
        entry.arp.synth = entry.arp.sampler = false;
        entries.push_back (std::move (entry));
    });
    return entries;
}
