// The real drum rack inside the engine's render: its sequence on the Seq
// bus, or as the vocoder's modulator.

#include "audio/OutputLevel.h"
#include "instruments/DrumRackTestUtil.h"

using EngineDrumRoutes = drumtest::RackFixture;

// One rack serves both passes while the engine is built anew for each, so meters and ring counts
// start from zero and the second pass cannot pass on levels left over from the first.
TEST_F (EngineDrumRoutes, SequenceFeedsItsBusOrOnlyTheVocoder)
{
    rack->setHear (false);
    rack->assignAudio (0, drumtest::stepSound (1, 48000, 0.5f), 48000.0, "Sound", {});
    rack->setSequenceLength (1);
    // With all 16 steps set, the 20 blocks rendered below (10240 frames, about 0.21 s at 48 kHz)
    // need not wait for one particular step to come round.
    for (int s = 0; s < 16; ++s)
        rack->setStep (0, 0, s, true);

    for (const bool vocoded : { false, true })
    {
        SCOPED_TRACE (vocoded);
        rack->setPlaying (false);
        rack->setPlaying (true);
        auto engine = std::make_unique<OutputLevel>();
        engine->prepareToPlay (512, 48000.0);
        engine->drumRack.store (rack.get());
        if (vocoded)
            engine->setVocoderRouting (4, 0, true, true, 1.0f, 0.35f);
        juce::AudioBuffer<float> out (2, 512);
        float loudest = 0.0f;
        for (int block = 0; block < 20; ++block)
        {
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
            loudest = std::max (loudest, out.getMagnitude (0, 512));
        }
        // Meters are indexed by bus number plus one, while the analysis rings take the route
        // number as it is.
        EXPECT_GT (engine->meters[EngineBus::seq + 1].takeLeft(), 0.1f) << "the Seq meter moves either way";
        EXPECT_EQ (engine->analysisRings[EngineRoute::seq].writeCount.load(), 20u * 512u);
        if (vocoded)
            EXPECT_EQ (loudest, 0.0f) << "the sequence is heard only through the vocoder (silent carrier)";
        else
            EXPECT_GT (loudest, 0.1f);
        EXPECT_EQ (engine->meters[EngineBus::drums + 1].takeLeft(), 0.0f) << "no pad was played";
    }
}
