/*
 * Gives the analysis tests their material and their outside witnesses. Signals are either computed
 * here as buffers or made by sox from command lines that the chord helpers assemble. Outside
 * commands go through run, which gathers their output and turns the exit code into a flag; shell
 * and python are thin layers over it. Failures come back as values, such as false, an empty
 * string, an empty file or a rate of 0, so callers have to check them.
 */
#pragma once

// Helpers for the sound-analysis tests: a scratch folder, outside programs
// (sox, aubio, fluidsynth, python3) run as witnesses, WAV reading and a few
// generated signals.

#include <juce_audio_formats/juce_audio_formats.h>
#include <unistd.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>
#include <vector>

namespace AnalysisTest
{
    // A fresh folder under the temporary-files folder, removed on destruction.
    struct ScratchDir
    {
        // Hand a ScratchDir on by reference, as soxCadence takes it: a copy's destructor would
        // delete the folder while the first one still uses it.
        juce::File dir;

        ScratchDir()
        {
            // The process id and a random number keep test programs running side by side out of
            // each other's folders.
            dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("orvex-analysis-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random().nextInt64()));
            dir.createDirectory();
        }
        ~ScratchDir() { dir.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    };

    // Asks the shell, so the search follows the same PATH that shell commands use. The output is
    // read to its end first, so that the exit code is asked for once the command is done.
    inline bool haveProgram (const juce::String& name)
    {
        juce::ChildProcess p;
        if (! p.start (juce::StringArray { "sh", "-c", "command -v " + name }))
            return false;
        p.readAllProcessOutput();
        return p.getExitCode() == 0;
    }

    // Runs a program; returns its standard output (and error), sets ok from the exit code.
    inline juce::String run (const juce::StringArray& args, bool* ok = nullptr, int timeoutMs = 120000)
    {
        juce::ChildProcess p;
        if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            if (ok != nullptr)
                *ok = false;
            return {};
        }
        // The output is drained before the wait, since a child that fills its pipe would block and
        // never finish.
        auto out = p.readAllProcessOutput();
        p.waitForProcessToFinish (timeoutMs);
        if (ok != nullptr)
            *ok = p.getExitCode() == 0;
        return out;
    }

    // Runs a shell command line (for sox effect chains).
    inline bool shell (const juce::String& command)
    {
        bool ok = false;
        auto out = run ({ "sh", "-c", command }, &ok);
        if (! ok)
            DBG (out);
        return ok;
    }

    // Runs a python3 script with the system interpreter (numpy, scipy, mido).
    inline juce::String python (const juce::String& script, bool* ok = nullptr)
    {
        // The script travels as one argument with no shell in between, so quotes and line breaks
        // in it need no escaping.
        return run ({ "/usr/bin/python3", "-c", script }, ok);
    }

    struct Audio
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
    };

    // Without a reader the result has no samples and a rate of 0, which callers can test for. The
    // channel count and length come from the file.
    inline Audio readWav (const juce::File& f)
    {
        Audio a;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
        if (reader == nullptr)
            return a;
        a.rate = reader->sampleRate;
        a.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&a.buffer, 0, (int) reader->lengthInSamples, 0, true, true);
        return a;
    }

    inline bool writeWav (const juce::File& f, const juce::AudioBuffer<float>& buffer, double rate, int bits = 24)
    {
        // A JUCE output stream on an existing file writes on from its end, so the old file has to
        // go first.
        f.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = f.createOutputStream();
        if (stream == nullptr)
            return false;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.release(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    inline juce::AudioBuffer<float> sine (double hz, double rate, int samples, float level = 0.5f, int channels = 1)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int i = 0; i < samples; ++i)
        {
            const float v = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
            for (int ch = 0; ch < channels; ++ch)
                b.setSample (ch, i, v);
        }
        return b;
    }

    // Decaying noise bursts on every beat (accented downbeats), deterministic.
    inline juce::AudioBuffer<float> clickTrack (double rate, double bpm, int beats, int channels = 1)
    {
        // The beat length stays fractional and each beat is rounded on its own, so errors don't
        // add up. At 44100 Hz, 120 BPM gives 22050 samples a beat, and 130 BPM about 20353.85.
        const double beatSamples = 60.0 * rate / bpm;
        const int total = (int) std::llround (beats * beatSamples);
        juce::AudioBuffer<float> b (channels, total);
        b.clear();
        juce::Random rng (1234);
        const int burst = (int) (0.03 * rate);
        for (int k = 0; k < beats; ++k)
        {
            const int at = (int) std::llround (k * beatSamples);
            const float gain = (k % 4 == 0) ? 0.9f : 0.5f;
            for (int i = 0; i < burst && at + i < total; ++i)
            {
                // The burst fades from full gain to about 0.25 percent of it (e to the power -6)
                // over 30 ms, so it ends without a second audible edge.
                const float env = std::exp (-6.0f * (float) i / (float) burst);
                const float v = gain * env * (rng.nextFloat() * 2.0f - 1.0f);
                for (int ch = 0; ch < channels; ++ch)
                    b.setSample (ch, at + i, v);
            }
        }
        return b;
    }

    // Takes a copy, so the caller's order survives the sort. The values 4, 1, 3, 2 give 2.5, the
    // mean of the middle two, and an empty list gives 0.
    inline double median (std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    // Equal temperament around note 69: with a4 at 440, note 57 gives 220 Hz and note 60 about
    // 261.63 Hz.
    inline double hzOf (int midi, double a4 = 440.0) { return a4 * std::pow (2.0, (midi - 69) / 12.0); }

    // One sox chain segment: a second of sawtooth tones (and a bass an octave down).
    inline juce::String chordSegment (std::initializer_list<int> notes, double a4, double seconds = 1.0)
    {
        juce::String s = "synth " + juce::String (seconds);
        for (int n : notes)
            s << " sawtooth " << juce::String (hzOf (n, a4), 3);
        // Each note is synthesised on its own channel; "remix -" folds the channels into one, and
        // the gain step brings the peak to -6 dB however many notes there are.
        s << " channels " << (int) notes.size() << " remix - gain -n -6";
        return s;
    }

    // I-IV-V-I (major) or i-iv-V-i (minor) on a tonic (0 = C), in octave 4 over a bass.
    inline juce::File soxCadence (const ScratchDir& dir, int tonic, bool minor, double a4 = 440.0)
    {
        const int t = 60 + tonic;
        const int third = minor ? 3 : 4;
        // For C minor this gives notes 48 60 63 67, then 53 65 68 72, then 55 62 67 71, and the
        // first chord again. The mode changes only the first, second and last chords; the third
        // keeps its major third (71) in both.
        const juce::String chords[] = {
            chordSegment ({ t - 12, t, t + third, t + 7 }, a4),
            chordSegment ({ t - 7, t + 5, t + 5 + third, t + 12 }, a4),
            chordSegment ({ t - 5, t + 2, t + 7 - 12 + 12, t + 11 }, a4), // V: 5th, 7th (leading tone), 2nd
            chordSegment ({ t - 12, t, t + third, t + 7 }, a4),
        };
        // Tonic, mode and tuning are all in the name, so several cadences can share one scratch
        // folder.
        auto f = dir.file ("cadence" + juce::String (tonic) + (minor ? "m" : "") + juce::String (a4) + ".wav");
        const juce::String cmd = "sox -r 44100 -n -b 16 -c 1 '" + f.getFullPathName() + "' " + chords[0] + " : "
                                 + chords[1] + " : " + chords[2] + " : " + chords[3];
        return shell (cmd) ? f : juce::File();
    }

}
