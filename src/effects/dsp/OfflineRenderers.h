#pragma once

#include "effects/RackSettings.h"
#include "effects/dsp/GlitchProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One effect device over a whole buffer, outside the real-time engine. Each
// call builds, prepares and frees a state of its own and feeds it chunks of
// at most 4096 samples; the buffer keeps its length. A render that cannot
// allocate throws std::bad_alloc before it touches the audio.
void renderAudioArpOffline (juce::AudioBuffer<float>& buffer, const ArpSettings& settings, double sampleRate, double bpm);
void renderColorOffline (juce::AudioBuffer<float>& buffer, const ColorDeviceSettings& settings, double sampleRate);
void renderFxOffline (juce::AudioBuffer<float>& buffer, const FxSettings& settings, double sampleRate, double bpm);
void renderGlitchOffline (juce::AudioBuffer<float>& buffer, const GlitchSettings& settings, double sampleRate, double bpm);
void renderLimiterOffline (juce::AudioBuffer<float>& buffer, const LimiterSettings& settings, double sampleRate);

// Whether the FX device does anything with these settings.
bool fxSettingsActive (const FxSettings& settings) noexcept;
