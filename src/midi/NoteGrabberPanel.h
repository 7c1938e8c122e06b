#pragma once

// The note grabber: reads the notes or chords of a loaded sound on a
// thread of its own and shows the result.

#include "midi/NoteGrab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class NoteGrabberPanel : public juce::Component
{
public:
    using TempoFunction = std::function<double (const juce::AudioBuffer<float>&, double)>;

    // One reading (notes or chords, then the tempo) on the "Note Grabber"
    // thread; the result goes to `done` on that thread unless stopped.
    class Worker : public juce::Thread
    {
    public:
        Worker (std::shared_ptr<juce::AudioBuffer<float>> audio, double rate, float sensitivity, int mode,
                double tempoHint, TempoFunction tempoFn, std::function<void (NoteGrab::Result)> done);
        ~Worker() override;
        void run() override;

        std::atomic<bool> stop { false };
        const std::shared_ptr<juce::AudioBuffer<float>> audio;
        const double rate;
        const float sensitivity;
        const int mode;
        const double tempoHint;
        TempoFunction tempoFn;
        std::function<void (NoteGrab::Result)> done;
    };

    NoteGrabberPanel();
    ~NoteGrabberPanel() override;

    // Keeps the sound (shared), its rate, name and tempo hint, then reads it.
    void setAudio (std::shared_ptr<juce::AudioBuffer<float>> buffer, double rate, const juce::String& name,
                   double hint);
    // Starts a new reading of the sound (nothing while there is none).
    void start();
    // Stops the reading and empties the result; the sound stays.
    void clearNotes();
    // Brings the result's views up to date.
    void showResult();

    // Workers stopped but still running when their owner gave up waiting.
    // They are deleted on the message thread once their thread has ended.
    static int lingeringWorkerCount();
    // Shutdown: waits up to timeoutMs (below 0: until they end) for them;
    // true when none is left.
    static bool waitForLingeringWorkers (int timeoutMs);

    TempoFunction tempoFn;
    std::function<void (const juce::String&)> onStatus;

    int mode = 0; // 0 Poly, 1 Mono, 2 Chords
    float sensitivity = 0.5f;
    bool reading = false;
    std::shared_ptr<juce::AudioBuffer<float>> audio;
    double sampleRate = 44100.0;
    juce::String sampleName;
    double tempoHint = 0.0;
    NoteGrab::Result result;
    std::unique_ptr<Worker> worker;

    // How long start, clearNotes and the destructor wait for a stopped reading.
    static constexpr int defaultStopWaitMs = 4000;
    int stopWaitMs = defaultStopWaitMs;

private:
    void stopWorker();
    int readingGeneration = 0;
    void takeResult (NoteGrab::Result finished);

    JUCE_DECLARE_WEAK_REFERENCEABLE (NoteGrabberPanel)
};
