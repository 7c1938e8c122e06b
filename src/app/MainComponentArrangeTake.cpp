/*
 * Records live input while the arrangement plays and turns it into clips and regions.
 * recordArrange opens the input through the ordinary recorder, takes it over and starts a timer.
 * Its ticks move frames from inputTap into arrangeTake, where arrangeTakeSamples counts the frames
 * in use, and placeArrangeTake makes them a clip. When a loop jumps back, the pass is placed and
 * the next begins, so one recording can leave several clips. finishArrangeRecording is the common
 * way out, whether by Rec, Stop, a full buffer or the time limit.
 */
#include "app/MainComponent.h"
#include "transport/ArrangeRender.h"

#include <algorithm>
#include <functional>
#include <new>

// Recording the chosen input into the armed tracks: each take becomes one
// clip "Track" and a region on every armed track that has room.

namespace
{
    const juce::String fullText = "Armed tracks are full. The take is in the clip list.";
    const juce::String noMemoryText = "Not enough memory to record more. The take so far is kept.";

    // Four stereo minutes at 48 kHz are in place before the input is armed.
    constexpr int takeReserve = 4 * 60 * 48000;

    // A juce::Timer calls back on the message thread, so the stored function may use the component
    // directly.
    struct FunctionTimer : juce::Timer
    {
        explicit FunctionTimer (std::function<void()> f) : fn (std::move (f)) {}
        void timerCallback() override { fn(); }
        std::function<void()> fn;
    };
}

void MainComponent::disarmRecordTap()
{
    inputTap.resetCapture();
}

void MainComponent::toggleArrangeRecord()
{
    if (arrangeRecording)
        finishArrangeRecording (true);
    else
        recordArrange();
}

void MainComponent::recordArrange()
{
    if (arrangeRecording)
    {
        finishArrangeRecording (true);
        return;
    }
    if (recording || pageRecording)
    {
        setStatus ("Already recording. Press Stop to finish.");
        return;
    }
    if (std::none_of (arrangeArm.begin(), arrangeArm.end(), [] (bool armed) { return armed; }))
    {
        setStatus ("Arm a track with R, then Rec.");
        return;
    }
    const auto& choice = deviceChoice.inputChoice;
    if (choice.isEmpty() || choice == AudioDeviceChoice::resampleText)
    {
        setStatus ("Pick a microphone or Desktop Audio, arm a track, then Rec.");
        return;
    }

    try
    {
        // The reserve is 11,520,000 frames per channel, about 92 MB in stereo. Taking it now
        // spares ordinary takes from growing the buffer while input arrives.
        arrangeTake.setSize (2, takeReserve, false, false, true);
    }
    catch (const std::bad_alloc&)
    {
        arrangeTake.setSize (0, 0);   // it grows as the input arrives
    }

    recordInput();
    // recordInput reports through this flag. If it is still false the input did not open, and the
    // reserve is given back.
    if (! recording)
    {
        arrangeTake.setSize (0, 0);
        return;   // it has said why
    }

    // The input stays open; the arrangement takes it over from the recorder,
    // whose own capturing row and timer are not used.
    recording = false;
    recordFrames = 0;
    // std::exchange empties recordClipId before removeClips runs, so the member no longer names a
    // clip that is being removed.
    if (recordClipId.isNotEmpty())
        removeClips ({ std::exchange (recordClipId, {}) });
    if (! previewActive())
        stopTimerUnlessBusy();
    refreshRecordButton();

    arrangeTakeChannels = recordChannels < 2 ? 1 : 2;
    arrangeTakeRate = recordRate;
    arrangeTakeSamples = 0;
    arrangeTakeOutOfMemory = false;
    arrangeRecording = true;

    const double start = arrangeLoopRangeSet() ? arrangeLoopFrom : engine.getArrangePosition();
    arrangeTakeStartBeat = start;
    engine.setArrangePosition (start);
    refreshArrangePlayback();
    engine.setArrangeLoop (arrangeLoopOn);
    engine.setArrangePlaying (true);
    // arrangeTakeTick takes a large drop from this value as a loop jump, so a position left from
    // an earlier take must not remain here.
    arrangeLastPosition = start;

    if (arrangeTakeTimer == nullptr)
        arrangeTakeTimer = std::make_unique<FunctionTimer> ([this] { arrangeTakeTick(); });
    arrangeTakeTimer->startTimer (33);
    setStatus ("Recording into the armed tracks. Press Rec or Stop to keep the take.");
    refreshArrangeButton();
}

void MainComponent::pullArrangeTake()
{
    if (! arrangeRecording || arrangeTakeOutOfMemory)
        return;
    const int channels = arrangeTakeChannels;
    // Input keeps arriving during the copy, so the tap is asked again after each read.
    for (int ready = inputTap.capturedFrames(); ready > 0; ready = inputTap.capturedFrames())
    {
        const int needed = arrangeTakeSamples + ready;
        if (arrangeTake.getNumSamples() < needed || arrangeTake.getNumChannels() < channels)
        {
            try
            {
                // The extra room keeps regrowth rare: with 100,000 frames held and 1,000 ready,
                // the new size is 201,000. The first true keeps the frames already recorded.
                arrangeTake.setSize (std::max (channels, arrangeTake.getNumChannels()),
                                     needed + std::max (4096, arrangeTakeSamples), true, false, false);
            }
            catch (const std::bad_alloc&)
            {
                // What fits stays; the rest is dropped when the take ends.
                arrangeTakeOutOfMemory = true;
                // If the reserve failed as well, the buffer has no channels and there is nowhere
                // to write.
                if (arrangeTake.getNumChannels() < channels)
                    return;
                // Only the free end of the old buffer can still be filled: 5,000 frames with 4,800
                // used leave 200.
                ready = arrangeTake.getNumSamples() - arrangeTakeSamples;
                if (ready < 1)
                    return;
            }
        }
        float* dest[2] = { arrangeTake.getWritePointer (0, arrangeTakeSamples),
                           channels > 1 ? arrangeTake.getWritePointer (1, arrangeTakeSamples) : nullptr };
        const int got = inputTap.readCapture (dest, channels, ready);
        arrangeTakeSamples += got;
        if (got < 1 || arrangeTakeOutOfMemory)
            return;
    }
}

// Returns the number of regions placed, -1 when the clip was kept but no armed track had room, and
// 0 when nothing was kept.
int MainComponent::placeArrangeTake()
{
    pullArrangeTake();
    const int samples = arrangeTakeSamples;
    // Cleared before the early returns, so the next loop pass always fills the buffer from its
    // start.
    arrangeTakeSamples = 0;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (samples < 1 || ! (arrangeTakeRate >= 1000.0))
        return 0;

    std::vector<int> withRoom;
    for (int t = 0; t < numTracks; ++t)
        if (arrangeArm[(size_t) t] && ArrangeRender::regionsOnTrack (arrangeRegions, t) < ArrangeRender::maxPerTrack)
            withRoom.push_back (t);

    // The clip gets a buffer of its exact length, and arrangeTake stays in place for the next
    // pass.
    juce::AudioBuffer<float> audio;
    try
    {
        audio.setSize (arrangeTakeChannels, samples);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    for (int c = 0; c < arrangeTakeChannels; ++c)
        audio.copyFrom (c, 0, arrangeTake, std::min (c, arrangeTake.getNumChannels() - 1), 0, samples);

    // A take that finds every armed track full is kept as a clip all the same.
    const auto id = addBouncedClip ("Track", std::move (audio), false, arrangeTakeRate);
    if (id.isEmpty())
        return 0;
    if (withRoom.empty())
        return -1;

    const auto* clip = ArrangeRender::findClip (clips, id);
    const auto name = clip != nullptr ? clip->name : juce::String ("Track");
    // The regions share one clip: two armed tracks with room get two regions at the same beat.
    for (int t : withRoom)
    {
        ArrangeRegion region;
        region.id = "arr-" + juce::Uuid().toString();
        region.clip = id;
        region.name = name;
        region.track = t;
        region.beat = arrangeTakeStartBeat;
        arrangeRegions.push_back (region);
    }
    saveArrangement();
    refreshArrangePlayback();
    return (int) withRoom.size();
}

// Pass false when the take has just been placed or should be dropped. Playback goes on;
// stopArrangement is what halts it.
void MainComponent::finishArrangeRecording (bool commit)
{
    if (! arrangeRecording)
        return;
    // This must come before arrangeRecording is cleared, because pullArrangeTake does nothing once
    // it is false.
    const int placed = commit ? placeArrangeTake() : 0;

    arrangeRecording = false;
    arrangeTakeSamples = 0;
    inputTap.recording.store (false);
    inputTap.paused.store (false);
    disarmRecordTap();
    const auto closeText = closeAudioInput();
    refreshMicInput();
    refreshRecordButton();
    if (arrangeTakeTimer != nullptr)
        arrangeTakeTimer->stopTimer();
    arrangeTake.setSize (0, 0);

    if (commit)
    {
        if (closeText.isNotEmpty())
            setStatus (closeText);
        else
            setStatus (placed > 0 ? "Recorded the armed tracks." : (placed < 0 ? fullText : "Nothing was recorded."));
    }
    // Set last, so the memory text replaces the one above.
    if (arrangeTakeOutOfMemory)
        setStatus (noMemoryText);
    arrangeTakeOutOfMemory = false;
    refreshArrangeButton();
}

void MainComponent::arrangeTakeTick()
{
    if (! arrangeRecording)
    {
        if (arrangeTakeTimer != nullptr)
            arrangeTakeTimer->stopTimer();
        return;
    }
    pullArrangeTake();
    if (arrangeTakeOutOfMemory)
    {
        finishArrangeRecording (true);
        return;
    }

    const double p = engine.getArrangePosition();
    if (arrangeLoopOn && engine.isArrangePlaying())
    {
        const bool range = arrangeLoopRangeSet();
        const double floor = range ? arrangeLoopFrom + 0.2 : 0.2;
        // A drop of over half a beat counts as a jump, such as 15.9 to 0.1, while 8.0 to 7.8 does
        // not. The take must also have passed the loop start by 0.2 beats.
        if (p + 0.5 < arrangeLastPosition && arrangeLastPosition > floor)
        {
            if (placeArrangeTake() < 0)
            {
                finishArrangeRecording (false);
                setStatus (fullText);
                return;
            }
            arrangeTakeStartBeat = range ? arrangeLoopFrom : p;
        }
    }
    arrangeLastPosition = p;

    // Without a positive setting the limit is 1,800 seconds, or 86,400,000 frames at 48 kHz. It
    // applies to the current pass, since placing a take resets the count.
    const double limit = maxCaptureSeconds > 0.0 ? maxCaptureSeconds : 1800.0;
    if (arrangeTakeRate > 1000.0 && (double) arrangeTakeSamples >= limit * arrangeTakeRate)
    {
        const int placed = placeArrangeTake();
        finishArrangeRecording (false);
        if (placed != 0)
            setStatus (placed > 0 ? juce::String ("Recorded the armed tracks.") : fullText);
    }
}
