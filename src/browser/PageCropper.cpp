/*
 * Turns vertical drags on a thin bar into a crop height. A press records the crop in force, drag
 * steps show a new limited value, and the release keeps it only if a step changed something. The
 * bar stores no current crop: it reads and changes it through callbacks.
 */
#include "browser/PageCropper.h"

PageCropper::PageCropper()
{
    setName ("Page top crop");
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void PageCropper::mouseEnter (const juce::MouseEvent&)
{
    if (showHint)
        showHint (true);
    repaint();
}

void PageCropper::mouseExit (const juce::MouseEvent&)
{
    if (showHint)
        showHint (false);
    repaint();
}

void PageCropper::mouseDown (const juce::MouseEvent&)
{
    dragStartCrop = currentCrop ? currentCrop() : 0;
    dragMoved = false;
    repaint();
}

void PageCropper::mouseDrag (const juce::MouseEvent& e)
{
    if (! currentCrop || ! maxCrop || ! showCrop)
        return;
    // The distance counts from the press, so it is added to the crop at the press: 40 plus 25
    // pixels down gives 65.
    const int wanted = juce::jlimit (0, maxCrop(), dragStartCrop + e.getDistanceFromDragStartY());
    if (wanted != currentCrop())
    {
        dragMoved = true;
        showCrop (wanted);
    }
}

void PageCropper::mouseUp (const juce::MouseEvent&)
{
    if (dragMoved && keepCrop)
        keepCrop();
    repaint();
}

void PageCropper::mouseDoubleClick (const juce::MouseEvent&)
{
    dragMoved = false;
    if (showCrop)
        showCrop (0);
    if (keepCrop)
        keepCrop();
}

void PageCropper::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (isMouseOver())
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.fillRect (0, getHeight() / 2, getWidth(), 1);
    }
}
