// Offline bounce of piano-roll notes on the Sampler: a private set of voices
// over a snapshot of the sample and settings, so the live engine keeps
// playing undisturbed.

#include "instruments/SamplePiano.h"

#include "audio/TransportClock.h"

#include <cmath>
#include <limits>
#include <new>

// Renders piano-roll notes to a two-channel buffer with a local pool of voices. The sample and
// settings are copied under the lock, which is released before the long work starts. A countdown
// in samples then calls processStep at each step boundary to start and release voices, and
// sumVoiceSpan renders the stretch up to the next one. Every false return comes before the final
// move, so out is untouched on failure.
bool SamplePiano::renderNotesOffline (const KeyboardSynth::RollNote* notes, int count, int stepsPerBar,
                                      juce::AudioBuffer<float>& out, double rate, double bpm, float outLevel)
{
    if (notes == nullptr || count < 1 || ! (rate >= 1000.0) || ! std::isfinite (rate))
        return false;

    SharedSample smp;
    MipLevels levels;
    double srcRate = 0.0;
    Settings s;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (sample == nullptr || sample->getNumSamples() < 2 || sampleRate < 1000.0)
            return false;
        smp = sample;
        levels = mipLevels;
        srcRate = sampleRate;
        s = settings;
    }

    std::int64_t steps = 1;
    // Finds the end of the last note, in 64 bits because start plus length could overflow an int.
    for (int i = 0; i < count; ++i)
        steps = juce::jmax (steps, (std::int64_t) notes[i].s + (std::int64_t) notes[i].l);

    const double t = TransportClock::clampTempo (bpm);
    // A bar is four beats: at 48000 Hz, 120 bpm and 16 steps, a step is 24000 * 4 / 16 = 6000
    // samples. The total below adds one second for tails.
    const double samplesPerStep = rate * 60.0 / t * 4.0 / juce::jmax (stepsPerBar, 1);
    const double totalSamples = std::round (samplesPerStep * (double) steps) + std::round (rate);
    // Written as a negation so that NaN is refused too, before the cast to int.
    if (! (totalSamples < (double) std::numeric_limits<int>::max()))
        return false;
    const int total = juce::jmax (1, (int) totalSamples);

    juce::AudioBuffer<float> rendered;
    try
    {
        rendered.setSize (2, total);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Every frame is written below, so the buffer is not cleared first.

    auto c = makeCoefficients (s, smp->getNumSamples(), srcRate, rate);
    c.tempo = t;
    c.lfoHz = lfoHzFor (s, t);
    const float levelIn = std::isfinite (outLevel) ? juce::jlimit (0.0f, 1.0f, outLevel) : 0.0f;
    const float gain = levelIn * juce::jlimit (0.0f, 1.0f, s.level);

    std::array<Voice, numVoices> pool {};
    bool sounding[128] {};
    bool retrigger[128] {};
    int stepVelocity[128] {};
    int age = 1;

    auto releasePitch = [&pool] (int pitch)
    {
        for (auto& v : pool)
            if (v.active && v.gate && v.note == pitch)
            {
                v.gate = false;
                v.stage = 3;
            }
    };

    auto startPitch = [&] (int pitch, int velocity)
    {
        Voice* chosen = nullptr;
        for (auto& v : pool)
            if (! v.active)
            {
                chosen = &v;
                break;
            }
        // With no free voice, the one with the lowest age, the earliest started, is cut off and
        // reused, even if still held.
        if (chosen == nullptr)
        {
            chosen = &pool[0];
            for (auto& v : pool)
                if (v.age < chosen->age)
                    chosen = &v;
        }
        *chosen = Voice {};
        chosen->active = true;
        chosen->gate = true;
        chosen->source = rollSource;
        chosen->note = pitch;
        chosen->velocity = (float) juce::jmin (velocity, 127) / 127.0f;
        chosen->age = age++;
    };

    auto processStep = [&] (std::int64_t j)
    {
        // Past the last step everything is let go, and the remaining time renders the tails.
        if (j >= steps)
        {
            for (auto& v : pool)
                if (v.active)
                {
                    v.gate = false;
                    v.stage = 3;
                }
            return;
        }

        std::fill (std::begin (retrigger), std::end (retrigger), false);
        std::fill (std::begin (stepVelocity), std::end (stepVelocity), 0);

        for (int i = 0; i < count; ++i)
        {
            const auto& n = notes[i];
            if (n.p < 0 || n.p > 127 || j < n.s || j >= (std::int64_t) n.s + n.l)
                continue;
            // At least 1, because 0 in stepVelocity means no note covers the pitch.
            const int vel = juce::jmax (n.v, 1);
            // A note starting here sets the velocity over one already running on that pitch. The
            // end is exclusive: start 4, length 2 covers steps 4 and 5.
            if (j == n.s)
            {
                retrigger[n.p] = true;
                stepVelocity[n.p] = vel;
            }
            else if (stepVelocity[n.p] == 0)
            {
                stepVelocity[n.p] = vel;
            }
        }

        for (int p = 0; p < 128; ++p)
        {
            // Clearing sounding makes the code below start a fresh voice for a repeated note.
            if (retrigger[p] && sounding[p])
            {
                releasePitch (p);
                sounding[p] = false;
            }
            if (stepVelocity[p] > 0)
            {
                if (! sounding[p])
                {
                    startPitch (p, stepVelocity[p]);
                    sounding[p] = true;
                }
            }
            else if (sounding[p])
            {
                releasePitch (p);
                sounding[p] = false;
            }
        }
    };

    const juce::ScopedNoDenormals noDenormals;
    // The clock stays above -1, so adding at least 1 makes it positive again and one step per span
    // is enough.
    const double stepAdvance = juce::jmax (samplesPerStep, 1.0);
    double clock = 0.0;
    std::int64_t step = 0;
    auto* left = rendered.getWritePointer (0);
    auto* right = rendered.getWritePointer (1);

    // Between two steps no voice starts or stops from outside, so each voice
    // renders the whole stretch at a time.
    for (int i = 0; i < total;)
    {
        if (clock <= 0.0)
        {
            processStep (step++);
            clock += stepAdvance;
        }

        int n = 0;
        // The fraction left over carries into the next step: an advance of 2.5 gives spans of 3,
        // then 2.
        do
        {
            clock -= 1.0;
            ++n;
        }
        while (i + n < total && clock > 0.0);

        sumVoiceSpan (pool.data(), numVoices, -1, s, *smp, levels, c, srcRate, rate, nullptr, left + i, n);
        for (int k = i; k < i + n; ++k)
        {
            const float y = softClip (left[k]) * gain;
            left[k] = y;
            right[k] = y;
        }
        i += n;
    }

    out = std::move (rendered);
    return true;
}
