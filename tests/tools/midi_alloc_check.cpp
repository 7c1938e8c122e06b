// Counts the allocations and frees made on a stand-in MIDI thread while it
// routes notes to the pads and to the synth or the Sampler (both places
// the keys box offers), releases, pitch wheels, linked
// and unlinked controllers, and messages the router ignores. The learn and
// tap posts are left out: they allocate by design. Prints the counts; exits
// 1 when any.
//
//   midi_alloc_check [rounds]

#include "app/MainComponent.h"
#include "base/DataFolders.h"
#include "midi/MidiCatch.h"
#include "midi/MidiMapOverlay.h"
#include "ThreadAllocationCounter.h"

#include <cstdio>
#include <thread>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int rounds = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 200;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvex-midi-alloc-" + juce::String (juce::Random().nextInt64() & 0xffffff), "", false);
    folder.createDirectory();
    DataFolders::setDataFolderOverride (folder);

    long counted = 0, freed = 0;
    {
        MainComponent main;
        main.midiMapOverlay->linksFromString ("263=MainComponentTempoPanel:0|4420=MainComponentTempoPanel:0");
        main.drumRack.setPadNote (3, 90);

        std::vector<juce::MidiMessage> messages;
        for (int n = 30; n < 100; ++n)
        {
            messages.push_back (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100));
            messages.push_back (juce::MidiMessage::noteOn (2, n, (juce::uint8) 0));
            messages.push_back (juce::MidiMessage::noteOff (1, n));
        }
        for (int v : { 0, 4000, 8192, 16383 })
            messages.push_back (juce::MidiMessage::pitchWheel (1, v));
        for (int cc : { 1, 7, 64, 11 })
            messages.push_back (juce::MidiMessage::controllerEvent (1, cc, 100));
        messages.push_back (juce::MidiMessage::programChange (1, 4));
        messages.push_back (juce::MidiMessage::aftertouchChange (1, 60, 40));
        messages.push_back (juce::MidiMessage::midiClock());
        const juce::uint8 sysex[] = { 0x7e, 0x01, 0x02 };
        messages.push_back (juce::MidiMessage::createSysExMessage (sysex, 3));

        std::thread midi ([&]
        {
            for (int r = 0; r < rounds; ++r)
            {
                main.midiKeysOn = (r % 2) == 0;
                main.midiDrumsOn = (r % 3) != 0;
                main.keysTarget = (r % 4) < 2 ? 0 : 1;
                rendering = true;
                for (auto& m : messages)
                    main.midiCatch->handleIncomingMidiMessage (nullptr, m);
                rendering = false;
            }
        });
        midi.join();
        counted = allocations.load();
        freed = frees.load();
    }

    DataFolders::setDataFolderOverride ({});
    folder.deleteRecursively();
    std::printf ("allocations %ld frees %ld\n", counted, freed);
    return counted == 0 && freed == 0 ? 0 : 1;
}
