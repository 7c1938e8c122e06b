/*
 * Takes the arrangement's regions, tools and switches from the message thread and keeps them for
 * the audio side. Regions and tools change together under the spin lock and raise the generation
 * number, while gains, flags and positions are separate atomics that need no lock. Audio
 * references being let go are moved to local arrays first, so that no buffer is freed while the
 * lock is held.
 */
#include "audio/ArrangePlayer.h"

#include <algorithm>
#include <cmath>

void ArrangePlayer::setRegions (const ArrangeSlot* slots, int count)
{
    // Buffers this call lets go of are freed after the lock is released.
    std::array<SharedAudioBuffer, maxRegions> dropped;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        const int n = slots != nullptr ? std::clamp (count, 0, maxRegions) : 0;
        regionCount = n;
        ++generation;
        for (int i = 0; i < maxRegions; ++i)
        {
            // Moved out before the slot is overwritten, since the assignment could otherwise free
            // the old buffer under the lock.
            dropped[(size_t) i] = std::move (regions[(size_t) i].audio);
            if (i < n)
                regions[(size_t) i] = slots[i];
            else
                regions[(size_t) i] = ArrangeSlot {};
        }
    }
    // Must stay outside the block above: it takes the same lock, and a SpinLock is not re-entrant.
    releaseRetired();
}

void ArrangePlayer::releaseRetired()
{
    std::array<SharedAudioBuffer, maxRegions> local;
    const juce::SpinLock::ScopedLockType sl (lock);
    retired.takeAll (local);
    // local is freed at the end of the scope, after the lock: declared first.
}

void ArrangePlayer::setTrackVolumes (const float* gains)
{
    if (gains == nullptr)
        return;
    // A gain that is not finite leaves that track's old value in place; 3.0 is stored as 2.0.
    for (int t = 0; t < numTracks; ++t)
        if (std::isfinite (gains[t]))
            trackGain[(size_t) t].store (std::clamp (gains[t], 0.0f, 2.0f));
}

namespace
{
    void storeFlags (std::array<std::atomic<bool>, ArrangePlayer::numTracks>& target, const std::uint8_t* flags)
    {
        if (flags == nullptr)
            return;
        for (size_t t = 0; t < target.size(); ++t)
            target[t].store (flags[t] != 0);
    }
}

void ArrangePlayer::setMutes (const std::uint8_t* flags) { storeFlags (mute, flags); }
void ArrangePlayer::setSolos (const std::uint8_t* flags) { storeFlags (solo, flags); }
void ArrangePlayer::setAudible (const std::uint8_t* flags) { storeFlags (audible, flags); }
void ArrangePlayer::setMono (const std::uint8_t* flags) { storeFlags (mono, flags); }

void ArrangePlayer::setTrackTools (const ArrangeTrackTools* newTools)
{
    if (newTools == nullptr)
        return;
    const juce::SpinLock::ScopedLockType sl (lock);
    std::copy (newTools, newTools + numTracks, tools.begin());
    ++generation;
}

void ArrangePlayer::setLoopRange (double from, double to) noexcept
{
    loopFrom.store (std::isfinite (from) ? std::max (from, 0.0) : 0.0);
    loopTo.store (std::isfinite (to) ? std::max (to, 0.0) : 0.0);
}

void ArrangePlayer::setPosition (double beats) noexcept
{
    if (std::isfinite (beats))
        position.store (std::max (beats, 0.0));
}

void ArrangePlayer::stop() noexcept
{
    playing.store (false);
    position.store (0.0);
}

void ArrangePlayer::prepare (double rate, int blockSize)
{
    for (auto& state : trackStates)
        state.prepare (rate);
    // A block size of 512 still gets 8192 samples; old contents are not kept.
    trackBuffer.setSize (2, std::max (blockSize, 8192), false, true, true);
    trackBuffer.clear();
}
