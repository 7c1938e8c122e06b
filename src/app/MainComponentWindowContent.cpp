/*
 * Lets a window that holds its content only as a juce::Component drive a MainComponent. create()
 * builds that content, and the other functions get it back by reference and recover its concrete
 * type with dynamic_cast. With content of another type, they do nothing or return false.
 */
#include "app/MainWindowContent.h"
#include "app/MainComponent.h"

std::unique_ptr<juce::Component> MainWindowContent::create()
{
    return std::make_unique<MainComponent>();
}

bool MainWindowContent::isCaptionArea (juce::Component& content, juce::Point<int> point)
{
    auto* main = dynamic_cast<MainComponent*> (&content);
    return main != nullptr && main->isCaptionArea (point);
}

void MainWindowContent::showStartupStatus (juce::Component& content)
{
    if (auto* main = dynamic_cast<MainComponent*> (&content))
        main->showStartupStatus();
}

void MainWindowContent::setStatus (juce::Component& content, const juce::String& text)
{
    if (auto* main = dynamic_cast<MainComponent*> (&content))
        main->setStatus (text);
}

void MainWindowContent::showStartNotice (juce::Component& content, const juce::String& text)
{
    if (auto* main = dynamic_cast<MainComponent*> (&content))
        main->showStartNotice (text);
}

void MainWindowContent::startSound (juce::Component& content)
{
    if (auto* main = dynamic_cast<MainComponent*> (&content))
        main->startSound();
}

// True means the close was handed to beginClose(), not that it has finished. False means quit was
// dropped uncalled, so the caller still has to end things itself.
bool MainWindowContent::requestClose (juce::Component& content, std::function<void()> quit, bool bySignal)
{
    auto* main = dynamic_cast<MainComponent*> (&content);
    if (main == nullptr)
        return false;
    main->beginClose (std::move (quit), bySignal);
    return true;
}
