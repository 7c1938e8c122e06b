// The keyboard synth's offline work: the roll bounced through the Sampler's
// own offline renderer, and the sample layer written to "sample.wav".

#include "instruments/KeyboardSynth.h"

#include "audio/ClipAudioWriter.h"
#include "instruments/SamplePiano.h"

#include <algorithm>
#include <cmath>

// Copies the roll under the lock, filters and transposes the copy without it, and hands the result
// to the Sampler's offline renderer. It returns false for a bad rate, for a roll with no playable
// note, or when the render fails, and of these only the last reports a status.
bool KeyboardSynth::bounceRoll (juce::AudioBuffer<float>& out, double rate, double bpm)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, is turned
    // down too.
    if (! (rate >= 1000.0) || ! std::isfinite (rate))
        return false;

    std::vector<RollNote> bounce;
    int total = 1;
    int stepGrid = 16;
    float gain = 0.75f;
    {
        std::vector<RollNote> copied;
        std::vector<TransposeDot> dots;
        int perBar = 16;
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            copied = notes;
            dots = transpose;
            // At least one step even for odd settings; a length of 4 with 16 steps per bar gives
            // 64.
            total = std::clamp (length, 1, 32) * std::max (stepsPerBar, 1);
            perBar = stepsPerBar;
            stepGrid = std::max (grid, 1);
            gain = rollLevel.load();
        }

        bounce.reserve (copied.size() + 1);
        for (const auto& n : copied)
        {
            if (n.p < 0 || n.p > 127 || n.l < 1 || n.s < 0 || n.s >= total)
                continue;
            // The shift is looked up at the note's start step only, so a note that lasts past a
            // later dot keeps one pitch.
            const int pitch = n.p + transposeAt (dots, n.s, perBar);
            if (pitch < 0 || pitch > 127)
                continue;
            // Cuts the note at the roll's end: with 64 steps, a start of 60 and a length of 8
            // leave 4. The sum is 64-bit because a huge length would overflow an int.
            const auto end = std::min ((std::int64_t) n.s + n.l, (std::int64_t) total);
            bounce.push_back ({ n.s, (std::int32_t) (end - n.s), pitch, n.v });
        }
    }

    // Must come before the silent entry is added, or the list would never be empty.
    if (bounce.empty())
        return false;

    // A silent last entry makes the rendering cover the roll's whole length.
    bounce.push_back ({ total, 0, -1, 108 });

    const float outLevel = std::isfinite (gain) ? std::clamp (gain, 0.0f, 2.0f) : 0.75f;
    auto* piano = sampler.load();
    if (piano != nullptr
        && piano->renderNotesOffline (bounce.data(), (int) bounce.size(), stepGrid, out, rate, bpm, outLevel))
        return true;

    // With a sample loaded the render fails only for want of memory.
    if (onStatus)
        onStatus (piano != nullptr && piano->hasSample() ? "Not enough memory to render the piano roll."
                                                         : "Load a sample on the Sampler. The roll plays it from C4.");
    return false;
}

void KeyboardSynth::saveSampleLayer()
{
    if (folder == juce::File())
        return;

    SampleBufferPtr buffer;
    double rate = 0.0;
    {
        // Only the pointer and the rate are taken under the lock; the slow file work runs after it
        // is released.
        const juce::SpinLock::ScopedLockType sl (lock);
        buffer = sampleBuffer;
        rate = sampleRate;
    }

    const auto file = folder.getChildFile ("sample.wav");
    bool ok = true;
    if (buffer != nullptr)
    {
        juce::String error;
        ok = writeClipWav (file, *buffer, 32, {}, error, rate);
    }
    else if (file.existsAsFile())
    {
        // An empty layer is stored as no file at all, so an old one is removed. If there was none,
        // ok stays true.
        ok = file.deleteFile();
    }
    noteSaveResult (ok);
}
