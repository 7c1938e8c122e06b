/*
 * Turns the arrangement into sound, one audio block at a time. render refreshes its held copy of
 * the region table when it can, finds where the pass ends and cuts the block into spans there. For
 * each span, renderSpan mixes a track's regions into a scratch buffer, runs the track tools on it,
 * then folds, scales and adds it to the output. Song time is an origin beat plus a whole count of
 * output samples, so rounding does not build up from block to block. A seek is a write to position
 * from outside, which render tells from its own last write through publishedPosition.
 */
#include "audio/ArrangePlayer.h"
#include "dsp/CatmullRomRead.h"
#include "effects/dsp/GlitchProcessor.h"
#include "effects/dsp/OfflineRenderers.h"

#include <algorithm>
#include <cmath>

// The audio side of the arrangement: the held table, the per-track tools and
// the moving position. Nothing here allocates or frees.

void addArrangeSlot (juce::AudioBuffer<float>& dest, int destStart, int count, std::int64_t firstCounter,
                     const ArrangeSlot& slot, double originBeat, double secondsPerBeat, double rate,
                     bool mono) noexcept
{
    const auto* audio = slot.audio.get();
    // The negated tests also turn away NaN, which a plain <= 0 test would let through.
    if (audio == nullptr || audio->getNumChannels() < 1 || count < 1 || dest.getNumChannels() < 2
        || ! (rate > 0.0) || ! (slot.sampleRate > 0.0) || ! std::isfinite (slot.startBeat))
        return;
    const int total = audio->getNumSamples();
    // Keeps 0 <= first <= end <= total, so trim points that do not fit the audio shorten the
    // region instead of reading outside it.
    const int first = std::clamp (slot.firstSample, 0, total);
    const int end = std::clamp (slot.endSample, first, total);
    const int len = end - first;
    if (len < 1)
        return;

    // The region's start in output samples after the origin.
    const double startCounter = (slot.startBeat - originBeat) * secondsPerBeat * rate;
    // Source samples per output sample: 44100 Hz audio at a 48000 Hz output steps by 0.91875.
    const double step = slot.sampleRate / rate;
    const double lastCounter = (double) firstCounter + count;   // exclusive
    // Leaves when the region starts at or after the end of this stretch, or ran out before it. The
    // 2 extra samples leave close cases to the exact checks below.
    if (! std::isfinite (startCounter) || startCounter >= lastCounter
        || (double) firstCounter - startCounter > (double) len / step + 2.0)
        return;

    // The first output sample at or after the start (a hair of slack keeps
    // an exact start from rounding one sample late).
    const auto firstSounding = (std::int64_t) std::ceil (startCounter - 1.0e-7);
    // A region already under way sounds from 0; one starting at count 100 in a stretch from 64
    // sounds from 36.
    const int jStart = (int) std::max<std::int64_t> (0, firstSounding - firstCounter);
    if (jStart >= count)
        return;

    const float* left = audio->getReadPointer (0, first);
    const float* right = audio->getNumChannels() > 1 ? audio->getReadPointer (1, first) : left;
    float* outL = dest.getWritePointer (0, destStart);
    float* outR = dest.getWritePointer (1, destStart);

    // At equal rates the start moves up to a whole output sample, so source samples are added as
    // they are, without interpolation.
    if (step == 1.0)
    {
        // Negative when the region starts inside the stretch: 64 - 100 = -36, and with jStart 36
        // the first source index is 0. The sum offset + jStart is never below 0.
        const auto offset = firstCounter - firstSounding;   // source index of j = 0
        const int jEnd = (int) std::min<std::int64_t> (count, (std::int64_t) len - offset);
        if (jEnd <= jStart)
            return;
        // Source and output from the first sounding sample on.
        const int span = jEnd - jStart;
        const auto* l = left + (offset + jStart);
        const auto* r = right + (offset + jStart);
        auto* dl = outL + jStart;
        auto* dr = outR + jStart;
        if (mono)
        {
            for (int j = 0; j < span; ++j)
            {
                const float m = (l[j] + r[j]) * 0.5f;
                dl[j] += m;
                dr[j] += m;
            }
        }
        else
        {
            juce::FloatVectorOperations::add (dl, l, span);
            juce::FloatVectorOperations::add (dr, r, span);
        }
        return;
    }

    for (int j = jStart; j < count; ++j)
    {
        // The slack above can place the first sample a hair before the start, which would give a
        // tiny negative read position.
        const double x = std::max (0.0, ((double) (firstCounter + j) - startCounter) * step);
        if (x >= (double) len)
            break;
        const CatmullRomRead point (x, len);
        const float l = point.read (left);
        const float r = right == left ? l : point.read (right);
        if (mono)
        {
            const float m = (l + r) * 0.5f;
            outL[j] += m;
            outR[j] += m;
        }
        else
        {
            outL[j] += l;
            outR[j] += r;
        }
    }
}

// Folds to mono again even though the regions were folded on the way in, because the tools run in
// between and may leave the two sides different. A gain within 0.0005 of 1 is treated as 1 and
// costs nothing.
void finishArrangeTrack (juce::AudioBuffer<float>& track, int n, bool mono, float gain) noexcept
{
    auto* l = track.getWritePointer (0);
    auto* r = track.getWritePointer (1);
    if (mono)
        for (int j = 0; j < n; ++j)
            l[j] = r[j] = (l[j] + r[j]) * 0.5f;
    if (std::abs (gain - 1.0f) > 0.0005f)
    {
        juce::FloatVectorOperations::multiply (l, gain, n);
        juce::FloatVectorOperations::multiply (r, gain, n);
    }
}

// Four bars counted in quarter-note beats: 4/4 gives 16, and 6/8 gives 6 * 4 / 8 * 4 = 12. Meter
// values below 1 count as 1.
double arrangeMinimumEndBeat (int meterBeats, int meterUnit) noexcept
{
    return (double) std::max (meterBeats, 1) * 4.0 / (double) std::max (meterUnit, 1) * 4.0;
}

// Brings the held table up to date without waiting for the lock. It copies the whole table or
// nothing, so a block does not mix old and new regions.
void ArrangePlayer::takeSnapshot() noexcept
{
    if (! lock.tryEnter())
        return;   // busy: the previous copy plays this block
    if (generation != heldGeneration)
    {
        // Every reference the copy would drop goes to the retire list; when
        // it cannot take them all, the old copy stays for this block.
        int needed = 0;
        for (int i = 0; i < maxRegions; ++i)
            if (heldRegions[(size_t) i].audio != nullptr && heldRegions[(size_t) i].audio != regions[(size_t) i].audio)
                ++needed;
        if (needed <= maxRegions - retired.count)
        {
            for (int i = 0; i < maxRegions; ++i)
            {
                auto& held = heldRegions[(size_t) i];
                const auto& current = regions[(size_t) i];
                retired.hold (held.audio, current.audio);
                held.sampleRate = current.sampleRate;
                held.startBeat = current.startBeat;
                held.seconds = current.seconds;
                held.firstSample = current.firstSample;
                held.endSample = current.endSample;
                held.track = current.track;
                held.used = current.used;
            }
            heldCount = regionCount;
            heldTools = tools;
            // Set only after a full copy, so one put off for lack of room is tried again next
            // block.
            heldGeneration = generation;
        }
    }
    lock.exit();
}

// The order matters: each tool works on the result of the one before, and the limiter comes last
// to act on the sum of them.
void runArrangeTrackTools (RackDspState& state, const ArrangeTrackTools& tools, juce::AudioBuffer<float>& buffer,
                           int n, double rate, double bpm) noexcept
{
    // The arp is reset once, in the first block after it goes off, so it starts fresh when
    // switched on again.
    if (tools.arp.on)
        state.arp.process (buffer, 0, n, tools.arp, bpm);
    else if (state.arpWasOn)
        state.arp.reset();
    state.arpWasOn = tools.arp.on;

    if (tools.eqOn && std::any_of (tools.eqPoints.begin(), tools.eqPoints.end(), [] (const EqPoint& p) { return p.on; }))
        state.eq.process (buffer, 0, n, true, tools.eqPoints, rate);

    const auto color = tools.colorDeviceSettings();
    if (ColorDevice::active (color) && state.color.ready)
        state.color.process (buffer, 0, n, color);

    if (tools.compOn || tools.deEssOn)
        state.compressor.process (buffer, 0, n, tools.compressorSettings());

    if (fxSettingsActive (tools.fx))
        state.fx.process (buffer, 0, n, tools.fx, bpm);

    if (tools.glitchOn && tools.glitchKind >= 1 && tools.glitchKind <= 4)
        state.glitch.process (buffer, 0, n, GlitchSettings::of (tools), bpm);

    if (tools.limitOn)
        state.limiter.process (buffer, 0, n, tools.limiterSettings());
}

// Renders n samples that must not cross the wrap point. It reads originBeat and counter but does
// not move them; render advances counter afterwards.
void ArrangePlayer::renderSpan (juce::AudioBuffer<float>& buffer, int start, int n, double rate, double bpm) noexcept
{
    const double u = 60.0 / bpm;
    const int chunk = trackBuffer.getNumSamples();
    if (chunk < 1 || trackBuffer.getNumChannels() < 2 || n < 1)
        return;
    const int outChannels = std::min (buffer.getNumChannels(), 2);

    for (int t = 0; t < numTracks; ++t)
    {
        const auto tt = (size_t) t;
        bool hasRegion = false;
        // A track with nothing to play, or one that is muted or turned down, is skipped along with
        // its tools, whose state stays as it was.
        for (int i = 0; i < heldCount && ! hasRegion; ++i)
            hasRegion = heldRegions[(size_t) i].used && heldRegions[(size_t) i].track == t
                        && heldRegions[(size_t) i].audio != nullptr;
        if (! hasRegion || ! arrangeTrackAudible (mute, solo, t))
            continue;
        const float gain = trackGain[tt].load();
        if (gain <= 0.0005f)
            continue;
        const bool isMono = mono[tt].load();

        // The scratch buffer sets the chunk size: a span of 1000 with a scratch of 512 runs as 512
        // and then 488.
        for (int done = 0; done < n; done += chunk)
        {
            const int m = std::min (chunk, n - done);
            trackBuffer.clear (0, m);
            // Overlapping regions of one track add up here, before the tools, so the tools hear
            // the track as one signal.
            for (int i = 0; i < heldCount; ++i)
            {
                const auto& slot = heldRegions[(size_t) i];
                if (slot.used && slot.track == t)
                    addArrangeSlot (trackBuffer, 0, m, counter + done, slot, originBeat, u, rate, isMono);
            }
            runArrangeTrackTools (trackStates[t], heldTools[tt], trackBuffer, m, rate, bpm);

            finishArrangeTrack (trackBuffer, m, isMono, gain);
            for (int c = 0; c < outChannels; ++c)
                buffer.addFrom (c, start + done, trackBuffer, c, 0, m);
        }
    }
}

void ArrangePlayer::render (juce::AudioBuffer<float>& buffer, int start, int n, double rate, double bpm,
                            double minimumEndBeat) noexcept
{
    if (! playing.load())
    {
        wasPlaying = false;
        return;
    }
    if (n < 1 || buffer.getNumChannels() < 1 || start < 0 || start + n > buffer.getNumSamples() || ! (rate > 0.0))
        return;
    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = 120.0;
    bpm = std::clamp (bpm, 20.0, 300.0);
    const double u = 60.0 / bpm;

    takeSnapshot();

    // Read once: the same value decides whether a seek came in and guards the write at the end.
    const double stored = position.load();
    if (! wasPlaying)
    {
        for (auto& state : trackStates)
            state.reset();
        originBeat = stored;
        counter = 0;
        wasPlaying = true;
    }
    else if (stored != publishedPosition || bpm != heldTempo)
    {
        // A new position from the message thread, or a new tempo: count on
        // from where the position stands now.
        originBeat = stored;
        counter = 0;
    }
    heldTempo = bpm;

    // Where the pass ends and where it goes on from.
    const bool loopOn = loop.load();
    const double from = loopFrom.load(), to = loopTo.load();
    // A range of a quarter beat or less counts as unset, and the loop then runs from 0 to the end
    // of the arrangement.
    const bool rangeSet = to > from + 0.25;
    double endBeat = minimumEndBeat;
    for (int i = 0; i < heldCount; ++i)
        if (heldRegions[(size_t) i].used && heldRegions[(size_t) i].audio != nullptr)
            endBeat = std::max (endBeat, heldRegions[(size_t) i].startBeat + heldRegions[(size_t) i].seconds / u);
    const double wrapBeat = loopOn && rangeSet ? to : endBeat;
    const double restartBeat = loopOn && rangeSet ? from : 0.0;

    // Samples left before the wrap point (0 or less: there or beyond).
    auto samplesToWrap = [&]
    {
        // Rounds up with the same slack as a region start, so both land on the same sample. Beat
        // 16 from origin 0 at 120 bpm and 48 kHz is 384000 samples.
        return std::ceil ((wrapBeat - originBeat) * u * rate - 1.0e-7) - (double) counter;
    };

    int done = 0;
    bool stopped = false;
    // Caps the spans in one block, so a very short loop cannot hold up the audio thread.
    for (int guard = 0; guard < 64 && ! stopped; ++guard)
    {
        // Tested before the block-full check, so a pass that ends exactly with the block stops or
        // wraps now, not a block later.
        if (samplesToWrap() <= 0.0)
        {
            if (! loopOn)
            {
                stopped = true;
                break;
            }
            // Only the time base jumps back; the tool states run on across the seam.
            originBeat = restartBeat;
            counter = 0;
            if (samplesToWrap() <= 0.0)
                break;   // an empty loop: nothing to play
        }
        if (done >= n)
            break;
        // Compared as doubles because the distance to the wrap point may not fit an int.
        const int span = (int) std::min<double> (samplesToWrap(), (double) (n - done));
        renderSpan (buffer, start + done, span, rate, bpm);
        counter += span;
        done += span;
    }

    if (stopped)
    {
        playing.store (false);
        position.store (0.0);
        publishedPosition = 0.0;
        wasPlaying = false;
        return;
    }
    const double now = originBeat + (double) counter / rate / u;
    double expected = stored;
    // Written only if position still holds the value read at the start, so a seek made meanwhile
    // is kept. NaN equals nothing, so the next block is sure to take the seek.
    if (position.compare_exchange_strong (expected, now))
        publishedPosition = now;
    else
        publishedPosition = std::nan ("");   // a seek came in: taken next block
}
