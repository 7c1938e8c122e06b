#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

// The effect state of one bus and the device records every effect
// processor and panel shares. All records are plain values: the engine
// receives a bit copy of a whole RackSettings.

// One EQ point. Default shape and frequency depend on the point's index,
// see defaultEqPoint().
struct EqPoint
{
    bool on = false;
    int shape = 0;          // 0 Bell, 1 Notch, 2 Low cut, 3 High cut, 4 Low shelf, 5 High shelf
    float freq = 1000.0f;   // Hz, 20..20000
    float gain = 0.0f;      // dB, -12..12
    float q = 0.7f;         // 0.2..12
    int slope = 12;         // dB per octave: 12, 24 or 96

    bool operator== (const EqPoint&) const = default;
};

using EqPointArray = std::array<EqPoint, 8>;

// The default point i (0..7) of a rack.
EqPoint defaultEqPoint (int index);
EqPointArray defaultEqPoints();

// One reverb, delay or chorus block.
struct FxBlock
{
    bool on = false;
    int type = 0;        // 0..3
    float mix = 0.28f;   // dry/wet
    float a = 0.55f;     // reverb size, delay time, chorus rate
    float b = 0.35f;     // reverb tone, delay repeat, chorus depth
    std::array<float, 5> extra { 0.12f, 0.45f, 0.2f, 1.0f, 0.35f };  // reverb: pre, decay, low cut, width, mod
    bool timeAsNote = true;
    float freeTime = 0.62f;
    bool rateAsNote = false;

    bool operator== (const FxBlock&) const = default;
};

struct HarmonyVoice
{
    bool on = false;
    float semitones = 0.0f;  // -12..12
    float pan = 0.0f;        // -1..1
    float level = 0.6f;      // 0..1

    bool operator== (const HarmonyVoice&) const = default;
};

struct HarmonySettings
{
    bool on = false;
    float mix = 0.6f;
    bool inKey = false;
    float tone = 1.0f;
    float detune = 0.0f;
    float glide = 0.3f;
    std::array<HarmonyVoice, 4> voices {
        HarmonyVoice { true, 4.0f, -0.55f, 0.8f },
        HarmonyVoice { true, 7.0f, 0.55f, 0.8f },
        HarmonyVoice { false, 12.0f, 0.0f, 0.6f },
        HarmonyVoice { false, -12.0f, 0.0f, 0.6f },
    };

    bool operator== (const HarmonySettings&) const = default;
};

// The FX device: three blocks and the harmonizer. kind/type/mix/a/b name
// the single engine to run when no block is on (not part of the rack text).
struct FxSettings
{
    int kind = 0;        // 0 none, 1 reverb, 2 delay, 3 chorus
    int type = 0;        // 0..3
    float mix = 0.28f;
    float a = 0.55f;
    float b = 0.35f;
    bool on = false;     // set on reading: reverb, delay or chorus on
    FxBlock reverb;
    FxBlock delay;
    FxBlock chorus;
    HarmonySettings harmony;

    bool operator== (const FxSettings&) const = default;
};

// The colour chain that follows the drive: amp, tape, exciter, crush.
struct ColorSettings
{
    bool ampOn = false;
    float ampGain = 0.4f;
    float ampBass = 0.5f;
    float ampMid = 0.5f;
    float ampTreble = 0.5f;
    float ampLevel = 0.0f;     // dB, -18..6
    int ampCabinet = 2;        // 0 none, 1 1x8, 2 1x12, 3 2x12, 4 4x12
    float ampMix = 1.0f;
    bool tapeOn = false;
    float tapeDrive = 0.3f;
    float tapeWarmth = 0.5f;
    float tapeAge = 0.2f;
    bool exciterOn = false;
    float exciterAmount = 0.3f;
    float exciterFrom = 3500.0f;  // Hz, 1000..10000
    bool crushOn = false;
    float crushBits = 0.47f;
    float crushRate = 0.35f;
    int crushStyle = 0;        // 0 Classic, 1 Vintage, 2 Dirty, 3 Mu-law, 4 Dither, 5 Bit Flip
    int crushFilter = 0;       // 0 none, 1 low before, 2 low after, 3 high after, 4 band after
    float crushTone = 0.7f;
    float crushMix = 1.0f;

    bool operator== (const ColorSettings&) const = default;
};

struct ArpSettings
{
    bool on = false;
    bool sample = false;
    bool synth = false;
    bool sampler = false;
    int pattern = 0;     // 0..7
    int rate = 2;        // 0..5
    int octaves = 2;     // 1..4
    float gate = 0.7f;   // 0.15..1

    bool operator== (const ArpSettings&) const = default;
};

// The drive part of the Color device (the rack fields driveOn..driveWave).
struct DriveSettings
{
    bool driveOn = false;
    float driveAmount = 0.35f;
    float driveFilter = 0.75f;
    float driveMix = 0.8f;
    int driveMode = 0;   // 0 Low .. 7 Formant
    int driveWave = 0;   // 0..10

    bool operator== (const DriveSettings&) const = default;
};

// What a whole Color device reads: the drive followed by the colour chain.
struct ColorDeviceSettings : DriveSettings
{
    ColorSettings color;

    bool operator== (const ColorDeviceSettings&) const = default;
};

// Compressor and de-esser (the rack fields compOn..deEssRange).
struct CompressorSettings
{
    bool compOn = false;
    float compThreshold = -18.0f;
    float compRatio = 4.0f;
    float compAttack = 12.0f;
    float compRelease = 140.0f;
    float compMakeup = 0.0f;
    bool deEssOn = false;
    float deEssFreq = 6000.0f;
    float deEssThreshold = -30.0f;
    float deEssRange = 6.0f;

    bool operator== (const CompressorSettings&) const = default;
};

// Limiter (the rack fields limitOn..limitGain).
struct LimiterSettings
{
    bool limitOn = false;
    float limitThreshold = -3.0f;
    float limitRelease = 80.0f;
    float limitCeiling = -0.3f;
    float limitGain = 0.0f;

    bool operator== (const LimiterSettings&) const = default;
};

// The complete effect state of one bus.
struct RackSettings
{
    bool eqOn = false;
    EqPointArray eqPoints = defaultEqPoints();
    FxSettings fx;
    int fxShown = 1;     // 1 reverb, 2 delay, 3 chorus

    bool driveOn = false;
    float driveAmount = 0.35f;
    float driveFilter = 0.75f;
    float driveMix = 0.8f;
    int driveMode = 0;
    int driveWave = 0;

    ColorSettings color;

    int glitchKind = 0;  // 0 Off, 1 Stutter, 2 Reverse, 3 Crush, 4 Gate
    float glitchA = 0.2f;
    float glitchB = 0.7f;
    float glitchC = 0.3f;
    bool glitchOn = false;
    int glitchStyle = 0;
    int glitchFilter = 0;
    float glitchTone = 0.7f;
    float glitchMix = 1.0f;
    std::uint64_t glitchSteps = 0;  // 16 steps of 4 bits, step s in bits 4s..4s+3

    bool compOn = false;
    float compThreshold = -18.0f;
    float compRatio = 4.0f;
    float compAttack = 12.0f;
    float compRelease = 140.0f;
    float compMakeup = 0.0f;
    bool deEssOn = false;
    float deEssFreq = 6000.0f;
    float deEssThreshold = -30.0f;
    float deEssRange = 6.0f;

    bool limitOn = false;
    float limitThreshold = -3.0f;
    float limitRelease = 80.0f;
    float limitCeiling = -0.3f;
    float limitGain = 0.0f;

    ArpSettings arp;

    bool operator== (const RackSettings&) const = default;

    // Whether any device of the rack does something audible (decides
    // whether the engine runs the bus's rack at all).
    bool anyOn() const noexcept;

    // The field runs that devices take whole.
    DriveSettings driveSettings() const noexcept;
    ColorDeviceSettings colorDeviceSettings() const noexcept;
    CompressorSettings compressorSettings() const noexcept;
    LimiterSettings limiterSettings() const noexcept;
    void setDriveSettings (const DriveSettings&) noexcept;
    void setCompressorSettings (const CompressorSettings&) noexcept;
    void setLimiterSettings (const LimiterSettings&) noexcept;
};

// The engine takes racks as bit copies under a spin lock.
static_assert (std::is_trivially_copyable_v<RackSettings>);

// One entry of the clip arpeggiator list.
struct ClipArpEntry
{
    juce::String id;
    ArpSettings arp;

    bool operator== (const ClipArpEntry& o) const { return id == o.id && arp == o.arp; }
};

// ---- Text forms -------------------------------------------------------------
// Readers never fail: malformed items are skipped, values are read leniently
// (text that is not a finite number reads as 0) and clamped.

// A split value list: views into the text being read.
using ValueList = std::vector<std::string_view>;

// Splits at the separator, keeping empty items.
ValueList splitValues (std::string_view text, char separator = ',');

// The value at index, or the fallback when the index is outside the list.
int intAt (const ValueList& values, int index, int fallback);
float floatAt (const ValueList& values, int index, float fallback);

juce::String rackToString (const RackSettings& rack);
void rackFromString (const juce::String& text, RackSettings& rack);
void rackFromString (std::string_view text, RackSettings& rack);

// "rev", "del" or "cho" followed by "=" and the block's five main values.
juce::String fxBlockToString (const juce::String& name, const FxBlock& block);
void fxBlockFromString (const ValueList& values, FxBlock& block);

juce::String fxExtraToString (const FxBlock& block);
void fxExtraFromString (FxBlock& block, const juce::String& text);
void fxExtraFromString (FxBlock& block, std::string_view text);

juce::String colorToString (const ColorSettings& color);
ColorSettings colorFromString (const juce::String& text);
ColorSettings colorFromString (std::string_view text);

juce::String harmonyToString (const HarmonySettings& harmony);
void harmonyFromString (HarmonySettings& harmony, const juce::String& text);
void harmonyFromString (HarmonySettings& harmony, std::string_view text);

juce::String clipArpsToString (const std::vector<ClipArpEntry>& entries);
std::vector<ClipArpEntry> parseClipArps (const juce::String& text);

// Whether a clip id can be written into the clipArps text (not empty, no
// separator characters, no white space at either end).
bool clipArpIdWritable (const juce::String& id);
