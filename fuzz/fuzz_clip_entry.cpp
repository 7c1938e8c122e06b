// Any text as a clip entry of "clip-list.json": every value read is within
// its clamp and finite, and the entry written back reads back the same.
#include "base/JsonRead.h"
#include "clips/ClipEntryKeys.h"
#include "clips/FileTag.h"

#include <cmath>
#include <cstdlib>

namespace
{
    void check (bool ok)
    {
        if (! ok)
            std::abort();
    }

    void checkRange (float v, float lo, float hi) { check (std::isfinite (v) && v >= lo && v <= hi); }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As a list file is read: bytes checked before they become text.
    const auto text = juce::String::createStringFromData (data, (int) size);
    const auto entry = JsonRead::parse (text);

    Clip clip;
    MainHelpers::readClipEntryKeys (entry, clip);

    check (clip.name.isNotEmpty() && clip.description.isNotEmpty());
    check (clip.dither >= 0 && clip.dither <= 3 && clip.fxShown >= 1 && clip.fxShown <= 3 && clip.fxKind == clip.fxShown);
    check (clip.glitchKind >= 0 && clip.glitchKind <= 4 && clip.glitchKind != 3);
    check (clip.pitch >= -24 && clip.pitch <= 24 && clip.fadeIn >= 0 && clip.fadeOut >= 0);
    check (clip.bpm == 0 || (clip.bpm >= 40 && clip.bpm <= 240));
    checkRange (clip.eqHigh, 0, 14000);
    checkRange (clip.fine, -100, 100);
    checkRange (clip.editWidth, 0, 2);
    checkRange (clip.editLength, 0.05f, 1);
    checkRange (clip.compAttack, 0.2f, 80);
    checkRange (clip.fxMix, 0, 1);
    for (size_t i = 0; i < 8; ++i)
    {
        checkRange (clip.eqPointHz[i], 20, 20000);
        checkRange (clip.eqPointQ[i], 0.2f, 12);
        check (clip.eqPointSlope[i] == 12 || clip.eqPointSlope[i] == 24 || clip.eqPointSlope[i] == 96);
    }
    check (clip.fileTags.size() <= 40);

    // What the writer stores reads back to the same entry.
    const auto written = MainHelpers::clipEntryToVar (clip);
    Clip again;
    MainHelpers::readClipEntryKeys (written, again);
    check (juce::JSON::toString (MainHelpers::clipEntryToVar (again)) == juce::JSON::toString (written));

    fileTagsFromVar (entry);
    return 0;
}
