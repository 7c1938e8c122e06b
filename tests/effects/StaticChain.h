#pragma once

// The static processors of a bus rack in the engine's order (EQ, drive,
// colour, compressor with de-esser, limiter), for tests, the render harness
// and the benchmarks.

#include "effects/RackSettings.h"
#include "effects/dsp/ColorProcessor.h"
#include "effects/dsp/CompressorProcessor.h"
#include "effects/dsp/EqProcessor.h"
#include "effects/dsp/LimiterProcessor.h"

struct StaticChain
{
    EqProcessor eq;
    ColorDevice color;
    CompressorProcessor compressor;
    LimiterProcessor limiter;
    double rate = 48000.0;

    void prepare (double sampleRate)
    {
        rate = sampleRate;
        color.prepare (sampleRate);
        compressor.prepare (sampleRate);
        compressor.reset();
        limiter.prepare (sampleRate);
        eq.reset();
    }

    struct Reductions
    {
        float compressor = 0.0f, limiter = 0.0f;
    };

    Reductions process (juce::AudioBuffer<float>& buffer, int start, int count, const RackSettings& rack) noexcept
    {
        Reductions r;
        eq.process (buffer, start, count, rack.eqOn, rack.eqPoints, rate);
        color.process (buffer, start, count, rack.colorDeviceSettings());
        r.compressor = compressor.process (buffer, start, count, rack.compressorSettings());
        r.limiter = limiter.process (buffer, start, count, rack.limiterSettings());
        return r;
    }
};
