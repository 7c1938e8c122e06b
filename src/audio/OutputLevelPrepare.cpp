#include "audio/OutputLevel.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Sets channels x length, reusing memory that is large enough; the
    // content is not kept.
    void sizeWorkingBuffer (juce::AudioBuffer<float>& buffer, int channels, int length)
    {
        buffer.setSize (channels, length, false, true, true);
        buffer.clear();
    }
}

// Sizes every working buffer to max(block, 8192) samples and every DSP state
// for the rate. Runs while the device does not render; the settings stored by
// the setters are kept.
void OutputLevel::prepareToPlay (int samplesPerBlockExpected, double newRate)
{
    const double r0 = (std::isfinite (newRate) && newRate > 0.0) ? newRate : 48000.0;
    const double r = r0 > 1000.0 ? r0 : 48000.0;
    const int length = std::max (samplesPerBlockExpected, 8192);

    sampleRate = r0;
    sharedSampleRate.store (r0);
    ringSampleRate.store (r);
    widthState.prepare (r);
    clipSoundedBefore = false;
    // The first block after a prepare is a whole one.
    rest = {};
    clipEqTaken = clipFxTaken = 0;

    clickCountdown = 0.0;
    clickSamplesLeft = 0;
    clickBeat = 0;

    if (source != nullptr)
        source->prepareToPlay (samplesPerBlockExpected, newRate);

    const juce::SpinLock::ScopedLockType cutLock (cutFilterLock);
    recalcClipCutFilters();
    cutFilterMemory.clear();

    clipFxState.prepare (r0);
    clipGlitchState.prepare (r0);
    vocoderBank.prepare (r);
    fallbackToneGain = 1.0f;

    sizeWorkingBuffer (inputBuffer, 2, length);
    sizeWorkingBuffer (modulatorBuffer, 2, length);
    sizeWorkingBuffer (carrierBuffer, 2, length);
    sizeWorkingBuffer (vocoderOutBuffer, 2, length);
    sizeWorkingBuffer (metronomeBuffer, 2, length);
    sizeWorkingBuffer (fallbackToneBuffer, 1, length);
    inputSamples = 0;
    vocoderOutSamples = 0;

    clipCompressorState.prepare (r);
    clipCompressorState.reset();
    clipColorState.prepare (r);
    clipLimiterState.prepare (r0);

    masterChain.prepare (r0);
    if (masterChain.scratch.getNumChannels() != 6 || masterChain.scratch.getNumSamples() != length)
        masterChain.scratch.setSize (6, length);
    masterChain.scratch.clear();

    arrangement.prepare (r, length);
    clipEqMemory.reset();

    for (auto& state : busState)
        state.prepare (r0);

    // The render's three bus buffers are sized here too, so only a block
    // longer than the prepared length grows them on the audio thread.
    sizeWorkingBuffer (busBufferA, 2, length);
    sizeWorkingBuffer (busBufferB, 2, length);
    sizeWorkingBuffer (vocoderBusBuffer, 2, length);

    sizeWorkingBuffer (resampleBuffer, 2, length);
    sizeWorkingBuffer (seekHoldBuffer, 8, length);
    sizeWorkingBuffer (whatPlaysBuffer, 2, length);
    sizeWorkingBuffer (autoTuneOut, 2, length);
    autoTuneOutSamples = 0;

    XyFilter::prepare (xyFilterState, r);
    xyPreviousTarget = -1;
    {
        const juce::SpinLock::ScopedLockType sl (autoTuneLock);
        AutoTune::prepare (autoTuneState, r);
        autoTuneReset.store (0);
    }
}

void OutputLevel::releaseResources()
{
    rest = {};
    if (source != nullptr)
        source->releaseResources();
}
