#pragma once

#include "effects/dsp/FxProcessor.h"
#include "mixer/MasterBlockState.h"
#include "mixer/MasterSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The last stage of the output mix: the stereo imager, up to eight blocks
// and the meters (BS.1770 loudness, correlation, scope rings, peak, gain
// reduction). The message thread hands settings over with setSettings; the
// audio thread picks them up in process without ever waiting.
class MasterChain
{
public:
    static constexpr int historyLength = 36000;   // one hour of 100 ms blocks
    static constexpr int scopeLength = 2048;
    static constexpr int ringBlocks = 30;

    MasterChain();
    ~MasterChain();

    // Sets the rate (48000 when 1000 Hz or less, or not finite), prepares
    // every slot and FX state, sizes the imager line and clears the meter.
    // Allocates: call it while the device is stopped, on the thread that
    // calls setSettings.
    void prepare (double rate);

    // Message thread: publishes FX states the settings need, then hands the
    // settings over under the lock.
    void setSettings (const MasterSettings& settings);

    // Audio thread: channels 0 and 1 of startSample .. startSample + numSamples - 1
    // in place. Never allocates and never waits.
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double bpm) noexcept;

    // The live chain rests over silence: once its input has been +0 for
    // half a second, its output all that time below `tailSilence` and the
    // lines its FX blocks play back from hold nothing louder, a block of
    // +0 input skips the imager and the blocks (their tails have died
    // away) and only the meters take it. Any other input, a new setting or
    // a prepare ends the rest in that block. Off for offline renders, whose
    // every sample is worked out. Set before the first process.
    bool restsOverSilence = false;
    static constexpr float tailSilence = 1.0e-6f;   // -120 dBFS
    // Blocks given while resting (relaxed; for tests and benchmarks).
    std::atomic<std::uint64_t> restingBlocks { 0 };

    // One non-FX block over the range; returns its gain reduction in dB.
    float processBlock (MasterBlockState& state, const MasterBlock& block, juce::AudioBuffer<float>& buffer,
                        int startSample, int numSamples, float* left, float* right,
                        juce::AudioBuffer<float>& bands) noexcept;

    void applyImager (float* left, float* right, int numSamples, const ImagerSettings& imager) noexcept;
    void measure (const float* left, const float* right, int numSamples) noexcept;
    // The per-sample part of measure: scope, loudness blocks, peak and the
    // correlation sums of the block.
    void measureSamples (const float* left, const float* right, int numSamples, float& pk,
                         double& sLR, double& sLL, double& sRR, int& scope) noexcept;
    void closeLoudnessBlock() noexcept;

    // ---- Meters (written by the processing thread) ----
    std::atomic<float> momentaryLufs { -120.0f };
    std::atomic<float> shortTermLufs { -120.0f };
    std::atomic<float> correlation { 0.0f };
    std::atomic<float> gainReduction { 0.0f };

    double meterRate = 48000.0;
    MasterBiquad kShelf, kHighPass;
    int blockLength = 4800;
    double correlationSums[3] {};   // L*R, L*L, R*R
    double blockEnergy = 0.0;
    int blockSamples = 0;
    float recentBlocks[ringBlocks] {};
    int recentIndex = 0;
    // Mean square of every closed 100 ms block since the last reset, oldest
    // first; entries are written before historyCount is released.
    std::vector<std::atomic<float>> loudnessHistory;
    std::atomic<int> historyCount { 0 };
    std::array<std::atomic<float>, scopeLength> scopeLeft {};
    std::array<std::atomic<float>, scopeLength> scopeRight {};
    std::atomic<int> scopeWriteIndex { 0 };
    int scopeZeros = 0; // how many of the newest scope samples are known zeros
    std::atomic<float> peak { 0.0f };
    std::atomic<bool> resetRequested { false };

    // ---- The input kept for loudness matching ----
    // The newest input of the chain with sound in it since the meter last
    // restarted, so a loudness match can try settings on what the meter
    // heard. Blocks far below the loudness gate do not push that programme
    // out: a pause keeps at most `pauseKept` frames of silence, written once
    // sound comes back. Kept only once enableMatchCapture has run (the live
    // chain's owner does it).
    struct MatchCapture
    {
        explicit MatchCapture (int frames);
        static constexpr int pauseKept = 24000;
        const int capacity;
        juce::HeapBlock<float> left, right;        // written through atomic references
        std::atomic<std::int64_t> written { 0 };   // frames kept since the restart
        std::atomic<std::uint32_t> restarts { 0 };
        std::int64_t quietFrames = 0; // audio thread: the pause not written yet
    };
    std::unique_ptr<MatchCapture> matchCaptureOwned;
    std::atomic<MatchCapture*> matchCapture { nullptr };

    // Message thread, once: keep the newest `frames` frames. Allocates.
    void enableMatchCapture (int frames);
    // Message thread: the kept input, two channels, oldest first; no
    // samples when nothing is kept.
    void copyMatchCapture (juce::AudioBuffer<float>& out) const;

    // ---- Imager ----
    std::vector<float> imagerDelay;
    int imagerWrite = 0;
    float imagerLow1 = 0.0f, imagerLow2 = 0.0f;

    // ---- Settings hand-over ----
    juce::SpinLock settingsLock;
    MasterSettings pendingSettings;
    MasterSettings activeSettings;
    bool pendingChanged = false;
    bool prepared = false;
    double sampleRate = 48000.0;

    // ---- Slots ----
    MasterBlockState blockStates[MasterSettings::maxBlocks];
    std::unique_ptr<FxProcessor> fxStates[MasterSettings::maxBlocks];
    std::atomic<FxProcessor*> fxPublished[MasterSettings::maxBlocks] {};

    // Band buffer of the multiband dynamics: six channels, at least as long
    // as the longest block, sized by the owner after prepare.
    juce::AudioBuffer<float> scratch;

    // The K-weighting coefficients for a rate (stage 1 shelf, stage 2 high-pass).
    static void kWeighting (double rate, MasterBiquad& shelf, MasterBiquad& highPass) noexcept;

private:
    // The rest over silence (audio thread).
    int quietSamples = 0;
    bool resting = false;
    void noteRest (bool silentInput, const float* left, const float* right, int numSamples) noexcept;
    // The FX blocks that are on hold only samples below tailSilence.
    bool fxMemoriesQuiet() const noexcept;

    void clearMeter() noexcept;
    void keepForMatch (const float* left, const float* right, int numSamples) noexcept;
    void takeSettings() noexcept;

#if JUCE_DEBUG
    juce::Thread::ThreadID settingsThread = nullptr;
    void checkSettingsThread();
#endif

    JUCE_DECLARE_NON_COPYABLE (MasterChain)
};

// The gated integrated loudness (BS.1770: 400 ms windows with 75 % overlap,
// absolute gate -70 LUFS, relative gate -10 LU) of a block history of mean
// squares; -120 when there is no reading.
float integratedLoudness (const float* history, int count) noexcept;
float integratedLoudness (const MasterChain& chain) noexcept;
