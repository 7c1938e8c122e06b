/*
 * Puts a mixer panel on a real main component and follows levels both ways: input on a strip must
 * reach the member that owns the level and then the session file, and a change made on the owner
 * must come back to the strip through tick or refreshFaders. The file is read with jq and its
 * writes are counted with inotifywait, so these tests need both tools. The panel is built on the
 * main component, so it is created after it and destroyed before it. Other tests check the layout
 * and read pixels of the painted panel.
 */
#include "app/MainComponent.h"
#include "mixer/MixerPanel.h"
#include "transport/BeatPanel.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"

#include <cmath>

// The mixer inside the main component: what each strip drives, when its
// key is written, the meters it takes and the strips' layout and colours.

namespace
{
    using Fader = MixerPanel::Fader;

    // Names of the files that are written or moved into a folder while it runs.
    struct FolderWrites
    {
        juce::ChildProcess process;

        // Returns only once inotifywait says its watches are established, because a write made
        // earlier would be missed. The output is read byte by byte so that no event after that
        // message is swallowed. If the tool gives no output, the loop ends instead of waiting.
        explicit FolderWrites (const juce::File& folder)
        {
            process.start (juce::StringArray { "inotifywait", "-m", "-e", "close_write", "-e", "moved_to", "--format",
                                               "%f", folder.getFullPathName() },
                           juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
            juce::String seen;
            char c = 0;
            while (! seen.contains ("established") && process.readProcessOutput (&c, 1) == 1)
                seen << juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        }

        // How many writes named the file so far (stops the watcher).
        int count (const juce::String& name)
        {
            // Leaves time for the last events to arrive. The watcher is then killed so that
            // reading its output comes to an end, which is why count works only once for each
            // object.
            juce::Thread::sleep (150);
            process.kill();
            int n = 0;
            // A file written in place gives close_write under its name, and one written elsewhere
            // and renamed gives moved_to. Both print just the name, so a line that matches is one
            // write.
            for (const auto& line : juce::StringArray::fromLines (process.readAllProcessOutput()))
                n += line.trim() == name ? 1 : 0;
            return n;
        }
    };

    struct MixerTest : UiTest::Themed
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;
        std::unique_ptr<MixerPanel> mixer;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            start();
        }

        // The main component and a mixer on it, showing the restored levels.
        void start()
        {
            // The old panel stands on the old main component, so it has to go before that one is
            // replaced.
            mixer.reset();
            main = std::make_unique<MainComponent>();
            mixer = std::make_unique<MixerPanel> (*main);
            mixer->refreshFaders();
            // 354 px high: every strip's bar is 264 px, 4 px to the dB.
            mixer->setBounds (0, 0, 700, 354);
        }

        void TearDown() override
        {
            mixer.reset();
            main.reset();
            UiTest::Themed::TearDown();
        }

        Fader& strip (int k) { return mixer->strips[(size_t) k]; }

        // Reads the session file from disk, so a test sees what was really saved and not the value
        // in memory. A key that is absent comes back as "null".
        juce::String jq (const juce::String& filter)
        {
            return TestTools::run ({ "jq", "-r", filter, (data / "session.json").getFullPathName() }).trim();
        }

        // Presses at the first y and then sends a move for every y, the first included, so four
        // positions give four calls of eachMove. The button stays down until release is called,
        // which lets a test look at the state in the middle of a drag.
        static void drag (Fader& f, std::initializer_list<int> ys, const std::function<void()>& eachMove = {})
        {
            const juce::Point<float> down (f.getWidth() * 0.5f, (float) *ys.begin());
            f.mouseDown (UiTest::mouseAt (f, down, down));
            for (int y : ys)
            {
                f.mouseDrag (UiTest::mouseAt (f, { down.x, (float) y }, down));
                if (eachMove)
                    eachMove();
            }
        }

        static void release (Fader& f, int y)
        {
            const juce::Point<float> at (f.getWidth() * 0.5f, (float) y);
            f.mouseUp (UiTest::mouseAt (f, at, at));
        }

        static void type (Fader& f, const juce::String& text)
        {
            const juce::Point<float> p (5.0f, 5.0f);
            f.number.mouseDown (UiTest::mouseAt (f.number, p, p));
            f.number.mouseUp (UiTest::mouseAt (f.number, p, p));
            f.number.editor.setText (text, false);
            f.number.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);   // Return arrives as a message
        }
    };
}

TEST_F (MixerTest, DrumsDragChangesTheLevelEachMoveAndWritesOnceOnRelease)
{
    const int y0 = 20;   // bar top; 0 dB at y0 + 24
    FolderWrites writes (data.folder);
    std::vector<float> levels;
    // With 4 px to the dB, the steps of 8 px stand for 0, -2, -4 and -6 dB.
    drag (strip (MixerPanel::drums), { y0 + 24, y0 + 32, y0 + 40, y0 + 48 },
          [&] { levels.push_back (main->drumRack.getDrumsLevel()); });
    ASSERT_EQ (levels.size(), 4u);
    EXPECT_NEAR (levels[1], std::pow (10.0f, -2.0f / 20.0f), 1e-4f);
    EXPECT_NEAR (levels[3], std::pow (10.0f, -6.0f / 20.0f), 1e-4f);
    // The level has already moved four times, but the key may be written only when the button is
    // let go.
    EXPECT_EQ (jq (".drumVolume"), "null");
    release (strip (MixerPanel::drums), y0 + 48);
    // Counting first also waits for the write to finish before jq reads the file.
    EXPECT_EQ (writes.count ("session.json"), 1);
    EXPECT_NEAR (jq (".drumVolume").getDoubleValue(), 0.501, 0.001);
    EXPECT_EQ (Fader::dbText (strip (MixerPanel::drums).getDb()), "-6.0");

    // Seq stops at 0 dB too; a drag to the top shows 0.0.
    drag (strip (MixerPanel::seq), { y0 });
    release (strip (MixerPanel::seq), y0);
    EXPECT_FLOAT_EQ (main->drumRack.getSequenceLevel(), 1.0f);
    EXPECT_EQ (jq (".sequenceVolume"), "1");
}

TEST_F (MixerTest, TypedAndMidiValuesReachTheirOwners)
{
    // Without a sign 60 means -60 dB, the bottom of the strip, which is stored as a gain of
    // exactly 0 and not 0.001.
    type (strip (MixerPanel::master), "60");
    EXPECT_EQ (main->masterVolume, 0.0);
    EXPECT_EQ (main->engine.masterGain.load(), 0.0f);
    EXPECT_EQ (jq (".masterVolume"), "0");

    // Out, In and Browser never pass 0 dB.
    for (int k : { MixerPanel::out, MixerPanel::in, MixerPanel::browser })
    {
        type (strip (k), "+6");
        EXPECT_EQ (Fader::dbText (strip (k).getDb()), "0.0") << k;
        // The limit has to hold for normalised input as well as for typed text, since the two come
        // in by different calls.
        strip (k).beginGesture();
        strip (k).setNormalisedValue (1.0f);
        strip (k).endGesture();
        EXPECT_EQ (Fader::dbText (strip (k).getDb()), "0.0") << k;
    }
    EXPECT_EQ (main->previewVolume, 1.0f);
    EXPECT_EQ (main->inputVolume, 1.0);
    EXPECT_EQ (main->pageVolume, 1.0);
    EXPECT_EQ (jq ("[.previewVolume, .inputVolume, .pageVolume] | join(\",\")"), "1,1,1");

    // The others go to +6 dB and store at most 1.9953.
    type (strip (MixerPanel::sampler), "+6");
    EXPECT_NEAR (main->samplePiano.level.load(), 1.9953f, 1e-3f);
    EXPECT_NEAR (jq (".samplerVolume").getDoubleValue(), 1.9953, 1e-3);
    // Read as -12 dB, a gain of 0.2512.
    type (strip (MixerPanel::vocoder), "12");
    EXPECT_NEAR (main->engine.vocoderLevel.load(), 0.2512f, 1e-3f);
}

TEST_F (MixerTest, LooperOffStoresTheLevelButKeepsTheEngineSilent)
{
    ASSERT_NE (main->beatPanel, nullptr);
    // Switches the looper off before its strip is moved. main->beatLevel keeps the wanted level,
    // while the engine's own beatLevel is what sounds and has to stay at 0.
    main->beatPanel->onToggle (false);
    auto& looper = strip (MixerPanel::looper);
    looper.beginGesture();
    looper.setNormalisedValue (1.0f);
    looper.endGesture();
    EXPECT_NEAR (main->beatLevel, 1.9953f, 1e-3f);
    EXPECT_EQ (main->engine.beatLevel, 0.0f);
    EXPECT_NEAR (jq (".beatLevel").getDoubleValue(), 1.9953, 1e-3);

    // Switching on hands the stored level to the engine, with no further move of the strip.
    main->beatPanel->onToggle (true);
    EXPECT_NEAR (main->engine.beatLevel, 1.9953f, 1e-3f);
}

TEST_F (MixerTest, StripsWaitForTheDragBeforeFollowingOutsideChanges)
{
    auto& drums = strip (MixerPanel::drums);
    const juce::Point<float> down (drums.getWidth() * 0.5f, 100.0f);
    // Drums is now held. Until it is released tick leaves all the strips checked here alone,
    // including those that are not being dragged.
    drums.mouseDown (UiTest::mouseAt (drums, down, down));
    main->previewVolume = 0.25f;
    main->keyboardSynth.rollLevel.store (0.5f);
    mixer->tick();
    EXPECT_EQ (Fader::dbText (strip (MixerPanel::out).getDb()), "0.0");
    // Piano still shows its starting level of 0.75, about -2.5 dB, although its owner already has
    // 0.5.
    EXPECT_EQ (Fader::dbText (strip (MixerPanel::piano).getDb()), Fader::dbText (Fader::gainToDb (0.75)));
    drums.mouseUp (UiTest::mouseAt (drums, down, down));
    mixer->tick();
    // The changes were only put off: the first tick after the release shows 0.25 as -12.0 and 0.5
    // as -6.0.
    EXPECT_EQ (Fader::dbText (strip (MixerPanel::out).getDb()), "-12.0");
    EXPECT_EQ (Fader::dbText (strip (MixerPanel::piano).getDb()), "-6.0");

    // A caption press mutes Out and greys its strip.
    const juce::Point<float> caption (5.0f, 5.0f);
    // The press alone mutes; no release is sent before the check.
    strip (MixerPanel::out).mouseDown (UiTest::mouseAt (strip (MixerPanel::out), caption, caption));
    EXPECT_TRUE (main->previewMuted);
    EXPECT_TRUE (strip (MixerPanel::out).muted);
    // Raising Out above silence unmutes it.
    strip (MixerPanel::out).setNormalisedValue (0.9f);
    EXPECT_FALSE (main->previewMuted);
    EXPECT_FALSE (strip (MixerPanel::out).muted);
}

TEST_F (MixerTest, LayoutSharesTheWidthAndNarrowPanelsGiveEmptyStrips)
{
    // At 700 and 333 the strips have a width. At 78 and 40 nothing is left for them, and each must
    // come out 0 wide rather than negative.
    for (int width : { 700, 333, 78, 40 })
    {
        mixer->setBounds (0, 0, width, 318);
        // The width loses a margin of 8 px on each side, then 22 px for the scale and a gap of 4.
        // The 36 taken off below are the nine gaps of 4 px between ten strips.
        const int W = std::max (0, width - 16);
        int x3 = 8 + std::min (W, 22), W3 = W - std::min (W, 22);
        if (W3 > 4)
            x3 += 4, W3 -= 4;
        const int A = std::max (W3 - 36, 0);
        for (int k = 0; k < MixerPanel::stripCount; ++k)
        {
            EXPECT_EQ (strip (k).getX(), x3 + A * k / 10 + 4 * k) << width << " " << k;
            // Each edge is worked out from the whole width, so rounding does not add up. At 333 px
            // A is 255, and the strips come out 25 and 26 px wide by turns, filling it exactly.
            EXPECT_EQ (strip (k).getWidth(), A * (k + 1) / 10 - A * k / 10) << width << " " << k;
            EXPECT_EQ (strip (k).getY(), 36);
            EXPECT_EQ (strip (k).getHeight(), 276);
        }
        UiTest::snapshot (*mixer);   // paints without trouble at any width
    }
}

TEST_F (MixerTest, PictureShowsMeterColoursMutedStripAndUnityLine)
{
    mixer->setBounds (0, 0, 700, 318);
    main->previewMuted = true;
    // The mute was set on the main component directly, so the panel has to be told to read it.
    mixer->refreshFaders();
    auto& meters = main->engine.meters;
    const float left[] { 0.5f, 0.1f, 0.5f, 0.95f };
    // Meter slots and strips are numbered differently: slots 0, 1, 2 and 8 feed strips 0, 3, 4 and
    // 9.
    MeterSlot* const slots[] { &meters[0], &meters[1], &meters[2], &meters[8] };
    for (int i = 0; i < 4; ++i)
    {
        slots[i]->peakLeft.store (left[i]);
        slots[i]->peakRight.store (left[i]);
    }
    mixer->tick();
    // tick empties the slot as it reads it, so the next tick sees only peaks that came in since.
    EXPECT_EQ (meters[1].peakLeft.load(), 0.0f);   // taken once

    // Strips 36 px from y 36: bar top y0 = 56, th = 228, bottom 284.
    const int th = 228, y0 = 56;
    const auto centre = [&] (int k) { return strip (k).getX() + strip (k).getWidth() / 2; };
    // Ten pixels above the bar's bottom, low enough for even the -20 dB meter to cover it.
    const int low = y0 + th - 10;
    const auto image = UiTest::snapshot (*mixer);
    const auto px = UiTest::pixelsAt (image, { { centre (0), low }, { centre (3), low }, { centre (4), low },
                                               { centre (9), low }, { strip (9).getX() + 18, y0 + (int) std::round (th * 6.0 / 66.0) },
                                               { centre (2), low } });
    EXPECT_TRUE (UiTest::near (px[0], 0xff545d63)) << UiTest::hex (px[0]);   // Out muted
    EXPECT_TRUE (UiTest::near (px[1], 0xff3cce6e)) << UiTest::hex (px[1]);   // Drums -20 dB
    EXPECT_TRUE (UiTest::near (px[2], 0xffe6c14a)) << UiTest::hex (px[2]);   // Seq -6 dB
    EXPECT_TRUE (UiTest::near (px[3], 0xffff4d3a)) << UiTest::hex (px[3]);   // Master -0.4 dB
    EXPECT_TRUE (UiTest::near (px[4], 0xff9197a1)) << UiTest::hex (px[4]);   // unity line
    EXPECT_TRUE (UiTest::near (px[5], 0xff2c3238)) << UiTest::hex (px[5]);   // Browser: no meter
}

// A double-click on a strip's bar puts it back to unity as one gesture.
TEST_F (MixerTest, DoubleClickReturnsAStripToUnity)
{
    const int y0 = 20;   // bar top; 0 dB at y0 + 24
    for (int k : { (int) MixerPanel::drums, (int) MixerPanel::looper, (int) MixerPanel::master })
    {
        auto& f = strip (k);
        // 150 px below the top is 6 - 37.5 = -31.5 dB, far enough from unity for the return to
        // show.
        drag (f, { y0 + 150 });
        release (f, y0 + 150);
        ASSERT_LT (f.getDb(), -20.0) << k;
        const juce::Point<float> at (f.getWidth() * 0.5f, (float) (y0 + 200));
        f.mouseDown (UiTest::mouseAt (f, at, at, 2));
        // The hand slips 30 px during the second click. JUCE calls mouseDoubleClick after that
        // click's mouseUp, so unity must win over both the press and the slip.
        f.mouseDrag (UiTest::mouseAt (f, { at.x, at.y + 30.0f }, at, 2));
        f.mouseUp (UiTest::mouseAt (f, { at.x, at.y + 30.0f }, at, 2));
        f.mouseDoubleClick (UiTest::mouseAt (f, at, at, 2));
        EXPECT_EQ (Fader::dbText (f.getDb()), "0.0") << k;
    }
    // The strip's number is not enough: the owners and the session file must have unity as well.
    EXPECT_FLOAT_EQ (main->drumRack.getDrumsLevel(), 1.0f);
    EXPECT_FLOAT_EQ (main->beatLevel, 1.0f);
    EXPECT_EQ (jq (".drumVolume"), "1");
    EXPECT_EQ (jq (".beatLevel"), "1");
}

// The dB scale beside the strips carries its minus signs: the first column
// of ink of every label under 0 is a dash (a row or two), where the "0"
// label starts with the round side of its digit.
TEST_F (MixerTest, ScaleLabelsBelowZeroAreNegative)
{
    mixer->setBounds (0, 0, 700, 354);
    const auto image = UiTest::snapshot (*mixer);
    const auto scale = mixer->scaleArea;
    // The labels follow the strips' 66 dB travel, so a fraction of f stands for 6 - 66 x f dB.
    const float top = (float) scale.getY() + 20.0f;
    const float span = (float) scale.getHeight() - 20.0f - 26.0f;
    // Inked pixels in the leftmost inked column of the label at a fraction.
    const auto firstColumnInk = [&] (float fraction)
    {
        // Starts 6 px above the label's middle, and the 12 rows read from there cover its height.
        const int y = (int) std::round (top + span * fraction) - 6;
        for (int x = scale.getX(); x < scale.getRight(); ++x)
        {
            int ink = 0;
            for (int yy = y; yy < y + 12; ++yy)
                ink += image.getPixelAt (x, yy).getBrightness() > 0.3f ? 1 : 0;
            if (ink > 0)
                return ink;
        }
        return 0;
    };
    // The left side of the 0 is a curve at least four rows high, which sets it apart from a minus
    // sign of one or two rows.
    EXPECT_GE (firstColumnInk (6.0f / 66.0f), 4) << "the 0 label";
    // These are the labels for -12, -24, -36, -48 and -60 dB.
    for (float fraction : { 18.0f / 66.0f, 30.0f / 66.0f, 42.0f / 66.0f, 54.0f / 66.0f, 1.0f })
    {
        const int ink = firstColumnInk (fraction);
        // A label that was not drawn gives 0 and fails here, so it cannot pass as a thin dash.
        EXPECT_GE (ink, 1) << fraction * 66.0f;
        EXPECT_LE (ink, 2) << "a minus sign starts the label " << fraction * 66.0f - 6.0f;
    }
}

TEST_F (MixerTest, StoredLevelsOutOfRangeShowClamped)
{
    // The old component is gone before the file is written, so start builds a new one that reads
    // these values.
    mixer.reset();
    main.reset();
    // The var made for saveSession takes over the object by reference count, so o must not be used
    // after that call.
    auto* o = new juce::DynamicObject();
    // Covers a gain too high, one below silence and text in place of a number. "abc" for the
    // sampler is only checked by the range loop at the end.
    o->setProperty ("drumVolume", 5);
    o->setProperty ("sequenceVolume", -1);
    o->setProperty ("samplerVolume", "abc");
    o->setProperty ("masterVolume", "NaN");
    o->setProperty ("beatLevel", 5);
    ASSERT_TRUE (SettingsStore::saveSession (juce::var (o)));
    start();
    // Drums above unity (an older session) shows 0.0: the voices play it at 1.
    const struct { int strip; const char* shown; } cases[] {
        { MixerPanel::drums, "0.0" }, { MixerPanel::seq, "-60.0" }, { MixerPanel::master, "0.0" },
        { MixerPanel::looper, "+6.0" },
    };
    // The same stored 5 shows as 0.0 on Drums and +6.0 on Looper, because each strip stops at its
    // own top. The text "NaN" leaves Master at unity.
    for (const auto& c : cases)
        EXPECT_EQ (Fader::dbText (strip (c.strip).getDb()), c.shown) << c.strip;
    for (int k = 0; k < MixerPanel::stripCount; ++k)
        EXPECT_TRUE (strip (k).getDb() >= -60.0 && strip (k).getDb() <= 6.0) << k;
}
