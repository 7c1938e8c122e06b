// The page, Out, In and Desktop volumes, the master mute, "Match browser
// volume" and the start-up restores, read back from "session.json" by jq.

#include "app/MainComponent.h"
#include "browser/PageScripts.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <clocale>
#include <locale>
#include <vector>

namespace
{
    // Gives each test its own data folder and a main component that can be restarted on it. The
    // folder is declared before the component, so it is destroyed after it and still exists while
    // the component shuts down.
    struct Volumes : ::testing::Test
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        // With no text the stored file is left as the previous run wrote it, which makes the call
        // a plain restart. With text, that text replaces the whole file first.
        void start (const juce::String& session = {})
        {
            // The old component must be gone before the file is replaced and the new one built.
            // Assigning the new one alone would construct it while the old one still existed.
            main.reset();
            if (session.isNotEmpty())
                (data / "session.json").replaceWithText (session);
            main = std::make_unique<MainComponent>();
        }

        // One key of "session.json" as jq prints it ("null" when missing).
        juce::String key (const char* name) const
        {
            // The name is put after a dot and may carry on as a jq expression:
            // "pageVolume*1000|round" turns a stored 0.4 into "400".
            return TestTools::run ({ "jq", "-c", juce::String (".") + name, (data / "session.json").getFullPathName() })
                .trim();
        }

        juce::String sha256() const
        {
            // sha256sum prints the hash, a space and the file name, so the text before the first
            // space is the hash. Equal hashes mean the file's bytes did not change.
            return TestTools::run ({ "sha256sum", (data / "session.json").getFullPathName() })
                .upToFirstOccurrenceOf (" ", false, false);
        }
    };
}

TEST_F (Volumes, FirstStartSilencesTheDesktopOnceAndASecondRunWritesNothing)
{
    start();
    EXPECT_EQ (key ("desktopStartsSilent"), "true");
    EXPECT_EQ (key ("desktopVolume"), "0");
    EXPECT_EQ (key ("desktopMuted"), "false");
    EXPECT_EQ (main->inputTap.secondLevel.load(), 0.0f);
    EXPECT_EQ (main->inputTap.gain.load(), 0.0f) << "In starts silent";
    const auto first = sha256();

    start();
    EXPECT_EQ (sha256(), first);

    // A Desktop level set after the first start stays.
    main->saveDesktopVolume();
    // Despite its name saveDesktopVolume acts as the speaker button: from 0 it goes to full and
    // stores that. The next start finds desktopStartsSilent already true and so does not silence
    // the Desktop again.
    EXPECT_EQ (key ("desktopVolume"), "1");
    start();
    EXPECT_DOUBLE_EQ (main->desktopVolume, 1.0);
    EXPECT_EQ (main->inputTap.secondLevel.load(), 1.0f);
}

TEST_F (Volumes, StoredValuesAreClampedAndJunkFallsBack)
{
    // desktopStartsSilent is set so that the first-start silencing does not replace the stored
    // Desktop level. Numbers out of range go to the nearest limit, while text in place of a number
    // gives the default.
    start (R"({"desktopStartsSilent":true,"pageVolume":"loud","pageMuted":true,"previewVolume":-2,
               "inputVolume":7,"desktopVolume":0.25,"desktopMuted":true,"matchTrim":1e9,
               "masterVolume":5,"vocoderLevel":-1,"vocoderOn":true,"vocoderRoute":"junk",
               "vocoderMix":"x","vocoderFormant":1})");
    EXPECT_DOUBLE_EQ (main->pageVolume, 1.0);
    EXPECT_TRUE (main->pageMuted);
    EXPECT_EQ (main->previewVolume, 0.0f);
    // The level to return to is kept apart from the clamped 0, so unmuting Out still has something
    // to restore.
    EXPECT_DOUBLE_EQ (main->lastPreviewVolume, 1.0);
    EXPECT_DOUBLE_EQ (main->inputVolume, 1.0);
    EXPECT_DOUBLE_EQ (main->desktopVolume, 0.25);
    EXPECT_EQ (main->inputTap.secondLevel.load(), 0.0f) << "a muted Desktop";
    EXPECT_DOUBLE_EQ (main->matchTrim, 64.0);
    // The upper limit is about +6 dB: 10 to the power 6/20 is 1.9953.
    EXPECT_FLOAT_EQ (main->engine.masterGain.load(), 1.9953f);
    EXPECT_FLOAT_EQ (main->engine.vocoderLevel.load(), 0.0f);
    EXPECT_TRUE (main->engine.vocoderUsesMic()) << "an unknown route is the microphone";
    EXPECT_TRUE (main->engine.vocoderCarrierIsSampler.load()) << "the carrier is the Sampler";
    EXPECT_FLOAT_EQ (main->engine.vocoderMix.load(), 0.8f);
    EXPECT_FLOAT_EQ (main->engine.vocoderFormant.load(), 1.0f);
    EXPECT_EQ (main->pageVolumeIconName, "volume-mute.svg");

    // The other routes; "sample" and none switch the vocoder off.
    const std::pair<const char*, int> routes[] = { { "roll", 3 }, { "seq", 4 }, { "sample", -1 }, { "", -1 } };
    for (const auto& [route, modulator] : routes)
    {
        // The raw string ends inside an open quote, which the route and the closing text complete,
        // as in "vocoderRoute":"roll"}. A modulator of -1 in the table stands for a vocoder that
        // must be off although vocoderOn is stored as true.
        start (juce::String (R"({"desktopStartsSilent":true,"vocoderOn":true,"vocoderRoute":")") + route + "\"}");
        EXPECT_EQ (main->engine.vocoderOn.load(), modulator > 0) << route;
        if (modulator > 0)
            EXPECT_EQ (main->engine.vocoderModulator.load(), modulator) << route;
    }

    // Numbers too large for a double read as infinite and are ignored.
    start (R"({"desktopStartsSilent":true,"previewVolume":1e999,"masterVolume":-1e999,"matchTrim":-3})");
    EXPECT_EQ (main->previewVolume, 1.0f);
    // Clamping minus infinity would have given 0, so a gain of 1 shows that the default was taken.
    // The finite -3 below is clamped to 0 as usual.
    EXPECT_FLOAT_EQ (main->engine.masterGain.load(), 1.0f);
    EXPECT_DOUBLE_EQ (main->matchTrim, 0.0);
}

TEST_F (Volumes, PageScriptsKeepTheirBytesInACommaLocale)
{
    start();
    // Copied into a string because later setlocale calls may overwrite the text behind the
    // returned pointer.
    const std::string before = std::setlocale (LC_ALL, nullptr);
    const auto global = std::locale();
    bool german = true;
    try
    {
        // The constructor throws when the locale is not installed, before anything has been
        // changed. The checks below then run in the current locale and the test is reported as
        // skipped at the end.
        std::locale::global (std::locale ("de_DE.UTF-8"));
        std::setlocale (LC_ALL, "de_DE.UTF-8");
    }
    catch (const std::runtime_error&)
    {
        german = false;
    }

    // With a decimal comma the call would read (0,5000,false), which JavaScript takes as three
    // arguments, so the number must be written with a point in every locale.
    main->pageDialChanged (0.5, true);
    EXPECT_EQ (MainHelpers::pageVolumeCall (main->pageVolume, main->pageMuted),
               "window.__ovxSetPageVolume && window.__ovxSetPageVolume(0.5000,false);");
    main->pageDialChanged (0.4, false);
    // This mutes the page, so the script's gain is 0 while its level keeps 0.4 for unmuting.
    main->savePageVolume();
    EXPECT_EQ (main->pageVolumeScript(),
               "window.__ovxPageGain=0.0000;window.__ovxPageLevel=0.4000;window.__ovxPageMuted=true;");

    // The locale belongs to the whole process and must be restored for later tests. It has to
    // happen before GTEST_SKIP, which returns from the test.
    std::locale::global (global);
    std::setlocale (LC_ALL, before.c_str());
    if (! german)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
}

// The save methods called here are the speaker buttons: each flips the mute and stores the result.
// The dial methods take true while a drag is going on, which holds back the write, and false for a
// finished change.
TEST_F (Volumes, MuteTogglesBringBackTheRightLevel)
{
    start();

    // Page: muted at 0.4 and unmuted gives 0.4; unmuting from 0 gives the
    // last level above silence.
    main->pageDialChanged (0.4, false);
    EXPECT_EQ (main->pageVolumeIconName, "volume-low.svg");
    main->savePageVolume();
    EXPECT_TRUE (main->pageMuted);
    EXPECT_EQ (key ("pageMuted"), "true");
    EXPECT_EQ (main->pageVolumeIconName, "volume-mute.svg");
    main->savePageVolume();
    EXPECT_FALSE (main->pageMuted);
    EXPECT_DOUBLE_EQ (main->pageVolume, 0.4);
    // Scaled and rounded so that the comparison does not depend on how many digits the file holds
    // for 0.4.
    EXPECT_EQ (key ("pageVolume*1000|round"), "400");

    // The read-out follows the drag and is hidden once it ends.
    std::vector<std::pair<double, bool>> percent;
    main->onPagePercent = [&percent] (double v, bool hideSoon) { percent.emplace_back (v, hideSoon); };
    main->pageDialChanged (0.7, true);
    EXPECT_EQ (key ("pageVolume*1000|round"), "400") << "nothing is written while dragging";
    main->pageDialChanged (0.0, true);
    main->pageDialDragEnded();
    EXPECT_EQ (key ("pageVolume"), "0");
    // The end of the drag repeats the last level with the flag set, which is the third entry.
    EXPECT_EQ (percent, (std::vector<std::pair<double, bool>> { { 0.7, false }, { 0.0, false }, { 0.0, true } }));
    // The drag passed 0.7 before it reached 0, and the 0 did not replace it as the level to return
    // to.
    main->savePageVolume();
    EXPECT_DOUBLE_EQ (main->pageVolume, 0.7);
    EXPECT_EQ (main->pageVolumeIconName, "volume-max.svg");
    main->lastPageVolume = 0.0;
    main->pageDialChanged (0.0, false);
    // Cleared again after the dial call, so that nothing remembered during that call can supply
    // the level.
    main->lastPageVolume = 0.0;
    main->savePageVolume();
    EXPECT_DOUBLE_EQ (main->pageVolume, 1.0) << "nothing remembered: full";

    // In: at 0 the speaker leaves it at 0, muted-looking; above 0 it mutes.
    main->saveInputVolume();
    EXPECT_DOUBLE_EQ (main->inputVolume, 0.0);
    EXPECT_TRUE (main->inputLooksMuted());
    EXPECT_EQ (main->inputTap.gain.load(), 0.0f);
    main->inputDialChanged (0.3, false);
    EXPECT_FLOAT_EQ (main->inputTap.gain.load(), 0.3f);
    main->saveInputVolume();
    EXPECT_EQ (main->inputTap.gain.load(), 0.0f);
    EXPECT_EQ (key ("inputMuted"), "true");
    main->saveInputVolume();
    EXPECT_FLOAT_EQ (main->inputTap.gain.load(), 0.3f);

    // Out and master: mute, then back to the level before.
    main->previewDialChanged (0.6, false);
    main->savePreviewVolume();
    EXPECT_EQ (main->previewTransport.getGain(), 0.0f);
    main->savePreviewVolume();
    EXPECT_FLOAT_EQ (main->previewTransport.getGain(), 0.6f);
    main->setMasterVolume (1.5);
    main->toggleMasterMute();
    EXPECT_EQ (main->engine.masterGain.load(), 0.0f);
    // Muting stores 0 as the master level itself, so the 1.5 that comes back below has to be
    // remembered elsewhere.
    EXPECT_EQ (key ("masterVolume"), "0");
    main->toggleMasterMute();
    EXPECT_FLOAT_EQ (main->engine.masterGain.load(), 1.5f);
}

// While matching, Out plays at page volume x page player gain x trim. Moving Out changes the trim,
// and moving the page dial changes the level underneath it.
TEST_F (Volumes, MatchingPlaysAtTheBrowsersLevel)
{
    start();
    main->pageDialChanged (0.8, false);
    main->sitePlayerGain = 0.5f;
    main->setMatchPageVolume (true);
    EXPECT_EQ (key ("matchPageVolume"), "true");
    EXPECT_EQ (key ("matchTrim"), "1");
    // 0.8 x 0.5 with a trim of 1 is 0.4.
    EXPECT_FLOAT_EQ (main->previewTransport.getGain(), 0.4f);

    // Out dragged to 0.6: the trim follows, written when the drag ends.
    main->previewDialChanged (0.6, true);
    // The trim is the wanted level over the browser's level: 0.6 / 0.4 = 1.5.
    EXPECT_DOUBLE_EQ (main->matchTrim, 1.5);
    EXPECT_EQ (key ("matchTrim"), "1");
    main->previewDialDragEnded();
    EXPECT_EQ (key ("matchTrim"), "1.5");
    EXPECT_FLOAT_EQ (main->previewTransport.getGain(), 0.6f);

    // The program's own recordings ignore the page player's gain.
    Clip take;
    take.id = "in-20261214";
    main->insertClip (0, take);
    // The gain depends on the clip in the playing row, so the row must point at the inserted clip.
    main->playingRow = 0;
    // An id starting with "in-" leaves out the player's 0.5 and gives the page's 0.8 alone; the
    // other id gives 0.8 x 0.5. The trim of 1.5 is not part of this value.
    EXPECT_DOUBLE_EQ (main->clipPlaybackGain(), 0.8);
    main->clips[0].id = "play-1";
    EXPECT_DOUBLE_EQ (main->clipPlaybackGain(), 0.4);

    // A silent browser keeps the trim (and plays silent); matching off
    // leaves Out alone.
    main->pageDialChanged (0.0, false);
    // With the browser at 0 no trim could produce 0.9, and dividing by that level would not give a
    // usable number, so the move leaves the trim as it was.
    main->previewDialChanged (0.9, false);
    EXPECT_DOUBLE_EQ (main->matchTrim, 1.5);
    EXPECT_EQ (main->previewTransport.getGain(), 0.0f);
    main->setMatchPageVolume (false);
    main->previewDialChanged (0.9, false);
    main->pageDialChanged (0.5, false);
    EXPECT_FLOAT_EQ (main->previewTransport.getGain(), 0.9f);

    // The mode and the trim come back at the next start.
    main->playingRow = -1;
    main->sitePlayerGain = 1.0f;
    main->setMatchPageVolume (true);
    main->previewDialChanged (0.25, false);
    // Restarted without new text, so the mode and trim must come from what the dial and the switch
    // stored.
    start();
    EXPECT_TRUE (main->matchPageVolume);
    EXPECT_DOUBLE_EQ (main->matchTrim, 0.5);
}
