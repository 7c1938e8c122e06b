#include "browser/PageCropper.h"

MainComponent::PageCropper::PageCropper (MainComponent& o) : owner (o)
{
    setName ("Page top crop");
    setOpaque (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void MainComponent::PageCropper::mouseEnter (const juce::MouseEvent&)
{
    owner.showHint (owner.pageCropHint());
    repaint();
}

void MainComponent::PageCropper::mouseExit (const juce::MouseEvent&)
{
    owner.clearHint();
    repaint();
}

void MainComponent::PageCropper::mouseDown (const juce::MouseEvent&)
{
    dragStartCrop = owner.pageCrop;
    dragMoved = false;
    repaint();
}

void MainComponent::PageCropper::mouseDrag (const juce::MouseEvent& e)
{
    const int wanted = juce::jlimit (0, owner.maxPageCrop(), dragStartCrop + e.getDistanceFromDragStartY());
    if (wanted != owner.pageCrop)
    {
        dragMoved = true;
        owner.setPageCrop (wanted);
    }
}

void MainComponent::PageCropper::mouseUp (const juce::MouseEvent&)
{
    if (dragMoved)
    {
        owner.applyPageCrop();
        owner.savePageCrop();
    }
    repaint();
}

void MainComponent::PageCropper::mouseDoubleClick (const juce::MouseEvent&)
{
    dragMoved = false;
    owner.setPageCrop (0);
    owner.applyPageCrop();
    owner.savePageCrop();
}

void MainComponent::PageCropper::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (isMouseOver())
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.fillRect (0, getHeight() / 2, getWidth(), 1);
    }
}
