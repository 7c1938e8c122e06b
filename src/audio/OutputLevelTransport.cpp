// The engine's transport renderers: the metronome click with its count-in,
// the looper beat and the looper. Audio thread only: no locks beyond the
// beat lock (to copy in and write back) and the looper's own lock, no
// allocation, no release of a shared buffer.

#include "audio/OutputLevel.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

// Phase, index and samples left live in members, so a click cut off by the end of a block goes on
// in the next. The caller makes sure that the range fits the buffer, the sample rate is above zero
// and clickLength is at least 1.
void OutputLevel::renderClickRun (juce::AudioBuffer<float>& buffer, int start, int count, int clickLength,
                                  float level) noexcept
{
    count = std::min (count, clickSamplesLeft);
    if (count < 1)
        return;
    const int channels = buffer.getNumChannels();
    const float step = clickHz * juce::MathConstants<float>::twoPi / (float) sampleRate;
    for (int i = 0; i < count; ++i)
    {
        // The fall is linear and then squared: halfway through the click it is 0.5, so the sine is
        // scaled by 0.25 x 0.35, or 0.0875 of the level.
        const float fall = 1.0f - (float) clickIndex / (float) clickLength;
        const float s = level * 0.35f * std::sin (clickPhase) * fall * fall;
        clickPhase += step;
        for (int c = 0; c < channels; ++c)
            buffer.addSample (c, start + i, s);
        ++clickIndex;
    }
    if (channels > 0)
        buffer.setNotClear();
    clickSamplesLeft -= count;
}

void OutputLevel::renderMetronome (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    // Taking the request with an exchange starts one count-in per request. The restart gives it a
    // fresh grid even if the click is already sounding.
    if (countInRequest.exchange (0) != 0)
    {
        countInActive.store (true);
        countInPending = true;
        clickRestart.store (1);
    }

    const bool sounding = (clickOnlyWhileRecording.load() ? recordingActive.load() : metronomeOn.load())
                          || countInActive.load() || countInCarry.load();
    // Only a change of state registers or removes the click as a player, and a click that starts
    // to sound is realigned to the grid.
    if (sounding != clickWasAudible)
    {
        clickWasAudible = sounding;
        if (sounding)
        {
            TransportClock::setPlayer (TransportClock::metronomeBit);
            clickRestart.store (1);
        }
        else
        {
            TransportClock::clearPlayer (TransportClock::metronomeBit);
        }
    }

    const double rate = sampleRate;
    const float level = std::clamp (metronomeLevel.load(), 0.0f, 1.0f);
    // A click lasts 18 ms, or 864 samples at 48000. The floor of 1 keeps the division in
    // renderClickRun valid.
    const int clickLength = std::max (1, (int) std::round (rate * 0.018));
    if (! sounding)
    {
        // A click that has begun (the downbeat that ends a count-in) plays
        // to its end; no new one starts.
        if (n >= 1 && rate > 0.0)
            renderClickRun (buffer, start, n, clickLength, level);
        // sourcesQuiet reads this, so the engine cannot come to rest in the middle of a click.
        quietNeighbours.metronome = clickSamplesLeft < 1;
        return;
    }

    if (n < 1 || ! (rate > 0.0))
        return;

    const double bpm = TransportClock::clampTempo (tempo.load());
    const std::int64_t beats = std::max (meterBeats.load(), 1);
    const int storedUnit = meterUnit.load();
    const int unit = (storedUnit == 2 || storedUnit == 8 || storedUnit == 16) ? storedUnit : 4;
    const double quarterNotesPerBeat = 4.0 / unit;

    if (clickRestart.exchange (0) != 0)
    {
        clickSamplesLeft = 0;
        // With other players running, the click joins their grid and leaves the shared position
        // alone; otherwise it sets that position itself.
        if (TransportClock::othersRunning (TransportClock::metronomeBit))
        {
            const auto join = TransportClock::joinGrid (TransportClock::beatPosition.load(), quarterNotesPerBeat,
                                                        bpm, rate);
            clickCountdown = join.waitSamples;
            clickBeat = (std::int64_t) join.tick;
            // The count-in covers at least one whole bar and ends on a bar line. With 4 beats,
            // joining at beat 8 ends it at 12; joining at 9 ends it at 16, the rest of that bar
            // plus a full one.
            if (countInPending)
                countInEndBeat = (clickBeat % beats == 0) ? clickBeat + beats : (clickBeat / beats + 2) * beats;
        }
        else
        {
            clickCountdown = 0.0;
            if (countInPending)
            {
                // The position starts one bar below zero, so the downbeat falls on 0. In 6/8 that
                // is -6 x 0.5, or -3 quarter notes.
                TransportClock::beatPosition.store (-(double) beats * quarterNotesPerBeat);
                clickBeat = -beats;
                countInEndBeat = 0;
            }
            else
            {
                TransportClock::beatPosition.store (0.0);
                clickBeat = 0;
            }
        }
        countInPending = false;
    }

    const double samplesPerBeat = quarterNotesPerBeat * rate * 60.0 / bpm;
    // After a rise in tempo the wait left over could exceed a whole new beat. Going from 60 to 120
    // at 48000 in quarters, a wait of 40000 samples is cut to 24000.
    if (clickCountdown > samplesPerBeat)
        clickCountdown = samplesPerBeat;

    // Each pass plays part of a click, starts one or waits. Starting one leaves position where it
    // is, but the next pass then has samples to play, so the loop always ends.
    for (int position = 0; position < n;)
    {
        const int remaining = n - position;
        if (clickSamplesLeft > 0)
        {
            const int count = std::min (remaining, clickSamplesLeft);
            renderClickRun (buffer, start + position, count, clickLength, level);
            // The click's own samples count toward the next tick, so ticks
            // stay one beat apart rather than one beat plus a click.
            clickCountdown -= count;
            position += count;
        }
        else if (clickCountdown <= 0.0)
        {
            clickSamplesLeft = clickLength;
            clickIndex = 0;
            clickPhase = 0.0f;
            // The first beat of a bar is accented, negative ticks included.
            clickHz = (clickBeat % beats == 0) ? 1568.0f : 880.0f;
            if (countInActive.load())
            {
                // In a fresh count of four, clickBeat runs from -4, so this shows 4, 3, 2, 1 and
                // then 0 on the downbeat.
                countInBeatsLeft.store ((std::int32_t) std::max<std::int64_t> (0, countInEndBeat - clickBeat));
                if (clickBeat >= countInEndBeat)
                {
                    countInActive.store (false);
                    // The takes begin before the message thread hears of the
                    // end; a click rendered after the players leaves them to it.
                    if (clickLeadsPlayers)
                        startCountedTakes (position, (double) clickBeat * quarterNotesPerBeat, rate, hostTempo.load());
                    countInDone.store (true);
                }
            }
            ++clickBeat;
            // Adding to the countdown instead of setting it carries the fraction over. At 133 bpm
            // a beat is about 21654.14 samples, and dropping the remainder would make the click
            // drift.
            clickCountdown += samplesPerBeat;
        }
        else
        {
            // The wait is at least 1: with 0.4 samples left, the floor would give 0 and the loop
            // would never move on. The overshoot of 0.6 stays in the countdown.
            const int wait = (int) std::clamp (std::floor (clickCountdown), 1.0, (double) remaining);
            clickCountdown -= wait;
            position += wait;
        }
    }
}

void OutputLevel::startCountedTakes (int offset, double downbeat, double rate, double bpm) noexcept
{
    // The exchange hands over the requested takes once. With none requested, the count-in ends
    // without touching recordingActive.
    const std::uint32_t takes = countInTakes.exchange (0);
    if (takes == 0)
        return;
    if ((takes & TransportClock::drumsBit) != 0)
        if (auto* drums = drumRack.load())
            drums->startCountedTake (offset, downbeat, rate, bpm);
    if ((takes & TransportClock::rollBit) != 0)
        if (auto* synth = keyboardSynth.load())
            synth->startCountedTake (offset, downbeat, rate, bpm);
    // The take records from here: a click that follows recordings goes on,
    // and so does the one a roll take switches on.
    recordingActive.store (true);
    if ((takes & TransportClock::rollBit) != 0)
        countInCarry.store (true);
}

void OutputLevel::renderBeat (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    if (n < 1)
        return;

    const int source = beatSourceBpm.load();
    const double step = source < 20 ? 1.0 : TransportClock::clampTempo (tempo.load()) / (double) source;

    // The block renders from this held copy with beatLock free, and the lock is taken again only
    // to write the position back.
    const BeatHold& hold = holdBeat();
    const auto* beat = hold.buffer.get();
    const int length = beat != nullptr ? beat->getNumSamples() : 0;
    const int beatChannels = beat != nullptr ? beat->getNumChannels() : 0;
    if (! hold.playing || length < 1 || beatChannels < 1)
    {
        beatPeak.store (0.0f);
        quietNeighbours.beat = true;
        return;
    }

    double p = hold.position;
    if (! std::isfinite (p) || p < 0.0)
        p = 0.0;
    const bool loop = hold.loop;
    const float level = hold.level;
    const int outChannels = std::min (buffer.getNumChannels(), 8);
    bool ended = false;
    float peak = 0.0f;

    const float* readers[8] {};
    // Missing channels repeat the beat's own in turn: a mono beat feeds every output, and a stereo
    // one fills four outputs as 0, 1, 0, 1.
    for (int k = 0; k < outChannels; ++k)
        readers[k] = beat->getReadPointer (k < beatChannels ? k : k % beatChannels);
    // A cleared beat adds nothing, but its position still moves on, so it loops or ends on time.
    const bool silent = beat->hasBeenCleared();

    for (int j = 0; j < n; ++j)
    {
        if (p >= (double) length)
        {
            if (! loop)
            {
                ended = true;
                break;
            }
            // The remainder keeps the fraction and also holds when one step is longer than a very
            // short beat: position 4 with length 2 gives 0.
            p = std::fmod (p, (double) length);
        }
        const int i = std::clamp ((int) p, 0, length - 1);
        // The last frame blends into the first when looping, which avoids a step at the seam;
        // without a loop it blends into itself.
        const int next = i + 1 < length ? i + 1 : (loop ? 0 : length - 1);
        const float f = (float) (p - (double) i);
        for (int k = 0; k < outChannels && ! silent; ++k)
        {
            const float* x = readers[k];
            const float v = level * (x[i] + (x[next] - x[i]) * f);
            buffer.addSample (k, start + j, v);
            peak = std::max (peak, std::abs (v));
        }
        p += step;
    }
    if (outChannels > 0 && ! silent)
        buffer.setNotClear();

    beatPeak.store (peak);

    const juce::SpinLock::ScopedLockType sl (beatLock);
    // If setBeat swapped the beat during this block, the position belongs to the old buffer and is
    // dropped.
    if (beatGeneration == hold.generation)
    {
        beatPos = p;
        // Only the whole-frame position is limited. beatPos keeps its value at or past the end,
        // which setBeatPlaying looks for when it rewinds.
        beatPosInt = (std::int64_t) std::clamp (p, 0.0, (double) (length - 1));
        if (ended)
            beatPlaying = false;
        beatPositionShared.store ((std::int32_t) beatPosInt);
        beatPlayingShared.store (beatPlaying);
    }
}

void OutputLevel::renderLooper (juce::AudioBuffer<float>& bus, const juce::AudioBuffer<float>& whatPlays,
                                const float* inputLeft, const float* inputRight, int inputCount, bool inputProcessed,
                                int n) noexcept
{
    // Processed input (the vocoded or tuned voice) reaches the looper only
    // when it records the microphone alone.
    const bool passInput = inputCount >= 1 && inputLeft != nullptr && inputRight != nullptr
                           && (! inputProcessed || looper.source.load() == 1);
    looper.process (whatPlays, passInput ? inputLeft : nullptr, passInput ? inputRight : nullptr,
                    passInput ? inputCount : 0, bus, n);
    // Without a loop the looper adds nothing and waits for nothing.
    const juce::SpinLock::ScopedTryLockType sl (looper.lock);
    // A failed try-lock counts as not quiet, so the engine stays awake when it cannot tell if
    // there is a loop.
    quietNeighbours.looper = sl.isLocked() && looper.loopLength < 1;
}
