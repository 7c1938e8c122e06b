// The engine driven as a sound device drives it (tools/engine_render), its
// WAVs and JSON read back by numpy and sox.

#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
    // Each test makes its input WAVs with numpy, runs the renderer as a separate process on files
    // in the fixture's own temp folder, then has a second script check the results and print a
    // verdict. The tests compare that printed text, so a check passes only if the output matches
    // word for word. The folder links the steps: scripts and render options name the same files in
    // it.
    struct EngineRenderTool : ::testing::Test
    {
        TempFolder temp;

        juce::String folder() const { return temp.folder.getFullPathName(); }

        // Runs engine_render with out.wav in the folder; true on exit code 0.
        bool render (const juce::String& outName, const juce::StringArray& options)
        {
            const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/engine_render");
            juce::StringArray args { tool.getFullPathName(), (temp / outName).getFullPathName() };
            // Options write "@" for the temp folder, so "clip=@clip.wav" becomes that folder's
            // path plus "/clip.wav". Every "@" in an option is replaced, so none can be passed
            // literally.
            for (const auto& o : options)
                args.add (o.replace ("@", folder() + "/"));
            // Starts as a failure, so a run that never sets the code is not taken for success.
            int code = -1;
            TestTools::run (args, &code);
            return code == 0;
        }

        // Runs a numpy script in the folder; returns its printed output.
        juce::String numpy (const juce::String& script)
        {
            const auto file = temp / "check.py";
            // rd drops the sample rate and widens to float64 without rescaling. A stereo file
            // comes back indexed [frame, channel], a mono one as a flat array.
            file.replaceWithText ("import numpy as np, json, scipy.io.wavfile as w\n"
                                  "def rd(n): return w.read(n)[1].astype(np.float64)\n" + script);
            // The cd lets scripts use bare file names. Standard error is merged in, so a Python
            // traceback shows up in the failed comparison, and trim removes print's final newline.
            return TestTools::run ({ "/bin/sh", "-c", "cd " + TestTools::quoted (temp.folder)
                                                      + " && /usr/bin/python3 check.py 2>&1" }).trim();
        }

        // Writes one second of 48 kHz float stereo, both channels alike, with k as the frame
        // index. The expression has to use k to yield an array, hence "0.5 + 0 * k" for a
        // constant. A failed assertion here leaves only this helper, not the calling test.
        void writeClip (const juce::String& expression)
        {
            ASSERT_EQ (numpy ("k = np.arange(48000)\nx = (" + expression + ").astype(np.float32)\n"
                              "w.write('clip.wav', 48000, np.stack([x, x], axis=1))\nprint('ok')"), "ok");
        }
    };
}

TEST_F (EngineRenderTool, FadeInAndMasterGain)
{
    writeClip ("0.5 + 0 * k");
    ASSERT_TRUE (render ("fade.wav", { "clip=@clip.wav", "fadein=100", "blocks=2" }));
    // The expected ramp is (i + 1) / 100: frame 0 holds 0.005, frame 50 holds 0.5 * 51 / 100 =
    // 0.255, and frame 99 is already exactly 0.5.
    EXPECT_EQ (numpy ("o = rd('fade.wav')\nprint(round(o[0,0] * 100, 6), o[99,0], round(o[50,1] * 100 / 51, 6))"), "0.5 0.5 0.5");

    // The gains sit on either side of a small threshold around unity: 1.0004 must leave the
    // samples identical to gain 1, while 1.0006 must be applied. A request for 3 must come out as
    // 1.9953.
    for (const auto* gain : { "1", "1.0004", "1.0006", "3" })
        ASSERT_TRUE (render (juce::String ("gain") + gain + ".wav", { "clip=@clip.wav", juce::String ("master=") + gain }));
    EXPECT_EQ (numpy ("a, b, c, d = (rd('gain%s.wav' % g) for g in ('1', '1.0004', '1.0006', '3'))\n"
                      "print(np.array_equal(a, b), np.allclose(c, a * 1.0006, atol=1e-7), np.allclose(d, a * 1.9953, atol=1e-6))"),
               "True True True");
    // sox reads the float file back too: 0.5 x 1.9953 at the peak.
    const auto stat = TestTools::shell ("sox " + TestTools::quoted (temp / "gain3.wav") + " -n stat 2>&1");
    EXPECT_TRUE (stat.contains ("Maximum amplitude:     0.997")) << stat;
}

TEST_F (EngineRenderTool, SeekCrossfadesOverTheWholeShortBlock)
{
    // The clip's value is its own position in seconds, so each output sample tells which frame was
    // read. One frame is about 0.00002, well above the 1e-6 tolerance.
    writeClip ("k / 48000.0");
    for (const auto* block : { "256", "1024" })
        ASSERT_TRUE (render (juce::String ("seek") + block + ".wav",
                             { "clip=@clip.wav", "seek=0.5", "seekBlock=1", "blocks=2", juce::String ("block=") + block }));
    // The first n frames are skipped because the seek falls in the second block. There the old
    // position n + i fades into 24000 + i (0.5 s) over min(n, 384) frames: a 256 block reaches
    // full weight on its last frame, a 1024 block at i = 383 and then plays only the new position.
    EXPECT_EQ (numpy ("for n in (256, 1024):\n"
                      "    o = rd('seek%d.wav' % n)[n:, 0]\n"
                      "    L = min(n, 384); i = np.arange(n); wt = np.minimum((i + 1) / L, 1.0)\n"
                      "    want = (n + i) / 48000 * (1 - wt) + (24000 + i) / 48000 * wt\n"
                      "    print(np.abs(o - want).max() < 1e-6, end=' ')"),
               "True True");
}

TEST_F (EngineRenderTool, ClickIsHeardAtMasterGainButNeverCapturedOrMetered)
{
    writeClip ("0.4 * np.sin(k * 0.05)");
    // The script rebuilds the output as capture * 0.5 + 0.1 * 0.5, so the capture must be taken
    // before master gain and hold no click. It also needs the capture to differ from the clip by
    // over 0.01, which shows the xy effect was at work, and meter 8 to equal the capture's peak
    // after gain, without the click.
    ASSERT_TRUE (render ("out.wav", { "clip=@clip.wav", "master=0.5", "click=0.1", "xy=1", "xyX=0.3",
                                      "capture=@cap.wav", "json=@m.json", "blocks=6" }));
    // The null test runs in the engine's 32-bit arithmetic.
    EXPECT_EQ (numpy ("o, c, k = (w.read(n)[1] for n in ('out.wav', 'cap.wav', 'clip.wav'))\n"
                      "h = np.float32(0.5)\n"
                      "m = json.load(open('m.json'))\n"
                      "print(len(c) == len(o), np.array_equal(o, c * h + np.float32(0.1) * h),\n"
                      "      np.abs(c[1000:3000] - k[1000:3000]).max() > 0.01,\n"
                      "      abs(m['meters'][8]['left'] - np.abs(c).max() * 0.5) < 1e-6, m['rings'][9] == len(o))"),
               "True True True True True");
}

TEST_F (EngineRenderTool, MonoOutputWithEverySourceStaysClean)
{
    writeClip ("0.3 * np.sin(k * 0.02)");
    // The voice is a one-dimensional array, so the input file is mono, and its faster sine sets it
    // apart from the clip.
    ASSERT_EQ (numpy ("x = (0.3 * np.sin(np.arange(48000) * 0.07)).astype(np.float32)\n"
                      "w.write('voice.wav', 48000, x)\nprint('ok')"), "ok");
    // Vocoder routes: the mic with the synth keys, the piano roll with the
    // Sampler, the sequence with the synth keys.
    for (const auto* route : { "10", "31", "40" })
        ASSERT_TRUE (render (juce::String ("mono") + route + ".wav",
                             { "clip=@clip.wav", "input=@voice.wav", "channels=1", "vocoder=1", "autotune=1",
                               "sources=1", juce::String ("modulator=") + route[0], juce::String ("carrier=") + route[1],
                               "click=0.1", "blocks=20", "block=300" }));
    // A flat array proves the file has one channel, isfinite rejects NaN and infinity, and the 0.2
    // floor keeps a silent render from passing.
    EXPECT_EQ (numpy ("o = [rd('mono%s.wav' % m) for m in ('10', '31', '40')]\n"
                      "print(all(np.isfinite(x).all() and x.ndim == 1 and np.abs(x).max() > 0.2 for x in o))"),
               "True");
}
