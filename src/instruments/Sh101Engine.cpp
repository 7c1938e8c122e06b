/*
 * Renders up to sixteen synthesizer voices in blocks, adding them to the caller's buffers. The
 * note methods only set gates, pitches and envelope stages; renderBlock then steps the shared LFO
 * once, derives each active voice's controls, and runs oscillators, DC blocker, ladder filter and
 * panning per sample. Drift, glide and envelopes move once per block. With laneFilters set the
 * voices' filters run side by side in vector lanes, otherwise renderVoice takes one voice at a
 * time, using the same formulas. A voice frees itself during rendering, once its gate is off and
 * its release has run out.
 */
#include "instruments/Sh101Engine.h"
#include "effects/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace Sh101
{
namespace
{
// NaN has to be caught first, because std::clamp would hand it back unchanged.
float unit (float v) { return std::isnan (v) ? 0.0f : std::clamp (v, 0.0f, 1.0f); }
bool near (float a, float b) { return std::fabs (a - b) < 0.0005f; }

// An xorshift generator: a state of zero would stay zero for good, which is why the seeds in
// Engine's constructor have their lowest bit set.
uint32_t nextRandom (uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
// Keeps 24 bits, as many as a float holds exactly, so the result covers 0 to 1 with both ends
// included.
float uniform (uint32_t& x) { return (float) (nextRandom (x) & 0xFFFFFFu) / 16777215.0f; }
float bipolar (uint32_t& x) { return uniform (x) * 2.0f - 1.0f; }

inline float softClip (float v)
{
    // The curve reaches exactly 1 at 3, since 3 * 36 / 108 = 1. Beyond that the fraction would
    // climb again, so the input is limited first.
    v = std::clamp (v, -3.0f, 3.0f);
    const float v2 = v * v;
    return v * (27.0f + v2) / (27.0f + 9.0f * v2);
}

// Correction that rounds off a jump at phase 0, spread over one sample on each side. Just after
// the jump it starts at -1 and fades to 0 at x = inc; just before, it rises from 0 at 1 - inc to
// 1. With inc at 0 neither branch is taken, so nothing divides by zero.
inline double blep (double x, double inc)
{
    if (x < inc)
    {
        const double d = x / inc;
        return 2.0 * d - d * d - 1.0;
    }
    if (x > 1.0 - inc)
    {
        const double d = (x - 1.0) / inc;
        return d * d + 2.0 * d + 1.0;
    }
    return 0.0;
}

// An envelope's step coefficients for one block, worked out on first use:
// every voice of the block shares them.
struct EnvelopeRates
{
    int n = 1;
    double sr = 48000.0;
    float attack = 0.0f, decay = 0.0f, release = 0.0f;
    float c[3] {};
    bool have[3] {};

    // The index is 0 for attack, 1 for decay and 2 for release. Attack settings of 0 to 1 map to
    // 1.5 ms up to 4.05 s, the other two to 2 ms up to 10 s.
    float coefficient (int which)
    {
        if (! have[which])
        {
            const double T = which == 0 ? std::max (0.0015 * std::pow (2700.0, (double) attack), 0.0005)
                                        : std::max (0.002 * std::pow (5000.0, (double) (which == 1 ? decay : release)), 0.0005);
            // The share of the remaining distance covered in n samples. As n is in the exponent,
            // the envelope's speed does not depend on the block length. After T seconds about 80
            // percent is done.
            c[which] = (float) (1.0 - std::exp (-1.6 * n / (sr * T)));
            have[which] = true;
        }
        return c[which];
    }
};

// Stage 0 is idle, 1 attack, 2 decay and sustain, 3 release. Each call advances one block, and the
// level carries over between stages, so a change of stage never jumps.
float stepEnvelope (Envelope& e, EnvelopeRates& rates, float sustain)
{
    switch (e.stage)
    {
        case 1:
        {
            const float c = rates.coefficient (0);
            // Aiming at 1.3 lets the curve cross 1 after about 0.92 T; aimed at 1 it would only
            // creep towards it and stage 2 would be late or never come.
            e.level += (1.3f - e.level) * c;
            if (e.level >= 1.0f)
            {
                e.level = 1.0f;
                e.stage = 2;
            }
            break;
        }
        case 2:
        {
            const float c = rates.coefficient (1);
            // There is no separate sustain stage: the level settles on sustain and keeps following
            // it if the setting moves.
            e.level += (sustain - e.level) * c;
            break;
        }
        case 3:
        {
            const float c = rates.coefficient (2);
            e.level -= e.level * c;
            // An exponential fall does not reach zero by itself. This cut-off ends it, and
            // voiceBlockControls reads stage 0 as the sign that the voice may stop.
            if (e.level < 0.0005f)
            {
                e.level = 0.0f;
                e.stage = 0;
            }
            break;
        }
        default: break;
    }
    return e.level;
}

// What every voice of one control block shares.
struct BlockValues
{
    EnvelopeRates amp, filter;
    float gateCoefficient = 0.0f, dcPole = 0.0f;
    double cutoffBase = 0.0;

    BlockValues (int n, double sr, const Settings& s)
    {
        amp.n = filter.n = n;
        amp.sr = filter.sr = sr;
        amp.attack = unit (s.attack);
        amp.decay = unit (s.decay);
        amp.release = unit (s.release);
        filter.attack = unit (s.fAttack);
        filter.decay = unit (s.fDecay);
        filter.release = unit (s.fRelease);
        // Smooths the gate with a time constant of 3 ms.
        gateCoefficient = (float) (1.0 - std::exp (-n / (sr * 0.003)));
        // Pole of the DC blocker, with its corner at 12 Hz.
        dcPole = (float) std::exp (-2.0 * M_PI * 12.0 / sr);
        // Runs from 20 Hz to 18 kHz exponentially; a setting of 0.5 gives 20 * 30 = 600 Hz.
        cutoffBase = 20.0 * std::pow (900.0, (double) unit (s.cutoff));
    }
};

} // namespace

Settings sanitizeSettings (const Settings& in)
{
    Settings s = in;
    // Brings each listed setting into 0 to 1, with NaN becoming 0. A new setting of that kind has
    // to be added here and in sameSettings.
    for (float* f : { &s.lfoRate, &s.vcoMod, &s.pulseWidth, &s.pulseLevel, &s.sawLevel, &s.subLevel, &s.noiseLevel,
                      &s.cutoff, &s.resonance, &s.envAmount, &s.lfoAmount, &s.keyTrack, &s.attack, &s.decay,
                      &s.sustain, &s.release, &s.portaTime, &s.detune, &s.spread, &s.drift, &s.fAttack, &s.fDecay,
                      &s.fSustain, &s.fRelease, &s.level, &s.bendVco, &s.bendVcf, &s.lfoMod })
        *f = unit (*f);
    s.lfoWave = std::clamp (s.lfoWave, 0, 3);
    s.range = std::clamp (s.range, 0, 3);
    s.pwmSource = std::clamp (s.pwmSource, 0, 2);
    s.subMode = std::clamp (s.subMode, 0, 2);
    s.vcaMode = std::clamp (s.vcaMode, 0, 1);
    s.trigger = std::clamp (s.trigger, 0, 2);
    s.portaMode = std::clamp (s.portaMode, 0, 2);
    s.voiceMode = std::clamp (s.voiceMode, 0, 1);
    s.voices = std::clamp (s.voices, 1, 16);
    s.unison = std::clamp (s.unison, 1, 8);
    return s;
}

bool sameSettings (const Settings& a, const Settings& b)
{
    // Choices and counts must match exactly, while the continuous settings below may differ by
    // just under 0.0005. Compare with the settings last acted on: in a slow sweep, each step may
    // look equal to the one before. A NaN never compares as equal.
    if (a.lfoWave != b.lfoWave || a.range != b.range || a.pwmSource != b.pwmSource || a.subMode != b.subMode
        || a.vcaMode != b.vcaMode || a.trigger != b.trigger || a.portaMode != b.portaMode
        || a.voiceMode != b.voiceMode || a.voices != b.voices || a.unison != b.unison || a.filterEnv != b.filterEnv)
        return false;
    return near (a.lfoRate, b.lfoRate) && near (a.vcoMod, b.vcoMod) && near (a.pulseWidth, b.pulseWidth)
        && near (a.pulseLevel, b.pulseLevel) && near (a.sawLevel, b.sawLevel) && near (a.subLevel, b.subLevel)
        && near (a.noiseLevel, b.noiseLevel) && near (a.cutoff, b.cutoff) && near (a.resonance, b.resonance)
        && near (a.envAmount, b.envAmount) && near (a.lfoAmount, b.lfoAmount) && near (a.keyTrack, b.keyTrack)
        && near (a.attack, b.attack) && near (a.decay, b.decay) && near (a.sustain, b.sustain)
        && near (a.release, b.release) && near (a.portaTime, b.portaTime) && near (a.detune, b.detune)
        && near (a.spread, b.spread) && near (a.drift, b.drift) && near (a.fAttack, b.fAttack)
        && near (a.fDecay, b.fDecay) && near (a.fSustain, b.fSustain) && near (a.fRelease, b.fRelease)
        && near (a.level, b.level) && near (a.bendVco, b.bendVco) && near (a.bendVcf, b.bendVcf)
        && near (a.lfoMod, b.lfoMod);
}

//==============================================================================
Engine::Engine()
{
    std::random_device device;
    // The set bit keeps the seed from being zero, where the generator would be stuck.
    uint32_t seed = device() | 1u;
    for (auto& v : voices)
    {
        v = Voice {};
        // Separate seeds give each voice its own noise and drift; shared ones would make stacked
        // voices move together.
        v.noiseSeed = nextRandom (seed) | 1u;
        v.driftSeed = nextRandom (seed) | 1u;
        // Fixed offsets that resetVoice leaves alone, so a voice keeps its character from note to
        // note. With drift at 0 the detune adds at most 0.01 semitone, at full drift 0.05.
        v.voiceDetune = bipolar (seed) * 4.0f;
        v.voiceCutoff = bipolar (seed) * 0.06f;
    }
}

bool Engine::anyActive() const
{
    for (const auto& v : voices)
        if (v.active)
            return true;
    return false;
}

void Engine::removeHeld (int note)
{
    // Compacts in place: the write index never passes the read index. The order is kept, so the
    // last entry remains the most recently pressed note, which noteOff relies on.
    int w = 0;
    for (int i = 0; i < heldCount; ++i)
        if (heldNotes[(size_t) i] != note)
            heldNotes[(size_t) w++] = heldNotes[(size_t) i];
    heldCount = w;
}

void Engine::resetVoice (Voice& v)
{
    // A random phase keeps stacked voices from starting in step. The DC blocker and gateLevel are
    // not reset here.
    v.phase = uniform (v.noiseSeed);
    v.subCount = 0;
    v.subValue = 1.0f;
    v.ampEnv.level = 0.0f;
    v.filterEnv.level = 0.0f;
    v.stage1 = v.stage2 = v.stage3 = v.stage4 = 0.0f;
}

void Engine::startVoice (Voice& v, int k, int count, int note, const Settings& s, bool hasStart, double startPitch,
                         bool wasActive, bool keepEnvelopes)
{
    v.active = true;
    v.gate = true;
    v.note = note;
    v.age = 0;
    v.velocity = velocity;
    v.target = note;
    // With no origin the voice starts on its note; otherwise it starts at startPitch and
    // voiceBlockControls moves it towards target.
    v.pitch = hasStart ? startPitch : (double) note;
    const double half = (count - 1) / 2.0;
    // Places the voice in the stack. Three voices get -1, 0 and 1; two get -0.5 and 0.5, because
    // the divisor is at least 1. The same figure sets detune and pan, so the outer voices are both
    // the most detuned and the widest.
    const double u = s.unison >= 2 ? (k - half) / std::max (half, 1.0) : 0.0;
    v.detuneOffset = u * s.detune * 0.5;
    v.pan = (float) (u * s.spread);
    // Only an idle voice is cleared. One that is still sounding keeps its level, phase and filter
    // state, so a new attack rises from where it is instead of clicking from zero.
    if (! wasActive)
    {
        resetVoice (v);
        v.ampEnv.stage = 1;
        v.filterEnv.stage = 1;
    }
    else if (! keepEnvelopes)
    {
        v.ampEnv.stage = 1;
        v.filterEnv.stage = 1;
    }
}

void Engine::startMonoStack (int note, const Settings& s, bool legato)
{
    const int count = std::clamp (s.unison, 1, 8);
    // portaMode 0 never glides, 1 glides on each note once there is an earlier one, and 2 only
    // when notes overlap. A negative lastNote means nothing has been played.
    const bool hasOrigin = s.portaMode != 0 && lastNote >= 0 && (s.portaMode == 1 || legato);
    const double origin = lastNote;
    for (int k = 0; k < 16; ++k)
    {
        Voice& v = voices[(size_t) k];
        if (k >= count)
        {
            // Releases voices beyond the stack, such as those left over after unison was lowered
            // or the voice mode changed.
            v.gate = false;
            continue;
        }
        const bool wasActive = v.active;
        // Overlapping notes continue from the pitch reached so far, so a glide cut short by a new
        // note does not jump back to the note it was heading for.
        const double start = (legato && wasActive) ? v.pitch : origin;
        // With trigger at 0 each note restarts the envelopes; with the other settings an
        // overlapping note leaves them running.
        startVoice (v, k, count, note, s, hasOrigin, start, wasActive, s.trigger != 0 && legato);
    }
    lastNote = note;
}

Voice& Engine::allocateVoice()
{
    // Runs once per voice handed out, so age counts allocations and not notes or time; startVoice
    // sets it back to 0.
    for (auto& v : voices)
        ++v.age;
    for (auto& v : voices)
        if (! v.active)
            return v;
    int best = 0;
    float bestScore = 0.0f;
    for (int i = 0; i < 16; ++i)
    {
        const Voice& v = voices[(size_t) i];
        // The lowest score is taken. Held voices start at 10 and released ones at their level, so
        // a fading voice goes first: level 0.2 at age 5 scores 0.194, a held voice of that age
        // 9.994. Age decides between voices that are otherwise equal.
        const float score = (v.gate ? 10.0f : v.ampEnv.level) - 0.001f * (float) (v.age + 1);
        if (i == 0 || score < bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return voices[(size_t) best];
}

void Engine::noteOn (int note, const Settings& s, float vel)
{
    if (note < 0 || note > 127)
        return;
    // Kept in the engine because startVoice copies it, also when noteOff falls back to an earlier
    // note and has no velocity of its own.
    velocity = std::isnan (vel) ? 0.0f : std::clamp (vel, 0.0f, 1.0f);

    if (s.voiceMode == 0)
    {
        // Taking the note out first moves a repeated note to the end of the list instead of
        // entering it twice. If the list is full the note still sounds but is not remembered.
        removeHeld (note);
        if (heldCount < (int) heldNotes.size())
            heldNotes[(size_t) heldCount++] = note;
        bool gated = false;
        for (const auto& v : voices)
            gated = gated || (v.active && v.gate);
        // Legato needs both another held key and a voice whose gate is still on.
        startMonoStack (note, s, heldCount > 1 && gated);
        return;
    }

    const int count = std::clamp (s.unison, 1, 8);
    // The limit is in notes, not voices. With a unison of 3 the sixteen voices allow 16 / 3 = 5
    // notes, even if voices is set to 8.
    const int limit = std::max (1, std::min (16 / count, s.voices));

    // Counts each held note once, however many stacked voices play it.
    int distinct = 0;
    bool seen[128] {};
    for (const auto& v : voices)
        if (v.active && v.gate && v.note >= 0 && v.note < 128 && ! seen[v.note])
        {
            seen[v.note] = true;
            ++distinct;
        }
    if (distinct >= limit)
    {
        int oldest = -1;
        for (int i = 0; i < 16; ++i)
        {
            const Voice& v = voices[(size_t) i];
            if (v.active && v.gate && (oldest < 0 || v.age > voices[(size_t) oldest].age))
                oldest = i;
        }
        if (oldest >= 0)
        {
            // Drops the gates of the whole stack of the oldest note. It fades through its release,
            // and allocateVoice then prefers these voices, if none is idle, to ones still held.
            const int oldNote = voices[(size_t) oldest].note;
            for (auto& v : voices)
                if (v.active && v.note == oldNote)
                    v.gate = false;
        }
    }

    // Overlapping notes mean nothing special in this mode, so only portaMode 1 glides, from the
    // last note played.
    const bool hasOrigin = s.portaMode == 1 && lastNote >= 0;
    for (int k = 0; k < count; ++k)
    {
        Voice& v = allocateVoice();
        const bool wasActive = v.active;
        startVoice (v, k, count, note, s, hasOrigin, lastNote, wasActive, false);
    }
    lastNote = note;
}

void Engine::noteOff (int note, const Settings& s)
{
    if (note < 0 || note > 127)
        return;
    if (s.voiceMode == 0)
    {
        removeHeld (note);
        if (heldCount == 0)
        {
            for (auto& v : voices)
                v.gate = false;
        }
        else
        {
            // Goes back to the most recent key still held. It is passed as legato, so a glide
            // starts from the present pitch and the envelopes carry on unless trigger is 0.
            startMonoStack (heldNotes[(size_t) (heldCount - 1)], s, true);
        }
        return;
    }
    for (auto& v : voices)
        if (v.active && v.gate && v.note == note)
            v.gate = false;
}

void Engine::releaseAll()
{
    // Clears the held list too, or a later noteOff in mono mode would bring back a forgotten note.
    // The voices then fade out in the following blocks.
    heldCount = 0;
    for (auto& v : voices)
        v.gate = false;
}

void Engine::silence()
{
    heldCount = 0;
    for (auto& v : voices)
    {
        // Stops the sound at once, with no release. Leftover levels and filter state do no harm,
        // since startVoice clears a voice that was not active.
        v.active = false;
        v.gate = false;
    }
}

float Engine::stepLfo (int n, const Settings& s)
{
    const float setting = unit (s.lfoRate);
    // The power is only worked out when the setting changes. It maps 0 to 1 onto 0.1 to 30 Hz,
    // with about 1.7 Hz in the middle.
    if (setting != lfoRateSetting)
    {
        lfoRateSetting = setting;
        lfoRateHz = 0.1 * std::pow (300.0, (double) setting);
    }
    // Moves a whole block at a time; the one value returned serves for n samples.
    lfoPhase += lfoRateHz * n / sampleRate;
    lfoWrapped = false;
    if (lfoPhase >= 1.0)
    {
        // Taking off the whole part copes with several cycles in one block, which still count as a
        // single wrap.
        lfoPhase -= std::floor (lfoPhase);
        lfoWrapped = true;
        // Drawn at each wrap whatever the wave, so switching to sample and hold finds a current
        // value.
        sampleHold = bipolar (lfoRandom);
    }
    float value;
    switch (s.lfoWave)
    {
        case 1: value = lfoPhase < 0.5 ? 1.0f : -1.0f; break;
        case 2: value = sampleHold; break;
        case 3:
        {
            // Goes halfway to a new random target on each call, so its speed follows the block
            // length and not the LFO rate.
            const float r = bipolar (lfoRandom);
            smoothRandom += (r - smoothRandom) * 0.5f;
            value = smoothRandom;
            break;
        }
        // A triangle: -1 at phase 0, 1 at phase 0.5, and back down.
        default: value = (float) (lfoPhase < 0.5 ? 4.0 * lfoPhase - 1.0 : 3.0 - 4.0 * lfoPhase); break;
    }
    // With trigger at 2 each LFO cycle restarts the attack of the held voices. This comes before
    // the envelopes are stepped, so it takes effect in the same block.
    if (lfoWrapped && s.trigger == 2)
        for (auto& v : voices)
            if (v.active && v.gate)
            {
                v.ampEnv.stage = 1;
                v.filterEnv.stage = 1;
            }
    return value;
}

namespace
{
inline float nextSub (int subMode, int count, float old)
{
    // Mode 2 is high for one oscillator cycle in four. Below, mode 0 flips on each cycle, one
    // octave down, and mode 1 only on even counts: 1, 1, -1, -1, two octaves down.
    if (subMode == 2)
        return count == 0 ? 1.0f : -1.0f;
    return (subMode != 0 && (count & 1)) ? old : -old;
}

// The part of a voice its oscillator steps, held apart while a run of
// samples is made so it stays in registers (the filter inputs the run
// writes are floats the compiler must otherwise assume to alias it).
struct OscillatorState
{
    int subCount;
    float subValue;
    uint32_t noiseSeed;
    float dcIn, dcOut, lastDc;

    explicit OscillatorState (const Voice& v)
        : subCount (v.subCount), subValue (v.subValue), noiseSeed (v.noiseSeed), dcIn (v.dcIn), dcOut (v.dcOut),
          lastDc (v.lastDc)
    {
    }

    // Must follow each run, or the next one would repeat old noise and jump in the DC blocker. The
    // phase is not held here; the caller carries it.
    void storeTo (Voice& v) const
    {
        v.subCount = subCount;
        v.subValue = subValue;
        v.noiseSeed = noiseSeed;
        v.dcIn = dcIn;
        v.dcOut = dcOut;
        v.lastDc = lastDc;
    }
};

// One oscillator sample through the DC blocker: the filter's input. S is a
// Voice or an OscillatorState.
template <typename S>
inline float oscillatorSample (S& v, const VoiceControls& c, double& phase)
{
    const double inc = c.inc, m = c.pulseThreshold;
    phase += inc;
    // inc is at most 0.45, so one subtraction is enough to bring the phase back below 1.
    const bool wrapped = phase >= 1.0;
    if (wrapped)
        phase -= 1.0;
    const double t = phase;

    const double sRaw = 2.0 * t - 1.0;
    // The squared term bends the ramp slightly; 0.33333334 is the mean of the square, so the bend
    // adds no offset. The blep is subtracted because the ramp jumps down at the wrap.
    const double saw = sRaw - 0.07 * (sRaw * sRaw - 0.33333334) - blep (t, inc);
    // The phase as seen from the pulse's falling edge, wrapped into 0 to 1 so blep can smooth that
    // edge as well.
    double tm = t - m;
    if (tm < 0.0)
        tm += 1.0;
    const double pulse = (t < m ? 1.0 : -1.0) + blep (t, inc) - blep (tm, inc);

    float sub;
    if (wrapped)
    {
        // The divider advances only on a wrap. The correction is scaled by half the step, as blep
        // is made for a jump of 2; when the value does not change it comes to nothing.
        const float old = v.subValue;
        v.subCount = (v.subCount + 1) % c.divider;
        const float nv = nextSub (c.subMode, v.subCount, old);
        sub = nv + 0.5f * (nv - old) * (float) blep (t, inc);
        v.subValue = nv;
    }
    else if (t > 1.0 - inc)
    {
        // The last sample before a wrap needs its share of the coming edge, so the next value is
        // worked out ahead. This must use the same counting as the branch above, or the two halves
        // of the edge would not match.
        const float old = v.subValue;
        const float next = nextSub (c.subMode, (v.subCount + 1) % c.divider, old);
        sub = old + 0.5f * (next - old) * (float) blep (t, inc);
    }
    else
    {
        sub = v.subValue;
    }

    // Drawn for each sample even when the noise level is 0, so the level does not alter the
    // sequence.
    const float noise = bipolar (v.noiseSeed);
    const float mix = (float) pulse * c.pulseLevel + (float) saw * c.sawLevel + sub * c.subLevel + noise * c.noiseLevel;

    // A narrow pulse has a constant offset, which would push the filter's clipping to one side;
    // this high-pass takes it out first.
    const float X = (v.dcOut + mix - v.dcIn) * c.dcPole;
    v.dcIn = mix;
    v.dcOut = X;
    return X;
}

// Vector values pass only between inlined functions, so the ABI note about
// AVX vectors in the baseline build does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The ladder filter, its stages and the voice's output shaping, written once
// for a scalar voice (T = float) and for lanes of voices (T = a vector type).
template <typename T>
inline T clipShape (T v)
{
    // Adding to an empty T spreads the constant over the lanes, so one line serves floats and
    // vectors. The curve must stay equal to softClip, which the scalar version below uses.
    const T lo = T {} - 3.0f, hi = T {} + 3.0f;
    v = v < lo ? lo : (hi < v ? hi : v);
    const T v2 = v * v;
    return v * (27.0f + v2) / (27.0f + 9.0f * v2);
}

template <>
inline float clipShape<float> (float v)
{
    return softClip (v);
}

template <typename T>
struct Ladder
{
    // The brace lists in runLanes, runLanePair and renderVoice fill these fields by position, so
    // the order here must not change on its own.
    T G, G2, G3, G4, inv1g, k, invFeedback;
    T s1, s2, s3, s4;

    inline __attribute__ ((always_inline)) T pass (T x)
    {
        // S is what the four stored states alone would add to the output. With it the feedback for
        // this very sample is solved directly, without a sample of delay; invFeedback is the
        // divisor of that solution.
        const T S = (G3 * s1 + G2 * s2 + G * s3 + s4) * inv1g;
        const T u = clipShape<T> (x - k * (G4 * x + S) * invFeedback);
        T in = u;
        for (T* si : { &s1, &s2, &s3, &s4 })
        {
            // One trapezoidal low-pass stage: the output is the state plus dv, and the state then
            // moves by dv once more. Each output feeds the next stage, so the order of s1 to s4
            // matters.
            const T dv = G * (clipShape<T> (in) - clipShape<T> (*si));
            const T y = *si + dv;
            *si = y + dv;
            in = y;
        }
        return in;
    }

    inline __attribute__ ((always_inline)) T output (T first, T second, T halfMakeup, T amplitude)
    {
        // The filter runs twice per output sample, which is why its coefficient is derived from
        // twice the sample rate. The average of the two is in halfMakeup.
        const T y1 = pass (first);
        const T y2 = pass (second);
        // The 1.6 here and the 0.625 below cancel for quiet signals; loud ones are held within
        // 0.625 either way.
        const T y = halfMakeup * (y1 + y2) * amplitude * 1.6f;
        return clipShape<T> (y) * 0.625f;
    }
};

// The filters of the sizeof (V) / 4 lanes from `first` over n samples.
template <typename V>
inline __attribute__ ((always_inline)) void runLanes (FilterLanes& f, int n, int first)
{
    // Makes whole groups fill the arrays, so a load at a multiple of the width stays inside them.
    static_assert (FilterLanes::lanes % (sizeof (V) / sizeof (float)) == 0);
    auto load = [first] (const float* p) {
        // Copying by memcpy needs no alignment and breaks no aliasing rule.
        V v;
        __builtin_memcpy (&v, p + first, sizeof (V));
        return v;
    };
    auto store = [first] (float* p, V v) { __builtin_memcpy (p + first, &v, sizeof (V)); };
    Ladder<V> l { load (f.G), load (f.G2), load (f.G3), load (f.G4), load (f.inv1g), load (f.k), load (f.invFeedback),
                  load (f.stage1), load (f.stage2), load (f.stage3), load (f.stage4) };
    const V halfMakeup = load (f.halfMakeup), amplitude = load (f.amplitude);
    for (int i = 0; i < n; ++i)
        store (f.out[i], l.output (load (f.first[i]), load (f.second[i]), halfMakeup, amplitude));
    // Hands the states back, so the next chunk goes on from them.
    store (f.stage1, l.s1);
    store (f.stage2, l.s2);
    store (f.stage3, l.s3);
    store (f.stage4, l.s4);
}

// Two groups of lanes in one loop: A's lanes from `first`, B's from
// `second` (the two may differ in width).
template <typename A, typename B>
inline __attribute__ ((always_inline)) void runLanePair (FilterLanes& f, int n, int first, int second)
{
    // The second argument only names the vector type to load; its value is not used.
    auto load = [] (const float* p, auto lanes) {
        decltype (lanes) v;
        __builtin_memcpy (&v, p, sizeof (v));
        return v;
    };
    auto store = [] (float* p, auto v) { __builtin_memcpy (p, &v, sizeof (v)); };
    auto ladder = [&] (int at, auto lanes) {
        using V = decltype (lanes);
        return Ladder<V> { load (f.G + at, V {}), load (f.G2 + at, V {}), load (f.G3 + at, V {}), load (f.G4 + at, V {}),
                           load (f.inv1g + at, V {}), load (f.k + at, V {}), load (f.invFeedback + at, V {}),
                           load (f.stage1 + at, V {}), load (f.stage2 + at, V {}), load (f.stage3 + at, V {}),
                           load (f.stage4 + at, V {}) };
    };
    Ladder<A> a = ladder (first, A {});
    Ladder<B> b = ladder (second, B {});
    const A halfMakeupA = load (f.halfMakeup + first, A {}), amplitudeA = load (f.amplitude + first, A {});
    const B halfMakeupB = load (f.halfMakeup + second, B {}), amplitudeB = load (f.amplitude + second, B {});
    // Both groups advance in the same loop but share no state, so their ranges of lanes must not
    // overlap.
    for (int i = 0; i < n; ++i)
    {
        store (f.out[i] + first, a.output (load (f.first[i] + first, A {}), load (f.second[i] + first, A {}), halfMakeupA, amplitudeA));
        store (f.out[i] + second, b.output (load (f.first[i] + second, B {}), load (f.second[i] + second, B {}), halfMakeupB, amplitudeB));
    }
    auto keep = [&] (auto& l, int at) {
        store (f.stage1 + at, l.s1);
        store (f.stage2 + at, l.s2);
        store (f.stage3 + at, l.s3);
        store (f.stage4 + at, l.s4);
    };
    keep (a, first);
    keep (b, second);
}

// Two groups of the same width, from `first` and the next group.
template <typename V>
inline __attribute__ ((always_inline)) void runLanePair (FilterLanes& f, int n, int first)
{
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    static_assert (FilterLanes::lanes % (2 * width) == 0);
    runLanePair<V, V> (f, n, first, first + width);
}
#pragma GCC diagnostic pop

// The block's controls of one voice (drift, glide and envelopes step here);
// false when the voice has just ended.
bool voiceBlockControls (const Engine& engine, Voice& v, int n, const Settings& s, float L, BlockValues& shared,
                      VoiceControls& c)
{
    const double sr = engine.sampleRate;

    // 1. drift
    if (v.driftCountdown-- <= 1)
    {
        // Counted in blocks: at 48 kHz a new pair of targets is drawn after 1200 to 1600 of them.
        // The first steers pitch, the second cutoff, and each value creeps towards its target by
        // 0.2 percent a block.
        v.driftCountdown = (int) std::floor (sr * 0.4 * 0.0625) + (int) std::floor (uniform (v.driftSeed) * 400.0f);
        v.driftTarget[0] = bipolar (v.driftSeed);
        v.driftTarget[1] = bipolar (v.driftSeed);
    }
    for (int i = 0; i < 2; ++i)
        v.driftValue[i] += (v.driftTarget[i] - v.driftValue[i]) * 0.002f;

    // 2. glide
    if (std::fabs (v.target - v.pitch) > 0.0001)
    {
        const double t = unit (s.portaTime);
        // The setting stands for a glide of 2 * t * t seconds, so 0.5 gives half a second, by
        // which time about 94 percent of the way is covered. Half a millisecond or less jumps
        // straight there, which also avoids dividing by zero.
        if (2.0 * t * t > 0.0005)
            v.pitch += (v.target - v.pitch) * (1.0 - std::exp (-n / (sr * 2.0 * t * t * 0.35)));
        else
            v.pitch = v.target;
    }

    // 3-4. envelopes
    if (! v.gate)
    {
        // Done before the envelopes are stepped, so the release starts in this block. A finished
        // envelope stays at 0 and is not released again.
        if (v.ampEnv.stage != 0)
            v.ampEnv.stage = 3;
        if (v.filterEnv.stage != 0)
            v.filterEnv.stage = 3;
    }
    const float amp = stepEnvelope (v.ampEnv, shared.amp, unit (s.sustain));
    // Without a filter envelope of its own, the filter follows the amplitude envelope.
    const float fenv = s.filterEnv ? stepEnvelope (v.filterEnv, shared.filter, unit (s.fSustain)) : amp;

    // 5. gate smoothing
    v.gateLevel += ((v.gate ? 1.0f : 0.0f) - v.gateLevel) * shared.gateCoefficient;
    // In mode 1 the loudness is the smoothed gate instead of the envelope, so notes start and stop
    // quickly without a click.
    const float ampSource = s.vcaMode == 1 ? v.gateLevel : amp;

    // 6. end of the voice
    if (! v.gate && v.ampEnv.stage == 0 && (s.vcaMode == 0 || v.gateLevel < 0.0005f))
    {
        // In gate mode the smoothed gate must have died away as well, or the voice would be cut
        // off while still audible. c has not been written at this point, so on false the caller
        // must not read it.
        v.active = false;
        return false;
    }

    // 7-8. pitch
    const float B = engine.pitchBend, M = engine.modWheel;
    static constexpr double rangeOffset[4] = { -12.0, 0.0, 12.0, 24.0 };
    const float vcoMod = unit (s.vcoMod), lfoMod = unit (s.lfoMod), drift = unit (s.drift);
    // A sum in semitones. The modulation depths are squared for finer control near zero: a vcoMod
    // of 0.5 swings 12 * 0.25 = 3 semitones each way.
    const double semis = v.pitch + v.detuneOffset + rangeOffset[std::clamp (s.range, 0, 3)]
                         + L * 12.0 * vcoMod * vcoMod + B * 12.0 * unit (s.bendVco) + L * M * 12.0 * lfoMod * lfoMod
                         + v.driftValue[0] * drift * 0.12 + v.voiceDetune * 0.01 * (drift + 0.25);
    // Phase step per sample; pitch 69 is 440 Hz, about 0.00917 at 48 kHz. The cap of 0.45 keeps
    // the zones before and after a wrap, where blep acts, from meeting.
    c.inc = std::clamp (440.0 * std::pow (2.0, (semis - 69.0) / 12.0) / sr, 0.0, 0.45);

    // 9. pulse threshold
    const double p = unit (s.pulseWidth);
    // The threshold stays between 0.5, a square, and 0.05, so the pulse never narrows to nothing.
    // Source 0 modulates it by the LFO, 2 by the filter envelope, and otherwise the setting is
    // used directly.
    switch (s.pwmSource)
    {
        case 0: c.pulseThreshold = 0.5 - 0.45 * p * (0.5 + 0.5 * L); break;
        case 2: c.pulseThreshold = 0.5 - 0.45 * p * fenv; break;
        default: c.pulseThreshold = 0.5 - 0.45 * p; break;
    }

    // 10. cutoff
    const double o = unit (s.envAmount) * 8.0 * fenv + unit (s.lfoAmount) * 3.0 * L
                     + unit (s.keyTrack) * (v.pitch - 60.0) / 12.0 + drift * v.driftValue[1] * 0.08
                     + B * unit (s.bendVcf) * 3.0 + v.voiceCutoff * (drift + 0.25);
    // o is in octaves: a base of 600 Hz with o at 2 gives 2400 Hz. The upper limit keeps the
    // tangent below finite and positive.
    const double cutoff = std::clamp (shared.cutoffBase * std::pow (2.0, o), 20.0, 0.45 * sr);
    // Twice the sample rate, to match the two filter passes per sample in Ladder::output.
    const float g = (float) std::tan (M_PI * cutoff / (2.0 * sr));
    c.G = g / (1.0f + g);
    c.G2 = c.G * c.G;
    c.G3 = c.G2 * c.G;
    c.G4 = c.G3 * c.G;

    // 11-14.
    c.k = 4.15f * unit (s.resonance);
    // Feedback lowers the level of the passband, so the gain rises with resonance, up to about
    // 2.45 at full setting.
    const float makeup = 1.0f + 0.35f * c.k;
    c.halfMakeup = makeup * 0.5f;
    // The sine and cosine are only worked out again when the pan has changed. The centre gives 1
    // on both sides, hard left 1.4142 and 0, so the power stays even across the field.
    if (! (v.gainsPan == v.pan))
    {
        const double angle = (v.pan + 1.0) * M_PI / 4.0;
        v.leftGain = (float) (1.4142 * std::cos (angle));
        v.rightGain = (float) (1.4142 * std::sin (angle));
        v.gainsPan = v.pan;
    }
    c.leftGain = v.leftGain;
    c.rightGain = v.rightGain;
    c.dcPole = shared.dcPole;
    const int count = std::clamp (s.unison, 1, 8);
    // Velocity only spans 0.75 to 1 of the loudness. Dividing by the root of the stack size keeps
    // unison from getting much louder: four voices play at half level each.
    c.amplitude = ampSource * (0.75f + 0.25f * v.velocity) * unit (s.level) * 0.5f / std::sqrt ((float) count);

    c.pulseLevel = unit (s.pulseLevel);
    c.sawLevel = unit (s.sawLevel);
    c.subLevel = unit (s.subLevel);
    c.noiseLevel = unit (s.noiseLevel);
    c.subMode = std::clamp (s.subMode, 0, 2);
    // The number of oscillator cycles in one sub-oscillator period, which nextSub depends on: two
    // for mode 0, four for the others.
    c.divider = c.subMode == 0 ? 2 : 4;
    c.inv1g = 1.0f / (1.0f + g);
    c.invFeedback = 1.0f / (1.0f + c.k * c.G4);
    return true;
}

using Lanes4 = float __attribute__ ((vector_size (16)));
using Lanes8 = float __attribute__ ((vector_size (32)));

// Groups of eight lanes on AVX2, of four on the baseline, only as many as
// there are voices. Groups run two at a time in one loop, so the latencies
// of their independent filter chains overlap; nine to twelve voices take
// a group of eight and one of four.
__attribute__ ((target ("avx2"))) void runLanesAvx2 (FilterLanes& f, int n, int voices)
{
    // Holds AVX2 instructions, so it may only run on a processor that has them; renderBlock asks
    // SimdDispatch first.
    if (voices > 12)
        runLanePair<Lanes8> (f, n, 0);
    else if (voices > 8)
        runLanePair<Lanes8, Lanes4> (f, n, 0, 8);
    else
        runLanes<Lanes8> (f, n, 0);
}

void runLanesBaseline (FilterLanes& f, int n, int voices)
{
    int first = 0;
    // Takes a pair of groups while more than four voices remain. Five voices make one pair, nine a
    // pair and a single group, thirteen two pairs.
    for (; first + 4 < voices; first += 8)
        runLanePair<Lanes4> (f, n, first);
    if (first < voices)
        runLanes<Lanes4> (f, n, first);
}
} // namespace

void Engine::renderBlock (float* left, float* right, int n, const Settings& s)
{
    if (n < 1)
        return;
    // Stepped even when no voice sounds, so the LFO runs on between notes.
    const float lfo = stepLfo (n, s);
    if (! laneFilters)
    {
        for (auto& v : voices)
            if (v.active)
                renderVoice (v, left, right, n, s, lfo);
        return;
    }

    // Each voice's controls and oscillator run on their own; the filters of
    // every sounding voice then run side by side, and the outputs are added
    // in voice order, as one voice after another would add them.
    BlockValues shared (n, sampleRate, s);
    // Lanes are packed without gaps: a voice that is idle or has just ended takes none, and
    // order[lane] leads back from a lane to its voice.
    VoiceControls controls[16];
    int order[16];
    int count = 0;
    for (int index = 0; index < 16; ++index)
    {
        Voice& v = voices[(size_t) index];
        if (! v.active)
            continue;
        VoiceControls& c = controls[count];
        if (! voiceBlockControls (*this, v, n, s, lfo, shared, c))
            continue;
        lanes.G[count] = c.G;
        lanes.G2[count] = c.G2;
        lanes.G3[count] = c.G3;
        lanes.G4[count] = c.G4;
        lanes.inv1g[count] = c.inv1g;
        lanes.k[count] = c.k;
        lanes.invFeedback[count] = c.invFeedback;
        lanes.halfMakeup[count] = c.halfMakeup;
        lanes.amplitude[count] = c.amplitude;
        lanes.stage1[count] = v.stage1;
        lanes.stage2[count] = v.stage2;
        lanes.stage3[count] = v.stage3;
        lanes.stage4[count] = v.stage4;
        order[count++] = index;
    }
    if (count == 0)
        return;
    for (int lane = count; lane < FilterLanes::lanes; ++lane)
    {
        // Groups are filled up to their full width, so unused lanes are computed too. Zeros keep
        // values left by earlier voices out of that work.
        lanes.G[lane] = lanes.G2[lane] = lanes.G3[lane] = lanes.G4[lane] = lanes.k[lane] = 0.0f;
        lanes.inv1g[lane] = lanes.invFeedback[lane] = lanes.halfMakeup[lane] = lanes.amplitude[lane] = 0.0f;
        lanes.stage1[lane] = lanes.stage2[lane] = lanes.stage3[lane] = lanes.stage4[lane] = 0.0f;
    }

    const auto run = SimdDispatch::avx2() ? runLanesAvx2 : runLanesBaseline;
    // The sample arrays in lanes hold one chunk, so a longer block goes through in pieces. The
    // filter states stay in lanes between pieces, while the oscillators go back to their voices
    // each time.
    for (int start = 0; start < n; start += FilterLanes::chunk)
    {
        const int m = std::min (FilterLanes::chunk, n - start);
        for (int lane = 0; lane < count; ++lane)
        {
            Voice& v = voices[(size_t) order[lane]];
            const VoiceControls& c = controls[lane];
            double phase = v.phase;
            OscillatorState osc (v);
            for (int i = 0; i < m; ++i)
            {
                const float X = oscillatorSample (osc, c, phase);
                // The first pass gets the midpoint between the previous sample and this one, the
                // second the sample itself. lastDc must therefore be updated after this line, not
                // before.
                lanes.first[i][lane] = (X + osc.lastDc) * 0.5f * 0.6f;
                lanes.second[i][lane] = X * 0.6f;
                osc.lastDc = X;
            }
            osc.storeTo (v);
            v.phase = phase;
        }
        for (int lane = count; lane < FilterLanes::lanes; ++lane)
            for (int i = 0; i < m; ++i)
                lanes.first[i][lane] = lanes.second[i][lane] = 0.0f;

        // The inputs of the whole chunk have to be in place by now; this fills lanes.out for the
        // loop below.
        run (lanes, m, count);

        for (int lane = 0; lane < count; ++lane)
        {
            const VoiceControls& c = controls[lane];
            // Either side may be null and is then skipped. The output is added, so the caller
            // provides buffers already cleared or holding other sound.
            if (left != nullptr)
                for (int i = 0; i < m; ++i)
                    left[start + i] += lanes.out[i][lane] * c.leftGain;
            if (right != nullptr)
                for (int i = 0; i < m; ++i)
                    right[start + i] += lanes.out[i][lane] * c.rightGain;
        }
    }

    for (int lane = 0; lane < count; ++lane)
    {
        Voice& v = voices[(size_t) order[lane]];
        // Written back only after the last chunk, as the lanes are packed afresh in the next
        // block.
        v.stage1 = lanes.stage1[lane];
        v.stage2 = lanes.stage2[lane];
        v.stage3 = lanes.stage3[lane];
        v.stage4 = lanes.stage4[lane];
    }
}

bool Engine::beginVoiceBlock (Voice& v, int n, const Settings& s, float lfo, VoiceControls& c)
{
    // Builds the shared values for this one voice. They come out the same as in the lane path,
    // only computed again for each voice.
    BlockValues shared (n, sampleRate, s);
    return voiceBlockControls (*this, v, n, s, lfo, shared, c);
}

void Engine::renderVoice (Voice& v, float* left, float* right, int n, const Settings& s, float L)
{
    // The LFO value comes in as L and is not stepped here, so calling this for several voices
    // keeps them on the same modulation.
    if (n < 1 || ! v.active)
        return;
    VoiceControls c;
    if (! beginVoiceBlock (v, n, s, L, c))
        return;

    Ladder<float> ladder { c.G, c.G2, c.G3, c.G4, c.inv1g, c.k, c.invFeedback, v.stage1, v.stage2, v.stage3, v.stage4 };
    double phase = v.phase;
    for (int i = 0; i < n; ++i)
    {
        const float X = oscillatorSample (v, c, phase);
        // Input scaling and midpoint must stay equal to those in renderBlock, or the sound would
        // change with laneFilters.
        const float first = (X + v.lastDc) * 0.5f * 0.6f;
        v.lastDc = X;
        const float out = ladder.output (first, X * 0.6f, c.halfMakeup, c.amplitude);
        if (left != nullptr)
            left[i] += out * c.leftGain;
        if (right != nullptr)
            right[i] += out * c.rightGain;
    }
    // Phase and filter states were held in locals during the loop; without these lines the next
    // block would start from old ones and click.
    v.phase = phase;
    v.stage1 = ladder.s1;
    v.stage2 = ladder.s2;
    v.stage3 = ladder.s3;
    v.stage4 = ladder.s4;
}
} // namespace Sh101
