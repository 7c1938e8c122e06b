#pragma once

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

    // Samples per frame (384, 576 or 1152) of the first valid MPEG audio
    // frame header in the bytes; 1152 when none is found.
    int mp3FrameSamples (const void* bytes, size_t length);

    // mp3FrameSamples of the first 64 KiB of a file; 1152 when it cannot be read.
    int fileMp3FrameSamples (const juce::File& file);

    // The length a reader really holds: MP3 readers count 1152 samples for
    // every frame, whatever the frame size is.
    juce::int64 correctedMp3Length (juce::int64 readerLength, int frameSamples);

    // Every channel and sample the reader delivers, or null. `chunk` is the
    // MP3 frame size (1152 for other formats); `cap` the longest accepted
    // length in samples.
    SharedAudio readAllSamples (juce::AudioFormatReader& reader, int chunk, juce::int64 cap);

    // A shared copy of the buffer at another rate; null when there is
    // nothing to convert or the rates are below 1000 Hz.
    SharedAudio resampleToRate (const juce::AudioBuffer<float>& buffer, double fromRate, double toRate);

    // Windowed-sinc rate conversion (four-term Blackman-Harris window, 24
    // zero crossings each side, cutoff 0.92 of the lower Nyquist frequency).
    juce::AudioBuffer<float> resampleSinc (const juce::AudioBuffer<float>& input, double fromRate, double toRate);

    // Sort predicate: file names in natural order, ignoring case.
    bool naturalFileOrder (const juce::File& a, const juce::File& b);
}
