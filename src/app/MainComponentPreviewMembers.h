// MainComponent's members for the clip preview and the Edit section.
// Not a header of its own: app/MainComponent.h includes it inside the
// class body, at this place in the member order (members are built in
// declaration order), so it carries the class's access specifiers.

    // ==== Clip preview and the Edit section (clips/MainComponentPreview.cpp,
    // clips/MainComponentEdit.cpp, clips/EditSection.*, clips/ClipPreviewFile.*).
    // The preview state shared with the clip table and the transport:
    // playingRow (the loaded row), previewHasReverse and previewTransport
    // are declared with their first users above. ====
    int playStart = 0;                         // first sample of the loaded region
    int playLength = 0;                        // samples of the region that play (0: nothing loaded)
    double previewSpeed = 1.0;                 // the source clock's speed that plays the pitch
    std::unique_ptr<juce::AudioFormatReaderSource> previewSource;   // reader of the preview file
    bool previewPaused = false;                // loaded and waiting at a position
    bool previewPositionedOnly = false;        // waiting because it was only positioned, not paused
    double previewLastPosition = -1.0;         // last asked position, seconds into the region
    // The playhead clock: region seconds x ratio when playing was asked, the
    // ratio and the millisecond counter at that moment.
    bool previewClockRunning = false;
    double previewClockPosition = 0.0, previewClockRatio = 1.0, previewClockMs = 0.0;
    // Stands in for the output device's rate while no device is open (tests); 0: none.
    double previewDeviceRateOverride = 0.0;

    // Starting a preview. The preview file is written by a job on
    // previewPool, so the window goes on answering however long the clip
    // is; the file written last is used again, at once, while the clip's
    // sound (its audio, crop, Mono, Reverse glitch, loop and the device
    // rate) is the same. A start waits here for its file, named by the
    // clip's id since rows move while it waits.
    struct PreviewStart
    {
        juce::String clipId;
        ClipPreview::FileKey key;
        bool startNow = true;     // plays once ready; else loads and waits at the position
        bool paused = false;      // waiting because Pause was pressed while it started
        double seconds = 0.0;     // where it starts, seconds into the region
        bool loop = false;        // the source loops whatever the clip says (the XY filter's play)
    };
    std::optional<PreviewStart> previewStart;
    ClipPreview::FileKey previewFileKey;   // what the preview file holds, when a job wrote it
    ClipPreview::FileKey previewJobKey;    // what the running job writes
    std::shared_ptr<std::atomic<bool>> previewJobStop;
    int previewJobGeneration = 0;
    std::unique_ptr<BackgroundWork::Pool> previewPool;
    // A Play waits for its sound.
    bool previewStarting() const;
    // The row of the clip a start waits for; -1 when none.
    int previewStartRow() const;
    // A job's file is on disk (or could not be written): the start that
    // waits for it plays.
    void previewFileWritten (int generation, ClipPreview::FileKey key, std::shared_ptr<ClipPreview::OpenFile> file,
                             bool written, const juce::String& error);
    // Plays the preview file (open, and checked to hold the waiting start's
    // sound) for the waiting start, or loads it paused at its position.
    void openPreview (std::shared_ptr<ClipPreview::OpenFile> file);

    // "preview.wav" in the per-user private "Preview" folder of the data folder.
    juce::File previewFileLocation() const;
    // The open device's current rate (or the stand-in); 0 without either.
    double outputDeviceRate() const;
    // Loaded and playing, paused, positioned or running out.
    bool previewActive() const;
    // The wave strip's click: a sample of the clip's audio.
    void seekPreview (int sample);
    // Under the engine lock: cancels the pending seek and gives the
    // transport this source (null detaches) at the rate, no read-ahead, at
    // most two channels.
    void setPlayerSource (juce::PositionableAudioSource* source, double rate);
    double playerSourceRate = 0.0;   // the rate setPlayerSource gave last
    // Stops the transport where it is. The transport's own stop waits for
    // the device callback to fade its last block out; with no device
    // running, none comes and it would hold this thread a second, so the
    // transport is stopped at once instead (nothing sounds anyway).
    void stopPreviewTransport();
    // The Pause command's preview half.
    void togglePause();
    // The playing clip's pitch re-clocks the source, keeping the audible point.
    void syncPlayerPitch();
    void syncPlayerEnvelope();
    // The INFO log line of a clip that starts.
    void clipInfoLine (const Clip& clip, double playedRate);
    // Shows a position (seconds into the loaded region) on the wave strip.
    void movePlayhead (const Clip& clip, bool immediate, double seconds);
    // Stops the transport, detaches and frees the preview source, and resets
    // the play state and the strip's playhead.
    void unloadPreview();
    // The preview's share of the main component's timer.
    void tickPreview();
    void stopTimerUnlessBusy();
    // A seek the audio thread has not done yet is dropped (pause, stop, a move while paused).
    void cancelPendingSeek();

    // Edit hooks and the controls that mirror Edit values.
    void setupEditSection();
    // The selected clip when it may take an Edit change (audio, not
    // "capturing"); else null.
    Clip* selectedEditableClip();
    bool clipEditTargetAvailable();
    DrumRack::SampleEdit selectedClipEditValues();
    void beginSelectedClipEdit();
    void setClipPitch (int semitones);
    void notePitchChange();
    void applySampleEdit (DrumRack::SampleEdit values);
    void setClipEditOn (bool on);
    void finishClipEdit();
    // Commits the selected clip's open edit step and saves the list; false
    // (the step dropped) without a selected clip.
    bool commitSelectedClipEdit();
    // The wave strip's Mono tick.
    void setShownMono (bool mono);
    // The master volume with the dial and the mixer following; with save,
    // "masterVolume" is written.
    void setMasterVolume (bool save, double volume);
    std::unique_ptr<PanBar> panBar, widthBar;
    std::unique_ptr<VolumeDial> outputDial;
    bool widthBarShown = false;
    bool monoTickShown = false, monoTickOn = false;   // what the strip's Mono tick shows
    // ==== end of clip preview and Edit section ====
