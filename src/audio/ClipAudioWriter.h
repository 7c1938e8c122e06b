#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

// Writes an in-memory float buffer as an audio file. The new file is written
// beside the target and renamed over it only when complete, so a failed
// write never leaves a half file or loses the file that was there before;
// the file and its folder are synced before the rename counts as done.

// The one way the program writes WAV files: depth 32 writes float samples,
// any other depth integer PCM of that depth. Returns true when the whole
// buffer was written; on failure `error` holds the reason.
bool writeClipWav (const juce::File& target, const juce::AudioBuffer<float>& buffer, int bitDepth,
                   const juce::StringPairArray& metadata, juce::String& error, double sampleRate,
                   const std::function<bool()>& shouldStop = {});

// The general writer: any audio format object the caller owns. WAV, AIFF and
// FLAC integer samples are rounded to nearest and clipped at full scale
// (a sample of 1.0 is the largest value, -1.0 the smallest). A FLAC format
// object is written through libFLAC's stream encoder, its quality option
// being the compression level (0 to 8). AIFF float samples (depth 32) are
// written as AIFF-C of the "fl32" type. `shouldStop` is asked between
// blocks: a stop leaves no file behind (and the target as it was).
bool writeAudioFile (juce::AudioFormat& format, const juce::File& target, const juce::AudioBuffer<float>& buffer,
                     int bitDepth, bool floatSamples, int qualityIndex, const juce::StringPairArray& metadata,
                     juce::String& error, double sampleRate, const std::function<bool()>& shouldStop = {});

// Gives a finished 32-bit float WAV from JUCE's writer the header the float
// format asks for: an 18-byte "fmt " chunk (extension size 0; an extensible
// one stays as it is) followed by a "fact" chunk with the frame count, in
// the room of the padding chunk that writer puts before "fmt ". The file's
// length, its sample data and its other chunks stay where they are. True
// when the file has that header now or had no room for it; false when it
// could not be read or written.
bool completeFloatWavHeader (const juce::File& file);
