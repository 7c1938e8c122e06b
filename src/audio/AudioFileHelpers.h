#pragma once

#include <functional>

#include "audio/MpegProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

// Audio-file helpers shared by the clip list, the looper, the drum rack and
// the exporters. They hold no state and take no locks; none of them is meant
// for the audio thread.
namespace MainHelpers
{
    using SharedAudio = std::shared_ptr<juce::AudioBuffer<float>>;

    // True when the extension (any case) is one the program decodes.
    bool isSoundFile (const juce::File& file);

    // Every channel and sample the reader delivers, or null. `chunk` is the
    // MP3 frame size (1152 for other formats); `cap` the longest accepted
    // length in samples. `outOfMemory`, when given, is set when null came
    // for want of memory.
    SharedAudio readAllSamples (juce::AudioFormatReader& reader, int chunk, juce::int64 cap, bool* outOfMemory = nullptr);

    // The length in samples readAllSamples starts from: the reader's, an MP3
    // reader's corrected for its frame size `chunk`, a WAV or AIFF reader's
    // bounded by the sample bytes the file holds. 0 for a reader without
    // channels or rate.
    juce::int64 readableLength (juce::AudioFormatReader& reader, int chunk);

    // A shared copy of the buffer at another rate; null when there is
    // nothing to convert or the rates are below 1000 Hz.
    // `shouldStop` is asked as the conversion goes: a stop gives null.
    SharedAudio resampleToRate (const juce::AudioBuffer<float>& buffer, double fromRate, double toRate,
                                const std::function<bool()>& shouldStop = {});

    // Windowed-sinc rate conversion (four-term Blackman-Harris window, 24
    // zero crossings each side, cutoff 0.92 of the lower Nyquist frequency).
    juce::AudioBuffer<float> resampleSinc (const juce::AudioBuffer<float>& input, double fromRate, double toRate);
    // The same, asking `shouldStop` between stretches of a second or so of
    // output; a stop gives an empty buffer.
    juce::AudioBuffer<float> resampleSinc (const juce::AudioBuffer<float>& input, double fromRate, double toRate,
                                           const std::function<bool()>& shouldStop);

    // Sort predicate: file names in natural order, ignoring case.
    bool naturalFileOrder (const juce::File& a, const juce::File& b);
}
