/*
 * Loads one grey icon on construction and paints it centred in the component, or nothing if
 * loading gave null.
 */
#include "ui/StatusMark.h"
#include "ui/DrawingHelpers.h"

StatusMark::StatusMark()
    : drawable (MainHelpers::loadIcon ("info.svg", juce::Colour (0xff9197a1), false))
{
}

StatusMark::~StatusMark() { drawable.reset(); }

void StatusMark::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        drawable->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}
