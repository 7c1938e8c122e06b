#pragma once

#include "clips/Clip.h"
#include "clips/ClipExportRequest.h"

#include <cmath>
#include <memory>

// What the main component hands its instruments.
namespace InstrumentLinks
{
    // The sound a drum pad, the Sampler or the Note Grabber takes from a
    // clip: its crop region resolved against the audio (a start inside it,
    // at least one sample, silence for a buffer marked clear). Nothing for a
    // clip without audio, with a rate under 1000 Hz or not a number, or
    // with a crop that ends where or before it starts inside the audio.
    inline std::shared_ptr<juce::AudioBuffer<float>> cropOf (const Clip& clip)
    {
        if (! clip.hasAudio() || ! std::isfinite (clip.sampleRate) || clip.sampleRate < 1000.0)
            return nullptr;
        if (clip.cropEnd >= 0 && clip.cropEnd <= clip.cropStart && clip.cropStart < clip.numSamples())
            return nullptr;
        return std::make_shared<juce::AudioBuffer<float>> (MainHelpers::copyCropRegion (clip));
    }

    // Why a clip dropped on an instrument gives it no sound, in the status
    // line's words; empty when `cropOf` has a sound for it.
    inline juce::String whyNoSound (const Clip* clip)
    {
        if (clip == nullptr)
            return "That sample is no longer in the list.";
        if (clip->audio == nullptr || clip->audio->getNumSamples() < 1 || clip->audio->getNumChannels() < 1)
            return "That sample has no sound yet.";
        if (! std::isfinite (clip->sampleRate) || clip->sampleRate < 1000.0)
            return "That sample's rate is below 1000 Hz.";
        if (clip->cropEnd >= 0 && clip->cropEnd <= clip->cropStart && clip->cropStart < clip->numSamples())
            return "That sample's crop is empty.";
        return {};
    }

    // The text of the pencil the piano roll and the drum sequencer share.
    inline juce::String pencilText (bool on)
    {
        return on ? "Pencil. Draw on the roll and the sequencer. Click the pen, or press B, to put the cursor back."
                  : "Pencil off.";
    }
}
