/*
 * Turns a clip into a self-contained export request. The cropped audio is copied out of the clip,
 * and pitch, length cut, fades, envelope, volume, width and pan are rendered into that copy in
 * this order. EQ, drive, dynamics, FX, glitch and arpeggiator are not rendered here; they travel
 * as settings, each switched off when the caller's choices say its device is not free. The small
 * converters that gather the clip's flat fields into settings structs do no range checks, while
 * the edit values are made finite and clamped before use.
 */
#include "clips/ClipExportRequest.h"
#include "clips/ClipEntryKeys.h"
#include "clips/CropRegion.h"
#include "audio/LargeSampleBuffer.h"
#include "audio/SpreadBlock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // The clip's Description line (the one the table's Description column
    // and the Metadata window edit) on one line; empty when it has none.
    juce::String typedDescription (const Clip& clip)
    {
        // The first matching tag with text left after trimming wins, so a blank Description line
        // does not hide a later filled one. Carriage return and line feed each become one space,
        // which is why the replacement string has two.
        for (const auto& line : clip.fileTags)
            if (line.label.trim().equalsIgnoreCase ("Description"))
                if (auto text = line.value.replaceCharacters ("\r\n", "  ").trim(); text.isNotEmpty())
                    return text;
        return {};
    }

    // Needed before each std::clamp on a float, because clamp hands a NaN straight back.
    float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    // Multiplies every channel of sample i by gain(i) where it is below `below`.
    template <typename GainFn>
    void applyGainCurve (juce::AudioBuffer<float>& buffer, float below, GainFn gain)
    {
        // Samples whose gain is not under the limit are not multiplied at all, so they stay
        // bit-exact. The gain function is not called for an empty buffer, so it may divide by
        // lengths that are only valid when samples exist.
        const int n = buffer.getNumSamples();
        const int channels = buffer.getNumChannels();
        for (int i = 0; i < n; ++i)
        {
            const float g = gain (i);
            if (g < below)
                for (int c = 0; c < channels; ++c)
                    buffer.getWritePointer (c)[i] *= g;
        }
    }

    // One channel becomes two, the second a copy of the first.
    void makeStereo (juce::AudioBuffer<float>& buffer)
    {
        if (buffer.getNumChannels() != 1)
            return;
        // The resize keeps channel 0 but leaves the new channel uninitialised, so the copy after
        // it must follow at once.
        buffer.setSize (2, buffer.getNumSamples(), true, false, false);
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    }

    juce::int64 roundToInt64 (double value) noexcept
    {
        // NaN and infinity give 0. The clamp stays just inside the 64-bit range, since llround has
        // no defined result beyond it.
        if (! std::isfinite (value))
            return 0;
        return (juce::int64) std::llround (std::clamp (value, -9.0e18, 9.0e18));
    }
}

namespace MainHelpers
{
// clip.audio must not be null. The result is a separate copy, so callers may edit it without
// touching the clip.
juce::AudioBuffer<float> copyCropRegion (const Clip& clip)
{
    const auto& source = *clip.audio;
    const int n = source.getNumSamples();
    const auto [start, length, channels] = resolveCropRegion (clip);

    juce::AudioBuffer<float> out (channels, length);
    out.clear();
    // A source flagged as cleared is silent, so the zeros already written are enough. The copy
    // length is limited to what the source holds after start; a longer region keeps silence at its
    // end. The loop runs over the source's channels, so the region must have at least as many.
    if (! source.hasBeenCleared())
        for (int c = 0; c < source.getNumChannels(); ++c)
            out.copyFrom (c, 0, source, c, start, std::min (length, n - start));
    return out;
}

Clip::SharedAudio shareCropRegion (const Clip& clip)
{
    const auto [start, length, channels] = resolveCropRegion (clip);
    return copyIntoLargeSampleBuffer (*clip.audio, start, length, channels);
}

// Reads the input at steps of ratio samples with linear interpolation: 4 samples at ratio 2 give 2
// outputs, taken from positions 0 and 2. Too short a buffer, an unusable ratio or one within
// 0.0001 of 1 returns a plain copy.
juce::AudioBuffer<float> resampleByRatio (const juce::AudioBuffer<float>& buffer, double ratio)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n < 2 || channels < 1 || ! std::isfinite (ratio) || ratio <= 0.0 || std::abs (ratio - 1.0) < 0.0001)
        return buffer;

    const auto m = (int) std::clamp<juce::int64> (roundToInt64 (n / ratio), 1, std::numeric_limits<int>::max());
    juce::AudioBuffer<float> out (channels, m);
    for (int c = 0; c < channels; ++c)
    {
        const float* in = buffer.getReadPointer (c);
        float* dst = out.getWritePointer (c);
        for (int j = 0; j < m; ++j)
        {
            // Computed from j rather than summed up, so rounding errors do not build over a long
            // sound.
            const double p = j * ratio;
            const int k = (int) std::clamp<double> (std::trunc (p), 0.0, n - 1);
            // Past the last sample both indices are equal and the value is held. With 3 samples at
            // ratio 0.5, output 5 sits at 2.5 and repeats sample 2.
            const int k2 = std::min (k + 1, n - 1);
            dst[j] = in[k] + (in[k2] - in[k]) * (float) (p - k);
        }
    }
    return out;
}

// Works as a balance: only the side panned away from gets quieter. Pan 0.5 gives left 0.5 and
// right 1.0. A mono buffer becomes stereo first, but stays mono when the pan is near centre.
void panBuffer (juce::AudioBuffer<float>& buffer, float pan)
{
    pan = std::clamp (finiteOr (pan, 0.0f), -1.0f, 1.0f);
    if (std::abs (pan) < 0.0005f || buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1)
        return;
    makeStereo (buffer);
    buffer.applyGain (0, 0, buffer.getNumSamples(), std::min (1.0f - pan, 1.0f));
    buffer.applyGain (1, 0, buffer.getNumSamples(), std::min (1.0f + pan, 1.0f));
}

void spreadBuffer (juce::AudioBuffer<float>& buffer, double sampleRate, float width)
{
    width = finiteOr (width, 1.0f);
    if (std::abs (width - 1.0f) < 0.001f || buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1)
        return;
    makeStereo (buffer);
    // The state starts fresh on each call, so the whole sound has to be passed at once, not in
    // blocks.
    SpreadState state;
    state.prepare (sampleRate);
    spreadBlock (state, buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(), width);
}

ColorDeviceSettings clipColorSettings (const Clip& clip)
{
    ColorDeviceSettings s;
    s.driveOn = clip.driveOn;
    s.driveAmount = clip.driveAmount;
    s.driveFilter = clip.driveFilter;
    s.driveMix = clip.driveMix;
    s.driveMode = clip.driveMode;
    s.driveWave = clip.driveWave;
    s.color = clip.color;
    return s;
}

EqPointArray clipEqPoints (const Clip& clip)
{
    EqPointArray points;
    // One index runs through parallel clip arrays, so they must stay the same length and order as
    // the points.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = EqPoint { clip.eqPointOn[i], clip.eqPointType[i], clip.eqPointHz[i],
                              clip.eqPointDb[i], clip.eqPointQ[i], clip.eqPointSlope[i] };
    return points;
}

CompressorSettings clipCompressorSettings (const Clip& clip)
{
    // Values are matched by position, so a reordered field in CompressorSettings would silently
    // mix them up here.
    return CompressorSettings { clip.compOn, clip.compThreshold, clip.compRatio, clip.compAttack,
                                clip.compRelease, clip.compMakeup, clip.deEssOn, clip.deEssFreq,
                                clip.deEssThreshold, clip.deEssRange };
}

FxSettings clipFxSettings (const Clip& clip)
{
    FxSettings fx;
    fx.kind = clip.fxKind;
    fx.type = clip.fxType;
    fx.mix = clip.fxMix;
    fx.a = clip.fxA;
    fx.b = clip.fxB;
    fx.reverb.on = clip.fxReverbOn;
    fx.reverb.mix = clip.fxReverbMix;
    fx.reverb.a = clip.fxReverbA;
    fx.reverb.b = clip.fxReverbB;
    // The reverb has no type field of its own in the clip and shares fxType.
    fx.reverb.type = clip.fxType;
    fx.delay.on = clip.fxDelayOn;
    fx.delay.mix = clip.fxDelayMix;
    fx.delay.a = clip.fxDelayA;
    fx.delay.b = clip.fxDelayB;
    fx.chorus.on = clip.fxChorusOn;
    fx.chorus.mix = clip.fxChorusMix;
    fx.chorus.a = clip.fxChorusA;
    fx.chorus.b = clip.fxChorusB;
    // Must run after the fixed fields and before fx.on is worked out, as it writes into the same
    // struct. It also supplies the harmony settings, which fx.on does not count;
    // buildExportRequest tests harmony separately.
    parseFxExtra (clip.fxExtra, fx);
    fx.on = fx.reverb.on || fx.delay.on || fx.chorus.on;
    return fx;
}

ClipExportRequest buildExportRequest (const Clip& clip, const ClipExportChoices& choices)
{
    ClipExportRequest r;
    // Every step below leaves an empty buffer as it is.
    auto audio = choices.withAudio ? copyCropRegion (clip) : juce::AudioBuffer<float>();

    // Edit values as the Edit section would hold them.
    const int pitch = std::clamp (clip.pitch, -24, 24);
    const float fine = std::clamp (finiteOr (clip.fine, 0.0f), -100.0f, 100.0f);
    const float length = std::clamp (finiteOr (clip.editLength, 1.0f), 0.05f, 1.0f);
    const float volume = std::clamp (finiteOr (clip.editVolume, 1.0f), 0.0f, 1.0f);
    const float attack = std::clamp (finiteOr (clip.editAttack, 0.0f), 0.0f, 2.0f);
    const float decay = std::clamp (finiteOr (clip.editDecay, 0.0f), 0.0f, 2.0f);
    const float sustain = std::clamp (finiteOr (clip.editSustain, 1.0f), 0.0f, 1.0f);
    const float release = std::clamp (finiteOr (clip.editRelease, 0.0f), 0.0f, 2.0f);
    const float width = std::clamp (finiteOr (clip.editWidth, 1.0f), 0.0f, 2.0f);
    const float pan = std::clamp (finiteOr (clip.editPan, 0.0f), -1.0f, 1.0f);

    // Pitch by resampling: a higher pitch gives a shorter sound.
    const bool pitched = pitch != 0 || std::abs (fine) >= 0.5f;
    // Pitch is in semitones and fine in hundredths of one: pitch 12 gives ratio 2 and half the
    // length. Ratio is exactly 1 when no resampling happens, so the fade lengths below stay
    // unchanged too.
    const double ratio = pitched ? std::pow (2.0, (pitch + fine / 100.0) / 12.0) : 1.0;
    if (pitched)
        audio = resampleByRatio (audio, ratio);

    // Length cut.
    if (length < 0.999f)
    {
        const int n = audio.getNumSamples();
        // The fraction applies to the length after pitching: 0.25 of 1000 samples keeps 250. At
        // least one sample survives, while an empty buffer fails the next test and stays empty.
        const int keep = (int) std::max<juce::int64> (1, roundToInt64 ((double) length * n));
        if (keep < n)
            audio.setSize (audio.getNumChannels(), keep, true, false, true);
    }

    // Fades, given in samples of the unpitched clip.
    {
        const juce::int64 n = audio.getNumSamples();
        // Dividing by ratio keeps a fade over the same part of the sound: 4800 samples at ratio 2
        // become 2400.
        const juce::int64 f = std::clamp<juce::int64> (roundToInt64 (std::max (clip.fadeIn, 0) / ratio), 0, n);
        const juce::int64 g = std::clamp<juce::int64> (roundToInt64 (std::max (clip.fadeOut, 0) / ratio), 0, n);
        if (f > 0 || g > 0)
            applyGainCurve (audio, 1.0f, [&] (int i)
            {
                // With f = 4 the gains are 0.25, 0.5, 0.75 and 1; the fade-out mirrors this. Where
                // both fades overlap the lower gain counts, not their product.
                double gain = i < f ? (i + 1) / (double) f : 1.0;
                if (n - i <= g)
                    gain = std::min (gain, (n - i) / (double) g);
                return (float) gain;
            });
    }

    // Envelope, in seconds of the output.
    if (sustain < 0.999f || std::max (attack, release) > 0.0005f)
    {
        // Decay alone does not trigger the envelope, since at full sustain it would fall from 1 to
        // 1.
        const double rate = std::isfinite (clip.sampleRate) && clip.sampleRate > 0 ? clip.sampleRate : 48000.0;
        const juce::int64 a = roundToInt64 (rate * attack);
        const juce::int64 d = roundToInt64 (rate * decay);
        const juce::int64 l = roundToInt64 (rate * release);
        const juce::int64 n = audio.getNumSamples();
        applyGainCurve (audio, 0.9999f, [&] (int i)
        {
            double gain;
            // With a = d = 480 and sustain 0.5, sample 720 is halfway through the decay and gets
            // 0.75.
            if (a > 0 && i < a)
                gain = (i + 1) / (double) a;
            else if (d > 0 && i < a + d)
                gain = 1.0 - (1.0 - sustain) * (double) (i - a) / (double) d;
            else
                gain = sustain;
            // Release scales whatever stage is running, counted back from the end. If it is longer
            // than the sound, the start is already lowered: 100 samples with a release of 200
            // begin at half gain.
            if (l > 0 && n - i < l)
                gain *= std::max ((n - i) / (double) l, 0.0);
            return (float) gain;
        });
    }

    if (volume < 0.999f)
        audio.applyGain (volume);

    // Width; a Mono clip is mixed down first so the spread starts from mono.
    if (std::abs (width - 1.0f) >= 0.001f)
    {
        if (clip.mono && audio.getNumChannels() >= 2)
        {
            // Sum, halve, copy back: 0.8 and 0.2 become 0.5 on both sides.
            audio.addFrom (0, 0, audio, 1, 0, audio.getNumSamples());
            audio.applyGain (0, 0, audio.getNumSamples(), 0.5f);
            audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());
        }
        spreadBuffer (audio, clip.sampleRate, width);
    }

    panBuffer (audio, pan);
    // Moving avoids a second copy of the sound; audio must not be used after this.
    if (choices.withAudio)
        r.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (audio));

    // Texts and the window's choices.
    r.sampleRate = clip.sampleRate;
    r.name = clip.name;
    // An export carries the description the user typed; without one, the
    // clip's own description (its name and source).
    const auto typed = typedDescription (clip);
    r.description = typed.isNotEmpty() ? typed : clip.description;
    r.pageUrl = clip.pageUrl;
    r.format = std::clamp (choices.format, 0, 5);
    // Any depth other than 16 or 32 falls back to 24.
    r.bitDepth = (choices.bitDepthId == 16 || choices.bitDepthId == 32) ? choices.bitDepthId : 24;
    // An id of 2 or more is the rate itself, so 44100 becomes 44100.0; lower ids give 0.
    r.targetRate = choices.rateId >= 2 ? (double) choices.rateId : 0.0;
    r.normalize = clip.normalize;
    // The mono flag is dropped once the sound has been widened, because the mixdown was already
    // done before the spread.
    r.mono = clip.mono && ! (width > 1.001f);
    r.spread = clip.spread;
    r.dither = std::clamp (clip.dither, 0, 3);
    r.cutRolloff = clip.eqCurve;

    auto freeFor = [&] (int code) { return choices.deviceFree[code]; };

    // EQ.
    r.eqPoints = clipEqPoints (clip);
    // EQ counts as active only with at least one point on.
    r.eqActive = clip.eqOn && freeFor (clipDeviceEq)
              && std::any_of (r.eqPoints.begin(), r.eqPoints.end(), [] (const EqPoint& p) { return p.on; });

    // Drive and colour.
    const bool colorFree = freeFor (clipDeviceColor);
    r.driveActive = clip.driveOn && colorFree && clip.driveAmount > 0.001f && clip.driveMix > 0.001f;
    r.color = clipColorSettings (clip);
    // Keeps the switch inside the settings in step with driveActive, which also needs audible
    // amount and mix.
    r.color.driveOn = r.driveActive;
    if (! colorFree)
        r.color.color = {};

    // Dynamics: limiter, compressor and de-esser.
    const bool dynamicsFree = freeFor (clipDeviceDynamics);
    r.limiter = LimiterSettings { clip.limitOn && dynamicsFree, clip.limitThreshold, clip.limitRelease,
                                  clip.limitCeiling, clip.limitGain };
    r.compressor = clipCompressorSettings (clip);
    r.compressor.compOn = r.compressor.compOn && dynamicsFree;
    r.compressor.deEssOn = r.compressor.deEssOn && dynamicsFree;

    // FX.
    r.fx = clipFxSettings (clip);
    r.fxExtra = clip.fxExtra;
    const auto& h = r.fx.harmony;
    // Harmony counts only if its mix and at least one enabled voice can be heard.
    const bool harmonyAudible = h.on && h.mix > 0.0001f
                             && std::any_of (h.voices.begin(), h.voices.end(),
                                             [] (const HarmonyVoice& v) { return v.on && v.level > 0.0001f; });
    r.fxActive = freeFor (clipDeviceFx) && (r.fx.reverb.on || r.fx.delay.on || r.fx.chorus.on || harmonyAudible);
    if (! r.fxActive)
    {
        // Clears the switches so the settings agree with fxActive.
        r.fx.reverb.on = r.fx.delay.on = r.fx.chorus.on = r.fx.on = false;
        r.fx.harmony.on = false;
    }

    // Glitch.
    r.glitch = GlitchSettings { clip.glitchKind, clip.glitchA, clip.glitchB, clip.glitchC,
                                clip.glitchOn && freeFor (clipDeviceGlitch), clip.glitchStyle, clip.glitchFilter,
                                clip.glitchTone, clip.glitchMix, (std::uint64_t) clip.glitchSteps };
    // glitchOn already includes the device check, so only the kind is added here.
    r.glitchActive = r.glitch.glitchOn && clip.glitchKind > 0;

    // The clip's own sample arpeggiator.
    r.arp = choices.arp;
    r.arpOn = choices.arp.on && choices.arp.sample;

    // A missing, negative or non-finite tempo becomes 120.
    r.tempo = std::isfinite (choices.tempo) && choices.tempo > 0 ? choices.tempo : 120.0;
    r.tail = 0.0;
    r.folder = choices.folder;
    return r;
}
}
