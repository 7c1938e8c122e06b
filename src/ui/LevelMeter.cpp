/*
 * Draws an output level as a row or column of coloured blocks with a dBFS reading beside it. The
 * timer takes the peak and clip flag from the engine and hands them to tick(), which updates the
 * falling level, the clip hold and the text, and asks for a repaint only when something drawn has
 * changed. The paint methods read that state and work out the block sizes from the space left by
 * the text.
 */
#include "ui/LevelMeter.h"
#include "ui/SharedWidgets.h"

#include <cmath>

namespace
{
    const juce::Colour meterTextColour (0xffe7e9ea);
    const juce::Colour meterClipColour (0xffff4d3a);

    int meterTextWidth (float height, const juce::String& text)
    {
        return (int) std::ceil (measureText (juce::Font (height), text).getWidth());
    }

    // What is left of a length after taking a gap: nothing when the gap does
    // not fit, the length itself when there is none.
    float meterLengthAfterGap (float length, float gap)
    {
        if (length <= 0.0f)
            return length;
        return length < gap ? 0.0f : length - gap;
    }
}

// Block i of count stands for the level ((i + 0.5) / count) x 48 - 48 dB; the
// lowest `lit` are lit, and the last one too while the top lamp holds.
template <typename RectOf>
static void meterPaintBlocks (juce::Graphics& g, int count, int lit, bool topLit, RectOf&& rectOf)
{
    for (int i = 0; i < count; ++i)
    {
        const bool on = i < lit || (i == count - 1 && topLit);
        g.setColour (LevelMeter::blockColour (((float) i + 0.5f) / (float) count * 48.0f - 48.0f, on));
        g.fillRect (rectOf (i));
    }
}

LevelMeter::LevelMeter()
{
    setOpaque (false);
    startTimer (30);
}

LevelMeter::~LevelMeter()
{
    rest.stop();
}

void LevelMeter::mouseDown (const juce::MouseEvent& e)
{
    if ((e.mods.isRightButtonDown() || e.mods.isCtrlDown()) && onRightClick)
        onRightClick();
}

void LevelMeter::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void LevelMeter::timerCallback()
{
    float peak = 0.0f;
    bool clipped = false;
    if (engine != nullptr)
    {
        // exchange reads and clears in one step, so a peak arriving between a separate read and
        // reset cannot be lost, and each tick sees only what came since the one before.
        peak = engine->outputPeakHold.exchange (0.0f);
        clipped = engine->outputClipped.exchange (0) != 0;
    }
    tick (peak, clipped);
    rest.tick (! isAtRest());
}

void LevelMeter::tick (float peak, bool clipped)
{
    // What the meter draws before this tick: it repaints only when that changes.
    const auto drawnText = text;
    const auto drawnColour = textColour();
    const bool drawnTop = topLit();
    // Compared at 48 blocks, the finer of the two counts paint can use, whatever the present size.
    const int drawnBlocks = litBlocks (48);
    const auto repaintWhenChanged = [&]
    {
        if (text != drawnText || textColour() != drawnColour || topLit() != drawnTop || litBlocks (48) != drawnBlocks)
            repaint();
    };

    if (! std::isfinite (peak) || peak < 0.0f)
        peak = 0.0f;
    // Rises at once and falls by a fifth per tick. From 1.0 with no new peaks, the level drops
    // below 0.001 and becomes 0 on the 31st tick.
    level = juce::jmax (level * 0.8f, peak);
    if (level < 0.001f)
        level = 0.0f;
    if (clipped)
        clipHoldTicks = 36;
    else if (clipHoldTicks > 0)
        --clipHoldTicks;
    const bool holding = clipHoldTicks > 0;

    float d = level > 0.000001f ? 20.0f * std::log10 (level) : -96.0f;
    // Levels from 0.999 to about 1.005 read as exactly 0 dB, so the text does not flicker around
    // full scale.
    if (level >= 0.999f && d < 0.05f)
        d = 0.0f;
    // A clip's highest reading stays through its hold. A clipped peak of 1.2 reads +1.6; on the
    // next tick the level is 0.96, or -0.4 dB, but the held +1.6 is still shown. When the hold
    // ends, the stored peak returns to -96 so that it cannot affect a later clip.
    if (level >= 0.999f || clipped)
    {
        peakHoldDb = juce::jmax (peakHoldDb, d);
        d = peakHoldDb;
    }
    else if (holding)
    {
        d = juce::jmax (d, peakHoldDb);
    }
    else
    {
        peakHoldDb = -96.0f;
    }

    if (holding || level >= 0.001f)
    {
        displayDb = d;
        // After the level reaches 0 the last reading stays until the 60th silent tick, which
        // changes it to -inf.
        textHoldTicks = 60;
    }
    else
    {
        if (textHoldTicks > 0)
            --textHoldTicks;
        if (textHoldTicks == 0)
        {
            text = "-inf dBFS";
            repaintWhenChanged();
            return;
        }
    }
    // One decimal, rounded first so that -0.04 reads 0.0.
    const float v = std::round (juce::jlimit (-96.0f, 24.0f, displayDb) * 10.0f) / 10.0f;
    // Rounding -0.04 gives negative zero, which equals 0.0f and is replaced by it, so no minus
    // sign is printed.
    text = (v > 0.05f ? "+" + juce::String (std::abs (v), 1) : juce::String (v == 0.0f ? 0.0f : v, 1)) + " dBFS";
    repaintWhenChanged();
}

juce::Colour LevelMeter::blockColour (float x, bool lit)
{
    // With 48 blocks this gives 2 red, 10 yellow and 36 green; with 24 it gives 1, 5 and 18.
    if (x >= -1.5f)
        return juce::Colour (lit ? 0xffff4d3a : 0xff3a1816);
    if (x >= -12.0f)
        return juce::Colour (lit ? 0xffe6c14a : 0xff2c2612);
    return juce::Colour (lit ? 0xff3cce6e : 0xff14261a);
}

int LevelMeter::blockCount (float length, float& size)
{
    // The 70.5 is 47 gaps of 1.5 between 48 blocks, and 34.5 below is 23 such gaps. A length of
    // 214.5 is the least that fits 48 blocks of size 3; below 58.5 even 24 blocks of size 1 do not
    // fit, and none are drawn.
    size = (length - 70.5f) / 48.0f;
    if (size >= 3.0f)
        return 48;
    size = (length - 34.5f) / 24.0f;
    return size >= 1.0f ? 24 : 0;
}

int LevelMeter::litBlocks (int count) const
{
    const float a = level <= 0.000001f ? 0.0f : juce::jmax (20.0f * std::log10 (level), -48.0f) + 48.0f;
    // A level of 0.5 is about -6.02 dB, so 41 of 48 blocks light. The added 0.001 keeps a value
    // just under a whole block through rounding from losing that block.
    return (int) std::floor (juce::jlimit (0.0f, 1.0f, a / 48.0f) * (float) count + 0.001f);
}

juce::Colour LevelMeter::textColour() const
{
    return clipHoldTicks > 0 ? meterClipColour : meterTextColour;
}

void LevelMeter::paint (juce::Graphics& g)
{
    if (getWidth() < getHeight())
        paintVertical (g);
    else
        paintHorizontal (g);
}

void LevelMeter::paintVertical (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 48 || h < 80)
        return;
    // A negative width means not yet measured; the text is measured at the first paint and the
    // result kept.
    if (verticalTextColumn < 0)
        verticalTextColumn = juce::jmax (meterTextWidth (12.5f, "-00.0"), meterTextWidth (11.0f, "dBFS")) + 8;
    const int column = juce::jmin (w, verticalTextColumn);
    const int textTop = (h - 32) / 2;
    g.setColour (textColour());
    g.setFont (juce::Font (12.5f));
    g.drawText (text.upToLastOccurrenceOf (" dBFS", false, false), w - column, textTop, column, 16,
                juce::Justification::centred, false);
    g.setFont (juce::Font (11.0f));
    g.drawText ("dBFS", w - column, textTop + 16, column, 16, juce::Justification::centred, false);

    // Takes 8 for the gap to the text and 2 for each side margin. With 48 left of the text, k is
    // 36, so the 16-wide bar starts at 12, centred in the remaining 40.
    const float k = meterLengthAfterGap ((float) (w - column), 8.0f) - 4.0f;
    const float barWidth = juce::jlimit (0.0f, 16.0f, k);
    const float barX = k > 16.0f ? 2.0f + (k - 16.0f) / 2.0f : 2.0f;
    float size = 0.0f;
    const int count = blockCount ((float) h - 12.0f, size);
    meterPaintBlocks (g, count, litBlocks (count), topLit(), [&] (int i)
    {
        // Block 0 ends 6 above the bottom edge and higher blocks stack upward.
        return juce::Rectangle<float> (barX, (float) h - 6.0f - (float) (i + 1) * size - 1.5f * (float) i, barWidth, size);
    });
}

void LevelMeter::paintHorizontal (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 80 || h < 24)
        return;
    if (horizontalTextBox < 0)
        horizontalTextBox = juce::jmax (meterTextWidth (12.5f, "-inf dBFS"), meterTextWidth (12.5f, "-00.0 dBFS")) + 10;
    const int box = juce::jmin (w, horizontalTextBox);
    g.setColour (textColour());
    g.setFont (juce::Font (12.5f));
    g.drawText (text, w - box, 0, juce::jmax (0, box - 2), h, juce::Justification::centred, false);

    float size = 0.0f;
    const int count = blockCount (meterLengthAfterGap ((float) (w - box), 12.0f), size);
    const float top = ((float) h - 16.0f) / 2.0f;
    meterPaintBlocks (g, count, litBlocks (count), topLit(), [&] (int i)
    {
        return juce::Rectangle<float> ((float) i * (size + 1.5f), top, size, 16.0f);
    });
}

bool LevelMeter::engineHasPeak() const noexcept
{
    // Only loads the values, so asking does not take the peak away from the next timer tick.
    return engine != nullptr && (engine->outputPeakHold.load() > 0.0f || engine->outputClipped.load() != 0);
}
