/*
 * Fills the three export boxes and translates their item ids into request values. Bit depth and
 * rate ids are the bits and the Hz themselves, with 1 for the original rate, while format ids go
 * through a switch. refreshBitDepth reads the current format, so it has to run after that
 * selection changes.
 */
#include "export/ExportBoxes.h"

#include "clips/ClipExportRequest.h"

ExportBoxes::ExportBoxes (std::function<void()> formatChanged)
{
    // The initial selections are made without notification, so building the boxes does not call
    // this handler.
    format.onChange = std::move (formatChanged);
    format.addItem ("WAV", 1);
    format.addItem ("AIFF", 2);
    format.addItem ("FLAC", 3);
    format.addItem ("Ogg", 4);
    format.addItem ("Opus", 6);
    format.setSelectedId (1, juce::dontSendNotification);

    bitDepth.addItem ("16-bit", 16);
    bitDepth.addItem ("24-bit", 24);
    bitDepth.addItem ("32-bit float", 32);
    bitDepth.setSelectedId (24, juce::dontSendNotification);

    rate.addItem ("Original", 1);
    rate.addItem ("44100 Hz", 44100);
    rate.addItem ("48000 Hz", 48000);
    rate.addItem ("96000 Hz", 96000);
    rate.setSelectedId (1, juce::dontSendNotification);
}

int ExportBoxes::formatForId (int id) noexcept
{
    switch (id)
    {
        case 2: return exportAiff;
        case 3: return exportFlac;
        case 4: return exportOgg;
        case 6: return exportOpus;
        default: return exportWav;   // no format box item has id 5
    }
}

int ExportBoxes::bitDepthForId (int id) noexcept
{
    return id == 16 || id == 32 ? id : 24;
}

double ExportBoxes::rateForId (int id) noexcept
{
    return id >= 2 ? (double) id : 0.0;
}

juce::String ExportBoxes::refreshBitDepth()
{
    const int id = format.getSelectedId();
    // FLAC holds integer samples only: float is not offered while it is chosen.
    const bool flac = id == 3;
    bitDepth.setItemEnabled (32, ! flac);
    // Float is replaced by 24-bit, and going back to WAV later does not restore it.
    if (flac && bitDepth.getSelectedId() == 32)
        bitDepth.setSelectedId (24, juce::dontSendNotification);
    if (id == 4 || id == 6)
    {
        bitDepth.setEnabled (false);
        return "Ogg and Opus do not store a bit depth.";
    }
    // Needed when the choice moves away from Ogg or Opus, which left the box disabled.
    bitDepth.setEnabled (true);
    return flac ? juce::String ("FLAC stores 16-bit or 24-bit.") : juce::String();
}
