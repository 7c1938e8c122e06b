#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// Shared pieces of the master section's panels: the palette, the button
// style and the recoloured embedded icons. Message thread only.
namespace MasterPalette
{
    constexpr juce::uint32 brightText = 0xffe7e9ea;
    constexpr juce::uint32 dimText = 0xff9197a1;
    constexpr juce::uint32 border = 0xff22282a;
    constexpr juce::uint32 meterTrack = 0xff0d0f10;
    constexpr juce::uint32 blockFill = 0xff16191c;
    constexpr juce::uint32 selectedFill = 0xff2a2f36;
    constexpr juce::uint32 meterFill = 0xffe8913a;
}

// An icon's file name and its colours, plain and under the mouse.
struct IconLook
{
    juce::String file;
    juce::Colour colour;
    juce::Colour hoverColour;
};

// The dark button of the master section: colours and no keyboard focus.
void styleMasterButton (juce::TextButton& button);

// An embedded icon by its file name ("save.svg"), recoloured; with filled,
// its empty fills take the colour and its strokes in that colour go. Null
// for a name that is not embedded or text that does not parse.
std::unique_ptr<juce::Drawable> loadIconRecoloured (const juce::String& fileName, juce::Colour colour, bool filled);
