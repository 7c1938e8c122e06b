#pragma once

#include "instruments/FmChip.h"
#include "instruments/MegaSettings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Mega
{
struct Voice
{
    int note = -1;
    float velocity = 1.0f;
    int order = 0;
    bool held = false;
    bool sounding = false;
    bool keyOnPending = false;
    int releasedSamples = 0;
    double pitchOffset = 0.0;
    double lastPitch = -1000.0;
    double pitch = 60.0;
    double target = 60.0;
};

// The FM engine: up to twelve notes on two chips of six channels, every
// channel programmed with the same four-operator patch; the chips' output is
// resampled to the device rate.
class Engine
{
public:
    // One register write as the engine issued it, for inspection in tests.
    struct RegisterWrite
    {
        int chip = 0;       // 0 or 1
        int port = 0;       // 0: channels 1..3 and globals, 1: channels 4..6
        int reg = 0;
        int value = 0;
        int64_t chipSample = 0; // chip samples clocked before the write
    };

    // One emulated chip with its bus; it can record every write it receives.
    class Chip
    {
    public:
        Chip();
        void reset();
        void write (int offset, uint8_t data);
        void clock();
        int channelOutput (int c, int rshift, int clip) const;

        int index = 0;
        int64_t samplesClocked = 0;
        std::vector<RegisterWrite>* log = nullptr; // not owned; set only by tests and tools

    private:
        std::unique_ptr<FmChip> chip;
        int latched[2] { 0, 0 };
    };

    Engine();

    void noteOn (int note, const Settings& s, float velocity);
    void noteOff (int note, const Settings& s);
    void releaseAll();
    void allNotesOff();
    void renderBlock (float* left, float* right, int n, const Settings& s, double sampleRate);

    // Wheels, copied in by the renderer before each block.
    float bend = 0.0f;
    float modWheel = 0.0f;

    bool anySounding() const;
    const Voice& voice (int v) const { return voices[(size_t) v]; }
    Chip& chip (int i) { return *chips[(size_t) i]; }

    // Sends every register write of both chips to the given list (null stops it).
    void setRegisterLog (std::vector<RegisterWrite>* log);

    static int keyOnCode (int channel) { return (channel % 3) + (channel >= 3 ? 4 : 0); }

    // Block and frequency number the engine writes for a pitch in semitones.
    static void blockAndNumber (double pitch, int& block, int& number);

private:
    void resetChip (Chip& c);
    void applyPatch (const Settings& s);
    void writeLevels (int v, const Settings& s);
    void writeFrequency (int v, const Settings& s);
    void writeChannel (int v, int reg, int value);
    void keyOff (int v);
    void releaseVoice (int v, const Settings& s);
    int pickVoice (int limit) const;
    void clockChips();
    float readChannels (const Chip& c) const;
    void removeHeld (int note);

    std::array<std::unique_ptr<Chip>, 2> chips;
    std::array<Voice, 12> voices {};
    Settings written {};
    bool patchWritten = false;

    std::array<std::array<float, 4>, 2> history {};
    std::array<float, 2> lowPass { 0.0f, 0.0f };
    std::array<float, 2> dcIn { 0.0f, 0.0f };
    std::array<float, 2> dcOut { 0.0f, 0.0f };
    double position = 0.0;
    double vibratoPhase = 0.0;
    bool gritty = false;

    int noteCounter = 0;
    int lastNote = -1;
    std::array<int, 16> heldStack {};
    int heldCount = 0;
};
} // namespace Mega
