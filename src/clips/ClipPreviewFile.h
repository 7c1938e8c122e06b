#pragma once

#include "clips/Clip.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The sound file the clip preview plays, and the log line a preview writes.
namespace ClipPreview
{
    // Regions up to this many seconds are resampled to the device rate
    // into the file; longer ones keep the clip's rate.
    constexpr double longestResampled = 180.0;

    // The file's audio for a clip with audio: its crop region; a Mono clip
    // mixed to the mean of its channels; one channel doubled to two; the
    // Reverse glitch mixed in; click-free edges unless the clip loops; and,
    // for regions of at most three minutes, the device rate when both rates
    // are at least 1000 Hz and differ by 1 Hz or more. `fileRate` receives
    // the rate of the result.
    juce::AudioBuffer<float> buildAudio (const Clip& clip, double deviceRate, double& fileRate);

    // Writes the file of buildAudio's samples (see writeWav), streamed from
    // the clip's audio through small buffers: no copy of the whole region.
    // `fileRate` receives the rate of the file.
    bool writeClipFile (const juce::File& target, const Clip& clip, double deviceRate, double& fileRate,
                        juce::String& error);

    // Every channel becomes x[i] + (x[n - 1 - i] - x[i]) x b, for b (held
    // to 0..1) above 0.0001 and at least two samples.
    void mixMirror (juce::AudioBuffer<float>& buffer, float b);

    // 1.5 ms linear ramps at an edge whose loudest sample is above 0.01:
    // m = min(max(1, round(rate x 0.0015)), n / 4) samples, none below 2.
    void rampEdges (juce::AudioBuffer<float>& buffer, double rate);

    // The per-user folder of the preview file: "Preview" in the data
    // folder, created 0700; false when it is not a real folder owned by
    // this user (its mode is brought back to 0700 when it was wider).
    bool usablePrivateFolder (const juce::File& folder);

    // Writes the buffer as a two-channel 32-bit float WAV with no metadata:
    // a new unique file in the target's folder (created exclusively, never
    // through a link, owner-only) renamed over the target when complete.
    bool writeWav (const juce::File& target, const juce::AudioBuffer<float>& buffer, double rate, juce::String& error);

    // A level as the log line writes it: "off" at or below 0.00001, else
    // 20 log10(level) floored at -100 with one decimal and " dB".
    juce::String levelText (double level);

    // The clip's effects for the log line ("none" when there are none).
    juce::String effectsText (const Clip& clip);

    // What the log line says besides the clip.
    struct InfoContext
    {
        double fileRate = 0.0;
        juce::String output = "none";
        bool match = false;
        double browser = 1.0, sitePlayer = 1.0;
        bool sitePlayerLive = false;
        double out = 1.0;
        bool outMuted = false;
        double boost = 1.0, clipGain = 1.0, master = 1.0;
    };

    // "Play \"<name>\": file 48000 Hz 32-bit float 2 ch, played at 44100 Hz. Output ...
    // Clip effects: none." The name's '"' and '\' are written as \" and \\.
    juce::String infoMessage (const Clip& clip, const InfoContext& context);

    // Output part: type " / " device " / " rate " Hz / " buffer " samples".
    juce::String outputText (const juce::String& type, const juce::String& device, double rate, int bufferSize);
}
