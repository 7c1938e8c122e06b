#include "midi/NoteGrabberPanel.h"

#include <mutex>
#include <vector>

//==============================================================================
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
    stop = true;
    stopThread (-1);
}

void NoteGrabberPanel::Worker::run()
{
    NoteGrab::Result result;
    if (audio != nullptr)
        result = mode == 2 ? NoteGrab::findChords (*audio, &stop, rate, sensitivity)
                           : NoteGrab::findNotes (*audio, mode == 1, &stop, rate, sensitivity);

    result.tempo = tempoHint;
    if (! (tempoHint > 0.0) && tempoFn && ! stop.load() && audio != nullptr)
        result.tempo = tempoFn (*audio, rate);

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

    Lingering& lingering()
    {
        static Lingering list;
        return list;
    }

    // Deletes the workers whose thread has ended (outside the list's lock);
    // true when none is left. With updateQueued, records whether another
    // sweep is to come.
    bool deleteEndedWorkers (bool updateQueued)
    {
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
        const bool empty = deleteEndedWorkers (false);
        if (empty)
            return true;
        if (! forever && juce::Time::getMillisecondCounter() >= until)
            return false;
        juce::Thread::sleep (10);
    }
}

//==============================================================================
NoteGrabberPanel::~NoteGrabberPanel()
{
    stopWorker();
}

void NoteGrabberPanel::stopWorker()
{
    if (worker == nullptr)
        return;
    worker->stop = true;
    worker->signalThreadShouldExit();
    if (worker->waitForThreadToExit (stopWaitMs))
        worker.reset();
    else
        keepUntilEnded (std::move (worker)); // never deleted while it reads
}

void NoteGrabberPanel::setAudio (std::shared_ptr<juce::AudioBuffer<float>> buffer, double rate,
                                 const juce::String& name, double hint)
{
    audio = std::move (buffer);
    sampleRate = rate;
    sampleName = name;
    tempoHint = hint;
    start();
}

void NoteGrabberPanel::start()
{
    if (audio == nullptr)
        return;

    stopWorker();
    reading = true;
    result = {};
    showResult();

    // A reading that finished just before it was replaced may still post:
    // only the newest reading's result is taken.
    const int generation = ++readingGeneration;
    juce::WeakReference<NoteGrabberPanel> weak (this);
    worker = std::make_unique<Worker> (audio, sampleRate, sensitivityKnob.value, mode, tempoHint, tempoFn,
                                       [weak, generation] (NoteGrab::Result finished)
                                       {
                                           auto shared = std::make_shared<NoteGrab::Result> (std::move (finished));
                                           juce::MessageManager::callAsync ([weak, shared, generation]
                                           {
                                               if (auto* panel = weak.get())
                                                   if (panel->readingGeneration == generation)
                                                       panel->takeResult (std::move (*shared));
                                           });
                                       });
    worker->startThread();
}

void NoteGrabberPanel::takeResult (NoteGrab::Result finished)
{
    reading = false;
    tempoHint = finished.tempo;
    result = std::move (finished);
    showResult();
    if (onStatus)
        onStatus ("Note Grabber: " + result.status);
}

void NoteGrabberPanel::clearNotes()
{
    stopWorker();
    ++readingGeneration;
    reading = false;
    result = {};
    showResult();
}


