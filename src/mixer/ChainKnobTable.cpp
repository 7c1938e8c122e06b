/*
 * Holds the knob layouts of the chain's block editor as constant tables and turns knob values into
 * display text. chainKnobRows reads a block's kind and, where the kind has types, its type
 * parameters, and returns a view of one table. A row ties a caption to a parameter index, range,
 * step, reset value and display format; the caller later passes that format to chainKnobText and
 * the row to chainKnobTooltip. The tables never change, so a returned view stays valid while the
 * program runs.
 */
#include "mixer/ChainKnobTable.h"
#include "effects/dsp/FxProcessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace
{
    using D = ChainKnobDisplay;

    // Shared by the reverb, delay and chorus tables, where Dry/Wet resets to 0.15. Amp and Crush
    // reset theirs to 1 and carry their own text.
    const char* const wetTip = "How much of the effect you hear against the mix. A little goes a long way on a whole song.";

    // The order of rows is the order of knobs on screen; the second column says which parameter a
    // knob edits. The panel fills only as many knobs as it owns, so rows past that number would
    // not show.
    const ChainKnobRow eqRows[] = {
        { "Low", 0, -12.0f, 12.0f, 0.1f, 0.0f, D::decibels, "The lows, a shelf under the frequency next to it." },
        { "Low at", 1, 30.0f, 400.0f, 1.0f, 100.0f, D::hertz, "Where the low shelf turns." },
        { "Mid", 2, -12.0f, 12.0f, 0.1f, 0.0f, D::decibels, "A bell around the frequency next to it." },
        { "Mid at", 3, 150.0f, 8000.0f, 1.0f, 1000.0f, D::hertz, "The middle of the bell." },
        { "Width", 4, 0.3f, 4.0f, 0.01f, 0.8f, D::twoDecimals, "How narrow the bell is: higher is narrower." },
        { "High", 5, -12.0f, 12.0f, 0.1f, 0.0f, D::decibels, "The highs, a shelf over the frequency next to it." },
        { "High at", 6, 2000.0f, 18000.0f, 10.0f, 8000.0f, D::hertz, "Where the high shelf turns." },
    };

    // Parameter 0 holds the dynamics type, so the knob parameters start at 1.
    const ChainKnobRow compressorRows[] = {
        { "Thresh", 1, -48.0f, 0.0f, 0.1f, -18.0f, D::decibels, "Where it starts to squeeze." },
        { "Ratio", 2, 1.0f, 10.0f, 0.1f, 2.0f, D::ratio, "How hard: 2:1 glues a mix, 4:1 and up holds it down." },
        { "Attack", 3, 0.5f, 80.0f, 0.5f, 20.0f, D::milliseconds, "How fast it grabs. Slower lets the hits through." },
        { "Release", 4, 20.0f, 500.0f, 1.0f, 150.0f, D::milliseconds, "How fast it lets go." },
        { "Makeup", 5, 0.0f, 12.0f, 0.1f, 0.0f, D::decibels, "Back up by this much after." },
    };

    // Uses parameters 6 to 11, clear of the compressor's 1 to 5. 11 is the highest index the
    // panel's knobChanged writes.
    const ChainKnobRow multibandRows[] = {
        { "Low", 6, 0.0f, 1.0f, 0.01f, 0.0f, D::percent, "How hard the lows (under 180 Hz) are squeezed." },
        { "Mid", 7, 0.0f, 1.0f, 0.01f, 0.0f, D::percent, "How hard the mids (to 2.5 kHz) are squeezed." },
        { "High", 8, 0.0f, 1.0f, 0.01f, 0.0f, D::percent, "How hard the highs are squeezed." },
        { "Low lvl", 9, -6.0f, 6.0f, 0.1f, 0.0f, D::decibels, "The lows louder or quieter." },
        { "Mid lvl", 10, -6.0f, 6.0f, 0.1f, 0.0f, D::decibels, "The mids louder or quieter." },
        { "High lvl", 11, -6.0f, 6.0f, 0.1f, 0.0f, D::decibels, "The highs louder or quieter." },
    };

    // Freq comes first on screen although it is parameter 2. That slot is a ratio of 1 to 10 in
    // the compressor, so values cannot be carried from one type to another.
    const ChainKnobRow deEsserRows[] = {
        { "Freq", 2, 2000.0f, 16000.0f, 10.0f, 6000.0f, D::hertz, "Where the S sounds start: they are listened for above it." },
        { "Thresh", 1, -60.0f, 0.0f, 0.1f, -30.0f, D::decibels, "How loud an S has to be before it is turned down." },
        { "Range", 3, 0.0f, 24.0f, 0.1f, 6.0f, D::decibels, "The most an S is turned down." },
    };

    // Threshold, attack and release sit in the same slots as the compressor's; slot 2 has no knob
    // here.
    const ChainKnobRow gateRows[] = {
        { "Thresh", 1, -80.0f, 0.0f, 0.1f, -50.0f, D::decibels, "Under this the gate closes: hiss and room noise between the sounds go quiet." },
        { "Attack", 3, 0.1f, 100.0f, 0.1f, 2.0f, D::milliseconds, "How fast it opens." },
        { "Release", 4, 5.0f, 2000.0f, 1.0f, 120.0f, D::milliseconds, "How fast it closes." },
    };

    // Parameter 6 is left out because the panel's cabinet box edits it.
    const ChainKnobRow ampRows[] = {
        { "Gain", 1, 0.0f, 1.0f, 0.01f, 0.4f, D::percent, "How hard the preamp is pushed." },
        { "Bass", 2, 0.0f, 1.0f, 0.01f, 0.5f, D::percent, "The lows, around 120 Hz; 50 % is flat." },
        { "Mid", 3, 0.0f, 1.0f, 0.01f, 0.5f, D::percent, "The middle, around 700 Hz; 50 % is flat." },
        { "Treble", 4, 0.0f, 1.0f, 0.01f, 0.5f, D::percent, "The top, over 3 kHz; 50 % is flat." },
        { "Level", 5, -18.0f, 6.0f, 0.1f, 0.0f, D::decibels, "How loud it comes out." },
        { "Dry/Wet", 7, 0.0f, 1.0f, 0.01f, 1.0f, D::percent, "How much of the amp you hear against the mix going in." },
    };

    const ChainKnobRow tapeRows[] = {
        { "Drive", 1, 0.0f, 1.0f, 0.01f, 0.3f, D::percent, "How hard the tape is hit." },
        { "Warmth", 2, 0.0f, 1.0f, 0.01f, 0.5f, D::percent, "The low bump tape heads give, around 80 Hz." },
        { "Age", 3, 0.0f, 1.0f, 0.01f, 0.2f, D::percent, "Older tape: a darker top and a slow waver." },
    };

    // Parameter 2 holds plain hertz here, while Amp and Tape keep a 0 to 1 share in that slot.
    const ChainKnobRow exciterRows[] = {
        { "Amount", 1, 0.0f, 1.0f, 0.01f, 0.3f, D::percent, "How much air is added." },
        { "From", 2, 1000.0f, 10000.0f, 10.0f, 3500.0f, D::hertz, "The frequency the highs start at." },
    };

    // The steps match the text: 1/15 gives 16 bit depths and 1/6 gives seven rates. The resets
    // read "8 bit" (0.47 * 15 = 7.05, so 7 + 1) and "1/4" (0.35 * 6 = 2.1, so 2). Parameters 5 and
    // 6 belong to the mode and filter boxes.
    const ChainKnobRow crushRows[] = {
        { "Bits", 1, 0.0f, 1.0f, 1.0f / 15.0f, 0.47f, D::bits, "Fewer bits: grainier and buzzier." },
        { "Rate", 2, 0.0f, 1.0f, 1.0f / 6.0f, 0.35f, D::holdRate, "Each step held longer: a lower sample rate, with its metallic edge." },
        { "Tone", 3, 0.0f, 1.0f, 0.01f, 0.7f, D::tone, "Where the filter sits, when the filter is on." },
        { "Dry/Wet", 4, 0.0f, 1.0f, 0.01f, 1.0f, D::percent, "How much of the crush you hear against the mix." },
    };

    // The value is a factor, so 2.0 reads "200 %". Parameter 1 is the mono bass switch, which has
    // a button instead of a knob.
    const ChainKnobRow widthRows[] = {
        { "Width", 0, 0.0f, 2.0f, 0.01f, 1.0f, D::percent, "0 is mono, 100 % as it is, 200 % twice as wide." },
    };

    const ChainKnobRow limiterRows[] = {
        { "Gain", 0, 0.0f, 18.0f, 0.1f, 0.0f, D::decibels, "How hard the mix is pushed in. LUFS's Match sets it." },
        { "Ceiling", 1, -3.0f, -0.1f, 0.1f, -1.0f, D::decibels, "The most the peaks may reach. -1 dB suits streaming." },
    };

    // Values are stored as 0 to 1 and only the text turns them into units: the resets read "1.6 s"
    // for Decay, "4 ms" for Pre-delay and "42 Hz" for Low cut. Parameter 1 is the room type, set
    // by a box.
    const ChainKnobRow reverbRows[] = {
        { "Dry/Wet", 2, 0.0f, 1.0f, 0.01f, 0.15f, D::percent, wetTip },
        { "Size", 3, 0.0f, 1.0f, 0.01f, 0.55f, D::percent, "How big the room is." },
        { "Decay", 6, 0.0f, 1.0f, 0.01f, 0.45f, D::decay, "How long the tail rings." },
        { "Pre-delay", 5, 0.0f, 1.0f, 0.01f, 0.12f, D::preDelay, "A gap before the reverb starts, so the dry hit stays clear." },
        { "Tone", 4, 0.0f, 1.0f, 0.01f, 0.35f, D::percent, "Darker or brighter tail." },
        { "Low cut", 7, 0.0f, 1.0f, 0.01f, 0.2f, D::lowCut, "Keeps the lows out of the tail, so the bass stays tight." },
        { "Width", 8, 0.0f, 1.0f, 0.01f, 1.0f, D::percent, "How wide the tail spreads." },
    };

    // Time is parameter 3 here and 11 in the free table, so switching Note off and on again keeps
    // both settings. Steps of 1/11 give twelve notes.
    const ChainKnobRow delayNoteRows[] = {
        { "Dry/Wet", 2, 0.0f, 1.0f, 0.01f, 0.15f, D::percent, wetTip },
        { "Time", 3, 0.0f, 1.0f, 1.0f / 11.0f, 0.55f, D::note, "The delay time as a note at the tempo. A dot is longer, T a triplet." },
        { "Repeat", 4, 0.0f, 1.0f, 0.01f, 0.35f, D::percent, "How much of the delay repeats." },
    };

    const ChainKnobRow delayFreeRows[] = {
        { "Dry/Wet", 2, 0.0f, 1.0f, 0.01f, 0.15f, D::percent, wetTip },
        { "Time", 11, 0.0f, 1.0f, 0.005f, 0.62f, D::delayTime, "The delay time, 1 ms to 2 s. Note follows the tempo instead." },
        { "Repeat", 4, 0.0f, 1.0f, 0.01f, 0.35f, D::percent, "How much of the delay repeats." },
    };

// The rate row is passed in parentheses because braces do not protect commas from the
// preprocessor; without them the row would split into several macro arguments.
#define ORVEX_CHORUS_ROWS(rateRow) \
    { { "Dry/Wet", 2, 0.0f, 1.0f, 0.01f, 0.15f, D::percent, wetTip }, \
      rateRow, \
      { "Depth", 4, 0.0f, 1.0f, 0.01f, 0.35f, D::percent, "How far the sweep moves." } }

    // Unlike the delay, both modes keep Rate in parameter 3, so 0.55 is note index 6 here and 2.35
    // Hz in the free chorus table.
    const ChainKnobRow chorusNoteRows[] = ORVEX_CHORUS_ROWS ((ChainKnobRow { "Rate", 3, 0.0f, 1.0f, 1.0f / 11.0f, 0.55f, D::note, "How long one sweep takes, as a note at the tempo." }));
    const ChainKnobRow chorusFreeRows[] = ORVEX_CHORUS_ROWS ((ChainKnobRow { "Rate", 3, 0.0f, 1.0f, 0.01f, 0.55f, D::chorusRate, "How fast the sweep moves. Note follows the tempo instead." }));
    const ChainKnobRow flangerFreeRows[] = ORVEX_CHORUS_ROWS ((ChainKnobRow { "Rate", 3, 0.0f, 1.0f, 0.01f, 0.55f, D::flangerRate, "How fast the sweep moves. Note follows the tempo instead." }));
    const ChainKnobRow vibratoFreeRows[] = ORVEX_CHORUS_ROWS ((ChainKnobRow { "Rate", 3, 0.0f, 1.0f, 0.01f, 0.55f, D::vibratoRate, "How fast the sweep moves. Note follows the tempo instead." }));
#undef ORVEX_CHORUS_ROWS

    // Fixed decimals: halves away from zero, no "-0".
    std::string fixed (double value, int decimals)
    {
        // Rounding happens before printing, so the digits follow std::round rather than to_chars'
        // own rounding of the binary value.
        const double scale = std::pow (10.0, decimals);
        double rounded = std::round (value * scale) / scale;
        // The comparison also matches -0.0: -0.04 at one decimal rounds to -0.0 and prints "0.0".
        // NaN and infinity become 0 too.
        if (rounded == 0.0 || ! std::isfinite (rounded))
            rounded = 0.0;
        char buffer[64];
        // to_chars ignores the locale, so the separator is a dot, and it writes no terminator,
        // hence the string built from two pointers. A number too long for the buffer prints as
        // "0".
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer), rounded, std::chars_format::fixed, decimals);
        return result.ec == std::errc() ? std::string (buffer, result.ptr) : std::string ("0");
    }

    // Whole numbers: halves to even.
    long long whole (double value)
    {
        if (! std::isfinite (value))
            return 0;
        // The clamp keeps the cast within long long, since converting an out-of-range double is
        // undefined. With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
        return (long long) std::nearbyint (std::clamp (value, -1.0e15, 1.0e15));
    }

    // NaN needs its own test because std::clamp would hand it back unchanged.
    double unit (float v) { return std::isfinite (v) ? std::clamp ((double) v, 0.0, 1.0) : 0.0; }

    // Three forms by size: 400 gives "400 Hz", 3500 gives "3.50 kHz" and 18000 gives "18.0 kHz".
    juce::String hertzText (double v)
    {
        if (v >= 1000.0)
            return juce::String (fixed (v / 1000.0, v >= 10000.0 ? 1 : 2)) + " kHz";
        return juce::String (whole (v)) + " Hz";
    }
}

std::span<const ChainKnobRow> chainKnobRows (const MasterBlock& block) noexcept
{
    const auto& p = block.params;
    switch (block.kind)
    {
        case masterEq:      return eqRows;
        case masterWidth:   return widthRows;
        case masterLimiter: return limiterRows;

        case masterDynamics:
            // After the clamp only 0 to 3 are left, so default means exactly 3, the gate.
            switch (std::clamp (masterRound (p[0]), 0, 3))
            {
                case 0:  return compressorRows;
                case 1:  return multibandRows;
                case 2:  return deEsserRows;
                default: return gateRows;
            }

        case masterColor:
            // The same reading the engine plays, so the knobs match the sound.
            switch (std::clamp (masterRound (p[0]), 0, 3))
            {
                case 0:  return ampRows;
                case 1:  return tapeRows;
                case 2:  return exciterRows;
                default: return crushRows;
            }

        case masterFx:
        {
            // The panel's Note button writes 1 or 0 here. Reverb ignores it.
            const bool note = p[10] > 0.5f;
            switch (std::clamp (masterRound (p[0]), 0, 2))
            {
                case 0: return reverbRows;
                // Both arms become spans, so the two tables need not have the same length.
                case 1: return note ? std::span<const ChainKnobRow> (delayNoteRows) : std::span<const ChainKnobRow> (delayFreeRows);
                default:
                    // With Note on, chorus, flanger and vibrato share one table; parameter 1
                    // matters only for the free rates.
                    if (note)
                        return chorusNoteRows;
                    switch (std::clamp (masterRound (p[1]), 0, 2))
                    {
                        case 1:  return flangerFreeRows;
                        case 2:  return vibratoFreeRows;
                        default: return chorusFreeRows;
                    }
            }
        }

        // An empty view makes the panel hide its knobs.
        default:
            return {};
    }
}

juce::String chainKnobText (ChainKnobDisplay display, float value)
{
    const double v = std::isfinite (value) ? (double) value : 0.0;
    switch (display)
    {
        case D::decibels:
        {
            const auto text = fixed (v, 1);
            // The sign is decided on the rounded value, so 0.04 reads "0.0 dB" and not "+0.0 dB".
            // A minus comes from fixed itself.
            return juce::String (std::round (v * 10.0) > 0.0 ? "+" : "") + juce::String (text) + " dB";
        }
        case D::hertz:        return hertzText (v);
        case D::twoDecimals:  return juce::String (fixed (v, 2));
        case D::milliseconds: return juce::String (whole (v)) + " ms";
        case D::percent:      return juce::String (whole (v * 100.0)) + " %";
        case D::ratio:        return juce::String (fixed (v, 1)) + ":1";
        case D::bits:         return juce::String (whole (unit (value) * 15.0) + 1) + " bit";
        case D::holdRate:
        {
            const auto a = whole (unit (value) * 6.0);
            // The exponent runs from 0 to 6, so the text goes from "Full" to "1/64".
            return a == 0 ? juce::String ("Full") : "1/" + juce::String (1 << a);
        }
        // Equal knob travel gives equal frequency ratios: 200 Hz at 0, 2 kHz halfway, 20 kHz at 1.
        case D::tone:         return hertzText (200.0 * std::pow (100.0, unit (value)));
        case D::note:
        {
            // The note table must hold at least twelve entries for this range.
            const auto index = (size_t) std::clamp<long long> (whole (unit (value) * 11.0), 0, 11);
            return juce::String (noteValueTable()[index].label);
        }
        case D::delayTime:
        {
            // Runs from 1 ms at 0 to 2000 ms at 1; the reset of 0.62 reads "111 ms".
            const double t = std::pow (2000.0, unit (value));
            if (t >= 1000.0)
                return juce::String (fixed (t / 1000.0, 2)) + " s";
            return juce::String (whole (t)) + " ms";
        }
        case D::flangerRate:  return juce::String (fixed (0.05 + 4.0 * v, 2)) + " Hz";
        case D::vibratoRate:  return juce::String (fixed (0.15 + 7.0 * v, 2)) + " Hz";
        case D::chorusRate:   return juce::String (fixed (0.15 + 4.0 * v, 2)) + " Hz";
        case D::decay:        return juce::String (fixed (0.25 * std::pow (60.0, unit (value)), 1)) + " s";
        case D::preDelay:
        {
            // Squaring gives short gaps more of the knob's travel: halfway is about 62 ms, the end
            // 250 ms.
            const double u = unit (value);
            return juce::String (whole (250.0 * u * u)) + " ms";
        }
        case D::lowCut:       return hertzText (20.0 * std::pow (40.0, unit (value)));
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return {};
}

juce::String chainKnobTooltip (const ChainKnobRow& row)
{
    return juce::String (row.tooltip) + " Double-click puts it back.";
}
