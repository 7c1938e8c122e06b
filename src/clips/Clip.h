#pragma once

#include "effects/RackSettings.h"
#include "clips/FileTag.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <memory>
#include <vector>

// One entry of the clip list: identity and name, the clip's own copy of every
// effect device's settings, Edit settings, crop region, analysis readings and
// the audio. Copies share `audio` and `sourceBytes`; whoever changes samples
// stores a new buffer (and clears `peaks`) instead of writing into the shared
// one.
struct Clip
{
    using SharedAudio = std::shared_ptr<juce::AudioBuffer<float>>;

    // Identity and save options
    juce::String id;
    juce::String name;
    bool nameEdited = false;
    bool normalize = false;
    bool mono = false;
    bool spread = false;
    int dither = 0;

    // EQ device
    float eqLow = 0.0f;
    float eqHigh = 0.0f;
    int eqCurve = 1;
    bool eqOn = true;
    int eqPointShown = 0;
    std::array<bool, 8> eqPointOn {};
    std::array<int, 8> eqPointType { 2, 0, 0, 0, 0, 0, 5, 3 };
    std::array<float, 8> eqPointHz { 60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 8000.0f, 12000.0f };
    std::array<float, 8> eqPointDb {};
    std::array<float, 8> eqPointQ { 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f };
    std::array<int, 8> eqPointSlope { 12, 12, 12, 12, 12, 12, 12, 12 };

    // Limiter and Color device
    bool limitOn = false;
    float limitThreshold = -3.0f;
    float limitRelease = 80.0f;
    float limitCeiling = -0.3f;
    float limitGain = 0.0f;
    bool driveOn = false;
    float driveAmount = 0.35f;
    float driveFilter = 0.75f;
    float driveMix = 0.8f;
    int driveMode = 0;
    int driveWave = 0;
    ColorSettings color;

    // FX device
    int fxKind = 0;
    int fxType = 0;
    float fxMix = 0.28f;
    float fxA = 0.55f;
    float fxB = 0.35f;
    bool fxOn = false;
    int fxShown = 1;
    bool fxReverbOn = false;
    float fxReverbMix = 0.28f, fxReverbA = 0.55f, fxReverbB = 0.35f;
    bool fxDelayOn = false;
    float fxDelayMix = 0.28f, fxDelayA = 0.55f, fxDelayB = 0.35f;
    bool fxChorusOn = false;
    float fxChorusMix = 0.28f, fxChorusA = 0.55f, fxChorusB = 0.35f;
    juce::String fxExtra;

    // Glitch and Dynamics devices
    int glitchKind = 0;
    float glitchA = 0.2f, glitchB = 0.7f, glitchC = 0.3f;
    int glitchStyle = 0;
    int glitchFilter = 0;
    float glitchTone = 0.7f;
    float glitchMix = 1.0f;
    juce::int64 glitchSteps = 0;
    bool glitchOn = false;
    bool compOn = false;
    float compThreshold = -18.0f;
    float compRatio = 4.0f;
    float compAttack = 12.0f;
    float compRelease = 140.0f;
    float compMakeup = 0.0f;
    bool deEssOn = false;
    float deEssFreq = 6000.0f;
    float deEssThreshold = -30.0f;
    float deEssRange = 6.0f;

    // What "All effects off" switched off here, for the device's On to bring
    // back while none of it has been switched on since (bits of
    // ClipDevicesOff): the FX blocks and harmonizer, the Dynamics units.
    int fxWasOn = 0;
    int dynWasOn = 0;

    // Origin, metadata, analysis and state
    juce::String description;
    juce::String pageUrl;
    juce::String pageTitle;
    FileTagList fileTags;
    juce::String kind;
    bool kindEdited = false;
    juce::String status;
    double sampleRate = 0.0;        // run-time
    int bitDepth = 0;
    bool bitFloat = false;
    juce::String lengthText;
    juce::String rateText;
    juce::String bitText;
    juce::String quality;
    int channels = 0;               // run-time
    double seconds = 0.0;           // run-time
    double bpm = 0.0;
    bool bpmEdited = false;
    juce::String key;
    bool keyEdited = false;
    bool analysisDetailed = false;
    int analysisGeneration = 0;     // run-time

    // Playback region, Edit section and files
    bool loop = false;
    int cropStart = 0;
    int cropEnd = -1;
    int fadeIn = 0;
    int fadeOut = 0;
    int pitch = 0;
    float fine = 0.0f;
    float editVolume = 1.0f;
    float editAttack = 0.0f;
    float editDecay = 0.0f;
    float editSustain = 1.0f;
    float editRelease = 0.0f;
    float editLength = 1.0f;
    float editLow = 0.0f;
    float editHigh = 0.0f;
    float editPan = 0.0f;
    float editWidth = 1.0f;
    bool editReverse = false;
    bool editOff = false;
    juce::String editStash;
    std::vector<float> peaks;       // run-time
    juce::String savedFile;
    juce::File sessionFile;
    bool audioDirty = true;         // run-time
    SharedAudio audio;
    std::shared_ptr<juce::MemoryBlock> sourceBytes;   // run-time
    std::vector<float> capturePeaks;                  // run-time
    // A finished take whose second ear was made from its first (the take
    // had one channel, or a silent or missing second one). Run-time.
    bool bothEarsMade = false;

    // True when the clip has samples and a rate: only such clips are stored,
    // played or exported.
    bool hasAudio() const { return audio != nullptr && audio->getNumSamples() > 0 && audio->getNumChannels() > 0 && sampleRate > 0; }

    int numSamples() const { return audio != nullptr ? audio->getNumSamples() : 0; }
};

namespace ClipRules
{
    // The 64-bit string hash of ids and file names (hash * 101 + code point,
    // wrapping), as lower-case hexadecimal without leading zeros.
    juce::uint64 stringHash (const juce::String& text);
    juce::String stringHashText (const juce::String& text);

    // "loop", else "short" below 5 s, "medium" below 30 s, "long".
    juce::String automaticKind (bool loop, double seconds);

    // Recomputes `kind` unless it was typed or is "LINK".
    void deriveKind (Clip& clip);

    // Crop normalisation against the audio length, then `seconds`.
    void normaliseCrop (Clip& clip);

    // `seconds` from the crop region and the rate.
    void updateSeconds (Clip& clip);
}
