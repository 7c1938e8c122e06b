#pragma once

class MainComponent;

// The module buttons of the device sections (EQ, FX, Glitch, Sampler,
// Vocoder, Dynamics, Master, Color and MIDI): what showing or hiding one
// does besides laying the window out again.
namespace DeviceButtons
{
    // True for the sections whose buttons go through
    // MainComponent::deviceButtonClicked.
    bool handles (int section);

    // Runs before the relayout when a device section was shown or hidden:
    // a shown effect section loads its panel from its target, a shown MIDI
    // section the arp panel; the Sampler puts its sample on the wave strip
    // while it is on, and gives the strip back to the clip otherwise. Vocoder
    // and Master only lay out again.
    void sectionToggled (MainComponent& main, int section, bool shown);
}
