#include "app/MainComponent.h"

// Least forms of neighbours the clip list calls. Each moves to its owner's
// sources (and leaves this file) when that part is built.

void MainComponent::updateWorkBar() {}
void MainComponent::refreshMasterDial() {}
void MainComponent::stopPlayback() {}

void MainComponent::playClip (int, bool, double) {}

void MainComponent::refreshEditControls() {}
void MainComponent::syncPlayerFadesAndEnvelope() {}
void MainComponent::syncPlayerVolume() {}
void MainComponent::syncPlayerPanWidth() {}
