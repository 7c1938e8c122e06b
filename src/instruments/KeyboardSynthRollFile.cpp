// The piano roll's files: "roll.json" with the sample layer's "sample.wav"
// beside it, and the Standard MIDI File export.

#include "instruments/KeyboardSynth.h"
#include "instruments/KeyboardSynthPanels.h"
#include "instruments/MidiNoteEvents.h"
#include "base/FileReplace.h"
#include "base/JsonRead.h"
#include "base/JsonReaders.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

using ScopedLock = juce::SpinLock::ScopedLockType;

namespace
{
    // Checked against the file's size before it is read, so a huge file is never loaded into
    // memory.
    constexpr juce::int64 maxRollFileBytes = 64 * 1024 * 1024;
    constexpr int maxRollNesting = 64;

    // These names are stored in the file and must stay the inverse of toneFromText. A new tone
    // needs an entry in both, or it is saved as "piano" and comes back as tone 0.
    const char* toneText (int tone)
    {
        switch (tone)
        {
            case 1: return "synth";
            case 2: return "bass";
            case 3: return "bell";
            case 4: return "organ";
            case 5: return "sample";
            default: return "piano";
        }
    }

    int toneFromText (const juce::String& t)
    {
        if (t == "synth") return 1;
        if (t == "bass") return 2;
        if (t == "bell") return 3;
        if (t == "organ") return 4;
        if (t == "sample") return 5;
        return 0;
    }
}

void KeyboardSynth::setFolder (const juce::File& f)
{
    // An empty File turns storage off: saveState and loadState both return at once for it.
    folder = f;
    if (folder != juce::File())
        folder.createDirectory();
}

// Reports a run of failed saves once, as most edits save and would repeat the message. A success
// arms it again: fail, fail, success, fail gives two messages.
void KeyboardSynth::noteSaveResult (bool ok)
{
    if (ok)
    {
        saveFailureShown = false;
        return;
    }
    if (saveFailureShown)
        return;
    saveFailureShown = true;
    rollStatus ("Could not save the piano roll.");
}

// Copies the state under the lock and does the slow part, building text and writing the file,
// after releasing it. The lock is a spin lock, so another thread waiting for it would burn time
// for the whole disk write.
void KeyboardSynth::saveState()
{
    if (folder == juce::File())
        return;

    std::vector<RollNote> n;
    std::vector<TransposeDot> dots;
    bool lp = true, fd = false, hr = true;
    int br = 0, brs = 4, len = 32, lw = 48, octs = 2, tn = 0;
    Settings p;
    {
        const ScopedLock sl (lock);
        n = notes;
        dots = transpose;
        lp = loop;
        br = bar;
        brs = bars;
        len = length;
        lw = low;
        fd = fold;
        hr = hear;
        octs = octaves;
        p = patch;
        tn = tone.load();
    }

    juce::Array<juce::var> dotArray;
    for (const auto& d : dots)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("b", d.b);
        o->setProperty ("t", d.t);
        dotArray.add (juce::var (o));
    }

    auto* root = new juce::DynamicObject();
    // The var takes shared ownership of the object, so root stays valid as long as rootVar lives
    // and needs no delete. The transpose dots above are handed to their vars in the same way.
    const juce::var rootVar (root);
    // This empty list is the marker that the finished notes text replaces below; its key and form
    // must match the text searched for there.
    root->setProperty ("notes", juce::Array<juce::var>());
    root->setProperty ("loop", lp);
    root->setProperty ("bar", br);
    root->setProperty ("bars", brs);
    root->setProperty ("length", std::clamp (len, 1, 32));
    root->setProperty ("low", lw);
    root->setProperty ("rows", rows);
    root->setProperty ("fold", fd);
    root->setProperty ("velocityLane", velocityLane);
    root->setProperty ("transposeLane", transposeLane);
    root->setProperty ("transpose", dotArray);
    root->setProperty ("hear", hr);
    root->setProperty ("octaves", octs);
    root->setProperty ("engine", "sampler");
    root->setProperty ("tone", toneText (tn));
    root->setProperty ("patch", settingsToVar (p));

    // JUCE's writer ends every line with CR LF. The notes, by far the
    // largest part, are written here one object a line in place of the
    // empty list, which is much faster than thousands of objects.
    auto text = juce::JSON::toString (rootVar, false, 15);
    // With no notes, the empty list already in the text is right as it stands.
    if (! n.empty())
    {
        juce::MemoryOutputStream list;
        // Only an estimate to avoid repeated growth; the stream still grows if the notes need
        // more.
        list.preallocate (n.size() * 48 + 16);
        list << "[";
        for (size_t i = 0; i < n.size(); ++i)
        {
            const auto& x = n[i];
            list << (i == 0 ? "\r\n    " : ",\r\n    ") << "{\"s\": " << (int) x.s << ", \"l\": " << (int) x.l
                 << ", \"p\": " << (int) x.p << ", \"v\": " << (int) x.v << "}";
        }
        list << "\r\n  ]";
        const auto at = text.indexOf ("\"notes\": []");
        // 11 is the length of the marker, \"notes\": [], and has to change together with it.
        if (at >= 0)
            text = text.substring (0, at) + "\"notes\": " + list.toString() + text.substring (at + 11);
    }

    // The folder is created again because it may have been removed since setFolder. If that fails,
    // the write isn't tried and the failure is reported like a failed write.
    const bool ok = folder.createDirectory().wasOk()
                    && FileReplace::replaceWithText (folder.getChildFile ("roll.json"), text, false);
    noteSaveResult (ok);
}

// Restores the roll, the patch and the sample. With no usable roll.json the current settings and
// notes stay as they are, but the sample is still looked for and the panels are still refreshed.
void KeyboardSynth::loadState()
{
    if (folder == juce::File())
        return;

    const auto file = folder.getChildFile ("roll.json");
    juce::var parsed;
    if (file.existsAsFile() && file.getSize() > 0 && file.getSize() <= maxRollFileBytes)
    {
        const auto text = file.loadFileAsString();
        // The nesting is measured on the plain text, before the parser runs. Text nested too
        // deeply isn't parsed, and a failed parse is reset, so both end as an empty var that the
        // check below passes over.
        if (jsonNestingDepth (text) <= maxRollNesting && JsonRead::parse (text, parsed).failed())
            parsed = juce::var();
    }

    if (parsed.getDynamicObject() != nullptr)
    {
        const auto& o = parsed;
        using namespace ClipJson;
        loop = has (o, "loop") ? readBool (o, "loop") : true;
        bar = readInt (o, "bar", 0, 0, 31);
        bars = readInt (o, "bars", 4, 1, 32);
        length = readInt (o, "length", 32, 1, 32);
        // Each value is limited by one read after it, so both are fitted again once the length is
        // known, bars first because bar depends on it. A length of 2 with 4 bars shown gives bars
        // 2 and bar 0.
        bars = std::clamp (bars, 1, length);
        bar = std::clamp (bar, 0, std::max (length - bars, 0));

        rows = readInt (o, "rows", 24, 8, 72);
        if (has (o, "low"))
        {
            const int l = readInt (o, "low", 48, intMin, intMax);
            // Rows must be read before this, as the upper limit depends on them: 24 rows allow low
            // up to 85, which puts the top row at 108.
            low = l < 21 ? 21 : std::min (l, 109 - rows);
        }
        else
        {
            // The usual 48 is too high for many rows: with 72 rows the limit is 37.
            low = std::min (48, 109 - rows);
        }

        fold = has (o, "fold") && readBool (o, "fold");
        velocityLane = has (o, "velocityLane") && readBool (o, "velocityLane");
        // The two lanes exclude each other; if the file turns on both, the velocity lane wins.
        transposeLane = ! velocityLane && has (o, "transposeLane") && readBool (o, "transposeLane");
        hear = has (o, "hear") ? readBool (o, "hear") : true;
        octaves = readInt (o, "octaves", 2, 1, 4);

        const auto toneName = has (o, "tone") ? readText (o, "tone") : juce::String();
        tone.store (toneFromText (toneName));

        Settings newPatch;
        {
            const ScopedLock sl (lock);
            // The current patch is passed on as the base for the stored one. It is copied under
            // the lock so that the reading below can work without holding it.
            newPatch = patch;
        }
        if (has (o, "patch"))
        {
            newPatch = settingsFromVar (*property (o, "patch"), newPatch);
        }
        else
        {
            // A file without a patch gets one from its tone name. These numbers are not those of
            // toneFromText: here piano is 1 and 0 stands for synth, sample, an unknown name or
            // none, while there piano is 0 and synth is 1.
            int legacy = 0;
            if (toneName == "bass") legacy = 2;
            else if (toneName == "bell") legacy = 3;
            else if (toneName == "organ") legacy = 4;
            else if (toneName == "piano") legacy = 1;
            newPatch = settingsForLegacyTone (legacy);
            // The sample tone has no number of its own here, so the patch for 0 is altered: both
            // levels go to zero and the sample layer is at full level.
            if (toneName == "sample")
            {
                newPatch.a.shape = 0;
                newPatch.a.level = 0.0f;
                newPatch.b.shape = 0;
                newPatch.b.level = 0.0f;
                newPatch.tone = false;
                newPatch.sampleLevel = 1.0f;
            }
        }

        std::vector<RollNote> newNotes;
        if (auto* arr = property (o, "notes"); arr != nullptr && arr->isArray())
        {
            newNotes.reserve ((size_t) arr->size());
            for (const auto& e : *arr->getArray())
            {
                if (e.getDynamicObject() == nullptr)
                    continue;
                RollNote rn;
                rn.s = readInt (e, "s", 0, 0, 4095);
                // The end is held to step 4096. With the start at most 4095 there is room for at
                // least one step, so the clamp's limits stay in order. Start 4090 with length 20
                // gives 6, and a missing length gives 1.
                rn.l = std::clamp (readInt (e, "l", 0, intMin, intMax), 1, 4096 - rn.s);
                rn.p = readInt (e, "p", 0, 0, 127);
                rn.v = readInt (e, "v", 108, 1, 127);
                newNotes.push_back (rn);
            }
        }
        std::vector<TransposeDot> newDots;
        if (auto* arr = property (o, "transpose"); arr != nullptr && arr->isArray())
        {
            for (const auto& e : *arr->getArray())
            {
                if (e.getDynamicObject() == nullptr)
                    continue;
                TransposeDot d;
                d.b = readNumber (e, "b", 0.0, 0.0, 32.0);
                d.t = readInt (e, "t", 0, -24, 24);
                newDots.push_back (d);
            }
            // The file's order isn't relied on. Dots at the same position keep their order from
            // the file, as the sort is stable.
            std::stable_sort (newDots.begin(), newDots.end(), [] (const TransposeDot& x, const TransposeDot& y) { return x.b < y.b; });
        }

        // Everything was read into local lists first, so the lock covers only the hand-over. The
        // locals were declared before it and take the old notes and dots, which are therefore
        // freed after the lock is released. The lock can't be taken twice by one thread, so
        // applySettings must not take it itself.
        const ScopedLock sl (lock);
        patch = sanitizeSettings (newPatch);
        applySettings();
        notes.swap (newNotes);
        transpose.swap (newDots);
    }

    // The sample layer, at most 30 seconds of it.
    const auto wav = folder.getChildFile ("sample.wav");
    if (formatManager != nullptr && wav.existsAsFile())
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (wav));
        if (reader != nullptr && reader->lengthInSamples > 0 && reader->numChannels > 0 && reader->sampleRate >= 1.0
            && std::isfinite (reader->sampleRate))
        {
            // The limit is in frames: at 44100 Hz it is 1323000. Capping the rate at 1.0e7 keeps
            // the result at 300 million or less, which fits the int below.
            const auto cap = (juce::int64) std::floor (std::min (reader->sampleRate, 1.0e7)) * 30;
            const auto frames = (int) std::min (reader->lengthInSamples, cap);
            auto buffer = std::make_shared<juce::AudioBuffer<float>> ((int) reader->numChannels, frames);
            // The file is read into a new buffer without the lock. When the read fails, the sample
            // held before stays in place.
            if (reader->read (buffer.get(), 0, frames, 0, true, true))
            {
                const ScopedLock sl (lock);
                sampleBuffer = buffer;
                sampleRate = reader->sampleRate;
                // A name that is already set is kept; the file itself supplies none.
                if (sampleName.isEmpty())
                    sampleName = "Sample";
            }
        }
    }
    if (keysPanel != nullptr)
        keysPanel->refreshPatchMenu();
    if (rollPanel != nullptr)
    {
        rollPanel->refreshToolbar();
        rollPanel->resized();
    }
}

//==============================================================================
bool KeyboardSynth::hasRollNotes()
{
    const ScopedLock sl (lock);
    const int total = totalSteps();
    for (const auto& n : notes)
        if (n.p >= 0 && n.p <= 127 && n.l >= 1 && n.s < total)
            return true;
    return false;
}

// Exports what the roll plays within its length, with the transposition worked into the pitches.
// Returns false with a message in error when there is nothing to write or a file step fails; on
// success error is left alone.
bool KeyboardSynth::writeRollMidi (const juce::File& target, juce::String& error, double bpm)
{
    std::vector<RollNote> out;
    int gridValue = 16, meterBeats = 4, meterUnit = 4;
    {
        const ScopedLock sl (lock);
        const int total = totalSteps();
        const int spb = std::max (stepsPerBar, 1);
        for (const auto& n : notes)
        {
            if (n.p < 0 || n.p > 127 || n.l < 1 || n.s >= total || n.s < 0)
                continue;
            // The shift is looked up at the note's start and holds for the whole note. A note
            // moved out of the MIDI range is dropped, not folded back: 120 with +12 is 132 and is
            // left out.
            const int pitch = n.p + transposeAt (transpose, n.s, spb);
            if (pitch < 0 || pitch > 127)
                continue;
            // A note running over the roll's end is cut there, so the export is no longer than the
            // roll.
            const int len = (int) std::min ((juce::int64) n.l, (juce::int64) total - n.s);
            out.push_back ({ n.s, len, pitch, n.v });
        }
        gridValue = grid;
        meterBeats = beats;
        meterUnit = unit;
    }
    if (out.empty())
    {
        error = "The piano roll is empty.";
        return false;
    }

    // MIDI stores the lower number of a time signature as a power of two, so other values fall
    // back to 4.
    const int den = (meterUnit == 2 || meterUnit == 4 || meterUnit == 8 || meterUnit == 16) ? meterUnit : 4;
    const int num = std::max (meterBeats, 1);

    // Joining happens after the transposition, because two different pitches can land on the same
    // one. On one channel, a note-off would otherwise end both overlapping notes. The first note's
    // velocity is kept, unlike in takeGrabbedNotes, which takes the louder one.
    std::stable_sort (out.begin(), out.end(), [] (const RollNote& a, const RollNote& b)
    { return a.p != b.p ? a.p < b.p : a.s < b.s; });
    std::vector<RollNote> merged;
    for (const auto& n : out)
    {
        if (! merged.empty())
        {
            auto& last = merged.back();
            // Only notes that truly overlap become one: a note that starts
            // where the last one ends is a repeated note of its own.
            if (last.p == n.p && n.s < last.s + last.l)
            {
                last.l = std::max (last.s + last.l, n.s + n.l) - last.s;
                continue;
            }
        }
        merged.push_back (n);
    }
    if (merged.empty())
    {
        error = "The piano roll is empty.";
        return false;
    }

    // 20..300 BPM; a tempo that is not a number counts as 120.
    const int tempo = std::clamp ((int) std::llround (60000000.0 / TransportClock::clampTempo (bpm)), 1, 16777215);
    // 3840 is a whole note at the 960 ticks a quarter set below, and the two must change together.
    // A grid of 16 gives 240 ticks a step.
    const int ticksPerStep = std::max (3840 / std::max (gridValue, 1), 1);

    juce::MidiMessageSequence track;
    auto tempoEvent = juce::MidiMessage::tempoMetaEvent (tempo);
    tempoEvent.setTimeStamp (0);
    track.addEvent (tempoEvent);
    auto sig = juce::MidiMessage::timeSignatureMetaEvent (num, den);
    sig.setTimeStamp (0);
    track.addEvent (sig);
    auto name = juce::MidiMessage::textMetaEvent (3, "Piano Roll");
    name.setTimeStamp (0);
    track.addEvent (name);
    std::vector<MidiNoteEvents::Event> events;
    for (const auto& n : merged)
    {
        const double on = (double) n.s * ticksPerStep;
        const double off = std::max ((double) (n.s + n.l) * ticksPerStep, on + 1.0);
        // The velocity is at least 1, since a note-on with 0 would be read as a note-off.
        events.push_back ({ on, juce::MidiMessage::noteOn (1, n.p, (juce::uint8) std::clamp ((int) n.v, 1, 127)) });
        events.push_back ({ off, juce::MidiMessage::noteOff (1, n.p, (juce::uint8) 0) });
    }
    // The merged notes are sorted by pitch, so their events aren't in time order yet.
    MidiNoteEvents::addInTimeOrder (track, std::move (events));

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);

    const auto parent = target.getParentDirectory();
    if (! parent.createDirectory().wasOk())
    {
        error = "Could not create " + parent.getFullPathName();
        return false;
    }

    // Written beside the target and renamed over it: a failure keeps the old file.
    juce::MemoryOutputStream bytes;
    // The whole file is first built in memory as a type 1 MIDI file, and the target is touched
    // only if that worked.
    if (! midi.writeTo (bytes, 1)
        || ! FileReplace::replaceWithBytes (target, bytes.getData(), bytes.getDataSize(), false))
    {
        error = "Could not write " + target.getFullPathName();
        return false;
    }
    return true;
}
