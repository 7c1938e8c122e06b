/*
 * Slicing keeps one list, slicePoints, holding the start frame of each slice; controls and
 * callbacks follow from it. makeSlices copies the sample and rate under the lock, then works on
 * the copies with the lock released and fills the list by the chosen mode. setSlicing rebuilds or
 * clears the list, refreshes the controls and then notifies, while setSlices installs ready-made
 * points and notifies nobody. slicesToDrums passes the list on with the sample and an end frame,
 * since the points alone don't say where the last slice stops.
 */
#include "instruments/SamplePiano.h"

#include <algorithm>
#include <cmath>

// Cutting the Sampler's sample into slices between its start and end points:
// at detected hits, on a beat grid at the tempo, or into equal parts. Message
// thread only.

void SamplePiano::makeSlices()
{
    // Cleared ahead of the early returns, so points of an earlier sample or mode don't outlive it.
    slicePoints.clear();
    if (! slicing)
        return;

    SharedSample audio;
    double rate = 0.0;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        audio = sample;
        rate = sampleRate;
    }
    // The negated comparison also turns away a NaN rate, which would pass a plain "rate < 1000".
    if (audio == nullptr || audio->getNumSamples() < 2 || ! (rate >= 1000.0) || ! std::isfinite (rate))
        return;

    const int frames = audio->getNumSamples();
    const int first = std::clamp ((int) std::lround ((double) settings.start * frames), 0, frames - 1);
    // At least one frame past first, so the range is not empty: start and end both 0.5 of 1000
    // frames give 500 and 501.
    const int last = std::max (std::clamp ((int) std::lround ((double) settings.end * frames), 0, frames), first + 1);
    double tempo = getTempo ? getTempo() : 120.0;
    if (! std::isfinite (tempo))
        tempo = 120.0;

    switch (sliceModeBox.getSelectedId())
    {
        case 2: slicePoints = beatSlices (first, last, rate, tempo, 1.0); break;
        case 3: slicePoints = beatSlices (first, last, rate, tempo, 0.5); break;
        case 4: slicePoints = beatSlices (first, last, rate, tempo, 0.25); break;
        case 5:
        case 6:
        {
            const int n = sliceModeBox.getSelectedId() == 5 ? 8 : 16;
            // Each point is taken from the whole range, so rounding doesn't add up: 100 frames in
            // 8 parts start at 0, 12, 25, 37. The 64-bit product keeps k times a long range from
            // overflowing.
            for (int k = 0; k < n; ++k)
                slicePoints.push_back (first + (int) ((juce::int64) k * (last - first) / n));
            break;
        }
        default:
            slicePoints = transientSlices (*audio, first, last, rate, (float) sensitivitySlider.getValue());
            break;
    }
}

std::vector<int> SamplePiano::beatSlices (int first, int last, double rate, double tempo, double beats)
{
    std::vector<int> points { first };
    if (! std::isfinite (tempo))
        tempo = 120.0;
    // Frames between points: one beat at 120 and 48000 Hz is 24000.
    const double d = beats * rate * 60.0 / std::clamp (tempo, 20.0, 400.0);
    if (! (d >= 16.0))
        return points;
    // Stops a quarter step before the end so that no sliver is left: with d 24000 and last 100000,
    // 96000 is past 94000 and dropped, and the slice from 72000 runs on.
    for (int k = 1; first + k * d < last - d / 4; ++k)
        points.push_back ((int) std::lround (first + k * d));
    return points;
}

// Compares each hop's level with the mean energy of the eight hops before it and cuts where it
// jumps. The first point is there even when nothing is detected.
std::vector<int> SamplePiano::transientSlices (const SampleBuffer& smp, int first, int last, double rate, float sensitivity)
{
    std::vector<int> points { first };
    const int channels = smp.getNumChannels();
    const int end = std::min (smp.getNumSamples(), last);
    if (! (rate >= 1000.0) || ! std::isfinite (rate) || channels < 1 || end - first < 64)
        return points;

    const int hop = std::max ((int) std::lround (rate * 0.005), 64);
    const int hops = (end - first) / hop;
    if (hops < 10)
        return points;

    // Energy per hop of the channel mean, with its slope weighted in so that
    // a sudden hit stands out from a steady tone.
    std::vector<double> energy ((size_t) hops), level ((size_t) hops);
    // Carried from hop to hop, so a jump exactly on a hop boundary still counts as slope.
    double previous = 0.0;
    double loudest = -1.0e300;
    for (int i = 0; i < hops; ++i)
    {
        double sum = 0.0;
        for (int f = first + i * hop, stop = f + hop; f < stop; ++f)
        {
            double m = 0.0;
            for (int ch = 0; ch < channels; ++ch)
                m += smp.getSample (ch, f);
            m /= channels;
            const double slope = m - previous;
            sum += 4.0 * slope * slope + m * m;
            previous = m;
        }
        energy[(size_t) i] = sum / hop;
        level[(size_t) i] = 10.0 * std::log10 (energy[(size_t) i] + 1e-12);
        loudest = std::max (loudest, level[(size_t) i]);
    }

    const float sens = std::isnan (sensitivity) ? 0.0f : std::clamp (sensitivity, 0.0f, 1.0f);
    // The jump needed in dB: 12 at sensitivity 0, 8 at 0.5, 4 at 1.
    const double threshold = 12.0 - 8.0 * sens;
    const int minimumGap = std::max ((int) std::lround (rate * 0.05 / hop), 1);
    const int snapSteps = (int) std::lround (rate * 0.002);
    const int spacing = (int) std::lround (rate * 0.03);
    const float* x = smp.getReadPointer (0);
    int lastOnset = -1;

    // The first eight hops serve as history only; the point at first already covers them.
    for (int i = 8; i < hops; ++i)
    {
        if (level[(size_t) i] < loudest - 30.0)
            continue;
        double before = 0.0;
        for (int j = i - 8; j < i; ++j)
            before += energy[(size_t) j];
        before /= 8.0;
        if (level[(size_t) i] - 10.0 * std::log10 (before + 1e-12) < threshold)
            continue;
        if (lastOnset >= 0 && i - lastOnset < minimumGap)
            continue;
        lastOnset = i;

        // Snap back to the nearest zero crossing on channel 0, within 2 ms.
        const int hopStart = first + (i - 1) * hop;
        int point = hopStart;
        if (snapSteps >= 1)
        {
            int f = hopStart;
            for (int step = 0; step < snapSteps && f >= first + 1; ++step, --f)
            {
                // Without a crossing, the earliest frame tried stands. The loop's lower bound
                // keeps x[f - 1] within the range.
                point = f;
                const float a = x[f - 1], b = x[f];
                if ((a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f))
                    break;
            }
        }

        // Measured from the last accepted point, which also keeps the list ascending.
        if (point >= points.back() + spacing)
            points.push_back (point);
    }
    return points;
}

void SamplePiano::setSlices (std::vector<int> points)
{
    slicePoints = std::move (points);
    refreshSliceControls();
}

void SamplePiano::setSlicing (bool shouldSlice)
{
    slicing = shouldSlice;
    if (slicing)
        makeSlices();
    else
        slicePoints.clear();
    // After the points are settled, because the count label and the drums button read them; the
    // callback comes last and finds both up to date.
    refreshSliceControls();
    if (onSlicesChanged)
        onSlicesChanged();
}

void SamplePiano::refreshSliceControls()
{
    sliceButton.setToggleState (slicing, juce::dontSendNotification);
    sliceModeBox.setVisible (slicing);
    sliceCountLabel.setVisible (slicing);
    toDrumsButton.setVisible (slicing);
    sensitivitySlider.setVisible (slicing && sliceModeBox.getSelectedId() == 1);
    const auto count = slicePoints.size();
    sliceCountLabel.setText (juce::String ((int) count) + (count == 1 ? " slice" : " slices"), juce::dontSendNotification);
    toDrumsButton.setEnabled (! slicePoints.empty());
}

void SamplePiano::slicesToDrums()
{
    if (slicePoints.empty())
        return;
    SharedSample audio;
    double rate = 0.0;
    juce::String name;
    float end = 1.0f;
    {
        // One lock for all four values, so name, rate and end belong to the same sample.
        const juce::SpinLock::ScopedLockType sl (lock);
        audio = sample;
        rate = sampleRate;
        name = sampleName;
        end = settings.end;
    }
    if (audio == nullptr || audio->getNumSamples() < 2 || ! (rate >= 1000.0))
        return;
    const int frames = audio->getNumSamples();
    const int endFrame = std::clamp ((int) std::lround ((double) frames * end), 0, frames);
    if (onSlicesToDrums)
        onSlicesToDrums (audio, rate, name, slicePoints, endFrame);
}
