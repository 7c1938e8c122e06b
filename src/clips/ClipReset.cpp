/*
 * Tells whether a clip's sound settings, region and edits are all at their defaults, and puts them
 * back there. The test goes group by group and stops at the first difference, comparing with
 * written-out numbers or with a freshly built Clip. The reset copies its fields one by one from
 * such a Clip, so a field it does not name keeps its value. Both work on the Clip passed in alone;
 * refreshing whatever shows or plays it is up to the caller.
 */
#include "clips/ClipReset.h"

#include <cmath>

namespace
{
    // Strictly below the tolerance: 0.28005 counts as 0.28, while 0.2802 does not. A NaN is near
    // nothing, so it reads as a changed setting.
    bool near (float a, float b, float tolerance = 0.0001f) { return std::abs (a - b) < tolerance; }
}

bool ClipReset::isAtDefaults (const Clip& c)
{
    // Supplies the defaults that differ per EQ point and the colour settings. The numbers written
    // out below have to agree with Clip's own defaults, or a clip fresh from giveDefaults would
    // still read as changed.
    const Clip d;
    if (c.normalize || c.mono || c.spread || c.dither != 0 || ! near (c.eqLow, 0) || ! near (c.eqHigh, 0) || c.eqCurve != 1
        || ! c.eqOn || c.eqPointShown != 0 || c.fxType != 0 || c.fxExtra.isNotEmpty())
        return false;

    // The flags and the rows of the next table go by the same index, so reverb, delay and chorus
    // must keep one order in both. The three slots share the same defaults, which lets one loop
    // test them.
    const bool slotOn[] = { c.fxReverbOn, c.fxDelayOn, c.fxChorusOn };
    const float slots[][3] = { { c.fxReverbMix, c.fxReverbA, c.fxReverbB },
                               { c.fxDelayMix, c.fxDelayA, c.fxDelayB },
                               { c.fxChorusMix, c.fxChorusA, c.fxChorusB } };
    for (int i = 0; i < 3; ++i)
        if (slotOn[i] || ! near (slots[i][0], 0.28f) || ! near (slots[i][1], 0.55f) || ! near (slots[i][2], 0.35f))
            return false;

    // The colour settings are compared through their text form, so a difference counts once it
    // shows in that text.
    if (c.limitOn || c.driveOn || colorToString (c.color) != colorToString (d.color))
        return false;

    // A point that is off is tested as well, so a moved but silent point still counts as a change.
    // The limits are inclusive here: a default of 1000 Hz accepts 1000.04 but not 1000.1.
    for (size_t p = 0; p < 8; ++p)
        if (c.eqPointOn[p] || c.eqPointType[p] != d.eqPointType[p] || std::abs (c.eqPointHz[p] - d.eqPointHz[p]) > 0.05f
            || std::abs (c.eqPointDb[p]) > 0.01f || std::abs (c.eqPointQ[p] - 0.7f) > 0.001f || c.eqPointSlope[p] != 12)
            return false;

    if (! near (c.limitThreshold, -3) || ! near (c.limitRelease, 80) || ! near (c.limitCeiling, -0.3f) || ! near (c.limitGain, 0)
        || ! near (c.driveAmount, 0.35f) || ! near (c.driveFilter, 0.75f) || ! near (c.driveMix, 0.8f) || c.driveMode != 0
        || c.driveWave != 0)
        return false;

    if (c.glitchKind != 0 || ! near (c.glitchA, 0.2f) || ! near (c.glitchB, 0.7f) || ! near (c.glitchC, 0.3f) || c.glitchStyle != 0
        || c.glitchFilter != 0 || ! near (c.glitchTone, 0.7f) || ! near (c.glitchMix, 1) || c.glitchSteps != 0 || c.glitchOn)
        return false;

    if (c.compOn || ! near (c.compThreshold, -18) || ! near (c.compRatio, 4) || ! near (c.compAttack, 12)
        || ! near (c.compRelease, 140) || ! near (c.compMakeup, 0) || c.deEssOn)
        return false;

    // After all effects were switched off these still hold the units to bring back, so such a clip
    // is not at its defaults even though every device is off.
    if (c.fxWasOn != 0 || c.dynWasOn != 0)
        return false;

    // The whole clip can be written two ways, as a negative crop end or as one at or past the last
    // sample: with 48000 samples, -1 and 48000 pass and 47999 does not. A fine tune of 0.4 still
    // counts as none.
    if (c.loop || c.cropStart != 0 || ! (c.cropEnd < 0 || c.cropEnd >= c.numSamples()) || c.fadeIn != 0 || c.fadeOut != 0
        || c.pitch != 0 || std::abs (c.fine) >= 0.5f)
        return false;

    return near (c.editVolume, 1) && near (c.editDecay, 0) && c.editAttack < 0.0001f && c.editRelease < 0.0001f
           && near (c.editSustain, 1) && near (c.editLength, 1) && near (c.editLow, 0) && near (c.editHigh, 0)
           && near (c.editPan, 0) && near (c.editWidth, 1) && ! c.editOff && ! c.editReverse && c.lengthText.isEmpty();
}

// A default changed in Clip is followed here without an edit, but a new setting has to be added by
// hand, both here and in isAtDefaults.
void ClipReset::giveDefaults (Clip& c)
{
    const Clip d;
    c.normalize = d.normalize;
    c.mono = d.mono;
    c.spread = d.spread;
    c.dither = d.dither;
    c.eqLow = d.eqLow;
    c.eqHigh = d.eqHigh;
    c.eqCurve = d.eqCurve;
    c.eqOn = d.eqOn;
    c.eqPointShown = d.eqPointShown;
    c.eqPointOn = d.eqPointOn;
    c.eqPointType = d.eqPointType;
    c.eqPointHz = d.eqPointHz;
    c.eqPointDb = d.eqPointDb;
    c.eqPointQ = d.eqPointQ;
    c.eqPointSlope = d.eqPointSlope;
    c.limitOn = d.limitOn;
    c.limitThreshold = d.limitThreshold;
    c.limitRelease = d.limitRelease;
    c.limitCeiling = d.limitCeiling;
    c.limitGain = d.limitGain;
    c.driveOn = d.driveOn;
    c.driveAmount = d.driveAmount;
    c.driveFilter = d.driveFilter;
    c.driveMix = d.driveMix;
    c.driveMode = d.driveMode;
    c.driveWave = d.driveWave;
    c.color = d.color;
    // fxMix, fxA and fxB repeat the values of the shown slot, so they go back together with
    // fxShown and the slots.
    c.fxKind = d.fxKind;
    c.fxType = d.fxType;
    c.fxMix = d.fxMix;
    c.fxA = d.fxA;
    c.fxB = d.fxB;
    c.fxOn = d.fxOn;
    c.fxShown = d.fxShown;
    c.fxReverbOn = d.fxReverbOn;
    c.fxReverbMix = d.fxReverbMix;
    c.fxReverbA = d.fxReverbA;
    c.fxReverbB = d.fxReverbB;
    c.fxDelayOn = d.fxDelayOn;
    c.fxDelayMix = d.fxDelayMix;
    c.fxDelayA = d.fxDelayA;
    c.fxDelayB = d.fxDelayB;
    c.fxChorusOn = d.fxChorusOn;
    c.fxChorusMix = d.fxChorusMix;
    c.fxChorusA = d.fxChorusA;
    c.fxChorusB = d.fxChorusB;
    c.fxExtra = d.fxExtra;
    c.glitchKind = d.glitchKind;
    c.glitchA = d.glitchA;
    c.glitchB = d.glitchB;
    c.glitchC = d.glitchC;
    c.glitchStyle = d.glitchStyle;
    c.glitchFilter = d.glitchFilter;
    c.glitchTone = d.glitchTone;
    c.glitchMix = d.glitchMix;
    c.glitchSteps = d.glitchSteps;
    c.glitchOn = d.glitchOn;
    c.compOn = d.compOn;
    c.compThreshold = d.compThreshold;
    c.compRatio = d.compRatio;
    c.compAttack = d.compAttack;
    c.compRelease = d.compRelease;
    c.compMakeup = d.compMakeup;
    c.deEssOn = d.deEssOn;
    c.deEssFreq = d.deEssFreq;
    c.deEssThreshold = d.deEssThreshold;
    c.deEssRange = d.deEssRange;
    // Forgotten too, so that a later On does not bring back units noted before the reset.
    c.fxWasOn = d.fxWasOn;
    c.dynWasOn = d.dynWasOn;
    c.loop = d.loop;
    c.cropStart = d.cropStart;
    c.cropEnd = d.cropEnd;
    c.fadeIn = d.fadeIn;
    c.fadeOut = d.fadeOut;
    c.pitch = d.pitch;
    c.fine = d.fine;
    c.editVolume = d.editVolume;
    c.editAttack = d.editAttack;
    c.editDecay = d.editDecay;
    c.editSustain = d.editSustain;
    c.editRelease = d.editRelease;
    c.editLength = d.editLength;
    c.editLow = d.editLow;
    c.editHigh = d.editHigh;
    c.editPan = d.editPan;
    c.editWidth = d.editWidth;
    c.editReverse = d.editReverse;
    c.editOff = d.editOff;
    c.editStash = d.editStash;
    c.lengthText = d.lengthText;
}
