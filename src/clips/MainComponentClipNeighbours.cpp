#include "app/MainComponent.h"

// Least forms of neighbours the clip list calls. Each moves to its owner's
// sources (and leaves this file) when that part is built.

void MainComponent::updateWorkBar() {}
void MainComponent::refreshMasterDial() {}
void MainComponent::stopPlayback() {}

void MainComponent::playClip (int, bool, double) {}
void MainComponent::cancelCellEdit() {}

void MainComponent::loadEqPanel() {}
void MainComponent::loadFxPanel() {}
void MainComponent::loadGlitchPanel() {}
void MainComponent::loadCompPanel() {}
void MainComponent::loadLimitPanel() {}
void MainComponent::loadGatePanel() {}
void MainComponent::loadDrivePanel() {}
void MainComponent::loadColorPanel() {}
void MainComponent::resetClipCutFilters (bool) {}
void MainComponent::pushClipEq (bool) {}
void MainComponent::pushClipFx (bool) {}
void MainComponent::pushClipGlitch (bool) {}
void MainComponent::pushClipDynamics (bool) {}
void MainComponent::pushClipColor (bool) {}
void MainComponent::pushClipLimiter (bool) {}
void MainComponent::refreshEditControls() {}
void MainComponent::syncPlayerFadesAndEnvelope() {}
void MainComponent::syncPlayerVolume() {}
void MainComponent::syncPlayerPanWidth() {}
