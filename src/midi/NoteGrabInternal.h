#pragma once

// Pieces shared by the note and chord readings (not part of the public face).

#include "midi/NoteGrab.h"

namespace NoteGrab
{
    inline bool stopRaised (const std::atomic<bool>* stop) noexcept
    {
        return stop != nullptr && stop->load (std::memory_order_acquire);
    }

    // True (with the status set to "Stopped.") once the stop flag is raised.
    inline bool stoppedReading (const std::atomic<bool>* stop, Result& result)
    {
        if (! stopRaised (stop))
            return false;
        result.status = stoppedText;
        return true;
    }

    // Symmetric Hann window of n points, computed in single precision.
    std::vector<float> hannWindow (int n);

    // Copies the n samples centred on `centre` (outside the signal: 0) times the
    // window into out.
    void windowedFrame (const PreparedSignal& sig, int centre, const std::vector<float>& window, float* out);

    // Refuses short audio, prepares the signal, sets duration and tuningCents.
    // Returns false (with the status set) when the reading ends here.
    bool startReading (const juce::AudioBuffer<float>& audio, double rate, const std::atomic<bool>* stop,
                       Result& result, PreparedSignal& sig);

    // trackNotes, told where the sound ends (in hops): a note still
    // sounding at the last frame lasts until then, as the frames stop half
    // a window before the sound does. A negative end leaves such a note to
    // end by the tracking lag like the others.
    std::vector<Note> trackNotesToEnd (const std::vector<float>& S, const std::vector<float>& L, int frames,
                                       double hopSeconds, const std::atomic<bool>* stop, double soundEnd);

    // Sensitivity as a reading uses it: a non-finite value counts as 0.5.
    inline float usableSensitivity (float s) noexcept { return std::isfinite (s) ? s : 0.5f; }
}
