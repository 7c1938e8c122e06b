#include "app/MainComponent.h"
#include "transport/ArrangeView.h"

// The main component's share of the arranger's panel: building it, the
// "Arrange" button that shows its section, and the refresh after tool commands.

void MainComponent::setupArrangeView()
{
    arrangeView = std::make_unique<ArrangeView> (*this);
    arrangeView->syncEditor();
    // The "Arrange" button's look, hint and click come with the other module
    // buttons (MainControls::setupModuleButtons).
}

void MainComponent::refreshArrangeView()
{
    if (arrangeView == nullptr)
        return;
    arrangeView->syncEditor();
    arrangeView->resized();
    arrangeView->repaint();
}
