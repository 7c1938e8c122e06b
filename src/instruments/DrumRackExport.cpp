// The drum rack's exports: the sequence rendered off line, each pad's sound,
// the WAV files made of them and the sequence as a Standard MIDI File. All
// of it runs on the message thread from copies taken under rackLock, so the
// audio thread keeps playing meanwhile.

#include "instruments/DrumRack.h"
#include "instruments/MidiNoteEvents.h"

#include "dsp/CatmullRomRead.h"
#include "audio/ClipAudioWriter.h"
#include "base/FileReplace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
    // The rate of the sequence render and its WAV file. Single pad sounds are rendered at the rate
    // of their own sample instead.
    constexpr double sequenceRate = 48000.0;

    // NaN passes through both comparisons unchanged, so volume and pan are tested with isfinite
    // before they come here.
    template <typename T>
    T clampValue (T v, T lo, T hi) noexcept { return std::min (std::max (v, lo), hi); }

    // Samples per step at 48000 Hz: the tempo held to 20..300 (NaN as 120).
    double sequenceSamplesPerStep (double bpm, int grid) noexcept
    {
        if (std::isnan (bpm))
            bpm = 120.0;
        // 2880000 is 48000 samples times 60 seconds, and 144000 is that divided by the lowest
        // tempo, 20. At 120 bpm a beat has 24000 samples, and with a grid of 16 steps to four
        // beats a step has 6000.
        const double perBeat = bpm < 20.0 ? 144000.0 : 2880000.0 / std::min (bpm, 300.0);
        return perBeat * 4.0 / std::max (grid, 1);
    }

    // The two-pole filters of a voice, one state pair per channel parity.
    struct PadFilters
    {
        // The states start at zero and run on from sample to sample, so a sound needs a fresh
        // object and must be processed in order.
        bool highOn = false, lowOn = false;
        float highCoef = 0.0f, lowCoef = 0.0f;
        float highState[2][2] {}, lowState[2][2] {};

        PadFilters (const DrumRack::Pad& pad, double rate) noexcept
        {
            constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
            const float low = clampValue (pad.low, 0.0f, 1.0f);
            const float high = clampValue (pad.high, 0.0f, 1.0f);
            // Low sweeps the high-pass upward from 40 Hz: 0.5 gives about 485 Hz and 1 about 5880
            // Hz. High sweeps the low-pass downward from 16000 Hz: 0.2 gives 8000 Hz and 1 gives
            // 500 Hz. Below 0.001 the frequency is 0, which switches the filter off.
            const float highPassHz = low < 0.001f ? 0.0f : 40.0f * std::exp2 (7.2f * low);
            const float lowPassHz = high < 0.001f ? 0.0f : 16000.0f * std::exp2 (-5.0f * high);
            highOn = highPassHz >= 10.0f;
            // A cutoff too near half the sample rate is bypassed. At 32000 Hz the limit is 14400,
            // so a high of 0.02, about 14900 Hz, leaves the low-pass off.
            lowOn = lowPassHz >= 10.0f && lowPassHz < 0.45 * rate;
            highCoef = 1.0f - (float) std::exp (-twoPi * highPassHz / rate);
            lowCoef = 1.0f - (float) std::exp (-twoPi * lowPassHz / rate);
        }

        float process (float y, int channel) noexcept
        {
            const int parity = channel & 1;
            if (highOn)
            {
                // Each stage tracks the slow part of its input and subtracts it; what remains of
                // the first stage feeds the second.
                auto& st = highState[parity];
                st[0] += highCoef * (y - st[0]);
                const float h = y - st[0];
                st[1] += highCoef * (h - st[1]);
                y = h - st[1];
            }
            if (lowOn)
            {
                // Here the second stage smooths the output of the first, and its state is the
                // result.
                auto& st = lowState[parity];
                st[0] += lowCoef * (y - st[0]);
                st[1] += lowCoef * (st[0] - st[1]);
                y = st[1];
            }
            return y;
        }
    };

    // The MIDI file written beside its target and renamed over it.
    bool writeMidiBeside (const juce::MidiFile& midi, const juce::File& file)
    {
        // The target is untouched until the final rename. On an early return the temporary file is
        // removed by its destructor, and an older export survives.
        juce::TemporaryFile temp (file, FileReplace::hiddenTemporaryFor (file));
        {
            // Lives in a scope of its own so that the file is closed before it is renamed.
            juce::FileOutputStream stream (temp.getFile(), 16384);
            if (! stream.openedOk())
                return false;
            if (! midi.writeTo (stream, 1))
                return false;
            // Writes are buffered, so a full disk may only show up on the flush. The status is
            // checked after it, before the target is replaced.
            stream.flush();
            if (stream.getStatus().failed())
                return false;
        }
        return temp.overwriteTargetFileWithTemporary();
    }
}

// ============================================================================
// Step checks

bool DrumRack::hasStepsUnlocked() const noexcept
{
    // The caller must hold rackLock, as hasSteps and the exports do. Steps outside the current
    // length or bar size are ignored, so a pattern with hits only there counts as empty.
    const int length = clampValue (sequenceLength.load(), 1, maxBars);
    const int perBar = clampValue (stepsPerBar, 1, maxSteps);
    for (int p = 0; p < numPads; ++p)
        for (int b = 0; b < length; ++b)
            for (int s = 0; s < perBar; ++s)
                if (pattern->steps[p][b][s])
                    return true;
    return false;
}

bool DrumRack::hasSteps() const
{
    // SpinLock is not re-entrant: code that already holds rackLock has to call hasStepsUnlocked
    // instead.
    const juce::SpinLock::ScopedLockType sl (rackLock);
    return hasStepsUnlocked();
}

// ============================================================================
// Sequence render

bool DrumRack::renderSequence (juce::AudioBuffer<float>& out, int pad, double bpm)
{
    // A negative pad means the whole rack; 0 and up selects a single pad.
    if (pad >= numPads)
        return false;

    // The pattern block is allocated before the lock and only copied under it.
    std::unique_ptr<Pattern> steps;
    std::unique_ptr<std::array<LivePad, numPads>> padCopies;
    try
    {
        steps = std::make_unique<Pattern>();
        padCopies = std::make_unique<std::array<LivePad, numPads>>();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    int gridValue = 16, perBar = 1, length = 1;
    bool anySteps = false;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        *padCopies = pads;
        // A raw byte copy, so Pattern must remain trivially copyable. A member that owns memory
        // would break this and the same copy in writeMidiFile.
        std::memcpy (steps.get(), pattern.get(), sizeof (Pattern));
        gridValue = grid;
        perBar = clampValue (stepsPerBar, 1, maxSteps);
        length = clampValue (sequenceLength.load(), 1, maxBars);
        anySteps = hasStepsUnlocked();
    }

    if (pad >= 0)
    {
        // For a single pad the rack-wide answer is not enough, so only its own steps are searched,
        // in the copy and without the lock.
        anySteps = false;
        for (int b = 0; b < length && ! anySteps; ++b)
            for (int s = 0; s < perBar && ! anySteps; ++s)
                anySteps = steps->steps[pad][b][s];
    }
    if (! anySteps)
        return false;

    const double samplesPerStep = sequenceSamplesPerStep (bpm, gridValue);
    // At least one sample per step, so the countdown always moves forward.
    const double stepAdvance = std::max (samplesPerStep, 1.0);
    // One bar of 16 steps at 6000 samples gives 96000 samples, two seconds. The render ends
    // exactly there, and sounds still ringing are cut off.
    const double total = std::max (1.0, std::round (samplesPerStep * length * perBar));
    if (total > (double) std::numeric_limits<int>::max())
        return false;
    const int n = (int) total;

    juce::AudioBuffer<float> buffer;
    std::vector<Voice> own;
    try
    {
        buffer.setSize (2, n);
        // One voice for each pad, found by the pad's index. A new hit restarts the pad's voice, so
        // a pad does not overlap itself.
        own.resize (numPads);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // Voices add to what is in the buffer, so it must start out silent.
    buffer.clear();
    float* outputs[2] { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    const int first = pad < 0 ? 0 : pad;
    const int last = pad < 0 ? numPads - 1 : pad;
    double countdown = 0;
    int bar = 0, step = 0;

    // Runs between step starts: no voice starts within a run, so each voice
    // renders its whole run at once, adding to each sample in the same order
    // as a render one sample at a time.
    int k = 0;
    while (k < n)
    {
        if (bar < length && countdown <= 0)
        {
            for (int l = first; l <= last; ++l)
            {
                if (! steps->steps[l][bar][step])
                    continue;
                auto& v = own[(size_t) l];
                v.buffer.reset(); // the voice is ours: nothing goes to the rack's retire list
                // Velocity is stored as 0 to 127 and handed over as a share, 127 giving 1.0.
                startVoice (v, (*padCopies)[(size_t) l], l, sequenceRate, steps->stepVelocity[l][bar][step] / 127.0f);
                v.fromSequence = true;
                // The gate follows the length stored for the step: 2 steps of 6000 samples hold it
                // for 12000.
                v.gateSamples = stepAdvance * steps->stepLengths[l][bar][step];
                refreshVoiceFromPad (v, (*padCopies)[(size_t) l], sequenceRate);
            }
            if (++step >= perBar)
            {
                step = 0;
                ++bar;
            }
            // Added to the remainder, not assigned, so fractions of a sample carry over. At 130
            // bpm a step has 5538.46 samples, and steps start at 0, 5539 and 11077 without
            // drifting.
            countdown += stepAdvance;
        }

        // After the last bar no step can start, so the remaining samples form one run.
        int end = n;
        if (bar < length)
        {
            // Counts down once per sample and stops at the first one where the next step is due.
            countdown -= 1;
            end = k + 1;
            while (end < n && countdown > 0)
            {
                countdown -= 1;
                ++end;
            }
        }

        for (auto& v : own)
            if (v.active)
                renderVoiceRange (v, outputs, 2, k, end);
        k = end;
    }

    // The caller's buffer is replaced only here, so the earlier returns of false leave it as it
    // was.
    out = std::move (buffer);
    return true;
}

// ============================================================================
// Pad sound

juce::AudioBuffer<float> DrumRack::renderPadSound (const Pad& pad) const
{
    // The negated comparison also rejects a NaN rate. An empty buffer means there is nothing to
    // export.
    if (pad.sample == nullptr || pad.sample->getNumSamples() < 1 || pad.sample->getNumChannels() < 1
        || ! (pad.sampleRate >= 1000.0) || ! std::isfinite (pad.sampleRate))
        return {};

    const auto& source = *pad.sample;
    const int frames = source.getNumSamples();
    const int channels = source.getNumChannels();
    const double fine = std::isfinite (pad.fine) ? pad.fine : 0.0;
    // How many source frames are read per output sample. Pitch 12 gives 2.0, so the sound is an
    // octave higher and half as long; 100 cents equal one semitone.
    const double ratio = std::pow (2.0, (fine / 100.0 + pad.pitch) / 12.0);
    if (! (ratio > 0.0) || ! std::isfinite (ratio))
        return {};

    double b = 0, e = 0;
    regionBounds (pad, frames, b, e);
    const double region = e - b;
    // A region of 48000 frames at ratio 2 gives 24000 samples. The lower bound keeps the result
    // from being empty.
    const double length = std::max (1.0, std::round (std::max (region, 1.0) / ratio));
    if (length > (double) std::numeric_limits<int>::max())
        return {};
    const int m = (int) length;

    juce::AudioBuffer<float> result;
    try
    {
        result.setSize (channels, m);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
    // setSize does not promise silence, and the loop below may stop early, so the tail has to be
    // cleared first.
    result.clear();

    const float gain = std::isfinite (pad.volume) ? clampValue (pad.volume, 0.0f, 1.0f) : 0.0f;

    // This voice is used for its envelope alone. Its length and stages are set before
    // beginEnvelope, and stepEnvelope then runs once per output sample.
    Voice envelope;
    envelope.totalSamples = m;
    fitStages (envelope, pad, m, pad.sampleRate);
    envelope.active = true;
    beginEnvelope (envelope, pad);

    PadFilters filters (pad, pad.sampleRate);
    const bool mixDown = channels > 1 && pad.mono;

    for (int i = 0; i < m; ++i)
    {
        envelope.stepEnvelope();
        if (! envelope.active)
            break; // the release has ended: the rest stays silent

        // The position is computed afresh from i and not summed up, so rounding errors do not
        // build up over a long sample.
        const CatmullRomRead at (b + i * ratio, frames);
        float mixed = 0.0f;
        if (mixDown)
        {
            for (int c = 0; c < channels; ++c)
                mixed += at.read (source.getReadPointer (c));
            // The average, not the sum, so identical channels keep their level.
            mixed /= (float) channels;
        }

        const float a = gain * clampValue (envelope.level, 0.0f, 1.0f);
        for (int c = 0; c < channels; ++c)
        {
            const float x = mixDown ? mixed : at.read (source.getReadPointer (c));
            // The filters come after gain and envelope, so they work on the shaped sound.
            result.setSample (c, i, filters.process (a * x, c));
        }
    }

    const float p = std::isfinite (pad.pan) ? clampValue (pad.pan, -1.0f, 1.0f) : 0.0f;
    // Close to the centre nothing is changed, and a mono sample stays a mono file.
    if (std::abs (p) >= 0.0005f)
    {
        if (result.getNumChannels() == 1)
        {
            // The true keeps the first channel's samples while the second is added; it then
            // receives a copy so that there are two sides to balance.
            result.setSize (2, m, true);
            result.copyFrom (1, 0, result, 0, 0, m);
        }
        // Pan lowers the far side and never raises the near one: 0.25 gives 0.75 on the left and 1
        // on the right, and -1 silences the right.
        result.applyGain (0, 0, m, std::min (1.0f, 1.0f - p));
        result.applyGain (1, 0, m, std::min (1.0f, 1.0f + p));
    }
    return result;
}

// ============================================================================
// WAV exports

juce::String DrumRack::padExportFileName (int pad, const juce::String& name)
{
    auto cleaned = name;
    for (auto c : juce::String ("\\/:*?\"<>|"))
        cleaned = cleaned.replaceCharacter (c, ' ');
    // Trimmed after the replacement, so a name made only of forbidden characters ends up empty and
    // becomes "Pad".
    cleaned = cleaned.trim();
    if (cleaned.isEmpty())
        cleaned = "Pad";
    // The number keeps pads with equal names from overwriting one another. "Kick/Snare" on the
    // first pad becomes "01 Kick Snare.wav".
    return juce::String (pad + 1).paddedLeft ('0', 2) + " " + cleaned.substring (0, 40) + ".wav";
}

DrumRack::ExportResult DrumRack::exportAudio (const juce::File& folder, ExportPart part, double bpm)
{
    ExportResult result;
    if (! folder.isDirectory() && (folder.createDirectory().failed() || ! folder.isDirectory()))
    {
        result.error = "Could not create " + folder.getFullPathName();
        return result;
    }

    std::array<Pad, numPads> copies;
    bool anySteps = false;
    {
        // The lock covers only the copying. Rendering and writing files take far longer and happen
        // after it is released.
        const juce::SpinLock::ScopedLockType sl (rackLock);
        for (int i = 0; i < numPads; ++i)
            copies[(size_t) i] = pads[(size_t) i];
        anySteps = hasStepsUnlocked();
    }

    if (part == 0)
    {
        for (int i = 0; i < numPads; ++i)
        {
            const auto& pad = copies[(size_t) i];
            const auto sound = renderPadSound (pad);
            // A pad without a usable sample is skipped and is not an error.
            if (sound.getNumSamples() < 1)
                continue;
            const auto name = padExportFileName (i, pad.name);
            juce::String error;
            if (! writeClipWav (folder.getChildFile (name), sound, 24, {}, error, pad.sampleRate))
            {
                // The first failure ends the export. Files written before it stay in the folder
                // and remain counted in padsWritten.
                result.error = error.isNotEmpty() ? error : "Could not write " + name;
                break;
            }
            ++result.padsWritten;
        }
    }
    else if (part == 1 && anySteps)
    {
        juce::AudioBuffer<float> sequence;
        // renderSequence takes rackLock itself, so it must be called with the lock released. The
        // -1 asks for all pads mixed together.
        if (renderSequence (sequence, -1, bpm))
        {
            juce::String error;
            if (writeClipWav (folder.getChildFile ("Arrangement.wav"), sequence, 24, {}, error, sequenceRate))
                result.arrangementWritten = true;
            else
                result.error = error.isNotEmpty() ? error : juce::String ("Could not write the arrangement.");
        }
    }
    return result;
}

// ============================================================================
// MIDI export

bool DrumRack::writeMidiFile (const juce::File& file, int baseNote, juce::String& error, double bpm)
{
    std::unique_ptr<Pattern> steps;
    try
    {
        steps = std::make_unique<Pattern>();
    }
    catch (const std::bad_alloc&)
    {
        error = "Could not write " + file.getFileName();
        return false;
    }

    int gridValue = 16, perBar = 1, meterBeats = 4, meterUnit = 4, length = 1, defaultLength = 1;
    bool anySteps = false;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        std::memcpy (steps.get(), pattern.get(), sizeof (Pattern));
        gridValue = grid;
        perBar = clampValue (stepsPerBar, 1, maxSteps);
        meterBeats = beats;
        meterUnit = beatUnit;
        length = clampValue (sequenceLength.load(), 1, maxBars);
        defaultLength = defaultStepLength;
        anySteps = hasStepsUnlocked();
    }

    if (! anySteps)
    {
        error = "The sequence is empty.";
        return false;
    }

    // Tick 0: tempo, time signature, track name.
    juce::MidiMessageSequence track;
    const double tempo = std::isnan (bpm) ? 120.0 : bpm;
    // Microseconds per quarter note: 120 bpm gives 500000, and 3000000 stands for the lowest
    // tempo, 20. The upper limit in the next line is the largest value the event's three bytes can
    // hold.
    const double perQuarter = tempo < 20.0 ? 3000000.0 : std::nearbyint (60000000.0 / std::min (tempo, 300.0));
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) clampValue (perQuarter, 1.0, 16777215.0)));
    // A MIDI time signature stores its lower number as a power of two; a unit outside these four
    // is written as 4.
    const bool unitOk = meterUnit == 2 || meterUnit == 4 || meterUnit == 8 || meterUnit == 16;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (std::max (meterBeats, 1), unitOk ? meterUnit : 4));
    // Meta event type 3 is the track name.
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "Sequence"));

    // Notes pad by pad in step order. A pad plays one sound at a time: a
    // note ends a tick before the pad's next hit when that hit comes before
    // (or just as) its own length runs out, so no two notes of a pad overlap.
    std::vector<MidiNoteEvents::Event> events;
    // 3840 is four quarter notes of 960 ticks, so a grid of 16 gives 240 ticks per step. It has to
    // agree with setTicksPerQuarterNote below.
    const int ticksPerStep = std::max (3840 / std::max (gridValue, 1), 1);
    const int positions = length * perBar;
    const auto isOn = [&] (int pad, int g) { return steps->steps[pad][g / perBar][g % perBar]; };
    for (int p = 0; p < numPads; ++p)
    {
        // Pads count upward from baseNote. Those that would fall outside the MIDI range are left
        // out and do not fail the export.
        const int note = baseNote + p;
        if (note < 0 || note > 127)
            continue;
        for (int g = 0; g < positions; ++g)
        {
            if (! isOn (p, g))
                continue;
            const int b = g / perBar, s = g % perBar;
            const int stored = steps->stepLengths[p][b][s];
            // The step at which the note would end by its own length; a stored length of 0 takes
            // the rack's default.
            const int e = g + (stored > 0 ? stored : defaultLength);
            // At least 1, because a note-on with velocity 0 is read as a note-off.
            const int velocity = clampValue ((int) steps->stepVelocity[p][b][s], 1, 127);
            int next = g + 1;
            while (next < positions && next <= e && ! isOn (p, next))
                ++next;
            int offTick = e * ticksPerStep;
            if (next < positions && next <= e)
                offTick = std::max (next * ticksPerStep - 1, g * ticksPerStep + 1);
            // Channel 10 is the percussion channel of General MIDI.
            events.push_back ({ (double) (g * ticksPerStep), juce::MidiMessage::noteOn (10, note, (juce::uint8) velocity) });
            events.push_back ({ (double) offTick, juce::MidiMessage::noteOff (10, note, (juce::uint8) 0) });
        }
    }
    // The events were gathered pad by pad, so they have to be put in time order for the single
    // track.
    MidiNoteEvents::addInTimeOrder (track, std::move (events));
    track.updateMatchedPairs();

    // Reached only once there are notes to write, so an empty sequence creates no folder.
    const auto parent = file.getParentDirectory();
    if (! parent.isDirectory() && (parent.createDirectory().failed() || ! parent.isDirectory()))
    {
        error = "Could not create " + parent.getFullPathName();
        return false;
    }

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    if (! writeMidiBeside (midi, file))
    {
        error = "Could not write " + file.getFileName();
        return false;
    }
    return true;
}
