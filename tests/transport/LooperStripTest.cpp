// The looper strip on its own engine: its layout at 600 x 90 and narrower,
// the lane's picture (read back by ImageMagick), the status texts of its
// tick and the clicks on layer slots.

#include "support/UiTestSupport.h"
#include "transport/LooperStrip.h"

namespace
{
    // The strip is tested against an engine that never processes audio. setLooper() puts the
    // engine into a state, then the tests either run the strip's tick through status() or paint
    // it, and compare what it shows.
    struct LooperStripView : UiTest::Themed
    {
        // Declared before the strip, which is built on it and so must not outlive it.
        LooperEngine engine;
        std::unique_ptr<LooperStrip> strip;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            strip = std::make_unique<LooperStrip> (engine);
            strip->setBounds (0, 0, 600, 90);
        }
        // The strip goes before the base fixture's own teardown, the reverse of SetUp.
        void TearDown() override
        {
            strip.reset();
            UiTest::Themed::TearDown();
        }

        // Sets the engine's fields under its lock, with the plain and the published layer counts
        // kept equal. No layer audio is created, so the strip has to draw and describe layers from
        // these values alone.
        void setLooper (int layers, int state, int loopLength = 0, float fraction = 0.0f)
        {
            const juce::SpinLock::ScopedLockType hold (engine.lock);
            engine.layerCount = layers;
            engine.publishedLayers.store (layers);
            engine.state.store (state);
            engine.loopLength = loopLength;
            engine.positionFraction.store (fraction);
        }

        // Runs the tick by hand instead of waiting for the timer. The same tick updates the
        // buttons and reports the end of a take, so call this after setLooper() and before
        // checking either.
        juce::String status()
        {
            strip->timerCallback();
            return strip->statusLabel.getText();
        }
    };
}

TEST_F (LooperStripView, RowsAndLaneFollowTheStripWidth)
{
    int x = 8;
    for (auto& b : strip->barButtons)
    {
        // Buttons are 34 wide with a gap of 4, so each starts 38 after the one before: 8, 46, 84
        // and so on.
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (x, 2, 34, 26));
        x += 38;
    }
    EXPECT_EQ (strip->recordButton.getX(), 164);
    EXPECT_EQ (strip->recordButton.getWidth(), 44);
    EXPECT_EQ (strip->toClipButton.getBounds(), juce::Rectangle<int> (376, 2, 64, 26));
    EXPECT_EQ (strip->sourceBox.getBounds(), juce::Rectangle<int> (8, 34, 156, 24));
    EXPECT_EQ (strip->waitButton.getX(), 170);
    // The lane keeps 8 px free on both sides: 600 - 16 = 584.
    EXPECT_EQ (strip->laneArea, juce::Rectangle<int> (8, 64, 584, 24));

    // Narrower than the row: later buttons get no width and nothing overlaps.
    for (int width : { 200, 60, 0 })
    {
        strip->setSize (width, 90);
        std::vector<juce::Rectangle<int>> row;
        for (auto& b : strip->barButtons)
            row.push_back (b.getBounds());
        // The cast gives the list one element type, which could not be deduced from differing
        // button types.
        for (juce::TextButton* b : { static_cast<juce::TextButton*> (&strip->recordButton), &strip->playButton,
                                     &strip->undoButton, &strip->clearButton, &strip->toClipButton })
            row.push_back (b->getBounds());
        for (size_t i = 0; i < row.size(); ++i)
        {
            EXPECT_GE (row[i].getWidth(), 0) << width;
            // The right margin is 8 px, so at width 200 nothing may pass 192. At width 0 the limit
            // would be negative, and the max holds it at the left margin, where empty buttons may
            // still sit.
            EXPECT_LE (row[i].getRight(), std::max (8, width - 8)) << width << " button " << i;
            // JUCE rectangles without width never intersect, so buttons squeezed to nothing pass
            // here.
            for (size_t j = i + 1; j < row.size(); ++j)
                EXPECT_FALSE (row[i].intersects (row[j])) << width << " buttons " << i << " " << j;
        }
        // At full width this button starts at 376, beyond even the widest of these strips.
        EXPECT_EQ (strip->toClipButton.getWidth(), 0) << width;
        EXPECT_GE (strip->laneArea.getWidth(), 0);
    }
    strip->setSize (0, 0);
    EXPECT_TRUE (strip->laneArea.isEmpty());
    (void) UiTest::snapshot (*strip);   // paints nothing into an empty lane
}

TEST_F (LooperStripView, LanePaintsLayersMutedSlotsTheTakeAndThePlayhead)
{
    setLooper (3, LooperEngine::playingLayers, 1000, 0.5f);
    engine.layerMuted[1].store (true);
    // Eight slots of 584 / 8 = 73 px. The point lies 6 px into its slot, clear of the edge, and
    // halfway down the lane: slot 0 gives x = 14, slot 1 gives 87.
    const auto slotPoint = [] (int i) { return juce::Point<int> (8 + i * 584 / 8 + 2 + 4, 76); };

    std::vector<juce::Point<int>> points;
    for (int i = 0; i < 8; ++i)
        points.push_back (slotPoint (i));
    points.push_back ({ 299, 65 });   // the 2 px playhead at the half of the lane
    points.push_back ({ 300, 65 });
    points.push_back ({ 302, 65 });
    auto pixels = UiTest::pixelsAt (UiTest::snapshot (*strip), points);
    // In the order of the points: a playing layer, the muted one, the third layer, five empty
    // slots, two playhead pixels and the background just right of the playhead.
    const std::vector<juce::uint32> expected { 0xff3a4046, 0xff22282a, 0xff3a4046, 0xff16181a, 0xff16181a,
                                               0xff16181a, 0xff16181a, 0xff16181a, 0xffe7e9ea, 0xffe7e9ea,
                                               0xff0c0c0c };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (UiTest::hex (pixels[i]), UiTest::hex (expected[i])) << "point " << i;

    // A fourth layer recording: slot 4 turns red; no loop, no playhead.
    setLooper (3, LooperEngine::recordingTake, 0, 0.5f);
    pixels = UiTest::pixelsAt (UiTest::snapshot (*strip), { slotPoint (3), { 299, 65 } });
    EXPECT_EQ (UiTest::hex (pixels[0]), UiTest::hex (0xff8f2d2d));
    EXPECT_EQ (UiTest::hex (pixels[1]), UiTest::hex (0xff0c0c0c));
}

TEST_F (LooperStripView, TickTextsButtonsAndTheEndOfATake)
{
    int ended = 0;
    strip->onRecordEnded = [&ended] { ++ended; };

    EXPECT_EQ (status(), "Press Rec and play. 4 bars.");
    EXPECT_FALSE (strip->playButton.isEnabled());
    EXPECT_FALSE (strip->clearButton.isEnabled());

    setLooper (0, LooperEngine::waiting);
    EXPECT_EQ (status(), "Waiting for the first sound...");
    EXPECT_TRUE (strip->recordButton.getToggleState());
    // Clear is already available without any layer, because a pending take can be given up.
    EXPECT_TRUE (strip->clearButton.isEnabled());
    engine.waitForSound.store (false);
    EXPECT_EQ (status(), "Starting...");

    setLooper (0, LooperEngine::recordingTake);
    EXPECT_EQ (status(), "Recording layer 1.");
    EXPECT_EQ (strip->playButton.getButtonText(), "Stop");
    // Going from waiting to recording is one continuing take, so it must not count as an end.
    EXPECT_EQ (ended, 0);

    setLooper (1, LooperEngine::playingLayers);
    EXPECT_EQ (status(), "1 layer, playing.");
    EXPECT_EQ (ended, 1);
    EXPECT_FALSE (strip->recordButton.getToggleState());
    EXPECT_TRUE (strip->toClipButton.isEnabled());

    // With a layer present the text names the top of the loop, though waitForSound is still off
    // from above.
    setLooper (1, LooperEngine::waiting);
    EXPECT_EQ (status(), "Layer 2 starts at the top of the loop...");
    setLooper (2, LooperEngine::stopped);
    EXPECT_EQ (status(), "2 layers, stopped.");
    EXPECT_EQ (strip->playButton.getButtonText(), "Play");
    // The second end comes straight from waiting to stopped: a take that leaves the waiting state
    // without a recording state seen by the tick is reported too.
    EXPECT_EQ (ended, 2);
}

TEST_F (LooperStripView, ClicksOnTheLaneReachOnlyLayersThatExist)
{
    std::vector<int> clicked;
    strip->onLayerClicked = [&clicked] (int i) { clicked.push_back (i); };
    setLooper (3, LooperEngine::playingLayers);
    const auto click = [this] (int x, int y, bool dragged = false)
    {
        const juce::Point<float> at ((float) x, (float) y);
        // Calls the handler directly; a drag is given a second position 20 px away from the first.
        strip->mouseUp (UiTest::mouseAt (*strip, at, dragged ? at.translated (20.0f, 0.0f) : at));
    };
    click (8 + 73 + 30, 76);        // slot 2
    click (8 + 5 * 73 + 30, 76);    // an empty slot
    click (8 + 73 + 30, 40);        // above the lane
    click (8 + 73 + 30, 76, true);  // the end of a drag
    // Only the first click counts, and it reports the zero-based index: x = 111 lies in the slot
    // from 81 to 154, which is index 1. The empty slot at index 5 is beyond the three layers.
    EXPECT_EQ (clicked, std::vector<int> ({ 1 }));
}
