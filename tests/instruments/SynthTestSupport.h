/*
 * Gives the tests files to work on and a way to have results judged by another program. A spectrum
 * measurement runs through most of it: measureSpectrum hands a script and its arguments to python,
 * which saves the script in a temporary folder and starts it through run, and the printed lines
 * are then parsed back into numbers. Failures travel as values, a false or an exit code other than
 * 0, so callers have to check them.
 */
#pragma once

// Helpers shared by the keyboard synth tests: temporary folders, float WAV
// files and outside witnesses (python with numpy/scipy, ffprobe).

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace synthtest
{
// Creates a randomly named folder and deletes it with its contents at the end of the scope. Pass
// it by reference, since a copy would delete the same folder.
struct TempFolder
{
    juce::File dir;
    TempFolder()
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("orvex-synth-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }
    // Only builds the path; nothing is created.
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
};

// Needs at least one channel, and no channel may be longer than the first, which sets the length
// of the buffer.
inline bool writeFloatWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    // An output stream on an existing file would append to it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels.size(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream, so it is let go here to avoid a double delete. Until the
    // writer exists, the stream still has to be freed on the early return.
    stream.release();
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom ((int) c, 0, channels[c].data(), (int) channels[c].size());
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct CommandResult
{
    // Stays -1 if the process cannot be started or runs out of time.
    int exitCode = -1;
    juce::String output;
};

inline CommandResult run (const juce::StringArray& args, int timeoutMs = 120000)
{
    CommandResult r;
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // Read before waiting, since a child that fills the pipe with nobody reading would never
    // finish. The timeout only starts after the output has ended.
    r.output = p.readAllProcessOutput();
    if (! p.waitForProcessToFinish (timeoutMs))
    {
        p.kill();
        return r;
    }
    r.exitCode = (int) p.getExitCode();
    return r;
}

// Runs a python script with Debian's python3 (numpy, scipy) and returns its output.
inline CommandResult python (const juce::String& script, const juce::StringArray& args = {})
{
    // Has to live until run returns, as the script is inside it.
    TempFolder t;
    auto f = t.file ("script.py");
    f.replaceWithText (script);
    juce::StringArray cmd { "/usr/bin/python3", f.getFullPathName() };
    cmd.addArray (args);
    return run (cmd);
}

// Python source that measures a WAV file: prints the interpolated frequency of
// the strongest peak between lo and hi Hz, and the level in dB (relative to
// that peak) at each multiple 1..maxHarmonic of a given base frequency.
inline juce::String spectrumScript()
{
    // The padding in n gives finer bins: 48000 samples round up to 65536 and then grow fourfold to
    // 262144. A parabola through the logarithms of three bins places the peak between them. Levels
    // are relative to the largest bin of the whole spectrum, and each harmonic is searched within
    // 3 Hz or 2 % of the base, whichever is wider.
    return R"PY(
import sys, numpy as np
from scipy.io import wavfile
path, lo, hi, base, nh = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
skip = float(sys.argv[6]) if len(sys.argv) > 6 else 0.0
rate, data = wavfile.read(path)
x = data[:, 0] if data.ndim > 1 else data
x = x.astype(np.float64)[int(skip * rate):]
w = np.hanning(len(x))
n = 1 << (int(np.ceil(np.log2(len(x)))) + 2)
mag = np.abs(np.fft.rfft(x * w, n))
freqs = np.fft.rfftfreq(n, 1.0 / rate)
band = np.where((freqs >= lo) & (freqs <= hi))[0]
k = band[np.argmax(mag[band])]
a, b, c = np.log(mag[k-1] + 1e-30), np.log(mag[k] + 1e-30), np.log(mag[k+1] + 1e-30)
p = 0.5 * (a - c) / (a - 2 * b + c)
f = (k + p) * rate / n
print("peak %.6f" % f)
ref = mag.max()
for h in range(1, nh + 1):
    target = base * h
    idx = np.where(np.abs(freqs - target) <= max(3.0, base * 0.02))[0]
    lvl = 20 * np.log10(mag[idx].max() / ref + 1e-30)
    print("h%d %.3f" % (h, lvl))
)PY";
}

struct Spectrum
{
    double peak = 0.0;
    std::vector<double> harmonicDb; // index 0 is harmonic 1
    bool ok = false;
};

inline Spectrum measureSpectrum (const juce::File& wav, double lo, double hi, double base, int harmonics, double skipSeconds = 0.0)
{
    Spectrum s;
    auto r = python (spectrumScript(), { wav.getFullPathName(), juce::String (lo), juce::String (hi), juce::String (base, 6),
                                          juce::String (harmonics), juce::String (skipSeconds) });
    // Leaves ok false, so a failed script is not mistaken for a measurement.
    if (r.exitCode != 0)
        return s;
    for (auto& line : juce::StringArray::fromLines (r.output))
    {
        auto tokens = juce::StringArray::fromTokens (line, " ", "");
        if (tokens.size() != 2)
            continue;
        if (tokens[0] == "peak")
            s.peak = tokens[1].getDoubleValue();
        else if (tokens[0].startsWith ("h"))
            s.harmonicDb.push_back (tokens[1].getDoubleValue());
    }
    // A missing harmonic line also makes the result invalid, so an index up to harmonics - 1 may
    // be used once ok is true.
    s.ok = s.peak > 0.0 && (int) s.harmonicDb.size() == harmonics;
    return s;
}

// 880 against 440 gives 1200, one octave; both frequencies must be above zero.
inline double cents (double f, double ref) { return 1200.0 * std::log2 (f / ref); }
} // namespace synthtest
