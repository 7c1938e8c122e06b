/*
 * Turns notes and settings into register writes on two emulated FM chips and resamples what they
 * produce to the device rate. Voice v lives on channel v % 6 of chip v / 6 throughout, so voice
 * state and chip registers must change together. Note calls write levels, pitch and key-offs at
 * once but only flag a key-on; clockChips sends it after the chips have advanced one sample.
 * renderBlock refreshes the patch and pitches once per block, then clocks the chips as often as
 * the output needs and adds the result to the caller's buffers.
 */
#include "instruments/MegaEngine.h"

#include <algorithm>
#include <cmath>

namespace Mega
{
namespace
{
// The registers hold operator 3 before operator 2, hence 8 ahead of 4. The table in writeLevels
// follows the same order.
constexpr int slotOffset[4] = { 0, 8, 4, 12 }; // operators 1..4

int clampedVoices (const Settings& s) { return std::clamp (s.voices, 1, 12); }

// The lowest release rate among the audible operators marks the slowest fade, which renderBlock
// uses to decide how long a released voice still counts as sounding.
int smallestCarrierRelease (const Settings& s)
{
    int r = 15;
    for (int op = 0; op < 4; ++op)
        if (isCarrier (s.algorithm, op))
            r = std::min (r, s.operators[(size_t) op].rr);
    return std::clamp (r, 0, 15);
}
} // namespace

//==============================================================================
Engine::Chip::Chip() : chip (std::make_unique<FmChip>()) {}

void Engine::Chip::reset() { chip->reset(); }

void Engine::Chip::write (int offset, uint8_t data)
{
    chip->write (offset, data);
    if (log != nullptr && offset >= 0 && offset <= 3)
    {
        // Even offsets carry a register address and odd ones its data, so an entry is complete
        // only on the data write. The address is remembered only while a log is attached.
        if ((offset & 1) == 0)
            latched[offset >> 1] = data;
        else
            log->push_back ({ index, offset >> 1, latched[offset >> 1], data, samplesClocked });
    }
}

void Engine::Chip::clock()
{
    chip->clock();
    // reset() leaves this count alone, so log times keep rising across resets.
    ++samplesClocked;
}

int Engine::Chip::channelOutput (int c, int rshift, int clip) const { return chip->channelOutput (c, rshift, clip); }

//==============================================================================
Engine::Engine()
{
    for (int i = 0; i < 2; ++i)
    {
        chips[(size_t) i] = std::make_unique<Chip>();
        chips[(size_t) i]->index = i;
        resetChip (*chips[(size_t) i]);
    }
}

void Engine::setRegisterLog (std::vector<RegisterWrite>* log)
{
    for (auto& c : chips)
        c->log = log;
}

void Engine::resetChip (Chip& c)
{
    c.reset();
    auto reg = [&c] (int r, int v) { c.write (0, (uint8_t) r); c.write (1, (uint8_t) v); };
    reg (0x22, 0);
    reg (0x27, 0);
    reg (0x2B, 0);
    // Code 3 is skipped because the second group of three channels starts at 4, as in keyOnCode.
    // With the upper four bits clear, each write keys off all four operators.
    for (int code : { 0, 1, 2, 4, 5, 6 })
        reg (0x28, code);
}

// Voice 10, for example, is channel 4 of chip 1: port 1, register reg + 1, written through offsets
// 2 and 3. The address has to go out before the data.
void Engine::writeChannel (int v, int reg, int value)
{
    Chip& c = *chips[(size_t) (v / 6)];
    const int channel = v % 6;
    const int port = channel >= 3 ? 1 : 0;
    c.write (port * 2, (uint8_t) (reg + channel % 3));
    c.write (port * 2 + 1, (uint8_t) value);
}

void Engine::keyOff (int v)
{
    Chip& c = *chips[(size_t) (v / 6)];
    c.write (0, 0x28);
    c.write (1, (uint8_t) keyOnCode (v % 6));
}

bool Engine::anySounding() const
{
    for (const auto& v : voices)
        if (v.sounding)
            return true;
    return false;
}

// Rewrites all twelve channels only when a compared field differs from the last written patch, so
// it is cheap to call for each note and block. vel and ksl have no register of their own but are
// compared because writeLevels folds them into the level.
void Engine::applyPatch (const Settings& s)
{
    if (patchWritten)
    {
        bool same = s.algorithm == written.algorithm && s.feedback == written.feedback && s.lfo == written.lfo
                    && s.ams == written.ams && s.fms == written.fms;
        for (size_t i = 0; same && i < 4; ++i)
        {
            const auto& a = s.operators[i];
            const auto& b = written.operators[i];
            same = a.ar == b.ar && a.d1r == b.d1r && a.sl == b.sl && a.d2r == b.d2r && a.rr == b.rr && a.tl == b.tl
                   && a.mul == b.mul && a.dt == b.dt && a.rs == b.rs && a.am == b.am && a.ssg == b.ssg
                   && a.vel == b.vel && a.ksl == b.ksl;
        }
        if (same)
            return;
    }
    written = s;
    patchWritten = true;

    // 0 switches the LFO off; 1 to 8 become the enable bit plus a rate of 0 to 7, so 3 gives 0x0A.
    const int lfoValue = s.lfo <= 0 ? 0 : (0x08 | ((std::min (s.lfo, 8) - 1) & 7));
    for (auto& c : chips)
    {
        c->write (0, 0x22);
        c->write (1, (uint8_t) lfoValue);
    }
    for (int v = 0; v < 12; ++v)
    {
        for (int op = 0; op < 4; ++op)
        {
            const Operator& o = s.operators[(size_t) op];
            const int r = slotOffset[op];
            // The chip stores detune as a sign bit worth 4 plus a size, so -2 becomes 4 + 2 = 6
            // while +2 stays 2.
            const int dtCode = (o.dt >= 0 ? o.dt : 4 - o.dt) & 15;
            writeChannel (v, 0x30 + r, ((dtCode << 4) | (o.mul & 15)) & 0xFF);
            writeChannel (v, 0x50 + r, ((o.rs & 3) << 6) | (o.ar & 31));
            writeChannel (v, 0x60 + r, ((o.am & 1) << 7) | (o.d1r & 31));
            writeChannel (v, 0x70 + r, o.d2r & 31);
            writeChannel (v, 0x80 + r, ((o.sl & 15) << 4) | (o.rr & 15));
            // Shapes 1 to 8 map to 8 to 15, where bit 3 is the enable bit; 0 leaves the feature
            // off.
            writeChannel (v, 0x90 + r, o.ssg > 0 ? (o.ssg + 7) & 15 : 0);
        }
        writeChannel (v, 0xB0, ((s.feedback & 7) << 3) | (s.algorithm & 7));
        writeChannel (v, 0xB4, 0xC0 | ((s.ams & 3) << 4) | (s.fms & 7));
        writeLevels (v, s);
    }
}

void Engine::writeLevels (int v, const Settings& s)
{
    const Voice& voice = voices[(size_t) v];
    const float V = s.velocity * (1.0f - voice.velocity) * 48.0f * 2.0f;
    const float K = std::max ((float) (voice.note - 48) / 12.0f, 0.0f) * 8.0f;
    static constexpr int levelRegs[4] = { 0x40, 0x48, 0x44, 0x4C };
    for (int op = 0; op < 4; ++op)
    {
        const Operator& o = s.operators[(size_t) op];
        const float extra = V * (float) o.vel / 10.0f + K * (float) o.ksl / 50.0f;
        const int level = std::clamp (o.tl + (int) std::nearbyint (extra), 0, 127);
        writeChannel (v, levelRegs[op], level);
    }
}

// Picks the lowest block whose number still fits in 11 bits, which gives the finest pitch steps.
// The limit is 2047.5 because anything below it rounds to 2047 at most. Pitch 69 gives a = 8661.5;
// dividing by 8 yields 1082.7, so block 4 and number 1083.
void Engine::blockAndNumber (double p, int& block, int& number)
{
    const double a = 440.0 * std::pow (2.0, (p - 69.0) / 12.0) * 144.0 * 1048576.0 / 7670453.0;
    double value;
    if (2.0 * a < 2047.5)
    {
        block = 0;
        value = 2.0 * a;
    }
    else if (a < 2047.5)
    {
        block = 1;
        value = a;
    }
    else
    {
        block = 7;
        value = a / 64.0;
        for (int b = 2; b <= 7; ++b)
        {
            const double x = a / std::pow (2.0, b - 1);
            if (x < 2047.5)
            {
                block = b;
                value = x;
                break;
            }
        }
    }
    // An infinite pitch ends at the top number and a NaN at 0, since NaN must not reach the clamp
    // and the cast to int.
    if (! std::isfinite (value))
        value = value > 0 ? 2047.0 : 0.0;
    number = (int) std::clamp (std::round (value), 0.0, 2047.0);
}

void Engine::writeFrequency (int v, const Settings& s)
{
    Voice& voice = voices[(size_t) v];
    const double p = voice.pitchOffset + voice.pitch + 12.0 * std::clamp (s.octave, -2, 2);
    // Changes under 0.002 semitones are not written. lastPitch moves only on a write, so slow
    // drift adds up until it passes the threshold.
    if (std::fabs (p - voice.lastPitch) < 0.002)
        return;
    voice.lastPitch = p;
    int block = 0, number = 0;
    blockAndNumber (p, block, number);
    // The high byte goes first because the chip holds it back until the low byte arrives. Block 4
    // with number 1083 is sent as 0x24, then 0x3B.
    writeChannel (v, 0xA4, (block << 3) | (number >> 8));
    writeChannel (v, 0xA0, number & 0xFF);
}

// Compacts the stack in place and keeps its order, so the newest key stays last.
void Engine::removeHeld (int note)
{
    int w = 0;
    for (int i = 0; i < heldCount; ++i)
        if (heldStack[(size_t) i] != note)
            heldStack[(size_t) w++] = heldStack[(size_t) i];
    heldCount = w;
}

// The lowest score wins. Silent voices come first, even beyond the limit, so that released notes
// can ring on; then the oldest released voice, then the oldest held one. Silent voice 3 scores
// -999997, while order 40 scores -499960 released and 40 held.
int Engine::pickVoice (int limit) const
{
    int best = -1;
    long long bestScore = 0;
    for (int v = 0; v < 12; ++v)
    {
        const Voice& voice = voices[(size_t) v];
        long long score;
        if (! voice.sounding)
            score = -1000000LL + v;
        else if (v < limit)
            score = voice.held ? (long long) voice.order : (long long) voice.order - 500000LL;
        else
            continue;
        if (best < 0 || score < bestScore)
        {
            best = v;
            bestScore = score;
        }
    }
    return best < 0 ? 0 : best;
}

void Engine::noteOn (int note, const Settings& s, float velocity)
{
    if (note < 0 || note > 127)
        return;
    // A clamp would let NaN through, so it is turned into 0 first.
    if (std::isnan (velocity))
        velocity = 0.0f;
    velocity = std::clamp (velocity, 0.0f, 1.0f);

    applyPatch (s);
    const int limit = clampedVoices (s);

    if (limit == 1)
    {
        // Removing the note first moves a repeated key to the top and prevents duplicates. With 16
        // keys stored, a further one still plays but is not remembered.
        removeHeld (note);
        if (heldCount < 16)
            heldStack[(size_t) heldCount++] = note;
        // Legato: the held voice takes the new note without a key-on and keeps its first velocity.
        // With glide on, pitch stays where it is and renderBlock moves it to the target.
        if (! s.retrig)
        {
            for (int v = 0; v < 12; ++v)
            {
                Voice& voice = voices[(size_t) v];
                if (! voice.held)
                    continue;
                voice.note = note;
                voice.target = note;
                if (s.glide <= 0.0005f)
                    voice.pitch = note;
                writeLevels (v, s);
                writeFrequency (v, s);
                lastNote = note;
                return;
            }
        }
    }

    // Releases the oldest held voices until one more fits. If the limit drops to 4 with 8 held,
    // five are let go and three remain. They fade out rather than being cut.
    for (;;)
    {
        int heldVoices = 0, oldest = -1;
        for (int v = 0; v < 12; ++v)
        {
            const Voice& voice = voices[(size_t) v];
            if (! voice.held)
                continue;
            ++heldVoices;
            if (oldest < 0 || voice.order < voices[(size_t) oldest].order)
                oldest = v;
        }
        if (heldVoices < limit || oldest < 0)
            break;
        Voice& o = voices[(size_t) oldest];
        // A key-on still waiting would otherwise reopen the channel after this key-off.
        o.keyOnPending = false;
        o.held = false;
        o.releasedSamples = 0;
        keyOff (oldest);
    }

    const int v = pickVoice (limit);
    Voice& voice = voices[(size_t) v];
    voice.keyOnPending = false;
    if (voice.held)
    {
        voice.held = false;
        voice.releasedSamples = 0;
    }
    // Key-off goes out now and key-on after the next chip clock, so the envelopes restart even on
    // a channel that was still sounding.
    keyOff (v);

    voice.note = note;
    voice.velocity = velocity;
    voice.order = ++noteCounter;
    voice.held = true;
    voice.sounding = true;
    voice.releasedSamples = 0;
    voice.keyOnPending = true;
    // Out of reach of any real pitch, so writeFrequency cannot skip its write for the new note.
    voice.lastPitch = -1000.0;
    voice.target = note;
    voice.pitch = (s.glide > 0.0005f && lastNote >= 0) ? (double) lastNote : (double) note;
    lastNote = note;
    writeLevels (v, s);
    writeFrequency (v, s);
}

void Engine::releaseVoice (int v, const Settings& s)
{
    Voice& voice = voices[(size_t) v];
    removeHeld (voice.note);
    // With one voice and other keys still down, play returns to the latest of them: hold 60, then
    // 64, and releasing 64 brings back 60. The voice stays held, and only retrigger restarts its
    // envelopes.
    if (clampedVoices (s) == 1 && heldCount > 0)
    {
        const int n = heldStack[(size_t) (heldCount - 1)];
        voice.note = n;
        voice.target = n;
        if (s.glide <= 0.0005f)
            voice.pitch = n;
        if (s.retrig)
        {
            keyOff (v);
            voice.keyOnPending = true;
        }
        writeLevels (v, s);
        writeFrequency (v, s);
        lastNote = n;
        return;
    }
    voice.keyOnPending = false;
    voice.held = false;
    voice.releasedSamples = 0;
    keyOff (v);
}

void Engine::noteOff (int note, const Settings& s)
{
    if (note < 0 || note > 127)
        return;
    for (int v = 0; v < 12; ++v)
        if (voices[(size_t) v].held && voices[(size_t) v].note == note)
            releaseVoice (v, s);
    // In single-voice mode a released key may be stored without sounding; left in the stack, it
    // would come back later.
    removeHeld (note);
}

void Engine::releaseAll()
{
    // Emptied first so that no later release falls back to one of these keys. Release tails go on
    // ringing.
    heldCount = 0;
    for (int v = 0; v < 12; ++v)
    {
        Voice& voice = voices[(size_t) v];
        if (! voice.held)
            continue;
        voice.keyOnPending = false;
        voice.held = false;
        voice.releasedSamples = 0;
        keyOff (v);
    }
}

void Engine::allNotesOff()
{
    for (auto& c : chips)
        resetChip (*c);
    for (auto& v : voices)
        v = Voice {};
    heldCount = 0;
    lastNote = -1;
    // The reset clears the chips' registers, so the next applyPatch must write even an unchanged
    // patch.
    patchWritten = false;
    for (auto& h : history)
        h.fill (0.0f);
    dcIn = { 0.0f, 0.0f };
    dcOut = { 0.0f, 0.0f };
}

float Engine::readChannels (const Chip& c) const
{
    float x = 0.0f;
    for (int ch = 0; ch < 6; ++ch)
    {
        if (gritty)
        {
            // The coarse mode reads at reduced resolution and pushes negative values down by 7, so
            // -1 becomes -8 while 0 stays put: a step around zero.
            int v = c.channelOutput (ch, 5, 256);
            if (v < 0)
                v -= 7;
            x += (float) v / 256.0f;
        }
        else
        {
            x += (float) c.channelOutput (ch, 0, 8192) / 8192.0f;
        }
    }
    return x;
}

void Engine::clockChips()
{
    float x = 0.0f;
    for (auto& c : chips)
    {
        c->clock();
        x += readChannels (*c);
    }
    // Runs after both chips have been clocked, which gives the key-offs from the note calls one
    // sample to take effect. 0xF0 keys on all four operators.
    for (int v = 0; v < 12; ++v)
    {
        Voice& voice = voices[(size_t) v];
        if (! voice.keyOnPending)
            continue;
        voice.keyOnPending = false;
        Chip& c = *chips[(size_t) (v / 6)];
        c.write (0, 0x28);
        c.write (1, (uint8_t) (0xF0 | keyOnCode (v % 6)));
    }
    for (size_t ch = 0; ch < 2; ++ch)
    {
        // Blocks DC: a constant input fades towards zero by a factor of 0.9994 per chip sample.
        const float y = x - dcIn[ch] + 0.9994f * dcOut[ch];
        dcIn[ch] = x;
        dcOut[ch] = y;
        auto& h = history[ch];
        h[0] = h[1];
        h[1] = h[2];
        h[2] = h[3];
        h[3] = y;
    }
}

void Engine::renderBlock (float* left, float* right, int n, const Settings& s, double sr)
{
    // Written as a negation so that a NaN rate is refused too.
    if (n < 1 || ! (sr >= 1000.0))
        return;
    applyPatch (s);

    vibratoPhase += n * 5.5 / sr;
    vibratoPhase -= std::floor (vibratoPhase);
    const double P = bend * 12.0 * s.bend
                     + std::sin (2.0 * M_PI * vibratoPhase) * modWheel * s.vibrato * 0.6;

    const double g = s.glide;
    // The share of the remaining distance covered in this block. It depends on n, so glide speed
    // does not vary with block size. With g = 0.5 the time constant is 0.175 s, and 480 samples at
    // 48000 cover about 5.5 percent. Very small glides jump straight to the target.
    const double h = 2.0 * g * g > 0.001 ? 1.0 - std::exp (-n / (sr * 2.0 * g * g * 0.35)) : 1.0;

    const int r = smallestCarrierRelease (s);
    // Estimated tail in seconds: rate 15 is raised to 0.05, rate 7 gives 0.64 and rate 0 is capped
    // at 12. After that the voice is free for pickVoice, with nothing written to the chip.
    const double T = std::clamp (0.01 * std::pow (2.0, 0.75 * (15 - r)), 0.05, 12.0);
    const long long releaseWindow = (long long) std::floor (sr * T);

    for (int v = 0; v < 12; ++v)
    {
        Voice& voice = voices[(size_t) v];
        if (! voice.sounding)
            continue;
        voice.pitchOffset = P;
        voice.pitch += (voice.target - voice.pitch) * h;
        writeFrequency (v, s);
        if (! voice.held)
        {
            voice.releasedSamples += n;
            if (voice.releasedSamples > releaseWindow)
                voice.sounding = false;
        }
    }

    const float S = s.level * 0.45f;
    gritty = s.tone == 2;
    // A coefficient of 1 makes the low-pass filter pass the signal unchanged for tone 0.
    const float c = s.tone > 0 ? (float) (1.0 - std::exp (-2.0 * M_PI * 3390.0 / sr)) : 1.0f;
    const double ratio = FmChip::sampleRate / sr;

    for (int i = 0; i < n; ++i)
    {
        // The fraction left over carries into the next block, which keeps the resampling
        // continuous.
        position += ratio;
        while (position >= 1.0)
        {
            position -= 1.0;
            clockChips();
        }
        const float t = (float) position;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto& y = history[ch];
            const float ym1 = y[0], y0 = y[1], y1 = y[2], y2 = y[3];
            // Cubic interpolation between the two middle history samples: t = 0 gives y0 exactly
            // and t near 1 approaches y1. It needs a sample on either side, so the output trails
            // the newest chip sample.
            const float value = y0 + t * ((y1 - ym1) * 0.5f
                                          + t * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2)
                                                 + t * ((y2 - ym1) * 0.5f + 1.5f * (y0 - y1))));
            lowPass[ch] += (value - lowPass[ch]) * c;
            float* out = ch == 0 ? left : right;
            if (out != nullptr)
                out[i] += lowPass[ch] * S;
        }
    }
}
} // namespace Mega
