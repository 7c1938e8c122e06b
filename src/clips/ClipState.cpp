/*
 * Takes a clip's undoable fields into a ClipState, writes them back and tells whether a clip still
 * matches a state. One macro list names the plain fields and both copy directions expand it, so a
 * field added there is captured and restored together, provided it has the same name in Clip and
 * ClipState. The comparison is written out by hand, because its tolerances differ by group, and
 * needs its own entry for a new field. Samples and source bytes are shared by pointer, which keeps
 * a state cheap to take and lets identity stand for equality.
 */
#include "clips/ClipState.h"

#include <cmath>

// Every undoable field but the id, in the order of the state.
#define ORVEX_CLIP_STATE_FIELDS(X) \
    X (name) X (nameEdited) X (description) \
    X (normalize) X (mono) X (spread) X (dither) \
    X (eqLow) X (eqHigh) X (eqCurve) X (eqOn) X (eqPointShown) X (eqPointOn) X (eqPointType) X (eqPointHz) \
    X (eqPointDb) X (eqPointQ) X (eqPointSlope) \
    X (limitOn) X (limitThreshold) X (limitRelease) X (limitCeiling) X (limitGain) \
    X (driveOn) X (driveAmount) X (driveFilter) X (driveMix) X (driveMode) X (driveWave) \
    X (color) \
    X (fxKind) X (fxType) X (fxMix) X (fxA) X (fxB) X (fxOn) X (fxShown) \
    X (fxReverbOn) X (fxReverbMix) X (fxReverbA) X (fxReverbB) \
    X (fxDelayOn) X (fxDelayMix) X (fxDelayA) X (fxDelayB) \
    X (fxChorusOn) X (fxChorusMix) X (fxChorusA) X (fxChorusB) \
    X (fxExtra) \
    X (glitchKind) X (glitchA) X (glitchB) X (glitchC) X (glitchStyle) X (glitchFilter) X (glitchTone) X (glitchMix) \
    X (glitchSteps) X (glitchOn) \
    X (compOn) X (compThreshold) X (compRatio) X (compAttack) X (compRelease) X (compMakeup) \
    X (deEssOn) X (deEssFreq) X (deEssThreshold) X (deEssRange) \
    X (fxWasOn) X (dynWasOn) \
    X (kind) X (kindEdited) X (loop) \
    X (cropStart) X (cropEnd) X (fadeIn) X (fadeOut) X (pitch) \
    X (fine) X (editVolume) X (editAttack) X (editDecay) X (editSustain) X (editRelease) X (editLength) \
    X (editLow) X (editHigh) X (editPan) X (editWidth) X (editReverse) X (editOff) X (editStash) \
    X (seconds) X (sampleRate) \
    X (quality) X (bitDepth) X (bitFloat) \
    X (lengthText) X (rateText) X (bitText) \
    X (bpm) X (bpmEdited) X (key) X (keyEdited) X (analysisDetailed) \
    X (fileTags)

namespace MainHelpers
{
    // The id is copied outside the field list, so the state knows its clip while applyClipState,
    // which expands the same list, leaves the clip's id alone.
    ClipState captureClipState (const Clip& clip)
    {
        ClipState s;
        s.id = clip.id;
// Expands to one assignment per listed field, such as s.name = clip.name, and is undefined again
// right after its use.
#define ORVEX_COPY_TO_STATE(f) s.f = clip.f;
        ORVEX_CLIP_STATE_FIELDS (ORVEX_COPY_TO_STATE)
#undef ORVEX_COPY_TO_STATE
        s.audio = clip.audio;
        // The state shares the clip's buffer and bytes and keeps them alive. An edit that is to be
        // undone has to give the clip a new buffer, since samples changed in place would change in
        // the state as well.
        s.sourceBytes = clip.sourceBytes;
        return s;
    }

    // The id is not checked here, so the caller has to pass the clip the state was taken from.
    void applyClipState (Clip& clip, const ClipState& s)
    {
#define ORVEX_COPY_TO_CLIP(f) clip.f = s.f;
        ORVEX_CLIP_STATE_FIELDS (ORVEX_COPY_TO_CLIP)
#undef ORVEX_COPY_TO_CLIP
        if (s.audio != nullptr && s.audio != clip.audio)
        {
            // Reached only when the state holds a different buffer. A state without audio leaves
            // the clip's samples in place, and one with the same buffer keeps the peaks already
            // made, so undoing a mere knob change costs no new drawing data.
            clip.audio = s.audio;
            // Both sets of peaks describe the old samples and would draw the wrong waveform if
            // they were kept.
            clip.peaks.clear();
            clip.capturePeaks.clear();
            clip.audioDirty = true;
            // Stays at least 1, even for a buffer without channels.
            clip.channels = std::max (1, s.audio->getNumChannels());
        }
        // Unlike the audio, empty bytes are written back too, so a clip that had none at the time
        // of the state has none again.
        clip.sourceBytes = s.sourceBytes;
        // Moves on with every call, even when no value changed, so an analysis begun earlier can
        // be told by its older number.
        ++clip.analysisGeneration;
    }

    // Returns false at the first group that differs. Values that were only copied compare equal
    // exactly; the tolerances are for controls that may come back a hair off.
    bool sameClipState (const ClipState& s, const Clip& c)
    {
        // The two differ only at the limit itself: within leaves it out, atMost lets it in. Both
        // are false for a NaN, which therefore counts as a change.
        const auto within = [] (float a, float b, float tolerance) { return std::abs (a - b) < tolerance; };
        const auto atMost = [] (float a, float b, float tolerance) { return std::abs (a - b) <= tolerance; };

        // The id comes first, so a state never matches another clip, however alike their settings
        // are.
        if (s.id != c.id || s.name != c.name || s.description != c.description || s.fxExtra != c.fxExtra || s.kind != c.kind
            || s.editStash != c.editStash || s.lengthText != c.lengthText || s.rateText != c.rateText || s.bitText != c.bitText
            || s.key != c.key)
            return false;

        if (s.nameEdited != c.nameEdited || s.normalize != c.normalize || s.mono != c.mono || s.spread != c.spread
            || s.dither != c.dither || s.eqCurve != c.eqCurve || s.eqOn != c.eqOn || s.eqPointShown != c.eqPointShown
            || s.limitOn != c.limitOn || s.driveOn != c.driveOn || s.driveMode != c.driveMode || s.driveWave != c.driveWave
            || s.fxKind != c.fxKind || s.fxType != c.fxType || s.fxOn != c.fxOn || s.fxShown != c.fxShown
            || s.fxReverbOn != c.fxReverbOn || s.fxDelayOn != c.fxDelayOn || s.fxChorusOn != c.fxChorusOn
            || s.glitchKind != c.glitchKind || s.glitchStyle != c.glitchStyle || s.glitchFilter != c.glitchFilter
            || s.glitchSteps != c.glitchSteps || s.glitchOn != c.glitchOn || s.compOn != c.compOn || s.deEssOn != c.deEssOn
            || s.kindEdited != c.kindEdited || s.loop != c.loop || s.cropStart != c.cropStart || s.cropEnd != c.cropEnd
            || s.fadeIn != c.fadeIn || s.fadeOut != c.fadeOut || s.pitch != c.pitch || s.editReverse != c.editReverse
            || s.editOff != c.editOff || s.bpmEdited != c.bpmEdited || s.keyEdited != c.keyEdited
            || s.analysisDetailed != c.analysisDetailed)
            return false;

        if (s.eqLow != c.eqLow || s.eqHigh != c.eqHigh)
            return false;

        // All eight points are compared, also those that are off. A gain of 3.005 dB against 3 is
        // the same, 3.02 is a change.
        for (size_t p = 0; p < 8; ++p)
            if (s.eqPointOn[p] != c.eqPointOn[p] || s.eqPointType[p] != c.eqPointType[p] || s.eqPointSlope[p] != c.eqPointSlope[p]
                || ! atMost (s.eqPointHz[p], c.eqPointHz[p], 0.05f) || ! atMost (s.eqPointDb[p], c.eqPointDb[p], 0.01f)
                || ! atMost (s.eqPointQ[p], c.eqPointQ[p], 0.001f))
                return false;

        // The limiter's values are allowed a coarser step than the drive's: a release of 80.005
        // matches 80, and 80.02 does not.
        if (! within (s.limitThreshold, c.limitThreshold, 0.01f) || ! within (s.limitRelease, c.limitRelease, 0.01f)
            || ! within (s.limitCeiling, c.limitCeiling, 0.01f) || ! within (s.limitGain, c.limitGain, 0.01f))
            return false;

        if (! within (s.driveAmount, c.driveAmount, 0.001f) || ! within (s.driveFilter, c.driveFilter, 0.001f)
            || ! within (s.driveMix, c.driveMix, 0.001f))
            return false;

        // Compared as text, the same way ClipReset::isAtDefaults does it.
        if (colorToString (s.color) != colorToString (c.color))
            return false;

        if (s.fxMix != c.fxMix || s.fxA != c.fxA || s.fxB != c.fxB)
            return false;

        // Each pair holds the state's value first and the clip's second; a pair mixing two fields
        // would report changes that are not there.
        const float slots[][2] = { { s.fxReverbMix, c.fxReverbMix }, { s.fxReverbA, c.fxReverbA }, { s.fxReverbB, c.fxReverbB },
                                   { s.fxDelayMix, c.fxDelayMix },   { s.fxDelayA, c.fxDelayA },   { s.fxDelayB, c.fxDelayB },
                                   { s.fxChorusMix, c.fxChorusMix }, { s.fxChorusA, c.fxChorusA }, { s.fxChorusB, c.fxChorusB } };
        for (auto& pair : slots)
            if (! within (pair[0], pair[1], 0.0001f))
                return false;

        if (s.glitchA != c.glitchA || s.glitchB != c.glitchB || s.glitchC != c.glitchC || s.glitchTone != c.glitchTone
            || s.glitchMix != c.glitchMix || s.compThreshold != c.compThreshold || s.compRatio != c.compRatio
            || s.compAttack != c.compAttack || s.compRelease != c.compRelease || s.compMakeup != c.compMakeup
            || s.deEssFreq != c.deEssFreq || s.deEssThreshold != c.deEssThreshold || s.deEssRange != c.deEssRange)
            return false;

        // Exact, so a fine tune of 0.1 is a change here although a reset would count it as none.
        if (s.fine != c.fine)
            return false;

        // The notes of switched-off units count by themselves, because undo has to restore what
        // the devices' On will bring back.
        if (s.fxWasOn != c.fxWasOn || s.dynWasOn != c.dynWasOn)
            return false;

        const float edits[][2] = { { s.editVolume, c.editVolume }, { s.editAttack, c.editAttack }, { s.editDecay, c.editDecay },
                                   { s.editSustain, c.editSustain }, { s.editRelease, c.editRelease }, { s.editLength, c.editLength },
                                   { s.editLow, c.editLow }, { s.editHigh, c.editHigh }, { s.editPan, c.editPan },
                                   { s.editWidth, c.editWidth } };
        for (auto& pair : edits)
            if (! within (pair[0], pair[1], 0.0001f))
                return false;

        if (s.seconds != c.seconds || s.bpm != c.bpm)
            return false;

        if (s.quality != c.quality || s.bitDepth != c.bitDepth || s.bitFloat != c.bitFloat)
            return false;

        if (s.fileTags != c.fileTags)
            return false;

        // Pointers are compared, not contents: a separate buffer with equal samples is a change.
        // This keeps the test quick for long clips.
        return s.audio == c.audio && s.sourceBytes == c.sourceBytes;
    }
}
