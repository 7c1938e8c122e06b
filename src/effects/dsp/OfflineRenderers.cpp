/*
 * Renders leave the buffer untouched when their settings switch the effect off, and otherwise
 * carry one processor's state from chunk to chunk, so the effect runs on across chunk edges. Two
 * cases differ: the reversing glitch works on the whole buffer at once, and the limiter runs on a
 * longer copy so that its delay can be cut off again.
 */
#include "effects/dsp/OfflineRenderers.h"
#include "effects/dsp/AudioArp.h"
#include "effects/dsp/ColorProcessor.h"
#include "effects/dsp/FxProcessor.h"
#include "effects/dsp/LimiterProcessor.h"

#include <memory>

namespace
{
    constexpr int chunkSize = 4096;

    template <typename Fn>
    void inChunks (int length, Fn&& fn)
    {
        // A length of 10000 gives chunks of 4096, 4096 and 1808 samples, and a length of zero
        // calls nothing.
        for (int pos = 0; pos < length; pos += chunkSize)
            fn (pos, std::min (length - pos, chunkSize));
    }
}

// `on` gates only kinds 1 to 3. The reverb, delay, chorus and harmony count by their own settings,
// even while `on` is false.
bool fxSettingsActive (const FxSettings& s) noexcept
{
    return s.reverb.on || s.delay.on || s.chorus.on || (s.on && s.kind >= 1 && s.kind <= 3)
        || Harmonizer::audible (s.harmony);
}

void renderAudioArpOffline (juce::AudioBuffer<float>& buffer, const ArpSettings& settings, double sampleRate, double bpm)
{
    if (! settings.on || buffer.getNumSamples() < 1)
        return;
    auto arp = std::make_unique<AudioArp>();
    arp->prepare (sampleRate);
    inChunks (buffer.getNumSamples(), [&] (int pos, int n) { arp->process (buffer, pos, n, settings, bpm); });
}

void renderColorOffline (juce::AudioBuffer<float>& buffer, const ColorDeviceSettings& settings, double sampleRate)
{
    if (! ColorDevice::active (settings) || buffer.getNumSamples() < 1)
        return;
    auto device = std::make_unique<ColorDevice>();
    device->prepare (sampleRate);
    inChunks (buffer.getNumSamples(), [&] (int pos, int n) { device->process (buffer, pos, n, settings); });
}

void renderFxOffline (juce::AudioBuffer<float>& buffer, const FxSettings& settings, double sampleRate, double bpm)
{
    if (buffer.getNumSamples() < 1 || ! fxSettingsActive (settings))
        return;
    auto fx = std::make_unique<FxProcessor>();
    fx->prepare (sampleRate);
    inChunks (buffer.getNumSamples(), [&] (int pos, int n) { fx->process (buffer, pos, n, settings, bpm); });
}

void renderGlitchOffline (juce::AudioBuffer<float>& buffer, const GlitchSettings& settings, double sampleRate, double bpm)
{
    if (! settings.glitchOn || settings.glitchKind < 1 || settings.glitchKind > 4 || buffer.getNumSamples() < 1)
        return;
    // A reversal needs the end of the sound first, so it cannot run chunk by chunk; the rate and
    // tempo play no part in it.
    if (settings.glitchKind == 2)
    {
        reverseWholeBuffer (buffer, settings.glitchB);
        return;
    }
    auto glitch = std::make_unique<GlitchProcessor>();
    glitch->prepare (sampleRate);
    inChunks (buffer.getNumSamples(), [&] (int pos, int n) { glitch->process (buffer, pos, n, settings, bpm); });
}

void renderLimiterOffline (juce::AudioBuffer<float>& buffer, const LimiterSettings& settings, double sampleRate)
{
    const int N = buffer.getNumSamples();
    if (! settings.limitOn || N < 1)
        return;
    auto limiter = std::make_unique<LimiterProcessor>();
    limiter->prepare (sampleRate);
    const int La = limiter->lookahead;

    // The extra zeros at the end push the last samples out of the limiter's delay. With 10000
    // samples and a look-ahead of 72, the limiter runs over 10072, and copying from 72 onward puts
    // each sample back at its own time.
    juce::AudioBuffer<float> work (buffer.getNumChannels(), N + La);
    work.clear();
    bool anySignal = false;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // The cleared flag belongs to the whole buffer, so either all channels are copied or none.
        if (buffer.hasBeenCleared())
            continue;
        work.copyFrom (ch, 0, buffer, ch, 0, N);
        anySignal = true;
    }
    if (! anySignal)
        return;   // silence stays silence, and the buffer keeps its cleared flag

    inChunks (N + La, [&] (int pos, int n) { limiter->process (work, pos, n, settings); });
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, work, ch, La, N);
}
