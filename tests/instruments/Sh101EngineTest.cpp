/*
 * Checks the synth at three depths: the bare oscillator function against worked values, a finished
 * WAV file rendered by a separate tool, and the engine driven in memory. The engine tests pass the
 * settings with each call, send notes, render blocks where time has to pass, and then read the
 * voices' fields or the buffers. Rendering adds to the buffers, so a test that looks at the sound
 * clears them first. The lane test also changes a SIMD switch that lives outside the engine and
 * sets it back when it finishes.
 */
#include "instruments/KeyboardSynth.h"
#include "instruments/SynthTestSupport.h"
#include "effects/dsp/SimdDispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

TEST (OscillatorShapes, SamplesAndPhase)
{
    struct Case
    {
        int shape;
        double phase, inc, width;
        float expected;
    };
    // A plain saw, 2 * phase - 1, gives -0.99 at phase 0.005. That is half a step after the wrap,
    // where the correction adds 0.25 and makes it -0.74; at phase 0.5, far from the wrap, the
    // plain value 0 stands. The pulse rows sit 0.01 on either side of the limited width, so they
    // fail if the limit moves by more than that.
    const Case cases[] = {
        { 3, 0.005, 0.01, 0.5, -0.74f },  // saw with its step correction
        { 3, 0.5, 0.01, 0.5, 0.0f },
        { 1, 0.25, 0.01, 0.5, 1.0f },
        { 2, 0.25, 0.01, 0.5, 0.0f },
        { 2, 0.75, 0.01, 0.5, 0.0f },
        { 2, 0.5, 0.01, 0.5, 1.0f },
        { 4, 0.25, 0.01, 0.5, 1.0f },
        { 4, 0.75, 0.01, 0.5, -1.0f },
        { 4, 0.04, 0.01, 0.02, 1.0f },   // width 0.02 plays as 0.05
        { 4, 0.06, 0.01, 0.02, -1.0f },
        { 4, 0.94, 0.01, 0.99, 1.0f },   // width 0.99 plays as 0.95
        { 4, 0.96, 0.01, 0.99, -1.0f },
        { 0, 0.3, 0.01, 0.5, 0.0f },
        { 3, 0.3, 0.0, 0.5, 0.0f },
    };
    for (const auto& c : cases)
    {
        double phase = c.phase;
        uint32_t noise = 1;
        EXPECT_NEAR (KeyboardSynth::oscillatorSample (c.shape, phase, noise, c.inc, c.width), c.expected, 1e-5)
            << "shape " << c.shape << " at " << c.phase;
        // Shape 0 and a zero increment return silence and leave the phase alone; the other rows
        // advance it by one increment and wrap it below 1.
        const bool silent = c.shape <= 0 || c.inc <= 0.0;
        EXPECT_DOUBLE_EQ (phase, silent ? c.phase : std::fmod (c.phase + c.inc, 1.0));
    }
}

TEST (OscillatorShapes, NoiseStaysInRange)
{
    double phase = 0.0;
    uint32_t state = 1;
    // Both start at the opposite end of the range, so the first sample replaces them.
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 1000000; ++i)
    {
        const float v = KeyboardSynth::oscillatorSample (5, phase, state, 0.013, 0.5);
        lo = std::min (lo, v);
        hi = std::max (hi, v);
        ASSERT_LT (phase, 1.0);
    }
    EXPECT_GE (lo, -1.0f);
    // The top is one step of 1/32768 short of 1, as with signed 16-bit values; the two checks
    // after it make sure that the noise also comes close to both ends.
    EXPECT_LE (hi, 32767.0f / 32768.0f);
    EXPECT_LT (lo, -0.999f);
    EXPECT_GT (hi, 0.999f);
}

TEST (Sh101Engine, DefaultPatchPlaysConcertA)
{
    synthtest::TempFolder t;
    auto patch = KeyboardSynth::defaultSettings();
    // Drift is turned off so that the measured pitch depends on the note alone.
    patch.sh101.drift = 0.0f;
    const auto patchFile = t.file ("a.ovxpatch");
    ASSERT_TRUE (KeyboardSynth::writePatchFile (patchFile, patch));
    const auto wav = t.file ("a.wav");
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/synth_render");
    // The tool is a process of its own and gets the patch through the file written above. Note 69
    // is A4, 440 Hz.
    const auto r = synthtest::run ({ tool.getFullPathName(), patchFile.getFullPathName(), wav.getFullPathName(), "1.2", "69" });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto probe = synthtest::run ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                                         "-of", "default=nw=1", wav.getFullPathName() });
    ASSERT_EQ (probe.exitCode, 0);
    EXPECT_TRUE (probe.output.contains ("codec_name=pcm_f32le")) << probe.output;
    EXPECT_TRUE (probe.output.contains ("sample_rate=48000")) << probe.output;
    EXPECT_TRUE (probe.output.contains ("channels=2")) << probe.output;

    const auto s = synthtest::measureSpectrum (wav, 300.0, 600.0, 440.0, 1, 0.2);
    ASSERT_TRUE (s.ok);
    // Two cents at 440 Hz are about 0.5 Hz.
    EXPECT_LT (std::fabs (synthtest::cents (s.peak, 440.0)), 2.0) << s.peak;
}

namespace
{
// Collects the notes whose keys still count as held. A released voice can stay active while it
// fades, so the gate is tested too, and the set counts a unison stack as one note.
std::set<int> gatedNotes (const Sh101::Engine& e)
{
    std::set<int> notes;
    for (const auto& v : e.voices)
        if (v.active && v.gate)
            notes.insert (v.note);
    return notes;
}
} // namespace

TEST (Sh101Engine, PolyNoteLimitFollowsUnison)
{
    struct Case
    {
        int unison, voices, limit;
    };
    // The limits fit the smaller of the voice setting and 16 / unison rounded down: unison 3 with
    // 8 voices gives min (8, 5) = 5, and unison 8 gives min (8, 2) = 2.
    for (const Case c : { Case { 8, 8, 2 }, Case { 3, 8, 5 }, Case { 1, 4, 4 }, Case { 1, 16, 16 }, Case { 2, 16, 8 } })
    {
        Sh101::Engine e;
        Sh101::Settings s;
        s.voiceMode = 1;
        s.unison = c.unison;
        s.voices = c.voices;
        // Plays one note more than the limit: with limit 2 the notes are 40, 41 and 42, and 41 and
        // 42 keep their gates.
        for (int n = 0; n <= c.limit; ++n)
            e.noteOn (40 + n, s, 1.0f);
        const auto notes = gatedNotes (e);
        EXPECT_EQ ((int) notes.size(), c.limit) << "unison " << c.unison << " voices " << c.voices;
        EXPECT_EQ (notes.count (40), 0u) << "the oldest note is released first";
        EXPECT_EQ (notes.count (40 + c.limit), 1u);
    }
}

TEST (Sh101Engine, MonoLegatoReturnsToTheHeldKey)
{
    Sh101::Engine e;
    Sh101::Settings s;
    s.voiceMode = 0;
    s.portaMode = 2;
    s.portaTime = 0.5f;
    s.trigger = 1;
    float l[16] {}, r[16] {};
    e.noteOn (60, s, 1.0f);
    // 200 blocks of 16 samples carry the envelope past its attack into stage 2, so a restart would
    // show as stage 1.
    for (int b = 0; b < 200; ++b)
        e.renderBlock (l, r, 16, s);
    EXPECT_EQ (e.voices[0].ampEnv.stage, 2);
    e.noteOn (64, s, 1.0f);
    EXPECT_DOUBLE_EQ (e.voices[0].target, 64.0);
    // The target moves at once, but the pitch travels only as blocks are rendered, and none has
    // been since the key went down.
    EXPECT_LT (e.voices[0].pitch, 60.01); // glides from C
    EXPECT_EQ (e.voices[0].ampEnv.stage, 2); // no new attack in legato with trigger 1
    for (int b = 0; b < 200; ++b)
        e.renderBlock (l, r, 16, s);
    const double reached = e.voices[0].pitch;
    EXPECT_GT (reached, 61.0);
    // Key 60 is still down, so the voice turns back to it and keeps its gate; the gate falls only
    // with the last key.
    e.noteOff (64, s);
    EXPECT_DOUBLE_EQ (e.voices[0].target, 60.0);
    EXPECT_TRUE (e.voices[0].gate);
    EXPECT_DOUBLE_EQ (e.voices[0].pitch, reached); // glides back from where it is
    EXPECT_EQ (e.voices[0].ampEnv.stage, 2);
    e.noteOff (60, s);
    EXPECT_FALSE (e.voices[0].gate);

    // Without portamento and with trigger 0 the stack jumps and restarts.
    s.portaMode = 0;
    s.trigger = 0;
    e.noteOn (50, s, 1.0f);
    e.noteOn (52, s, 1.0f);
    EXPECT_DOUBLE_EQ (e.voices[0].pitch, 52.0);
    EXPECT_EQ (e.voices[0].ampEnv.stage, 1);
}

TEST (Sh101Engine, BadInputIsIgnoredOrClamped)
{
    Sh101::Engine e;
    Sh101::Settings s;
    e.noteOn (-1, s, 1.0f);
    e.noteOn (128, s, 1.0f);
    EXPECT_FALSE (e.anyActive());
    // A velocity that is not a number becomes 0, yet the note still takes voice 0, which is why
    // the next note is found in voice 1.
    e.noteOn (60, s, std::nanf (""));
    EXPECT_FLOAT_EQ (e.voices[0].velocity, 0.0f);
    e.noteOn (62, s, 7.0f);
    EXPECT_FLOAT_EQ (e.voices[1].velocity, 1.0f);

    // A released voice ends and stops adding sound.
    e.noteOff (60, s);
    e.noteOff (62, s);
    float l[16] {}, r[16] {};
    // The block count is a ceiling, so a voice that never ended would fail the check below instead
    // of hanging the test.
    for (int b = 0; b < 20000 && e.anyActive(); ++b)
        e.renderBlock (l, r, 16, s);
    EXPECT_FALSE (e.anyActive());
    // Left-over samples would look like new sound, since rendering adds to what the buffer holds.
    std::fill (std::begin (l), std::end (l), 0.0f);
    e.renderBlock (l, r, 16, s);
    for (float v : l)
        EXPECT_EQ (v, 0.0f);
}

TEST (Sh101Engine, RealTimeCallsDoNotAllocate)
{
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/synth_alloc_check");
    const auto r = synthtest::run ({ tool.getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("allocations 0")) << r.output;
}

// The voices' filters run side by side as lanes (AVX2 where the processor
// has it, else baseline x86-64); both must give the bits of rendering one
// voice at a time, across unison stacks, every sub and PWM mode and blocks
// longer than one pass of the lanes.
TEST (Sh101Engine, LaneFiltersGiveTheBitsOfOneVoiceAtATime)
{
    for (const bool avx2 : { true, false })
    {
        if (avx2 && ! SimdDispatch::avx2Present)
            continue;
        SimdDispatch::avx2Allowed = avx2;
        // Variant 3 sounds twelve voices: a group of eight lanes and one of four.
        for (int variant = 0; variant < 4; ++variant)
        {
            Sh101::Settings s;
            s.voices = 16;
            // Variants 0 to 2 go through the three sub and PWM modes. Variant 1 asks for 5 * 6 =
            // 30 voices where 16 are set, so its later notes compete for voices.
            s.unison = variant == 1 || variant == 3 ? 6 : 1;
            s.subMode = variant % 3;
            s.pwmSource = variant % 3;
            s.filterEnv = variant == 2;
            s.pulseLevel = 0.5f;
            s.subLevel = 0.4f;
            s.noiseLevel = 0.2f;
            s.resonance = 0.9f;
            s.lfoAmount = 0.4f;

            Sh101::Engine lanes;
            for (int note = 0; note < (variant == 3 ? 2 : 5); ++note)
                lanes.noteOn (36 + 7 * note, s, 0.9f);
            // The copy is taken after the notes and before any rendering. From here on both
            // engines must get the same calls in the same order, or their states drift apart.
            Sh101::Engine single = lanes; // same seeds and phases
            single.laneFilters = false;

            std::vector<float> la (200), ra (200), lb (200), rb (200);
            for (int block = 0; block < 60; ++block)
            {
                if (block == 30)
                {
                    lanes.noteOff (36, s);
                    single.noteOff (36, s);
                }
                // Every third block has 150 samples and the others 1 + block, from 2 up to 60; all
                // fit the 200-sample buffers.
                const int n = block % 3 == 0 ? 150 : 1 + block;
                std::fill (la.begin(), la.end(), 0.0f);
                std::fill (ra.begin(), ra.end(), 0.0f);
                std::fill (lb.begin(), lb.end(), 0.0f);
                std::fill (rb.begin(), rb.end(), 0.0f);
                lanes.renderBlock (la.data(), ra.data(), n, s);
                single.renderBlock (lb.data(), rb.data(), n, s);
                // Compares bits, not values: even 0.0 against -0.0 would fail.
                ASSERT_EQ (0, std::memcmp (la.data(), lb.data(), sizeof (float) * (size_t) n)) << avx2 << " " << variant << " " << block;
                ASSERT_EQ (0, std::memcmp (ra.data(), rb.data(), sizeof (float) * (size_t) n)) << avx2 << " " << variant << " " << block;
            }
            // Guards against a match between two silent outputs.
            EXPECT_NE (la[0], 0.0f);
        }
    }
    SimdDispatch::avx2Allowed = true;
}

// The free-running LFO steps at the rate its setting gives at every step,
// also when the setting moves between steps (the triangle's value is checked
// against the phase summed here from the rate curve).
TEST (Sh101Engine, LfoFollowsItsRateSettingAsItMoves)
{
    Sh101::Engine e;
    e.sampleRate = 48000.0;
    auto s = KeyboardSynth::defaultSettings().sh101;
    s.lfoWave = 0;
    double phase = 0.0;
    const float rates[] = { 0.2f, 0.2f, 0.9f, 0.9f, 0.0f, 1.0f, 0.55f, 0.2f };
    for (int round = 0; round < 400; ++round)
    {
        // Eight rates of 50 rounds each make up the 400 rounds.
        s.lfoRate = rates[(size_t) (round / 50)];
        const int n = 16;
        // The curve runs from 0.1 Hz at 0 to 30 Hz at 1, where one step is 30 * 16 / 48000 = 0.01
        // of a cycle. The comparison is exact, so the sum is kept in double, and the phase moves
        // before the value is taken.
        phase += 0.1 * std::pow (300.0, (double) s.lfoRate) * n / e.sampleRate;
        if (phase >= 1.0)
            phase -= std::floor (phase);
        // The triangle is -1 at phase 0, 0 at 0.25, 1 at 0.5 and 0 again at 0.75.
        const float expected = (float) (phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
        ASSERT_EQ (e.stepLfo (n, s), expected) << "round " << round << " rate " << s.lfoRate;
    }
}
