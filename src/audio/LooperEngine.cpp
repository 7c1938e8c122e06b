/*
 * Records takes and stacks them as layers of one loop, all played from a single shared position.
 * armRecord prepares an empty take and arms it; process starts it, fills it sample by sample and,
 * when the loop wraps, moves it into the next layer slot. The first take sets the loop length and
 * later ones must match it. The spin lock guards the layers, the take and the position, so code
 * outside process holds it only for short checks, swaps and pointer copies.
 */
#include "audio/LooperEngine.h"

#include <algorithm>
#include <cmath>
#include <new>

void LooperEngine::process (const juce::AudioBuffer<float>& whatPlays, const float* micLeft, const float* micRight,
                            int micSamples, juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (numSamples < 1 || loopLength < 1)
    {
        positionFraction.store (0.0f);
        return;
    }

    const int src = source.load();
    // Source 1 leaves out what plays and source 0 leaves out the microphone; other values record
    // the sum of both.
    const bool useWhatPlays = whatPlays.getNumChannels() > 0 && src != 1;
    const bool whatPlaysSilent = ! useWhatPlays || whatPlays.hasBeenCleared();
    const int wpLength = useWhatPlays ? whatPlays.getNumSamples() : 0;
    const float* wpLeft = useWhatPlays ? whatPlays.getReadPointer (0) : nullptr;
    const float* wpRight = useWhatPlays ? whatPlays.getReadPointer (std::min (1, whatPlays.getNumChannels() - 1)) : nullptr;
    const bool wpStereo = useWhatPlays && whatPlays.getNumChannels() > 1;
    const bool micPresent = micLeft != nullptr && micRight != nullptr && src != 0;
    const bool wait = waitForSound.load();
    const int outChannels = output.getNumChannels();

    // The mutes are read once per block, so a change takes effect with the next block.
    std::array<bool, maxLayers> muted {};
    for (int i = 0; i < maxLayers; ++i)
        muted[(size_t) i] = layerMuted[(size_t) i].load();

    for (int j = 0; j < numSamples; ++j)
    {
        const bool wpHere = ! whatPlaysSilent && j < wpLength;
        const bool micHere = micPresent && j < micSamples;
        const float wl = wpHere ? wpLeft[j] : 0.0f;
        const float wr = wpHere ? (wpStereo ? wpRight[j] : wl) : 0.0f;
        const float ml = micHere ? micLeft[j] : 0.0f;
        const float mr = micHere ? micRight[j] : 0.0f;

        // 1. Start an armed take.
        if (armed && ! recording)
        {
            bool start = false;
            // The first take may begin at any sample, which then becomes position 0. A later take
            // waits for the loop's start so that it lines up with the layers already there.
            if (layerCount == 0)
            {
                if (wait)
                {
                    float level = std::abs (wl);
                    if (wpStereo && wpHere)
                        level = std::max (level, std::abs (wr));
                    level = std::max (level, std::abs (ml));
                    start = level > soundThreshold;
                }
                else
                {
                    start = true;
                }
                if (start)
                {
                    // The sample that passed the threshold is not lost: step 2 records it in this
                    // same pass as the loop's first.
                    position = 0;
                    playing = true;
                }
            }
            else
            {
                start = position == 0;
            }

            if (start)
            {
                recording = true;
                takeSamples = 0;
                state.store (recordingTake);
            }
        }

        // 2. Record.
        if (recording && take != nullptr && position < take->getNumSamples() && take->getNumChannels() >= 2)
        {
            take->setSample (0, position, wl + ml);
            take->setSample (1, position, wr + mr);
            take->setNotClear();
            ++takeSamples;
        }
        else if (recording && take != nullptr)
        {
            // Counting goes on where the take has no room, so the take can still complete at the
            // wrap.
            ++takeSamples;
        }

        // 3. Play.
        if (playing && outChannels > 0)
        {
            bool added = false;
            float left = 0.0f, right = 0.0f;
            for (int i = 0; i < layerCount; ++i)
            {
                // The reference avoids touching the shared pointer's count for each sample. A
                // layer shorter than the loop is silent past its end.
                const auto& layer = layers[(size_t) i];
                if (layer == nullptr || muted[(size_t) i] || position >= layer->getNumSamples()
                    || layer->hasBeenCleared())
                    continue;
                left += layer->getSample (0, position);
                right += layer->getSample (std::min (1, layer->getNumChannels() - 1), position);
                added = true;
            }
            if (added)
            {
                output.addSample (0, j, left * gain);
                if (outChannels > 1)
                    output.addSample (1, j, right * gain);
            }
        }

        // 4. Advance, 5. wrap.
        if (playing || recording)
            ++position;

        // A take that began at position 0 has counted exactly loopLength samples here: with a loop
        // of 48000, both reach 48000 together. It then becomes a layer and is heard from the next
        // sample on, as `playing` stays set.
        if (position >= loopLength)
        {
            position = 0;
            if (recording && takeSamples >= loopLength && take != nullptr && layerCount < maxLayers)
            {
                // The slot's previous content (normally none) moves into
                // `take`: the message thread releases it with the next take,
                // never this thread.
                std::swap (layers[(size_t) layerCount], take);
                // The slot may still carry a mute from earlier use. The block's local copy has to
                // change too, or the new layer could stay muted until the next block.
                layerMuted[(size_t) layerCount].store (false);
                muted[(size_t) layerCount] = false;
                ++layerCount;
                publishedLayers.store (layerCount);
                armed = recording = false;
                state.store (playingLayers);
            }
        }
    }

    positionFraction.store ((float) position / (float) std::max (loopLength, 1));
}

// Gives up an armed or running take and keeps the finished layers. It takes no lock itself, yet
// changes fields that process uses under the lock, so the caller has to hold it. With no layers
// the length returns to 0, which lets the next first take choose a new one.
void LooperEngine::dropTake() noexcept
{
    armed = recording = false;
    if (layerCount > 0)
        state.store (playing ? playingLayers : stopped);
    else
    {
        state.store (empty);
        loopLength = position = 0;
    }
}

bool LooperEngine::armRecord (int lengthSamples)
{
    int length = 0;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (layerCount > maxLayers - 1 || armed || recording)
            return false;
        // With layers present the argument is ignored and the loop's own length is used; a first
        // take gets at least 256 samples.
        if (layerCount > 0)
        {
            if (loopLength <= 0)
                return false;
            length = loopLength;
        }
        else
        {
            length = std::max (lengthSamples, 256);
        }
    }

    // The allocation can take long, so it runs between two locked sections; process would
    // otherwise spin on the lock meanwhile.
    SharedAudioBuffer fresh;
    try
    {
        fresh = std::make_shared<juce::AudioBuffer<float>> (2, length);
        fresh->clear();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // An allocation that JUCE could not make leaves an empty buffer.
    if (fresh->getNumSamples() != length || fresh->getNumChannels() != 2)
        return false;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The state may have changed while the lock was free, so the conditions are checked again.
        if (layerCount > maxLayers - 1 || armed || recording)
            return false;
        if (layerCount == 0)
        {
            std::swap (take, fresh);
            loopLength = length;
            position = 0;
            armed = true;
        }
        else
        {
            // The loop may have been replaced in between, and a take of another length would not
            // fit it.
            if (loopLength != length)
                return false;
            std::swap (take, fresh);
            armed = true;
            // A later take starts only at position 0, and the position moves only while playing or
            // recording. A loop stopped midway would never get there without this.
            playing = true;
        }
        state.store (waiting);
    }
    // `fresh` holds the previous take, released here outside the lock.
    return true;
}

bool LooperEngine::mixLayers (juce::AudioBuffer<float>& out)
{
    // The copied pointers keep the layers alive after the lock is released, so the long mixing
    // below does not hold up process.
    std::array<SharedAudioBuffer, maxLayers> copies;
    int count = 0, length = 0, present = 0;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (int i = 0; i < layerCount; ++i)
            if (layers[(size_t) i] != nullptr && ! layerMuted[(size_t) i].load())
                copies[(size_t) count++] = layers[(size_t) i];
        length = loopLength;
        present = layerCount;
    }
    // `present` counts muted layers as well: a loop with all layers muted gives a silent buffer
    // and true, while false means there is no loop to mix.
    if (present == 0 || length < 1)
        return false;

    if (out.getNumChannels() != 2 || out.getNumSamples() != length)
        out.setSize (2, length);
    out.clear();
    for (int i = 0; i < count; ++i)
    {
        const auto& layer = *copies[(size_t) i];
        const int n = std::min (layer.getNumSamples(), length);
        // A mono layer goes to both sides. The layers are summed at full level, without the gain
        // that process applies.
        for (int c = 0; c < 2 && layer.getNumChannels() > 0; ++c)
            out.addFrom (c, 0, layer, std::min (c, layer.getNumChannels() - 1), 0, n);
    }
    return true;
}
