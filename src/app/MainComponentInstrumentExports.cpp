// The Export menu's instrument exports (drum sounds, the drum sequence, the
// piano roll as audio, both as MIDI files) and the window screenshot. All on
// the message thread: each export asks for a folder, then writes into it
// inside the chooser's callback, replacing files of the same name.

#include "app/MainComponent.h"
#include "base/FileReplace.h"
#include "base/SettingsStore.h"
#include "audio/ClipAudioWriter.h"

namespace
{
    // One set flag is enough to block: the folder, export, import and work choosers share this
    // test, so an instrument export does not start while one of them is up.
    bool instrumentExportBlocked (const MainComponent& m)
    {
        return m.folderChooserOpen || m.exportChooserOpen || m.importChooserOpen || m.workChooserOpen;
    }

    // Opens the folder chooser unless another chooser is open or there is
    // nothing to export; `write` runs with the chosen folder.
    void runInstrumentExport (MainComponent& m, bool hasContent, const juce::String& emptyText, const juce::String& title,
                              std::function<void (MainComponent&, const juce::File&)> write)
    {
        if (instrumentExportBlocked (m))
            return;
        // The caller worked this out before the chooser opens. The content can change while the
        // user picks a folder, so `write` still has to cope with finding nothing.
        if (! hasContent)
        {
            m.setStatus (emptyText);
            return;
        }
        // Set before the chooser shows and cleared in its callback. In between, a second export
        // stops at the test above, without a status text.
        m.exportChooserOpen = true;
        // The callback can run after the component is gone. The safe pointer turns null then,
        // where a captured reference would dangle.
        juce::Component::SafePointer<MainComponent> safe (&m);
        m.showChooser ({ title, m.saveFolder, {}, false, true, "export" },
                       [safe, write = std::move (write)] (const juce::File& folder)
                       {
                           auto* main = safe.getComponent();
                           if (main == nullptr || main->shuttingDown)
                               return;
                           // Cleared before the folder is looked at, so a cancelled or refused
                           // choice also lets the next export start.
                           main->exportChooserOpen = false;
                           // An empty File means no folder was chosen: neither branch runs and the
                           // status line stays as it is. A folder that refuses new files is
                           // reported here and `write` is not called.
                           if (folder != juce::File() && FileReplace::refusesNewFiles (folder))
                               main->setStatus ("Could not export to " + folder.getFullPathName() + ": "
                                                + FileReplace::notWritableText + ".");
                           else if (folder != juce::File())
                               write (*main, folder);
                       });
    }

    // Writes one MIDI file into the folder and reports it.
    void writeInstrumentMidi (MainComponent& m, const juce::File& folder, const char* fileName, const char* what,
                              const juce::String& fallbackError,
                              const std::function<bool (const juce::File&, juce::String&)>& write)
    {
        const auto file = folder.getChildFile (fileName);
        juce::String error;
        // The writer fills `error` by reference. Its own text is shown first; the fallback covers
        // a false result that came with no text.
        if (write (file, error))
            m.setStatus ("Exported " + juce::String (what) + " to " + file.getFullPathName() + ".");
        else
            m.setStatus (error.isNotEmpty() ? error : fallbackError);
    }
}

void MainComponent::exportDrumKit (DrumRack::ExportPart part)
{
    // Part 0 is the drum sounds, any other value the sequence. The lambda captures just this bool
    // and gets the component as an argument, so it holds no pointer of its own.
    const bool sounds = part == 0;
    runInstrumentExport (*this, sounds ? drumRack.hasAnySample() : drumRack.hasSteps(),
                         sounds ? "The drum rack is empty." : "The sequence is empty.",
                         sounds ? "Export drums" : "Export sequence",
                         [sounds] (MainComponent& m, const juce::File& folder)
                         {
                             // Runs once the folder is chosen, so it takes the rack and the tempo
                             // as they are then, not as they were when the menu item was picked.
                             const auto result = m.drumRack.exportAudio (folder, sounds ? 0 : 1, m.tempo);
                             // An empty error text means success. The pad count is read for sounds
                             // alone: 1 gives "1 drum sound to", 3 gives "3 drum sounds to".
                             if (result.error.isNotEmpty())
                                 m.setStatus (result.error);
                             else if (sounds)
                                 m.setStatus ("Exported " + juce::String (result.padsWritten)
                                              + (result.padsWritten == 1 ? " drum sound to " : " drum sounds to ")
                                              + folder.getFullPathName() + ".");
                             else
                                 m.setStatus ("Exported the sequence to " + folder.getFullPathName() + ".");
                         });
}

void MainComponent::exportPianoRoll()
{
    runInstrumentExport (*this, keyboardSynth.hasRollNotes(), "The piano roll is empty.", "Export piano roll",
                         [] (MainComponent& m, const juce::File& folder)
                         {
                             // An existing folder skips the creation. Otherwise both a failed
                             // result and a path that still is no directory end the export before
                             // the roll is rendered.
                             if (! folder.isDirectory() && (folder.createDirectory().failed() || ! folder.isDirectory()))
                             {
                                 m.setStatus ("Could not create " + folder.getFullPathName());
                                 return;
                             }
                             // The bounce and the WAV writer must get the same rate, or the file
                             // would play at the wrong speed and pitch: at 48000, one second is
                             // 48000 samples per channel.
                             constexpr double rate = 48000.0;
                             juce::AudioBuffer<float> audio;
                             if (! m.keyboardSynth.bounceRoll (audio, rate, m.tempo))
                             {
                                 // With notes the render has already said why it could not play them.
                                 if (! m.keyboardSynth.hasRollNotes())
                                     m.setStatus ("The piano roll is empty.");
                                 return;
                             }
                             const auto file = folder.getChildFile ("Piano Roll.wav");
                             juce::String error;
                             if (writeClipWav (file, audio, 24, {}, error, rate))
                                 m.setStatus ("Exported the piano roll to " + file.getFullPathName() + ".");
                             else
                                 m.setStatus (error.isNotEmpty() ? error : juce::String ("Could not write the piano roll."));
                         });
}

void MainComponent::exportSequenceMidi()
{
    runInstrumentExport (*this, drumRack.hasSteps(), "The sequence is empty.", "Export sequence MIDI",
                         [] (MainComponent& m, const juce::File& folder)
                         {
                             writeInstrumentMidi (m, folder, "Sequence.mid", "the sequence", "Could not write the sequence.",
                                                  [&m] (const juce::File& file, juce::String& error)
                                                  {
                                                      // The drum note is read at write time, with 36 as
                                                      // the fallback and 0 to 127, the MIDI note range, as
                                                      // bounds. Capturing `m` by reference works because
                                                      // writeInstrumentMidi calls this before it returns.
                                                      return m.drumRack.writeMidiFile (file, SettingsStore::sessionInt ("midiDrum", 36, 0, 127),
                                                                                       error, m.tempo);
                                                  });
                         });
}

void MainComponent::exportRollMidi()
{
    runInstrumentExport (*this, keyboardSynth.hasRollNotes(), "The piano roll is empty.", "Export piano roll MIDI",
                         [] (MainComponent& m, const juce::File& folder)
                         {
                             writeInstrumentMidi (m, folder, "Piano Roll.mid", "the piano roll", "Could not write the piano roll.",
                                                  [&m] (const juce::File& file, juce::String& error)
                                                  { return m.keyboardSynth.writeRollMidi (file, error, m.tempo); });
                         });
}

//==============================================================================
juce::File MainComponent::screenshotFolder()
{
    // Builds the path only; takeScreenshot creates the folder.
    return juce::File::getSpecialLocation (juce::File::userPicturesDirectory).getChildFile ("Orvex");
}

void MainComponent::takeScreenshot()
{
    auto* window = getTopLevelComponent();
    float scale = 1.0f;
    // The picture is drawn at the scale of the window's display: at 1.5, a window of 1000 by 600
    // gives 1500 by 900 pixels. With no display found the scale stays 1.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds()))
        scale = (float) display->scale;
    // Renders the components instead of reading the screen, so other windows lying on top do not
    // show. A window without area yields an invalid image, caught below.
    const auto picture = window->getWidth() > 0 && window->getHeight() > 0
                             ? window->createComponentSnapshot (window->getLocalBounds(), true, scale)
                             : juce::Image();
    if (! picture.isValid())
    {
        setStatus ("Could not take a screenshot.");
        return;
    }

    const auto folder = screenshotFolder();
    folder.createDirectory();
    // The time is written with hyphens because Windows forbids colons in file names.
    const auto stem = "Screenshot " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    auto file = folder.getChildFile (stem + ".png");
    // Two pictures within one second share a stem, so the second becomes "_2", the third "_3". The
    // name must be free, since a FileOutputStream appends to an existing file.
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + "_" + juce::String (n) + ".png");

    bool written = false;
    {
        // The inner block closes the stream before deleteFile below, as Windows cannot delete a
        // file that is still open.
        juce::FileOutputStream out (file);   // buffered
        juce::PNGImageFormat png;
        written = out.openedOk() && png.writeImageToStream (picture, out);
        // Buffered bytes may reach the disk only here, so a full disk can show up this late. The
        // status is read after the flush for that reason.
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    if (! written)
    {
        // Removes a partly written picture, so that no broken PNG stays behind.
        file.deleteFile();
        setStatus ("Could not save the screenshot.");
        return;
    }
    setStatus ("Screenshot saved in " + folder.getFullPathName() + ": " + file.getFileName() + ".");
}
