/*
 * Keeps the memories behind one slot of the master chain, and turns a block's plain parameter
 * array into the records the FX and colour processors take. prepare must run before audio, since
 * it computes the crossover and sets the rate the gate reads; reset empties the memories but
 * leaves the crossover's coefficients. The band split and the gate carry state from sample to
 * sample, so a state belongs to one slot and needs its audio in order.
 */
#include "mixer/MasterBlockState.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    // A parameter held to a range; a value that is no number takes the low end.
    float held (float v, float lo, float hi) noexcept
    {
        return std::isfinite (v) ? std::clamp (v, lo, hi) : lo;
    }

    // A second-order section with Q = 1 / sqrt(2); two in a row make one side of a fourth-order
    // Linkwitz-Riley crossover. It also clears the section's memories, so it belongs in
    // preparation and not between blocks of running audio.
    void setButterworth (MasterBiquad& s, double frequency, double rate, bool highPass) noexcept
    {
        const double w0 = twoPi * frequency / rate;
        const double c = std::cos (w0);
        const double alpha = std::sin (w0) / 1.4142135623730951;
        const double a0 = 1.0 + alpha;
        if (highPass)
        {
            s.b0 = s.b2 = (1.0 + c) / 2.0 / a0;
            s.b1 = -(1.0 + c) / a0;
        }
        else
        {
            s.b0 = s.b2 = (1.0 - c) / 2.0 / a0;
            s.b1 = (1.0 - c) / a0;
        }
        s.a1 = -2.0 * c / a0;
        s.a2 = (1.0 - alpha) / a0;
        s.clear();
    }
}

void MasterBlockState::prepare (double rate)
{
    sampleRate = rate;
    const double working = (std::isfinite (rate) && rate > 1000.0) ? rate : 48000.0;
    compressor.prepare (working);
    for (auto& band : bandCompressors)
        band.prepare (working);
    prepareCrossover();
    limiter.prepare (rate);
    color.prepare (rate);
    reset();
}

void MasterBlockState::reset() noexcept
{
    eqLow.clear();
    eqMid.clear();
    eqHigh.clear();
    compressor.reset();
    for (auto& band : bandCompressors)
        band.reset();
    for (auto& s : crossover)
        s.clear();
    limiter.reset();
    color.reset();
    widthLow = 0.0f;
    gateEnvelope = 0.0f;
    // The gate starts shut and opens over its attack time.
    gateGain = 0.0f;
    gateHold = 0;
}

void MasterBlockState::prepareCrossover()
{
    const double r = (std::isfinite (sampleRate) && sampleRate > 1000.0) ? sampleRate : 48000.0;
    // Two neighbouring sections form one filter: 0-1 and 2-3 part the signal at 180 Hz, 4-5 and
    // 6-7 part the upper half at 2500 Hz, and 8-11 repeat that 2500 Hz pair for the low band,
    // because sections cannot share memories.
    for (int i = 0; i < 2; ++i)
    {
        setButterworth (crossover[0 + i], 180.0, r, false);
        setButterworth (crossover[2 + i], 180.0, r, true);
        setButterworth (crossover[4 + i], 2500.0, r, false);
        setButterworth (crossover[6 + i], 2500.0, r, true);
        setButterworth (crossover[8 + i], 2500.0, r, false);
        setButterworth (crossover[10 + i], 2500.0, r, true);
    }
}

void MasterBlockState::splitBands (int ch, float x, float& low, float& mid, float& high) noexcept
{
    const float lowIn = crossover[1].process (ch, crossover[0].process (ch, x));
    const float rest = crossover[3].process (ch, crossover[2].process (ch, x));
    mid = crossover[5].process (ch, crossover[4].process (ch, rest));
    high = crossover[7].process (ch, crossover[6].process (ch, rest));
    // The low and high pass at one frequency add up to an all-pass. Through it the low band gets
    // the same phase shift as mid plus high, so the three bands add back to a flat response.
    low = crossover[9].process (ch, crossover[8].process (ch, lowIn))
        + crossover[11].process (ch, crossover[10].process (ch, lowIn));
}

void MasterBlockState::gate (const MasterBlock& block, float* left, float* right, int numSamples) noexcept
{
    const auto& p = block.params;
    const double r = sampleRate;
    const float threshold = (float) std::pow (10.0, held (p[1], -80.0f, 0.0f) / 20.0);
    // Closing needs a level 4 dB lower than opening: with a threshold of -40 dB the gate opens at
    // 0.01 and counts down only below 0.0063, so a level wavering in between does not make it
    // chatter.
    const float closeLevel = threshold * 0.63095737f;
    const float ka = (float) std::exp (-1.0 / (held (p[3], 0.1f, 100.0f) * 0.001 * r));
    const float kr = (float) std::exp (-1.0 / (held (p[4], 5.0f, 2000.0f) * 0.001 * r));
    const float ke = (float) (1.0 - std::exp (-1.0 / (0.002 * r)));
    const int hold = (int) std::lround (0.01 * r);

    for (int i = 0; i < numSamples; ++i)
    {
        float v = std::abs (left[i]);
        if (right != nullptr)
            v = std::max (v, std::abs (right[i]));
        if (! (v == v))
            v = 0.0f;

        // The envelope jumps to a louder sample at once and falls with a 2 ms time constant.
        if (v > gateEnvelope)
            gateEnvelope = v;
        else
            gateEnvelope += (v - gateEnvelope) * ke;

        float target, k;
        if (gateEnvelope >= threshold)
        {
            gateHold = hold;
            target = 1.0f;
            k = ka;
        }
        else
        {
            // Between the two levels the count stands still, so an open gate stays open and a shut
            // one stays shut. Below the lower level it runs out after 10 ms, 480 samples at 48
            // kHz.
            if (gateEnvelope < closeLevel && gateHold >= 1)
                --gateHold;
            if (gateHold > 0) { target = 1.0f; k = ka; }
            else              { target = 0.0f; k = kr; }
        }

        gateGain += (target - gateGain) * (1.0f - k);
        left[i] *= gateGain;
        if (right != nullptr)
            right[i] *= gateGain;
    }
}

FxSettings fxSettingsForBlock (const MasterBlock& block) noexcept
{
    const auto& p = block.params;
    FxSettings s;
    const int effect = std::clamp (masterRound (p[0]), 0, 2);
    s.kind = 1 + effect;
    // The third effect has one type fewer than the others, so its highest type is 2.
    s.type = std::clamp (masterRound (p[1]), 0, effect == 2 ? 2 : 3);
    s.mix = held (p[2], 0.0f, 1.0f);
    s.a = held (p[3], 0.0f, 1.0f);
    s.b = held (p[4], 0.0f, 1.0f);
    s.on = true;
    for (size_t i = 0; i < 5; ++i)
        s.reverb.extra[i] = held (p[5 + i], 0.0f, 1.0f);
    const bool note = p[10] > 0.5f;
    s.delay.timeAsNote = note;
    s.delay.rateAsNote = note;
    s.delay.freeTime = held (p[11], 0.0f, 1.0f);
    return s;
}

ColorSettings colorSettingsForBlock (const MasterBlock& block) noexcept
{
    const auto& p = block.params;
    ColorSettings c;
    // All four colours start switched off with usable values; the switch below then turns on the
    // one p[0] picks, and the other parameters change meaning with it.
    c.ampOn = c.tapeOn = c.exciterOn = c.crushOn = false;
    c.ampGain = 0.4f; c.ampBass = 0.5f; c.ampMid = 0.5f; c.ampTreble = 0.5f;
    c.ampLevel = 0.0f; c.ampCabinet = 2; c.ampMix = 1.0f;
    c.tapeDrive = 0.3f; c.tapeWarmth = 0.5f; c.tapeAge = 0.2f;
    c.exciterAmount = 0.3f; c.exciterFrom = 3500.0f;
    c.crushBits = 0.47f; c.crushRate = 0.35f; c.crushStyle = 0; c.crushFilter = 0; c.crushTone = 0.7f; c.crushMix = 1.0f;

    switch (std::clamp (masterRound (p[0]), 0, 3))
    {
        case 0:
            c.ampOn = true;
            c.ampGain = held (p[1], 0.0f, 1.0f);
            c.ampBass = held (p[2], 0.0f, 1.0f);
            c.ampMid = held (p[3], 0.0f, 1.0f);
            c.ampTreble = held (p[4], 0.0f, 1.0f);
            // held would turn a value that is no number into -18 dB; here it becomes 0 dB.
            c.ampLevel = std::isfinite (p[5]) ? std::clamp (p[5], -18.0f, 6.0f) : 0.0f;
            c.ampCabinet = std::clamp (masterRound (p[6]), 0, 4);
            c.ampMix = held (p[7], 0.0f, 1.0f);
            break;
        case 1:
            c.tapeOn = true;
            c.tapeDrive = held (p[1], 0.0f, 1.0f);
            c.tapeWarmth = held (p[2], 0.0f, 1.0f);
            c.tapeAge = held (p[3], 0.0f, 1.0f);
            break;
        case 2:
            c.exciterOn = true;
            c.exciterAmount = held (p[1], 0.0f, 1.0f);
            c.exciterFrom = held (p[2], 1000.0f, 10000.0f);
            break;
        default:
            c.crushOn = true;
            c.crushBits = held (p[1], 0.0f, 1.0f);
            c.crushRate = held (p[2], 0.0f, 1.0f);
            c.crushStyle = std::clamp (masterRound (p[5]), 0, 5);
            c.crushFilter = std::clamp (masterRound (p[6]), 0, 4);
            c.crushTone = held (p[3], 0.0f, 1.0f);
            c.crushMix = held (p[4], 0.0f, 1.0f);
            break;
    }
    return c;
}
