/*
 * Drives a single fader directly, with no main component behind it, and checks what it shows, what
 * gain it reports and what it draws. Input arrives as made-up mouse events, typed text, normalised
 * values and meter levels; results are read from the number, from the fader's fields or from
 * pixels of a snapshot. The fixture's onChange records the reports, and keeping calls apart from
 * commits lets a test tell a move in progress from a finished one. Pixel positions hold for the 40
 * x 318 size set in SetUp.
 */
#include "mixer/MixerPanel.h"
#include "support/UiTestSupport.h"

#include <cmath>
#include <limits>

// One mixer strip on its own: the dB law, typed text, MIDI, the number's
// drag, the bar's press and the meter's fall.

namespace
{
    using Fader = MixerPanel::Fader;

    // What onChange has said since the last reset. gain starts at -1, which is no valid gain, so a
    // test expecting 0.0 cannot pass without a report.
    struct Reported
    {
        int calls = 0, commits = 0;
        double gain = -1.0;
    };

    struct FaderTest : UiTest::Themed
    {
        Fader fader;
        Reported reported;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            fader.setSize (40, 318);
            fader.onChange = [this] (double gain, bool commit)
            {
                ++reported.calls;
                reported.commits += commit ? 1 : 0;
                reported.gain = gain;
            };
        }

        // Reads the number's own value instead of getDb, so it checks what the user sees.
        juce::String shown() const { return Fader::dbText (fader.number.valueDb); }

        // A click on the number opens its editor; Return reads the text.
        void type (const juce::String& text)
        {
            // Press and release share one point, so the number takes them as a click; a move in
            // between would make it a drag, which opens no editor.
            const juce::Point<float> p (10.0f, 5.0f);
            fader.number.mouseDown (UiTest::mouseAt (fader.number, p, p));
            fader.number.mouseUp (UiTest::mouseAt (fader.number, p, p));
            ASSERT_TRUE (fader.number.editor.isVisible());
            fader.number.editor.setText (text, false);
            fader.number.editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);   // Return arrives as a message
            ASSERT_FALSE (fader.number.editor.isVisible());
        }
    };
}

TEST_F (FaderTest, GainsShowOnTheDecibelLaw)
{
    // 1.0e-7 would be -140 dB and is held at the -60 floor. NaN and negative gains have no
    // logarithm and show as silence.
    const struct { double gain; const char* text; } cases[] {
        { 0.0, "-60.0" }, { 1.0e-7, "-60.0" }, { 1.0, "0.0" }, { 2.0, "+6.0" }, { 0.5, "-6.0" },
        { std::numeric_limits<double>::quiet_NaN(), "-60.0" }, { -3.0, "-60.0" },
    };
    for (const auto& c : cases)
    {
        fader.showGain (c.gain);
        EXPECT_EQ (shown(), c.text) << c.gain;
    }
    EXPECT_EQ (reported.calls, 0);   // display only

    fader.setDb (true, -60.0);
    EXPECT_EQ (reported.gain, 0.0);  // silence, not 0.001
    fader.setDb (false, -6.0);
    EXPECT_NEAR (reported.gain, 0.50119, 1e-4);
}

TEST_F (FaderTest, TypedTextReadsAsDecibels)
{
    // A number without a sign is read as a cut, so "12" gives -12 and only a plus raises the
    // level, up to maxDb. Reading stops at a comma ("12,5" gives -12), results round to a tenth
    // (2.25 becomes -2.3) and fall no lower than -60. Text without a usable finite number gives 0
    // dB, and so do the 10000 nines, although a plain "75" stops at -60.
    const double big = 6.0, capped = 0.0;
    const juce::String thousands = juce::String::repeatedString ("9", 10000);
    const struct { juce::String text; double onMaster, onOut; } cases[] {
        { "6db", -6.0, -6.0 },     { "+6 DB", 6.0, 0.0 },   { " +6 DB ", 6.0, 0.0 },  { "abc", 0.0, 0.0 },
        { "-80", -60.0, -60.0 },   { "75", -60.0, -60.0 },  { "60", -60.0, -60.0 },   { "12", -12.0, -12.0 },
        { "+75", big, capped },    { "12,5", -12.0, -12.0 }, { "-5", -5.0, -5.0 },    { "", 0.0, 0.0 },
        { "nan", 0.0, 0.0 },       { "inf", 0.0, 0.0 },     { "1e999", 0.0, 0.0 },    { "--5", 0.0, 0.0 },
        { "+3", 3.0, 0.0 },        { "2.25", -2.3, -2.3 },  { thousands, 0.0, 0.0 },  { "0.04", -0.0, -0.0 },
    };
    for (double maxDb : { 6.0, 0.0 })
    {
        fader.maxDb = maxDb;
        for (const auto& c : cases)
        {
            // Starts away from every expected value, so that text read as 0 dB has to move the
            // fader too. The reset that follows drops this call's own report from the counts.
            fader.setDb (false, -30.0);
            reported = {};
            type (c.text);
            const double expected = maxDb > 0.0 ? c.onMaster : c.onOut;
            // Compares -0.0 and 0.0 as equal, so the sign left over from rounding "0.04" does not
            // matter.
            EXPECT_DOUBLE_EQ (fader.getDb(), expected) << c.text.substring (0, 20) << " max " << maxDb;
            EXPECT_EQ (reported.commits, 1);
            EXPECT_TRUE (std::isfinite (reported.gain));
        }
    }
}

TEST_F (FaderTest, MidiMovesTheStripAndIgnoresNonFiniteValues)
{
    // The travel is 66 dB, from -60 to +6, so one half lands on -60 + 33 = -27.
    fader.setNormalisedValue (0.5f);
    EXPECT_EQ (shown(), "-27.0");
    EXPECT_FLOAT_EQ (fader.getNormalisedValue(), 0.5f);
    EXPECT_EQ (reported.commits, 0);

    reported = {};
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
        fader.setNormalisedValue (bad);
    // A value that is not finite is dropped before anything is reported, and the number stays
    // where it was.
    EXPECT_EQ (reported.calls, 0);
    EXPECT_EQ (shown(), "-27.0");

    // Values above 1 are held at 1, the top of the travel.
    fader.setNormalisedValue (1.5f);
    EXPECT_EQ (shown(), "+6.0");
    fader.maxDb = 0.0;
    fader.setNormalisedValue (1.0f);
    EXPECT_EQ (shown(), "0.0");
    EXPECT_DOUBLE_EQ (reported.gain, 1.0);

    int starts = 0, ends = 0;
    fader.onDragStart = [&] { ++starts; };
    fader.onDragEnd = [&] { ++ends; };
    fader.beginGesture();
    fader.endGesture();
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (ends, 1);
    // Counted since the reset above: moving by normalised value does not commit, so the single
    // commit belongs to the gesture.
    EXPECT_EQ (reported.commits, 1);
}

TEST_F (FaderTest, NumberDragStepsByATenthPerTwoPixels)
{
    auto& n = fader.number;
    const juce::Point<float> from (10.0f, 5.0f);
    n.mouseDown (UiTest::mouseAt (n, from, from));
    n.mouseDrag (UiTest::mouseAt (n, from.translated (0, 1), from));
    EXPECT_EQ (reported.calls, 0);   // 1 px does nothing
    // Only whole steps count: 5 px down is two steps of 2 px, so -0.2, and the odd pixel is left
    // over.
    n.mouseDrag (UiTest::mouseAt (n, from.translated (0, 5), from));
    EXPECT_EQ (shown(), "-0.2");
    EXPECT_EQ (reported.commits, 0);

    // Outside changes wait while the number is dragged.
    fader.showGain (0.1);
    EXPECT_EQ (shown(), "-0.2");
    n.mouseUp (UiTest::mouseAt (n, from.translated (0, 5), from));
    EXPECT_EQ (reported.commits, 1);
    EXPECT_FALSE (n.editor.isVisible());   // a drag does not open the editor
    // The same gain that was ignored during the drag is taken now: 0.1 is -20 dB.
    fader.showGain (0.1);
    EXPECT_EQ (shown(), "-20.0");

    n.mouseDown (UiTest::mouseAt (n, from, from));
    // 7 px up is three whole steps, so -20.0 rises by 0.3 to -19.7.
    n.mouseDrag (UiTest::mouseAt (n, from.translated (0, -7), from));
    n.mouseUp (UiTest::mouseAt (n, from.translated (0, -7), from));
    EXPECT_EQ (shown(), "-19.7");
}

TEST_F (FaderTest, BarPressesJumpAndTheCaptionRowOnlyReportsItself)
{
    // 40 x 318: bar at y0 = 20, th = 318 - 16 - 24 - 8 = 270.
    int captionClicks = 0;
    fader.onCaptionClick = [&] { ++captionClicks; };
    const auto press = [&] (int x, int y)
    {
        const juce::Point<float> p ((float) x, (float) y);
        fader.mouseDown (UiTest::mouseAt (fader, p, p));
        fader.mouseUp (UiTest::mouseAt (fader, p, p));
    };

    press (20, 10);
    EXPECT_EQ (captionClicks, 1);
    EXPECT_EQ (reported.calls, 0);
    press (1, 100);   // beside the bar
    EXPECT_EQ (reported.calls, 0);

    press (20, 20 + 135);   // half way: 6 - 33
    EXPECT_EQ (shown(), "-27.0");
    EXPECT_EQ (reported.commits, 1);

    fader.maxDb = 0.0;
    press (20, 20);
    EXPECT_EQ (shown(), "0.0");
    EXPECT_DOUBLE_EQ (reported.gain, 1.0);

    // A bar under 2 px reads every press as the top.
    fader.maxDb = 6.0;
    fader.setSize (40, 49);   // th = 49 - 16 - 24 - 8 = 1
    press (20, 20);
    EXPECT_EQ (shown(), "+6.0");
}

TEST_F (FaderTest, MeterHoldsFallsAndKeepsTwoBarsAfterStereo)
{
    fader.pushMeter (1.0f, 0.5f, false);
    // A rise shows at once. The right side reads exactly -6.0 although 0.5 is -6.02 dB, because
    // meter values are rounded to a tenth.
    EXPECT_DOUBLE_EQ (fader.meterLeftDb, 0.0);
    EXPECT_DOUBLE_EQ (fader.meterRightDb, -6.0);
    // 0.2 is below the falling peak, so the peak becomes 1.0 x 0.82 and not the new level; each
    // side falls by the same factor.
    fader.pushMeter (0.2f, 0.0f, false);
    EXPECT_FLOAT_EQ (fader.peakLeft, 0.82f);
    EXPECT_FLOAT_EQ (fader.peakRight, 0.5f * 0.82f);

    float expected = 0.82f;
    int ticks = 1;
    // 0.82 to the power 35 is about 0.00096, the first value under 0.001, and there the peak drops
    // to exactly zero. The limit of 100 ends the loop if the peak never gets there.
    while (fader.peakLeft > 0.0f && ticks < 100)
    {
        fader.pushMeter (0.0f, 0.0f, false);
        expected *= 0.82f;
        ++ticks;
        if (expected >= 0.001f)
            EXPECT_FLOAT_EQ (fader.peakLeft, expected);
    }
    EXPECT_LT (expected, 0.001f);
    EXPECT_EQ (fader.peakLeft, 0.0f);
    EXPECT_DOUBLE_EQ (fader.meterLeftDb, -60.0);

    fader.pushMeter (0.5f, 0.1f, true);
    EXPECT_TRUE (fader.meterStereo);
    // One stereo push keeps two bars through 44 mono pushes, and the 45th brings back the single
    // bar. This stops the meter from flickering between the two forms.
    for (int i = 0; i < 44; ++i)
    {
        fader.pushMeter (0.5f, 0.5f, false);
        ASSERT_TRUE (fader.meterStereo) << i;
    }
    fader.pushMeter (0.5f, 0.5f, false);
    EXPECT_FALSE (fader.meterStereo);

    // The peak is carried from push to push, so one NaN or infinity let in would spoil the later
    // values too.
    fader.pushMeter (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), false);
    EXPECT_TRUE (std::isfinite (fader.peakLeft) && std::isfinite (fader.peakRight));
}

TEST_F (FaderTest, PictureShowsMeterColoursUnityLineAndMutedLook)
{
    // 40 x 318: bar x0 = 10, 20 wide; y0 = 20, th = 270; one meter bar from x 12, 16 wide;
    // stereo bars 7 wide at x 12 and 21.
    const int y0 = 20, th = 270, bottom = y0 + th - 2;
    // The three levels are -20, -6 and about -0.4 dB. The same low pixel is read for each, so the
    // colour has to follow the level and not the height in the bar.
    const struct { float level; juce::uint32 colour; } levels[] {
        { 0.1f, 0xff3cce6e }, { 0.5f, 0xffe6c14a }, { 0.95f, 0xffff4d3a },
    };
    for (const auto& l : levels)
    {
        // Clears the held peaks so that each picture shows its own level and not the fall of the
        // one before.
        fader.peakLeft = fader.peakRight = 0.0f;
        fader.pushMeter (l.level, l.level, false);
        fader.showGain (0.001);   // thumb far below the pixels read
        const auto image = UiTest::snapshot (fader);
        // x 8 is left of the bar, where the unity line shows. Its row is 270 x 6 / 66 = 24.5,
        // rounded to 25 px below the bar's top.
        const auto px = UiTest::pixelsAt (image, { { 20, bottom - 20 }, { 8, y0 + (int) std::round (th * 6.0 / 66.0) } });
        EXPECT_TRUE (UiTest::near (px[0], l.colour)) << UiTest::hex (px[0]);
        EXPECT_TRUE (UiTest::near (px[1], 0xff9197a1)) << UiTest::hex (px[1]);
    }

    fader.setMutedLook (true);
    fader.showGain (1.0);
    const auto image = UiTest::snapshot (fader);
    // A gain of 1.0 puts the thumb on the unity row, 45 px from the top of the fader.
    const int thumbY = y0 + (int) std::round (6.0 / 66.0 * th);
    const auto px = UiTest::pixelsAt (image, { { 20, bottom - 20 }, { 24, thumbY } });
    EXPECT_TRUE (UiTest::near (px[0], 0xff545d63)) << UiTest::hex (px[0]);
    EXPECT_TRUE (UiTest::near (px[1], 0xff6e7681)) << UiTest::hex (px[1]);
    EXPECT_EQ (fader.caption.findColour (juce::Label::textColourId).getARGB(), 0xff6e7681u);

    // Stereo: two bars with a gap of the track between them.
    fader.setMutedLook (false);
    fader.peakLeft = fader.peakRight = 0.0f;
    fader.pushMeter (0.1f, 0.1f, true);
    const auto two = UiTest::snapshot (fader);
    // x 15 and x 25 lie inside the two bars, and x 20 lies in the gap from 19 to 20.
    const auto bars = UiTest::pixelsAt (two, { { 15, bottom - 20 }, { 20, bottom - 20 }, { 25, bottom - 20 } });
    EXPECT_TRUE (UiTest::near (bars[0], 0xff3cce6e)) << UiTest::hex (bars[0]);
    EXPECT_TRUE (UiTest::near (bars[1], 0xff2c3238)) << UiTest::hex (bars[1]);
    EXPECT_TRUE (UiTest::near (bars[2], 0xff3cce6e)) << UiTest::hex (bars[2]);
}
