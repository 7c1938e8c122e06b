/*
 * Turns the Auto-Tune and XY filter settings into comma-separated text and back. A field is known
 * only by its position, so each writer and its reader must keep the same order, and new fields
 * belong at the end. Text with too few fields leaves the record untouched; otherwise the values
 * read are brought into range, so damaged text still gives usable settings.
 */
#include "midi/PitchToolTexts.h"
#include "base/TextNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

double pitchToolNumber (const juce::String& field)
{
    const auto text = field.trim().toStdString();
    if (text.empty())
        return 0.0;
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);
    // An unmoved end pointer means no digits were read. Trailing characters are accepted: "0.5abc"
    // gives 0.5.
    if (end == text.c_str() || std::isnan (v))
        return 0.0;
    return v;
}

namespace
{
    float pitchToolUnit (const juce::String& field, float lo, float hi)
    {
        // Clamped as a double before narrowing, so 1e300 or infinity becomes hi instead of
        // overflowing the float.
        return (float) std::clamp (pitchToolNumber (field), (double) lo, (double) hi);
    }

    juce::String pitchToolFixed (float v, int decimals)
    {
        // NaN and infinities are written as 0, which keeps the stored text numeric.
        return juce::String (std::isfinite (v) ? v : 0.0f, decimals);
    }
}

juce::String autoTuneToString (const AutoTuneSettings& s)
{
    juce::StringArray f;
    f.add (s.on ? "1" : "0");
    f.add (juce::String (s.key));
    f.add (juce::String (s.scale));
    f.add (juce::String (s.customMask));
    f.add (s.useMidiScale ? "1" : "0");
    f.add (pitchToolFixed (s.speed, 4));
    f.add (pitchToolFixed (s.amount, 4));
    f.add (pitchToolFixed (s.humanize, 4));
    f.add (juce::String (s.pitch));
    f.add (pitchToolFixed (s.input, 2));
    return f.joinIntoString (",");
}

void autoTuneFromString (AutoTuneSettings& s, const juce::String& text)
{
    juce::StringArray p;
    p.addTokens (text, ",", {});
    if (p.size() < 10)
        return;
    s.on = TextNumbers::leadingInt (p[0]) != 0;
    s.key = std::clamp (TextNumbers::leadingInt (p[1]), 0, 11);
    s.scale = std::clamp (TextNumbers::leadingInt (p[2]), 0, 13);
    // Keeps the low twelve bits rather than clamping: 4097 becomes 1 and -1 becomes 4095.
    s.customMask = (int) (TextNumbers::leadingInt64 (p[3]) & 0xFFF);
    s.useMidiScale = TextNumbers::leadingInt (p[4]) != 0;
    s.speed = pitchToolUnit (p[5], 0.0f, 1.0f);
    s.amount = pitchToolUnit (p[6], 0.0f, 1.0f);
    s.humanize = pitchToolUnit (p[7], 0.0f, 1.0f);
    s.pitch = std::clamp (TextNumbers::leadingInt (p[8]), -12, 12);
    s.input = pitchToolUnit (p[9], -12.0f, 24.0f);
}

juce::String xyFilterToString (const XyFilterSettings& s)
{
    juce::StringArray f;
    f.add (s.on ? "1" : "0");
    f.add (juce::String (s.type));
    f.add (juce::String (s.poles));
    f.add (pitchToolFixed (s.cutoff, 4));
    f.add (pitchToolFixed (s.resonance, 4));
    f.add (pitchToolFixed (s.drive, 4));
    f.add (pitchToolFixed (s.mix, 4));
    f.add (juce::String (s.target));
    f.add (juce::String (s.model));
    f.add (pitchToolFixed (s.lfoRate, 4));
    f.add (pitchToolFixed (s.lfoDepth, 4));
    f.add (juce::String (s.lfoShape));
    f.add (s.lfoSync ? "1" : "0");
    f.add (s.lfoOn ? "1" : "0");
    return f.joinIntoString (",");
}

void xyFilterFromString (XyFilterSettings& s, const juce::String& text)
{
    juce::StringArray p;
    p.addTokens (text, ",", {});
    const int n = p.size();
    // Eight fields are enough. With 8 to 11 the model and the LFO's rate, depth and shape keep the
    // values already in the record.
    if (n < 8)
        return;
    s.on = TextNumbers::leadingInt (p[0]) != 0;
    s.type = std::clamp (TextNumbers::leadingInt (p[1]), 0, 3);
    s.poles = std::clamp (TextNumbers::leadingInt (p[2]), 1, 4);
    s.cutoff = pitchToolUnit (p[3], 0.0f, 1.0f);
    s.resonance = pitchToolUnit (p[4], 0.0f, 1.0f);
    s.drive = pitchToolUnit (p[5], 0.0f, 1.0f);
    s.mix = pitchToolUnit (p[6], 0.0f, 1.0f);
    s.target = std::clamp (TextNumbers::leadingInt (p[7]), 0, 8);
    if (n >= 12)
    {
        s.model = std::clamp (TextNumbers::leadingInt (p[8]), 0, 4);
        s.lfoRate = pitchToolUnit (p[9], 0.0f, 1.0f);
        s.lfoDepth = pitchToolUnit (p[10], 0.0f, 1.0f);
        s.lfoShape = std::clamp (TextNumbers::leadingInt (p[11]), 0, 3);
    }
    s.lfoSync = n >= 13 && TextNumbers::leadingInt (p[12]) != 0;
    // Without a fourteenth field the depth decides: 0.25 turns the LFO on, 0 leaves it off. With
    // fewer than twelve fields that depth is the one the record came with.
    s.lfoOn = n >= 14 ? TextNumbers::leadingInt (p[13]) != 0 : s.lfoDepth > 0.0001f;
    if (s.target == 4)
        s.target = 6;
}
