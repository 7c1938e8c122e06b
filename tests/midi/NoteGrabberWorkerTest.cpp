/*
 * Runs note readings on a background worker and through the panel that owns such workers, with
 * synthesised tones as input. A worker takes audio, a mode, a tempo hint and two callbacks, and
 * its result callback fires before the thread exits, so waiting for the exit is enough to read the
 * outcome. The panel takes its results while the message loop runs, so its tests have to pump that
 * loop. A worker that does not stop in time is set aside and counted across panels, and the tests
 * that can cause this wait until it has ended.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include "clips/AnalysisTestSupport.h"
#include "midi/NoteGrabberPanel.h"

#include <condition_variable>
#include <mutex>

using namespace AnalysisTest;

namespace
{
    // Four tones with gaps: C4, E4, G4, C5, 0.4 s each.
    std::shared_ptr<juce::AudioBuffer<float>> melody (double seconds = 2.4)
    {
        // Each slot lasts 0.6 s, about 26460 samples: 17640 of tone, then a rest left at zero by
        // the clear. The default 2.4 s gives 105840 samples and 4 slots; longer sounds repeat the
        // four pitches through k % 4.
        const double rate = 44100;
        auto b = std::make_shared<juce::AudioBuffer<float>> (1, (int) (seconds * rate));
        b->clear();
        const double hz[4] = { 261.63, 329.63, 392.0, 523.25 };
        for (int k = 0; k < (int) (seconds / 0.6); ++k)
        {
            const int at = (int) (k * 0.6 * rate);
            for (int i = 0; i < (int) (0.4 * rate) && at + i < b->getNumSamples(); ++i)
                b->setSample (0, at + i, 0.5f * (float) std::sin (2 * juce::MathConstants<double>::pi * hz[k % 4] * i / rate));
        }
        return b;
    }

    // What a worker's callbacks leave behind. They write here by reference from the worker's
    // thread, so an Outcome has to outlive the worker that uses it.
    struct Outcome
    {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        NoteGrab::Result result;
        std::atomic<int> tempoCalls { 0 };
    };

    // Runs one reading from start to end and returns a copy of what the callback stored. If the
    // worker never calls back, the default result comes back and out.done stays false, which is
    // why callers check it.
    NoteGrab::Result runWorker (std::shared_ptr<juce::AudioBuffer<float>> audio, int mode, double hint,
                                NoteGrabberPanel::TempoFunction tempoFn, Outcome& out)
    {
        NoteGrabberPanel::Worker worker (audio, 44100, 0.5f, mode, hint, std::move (tempoFn),
                                         [&out] (NoteGrab::Result r)
                                         {
                                             std::lock_guard<std::mutex> hold (out.lock);
                                             out.result = std::move (r);
                                             out.done = true;
                                             out.changed.notify_all();
                                         });
        worker.startThread();
        EXPECT_TRUE (worker.waitForThreadToExit (testlimit::remainingMs()));
        return out.result;
    }

    // Compares exactly, with no tolerance, because both sides come from the same input. The sizes
    // are checked first so one index fits both lists. Tempo is left out: a worker is given a hint
    // that a direct call never sees.
    bool sameNotes (const NoteGrab::Result& a, const NoteGrab::Result& b)
    {
        if (a.notes.size() != b.notes.size() || a.chords.size() != b.chords.size() || a.status != b.status)
            return false;
        for (size_t i = 0; i < a.notes.size(); ++i)
            if (a.notes[i].note != b.notes[i].note || a.notes[i].start != b.notes[i].start
                || a.notes[i].length != b.notes[i].length || a.notes[i].velocity != b.notes[i].velocity)
                return false;
        for (size_t i = 0; i < a.chords.size(); ++i)
            if (a.chords[i].root != b.chords[i].root || a.chords[i].type != b.chords[i].type || a.chords[i].start != b.chords[i].start)
                return false;
        return true;
    }

    // Runs the message loop in 10 ms slices on the calling thread until done() holds. A timeout
    // returns without failing, so the caller's next checks have to notice it.
    void pumpUntil (const std::function<bool()>& done, int timeoutMs = testlimit::remainingMs())
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

TEST (NoteGrabberWorker, ModesMatchTheDirectReadings)
{
    auto audio = melody();
    const std::atomic<bool> noStop { false };
    // The index is the worker's mode: 0 and 1 are findNotes with its flag off and on, 2 is
    // findChords.
    const NoteGrab::Result direct[3] = {
        NoteGrab::findNotes (*audio, false, &noStop, 44100, 0.5f),
        NoteGrab::findNotes (*audio, true, &noStop, 44100, 0.5f),
        NoteGrab::findChords (*audio, &noStop, 44100, 0.5f),
    };
    // Without this, two empty readings would count as a match in mode 0.
    ASSERT_FALSE (direct[0].notes.empty());
    for (int mode = 0; mode < 3; ++mode)
    {
        Outcome out;
        // The hint of 100 makes a tempo function unnecessary, so an empty one is passed.
        const auto r = runWorker (audio, mode, 100, {}, out);
        EXPECT_TRUE (out.done);
        EXPECT_TRUE (sameNotes (r, direct[mode])) << "mode " << mode;
    }
}

TEST (NoteGrabberWorker, TempoTable)
{
    auto audio = melody();
    // A hint above zero is returned as it is. Zero and -3 both mean unknown: the function is then
    // called once, or the tempo stays 0 when there is none.
    struct Case { double hint; bool withFn; double expected; int calls; } cases[] = {
        { 120, true, 120, 0 },  // a known tempo is never estimated again
        { 0, false, 0, 0 },
        { 0, true, 97.5, 1 },
        { -3, true, 97.5, 1 },
    };
    for (auto& c : cases)
    {
        Outcome out;
        NoteGrabberPanel::TempoFunction fn;
        // The answer depends on the rate, so 97.5 in the result also shows that the worker passed
        // on 44100.
        if (c.withFn)
            fn = [&out] (const juce::AudioBuffer<float>&, double rate) { ++out.tempoCalls; return rate == 44100 ? 97.5 : 1.0; };
        const auto r = runWorker (audio, 0, c.hint, fn, out);
        EXPECT_EQ (r.tempo, c.expected) << c.hint;
        EXPECT_EQ (out.tempoCalls.load(), c.calls) << c.hint;
    }
}

TEST (NoteGrabberWorker, AStoppedReadingCallsNothing)
{
    // Two minutes, or 200 tones, so that the reading is still busy when the stop arrives 20 ms
    // after the start.
    auto audio = melody (120.0);
    Outcome out;
    NoteGrabberPanel::Worker worker (audio, 44100, 0.5f, 0, 0,
                                     [&out] (const juce::AudioBuffer<float>&, double) { ++out.tempoCalls; return 100.0; },
                                     [&out] (NoteGrab::Result) { out.done = true; });
    worker.startThread();
    juce::Thread::sleep (20);
    // The flag is only a request. The reading has to see it, end early and skip both the tempo
    // estimate and the result callback.
    worker.stop = true;
    ASSERT_TRUE (worker.waitForThreadToExit (testlimit::remainingMs()));
    EXPECT_FALSE (out.done);
    EXPECT_EQ (out.tempoCalls.load(), 0);
}

TEST (NoteGrabberPanel, OnlyTheLastOfQuickStartsIsTaken)
{
    NoteGrabberPanel panel;
    std::atomic<int> tempoCalls { 0 };
    panel.tempoFn = [&] (const juce::AudioBuffer<float>&, double) { ++tempoCalls; return 90.0; };
    juce::StringArray statuses;
    panel.onStatus = [&] (const juce::String& s) { statuses.add (s); };

    // setAudio starts a reading by itself, so the callbacks are set before it. With the two
    // start() calls below, three readings begin and the first two are overtaken.
    panel.setAudio (melody(), 44100, "tune", 0);
    panel.mode = 1;
    panel.start();
    panel.mode = 2;
    panel.start();
    EXPECT_TRUE (panel.reading);
    pumpUntil ([&] { return ! panel.reading; });
    // Let any late posts of the earlier readings arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    // One status for three starts: an overtaken reading must not report, even if it had already
    // posted something.
    ASSERT_EQ (statuses.size(), 1);
    EXPECT_TRUE (statuses[0].startsWith ("Note Grabber: "));
    EXPECT_FALSE (panel.result.chords.empty() && panel.result.ok); // the chord reading
    EXPECT_EQ (panel.tempoHint, 90.0);

    // Clearing empties the result and keeps the sound for Grab.
    panel.clearNotes();
    EXPECT_TRUE (panel.result.notes.empty());
    EXPECT_EQ (panel.result.scaleIndex, -1);
    EXPECT_NE (panel.audio, nullptr);

    // The next reading reuses the tempo found.
    panel.start();
    pumpUntil ([&] { return ! panel.reading; });
    // Three is one estimate for each of the first three readings at most. The fourth has tempoHint
    // at 90 and needs none.
    EXPECT_LE (tempoCalls.load(), 3);
    EXPECT_EQ (panel.result.tempo, 90.0);
}

TEST (NoteGrabberPanel, AReadingThatWillNotStopIsKeptUntilItEnds)
{
    // Declared outside the panel's block because the blocked worker still uses them after the
    // panel is destroyed.
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false, release = false;
    std::atomic<bool> doneCalled { false };
    {
        NoteGrabberPanel panel;
        // The blocked estimate cannot see a stop request, so a short wait lets clearNotes() give
        // up on it quickly.
        panel.stopWaitMs = 50;
        // A tempo estimate that ignores the stop flag for a while.
        panel.tempoFn = [&] (const juce::AudioBuffer<float>&, double)
        {
            std::unique_lock<std::mutex> hold (lock);
            entered = true;
            cv.notify_all();
            // Waiting gives up the lock, which lets the test see entered and later set release.
            cv.wait (hold, [&] { return release; });
            return 100.0;
        };
        panel.onStatus = [&] (const juce::String&) { doneCalled = true; };
        panel.setAudio (melody (1.2), 44100, "slow", 0);
        {
            // Clearing before the estimate has begun would let the worker stop normally, and
            // nothing would linger.
            std::unique_lock<std::mutex> hold (lock);
            ASSERT_TRUE (cv.wait_for (hold, std::chrono::milliseconds (testlimit::remainingMs()), [&] { return entered; }));
        }
        panel.clearNotes();
        EXPECT_EQ (panel.worker, nullptr);
        EXPECT_EQ (NoteGrabberPanel::lingeringWorkerCount(), 1); // moved aside, not deleted while it runs
    } // the panel goes; its worker still runs

    {
        std::lock_guard<std::mutex> hold (lock);
        // Set under the lock so that the worker cannot miss the change between testing release and
        // going to sleep.
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE (NoteGrabberPanel::waitForLingeringWorkers (testlimit::remainingMs()));
    EXPECT_EQ (NoteGrabberPanel::lingeringWorkerCount(), 0);
    // Gives a message posted by the finished worker time to arrive, so the check below covers late
    // delivery to the destroyed panel as well.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_FALSE (doneCalled.load());
}

TEST (NoteGrabberPanel, DestroyingItMidReadingReturnsPromptly)
{
    ScratchDir dir;
    const auto file = dir.file ("long.wav");
    ASSERT_TRUE (shell ("sox -n -r 44100 -c 1 -b 16 '" + file.getFullPathName() + "' synth 600 pluck C4 pluck E4 vol 0.5"));
    auto read = readWav (file);
    auto audio = std::make_shared<juce::AudioBuffer<float>> (std::move (read.buffer));
    // The clock starts after the ten-minute file is made and read. The limit below is the 200 ms
    // sleep, plus the panel's own stop wait, plus a second of slack.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        NoteGrabberPanel panel;
        panel.setAudio (audio, 44100, "long", 0);
        juce::Thread::sleep (200);
    }
    const double ms = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_LT (ms, 200 + NoteGrabberPanel::defaultStopWaitMs + 1000);
    // The destructor may have set the worker aside, so it is waited for here rather than left
    // running into the next test.
    EXPECT_TRUE (NoteGrabberPanel::waitForLingeringWorkers (testlimit::remainingMs()));
}
