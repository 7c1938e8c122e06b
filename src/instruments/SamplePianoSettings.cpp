/*
 * Keeps one Settings record in step with the controls, the engine and the files on disk. A change
 * goes from the controls through readSettingsFromControls and storeSettings to saveState; loading
 * runs the other way, from file to record to controls, and then reads the controls back. A new
 * sample from a file or a buffer ends in takeSample, which installs it, resets the settings, looks
 * for its root note and saves. Settings without a control, such as the voice mode, live in the
 * record alone and must be stored before saveState runs, whereas a setting with a control must be
 * put into that control or it is overwritten.
 */
#include "instruments/SamplePiano.h"
#include "base/JsonReaders.h"
#include "base/JsonRead.h"
#include "base/FileReplace.h"
#include "base/SaveFailures.h"
#include "audio/ClipAudioWriter.h"
#include "midi/NoteGrab.h"
#include "audio/AudioFileHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

// The Sampler's model around its engine: the settings record and the
// controls, "sampler.json" and "sample.wav", loading a sample with its root
// note, clearing and resetting, and the on-screen keyboard's octave. All of
// it runs on the message thread; whatever the audio thread reads is stored
// under the engine lock or through its atomics.

namespace
{
    // A buffer's frame limit at a rate: 30 seconds.
    juce::int64 maxFrames (double rate) { return (juce::int64) std::llround (rate * 30.0); }

    // NaN, infinite and very low rates are refused up front, because the rate is later multiplied
    // into frame counts and divided by.
    bool usableRate (double rate) { return std::isfinite (rate) && rate >= 1000.0; }

    // The reset record, keeping what survives a new sample, Clear and Reset.
    SamplePiano::Settings resetKeeping (const SamplePiano::Settings& current)
    {
        // Whatever is not copied below falls back to its default, the voice mode and the LFO
        // target included.
        SamplePiano::Settings s;
        s.on = current.on;
        s.root = current.root;
        s.rootCents = current.rootCents;
        return s;
    }

    double knobFromCutoff (float cutoff)
    {
        // The inverse of 20 * 1000^position in readSettingsFromControls: about 632 Hz gives log
        // (31.6) / log (1000) = 0.5. The limits keep the result between 0 and 1.
        return cutoff < 20.0f ? 0.0 : std::log (std::min (cutoff, 20000.0f) / 20.0) / std::log (1000.0);
    }

    double knobFromLfoRate (float rate)
    {
        // The inverse of 0.1 * 200^position, so a rate of about 1.41 comes back as 0.5.
        return rate < 0.1f ? 0.0 : std::log (std::min (rate, 20.0f) / 0.1) / std::log (200.0);
    }
}

//==============================================================================
void SamplePiano::storeSettings (const Settings& s)
{
    // The code here reads settings without the lock. That works because its writes come through
    // this method on the same thread; the lock is for the audio side.
    const juce::SpinLock::ScopedLockType sl (lock);
    settings = s;
}

SamplePiano::Settings SamplePiano::readSettingsFromControls()
{
    // Starting from the current record carries over the fields that have no control to read: on,
    // rootCents, voiceMode, lfoTarget and the filter's switch, type and slope.
    Settings s = settings;
    auto unit = [this] (int k) { return (float) std::clamp (knob (k).value, 0.0, 1.0); };
    auto held = [this] (int k, double lo, double hi) { return (float) std::clamp (knob (k).value, lo, hi); };

    s.level = unit (levelKnob);
    s.sustain = unit (sustainKnob);
    s.tone = unit (toneKnob);
    s.velocity = unit (velocityKnob);
    s.resonance = unit (resonanceKnob);
    s.keyTrack = unit (keyTrackKnob);
    s.drive = unit (driveKnob);
    s.lfoDepth = unit (depthKnob);
    // Start stops short of 1 so that some of the sample is left to play.
    s.start = held (startKnob, 0.0, 0.999);
    // The end is kept above the start whatever the knob says: with the start at 0.4 it is at least
    // 0.4005, and with the start at its limit of 0.999 at least 0.9995.
    s.end = held (endKnob, std::min (s.start + 0.0005, 1.0), 1.0);
    s.tune = juce::roundToInt (knob (tuneKnob).value);
    s.root = std::clamp (juce::roundToInt (knob (rootKnob).value), 0, 127);
    s.attack = held (attackKnob, 0.001, 1.0);
    s.decay = held (decayKnob, 0.001, 2.0);
    s.release = held (releaseKnob, 0.01, 2.0);
    s.fine = held (fineKnob, -100.0, 100.0);
    s.filterEnv = held (envKnob, -1.0, 1.0);
    s.glide = held (glideKnob, 0.0, 1.0);

    const double cutoffPos = knob (cutoffKnob).value;
    // Equal knob steps multiply the cutoff equally, from 20 Hz at 0 to 20000 Hz at 1; the middle
    // gives about 632 Hz. knobFromCutoff must change along with this.
    s.cutoff = cutoffPos < 0 ? 20.0f : (float) (20.0 * std::pow (1000.0, std::min (cutoffPos, 1.0)));
    const double speedPos = knob (speedKnob).value;
    s.lfoRate = speedPos < 0 ? 0.1f : (float) (0.1 * std::pow (200.0, std::min (speedPos, 1.0)));
    // The bare position is kept beside the rate but not written to "sampler.json". After loading
    // it is filled in again when the controls are read back.
    s.lfoRatePosition = (float) std::clamp (speedPos, 0.0, 1.0);

    s.lfoSync = syncButton.getToggleState();
    s.loop = loopToggle.getToggleState();
    s.reverse = reverseToggle.getToggleState();
    s.bounce = bounceToggle.getToggleState();
    return s;
}

void SamplePiano::applySettingsToControls()
{
    // One copy serves the whole method, so the values stay those from its start whatever the calls
    // below set off.
    const Settings s = settings;
    knob (levelKnob).setValue (s.level);
    knob (startKnob).setValue (s.start);
    knob (endKnob).setValue (s.end);
    knob (tuneKnob).setValue (s.tune);
    knob (attackKnob).setValue (s.attack);
    knob (decayKnob).setValue (s.decay);
    knob (sustainKnob).setValue (s.sustain);
    knob (releaseKnob).setValue (s.release);
    knob (fineKnob).setValue (s.fine);
    knob (velocityKnob).setValue (s.velocity);
    // The default moves along with the value, so the Root knob's default is this sample's root and
    // not a fixed note.
    knob (rootKnob).defaultValue = s.root;
    knob (rootKnob).setValue (s.root);
    knob (toneKnob).setValue (s.tone);
    knob (glideKnob).setValue (s.glide);
    knob (cutoffKnob).setValue (knobFromCutoff (s.cutoff));
    knob (resonanceKnob).setValue (s.resonance);
    knob (envKnob).setValue (s.filterEnv);
    knob (keyTrackKnob).setValue (s.keyTrack);
    knob (driveKnob).setValue (s.drive);
    knob (speedKnob).setValue (knobFromLfoRate (s.lfoRate));
    knob (depthKnob).setValue (s.lfoDepth);

    // The audio side's switch is an atomic apart from the record, so both have to be set.
    on.store (s.on);
    onButton.setToggleState (s.on, juce::dontSendNotification);
    onButton.setButtonText (s.on ? "On" : "Off");
    syncButton.setToggleState (s.lfoSync, juce::dontSendNotification);
    refreshChoiceButtons();
    loopToggle.setToggleState (s.loop, juce::dontSendNotification);
    // Forward has no field of its own; it is what remains when neither reverse nor bounce is set.
    forwardToggle.setToggleState (! s.reverse && ! s.bounce, juce::dontSendNotification);
    reverseToggle.setToggleState (s.reverse, juce::dontSendNotification);
    bounceToggle.setToggleState (s.bounce, juce::dontSendNotification);
    updateNameLabel();
    updateKeyBaseLabel();
    repaint();
}

void SamplePiano::refreshChoiceButtons()
{
    polyButton.setToggleState (settings.voiceMode == 0, juce::dontSendNotification);
    monoButton.setToggleState (settings.voiceMode == 1, juce::dontSendNotification);
    // Targets 0 and 2 have buttons. With -1, no target, both stay dark.
    vibButton.setToggleState (settings.lfoTarget == 0, juce::dontSendNotification);
    tremButton.setToggleState (settings.lfoTarget == 2, juce::dontSendNotification);
    envGraph.repaint();
}

void SamplePiano::knobChanged()
{
    // The store comes first because saveState returns before its own store when no folder is set,
    // and the knob would then have no effect on the sound.
    storeSettings (readSettingsFromControls());
    saveState();
    envGraph.repaint();
}

void SamplePiano::setVoiceMode (int mode)
{
    auto s = settings;
    // A value other than 1 counts as polyphonic.
    s.voiceMode = mode == 1 ? 1 : 0;
    storeSettings (s);
    refreshChoiceButtons();
    saveState();
}

void SamplePiano::chooseLfoTarget (int target)
{
    auto s = settings;
    // Choosing the target that is already on turns the LFO off.
    if (s.lfoTarget == target)
        s.lfoTarget = -1;
    else
    {
        s.lfoTarget = target;
        // A target with next to no depth could not be heard, so the depth is raised to 0.3.
        if (knob (depthKnob).value < 0.01)
        {
            knob (depthKnob).setValue (0.3);
            // The copy was taken before the knob moved, so the new depth has to go into it by hand
            // or the store below would bring the old one back.
            s.lfoDepth = (float) knob (depthKnob).value;
        }
    }
    storeSettings (s);
    refreshChoiceButtons();
    saveState();
}

void SamplePiano::toggleSync()
{
    // The sync button's own state is the input here; readSettingsFromControls picks it up.
    storeSettings (readSettingsFromControls());
    saveState();
    knob (speedKnob).repaint();
}

void SamplePiano::setPlayDirection (int direction)
{
    // Direction 0 is forward, 1 reverse and 2 back and forth. The toggles are set before
    // saveState, which takes reverse and bounce from them and would otherwise undo the choice.
    forwardToggle.setToggleState (direction == 0, juce::dontSendNotification);
    reverseToggle.setToggleState (direction == 1, juce::dontSendNotification);
    bounceToggle.setToggleState (direction == 2, juce::dontSendNotification);
    auto s = settings;
    s.reverse = direction == 1;
    s.bounce = direction == 2;
    storeSettings (s);
    saveState();
}

void SamplePiano::resetSettings()
{
    // The reset goes to the record first, because applySettingsToControls reads from there, and
    // then comes back from the controls with the derived values filled in.
    storeSettings (resetKeeping (settings));
    applySettingsToControls();
    storeSettings (readSettingsFromControls());
    saveState();
    repaint();
    if (onStatus)
        onStatus ("Sampler reset. The sample and its Root stay.");
}

void SamplePiano::setOn (bool shouldBeOn)
{
    // Returning here when nothing changes keeps onPowerChanged from being called again for the
    // same state.
    if (on.load() == shouldBeOn)
        return;
    on.store (shouldBeOn);
    onButton.setToggleState (shouldBeOn, juce::dontSendNotification);
    onButton.setButtonText (shouldBeOn ? "On" : "Off");
    auto s = settings;
    // The button's state is not read back by readSettingsFromControls, so the record must be set
    // here for the switch to reach the file.
    s.on = shouldBeOn;
    storeSettings (s);
    saveState();
    if (onPowerChanged)
        onPowerChanged (shouldBeOn);
}

void SamplePiano::setLoop (bool shouldLoop)
{
    // The toggle is set before the comparison, so it agrees with the setting even when there is
    // nothing to store.
    loopToggle.setToggleState (shouldLoop, juce::dontSendNotification);
    if (settings.loop == shouldLoop)
        return;
    auto s = settings;
    s.loop = shouldLoop;
    storeSettings (s);
    saveState();
    // saveState reports a change only when a folder is set; this call reports it without one too.
    if (onChanged)
        onChanged();
}

void SamplePiano::setStart (float fraction)
{
    // std::clamp would let NaN through, so it is turned away first.
    if (! std::isnan (fraction))
        knob (startKnob).changeTo (std::clamp ((double) fraction, 0.0, 0.999));
}

void SamplePiano::setEnd (float fraction)
{
    // The limits here do not look at the start. readSettingsFromControls keeps the stored end
    // above it.
    if (! std::isnan (fraction))
        knob (endKnob).changeTo (std::clamp ((double) fraction, 0.001, 1.0));
}

float SamplePiano::getEnd()
{
    // This is the knob's own position. The stored end can be higher when the knob sits below the
    // start.
    return (float) std::clamp (knob (endKnob).value, 0.001, 1.0);
}

bool SamplePiano::getSampleForView (SharedSample& audio, double& rate, juce::String& name, float& start)
{
    // The four values are copied under one lock so that they belong to the same sample. The shared
    // pointer keeps the audio alive for the caller after a new sample is loaded, and on false the
    // arguments are left as they were.
    const juce::SpinLock::ScopedLockType sl (lock);
    if (sample == nullptr || sample->getNumSamples() < 2 || ! usableRate (sampleRate))
        return false;
    audio = sample;
    rate = sampleRate;
    name = sampleName;
    start = settings.start;
    return true;
}

//==============================================================================
int SamplePiano::maxKeyBase() const
{
    // Keeps the highest key at note 119: one octave can start as high as 108, eight octaves no
    // higher than 24.
    return 120 - 12 * keyOctaves();
}

int SamplePiano::shownKeyBase() const
{
    // keyBase itself is left alone, so the chosen octave returns when the width allows it. A base
    // of 96 shows as 84 with three octaves and as 96 again with two.
    return std::clamp (keyBase, 0, maxKeyBase());
}

void SamplePiano::setKeyBase (int note)
{
    // Rounds down to the C of the octave, so 61 becomes 60, and negative notes become 0.
    const int b = std::min (note < 0 ? 0 : note / 12 * 12, maxKeyBase());
    if (b == shownKeyBase())
        return;
    // The key under the mouse is about to stand for another note, so the held one is released
    // while its number is still known.
    if (heldKey >= 0)
    {
        const int held = heldKey;
        heldKey = -1;
        noteOff (held);
    }
    keyBase = b;
    saveState();
    updateKeyBaseLabel();
    repaint();
}

void SamplePiano::updateKeyBaseLabel()
{
    const int base = shownKeyBase();
    keyBaseLabel.setText (noteName (base), juce::dontSendNotification);
    octaveDownButton.setEnabled (base > 0);
    octaveUpButton.setEnabled (base < maxKeyBase());
}

void SamplePiano::updateNameLabel()
{
    // This method also reports the change, and so does everything that goes through
    // applySettingsToControls.
    if (onChanged)
        onChanged();
    juce::String name;
    bool loaded = false;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        loaded = sample != nullptr;
        name = sampleName;
    }
    // A sample without a name shows the same text as no sample.
    const bool shown = loaded && name.isNotEmpty();
    nameLabel.setText (shown ? name : juce::String ("Drop a sample"), juce::dontSendNotification);
    nameLabel.setColour (juce::Label::textColourId, juce::Colour (shown ? 0xffe7e9ea : 0xff9197a1));
}

void SamplePiano::setPlayIcons (const juce::Image& forward, const juce::Image& reverse, const juce::Image& backAndForth)
{
    forwardToggle.icon = forward;
    reverseToggle.icon = reverse;
    bounceToggle.icon = backAndForth;
    forwardToggle.repaint();
    reverseToggle.repaint();
    bounceToggle.repaint();
}

//==============================================================================
void SamplePiano::saveState()
{
    // Without a folder nothing is stored or reported either, so callers store their change
    // themselves first.
    if (folder == juce::File())
        return;

    // The controls win here over the record for whatever they hold. A change made to the record
    // alone survives only for fields without a control.
    const Settings s = readSettingsFromControls();
    storeSettings (s);
    if (onChanged)
        onChanged();

    auto* o = new juce::DynamicObject();
    // The var takes shared ownership of the object, so it is freed with root and needs no delete.
    juce::var root (o);
    o->setProperty ("level", (double) s.level);
    o->setProperty ("start", (double) s.start);
    o->setProperty ("end", (double) s.end);
    o->setProperty ("on", s.on);
    o->setProperty ("tune", s.tune);
    o->setProperty ("attack", (double) s.attack);
    o->setProperty ("decay", (double) s.decay);
    o->setProperty ("sustain", (double) s.sustain);
    o->setProperty ("release", (double) s.release);
    o->setProperty ("cutoff", (double) s.cutoff);
    o->setProperty ("fine", (double) s.fine);
    o->setProperty ("velocity", (double) s.velocity);
    o->setProperty ("tone", (double) s.tone);
    o->setProperty ("root", s.root);
    o->setProperty ("rootCents", (double) s.rootCents);
    o->setProperty ("voiceMode", s.voiceMode);
    o->setProperty ("glide", (double) s.glide);
    o->setProperty ("filterOn", s.filterOn);
    o->setProperty ("filterType", s.filterType);
    o->setProperty ("slope", s.slope);
    o->setProperty ("resonance", (double) s.resonance);
    o->setProperty ("filterEnv", (double) s.filterEnv);
    o->setProperty ("keyTrack", (double) s.keyTrack);
    o->setProperty ("drive", (double) s.drive);
    o->setProperty ("lfoRate", (double) s.lfoRate);
    o->setProperty ("lfoSync", s.lfoSync);
    o->setProperty ("lfoDepth", (double) s.lfoDepth);
    o->setProperty ("lfoTarget", s.lfoTarget);
    o->setProperty ("loop", s.loop);
    o->setProperty ("reverse", s.reverse);
    o->setProperty ("bounce", s.bounce);
    o->setProperty ("name", sampleName);
    // The chosen base is saved, not the one shown, so a narrow panel does not lose the octave.
    o->setProperty ("keyBase", keyBase);

    // The text goes through a temporary file, so a failed write keeps the old one.
    auto text = juce::JSON::toString (root, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
    // Nothing is written when the folder cannot be made, and either failure counts as a failed
    // save.
    noteSaveResult (FileReplace::makeFolder (folder) && FileReplace::replaceWithText (folder.getChildFile ("sampler.json"), text, false));
}

void SamplePiano::saveSample()
{
    if (folder == juce::File())
        return;
    // The settings and the name are saved first, also when there is no sample to write.
    saveState();

    SharedSample audio;
    double rate = 0.0;
    {
        // Only the pointer and the rate are taken under the lock. The shared pointer keeps the
        // audio alive while the slow file writing goes on without it.
        const juce::SpinLock::ScopedLockType sl (lock);
        audio = sample;
        rate = sampleRate;
    }
    const auto file = folder.getChildFile ("sample.wav");
    // With no sample the old file has to go, or loadState would bring the cleared sample back at
    // the next start.
    if (audio == nullptr)
    {
        file.deleteFile();
        return;
    }
    juce::String error;
    noteSaveResult (writeClipWav (file, *audio, 32, {}, error, rate));
}

// The settings and the sample file share one flag, so a good write of either lets the next failure
// be reported again.
void SamplePiano::noteSaveResult (bool ok)
{
    // Said once, until a write succeeds again.
    if (ok)
        saveFailureReported = false;
    else if (! saveFailureReported)
    {
        saveFailureReported = true;
        if (onStatus)
            onStatus (SaveFailures::message ("the Sampler", FileReplace::lastError()));
    }
}

void SamplePiano::loadState()
{
    if (folder == juce::File() || formatManager == nullptr)
        return;

    // Starting from the current settings means a missing or unreadable file leaves them as they
    // are.
    Settings s = settings;
    const auto jsonFile = folder.getChildFile ("sampler.json");
    juce::var o;
    if (jsonFile.existsAsFile() && JsonRead::parse (jsonFile.loadFileAsString(), o).wasOk() && o.isObject())
    {
        using namespace ClipJson;
        auto readF = [&o] (const char* key, float& field, float lo, float hi) { field = readFloat (o, key, field, lo, hi); };
        auto readI = [&o] (const char* key, int& field, int lo, int hi) { field = readInt (o, key, field, lo, hi); };
        readF ("level", s.level, 0.0f, 1.0f);
        readF ("start", s.start, 0.0f, 0.999f);
        readF ("end", s.end, 0.001f, 1.0f);
        // An absent key keeps the current power state instead of switching it.
        if (has (o, "on"))
            s.on = readBool (o, "on");
        readI ("tune", s.tune, -24, 24);
        readI ("root", s.root, 0, 127);
        readF ("rootCents", s.rootCents, -50.0f, 50.0f);
        readF ("attack", s.attack, 0.001f, 1.0f);
        readF ("decay", s.decay, 0.001f, 2.0f);
        readF ("sustain", s.sustain, 0.0f, 1.0f);
        readF ("release", s.release, 0.01f, 2.0f);
        readF ("fine", s.fine, -100.0f, 100.0f);
        readF ("velocity", s.velocity, 0.0f, 1.0f);
        readF ("tone", s.tone, 0.0f, 1.0f);
        readI ("voiceMode", s.voiceMode, 0, 1);
        readF ("glide", s.glide, 0.0f, 1.0f);
        readI ("filterType", s.filterType, 0, 3);
        readI ("slope", s.slope, 0, 1);
        readF ("cutoff", s.cutoff, 20.0f, 20000.0f);
        readF ("resonance", s.resonance, 0.0f, 1.0f);
        readF ("filterEnv", s.filterEnv, -1.0f, 1.0f);
        readF ("keyTrack", s.keyTrack, 0.0f, 1.0f);
        readF ("lfoRate", s.lfoRate, 0.1f, 20.0f);
        readF ("lfoDepth", s.lfoDepth, 0.0f, 1.0f);
        readI ("lfoTarget", s.lfoTarget, -1, 2);
        s.lfoSync = readBool (o, "lfoSync");
        s.loop = readBool (o, "loop");
        s.reverse = readBool (o, "reverse");
        // Reverse wins when a file has both set, so at most one direction toggle is lit.
        s.bounce = readBool (o, "bounce") && ! s.reverse;

        // Files of older versions kept the filter's shape in one "angle".
        if (has (o, "angle") && ! has (o, "filterType"))
        {
            const double angle = readNumber (o, "angle", 0.0, -1.0e9, 1.0e9);
            // An angle near 0 opens the cutoff fully. Otherwise it decides the slope, unless the
            // file has one: 0.7 gives 1 and 0.3 gives 0.
            if (angle <= 0.001)
                s.cutoff = 20000.0f;
            else if (! has (o, "slope"))
                s.slope = angle > 0.5 ? 1 : 0;
        }

        // Nothing in the panel turns the filter or drive on, or picks the filter target.
        s.filterOn = false;
        s.drive = 0.0f;
        if (s.lfoTarget == 1)
            s.lfoTarget = 0;
        // A target without depth is loaded as off. A click on its button then selects it and
        // raises the depth in chooseLfoTarget, where it would otherwise switch the target off.
        if (s.lfoTarget >= 0 && s.lfoDepth < 0.001f)
            s.lfoTarget = -1;

        const auto* nameValue = property (o, "name");
        const juce::String name = nameValue != nullptr && nameValue->isString() ? nameValue->toString() : juce::String();
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            sampleName = name;
        }
        const int stored = readInt (o, "keyBase", keyBase, intMin, intMax);
        // Rounds to a C and limits the range: 61 gives 60, while 200 gives 192 and then 116, which
        // shownKeyBase lowers to 108 or less.
        keyBase = std::clamp (stored / 12 * 12, 0, 116);
    }

    // The audio is loaded whether or not the settings could be read.
    const auto wavFile = folder.getChildFile ("sample.wav");
    if (wavFile.existsAsFile())
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (wavFile));
        if (reader != nullptr && reader->lengthInSamples >= 1 && reader->numChannels >= 1 && usableRate (reader->sampleRate))
        {
            // A longer file is cut to 30 seconds here rather than refused.
            const auto frames = std::min (maxFrames (reader->sampleRate), reader->lengthInSamples);
            SharedSample buffer;
            MipLevels levels;
            try
            {
                // The buffer counts its frames in int, so a count beyond that leaves it null and
                // the present sample in place.
                if (frames <= std::numeric_limits<int>::max())
                {
                    buffer = std::make_shared<SampleBuffer> ((int) reader->numChannels, (int) frames);
                    // The smaller levels are built before the lock is taken, as that is far too
                    // slow to do while the audio side may be waiting.
                    if (reader->read (buffer.get(), 0, (int) frames, 0, true, true))
                        levels = buildMipLevels (*buffer);
                    else
                        buffer.reset();
                }
            }
            catch (const std::bad_alloc&)
            {
                buffer.reset();
            }
            if (buffer != nullptr)
            {
                const double rate = reader->sampleRate;
                const juce::SpinLock::ScopedLockType sl (lock);
                // After the swap the old audio sits in buffer and levels. They were declared
                // outside this block, so they are freed once the lock has been released.
                std::swap (sample, buffer);
                std::swap (mipLevels, levels);
                sampleRate = rate;
            }
        }
    }

    // The record is stored first because the controls are set from it. Reading them back then
    // fills in the speed knob's position and keeps the end above the start.
    storeSettings (s);
    applySettingsToControls();
    storeSettings (readSettingsFromControls());
}

//==============================================================================
bool SamplePiano::loadFile (const juce::File& file, juce::String& error)
{
    // The checks from here on report through error and leave the present sample alone; nothing is
    // replaced before takeSample.
    if (formatManager == nullptr || ! file.existsAsFile())
    {
        error = noFileText;
        return false;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples < 1 || ! usableRate (reader->sampleRate) || reader->numChannels < 1)
    {
        error = notReadText;
        return false;
    }
    // At 44100 Hz the limit is 1323000 frames. Unlike loadState, this refuses a longer file
    // instead of cutting it.
    const auto limit = maxFrames (reader->sampleRate);
    if (reader->lengthInSamples > limit)
    {
        error = tooLongText;
        return false;
    }

    const int chunk = reader->getFormatName().containsIgnoreCase ("mp3") ? MainHelpers::fileMp3FrameSamples (file) : 1152;
    MainHelpers::SharedAudio audio;
    try
    {
        audio = MainHelpers::readAllSamples (*reader, chunk, limit);
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory leaves audio null and so ends in the same message as a file that
        // cannot be read.
        audio.reset();
    }
    if (audio == nullptr || audio->getNumSamples() < 1)
    {
        error = notReadText;
        return false;
    }

    takeSample (std::move (audio), file.getFileNameWithoutExtension(), reader->sampleRate);
    return true;
}

void SamplePiano::loadFromBuffer (const juce::AudioBuffer<float>& audio, const juce::String& name, double rate)
{
    // An empty buffer or an unusable rate is ignored without a message.
    if (audio.getNumSamples() < 1 || audio.getNumChannels() < 1 || ! usableRate (rate))
        return;
    // "sample.wav" comes back cut to 30 seconds, so a longer sample is refused
    // rather than shortened at the next start.
    if (audio.getNumSamples() > maxFrames (rate))
    {
        if (onStatus)
            onStatus (tooLongText);
        return;
    }

    SharedSample buffer;
    try
    {
        // The caller's buffer is only borrowed, so the sampler gets a copy that later changes to
        // the original cannot reach.
        buffer = std::make_shared<SampleBuffer> (audio.getNumChannels(), audio.getNumSamples());
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            buffer->copyFrom (ch, 0, audio, ch, 0, audio.getNumSamples());
    }
    catch (const std::bad_alloc&)
    {
        if (onStatus)
            onStatus (notReadText);
        return;
    }
    takeSample (std::move (buffer), name, rate);
}

void SamplePiano::takeSample (SharedSample buffer, const juce::String& name, double rate)
{
    MipLevels levels;
    try
    {
        // The levels are built before anything is replaced, so running out of memory here keeps
        // the old sample and its settings whole.
        levels = buildMipLevels (*buffer);
    }
    catch (const std::bad_alloc&)
    {
        if (onStatus)
            onStatus (notReadText);
        return;
    }

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // Audio, levels, rate and name change under one lock, so a reader that takes it never sees
        // a mix of two samples.
        std::swap (sample, buffer);
        std::swap (mipLevels, levels);
        sampleRate = rate;
        sampleName = name;
    }
    // The old buffer and levels are let go here, off the lock.
    buffer.reset();
    levels = {};

    updateNameLabel();
    // The reset has to come before findRoot, which searches from the start setting; the old
    // sample's start means nothing for this one.
    storeSettings (resetKeeping (settings));
    applySettingsToControls();
    storeSettings (readSettingsFromControls());
    saveState();
    repaint();

    // The root is found before saveSample because that also writes the settings, and so the new
    // root reaches the file. If no note is found, the previous root stays.
    findRoot();
    saveSample();

    // Slice points belong to the sample they were cut from.
    makeSlices();
    refreshSliceControls();
    if (onSlicesChanged)
        onSlicesChanged();
}

void SamplePiano::clearSample()
{
    SharedSample oldSample;
    MipLevels oldLevels;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The voices are stopped under the same lock as the swap, so none is left playing a sample
        // that is gone. A juce::SpinLock cannot be taken twice by one thread, so stopAllVoices
        // must not lock it again.
        stopAllVoices();
        std::swap (sample, oldSample);
        std::swap (mipLevels, oldLevels);
        sampleName.clear();
    }
    // The memory is freed after the lock is released, as in takeSample.
    oldSample.reset();
    oldLevels = {};

    storeSettings (resetKeeping (settings));
    applySettingsToControls();
    storeSettings (readSettingsFromControls());
    saveState();
    repaint();
    updateNameLabel();
    // The sample is null by now, so this deletes "sample.wav".
    saveSample();

    // The slices are made again after the sample is gone, so that none from the old one remain.
    makeSlices();
    refreshSliceControls();
    if (onSlicesChanged)
        onSlicesChanged();
    if (onStatus)
        onStatus ("Sampler cleared.");
}

void SamplePiano::chooseSample()
{
    // One dialog at a time: the flag stays set until the callback below has run.
    if (chooserOpen)
        return;
    chooserOpen = true;
    FileDialog::Request request;
    request.title = "Load a sample";
    request.purpose = "samplerSample";
    request.patterns = "*.wav;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.opus";
    chooser = std::make_shared<FileDialog> (request, this);
    // The panel may be deleted while the dialog is open, so the callback checks this pointer
    // before it touches any member.
    juce::Component::SafePointer<SamplePiano> safe (this);
    chooser->launch ([safe] (const juce::Array<juce::File>& chosen)
                          {
                              if (safe == nullptr)
                                  return;
                              // Cleared before the choice is looked at, so a cancelled dialog or a
                              // failed load still lets the next one open.
                              safe->chooserOpen = false;
                              const auto file = chosen.isEmpty() ? juce::File() : chosen[0];
                              if (file != juce::File() && file.existsAsFile())
                              {
                                  juce::String error;
                                  // Only failures are reported here; the message for a loaded
                                  // sample comes from findRoot.
                                  if (! safe->loadFile (file, error) && error.isNotEmpty() && safe->onStatus)
                                      safe->onStatus (error);
                              }
                          });
}

//==============================================================================
void SamplePiano::findRoot()
{
    SharedSample audio;
    double rate = 0.0;
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        audio = sample;
        rate = sampleRate;
        name = sampleName;
    }
    if (audio == nullptr || ! usableRate (rate) || audio->getNumSamples() < 1)
        return;

    const int frames = audio->getNumSamples();
    // Skips what lies before the start setting: 0.25 of 44100 frames begins at 11025. The clamp
    // leaves at least one frame to search.
    const int first = std::clamp ((int) std::trunc ((double) settings.start * frames), 0, frames - 1);
    int note = 60;
    float cents = 0.0f;
    bool found = false;
    try
    {
        // The installed sample never changes, so the search reads it in place.
        const juce::AudioBuffer<float> part (audio->getArrayOfWritePointers(), audio->getNumChannels(), first, frames - first);
        // part refers to the sample's own memory and copies no audio. Running out of memory during
        // the search counts as no note found.
        found = detectRootNote (part, rate, note, cents);
    }
    catch (const std::bad_alloc&)
    {
        found = false;
    }

    auto& rootControl = knob (rootKnob);
    if (found)
    {
        auto s = settings;
        s.root = note;
        s.rootCents = cents;
        // rootCents has no knob and must go through the record, while the root must also go into
        // its knob. Otherwise the read below would put the old root back.
        storeSettings (s);
        rootControl.defaultValue = note;
        rootControl.setValue (note);
        storeSettings (readSettingsFromControls());
        if (onStatus)
            onStatus ("Sampler loaded " + name + ". It plays " + rootControl.getText()
                      + (juce::roundToInt (cents) != 0 ? " cents" : "") + ", so each key now sounds its own note.");
    }
    else if (onStatus)
    {
        onStatus ("Sampler loaded " + name + ". No single note found, so Root stays "
                  + (rootControl.format ? rootControl.format (settings.root) : juce::String (settings.root)) + ".");
    }
}

// Accepts a note only if it outweighs the others clearly and sounds for enough of the loud time.
// On false, note and cents are left as they were.
bool SamplePiano::detectRootNote (const juce::AudioBuffer<float>& audio, double rate, int& note, float& cents)
{
    if (! usableRate (rate))
        return false;
    // Four seconds at most are searched, which is 176400 frames at 44100 Hz.
    const int frames = std::min (audio.getNumSamples(), (int) std::min (4.0 * rate, (double) std::numeric_limits<int>::max()));
    const int channels = audio.getNumChannels();
    if (frames < 1 || channels < 1)
        return false;

    // head points at the same samples without copying them; the const_cast is there because the
    // constructor takes non-const pointers.
    juce::AudioBuffer<float> head (const_cast<float* const*> (audio.getArrayOfReadPointers()), channels, frames);
    const std::atomic<bool> stop { false };
    const auto result = NoteGrab::findNotes (head, true, &stop, rate, 0.5f);

    double weight[128] {}, time[128] {}, total = 0.0;
    for (const auto& n : result.notes)
    {
        const int k = std::clamp ((int) n.note, 0, 127);
        // Long, loud notes count most. A note of 1 s at 0.8 against one of 0.5 s at 0.6 weighs 0.8
        // of 1.1 in total, which passes the 60 percent asked for below.
        weight[k] += n.length * n.velocity;
        time[k] += n.length;
        total += n.length * n.velocity;
    }
    int best = 0;
    for (int k = 1; k < 128; ++k)
        if (weight[k] > weight[best])
            best = k;
    // Written as a negation so that a total of 0 and NaN both fail.
    if (! result.ok || ! (total > 0.0) || weight[best] < 0.6 * total)
        return false;

    // The note must also sound for a good part of the time the sample is loud.
    const int window = std::max (1, (int) std::trunc (rate * 0.02));
    // At 44100 Hz a window is 882 frames and four seconds make 200 of them. A shorter rest at the
    // end is left out.
    const int windows = frames / window;
    std::vector<double> levels ((size_t) windows, 0.0);
    double peak = 0.0;
    for (int w = 0; w < windows; ++w)
    {
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = audio.getReadPointer (ch, w * window);
            double squares = 0.0;
            for (int i = 0; i < window; ++i)
                squares += (double) x[i] * x[i];
            // The level of a window is the sum of its channels' root mean squares. It is compared
            // only with the peak of the same sums, so the channel count does not matter.
            sum += std::sqrt (squares / window);
        }
        levels[(size_t) w] = sum;
        peak = std::max (peak, sum);
    }
    int loud = 0;
    // Loud means above 3 percent of the loudest window. In silence the peak is 0 and no window
    // counts.
    for (double l : levels)
        loud += l > 0.03 * peak ? 1 : 0;

    // With 150 loud windows of 882 frames at 44100 Hz, 3 seconds, the note must sound for at least
    // 1.2 seconds.
    if (time[best] < 0.4 * loud * window / rate)
        return false;
    note = best;
    cents = (float) std::clamp (result.tuningCents, -50.0, 50.0);
    return true;
}
