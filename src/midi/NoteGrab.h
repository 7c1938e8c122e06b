#pragma once

// Note grabber readings: notes, chords, key, scale and tuning read from a
// recorded sound. Plain computation on the calling thread; the only datum
// shared with another thread is the caller's stop flag.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace NoteGrab
{
    struct Note
    {
        double start = 0.0;  // seconds from the start of the audio
        double length = 0.0; // seconds
        int32_t note = 0;    // MIDI note number
        int32_t velocity = 0; // 1..127
    };

    struct Chord
    {
        double start = 0.0;
        double length = 0.0;
        int32_t root = 0;  // pitch class, 0 = C
        int32_t type = 0;  // row of chordTypes
        int32_t bass = -1; // pitch class of the chord tone heard in the bass, -1 = none
    };

    struct KeyCandidate
    {
        int32_t root = 0;
        bool minor = false;
        double score = 0.0;
    };

    struct Result
    {
        bool ok = false;
        juce::String status;
        std::vector<Note> notes;   // sorted by start, then note
        std::vector<Chord> chords; // time order; empty after a note reading
        std::array<double, 12> pitchClassWeights {};
        std::vector<KeyCandidate> keys; // three best, best first
        uint32_t scaleMask = 0;
        int32_t scaleIndex = -1;
        double duration = 0.0;    // seconds of the given audio
        double tuningCents = 0.0; // against A = 440 Hz
        double tempo = 0.0;       // filled by the worker
    };

    // Mono, low-passed and decimated copy of (at most 600 s of) a sound.
    struct PreparedSignal
    {
        std::vector<float> samples;
        int count = 0;
        double rate = 0.0; // analysis rate in Hz
    };

    struct ChordType
    {
        const char* suffix;
        int intervals[4];
        int numIntervals;
        uint32_t mask;
        double prior;
    };

    extern const std::array<ChordType, 7> chordTypes;
    extern const std::array<double, 12> majorProfile;
    extern const std::array<double, 12> minorProfile;

    // Status texts shared by both readings.
    extern const char* const tooShortText;   // "That sample is too short to read."
    extern const char* const stoppedText;    // "Stopped."
    extern const char* const noMemoryText;   // "Not enough memory to read this sample."

    // The rate is expected to be finite and at least 4000 Hz (the readers refuse
    // anything else first). Throws std::bad_alloc when memory runs out. The stop
    // flag is looked at once a block; once it is raised the signal ends there.
    void prepareSignal (const juce::AudioBuffer<float>& audio, double rate, PreparedSignal& out,
                        const std::atomic<bool>* stop = nullptr);

    // Tuning of the prepared signal in cents (-50..50); 0 when nothing is found
    // or the stop flag is raised.
    double estimateTuning (const float* signal, int count, const std::atomic<bool>* stop, double rate);

    // Pearson correlation of weight[k] with profile[(k - tonic) mod 12];
    // 0 when either side is flat.
    double keyCorrelation (const double* weights, const double* profile, int tonic);

    // Fills pitchClassWeights, scaleMask, keys and scaleIndex from result.notes.
    void findKeyAndScale (Result& result);

    Result findNotes (const juce::AudioBuffer<float>& audio, bool mono, const std::atomic<bool>* stop,
                      double rate, float sensitivity);

    Result findChords (const juce::AudioBuffer<float>& audio, const std::atomic<bool>* stop,
                       double rate, float sensitivity);

    // Start (seconds) of the strongest spectral-flux onset within 0.25 s of time.
    double strongestOnsetNear (double time, const float* signal, int count, double rate);

    // Building blocks of the readings, callable on their own.

    // Note tracking over a salience matrix S and a coarse-energy matrix L
    // (frames x 69 pitches, row-major), hop hopSeconds. Returns the notes in
    // pitch order, unsorted in time. Once the stop flag is raised (looked at
    // once a pitch) the notes so far are returned.
    std::vector<Note> trackNotes (const std::vector<float>& S, const std::vector<float>& L, int frames,
                                  double hopSeconds, const std::atomic<bool>* stop = nullptr);

    // Poly clean-up: drops notes shorter than 0.09 s with a velocity below 85.
    void dropShortQuietNotes (std::vector<Note>& notes);

    // Turns a chord path (state per frame, 84 = no chord) into chords: runs of at
    // least 0.15 s, root, type, bass and level. energy and bassClass hold one
    // value per frame; levels receives one level per chord.
    std::vector<Chord> chordsFromPath (const std::vector<int>& path, const std::vector<float>& energy,
                                       const std::vector<int>& bassClass, double hopSeconds, double duration,
                                       std::vector<double>& levels);
}
