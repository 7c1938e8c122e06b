/*
 * Draws the bar and keeps a 30 ms timer going just for the sliding chunk. setProgress() and
 * visibilityChanged() start or stop that timer, timerCallback() moves phase on, and paint() turns
 * phase into the chunk's position.
 */
#include "ui/WorkBar.h"

WorkBar::~WorkBar()
{
    stopTimer();
}

void WorkBar::setProgress (juce::uint32 argb, double newProgress)
{
    fillColour = argb;
    progress = newProgress;
    if (animates (progress))
    {
        if (! isTimerRunning())
            startTimer (30);
    }
    else if (isTimerRunning())
    {
        stopTimer();
    }
    repaint();
}

void WorkBar::mouseEnter (const juce::MouseEvent&)
{
    if (onHover)
        onHover (true);
}

void WorkBar::mouseExit (const juce::MouseEvent&)
{
    if (onHover)
        onHover (false);
}

void WorkBar::visibilityChanged()
{
    if (! isVisible())
        stopTimer();
    else if (animates (progress) && ! isTimerRunning())
        startTimer (30);
}

void WorkBar::timerCallback()
{
    // 50 steps a sweep; the margin keeps float sums from adding a 51st.
    phase += 0.02f;
    if (phase >= 1.0f - 0.0001f)
        phase = 0.0f;
    repaint();
}

void WorkBar::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    juce::Path track;
    track.addRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);
    g.setColour (juce::Colour (0xff2e3438));
    g.fillPath (track);

    juce::Rectangle<float> fill;
    if (! animates (progress))
    {
        if (progress <= 0.0)
            return;
        // A small share is still drawn as wide as the bar is high, so its ends stay round: 1% of
        // 200 px in a 6 px bar gives 6 px, not 2.
        fill = { 0.0f, 0.0f, juce::jmax (h, w * (float) progress), h };
    }
    else
    {
        // At w = 200 the chunk is 44 px and slides from x = -44, hidden on the left, almost to
        // 200.
        const float chunk = juce::jmin (juce::jmax (0.22f * w, 28.0f), 0.42f * w);
        fill = { phase * (chunk + w) - chunk, 0.0f, chunk, h };
    }
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (track);
    g.setColour (juce::Colour (fillColour));
    g.fillRoundedRectangle (fill, h / 2.0f);
}
