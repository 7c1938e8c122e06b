#pragma once

#include "clips/ClipExportRequest.h"
#include "export/ClipExporter.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The sound a clip save writes: the clip's list options (spread, mono,
// normalize), its arpeggiator, every effect device that applies to it and
// the master chain, run offline in a fixed order on a private copy at the
// clip's rate. The length never changes; effect tails are cut at the end.
// Returns an empty buffer for a request without audio or rate, and when
// `shouldExit` answers true between stages or chunks. Uses fresh processor
// states only, never the engine's. Throws std::bad_alloc when a working
// buffer cannot be had.
juce::AudioBuffer<float> renderClipForExport (const ClipExportRequest& request, const ExportExitCheck& shouldExit = {});

namespace ExportRender
{
    // Whether the master chain would change anything with these settings.
    bool masterChainActive (const MasterSettings& master) noexcept;

    // Whether rendering the request could give anything but its own audio:
    // false only when no stage runs, so the clip's samples can be written as
    // they are.
    bool changesSound (const ClipExportRequest& request) noexcept;
}
