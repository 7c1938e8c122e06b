// Offline run of the engine as the sound device drives it: a scripted
// device calls DeviceOutput -> juce::AudioSourcePlayer -> the engine block by
// block, with an optional device input and a clip playing through the
// engine's transport. Writes the device output and the resample capture as
// 32-bit float WAVs and the meters and ring counters as JSON.
//
//   engine_render <out.wav> [name=value ...]
//
// Options (numbers; flags 0 or 1):
//   rate=48000 block=512 channels=2 blocks=8   the device
//   clip=<wav> fadein=0 clipLength=<clip length> seek=<seconds> seekBlock=<n>
//   input=<wav>   device input (looped), handed to the engine every block
//   master=1 click=0 (a steady click level added by the metronome renderer)
//   xy=0 xyTarget=0 xyX=0.75   the XY filter (low pass)
//   vocoder=0 modulator=1 carrier=0   vocoder on, its modulator and carrier
//                                     (0 the synth keys, 1 the Sampler)
//   autotune=0
//   sources=0   1: a drum rack stepping one pad, and steady tones from the
//               Sampler, the synth's keys and piano roll, the looper beat
//               and the looper, so every bus and vocoder route renders
//   capture=<wav>  records the "Resample" mix      json=<file>  meters and rings

#include "audio/DeviceOutput.h"
#include "audio/InputTap.h"
#include "audio/OutputLevel.h"
#include "instruments/DrumRack.h"

#include "WavFiles.h"

#include <cstdio>
#include <map>
#include <string>

namespace
{
    // The engine with a metronome renderer that adds a steady click and,
    // with tones on, stand-in instruments that add steady sines.
    struct ClickEngine : OutputLevel
    {
        float click = 0.0f;
        bool tones = false;
        double phase = 0.0;

        void renderMetronome (juce::AudioBuffer<float>& b, int start, int n) noexcept override
        {
            for (int c = 0; c < b.getNumChannels() && click != 0.0f; ++c)
                juce::FloatVectorOperations::add (b.getWritePointer (c, start), click, n);
        }
        void addTone (juce::AudioBuffer<float>* b, int start, int n, double step) noexcept
        {
            if (! tones || b == nullptr)
                return;
            for (int c = 0; c < std::min (2, b->getNumChannels()); ++c)
                for (int i = 0; i < n; ++i)
                    b->getWritePointer (c, start)[i] += 0.1f * (float) std::sin ((phase + i) * step + c);
        }
        void renderSampler (juce::AudioBuffer<float>& b, int n) noexcept override { addTone (&b, 0, n, 0.021); }
        void renderKeyboardSynth (juce::AudioBuffer<float>* keys, juce::AudioBuffer<float>* roll, int n) noexcept override
        {
            addTone (keys, 0, n, 0.013);
            addTone (roll, 0, n, 0.034);
        }
        void renderHeldNotesTone (float* out, int n) noexcept override
        {
            for (int i = 0; tones && i < n; ++i)
                out[i] += 0.1f * (float) std::sin ((phase + i) * 0.011);
        }
        float keyboardSynthLevel() const noexcept override { return tones ? 0.8f : 0.0f; }
        std::uint64_t heldNotesMask() const noexcept override { return 0; } // the stand-in holds no keys
        void renderBeat (juce::AudioBuffer<float>& b, int start, int n) noexcept override { addTone (&b, start, n, 0.045); }
        void renderLooper (juce::AudioBuffer<float>& bus, const juce::AudioBuffer<float>& whatPlays, const float* inLeft,
                           const float*, int inCount, bool, int n) noexcept override
        {
            if (! tones)
                return;
            for (int c = 0; c < 2; ++c)
                bus.addFrom (c, 0, whatPlays, c, 0, n, 0.25f);
            for (int i = 0; inLeft != nullptr && i < std::min (inCount, n); ++i)
                bus.getWritePointer (0)[i] += 0.25f * inLeft[i];
            phase += n;
        }
    };

    // A device that only reports its rate and block size.
    struct ScriptedDevice : juce::AudioIODevice
    {
        double rate;
        int block;
        ScriptedDevice (double r, int b) : juce::AudioIODevice ("Scripted", "Offline"), rate (r), block (b) {}
        juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
        juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return block; }
        double getCurrentSampleRate() override { return rate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 3; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }
        juce::Array<double> getAvailableSampleRates() override { return { rate }; }
        juce::Array<int> getAvailableBufferSizes() override { return { block }; }
        int getDefaultBufferSize() override { return block; }
    };
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: engine_render <out.wav> [name=value ...]\n");
        return 2;
    }
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto eq = arg.find ('=');
        if (eq != std::string::npos)
            options[arg.substr (0, eq)] = arg.substr (eq + 1);
    }
    const auto number = [&] (const char* name, double fallback)
    {
        const auto it = options.find (name);
        return it == options.end() ? fallback : std::stod (it->second);
    };
    const auto text = [&] (const char* name) { const auto it = options.find (name); return it == options.end() ? std::string() : it->second; };

    const juce::ScopedJuceInitialiser_GUI juce;
    const double rate = number ("rate", 48000.0);
    const int block = std::max (1, (int) number ("block", 512));
    const int channels = std::max (1, (int) number ("channels", 2));
    const int blocks = std::max (1, (int) number ("blocks", 8));

    ClickEngine engine;
    InputTap tap;
    juce::AudioSourcePlayer player;
    DeviceOutput device;
    device.attach (&engine, &tap, &player);

    juce::AudioBuffer<float> clipAudio, inputAudio;
    double clipRate = rate, inputRate = rate;
    std::unique_ptr<juce::MemoryAudioSource> clipSource;
    juce::AudioTransportSource transport;
    if (const auto clip = text ("clip"); ! clip.empty())
    {
        if (! WavFiles::read (juce::File (clip), clipAudio, clipRate))
            return 3;
        clipSource = std::make_unique<juce::MemoryAudioSource> (clipAudio, false, false);
        transport.setSource (clipSource.get());
        engine.setSource (&transport);
        engine.setTransport (&transport);
        engine.setClipFades ((int) number ("fadein", 0), 0, (int) number ("clipLength", clipAudio.getNumSamples()));
    }
    if (const auto input = text ("input"); ! input.empty() && ! WavFiles::read (juce::File (input), inputAudio, inputRate))
        return 3;

    // Every source: the real drum rack with one pad on every step, the
    // stand-ins for the rest (their pointers only switch their steps on).
    DrumRack drums;
    static int presentToken = 0;
    if (number ("sources", 0) != 0)
    {
        engine.tones = true;
        juce::AudioBuffer<float> hit (1, 4800);
        for (int i = 0; i < hit.getNumSamples(); ++i)
            hit.setSample (0, i, 0.5f * (float) std::exp (-i / 800.0) * (float) std::sin (i * 0.03));
        drums.setHear (false);
        drums.assignAudio (0, hit, rate, "Hit", {});
        for (int step = 0; step < 16; ++step)
            drums.setStep (0, 0, step, true);
        drums.setPlaying (true);
        engine.drumRack.store (&drums);
        engine.samplePiano.store (reinterpret_cast<EngineSampler*> (&presentToken));
        engine.keyboardSynth.store (reinterpret_cast<EngineSynth*> (&presentToken));
    }

    engine.setMasterGain ((float) number ("master", 1.0));
    engine.click = (float) number ("click", 0.0);
    XyFilterSettings xy;
    xy.on = number ("xy", 0) != 0;
    xy.target = (int) number ("xyTarget", 0);
    xy.cutoff = (float) number ("xyX", 0.75);
    engine.setXyFilter (xy);
    if (number ("vocoder", 0) != 0)
        engine.setVocoderRouting ((int) number ("modulator", 1), (int) number ("carrier", 0), true, true, 0.8f, 0.35f);
    if (number ("autotune", 0) != 0)
    {
        AutoTuneSettings tune;
        tune.on = true;
        engine.setAutoTune (tune, MidiFxSettings());
    }

    player.setSource (&engine);
    ScriptedDevice scripted (rate, block);
    device.audioDeviceAboutToStart (&scripted);
    tap.setCaptureRate (rate);
    tap.captureChannels.store (2);
    tap.resetCapture();
    const bool capturing = ! text ("capture").empty();
    if (capturing)
    {
        tap.resampling.store (true);
        tap.recording.store (true);
        engine.resampleTap.store (&tap);
    }
    if (clipSource != nullptr)
        transport.start();

    const int total = blocks * block;
    juce::AudioBuffer<float> output (channels, total), captured (2, total), deviceIn (2, block), deviceOut (channels, block);
    const int seekBlock = (int) number ("seekBlock", -1);
    int capturedFrames = 0;
    for (int b = 0; b < blocks; ++b)
    {
        if (b == seekBlock)
            engine.pendingSeekSeconds.store (number ("seek", 0.0));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const int k = b * block + i;
                deviceIn.setSample (c, i, inputAudio.getNumSamples() > 0
                    ? inputAudio.getSample (std::min (c, inputAudio.getNumChannels() - 1), k % inputAudio.getNumSamples())
                    : 0.0f);
            }
        device.audioDeviceIOCallbackWithContext (deviceIn.getArrayOfReadPointers(), inputAudio.getNumSamples() > 0 ? 2 : 0,
                                                 deviceOut.getArrayOfWritePointers(), channels, block, {});
        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, b * block, deviceOut, c, 0, block);
        if (capturing)
        {
            float* dest[2] { captured.getWritePointer (0, capturedFrames), captured.getWritePointer (1, capturedFrames) };
            capturedFrames += tap.readCapture (dest, 2, total - capturedFrames);
        }
    }
    device.audioDeviceStopped();
    engine.drumRack.store (nullptr);
    engine.samplePiano.store (nullptr);
    engine.keyboardSynth.store (nullptr);
    player.setSource (nullptr);
    transport.setSource (nullptr);

    if (! WavFiles::writeFloat (juce::File (argv[1]), output, rate))
        return 4;
    if (capturing)
    {
        captured.setSize (2, capturedFrames, true);
        if (! WavFiles::writeFloat (juce::File (text ("capture")), captured, rate))
            return 4;
    }
    if (const auto json = text ("json"); ! json.empty())
    {
        auto* root = new juce::DynamicObject();
        juce::Array<juce::var> meters, rings;
        for (auto& m : engine.meters)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("left", m.takeLeft());
            o->setProperty ("right", m.takeRight());
            o->setProperty ("stereo", m.takeStereo());
            meters.add (juce::var (o));
        }
        for (int r = 0; r < EngineRoute::ringCount; ++r)
            rings.add ((int) engine.analysisRings[r].writeCount.load());
        root->setProperty ("meters", meters);
        root->setProperty ("rings", rings);
        root->setProperty ("outputLevel", engine.outputLevel.load());
        root->setProperty ("captured", capturedFrames);
        root->setProperty ("dropped", (juce::int64) tap.droppedFrames());
        if (! juce::File (json).replaceWithText (juce::JSON::toString (juce::var (root))))
            return 4;
    }
    return 0;
}
