#include "app/MainComponent.h"
#include "export/MetadataLines.h"

// Least forms of neighbours the clip list calls. Each moves to its owner's
// sources (and leaves this file) when that part is built.

void MainComponent::updateWorkBar() {}
void MainComponent::refreshMasterDial() {}
void MainComponent::scheduleWorkAutosave() {}
void MainComponent::stopPlayback() {}

void MainComponent::quickAnalyzeClip (Clip& clip)
{
    // Without the tempo and key estimators the quick reading only brings the
    // typed lines up to date.
    MainHelpers::writeClipInfoLines (clip);
}
