/*
 * Plays a stretch of a sample as a stepped arpeggio and mixes it into the output, one output
 * sample at a time. A phase counter measures the current step; when the step is over, the next
 * note is chosen, its playback speed is set and reading returns to the start of the stretch.
 * Within the gated part of the step the source is read with linear interpolation under a short
 * fade. All progress lives in SampleArpState, so consecutive blocks must pass the same state.
 */
#include "audio/SampleArp.h"
#include "effects/dsp/AudioArp.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Quarter notes per step, by rate.
    constexpr double stepQuarters[6] = { 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0 };
    // Semitones above the sample's own pitch: a major triad.
    constexpr int heldNotes[3] = { 0, 4, 7 };
}

namespace SampleArp
{
    void render (SampleArpState& st, float* const* out, int outChannels, int n,
                 const ArpSettings& settings, const float* const* source, int sourceChannels,
                 int start, double engineRate, double tempo, double sourceRate,
                 double pitchRatio, int end) noexcept
    {
        if (out == nullptr || source == nullptr || outChannels < 1 || n < 1 || sourceChannels < 1)
            return;
        if (! (engineRate >= 1000.0) || ! (sourceRate >= 1000.0) || ! std::isfinite (engineRate) || ! std::isfinite (sourceRate))
            return;
        // Interpolation needs two neighbouring samples. The end is not compared with a source
        // length, so the caller must keep it inside the source.
        if (start < 0 || end <= start + 1)
            return;
        const int channels = std::min (outChannels, 2);
        for (int c = 0; c < channels; ++c)
            if (out[c] == nullptr)
                return;
        if (source[0] == nullptr || (sourceChannels > 1 && source[1] == nullptr))
            return;

        const double bpm = std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0;
        // Samples per step: rate 2 at 120 bpm and 48000 Hz gives 48000 * 0.25 * 60 / 120 = 6000.
        const double stepLength = std::max (engineRate * stepQuarters[std::clamp (settings.rate, 0, 5)] * 60.0 / bpm, 1.0);
        const double gate = std::isfinite (settings.gate) ? (double) std::clamp (settings.gate, 0.05f, 1.0f) : 0.7;
        const double noteLength = stepLength * gate;
        // At most a quarter of the note, so fade-in and fade-out never overlap, and always above
        // zero for the divisions below.
        const double fade = std::min (noteLength * 0.25, 24.0);
        const double factor = (std::isfinite (pitchRatio) && pitchRatio > 0.05) ? pitchRatio : (std::isfinite (pitchRatio) ? 0.05 : 1.0);
        const int pattern = std::clamp (settings.pattern, 0, 7);

        const int loopEnd = end;
        const int span = loopEnd - start;
        const float* src[2] = { source[0], sourceChannels > 1 ? source[1] : source[0] };

        for (int i = 0; i < n; ++i)
        {
            if (st.phase >= stepLength)
            {
                // Subtracting keeps the fraction of a sample left over, so steps of uneven length
                // do not drift against the tempo.
                st.phase -= stepLength;
                ++st.stepCount;
                st.noteOn = false;
            }

            // Also true right after a reset, so the first note starts at once.
            if (! st.noteOn)
            {
                const int note = arpStepNote (pattern, settings.octaves, st.stepCount, &st.patternState, heldNotes, 3);
                st.readPos = start;
                // Fixed for the whole note; changed pitch or tuning is heard from the next step.
                // An octave up from 44100 Hz to 48000 Hz, at pitch ratio 1, reads 2 * 44100 /
                // 48000 = 1.8375 source samples per output sample.
                st.speed = sourceRate * (std::exp2 (note / 12.0) * factor) / engineRate;
                st.noteOn = true;
                st.rest = false;
                if (pattern == 7)
                {
                    const auto& custom = sharedArpPattern();
                    const int k = std::clamp (custom.count.load(), 1, 16);
                    // The double remainder keeps the index within 0..k-1 even for a negative step
                    // count. A negative entry in the custom pattern marks a rest.
                    const int j = ((st.stepCount % k) + k) % k;
                    st.rest = custom.notes[j].load() < 0;
                }
            }

            if (! st.rest && st.phase < noteLength)
            {
                double e = st.phase < fade ? st.phase / fade : 1.0;
                if (noteLength - st.phase < fade)
                    e = std::min (e, (noteLength - st.phase) / fade);
                if (e > 0.0)
                {
                    const double offset = st.readPos - start;
                    const int whole = (int) std::floor (offset);
                    // Wrapping covers a read position left outside the stretch when start or end
                    // changed between blocks. With start 100 and end 110, an offset of 9.25 blends
                    // sample 109 with sample 100, weighted 0.25 towards the latter.
                    const int k0 = start + ((whole % span) + span) % span;
                    const int k1 = start + ((k0 - start + 1) % span);
                    const float x = (float) (offset - std::floor (offset));
                    for (int c = 0; c < channels; ++c)
                    {
                        const float* s = src[c];
                        out[c][i] += (float) e * (s[k0] + (s[k1] - s[k0]) * x);
                    }
                    st.readPos += st.speed;
                    if (st.readPos >= loopEnd)
                        st.readPos = start + std::fmod (st.readPos - start, (double) span);
                }
            }

            // Runs on through rests and closed gates, so timing does not depend on what sounds.
            st.phase += 1.0;
        }
    }
}
