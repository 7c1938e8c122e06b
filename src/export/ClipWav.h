#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Writes a buffer as a WAV file: bits 16, 24 or 32 (32 = 32-bit IEEE float),
// with the given metadata pairs. The file is written to a temporary file in
// the same folder and renamed over the target, so an existing file is kept
// when anything fails. An empty buffer or a rate of 0 or less fails with
// "Clip has no audio"; a file that cannot be opened with "Could not open "
// and the path; other failures leave their message in error (maybe empty).
bool writeClipWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits,
                   const juce::StringPairArray& metadata, juce::String& error, double rate);
