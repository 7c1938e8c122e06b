#pragma once

#include "effects/RackSettings.h"
#include "effects/dsp/Crusher.h"
#include "effects/dsp/DriveProcessor.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

// The colour parts that follow the drive: Amp (preamp, tone stack and
// cabinet), Tape (saturation, head bump, roll-off, wow and flutter),
// Exciter and Crush, run in that order.
class ColorProcessor
{
public:
    // One biquad section in transposed direct form II, double precision.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1[2] {}, z2[2] {};

        void clear() noexcept { z1[0] = z1[1] = z2[0] = z2[1] = 0.0; }
        double tick (int ch, double x) noexcept
        {
            const double y = b0 * x + z1[ch];
            z1[ch] = b1 * x - a1 * y + z2[ch];
            z2[ch] = b2 * x - a2 * y;
            return y;
        }
    };

    // Sizes the tape delay lines and clears every state. Allocates: call
    // it while the device is stopped or before an offline render.
    void prepare (double rate);

    // Clears the state; rate, line length and noise generator stay.
    void reset() noexcept;

    // Runs each part that is on over samples start .. start + count - 1 of
    // channels 0 and 1. An unprepared processor leaves the buffer alone.
    void process (juce::AudioBuffer<float>& buffer, int start, int count, const ColorSettings& settings) noexcept;

    void processAmp (juce::AudioBuffer<float>& buffer, int start, int count, int channels, const ColorSettings& settings) noexcept;
    // The tape part over a region whose input is +0: while its filters hold
    // still and its line holds +0 only the wow and flutter clock runs on.
    void processTapeOverSilence (juce::AudioBuffer<float>& buffer, int start, int count, int channels,
                                 const ColorSettings& settings) noexcept;
    void processTape (juce::AudioBuffer<float>& buffer, int start, int count, int channels, const ColorSettings& settings) noexcept;
    void processExciter (juce::AudioBuffer<float>& buffer, int start, int count, int channels, const ColorSettings& settings) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    Section ampInput, ampBass, ampMid, ampTreble;
    Section cabinetHighPass, cabinetLowPass, cabinetPresence, cabinetLow;
    Section tapeWarmth;
    Section exciterBand, exciterOut;
    float tapeLow1[2] {};
    float tapeLow2[2] {};
    float exciterEnvelope[2] {};
    Crusher crusher;
    std::vector<float> tapeDelay[2];
    int tapeDelayLength = 192;
    int tapeWrite = 0;
    double wowPhase = 0.0;
    double flutterPhase = 0.0;

private:
    bool stateFinite() const noexcept;
    // The tape line is read (wow and flutter are on and it is sized).
    bool tapeModulated (const ColorSettings& settings) const noexcept;
    // The tape's clock over samples that change nothing else.
    void advanceTapeClock (int samples, bool modulated) noexcept;
};

// What the engine owns per bus rack and for the playing clip.
struct ColorDevice
{
    DriveProcessor driveProcessor;
    ColorProcessor colorProcessor;
    bool ready = false;

    // Sets both parts to the rate (allocates the tape lines).
    void prepare (double rate);

    // Clears both parts' state.
    void reset() noexcept;

    // The drive counts as on when driveOn is set and both its amount and
    // mix exceed 0.001.
    static bool driveActive (const DriveSettings& settings) noexcept;

    // Whether anything of the device would run.
    static bool active (const ColorDeviceSettings& settings) noexcept;

    // The whole device over a block: the drive when it is active, then the
    // colour parts. Does nothing before prepare.
    void process (juce::AudioBuffer<float>& buffer, int start, int count, const ColorDeviceSettings& settings) noexcept;
};
