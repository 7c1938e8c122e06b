/*
 * Passes the export boxes' choice on as a format index, and shows a status text only when the
 * refresh returns one.
 */
#include "app/MainComponent.h"

int MainComponent::exportFormatIndex() const
{
    return ExportBoxes::formatForId (exportBoxes.format.getSelectedId());
}

void MainComponent::refreshBitDepthBox()
{
    if (const auto text = exportBoxes.refreshBitDepth(); text.isNotEmpty())
        setStatus (text);
}
