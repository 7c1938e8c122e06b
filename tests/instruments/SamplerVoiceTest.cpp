// The Sampler's voices: allocation and stealing, mono legato, the sustain
// pedal, arp releases, the on switch, the play modes and the signal path
// (pitch, wheels, half-rate levels, tone), the last ones measured on WAVs
// written by sampler_render with numpy, scipy and aubio.

#include "SamplerEngineTestUtil.h"

#include <functional>
#include <limits>

using namespace samplertest;

namespace
{
    // Gives each test a fresh piano holding one second of a rising ramp. At the root key a voice
    // reads one frame per output sample, so positions can be worked out from the number of samples
    // rendered.
    struct SamplerVoices : ::testing::Test
    {
        SamplePiano piano;

        void SetUp() override
        {
            install (piano, ramp (48000), 48000.0);
            plainSettings (piano);
        }

        // Finds the slot of an active voice by note and source, or -1. If two voices match, the
        // higher slot wins. A voice in its release still counts as long as it is active.
        int voiceOf (int note, std::uint8_t source = SamplePiano::keysSource)
        {
            int found = -1;
            edit (piano, [&] (SamplePiano& p)
            {
                for (int i = 0; i < SamplePiano::numVoices; ++i)
                    if (p.voices[(size_t) i].active && p.voices[(size_t) i].note == note && p.voices[(size_t) i].source == source)
                        found = i;
            });
            return found;
        }

        // Returns a copy, so it does not follow later rendering and must be fetched again after
        // each render. The index must be a real slot: check voiceOf's result for -1 first.
        SamplePiano::Voice voice (int index)
        {
            SamplePiano::Voice v;
            edit (piano, [&] (SamplePiano& p) { v = p.voices[(size_t) index]; });
            return v;
        }
    };
}

// A 33rd note takes the oldest voice of the first non-empty group: released
// or pedal-held voices of its source before other sources, and those before
// any held voice.
TEST_F (SamplerVoices, StealingTakesOldestOfFirstNonEmptyGroup)
{
    struct Case
    {
        const char* name;
        std::function<void (SamplerVoices&)> setup;   // runs with 32 voices sounding
        std::uint8_t newSource;
        // Slot numbers match note numbers minus 40, because the 32 notes from 40 up fill the
        // cleared slots in order.
        int expectedVoice;
    };

    const Case cases[] = {
        { "all held: the oldest", [] (SamplerVoices&) {}, SamplePiano::keysSource, 0 },
        { "a released key voice before older held ones",
          [] (SamplerVoices& t) { t.piano.noteOff (40 + 7); }, SamplePiano::keysSource, 7 },
        { "a pedal-held voice counts as not held",
          [] (SamplerVoices& t) { t.piano.setSustainPedal (true); t.piano.noteOff (40 + 12); }, SamplePiano::keysSource, 12 },
        { "released voice of the same source before the other source's",
          [] (SamplerVoices& t)
          {
              // Slot 3 is the older released voice, but slot 20 belongs to the roll like the new
              // note, so it must go first. Choosing by age alone would take 3.
              t.piano.noteOff (40 + 3);
              edit (t.piano, [] (SamplePiano& p) { p.voices[20].source = SamplePiano::rollSource; p.voices[20].gate = false; });
          },
          SamplePiano::rollSource, 20 },
        { "other source's released voice before own held ones",
          [] (SamplerVoices& t) { t.piano.noteOff (40 + 9); }, SamplePiano::rollSource, 9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one piano, so both the voices and the pedal left down by an earlier case
        // must be reset.
        edit (piano, [] (SamplePiano& p) { p.voices.fill ({}); p.pedalDown = false; });
        for (int i = 0; i < 32; ++i)
            piano.noteOn (40 + i, 0.8f);
        // With fewer than 32 sounding, the next note could take a free slot and the case would
        // prove nothing about stealing.
        ASSERT_EQ (countVoices (piano), 32);
        c.setup (*this);

        if (c.newSource == SamplePiano::keysSource)
            piano.noteOn (100, 0.9f);
        else
            piano.playRollNote (100, true, 0.9f);

        // The slot where the new note landed tells which voice was stolen. The unchanged count
        // shows that exactly one was replaced.
        EXPECT_EQ (voiceOf (100, c.newSource), c.expectedVoice);
        EXPECT_EQ (countVoices (piano), 32);
    }
}

TEST_F (SamplerVoices, MonoLegatoKeepsEnvelopeAndGlidesFromSoundingPitch)
{
    // Looping keeps the voice alive through the long renders below, and the sustain of 0.6 differs
    // from the full level that a restarted envelope would pass through.
    edit (piano, [] (SamplePiano& p)
    {
        p.settings.voiceMode = 1;
        p.settings.glide = 0.5f;
        p.settings.sustain = 0.6f;
        p.settings.decay = 0.01f;
        p.settings.loop = true;
    });
    piano.noteOn (60, 1.0f);
    renderKeys (piano, 4800);
    const auto before = voice (voiceOf (60));
    // The voice must be past stage 0, or an envelope that started over would look the same as one
    // that was kept.
    ASSERT_GE (before.stage, 1);

    piano.noteOn (72, 1.0f);
    EXPECT_EQ (countVoices (piano), 1);
    // Nothing is rendered between the two snapshots, so stage, envelope and position must match
    // exactly. Only the note has changed, and the glide still stands at the old pitch of 60.
    const int index = voiceOf (72);
    ASSERT_GE (index, 0);
    const auto after = voice (index);
    EXPECT_EQ (after.stage, before.stage);
    EXPECT_FLOAT_EQ (after.envelope, before.envelope);
    EXPECT_DOUBLE_EQ (after.position, before.position);
    EXPECT_NEAR (after.glidePitch, 60.0, 1e-6);

    // The pitch slides: part of the way after 0.1 s, nearly there after 1 s.
    renderKeys (piano, 4800);
    // The whole way is 12 semitones, from 60 to 72. The bounds leave out both a glide that has not
    // moved and one that has already jumped.
    const double midway = voice (index).glidePitch;
    EXPECT_GT (midway, 61.0);
    EXPECT_LT (midway, 71.0);
    renderKeys (piano, 48000);
    EXPECT_NEAR (voice (index).glidePitch, 72.0, 0.02);

    // Without glide the takeover jumps.
    edit (piano, [] (SamplePiano& p) { p.settings.glide = 0.0f; });
    // The same slot is read again, since a legato takeover reuses the sounding voice.
    piano.noteOn (48, 1.0f);
    EXPECT_DOUBLE_EQ (voice (index).glidePitch, 48.0);
}

TEST_F (SamplerVoices, SustainPedalHoldsRestrikesAndReleases)
{
    edit (piano, [] (SamplePiano& p) { p.settings.sustain = 0.5f; p.settings.decay = 0.01f; p.settings.loop = true; });
    piano.setSustainPedal (true);
    piano.noteOn (60, 1.0f);
    piano.noteOn (64, 1.0f);
    renderKeys (piano, 2400);
    piano.noteOff (60);
    piano.noteOff (64);

    // A key let go under the pedal keeps its gate open and is only marked pedalHeld, so the
    // envelope stays at sustain and no release begins.
    const int first = voiceOf (60);
    ASSERT_GE (first, 0);
    EXPECT_TRUE (voice (first).gate);
    EXPECT_TRUE (voice (first).pedalHeld);
    renderKeys (piano, 24000);
    // Half a second after the key went up, a released voice would have fallen below 0.5.
    EXPECT_NEAR (voice (first).envelope, 0.5f, 0.01f) << "held at sustain";

    // Striking the key again ends the held copy and starts a fresh voice.
    piano.noteOn (60, 1.0f);
    // Both copies of 60 are active at once: the old one with its gate closed, running out its
    // release, and the new one with its gate open.
    int gated = 0, released = 0;
    edit (piano, [&] (SamplePiano& p)
    {
        for (auto& v : p.voices)
            if (v.active && v.note == 60)
                (v.gate ? gated : released) += 1;
    });
    EXPECT_EQ (gated, 1);
    EXPECT_EQ (released, 1);

    // Pedal up releases the pedal-held voice of 64, not the held key 60.
    piano.setSustainPedal (false);
    // No samples have been rendered since the pedal went up, so the voice of 64 is still active in
    // its release and voiceOf can find it. Of the three active voices, just the restruck 60 keeps
    // its gate.
    EXPECT_FALSE (voice (voiceOf (64)).gate);
    EXPECT_EQ (countVoices (piano, true), 1);
}

TEST_F (SamplerVoices, ArpVoicesEndInEightMillisecondsWhateverThePedal)
{
    // The 2 s release is set so long that a voice using it instead of the arp's own would still
    // sound at the final check.
    edit (piano, [] (SamplePiano& p) { p.settings.release = 2.0f; p.settings.loop = true; });
    piano.setSustainPedal (true);
    piano.setArpeggiator (true, 0, 2, 1, true, false, 0.5f);
    piano.noteOn (60, 1.0f);
    renderKeys (piano, 64, 48000.0, 120.0, 64);
    const int index = voiceOf (60);
    ASSERT_GE (index, 0);
    EXPECT_TRUE (voice (index).arpNote);

    // Step 6000 samples at 120 BPM, gate half of it: released at 3000 with
    // the 8 ms release, silent well before the step ends.
    renderKeys (piano, 3000 - 64 + 1, 48000.0, 120.0, 1);
    // 64 + 2937 = 3001 samples have been rendered, so sample 3000, where the gate ends, has just
    // been processed. The pedal is still down, yet it does not catch the voice.
    EXPECT_FALSE (voice (index).gate);
    EXPECT_FALSE (voice (index).pedalHeld);
    // The release is exponential with a time constant of 0.008 * 48000 = 384 samples, so it falls
    // to a thousandth after 384 * ln (1000), about 2652. Ten samples of slack bring the total to
    // 5663, before the next step at 6000 can start a note.
    renderKeys (piano, (int) (0.008 * 48000 * std::log (1000.0)) + 10, 48000.0, 120.0, 1);
    EXPECT_FALSE (voice (index).active);
}

TEST_F (SamplerVoices, SwitchedOffKeysFreezeRollSoundsEventsStillArrive)
{
    edit (piano, [] (SamplePiano& p) { p.settings.loop = true; });
    // The same note sounds from both sources, which is why the lookups below pass the source as
    // well.
    piano.noteOn (60, 1.0f);
    piano.playRollNote (60, true, 1.0f);
    renderKeys (piano, 256);
    renderRoll (piano, 256);

    piano.on.store (false);
    const auto keyBefore = voice (voiceOf (60)).position;
    const auto rollBefore = voice (voiceOf (60, SamplePiano::rollSource)).position;
    const auto silent = renderKeys (piano, 512);
    EXPECT_EQ (voice (voiceOf (60)).position, keyBefore);
    // The ramp has no negative values, so a maximum of 0 means every sample is silent.
    EXPECT_EQ (*std::max_element (silent.begin(), silent.end()), 0.0f);
    const auto roll = renderRoll (piano, 512);
    // At the root key and equal rates a voice moves one frame per sample, so 512 samples move it
    // exactly 512 frames.
    EXPECT_EQ (voice (voiceOf (60, SamplePiano::rollSource)).position, rollBefore + 512.0);
    EXPECT_GT (*std::max_element (roll.begin(), roll.end()), 0.0f);

    // A note-off queued while off still reaches onNote after the block, with
    // the engine's lock free.
    edit (piano, [] (SamplePiano& p) { p.queueEvent (61, 0.0f, false); });
    int reported = 0;
    bool lockWasFree = false;
    piano.onNote = [&] (int note, float, bool isOn)
    {
        reported += (note == 61 && ! isOn) ? 1 : 0;
        // A SpinLock is not re-entrant, so tryEnter fails even on this thread if the render still
        // holds it. After a success it must be released at once, or the next caller to take the
        // lock would spin forever.
        lockWasFree = piano.lock.tryEnter();
        if (lockWasFree)
            piano.lock.exit();
    };
    renderKeys (piano, 64);
    EXPECT_EQ (reported, 1);
    EXPECT_TRUE (lockWasFree);

    piano.on.store (true);
    renderKeys (piano, 64);
    // The key voice goes on from its frozen position and is not restarted.
    EXPECT_GT (voice (voiceOf (60)).position, keyBefore);
}

TEST_F (SamplerVoices, BadInputIsIgnoredOrHeld)
{
    std::vector<std::pair<int, float>> reports;
    piano.onNote = [&] (int note, float velocity, bool isOn) { if (isOn) reports.push_back ({ note, velocity }); };

    // Just outside the valid range of 0 to 127 on both sides, and far beyond it. Only note-ons are
    // collected in reports, so the note-offs must merely do no harm.
    for (int note : { -1, 128, 1000 })
    {
        piano.noteOn (note, 1.0f);
        piano.playRollNote (note, true, 1.0f);
        piano.noteOff (note);
    }
    EXPECT_EQ (countVoices (piano), 0);
    EXPECT_TRUE (reports.empty());

    piano.noteOn (60, std::numeric_limits<float>::quiet_NaN());
    piano.noteOn (61, 7.0f);
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[0].second, 0.0f) << "a NaN velocity counts as 0";
    EXPECT_EQ (reports[1].second, 7.0f) << "the report carries the unclamped velocity";
    EXPECT_EQ (voice (voiceOf (60)).velocity, 0.0f);
    // The voice holds velocity to 0..1, although onNote has passed on the raw 7.
    EXPECT_EQ (voice (voiceOf (61)).velocity, 1.0f);

    // A valid value other than the limit comes first, so the check shows that NaN leaves the old
    // level in place and is not replaced by a fixed one.
    piano.setLevel (1.5f);
    piano.setLevel (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (piano.level.load(), 1.5f);
    piano.setLevel (9.0f);
    EXPECT_EQ (piano.level.load(), 2.0f);

    // Rates below 1000 Hz render nothing and move nothing; a NaN tempo is 120.
    EXPECT_EQ (piano.renderRollFrame (999.0), 0.0f);
    const auto silent = renderKeys (piano, 64, 999.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (*std::max_element (silent.begin(), silent.end()), 0.0f);
    // A new voice stands at a negative position until it is first rendered, so a value still below
    // 0 proves that the refused render did not move it.
    EXPECT_LT (voice (voiceOf (61)).position, 0.0);
    EXPECT_EQ (piano.tempo.load(), 120.0);

    // The playhead follows the newest key voice.
    float position = -2.0f;
    double speed = 0.0, time = 0.0;
    renderKeys (piano, 4800);
    ASSERT_TRUE (piano.getPlayhead (position, speed, time));
    // Note 61 has moved about 4800 * 1.0595 = 5085 frames, or 0.106, while note 60 is at 0.100.
    // The tolerance of 0.001 is tight enough to tell them apart.
    EXPECT_NEAR (position, voice (voiceOf (61)).position / 48000.0, 1e-3);
    EXPECT_NEAR (speed, std::exp2 (1.0 / 12.0), 1e-9) << "a semitone above the root";
    EXPECT_GT (time, 0.0);
}

//==============================================================================
// Play modes on a ramp, so the position shows in the output.
TEST_F (SamplerVoices, PlayModesTurnLoopAndFade)
{
    constexpr int frames = 48000;
    // 3 ms at 48 kHz, which is 144 frames.
    const double fade = 48000 * 0.003;

    struct Mode
    {
        const char* name;
        bool loop, reverse, bounce;
        float start, end;
    };

    // Forward loop: after the first pass the position stays in start + w .. end
    // and the output has no jump where the tail runs into the head.
    {
        edit (piano, [] (SamplePiano& p) { p.settings.loop = true; p.settings.start = 0.1f; p.settings.end = 0.9f; });
        piano.noteOn (60, 1.0f);
        const int index = voiceOf (60);
        // The start is scaled by the last frame's index and the end by the frame count: about
        // 4799.9 and 43200 here. The crossfade w is a quarter of the loop, at most 12 ms, so 576
        // frames.
        const double start = 0.1f * (frames - 1), end = 0.9f * frames;
        const double w = std::min ((end - start) * 0.25, 48000 * 0.012);
        double lowest = 1e9, highest = -1;
        float biggestJump = 0.0f, previous = 0.0f;
        for (int i = 0; i < 3 * frames; ++i)
        {
            // Blocks of one sample let the position be read after each of them.
            const float s = renderKeys (piano, 1, 48000.0, 120.0, 1)[0];
            // The note enters at a ramp value near 0.05, not 0, so its own start is left out of
            // the jump measurement.
            if (i > 100)
                biggestJump = std::max (biggestJump, std::abs (s - previous));
            previous = s;
            if (i > (int) (end - start) + 10)
            {
                const double pos = voice (index).position;
                lowest = std::min (lowest, pos);
                highest = std::max (highest, pos);
            }
        }
        EXPECT_GE (lowest, start + w - 1.0);
        EXPECT_LT (highest, end + 1.0);
        // A hard jump from the end back to start + w would measure about 0.5 * 37824 / 47999 =
        // 0.39. Spread over 576 frames it stays below 0.001 per sample.
        EXPECT_LT (biggestJump, 0.01f) << "tail crossfades into head";
    }

    // 64 frames between start and end: no crossfade, the loop jumps.
    {
        // 64 / 101 of 101 frames puts the end at 64. Falling from there to 0 is a step of 0.5 * 64
        // / 100 = 0.32, above the 0.25 asked for below. Loop is still on from the block before.
        install (piano, ramp (101), 48000.0);
        edit (piano, [] (SamplePiano& p) { p.voices.fill ({}); p.settings.start = 0.0f; p.settings.end = 64.0f / 101.0f; });
        piano.noteOn (60, 1.0f);
        const auto out = renderKeys (piano, 1000, 48000.0, 120.0, 1);
        float biggestJump = 0.0f;
        for (size_t i = 200; i < out.size(); ++i)
            biggestJump = std::max (biggestJump, std::abs (out[i] - out[i - 1]));
        EXPECT_GT (biggestJump, 0.25f);
        // The modes below compute their expected values from 48000 frames, so the long ramp must
        // be put back.
        install (piano, ramp (frames), 48000.0);
    }

    // Without loop: forward and reverse end at their point after a 3 ms fade,
    // back and forth turns at the end and ends at the start.
    const Mode modes[] = {
        { "forward", false, false, false, 0.25f, 0.5f },
        { "reverse", false, true, false, 0.25f, 0.5f },
        { "back and forth", false, false, true, 0.25f, 0.5f },
    };
    for (const auto& m : modes)
    {
        SCOPED_TRACE (m.name);
        // Every mode flag is written for each row, because the loops tested above left loop on and
        // narrowed start and end.
        edit (piano, [&] (SamplePiano& p)
        {
            p.voices.fill ({});
            p.settings.loop = m.loop;
            p.settings.reverse = m.reverse;
            p.settings.bounce = m.bounce;
            p.settings.start = m.start;
            p.settings.end = m.end;
        });
        piano.noteOn (60, 1.0f);
        const auto out = renderKeys (piano, frames, 48000.0, 120.0, 64);
        const double start = m.start * (frames - 1), end = m.end * frames;
        const double span = end - start;
        // Length is the first exact zero after sample 0, which is skipped because the output may
        // start at zero. If the voice never ends, find gives out.end() and the length becomes
        // 48000, which fails the check.
        const int length = (int) (std::find (out.begin() + 1, out.end(), 0.0f) - out.begin());
        const double expectedLength = m.bounce ? 2.0 * span : span;
        EXPECT_NEAR (length, expectedLength, 3.0);

        // The ramp's value at a frame, rising from 0 to 0.5 over the whole sample.
        const auto raw = [&] (double pos) { return 0.5 * pos / (frames - 1); };
        const int halfFade = length - (int) (fade / 2);
        const double endPoint = (m.reverse || m.bounce) ? start : end;
        // For the forward mode the end is at 24000, where the ramp is 0.25, so 72 samples before
        // silence the output should be about 0.125.
        EXPECT_NEAR (out[(size_t) halfFade], raw (endPoint) * 0.5, 0.01) << "half way through the fade";
        // 288 samples before silence the 144-sample fade has not begun, so the ramp is expected at
        // full level.
        EXPECT_NEAR (out[(size_t) (length - (int) (2 * fade))], raw ((m.reverse || m.bounce) ? start + 2 * fade : end - 2 * fade), 0.01);
        if (m.bounce)
            EXPECT_NEAR (out[(size_t) span], raw (end - 1.0), 0.01) << "no fade at the turn";
    }
}

//==============================================================================
TEST (SamplerLevels, HalfRateLevelCountFollowsLength)
{
    // A copy is added while the one before it has at least 256 frames: 600 gives 300 and 150, then
    // stops. 48000 stops at five although the fifth still has 1500 frames, which shows the upper
    // limit.
    for (auto [frames, count] : { std::pair { 200, 0 }, { 255, 0 }, { 256, 1 }, { 600, 2 }, { 48000, 5 } })
    {
        const auto levels = SamplePiano::buildMipLevels (ramp (frames));
        EXPECT_EQ (levels.count, count) << frames;
        if (count > 0)
            EXPECT_EQ (levels.copies[0]->getNumSamples(), frames / 2);
    }
}

TEST (SamplerLevels, StepBlendsLevelsByItsLogarithm)
{
    // Each level holds a constant, so the read shows which levels were blended.
    juce::AudioBuffer<float> base (1, 4096);
    // The base stays 0 and copy k holds k + 1, so a read of 1.32 means 68 percent of level 1 and
    // 32 percent of level 2.
    base.clear();
    auto levels = SamplePiano::buildMipLevels (base);
    ASSERT_EQ (levels.count, 5);
    for (int k = 0; k < levels.count; ++k)
        for (int i = 0; i < levels.copies[(size_t) k]->getNumSamples(); ++i)
            levels.copies[(size_t) k]->setSample (0, i, (float) (k + 1));

    SamplePiano::Settings s;
    s.sustain = 1.0f;
    s.velocity = 0.0f;
    s.root = 60;
    // The expected level is log2 of the step, held to 0..5. Step 0.5 would be -1 and reads the
    // base, and 64 would be 6 and reads the last copy.
    for (auto [step, expected] : { std::pair { 2.0, 1.0 }, { 2.5, 1.0 + (std::log2 (2.5) - 1.0) }, { 0.5, 0.0 }, { 64.0, 5.0 } })
    {
        SamplePiano::Voice v;
        v.active = v.gate = true;
        // A hand-made voice already at full sustain, so no attack or decay scales the constant
        // being read.
        v.stage = 2;
        v.envelope = 1.0f;
        v.velocity = 1.0f;
        // The step is split into the nearest whole semitone and the rest in cents. 2.5 is 15.86
        // semitones, so note 76 and a fine tuning of about -13.7. The fine value must be set
        // before the coefficients are made from it.
        v.note = 60 + (int) std::lround (12.0 * std::log2 (step));
        const double exact = 12.0 * std::log2 (step);
        s.fine = (float) (100.0 * (exact - (v.note - 60)));
        auto c = SamplePiano::makeCoefficients (s, base.getNumSamples(), 48000.0, 48000.0);
        v.position = 1000.0;
        EXPECT_NEAR (SamplePiano::renderVoice (v, s, base, levels, c, 48000.0, 48000.0), expected, 1e-3) << step;
    }
}

//==============================================================================
// Measured on sampler_render output.
namespace
{
    struct SamplerSound : ::testing::Test
    {
        TempFolder temp;

        void SetUp() override
        {
            // A skip in SetUp also keeps the test body from running, so missing tools do not count
            // as failures.
            if (! TestTools::haveTool ("sox") || ! tool ("sampler_render").existsAsFile())
                GTEST_SKIP() << "sox or sampler_render missing";
        }

        // Runs inside the temp folder, so tests can use bare file names. The returned string is
        // empty; the result is the file that the arguments name.
        juce::String sox (const juce::String& args)
        {
            int code = -1;
            TestTools::shell ("cd " + TestTools::quoted (temp.folder) + " && sox " + args, &code);
            EXPECT_EQ (code, 0) << args;
            return {};
        }

        // The strongest frequency of a WAV's first channel after skip seconds.
        double peakHz (const juce::String& file, double skip = 0.2)
        {
            // The signal is Hann-windowed and zero-padded to 2^20 points, about 0.046 Hz per bin
            // at 48 kHz. A parabola through the logs of the strongest bin and its two neighbours
            // then places the peak between bins. The 1e-30 keeps the log finite on silence.
            return python (temp.folder,
                           "import numpy as np, scipy.io.wavfile as w\n"
                           "r, x = w.read('" + file + "')\n"
                           "x = x[:, 0] if x.ndim > 1 else x\n"
                           "x = x[int(" + juce::String (skip) + " * r):].astype(float)\n"
                           "x = x * np.hanning(len(x))\n"
                           "n = 1 << 20\n"
                           "s = np.abs(np.fft.rfft(x, n))\n"
                           "k = int(np.argmax(s))\n"
                           "a, b, c = np.log(s[k-1] + 1e-30), np.log(s[k] + 1e-30), np.log(s[k+1] + 1e-30)\n"
                           "p = 0.5 * (a - c) / (a - 2 * b + c)\n"
                           "print((k + p) * r / n)\n").getDoubleValue();
        }
    };
}

TEST_F (SamplerSound, PitchFollowsKeyRootAndWheels)
{
    sox ("-n -r 48000 a4.wav synth 2 sine 440");
    const juce::StringArray base { "a4.wav", "out.wav", "48000", "1.5", "set:root=69", "set:loop=1", "set:velocity=0" };

    auto render = [&] (juce::StringArray extra)
    {
        // Working on a copy keeps the settings of one call out of the next. Each call overwrites
        // out.wav.
        auto args = base;
        args.addArray (extra);
        renderTool (temp.folder, args);
        return peakHz ("out.wav");
    };

    EXPECT_NEAR (render ({ "on:0:81:1" }), 880.0, 8.8) << "an octave above the root";
    EXPECT_NEAR (render ({ "on:0:69:1" }), 440.0, 0.5);
    EXPECT_NEAR (render ({ "bend:0:1", "on:0:69:1" }), 493.88, 0.5) << "two semitones up";
    EXPECT_NEAR (render ({ "bend:0:1", "roll:0:69:1" }), 440.0, 0.5) << "roll voices are not bent";
    // A root 50 cents higher makes the same key sound 50 cents lower, about 427.5 Hz.
    EXPECT_NEAR (render ({ "set:rootCents=50", "on:0:69:1" }), 440.0 * std::pow (2.0, -0.5 / 12.0), 0.5);

    if (TestTools::haveTool ("aubiopitch"))
    {
        // Rendered again because out.wav still holds the rootCents result. The median ignores
        // stray readings, and the time limits leave out both ends of the note.
        render ({ "on:0:81:1" });
        const auto median = python (temp.folder,
            "import subprocess, numpy as np\n"
            "o = subprocess.run(['aubiopitch', '-i', 'out.wav', '-u', 'Hz'], capture_output=True, text=True).stdout\n"
            "v = [float(l.split()[1]) for l in o.splitlines() if len(l.split()) == 2 and float(l.split()[0]) > 0.3 and float(l.split()[0]) < 1.2]\n"
            "print(np.median(v))\n").getDoubleValue();
        EXPECT_NEAR (median, 880.0, 8.8);
    }
}

TEST_F (SamplerSound, OctaveUpKeepsAliasSixtyDecibelsDown)
{
    // An octave up, 20 kHz becomes 40 kHz, beyond the 24 kHz limit of a 48 kHz file, and would
    // fold back to 48 - 40 = 8 kHz. That is where the alias is measured.
    sox ("-n -r 48000 -e floating-point -b 32 hf.wav synth 2 sine 20000 vol 0.5");
    const juce::StringArray base { "hf.wav", "out.wav", "48000", "1.5", "set:root=69", "set:loop=1", "set:velocity=0", "set:level=1" };

    auto level = [&] (int note, double hz)
    {
        auto args = base;
        args.add ("on:0:" + juce::String (note) + ":1");
        renderTool (temp.folder, args);
        // One second of sound makes the bins 1 Hz apart, and the strongest within 20 bins of hz is
        // taken. The decibels have no fixed reference, so only differences between two calls mean
        // anything.
        return python (temp.folder,
                       "import numpy as np, scipy.io.wavfile as w\n"
                       "r, x = w.read('out.wav')\n"
                       "x = x[int(0.2 * r):int(1.2 * r), 0].astype(float)\n"
                       "s = np.abs(np.fft.rfft(x * np.blackman(len(x))))\n"
                       "k = int(round(" + juce::String (hz) + " * len(x) / r))\n"
                       "print(20 * np.log10(s[k-20:k+21].max() + 1e-30))\n").getDoubleValue();
    };

    const double atRoot = level (69, 20000.0);
    const double alias = level (81, 8000.0);
    EXPECT_LT (alias, atRoot - 60.0) << "root " << atRoot << " dB, alias " << alias << " dB";
}

TEST_F (SamplerSound, ToneShapesSoftNotesAsTwoOnePoles)
{
    sox ("-n -r 48000 -e floating-point -b 32 noise.wav synth 4 whitenoise vol 0.4");
    // Key 60 on root 60 at equal rates reads the noise frame for frame, so input and output can be
    // compared directly. The note has velocity 0, and set:velocity=0 keeps it at full level
    // despite that.
    renderTool (temp.folder, { "noise.wav", "out.wav", "48000", "3", "set:root=60", "set:velocity=0", "set:level=1",
                               "set:tone=1", "set:sustain=1", "on:0:60:0" });
    // The measured response is the cross spectrum divided by the input's own spectrum. The model
    // is one pole at 562.5 Hz, doubled in decibels (40 and not 20 times the log) for two in a row.
    // The printed number is the largest gap between the two from 20 to 5000 Hz.
    const auto worst = python (temp.folder,
        "import numpy as np, scipy.io.wavfile as w, scipy.signal as sg\n"
        "r, x = w.read('noise.wav'); r2, y = w.read('out.wav')\n"
        "x = (x[:, 0] if x.ndim > 1 else x).astype(float); y = y[:, 0].astype(float)\n"
        "a0, n0 = int(0.2 * r), int(2.5 * r)\n"
        "x, y = x[a0:a0 + n0], y[a0:a0 + n0]\n"
        "f, pxy = sg.csd(x, y, fs=r, nperseg=4096); f, pxx = sg.welch(x, fs=r, nperseg=4096)\n"
        "h = 20 * np.log10(np.abs(pxy / pxx))\n"
        "a = 1 - np.exp(-2 * np.pi * 562.5 / r)\n"
        "fw, hm = sg.freqz([a], [1, -(1 - a)], worN=f, fs=r)\n"
        "model = 40 * np.log10(np.abs(hm))\n"
        "band = (f > 20) & (f <= 5000)\n"
        "print(np.max(np.abs(h[band] - model[band])))\n").getDoubleValue();
    EXPECT_LT (worst, 1.0);

    // Velocity 1 bypasses the tone filter.
    renderTool (temp.folder, { "noise.wav", "out.wav", "48000", "1", "set:root=60", "set:velocity=0", "set:level=1",
                               "set:tone=1", "set:sustain=1", "on:0:60:1" });
    // Without a filter the output must equal the noise sample by sample, so even a small delay
    // would show up. The first 0.1 s is left out because the note is still starting there.
    const auto bypass = python (temp.folder,
        "import numpy as np, scipy.io.wavfile as w\n"
        "r, x = w.read('noise.wav'); r2, y = w.read('out.wav')\n"
        "x = (x[:, 0] if x.ndim > 1 else x).astype(float)\n"
        "n = int(0.9 * r); a0 = int(0.1 * r)\n"
        "print(np.max(np.abs(x[a0:n] - y[a0:n, 0])))\n").getDoubleValue();
    EXPECT_LT (bypass, 0.01);
}

// The audio thread's calls allocate and free nothing while other threads
// load, clear, play, switch the arpeggiator and bounce.
TEST (SamplerAudioThread, RendersWithoutAllocatingWhileOthersLoad)
{
    const auto program = tool ("sampler_alloc_check");
    // A missing program fails here, unlike the sox tests above, which skip.
    ASSERT_TRUE (program.existsAsFile());
    int code = -1;
    const auto out = TestTools::run ({ program.getFullPathName(), "10" }, &code, 240000);
    EXPECT_EQ (code, 0) << out;
    // The exit code alone is not enough: the printed counts must also be zero, and the output is
    // added to the message when either check fails.
    EXPECT_TRUE (out.contains ("allocations 0 frees 0")) << out;
}
