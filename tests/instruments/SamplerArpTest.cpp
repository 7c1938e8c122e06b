// The Sampler's arpeggiator: step timing against the sample clock (checked
// on sampler_render output with aubioonset and the reported note events),
// joining the running transport, releases, the custom grid's rests and the
// recording of arp notes through the event queue.

#include "SamplerEngineTestUtil.h"

#include "effects/dsp/AudioArp.h"
#include "audio/TransportClock.h"

#include <limits>

using namespace samplertest;

namespace
{
    constexpr double rate = 44100.0;
    constexpr double stepLength = 5512.5;   // rate 2 at 120 BPM: a quarter beat
    constexpr double gateLength = 0.7 * stepLength;

    struct SamplerArp : ::testing::Test
    {
        SamplePiano piano;
        std::uint32_t savedPlayers = 0;
        double savedBeat = 0.0;

        void SetUp() override
        {
            savedPlayers = TransportClock::runningPlayers.load();
            savedBeat = TransportClock::beatPosition.load();
            TransportClock::runningPlayers.store (0);
            install (piano, TestTools::sine (1, 44100, rate, 1000.0), rate);
            plainSettings (piano);
            edit (piano, [] (SamplePiano& p) { p.settings.loop = true; });
            piano.setArpeggiator (true, 0, 2, 1, true, true, 0.7f);
        }

        void TearDown() override
        {
            TransportClock::runningPlayers.store (savedPlayers);
            TransportClock::beatPosition.store (savedBeat);
        }

        std::vector<int> gatedNotes()
        {
            std::vector<int> notes;
            edit (piano, [&] (SamplePiano& p)
            {
                for (auto& v : p.voices)
                    if (v.active && v.gate)
                        notes.push_back (v.note);
            });
            return notes;
        }

        // Renders one sample at a time until a voice is gated; returns how many
        // samples that took (-1 when none within limit).
        int samplesUntilSounding (int limit)
        {
            for (int i = 0; i < limit; ++i)
            {
                if (! gatedNotes().empty())
                    return i;
                renderKeys (piano, 1, rate, 120.0, 1);
            }
            return -1;
        }
    };
}

TEST (SamplerArpTiming, StoppedChordSoundsAtOnceAndStepsWithoutDrift)
{
    if (! TestTools::haveTool ("sox"))
        GTEST_SKIP() << "sox missing";
    TempFolder temp;
    TestTools::shell ("cd " + TestTools::quoted (temp.folder) + " && sox -n -r 44100 tone.wav synth 1 sine 1000 vol 0.5");

    constexpr int pressAt = 30000;   // nothing held for more than a step
    const auto log = renderTool (temp.folder, { "tone.wav", "out.wav", "44100", "4", "block=1", "bpm=120", "recordsArp=1",
                                                "set:root=60", "set:attack=0.001", "set:sustain=1", "set:velocity=0",
                                                "arp:0:1,0,2,1,1,0,0.7",
                                                "on:" + juce::String (pressAt) + ":60:1", "on:" + juce::String (pressAt) + ":64:1",
                                                "on:" + juce::String (pressAt) + ":67:1" });

    // Reported arp notes: each step starts k x 5512.5 samples after the
    // press (rounded up to the sample) and sounds for gate x step.
    std::vector<int> ons, offs;
    for (auto& line : juce::StringArray::fromLines (log))
    {
        auto parts = juce::StringArray::fromTokens (line, " ", "");
        if (parts.size() == 5 && parts[0] == "note")
            (parts[4] == "1" ? ons : offs).push_back (parts[1].getIntValue());
    }
    ASSERT_GE (ons.size(), 20u);
    ASSERT_GE (offs.size(), ons.size() - 1);
    for (size_t k = 0; k < ons.size(); ++k)
    {
        EXPECT_EQ (ons[k], pressAt + (int) std::ceil (k * stepLength)) << "step " << k;
        if (k < offs.size())
            EXPECT_NEAR (offs[k] - ons[k], gateLength, 1.0) << "step " << k;
    }

    // The sound itself, read by aubioonset.
    if (TestTools::haveTool ("aubioonset"))
    {
        const auto text = TestTools::shell ("cd " + TestTools::quoted (temp.folder) + " && aubioonset -i out.wav -B 512 -H 64");
        std::vector<double> onsets;
        for (auto& line : juce::StringArray::fromLines (text))
            if (line.trim().isNotEmpty())
                onsets.push_back (line.getDoubleValue());
        ASSERT_GE (onsets.size(), 20u) << text;
        for (size_t k = 0; k < 20; ++k)
            EXPECT_NEAR (onsets[k], (pressAt + k * stepLength) / rate, 0.006) << "onset " << k;
    }
}

TEST_F (SamplerArp, RunningTransportJoinsInsideGateOnly)
{
    struct Case
    {
        double beat;       // clock position when the key goes down
        int expectedWait;  // samples until the first arp note sounds
    };
    // 0.1 beats is 40 % into a quarter-beat step (inside the 70 % gate);
    // 0.2 beats is 80 % in, so the note waits for the next step.
    const Case cases[] = { { 0.1, 0 }, { 4.05, 0 }, { 0.2, (int) std::ceil (0.2 * stepLength) }, { 7.24, (int) std::ceil (0.04 * stepLength) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.beat);
        piano.setArpeggiator (false, 0, 2, 1, true, true, 0.7f);
        edit (piano, [] (SamplePiano& p) { p.voices.fill ({}); });
        piano.setArpeggiator (true, 0, 2, 1, true, true, 0.7f);
        renderKeys (piano, 64, rate);

        TransportClock::beatPosition.store (c.beat);
        TransportClock::runningPlayers.store (TransportClock::rollBit);
        piano.noteOn (60, 1.0f);
        renderKeys (piano, 1, rate, 120.0, 1);
        const int wait = gatedNotes().empty() ? samplesUntilSounding (6000) : 0;
        EXPECT_NEAR (wait, c.expectedWait, 1);
        piano.noteOff (60);
        TransportClock::runningPlayers.store (0);
    }
}

TEST_F (SamplerArp, ReleasesAndSwitchingOff)
{
    // Releasing the sounding key stops it at once, mid-step.
    piano.noteOn (60, 1.0f);
    renderKeys (piano, 100, rate);
    ASSERT_EQ (gatedNotes(), std::vector<int> { 60 });
    piano.noteOff (60);
    EXPECT_TRUE (gatedNotes().empty());

    // With the pedal down the arp note still ends at the gate.
    piano.setSustainPedal (true);
    piano.noteOn (62, 1.0f);
    renderKeys (piano, (int) gateLength + 100, rate, 120.0, 1);
    ASSERT_TRUE (gatedNotes().empty());
    piano.noteOff (62);
    piano.setSustainPedal (false);

    // Off with three keys held: three ordinary voices at their velocities.
    piano.noteOn (60, 0.5f);
    piano.noteOn (64, 0.6f);
    piano.noteOn (67, 0.7f);
    renderKeys (piano, 2000, rate);
    piano.setArpeggiator (false, 0, 2, 1, true, true, 0.7f);
    int plain = 0;
    edit (piano, [&] (SamplePiano& p)
    {
        for (auto& v : p.voices)
            if (v.active && v.gate && ! v.arpNote)
            {
                ++plain;
                EXPECT_NEAR (v.velocity, v.note == 60 ? 0.5f : (v.note == 64 ? 0.6f : 0.7f), 1e-6f);
            }
    });
    EXPECT_EQ (plain, 3);

    // Switching back on takes the sounding notes in and fades their voices.
    piano.setArpeggiator (true, 0, 2, 1, true, true, 0.7f);
    int held = 0;
    edit (piano, [&] (SamplePiano& p)
    {
        for (int n : { 60, 64, 67 })
            held += p.arpHeld[(size_t) n] ? 1 : 0;
        for (auto& v : p.voices)
            if (v.active)
                EXPECT_TRUE (v.arpNote && ! v.gate);
    });
    EXPECT_EQ (held, 3);
}

TEST_F (SamplerArp, EachNewChordStartsUpFromItsLowestNote)
{
    // Up over C E G; the chord is let go after each number of steps, so the
    // pattern stops on every one of its notes in turn.
    for (int steps = 1; steps <= 3; ++steps)
    {
        SCOPED_TRACE (steps);
        for (int n : { 60, 64, 67 })
            piano.noteOn (n, 1.0f);
        renderKeys (piano, 1, rate, 120.0, 1);
        ASSERT_EQ (gatedNotes(), std::vector<int> { 60 });
        renderKeys (piano, (int) std::ceil ((steps - 1) * stepLength) + 10, rate, 120.0, 1);
        for (int n : { 60, 64, 67 })
            piano.noteOff (n);
        renderKeys (piano, (int) stepLength * 2, rate, 120.0, 1);
    }
}

// Chords on the keys ("Up", transport stopped, steps of 5512.5 samples from
// the first press): a chord changed without a gap starts again from its
// lowest note at the next step; keys of one chord pressed a little apart
// still start it on its lowest; a sounding key let go stays silent to the
// step's end.
TEST_F (SamplerArp, KeyChordsStartOnTheirLowestNote)
{
    struct Event
    {
        int at;
        std::vector<int> off, on;
    };
    struct Check
    {
        int at;
        int note;   // -1: nothing sounds
    };
    struct Case
    {
        const char* name;
        std::vector<Event> events;
        std::vector<Check> checks;
    };
    const Case cases[] = {
        { "C E G, then D F A in the gap of the second step",
          { { 0, {}, { 60, 64, 67 } }, { 10013, { 60, 64, 67 }, { 62, 65, 69 } } },
          { { 300, 60 }, { 5813, 64 }, { 11325, 62 }, { 16838, 65 }, { 22350, 69 } } },
        { "E, then C and G a few milliseconds later",
          { { 0, {}, { 64 } }, { 200, {}, { 60 } }, { 400, {}, { 67 } } },
          { { 600, 60 }, { 5813, 64 }, { 11325, 67 }, { 16838, 60 } } },
        { "C E G, E let go while it sounds",
          { { 0, {}, { 60, 64, 67 } }, { 6013, { 64 }, {} } },
          { { 5813, 64 }, { 6513, -1 }, { 9000, -1 }, { 11325, 60 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Idle for more than a step: the first press starts a step at once.
        renderKeys (piano, (int) (3 * stepLength), rate, 120.0, 64);
        const int end = c.checks.back().at + 1;
        size_t nextEvent = 0, nextCheck = 0;
        for (int t = 0; t < end; ++t)
        {
            while (nextEvent < c.events.size() && c.events[nextEvent].at == t)
            {
                for (int n : c.events[nextEvent].off)
                    piano.noteOff (n);
                for (int n : c.events[nextEvent].on)
                    piano.noteOn (n, 1.0f);
                ++nextEvent;
            }
            renderKeys (piano, 1, rate, 120.0, 1);
            if (nextCheck < c.checks.size() && c.checks[nextCheck].at == t)
            {
                const auto& check = c.checks[nextCheck++];
                EXPECT_EQ (gatedNotes(), check.note < 0 ? std::vector<int> {} : std::vector<int> { check.note }) << "at " << t;
            }
        }
        for (int n = 0; n < 128; ++n)
            piano.noteOff (n);
    }
}

TEST_F (SamplerArp, CustomGridRestIsSilent)
{
    auto& grid = sharedArpPattern();
    const int savedCount = grid.count.load();
    const int saved0 = grid.notes[0].load(), saved1 = grid.notes[1].load();
    grid.count.store (2);
    grid.notes[0].store (0);
    grid.notes[1].store (-1);

    piano.setArpeggiator (true, 7, 2, 1, true, true, 1.0f);
    piano.noteOn (60, 1.0f);
    std::vector<int> soundingPerStep;
    for (int step = 0; step < 4; ++step)
    {
        int sounding = 0;
        for (int i = 0; i < 5000; ++i)
        {
            renderKeys (piano, 1, rate, 120.0, 1);
            sounding += gatedNotes().empty() ? 0 : 1;
        }
        soundingPerStep.push_back (sounding);
        renderKeys (piano, (int) (stepLength - 5000) + (step % 2), rate, 120.0, 1);
    }
    int arpCounter = 0;
    edit (piano, [&] (SamplePiano& p) { arpCounter = p.arpStepCounter; });

    grid.count.store (savedCount);
    grid.notes[0].store (saved0);
    grid.notes[1].store (saved1);

    // The counter chose which grid step came first; rests alternate.
    ASSERT_EQ (soundingPerStep.size(), 4u);
    auto rest = [&] (int step) { return soundingPerStep[(size_t) step] < 10; };
    EXPECT_EQ (rest (0), rest (2));
    EXPECT_EQ (rest (1), rest (3));
    EXPECT_NE (rest (0), rest (1));
    EXPECT_GT (arpCounter, 0);
}

TEST_F (SamplerArp, RecordedArpNotesArriveAfterTheBlockAtMostSixtyFour)
{
    piano.rollRecordsArp.store (true);
    std::vector<SamplePiano::NoteEvent> events;
    bool lockFree = true;
    piano.onNote = [&] (int note, float velocity, bool isOn)
    {
        events.push_back ({ note, velocity, isOn });
        if (piano.lock.tryEnter())
            piano.lock.exit();
        else
            lockFree = false;
    };

    // The held keys themselves are not reported.
    piano.noteOn (60, 0.9f);
    piano.noteOn (64, 0.8f);
    EXPECT_TRUE (events.empty());

    // One long block at the fastest steps: 1470 samples at 300 BPM, so more
    // than 64 events; the rest of that block is dropped.
    piano.setArpeggiator (true, 0, 5, 1, true, true, 0.5f);
    renderKeys (piano, 60000, rate, 300.0, 60000);
    EXPECT_EQ (events.size(), 64u);
    EXPECT_TRUE (lockFree);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ (events[i].on, i % 2 == 0) << i;
    EXPECT_EQ (events[0].note, 60);
    EXPECT_NEAR (events[0].velocity, 0.9f, 1e-6f);
    EXPECT_EQ (events[2].note, 64);

    // Next block: the queue starts empty again.
    events.clear();
    renderKeys (piano, 1470 * 2, rate, 300.0, 1470 * 2);
    EXPECT_GE (events.size(), 3u);
    EXPECT_LE (events.size(), 5u);

    // Without recording, the keys are reported and the arp notes are not.
    piano.rollRecordsArp.store (false);
    events.clear();
    piano.noteOn (67, 0.7f);
    renderKeys (piano, 1470 * 4, rate, 300.0, 64);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].note, 67);
}

TEST_F (SamplerArp, OutOfRangeSettingsAreHeld)
{
    piano.setArpeggiator (true, 99, -3, 17, true, false, std::numeric_limits<float>::quiet_NaN());
    edit (piano, [] (SamplePiano& p)
    {
        EXPECT_EQ (p.arpPattern, 7);
        EXPECT_EQ (p.arpRate, 0);
        EXPECT_EQ (p.arpOctaves, 4);
        EXPECT_FLOAT_EQ (p.arpGate, 0.7f);
        EXPECT_TRUE (p.arpOn);
    });
    piano.setArpeggiator (true, 0, 2, 1, false, false, 0.01f);
    edit (piano, [] (SamplePiano& p)
    {
        EXPECT_FALSE (p.arpOn) << "no source: off";
        EXPECT_FLOAT_EQ (p.arpGate, 0.05f);
    });

    // A NaN tempo steps as 120 BPM.
    piano.setArpeggiator (true, 0, 2, 1, true, true, 0.7f);
    piano.noteOn (60, 1.0f);
    renderKeys (piano, 1, rate, std::numeric_limits<double>::quiet_NaN(), 1);
    piano.noteOn (64, 1.0f);
    renderKeys (piano, (int) std::ceil (stepLength) - 1, rate, std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_EQ (gatedNotes(), std::vector<int> {}) << "gap before the second step";
    renderKeys (piano, 1, rate, std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_EQ (gatedNotes(), std::vector<int> { 64 });
}
