/*
 * Sends MIDI messages into a complete MainComponent and checks where they end up: drum rack hit
 * bits, sampler voices, wheel and pedal values, the status line and the session file. Messages go
 * in on a second thread that is joined before the test carries on, while work handed to the
 * message loop needs a pump before its result can be read. Two tests step outside this pattern:
 * one plays through an ALSA port, the other runs a separate program that counts allocations.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "midi/MidiCatch.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <thread>

namespace
{
    // Feeds messages from a thread of its own, as the MIDI input would.
    void feed (MainComponent& main, const std::vector<juce::MidiMessage>& messages)
    {
        // The join keeps the captured references valid and means the messages have been handled
        // when feed returns. Work they posted to the message thread has not run yet; that takes a
        // pump.
        std::thread midiThread ([&]
        {
            for (auto& m : messages)
                main.midiCatch->handleIncomingMidiMessage (nullptr, m);
        });
        midiThread.join();
    }

    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (40); }

    juce::MidiMessage on (int note, int velocity = 100) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
    juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }

    std::vector<int> samplerSounding (SamplePiano& piano)
    {
        // An active voice whose gate is down does not count as held, and voices from other sources
        // are left out. Sorting makes the result independent of voice order.
        std::vector<int> notes;
        const juce::SpinLock::ScopedLockType sl (piano.lock);
        for (auto& v : piano.voices)
            if (v.active && v.gate && v.source == SamplePiano::keysSource)
                notes.push_back (v.note);
        std::sort (notes.begin(), notes.end());
        return notes;
    }

    juce::String jq (const juce::File& file, const juce::String& filter)
    {
        return TestTools::run ({ "jq", "-c", filter, file.getFullPathName() }).trim();
    }
}

TEST (MidiRouting, NotesReachPadsSamplerTapAndLearn)
{
    TempFolder data (true);
    MainComponent main;

    // One routing case. For tap, learntPad and learntNote -1 means none is set, bit n of hits
    // stands for pad n, and an empty status means the status line must stay as it was.
    struct Row
    {
        const char* name;
        bool drumsOn, keysOn;
        int tap, learn, learntPad, learntNote;
        std::vector<juce::MidiMessage> messages;
        std::uint32_t hits;
        std::vector<int> sampler;
        const char* status;
    };
    // The pad block covers 16 notes from 36, so 51 is pad 15 and 52 falls through to the sampler.
    // Once pad 2 has learnt 60, its block note 36 + 2 = 38 goes to the sampler instead. In the
    // learn row both notes arrive before the message loop runs, and the status names the later
    // one, 36, as C2.
    const std::vector<Row> rows = {
        { "base 36 plays pads 0..15", true, true, -1, 0, -1, -1, { on (36), on (51), on (52) }, 1u | (1u << 15), { 52 }, "" },
        { "a learnt key takes its pad out of the block", true, true, -1, 0, 2, 60, { on (38), on (60) }, 1u << 2, { 38 }, "" },
        { "a learnt key plays with the drum keys off", false, true, -1, 0, 5, 70, { on (70), on (36) }, 1u << 5, { 36 }, "" },
        { "the tap key wins inside the drum range", true, true, 40, 0, -1, -1, { on (40) }, 0, {}, "Tap again to set the tempo." },
        { "keys off: other notes are silent", true, false, -1, 0, -1, -1, { on (60), on (36) }, 1u, {}, "" },
        { "a learn swallows every note-on", true, true, -1, 1, -1, -1, { on (38), on (36) }, 0, {}, "Tap tempo is C2." },
        { "velocity 0 releases like a note-off", true, true, -1, 0, -1, -1, { on (60), on (64), on (60, 0), off (64) }, 0, {}, "" },
        { "other messages are ignored", true, true, -1, 0, -1, -1,
          { juce::MidiMessage::programChange (1, 5), juce::MidiMessage::aftertouchChange (1, 36, 90),
            juce::MidiMessage::midiClock(), juce::MidiMessage::createSysExMessage ("\x01\x02", 2) }, 0, {}, "" },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The same MainComponent serves all rows, so its switches, learnt pads and status are set
        // anew. Clearing the pad notes has to come before setPadNote, or the row's own learnt note
        // would be lost.
        main.midiDrumsOn = row.drumsOn;
        main.midiKeysOn = row.keysOn;
        main.midiTapNote = row.tap;
        main.midiLearn = row.learn;
        main.drumRack.padNotesFromText ({});
        if (row.learntPad >= 0)
            main.drumRack.setPadNote (row.learntPad, row.learntNote);
        main.setStatus ("-");
        pump();
        // Reading the mask also empties it, so this drops hits left from before the row.
        main.drumRack.takeHitMask();

        feed (main, row.messages);
        EXPECT_EQ (main.drumRack.takeHitMask(), row.hits);   // before the rack's timer takes it
        pump();

        EXPECT_EQ (samplerSounding (main.samplePiano), row.sampler);
        EXPECT_EQ (main.getLastStatusText(), juce::String (row.status).isEmpty() ? "-" : row.status);
        {
            // Voices still sounding would show up in the next row's list, so they are stopped
            // here, under the sampler's lock.
            const juce::SpinLock::ScopedLockType sl (main.samplePiano.lock);
            main.samplePiano.stopAllVoices();
        }
        main.tapTimes = {};
    }
}

TEST (MidiRouting, ReleasesWheelsAndPedal)
{
    TempFolder data (true);
    MainComponent main;

    // Keys held while the key switch went off are still released in both instruments.
    main.keyboardSynth.noteOn (62, 1.0f);
    main.samplePiano.noteOn (62, 1.0f);
    main.midiKeysOn = false;
    main.midiLearn = 1;   // a learn does not filter releases either
    feed (main, { off (62) });
    std::uint64_t held[2] {};
    main.keyboardSynth.getHeldNotes (held);
    EXPECT_EQ (held[0] | held[1], 0u);
    EXPECT_TRUE (samplerSounding (main.samplePiano).empty());
    main.midiLearn = 0;

    // The 14-bit wheel value maps to (raw - 8192) / 8192. The centre gives 0 and the lowest value
    // -1, but the highest, 16383, gives 8191 / 8192 and not quite 1. Dividing by a power of two is
    // exact here, so the test can compare for equality.
    struct Wheel
    {
        int raw;
        float bend;
    };
    for (auto w : { Wheel { 0, -1.0f }, Wheel { 8192, 0.0f }, Wheel { 16383, 8191.0f / 8192.0f } })
    {
        feed (main, { juce::MidiMessage::pitchWheel (1, w.raw) });
        EXPECT_EQ (main.keyboardSynth.pitchBend.load(), w.bend) << w.raw;
        EXPECT_EQ (main.samplePiano.pitchBend.load(), w.bend) << w.raw;
    }

    // Controllers without a link reach the mod wheel and the sustain pedal.
    feed (main, { juce::MidiMessage::controllerEvent (1, 1, 127), juce::MidiMessage::controllerEvent (3, 64, 64) });
    EXPECT_EQ (main.keyboardSynth.modWheel.load(), 1.0f);
    EXPECT_EQ (main.samplePiano.modWheel.load(), 1.0f);
    EXPECT_TRUE (main.samplePiano.pedalDown);
    // A value of 64 holds the pedal down and 63 already lifts it. The press came on channel 3 and
    // this release on channel 1, so the pedal does not depend on the channel.
    feed (main, { juce::MidiMessage::controllerEvent (1, 64, 63) });
    EXPECT_FALSE (main.samplePiano.pedalDown);
}

TEST (MidiRouting, PadLearnAndDeviceSettings)
{
    TempFolder data (true);
    const auto session = data / "session.json";
    {
        MainComponent main;
        main.drumRack.setPadNote (7, 40);
        // No input open: no learn is armed, and a note that comes anyway
        // teaches no pad.
        main.startPadLearn (2);
        EXPECT_EQ (main.getLastStatusText(), "Choose your MIDI device in Options > MIDI first, then pick Learn MIDI note for pad 3 again.");
        EXPECT_EQ (main.midiLearn.load(), 0);
        feed (main, { on (40) });
        pump();
        EXPECT_EQ (main.drumRack.getPadNote (2), -1);

        main.midiInputReady = [] { return true; };
        main.startPadLearn (2);
        EXPECT_EQ (main.getLastStatusText(), "Play a key or pad on your MIDI device for pad 3.");
        EXPECT_EQ (main.midiLearn.load(), 3);
        feed (main, { on (40) });
        pump();
        EXPECT_EQ (main.getLastStatusText(), "Pad 3 plays from E2.");
        EXPECT_EQ (main.midiLearn.load(), 0);
        // Teaching note 40 to pad 2 takes it away from pad 7. The new list is already in the
        // session file, without a call to saveMidiSettings.
        EXPECT_EQ (main.drumRack.getPadNote (7), -1);
        EXPECT_EQ (jq (session, ".midiPadNotes"), "\"-1,-1,40,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1\"");

        main.openMidiDevice ("nope", true);
        EXPECT_EQ (main.getLastStatusText(), "That MIDI device is not available.");
        EXPECT_FALSE (main.isMidiInputOpen());
        main.midiDrumBase = 48;
        main.midiDrumsOn = false;
        main.saveMidiSettings();
        // keys_unsorted keeps the order of the file, so this checks the order in which the
        // settings are written as well as their presence.
        EXPECT_EQ (jq (session, "[keys_unsorted[] | select(IN(\"midiDevice\",\"midiTap\",\"midiDrum\",\"midiDrums\","
                                "\"midiKeys\",\"midiPadNotes\"))]"),
                   "[\"midiDevice\",\"midiTap\",\"midiDrum\",\"midiDrums\",\"midiKeys\",\"midiPadNotes\"]");
        EXPECT_EQ (jq (session, "[.midiDevice,.midiTap,.midiDrum,.midiDrums,.midiKeys]"), "[\"nope\",-1,48,false,true]");
    }

    // Start-up reads the settings back, clamps bad numbers and keeps an
    // unknown device without a word.
    SettingsStore::setSessionInt ("midiTap", 300);
    {
        MainComponent main;
        EXPECT_EQ (main.midiDevice, "nope");
        EXPECT_FALSE (main.isMidiInputOpen());
        EXPECT_NE (main.getLastStatusText(), "That MIDI device is not available.");
        // Note numbers are clamped to 0..127 on reading: 300 becomes 127 here and -4 becomes 0
        // below, while 48 is in range and stays.
        EXPECT_EQ (main.midiTapNote.load(), 127);
        EXPECT_EQ (main.midiDrumBase.load(), 48);
        EXPECT_FALSE (main.midiDrumsOn.load());
        EXPECT_EQ (main.drumRack.getPadNote (2), 40);
    }
    SettingsStore::setSessionInt ("midiDrum", -4);
    MainComponent main;
    EXPECT_EQ (main.midiDrumBase.load(), 0);
}

// Where the machine has an ALSA sequencer, a real device plays a pad
// through a virtual port.
TEST (MidiRouting, VirtualPortPlaysAPad)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no /dev/snd/seq: the ALSA sequencer is not available here";

    TempFolder data (true);
    MainComponent main;
    auto port = juce::MidiOutput::createNewDevice ("orvex-test-port");
    if (port == nullptr)
        GTEST_SKIP() << "the ALSA sequencer refused a virtual port";

    juce::String id;
    for (auto& d : juce::MidiInput::getAvailableDevices())
        if (d.name.contains ("orvex-test-port"))
            id = d.identifier;
    ASSERT_TRUE (id.isNotEmpty());
    main.openMidiDevice (id, true);
    ASSERT_TRUE (main.isMidiInputOpen());
    main.drumRack.takeHitMask();
    port->sendMessageNow (on (37));
    std::uint32_t hits = 0;
    // The note arrives on another thread, so the mask is polled until the time limit. Sleeping
    // keeps the message loop idle, so the rack's timer cannot take the hit first.
    while (hits == 0 && testlimit::remainingMs() > 0)
    {
        juce::Thread::sleep (10);
        hits = main.drumRack.takeHitMask();
    }
    // Note 37 lies one above the base 36, hence pad 1 and bit 1.
    EXPECT_EQ (hits, 1u << 1);
}

// Notes, wheels and controllers route without allocating or freeing.
TEST (MidiRouting, MidiThreadDoesNotAllocate)
{
    // Starts at a failing value, so a run that sets no exit code does not pass.
    int code = -1;
    const auto text = TestTools::run ({ juce::String (ORVEX_BINARY_DIR) + "/tools/midi_alloc_check", "100" }, &code);
    EXPECT_EQ (code, 0) << text;
    EXPECT_TRUE (text.contains ("allocations 0 frees 0")) << text;
}
