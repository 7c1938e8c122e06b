/*
 * Turns key presses and releases into lists of notes for the caller to start and stop. pressKey
 * stores a key's notes in keyNotes and raises their counts in sounding. A release works from those
 * stored notes, so changing the settings while a key is down leaves no note hanging.
 */
#include "instruments/MidiFxMapper.h"

int MidiFxMapper::mapKey (int key, int* notesOut)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return mapMidiFxKey (settings, key, notesOut);
}

// The caller holds the lock, which is not re-entrant, and has checked that key is 0..127.
int MidiFxMapper::releaseLocked (int key, int* stopOut)
{
    int stops = 0;
    for (int i = 0; i < keyCount[(size_t) key]; ++i)
    {
        const int note = keyNotes[(size_t) key][(size_t) i];
        auto& count = sounding[(size_t) note];
        // For a note shared by two keys, the first release lowers the count from 2 to 1 and the
        // second reports the stop.
        if (count > 0 && --count == 0)
            stopOut[stops++] = note;
    }
    keyCount[(size_t) key] = 0;
    return stops;
}

int MidiFxMapper::pressKey (int key, int* startOut, int* stopOut, int& stopCount)
{
    stopCount = 0;
    if (key < 0 || key >= 128)
        return 0;
    const juce::SpinLock::ScopedLockType sl (lock);
    // Without this, a key pressed twice in a row would count its notes twice.
    stopCount = releaseLocked (key, stopOut);
    const int n = mapMidiFxKey (settings, key, startOut);
    keyCount[(size_t) key] = (std::uint8_t) n;
    for (int i = 0; i < n; ++i)
    {
        keyNotes[(size_t) key][(size_t) i] = (std::uint8_t) startOut[i];
        auto& count = sounding[(size_t) startOut[i]];
        if (count < 255)
            ++count;
    }
    return n;
}

int MidiFxMapper::releaseKey (int key, int* stopOut)
{
    if (key < 0 || key >= 128)
        return 0;
    const juce::SpinLock::ScopedLockType sl (lock);
    return releaseLocked (key, stopOut);
}

int MidiFxMapper::releaseAll (int* stopOut)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    int stops = 0;
    for (int note = 0; note < 128; ++note)
        if (sounding[(size_t) note] > 0)
            stopOut[stops++] = note;
    keyCount.fill (0);
    sounding.fill (0);
    return stops;
}
