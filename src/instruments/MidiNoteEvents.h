#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

// Note events of an exported MIDI track, put in time order. At one tick
// every note-off comes before every note-on, so a note that starts where
// the same note ends is heard again instead of being cut at once; events
// of one kind at one tick keep the order in which they were listed.
namespace MidiNoteEvents
{
    struct Event
    {
        double tick;
        juce::MidiMessage message;
    };

    inline void addInTimeOrder (juce::MidiMessageSequence& track, std::vector<Event> events)
    {
        std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b)
        {
            if (a.tick != b.tick)
                return a.tick < b.tick;
            return a.message.isNoteOff() && ! b.message.isNoteOff();
        });
        for (const auto& e : events)
            track.addEvent (e.message, e.tick);
    }
}
