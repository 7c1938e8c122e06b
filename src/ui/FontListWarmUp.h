#pragma once

// JUCE makes its list of installed fonts on the first text measured or
// drawn, by opening every font file of the system: tens of milliseconds,
// more on a system with many fonts. At launch the list is made on another
// thread while the program sets itself up, and the window waits for it
// before its first text.
// The list holds the fonts of the folder of the family the program's text is
// drawn with (Theme::textFamily), as fontconfig finds it, when it is
// installed and JUCE_FONT_PATH is not set: JUCE draws by family name, and
// characters that family lacks are drawn from fontconfig's own choice of
// faces (ui/FontFallback.h), not from this list.
// JUCE's list may be made by one thread only: nothing measures or draws
// text between start() and finish().
namespace FontListWarmUp
{
    void start();
    // Waits until the list is made (at once when start() was never called).
    void finish();
}
