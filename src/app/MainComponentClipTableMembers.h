// MainComponent's members for the clip table and the waveform strip.
// Not a header of its own: app/MainComponent.h includes it inside the
// class body, at this place in the member order (members are built in
// declaration order), so it carries the class's access specifiers.

public:
    // ---- Clip table: its model, columns and layout, row drags and file
    // drops (src/clips/MainComponentClipTable.cpp, MainComponentClipDrop.cpp,
    // ClipTableParts.*) ----
    using ClipHeader = ::ClipHeader;
    using ColumnWatch = ::ColumnWatch;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int row, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void paintOverChildren (juce::Graphics&) override;
    // The text of a cell; empty outside the list or for an unknown column.
    juce::String clipCellText (int row, int columnId) const;
    // Phase 9: columns, colours, header, the stored layout, mouse watch.
    void setupClipTable();
    // Stores the header layout in "clipColumns" (fix: key columns first, then
    // the window is laid out again).
    void saveClipColumns (bool fix);
    // "#" shown first and "Name" shown second; true when it changed the header.
    bool ensureKeyColumns();
    void resetClipColumns();
    // Brings the table's rows and selection in line with the list and
    // clipSelection without the table's own selection reaction; when the
    // selected clip changed, what follows it reloads as after a click.
    void mirrorClipSelection();
    // The table part of that: rows, selection, the last row scrolled to.
    void showClipSelectionInTable();
    // What follows the selected clip reads it again: the drum rack's edit
    // panel, the tuner, the clip spectrum and the effect panels that follow
    // the selection (with their choosers).
    void refreshSelectionFollowers();
    // The selected clip as those followers last read it: its id, marked
    // while it cannot take edits ("capturing" or without audio).
    juce::String selectionFollowKey() const;
    juce::String followedSelectionKey;
    bool keepPadView = false;          // the drum rack is revealing a pad's source clip
    bool mirroringSelection = false;   // the table is being brought in line
    juce::String lastClipColumns;      // the layout text last written
    int clipColumnWrites = 0;          // writes of "clipColumns" (tests read it)
    std::unique_ptr<ColumnWatch> columnWatch;

    // Row drags and file drops.
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDragEnter (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDragMove (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDragExit (const juce::DragAndDropTarget::SourceDetails&) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    // The insertion row under a point of this component; -1 outside the rows.
    int dropInsertRow (juce::Point<int> point) const;
    // Moves the clips of these ids to an insertion row (no undo step).
    void moveClipsTo (const juce::StringArray& ids, int row);
    void autoScrollDuringDrag();
    // Puts up to 16 slices of the sound on the drum pads as one undo step.
    void sliceClipToPads (Clip::SharedAudio buffer, double rate, const juce::String& name,
                          const std::vector<int>& starts, int end);
    // The picture a row drag shows: the clip's name, or "N samples".
    juce::Image rowDragImage() const;
    bool rowDragStarted = false;
    juce::String draggedClipId;
    bool draggedRowSelected = false;
    int insertionRow = -1;
    bool filesOver = false;
    // ---- end of clip table block ----
    // ---- Waveform strip: what it shows and what its gestures do
    // (src/clips/WaveStrip.*, MainComponentWave.cpp, MainComponentWaveCommands.cpp) ----
    using WaveformStrip = ::WaveformStrip;
    std::unique_ptr<WaveformStrip> waveStrip;
    int shownPad = -1;                      // the drum pad on the strip, -1 none
    bool waveShowsSampler = false, waveShowsBeat = false;
    juce::String waveSourceKey;             // "sampler", "beat", "pad-N" or the shown clip's id
    int padSampleCount = 0;
    double padSampleRate = 0.0;
    std::shared_ptr<juce::AudioBuffer<float>> padViewAudio;
    float samplerStartShown = -1.0f, samplerEndShown = -1.0f;
    bool samplerBusy = false;               // this side moves the Sampler's start and end
    std::vector<float> samplerPeaks;
    std::shared_ptr<juce::AudioBuffer<float>> samplerPeaksFor;
    bool padLoop = false, padLooping = false;
    int previewedPad = -1;
    double padStruckMs = 0.0;
    bool drumChangeOpen = false;            // a pad edge or fade drag opened a drum change
    bool cropFieldsGuard = false;
    juce::String cropFieldsClipId;
    // Each crop field's last time in seconds and its text: the fields are
    // refreshed at every recorder tick while their values mostly stay, and
    // formatting is the costly part.
    double cropFieldSeconds[2] { -1.0, -1.0 };
    juce::String cropFieldTexts[2];
    const juce::String& cropFieldSecondsText (int field, double seconds);
    // Start-up: builds the strip, wires its callbacks, the crop fields and the
    // drum and Sampler notices.
    void setupWaveStrip();
    // Hands the choice refreshWave made to the strip.
    void showWaveView();
    void showSamplerWave();
    void showLooperBeatWave();
    void showPadWave();
    void setCropRegion (int start, int end);
    void finishCropRegion();
    // The end of a clip region edit: readings, save, step, status, restart.
    void finishClipRegionEdit (int row);
    void setFades (int fadeIn, int fadeOut);
    void finishFades();
    void setLoop (bool on);
    void toggleLoop();
    bool previewPad (int kind);
    void zoomWave (int sample, bool zoomIn);
    void scrollWaveBy (int delta);
    void scrollWaveTo (int sample);
    void refreshViewPeaks();
    void refreshCropTimeFields();
    void applyTypedCropTime (bool startField);
    void waveMarksChanged (const std::vector<int>& marks);
    // The strip's Trim answer: keeps the flag, stores "trimOff" and reports.
    void trimModeChanged (bool on);
    // The wave mouse bindings ("waveZoomIn", "waveZoomOut", "wavePan").
    int waveMouseBinding (const juce::MouseEvent& event) const;
    int waveWheelZoom (const juce::ModifierKeys& mods, float delta) const;
    int waveZoomModifiersHeld() const;
    // ---- end of waveform strip block ----
