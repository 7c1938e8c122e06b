/*
 * Edits, saves and restores a bank of sample pads and a step pattern, and tells three panels what
 * to redraw. A typical pad edit checks its arguments, opens a change, writes the pad under
 * rackLock and closes the change, which hands the earlier state to onUndoStep; saving and
 * refreshing follow outside the lock. Pads, pattern and metre share that one lock, so copying
 * audio, file work and freeing old buffers are kept out of it. Undo goes back through
 * restoreSnapshot, which blocks new undo steps while it runs.
 */
#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // The cast turns a negative pad into a huge unsigned number, so one comparison checks both
    // ends: -1 becomes 4294967295 and fails.
    bool validPad (int pad) noexcept { return (unsigned) pad < (unsigned) DrumRack::numPads; }

    // Stricter than hasAudio: the sound also needs a channel and a rate of at least 1000.
    // padSequenceState uses it to tell a pad that can sound from one that merely has steps.
    bool usable (const DrumRack::Pad& p) noexcept
    {
        return p.sample != nullptr && p.sample->getNumSamples() > 0 && p.sample->getNumChannels() > 0
               && p.sampleRate >= 1000.0;
    }

    // Asks just whether there is a sample with some length. Moving, clearing and resetting pads go
    // by this test.
    bool hasAudio (const DrumRack::Pad& p) noexcept
    {
        return p.sample != nullptr && p.sample->getNumSamples() > 0;
    }

    // A NaN fails both comparisons and comes out unchanged, which is why the float setters test
    // std::isfinite before they clamp. Should lo exceed hi, the result is hi.
    template <typename T>
    T clampValue (T v, T lo, T hi) noexcept { return std::min (std::max (v, lo), hi); }
}

// ============================================================================
// Pattern

void DrumRack::Pattern::clear() noexcept
{
    // The three arrays are filled byte by byte. After this no step is on, the lengths are 0 and
    // the velocity bytes are 127, the state remapPattern starts its scratch block from.
    std::memset (steps, 0, sizeof (steps));
    std::memset (stepLengths, 0, sizeof (stepLengths));
    std::memset (stepVelocity, 127, sizeof (stepVelocity));
}

bool DrumRack::Pattern::operator== (const Pattern& other) const noexcept
{
    // Whole arrays are compared, so a length or velocity left behind under a step that is off
    // still makes two patterns differ.
    return std::memcmp (steps, other.steps, sizeof (steps)) == 0
           && std::memcmp (stepLengths, other.stepLengths, sizeof (stepLengths)) == 0
           && std::memcmp (stepVelocity, other.stepVelocity, sizeof (stepVelocity)) == 0;
}

// ============================================================================
// Construction

DrumRack::DrumRack()
    : pattern (std::make_unique<Pattern>())
{
    for (auto& n : padNotes)
        n.store (-1);
    for (auto& s : liveHitSkip)
        s = -1;

    // The panels are built on a reference to this rack, so they come after the pattern exists, and
    // the 20 ms timer starts last.
    rackPanelOwned = std::make_unique<RackPanel> (*this);
    seqPanelOwned = std::make_unique<SeqPanel> (*this);
    editPanelOwned = std::make_unique<EditPanel> (*this);

    startTimer (20);
}

DrumRack::~DrumRack()
{
    // The timer stops first so that no callback can run while the panels and the rack are taken
    // down.
    stopTimer();
    // A save the timer has taken but not yet written (a drum take's hits
    // wait up to 2 s) is written now, as is one still asked for.
    if (saveRequest.exchange (false) || saveScheduled || savePending)
    {
        saveScheduled = false;
        // No endChange will come for an edit that is still open, so its depth is dropped before
        // the last write.
        changeDepth = 0;
        saveRack();
    }
    // The panels refer to this rack, so they go while its members still exist, in the reverse of
    // the order they were made in.
    editPanelOwned.reset();
    seqPanelOwned.reset();
    rackPanelOwned.reset();
}

// ============================================================================
// Accessors

void DrumRack::setFolder (const juce::File& f)
{
    folder = f;
    // An empty File means no folder is set, so there is nothing to create.
    if (folder != juce::File())
        folder.createDirectory();
}

bool DrumRack::isPlaying() const
{
    const juce::SpinLock::ScopedLockType sl (rackLock);
    return playing;
}

bool DrumRack::getLoop() const
{
    const juce::SpinLock::ScopedLockType sl (rackLock);
    return loop;
}

bool DrumRack::isPadMono (int pad) const
{
    if (! validPad (pad))
        return false;
    const juce::SpinLock::ScopedLockType sl (rackLock);
    return pads[(size_t) pad].mono;
}

int DrumRack::padPitch (int pad) const
{
    return validPad (pad) ? pads[(size_t) pad].pitch : 0;
}

juce::String DrumRack::padClipId (int pad) const
{
    if (! validPad (pad))
        return {};
    juce::String id;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        id = pads[(size_t) pad].clip;
    }
    return id;
}

juce::String DrumRack::padName (int pad) const
{
    if (! validPad (pad))
        return {};
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        name = pads[(size_t) pad].name;
    }
    // Pads count from 0 in the code and from 1 on screen: an unnamed pad 0 reads "Pad 1".
    return name.isEmpty() ? "Pad " + juce::String (pad + 1) : name;
}

// Gives 0 when the pad has no step on, 1 when it has steps but no usable sample, and 2 when it has
// both. Steps beyond the current sequence length or beyond the steps of a bar are not counted,
// though the pattern still stores them.
int DrumRack::padSequenceState (int pad) const
{
    if (! validPad (pad))
        return 0;
    const int length = clampValue (sequenceLength.load(), 1, maxBars);
    const juce::SpinLock::ScopedLockType sl (rackLock);
    const int n = clampValue (stepsPerBar, 1, maxSteps);
    bool any = false;
    for (int b = 0; b < length && ! any; ++b)
        for (int s = 0; s < n && ! any; ++s)
            any = pattern->steps[pad][b][s];
    if (! any)
        return 0;
    return usable (pads[(size_t) pad]) ? 2 : 1;
}

bool DrumRack::hasAnySample() const
{
    const juce::SpinLock::ScopedLockType sl (rackLock);
    for (auto& p : pads)
        if (hasAudio (p))
            return true;
    return false;
}

bool DrumRack::copyPadSample (int pad, juce::AudioBuffer<float>& out, double& rate, juce::String& name,
                              float& regionStart, float& length, float& attack, float& release) const
{
    if (! validPad (pad))
        return false;
    // The reference taken under the lock keeps the buffer alive, so the long copy can be made
    // after the lock is released even if the pad gets another sample meanwhile. The settings are
    // written to the caller before the sample is checked, so on false they may already have
    // changed and must not be used.
    SampleRef ref;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        const auto& p = pads[(size_t) pad];
        ref = p.sample;
        rate = p.sampleRate;
        name = p.name;
        regionStart = p.regionStart;
        length = p.length;
        attack = p.attack;
        release = p.release;
    }
    if (ref == nullptr || ref->getNumSamples() < 1 || rate < 1000.0)
        return false;
    try
    {
        out.makeCopyOf (*ref);
    }
    catch (const std::bad_alloc&)
    {
        out.setSize (0, 0);
        return false;   // no memory for the view's copy: nothing is shown
    }
    return true;
}

DrumRack::Pad DrumRack::padRecord (int pad) const
{
    if (! validPad (pad))
        return {};
    const juce::SpinLock::ScopedLockType sl (rackLock);
    // The live slot is cut down to its Pad part, which shares the sample by reference and copies
    // no audio.
    return static_cast<const Pad&> (pads[(size_t) pad]);
}

void DrumRack::setHeadphonesIcon (const juce::Image& image)
{
    seqPanelOwned->hearButton.image = image;
    seqPanelOwned->hearButton.repaint();
}

void DrumRack::setPenIcon (const juce::Image& image)
{
    seqPanelOwned->pencilButton.image = image;
    seqPanelOwned->pencilButton.repaint();
}

void DrumRack::setPenCursor (const juce::Image& image)
{
    penImage = image;
    if (image.isValid())
    {
        const int h = image.getHeight();
        // The cursor's active point is 2 pixels in from the left and 2 up from the image height:
        // an image 24 high gives (2, 22). Heights below 3 use 0, as the subtraction would go
        // negative for a height of 1.
        penCursor = juce::MouseCursor (image, 2, h < 3 ? 0 : h - 2);
    }
    else
    {
        penCursor = juce::MouseCursor (juce::MouseCursor::CrosshairCursor);
    }
    seqPanelOwned->setMouseCursor (juce::MouseCursor::NormalCursor);
}

void DrumRack::refreshEditPanel()
{
    if (editPanelOwned != nullptr)
        editPanelOwned->refresh();
}

void DrumRack::reportStatus (const juce::String& message)
{
    if (onStatus)
        onStatus (message);
}

void DrumRack::repaintPads()
{
    // The panel pointer is null until the constructor has made the panel and again once the
    // destructor has reset it, so a refresh in between does nothing.
    if (rackPanelOwned != nullptr)
        rackPanelOwned->repaintPadButtons();
}

void DrumRack::refreshSeqPanel()
{
    if (seqPanelOwned != nullptr)
        seqPanelOwned->repaint();
}

void DrumRack::refreshSeqPlayLine()
{
    if (seqPanelOwned == nullptr)
        return;
    if (recording.load())
        seqPanelOwned->repaint();
    else
        seqPanelOwned->refreshPlayLine();
}

void DrumRack::padRefresh()
{
    // Callers set selectedPad before this, since the callback passes it on and the panels are
    // refreshed right after.
    repaintPads();
    if (onPadSelected)
        onPadSelected (selectedPad);
    refreshEditPanel();
    refreshSeqPanel();
}

// ============================================================================
// Change protocol and snapshots

void DrumRack::beginChange()
{
    // Changes nest, and the outermost one takes the snapshot, so the edits made inside it become
    // one undo step. While a snapshot is being restored calls are ignored, or an undo would record
    // itself as a new edit.
    if (restoring)
        return;
    if (changeDepth++ == 0)
        changeBefore = takeSnapshot();
}

void DrumRack::endChange()
{
    if (restoring || changeDepth == 0)
        return;
    // Inner changes stop here. With a change inside another, the depth goes 1, 2, 1, 0 and just
    // the last step to 0 goes on to save and compare.
    if (--changeDepth != 0)
        return;

    // A save asked for while the change was open is written now, once, when the edit is whole.
    if (savePending)
        saveRack();

    // The listener gets the state from before the change, and just when something differs: a value
    // dragged away and back leaves no undo step. Without a listener the second snapshot is not
    // taken.
    if (onUndoStep)
    {
        const auto now = takeSnapshot();
        if (! snapshotsEqual (changeBefore, now))
            onUndoStep (changeBefore);
    }
}

DrumRack::Snapshot DrumRack::takeSnapshot() const
{
    Snapshot s;
    // The block is allocated before the lock is taken; only the copy is
    // made under it.
    auto block = std::make_shared<Pattern>();
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        // Samples go into the snapshot as shared references to const audio, so it stays small and
        // still keeps a replaced sample alive for undo.
        for (size_t i = 0; i < (size_t) numPads; ++i)
            s.pads[i] = static_cast<const Pad&> (pads[i]);
        std::memcpy (block.get(), pattern.get(), sizeof (Pattern));
        // A grid that is off is stored as 128, the value setMeter takes for it, so restoring can
        // pass it straight on. The grid chosen in its place is not kept.
        s.grid = gridOff ? 128 : grid;
        s.loop = loop;
        s.selectedPad = selectedPad;
    }
    s.pattern = std::move (block);
    return s;
}

bool DrumRack::snapshotsEqual (const Snapshot& a, const Snapshot& b)
{
    if (a.loop != b.loop || a.selectedPad != b.selectedPad || a.grid != b.grid)
        return false;

    // Two snapshots sharing one block are equal without a look inside; otherwise the contents are
    // compared.
    if (a.pattern != b.pattern)
    {
        if (a.pattern == nullptr || b.pattern == nullptr)
            return false;
        if (! (*a.pattern == *b.pattern))
            return false;
    }

    // Float settings count as equal within a small tolerance, so 0.5 and 0.50005 are the same
    // volume. Samples are compared by pointer: a new buffer with identical audio still counts as a
    // change.
    auto near = [] (double x, double y, double tol) { return std::abs (x - y) <= tol; };

    for (size_t i = 0; i < (size_t) numPads; ++i)
    {
        const auto& p = a.pads[i];
        const auto& q = b.pads[i];
        if (p.sample != q.sample || p.name != q.name || p.pitch != q.pitch || p.fine != q.fine
            || p.reverse != q.reverse || ! near (p.sampleRate, q.sampleRate, 0.1)
            || ! near (p.volume, q.volume, 0.0001) || ! near (p.regionStart, q.regionStart, 0.0001)
            || ! near (p.length, q.length, 0.0001) || ! near (p.attack, q.attack, 0.0001)
            || ! near (p.decay, q.decay, 0.0001) || ! near (p.sustain, q.sustain, 0.0001)
            || ! near (p.release, q.release, 0.0001) || ! near (p.low, q.low, 0.0001)
            || ! near (p.high, q.high, 0.0001) || ! near (p.pan, q.pan, 0.0001)
            || p.mono != q.mono || p.clip != q.clip)
            return false;
    }
    return true;
}

void DrumRack::restoreSnapshot (const Snapshot& s)
{
    restoring = true;

    // The old samples are held for two reasons: overwriting a pad must not free its audio under
    // the lock, and the pointers show later which pads got a different sample.
    std::array<SampleRef, numPads> held;
    bool gridDiffers = false;
    int keepBeats = 4, keepUnit = 4;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        for (size_t i = 0; i < (size_t) numPads; ++i)
        {
            held[i] = pads[i].sample;
            static_cast<Pad&> (pads[i]) = s.pads[i];
        }
        if (s.pattern != nullptr)
            std::memcpy (pattern.get(), s.pattern.get(), sizeof (Pattern));
        loop = s.loop;
        selectedPad = clampValue (s.selectedPad, 0, numPads - 1);
        // The current grid is put in the snapshot's form before comparing, with 128 standing for
        // off.
        gridDiffers = gridOff ? (s.grid != 128) : (s.grid != grid);
        keepBeats = beats;
        keepUnit = beatUnit;
    }

    if (gridDiffers)
    {
        // The snapshot does not carry beats or unit, so the current ones are kept. undoable is
        // false because the restored steps are already laid out for the restored grid; re-laying
        // them would move them a second time.
        setMeter (keepBeats, keepUnit, s.grid, false);
        if (onGridChanged)
            onGridChanged (s.grid == 128 ? 128 : meterState().grid);
    }

    for (int i = 0; i < numPads; ++i)
    {
        SampleRef now;
        {
            const juce::SpinLock::ScopedLockType sl (rackLock);
            now = pads[(size_t) i].sample;
        }
        // Just the pads whose buffer changed are written again, so undoing a volume change
        // rewrites no audio.
        if (now != held[(size_t) i])
            writePadFile (i);
    }

    saveRack();
    restoring = false;
    selectedPad = clampValue (selectedPad, 0, numPads - 1);

    repaintPads();
    if (onPadSelected)
        onPadSelected (selectedPad);
    refreshEditPanel();
    refreshSeqPanel();
    if (onPadSampleChanged)
        onPadSampleChanged();

    releaseRetiredBuffers();
    // held is released here, on the message thread, outside the lock.
}

// ============================================================================
// Retired buffers

void DrumRack::retire (SampleRef& ref) noexcept
{
    // Must be called with rackLock held, and ref must be the buffer slot of a voice. If ref is the
    // last holder known here, it is parked in the retired list for releaseRetiredBuffers to free
    // later outside the lock; otherwise it is just dropped. Take two voices playing a sample that
    // no pad holds any more: the first call counts 2 and drops its reference, the second counts 1
    // and parks it.
    if (ref == nullptr)
        return;

    // Another reference held under this lock keeps the buffer alive, so
    // dropping ours frees nothing here.
    auto heldElsewhere = [this, &ref]
    {
        for (auto& p : pads)
            if (p.sample == ref || p.resampled == ref || p.resampledFrom == ref)
                return true;
        for (int i = 0; i < retiredCount; ++i)
            if (retired[(size_t) i] == ref)
                return true;
        int voiceRefs = 0;
        for (auto& v : voices)
            voiceRefs += (v.buffer == ref) ? 1 : 0;
        for (auto& v : fadeVoices)
            voiceRefs += (v.buffer == ref) ? 1 : 0;
        return voiceRefs > 1; // ref itself is one of the voice slots
    };

    if (heldElsewhere() || retiredCount >= retireCapacity)
    {
        ref.reset();
        return;
    }
    retired[(size_t) retiredCount++] = std::move (ref);
    ref.reset();
}

void DrumRack::releaseRetiredBuffers()
{
    // The references are moved out under the lock and the count goes back to 0, so retire can fill
    // the list from the start again.
    std::array<SampleRef, retireCapacity> local;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        for (int i = 0; i < retiredCount; ++i)
            local[(size_t) i] = std::move (retired[(size_t) i]);
        retiredCount = 0;
    }
    // local frees the buffers here, outside the lock.
}

// ============================================================================
// Pad operations

bool DrumRack::padTakes (int pad, int samples, int channels, double rate)
{
    // Shared by both assignAudio overloads. At a rate of 44100 a sound of 2646000 samples is taken
    // and one sample more is refused. The refusal for length is reported to the user, while the
    // bad arguments caught here are turned down silently.
    if (! validPad (pad) || samples < 1 || channels < 1 || ! std::isfinite (rate) || rate < 1000.0)
        return false;

    // Pad files are cut to one minute on load, so a longer sound is refused
    // here rather than played now and cut after a restart.
    if ((double) samples > std::round (rate * 60.0))
    {
        reportStatus ("That sample is longer than a minute.");
        return false;
    }
    return true;
}

bool DrumRack::assignAudio (int pad, const juce::AudioBuffer<float>& audio, double rate,
                            const juce::String& name, const juce::String& clipId)
{
    // The sizes are checked before the copy is made, so a sound that would be refused costs no
    // memory. The other overload checks again because it can be called directly.
    if (! padTakes (pad, audio.getNumSamples(), audio.getNumChannels(), rate))
        return false;

    std::shared_ptr<juce::AudioBuffer<float>> copy;
    try
    {
        copy = std::make_shared<juce::AudioBuffer<float>> (audio);
    }
    catch (const std::bad_alloc&)
    {
        reportStatus ("There is not enough memory for that sample.");
        return false;
    }
    return assignAudio (pad, SampleRef (std::move (copy)), rate, name, clipId);
}

bool DrumRack::assignAudio (int pad, SampleRef buffer, double rate, const juce::String& name, const juce::String& clipId)
{
    if (buffer == nullptr || ! padTakes (pad, buffer->getNumSamples(), buffer->getNumChannels(), rate))
        return false;

    // Declared outside the change so that the replaced sample, if this is its last reference, is
    // freed after the lock is released.
    SampleRef old;
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        auto& p = pads[(size_t) pad];
        old = std::move (p.sample);
        p.sample = buffer;
        p.sampleRate = rate;
        p.clip = clipId;
        // A name already given stays when the sample is replaced: "Kick" is kept, while an empty
        // name or "Pad 3" takes the new sample's name. loadFileToPad sets the name beforehand for
        // this reason, so that the file's name wins.
        if (p.name.isEmpty() || p.name.startsWith ("Pad "))
            p.name = name.isNotEmpty() ? name : "Pad " + juce::String (pad + 1);
    });

    writePadFile (pad);
    saveRack();
    selectedPad = pad;
    padRefresh();
    return true;
}

bool DrumRack::loadFileToPad (int pad, const juce::File& file, juce::String& message)
{
    if (formatManager == nullptr || ! file.existsAsFile())
    {
        message = "Drop a sound file on a pad.";
        return false;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples < 1 || ! std::isfinite (reader->sampleRate)
        || reader->sampleRate < 1000.0 || reader->numChannels < 1)
    {
        message = "That sample could not be read.";
        return false;
    }

    // Checked before the buffer is sized, so an overlong file is turned down without being read
    // into memory.
    if (std::round (reader->sampleRate * 60.0) < (double) reader->lengthInSamples)
    {
        message = "That sample is longer than a minute.";
        return false;
    }

    juce::AudioBuffer<float> audio;
    try
    {
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    }
    catch (const std::bad_alloc&)
    {
        message = "That sample could not be read.";
        return false;
    }
    if (! reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true))
    {
        message = "That sample could not be read.";
        return false;
    }

    if (! validPad (pad))
        return false;

    const auto name = file.getFileNameWithoutExtension();
    bool assigned = false;
    // The outer change makes the new name and the new sample one undo step. If the sample is
    // refused the old name is put back, and endChange then finds nothing different to record.
    beginChange();
    {
        juce::String oldName;
        {
            const juce::SpinLock::ScopedLockType sl (rackLock);
            oldName = pads[(size_t) pad].name;
            pads[(size_t) pad].name = name;
        }
        assigned = assignAudio (pad, audio, reader->sampleRate, name, {});
        if (! assigned)
        {
            const juce::SpinLock::ScopedLockType sl (rackLock);
            pads[(size_t) pad].name = oldName;
        }
    }
    endChange();
    return assigned;
}

void DrumRack::movePad (int from, int to)
{
    if (! validPad (from) || ! validPad (to) || from == to)
        return;

    Pad source;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        if (! hasAudio (pads[(size_t) from]))
            return;
        // The whole Pad is taken, so name, settings and clip id travel with the sample. What the
        // target pad held is replaced, not swapped back to the source.
        source = static_cast<const Pad&> (pads[(size_t) from]);
    }

    // The audio is copied into a buffer of its own before the lock is taken, as it may be up to a
    // minute long.
    source.sample = std::make_shared<const juce::AudioBuffer<float>> (*source.sample);

    // Both displaced pads are parked here and freed on return, outside the lock.
    LivePad oldTarget, oldSource;
    beginChange();
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        oldTarget = std::move (pads[(size_t) to]);
        oldSource = std::move (pads[(size_t) from]);
        // The target is blanked before the Pad part is assigned, so live state belonging to its
        // former sample does not carry over.
        pads[(size_t) to] = LivePad();
        static_cast<Pad&> (pads[(size_t) to]) = source;
        pads[(size_t) from] = LivePad();
    }
    endChange();

    writePadFile (to);
    writePadFile (from);
    saveRack();
    selectedPad = to;
    padRefresh();

    const auto shown = source.name.isNotEmpty() ? source.name : "pad " + juce::String (from + 1);
    reportStatus ("Moved " + shown + " to pad " + juce::String (to + 1) + ".");
}

void DrumRack::clearPad (int pad)
{
    if (! validPad (pad))
        return;

    // Keeps the removed pad until the lock is released, so its buffer is not freed under it.
    LivePad old;
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        old = std::move (pads[(size_t) pad]);
        pads[(size_t) pad] = LivePad();
    });

    deletePadFile (pad);
    saveRack();
    selectedPad = pad;
    padRefresh();
}

bool DrumRack::clearAllPads()
{
    // With no sample on the rack there is nothing to empty, and returning here avoids the file
    // work and the message. The pattern's steps are left alone by what follows.
    if (! hasAnySample())
        return false;

    std::array<LivePad, numPads> old;
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        for (size_t i = 0; i < (size_t) numPads; ++i)
        {
            old[i] = std::move (pads[i]);
            pads[i] = LivePad();
        }
    });

    for (int i = 0; i < numPads; ++i)
        deletePadFile (i);
    saveRack();
    selectedPad = clampValue (selectedPad, 0, numPads - 1);
    padRefresh();
    rackPanelOwned->repaint();
    reportStatus ("Every drum pad is empty. Undo brings the samples back.");
    return true;
}

bool DrumRack::resetEditsForClip (const juce::String& clipId, const juce::String& clipName)
{
    auto matches = [&] (const Pad& p)
    {
        if (! hasAudio (p))
            return false;
        // A clip id settles the match by itself: a pad with another id does not match even if its
        // name is the same. The name is compared just for pads that carry no id.
        if (p.clip.isNotEmpty())
            return p.clip == clipId;
        return clipName.isNotEmpty() && p.name == clipName;
    };

    bool any = false;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        for (auto& p : pads)
            any = any || matches (p);
    }
    // Nothing matched, so no change is opened and nothing is saved.
    if (! any)
        return false;

    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        for (auto& p : pads)
        {
            if (! matches (p))
                continue;
            // Just the sound settings go back to neutral: full volume, the whole region, no
            // envelope shaping, centre pan. Sample, name and clip id stay.
            p.volume = 1.0f;
            p.pitch = 0;
            p.fine = 0.0f;
            p.reverse = false;
            p.regionStart = 0.0f;
            p.length = 1.0f;
            p.attack = 0.0f;
            p.decay = 0.0f;
            p.sustain = 1.0f;
            p.release = 0.0f;
            p.low = 0.0f;
            p.high = 0.0f;
            p.pan = 0.0f;
            p.mono = false;
        }
    });

    saveRack();
    refreshEditPanel();
    return true;
}

void DrumRack::selectPad (int pad)
{
    if (! validPad (pad))
        return;
    // Selecting opens no change and asks for no save here, although snapshots do carry the
    // selected pad.
    selectedPad = pad;
    padRefresh();
}

// ============================================================================
// Pad sound settings

template <typename Apply>
void DrumRack::padSetter (int pad, Apply&& apply)
{
    // The common path of the pad setters. apply runs with rackLock held, so it must stay short and
    // must not take the lock itself. The save is asked for even when apply leaves the value as it
    // was.
    if (! validPad (pad))
        return;
    runChange ([&]
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        apply (static_cast<Pad&> (pads[(size_t) pad]));
    });
    saveRack();
}

void DrumRack::setPadMono (int pad, bool mono)
{
    // isPadMono takes and releases the lock before padSetter takes it again. An unchanged setting
    // returns early and so causes no save.
    if (! validPad (pad) || isPadMono (pad) == mono)
        return;
    padSetter (pad, [mono] (Pad& p) { p.mono = mono; });
}

void DrumRack::setPan (int pad, float value)
{
    if (! std::isfinite (value))
        return;
    padSetter (pad, [value] (Pad& p) { p.pan = clampValue (value, -1.0f, 1.0f); });
}

void DrumRack::setVolume (int pad, float value)
{
    if (! std::isfinite (value))
        return;
    padSetter (pad, [value] (Pad& p) { p.volume = clampValue (value, 0.0f, 1.0f); });
}

void DrumRack::setPitch (int pad, int value)
{
    padSetter (pad, [value] (Pad& p) { p.pitch = clampValue (value, -24, 24); });
}

void DrumRack::setFine (int pad, float value)
{
    if (! std::isfinite (value))
        return;
    padSetter (pad, [value] (Pad& p) { p.fine = clampValue (value, -100.0f, 100.0f); });
}

void DrumRack::setLength (int pad, float value)
{
    if (! validPad (pad) || ! std::isfinite (value))
        return;
    padSetter (pad, [value] (Pad& p)
    {
        // The region must end within the sample: with a start of 0.4, asking for 0.9 gives 0.6.
        // The upper limit is kept from falling below the minimum of 0.05, so the clamp has a valid
        // range.
        const float upper = std::max (1.0f - p.regionStart, 0.05f);
        const float v = clampValue (value, 0.05f, upper);
        if (std::abs (v - p.length) >= 0.00001f)
            p.length = v;
    });
    if (onPadSampleChanged)
        onPadSampleChanged();
}

namespace
{
    template <typename Field>
    auto thresholdWrite (Field field, float value)
    {
        // Returns a function for padSetter that writes one chosen member, leaving it untouched
        // when the difference is below 0.00001. The value is captured as given, so callers clamp
        // it first.
        return [field, value] (DrumRack::Pad& p)
        {
            if (std::abs (p.*field - value) >= 0.00001f)
                p.*field = value;
        };
    }
}

void DrumRack::setAttack (int pad, float value)
{
    if (std::isfinite (value))
        padSetter (pad, thresholdWrite (&Pad::attack, clampValue (value, 0.0f, 2.0f)));
}

void DrumRack::setDecay (int pad, float value)
{
    if (std::isfinite (value))
        padSetter (pad, thresholdWrite (&Pad::decay, clampValue (value, 0.0f, 2.0f)));
}

void DrumRack::setSustain (int pad, float value)
{
    if (std::isfinite (value))
        padSetter (pad, thresholdWrite (&Pad::sustain, clampValue (value, 0.0f, 1.0f)));
}

void DrumRack::setRelease (int pad, float value)
{
    if (std::isfinite (value))
        padSetter (pad, thresholdWrite (&Pad::release, clampValue (value, 0.0f, 2.0f)));
}

void DrumRack::setLow (int pad, float value)
{
    if (std::isfinite (value))
        padSetter (pad, thresholdWrite (&Pad::low, clampValue (value, 0.0f, 1.0f)));
}

void DrumRack::setHigh (int pad, float value)
{
    if (std::isfinite (value))
        padSetter (pad, thresholdWrite (&Pad::high, clampValue (value, 0.0f, 1.0f)));
}

void DrumRack::setRegion (int pad, float start, float length)
{
    if (! validPad (pad) || ! std::isfinite (start) || ! std::isfinite (length))
        return;
    // The start stops at 0.95 to leave room for the minimum length of 0.05. A start of 0.5 with
    // length 0.8 gives length 0.5, so the region ends with the sample.
    const float s = clampValue (start, 0.0f, 0.95f);
    const float l = length < 0.05f ? 0.05f : std::min (length, 1.0f - s);
    padSetter (pad, [s, l] (Pad& p)
    {
        // Start and length are written under one hold of the lock, so a reader that takes it
        // cannot see a new start with an old length.
        p.regionStart = s;
        p.length = l;
    });
    refreshEditPanel();
}

void DrumRack::setAttackRelease (int pad, float attack, float release)
{
    // Both setters run inside this change, so moving attack and release together is undone in one
    // step.
    beginChange();
    setAttack (pad, attack);
    setRelease (pad, release);
    endChange();
    refreshEditPanel();
}

void DrumRack::setDrumsLevel (float level) noexcept
{
    // The level is an atomic, written without rackLock, and this setter opens no change and asks
    // for no save. Values up to 2 are taken, twice the ceiling of a pad's volume.
    if (std::isfinite (level))
        drumsLevel.store (clampValue (level, 0.0f, 2.0f));
}

void DrumRack::setSequenceLevel (float level) noexcept
{
    if (std::isfinite (level))
        sequenceLevel.store (clampValue (level, 0.0f, 2.0f));
}

// ============================================================================
// Meter and grid

DrumRack::MeterState DrumRack::meterState() const
{
    // The seven values are read under one hold of the lock, so the step counts belong to the grid
    // returned with them.
    const juce::SpinLock::ScopedLockType sl (rackLock);
    return { beats, beatUnit, grid, stepsPerBeat, stepsPerBar, defaultStepLength, gridOff };
}

void DrumRack::setMeter (int newBeats, int unit, int askedGrid, bool undoable)
{
    // The layout is first worked out in locals and stored at the end under the lock. An unknown
    // unit becomes 4 and beats are held to 1..12, which keeps the divisions below valid.
    if (unit != 2 && unit != 4 && unit != 8 && unit != 16)
        unit = 4;
    newBeats = clampValue (newBeats, 1, 12);

    int g = 16, spBeat = 4, spBar = 16, defLen = 1;
    bool off = false;

    if (askedGrid == 128)
    {
        int r = 0;
        // With the grid off, the finest resolution that fits 64 steps in a bar is taken. 4/4 fits
        // 64 exactly; 6/4 would need 96 steps, so it falls to 32 and gets 48.
        for (int candidate : { 64, 32, 16 })
            if (newBeats * (candidate / unit) <= 64)
            {
                r = candidate;
                break;
            }
        // Reached with a unit of 2 and nine or more beats, where even 16 needs over 64 steps.
        // Using 8 gives 12/2 a bar of 48 steps.
        if (r == 0)
            r = unit > 8 ? unit : 8;
        g = r;
        off = true;
        spBeat = std::max (r / unit, 1);
        spBar = std::min (newBeats * spBeat, 64);
        // A new step keeps the length of a sixteenth however fine the resolution: 4 steps at 64, 2
        // at 32, 1 at 16.
        defLen = std::max (r / 16, 1);
    }
    else
    {
        int asked = askedGrid;
        if (asked != 1 && asked != 4 && asked != 8 && asked != 16 && asked != 32)
            asked = 16;

        // Grid 1 fits when the bar is a whole number of whole notes, as 4/4 is. Other grids must
        // divide the beat evenly and need at most 32 steps a bar: 3/4 at 16 needs 12 and fits,
        // 12/4 at 16 needs 48 and does not.
        auto fits = [&] (int candidate)
        {
            if (candidate == 1)
                return newBeats % unit == 0;
            return candidate % unit == 0 && (candidate / unit) * newBeats <= 32;
        };

        if (fits (asked))
            g = asked;
        else
        {
            std::vector<int> order;
            switch (asked)
            {
                case 1:
                case 4: order = { 4, 8, 16, 32 }; break;
                case 8: order = { 16, 32, 4 }; break;
                case 16: order = { 32, 8, 4 }; break;
                default: order = { 16, 8, 4 }; break;
            }
            g = 0;
            for (int c : order)
                if (fits (c))
                {
                    g = c;
                    break;
                }
            if (g == 0)
                g = fits (1) ? 1 : 16;
        }

        if (g == 1)
        {
            // One step per whole note: 4/4 has a single step in its bar and 8/4 has two.
            spBar = newBeats / unit;
            spBeat = 1;
        }
        else
        {
            spBeat = std::max (g / unit, 1);
            spBar = std::min (newBeats * spBeat, 64);
        }
        defLen = 1;
        off = false;
    }

    int oldStepsPerBar = 0;
    bool runRemap = false;
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        oldStepsPerBar = stepsPerBar;
        // Steps are re-laid just when an undoable call turns the grid on or off in an unchanged
        // metre and the step count differs. For other changes, such as from 8 to 16, the stored
        // steps keep their indices.
        runRemap = undoable && off != gridOff && newBeats == beats && unit == beatUnit && spBar != stepsPerBar;
    }

    // Must run with rackLock held, as both callers below do, so the layout changes as one unit.
    auto store = [&, this]
    {
        beats = newBeats;
        beatUnit = unit;
        grid = g;
        gridOff = off;
        stepsPerBeat = spBeat;
        stepsPerBar = spBar;
        defaultStepLength = defLen;
    };

    if (runRemap)
    {
        runChange ([&]
        {
            const juce::SpinLock::ScopedLockType sl (rackLock);
            // The old step count is needed for the re-lay and for scaling the clock, so both come
            // before store. Going from 16 to 64 steps, clock step 8 becomes 32 and keeps its place
            // in the bar.
            const int from = stepsPerBar;
            remapPattern (from, spBar);
            clockStep = clampValue (from > 0 ? clockStep * spBar / from : 0, 0, std::max (spBar - 1, 0));
            store();
            if (clockStep >= stepsPerBar)
                clockStep = 0;
        });
        saveRack();
    }
    else
    {
        const juce::SpinLock::ScopedLockType sl (rackLock);
        store();
        // The clock is not scaled here; a step that no longer exists in the shorter bar goes back
        // to the first.
        if (clockStep >= stepsPerBar)
            clockStep = 0;
    }

    // The selection was made with another number of steps in the bar, so it is dropped rather than
    // left covering different places.
    if (spBar != oldStepsPerBar && hasSelection)
    {
        hasSelection = false;
        refreshSeqPanel();
    }
    if (seqPanelOwned != nullptr)
        seqPanelOwned->refreshToolbarText();
    refreshSeqPanel();
}

void DrumRack::remapPattern (int from, int to)
{
    if (from == to || from <= 0 || to <= 0)
        return;

    // Called with rackLock held: the scratch block is static so that the
    // re-lay never allocates under the lock (message thread only).
    static Pattern fresh;
    fresh.clear();
    const double ratio = (double) to / (double) from;
    auto roundAway = [] (double x) { return (long long) std::round (x); };

    for (int p = 0; p < numPads; ++p)
        for (int b = 0; b < maxBars; ++b)
            for (int s = 0; s < std::min (from, maxSteps); ++s)
            {
                if (! pattern->steps[p][b][s])
                    continue;
                const long long oldPos = (long long) b * from + s;
                // Positions are counted from the start of the pattern, so rounding can carry a
                // step over a bar line. From 16 to 64, bar 1 step 3 is position 19, goes to 76 and
                // lands on bar 1 step 12. From 64 to 16, step 63 of bar 0 gives 15.75, rounds to
                // 16 and becomes bar 1 step 0.
                const long long q = roundAway (ratio * (double) oldPos);
                const long long nb = q / to;
                const int ns = (int) (q % to);
                // When several steps land on one place the earliest stays: from 64 to 16, steps 0
                // and 1 both go to 0 and step 1 is dropped. A step rounded past bar 31 is dropped
                // too.
                if (nb > 31 || ns >= maxSteps || fresh.steps[p][nb][ns])
                    continue;
                fresh.steps[p][nb][ns] = true;
                fresh.stepVelocity[p][nb][ns] = pattern->stepVelocity[p][b][s];
                const int len = pattern->stepLengths[p][b][s];
                // A stored length of 0 is not scaled and stays 0.
                if (len != 0)
                {
                    const long long scaled = roundAway (ratio * len);
                    // A scaled length is at least 1 and ends no later than bar 31, then is limited
                    // again to maxStepLength before the cast to 16 bits. From 64 to 16, a length
                    // of 1 scales to 0.25, rounds to 0 and is raised to 1.
                    const long long upper = std::max ((long long) to * 32 - q, 1LL);
                    fresh.stepLengths[p][nb][ns] = (std::uint16_t) std::min<long long> (
                        std::clamp (scaled, 1LL, upper), maxStepLength);
                }
            }

    std::memcpy (pattern.get(), &fresh, sizeof (Pattern));
}
