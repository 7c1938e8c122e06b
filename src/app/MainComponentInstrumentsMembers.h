// MainComponent's members for the drum rack, edit history, Sampler, keyboard synth, Note Grabber, MIDI input and instrument links.
// Not a header of its own: app/MainComponent.h includes it inside the
// class body, at this place in the member order (members are built in
// declaration order), so it carries the class's access specifiers.

public:
    // ---- Drum rack ----
    // The rack, wired at start-up: saved meter and grid, folder, callbacks,
    // rack.json and pad files, pad MIDI notes and the two levels.
    DrumRack drumRack;
    void setupDrumRack();

    // ---- Edit history: clip edits, drum and keyboard changes ----
    EditHistory editHistory;
    // Keeps the clip's before-image unless a step is pending, a state is
    // being written back or the clip has no id.
    void beginClipEditStep (const Clip& clip);
    // Ends the pending step; records it only when the clip really changed.
    void commitClipEditStep (const Clip& clip);
    // Commits the pending step on its clip, or drops it when the clip is gone.
    void commitPendingClipEdit();
    void pushHistory (HistoryEntry entry);
    // Undo and Redo: answer in the status line; true when a step was applied.
    bool undo();
    bool redo();
    // After a clip step went back: save, refresh, select the row, reload the
    // panels, hand the playing clip to the engine or restart its preview.
    void finishClipHistoryStep (int row, bool previewWasPlaying, const juce::String& message);
    // Remove and Clear list as one step each (none when no clip can come
    // back); the session WAVs of the clips of steps that left the history
    // for good go, unless a listed clip or a step still held uses them.
    void recordRemoval (std::shared_ptr<RemovedClips> removed);
    void releaseRemovedAudio (const std::vector<HistoryEntry>& dropped);
    // At close no step can bring a clip back any more.
    void releaseHistoryAtClose();
private:
    bool stepHistory (bool isUndo);
    bool stepRemoval (bool isUndo);
    // Puts the step's clips back at their rows and its selection; returns
    // how many came back (a clip already listed stays as it is).
    int restoreRemovedClips (const RemovedClips& removed);
public:
    // The mixer's Drums and Seq levels (linear, stored up to +6 dB).
    void setDrumsLevel (float level);
    void setSequenceLevel (float level);

public:
    // ---- Sample piano ----
    // The Sampler, wired at start-up: folder, formats, mapper, callbacks,
    // its files, "rollRecordsArp" and "samplerVolume".
    SamplePiano samplePiano;
    void setupSampler();
    // The mixer's Sampler level (linear, stored up to +6 dB).
    void setSamplerLevel (float level);
    // ---- Sampler panel (instruments/MainComponentSamplerPanel.cpp) ----
    // The panel's icons, tempo and wave-strip callbacks; called by setupSampler.
    void setupSamplerPanel();
    // The Sampler's sample on the wave strip while its section is open and it is on.
    void showSamplerWhenOn();

public:
    // ---- Keyboard synth ----
    // The synth and its piano roll, wired at start-up after the Sampler it
    // plays the roll on (and destroyed before it): folder, formats,
    // callbacks, the Sampler, the meter and "rollGrid", its files, then the
    // mapper.
    KeyboardSynth keyboardSynth;
    void setupKeyboardSynth();

public:
    // ---- Note grabber ----
    // Reads notes and chords of a dropped sound; its tempo comes from the
    // clip analysis over at most 60 seconds.
    NoteGrabberPanel noteGrabberPanel;
    void setupNoteGrabber();

public:
    // ---- MIDI input, routing and links (MainComponentMidi.cpp) ----
    // MIDI thread: routes one message to the links, the learn modes, tap
    // tempo, the drum pads and the Sampler; the pitch wheel bends both
    // keyboard instruments.
    void handleMidi (const juce::MidiMessage& message);
    // Closes the open input, opens the device of this identifier (empty:
    // none) and saves the MIDI settings; with report, a failure says so.
    void openMidiDevice (const juce::String& identifier, bool report) override;
    // Writes "midiDevice", "midiTap", "midiDrum", "midiDrums", "midiKeys",
    // "midiPadNotes" in this order, then "midiDeviceName".
    void saveMidiSettings() override;
    void startPadLearn (int pad);
    void finishPadLearn (int note, int pad);
    void finishKeyLearn (int note, int state);
    // The map command: shows or hides the link overlay.
    void setMidiMapMode (bool on);
    // Ends a learn (the settings window closes with it).
    void closeMidi() override;
    // Start-up: reads the MIDI settings, makes the link overlay and opens the
    // stored device silently; shut-down closes the input.
    void restoreMidiSettings();
    void setupMidiLinks();
    void openStoredMidiDevice();
    void shutdownMidi();
    bool isMidiInputOpen() const noexcept { return midiInput != nullptr; }
    // Whether a MIDI input is open for learning and mapping (tests without a
    // MIDI device stand one in here).
    std::function<bool()> midiInputReady = [this] { return midiInput != nullptr; };

    std::unique_ptr<juce::MidiInput> midiInput;
    std::unique_ptr<MidiCatch> midiCatch;
    // midiDevice, midiDeviceName, the tap, drum and learn keys and the route
    // switches are MidiSettingsHost's (midi/MidiSettingsHost.h).
    std::atomic<int> midiLearnPad { -1 };
    std::unique_ptr<MidiMapOverlay> midiMapOverlay;
    // Made once on the message thread; the MIDI thread only copies it.
    juce::WeakReference<MainComponent> midiSelf;

public:
    // ---- MIDI window and MIDI tools section (src/midi/MainComponentMidiPanels.cpp) ----
    // Options > MIDI: opens the MIDI window, or brings it to the front and
    // refreshes it.
    void showMidi();
    // Start-up: the MIDI tools panel's callbacks and settings, the Arp panel
    // and the note grabber as its tabs, "rollRecordsArp".
    void setupMidiTools();
    // Hands the tools' chord and scale settings to the panel and refreshes it.
    void refreshMidiTools();
    // The "Record arp notes" switch: both instruments, "rollRecordsArp", status.
    void setRollRecordsArp (bool on);
    MidiToolsPanel midiToolsPanel;
    std::unique_ptr<juce::DocumentWindow> midiWindow;

    // ---- Instrument links: where keys play, the drum buttons
    // (src/instruments/MainComponentInstrumentLinks.cpp) ----
    // Where a MIDI keyboard's keys and the Note Grabber's auditions play:
    // 0 the keyboard synth, 1 the Sampler. The MIDI thread reads it once a note.
    std::atomic<int> keysTarget { 1 };
    // The keys box's choice (1 the Sampler, anything else the synth):
    // stores it, writes "midiKeysTarget" and says where the keys play.
    void setKeysTarget (int target);
    // "Drums" and "Seq" lit exactly while their sections are shown.
    void refreshDrumButtons();

