#pragma once

#include "clips/Clip.h"

// The part of a clip that undo puts back: every field the user can change,
// with the samples and delivered bytes held by reference. Each field has the
// default of the clip field it copies.
struct ClipState
{
    juce::String id, name;
    bool nameEdited = false;
    juce::String description;

    bool normalize = false, mono = false, spread = false;
    int dither = 0;

    float eqLow = 0.0f, eqHigh = 0.0f;
    int eqCurve = 1;
    bool eqOn = true;
    int eqPointShown = 0;
    std::array<bool, 8> eqPointOn {};
    std::array<int, 8> eqPointType { 2, 0, 0, 0, 0, 0, 5, 3 };
    std::array<float, 8> eqPointHz { 60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 8000.0f, 12000.0f };
    std::array<float, 8> eqPointDb {};
    std::array<float, 8> eqPointQ { 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f };
    std::array<int, 8> eqPointSlope { 12, 12, 12, 12, 12, 12, 12, 12 };

    bool limitOn = false;
    float limitThreshold = -3.0f, limitRelease = 80.0f, limitCeiling = -0.3f, limitGain = 0.0f;

    bool driveOn = false;
    float driveAmount = 0.35f, driveFilter = 0.75f, driveMix = 0.8f;
    int driveMode = 0, driveWave = 0;

    ColorSettings color;

    int fxKind = 0, fxType = 0;
    float fxMix = 0.28f, fxA = 0.55f, fxB = 0.35f;
    bool fxOn = false;
    int fxShown = 1;
    bool fxReverbOn = false;
    float fxReverbMix = 0.28f, fxReverbA = 0.55f, fxReverbB = 0.35f;
    bool fxDelayOn = false;
    float fxDelayMix = 0.28f, fxDelayA = 0.55f, fxDelayB = 0.35f;
    bool fxChorusOn = false;
    float fxChorusMix = 0.28f, fxChorusA = 0.55f, fxChorusB = 0.35f;

    juce::String fxExtra;

    int glitchKind = 0;
    float glitchA = 0.2f, glitchB = 0.7f, glitchC = 0.3f;
    int glitchStyle = 0, glitchFilter = 0;
    float glitchTone = 0.7f, glitchMix = 1.0f;
    juce::int64 glitchSteps = 0;
    bool glitchOn = false;

    bool compOn = false;
    float compThreshold = -18.0f, compRatio = 4.0f, compAttack = 12.0f, compRelease = 140.0f, compMakeup = 0.0f;
    bool deEssOn = false;
    float deEssFreq = 6000.0f, deEssThreshold = -30.0f, deEssRange = 6.0f;
    int fxWasOn = 0, dynWasOn = 0;

    juce::String kind;
    bool kindEdited = false;
    bool loop = false;

    int cropStart = 0, cropEnd = -1, fadeIn = 0, fadeOut = 0, pitch = 0;

    float fine = 0.0f, editVolume = 1.0f, editAttack = 0.0f, editDecay = 0.0f, editSustain = 1.0f, editRelease = 0.0f,
          editLength = 1.0f, editLow = 0.0f, editHigh = 0.0f, editPan = 0.0f, editWidth = 1.0f;
    bool editReverse = false, editOff = false;
    juce::String editStash;

    double seconds = 0.0;
    double sampleRate = 0.0;        // goes with the samples: a rate edit replaces both
    juce::String quality;           // names the rate the samples are at
    int bitDepth = 0;
    bool bitFloat = false;

    juce::String lengthText, rateText, bitText;

    double bpm = 0.0;
    bool bpmEdited = false;
    juce::String key;
    bool keyEdited = false, analysisDetailed = false;

    FileTagList fileTags;

    Clip::SharedAudio audio;
    std::shared_ptr<juce::MemoryBlock> sourceBytes;
};

namespace MainHelpers
{
    // The clip's undoable fields; the buffer and bytes by reference.
    ClipState captureClipState (const Clip& clip);

    // Writes every field but the id back. A different buffer replaces the
    // clip's (peaks emptied, session WAV marked for rewriting, channel count
    // taken from it); the bytes always follow the state; the analysis
    // generation moves on so readings of the old values are dropped.
    void applyClipState (Clip& clip, const ClipState& state);

    // True when the clip shows no change against the state: texts, flags and
    // whole numbers exactly, the continuous controls within the tolerance of
    // their group, buffer and bytes by identity.
    bool sameClipState (const ClipState& state, const Clip& clip);
}
