#pragma once

// Sound analysis shared by the clip readings, the tuner and the note grabber:
// the tempo and key estimators and the two pitch detectors. Everything here
// is pure computation on the caller's thread; no function touches shared
// state, so calls may run on several threads at once (a WaveletPitchTracker
// instance excepted: one thread at a time).

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace MainHelpers
{
    // Tempo in BPM of samples [startSample, endSample) of the buffer (all
    // channels averaged), reading at most maxSeconds from the middle of the
    // region. 0 means no reading.
    double estimateTempo (const juce::AudioBuffer<float>& buffer, int startSample, int endSample,
                          double sampleRate, double maxSeconds);

    // The last two steps of the tempo reading, on their own.
    namespace TempoSteps
    {
        // Fits a tempo read over a whole region of `seconds` to a whole number of
        // 4-beat bars (or to four beats when it read two); frameCount is the
        // number of onset frames the reading used.
        double snapToLoopLength (double bpm, double seconds, int frameCount);

        // 0 for a non-finite tempo; a tempo within 0.3 of a whole number becomes it.
        double roundNearWhole (double bpm);
    }

    // The 24 key names, index = tonic pitch class (C = 0) plus 12 for minor.
    const juce::StringArray& keyNames();

    // Key of samples [startSample, endSample) as one of the 24 names, or "" when
    // the evidence does not convince. maxFrames bounds the work; a4Hz outside
    // (300, 600) counts as 440.
    juce::String estimateKey (const juce::AudioBuffer<float>& buffer, int startSample, int endSample,
                              int maxFrames, double sampleRate, double a4Hz);

    // Time-domain pitch tracker by repeated Haar downsampling and the mode of
    // extremum distances, with a confidence smoother. Assumes 44100 Hz.
    struct WaveletPitchTracker
    {
        double previousPitch = -1.0; // last accepted pitch in Hz; -1 = none
        int confidence = -1;         // 0..5 while tracking; -1 after init
        int sampleCount = 0;         // power of two; samples read per call
        std::vector<int> distances, minima, maxima; // work areas, sized by init

        // sampleCount = the largest power of two not above the request;
        // allocates the work areas and clears the history.
        void init (int requestedSamples);

        // One estimate over the first sampleCount values (overwritten). Hz, 0 = none.
        double rawPitch (double* samples);

        // rawPitch followed by the smoother. Hz, 0 = no pitch.
        double track (double* samples);

        // The smoother alone, fed with one raw estimate (0 or non-finite = none).
        double smooth (double raw);
    };

    // Fundamental of samples [startSample, startSample + numSamples) averaged
    // over the channels, by the cumulative-mean-normalised difference on a
    // signal box-decimated to about 4 kHz; 25..500 Hz. 0 = none.
    double pitchByAutocorrelation (int numChannels, const float* const* channels, int startSample,
                                   int numSamples, double sampleRate);
}
