// Muted steps of the Glitch pattern are silent on the engine's output: a
// steady tone plays through the playing clip's Glitch with a run of Mute
// steps at Dry/Wet 100 %; numpy reads the rendered file and measures each
// muted span.

#include "audio/OutputLevel.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "tools/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
    // Prints one line per fault, "ok" when there is none: inside every span
    // (start and end in samples) the peak stays below -60 dBFS apart from
    // 1 ms at each edge, and the open steps before it pass the tone.
    const char* const spanScript = R"PY(
import sys
import numpy as np
from scipy.io import wavfile
rate, x = wavfile.read(sys.argv[1])
x = np.abs(x.astype(np.float64)).max(axis=1)
edge = int(np.ceil(rate * 0.001))
faults = []
spans = [int(v) for v in sys.argv[2:]]
for a, b in zip(spans[0::2], spans[1::2]):
    inner = x[a + edge:b - edge]
    peak = 20 * np.log10(max(inner.max(), 1e-12))
    if peak >= -60:
        worst = a + edge + int(inner.argmax())
        faults.append("span %d..%d: %.1f dBFS at %d" % (a, b, peak, worst))
    before = x[max(0, a - 2 * edge - int(rate * 0.02)):a - 2 * edge]
    if before.size == 0 or before.max() < 0.4:
        faults.append("span %d..%d: the open step before it is not heard" % (a, b))
print("\n".join(faults) if faults else "ok")
)PY";

    struct Case
    {
        double rate, bpm;
        int block;
        int firstMuted, mutedSteps;   // a run of Mute steps, wrapping after step 15
    };

    struct GlitchMute : ::testing::TestWithParam<Case> {};
}

TEST_P (GlitchMute, ARunOfMutedStepsIsSilentBetweenItsEdges)
{
    if (! TestTools::haveTool ("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is missing";
    const auto k = GetParam();
    TempFolder files;

    // A 0.5 tone, looping, played as the clip.
    const int toneLength = (int) k.rate;
    juce::AudioBuffer<float> tone (2, toneLength);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < toneLength; ++i)
            tone.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / k.rate));
    juce::MemoryAudioSource source (tone, false, true);

    auto engine = std::make_unique<OutputLevel>();
    engine->setSource (&source);
    engine->prepareToPlay (k.block, k.rate);
    engine->hostTempo.store (k.bpm);
    std::uint64_t steps = 0;
    for (int s = k.firstMuted; s < k.firstMuted + k.mutedSteps; ++s)
        steps |= std::uint64_t { 6 } << (4 * (s % 16));
    GlitchSettings glitch;
    glitch.glitchOn = true;
    glitch.glitchKind = 1;
    glitch.glitchA = 0.2f;   // 1/16
    glitch.glitchB = 1.0f;   // Dry/Wet 100 %
    glitch.glitchSteps = steps;
    engine->setClipGlitch (glitch, true);

    // Two passes of the 16 steps.
    const int slice = GlitchProcessor::sliceSamples (0.2f, k.bpm, k.rate);
    const int total = 32 * slice;
    juce::AudioBuffer<float> out (2, total + k.block), chunk (2, k.block);
    for (int at = 0; at < total; at += k.block)
    {
        engine->getNextAudioBlock (juce::AudioSourceChannelInfo (chunk));
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, at, chunk, c, 0, k.block);
    }
    out.setSize (2, total, true);
    engine->setSource (nullptr);
    const auto file = files / "glitch.wav";
    ASSERT_TRUE (WavFiles::writeFloat (file, out, k.rate));

    // Every whole run in the two passes (a run from step 0 on is clipped by
    // the start and measured in the second pass only).
    juce::StringArray args { "/usr/bin/python3", "-c", spanScript, file.getFullPathName() };
    for (int pass = 0; pass < 2; ++pass)
    {
        const int from = (pass * 16 + k.firstMuted) * slice;
        const int to = from + k.mutedSteps * slice;
        if (from >= 2 * slice && to <= total)
            args.addArray ({ juce::String (from), juce::String (to) });
    }
    ASSERT_GE (args.size(), 6);
    EXPECT_EQ (TestTools::run (args).trim(), "ok");
}

// Rates, tempos, block sizes and where the run lies (the last case wraps
// from step 15 to step 0).
INSTANTIATE_TEST_SUITE_P (Runs, GlitchMute, ::testing::Values (
    //     rate     bpm    block first steps
    Case { 48000.0, 120.0, 512,   4,    4 },
    Case { 44100.0, 100.0, 441,   6,    3 },
    Case { 96000.0, 140.0, 1024,  8,    2 },
    Case { 48000.0,  90.0, 256,  14,    4 }));
