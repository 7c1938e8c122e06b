/*
 * Reads values out of loosely typed page messages and turns them into checked C++ values. The
 * number readers all go through numberOf, which accepts integers and finite doubles, and then
 * apply their own range before converting. Audio that arrives as text passes through decodeBase64,
 * and deinterleaveFloats spreads raw float bytes over the channels of a buffer.
 */
#include "browser/PageCaptureMessages.h"
#include "audio/CaptureLength.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace PageMessages
{

juce::String textField (const juce::var& message, const juce::Identifier& key)
{
    const auto* o = message.getDynamicObject();
    if (o == nullptr)
        return {};
    const auto& v = o->getProperty (key);
    // A number or boolean is not converted to text; it reads as empty.
    return v.isString() ? v.toString() : juce::String();
}

namespace
{
    bool numberOf (const juce::var& v, double& out)
    {
        // Both integer kinds go through int64, so large values are not cut to 32 bits. Booleans
        // and numeric texts are refused.
        if (v.isInt() || v.isInt64())
        {
            out = (double) (juce::int64) v;
            return true;
        }
        if (v.isDouble())
        {
            out = (double) v;
            return std::isfinite (out);
        }
        return false;
    }

    double numberField (const juce::var& message, const juce::Identifier& key)
    {
        double d = 0;
        return message.getDynamicObject() != nullptr && numberOf (message.getProperty (key, {}), d) ? d : 0.0;
    }
}

bool wholeNumber (const juce::var& value, int& out)
{
    double d = 0;
    // The range is tested on the double, because converting an out-of-range double to int is
    // undefined. 2.0 passes, 2.5 does not.
    if (! numberOf (value, d) || d != std::floor (d) || d < (double) std::numeric_limits<int>::min()
        || d > (double) std::numeric_limits<int>::max())
        return false;
    out = (int) d;
    return true;
}

int clampedInt (const juce::var& value)
{
    double d = 0;
    if (! numberOf (value, d))
        return 0;
    // Rounds towards zero, so -2.7 gives -2, and clamps before the conversion for the same reason.
    return (int) std::clamp (std::trunc (d), (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

juce::int64 int64Field (const juce::var& message, const juce::Identifier& key)
{
    const double d = numberField (message, key);
    // The limit lies just below 2^63, about 9.22e18, so the conversion cannot overflow.
    return (juce::int64) std::clamp (std::trunc (d), -9.0e18, 9.0e18);
}

double rateField (const juce::var& message, const juce::Identifier& key)
{
    const double d = numberField (message, key);
    return d > 0 && d <= 768000.0 ? d : 0.0;
}

int channelField (const juce::var& message, const juce::Identifier& key)
{
    const double d = numberField (message, key);
    return d >= 0 && d <= 1024 ? (int) d : 0;
}

bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out)
{
    static const auto table = []
    {
        std::array<signed char, 256> t;
        t.fill (-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[(unsigned char) alphabet[i]] = (signed char) i;
        return t;
    }();

    const char* s = text.toRawUTF8();
    size_t n = std::strlen (s);
    // An empty text passes and gives an empty block.
    if (n % 4 != 0)
        return false;
    size_t padding = 0;
    while (padding < 2 && n > padding && s[n - 1 - padding] == '=')
        ++padding;
    // Three bytes per group of four, less the padding: "TWE=" gives 3 - 1 = 2.
    const size_t size = n / 4 * 3 - padding;
    out.setSize (size, false);
    auto* to = static_cast<juce::uint8*> (out.getData());
    size_t w = 0;
    for (size_t i = 0; i < n; i += 4)
    {
        int v[4];
        for (int k = 0; k < 4; ++k)
        {
            const auto c = (unsigned char) s[i + (size_t) k];
            // "=" is accepted only in the counted padding places of the last group; elsewhere the
            // table refuses it. By then out is already resized and may be partly filled.
            if (c == '=' && i + 4 == n && (size_t) k >= 4 - padding)
                v[k] = 0;
            else if ((v[k] = table[c]) < 0)
                return false;
        }
        const juce::uint32 triple = ((juce::uint32) v[0] << 18) | ((juce::uint32) v[1] << 12) | ((juce::uint32) v[2] << 6) | (juce::uint32) v[3];
        const juce::uint8 b[3] = { (juce::uint8) (triple >> 16), (juce::uint8) (triple >> 8), (juce::uint8) triple };
        // The size limit drops the bytes that stand for padding.
        for (int k = 0; k < 3 && w < size; ++k)
            to[w++] = b[k];
    }
    return true;
}

void deinterleaveFloats (const char* bytes, int stride, int kept, int frames, juce::AudioBuffer<float>& out)
{
    for (int ch = 0; ch < kept; ++ch)
    {
        float* to = out.getWritePointer (ch);
        // stride counts floats, not bytes: with 6 channels, channel 1 of frame 1 is at 4 + 6 * 4 =
        // 28. bytes must hold frames * stride floats, and out at least kept channels of that many
        // frames.
        const char* from = bytes + (size_t) ch * 4;
        for (int f = 0; f < frames; ++f)
        {
            float v;
            // Copied bytewise because the source need not be aligned for floats.
            std::memcpy (&v, from + (size_t) f * (size_t) stride * 4, 4);
            to[f] = std::isfinite (v) ? v : 0.0f;
        }
    }
}

juce::String secondsText (double seconds)
{
    return formatSeconds (seconds);
}

bool isFetchableLink (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}

}
