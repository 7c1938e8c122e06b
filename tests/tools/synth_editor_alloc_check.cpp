// Counts heap allocations on an audio thread that renders the keyboard
// synth (16 held voices) while the message thread drags a "101" fader of
// the keys panel at 1000 steps a second. Prints the count and exits with 0
// only when the audio thread made none:
//   synth_editor_alloc_check [edits]

#include "instruments/KeyboardSynthPanels.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "ThreadAllocationCounter.h"

int main (int argc, char** argv)
{
    const int edits = argc > 1 ? juce::jlimit (1, 100000, juce::String (argv[1]).getIntValue()) : 1000;
    juce::ScopedJuceInitialiser_GUI runtime;
    long counted = 0;
    long blocks = 0;
    {
        KeyboardSynth synth;
        synth.stopTimer();
        auto& panel = *synth.getKeysPanel();
        panel.setSize (1200, 540);
        for (int n = 0; n < 16; ++n)
            synth.noteOn (48 + n, 0.8f);

        Sh101Panel::Fader* fader = nullptr;
        for (auto* c : panel.sh101Panel.getChildren())
            if (auto* f = dynamic_cast<Sh101Panel::Fader*> (c); f != nullptr && f->caption == "Freq")
                fader = f;
        if (fader == nullptr)
            return 2;

        std::atomic<bool> running { true };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> out (2, 256), keys (2, 256), roll (2, 256);
            rendering = true;
            while (running.load())
            {
                out.clear();
                keys.clear();
                roll.clear();
                synth.render (out, 0, 256, &keys, &roll, 48000.0, 120.0);
                ++blocks;
                // Several blocks for every real-time one, with room between
                // them for the editor: a thread that never pauses starves
                // the fader's thread when both share one processor, and
                // the locks they share are spin locks.
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
            rendering = false;
        });

        fader->beginGesture();
        for (int i = 0; i < edits; ++i)
        {
            fader->setNormalisedValue ((float) (i % 200) / 200.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        fader->endGesture();
        running.store (false);
        audio.join();
        counted = allocations.load() + frees.load();
    }
    std::printf ("edits %d blocks %ld allocations %ld\n", edits, blocks, counted);
    return counted == 0 ? 0 : 1;
}
