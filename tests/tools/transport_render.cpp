// Offline run of the engine's transport renderers, block by block through
// the engine's own render, as a sound device would drive it. Writes the
// output as a 32-bit float WAV.
//
//   transport_render <mode> <out.wav> [name=value ...]
//
// Common options: rate=48000 block=512 (0: block sizes cycle through 1..4096)
//                 seconds=2 bpm=120 master=1
// Modes:
//   metronome   beats=4 unit=4 level=1          the click alone, switched on
//   beat        in=<wav> source=120 loop=1 level=1   the looper beat, playing
//   looper      in=<wav> loop=<samples> wait=0  what plays is the input file
//               (looped); a take is armed at the start and layer 2 is armed
//               at arm2=<sample> (none when absent); prints "layers N" and
//               "state N" at the end

#include "audio/OutputLevel.h"
#include "audio/TransportClock.h"

#include "WavFiles.h"

#include <cstdio>
#include <map>
#include <string>

namespace
{
    // Plays a buffer in a loop as the engine's block source (what plays).
    struct LoopSource : juce::AudioSource
    {
        juce::AudioBuffer<float> audio;
        juce::int64 position = 0;
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            const int length = audio.getNumSamples();
            for (int i = 0; i < info.numSamples; ++i)
            {
                for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                    info.buffer->setSample (c, info.startSample + i,
                                            length > 0 ? audio.getSample (std::min (c, audio.getNumChannels() - 1),
                                                                          (int) (position % length))
                                                       : 0.0f);
                ++position;
            }
        }
    };

    double option (const std::map<std::string, std::string>& options, const std::string& name, double fallback)
    {
        const auto it = options.find (name);
        return it == options.end() ? fallback : std::atof (it->second.c_str());
    }
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: transport_render <metronome|beat|looper> <out.wav> [name=value ...]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const juce::File outFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    std::map<std::string, std::string> options;
    for (int i = 3; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto eq = arg.find ('=');
        if (eq != std::string::npos)
            options[arg.substr (0, eq)] = arg.substr (eq + 1);
    }

    const double rate = option (options, "rate", 48000.0);
    const int fixedBlock = (int) option (options, "block", 512);
    const double seconds = option (options, "seconds", 2.0);
    const double bpm = option (options, "bpm", 120.0);
    const auto total = (juce::int64) std::llround (rate * seconds);

    OutputLevel engine;
    engine.setMasterGain ((float) option (options, "master", 1.0));
    engine.setTempo (bpm);
    engine.hostTempo.store (bpm);
    LoopSource input;

    if (mode == "metronome")
    {
        engine.setMeter ((int) option (options, "beats", 4), (int) option (options, "unit", 4));
        engine.setMetronomeLevel ((float) option (options, "level", 1.0));
        engine.setMetronome (true, bpm);
    }
    else if (mode == "beat" || mode == "looper")
    {
        double fileRate = 0.0;
        const auto path = options.count ("in") != 0 ? options["in"] : std::string();
        if (! WavFiles::read (juce::File::getCurrentWorkingDirectory().getChildFile (path), input.audio, fileRate))
        {
            std::fprintf (stderr, "cannot read in=%s\n", path.c_str());
            return 2;
        }
        if (mode == "beat")
        {
            auto beat = std::make_shared<juce::AudioBuffer<float>> (input.audio);
            engine.setBeatSourceBpm ((int) option (options, "source", 120));
            engine.setBeat (beat, true, option (options, "loop", 1) != 0, true, (float) option (options, "level", 1.0));
        }
        else
        {
            engine.setSource (&input);
            engine.looper.waitForSound.store (option (options, "wait", 0) != 0);
            if (! engine.looper.armRecord ((int) option (options, "loop", rate)))
            {
                std::fprintf (stderr, "arming failed\n");
                return 1;
            }
        }
    }
    else
    {
        std::fprintf (stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }

    TransportClock::runningPlayers.store (0);
    TransportClock::beatPosition.store (0.0);
    const int maxBlock = fixedBlock > 0 ? fixedBlock : 4096;
    engine.prepareToPlay (maxBlock, rate);

    juce::AudioBuffer<float> out (2, (int) total);
    out.clear();
    juce::AudioBuffer<float> block (2, maxBlock);
    const auto arm2 = (juce::int64) option (options, "arm2", -1);
    bool armedSecond = false;
    int cycle = 1;
    for (juce::int64 done = 0; done < total;)
    {
        int n = fixedBlock > 0 ? fixedBlock : cycle;
        cycle = cycle % 4096 + 1;
        n = (int) std::min<juce::int64> (n, total - done);
        if (mode == "looper" && arm2 >= 0 && ! armedSecond && done >= arm2)
        {
            armedSecond = true;
            if (! engine.looper.armRecord (0))
                std::printf ("arm2 failed\n");
        }
        block.clear();
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, (int) done, block, c, 0, n);
        done += n;
    }
    if (mode == "looper")
    {
        std::printf ("layers %d\nstate %d\n", engine.looper.publishedLayers.load(), engine.looper.state.load());
    }
    if (! WavFiles::writeFloat (outFile, out, rate))
    {
        std::fprintf (stderr, "cannot write %s\n", outFile.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
