#pragma once

#include "effects/RackSettings.h"

// How long the reverb with these settings really rings: the reverberation
// time of its impulse response over the whole band (the slope of the
// backward-integrated energy from -5 to -35 dB, taken to 60 dB). The Tone's
// damping, the size and the diffusers make it differ from the Decay knob's
// own time (reverbDecaySeconds). Worked out from the lines' gains and
// filters without running the reverb: a fraction of a millisecond, for the
// message thread, not the audio thread.
double reverbRingSeconds (const FxBlock& reverb) noexcept;
