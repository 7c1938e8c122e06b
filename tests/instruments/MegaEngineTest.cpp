/*
 * Drives Mega::Engine directly and checks the register writes it logs, its voice state and the
 * sound it renders. Several tests wrap the engine in a small struct that attaches a log, play
 * notes, render blocks of 16 samples at 48 kHz and read the log back. Clearing the log between
 * steps decides which writes a check sees, so the order of noteOn, clear and render is part of
 * each test. The last test instead sends a patch file through the command-line renderer and
 * measures the WAV file.
 */
#include "instruments/KeyboardSynth.h"
#include "instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

using Write = Mega::Engine::RegisterWrite;

namespace
{
struct LoggedEngine
{
    Mega::Engine engine;
    std::vector<Write> log;
    LoggedEngine() { engine.setRegisterLog (&log); }
    // The log is declared after the engine and so is destroyed first; detaching it here keeps the
    // engine from holding a pointer to a dead vector.
    ~LoggedEngine() { engine.setRegisterLog (nullptr); }

    // n must not exceed 16, the length of the two buffers; the rendered sound is dropped.
    void blocks (int count, const Mega::Settings& s, int n = 16)
    {
        float l[16] {}, r[16] {};
        for (int i = 0; i < count; ++i)
            engine.renderBlock (l, r, n, s, 48000.0);
    }
    // Keeps the order of the log, so index 0 is the earliest key write since the last clear.
    std::vector<Write> keyWrites() const
    {
        std::vector<Write> k;
        for (const auto& w : log)
            if (w.reg == 0x28)
                k.push_back (w);
        return k;
    }
};

Mega::Settings patch() { return KeyboardSynth::defaultSettings().mega; }
} // namespace

TEST (MegaEngine, NoteWritesHighThenLowFrequencyByte)
{
    LoggedEngine e;
    const auto s = patch();
    e.blocks (1, s);
    e.log.clear();
    // No block is rendered after this call, so both frequency writes must come from noteOn itself.
    e.engine.noteOn (69, s, 1.0f);
    std::vector<std::pair<int, int>> freq;
    for (const auto& w : e.log)
        if (w.chip == 0 && w.port == 0 && (w.reg == 0xA4 || w.reg == 0xA0))
            freq.push_back ({ w.reg, w.value });
    ASSERT_EQ (freq.size(), 2u);
    // The two bytes hold block 4 and number 1083: 0x24 is (4 << 3) | 4, and 4 x 256 + 0x3B (59) is
    // 1083.
    EXPECT_EQ (freq[0], std::make_pair (0xA4, 0x24));
    EXPECT_EQ (freq[1], std::make_pair (0xA0, 0x3B));
}

TEST (MegaEngine, BlockAndNumber)
{
    struct Case
    {
        double pitch;
        int block, number;
    };
    int b60 = 0, n60 = 0, b48 = 0, n48 = 0;
    Mega::Engine::blockAndNumber (60, b60, n60);
    Mega::Engine::blockAndNumber (48, b48, n48);
    EXPECT_EQ (b60, 3);
    EXPECT_EQ (b48, 2);
    // Notes an octave apart share the number and differ by one in the block.
    EXPECT_EQ (n60, n48);
    // Pitch -24 lies seven octaves below note 60, but the block stops at 0, so the number shrinks
    // to 80 instead. At the other end 151 and 500 both stop at block 7 and number 2047.
    for (const Case c : { Case { 69, 4, 1083 }, Case { -24, 0, 80 }, Case { 151, 7, 2047 }, Case { 500, 7, 2047 }, Case { -300, 0, 0 } })
    {
        int block = -1, number = -1;
        Mega::Engine::blockAndNumber (c.pitch, block, number);
        EXPECT_EQ (block, c.block) << c.pitch;
        EXPECT_EQ (number, c.number) << c.pitch;
    }

    // Octave -2 on note 0 and octave 2 on note 127, through the engine.
    for (auto [note, octave, a4, a0] : { std::tuple { 0, -2, 0x00, 80 }, std::tuple { 127, 2, (7 << 3) | 7, 0xFF } })
    {
        // Twelve semitones per octave turn these into pitches -24 and 151, two rows of the table
        // above: number 80 fits in the low byte, and 2047 (0x7FF) fills it and leaves 7 for the
        // high one.
        LoggedEngine e;
        auto s = patch();
        s.octave = octave;
        e.engine.noteOn (note, s, 1.0f);
        std::vector<int> values;
        for (const auto& w : e.log)
            if (w.reg == 0xA4 || w.reg == 0xA0)
                values.push_back (w.value);
        ASSERT_EQ (values.size(), 2u);
        EXPECT_EQ (values[0], a4);
        EXPECT_EQ (values[1], a0);
    }
}

TEST (MegaEngine, SevenNotesKeyOnOneChipSampleLater)
{
    LoggedEngine e;
    auto s = patch();
    // Enough voices that none of the seven notes has to release an earlier one, which would add a
    // key write.
    s.voices = 12;
    // Channel codes skip 3, so the fourth note keys on with 0xF4, and the seventh note moves to
    // the second chip.
    const std::pair<int, int> expected[7] = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 4 }, { 0, 5 }, { 0, 6 }, { 1, 0 } };
    for (int i = 0; i < 7; ++i)
    {
        const int chip = expected[i].first;
        const auto before = e.engine.chip (chip).samplesClocked;
        e.engine.noteOn (60 + i, s, 1.0f);
        // Cleared after noteOn, so the single key write expected below has to come from the
        // rendered block.
        e.log.clear();
        e.blocks (1, s);
        const auto keys = e.keyWrites();
        ASSERT_EQ (keys.size(), 1u) << "note " << i;
        EXPECT_EQ (keys[0].chip, chip);
        EXPECT_EQ (keys[0].value, 0xF0 | expected[i].second);
        EXPECT_EQ (keys[0].chipSample, before + 1);
    }
}

TEST (MegaEngine, VoiceStealingAndMonoLegato)
{
    {
        // voices 4: a fifth key releases the oldest note (keeps its tail) and
        // takes a free channel.
        LoggedEngine e;
        auto s = patch();
        s.voices = 4;
        for (int n = 0; n < 4; ++n)
            e.engine.noteOn (60 + n, s, 1.0f);
        e.blocks (1, s);
        e.log.clear();
        e.engine.noteOn (70, s, 1.0f);
        EXPECT_FALSE (e.engine.voice (0).held);
        EXPECT_TRUE (e.engine.voice (0).sounding);
        EXPECT_EQ (e.engine.voice (4).note, 70);
        ASSERT_FALSE (e.keyWrites().empty());
        // The key-off for channel 0 is logged inside noteOn, before another block is rendered.
        EXPECT_EQ (e.keyWrites()[0].value, 0x00);
    }
    {
        // voices 1, retrig off: the second key only moves the frequency.
        LoggedEngine e;
        auto s = patch();
        s.voices = 1;
        s.retrig = false;
        e.engine.noteOn (60, s, 1.0f);
        e.blocks (2, s);
        e.log.clear();
        e.engine.noteOn (67, s, 1.0f);
        e.blocks (2, s);
        EXPECT_TRUE (e.keyWrites().empty());
        int freqWrites = 0;
        for (const auto& w : e.log)
            freqWrites += (w.reg == 0xA0 || w.reg == 0xA4) ? 1 : 0;
        EXPECT_EQ (freqWrites, 2);
        e.engine.noteOff (67, s);
        EXPECT_EQ (e.engine.voice (0).note, 60);
        EXPECT_TRUE (e.engine.voice (0).held);
        // The log was not cleared since before the second key, so this covers the return to note
        // 60 as well.
        EXPECT_TRUE (e.keyWrites().empty());
    }
    {
        // voices 1, retrig on: returning to a held key keys it off and on again.
        LoggedEngine e;
        auto s = patch();
        s.voices = 1;
        e.engine.noteOn (60, s, 1.0f);
        e.engine.noteOn (67, s, 1.0f);
        e.blocks (2, s);
        e.log.clear();
        e.engine.noteOff (67, s);
        e.blocks (1, s);
        const auto keys = e.keyWrites();
        ASSERT_EQ (keys.size(), 2u);
        EXPECT_EQ (keys[0].value & 0xF0, 0x00);
        EXPECT_EQ (keys[1].value & 0xF0, 0xF0);
        EXPECT_EQ (keys[0].value & 7, keys[1].value & 7);
    }
}

TEST (MegaEngine, ReleaseWindowFollowsTheCarrierRate)
{
    for (auto [rr, expected] : { std::pair { 15, 2400 }, std::pair { 0, 576000 } })
    {
        Mega::Engine e;
        auto s = patch();
        // Setting all operators alike makes the result independent of which of them are carriers.
        for (auto& op : s.operators)
            op.rr = rr;
        e.noteOn (60, s, 1.0f);
        float l[16] {}, r[16] {};
        e.renderBlock (l, r, 16, s, 48000.0);
        e.noteOff (60, s);
        int samples = 0;
        // The cap lies above the longest expected release, so a voice that never ends fails the
        // check below instead of hanging the test.
        while (e.anySounding() && samples < 700000)
        {
            e.renderBlock (l, r, 16, s, 48000.0);
            samples += 16;
        }
        EXPECT_GT (samples, expected) << "rr " << rr;
        // Time is counted in blocks of 16, so for rr 15 the voice must outlast 2400 samples and be
        // silent by 2416.
        EXPECT_LE (samples, expected + 16) << "rr " << rr;
    }
}

TEST (MegaEngine, HeldNoteWritesNothingMore)
{
    LoggedEngine e;
    const auto s = patch();
    e.engine.noteOn (64, s, 0.8f);
    e.blocks (2, s);
    e.log.clear();
    e.blocks (100, s);
    EXPECT_TRUE (e.log.empty());
    // A change of a register field rewrites the patch once.
    auto changed = s;
    changed.feedback = 5;
    e.blocks (3, changed);
    int b0 = 0;
    for (const auto& w : e.log)
        b0 += (w.reg >= 0xB0 && w.reg <= 0xB2) ? 1 : 0;
    // Registers B0 to B2 on two ports of two chips make 3 x 2 x 2 = 12; a rewrite in each of the
    // three blocks would give 36.
    EXPECT_EQ (b0, 12);
}

TEST (MegaEngine, VelocityAndKeyScaling)
{
    // Returns the last value written to reg by noteOn on a fresh engine, or -1 if there was none.
    auto levelOf = [] (int note, float velocity, const Mega::Settings& s, int reg) {
        LoggedEngine e;
        e.engine.noteOn (note, s, velocity);
        int value = -1;
        for (const auto& w : e.log)
            if (w.chip == 0 && w.port == 0 && w.reg == reg)
                value = w.value;
        return value;
    };
    auto s = patch();
    s.velocity = 0.5f;
    s.operators[3].vel = 10;
    s.operators[3].tl = 10;
    EXPECT_EQ (levelOf (60, 0.0f, s, 0x4C) - levelOf (60, 1.0f, s, 0x4C), 48);
    // A velocity that is not a number counts as 0.
    EXPECT_EQ (levelOf (60, std::nanf (""), s, 0x4C), levelOf (60, 0.0f, s, 0x4C));
    s.velocity = 0.0f;
    EXPECT_EQ (levelOf (60, 0.0f, s, 0x4C), 10);
    s.operators[3].ksl = 50;
    EXPECT_EQ (levelOf (72, 1.0f, s, 0x4C), 10 + 16); // two octaves above C3: 2 x 8 steps
    // Note 36 lies below C3, where key scaling adds nothing.
    EXPECT_EQ (levelOf (36, 1.0f, s, 0x4C), 10);
}

TEST (MegaEngine, BadCallsDoNothing)
{
    LoggedEngine e;
    const auto s = patch();
    e.engine.noteOn (-1, s, 1.0f);
    e.engine.noteOn (128, s, 1.0f);
    EXPECT_FALSE (e.engine.anySounding());
    EXPECT_TRUE (e.log.empty());
    float l[16] {}, r[16] {};
    // A sounding note gives the rejected calls something to write, so an empty log means they
    // returned early.
    e.engine.noteOn (60, s, 1.0f);
    e.log.clear();
    e.engine.renderBlock (l, r, 0, s, 48000.0);
    e.engine.renderBlock (l, r, 16, s, 999.0);
    e.engine.renderBlock (l, r, 16, s, std::nan (""));
    EXPECT_TRUE (e.log.empty());
    for (float v : l)
        EXPECT_EQ (v, 0.0f);
}

TEST (MegaEngine, PureCarrierThroughTheRenderer)
{
    synthtest::TempFolder t;
    auto patchRecord = KeyboardSynth::defaultSettings();
    patchRecord.model = 2;
    patchRecord.mega.bright = 0.0f;
    patchRecord.mega.bite = 0.0f;
    patchRecord.mega.sustain = 1.0f; // no decay: the carrier holds full level
    // Must follow the Simple fields above, since the operators are worked out from them.
    patchRecord.mega = Mega::deriveFromSimple (patchRecord.mega);
    const auto patchFile = t.file ("fm.ovxpatch");
    ASSERT_TRUE (KeyboardSynth::writePatchFile (patchFile, patchRecord));
    const auto wav = t.file ("fm.wav");
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/synth_render");
    const auto r = synthtest::run ({ tool.getFullPathName(), patchFile.getFullPathName(), wav.getFullPathName(), "1.5", "69" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // Note 69 uses the whole number 1083, which gives 440.13 Hz rather than exactly 440.
    const auto s = synthtest::measureSpectrum (wav, 300.0, 600.0, 440.13, 5, 0.3);
    ASSERT_TRUE (s.ok);
    EXPECT_LT (std::fabs (synthtest::cents (s.peak, 440.13)), 1.0) << s.peak;
    for (int h = 2; h <= 5; ++h)
        EXPECT_LT (s.harmonicDb[(size_t) h - 1], -40.0) << "harmonic " << h;

    // A full carrier comes out at level x 0.45 on both channels.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // Only the second half is measured, well past the attack.
    const int half = audio.getNumSamples() / 2;
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (audio.getMagnitude (ch, half, half), patchRecord.mega.level * 0.45f, 0.01f) << ch;
}
