// The engine's prepare sizes and its render block: the clip path, the click,
// the buses and the vocoder routes.

#include "EngineTestSupport.h"
#include "audio/InputTap.h"
#include "audio/TransportClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using EngineTest::makeEngine;

namespace
{
    // A source that writes value(i) for every sample of its region.
    struct FunctionSource : juce::AudioSource
    {
        // The index counts from the start of the requested region, so it begins at 0 again in
        // every block. A signal that has to run on across blocks must add its own offset. The
        // function must be set before the first render, because calling an empty std::function
        // throws.
        std::function<float (int channel, int index)> value;
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                for (int i = 0; i < info.numSamples; ++i)
                    info.buffer->setSample (c, info.startSample + i, value (c, i));
        }
    };

    // The engine with stand-in neighbours that add known signals: a click of
    // 0.1, a Sampler, a keyboard synth's piano roll.
    struct ScriptedEngine : OutputLevel
    {
        // At 0 the click loop does not run at all, so a test that leaves this alone gets no
        // metronome signal.
        float click = 0.0f;
        // Left empty, either function makes its renderer add nothing; a test sets only the
        // neighbours it wants to hear.
        std::function<float (int channel, int index)> sampler, roll;
        int samplerCalls = 0;

        // Adds to what the buffer already holds, as the other scripted renderers do, so signals
        // mixed earlier survive.
        void renderMetronome (juce::AudioBuffer<float>& b, int start, int n) noexcept override
        {
            for (int c = 0; c < b.getNumChannels() && click != 0.0f; ++c)
                juce::FloatVectorOperations::add (b.getWritePointer (c, start), click, n);
        }
        // The call is counted even when no signal is set. Channels 0 and 1 are both written
        // without asking how many the buffer has, so the engine must pass at least two channels
        // here, also when its output is mono.
        void renderSampler (juce::AudioBuffer<float>& b, int n) noexcept override
        {
            ++samplerCalls;
            for (int c = 0; c < 2 && sampler; ++c)
                for (int i = 0; i < n; ++i)
                    b.setSample (c, i, b.getSample (c, i) + sampler (c, i));
        }
        // Only the second buffer, the roll's, receives a signal, and it may be null. The first is
        // left as it came.
        void renderKeyboardSynth (juce::AudioBuffer<float>*, juce::AudioBuffer<float>* r, int n) noexcept override
        {
            for (int c = 0; c < 2 && roll && r != nullptr; ++c)
                for (int i = 0; i < n; ++i)
                    r->setSample (c, i, r->getSample (c, i) + roll (c, i));
        }
        // The keyboard synth's held-note tone stays silent here.
        void renderHeldNotesTone (float*, int) noexcept override {}
        std::uint64_t heldNotesMask() const noexcept override { return 0; }
        float keyboardSynthLevel() const noexcept override { return 0.0f; }
    };

    // The instrument pointers only switch their steps on: the scripted
    // engine's renderers never touch them.
    template <typename T>
    T* presentInstrument()
    {
        // The static gives each T a distinct, non-null address that stays valid for the whole run.
        // It points to an int and not to an instrument, so it must only be compared with null: a
        // renderer that ScriptedEngine does not override must not be reached with it.
        static int token = 0;
        return reinterpret_cast<T*> (&token);
    }

    // The channel number shifts the phase by one radian, so left and right differ and a swapped or
    // copied channel shows up. Two such sources in step peak at 0.8, still below full scale.
    float sine (int c, int i) { return 0.4f * (float) std::sin (0.031 * i + c); }

    // A transport playing a two-channel ramp clip (value k / length at k).
    struct RampClip
    {
        static constexpr int length = 48000;
        // Declared before the memory source, which reads these samples in place; members are
        // destroyed in reverse order, so the samples outlive their reader.
        juce::AudioBuffer<float> audio { 2, length };
        std::unique_ptr<juce::MemoryAudioSource> memory;
        juce::AudioTransportSource transport;

        RampClip()
        {
            // A new clip is a flat 0.5 on both channels, which makes gains easy to read off the
            // output. The ramp appears only after makeRamp.
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < length; ++k)
                    audio.setSample (c, k, 0.5f);
            // The first false means the samples are not copied, so writing to the audio buffer
            // after construction changes what is played. makeRamp and the width test depend on
            // this. The second false turns looping off.
            memory = std::make_unique<juce::MemoryAudioSource> (audio, false, false);
            transport.setSource (memory.get());
        }
        // The transport does not own its source, so it lets go of it before the members are
        // destroyed.
        ~RampClip() { transport.setSource (nullptr); }
        void makeRamp()
        {
            // Each value names its own position: frame 24000 reads 0.5. Neighbouring frames differ
            // by about 2.1e-5, so a read that is off by a single frame is visible at a tolerance
            // of 1e-6.
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < length; ++k)
                    audio.setSample (c, k, (float) k / length);
        }
        // The engine takes the audio source and the transport state through separate calls; here
        // one object is both. Starting comes after prepareToPlay, and the first render then reads
        // the clip from frame 0.
        void attach (OutputLevel& engine, int block)
        {
            engine.setSource (&transport);
            engine.setTransport (&transport);
            engine.prepareToPlay (block, 48000.0);
            transport.start();
        }
    };

    void render (OutputLevel& engine, juce::AudioBuffer<float>& out, int n)
    {
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
    }
}

// ---- Prepare ---------------------------------------------------------------------

TEST (EnginePrepare, EveryWorkingBufferTakesTheBlockOrTheFloor)
{
    // The expected length is the larger of the block and 8192: a block of 512 gives 8192, one of
    // 16384 keeps its size. A rate of 0 is not stored as given but replaced by 48000.
    struct Case { int block; double rate; int length; double stored; };
    for (const auto& k : { Case { 512, 44100.0, 8192, 44100.0 }, Case { 16384, 96000.0, 16384, 96000.0 },
                           Case { 512, 0.0, 8192, 48000.0 } })
    {
        SCOPED_TRACE (k.block);
        auto e = makeEngine();
        e->prepareToPlay (k.block, k.rate);
        EXPECT_EQ (e->sampleRate, k.stored);
        // Each buffer is paired with its channel count. The list reaches into the master chain and
        // the arrangement as well, because their scratch buffers must be able to hold the same
        // block as the engine's own.
        const std::pair<const juce::AudioBuffer<float>*, int> buffers[] = {
            { &e->inputBuffer, 2 }, { &e->modulatorBuffer, 2 }, { &e->carrierBuffer, 2 },
            { &e->vocoderOutBuffer, 2 }, { &e->metronomeBuffer, 2 }, { &e->fallbackToneBuffer, 1 },
            { &e->resampleBuffer, 2 }, { &e->seekHoldBuffer, 8 }, { &e->whatPlaysBuffer, 2 },
            { &e->autoTuneOut, 2 }, { &e->busBufferA, 2 }, { &e->busBufferB, 2 }, { &e->vocoderBusBuffer, 2 },
            { &e->masterChain.scratch, 6 }, { &e->arrangement.trackBuffer, 2 } };
        for (const auto& [buffer, channels] : buffers)
        {
            EXPECT_EQ (buffer->getNumSamples(), k.length);
            EXPECT_EQ (buffer->getNumChannels(), channels);
        }
    }
}

TEST (EnginePrepare, StatesAreSizedForTheRate)
{
    auto e = makeEngine();
    e->prepareToPlay (512, 48000.0);
    EXPECT_EQ (e->widthState.delayLength(), 528);
    EXPECT_EQ (e->clipLimiterState.lookahead, 72);
    EXPECT_EQ (e->clipColorState.colorProcessor.tapeDelayLength, 192);
    EXPECT_EQ (e->clipGlitchState.recordL.size(), 96008u);
    EXPECT_EQ (e->clipFxState.delayLeft.size(), 384008u);
    // Each bus has its own set of device states, sized by the same rules as the clip's.
    for (const auto& bus : e->busState)
    {
        EXPECT_EQ (bus.arp.ringL.size(), 96008u);
        EXPECT_EQ (bus.glitch.recordL.size(), 96008u);
        EXPECT_EQ (bus.fx.delayLeft.size(), 384008u);
        EXPECT_EQ (bus.limiter.lookahead, 72);
    }

    // The same engine is prepared again, so a change of rate must resize the state. At 8000 Hz 1.5
    // ms is 12 frames; at 400000 Hz it would be 600, and the lookahead stops at 512.
    for (const auto& [rate, lookahead] : { std::pair { 8000.0, 12 }, std::pair { 400000.0, 512 } })
    {
        e->prepareToPlay (512, rate);
        EXPECT_EQ (e->clipLimiterState.lookahead, lookahead) << rate;
    }
}

// ---- Clip path ---------------------------------------------------------------------

TEST (EngineRender, FadeInScalesTheClipStart)
{
    auto e = makeEngine();
    RampClip clip;
    clip.attach (*e, 512);
    // The fade-in gain at frame i is (i + 1) / 100: frame 0 gets 0.01, frame 49 gets 0.5 and frame
    // 99 already the full 1, which is why the last two checks can compare exactly. The fade-out
    // length is 0.
    e->setClipFades (100, 0, RampClip::length);
    juce::AudioBuffer<float> out (2, 512);
    render (*e, out, 512);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f / 100.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 49), 0.5f * 50.0f / 100.0f);
    EXPECT_EQ (out.getSample (0, 99), 0.5f);
    EXPECT_EQ (out.getSample (1, 511), 0.5f);
}

TEST (EngineRender, SeekCrossfadesOverEightMilliseconds)
{
    // A block of 1024 has room for the full 384-frame fade. A block of 256 does not, and there the
    // fade is shortened to the block so that it still ends inside it.
    for (const int block : { 1024, 256 })
    {
        SCOPED_TRACE (block);
        auto e = makeEngine();
        RampClip clip;
        clip.makeRamp();
        clip.attach (*e, block);
        juce::AudioBuffer<float> out (2, block);
        render (*e, out, block);   // reads 0 .. block - 1
        // The seek is requested in seconds: 0.5 s at 48 kHz is frame 24000. The next render picks
        // it up at its start, while the old position would have gone on from the end of the first
        // block.
        e->pendingSeekSeconds.store (0.5);
        render (*e, out, block);
        const int fade = std::min (block, 384);
        for (int i = 0; i < block; ++i)
        {
            const float old = (float) (block + i) / RampClip::length;
            const float fresh = (float) (24000 + i) / RampClip::length;
            // The weight of the new position reaches 1 on the last fading frame and not one later.
            // With a block of 256 it is 1/256 at frame 0 and 256/256 at frame 255, so no trace of
            // the old position is left for the next block.
            const float w = i < fade ? (float) (i + 1) / (float) fade : 1.0f;
            ASSERT_NEAR (out.getSample (0, i), old * (1.0f - w) + fresh * w, 1.0e-6f) << i;
        }
        // A negative value means that no seek is waiting; the engine has to put it back, or the
        // next block would seek again.
        EXPECT_LT (e->pendingSeekSeconds.load(), 0.0);
    }
}

TEST (EngineRender, MasterGainDeadBandAndCeiling)
{
    // A gain 0.0004 away from 1 counts as unity and leaves the samples alone, while 0.0006 away is
    // applied. A request of 3 is held at 1.9953, about +6 dB.
    struct Case { float gain; float applied; };
    for (const auto& k : { Case { 1.0004f, 1.0f }, Case { 1.0006f, 1.0006f }, Case { 3.0f, 1.9953f } })
    {
        auto e = makeEngine();
        FunctionSource src;
        src.value = sine;
        e->setSource (&src);
        e->prepareToPlay (256, 48000.0);
        e->setMasterGain (k.gain);
        juce::AudioBuffer<float> out (2, 256);
        render (*e, out, 256);
        // The comparison is exact and starts at frame 0, so the gain must be in full effect from
        // the first sample, without a ramp, and at unity the signal must pass bit for bit.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (1, i), k.applied == 1.0f ? sine (1, i) : sine (1, i) * k.applied) << k.gain;
    }
}

TEST (EngineRender, StoppedTransportSkipsClipShapingButFiltersRun)
{
    auto e = makeEngine();
    FunctionSource src;
    // The left channel is a constant 0.5, which a high cut lets through. The right flips its sign
    // on every sample, the highest frequency the rate can carry, which the same filter removes.
    src.value = [] (int c, int i) { return c == 0 ? 0.5f : ((i & 1) != 0 ? 0.5f : -0.5f); };
    // This transport has no source and is never started. The audio comes from the separate source
    // above, so there is a signal to look at although the transport is stopped.
    juce::AudioTransportSource stopped;
    e->setSource (&src);
    e->setTransport (&stopped);
    e->prepareToPlay (512, 48000.0);
    // Each of these settings would show on the steady left channel if it were applied; the level
    // alone would bring 0.5 down to 0.125.
    e->setClipFades (100, 100, 1000);
    e->setClipLevel (0.25f);
    e->setClipPan (0.8f);
    e->setClipCutFilters (1, true, 0.0f, 2000.0f);
    juce::AudioBuffer<float> out (2, 512);
    render (*e, out, 512);
    EXPECT_NEAR (out.getSample (0, 511), 0.5f, 1.0e-3f) << "no fade, level or balance on the steady left";
    // Only the second half of the block is measured, which gives the filter 256 frames to settle.
    EXPECT_LT (out.getMagnitude (1, 256, 256), 0.05f) << "the high cut still removes the Nyquist tone";
    EXPECT_EQ (e->playheadSequence.load(), 0u) << "no playhead stamp while stopped";
}

// ---- Click --------------------------------------------------------------------------

TEST (EngineRender, ClickFollowsMasterGainAndStaysOutOfMetersAndRings)
{
    // 10000 frames exceed both the prepared block of 512 and the 8192-frame floor of the working
    // buffers, so the click has to be rendered in more than one piece.
    for (const int n : { 512, 10000 })
    {
        SCOPED_TRACE (n);
        ScriptedEngine e;
        e.prepareToPlay (512, 48000.0);
        e.click = 0.1f;
        e.setMasterGain (0.5f);
        juce::AudioBuffer<float> out (2, n);
        render (e, out, n);
        EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.05f);
        EXPECT_FLOAT_EQ (out.getSample (1, n - 1), 0.05f) << "a block longer than the click buffer still scales";
        EXPECT_EQ (e.meters[8].takeLeft(), 0.0f);
        EXPECT_EQ (e.outputLevel.load(), 0.0f);
        const auto& ring = e.analysisRings[EngineRoute::master];
        EXPECT_EQ (ring.writeCount.load(), (std::uint32_t) n);
        // The write count keeps growing while the mask wraps it into the ring, so this slot holds
        // the newest frame. It is 0 although the output at the same frame is 0.05.
        EXPECT_EQ (ring.samples[(size_t) (n - 1) & AnalysisRing::mask], 0.0f);
    }
}

// ---- Buses and vocoder routes -----------------------------------------------------------

TEST (EngineRender, QuietRackPassesItsBusBitIdentical)
{
    ScriptedEngine e;
    e.prepareToPlay (512, 48000.0);
    e.sampler = sine;
    // The pointer's presence alone switches the Sampler step on; the signal comes from the
    // scripted renderer.
    e.samplePiano.store (presentInstrument<EngineSampler>());
    juce::AudioBuffer<float> out (2, 512);
    render (e, out, 512);
    EXPECT_EQ (e.samplerCalls, 1);
    // Exact equality: a bus with no active device must not send its signal through any arithmetic
    // that rounds.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (out.getSample (0, i), sine (0, i));
    EXPECT_FLOAT_EQ (e.meters[EngineBus::sampler + 1].takeLeft(), out.getMagnitude (0, 0, 512));
    EXPECT_EQ (e.analysisRings[EngineRoute::sampler].writeCount.load(), 512u);
}

TEST (EngineRender, XyTargetSamplerFiltersOnlyTheSampler)
{
    // The Sampler and the piano roll play the same fast alternation over a
    // slow clip tone; the same run with and without a low pass aimed at the
    // Sampler (target 6).
    struct Run
    {
        juce::AudioBuffer<float> out { 2, 2048 };
        std::vector<float> clipRing, rollRing, samplerRing;
    };
    // The signal is the same on both channels, so one ring value per frame stands for left and
    // right alike, which the subtraction at the end of the test relies on.
    const auto alternation = [] (int, int i) { return (i & 1) != 0 ? 0.25f : -0.25f; };
    const auto play = [&] (bool filtered)
    {
        Run run;
        ScriptedEngine e;
        FunctionSource clip;
        // The clip function captures this variable by reference and the render loop below advances
        // it, so the slow sine runs on across the four blocks. The alternation needs no offset,
        // because 512 is even and its pattern joins up by itself.
        int offset = 0;
        clip.value = [&offset] (int, int i) { return 0.3f * (float) std::sin (0.01 * (offset + i)); };
        e.setSource (&clip);
        e.prepareToPlay (512, 48000.0);
        e.sampler = alternation;
        e.roll = alternation;
        e.samplePiano.store (presentInstrument<EngineSampler>());
        e.keyboardSynth.store (presentInstrument<EngineSynth>());
        XyFilterSettings xy;
        xy.on = filtered;
        xy.type = 0;
        xy.cutoff = 0.2f;
        xy.target = filtered ? 6 : 0;
        e.setXyFilter (xy);
        juce::AudioBuffer<float> block (2, 512);
        for (offset = 0; offset < 2048; offset += 512)
        {
            render (e, block, 512);
            for (int c = 0; c < 2; ++c)
                run.out.copyFrom (c, offset, block, c, 0, 512);
        }
        const auto ring = [&e] (int route)
        {
            // A new engine writes its ring from slot 0, so after 2048 frames slot i holds frame i.
            // The values are copied out because the engine ends with this call.
            const auto& r = e.analysisRings[route];
            EXPECT_EQ (r.writeCount.load(), 2048u) << route;
            return std::vector<float> (r.samples, r.samples + 2048);
        };
        run.clipRing = ring (EngineRoute::clip);
        run.rollRing = ring (EngineRoute::piano);
        run.samplerRing = ring (EngineRoute::sampler);
        return run;
    };
    const auto plain = play (false);
    const auto filtered = play (true);

    // Both runs get identical input, so routes the filter does not touch must match sample for
    // sample, without a tolerance.
    EXPECT_EQ (filtered.clipRing, plain.clipRing) << "the clip is untouched";
    EXPECT_EQ (filtered.rollRing, plain.rollRing) << "the piano roll's bus is untouched";
    float samplerLeft = 0.0f;
    for (int i = 1536; i < 2048; ++i)   // once the cutoff has glided down
        samplerLeft = std::max (samplerLeft, std::abs (filtered.samplerRing[(size_t) i]));
    EXPECT_LT (samplerLeft, 0.02f) << "the low pass takes the Sampler's alternation away";
    EXPECT_EQ (plain.samplerRing[1], 0.25f) << "unfiltered, the Sampler's ring holds its alternation";

    // The output is the unfiltered mix with only the Sampler's share changed.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (filtered.out.getSample (c, i) - filtered.samplerRing[(size_t) i],
                         plain.out.getSample (c, i) - plain.samplerRing[(size_t) i], 1.0e-6f) << c << " " << i;
}

TEST (EngineRender, ClipDeviceRoutedToABusLeavesTheClip)
{
    ScriptedEngine e;
    FunctionSource clip;
    clip.value = sine;
    e.setSource (&clip);
    e.prepareToPlay (512, 48000.0);
    e.sampler = sine;
    e.samplePiano.store (presentInstrument<EngineSampler>());
    CompressorSettings dynamics;
    dynamics.compOn = true;
    dynamics.compThreshold = 0.0f;
    dynamics.compMakeup = 6.0f;
    e.setClipDynamics (dynamics, true);
    // The first list gives each clip device its route and the second its order value. The third
    // slot is the dynamics device, sent here to the Sampler's bus.
    e.setClipDeviceRoutes ({ 0, 0, EngineRoute::sampler, 0, 0 }, { 0, 0, 0, 0, 0 });
    juce::AudioBuffer<float> out (2, 512);
    render (e, out, 512);
    // A makeup of 6 dB is a factor of about 1.995. The clip at 1 and the bus at 1.995 therefore
    // add up to about 2.995 times the sine.
    const float expectedBus = juce::Decibels::decibelsToGain (6.0f);
    for (const int i : { 100, 300, 511 })
        EXPECT_NEAR (out.getSample (0, i), sine (0, i) * (1.0f + expectedBus), 0.02f) << i;
}

TEST (EngineRender, VocoderOnThePianoRollSilencesTheRollButMetersIt)
{
    ScriptedEngine e;
    e.prepareToPlay (512, 48000.0);
    e.roll = sine;
    e.keyboardSynth.store (presentInstrument<EngineSynth>());
    e.setVocoderRouting (3, 0, true, true, 1.0f, 0.35f);
    juce::AudioBuffer<float> out (2, 512);
    render (e, out, 512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f) << "a silent carrier vocodes to silence and the roll is not mixed";
    // The roll peaks at 0.4, so a reading above 0.3 shows that the meter takes the signal before
    // it is kept out of the mix.
    EXPECT_GT (e.meters[EngineBus::piano + 1].takeLeft(), 0.3f);
    EXPECT_EQ (e.analysisRings[EngineRoute::piano].writeCount.load(), 512u);
}

TEST (EngineRender, VocoderOnTheMicNeverPlaysTheDryVoice)
{
    ScriptedEngine e;
    e.prepareToPlay (512, 48000.0);
    e.setVocoderRouting (1, 0, true, true, 0.8f, 0.35f);
    std::vector<float> voice (512);
    for (int i = 0; i < 512; ++i)
        voice[(size_t) i] = sine (0, i);
    const float* channels[] = { voice.data(), voice.data() };
    // The device block has to arrive before the render that uses it. Both channel pointers lead to
    // the same mono voice.
    e.takeDeviceInput (channels, 2, 512);
    juce::AudioBuffer<float> out (2, 512);
    render (e, out, 512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    const float* left = nullptr;
    const float* right = nullptr;
    int count = 0;
    // On success the call fills in both pointers and the frame count; the assertion ends the test
    // before a pointer that is still null could be read.
    ASSERT_TRUE (e.takeVocoderOutput (left, right, count));
    EXPECT_EQ (count, 512);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (left, 512), 0.0f) << "the recorder gets the vocoded voice";
}

// The output has one channel, yet the scripted Sampler writes two, so the engine must mix on
// stereo buffers of its own and fold nothing but channel 0 into the output. Auto-Tune, a bus
// compressor and the vocoder run as well, to take their mono paths too.
TEST (EngineRender, MonoOutputTakesChannelZeroOfEverySource)
{
    ScriptedEngine e;
    FunctionSource clip;
    clip.value = sine;
    e.setSource (&clip);
    e.prepareToPlay (512, 48000.0);
    e.click = 0.1f;
    e.sampler = sine;
    e.samplePiano.store (presentInstrument<EngineSampler>());
    AutoTuneSettings tune;
    tune.on = true;
    e.setAutoTune (tune, MidiFxSettings());
    e.setBusRack (EngineBus::vocoder, [] { RackSettings r; r.compOn = true; return r; }(), true);
    e.setVocoderRouting (1, 0, true, true, 0.8f, 0.35f);
    std::vector<float> voice (512, 0.2f);
    const float* channels[] = { voice.data() };
    juce::AudioBuffer<float> out (1, 512);
    for (int block = 0; block < 8; ++block)
    {
        e.takeDeviceInput (channels, 1, 512);
        render (e, out, 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
    }
    // The sources restart their index in each block, so frame 100 has the same expected value in
    // the last block as in the first: clip plus Sampler plus the click. The tuned or vocoded voice
    // must not add to it.
    EXPECT_NEAR (out.getSample (0, 100), 2.0f * sine (0, 100) + 0.1f, 0.05f);
}

TEST (EngineRender, MissingBufferOrEmptyBlockLeavesTheClockStill)
{
    auto e = makeEngine();
    e->prepareToPlay (512, 48000.0);
    // The beat position is shared by the whole process and may hold a value from an earlier test,
    // so it is compared with its own earlier reading and not with 0.
    const double before = TransportClock::beatPosition.load();
    juce::AudioBuffer<float> out (2, 16);
    e->getNextAudioBlock (juce::AudioSourceChannelInfo (nullptr, 0, 16));
    e->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 0));
    EXPECT_EQ (TransportClock::beatPosition.load(), before);
}

// ---- Resample capture --------------------------------------------------------------

TEST (EngineRender, CaptureHoldsThePreMasterMixWithoutTheClick)
{
    ScriptedEngine e;
    FunctionSource clip;
    clip.value = sine;
    e.setSource (&clip);
    e.prepareToPlay (512, 48000.0);
    e.click = 0.1f;
    e.setMasterGain (0.5f);
    XyFilterSettings xy;
    xy.on = true;
    xy.cutoff = 0.3f;
    xy.target = 0;
    e.setXyFilter (xy);

    // The recorder gets its rate and channel count, is emptied and armed, and only then is its
    // pointer given to the engine, so the render meets a recorder that is ready.
    InputTap tap;
    tap.setCaptureRate (48000.0);
    tap.captureChannels.store (2);
    tap.resetCapture();
    tap.recording.store (true);
    e.resampleTap.store (&tap);

    juce::AudioBuffer<float> out (2, 512), captured (2, 512);
    render (e, out, 512);
    // Reading also drains the recorder, which the count of 0 after the paused render depends on.
    ASSERT_EQ (tap.readCapture (captured.getArrayOfWritePointers(), 2, 512), 512);
    // The master gain is applied after the capture and scales the click too. A captured 0.3 must
    // come out as 0.3 * 0.5 + 0.1 * 0.5 = 0.2.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (out.getSample (c, i), captured.getSample (c, i) * 0.5f + 0.1f * 0.5f) << c << " " << i;
    EXPECT_GT (std::abs (captured.getSample (0, 300) - sine (0, 300)), 0.01f) << "the XY filter on the mix is in it";

    // The recording flag stays set, so it is the pause alone that keeps the second block out.
    tap.paused.store (true);
    render (e, out, 512);
    EXPECT_EQ (tap.capturedFrames(), 0) << "a paused recorder takes nothing";
}

TEST (EngineRender, WidthSpreadsThePlayingClip)
{
    // The mid is (0.5 + 0.1) / 2 = 0.3 and the side (0.5 - 0.1) / 2 = 0.2. Width 2 doubles the
    // side to 0.4 and divides the result by 1.6, which gives 0.4375 on the left and -0.0625 on the
    // right.
    struct Case { float width; float left; float right; };
    // Left 0.5, right 0.1: width 0 gives the mid on both sides, 1 leaves the
    // clip alone; the delayed mid is still silent in the first block.
    for (const auto& k : { Case { 0.0f, 0.3f, 0.3f }, Case { 1.0f, 0.5f, 0.1f },
                           Case { 2.0f, (0.3f + 0.4f) / 1.6f, (0.3f - 0.4f) / 1.6f } })
    {
        auto e = makeEngine();
        RampClip clip;
        for (int k2 = 0; k2 < RampClip::length; ++k2)
            clip.audio.setSample (1, k2, 0.1f);
        clip.attach (*e, 256);
        e->setClipWidth (k.width);
        juce::AudioBuffer<float> out (2, 256);
        render (*e, out, 256);
        EXPECT_NEAR (out.getSample (0, 100), k.left, 1.0e-5f) << k.width;
        EXPECT_NEAR (out.getSample (1, 100), k.right, 1.0e-5f) << k.width;
    }
}

TEST (EngineRender, ClipDevicesOnABusRunInOrderValue)
{
    // A +12 dB bell and a -12 dB limiter on the Sampler: limiting first
    // leaves the boost audible, boosting first leaves the ceiling.
    for (const bool limiterFirst : { true, false })
    {
        ScriptedEngine e;
        e.prepareToPlay (512, 48000.0);
        double phase = 0.0;
        e.sampler = [&phase] (int c, int) { if (c == 1) phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0;
                                            return 0.4f * (float) std::sin (phase); };
        e.samplePiano.store (presentInstrument<EngineSampler>());
        EqDeviceSettings eq;
        eq.on = true;
        eq.points[0] = EqPoint { true, 0, 1000.0f, 12.0f, 0.7f, 12 };
        e.setClipEq (eq, true);
        e.setClipLimiter (LimiterSettings { true, -12.0f, 80.0f, -12.0f, 0.0f }, true);
        // The device with the lower order value runs first. With limiterFirst the dynamics slot
        // gets 0 and the EQ slot 1; otherwise the two are swapped while both routes stay on the
        // Sampler's bus.
        const int eqOrder = limiterFirst ? 1 : 0, dynamicsOrder = limiterFirst ? 0 : 1;
        e.setClipDeviceRoutes ({ EngineRoute::sampler, 0, EngineRoute::sampler, 0, 0 }, { eqOrder, 0, dynamicsOrder, 0, 0 });
        juce::AudioBuffer<float> out (2, 512);
        for (int block = 0; block < 20; ++block)
            render (e, out, 512);
        // Each render overwrites the buffer, so this is the left peak of the last of 20 blocks,
        // after the devices have had time to settle. A ceiling of -12 dB is about 0.25, just under
        // the 0.3 allowed when the limiter comes last.
        const float peak = out.getMagnitude (0, 0, 512);
        if (limiterFirst)
            EXPECT_GT (peak, 0.45f);
        else
            EXPECT_LT (peak, 0.3f);
    }
}
