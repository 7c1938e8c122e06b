/*
 * Throws random regions, sample rates and limits at the tempo, key, pitch and note readings and
 * checks only that each answer lies in its allowed range, not that it is right. One synthetic
 * three-channel buffer serves both loops. The first loop passes regions that may be reversed or
 * lie outside the buffer, and the second copies short stretches of it for the note and chord
 * readings. All draws come from one generator, so adding or removing a draw changes every case
 * after it.
 */
#include <gtest/gtest.h>

#include "clips/AnalysisTestSupport.h"
#include "clips/MainHelpersAnalysis.h"
#include "midi/NoteGrab.h"

#include <limits>

using namespace AnalysisTest;

// Seeded random regions, rates and limits around the edges: every reading
// stays in its domain (and, in sanitizer builds, inside its buffer).
TEST (AnalysisArguments, RandomArgumentsGiveReadingsInTheirDomain)
{
    juce::Random rng (2024);
    const double rates[] = { 3999.0, 4000.0, 8000.0, 22050.0, 44100.0, 96000.0, 1000000.0, 1000001.0,
                             std::numeric_limits<double>::quiet_NaN(), -1.0, 0.0 };
    juce::AudioBuffer<float> buffer (3, 30000);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 30000; ++i)
            buffer.setSample (ch, i, (float) std::sin (i * 0.05 * (ch + 1)) * (i % 4000 < 200 ? 1.0f : 0.2f));
    const int n = buffer.getNumSamples();

    // Of five draws, one gives an index at or below zero, one at or past the end, one within two
    // samples of either end (0 to 2, or n - 2 to n), and two fall anywhere from 0 to n.
    auto anyIndex = [&]
    {
        switch (rng.nextInt (5))
        {
            case 0: return -rng.nextInt (100000);
            case 1: return n + rng.nextInt (100000);
            case 2: return rng.nextInt (3) + (rng.nextBool() ? 0 : n - 2);
            default: return rng.nextInt (n + 1);
        }
    };

    const auto& names = MainHelpers::keyNames();
    for (int trial = 0; trial < 300; ++trial)
    {
        const int start = anyIndex();
        const int end = anyIndex();
        const double rate = rates[rng.nextInt ((int) std::size (rates))];

        const double bpm = MainHelpers::estimateTempo (buffer, start, end, rate, rng.nextDouble() * 80.0 - 10.0);
        EXPECT_TRUE (bpm == 0.0 || (std::isfinite (bpm) && bpm > 20.0 && bpm < 500.0)) << bpm;

        const auto key = MainHelpers::estimateKey (buffer, start, end, rng.nextInt (500) - 50, rate,
                                                   rng.nextDouble() * 800.0);
        EXPECT_TRUE (key.isEmpty() || names.contains (key)) << key;

        // The pitch reading gets bare channel pointers and no buffer length, so only regions that
        // lie wholly inside the buffer may reach it.
        if (start >= 0 && end > start && end <= n)
        {
            const double hz = MainHelpers::pitchByAutocorrelation (buffer.getNumChannels(), buffer.getArrayOfReadPointers(),
                                                                   start, end - start, rate);
            EXPECT_TRUE (hz == 0.0 || (std::isfinite (hz) && hz > 20.0 && hz < 600.0)) << hz;
        }
    }

    // The note readings on short random stretches of the same buffer.
    for (int trial = 0; trial < 12; ++trial)
    {
        // The length runs from 1 to n, so the part is never empty and the copy below stays inside
        // the source.
        const int length = 1 + rng.nextInt (n);
        juce::AudioBuffer<float> part (1 + rng.nextInt (2), length);
        for (int ch = 0; ch < part.getNumChannels(); ++ch)
            part.copyFrom (ch, 0, buffer, ch, 0, length);
        const double rate = rates[rng.nextInt ((int) std::size (rates))];
        const auto r = trial % 2 ? NoteGrab::findChords (part, nullptr, rate, rng.nextFloat() * 3.0f - 1.0f)
                                 : NoteGrab::findNotes (part, rng.nextBool(), nullptr, rate, rng.nextFloat() * 3.0f - 1.0f);
        EXPECT_TRUE (std::isfinite (r.duration) && std::isfinite (r.tuningCents));
        EXPECT_FALSE (r.status.isEmpty());
        for (const auto& note : r.notes)
        {
            EXPECT_TRUE (note.note >= 0 && note.note <= 127);
            EXPECT_TRUE (note.velocity >= 1 && note.velocity <= 127);
            EXPECT_TRUE (std::isfinite (note.start) && std::isfinite (note.length) && note.length > 0.0);
        }
    }
}
