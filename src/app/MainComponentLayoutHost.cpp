// What the layout's drag bars and title bars read and change of the window.

#include "app/MainComponent.h"

juce::Component& MainComponent::layoutWindow()
{
    return *this;
}

void MainComponent::layOutAgain()
{
    resized();
}

int MainComponent::sectionCount() const
{
    return numSections;
}

int MainComponent::sectionHeightLimit (int section, bool maximum) const
{
    return maximum ? sectionMaximum (section) : sectionMinimum (section);
}

juce::String MainComponent::sectionHeightKey (int section) const
{
    return sectionKey (section);
}

// Reads laidOutHeights, which is kept apart from the sectionHeights that storedSectionHeight
// returns; the caller must pass a valid section index.
int MainComponent::laidOutSectionHeight (int section) const
{
    return laidOutHeights[section];
}

int MainComponent::storedSectionHeight (int section) const
{
    return sectionHeights[section];
}

// Sets only the stored height to 0: the laid-out one keeps its value, and no layout runs here.
void MainComponent::forgetSectionHeight (int section)
{
    sectionHeights[section] = 0;
}

PaneState& MainComponent::paneLayout()
{
    return paneState;
}

bool MainComponent::isModularLayout() const
{
    return modularMode;
}

juce::Rectangle<int> MainComponent::zoneArea (int zone) const
{
    return zoneRects[zone];
}

// Hands out the stored width itself, so an assignment by the caller lands straight in zoneWidths.
int& MainComponent::zoneRowWidth (int row)
{
    return zoneWidths[row];
}

bool MainComponent::isBrowserSection (int section) const
{
    return section == browserSection;
}

// Sections numbered below the browser count as devices, and so does 30, whatever the browser's
// number is.
bool MainComponent::isDeviceSection (int section) const
{
    return section < browserSection || section == 30;
}
