#pragma once

#include <juce_graphics/juce_graphics.h>

// Text in every script. JUCE draws a string with one typeface and shows a
// box for every character that face lacks; the typeface made here keeps the
// given face for everything it can draw (same outlines, widths and kerning)
// and draws each other character with the first installed face that has it,
// in fontconfig's order of preference for the face's family and style.
// Characters that are invisible by nature (variation selectors, joiners,
// direction marks) take no room and draw nothing; a character no installed
// face has keeps the face's own box. Plain ASCII text goes straight to the
// given face. Usable from any thread.
juce::Typeface::Ptr withFontFallback (juce::Typeface::Ptr typeface);

namespace FontFallback
{
    // The family of the face that draws the character in text of the
    // typeface: its own name, a fallback family, or empty when the
    // character draws nothing.
    juce::String familyFor (juce::Typeface& typeface, juce::juce_wchar character);
}
