/*
 * Corrects the pitch of a live voice sample by sample. process mixes the inputs to mono and feeds
 * the tracker; when that has news, the target note is worked out again. The current shift then
 * glides towards the target and drives the shifter. All state lives in the caller's AutoTuneState,
 * which prepare must size before process runs.
 */
#include "audio/AutoTune.h"
#include "effects/dsp/DspCommon.h"
#include "audio/EngineSampleSteps.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace AutoTune
{
    void prepare (AutoTuneState& state, double sampleRate)
    {
        state.sampleRate = EffectDsp::workingRate (sampleRate);
        state.tracker.prepare (state.sampleRate);
        state.shifter.prepare (state.sampleRate);
        reset (state);
    }

    void reset (AutoTuneState& state) noexcept
    {
        state.tracker.clear();
        state.tracker.confidence.store (0.0f, std::memory_order_release);
        state.shifter.clear();
        state.shift = 0.0;
        state.targetShift = 0.0;
        state.window = 0.04;
        state.targetNote = -1;
        state.noteAge = 0;
        state.detectedPitch.store (-1.0f, std::memory_order_release);
        state.targetPitch.store (-1.0f, std::memory_order_release);
    }

    void process (AutoTuneState& state, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight, int m,
                  const AutoTuneSettings& settings, const MidiFxSettings& scale) noexcept
    {
        if (inLeft == nullptr || outLeft == nullptr || m < 1)
            return;
        if (inRight == nullptr)
            inRight = inLeft;

        const juce::ScopedNoDenormals noDenormals;
        const double rate = state.sampleRate;
        const float gain = (float) std::pow (10.0, EffectDsp::clampTo (settings.input, 0.0f, -12.0, 24.0) / 20.0);
        const double speed = EffectDsp::clampTo (settings.speed, 0.1f, 0.0, 1.0);
        // Share of the remaining distance covered per sample: speed 0.1 gives a time constant of
        // 0.032 s, 1536 samples at 48000 Hz, so about 0.00065.
        const double follow = speed <= 0.001 ? 1.0 : 1.0 - std::exp (-1.0 / ((speed * 0.3 + 0.002) * rate));
        const float amount = (float) EffectDsp::clampTo (settings.amount, 1.0f, 0.0, 1.0);
        const double humanize = EffectDsp::clampTo (settings.humanize, 0.2f, 0.0, 1.0);
        const double transpose = std::clamp (settings.pitch, -12, 12);
        const double ageSpan = 0.6 * rate;

        for (int i = 0; i < m; ++i)
        {
            float x = gain * (inLeft[i] + inRight[i]) * 0.5f;
            // A NaN or infinity let through could linger in the tracker and shifter state.
            if (! std::isfinite (x))
                x = 0.0f;

            if (state.tracker.push (x))
                autoTuneTargetNote (state, settings, scale);

            // A held note is corrected less with time: at humanize 0.2 the factor falls from 1 to
            // 0.88 over 0.6 s. The transpose is not weakened.
            const double relax = 1.0 - 0.6 * humanize * std::clamp (state.noteAge / ageSpan, 0.0, 1.0);
            state.shift += (state.targetShift * relax + transpose - state.shift) * follow;

            const float y = state.shifter.process (x, std::exp2 (state.shift / 12.0), 2.2 * state.window);
            const float out = x + (y - x) * amount;
            outLeft[i] = out;
            if (outRight != nullptr)
                outRight[i] = out;

            // Stops at the top, since overflowing a signed int is undefined.
            if (state.noteAge < INT_MAX)
                ++state.noteAge;
        }
    }
}
