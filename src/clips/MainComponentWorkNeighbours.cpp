#include "app/MainComponent.h"

// Least forms of the neighbours that replacing the clip list calls. Each
// moves to its owner's sources (and leaves this file) when that part is built.

void MainComponent::cancelCellEdit() {}
void MainComponent::queueDetailedAnalysis (const juce::String&) {}
void MainComponent::finishArrangeRecording (bool) { arrangeRecording = false; }
void MainComponent::stopArrangement() { engine.stopArrangement(); }
void MainComponent::cancelRecording() {}
void MainComponent::revealClipRow (int) {}
