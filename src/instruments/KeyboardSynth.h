#pragma once

#include "instruments/MegaEngine.h"
#include "instruments/MegaSettings.h"
#include "instruments/Sh101Engine.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

// The keyboard synthesizer: its live patch and its two voice engines.
class KeyboardSynth
{
public:
    struct Oscillator
    {
        int shape = 3;    // 0 off, 1 sine, 2 triangle, 3 saw, 4 pulse, 5 noise
        int semi = 0;
        float level = 1.0f;
        float detune = 0.0f;
    };

    // The patch record. Fields from cutoff to lfoTarget are carried, clamped,
    // compared and stored with every patch; no engine reads them.
    struct Settings
    {
        Oscillator a { 3, 0, 1.0f, 0.0f };
        Oscillator b { 3, 0, 0.5f, 7.0f };
        float cutoff = 6500.0f;
        float resonance = 0.1f;
        float filterEnv = 0.2f;
        int filter = 0;
        int unison = 1;
        int polyphony = 16;
        float noise = 0.0f;
        float attack = 0.005f;
        float decay = 0.35f;
        float sustain = 0.75f;
        float release = 0.3f;
        float sampleLevel = 0.0f;
        float sampleStart = 0.0f;
        bool sampleLoop = false;
        int tune = 0;
        int engine = 8;
        float harmonics = 0.5f;
        float timbre = 0.5f;
        float morph = 0.5f;
        bool tone = true;
        int slope = 0;
        float drive = 0.0f;
        float keyTrack = 0.0f;
        float velCutoff = 0.0f;
        float velAmp = 1.0f;
        float fAttack = 0.005f;
        float fDecay = 0.35f;
        float fSustain = 0.75f;
        float fRelease = 0.3f;
        float glide = 0.0f;
        float sub = 0.0f;
        float pulseWidth = 0.5f;
        float spread = 0.3f;
        float width = 0.5f;
        int lfoShape = 0;
        float lfoRate = 4.0f;
        float lfoDepth = 0.0f;
        int lfoTarget = 0;
        int model = 1; // 1 the "101" engine, 2 the "Mega" engine
        Sh101::Settings sh101 {};
        Mega::Settings mega {};
    };

    // A piano-roll note as the Sampler's offline render reads it: start step,
    // length in steps, pitch 0..127 (others are skipped), velocity 1..127.
    struct RollNote
    {
        std::int32_t s = 0;
        std::int32_t l = 0;
        std::int32_t p = 0;
        std::int32_t v = 0;
    };

    KeyboardSynth();

    static Settings defaultSettings();
    static Settings sanitizeSettings (const Settings& s);
    static bool sameSettings (const Settings& a, const Settings& b);
    static Settings settingsForLegacyTone (int tone);

    // One sample of a band-limited oscillator shape; advances phase (and the
    // noise state for shape 5).
    static float oscillatorSample (int shape, double& phase, uint32_t& noiseState, double increment, double pulseWidth);

    // Patch object and patch files.
    static juce::var settingsToVar (const Settings& s);
    static Settings settingsFromVar (const juce::var& v, const Settings& defaults);
    static bool writePatchFile (const juce::File& file, const Settings& s);
    bool loadPatchFile (const juce::File& file);

    // Called after the live patch was replaced: silences both engines when
    // the model changed.
    void applySettings();

    Settings patch;
    int appliedModel = -1;
    juce::SpinLock lock;
    Sh101::Engine sh101Engine;
    Mega::Engine megaEngine;
    std::function<void (const juce::String&)> onStatus;

private:
    JUCE_DECLARE_NON_COPYABLE (KeyboardSynth)
};
