/*
 * Turns live audio into an arpeggio by recording it into a ring of about two seconds and replaying
 * a recent slice at a new speed, and so a new pitch, on each step. For every sample, process()
 * records the input, starts a new step when its time has come, then writes the faded slice over
 * the input. arpStepNote() supplies the semitones of a step, taking pattern 7 from one custom
 * pattern shared by the whole program, which the two text functions write and read. prepare() must
 * run before process(), which does nothing without a ring.
 */
#include "effects/dsp/AudioArp.h"
#include "base/TextNumbers.h"
#include "effects/dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Step lengths in beats, indexed by the rate setting. The last two are triplets, three and six
    // steps to a beat.
    constexpr double stepBeats[6] = { 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0 };
}

ArpCustomPattern::ArpCustomPattern()
{
    const int defaults[8] = { 0, 4, 7, 12, 7, 4, 0, -1 };
    for (int i = 0; i < 16; ++i)
    {
        // A note of -1 is a rest, so the eighth step and all the spare slots are silent.
        notes[i].store (i < 8 ? defaults[i] : -1);
        jumps[i].store (0);
    }
}

ArpCustomPattern& sharedArpPattern()
{
    static ArpCustomPattern pattern;
    return pattern;
}

// Writes the steps in use as note or note:jump, leaving out a jump of 0. Eight default steps give
// "0,4,7,12,7,4,0,-1".
juce::String arpCustomToString (const ArpCustomPattern& p)
{
    const int n = std::clamp (p.count.load(), 1, 16);
    juce::String text;
    for (int i = 0; i < n; ++i)
    {
        if (i > 0)
            text << ",";
        text << juce::String (p.notes[i].load());
        if (const int jump = p.jumps[i].load(); jump != 0)
            text << ":" << juce::String (jump);
    }
    return text;
}

void arpCustomFromString (ArpCustomPattern& p, const juce::String& text)
{
    // An empty text keeps the present pattern rather than clearing it.
    if (text.isEmpty())
        return;
    juce::StringArray fields;
    fields.addTokens (text, ",", {});
    const int count = std::clamp (fields.size(), 1, 16);
    for (int i = 0; i < 16; ++i)
    {
        const juce::String field = i < fields.size() ? fields[i].trim() : juce::String ("-1");
        const int colon = field.indexOfChar (':');
        int note = TextNumbers::leadingInt (colon >= 0 ? field.substring (0, colon) : field);
        int jump = colon >= 0 ? TextNumbers::leadingInt (field.substring (colon + 1)) : 0;
        // Any negative note becomes the rest mark -1 and notes stop at 12, while jumps are held to
        // -1..2 octaves. "15:3" is therefore stored as note 12, jump 2.
        note = note < 0 ? -1 : std::min (note, 12);
        jump = jump < 0 ? -1 : std::min (jump, 2);
        p.notes[i].store (note);
        p.jumps[i].store (jump);
    }
    // The count goes last, so a reader that sees a larger count finds the added slots already
    // filled.
    p.count.store (count);
}

// Returns the semitones for a step. Most patterns build a list of notes and pick the step's entry,
// wrapping at the end. Without notes the result is 0.
int arpStepNote (int pattern, int octaves, int step, std::uint32_t* randomState, const int* notes, int count) noexcept
{
    if (notes == nullptr || count < 1)
        return 0;
    const int p = std::clamp (pattern, 0, 7);
    const int o = std::clamp (octaves, 1, 4);
    const int root = notes[0];

    if (p == 7)
    {
        const auto& custom = sharedArpPattern();
        const int n = std::clamp (custom.count.load(), 1, 16);
        // The custom steps run once per octave, each pass 12 higher. With 3 steps and 2 octaves,
        // step 4 is slot 1 of the second pass, so note 4 with jump 1 gives 4 + 12 * (1 + 1) = 28
        // above the root.
        const int total = n * o;
        int i = step % total;
        if (i < 0)
            i += total;
        const int octave = i / n;
        const int s = i % n;
        const int note = custom.notes[s].load();
        // A rest cannot be told from the root by this result, so process() looks the slot up again
        // to find out whether to be silent.
        if (note < 0)
            return root;
        return root + note + 12 * (custom.jumps[s].load() + octave);
    }

    int list[32];
    int length = 0;
    if (p == 4)
    {
        // Patterns 4 and 5 use only the first note: two octaves give 0, 12 for pattern 4 and 0, 7,
        // 12, 19 for pattern 5, counted from the root.
        for (int k = 0; k < o; ++k)
            list[length++] = root + 12 * k;
    }
    else if (p == 5)
    {
        list[length++] = root;
        list[length++] = root + 7;
        for (int k = 1; k < o; ++k)
        {
            list[length++] = root + 12 * k;
            list[length++] = root + 12 * k + 7;
        }
    }
    else
    {
        for (int k = 0; k < o && length < 32; ++k)
            for (int i = 0; i < count && length < 32; ++i)
                list[length++] = notes[i] + 12 * k;
    }

    if (p == 6)
    {
        // The caller's state is advanced on each call; without one, every call returns the same
        // pick. State 1 becomes 1015568748, whose upper half is 15496. With 0, 4, 7 over two
        // octaves that is entry 15496 % 6 = 4, note 16. The upper bits are used because the low
        // bits of such a generator repeat quickly.
        std::uint32_t state = randomState != nullptr ? *randomState : 1u;
        state = state * 1664525u + 1013904223u;
        if (randomState != nullptr)
            *randomState = state;
        return list[(state >> 16) % (std::uint32_t) length];
    }

    if (p == 1 || p == 3)
        std::reverse (list, list + length);
    // Appends the way back without repeating either end: 0, 4, 7, 12 becomes 0, 4, 7, 12, 7, 4.
    // Pattern 3 was reversed just before, so it makes the same journey from the top.
    if ((p == 2 || p == 3) && length >= 3)
    {
        const int original = length;
        for (int i = original - 2; i >= 1 && length < 32; --i)
            list[length++] = list[i];
    }
    int index = step % length;
    if (index < 0)
        index = 0;
    return list[index];
}

void AudioArp::prepare (double rate)
{
    sampleRate = EffectDsp::workingRate (rate);
    // At 48000 Hz this gives 96008 samples. The length is fixed here because both rings and all
    // the wrapping in process() depend on it.
    ringLength = (int) std::ceil (2.0 * sampleRate) + 8;
    ringL.allocateZeroed ((size_t) ringLength);
    ringR.allocateZeroed ((size_t) ringLength);
    reset();
}

bool AudioArp::memoryBelow (float limit) const noexcept
{
    const auto quiet = [limit] (const Dsp::ZeroedBuffer<float>& ring)
    {
        // The check for an all-zero ring comes first and spares a scan of the samples.
        return ring.holdsOnlyZeros() || EffectDsp::allBelow (ring.data(), (int) ring.size(), limit);
    };
    return quiet (ringL) && quiet (ringR);
}

void AudioArp::reset() noexcept
{
    writeIndex = filled = stepCount = 0;
    readPos = phase = 0.0;
    ratio = 1.0;
    // Restarting from the same state makes the random pattern repeat its sequence after every
    // reset.
    rngState = 1;
    started = rest = false;
    ringL.clear();
    ringR.clear();
}

void AudioArp::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                        const ArpSettings& s, double bpm) noexcept
{
    // An early return leaves the buffer as it is, records nothing and does not advance the step
    // clock.
    if (numSamples < 1 || ! s.on || buffer.getNumChannels() < 1 || ringLength < 8
        || (int) ringL.size() < ringLength)
        return;
    const auto range = EffectDsp::clipRange (buffer, startSample, numSamples);
    if (range.count < 1)
        return;
    startSample = range.start;
    numSamples = range.count;

    const double tempo = std::isfinite (bpm) ? std::clamp (bpm, 20.0, 300.0) : 120.0;
    // At 48000 Hz and 120 bpm, rate 2 gives 48000 * 0.25 * 60 / 120 = 6000 samples per step, of
    // which a gate of 0.7 sounds 4200.
    const double stepLength = std::max (sampleRate * stepBeats[std::clamp (s.rate, 0, 5)] * 60.0 / tempo, 1.0);
    const double gate = std::isfinite (s.gate) ? std::clamp ((double) s.gate, 0.05, 1.0) : 1.0;
    const double noteLength = stepLength * gate;
    // The ramps at both ends of a note prevent clicks. They last 24 samples, or a quarter of the
    // note if that is shorter, but at least one sample.
    const double fade = std::max (std::min (noteLength * 0.25, 24.0), 1.0);
    static constexpr int chord[3] = { 0, 4, 7 };

    const bool stereo = buffer.getNumChannels() >= 2;
    float* left = buffer.getWritePointer (0);
    float* right = stereo ? buffer.getWritePointer (1) : nullptr;
    auto& custom = sharedArpPattern();

    for (int n = startSample; n < startSample + numSamples; ++n)
    {
        // The input must be recorded before the output is written, since both use the same buffer.
        ringL[(size_t) writeIndex] = left[n];
        ringR[(size_t) writeIndex] = stereo ? right[n] : 0.0f;
        if (++writeIndex >= ringLength)
            writeIndex = 0;
        filled = std::min (filled + 1, ringLength);

        bool newNote = false;
        if (! started)
            newNote = true;
        else if (phase >= stepLength)
        {
            // Subtracting keeps the fraction of a sample left over, so steps of uneven length do
            // not drift from the tempo.
            phase -= stepLength;
            ++stepCount;
            newNote = true;
        }
        if (newNote)
        {
            const int note = arpStepNote (s.pattern, s.octaves, stepCount, &rngState, chord, 3);
            ratio = std::exp2 (note / 12.0);
            // A note consumes noteLength * ratio recorded samples, so it starts that far back: an
            // octave up over 4200 samples starts 8400 back and ends about where the recording
            // stood when the note began. The distance is limited to what has been recorded so far.
            const double back = std::clamp ((double) std::lround (noteLength * ratio), 1.0, (double) std::max (filled, 1));
            // Adding the ring length keeps the position from going negative: write index 100 minus
            // 8400 in a ring of 96008 gives 87708.
            readPos = std::fmod ((double) ringLength + writeIndex - back, (double) ringLength);
            started = true;
            rest = false;
            if (s.pattern == 7)
            {
                const int count = std::clamp (custom.count.load(), 1, 16);
                rest = custom.notes[stepCount % count].load() < 0;
            }
            // If the step length has shrunk so much that a whole step is still left over, the
            // clock restarts instead of rushing through several steps.
            if (phase >= stepLength)
                phase = 0.0;
        }

        // Until 65 samples have been recorded, the input passes through unchanged.
        if (filled >= 65)
        {
            float outL = 0.0f, outR = 0.0f;
            if (! rest && phase < noteLength)
            {
                double a = phase < fade ? phase / fade : 1.0;
                if (noteLength - phase < fade)
                    a = std::min (a, (noteLength - phase) / fade);
                if (a > 0.0)
                {
                    const int i0 = (int) readPos;
                    // The neighbour of the last sample is the first one, so interpolation also
                    // works across the ring's seam.
                    const int i1 = i0 + 1 < ringLength ? i0 + 1 : 0;
                    const float frac = (float) (readPos - i0);
                    outL = (float) a * (ringL[(size_t) i0] + frac * (ringL[(size_t) i1] - ringL[(size_t) i0]));
                    outR = (float) a * (ringR[(size_t) i0] + frac * (ringR[(size_t) i1] - ringR[(size_t) i0]));
                    readPos += ratio;
                    if (readPos >= ringLength)
                        readPos = std::fmod (readPos, (double) ringLength);
                }
            }
            left[n] = outL;
            if (stereo)
                right[n] = outR;
        }
        phase += 1.0;
    }
}
