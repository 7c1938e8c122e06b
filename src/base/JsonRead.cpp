#include "base/JsonRead.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    // The value of four hex digits at p, or -1.
    int hexUnit (const char* p, size_t left)
    {
        if (left < 4)
            return -1;
        int value = 0;
        for (int k = 0; k < 4; ++k)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[k]);
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    void appendCharacter (std::string& out, juce::juce_wchar c)
    {
        char bytes[8] = {};
        juce::CharPointer_UTF8 writer (bytes);
        writer.write (c);
        out.append (bytes, juce::CharPointer_UTF8::getBytesRequiredFor (c));
    }

    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    // Copies a string literal starting at its quote; returns the index after it.
    size_t copyString (const char* data, size_t size, size_t i, std::string& out)
    {
        const char quote = data[i];
        out.push_back (data[i++]);
        while (i < size)
        {
            const char c = data[i];
            if (c == quote)
            {
                out.push_back (c);
                return i + 1;
            }
            if (c != '\\' || i + 1 >= size)
            {
                out.push_back (c);
                ++i;
                continue;
            }
            if (data[i + 1] != 'u')
            {
                out.append (data + i, 2);
                i += 2;
                continue;
            }
            const int unit = hexUnit (data + i + 2, size - i - 2);
            if (unit == 0)
            {
                appendCharacter (out, 0xfffd);
                i += 6;
                continue;
            }
            if (unit < 0xd800 || unit > 0xdfff)
            {
                // An ordinary escape (or a malformed one the parser refuses).
                out.append (data + i, 2);
                i += 2;
                continue;
            }
            if (unit <= 0xdbff && i + 12 <= size && data[i + 6] == '\\' && data[i + 7] == 'u')
            {
                const int low = hexUnit (data + i + 8, size - i - 8);
                if (low >= 0xdc00 && low <= 0xdfff)
                {
                    appendCharacter (out, (juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
                    i += 12;
                    continue;
                }
            }
            appendCharacter (out, 0xfffd);
            i += 6;
        }
        return i;
    }

    // A run of 19 digits or more (which may be an integer past the 64-bit
    // range). Such a run holds eight digits at a multiple of eight bytes
    // from the start, and those are tested eight at a time: text full of
    // digits (Base64 chunks) costs no misprediction every few bytes.
    bool hasLongDigitRun (const char* data, size_t size)
    {
        for (size_t i = 0; i + 8 <= size; i += 8)
        {
            std::uint64_t x;
            std::memcpy (&x, data + i, 8);
            // Per byte, without carries between bytes: the top bit tells
            // an ASCII byte from '0' up, and one from past '9'.
            const std::uint64_t low = x & 0x7f7f7f7f7f7f7f7fULL;
            const std::uint64_t fromZero = low + 0x5050505050505050ULL;
            const std::uint64_t pastNine = low + 0x4646464646464646ULL;
            if ((fromZero & ~pastNine & ~x & 0x8080808080808080ULL) != 0x8080808080808080ULL)
                continue;
            size_t first = i, end = i + 8;
            while (first > 0 && isDigit (data[first - 1]))
                --first;
            while (end < size && isDigit (data[end]))
                ++end;
            if (end - first >= 19)
                return true;
            i = end / 8 * 8;
        }
        return false;
    }

    // True when the text holds something prepare changes: an escaped
    // surrogate half or NUL, or a long run of digits. Cheap enough for
    // every message.
    bool needsMending (const char* data, size_t size)
    {
        const char* const end = data + size;
        for (const char* p = data; p < end; p += 2)
        {
            p = static_cast<const char*> (std::memchr (p, '\\', (size_t) (end - p)));
            if (p == nullptr)
                break;
            if (end - p >= 6 && p[1] == 'u')
            {
                const int unit = hexUnit (p + 2, (size_t) (end - p - 2));
                if (unit == 0 || (unit >= 0xd800 && unit <= 0xdfff))
                    return true;
            }
        }
        return hasLongDigitRun (data, size);
    }

    // A text's UTF-8 bytes: it holds no NUL, so their count is strlen's
    // (far quicker than counting characters).
    size_t byteCount (const char* utf8) { return std::strlen (utf8); }

    // The text as the parser is to see it: unchanged when nothing needs mending.
    juce::String mended (const char* data, size_t size, const juce::String* original)
    {
        if (! needsMending (data, size))
            return original != nullptr ? *original : juce::String::fromUTF8 (data, (int) size);
        const auto prepared = JsonRead::prepare (data, size);
        return juce::String::fromUTF8 (prepared.data(), (int) prepared.size());
    }

    // Copies a number starting at its first digit or minus sign; returns the
    // index after it. A whole number past the 64-bit range is written in
    // exponent form, which the parser reads as a double.
    size_t copyNumber (const char* data, size_t size, size_t i, std::string& out)
    {
        const size_t start = i;
        const bool negative = data[i] == '-';
        if (negative)
        {
            ++i;
            while (i < size && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) data[i]))
                ++i;
        }
        const size_t digitsStart = i;
        while (i < size && isDigit (data[i]))
            ++i;
        const size_t digitsEnd = i;
        const bool plainInteger = digitsEnd > digitsStart
                                  && (i >= size || (data[i] != '.' && data[i] != 'e' && data[i] != 'E'));
        if (! plainInteger)
        {
            while (i < size && (isDigit (data[i]) || data[i] == '.' || data[i] == 'e' || data[i] == 'E' || data[i] == '+' || data[i] == '-'))
                ++i;
            out.append (data + start, i - start);
            return i;
        }

        size_t first = digitsStart;
        while (first + 1 < digitsEnd && data[first] == '0')
            ++first;
        const size_t count = digitsEnd - first;
        static constexpr const char* largest = "9223372036854775807";
        const bool tooLarge = count > 19 || (count == 19 && std::memcmp (data + first, largest, 19) > 0);
        if (! tooLarge)
        {
            out.append (data + start, digitsEnd - start);
            return digitsEnd;
        }
        if (negative)
            out.push_back ('-');
        out.push_back (data[first]);
        out.push_back ('.');
        out.append (data + first + 1, count - 1);
        out.push_back ('e');
        out += std::to_string (count - 1);
        return digitsEnd;
    }
}

namespace JsonRead
{
    std::vector<ChangedText> findChangedTexts (const char* data, size_t size)
    {
        std::vector<ChangedText> texts;
        if (std::memchr (data, '\\', size) == nullptr)
            return texts;
        int lastElement = -1; // of a top array, the element whose text was taken

        struct Level
        {
            bool isObject = false;
            bool expectName = false;
            int index = 0;
            juce::String name;
        };
        std::vector<Level> levels;

        const auto pathTo = [&levels]
        {
            juce::StringArray path;
            for (const auto& level : levels)
            {
                if (level.isObject)
                    path.add (level.name);
                else
                    path.add ("[" + juce::String (level.index) + "]");
            }
            return path;
        };

        size_t i = 0;
        while (i < size)
        {
            const char c = data[i];
            if (c == '{' || c == '[')
            {
                levels.push_back ({ c == '{', c == '{', 0, {} });
                ++i;
                continue;
            }
            if ((c == '}' || c == ']') && ! levels.empty())
                levels.pop_back();
            else if (c == ',' && ! levels.empty())
            {
                levels.back().expectName = levels.back().isObject;
                ++levels.back().index;
            }
            else if (c == ':' && ! levels.empty())
                levels.back().expectName = false;
            if (c != '"')
            {
                ++i;
                continue;
            }

            // A text: find its end, and the first escape that would be changed.
            const size_t start = i + 1;
            size_t end = start;
            size_t changedAt = size;
            while (end < size && data[end] != '"')
            {
                if (data[end] != '\\' || end + 1 >= size)
                {
                    ++end;
                    continue;
                }
                if (data[end + 1] != 'u')
                {
                    end += 2;
                    continue;
                }
                const int unit = hexUnit (data + end + 2, size - end - 2);
                if (unit >= 0xd800 && unit <= 0xdbff && end + 12 <= size && data[end + 6] == '\\' && data[end + 7] == 'u')
                {
                    const int low = hexUnit (data + end + 8, size - end - 8);
                    if (low >= 0xdc00 && low <= 0xdfff)
                    {
                        end += 12;
                        continue;
                    }
                }
                if (changedAt == size && (unit == 0 || (unit >= 0xd800 && unit <= 0xdfff)))
                    changedAt = end;
                end += unit >= 0 ? 6 : 2;
            }

            if (end >= size)
                break; // unclosed: not text the parser took
            const bool isName = ! levels.empty() && levels.back().isObject && levels.back().expectName;
            const bool inTopArray = ! levels.empty() && ! levels.front().isObject;
            if (changedAt != size && (! inTopArray || levels.front().index != lastElement))
            {
                ChangedText found;
                found.inName = isName;
                found.escape = juce::String::fromUTF8 (data + changedAt, 6);
                found.path = pathTo();
                if (isName)
                    found.path.set (found.path.size() - 1, juce::String::fromUTF8 (data + start, (int) (end - start)));
                texts.push_back (std::move (found));
                if (! inTopArray)
                    break;
                lastElement = levels.front().index;
            }
            if (isName)
            {
                // Names without escapes (nearly all) are their own text.
                const auto* at = data + start;
                const auto length = (int) (end - start);
                levels.back().name = std::memchr (at, '\\', (size_t) length) == nullptr
                                         ? juce::String::fromUTF8 (at, length)
                                         : parseValue (juce::String::fromUTF8 (data + i, length + 2)).toString();
            }
            i = end + 1;
        }
        return texts;
    }

    std::string prepare (const char* data, size_t size)
    {
        std::string out;
        out.reserve (size + 16);
        size_t i = 0;
        while (i < size)
        {
            const char c = data[i];
            if (c == '"' || c == '\'')
                i = copyString (data, size, i, out);
            else if (isDigit (c) || c == '-')
                i = copyNumber (data, size, i, out);
            else
            {
                out.push_back (c);
                ++i;
            }
        }
        return out;
    }

    juce::Result parse (const juce::String& text, juce::var& result)
    {
        const char* utf8 = text.toRawUTF8();
        return juce::JSON::parse (mended (utf8, byteCount (utf8), &text), result);
    }

    juce::var parse (const juce::String& text)
    {
        juce::var result;
        if (parse (text, result).failed())
            return {};
        return result;
    }

    juce::var parseUtf8 (const char* utf8, size_t size)
    {
        juce::var result;
        if (juce::JSON::parse (mended (utf8, size, nullptr), result).failed())
            return {};
        return result;
    }

    juce::var parseValue (const juce::String& text)
    {
        const char* utf8 = text.toRawUTF8();
        return juce::JSON::fromString (mended (utf8, byteCount (utf8), &text));
    }
}
