/*
 * Makes new chain blocks, and turns the master settings into one line of text and back. The text
 * is split by '|' into fields, by ':' into parts and by ';' into block parameters; writer and
 * reader must agree on that order. Numbers pass through MasterText, which uses to_chars and
 * from_chars, so the program's locale does not change them. The reader clamps or drops what does
 * not fit instead of reporting an error.
 */
#include "mixer/MasterSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

int masterRound (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    const float r = std::round (value);
    // The largest float below 2^31 is 2147483520; the next one up no longer fits an int, and
    // casting it would be undefined. That value itself already gives the int maximum, 2147483647.
    if (r >= 2147483520.0f)
        return std::numeric_limits<int>::max();
    if (r <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return (int) r;
}

MasterBlock makeMasterBlock (int kind, int subType)
{
    // An unknown kind moves to the nearest known one: -1 gives EQ, 9 gives FX. params starts as
    // all zeros, so slots not set below stay 0.
    MasterBlock b;
    b.kind = std::clamp (kind, 0, 5);
    b.on = true;
    auto& p = b.params;

    switch (b.kind)
    {
        case masterEq:
            p = { 0.0f, 100.0f, 0.0f, 1000.0f, 0.8f, 0.0f, 8000.0f, 0, 0, 0, 0, 0 };
            break;

        case masterDynamics:
        {
            const int s = std::clamp (subType, 0, 3);
            p[0] = (float) s;
            if (s == 0)      { p[1] = -18.0f; p[2] = 2.0f; p[3] = 20.0f; p[4] = 150.0f; p[5] = 0.0f; }
            else if (s == 2) { p[1] = -30.0f; p[2] = 6000.0f; p[3] = 6.0f; }
            else if (s == 3) { p[1] = -50.0f; p[3] = 2.0f; p[4] = 120.0f; }
            break;
        }

        case masterColor:
        {
            const int s = std::clamp (subType, 0, 3);
            p[0] = (float) s;
            if (s == 0)      { p[1] = 0.4f; p[2] = 0.5f; p[3] = 0.5f; p[4] = 0.5f; p[5] = 0.0f; p[6] = 2.0f; p[7] = 1.0f; }
            else if (s == 1) { p[1] = 0.3f; p[2] = 0.5f; p[3] = 0.2f; }
            else if (s == 2) { p[1] = 0.3f; p[2] = 3500.0f; }
            else             { p[1] = 0.47f; p[2] = 0.35f; p[3] = 0.7f; p[4] = 1.0f; p[5] = 0.0f; p[6] = 0.0f; }
            break;
        }

        case masterWidth:
            p[0] = 1.0f;
            break;

        case masterLimiter:
            p[0] = 0.0f;
            p[1] = -1.0f;
            break;

        case masterFx:
        default:
        {
            const int s = std::clamp (subType, 0, 2);
            // Besides p[0], three slots depend on the sub-type: p[1], p[2] and p[10] are 1, 0.15
            // and 0 for sub-type 0; 0, 0.2 and 1 for sub-type 1; 0, 0.2 and 0 for sub-type 2.
            p = { (float) s, s == 0 ? 1.0f : 0.0f, s == 0 ? 0.15f : 0.2f,
                  0.55f, 0.35f, 0.12f, 0.45f, 0.2f, 1.0f, 0.35f, s == 1 ? 1.0f : 0.0f, 0.62f };
            break;
        }
    }
    return b;
}

namespace MasterText
{
    void appendNumber (std::string& out, float value)
    {
        char buffer[48];
        // 1234567 is written as "1.23457e+06". A NaN comes out as text that readNumber turns into
        // 0.
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
        if (result.ec == std::errc())
            out.append (buffer, result.ptr);
        else
            out += '0';
    }

    float readNumber (std::string_view text) noexcept
    {
        // from_chars takes no leading plus, so it is removed here; "+-5" would then pass as -5 and
        // is turned away.
        if (! text.empty() && text.front() == '+')
        {
            text.remove_prefix (1);
            if (! text.empty() && text.front() == '-')
                return 0.0f;
        }
        // Only a sign, digits, a point and an exponent make a number here:
        // words such as "nan" or "inf" are no numbers.
        if (text.empty() || ! (text.front() == '-' || text.front() == '.' || (text.front() >= '0' && text.front() <= '9')))
            return 0.0f;
        double value = 0.0;
        const auto result = std::from_chars (text.data(), text.data() + text.size(), value);
        // "-inf" gets past the first-character test because of its minus, so the parsed value is
        // checked too.
        if (result.ec != std::errc() || ! std::isfinite (value))
            return 0.0f;
        // 1e39 fits a double but not a float, so the narrowed value is checked again.
        const auto f = (float) value;
        return std::isfinite (f) ? f : 0.0f;
    }

    int readInteger (std::string_view text) noexcept
    {
        if (! text.empty() && text.front() == '+')
        {
            text.remove_prefix (1);
            if (! text.empty() && text.front() == '-')
                return 0;
        }
        long long value = 0;
        const auto result = std::from_chars (text.data(), text.data() + text.size(), value);
        // Too many digits even for long long: the sign picks the end of the int range. 5000000000
        // still parses and is clamped below; "3.9" stops at the point and gives 3.
        if (result.ec == std::errc::result_out_of_range)
            return text.front() == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
        if (result.ec != std::errc())
            return 0;
        return (int) std::clamp<long long> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }
}

std::string masterSettingsToText (const MasterSettings& s)
{
    // Default settings give "chain2|0|-14|img:0:1:0:0.5:8:0"; each block then adds a field of
    // kind, on flag and twelve parameters.
    std::string out;
    out.reserve (64 + 100 * (size_t) s.usedBlocks());
    out += "chain2|";
    out += s.chainOn ? '1' : '0';
    out += '|';
    MasterText::appendNumber (out, s.lufsTarget);
    out += "|img:";
    out += s.imager.on ? '1' : '0';
    out += ':';
    MasterText::appendNumber (out, s.imager.width);
    out += ':';
    out += s.imager.stereoize ? '1' : '0';
    out += ':';
    MasterText::appendNumber (out, s.imager.stereoizeAmount);
    out += ':';
    MasterText::appendNumber (out, s.imager.stereoizeDelayMs);
    out += ':';
    out += std::to_string (s.imager.stereoizeMode);

    for (int i = 0; i < s.usedBlocks(); ++i)
    {
        const auto& b = s.blocks[(size_t) i];
        out += '|';
        out += std::to_string (b.kind);
        out += ':';
        out += b.on ? '1' : '0';
        out += ':';
        for (size_t p = 0; p < b.params.size(); ++p)
        {
            if (p > 0)
                out += ';';
            MasterText::appendNumber (out, b.params[p]);
        }
    }
    return out;
}

juce::String masterSettingsToString (const MasterSettings& settings)
{
    return juce::String (masterSettingsToText (settings));
}

namespace
{
    // Calls fn for every piece of text between separators (empty pieces too).
    template <typename Fn>
    void forEachPiece (std::string_view text, char separator, Fn&& fn)
    {
        // fn returns true to go on and false to stop. "a||b" gives "a", "" and "b", and an empty
        // text still gives one empty piece.
        size_t begin = 0;
        for (;;)
        {
            const size_t end = text.find (separator, begin);
            if (end == std::string_view::npos)
            {
                fn (text.substr (begin));
                return;
            }
            if (! fn (text.substr (begin, end - begin)))
                return;
            begin = end + 1;
        }
    }

    float clampRead (float v, float lo, float hi) noexcept { return std::clamp (v, lo, hi); }
}

MasterSettings masterSettingsFromString (std::string_view text)
{
    MasterSettings result;

    // The first three fields decide whether the text is read at all.
    std::string_view head[3];
    int headCount = 0;
    forEachPiece (text, '|', [&] (std::string_view piece)
    {
        head[headCount++] = piece;
        return headCount < 3;
    });
    if (headCount < 3 || head[0] != "chain2")
        return result;

    result.chainOn = head[1] == "1";
    // An unreadable number is 0 before the clamp, so a blank target gives -6.
    result.lufsTarget = clampRead (MasterText::readNumber (head[2]), -30.0f, -6.0f);

    int index = 0;
    forEachPiece (text, '|', [&] (std::string_view field)
    {
        if (index++ < 3)
            return true;

        std::string_view parts[8];
        int partCount = 0;
        forEachPiece (field, ':', [&] (std::string_view part)
        {
            // Counting goes one past the array so that a field with too many parts cannot match
            // the 7 or 3 tested below; it is then ignored.
            if (partCount < 8)
                parts[partCount] = part;
            ++partCount;
            return partCount <= 8;
        });

        if (partCount == 7 && parts[0] == "img")
        {
            auto& im = result.imager;
            im.on = parts[1] == "1";
            im.width = clampRead (MasterText::readNumber (parts[2]), 0.0f, 2.0f);
            im.stereoize = parts[3] == "1";
            im.stereoizeAmount = clampRead (MasterText::readNumber (parts[4]), 0.0f, 1.0f);
            im.stereoizeDelayMs = clampRead (MasterText::readNumber (parts[5]), 1.0f, 20.0f);
            im.stereoizeMode = MasterText::readInteger (parts[6]) > 0 ? 1 : 0;
        }
        else if (partCount == 3 && result.blockCount < MasterSettings::maxBlocks)
        {
            // Blocks after the eighth are ignored. Parameters missing from the text stay 0 and
            // those after the twelfth are not read; values are finite but not held to a range
            // here.
            MasterBlock block;
            block.kind = std::clamp (MasterText::readInteger (parts[0]), 0, 5);
            block.on = parts[1] == "1";
            size_t p = 0;
            forEachPiece (parts[2], ';', [&] (std::string_view value)
            {
                block.params[p++] = MasterText::readNumber (value);
                return p < block.params.size();
            });
            result.blocks[(size_t) result.blockCount++] = block;
        }
        return true;
    });

    return result;
}

MasterSettings masterSettingsFromString (const juce::String& text)
{
    // The named string keeps the bytes alive while the view is read; the result holds no views
    // into it.
    const auto utf8 = text.toStdString();
    return masterSettingsFromString (std::string_view (utf8));
}
