// The rack's 20 ms tick on the message thread and the sequence commands.

#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"
#include "base/BackgroundWork.h"
#include "audio/AudioFileHelpers.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

// Works in a fixed order: buffers first, then flashes, page, pending save and play state. The
// signs of activity met on the way end up in one busy flag for tickRest. rackLock is held in short
// scopes, so the panel calls and onPlayingChanged run without it.
void DrumRack::timerCallback()
{
    resamplePads();
    releaseRetiredBuffers();

    // Pad flashes.
    const auto hits = hitMask.exchange (0);
    // The mask was read and cleared in one atomic step, so a hit arriving meanwhile stays in it
    // for the next tick.
    bool flashing = hits != 0;
    for (int p = 0; p < numPads; ++p)
    {
        // A hit sets 5 ticks, about 100 ms. The tick that counts 1 down to 0 still sets flashing,
        // so one more repaint shows the pad unlit.
        auto& ticks = flashTicks[(size_t) p];
        if ((hits >> p) & 1u)
            ticks = 5;
        else if (ticks > 0)
        {
            --ticks;
            flashing = true;
        }
    }
    if (flashing)
        repaintPads();

    // The page follows the play position.
    bool pageMoved = false;
    bool isPlayingNow = false;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        isPlayingNow = playing;
        const int length = std::clamp (sequenceLength.load(), 1, maxBars);
        const int shown = std::min (std::max (bars, 1), length);
        const int at = playBar.load();
        if (playing && at >= 0 && at < length && (at < bar || at >= bar + shown))
        {
            // Moves the page to the play bar, but not past the last full page. With 8 bars, 4
            // shown and bar 6 playing the page starts at min(4, 6) = 4; with bar 2 playing it
            // starts at 2.
            bar = std::min (std::max (length - shown, 0), at);
            pageMoved = true;
        }
    }
    if (pageMoved && seqPanelOwned != nullptr)
        seqPanelOwned->refreshToolbarText();

    if (isPlayingNow || playStep.load() >= 0)
        refreshSeqPlayLine();

    // Saves raised by recorded hits: deferred up to 2 s while recording.
    if (saveRequest.exchange (false) && ! saveScheduled)
    {
        // Requests raised while a save is pending are consumed by the exchange without moving
        // saveRequestTime, so the 2 s count from the first hit.
        saveScheduled = true;
        saveRequestTime = juce::Time::getMillisecondCounterHiRes();
    }
    if (saveScheduled)
    {
        if (! recording.load())
        {
            saveScheduled = false;
            saveRack();
        }
        else if (juce::Time::getMillisecondCounterHiRes() - saveRequestTime >= 2000.0)
        {
            saveScheduled = false;
            saveRack();
        }
    }

    // A sequence the step clock stopped by itself reaches the toolbar and the owner.
    bool nowPlaying;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        nowPlaying = playing;
    }
    // setPlaying updates lastPlaying through showPlayState, so its changes are not reported again
    // here. This catches changes made by the step clock, such as fireStep ending the sequence.
    if (nowPlaying != lastPlaying)
    {
        lastPlaying = nowPlaying;
        // A take cannot outlast its sequence. setRecording closes the undo step and saves the
        // rack.
        if (! nowPlaying && recording.load())
            setRecording (false);
        if (seqPanelOwned != nullptr)
            seqPanelOwned->refreshToggles();
        if (onPlayingChanged)
            onPlayingChanged (nowPlaying);
        flashing = true;
    }
    tickRest.tick (flashing || pageMoved || isPlayingNow || playStep.load() >= 0 || saveScheduled || conversion != nullptr);
}

// Tests the atomics first, then the state under rackLock, and scans the pads last because that
// takes the lock once per pad.
bool DrumRack::tickWanted() const
{
    if (hitMask.load() != 0 || playStep.load() >= 0 || saveRequest.load() || conversion != nullptr)
        return true;
    {
        // This scope must close before the pad scan: padWantsConversion takes rackLock itself, and
        // a juce::SpinLock is not re-entrant.
        const juce::SpinLock::ScopedLockType sl (rackLock);
        if (playing || playing != lastPlaying || retiredCount > 0)
            return true;
    }
    const double rate = voiceRate.load();
    if (rate >= 1000.0)
        for (int p = 0; p < numPads; ++p)
            if (padWantsConversion (p, rate))
                return true;
    return false;
}

// Rates within 0.5 Hz count as equal. The negated comparison on the sample rate also turns away
// NaN. The last test allows exactly 20 s, which is 882000 samples at 44100 Hz.
bool DrumRack::padWantsConversion (int p, double rate) const
{
    const juce::SpinLock::ScopedLockType sl (rackLock);
    const auto& pad = pads[(size_t) p];
    if (pad.sample == nullptr || pad.sample->getNumSamples() < 1 || pad.sample->getNumChannels() < 1
        || ! (pad.sampleRate >= 1000.0) || std::abs (pad.sampleRate - rate) <= 0.5)
        return false;
    // The converted copy counts only while it was made from the sample the pad holds now; a new
    // sample makes it stale.
    if (pad.resampled != nullptr && pad.resampledFrom == pad.sample && std::abs (pad.resampledRate - rate) <= 0.5)
        return false;
    // Ran out of memory before: the voices step through it.
    const auto& failed = failedConversions[(size_t) p];
    // The failure is tied to the sample itself, so loading another sample or changing the rate
    // lets the pad be tried again. An expired reference cannot match, as pad.sample is not null
    // here.
    if (failed.from.lock() == pad.sample && std::abs (failed.rate - rate) <= 0.5)
        return false;
    // Over 20 seconds: the voices step through it.
    return (double) (juce::int64) (pad.sampleRate * 20.0) >= (double) pad.sample->getNumSamples();
}

void DrumRack::stopConversions()
{
    // The flag goes up first so that resamplePads starts nothing new. Dropping conversion does not
    // pull data from under a running job, which holds its own reference. With a timeout of 0 the
    // pool is told to stop but not waited for.
    conversionsStopped = true;
    conversion.reset();
    convertPool.removeAllJobs (true, 0);
}

// Runs at most one conversion at a time: one tick starts it, and a later tick finds it done and
// publishes it into the pad.
void DrumRack::resamplePads()
{
    if (conversionsStopped)
        return;
    // A finished conversion is published when its pad still holds the sample.
    if (conversion != nullptr)
    {
        // The worker writes result before it sets done, so result is not touched until done reads
        // true.
        if (! conversion->done.load())
            return;
        // Emptying conversion frees the slot whatever the outcome, so a failed pad does not hold
        // up the others.
        auto finished = std::move (conversion);
        if (finished->result == nullptr)
        {
            // Out of memory: this sample is not tried again at this rate.
            failedConversions[(size_t) finished->pad] = { finished->from, finished->toRate };
            reportStatus ("Not enough memory to convert pad " + juce::String (finished->pad + 1)
                          + " to the device rate. It plays at its own rate.");
            return;
        }
        // Declared outside the lock so that the old buffer, if this was its last reference, is
        // freed after rackLock is released and not while rendering waits for it.
        SampleRef dropped;
        bool published = false;
        {
            const juce::SpinLock::ScopedLockType sl (rackLock);
            auto& pad = pads[(size_t) finished->pad];
            // The pad may have been given another sample during the conversion. The result is then
            // dropped, and the search below goes on in the same tick.
            if (pad.sample == finished->from && finished->result != nullptr)
            {
                dropped = std::move (pad.resampled);
                pad.resampled = finished->result;
                pad.resampledFrom = finished->from;
                pad.resampledRate = finished->toRate;
                published = true;
            }
        }
        if (published)
            return; // one pad per tick
    }

    const double rate = voiceRate.load();
    if (! (rate >= 1000.0))
        return;

    for (int p = 0; p < numPads; ++p)
    {
        if (! padWantsConversion (p, rate))
            continue;
        SampleRef from;
        double fromRate = 0;
        {
            // padWantsConversion has released the lock, so the sample is read again and may be
            // gone by now.
            const juce::SpinLock::ScopedLockType sl (rackLock);
            from = pads[(size_t) p].sample;
            fromRate = pads[(size_t) p].sampleRate;
        }
        if (from == nullptr)
            continue;

        // The job is shared between this object and the worker. Its from reference keeps the
        // sample alive while the worker reads it, even if the pad lets go of it.
        auto job = std::make_shared<Conversion>();
        job->pad = p;
        job->from = from;
        job->toRate = rate;
        conversion = job;
        auto convert = convertSample;
        convertPool.addJob (new BackgroundWork::FnJob ([job, fromRate, convert]
        {
            // stopConversions() stops the conversion part way; the pad then
            // plays at its own rate.
            auto* poolJob = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            const auto stop = [poolJob] { return poolJob != nullptr && poolJob->shouldExit(); };
            try
            {
                auto converted = convert ? convert (*job->from, fromRate, job->toRate)
                                         : MainHelpers::resampleSinc (*job->from, fromRate, job->toRate, stop);
                // stop() is asked again because an interrupted conversion may have returned
                // partial audio, which must not become a result.
                if (! stop() && converted.getNumSamples() > 0)
                    job->result = std::make_shared<juce::AudioBuffer<float>> (std::move (converted));
            }
            catch (const std::bad_alloc&)
            {
                // A null result is what resamplePads reads as out of memory.
                job->result.reset();
            }
            // Stored last, and after a failed allocation too; otherwise the slot would stay taken
            // and no other pad would be converted.
            job->done.store (true);
        }), true);
        return;
    }
}

// False also for a pad whose sample already has the device rate, since no converted copy is made
// for it.
bool DrumRack::isPadConverted (int pad) const
{
    if (pad < 0 || pad >= numPads)
        return false;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    const auto& p = pads[(size_t) pad];
    return p.sample != nullptr && p.resampled != nullptr && p.resampledFrom == p.sample
           && std::abs (p.resampledRate - voiceRate.load()) <= 0.5;
}

void DrumRack::SeqPanel::refreshToolbarText()
{
    const auto lengthBefore = lengthButton.getButtonText();
    const auto gridBefore = gridButton.getButtonText();

    // The stored length picks the singular or plural unit, while the clamped one is shown. With
    // first 3, 4 bars shown and length 5 the page label reads "4-5 / 5".
    const int stored = rack.getSequenceLength();
    const int length = std::clamp (stored, 1, maxBars);
    lengthButton.setButtonText (juce::String (length) + (stored < 2 ? " m" : " mm"));

    const int first = rack.getFirstBar();
    const int shown = rack.getBarsShown();
    if (shown < 2)
        pageLabel.setText (juce::String (first + 1) + " / " + juce::String (length), juce::dontSendNotification);
    else
        pageLabel.setText (juce::String (first + 1) + "-" + juce::String (std::min (first + std::max (shown, 1), length))
                               + " / " + juce::String (length),
                           juce::dontSendNotification);

    const auto meter = rack.meterState();
    gridButton.setButtonText (meter.gridOff ? "No Grid" : "1/" + juce::String (meter.grid));

    // New text can change the room a button needs, so the layout is redone, but only when a text
    // really changed.
    if (lengthButton.getButtonText() + gridButton.getButtonText() != lengthBefore + gridBefore)
        resized();
}

void DrumRack::setRecording (bool on)
{
    // Must come before the test for no change: startCountedTake has already set recording, and
    // that test would return without opening the undo step.
    if (on && countInStarting)
    {
        bool begun = false;
        {
            const juce::SpinLock::ScopedLockType sl (rackLock);
            begun = countedTakeWaits;
        }
        if (begun)
        {
            openCountedTake();
            return;
        }
    }
    if (on == recording.load())
        return;

    if (on)
    {
        // With a count-in the press only hands over a continuation. countInStarting marks the
        // nested call so that it does not ask for another count-in.
        if (onCountIn && ! countInStarting)
        {
            onCountIn ([this]
            {
                countInStarting = true;
                setRecording (true);
                countInStarting = false;
            });
            return;
        }
        // The undo step opens before recording is set, so steps written by hitPad fall inside it.
        beginChange();
        recordingChangeOpen = true;
        recording.store (true);
        // hitPad writes steps only while the sequence plays.
        if (! isPlaying())
            setPlaying (true);
        reportStatus ("Recording the drums.");
    }
    else
    {
        recording.store (false);
        // A counted take can end before openCountedTake opened its undo step; endChange would then
        // have no matching beginChange.
        if (recordingChangeOpen)
        {
            recordingChangeOpen = false;
            endChange();
        }
        saveRack();
        reportStatus ("Drum recording stopped.");
    }

    if (seqPanelOwned != nullptr)
        seqPanelOwned->refreshToggles();
}

void DrumRack::setPlaying (bool play)
{
    if (! play && recording.load())
        setRecording (false);

    bool anyStep = false, anySounding = false;
    int length = 1;
    int storedLength = 1;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        playing = play;
        if (play)
            soundStarts.fetch_add (1, std::memory_order_release);
        sequenceFinished = false;
        // A skip left from the last run would silence a step in this one.
        for (auto& s : liveHitSkip)
            s = -1;
        if (play)
        {
            TransportClock::setPlayer (TransportClock::drumsBit);
            // renderBlock finishes the start, since only there are the sample rate and tempo
            // known. The zero positions below hold unless startAlignment finds other players
            // running.
            startSyncPending = true;
            clockBar = clockStep = 0;
            samplesToNextStep = 0;
            playBar.store (0);
            playStep.store (0);
            if (bar > 0)
                bar = 0;

            storedLength = sequenceLength.load();
            length = std::clamp (storedLength, 1, maxBars);
            // This scan only chooses the status text; an empty sequence still plays.
            const int perBar = std::min (stepsPerBar, maxSteps);
            for (int p = 0; p < numPads && perBar >= 1; ++p)
                for (int b = 0; b < length; ++b)
                    for (int s = 0; s < perBar; ++s)
                        if (pattern->steps[p][b][s])
                        {
                            anyStep = true;
                            if (pads[(size_t) p].sample != nullptr)
                                anySounding = true;
                        }
            if (stepsPerBar < 1)
                anyStep = false;
        }
        else
        {
            TransportClock::clearPlayer (TransportClock::drumsBit);
            startSyncPending = false;
            // -1 means that no step is current. Voices already sounding are left to ring out.
            playStep.store (-1);
        }
    }

    if (play)
    {
        const juce::String bars = juce::String (length) + (storedLength < 2 ? " bar" : " bars");
        if (! anyStep)
            reportStatus ("The sequence is empty.");
        else if (! anySounding)
            reportStatus ("Those steps have no sample.");
        else if (getLoop())
            reportStatus ("Looping " + bars + ".");
        else
            reportStatus ("Playing " + bars + " once.");
    }

    showPlayState (play);
}

void DrumRack::showPlayState (bool play)
{
    if (seqPanelOwned != nullptr)
    {
        seqPanelOwned->refreshToggles();
        seqPanelOwned->refreshToolbarText();
        seqPanelOwned->repaint();
    }
    // Keeps timerCallback from reporting the same change a second time.
    lastPlaying = play;
    if (onPlayingChanged)
        onPlayingChanged (play);
}

void DrumRack::openCountedTake()
{
    // The step clock began the take on the downbeat; a Rec or Stop press
    // since then may have ended it already.
    const bool stillRecording = recording.load() && isPlaying();
    // Must happen before countedTakeWaits is cleared. Until then hitPad logs its steps, so no hit
    // can slip into the "before" pattern unlogged.
    if (stillRecording && ! recordingChangeOpen)
        beginChange();

    std::array<EarlyStep, 64> early;
    int count = 0;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        countedTakeWaits = false;
        count = earlyStepCount;
        // Copied out so that the pattern is duplicated below without holding rackLock.
        std::copy_n (earlySteps.begin(), count, early.begin());
        earlyStepCount = 0;
        if (stillRecording && bar > 0)
            bar = 0;
    }
    if (! stillRecording || recordingChangeOpen)
        return;

    // Hits that landed before the undo step opened belong to the take too.
    if (count > 0 && changeDepth == 1 && changeBefore.pattern != nullptr)
    {
        // The correction goes into a copy, so anything else sharing the old pattern object sees no
        // change.
        auto before = std::make_shared<Pattern> (*changeBefore.pattern);
        for (int i = 0; i < count; ++i)
        {
            const auto& e = early[(size_t) i];
            // hitPad logs only steps that were off, so false is the right earlier value; length
            // and velocity come from the log.
            before->steps[e.pad][e.bar][e.step] = false;
            before->stepLengths[e.pad][e.bar][e.step] = e.length;
            before->stepVelocity[e.pad][e.bar][e.step] = e.velocity;
        }
        changeBefore.pattern = std::move (before);
    }
    recordingChangeOpen = true;
    reportStatus ("Recording the drums.");
    showPlayState (true);
}
