/*
 * Reads notes or chords out of an audio buffer on a background thread and hands the result to a
 * callback, unless a stop comes first. Releasing a reader sets its stop flag and waits a limited
 * time. A reader that is still busy then moves to a process-wide list behind a mutex. A timer
 * sweep repeats until that list is empty, deleting workers whose threads have ended, and a
 * blocking wait can do the same work.
 */
#include "midi/NoteGrabberWorker.h"

#include <mutex>
#include <vector>

NoteGrabberPanel::Worker::Worker (std::shared_ptr<juce::AudioBuffer<float>> audioToRead, double sampleRate,
                                  float sensitivityToUse, int readingMode, double hint, TempoFunction tempo,
                                  std::function<void (NoteGrab::Result)> whenDone)
    : juce::Thread ("Note Grabber"),
      audio (std::move (audioToRead)),
      rate (sampleRate),
      sensitivity (sensitivityToUse),
      mode (readingMode),
      tempoHint (hint),
      tempoFn (std::move (tempo)),
      done (std::move (whenDone))
{
}

NoteGrabberPanel::Worker::~Worker()
{
    // Set before the wait because the readings poll this flag. The wait of -1 has no time limit,
    // since run() uses the members that are about to go.
    stop = true;
    stopThread (-1);
}

void NoteGrabberPanel::Worker::run()
{
    NoteGrab::Result result;
    // With no buffer the result stays as constructed, but it still goes to the callback with the
    // tempo hint.
    if (audio != nullptr)
        result = mode == 2 ? NoteGrab::findChords (*audio, &stop, rate, sensitivity)
                           : NoteGrab::findNotes (*audio, mode == 1, &stop, rate, sensitivity);

    result.tempo = tempoHint;
    // Written as a negated comparison so that a NaN hint counts as no hint, just like 0 or a
    // negative one.
    if (! (tempoHint > 0.0) && tempoFn && ! stop.load() && audio != nullptr)
        result.tempo = tempoFn (*audio, rate);

    // The callback runs on this thread, not the message thread, so it must not touch components
    // directly.
    if (! stop.load() && done)
        done (std::move (result));
}

//==============================================================================
namespace
{
    // Stopped workers whose thread had not ended when their owner gave up.
    struct Lingering
    {
        std::mutex lock;
        std::vector<std::unique_ptr<NoteGrabberPanel::Worker>> workers;
        bool sweepQueued = false;
    };

    // Never destroyed: a reader still running when the process ends is not
    // waited for by the static destructors.
    Lingering& lingering()
    {
        static auto* list = new Lingering();
        return *list;
    }

    // Deletes the workers whose thread has ended (outside the list's lock);
    // true when none is left. With updateQueued, records whether another
    // sweep is to come.
    bool deleteEndedWorkers (bool updateQueued)
    {
        // Declared outside the locked block so that the workers' destructors, which can wait for a
        // thread, run after the mutex is free.
        std::vector<std::unique_ptr<NoteGrabberPanel::Worker>> finished;
        bool empty = false;
        {
            auto& list = lingering();
            std::lock_guard<std::mutex> hold (list.lock);
            for (auto it = list.workers.begin(); it != list.workers.end();)
            {
                if (! (*it)->isThreadRunning())
                {
                    finished.push_back (std::move (*it));
                    it = list.workers.erase (it);
                }
                else
                    ++it;
            }
            empty = list.workers.empty();
            // Written under the same lock as the emptiness check, so a worker added later either
            // finds a sweep still to come or queues one itself.
            if (updateQueued)
                list.sweepQueued = ! empty;
        }
        finished.clear();
        return empty;
    }

    // On the message thread until every lingering worker has ended.
    void sweepLingering()
    {
        if (! deleteEndedWorkers (true))
            juce::Timer::callAfterDelay (100, sweepLingering);
    }

    void keepUntilEnded (std::unique_ptr<NoteGrabberPanel::Worker> worker)
    {
        auto& list = lingering();
        bool queue = false;
        {
            std::lock_guard<std::mutex> hold (list.lock);
            list.workers.push_back (std::move (worker));
            queue = ! list.sweepQueued;
            list.sweepQueued = true;
        }
        if (queue)
            juce::Timer::callAfterDelay (100, sweepLingering);
    }
}

int NoteGrabberPanel::lingeringWorkerCount()
{
    auto& list = lingering();
    std::lock_guard<std::mutex> hold (list.lock);
    return (int) list.workers.size();
}

bool NoteGrabberPanel::waitForLingeringWorkers (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    const bool forever = timeoutMs < 0;
    for (;;)
    {
        // Passes false because a timer sweep may still be pending; clearing its flag here would
        // let a second chain of sweeps start beside it.
        const bool empty = deleteEndedWorkers (false);
        if (empty)
            return true;
        // Tested after the first pass, so a timeout of 0 still deletes ended workers once before
        // giving up.
        if (! forever && juce::Time::getMillisecondCounter() >= until)
            return false;
        juce::Thread::sleep (10);
    }
}

void releaseNoteGrabberWorker (std::unique_ptr<NoteGrabberPanel::Worker> worker, int waitMs)
{
    if (worker == nullptr)
        return;
    worker->stop = true;
    worker->signalThreadShouldExit();
    if (worker->waitForThreadToExit (waitMs))
        worker.reset();
    else
        keepUntilEnded (std::move (worker));
}
