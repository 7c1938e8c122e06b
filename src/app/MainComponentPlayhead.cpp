/*
 * Starts, restarts and resumes the preview and works out where its playhead stands. While sound
 * plays, followPlayhead blends the engine's time stamps with the clock; tickPreview steps in when
 * display frames fail to come, keeps a paused playhead in place, and carries it to the end after
 * the audio stops. Both work in seconds of the clip, counted from the start of the played region,
 * and hand the result to movePlayhead. A playheadSeconds below zero means that no playhead is
 * shown.
 */
#include "app/MainComponent.h"
#include "clips/EditSection.h"
#include "clips/WaveStrip.h"
#include "transport/PlayheadStamp.h"

#include <cmath>

// The preview's Play commands and its playhead: the engine stamps its play
// position once per block; each display frame turns the newest stamp into a
// smooth, latency-corrected position that never stutters backwards.

namespace
{
    constexpr int playheadTimerMs = 16;

    // Seconds of the loaded region (or of the clip's own region when none is loaded).
    double playheadRegionSeconds (const Clip& clip, int loadedLength)
    {
        // Written as a negated comparison so that a NaN rate is refused along with zero and
        // negative ones.
        if (! (clip.sampleRate > 0.0))
            return 0.0;
        int n = loadedLength;
        if (n <= 0)
        {
            int start = 0, end = 0;
            EditSection::cropRegion (clip, start, end);
            n = std::max (end - start, 0);
        }
        return n / clip.sampleRate;
    }
}

// An override of zero or more takes the place of the device's own figure. For example, 480 samples
// at 48000 Hz give 0.01 s; an unusable rate or a missing device gives 0.
double MainComponent::outputLatencySeconds() const
{
    const double rate = outputDeviceRate();
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return 0.0;
    int samples = outputLatencyOverride;
    if (samples < 0)
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        if (device == nullptr)
            return 0.0;
        samples = device->getOutputLatencyInSamples();
    }
    return std::max (samples, 0) / rate;
}

// Plays the selected clip from its beginning. A clip that is already loaded is only rewound, which
// spares the work of playClip; anything else goes through playClip.
void MainComponent::restartPreview()
{
    if (previewPad (3))
        return;
    const int row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
    {
        setStatus (clips.empty() ? "No clips to preview" : "Select a clip to preview");
        return;
    }
    auto& clip = clips[(size_t) row];
    if (! clip.hasAudio() || ! (clip.sampleRate > 0.0))
    {
        setStatus ("That clip is not ready to preview yet");
        return;
    }
    if (row != playingRow || previewSource == nullptr || playLength <= 0)
    {
        playClip (row, true, 0.0);
        return;
    }
    // During play the rewind is left to the engine as a pending seek, where 0.0 is a real target
    // and -1.0 means none. A stopped transport can be moved directly.
    if (previewTransport.isPlaying())
        engine.pendingSeekSeconds.store (0.0);
    else
        previewTransport.setPosition (0.0);
    previewPaused = previewPositionedOnly = false;
    runoutStarted = false;
    playheadSeconds = runoutPosition = 0.0;
    if (! (previewSpeed > 0.0))
        previewSpeed = 1.0;
    lastTickTime = juce::Time::getMillisecondCounterHiRes();
    previewClockRunning = true;
    if (! previewTransport.isPlaying())
        previewTransport.start();
    if (! isTimerRunning())
        startTimer (playheadTimerMs);
    showPlayingStatus (clip.name, clip.loop);
    refreshTransportButtons();
    refreshClipViews();
    movePlayhead (clip, true, 0.0);
}

// tickPreview clears the status line by looking for "Playing" or a start of "Playing: ", so a
// change of wording here has to be made there too.
void MainComponent::showPlayingStatus (const juce::String& name, bool loop)
{
    // Before the start has tried the device the sound may still come.
    if (soundStarted && ! deviceChoice.deviceOpen())
        setStatus ("Nothing can sound: no sound device is open. Choose one in Options > Audio settings.");
    else
        setStatus ((name.isNotEmpty() ? "Playing: " + name : juce::String ("Playing")) + (loop ? " (loop)" : ""));
}

// Tries three things in order: release a start that is still waiting, resume a paused clip where
// it stopped, or play from the beginning. A clip that was only positioned by a seek is not resumed
// and takes the last way.
void MainComponent::playOrResume()
{
    if (previewPad (0))
        return;
    const int row = selectedClipRow();
    // The clip already waits for its sound: it goes on waiting to play, and
    // a start that Pause held is let go.
    if (row >= 0 && row == previewStartRow() && (previewStart->startNow || previewStart->paused))
    {
        previewStart->startNow = true;
        previewStart->paused = false;
        setStatus ("Starting: " + clips[(size_t) row].name);
        refreshTransportButtons();
        refreshClipViews();
        return;
    }
    if (row >= 0 && row == playingRow && previewSource != nullptr && previewPaused && ! previewPositionedOnly)
    {
        previewPaused = false;
        previewTransport.start();
        previewClockRunning = true;
        lastTickTime = juce::Time::getMillisecondCounterHiRes();
        startTimer (playheadTimerMs);
        const auto& name = clips[(size_t) row].name;
        showPlayingStatus (name, false);
        refreshTransportButtons();
        refreshClipViews();
        return;
    }
    playClip (row, true, 0.0);
}

// Here x is the time of the display frame in milliseconds. A value that is not positive, like the
// -1 from tickPreview, or one 50 ms or more away from the clock, is replaced by the present time.
void MainComponent::followPlayhead (double x)
{
    if (previewPaused || playingRow < 0 || playingRow >= (int) clips.size() || ! previewTransport.isPlaying())
        return;
    runoutStarted = false;
    const auto& clip = clips[(size_t) playingRow];
    const double b = playheadRegionSeconds (clip, playLength);
    if (! clip.hasAudio() || ! (clip.sampleRate > 0.0) || clip.numSamples() < 1 || b <= 0.0)
        return;

    const double speed = previewSpeed > 0.0 ? previewSpeed : 1.0;
    const double lat = outputLatencySeconds();
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (! (x > 0.0) || std::abs (x - now) >= 50.0)
        x = now;

    double stampPosition = 0.0, g = 0.0;
    // With no stamp, or one older than 250 ms, the transport's own position is taken as of now.
    if (! readPlayheadStamp (engine, stampPosition, g) || now - g > 250.0)
    {
        stampPosition = previewTransport.getCurrentPosition();
        g = now;
    }
    // The transport counts played time, so the speed turns it into clip time: at speed 2, 1.5 s
    // played is 3 s of the clip.
    const double pos = speed * stampPosition;
    const double m = (x - g) / 1000.0;

    double out = 0.0;
    bool jumped = false;
    if (! previewClockRunning || playheadSeconds < 0.0)
    {
        // With no running clock to continue, the stamp itself becomes the anchor, and the jump
        // flag lets the playhead land anywhere, even further back.
        previewClockRunning = true;
        anchorPosition = pos;
        anchorTime = g;
        lastStampTime = g;
        out = pos + m * speed - speed * lat;
        jumped = true;
    }
    else if (g == lastStampTime)
    {
        out = anchorPosition + (x - anchorTime) / 1000.0 * speed - speed * lat;
    }
    else
    {
        lastStampTime = g;
        const double predicted = anchorPosition + (g - anchorTime) / 1000.0 * speed;
        double err = pos - predicted;
        // Takes the error to the nearest turn of the loop. With b at 4 s, an error of -3.9 becomes
        // 0.1, so passing the loop point does not look like a jump.
        if (clip.loop)
            err -= b * std::floor (err / b + 0.5);
        if (std::abs (err) > 0.15)
        {
            anchorPosition = pos;
            jumped = true;
        }
        else
        {
            // A small error is worked off in part with each new stamp, which hides jitter; one
            // above 0.15 s is a real move and is taken at once.
            anchorPosition = predicted + err * MainHelpers::playheadEase (g - anchorTime);
        }
        anchorTime = g;
        out = anchorPosition + m * speed - speed * lat;
    }
    if (! jumped && lastPlayheadOut >= 0.0 && out < lastPlayheadOut && lastPlayheadOut - out < 0.15)
        out = lastPlayheadOut;

    lastPlayheadOut = out;
    // For a loop, out runs on past the region and is folded only for display: 9.5 s in a 4 s loop
    // shows as 1.5 s. Otherwise it is held within the region.
    const double shown = clip.loop ? out - b * std::floor (out / b) : juce::jlimit (0.0, b, out);
    playheadSeconds = shown;
    movePlayhead (clip, false, shown);
}

void MainComponent::tickPreview()
{
    const bool loaded = playingRow >= 0 && playingRow < (int) clips.size() && previewSource != nullptr;
    if (! loaded)
    {
        previewClockRunning = runoutStarted = false;
        if (! previewPaused && playheadSeconds >= 0.0)
        {
            playheadSeconds = -1.0;
            if (waveStrip != nullptr)
                waveStrip->setPlayhead (true, -1.0f);
        }
        return;
    }
    const auto& clip = clips[(size_t) playingRow];
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (previewTransport.isPlaying() && ! previewPaused)
    {
        // Display frames normally move the playhead; the timer takes over once the last one is
        // more than 40 ms old.
        if (now - lastFrameTime > 40.0)
            followPlayhead (-1.0);
        return;
    }
    if (previewPaused)
    {
        previewClockRunning = runoutStarted = false;
        if (playheadSeconds >= 0.0)
            movePlayhead (clip, false, playheadSeconds);
        return;
    }
    if (previewClockRunning)
    {
        // The audio has ended: the playhead runs on through the output latency.
        const double speed = previewSpeed > 0.0 ? previewSpeed : 1.0;
        const double b = playheadRegionSeconds (clip, playLength);
        if (! runoutStarted)
        {
            runoutPosition = std::max (runoutPosition, previewTransport.getCurrentPosition() * speed);
            runoutStarted = true;
            if (playheadSeconds < 0.0)
                playheadSeconds = juce::jlimit (0.0, std::max (b, 0.0), runoutPosition - outputLatencySeconds());
        }
        // The step is capped at 50 ms, so a late tick does not throw the playhead forward.
        const double dt = juce::jlimit (0.0, 0.05, (now - lastTickTime) / 1000.0);
        playheadSeconds = std::min (playheadSeconds + dt * speed, b);
        lastTickTime = now;
        if (playheadSeconds < b - 0.0005)
        {
            movePlayhead (clip, false, playheadSeconds);
            return;
        }
        previewClockRunning = runoutStarted = false;
        playheadSeconds = -1.0;
        // The row is given up although previewSource stays loaded, so the next Play of this clip
        // goes through playClip.
        playingRow = -1;
        if (waveStrip != nullptr)
            waveStrip->setPlayhead (true, -1.0f);
        // The clip ended by itself: the line no longer says it plays.
        if (lastStatusText == "Playing" || lastStatusText.startsWith ("Playing: "))
            setStatus ({});
        refreshTransportButtons();
        clipTable.repaint();
        return;
    }
    previewClockRunning = runoutStarted = false;
    playheadSeconds = -1.0;
    if (waveStrip != nullptr)
        waveStrip->setPlayhead (true, -1.0f);
}
