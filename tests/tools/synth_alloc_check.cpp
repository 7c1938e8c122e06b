// Counts heap allocations made by the keyboard synth engines' real-time
// calls (note on and off, LFO steps, voice and block renders). Prints the
// count and exits with 0 only when there were none.

#include "instruments/KeyboardSynth.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "AllocationCounter.h"

int main()
{
    auto synth = std::make_unique<KeyboardSynth>();
    auto patch = KeyboardSynth::defaultSettings();
    float left[16] {}, right[16] {};

    counting = true;
    {
        const juce::SpinLock::ScopedLockType sl (synth->lock);
        auto& sh = synth->sh101Engine;
        auto mono = patch.sh101;
        mono.voiceMode = 0;
        mono.portaMode = 1;
        for (int n = 0; n < 128; ++n) // every key held at once in mono
            sh.noteOn (n, mono, 0.8f);
        for (int b = 0; b < 50; ++b)
        {
            const float lfo = sh.stepLfo (16, mono);
            for (auto& v : sh.voices)
                if (v.active)
                    sh.renderVoice (v, left, right, 16, mono, lfo);
        }
        for (int n = 127; n >= 0; --n)
            sh.noteOff (n, mono);

        auto poly = patch.sh101;
        poly.unison = 3;
        for (int n = 40; n < 80; ++n)
            sh.noteOn (n, poly, 1.0f);
        for (int b = 0; b < 50; ++b)
            sh.renderBlock (left, right, 16, poly);
        sh.releaseAll();

        auto& mega = synth->megaEngine;
        auto fm = patch.mega;
        fm.voices = 12;
        fm.lfo = 5;
        fm.fms = 7;
        for (int n = 30; n < 60; ++n)
            mega.noteOn (n, fm, 0.7f);
        for (int b = 0; b < 100; ++b)
            mega.renderBlock (left, right, 16, fm, 48000.0);
        for (int n = 30; n < 60; ++n)
            mega.noteOff (n, fm);
        fm.voices = 1;
        fm.retrig = false;
        for (int n = 60; n < 80; ++n)
            mega.noteOn (n, fm, 0.7f);
        for (int n = 60; n < 80; ++n)
            mega.noteOff (n, fm);
        mega.releaseAll();
        mega.allNotesOff();
        for (int b = 0; b < 10; ++b)
            mega.renderBlock (left, right, 16, fm, 44100.0);
    }
    counting = false;

    std::printf ("allocations %ld\n", allocations.load());
    return allocations.load() == 0 ? 0 : 1;
}
