// The engine at rest, every instrument attached and nothing sounding: its
// blocks are exact zeros and every reader (meters, analysis rings, the
// master's scope and loudness) sees silence; a sound that starts after a long
// rest reaches all of them in its first block, at the sample a fresh engine
// would play it.

#include "../../bench/EveryEffectClip.h"
#include "audio/OutputLevel.h"
#include "clips/ClipExportRequest.h"
#include "instruments/DrumRack.h"
#include "instruments/KeyboardSynthTestUtil.h"
#include "support/TransportClockReset.h"
#include "audio/TransportClock.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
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
        const auto& ring = e.engine->analysisRings[route];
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
            const auto& ring = e.engine->analysisRings[route];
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

namespace
{
    // What the readers of an engine hold after a run: the rings, the bus and
    // output meters, the master's loudness, peak and scope, and the shared
    // transport clock.
    struct Readers
    {
        std::vector<std::uint32_t> ringCounts;
        std::vector<float> ringSamples, meters, scope;
        int history = 0, scopeIndex = 0;
        float momentary = 0.0f, shortTerm = 0.0f, masterPeak = 0.0f, output = 0.0f, outputHold = 0.0f;
        double beat = 0.0;

        static Readers of (OutputLevel& engine)
        {
            Readers r;
            for (int route = 0; route < EngineRoute::ringCount; ++route)
            {
                const auto& ring = engine.analysisRings[route];
                r.ringCounts.push_back (ring.writeCount.load());
                r.ringSamples.insert (r.ringSamples.end(), ring.samples, ring.samples + AnalysisRing::size);
            }
            for (auto& m : engine.meters)
            {
                r.meters.push_back (m.takeLeft());
                r.meters.push_back (m.takeRight());
            }
            const auto& master = engine.masterChain;
            for (int i = 0; i < MasterChain::scopeLength; ++i)
                r.scope.push_back (master.scopeLeft[(size_t) i].load() + 2.0f * master.scopeRight[(size_t) i].load());
            r.history = master.historyCount.load();
            r.scopeIndex = master.scopeWriteIndex.load();
            r.momentary = master.momentaryLufs.load();
            r.shortTerm = master.shortTermLufs.load();
            r.masterPeak = master.peak.load();
            r.output = engine.outputLevel.load();
            r.outputHold = engine.outputPeakHold.load();
            r.beat = TransportClock::beatPosition.load();
            return r;
        }
    };

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    void expectSameReaders (const Readers& rested, const Readers& awake)
    {
        EXPECT_EQ (rested.ringCounts, awake.ringCounts);
        EXPECT_TRUE (sameBits (rested.ringSamples, awake.ringSamples));
        EXPECT_TRUE (sameBits (rested.meters, awake.meters));
        EXPECT_TRUE (sameBits (rested.scope, awake.scope));
        EXPECT_EQ (rested.history, awake.history);
        EXPECT_EQ (rested.scopeIndex, awake.scopeIndex);
        EXPECT_EQ (rested.momentary, awake.momentary);
        EXPECT_EQ (rested.shortTerm, awake.shortTerm);
        EXPECT_EQ (rested.masterPeak, awake.masterPeak);
        EXPECT_EQ (rested.output, awake.output);
        EXPECT_EQ (rested.outputHold, awake.outputHold);
        EXPECT_EQ (rested.beat, awake.beat);
    }

    // A clip the transport plays when started.
    struct ClipOnTransport
    {
        juce::AudioBuffer<float> audio { 2, 24000 };
        std::unique_ptr<juce::MemoryAudioSource> memory;

        explicit ClipOnTransport (juce::AudioTransportSource& transport)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (c, i, 0.3f * (float) std::sin (i * 0.02 + c));
            memory = std::make_unique<juce::MemoryAudioSource> (audio, false);
            transport.setSource (memory.get(), 0, nullptr, rate, 2);
        }
    };

    // How a resting engine is woken: what is set up before the rest (on both
    // engines alike) and the change that ends it.
    struct Wake
    {
        const char* name;
        std::function<void (RestingEngine&)> setUp, start;
        bool sounds = true;
    };

    // One run: the set-up, a long rest, the change, then `after` blocks. An
    // awake run wakes the engine before every block, as a setter would, so
    // it renders every block in whole.
    struct WakeRun
    {
        std::vector<float> output;   // the blocks after the change, both channels
        Readers readers;
        std::uint64_t restBlocksBefore = 0;
        int firstSound = 0;
    };

    WakeRun runWake (const Wake& wake, bool awake, int after)
    {
        TransportClockReset clock;
        RestingEngine e;
        std::unique_ptr<ClipOnTransport> clip;
        if (std::string (wake.name).rfind ("clip", 0) == 0)
            clip = std::make_unique<ClipOnTransport> (e.transport);
        if (wake.setUp)
            wake.setUp (e);
        auto block = [&]
        {
            if (awake)
                e.engine->wakeFromRest();
            return e.render();
        };
        for (int b = 0; b < 200; ++b)
            block();
        WakeRun run;
        run.restBlocksBefore = e.engine->restBlocks.load();
        wake.start (e);
        run.firstSound = block();
        for (int b = 0;; ++b)
        {
            for (int c = 0; c < 2; ++c)
                run.output.insert (run.output.end(), e.out.getReadPointer (c), e.out.getReadPointer (c) + ::block);
            if (b + 1 == after)
                break;
            block();
        }
        run.readers = Readers::of (*e.engine);
        e.transport.stop();
        e.transport.setSource (nullptr);
        return run;
    }
}

// Every idle block after the first is a rest block, and after a long rest
// every reader holds what a never-resting engine leaves there.
TEST (EngineRest, RestingLeavesEveryReaderWhereTheWholeRenderWould)
{
    const Wake idle { "idle", {}, [] (RestingEngine&) {}, false };
    const auto rested = runWake (idle, false, 1);
    const auto awake = runWake (idle, true, 1);
    EXPECT_GE (rested.restBlocksBefore, 198u);
    EXPECT_EQ (awake.restBlocksBefore, 0u);
    EXPECT_TRUE (sameBits (rested.output, awake.output));
    expectSameReaders (rested.readers, awake.readers);
}

// Each way of ending a rest brings the whole render back in that block: the
// blocks after it are bit for bit those of an engine that never rested, and
// every reader ends where that engine leaves it.
TEST (EngineRest, EveryWakeGivesTheBlocksOfAnEngineThatNeverRested)
{
    auto beat = std::make_shared<juce::AudioBuffer<float>> (2, 9600);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 9600; ++i)
            beat->setSample (c, i, 0.25f * (float) std::sin (i * 0.05 + c));

    const Wake wakes[] = {
        // The 101's LFO bends the pitch: the note hears where it ran to.
        // (Each synth seeds its voices' detune and noise apart; the same
        // seeds make the two runs comparable.)
        { "synth key with a running LFO",
          [] (RestingEngine& e)
          {
              const juce::SpinLock::ScopedLockType sl (e.keys.synth.lock);
              e.keys.synth.patch.model = 1;
              e.keys.synth.patch.sh101.vcoMod = 0.8f;
              e.keys.synth.patch.sh101.lfoRate = 0.7f;
              for (auto& v : e.keys.synth.sh101Engine.voices)
              {
                  v.noiseSeed = v.driftSeed = 12345u;
                  v.voiceDetune = v.voiceCutoff = 0.0f;
              }
          },
          [] (RestingEngine& e) { e.keys.synth.keyNoteOn (57, 1.0f); } },
        { "roll note", {}, [] (RestingEngine& e) { e.keys.synth.previewNote (60); } },
        // The vibrato moves on through the rest.
        { "sampler key with vibrato", [] (RestingEngine& e) { e.keys.piano.modWheel.store (0.8f); },
          [] (RestingEngine& e) { e.keys.piano.noteOn (60, 1.0f); } },
        { "drum pad", {}, [] (RestingEngine& e) { e.drums.hitPad (0, 1.0f); } },
        { "drum sequence", [] (RestingEngine& e) { e.drums.setStep (0, 0, 0, true); },
          [] (RestingEngine& e) { e.drums.setPlaying (true); } },
        { "clip start", {}, [] (RestingEngine& e) { e.transport.start(); } },
        { "metronome", {}, [] (RestingEngine& e) { e.engine->setMetronome (true, 120.0); } },
        { "count-in", {}, [] (RestingEngine& e) { e.engine->countInRequest.store (1); } },
        { "looper beat", {}, [&beat] (RestingEngine& e) { e.engine->setBeat (beat, true, true, true, 0.8f); } },
        // The page capture's level on the output meter lasts one block, as
        // in the whole render.
        { "capture level", {}, [] (RestingEngine& e) { e.engine->pushOutputPeak (0.5f); }, false },
    };
    for (const auto& wake : wakes)
    {
        SCOPED_TRACE (wake.name);
        const auto rested = runWake (wake, false, 12);
        const auto awake = runWake (wake, true, 12);
        EXPECT_GE (rested.restBlocksBefore, 190u);
        if (wake.sounds)
            EXPECT_LT (awake.firstSound, block);
        EXPECT_EQ (rested.firstSound, awake.firstSound);
        EXPECT_TRUE (sameBits (rested.output, awake.output));
        expectSameReaders (rested.readers, awake.readers);
    }
}

// Once the sound has ended, the engine rests again.
TEST (EngineRest, RestsAgainWhenTheSoundEnds)
{
    RestingEngine e;
    for (int b = 0; b < 4; ++b)
        e.render();
    e.drums.hitPad (0, 1.0f);
    EXPECT_LT (e.render(), block);
    const auto beforeEnd = e.engine->restBlocks.load();
    // The hit is 4800 samples long.
    for (int b = 0; b < 40; ++b)
        e.render();
    EXPECT_GE (e.engine->restBlocks.load(), beforeEnd + 15);
}

namespace
{
    // The playing clip's devices as the program hands them over for a clip.
    void setClipDevices (OutputLevel& engine, const Clip& clip, const std::function<void (FxSettings&)>& changeFx)
    {
        MainHelpers::ClipExportChoices settingsOnly;
        settingsOnly.withAudio = false;
        auto devices = MainHelpers::buildExportRequest (clip, settingsOnly);
        EqDeviceSettings eq;
        eq.points = devices.eqPoints;
        eq.on = devices.eqActive;
        engine.setClipEq (eq, true);
        changeFx (devices.fx);
        engine.setClipFx (devices.fx, true);
        engine.setClipDynamics (devices.compressor, true);
        engine.setClipLimiter (devices.limiter, true);
        engine.setClipColor (devices.color, true);
        engine.setClipGlitch (devices.glitch, true);
    }

    // A master chain of EQ, dynamics and limiter, and a delay whose 1.5 s
    // echoes leave longer silences between them than the half second the
    // engine listens for.
    MasterSettings chainWithALongDelay()
    {
        MasterSettings m;
        m.chainOn = true;
        m.blockCount = 4;
        m.blocks[0].kind = masterEq;
        m.blocks[0].params[1] = 3.0f;
        m.blocks[1].kind = masterDynamics;
        m.blocks[2].kind = masterFx;
        auto& p = m.blocks[2].params;
        p[0] = 1.0f;                                       // delay
        p[2] = 0.5f;                                       // mix
        p[4] = 0.4f;                                       // repeats
        p[11] = (float) (std::log (1500.0) / std::log (2000.0));   // 1.5 s, free time
        m.blocks[3].kind = masterLimiter;
        return m;
    }

    struct AfterEffectsRun
    {
        std::vector<float> tail, again;   // both channels, block after block
        std::uint64_t restBlocks = 0, chainRestBlocks = 0;
        int firstSoundAgain = 0;
    };

    // The clip plays 1 s through its devices and the chain, stops, the
    // engine renders `tailSeconds`; then the clip starts again for 0.5 s.
    // An awake run wakes the engine before every block.
    AfterEffectsRun runAfterEffects (const Clip& clip, const std::function<void (FxSettings&)>& changeFx, bool awake,
                                     double tailSeconds)
    {
        TransportClockReset clock;
        RestingEngine e;
        juce::MemoryAudioSource memory (*clip.audio, false, false);
        e.transport.setSource (&memory, 0, nullptr, rate, 2);
        e.transport.prepareToPlay (block, rate);
        setClipDevices (*e.engine, clip, changeFx);
        e.engine->masterChain.setSettings (chainWithALongDelay());
        const auto render = [&]
        {
            if (awake)
                e.engine->wakeFromRest();
            return e.render();
        };
        const auto keep = [&] (std::vector<float>& into)
        {
            for (int c = 0; c < 2; ++c)
                into.insert (into.end(), e.out.getReadPointer (c), e.out.getReadPointer (c) + ::block);
        };
        AfterEffectsRun run;
        e.transport.start();
        for (int b = 0; b < (int) rate / ::block; ++b)
            render();
        e.transport.stop();
        for (int b = 0; b < (int) (tailSeconds * rate) / ::block; ++b)
        {
            render();
            keep (run.tail);
        }
        run.restBlocks = e.engine->restBlocks.load();
        run.chainRestBlocks = e.engine->masterChain.restingBlocks.load();
        e.transport.setPosition (0.0);
        e.transport.start();
        run.firstSoundAgain = render();
        keep (run.again);
        for (int b = 1; b < (int) (0.5 * rate) / ::block; ++b)
        {
            render();
            keep (run.again);
        }
        e.transport.stop();
        e.transport.setSource (nullptr);
        return run;
    }

    float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float worst = a.size() == b.size() ? 0.0f : 1.0f;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            worst = std::max (worst, std::abs (a[i] - b[i]));
        return worst;
    }
}

// A clip through devices that keep state, with a master chain on, played
// and stopped: once every tail (the clip's 2 s delay and the chain's 1.5 s
// one included) has died away below -120 dBFS, the engine rests again and
// the chain rests over the silence, having left out nothing louder than
// that. The next sound gets its devices in its first block: with devices
// that only depend on what they hear, exactly what an engine that never
// rested plays; with every device on (modulation that runs on its own
// clock included), from the same first sample.
TEST (EngineRest, AfterEffectsItRestsOnceTheTailsDieAndTheNextSoundKeepsItsDevices)
{
    auto steady = everyEffectClip (rate);
    steady.fxChorusOn = false;
    steady.color.tapeOn = false;
    steady.glitchOn = false;
    struct Case
    {
        const char* name;
        Clip clip;
        bool sameAgain;
    };
    const Case cases[] = { { "steady devices", steady, true }, { "every device", everyEffectClip (rate), false } };
    const auto longDelay = [] (FxSettings& fx)
    {
        fx.harmony.on = fx.harmony.on && fx.chorus.on;   // the steady clip leaves the pitch tracker out too
        fx.reverb.extra[4] = fx.chorus.on ? fx.reverb.extra[4] : 0.0f;
        fx.delay.on = true;
        fx.delay.timeAsNote = false;
        fx.delay.freeTime = 1.0f;   // 2 s
        fx.delay.b = 0.5f;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double tailSeconds = 60.0;
        const auto rested = runAfterEffects (c.clip, longDelay, false, tailSeconds);
        const auto awake = runAfterEffects (c.clip, longDelay, true, tailSeconds);
        EXPECT_EQ (awake.restBlocks, 0u);
        // The rest comes within 5 s of the last sample above -120 dBFS.
        size_t loud = awake.tail.size();
        while (loud > 0 && std::abs (awake.tail[loud - 1]) < OutputLevel::tailSilence)
            --loud;
        const double quietSeconds = tailSeconds - (double) (loud / 2) / rate;
        ASSERT_GT (quietSeconds, 10.0) << "the tails outlast the run";
        const auto quietBlocks = (std::uint64_t) ((quietSeconds - 5.0) * rate) / block;
        EXPECT_GE (rested.restBlocks, quietBlocks);
        EXPECT_GE (rested.chainRestBlocks, quietBlocks);
        EXPECT_LE (largestDifference (rested.tail, awake.tail), OutputLevel::tailSilence);
        EXPECT_EQ (rested.firstSoundAgain, awake.firstSoundAgain);
        EXPECT_LT (rested.firstSoundAgain, block);
        if (c.sameAgain)
            EXPECT_LE (largestDifference (rested.again, awake.again), 1.0e-4f);
    }
}
