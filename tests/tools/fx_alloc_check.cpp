// Counts calls of the global operator new while prepared FX processors run
// every engine and the harmonizer. Prints "allocations N"; exits 1 unless 0.

#include "effects/dsp/AudioArp.h"
#include "effects/dsp/FxProcessor.h"
#include "effects/dsp/GlitchProcessor.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "AllocationCounter.h"

// Builds and prepares the processors and their settings first, then turns the counter on and feeds
// a one-second stereo sine through them in blocks of 256 samples. Only the processing, the fx
// reset and one deliberate test allocation happen while counting is on, so allocations during
// setup do not matter.
int main()
{
    juce::AudioBuffer<float> buffer (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * 3.14159265 * 220.0 * i / 48000.0));

    FxSettings blocks;
    blocks.reverb.on = blocks.delay.on = blocks.chorus.on = true;
    blocks.harmony.on = true;
    blocks.harmony.inKey = true;
    // Copied from blocks, so this run differs from the first only in its delay type.
    FxSettings grains = blocks;
    grains.delay.type = 3;
    FxSettings single;
    single.on = true;
    single.kind = 1;

    FxProcessor fx;
    fx.prepare (48000.0);
    GlitchProcessor glitch;
    glitch.prepare (48000.0);
    AudioArp arp;
    arp.prepare (48000.0);
    GlitchSettings stutter;
    stutter.glitchOn = true;
    stutter.glitchKind = 1;
    GlitchSettings pattern = stutter;
    pattern.glitchSteps = 0x6543210654321ull;
    GlitchSettings gate = stutter;
    gate.glitchKind = 4;
    GlitchSettings crush = stutter;
    crush.glitchKind = 3;
    ArpSettings arpSettings;
    arpSettings.on = true;
    arpSettings.pattern = 6;

    counting = true;
    ::operator delete (::operator new (16));
    // The direct operator new call before this must have been counted once, which proves the
    // counter is really in place. Exchanging with 0 also keeps that call out of the printed total.
    const long baseline = allocations.exchange (0);
    for (const auto* s : { &blocks, &grains, &single })
        for (int start = 0; start < buffer.getNumSamples(); start += 256)
            fx.process (buffer, start, 256, *s, 120.0);
    // Still counted, so an allocation inside reset fails the check too.
    fx.reset();
    for (const auto* s : { &stutter, &pattern, &gate, &crush })
        for (int start = 0; start < buffer.getNumSamples(); start += 256)
            glitch.process (buffer, start, 256, *s, 120.0);
    for (int start = 0; start < buffer.getNumSamples(); start += 256)
        arp.process (buffer, start, 256, arpSettings, 120.0);
    counting = false;

    std::printf ("allocations %ld\n", allocations.load());
    // With a counter that is not hooked in, the total would be 0 as well; the baseline of 1 rules
    // that out.
    return (baseline == 1 && allocations.load() == 0) ? 0 : 1;
}
