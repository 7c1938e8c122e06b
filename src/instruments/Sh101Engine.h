#pragma once

#include <array>
#include <cstdint>
#include <limits>

// The analog-style "101" engine: one oscillator per voice (saw, pulse, sub,
// noise) into a four-stage ladder low-pass, with envelopes, a shared LFO,
// portamento, drift, and mono or poly play with unison stacks.
namespace Sh101
{
struct Settings
{
    float lfoRate = 0.45f;
    int lfoWave = 0;
    float vcoMod = 0.0f;
    int range = 1;
    float pulseWidth = 0.0f;
    int pwmSource = 1;
    float pulseLevel = 0.0f;
    float sawLevel = 0.85f;
    float subLevel = 0.0f;
    int subMode = 0;
    float noiseLevel = 0.0f;
    float cutoff = 0.62f;
    float resonance = 0.15f;
    float envAmount = 0.35f;
    float lfoAmount = 0.0f;
    float keyTrack = 0.5f;
    int vcaMode = 0;
    float attack = 0.0f;
    float decay = 0.35f;
    float sustain = 0.6f;
    float release = 0.3f;
    int trigger = 0;
    int portaMode = 0;
    float portaTime = 0.25f;
    int voiceMode = 1;
    int voices = 8;
    int unison = 1;
    float detune = 0.2f;
    float spread = 0.5f;
    float drift = 0.25f;
    bool filterEnv = false;
    float fAttack = 0.0f;
    float fDecay = 0.35f;
    float fSustain = 0.4f;
    float fRelease = 0.3f;
    float level = 0.8f;
    float bendVco = 0.17f;
    float bendVcf = 0.0f;
    float lfoMod = 0.35f;
};

Settings sanitizeSettings (const Settings& s);
bool sameSettings (const Settings& a, const Settings& b);

struct Envelope
{
    float level = 0.0f;
    int stage = 0; // 0 idle, 1 attack, 2 decay/sustain, 3 release
};

struct Voice
{
    bool active = false;
    bool gate = false;
    int note = -1;
    int age = 0;
    float velocity = 1.0f;
    double pitch = 60.0;
    double target = 60.0;
    double detuneOffset = 0.0;
    float pan = 0.0f;
    double phase = 0.0;
    int subCount = 0;
    float subValue = 1.0f;
    Envelope ampEnv, filterEnv;
    float gateLevel = 0.0f;
    float stage1 = 0.0f, stage2 = 0.0f, stage3 = 0.0f, stage4 = 0.0f;
    uint32_t noiseSeed = 1;
    uint32_t driftSeed = 1;
    float driftValue[2] { 0.0f, 0.0f };
    float driftTarget[2] { 0.0f, 0.0f };
    int driftCountdown = 0;
    float voiceDetune = 0.0f;
    float voiceCutoff = 0.0f;
    float dcIn = 0.0f, dcOut = 0.0f, lastDc = 0.0f;
    // The output gains of the pan they were worked out for (the pan changes
    // only when a note starts).
    float gainsPan = std::numeric_limits<float>::quiet_NaN();
    float leftGain = 0.0f, rightGain = 0.0f;
};

// One voice's values for a control block, worked out once before its samples.
struct VoiceControls
{
    double inc = 0.0, pulseThreshold = 0.5;
    float G = 0.0f, G2 = 0.0f, G3 = 0.0f, G4 = 0.0f, inv1g = 1.0f, k = 0.0f, invFeedback = 1.0f;
    float halfMakeup = 0.5f, amplitude = 0.0f, leftGain = 0.0f, rightGain = 0.0f, dcPole = 0.0f;
    float pulseLevel = 0.0f, sawLevel = 0.0f, subLevel = 0.0f, noiseLevel = 0.0f;
    int subMode = 0, divider = 2;
};

// The ladder filters of up to 16 voices side by side, one voice per lane,
// so one pass of the sample loop runs every voice's filter at once.
struct FilterLanes
{
    static constexpr int lanes = 16;
    static constexpr int chunk = 64; // samples per pass
    alignas (64) float G[lanes] {}, G2[lanes] {}, G3[lanes] {}, G4[lanes] {}, inv1g[lanes] {}, k[lanes] {},
        invFeedback[lanes] {}, halfMakeup[lanes] {}, amplitude[lanes] {};
    alignas (64) float stage1[lanes] {}, stage2[lanes] {}, stage3[lanes] {}, stage4[lanes] {};
    // Per sample, per lane: the two oversampled filter inputs, then the output.
    alignas (64) float first[chunk][lanes] {}, second[chunk][lanes] {}, out[chunk][lanes] {};
};

class Engine
{
public:
    Engine();

    void noteOn (int note, const Settings& s, float velocity);
    void noteOff (int note, const Settings& s);
    void releaseAll();
    void silence();
    float stepLfo (int n, const Settings& s);
    void renderVoice (Voice& v, float* left, float* right, int n, const Settings& s, float lfo);
    // The block's controls of one voice (drift, glide and envelopes step
    // here); false when the voice has just ended.
    bool beginVoiceBlock (Voice& v, int n, const Settings& s, float lfo, VoiceControls& c);

    // Runs one control block the way the keyboard synth's renderer does:
    // one LFO step, then every active voice.
    void renderBlock (float* left, float* right, int n, const Settings& s);

    bool anyActive() const;
    int heldNoteCount() const { return heldCount; }

    std::array<Voice, 16> voices {};
    // Runs the voices' filters as lanes (true) or one voice at a time.
    bool laneFilters = true;
    double sampleRate = 48000.0;
    float pitchBend = 0.0f;
    float modWheel = 0.0f;

private:
    void startMonoStack (int note, const Settings& s, bool legato);
    void startVoice (Voice& v, int k, int count, int note, const Settings& s, bool hasStart, double startPitch,
                     bool wasActive, bool keepEnvelopes);
    Voice& allocateVoice();
    void resetVoice (Voice& v);
    void removeHeld (int note);

    std::array<int, 128> heldNotes {};
    int heldCount = 0;
    double lfoPhase = 0.0;
    // The LFO's rate in Hz for the rate setting it was worked out for: the
    // LFO steps every few samples, at rest too, and the setting rarely moves.
    float lfoRateSetting = -1.0f;
    double lfoRateHz = 0.0;
    bool lfoWrapped = false;
    float sampleHold = 0.0f;
    float smoothRandom = 0.0f;
    uint32_t lfoRandom = 0x2468ACE1u;
    int lastNote = -1;
    float velocity = 1.0f;
    FilterLanes lanes;
};
} // namespace Sh101
