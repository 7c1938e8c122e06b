#pragma once

#include "clips/Clip.h"

#include <juce_core/juce_core.h>
#include <vector>

// Names for bounces: a new clip's name beside the list's, and a free MIDI
// file for a render.
namespace ClipBounces
{
    // The asked name when no clip has it exactly (case counts), else the name
    // followed by a space and the first free number from 2 to 99; the asked
    // name again when all of those are taken.
    juce::String uniqueClipName (const std::vector<Clip>& clips, const juce::String& asked);

    // stem + ".mid" in the folder, or stem + " 2.mid", " 3.mid" and on: the
    // first name no file has.
    juce::File freeMidiFile (const juce::File& folder, const juce::String& stem);

    // The report of an individual-pad bounce: n pads bounced, m pads with
    // steps and no sample (at least one of the two is above 0).
    juce::String padsReport (int bounced, int withoutSample);
}
