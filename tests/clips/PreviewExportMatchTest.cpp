// The clip preview sounds like the clip's saved file: a clip with its Edit
// values (rates, pitch, fades, volume, balance) is played through the real
// device path (main component, engine, device callback of a scripted
// device) and saved with the exporter; numpy and scipy bring both to one
// rate and compare their lengths and the level of every 10 ms window.

#include "export/ClipExporter.h"
#include "support/AudioTestTools.h"
#include "support/DeviceMain.h"
#include "support/TempFolder.h"
#include "tools/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Reads two WAVs (the preview at the device's rate, the export at the
    // clip's), resamples the preview to the export's rate and prints one
    // line per fault; "ok" when there is none. Length: the last sample above
    // -80 dBFS, within `block` samples of the device. Level: the RMS of
    // every 10 ms window from the start and of the last 10 ms, per channel,
    // within 0.5 dB wherever either is above -80 dBFS.
    const char* const compareScript = R"PY(
import sys
from fractions import Fraction
import numpy as np
from scipy.io import wavfile
from scipy.signal import resample_poly

preview_path, export_path, block = sys.argv[1], sys.argv[2], int(sys.argv[3])
rp, p = wavfile.read(preview_path)
re_, e = wavfile.read(export_path)
p = p.astype(np.float64); e = e.astype(np.float64)
if rp != re_:
    f = Fraction(re_, rp).limit_denominator(1000)
    p = resample_poly(p, f.numerator, f.denominator, axis=0)
faults = []
def length(x):
    loud = np.nonzero(np.max(np.abs(x), axis=1) > 1e-4)[0]
    return 0 if loud.size == 0 else int(loud[-1]) + 1
lp, le = length(p), length(e)
if abs(lp - le) > block * re_ / rp:
    faults.append("length: preview %d, export %d samples" % (lp, le))
w = int(round(re_ * 0.01))
starts = list(range(0, le, w)) + [max(0, le - w)]
if p.shape[0] < le:
    p = np.vstack([p, np.zeros((le - p.shape[0], p.shape[1]))])
for s in starts:
    for c in range(e.shape[1]):
        a = p[s:min(s + w, le), c]; b = e[s:min(s + w, le), c]
        ra = np.sqrt(np.mean(a * a)); rb = np.sqrt(np.mean(b * b))
        if max(ra, rb) < 1e-4:
            continue
        d = 20 * np.log10(max(ra, 1e-9) / max(rb, 1e-9))
        if abs(d) > 0.5:
            faults.append("window at %.3f s, channel %d: preview %.4f, export %.4f (%+.2f dB)" % (s / re_, c, ra, rb, d))
print("\n".join(faults[:8]) if faults else "ok")
)PY";

    struct Case
    {
        double clipRate, deviceRate;
        int pitch;
        double fadeInSeconds, fadeOutSeconds;
        float volume, pan;
    };

    struct PreviewExportMatch : ::testing::TestWithParam<Case>
    {
        DeviceMain device;
        TempFolder files;
        std::unique_ptr<MainComponent>& main = device.main;

        void SetUp() override { ASSERT_EQ (device.open (GetParam().deviceRate, 512), ""); }

        // 1.5 s of a 440 Hz tone on both channels, with whole cycles, so the
        // clip starts and ends at a zero crossing (the preview's click-free
        // edges have nothing to do).
        void addClip (const Case& k)
        {
            const int n = (int) std::lround (k.clipRate * 1.5);
            const double hz = 660.0 * k.clipRate / (n - 1);
            auto audio = std::make_shared<juce::AudioBuffer<float>> (2, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    audio->setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / k.clipRate));
            Clip c;
            c.id = "t";
            c.name = "Tone";
            c.sampleRate = k.clipRate;
            c.bitDepth = 32;
            c.channels = 2;
            c.status = "ready";
            c.audio = audio;
            c.pitch = k.pitch;
            c.fadeIn = (int) std::lround (k.fadeInSeconds * k.clipRate);
            c.fadeOut = (int) std::lround (k.fadeOutSeconds * k.clipRate);
            c.editVolume = k.volume;
            c.editPan = k.pan;
            main->insertClip (0, c);
            main->selectClipRow (0);
        }
    };
}

TEST_P (PreviewExportMatch, PreviewAndExportAgreeInLengthAndLevel)
{
    if (! TestTools::haveTool ("/usr/bin/python3"))
        GTEST_SKIP() << "python3 is missing";
    const auto k = GetParam();
    addClip (k);

    // Until the transport has stopped and one more block has passed.
    const auto preview = device.playClip (0, 2, 2000);
    const auto previewFile = files / "preview.wav";
    ASSERT_TRUE (WavFiles::writeFloat (previewFile, preview, k.deviceRate));

    auto request = main->makeExportRequest (main->clips[0]);
    request.master = main->masterSettings;
    request.format = exportWav;
    request.bitDepth = 32;
    request.targetRate = 0.0;
    request.folder = files.folder.getFullPathName();
    const auto saved = exportClipFile (request);
    ASSERT_TRUE (saved.ok) << saved.error;

    const auto verdict = TestTools::run ({ "/usr/bin/python3", "-c", compareScript, previewFile.getFullPathName(),
                                           saved.file, juce::String (device.block) });
    EXPECT_EQ (verdict.trim(), "ok");
}

// Rates, pitch, fades, volume and balance in turn; each case differs from
// the others only in its numbers.
INSTANTIATE_TEST_SUITE_P (Clips, PreviewExportMatch, ::testing::Values (
    //     clip     device  pitch fade in/out  volume pan
    Case { 44100.0, 48000.0,  0,  0.0,  0.3,   1.0f,  0.0f },
    Case { 44100.0, 48000.0, 12,  0.0,  0.3,   1.0f,  0.0f },
    Case { 48000.0, 48000.0, 12,  0.2,  0.3,   1.0f,  0.0f },
    Case { 48000.0, 44100.0, -7,  0.2,  0.3,   1.0f,  0.0f },
    Case { 44100.0, 48000.0, -7,  0.0,  0.0,   0.5f,  0.0f },
    Case { 48000.0, 48000.0,  0,  0.0,  0.0,   0.5f,  0.0f },
    Case { 44100.0, 44100.0,  0,  0.0,  0.0,   1.0f, -1.0f },
    Case { 48000.0, 44100.0, 12,  0.1,  0.0,   0.5f, -1.0f },
    Case { 44100.0, 48000.0,  0,  0.0,  2.0,   1.0f,  0.0f },     // a fade-out longer than the clip
    Case { 48000.0, 48000.0,  7,  2.0,  2.0,   1.0f,  0.0f }));
