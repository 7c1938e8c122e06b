/*
 * Picks one source for the playhead in the order pad, beat, Sampler, clip preview. The first three
 * give a fraction from 0 to 1, or -1 for no playhead, and keep the value last drawn in a field of
 * their own; the clip preview goes through followPlayhead instead. Sampler reports are carried
 * forward by their rate between arrivals, from an anchor kept in the component. frameTickWanted
 * goes through the sources in the same order as frameTick, and the two have to stay in step or a
 * playhead could freeze.
 */
#include "app/MainComponent.h"
#include "browser/PageBrowser.h"
#include "clips/PreviewTimer.h"
#include "clips/WaveStrip.h"
#include "transport/PlayheadStamp.h"

#include <cmath>

// The display-frame tick: once per screen refresh it polls the count-in,
// strikes a looping pad again and moves the wave strip's playhead for what
// the strip shows. The strip is touched only when the drawn value changes.

namespace
{
    // Milliseconds, from the clock set in frameClock if there is one.
    double frameTickNow (const MainComponent& m)
    {
        return m.frameClock ? m.frameClock() : juce::Time::getMillisecondCounterHiRes();
    }

    // The Sampler's newest voice as a smoothed fraction of its sample, -1
    // when nothing plays or its report is stale. Between two jumps the
    // position never steps back while the voice plays forward.
    float frameTickSamplerHead (MainComponent& m)
    {
        double now = frameTickNow (m);
        float p = -1.0f;
        double r = 0.0, t = 0.0;
        const bool reported = m.samplerReport ? m.samplerReport (p, r, t) : m.samplePiano.getPlayhead (p, r, t);
        // A report 250 ms old or more counts as stale. Clearing the anchor time makes the next
        // report start afresh instead of being blended with the old voice.
        if (! reported || ! std::isfinite (p) || ! std::isfinite (r) || ! std::isfinite (t) || now - t >= 250.0)
        {
            m.samplerAnchorTime = 0.0;
            m.samplerHeadOut = -1.0;
            return -1.0f;
        }
        // The frame's own time moves in more even steps than a clock read somewhere within the
        // frame. It is used only when the two lie within 50 ms of each other.
        if (m.lastFrameTime > 0.0 && std::abs (now - m.lastFrameTime) < 50.0)
            now = m.lastFrameTime;

        // True for a start or a jump, where the playhead may also move backwards.
        bool fresh = true;
        if (m.samplerAnchorTime > 0.0 && m.samplerHeadShown >= 0.0f)
        {
            // The same report as in the last frame: the anchor stays and only the time since it
            // grows.
            if (t == m.samplerReportTime)
            {
                fresh = false;
            }
            else
            {
                m.samplerReportTime = t;
                // Where the anchor would be by now at r per second. With anchor 0.40, r 0.5 and
                // 100 ms gone, that is 0.45. The limit is then 0.075, so a report of 0.46 is eased
                // in, while 0.60 is a jump and becomes the new anchor.
                const double predicted = m.samplerAnchor + (t - m.samplerAnchorTime) / 1000.0 * r;
                fresh = std::abs (p - predicted) > std::max (std::abs (r), 0.000001) * 0.15;
                m.samplerAnchor = fresh ? (double) p
                                        : predicted + (p - predicted) * MainHelpers::playheadEase (t - m.samplerAnchorTime);
                m.samplerAnchorTime = t;
            }
        }
        else
        {
            m.samplerAnchor = p;
            m.samplerAnchorTime = m.samplerReportTime = t;
        }

        // The output latency is taken off because the sound is heard that much later than it is
        // reported.
        double value = m.samplerAnchor + ((now - m.samplerAnchorTime) / 1000.0 - m.outputLatencySeconds()) * r;
        if (! fresh && m.samplerHeadOut >= 0.0 && r > 0.0 && value < m.samplerHeadOut)
            value = m.samplerHeadOut;
        if (! std::isfinite (value))
        {
            m.samplerAnchorTime = 0.0;
            m.samplerHeadOut = -1.0;
            return -1.0f;
        }
        // Kept before the limiting to 0 and 1, so the next frame compares with the true value.
        m.samplerHeadOut = value;
        return (float) juce::jlimit (0.0, 1.0, value);
    }
}

void MainComponent::frameTick (double frameSeconds)
{
    lastFrameTime = frameSeconds > 0.0 ? frameSeconds * 1000.0 : frameTickNow (*this);
    if (! alive)
        return;
    pollCountIn();
    // Gathers the reasons to tell frameRest that something is still going on.
    bool busy = pendingCountInId >= 0 || engine.recordingActive.load();

    float value = -1.0f;
    float* shown = nullptr;
    if (shownPad >= 0)
    {
        value = drumRack.padPlayFraction (shownPad);
        if (padLooping && previewedPad == shownPad && value < 0.0f)
        {
            const double now = frameTickNow (*this);
            // A pad just struck may not report its position yet. Without this gap each frame could
            // strike it again; at 60 frames per second the gap spans about four frames.
            if (now - padStruckMs > 60.0)
            {
                drumRack.hitPad (shownPad, 1.0f);
                padStruckMs = now;
            }
        }
        busy = busy || padLooping;
        shown = &padHeadShown;
    }
    else if (waveShowsBeat)
    {
        // The length is tested before it divides, so an empty beat shows no playhead.
        const auto length = engine.beatLengthShared.load();
        if (engine.beatPlayingShared.load() && length >= 1)
            value = (float) juce::jlimit (0.0, 1.0, engine.beatPositionShared.load() / (double) length);
        shown = &beatHeadShown;
    }
    else if (waveShowsSampler && waveSourceKey == "sampler")
    {
        value = frameTickSamplerHead (*this);
        shown = &samplerHeadShown;
    }
    else
    {
        const bool following = ! previewPaused && playingRow >= 0 && previewTransport.isPlaying();
        if (following)
            followPlayhead (lastFrameTime);
        else if (isTimerRunning() && getTimerInterval() > PreviewTimer::tickMs && ! recording.load() && ! arrangeRecording.load())
            startTimer (PreviewTimer::tickMs);   // the main timer carries the playhead's run-out
        if (frameRest != nullptr)
            frameRest->tick (busy || following);
        return;
    }
    // Must come before the new value is stored. A change to -1 then still counts as busy, so the
    // frame that clears the playhead is not skipped.
    busy = busy || value >= 0.0f || value != *shown;
    if (frameRest != nullptr)
        frameRest->tick (busy);
    if (value == *shown)
        return;
    *shown = value;
    if (waveStrip != nullptr)
        waveStrip->setPlayhead (false, value);
}

// Tells whether a tick would have work to do. A playhead still drawn counts even after its sound
// has ended, because one more tick is needed to clear it.
bool MainComponent::frameTickWanted()
{
    if (! alive)
        return false;
    const int looperState = engine.looper.state.load();
    if (pendingCountInId >= 0 || engine.recordingActive.load() || drumRack.isRecording()
        || looperState == LooperEngine::waiting || looperState == LooperEngine::recordingTake)
        return true;
    if (shownPad >= 0)
        return padLooping || padHeadShown >= 0.0f || drumRack.padPlayFraction (shownPad) >= 0.0f;
    if (waveShowsBeat)
        return beatHeadShown >= 0.0f || engine.beatPlayingShared.load();
    if (waveShowsSampler && waveSourceKey == "sampler")
    {
        // Only the answer matters here, the three values are thrown away.
        float p = -1.0f;
        double r = 0.0, t = 0.0;
        return samplerHeadShown >= 0.0f || (samplerReport ? samplerReport (p, r, t) : samplePiano.getPlayhead (p, r, t));
    }
    return ! previewPaused && playingRow >= 0 && previewTransport.isPlaying();
}

void MainComponent::windowSightChanged (bool seen)
{
    TimerRest::setWindowsSeen (seen);
    if (pageBrowser != nullptr)
        pageBrowser->setWindowSeen (seen);
}
