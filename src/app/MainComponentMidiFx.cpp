/*
 * Applies the chord and scale settings to both note mappers and the shared MIDI scale, and learns
 * a custom scale from played notes. Changes pass through setMidiFx, which also stores and reports
 * them. During a learn, markLearnNote collects notes in atomic words, and takeLearntNotes empties
 * these into a mask of steps above the key. midiToolsSettings is the copy that learning and found
 * scales edit, while midiFxSettings holds what was last applied.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/ScaleTable.h"

#include <algorithm>
#include <cmath>

void MainComponent::setMidiFx (const MidiFxSettings& settings, bool store)
{
    // Both comparisons must come before midiFxSettings is overwritten below. They choose the
    // status message, with a chord change reported ahead of a scale change.
    const bool chordChanged = settings.chordOn != midiFxSettings.chordOn || settings.chordType != midiFxSettings.chordType;
    const bool scaleChanged = settings.scaleOn != midiFxSettings.scaleOn || settings.key != midiFxSettings.key
                           || settings.scale != midiFxSettings.scale;
    midiFxSettings = settings;

    const bool learn = learnOnShared.load();
    auto forMappers = settings;
    if (learn)
        forMappers.scaleOn = false;   // while learning, keys play unsnapped
    // The mappers get the copy with the scale off during a learn, while the shared scale and the
    // session get the settings as given.
    synthMapper.setSettings (forMappers);
    samplerMapper.setSettings (forMappers);
    sharedMidiScale().set (settings);

    if (store)
        SettingsStore::setSessionString ("midiFx", midiFxToString (settings));

    if (learn)
        setStatus ("Learn: play the notes of your scale on any keyboard. Click Learn again when you are done.");
    else if (chordChanged)
        setStatus (settings.chordOn ? "Chord: " + juce::String (chordTable()[(size_t) std::clamp ((int) settings.chordType, 0, numChordTypes - 1)].name)
                                          + ". Each key plays the chord."
                                    : juce::String ("Chord off."));
    else if (scaleChanged)
        setStatus (settings.scaleOn ? "Scale: " + juce::String (midiKeyNames[std::clamp ((int) settings.key, 0, 11)]) + " "
                                          + scaleNameOf (settings.scale) + "."
                                    : juce::String ("Scale off."));

    // An Auto-Tune on the MIDI scale follows it.
    if (autoTuneApplied.useMidiScale)
        setAutoTune (autoTuneApplied, false);
}

void MainComponent::markLearnNote (int note)
{
    if (! learnOnShared.load() || note < 0 || note >= 128)
        return;
    // Four words of 32 bits cover the 128 notes. Note 61 goes to word 1 (61 >> 5), bit 29 (61 &
    // 31). The atomic or keeps notes marked by another thread at the same moment.
    learnNotes[note >> 5].fetch_or (1u << (note & 31));
}

// Starts or ends a learn. Either way the collected note bits are cleared, so notes not yet taken
// are dropped. learnedMask is reset only at the start, because the end still reads it for the
// status text.
void MainComponent::setScaleLearn (bool on)
{
    learnOn = on;
    learnOnShared.store (on);
    for (auto& word : learnNotes)
        word.store (0);
    if (on)
    {
        learnedMask = 0;
        midiToolsSettings.scale = customScaleIndex;
        midiToolsSettings.scaleOn = true;
    }
    // learnOnShared is already set, so this call gives the mappers an unsnapped scale at the start
    // and the real setting at the end.
    setMidiFx (midiToolsSettings, true);
    if (! on)
    {
        // The learn's end says what it gave: the key, and the notes the keys now keep to.
        const int key = std::clamp ((int) midiToolsSettings.key, 0, 11);
        juce::StringArray notes;
        // Bits count steps above the key, not fixed notes. With key 2, bits 0, 4 and 7 name the
        // entries 2, 6 and 9 of midiKeyNames.
        for (int step = 0; step < 12; ++step)
            if ((learnedMask >> step) & 1)
                notes.add (midiKeyNames[(key + step) % 12]);
        setStatus (notes.isEmpty() ? juce::String ("Learn off. No notes were played.")
                                   : "Learn off. Scale: " + juce::String (midiKeyNames[key]) + " "
                                         + scaleNameOf (midiToolsSettings.scale) + " (" + notes.joinIntoString (" ") + ").");
    }
}

void MainComponent::takeLearntNotes()
{
    for (int w = 0; w < 4; ++w)
    {
        // Reading and clearing in one atomic step means a note marked meanwhile is either in these
        // bits or left for the next call.
        const auto bits = learnNotes[w].exchange (0);
        for (int b = 0; b < 32; ++b)
        {
            if (((bits >> b) & 1u) == 0 || ! learnOn)
                continue;
            const int note = w * 32 + b;
            // The remainder can be negative in C++. Note 0 with key 5 gives -5, which becomes step
            // 7; note 60 with key 2 gives 58 % 12 = 10.
            int pc = (note - midiToolsSettings.key) % 12;
            if (pc < 0)
                pc += 12;
            learnedMask |= 1 << pc;
            midiToolsSettings.customMask = learnedMask;
            midiToolsSettings.scale = customScaleIndex;
            setMidiFx (midiToolsSettings, true);
        }
    }
}

// Takes a found key and scale into the settings. A negative scale means it has no table entry, so
// the low 12 bits of mask become the custom scale. scaleOn is left as it was.
void MainComponent::useFoundScale (int key, int scale, int mask)
{
    auto settings = midiToolsSettings;
    settings.key = std::clamp (key, 0, 11);
    if (scale < 0)
    {
        settings.customMask = mask & 0xFFF;
        settings.scale = customScaleIndex;
    }
    else
    {
        settings.scale = std::clamp (scale, 0, numScales - 1);
    }
    midiToolsSettings = settings;
    setMidiFx (settings, true);
    // Set after setMidiFx so that this message replaces the one given there.
    setStatus ("MIDI Scale is now " + juce::String (midiKeyNames[settings.key]) + " " + scaleNameOf (settings.scale)
               + (settings.scaleOn ? "." : ". Turn Scale on to keep the keys in it."));
}

namespace
{
    // "midiKeysTarget" as saved: a number held to 0..1; anything else, or
    // nothing, is the Sampler.
    int midiFxSavedKeysTarget (const juce::var& session)
    {
        const auto value = session.getProperty ("midiKeysTarget", {});
        if (value.isInt() || value.isInt64() || value.isBool())
            return (juce::int64) value <= 0 ? 0 : 1;
        // Non-finite numbers skip this and fall to the default 1. Fractions below 1 count as 0, so
        // 0.7 gives 0.
        if (value.isDouble() && std::isfinite ((double) value))
            return (double) value < 1.0 ? 0 : 1;
        return 1;
    }
}

// Fills the settings and mappers directly instead of through setMidiFx, so start-up writes nothing
// back and shows no status. Both settings copies begin equal.
void MainComponent::restoreMidiFx()
{
    const auto session = SettingsStore::loadSession();
    MidiFxSettings settings;
    midiFxFromString (session.getProperty ("midiFx", {}).toString(), settings);
    midiFxSettings = settings;
    midiToolsSettings = settings;
    synthMapper.setSettings (settings);
    samplerMapper.setSettings (settings);
    sharedMidiScale().set (settings);
    keysTarget.store (midiFxSavedKeysTarget (session));
}
