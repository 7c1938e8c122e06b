#include "DrumRackTestUtil.h"
#include "app/MainComponent.h"

using DrumWiring = drumtest::RackFixture;

// The main component loads the rack from the data folder, reads the saved
// meter, pad notes and levels, and runs drum undo through its history.
TEST_F (DrumWiring, MainComponentLoadsTheRackAndUndoesDrumChanges)
{
    rack->assignAudio (4, drumtest::stepSound (1, 480, 0.5f), 48000.0, "Tom", {});
    rack->setStep (4, 0, 9, true);
    rack.reset();
    SettingsStore::setSessionString ("midiPadNotes", "40");
    SettingsStore::setSessionInt ("meterBeats", 3);
    SettingsStore::setSessionLevel ("drumVolume", 1.5f, 1.9953f);

    MainComponent main;
    auto& drums = main.drumRack;
    EXPECT_EQ (drums.padName (4), "Tom");
    EXPECT_TRUE (drums.getStep (4, 0, 9));
    EXPECT_EQ (drums.getPadNote (0), 40);
    EXPECT_EQ (drums.meterState().stepsPerBar, 12);
    EXPECT_FLOAT_EQ (drums.getDrumsLevel(), 1.5f);

    drums.setStep (4, 0, 10, true);
    EXPECT_TRUE (main.undo());
    EXPECT_FALSE (drums.getStep (4, 0, 10));
    EXPECT_EQ (main.getLastStatusText(), "Undid the drum change.");
    EXPECT_TRUE (main.redo());
    EXPECT_TRUE (drums.getStep (4, 0, 10));
    EXPECT_EQ (main.getLastStatusText(), "Redid the drum change.");

    drums.setPadNote (2, 50);
    EXPECT_TRUE (SettingsStore::sessionString ("midiPadNotes").startsWith ("40,-1,50,"));
}
