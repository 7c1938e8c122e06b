/*
 * Draws a spectrum as a filled curve on a logarithmic frequency axis, with the controls that
 * choose what it shows. Two data sets exist side by side: the clip's values with their range and
 * peak, replaced by setSpectrum, and the live values and peaks, which this code reads and clears
 * but does not compute. The flag `live` decides which set hasData, peakFrequency and paint use. A
 * change of mode or source empties the live set before onModeChange runs. paint measures the
 * header's room from the bounds that resized gave the controls, so layout has to come first.
 */
#include "clips/analysis/SpectrumPanel.h"
#include "clips/analysis/AnalysisPanelStyle.h"
#include "clips/analysis/SpectrumMath.h"
#include "ui/Accents.h"

#include <cmath>

namespace
{
    const juce::Colour light (0xffe7e9ea), dim (0xff6e7681);
    using AnalysisPanelStyle::face;
}

SpectrumPanel::SpectrumPanel()
{
    onButton.setTooltip ("Turn the spectrum on or off. Off, it stops reading.");
    clipButton.setTooltip ("Clip. The averaged spectrum of the selected clip, standing still.");
    liveButton.setTooltip ("Live. The spectrum of what is playing right now, moving with the sound.");
    AnalysisPanelStyle::makeOnSwitch (onButton, onToggle);
    AnalysisPanelStyle::styleButton (clipButton);
    AnalysisPanelStyle::styleButton (liveButton);
    for (auto* b : { &onButton, &clipButton, &liveButton })
        addAndMakeVisible (*b);
    clipButton.setToggleState (true, juce::dontSendNotification);
    clipButton.onClick = [this] { setLive (false); };
    liveButton.onClick = [this] { setLive (true); };

    struct Item { int id; const char* text; };
    for (auto item : { Item { 1, "Clip" }, Item { 3, "Sampler" }, Item { 4, "Sequencer" }, Item { 5, "Piano roll" },
                       Item { 6, "Drums" }, Item { 7, "Looper" }, Item { 8, "Vocoder" }, Item { 9, "Mic" },
                       Item { 10, "Output" } })
        sourceBox.addItem (item.text, item.id);
    // Output is chosen before onChange is assigned and without a notification, so building the
    // panel calls nobody.
    sourceBox.setSelectedId (10, juce::dontSendNotification);
    sourceBox.setTooltip ("What the live spectrum listens to: the whole output, or one part of the mix.");
    sourceBox.onChange = [this]
    {
        // The old source's curve must not pass for the new one's. With the vectors empty hasData
        // is false, and paint shows its hint until new values arrive.
        liveValues.clear();
        livePeaks.clear();
        if (onModeChange)
            onModeChange();
        repaint();
    };
    // Added hidden, because the panel starts in Clip mode; setLive shows it.
    addChildComponent (sourceBox);
    setOpaque (true);
}

SpectrumPanel::~SpectrumPanel() = default;

void SpectrumPanel::setOn (bool on)
{
    AnalysisPanelStyle::setOn (onButton, on);
}

void SpectrumPanel::setLive (bool isLive)
{
    live = isLive;
    liveButton.setToggleState (isLive, juce::dontSendNotification);
    clipButton.setToggleState (! isLive, juce::dontSendNotification);
    sourceBox.setVisible (isLive);
    liveValues.clear();
    livePeaks.clear();
    // The size has not changed, so JUCE would not lay out by itself, and resized places the source
    // box only while live is set.
    resized();
    if (onModeChange)
        onModeChange();
    repaint();
}

int SpectrumPanel::liveRing() const
{
    // Both id 1 and 0 (nothing selected) give ring 0; Sampler, id 3, gives 2 and Output, id 10,
    // gives 9.
    const int id = sourceBox.getSelectedId();
    return id < 2 ? 0 : id - 1;
}

void SpectrumPanel::setSpectrum (const std::vector<float>& values, bool valid, double newLowHz,
                                               double newHighHz, double newPeakHz)
{
    clipValues = values;
    lowHz = newLowHz;
    // Keeps the range at least 1 Hz wide, so that the logarithm paint divides by is not 0.
    highHz = std::max (newHighHz, newLowHz + 1.0);
    peakHz = newPeakHz;
    // An empty vector counts as no data whatever `valid` says, since paint reads the element at
    // count - 1.
    hasClipData = valid && ! values.empty();
    repaint();
}

void SpectrumPanel::setConcertA (int hz)
{
    // A value out of range falls back to 440, not to the nearer limit: 390 gives 440, not 400.
    a4 = (hz >= 400 && hz <= 480) ? hz : 440;
    repaint();
}

bool SpectrumPanel::hasData() const
{
    return live ? ! liveValues.empty() : hasClipData;
}

double SpectrumPanel::peakFrequency() const
{
    if (! live)
        return hasClipData ? peakHz : 0.0;
    // The strict comparison below keeps the lowest of several equally loud points.
    int best = -1;
    for (int i = 0; i < (int) liveValues.size(); ++i)
        if (best < 0 || liveValues[(size_t) i] > liveValues[(size_t) best])
            best = i;
    // Written as a negation so that a NaN level is refused as well.
    if (best < 0 || ! (liveValues[(size_t) best] > -70.0f))
        return 0.0;
    // The live axis runs from 20 to 20000 Hz, a factor of 1000, and a point stands for the middle
    // of its slot. With 201 points the middle one, 100, lies at 100.5 / 201 = 0.5, which gives 20
    // * 1000^0.5, about 632 Hz. The range must match the live one in paint.
    return 20.0 * std::pow (1000.0, (best + 0.5) / (double) liveValues.size());
}

juce::String SpectrumPanel::peakText() const
{
    const double peak = peakFrequency();
    if (! hasData() || ! (peak > 0.0))
        return {};
    return MainHelpers::noteTextOfHz (peak, a4) + "  " + MainHelpers::formatHz (peak);
}

juce::Rectangle<float> SpectrumPanel::graphArea() const
{
    // With the 22 pixel high button the graph starts at 28. The minimum size of 1 keeps paint's
    // divisions by the width valid in a tiny panel; the 16 pixels left at the bottom hold the
    // frequency labels.
    const float top = 4.0f + (float) juce::jmin (26, onButton.getHeight()) + 2.0f;
    return { 8.0f, top, juce::jmax (1.0f, (float) getWidth() - 16.0f), juce::jmax (1.0f, (float) getHeight() - top - 16.0f) };
}

void SpectrumPanel::resized()
{
    const int right = getWidth() - 8;
    onButton.setBounds (8, 4, juce::jmin (44, juce::jmax (0, right - 8)), 22);
    // Live and Clip are placed from the right edge and stop at the On button when space runs out.
    // At a width of 300, Live covers 244 to 292 and Clip 192 to 240.
    const int liveX = juce::jmax (onButton.getRight(), right - 48);
    liveButton.setBounds (liveX, 4, right - liveX, 22);
    const int clipX = juce::jmax (onButton.getRight(), liveX - 4 - 48);
    clipButton.setBounds (clipX, 4, juce::jmax (0, liveX - 4 - clipX), 22);
    if (live)
    {
        // The box takes at most half of the gap beside Clip, so the header keeps the rest. At a
        // width of 300 the gap is 192 - 6 - 52 = 134 and the box is 67 wide.
        const int left = clipX - 6 - onButton.getRight();
        const int w = juce::jmax (0, juce::jmin (left / 2, 112));
        sourceBox.setBounds (clipX - 6 - w, 4, w, 22);
    }
}

void SpectrumPanel::mouseMove (const juce::MouseEvent& e)
{
    hovering = true;
    hoverX = e.position.x;
    repaint();
}

void SpectrumPanel::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    repaint();
}

void SpectrumPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto accent = Accents::colour (Accents::Slot::Spectrum);
    const auto area = graphArea();
    // The fields are public and can be set without setSpectrum, so the limits are applied again:
    // the logarithms need low above 0 and high above low.
    const double low = live ? 20.0 : std::max (lowHz, 1.0);
    const double high = live ? 20000.0 : std::max (highHz, low + 1.0);
    const float floorDb = live ? -96.0f : -72.0f;
    const auto& values = live ? liveValues : clipValues;
    const bool data = hasData();
    auto xOfHz = [&] (double hz)
    {
        return area.getX() + area.getWidth() * (float) (std::log (hz / low) / std::log (high / low));
    };

    // Header: the peak's note and frequency, left of the Clip button or the source box.
    const double peak = peakFrequency();
    const int headerRight = live ? sourceBox.getX() - 6 : clipButton.getX() - 6;
    const int headerLeft = onButton.getRight() + 8;
    if (data && peak > 0.0 && headerRight > headerLeft)
    {
        const auto noteText = MainHelpers::noteTextOfHz (peak, a4);
        const auto hzText = "  " + MainHelpers::formatHz (peak);
        juce::AttributedString header;
        header.append (noteText, face (14.5f), accent);
        header.append (hzText, face (14.5f), light);
        header.setJustification (juce::Justification::centredLeft);
        header.draw (g, juce::Rectangle<int> (headerLeft, 4, headerRight - headerLeft, 22).toFloat());
    }

    // Frequency grid with labels at least 28 pixels apart.
    const struct { double hz; const char* text; } grid[] = { { 50, "50" }, { 100, "100" }, { 200, "200" }, { 500, "500" },
                                                            { 1000, "1k" }, { 2000, "2k" }, { 5000, "5k" }, { 10000, "10k" } };
    // Far enough left that the first label passes the distance test.
    float lastLabel = -1.0e9f;
    g.setFont (face (11.0f));
    for (auto& line : grid)
    {
        if (line.hz < low || line.hz > high)
            continue;
        const float x = xOfHz (line.hz);
        if (x < area.getX() + 6.0f || x > area.getRight() - 6.0f)
            continue;
        g.setColour (juce::Colour (0xff2a2e32));
        g.fillRect (std::floor (x), area.getY(), 1.0f, area.getHeight());
        // The grid line above stays even where its label is left out, and the distance counts from
        // the last label drawn.
        if (x - lastLabel >= 28.0f)
        {
            g.setColour (dim);
            g.drawText (line.text, juce::Rectangle<float> (x - 20.0f, area.getBottom(), 40.0f, 16.0f), juce::Justification::centred,
                        false);
            lastLabel = x;
        }
    }
    if (live)
    {
        g.setFont (face (10.0f));
        // Gives lines at -24, -48 and -72; the floor of -96 itself gets none.
        for (float db = -24.0f; db > floorDb; db -= 24.0f)
        {
            // The level as a share of the height above the floor: -24 dB lies at (-24 + 96) / 96 =
            // 0.75.
            const float y = area.getBottom() - (db - floorDb) / -floorDb * juce::jmax (area.getHeight() - 1.0f, 1.0f);
            g.setColour (juce::Colour (0xff1c2024));
            g.fillRect (area.getX(), std::floor (y), area.getWidth(), 1.0f);
            g.setColour (juce::Colour (0xff545d63));
            g.drawText (juce::String ((int) db), juce::Rectangle<float> (area.getRight() - 30.0f, y - 11.0f, 28.0f, 10.0f),
                        juce::Justification::centredRight, false);
        }
    }

    // The grid stays visible without data. Returning here also keeps the code below from indexing
    // an empty vector.
    if (! data)
    {
        g.setColour (dim);
        g.setFont (face (14.5f));
        g.drawText (live ? "Play something" : "No reading", area, juce::Justification::centred, false);
        return;
    }

    const int count = (int) values.size();
    auto pointAt = [&] (const std::vector<float>& v, int i)
    {
        // Levels outside the scale are held at its edges. In Clip mode, with a floor of -72, a
        // level of -36 dB lands halfway up.
        const float n = juce::jlimit (0.0f, 1.0f, (v[(size_t) i] - floorDb) / (0.0f - floorDb));
        // Half a slot is added so that a point sits at its centre, as peakFrequency assumes.
        return juce::Point<float> (area.getX() + area.getWidth() * ((float) i + 0.5f) / (float) count,
                                   area.getBottom() - n * juce::jmax (area.getHeight() - 1.0f, 1.0f));
    };
    juce::Path curve, fill;
    for (int i = 0; i < count; ++i)
    {
        const auto p = pointAt (values, i);
        if (i == 0)
        {
            curve.startNewSubPath (p);
            // The fill begins and ends on the bottom edge, below the first and the last point,
            // while the curve stays open.
            fill.startNewSubPath (p.x, area.getBottom());
        }
        else
            curve.lineTo (p);
        fill.lineTo (p);
    }
    fill.lineTo (pointAt (values, count - 1).x, area.getBottom());
    fill.closeSubPath();
    g.setColour (juce::Colour (live ? 0xff23262b : 0xff16181a));
    g.fillPath (fill);
    g.setColour (light);
    g.strokePath (curve, juce::PathStrokeType (1.25f));
    // pointAt spaces points by the number of values, so peaks of another length would be misplaced
    // or read out of bounds.
    if (live && livePeaks.size() == values.size())
    {
        juce::Path peaks;
        for (int i = 0; i < count; ++i)
            i == 0 ? peaks.startNewSubPath (pointAt (livePeaks, i)) : peaks.lineTo (pointAt (livePeaks, i));
        g.setColour (accent.withAlpha (0.55f));
        g.strokePath (peaks, juce::PathStrokeType (1.0f));
    }

    if (hovering)
    {
        // hoverX is kept from the last mouse move and can lie outside the graph, over the margins
        // or after the panel shrank.
        const float x = juce::jlimit (area.getX(), area.getRight() - 1.0f, hoverX);
        g.setColour (juce::Colour (0xff9197a1));
        g.fillRect (std::floor (x), area.getY(), 1.0f, area.getHeight());
        // Staying below 1 keeps the slot index inside the vector at the right edge.
        const double t = juce::jlimit (0.0, 0.9999, (double) ((x - area.getX()) / area.getWidth()));
        const double hz = low * std::pow (high / low, t);
        const int index = juce::jlimit (0, count - 1, (int) std::floor (t * count));
        // The frequency is the one under the cursor, while the level is that of the whole slot
        // around it.
        const auto text = MainHelpers::noteTextOfHz (hz, a4) + "   " + MainHelpers::formatHz (hz) + "   "
                        + juce::String (std::lround (values[(size_t) index])) + " dB";
        g.setColour (light);
        g.setFont (face (14.5f));
        g.drawText (text, juce::Rectangle<int> (headerLeft, 4, juce::jmax (0, headerRight - headerLeft), 22),
                    juce::Justification::centredRight, false);
    }

    // A peak of 0 means none and fails this test, because low is at least 1. Drawn last, the
    // marker lies over the curve and the hover line.
    if (peak >= low && peak <= high)
    {
        g.setColour (accent);
        g.fillRect (xOfHz (peak) - 1.0f, area.getY(), 2.0f, area.getHeight());
    }
}
