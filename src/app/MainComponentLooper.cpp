/*
 * Links the looper strip's buttons to the engine's looper. setupLooper restores the stored choices
 * to both and connects the callbacks; after that a press runs one command here, which changes the
 * looper and reports in the status line. The looper's state and publishedLayers are atomics that
 * can be read without the lock, while layerCount, the layer buffers and the playing and recording
 * flags are changed under it. Commands therefore check the atomics first and, where it matters,
 * check again once they hold the lock. The first layer fixes the loop length until the looper is
 * emptied.
 */
#include "app/MainComponent.h"
#include "transport/BeatPanel.h"
#include "clips/ClipListOps.h"
#include "transport/LooperStrip.h"
#include "transport/LooperStop.h"

#include <cmath>
#include <new>

// The looper's commands: record a layer, play or stop, undo, clear, bounce
// the loop to a clip, and the strip's choices. Every engine change is a short
// field update under the looper's lock; buffers leave after the lock.

void MainComponent::setupLooper()
{
    const auto session = SettingsStore::loadSession();
    const int bars = SettingsStore::sessionIntIn (session, "looperBars", 4, 4, 32);
    // The engine has the last word on the stored number: a value validBars refuses becomes 4.
    looperBars = LooperEngine::validBars (bars) ? bars : 4;
    const int source = SettingsStore::sessionIntIn (session, "looperSource", 0, 0, 2);
    auto* object = session.getDynamicObject();
    // Waiting is the default: it is off only when the session holds the key with a false value.
    const bool wait = object == nullptr || ! object->hasProperty ("looperWait")
                      || SettingsStore::sessionBoolIn (session, "looperWait");
    auto& l = engine.looper;
    l.source.store (source);
    l.waitForSound.store (wait);
    // Kept in step with the source here and in looperSourceChosen: 0 is the choice that needs no
    // input.
    engine.looperUsesInput.store (source != 0);

    looperStrip = std::make_unique<LooperStrip> (l);
    looperStrip->showBars (looperBars);
    looperStrip->showSource (source);
    // Set without notification, so restoring the stored choice does not pass for a click.
    looperStrip->waitButton.setToggleState (wait, juce::dontSendNotification);
    looperStrip->onRecord = [this] { looperRecord(); };
    looperStrip->onPlay = [this] { looperPlayStop(); };
    looperStrip->onUndo = [this] { looperUndo(); };
    looperStrip->onClear = [this] { looperClear(); };
    looperStrip->onToClip = [this] { looperToClip(); };
    looperStrip->onBars = [this] (int b) { looperBarsChosen (b); };
    looperStrip->onSource = [this] (int s) { looperSourceChosen (s); };
    looperStrip->onWait = [this] (bool on)
    {
        engine.looper.waitForSound.store (on);
        SettingsStore::setSessionBool ("looperWait", on);
    };
    looperStrip->onLayerClicked = [this] (int i) { looperLayerClicked (i); };
    // The strip sits under the beat slot from the start, so its Rec is reachable.
    if (beatPanel != nullptr)
        beatPanel->setStrip (looperStrip.get());
    // When a recording that used the input ends, the microphone is let go unless something else
    // still needs it.
    looperStrip->onRecordEnded = [this]
    {
        if (engine.looper.source.load() != 0 && ! micNeeded())
            releaseMicIfUnused();
    };
}

// Works as a toggle: a press during a waiting or running take drops that take, otherwise a new one
// is armed. With a count-in the method runs twice, first to start the count and then from its
// callback to arm.
void MainComponent::looperRecord()
{
    auto& l = engine.looper;
    // Copied before the take is dropped, since the message afterwards depends on what the state
    // was.
    const int s = l.state.load();
    releaseOldLooperBuffers (juce::Time::getMillisecondCounter());

    if (s == LooperEngine::waiting || s == LooperEngine::recordingTake)
    {
        {
            const juce::SpinLock::ScopedLockType hold (l.lock);
            l.dropTake();
        }
        setStatus (s == LooperEngine::recordingTake ? "That layer was not kept." : "Looper is not waiting any more.");
        return;
    }
    // A first layer that waits for the first sound listens from this press
    // on: a count-in before it would miss what is played meanwhile.
    const bool listensNow = l.publishedLayers.load() == 0 && l.waitForSound.load();
    // looperCountedIn is true only during the call made from the count-in's callback, which keeps
    // that second pass from starting another count.
    if (! looperCountedIn && ! listensNow && (countIn || pendingCountInId >= 0))
    {
        startWithCountIn (3, [this]
        {
            const juce::ScopedValueSetter<bool> entered (looperCountedIn, true);
            looperRecord();
        });
        return;
    }

    const double bpm = juce::jlimit (20.0, 300.0, std::isfinite (tempo) ? tempo : 120.0);
    // Beats times 4 over the unit gives quarter notes per bar, 4 for 4/4 and 3 for 6/8. Four bars
    // of 4/4 at 120 bpm are 16 quarters, so 8 seconds.
    const double seconds = meter.beats * 4.0 / std::max (meter.unit, 1) * looperBars * 60.0 / bpm;
    const int layers = l.publishedLayers.load();
    // Checked for the first layer only, the one that sets the length. 32 bars of 4/4 at 30 bpm
    // would be 256 seconds and are refused; at 32 bpm they are exactly 240 and pass.
    if (layers == 0 && seconds > 240.0)
    {
        setStatus ("That loop would be over 4 minutes. Pick fewer bars or a faster tempo.");
        return;
    }
    if (l.source.load() != 0)
    {
        const juce::ScopedValueSetter<bool> opening (looperOpeningMic, true);
        openMicInput (true);
    }

    // Read after the microphone has been opened, so a rate that changed with it is the one used. A
    // missing or non-finite rate becomes 1000; at 48000, 8 seconds make 384000 samples.
    const double published = engine.sharedSampleRate.load();
    const double rate = std::max (std::isfinite (published) ? published : 0.0, 1000.0);
    const int n = (int) std::round (seconds * rate);
    bool armed = false;
    try
    {
        armed = l.armRecord (n);
    }
    catch (const std::bad_alloc&)
    {
        setStatus ("There is not enough memory for another layer. Undo or Clear one first.");
        return;
    }
    if (! armed)
    {
        // The engine reports running out of memory as a refusal too: eight
        // layers and a busy take are the refusals it can name.
        const bool full = l.publishedLayers.load() >= LooperEngine::maxLayers;
        const bool busy = l.state.load() == LooperEngine::waiting || l.state.load() == LooperEngine::recordingTake;
        setStatus (full ? "The looper holds 8 layers. Undo or Clear one to record another."
                   : busy ? "The looper is busy. Try again."
                          : "There is not enough memory for another layer. Undo or Clear one first.");
        return;
    }

    // If the strip sits elsewhere it is put back into the beat panel, and a new layout gives it
    // its place.
    if (beatPanel != nullptr && looperStrip != nullptr && looperStrip->getParentComponent() != beatPanel.get())
    {
        beatPanel->setStrip (looperStrip.get());
        resized();
    }

    // Uses the count from before arming: with two layers present the new one is announced as layer
    // 3.
    if (layers > 0)
        setStatus ("Layer " + juce::String (layers + 1) + " starts at the top of the loop.");
    else if (l.waitForSound.load())
        setStatus ("Looper: play, and recording starts on your first sound. " + juce::String (looperBars) + " bars.");
    else
        setStatus ("Looper: recording " + juce::String (looperBars) + " bars.");
}

// Starts the loop when it is idle and stops it when it is waiting, recording or playing. The first
// check gives the message without the lock; the count is tested again under it because it may have
// changed in between.
void MainComponent::looperPlayStop()
{
    auto& l = engine.looper;
    if (l.publishedLayers.load() == 0)
    {
        setStatus ("Record a layer first.");
        return;
    }
    bool started = false;
    {
        const juce::SpinLock::ScopedLockType hold (l.lock);
        if (l.layerCount < 1 && ! l.recording)
            return;
        const int s = l.state.load();
        started = s != LooperEngine::waiting && s != LooperEngine::recordingTake && s != LooperEngine::playingLayers;
        if (started)
        {
            l.playing = true;
            // A take still flagged as recording takes precedence over the finished layers in the
            // published state.
            l.state.store (l.recording ? LooperEngine::recordingTake
                                       : l.layerCount > 0 ? LooperEngine::playingLayers : LooperEngine::empty);
        }
    }
    // Called with the lock released: juce::SpinLock is not re-entrant, so taking it a second time
    // on this thread would hang.
    if (! started)
        stopLooperPlayback (l);
    setStatus (started ? "Looper playing." : "Looper stopped.");
}

void MainComponent::looperUndo()
{
    auto& l = engine.looper;
    const int s = l.state.load();
    if (s == LooperEngine::waiting || s == LooperEngine::recordingTake)
    {
        const juce::SpinLock::ScopedLockType hold (l.lock);
        l.dropTake();
    }
    if (l.publishedLayers.load() == 0)
        return;
    SharedAudioBuffer removed;
    int left = 0;
    {
        const juce::SpinLock::ScopedLockType hold (l.lock);
        if (l.layerCount < 1)
            return;
        // Lowered first, the count is the index of the newest layer: with three layers it becomes
        // 2 and slot 2 is emptied. The slot is also unmuted, so the next layer recorded there does
        // not start silent.
        l.layerCount -= 1;
        removed = std::move (l.layers[(size_t) l.layerCount]);
        l.layerMuted[(size_t) l.layerCount].store (false);
        // With the last layer gone the length goes too, which lets the next first layer set a new
        // one.
        if (l.layerCount == 0)
        {
            l.loopLength = l.position = 0;
            l.playing = false;
            l.armed = l.recording = false;
            l.state.store (LooperEngine::empty);
        }
        // Published inside the lock, so the count others read without it follows layerCount.
        l.publishedLayers.store (l.layerCount);
        left = l.layerCount;
    }
    // Handed over after the lock, so nobody spins while the buffer is dealt with.
    retireLooperBuffer (std::move (removed));
    setStatus (left > 0 ? "Took away the newest layer." : "Looper is empty.");
}

void MainComponent::looperClear()
{
    auto& l = engine.looper;
    // One slot per layer plus a last one for the unfinished take. Moving the pointers into this
    // local array needs no allocation while the lock is held.
    std::array<SharedAudioBuffer, LooperEngine::maxLayers + 1> out;
    {
        const juce::SpinLock::ScopedLockType hold (l.lock);
        out[LooperEngine::maxLayers] = std::move (l.take);
        for (size_t i = 0; i < (size_t) LooperEngine::maxLayers; ++i)
        {
            out[i] = std::move (l.layers[i]);
            l.layerMuted[i].store (false);
        }
        l.layerCount = l.loopLength = l.position = 0;
        l.armed = l.recording = l.playing = false;
        l.publishedLayers.store (0);
        l.state.store (LooperEngine::empty);
    }
    for (auto& b : out)
        if (b != nullptr)
            retireLooperBuffer (std::move (b));
    if (looperStrip != nullptr)
        looperStrip->showBars (looperBars);
    setStatus ("Looper cleared.");
}

void MainComponent::looperToClip()
{
    // Both the mix and the new clip can run out of memory, so one try covers them.
    try
    {
        juce::AudioBuffer<float> mix;
        if (! engine.looper.mixLayers (mix))
        {
            setStatus ("Record a layer first.");
            return;
        }
        // Same fallback as in looperRecord, so the clip never gets a rate below 1000.
        const double published = engine.sharedSampleRate.load();
        addBouncedClip ("Loop " + juce::String (looperBars) + " bars", std::move (mix), true,
                        std::max (std::isfinite (published) ? published : 0.0, 1000.0));
    }
    catch (const std::bad_alloc&)
    {
        setStatus (MainHelpers::notEnoughMemoryText ("bounce the loop"));
    }
}

void MainComponent::looperBarsChosen (int bars)
{
    // With a layer present the pick is refused, and the strip is set back to the length in force.
    if (engine.looper.publishedLayers.load() > 0)
    {
        setStatus ("The loop length is set by the first layer. Clear the looper to pick another length.");
        if (looperStrip != nullptr)
            looperStrip->showBars (looperBars);
        return;
    }
    if (! LooperEngine::validBars (bars))
        return;
    looperBars = bars;
    if (looperStrip != nullptr)
        looperStrip->showBars (bars);
    SettingsStore::setSessionInt ("looperBars", bars);
    setStatus ("Looper: " + juce::String (bars) + " bars.");
}

void MainComponent::looperSourceChosen (int source)
{
    // Clamped before use, so the engine and the session settings get the same value from 0 to 2.
    source = juce::jlimit (0, 2, source);
    engine.looper.source.store (source);
    SettingsStore::setSessionInt ("looperSource", source);
    engine.looperUsesInput.store (source != 0);
    if (source != 0)
        refreshMicInput();
}

void MainComponent::looperLayerClicked (int layer)
{
    // Checked against the slots, not the layers recorded so far. The flag is an atomic of its own,
    // so muting needs no lock; index 0 is shown as "Layer 1".
    if (layer < 0 || layer >= LooperEngine::maxLayers)
        return;
    auto& flag = engine.looper.layerMuted[(size_t) layer];
    const bool muted = ! flag.load();
    flag.store (muted);
    setStatus ("Layer " + juce::String (layer + 1) + (muted ? " muted." : " playing."));
}
