/*
 * Drives the loudness panel by hand: a test puts values into a meter source, calls the panel's
 * timer callback and reads back the texts, the graph points or the painted pixels. Most tests
 * write the source's block history and peak directly, so no audio has to run. The last one sends
 * generated noise through a real chain and compares the panel with libebur128. The panel sees new
 * values only on a timer tick, so each change to the source needs one before it is checked.
 */
#include "mixer/LufsPanel.h"
#include "mixer/MasterChainTestTools.h"
#include "mixer/MasterPanelsTestSupport.h"
#include "ui/Accents.h"

#include <ebur128.h>

namespace
{
    struct LufsPanelTest : MasterPanelsTest
    {
        // Members are destroyed in reverse order, so the source would go before the panel that
        // points to it. TearDown therefore resets the panel explicitly.
        std::unique_ptr<LufsPanel> panel;
        MasterChain source;

        void SetUp() override
        {
            MasterPanelsTest::SetUp();
            panel = std::make_unique<LufsPanel>();
            panel->setSize (640, 180);
        }

        void TearDown() override
        {
            panel.reset();
            MasterPanelsTest::TearDown();
        }

        // A history of 100 ms blocks all at one loudness (mean square power).
        void fillHistory (float lufs, int blocks)
        {
            // Inverts loudness = -0.691 + 10 * log10 (power). For -14 LUFS the power is
            // 10^(-1.3309), about 0.0467.
            const float power = std::pow (10.0f, (lufs + 0.691f) / 10.0f);
            for (int i = 0; i < blocks; ++i)
                source.loudnessHistory[(size_t) i].store (power);
            // The count is stored last, with release order, so a reader that acquires it also sees
            // the blocks written before it. Filling starts at index 0 again, so a second call
            // replaces the first history.
            source.historyCount.store (blocks, std::memory_order_release);
        }

        // The order matters to the tests, which pick entries by index: 0 is integrated, 1 the
        // distance to the target and 4 the peak.
        juce::StringArray readouts() const
        {
            return { LufsPanel::loudnessText (panel->shownIntegrated), panel->toTargetText(),
                     LufsPanel::loudnessText (panel->shownShortTerm),
                     LufsPanel::loudnessText (panel->shownMomentary),
                     LufsPanel::peakText (panel->shownPeak) };
        }
    };
}

TEST_F (LufsPanelTest, ReadoutsFromAFreshMeterToTheTarget)
{
    EXPECT_EQ (readouts(), juce::StringArray ({ "-", "-", "-", "-", "-" }));
    panel->timerCallback();   // no source: nothing is read
    EXPECT_TRUE (panel->graphValues.empty());

    source.prepare (48000.0);
    panel->meterSource = &source;
    panel->setTarget (-14.0f);
    // The item ids are the targets without their sign, since a combo box keeps id 0 for "nothing
    // selected".
    EXPECT_EQ (panel->targetBox.getSelectedId(), 14);
    panel->timerCallback();
    EXPECT_EQ (readouts(), juce::StringArray ({ "-", "-", "-", "-", "-" }));

    struct Case { float lufs; const char* integrated; const char* toTarget; };
    // The distance is integrated minus target: -20.25 less -14 is -6.25, shown as -6.3. A positive
    // distance carries a plus sign, an exact hit does not.
    for (auto c : { Case { -14.0f, "-14.0", "0.0 LU" }, Case { -13.7f, "-13.7", "+0.3 LU" }, Case { -20.25f, "-20.3", "-6.3 LU" } })
    {
        fillHistory (c.lufs, 40);
        panel->timerCallback();
        EXPECT_EQ (readouts()[0], c.integrated);
        EXPECT_EQ (readouts()[1], c.toTarget);
    }

    // Peaks: full scale, an overshoot, and the largest kept.
    struct Peak { float sample; const char* text; };
    // 10^(1.2/20) is about 1.148, so the second peak reads +1.2 dBFS. The third is about -6 dBFS
    // and must not lower the one held.
    for (auto p : { Peak { 1.0f, "0.0 dBFS" }, Peak { std::pow (10.0f, 1.2f / 20.0f), "+1.2 dBFS" }, Peak { 0.5f, "+1.2 dBFS" } })
    {
        source.peak = p.sample;
        panel->timerCallback();
        EXPECT_EQ (readouts()[4], p.text);
        // The tick takes the peak and leaves 0 behind, so the next reading covers only what came
        // after it. Holding the maximum is the panel's part.
        EXPECT_EQ (source.peak.load(), 0.0f);
    }

    // A target outside the five: the box shows none, "To target" uses it.
    panel->setTarget (-12.0f);
    EXPECT_EQ (panel->targetBox.getSelectedId(), 0);
    fillHistory (-11.0f, 40);
    panel->timerCallback();
    EXPECT_EQ (panel->toTargetText(), "+1.0 LU");

    // The box reports a user's choice.
    float chosen = 0.0f;
    panel->onTargetChange = [&] (float t) { chosen = t; };
    // The synchronous notification runs the change handler before the call returns, so the checks
    // need no message loop.
    panel->targetBox.setSelectedId (23, juce::sendNotificationSync);
    EXPECT_EQ (chosen, -23.0f);
    EXPECT_EQ (panel->target, -23.0f);
}

TEST_F (LufsPanelTest, MatchResetAndOff)
{
    source.prepare (48000.0);
    panel->meterSource = &source;
    panel->setTarget (-14.0f);
    std::vector<float> matched;
    panel->onMatch = [&] (float dB) { matched.push_back (dB); };

    panel->matchClicked();   // nothing measured yet
    EXPECT_TRUE (matched.empty());

    fillHistory (-18.4f, 50);
    source.peak = 0.5f;
    panel->timerCallback();
    panel->timerCallback();
    // Each tick adds one graph point, even if the history has not grown in between.
    EXPECT_EQ (panel->graphValues.size(), 2u);
    // Cleared first, so the check after the click proves that the click itself raised the flag.
    source.resetRequested = false;
    panel->matchClicked();
    ASSERT_EQ (matched.size(), 1u);
    // The gain handed over is target minus integrated: -14 less -18.4 is 4.4 dB.
    EXPECT_NEAR (matched[0], 4.4f, 0.01f);
    EXPECT_TRUE (source.resetRequested.load());
    EXPECT_TRUE (panel->graphValues.empty());
    EXPECT_EQ (panel->shownPeak, -120.0f);   // the peak starts again too
    EXPECT_EQ (panel->shownIntegrated, -120.0f);

    // The graph was just emptied, so 700 ticks would give 700 points. The cap of 600 keeps a panel
    // that stays open from growing without end.
    for (int i = 0; i < 700; ++i)
        panel->timerCallback();
    EXPECT_EQ (panel->graphValues.size(), 600u);

    source.resetRequested = false;
    panel->resetClicked();
    EXPECT_TRUE (source.resetRequested.load());
    EXPECT_EQ (panel->shownPeak, -120.0f);
    EXPECT_EQ (panel->shownIntegrated, -120.0f);

    // triggerClick posts the click as a message, so the state changes only once pump lets the
    // message loop run.
    panel->onButton.triggerClick();
    pump (30);
    EXPECT_FALSE (panel->meterOn);
    // The stored key is inverted: it says "true" when the meter is off.
    EXPECT_EQ (key ("lufsOff"), "true");
    EXPECT_FALSE (panel->matchButton.isEnabled());
    EXPECT_FALSE (panel->resetButton.isEnabled());
    EXPECT_EQ (panel->onButton.getButtonText(), "Off");
    EXPECT_EQ (readouts(), juce::StringArray ({ "-", "-", "-", "-", "-" }));

    // A new panel starts off as stored; turning it on writes false and restarts.
    LufsPanel again;
    EXPECT_FALSE (again.meterOn);
    again.meterSource = &source;
    source.resetRequested = false;
    again.setMeterOn (true);
    EXPECT_EQ (key ("lufsOff"), "false");
    EXPECT_TRUE (source.resetRequested.load());
}

TEST_F (LufsPanelTest, GraphAndOffAsPainted)
{
    // Fixes the accent, so the curve's colour is known to the pixel checks below.
    Accents::setColour (Accents::Slot::Spectrum, 0xffff783e);
    panel->setTarget (-14.0f);
    const auto g = panel->graphArea;
    ASSERT_GT (g.getWidth(), 100);
    const int targetY = (int) std::round (panel->graphY (-14.0f));
    // The default scale puts -14 LUFS at 65 % of the graph's height, counted up from the bottom.
    EXPECT_EQ (targetY, (int) std::round ((float) g.getBottom() - 0.65f * (float) g.getHeight()));
    auto shot = UiTest::snapshot (*panel);
    // Both points lie 40 pixels in from the left, where no curve is drawn: one near the top on the
    // bare field, one on the target line.
    const auto px = UiTest::pixelsAt (shot, { { g.getX() + 40, g.getY() + 10 }, { g.getX() + 40, targetY } });
    EXPECT_TRUE (UiTest::near (px[0], 0xff0d0f10)) << UiTest::hex (px[0]);
    // The target line: 0xffe8913a at 80 % over the field.
    const auto line = juce::Colour (0xff0d0f10).interpolatedWith (juce::Colour (0xffe8913a), 0.8f).getARGB();
    // At 80 % the red part goes from 13 towards 232 and ends near 188. The tolerance of 6 leaves
    // room for rounding in the blend.
    EXPECT_TRUE (UiTest::near (px[1], line, 6)) << UiTest::hex (px[1]);

    // A flat curve at -8 LUFS in the accent, growing from the right.
    panel->graphValues.assign (10, -8.0f);
    shot = UiTest::snapshot (*panel);
    const int curveY = (int) std::floor (panel->graphY (-8.0f));
    // Smoothing can spread the curve over neighbouring rows, so one match among three is enough.
    // The fourth point must still show the field, as ten values fill only the right end.
    const auto curve = UiTest::pixelsAt (shot, { { g.getRight() - 4, curveY - 1 }, { g.getRight() - 4, curveY },
                                                 { g.getRight() - 4, curveY + 1 }, { g.getX() + 40, curveY } });
    EXPECT_TRUE (UiTest::near (curve[0], 0xffff783e, 40) || UiTest::near (curve[1], 0xffff783e, 40)
                 || UiTest::near (curve[2], 0xffff783e, 40))
        << UiTest::hex (curve[0]) << " " << UiTest::hex (curve[1]) << " " << UiTest::hex (curve[2]);
    EXPECT_TRUE (UiTest::near (curve[3], 0xff0d0f10)) << UiTest::hex (curve[3]);

    panel->setMeterOn (false);
    shot = UiTest::snapshot (*panel);
    int dimPixels = 0;
    // Counts bright pixels in a box of 30 by 16 around the centre. The field's green is only 15,
    // so a value above 60 has to come from something drawn over it.
    for (int x = g.getCentreX() - 15; x < g.getCentreX() + 15; ++x)
        for (int y = g.getCentreY() - 8; y < g.getCentreY() + 8; ++y)
            dimPixels += shot.getPixelAt (x, y).getGreen() > 60 ? 1 : 0;
    EXPECT_GT (dimPixels, 10);   // "Off" over the graph
}

TEST_F (LufsPanelTest, SoxPinkNoiseReadsAsLibebur128Does)
{
    if (! TestTools::haveTool ("sox"))
        GTEST_SKIP() << "sox is missing";
    const auto file = data / "pink.wav";
    int code = 1;
    TestTools::run ({ "sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", file.getFullPathName(),
                      "synth", "8", "pinknoise", "vol", "-18dB" }, &code);
    ASSERT_EQ (code, 0);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> signal (2, (int) reader->lengthInSamples);
    reader->read (&signal, 0, signal.getNumSamples(), 0, true, true);

    // Only the integrated value is read from this reference, so the momentary and short-term modes
    // are not requested.
    ebur128_state* state = ebur128_init (2, 48000, EBUR128_MODE_I);
    std::vector<float> frames ((size_t) signal.getNumSamples() * 2);
    for (int i = 0; i < signal.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            frames[(size_t) i * 2 + (size_t) ch] = signal.getSample (ch, i);
    ebur128_add_frames_float (state, frames.data(), (size_t) signal.getNumSamples());
    double reference = 0.0;
    ebur128_loudness_global (state, &reference);
    ebur128_destroy (&state);

    auto chain = ChainTest::makeChain (48000.0, MasterSettings());
    ChainTest::run (*chain, signal);
    // The panel now reads the real chain, and the single tick below has to pick up its finished
    // history.
    panel->meterSource = chain.get();
    panel->timerCallback();
    EXPECT_NEAR (panel->shownIntegrated, reference, 0.1);
    // The text has one decimal, so rounding alone can take up to 0.05 of the 0.1 allowed.
    EXPECT_NEAR (LufsPanel::loudnessText (panel->shownIntegrated).getDoubleValue(), reference, 0.1);
}
