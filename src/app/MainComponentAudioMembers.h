// MainComponent's members for the audio engine, the sound devices and the status line hints.
// Not a header of its own: app/MainComponent.h includes it inside the
// class body, at this place in the member order (members are built in
// declaration order), so it carries the class's access specifiers.


    // ---- Audio engine ----
    using OutputLevel = ::OutputLevel;
    // The engine; its master chain runs once per output block.
    OutputLevel engine;
    // Hands bus 0..6's rack to the engine (force: clear its effect states).
    void pushBusRack (int bus, bool force);
    // Start-up: tempo from "metronomeBpm", the instrument pointers and the
    // seven racks with their effect states cleared.
    void setupAudioEngine();

    // ---- Sound devices ----
    using InputTap = ::InputTap;
    using DeviceOutput = ::DeviceOutput;
    using PlaybackCombo = ::PlaybackCombo;
    // deviceManager and audioPlayer: see the members in construction order.
    // The clip preview: the engine's source and the transport it controls.
    // previewTransport: see the members in construction order.
    InputTap inputTap;
    DeviceOutput deviceOutput;
    AudioDeviceChoice deviceChoice { deviceManager };
    PlaybackCombo outputDeviceBox, inputDeviceBox;
    std::unique_ptr<AudioSettingsWindow> audioSettingsWindow;
    AudioSettingsPanel* audioSettingsPanel = nullptr;
    // The status the device start-up asks for, shown once the window exists
    // (and again when the device, opened after it, fails).
    juce::String deviceStartupStatus;
    // Sound starts once the window is on screen (the window calls this after
    // its first frame): the saved device opens, the engine is prepared as
    // the device starts, and the device lists are filled. Runs once; a
    // device already open is kept. Until then the engine renders nothing and
    // a Play pressed meanwhile is kept: its clip plays from its start as soon
    // as the device runs.
    void startSound();
    bool soundStarted = false;
    // Puts deviceStartupStatus in the status line (the application calls it
    // right after it made the main window).
    void showStartupStatus();
    // Recording flags: an input or output recording, its pause, the arranger's
    // and the page's. Other threads (the AI control server, the device
    // callbacks' owners) read them, so each is an atomic.
    std::atomic<bool> recording { false }, recordPaused { false }, arrangeRecording { false },
                      pageRecording { false };
    // A finish or cancel is in progress (guards re-entry).
    bool recordFinishing = false;
    // The running take: its rate, the channels kept and the frames taken out
    // of the recorder so far.
    double recordRate = 48000.0;
    int recordChannels = 2;
    juce::int64 recordFrames = 0;
    // Start-up: wires engine, player, callback and the device lists; the
    // device from "audio-device.xml" opens later, in startSound.
    void setupAudioDevices();
    // Teardown: callback removed, settings window closed, device closed.
    void shutdownAudioDevices();
    void showAudioSettings();
    void closeAudioSettings();
    void saveDeviceState() { deviceChoice.saveDeviceState(); }
    void applyOutputChoice (int index) { deviceChoice.applyOutputChoice (index); }
    juce::String applyDeviceSetup (bool setOutput, const juce::String& outputName, bool setRate,
                                   bool setBufferSize, int bufferSize, double rate)
    {
        return deviceChoice.applyDeviceSetup (setOutput, outputName, setRate, setBufferSize, bufferSize, rate);
    }
    juce::String setDriver (const juce::String& name) { return deviceChoice.setDriver (name); }
    void setInputSource (const juce::String& text) { deviceChoice.setInputSource (text); }
    // The shared microphone: whether a live tool listens, whether the chosen
    // input is open, opening it (with announce: the status says who listens).
    bool micNeeded() const;
    bool micInputActive() const;
    void openMicInput (bool announce);
    // Opens the device input again for the users of the shared microphone.
    void refreshMicInput();
    std::unique_ptr<IconButton> recordButton;   // made in phase 3
    // Red while the page or a device recording runs unpaused, else grey.
    void refreshRecordButton();
    void recordClicked();
    // Starts an input recording from the chosen input ("Resample": the output).
    void recordInput();
    // Starts a recording of the engine's mix before the master volume.
    void recordOutput();
    // Ends the take: the recorder is disarmed and drained, the device input
    // closed; a take that lost frames says so ("The recording lost 0.8 s.").
    void finishRecording();
    // Closes the device input; returns the device manager's error text.
    juce::String closeAudioInput() { return deviceChoice.closeAudioInput(); }

private:
    // ---- Application shell: status line and hover hints ----
    juce::Label statusLabel;
    std::unique_ptr<StatusMark> statusMark;
    juce::String lastStatusText;
    bool hintShowing = false;
    // The start notice shown (empty when none holds the line), the routine
    // hint waiting behind it, and which hold is the current one.
    juce::String startNotice, waitingStatus, routineStatus;
    int noticeHold = 0;
    juce::uint32 firstPaintMs = 0; // when the window first drew this component (0: not yet)
    void showStatusText (const juce::String& text);
    bool tooltipsOn = false;
    bool tipBarShown = false;
    juce::Rectangle<int> statusArea;
    // The rows the status line asked for at the last layout: a message
    // longer than one row gets up to three, so it shows whole.
    int statusRowsWanted = 1;
    bool inResized = false;
    juce::OwnedArray<juce::MouseListener> hoverListeners;
    juce::Array<juce::Component::SafePointer<juce::Component>> hoveredComponents;
    std::unique_ptr<TipBar> tipBar;

