/*
 * Connects the note grabber panel to the rest of the window through callbacks. Audio comes in when
 * a clip is dropped, and notes go out to the piano roll, a found scale to the MIDI tools and
 * preview notes to an instrument. The callbacks capture this, so the panel must not call them
 * after the window is gone.
 */
#include "app/MainComponent.h"
#include "clips/MainHelpersAnalysis.h"
#include "clips/InstrumentLinks.h"

#include <cmath>

void MainComponent::setupNoteGrabber()
{
    auto& grabber = noteGrabberPanel;
    grabber.formatManager = &formatManager;
    grabber.tempoFn = [] (const juce::AudioBuffer<float>& audio, double rate)
    {
        return MainHelpers::estimateTempo (audio, 0, audio.getNumSamples(), rate, 60.0);
    };
    grabber.onStatus = [this] (const juce::String& text) { setStatus (text); };
    grabber.appTempo = [this] { return tempo; };
    grabber.onClipDropped = [this] (const juce::String& id)
    {
        const int row = clipIndexById (id);
        if (row < 0)
            return;
        const auto& clip = clips[(size_t) row];
        if (auto region = InstrumentLinks::cropOf (clip))
            noteGrabberPanel.setAudio (std::move (region), clip.sampleRate, clip.name, clip.bpm);
    };
    grabber.onToRoll = [this] (const std::vector<NoteGrab::Note>& notes, double bpm)
    {
        // An unusable tempo, such as 0 or NaN, is replaced by the app's own.
        if (! std::isfinite (bpm) || bpm <= 0.0)
            bpm = tempo;
        // The roll section opens only if the synth took the notes.
        if (keyboardSynth.takeGrabbedNotes (notes, bpm) && ! isSectionOpen (sectionRoll))
        {
            deviceOpen[sectionRoll] = true;
            if (auto* button = deviceButton (sectionRoll))
                button->setToggleState (isSectionOpen (sectionRoll), juce::dontSendNotification);
            resized();
        }
    };
    grabber.onUseScale = [this] (int key, int scale, int mask)
    {
        useFoundScale (key, scale, mask);
        refreshMidiTools();
    };
    grabber.onPreviewNote = [this] (int note, bool on)
    {
        if (on)
        {
            if (keysTarget.load() == 1)
                samplePiano.noteOn (note, 0.85f);
            else
                keyboardSynth.noteOn (note, 0.85f);
        }
        else
        {
            // The keys target may change while a note is held, so both instruments get the
            // note-off and none is left sounding.
            keyboardSynth.noteOff (note);
            samplePiano.noteOff (note);
        }
    };
}
