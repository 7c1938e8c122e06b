#include "clips/ClipEntryKeys.h"
#include "browser/JsonFields.h"
#include "export/FileTag.h"
#include "effects/RackSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// A key built once per call site: writing an entry then costs no string
// pool look-ups.
#define KEY(name) ([]() -> const juce::Identifier& { static const juce::Identifier id (name); return id; }())

namespace
{
    const juce::var* property (const juce::var& object, const juce::Identifier& key)
    {
        if (auto* o = object.getDynamicObject())
            if (auto* v = o->getProperties().getVarPointer (key))
                return v;
        return nullptr;
    }

    bool has (const juce::var& object, const juce::Identifier& key) { return property (object, key) != nullptr; }

    // A number as the JSON conversion gives it, NaN read as 0.
    double number (const juce::var& v)
    {
        double d = 0;
        if (v.isInt() || v.isInt64() || v.isBool())
            d = (double) (juce::int64) v;
        else
            d = (double) v;
        return std::isnan (d) ? 0.0 : d;
    }

    double readNumber (const juce::var& o, const juce::Identifier& key, double absent, double lo, double hi)
    {
        if (auto* v = property (o, key))
            return std::clamp (number (*v), lo, hi);
        return absent;
    }

    float readFloat (const juce::var& o, const juce::Identifier& key, float absent, float lo, float hi)
    {
        return (float) readNumber (o, key, absent, lo, hi);
    }

    juce::int64 readInt64 (const juce::var& o, const juce::Identifier& key, juce::int64 absent, juce::int64 lo, juce::int64 hi)
    {
        auto* v = property (o, key);
        if (v == nullptr)
            return absent;
        if (v->isInt() || v->isInt64() || v->isBool())
            return std::clamp ((juce::int64) *v, lo, hi);
        if (v->isString())
            return std::clamp (v->toString().getLargeIntValue(), lo, hi);
        const double d = std::clamp (number (*v), (double) lo, (double) hi);
        return (juce::int64) d;
    }

    int readInt (const juce::var& o, const juce::Identifier& key, int absent, int lo, int hi)
    {
        return (int) readInt64 (o, key, absent, lo, hi);
    }

    constexpr int intMin = std::numeric_limits<int>::min();
    constexpr int intMax = std::numeric_limits<int>::max();

    bool readBool (const juce::var& o, const juce::Identifier& key) { return MainHelpers::jsonBool (o, key); }
    juce::String readText (const juce::var& o, const juce::Identifier& key) { return MainHelpers::jsonString (o, key); }

    juce::var num (float f) { return juce::var ((double) f); }

    juce::String pointKey (int i, const char* part) { return "eqP" + juce::String (i) + part; }

    // The 48 EQ point keys, built once.
    const juce::Identifier& pointId (int i, int part)
    {
        static const auto table = [] {
            std::vector<juce::Identifier> ids;
            for (int p = 0; p < 8; ++p)
                for (auto* name : { "on", "type", "hz", "db", "q", "slope" })
                    ids.emplace_back (pointKey (p, name));
            return ids;
        }();
        return table[(size_t) (i * 6 + part)];
    }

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

}

namespace MainHelpers
{

float readUnitKey (const juce::var& object, const juce::Identifier& key, float defaultValue)
{
    return readFloat (object, key, defaultValue, 0.0f, 1.0f);
}

void writeClipEqKeys (juce::DynamicObject& o, const Clip& c)
{
    o.setProperty (KEY ("eqPointShown"), c.eqPointShown);
    for (int i = 0; i < 8; ++i)
    {
        o.setProperty (pointId (i, 0), c.eqPointOn[(size_t) i]);
        o.setProperty (pointId (i, 1), c.eqPointType[(size_t) i]);
        o.setProperty (pointId (i, 2), num (c.eqPointHz[(size_t) i]));
        o.setProperty (pointId (i, 3), num (c.eqPointDb[(size_t) i]));
        o.setProperty (pointId (i, 4), num (c.eqPointQ[(size_t) i]));
        o.setProperty (pointId (i, 5), c.eqPointSlope[(size_t) i]);
    }
    o.setProperty (KEY ("limitOn"), c.limitOn);
    o.setProperty (KEY ("limitThreshold"), num (c.limitThreshold));
    o.setProperty (KEY ("limitRelease"), num (c.limitRelease));
    o.setProperty (KEY ("limitCeiling"), num (c.limitCeiling));
    o.setProperty (KEY ("limitGain"), num (c.limitGain));
    o.setProperty (KEY ("driveOn"), c.driveOn);
    o.setProperty (KEY ("driveAmount"), num (c.driveAmount));
    o.setProperty (KEY ("driveFilter"), num (c.driveFilter));
    o.setProperty (KEY ("driveMix"), num (c.driveMix));
    o.setProperty (KEY ("driveMode"), c.driveMode);
    o.setProperty (KEY ("driveWave"), c.driveWave);
    o.setProperty (KEY ("color"), colorToString (c.color));
}

void readClipEqKeys (const juce::var& o, Clip& c)
{
    if (! has (o, "eqP0on") && ! has (o, "limitOn") && ! has (o, "driveOn"))
        return;

    if (has (o, "eqPointShown"))
        c.eqPointShown = readInt (o, "eqPointShown", 0, 0, 7);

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
            c.eqPointSlope[idx] = slope >= 96 ? 96 : slope >= 24 ? 24 : 12;
        }
    }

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

void writeClipFxKeys (juce::DynamicObject& o, const Clip& c)
{
    o.setProperty (KEY ("fxKind"), c.fxShown);
    o.setProperty (KEY ("fxType"), c.fxType);
    o.setProperty (KEY ("fxMix"), num (c.fxMix));
    o.setProperty (KEY ("fxA"), num (c.fxA));
    o.setProperty (KEY ("fxB"), num (c.fxB));
    o.setProperty (KEY ("fxOn"), c.fxReverbOn || c.fxDelayOn || c.fxChorusOn);
    o.setProperty (KEY ("fxShown"), c.fxShown);
    o.setProperty (KEY ("fxReverbOn"), c.fxReverbOn);
    o.setProperty (KEY ("fxReverbMix"), num (c.fxReverbMix));
    o.setProperty (KEY ("fxReverbA"), num (c.fxReverbA));
    o.setProperty (KEY ("fxReverbB"), num (c.fxReverbB));
    o.setProperty (KEY ("fxDelayOn"), c.fxDelayOn);
    o.setProperty (KEY ("fxDelayMix"), num (c.fxDelayMix));
    o.setProperty (KEY ("fxDelayA"), num (c.fxDelayA));
    o.setProperty (KEY ("fxDelayB"), num (c.fxDelayB));
    o.setProperty (KEY ("fxChorusOn"), c.fxChorusOn);
    o.setProperty (KEY ("fxChorusMix"), num (c.fxChorusMix));
    o.setProperty (KEY ("fxChorusA"), num (c.fxChorusA));
    o.setProperty (KEY ("fxChorusB"), num (c.fxChorusB));
    o.setProperty (KEY ("fxExtra"), c.fxExtra);
}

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
        c.fxShown = kind >= 1 ? kind : 1;
        if (kind == 1) { c.fxReverbOn = on; c.fxReverbMix = mix; c.fxReverbA = a; c.fxReverbB = b; }
        if (kind == 2) { c.fxDelayOn = on; c.fxDelayMix = mix; c.fxDelayA = a; c.fxDelayB = b; }
        if (kind == 3) { c.fxChorusOn = on; c.fxChorusMix = mix; c.fxChorusA = a; c.fxChorusB = b; }
    }

    c.fxExtra = readText (o, "fxExtra");
    c.fxKind = c.fxShown;
    c.fxOn = c.fxReverbOn || c.fxDelayOn || c.fxChorusOn;
    switch (c.fxShown)
    {
        case 2: c.fxMix = c.fxDelayMix; c.fxA = c.fxDelayA; c.fxB = c.fxDelayB; break;
        case 3: c.fxMix = c.fxChorusMix; c.fxA = c.fxChorusA; c.fxB = c.fxChorusB; break;
        default: c.fxMix = c.fxReverbMix; c.fxA = c.fxReverbA; c.fxB = c.fxReverbB; break;
    }
}

void writeClipEditedKeys (juce::DynamicObject& o, const Clip& c)
{
    o.setProperty (KEY ("kindEdited"), c.kindEdited);
    o.setProperty (KEY ("bpmEdited"), c.bpmEdited);
    o.setProperty (KEY ("keyEdited"), c.keyEdited);
    o.setProperty (KEY ("lengthText"), c.lengthText);
    o.setProperty (KEY ("rateText"), c.rateText);
    o.setProperty (KEY ("quality"), c.quality);
    o.setProperty (KEY ("bitText"), c.bitText);
}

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
    juce::var entry (o);

    o->setProperty (KEY ("id"), c.id);
    o->setProperty (KEY ("name"), c.name);
    o->setProperty (KEY ("nameEdited"), c.nameEdited);
    o->setProperty (KEY ("normalize"), c.normalize);
    o->setProperty (KEY ("mono"), c.mono);
    o->setProperty (KEY ("spread"), c.spread);
    o->setProperty (KEY ("dither"), c.dither);
    o->setProperty (KEY ("eqLow"), num (c.eqLow));
    o->setProperty (KEY ("eqHigh"), num (c.eqHigh));
    o->setProperty (KEY ("eqCurve"), c.eqCurve);
    o->setProperty (KEY ("eqOn"), c.eqOn);
    writeClipEqKeys (*o, c);
    writeClipFxKeys (*o, c);
    o->setProperty (KEY ("glitchKind"), c.glitchKind);
    o->setProperty (KEY ("glitchA"), num (c.glitchA));
    o->setProperty (KEY ("glitchB"), num (c.glitchB));
    o->setProperty (KEY ("glitchC"), num (c.glitchC));
    o->setProperty (KEY ("glitchStyle"), c.glitchStyle);
    o->setProperty (KEY ("glitchFilter"), c.glitchFilter);
    o->setProperty (KEY ("glitchTone"), num (c.glitchTone));
    o->setProperty (KEY ("glitchMix"), num (c.glitchMix));
    o->setProperty (KEY ("glitchSteps"), c.glitchSteps);
    o->setProperty (KEY ("glitchOn"), c.glitchOn);
    o->setProperty (KEY ("compOn"), c.compOn);
    o->setProperty (KEY ("compThreshold"), num (c.compThreshold));
    o->setProperty (KEY ("compRatio"), num (c.compRatio));
    o->setProperty (KEY ("compAttack"), num (c.compAttack));
    o->setProperty (KEY ("compRelease"), num (c.compRelease));
    o->setProperty (KEY ("compMakeup"), num (c.compMakeup));
    o->setProperty (KEY ("deEssOn"), c.deEssOn);
    o->setProperty (KEY ("deEssFreq"), num (c.deEssFreq));
    o->setProperty (KEY ("deEssThreshold"), num (c.deEssThreshold));
    o->setProperty (KEY ("deEssRange"), num (c.deEssRange));
    o->setProperty (KEY ("loop"), c.loop);
    o->setProperty (KEY ("fadeIn"), c.fadeIn);
    o->setProperty (KEY ("fadeOut"), c.fadeOut);
    o->setProperty (KEY ("pitch"), c.pitch);
    o->setProperty (KEY ("fine"), num (c.fine));
    o->setProperty (KEY ("editVolume"), num (c.editVolume));
    o->setProperty (KEY ("editAttack"), num (c.editAttack));
    o->setProperty (KEY ("editDecay"), num (c.editDecay));
    o->setProperty (KEY ("editRelease"), num (c.editRelease));
    o->setProperty (KEY ("editSustain"), num (c.editSustain));
    o->setProperty (KEY ("editLength"), num (c.editLength));
    o->setProperty (KEY ("editLow"), num (c.editLow));
    o->setProperty (KEY ("editHigh"), num (c.editHigh));
    o->setProperty (KEY ("editPan"), num (c.editPan));
    o->setProperty (KEY ("editWidth"), num (c.editWidth));
    if (c.editOff)
    {
        o->setProperty (KEY ("editOff"), true);
        o->setProperty (KEY ("editStash"), c.editStash);
    }
    o->setProperty (KEY ("editReverse"), c.editReverse);
    o->setProperty (KEY ("kind"), c.kind);
    writeClipEditedKeys (*o, c);
    o->setProperty (KEY ("pageUrl"), c.pageUrl);
    o->setProperty (KEY ("pageTitle"), c.pageTitle);
    o->setProperty (KEY ("description"), c.description);
    o->setProperty (KEY ("fileTags"), fileTagsToVar (c.fileTags));
    o->setProperty (KEY ("savedFile"), c.savedFile);
    o->setProperty (KEY ("cropStart"), c.cropStart);
    o->setProperty (KEY ("cropEnd"), c.cropEnd);
    o->setProperty (KEY ("bpm"), c.bpm);
    o->setProperty (KEY ("key"), c.key);
    o->setProperty (KEY ("analysisDetailed"), c.analysisDetailed);
    o->setProperty (KEY ("bitDepth"), c.bitDepth);
    o->setProperty (KEY ("bitFloat"), c.bitFloat);
    o->setProperty (KEY ("session"), c.sessionFile == juce::File() ? juce::String() : c.sessionFile.getFileName());
    return entry;
}

void readClipEntryKeys (const juce::var& o, Clip& c)
{
    c.name = readText (o, "name").trim();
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
    c.editStash = c.editOff ? readText (o, "editStash") : juce::String();
    c.editReverse = readBool (o, "editReverse");
    c.kind = readText (o, "kind");
    readClipEditedKeys (o, c);
    c.pageUrl = readText (o, "pageUrl");
    c.pageTitle = readText (o, "pageTitle");
    c.description = readText (o, "description");
    if (c.description.isEmpty())
        c.description = c.name;
    if (auto* tags = property (o, "fileTags"))
        c.fileTags = fileTagsFromVar (*tags);
    c.cropStart = readInt (o, "cropStart", 0, intMin, intMax);
    c.cropEnd = readInt (o, "cropEnd", 0, intMin, intMax);
    c.bitDepth = readInt (o, "bitDepth", 0, intMin, intMax);
    c.bitFloat = readBool (o, "bitFloat");
    c.analysisDetailed = readBool (o, "analysisDetailed");

    // Typed tempo and key are kept even before the detailed reading is done.
    if (c.analysisDetailed || c.bpmEdited)
    {
        c.bpm = readNumber (o, "bpm", 0.0, -1.0e9, 1.0e9);
        if (c.bpm < 40 || c.bpm > 240)
            c.bpm = 0;
    }
    if (c.analysisDetailed || c.keyEdited)
        c.key = readText (o, "key");
}

juce::String fxExtraText (const FxSettings& fx)
{
    return "dt=" + juce::String (fx.delay.type) + ";ct=" + juce::String (fx.chorus.type)
         + ";rx=" + fxExtraToString (fx.reverb) + ";dx=" + fxExtraToString (fx.delay)
         + ";cx=" + fxExtraToString (fx.chorus) + ";har=" + harmonyToString (fx.harmony);
}

bool harmonyIsDefault (const HarmonySettings& harmony)
{
    return harmonyToString (harmony) == harmonyToString (HarmonySettings {});
}

void parseFxExtra (const juce::String& text, FxSettings& fx)
{
    for (auto& field : juce::StringArray::fromTokens (text, ";", ""))
    {
        const int eq = field.indexOfChar ('=');
        if (eq < 0)
            continue;
        const auto name = field.substring (0, eq).trim();
        const auto value = field.substring (eq + 1).trim();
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

