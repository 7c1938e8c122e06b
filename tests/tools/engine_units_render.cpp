// Offline render of one engine sample unit: reads a WAV, runs the unit over
// it in blocks and writes a 32-bit float WAV at the input's rate.
//
//   engine_units_render <unit> <in.wav> <out.wav> [name=value ...]
//
// Units and their options (block=N sets the block length, 512 by default):
//   xy        on type poles x y drive mix model lforate lfodepth lfoshape sync lfoon tempo
//             (stereo or mono in place)
//   autotune  key scale mask speed amount humanize pitch input reference (stereo out)
//   vocoder   carrier=<wav> sharpness sustain fill formant (in.wav is the modulator; mono out)
//   arp       pattern rate octaves gate tempo ratio start end samples (in.wav is the
//             source; stereo out of `samples` samples at the source's rate unless enginerate=)
//   Every option is a number (flags 0 or 1).

#include "audio/AutoTune.h"
#include "audio/SampleArp.h"
#include "audio/VocoderBank.h"
#include "audio/XyFilter.h"

#include "WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{
    // Numeric options by name. A repeated name keeps its last value, and a name the chosen unit
    // does not ask for has no effect.
    struct Options
    {
        std::map<std::string, double> values;

        // The fallback applies only when the name is absent. An option given with text that is no
        // number counts as 0.
        double get (const std::string& name, double fallback) const
        {
            const auto it = values.find (name);
            return it == values.end() ? fallback : it->second;
        }
    };

    // Pointers to the shared WAV functions, so main can call them by short names.
    constexpr auto readWav = &WavFiles::read;
    constexpr auto writeWav = &WavFiles::writeFloat;
}

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: engine_units_render <xy|autotune|vocoder|arp> <in.wav> <out.wav> [name=value ...]\n");
        return 2;
    }
    // The unit name is checked only after the input has been read, so a bad input path is reported
    // before an unknown unit.
    const std::string unit = argv[1];
    Options o;
    std::string carrierPath;
    for (int i = 4; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Splits at the first equals sign, so "key=3" gives "key" and 3, and a path may hold
        // further equals signs. An argument without one becomes a name with the value 0, so a bare
        // "on" switches the filter off.
        const auto name = arg.upToFirstOccurrenceOf ("=", false, false).toStdString();
        const auto value = arg.fromFirstOccurrenceOf ("=", false, false);
        // The one option that is text. It is kept apart because values holds only numbers.
        if (name == "carrier")
            carrierPath = value.toStdString();
        else
            o.values[name] = value.getDoubleValue();
    }

    juce::AudioBuffer<float> in;
    double rate = 0.0;
    if (! readWav (juce::File (argv[2]), in, rate))
    {
        std::fprintf (stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    // At least 1, because the loops below advance by block and would never end at 0. With 1200
    // samples and a block of 512 they run 512, 512 and 176.
    const int block = std::max (1, (int) o.get ("block", 512));
    const int length = in.getNumSamples();
    juce::AudioBuffer<float> out;

    if (unit == "xy")
    {
        XyFilterSettings s;
        s.on = o.get ("on", 1) != 0;
        // Each fallback is the field's own initial value, so an option left out follows the
        // defaults of the settings type.
        s.type = (int) o.get ("type", s.type);
        s.poles = (int) o.get ("poles", s.poles);
        s.cutoff = (float) o.get ("x", s.cutoff);
        s.resonance = (float) o.get ("y", s.resonance);
        s.drive = (float) o.get ("drive", s.drive);
        s.mix = (float) o.get ("mix", s.mix);
        s.model = (int) o.get ("model", s.model);
        s.lfoRate = (float) o.get ("lforate", s.lfoRate);
        s.lfoDepth = (float) o.get ("lfodepth", s.lfoDepth);
        s.lfoShape = (int) o.get ("lfoshape", s.lfoShape);
        s.lfoSync = o.get ("sync", 0) != 0;
        s.lfoOn = o.get ("lfoon", 0) != 0;
        s.tempo = o.get ("tempo", 120.0);
        // One state serves the whole file, so what the filter remembers carries over from block to
        // block. Making it inside the loop would restart the filter at each block edge.
        XyFilterState state;
        XyFilter::prepare (state, rate);
        // The filter works in place, so it gets a copy, which also keeps the input's channel
        // count.
        out.makeCopyOf (in);
        for (int start = 0; start < length; start += block)
            XyFilter::process (state, out, start, std::min (block, length - start), s);
    }
    else if (unit == "autotune")
    {
        AutoTuneSettings s;
        s.on = true;
        s.key = (int) o.get ("key", s.key);
        s.scale = (int) o.get ("scale", s.scale);
        s.customMask = (int) o.get ("mask", s.customMask);
        s.speed = (float) o.get ("speed", s.speed);
        s.amount = (float) o.get ("amount", s.amount);
        s.humanize = (float) o.get ("humanize", s.humanize);
        s.pitch = (int) o.get ("pitch", s.pitch);
        s.input = (float) o.get ("input", s.input);
        s.concertA = (float) o.get ("reference", s.concertA);
        // AutoTune::process takes the key, scale and mask in this second record as well, so both
        // are filled from the same options.
        MidiFxSettings scale;
        scale.key = s.key;
        scale.scale = s.scale;
        scale.customMask = s.customMask;
        auto state = std::make_unique<AutoTuneState>();
        AutoTune::prepare (*state, rate);
        // Two channels even for a mono input, since process writes a left and a right output.
        out.setSize (2, length);
        // Null marks a mono input. The calls below test it before adding the offset, as arithmetic
        // on a null pointer is not allowed.
        const float* right = in.getNumChannels() > 1 ? in.getReadPointer (1) : nullptr;
        for (int start = 0; start < length; start += block)
            AutoTune::process (*state, in.getReadPointer (0) + start, right != nullptr ? right + start : nullptr,
                               out.getWritePointer (0) + start, out.getWritePointer (1) + start,
                               std::min (block, length - start), s, scale);
    }
    else if (unit == "vocoder")
    {
        juce::AudioBuffer<float> carrier;
        double carrierRate = 0.0;
        if (carrierPath.empty() || ! readWav (juce::File (carrierPath), carrier, carrierRate))
        {
            std::fprintf (stderr, "vocoder needs carrier=<wav>\n");
            return 1;
        }
        juce::AudioBuffer<float> mono (1, length);
        // Needed because addFrom adds to what is there. It also leaves silence after the end of a
        // carrier shorter than the input.
        mono.clear();
        // Mixes the carrier to mono with equal weights, 0.5 each for stereo, so the sum cannot
        // exceed the loudest channel. A carrier longer than the input is cut at its length.
        for (int ch = 0; ch < carrier.getNumChannels(); ++ch)
            mono.addFrom (0, 0, carrier, ch, 0, std::min (length, carrier.getNumSamples()), 1.0f / (float) carrier.getNumChannels());
        auto bank = std::make_unique<VocoderBank>();
        bank->prepare (rate);
        out.setSize (1, length);
        const float* right = in.getNumChannels() > 1 ? in.getReadPointer (1) : nullptr;
        for (int start = 0; start < length; start += block)
            bank->process (in.getReadPointer (0) + start, right != nullptr ? right + start : nullptr,
                           mono.getReadPointer (0) + start, out.getWritePointer (0) + start,
                           std::min (block, length - start), (float) o.get ("sharpness", 0.35),
                           (float) o.get ("sustain", 0.8), (float) o.get ("fill", 0.25), (float) o.get ("formant", 0.0));
    }
    else if (unit == "arp")
    {
        ArpSettings s;
        s.pattern = (int) o.get ("pattern", s.pattern);
        s.rate = (int) o.get ("rate", s.rate);
        s.octaves = (int) o.get ("octaves", s.octaves);
        s.gate = (float) o.get ("gate", s.gate);
        // The rate the output is rendered at, separate from the source's own rate. With
        // enginerate=48000 and samples=96000 the result lasts two seconds, whatever the source's
        // rate.
        const double engineRate = o.get ("enginerate", rate);
        const int samples = (int) o.get ("samples", length);
        // At least one sample, so samples=0 skips the loop and still writes a file with one silent
        // frame.
        out.setSize (2, std::max (samples, 1));
        // setSize does not clear new memory, so this sets every sample to zero before the arp
        // renders.
        out.clear();
        SampleArpState state;
        // A mono source supplies its only channel to both pointers, so neither is left unset.
        const float* source[2] = { in.getReadPointer (0), in.getReadPointer (in.getNumChannels() > 1 ? 1 : 0) };
        for (int start = 0; start < samples; start += block)
        {
            float* dest[2] = { out.getWritePointer (0) + start, out.getWritePointer (1) + start };
            // The engine rate comes before the tempo and the source's rate after it. All three are
            // doubles, so a swap would still compile.
            SampleArp::render (state, dest, 2, std::min (block, samples - start), s, source, in.getNumChannels(),
                               (int) o.get ("start", 0), engineRate, o.get ("tempo", 120.0), rate,
                               o.get ("ratio", 1.0), (int) o.get ("end", length));
        }
        // The file must state the rate the samples were rendered at. This waits until after the
        // loop, which still needs the source's rate.
        rate = engineRate;
    }
    else
    {
        std::fprintf (stderr, "unknown unit %s\n", unit.c_str());
        return 2;
    }

    // Shared by all units, so each branch has to leave its result in out and the matching rate in
    // rate.
    if (! writeWav (juce::File (argv[3]), out, rate))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
