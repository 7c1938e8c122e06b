#pragma once

#include <array>
#include <cstdint>

// A register-level model of a YM2612-class FM chip: six channels of four
// operators each, eight algorithms, operator 1 self-feedback, envelope rates
// with key scaling, detune and multiple, the AM/PM LFO and SSG envelopes.
//
// It is written from the chip's published register map and behaviour. Timers,
// status reads, the DAC, CSM and the special channel-3 mode are not modelled;
// their register writes are accepted and ignored.
class FmChip
{
public:
    static constexpr double masterClock = 7670453.0;
    static constexpr double sampleRate = masterClock / 144.0; // about 53267.03 Hz

    FmChip();

    // Everything back to power-on: all registers 0, every envelope silent,
    // every channel's outputs (L and R) enabled.
    void reset();

    // One bus write: offset 0 / 2 latch a register address of bank 0 / 1,
    // offset 1 / 3 write data to the latched address. Returns false (and does
    // nothing) for an offset outside 0..3 or a data write to a register the
    // chip does not have.
    bool write (int offset, uint8_t data);

    // Runs one sample of all six channels.
    void clock();

    // Channel c's output of the last clocked sample: the sum of its carriers,
    // each a signed 14-bit value (about +-8191 at full level), 0 when its L
    // output bit is off, shifted right by rshift and limited to -clip..clip.
    int channelOutput (int c, int rshift, int clip) const;

    // Key code 0..31 of a block and frequency number (used by rate and detune
    // scaling); exposed for tests.
    static int keyCode (int block, int fnum);

    // Envelope attenuation of one operator (0 = loudest, 1023 = silent), for tests.
    int envelopeLevel (int channel, int op) const;

private:
    enum class EgState : uint8_t { attack, decay, sustain, release };

    struct Operator
    {
        // registers
        int dt = 0, mul = 0, tl = 0, ks = 0, ar = 0, am = 0, d1r = 0, d2r = 0, sl = 0, rr = 0, ssg = 0;
        // state
        uint32_t phase = 0;
        uint32_t phaseInc = 0;
        int att = 1023;
        EgState state = EgState::release;
        bool keyOn = false;
        bool ssgToggled = false;
        bool ssgHold = false;
        int ksr = 0; // key code >> (3 - ks)
    };

    struct Channel
    {
        std::array<Operator, 4> op; // operators 1..4
        int fnum = 0, block = 0, keyCode = 0;
        int freqLatch = 0;
        int algorithm = 0, feedback = 0;
        bool left = true, right = true;
        int ams = 0, fms = 0;
        int fb0 = 0, fb1 = 0;
        int out = 0;
    };

    void writeRegister (int bank, int reg, uint8_t data);
    void keyOnOff (int channelIndex, int slotMask);
    void updateFrequency (Channel& ch);
    void updatePhaseIncrements (Channel& ch, int pmStep);
    void stepEnvelope (Operator& op);
    int operatorOutput (Operator& op, int modulation, int amAttenuation) const;
    int envelopeOutput (const Operator& op) const;
    int rateFor (const Operator& op, int r5) const;

    std::array<Channel, 6> channels {};
    std::array<int, 2> addressLatch { 0, 0 };
    bool addressValid[2] { false, false };

    // LFO
    bool lfoEnabled = false;
    int lfoFrequency = 0;
    int lfoCounter = 0;
    int lfoStep = 0; // 0..127
    int lastPmStep = 0;

    // envelope clock
    int egDivider = 0;
    uint32_t egCounter = 0;
};
