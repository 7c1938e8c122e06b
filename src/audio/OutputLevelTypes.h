#pragma once

#include "effects/RackSettings.h"
#include "effects/dsp/AudioArp.h"
#include "effects/dsp/ColorProcessor.h"
#include "effects/dsp/CompressorProcessor.h"
#include "effects/dsp/EqProcessor.h"
#include "effects/dsp/FxProcessor.h"
#include "effects/dsp/GlitchProcessor.h"
#include "effects/dsp/LimiterProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// Numbers and records the audio engine shares with the mixer, the effect
// panels and the analysis views.

// Buses: racks, bus effect states, mixer strips.
namespace EngineBus
{
    enum : int { drums = 0, seq = 1, synth = 2, piano = 3, sampler = 4, looper = 5, vocoder = 6, count = 7 };
}

// Routes: where a clip device runs, analysis rings (8 input, 9 master).
namespace EngineRoute
{
    enum : int { clip = 0, synth = 1, sampler = 2, seq = 3, piano = 4, drums = 5, looper = 6, vocoder = 7,
                 input = 8, master = 9, ringCount = 10 };

    // The bus of routes 1..7; -1 for the clip and anything else.
    int toBus (int route) noexcept;

    // The route an XY filter target 2..8 names; -1 for the mix (0), the
    // clip (1) and anything else.
    int ofXyTarget (int target) noexcept;
}

// A peak meter raised by the audio thread and taken by a reader, so that
// each peak is reported once.
struct MeterSlot
{
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<bool> stereo { false };

    // Audio thread: raises the peaks from n samples (right may be null).
    // Values that are not positive finite numbers are skipped.
    void raise (const float* left, const float* right, int n) noexcept;

    // Reader: the peaks since the last take; both become 0.
    float takeLeft() noexcept { return peakLeft.exchange (0.0f); }
    float takeRight() noexcept { return peakRight.exchange (0.0f); }
    bool takeStereo() noexcept { return stereo.exchange (false); }

    // Raises one atomic peak by compare-and-exchange.
    static void raiseTo (std::atomic<float>& peak, float value) noexcept;
};

// The last 16384 samples of one source's mono sum for the analysis views.
struct AnalysisRing
{
    static constexpr int size = 16384;
    static constexpr std::uint32_t mask = size - 1;

    float samples[size] {};
    std::atomic<std::uint32_t> writeCount { 0 };

    // Audio thread: appends (left + right) / 2 (left alone when right is
    // null); a sample that is not finite is stored as 0.
    void write (const float* left, const float* right, int n) noexcept;
    // Audio thread: appends n zeros. Once the whole ring holds zeros only the
    // count moves on, so readers see exactly what writing them would give.
    void writeSilence (int n) noexcept;

private:
    int zerosAtEnd = 0; // how many of the newest samples are known zeros
};

// Whether samples start..start+n-1 of the first two channels are all +0 or
// -0 (a NaN or infinity counts as sound); a buffer flagged clear is silent
// without a look.
bool isSilentRegion (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

// The EQ part of a rack as the clip EQ takes it.
struct EqDeviceSettings
{
    bool on = false;
    EqPointArray points = defaultEqPoints();

    bool operator== (const EqDeviceSettings&) const = default;
    // On with at least one point on.
    bool active() const noexcept;
};

// The DSP states of one rack (a bus or an arrangement track).
struct RackDspState
{
    EqProcessor eq;
    ColorDevice color;
    CompressorProcessor compressor;
    FxProcessor fx;
    GlitchProcessor glitch;
    LimiterProcessor limiter;
    AudioArp arp;
    bool arpWasOn = false;

    // Sizes every state for the rate and clears it. Allocates.
    void prepare (double rate);
    // Clears every state, keeping the sizes. No allocation.
    void reset() noexcept;
};

// ---- Clip cut filters --------------------------------------------------------

struct CutSection
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// The designed low cut and high cut of the playing clip.
struct ClipCutDesign
{
    bool lowOn = false;
    bool highOn = false;
    bool onePole = false;       // rolloff 0: one-pole stages instead of sections
    float lowCoefficient = 0.0f;
    float highCoefficient = 0.0f;
    CutSection low[2];
    CutSection high[2];
    int lowSections = 0;
    int highSections = 0;

    // Whether two designs have the same stage layout (on flags, one-pole
    // flag, section counts); a change of layout needs cleared memory.
    bool sameShape (const ClipCutDesign& other) const noexcept;
};

// The filter memory of the cut filters, up to eight channels.
struct ClipCutMemory
{
    static constexpr int maxChannels = 8;
    double lowPole[maxChannels] {};
    double highPole[maxChannels] {};
    double lowZ[2][maxChannels][2] {};   // [section][channel][z1, z2]
    double highZ[2][maxChannels][2] {};

    void clear() noexcept { *this = {}; }
};

// The cut filter design for a rolloff (0 one-pole, 1 one biquad, 2 two
// biquads; clamped), a rate and the two frequencies. The low cut is on from
// 20 Hz, the high cut from 1000 Hz; both are limited to 10 Hz .. 0.45 x rate.
// A rate below 1000 Hz designs nothing. The offline clip renderer uses the
// same design.
ClipCutDesign designClipCutFilters (int rolloff, double sampleRate, float lowCutHz, float highCutHz) noexcept;

// Runs the design over samples start .. start + n - 1 of up to eight
// channels in place.
void runClipCutFilters (const ClipCutDesign& design, ClipCutMemory& memory,
                        juce::AudioBuffer<float>& buffer, int start, int n) noexcept;

// ---- Shared audio hand-over ---------------------------------------------------

using SharedAudioBuffer = std::shared_ptr<juce::AudioBuffer<float>>;

// References the audio thread gives up. The audio thread moves a reference
// in while it holds the owner's lock (never freeing anything); the message
// thread empties the list under the same lock and frees outside it.
template <int Capacity>
struct RetireList
{
    std::array<SharedAudioBuffer, Capacity> slots;
    int count = 0;

    // Owner's lock held. False when the list is full (the caller keeps its
    // reference).
    bool retire (SharedAudioBuffer& ref) noexcept
    {
        if (ref == nullptr)
            return true;
        if (count >= Capacity)
            return false;
        slots[(size_t) count++] = std::move (ref);
        return true;
    }

    // Owner's lock held: makes the audio side's held reference the current
    // one, retiring what it held. False when the list is full (held keeps
    // its previous buffer).
    bool hold (SharedAudioBuffer& held, const SharedAudioBuffer& current) noexcept
    {
        if (held == current)
            return true;
        if (! retire (held))
            return false;
        held = current;
        return true;
    }

    // Owner's lock held: moves every retired reference into out.
    void takeAll (std::array<SharedAudioBuffer, Capacity>& out) noexcept
    {
        for (int i = 0; i < count; ++i)
            out[(size_t) i] = std::move (slots[(size_t) i]);
        count = 0;
    }
};
