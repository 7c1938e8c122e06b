/*
 * Writes a known signal to a WAV in a temporary folder, has the effects_render tool process it as
 * a child process, then measures the resulting WAV and JSON with other programs. The fixture owns
 * the folder, and both tests pick up the results there under the fixed names that render passes to
 * the tool. Expected levels follow from the rack text by plain decibel arithmetic, so a changed
 * rack text needs new numbers in the checks.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include <unistd.h>
#include "EffectTestUtil.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Outside witnesses: the render harness writes WAV and JSON that sox and
// scipy read back.

using namespace EffectTest;

namespace
{
    struct ToolRun
    {
        // Stays -1 when the program cannot be started, so a check for exit code 0 fails then too.
        int exitCode = -1;
        juce::String output;
    };

    ToolRun run (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        ToolRun r;
        if (! child.start (command))
            return r;
        // Reading runs until the child closes its output, so it must come before the wait: a child
        // with much to print would otherwise stall on a full pipe and never exit.
        r.output = child.readAllProcessOutput();
        child.waitForProcessToFinish (testlimit::remainingMs());
        r.exitCode = (int) child.getExitCode();
        return r;
    }

    class RenderHarness : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The process id and a random number keep test processes that run side by side out of
            // each other's files.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvex-effects-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random().nextInt64()));
            ASSERT_TRUE (folder.createDirectory());
        }
        void TearDown() override { folder.deleteRecursively(); }

        // At 32 bits JUCE's WAV writer stores floats, so the signal reaches the tool without being
        // rounded to integers.
        juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& b, double rate)
        {
            const auto file = folder.getChildFile (name);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), rate, (unsigned int) b.getNumChannels(), 32, {}, 0));
            // The writer owns the stream from here on and deletes it, so the unique_ptr has to let
            // go or it would be deleted twice. The writer's own destruction at the return
            // completes the file before the caller uses it.
            stream.release();
            writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
            return file;
        }

        ToolRun render (const juce::File& in, const juce::String& rack, double rate)
        {
            const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/effects_render");
            return run ({ tool.getFullPathName(), in.getFullPathName(), rack, juce::String (rate),
                          folder.getChildFile ("out.wav").getFullPathName(),
                          folder.getChildFile ("out.json").getFullPathName() });
        }

        juce::File folder;
    };
}

TEST_F (RenderHarness, LimitedSineMeasuredBySox)
{
    // 96000 samples at 48000 Hz give two seconds of a full-scale tone.
    const auto in = writeWav ("sine.wav", sine (2, 96000, 1000.0, 48000.0, 1.0f), 48000.0);
    const auto r = render (in, "v1;lim=1,-3.00,80.00,-0.30,6.00", 48000.0);
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    const auto stat = run ({ "sox", out, "-n", "stat" });
    ASSERT_EQ (stat.exitCode, 0) << stat.output;
    const auto line = stat.output.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    ASSERT_TRUE (line.isNotEmpty()) << stat.output;
    // The -0.30 dB in the rack text is 10^(-0.3/20) = 0.96605 as an amplitude; the bound adds only
    // a little for rounding. It covers the whole file, the onset included.
    EXPECT_LE (line.trim().getDoubleValue(), 0.9661) << line;

    // Only the last 0.1 s of the two seconds is measured, when the limiter has settled. The level
    // there is the -3 dB of the rack text: 10^(-3/20) = 0.708.
    const auto tail = run ({ "sox", out, "-n", "trim", "1.9", "stat" });
    const auto tailMax = tail.output.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_NEAR (tailMax.trim().getDoubleValue(), 0.708, 0.002) << tail.output;

    const auto info = run ({ "sox", "--i", out });
    EXPECT_TRUE (info.output.contains ("48000")) << info.output;
    EXPECT_TRUE (info.output.contains ("Floating Point")) << info.output;

    const auto json = juce::JSON::parse (folder.getChildFile ("out.json"));
    // 72 samples at 48000 Hz are 1.5 ms.
    EXPECT_EQ ((int) json["lookahead"], 72);
    const auto* reductions = json["limiterReductions"].getArray();
    ASSERT_NE (reductions, nullptr);
    // A 0 dB sine raised by 6 dB and held at -3 dB needs 6 + 3 = 9 dB of reduction.
    EXPECT_NEAR ((double) reductions->getLast(), 9.0, 0.1);
}

TEST_F (RenderHarness, EqSectionsAgreeWithScipy)
{
    const double rate = 44100.0;
    // The spectrum of an impulse response is the frequency response itself, so one FFT of the
    // output can be compared with the filter's curve.
    const auto in = writeWav ("impulse.wav", impulse (1, 1 << 16), rate);
    // The last number of a point sets how many second-order sections it takes, 12 dB each: 96
    // gives 8, 24 gives 2 and the six points at 12 give one each, which makes the 16 the script
    // demands.
    const juce::String rack = "v1;eq=1;p0=1,2,40.00,0.00,0.700,96;p1=1,0,250.00,5.50,1.400,12;"
                              "p2=1,1,900.00,0.00,3.000,12;p3=1,4,150.00,-4.00,0.400,12;"
                              "p4=1,0,3000.00,-9.00,0.500,12;p5=1,5,9000.00,3.00,1.000,12;"
                              "p6=1,0,17000.00,6.00,2.000,12;p7=1,3,20000.00,-2.00,0.700,24";
    const auto r = render (in, rack, rate);
    ASSERT_EQ (r.exitCode, 0) << r.output;

    // The script tests two things against scipy's response for the exported coefficients: the
    // curve the tool reports, within 0.01 dB, and the rendered sound, within 0.02 dB. The sound is
    // compared at the exact frequency of the nearest FFT bin, so rounding to a bin adds no error.
    const auto script = folder.getChildFile ("check.py");
    script.replaceWithText (R"PY(
import json, sys
import numpy as np
from scipy import signal, io
data = json.load(open(sys.argv[1]))
rate = data["rate"]
sos = np.array([[s[0], s[1], s[2], 1.0, s[3], s[4]] for s in data["eqSections"]], dtype=np.float64)
hz = np.array(data["responseHz"])
_, h = signal.sosfreqz(sos, worN=hz, fs=rate)
ref = 20 * np.log10(np.maximum(np.abs(h), 1e-9))
design = np.max(np.abs(ref - np.array(data["responseDb"])))
_, y = io.wavfile.read(sys.argv[2])
spectrum = np.fft.rfft(y.astype(np.float64))
bins = np.round(hz * len(y) / rate).astype(int)
_, hb = signal.sosfreqz(sos, worN=bins * rate / len(y), fs=rate)
refb = 20 * np.log10(np.maximum(np.abs(hb), 1e-9))
measured = 20 * np.log10(np.maximum(np.abs(spectrum[bins]), 1e-12))
# Float sections near a steep 40 Hz cut add rounding noise below 100 Hz.
audible = (refb > -60) & (hz >= 100)
sound = np.max(np.abs(measured[audible] - refb[audible]))
print("sections", len(sos), "design", design, "sound", sound)
sys.exit(0 if len(sos) == 16 and design < 0.01 and sound < 0.02 else 1)
)PY");
    const auto check = run ({ "/usr/bin/python3", script.getFullPathName(), folder.getChildFile ("out.json").getFullPathName(),
                              folder.getChildFile ("out.wav").getFullPathName() });
    EXPECT_EQ (check.exitCode, 0) << check.output;
}
