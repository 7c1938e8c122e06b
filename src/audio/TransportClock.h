#pragma once

#include <atomic>
#include <cstdint>

// The one musical time base the players share so that they start in step:
// a flags word of running players and a beat position in quarter notes.
// Exactly one clock per process; nothing allocates or frees it.
struct TransportClock
{
    // Player bits in runningPlayers.
    static constexpr std::uint32_t metronomeBit = 1;
    static constexpr std::uint32_t drumsBit = 2;
    static constexpr std::uint32_t rollBit = 4;

    static std::atomic<std::uint32_t> runningPlayers;
    static std::atomic<double> beatPosition;

    static_assert (std::atomic<double>::is_always_lock_free, "the beat position must be lock-free");
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free, "the player flags must be lock-free");

    static void setPlayer (std::uint32_t bit) noexcept { runningPlayers.fetch_or (bit); }
    static void clearPlayer (std::uint32_t bit) noexcept { runningPlayers.fetch_and (~bit); }

    // True when any player other than ownBit runs.
    static bool othersRunning (std::uint32_t ownBit) noexcept { return (runningPlayers.load() & ~ownBit) != 0; }

    // End of every engine block: moves the position on by
    // numSamples x bpm / 60 / sampleRate quarter notes. Does nothing for an
    // empty block, a rate of 1000 Hz or less, or a tempo that is not a
    // positive finite number. A reset stored by another thread meanwhile is
    // never overwritten by a stale sum.
    static void advance (int numSamples, double sampleRate, double bpm) noexcept;

    // Where a player starting on a running grid of ticks joins it.
    struct Join
    {
        double tick = 0;         // the tick to start on (whole number)
        double waitSamples = 0;  // samples until that tick sounds, never negative
    };

    // position: the beat position in quarter notes; quarterNotesPerTick: the
    // player's tick (0.25 when not positive); bpm is held to 20..300. A tick
    // less than 35 ms past is taken at once, otherwise the next one.
    static Join joinGrid (double position, double quarterNotesPerTick, double bpm, double sampleRate) noexcept;

    // Audio thread: where a player whose take a count-in starts begins, the
    // count-in's downbeat falling `offset` samples into the block at beat
    // position `downbeat`. With no player running but the click and itself
    // it starts alone on tick 0 of that downbeat (the position is stored so
    // that it reads 0 there); otherwise it joins the running grid there.
    // waitSamples counts from the start of the block.
    static Join countedStart (std::uint32_t ownBit, double downbeat, int offset, double quarterNotesPerTick,
                              double bpm, double sampleRate) noexcept;

    // The tempo rule used by the players: 20..300 BPM (120 when not finite).
    static double clampTempo (double bpm) noexcept;
};
