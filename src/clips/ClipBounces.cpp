// Names for bounces: unique clip names, free MIDI files and the pads' report.

#include "clips/ClipBounces.h"

namespace ClipBounces
{

juce::String uniqueClipName (const std::vector<Clip>& clips, const juce::String& asked)
{
    auto taken = [&clips] (const juce::String& name)
    {
        for (const auto& c : clips)
            if (c.name == name)
                return true;
        return false;
    };
    if (! taken (asked))
        return asked;
    // With "Kick" and "Kick 2" in the list, asking for "Kick" gives "Kick 3". Asking for "Kick 2"
    // gives "Kick 2 2", as a number already in the name is not counted on.
    for (int i = 2; i <= 99; ++i)
    {
        const auto candidate = asked + " " + juce::String (i);
        if (! taken (candidate))
            return candidate;
    }
    return asked;
}

juce::File freeMidiFile (const juce::File& folder, const juce::String& stem)
{
    // Nothing is created here, so the name is free only until some file takes it; the caller
    // should write soon after asking.
    auto file = folder.getChildFile (stem + ".mid");
    // The numbering goes on past 99, so an earlier bounce is never replaced.
    for (int i = 2; file.exists(); ++i)
        file = folder.getChildFile (stem + " " + juce::String (i) + ".mid");
    return file;
}

juce::String padsReport (int bounced, int withoutSample)
{
    if (bounced == 0)
        return withoutSample > 0 ? "Those pads have steps and no sample." : "The sequence is empty.";
    // Both counts choose their own singular or plural: 3 and 1 give "Bounced 3 pads. 1 pad has
    // steps and no sample."
    auto text = "Bounced " + juce::String (bounced) + (bounced == 1 ? " pad" : " pads");
    if (withoutSample == 0)
        return text + " to the clip list.";
    return text + ". " + juce::String (withoutSample) + (withoutSample == 1 ? " pad has" : " pads have")
           + " steps and no sample.";
}

}
