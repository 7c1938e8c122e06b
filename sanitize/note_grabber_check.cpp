// Runs the note grabber's readings the way its panel does and destroys the
// panel part-way through them, under AddressSanitizer or ThreadSanitizer
// (see scripts/sanitize-note-grabber). A ten-minute sound made by sox keeps
// the reading busy; each destruction must return within the panel's wait.
// Exit status 0 when every check held and the sanitizer reported nothing.

#include "clips/MainHelpersAnalysis.h"
#include "midi/NoteGrabberPanel.h"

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
    int failures = 0;

    void check (bool ok, const juce::String& what)
    {
        std::printf ("%s %s\n", ok ? "ok  " : "FAIL", what.toRawUTF8());
        std::fflush (stdout);
        if (! ok)
            ++failures;
    }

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

    // The owner's own tempo function: the clip analysis over at most 60 s.
    double ownerTempo (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        return MainHelpers::estimateTempo (audio, 0, audio.getNumSamples(), sampleRate, 60.0);
    }

    std::unique_ptr<NoteGrabberPanel> makePanel (std::atomic<int>& statuses)
    {
        auto panel = std::make_unique<NoteGrabberPanel>();
        panel->tempoFn = ownerTempo;
        panel->onStatus = [&statuses] (const juce::String&) { ++statuses; };
        return panel;
    }

    double destroyTimed (std::unique_ptr<NoteGrabberPanel>& panel)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        panel.reset();
        return juce::Time::getMillisecondCounterHiRes() - started;
    }

    // The panel waits this long for a stopped reading, and no longer.
    constexpr double allowedMs = NoteGrabberPanel::defaultStopWaitMs;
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
    std::atomic<int> statuses { 0 };

    // Destroyed while the notes or chords are read, at several moments.
    struct Round { int mode; int afterMs; } rounds[] = { { 0, 20 }, { 1, 300 }, { 2, 800 }, { 0, 2000 } };
    for (auto& r : rounds)
    {
        auto panel = makePanel (statuses);
        panel->mode = r.mode;
        panel->setAudio (sound, rate, "long", 0);
        pump (r.afterMs);
        const bool stillReading = panel->reading;
        const double ms = destroyTimed (panel);
        check (stillReading && ms <= allowedMs, juce::String::formatted ("mode %d destroyed %d ms into the reading: returned in %.1f ms",
                                                                         r.mode, r.afterMs, ms));
    }

    // Three quick starts, then the owner goes.
    {
        auto panel = makePanel (statuses);
        panel->setAudio (sound, rate, "long", 0);
        panel->mode = 1;
        panel->start();
        panel->mode = 2;
        panel->start();
        pump (100);
        const double ms = destroyTimed (panel);
        check (ms <= allowedMs, juce::String::formatted ("three starts, destroyed: returned in %.1f ms", ms));
    }

    // Destroyed while the tempo is estimated, which does not look at the stop
    // flag: the wait ends the reading or the worker is kept until it ends.
    {
        auto panel = makePanel (statuses);
        std::atomic<bool> inTempo { false };
        panel->tempoFn = [&inTempo] (const juce::AudioBuffer<float>& audio, double sampleRate)
        {
            inTempo = true;
            return ownerTempo (audio, sampleRate);
        };
        panel->setAudio (firstSeconds (*sound, 10.0), rate, "part", 0);
        const auto until = juce::Time::getMillisecondCounter() + 120000;
        while (! inTempo.load() && juce::Time::getMillisecondCounter() < until)
            pump (1);
        const double ms = destroyTimed (panel);
        check (inTempo.load() && ms <= allowedMs, juce::String::formatted ("destroyed during the tempo estimate (%s): returned in %.1f ms",
                                                                           inTempo.load() ? "reached" : "never reached", ms));
    }

    // Every worker ends and is deleted; late posts find no panel.
    check (NoteGrabberPanel::waitForLingeringWorkers (300000), "every stopped worker ended");
    pump (300);
    check (statuses.load() == 0, "no destroyed panel took a result");

    // A reading left to finish hands its result to the live panel.
    {
        auto panel = makePanel (statuses);
        panel->setAudio (firstSeconds (*sound, 5.0), rate, "short", 0);
        const auto until = juce::Time::getMillisecondCounter() + 300000;
        while (panel->reading && juce::Time::getMillisecondCounter() < until)
            pump (10);
        check (! panel->reading && statuses.load() == 1 && panel->result.status.isNotEmpty(),
               "a finished reading reached its panel: " + panel->result.status);
    }

    std::printf ("%s\n", failures == 0 ? "all checks held" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
