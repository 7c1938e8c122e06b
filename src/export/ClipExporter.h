#pragma once

#include "clips/ClipExportRequest.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <random>

// What one clip save did. `file` is the path chosen (also when the write
// failed), `note` says what had to change (rate, depth), `error` is empty
// on success.
struct ClipExportResult
{
    bool ok = false;
    juce::String file;
    juce::String error;
    juce::String note;
};

// Asked between stages and chunks of a save: true stops it.
using ExportExitCheck = std::function<bool()>;

// Renders a clip with its devices and the master chain, fits the rate to
// the format, dithers, names the file and writes it into the request's
// folder. Runs on a worker thread. When `shouldExit` answers true the save
// stops, returns not ok and leaves no file.
ClipExportResult exportClipFile (const ClipExportRequest& request, const ExportExitCheck& shouldExit = {});

// The rate of `rates` nearest to `asked` (of two equally near, the earlier
// in the list); `changed` is set when it differs from `asked` by 1 Hz or more.
double nearestSupportedRate (const int* rates, int count, double asked, bool& changed);

// File naming: "My Kick (2)!" gives the stem "my_kick_2" (at most 80
// characters, "clip" when nothing is left) and at 44100 Hz the name
// "my_kick_2_44.1kHz".
juce::String clipFileStem (const juce::String& name);
juce::String clipFileName (const juce::String& name, double sampleRate);

// stem + extension in the folder, or stem_2, stem_3 ... the first name that
// no file or folder holds. Creates nothing.
juce::File uniqueExportFile (const juce::File& folder, const juce::String& stem, const juce::String& extension);

// Reduces a float buffer to `bitDepth` integer steps in place: 0 none (the
// writer rounds), 1 rectangular, 2 triangular, 3 noise-shaped.
void ditherBuffer (juce::AudioBuffer<float>& buffer, int bitDepth, int mode, std::mt19937& random);

// Whether ditherBuffer changes anything at this depth and mode.
bool dithers (int bitDepth, int mode) noexcept;

// A page address fit for shared files: any "user:password@" is dropped.
juce::String addressWithoutCredentials (const juce::String& url);
