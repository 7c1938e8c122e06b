/*
 * Renders a clip through a fixed chain of stages on a private copy of its audio. planFor decides
 * from the request which stages run, and both changesSound and renderClipForExport ask it, so the
 * question and the render agree. Each stage works on the result of the one before, so their order
 * shapes the sound. The exit check is asked between chunks or after whole stages, and a stop gives
 * up the render with an empty buffer.
 */
#include "export/ClipExportRender.h"
#include "clips/ClipSound.h"

#include "audio/SampleArp.h"
#include "effects/dsp/CompressorProcessor.h"
#include "effects/dsp/EqProcessor.h"
#include "effects/dsp/OfflineRenderers.h"
#include "mixer/MasterChain.h"

#include <cmath>
#include <memory>

namespace
{
    constexpr int chunk = 4096;

    float peakOf (const juce::AudioBuffer<float>& buffer, int channel)
    {
        return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
    }

    // Runs `process (start, count)` over the buffer in chunks; false when
    // the exit check stopped it.
    template <typename Process>
    bool inChunks (int length, const ExportExitCheck& shouldExit, Process&& process)
    {
        for (int start = 0; start < length; start += chunk)
        {
            if (shouldExit && shouldExit())
                return false;
            process (start, juce::jmin (chunk, length - start));
        }
        return true;
    }

    // Mixes each sample with its mirror from the other end: 0 keeps the sound and 1 reverses it
    // fully. With 1, 2, 3, 4 and an amount of 0.25 the result is 1.75, 2.25, 2.75, 3.25.
    void reverseBlend (juce::AudioBuffer<float>& buffer, float amount)
    {
        const int n = buffer.getNumSamples();
        // The copy is needed because the second half reads mirror samples that the first half has
        // already overwritten.
        std::vector<float> original ((size_t) n);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            std::copy (data, data + n, original.begin());
            for (int j = 0; j < n; ++j)
                data[j] = original[(size_t) j] + (original[(size_t) (n - 1 - j)] - original[(size_t) j]) * amount;
        }
    }

    // Averages the channels, so a sound that is equal in all of them keeps its level, while 1.0
    // and 0.0 give 0.5.
    juce::AudioBuffer<float> mixToMono (const juce::AudioBuffer<float>& buffer)
    {
        const int channels = buffer.getNumChannels();
        juce::AudioBuffer<float> mono (1, buffer.getNumSamples());
        mono.clear();
        for (int ch = 0; ch < channels; ++ch)
            mono.addFrom (0, 0, buffer, ch, 0, buffer.getNumSamples(), 1.0f / (float) channels);
        return mono;
    }

    // Plays from a copy, since the buffer is cleared and then filled with the arpeggio. A stop
    // returns false with the buffer only partly filled, so the caller must drop it.
    bool playArp (juce::AudioBuffer<float>& buffer, const ArpSettings& arp, double rate, double tempo, const ExportExitCheck& shouldExit)
    {
        const juce::AudioBuffer<float> source (buffer);
        buffer.clear();
        const int n = buffer.getNumSamples();
        const float* sources[2] = { source.getReadPointer (0), source.getReadPointer (source.getNumChannels() > 1 ? 1 : 0) };
        const int outChannels = juce::jmin (2, buffer.getNumChannels());
        SampleArpState state;
        return inChunks (n, shouldExit, [&] (int start, int count)
        {
            // With one channel both pointers lead to the same samples.
            float* out[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (outChannels - 1, start) };
            SampleArp::render (state, out, outChannels, count, arp, sources, 2, 0, rate, tempo, rate, 1.0, n);
        });
    }

    // Maps a slope to 12, 24 or 96: 18 becomes 12, 48 becomes 24, and 96 or more becomes 96.
    int snappedSlope (int slope) noexcept
    {
        return slope < 24 ? 12 : (slope < 96 ? 24 : 96);
    }

    bool anyColourPart (const ColorSettings& color) noexcept
    {
        return color.ampOn || color.tapeOn || color.exciterOn || color.crushOn;
    }
}

namespace ExportRender
{
    // The imager counts even when the chain is off, but only if its width is more than 0.001 away
    // from 1 or its stereoize amount is above 0.001.
    bool masterChainActive (const MasterSettings& master) noexcept
    {
        const auto& imager = master.imager;
        const bool imagerChanges = imager.on && (std::abs (imager.width - 1.0f) > 0.001f
                                                 || (imager.stereoize && imager.stereoizeAmount > 0.001f));
        return (master.chainOn && master.usedBlocks() > 0) || imagerChanges;
    }
}

namespace
{
    // Which stages a request runs: the render and the question whether it
    // changes anything read the same answers.
    struct StagePlan
    {
        bool glitchReverse = false;     // the glitch's reverse kind: stage 1, never stage 9
        float reverseAmount = 0.0f;
        bool reverse = false, spread = false, mono = false, arp = false, eq = false, colour = false,
             compressor = false, fx = false, glitch = false, limiter = false, normalize = false, master = false;

        // glitchReverse is left out on purpose: with an amount near zero it changes nothing, and
        // otherwise `reverse` already counts it.
        bool any() const noexcept
        {
            return reverse || spread || mono || arp || eq || colour || compressor || fx || glitch || limiter || normalize || master;
        }
    };

    StagePlan planFor (const ClipExportRequest& request, int channels, int n) noexcept
    {
        StagePlan plan;
        plan.glitchReverse = request.glitchActive && request.glitch.glitchKind == 2;
        if (plan.glitchReverse)
        {
            plan.reverseAmount = std::isfinite (request.glitch.glitchB) ? juce::jlimit (0.0f, 1.0f, request.glitch.glitchB) : 0.0f;
            // A single sample is its own mirror, so reversing needs at least two.
            plan.reverse = plan.reverseAmount > 0.0001f && n >= 2;
        }
        plan.spread = request.spread;
        // Spread runs before mono and is counted as leaving two channels, so even a one-channel
        // clip then has something to mix down.
        plan.mono = request.mono && (plan.spread ? 2 : channels) >= 2;
        plan.arp = request.arpOn && n >= 2;
        if (request.eqActive)
            for (const auto& point : request.eqPoints)
                plan.eq = plan.eq || point.on;
        plan.colour = request.driveActive || anyColourPart (request.color.color);
        plan.compressor = request.compressor.compOn || request.compressor.deEssOn;
        plan.fx = request.fxActive;
        plan.glitch = request.glitchActive && ! plan.glitchReverse && request.glitch.glitchKind > 0;
        plan.limiter = request.limiter.limitOn;
        plan.normalize = request.normalize;
        plan.master = ExportRender::masterChainActive (request.master);
        return plan;
    }
}

namespace ExportRender
{
    // Missing audio answers true. For a request the render accepts, false means that it would
    // return a plain copy.
    bool changesSound (const ClipExportRequest& request) noexcept
    {
        const auto& audio = request.audio;
        return audio == nullptr || planFor (request, audio->getNumChannels(), audio->getNumSamples()).any();
    }
}

// An empty result stands for unusable input as well as for a stop; a partly rendered clip is never
// returned.
juce::AudioBuffer<float> renderClipForExport (const ClipExportRequest& request, const ExportExitCheck& shouldExit)
{
    const auto audio = request.audio;
    const double rate = request.sampleRate;
    if (audio == nullptr || audio->getNumChannels() < 1 || audio->getNumSamples() < 1 || ! std::isfinite (rate) || ! (rate > 0.0))
        return {};

    const auto stopped = [&] { return shouldExit && shouldExit(); };
    const double tempo = std::isfinite (request.tempo) && request.tempo > 0.0 ? request.tempo : 120.0;
    // Taken once and used by all the chunked stages below, so a stage that changed the length
    // would have to update it.
    const int n = audio->getNumSamples();
    const auto plan = planFor (request, audio->getNumChannels(), n);
    juce::AudioBuffer<float> work (*audio);

    // 1. Reverse blend (the glitch's reverse kind never reaches stage 9).
    if (plan.reverse)
        reverseBlend (work, plan.reverseAmount);

    // 2, 3. Spread and mono.
    if (plan.spread)
        work = MainHelpers::toBothEars (work);
    if (request.mono && work.getNumChannels() >= 2)
        work = mixToMono (work);
    if (stopped())
        return {};

    // 4. The clip's arpeggiator replays the sound as it stands now.
    if (plan.arp && ! playArp (work, request.arp, rate, tempo, shouldExit))
        return {};

    // 5. EQ from a cleared state.
    if (plan.eq)
    {
        auto points = request.eqPoints;
        for (auto& point : points)
            point.slope = snappedSlope (point.slope);
        auto eq = std::make_unique<EqProcessor>();
        if (! inChunks (n, shouldExit, [&] (int start, int count) { eq->process (work, start, count, true, points, rate); }))
            return {};
    }

    // 6. Drive and colour.
    auto color = request.color;
    color.driveOn = request.driveActive;
    if (plan.colour)
    {
        // This render takes no exit check, so a stop is noticed only after the whole stage; the
        // FX, glitch and limiter stages work the same way.
        renderColorOffline (work, color, rate);
        if (stopped())
            return {};
    }

    // 7. Compressor with the de-esser in front.
    if (plan.compressor)
    {
        CompressorProcessor compressor;
        compressor.prepare (rate > 1000.0 ? rate : 48000.0);
        compressor.reset();
        if (! inChunks (n, shouldExit, [&] (int start, int count) { compressor.process (work, start, count, request.compressor); }))
            return {};
    }

    // 8. FX.
    if (plan.fx)
    {
        auto fx = request.fx;
        // Replaces the stored `on`, which gates kinds 1 to 3. Harmony alone leaves it false and
        // still renders, because fxSettingsActive tests harmony separately.
        fx.on = fx.reverb.on || fx.delay.on || fx.chorus.on;
        renderFxOffline (work, fx, rate, tempo);
        if (stopped())
            return {};
    }

    // 9. Glitch.
    if (plan.glitch)
    {
        auto glitch = request.glitch;
        // glitchActive has already decided; without this flag the offline render would return at
        // once.
        glitch.glitchOn = true;
        renderGlitchOffline (work, glitch, rate, tempo);
        if (stopped())
            return {};
    }

    // 10. Limiter.
    if (plan.limiter)
    {
        renderLimiterOffline (work, request.limiter, rate);
        if (stopped())
            return {};
    }

    // 11. Normalize to a peak of 0.999.
    if (plan.normalize && work.getNumChannels() > 0)
    {
        // One peak over all channels gives one gain, which keeps the balance between them. A peak
        // of 0.5 is raised by 1.998, while near silence is left alone to avoid a huge gain or a
        // division by zero. The master chain comes later and can move the peak again.
        float peak = 0.0f;
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
            peak = juce::jmax (peak, peakOf (work, ch));
        if (peak >= 1.0e-8f)
            work.applyGain (0.999f / peak);
    }

    // 12. A master chain of its own, so the live one and its meters stay untouched.
    if (plan.master)
    {
        auto chain = std::make_unique<MasterChain>();
        chain->prepare (rate);
        // As long as one chunk, the most that a process call below receives.
        chain->scratch.setSize (6, chunk);
        chain->setSettings (request.master);
        if (! inChunks (n, shouldExit, [&] (int start, int count) { chain->process (work, start, count, tempo); }))
            return {};
    }
    return work;
}
