// Bounces: what an instrument plays becomes a new clip at the end of the
// clip list, or a ".mid" file in the save folder. Message thread only.

#include "clips/ClipBounces.h"

#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "clips/ClipListOps.h"

#include <cmath>
#include <new>

namespace
{
    constexpr double bounceRate = 48000.0;

    // The save folder when it names an existing folder, else the default
    // clips folder.
    juce::File bounceFolder()
    {
        const auto path = SettingsStore::sessionString ("saveFolder").trim();
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            return juce::File (path);
        return DataFolders::clipsFolder();
    }

    // Creates the folder when missing; the status text of a failure, else empty.
    juce::String prepareFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return {};
        if (folder.createDirectory().failed() || ! folder.isDirectory())
            return "Could not create " + folder.getFullPathName();
        return {};
    }
}

juce::String MainComponent::addBouncedClip (const juce::String& name, juce::AudioBuffer<float> buffer, bool report,
                                            double rate)
{
    if (! (rate >= 1000.0) || ! std::isfinite (rate) || buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1)
    {
        if (report)
            setStatus ("Nothing to bounce.");
        return {};
    }

    Clip clip;
    clip.id = "bounce-" + juce::Uuid().toString();
    clip.name = ClipBounces::uniqueClipName (clips, name);
    clip.description = clip.name;
    clip.status = "ready";
    clip.sampleRate = rate;
    clip.bitDepth = 32;
    clip.bitFloat = true;
    clip.channels = buffer.getNumChannels();
    clip.cropStart = 0;
    clip.cropEnd = buffer.getNumSamples();
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (buffer));
    clip.audioDirty = true;
    ClipRules::updateSeconds (clip);
    clip.kind = ClipRules::automaticKind (false, clip.seconds);
    quickAnalyzeClip (clip);

    const auto id = clip.id;
    const auto finalName = clip.name;
    insertClip ((int) clips.size(), std::move (clip));
    saveClipList();
    refreshClipViews();

    if (report)
    {
        const int row = clipIndexById (id);
        selectClipRow (row);
        revealClipRow (row);
        setStatus ("Bounced " + finalName + " to the clip list.");
    }
    return id;
}

namespace
{
    // Adds a render as a new clip; false, with nothing added, when memory
    // ran out on the way.
    template <typename Add>
    bool addWithin (Add&& add)
    {
        try
        {
            add();
            return true;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
}

void MainComponent::bounceSequence()
{
    if (! drumRack.hasSteps())
    {
        setStatus ("The sequence is empty.");
        return;
    }
    // With steps, the render fails only for want of memory.
    juce::AudioBuffer<float> audio;
    if (! drumRack.renderSequence (audio, -1, tempo)
        || ! addWithin ([&] { addBouncedClip ("Sequence", std::move (audio), true, bounceRate); }))
        setStatus (MainHelpers::notEnoughMemoryText ("bounce the sequence"));
}

void MainComponent::bouncePads()
{
    // Every pad is rendered before any becomes a clip, so running out of
    // memory adds none of them.
    std::vector<std::pair<int, juce::AudioBuffer<float>>> renders;
    int withoutSample = 0;
    bool outOfMemory = false;
    for (int pad = 0; pad < DrumRack::numPads && ! outOfMemory; ++pad)
    {
        const int state = drumRack.padSequenceState (pad);
        if (state == 1)
            ++withoutSample;
        if (state != 2)
            continue;
        juce::AudioBuffer<float> audio;
        // A pad with steps and a sample fails to render only for want of memory.
        outOfMemory = ! drumRack.renderSequence (audio, pad, tempo)
                   || ! addWithin ([&] { renders.emplace_back (pad, std::move (audio)); });
    }
    if (outOfMemory)
    {
        renders.clear();
        setStatus (MainHelpers::notEnoughMemoryText ("bounce the pads"));
        return;
    }

    int bounced = 0, firstRow = -1;
    for (auto& render : renders)
    {
        juce::String id;
        if (! addWithin ([&] { id = addBouncedClip (drumRack.padName (render.first), std::move (render.second), false, bounceRate); }))
        {
            setStatus (MainHelpers::notEnoughMemoryText ("bounce the pads"));
            return;
        }
        if (id.isEmpty())
            continue;
        ++bounced;
        if (firstRow < 0)
            firstRow = clipIndexById (id);
    }

    if (firstRow >= 0)
    {
        selectClipRow (firstRow);
        revealClipRow (firstRow);
    }
    setStatus (ClipBounces::padsReport (bounced, withoutSample));
}

void MainComponent::bounceSequenceMidi()
{
    bounceMidi (drumRack.hasSteps(), "Sequence", "The sequence is empty.", "Could not write the sequence.",
                [this] (const juce::File& file, juce::String& error)
                {
                    return drumRack.writeMidiFile (file, SettingsStore::sessionInt ("midiDrum", 36, 0, 127), error, tempo);
                });
}

void MainComponent::bouncePianoRoll()
{
    juce::AudioBuffer<float> audio;
    if (keyboardSynth.bounceRoll (audio, bounceRate, tempo))
    {
        if (! addWithin ([&] { addBouncedClip ("Piano Roll", std::move (audio), true, bounceRate); }))
            setStatus (MainHelpers::notEnoughMemoryText ("bounce the piano roll"));
    }
    else if (! keyboardSynth.hasRollNotes())
    {
        setStatus ("The piano roll is empty.");
    }
    // With notes the render has already said why it could not play them.
}

void MainComponent::bounceRollMidi()
{
    bounceMidi (keyboardSynth.hasRollNotes(), "Piano Roll", "The piano roll is empty.", "Could not write the piano roll.",
                [this] (const juce::File& file, juce::String& error) { return keyboardSynth.writeRollMidi (file, error, tempo); });
}

void MainComponent::bounceMidi (bool hasContent, const juce::String& stem, const juce::String& emptyText,
                                const juce::String& failureText,
                                const std::function<bool (const juce::File&, juce::String&)>& write)
{
    if (! hasContent)
    {
        setStatus (emptyText);
        return;
    }
    const auto folder = bounceFolder();
    if (const auto failure = prepareFolder (folder); failure.isNotEmpty())
    {
        setStatus (failure);
        return;
    }
    const auto file = ClipBounces::freeMidiFile (folder, stem);
    juce::String error;
    if (write (file, error))
        setStatus ("Bounced MIDI to " + file.getFullPathName() + ".");
    else
        setStatus (error.isNotEmpty() ? error : failureText);
}

void MainComponent::setupBounces()
{
    drumRack.onBounce = [this] (int choice)
    {
        // 3 writes MIDI, 2 bounces each pad; anything else mixes every pad.
        if (choice == 3)
            bounceSequenceMidi();
        else if (choice == 2)
            bouncePads();
        else
            bounceSequence();
    };
    keyboardSynth.onBounce = [this] (int choice)
    {
        if (choice == 2)
            bounceRollMidi();
        else
            bouncePianoRoll();
    };
}
