#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "browser/CancelGeneration.h"

#include <memory>

// Reading the sound of a local video with ffmpeg: the probe of ffmpeg's
// file details and the extraction as a 32-bit float stereo WAV streamed
// through a pipe. Runs on work-pool threads.

struct VideoProbe
{
    double durationSeconds = 0;   // -1 when unreadable, 0 when the probe did not run
    int width = 0, height = 0;    // swapped for a 90 or 270 degree rotation
    bool hasAudio = false;
};

namespace VideoImport
{
    // The probe values of ffmpeg's "-i" output text.
    VideoProbe parseProbeText (const juce::String& text);
    // ffmpeg's details of a video; runs ffmpeg, so job threads only.
    // `generation` as for runToolProcess.
    VideoProbe probe (const juce::String& path, int generation = cancelGeneration.load());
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
    // The probe, the checks and the extraction (ffmpeg from PATH), the
    // samples read straight from ffmpeg's output. `generation` is the value
    // of `cancelGeneration` noted when the import was asked for: once it has
    // moved on, the running ffmpeg is stopped and the next stage never
    // reads (its ffmpeg is ended too).
    Sound readSound (const juce::File& video, int generation = cancelGeneration.load());

    // A WAV stream of 32-bit floats read as it arrives, its sizes possibly
    // unknown (as ffmpeg writes them to a pipe), into a growing buffer.
    class FloatWavStream
    {
    public:
        // expectedSeconds sizes the buffer at once (0: grow as needed);
        // more than maxFrames frames is refused.
        FloatWavStream (double expectedSeconds, juce::int64 maxFrames);
        // False once the stream is not a float WAV or too long.
        bool feed (const char* data, size_t size);
        double sampleRate() const noexcept { return rate; }
        juce::int64 frames() const noexcept { return written; }
        // The whole frames read, null when none.
        std::shared_ptr<juce::AudioBuffer<float>> take();

    private:
        bool readHeader();
        void addSamples (const char* data, size_t size);

        double expected;
        juce::int64 limit, written = 0, capacity = 0;
        std::string header, partial;   // the header until the samples start; a split frame
        size_t dataStart = 0;
        bool inData = false, failed = false;
        int channels = 0;
        double rate = 0;
        std::shared_ptr<juce::AudioBuffer<float>> buffer;
    };
}
