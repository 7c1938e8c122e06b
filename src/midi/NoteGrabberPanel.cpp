/*
 * Runs readings of a sound on a background thread and brings each result back to the message
 * thread. setAudio stores the sound and calls start, which stops the earlier worker, empties the
 * result and launches a new one, whose callback posts to takeResult. start and clearNotes both
 * raise readingGeneration, so a posted result that is no longer wanted is dropped.
 */
#include "midi/NoteGrabberWorker.h"

//==============================================================================
NoteGrabberPanel::~NoteGrabberPanel()
{
    stopWorker();
}

void NoteGrabberPanel::stopWorker()
{
    releaseNoteGrabberWorker (std::move (worker), stopWaitMs);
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
    // Turns null with the panel, so a message that arrives after its deletion does nothing.
    juce::WeakReference<NoteGrabberPanel> weak (this);
    worker = std::make_unique<Worker> (audio, sampleRate, sensitivityKnob.value, mode, tempoHint, tempoFn,
                                       [weak, generation] (NoteGrab::Result finished)
                                       {
                                           // The posted function must be copyable; sharing the
                                           // result avoids copying its notes along with it.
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
    // Read before the move below; it becomes the hint for the next reading of this sound.
    tempoHint = finished.tempo;
    result = std::move (finished);
    showResult();
    if (onStatus)
        onStatus ("Note Grabber: " + result.status);
}

void NoteGrabberPanel::clearNotes()
{
    stopWorker();
    // A result already posted carries the old number and cannot refill the emptied panel.
    ++readingGeneration;
    reading = false;
    result = {};
    showResult();
}


