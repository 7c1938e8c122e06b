// The engine at rest, every instrument attached and nothing sounding: its
// blocks are exact zeros and every reader (meters, analysis rings, the
// master's scope and loudness) sees silence; a sound that starts after a long
// rest reaches all of them in its first block, at the sample a fresh engine
// would play it.

#include "audio/OutputLevel.h"
#include "instruments/DrumRack.h"
#include "instruments/KeyboardSynthTestUtil.h"

#include <cstring>
#include <functional>
#include <vector>

namespace
{
    constexpr int block = 256;
    constexpr double rate = 48000.0;

    // The first sample of channel 0 or 1 that is not +0 (n when none).
    int firstSound (const juce::AudioBuffer<float>& b, int n)
    {
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                if (std::signbit (b.getSample (c, i)) || b.getSample (c, i) != 0.0f)
                    return i;
        return n;
    }

    bool ringNewestSilent (const AnalysisRing& ring, int n)
    {
        const auto end = ring.writeCount.load();
        for (int i = 1; i <= n; ++i)
            if (ring.samples[(end - (std::uint32_t) i) & AnalysisRing::mask] != 0.0f)
                return false;
        return true;
    }

    struct RestingEngine
    {
        synthtest::SynthWithSampler keys;
        DrumRack drums;
        juce::AudioTransportSource transport;
        std::unique_ptr<OutputLevel> engine = std::make_unique<OutputLevel>();
        juce::AudioBuffer<float> out { 2, block };
        int rendered = 0;

        RestingEngine()
        {
            juce::AudioBuffer<float> hit (1, 4800);
            for (int i = 0; i < hit.getNumSamples(); ++i)
                hit.setSample (0, i, 0.5f * (float) std::sin (i * 0.03));
            drums.setHear (false);
            drums.assignAudio (0, hit, rate, "Hit", {});
            engine->setSource (&transport);
            engine->setTransport (&transport);
            engine->prepareToPlay (block, rate);
            engine->drumRack.store (&drums);
            engine->keyboardSynth.store (&keys.synth);
            engine->samplePiano.store (&keys.piano);
        }

        ~RestingEngine()
        {
            engine->drumRack.store (nullptr);
            engine->keyboardSynth.store (nullptr);
            engine->samplePiano.store (nullptr);
        }

        // One block; the index of its first sound (block when silent).
        int render()
        {
            out.clear();
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block));
            rendered += block;
            return firstSound (out, block);
        }
    };

    const int routes[] = { EngineRoute::clip, EngineRoute::synth, EngineRoute::sampler, EngineRoute::seq,
                           EngineRoute::piano, EngineRoute::drums, EngineRoute::looper, EngineRoute::master };
}

TEST (EngineRest, IdleBlocksAreExactZerosAndEveryReaderSeesSilence)
{
    RestingEngine e;
    // Longer than every ring, so the rest outlasts what they hold.
    for (int b = 0; b < 200; ++b)
        ASSERT_EQ (e.render(), block) << "block " << b;

    for (int m = 0; m < 9; ++m)
    {
        EXPECT_EQ (e.engine->meters[m].takeLeft(), 0.0f) << m;
        EXPECT_EQ (e.engine->meters[m].takeRight(), 0.0f) << m;
    }
    for (int route : routes)
    {
        const auto& ring = e.engine->analysisRing[route];
        EXPECT_EQ (ring.writeCount.load(), (std::uint32_t) e.rendered) << route;
        EXPECT_TRUE (ringNewestSilent (ring, AnalysisRing::size)) << route;
    }
    const auto& master = e.engine->masterChain;
    EXPECT_EQ (master.historyCount.load(), e.rendered / master.blockLength);
    EXPECT_LE (master.momentaryLufs.load(), -120.0f);
    EXPECT_EQ (master.peak.load(), 0.0f);
    for (int i = 0; i < MasterChain::scopeLength; ++i)
        ASSERT_EQ (master.scopeLeft[(size_t) i].load(), 0.0f) << i;
}

TEST (EngineRest, SoundAfterALongRestReachesEveryReaderInItsFirstBlock)
{
    struct Case
    {
        const char* name;
        int bus, route;
        std::function<void (RestingEngine&)> start;
    };
    const Case cases[] = {
        { "synth key", EngineBus::synth, EngineRoute::synth, [] (RestingEngine& e) { e.keys.synth.keyNoteOn (57, 1.0f); } },
        { "roll note", EngineBus::piano, EngineRoute::piano, [] (RestingEngine& e) { e.keys.synth.previewNote (60); } },
        { "sampler key", EngineBus::sampler, EngineRoute::sampler, [] (RestingEngine& e) { e.keys.piano.noteOn (60, 1.0f); } },
        { "drum pad", EngineBus::drums, EngineRoute::drums, [] (RestingEngine& e) { e.drums.hitPad (0, 1.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RestingEngine fresh;
        c.start (fresh);
        const int expectedStart = fresh.render();
        ASSERT_LT (expectedStart, block);

        RestingEngine e;
        for (int b = 0; b < 200; ++b)
            ASSERT_EQ (e.render(), block);
        for (int m = 0; m < 9; ++m)
            e.engine->meters[m].takeLeft();
        const int historyBefore = e.engine->masterChain.historyCount.load();

        c.start (e);
        EXPECT_EQ (e.render(), expectedStart);
        EXPECT_GT (e.engine->meters[c.bus + 1].takeLeft(), 0.0f);
        EXPECT_GT (e.engine->meters[8].takeLeft(), 0.0f);
        for (int route : { c.route, (int) EngineRoute::master })
        {
            const auto& ring = e.engine->analysisRing[route];
            EXPECT_EQ (ring.writeCount.load(), (std::uint32_t) e.rendered) << route;
            EXPECT_FALSE (ringNewestSilent (ring, block - expectedStart)) << route;
        }
        const auto& master = e.engine->masterChain;
        const int scopeEnd = master.scopeWriteIndex.load();
        bool scopeSounds = false;
        for (int i = 1; i <= block; ++i)
            scopeSounds = scopeSounds || master.scopeLeft[(size_t) ((scopeEnd - i) & (MasterChain::scopeLength - 1))].load() != 0.0f;
        EXPECT_TRUE (scopeSounds);

        // The loudness blocks close where they would and hear the sound.
        while (e.rendered % master.blockLength >= block)
            e.render();
        e.render();
        EXPECT_EQ (master.historyCount.load(), e.rendered / master.blockLength);
        EXPECT_GT (master.historyCount.load(), historyBefore);
        EXPECT_GT (master.momentaryLufs.load(), -100.0f);
    }
}

// Zeros written in any pattern leave the ring as writing them one by one
// would, whether it held sound or was already silent.
TEST (EngineRest, RingSilenceMatchesWrittenZeros)
{
    std::vector<float> tone (40000), zeros (40000, 0.0f);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.25f * (float) std::sin ((double) i * 0.01) + 0.01f;
    struct Step
    {
        bool sound;
        int n;
    };
    const std::vector<std::vector<Step>> patterns = {
        { { true, 100 }, { false, 50 } },
        { { true, 20000 }, { false, 20000 }, { false, 10 }, { true, 7 }, { false, 3 } },
        { { false, 40000 }, { true, 5 }, { false, 16379 }, { false, 2 } },
        { { true, 16384 }, { false, 16383 }, { true, 1 }, { false, 16385 } },
    };
    for (size_t p = 0; p < patterns.size(); ++p)
    {
        SCOPED_TRACE (p);
        auto quick = std::make_unique<AnalysisRing>();
        auto reference = std::make_unique<AnalysisRing>();
        for (const auto& step : patterns[p])
        {
            reference->write (step.sound ? tone.data() : zeros.data(), nullptr, step.n);
            if (step.sound)
                quick->write (tone.data(), nullptr, step.n);
            else
                quick->writeSilence (step.n);
        }
        EXPECT_EQ (quick->writeCount.load(), reference->writeCount.load());
        EXPECT_EQ (std::memcmp (quick->samples, reference->samples, sizeof quick->samples), 0);
    }
}
