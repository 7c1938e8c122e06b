/*
 * Loads SVG icons in a requested colour and applies the shared look of buttons and number fields.
 * An icon passes through a chain: iconSvgText finds its text, recolourIcon edits the colours as
 * plain text, and loadIcon parses the result into a drawable. iconImage and setButtonIcon both
 * build on loadIcon, which returns null when a stage yields nothing.
 */
#include "ui/DrawingHelpers.h"
#include "ui/AppIcons.h"
#include "base/Folders.h"

namespace MainHelpers
{
    juce::String embeddedIconSvg (const juce::String& fileName)
    {
        for (int i = 0; i < AppIcons::namedResourceListSize; ++i)
        {
            // The two resource tables run in parallel: the index that matches the original file
            // name also gives the resource name used for the lookup. The comparison is
            // case-sensitive.
            if (fileName == AppIcons::originalFilenames[i])
            {
                int size = 0;
                if (const auto* data = AppIcons::getNamedResource (AppIcons::namedResourceList[i], size); data != nullptr && size > 0)
                    return juce::String::fromUTF8 (data, size);
                break;
            }
        }
        return {};
    }

    juce::String iconSvgText (const juce::String& fileName)
    {
        // Embedded data wins, so a file of the same name beside the program is read only when
        // there is no embedded text.
        if (auto svg = embeddedIconSvg (fileName); svg.isNotEmpty())
            return svg;

        // Only a plain file name, and only from the program's own folder:
        // never the current working folder.
        if (fileName.isEmpty() || fileName.containsAnyOf ("/\\") || fileName == "." || fileName == "..")
            return {};
        const auto beside = runningExecutable().getParentDirectory().getChildFile (fileName);
        return beside.existsAsFile() ? beside.loadFileAsString() : juce::String();
    }

    juce::String recolourIcon (const juce::String& svgText, juce::Colour colour, bool filled)
    {
        // The mask drops the alpha, and the padding restores leading zeros: 0xff00ff00 becomes
        // ff00, then #00FF00.
        const auto colourText = "#" + juce::String::toHexString ((int) (colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
        auto text = svgText.replace ("currentColor", colourText);
        if (filled)
        {
            // Turns an outline icon into a solid one. This relies on currentColor having been
            // replaced already: stroke="currentColor" is by now stroke="#E7E9EA", say, and only
            // strokes in that colour are removed. Both quote styles are handled because this is
            // text replacement, not XML editing.
            text = text.replace ("fill=\"none\"", "fill=\"" + colourText + "\"")
                       .replace ("fill='none'", "fill='" + colourText + "'")
                       .replace ("stroke=\"" + colourText + "\"", "stroke=\"none\"")
                       .replace ("stroke='" + colourText + "'", "stroke='none'");
        }
        return text;
    }

    std::unique_ptr<juce::Drawable> loadIcon (const juce::String& fileName, juce::Colour colour, bool filled)
    {
        const auto svg = iconSvgText (fileName);
        if (svg.isEmpty())
            return nullptr;
        auto xml = juce::parseXML (recolourIcon (svg, colour, filled));
        if (xml == nullptr)
            return nullptr;
        return juce::Drawable::createFromSVG (*xml);
    }

    juce::Image iconImage (const juce::String& fileName, bool filled)
    {
        // Starts out transparent, so an icon that cannot be loaded gives an empty 18 x 18 image
        // rather than an invalid one. A loaded icon is centred in the 16 x 16 left inside a
        // one-pixel margin.
        juce::Image image (juce::Image::ARGB, 18, 18, true);
        if (auto icon = loadIcon (fileName, juce::Colour (0xffe7e9ea), filled))
        {
            juce::Graphics g (image);
            icon->drawWithin (g, image.getBounds().toFloat().reduced (1.0f), juce::RectanglePlacement::centred, 1.0f);
        }
        return image;
    }

    void setButtonIcon (juce::DrawableButton& button, const juce::String& fileName, bool filled, juce::Colour colour)
    {
        auto normal = loadIcon (fileName, colour, filled);
        auto over = loadIcon (fileName, juce::Colours::white, filled);
        auto down = loadIcon (fileName, juce::Colours::white, filled);
        // DrawableButton makes its own copies, so the three local drawables can be freed on
        // return.
        button.setImages (normal.get(), over.get(), down.get());
    }

    void styleNumberField (juce::TextEditor& editor)
    {
        editor.setMultiLine (false, false);
        editor.setReturnKeyStartsNewLine (false);
        editor.setScrollbarsShown (false);
        editor.setJustification (juce::Justification::centred);
        editor.setBorder (juce::BorderSize<int> (1));
        editor.setIndents (4, 0);
        editor.setFont (juce::Font (13.0f));
        editor.setSelectAllWhenFocused (true);
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff000000));
        editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffe7e9ea));
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff6e7681));
        editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9197a1));
        // setFont covers text entered from now on; this call also restyles what the field already
        // contains.
        editor.applyFontToAllText (juce::Font (13.0f));
    }
}

void styleModuleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    // A named property on the component, for drawing code that looks it up; the on and off states
    // differ only in background, as both text colours are the same.
    button.getProperties().set ("darkEdge", true);
}
