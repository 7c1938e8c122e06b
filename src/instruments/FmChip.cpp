/*
 * Emulates a six-channel, four-operator FM synthesizer chip one sample at a time. The host calls
 * write() with a register address and then data; the decoded values land in Channel and Operator
 * state, where key code, key scaling and phase increments are recomputed as soon as an input
 * changes. clock() then advances the LFO, the envelopes and the operators in that order and leaves
 * a mixed sample per channel, which channelOutput() scales without changing state. Attenuation is
 * logarithmic throughout, so envelope, total level and tremolo are combined by addition and only
 * turned into a linear magnitude at the end.
 */
#include "instruments/FmChip.h"

#include <algorithm>
#include <cmath>

namespace
{
// Quarter-wave sine in the log domain (units of 1/256 of an octave of
// attenuation) and the matching power-of-two table that turns an attenuation
// back into a 13-bit magnitude.
struct WaveTables
{
    std::array<int, 256> logSin {};
    std::array<int, 256> pow2 {};

    WaveTables()
    {
        for (int i = 0; i < 256; ++i)
        {
            // The half-step offset keeps the sine above zero, so log2 stays finite: entry 0 is
            // 2137 and entry 255 is 0.
            const double s = std::sin ((i + 0.5) / 256.0 * M_PI / 2.0);
            logSin[(size_t) i] = (int) std::lround (-std::log2 (s) * 256.0);
            pow2[(size_t) i] = (int) std::lround (8191.0 * std::pow (2.0, -i / 256.0));
        }
    }
};

const WaveTables& waveTables()
{
    static const WaveTables tables;
    return tables;
}

// Detune in phase-increment units by key code, for detune magnitudes 0..3.
constexpr uint8_t detuneTable[4][32] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8 },
    { 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16 },
    { 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22 },
};

// Envelope increments over the eight-step cycle of the envelope counter.
constexpr uint8_t slowSteps[4][8] = {
    { 0, 1, 0, 1, 0, 1, 0, 1 },
    { 0, 1, 0, 1, 1, 1, 0, 1 },
    { 0, 1, 1, 1, 0, 1, 1, 1 },
    { 0, 1, 1, 1, 1, 1, 1, 1 },
};
constexpr uint8_t fastSteps[4][8] = {
    { 1, 1, 1, 1, 1, 1, 1, 1 },
    { 1, 1, 1, 2, 1, 1, 1, 2 },
    { 1, 2, 1, 2, 1, 2, 1, 2 },
    { 1, 2, 2, 2, 1, 2, 2, 2 },
};

// Chip samples per LFO step (128 steps per LFO cycle) for frequencies 0..7.
constexpr int lfoPeriods[8] = { 108, 77, 71, 67, 62, 44, 8, 5 };

// Amplitude modulation sensitivity as a right shift of the 0..126 triangle.
constexpr int amsShift[4] = { 8, 3, 1, 0 };

// Vibrato depth in cents at full LFO swing for sensitivities 0..7.
constexpr double fmsCents[8] = { 0.0, 3.4, 6.7, 10.0, 14.0, 20.0, 40.0, 80.0 };

// Vibrato as a fixed-point pitch offset, so no pow() is needed while running. Sensitivity 7 at
// step 7 is 80 cents, a ratio of about 1.0473, stored as 3099.
struct PmTable
{
    // frequency-number scale (x 65536, minus one) for sensitivity and step -7..7
    int scale[8][15] {};
    PmTable()
    {
        for (int f = 0; f < 8; ++f)
            for (int v = -7; v <= 7; ++v)
                scale[f][v + 7] = (int) std::lround ((std::pow (2.0, fmsCents[f] * v / 7.0 / 1200.0) - 1.0) * 65536.0);
    }
};

const PmTable& pmTable()
{
    static const PmTable table;
    return table;
}

// Folds a 32-step LFO position into a signed triangle: 0 to 7, 7 to 0, then the same negated. Step
// 10 gives 5 and step 26 gives -5.
int pmValue (int pmStep)
{
    const int q = pmStep & 7;
    const int tri = (pmStep & 8) ? 7 - q : q;
    return (pmStep & 16) ? -tri : tri;
}

// The two middle slots are swapped relative to operator order, so offset 4 addresses index 2 and
// offset 8 index 1.
constexpr int operatorOfSlot[4] = { 0, 2, 1, 3 }; // register slot offsets 0, 4, 8, 12
} // namespace

// Touching both tables here builds them now, so the first clock() does not pay for it.
FmChip::FmChip()
{
    (void) waveTables();
    (void) pmTable();
    reset();
}

void FmChip::reset()
{
    for (auto& ch : channels)
    {
        ch = Channel {};
        for (auto& op : ch.op)
            op = Operator {};
    }
    addressLatch = { 0, 0 };
    // Data writes are refused until an address has been written to the same bank again.
    addressValid[0] = addressValid[1] = false;
    lfoEnabled = false;
    lfoFrequency = 0;
    lfoCounter = 0;
    lfoStep = 0;
    lastPmStep = 0;
    egDivider = 0;
    egCounter = 0;
}

// Yields 0..31: the block times four plus two bits summarising the top of the frequency number.
// Block 4 with fnum 0x400 gives 18, with 0x480 gives 19. The range matches the columns of
// detuneTable.
int FmChip::keyCode (int block, int fnum)
{
    const int f11 = (fnum >> 10) & 1, f10 = (fnum >> 9) & 1, f9 = (fnum >> 8) & 1, f8 = (fnum >> 7) & 1;
    const int n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
    return ((block & 7) << 2) | (f11 << 1) | n3;
}

// Returns false when the write is dropped, but true for accepted registers that have no effect.
// The address stays latched, so repeated data writes go to the same register.
bool FmChip::write (int offset, uint8_t data)
{
    if (offset < 0 || offset > 3)
        return false;
    const int bank = offset >> 1;
    if ((offset & 1) == 0)
    {
        addressLatch[(size_t) bank] = data;
        addressValid[bank] = true;
        return true;
    }
    if (! addressValid[bank])
        return false;
    const int reg = addressLatch[(size_t) bank];
    if (bank == 0 && reg >= 0x21 && reg <= 0x2F)
    {
        if (reg == 0x22)
        {
            lfoEnabled = (data & 0x08) != 0;
            lfoFrequency = data & 7;
            if (! lfoEnabled)
            {
                // Rewinding the step also ends vibrato: the next clock() sees the changed step and
                // recomputes the increments.
                lfoCounter = 0;
                lfoStep = 0;
            }
        }
        else if (reg == 0x28)
        {
            keyOnOff (data & 7, data >> 4);
        }
        // 0x24..0x27 (timers, channel-3 mode), 0x2A/0x2B (DAC): ignored.
        return true;
    }
    if (reg < 0x30 || reg > 0xB6)
        return false;
    // The low two bits pick one of three channels in the bank. Rejecting 3 keeps the channel index
    // in writeRegister() within 0..5.
    const int chIndex = reg & 3;
    if (chIndex == 3)
        return false;
    writeRegister (bank, reg, data);
    return true;
}

// Expects a register already filtered by write(). For example bank 1, register 0x45 selects
// channel 1 * 3 + 1 = 4 and slot 1, which is operator index 2.
void FmChip::writeRegister (int bank, int reg, uint8_t d)
{
    Channel& ch = channels[(size_t) (bank * 3 + (reg & 3))];
    if (reg < 0xA0)
    {
        Operator& op = ch.op[(size_t) operatorOfSlot[(reg >> 2) & 3]];
        switch (reg & 0xF0)
        {
            case 0x30: op.dt = (d >> 4) & 7; op.mul = d & 15; updatePhaseIncrements (ch, lfoStep >> 2); break;
            case 0x40: op.tl = d & 0x7F; break;
            // Key scaling depends on both ks and the key code, so it is recomputed here and in
            // updateFrequency(). Key code 19 gives 2 for ks 0 and 19 for ks 3.
            case 0x50: op.ks = d >> 6; op.ar = d & 31; op.ksr = ch.keyCode >> (3 - op.ks); break;
            case 0x60: op.am = d >> 7; op.d1r = d & 31; break;
            case 0x70: op.d2r = d & 31; break;
            case 0x80: op.sl = d >> 4; op.rr = d & 15; break;
            case 0x90: op.ssg = d & 15; break;
            default: break;
        }
        return;
    }
    switch (reg & 0xFC)
    {
        case 0xA0:
            // The pitch changes only on this low-byte write, so the high byte must be latched
            // first. Latch 0x22 followed by 0x69 gives block 4 and fnum 0x269.
            ch.fnum = ((ch.freqLatch & 7) << 8) | d;
            ch.block = (ch.freqLatch >> 3) & 7;
            updateFrequency (ch);
            break;
        case 0xA4: ch.freqLatch = d & 0x3F; break;
        case 0xB0: ch.feedback = (d >> 3) & 7; ch.algorithm = d & 7; break;
        case 0xB4:
            ch.left = (d & 0x80) != 0;
            ch.right = (d & 0x40) != 0;
            ch.ams = (d >> 4) & 3;
            ch.fms = d & 7;
            updatePhaseIncrements (ch, lfoStep >> 2);
            break;
        default: break; // 0xA8..0xAE: channel-3 special mode, not modelled
    }
}

// Codes 0..2 and 4..6 map to channels 0..5; code 5 is channel 4. Only changes of key state act, so
// repeating a key-on does not retrigger the note.
void FmChip::keyOnOff (int code, int slotMask)
{
    if ((code & 3) == 3)
        return;
    Channel& ch = channels[(size_t) ((code & 3) + ((code & 4) ? 3 : 0))];
    for (int bit = 0; bit < 4; ++bit)
    {
        Operator& op = ch.op[(size_t) bit]; // key-on bits 4..7 are operators 1..4
        const bool on = (slotMask >> bit) & 1;
        if (on && ! op.keyOn)
        {
            op.keyOn = true;
            op.phase = 0;
            op.ssgToggled = false;
            op.ssgHold = false;
            // The attenuation is left as it was, so a retriggered note attacks from its current
            // level. Rates of 62 and up skip the attack at once instead of waiting for an envelope
            // tick.
            op.state = EgState::attack;
            if (rateFor (op, op.ar) >= 62)
            {
                op.att = 0;
                op.state = EgState::decay;
            }
        }
        else if (! on && op.keyOn)
        {
            // Stores the audible level while keyOn and the toggle flag still hold, because
            // envelopeOutput() stops inverting after key-off. An inverted 0x80 becomes 0x180,
            // which avoids a jump in level.
            if (op.ssg & 8)
                op.att = envelopeOutput (op);
            op.keyOn = false;
            op.ssgToggled = false;
            op.ssgHold = false;
            op.state = EgState::release;
        }
    }
}

void FmChip::updateFrequency (Channel& ch)
{
    // The key code must come first: key scaling and detune below both read it.
    ch.keyCode = keyCode (ch.block, ch.fnum);
    for (auto& op : ch.op)
        op.ksr = ch.keyCode >> (3 - op.ks);
    updatePhaseIncrements (ch, lfoStep >> 2);
}

// Rebuilds the phase step of the four operators from pitch, vibrato, detune and multiplier. Call
// it whenever one of these changes.
void FmChip::updatePhaseIncrements (Channel& ch, int pmStep)
{
    int fn = ch.fnum;
    if (ch.fms > 0)
    {
        const int v = pmValue (pmStep);
        if (v != 0)
            fn = std::clamp (fn + (int) (((int64_t) fn * pmTable().scale[ch.fms][v + 7]) >> 16), 0, 4095);
    }
    // Fnum 617 in block 4 gives 617 * 16 / 2 = 4936. A multiplier of 0 means one half, so it
    // yields 2468, while 2 yields 9872.
    const int base = (fn << ch.block) >> 1;
    for (auto& op : ch.op)
    {
        const int d = detuneTable[op.dt & 3][ch.keyCode];
        const int b = ((op.dt & 4) ? base - d : base + d) & 0x1FFFF;
        const uint32_t inc = op.mul == 0 ? (uint32_t) (b >> 1) : (uint32_t) (b * op.mul);
        op.phaseInc = inc & 0xFFFFF;
    }
}

int FmChip::rateFor (const Operator& op, int r5) const
{
    // A zero rate freezes the envelope whatever the key scaling; otherwise 20 with ksr 5 gives 45.
    if (r5 <= 0)
        return 0;
    return std::min (63, 2 * r5 + op.ksr);
}

int FmChip::envelopeOutput (const Operator& op) const
{
    if ((op.ssg & 8) && op.keyOn)
    {
        // Bit 2 sets the starting polarity and each toggle flips it. Inversion mirrors around
        // 0x200, so a stored 0 is heard as 0x200.
        const bool invert = (((op.ssg >> 2) & 1) != 0) != op.ssgToggled;
        if (op.ssgHold)
            return invert ? 0 : 0x3FF;
        if (invert)
            return (0x200 - op.att) & 0x3FF;
    }
    return op.att;
}

// Advances one envelope tick. Attenuation runs from 0, loudest, to 0x3FF, silent, so attack lowers
// it and the other states raise it.
void FmChip::stepEnvelope (Operator& op)
{
    const bool ssgOn = (op.ssg & 8) != 0;
    if (ssgOn && op.keyOn && op.state != EgState::attack && op.att >= 0x200)
    {
        if (op.ssgHold)
            return;
        // Toggling precedes the hold test so that a held envelope freezes with its final polarity.
        // Without the hold bit the cycle restarts with an attack.
        if (op.ssg & 2)
            op.ssgToggled = ! op.ssgToggled;
        if (op.ssg & 1)
        {
            op.ssgHold = true;
            return;
        }
        op.state = EgState::attack;
        if (rateFor (op, op.ar) >= 62)
        {
            op.att = 0;
            op.state = EgState::decay;
        }
    }

    int r5 = 0;
    switch (op.state)
    {
        case EgState::attack: r5 = op.ar; break;
        case EgState::decay: r5 = op.d1r; break;
        case EgState::sustain: r5 = op.d2r; break;
        // Widens the 4-bit rate to the 5-bit scale. The added 1 keeps it above zero, so a release
        // cannot stall.
        case EgState::release: r5 = op.rr * 2 + 1; break;
    }
    const int rate = rateFor (op, r5);
    if (rate == 0)
        return;
    // Slow rates act only when the low counter bits are zero. Rate 20 gives shift 6, one update
    // every 64 ticks, and the next three bits choose the pattern column.
    const int shift = rate < 44 ? 11 - (rate >> 2) : 0;
    if ((egCounter & ((1u << shift) - 1u)) != 0)
        return;
    const int idx = (int) ((egCounter >> shift) & 7);
    int inc;
    // From 48 to 59 the pattern doubles every four rates: 53 uses row 1 shifted by 1, giving steps
    // of 2 or 4.
    if (rate < 48)
        inc = slowSteps[rate & 3][idx];
    else if (rate >= 60)
        inc = 8;
    else
        inc = fastSteps[rate & 3][idx] << ((rate >> 2) - 12);

    if (op.state == EgState::attack)
    {
        // The step is proportional to the remaining attenuation, which makes the attack curve
        // exponential. From 512 with increment 1, (-513) >> 4 is -33, giving 479; rounding down
        // ensures that it reaches 0.
        if (rate >= 62)
            op.att = 0;
        else if (inc > 0 && op.att > 0)
            op.att += ((~op.att) * inc) >> 4;
        if (op.att <= 0)
        {
            op.att = 0;
            op.state = EgState::decay;
        }
        return;
    }

    if (ssgOn)
    {
        // In this mode decay runs four times as fast up to 0x200, then waits there for the loop
        // check at the top of the next tick. A release past that point goes straight to silence.
        if (op.att < 0x200)
            op.att += 4 * inc;
        else if (op.state == EgState::release)
            op.att = 0x3FF;
    }
    else
    {
        op.att += inc;
    }
    if (op.att > 0x3FF)
        op.att = 0x3FF;
    if (op.state == EgState::decay)
    {
        // Level 3 is 0x60, but 15 jumps to 0x3E0, close to silence, instead of 0x1E0.
        const int sustainLevel = op.sl == 15 ? 0x3E0 : op.sl << 5;
        if (op.att >= sustainLevel)
            op.state = EgState::sustain;
    }
}

// Although const, this advances the phase of the operator passed in, so it must run exactly once
// per operator and sample. Modulation counts in 1/1024 of a cycle and may be negative, as the mask
// wraps it.
int FmChip::operatorOutput (Operator& op, int modulation, int amAttenuation) const
{
    const int idx = ((int) (op.phase >> 10) + modulation) & 0x3FF;
    op.phase = (op.phase + op.phaseInc) & 0xFFFFF;

    int att = envelopeOutput (op) + (op.tl << 3) + (op.am ? amAttenuation : 0);
    if (att >= 0x3FF)
        return 0;
    const auto& t = waveTables();
    // The second and fourth quarters read the table backwards; bit 0x200 later supplies the sign.
    const int q = (idx & 0x100) ? 0xFF - (idx & 0xFF) : (idx & 0xFF);
    // The table has 256 units per octave and the envelope 64, hence the shift by 2. At the sine
    // peak, attenuation 64 gives level 256, so 8191 is halved to 4095.
    const int level = t.logSin[(size_t) q] + (att << 2);
    const int shift = level >> 8;
    if (shift >= 13)
        return 0;
    const int v = t.pow2[(size_t) (level & 0xFF)] >> shift;
    return (idx & 0x200) ? -v : v;
}

void FmChip::clock()
{
    // LFO
    if (lfoEnabled)
    {
        if (++lfoCounter >= lfoPeriods[lfoFrequency])
        {
            lfoCounter = 0;
            lfoStep = (lfoStep + 1) & 127;
        }
    }
    const int pmStep = lfoStep >> 2;
    // Increments are refreshed only when the coarser 32-step position moves, and only for channels
    // with vibrato.
    if (pmStep != lastPmStep)
    {
        lastPmStep = pmStep;
        for (auto& ch : channels)
            if (ch.fms > 0)
                updatePhaseIncrements (ch, pmStep);
    }
    // Triangle that rises from 0 to 126 over steps 0..63 and falls back to 0 at step 127.
    // Sensitivity 0 shifts it by 8, which removes it.
    const int amRaw = (lfoStep & 0x40) ? (0x3F - (lfoStep & 0x3F)) * 2 : (lfoStep & 0x3F) * 2;

    // Envelopes run on every third sample.
    if (++egDivider >= 3)
    {
        egDivider = 0;
        ++egCounter;
        for (auto& ch : channels)
            for (auto& op : ch.op)
                stepEnvelope (op);
    }

    for (auto& ch : channels)
    {
        const int am = amRaw >> amsShift[ch.ams];
        auto& o = ch.op;
        // Feedback uses the sum of the first operator's last two outputs, read before they are
        // shifted along. A sum of 4096 at feedback 5 gives 128, an eighth of a cycle.
        const int fbMod = ch.feedback ? (ch.fb0 + ch.fb1) >> (10 - ch.feedback) : 0;
        const int y1 = operatorOutput (o[0], fbMod, am);
        ch.fb1 = ch.fb0;
        ch.fb0 = y1;
        int y2, y3, y4, out;
        // Modulators are evaluated before the operators they feed. Halving an output turns a peak
        // of 8191 into about four cycles of phase shift; operators summed into out are not halved.
        switch (ch.algorithm)
        {
            case 0:
                y2 = operatorOutput (o[1], y1 >> 1, am);
                y3 = operatorOutput (o[2], y2 >> 1, am);
                out = operatorOutput (o[3], y3 >> 1, am);
                break;
            case 1:
                y2 = operatorOutput (o[1], 0, am);
                y3 = operatorOutput (o[2], (y1 + y2) >> 1, am);
                out = operatorOutput (o[3], y3 >> 1, am);
                break;
            case 2:
                y2 = operatorOutput (o[1], 0, am);
                y3 = operatorOutput (o[2], y2 >> 1, am);
                out = operatorOutput (o[3], (y1 + y3) >> 1, am);
                break;
            case 3:
                y2 = operatorOutput (o[1], y1 >> 1, am);
                y3 = operatorOutput (o[2], 0, am);
                out = operatorOutput (o[3], (y2 + y3) >> 1, am);
                break;
            case 4:
                y2 = operatorOutput (o[1], y1 >> 1, am);
                y3 = operatorOutput (o[2], 0, am);
                y4 = operatorOutput (o[3], y3 >> 1, am);
                out = y2 + y4;
                break;
            case 5:
                y2 = operatorOutput (o[1], y1 >> 1, am);
                y3 = operatorOutput (o[2], y1 >> 1, am);
                y4 = operatorOutput (o[3], y1 >> 1, am);
                out = y2 + y3 + y4;
                break;
            case 6:
                y2 = operatorOutput (o[1], y1 >> 1, am);
                y3 = operatorOutput (o[2], 0, am);
                y4 = operatorOutput (o[3], 0, am);
                out = y2 + y3 + y4;
                break;
            default:
                y2 = operatorOutput (o[1], 0, am);
                y3 = operatorOutput (o[2], 0, am);
                y4 = operatorOutput (o[3], 0, am);
                out = y1 + y2 + y3 + y4;
                break;
        }
        // Four operators at full level sum to 32764, so the mix fits in 16 bits.
        ch.out = std::clamp (out, -32768, 32767);
    }
}

int FmChip::channelOutput (int c, int rshift, int clip) const
{
    if (c < 0 || c > 5)
        return 0;
    const Channel& ch = channels[(size_t) c];
    if (! ch.left)
        return 0;
    const int v = ch.out >> std::clamp (rshift, 0, 31);
    // A negative clip becomes 0, giving silence, since std::clamp needs its lower bound not above
    // the upper one.
    const int limit = std::max (clip, 0);
    return std::clamp (v, -limit, limit);
}

// Reports the envelope alone, without total level or tremolo. Invalid indices return 1023, the
// same value as full attenuation.
int FmChip::envelopeLevel (int channel, int op) const
{
    if (channel < 0 || channel > 5 || op < 0 || op > 3)
        return 1023;
    return envelopeOutput (channels[(size_t) channel].op[(size_t) op]);
}
