/*
 * Turns audio into spectra for display, and frequencies into text. liveSpectrum() transforms the
 * newest samples once and returns absolute decibels, whereas clipSpectrum() sums the power of up
 * to 48 frames and returns levels relative to the loudest point, plus an interpolated peak
 * frequency. Both spread linear FFT bins over logarithmically spaced points from 20 Hz up.
 * spectrumToEqPoints() moves a clip's result onto a fixed 200-point axis, and SpectrumSmoother
 * keeps state between updates to animate levels and held peaks.
 */
#include "clips/analysis/SpectrumMath.h"
#include "clips/ClipReadings.h"
#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>

namespace MainHelpers
{
    // Precision follows magnitude: 12345 gives "12.3 kHz", 1234 gives "1.23 kHz", 440 gives "440
    // Hz" and 82.41 gives "82.4 Hz". The negated comparison also catches NaN.
    juce::String formatHz (double hz)
    {
        if (! (hz > 0.0) || ! std::isfinite (hz))
            return "-";
        if (hz >= 10000.0)
            return juce::String (hz / 1000.0, 1) + " kHz";
        if (hz >= 1000.0)
            return juce::String (hz / 1000.0, 2) + " kHz";
        if (hz >= 100.0)
            return juce::String ((long long) std::llround (hz)) + " Hz";
        return juce::String (hz, 1) + " Hz";
    }

    juce::String noteTextOfHz (double hz, int a4)
    {
        if (! (hz > 1.0) || a4 < 1)
            return {};
        // MIDI numbering with note 69 at a4. For 446 Hz and a4 = 440 this is about 69.23, so the
        // text is note 69 followed by " +23 ct".
        const double midi = 69.0 + 12.0 * std::log2 (hz / a4);
        // Rejects an infinite input and keeps the later cast to int in range.
        if (! std::isfinite (midi) || std::abs (midi) > 1.0e6)
            return {};
        const double nearest = std::round (midi);
        const int cents = (int) std::clamp (std::round ((midi - nearest) * 100.0), -50.0, 50.0);
        auto text = noteName ((int) nearest);
        if (cents > 0)
            text << " +" << cents << " ct";
        else if (cents < 0)
            text << " " << cents << " ct";
        return text;
    }

    // The result has `points` values even when the input is refused; they then stay at the -100 dB
    // floor.
    std::vector<float> liveSpectrum (const float* samples, int count, int points, double sampleRate)
    {
        std::vector<float> result ((size_t) std::max (points, 0), -100.0f);
        if (samples == nullptr || count < 512 || points <= 0 || ! (sampleRate >= 1000.0) || ! std::isfinite (sampleRate))
            return result;

        // Picks the largest power of two that fits in count, from 512 to 8192: 5000 samples give
        // 4096.
        int c = 512;
        while (c < 8192 && c * 2 <= count)
            c *= 2;

        Dsp::Fft<float> fft (c);
        float* frame = fft.input();
        const float* newest = samples + (count - c);
        double windowSum = 0.0;
        for (int k = 0; k < c; ++k)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / (c - 1));
            windowSum += w;
            frame[k] = newest[k] * (float) w;
        }
        fft.forward();

        const int bins = c / 2;
        // Dividing by the window's sum undoes its attenuation, and the 2 makes up for the mirrored
        // negative frequencies. With an unscaled transform, a full-scale sine on a bin centre
        // comes out near 1, about 0 dB.
        const double scale = 2.0 / std::max (windowSum, 1.0);
        const auto* spectrum = fft.spectrum();
        std::vector<double> magnitude ((size_t) bins);
        for (int k = 0; k < bins; ++k)
            magnitude[(size_t) k] = std::hypot ((double) spectrum[k].real(), (double) spectrum[k].imag()) * scale;

        const double top = std::min (sampleRate / 2.0, 20000.0) / 20.0;
        const double binHz = sampleRate / c;
        for (int i = 0; i < points; ++i)
        {
            // Point edges are equal ratios apart, expressed in bins. At 48000 Hz with 8192 samples
            // and 200 points, point 0 covers 20 to 20.7 Hz, or bins 3.41 to 3.53, so it
            // interpolates between bins 3 and 4.
            const double start = 20.0 * std::pow (top, (double) i / points) / binHz;
            const double end = 20.0 * std::pow (top, (double) (i + 1) / points) / binHz;
            double m = 0.0;
            if (end - start < 1.0)
            {
                // The upper limit keeps k at bins - 2 or below, so a real neighbour exists to
                // interpolate towards.
                const double at = std::clamp ((start + end) / 2.0, 0.0, bins - 1.001);
                const int k = (int) at;
                const double frac = at - k;
                m = magnitude[(size_t) k] + (magnitude[(size_t) std::min (k + 1, bins - 1)] - magnitude[(size_t) k]) * frac;
            }
            else
            {
                // A wide point takes the loudest bin it touches rather than an average, so a
                // narrow tone keeps its height among quiet neighbours.
                const int first = std::clamp ((int) std::floor (start), 0, bins - 1);
                const int last = std::clamp ((int) std::ceil (end), 0, bins - 1);
                for (int k = first; k <= last; ++k)
                    m = std::max (m, magnitude[(size_t) k]);
            }
            // The small addend keeps the logarithm finite: silence gives -180 dB, which is clamped
            // to -100.
            result[(size_t) i] = (float) std::clamp (20.0 * std::log10 (m + 1.0e-9), -100.0, 6.0);
        }
        return result;
    }

    // Mixes the range to mono, sums the frames' power, finds the peak and then builds the display
    // points. Only the last lines fill in the frequencies and set valid; earlier returns hand back
    // the result as constructed.
    ClipSpectrum clipSpectrum (const juce::AudioBuffer<float>& buffer, int startSample, int endSample, double sampleRate)
    {
        ClipSpectrum result;
        const int total = buffer.getNumSamples(), channels = buffer.getNumChannels();
        if (! (sampleRate >= 1000.0) || ! std::isfinite (sampleRate) || channels < 1 || total < 1)
            return result;
        const int start = std::clamp (startSample, 0, total);
        const int end = std::clamp (endSample, start, total);
        // The smallest frame is 2048 samples, so a shorter range cannot fill one.
        if (end - start <= 2047)
            return result;

        // At most the first 8 seconds, in at most 48 frames.
        const int d = (int) std::min<double> (std::round (8.0 * sampleRate), (double) (end - start));
        // Each choice is no longer than d, so at least one whole frame fits.
        const int e = d < 4096 ? 2048 : d < 8192 ? 4096 : d < 16384 ? 8192 : 16384;
        int hop = e / 2;
        int frames = (d - e) / hop + 1;
        if (frames > 48)
        {
            // Widens the step so that 48 frames still span the whole stretch. At 96000 Hz, d =
            // 768000 would need 92 frames at a hop of 8192; the hop becomes 15991 and the last
            // frame ends at 767961, inside d.
            hop = std::max (e / 2, (d - e) / 47);
            frames = std::min ((d - e) / hop + 1, 48);
        }

        const int bins = e / 2;
        std::vector<double> power ((size_t) bins, 0.0);
        std::vector<float> window ((size_t) e);
        for (int k = 0; k < e; ++k)
            window[(size_t) k] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * k / e)));
        Dsp::Fft<float> fft (e);
        float* frame = fft.input();
        // Fetched once for all frames, so each forward() has to leave its output at this same
        // address.
        const auto* spectrum = fft.spectrum();
        const float channelScale = 1.0f / (float) channels;
        for (int f = 0; f < frames; ++f)
        {
            const int at = start + f * hop;
            std::fill (frame, frame + e, 0.0f);
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* data = buffer.getReadPointer (ch, at);
                for (int k = 0; k < e; ++k)
                    frame[k] += data[k];
            }
            for (int k = 0; k < e; ++k)
                frame[k] *= channelScale * window[(size_t) k];
            fft.forward();
            // Bin 0 is skipped, so a constant offset in the audio adds nothing here. The sums are
            // not divided by the frame count, as the display levels use only ratios.
            for (int k = 1; k < bins; ++k)
            {
                const double re = spectrum[k].real(), im = spectrum[k].imag();
                power[(size_t) k] += re * re + im * im;
            }
        }

        const double high = std::min (0.98 * sampleRate / 2.0, 20000.0);
        if (high <= 30.0)
            return result;
        const double w = sampleRate / e;
        // Limits the peak search to whole bins between 20 Hz and high. At 48000 Hz with e = 16384
        // a bin is 2.93 Hz wide, giving lo = 7 and hi = 6826.
        const int lo = std::max ((int) std::ceil (20.0 / w), 1);
        const int hi = std::min ((int) std::floor (high / w), bins - 1);
        if (lo > hi)
            return result;
        int peak = lo;
        for (int k = lo + 1; k <= hi; ++k)
            if (power[(size_t) k] > power[(size_t) peak])
                peak = k;
        // Near silence has no meaningful peak; the negated form also rejects NaN.
        if (! (power[(size_t) peak] >= 1.0e-12))
            return result;
        // Fits a parabola through the log powers of the peak and its neighbours to place the peak
        // between bins. Log values 1, 3, 2 give a bend of -3 and an offset of +0.17, towards the
        // louder side. A peak at either limit keeps offset 0.
        double offset = 0.0;
        if (peak > lo && peak < hi)
        {
            const double l = std::log (power[(size_t) peak - 1] + 1.0e-20);
            const double c = std::log (power[(size_t) peak] + 1.0e-20);
            const double r = std::log (power[(size_t) peak + 1] + 1.0e-20);
            const double bend = l - 2.0 * c + r;
            if (std::abs (bend) > 1.0e-12)
                offset = std::clamp (0.5 * (l - r) / bend, -0.5, 0.5);
        }

        constexpr int count = ClipSpectrum::pointCount;
        std::vector<double> pointPower ((size_t) count, 0.0);
        double loudest = 0.0;
        for (int k = 0; k < count; ++k)
        {
            const double from = 20.0 * std::pow (high / 20.0, (double) k / count) / w;
            const double to = 20.0 * std::pow (high / 20.0, (double) (k + 1) / count) / w;
            // Starting at bin 1 keeps out the unfilled bin 0. Low points can be narrower than a
            // bin, and then neighbouring points share the same bins.
            const int first = std::clamp ((int) std::floor (from), 1, bins - 1);
            const int last = std::clamp ((int) std::ceil (to), 1, bins - 1);
            double p = 0.0;
            for (int b = first; b <= last; ++b)
                p = std::max (p, power[(size_t) b]);
            pointPower[(size_t) k] = p;
            loudest = std::max (loudest, p);
        }
        if (! (loudest >= 1.0e-12))
            return result;

        for (int k = 0; k < count; ++k)
        {
            // Power ratios use 10 * log10, so the loudest point reads 0 dB and half its power
            // about -3 dB. Tiny ratios, including zero, skip the logarithm and get the -72 floor.
            const double ratio = pointPower[(size_t) k] / loudest;
            result.values[(size_t) k] = ratio <= 1.0e-12 ? -72.0f
                                                         : (float) std::clamp (10.0 * std::log10 (ratio), -72.0, 0.0);
        }
        result.lowHz = 20.0;
        result.highHz = high;
        result.peakHz = w * (peak + offset);
        result.valid = true;
        return result;
    }

    std::vector<float> spectrumToEqPoints (const ClipSpectrum& spectrum)
    {
        std::vector<float> result (200, -100.0f);
        const int count = (int) spectrum.values.size();
        if (! spectrum.valid || count == 0 || ! (spectrum.lowHz > 0.0) || ! (spectrum.lowHz < spectrum.highHz))
            return result;
        const double logLow = std::log (spectrum.lowHz), logHigh = std::log (spectrum.highHz);
        for (int i = 0; i < 200; ++i)
        {
            // The centre of point i on a logarithmic axis from 20 Hz to 20 kHz.
            const double f = 20.0 * std::pow (1000.0, (i + 0.5) / 200.0);
            const double r = (std::log (f) - logLow) / (logHigh - logLow);
            // Points outside the spectrum's range stay at -100, below the -72 that clipSpectrum()
            // uses as its floor. With highHz = 490, points 93 and up remain at -100.
            if (r >= 0.0 && r < 1.0)
                result[(size_t) i] = spectrum.values[(size_t) std::clamp ((int) (r * count), 0, count - 1)];
        }
        return result;
    }

    void SpectrumSmoother::update (const std::vector<float>& values, int holdTicks, float decayDb, float peakFallDb)
    {
        // A new point count makes the old state meaningless, so everything restarts at the floor.
        if (shown.size() != values.size())
        {
            shown.assign (values.size(), -100.0f);
            peaks.assign (values.size(), -100.0f);
            hold.assign (values.size(), 0);
        }
        for (size_t i = 0; i < values.size(); ++i)
        {
            const float v = values[i];
            // A rise covers 70% of the gap per update: from -100 towards -20 it shows -44, then
            // -27.2. A fall is linear by decayDb and stops at the new value.
            if (v > shown[i])
                shown[i] += 0.7f * (v - shown[i]);
            else
                shown[i] = std::max (v, shown[i] - decayDb);
            // A level that reaches the peak lifts it and restarts the hold. With holdTicks = 2 the
            // peak stays for two lower updates and starts to fall on the third, but not below the
            // shown level.
            if (shown[i] >= peaks[i])
            {
                peaks[i] = shown[i];
                hold[i] = holdTicks;
            }
            else if (hold[i] <= 0)
                peaks[i] = std::max (shown[i], peaks[i] - peakFallDb);
            else
                --hold[i];
        }
    }

    // Also true when there are no points, as after clear(). The exact comparison works because
    // update() stops a fall at the input value itself.
    bool SpectrumSmoother::atFloor() const
    {
        const auto down = [] (float v) { return v <= -100.0f; };
        return std::all_of (shown.begin(), shown.end(), down) && std::all_of (peaks.begin(), peaks.end(), down);
    }

    void SpectrumSmoother::clear()
    {
        // Emptying the vectors makes the next non-empty update() start again from -100.
        shown.clear();
        peaks.clear();
        hold.clear();
    }
}
