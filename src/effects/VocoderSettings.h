#pragma once

// What the vocoder runs with: the modulator input, the carrier and the five
// shaping levels. The main component keeps one copy; the panel edits it.
struct VocoderSettings
{
    int input = 1;        // 1 microphone, 3 piano roll, 4 drum sequencer; kept while off
    int carrier = 1;      // 1 = the Sampler
    bool on = false;
    float mix = 0.8f;
    float sharp = 0.35f;
    float sustain = 0.8f;
    float fill = 0.25f;
    float formant = 0.0f; // -1..1
};
