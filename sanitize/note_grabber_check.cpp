// Runs the note grabber's worker the way its panel does, under
// AddressSanitizer or ThreadSanitizer (see scripts/sanitize-note-grabber):
// the owner is destroyed part-way through readings of a ten-minute sox sound
// and must return within its wait; readings are stopped and restarted.
// Exit status 0 when every check held and the sanitizer reported nothing.

#include "clips/MainHelpersAnalysis.h"
#include "midi/NoteGrabberWorker.h"
#include "CheckReport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

namespace juce
{
    // JUCE's own: dispatches one message of the platform's queue.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr double rate = 44100.0;
    // The panel's wait for a stopped reading.
    constexpr int stopWaitMs = 4000;
    using sanitizecheck::check;
    using sanitizecheck::failures;

    // Ten minutes of plucked tones, as raw mono floats, read back whole.
    std::shared_ptr<juce::AudioBuffer<float>> tenMinuteSound (const juce::File& folder)
    {
        const auto file = folder.getChildFile ("long.f32");
        const auto command = "sox -n -r 44100 -c 1 -b 32 -e floating-point -t raw '" + file.getFullPathName()
                             + "' synth 600 pluck C4 pluck E4 vol 0.5";
        if (std::system (command.toRawUTF8()) != 0)
            return nullptr;
        const auto samples = (int) (file.getSize() / (juce::int64) sizeof (float));
        if (samples < (int) (590 * rate))
            return nullptr;
        auto audio = std::make_shared<juce::AudioBuffer<float>> (1, samples);
        std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
        in.read (reinterpret_cast<char*> (audio->getWritePointer (0)), (std::streamsize) samples * (std::streamsize) sizeof (float));
        file.deleteFile();
        return in ? audio : nullptr;
    }

    std::shared_ptr<juce::AudioBuffer<float>> firstSeconds (const juce::AudioBuffer<float>& audio, double seconds)
    {
        const int n = juce::jmin (audio.getNumSamples(), (int) (seconds * rate));
        auto part = std::make_shared<juce::AudioBuffer<float>> (1, n);
        part->copyFrom (0, 0, audio, 0, 0, n);
        return part;
    }

    // JUCE is built here without modal loops, so without
    // MessageManager::runDispatchLoopUntil: this is its loop.
    void pump (int ms)
    {
        const auto until = juce::Time::currentTimeMillis() + ms;
        do
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        } while (juce::Time::currentTimeMillis() < until);
    }

    template <typename Done>
    bool pumpUntil (Done&& done, int timeoutMs)
    {
        const auto until = juce::Time::currentTimeMillis() + timeoutMs;
        while (! done() && juce::Time::currentTimeMillis() < until)
            pump (5);
        return done();
    }

    // The clip analysis over at most 60 s, as the main component's tempo function.
    double ownerTempo (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        return MainHelpers::estimateTempo (audio, 0, audio.getNumSamples(), sampleRate, 60.0);
    }

    std::atomic<int> postsToDeadOwners { 0 };

    // Owns readings as the note grabber panel does: one worker at a time,
    // stopped before the next starts and when the owner goes; a finished
    // reading is posted to the message thread, where only the newest
    // reading of a live owner is taken.
    struct Owner
    {
        std::shared_ptr<juce::AudioBuffer<float>> audio;
        int mode = 0;
        double tempoHint = 0.0;
        NoteGrabberPanel::TempoFunction tempoFn = ownerTempo;
        std::unique_ptr<NoteGrabberPanel::Worker> worker;
        int generation = 0;
        bool reading = false;
        int taken = 0, takenGeneration = 0;
        NoteGrab::Result result;

        ~Owner() { releaseNoteGrabberWorker (std::move (worker), stopWaitMs); }

        void start()
        {
            releaseNoteGrabberWorker (std::move (worker), stopWaitMs);
            reading = true;
            const int g = ++generation;
            juce::WeakReference<Owner> weak (this);
            worker = std::make_unique<NoteGrabberPanel::Worker> (audio, rate, 0.5f, mode, tempoHint, tempoFn,
                                                          [weak, g] (NoteGrab::Result finished)
                                                          {
                                                              auto shared = std::make_shared<NoteGrab::Result> (std::move (finished));
                                                              juce::MessageManager::callAsync ([weak, shared, g]
                                                              {
                                                                  auto* owner = weak.get();
                                                                  if (owner == nullptr)
                                                                      ++postsToDeadOwners;
                                                                  else if (owner->generation == g)
                                                                      owner->take (g, std::move (*shared));
                                                              });
                                                          });
            worker->startThread();
        }

        void stop()
        {
            releaseNoteGrabberWorker (std::move (worker), stopWaitMs);
            ++generation;
            reading = false;
        }

        void take (int g, NoteGrab::Result finished)
        {
            reading = false;
            ++taken;
            takenGeneration = g;
            result = std::move (finished);
        }

        JUCE_DECLARE_WEAK_REFERENCEABLE (Owner)
    };

    double destroyTimed (std::unique_ptr<Owner>& owner)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        owner.reset();
        return juce::Time::getMillisecondCounterHiRes() - started;
    }

    // A destroyed owner returns once its reading stopped or once the wait
    // ran out, never after the reading's end: either it returned within the
    // wait, or its worker was left running (a loaded machine can keep a
    // stopped reading going past the wait). Earlier workers have ended
    // before, so any left running is this one.
    bool returnedInTime (double ms)
    {
        return ms <= stopWaitMs || NoteGrabberPanel::lingeringWorkerCount() > 0;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    char folderName[] = "/tmp/orvex-sanitize-XXXXXX";
    if (mkdtemp (folderName) == nullptr)
        return 2;
    const juce::File folder (folderName);

    auto sound = tenMinuteSound (folder);
    folder.deleteRecursively();
    if (sound == nullptr)
    {
        std::printf ("FAIL sox could not make the ten-minute sound\n");
        return 2;
    }
    const auto shortSound = firstSeconds (*sound, 3.0);

    // Destroyed while the notes or chords are read, at several moments.
    struct Round { int mode; int afterMs; } rounds[] = { { 0, 20 }, { 1, 300 }, { 2, 800 }, { 0, 2000 } };
    for (auto& r : rounds)
    {
        NoteGrabberPanel::waitForLingeringWorkers (300000);
        auto owner = std::make_unique<Owner>();
        owner->audio = sound;
        owner->mode = r.mode;
        owner->start();
        pump (r.afterMs);
        const bool stillReading = owner->reading;
        const double ms = destroyTimed (owner);
        check (stillReading && returnedInTime (ms),
               juce::String::formatted ("mode %d destroyed %d ms into the reading: returned in %.1f ms%s", r.mode, r.afterMs, ms,
                                        NoteGrabberPanel::lingeringWorkerCount() > 0 ? ", its worker left running" : ""));
    }

    // Destroyed while the tempo is estimated, which does not look at the stop
    // flag: the wait ends the reading or the worker is kept until it ends.
    {
        NoteGrabberPanel::waitForLingeringWorkers (300000);
        auto owner = std::make_unique<Owner>();
        std::atomic<bool> inTempo { false };
        owner->tempoFn = [&inTempo] (const juce::AudioBuffer<float>& audio, double sampleRate)
        {
            inTempo = true;
            return ownerTempo (audio, sampleRate);
        };
        owner->audio = firstSeconds (*sound, 10.0);
        owner->start();
        pumpUntil ([&] { return inTempo.load(); }, 120000);
        const double ms = destroyTimed (owner);
        check (inTempo.load() && returnedInTime (ms),
               juce::String::formatted ("destroyed during the tempo estimate (%s): returned in %.1f ms%s",
                                        inTempo.load() ? "reached" : "never reached", ms,
                                        NoteGrabberPanel::lingeringWorkerCount() > 0 ? ", its worker left running" : ""));
    }

    // A stop mid-reading: neither the result nor the tempo function comes;
    // a restart then reads to the end.
    {
        Owner owner;
        std::atomic<int> tempoCalls { 0 };
        owner.tempoFn = [&tempoCalls] (const juce::AudioBuffer<float>& audio, double sampleRate)
        {
            ++tempoCalls;
            return ownerTempo (audio, sampleRate);
        };
        owner.audio = sound;
        owner.start();
        pump (200);
        owner.stop();
        pump (300);
        check (owner.taken == 0 && tempoCalls.load() == 0, "a stopped reading posts nothing and asks no tempo");

        owner.audio = shortSound;
        owner.start();
        const bool finished = pumpUntil ([&] { return ! owner.reading; }, 300000);
        check (finished && owner.taken == 1 && tempoCalls.load() == 1 && owner.result.status.isNotEmpty(),
               "the restarted reading finished: " + owner.result.status);
    }

    // Three starts in a row: only the last reading posts.
    {
        Owner owner;
        owner.audio = shortSound;
        owner.tempoHint = 120.0;
        for (int mode : { 0, 1, 2 })
        {
            owner.mode = mode;
            owner.start();
        }
        const bool finished = pumpUntil ([&] { return ! owner.reading; }, 300000);
        pump (300);
        check (finished && owner.taken == 1 && owner.takenGeneration == owner.generation && owner.result.tempo == 120.0,
               juce::String::formatted ("three starts: %d result(s) taken, from start %d of %d", owner.taken, owner.takenGeneration,
                                        owner.generation));
    }

    // Every stopped worker ends and is deleted; late posts find no owner.
    check (NoteGrabberPanel::waitForLingeringWorkers (300000), "every stopped worker ended");
    pump (300);
    // A reading that ends just as its owner goes may still have posted its
    // result (the stop came after its last look at the flag); the weak
    // reference drops it, and the sanitizer watches that nothing touches the
    // gone owner.
    std::printf ("info results that reached a destroyed owner and were dropped: %d\n", postsToDeadOwners.load());

    std::printf ("%s\n", failures == 0 ? "all checks held" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
