/*
 * Turns part of an audio buffer into a note reading, and moves readings and key names by
 * semitones. readPitch picks one window, resamples its channel average to 44.1 kHz and asks the
 * shared tracker for a frequency, with autocorrelation as the second opinion. The result becomes a
 * MIDI value that fillFromMidi splits into note name and cents, which transposeReading reuses. The
 * tracker keeps state between calls, so readings must not run at the same time.
 */
#include "clips/ClipReadings.h"

#include <algorithm>
#include <cmath>

namespace MainHelpers
{
    namespace
    {
        // About -52 dBFS; it decides both when to look for a louder window and when to give no
        // reading.
        constexpr double silenceRms = 0.0025;
        constexpr int trackerSamples = 4096;

        // RMS of the channel average over n samples from start (all inside the buffer).
        double averageRms (const juce::AudioBuffer<float>& buffer, int start, int n)
        {
            // Averaging comes before squaring, so channels in opposite phase cancel and count as
            // silence. Needs at least one channel.
            const int channels = buffer.getNumChannels();
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
            {
                double v = 0.0;
                for (int c = 0; c < channels; ++c)
                    v += buffer.getSample (c, start + i);
                v /= channels;
                sum += v * v;
            }
            return n > 0 ? std::sqrt (sum / n) : 0.0;
        }

        // A value that isn't finite leaves the reading as it was. 69.3 gives A4 and 30 cents.
        void fillFromMidi (PitchReading& reading, double midi)
        {
            if (! std::isfinite (midi))
                return;
            const double nearest = std::round (midi);
            reading.valid = true;
            reading.midi = midi;
            reading.cents = std::clamp ((int) std::lround ((midi - nearest) * 100.0), -50, 50);
            reading.name = noteName ((int) nearest);
        }
    }

    WaveletPitchTracker& tunerTracker()
    {
        static WaveletPitchTracker tracker;
        return tracker;
    }

    juce::String noteName (int midiNote)
    {
        static const char* const names[12] = { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
        // The second modulo keeps negative notes in 0..11: -1 gives class 11 and octave -2, while
        // 60 gives C4.
        const int pitchClass = ((midiNote % 12) + 12) % 12;
        const int octave = (midiNote - pitchClass) / 12 - 1;
        return juce::String (names[pitchClass]) + juce::String (octave);
    }

    PitchReading readPitch (const juce::AudioBuffer<float>& buffer, int startSample, int endSample,
                            double sampleRate, double a4Hz)
    {
        PitchReading result;
        const int numSamples = buffer.getNumSamples();
        const int channels = buffer.getNumChannels();
        // The negated comparisons also turn away NaN.
        if (! (sampleRate >= 1000.0) || ! (a4Hz >= 1.0) || channels < 1 || ! std::isfinite (sampleRate))
            return result;

        startSample = std::clamp (startSample, 0, numSamples);
        endSample = std::clamp (endSample, startSample, numSamples);
        const int len = endSample - startSample;
        // The tracker's window in source samples: 4458.2 at 48000 Hz. The two spare samples
        // required below leave room for interpolation.
        const double e = sampleRate * trackerSamples / 44100.0;
        const int n = (int) e;
        if ((double) len < e + 2.0)
            return result;

        auto& tracker = tunerTracker();
        if (tracker.sampleCount == 0)
            tracker.init (trackerSamples);

        // The middle window, or the loudest one when the middle is silent.
        double g = startSample + (len - e) / 2.0;
        if (averageRms (buffer, (int) g, n) < silenceRms && endSample >= startSample + n + 2)
        {
            // The step is at least half a window, and grows with long regions to hold the scan to
            // about 200 windows.
            const int step = std::max ((len - n) / 200, n / 2);
            double loudest = -1.0;
            // A start at or below this limit leaves room for one more step plus a full window and
            // its two spare samples.
            const int limit = endSample - (step + n + 2);
            for (int s = startSample;; s += step)
            {
                if (s + n > numSamples)
                    break;
                const double rms = averageRms (buffer, s, n);
                if (rms > loudest)
                {
                    loudest = rms;
                    g = s;
                }
                if (s > limit)
                    break;
            }
        }

        // 4096 values at 44.1 kHz from g, linearly interpolated.
        double values[trackerSamples];
        const double ratio = sampleRate / 44100.0;
        double sum = 0.0;
        for (int i = 0; i < trackerSamples; ++i)
        {
            const double pos = g + i * ratio;
            const int i0 = (int) std::floor (pos);
            if (i0 < 0 || i0 + 1 >= numSamples)
                return result;
            const double frac = pos - i0;
            double a = 0.0, b = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                a += buffer.getSample (c, i0);
                b += buffer.getSample (c, i0 + 1);
            }
            const double v = (a + (b - a) * frac) / channels;
            // One NaN or infinite sample would otherwise spoil the whole sum.
            values[i] = std::isfinite (v) ? v : 0.0;
            sum += values[i] * values[i];
        }
        if (std::sqrt (sum / trackerSamples) < silenceRms)
        {
            // Forgets the last pitch so that it can't influence the reading after a silence.
            tracker.previousPitch = -1.0;
            tracker.confidence = -1;
            return result;
        }

        double f = tracker.track (values);
        if (! (f >= 80.0 && f <= 2000.0))
        {
            // Up to a quarter second around the same centre, shifted to stay inside the region; w
            // never exceeds len, so both bounds hold.
            const int w = std::min ((int) (0.25 * sampleRate), len);
            int start = (int) (g + e / 2.0) - w / 2;
            start = std::max (start, startSample);
            start = std::min (start, endSample - w);
            const double alt = pitchByAutocorrelation (channels, buffer.getArrayOfReadPointers(), start, w, sampleRate);
            // Otherwise the tracker's value stays, and one from 25 to 80 Hz can still pass the
            // last check.
            if (alt >= 25.0 && alt <= 500.0)
                f = alt;
        }
        if (f >= 25.0 && f <= 2000.0)
            fillFromMidi (result, 69.0 + 12.0 * std::log2 (f / a4Hz));
        return result;
    }

    PitchReading transposeReading (const PitchReading& reading, int semitones)
    {
        if (semitones == 0 || ! reading.valid)
            return reading;
        PitchReading moved;
        fillFromMidi (moved, reading.midi + semitones);
        return moved;
    }

    juce::String transposeKeyName (const juce::String& key, int semitones)
    {
        if (semitones == 0)
            return key;
        const int index = keyNames().indexOf (key);
        if (index < 0)
            return key;
        // Key names lie in blocks of twelve, and only the place within the block wraps: index 14
        // moved by -3 becomes 23.
        const int mode = index / 12;
        const int tonic = (((index % 12) + semitones) % 12 + 12) % 12;
        return keyNames()[mode * 12 + tonic];
    }

    int cropEndSample (const Clip& clip)
    {
        const int length = clip.numSamples();
        if (clip.audio == nullptr || length <= 0)
            return 0;
        // Keeps the exclusive end at least one sample past the start: with length 1000, start 400
        // and end 300 it returns 401. A negative cropEnd means the clip's end.
        const int lower = clip.cropStart < 0 ? 1 : std::min (clip.cropStart, length - 1) + 1;
        const int end = clip.cropEnd < 0 ? length : clip.cropEnd;
        return std::clamp (end, lower, length);
    }
}
