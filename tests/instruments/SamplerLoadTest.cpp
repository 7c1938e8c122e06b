#include "SamplerSettingsTestUtil.h"

#include <cmath>
#include <limits>

using SamplerLoad = samplertest::Fixture;

// A dropped file longer than 30 seconds is refused and the old sample stays;
// the same file as "sample.wav" at start-up comes back cut to 30 seconds.
TEST_F (SamplerLoad, ThirtySecondLimit)
{
    const auto longFile = sox ("long.wav", "-n -r 8000 OUT synth 31 sine 440");
    const auto shortFile = sox ("short.wav", "-n -r 8000 OUT synth 1 sine 440");
    juce::String error;
    ASSERT_TRUE (piano->loadFile (shortFile, error));
    EXPECT_EQ (frames(), 8000);

    EXPECT_FALSE (piano->loadFile (longFile, error));
    EXPECT_EQ (error, "That sample is longer than 30 seconds.");
    EXPECT_EQ (frames(), 8000);
    EXPECT_EQ (piano->sampleName, "short");

    // Audio handed over by the main component follows the same limit.
    statuses.clear();
    piano->loadFromBuffer (juce::AudioBuffer<float> (1, 30 * 1000 + 1), "long", 1000.0);
    EXPECT_EQ (lastStatus(), "That sample is longer than 30 seconds.");
    EXPECT_EQ (frames(), 8000);
    piano->loadFromBuffer (juce::AudioBuffer<float> (1, 30 * 1000), "thirty", 1000.0);
    EXPECT_EQ (frames(), 30000);

    ASSERT_TRUE (longFile.copyFileTo (folder().getChildFile ("sample.wav")));
    restart();
    EXPECT_EQ (frames(), 240000);
    EXPECT_NEAR (piano->sampleRate, 8000.0, 0.0);
    EXPECT_TRUE (piano->hasSample());
}

// Files the Sampler cannot use give the texts and keep the old sample.
TEST_F (SamplerLoad, BadFilesKeepTheOldSample)
{
    juce::String error;
    ASSERT_TRUE (piano->loadFile (sox ("good.wav", "-n -r 44100 -c 2 OUT synth 0.5 sine 440"), error));
    ASSERT_EQ (frames(), 22050);

    const auto text = temp / "notes.wav";
    text.replaceWithText ("These are not samples, just words in a file with a sound name.");
    const auto empty = temp / "empty.wav";
    empty.create();
    const auto low = sox ("low.wav", "-n -r 800 OUT synth 0.5 sine 100");
    const auto headerOnly = sox ("header.wav", "-n -r 8000 -b 16 OUT synth 0.01 sine 440");
    {
        // Keep the 44-byte header (which still claims 80 frames) and drop the data.
        juce::MemoryBlock bytes = TestTools::bytesOf (headerOnly);
        bytes.setSize (44);
        headerOnly.replaceWithData (bytes.getData(), bytes.getSize());
    }

    struct Row { juce::File file; const char* text; };
    const Row rows[] = {
        { temp / "missing.wav", "Drop a sound file on the sampler." },
        { text, "That sample could not be read." },
        { empty, "That sample could not be read." },
        { low, "That sample could not be read." },
        { headerOnly, "That sample could not be read." },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file.getFileName());
        error.clear();
        EXPECT_FALSE (piano->loadFile (row.file, error));
        EXPECT_EQ (error, row.text);
        EXPECT_EQ (frames(), 22050);
        EXPECT_EQ (piano->sampleName, "good");
    }

    auto noFormats = makePiano();
    noFormats->setFormatManager (nullptr);
    EXPECT_FALSE (noFormats->loadFile (low, error));
    EXPECT_EQ (error, "Drop a sound file on the sampler.");

    // A header that claims more frames than the file holds: only what is there.
    const auto cut = sox ("cut.wav", "-n -r 8000 -b 16 OUT synth 1 sine 440");
    {
        juce::MemoryBlock bytes = TestTools::bytesOf (cut);
        bytes.setSize (44 + 2 * 4000);
        cut.replaceWithData (bytes.getData(), bytes.getSize());
    }
    EXPECT_TRUE (piano->loadFile (cut, error));
    EXPECT_EQ (frames(), 4000);

    // Audio handed over with nothing in it, or at a rate that is no rate, is ignored.
    const juce::AudioBuffer<float> one (1, 100);
    piano->loadFromBuffer (juce::AudioBuffer<float> (0, 100), "none", 48000.0);
    piano->loadFromBuffer (juce::AudioBuffer<float> (1, 0), "none", 48000.0);
    piano->loadFromBuffer (one, "none", 999.0);
    piano->loadFromBuffer (one, "none", std::numeric_limits<double>::quiet_NaN());
    piano->loadFromBuffer (one, "none", std::numeric_limits<double>::infinity());
    EXPECT_EQ (frames(), 4000);
    EXPECT_EQ (piano->sampleName, "cut");
}

// Root finding on sox-made tones: A4 at 440 Hz, A4 19.6 cents sharp at 445 Hz,
// and three notes in a row, which keep the old root.
TEST_F (SamplerLoad, RootFindingAndItsMessages)
{
    juce::String error;
    ASSERT_TRUE (piano->loadFile (sox ("a4.wav", "-n -r 48000 OUT synth 2 sine 440"), error));
    EXPECT_EQ (piano->settings.root, 69);
    EXPECT_EQ (lastStatus(), "Sampler loaded a4. It plays A4, so each key now sounds its own note.");
    EXPECT_EQ (piano->knob (SamplePiano::rootKnob).defaultValue, 69.0);

    ASSERT_TRUE (piano->loadFile (sox ("sharp.wav", "-n -r 48000 OUT synth 2 sine 445"), error));
    EXPECT_EQ (piano->settings.root, 69);
    EXPECT_NEAR (piano->settings.rootCents, 19.6f, 2.0f);
    const int c = juce::roundToInt (piano->settings.rootCents);
    EXPECT_EQ (lastStatus(), "Sampler loaded sharp. It plays A4 +" + juce::String (c) + " cents, so each key now sounds its own note.");

    // Back to C4 so that the next message names it.
    piano->knob (SamplePiano::rootKnob).setNormalisedValue (60.0f / 127.0f);
    ASSERT_EQ (piano->settings.root, 60);
    piano->settings.rootCents = 0.0f;
    ASSERT_TRUE (piano->loadFile (sox ("chord.wav", "-n -r 48000 OUT synth 0.5 sine 261.63 : synth 0.5 sine 329.63 : synth 0.5 sine 392"), error));
    EXPECT_NEAR (soxDuration (temp / "chord.wav"), 1.5, 0.01);
    EXPECT_EQ (piano->settings.root, 60);
    EXPECT_EQ (lastStatus(), "Sampler loaded chord. No single note found, so Root stays C4.");

    // A new sample resets the settings but keeps on, root and key base.
    piano->setOn (false);
    piano->keyBase = 36;
    piano->knob (SamplePiano::tuneKnob).setNormalisedValue (1.0f);
    juce::AudioBuffer<float> silence (1, 4800);
    silence.clear(); // a new buffer's samples are undefined until cleared
    piano->loadFromBuffer (silence, "silence", 48000.0);
    EXPECT_EQ (piano->settings.tune, 0);
    EXPECT_FALSE (piano->settings.on);
    EXPECT_EQ (piano->settings.root, 60);
    EXPECT_EQ (piano->keyBase, 36);
    EXPECT_EQ (lastStatus(), "Sampler loaded silence. No single note found, so Root stays C4.");
}

// The root search on its own: the start point is honoured, and silence,
// no rate or no frames find nothing.
TEST_F (SamplerLoad, DetectRootNoteEdges)
{
    int note = -1;
    float cents = 0.0f;
    EXPECT_FALSE (SamplePiano::detectRootNote (TestTools::sine (1, 48000, 48000.0, 440.0), 999.0, note, cents));
    EXPECT_FALSE (SamplePiano::detectRootNote (juce::AudioBuffer<float> (1, 0), 48000.0, note, cents));
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear(); // a new buffer's samples are undefined until cleared
    EXPECT_FALSE (SamplePiano::detectRootNote (silence, 48000.0, note, cents));
    EXPECT_TRUE (SamplePiano::detectRootNote (TestTools::sine (2, 96000, 48000.0, 220.0), 48000.0, note, cents));
    EXPECT_EQ (note, 57);

    // A 220 Hz half then a 330 Hz half: the start point chooses the part searched.
    juce::AudioBuffer<float> twoParts (1, 96000);
    auto low = TestTools::sine (1, 48000, 48000.0, 220.0), high = TestTools::sine (1, 48000, 48000.0, 330.0);
    twoParts.copyFrom (0, 0, low, 0, 0, 48000);
    twoParts.copyFrom (0, 48000, high, 0, 0, 48000);
    piano->loadFromBuffer (twoParts, "two", 48000.0);
    piano->knob (SamplePiano::startKnob).setValue (0.5);
    piano->storeSettings (piano->readSettingsFromControls());
    piano->findRoot();
    EXPECT_EQ (piano->settings.root, 64);
}
