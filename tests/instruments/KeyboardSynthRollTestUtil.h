/*
 * Gives the piano roll tests a KeyboardSynth on a temporary folder and records what it reports.
 * SetUp resets the shared TransportClock and calls makeSynth, which wires the callbacks and then
 * loads the saved state. Undo steps are counted and pushed into a real history, while status texts
 * from the synth and the history land in one list in order of arrival. Calling makeSynth again in
 * a test shows what reached the disk.
 */
#pragma once

#include "clips/EditHistory.h"
#include "instruments/KeyboardSynth.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "audio/TransportClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

// This and PrintTo stay in the global namespace, beside KeyboardSynth, so that std::vector's
// comparison and GoogleTest's printer find them by argument-dependent lookup.
inline bool operator== (const KeyboardSynth::RollNote& a, const KeyboardSynth::RollNote& b)
{
    return a.s == b.s && a.l == b.l && a.p == b.p && a.v == b.v;
}

inline void PrintTo (const KeyboardSynth::RollNote& n, std::ostream* os)
{
    *os << "{s " << n.s << ", l " << n.l << ", p " << n.p << ", v " << n.v << "}";
}

// Shared pieces of the piano roll tests: a keyboard synthesizer in a fresh
// "keyboard" folder, its undo steps going into a real edit history, and the
// status texts it reported.
namespace rolltest
{
    using Note = KeyboardSynth::RollNote;
    using Notes = std::vector<Note>;
    using ScopedLock = juce::SpinLock::ScopedLockType;

    struct RollFixture : ::testing::Test
    {
        TempFolder temp;
        juce::AudioFormatManager formats;
        std::unique_ptr<KeyboardSynth> synth;
        EditHistory history;
        std::vector<juce::String> statuses;
        int undoSteps = 0;

        void SetUp() override
        {
            formats.registerBasicFormats();
            TransportClock::runningPlayers.store (0);
            TransportClock::beatPosition.store (0.0);
            history.onStatus = [this] (const juce::String& s) { statuses.push_back (s); };
            makeSynth();
        }

        void TearDown() override
        {
            // The synth goes first: its callbacks write to history, statuses and undoSteps, which
            // are declared after it and would otherwise be destroyed before it.
            synth.reset();
            TransportClock::runningPlayers.store (0);
        }

        juce::File folder() const { return temp / "keyboard"; }
        juce::File rollFile() const { return folder().getChildFile ("roll.json"); }

        // A new synthesizer reading the folder as at start-up.
        void makeSynth()
        {
            // Without this reset the assignment below would build the new synth while the old one
            // is still alive.
            synth.reset();
            synth = std::make_unique<KeyboardSynth>();
            synth->setFormatManager (&formats);
            synth->setFolder (folder());
            synth->onStatus = [this] (const juce::String& s) { statuses.push_back (s); };
            synth->onUndoStep = [this] (const KeyboardSynth::Snapshot& before)
            {
                ++undoSteps;
                HistoryEntry e;
                e.kind = HistoryEntry::Kind::keyboard;
                e.keys = before;
                history.push (std::move (e));
            };
            // Loading comes last, once the formats, the folder and the callbacks are in place.
            synth->loadState();
        }

        Notes notes()
        {
            const ScopedLock sl (synth->lock);
            return synth->notes;
        }

        void setNotes (const Notes& n)
        {
            const ScopedLock sl (synth->lock);
            synth->notes = n;
        }

        juce::String lastStatus() const { return statuses.empty() ? juce::String() : statuses.back(); }

        // "roll.json" as jq reads it with the given filter (compact output).
        juce::String jq (const juce::String& filter)
        {
            return TestTools::shell ("jq -c '" + filter + "' " + TestTools::quoted (rollFile())).trim();
        }
    };
}
