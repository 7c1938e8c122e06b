#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// Common look of the main component's panels: icons from the embedded set,
// recoloured for where they are used, the dark module buttons and the small
// number fields. Message thread only.
namespace MainHelpers
{
    // The SVG text of an icon by file name ("info.svg"), exact and
    // case-sensitive; an icon not embedded is read from a file of that name
    // beside the executable. Empty when neither has it.
    // The SVG text of an icon built into the program; empty for any other name.
    juce::String embeddedIconSvg (const juce::String& fileName);
    juce::String iconSvgText (const juce::String& fileName);

    // The SVG text with "currentColor" set to the colour; when filled, open
    // shapes are filled and strokes in that colour removed.
    juce::String recolourIcon (const juce::String& svgText, juce::Colour colour, bool filled);

    // The recoloured icon, or null when it does not exist or cannot be parsed.
    std::unique_ptr<juce::Drawable> loadIcon (const juce::String& fileName, juce::Colour colour, bool filled);

    // An 18 x 18 transparent image with the icon in light text colour.
    juce::Image iconImage (const juce::String& fileName, bool filled);

    // Normal image in the colour, hover and pressed images in white.
    void setButtonIcon (juce::DrawableButton& button, const juce::String& fileName, bool filled, juce::Colour colour);

    // The small tempo and meter number fields.
    void styleNumberField (juce::TextEditor& editor);
}

// The dark look of module buttons (and the property "darkEdge" for the look-and-feel).
void styleModuleButton (juce::TextButton& button);
