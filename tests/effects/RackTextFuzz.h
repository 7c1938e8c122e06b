/*
 * Generator makes the texts, run() passes each one to the readers, and checkRack() tests the
 * resulting settings against the limits of each field. A text is first read as a whole rack,
 * written out and read again, and then given raw to the readers for single parts. The random
 * engine is the generator's only state, so within one build a seed and the text number in a
 * failure message are enough to repeat it. hugeTexts() only builds its strings; the caller has to
 * read them.
 */
#pragma once

// Seeded random and mutated rack texts, and the check that whatever the
// readers make of them stays finite and inside every clamp. Shared by the
// unit test and the stand-alone program that runs under the sanitizers.

#include "effects/RackSettings.h"

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace RackTextFuzz
{
    // Describes the first field found out of its range, or returns "".
    inline std::string checkRack (const RackSettings& r)
    {
        std::string bad;
        // Only the first failure is kept, so later fields cannot replace the one reported. Limits
        // such as 0.2f and 0.15f are floats, which widen to the same double as a field clamped to
        // them.
        const auto in = [&] (double v, double lo, double hi, const char* name)
        {
            if (bad.empty() && ! (std::isfinite (v) && v >= lo && v <= hi))
                bad = std::string (name) + " = " + std::to_string (v);
        };
        for (const auto& p : r.eqPoints)
        {
            in (p.shape, 0, 5, "shape");
            in (p.freq, 20, 20000, "freq");
            in (p.gain, -12, 12, "gain");
            in (p.q, 0.2f, 12, "q");
            // Slope is a choice of three values, not a range. The call with -1 and the limits 0 to
            // 0 is bound to fail and serves only to record the name, so the message shows -1 and
            // not the slope found.
            if (p.slope != 12 && p.slope != 24 && p.slope != 96)
                in (-1, 0, 0, "slope");
        }
        in (r.fxShown, 1, 3, "fxShown");
        for (const auto* b : { &r.fx.reverb, &r.fx.delay, &r.fx.chorus })
        {
            in (b->type, 0, 3, "block type");
            in (b->mix, 0, 1, "block mix");
            in (b->a, 0, 1, "block a");
            in (b->b, 0, 1, "block b");
            for (float e : b->extra)
                in (e, 0, 1, "extra");
            in (b->freeTime, 0, 1, "freeTime");
        }
        const auto& h = r.fx.harmony;
        in (h.mix, 0, 1, "harmony mix");
        in (h.tone, 0, 1, "tone");
        in (h.detune, 0, 1, "detune");
        in (h.glide, 0, 1, "glide");
        for (const auto& v : h.voices)
        {
            in (v.semitones, -12, 12, "semitones");
            in (v.pan, -1, 1, "pan");
            in (v.level, 0, 1, "level");
        }
        in (r.driveAmount, 0, 1, "driveAmount");
        in (r.driveFilter, 0, 1, "driveFilter");
        in (r.driveMix, 0, 1, "driveMix");
        in (r.driveMode, 0, 7, "driveMode");
        in (r.driveWave, 0, 10, "driveWave");
        const auto& c = r.color;
        // These knobs share one range and one name, so a message tells the value but not which of
        // them was wrong.
        for (float v : { c.ampGain, c.ampBass, c.ampMid, c.ampTreble, c.ampMix, c.tapeDrive, c.tapeWarmth, c.tapeAge,
                         c.exciterAmount, c.crushBits, c.crushRate, c.crushTone, c.crushMix })
            in (v, 0, 1, "colour knob");
        in (c.ampLevel, -18, 6, "ampLevel");
        in (c.ampCabinet, 0, 4, "ampCabinet");
        in (c.exciterFrom, 1000, 10000, "exciterFrom");
        in (c.crushStyle, 0, 5, "crushStyle");
        in (c.crushFilter, 0, 4, "crushFilter");
        in (r.glitchKind, 0, 4, "glitchKind");
        for (float v : { r.glitchA, r.glitchB, r.glitchC, r.glitchTone, r.glitchMix })
            in (v, 0, 1, "glitch knob");
        in (r.glitchStyle, 0, 5, "glitchStyle");
        in (r.glitchFilter, 0, 4, "glitchFilter");
        in (r.compThreshold, -48, 0, "compThreshold");
        in (r.compRatio, 1, 20, "compRatio");
        in (r.compAttack, 0.2f, 80, "compAttack");
        in (r.compRelease, 10, 500, "compRelease");
        in (r.compMakeup, 0, 24, "compMakeup");
        in (r.deEssFreq, 2000, 16000, "deEssFreq");
        in (r.deEssThreshold, -60, 0, "deEssThreshold");
        in (r.deEssRange, 0, 24, "deEssRange");
        in (r.limitThreshold, -24, 0, "limitThreshold");
        in (r.limitRelease, 10, 500, "limitRelease");
        in (r.limitCeiling, -12, 0, "limitCeiling");
        in (r.limitGain, 0, 24, "limitGain");
        in (r.arp.pattern, 0, 7, "pattern");
        in (r.arp.rate, 0, 5, "rate");
        in (r.arp.octaves, 1, 4, "octaves");
        in (r.arp.gate, 0.15f, 1, "gate");
        // Reading a text must leave these two at 0, the value they have in a default rack, so any
        // other number means that a reader wrote to the wrong place.
        if (r.fx.kind != 0 || r.fx.type != 0)
            in (-1, 0, 0, "single engine fields");
        return bad;
    }

    // A rack text, random in every way a damaged or edited file can be.
    class Generator
    {
    public:
        explicit Generator (std::uint64_t seed) : random (seed) {}

        std::string next()
        {
            // The four kinds are equally likely. Item soup is used both as built and after two
            // rounds of damage, so keys and separators are intact in some texts and broken in
            // others.
            switch (pick (4))
            {
                case 0: return mutate (validText());
                case 1: return itemSoup();
                case 2: return mutate (mutate (itemSoup()));
                default: return noise();
            }
        }

    private:
        std::mt19937_64 random;

        // n must be above zero because of the modulo; the result runs from 0 to n - 1.
        int pick (int n) { return (int) (random() % (std::uint64_t) n); }

        const char* token()
        {
            // Numbers at the edges of the types stand beside separators and broken keys. 1e39 fits
            // a double but not a float, and 9223372036854775808 is one more than the largest
            // signed 64-bit value. A token such as "1,2" or ";" used as a value moves the values
            // after it to another place or ends the item early.
            static const char* tokens[] = { "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "1e-999", "0x1p3",
                                            "99999999999999999999", "-99999999999999999999", "9223372036854775808",
                                            "", " ", "-", "+", ".", "1.", "-0", "3.5e2", "abc", "1,2", ";", "=",
                                            "|", "\t7", "1e38", "1e39", "-1e308", "4.9e-324", "0.5", "12", "96",
                                            "\xc3\xa4", "\xff", "v1", "eq", "P3", "p8", "p" };
            return tokens[pick ((int) (sizeof (tokens) / sizeof (tokens[0])))];
        }

        std::string validText()
        {
            // Starts from what the real writer produces, so that mutate() damages a text which is
            // otherwise complete. The random step mask has its top bit set about half the time,
            // which covers negative numbers as well.
            RackSettings r;
            r.eqPoints[(size_t) pick (8)].on = true;
            r.color.crushOn = pick (2) == 0;
            r.glitchSteps = random();
            return rackToString (r).toStdString();
        }

        std::string number()
        {
            switch (pick (3))
            {
                case 0: return token();
                case 1: return std::to_string ((long long) (random() >> pick (64)) * (pick (2) ? 1 : -1));
                default:
                {
                    char buffer[32];
                    // Gives about -1000 to 1000 in steps of 0.001: a draw of 1500000 becomes 1500
                    // and then 500.
                    const double v = (double) (long long) (random() % 2000001) / 1000.0 - 1000.0;
                    // to_chars ignores the locale and adds no terminating zero, so the string has
                    // to be cut at r.ptr. The shortest form of a double fits easily in 32
                    // characters.
                    const auto r = std::to_chars (buffer, buffer + sizeof (buffer), v);
                    return std::string (buffer, r.ptr);
                }
            }
        }

        std::string itemSoup()
        {
            static const char* keys[] = { "v1", "eq", "p0", "p3", "p7", "fxs", "rev", "del", "cho", "revx", "delx",
                                          "chox", "drv", "clr", "gl", "cmp", "des", "lim", "har", "arp", " p1 ", "xx" };
            std::string out;
            const int items = 1 + pick (40);
            for (int i = 0; i < items; ++i)
            {
                if (i > 0)
                    out += ';';
                out += keys[pick ((int) (sizeof (keys) / sizeof (keys[0])))];
                if (pick (8) == 0)
                    continue;  // an item without "="
                out += '=';
                // From 0 to 25 values, which covers lists that are too short and goes past the 22
                // that the longest items, "clr" and "har", have when written in full.
                const int values = pick (26);
                for (int v = 0; v < values; ++v)
                {
                    if (v > 0)
                        out += ',';
                    out += number();
                }
            }
            return out;
        }

        std::string noise()
        {
            static const char alphabet[] = "0123456789.,;=-+eEpPvnaifx| \t";
            std::string out;
            const int length = pick (300);
            // About one character in 20 is a random byte, which can be zero, so the text must be
            // passed on with its length and not as a C string. The - 1 keeps the terminating zero
            // of the alphabet out of the other draws.
            for (int i = 0; i < length; ++i)
                out += pick (20) == 0 ? (char) (random() & 0xff) : alphabet[pick ((int) sizeof (alphabet) - 1)];
            return out;
        }

        std::string mutate (std::string s)
        {
            const int edits = 1 + pick (6);
            // An erase can empty the text, and pick() cannot take a size of 0, so the loop tests
            // for that before each edit.
            for (int e = 0; e < edits && ! s.empty(); ++e)
            {
                const size_t at = (size_t) pick ((int) s.size());
                switch (pick (5))
                {
                    case 0: s[at] = (char) (random() & 0xff); break;
                    case 1: s.insert (at, token()); break;
                    // An erase that reaches past the end stops there, so the position needs no
                    // further check.
                    case 2: s.erase (at, (size_t) pick (20)); break;
                    case 3: s.insert (at, s.substr (at, (size_t) pick (60))); break;  // repeated keys
                    default: s.insert (at, ";" + number()); break;
                }
            }
            return s;
        }
    };

    // Reads count texts with every reader; returns the first failure or "".
    inline std::string run (std::uint64_t seed, int count)
    {
        Generator generator (seed);
        for (int i = 0; i < count; ++i)
        {
            const auto text = generator.next();
            const auto jtext = juce::String::fromUTF8 (text.data(), (int) text.size());

            RackSettings rack;
            rackFromString (std::string_view (text), rack);
            if (auto bad = checkRack (rack); ! bad.empty())
                return "text " + std::to_string (i) + ": " + bad + " from \"" + text + "\"";
            // Reading what was written stays valid as well.
            RackSettings again;
            // This goes through the juce::String overload, while the first read used the
            // string_view one, so both are exercised.
            rackFromString (rackToString (rack), again);
            if (auto bad = checkRack (again); ! bad.empty())
                return "rewritten text " + std::to_string (i) + ": " + bad;

            // Collects the results of the part readers in one rack, so that checkRack() can test
            // them together. Each reader gets the entire text as if it were its own value, keys
            // and semicolons included.
            RackSettings sub;
            sub.color = colorFromString (std::string_view (text));
            harmonyFromString (sub.fx.harmony, std::string_view (text));
            fxExtraFromString (sub.fx.delay, std::string_view (text));
            // Also used at the end of the round, where an index of up to 29 often lies past the
            // last value and so reaches the fallback.
            const auto values = splitValues (text);
            fxBlockFromString (values, sub.fx.chorus);
            auto arps = parseClipArps (jtext);
            for (const auto& entry : arps)
            {
                // Each entry replaces the arp of the one before, so the check has to run inside
                // the loop or only the last would be tested.
                sub.arp = entry.arp;
                if (auto bad = checkRack (sub); ! bad.empty())
                    return "clipArps " + std::to_string (i) + ": " + bad;
            }
            // Still needed after the loop, because a text without a usable clip entry never enters
            // it.
            if (auto bad = checkRack (sub); ! bad.empty())
                return "sub-codec " + std::to_string (i) + ": " + bad + " from \"" + text + "\"";
            (void) intAt (values, i % 30, 0);
            (void) floatAt (values, i % 30, 0.0f);
        }
        return {};
    }

    // Texts of about a megabyte: many items, one huge value, no separator.
    inline std::vector<std::string> hugeTexts()
    {
        std::vector<std::string> texts;
        std::string items;
        // Whole copies are added until the length reaches 1048576, so the last item is complete
        // and the same keys repeat thousands of times.
        while (items.size() < (1u << 20))
            items += "p3=1,0,1000,3,1,12;gl=1,0.5,0.5,1,0.2,1,1,0.5,0.5,-1;eq=0;clr=1,1,1,1,1,1,1,1,1,1,1,1,1,1;";
        texts.push_back (items);
        // The digits stand in the place of the step mask, the tenth value, where the integer
        // reader has to saturate however long the number is.
        texts.push_back ("gl=1,0.5,0.5,1,0.2,1,1,0.5,0.5," + std::string (1u << 20, '9'));
        // Here the long number is a fraction in the frequency, so it is the float reader that has
        // to get through about a million digits.
        texts.push_back ("p2=1,0,0." + std::string (1u << 20, '1') + ",0,1,12");
        texts.push_back (std::string (1u << 20, ','));
        texts.push_back (std::string (1u << 20, 'x'));
        return texts;
    }
}
