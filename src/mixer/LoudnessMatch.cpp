#include "mixer/LoudnessMatch.h"
#include "mixer/MasterChain.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
    constexpr int chunk = 4096;
    // A reading this close to the wanted one ends the search.
    constexpr double closeEnough = 0.05;
    // Further off than this, the target counts as out of reach.
    constexpr double reachable = 0.25;
    constexpr int mostRenders = 10;
}

namespace LoudnessMatch
{
int limiterFor (MasterSettings& settings)
{
    for (int i = settings.usedBlocks() - 1; i >= 0; --i)
        if (settings.blocks[(size_t) i].kind == masterLimiter)
            return i;
    if (settings.usedBlocks() >= MasterSettings::maxBlocks)
        return -1;
    const int index = settings.usedBlocks();
    settings.blocks[(size_t) index] = makeMasterBlock (masterLimiter, 0);
    settings.blockCount = index + 1;
    return index;
}

namespace
{
    // Runs `input` through a fresh chain with `settings`; the output replaces
    // `output`'s samples when given. The chain's meter after the run.
    float renderThrough (const juce::AudioBuffer<float>& input, double rate, const MasterSettings& settings, double bpm,
                         juce::AudioBuffer<float>* output)
    {
        const int n = input.getNumSamples();
        if (n < 1 || input.getNumChannels() < 1)
            return -120.0f;
        auto chain = std::make_unique<MasterChain>();
        chain->prepare (rate);
        chain->scratch.setSize (6, chunk);
        chain->setSettings (settings);
        if (output != nullptr)
            output->setSize (2, n, false, false, true);
        juce::AudioBuffer<float> work (2, chunk);
        for (int start = 0; start < n; start += chunk)
        {
            const int count = std::min (chunk, n - start);
            for (int c = 0; c < 2; ++c)
                work.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), start, count);
            chain->process (work, 0, count, bpm);
            if (output != nullptr)
                for (int c = 0; c < 2; ++c)
                    output->copyFrom (c, start, work, c, 0, count);
        }
        return integratedLoudness (*chain);
    }

    // The blocks from `first` on, in order, with the imager left out: what
    // the chain does after the block before `first`.
    MasterSettings blocksFrom (const MasterSettings& settings, int first)
    {
        MasterSettings tail = settings;
        tail.imager.on = false;
        tail.blockCount = 0;
        for (int i = first; i < settings.usedBlocks(); ++i)
            tail.blocks[(size_t) tail.blockCount++] = settings.blocks[(size_t) i];
        return tail;
    }
}

float loudnessThrough (const juce::AudioBuffer<float>& input, double rate, const MasterSettings& settings, double bpm)
{
    return renderThrough (input, rate, settings, bpm, nullptr);
}

std::optional<Result> solve (const juce::AudioBuffer<float>& input, double rate, const MasterSettings& heard,
                             float dB, double bpm)
{
    if (! std::isfinite (dB))
        return std::nullopt;
    const double before = loudnessThrough (input, rate, heard, bpm);
    if (before <= -70.0)
        return std::nullopt;

    auto trial = heard;
    Result result;
    result.limiter = limiterFor (trial);
    if (result.limiter < 0)
        return std::nullopt;
    auto& limiter = trial.blocks[(size_t) result.limiter];
    limiter.on = true;
    trial.chainOn = true;
    const float current = std::isfinite (limiter.params[0]) ? std::clamp (limiter.params[0], 0.0f, maxGain) : 0.0f;

    // What reaches the Limiter does not depend on its gain: it is rendered
    // once, and each try runs only the Limiter and the blocks after it.
    juce::AudioBuffer<float> intoLimiter;
    auto head = trial;
    head.blockCount = result.limiter;
    renderThrough (input, rate, head, bpm, &intoLimiter);
    auto tail = blocksFrom (trial, result.limiter);
    auto& tailLimiter = tail.blocks[0];

    // f(g): how much louder than wanted the output is with the Limiter at g.
    // It never falls as g grows, so the search keeps the highest g found
    // too quiet and the lowest found too loud, and steps between them.
    const double wanted = before + dB;
    double low = 0.0, high = maxGain, lowOff = 0.0, highOff = 0.0;
    bool lowKnown = false, highKnown = false;
    double best = current, bestOff = 1.0e9;
    const auto tryGain = [&] (double g)
    {
        tailLimiter.params[0] = (float) g;
        const double off = loudnessThrough (intoLimiter, rate, tail, bpm) - wanted;
        if (std::abs (off) < std::abs (bestOff))
        {
            best = g;
            bestOff = off;
        }
        if (off < 0.0 && (! lowKnown || g >= low))
        {
            low = g;
            lowOff = off;
            lowKnown = true;
        }
        if (off > 0.0 && (! highKnown || g <= high))
        {
            high = g;
            highOff = off;
            highKnown = true;
        }
        return off;
    };

    // First as if every gain were plain: the meter's distance added.
    double g = std::clamp ((double) current + dB, 0.0, (double) maxGain);
    for (int renders = 0; renders < mostRenders; ++renders)
    {
        const double off = tryGain (g);
        if (std::abs (off) <= closeEnough)
            break;
        if ((off < 0.0 && g >= maxGain) || (off > 0.0 && g <= 0.0))
            break;   // the Limiter's range ends here
        double next;
        if (lowKnown && highKnown)
        {
            next = low - lowOff * (high - low) / (highOff - lowOff);
            const double margin = 0.05 * (high - low);
            if (! (next > low + margin && next < high - margin))
                next = 0.5 * (low + high);
        }
        else
        {
            next = std::clamp (g - off, 0.0, (double) maxGain);
        }
        if (std::abs (next - g) < 1.0e-3)
            break;
        g = next;
    }
    result.gain = (float) best;
    result.offBy = (float) bestOff;
    result.reached = std::abs (bestOff) <= reachable;
    return result;
}
}
