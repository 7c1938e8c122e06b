/*
 * Writes a clip's settings as one JSON object and reads such objects back into a clip. A shared
 * set of emit templates fixes the keys and their order, while a sink decides where they go: into a
 * DynamicObject, or straight into text. Reading is separate code that gives numbers a default and
 * a range and also accepts a single-effect form of the FX keys, so a key added to the emitters
 * needs its own line in the readers. The FX extras are a smaller text format of name=value fields
 * split by semicolons.
 */
#include "clips/ClipEntryKeys.h"
#include "base/JsonReaders.h"
#include "base/JsonFields.h"
#include "clips/FileTag.h"
#include "effects/RackSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
    using namespace ClipJson;

    // Builds the same names as pointName, such as "eqP3hz", for the reading side; the two have to
    // stay in step.
    juce::String pointKey (int i, const char* part) { return "eqP" + juce::String (i) + part; }


    // Moves glitch kind 3 into the crush unit of the color settings, then leaves the glitch device
    // off at kind 1 with A and B back at their defaults. It overwrites crush values, so it has to
    // run after both the color text and the glitch keys were read. A second call does nothing, as
    // the kind is 1 by then.
    void upgradeGlitchCrush (Clip& clip)
    {
        if (clip.glitchKind != 3)
            return;
        auto& c = clip.color;
        c.crushOn = clip.glitchOn;
        c.crushBits = clip.glitchA;
        c.crushRate = clip.glitchB;
        c.crushStyle = clip.glitchStyle;
        c.crushFilter = clip.glitchFilter;
        c.crushTone = clip.glitchTone;
        c.crushMix = clip.glitchMix;
        clip.glitchKind = 1;
        clip.glitchOn = false;
        clip.glitchA = 0.2f;
        clip.glitchB = 0.7f;
    }


    // Where an entry's keys go: a JSON object (the work file and tests) or
    // the list text written straight out in the JSON writer's own layout.
    struct VarSink
    {
        // Only a reference: the object must outlive the sink.
        juce::DynamicObject& object;

        void put (const char* key, bool v) { object.setProperty (juce::Identifier (key), v); }
        void put (const char* key, int v) { object.setProperty (juce::Identifier (key), v); }
        void put (const char* key, juce::int64 v) { object.setProperty (juce::Identifier (key), v); }
        // Widened to double, the floating-point type a juce::var holds; the text sink widens
        // floats the same way, so both carry the same value.
        void put (const char* key, float v) { object.setProperty (juce::Identifier (key), (double) v); }
        void put (const char* key, double v) { object.setProperty (juce::Identifier (key), v); }
        void put (const char* key, const juce::String& v) { object.setProperty (juce::Identifier (key), v); }
        void putTags (const char* key, const FileTagList& tags) { object.setProperty (juce::Identifier (key), fileTagsToVar (tags)); }
    };

    // A double as the JSON writer writes it; a list repeats the same few
    // values, so recent texts are kept.
    void appendDouble (juce::MemoryOutputStream& out, double v)
    {
        // JSON has no form for NaN or infinity.
        if (! std::isfinite (v))
        {
            out << "null";
            return;
        }
        // One table per thread, so no lock is needed.
        static thread_local std::unordered_map<juce::uint64, juce::String> recent;
        juce::uint64 bits = 0;
        // The key is the bit pattern and not the number: 0.0 and -0.0 compare equal as doubles but
        // may need different texts.
        std::memcpy (&bits, &v, sizeof (bits));
        auto it = recent.find (bits);
        if (it == recent.end())
        {
            // Clearing the whole table bounds its memory. It happens before the new text goes in,
            // so the iterator taken from emplace stays valid.
            if (recent.size() > 4096)
                recent.clear();
            it = recent.emplace (bits, juce::var (v).toString()).first;
        }
        out << it->second;
    }

    // Takes one UTF-16 unit and pads it to four hex digits: 0xE9 becomes 00e9. Code points above
    // 0xFFFF have to be split by the caller.
    void appendEscaped (juce::MemoryOutputStream& out, juce::juce_wchar unit)
    {
        out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
    }

    // A JSON string the way the JSON writer escapes it.
    void appendString (juce::MemoryOutputStream& out, const juce::String& text)
    {
        out << '"';
        const auto* raw = text.toRawUTF8();
        const auto bytes = text.getNumBytesAsUTF8();
        bool plain = true;
        for (size_t i = 0; i < bytes && plain; ++i)
        {
            const auto b = (unsigned char) raw[i];
            // Bytes of 127 and above end the quick check, so text with any non-ASCII character
            // takes the slower path, which works on whole code points instead of UTF-8 bytes.
            plain = b >= 32 && b < 127 && b != '"' && b != '\\';
        }
        if (plain)
        {
            out.write (raw, bytes);
        }
        else
        {
            for (auto p = text.getCharPointer();;)
            {
                const auto c = p.getAndAdvance();
                switch (c)
                {
                    // The terminating zero leaves the switch and reaches the break below it, which
                    // ends the loop. Every other case must use continue, or the text would be cut
                    // off after that character.
                    case 0: break;
                    case '"': out << "\\\""; continue;
                    case '\\': out << "\\\\"; continue;
                    case '\a': out << "\\a"; continue;
                    case '\b': out << "\\b"; continue;
                    case '\f': out << "\\f"; continue;
                    case '\t': out << "\\t"; continue;
                    case '\r': out << "\\r"; continue;
                    case '\n': out << "\\n"; continue;
                    default:
                        if (c >= 32 && c < 127)
                            out << (char) c;
                        else if (c > 0xFFFF)
                        {
                            // A surrogate pair: for U+1F600, 0x1F600 - 0x10000 is 0xF600, whose
                            // upper part 0x3D gives d83d and whose lower ten bits 0x200 give de00.
                            appendEscaped (out, 0xD800 + ((c - 0x10000) >> 10));
                            appendEscaped (out, 0xDC00 + ((c - 0x10000) & 0x3FF));
                        }
                        else
                            appendEscaped (out, c);
                        continue;
                }
                break;
            }
        }
        out << '"';
    }

    void appendSpaces (juce::MemoryOutputStream& out, int count)
    {
        out.writeRepeatedByte (' ', (size_t) count);
    }

    // Writes an entry straight into the list text, in the layout of
    // juce::JSON::toString (multi-line, two-space indents, CR LF).
    struct JsonTextSink
    {
        juce::MemoryOutputStream& out;
        // The column of the closing brace; keys stand two spaces further in.
        int indent;
        // True until a key is written; key() and close() use it to place commas and line breaks.
        bool first = true;

        // The brace gets no indent of its own, so the output must already stand where the object
        // begins.
        void open() { out << "{\r\n"; }

        void close()
        {
            // Without any key, the line break written by open() is already enough.
            if (! first)
                out << "\r\n";
            appendSpaces (out, indent);
            out << '}';
        }

        // The comma is written ahead of each later key, not after a value, so the last entry never
        // trails one. Names go out unescaped and must therefore be plain text without quotes or
        // backslashes.
        void key (const char* name)
        {
            if (! first)
                out << ",\r\n";
            first = false;
            appendSpaces (out, indent + 2);
            out << '"' << name << "\": ";
        }

        void put (const char* k, bool v) { key (k); out << (v ? "true" : "false"); }
        void put (const char* k, int v) { key (k); out << juce::String (v); }
        void put (const char* k, juce::int64 v) { key (k); out << juce::String (v); }
        void put (const char* k, float v) { key (k); appendDouble (out, (double) v); }
        void put (const char* k, double v) { key (k); appendDouble (out, v); }
        void put (const char* k, const juce::String& v) { key (k); appendString (out, v); }

        // Tags lacking a label or a value are left out. The opening bracket waits for the first
        // tag that is kept, so a list that is empty, or has nothing worth keeping, becomes "[]" on
        // the same line.
        void putTags (const char* k, const FileTagList& tags)
        {
            key (k);
            bool any = false;
            for (auto& t : tags)
            {
                if (t.label.isEmpty() || t.value.isEmpty())
                    continue;
                out << (any ? ",\r\n" : "[\r\n");
                any = true;
                appendSpaces (out, indent + 4);
                out << "{\r\n";
                appendSpaces (out, indent + 6);
                out << "\"label\": ";
                appendString (out, t.label);
                out << ",\r\n";
                appendSpaces (out, indent + 6);
                out << "\"value\": ";
                appendString (out, t.value);
                out << "\r\n";
                appendSpaces (out, indent + 4);
                out << '}';
            }
            if (! any)
            {
                out << "[]";
                return;
            }
            out << "\r\n";
            appendSpaces (out, indent + 2);
            out << ']';
        }
    };

    // Takes i from 0 to 7 and part from 0 to 5, in the order of the name list. Point 2, part 3 is
    // entry 2 * 6 + 3 = 15, "eqP2db". The table is built once and never changed, so the returned
    // pointers stay valid.
    const char* pointName (int i, int part)
    {
        static const auto table = [] {
            std::vector<std::string> names;
            for (int p = 0; p < 8; ++p)
                for (auto* name : { "on", "type", "hz", "db", "q", "slope" })
                    names.push_back ("eqP" + std::to_string (p) + name);
            return names;
        }();
        return table[(size_t) (i * 6 + part)].c_str();
    }

    template <typename Sink>
        void emitEqKeys (Sink& o, const Clip& c)
    {
        o.put ("eqPointShown", c.eqPointShown);
        for (int i = 0; i < 8; ++i)
        {
            o.put (pointName (i, 0), c.eqPointOn[(size_t) i]);
            o.put (pointName (i, 1), c.eqPointType[(size_t) i]);
            o.put (pointName (i, 2), c.eqPointHz[(size_t) i]);
            o.put (pointName (i, 3), c.eqPointDb[(size_t) i]);
            o.put (pointName (i, 4), c.eqPointQ[(size_t) i]);
            o.put (pointName (i, 5), c.eqPointSlope[(size_t) i]);
        }
        o.put ("limitOn", c.limitOn);
        o.put ("limitThreshold", c.limitThreshold);
        o.put ("limitRelease", c.limitRelease);
        o.put ("limitCeiling", c.limitCeiling);
        o.put ("limitGain", c.limitGain);
        o.put ("driveOn", c.driveOn);
        o.put ("driveAmount", c.driveAmount);
        o.put ("driveFilter", c.driveFilter);
        o.put ("driveMix", c.driveMix);
        o.put ("driveMode", c.driveMode);
        o.put ("driveWave", c.driveWave);
        o.put ("color", colorToString (c.color));
    }

    template <typename Sink>
        void emitFxKeys (Sink& o, const Clip& c)
    {
        // Stored from fxShown, as fxOn below is from the three switches; the clip's own fxKind and
        // fxOn fields are not consulted.
        o.put ("fxKind", c.fxShown);
        o.put ("fxType", c.fxType);
        o.put ("fxMix", c.fxMix);
        o.put ("fxA", c.fxA);
        o.put ("fxB", c.fxB);
        o.put ("fxOn", c.fxReverbOn || c.fxDelayOn || c.fxChorusOn);
        o.put ("fxShown", c.fxShown);
        o.put ("fxReverbOn", c.fxReverbOn);
        o.put ("fxReverbMix", c.fxReverbMix);
        o.put ("fxReverbA", c.fxReverbA);
        o.put ("fxReverbB", c.fxReverbB);
        o.put ("fxDelayOn", c.fxDelayOn);
        o.put ("fxDelayMix", c.fxDelayMix);
        o.put ("fxDelayA", c.fxDelayA);
        o.put ("fxDelayB", c.fxDelayB);
        o.put ("fxChorusOn", c.fxChorusOn);
        o.put ("fxChorusMix", c.fxChorusMix);
        o.put ("fxChorusA", c.fxChorusA);
        o.put ("fxChorusB", c.fxChorusB);
        o.put ("fxExtra", c.fxExtra);
        // Left out at zero, which is also what the reader assumes when the key is absent.
        if (c.fxWasOn != 0)
            o.put ("fxWasOn", c.fxWasOn);
    }

    template <typename Sink>
        void emitEditedKeys (Sink& o, const Clip& c)
    {
        o.put ("kindEdited", c.kindEdited);
        o.put ("bpmEdited", c.bpmEdited);
        o.put ("keyEdited", c.keyEdited);
        o.put ("lengthText", c.lengthText);
        o.put ("rateText", c.rateText);
        o.put ("quality", c.quality);
        o.put ("bitText", c.bitText);
    }

    // The order of the calls is the order of the keys in the written text. Run-time fields such as
    // the sample rate, the seconds and the peaks are not stored.
    template <typename Sink>
        void emitEntry (Sink& o, const Clip& c)
    {
        o.put ("id", c.id);
        o.put ("name", c.name);
        o.put ("nameEdited", c.nameEdited);
        o.put ("normalize", c.normalize);
        o.put ("mono", c.mono);
        o.put ("spread", c.spread);
        o.put ("dither", c.dither);
        o.put ("eqLow", c.eqLow);
        o.put ("eqHigh", c.eqHigh);
        o.put ("eqCurve", c.eqCurve);
        o.put ("eqOn", c.eqOn);
        emitEqKeys (o, c);
        emitFxKeys (o, c);
        o.put ("glitchKind", c.glitchKind);
        o.put ("glitchA", c.glitchA);
        o.put ("glitchB", c.glitchB);
        o.put ("glitchC", c.glitchC);
        o.put ("glitchStyle", c.glitchStyle);
        o.put ("glitchFilter", c.glitchFilter);
        o.put ("glitchTone", c.glitchTone);
        o.put ("glitchMix", c.glitchMix);
        o.put ("glitchSteps", c.glitchSteps);
        o.put ("glitchOn", c.glitchOn);
        o.put ("compOn", c.compOn);
        o.put ("compThreshold", c.compThreshold);
        o.put ("compRatio", c.compRatio);
        o.put ("compAttack", c.compAttack);
        o.put ("compRelease", c.compRelease);
        o.put ("compMakeup", c.compMakeup);
        o.put ("deEssOn", c.deEssOn);
        o.put ("deEssFreq", c.deEssFreq);
        o.put ("deEssThreshold", c.deEssThreshold);
        o.put ("deEssRange", c.deEssRange);
        if (c.dynWasOn != 0)
            o.put ("dynWasOn", c.dynWasOn);
        o.put ("loop", c.loop);
        o.put ("fadeIn", c.fadeIn);
        o.put ("fadeOut", c.fadeOut);
        o.put ("pitch", c.pitch);
        o.put ("fine", c.fine);
        o.put ("editVolume", c.editVolume);
        o.put ("editAttack", c.editAttack);
        o.put ("editDecay", c.editDecay);
        o.put ("editRelease", c.editRelease);
        o.put ("editSustain", c.editSustain);
        o.put ("editLength", c.editLength);
        o.put ("editLow", c.editLow);
        o.put ("editHigh", c.editHigh);
        o.put ("editPan", c.editPan);
        o.put ("editWidth", c.editWidth);
        // Both keys exist only while the Edit section is off; the reader takes their absence as
        // switched on with an empty stash.
        if (c.editOff)
        {
            o.put ("editOff", true);
            o.put ("editStash", c.editStash);
        }
        o.put ("editReverse", c.editReverse);
        o.put ("kind", c.kind);
        emitEditedKeys (o, c);
        o.put ("pageUrl", c.pageUrl);
        o.put ("pageTitle", c.pageTitle);
        o.put ("description", c.description);
        o.putTags ("fileTags", c.fileTags);
        o.put ("savedFile", c.savedFile);
        o.put ("cropStart", c.cropStart);
        o.put ("cropEnd", c.cropEnd);
        o.put ("bpm", c.bpm);
        o.put ("key", c.key);
        o.put ("analysisDetailed", c.analysisDetailed);
        o.put ("bitDepth", c.bitDepth);
        o.put ("bitFloat", c.bitFloat);
        // Only the file name is kept, not its folder, so whoever reads it has to know the folder.
        // A clip without a session file stores an empty text.
        o.put ("session", c.sessionFile == juce::File() ? juce::String() : c.sessionFile.getFileName());
    }
}

namespace MainHelpers
{

float readUnitKey (const juce::var& object, const juce::Identifier& key, float defaultValue)
{
    return readFloat (object, key, defaultValue, 0.0f, 1.0f);
}



// Each group is read only if its leading key is there; otherwise the clip keeps the values it came
// with. An entry with none of the three leading keys returns at once, and then a "color" key is
// not looked at either.
void readClipEqKeys (const juce::var& o, Clip& c)
{
    if (! has (o, "eqP0on") && ! has (o, "limitOn") && ! has (o, "driveOn"))
        return;

    if (has (o, "eqPointShown"))
        c.eqPointShown = readInt (o, "eqPointShown", 0, 0, 7);

    // The first point's switch stands for all eight points. Once it is present, a missing part
    // takes the fallback given here, not the clip's default: a first point without "hz" gets 20
    // and not 60.
    if (has (o, "eqP0on"))
    {
        for (int i = 0; i < 8; ++i)
        {
            const auto idx = (size_t) i;
            c.eqPointOn[idx] = readBool (o, pointKey (i, "on"));
            c.eqPointType[idx] = readInt (o, pointKey (i, "type"), 0, 0, 5);
            c.eqPointHz[idx] = readFloat (o, pointKey (i, "hz"), 20.0f, 20.0f, 20000.0f);
            c.eqPointDb[idx] = readFloat (o, pointKey (i, "db"), 0.0f, -12.0f, 12.0f);
            c.eqPointQ[idx] = readFloat (o, pointKey (i, "q"), 0.2f, 0.2f, 12.0f);
            const auto slope = readInt64 (o, pointKey (i, "slope"), 12, std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max());
            // Snaps to one of three slopes, rounding down: 48 becomes 24, 200 becomes 96, and
            // anything below 24 becomes 12.
            c.eqPointSlope[idx] = slope >= 96 ? 96 : slope >= 24 ? 24 : 12;
        }
    }

    // As with the points, the fallbacks differ from a new clip's values: a missing threshold reads
    // as 0, where the clip starts at -3.
    if (has (o, "limitOn"))
    {
        c.limitOn = readBool (o, "limitOn");
        c.limitThreshold = readFloat (o, "limitThreshold", 0.0f, -24.0f, 0.0f);
        c.limitRelease = readFloat (o, "limitRelease", 10.0f, 10.0f, 500.0f);
        c.limitCeiling = readFloat (o, "limitCeiling", 0.0f, -12.0f, 0.0f);
        c.limitGain = readFloat (o, "limitGain", 0.0f, 0.0f, 24.0f);
    }

    if (has (o, "driveOn"))
    {
        c.driveOn = readBool (o, "driveOn");
        c.driveAmount = readFloat (o, "driveAmount", 0.0f, 0.0f, 1.0f);
        c.driveFilter = readFloat (o, "driveFilter", 0.0f, 0.0f, 1.0f);
        c.driveMix = readFloat (o, "driveMix", 0.0f, 0.0f, 1.0f);
        c.driveMode = readInt (o, "driveMode", 0, 0, 7);
        c.driveWave = readInt (o, "driveWave", 0, 0, 10);
    }

    if (has (o, "color"))
        c.color = colorFromString (readText (o, "color"));
}



// Accepts two forms: separate keys for reverb, delay and chorus, or one effect described by
// fxKind, fxOn, fxMix, fxA and fxB. Any one of the three separate switches selects the first form,
// and the single-effect keys are then ignored.
void readClipFxKeys (const juce::var& o, Clip& c)
{
    c.fxType = readInt (o, "fxType", 0, 0, 3);

    if (has (o, "fxReverbOn") || has (o, "fxDelayOn") || has (o, "fxChorusOn"))
    {
        c.fxReverbOn = readBool (o, "fxReverbOn");
        c.fxReverbMix = readFloat (o, "fxReverbMix", 0.28f, 0, 1);
        c.fxReverbA = readFloat (o, "fxReverbA", 0.55f, 0, 1);
        c.fxReverbB = readFloat (o, "fxReverbB", 0.35f, 0, 1);
        c.fxDelayOn = readBool (o, "fxDelayOn");
        c.fxDelayMix = readFloat (o, "fxDelayMix", 0.28f, 0, 1);
        c.fxDelayA = readFloat (o, "fxDelayA", 0.55f, 0, 1);
        c.fxDelayB = readFloat (o, "fxDelayB", 0.35f, 0, 1);
        c.fxChorusOn = readBool (o, "fxChorusOn");
        c.fxChorusMix = readFloat (o, "fxChorusMix", 0.28f, 0, 1);
        c.fxChorusA = readFloat (o, "fxChorusA", 0.55f, 0, 1);
        c.fxChorusB = readFloat (o, "fxChorusB", 0.35f, 0, 1);
        c.fxShown = readInt (o, "fxShown", 1, 1, 3);
    }
    else
    {
        const int kind = readInt (o, "fxKind", 0, 0, 3);
        const bool on = readBool (o, "fxOn");
        const float mix = readFloat (o, "fxMix", 0.28f, 0, 1);
        const float a = readFloat (o, "fxA", 0.55f, 0, 1);
        const float b = readFloat (o, "fxB", 0.35f, 0, 1);
        // Kind 2 with fxOn true and fxMix 0.4 switches the delay on at 0.4 and shows it, leaving
        // reverb and chorus as they were. Kind 0 shows the reverb, and the values read go nowhere.
        c.fxShown = kind >= 1 ? kind : 1;
        if (kind == 1) { c.fxReverbOn = on; c.fxReverbMix = mix; c.fxReverbA = a; c.fxReverbB = b; }
        if (kind == 2) { c.fxDelayOn = on; c.fxDelayMix = mix; c.fxDelayA = a; c.fxDelayB = b; }
        if (kind == 3) { c.fxChorusOn = on; c.fxChorusMix = mix; c.fxChorusA = a; c.fxChorusB = b; }
    }

    c.fxExtra = readText (o, "fxExtra");
    // Up to 15, so four bits fit.
    c.fxWasOn = readInt (o, "fxWasOn", 0, 0, 15);
    // The single-effect fields mirror the shown block and the three switches. They are set after
    // both forms were read, so that they agree with the blocks whichever form the entry had.
    c.fxKind = c.fxShown;
    c.fxOn = c.fxReverbOn || c.fxDelayOn || c.fxChorusOn;
    switch (c.fxShown)
    {
        case 2: c.fxMix = c.fxDelayMix; c.fxA = c.fxDelayA; c.fxB = c.fxDelayB; break;
        case 3: c.fxMix = c.fxChorusMix; c.fxA = c.fxChorusA; c.fxB = c.fxChorusB; break;
        default: c.fxMix = c.fxReverbMix; c.fxA = c.fxReverbA; c.fxB = c.fxReverbB; break;
    }
}



// The bpm and key flags read here decide later whether the stored tempo and key are taken at all.
void readClipEditedKeys (const juce::var& o, Clip& c)
{
    c.kindEdited = readBool (o, "kindEdited");
    c.bpmEdited = readBool (o, "bpmEdited");
    c.keyEdited = readBool (o, "keyEdited");
    c.lengthText = readText (o, "lengthText");
    c.rateText = readText (o, "rateText");
    c.quality = readText (o, "quality");
    c.bitText = readText (o, "bitText");
}

juce::var clipEntryToVar (const Clip& c)
{
    auto* o = new juce::DynamicObject();
    // The var takes over the reference-counted object before anything is written, so the object is
    // released even if writing is cut short by an exception.
    juce::var entry (o);
    VarSink sink { *o };
    emitEntry (sink, c);
    return entry;
}

// These three write one group of keys into an object the caller already has, replacing keys of the
// same name and leaving the rest.
void writeClipEqKeys (juce::DynamicObject& o, const Clip& c) { VarSink s { o }; emitEqKeys (s, c); }
void writeClipFxKeys (juce::DynamicObject& o, const Clip& c) { VarSink s { o }; emitFxKeys (s, c); }
void writeClipEditedKeys (juce::DynamicObject& o, const Clip& c) { VarSink s { o }; emitEditedKeys (s, c); }

// Appends the object without a line break or comma after it; separators between entries are the
// caller's work. The indent is that of the line on which the entry starts.
void appendClipEntryText (juce::MemoryOutputStream& out, const Clip& c, int indent)
{
    JsonTextSink sink { out, indent };
    sink.open();
    emitEntry (sink, c);
    sink.close();
}


// Fills an existing clip. "id", "savedFile" and "session" are written by emitEntry but not read
// here, so those fields keep what the clip already had. Some lines depend on earlier ones: the
// description on the name, the crush move on color and glitch, tempo and key on the edited flags.
void readClipEntryKeys (const juce::var& o, Clip& c)
{
    c.name = readText (o, "name").trim();
    // A name of nothing but spaces is trimmed to empty and replaced as well.
    if (c.name.isEmpty())
        c.name = "clip";
    c.nameEdited = readBool (o, "nameEdited");
    c.normalize = readBool (o, "normalize");
    c.mono = readBool (o, "mono");
    c.spread = readBool (o, "spread");
    c.dither = readInt (o, "dither", 0, 0, 3);
    c.eqLow = readFloat (o, "eqLow", 0.0f, 0.0f, 500.0f);
    c.eqHigh = readFloat (o, "eqHigh", 0.0f, 0.0f, 14000.0f);
    c.eqCurve = readInt (o, "eqCurve", 1, 0, 2);
    // A missing key means on, whereas a missing "glitchOn" or "compOn" is left to readBool alone.
    c.eqOn = has (o, "eqOn") ? readBool (o, "eqOn") : true;
    readClipEqKeys (o, c);
    readClipFxKeys (o, c);
    c.glitchKind = readInt (o, "glitchKind", 0, 0, 4);
    c.glitchA = readUnitKey (o, "glitchA", 0.2f);
    c.glitchB = readUnitKey (o, "glitchB", 0.7f);
    c.glitchC = readUnitKey (o, "glitchC", 0.3f);
    c.glitchStyle = readInt (o, "glitchStyle", 0, 0, 5);
    c.glitchFilter = readInt (o, "glitchFilter", 0, 0, 4);
    c.glitchTone = readUnitKey (o, "glitchTone", 0.7f);
    c.glitchMix = readUnitKey (o, "glitchMix", 1.0f);
    c.glitchSteps = readInt64 (o, "glitchSteps", 0, std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max());
    c.glitchOn = readBool (o, "glitchOn");
    c.compOn = readBool (o, "compOn");
    c.compThreshold = readFloat (o, "compThreshold", -18.0f, -48.0f, 0.0f);
    c.compRatio = readFloat (o, "compRatio", 4.0f, 1.0f, 20.0f);
    c.compAttack = readFloat (o, "compAttack", 12.0f, 0.2f, 80.0f);
    c.compRelease = readFloat (o, "compRelease", 140.0f, 10.0f, 500.0f);
    c.compMakeup = readFloat (o, "compMakeup", 0.0f, 0.0f, 24.0f);
    c.deEssOn = readBool (o, "deEssOn");
    c.deEssFreq = readFloat (o, "deEssFreq", 6000.0f, 2000.0f, 16000.0f);
    c.deEssThreshold = readFloat (o, "deEssThreshold", -30.0f, -60.0f, 0.0f);
    c.deEssRange = readFloat (o, "deEssRange", 6.0f, 0.0f, 24.0f);
    c.dynWasOn = readInt (o, "dynWasOn", 0, 0, 15);
    // Has to stay below readClipEqKeys, which replaces the whole color settings and would wipe the
    // moved crush values, and below the glitch keys it takes them from.
    upgradeGlitchCrush (c);
    c.loop = readBool (o, "loop");
    c.fadeIn = readInt (o, "fadeIn", 0, 0, intMax);
    c.fadeOut = readInt (o, "fadeOut", 0, 0, intMax);
    c.pitch = readInt (o, "pitch", 0, -24, 24);
    c.fine = readFloat (o, "fine", 0.0f, -100.0f, 100.0f);
    c.editVolume = readFloat (o, "editVolume", 1.0f, 0.0f, 1.0f);
    c.editAttack = readFloat (o, "editAttack", 0.0f, 0.0f, 2.0f);
    c.editDecay = readFloat (o, "editDecay", 0.0f, 0.0f, 2.0f);
    c.editRelease = readFloat (o, "editRelease", 0.0f, 0.0f, 2.0f);
    c.editSustain = readFloat (o, "editSustain", 1.0f, 0.0f, 1.0f);
    c.editLength = readFloat (o, "editLength", 1.0f, 0.05f, 1.0f);
    c.editLow = readFloat (o, "editLow", 0.0f, 0.0f, 1.0f);
    c.editHigh = readFloat (o, "editHigh", 0.0f, 0.0f, 1.0f);
    c.editPan = readFloat (o, "editPan", 0.0f, -1.0f, 1.0f);
    c.editWidth = readFloat (o, "editWidth", 1.0f, 0.0f, 2.0f);
    c.editOff = has (o, "editOff") && readBool (o, "editOff");
    // A stash in an entry that is not switched off is dropped.
    c.editStash = c.editOff ? readText (o, "editStash") : juce::String();
    c.editReverse = readBool (o, "editReverse");
    c.kind = readText (o, "kind");
    readClipEditedKeys (o, c);
    c.pageUrl = readText (o, "pageUrl");
    c.pageTitle = readText (o, "pageTitle");
    c.description = readText (o, "description");
    // Uses the name as settled above, so at the least it becomes "clip".
    if (c.description.isEmpty())
        c.description = c.name;
    // Without the key, the clip's present tags stay.
    if (auto* tags = property (o, "fileTags"))
        c.fileTags = fileTagsFromVar (*tags);
    // The crop passes without a check against the audio, whose length is not part of the entry.
    // ClipRules::normaliseCrop can fit it once the samples are there: a start and end both read as
    // 0 then become the whole clip.
    c.cropStart = readInt (o, "cropStart", 0, intMin, intMax);
    c.cropEnd = readInt (o, "cropEnd", 0, intMin, intMax);
    c.bitDepth = readInt (o, "bitDepth", 0, intMin, intMax);
    c.bitFloat = readBool (o, "bitFloat");
    c.analysisDetailed = readBool (o, "analysisDetailed");

    // Typed tempo and key are kept even before the detailed reading is done.
    if (c.analysisDetailed || c.bpmEdited)
    {
        c.bpm = readNumber (o, "bpm", 0.0, -1.0e9, 1.0e9);
        // The same bounds as in tempoText; a tempo outside them counts as none, so 300 is read as
        // 0.
        if (c.bpm < 40 || c.bpm > 240)
            c.bpm = 0;
    }
    if (c.analysisDetailed || c.keyEdited)
        c.key = readText (o, "key");
}

// The inverse of parseFxExtra. Since that splits at every semicolon, the inner texts must not
// contain one. The reverb has no type field here.
juce::String fxExtraText (const FxSettings& fx)
{
    return "dt=" + juce::String (fx.delay.type) + ";ct=" + juce::String (fx.chorus.type)
         + ";rx=" + fxExtraToString (fx.reverb) + ";dx=" + fxExtraToString (fx.delay)
         + ";cx=" + fxExtraToString (fx.chorus) + ";har=" + harmonyToString (fx.harmony);
}

// Compares the stored texts, so two settings count as equal when they would be saved alike, even
// if a field outside the text differs.
bool harmonyIsDefault (const HarmonySettings& harmony)
{
    return harmonyToString (harmony) == harmonyToString (HarmonySettings {});
}

// Fields may come in any order, and a later one of the same name is applied after the earlier.
// Pieces without "=" and unknown names are skipped, and what the text does not mention stays as it
// was in fx.
void parseFxExtra (const juce::String& text, FxSettings& fx)
{
    for (auto& field : juce::StringArray::fromTokens (text, ";", ""))
    {
        // Only the first "=" splits, so a value may contain more of them.
        const int eq = field.indexOfChar ('=');
        if (eq < 0)
            continue;
        const auto name = field.substring (0, eq).trim();
        const auto value = field.substring (eq + 1).trim();
        // Text that is no number gives 0, and "dt=7" is held to 3.
        if (name == "dt")
            fx.delay.type = std::clamp (value.getIntValue(), 0, 3);
        else if (name == "ct")
            fx.chorus.type = std::clamp (value.getIntValue(), 0, 2);
        else if (name == "rx")
            fxExtraFromString (fx.reverb, value);
        else if (name == "dx")
            fxExtraFromString (fx.delay, value);
        else if (name == "cx")
            fxExtraFromString (fx.chorus, value);
        else if (name == "har")
            harmonyFromString (fx.harmony, value);
    }
}

}

