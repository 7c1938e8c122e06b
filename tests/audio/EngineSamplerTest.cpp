// The real Sampler inside the engine's render: on its own bus, or as the
// vocoder's carrier, where only its meter slot and ring take it; its
// arpeggiator fed by the piano roll's playback, heard by aubiopitch.

#include "audio/OutputLevel.h"
#include "audio/ClipAudioWriter.h"
#include "instruments/KeyboardSynthTestUtil.h"
#include "instruments/SamplerEngineTestUtil.h"
#include "audio/TransportClock.h"

#include <algorithm>
#include <cmath>

namespace
{
    juce::AudioBuffer<float> sineSample (int frames, double hz, double rate)
    {
        juce::AudioBuffer<float> b (1, frames);
        for (int i = 0; i < frames; ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        return b;
    }
}

TEST (EngineSampler, PlaysOnItsBusAndNotWithoutItsPointer)
{
    SamplePiano piano;
    samplertest::install (piano, sineSample (96000, 440.0, 48000.0), 48000.0);
    samplertest::plainSettings (piano, 69);
    piano.noteOn (69, 1.0f);

    for (const bool attached : { false, true })
    {
        SCOPED_TRACE (attached);
        auto engine = std::make_unique<OutputLevel>();
        engine->prepareToPlay (512, 48000.0);
        if (attached)
            engine->samplePiano.store (&piano);
        juce::AudioBuffer<float> out (2, 512);
        float loudest = 0.0f;
        for (int block = 0; block < 10; ++block)
        {
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
            loudest = std::max (loudest, out.getMagnitude (0, 512));
        }
        if (attached)
        {
            EXPECT_GT (loudest, 0.1f);
            EXPECT_GT (engine->meters[EngineBus::sampler + 1].takeLeft(), 0.1f);
            EXPECT_EQ (engine->analysisRings[EngineRoute::sampler].writeCount.load(), 10u * 512u);
        }
        else
        {
            EXPECT_EQ (loudest, 0.0f);
            EXPECT_EQ (engine->analysisRings[EngineRoute::sampler].writeCount.load(), 0u);
        }
    }
}

//==============================================================================
// The roll plays chords into the Sampler's arpeggiator ("Up", 1/16, one
// octave) through the engine's block render; aubiopitch reads the note of
// every step from the output. Each chord starts on its lowest note, whether
// it follows another chord at once or a rest, and no step goes missing.
// Block sizes: 512 puts a chord's notes in the block before its step, 480
// starts a block exactly on the steps after the rest.
TEST (EngineSampler, RollChordsStartTheArpeggiatorOnTheirLowestNote)
{
    if (! TestTools::haveTool ("aubiopitch"))
        GTEST_SKIP() << "aubio-tools missing";

    using RollNote = KeyboardSynth::RollNote;
    struct Chord
    {
        int start, length;
        std::vector<int> notes;   // ascending
    };
    struct Case
    {
        const char* name;
        std::vector<Chord> chords;
        int steps;
    };
    const Case cases[] = {
        { "C5 E5 F#5 for a bar, then D4 F4 A4", { { 0, 16, { 72, 76, 78 } }, { 16, 16, { 62, 65, 69 } } }, 32 },
        { "C E G, then F A C", { { 0, 8, { 60, 64, 67 } }, { 8, 8, { 53, 57, 60 } } }, 16 },
        { "C E G, four steps' rest, then D F A", { { 0, 4, { 60, 64, 67 } }, { 8, 8, { 50, 53, 57 } } }, 16 },
    };
    constexpr double rate = 48000.0;
    constexpr int stepSamples = 6000;   // 1/16 at 120 BPM

    TempFolder temp;
    const auto savedPlayers = TransportClock::runningPlayers.load();
    for (const int block : { 512, 480 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (block));
            TransportClock::runningPlayers.store (0);
            TransportClock::beatPosition.store (0.0);

            synthtest::SynthWithSampler rig;
            samplertest::edit (rig.piano, [] (SamplePiano& p) { p.settings.release = 0.01f; });
            rig.piano.setArpeggiator (true, 0, 2, 1, false, true, 0.7f);
            std::vector<int> expected ((size_t) c.steps, -1);
            {
                const juce::SpinLock::ScopedLockType sl (rig.synth.lock);
                rig.synth.notes.clear();
                for (const auto& chord : c.chords)
                {
                    for (int n : chord.notes)
                        rig.synth.notes.push_back ({ chord.start, chord.length, n, 100 });
                    for (int k = 0; k < chord.length; ++k)
                        expected[(size_t) (chord.start + k)] = chord.notes[(size_t) k % chord.notes.size()];
                }
                rig.synth.length = (c.steps + 15) / 16;
                rig.synth.loop = false;
            }

            auto engine = std::make_unique<OutputLevel>();
            engine->prepareToPlay (block, rate);
            engine->keyboardSynth.store (&rig.synth);
            engine->samplePiano.store (&rig.piano);
            rig.synth.setRollPlaying (true);

            const int total = c.steps * stepSamples;
            juce::AudioBuffer<float> out (1, total);
            juce::AudioBuffer<float> chunk (2, block);
            for (int at = 0; at < total; at += block)
            {
                const int n = std::min (block, total - at);
                chunk.clear();
                engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&chunk, 0, n));
                out.copyFrom (0, at, chunk, 0, 0, n);
            }
            rig.synth.setRollPlaying (false);
            engine->keyboardSynth.store (nullptr);
            engine->samplePiano.store (nullptr);

            const auto wav = temp / "arp.wav";
            juce::String error;
            ASSERT_TRUE (writeClipWav (wav, out, 32, {}, error, rate)) << error;
            const auto text = TestTools::run ({ "aubiopitch", "-i", wav.getFullPathName(), "-u", "midi", "-p", "yin",
                                                "-B", "1024", "-H", "256", "-s", "-50", "-T", "samples" });

            // The note of each step: the median pitch well inside its gate
            // (70 % of the step), -1 where the step is silent.
            std::vector<std::vector<double>> perStep ((size_t) c.steps);
            for (auto& line : juce::StringArray::fromLines (text))
            {
                const auto parts = juce::StringArray::fromTokens (line, " ", "");
                if (parts.size() < 2)
                    continue;
                const int at = parts[0].getIntValue();
                const int step = at / stepSamples;
                const int within = at % stepSamples;
                if (step < c.steps && within >= 1200 && within <= 3000)
                    perStep[(size_t) step].push_back (parts[1].getDoubleValue());
            }
            std::vector<int> heard;
            for (auto& pitches : perStep)
            {
                if (pitches.empty())
                {
                    heard.push_back (-1);
                    continue;
                }
                std::nth_element (pitches.begin(), pitches.begin() + (long) pitches.size() / 2, pitches.end());
                const double median = pitches[pitches.size() / 2];
                heard.push_back (median < 1.0 ? -1 : (int) std::lround (median));
            }
            EXPECT_EQ (heard, expected);
        }
    }
    TransportClock::runningPlayers.store (savedPlayers);
}
