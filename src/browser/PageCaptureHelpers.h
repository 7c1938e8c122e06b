#pragma once

#include "audio/Mp3Gapless.h"
#include "clips/Clip.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Pure helpers of the page capture: names, quality texts, silence trims
// and the duplicate test (MP3 gap removal is in audio/Mp3Gapless.h). None
// keeps state; none is meant for the audio thread.
namespace MainHelpers
{
    using SharedAudio = std::shared_ptr<juce::AudioBuffer<float>>;

    // Trims a name taken from a page and strips a leading "play", "pause",
    // "preview" or "stop" with its separators ("Play: Rain" gives "Rain").
    juce::String cleanClipName (const juce::String& text);

    // Chunks 0..count-1 of a take joined in order into out, in one
    // allocation; false when one of them is missing.
    bool joinCaptureChunks (const std::map<int, juce::MemoryBlock>& chunks, int count, juce::MemoryBlock& out);

    // The Quality column's text, such as "MP3 128k 44.1kHz HQ preview",
    // "WAV 24-bit 48kHz" or "WAV 32f 96kHz".
    juce::String qualityText (const juce::String& formatName, juce::int64 bytes, int bits, bool isFloat,
                              const juce::String& sourceUrl, double seconds, double rate);

    // True for a reader format name of a lossy codec (MP3, Ogg Vorbis,
    // Opus, AAC): its decoder's sample format is no bit depth of the file.
    bool isLossyFormat (const juce::String& formatName);

    // True when the bytes (or, failing that, the content type) say MP3.
    bool looksLikeMp3 (const void* bytes, size_t size, const juce::String& mime);

    // The first two seconds, down-mixed and reduced to about 8 kHz.
    std::vector<float> monoPreview8k (const juce::AudioBuffer<float>& buffer, double rate);

    // The largest normalised correlation of two previews over shifts of up
    // to a fifth of the shorter one (at most 240); -2 when they cannot be
    // compared (fewer than 64 values, or silence).
    double previewCorrelation (const std::vector<float>& a, const std::vector<float>& b);

    // The straight sum form of previewCorrelation, kept as the reference
    // the fast form is checked against.
    double previewCorrelationDirect (const std::vector<float>& a, const std::vector<float>& b);

    // count maxima of the absolute samples of all channels over equal parts
    // of the buffer (part i covers floor(n * i / count) up to
    // max(floor(n * (i + 1) / count), its start + 1), within the buffer),
    // each at most 1.
    std::vector<float> wavePeaks (const juce::AudioBuffer<float>& buffer, int count);

    // Whether two sounds of these lengths are close enough to be compared.
    bool lengthsMayMatch (double seconds, double otherSeconds);

    // Short page sounds lose leading silence down to 20 ms before the
    // onset and end 120 ms after the last sound, faded over those 120 ms.
    // Returns a new buffer, or the same pointer when nothing is cut.
    SharedAudio trimCaptureSilence (const SharedAudio& buffer, double rate);

    // Sets the crop region of a page sound to its audible part.
    void trimQuietEnds (Clip& clip);

    // CR and LF turned into spaces, trimmed.
    juce::String singleLine (const juce::String& text);
    // The first "Description" line of the clip (any case), on one line.
    juce::String descriptionTag (const Clip& clip);
}
