// MainComponent's members for the look, the playback row, tempo and metronome, the arranger, bounces, export boxes and clip saves.
// Not a header of its own: app/MainComponent.h includes it inside the
// class body, at this place in the member order (members are built in
// declaration order), so it carries the class's access specifiers.

public:
    // ---- Look and the main component's own widgets (src/ui/Theme.*, src/ui/MainWidgets.*) ----
    using VolumeDial = ::VolumeDial;
    using TapButton = ::TapButton;
    // ---- The clip transport buttons of the playback row (clips/MainComponentTransportButtons.cpp) ----
    std::unique_ptr<IconButton> rewindButton, playButton, pauseButton, stopButton, loopButton;
    int transportLooks = -1;   // the lit states the icons were last drawn for
    void setupClipTransport();
    // Icons and toggle states from the play and record state.
    void refreshTransportButtons();
    // Loop shows the wave strip's loop tick in the accent colour.
    void refreshLoopButton();
    // "repeat.svg" in a colour with a heavier stroke; null without the icon.
    static std::unique_ptr<juce::Drawable> repeatIcon (juce::Colour colour);
    // The page volume dial (no name, no speaker) and its percent readout,
    // which shows while the volume changes and hides 450 ms after the last
    // change (later while a mouse button is still down on the dial).
    std::unique_ptr<VolumeDial> pageVolumeDial;
    juce::Label pageVolumePercent;
    bool pageVolumePercentArmed = false;
    int pageVolumePercentGeneration = 0;
    // Builds the page dial at the restored page volume, with its readout.
    void buildPageVolumeDial();
    // The page dial's change: writes and arms the readout.
    void showPageVolumePercent();
    void armPageVolumePercentHide();
    // Shows the readout while armed and the dial visible; called after every layout.
    void refreshPageVolumePercent();

public:
    // ---- Transport: tempo, meter and grids, metronome, count-in, tap tempo,
    // looper beat (MainComponentTransport.cpp) ----
    using TempoBox = ::TempoBox;
    using MetronomeKnob = ::MetronomeKnob;
    using BeatPanel = ::BeatPanel;
    struct Meter
    {
        int beats = 4, unit = 4, gridDivision = 16, rollGrid = 16;
    };
    double tempo = 120.0;
    Meter meter;
    std::unique_ptr<TempoBox> tempoBox;
    juce::TextEditor meterBeatsField, meterUnitField;
    std::unique_ptr<MetronomeKnob> metronomeKnob;
    TickBox countInToggle { "4-count" }, metronomeWhenRecordingToggle { "Metronome when recording" };
    juce::TextButton tapButton { "Tap" };
    juce::TextButton looperButton { "Looper" };
    float metronomeLevel = 0.46f;
    bool countIn = false;
    int pendingCountInId = -1;
    std::function<void()> pendingCountInAction;
    int lastCountInShown = -1;
    // A roll take switched the metronome on; it goes off when the take ends
    // unless setMetronomeOn ran meanwhile.
    bool metronomeAutoOn = false;
    bool tapMode = false;
    TapSeries tapTimes;
    // Reads the saved meter and grids (falling back to 4/4 with grid 16) and
    // hands them to the engine and the drum rack.
    void restoreMeter();
    // Start-up of the transport row: tempo box, meter fields, metronome
    // knob, toggles, the count-in frame callback and the looper beat.
    void setupTransport();
    void setTempo (double bpm, bool save);
    void applyTypedTempo();
    void setTimeSignature();
    void setGridDivision (int grid);
    void setRollGrid (int grid);
    void setMetronomeOn (bool on);
    void setMetronomeLevel (float level, bool save);
    void startWithCountIn (int id, std::function<void()> action);
    void pollCountIn();
    // Runs the action of the count-in that ended and lets its click go.
    void finishCountIn();
    void setTapTempoMode (bool on);
    void tapTempo();
    // Tap tempo with a given millisecond time (tapTempo uses the clock).
    void tapTempoAt (double nowMs);

    // Buffers leaving the looper or the beat are kept 2000 ms before they are
    // released, so the audio thread never frees one.
    void retireLooperBuffer (SharedAudioBuffer buffer);
    void releaseOldLooperBuffers (juce::uint32 nowMs);
    std::vector<std::pair<juce::uint32, SharedAudioBuffer>> retiredLooperBuffers;

    SharedAudioBuffer beatAudio;
    double beatSampleRate = 0.0;
    juce::String beatName;
    int beatSourceBpm = 120;
    bool beatLoop = true;
    float beatLevel = 0.8f;
    double beatEngineRate = 0.0;
    bool beatOn = true;
    std::unique_ptr<BeatPanel> beatPanel;
    void loadBeatSettings();
    void loadBeatFile (const juce::File& file, bool report);
    void useClipAsBeat (const juce::String& id);
    void sendBeatToEngine (bool restart);
    void toggleBeatPlay();
    void setBeatSourceBpm (int bpm);
    void refreshLooperButton();
    double engineRate() const;
    // Hands a beat copy at the engine rate to the engine.
    void handOverBeat (SharedAudioBuffer copy, bool restart);
    // Long beats are converted to the engine rate in a "work" job; a newer
    // hand-over drops an older job's result.
    int beatConvertGeneration = 0;
    bool beatConverting = false;
    std::unique_ptr<BackgroundWork::Pool> beatPool;

public:
    // ---- Arranger: model commands, playback, takes and export
    // (MainComponentArrange.cpp, MainComponentArrangeTake.cpp) ----
    juce::TextButton arrangeButton { "Arrange" };
    bool arrangeSectionShown = false;   // the arranger section is on screen
    bool exportChooserOpen = false;     // the export folder chooser (shared with the drum kit export)
    std::unique_ptr<FileDialog> arrangeChooser;
    std::unique_ptr<BackgroundWork::Pool> arrangeExportPool;
    std::unique_ptr<juce::Timer> arrangeTakeTimer;
    int arrangeTakeChannels = 1;
    double arrangeTakeRate = 0.0;
    bool arrangeTakeOutOfMemory = false;   // the take could not grow

    // Start-up: track gains, "arrange", the snapshot, then "arrangeLoop".
    void setupArranger();
    void loadArrangement();
    void saveArrangement() override;
    void toggleArrangeArm (int track) override;
    void toggleArrangeMute (int track) override;
    void toggleArrangeSolo (int track) override;
    void toggleArrangeMono (int track) override;
    void selectArrangeTool (int track, int kind) override;
    void setArrangeToolOn (int track, int kind, bool on);
    void setArrangeToolValue (int knob, float value) override;
    void commitArrangeTools() override;
    void setArrangeLoopRange (bool save, double a, double b) override;
    bool arrangeTrackHasAudio (int track) const;

    void refreshArrangePlayback() override;
    void toggleArrangePlay() override;
    void stopArrangement() override;
    void refreshArrangeButton();
    void toggleArrangeRecord() override;
    void recordArrange();
    void finishArrangeRecording (bool commit);
    void pullArrangeTake();
    int placeArrangeTake();
    // The timer's take duties: input, loop passes and the length cap.
    void arrangeTakeTick();
    // Empties the capture tap's buffer.
    void disarmRecordTap();

    bool runArrangeExportItem (int itemId);
    void exportArrange (int which);
    // The folder chooser's result: writes the files into the folder.
    void arrangeExportChosen (int which, const juce::File& folder);
    juce::AudioBuffer<float> renderArrangement (int track);
    bool writeArrangeExport (const juce::File& folder, int track, const juce::String& fileName);

    // ---- Arrange view: the arranger's panel with its track tools editor, and
    // the "Arrange" button that shows its section (MainComponentArrangeView.cpp) ----
    std::unique_ptr<ArrangeView> arrangeView;
    void setupArrangeView();
    // After a tool command: the editor strip, the layout and the picture.
    void refreshArrangeView();
    // The view's Loop switch and what its lanes are drawn with.
    void setArrangeLoopOn (bool on) override;
    bool isArrangePlaying() const override;
    double arrangePosition() const override;
    bool isArrangeRecording() const override;
    double arrangeTempo() const override;
    int arrangeMeterBeats() const override;
    int arrangeMeterUnit() const override;
    const std::vector<Clip>& arrangeClips() const override;

public:
    // ---- Bounces: instrument renders into the clip list or MIDI files
    // (MainComponentBounces.cpp) ----
    // Adds a rendered buffer to the end of the clip list as a new clip under
    // a unique name; returns its id (empty when nothing was added).
    juce::String addBouncedClip (const juce::String& name, juce::AudioBuffer<float> buffer, bool report, double rate);
    // The drum sequencer's Bounce choices 1, 2 and 3.
    void bounceSequence();
    void bouncePads();
    void bounceSequenceMidi();
    // The piano roll's Bounce choices 1 and 2.
    void bouncePianoRoll();
    void bounceRollMidi();
    // A MIDI bounce: stem + ".mid" (or the next free number) in the save
    // folder, written by `write`; every outcome goes to the status line.
    void bounceMidi (bool hasContent, const juce::String& stem, const juce::String& emptyText,
                     const juce::String& failureText, const std::function<bool (const juce::File&, juce::String&)>& write);
    // Scrolls the clip table so the row is in view.
    void revealClipRow (int row);
    // Whether the clip list's row lies whole where the work area shows it
    // (always true where the list is not in the work area).
    bool clipRowSeen (int row);
    // Connects the instruments' Bounce menus.
    void setupBounces();

public:
    // ---- Export settings boxes (their place in the window is the layout's) ----
    // The ExportFormat of the format box's selection.
    int exportFormatIndex() const;
    // The selected ids of the bit-depth and rate boxes (0 when none).
    int exportBitDepthId() const { return exportBoxes.bitDepth.getSelectedId(); }
    int exportRateId() const { return exportBoxes.rate.getSelectedId(); }
    // Enables the bit-depth box for the chosen format and says why in the status line.
    void refreshBitDepthBox();
    ExportBoxes exportBoxes { [this] { refreshBitDepthBox(); } };

    // ---- Clip saving: save requests and background save jobs ----
    // The clip frozen for the exporter with the window's export choices,
    // the clip's own arp, the tempo and the save folder. The clip must have audio.
    // Without audio only the settings are made: no sound is copied.
    ClipExportRequest makeExportRequest (const Clip& clip, bool withAudio = true) const;
    // Queues one save of the clip on the save pool; nothing for a missing
    // clip, one without audio or one already "saving".
    void saveById (const juce::String& id);
    // The message-thread half of a save.
    void saveResult (const juce::String& id, const juce::String& file, const juce::String& error,
                     const juce::String& notes);
    // Gives the clip's saved file a name that follows the clip's name; true
    // when renamed or when there is nothing to rename. The rename holds once
    // the next saveClipList stores the list naming the file; when that save
    // fails, the file gets its old name back, so list and folder agree.
    bool renameSavedFile (Clip& clip, juce::String& error);
    struct SavedFileRename
    {
        juce::String clipId, from, to;
    };
    std::vector<SavedFileRename> unstoredRenames;
    // After a list save: keeps the renames (stored) or undoes them.
    void settleSavedFileRenames (bool stored);
    // Whether a device (ClipDeviceCode) is free for the clip's own settings.
    bool deviceUnsent (int code) const;
    int savesRunning = 0;      // queued or running
    int savesDone = 0;         // finished in this batch
    int savesInBatch = 0;      // asked for in this batch

