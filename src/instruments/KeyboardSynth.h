#pragma once

#include "audio/EngineVoices.h"
#include "instruments/MegaEngine.h"
#include "instruments/MegaSettings.h"
#include "instruments/Sh101Engine.h"

#include "midi/NoteGrab.h"
#include "ui/TimerRest.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class SamplePiano;
class MidiFxMapper;

// The keyboard synthesizer: its live patch and its two voice engines.
class KeyboardSynth : public juce::Timer,
                      public EngineSynth
{
public:
    struct Oscillator
    {
        int shape = 3;    // 0 off, 1 sine, 2 triangle, 3 saw, 4 pulse, 5 noise
        int semi = 0;
        float level = 1.0f;
        float detune = 0.0f;
    };

    // The patch record. Fields from cutoff to lfoTarget are carried, clamped,
    // compared and stored with every patch; no engine reads them.
    struct Settings
    {
        Oscillator a { 3, 0, 1.0f, 0.0f };
        Oscillator b { 3, 0, 0.5f, 7.0f };
        float cutoff = 6500.0f;
        float resonance = 0.1f;
        float filterEnv = 0.2f;
        int filter = 0;
        int unison = 1;
        int polyphony = 16;
        float noise = 0.0f;
        float attack = 0.005f;
        float decay = 0.35f;
        float sustain = 0.75f;
        float release = 0.3f;
        float sampleLevel = 0.0f;
        float sampleStart = 0.0f;
        bool sampleLoop = false;
        int tune = 0;
        int engine = 8;
        float harmonics = 0.5f;
        float timbre = 0.5f;
        float morph = 0.5f;
        bool tone = true;
        int slope = 0;
        float drive = 0.0f;
        float keyTrack = 0.0f;
        float velCutoff = 0.0f;
        float velAmp = 1.0f;
        float fAttack = 0.005f;
        float fDecay = 0.35f;
        float fSustain = 0.75f;
        float fRelease = 0.3f;
        float glide = 0.0f;
        float sub = 0.0f;
        float pulseWidth = 0.5f;
        float spread = 0.3f;
        float width = 0.5f;
        int lfoShape = 0;
        float lfoRate = 4.0f;
        float lfoDepth = 0.0f;
        int lfoTarget = 0;
        int model = 1; // 1 the "101" engine, 2 the "Mega" engine
        Sh101::Settings sh101 {};
        Mega::Settings mega {};
    };

    // A piano-roll note as the Sampler's offline render reads it: start step,
    // length in steps, pitch 0..127 (others are skipped), velocity 1..127.
    struct RollNote
    {
        std::int32_t s = 0;
        std::int32_t l = 0;
        std::int32_t p = 0;
        std::int32_t v = 0;
    };

    KeyboardSynth();

    static Settings defaultSettings();
    static Settings sanitizeSettings (const Settings& s);
    static bool sameSettings (const Settings& a, const Settings& b);
    static Settings settingsForLegacyTone (int tone);

    // One sample of a band-limited oscillator shape; advances phase (and the
    // noise state for shape 5).
    static float oscillatorSample (int shape, double& phase, uint32_t& noiseState, double increment, double pulseWidth);

    // Patch object and patch files.
    static juce::var settingsToVar (const Settings& s);
    static Settings settingsFromVar (const juce::var& v, const Settings& defaults);
    // Nesting depth of JSON text, counting brackets outside strings.
    static int jsonNestingDepth (const juce::String& text);
    static bool writePatchFile (const juce::File& file, const Settings& s);
    bool loadPatchFile (const juce::File& file);

    // Called after the live patch was replaced: silences both engines when
    // the model changed.
    void applySettings();

    Settings patch;
    int appliedModel = -1;
    juce::SpinLock lock;
    Sh101::Engine sh101Engine;
    Mega::Engine megaEngine;
    std::function<void (const juce::String&)> onStatus;

    //==========================================================================
    // ---- Piano roll: data, change protocol, edits, meter, playback,
    //      recording and files (KeyboardSynthRoll*.cpp) ----

    // One point of the transpose lane: position in bars (0..32) and
    // semitones (-24..24). The lane is kept sorted by position.
    struct TransposeDot
    {
        double b = 0.0;
        std::int32_t t = 0;
    };

    using SampleBufferPtr = std::shared_ptr<juce::AudioBuffer<float>>;

    // The whole undoable state, copied by value (the sample buffer is shared).
    struct Snapshot
    {
        Snapshot();
        float level;
        float rollLevel;
        int tone;
        int octave;
        int octaves;
        Settings patch;
        bool loop;
        int grid; // 128 stands for No Grid
        std::vector<RollNote> notes;
        std::vector<TransposeDot> transpose;
        SampleBufferPtr sampleBuffer;
        double sampleRate;
        juce::String sampleName;
    };

    // A note finished while recording on the audio or MIDI thread, waiting
    // for the message thread.
    struct RecordedNote
    {
        int start = 0;
        int end = 0;
        int pitch = 0;
    };
    static constexpr int maxRecordedNotes = 256;
    static constexpr int maxRollNotes = 4000;
    static constexpr int noGridValue = 128;

    // The editor's state of one move drag, kept from mouse-down to mouse-up.
    struct MoveDrag
    {
        std::vector<RollNote> startNotes;
        std::vector<RollNote> startSelection;
        int grabStep = 0;
        int grabPitch = 0;
        int lastStepDelta = 0;
        int lastRowDelta = 0;
    };

    // Change protocol (message thread).
    void beginChange();
    void endChange();
    Snapshot takeSnapshot();
    static bool sameSnapshot (const Snapshot& a, const Snapshot& b);
    void restoreSnapshot (const Snapshot& s);
    // Runs a mutation as one change (at once while restoring).
    void runChange (const std::function<void()>& mutation);

    // Roll queries.
    int totalSteps() const noexcept; // lock held or message thread
    std::vector<RollNote> selectedRollNotes();
    bool hasRollSelection();
    bool hasRollClipboard() const noexcept { return ! rollClipboard.empty(); }
    bool hasRollNoteAt (int step, int pitch);
    bool findRollNoteAt (int step, int pitch, int& start, int& len);
    // Transposition in semitones at a step (lane as a curve, rounded, -24..24).
    static int transposeAt (const std::vector<TransposeDot>& dots, int step, int stepsPerBar) noexcept;
    static int transposeAt (const TransposeDot* dots, int count, int step, int stepsPerBar) noexcept;

    // Note edits (message thread).
    void commitRoll (int start, int len, int pitch, bool save);
    // One cell of a pencil stroke: paints when `paint`, else carves. Returns
    // true when a note was painted (the editor auditions it).
    bool pencilRollCell (int step, int pitch, bool paint);
    void carveRoll (int step, int pitch);
    bool liftRoll (int step, int pitch, int& start, int& len);
    void removeRollNoteAt (int step, int pitch);
    bool resizeRollOver (const std::vector<RollNote>& startNotes, int pitch, int startAtDragStart,
                         int newStart, int newLength, int& usedStart, int& usedLength);
    void moveRollOver (const std::vector<RollNote>& startNotes, const std::vector<RollNote>& startSelection,
                       const std::vector<RollNote>& moved);
    // One step of a move drag once the pointer maps to a cell: shownPitches
    // lists the editor's rows, lowest first. Returns true when the notes
    // moved; rowChanged tells the editor to audition auditionPitch.
    bool dragRollMove (MoveDrag& drag, int cellStep, int cellPitch, const std::vector<int>& shownPitches,
                       bool& rowChanged, int& auditionPitch);
    void setRollVelocity (const std::vector<RollNote>& which, int velocity);
    void clearRollBar();

    // Selection, clipboard and grabbed notes (message thread).
    bool copyRollSelection();
    bool cutRollSelection();
    bool pasteRollNotes();
    bool duplicateRollSelection();
    bool takeGrabbedNotes (const std::vector<NoteGrab::Note>& grabbed, double bpm);
    // Moves the shown bars so that the bar of this step is in view.
    void bringRollIntoView (int firstStart);

    // Meter, grid, view and transport (message thread).
    void setMeter (int newBeats, int newUnit, int newGrid, bool change);
    void rescaleRollNotes (int oldStepsPerBar, int newStepsPerBar); // lock held
    void setRollLoop (bool on);
    void setRollPlaying (bool on);
    bool isRollPlaying();
    void setRollFold (bool on);
    void zoomRollRows (bool fewer, int anchorPitch);
    void zoomRollBars (bool fewer);
    void setTransposeDots (const std::vector<TransposeDot>& dots);
    int currentGridValue() const noexcept { return noGrid ? noGridValue : grid; }

    // Playback and recording.
    void rollClockTick (double rate, double bpm);   // audio thread, lock held, per sample
    void setRollRecording (bool on);                 // message thread
    // Audio thread: the roll take after a count-in starts on the downbeat's
    // own sample; the count-in's start function then opens its undo step.
    void startCountedTake (int offset, double downbeat, double rate, double bpm) noexcept override;
    bool isRollRecording() const noexcept { return rollRecording.load(); }
    void recordNoteEvent (int note, bool on);        // audio thread (Sampler note callback)
    void releaseRollKey (int note);                  // message thread
    void commitRecordedNotes();                      // message thread
    // Lock held: queues a finished note; a full queue drops it.
    void queueRecordedNote (int start, int end, int pitch) noexcept;
    // Commits one recorded note (start step, end step or -1, pitch).
    void commitRecordedNote (int start, int end, int pitch);
    int rollStartPosition() const noexcept; // lock held
    int rollEndPosition() const noexcept;   // lock held
    // Timer share of the roll: commits queued notes, autosaves "roll.json",
    // follows the play position and stops a recording once playback ended.
    void rollTimerTick();
    // Whether the resting 20 ms tick has anything to do (its wake test).
    bool tickWanted();
    bool isTickResting() const noexcept { return tickRest.isResting(); }

    // Files (message thread).
    void saveState();
    void loadState();
    bool hasRollNotes();
    bool writeRollMidi (const juce::File& target, juce::String& error, double bpm);
    // Reports a failed write of "roll.json" or "sample.wav" once until a
    // write succeeds.
    void noteSaveResult (bool ok);
    void setFolder (const juce::File& f);
    void setFormatManager (juce::AudioFormatManager* m) noexcept { formatManager = m; }
    void rollStatus (const juce::String& text) { if (onStatus) onStatus (text); }

    // Callbacks set once by the main component.
    std::function<void (const Snapshot&)> onUndoStep;
    std::function<void (int)> onGridStore;
    std::function<void (bool)> onPlayState;
    std::function<void (bool)> onRecording;
    std::function<void (std::function<void()>)> onRecordHook;

    int octaves = 2;

    // Sample layer (under the lock).
    SampleBufferPtr sampleBuffer;
    double sampleRate = 0.0;
    juce::String sampleName;
    // Roll data (see the change protocol above).
    std::vector<RollNote> notes;
    std::vector<RollNote> rollSelection;
    std::vector<RollNote> rollClipboard;
    std::vector<TransposeDot> transpose;
    bool loop = true;
    int length = 32;
    int bar = 0;
    int bars = 4;
    int rows = 24;
    int low = 48;
    bool fold = false;
    bool velocityLane = false;
    bool transposeLane = false;
    bool hear = true;
    double rowsChangedAt = -1e9;
    int beats = 4;
    int unit = 4;
    int grid = 16;
    bool noGrid = false;
    int stepsPerBar = 16;
    int stepsPerBeat = 4;
    int defaultNoteLength = 1;
    int changeDepth = 0;
    bool restoring = false;
    Snapshot changeBefore;

    // Playback and recording (under the lock unless atomic).
    bool rollPlaying = false;
    bool rollStartPending = false;
    int rollStep = 0;
    double samplesToNextStep = 0.0;
    std::atomic<int> rollPlayStep { -1 };
    std::atomic<double> rollStepTime { 0.0 };
    std::atomic<double> rollStepMs { 125.0 };
    std::array<bool, 128> rollHeld {};
    std::atomic<bool> rollRecording { false };
    bool rollRecordingChange = false;
    bool recordBypassHook = false;
    // A take the roll clock began on a count-in's downbeat, waiting for the
    // count-in's start function (lock).
    bool countedTakeWaits = false;
    void openCountedTake();
    // The toolbar and the owner follow a start or stop of the roll.
    void showRollPlayState (bool on);
    void showRecordingStatus();
    static std::array<int, 128> noStarts() noexcept { std::array<int, 128> a {}; a.fill (-1); return a; }
    std::array<int, 128> recordStart = noStarts();
    std::array<int, 128> arpRecordStart = noStarts();
    std::array<RecordedNote, maxRecordedNotes> recordedNotes {};
    int recordedCount = 0;
    std::atomic<bool> rollRecordsArp { false };

    // Files.
    juce::File folder;
    juce::AudioFormatManager* formatManager = nullptr;
    std::atomic<bool> rollDirty { false };
    bool rollSavePending = false;
    double rollSavePendingSince = 0.0;
    bool saveFailureShown = false;
    // ---- end of the piano roll ----

    //==========================================================================
    // ---- Keys, arpeggiator, render, levels, timer and bounce
    //      (KeyboardSynth.cpp, KeyboardSynthKeys.cpp, KeyboardSynthRender.cpp,
    //      KeyboardSynthBounce.cpp) ----

    ~KeyboardSynth() override;
    void timerCallback() override;

    // Levels and octave: undoable changes (message thread); non-finite
    // values change nothing.
    void setLevel (float x);
    void setRollLevel (float x);
    void setOctave (int n);
    // "C#4" for 61; "None" outside 0..127.
    static juce::String noteName (int note);

    // Key input (message or MIDI thread): keys through the mapper when one
    // is attached.
    void noteOn (int key, float velocity);
    void noteOff (int key);
    void keyNoteOn (int note, float velocity);
    void keyNoteOff (int note);
    // Arpeggiator: settings on the message thread; arpTick and
    // releaseArpNote run inside the render with the lock held.
    void setArpeggiator (bool on, int pattern, int rate, int octaves, float gate);
    void arpTick (double rate, double bpm);
    void releaseArpNote (int note);
    // The roll editor auditions a note on the Sampler for 280 ms.
    void previewNote (int note);

    // Notes on the engines (lock held by the caller).
    void startNote (int note, float velocity);
    void releaseNote (int note);

    // Audio thread: adds one block of the keys' sound into keysOut and the
    // roll's sound into rollOut (each falling back to out at start).
    void render (juce::AudioBuffer<float>& out, int start, int count, juce::AudioBuffer<float>* keysOut,
                 juce::AudioBuffer<float>* rollOut, double rate, double bpm) override;
    // Audio thread: the block render gives while nothing can sound (only the
    // free-running LFO moves), done when the last render was such a block,
    // soundStarts still reads startsSeen and the patch is not the Mega
    // engine's; false, with nothing done, otherwise.
    bool renderQuietBlock (int count, double rate, std::uint32_t startsSeen) noexcept override;
    // soundStarts (EngineVoices) moves on at every note start and every start
    // of the arpeggiator or the roll; quietAfterBlock: the last render found
    // nothing that could sound.
    // Audio thread: writes a mono tone of the held notes (middle C when none).
    void renderHeldNotesTone (float* buffer, int count, double rate) override;
    void getHeldNotes (std::uint64_t* outWords) override;

    // Writes or removes "sample.wav" (message thread).
    void saveSampleLayer();
    // Renders the whole roll on the Sampler into out (caller's thread).
    bool bounceRoll (juce::AudioBuffer<float>& out, double rate, double bpm);

    // Callbacks set once by the main component (the rest are above).
    std::function<void (int)> onKeyNote;
    std::function<void (const juce::String&)> onClipDrop;
    std::function<void (int)> onBounce;
    std::function<void (bool)> onPencil;
    std::function<void (int)> onGridChoice;

    // Wheels, meters and the render rate (atomics, any thread).
    std::atomic<float> pitchBend { 0.0f };
    std::atomic<float> modWheel { 0.0f };
    std::atomic<float> keysPeak { 0.0f };
    std::atomic<float> rollPeak { 0.0f };
    std::atomic<double> renderRate { 48000.0 };
    std::atomic<MidiFxMapper*> midiFxMapper { nullptr };

    // Key input and the arpeggiator (under the lock).
    std::uint64_t heldNotes[2] { 0, 0 };
    bool arpOn = false;
    int arpPattern = 0;
    int arpRate = 2;
    int arpOctaves = 2;
    float arpGate = 0.7f;
    std::array<bool, 128> arpHeld {};
    std::array<float, 128> arpVelocity {};
    int arpNote = -1;
    int arpNextNote = -1;
    int arpStep = 0;
    double arpPhase = 0.0;
    std::uint32_t arpRandom = 1;
    // The running preview (message thread): its note, -1 when none, and the
    // millisecond counter at which it ends.
    int previewingNote = -1;
    std::uint32_t previewEndsAt = 0;

    // The held-note tone's oscillators.
    double tonePhase[2] { 0.0, 0.0 };
    std::uint32_t toneNoise[2] { 1, 1 };
    int sampleRoot = 60;
    bool lastPlayState = false;
    // The first bar shown when the roll started playing (-1 while stopped):
    // the view follows the play line to later pages and comes back here
    // when the roll stops, where the user was working.
    int playStartBar = -1;
    void showPlayStartPage();

private:
    // The LFO of the 101 engine over a block with no voice, as voices step it.
    void stepFreeLfo (int count, double rate, const Sh101::Settings& settings) noexcept;
    bool isHeld (int note) const noexcept;
    void setHeldBit (int note, bool on) noexcept;
    void closeArpRecording (int note) noexcept;
    bool previewHeldElsewhere (int note) const noexcept;
    void endPreviewIfDue();
    // ---- end of keys and render ----

    //==========================================================================
    // ---- Shared: declared for the roll, owned by the keys and render side ----
public:
    std::atomic<float> level { 0.75f };
    std::atomic<float> rollLevel { 0.75f };
    std::atomic<int> tone { 0 };
    std::atomic<int> octave { 2 };
    std::atomic<SamplePiano*> sampler { nullptr };
    void setSampler (SamplePiano* s) noexcept { sampler.store (s); }
    float keysLevel() const noexcept override { return level.load(); }
    EngineSampler* rollSampler() const noexcept override;
    void releaseRollNotes(); // lock held
    // ---- end of shared ----

    //==========================================================================
    // ---- Panels, patch library and the roll toolbar's setters
    //      (KeyboardSynthKeysPanel.cpp, KeyboardSynthPatchLibrary.cpp,
    //      KeyboardSynthPatchActions.cpp, KeyboardSynthRollPanel.cpp) ----
    class KeysPanel;
    class RollPanel;
    std::unique_ptr<KeysPanel> keysPanel;
    std::unique_ptr<RollPanel> rollPanel;
    KeysPanel* getKeysPanel() const noexcept { return keysPanel.get(); }
    RollPanel* getRollPanel() const noexcept { return rollPanel.get(); }
    // The 20 ms tick rests while nothing plays, is held, lit, previewed,
    // recorded or waits to be saved.
    TimerRest tickRest;

    // The current patch's engine model: 2 Mega, 1 for anything else.
    int currentModel();
    juce::File patchFolder();
    bool hasCustomPatchFolder();
    void setPatchFolder (const juce::File& folderToUse);
    void preparePatchFolders();
    bool savePatchAs (const juce::File& targetFolder, const juce::String& name, juce::File& written);

    std::atomic<bool> rollPencil { false };
    juce::Image pencilImage;
    juce::MouseCursor pencilCursor { juce::MouseCursor::CrosshairCursor };
    void setRollPencil (bool on);
    void setRollIcons (const juce::Image& pencil, const juce::Image& headphones);
    void setPencilIcon (const juce::Image& pencil);
    void setPencilCursor (const juce::Image& image);
    void setRollHear (bool on);
    // ---- end of panels ----

private:
    JUCE_DECLARE_NON_COPYABLE (KeyboardSynth)
};
