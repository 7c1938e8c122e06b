#pragma once

#include "audio/EngineVoices.h"

#include "base/BackgroundWork.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/TimerRest.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The drum rack: sixteen sample pads and a step sequencer of up to 32 bars.
//
// Two threads share it. The message thread edits, reads and writes files and
// runs the timer; the audio thread renders the voices and runs the step
// clock inside renderBlock. Everything both touch is guarded by rackLock (a
// spin lock the audio thread holds for the whole drum part of a block) or is
// an atomic. The rack never calls into its owner: it reports through the
// callbacks below, never with rackLock held.
class DrumRack : private juce::Timer,
                 public EngineDrums
{
public:
    static constexpr int numPads = 16;
    static constexpr int maxBars = 32;
    static constexpr int maxSteps = 64;
    static constexpr int maxStepLength = maxBars * maxSteps; // 2048

    using SampleRef = std::shared_ptr<const juce::AudioBuffer<float>>;

    // One pad's sound and settings; also the pad record of a Snapshot.
    struct Pad
    {
        SampleRef sample;
        double sampleRate = 0;
        juce::String name;
        float volume = 1.0f;
        int pitch = 0;
        float fine = 0.0f;
        bool reverse = false;
        float regionStart = 0.0f;
        float length = 1.0f;
        float attack = 0.0f;
        float decay = 0.0f;
        float sustain = 1.0f;
        float release = 0.0f;
        float low = 0.0f;
        float high = 0.0f;
        float pan = 0.0f;
        bool mono = false;
        juce::String clip;
    };

    // The live pad: the record followed by the resample cache (the pad's
    // sample converted to voiceRate, filled by the timer).
    struct LivePad : Pad
    {
        SampleRef resampled;
        SampleRef resampledFrom;
        double resampledRate = 0;
    };

    // The steps of all pads: [pad][bar][step].
    struct Pattern
    {
        bool steps[numPads][maxBars][maxSteps];
        std::uint16_t stepLengths[numPads][maxBars][maxSteps];
        std::uint8_t stepVelocity[numPads][maxBars][maxSteps];

        Pattern() { clear(); }
        void clear() noexcept;
        bool operator== (const Pattern& other) const noexcept;
    };

    // One pad's three rows, the drag-start copy the length drag works from.
    struct PadRows
    {
        bool steps[maxBars][maxSteps];
        std::uint16_t stepLengths[maxBars][maxSteps];
        std::uint8_t stepVelocity[maxBars][maxSteps];
    };

    // One step by pad and absolute position (bar x stepsPerBar + step).
    struct StepRef
    {
        int pad = 0;
        int position = 0;
    };

    // One entry of the step clipboard.
    struct StepCopy
    {
        int pad = 0;
        int position = 0; // relative to the first selected position
        int length = 0;   // stored length, 0 = default
        int velocity = 127;
    };

    // The undo state of the rack. Copies share the sample buffers and the
    // pattern block; audio is never copied.
    struct Snapshot
    {
        std::array<Pad, numPads> pads;
        std::shared_ptr<const Pattern> pattern;
        int grid = 16; // 128 when the grid is off
        bool loop = true;
        int selectedPad = 0;
    };

    // The twelve values the edit panel shows for a clip target, and the
    // clip's reverse flag (sent back as the clip reports it).
    struct SampleEdit
    {
        float gain = 1.0f;
        float attack = 0.0f;
        float decay = 0.0f;
        float sustain = 1.0f;
        float release = 0.0f;
        int transpose = 0;
        float fine = 0.0f;
        float length = 1.0f;
        float low = 0.0f;
        float high = 0.0f;
        float pan = 0.0f;
        float width = 1.0f;
        bool reverse = false;
    };

    // One sounding voice. Each pad has a current and a fading voice.
    struct Voice
    {
        SampleRef buffer;
        double position = 0;
        double increment = 1;
        double end = 0;
        float gain = 1.0f;
        float velocity = 1.0f;
        float level = 1.0f;
        float sustainLevel = 1.0f;
        float releaseStartLevel = 0.0f;
        double attackSamples = 0, decaySamples = 0, releaseSamples = 0;
        double attackCount = 0, decayCount = 0, releaseCount = 0;
        double age = 0;
        double totalSamples = 0;
        std::int32_t stage = 2;
        bool released = false;
        bool active = false;
        bool fromSequence = false;
        double gateSamples = 0;
        double fadeInSamples = 0;
        double fadeInCount = 0;
        float pan = 0.0f;
        bool mono = false;
        float highPassHz = 0.0f;
        float lowPassHz = 0.0f;
        double rate = 48000;
        float highPassState[2][2] {};
        float lowPassState[2][2] {};

        // Filter coefficients kept while the corners and the rate stay.
        float cachedHighPassHz = -1.0f, cachedLowPassHz = -1.0f;
        double cachedHighRate = 0, cachedLowRate = 0;
        float highPassCoef = 0.0f, lowPassCoef = 0.0f;
        float cachedLowAmount = -1.0f, cachedHighAmount = -1.0f;

        // Advances the envelope by one output sample.
        void stepEnvelope() noexcept;

        // Puts every field back to its reset value except the buffer, which
        // the caller hands on (so the audio thread never frees it).
        void resetKeepingBuffer() noexcept;
    };

    class PadButton;
    class RackPanel;
    class SeqPanel;
    class EditPanel;

    DrumRack();
    ~DrumRack() override;

    // ---- Callbacks (set once by the owner) --------------------------------
    std::function<void (const Snapshot& before)> onUndoStep;
    std::function<void (std::function<void()> start)> onCountIn;
    std::function<void (int pad, const juce::String& clipId)> onClipToPad;
    std::function<void (bool playing)> onPlayingChanged;
    std::function<void (int kind)> onBounce;
    std::function<void (const juce::String&)> onStatus;
    std::function<void (bool)> onPencilChanged;
    std::function<void (int pad)> onPadSelected;
    std::function<void (int pad)> onPadEdit;
    std::function<void (int pad)> onLearnPadNote;
    std::function<void()> onPadNotesChanged;
    std::function<void()> onPadSampleChanged;
    std::function<void (int grid)> onGridRequest;
    std::function<void (int grid)> onGridChanged;
    std::function<bool()> isClipTarget;
    std::function<int()> targetPitch;
    std::function<SampleEdit()> clipEdit;
    std::function<void()> beginClipEdit;
    std::function<void (SampleEdit)> applyClipEdit;
    std::function<void()> finishClipEdit;
    std::function<bool()> isClipEditOn;
    std::function<void (bool)> setClipEditOn;
    std::function<juce::String()> clipTargetName;
    std::function<void (const juce::String& clipId)> revealClip;
    std::function<void()> beginClipPitchEdit;
    std::function<void (int)> setClipPitch;
    std::function<void()> finishClipPitchEdit;

    // ---- Accessors (message thread) ---------------------------------------
    RackPanel& rackPanel() noexcept { return *rackPanelOwned; }
    SeqPanel& seqPanel() noexcept { return *seqPanelOwned; }
    EditPanel& editPanel() noexcept { return *editPanelOwned; }
    void setFolder (const juce::File& folder);
    const juce::File& getFolder() const noexcept { return folder; }
    void setFormatManager (juce::AudioFormatManager* manager) noexcept { formatManager = manager; }
    bool isRecording() const noexcept { return recording.load(); }
    bool isPlaying() const;
    bool isPadMono (int pad) const;
    int padPitch (int pad) const;
    juce::String padClipId (int pad) const;
    juce::String padName (int pad) const;
    int padSequenceState (int pad) const;
    bool hasAnySample() const;
    bool copyPadSample (int pad, juce::AudioBuffer<float>& out, double& rate, juce::String& name,
                        float& regionStart, float& length, float& attack, float& release) const;
    void setHeadphonesIcon (const juce::Image& image);
    void setPenIcon (const juce::Image& image);
    void setPenCursor (const juce::Image& image);
    void refreshEditPanel();

    // A copy of one live pad's record (under the lock).
    Pad padRecord (int pad) const;

    // ---- Change protocol and snapshots ------------------------------------
    void beginChange();
    void endChange();
    Snapshot takeSnapshot() const;
    static bool snapshotsEqual (const Snapshot& a, const Snapshot& b);
    void restoreSnapshot (const Snapshot& s);

    // ---- rack.json and pad files -------------------------------------------
    void saveRack();
    void loadRack();
    void writePadFile (int pad);
    static juce::String padFileName (int pad); // "pad-01.wav" for pad 0

    // ---- Pad operations ----------------------------------------------------
    bool assignAudio (int pad, const juce::AudioBuffer<float>& audio, double rate,
                      const juce::String& name, const juce::String& clipId);
    // The same with a buffer the caller made for the pad: it is shared, not
    // copied, and must not change afterwards.
    bool assignAudio (int pad, SampleRef audio, double rate, const juce::String& name, const juce::String& clipId);
    bool loadFileToPad (int pad, const juce::File& file, juce::String& message);
    void movePad (int from, int to);
    void clearPad (int pad);
    bool clearAllPads();
    bool resetEditsForClip (const juce::String& clipId, const juce::String& clipName);

    // ---- Pad sound settings ------------------------------------------------
    void setPadMono (int pad, bool mono);
    void setPan (int pad, float value);
    void setVolume (int pad, float value);
    void setPitch (int pad, int value);
    void setFine (int pad, float value);
    void setLength (int pad, float value);
    void setAttack (int pad, float value);
    void setDecay (int pad, float value);
    void setSustain (int pad, float value);
    void setRelease (int pad, float value);
    void setLow (int pad, float value);
    void setHigh (int pad, float value);
    void setRegion (int pad, float start, float length);
    void setAttackRelease (int pad, float attack, float release);
    void setDrumsLevel (float level) noexcept;
    void setSequenceLevel (float level) noexcept;
    float getDrumsLevel() const noexcept { return drumsLevel.load(); }
    float getSequenceLevel() const noexcept { return sequenceLevel.load(); }

    // ---- Step editing --------------------------------------------------------
    void setStep (int pad, int bar, int step, bool on);
    bool getStep (int pad, int bar, int step) const;
    int getStepLength (int pad, int bar, int step) const;
    int getStepVelocity (int pad, int bar, int step) const;
    bool findStepAt (int pad, int position, int& start, int& length) const;
    void setStepVelocities (const std::vector<StepRef>& refs, int velocity);
    void setStepSelection (int padA, int padB, int positionA, int positionB);
    bool hasStepSelection() const noexcept { return hasSelection; }
    std::vector<StepCopy> collectSelection() const;
    bool copyStepSelection();
    bool hasCopiedSteps() const noexcept { return ! stepClipboard.empty(); }
    bool cutStepSelection();
    bool pasteSteps();
    bool duplicateStepSelection();
    void clearVisible();
    void setSequenceLoop (bool on);
    void setPencil (bool on);
    void setHear (bool on);
    PadRows padRows (int pad) const;
    Pattern patternCopy() const;
    void resizeStepOver (const PadRows& start, int pad, int step, int newStart, int newLength,
                         int& outStart, int& outLength, bool& changed);
    void moveStepsOver (const Pattern& start, const std::vector<StepRef>& refs, int padOffset, int stepOffset);

    // ---- View and sequence settings (message thread) -------------------------
    void setSequenceLength (int bars);
    int getSequenceLength() const noexcept { return sequenceLength.load(); }
    void setBarsShown (int count);
    int getBarsShown() const noexcept { return bars; }
    void setFirstBar (int firstBar);
    int getFirstBar() const noexcept { return bar; }
    int getSelectedPad() const noexcept { return selectedPad; }
    void selectPad (int pad);
    bool getLoop() const;
    bool getHear() const noexcept { return hear; }
    bool getPencil() const noexcept { return pencil.load(); }
    bool getVelocityLane() const noexcept { return velocityLane; }
    void setVelocityLane (bool on);
    int selectionFirstPad() const noexcept { return selectionPads[0]; }
    int selectionLastPad() const noexcept { return selectionPads[1]; }
    int selectionFirstStep() const noexcept { return selectionSteps[0]; }
    int selectionLastStep() const noexcept { return selectionSteps[1]; }

    // ---- Meter and grid --------------------------------------------------------
    void setMeter (int beats, int unit, int grid, bool undoable);
    void remapPattern (int fromStepsPerBar, int toStepsPerBar); // rackLock held
    struct MeterState
    {
        int beats, beatUnit, grid, stepsPerBeat, stepsPerBar, defaultStepLength;
        bool gridOff;
    };
    MeterState meterState() const;

    // ---- Voices (rackLock held by the caller where marked) -------------------
    void startVoice (Voice& voice, const LivePad& pad, int padIndex, double outputRate, float velocity); // locked
    void hitPad (int pad, float velocity);
    void releasePad (int pad);
    void stopPad (int pad);
    void stopAllVoices();
    float padPlayFraction (int pad) const;
    void renderVoiceSample (Voice& voice, float* const* outputs, int channelCount, int sampleIndex) noexcept; // locked
    void refreshVoiceFromPad (Voice& voice, const LivePad& pad, double outputRate) noexcept; // locked

    // Hands the buffers the audio thread gave up back for freeing here, on
    // the message thread, outside rackLock. The timer calls it too.
    void releaseRetiredBuffers();

    // ---- Step clock (audio thread) --------------------------------------------
    void renderBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                      juce::AudioBuffer<float>* sequenceBus, juce::AudioBuffer<float>* drumsBus,
                      double sampleRate, double bpm) override;
    // Starts or stops the sequence and reports what will play.
    void setPlaying (bool play);
    // Starts (after the owner's count-in, when it runs one) or ends a take;
    // the whole take is one undo step.
    void setRecording (bool on);
    // Audio thread: the take after a count-in starts recording on the
    // downbeat's own sample (the sequence starts there when it was stopped);
    // the count-in's start function then opens its undo step.
    void startCountedTake (int offset, double downbeat, double sampleRate, double bpm) noexcept override;
    // Converts one pad sample to the voice rate ahead of time (a background
    // job; its result is taken by a later call). A conversion that ran out
    // of memory is not tried again for that sample at that rate: the pad
    // plays its sample at its own rate, and the status line says so.
    void resamplePads();
    // A pad's sample waits for a conversion resamplePads would start.
    bool padWantsConversion (int pad, double rate) const;
    // The program is closing: a conversion under way stops part way and no
    // other starts (the pads keep playing at their own rates).
    void stopConversions();
    // Whether the resting 20 ms tick has anything to do (its wake test).
    bool tickWanted() const;
    bool isTickResting() const noexcept { return tickRest.isResting(); }
    // The rate conversion the job runs (the windowed sinc when empty; a test
    // may put another in its place). It may throw std::bad_alloc.
    std::function<juce::AudioBuffer<float> (const juce::AudioBuffer<float>&, double fromRate, double toRate)> convertSample;
    // One run of the 20 ms tick (the timer calls it; so may a test).
    void tickNow() { timerCallback(); }
    // Whether the pad's sample is held converted to the voice rate.
    bool isPadConverted (int pad) const;
    // Ticks a pad's flash has left (5 after a hit).
    int padFlashTicks (int pad) const noexcept { return flashTicks[(size_t) juce::jlimit (0, numPads - 1, pad)]; }
    void rewind();
    int getPlayBar() const noexcept { return playBar.load(); }
    int getPlayStep() const noexcept { return playStep.load(); }
    std::uint32_t takeHitMask() noexcept { return hitMask.exchange (0); }
    double getVoiceRate() const noexcept { return voiceRate.load(); }

    // ---- Exports (message thread; each works on copies taken under rackLock) --
    // What exportAudio writes: 0 = every pad's sound, 1 = the whole sequence.
    using ExportPart = int;
    struct ExportResult
    {
        int padsWritten = 0;
        bool arrangementWritten = false;
        juce::String error; // empty when all went well
    };

    // The sequence once through at 48000 Hz into `out` (2 channels): every
    // pad when pad < 0, else that pad alone. False, leaving `out` as it was,
    // when nothing would sound.
    bool renderSequence (juce::AudioBuffer<float>& out, int pad, double bpm);
    // A pad's region with its pitch, envelope, filters, volume and pan at the
    // pad's own rate; empty when the pad has no usable sample.
    juce::AudioBuffer<float> renderPadSound (const Pad& pad) const;
    // Writes "NN name.wav" per pad (part 0) or "Arrangement.wav" (part 1).
    ExportResult exportAudio (const juce::File& folder, ExportPart part, double bpm);
    // The sequence as a Standard MIDI File on channel 10, pad p on baseNote + p.
    bool writeMidiFile (const juce::File& file, int baseNote, juce::String& error, double bpm);
    // Whether any pad has a step on within the sequence length and the bar.
    bool hasSteps() const;
    bool hasStepsUnlocked() const noexcept; // rackLock held
    // "NN name.wav": the file name of a pad's exported sound.
    static juce::String padExportFileName (int pad, const juce::String& name);

    // The played region [b, e) of a sample of n frames.
    static void regionBounds (const Pad& pad, int n, double& b, double& e) noexcept;
    // Envelope stage lengths fitted into `total` samples at `rate`.
    static void fitStages (Voice& voice, const Pad& pad, double total, double rate) noexcept;
    // The sustain level and the first envelope stage once the stages are fitted.
    static void beginEnvelope (Voice& voice, const Pad& pad) noexcept;
    // One voice over [from, to) of the outputs, the same as rendering each
    // of those samples with renderVoiceSample.
    void renderVoiceRange (Voice& voice, float* const* outputs, int channelCount, int from, int to) noexcept;

    // ---- Pad MIDI notes ---------------------------------------------------------
    void setPadNote (int pad, int note);
    void forgetPadNote (int pad);
    int getPadNote (int pad) const noexcept;
    int padForNote (int note, int baseNote, bool defaultBlockOn) const noexcept;
    juce::String padNotesToText() const;
    void padNotesFromText (const juce::String& text);

    // The spin lock guarding pads, pattern, meter fields, loop, playing, the
    // voices and the step clock.
    juce::SpinLock rackLock;

    // soundStarts (EngineVoices) moves on at every voice start and every
    // start of the sequence: a caller that saw the rack quiet knows, while it
    // has not moved, that the rack's next block adds nothing. quietAfterBlock:
    // the last block ended with no voice sounding and the sequence stopped.

private:
    void timerCallback() override;

    template <typename Mutation>
    void runChange (Mutation&& mutation)
    {
        if (restoring)
        {
            mutation();
            return;
        }
        beginChange();
        mutation();
        endChange();
    }

    template <typename Apply>
    void padSetter (int pad, Apply&& apply);

    void padRefresh();
    void refreshSeqPanel();
    // The play line's move while the sequence plays (the whole grid while
    // a take records into it).
    void refreshSeqPlayLine();
    void repaintPads();
    void reportStatus (const juce::String& message);
    // Whether a pad may take a sound of this size and rate; says why not
    // when it is over a minute.
    bool padTakes (int pad, int samples, int channels, double rate);
    int totalPositions() const; // locked or message thread
    void scrollToBarOf (int position);
    void retire (SampleRef& ref) noexcept; // locked
    void fireStep (double sampleRate) noexcept;
    void startAlignment (double sampleRate, double bpm) noexcept;
    // The toolbar and the owner follow a start or stop of the sequence.
    void showPlayState (bool play);
    // The count-in's start function for a take the step clock began.
    void openCountedTake();
    bool writeRackText (const juce::var& object, const std::vector<std::array<int, 4>>& lengths,
                        const std::vector<std::array<int, 4>>& velocities);
    void deletePadFile (int pad);

    std::array<LivePad, numPads> pads;
    std::unique_ptr<Pattern> pattern; // one fixed block, allocated once
    int stepsPerBar = 16;
    int beats = 4;
    int beatUnit = 4;
    int grid = 16;
    bool gridOff = false;
    int stepsPerBeat = 4;
    int defaultStepLength = 1;
    std::atomic<int> sequenceLength { 1 };
    int bar = 0;
    int bars = 1;
    int selectedPad = 0;
    bool hasSelection = false;
    int selectionPads[2] { 0, 0 };
    int selectionSteps[2] { 0, 0 };
    std::vector<StepCopy> stepClipboard;
    bool velocityLane = false;
    bool loop = true;
    bool hear = true;
    std::atomic<bool> pencil { true };
    bool playing = false;
    bool startSyncPending = false;
    std::atomic<int> playBar { 0 };
    std::atomic<int> playStep { -1 };
    std::atomic<bool> recording { false };
    std::atomic<std::uint32_t> hitMask { 0 };
    std::array<Voice, numPads> voices;
    std::array<Voice, numPads> fadeVoices;
    std::atomic<double> voiceRate { 48000.0 };
    std::atomic<float> drumsLevel { 1.0f };
    std::atomic<float> sequenceLevel { 1.0f };
    int changeDepth = 0;
    bool restoring = false;
    bool savePending = false;
    Snapshot changeBefore;
    std::atomic<bool> saveRequest { false };
    bool saveFailureReported = false;
    juce::File folder;
    juce::AudioFormatManager* formatManager = nullptr;
    juce::Image penImage;
    juce::MouseCursor penCursor { juce::MouseCursor::CrosshairCursor };
    std::array<std::atomic<int>, numPads> padNotes;

    // Step clock state (rackLock).
    int clockBar = 0;
    int clockStep = 0;
    double samplesPerStep = 0;
    double samplesToNextStep = 0;
    bool sequenceFinished = false;
    int liveHitSkip[numPads];
    // A take the step clock began on a count-in's downbeat whose undo step
    // is not open yet, and the steps its hits switched on meanwhile (each
    // pad, bar, step, and the length and velocity the step had before).
    bool countedTakeWaits = false;
    struct EarlyStep
    {
        int pad, bar, step;
        std::uint16_t length;
        std::uint8_t velocity;
    };
    std::array<EarlyStep, 64> earlySteps {};
    int earlyStepCount = 0;

    // Timer state (message thread).
    std::array<int, numPads> flashTicks {};
    bool lastPlaying = false;
    bool saveScheduled = false;
    double saveRequestTime = 0;
    bool recordingChangeOpen = false;
    bool countInStarting = false; // set while the count-in's start function runs

    // The pad conversion under way: the job fills `result` and raises `done`.
    struct Conversion
    {
        int pad = -1;
        SampleRef from;
        double toRate = 0;
        std::shared_ptr<juce::AudioBuffer<float>> result;
        std::atomic<bool> done { false };
    };
    std::shared_ptr<Conversion> conversion;
    bool conversionsStopped = false;
    // Per pad, the sample and rate whose conversion ran out of memory.
    struct FailedConversion
    {
        std::weak_ptr<const juce::AudioBuffer<float>> from;
        double rate = 0;
    };
    std::array<FailedConversion, numPads> failedConversions;

    // Buffers the audio thread gave up, freed later on the message thread.
    static constexpr int retireCapacity = 128;
    std::array<SampleRef, retireCapacity> retired;
    int retiredCount = 0;

    std::unique_ptr<RackPanel> rackPanelOwned;
    std::unique_ptr<SeqPanel> seqPanelOwned;
    std::unique_ptr<EditPanel> editPanelOwned;

    // The tick rests while nothing plays, flashes, saves or converts.
    TimerRest tickRest { *this, [this] { return tickWanted(); } };

    // Sample conversions, one at a time (declared last: ends first).
    BackgroundWork::Pool convertPool { 1 };

    JUCE_DECLARE_NON_COPYABLE (DrumRack)
};

// The panels' classes are in instruments/DrumRackPanels.h.
