/*
 * Stores a drum rack in its folder and brings it back: settings, pad values and the step pattern
 * go into rack.json, and the sound of a loaded pad into a wav file of its own. The saving side
 * copies what it needs under rackLock and does the disk work after releasing it. Its two writers
 * share saveFailureReported, so a run of failures is reported once until a write succeeds. Loading
 * builds new pads and a new pattern aside, holds the numbers it reads to their ranges, and swaps
 * the result in under one short lock before the panels are refreshed.
 */
#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"
#include "base/FileReplace.h"
#include "base/JsonRead.h"
#include "base/SaveFailures.h"
#include "audio/ClipAudioWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <charconv>
#include <string>
#include <vector>

namespace
{
    // "Could not save the drum rack: <the system's reason>."
    juce::String saveFailedText() { return SaveFailures::message ("the drum rack", FileReplace::lastError()); }

    // A number from the file held to a range; anything that is not a
    // finite number reads as the lower end.
    double clampNumber (const juce::var& v, double lo, double hi)
    {
        const double x = (double) v;
        // NaN compares false with everything, so it falls to lo, while positive infinity gives hi.
        // Without this test std::clamp would hand a NaN straight through.
        if (! std::isfinite (x))
            return x > 0 ? hi : lo;
        return std::clamp (x, lo, hi);
    }

    // The limits are compared as doubles before the cast, because converting a double outside the
    // range of int is undefined. Fractions are cut toward zero, so 3.9 reads as 3 and 1e12 reads
    // as hi.
    int clampInt (const juce::var& v, int lo, int hi)
    {
        const double x = (double) v;
        if (! std::isfinite (x))
            return x > 0 ? hi : lo;
        if (x < (double) lo)
            return lo;
        if (x > (double) hi)
            return hi;
        return (int) x;
    }

    // An index entry of "stepLengths"/"stepVelocity": negative counts as
    // too large.
    bool indexIn (const juce::var& v, int limit, int& out)
    {
        const double x = (double) v;
        if (! std::isfinite (x) || x < 0 || x >= (double) limit)
            return false;
        // x is known to lie in 0 to limit here, so the cast is defined and its result can index an
        // array; 2.7 becomes 2.
        out = (int) x;
        return true;
    }
}

// Pads count from 0 in the code and from 1 on disk, so pad 0 is pad-01.wav. Saving, deleting and
// loading all take the name from here, which keeps them on the same file.
juce::String DrumRack::padFileName (int pad)
{
    return "pad-" + juce::String (pad + 1).paddedLeft ('0', 2) + ".wav";
}

namespace
{
    // One [pad, bar, step, value] list as the JSON writer lays it out at the
    // top level of the object: each entry and each number on its own line.
    void appendEntryList (std::string& out, const std::vector<std::array<int, 4>>& entries)
    {
        // An empty list comes out as plain "[]", just as the JSON writer puts it.
        out += '[';
        if (! entries.empty())
        {
            out += "\r\n";
            // The longest 32-bit int, -2147483648, takes 11 characters, so to_chars cannot run out
            // of room. It adds no terminator, which is why the digits are appended by their end
            // pointer.
            char number[16];
            for (size_t i = 0; i < entries.size(); ++i)
            {
                out += "    [\r\n";
                for (int j = 0; j < 4; ++j)
                {
                    out += "      ";
                    const auto r = std::to_chars (number, number + sizeof (number), entries[i][(size_t) j]);
                    out.append (number, r.ptr);
                    out += j < 3 ? ",\r\n" : "\r\n";
                }
                out += "    ]";
                out += i + 1 < entries.size() ? ",\r\n" : "\r\n";
            }
            out += "  ";
        }
        out += ']';
    }
}

// Returns false when the folder cannot be made, when the two empty lists are not found in the
// expected order, or when the replacement fails. The object must hold both lists as empty arrays,
// "stepLengths" set before "stepVelocity", since the splicing below copies the text from front to
// back.
bool DrumRack::writeRackText (const juce::var& object, const std::vector<std::array<int, 4>>& lengths,
                              const std::vector<std::array<int, 4>>& velocities)
{
    const auto target = folder.getChildFile ("rack.json");
    if (! folder.createDirectory())
        return false;

    // The object is written by the JSON writer with both lists empty; the
    // two long lists are then laid out in the same form in their places.
    juce::MemoryOutputStream head;
    juce::JSON::writeToStream (head, object, false, 15);
    const std::string text (static_cast<const char*> (head.getData()), head.getDataSize());
    const std::string lengthKey = "\"stepLengths\": []", velocityKey = "\"stepVelocity\": []";
    // A pad name cannot be mistaken for the key: quotes inside a JSON string are escaped, so the
    // same characters typed into a name would not match.
    const auto lengthAt = text.rfind (lengthKey);
    const auto velocityAt = text.rfind (velocityKey);
    if (lengthAt == std::string::npos || velocityAt == std::string::npos || velocityAt < lengthAt)
        return false;

    std::string out;
    // An entry takes 50 characters of layout plus its digits, so 64 for each is enough to avoid
    // growing the string again and again.
    out.reserve (text.size() + (lengths.size() + velocities.size()) * 64 + 64);
    // The 2 taken off is the length of "[]": the key and its colon are kept, and the laid-out list
    // stands where the brackets were.
    out.append (text, 0, lengthAt + lengthKey.size() - 2);
    appendEntryList (out, lengths);
    out.append (text, lengthAt + lengthKey.size(), velocityAt + velocityKey.size() - 2 - (lengthAt + lengthKey.size()));
    appendEntryList (out, velocities);
    out.append (text, velocityAt + velocityKey.size(), std::string::npos);

    return FileReplace::replaceWithBytes (target, out.data(), out.size(), true);
}

void DrumRack::saveRack()
{
    if (folder == juce::File())
        return;
    // Inside a group of changes only the wish to save is noted, so that many edits do not each
    // write the file.
    if (changeDepth >= 1)
    {
        savePending = true;
        return;
    }
    savePending = false;

    std::array<Pad, numPads> padCopy;
    // The pattern holds a cell for each pad, bar and step in several tables, so the copy goes on
    // the heap rather than the stack.
    auto block = std::make_unique<Pattern>();
    bool loopCopy = true;
    {
        // The lock covers only the copying. Building the text and writing the file take far too
        // long to keep others spinning on it.
        const juce::SpinLock::ScopedLockType sl (rackLock);
        for (size_t i = 0; i < (size_t) numPads; ++i)
            padCopy[i] = static_cast<const Pad&> (pads[i]);
        std::memcpy (block.get(), pattern.get(), sizeof (Pattern));
        loopCopy = loop;
    }
    const int lengthCopy = std::clamp (sequenceLength.load(), 1, maxBars);

    auto* root = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, so it is released on every way out of
    // the function.
    juce::var rootVar (root);

    juce::Array<juce::var> padList;
    for (auto& p : padCopy)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("name", p.name);
        o->setProperty ("volume", (double) p.volume);
        o->setProperty ("pitch", p.pitch);
        o->setProperty ("fine", (double) p.fine);
        o->setProperty ("reverse", p.reverse);
        o->setProperty ("length", (double) p.length);
        o->setProperty ("regionStart", (double) p.regionStart);
        o->setProperty ("attack", (double) p.attack);
        o->setProperty ("decay", (double) p.decay);
        o->setProperty ("sustain", (double) p.sustain);
        o->setProperty ("release", (double) p.release);
        o->setProperty ("low", (double) p.low);
        o->setProperty ("high", (double) p.high);
        o->setProperty ("pan", (double) p.pan);
        o->setProperty ("mono", p.mono);
        o->setProperty ("clip", p.clip);
        padList.add (juce::var (o));
    }
    root->setProperty ("pads", padList);

    std::string steps;
    steps.reserve ((size_t) (numPads * maxBars * maxSteps));
    std::vector<std::array<int, 4>> lengths, velocities;
    // The steps become one long text of '1' and '0', pad by pad, then bar, then step. The
    // character for a step is at (p * maxBars + b) * maxSteps + s, and loadRack relies on this
    // order.
    for (int p = 0; p < numPads; ++p)
        for (int b = 0; b < maxBars; ++b)
            for (int s = 0; s < maxSteps; ++s)
                steps.push_back (block->steps[p][b][s] ? '1' : '0');
    // Only steps that are on and have a length other than 0 are listed, which keeps the file
    // short; the velocity list below leaves out 127 in the same way.
    for (int p = 0; p < numPads; ++p)
        for (int b = 0; b < maxBars; ++b)
            for (int s = 0; s < maxSteps; ++s)
                if (block->steps[p][b][s] && block->stepLengths[p][b][s] != 0)
                    lengths.push_back ({ p, b, s, (int) block->stepLengths[p][b][s] });
    for (int p = 0; p < numPads; ++p)
        for (int b = 0; b < maxBars; ++b)
            for (int s = 0; s < maxSteps; ++s)
                if (block->steps[p][b][s] && block->stepVelocity[p][b][s] != 127)
                    velocities.push_back ({ p, b, s, (int) block->stepVelocity[p][b][s] });

    root->setProperty ("steps", juce::String (steps));
    // These two stay empty on purpose: writeRackText looks for them in this order and puts the
    // real lists in their places.
    root->setProperty ("stepLengths", juce::Array<juce::var>());
    root->setProperty ("stepVelocity", juce::Array<juce::var>());
    root->setProperty ("velocityLane", velocityLane);
    root->setProperty ("loop", loopCopy);
    root->setProperty ("hear", hear);
    root->setProperty ("pencil", pencil.load());
    root->setProperty ("bar", bar);
    root->setProperty ("bars", bars);
    root->setProperty ("length", lengthCopy);

    if (writeRackText (rootVar, lengths, velocities))
    {
        saveFailureReported = false;
    }
    else if (! saveFailureReported)
    {
        saveFailureReported = true;
        reportStatus (saveFailedText());
    }
}

void DrumRack::deletePadFile (int pad)
{
    if (folder == juce::File() || pad < 0 || pad >= numPads)
        return;
    folder.getChildFile (padFileName (pad)).deleteFile();
}

// Brings the pad's wav file in line with its sample in memory: written when there is sound,
// removed when there is none.
void DrumRack::writePadFile (int pad)
{
    if (folder == juce::File() || pad < 0 || pad >= numPads)
        return;
    const auto file = folder.getChildFile (padFileName (pad));

    SampleRef ref;
    double rate = 0;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        // Sharing the reference keeps the audio alive while it is written, even if the pad gets
        // another sample in the meantime, and nothing large is copied under the lock.
        ref = pads[(size_t) pad].sample;
        rate = pads[(size_t) pad].sampleRate;
    }

    if (ref == nullptr || ref->getNumSamples() < 1 || ref->getNumChannels() < 1)
    {
        // A file left behind here would be loaded into the pad again by the next loadRack.
        file.deleteFile();
        return;
    }

    juce::String error;
    folder.createDirectory();
    if (writeClipWav (file, *ref, 32, {}, error, rate))
        saveFailureReported = false;
    else if (! saveFailureReported)
    {
        saveFailureReported = true;
        reportStatus (saveFailedText());
    }
}

// Works in three stages: copy the present state, lay rack.json and then the wav files over that
// copy, and swap the copy in. Whatever the files do not supply therefore keeps its present value,
// apart from the fields given a fixed fallback below. An unreadable rack.json does not stop the
// wav files from loading.
void DrumRack::loadRack()
{
    if (formatManager == nullptr || folder == juce::File())
        return;

    std::array<Pad, numPads> loaded;
    auto block = std::make_unique<Pattern>();
    bool loopValue = true, hearValue = true, pencilValue = true, laneValue = false;
    int barsValue = 1, barValue = 0, lengthValue = 1;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        for (size_t i = 0; i < (size_t) numPads; ++i)
            loaded[i] = static_cast<const Pad&> (pads[i]);
        std::memcpy (block.get(), pattern.get(), sizeof (Pattern));
        loopValue = loop;
    }
    hearValue = hear;
    pencilValue = pencil.load();
    laneValue = velocityLane;
    barsValue = bars;
    barValue = bar;
    lengthValue = sequenceLength.load();

    const auto rackFile = folder.getChildFile ("rack.json");
    if (rackFile.existsAsFile())
    {
        juce::var root;
        const auto parsed = JsonRead::parse (rackFile.loadFileAsString(), root);
        if (parsed.wasOk() && root.isObject())
        {
            auto boolOr = [&root] (const char* key, bool fallback)
            {
                return root.hasProperty (key) ? (bool) root[key] : fallback;
            };
            loopValue = boolOr ("loop", true);
            hearValue = boolOr ("hear", true);
            pencilValue = boolOr ("pencil", true);
            barsValue = root.hasProperty ("bars") ? clampInt (root["bars"], 1, maxBars) : 1;
            // Any number is accepted first and held to the range of int, because the real limit
            // depends on barsValue and lengthValue and is applied in the lines below.
            barValue = root.hasProperty ("bar") ? clampInt (root["bar"], std::numeric_limits<int>::min(), std::numeric_limits<int>::max()) : 0;
            barValue = std::clamp (barValue, 0, maxBars - barsValue);
            lengthValue = root.hasProperty ("length") ? clampInt (root["length"], 1, maxBars) : barsValue;
            // From here on bar plus bars does not pass the length. With bars 2, length 4 and bar 3
            // in the file, the bar becomes 4 - 2 = 2.
            if (barsValue > lengthValue)
                barsValue = std::max (lengthValue, 1);
            barValue = std::clamp (barValue, 0, std::max (lengthValue - barsValue, 0));

            const juce::String stepsText = root["steps"].isString() ? root["steps"].toString() : juce::String();

            if (const auto* padArray = root["pads"].getArray())
            {
                for (int i = 0; i < std::min (padArray->size(), numPads); ++i)
                {
                    const auto& o = padArray->getReference (i);
                    // A broken entry is passed over but still uses up its position, so the pads
                    // after it keep their own numbers.
                    if (! o.isObject())
                        continue;
                    auto& p = loaded[(size_t) i];
                    // Two kinds of missing field are told apart: those read directly fall back to
                    // a fixed value, such as 0 for the volume, while those read through optional()
                    // keep what the pad already has.
                    p.name = o.hasProperty ("name") ? o["name"].toString() : juce::String();
                    p.volume = o.hasProperty ("volume") ? (float) clampNumber (o["volume"], 0, 1) : 0.0f;
                    p.pitch = o.hasProperty ("pitch") ? clampInt (o["pitch"], -24, 24) : 0;
                    p.fine = o.hasProperty ("fine") ? (float) clampNumber (o["fine"], -100, 100) : 0.0f;
                    p.reverse = o.hasProperty ("reverse") && (bool) o["reverse"];
                    p.length = o.hasProperty ("length") ? (float) clampNumber (o["length"], 0.05, 1) : 0.05f;
                    auto optional = [&o] (const char* key, float& field, double lo, double hi)
                    {
                        if (o.hasProperty (key))
                            field = (float) clampNumber (o[key], lo, hi);
                    };
                    optional ("regionStart", p.regionStart, 0, 0.95);
                    // The region must end within the sample, so start 0.75 with length 0.5 is cut
                    // to length 0.25. The start is held to 0.95 at most, which leaves room for the
                    // shortest length, 0.05.
                    if (p.regionStart + p.length > 1.0f)
                        p.length = std::max (1.0f - p.regionStart, 0.05f);
                    optional ("attack", p.attack, 0, 2);
                    optional ("decay", p.decay, 0, 2);
                    optional ("sustain", p.sustain, 0, 1);
                    optional ("release", p.release, 0, 2);
                    optional ("low", p.low, 0, 1);
                    optional ("high", p.high, 0, 1);
                    optional ("pan", p.pan, -1, 1);
                    p.mono = o.hasProperty ("mono") && (bool) o["mono"];
                    p.clip = o.hasProperty ("clip") ? o["clip"].toString() : juce::String();
                }
            }

            laneValue = root.hasProperty ("velocityLane") && (bool) root["velocityLane"];

            const int textLength = stepsText.length();
            // The number of steps per bar is told from the text's length; each limit is 512 times
            // its step count. A text of 16384 characters is read with 32 steps per bar, and one
            // below 8192 is ignored, leaving the steps as they were.
            const int n = textLength >= 32768 ? 64 : textLength >= 16384 ? 32 : textLength >= 8192 ? 16 : 0;
            if (n > 0)
            {
                const auto* chars = stepsText.toRawUTF8();
                // Only plain "0"/"1" text maps one byte to one character; a
                // string with other characters is read character by character.
                const bool ascii = (int) std::strlen (chars) == textLength;
                for (int p = 0; p < numPads; ++p)
                {
                    // Stops before a pad whose bars would run past the end of the text, so the
                    // index below stays inside it.
                    if ((p + 1) * maxBars * n > textLength)
                        break;
                    for (int b = 0; b < maxBars; ++b)
                        for (int s = 0; s < n; ++s)
                        {
                            const int index = (p * maxBars + b) * n + s;
                            const bool on = ascii ? chars[index] == '1' : stepsText[index] == '1';
                            block->steps[p][b][s] = on;
                        }
                }
            }

            // Walks one of the [pad, bar, step, value] lists and passes on the entries whose
            // indexes are in range. Others are skipped one at a time, and when a step is listed
            // twice the later value wins.
            auto readEntries = [&] (const char* key, auto&& apply)
            {
                if (const auto* list = root[key].getArray())
                    for (const auto& e : *list)
                    {
                        const auto* a = e.getArray();
                        int p = 0, b = 0, s = 0;
                        if (a == nullptr || a->size() < 4 || ! indexIn ((*a)[0], numPads, p)
                            || ! indexIn ((*a)[1], maxBars, b) || ! indexIn ((*a)[2], maxSteps, s))
                            continue;
                        apply (p, b, s, (*a)[3]);
                    }
            };
            readEntries ("stepLengths", [&] (int p, int b, int s, const juce::var& v)
            {
                block->stepLengths[p][b][s] = (std::uint16_t) clampInt (v, 0, maxStepLength);
            });
            readEntries ("stepVelocity", [&] (int p, int b, int s, const juce::var& v)
            {
                // The lowest velocity read is 1, not 0; whether a step sounds is told by the steps
                // table alone.
                block->stepVelocity[p][b][s] = (std::uint8_t) clampInt (v, 1, 127);
            });
        }
        else
        {
            // Keep what could not be read, so the next save does not lose it.
            rackFile.copyFileTo (folder.getChildFile ("rack.json.bad"));
        }
    }

    for (int i = 0; i < numPads; ++i)
    {
        const auto file = folder.getChildFile (padFileName (i));
        if (! file.existsAsFile())
            continue;
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (file));
        // A damaged header can give a length, channel count or rate that the arithmetic and the
        // buffer below could not use; such a file leaves the pad as it is.
        if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1
            || ! std::isfinite (reader->sampleRate) || reader->sampleRate <= 0.0)
            continue;

        // At most one minute is read: 44100 * 60 = 2646000 samples at 44.1 kHz. A rate below 1 is
        // cut to 0, which gives a count of 0 and skips the file.
        const double minuteSamples = std::trunc (reader->sampleRate) * 60.0;
        const auto count = (juce::int64) std::min ((double) reader->lengthInSamples, minuteSamples);
        if (count < 1 || count > std::numeric_limits<int>::max())
            continue;

        std::shared_ptr<juce::AudioBuffer<float>> buffer;
        try
        {
            buffer = std::make_shared<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) count);
        }
        catch (const std::bad_alloc&)
        {
            // Running out of memory for one pad does not end the load; the remaining pads are
            // still tried.
            continue;
        }
        if (! reader->read (buffer.get(), 0, (int) count, 0, true, true))
            continue;

        auto& p = loaded[(size_t) i];
        // The pad is changed only after the whole read has succeeded, so a failed read cannot
        // leave it with half a sample.
        p.sample = std::move (buffer);
        p.sampleRate = reader->sampleRate;
        if (p.name.isEmpty())
            p.name = "Pad " + juce::String (i + 1);
    }

    // Takes the old pads out of the rack, so that sample buffers nobody else holds are freed when
    // the function ends and not while rackLock is held.
    std::array<Pad, numPads> previous;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        for (size_t i = 0; i < (size_t) numPads; ++i)
        {
            previous[i] = std::move (static_cast<Pad&> (pads[i]));
            static_cast<Pad&> (pads[i]) = std::move (loaded[i]);
        }
        std::memcpy (pattern.get(), block.get(), sizeof (Pattern));
        loop = loopValue;
    }
    hear = hearValue;
    pencil.store (pencilValue);
    velocityLane = laneValue;
    bars = barsValue;
    bar = barValue;
    sequenceLength.store (lengthValue);

    // The sequencer panel may not have been created, and the rack can be loaded without it.
    if (seqPanelOwned != nullptr)
    {
        seqPanelOwned->refreshToolbarText();
        seqPanelOwned->refreshToggles();
        seqPanelOwned->setMouseCursor (juce::MouseCursor::NormalCursor);
        seqPanelOwned->repaint();
    }
    repaintPads();
    refreshEditPanel();
}
