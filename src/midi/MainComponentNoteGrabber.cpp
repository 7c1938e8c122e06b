/*
 * Connects the note grabber panel to the main component through callbacks. A dropped clip is found
 * by its id and its cropped audio is copied into the panel. Notes, a found scale, preview notes
 * and status text travel back out to the keyboard synth, the MIDI tools, the sample piano and the
 * status line.
 */
#include "app/MainComponent.h"
#include "clips/MainHelpersAnalysis.h"

#include <algorithm>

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
        // The negated rate test also turns away NaN.
        if (! clip.hasAudio() || clip.numSamples() <= 0 || ! (clip.sampleRate >= 1000.0))
            return;
        const int frames = clip.numSamples();
        const int first = std::clamp (clip.cropStart, 0, frames - 1);
        // A negative crop end means the end of the clip. Otherwise at least one frame is kept:
        // with 1000 frames, start 200 and end 100 give 200 to 201.
        const int last = clip.cropEnd < 0 ? frames : std::clamp (clip.cropEnd, first + 1, frames);
        const int channels = clip.audio->getNumChannels();
        auto copy = std::make_shared<juce::AudioBuffer<float>> (channels, last - first);
        for (int ch = 0; ch < channels; ++ch)
            copy->copyFrom (ch, 0, *clip.audio, ch, first, last - first);
        noteGrabberPanel.setAudio (std::move (copy), clip.sampleRate, clip.name, clip.bpm);
    };
    grabber.onToRoll = [this] (const std::vector<NoteGrab::Note>& notes, double bpm)
    {
        // Zero, negative or NaN tempo falls back to the app's own.
        if (! (bpm > 0.0))
            bpm = tempo;
        // The notes are offered first, so a closed roll opens only if they were taken.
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
            samplePiano.noteOn (note, 0.85f);
        }
        else
        {
            keyboardSynth.noteOff (note);
            samplePiano.noteOff (note);
        }
    };
}
