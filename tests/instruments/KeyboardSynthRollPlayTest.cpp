#include "support/TestLimit.h"
#include "KeyboardSynthRollTestUtil.h"
#include "KeyboardSynthTestUtil.h"
#include "audio/ClipAudioWriter.h"

#include <sys/stat.h>

using namespace rolltest;
using RollPlay = RollFixture;

namespace
{
    // A click: 25 ms of a decaying 1 kHz burst, then silence.
    juce::AudioBuffer<float> click (double rate)
    {
        juce::AudioBuffer<float> b (1, (int) rate / 10);
        b.clear();
        for (int i = 0; i < (int) (rate * 0.025); ++i)
            b.setSample (0, i, 0.9f * std::exp (-i / 200.0f) * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / (float) rate));
        return b;
    }

    juce::File writeRoll (const juce::File& f, const juce::AudioBuffer<float>& roll)
    {
        juce::String error;
        juce::AudioBuffer<float> mono (1, roll.getNumSamples());
        mono.copyFrom (0, 0, roll, 0, 0, roll.getNumSamples());
        EXPECT_TRUE (writeClipWav (f, mono, 32, {}, error, 48000.0)) << error;
        return f;
    }

    // Runs the clock for n samples (the render's share), the lock held.
    void tick (KeyboardSynth& k, int n, double bpm = 120.0)
    {
        const ScopedLock sl (k.lock);
        for (int i = 0; i < n; ++i)
            k.rollClockTick (48000.0, bpm);
    }
}

// At 120 BPM on 1/16 each step lasts 6000 samples: aubioonset hears the
// clicks of a roll of one-step notes 0.125 s apart.
TEST_F (RollPlay, StepsSoundSixThousandSamplesApart)
{
    if (! TestTools::haveTool ("aubioonset"))
        GTEST_SKIP() << "aubio-tools missing";
    synthtest::SynthWithSampler rig;
    samplertest::install (rig.piano, click (48000.0), 48000.0);
    auto& k = rig.synth;
    {
        const ScopedLock sl (k.lock);
        for (int s = 0; s < 16; ++s)
            k.notes.push_back ({ s, 1, 60, 127 });
    }
    k.setRollPlaying (true);
    EXPECT_DOUBLE_EQ (TransportClock::beatPosition.load(), 0.0);
    const auto out = synthtest::renderOutputs (k, 6000 * 16 + 3000);
    EXPECT_EQ (k.rollPlayStep.load(), 16);
    k.setRollPlaying (false);

    const auto wav = writeRoll (temp / "roll.wav", out.roll);
    const auto text = TestTools::run ({ "aubioonset", "-i", wav.getFullPathName(), "-r", "48000", "-M", "0.05" });
    juce::StringArray times;
    times.addTokens (text, "\n", "");
    times.removeEmptyStrings();
    ASSERT_EQ (times.size(), 16) << text;
    EXPECT_LT (times[0].getDoubleValue(), 0.006) << "the first step sounds at once";
    // Onsets come in hops of 256 samples: the spacing is exact on average and
    // every onset lies within a hop and a half of its step.
    const double t1 = times[1].getDoubleValue();
    EXPECT_NEAR ((times[15].getDoubleValue() - t1) / 14.0, 0.125, 0.0006) << text;
    for (int i = 1; i < 16; ++i)
        EXPECT_NEAR (times[i].getDoubleValue(), t1 + (i - 1) * 0.125, 0.008) << text;
}

// Joining a running player: a step less than 35 ms past starts at once, a
// later one waits for the next step; alone the roll resets the position.
TEST_F (RollPlay, StartJoinsTheRunningGrid)
{
    struct Case
    {
        double position;
        int firstStep;
        int waitSamples;
    };
    for (const auto& c : { Case { 5.52, 22, 0 }, Case { 5.6, 23, 3600 } })
    {
        SCOPED_TRACE (c.position);
        TransportClock::runningPlayers.store (TransportClock::metronomeBit);
        TransportClock::beatPosition.store (c.position);
        synth->setRollPlaying (true);
        EXPECT_TRUE (TransportClock::runningPlayers.load() & TransportClock::rollBit);
        // Within a sample of the expected wait (the join works in doubles).
        if (c.waitSamples > 0)
        {
            tick (*synth, c.waitSamples - 1);
            EXPECT_EQ (synth->rollPlayStep.load(), 0) << "published step 0 until the first boundary";
            tick (*synth, 2);
        }
        else
        {
            tick (*synth, 1);
        }
        EXPECT_EQ (synth->rollPlayStep.load(), c.firstStep);
        EXPECT_DOUBLE_EQ (TransportClock::beatPosition.load(), c.position) << "a running grid is left alone";
        synth->setRollPlaying (false);
    }

    TransportClock::runningPlayers.store (0);
    TransportClock::beatPosition.store (7.3);
    synth->setRollPlaying (true);
    tick (*synth, 1);
    EXPECT_EQ (synth->rollPlayStep.load(), 0);
    EXPECT_DOUBLE_EQ (TransportClock::beatPosition.load(), 0.0);
    synth->setRollPlaying (false);
}

// With loop off the roll stops after its last step, clears its player bit
// and the timer reports the stop once.
TEST_F (RollPlay, LoopOffStopsAfterTheLastStep)
{
    std::vector<bool> states;
    synth->onPlayState = [&] (bool on) { states.push_back (on); };
    synth->setRollLoop (false);
    {
        const ScopedLock sl (synth->lock);
        synth->length = 1;
    }
    synth->setRollPlaying (true);
    tick (*synth, 6000 * 16);
    EXPECT_TRUE (synth->isRollPlaying());
    EXPECT_EQ (synth->rollPlayStep.load(), 15);
    tick (*synth, 1);
    EXPECT_FALSE (synth->isRollPlaying());
    EXPECT_EQ (synth->rollPlayStep.load(), -1);
    EXPECT_EQ (TransportClock::runningPlayers.load() & TransportClock::rollBit, 0u);
    synth->timerCallback();
    synth->timerCallback();
    EXPECT_EQ (states, (std::vector<bool> { true, false }));
}

// The bars on screen follow the play line to later pages; once the roll
// stops, by Stop or at its unlooped end, they show the page where it
// started again, with its notes.
TEST_F (RollPlay, StoppedRollShowsThePageWherePlayStarted)
{
    const auto shownBar = [this] { const ScopedLock sl (synth->lock); return synth->bar; };
    for (const bool byStop : { true, false })
    {
        SCOPED_TRACE (byStop ? "Stop" : "the end");
        {
            const ScopedLock sl (synth->lock);
            synth->length = 16;
            synth->bars = 4;
            synth->bar = 4;
        }
        synth->setRollLoop (byStop);
        synth->setRollPlaying (true);
        tick (*synth, 6000 * 16 * 9 + 10);   // into bar 9 (16 steps of 6000 samples a bar)
        synth->timerCallback();
        EXPECT_EQ (shownBar(), 9) << "the view follows the play line";
        if (byStop)
            synth->setRollPlaying (false);
        else
            tick (*synth, 6000 * 16 * 7);
        synth->timerCallback();
        EXPECT_FALSE (synth->isRollPlaying());
        EXPECT_EQ (shownBar(), 4);
    }
}

// Transpose dots at bar 0 (0) and bar 2 (+12): a note starting at bar 1
// sounds six semitones up, as numpy's FFT hears it.
TEST_F (RollPlay, TransposeLaneLiftsTheNoteBetweenDots)
{
    if (TestTools::shell ("/usr/bin/python3 -c 'import numpy, scipy.io.wavfile' && echo ok").trim() != "ok")
        GTEST_SKIP() << "numpy missing";
    synthtest::SynthWithSampler rig;
    auto& k = rig.synth;
    {
        const ScopedLock sl (k.lock);
        k.notes.push_back ({ 16, 4, 60, 127 });
        k.transpose = { { 0.0, 0 }, { 2.0, 12 } };
    }
    k.setRollPlaying (true);
    const auto out = synthtest::renderOutputs (k, 6000 * 20);
    k.setRollPlaying (false);
    const auto wav = writeRoll (temp / "lifted.wav", out.roll);
    const auto hz = TestTools::shell ("/usr/bin/python3 -c \"import numpy as n, scipy.io.wavfile as w, sys\n"
                                      "r,x=w.read(sys.argv[1]); x=x[6000*16+2000:6000*20]\n"
                                      "f=n.abs(n.fft.rfft(x*n.hanning(len(x)))); print(n.argmax(f)*r/len(x))\" "
                                      + TestTools::quoted (wav)).trim();
    EXPECT_NEAR (hz.getDoubleValue(), 261.63 * std::pow (2.0, 0.5), 3.0) << hz;
}

// Recording: a key held across the loop's wrap becomes one note, the whole
// take is one undo step and the stop reports itself.
TEST_F (RollPlay, RecordingCommitsWrappedNotesAsOneStep)
{
    synth->setRollRecording (true);
    EXPECT_TRUE (synth->isRollRecording());
    EXPECT_TRUE (synth->isRollPlaying());
    EXPECT_EQ (lastStatus(), "Load a sample on the Sampler. The roll plays it from C4.");

    auto at = [this] (int step)
    {
        const ScopedLock sl (synth->lock);
        synth->rollPlayStep.store (step);
    };
    at (500);
    synth->recordNoteEvent (60, true);
    at (10);
    synth->recordNoteEvent (60, false);
    for (int i = 0; i < 4; ++i)
    {
        at (20 + i * 4);
        synth->recordNoteEvent (70 + i, true);
        at (21 + i * 4);
        synth->recordNoteEvent (70 + i, false);
    }
    synth->commitRecordedNotes();
    EXPECT_EQ (notes().front(), (Note { 500, 12, 60, 108 }));
    at (40);
    synth->recordNoteEvent (80, true); // still held at the stop
    synth->setRollRecording (false);
    EXPECT_FALSE (synth->isRollRecording());
    EXPECT_EQ (lastStatus(), "Piano roll recording stopped.");
    EXPECT_EQ (notes().size(), 6u);
    EXPECT_EQ (notes().back(), (Note { 40, 1, 80, 108 }));
    EXPECT_EQ (undoSteps, 1) << "one take, one step";

    // The queue holds 256 entries; the rest are dropped.
    synth->setRollRecording (true);
    at (100);
    for (int i = 0; i < 300; ++i)
    {
        synth->recordNoteEvent (i % 100, true);
        synth->recordNoteEvent (i % 100, false);
    }
    EXPECT_EQ (synth->recordedCount, KeyboardSynth::maxRecordedNotes);
    synth->setRollRecording (false);
}

// While a take runs, "roll.json" is written at most once per 2 s; without
// a take the next timer tick writes it.
TEST_F (RollPlay, RecordingSavesAtMostEveryTwoSeconds)
{
    const auto file = rollFile();
    auto inode = [&file]
    {
        struct stat st {};
        return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_ino : (ino_t) 0;
    };
    synth->setRollRecording (true);
    ino_t last = inode();
    int writes = 0;
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    double firstWriteAt = -1, firstTickAt = -1;
    // Ticks with a change every 20 ms: ticks until the first write (however
    // long the machine takes), then on for nearly two seconds after the tick
    // that wrote, within which no other write may come.
    while (firstWriteAt < 0.0 ? testlimit::remainingMs() > 0
                              : juce::Time::getMillisecondCounterHiRes() - t0 < firstTickAt + 1990.0)
    {
        const auto tickAt = juce::Time::getMillisecondCounterHiRes() - t0;
        synth->rollDirty.store (true);
        synth->rollTimerTick();
        if (const auto now = inode(); now != last)
        {
            last = now;
            if (++writes == 1)
            {
                firstWriteAt = juce::Time::getMillisecondCounterHiRes() - t0;
                firstTickAt = tickAt;
            }
        }
        juce::Thread::sleep (20);
    }
    EXPECT_EQ (writes, 1);
    EXPECT_GE (firstWriteAt, 1990.0);

    synth->setRollRecording (false);
    last = inode();
    synth->rollDirty.store (true);
    synth->rollTimerTick();
    EXPECT_NE (inode(), last) << "written at once without a take";
}
