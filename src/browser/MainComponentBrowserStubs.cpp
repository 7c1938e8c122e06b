// Stand-ins for the neighbours the browser calls (page arrival handling,
// page messages, saved pages) until their owners build them.
// Each keeps the least the browser needs.

#include "app/MainComponent.h"
#include "app/MainHelpers.h"
#include "browser/PageBrowser.h"

bool MainComponent::isPageSaved (const juce::String& address) const
{
    juce::ignoreUnused (address);
    return false;
}
