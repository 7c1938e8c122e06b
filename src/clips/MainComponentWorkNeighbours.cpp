#include "app/MainComponent.h"

// Least forms of the neighbours that replacing the clip list calls. Each
// moves to its owner's sources (and leaves this file) when that part is built.

void MainComponent::cancelRecording() {}
