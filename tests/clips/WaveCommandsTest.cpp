// What the wave strip's gestures do in the main window: crop edges with the
// shortest region and the derived kind, fades as one undo step, zoom, typed
// crop times, the Trim answer, pad and Sampler sources.

#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "ui/MainWidgets.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"

namespace
{
    struct WaveCommands : UiTest::Themed
    {
        // Declared ahead of the window, so the folder is destroyed after it.
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            main = std::make_unique<MainComponent>();
            // Zoom results depend on this size: at 496 px wide the strip holds 480 peaks for the
            // whole wave, and the peak counts in the zoom test rely on it.
            main->waveStrip->setSize (496, 152);
        }

        void TearDown() override
        {
            // The window goes before the theme is torn down, the reverse of SetUp.
            main.reset();
            UiTest::Themed::TearDown();
        }

        // A selected mono clip of n samples of a quiet sine at the rate.
        Clip& addClip (double rate, int n, const juce::String& kind = "medium", bool kindEdited = false)
        {
            // The clip goes in at row 0 and pushes earlier ones down. The reference returned is to
            // the front element of clips, so finish with it before adding another clip or undoing,
            // and index clips again afterwards.
            Clip c;
            c.id = "c" + juce::String (main->clips.size());
            c.name = "Tone";
            c.sampleRate = rate;
            c.channels = 1;
            c.status = "ready";
            c.kind = kind;
            c.kindEdited = kindEdited;
            c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, n, rate, 100, 0.3f));
            main->insertClip (0, c);
            main->selectClipRow (0);
            return main->clips[0];
        }

        juce::String status() const { return main->getLastStatusText(); }
    };
}

TEST_F (WaveCommands, CropEdgesKeepTheShortestRegion)
{
    struct Case
    {
        double rate;
        int n, start, end, wantStart, wantEnd;
    };
    // The shortest region is 5 ms, raised to 16 samples and then capped at the clip's length. At
    // 48 kHz that is 240 samples, at 2 kHz 5 ms would be 10 and becomes 16, and a clip of 10
    // samples is taken whole. Near the end the region moves back to fit: 48000 - 240 = 47760.
    const Case cases[] {
        { 48000, 48000, 1000, 1001, 1000, 1240 },     // 5 ms at 48 kHz
        { 2000, 2000, 100, 101, 100, 116 },           // never under 16 samples
        { 2000, 10, 3, 4, 0, 10 },                    // never more than the clip
        { 48000, 48000, 47990, 47991, 47760, 48000 }, // the start pushes the end along
        { 48000, 48000, -500, 900000, 0, 48000 },
    };
    for (const auto& c : cases)
    {
        auto& clip = addClip (c.rate, c.n);
        main->setCropRegion (c.start, c.end);
        EXPECT_EQ (clip.cropStart, c.wantStart) << c.rate << " " << c.n << " " << c.start;
        EXPECT_EQ (clip.cropEnd, c.wantEnd) << c.rate << " " << c.n << " " << c.start;
        // The strip must show the corrected edges, not the ones asked for, or the handles would
        // stand apart from the clip's real region.
        EXPECT_EQ (main->waveStrip->getRegionStart(), c.wantStart);
        EXPECT_EQ (main->waveStrip->getRegionEnd(), c.wantEnd);
        EXPECT_TRUE (main->waveStrip->getCaption().endsWith ("    Tone"));
    }

    // One drag is one undo step, committed at its end.
    auto& clip = addClip (8000, 8000);
    // The crops above were never finished, so any open edit is committed first; otherwise it could
    // be counted as part of this drag.
    main->commitPendingClipEdit();
    const int before = main->editHistory.undoCount();
    // Six calls, from 7000 down to 4500. The loop stops before 4000, so 4500 is the edge that must
    // remain.
    for (int end = 7000; end > 4000; end -= 500)
        main->setCropRegion (100, end);
    main->finishCropRegion();
    EXPECT_EQ (main->editHistory.undoCount(), before + 1);
    EXPECT_EQ (clip.cropEnd, 4500);
    EXPECT_EQ (status(), MainHelpers::trimCaption (clip));
}

TEST_F (WaveCommands, CropAndLoopDeriveTheKindUnlessItWasTypedOrALink)
{
    struct Case
    {
        juce::String kind;
        bool edited, loop;
        int cropSamples;
        juce::String want;
    };
    // At 1 kHz a sample is a millisecond, so 4900 is 4.9 s. The first three rows let the kind
    // follow the length or the loop. The last two keep theirs, one for being a link and one for
    // having been typed.
    const Case cases[] {
        { "medium", false, false, 4900, "short" },   // 4.9 s at 1 kHz
        { "medium", false, false, 30000, "long" },
        { "short", false, true, 4900, "loop" },
        { "LINK", false, false, 4900, "LINK" },
        { "drums", true, true, 4900, "drums" },
    };
    for (const auto& c : cases)
    {
        auto& clip = addClip (1000, 40000, c.kind, c.edited);
        main->setCropRegion (0, c.cropSamples);
        if (c.loop)
            main->setLoop (true);
        EXPECT_EQ (clip.kind, c.want) << c.kind << " " << c.cropSamples;
    }
    // This reads the status left by the last row, so that row has to switch the loop on. It also
    // shows that a typed kind does not keep a clip from looping.
    EXPECT_EQ (status(), "Looping the cropped section.");
    main->setLoop (false);
    EXPECT_EQ (status(), "The cropped section plays once.");
}

TEST_F (WaveCommands, AFadeDragIsOneUndoStepAndATakeInProgressTakesNone)
{
    auto& clip = addClip (8000, 8000);
    const int before = main->editHistory.undoCount();
    // Eight moves and the one after the loop count as a single drag. A negative fade becomes 0,
    // and the last call wins, which leaves 0 and 300.
    for (int f = 100; f <= 800; f += 100)
        main->setFades (f, f / 2);
    main->setFades (-20, 300);
    main->finishFades();
    EXPECT_EQ (main->editHistory.undoCount(), before + 1);
    EXPECT_EQ (clip.fadeIn, 0);
    EXPECT_EQ (clip.fadeOut, 300);
    // Undo brings back the state before the drag, both fades at 0. From here the clip is read
    // through clips[0], since undo may have replaced the element.
    ASSERT_TRUE (main->undo());
    EXPECT_EQ (main->clips[0].fadeOut, 0);

    // A clip still being recorded ignores the fades, and finishing them adds no undo step, so the
    // count is still the one from before the drag.
    main->clips[0].status = "capturing";
    main->setFades (400, 400);
    main->finishFades();
    EXPECT_EQ (main->clips[0].fadeIn, 0);
    EXPECT_EQ (main->editHistory.undoCount(), before);
}

TEST_F (WaveCommands, ZoomStepsAroundThePointerAndOutToTheWholeWave)
{
    addClip (10000, 100000);
    auto& strip = *main->waveStrip;
    // Zooming in divides the length by 1.5: 100000 becomes 66666. The pointer was halfway across
    // and stays there, so the view starts at 50000 - 33333 = 16667.
    main->zoomWave (50000, true);
    EXPECT_EQ (strip.viewLength(), 66666);
    EXPECT_EQ (strip.viewStart(), 16667);   // the sample under the pointer keeps its place
    EXPECT_EQ (status(), "Zoomed in.");
    EXPECT_EQ ((int) strip.getPeaks().size(), 120);   // one view peak per 4 px

    // Zooming out multiplies by 1.5. 60000 would become 90000, near enough to the full 100000 that
    // the strip shows the whole wave instead.
    strip.setView (0, 60000);
    main->zoomWave (30000, false);
    EXPECT_FALSE (strip.isZoomed());
    EXPECT_EQ (status(), "The whole wave is visible.");
    EXPECT_EQ (strip.getPeaks().size(), 480u);

    // From 55000 the result is 82500, which stays a zoomed view, so the switch to the whole wave
    // lies between these two lengths.
    strip.setView (0, 55000);
    main->zoomWave (0, false);
    EXPECT_EQ (strip.viewLength(), 82500);
    EXPECT_EQ (status(), "Zoomed out.");

    // Scrolling is held so that the view stays inside the wave: at the right it can start no later
    // than 100000 - 82500 = 17500, at the left no earlier than 0.
    main->scrollWaveBy (100000);
    EXPECT_EQ (strip.viewStart(), 100000 - 82500);
    main->scrollWaveBy (-1000000);
    EXPECT_EQ (strip.viewStart(), 0);
}

TEST_F (WaveCommands, TypedCropTimesMoveTheEdgesOrSayWhatToType)
{
    auto& clip = addClip (1000, 60000);
    main->setCropRegion (5000, 30000);
    main->finishCropRegion();
    const juce::String typeText = "Type a time, such as 1.25 or 1:30.", orderText = "The end stays after the start.";
    struct Case
    {
        bool startField;
        juce::String text, status;
        int wantStart, wantEnd;
    };
    // The rows share one clip and run in order, each starting from the edges the previous one
    // left, so their order matters. "1:30" is 90 s in a clip of 60 s and becomes 60 s; "1:60" is
    // refused because its seconds reach 60. An empty status stands for the usual trim caption.
    const Case cases[] {
        { false, "abc", typeText, 5000, 30000 },
        { false, "", typeText, 5000, 30000 },
        { false, "-5", typeText, 5000, 30000 },
        { false, "1:60", typeText, 5000, 30000 },
        { false, "0", orderText, 5000, 30000 },
        { true, "40", orderText, 5000, 30000 },
        { false, "1:30", {}, 5000, 60000 },   // past the end: the clip's end
        { true, "10", {}, 10000, 60000 },
        { false, "1e300", typeText, 10000, 60000 },
        { false, "20.5", {}, 10000, 20500 },
    };
    for (const auto& c : cases)
    {
        (c.startField ? main->cropStartField : main->cropEndField).setText (c.text, juce::dontSendNotification);
        main->applyTypedCropTime (c.startField);
        EXPECT_EQ (clip.cropStart, c.wantStart) << c.text;
        EXPECT_EQ (clip.cropEnd, c.wantEnd) << c.text;
        EXPECT_EQ (status(), c.status.isEmpty() ? MainHelpers::trimCaption (clip) : c.status) << c.text;
        // Both fields are rewritten from the clip after every attempt, so refused text does not
        // stay: "abc" in the end field turns back into "30.00".
        EXPECT_EQ (main->cropStartField.getText(), juce::String (clip.cropStart / 1000.0, 2)) << c.text;
        EXPECT_EQ (main->cropEndField.getText(), juce::String (clip.cropEnd / 1000.0, 2)) << c.text;
    }
}

TEST_F (WaveCommands, TrimAnswerIsStoredAndReported)
{
    addClip (8000, 8000);
    // The strip's callback is called directly, as the control would. The stored flag has the
    // opposite sense to the argument: trim mode false is saved as trimOff true.
    main->waveStrip->onTrimModeChanged (false);
    EXPECT_TRUE (SettingsStore::sessionBool ("trimOff"));
    EXPECT_FALSE (main->waveStrip->isTrimMode());
    EXPECT_EQ (status(), "Trim off: the edges stay where they are.");
    main->waveStrip->onTrimModeChanged (true);
    EXPECT_FALSE (SettingsStore::sessionBool ("trimOff"));
    EXPECT_EQ (status(), "Trim: drag the edges to change where a clip starts and ends.");
}

TEST_F (WaveCommands, PadAndSamplerSoundsTakeTheGestures)
{
    // A pad: its caption and region, loop texts and a region drag as one drum change.
    juce::AudioBuffer<float> kick (1, 4410);
    kick.clear();
    kick.setSample (0, 10, 0.9f);
    // Pads are counted from 0 in the code and from 1 in the texts, so index 2 appears as "Pad 3".
    ASSERT_TRUE (main->drumRack.assignAudio (2, kick, 44100, "Kick", {}));
    main->shownPad = 2;
    main->showPadWave();
    auto& strip = *main->waveStrip;
    EXPECT_EQ (strip.getCaption(), "Pad 3  Kick");
    EXPECT_EQ (strip.totalSamples(), 4410);
    main->setLoop (true);
    EXPECT_EQ (status(), "Looping pad 3: Play repeats it until Stop.");
    // The first preview starts the loop and the second stops it; both return true.
    EXPECT_TRUE (main->previewPad (0));
    EXPECT_EQ (status(), "Looping pad 3.");
    EXPECT_TRUE (main->previewPad (1));
    EXPECT_EQ (status(), "Pad 3 stopped.");
    main->setLoop (false);
    EXPECT_EQ (status(), "Pad 3 plays once.");
    // Two moves and a finish make one drag. The change to the drum rack stays open between the
    // moves and has to be closed by finishCropRegion.
    main->setCropRegion (441, 2205);
    main->setCropRegion (882, 2205);
    main->finishCropRegion();
    EXPECT_FALSE (main->drumChangeOpen);
    // Showing the pad again loads the region anew, so the checks below see what the drag left on
    // the pad.
    main->showPadWave();
    EXPECT_EQ (strip.getRegionStart(), 882);
    EXPECT_EQ (strip.getRegionEnd(), 2205);

    // The Mono tick and the Edit hooks speak for the pad while it is shown.
    main->setShownMono (true);
    EXPECT_TRUE (main->drumRack.isPadMono (2));
    EXPECT_EQ (status(), "Pad 3 plays in mono.");
    EXPECT_TRUE (main->monoTickOn && main->monoTickShown);
    EXPECT_FALSE (main->widthBarShown);
    main->setShownMono (false);
    EXPECT_FALSE (main->drumRack.isPadMono (2));
    EXPECT_EQ (status(), "Pad 3 plays as it was recorded.");
    EXPECT_FALSE (main->drumRack.isClipTarget());
    EXPECT_EQ (main->drumRack.clipTargetName(), juce::String());

    // The Sampler: its end stays 8 samples after its start.
    auto sample = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 44100, 44100, 220, 0.5f));
    main->samplePiano.takeSample (sample, "Pad", 44100);
    main->waveShowsSampler = true;
    main->showSamplerWave();
    ASSERT_EQ (main->waveSourceKey, "sampler");
    EXPECT_EQ (strip.getCaption(), "Sampler  Pad");
    // Showing the Sampler releases the pad, so later gestures no longer reach it.
    EXPECT_EQ (main->shownPad, -1);
    main->setCropRegion (1000, 1001);
    std::shared_ptr<juce::AudioBuffer<float>> view;
    double rate = 0;
    juce::String name;
    float start = 0;
    ASSERT_TRUE (main->samplePiano.getSampleForView (view, rate, name, start));
    // Start and end are in seconds, hence the factor of 44100. A request for one sample is widened
    // to 8, and 7.99 leaves room for float rounding.
    EXPECT_GE ((main->samplePiano.getEnd() - start) * 44100.0f, 7.99f);
    main->finishCropRegion();
    // 1000 of 44100 samples is 2.27 %, and an end 8 samples later is 2.29 %, so both are shown as
    // 2 %.
    EXPECT_TRUE (status().startsWith ("Sampler start 2%, end 2%"));

    // Without a sample the Sampler gives the strip back to the clip choice.
    main->waveShowsSampler = false;
    main->waveSourceKey = {};
    // This test adds no clip and no pad is shown any more, so the strip ends up with no sound.
    main->refreshWave();
    EXPECT_FALSE (strip.hasSound());
}

// The Loop button shows the loop state of the sound it governs whenever
// the shown sound changes, not only after its own click: a looping clip
// selected, a clip that plays once, the Sampler with its loop on or off.
TEST_F (WaveCommands, LoopButtonShowsTheLoopOfTheShownSound)
{
    const auto lit = [this] { return main->loopButton->getToggleState(); };
    auto& once = addClip (8000, 8000);
    // The id is set before the second clip is added, while the reference still points to this one.
    // Rows shift with each insert, so the clips are selected by id below.
    once.id = "once";
    auto& looping = addClip (8000, 8000);
    looping.id = "looping";
    // The flag is set in the clip itself and not through setLoop, so the button can learn of it
    // only when the clip is shown.
    looping.loop = true;
    main->selectClipRow (main->clipIndexById ("once"));
    EXPECT_FALSE (lit());
    main->selectClipRow (main->clipIndexById ("looping"));
    EXPECT_TRUE (lit());

    auto sample = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 44100, 44100, 220, 0.5f));
    main->samplePiano.takeSample (sample, "Pad", 44100);
    main->samplePiano.setLoop (false);
    main->waveShowsSampler = true;
    main->showSamplerWave();
    EXPECT_FALSE (lit()) << "the Sampler plays once";
    main->samplePiano.setLoop (true);
    main->showSamplerWave();   // as the Sampler's change notice does
    EXPECT_TRUE (lit()) << "the Sampler loops";

    // Back to the clips: a clip that plays once, then nothing to loop.
    main->waveShowsSampler = false;
    main->waveSourceKey = {};
    main->selectClipRow (main->clipIndexById ("once"));
    EXPECT_FALSE (lit());
    main->selectClipRow (main->clipIndexById ("looping"));
    // The clip selected last was looping, so the button must be cleared when nothing is selected
    // and not keep its earlier state.
    main->deselectAllClips();
    main->refreshWave();
    EXPECT_FALSE (lit());
}

TEST_F (WaveCommands, TheLoopCommandNeedsALoopableSound)
{
    // No clip exists yet: the command changes nothing, explains itself in the status and must not
    // leave the strip's loop tick on.
    main->toggleLoop();
    EXPECT_EQ (status(), "Pick a clip to loop it.");
    EXPECT_FALSE (main->waveStrip->loopTicked());

    auto& clip = addClip (8000, 8000);
    main->toggleLoop();
    EXPECT_TRUE (main->waveStrip->loopTicked());
    EXPECT_TRUE (clip.loop);
    EXPECT_EQ (status(), "Looping the cropped section.");
    main->toggleLoop();
    EXPECT_FALSE (main->clips[0].loop);
    EXPECT_EQ (status(), "The cropped section plays once.");
}
