/*
 * Checks the work NoteGrab does before it looks for notes: refusing unusable input, mixing to
 * mono, low-pass filtering, thinning out the samples and estimating the tuning. prepareSignal
 * fills a PreparedSignal with samples, a count and a rate, and the tuning test hands these on to
 * estimateTuning. Refusals and durations are seen from outside, through findNotes and findChords.
 * The filter test needs python with numpy and scipy, and the memory test reads the printed lines
 * of a separate program from the build folder.
 */
#include <gtest/gtest.h>

#include "clips/AnalysisTestSupport.h"
#include "midi/NoteGrab.h"

#include <limits>

using namespace AnalysisTest;

TEST (NoteGrabPrepare, ShortAudioAndRatesOutsideTheRangeAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The limits lie between neighbouring cases: 4365 samples at 44.1 kHz last 0.099 s and are
    // refused, 4410 last 0.1 s and are read. 3999 Hz is refused for the rate alone, as its 40000
    // samples last 10 s. The status is the same whatever the cause.
    struct Case
    {
        const char* what;
        int channels, samples;
        double rate;
        bool refused;
    } cases[] = {
        { "4365 samples at 44.1 kHz", 1, 4365, 44100.0, true },
        { "4410 samples at 44.1 kHz", 1, 4410, 44100.0, false },
        { "3999 Hz", 1, 40000, 3999.0, true },
        { "4000 Hz", 1, 4000, 4000.0, false },
        { "no channels", 0, 44100, 44100.0, true },
        { "no samples", 2, 0, 44100.0, true },
        { "NaN rate", 1, 44100, nan, true },
        { "infinite rate", 1, 44100, inf, true },
        { "negative rate", 1, 44100, -44100.0, true },
        { "rate past the int range (4.29 GHz)", 1, 44100, 4.29e9, true },
    };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (c.channels, c.samples);
        audio.clear();
        // Mode 0 reads notes in poly, 1 in mono and 2 reads chords; the three have to agree on
        // what they refuse.
        for (int mode = 0; mode < 3; ++mode)
        {
            const auto r = mode == 2 ? NoteGrab::findChords (audio, nullptr, c.rate, 0.5f)
                                     : NoteGrab::findNotes (audio, mode == 1, nullptr, c.rate, 0.5f);
            if (c.refused)
            {
                EXPECT_EQ (r.status, "That sample is too short to read.") << c.what;
                EXPECT_EQ (r.duration, 0.0) << c.what;
                EXPECT_FALSE (r.ok);
                EXPECT_EQ (r.scaleIndex, -1);
            }
            else
            {
                // The accepted buffers are silent, so nothing is found in them and ok cannot be
                // expected; only the refusal is ruled out.
                EXPECT_NE (r.status, "That sample is too short to read.") << c.what;
                EXPECT_DOUBLE_EQ (r.duration, c.samples / c.rate) << c.what;
            }
        }
    }
}

TEST (NoteGrabPrepare, AnalysisRateAndLength)
{
    // The pairs fit a whole factor, rate / 22050 rounded: 96000 / 22050 = 4.35 gives 4, and 192000
    // / 22050 = 8.7 gives 9, hence 21333.3 Hz. 39999 Hz keeps its rate although 1.8 would round to
    // 2, while 40000 Hz is halved.
    struct Case
    {
        double rate, analysisRate;
    } cases[] = {
        { 44100.0, 22050.0 }, { 48000.0, 24000.0 }, { 96000.0, 24000.0 }, { 32000.0, 32000.0 },
        { 22050.0, 22050.0 }, { 39999.0, 39999.0 }, { 40000.0, 20000.0 }, { 192000.0, 21333.333333333332 },
    };
    for (const auto& c : cases)
    {
        const int n = (int) c.rate; // one second
        auto audio = sine (1000.0, c.rate, n, 0.5f, 2);
        NoteGrab::PreparedSignal sig;
        NoteGrab::prepareSignal (audio, c.rate, sig);
        EXPECT_DOUBLE_EQ (sig.rate, c.analysisRate) << c.rate;
        const int f = (int) std::lround (c.rate / c.analysisRate);
        // Whole-number division, so an incomplete last step is dropped: 192000 / 9 gives 21333
        // samples.
        EXPECT_EQ (sig.count, n / f) << c.rate;
        EXPECT_EQ ((int) sig.samples.size(), sig.count);
        if (f == 1) // no low-pass: the mono mix itself
            for (int i = 0; i < n; i += 97)
                EXPECT_EQ (sig.samples[(size_t) i], audio.getSample (0, i) / 2.0f + audio.getSample (1, i) / 2.0f);
    }

    // At most 600 s are read; the duration is the whole file's (12 minutes).
    const double rate = 4000.0;
    juce::AudioBuffer<float> twelveMinutes (1, (int) (720 * rate));
    twelveMinutes.clear();
    for (int i = 0; i < twelveMinutes.getNumSamples(); i += 4000)
        twelveMinutes.setSample (0, i, 0.5f);
    NoteGrab::PreparedSignal sig;
    NoteGrab::prepareSignal (twelveMinutes, rate, sig);
    EXPECT_EQ (sig.count, (int) (600 * rate));
    const auto r = NoteGrab::findChords (twelveMinutes, nullptr, rate, 0.5f);
    EXPECT_DOUBLE_EQ (r.duration, 720.0);

    // Channels that cancel give silence; NaN and infinite samples read as 0.
    auto cancel = sine (440.0, 44100.0, 44100, 0.5f, 2);
    cancel.applyGain (1, 0, 44100, -1.0f);
    // sig still holds the twelve-minute reading with its impulses, so the zeros also show that a
    // new call replaces the old samples.
    NoteGrab::prepareSignal (cancel, 44100.0, sig);
    EXPECT_TRUE (std::all_of (sig.samples.begin(), sig.samples.end(), [] (float v) { return v == 0.0f; }));
    auto poisoned = sine (440.0, 44100.0, 44100);
    auto zeroed = poisoned;
    for (int i = 10; i < 44100; i += 1001)
    {
        poisoned.setSample (0, i, i % 2 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());
        zeroed.setSample (0, i, 0.0f);
    }
    NoteGrab::PreparedSignal a, b;
    NoteGrab::prepareSignal (poisoned, 44100.0, a);
    NoteGrab::prepareSignal (zeroed, 44100.0, b);
    // A NaN left in a would fail here as well, since NaN equals nothing.
    EXPECT_EQ (a.samples, b.samples);
}

TEST (NoteGrabPrepare, PreparationLooksAtTheStopFlag)
{
    // Long enough for many blocks, with and without the low-pass.
    for (double rate : { 44100.0, 32000.0 })
    {
        const auto audio = sine (440.0, rate, (int) rate * 3, 0.5f, 2);
        NoteGrab::PreparedSignal plain, lowered, raised;
        NoteGrab::prepareSignal (audio, rate, plain);
        std::atomic<bool> stop { false };
        NoteGrab::prepareSignal (audio, rate, lowered, &stop);
        EXPECT_EQ (lowered.samples, plain.samples) << rate;
        EXPECT_EQ (lowered.count, plain.count);
        stop = true;
        NoteGrab::prepareSignal (audio, rate, raised, &stop);
        // A stopped preparation leaves an empty signal, not the part done so far, so a caller can
        // tell it by the count.
        EXPECT_EQ (raised.count, 0) << rate;
        EXPECT_TRUE (raised.samples.empty()) << rate;
    }
}

TEST (NoteGrabPrepare, LowPassMatchesScipyButterworthTwice)
{
    // The full-rate impulse response, recovered from two decimated readings
    // (an impulse at sample 0 gives h[2k], one at sample 1 gives h[2k - 1]).
    const int n = 8192;
    juce::AudioBuffer<float> even (1, n), odd (1, n);
    even.clear();
    odd.clear();
    even.setSample (0, 0, 1.0f);
    odd.setSample (0, 1, 1.0f);
    NoteGrab::PreparedSignal a, b;
    NoteGrab::prepareSignal (even, 44100.0, a);
    NoteGrab::prepareSignal (odd, 44100.0, b);
    ASSERT_EQ (a.rate, 22050.0);
    juce::String h;
    // a[k] is h[2k] and b[k + 1] is h[2k + 1], so writing them in turn restores the full-rate
    // order. b[0] would be h[-1], before the impulse, and is left out.
    for (int k = 0; k + 1 < a.count; ++k)
        h << juce::String (a.samples[(size_t) k], 10) << " " << juce::String (b.samples[(size_t) k + 1], 10) << " ";

    ScratchDir dir;
    auto file = dir.file ("h.txt");
    ASSERT_TRUE (file.replaceWithText (h));
    bool ok = false;
    // The reference is a second-order Butterworth low-pass at 0.45 * 22050 = 9922.5 Hz, stacked
    // twice. Only the magnitudes in dB below that frequency are compared, so a difference in phase
    // or above the cut-off would not show here.
    auto out = python ("import numpy as np\n"
                       "from scipy import signal\n"
                       "h=np.loadtxt('" + file.getFullPathName() + "')\n"
                       "w,H=signal.freqz(h,worN=4096,fs=44100)\n"
                       "sos=signal.butter(2,0.45*22050,fs=44100,output='sos')\n"
                       "w2,R=signal.sosfreqz(np.vstack([sos,sos]),worN=4096,fs=44100)\n"
                       "band=w<0.45*22050\n"
                       "d=np.abs(20*np.log10(np.abs(H[band]))-20*np.log10(np.abs(R[band])))\n"
                       "print('%.6f' % d.max())\n", &ok);
    ASSERT_TRUE (ok) << out;
    std::printf ("  largest difference to scipy below the cut-off: %s dB\n", out.trim().toRawUTF8());
    EXPECT_LE (out.trim().getDoubleValue(), 0.05);
}

TEST (NoteGrabPrepare, TuningOfSines)
{
    // Cents are 1200 * log2 (hz / nearest note): 445 Hz against 440 Hz gives 19.6. The last case
    // is 30 cents below the A at 220 Hz, about 216.2 Hz.
    struct Case
    {
        double hz, cents, tolerance;
    } cases[] = {
        { 440.0, 0.0, 0.5 }, { 445.0, 19.6, 2.0 }, { 220.0 * std::pow (2.0, -30.0 / 1200.0), -30.0, 2.0 },
    };
    for (const auto& c : cases)
    {
        const auto audio = sine (c.hz, 44100.0, 44100 * 2);
        NoteGrab::PreparedSignal sig;
        NoteGrab::prepareSignal (audio, 44100.0, sig);
        EXPECT_NEAR (NoteGrab::estimateTuning (sig.samples.data(), sig.count, nullptr, sig.rate), c.cents, c.tolerance) << c.hz;
    }

    NoteGrab::PreparedSignal sig;
    NoteGrab::prepareSignal (sine (445.0, 44100.0, 44100), 44100.0, sig);
    std::atomic<bool> stop { true };
    // A stopped estimate is exactly 0, not the 19.6 cents this tone would give.
    EXPECT_EQ (NoteGrab::estimateTuning (sig.samples.data(), sig.count, &stop, sig.rate), 0.0);
    std::vector<float> silence (30000, 0.0f);
    EXPECT_EQ (NoteGrab::estimateTuning (silence.data(), (int) silence.size(), nullptr, 22050.0), 0.0);
}

TEST (NoteGrabPrepare, ReadingsReportMemoryThatCannotBeReserved)
{
    const juce::File tool (juce::String (ORVEX_BINARY_DIR) + "/tools/note_reading_memory");
    // The tool has to be built before the tests run: without it this test fails, it is not
    // skipped.
    ASSERT_TRUE (tool.existsAsFile());
    bool ok = false;
    const auto out = run ({ tool.getFullPathName() }, &ok);
    ASSERT_TRUE (ok) << out;
    const auto lines = juce::StringArray::fromLines (out.trim());
    ASSERT_EQ (lines.size(), 3) << out;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], "|", "");
        ASSERT_EQ (fields.size(), 5) << lines[i];
        EXPECT_EQ (fields[0], "0");
        EXPECT_EQ (fields[1], "Not enough memory to read this sample.");
        EXPECT_EQ (fields[2], "600.000"); // set before the memory ran out
        EXPECT_EQ (fields[4], "0");
        if (i == 2) // the tuning step had run: a 222 Hz tone is about +15.6 cents
            EXPECT_NEAR (fields[3].getDoubleValue(), 15.6, 2.0);
    }
}
