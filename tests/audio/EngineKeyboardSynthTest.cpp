// The real keyboard synth inside the engine's render: its keys on the
// synth's bus, its roll on the piano's, nothing without its pointer.

#include "audio/OutputLevel.h"
#include "instruments/KeyboardSynthTestUtil.h"

TEST (EngineKeyboardSynth, KeysAndRollReachTheirOwnBuses)
{
    // The synth is declared outside the loop and its two notes start once, so the detached pass
    // leaves them for the attached one. Key 57 goes to the synth's own bus and the previewed note
    // 60 to the piano's.
    synthtest::SynthWithSampler s;
    s.synth.keyNoteOn (57, 1.0f);
    s.synth.previewNote (60);

    for (const bool attached : { false, true })
    {
        SCOPED_TRACE (attached);
        auto engine = std::make_unique<OutputLevel>();
        engine->prepareToPlay (512, 48000.0);
        if (attached)
            engine->keyboardSynth.store (&s.synth);
        juce::AudioBuffer<float> out (2, 512);
        float loudest = 0.0f;
        for (int block = 0; block < 10; ++block)
        {
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
            loudest = std::max (loudest, out.getMagnitude (0, 512));
        }
        // A ring's write count is in frames, so ten blocks of 512 give 5120 on each of the two
        // routes.
        const auto synthRing = engine->analysisRings[EngineRoute::synth].writeCount.load();
        const auto pianoRing = engine->analysisRings[EngineRoute::piano].writeCount.load();
        if (attached)
        {
            EXPECT_GT (loudest, 0.05f);
            EXPECT_GT (engine->meters[EngineBus::synth + 1].takeLeft(), 0.05f);
            EXPECT_GT (engine->meters[EngineBus::piano + 1].takeLeft(), 0.05f);
            EXPECT_EQ (synthRing, 10u * 512u);
            EXPECT_EQ (pianoRing, 10u * 512u);
            EXPECT_GT (s.synth.keysPeak.load(), 0.05f);
            EXPECT_GT (s.synth.rollPeak.load(), 0.05f);
        }
        else
        {
            EXPECT_EQ (loudest, 0.0f);
            EXPECT_EQ (synthRing, 0u);
        }
        // The engine holds only a raw pointer to the synth, and it is cleared before the engine
        // goes at the end of the pass; the synth itself outlives the loop.
        engine->keyboardSynth.store (nullptr);
    }
}
