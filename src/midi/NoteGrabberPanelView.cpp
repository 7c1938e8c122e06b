// The note grabber's controls, result lines, notes view, drops, file
// loading and MIDI export (message thread).
#include "midi/NoteGrabberPanel.h"
#include "base/ScaleTable.h"
#include "effects/PanelStyle.h"

#include <algorithm>
#include <cmath>

namespace
{
    const char* const grabberNoteNames[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Used for drops only. chooseFile has its own list of patterns, so a new type has to be added
    // in both places.
    const char* const grabberExtensions = "wav;aif;aiff;flac;ogg;mp3;opus";

    juce::String grabberPitchName (int pitchClass)
    {
        // In C++ the remainder keeps the sign, so one modulo is not enough for negative input: -1
        // % 12 is -1, adding 12 gives 11, and the name is "B".
        return grabberNoteNames[((pitchClass % 12) + 12) % 12];
    }

    bool grabberHasSoundExtension (const juce::String& path)
    {
        // The dot is cut off and the case lowered before the lookup, so "Loop.WAV" is compared as
        // "wav". A name without an extension is refused by the empty check.
        const auto ext = juce::File (path).getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
        return ext.isNotEmpty() && juce::StringArray::fromTokens (grabberExtensions, ";", "").contains (ext);
    }

    void grabberStyleButton (juce::TextButton& b, const juce::String& text, const juce::String& tip)
    {
        b.setButtonText (text);
        b.setTooltip (tip);
        PanelStyle::styleToggle (b, false);
    }

    // The whole number when the tempo is one, else one decimal.
    juce::String grabberTempoText (double bpm)
    {
        // A tempo within 1e-9 of a whole number counts as whole: 120.0 gives "120", while 98.46
        // gives "98.5".
        const double rounded = std::round (bpm);
        return std::abs (bpm - rounded) < 1e-9 ? juce::String ((juce::int64) rounded) : juce::String (bpm, 1);
    }

    bool grabberIsBlackKey (int note)
    {
        // Folded into 0..11 as in grabberPitchName: note 61 gives 1, which is C# and therefore
        // black.
        const int pc = ((note % 12) + 12) % 12;
        return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
    }
}

//==============================================================================
NoteGrabberPanel::NoteGrabberPanel()
{
    // An opaque component must cover its whole area; paint does so by filling it with black first.
    setOpaque (true);
    grabberStyleButton (loadButton, "Load", "Load a sound file to read. You can also drop a file or a clip from the list here.");
    loadButton.onClick = [this] { chooseFile(); };
    grabberStyleButton (grabButton, "Grab", "Read the notes again, after changing Sensitivity or the mode.");
    grabButton.onClick = [this] { start(); };
    grabberStyleButton (modeButton, "Poly",
                        "Click to change how it reads. Poly writes down every note, for a clean instrument. Mono keeps one note at a time, "
                        "for a melody or a bass. Chords names the chords, for a full mix, and writes each one as a block with its bass.");
    modeButton.onClick = [this]
    {
        // Steps 0, 1, 2 and back to 0. The button is updated separately because start returns
        // before showing anything when no sound is loaded.
        mode = (mode + 1) % 3;
        updateButtons();
        start();
    };
    grabberStyleButton (toRollButton, "To Roll",
                        "Put the notes on the piano roll at the playhead, on its grid. They keep their place in the sample's beat, "
                        "so a sample at another tempo still lines up with the bars.");
    toRollButton.onClick = [this] { toRoll(); };
    grabberStyleButton (exportButton, "Export MIDI", "Save the notes as a MIDI file at the sample's tempo.");
    exportButton.onClick = [this] { exportMidi(); };
    grabberStyleButton (scaleButton, "Use in Scale", "Set MIDI > Scale to Custom with the notes found here, starting on the key found.");
    scaleButton.onClick = [this] { useInScale(); };

    sensitivityKnob.label = "Sensitivity";
    sensitivityKnob.setTooltip ("Higher keeps quieter notes; lower keeps only the clear ones. In Chords, higher follows quicker changes. "
                                "Grab reads again.");
    sensitivityKnob.minimum = 0.0f;
    sensitivityKnob.maximum = 1.0f;
    sensitivityKnob.interval = 0.0f;
    sensitivityKnob.defaultValue = 0.5f;
    sensitivityKnob.value = 0.5f;
    sensitivityKnob.textFromValue = [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; };
    sensitivityKnob.onDragEnd = [this] { start(); };

    PanelStyle::styleLabel (keyLine, true, 13.0f);
    PanelStyle::styleLabel (detailLine, false, 12.0f);
    // The view keeps no notes of its own: it draws from the owner's result and calls the owner's
    // callbacks. It is a member of this panel, so the pointer stays valid for the view's whole
    // life.
    view.owner = this;
    view.setTooltip ("The notes found, and in Chords the chord names along the top. Click a row to hear that note; right-click to clear. "
                     "The grey lines are bars at the current tempo.");

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &loadButton, &grabButton, &modeButton, &toRollButton, &exportButton, &scaleButton, &sensitivityKnob, &keyLine, &detailLine, &view })
        addAndMakeVisible (c);
    // With no sound and no notes yet, this leaves Grab and the three output buttons disabled.
    updateButtons();
}

//==============================================================================
juce::String NoteGrabberPanel::noteName (int note)
{
    // Octaves are counted so that note 60 is C4 (60 / 12 - 1 = 4) and note 0 is C-1.
    return grabberPitchName (note) + juce::String (note / 12 - 1);
}

// Joins the root, the suffix of the chord type and, when the bass differs from the root, a slash
// and the bass: root 0 and bass 4 with an empty suffix give "C/E". A negative bass counts as none.
juce::String NoteGrabberPanel::chordName (const NoteGrab::Chord& chord)
{
    auto name = grabberPitchName (chord.root);
    const int row = chord.type;
    // The type is an index into NoteGrab::chordTypes; one outside the table adds no suffix instead
    // of reading past its end.
    if (row >= 0 && row < (int) NoteGrab::chordTypes.size())
        name << NoteGrab::chordTypes[(size_t) row].suffix;
    if (chord.bass >= 0 && chord.bass != chord.root)
        name << "/" << grabberPitchName (chord.bass);
    return name;
}

double NoteGrabberPanel::tempoForNotes() const
{
    if (result.tempo > 0.0)
        return result.tempo;
    // The app's value is passed on as it comes. writeMidiFile puts it within its own range before
    // using it.
    if (appTempo)
        return appTempo();
    return 120.0;
}

void NoteGrabberPanel::updateButtons()
{
    grabButton.setEnabled (audio != nullptr);
    // Notes alone are not enough: a result that is not ok keeps the output buttons off even if it
    // holds some.
    const bool hasNotes = result.ok && ! result.notes.empty();
    toRollButton.setEnabled (hasNotes);
    exportButton.setEnabled (hasNotes);
    scaleButton.setEnabled (hasNotes);
    const char* names[3] { "Poly", "Mono", "Chords" };
    // mode is a public field, so it is limited before it picks one of the three names.
    modeButton.setButtonText (names[juce::jlimit (0, 2, mode)]);
    modeButton.setToggleState (mode == 1 || mode == 2, juce::dontSendNotification);
}

// Rebuilds the two text lines, the note range of the view and the button states from result and
// reading. start, takeResult and clearNotes call it after changing those two fields; calling it
// earlier would show the old state.
void NoteGrabberPanel::showResult()
{
    // The other branch takes the first key, so an empty key list has to end up here even when the
    // result is ok.
    if (! result.ok || result.keys.empty())
    {
        keyLine.setText (reading ? "Listening..." : "Key: -", juce::dontSendNotification);
        detailLine.setText (reading ? juce::String() : result.status, juce::dontSendNotification);
    }
    else
    {
        const auto& k = result.keys.front();
        juce::String key = "Key: " + grabberPitchName (k.root) + (k.minor ? " minor" : " major");
        // A negative scaleIndex leaves the scale out of the line; a large one is held at 13 before
        // the name is looked up.
        if (result.scaleIndex >= 0)
            key << "   |   Scale: " << grabberPitchName (k.root) << " " << scaleNameOf (juce::jmin ((int) result.scaleIndex, 13));
        if (result.tempo > 0.0)
            key << "   |   Tempo: " << grabberTempoText (result.tempo) << " BPM";
        else
            key << "   |   Tempo: none found, using the app's";
        keyLine.setText (key, juce::dontSendNotification);

        juce::StringArray noteList;
        // Bit n of scaleMask stands for pitch class n, with C at bit 0. The walk starts at the
        // key's root so that the notes read upwards from it: root 9 tests 9, 10, 11, 0, 1 and so
        // on.
        for (int i = 0; i < 12; ++i)
        {
            const int pc = (k.root + i) % 12;
            if (((result.scaleMask >> pc) & 1u) != 0)
                noteList.add (grabberPitchName (pc));
        }
        juce::StringArray alternatives;
        // The first key is already on the key line, so the alternatives start at the second.
        for (size_t i = 1; i < result.keys.size(); ++i)
            alternatives.add (grabberPitchName (result.keys[i].root) + (result.keys[i].minor ? " minor" : " major"));

        juce::String tuning;
        // Converting NaN or infinity to int is undefined, so a tuning that is not finite is taken
        // as 0 first.
        const double cents = std::isfinite (result.tuningCents) ? result.tuningCents : 0.0;
        const int c = (int) std::round (cents); // halves away from zero
        // Up to 4 cents either way goes unmentioned: 4.4 rounds to 4 and stays hidden, -4.5 rounds
        // to -5 and is shown. The number brings its own minus sign, so only the plus is added.
        if (c < -4 || c > 4)
            tuning << "   |   Tuned " << (c > 0 ? "+" : "") << juce::String (c) << " cents";

        juce::String detail;
        if (result.chords.empty())
        {
            detail << "Notes: " << noteList.joinIntoString (" ") << "   |   " << juce::String ((juce::int64) result.notes.size())
                   << " notes" << tuning;
        }
        else
        {
            juce::StringArray names;
            for (const auto& chord : result.chords)
            {
                const auto name = chordName (chord);
                // Only neighbours are merged, which keeps the progression readable: C C G C
                // becomes C G C.
                if (names.isEmpty() || names[names.size() - 1] != name)
                    names.add (name);
            }
            // Taken before the cut, because afterwards a shortened list looks the same as one of
            // exactly 16. JUCE clips the range to be removed, so a list of 16 or fewer stays
            // whole.
            const bool more = names.size() > 16;
            names.removeRange (16, names.size());
            detail << "Chords: " << names.joinIntoString (" ") << (more ? " ..." : "") << tuning;
        }
        detail << "   |   Also could be " << alternatives.joinIntoString (" or ");
        detailLine.setText (detail, juce::dontSendNotification);
    }

    int hi = 72, lo = 48;
    if (! result.notes.empty())
    {
        // Starting with the ends crossed over lets the first note set both of them.
        hi = 0;
        lo = 127;
        for (const auto& n : result.notes)
        {
            hi = juce::jmax (hi, (int) n.note);
            lo = juce::jmin (lo, (int) n.note);
        }
        // hi is limited first because it then serves as the upper limit for lo.
        hi = juce::jlimit (0, 127, hi);
        lo = juce::jlimit (0, hi, lo);
    }
    // The view shows the notes with a margin and never fewer than 25 rows. A single note 60 has a
    // span of 20, so low is 60 - 12 = 48 and the view runs from 48 to 72.
    const int span = juce::jmax (hi - lo, 20);
    int low = (lo + hi) / 2 - (span + 4) / 2;
    // Moves the window down when it would pass the top note: notes 120 to 127 give a low of 111,
    // which becomes 123 - 20 = 103, and the view ends at 127.
    low = juce::jmin (juce::jmax (low, 0), 123 - span);
    // For a span above 123 the line before gives a negative low, so both ends are limited again:
    // notes 0 to 127 give -4, and the view shows 0 to 127.
    view.lowNote = juce::jmax (0, low);
    view.highNote = juce::jmin (127, view.lowNote + span + 4);
    view.repaint();
    updateButtons();
    repaint();
}

//==============================================================================
void NoteGrabberPanel::toRoll()
{
    if (! onToRoll || result.notes.empty())
        return;
    // Note starts and lengths are in seconds, so the tempo goes along to relate them to beats.
    onToRoll (result.notes, tempoForNotes());
}

void NoteGrabberPanel::useInScale()
{
    if (! onUseScale || ! result.ok || result.keys.empty())
        return;
    const int key = ((result.keys.front().root % 12) + 12) % 12;
    int mask = 0;
    // Turns the mask so that bit 0 is the key instead of C. With key 7 (G), pitch class 11 (B)
    // moves to bit (12 + 11 - 7) % 12 = 4, four semitones above the key. Adding 12 keeps the left
    // side of the modulo positive.
    for (int i = 0; i < 12; ++i)
        if (((result.scaleMask >> i) & 1u) != 0)
            mask |= 1 << ((12 + i - key) % 12);
    // The notes travel in the mask, and -1 stands where a scale number would go.
    onUseScale (key, -1, mask);
}

//==============================================================================
void NoteGrabberPanel::chooseFile()
{
    FileDialog::Request request;
    request.title = "Choose a melodic sample";
    request.purpose = "noteGrabberSample";
    request.patterns = "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.opus";
    // Kept in a member because the answer can come after this method has returned. exportMidi uses
    // the same field, so opening one dialog gives up the panel's hold on the other.
    chooser = std::make_shared<FileDialog> (request, this);
    // Becomes null when the panel is deleted, so a late answer is ignored.
    juce::Component::SafePointer<NoteGrabberPanel> safe (this);
    chooser->launch ([safe] (const juce::Array<juce::File>& chosen)
                          {
                              // An empty choice becomes an empty File, which fails existsAsFile
                              // below, so the current sound stays.
                              const auto file = chosen.isEmpty() ? juce::File() : chosen[0];
                              if (auto* panel = safe.getComponent())
                                  if (file.existsAsFile())
                                      panel->loadFile (file);
                          });
}

void NoteGrabberPanel::loadFile (const juce::File& file)
{
    // The pointer is null by default, and until it is set a load does nothing and reports nothing.
    if (formatManager == nullptr)
        return;
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (file));
    // Checked before setAudio is reached, so a refused file leaves the old sound and its notes in
    // place. The rate has to be finite because the length limit below multiplies by it and
    // converts the product to an integer.
    const bool usable = reader != nullptr && reader->lengthInSamples > 0 && std::isfinite (reader->sampleRate)
                        && reader->sampleRate >= 1000.0;
    if (! usable)
    {
        if (onStatus)
            onStatus ("Note Grabber could not read " + file.getFileName() + ".");
        return;
    }
    // A reader that reports no channels still gets a buffer of one, which then stays silent.
    const int channels = reader->numChannels == 0 ? 1 : (int) juce::jmin (reader->numChannels, 2u);
    // At 44100 Hz the 600 s limit is 26,460,000 samples. AudioBuffer counts samples in int, hence
    // the third bound; comparing in 64 bits keeps a very long file from overflowing before it is
    // limited.
    const auto samples = (int) juce::jmin<juce::int64> (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 600.0),
                                                        std::numeric_limits<int>::max());
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, samples);
    // A new AudioBuffer holds whatever was in memory, so it is cleared in case the reader does not
    // fill all of it.
    buffer->clear();
    reader->read (buffer.get(), 0, samples, 0, true, channels > 1);
    // Passing 0.0 replaces the tempo hint that the previous sound's reading left behind.
    setAudio (std::move (buffer), reader->sampleRate, file.getFileNameWithoutExtension(), 0.0);
}

juce::File NoteGrabberPanel::suggestedMidiFile (const juce::String& name)
{
    // Removing characters that are not allowed can leave nothing useful. A name made only of dots
    // and spaces, such as " .. ", is treated as empty too and becomes "Notes".
    auto legal = juce::File::createLegalFileName (name).trim();
    if (legal.removeCharacters (".").trim().isEmpty())
        legal = "Notes";
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return folder.getChildFile (legal + ".mid");
}

void NoteGrabberPanel::exportMidi()
{
    if (result.notes.empty())
        return;
    FileDialog::Request request;
    request.title = "Save the notes as MIDI";
    request.purpose = "noteGrabberMidi";
    request.kind = FileDialog::Kind::saveFile;
    request.patterns = "*.mid";
    // Only the name is taken from the suggestion; its folder is not part of the request.
    request.fileName = suggestedMidiFile (sampleName).getFileName();
    chooser = std::make_shared<FileDialog> (request, this);
    // The callback gets copies of the notes and tempo, so a new reading or a clear while the
    // dialog is open does not change what is saved.
    auto notes = result.notes;
    const double tempo = tempoForNotes();
    juce::Component::SafePointer<NoteGrabberPanel> safe (this);
    chooser->launch ([safe, notes, tempo] (const juce::Array<juce::File>& chosen)
                          {
                              // The file need not exist yet, unlike in chooseFile, so only the
                              // empty File is turned away.
                              const auto file = chosen.isEmpty() ? juce::File() : chosen[0];
                              if (auto* panel = safe.getComponent())
                                  if (file != juce::File())
                                      panel->saveMidiTo (file, notes, tempo);
                          });
}

bool NoteGrabberPanel::writeMidiFile (const juce::File& file, const std::vector<NoteGrab::Note>& notes, double tempo)
{
    // Zero, negative, NaN and infinite tempos become 120, while a usable one outside the range is
    // moved to its nearest end: 10 becomes 20.
    const double t = juce::jlimit (20.0, 300.0, tempo > 0.0 && std::isfinite (tempo) ? tempo : 120.0);
    juce::MidiMessageSequence track;
    // MIDI stores the tempo as whole microseconds per quarter note: 120 BPM gives 60000000 / 120 =
    // 500000. Added before the notes, it also comes ahead of one that starts at tick 0.
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / t)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    // At 120 BPM this is 2 * 960 = 1920 ticks per second, so a note at 0.5 s starts at tick 960.
    const double ticksPerSecond = t / 60.0 * 960.0;
    for (const auto& n : notes)
    {
        // Times that are negative or not finite become 0, so one bad note cannot put an unusable
        // time into the track.
        const double start = std::isfinite (n.start) ? juce::jmax (0.0, n.start) : 0.0;
        const double length = std::isfinite (n.length) ? juce::jmax (0.0, n.length) : 0.0;
        const double on = std::round (ticksPerSecond * start);
        // The end is rounded from the end time, not from the length, so notes that meet in seconds
        // also meet in ticks. At least one tick is kept: a note of length 0 at tick 960 ends at
        // 961, after its own start.
        const double off = juce::jmax (on + 1.0, std::round (ticksPerSecond * (start + length)));
        const int note = juce::jlimit (0, 127, (int) n.note);
        // A note-on with velocity 0 means note-off in MIDI, so the velocity never goes below 1.
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) juce::jlimit (1, 127, (int) n.velocity)), on);
        track.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), off);
    }
    // Links each note-on to its note-off. Where a pitch starts again while it still sounds, JUCE
    // inserts a note-off at the new start, which ends the first note there.
    track.updateMatchedPairs();
    track.sort();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);

    // Built in memory first, so a failure here touches no file and the full size is known for the
    // check on the temporary.
    juce::MemoryOutputStream bytes;
    if (! midi.writeTo (bytes, 1))
        return false;

    // The old file stays until the new one is written whole.
    juce::TemporaryFile temp (file);
    {
        // This inner scope closes the stream before the file is measured and moved; on Windows an
        // open file can block the move.
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getDataSize()))
            return false;
        // The stream is buffered, so a write error may appear only when the rest goes out. The
        // status is therefore read after the flush.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // A short write (a full disk) leaves the temporary short.
    if (temp.getFile().getSize() != (juce::int64) bytes.getDataSize())
        return false;
    // The target is first touched here. When an earlier check returns instead, the destructor of
    // temp deletes the temporary file.
    return temp.overwriteTargetFileWithTemporary();
}

bool NoteGrabberPanel::saveMidiTo (juce::File file, const std::vector<NoteGrab::Note>& notes, double tempo)
{
    // Replaces the extension that came from the dialog, so "Song.txt" is written and reported as
    // "Song.mid".
    file = file.withFileExtension ("mid");
    const bool ok = writeMidiFile (file, notes, tempo);
    if (onStatus)
        onStatus ((ok ? "Saved " : "Could not save ") + file.getFileName() + ".");
    return ok;
}

//==============================================================================
void NoteGrabberPanel::showMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // Also offered while a reading runs without notes yet, because clearNotes stops that reading.
    menu.addItem (1, "Clear notes", ! result.notes.empty() || reading);
    juce::Component::SafePointer<NoteGrabberPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [safe] (int chosen)
    {
        // Closing the menu without a choice gives 0, which does nothing.
        if (chosen == 1)
            if (auto* panel = safe.getComponent())
                panel->clearNotes();
    });
}

void NoteGrabberPanel::mouseDown (const juce::MouseEvent& e)
{
    // On macOS isPopupMenu already covers a Ctrl-click; the second test gives the other platforms
    // the same gesture.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        showMenu();
}

bool NoteGrabberPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One file with a known extension is enough to accept the whole drag. Only the name is tested
    // here; whether the sound can be read is found out in loadFile.
    return std::any_of (files.begin(), files.end(), [] (const juce::String& f) { return grabberHasSoundExtension (f); });
}

void NoteGrabberPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void NoteGrabberPanel::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void NoteGrabberPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // The drop ends the drag, so the highlight is removed here without relying on an exit call.
    dragHover = false;
    repaint();
    for (const auto& f : files)
        if (grabberHasSoundExtension (f))
        {
            // The panel holds one sound, so the first suitable file is taken and the others are
            // left.
            loadFile (juce::File (f));
            return;
        }
}

bool NoteGrabberPanel::isInterestedInDragSource (const SourceDetails& details)
{
    // The prefix tells clips from other drags: "clip:12" is accepted, and itemDropped hands the
    // "12" to onClipDropped.
    return details.description.toString().startsWith ("clip:");
}

void NoteGrabberPanel::itemDragEnter (const SourceDetails&)
{
    dragHover = true;
    repaint();
}

void NoteGrabberPanel::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void NoteGrabberPanel::itemDropped (const SourceDetails& details)
{
    dragHover = false;
    repaint();
    if (onClipDropped)
        onClipDropped (details.description.toString().fromFirstOccurrenceOf ("clip:", false, false));
}

//==============================================================================
void NoteGrabberPanel::resized()
{
    auto area = getLocalBounds();
    // Takes a strip off one side of r and returns it: 0 is left, 1 right, 2 top, anything else
    // bottom. The strip is limited to what remains, so in a small panel the parts cut last come
    // out empty. The order of the calls below therefore decides what survives.
    auto cut = [] (juce::Rectangle<int>& r, int side, int amount)
    {
        switch (side)
        {
            case 0: return r.removeFromLeft (juce::jmin (amount, r.getWidth()));
            case 1: return r.removeFromRight (juce::jmin (amount, r.getWidth()));
            case 2: return r.removeFromTop (juce::jmin (amount, r.getHeight()));
            default: return r.removeFromBottom (juce::jmin (amount, r.getHeight()));
        }
    };
    cut (area, 0, 8);
    cut (area, 1, 8);
    cut (area, 2, 6);
    cut (area, 3, 6);

    auto top = cut (area, 2, 26);
    // 284 is the sum of the pieces cut from it, 92 + 6 + 84 + 6 + 96, and has to change with them.
    auto group = cut (top, 1, 284);
    toRollButton.setBounds (cut (group, 0, 92));
    cut (group, 0, 6);
    exportButton.setBounds (cut (group, 0, 84));
    cut (group, 0, 6);
    scaleButton.setBounds (cut (group, 0, 96));
    cut (top, 1, 8);
    grabButton.setBounds (cut (top, 1, 52));
    cut (top, 1, 6);
    modeButton.setBounds (cut (top, 1, 60));
    cut (top, 1, 6);
    loadButton.setBounds (cut (top, 0, 52));
    cut (top, 0, 6);
    // Whatever the buttons leave over becomes the drop area, so it absorbs changes in width and
    // can end up empty, which paint checks for.
    dropArea = top;

    cut (area, 2, 6);
    auto lines = cut (area, 2, 50);
    sensitivityKnob.setBounds (cut (lines, 1, 64));
    cut (lines, 1, 8);
    keyLine.setBounds (cut (lines, 2, 24));
    // Gets the 26 pixels that the key line leaves of the 50.
    detailLine.setBounds (lines);
    cut (area, 2, 6);
    view.setBounds (area);
}

void NoteGrabberPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (dropArea.isEmpty())
        return;
    const auto zone = dropArea.toFloat();
    g.setColour (juce::Colour (dragHover ? 0xff16181a : 0xff0c0c0c));
    g.fillRoundedRectangle (zone, 6.0f);
    // The inset of half a pixel puts a line of width 1 on whole pixels, which keeps it sharp. The
    // lower limit stops a tiny zone from getting a negative size.
    const auto edge = juce::Rectangle<float> (zone.getX() + 0.5f, zone.getY() + 0.5f, juce::jmax (0.0f, zone.getWidth() - 1.0f),
                                              juce::jmax (0.0f, zone.getHeight() - 1.0f));
    g.setColour (juce::Colour (dragHover ? 0xffe7e9ea : 0xff6e7681));
    g.drawRoundedRectangle (edge, 6.0f, dragHover ? 1.5f : 1.0f);

    // A running reading has its audio set as well, so reading must be tested first.
    const juce::String text = reading ? "Reading " + sampleName + "..."
                            : audio != nullptr ? sampleName
                                               : juce::String ("Drop a melodic sample or a clip");
    g.setColour (juce::Colour (audio != nullptr ? 0xffe7e9ea : 0xff9197a1));
    g.setFont (juce::Font (12.5f));
    g.drawText (text, dropArea.getX() + 10, dropArea.getY(), juce::jmax (0, dropArea.getWidth() - 20), dropArea.getHeight(),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void NoteGrabberPanel::NoteView::paint (juce::Graphics& g)
{
    // Painted from back to front: rows and keys, bar lines, notes, the chord strip and last the
    // text for an empty view. Moving a step changes what covers what.
    g.fillAll (juce::Colour (0xff2c3238));
    if (owner == nullptr)
        return;
    const auto& r = owner->result;
    // Both ends are shown, so 48 to 72 makes 25 rows. There is always at least one, which keeps
    // the division below valid.
    const int rows = juce::jmax (highNote - lowNote, 0) + 1;
    const float h = (float) getHeight() / (float) rows;
    const float lanesLeft = 44.0f;
    const float lanesWidth = (float) juce::jmax (getWidth() - 44, 0);
    // Every time is divided by d to get a position, so it is kept at half a second or more; an
    // empty result would otherwise divide by zero.
    const double d = juce::jmax (std::isfinite (r.duration) ? r.duration : 0.0, 0.5);
    const auto W = (float) getWidth();

    for (int i = 0; i < rows; ++i)
    {
        // Row 0 is at the top, so pitch falls as y grows. mouseDown reverses the same mapping.
        const int note = highNote - i;
        const float y = h * (float) i;
        const bool black = grabberIsBlackKey (note);
        g.setColour (juce::Colour (black ? 0xff969696 : 0xffa3a3a3));
        g.fillRect (lanesLeft, y, lanesWidth, h);
        g.setColour (juce::Colour (0xff8c8c8c));
        g.fillRect (lanesLeft, y + h - 1.0f, lanesWidth, 1.0f);
        const float keyH = juce::jmax (h - 1.0f, 1.0f);
        const bool pressed = note == pressedNote;
        // A black key is 28 pixels long, and the other 16 of the 44 pixel keyboard take the colour
        // of an unpressed white key. Each width is limited to what the view has.
        if (black)
        {
            g.setColour (juce::Colour (pressed ? 0xff6e7681 : 0xff0c0c0c));
            g.fillRect (0.0f, y, juce::jmin (28.0f, W), keyH);
            g.setColour (juce::Colour (0xffc5cacf));
            g.fillRect (28.0f, y, juce::jmax (0.0f, juce::jmin (16.0f, W - 28.0f)), keyH);
        }
        else
        {
            g.setColour (juce::Colour (pressed ? 0xffe7e9ea : 0xffc5cacf));
            g.fillRect (0.0f, y, juce::jmin (44.0f, W), keyH);
        }
        // Only the Cs are named, and only when a row is high enough for the text.
        if (note % 12 == 0 && h >= 8.0f)
        {
            g.setColour (juce::Colour (0xff14181c));
            g.setFont (juce::Font (juce::jmin (h, 11.0f)));
            g.drawText (noteName (note), juce::Rectangle<float> (3.0f, y, 38.0f, h), juce::Justification::centredLeft, false);
        }
    }

    if (lanesWidth <= 0.0f)
        return;
    // Chosen in the same order as in tempoForNotes: the result, then the app, then 120.
    const double T = r.tempo > 0.0 ? r.tempo : owner->appTempo ? owner->appTempo() : 120.0;
    // Four beats last 240 / T seconds, so 120 BPM gives bars of 2 s. The negated test also catches
    // NaN, which, like a tempo below 20, gets the 12 s of 20 BPM. The cap at 300 keeps a bar at
    // 0.8 s or longer.
    const double bar = ! (T >= 20.0) ? 12.0 : 240.0 / juce::jmin (T, 300.0);
    g.setColour (juce::Colour (0xff6e7681));
    // Starts at 1 because bar 0 is the left edge of the lanes. The count limit bounds the loop for
    // a huge duration.
    for (int b = 1; b * bar < d && b < 100000; ++b)
        g.fillRect (lanesLeft + (float) (b * bar / d) * lanesWidth, 0.0f, 1.0f, (float) getHeight());

    for (const auto& n : r.notes)
    {
        if (n.note < lowNote || n.note > highNote)
            continue;
        // With 600 pixels of lanes and 4 s of sound, a note at 1 s starts at 44 + 150 = 194. The
        // minimum width of 2 keeps very short notes visible.
        const juce::Rectangle<float> box (lanesLeft + (float) (n.start * lanesWidth / d), h * (float) (highNote - n.note),
                                          juce::jmax ((float) (n.length * lanesWidth / d), 2.0f), juce::jmax (h - 1.0f, 1.0f));
        g.setColour (juce::Colour (0xff6e7681));
        g.fillRect (box);
        g.setColour (juce::Colour (n.note == pressedNote ? 0xffe7e9ea : 0xff2c3238));
        g.drawRect (box, 1.0f);
    }

    if (! r.chords.empty())
    {
        g.setColour (juce::Colour (0xe00c0c0c));
        // The strip's colour is slightly transparent, so notes in the top 18 pixels still show
        // faintly through it.
        g.fillRect (lanesLeft, 0.0f, lanesWidth, 18.0f);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        for (const auto& c : r.chords)
        {
            const float x = lanesLeft + (float) (c.start * lanesWidth / d);
            g.setColour (juce::Colour (0xff6e7681));
            g.fillRect (x, 0.0f, 1.0f, 18.0f);
            g.setColour (juce::Colour (0xffe7e9ea));
            // Four pixels are held back so that a name ends before the next chord's divider; a
            // very short chord gets width 0 instead of a negative one.
            const int w = juce::jmax ((int) (c.length * lanesWidth / d - 4.0), 0);
            g.drawFittedText (chordName (c), (int) x + 3, 0, w, 18, juce::Justification::centredLeft, 1, 0.8f);
        }
    }

    if (r.notes.empty())
    {
        g.setColour (juce::Colour (0xff14181c));
        g.setFont (juce::Font (13.0f));
        const juce::String text = owner->reading ? (owner->mode == 2 ? "Listening for chords..." : "Listening for notes...")
                                                 : "The notes will show here.";
        g.drawText (text, juce::Rectangle<float> (lanesLeft, 0.0f, lanesWidth, (float) getHeight()), juce::Justification::centred, false);
    }
}

void NoteGrabberPanel::NoteView::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        if (owner != nullptr)
            owner->showMenu();
        return;
    }
    // Must match the rows in paint, or a press would sound another note than the one drawn there.
    // With 250 pixels and 25 rows, y = 37 falls in row 3, which is highNote - 3.
    const int rows = juce::jmax (highNote - lowNote, 0) + 1;
    const double h = (double) getHeight() / rows;
    int row = h > 0.0 ? (int) (e.position.y / h) : 0;
    // A press on the lower edge can work out as one row too many, so the row is limited before it
    // becomes a note.
    row = juce::jlimit (0, rows - 1, row);
    // Kept until mouseUp, which then ends this same note even if the pointer has moved to another
    // row. paint uses it to light the key.
    pressedNote = highNote - row;
    if (owner != nullptr && owner->onPreviewNote)
        owner->onPreviewNote (pressedNote, true);
    repaint();
}

void NoteGrabberPanel::NoteView::mouseUp (const juce::MouseEvent&)
{
    // A right-click leaves pressedNote at -1, so its release sends no note-off for a note that was
    // never started.
    if (pressedNote >= 0 && owner != nullptr && owner->onPreviewNote)
        owner->onPreviewNote (pressedNote, false);
    pressedNote = -1;
    repaint();
}
