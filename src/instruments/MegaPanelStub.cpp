// A plain stand-in for the Mega editor: it keeps the copy and paints a card.

#include "instruments/MegaPanel.h"

MegaPanel::MegaPanel() { setOpaque (true); }

void MegaPanel::refreshControls() { repaint(); }

void MegaPanel::resized() {}

void MegaPanel::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
