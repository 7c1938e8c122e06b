// Render harness for outside checks of the static effect processors.
//
//   effects_render <in.wav> <rack text | @file> <rate> <out.wav> <out.json>
//
// Runs the WAV through EQ, drive, colour, compressor (with de-esser) and
// limiter as a bus rack does, in chunks of at most 4096 samples, at the given
// rate (0 keeps the file's rate). Writes the result as 32-bit float WAV and a
// JSON file with the per-chunk gain reductions, the EQ sections and the EQ
// response on its 20 Hz .. 20 kHz grid.

#include "../effects/StaticChain.h"
#include "effects/dsp/DspCommon.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <charconv>
#include <cstdio>
#include <string>

namespace
{
    // Gives the shortest decimal text that reads back as the same double, with a point whatever
    // the locale: 0.1 becomes "0.1". JSON has no infinity or NaN, so those become null.
    std::string number (double v)
    {
        if (! std::isfinite (v))
            return "null";
        char buffer[64];
        // to_chars adds no terminating zero, so the string is cut at the end pointer it returns.
        const auto r = std::to_chars (buffer, buffer + sizeof (buffer), v);
        return std::string (buffer, r.ptr);
    }

    // Puts a comma before every value but the first: 1 and 0.5 give "[1,0.5]", and an empty
    // container gives "[]".
    template <typename Container>
    std::string array (const Container& values)
    {
        std::string out = "[";
        bool first = true;
        for (double v : values)
        {
            if (! first)
                out += ",";
            first = false;
            out += number (v);
        }
        return out + "]";
    }

    int fail (const char* message)
    {
        std::fprintf (stderr, "effects_render: %s\n", message);
        return 1;
    }
}

// Processes the samples in place in one buffer, writes that buffer as the WAV, then builds the
// JSON by hand. The first failing stage ends the run with 1, so a WAV can be left behind when only
// the JSON write failed.
int main (int argc, char** argv)
{
    if (argc != 6)
        return fail ("usage: effects_render <in.wav> <rack text | @file> <rate> <out.wav> <out.json>");

    const juce::File inFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    juce::String rackText = juce::String::fromUTF8 (argv[2]);
    if (rackText.startsWithChar ('@'))
        rackText = juce::File::getCurrentWorkingDirectory().getChildFile (rackText.substring (1)).loadFileAsString();
    // from_chars leaves the 0 in place when the text is not a number, which then counts as keeping
    // the file's rate.
    double rate = 0.0;
    {
        const std::string_view text (argv[3]);
        std::from_chars (text.data(), text.data() + text.size(), rate);
    }
    const juce::File outFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[4]));
    const juce::File jsonFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[5]));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (inFile.createInputStream().release(), true));
    if (reader == nullptr)
        return fail ("cannot read the input WAV");
    // Nothing is resampled: a 48000 Hz file run at 96000 keeps its sample count, is processed as
    // 96000 Hz material and lasts half as long.
    if (rate <= 0.0)
        rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (std::max (channels, 1), length);
    buffer.clear();
    reader->read (&buffer, 0, length, 0, true, true);

    RackSettings rack;
    rackFromString (rackText, rack);

    StaticChain chain;
    chain.prepare (rate);
    std::vector<double> compressorReductions, limiterReductions;
    // Each chunk adds one entry to both lists: 10000 samples make chunks of 4096, 4096 and 1808,
    // so three entries. The chain keeps its state between chunks, so they must run in order.
    for (int start = 0; start < length; start += 4096)
    {
        const auto r = chain.process (buffer, start, std::min (4096, length - start), rack);
        compressorReductions.push_back (r.compressor);
        limiterReductions.push_back (r.limiter);
    }

    // An output stream on an existing file would append to it.
    outFile.deleteFile();
    {
        // The scope destroys the writer, which completes the WAV header, before the JSON is made.
        std::unique_ptr<juce::OutputStream> stream (outFile.createOutputStream());
        if (stream == nullptr)
            return fail ("cannot write the output WAV");
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write the output WAV");
        // The writer owns the stream only once it was created; until then the unique_ptr must keep
        // it so that a failure frees it.
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
    }

    std::string json = "{\"rate\":" + number (chain.rate) + ",\"lookahead\":" + number (chain.limiter.lookahead);
    json += ",\"eqOn\":" + std::string (rack.eqOn ? "true" : "false");
    json += ",\"compressorReductions\":" + array (compressorReductions);
    json += ",\"limiterReductions\":" + array (limiterReductions);
    json += ",\"eqSections\":[";
    bool first = true;
    if (rack.eqOn)
        for (int p = 0; p < 8; ++p)
        {
            if (! rack.eqPoints[(size_t) p].on)
                continue;
            // eqPointSections fills in up to eight sections and returns how many. The sections of
            // all points that are on go into one flat list, each as b0, b1, b2, a1, a2, because
            // first is shared across points.
            EqCoefficients sections[8];
            const int n = eqPointSections (rack.eqPoints[(size_t) p], rate, sections);
            for (int s = 0; s < n; ++s)
            {
                const auto& c = sections[s];
                json += (first ? "" : ",") + array (std::vector<double> { c.b0, c.b1, c.b2, c.a1, c.a2 });
                first = false;
            }
        }
    json += "]";

    constexpr int count = 200;
    std::vector<double> db (count), hz (count);
    eqResponseDb (rack.eqOn, rack.eqPoints, rate, db.data(), count);
    const double workRate = EffectDsp::workingRate (rate);
    // eqResponseDb returns levels only, so the frequencies are worked out again here and must
    // follow the same grid. Index 0 gives 20 Hz, index 199 gives 20 kHz, and each step multiplies
    // by about 1.035. Values are capped just below half the working rate; at 32000 the top ones
    // would all read 15996.8.
    for (int i = 0; i < count; ++i)
        hz[(size_t) i] = std::min (0.4999 * workRate, 20.0 * std::pow (1000.0, i / (double) (count - 1)));
    json += ",\"responseHz\":" + array (hz) + ",\"responseDb\":" + array (db) + "}\n";

    if (! jsonFile.replaceWithText (juce::String::fromUTF8 (json.data(), (int) json.size())))
        return fail ("cannot write the JSON file");
    return 0;
}
