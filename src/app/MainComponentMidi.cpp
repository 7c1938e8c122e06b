/*
 * Plays incoming MIDI on the drum rack, the keyboard synth and the sample piano, and manages the
 * input device, note learning and map mode around it. Messages reach handleMidi on the MIDI
 * thread, which drives the instruments directly but posts learns and tap tempo to the message
 * thread. The two threads share the learn state, tap note, drum base and switches as atomics.
 * restoreMidiSettings must come before openStoredMidiDevice: opening a device ends by saving all
 * MIDI settings, which would otherwise overwrite the stored ones with starting values.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "midi/MidiCatch.h"
#include "midi/MidiMapOverlay.h"
#include "midi/MidiPanel.h"

#include <algorithm>

// Called by JUCE on the MIDI thread, so handleMidi must not touch components directly.
void MidiCatch::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    main->handleMidi (message);
}

namespace
{
    // Runs fn on the message thread while the main component still exists.
    template <typename Fn>
    void postToMain (const juce::WeakReference<MainComponent>& self, Fn fn)
    {
        // The weak reference and fn are both copied into the queued call, so fn should capture by
        // value: the caller's locals are gone when it runs.
        juce::MessageManager::callAsync ([self, fn]
        {
            // Checked at delivery rather than at posting, since the component may be deleted while
            // the call waits in the queue.
            if (auto* main = self.get())
                fn (*main);
        });
    }
}

//==============================================================================
// MIDI thread.

void MainComponent::handleMidi (const juce::MidiMessage& message)
{
    // What a channel message plays shows in meters and keys whose polls may
    // rest (clock and sensing messages wake nothing).
    if (message.getRawDataSize() > 0 && message.getRawData()[0] < 0xf0)
        TimerRest::wakeAllSoon();
    // The overlay is asked first. A message it takes goes no further and plays nothing.
    if (midiMapOverlay != nullptr && midiMapOverlay->takeMidi (message))
        return;

    // With false, a note-on of velocity 0 does not count as a press. It falls through to the
    // release branch below, where isNoteOff (true) accepts it.
    if (message.isNoteOn (false))
    {
        const int note = message.getNoteNumber();
        const float velocity = (float) message.getVelocity() / 127.0f;
        // Read once, so both tests see the same state: 3 learns a pad's note, 1 the tap tempo note
        // and 2 the first drum note. A learnt key makes no sound.
        const int learn = midiLearn.load();
        if (learn == 3)
        {
            // The pad number travels with the note, because finishPadLearn resets midiLearnPad.
            const int pad = midiLearnPad.load();
            postToMain (midiSelf, [note, pad] (MainComponent& m) { m.finishPadLearn (note, pad); });
            return;
        }
        if (learn == 1 || learn == 2)
        {
            postToMain (midiSelf, [note, learn] (MainComponent& m) { m.finishKeyLearn (note, learn); });
            return;
        }
        // The tap key is tested before drums and keys, so it only taps. A stored value of -1
        // matches no note and means there is no tap key.
        if (note == midiTapNote.load())
        {
            postToMain (midiSelf, [] (MainComponent& m) { m.tapTempo(); });
            return;
        }
        // Drum pads come before the keys: a note that belongs to a pad does not also play an
        // instrument.
        const int pad = drumRack.padForNote (note, midiDrumBase.load(), midiDrumsOn.load());
        if (pad >= 0)
            drumRack.hitPad (pad, velocity);
        else if (midiKeysOn.load())
        {
            // The keys box chooses the instrument; releases reach both.
            if (keysTarget.load() == 0)
                keyboardSynth.noteOn (note, velocity);
            else
                samplePiano.noteOn (note, velocity);
        }
        return;
    }

    if (message.isNoteOff (true))
    {
        // Releases pass whatever the learn state and the key switch say,
        // so a key held while either changed still ends.
        const int note = message.getNoteNumber();
        const int pad = drumRack.padForNote (note, midiDrumBase.load(), midiDrumsOn.load());
        if (pad >= 0)
        {
            drumRack.releasePad (pad);
        }
        else
        {
            // Both instruments get the release because keysTarget may have changed while the key
            // was held.
            keyboardSynth.noteOff (note);
            samplePiano.noteOff (note);
        }
        return;
    }

    if (message.isPitchWheel())
    {
        // The 14-bit wheel runs from 0 to 16383 with its centre at 8192. So 8192 gives 0, 12288
        // gives 0.5 and 0 gives -1.
        const float bend = std::clamp ((float) (message.getPitchWheelValue() - 8192) / 8192.0f, -1.0f, 1.0f);
        keyboardSynth.pitchBend.store (bend);
        samplePiano.pitchBend.store (bend);
        return;
    }

    // Controllers that carry no link: the mod wheel and the sustain pedal.
    if (message.isController())
    {
        const int value = message.getControllerValue();
        if (message.getControllerNumber() == 1)
        {
            const float amount = std::clamp ((float) value / 127.0f, 0.0f, 1.0f);
            keyboardSynth.modWheel.store (amount);
            samplePiano.modWheel.store (amount);
        }
        else if (message.getControllerNumber() == 64)
        {
            // The pedal counts as down from 64 upwards, the upper half of the controller's range.
            samplePiano.setSustainPedal (value >= 64);
        }
    }
}

//==============================================================================
// Message thread.

void MainComponent::saveMidiSettings()
{
    // The whole session is loaded, changed and saved so that other settings in it survive. The
    // object is shared with the session value, so setting a property on it changes what is saved.
    // A session that is not an object is left unsaved.
    auto session = SettingsStore::loadSession();
    if (auto* object = session.getDynamicObject())
    {
        object->setProperty ("midiDevice", midiDevice);
        object->setProperty ("midiTap", midiTapNote.load());
        object->setProperty ("midiDrum", midiDrumBase.load());
        object->setProperty ("midiDrums", midiDrumsOn.load());
        object->setProperty ("midiKeys", midiKeysOn.load());
        object->setProperty ("midiPadNotes", drumRack.padNotesToText());
        object->setProperty ("midiDeviceName", midiDeviceName);
        SettingsStore::saveSession (session);
    }
}

// Closes the current input and opens the named one; an empty identifier just closes. The choice is
// stored even when opening fails, so it can be tried again later.
void MainComponent::openMidiDevice (const juce::String& identifier, bool report)
{
    if (midiInput != nullptr)
    {
        midiInput->stop();
        midiInput.reset();
    }

    // The name is forgotten only for a different device. If the same one fails to open, its name
    // is kept for openStoredMidiDevice to search by.
    if (identifier != midiDevice)
        midiDeviceName = {};
    midiDevice = identifier;

    if (identifier.isNotEmpty())
    {
        // Made once and reused for later devices. The input holds only a pointer to it, so it must
        // outlive the open input.
        if (midiCatch == nullptr)
            midiCatch = std::make_unique<MidiCatch> (*this);
        midiInput = juce::MidiInput::openDevice (identifier, midiCatch.get());
        if (midiInput != nullptr)
        {
            midiInput->start();
            midiDeviceName = midiInput->getName();
        }
        else if (report)
        {
            setStatus ("That MIDI device is not available.");
        }
    }

    saveMidiSettings();
    if (midiPanel != nullptr)
        midiPanel->refresh();
}

// Reopens the saved device without complaint if it is missing. The first listed device with the
// saved name is used when the identifier is no longer found.
void MainComponent::openStoredMidiDevice()
{
    if (midiCatch == nullptr)
        midiCatch = std::make_unique<MidiCatch> (*this);

    // ALSA identifiers change across boots and replugs: when the stored one
    // is gone, the device of the stored name stands in for it.
    auto identifier = SettingsStore::sessionString ("midiDevice");
    const auto name = SettingsStore::sessionString ("midiDeviceName");
    if (identifier.isNotEmpty())
    {
        const auto devices = juce::MidiInput::getAvailableDevices();
        const bool listed = std::any_of (devices.begin(), devices.end(),
                                         [&] (const juce::MidiDeviceInfo& d) { return d.identifier == identifier; });
        if (! listed && name.isNotEmpty())
            for (auto& d : devices)
                if (d.name == name)
                {
                    identifier = d.identifier;
                    break;
                }
    }
    // Set before the call so that openMidiDevice sees the same identifier and does not clear the
    // name, even if opening fails.
    midiDevice = identifier;
    midiDeviceName = name;
    openMidiDevice (identifier, false);
}

// Loads the note choices and switches and connects the drum rack's callbacks. midiSelf is set
// here, and until then whatever postToMain queues is dropped.
void MainComponent::restoreMidiSettings()
{
    midiSelf = this;
    midiTapNote.store (SettingsStore::sessionInt ("midiTap", -1, -1, 127));
    midiDrumBase.store (SettingsStore::sessionInt ("midiDrum", 36, 0, 127));
    // "midiPadNotes" was read with the rack.
    const auto session = SettingsStore::loadSession();
    // The two switches are read only if the session has them; otherwise they keep their starting
    // values instead of turning off.
    if (session.hasProperty ("midiDrums"))
        midiDrumsOn.store (SettingsStore::sessionBool ("midiDrums"));
    if (session.hasProperty ("midiKeys"))
        midiKeysOn.store (SettingsStore::sessionBool ("midiKeys"));

    drumRack.onPadNotesChanged = [this] { saveMidiSettings(); };
    drumRack.onLearnPadNote = [this] (int pad) { startPadLearn (pad); };
}

// Creates the overlay that links controls to MIDI and loads its saved links. The callbacks are set
// before the links are read.
void MainComponent::setupMidiLinks()
{
    midiMapOverlay = std::make_unique<MidiMapOverlay> (*this);
    midiMapOverlay->onStatus = [this] (const juce::String& text) { setStatus (text); };
    midiMapOverlay->hasInput = [this] { return midiInputReady(); };
    midiMapOverlay->onLinksChanged = [] (const juce::String& text) { SettingsStore::setSessionString ("midiLinks", text); };
    midiMapOverlay->onChanged = [this]
    {
        if (midiMapOverlay != nullptr)
            midiToolsPanel.setLinkText (midiMapOverlay->linkCountText());
    };
    addChildComponent (*midiMapOverlay);
    midiMapOverlay->setBounds (getLocalBounds());
    midiMapOverlay->linksFromString (SettingsStore::sessionString ("midiLinks"));
    // Called once by hand so the tools panel shows the link count from the start.
    if (midiMapOverlay->onChanged)
        midiMapOverlay->onChanged();
}

void MainComponent::startPadLearn (int pad)
{
    if (pad < 0 || pad >= DrumRack::numPads)
        return;
    const juce::String number (pad + 1);
    // With no input open no key can arrive: the learn does not start.
    if (! midiInputReady())
    {
        setStatus ("Choose your MIDI device in Options > MIDI first, then pick Learn MIDI note for pad " + number + " again.");
        return;
    }
    // The pad is stored before the state because the MIDI thread reads them the other way round.
    // Once it sees 3, the pad number is already in place.
    midiLearnPad.store (pad);
    midiLearn.store (3);
    setStatus ("Play a key or pad on your MIDI device for pad " + number + ".");
}

void MainComponent::finishPadLearn (int note, int pad)
{
    // The learn ends before the range check, so a bad pad number cannot leave it running.
    midiLearn.store (0);
    midiLearnPad.store (-1);
    if (pad < 0 || pad >= DrumRack::numPads)
        return;
    drumRack.setPadNote (pad, note);
    setStatus ("Pad " + juce::String (pad + 1) + " plays from " + KeyboardSynth::noteName (note) + ".");
}

// Stores the learnt note as the tap key for state 1 and as the first drum note for state 2, the
// only other value handleMidi posts.
void MainComponent::finishKeyLearn (int note, int state)
{
    if (state == 1)
        midiTapNote.store (note);
    else
        midiDrumBase.store (note);
    midiLearn.store (0);
    saveMidiSettings();
    if (midiPanel != nullptr)
        midiPanel->refresh();
    setStatus ((state == 1 ? "Tap tempo is " : "Drum rack starts at ") + KeyboardSynth::noteName (note) + ".");
}

void MainComponent::setMidiMapMode (bool on)
{
    if (midiMapOverlay == nullptr)
        return;
    // With no input open nothing could be linked: map mode does not start.
    if (on && ! midiInputReady())
    {
        // The refusal also switches the overlay and the button light off, so neither shows a mode
        // that did not start.
        midiMapOverlay->setMapMode (false);
        midiToolsPanel.setMapLit (false);
        setStatus (MidiMapOverlay::noInputText);
        return;
    }
    midiMapOverlay->setBounds (getLocalBounds());
    midiMapOverlay->setMapMode (on);
    midiToolsPanel.setMapLit (on);
    if (on)
        midiMapOverlay->toFront (false);
}

// The input is stopped before the overlay is destroyed, because handleMidi uses the overlay on the
// MIDI thread.
void MainComponent::shutdownMidi()
{
    if (midiInput != nullptr)
    {
        midiInput->stop();
        midiInput.reset();
    }
    closeMidi();
    // Open gestures end while every control still exists.
    midiMapOverlay.reset();
}
