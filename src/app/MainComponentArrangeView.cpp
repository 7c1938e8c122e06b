#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "transport/ArrangeView.h"

// The main component's share of the arranger's panel: building it, the
// "Arrange" button that shows its section, the refresh after tool commands,
// its Loop switch and what its lanes are drawn with.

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

void MainComponent::setArrangeLoopOn (bool on)
{
    arrangeLoopOn = on;
    engine.setArrangeLoop (arrangeLoopOn);
    SettingsStore::setSessionBool ("arrangeLoop", arrangeLoopOn);
}

bool MainComponent::isArrangePlaying() const
{
    return engine.isArrangePlaying();
}

double MainComponent::arrangePosition() const
{
    return engine.getArrangePosition();
}

bool MainComponent::isArrangeRecording() const
{
    return arrangeRecording.load();
}

double MainComponent::arrangeTempo() const
{
    return tempo;
}

int MainComponent::arrangeMeterBeats() const
{
    return meter.beats;
}

int MainComponent::arrangeMeterUnit() const
{
    return meter.unit;
}

const std::vector<Clip>& MainComponent::arrangeClips() const
{
    return clips;
}
