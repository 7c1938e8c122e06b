// Paints the MIDI tools section (Scale tab), the note grabber with a
// reading, and the MIDI settings panel under the program's look and writes
// them as PNG files: midi_panel_shots <folder> (midi-tools-scale.png,
// note-grabber.png, midi-settings.png).

#include "app/MainComponent.h"
#include "midi/MidiPanel.h"
#include "midi/MidiToolsPanel.h"
#include "midi/NoteGrabberPanel.h"
#include "PanelShots.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Fills each panel with fixed example values, lets it refresh itself and saves a snapshot, with a
// temporary data folder in force throughout. The tools and grabber panels stand alone, while the
// settings panel needs a whole MainComponent behind it. Exit code 2 means no output folder, 1 that
// at least one picture wasn't written.
int main (int argc, char** argv)
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "midi_panel_shots", folder))
        return 2;
    const PanelShots::Session session;
    // A non-null createInstance makes JUCE's isStandaloneApp() answer true, though this factory
    // supplies no application object.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvex-midi-shots-" + juce::String (juce::Random().nextInt64() & 0xffffff), "", false);
    data.createDirectory();
    // Set before any panel is built and undone only after the last block has closed, so
    // MainComponent is both created and destroyed under the temporary folder.
    DataFolders::setDataFolderOverride (data);

    int result = 0;
    const auto shoot = [&] (juce::Component& c, int w, int h, const char* file)
    {
        c.setSize (w, h);
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        if (! PanelShots::writePng (image, folder.getChildFile (file)))
            result = 1;
    };
    {
        MidiToolsPanel tools;
        tools.settings.scaleOn = true;
        tools.settings.key = 2;
        tools.settings.scale = 1;
        tools.refresh();
        tools.showSection (2);
        shoot (tools, 900, 150, "midi-tools-scale.png");

        NoteGrabberPanel grabber;
        grabber.audio = std::make_shared<juce::AudioBuffer<float>> (1, 100);
        grabber.sampleName = "Lead line";
        NoteGrab::Result r;
        r.ok = true;
        r.keys = { { 2, true, 1.0 }, { 5, false, 0.8 } };
        // Rotates a 12-bit scale mask up by two semitones. 0x6ad has bits 0, 2, 3, 5, 7, 9 and 10;
        // shifted by 2 they become 2, 4, 5, 7, 9, 11 and 12, and the right shift by 10 brings bit
        // 12 back as bit 0, giving 0xab5.
        r.scaleMask = ((0x6ad << 2) | (0x6ad >> 10)) & 0xfff; // D Dorian
        r.scaleIndex = 1;
        r.tempo = 96.0;
        r.duration = 6.0;
        r.tuningCents = 7.0;
        // The last pitch, 70, is pitch class 10 and lies outside the mask above. The twelfth entry
        // starts at 5.5 and lasts 0.4, so the line stays inside the 6.0 duration.
        const int line[] = { 62, 65, 69, 67, 65, 64, 62, 60, 62, 69, 72, 70 };
        for (int i = 0; i < 12; ++i)
            r.notes.push_back ({ i * 0.5, 0.4, line[i], 100 });
        grabber.result = r;
        grabber.showResult();
        shoot (grabber, 900, 360, "note-grabber.png");
    }
    {
        MainComponent main;
        MidiPanel panel (main);
        shoot (panel, 460, 248, "midi-settings.png");
    }
    DataFolders::setDataFolderOverride ({});
    data.deleteRecursively();
    return result;
}
