/*
 * Checks tempo estimation, and the two helpers that refine its result, against sound whose tempo
 * is known beforehand. Two tests render files with outside programs into a scratch folder, read
 * them back as samples and print aubio's reading beside the estimate; they skip when the renderer
 * is not installed. The other tests build their buffers in memory, which lets them set exact
 * rates, regions and sample values. In all of them an estimate of 0.0 stands for no tempo found.
 */
#include <gtest/gtest.h>

#include "clips/AnalysisTestSupport.h"
#include "clips/MainHelpersAnalysis.h"

#include <limits>

using namespace AnalysisTest;

namespace
{
    // aubio's reading of a file, or 0 when it gives none.
    double aubioTempo (const juce::File& f)
    {
        // A failed run gives 0.0, and so does output without a leading number, because
        // getDoubleValue reads such text as zero. rating() then calls it "wrong", so callers need
        // no separate error path.
        bool ok = false;
        auto out = run ({ "aubio", "tempo", f.getFullPathName() }, &ok);
        return ok ? out.upToFirstOccurrenceOf (" bpm", false, true).trim().getDoubleValue() : 0.0;
    }

    // Renders a sox click track of `bars` 4-beat bars with an accented downbeat.
    juce::File soxClickTrack (const ScratchDir& dir, double bpm, int bars)
    {
        // Rounding to whole samples shifts some tempos slightly: at 128 BPM a beat is 20671.875
        // samples, rendered as 20672, which is really 127.9992 BPM. 90, 100, 120 and 140 BPM come
        // out exact.
        const int beat = (int) std::lround (60.0 * 44100.0 / bpm);
        const auto name = "click" + juce::String (bpm);
        auto accent = dir.file (name + "-a.wav").getFullPathName();
        auto plain = dir.file (name + "-b.wav").getFullPathName();
        auto bar = dir.file (name + "-bar.wav").getFullPathName();
        auto track = dir.file (name + ".wav");
        const int toneSamples = 1100;
        // The silence fills up the beat after the tone, so joining the files keeps the clicks
        // evenly spaced. At 120 BPM that is 22050 - 1100 = 20950 samples.
        const juce::String pad = "pad 0 " + juce::String (beat - toneSamples) + "s";
        // The commands build on each other's files, and && stops at the first that fails. The
        // accent is higher and 6 dB louder than the plain beat, one accent and three plain beats
        // make a bar, and "repeat" counts extra copies, so 8 bars need repeat 7.
        bool ok = shell ("sox -r 44100 -n -b 16 -c 1 '" + accent + "' synth " + juce::String (toneSamples)
                         + "s sine 2000 fade q 0 " + juce::String (toneSamples) + "s 1000s gain -3 " + pad)
                  && shell ("sox -r 44100 -n -b 16 -c 1 '" + plain + "' synth " + juce::String (toneSamples)
                            + "s sine 1200 fade q 0 " + juce::String (toneSamples) + "s 1000s gain -9 " + pad)
                  && shell ("sox '" + accent + "' '" + plain + "' '" + plain + "' '" + plain + "' '" + bar + "'")
                  && shell ("sox '" + bar + "' '" + track.getFullPathName() + "' repeat " + juce::String (bars - 1));
        // The empty File fails the caller's existsAsFile check, which ends the test before
        // anything is read.
        return ok ? track : juce::File();
    }

    // Renders a drum loop (kick, snare, hats) from a mido note list with fluidsynth.
    juce::File fluidDrumLoop (const ScratchDir& dir, double bpm, int bars)
    {
        auto mid = dir.file ("loop" + juce::String (bpm) + ".mid");
        auto wav = dir.file ("loop" + juce::String (bpm) + ".wav");
        juce::String script;
        // Eight steps of 240 ticks make 1920 ticks, four beats of 480. Events are gathered with
        // absolute ticks and sorted before writing, because MIDI stores the time since the
        // previous event and tick-now must not go negative. Channel 9, counted from zero, is the
        // General MIDI drum channel.
        script << "import mido\n"
               << "f=mido.MidiFile(ticks_per_beat=480); t=mido.MidiTrack(); f.tracks.append(t)\n"
               << "t.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(" << bpm << ")))\n"
               << "ev=[]\n"
               << "for bar in range(" << bars << "):\n"
               << "  for step in range(8):\n"
               << "    tick=bar*1920+step*240\n"
               << "    notes=[42]\n"
               << "    if step in (0,3,4): notes.append(36)\n"
               << "    if step in (2,6): notes.append(38)\n"
               << "    for n in notes:\n"
               << "      ev.append((tick,'note_on',n,110 if n!=42 else 70)); ev.append((tick+60,'note_off',n,0))\n"
               << "ev.sort()\n"
               << "now=0\n"
               << "for tick,kind,n,v in ev:\n"
               << "  t.append(mido.Message(kind,channel=9,note=n,velocity=v,time=tick-now)); now=tick\n"
               << "f.save('" << mid.getFullPathName() << "')\n";
        bool ok = false;
        python (script, &ok);
        if (! ok)
            return {};
        // The same flag is used again, so from here it tells whether fluidsynth succeeded, no
        // longer whether the script did.
        run ({ "fluidsynth", "-ni", "-g", "0.8", "-r", "44100", "-F", wav.getFullPathName(),
               "/usr/share/sounds/sf2/FluidR3_GM.sf2", mid.getFullPathName() }, &ok);
        return ok && wav.existsAsFile() ? wav : juce::File();
    }

    // Each band is 0.5 % of its own target, which is why the factors differ. For a truth of 120,
    // "right" is 119.4 to 120.6, and "octave" is 238.8 to 241.2 or 59.7 to 60.3. A reading of 0 is
    // "wrong".
    const char* rating (double reading, double truth)
    {
        if (std::abs (reading - truth) <= 0.005 * truth)
            return "right";
        if (std::abs (reading - 2 * truth) <= 0.01 * truth || std::abs (reading - truth / 2) <= 0.0025 * truth)
            return "octave";
        return "wrong";
    }
}

TEST (TempoEstimator, SoxClickTracksReadExactlyBesideAubio)
{
    if (! haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    // aubio is optional: without it its reading stays 0.0, its count stays 0 and the comparison at
    // the end holds for any result of ours.
    const bool withAubio = haveProgram ("aubio");
    ScratchDir dir;

    int oursRight = 0, aubioRight = 0;
    std::printf ("  BPM    ours      aubio\n");
    for (double bpm : { 90.0, 100.0, 110.0, 120.0, 128.0, 140.0 })
    {
        auto f = soxClickTrack (dir, bpm, 8);
        ASSERT_TRUE (f.existsAsFile()) << bpm;
        auto audio = readWav (f);
        ASSERT_GT (audio.buffer.getNumSamples(), 0);

        // The longest track, 32 beats at 90 BPM, lasts about 21.3 s, so the 60 s limit leaves the
        // whole file in use.
        const double ours = MainHelpers::estimateTempo (audio.buffer, 0, audio.buffer.getNumSamples(), audio.rate, 60.0);
        const double theirs = withAubio ? aubioTempo (f) : 0.0;
        std::printf ("  %5.1f  %7.2f %-6s %7.2f %s\n", bpm, ours, rating (ours, bpm), theirs, rating (theirs, bpm));
        // Exact equality holds for the rounded beats too only if the estimate is brought to the
        // whole number: 110 BPM is rendered as 109.998.
        EXPECT_EQ (ours, bpm);
        // rating() returns a char pointer, so the std::string is needed to compare the text
        // instead of addresses. The bool adds 0 or 1.
        oursRight += std::string (rating (ours, bpm)) == "right";
        aubioRight += std::string (rating (theirs, bpm)) == "right";
    }
    std::printf ("  right: ours %d, aubio %d of 6\n", oursRight, aubioRight);
    EXPECT_GE (oursRight, aubioRight);
}

TEST (TempoEstimator, FluidsynthDrumLoopsWithinHalfPercent)
{
    if (! haveProgram ("fluidsynth") || ! juce::File ("/usr/share/sounds/sf2/FluidR3_GM.sf2").existsAsFile())
        GTEST_SKIP() << "fluidsynth or its sound font missing";
    ScratchDir dir;
    for (double bpm : { 100.0, 128.0 })
    {
        auto f = fluidDrumLoop (dir, bpm, 8);
        ASSERT_TRUE (f.existsAsFile()) << bpm;
        auto audio = readWav (f);
        const double ours = MainHelpers::estimateTempo (audio.buffer, 0, audio.buffer.getNumSamples(), audio.rate, 60.0);
        const double theirs = haveProgram ("aubio") ? aubioTempo (f) : 0.0;
        std::printf ("  drum loop %.0f BPM: ours %.2f, aubio %.2f\n", bpm, ours, theirs);
        EXPECT_NEAR (ours, bpm, 0.005 * bpm);
    }
}

TEST (TempoEstimator, RatesRegionsAndArgumentsOutOfRange)
{
    // 16 beats at 120 BPM last 8 s, so the rows below that use the full clicks fail for their one
    // odd argument and not for a lack of sound.
    const auto clicks = clickTrack (44100.0, 120.0, 16);
    const int n = clicks.getNumSamples();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    juce::AudioBuffer<float> silence (2, 441000);
    silence.clear();
    juce::AudioBuffer<float> noChannels (0, 1000);
    juce::AudioBuffer<float> noSamples (2, 0);

    // Each row spoils one thing and keeps the rest usable, so a failure names its cause. 43659
    // samples at 44100 Hz are 0.99 s, and 3999 and 1000001 lie one step outside the rates that
    // RateLimitsAreAccepted uses.
    struct Case
    {
        const char* what;
        const juce::AudioBuffer<float>* buffer;
        int start, end;
        double rate, maxSeconds;
    } cases[] = {
        { "digital silence", &silence, 0, 441000, 44100.0, 60.0 },
        { "region of 0.99 s", &clicks, 0, 43659, 44100.0, 60.0 },
        { "reversed region", &clicks, n, 0, 44100.0, 60.0 },
        { "region past the end", &clicks, n + 10, n + 500000, 44100.0, 60.0 },
        { "negative region", &clicks, -500000, -10, 44100.0, 60.0 },
        { "rate 3999", &clicks, 0, n, 3999.0, 60.0 },
        { "rate 1000001", &clicks, 0, n, 1000001.0, 60.0 },
        { "rate NaN", &clicks, 0, n, nan, 60.0 },
        { "maxSeconds 0", &clicks, 0, n, 44100.0, 0.0 },
        { "maxSeconds -1", &clicks, 0, n, 44100.0, -1.0 },
        { "maxSeconds NaN", &clicks, 0, n, 44100.0, nan },
        { "maxSeconds infinite", &clicks, 0, n, 44100.0, inf },
        { "no channels", &noChannels, 0, 1000, 44100.0, 60.0 },
        { "no samples", &noSamples, 0, 0, 44100.0, 60.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainHelpers::estimateTempo (*c.buffer, c.start, c.end, c.rate, c.maxSeconds), 0.0) << c.what;

    // A region that runs past the end is held to the buffer.
    EXPECT_EQ (MainHelpers::estimateTempo (clicks, -100, n + 100000, 44100.0, 60.0), 120.0);
}

TEST (TempoEstimator, RateLimitsAreAccepted)
{
    for (double rate : { 4000.0, 1000000.0 })
    {
        const auto clicks = clickTrack (rate, 120.0, 16);
        EXPECT_EQ (MainHelpers::estimateTempo (clicks, 0, clicks.getNumSamples(), rate, 60.0), 120.0) << rate;
    }
}

TEST (TempoEstimator, MonoEqualsIdenticalStereoAndBadSamplesReadAsZero)
{
    const auto mono = clickTrack (48000.0, 128.0, 32, 1);
    const auto stereo = clickTrack (48000.0, 128.0, 32, 2);
    const int n = mono.getNumSamples();
    const double m = MainHelpers::estimateTempo (mono, 0, n, 48000.0, 60.0);
    EXPECT_EQ (m, 128.0);
    EXPECT_EQ (MainHelpers::estimateTempo (stereo, 0, n, 48000.0, 60.0), m);

    // NaN and infinite samples count as silence.
    auto poisoned = mono;
    auto zeroed = mono;
    // The index divided by 7919 goes up by one each step, so infinity and NaN alternate: 5000
    // gives 0 and infinity, 12919 gives 1 and NaN. The other copy gets zeros at the same places,
    // so both must give the same estimate.
    for (int i = 5000; i < n; i += 7919)
    {
        poisoned.setSample (0, i, (i / 7919) % 2 ? std::numeric_limits<float>::quiet_NaN()
                                                 : std::numeric_limits<float>::infinity());
        zeroed.setSample (0, i, 0.0f);
    }
    EXPECT_EQ (MainHelpers::estimateTempo (poisoned, 0, n, 48000.0, 60.0),
               MainHelpers::estimateTempo (zeroed, 0, n, 48000.0, 60.0));
}

TEST (TempoEstimator, LongRegionReadsOnlyItsMiddle)
{
    // 120 s: 100 BPM outside the middle 20 s, 140 BPM inside it.
    const double rate = 22050.0;
    const auto slow = clickTrack (rate, 100.0, 84);   // 50.4 s
    const auto fast = clickTrack (rate, 140.0, 47);   // 20.14 s
    const int total = (int) (120 * rate);
    juce::AudioBuffer<float> b (1, total);
    b.clear();
    // The middle starts at 1323000 - 220500 = 1102500 samples, or 50 s, and ends at 70 s. The slow
    // clicks are 50.4 s long, so std::min cuts them to the 50 s free on either side.
    const int middle = total / 2 - (int) (10 * rate);
    b.copyFrom (0, 0, slow, 0, 0, std::min (slow.getNumSamples(), middle));
    b.copyFrom (0, middle, fast, 0, 0, (int) (20 * rate));
    const int tail = middle + (int) (20 * rate);
    b.copyFrom (0, tail, slow, 0, 0, std::min (slow.getNumSamples(), total - tail));

    const double bpm = MainHelpers::estimateTempo (b, 0, total, rate, 20.0);
    // The tolerance is 0.5 % of 140, far too tight for a reading drawn to the 100 BPM outside.
    EXPECT_NEAR (bpm, 140.0, 0.7);
}

TEST (TempoEstimator, LoopLengthSnapAndRounding)
{
    using namespace MainHelpers::TempoSteps;
    // A loop should hold a whole number of beats. 90 BPM over 1.333 s is two beats, and read as
    // four gives 240 / 1.333 = 180.045. 119.5 BPM over 8 s is 15.93 beats; 16 beats give 120, 0.42
    // % away, while 119.3 is 0.58 % away and stays.
    struct Case
    {
        double bpm, seconds;
        int frames;
        double expected;
    } snaps[] = {
        { 90.0, 1.333, 230, 180.0450 },     // two beats at 90 read as four
        { 110.0, 60.0 / 110.0 * 2.0, 190, 110.0 }, // two beats at 110 stay (220 is too fast)
        { 119.5, 8.0, 1379, 120.0 },        // four bars fill 8 s
        { 119.3, 8.0, 1379, 119.3 },        // more than 0.5 % away: kept
        { 60.0, 0.5, 87, 60.0 },            // half a beat: neither rule
    };
    for (const auto& c : snaps)
        EXPECT_NEAR (snapToLoopLength (c.bpm, c.seconds, c.frames), c.expected, 1e-3) << c.bpm << " over " << c.seconds;

    // Chained, the two steps turn 90 into 180.045 and then 180. A value 0.25 from a whole number
    // is rounded and one 0.4 away is kept; infinity and NaN become 0, the same value as no tempo.
    EXPECT_EQ (roundNearWhole (snapToLoopLength (90.0, 1.333, 230)), 180.0);
    EXPECT_EQ (roundNearWhole (127.6), 127.6);
    EXPECT_EQ (roundNearWhole (127.75), 128.0);
    EXPECT_EQ (roundNearWhole (std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ (roundNearWhole (std::numeric_limits<double>::quiet_NaN()), 0.0);
}
