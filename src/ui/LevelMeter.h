#pragma once

#include "ui/OutputPeaks.h"
#include "ui/TimerRest.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The output peak as a column or row of lamps with its dBFS number: reads
// the engine's output peak and clip flag every 30 ms (exchanging both with 0,
// so each peak counts once), and repaints when what it draws changed.
// Stands when narrower than tall. Once the meter has fallen to "-inf dBFS"
// its timer rests until the engine has a peak again (ui/TimerRest.h).
class LevelMeter : public juce::Component, public juce::Timer
{
public:
    LevelMeter();
    ~LevelMeter() override;

    void setEngine (OutputPeaks* engineToRead) noexcept { engine = engineToRead; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // One tick of the meter with the given peak and clip flag (the timer
    // passes what it took from the engine).
    void tick (float peak, bool clipped);

    // Lamp colours: lit and dark for the block standing for x dB.
    static juce::Colour blockColour (float xDb, bool lit);
    // How many blocks the layout draws for a bar of this length (24, 48 or 0)
    // and the size of one block.
    static int blockCount (float length, float& blockSize);

    float getLevel() const noexcept { return level; }
    int getClipHoldTicks() const noexcept { return clipHoldTicks; }
    // Nothing left to show: no level, no held clip and no held number.
    bool isAtRest() const noexcept { return level <= 0.0f && clipHoldTicks == 0 && textHoldTicks == 0; }
    bool isTimerResting() const noexcept { return rest.isResting(); }
    const juce::String& getText() const noexcept { return text; }

    std::function<void()> onDoubleClick;
    std::function<void()> onRightClick;

private:
    void paintVertical (juce::Graphics&);
    void paintHorizontal (juce::Graphics&);
    int litBlocks (int count) const;
    bool topLit() const noexcept { return level >= 0.999f || clipHoldTicks > 0; }
    juce::Colour textColour() const;

    OutputPeaks* engine = nullptr;
    float level = 0.0f;
    int clipHoldTicks = 0;
    float peakHoldDb = -96.0f;
    float displayDb = -96.0f;
    int textHoldTicks = 0;
    juce::String text { "-inf dBFS" };
    // Widths of the sample texts, measured once.
    int verticalTextColumn = -1, horizontalTextBox = -1;
    // The engine has a peak or a clip waiting.
    bool engineHasPeak() const noexcept;
    TimerRest rest { *this, [this] { return engineHasPeak(); }, TimerRest::Kind::drawsOnly };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
