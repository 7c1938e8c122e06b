#pragma once

// The note grabber: reads the notes or chords of a loaded sound on a
// thread of its own, shows the result as two text lines and a small roll,
// and sends the notes on to the piano roll, a MIDI file or the MIDI scale.
// Everything outside goes through the callbacks.

#include "midi/NoteGrab.h"
#include "ui/FileDialog.h"
#include "ui/SharedWidgets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class NoteGrabberPanel : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
    using TempoFunction = std::function<double (const juce::AudioBuffer<float>&, double)>;

    // One reading (notes or chords, then the tempo) on the "Note Grabber"
    // thread; the result goes to `done` on that thread unless stopped.
    class Worker : public juce::Thread
    {
    public:
        Worker (std::shared_ptr<juce::AudioBuffer<float>> audio, double rate, float sensitivity, int mode,
                double tempoHint, TempoFunction tempoFn, std::function<void (NoteGrab::Result)> done);
        ~Worker() override;
        void run() override;

        std::atomic<bool> stop { false };
        const std::shared_ptr<juce::AudioBuffer<float>> audio;
        const double rate;
        const float sensitivity;
        const int mode;
        const double tempoHint;
        TempoFunction tempoFn;
        std::function<void (NoteGrab::Result)> done;
    };

    // The found notes as rows of a small piano roll; a press sounds a row.
    class NoteView : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        NoteGrabberPanel* owner = nullptr;
        int lowNote = 48, highNote = 72;
        int pressedNote = -1;
    };

    NoteGrabberPanel();
    ~NoteGrabberPanel() override;

    // Opens the file dialog for a sample.
    void chooseFile();
    // Reads at most two channels and 600 s of a sound file, then reads its
    // notes; a file it cannot read keeps the previous sound.
    void loadFile (const juce::File& file);
    // Save dialog, then saveMidiTo.
    void exportMidi();
    // Writes the notes as a Standard MIDI File ("mid" extension); reports
    // "Saved ..." or "Could not save ..."; true on success.
    bool saveMidiTo (juce::File file, const std::vector<NoteGrab::Note>& notes, double tempo);
    // One track of the notes at the tempo (20..300 BPM, 120 for none),
    // 960 ticks per quarter note; written into a temporary beside the
    // file, which replaces it only when complete.
    static bool writeMidiFile (const juce::File& file, const std::vector<NoteGrab::Note>& notes, double tempo);
    // The suggested export: a legal form of the name (or "Notes") + ".mid"
    // in the documents folder (the home folder when that is missing).
    static juce::File suggestedMidiFile (const juce::String& name);
    void showMenu();
    void updateButtons();
    void toRoll();
    void useInScale();
    // The result's tempo, else the app's, else 120.
    double tempoForNotes() const;
    static juce::String chordName (const NoteGrab::Chord& chord);
    static juce::String noteName (int note);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // Keeps the sound (shared), its rate, name and tempo hint, then reads it.
    void setAudio (std::shared_ptr<juce::AudioBuffer<float>> buffer, double rate, const juce::String& name,
                   double hint);
    // Starts a new reading of the sound (nothing while there is none).
    void start();
    // Stops the reading and empties the result; the sound stays.
    void clearNotes();
    // Brings the result's views up to date.
    void showResult();

    // Workers stopped but still running when their owner gave up waiting.
    // They are deleted on the message thread once their thread has ended.
    static int lingeringWorkerCount();
    // Shutdown: waits up to timeoutMs (below 0: until they end) for them;
    // true when none is left.
    static bool waitForLingeringWorkers (int timeoutMs);

    std::function<void (const juce::String&)> onClipDropped;
    std::function<void (const std::vector<NoteGrab::Note>&, double)> onToRoll;
    TempoFunction tempoFn;
    std::function<void (int key, int scale, int mask)> onUseScale;
    std::function<void (int note, bool on)> onPreviewNote;
    std::function<double()> appTempo;
    std::function<void (const juce::String&)> onStatus;

    juce::TextButton loadButton, grabButton;
    int mode = 0; // 0 Poly, 1 Mono, 2 Chords
    juce::TextButton modeButton, toRollButton, exportButton, scaleButton;
    ToolKnob sensitivityKnob;
    juce::Label keyLine, detailLine;
    NoteView view;
    juce::Rectangle<int> dropArea;
    bool dragHover = false;
    bool reading = false;
    std::shared_ptr<juce::AudioBuffer<float>> audio;
    double sampleRate = 44100.0;
    juce::String sampleName;
    double tempoHint = 0.0;
    NoteGrab::Result result;
    std::unique_ptr<Worker> worker;
    std::shared_ptr<FileDialog> chooser;
    juce::AudioFormatManager* formatManager = nullptr;

    // How long start, clearNotes and the destructor wait for a stopped reading.
    static constexpr int defaultStopWaitMs = 4000;
    int stopWaitMs = defaultStopWaitMs;

private:
    void stopWorker();
    int readingGeneration = 0;
    void takeResult (NoteGrab::Result finished);

    JUCE_DECLARE_WEAK_REFERENCEABLE (NoteGrabberPanel)
};
