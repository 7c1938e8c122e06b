// Counts heap allocations made by the keyboard synth's real-time calls: the
// engines' own (note on and off, LFO steps, voice and block renders), then
// the whole block render with the arpeggiator stepping inside it, a
// 4000-note roll playing on the Sampler through the roll clock, and the
// Sampler's note reports recorded into the take. Prints the count and exits
// with 0 only when there were none.

#include "instruments/KeyboardSynth.h"
#include "instruments/SamplePiano.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include <juce_events/juce_events.h>

#include "AllocationCounter.h"

namespace
{
    // The render path: keys held for the arpeggiator, a full roll playing on
    // the Sampler, a take recording the Sampler's notes.
    void renderPath()
    {
        auto piano = std::make_unique<SamplePiano>();
        juce::AudioBuffer<float> clip (2, 24000);
        for (int i = 0; i < clip.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                clip.setSample (c, i, 0.4f * (float) std::sin (0.05 * i));
        piano->loadFromBuffer (clip, "tone", 48000.0);

        auto synth = std::make_unique<KeyboardSynth>();
        synth->setSampler (piano.get());
        {
            const juce::SpinLock::ScopedLockType sl (synth->lock);
            synth->notes.clear();
            for (int i = 0; i < KeyboardSynth::maxRollNotes; ++i)
                synth->notes.push_back ({ (i * 7) % 512, 1 + i % 5, 36 + i % 48, 100 });
        }
        synth->setRollPlaying (true);
        synth->setArpeggiator (true, 6, 4, 3, 0.5f);
        for (int n : { 48, 52, 55, 59 })
            synth->noteOn (n, 0.8f);
        synth->rollRecording.store (true);

        juce::AudioBuffer<float> main (2, 512), keys (2, 512), roll (2, 512);
        counting = true;
        for (int b = 0; b < 400; ++b)
        {
            synth->render (main, 0, 512, &keys, &roll, 48000.0, 140.0);
            synth->recordNoteEvent (60 + b % 12, (b & 1) == 0);
            float tone[64];
            synth->renderHeldNotesTone (tone, 64, 48000.0);
            std::uint64_t held[2];
            synth->getHeldNotes (held);
        }
        counting = false;

        synth->rollRecording.store (false);
        synth->setSampler (nullptr);
    }
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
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

    renderPath();

    std::printf ("allocations %ld\n", allocations.load());
    return allocations.load() == 0 ? 0 : 1;
}
