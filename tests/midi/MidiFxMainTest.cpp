/*
 * Checks how the main component hands MIDI scale, chord and arp settings on to the key mappers,
 * the shared state, the stored session and the status line. The shared scale and arp pattern
 * belong to the whole process and outlive a main component, so the tests that change them put them
 * back at the end. Stored settings are read while the main component is built and must be in place
 * before it.
 */
#include <gtest/gtest.h>
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "effects/dsp/AudioArp.h"
#include "support/TempFolder.h"

TEST (MidiFxMain, SetMidiFxStoresAppliesAndReports)
{
    TempFolder data (true);
    MainComponent main;

    MidiFxSettings s;
    s.chordOn = true;
    s.chordType = 7;
    main.setMidiFx (s, true);
    EXPECT_EQ (main.getStatusLineText(), "Chord: Min7. Each key plays the chord.");
    // The fields begin with scaleOn, key, scale and the note mask, where 4095 is all twelve bits.
    // The sixth and seventh are chordOn and the chord type.
    EXPECT_EQ (SettingsStore::sessionString ("midiFx"), "0,0,5,4095,0,1,7,0,0,0");
    EXPECT_EQ (main.synthMapper.getSettings(), s);
    EXPECT_EQ (sharedMidiScale().get(), s);

    // Keeps the whole file, so anything written by the call with false would show.
    const auto before = (data / "session.json").loadFileAsString();
    s.scaleOn = true;
    s.key = 2;
    main.setMidiFx (s, false);
    EXPECT_EQ (main.getStatusLineText(), "Scale: D Minor (Aeolian).");
    EXPECT_EQ ((data / "session.json").loadFileAsString(), before);   // not stored

    // While learning, the mappers play keys unsnapped; the shared scale keeps scaleOn.
    // The panel's Learn button starts and ends it; its end says what was learnt.
    main.midiToolsSettings = s;
    auto& learn = main.midiToolsPanel.learnButton;
    learn.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (main.getStatusLineText().startsWith ("Learn: play the notes"));
    EXPECT_FALSE (main.synthMapper.getSettings().scaleOn);
    EXPECT_TRUE (sharedMidiScale().get().scaleOn);
    // Bits count semitones above the key: 62 is D, bit 0, and 65 is F, bit 3. 300 is no MIDI note
    // and must leave no bit behind.
    main.markLearnNote (62);
    main.markLearnNote (65);
    main.markLearnNote (300);
    main.takeLearntNotes();
    EXPECT_EQ (main.midiToolsSettings.customMask, (1 << 0) | (1 << 3));   // D and F relative to D
    learn.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (main.getStatusLineText(), "Learn off. Scale: D Custom (D F).");
    // With learning over, the mappers snap again, now to the learnt scale 13 (Custom).
    EXPECT_TRUE (main.samplerMapper.getSettings().scaleOn);
    EXPECT_EQ (main.samplerMapper.getSettings().scale, 13);
    sharedMidiScale().set (MidiFxSettings());
}

TEST (MidiFxMain, UseFoundScaleAndStartUpRead)
{
    TempFolder data (true);
    SettingsStore::setSessionString ("midiFx", "1,9,0,4095,0,0,0,0,0,0");
    SettingsStore::setSessionString ("arpCustom", "2,5:1");
    // The main component overwrites the shared pattern from the stored text, so the old one is
    // saved before it is built.
    const auto savedPattern = arpCustomToString (sharedArpPattern());
    {
        MainComponent main;
        EXPECT_EQ (main.midiFxSettings.key, 9);
        EXPECT_TRUE (main.synthMapper.getSettings().scaleOn);
        EXPECT_EQ (sharedArpPattern().count.load(), 2);

        // Out-of-range input is brought into range: key 14 stops at 11 instead of wrapping to 2,
        // scale -1 becomes Custom (13), and the mask keeps its low twelve bits, 0x1ABC to 0xABC.
        main.useFoundScale (14, -1, 0x1ABC);
        EXPECT_EQ (main.midiFxSettings.key, 11);
        EXPECT_EQ (main.midiFxSettings.scale, 13);
        EXPECT_EQ (main.midiFxSettings.customMask, 0xABC);
        EXPECT_EQ (main.getStatusLineText(), "MIDI Scale is now B Custom.");
        // With the scale off, the message has to add how to turn it on.
        main.midiToolsSettings.scaleOn = false;
        main.useFoundScale (0, 5, 0);
        EXPECT_EQ (main.getStatusLineText(), "MIDI Scale is now C Minor (Aeolian). Turn Scale on to keep the keys in it.");
    }
    arpCustomFromString (sharedArpPattern(), savedPattern);
    sharedMidiScale().set (MidiFxSettings());
}

TEST (ArpRouting, CommitStoresInTheRouteTarget)
{
    TempFolder data (true);
    MainComponent main;
    ArpSettings panel;
    panel.on = true;
    panel.pattern = 3;
    // Target 5 is the Looper, stored as "rack5"; target -1 means the selected clip.
    main.commitArpSettings (panel, 5, true);
    EXPECT_EQ (main.getStatusLineText(), "Arp settings stay on Looper. Arp plays on the Sampler and a clip.");
    RackSettings stored;
    rackFromString (SettingsStore::sessionString ("rack5"), stored);
    EXPECT_TRUE (stored.arp.on);
    EXPECT_EQ (stored.arp.pattern, 3);

    main.commitArpSettings (panel, -1, true);   // no selected clip: nothing happens
    EXPECT_TRUE (main.clipArps.empty());
    main.selectedClipId = "c1";
    panel.on = false;
    main.commitArpSettings (panel, -1, true);
    // An arp that is off is still kept for its clip, and stored.
    ASSERT_EQ (main.clipArps.size(), 1u);
    EXPECT_EQ (main.getStatusLineText(), "Arp off.");
    EXPECT_EQ (parseClipArps (SettingsStore::sessionString ("clipArps")).size(), 1u);
}
