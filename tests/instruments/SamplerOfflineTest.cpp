// The Sampler's offline render of roll notes: buffer length (read back by
// soxi from the written WAV), note starts, releases and retriggers, the on
// switch, the LFO's tempo, and the calls that must leave the buffer alone.

#include "SamplerEngineTestUtil.h"

#include "audio/ClipAudioWriter.h"

#include <limits>

using namespace samplertest;

namespace
{
    using RollNote = KeyboardSynth::RollNote;

    // The ramp turns an output level into a position in the sample: source frame i is expected at
    // 0.5 * i / 47999, so a level near 0.25 means playback has reached about frame 24000. Notes of
    // velocity 100 and 127 are held to the same formula, so velocity does not enter these levels.
    struct SamplerOffline : ::testing::Test
    {
        SamplePiano piano;
        TempFolder temp;

        void SetUp() override
        {
            install (piano, ramp (48000), 48000.0);
            plainSettings (piano);
            // The release bound in LengthsStartsAndReleases counts on this value: 10 ms is 480
            // samples at 48 kHz.
            edit (piano, [] (SamplePiano& p) { p.settings.release = 0.01f; });
        }

        juce::AudioBuffer<float> render (std::vector<RollNote> notes, double bpm = 120.0, int stepsPerBar = 16)
        {
            juce::AudioBuffer<float> out;
            // A refused render is a soft failure: the test goes on with an empty buffer, so later
            // sample reads depend on this having passed.
            EXPECT_TRUE (piano.renderNotesOffline (notes.data(), (int) notes.size(), stepsPerBar, out, 48000.0, bpm, 1.0f));
            return out;
        }

        // Length and channel count of the buffer written as a WAV, by soxi.
        std::pair<juce::String, juce::String> soxiOf (const juce::AudioBuffer<float>& out)
        {
            const auto file = temp / "bounce.wav";
            juce::String error;
            // The file name is fixed, so each call writes over the last bounce and both soxi reads
            // must come before the next call.
            EXPECT_TRUE (writeClipWav (file, out, 32, {}, error, 48000.0)) << error;
            return { TestTools::run ({ "soxi", "-s", file.getFullPathName() }).trim(),
                     TestTools::run ({ "soxi", "-c", file.getFullPathName() }).trim() };
        }

        static int lastSounding (const juce::AudioBuffer<float>& out)
        {
            // Walks back from the end and takes exact zero as silence, so a voice has to stop
            // outright after its release and not fade on without end. A silent or empty buffer
            // gives -1.
            for (int i = out.getNumSamples(); --i >= 0;)
                if (out.getSample (0, i) != 0.0f)
                    return i;
            return -1;
        }
    };
}

TEST_F (SamplerOffline, LengthsStartsAndReleases)
{
    // The skip leaves the whole test, including the level checks that need no tool.
    if (! TestTools::haveTool ("soxi"))
        GTEST_SKIP() << "soxi missing";

    // Four steps at 16 per bar, 120 BPM: 6000 samples a step, 24000 of note
    // and one second of tail; released at 24000 (a 10 ms release).
    const auto one = render ({ { 0, 4, 60, 100 } });
    EXPECT_EQ (soxiOf (one), std::make_pair (juce::String ("72000"), juce::String ("2")));
    EXPECT_NE (one.getSample (0, 1), 0.0f) << "starts at once";
    // The last frame before the release: 0.5 * 23999 / 47999 is just under 0.25, so the ramp ran
    // at its original speed for the whole note.
    EXPECT_NEAR (one.getSample (0, 23999), 0.5f * 23999.0f / 47999.0f, 0.01f);
    EXPECT_GT (lastSounding (one), 24000);
    // Room for an exponential fall with a 10 ms time constant down to a thousandth: 480 * ln 1000
    // is about 3315 samples, plus 10 to spare, so the sound must end before 27325.
    EXPECT_LT (lastSounding (one), 24000 + (int) (0.01 * 48000 * std::log (1000.0)) + 10);
    for (int i = 0; i < one.getNumSamples(); ++i)
        ASSERT_EQ (one.getSample (0, i), one.getSample (1, i));

    // A pitchless record only stretches the render: 64 steps of silence.
    const auto empty = render ({ { 64, 0, -1, 0 } });
    EXPECT_EQ (soxiOf (empty), std::make_pair (juce::String (64 * 6000 + 48000), juce::String ("2")));
    EXPECT_EQ (empty.getMagnitude (0, empty.getNumSamples()), 0.0f);

    // Back to back on one pitch: the second record starts the sample again.
    const auto joined = render ({ { 0, 8, 60, 127 } });
    const auto retrigger = render ({ { 0, 4, 60, 127 }, { 4, 4, 60, 127 } });
    // 4000 samples into the second note, which is past the 3315 or so that the first note's
    // release may take, so only the retriggered voice is measured. The joined note should read
    // about 0.292 here and the retriggered one about 0.042.
    const int after = 24000 + 4000;
    EXPECT_NEAR (joined.getSample (0, after), 0.5f * after / 47999.0f, 0.01f);
    EXPECT_NEAR (retrigger.getSample (0, after), 0.5f * 4000 / 47999.0f, 0.01f);
}

TEST_F (SamplerOffline, RendersWhenSwitchedOffAndLeavesLiveVoicesAlone)
{
    // The switch is held twice, in the atomic and in the settings. Both go off, so the render can
    // lean on neither.
    piano.on.store (false);
    edit (piano, [] (SamplePiano& p) { p.settings.on = false; });
    piano.noteOn (72, 1.0f);
    const auto out = render ({ { 0, 2, 60, 100 } });
    // Two steps are 12000 samples, by which the ramp has climbed to about 0.125, well above the
    // 0.05 asked for.
    EXPECT_GT (out.getMagnitude (0, 0, 12000), 0.05f);

    int liveVoices = 0;
    edit (piano, [&] (SamplePiano& p)
    {
        for (auto& v : p.voices)
            liveVoices += v.active ? 1 : 0;
        EXPECT_EQ (p.voices[0].note, 72);
        // Still below zero, so the offline render used voices of its own and did not advance this
        // one.
        EXPECT_LT (p.voices[0].position, 0.0) << "the live voice did not move";
    });
    EXPECT_EQ (liveVoices, 1);
}

TEST_F (SamplerOffline, SyncedLfoFollowsTheBounceTempo)
{
    // A constant sample under a full tremolo: the level swings at one beat.
    juce::AudioBuffer<float> constant (1, 48000);
    for (int i = 0; i < constant.getNumSamples(); ++i)
        constant.setSample (0, i, 0.5f);
    install (piano, constant, 48000.0);
    edit (piano, [] (SamplePiano& p)
    {
        // The sample lasts one second but the note lasts 16 beats, 16 seconds at 60 BPM, so it
        // must loop to keep the level measurable.
        p.settings.loop = true;
        p.settings.lfoSync = true;
        p.settings.lfoRatePosition = 0.5f;   // one beat
        p.settings.lfoTarget = 2;
        p.settings.lfoDepth = 1.0f;
    });
    // The engine's stored tempo stays at its default: the bounce must not use it.
    ASSERT_EQ (piano.tempo.load(), 120.0);

    // One cycle per beat gives BPM / 60 in Hz. 1000 BPM is held to 300, hence 5 Hz, and NaN falls
    // back to 120, hence 2 Hz.
    for (auto [bpm, hz] : { std::pair { 60.0, 1.0 }, { 1000.0, 5.0 }, { 180.0, 3.0 }, { std::numeric_limits<double>::quiet_NaN(), 2.0 } })
    {
        SCOPED_TRACE (bpm);
        const auto out = render ({ { 0, 64, 60, 127 } }, bpm);
        const double clamped = std::isfinite (bpm) ? juce::jlimit (20.0, 300.0, bpm) : 120.0;
        const int noteSamples = (int) std::lround (64 * 48000.0 * 60.0 / clamped / 4.0);
        // Leaves the first 0.1 s and the last 100 samples out, so the note's edges do not disturb
        // the mean or the count.
        const int from = 4800, to = noteSamples - 100;
        double mean = 0.0;
        for (int i = from; i < to; ++i)
            mean += out.getSample (0, i);
        mean /= (to - from);
        int crossings = 0;
        // The level passes its mean twice per cycle, hence the division by 2 below. Each window
        // holds nearly 16 cycles, about 32 crossings, so one crossing too many or too few shifts
        // the result by some 3 %, inside the 5 % allowed.
        for (int i = from + 1; i < to; ++i)
            crossings += ((out.getSample (0, i - 1) - mean) < 0.0) != ((out.getSample (0, i) - mean) < 0.0) ? 1 : 0;
        EXPECT_NEAR (crossings / 2.0 / ((to - from) / 48000.0), hz, hz * 0.05);
    }
}

TEST_F (SamplerOffline, RefusedCallsLeaveTheBufferUntouched)
{
    // One channel, ten samples and a marker value: a shape unlike any render's, so a resize, a
    // clear or a write at the marker shows up.
    juce::AudioBuffer<float> out (1, 10);
    out.clear();
    out.setSample (0, 3, 0.25f);
    const RollNote note { 0, 4, 60, 100 };
    // Start plus length still fits 32 bits, so the refusal has to come from the length in samples:
    // at one step per bar and 20 BPM a step is 12 s, or 576000 samples, times about two thousand
    // million steps.
    const RollNote huge { std::numeric_limits<std::int32_t>::max() - 1, 1, 60, 100 };

    auto untouched = [&]
    {
        return out.getNumChannels() == 1 && out.getNumSamples() == 10 && out.getSample (0, 3) == 0.25f;
    };

    EXPECT_FALSE (piano.renderNotesOffline (nullptr, 1, 16, out, 48000.0, 120.0, 1.0f));
    EXPECT_FALSE (piano.renderNotesOffline (&note, 0, 16, out, 48000.0, 120.0, 1.0f));
    EXPECT_FALSE (piano.renderNotesOffline (&note, 1, 16, out, 999.0, 120.0, 1.0f));
    EXPECT_FALSE (piano.renderNotesOffline (&note, 1, 16, out, std::numeric_limits<double>::quiet_NaN(), 120.0, 1.0f));
    EXPECT_FALSE (piano.renderNotesOffline (&huge, 1, 1, out, 48000.0, 20.0, 1.0f)) << "too long to hold";
    EXPECT_TRUE (untouched());

    edit (piano, [] (SamplePiano& p) { p.sample.reset(); p.mipLevels = {}; });
    EXPECT_FALSE (piano.renderNotesOffline (&note, 1, 16, out, 48000.0, 120.0, 1.0f));
    install (piano, ramp (1), 48000.0);
    EXPECT_FALSE (piano.renderNotesOffline (&note, 1, 16, out, 48000.0, 120.0, 1.0f)) << "one frame";
    install (piano, ramp (100), 800.0);
    EXPECT_FALSE (piano.renderNotesOffline (&note, 1, 16, out, 48000.0, 120.0, 1.0f)) << "rate below 1000";
    EXPECT_TRUE (untouched());

    // A level of 0 renders silence; pitches outside 0..127 are skipped.
    install (piano, ramp (48000), 48000.0);
    const RollNote odd[] = { { 0, 4, 200, 100 }, { 0, 4, -5, 100 } };
    ASSERT_TRUE (piano.renderNotesOffline (odd, 2, 16, out, 48000.0, 120.0, 1.0f));
    // Skipped notes still count towards the length: four steps of 6000 samples plus the one second
    // tail.
    EXPECT_EQ (out.getNumSamples(), 72000);
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
    ASSERT_TRUE (piano.renderNotesOffline (&note, 1, 16, out, 48000.0, 120.0, 0.0f));
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
}
