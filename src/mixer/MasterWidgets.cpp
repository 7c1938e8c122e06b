/*
 * Gives buttons the master section's dark colours and builds icons by recolouring embedded SVG
 * text before parsing it, so setIcons loads four drawables for a button: plain and hover, for off
 * and on.
 */
#include "mixer/MasterWidgets.h"
#include "ui/DrawingHelpers.h"
#include "ui/SharedWidgets.h"

void styleMasterButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    button.setWantsKeyboardFocus (false);
    // Without this a click could still hand the focus to a parent that wants it, as JUCE looks
    // upward from the clicked component.
    button.setMouseClickGrabsKeyboardFocus (false);
}

std::unique_ptr<juce::Drawable> loadIconRecoloured (const juce::String& fileName, juce::Colour colour, bool filled)
{
    // Embedded icons only: a file beside the program never stands in here.
    auto svg = MainHelpers::embeddedIconSvg (fileName);
    if (svg.isEmpty())
        return nullptr;
    auto xml = juce::parseXML (MainHelpers::recolourIcon (svg, colour, filled));
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}

void IconButton::setIcons (IconButton& button, const IconLook& off, const IconLook& on, bool filled)
{
    // A look whose icon fails to load is passed on as null.
    button.setIcons (loadIconRecoloured (off.file, off.colour, filled), loadIconRecoloured (off.file, off.hoverColour, filled),
                     loadIconRecoloured (on.file, on.colour, filled), loadIconRecoloured (on.file, on.hoverColour, filled));
}
