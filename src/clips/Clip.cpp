/*
 * Works out the values of a clip that follow from its other fields, and the hash of a text. The
 * crop is fitted to the audio first, because the seconds are counted from it, and the kind in turn
 * depends on the seconds.
 */
#include "clips/Clip.h"

#include <algorithm>

namespace ClipRules
{

juce::uint64 stringHash (const juce::String& text)
{
    juce::uint64 hash = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (juce::uint64) (juce::uint32) p.getAndAdvance();
    return hash;
}

juce::String stringHashText (const juce::String& text)
{
    auto hash = stringHash (text);
    // Zero would leave the digit loop without a single digit.
    if (hash == 0)
        return "0";
    char digits[17];
    int n = 0;
    while (hash != 0)
    {
        digits[n++] = "0123456789abcdef"[hash & 15];
        hash >>= 4;
    }
    // The digits come out lowest first: "ab" hashes to 97 * 101 + 98 = 9895 and ends up as "26a7".
    std::reverse (digits, digits + n);
    return juce::String (digits, (size_t) n);
}

juce::String automaticKind (bool loop, double seconds)
{
    if (loop)
        return "loop";
    if (seconds < 5.0)
        return "short";
    if (seconds < 30.0)
        return "medium";
    return "long";
}

void deriveKind (Clip& clip)
{
    if (clip.kindEdited || clip.kind == "LINK")
        return;
    clip.kind = automaticKind (clip.loop, clip.seconds);
}

void updateSeconds (Clip& clip)
{
    // Written as a negation so that a NaN rate is caught too.
    if (! (clip.sampleRate > 0))
    {
        clip.seconds = 0;
        return;
    }
    const int end = clip.cropEnd < 0 ? clip.numSamples() : clip.cropEnd;
    clip.seconds = (double) (end - clip.cropStart) / clip.sampleRate;
}

void normaliseCrop (Clip& clip)
{
    const int n = clip.numSamples();
    if (clip.cropStart < 0)
        clip.cropStart = 0;
    if (clip.cropEnd < 0 || clip.cropEnd > n)
        clip.cropEnd = n;
    // An empty or reversed region falls back to the whole clip.
    if (clip.cropStart >= clip.cropEnd)
    {
        clip.cropStart = 0;
        clip.cropEnd = n;
    }
    updateSeconds (clip);
}

}
