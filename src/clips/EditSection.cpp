/*
 * Carries a clip's Edit values between the clip's fields, a SampleEdit and a comma-separated text.
 * ofClip and storeInClip copy the same fields in opposite directions, and the text writer and
 * reader rely on one fixed order of parts. Range limits are a separate step in clamped, so the
 * copies pass values on as they are. The remaining functions turn pitch, crop and length settings
 * into a ratio and sample positions.
 */
#include "clips/EditSection.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    // A part of the stash text: its number, or the fallback when the part is
    // not a finite number (empty, words, "nan", an overflowing exponent).
    double partValue (const juce::String& part, double fallback)
    {
        const auto t = part.trim();
        if (t.isEmpty())
            return fallback;
        const char* start = t.toRawUTF8();
        char* end = nullptr;
        const double v = std::strtod (start, &end);
        // strtod stops at the first character it cannot use, so "3abc" reads as 3; only a part
        // with no leading number leaves end at start.
        if (end == start || ! std::isfinite (v))
            return fallback;
        return v;
    }

    float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }

    // The fallback is chosen before limiting because NaN passes through jlimit's comparisons.
    // Infinity also becomes the fallback, not the nearer bound: an infinite release gives 0, not
    // 2.
    float held (float v, float fallback, float lo, float hi) { return juce::jlimit (lo, hi, finiteOr (v, fallback)); }

    juce::String fixed6 (double v)
    {
        char text[64];
        // Negative zero equals 0.0, so it is written without a minus sign.
        std::snprintf (text, sizeof (text), "%.6f", v == 0.0 ? 0.0 : v);
        return text;
    }
}

juce::String sampleEditToString (const DrumRack::SampleEdit& e)
{
    // The order here must match the part indices in sampleEditFromString; a new value belongs at
    // the end so that older texts still read correctly.
    const double parts[] = { e.gain, e.attack, e.decay, e.sustain, e.release, (double) e.transpose, e.length, e.low,
                             e.high, e.pan, e.width, e.reverse ? 1.0 : 0.0, e.fine };
    juce::StringArray out;
    for (double v : parts)
        out.add (fixed6 (v));
    return out.joinIntoString (",");
}

DrumRack::SampleEdit sampleEditFromString (const juce::String& text)
{
    DrumRack::SampleEdit e;
    const DrumRack::SampleEdit d;
    juce::StringArray parts;
    // Empty tokens are kept, so "1,,0" gives three parts and a blank value does not shift those
    // after it.
    parts.addTokens (text, ",", {});
    if (parts.size() < 12)
        return e;
    e.gain = (float) partValue (parts[0], d.gain);
    e.attack = (float) partValue (parts[1], d.attack);
    e.decay = (float) partValue (parts[2], d.decay);
    e.sustain = (float) partValue (parts[3], d.sustain);
    e.release = (float) partValue (parts[4], d.release);
    // Ties go to the even neighbour; the range keeps the int conversion defined.
    const double pitch = juce::jlimit (-1.0e6, 1.0e6, partValue (parts[5], d.transpose));
    e.transpose = (int) std::nearbyint (pitch);
    e.length = (float) partValue (parts[6], d.length);
    e.low = (float) partValue (parts[7], d.low);
    e.high = (float) partValue (parts[8], d.high);
    e.pan = (float) partValue (parts[9], d.pan);
    e.width = (float) partValue (parts[10], d.width);
    // Compared with a midpoint because the flag travels as a decimal number, "1.000000" or
    // "0.000000".
    e.reverse = partValue (parts[11], 0.0) > 0.5;
    e.fine = parts.size() >= 13 ? (float) juce::jlimit (-100.0, 100.0, partValue (parts[12], 0.0)) : 0.0f;
    return e;
}

namespace EditSection
{
    DrumRack::SampleEdit clamped (const DrumRack::SampleEdit& e)
    {
        // Starting from a copy carries reverse over, which has no range to hold.
        DrumRack::SampleEdit c = e;
        c.transpose = juce::jlimit (-24, 24, e.transpose);
        c.gain = held (e.gain, 1.0f, 0.0f, 1.0f);
        c.attack = held (e.attack, 0.0f, 0.0f, 2.0f);
        c.decay = held (e.decay, 0.0f, 0.0f, 2.0f);
        c.sustain = held (e.sustain, 1.0f, 0.0f, 1.0f);
        c.release = held (e.release, 0.0f, 0.0f, 2.0f);
        c.fine = held (e.fine, 0.0f, -100.0f, 100.0f);
        c.length = held (e.length, 1.0f, 0.05f, 1.0f);
        c.low = held (e.low, 0.0f, 0.0f, 1.0f);
        c.high = held (e.high, 0.0f, 0.0f, 1.0f);
        c.pan = held (e.pan, 0.0f, -1.0f, 1.0f);
        c.width = held (e.width, 1.0f, 0.0f, 2.0f);
        return c;
    }

    DrumRack::SampleEdit ofClip (const Clip& c)
    {
        DrumRack::SampleEdit e;
        e.gain = c.editVolume;
        e.attack = c.editAttack;
        e.decay = c.editDecay;
        e.sustain = c.editSustain;
        e.release = c.editRelease;
        e.transpose = c.pitch;
        e.fine = c.fine;
        e.length = c.editLength;
        e.low = c.editLow;
        e.high = c.editHigh;
        e.pan = c.editPan;
        e.width = c.editWidth;
        e.reverse = c.editReverse;
        return e;
    }

    DrumRack::SampleEdit shownOfClip (const Clip& c)
    {
        // Edit being off is not enough: with an empty stash the clip's own values are shown. A
        // stash that is too short still counts and shows the defaults.
        if (c.editOff && c.editStash.isNotEmpty())
            return sampleEditFromString (c.editStash);
        return ofClip (c);
    }

    void storeInClip (Clip& c, const DrumRack::SampleEdit& e)
    {
        c.editVolume = e.gain;
        c.editAttack = e.attack;
        c.editDecay = e.decay;
        c.editSustain = e.sustain;
        c.editRelease = e.release;
        c.pitch = e.transpose;
        c.fine = e.fine;
        c.editLength = e.length;
        c.editLow = e.low;
        c.editHigh = e.high;
        c.editPan = e.pan;
        c.editWidth = e.width;
        c.editReverse = e.reverse;
    }

    juce::String pitchText (int semitones)
    {
        // Only the plus sign is added by hand; a negative number brings its own minus.
        return "Pitch " + juce::String (semitones > 0 ? "+" : "") + juce::String (semitones) + " st.";
    }

    double pitchRatio (int pitch, float fine)
    {
        // Fine is in hundredths of a semitone: pitch 12 with fine 0 gives 2, pitch 0 with fine 100
        // gives about 1.0595.
        const double r = std::pow (2.0, ((double) pitch + (double) fine / 100.0) / 12.0);
        return std::isfinite (r) && r > 0.0 ? r : 1.0;
    }

    void cropRegion (const Clip& clip, int& start, int& end)
    {
        const int n = clip.numSamples();
        if (n <= 0)
        {
            start = end = 0;
            return;
        }
        start = clip.cropStart < 0 ? 0 : std::min (clip.cropStart, n - 1);
        end = clip.cropEnd < 0 ? n : clip.cropEnd;
        // Since start is at most n - 1, the lower limit start + 1 never exceeds n. With n = 100, a
        // crop of 150 to 50 resolves to 99 to 100, one sample.
        end = juce::jlimit (start + 1, n, end);
    }

    int playedLength (int regionLength, float editLength)
    {
        const double length = juce::jlimit (0.05, 1.0, std::isfinite (editLength) ? (double) editLength : 1.0);
        const double n = (double) std::max (1, regionLength) * length;
        // The outer max matters for tiny regions: 1 sample at length 0.05 rounds to 0 and is
        // raised to 1, while 1000 samples at 0.5 give 500.
        return std::max (1, (int) std::round (n));
    }
}
