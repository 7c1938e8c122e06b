/*
 * Checks how NoteGrab turns audio into notes, at two levels. The whole reading, findNotes, gets
 * generated sines, a rendered piano melody, a chord, silence and broken samples, and its result is
 * compared with what was put in. The inner steps, trackNotes and dropShortQuietNotes, get
 * hand-built matrices and note lists, so that frame counts and thresholds can be checked exactly.
 * The piano test is skipped without fluidsynth or its sound font; aubionotes only adds a printed
 * comparison and is not needed to pass.
 */
#include <gtest/gtest.h>

#include "clips/AnalysisTestSupport.h"
#include "midi/NoteGrab.h"

#include <limits>
#include <thread>

using namespace AnalysisTest;

namespace
{
    // Has to match the row width trackNotes works with, since the matrices below are laid out by
    // it. Index 32 comes out as MIDI 60 in the tracking test, so index 0 is MIDI 28 and index 68
    // is MIDI 96.
    constexpr int pitches = 69;

    struct Expected
    {
        double start;
        int note;
    };

    // A 16-note melody written with mido and rendered on a piano by fluidsynth.
    juce::File pianoMelody (const ScratchDir& dir, std::vector<Expected>& truth)
    {
        const int notes[16] = { 60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 67 };
        const double beat = 0.4; // seconds (150 BPM), each note 0.35 s
        // The truth is filled before any tool runs, so it holds 16 notes even when the rendering
        // fails. Callers have to look at the returned file, which does not exist in that case.
        truth.clear();
        juce::String list;
        for (int i = 0; i < 16; ++i)
        {
            // The ticks in the script give the same times: a 0.4 s beat has 480 ticks, so the
            // first wait of 600 ticks is 0.5 s and each later note starts 60 + 420 = 480 ticks
            // after the one before. A change to the tempo or the ticks has to be made here too.
            truth.push_back ({ 0.5 + i * beat, notes[i] });
            list << (i ? "," : "") << notes[i];
        }
        auto mid = dir.file ("melody.mid");
        auto wav = dir.file ("melody.wav");
        bool ok = false;
        python ("import mido\n"
                "f=mido.MidiFile(ticks_per_beat=480); t=mido.MidiTrack(); f.tracks.append(t)\n"
                "t.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(150)))\n"
                "t.append(mido.Message('program_change', program=0, time=0))\n"
                "first=True\n"
                "for n in [" + list + "]:\n"
                "  t.append(mido.Message('note_on', note=n, velocity=96, time=600 if first else 60)); first=False\n"
                "  t.append(mido.Message('note_off', note=n, velocity=0, time=420))\n"
                "f.save('" + mid.getFullPathName() + "')\n", &ok);
        if (! ok)
            return {};
        run ({ "fluidsynth", "-ni", "-g", "0.7", "-r", "44100", "-R", "0", "-C", "0", "-F", wav.getFullPathName(),
               "/usr/share/sounds/sf2/FluidR3_GM.sf2", mid.getFullPathName() }, &ok);
        return ok && wav.existsAsFile() ? wav : juce::File();
    }

    // F-measure: a found note matches an unmatched expected one of the same
    // pitch starting within 50 ms.
    double fScore (const std::vector<Expected>& truth, const std::vector<std::pair<double, int>>& found,
                   double tolerance = 0.05)
    {
        std::vector<bool> used (truth.size(), false);
        int hits = 0;
        // A found note claims at most one free expected note, so a note reported twice is one hit
        // and the extra one lowers the precision.
        for (const auto& f : found)
            for (size_t i = 0; i < truth.size(); ++i)
                if (! used[i] && truth[i].note == f.second && std::abs (truth[i].start - f.first) <= tolerance)
                {
                    used[i] = true;
                    ++hits;
                    break;
                }
        if (hits == 0)
            return 0.0;
        const double precision = (double) hits / (double) found.size();
        const double recall = (double) hits / (double) truth.size();
        // The same as 2 * hits / (found + expected): with 16 of each, 15 hits give 30 / 32 =
        // 0.9375 and 14 give 0.875.
        return 2.0 * precision * recall / (precision + recall);
    }

    // A salience matrix with runs of frames for one pitch; coarse energy
    // rising at each run start.
    struct Fixture
    {
        int frames;
        std::vector<float> S, L;

        // Both matrices hold one row of pitches per frame, so frame m and pitch p are at m *
        // pitches + p. They start at zero, with no sound anywhere until a test adds a run.
        explicit Fixture (int n) : frames (n), S ((size_t) n * pitches, 0.0f), L ((size_t) n * pitches, 0.0f) {}

        void salience (int p, int from, int to, float v = 1.0f)
        {
            for (int m = from; m < to; ++m)
                S[(size_t) m * pitches + (size_t) p] = v;
        }
        void energy (int p, int from, int to, float v)
        {
            for (int m = from; m < to; ++m)
                L[(size_t) m * pitches + (size_t) p] = v;
        }
    };

    // About 11.6 ms a frame, so the shortest note kept is about 58 ms.
    constexpr double hop = 256.0 / 22050.0; // minLen 5 frames
}

TEST (NoteGrabNotes, SteadySineInMono)
{
    const auto tone = sine (440.0, 44100.0, 44100 * 2);
    const auto r = NoteGrab::findNotes (tone, true, nullptr, 44100.0, 0.5f);
    EXPECT_TRUE (r.ok);
    EXPECT_NEAR (r.tuningCents, 0.0, 0.5);
    ASSERT_EQ (r.notes.size(), 1u);
    EXPECT_EQ (r.notes[0].note, 69);
    EXPECT_EQ (r.status, "1 notes found.");
    EXPECT_NEAR (r.notes[0].start, 0.0, 0.05);
    EXPECT_NEAR (r.notes[0].length, 2.0, 0.2); // the frame grid and the tracking lag end it early
    EXPECT_EQ (r.chords.size(), 0u);
    // Bit n stands for pitch class n: 69 % 12 = 9, which is A.
    EXPECT_EQ (r.scaleMask, 1u << 9);
}

TEST (NoteGrabNotes, TheLastNoteLastsAsLongAsItsSound)
{
    // Three 0.48 s tones, the last running to the end of the sample or
    // followed by silence: the last note is as long as its tone, in both
    // modes, though the frames stop half a window before the sample does.
    constexpr double rate = 48000.0, tone = 0.48;
    const double hz[3] = { 440.0, 523.25, 659.26 };
    for (double silence : { 0.0, 0.3 })
        for (bool mono : { true, false })
        {
            const int each = (int) (tone * rate), total = 3 * each + (int) (silence * rate);
            juce::AudioBuffer<float> melody (1, total);
            melody.clear();
            for (int n = 0; n < 3; ++n)
                for (int i = 0; i < each; ++i)
                {
                    // Ramps of 240 samples, 5 ms, at both ends of each tone. Without them a tone
                    // cut off in mid-wave would click, and a click has energy at many pitches.
                    const double fade = std::min ({ 1.0, i / 240.0, (each - i) / 240.0 });
                    melody.setSample (0, n * each + i, (float) (0.5 * fade * std::sin (juce::MathConstants<double>::twoPi * hz[n] * i / rate)));
                }
            const auto r = NoteGrab::findNotes (melody, mono, nullptr, rate, 0.5f);
            ASSERT_EQ (r.notes.size(), 3u) << "mono " << mono << " silence " << silence << ": " << r.status;
            for (int n = 0; n < 3; ++n)
                EXPECT_NEAR (r.notes[(size_t) n].start, n * tone, 0.03) << "note " << n << " mono " << mono << " silence " << silence;
            EXPECT_NEAR (r.notes[2].length, tone, 0.025) << "mono " << mono << " silence " << silence;
        }
}

TEST (NoteGrabNotes, PianoMelodyBesideAubionotes)
{
    if (! haveProgram ("fluidsynth") || ! juce::File ("/usr/share/sounds/sf2/FluidR3_GM.sf2").existsAsFile())
        GTEST_SKIP() << "fluidsynth or its sound font missing";
    ScratchDir dir;
    std::vector<Expected> truth;
    auto wav = pianoMelody (dir, truth);
    ASSERT_TRUE (wav.existsAsFile());
    auto audio = readWav (wav);

    const auto r = NoteGrab::findNotes (audio.buffer, true, nullptr, audio.rate, 0.5f);
    std::vector<std::pair<double, int>> ours;
    for (const auto& n : r.notes)
        ours.push_back ({ n.start, n.note });
    const double ourScore = fScore (truth, ours);

    double theirScore = -1.0, theirLooseScore = -1.0;
    if (haveProgram ("aubionotes"))
    {
        bool ok = false;
        auto out = run ({ "aubionotes", "-i", wav.getFullPathName() }, &ok);
        std::vector<std::pair<double, int>> theirs;
        for (auto line : juce::StringArray::fromLines (out))
        {
            auto parts = juce::StringArray::fromTokens (line, " \t", "");
            parts.removeEmptyStrings();
            // A note line has the pitch, the start and the end, in that order; lines with fewer
            // fields are not notes. The pitch is read as a decimal number and rounded to compare
            // with the whole MIDI numbers.
            if (parts.size() >= 3)
                theirs.push_back ({ parts[1].getDoubleValue(), (int) std::lround (parts[0].getDoubleValue()) });
        }
        theirScore = fScore (truth, theirs);
        theirLooseScore = fScore (truth, theirs, 0.1);
    }
    std::printf ("  16-note piano melody: %s F (50 ms) ours %.3f, aubionotes %.3f; F (100 ms) ours %.3f, aubionotes %.3f\n",
                 r.status.toRawUTF8(), ourScore, theirScore, fScore (truth, ours, 0.1), theirLooseScore);
    EXPECT_GE (ourScore, 0.9);
    EXPECT_NE (r.keys.size(), 0u);
    EXPECT_EQ (r.keys[0].root, 0); // C major melody
    EXPECT_FALSE (r.keys[0].minor);
}

TEST (NoteGrabNotes, PolyCleanUpDropsShortQuietNotes)
{
    // The fields are start, length, pitch and velocity. A note goes only when it is both shorter
    // than 0.09 s and below velocity 85: 62 is short but has velocity 85, and 64 is quiet but
    // lasts 0.09 s, so both stay. The other two fail on both counts.
    std::vector<NoteGrab::Note> notes { { 0.0, 0.08, 60, 84 }, { 0.0, 0.08, 62, 85 }, { 0.0, 0.09, 64, 30 }, { 0.5, 0.0899, 65, 1 } };
    NoteGrab::dropShortQuietNotes (notes);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].note, 62);
    EXPECT_EQ (notes[1].note, 64);
}

TEST (NoteGrabNotes, TrackingGapsOnsetsAndLengths)
{
    const int p = 32; // MIDI 60: lag 4, minLen 5
    // An expected length is the run less the lag: 40 - 10 - 4 = 26. Gaps of one or two frames are
    // bridged and count towards the length, 60 - 10 - 4 = 46, while three frames split the run
    // into 26 and 60 - 43 - 4 = 13. A run of 8 frames leaves 4, under the minimum of 5, and gives
    // no note; a run of 9 leaves 5 and is kept.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> runs; // [from, to) with salience
        std::vector<std::pair<int, int>> notes; // start frame, length in frames
    } cases[] = {
        { "one run", { { 10, 40 } }, { { 10, 26 } } },
        { "a one-frame gap holds", { { 10, 40 }, { 41, 60 } }, { { 10, 46 } } },
        { "a two-frame gap holds", { { 10, 40 }, { 42, 60 } }, { { 10, 46 } } },
        { "a three-frame gap ends it", { { 10, 40 }, { 43, 60 } }, { { 10, 26 }, { 43, 13 } } },
        { "too short after the lag", { { 10, 18 } }, {} },
        { "just long enough", { { 10, 19 } }, { { 10, 5 } } },
    };
    for (const auto& c : cases)
    {
        Fixture fx (80);
        for (auto [from, to] : c.runs)
        {
            fx.salience (p, from, to);
            // The energy also falls to 0 in a gap and rises again after it, yet the bridged cases
            // expect a single note.
            fx.energy (p, from, to, 1.0f);
        }
        auto found = NoteGrab::trackNotes (fx.S, fx.L, fx.frames, hop);
        ASSERT_EQ (found.size(), c.notes.size()) << c.what;
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_NEAR (found[i].start, c.notes[i].first * hop, 1e-12) << c.what;
            EXPECT_NEAR (found[i].length, c.notes[i].second * hop, 1e-12) << c.what;
            EXPECT_EQ (found[i].note, 60) << c.what;
            EXPECT_EQ (found[i].velocity, 127) << c.what;
        }
    }
}

TEST (NoteGrabNotes, ReattackSplitsWithoutAGap)
{
    Fixture fx (120);
    const int p = 32;
    fx.salience (p, 10, 100);
    fx.energy (p, 10, 50, 1.0f);
    // The salience runs on unbroken, so the rise in energy at frame 50 is the only sign of a
    // second strike.
    fx.energy (p, 50, 100, 3.0f); // the same pitch struck again, louder
    auto found = NoteGrab::trackNotes (fx.S, fx.L, fx.frames, hop);
    ASSERT_EQ (found.size(), 2u);
    EXPECT_NEAR (found[0].start, 10 * hop, 1e-12);
    // The first note reaches right up to the second, 40 frames, without losing the 4 frames of lag
    // that a note ending by itself does.
    EXPECT_NEAR (found[0].start + found[0].length, found[1].start, 1e-12);
    EXPECT_NEAR (found[1].start, 50 * hop, 1e-12);

    // A lowered stop flag changes nothing; a raised one ends the tracking.
    std::atomic<bool> stop { false };
    EXPECT_EQ (NoteGrab::trackNotes (fx.S, fx.L, fx.frames, hop, &stop).size(), 2u);
    stop = true;
    EXPECT_TRUE (NoteGrab::trackNotes (fx.S, fx.L, fx.frames, hop, &stop).empty());

    // Velocity follows the square root of the peak salience against the largest.
    Fixture soft (60);
    soft.salience (p, 10, 40, 0.25f);
    soft.energy (p, 10, 40, 1.0f);
    // This second pitch supplies the largest salience, 1.0, that the 0.25 is measured against; on
    // its own the soft note would read as 127. Both start at frame 10, so the lower pitch, the
    // soft one, is found[0].
    soft.salience (p + 7, 10, 40, 1.0f);
    soft.energy (p + 7, 10, 40, 1.0f);
    found = NoteGrab::trackNotes (soft.S, soft.L, soft.frames, hop);
    ASSERT_EQ (found.size(), 2u);
    EXPECT_EQ (found[0].velocity, 79); // round(0.5 * 97 + 30) = round(78.5)
    EXPECT_EQ (found[1].velocity, 127);
}

TEST (NoteGrabNotes, ChordInPolyOrdersLowToHighAndSensitivityIsHeld)
{
    const double rate = 44100.0;
    juce::AudioBuffer<float> chord (1, (int) (rate * 1.5));
    chord.clear();
    for (double hz : { 261.63, 329.63, 392.0 })
        chord.addFrom (0, 0, sine (hz, rate, chord.getNumSamples(), 0.25f), 0, 0, chord.getNumSamples());

    const auto r = NoteGrab::findNotes (chord, false, nullptr, rate, 0.5f);
    ASSERT_TRUE (r.ok) << r.status;
    std::vector<int> found;
    for (const auto& n : r.notes)
        found.push_back (n.note);
    EXPECT_NE (std::find (found.begin(), found.end(), 60), found.end());
    EXPECT_NE (std::find (found.begin(), found.end(), 64), found.end());
    EXPECT_NE (std::find (found.begin(), found.end(), 67), found.end());
    for (size_t i = 1; i < r.notes.size(); ++i)
    {
        EXPECT_LE (r.notes[i - 1].start, r.notes[i].start);
        // The strict comparison also rules out the same pitch appearing twice at one start.
        if (r.notes[i - 1].start == r.notes[i].start)
            EXPECT_LT (r.notes[i - 1].note, r.notes[i].note);
    }

    // Compares the floating-point fields exactly, which holds only when two readings of the same
    // audio run identically and the sensitivity is brought into its range before it is used.
    auto same = [&] (float a, float b)
    {
        const auto x = NoteGrab::findNotes (chord, false, nullptr, rate, a);
        const auto y = NoteGrab::findNotes (chord, false, nullptr, rate, b);
        if (x.notes.size() != y.notes.size())
            return false;
        for (size_t i = 0; i < x.notes.size(); ++i)
            if (x.notes[i].note != y.notes[i].note || x.notes[i].start != y.notes[i].start
                || x.notes[i].length != y.notes[i].length || x.notes[i].velocity != y.notes[i].velocity)
                return false;
        return true;
    };
    // Values above 1 act as 1, values below 0 as 0, and NaN as the middle setting 0.5.
    EXPECT_TRUE (same (2.0f, 1.0f));
    EXPECT_TRUE (same (-1.0f, 0.0f));
    EXPECT_TRUE (same (std::numeric_limits<float>::quiet_NaN(), 0.5f));
}

TEST (NoteGrabNotes, SilenceStopAndBrokenSamples)
{
    juce::AudioBuffer<float> silence (2, 44100);
    silence.clear();
    for (bool mono : { false, true })
    {
        const auto r = NoteGrab::findNotes (silence, mono, nullptr, 44100.0, 0.5f);
        EXPECT_EQ (r.status, "No notes found. Try a sample with a clear melody or chords.");
        EXPECT_FALSE (r.ok);
        EXPECT_DOUBLE_EQ (r.duration, 1.0);
        EXPECT_TRUE (r.notes.empty());
    }

    // A flag raised before the call ends the reading after the tuning step.
    const auto tone = sine (445.0, 44100.0, 44100);
    std::atomic<bool> stop { true };
    auto r = NoteGrab::findNotes (tone, true, &stop, 44100.0, 0.5f);
    EXPECT_EQ (r.status, "Stopped.");
    EXPECT_TRUE (r.notes.empty());
    EXPECT_DOUBLE_EQ (r.duration, 1.0);

    // Raised while the frames are read: stopped, with no notes.
    const double rate = 8000.0;
    // Ten minutes at 8 kHz are 4.8 million samples, long enough for the reading to be still under
    // way when the flag goes up after 300 ms. A reading that finished sooner would not report
    // "Stopped.".
    const auto longTone = sine (220.0, rate, (int) (rate * 600));
    std::atomic<bool> late { false };
    std::thread raiser ([&late] { std::this_thread::sleep_for (std::chrono::milliseconds (300)); late.store (true, std::memory_order_release); });
    r = NoteGrab::findNotes (longTone, false, &late, rate, 0.5f);
    // The thread writes to late, so it has to finish before that flag goes out of scope, and
    // destroying a std::thread that was not joined ends the program.
    raiser.join();
    EXPECT_EQ (r.status, "Stopped.");
    EXPECT_TRUE (r.notes.empty());
    EXPECT_FALSE (r.ok);

    // NaN and infinite samples read as silence; nothing non-finite comes out.
    auto poisoned = sine (330.0, 44100.0, 44100);
    for (int i = 0; i < 44100; i += 50)
        poisoned.setSample (0, i, i % 100 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
    r = NoteGrab::findNotes (poisoned, false, nullptr, 44100.0, 0.5f);
    EXPECT_TRUE (std::isfinite (r.tuningCents));
    for (const auto& n : r.notes)
        EXPECT_TRUE (std::isfinite (n.start) && std::isfinite (n.length));
    for (double w : r.pitchClassWeights)
        EXPECT_TRUE (std::isfinite (w));
}
