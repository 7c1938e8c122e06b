/*
 * Checks the XY pad's response curve, its mouse mapping and its picture, and then the record
 * button. The curve is compared with gains that scipy computes for the same analog sections, and
 * with values known from filter theory. The mouse tests turn points into cutoff and resonance and
 * pin them to the dot area, which lies 8 pixels inside the pad. The picture test reads single
 * pixels with the filter off and on.
 */
#include "midi/XyPad.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    // Sets only the four fields that the response tests vary; the rest keep their defaults.
    XyFilterSettings xyCase (int type, int poles, float cutoff, float resonance)
    {
        XyFilterSettings s;
        s.type = type;
        s.poles = poles;
        s.cutoff = cutoff;
        s.resonance = resonance;
        return s;
    }

    // scipy.signal.freqs over the same analog sections (frequency normalised
    // to the cutoff): the gain in dB for each "type poles cutoff resonance f" line.
    const char* const xyScipyScript = R"PY(
import sys, numpy as np
from scipy.signal import freqs
out = []
for line in sys.stdin.read().split('\n'):
    if not line.strip():
        continue
    t, p, c, r, f = line.split()
    t = int(t); p = int(p); c = float(c); r = float(r); f = float(f)
    fc = 20.0 * 1000.0 ** c
    w = f / fc
    def two(q):
        a = [1.0, 1.0 / q, 1.0]
        b = [[0, 0, 1.0], [1.0, 0, 0], [0, 1.0 / q, 0], [1.0, 0, 1.0]][t]
        return abs(freqs(b, a, worN=[w])[1][0])
    def one():
        b = [[0, 1.0], [1.0, 0]][t]
        return abs(freqs(b, [1.0, 1.0], worN=[w])[1][0])
    q = 0.5 + 15.0 * r * r
    plain = 1.0 / np.sqrt(2.0)
    if t <= 1:
        m = [one(), two(q), two(q) * one(), two(q) * two(plain)][p - 1]
    else:
        m = two(q) * (two(plain) if p >= 3 else 1.0)
    out.append('%.6f' % (20.0 * np.log10(max(m, 1e-5))))
print(' '.join(out))
)PY";
}

TEST (XyFilterPad, ResponseMatchesScipyOnTheSameSections)
{
    juce::String input;
    std::vector<std::pair<XyFilterSettings, double>> cases;
    for (int type = 0; type < 4; ++type)
        for (int poles = 1; poles <= 4; ++poles)
            for (float r : { 0.0f, 0.4f, 1.0f })
                for (double f : { 31.0, 440.0, 632.0, 2000.0, 15000.0 })
                {
                    cases.push_back ({ xyCase (type, poles, 0.5f, r), f });
                    // Lines are written in the order of cases, because the answers are matched to
                    // them by position alone.
                    input << type << " " << poles << " 0.5 " << juce::String (r, 6) << " " << juce::String (f, 6) << "\n";
                }
    TempFolder dir;
    const auto in = dir / "in.txt";
    in.replaceWithText (input);
    // The arguments after the command text become $0 and $1, so the script and the path need no
    // quoting of their own. The script uses q = 0.5 + 15 r^2, so resonance 0.4 gives 2.9, and it
    // stops at a gain of 1e-5, or -100 dB.
    const auto out = TestTools::run ({ "sh", "-c", "/usr/bin/python3 -c \"$0\" < \"$1\"", xyScipyScript, in.getFullPathName() });
    const auto values = juce::StringArray::fromTokens (out.trim(), " ", "");
    // A Python error would give the wrong number of values; stopping here shows its output and
    // keeps the indexing below in range.
    ASSERT_EQ (values.size(), (int) cases.size()) << out;
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NEAR (XyFilterPad::responseDb (cases[i].first, cases[i].second), values[(int) i].getDoubleValue(), 0.01)
            << "type " << cases[i].first.type << " poles " << cases[i].first.poles << " r " << cases[i].first.resonance
            << " f " << cases[i].second;
}

TEST (XyFilterPad, ResponseShapes)
{
    const double fc = 20.0 * std::pow (1000.0, 0.4);
    // Resonance 0 gives q = 0.5, and a two-pole low pass has a gain of q at its cutoff: 20
    // log10(0.5) = -6.02 dB.
    EXPECT_NEAR (XyFilterPad::responseDb (xyCase (0, 2, 0.4f, 0.0f), fc), -6.02, 0.01);
    // Far above the cutoff each pole takes 6 dB per octave.
    for (int poles = 1; poles <= 4; ++poles)
    {
        const auto s = xyCase (0, poles, 0.4f, 0.0f);
        // The two points are one octave apart and start three octaves above the cutoff, where the
        // curve is almost straight.
        const double slope = XyFilterPad::responseDb (s, fc * 8.0) - XyFilterPad::responseDb (s, fc * 16.0);
        EXPECT_NEAR (slope, 6.02 * poles, 0.2) << poles;
    }
    // The band pass has unity gain at its centre whatever the resonance, while the notch below has
    // a zero there.
    EXPECT_NEAR (XyFilterPad::responseDb (xyCase (2, 2, 0.4f, 1.0f), fc), 0.0, 0.01);
    EXPECT_LT (XyFilterPad::responseDb (xyCase (3, 2, 0.4f, 0.5f), fc), -48.0);
    // Bad numbers never give a gain that is not finite.
    auto weird = xyCase (9, 0, NAN, INFINITY);
    for (double f : { 0.0, -5.0, (double) NAN, 1.0e12 })
        EXPECT_TRUE (std::isfinite (XyFilterPad::responseDb (weird, f)));
}

TEST (XyFilterPad, MouseMovesTheDotAndPinsItToTheArea)
{
    XyFilterPad pad;
    pad.setBounds (0, 0, 216, 116);   // a 200 x 100 dot area
    std::vector<juce::String> calls;
    pad.onDragStart = [&] { calls.push_back ("start"); };
    pad.onMove = [&] (float x, float y) { calls.push_back (juce::String (x, 3) + "," + juce::String (y, 3)); };
    pad.onDragEnd = [&] { calls.push_back ("end"); };

    // (108 - 8) / 200 = 0.5 across, and 1 - (58 - 8) / 100 = 0.5 up. Resonance grows upwards, so a
    // point above the area gives 1 and one below it gives 0.
    const juce::Point<float> down (108, 58);
    pad.mouseDown (UiTest::mouseAt (pad, down, down));
    pad.mouseDrag (UiTest::mouseAt (pad, { 0, -40 }, down));
    pad.mouseDrag (UiTest::mouseAt (pad, { 500, 300 }, down));
    pad.mouseUp (UiTest::mouseAt (pad, { 500, 300 }, down));
    // The press reports start and then a move, while the release reports only the end.
    const std::vector<juce::String> expected { "start", "0.500,0.500", "0.000,1.000", "1.000,0.000", "end" };
    EXPECT_EQ (calls, expected);
    EXPECT_FLOAT_EQ (pad.settings.cutoff, 1.0f);

    // A pad with no area: every point lands on an end, and painting is safe.
    XyFilterPad empty;
    // Ten pixels is less than the two 8 pixel margins, so the dot area has neither width nor
    // height and must not be divided by.
    empty.setBounds (0, 0, 10, 0);
    empty.moveTo ({ 3, 3 });
    EXPECT_FLOAT_EQ (empty.settings.cutoff, 0.0f);
    EXPECT_FLOAT_EQ (empty.settings.resonance, 1.0f);   // above a zero-height area
    EXPECT_NO_FATAL_FAILURE (UiTest::picture (10, 1, [&] (juce::Graphics& g) { empty.paint (g); }));
}

TEST (XyFilterPad, PictureShowsTheDotBrightOnlyWhileOn)
{
    XyFilterPad pad;
    pad.setBounds (0, 0, 416, 216);
    pad.settings.cutoff = 0.25f;
    pad.settings.resonance = 0.75f;
    const auto dot = pad.dotPosition();
    EXPECT_FLOAT_EQ (dot.x, 8.0f + 400.0f * 0.25f);
    // Resonance 0.75 lies a quarter of the way down from the top: 8 + 50 = 58.
    EXPECT_FLOAT_EQ (dot.y, 8.0f + 200.0f * 0.25f);

    const auto off = UiTest::snapshot (pad);
    pad.settings.on = true;
    const auto on = UiTest::snapshot (pad);
    // Nine pixels below the centre is outside the bright dot but inside its halo, and the third
    // point is well away from both.
    const juce::Point<int> centre ((int) dot.x, (int) dot.y), halo ((int) dot.x, (int) dot.y + 9), field (300, 60);
    const auto offPixels = UiTest::pixelsAt (off, { centre, halo, field });
    const auto onPixels = UiTest::pixelsAt (on, { centre, halo, field });
    EXPECT_TRUE (UiTest::near (offPixels[0], 0xff9197a1)) << UiTest::hex (offPixels[0]);
    EXPECT_TRUE (UiTest::near (onPixels[0], 0xffe7e9ea)) << UiTest::hex (onPixels[0]);
    // The halo is the dot's colour at a quarter over the field.
    EXPECT_TRUE (UiTest::near (onPixels[1], juce::Colour (0xff0c0c0c).interpolatedWith (juce::Colour (0xffe7e9ea), 0.25f).getARGB(), 4))
        << UiTest::hex (onPixels[1]);
    EXPECT_TRUE (UiTest::near (onPixels[2], 0xff0c0c0c)) << UiTest::hex (onPixels[2]);
}

TEST (RecordDot, ShowsRecAndNeverTogglesItself)
{
    // The constructor text becomes the component's name, while the button itself shows Rec.
    RecordDot dot ("Record");
    EXPECT_EQ (dot.getButtonText(), "Rec");
    EXPECT_EQ (dot.getName(), "Record");
    // Its owner sets the lit state, so a refused click leaves the dot dark.
    EXPECT_FALSE (dot.getClickingTogglesState());
    EXPECT_FALSE (dot.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (dot.findColour (juce::TextButton::textColourOnId).getARGB(), 0xffe7e9ea);
}
