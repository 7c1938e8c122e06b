/*
 * Drives a MasterChain directly and looks into its members to check the hand-over of settings, the
 * handling of odd calls, and the meters. New settings wait as pending until a process call takes
 * them, so a test sets them, runs audio or an empty call, and then compares block states or meter
 * values. The integrated loudness is also checked on a history made by hand. Freedom from
 * allocations is checked by a separate tool run as a child process.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include "MasterChainTestTools.h"

using namespace ChainTest;

namespace
{
    // Samples one delay value of the left channel per band. That is enough after feed, because
    // noise through a boosted band leaves it nonzero.
    bool eqStateClear (const MasterBlockState& s)
    {
        return s.eqLow.z1[0] == 0.0 && s.eqMid.z1[0] == 0.0 && s.eqHigh.z1[0] == 0.0;
    }

    // Gives the low, mid and high bands a gain of 6, so that noise leaves something behind in each
    // of the three filters for eqStateClear to find.
    MasterBlock boostedEq()
    {
        auto b = makeMasterBlock (masterEq, 0);
        b.params[0] = b.params[2] = b.params[5] = 6.0f;
        return b;
    }

    // Also takes any pending settings, since it goes through process. The fixed seed makes each
    // run see the same noise.
    void feed (MasterChain& chain, int samples = 2048)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        pinkNoise (buffer, 0, samples, 1.0f, 17);
        chain.process (buffer, 0, samples, 120.0);
    }

    // With zero samples no filter moves, so a state found clear afterwards was cleared by the
    // hand-over itself and not by the audio.
    void handOver (MasterChain& chain)
    {
        juce::AudioBuffer<float> none (2, 16);
        chain.process (none, 0, 0, 120.0);   // takes settings, processes nothing
    }
}

TEST (MasterChainHandOver, BusyLockKeepsTheOldSettings)
{
    MasterSettings narrow;
    narrow.imager.on = true;
    narrow.imager.width = 0.0f;
    auto chain = makeChain (48000.0, MasterSettings());
    // Makes the default settings active first. Without this call there would be no old image for
    // the busy lock to preserve.
    feed (*chain);

    chain->setSettings (narrow);
    auto stereo = [] { auto b = sine (2, 512, 48000.0, 440.0, 0.5f); b.applyGain (1, 0, 512, -1.0f); return b; };
    {
        // Held by the same thread that calls process. A SpinLock is not re-entrant, so a process
        // that waited for the lock would hang here; it has to try the lock and carry on with what
        // it has.
        const juce::SpinLock::ScopedLockType hold (chain->settingsLock);
        auto buffer = stereo();
        chain->process (buffer, 0, 512, 120.0);
        EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.4f);   // still the old, unchanged image
        // The flag stays up after the failed try, which is what makes the next call pick the
        // settings up.
        EXPECT_TRUE (chain->pendingChanged);
    }
    auto buffer = stereo();
    chain->process (buffer, 0, 512, 120.0);
    EXPECT_LT (buffer.getMagnitude (0, 0, 512), 1.0e-6f);    // L = -R made mono: silence
    EXPECT_FALSE (chain->pendingChanged);
    EXPECT_EQ (chain->activeSettings, narrow);
}

TEST (MasterChainHandOver, StatesResetOnlyWhenTheirKindOrUseChanges)
{
    auto three = withBlocks ({ boostedEq(), boostedEq(), boostedEq() });
    auto chain = makeChain (48000.0, three);
    feed (*chain);
    // The states must be filled before the change, or the checks for a clear state would pass
    // without any reset.
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE (eqStateClear (chain->blockStates[i]));

    // EQ -> Limiter at index 2 resets slot 2 only; toggling on resets nothing.
    auto changed = three;
    changed.blocks[2] = makeMasterBlock (masterLimiter, 0);
    changed.blocks[0].on = false;
    chain->setSettings (changed);
    handOver (*chain);
    EXPECT_FALSE (eqStateClear (chain->blockStates[0]));
    EXPECT_FALSE (eqStateClear (chain->blockStates[1]));
    EXPECT_TRUE (eqStateClear (chain->blockStates[2]));
    changed.blocks[0].on = true;
    chain->setSettings (changed);
    handOver (*chain);
    EXPECT_FALSE (eqStateClear (chain->blockStates[0]));

    // Remove the last block and re-add it: a reset only when the audio side saw the removal.
    auto two = withBlocks ({ boostedEq(), boostedEq() });
    chain->setSettings (two);
    feed (*chain);
    auto one = two;
    one.blockCount = 1;
    // The second call replaces the pending settings before process runs. The audio side goes from
    // two blocks to the same two blocks and has nothing to reset.
    chain->setSettings (one);
    chain->setSettings (two);
    handOver (*chain);
    EXPECT_FALSE (eqStateClear (chain->blockStates[1]));
    // This time a process call lies between removal and return, so slot 1 starts afresh while slot
    // 0 keeps its filters.
    chain->setSettings (one);
    handOver (*chain);
    chain->setSettings (two);
    handOver (*chain);
    EXPECT_TRUE (eqStateClear (chain->blockStates[1]));
    EXPECT_FALSE (eqStateClear (chain->blockStates[0]));
}

TEST (MasterChainHandOver, FxStateStaysWithItsSlot)
{
    auto fx = withBlocks ({ makeMasterBlock (masterFx, 1) });
    auto chain = makeChain (48000.0, MasterSettings());
    EXPECT_EQ (chain->fxPublished[0].load(), nullptr);
    chain->setSettings (fx);
    // The state is there right after setSettings, before any process call. The calling thread
    // builds and prepares it, and the audio side only has to load the pointer.
    FxProcessor* first = chain->fxPublished[0].load();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->prepared);
    feed (*chain);

    chain->setSettings (withBlocks ({ makeMasterBlock (masterEq, 0) }));
    handOver (*chain);
    chain->setSettings (fx);
    handOver (*chain);
    // An FX block that leaves and comes back finds the same object. fxStates holds it while
    // fxPublished carries its address, and the slot's time as an EQ frees neither.
    EXPECT_EQ (chain->fxPublished[0].load(), first);
    EXPECT_EQ (chain->fxStates[0].get(), first);
    // Reset on the kind change: the delay line is empty again.
    EXPECT_TRUE (std::all_of (first->delayLeft.begin(), first->delayLeft.end(), [] (float v) { return v == 0.0f; }));
    // A re-prepare at a new rate reaches the FX state too.
    chain->prepare (96000.0);
    EXPECT_EQ (first->sampleRate, 96000.0);
}

TEST (MasterChainHandOver, ChainOffStillImagesAndMeasures)
{
    auto s = withBlocks ({ makeMasterBlock (masterLimiter, 0) }, false);
    s.imager.on = true;
    s.imager.width = 0.0f;
    auto chain = makeChain (48000.0, s);
    auto buffer = sine (2, 48000, 48000.0, 1000.0, 1.9952623f);
    // Left peaks at 1.995 and right at 0.998. Width 0 makes both the mean, about 1.496, which
    // explains the 1.4 bounds below; a working limiter would have kept the level under 1.
    buffer.applyGain (1, 0, 48000, 0.5f);
    run (*chain, buffer);
    for (int i = 0; i < 48000; i += 97)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
    EXPECT_GT (buffer.getMagnitude (0, 48000), 1.4f);   // no limiting
    EXPECT_EQ (chain->gainReduction.load(), 0.0f);
    EXPECT_GT (chain->momentaryLufs.load(), -10.0f);
    // The exchange reads the peak and clears it in one step.
    EXPECT_GT (chain->peak.exchange (0.0f), 1.4f);
}

TEST (MasterChainEdges, OddCallsAndRates)
{
    MasterChain chain;
    auto eq = boostedEq();
    auto settings = withBlocks ({ eq, makeMasterBlock (masterWidth, 0) });
    settings.blockCount = 40;   // from code: used as eight
    chain.setSettings (settings);
    auto buffer = sine (2, 512, 48000.0, 100.0, 0.5f);
    // A copy taken before any call, as the reference for which samples were left alone.
    const juce::AudioBuffer<float> input (buffer);
    chain.process (buffer, 0, 512, 120.0);   // before prepare: nothing, but the settings are taken
    EXPECT_EQ (buffer.getSample (0, 100), input.getSample (0, 100));
    EXPECT_EQ (chain.activeSettings, settings);

    // An unusable rate falls back to 48000 Hz. 1000 Hz is refused as well, though it is a positive
    // number. The block length is a tenth of a second, so 48000 gives 4800 and 44100 gives 4410.
    for (double rate : { 1000.0, 0.0, -5.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        chain.prepare (rate);
        EXPECT_EQ (chain.sampleRate, 48000.0);
        EXPECT_EQ (chain.blockLength, 4800);
    }
    chain.prepare (44100.0);
    EXPECT_EQ (chain.blockLength, 4410);

    // None of these calls has a sample to work on: a zero or negative length, a start at 600 in a
    // buffer of 512, and a buffer without channels.
    chain.process (buffer, 0, 0, 120.0);
    chain.process (buffer, 0, -3, 120.0);
    chain.process (buffer, 600, 10, 120.0);
    juce::AudioBuffer<float> empty;
    chain.process (empty, 0, 512, 120.0);
    EXPECT_EQ (buffer.getSample (0, 100), input.getSample (0, 100));

    // startSample > 0 touches only its range.
    chain.process (buffer, 100, 50, 120.0);
    // Samples 99 and 150 are the direct neighbours of the range 100 to 149, so an error of one at
    // either end shows up.
    EXPECT_EQ (buffer.getSample (0, 99), input.getSample (0, 99));
    EXPECT_EQ (buffer.getSample (0, 150), input.getSample (0, 150));
    EXPECT_NE (buffer.getSample (0, 120), input.getSample (0, 120));

    // One channel: the EQ runs, Width and the meters count it twice.
    juce::AudioBuffer<float> mono (1, 48000);
    pinkNoise (mono, 0, 48000, 1.0f, 2);
    run (chain, mono, 1024);
    EXPECT_TRUE (std::isfinite (mono.getSample (0, 47999)));
    EXPECT_NEAR (chain.correlation.load(), 1.0f, 1.0e-6f);
}

TEST (MasterChainMeters, CorrelationSilenceAndNaN)
{
    struct Case { float rightGain; float expected; };
    for (const auto& c : { Case { 1.0f, 1.0f }, Case { -1.0f, -1.0f }, Case { 0.0f, 0.0f } })
    {
        auto chain = makeChain (48000.0, MasterSettings());
        auto buffer = sine (2, 48000, 48000.0, 300.0, 0.5f);
        buffer.applyGain (1, 0, 48000, c.rightGain);
        // The case with gain 0 clears both channels, so the expected 0 stands for complete silence
        // and not for one silent side.
        if (c.rightGain == 0.0f)
            buffer.clear();
        run (*chain, buffer, 480);
        EXPECT_NEAR (chain->correlation.load(), c.expected, 1.0e-4f) << c.rightGain;
    }

    auto chain = makeChain (48000.0, MasterSettings());
    juce::AudioBuffer<float> silence (2, 48000 * 4);
    silence.clear();
    run (*chain, silence);
    // The loudness is -0.691 + 10 log10 (power). Silence comes out as if the power were 1e-12,
    // giving -120.691, while the plain -120 below means that there is no result yet.
    EXPECT_NEAR (chain->momentaryLufs.load(), -120.691f, 1.0e-3f);
    EXPECT_NEAR (chain->shortTermLufs.load(), -120.691f, 1.0e-3f);
    EXPECT_EQ (integratedLoudness (*chain), -120.0f);

    // A NaN or an infinity in the audio leaves every meter finite.
    auto noisy = sine (2, 48000, 48000.0, 300.0, 0.5f);
    // Both bad samples lie in the first 200 ms of the second. A filter that had kept a NaN would
    // still spoil the later blocks, so the level check further down shows that the meter
    // recovered.
    noisy.setSample (0, 100, std::nanf (""));
    noisy.setSample (1, 5000, std::numeric_limits<float>::infinity());
    run (*chain, noisy, 512);
    EXPECT_TRUE (std::isfinite (chain->momentaryLufs.load()));
    EXPECT_TRUE (std::isfinite (chain->shortTermLufs.load()));
    EXPECT_TRUE (std::isfinite (chain->correlation.load()));
    EXPECT_TRUE (std::isfinite (chain->peak.load()));
    EXPECT_TRUE (std::isfinite (integratedLoudness (*chain)));
    EXPECT_GT (chain->momentaryLufs.load(), -20.0f);

    // A reset request clears the loudness meter but keeps the correlation.
    chain->resetRequested = true;
    juce::AudioBuffer<float> tiny (2, 10);
    tiny.clear();
    chain->process (tiny, 0, 10, 120.0);
    EXPECT_EQ (chain->historyCount.load(), 0);
    EXPECT_EQ (chain->momentaryLufs.load(), -120.0f);
    EXPECT_FALSE (chain->resetRequested.load());
}

TEST (MasterChainMeters, HistoryStopsAtOneHourWhileMomentaryGoesOn)
{
    // 8 kHz keeps the hour short: 800 samples per 100 ms block.
    auto chain = makeChain (8000.0, MasterSettings());
    juce::AudioBuffer<float> quiet (2, 800 * 1000);
    quiet.clear();
    // Each run adds 800000 / 800 = 1000 blocks, so 36 runs give 36000 entries, one hour at ten per
    // second.
    for (int i = 0; i < 36; ++i)
        run (*chain, quiet);
    EXPECT_EQ (chain->historyCount.load(), 36000);
    auto loud = sine (2, 2000, 8000.0, 100.0, 0.5f);
    run (*chain, loud, 200);
    EXPECT_EQ (chain->historyCount.load(), 36000);
    EXPECT_GT (chain->momentaryLufs.load(), -20.0f);
    // The scope is a ring of 2048 samples that advances once per audio sample. 28802000 % 2048 is
    // 976, so the newest sample sits at 975; adding 2047 before the modulo steps back by one
    // without going negative.
    EXPECT_EQ (chain->scopeWriteIndex.load(), (36 * 800000 + 2000) % 2048);
    EXPECT_EQ (chain->scopeLeft[(size_t) ((chain->scopeWriteIndex.load() + 2047) % 2048)].load(), loud.getSample (0, 1999));
}

TEST (IntegratedLoudness, GatingOnAHandMadeHistory)
{
    // The inverse of the loudness formula: -20 LUFS becomes 10^(-1.9309), about 0.0117.
    auto lufsToPower = [] (double l) { return (float) std::pow (10.0, (l + 0.691) / 10.0); };
    std::vector<float> h;
    EXPECT_EQ (integratedLoudness (h.data(), 0), -120.0f);
    h.assign (3, lufsToPower (-20));
    // Three entries are too few for a result, so the answer is the same -120 as for an empty
    // history.
    EXPECT_EQ (integratedLoudness (h.data(), 3), -120.0f);
    h.assign (100, lufsToPower (-20));
    EXPECT_NEAR (integratedLoudness (h.data(), 100), -20.0f, 1.0e-4f);
    // Quieter than 10 LU under the rest: gated out. Under -70: gated out.
    h.insert (h.end(), 100, lufsToPower (-35));
    h.insert (h.end(), 100, lufsToPower (-80));
    // With the -80 entries gone, equal parts of -20 and -35 average about -22.9. The relative gate
    // then lies near -32.9 and removes the -35 part.
    EXPECT_NEAR (integratedLoudness (h.data(), (int) h.size()), -20.0f, 0.1f);
    h.assign (50, lufsToPower (-75));
    EXPECT_EQ (integratedLoudness (h.data(), 50), -120.0f);
}

TEST (MasterChainHandOver, AudioThreadNeverAllocates)
{
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/master_chain_alloc_check");
    ASSERT_TRUE (tool.existsAsFile());
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { tool.getFullPathName(), "400" }));
    // Reading ends when the tool closes its output, so the wait comes second. The other way round,
    // a tool with much to print could block on a full pipe.
    const auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (testlimit::remainingMs());
    EXPECT_EQ (process.getExitCode(), 0u) << out;
    EXPECT_TRUE (out.contains ("allocations 0")) << out;

    // The chain editor sending knob changes at 60 Hz.
    juce::ChildProcess panel;
    ASSERT_TRUE (panel.start (juce::StringArray { tool.getFullPathName(), "120", "panel" }));
    const auto panelOut = panel.readAllProcessOutput();
    panel.waitForProcessToFinish (testlimit::remainingMs());
    EXPECT_EQ (panel.getExitCode(), 0u) << panelOut;
    EXPECT_TRUE (panelOut.contains ("allocations 0")) << panelOut;
    // Zero allocations would prove little if no settings had changed hands, so the number of
    // hand-overs is checked too.
    EXPECT_GT (panelOut.fromFirstOccurrenceOf ("handovers ", false, false).getIntValue(), 100) << panelOut;
}
