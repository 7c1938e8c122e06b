/*
 * Checks chord finding in two ways. Sine chords rendered by sox are read back and passed through
 * findChords, covering status text, root, type, bass, voiced notes and key; without sox those
 * tests are skipped. chordsFromPath is also called directly with hand-made state paths, which pins
 * down the rules for short runs, start times and bass without audio. Silence, faint noise and a
 * set stop flag cover results without chords.
 */
#include <gtest/gtest.h>

#include "clips/AnalysisTestSupport.h"
#include "midi/NoteGrab.h"

using namespace AnalysisTest;

namespace
{

    // A sox file of sine chords, one segment per chord.
    juce::File soxChords (const ScratchDir& dir, const juce::String& name,
                          const std::vector<std::vector<int>>& chords, double seconds,
                          const juce::String& extra = {})
    {
        auto f = dir.file (name + ".wav");
        juce::String cmd = "sox -r 44100 -n -b 16 -c 1 '" + f.getFullPathName() + "'";
        for (size_t i = 0; i < chords.size(); ++i)
        {
            // A colon starts a new effects chain and sox writes the chains one after the other, so
            // the chords follow in time. Each one is mixed to one channel and normalised on its
            // own, so the number of notes does not change the peak level.
            cmd << (i ? " :" : "") << " synth " << seconds;
            for (int n : chords[i])
                cmd << " sine " << juce::String (hzOf (n), 3);
            cmd << " channels " << (int) chords[i].size() << " remix - gain -n -6";
        }
        cmd << extra;
        // An empty File marks a failed command; callers check existsAsFile before reading.
        return shell (cmd) ? f : juce::File();
    }

    std::vector<int> notesOf (const NoteGrab::Result& r)
    {
        std::vector<int> v;
        for (const auto& n : r.notes)
            v.push_back (n.note);
        return v;
    }
}

TEST (NoteGrabChords, TriadWithAndWithoutALowBass)
{
    if (! haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    ScratchDir dir;

    auto plain = soxChords (dir, "triad", { { 60, 64, 67 } }, 3.0);
    ASSERT_TRUE (plain.existsAsFile());
    auto a = readWav (plain);
    auto r = NoteGrab::findChords (a.buffer, nullptr, a.rate, 0.5f);
    EXPECT_EQ (r.status, "1 chord found.");
    ASSERT_EQ (r.chords.size(), 1u);
    EXPECT_EQ (r.chords[0].root, 0);
    EXPECT_EQ (r.chords[0].type, 0);
    EXPECT_EQ (r.chords[0].bass, -1);
    // A C at 36 stands below the upper voices G, C and E, though the sample holds no tone under
    // 60. Over the E2 further down just this lowest note changes, to 40.
    EXPECT_EQ (notesOf (r), (std::vector<int> { 36, 55, 60, 64 }));
    EXPECT_TRUE (r.ok);
    EXPECT_EQ (r.notes[0].velocity, 110);

    // The same triad over a strong E2.
    auto f = dir.file ("bassed.wav");
    // Written out because the E2 has to be louder: 1v2 doubles the first tone in the mix. The
    // expected bass is its pitch class, 40 % 12 = 4.
    ASSERT_TRUE (shell ("sox -r 44100 -n -b 16 -c 1 '" + f.getFullPathName() + "' synth 3.0 sine "
                        + juce::String (hzOf (40), 3) + " sine " + juce::String (hzOf (60), 3) + " sine "
                        + juce::String (hzOf (64), 3) + " sine " + juce::String (hzOf (67), 3)
                        + " channels 4 remix 1v2,2,3,4 gain -n -6"));
    a = readWav (f);
    r = NoteGrab::findChords (a.buffer, nullptr, a.rate, 0.5f);
    ASSERT_EQ (r.chords.size(), 1u) << r.status;
    EXPECT_EQ (r.chords[0].root, 0);
    EXPECT_EQ (r.chords[0].bass, 4);
    EXPECT_EQ (notesOf (r), (std::vector<int> { 40, 55, 60, 64 }));
}

TEST (NoteGrabChords, ProgressionChangesAreFound)
{
    if (! haveProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    ScratchDir dir;
    // C, G, Am, F with a bass note, 2 s each.
    auto f = soxChords (dir, "progression",
                        { { 48, 60, 64, 67 }, { 43, 59, 62, 67 }, { 45, 60, 64, 69 }, { 41, 60, 65, 69 } }, 2.0);
    ASSERT_TRUE (f.existsAsFile());
    auto a = readWav (f);
    const auto r = NoteGrab::findChords (a.buffer, nullptr, a.rate, 0.5f);
    EXPECT_EQ (r.status, "4 chords found.");
    ASSERT_EQ (r.chords.size(), 4u);
    // Roots are pitch classes, so G is 7, A is 9 and F is 5; type 0 is major and 1 is minor.
    const int roots[] = { 0, 7, 9, 5 };
    const int types[] = { 0, 0, 1, 0 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (r.chords[(size_t) i].root, roots[i]) << i;
        EXPECT_EQ (r.chords[(size_t) i].type, types[i]) << i;
        EXPECT_NEAR (r.chords[(size_t) i].start, 2.0 * i, 0.1) << i;
    }
    for (size_t i = 1; i < r.chords.size(); ++i)
        EXPECT_GE (r.chords[i].start, r.chords[i - 1].start);
    EXPECT_EQ (r.keys[0].root, 0);
    EXPECT_FALSE (r.keys[0].minor);
}

TEST (NoteGrabChords, SilenceAndStop)
{
    juce::AudioBuffer<float> zeros (2, 44100 * 2);
    zeros.clear();
    auto r = NoteGrab::findChords (zeros, nullptr, 44100.0, 0.5f);
    EXPECT_EQ (r.status, "No chords found. Try a sample with clear harmony.");
    EXPECT_FALSE (r.ok);
    EXPECT_DOUBLE_EQ (r.duration, 2.0);

    // Quiet noise: energy, but no chord survives the no-chord state.
    juce::AudioBuffer<float> hiss (1, 44100 * 2);
    // The fixed seed gives the same noise in each run, within 0.005 of zero. At sensitivity 0 the
    // status advises raising it, unlike the message for pure silence.
    juce::Random rng (3);
    for (int i = 0; i < hiss.getNumSamples(); ++i)
        hiss.setSample (0, i, 0.01f * (rng.nextFloat() - 0.5f));
    r = NoteGrab::findChords (hiss, nullptr, 44100.0, 0.0f);
    EXPECT_EQ (r.status, "No chords found. Raise Sensitivity, or try a sample with clearer harmony.");

    std::atomic<bool> stop { true };
    r = NoteGrab::findChords (sine (261.63, 44100.0, 44100 * 2), &stop, 44100.0, 0.5f);
    EXPECT_EQ (r.status, "Stopped.");
    EXPECT_TRUE (r.chords.empty());
}

TEST (NoteGrabChords, ShortRunsAreDropped)
{
    const double h = 2048.0 / 22050.0;
    // A state is type * 12 + root: 21 for A minor splits into 21 / 12 = 1 and 21 % 12 = 9. 84
    // stands for no chord.
    const int C = 0, G = 7, Am = 12 + 9, none = 84;
    // A run starts half a hop before its first frame, except that frame 0 starts at 0, so frames 2
    // and 3 span 1.5 h to 3.5 h. That run of 2 h is kept, as is 2.5 h at the start, while runs of
    // 1.5 h and 1 h are dropped.
    struct Case
    {
        const char* what;
        std::vector<int> path;
        std::vector<std::pair<int, double>> chords; // state, start
    } cases[] = {
        { "first two frames span 1.5 hops", { C, C, none, none, none, none }, {} },
        { "first three frames", { C, C, C, none, none, none }, { { C, 0.0 } } },
        { "one frame inside", { none, none, G, none, none, none }, {} },
        { "two frames inside", { none, none, G, G, none, none }, { { G, 1.5 * h } } },
        { "runs side by side", { C, C, C, Am, Am, G, G, G }, { { C, 0.0 }, { Am, 2.5 * h }, { G, 4.5 * h } } },
    };
    for (const auto& c : cases)
    {
        const int n = (int) c.path.size();
        std::vector<float> energy ((size_t) n, 1.0f);
        std::vector<int> bass ((size_t) n, -1);
        std::vector<double> levels;
        auto chords = NoteGrab::chordsFromPath (c.path, energy, bass, h, 100.0, levels);
        ASSERT_EQ (chords.size(), c.chords.size()) << c.what;
        ASSERT_EQ (levels.size(), chords.size());
        for (size_t i = 0; i < chords.size(); ++i)
        {
            EXPECT_EQ (chords[i].root, c.chords[i].first % 12) << c.what;
            EXPECT_EQ (chords[i].type, c.chords[i].first / 12) << c.what;
            EXPECT_NEAR (chords[i].start, c.chords[i].second, 1e-12) << c.what;
        }
    }

    // Bass: the chord tone heard in more than half of the frames with a bass, not the root.
    std::vector<int> path (6, C);
    std::vector<float> energy { 4, 4, 4, 4, 4, 4 };
    std::vector<double> levels;
    // Frames with -1 carry no bass and leave the count, so three 7s in six frames still win.
    struct BassCase
    {
        std::vector<int> heard;
        int bass;
    } bassCases[] = {
        { { 4, 4, 4, -1, -1, 0 }, 4 },   // E in 3 of 4
        { { 4, 4, 0, 0, -1, -1 }, -1 },  // a tie is not a majority
        { { 0, 0, 0, 0, 0, 0 }, -1 },    // the root
        { { 2, 2, 2, 2, 2, 2 }, -1 },    // D is not in C major
        { { 7, 7, 7, -1, -1, -1 }, 7 },
    };
    for (const auto& b : bassCases)
    {
        auto chords = NoteGrab::chordsFromPath (path, energy, b.heard, h, 100.0, levels);
        ASSERT_EQ (chords.size(), 1u);
        EXPECT_EQ (chords[0].bass, b.bass);
        // An energy of 4 in each frame gives a level of 2, its square root.
        EXPECT_NEAR (levels[0], 2.0, 1e-12);
    }
}
