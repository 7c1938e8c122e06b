/*
 * Turns synth settings into JSON and back, and stores them as patch files. On saving,
 * settingsToVar builds one object with nested oscillator, sh101 and mega objects, and
 * writePatchFile wraps it under "patch" and replaces the file. On loading, loadPatchFile checks
 * size and nesting, parses, lets settingsFromVar lay the JSON over a copy of the live patch, and
 * publishes the result under the lock. The key strings are the only link between the two
 * directions, so a key renamed on one side alone silently reads as missing. What a missing key
 * means differs from field to field, which keeps files with fewer keys loadable.
 */
#include "instruments/KeyboardSynth.h"
#include "base/FileReplace.h"
#include "base/JsonRead.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace
{
// Inclusive limit, tested on the file size before any text is read into memory.
constexpr juce::int64 maxPatchFileBytes = 1024 * 1024;
// Depth 64 is accepted and 65 refused. It is measured on the raw text, so deeper input never
// reaches the parser.
constexpr int maxPatchNesting = 64;

using Obj = juce::DynamicObject;

void putI (Obj& o, const char* key, int v) { o.setProperty (key, v); }
// Widening float to double is exact, so nothing is lost before the number is printed.
void putF (Obj& o, const char* key, float v) { o.setProperty (key, (double) v); }
void putB (Obj& o, const char* key, bool v) { o.setProperty (key, v); }

// The clamp has to come before the cast, because converting an out-of-range double to int is
// undefined. For example 3e9 gives 2147483647 and -2.9 gives -2.
int saturate (double d)
{
    // NaN passes through std::clamp unchanged, so it needs its own exit before the cast.
    if (std::isnan (d))
        return 0;
    d = std::clamp (d, (double) INT_MIN, (double) INT_MAX);
    return (int) std::trunc (d);
}

// A JSON value's integer conversion, saturated to 32 bits and truncated toward zero.
int toInt (const juce::var& v)
{
    // Handled here because the var's own int conversion would not saturate a double.
    if (v.isDouble())
        return saturate ((double) v);
    // A plain narrowing would keep just the low 32 bits, turning 4294967297 into 1; clamped, it
    // becomes 2147483647.
    if (v.isInt64())
        return (int) std::clamp ((juce::int64) v, (juce::int64) INT_MIN, (juce::int64) INT_MAX);
    // Numbers written as text are accepted: "12.7" gives 12, and text that doesn't start with a
    // number gives 0.
    if (v.isString())
        return saturate (v.toString().getDoubleValue());
    // What remains is an int or bool, which fits as it is, or a value with no number in it, such
    // as void or an object, which gives 0.
    return (int) v;
}

// Unlike toInt, this hands NaN on as NaN instead of 0. The settings readers run a sanitize step
// after their last field.
float toFloat (const juce::var& v)
{
    const double d = v.isString() ? v.toString().getDoubleValue() : (double) v;
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();
    // Clamping first keeps the narrowing defined: 1e300 and infinity both end as FLT_MAX.
    return (float) std::clamp (d, (double) -FLT_MAX, (double) FLT_MAX);
}

bool toBool (const juce::var& v) { return (bool) v; }

// Reads fields by key and leaves a field untouched when its key is missing, so whatever the caller
// put there beforehand acts as the default. A key that is present with a void value still counts
// as present and converts to 0. It holds only a reference, so the JSON object must outlive it.
struct Reader
{
    const juce::DynamicObject& o;
    bool has (const char* key) const { return o.hasProperty (key); }
    // For a missing key this yields a void var, so callers can ask it for an object or array and
    // get nullptr without testing has() first.
    const juce::var& get (const char* key) const { return o.getProperty (key); }
    void i (const char* key, int& field) const { if (has (key)) field = toInt (get (key)); }
    void f (const char* key, float& field) const { if (has (key)) field = toFloat (get (key)); }
    void b (const char* key, bool& field) const { if (has (key)) field = toBool (get (key)); }
};

juce::var oscillatorToVar (const KeyboardSynth::Oscillator& o)
{
    // The raw pointer gets its owner when it is wrapped in the returned var, so no early return
    // may be added in between.
    auto* obj = new Obj();
    putI (*obj, "shape", o.shape);
    putI (*obj, "semi", o.semi);
    putF (*obj, "level", o.level);
    putF (*obj, "detune", o.detune);
    return juce::var (obj);
}

// Overwrites just the keys that are present; if v is no object at all, o keeps its values.
void readOscillator (const juce::var& v, KeyboardSynth::Oscillator& o)
{
    auto* obj = v.getDynamicObject();
    if (obj == nullptr)
        return;
    Reader r { *obj };
    r.i ("shape", o.shape);
    // "semi" wins when both keys exist. "oct" counts whole octaves, so oct 2 becomes semi 24. The
    // product is formed in 64 bits because a saturated oct times 12 would overflow int.
    if (r.has ("semi"))
        o.semi = toInt (r.get ("semi"));
    else if (r.has ("oct"))
        o.semi = (int) std::clamp ((juce::int64) toInt (r.get ("oct")) * 12, (juce::int64) INT_MIN, (juce::int64) INT_MAX);
    r.f ("level", o.level);
    r.f ("detune", o.detune);
}

juce::var sh101ToVar (const Sh101::Settings& s)
{
    auto* o = new Obj();
    putF (*o, "lfoRate", s.lfoRate);
    putF (*o, "vcoMod", s.vcoMod);
    putF (*o, "pulseWidth", s.pulseWidth);
    putF (*o, "pulseLevel", s.pulseLevel);
    putF (*o, "sawLevel", s.sawLevel);
    putF (*o, "subLevel", s.subLevel);
    putF (*o, "noiseLevel", s.noiseLevel);
    putF (*o, "cutoff", s.cutoff);
    putF (*o, "resonance", s.resonance);
    putF (*o, "envAmount", s.envAmount);
    putF (*o, "lfoAmount", s.lfoAmount);
    putF (*o, "keyTrack", s.keyTrack);
    putF (*o, "attack", s.attack);
    putF (*o, "decay", s.decay);
    putF (*o, "sustain", s.sustain);
    putF (*o, "release", s.release);
    putF (*o, "portaTime", s.portaTime);
    putF (*o, "detune", s.detune);
    putF (*o, "spread", s.spread);
    putF (*o, "drift", s.drift);
    putF (*o, "fAttack", s.fAttack);
    putF (*o, "fDecay", s.fDecay);
    putF (*o, "fSustain", s.fSustain);
    putF (*o, "fRelease", s.fRelease);
    putF (*o, "level", s.level);
    putF (*o, "bendVco", s.bendVco);
    putF (*o, "bendVcf", s.bendVcf);
    putF (*o, "lfoMod", s.lfoMod);
    putI (*o, "lfoWave", s.lfoWave);
    putI (*o, "range", s.range);
    putI (*o, "pwmSource", s.pwmSource);
    putI (*o, "subMode", s.subMode);
    putI (*o, "vcaMode", s.vcaMode);
    putI (*o, "trigger", s.trigger);
    putI (*o, "portaMode", s.portaMode);
    putI (*o, "voiceMode", s.voiceMode);
    putI (*o, "voices", s.voices);
    putI (*o, "unison", s.unison);
    putB (*o, "filterEnv", s.filterEnv);
    return juce::var (o);
}

// Missing keys take the values of defaultSettings(), not those of the live patch, so a file gives
// the same sh101 settings whatever was playing before.
Sh101::Settings sh101FromVar (const juce::var& v)
{
    Sh101::Settings s = KeyboardSynth::defaultSettings().sh101;
    auto* obj = v.getDynamicObject();
    if (obj == nullptr)
        return s;
    Reader r { *obj };
    r.f ("lfoRate", s.lfoRate);
    r.f ("vcoMod", s.vcoMod);
    r.f ("pulseWidth", s.pulseWidth);
    r.f ("pulseLevel", s.pulseLevel);
    r.f ("sawLevel", s.sawLevel);
    r.f ("subLevel", s.subLevel);
    r.f ("noiseLevel", s.noiseLevel);
    r.f ("cutoff", s.cutoff);
    r.f ("resonance", s.resonance);
    r.f ("envAmount", s.envAmount);
    r.f ("lfoAmount", s.lfoAmount);
    r.f ("keyTrack", s.keyTrack);
    r.f ("attack", s.attack);
    r.f ("decay", s.decay);
    r.f ("sustain", s.sustain);
    r.f ("release", s.release);
    r.f ("portaTime", s.portaTime);
    r.f ("detune", s.detune);
    r.f ("spread", s.spread);
    r.f ("drift", s.drift);
    r.f ("fAttack", s.fAttack);
    r.f ("fDecay", s.fDecay);
    r.f ("fSustain", s.fSustain);
    r.f ("fRelease", s.fRelease);
    r.f ("level", s.level);
    r.f ("bendVco", s.bendVco);
    r.f ("bendVcf", s.bendVcf);
    r.f ("lfoMod", s.lfoMod);
    r.i ("lfoWave", s.lfoWave);
    r.i ("range", s.range);
    r.i ("pwmSource", s.pwmSource);
    r.i ("subMode", s.subMode);
    r.i ("vcaMode", s.vcaMode);
    r.i ("trigger", s.trigger);
    r.i ("portaMode", s.portaMode);
    r.i ("voiceMode", s.voiceMode);
    r.i ("voices", s.voices);
    r.i ("unison", s.unison);
    r.b ("filterEnv", s.filterEnv);
    // Runs after the last field, so out-of-range numbers from the file pass through it before
    // anyone uses them.
    return Sh101::sanitizeSettings (s);
}

juce::var megaToVar (const Mega::Settings& s)
{
    auto* o = new Obj();
    putI (*o, "algorithm", s.algorithm);
    putI (*o, "feedback", s.feedback);
    putI (*o, "lfo", s.lfo);
    putI (*o, "ams", s.ams);
    putI (*o, "fms", s.fms);
    putI (*o, "voices", s.voices);
    putI (*o, "octave", s.octave);
    putI (*o, "tone", s.tone);
    putF (*o, "velocity", s.velocity);
    putF (*o, "bend", s.bend);
    putF (*o, "vibrato", s.vibrato);
    putF (*o, "level", s.level);
    putB (*o, "retrig", s.retrig);
    putF (*o, "glide", s.glide);
    putB (*o, "simple", s.simple);
    putI (*o, "wave", s.wave);
    putI (*o, "layer", s.layer);
    putF (*o, "bright", s.bright);
    putF (*o, "bite", s.bite);
    putF (*o, "pluck", s.pluck);
    putF (*o, "attack", s.attack);
    putF (*o, "decay", s.decay);
    putF (*o, "sustain", s.sustain);
    putF (*o, "release", s.release);
    putF (*o, "wobble", s.wobble);
    // An operator is identified by its position in this array alone; megaFromVar reads entry i
    // back into operators[i].
    juce::Array<juce::var> ops;
    for (const auto& op : s.operators)
    {
        auto* p = new Obj();
        putI (*p, "ar", op.ar);
        putI (*p, "d1r", op.d1r);
        putI (*p, "sl", op.sl);
        putI (*p, "d2r", op.d2r);
        putI (*p, "rr", op.rr);
        putI (*p, "tl", op.tl);
        putI (*p, "mul", op.mul);
        putI (*p, "dt", op.dt);
        putI (*p, "rs", op.rs);
        putI (*p, "am", op.am);
        putI (*p, "ssg", op.ssg);
        putI (*p, "vel", op.vel);
        putI (*p, "ksl", op.ksl);
        ops.add (juce::var (p));
    }
    o->setProperty ("operators", ops);
    return juce::var (o);
}

// Starts from defaultSettings() like sh101FromVar. The algorithm must be read before the
// operators, because the fallback for "vel" depends on it.
Mega::Settings megaFromVar (const juce::var& v)
{
    Mega::Settings s = KeyboardSynth::defaultSettings().mega;
    auto* obj = v.getDynamicObject();
    if (obj == nullptr)
        return s;
    Reader r { *obj };
    r.i ("algorithm", s.algorithm);
    r.i ("feedback", s.feedback);
    r.i ("lfo", s.lfo);
    r.i ("ams", s.ams);
    r.i ("fms", s.fms);
    r.i ("voices", s.voices);
    r.i ("octave", s.octave);
    r.i ("tone", s.tone);
    r.f ("velocity", s.velocity);
    r.f ("bend", s.bend);
    r.f ("vibrato", s.vibrato);
    r.f ("level", s.level);
    r.b ("retrig", s.retrig);
    r.f ("glide", s.glide);
    // A missing key means false here, whatever the default settings hold, unlike the fields around
    // it.
    s.simple = r.has ("simple") ? toBool (r.get ("simple")) : false;
    r.i ("wave", s.wave);
    r.i ("layer", s.layer);
    r.f ("bright", s.bright);
    r.f ("bite", s.bite);
    r.f ("pluck", s.pluck);
    r.f ("attack", s.attack);
    r.f ("decay", s.decay);
    r.f ("sustain", s.sustain);
    r.f ("release", s.release);
    r.f ("wobble", s.wobble);
    if (auto* ops = r.get ("operators").getArray())
    {
        // Entries past the fourth are ignored, and a shorter array leaves the remaining operators
        // at their defaults.
        const int count = std::min (4, ops->size());
        for (int i = 0; i < count; ++i)
        {
            auto* opObj = ops->getReference (i).getDynamicObject();
            // Skipping an entry doesn't shift the later ones: in [null, {...}] the object still
            // goes to operator 1, and operator 0 keeps its defaults.
            if (opObj == nullptr)
                continue;
            Reader q { *opObj };
            auto& op = s.operators[(size_t) i];
            q.i ("ar", op.ar);
            q.i ("d1r", op.d1r);
            q.i ("sl", op.sl);
            q.i ("d2r", op.d2r);
            q.i ("rr", op.rr);
            q.i ("tl", op.tl);
            q.i ("mul", op.mul);
            q.i ("dt", op.dt);
            q.i ("rs", op.rs);
            q.i ("am", op.am);
            q.i ("ssg", op.ssg);
            // Without "vel" the value follows the operator's role in the chosen algorithm: 6 for a
            // carrier, 0 for the others.
            op.vel = q.has ("vel") ? toInt (q.get ("vel")) : (Mega::isCarrier (s.algorithm, i) ? 6 : 0);
            q.i ("ksl", op.ksl);
        }
    }
    return Mega::sanitizeSettings (s);
}

} // namespace

// Nesting depth of JSON text, counting brackets outside strings.
int KeyboardSynth::jsonNestingDepth (const juce::String& text)
{
    // A single pass that counts without validating. For {"a":[1,{"b":"]"}]} the depth climbs to 3,
    // and the bracket inside the string is ignored.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (inString)
        {
            // An escape covers exactly one character. In "a\\" the second backslash is used up by
            // the first, so the quote after it does end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        // A stray closing bracket can't push the depth below 0, so it can't hide brackets that
        // open later: ]]][[ still counts as 2.
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max (deepest, ++depth);
        else if (c == ']' || c == '}')
            depth = std::max (0, depth - 1);
    }
    return deepest;
}
// Writes the values of both engines whichever model is selected, so the settings of the one not in
// use survive a save and load.
juce::var KeyboardSynth::settingsToVar (const Settings& s)
{
    auto* o = new Obj();
    o->setProperty ("a", oscillatorToVar (s.a));
    o->setProperty ("b", oscillatorToVar (s.b));
    putF (*o, "cutoff", s.cutoff);
    putF (*o, "resonance", s.resonance);
    putF (*o, "filterEnv", s.filterEnv);
    putI (*o, "filter", s.filter);
    putI (*o, "unison", s.unison);
    putI (*o, "polyphony", s.polyphony);
    putF (*o, "noise", s.noise);
    putF (*o, "attack", s.attack);
    putF (*o, "decay", s.decay);
    putF (*o, "sustain", s.sustain);
    putF (*o, "release", s.release);
    putF (*o, "sampleLevel", s.sampleLevel);
    putF (*o, "sampleStart", s.sampleStart);
    putB (*o, "sampleLoop", s.sampleLoop);
    putI (*o, "tune", s.tune);
    putI (*o, "engine", s.engine);
    putF (*o, "harmonics", s.harmonics);
    putF (*o, "timbre", s.timbre);
    putF (*o, "morph", s.morph);
    putB (*o, "tone", s.tone);
    putI (*o, "slope", s.slope);
    putF (*o, "drive", s.drive);
    putF (*o, "keyTrack", s.keyTrack);
    putF (*o, "velCutoff", s.velCutoff);
    putF (*o, "velAmp", s.velAmp);
    putF (*o, "fAttack", s.fAttack);
    putF (*o, "fDecay", s.fDecay);
    putF (*o, "fSustain", s.fSustain);
    putF (*o, "fRelease", s.fRelease);
    putF (*o, "glide", s.glide);
    putF (*o, "sub", s.sub);
    putF (*o, "pulseWidth", s.pulseWidth);
    putF (*o, "spread", s.spread);
    putF (*o, "width", s.width);
    putI (*o, "lfoShape", s.lfoShape);
    putF (*o, "lfoRate", s.lfoRate);
    putF (*o, "lfoDepth", s.lfoDepth);
    putI (*o, "lfoTarget", s.lfoTarget);
    putI (*o, "model", s.model);
    o->setProperty ("sh101", sh101ToVar (s.sh101));
    o->setProperty ("mega", megaToVar (s.mega));
    return juce::var (o);
}

// There are three rules for a missing key. Fields read through r keep the value from defaults,
// fields read through the local f and i take a stated fallback, and sh101 and mega fall back to
// defaultSettings(). So an empty object keeps the caller's cutoff but sets polyphony to 16 and
// unison to 1.
KeyboardSynth::Settings KeyboardSynth::settingsFromVar (const juce::var& v, const Settings& defaults)
{
    auto* obj = v.getDynamicObject();
    if (obj == nullptr)
        return defaults;
    // Not the same as the defaults parameter: loadPatchFile passes the live patch there, while
    // base is independent of what is playing.
    const Settings base = defaultSettings();
    Settings s = defaults;
    Reader r { *obj };

    if (r.has ("a"))
        readOscillator (r.get ("a"), s.a);
    if (r.has ("b"))
        readOscillator (r.get ("b"), s.b);

    // These differ from r.f and r.i in that they write the field even when the key is missing.
    // Swapping one kind for the other changes how files without that key sound.
    auto f = [&r] (const char* key, float& field, float missing) { field = r.has (key) ? toFloat (r.get (key)) : missing; };
    auto i = [&r] (const char* key, int& field, int missing) { field = r.has (key) ? toInt (r.get (key)) : missing; };

    r.f ("cutoff", s.cutoff);
    r.f ("resonance", s.resonance);
    f ("filterEnv", s.filterEnv, 0.0f);
    i ("filter", s.filter, 0);
    i ("unison", s.unison, 1);
    i ("polyphony", s.polyphony, 16);
    r.f ("noise", s.noise);
    r.f ("attack", s.attack);
    r.f ("decay", s.decay);
    r.f ("sustain", s.sustain);
    r.f ("release", s.release);
    r.f ("sampleLevel", s.sampleLevel);
    r.f ("sampleStart", s.sampleStart);
    r.b ("sampleLoop", s.sampleLoop);
    r.i ("tune", s.tune);
    r.i ("engine", s.engine);
    r.f ("harmonics", s.harmonics);
    r.f ("timbre", s.timbre);
    r.f ("morph", s.morph);
    r.b ("tone", s.tone);
    i ("slope", s.slope, base.slope);
    f ("drive", s.drive, base.drive);
    f ("keyTrack", s.keyTrack, base.keyTrack);
    f ("velCutoff", s.velCutoff, base.velCutoff);
    f ("velAmp", s.velAmp, base.velAmp);
    // The fallbacks are the attack, decay, sustain and release read above, so those must come
    // first. A file with attack 0.3 and no fAttack gets fAttack 0.3.
    f ("fAttack", s.fAttack, s.attack);
    f ("fDecay", s.fDecay, s.decay);
    f ("fSustain", s.fSustain, s.sustain);
    f ("fRelease", s.fRelease, s.release);
    f ("glide", s.glide, base.glide);
    f ("sub", s.sub, base.sub);
    f ("pulseWidth", s.pulseWidth, base.pulseWidth);
    f ("spread", s.spread, base.spread);
    // The fallback depends on whether the file has "spread": 0.5 if it does, 0 if not.
    f ("width", s.width, r.has ("spread") ? 0.5f : 0.0f);
    i ("lfoShape", s.lfoShape, base.lfoShape);
    f ("lfoRate", s.lfoRate, base.lfoRate);
    f ("lfoDepth", s.lfoDepth, base.lfoDepth);
    i ("lfoTarget", s.lfoTarget, base.lfoTarget);
    // A missing model gives 0, which currentModel() treats like 1.
    i ("model", s.model, 0);

    s.sh101 = sh101FromVar (r.get ("sh101"));
    s.mega = megaFromVar (r.get ("mega"));
    return sanitizeSettings (s);
}

bool KeyboardSynth::writePatchFile (const juce::File& file, const Settings& s)
{
    auto* wrapper = new Obj();
    // "format" and "version" are only written; loadPatchFile recognises a patch by its "patch"
    // property alone.
    wrapper->setProperty ("format", "Orvex synth patch");
    wrapper->setProperty ("version", 1);
    wrapper->setProperty ("patch", settingsToVar (s));
    // Takes ownership of the wrapper before the first early return, so a failed createDirectory
    // doesn't leak it.
    const juce::var root (wrapper);

    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;

    auto text = juce::JSON::toString (root, false, 15);
    // Line ends are first reduced to LF, since replacing LF directly would turn an existing CR LF
    // into CR CR LF.
    text = text.replace ("\r\n", "\n").replace ("\n", "\r\n");

    return FileReplace::replaceWithText (file, text, false);
}

bool KeyboardSynth::loadPatchFile (const juce::File& file)
{
    // Stays void unless each check below succeeds, so a missing, empty, oversized, too deeply
    // nested or malformed file ends in the same status message.
    juce::var parsed;
    const auto size = file.getSize();
    if (file.existsAsFile() && size > 0 && size <= maxPatchFileBytes)
    {
        const auto text = file.loadFileAsString();
        if (jsonNestingDepth (text) <= maxPatchNesting)
            if (JsonRead::parse (text, parsed).failed())
                parsed = juce::var();
    }

    auto* root = parsed.getDynamicObject();
    if (root == nullptr || ! root->hasProperty ("patch"))
    {
        if (onStatus)
            onStatus (file.getFileName() + " is not a synth patch.");
        return false;
    }

    // The lock is held just for the copy and again for the publish. The JSON conversion happens in
    // between, so other users of the spin lock don't wait for it.
    Settings current;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        current = patch;
    }
    const Settings read = settingsFromVar (root->getProperty ("patch"), current);
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // Needed for the case where "patch" is not an object: settingsFromVar then returns the
        // defaults it was given without sanitizing them.
        patch = sanitizeSettings (read);
        applySettings();
    }
    return true;
}
