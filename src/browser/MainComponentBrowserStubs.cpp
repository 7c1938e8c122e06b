// Stand-ins for the neighbours the browser calls (page arrival handling,
// page messages, saved pages, link fetching) until their owners build them.
// Each keeps the least the browser needs.

#include "app/MainComponent.h"
#include "app/MainHelpers.h"
#include "browser/PageBrowser.h"

void MainComponent::fetchLink (const juce::String& address, const juce::String& description)
{
    juce::ignoreUnused (address, description);
}
