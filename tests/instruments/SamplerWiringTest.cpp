/*
 * Builds whole main components over a temporary data folder and follows values between the stored
 * settings, the Sampler and the component. Stored state has to be in place before a component is
 * constructed, because the tests expect it to be picked up with no further call. The first test
 * then calls the Sampler directly and looks for the effects in the component. The second works the
 * other way: it edits the bus racks and hands them over with applyArpSettings.
 */
#include "app/MainComponent.h"
#include "audio/ClipAudioWriter.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// The main component owns one Sampler: it reads the Sampler folder at
// start-up, plays through the Sampler's own mapper, and turns the Sampler's
// reports into status lines and scale-learn notes.
TEST (SamplerWiring, MainComponentLoadsAndReportsTheSampler)
{
    TempFolder data (true);
    {
        // A separate Sampler leaves a sample and a knob value in the folder, and its scope closes
        // before the main component starts. The 0.75 set on the tune knob comes back as a tune of
        // 12.
        SamplePiano before;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        before.setFolder (data / "sampler");
        before.setFormatManager (&formats);
        before.loadFromBuffer (TestTools::sine (1, 48000, 48000.0, 440.0), "a4", 48000.0);
        before.knob (SamplePiano::tuneKnob).setNormalisedValue (0.75f);
    }
    // The last argument is the ceiling: 1.5 lies below it and is kept, while the 3.0 set further
    // down is stored as 1.9953.
    SettingsStore::setSessionLevel ("samplerVolume", 1.5f, 1.9953f);

    MainComponent main;
    auto& sampler = main.samplePiano;
    EXPECT_EQ (sampler.settings.tune, 12);
    EXPECT_EQ (sampler.settings.root, 69);
    EXPECT_TRUE (sampler.hasSample());
    EXPECT_EQ (sampler.sampleName, "a4");
    EXPECT_EQ (sampler.mapper.load(), &main.samplerMapper);
    EXPECT_TRUE (sampler.rollRecordsArp.load());   // absent: true
    EXPECT_FLOAT_EQ (sampler.level.load(), 1.5f);

    sampler.setOn (false);
    EXPECT_EQ (main.getLastStatusText(), "Sampler off. The wave shows the clip.");
    sampler.setOn (true);
    EXPECT_EQ (main.getLastStatusText(), "Sampler on.");
    sampler.clearSample();
    EXPECT_EQ (main.getLastStatusText(), "Sampler cleared.");

    main.setScaleLearn (true);
    sampler.noteOn (64, 0.8f);
    sampler.noteOff (64);
    // Learned notes are bits in 32-bit words: note 64 is bit 0 of word 2, and it stays set after
    // the key is released.
    EXPECT_NE (main.learnNotes[64 >> 5].load() & (1u << (64 & 31)), 0u);

    main.setSamplerLevel (3.0f);
    EXPECT_NEAR (SettingsStore::sessionLevel ("samplerVolume", 1.0f, 1.9953f), 1.9953f, 1e-4);

    // A clip dropped on the Sampler loads its crop region.
    Clip clip;
    clip.id = "c1";
    clip.name = "dropped";
    clip.sampleRate = 44100.0;
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (2, 44100, 44100.0, 220.0));
    clip.cropStart = 1000;
    // The crop end is exclusive: 11000 - 1000 gives 10000 samples, and clip sample 1000 becomes
    // sample 0.
    clip.cropEnd = 11000;
    main.clips.push_back (clip);
    sampler.onClipDropped ("c1");
    EXPECT_EQ (sampler.sampleName, "dropped");
    {
        const juce::SpinLock::ScopedLockType sl (sampler.lock);
        ASSERT_NE (sampler.sample, nullptr);
        EXPECT_EQ (sampler.sample->getNumSamples(), 10000);
        EXPECT_EQ (sampler.sample->getNumChannels(), 2);
        EXPECT_EQ (sampler.sample->getSample (0, 0), clip.audio->getSample (0, 1000));
    }
    // An id that matches no clip leaves the loaded sample's name as it was.
    sampler.onClipDropped ("nothing");
    EXPECT_EQ (sampler.sampleName, "dropped");
}

// The arp routing: the Sampler bus's arp takes the Sampler's keys, the Piano
// bus's arp the roll's notes, with settings from the Sampler bus when on.
TEST (SamplerWiring, ArpRoutingFollowsTheTwoBuses)
{
    TempFolder data (true);
    SettingsStore::setSessionBool ("rollRecordsArp", false);
    MainComponent main;
    auto& sampler = main.samplePiano;
    EXPECT_FALSE (sampler.rollRecordsArp.load());
    EXPECT_FALSE (sampler.arpOn);

    auto& piano = main.busRacks[3].arp;
    auto& own = main.busRacks[4].arp;
    piano.on = true;
    piano.pattern = 3;
    piano.rate = 4;
    piano.octaves = 3;
    piano.gate = 0.5f;
    main.applyArpSettings (false);
    EXPECT_TRUE (sampler.arpOn);
    EXPECT_FALSE (sampler.arpTakesKeys);
    EXPECT_TRUE (sampler.arpTakesRoll);
    EXPECT_EQ (sampler.arpPattern, 3);
    EXPECT_EQ (sampler.arpRate, 4);
    EXPECT_EQ (sampler.arpOctaves, 3);
    EXPECT_FLOAT_EQ (sampler.arpGate, 0.5f);

    // Each value differs from the Piano bus's, so a reading shows which bus it came from.
    own.on = true;
    own.pattern = 1;
    own.rate = 0;
    own.octaves = 1;
    own.gate = 0.9f;
    main.applyArpSettings (false);
    EXPECT_TRUE (sampler.arpTakesKeys && sampler.arpTakesRoll);
    EXPECT_EQ (sampler.arpPattern, 1);
    EXPECT_EQ (sampler.arpRate, 0);
    EXPECT_FLOAT_EQ (sampler.arpGate, 0.9f);

    piano.on = false;
    own.on = false;
    main.applyArpSettings (false);
    EXPECT_FALSE (sampler.arpOn);
}
