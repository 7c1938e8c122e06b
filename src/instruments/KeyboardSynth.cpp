/*
 * Builds and tears down the synth, runs its periodic tick and keeps the rules for its patch
 * record. The tick ends due previews, does the roll's share of work, then copies the play and key
 * state under the spin lock and updates panels and listeners from that copy once the lock is
 * released. Level and octave edits go through runChange with values already clamped. Settings have
 * one path for defaults, clamping and comparison, so a field added to the record needs a line in
 * both sanitizeSettings and sameSettings. The oscillator function keeps no state of its own: phase
 * and noise belong to the caller.
 */
#include "instruments/KeyboardSynth.h"
#include "instruments/KeyboardSynthPanels.h"

#include <algorithm>
#include <cmath>

namespace
{
// Maps NaN to the lower limit, because std::clamp compares with < and would hand NaN straight
// back. Infinities end at the nearer limit.
float clampFloat (float v, float lo, float hi)
{
    if (std::isnan (v))
        return lo;
    return std::clamp (v, lo, hi);
}

bool near (float a, float b) { return std::fabs (a - b) < 0.0005f; }

bool sameOscillator (const KeyboardSynth::Oscillator& x, const KeyboardSynth::Oscillator& y)
{
    return x.shape == y.shape && x.semi == y.semi && near (x.level, y.level) && near (x.detune, y.detune);
}
} // namespace

// appliedModel still holds -1 after this, so the first applySettings call only records the model.
// The timer starts last, when the panels its callback uses exist.
KeyboardSynth::KeyboardSynth() : patch (defaultSettings()), tickRest (*this, [this] { return tickWanted(); })
{
    // Command-line renderers run without a message loop and get no panels.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        keysPanel = std::make_unique<KeysPanel> (*this);
        rollPanel = std::make_unique<RollPanel> (*this);
    }
    startTimer (20);
}

KeyboardSynth::~KeyboardSynth()
{
    // The sampler pointer is cleared first, and both panels go while the members they reach
    // through their reference to this object are still alive.
    sampler.store (nullptr);
    tickRest.stop();
    rollPanel.reset();
    keysPanel.reset();
    // A change still waiting for the autosave is written now.
    if (rollSavePending || rollDirty.load())
        saveState();
}

void KeyboardSynth::timerCallback()
{
    // Both calls come before the state is read, so a preview or recording that ends here already
    // counts as ended in the rest of this tick.
    endPreviewIfDue();
    rollTimerTick();

    bool playing, anyHeld, stepShown;
    {
        // Held just long enough to copy three flags. Repaints and callbacks below run without it,
        // so a thread spinning on the lock never waits for drawing.
        const juce::SpinLock::ScopedLockType sl (lock);
        playing = rollPlaying;
        anyHeld = (heldNotes[0] | heldNotes[1]) != 0;
        stepShown = rollPlayStep.load() >= 0;
    }
    // anyLit covers the tick after the last light should go out: nothing is held or playing any
    // more, but the panel still needs one repaint to clear what it drew.
    const bool rollLit = rollPanel != nullptr && (anyHeld || playing || stepShown || rollPanel->anyLit);
    if (rollLit)
        rollPanel->repaint();
    const bool keysMoved = keysPanel != nullptr && keysPanel->refreshKeysAndWheels();
    // The period follows the play state from the tick after it changed;
    // a change the roll made by itself (the end of an unlooped roll) is
    // reported here, one made through setRollPlaying was reported there.
    const int period = playing ? 60 : 20;
    // Restarted just on a real change, since startTimer begins the countdown again even when the
    // interval is the same.
    if (getTimerInterval() != period)
        startTimer (period);
    if (playing != lastPlayState)
    {
        // Stored before the listeners run, so the change counts as reported while they do their
        // work.
        lastPlayState = playing;
        if (! playing)
            showPlayStartPage();
        if (rollPanel != nullptr)
            rollPanel->refreshToolbar();
        if (onPlayState)
            onPlayState (playing);
    }
    tickRest.tick (rollLit || keysMoved || previewingNote >= 0 || rollSavePending || rollRecording.load());
}

// Repeats the busy conditions of timerCallback without doing the work, and adds those that can
// arise between ticks. A new reason for the tick to run has to be added here too, or a resting
// timer would not notice it.
bool KeyboardSynth::tickWanted()
{
    if (previewingNote >= 0 || rollDirty.load() || rollSavePending || rollRecording.load() || rollPlayStep.load() >= 0)
        return true;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The comparison with lastPlayState matters once rollPlaying is false: a roll that has
        // just ended still needs a tick to report the stop. recordedCount keeps the tick wanted
        // until queued notes are taken.
        if (rollPlaying || (heldNotes[0] | heldNotes[1]) != 0 || recordedCount > 0 || rollPlaying != lastPlayState)
            return true;
    }
    if (rollPanel != nullptr && rollPanel->anyLit)
        return true;
    if (keysPanel != nullptr)
    {
        std::uint64_t held[2] { 0, 0 };
        getHeldNotes (held);
        // Compares the keys held now with those the panel last lit, so a release counts as much as
        // a press.
        if (held[0] != keysPanel->litHeld[0] || held[1] != keysPanel->litHeld[1] || keysPanel->wheelMoved())
            return true;
    }
    return false;
}

void KeyboardSynth::setLevel (float x)
{
    // Must precede the clamp, which would let NaN through into the stored level.
    if (! std::isfinite (x))
        return;
    const float v = std::clamp (x, 0.0f, 2.0f);
    runChange ([this, v] { level.store (v); });
}

void KeyboardSynth::setRollLevel (float x)
{
    if (! std::isfinite (x))
        return;
    const float v = std::clamp (x, 0.0f, 2.0f);
    runChange ([this, v] { rollLevel.store (v); });
}

void KeyboardSynth::setOctave (int n)
{
    const int v = std::clamp (n, 1, 7);
    runChange ([this, v] { octave.store (v); });
    if (keysPanel != nullptr)
        keysPanel->refreshPatchMenu();
}

juce::String KeyboardSynth::noteName (int note)
{
    // Keeps the table index in range. Octave numbers start at -1: note 0 is C-1, 60 is C4 and 127
    // is G9.
    if (note < 0 || note > 127)
        return "None";
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

KeyboardSynth::Settings KeyboardSynth::defaultSettings()
{
    Settings s;
    s.sh101 = Sh101::Settings {};
    s.mega = Mega::deriveFromSimple (Mega::Settings {});
    return s;
}

// Brings every field into its range and returns a copy. Envelope times have a floor of 0.001,
// never zero.
KeyboardSynth::Settings KeyboardSynth::sanitizeSettings (const Settings& in)
{
    Settings s = in;
    for (Oscillator* o : { &s.a, &s.b })
    {
        o->shape = std::clamp (o->shape, 0, 5);
        o->semi = std::clamp (o->semi, -36, 36);
        o->level = clampFloat (o->level, 0.0f, 1.0f);
        o->detune = clampFloat (o->detune, -100.0f, 100.0f);
    }
    s.cutoff = clampFloat (s.cutoff, 80.0f, 16000.0f);
    s.resonance = clampFloat (s.resonance, 0.0f, 0.9f);
    s.filterEnv = clampFloat (s.filterEnv, 0.0f, 1.0f);
    s.filter = std::clamp (s.filter, 0, 3);
    // Rounds down to 1, 2, 4 or 8: 7 becomes 4, 3 becomes 2, and zero or a negative count becomes
    // 1.
    s.unison = s.unison >= 8 ? 8 : s.unison >= 4 ? 4 : s.unison >= 2 ? 2 : 1;
    s.polyphony = std::clamp (s.polyphony, 1, 16);
    s.noise = clampFloat (s.noise, 0.0f, 1.0f);
    s.attack = clampFloat (s.attack, 0.001f, 2.0f);
    s.decay = clampFloat (s.decay, 0.001f, 2.0f);
    s.sustain = clampFloat (s.sustain, 0.0f, 1.0f);
    s.release = clampFloat (s.release, 0.001f, 3.0f);
    s.sampleLevel = clampFloat (s.sampleLevel, 0.0f, 1.0f);
    s.sampleStart = clampFloat (s.sampleStart, 0.0f, 0.9f);
    s.tune = std::clamp (s.tune, -24, 24);
    s.engine = std::clamp (s.engine, 0, 23);
    for (float* f : { &s.harmonics, &s.timbre, &s.morph, &s.drive, &s.keyTrack, &s.velCutoff, &s.velAmp,
                      &s.fSustain, &s.glide, &s.sub, &s.spread, &s.width, &s.lfoDepth })
        *f = clampFloat (*f, 0.0f, 1.0f);
    s.slope = s.slope > 0 ? 1 : 0;
    s.fAttack = clampFloat (s.fAttack, 0.001f, 2.0f);
    s.fDecay = clampFloat (s.fDecay, 0.001f, 2.0f);
    s.fRelease = clampFloat (s.fRelease, 0.001f, 3.0f);
    s.pulseWidth = clampFloat (s.pulseWidth, 0.05f, 0.95f);
    s.lfoShape = std::clamp (s.lfoShape, 0, 4);
    s.lfoRate = clampFloat (s.lfoRate, 0.05f, 20.0f);
    s.lfoTarget = std::clamp (s.lfoTarget, 0, 3);
    // Anything other than 2 becomes 1, so a model of 0 leaves here as 1.
    s.model = s.model == 2 ? 2 : 1;
    s.sh101 = Sh101::sanitizeSettings (s.sh101);
    s.mega = Mega::sanitizeSettings (s.mega);
    return s;
}

// Whole numbers and flags must match exactly, floats within the tolerance of near. The cheap exact
// tests come first, the two engines' own comparisons last.
bool KeyboardSynth::sameSettings (const Settings& x, const Settings& y)
{
    if (! sameOscillator (x.a, y.a) || ! sameOscillator (x.b, y.b))
        return false;
    if (x.filter != y.filter || x.unison != y.unison || x.polyphony != y.polyphony || x.sampleLoop != y.sampleLoop
        || x.tune != y.tune || x.engine != y.engine || x.tone != y.tone || x.slope != y.slope
        || x.lfoShape != y.lfoShape || x.lfoTarget != y.lfoTarget || x.model != y.model)
        return false;
    const bool floatsSame = near (x.cutoff, y.cutoff) && near (x.resonance, y.resonance) && near (x.filterEnv, y.filterEnv)
        && near (x.noise, y.noise) && near (x.attack, y.attack) && near (x.decay, y.decay) && near (x.sustain, y.sustain)
        && near (x.release, y.release) && near (x.sampleLevel, y.sampleLevel) && near (x.sampleStart, y.sampleStart)
        && near (x.harmonics, y.harmonics) && near (x.timbre, y.timbre) && near (x.morph, y.morph)
        && near (x.drive, y.drive) && near (x.keyTrack, y.keyTrack) && near (x.velCutoff, y.velCutoff)
        && near (x.velAmp, y.velAmp) && near (x.fAttack, y.fAttack) && near (x.fDecay, y.fDecay)
        && near (x.fSustain, y.fSustain) && near (x.fRelease, y.fRelease) && near (x.glide, y.glide)
        && near (x.sub, y.sub) && near (x.pulseWidth, y.pulseWidth) && near (x.spread, y.spread)
        && near (x.width, y.width) && near (x.lfoRate, y.lfoRate) && near (x.lfoDepth, y.lfoDepth);
    return floatsSame && Sh101::sameSettings (x.sh101, y.sh101) && Mega::sameSettings (x.mega, y.mega);
}

KeyboardSynth::Settings KeyboardSynth::settingsForLegacyTone (int tone)
{
    // Tones 1 to 4 pick rows 0 to 3; 0 and anything else pick the last row.
    const int c = (tone >= 1 && tone <= 4) ? tone - 1 : 4;
    struct Column
    {
        int aShape, aSemi; float aDetune;
        int bShape, bSemi; float bLevel, bDetune;
        float cutoff, resonance, filterEnv; int unison, polyphony; float noise, attack, decay, sustain, release;
        int slope; float drive, keyTrack, velCutoff, fAttack, fDecay, fSustain, glide, width, lfoRate, lfoDepth;
        int lfoTarget;
    };
    // Rows are filled by position, so the order of values must follow Column exactly. Tone 2, for
    // example, reads as a saw 12 semitones down plus a sine 24 down at level 0.55, cutoff 260 and
    // a polyphony of 1.
    static constexpr Column table[5] = {
        { 1, 0, 0.0f, 2, 12, 0.22f, 3.0f, 2600.0f, 0.0f, 0.45f, 1, 16, 0.0f, 0.002f, 1.6f, 0.2f, 0.5f, 0, 0.0f, 0.0f, 0.0f, 0.002f, 1.6f, 0.2f, 0.0f, 0.5f, 4.0f, 0.0f, 0 },
        { 3, -12, 0.0f, 1, -24, 0.55f, 0.0f, 260.0f, 0.32f, 0.6f, 1, 1, 0.0f, 0.002f, 0.25f, 0.45f, 0.12f, 1, 0.25f, 0.0f, 0.4f, 0.002f, 0.22f, 0.1f, 0.04f, 0.5f, 4.0f, 0.0f, 0 },
        { 1, 0, 0.0f, 1, 18, 0.6f, 9.0f, 14000.0f, 0.0f, 0.0f, 1, 16, 0.0f, 0.001f, 2.0f, 0.0f, 2.4f, 0, 0.0f, 0.0f, 0.0f, 0.001f, 2.0f, 0.0f, 0.0f, 0.5f, 4.0f, 0.0f, 0 },
        { 2, 0, -4.0f, 4, 19, 0.18f, 4.0f, 7000.0f, 0.0f, 0.0f, 1, 16, 0.0f, 0.003f, 0.05f, 1.0f, 0.06f, 0, 0.0f, 0.0f, 0.0f, 0.003f, 0.05f, 1.0f, 0.0f, 0.5f, 4.0f, 0.0f, 0 },
        { 3, 0, 0.0f, 3, 0, 0.5f, 7.0f, 6500.0f, 0.1f, 0.2f, 1, 16, 0.0f, 0.005f, 0.35f, 0.75f, 0.3f, 0, 0.0f, 0.0f, 0.0f, 0.005f, 0.35f, 0.75f, 0.0f, 0.5f, 4.0f, 0.0f, 0 },
    };
    const Column& t = table[c];
    Settings s = defaultSettings();
    s.a = { t.aShape, t.aSemi, 1.0f, t.aDetune };
    s.b = { t.bShape, t.bSemi, t.bLevel, t.bDetune };
    s.filter = 0;
    s.sampleLevel = 0.0f;
    s.sampleStart = 0.0f;
    s.sampleLoop = false;
    s.tune = 0;
    s.engine = 8;
    s.harmonics = 0.5f;
    s.timbre = 0.5f;
    s.morph = 0.45f;
    s.tone = true;
    s.velAmp = 1.0f;
    s.sub = 0.0f;
    s.pulseWidth = 0.5f;
    s.spread = 0.3f;
    s.lfoShape = 0;
    // The final sanitize turns this into 1, so a legacy tone comes out on the 101 engine with that
    // engine's default settings.
    s.model = 0;
    s.cutoff = t.cutoff;
    s.resonance = t.resonance;
    s.filterEnv = t.filterEnv;
    s.unison = t.unison;
    s.polyphony = t.polyphony;
    s.noise = t.noise;
    s.attack = t.attack;
    s.decay = t.decay;
    s.sustain = t.sustain;
    s.release = t.release;
    // The table has no filter release column; the filter shares the amplitude release.
    s.fRelease = t.release;
    s.slope = t.slope;
    s.drive = t.drive;
    s.keyTrack = t.keyTrack;
    s.velCutoff = t.velCutoff;
    s.fAttack = t.fAttack;
    s.fDecay = t.fDecay;
    s.fSustain = t.fSustain;
    s.glide = t.glide;
    s.width = t.width;
    s.lfoRate = t.lfoRate;
    s.lfoDepth = t.lfoDepth;
    s.lfoTarget = t.lfoTarget;
    return sanitizeSettings (s);
}

// Computes the value at the current phase, then advances. Phase is expected in 0..1, and increment
// is the fraction of a cycle per sample.
float KeyboardSynth::oscillatorSample (int shape, double& phase, uint32_t& noiseState, double increment, double pulseWidth)
{
    // Written as a negated test so that a NaN increment also gives silence. Phase and noise state
    // stay untouched on this path.
    if (shape <= 0 || ! (increment > 0.0))
        return 0.0f;
    const double t = phase, i = increment;
    // PolyBLEP correction: non-zero only within one sample of the wrap at phase 0, where it rounds
    // off the jump. With i = 0.01 and x = 0.005, d is 0.5 and the result -0.25, which lifts the
    // saw from -0.99 to -0.74.
    auto blep = [i] (double x) {
        if (x < i)
        {
            const double d = x / i;
            return 2.0 * d - d * d - 1.0;
        }
        if (x > 1.0 - i)
        {
            const double d = (x - 1.0) / i;
            return d * d + 2.0 * d + 1.0;
        }
        return 0.0;
    };
    float value;
    switch (shape)
    {
        case 1: value = std::sin (2.0f * juce::MathConstants<float>::pi * (float) t); break;
        case 2: value = (float) (t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t); break;
        case 3: value = (float) (2.0 * t - 1.0 - blep (t)); break;
        case 5:
            // The unsigned multiply and add wrap around by design. The upper 16 bits are used
            // because the low bits of such a generator repeat quickly; they map to -1 up to just
            // under 1.
            noiseState = noiseState * 1664525u + 1013904223u;
            value = (float) ((double) ((int) (noiseState >> 16) - 32768) / 32768.0);
            break;
        default:
        {
            const double w = std::isnan (pulseWidth) ? 0.5 : std::clamp (pulseWidth, 0.05, 0.95);
            // The phase shifted so that it wraps to 0 exactly at the falling edge t = w. The same
            // correction then serves both edges, added for the rise at 0 and subtracted for the
            // fall.
            double x = t + 1.0 - w;
            if (x >= 1.0)
                x -= 1.0;
            value = (float) ((t < w ? 1.0 : -1.0) + blep (t) - blep (x));
            break;
        }
    }
    phase += i;
    // Subtracting the floor rather than 1 brings phase back below 1 even when increment exceeds a
    // whole cycle.
    if (phase >= 1.0)
        phase -= std::floor (phase);
    return value;
}

void KeyboardSynth::applySettings()
{
    // Both engines are silenced whichever way the model switched, so no note of the old one rings
    // on. Edits within the same model leave sounding notes alone.
    if (patch.model != appliedModel && appliedModel >= 0)
    {
        sh101Engine.silence();
        megaEngine.allNotesOff();
    }
    appliedModel = patch.model;
}
