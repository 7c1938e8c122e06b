#pragma once

#include "effects/MidiFxSettings.h"

#include <array>
#include <cstdint>

// The chord and scale mapper one keyboard instrument plays through. It
// remembers which notes every key started and how many held keys sound
// each note, so a note shared by two keys stops only when both are up.
class MidiFxMapper
{
public:
    juce::SpinLock lock;

    void setSettings (const MidiFxSettings& s)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        settings = s;
    }

    MidiFxSettings getSettings()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return settings;
    }

    // The notes one key maps to under the current settings (no bookkeeping).
    int mapKey (int key, int* notesOut);

    // Presses a key: releases what it started before, maps it again and
    // records the result. Returns how many notes to start; the notes to stop
    // are written to stopOut with their count in stopCount.
    int pressKey (int key, int* startOut, int* stopOut, int& stopCount);

    // Releases a key; returns how many notes to stop (written to stopOut).
    int releaseKey (int key, int* stopOut);

    // Releases every key; returns how many notes to stop (up to 128).
    int releaseAll (int* stopOut);

private:
    int releaseLocked (int key, int* stopOut);

    MidiFxSettings settings;
    std::array<std::uint8_t, 128> keyCount {};
    std::array<std::array<std::uint8_t, 8>, 128> keyNotes {};
    std::array<std::uint8_t, 128> sounding {};
};
