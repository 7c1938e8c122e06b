// The keyboard synth's audio side: notes routed to the engine the patch
// selects, the block render (with the roll clock, the arpeggiator and the
// Sampler's roll voices inside it) and the held-note tone.

#include "instruments/KeyboardSynth.h"

#include "instruments/SamplePiano.h"

#include <algorithm>
#include <cmath>

// Takes no lock itself, although render and getHeldNotes use heldNotes under lock, so the caller
// has to hold it. An out-of-range note is dropped before it can index past the two mask words.
void KeyboardSynth::startNote (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    // std::clamp would let a NaN through, so a velocity that isn't finite becomes 0 first.
    const float v = std::isfinite (velocity) ? std::clamp (velocity, 0.0f, 1.0f) : 0.0f;
    // Model 2 goes to the Mega engine and every other value to the SH-101 engine.
    if (patch.model == 2)
        megaEngine.noteOn (note, patch.mega, v);
    else
        sh101Engine.noteOn (note, patch.sh101, v);
    // One bit per note over two words: note 60 is bit 60 of word 0, note 64 is bit 0 of word 1.
    heldNotes[note >> 6] |= std::uint64_t { 1 } << (note & 63);
    // renderQuietBlock compares this count with the one its caller saw, so a new note forces a
    // full render.
    soundStarts.fetch_add (1, std::memory_order_release);
}

void KeyboardSynth::releaseNote (int note)
{
    if (note < 0 || note > 127)
        return;
    // Both engines, so a note started before a model change still stops.
    sh101Engine.noteOff (note, patch.sh101);
    megaEngine.noteOff (note, patch.mega);
    // Clearing is unconditional, so releasing a note that isn't held leaves the mask unchanged.
    heldNotes[note >> 6] &= ~(std::uint64_t { 1 } << (note & 63));
}

// Must not take the lock: setRollPlaying calls it with the lock held, and a juce::SpinLock can't
// be taken twice by one thread.
void KeyboardSynth::releaseRollNotes()
{
    rollHeld.fill (false);
    if (auto* s = sampler.load())
        s->releaseRollNotes();
}

void KeyboardSynth::render (juce::AudioBuffer<float>& out, int start, int count, juce::AudioBuffer<float>* keysOut,
                            juce::AudioBuffer<float>* rollOut, double rate, double bpm)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (count < 1 || ! (rate >= 1000.0))
    {
        rollPeak.store (0.0f);
        return;
    }

    const juce::SpinLock::ScopedLockType sl (lock);
    const juce::ScopedNoDenormals noDenormals;
    // Lowered for every block; only the silent path below raises it again.
    quietAfterBlock = false;

    renderRate.store (rate);
    const float keysLevel = level.load();
    const float rollGain = rollLevel.load();
    const Settings p = patch;
    const int channels = std::min (out.getNumChannels(), 8);
    // A side buffer never gets more channels than the main one, which is itself capped at 8.
    const int keysChannels = keysOut != nullptr ? std::min (keysOut->getNumChannels(), channels) : 0;
    const int rollChannels = rollOut != nullptr ? std::min (rollOut->getNumChannels(), channels) : 0;
    // The keys output and the roll output each fall back to the main buffer.
    // A mono main buffer takes the average of each pair.
    const bool monoOut = out.getNumChannels() == 1;
    auto* const piano = sampler.load();

    // An engine runs when it is selected or still sounding, so notes begun before a model change
    // can ring out.
    const bool runSh = p.model == 1 || sh101Engine.anyActive();
    const bool runMega = p.model == 2 || megaEngine.anySounding();
    const float keysScale = keysLevel * 0.55f;

    sh101Engine.pitchBend = pitchBend.load();
    sh101Engine.modWheel = modWheel.load();
    megaEngine.bend = pitchBend.load();
    megaEngine.modWheel = modWheel.load();

    // Nothing can sound in this block: no voice, no arpeggiator or roll to
    // start one, no roll voice in the Sampler. The free-running LFO steps as
    // it would under voices.
    if (! runMega && ! arpOn && ! rollPlaying && ! sh101Engine.anyActive()
        && (piano == nullptr || ! piano->rollMaySound()))
    {
        // With no SH-101 voice active here, runSh can only mean that model 1 is selected.
        if (runSh)
            stepFreeLfo (count, rate, p.sh101);
        keysPeak.store (0.0f);
        rollPeak.store (0.0f);
        rollPlayStep.store (-1);
        // Lets renderQuietBlock stand in for later blocks until something starts.
        quietAfterBlock = true;
        return;
    }

    float blockL[16] {}, blockR[16] {};
    float keysMax = 0.0f, rollMax = 0.0f;

    // Adds to what the buffer already holds: even channels take the left value, odd ones the
    // right.
    auto addPair = [] (juce::AudioBuffer<float>& buffer, int chans, int index, float l, float r)
    {
        for (int c = 0; c < chans; ++c)
            buffer.getWritePointer (c)[index] += (c % 2 == 0) ? l : r;
    };

    bool keysWritten = false, rollWritten = false;
    for (int i = 0; i < count; ++i)
    {
        // Both clocks tick once per frame, but the engines render only at the start of each
        // 16-frame chunk. A key note the arpeggiator starts at frame 5 is therefore heard from
        // frame 16 at the earliest.
        rollClockTick (rate, bpm);
        if (arpOn)
            arpTick (rate, bpm);

        const int slot = i % 16;
        if (slot == 0 && (runSh || runMega))
        {
            std::fill (std::begin (blockL), std::end (blockL), 0.0f);
            std::fill (std::begin (blockR), std::end (blockR), 0.0f);
            // The last chunk may be short: 40 frames are rendered as 16, 16 and 8.
            const int n = std::min (16, count - i);
            if (runSh)
            {
                sh101Engine.sampleRate = rate;
                // The LFO moves once per chunk and all voices share its value. It steps even with
                // no voice active, which keeps it free-running.
                const float lfo = sh101Engine.stepLfo (n, p.sh101);
                for (auto& v : sh101Engine.voices)
                    if (v.active)
                        sh101Engine.renderVoice (v, blockL, blockR, n, p.sh101, lfo);
            }
            if (runMega)
                megaEngine.renderBlock (blockL, blockR, n, p.mega, rate);
        }

        float keysL = 0.0f, keysR = 0.0f;
        if (runSh || runMega)
        {
            // Together with keysScale this is a gain of 1.1 times the level, so a level of 0.75
            // gives 0.825.
            keysL = blockL[slot] * keysScale * 2.0f;
            keysR = blockR[slot] * keysScale * 2.0f;
        }
        const float s = piano != nullptr ? piano->renderRollFrame (rate) * rollGain : 0.0f;

        // Peaks are taken before the mono average, so they show the louder side.
        keysMax = std::max ({ keysMax, std::abs (keysL), std::abs (keysR) });
        rollMax = std::max (rollMax, std::abs (s));
        if (monoOut)
            keysL = keysR = (keysL + keysR) * 0.5f; // the roll's pair is already equal

        if (keysOut != nullptr)
        {
            // Side buffers are written from index 0, while the main buffer is written from start.
            addPair (*keysOut, keysChannels, i, keysL, keysR);
            keysWritten = true;
        }
        else
        {
            addPair (out, channels, start + i, keysL, keysR);
        }

        if (rollOut != nullptr)
        {
            addPair (*rollOut, rollChannels, i, s, s);
            rollWritten = true;
        }
        else
        {
            addPair (out, channels, start + i, s, s);
        }
    }

    // JUCE can skip work on a buffer flagged as clear, so the flag must be down once samples have
    // been added.
    if (keysWritten)
        keysOut->setNotClear();
    if (rollWritten)
        rollOut->setNotClear();

    keysPeak.store (keysMax);
    rollPeak.store (rollMax);
    if (! rollPlaying)
        rollPlayStep.store (-1);
}

// Uses the same 16-frame chunks as render, so the LFO advances equally whether or not the block
// was rendered. The caller holds the lock.
void KeyboardSynth::stepFreeLfo (int count, double rate, const Sh101::Settings& settings) noexcept
{
    sh101Engine.sampleRate = rate;
    for (int i = 0; i < count; i += 16)
        sh101Engine.stepLfo (std::min (16, count - i), settings);
}

// Returns true when the block is silent and render can be skipped. It writes no samples and leaves
// the peaks alone, as the silent render that set quietAfterBlock has already zeroed them.
bool KeyboardSynth::renderQuietBlock (int count, double rate, std::uint32_t startsSeen) noexcept
{
    if (count < 1 || ! (rate >= 1000.0))
        return false;
    const juce::SpinLock::ScopedLockType sl (lock);
    // A start counted, or the Mega engine chosen (its chip runs in every
    // block), needs the whole render.
    if (! quietAfterBlock || soundStarts.load (std::memory_order_acquire) != startsSeen || patch.model == 2)
        return false;
    const juce::ScopedNoDenormals noDenormals;
    if (patch.model == 1)
        stepFreeLfo (count, rate, patch.sh101);
    return true;
}

// Overwrites the buffer with a plain tone made from the patch's two oscillators, averaged over at
// most three notes.
void KeyboardSynth::renderHeldNotesTone (float* buffer, int count, double rate)
{
    if (buffer == nullptr || count < 1)
        return;

    const juce::SpinLock::ScopedLockType sl (lock);

    int toneNotes[3];
    int noteCount = 0;
    // The scan runs upwards, so the three lowest held notes are used; with none held, note 60
    // stands in.
    for (int n = 0; n < 128 && noteCount < 3; ++n)
        if ((heldNotes[n >> 6] >> (n & 63)) & 1u)
            toneNotes[noteCount++] = n;
    if (noteCount == 0)
        toneNotes[noteCount++] = 60;

    // These are copies, so turning on a shape when both are off doesn't alter the patch.
    Oscillator osc[2] = { patch.a, patch.b };
    if (osc[0].shape == 0 && osc[1].shape == 0)
        osc[0].shape = 1;

    const double r = std::max (rate, 1000.0);
    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int k = 0; k < noteCount; ++k)
        {
            float value[2] { 0.0f, 0.0f };
            for (int o = 0; o < 2; ++o)
            {
                if (osc[o].shape < 1)
                    continue;
                // Detune is in cents, and note 69 is 440 Hz. Note 60 without offsets gives about
                // 261.6 Hz, or 0.00545 cycles per sample at 48000.
                const double increment
                    = 440.0 * std::pow (2.0, (osc[o].detune / 100.0 + osc[o].semi + toneNotes[k] - 69) / 12.0) / r;
                if (increment > 0.0)
                    value[o] = oscillatorSample (osc[o].shape, tonePhase[o], toneNoise[o], increment, 0.5);
            }
            sum += value[0] * osc[0].level + value[1] * osc[1].level;
        }
        // Dividing by the note count keeps a chord from getting louder than a single note could.
        buffer[i] = sum / (float) noteCount;
    }
}

void KeyboardSynth::getHeldNotes (std::uint64_t* outWords)
{
    if (outWords == nullptr)
        return;
    // Both words are copied under one lock, so they describe the same moment.
    const juce::SpinLock::ScopedLockType sl (lock);
    outWords[0] = heldNotes[0];
    outWords[1] = heldNotes[1];
}

EngineSampler* KeyboardSynth::rollSampler() const noexcept
{
    return sampler.load();
}
