/*
 * Makes a buffer audible in both ears, writes FX settings into a clip's fields and switches a
 * clip's devices off while noting which were on. The notes are bit sets built from the clip's
 * flags, and they have to be taken before those flags are cleared. The harmonizer has no flag of
 * its own on the clip, so it is read by building the full FX settings and changed by storing them
 * again.
 */
#include "clips/ClipSound.h"
#include "clips/ClipEntryKeys.h"
#include "clips/ClipExportRequest.h"

#include <algorithm>
#include <cmath>

namespace ClipDevicesOff
{
    // Reverb and chorus on give 1 | 4 = 5. The same numbers mean other units in dynamicsOn, so the
    // two results must not be mixed.
    int fxOn (const Clip& clip)
    {
        return (clip.fxReverbOn ? reverb : 0) | (clip.fxDelayOn ? delay : 0) | (clip.fxChorusOn ? chorus : 0)
             | (MainHelpers::clipFxSettings (clip).harmony.on ? harmonizer : 0);
    }

    // The gate is glitch kind 4. Another glitch kind that is on sets no bit, and so is not noted
    // when the devices go off.
    int dynamicsOn (const Clip& clip)
    {
        return (clip.compOn ? compressor : 0) | (clip.limitOn ? limiter : 0)
             | (clip.glitchOn && clip.glitchKind == 4 ? gate : 0) | (clip.deEssOn ? deEsser : 0);
    }
}

namespace MainHelpers
{
    // Works in two passes: copy, doubling a single channel, then fill the channels that are almost
    // silent beside the loudest. With peaks of 0.5 and 0.005 the limit is 0.01, so the second
    // channel is replaced; at 0.02 it would stay.
    juce::AudioBuffer<float> toBothEars (const juce::AudioBuffer<float>& source)
    {
        const int channels = source.getNumChannels();
        const int samples = source.getNumSamples();
        if (channels == 0 || samples == 0)
            return juce::AudioBuffer<float> (source);

        juce::AudioBuffer<float> out (std::max (2, channels), samples);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, 0, source, c, 0, samples);
        // A new AudioBuffer does not start out cleared, so the added second channel has to be
        // written.
        if (channels == 1)
            out.copyFrom (1, 0, source, 0, 0, samples);

        // The start value lies below any magnitude, so channel 0 is taken first, and on a tie the
        // earlier channel stays the loudest.
        int loudest = 0;
        float loudestPeak = -1.0f;
        std::vector<float> peaks ((size_t) out.getNumChannels());
        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            peaks[(size_t) c] = out.getMagnitude (c, 0, samples);
            if (peaks[(size_t) c] > loudestPeak)
            {
                loudestPeak = peaks[(size_t) c];
                loudest = c;
            }
        }
        if (loudestPeak >= 0.002f)
            for (int c = 0; c < out.getNumChannels(); ++c)
                if (c != loudest && peaks[(size_t) c] < 0.02f * loudestPeak)
                    out.copyFrom (c, 0, out, loudest, 0, samples);
        return out;
    }

    void storeClipFxSettings (Clip& clip, const FxSettings& fx, int shownSlot)
    {
        // The reverb type has a field of its own, while the delay and chorus types travel in the
        // extras text below.
        clip.fxType = std::clamp (fx.reverb.type, 0, 3);
        clip.fxReverbOn = fx.reverb.on;
        clip.fxReverbMix = fx.reverb.mix;
        clip.fxReverbA = fx.reverb.a;
        clip.fxReverbB = fx.reverb.b;
        clip.fxDelayOn = fx.delay.on;
        clip.fxDelayMix = fx.delay.mix;
        clip.fxDelayA = fx.delay.a;
        clip.fxDelayB = fx.delay.b;
        clip.fxChorusOn = fx.chorus.on;
        clip.fxChorusMix = fx.chorus.mix;
        clip.fxChorusA = fx.chorus.a;
        clip.fxChorusB = fx.chorus.b;

        // An untouched block gives the text to compare with. The reverb type is left out of the
        // test because fxType already holds it. The text must be empty at the defaults, since
        // isAtDefaults takes any text there as a change.
        const FxBlock plain;
        const bool extrasDefault = fx.delay.type == 0 && fx.chorus.type == 0 && harmonyIsDefault (fx.harmony)
                                   && fxExtraToString (fx.reverb) == fxExtraToString (plain)
                                   && fxExtraToString (fx.delay) == fxExtraToString (plain)
                                   && fxExtraToString (fx.chorus) == fxExtraToString (plain);
        clip.fxExtra = extrasDefault ? juce::String() : fxExtraText (fx);

        // A slot outside 1..3 is moved to the nearest one, so 0 shows the reverb and 5 the chorus.
        const int shown = std::clamp (shownSlot, 1, 3);
        clip.fxKind = shown;
        clip.fxShown = shown;
        clip.fxOn = fx.reverb.on || fx.delay.on || fx.chorus.on;
        const auto& slot = shown == 2 ? fx.delay : shown == 3 ? fx.chorus : fx.reverb;
        clip.fxMix = slot.mix;
        clip.fxA = slot.a;
        clip.fxB = slot.b;
    }

    bool switchClipDevicesOff (Clip& clip)
    {
        bool changed = false;
        // The old value is read before it is cleared, so one device that was on is enough to make
        // the result true.
        const auto off = [&changed] (bool& on)
        {
            changed = changed || on;
            on = false;
        };
        // What goes off here is what the devices' On brings back. When the
        // Dynamics panel has just switched its units off, the de-esser it
        // has no control for joins what it kept.
        if (const int fx = ClipDevicesOff::fxOn (clip))
            clip.fxWasOn = fx;
        // With nothing on, the earlier note stays, so a second call does not erase it. If only the
        // de-esser is on, a note of 3 becomes 3 | 8 = 11; with the compressor on as well, the note
        // is replaced by 9.
        if (const int dyn = ClipDevicesOff::dynamicsOn (clip))
            clip.dynWasOn = dyn == ClipDevicesOff::deEsser ? clip.dynWasOn | dyn : dyn;
        // The EQ goes off as a whole; the points stay as they were for its On.
        if (std::find (clip.eqPointOn.begin(), clip.eqPointOn.end(), true) != clip.eqPointOn.end())
            off (clip.eqOn);
        off (clip.fxReverbOn);
        off (clip.fxDelayOn);
        off (clip.fxChorusOn);
        clip.fxOn = false;
        // The settings are built after the three slots went off, because storing writes each
        // slot's On back: a set taken earlier would switch them on again.
        if (auto fx = clipFxSettings (clip); fx.harmony.on)
        {
            fx.harmony.on = false;
            storeClipFxSettings (clip, fx, clip.fxShown);
            changed = true;
        }
        off (clip.driveOn);
        off (clip.color.ampOn);
        off (clip.color.tapeOn);
        off (clip.color.exciterOn);
        off (clip.color.crushOn);
        off (clip.glitchOn);
        off (clip.compOn);
        off (clip.deEssOn);
        off (clip.limitOn);
        return changed;
    }
}
