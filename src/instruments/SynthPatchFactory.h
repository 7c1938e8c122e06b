#pragma once

#include "instruments/MegaSettings.h"
#include "instruments/Sh101Engine.h"

// Built-in patches of the keyboard synth: 46 for the "101" engine (index 0
// is "Init") and the Mega "Init".
constexpr int factoryPatchCount101 = 46;

// The settings of a "101" factory patch; an index outside 1..45 gives "Init".
Sh101::Settings factoryPatch101 (int index);

// Name of a "101" factory patch ("Init" for index 0 and anything out of range).
const char* factoryPatchName101 (int index);

// Category of a "101" factory patch (0 Leads, 1 Bass, 2 Keys, 3 Brass, 4 Pads,
// 5 Plucks, 6 Drums, 7 FX); -1 for "Init".
int factoryPatchCategory101 (int index);

// The Mega "Init" patch: the record defaults derived from the simple controls.
Mega::Settings megaInitSettings();
