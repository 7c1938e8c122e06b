#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>

// What the engine's render asks of the instruments that play into it. The
// instruments (drum rack, keyboard synth, Sampler) each implement one of
// these; the engine holds them only as these, so it needs none of their own
// headers. All of it runs on the audio thread unless said otherwise.

// Whether an instrument's next block can add anything: a render that saw it
// quiet may skip it while soundStarts has not moved.
class EngineVoices
{
public:
    // Moves on at every sound the instrument starts (its own header says
    // which); any thread.
    std::atomic<std::uint32_t> soundStarts { 0 };
    // The last block ended with nothing of the instrument sounding.
    bool quietAfterBlock = false;

protected:
    EngineVoices() = default;
    ~EngineVoices() = default;
};

// The drum rack: its step clock, voices and buses.
class EngineDrums : public EngineVoices
{
public:
    virtual void renderBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                              juce::AudioBuffer<float>* sequenceBus, juce::AudioBuffer<float>* drumsBus,
                              double sampleRate, double bpm) = 0;
    // The take a count-in led to begins: the sequence records from the
    // count-in's downbeat, which falls `offset` samples into the block about
    // to render, at beat position `downbeat`.
    virtual void startCountedTake (int offset, double downbeat, double sampleRate, double bpm) noexcept = 0;

protected:
    ~EngineDrums() = default;
};

// The Sampler's key voices.
class EngineSampler : public EngineVoices
{
public:
    // Adds the key voices to channels 0 and 1 of out.
    virtual void renderBlock (juce::AudioBuffer<float>& out, int startSample, int numSamples, double sampleRate, double bpm) = 0;
    // What renderBlock does while nothing can sound, for a caller that saw
    // quietAfterBlock and soundStarts unchanged since.
    virtual void renderQuietBlock (int numSamples, double sampleRate, double bpm) noexcept = 0;

protected:
    ~EngineSampler() = default;
};

// The keyboard synth: its keys, its roll and the notes held on it.
class EngineSynth : public EngineVoices
{
public:
    // Adds one block of the keys' sound into keysOut and the roll's into
    // rollOut (each falling back to out).
    virtual void render (juce::AudioBuffer<float>& out, int start, int count, juce::AudioBuffer<float>* keysOut,
                         juce::AudioBuffer<float>* rollOut, double rate, double bpm) = 0;
    // The block render gives while nothing can sound, done when soundStarts
    // still reads startsSeen; false, with nothing done, otherwise.
    virtual bool renderQuietBlock (int count, double rate, std::uint32_t startsSeen) noexcept = 0;
    // The roll take a count-in led to begins on the count-in's downbeat, as
    // for the drums.
    virtual void startCountedTake (int offset, double downbeat, double rate, double bpm) noexcept = 0;
    // A mono tone of the held notes (middle C when none).
    virtual void renderHeldNotesTone (float* buffer, int count, double rate) = 0;
    virtual void getHeldNotes (std::uint64_t* outWords) = 0;
    // The keys' volume (0..1); any thread.
    virtual float keysLevel() const noexcept = 0;
    // The Sampler the roll plays on, if any; any thread.
    virtual EngineSampler* rollSampler() const noexcept = 0;

protected:
    ~EngineSynth() = default;
};
