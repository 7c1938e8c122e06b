// MainComponent's members for recorder takes, Stop and Pause, the preview playhead and the looper.
// Not a header of its own: app/MainComponent.h includes it inside the
// class body, at this place in the member order (members are built in
// declaration order), so it carries the class's access specifiers.

    // ==== Recorder takes, Stop and Pause, the preview playhead and the
    // looper's commands and strip (transport/MainComponentRecord*.cpp,
    // transport/MainComponentPlayhead.cpp, transport/MainComponentLooper.cpp,
    // transport/LooperStrip.*) ====
    juce::String recordClipId;                 // the clip that receives the take; empty when none
    juce::AudioBuffer<float> recordChunk { 2, 1 << 17 };   // what one drain takes out of the tap
    bool recordOutOfMemory = false;
    // Moves what waits in the tap into the clip; with mayFinish a take at its
    // length limit is finished.
    void flushRecordChunks (bool mayFinish);
    // A new "capturing" clip at the top of the list for the take just armed.
    void addRecordClip (const juce::String& name);
    // The recorder's length limit in samples at the take's rate.
    juce::int64 recordCapSamples() const;
    // The Stop button and the AI control's "stop" tool.
    void stopAll();
    // The preview: play the selected clip from its start, or play/resume it.
    void restartPreview();
    void playOrResume();
    // Once per display frame (or from the timer with a negative time).
    void followPlayhead (double frameTimeMs);
    double outputLatencySeconds() const;
    // Stands in for the device's output latency in samples (tests); -1: none.
    int outputLatencyOverride = -1;
    // The playhead follower: shown position (seconds into the region, -1
    // hidden), run-out, the smoothed anchor and the last frame and stamp.
    double playheadSeconds = -1.0, runoutPosition = 0.0, lastTickTime = 0.0, anchorPosition = 0.0,
           anchorTime = 0.0, lastStampTime = 0.0, lastPlayheadOut = -1.0, lastFrameTime = 0.0;
    bool runoutStarted = false;
    // ---- Display-frame tick (src/transport/MainComponentFrameTick.cpp) ----
    // Runs once per screen refresh from the end of construction: the count-in,
    // the looping pad's re-hits and the wave strip's playhead for a pad, the
    // looper beat, the Sampler or the playing clip. frameSeconds <= 0 takes
    // the clock below. frameClock (ms) and samplerReport stand in for the
    // high-resolution clock and SamplePiano::getPlayhead when set.
    void frameTick (double frameSeconds);
    std::function<double()> frameClock;
    std::function<bool (float& position, double& speed, double& timeMs)> samplerReport;
    // What the strip was last given for a pad, the beat and the Sampler (-1 hidden).
    float padHeadShown = -1.0f, beatHeadShown = -1.0f, samplerHeadShown = -1.0f;
    // Sampler smoothing: anchor position and time, last report time (ms) and
    // the last position worked out (-1 none); anchor time 0 means no anchor.
    double samplerAnchor = 0.0, samplerAnchorTime = 0.0, samplerReportTime = 0.0, samplerHeadOut = -1.0;
    std::unique_ptr<juce::VBlankAttachment> frameTicks;
    // The tick is attached only while something it follows moves: a count-in,
    // a recording flag to publish, a sounding or looping pad, the playing
    // beat, a Sampler voice or the playing clip, or a drawn playhead to hide.
    bool frameTickWanted();
    std::unique_ptr<TimerRest> frameRest;
    // Clicks, wheel turns and keys wake every resting poll; the window's
    // sight (minimised or covered) rests the drawing ones and pauses the
    // page's screencast.
    TimerRest::InputWake inputWake;
    std::unique_ptr<WindowSight> windowSight;
    void windowSightChanged (bool seen);
    // ---- end of display-frame tick ----
    // Looper: bar count, the strip in the beat panel, the count-in re-entry flag.
    int looperBars = 4;
    std::unique_ptr<LooperStrip> looperStrip;
    bool looperCountedIn = false;
    void setupLooper();
    void looperRecord();
    void looperPlayStop();
    void looperUndo();
    void looperClear();
    void looperToClip();
    void looperBarsChosen (int bars);
    void looperSourceChosen (int source);
    void looperLayerClicked (int layer);
    // ==== end of recorder, Stop/Pause, playhead and looper ====
