#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Writes an in-memory float buffer as an audio file. The new file is written
// beside the target and renamed over it only when complete, so a failed
// write never leaves a half file or loses the file that was there before.

// The one way the program writes WAV files: depth 32 writes float samples,
// any other depth integer PCM of that depth. Returns true when the whole
// buffer was written; on failure `error` holds the reason.
bool writeClipWav (const juce::File& target, const juce::AudioBuffer<float>& buffer, int bitDepth,
                   const juce::StringPairArray& metadata, juce::String& error, double sampleRate);

// The general writer: any audio format object the caller owns.
bool writeAudioFile (juce::AudioFormat& format, const juce::File& target, const juce::AudioBuffer<float>& buffer,
                     int bitDepth, bool floatSamples, int qualityIndex, const juce::StringPairArray& metadata,
                     juce::String& error, double sampleRate);
