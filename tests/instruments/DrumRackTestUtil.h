/*
 * Gives the drum rack tests a rack in a temporary folder of its own, plus helpers to make sounds,
 * render audio, count file writes and run programs. The fixture builds the rack and connects its
 * callbacks: status texts go to one list, and each undo step is counted and pushed to the history,
 * so a test can edit, check and undo. Audio runs without a device, since render() calls the rack
 * block by block and moves the shared transport clock itself.
 */
#pragma once

#include "support/TestLimit.h"
#include "instruments/DrumRack.h"
#include <unistd.h>
#include "clips/EditHistory.h"
#include "base/BackgroundWork.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"
#include "audio/TransportClock.h"
#include "audio/ClipAudioWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace drumtest
{
    // Watches a folder with inotifywait and counts renames onto one name.
    struct RenameWatch
    {
        juce::ChildProcess process;
        // The two logs lie beside the watched folder, not in it, so writing them causes no events
        // of its own.
        juce::File log, err, watched;

        // Returns once inotifywait has reported on its error output that the watch is established,
        // or when the test's time runs out. Writes made before that point would be missed.
        explicit RenameWatch (const juce::File& folder)
        {
            log = folder.getSiblingFile ("watch.log");
            err = folder.getSiblingFile ("watch.err");
            // With exec the shell becomes inotifywait, so kill() in count() ends the watcher
            // itself and not just a shell around it. The format puts the event before the file
            // name, which count() relies on.
            const auto cmd = "exec inotifywait -m -e moved_to -e close_write --format '%e %f' '"
                             + folder.getFullPathName() + "' > '" + log.getFullPathName() + "' 2> '"
                             + err.getFullPathName() + "'";
            process.start (juce::StringArray { "sh", "-c", cmd }, 0);
            while (! err.loadFileAsString().contains ("established") && testlimit::remainingMs() > 0)
                juce::Thread::sleep (10);
            watched = folder;
        }

        // Ends the watch, so call it once, after the writes to be counted; later renames go
        // unseen.
        int count (const juce::String& name)
        {
            // inotify reports in order: once a probe written after the
            // writes is reported, so is every write before it.
            const auto probe = watched.getChildFile (".watch-end");
            // The probe is written again on each round until it shows up in the log. The loop also
            // ends if the watcher has stopped or the time is up.
            while (process.isRunning() && ! log.loadFileAsString().contains (" .watch-end") && testlimit::remainingMs() > 0)
            {
                probe.replaceWithText ("x");
                juce::Thread::sleep (20);
            }
            probe.deleteFile();
            process.kill();
            int n = 0;
            juce::StringArray lines;
            lines.addLines (log.loadFileAsString());
            // Only renames count: "MOVED_TO rack.json" matches and "CLOSE_WRITE rack.json" does
            // not. The space before the name keeps out names that merely end the same way, such as
            // "old-rack.json".
            for (auto& l : lines)
                if (l.startsWith ("MOVED_TO") && l.endsWith (" " + name))
                    ++n;
            return n;
        }
    };

    // A rack in a fresh temporary data folder with its history wired up.
    struct RackFixture : ::testing::Test
    {
        juce::File dataFolder;
        // The rack is given this object's address, so it is declared before the rack and outlives
        // it.
        juce::AudioFormatManager formats;
        std::unique_ptr<DrumRack> rack;
        EditHistory history;
        std::vector<juce::String> statuses;
        // Counts the rack's undo callbacks since a test last set it to 0.
        int undoSteps = 0;

        void SetUp() override
        {
            // The process id and a random number keep test runs going on at the same time out of
            // each other's folders.
            dataFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("orvex-drums-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random().nextInt64()));
            dataFolder.createDirectory();
            DataFolders::setDataFolderOverride (dataFolder);
            formats.registerBasicFormats();
            // The clock is shared by the whole process, so values left by an earlier test are
            // cleared.
            TransportClock::runningPlayers.store (0);
            TransportClock::beatPosition.store (0.0);
            makeRack();
        }

        void TearDown() override
        {
            // The rack goes first because closing it can still write a pending save, which needs
            // the folder to be there.
            rack.reset();
            TransportClock::runningPlayers.store (0);
            DataFolders::setDataFolderOverride ({});
            dataFolder.deleteRecursively();
        }

        void makeRack()
        {
            // The old rack must be gone, with its last save written, before the new one opens the
            // same folder; a plain assignment would build the new one first. Status list, counter
            // and history are kept. A test that wants the saved state back calls loadRack()
            // itself.
            rack.reset();
            rack = std::make_unique<DrumRack>();
            rack->setFormatManager (&formats);
            rack->setFolder (rackFolder());
            rack->onStatus = [this] (const juce::String& s) { statuses.push_back (s); };
            // The rack hands over its state from before the edit, which is what undo has to
            // restore.
            rack->onUndoStep = [this] (const DrumRack::Snapshot& before)
            {
                ++undoSteps;
                HistoryEntry e;
                e.kind = HistoryEntry::Kind::drum;
                e.drum = before;
                history.push (e);
            };
            // Undo and redo messages join the rack's own in one list, so lastStatus() covers both.
            history.onStatus = [this] (const juce::String& s) { statuses.push_back (s); };
        }

        juce::File rackFolder() const { return dataFolder.getChildFile ("drum-rack"); }
        juce::File rackJson() const { return rackFolder().getChildFile ("rack.json"); }
        juce::File padFile (int pad) const { return rackFolder().getChildFile (DrumRack::padFileName (pad)); }

        // back() on an empty vector is undefined, hence the check.
        juce::String lastStatus() const { return statuses.empty() ? juce::String() : statuses.back(); }
    };

    // A constant buffer whose first frame is silent, so a voice starts
    // without a start fade and sounds from its second output sample on.
    inline juce::AudioBuffer<float> stepSound (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, value);
            // Overwrites the first frame after the fill: with 1000 samples of 0.5, sample 0 is
            // silent and 1 to 999 hold 0.5. There must be at least one sample.
            b.setSample (c, 0, 0.0f);
        }
        return b;
    }

    // Renders numSamples of the rack in blocks into a stereo buffer (drums
    // and sequence buses summed), advancing the transport clock as the
    // engine does.
    inline juce::AudioBuffer<float> render (DrumRack& rack, int numSamples, int block = 480,
                                            double rate = 48000.0, double bpm = 120.0)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        out.clear();
        juce::AudioBuffer<float> seq (2, block), drums (2, block);
        for (int pos = 0; pos < numSamples; pos += block)
        {
            // The last block may be shorter: 30001 samples in blocks of 480 end with one of 241.
            const int n = std::min (block, numSamples - pos);
            // The buses are used again for each block, so they must start silent or old samples
            // could be summed twice.
            seq.clear();
            drums.clear();
            rack.renderBlock (out, pos, n, &seq, &drums, rate, bpm);
            for (int c = 0; c < 2; ++c)
            {
                out.addFrom (c, pos, seq, c, 0, n);
                out.addFrom (c, pos, drums, c, 0, n);
            }
            // Advanced after the block, so the rack renders with the clock at the block's first
            // sample.
            TransportClock::advance (n, rate, bpm);
        }
        return out;
    }

    // Runs a program and returns its exit code; output collects stdout.
    inline int run (const juce::StringArray& args, juce::String* output = nullptr, bool withErrors = true,
                    int timeoutMs = 120000)
    {
        juce::ChildProcess p;
        if (! p.start (args, juce::ChildProcess::wantStdOut | (withErrors ? juce::ChildProcess::wantStdErr : 0)))
            return -1;
        // Reads the output to its end before waiting, as a program that fills the pipe would block
        // if nobody read it. The timeout therefore starts after the output has closed.
        const auto text = p.readAllProcessOutput();
        p.waitForProcessToFinish (timeoutMs);
        if (output != nullptr)
            *output = text;
        return (int) p.getExitCode();
    }

    inline bool writeWav (const juce::File& f, const juce::AudioBuffer<float>& b, double rate, int bits = 16)
    {
        juce::String error;
        // The error text is dropped; callers learn only whether the write worked.
        return writeClipWav (f, b, bits, {}, error, rate);
    }
}
