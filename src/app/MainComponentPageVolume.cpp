/*
 * Builds the page volume dial and runs the percentage label that appears while it is used. A
 * change on the dial writes and shows the label; letting go, or a change without a press, starts a
 * short wait that hides it again. The armed flag says whether the label is wanted, and a
 * generation counter makes only the latest wait count.
 */
#include "app/MainComponent.h"
#include "ui/MainWidgets.h"

// ---- Page volume readout ---------------------------------------------------------

void MainComponent::buildPageVolumeDial()
{
    if (pageVolumeDial != nullptr)
        return;
    pageVolumeDial = std::make_unique<VolumeDial> (juce::String());
    pageVolumeDial->setShowsIcon (true, false);
    // Value and mute state are set before onChange is attached, so filling the dial does not bring
    // up the label.
    pageVolumeDial->setValue (pageVolume, false);
    pageVolumeDial->setMuted (pageMuted);
    pageVolumeDial->onChange = [this] {
        showPageVolumePercent();
        if (! pageVolumeDial->isPressed())
            armPageVolumePercentHide();
    };
    pageVolumeDial->onDragEnd = [this] { armPageVolumePercentHide(); };
    addChildComponent (*pageVolumeDial);
    pageVolumePercent.setJustificationType (juce::Justification::centred);
    pageVolumePercent.setInterceptsMouseClicks (false, false);
    addChildComponent (pageVolumePercent);
}

void MainComponent::showPageVolumePercent()
{
    if (pageVolumeDial == nullptr)
        return;
    // A dial value of 0.456 is rounded to "46%".
    pageVolumePercent.setText (juce::String (juce::roundToInt (pageVolumeDial->getValue() * 100.0)) + "%", juce::dontSendNotification);
    const bool wasArmed = pageVolumePercentArmed;
    pageVolumePercentArmed = true;
    pageVolumeDial->repaint();
    if (! wasArmed)
        refreshPageVolumePercent();
}

void MainComponent::refreshPageVolumePercent()
{
    if (pageVolumePercentArmed && pageVolumeDial != nullptr && pageVolumeDial->isVisible())
    {
        // A label that has not been given a width yet stays hidden even while armed.
        pageVolumePercent.setVisible (pageVolumePercent.getWidth() > 0);
        if (pageVolumePercent.getWidth() >= 1)
            pageVolumePercent.toFront (false);
        return;
    }
    pageVolumePercent.setVisible (false);
}

void MainComponent::armPageVolumePercentHide()
{
    const int generation = ++pageVolumePercentGeneration;
    juce::Timer::callAfterDelay (450, [safe = juce::Component::SafePointer<MainComponent> (this), generation] {
        auto* main = safe.getComponent();
        if (main == nullptr || generation != main->pageVolumePercentGeneration)
            return;
        // The dial is held again, so the label stays and another 450 ms wait begins.
        if (main->pageVolumeDial != nullptr && main->pageVolumeDial->isPressed())
        {
            main->armPageVolumePercentHide();
            return;
        }
        main->pageVolumePercentArmed = false;
        if (main->pageVolumeDial != nullptr)
            main->pageVolumeDial->repaint();
        main->refreshPageVolumePercent();
    });
}
