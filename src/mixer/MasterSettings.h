#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <string>
#include <string_view>

// The master section's settings: the stereo imager and up to eight blocks
// of the master chain. A plain value, copied whole between the panels, the
// engine and the session store ("masterChain", as "chain2" text).

enum MasterBlockKind
{
    masterEq = 0,
    masterDynamics = 1,
    masterColor = 2,
    masterWidth = 3,
    masterLimiter = 4,
    masterFx = 5
};

struct ImagerSettings
{
    bool on = false;
    float width = 1.0f;             // 0 mono, 1 unchanged, 2 twice as wide
    bool stereoize = false;
    float stereoizeAmount = 0.5f;   // 0..1
    float stereoizeDelayMs = 8.0f;  // 1..20
    int stereoizeMode = 0;          // 0 "I", 1 "II"

    bool operator== (const ImagerSettings&) const = default;
};

struct MasterBlock
{
    int kind = masterEq;
    bool on = true;
    std::array<float, 12> params {};

    bool operator== (const MasterBlock&) const = default;
};

struct MasterSettings
{
    static constexpr int maxBlocks = 8;

    bool chainOn = false;
    float lufsTarget = -14.0f;
    ImagerSettings imager;
    int blockCount = 0;
    std::array<MasterBlock, maxBlocks> blocks {};

    // blockCount held to 0..8, for code that hands in any number.
    int usedBlocks() const noexcept { return blockCount < 0 ? 0 : (blockCount > maxBlocks ? maxBlocks : blockCount); }

    bool operator== (const MasterSettings&) const = default;
};

// A new block of a kind with its starting values; p0 holds the sub-type of
// Dynamics, Color and FX (0 for the other kinds).
MasterBlock makeMasterBlock (int kind, int subType);

// A parameter read as a whole number: nearest, halves away from zero.
int masterRound (float value) noexcept;

// The "chain2" text of the settings.
juce::String masterSettingsToString (const MasterSettings& settings);
std::string masterSettingsToText (const MasterSettings& settings);

// Reads a "chain2" text; never fails: anything unreadable gives defaults
// or leaves the field at its default.
MasterSettings masterSettingsFromString (std::string_view text);
MasterSettings masterSettingsFromString (const juce::String& text);

namespace MasterText
{
    // Six significant digits in the general form, point as separator.
    void appendNumber (std::string& out, float value);
    // The leading decimal number of a text (one leading "+" allowed); 0 when
    // there is none or it is not a finite float.
    float readNumber (std::string_view text) noexcept;
    // The leading whole number; 0 when there is none, held to the int range.
    int readInteger (std::string_view text) noexcept;
}
