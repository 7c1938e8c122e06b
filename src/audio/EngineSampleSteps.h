#pragma once

#include "effects/MidiFxSettings.h"

struct AutoTuneState;
struct AutoTuneSettings;
struct VocoderBank;

// The filter memories of one XY filter configuration, per channel (0, 1).
// The XY filter keeps two sets so it can crossfade between configurations.
struct XyFilterMemory
{
    double stage1[2][2] {};      // first state-variable stage: band and low integrators
    double stage2[2][2] {};      // second state-variable stage
    double onePole[2] {};        // the one-pole filter of one pole
    double onePoleAfter[2] {};   // the one-pole stage after the first stage (three poles)
    double tape[2] {};           // tape model low-pass
    double tubeIn[2] {};         // tube model DC blocker input memory
    double tubeOut[2] {};        // tube model DC blocker output memory
    double held[2] {};           // digital model sample-and-hold value

    void clear() noexcept { *this = {}; }
};

// One sample of one channel through the XY filter: the model's drive stage,
// the filter (type 0 low, 1 high, 2 band, 3 notch; one to four poles) and
// the model's after-stage (model 0 Clean, 1 Analog, 2 Tape, 3 Tube,
// 4 Digital). Low and high pass with three poles run the first two-pole
// stage and a one-pole stage (18 dB per octave); band and notch with three
// poles are as with four.
double xyFilterSample (XyFilterMemory& memory, int channel, int poles, int type, int model,
                       bool takeSample, int holdLength, double x, float drive, float makeUp,
                       double g, double k, double k2, double onePoleG,
                       double tapeCoefficient, double tubePole, double levels) noexcept;

// The note decision after a pitch analysis: reads the tracker's frequency
// and confidence from the state and updates its window, correction, target
// note, note age and the two published notes.
void autoTuneTargetNote (AutoTuneState& state, const AutoTuneSettings& settings, const MidiFxSettings& scale) noexcept;

// Redesigns the vocoder's band filters and its high-pass for band Q `q`;
// does nothing when q is within 0.01 of the last design.
void setVocoderBandwidth (VocoderBank& bank, float q) noexcept;
