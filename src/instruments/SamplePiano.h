#pragma once

#include "instruments/KeyboardSynth.h"
#include "instruments/PerformanceWheel.h"
#include "ui/FileDialog.h"
#include "midi/MidiMappable.h"
#include "ui/ArcKnob.h"
#include "ui/TimerRest.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MidiFxMapper;

// The Sampler: one sample played across the keyboard by 32 voices, fed by
// the keys and MIDI, the piano roll and its own arpeggiator. One object is
// both the instrument and its panel.
//
// Threads: the audio thread renders (renderBlock, renderRollFrame, roll
// playback's playRollNote), the MIDI thread plays keys, the message thread
// loads, saves and edits. One spin lock (`lock`) guards every piece of
// engine state below; the atomics are read without it.
//
// Sample data: `sample` and the half-rate copies in `mipLevels` are shared
// buffers. A loader builds a new buffer and its levels off the lock, swaps
// them in under the lock and lets the old ones go after unlocking, so the
// audio thread never frees a buffer. The offline render keeps its own
// references for as long as it runs.
class SamplePiano : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    public juce::DragAndDropTarget,
                    public juce::Timer
{
public:
    using SampleBuffer = juce::AudioBuffer<float>;
    using SharedSample = std::shared_ptr<SampleBuffer>;

    static constexpr int numVoices = 32;
    static constexpr int maxMipLevels = 5;
    static constexpr int eventQueueSize = 64;

    // The half-rate copies of the sample: level k (1-based) is copies[k - 1],
    // each half the frames of the one before. A voice plays the mean of the
    // channels, so the copies hold that mean (one channel), and `mono` holds
    // it at the full rate for samples of more than one channel (else null).
    // A fixed array, so copying it (the offline render's snapshot)
    // allocates nothing.
    struct MipLevels
    {
        std::array<SharedSample, maxMipLevels> copies {};
        int count = 0;
        SharedSample mono;
    };

    // The settings record as the engine reads it; the initial values are the
    // reset values.
    struct Settings
    {
        float level = 0.8f;
        float start = 0.0f;
        float end = 1.0f;
        bool on = true;
        int tune = 0;
        int root = 60;
        float rootCents = 0.0f;
        float attack = 0.01f;
        float decay = 0.12f;
        float sustain = 0.8f;
        float release = 0.3f;
        float fine = 0.0f;
        float velocity = 0.8f;
        float tone = 0.0f;
        int voiceMode = 0;      // 0 poly, 1 mono
        float glide = 0.0f;
        bool filterOn = false;
        int filterType = 0;
        int slope = 0;
        float cutoff = 20000.0f;
        float resonance = 0.0f;
        float filterEnv = 0.0f;
        float keyTrack = 0.0f;
        float drive = 0.0f;
        float lfoRate = 5.0f;
        float lfoDepth = 0.0f;
        int lfoTarget = -1;     // -1 off, 0 pitch, 1 filter, 2 level
        bool lfoSync = false;
        float lfoRatePosition = 0.5f;
        bool loop = false;
        bool reverse = false;
        bool bounce = false;
    };

    enum Source : std::uint8_t { keysSource = 0, rollSource = 1 };

    struct Voice
    {
        bool active = false;
        bool gate = false;
        bool arpNote = false;
        std::uint8_t source = keysSource;
        int note = 0;
        int age = 0;
        double position = -1.0;
        float envelope = 0.0f;
        float velocity = 0.0f;
        int stage = 0;          // 0 attack, 1 decay, 2 sustain, 3 release
        float filter1[2] {};
        float filter2[2] {};
        bool backwards = false;
        double glidePitch = -1000.0;   // below -500: not set
        double lfoPhase = 0.0;
        double step = 0.0;
        bool pedalHeld = false;
        float toneState[2] {};

        // Caches of values that only change with their inputs: the pitch
        // ratio for a pitch in semitones, the tone coefficient for a tone
        // amount, velocity and rate.
        double ratioFor = 1.0e9;
        double ratio = 1.0;
        float toneFor = -1.0f;
        float toneVelocityFor = -1.0f;
        double toneRateFor = 0.0;
        float toneCoefficient = 0.0f;
    };

    struct NoteEvent
    {
        int note = 0;
        float velocity = 0.0f;
        bool on = false;
    };

    // Per-frame values every voice of one render shares.
    struct FrameCoefficients
    {
        float attackRate = 0.0f;
        float decayRate = 0.0f;
        float releaseRate = 0.0f;
        float fastReleaseRate = 0.0f;
        float glideRate = 0.0f;
        double startPos = 0.0;
        double endPos = 0.0;
        double log2RateRatio = 0.0;   // log2 (srcRate / rate)
        double rateRatio = 1.0;       // srcRate / rate
        double invRate = 1.0 / 48000.0;
        double invFade = 1.0;         // 1 / the end fade's length in frames
        double lfoHz = 5.0;           // from the settings and the tempo (lfoHzFor)
        double wheelSemitones = 0.0;  // the wheels' pitch for key voices; 0 for roll voices
        double tempo = 120.0;         // for a synced LFO
    };

    // The constructor builds the engine state, then the panel's controls.
    SamplePiano();
    ~SamplePiano() override;
    void buildControls();

    //==========================================================================
    // Notes (any thread named in the class comment).
    void noteOn (int note, float velocity);
    void noteOff (int note);
    void releaseKey (int note);
    void playRollNote (int note, bool on, float velocity);
    void releaseRollNotes();
    void setSustainPedal (bool down);
    bool hasSample();
    void setLevel (float newLevel);
    // Silences every voice at once; call with the lock held.
    void stopAllVoices();
    // Queues a note report for after the block (64 at most); under the lock.
    void queueEvent (int note, float velocity, bool isOn);

    // Audio thread: adds the key voices to channels 0 and 1 of out.
    void renderBlock (juce::AudioBuffer<float>& out, int startSample, int numSamples, double sampleRate, double bpm);
    // Audio thread: what renderBlock does while no key voice sounds, no
    // arpeggiator runs and no report waits (only the vibrato moves on); for
    // a caller that saw quietAfterBlock and soundStarts unchanged since.
    void renderQuietBlock (int numSamples, double sampleRate, double bpm) noexcept;
    // Moves on at every voice start, note report and arpeggiator start.
    std::atomic<std::uint32_t> soundStarts { 0 };
    // Audio thread: the last renderBlock had no key voice or arpeggiator.
    bool quietAfterBlock = false;
    // Audio thread: the next mono sample of the roll voices.
    float renderRollFrame (double sampleRate);
    // Audio thread: whether a roll voice sounds or the arpeggiator may start
    // one; while not, every renderRollFrame gives 0.
    bool rollMaySound() noexcept;
    bool getPlayhead (float& position, double& speed, double& timeMs);

    // Arpeggiator.
    void setArpeggiator (bool on, int pattern, int rate, int octaves, bool takesKeys, bool takesRoll, float gate);
    void tickArpeggiator (double sampleRate, double bpm);

    // Roll bounce on the caller's thread; false (out untouched) without notes
    // or a usable sample.
    bool renderNotesOffline (const KeyboardSynth::RollNote* notes, int count, int stepsPerBar,
                             juce::AudioBuffer<float>& out, double sampleRate, double bpm, float level);

    //==========================================================================
    // Voice rendering (called under the lock, or on private state).
    float renderFrame (std::uint8_t source, double rate);
    // n frames of one source's voices into out; wheel holds the key voices'
    // wheel pitch per frame (null: none).
    void renderSpan (std::uint8_t source, double rate, const double* wheel, float* out, int n);
    static FrameCoefficients makeCoefficients (const Settings& s, int frames, double srcRate, double rate);
    static float renderVoice (Voice& v, const Settings& s, const SampleBuffer& smp, const MipLevels& levels,
                              const FrameCoefficients& c, double srcRate, double rate);
    // The sum of renderVoice over the active voices of one source (-1: all).
    static float sumVoices (Voice* pool, int count, int source, const Settings& s, const SampleBuffer& smp,
                            const MipLevels& levels, const FrameCoefficients& c, double srcRate, double rate);
    // sumVoices over n frames into out (overwritten); wheel as in renderSpan.
    static void sumVoiceSpan (Voice* pool, int count, int source, const Settings& s, const SampleBuffer& smp,
                              const MipLevels& levels, const FrameCoefficients& c, double srcRate, double rate,
                              const double* wheel, float* out, int n);
    static float readSample (const SampleBuffer& smp, const MipLevels& levels, int level, double position);
    static MipLevels buildMipLevels (const SampleBuffer& smp);
    static float softClip (float s);
    // The LFO's rate: the setting, or with sync its note value at the tempo.
    static double lfoHzFor (const Settings& s, double tempo);

    //==========================================================================
    // Callbacks the owner sets; an empty one is skipped.
    std::function<void (int, float, bool)> onNote;
    std::function<void (const juce::String&)> onStatus;
    std::function<void()> onChanged;
    std::function<void (bool)> onPowerChanged;
    std::function<void()> onSlicesChanged;
    std::function<void (SharedSample, double, juce::String, std::vector<int>, int)> onSlicesToDrums;
    std::function<double()> getTempo;
    std::function<void (const juce::String&)> onClipDropped;

    //==========================================================================
    // Engine state.
    MipLevels mipLevels;
    std::atomic<float> pitchBend { 0.0f };
    std::atomic<float> modWheel { 0.0f };
    double vibratoPhase = 0.0;
    double keyPitchFactor = 1.0;
    double keyPitchSemitones = 0.0;   // the same as semitones
    juce::SpinLock lock;
    SharedSample sample;
    double sampleRate = 44100.0;
    juce::String sampleName;
    Settings settings;
    std::array<Voice, numVoices> voices {};
    bool pedalDown = false;
    int lastNote[2] { -1, -1 };
    int ageCounter = 0;

    // Arpeggiator state.
    bool arpOn = false;
    bool arpTakesKeys = true;
    bool arpTakesRoll = true;
    std::array<bool, 128> arpHeld {};
    std::array<std::uint8_t, 128> arpHeldByRoll {};
    std::array<float, 128> arpHeldVelocity {};
    int arpPattern = 0;
    int arpRate = 2;
    int arpOctaves = 2;
    float arpGate = 0.7f;
    int arpSoundingNote = -1;
    int arpStepNoteValue = -1;
    int arpStepCounter = 0;
    double arpPhase = 0.0;
    int arpBlockOffset = 0;
    std::uint32_t arpRandomState = 1;

    std::atomic<double> tempo { 120.0 };
    std::atomic<MidiFxMapper*> mapper { nullptr };
    std::atomic<bool> rollRecordsArp { false };
    std::array<NoteEvent, eventQueueSize> eventQueue {};
    int eventCount = 0;
    std::atomic<float> level { 1.0f };
    std::atomic<bool> on { true };
    float playheadPosition = -1.0f;
    double playheadSpeed = 0.0;
    double playheadTime = 0.0;

    //==========================================================================
    // --- settings, sample and slices ---

    // The panel's knob: a caption, an arc dial and a value text. A vertical
    // drag of 120 px sweeps the range, a double-click (or two quick short
    // clicks) returns to the default, and a MIDI link sets it as an edit. It
    // holds its value itself and reports every edit through onChange.
    class Knob : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
    {
    public:
        ~Knob() override;

        KnobHand hand { *this };
        std::function<void()> onChange;
        juce::String caption;
        double minimum = 0.0;
        double maximum = 1.0;
        double value = 0.0;
        double defaultValue = 0.0;
        double dragStartValue = 0.0;
        std::function<juce::String (double)> format;
        bool resettable = true;
        bool resetDone = false;
        juce::uint32 lastClickTime = 0;

        // The quiet setter: clamps, stores and repaints on a move of 1e-5 or
        // more; never calls onChange. A value that is not finite changes nothing.
        void setValue (double v);
        // format (value), or the value with two decimals without one.
        juce::String getText() const;
        // An edit: like setValue, and onChange when the value moved.
        void changeTo (double v);
        // The double-click reset: the default (clamped), then onChange.
        void resetToDefault();

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        float getNormalisedValue() const override;
        void beginGesture() override {}
        // A MIDI link's value 0..1, as an edit.
        void setNormalisedValue (float x) override;
        void endGesture() override {}
    };

    // A square play-direction button with an icon; the owner sets its state.
    class IconToggle : public juce::Button
    {
    public:
        IconToggle();
        juce::Image icon;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    // The envelope editor: the ADSR curve with four dots that move the hidden
    // Attack, Decay, Sustain and Release knobs. It holds no value of its own.
    class EnvGraph : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit EnvGraph (SamplePiano& owner);
        ~EnvGraph() override;

        enum Dot { attackDot, decayDot, sustainDot, releaseDot, numDots };

        SamplePiano& piano;
        int dragged = -1;   // the dot being dragged, -1 none

        // The plot geometry and the four dots from the knobs' values.
        struct Geometry
        {
            float left = 0, top = 0, height = 0, bottom = 0, segment = 0;
            juce::Point<float> dots[numDots];
        };
        Geometry geometry() const;
        // The nearest dot under 14 px from the point, else -1.
        int hitDot (juce::Point<float> at) const;
        // The text under one dot's column ("Attack 10 ms").
        juce::String labelText (int dot) const;
        static juce::String formatTime (double seconds);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        // An edit from the graph: held to the knob's range, then its onChange.
        void setKnob (int index, double v);
    };

    static std::unique_ptr<Knob> makeSamplerKnob();
    // A note's name with sharps and octave, 60 = "C4".
    static juce::String noteName (int note);

    // The twenty knobs, in their creation order (MIDI link paths use it).
    enum KnobIndex
    {
        levelKnob, startKnob, endKnob, tuneKnob, attackKnob, decayKnob, sustainKnob, releaseKnob,
        fineKnob, velocityKnob, rootKnob, toneKnob, glideKnob, cutoffKnob, resonanceKnob, envKnob,
        keyTrackKnob, driveKnob, speedKnob, depthKnob, numKnobs
    };
    std::array<std::unique_ptr<Knob>, numKnobs> knobs;
    Knob& knob (int index) { return *knobs[(size_t) index]; }

    juce::TextButton onButton, loadButton, clearButton, resetButton, sliceButton;
    juce::TextButton octaveDownButton, octaveUpButton;
    juce::Label keyBaseLabel;
    IconToggle forwardToggle, reverseToggle, bounceToggle;
    juce::ToggleButton loopToggle;   // never shown: the wave strip's loop command sets it
    juce::Label nameLabel;
    juce::ComboBox sliceModeBox;
    juce::Slider sensitivitySlider;
    juce::Label sliceCountLabel;
    juce::TextButton toDrumsButton;
    juce::TextButton syncButton, vibButton, tremButton, polyButton, monoButton;
    EnvGraph envGraph { *this };
    PerformanceWheel pitchWheelControl { "Pitch" }, modWheelControl { "Mod" };
    // A wheel moved since it was painted.
    bool wheelMoved() const;
    // The wheels' 30 ms tick rests until a wheel moves while the panel shows.
    TimerRest wheelRest { *this, [this] { return TimerRest::shownInTree (*this) && wheelMoved(); },
                          TimerRest::Kind::drawsOnly };

    // Layout (set by resized) and the on-screen keyboard.
    int keysTop = 0;
    juce::Rectangle<int> dropArea;
    juce::StringArray captionTexts { "Sample", "Envelope", "LFO" };
    std::vector<juce::Rectangle<int>> captionAreas;

    // Model state.
    int keyBase = 48;
    int heldKey = -1;              // the note the mouse holds on the on-screen keys
    bool dropHover = false;
    juce::File folder;
    juce::AudioFormatManager* formatManager = nullptr;
    bool slicing = false;
    std::vector<int> slicePoints;
    std::shared_ptr<FileDialog> chooser;
    bool chooserOpen = false;
    bool saveFailureReported = false;

    // Files and sample (message thread).
    void setFolder (const juce::File& newFolder) { folder = newFolder; }
    void setFormatManager (juce::AudioFormatManager* manager) { formatManager = manager; }
    void loadState();
    void saveState();
    void saveSample();
    void noteSaveResult (bool ok);
    bool loadFile (const juce::File& file, juce::String& error);
    void loadFromBuffer (const juce::AudioBuffer<float>& audio, const juce::String& name, double rate);
    // Installs a checked sample buffer that nothing else holds, then resets the
    // settings, finds the root, saves and recomputes the slices.
    void takeSample (SharedSample buffer, const juce::String& name, double rate);
    void clearSample();
    void chooseSample();
    // The Reset button: every field back to its reset value but on, root and rootCents.
    void resetSettings();
    void findRoot();
    static bool detectRootNote (const juce::AudioBuffer<float>& audio, double rate, int& note, float& cents);

    // Record and controls.
    Settings readSettingsFromControls();
    void applySettingsToControls();
    void refreshChoiceButtons();
    void storeSettings (const Settings& s);
    void knobChanged();
    void setOn (bool shouldBeOn);
    void setLoop (bool shouldLoop);
    void setStart (float fraction);
    void setEnd (float fraction);
    float getEnd();
    bool getSampleForView (SharedSample& audio, double& rate, juce::String& name, float& start);
    void setVoiceMode (int mode);
    void chooseLfoTarget (int target);
    void toggleSync();
    void setPlayDirection (int direction);   // 0 forward, 1 reverse, 2 back and forth
    void setPlayIcons (const juce::Image& forward, const juce::Image& reverse, const juce::Image& backAndForth);

    // The on-screen keyboard's octave.
    int maxKeyBase() const;
    int shownKeyBase() const;
    void setKeyBase (int note);
    void updateKeyBaseLabel();
    void updateNameLabel();

    // Slices.
    void makeSlices();
    static std::vector<int> beatSlices (int first, int last, double rate, double tempo, double beats);
    static std::vector<int> transientSlices (const SampleBuffer& smp, int first, int last, double rate, float sensitivity);
    void setSlices (std::vector<int> points);
    void setSlicing (bool on);
    void refreshSliceControls();
    void slicesToDrums();

    // The on-screen keyboard: its octaves for the width, its key height for
    // the height and the note under a point (-1 none).
    int keyOctaves() const;
    int keyHeight() const;
    int keyAt (float x, float y) const;
    // The white key's note at an index from the shown base.
    int whiteKeyNote (int index) const;
    // Moves the mouse's held note to the key under the point.
    void holdKeyAt (juce::Point<float> at);
    // The width the LFO block needs for its button texts.
    int lfoBlockWidth() const;

    // Component overrides.
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;
    void timerCallback() override;


    static constexpr const char* notReadText = "That sample could not be read.";
    static constexpr const char* tooLongText = "That sample is longer than 30 seconds.";
    static constexpr const char* noFileText = "Drop a sound file on the sampler.";

    // --- end of settings, sample and slices ---

private:
    // Engine helpers; all but the reporting ones run under the lock.
    void startVoice (int note, bool arpNote, std::uint8_t source, float velocity);
    void releaseKeyVoices (int note);
    void releaseArpSounding();
    // Whether nothing but the vibrato moved (no key voice, no arpeggiator).
    bool renderKeys (juce::AudioBuffer<float>& out, int startSample, int numSamples, double sampleRate, double bpm);
    // The pitch wheel and mod wheel as the key voices take them.
    void readWheels (float& bend, float& mod) const noexcept;
    // One sample of the key pitch: the vibrato phase moves on.
    void advanceVibrato (float bend, float mod, double rate) noexcept;
    void takePlayhead (double rate);
    void reportNote (int note, float velocity, bool isOn);

    // The last frame's coefficients and what they were made from.
    FrameCoefficients cachedCoefficients;
    float cachedFrom[6] {};
    int cachedFrames = -1;
    double cachedSrcRate = 0.0, cachedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (SamplePiano)
};
