#pragma once

#include "audio/ArrangePlayer.h"
#include "audio/AutoTune.h"
#include "audio/OutputLevelTypes.h"
#include "audio/EngineVoices.h"
#include "audio/SampleArp.h"
#include "audio/SpreadBlock.h"
#include "audio/VocoderBank.h"
#include "audio/XyFilter.h"
#include "effects/MidiFxSettings.h"
#include "mixer/MasterChain.h"
#include "ui/OutputPeaks.h"
#include "audio/LooperEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <array>
#include <atomic>
#include <cstdint>

class InputTap;

// The real-time audio engine (MainComponent::OutputLevel). The message
// thread changes it only through the clamping setters below; the audio
// thread renders with atomics, spin-locked copies and reset requests.
// Setters may be called before the first prepare; what they store survives
// every prepare and release.
class OutputLevel : public juce::AudioSource,
                    public OutputPeaks
{
public:
    OutputLevel();
    ~OutputLevel() override;

    // ---- juce::AudioSource ----
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // =========================================================================
    // Setters (message thread)

    void setSource (juce::AudioSource* newSource) noexcept
    {
        source = newSource;
        wakeFromRest();
    }
    void setTransport (juce::AudioTransportSource* newTransport) noexcept
    {
        transport = newTransport;
        wakeFromRest();
    }
    void setMasterGain (float gain) noexcept;
    void setVocoderLevel (float level) noexcept;
    // Not finite or not above 0 gives 120; else rounded to 0.1, clamped 20..300.
    void setTempo (double bpm) noexcept;
    static double tempoRule (double bpm) noexcept;
    void setMetronome (bool on, double bpm) noexcept;
    void setMetronomeLevel (float level) noexcept;
    void setMeter (int beats, int unit) noexcept;

    // Fades, envelope and length are counted in samples of the clip.
    void setClipFades (int fadeIn, int fadeOut, int clipLength) noexcept;
    // Samples of the clip the preview moves through per second of output:
    // the clip's rate times the pitch ratio. 0 (or not finite, or below 1)
    // counts the clip's samples in output samples.
    void setClipClock (double clipSamplesPerSecond) noexcept;
    void setClipEnvelope (int attack, int decay, int release, float sustain) noexcept;
    void setClipLevel (float level) noexcept;
    void setClipPan (float pan) noexcept;
    void setClipWidth (float width) noexcept;
    void setClipCutFilters (int rolloff, bool reset, float lowCutHz, float highCutHz) noexcept;
    // cutFilterLock held: designs the filters; clears the memory when the
    // stage layout changed.
    void recalcClipCutFilters() noexcept;

    void setClipEq (const EqDeviceSettings& eq, bool reset) noexcept;
    void setClipFx (const FxSettings& fx, bool reset) noexcept;
    void setClipDynamics (const CompressorSettings& settings, bool reset) noexcept;
    void setClipLimiter (const LimiterSettings& settings, bool reset) noexcept;
    void setClipColor (const ColorDeviceSettings& settings, bool reset) noexcept;
    void setClipGlitch (const GlitchSettings& settings, bool reset) noexcept;
    void setClipArp (const ArpSettings& settings, bool reset) noexcept;
    void setClipArpSource (SharedAudioBuffer buffer, int start, int end, double sourceRate, float pitchRatio);
    // Five routes 0..7 and five orders 0..2 in the order EQ, FX, Dynamics,
    // Color, Glitch; a route that changed resets its device.
    void setClipDeviceRoutes (const std::array<int, 5>& routes, const std::array<int, 5>& orders) noexcept;
    void setSend (int part, int slot, int deviceCode, float level) noexcept;

    void setBusRack (int bus, const RackSettings& rack, bool forceReset) noexcept;
    float busCompressorReduction (int bus) const noexcept;
    float busDeEsserReduction (int bus) const noexcept;
    float busLimiterReduction (int bus) const noexcept;
    float busGlitchPeak (int bus) const noexcept;
    float busGlitchMean (int bus) const noexcept;

    void setVocoderShape (float sustain, float fill, float formant) noexcept;
    void setVocoderRouting (int modulator, int carrier, bool on, bool reset, float mix, float sharpness) noexcept;
    bool vocoderUsesMic() const noexcept;

    void setXyFilter (const XyFilterSettings& settings) noexcept;
    // Switching on asks the audio thread to clear the corrector before its
    // next Auto-Tune block.
    void setAutoTune (const AutoTuneSettings& settings, const MidiFxSettings& scale) noexcept;

    void setBeat (SharedAudioBuffer buffer, bool play, bool loop, bool restart, float level);
    void setBeatSourceBpm (int bpm) noexcept;
    void setBeatPlaying (bool play) noexcept;
    void setBeatLoop (bool loop) noexcept;
    void setBeatLevel (float level) noexcept;

    void setArrangeRegions (const ArrangeSlot* regions, int count) { arrangement.setRegions (regions, count); }
    void setArrangeTrackVolumes (const float* gains) { arrangement.setTrackVolumes (gains); }
    void setArrangePlaying (bool on) noexcept { arrangement.setPlaying (on); }
    void setArrangeLoop (bool on) noexcept { arrangement.setLoop (on); }
    void setArrangeLoopRange (double from, double to) noexcept { arrangement.setLoopRange (from, to); }
    void setArrangeMutes (const std::uint8_t* flags) { arrangement.setMutes (flags); }
    void setArrangeSolos (const std::uint8_t* flags) { arrangement.setSolos (flags); }
    void setArrangeAudible (const std::uint8_t* flags) { arrangement.setAudible (flags); }
    void setArrangeMono (const std::uint8_t* flags) { arrangement.setMono (flags); }
    void setArrangeTrackTools (const ArrangeTrackTools* tools) { arrangement.setTrackTools (tools); }
    void setArrangePosition (double beats) noexcept { arrangement.setPosition (beats); }
    void stopArrangement() noexcept { arrangement.stop(); }
    bool isArrangePlaying() const noexcept { return arrangement.playing.load(); }
    double getArrangePosition() const noexcept { return arrangement.position.load(); }

    // Feeds the output meter from outside the render.
    void pushOutputPeak (float level) noexcept;

    // Frees the shared buffers the audio thread gave up (arp source, beat,
    // arrangement regions). Message thread; the setters that swap buffers
    // call it too.
    void releaseRetiredBuffers();

    // =========================================================================
    // Audio thread

    // Copies the device input for this block when someone listens.
    void takeDeviceInput (const float* const* channels, int channelCount, int sampleCount) noexcept;
    bool takeVocoderOutput (const float*& left, const float*& right, int& count) noexcept;
    bool takeAutoTuneOutput (const float*& left, const float*& right, int& count) noexcept;
    // The bus's rack over samples 0 .. n - 1 of the buffer.
    void processBusRack (juce::AudioBuffer<float>& buffer, int bus, int n) noexcept;
    // The clip cut filters over a region (cutFilterLock taken in full).
    void applyClipCutFilters (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

    // The clip arp source for this block: copied under arpSourceLock into
    // the audio side's hold. A source that was replaced goes to the retire
    // list instead of being freed here.
    struct ArpSourceHold
    {
        SharedAudioBuffer buffer;
        int start = 0, end = 0;
        double rate = 48000.0;
        float pitchRatio = 1.0f;
    };
    const ArpSourceHold& holdArpSource() noexcept;

    // The looper beat for this block, copied under beatLock the same way:
    // a beat that was replaced goes to the retire list.
    struct BeatHold
    {
        SharedAudioBuffer buffer;
        std::int32_t generation = 0;
        double position = 0.0;
        bool playing = false;
        bool loop = true;
        float level = 0.8f;
    };
    const BeatHold& holdBeat() noexcept;

    // The clip colour for this block: the pending copy when the lock is free
    // at the first try, else the copy of the last block.
    const ColorSettings& takeClipColor() noexcept;
    // Copies the XY settings (tempo from hostTempo).
    XyFilterSettings takeXyFilterSettings() noexcept;
    // Copies the Auto-Tune settings and scale; clears the corrector first
    // when a reset was requested.
    void takeAutoTuneSettings (AutoTuneSettings& settings, MidiFxSettings& scale) noexcept;

    // =========================================================================
    // 1. Block source, seek and playhead
    juce::AudioSource* source = nullptr;
    juce::AudioTransportSource* transport = nullptr;
    juce::SpinLock transportLock;
    std::atomic<double> pendingSeekSeconds { -1.0 };
    juce::AudioBuffer<float> seekHoldBuffer;
    // The preview's play position and the wall time (ms) of its block: odd
    // sequence while written; the two values are relaxed atomics read
    // between acquire loads of the sequence.
    std::atomic<std::uint32_t> playheadSequence { 0 };
    std::atomic<double> playheadSeconds { 0.0 };
    std::atomic<double> playheadStampMs { 0.0 };

    // 2. Sample rate and tempo
    double sampleRate = 48000.0;
    std::atomic<double> sharedSampleRate { 48000.0 };
    std::atomic<double> ringSampleRate { 48000.0 };
    std::atomic<double> tempo { 120.0 };
    std::atomic<double> hostTempo { 120.0 };

    // 3. Shaping of the playing clip
    std::atomic<std::int32_t> fadeInSamples { 0 }, fadeOutSamples { 0 }, clipLengthSamples { 0 };
    std::atomic<std::int32_t> envAttackSamples { 0 }, envDecaySamples { 0 }, envReleaseSamples { 0 };
    std::atomic<float> envSustain { 1.0f };
    std::atomic<float> clipLevel { 1.0f };
    std::atomic<float> clipPan { 0.0f };
    std::atomic<float> clipWidth { 1.0f };
    std::atomic<double> clipClock { 0.0 };
    // The transport played in the previous block (audio thread): the block
    // in which it stops still carries its last samples.
    bool clipSoundedBefore = false;
    SpreadState widthState;

    // 4. Cut filters of the playing clip (cutFilterLock)
    juce::SpinLock cutFilterLock;
    float lowCutHz = 0.0f;
    float highCutHz = 0.0f;
    std::int32_t cutRolloff = 1;
    ClipCutDesign cutDesign;
    ClipCutMemory cutFilterMemory;

    // 5. Devices of the playing clip
    static constexpr int numClipDevices = 5;   // EQ, FX, Dynamics, Color, Glitch
    std::array<std::atomic<std::int32_t>, numClipDevices> clipDeviceRoute {};
    std::array<std::atomic<std::int32_t>, numClipDevices> clipDeviceOrder {};

    juce::SpinLock clipEqLock;
    EqDeviceSettings clipEq;
    std::uint32_t clipEqChanges = 1;   // under clipEqLock: moves on with each clipEq
    std::atomic<int> clipEqReset { 0 };
    EqProcessor clipEqMemory;

    std::atomic<bool> reverbOn { false }, delayOn { false }, chorusOn { false };
    std::atomic<std::int32_t> reverbType { 0 }, delayType { 0 }, chorusType { 0 };
    std::atomic<float> reverbMix { 0.28f }, reverbA { 0.55f }, reverbB { 0.35f };
    std::atomic<float> delayMix { 0.28f }, delayA { 0.55f }, delayB { 0.35f };
    std::atomic<float> chorusMix { 0.28f }, chorusA { 0.55f }, chorusB { 0.35f };
    juce::SpinLock clipFxLock;
    FxSettings clipFxBlock;
    std::uint32_t clipFxChanges = 1;   // under clipFxLock: moves on with each clipFxBlock
    std::atomic<int> clipFxReset { 0 };
    FxProcessor clipFxState;

    std::atomic<bool> compOn { false };
    std::atomic<float> compThresholdDb { -18.0f }, compRatio { 4.0f }, compAttackMs { 12.0f },
                       compReleaseMs { 140.0f }, compMakeupDb { 0.0f };
    std::atomic<bool> deEssOn { false };
    std::atomic<float> deEssHz { 6000.0f }, deEssThresholdDb { -30.0f }, deEssRangeDb { 6.0f };
    std::atomic<float> clipCompressorReduction { 0.0f }, clipDeEsserReduction { 0.0f };
    std::atomic<int> clipDynamicsReset { 0 };
    CompressorProcessor clipCompressorState;

    std::atomic<bool> limiterOn { false };
    std::atomic<float> limiterThresholdDb { -3.0f }, limiterReleaseMs { 80.0f },
                       limiterCeilingDb { -0.3f }, limiterInputDb { 0.0f };
    std::atomic<int> clipLimiterReset { 0 };
    std::atomic<float> clipLimiterReduction { 0.0f };
    LimiterProcessor clipLimiterState;

    std::atomic<bool> driveOn { false };
    std::atomic<float> driveAmount { 0.35f }, driveCutoff { 0.75f }, driveMix { 0.8f };
    std::atomic<std::int32_t> driveFilter { 0 }, driveWave { 0 };
    juce::SpinLock clipColorLock;
    ColorSettings clipColorPending, clipColorActive;
    std::atomic<int> clipColorReset { 0 };
    ColorDevice clipColorState;

    std::atomic<std::int32_t> glitchKind { 0 };
    std::atomic<float> glitchAmount1 { 0.2f }, glitchAmount2 { 0.7f }, glitchAmount3 { 0.3f };
    std::atomic<std::int32_t> glitchStyle { 0 }, glitchFilter { 0 };
    std::atomic<float> glitchTone { 0.7f }, glitchMix { 1.0f };
    std::atomic<std::uint64_t> glitchPattern { 0 };
    std::atomic<bool> glitchOn { false };
    std::atomic<int> clipGlitchReset { 0 };
    GlitchProcessor clipGlitchState;

    std::atomic<bool> clipArpOn { false }, clipArpOwn { true };
    std::atomic<std::int32_t> clipArpPattern { 0 }, clipArpRate { 2 }, clipArpOctaves { 2 };
    std::atomic<float> clipArpGate { 0.7f };
    std::atomic<int> clipArpReset { 0 };
    juce::SpinLock arpSourceLock;
    SharedAudioBuffer arpSource;
    double arpSourceRate = 48000.0;
    std::int32_t arpSourceStart = 0, arpSourceEnd = 0;
    float arpSourcePitchRatio = 1.0f;
    RetireList<8> arpSourceRetired;   // under arpSourceLock
    ArpSourceHold arpSourceHeld;      // audio thread
    SampleArpState sampleArpState;

    // Device sends: 7 parts by 3 slots (stored, not rendered).
    static constexpr int sendParts = 7, sendSlots = 3;
    std::atomic<std::int32_t> sendDevice[sendParts][sendSlots] {};
    std::atomic<float> sendLevel[sendParts][sendSlots] {};
    std::atomic<int> sendReset[sendParts][sendSlots] {};

    // 6. The seven bus racks
    juce::SpinLock rackLock;
    RackSettings busRack[EngineBus::count];
    std::array<std::atomic<std::int32_t>, EngineBus::count> busActive {};
    std::array<std::atomic<int>, EngineBus::count> busReset {};
    RackDspState busState[EngineBus::count];
    std::array<std::atomic<float>, EngineBus::count> busCompressorReductions {}, busDeEsserReductions {},
                                                     busLimiterReductions {}, busGlitchPeaks {}, busGlitchMeans {};

    // 7. Meters and analysis rings
    MeterSlot meters[9];
    std::atomic<float> clipPeak { 0.0f };
    // outputPeakHold and outputClipped: OutputPeaks
    std::atomic<float> outputLevel { 0.0f };
    std::unique_ptr<AnalysisRing[]> analysisRings;

    // 8. Live input, vocoder, Auto-Tune and XY filter
    juce::AudioBuffer<float> inputBuffer;
    std::int32_t inputSamples = 0;
    std::atomic<bool> analysisUsesInput { false };
    std::atomic<bool> looperUsesInput { false };
    std::atomic<bool> vocoderOn { false };
    std::atomic<std::int32_t> vocoderModulator { 1 };
    std::atomic<bool> vocoderCarrierIsSampler { false };
    std::atomic<float> vocoderMix { 0.8f }, vocoderSharpness { 0.35f }, vocoderSustain { 0.8f }, vocoderFill { 0.25f };
    std::atomic<float> vocoderFormant { 0.0f };
    std::atomic<float> vocoderLevel { 1.0f };
    std::atomic<int> vocoderReset { 0 };
    VocoderBank vocoderBank;
    std::int32_t vocoderOutSamples = 0;
    juce::SpinLock autoTuneLock;
    AutoTuneSettings autoTuneSettings;
    MidiFxSettings autoTuneScale;
    std::atomic<bool> autoTuneOn { false };
    std::atomic<int> autoTuneReset { 0 };
    AutoTuneState autoTuneState;
    juce::AudioBuffer<float> autoTuneOut;
    std::int32_t autoTuneOutSamples = 0;
    juce::SpinLock xyLock;
    XyFilterSettings xyFilter;
    XyFilterState xyFilterState;

    // 9. Instruments, looper beat, metronome and master
    std::atomic<EngineDrums*> drumRack { nullptr };
    std::atomic<EngineSynth*> keyboardSynth { nullptr };
    std::atomic<EngineSampler*> samplePiano { nullptr };
    juce::SpinLock beatLock;
    SharedAudioBuffer beatBuffer;
    RetireList<8> beatRetired;   // under beatLock
    BeatHold beatHeld;           // audio thread
    std::int32_t beatGeneration = 0;
    double beatPos = 0.0;
    std::int64_t beatPosInt = 0;
    std::atomic<std::int32_t> beatSourceBpm { 120 };
    bool beatPlaying = false;
    bool beatLoop = true;
    float beatLevel = 0.8f;
    std::atomic<bool> beatPlayingShared { false };
    std::atomic<std::int32_t> beatPositionShared { 0 }, beatLengthShared { 0 };
    std::atomic<float> beatPeak { 0.0f };
    std::atomic<bool> metronomeOn { false };
    std::atomic<float> metronomeLevel { 0.46f };
    std::atomic<std::int32_t> meterBeats { 4 }, meterUnit { 4 };
    std::atomic<std::int32_t> clickRestart { 0 };
    std::atomic<std::int32_t> countInRequest { 0 };
    std::atomic<bool> countInActive { false }, countInDone { false };
    std::atomic<std::int32_t> countInBeatsLeft { 0 };
    std::atomic<bool> clickOnlyWhileRecording { false };
    std::atomic<bool> recordingActive { false };
    // The players (TransportClock bits) whose takes the count-in starts on
    // its downbeat: taken by the audio thread there, or by a cancel.
    std::atomic<std::uint32_t> countInTakes { 0 };
    // The click goes on past that downbeat until the message thread has
    // taken the take over (a roll take switches the metronome on).
    std::atomic<bool> countInCarry { false };
    // The metronome's working state (audio thread only).
    double clickCountdown = 0.0;
    std::int32_t clickSamplesLeft = 0, clickIndex = 0;
    float clickPhase = 0.0f, clickHz = 880.0f;
    std::int64_t clickBeat = 0, countInEndBeat = 0;
    bool clickWasAudible = false, countInPending = false;
    // Set by the render before it calls renderMetronome: the click's buffer
    // starts the block the players render next (the takes of a count-in
    // ending in it start there), rather than following them.
    bool clickLeadsPlayers = false;
    // The looper: its layers, loop and take (its own lock, held per block).
    LooperEngine looper;
    std::atomic<float> masterGain { 1.0f };
    MasterChain masterChain;

    // 10. Arrangement snapshot
    ArrangePlayer arrangement;
    // Audio thread: adds the playing arrangement into samples start ..
    // start + n - 1 at hostTempo and moves its position on.
    void renderArrangeBlock (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

    // 11. Working buffers of the render (audio thread only): bus buffers A
    // and B and the vocoder bus buffer grow in the render; the rest are
    // sized by prepare.
    juce::AudioBuffer<float> busBufferA, busBufferB, vocoderBusBuffer;
    juce::AudioBuffer<float> modulatorBuffer, carrierBuffer, vocoderOutBuffer, metronomeBuffer;
    juce::AudioBuffer<float> fallbackToneBuffer;
    juce::AudioBuffer<float> resampleBuffer;
    // The recorder that takes the "Resample" mix (before master volume,
    // master chain and click) while it records and is not paused.
    std::atomic<InputTap*> resampleTap { nullptr };

    juce::AudioBuffer<float> whatPlaysBuffer;

    // Render state kept between blocks (audio thread only).
    float fallbackToneGain = 1.0f;
    std::int32_t xyPreviousTarget = -1;
    std::atomic<float> vocoderActivity { 0.0f };

    // The clip devices' settings as one block reads them.
    struct ClipDeviceBlock
    {
        EqDeviceSettings eq;
        FxSettings fx;
        bool fxRuns = false;
        CompressorSettings dynamics;
        LimiterSettings limiter;
        ColorDeviceSettings color;
        bool colorRuns = false;
        GlitchSettings glitch;
    };

    // Whether the FX device would change the sound with these settings.
    static bool fxWouldRun (const FxSettings& fx) noexcept;
    // Whether a bus rack runs its FX device, and its arp (the Synth, Piano
    // roll and Sampler arps play their instruments instead).
    static bool rackFxRuns (const FxSettings& fx) noexcept { return fxWouldRun (fx) || (fx.on && fx.kind >= 1 && fx.kind <= 3); }
    static bool rackArpRuns (int bus) noexcept
    {
        return bus != EngineBus::synth && bus != EngineBus::piano && bus != EngineBus::sampler;
    }

    // One clip device (0 EQ, 1 FX, 2 Dynamics, 3 Color, 4 Glitch) over
    // samples start .. start + n - 1 with the block's settings.
    void runClipDevice (int device, const ClipDeviceBlock& settings, juce::AudioBuffer<float>& buffer,
                        int start, int n) noexcept;

    // The bus step: the clip devices routed here and the rack, the XY
    // filter, the bus meter, the route's ring and the sum into the region.
    struct BusContext
    {
        juce::AudioBuffer<float>* output = nullptr;
        int start = 0, n = 0;
        int xyRoute = -1;
        XyFilterSettings xy;
        const ClipDeviceBlock* clip = nullptr;
    };
    void processBus (juce::AudioBuffer<float>& bus, int route, int busIndex, const BusContext& context) noexcept;
    // Clip devices whose route is this one, in order value 0, 1, 2.
    void runClipDevicesOnRoute (int route, const ClipDeviceBlock& settings, juce::AudioBuffer<float>& buffer,
                                int n) noexcept;

    // The clip devices' settings of the last block (audio thread), and the
    // changes of the locked copies they were taken at.
    ClipDeviceBlock clipBlock;
    std::uint32_t clipEqTaken = 0, clipFxTaken = 0;

    // 12. Rest. A block whose every source is quiet, every device that keeps
    // state is off and every reader took silence arms the rest: the blocks
    // after it give the device zeros and move on only what counts time in
    // silence (the analysis rings, the master's meters, the transport clock,
    // the instruments' free-running LFO and vibrato), exactly as the whole
    // render would. A setter (through wakeFromRest), a start counted by an
    // instrument, or a switch polled at the top of the block (transport,
    // seek, arrangement, metronome and count-in, resample take, looper)
    // brings the whole render back in that same block.
    void wakeFromRest() noexcept { restWake.store (true, std::memory_order_release); }
    std::atomic<bool> restWake { true };
    // Blocks given by the rest (relaxed; for tests and benchmarks).
    std::atomic<std::uint64_t> restBlocks { 0 };
    // Devices that keep state may be on and still let the engine rest, once
    // their tails have died away: every source quiet, the mix and the
    // output below this for half a second, and every line a device plays
    // back from (reverb, delay, chorus, harmonizer, stutter, arp) holding
    // nothing louder. What is left in them is below hearing; it waits there
    // and goes on under the next sound.
    static constexpr float tailSilence = 1.0e-6f;   // -120 dBFS

    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

protected:
    // Renderers of the player neighbours, each adding its block into
    // samples start .. start + n - 1 of the buffer. The metronome, the looper
    // beat and the looper are real; test engines may stand in for them.
    virtual void renderMetronome (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    virtual void renderBeat (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    virtual void renderLooper (juce::AudioBuffer<float>& bus, const juce::AudioBuffer<float>& whatPlays,
                               const float* inputLeft, const float* inputRight, int inputCount, bool inputProcessed,
                               int n) noexcept;
    virtual void renderKeyboardSynth (juce::AudioBuffer<float>* keys, juce::AudioBuffer<float>* roll, int n) noexcept;
    virtual void renderHeldNotesTone (float* out, int n) noexcept;
    virtual std::uint64_t heldNotesMask() const noexcept;
    virtual float keyboardSynthLevel() const noexcept;
    virtual void renderSampler (juce::AudioBuffer<float>& bus, int n) noexcept;

private:
    void releaseBeatRetired();
    // Adds samples of the click under way (at most what is left of it).
    void renderClickRun (juce::AudioBuffer<float>& buffer, int start, int count, int clickLength, float level) noexcept;
    // Begins the takes the count-in leads to, its downbeat `offset` samples
    // into the block the players render next.
    void startCountedTakes (int offset, double downbeat, double rate, double bpm) noexcept;
    void releaseArpRetired();

    // What the block that armed the rest saw (audio thread).
    struct RestWatch
    {
        bool armed = false;
        EngineDrums* drums = nullptr;
        EngineSynth* synth = nullptr;
        EngineSampler* piano = nullptr;
        std::uint32_t drumStarts = 0, synthStarts = 0, pianoStarts = 0;
    };
    RestWatch rest;
    RestWatch restNext;   // what the block being rendered sees
    // Set by the engine's own neighbour renderers when their block was quiet
    // (a stand-in renderer leaves them false, so the engine never rests).
    struct QuietNeighbours
    {
        bool metronome = false, beat = false, looper = false, synth = false, sampler = false;
    };
    QuietNeighbours quietNeighbours;
    // A bus or the clip reported sound in this block.
    bool blockSounded = false;
    // The tails of the devices that are on (audio thread): samples the mix
    // and the output stayed below tailSilence with every source quiet, and
    // whether the devices' lines were read and found as quiet since.
    int tailQuietSamples = 0;
    bool tailMemoriesQuiet = false;
    // The largest output sample of the last block (after the master chain).
    float blockOutputPeak = 0.0f;

    // The polls of a resting engine; no side effect.
    bool restHolds (const juce::AudioSourceChannelInfo& info) noexcept;
    // The source's block into the region (cleared without a source).
    void pullSource (const juce::AudioSourceChannelInfo& info);
    // Rings, instruments' free runners, master and clock for a block of zeros
    // whose keyboard synth already took its quiet block.
    void finishRestBlock (const juce::AudioSourceChannelInfo& info) noexcept;
    // The whole render; the source's block is already in the region when
    // sourcePulled.
    void renderFullBlock (const juce::AudioSourceChannelInfo& info, bool sourcePulled);
    // Master volume, master chain and output meters over the region; the
    // master volume.
    float renderMaster (juce::AudioBuffer<float>& out, int start, int n, double bpm) noexcept;
    // Whether the whole render may hand over to the rest after this block
    // of n samples whose mix before the master had mixPeak.
    bool blockArmsRest (bool playing, bool sounding, bool vocoderActive, const XyFilterSettings& xy, int n,
                        float mixPeak) noexcept;
    // Every source is quiet in this block: nothing plays, is held, waits
    // or records (the devices aside).
    bool sourcesQuiet (bool playing, bool sounding, bool vocoderActive) noexcept;
    // Every device that keeps state is off, or keeps silence as silence.
    bool devicesStill (const XyFilterSettings& xy) noexcept;
    // The tails of the devices that are on have died away.
    bool tailsDied (int n, float mixPeak) noexcept;
    // The lines of the devices that run hold only samples below tailSilence.
    bool deviceMemoriesQuiet() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputLevel)
};
