#pragma once

#include <array>

// Settings of the four-operator FM engine: the registers of one chip voice,
// the engine's own controls and the simple controls the operators can be
// derived from.
namespace Mega
{
struct Operator
{
    int ar = 31;   // attack rate 0..31
    int d1r = 0;   // first decay rate 0..31
    int sl = 0;    // sustain level 0..15
    int d2r = 0;   // second decay rate 0..31
    int rr = 7;    // release rate 0..15
    int tl = 0;    // total level (attenuation) 0..127
    int mul = 1;   // frequency multiple 0..15 (0 = one half)
    int dt = 0;    // detune -3..3
    int rs = 0;    // rate scaling 0..3
    int am = 0;    // chip LFO amplitude modulation 0 or 1
    int ssg = 0;   // SSG envelope: 0 off, 1..8 shape 0..7
    int vel = 0;   // velocity sensitivity 0..10
    int ksl = 0;   // key scaling of the level 0..99
};

struct Settings
{
    int algorithm = 4;
    int feedback = 0;
    std::array<Operator, 4> operators {};
    int lfo = 0;       // 0 off, 1..8 chip LFO frequency 0..7
    int ams = 0;
    int fms = 0;
    int voices = 6;
    int octave = 0;
    int tone = 0;      // 0 clean, 1 warm, 2 gritty
    bool retrig = true;
    float glide = 0.0f;
    bool simple = false;
    int wave = 0;
    int layer = 0;
    float bright = 0.55f;
    float bite = 0.3f;
    float pluck = 0.0f;
    float attack = 0.0f;
    float decay = 0.45f;
    float sustain = 0.8f;
    float release = 0.3f;
    float wobble = 0.0f;
    float velocity = 0.5f;
    float bend = 0.17f;
    float vibrato = 0.3f;
    float level = 0.8f;
};

Settings sanitizeSettings (const Settings& s);
Settings deriveFromSimple (const Settings& s);
bool sameSettings (const Settings& a, const Settings& b);

// Whether operator index op (0..3 for operators 1..4) is a carrier (sounds
// on the output) in the given algorithm; the algorithm is clamped to 0..7.
bool isCarrier (int algorithm, int op);
} // namespace Mega
