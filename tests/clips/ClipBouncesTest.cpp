/*
 * Bounces the drum rack's sequence, its single pads and the MIDI of both sequencers through
 * MainComponent, then checks the clips, files and status lines that result. Audio bounces are
 * added to the clip list, which is also read back from its JSON file with jq, while MIDI bounces
 * become files in the save folder. Names are the shared concern: a clip or file takes the first
 * free number and leaves earlier ones alone. The fixture sets the save folder before it creates
 * the component, and a test starts with an empty sequence.
 */
#include "app/MainComponent.h"
#include "clips/ClipBounces.h"
#include "instruments/DrumRackTestUtil.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using TestTools::quoted;
using TestTools::shell;

namespace
{
    // jq over the stored clip list, one output line per bounced clip.
    juce::StringArray storedBounces (const juce::File& dataFolder, const juce::String& fields)
    {
        const auto list = dataFolder.getChildFile ("clip-list.json");
        juce::StringArray lines;
        // The fields argument is a jq expression applied to each clip whose id starts with
        // bounce-, so other clips in the list are left out.
        lines.addLines (shell ("jq -r '.clips[] | select(.id | startswith(\"bounce-\")) | " + fields + "' "
                               + quoted (list))
                            .trim());
        // Callers compare the joined lines, so a blank line must not count as a clip.
        lines.removeEmptyStrings();
        return lines;
    }

    struct BounceFixture : ::testing::Test
    {
        TempFolder temp { true };
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            // A skip returns from SetUp with main still null. The test body is then not run, but
            // TearDown is, and resetting an empty pointer does nothing.
            if (! TestTools::haveTool ("jq"))
                GTEST_SKIP() << "jq is not installed";
            SettingsStore::setSessionString ("saveFolder", temp.folder.getChildFile ("saves").getFullPathName());
            temp.folder.getChildFile ("saves").createDirectory();
            main = std::make_unique<MainComponent>();
            // The tempo and the sequence length below fix how long a bounce is, which the sample
            // counts in the first test rely on.
            main->tempo = 120.0;
            auto& rack = main->drumRack;
            rack.setHear (false);
            rack.setSequenceLength (1);
        }

        void TearDown() override { main.reset(); }

        juce::String status() const { return main->getLastStatusText(); }
    };
}

TEST_F (BounceFixture, SequenceBouncesBecomeUniquelyNamedClips)
{
    auto& rack = main->drumRack;
    main->bounceSequence();
    EXPECT_EQ (status(), "The sequence is empty.");
    EXPECT_TRUE (main->clips.empty());

    rack.assignAudio (0, drumtest::stepSound (1, 200, 0.5f), 48000.0, "Kick", {});
    rack.setStep (0, 0, 0, true);
    // The first bounce takes the plain name and the next two get the numbers 2 and 3.
    for (int i = 0; i < 3; ++i)
        main->bounceSequence();
    EXPECT_EQ (status(), "Bounced Sequence 3 to the clip list.");

    // The stored list: names, ids, depth, float flag and description.
    EXPECT_EQ (storedBounces (temp.folder, "[.name, .description, .bitDepth, .bitFloat, .kind] | @tsv")
                   .joinIntoString ("|"),
               "Sequence\tSequence\t32\ttrue\tshort|Sequence 2\tSequence 2\t32\ttrue\tshort|"
               "Sequence 3\tSequence 3\t32\ttrue\tshort");
    // The part after the prefix is 32 lower-case hex digits, the form of a UUID without dashes.
    EXPECT_EQ (storedBounces (temp.folder, ".id | test(\"^bounce-[0-9a-f]{32}$\")").joinIntoString (","),
               "true,true,true");
    ASSERT_EQ (main->clips.size(), 3u);
    // A reference into the vector, so it is used only before clips are removed or added again.
    const auto& last = main->clips.back();
    EXPECT_EQ (last.status, "ready");
    EXPECT_EQ (last.sampleRate, 48000.0);
    // At 120 BPM a beat lasts 0.5 s, so four beats take 2 s, which is 2 * 48000 = 96000 samples.
    EXPECT_EQ (last.numSamples(), 96000);
    EXPECT_EQ (last.cropEnd, 96000);
    EXPECT_EQ (last.channels, 2);
    EXPECT_EQ (main->selectedClipId, last.id);
    if (TestTools::haveTool ("soxi"))
        EXPECT_EQ (shell ("soxi -r " + quoted (last.sessionFile)).trim(), "48000");

    // A freed name is taken again; another case does not block the name.
    main->removeClips ({ main->clips[1].id });
    main->bounceSequence();
    EXPECT_EQ (main->clips.back().name, "Sequence 2");
    main->clips.clear();
    Clip lower;
    lower.id = "lower";
    lower.name = "sequence";
    main->clips.push_back (lower);
    main->bounceSequence();
    EXPECT_EQ (main->clips.back().name, "Sequence");
}

// The kind follows from the length: under 5 s is short, from 5 s to under 30 s is medium, and from
// 30 s on is long. The cases sit on both sides of each limit.
TEST_F (BounceFixture, BouncedClipKindRateAndRefusals)
{
    struct Case { double seconds; const char* kind; };
    for (const auto& c : { Case { 4.9, "short" }, Case { 5.0, "medium" }, Case { 29.9, "medium" }, Case { 30.0, "long" } })
    {
        // At 1000 Hz, 4.9 s is 4900 samples. Rounding keeps a floating-point product just below
        // the whole number from losing a sample.
        const auto id = main->addBouncedClip ("K", juce::AudioBuffer<float> (1, (int) std::lround (c.seconds * 1000)), false, 1000.0);
        ASSERT_FALSE (id.isEmpty());
        EXPECT_EQ (main->clips[(size_t) main->clipIndexById (id)].kind, c.kind) << c.seconds;
    }
    // All four clips were added under the name K, so the last one is numbered 4.
    EXPECT_EQ (main->clips.back().name, "K 4");

    main->setStatus ("before");
    // A rate of 800 Hz is refused where 1000 Hz was accepted, and the empty id tells the caller
    // so. The third argument decides whether the refusal is also shown: with false the status line
    // keeps its old text.
    EXPECT_EQ (main->addBouncedClip ("Low", juce::AudioBuffer<float> (2, 800), false, 800.0), "");
    EXPECT_EQ (status(), "before");
    EXPECT_EQ (main->addBouncedClip ("Low", juce::AudioBuffer<float> (2, 800), true, 800.0), "");
    EXPECT_EQ (status(), "Nothing to bounce.");
    EXPECT_EQ (main->addBouncedClip ("None", juce::AudioBuffer<float>(), true, 48000.0), "");
    // NaN compares false with every number, so a plain test for a rate that is too low would not
    // catch it.
    EXPECT_EQ (main->addBouncedClip ("NaN", juce::AudioBuffer<float> (1, 10), true, std::nan ("")), "");
    EXPECT_EQ (main->clips.size(), 4u);
}

TEST_F (BounceFixture, IndividualPadsReportPadsWithoutSamples)
{
    auto& rack = main->drumRack;
    main->bouncePads();
    EXPECT_EQ (status(), "The sequence is empty.");

    // Pads 1 and 2 get steps but no sample, so there is nothing to bounce and the report differs
    // from that for an empty sequence.
    rack.setStep (1, 0, 0, true);
    rack.setStep (2, 0, 4, true);
    main->bouncePads();
    EXPECT_EQ (status(), "Those pads have steps and no sample.");
    EXPECT_TRUE (main->clips.empty());

    rack.assignAudio (3, drumtest::stepSound (1, 200, 0.5f), 48000.0, "Snare", {});
    rack.setStep (3, 0, 8, true);
    // Pad 5 has a sample but no step. It is neither bounced nor counted in the report, which
    // leaves one bounced pad and two without samples.
    rack.assignAudio (5, drumtest::stepSound (1, 200, 0.5f), 48000.0, "Unused", {});
    main->bouncePads();
    EXPECT_EQ (status(), "Bounced 1 pad. 2 pads have steps and no sample.");
    ASSERT_EQ (main->clips.size(), 1u);
    EXPECT_EQ (main->clips[0].name, "Snare");
    EXPECT_EQ (main->selectedClipId, main->clips[0].id);

    // The report drops its second sentence when no pad lacks a sample, and both counts choose
    // between pad and pads.
    EXPECT_EQ (ClipBounces::padsReport (1, 0), "Bounced 1 pad to the clip list.");
    EXPECT_EQ (ClipBounces::padsReport (3, 1), "Bounced 3 pads. 1 pad has steps and no sample.");
}

TEST_F (BounceFixture, MidiBouncesTakeTheNextFreeNameInTheSaveFolder)
{
    auto& rack = main->drumRack;
    const auto saves = temp.folder.getChildFile ("saves");
    main->bounceSequenceMidi();
    EXPECT_EQ (status(), "The sequence is empty.");
    main->bounceRollMidi();
    EXPECT_EQ (status(), "The piano roll is empty.");
    main->bouncePianoRoll();
    EXPECT_EQ (status(), "The piano roll is empty.");

    // No sample is assigned to this pad. A MIDI bounce needs only the step, unlike the pad bounce,
    // which reports such a pad.
    rack.setStep (0, 0, 0, true);
    main->bounceSequenceMidi();
    EXPECT_EQ (status(), "Bounced MIDI to " + saves.getChildFile ("Sequence.mid").getFullPathName() + ".");
    main->bounceSequenceMidi();
    EXPECT_EQ (status(), "Bounced MIDI to " + saves.getChildFile ("Sequence 2.mid").getFullPathName() + ".");
    EXPECT_TRUE (main->clips.empty()) << "a MIDI bounce adds no clip";

    // Past 99 the numbering goes on; no earlier bounce is replaced.
    for (int i = 3; i <= 99; ++i)
        saves.getChildFile ("Sequence " + juce::String (i) + ".mid").replaceWithText ("x");
    main->bounceSequenceMidi();
    EXPECT_EQ (status(), "Bounced MIDI to " + saves.getChildFile ("Sequence 100.mid").getFullPathName() + ".");
    EXPECT_EQ (saves.getChildFile ("Sequence 99.mid").loadFileAsString(), "x");
    // A name not yet used in the folder comes back without a number.
    EXPECT_EQ (ClipBounces::freeMidiFile (saves, "Piano Roll").getFileName(), "Piano Roll.mid");

    // A save folder that is gone: the default clips folder is used instead;
    // one that cannot be made is reported.
    saves.deleteRecursively();
    const auto clipsFolder = DataFolders::clipsFolder();
    if (! clipsFolder.isAChildOf (temp.folder))
        return; // never write into a real clips folder
    main->bounceSequenceMidi();
    // Only the folder is compared, as this step is about where the file goes and not how it is
    // numbered.
    EXPECT_TRUE (status().startsWith ("Bounced MIDI to " + clipsFolder.getFullPathName())) << status();
}
