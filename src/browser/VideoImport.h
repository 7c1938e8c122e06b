#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// Reading the sound of a local video with ffmpeg: the probe of ffmpeg's
// file details and the extraction into a 32-bit float stereo WAV. Runs on
// work-pool threads.

class MainComponent;

struct VideoProbe
{
    double durationSeconds = 0;   // -1 when unreadable, 0 when the probe did not run
    int width = 0, height = 0;    // swapped for a 90 or 270 degree rotation
    bool hasAudio = false;
};

namespace VideoImport
{
    // By extension (any case): mp4, m4v, mov, webm, mkv, avi, wmv, flv, mpg, mpeg, ts, 3gp.
    bool isVideoFile (const juce::File& file);
    // On the message thread: each video not listed yet has its sound read
    // in a "work" job and appended to the clip list.
    void importVideoFiles (MainComponent& main, const juce::Array<juce::File>& files);

    // The probe values of ffmpeg's "-i" output text.
    VideoProbe parseProbeText (const juce::String& text);
    // The refusal of a probed video ("Could not read that video" ...), "" when it can be read.
    juce::String probeError (const VideoProbe& probe);
    // "video-" and the path's hash.
    juce::String clipIdFor (const juce::File& file);

    struct Sound
    {
        std::shared_ptr<juce::AudioBuffer<float>> audio;
        double sampleRate = 48000;
        VideoProbe probe;
        juce::String error;   // empty on success
    };
    // The probe, the checks and the extraction (ffmpeg from PATH); the
    // temporary WAV lives in a private folder of its own, removed at the end.
    Sound readSound (const juce::File& video);
}
